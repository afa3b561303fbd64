// The audio thread allocates nothing and takes no lock: every process call of the CLAP plug-in,
// with parameter events, editor gestures, transport, sidechain, reset request and a state restored
// while active, runs under a probe that counts allocations and lock calls.

#include "fixture.h"
#include "test_support/realtime_probe.h"

#include <clap_abi/ext.h>
#include <framework/clap_wrapper.h>
#include <tonvik_plugin/clap_entry.h>

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace {

#if TONVIK_REALTIME_PROBE

// Proves the probe counts anything at all; without it, zero counts in the process test could mean
// a probe that sees nothing.
TEST(RealtimeProbe, SeesAllocationsAndLocks) {
    std::mutex m;
    tonvik_test::probe_start();
    void* p = ::operator new(16); // a plain call: the compiler may not leave it out
    m.lock();
    m.unlock();
    // The counts are taken before the delete, so the window holds just the new, the lock and the
    // unlock.
    auto counts = tonvik_test::probe_stop();
    ::operator delete(p);
    EXPECT_GE(counts.allocations, 1u);
    EXPECT_GE(counts.locks, 1u);
}

// An input event list over a vector: size and get reach the vector through ctx, so the vector is
// resized once before any block and never while the plug-in reads it.
struct Events {
    std::vector<clap_event_param_value_t> events;
    clap_input_events_t list{this,
                             [](const clap_input_events_t* l) {
                                 return static_cast<std::uint32_t>(
                                     static_cast<Events*>(l->ctx)->events.size());
                             },
                             [](const clap_input_events_t* l, std::uint32_t i) -> const clap_event_header_t* {
                                 return &static_cast<Events*>(l->ctx)->events[i].header;
                             }};
};

// Accepts and counts every event the plug-in pushes out; the final check uses the count to prove
// editor gestures reached the host.
struct Sink {
    std::size_t received = 0;
    clap_output_events_t list{this, [](const clap_output_events_t* l, const clap_event_header_t*) {
                                  ++static_cast<Sink*>(l->ctx)->received;
                                  return true;
                              }};
};

TEST(Realtime, ProcessAllocatesNothingAndTakesNoLock) {
    tonvik_test::IsolatedHome home;
    ASSERT_TRUE(tonvik_plugin::clap_init(""));
    auto* factory =
        static_cast<const clap_plugin_factory_t*>(tonvik_plugin::clap_get_factory(CLAP_PLUGIN_FACTORY_ID));
    // A minimal host: get_extension returns null for every id and the three request callbacks do
    // nothing.
    clap_host_t host{CLAP_VERSION,
                     nullptr,
                     "probe",
                     "",
                     "",
                     "",
                     [](const clap_host_t*, const char*) -> const void* { return nullptr; },
                     [](const clap_host_t*) {},
                     [](const clap_host_t*) {},
                     [](const clap_host_t*) {}};
    const clap_plugin_t* plugin = factory->create_plugin(factory, &host, "com.quorbell.tonvik");
    ASSERT_NE(plugin, nullptr);
    // The editor data is taken out of the wrapped object so the test can raise reset requests and
    // read the meters as the editor would; it can be taken only once.
    auto* tonvik = static_cast<tonvik_plugin::Tonvik*>(framework::wrapped_plugin(plugin));
    tonvik_plugin::EditorData data = *tonvik->take_editor_data();
    ASSERT_TRUE(plugin->init(plugin));
    auto* params = static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
    auto* state = static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
    // Index 0 and 1 of the parameter list give the ids of the source choice and reset, used by the
    // events below.
    clap_param_info_t absrc{}, reset{};
    params->get_info(plugin, 0, &absrc);
    params->get_info(plugin, 1, &reset);
    // Activated at 48 kHz for blocks of 1 to 4096 frames; the largest block the loop sends is
    // exactly this maximum.
    ASSERT_TRUE(plugin->activate(plugin, 48000.0, 1, 4096));
    ASSERT_TRUE(plugin->start_processing(plugin));

    // Everything the blocks need is made before the probe starts.
    constexpr std::uint32_t max_frames = 4096;
    // Buffers are sized for the largest block; main holds 0.25 and the sidechain 0.5, so every
    // block carries signal.
    std::vector<std::vector<float>> main(2, std::vector<float>(max_frames, 0.25f)),
        out(2, std::vector<float>(max_frames)), side(2, std::vector<float>(max_frames, 0.5f));
    float* main_ptrs[] = {main[0].data(), main[1].data()};
    float* out_ptrs[] = {out[0].data(), out[1].data()};
    float* side_ptrs[] = {side[0].data(), side[1].data()};
    clap_audio_buffer_t inputs[] = {{main_ptrs, nullptr, 2, 0, 0}, {side_ptrs, nullptr, 2, 0, 0}};
    clap_audio_buffer_t outputs[] = {{out_ptrs, nullptr, 2, 0, 0}};
    // These outputs point at the main input buffers, so the plug-in is also run in place on even
    // rounds.
    clap_audio_buffer_t in_place_outputs[] = {{main_ptrs, nullptr, 2, 0, 0}};
    clap_event_transport_t transport{};
    transport.flags =
        CLAP_TRANSPORT_IS_PLAYING | CLAP_TRANSPORT_HAS_SECONDS_TIMELINE | CLAP_TRANSPORT_HAS_TEMPO;
    transport.tempo = 120.0;
    Events events;
    // Four events per block at times 0 to 3, alternating between the source choice and reset.
    events.events.resize(4);
    for (std::size_t i = 0; i < 4; ++i) {
        auto& ev = events.events[i];
        ev.header = {sizeof ev, static_cast<std::uint32_t>(i), CLAP_CORE_EVENT_SPACE_ID,
                     CLAP_EVENT_PARAM_VALUE, 0};
        ev.param_id = i % 2 == 0 ? absrc.id : reset.id;
    }
    Sink sink;
    // This context comes from the CLAP wrapper, not a direct one, so the gesture events leave only
    // through process and the sink.
    framework::ParamSetter setter(*framework::clap_gui_context(plugin));

    // A saved state, to restore while active: the next block re-initialises on the audio thread.
    std::string saved;
    clap_ostream_t ostream{&saved,
                           [](const clap_ostream_t* s, const void* d, std::uint64_t n) -> std::int64_t {
                               static_cast<std::string*>(s->ctx)->append(static_cast<const char*>(d), n);
                               return static_cast<std::int64_t>(n);
                           }};
    // Saved before the loop so that the save's own allocations fall outside every probe window.
    ASSERT_TRUE(state->save(plugin, &ostream));

    std::size_t allocations = 0, locks = 0, blocks = 0;
    // Sizes cycle every six rounds, mixing a single frame, odd counts such as 7 and 333, and the
    // full 4096.
    std::uint32_t sizes[] = {1, 7, 64, 512, 4096, 333};
    for (int round = 0; round < 60; ++round) {
        std::uint32_t frames = sizes[round % 6];
        for (std::size_t i = 0; i < 4; ++i)
            events.events[i].value = (round + i) % 2;
        // Positions are fixed point scaled by CLAP_SECTIME_FACTOR, so round r sits at r seconds.
        transport.song_pos_seconds = round * CLAP_SECTIME_FACTOR;
        // Rounds 3, 13, ... 53 raise the editor's reset request, six in all.
        if (round % 10 == 3) data.reset_request->store(true);
        // Rounds 5, 15, ... 55 make six gestures of three events each, which is the 3 × 6 the sink
        // must count.
        if (round % 10 == 5) { // an editor gesture, sent to the host from inside process
            setter.begin_set_parameter(tonvik->tonvik_params()->absrc);
            setter.set_parameter_normalized(tonvik->tonvik_params()->absrc, 1.0f);
            setter.end_set_parameter(tonvik->tonvik_params()->absrc);
        }
        // The load runs outside the probe; the next process, inside it, must take up the restored
        // state without allocating.
        if (round == 30) {
            // Reads from a pointer to saved and copies at most what is left, so a read past the
            // end returns 0.
            struct Reader {
                const std::string* bytes;
                std::size_t at = 0;
            } reader{&saved};
            clap_istream_t istream{&reader,
                                   [](const clap_istream_t* s, void* d, std::uint64_t n) -> std::int64_t {
                                       auto* r = static_cast<Reader*>(s->ctx);
                                       n = std::min<std::uint64_t>(n, r->bytes->size() - r->at);
                                       std::memcpy(d, r->bytes->data() + r->at, n);
                                       r->at += n;
                                       return static_cast<std::int64_t>(n);
                                   }};
            ASSERT_TRUE(state->load(plugin, &istream));
        }
        // Every fourth round passes only the main input, so the plug-in also runs without a
        // sidechain; odd rounds use separate outputs.
        clap_process_t proc{0,
                            frames,
                            &transport,
                            inputs,
                            round % 2 ? outputs : in_place_outputs,
                            round % 4 == 0 ? 1u : 2u,
                            1,
                            &events.list,
                            &sink.list};

        // Only the process call lies inside the probe window; building the block and loading state
        // around it may allocate.
        tonvik_test::probe_start();
        clap_process_status status = plugin->process(plugin, &proc);
        tonvik_test::ProbeCounts counts = tonvik_test::probe_stop();

        ASSERT_EQ(status, CLAP_PROCESS_CONTINUE);
        allocations += counts.allocations;
        locks += counts.locks;
        ++blocks;
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(locks, 0u);
    EXPECT_EQ(sink.received, 3u * 6);               // the gestures did reach the host
    // fresh shows a meter snapshot was published during the loop, so the measuring path really ran
    // under the probe.
    EXPECT_TRUE(data.snapshot_reader.read().fresh); // and the meters ran
    EXPECT_EQ(blocks, 60u);

    // Torn down in reverse order of activate and start_processing.
    plugin->stop_processing(plugin);
    plugin->deactivate(plugin);
    plugin->destroy(plugin);
}

#else

// Stands in for the process test when the probe is built out, so the run reports a skip rather
// than nothing.
TEST(Realtime, ProbeNeedsABuildWithoutSanitizers) {
    GTEST_SKIP() << "the sanitizers interpose the allocator";
}

#endif

} // namespace
