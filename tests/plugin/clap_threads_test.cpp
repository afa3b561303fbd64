// A host's two threads at once (also run under ThreadSanitizer): the audio thread processes blocks
// with parameter events while the main thread saves and restores state, reads parameter values and
// the editor sets a parameter through its setter.

#include "fixture.h"

#include <clap_abi/ext.h>
#include <framework/clap_wrapper.h>
#include <tonvik_plugin/clap_entry.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// For 300 rounds, the main thread saves and reloads state, reads a parameter, sets another through
// the setter and drains the editor data, while the audio thread processes 512-frame blocks
// nonstop. After each block the audio thread checks that the left output is a bit-exact copy of
// the left input.
TEST(ClapThreads, StateAndEditorOnTheMainThreadWhileTheAudioThreadProcesses) {
    tonvik_test::IsolatedHome home;
    tonvik_plugin::clap_init("");
    auto* factory =
        static_cast<const clap_plugin_factory_t*>(tonvik_plugin::clap_get_factory(CLAP_PLUGIN_FACTORY_ID));
    const clap_plugin_t* plugin = factory->create_plugin(factory, nullptr, "com.quorbell.tonvik");
    ASSERT_NE(plugin, nullptr);
    auto* tonvik = static_cast<tonvik_plugin::Tonvik*>(framework::wrapped_plugin(plugin));
    // The editor data is taken before init, and this copy is then drained on the main thread on
    // each round.
    tonvik_plugin::EditorData data = *tonvik->take_editor_data();
    ASSERT_TRUE(plugin->init(plugin));
    auto* params = static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
    auto* state = static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
    clap_param_info_t reset{};
    // The parameter at index 1 is the one whose value the audio-thread events toggle.
    params->get_info(plugin, 1, &reset);
    // Activated at 48 kHz with a maximum of 512 frames, the same size as every block processed
    // below.
    ASSERT_TRUE(plugin->activate(plugin, 48000.0, 1, 512));

    std::atomic<bool> stop{false};
    std::atomic<int> mismatches{0};
    std::thread audio([&] {
        plugin->start_processing(plugin);
        std::vector<float> l(512), r(512), out_l(512), out_r(512);
        float* in_ptrs[] = {l.data(), r.data()};
        float* out_ptrs[] = {out_l.data(), out_r.data()};
        clap_audio_buffer_t inputs[] = {{in_ptrs, nullptr, 2, 0, 0}};
        clap_audio_buffer_t outputs[] = {{out_ptrs, nullptr, 2, 0, 0}};
        clap_event_param_value_t event{};
        // The header sets the event at frame 0 in the core event space, with no flags.
        event.header = {sizeof event, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
        event.param_id = reset.id;
        // The list always reports one event, and it returns the event stored in ctx whatever index
        // is asked for.
        clap_input_events_t in_events{&event, [](const clap_input_events_t*) { return 1u; },
                                      [](const clap_input_events_t* list, std::uint32_t) {
                                          return static_cast<const clap_event_header_t*>(list->ctx);
                                      }};
        // Output events are accepted and then discarded.
        clap_output_events_t out_events{
            nullptr, [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};
        // A relaxed load is enough for the stop flag, since join orders everything that follows.
        for (std::uint64_t n = 0; !stop.load(std::memory_order_relaxed); ++n) {
            for (std::size_t i = 0; i < 512; ++i)
                l[i] = -(r[i] = static_cast<float>((n + i) % 97) / 97.0f);
            // Each block sets the parameter to 0 or 1 in turn, so a value read from the main
            // thread can only be one of those two.
            event.value = static_cast<double>(n % 2);
            clap_process_t p{0, 512, nullptr, inputs, outputs, 1, 1, &in_events, &out_events};
            plugin->process(plugin, &p);
            // Mismatches are counted here and checked only after the thread has been joined.
            if (std::memcmp(out_l.data(), l.data(), sizeof(float) * 512) != 0) ++mismatches;
        }
        plugin->stop_processing(plugin);
    });

    framework::ParamSetter setter(*framework::clap_gui_context(plugin));
    auto& absrc = tonvik->tonvik_params()->absrc;
    for (int i = 0; i < 300; ++i) {
        std::string saved;
        // The stream appends every byte it is given to `saved` and reports all of them as written.
        clap_ostream_t out{&saved,
                           [](const clap_ostream_t* s, const void* d, std::uint64_t n) -> std::int64_t {
                               static_cast<std::string*>(s->ctx)->append(static_cast<const char*>(d), n);
                               return static_cast<std::int64_t>(n);
                           }};
        ASSERT_TRUE(state->save(plugin, &out));
        struct Reader {
            std::string* bytes;
            std::size_t at;
        } reader{&saved, 0};
        clap_istream_t in{&reader, [](const clap_istream_t* s, void* d, std::uint64_t n) -> std::int64_t {
                              auto* r = static_cast<Reader*>(s->ctx);
                              n = std::min<std::uint64_t>(n, r->bytes->size() - r->at);
                              std::memcpy(d, r->bytes->data() + r->at, n);
                              r->at += n;
                              return static_cast<std::int64_t>(n);
                          }};
        ASSERT_TRUE(state->load(plugin, &in)); // re-initialises between two audio blocks
        double value = -1;
        ASSERT_TRUE(params->get_value(plugin, reset.id, &value));
        EXPECT_TRUE(value == 0.0 || value == 1.0);
        // The change is wrapped in a gesture, and the normalized value alternates between 0 and 1
        // from round to round.
        setter.begin_set_parameter(absrc);
        setter.set_parameter_normalized(absrc, static_cast<float>(i % 2));
        setter.end_set_parameter(absrc);
        data.snapshot_reader.read();
        while (data.sample_consumer.pop()) {
        }
        data.reset_request->store(true);
    }
    // The audio thread must finish its stop_processing call before deactivate and destroy run on
    // this thread.
    stop.store(true);
    audio.join();
    EXPECT_EQ(mismatches.load(), 0);
    plugin->deactivate(plugin);
    plugin->destroy(plugin);
}

} // namespace
