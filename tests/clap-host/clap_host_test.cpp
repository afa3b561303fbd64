// A CLAP host that loads the built Tonvik.clap with dlopen and drives it the way hosts do: entry,
// factory, descriptor, instances, port configurations, parameters, activation, processing and state.
// TONVIK_TEST_CLAP=<file> loads that file instead (the install test points it at the installed copy).
//
// The meters' output has no CLAP face until the editor exists, so the host looks at the hand-over
// buffers through the plug-in object inside the loaded module (same build, same layout).

#include <clap_abi/ext.h>
#include <framework/clap_wrapper.h>
#include <test_support/clap_module.h>
#include <tonvik_plugin/tonvik.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using tonvik_dsp::engine::MeterSnapshot;

// The plug-in reads the user's defaults.json and audio.json: point it at an empty home instead.
const bool isolated_home = [] {
    // The directory name carries the process id, so test programs running at the same time get
    // separate homes. This initialiser runs during static initialisation, before any test first
    // calls module(), so the plug-in only ever sees the empty home.
    std::string home =
        std::filesystem::temp_directory_path() / ("tonvik-clap-host-" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    // The last argument 1 overwrites any HOME already set, so the user's real configuration is
    // never read.
    setenv("HOME", home.c_str(), 1);
    // XDG_CONFIG_HOME is redirected too, so a lookup through either variable lands inside the
    // temporary home.
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    // The atexit callback must be a captureless lambda to convert to a function pointer, so it
    // cannot capture home. A function-local static copy gives it a string that lives until exit.
    static std::string remove_at_exit = home;
    // remove_all deletes the whole temporary tree, including anything the plug-in wrote there,
    // when the program ends normally.
    std::atexit([] { std::filesystem::remove_all(remove_at_exit); });
    return true;
}();

// --- the loaded module -----------------------------------------------------------------------------

// The module under test: the build's own, or the file TONVIK_TEST_CLAP names (an installed copy, which
// must come from this same build, since the host looks inside the plug-in object).
std::string module_path() {
    // An empty TONVIK_TEST_CLAP counts as unset, so the build's own module is used.
    if (const char* path = std::getenv("TONVIK_TEST_CLAP"); path && *path) return path;
    // TONVIK_BINARY_DIR is a string macro that the build supplies at compile time.
    return std::string(TONVIK_BINARY_DIR) + "/Tonvik.clap";
}

// Loaded once per test program, as a host keeps a plug-in library loaded.
tonvik_test::ClapModule& module() {
    // A function-local static is constructed on the first call only. The module is therefore
    // loaded and its path printed once, and it stays loaded until the program exits.
    static tonvik_test::ClapModule m([] {
        const std::string path = module_path();
        std::printf("Tonvik.clap under test: %s\n", path.c_str());
        return path;
    }());
    return m;
}

// --- the host --------------------------------------------------------------------------------------

struct Host {
    // The CLAP host record handed to each plug-in. Its host_data holds this Host's address, so a
    // Host must stay in place while a plug-in holds &clap; a copy would still point at the
    // original.
    clap_host_t clap{};
    // Every extension id the plug-in asked for, including ones this host answers with nullptr. One
    // test compares it against the expected set.
    std::set<std::string> asked;
    // Counts request_flush calls, which the plug-in makes when an editor gesture needs sending to
    // the host.
    int flush_requests = 0;
    // Counts rescan calls; loading state is expected to trigger at least one.
    int rescans = 0;

    // Recovers the owning Host from the host_data pointer that the constructor stored.
    static Host& of(const clap_host_t* h) { return *static_cast<Host*>(h->host_data); }
    Host();
};

// Members in clap_host_params_t order: rescan and request_flush are counted, while clear does
// nothing.
const clap_host_params_t host_params_ext{
    [](const clap_host_t* h, clap_param_rescan_flags) { ++Host::of(h).rescans; },
    [](const clap_host_t*, clap_id, clap_param_clear_flags) {},
    [](const clap_host_t* h) { ++Host::of(h).flush_requests; }};
// Both is_main_thread and is_audio_thread answer true, so any thread checks the plug-in makes pass
// whichever thread the test calls from.
const clap_host_thread_check_t host_thread_check_ext{[](const clap_host_t*) { return true; },
                                                     [](const clap_host_t*) { return true; }};

Host::Host() {
    // Fields in clap_host_t order: version, host_data, name, vendor, url (empty), version, then
    // get_extension and three request callbacks. The request callbacks do nothing, so restart,
    // process and callback requests are simply dropped.
    clap = clap_host_t{CLAP_VERSION,
                       this,
                       "test host",
                       "Tonvik tests",
                       "",
                       "1.0",
                       [](const clap_host_t* h, const char* id) -> const void* {
                           // The id is recorded before answering, so asked also lists extensions
                           // this host does not provide.
                           of(h).asked.insert(id);
                           if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &host_params_ext;
                           if (std::strcmp(id, CLAP_EXT_THREAD_CHECK) == 0) return &host_thread_check_ext;
                           // nullptr tells the plug-in the host lacks that extension.
                           return nullptr;
                       },
                       [](const clap_host_t*) {},
                       [](const clap_host_t*) {},
                       [](const clap_host_t*) {}};
}

// Event lists as a host builds them.
struct InputEvents {
    // The events are stored as whole param-value structs, and the list hands out pointers to their
    // headers. Those pointers are valid only until the next add reallocates the vector.
    std::vector<clap_event_param_value_t> events;
    // ctx is this, so an InputEvents must not be moved or copied after its list has been handed to
    // the plug-in.
    clap_input_events_t list{this,
                             [](const clap_input_events_t* l) {
                                 return static_cast<std::uint32_t>(
                                     static_cast<InputEvents*>(l->ctx)->events.size());
                             },
                             [](const clap_input_events_t* l, std::uint32_t i) -> const clap_event_header_t* {
                                 // There is no bounds check; the plug-in must pass an index below
                                 // size().
                                 return &static_cast<InputEvents*>(l->ctx)->events[i].header;
                             }};
    // time is the sample offset within the block. Process calls use it to order events, while
    // flush calls leave it at 0.
    void add(clap_id id, double value, std::uint32_t time = 0) {
        clap_event_param_value_t ev{};
        // The header holds size, time, space id, type and flags, with flags 0 so no live or
        // dont-record bits are set.
        ev.header = {sizeof ev, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
        ev.param_id = id;
        // In CLAP, -1 for note id, port, channel and key makes the value apply to the whole
        // parameter rather than to one note.
        ev.note_id = -1;
        ev.port_index = ev.channel = ev.key = -1;
        ev.value = value;
        events.push_back(ev);
    }
};

struct OutputEvents {
    // Gesture events are recorded with value 0.0, since only param-value events carry a value.
    std::vector<std::pair<std::uint16_t, double>> received; // type, value
    clap_output_events_t list{this, [](const clap_output_events_t* l, const clap_event_header_t* h) {
                                  double v = h->type == CLAP_EVENT_PARAM_VALUE
                                                 ? reinterpret_cast<const clap_event_param_value_t*>(h)->value
                                                 : 0.0;
                                  static_cast<OutputEvents*>(l->ctx)->received.emplace_back(h->type, v);
                                  // Answering true accepts every push, so the plug-in never has to
                                  // retry.
                                  return true;
                              }};
};

struct OutStream {
    std::string bytes;
    // Caps each write call. For example, with max_write 7, a 20-byte write stores and returns 7,
    // and the plug-in must call again for the remaining 13.
    std::size_t max_write = SIZE_MAX; // hosts may take less than asked
    clap_ostream_t stream{this,
                          [](const clap_ostream_t* s, const void* data, std::uint64_t size) -> std::int64_t {
                              auto* self = static_cast<OutStream*>(s->ctx);
                              // min<uint64_t> compares in 64 bits before narrowing, so a huge size
                              // is cut to max_write before any truncation to size_t.
                              std::size_t n = std::min<std::uint64_t>(size, self->max_write);
                              self->bytes.append(static_cast<const char*>(data), n);
                              return static_cast<std::int64_t>(n);
                          }};
};

struct InStream {
    std::string bytes;
    std::size_t at = 0;
    // Caps each read the same way, so a loader receives its data in pieces.
    std::size_t max_read = SIZE_MAX;
    clap_istream_t stream{
        this, [](const clap_istream_t* s, void* data, std::uint64_t size) -> std::int64_t {
            auto* self = static_cast<InStream*>(s->ctx);
            // n is the smallest of the request, the bytes left and the cap. For example, 30 bytes
            // at position 28 with a request of 10 and a cap of 5 gives n = 2, and the next read
            // gives 0, which signals end of stream.
            std::size_t n = std::min<std::uint64_t>({size, self->bytes.size() - self->at, self->max_read});
            std::memcpy(data, self->bytes.data() + self->at, n);
            // at only grows by n, which never exceeds the bytes left, so it never passes
            // bytes.size().
            self->at += n;
            return static_cast<std::int64_t>(n);
        }};
};

// --- one plug-in instance --------------------------------------------------------------------------

template <typename T> const T* extension(const clap_plugin_t* p, const char* id) {
    // Returns nullptr when the plug-in does not offer id. The tests dereference the result only
    // for extensions they have checked or expect.
    return static_cast<const T*>(p->get_extension(p, id));
}

class Instance {
public:
    // With `take_data` the host takes the hand-over ends before init would hand them to the editor (the
    // plug-in then offers no GUI); without, the editor gets them.
    explicit Instance(Host& host, bool take_data = true) {
        // The exact id from the plug-in's own info is used, because the factory refuses any other
        // id (see CreatesOnlyForTheExactPluginId).
        plugin_ = module().factory->create_plugin(module().factory, &host.clap,
                                                  tonvik_plugin::PLUGIN_INFO.clap_id.data());
        // Throwing here runs no destructor, which is fine because plugin_ is still null.
        if (plugin_ == nullptr) throw std::runtime_error("create_plugin failed");
        // wrapped_plugin maps the CLAP handle to the plug-in object inside the module. Casting it
        // works only because the module comes from this same build.
        auto* tonvik = static_cast<tonvik_plugin::Tonvik*>(framework::wrapped_plugin(plugin_));
        // take_editor_data must run before init; once it has been taken, init has nothing to hand
        // to an editor. When take_data is false, data_ stays empty and data() and latest() must
        // not be called.
        if (take_data)
            if (auto data = tonvik->take_editor_data()) data_.emplace(std::move(*data));
        if (!plugin_->init(plugin_)) throw std::runtime_error("init failed");
        // The extension pointers are fetched after init, and any of them is nullptr if the plug-in
        // does not offer it.
        params = extension<clap_plugin_params_t>(plugin_, CLAP_EXT_PARAMS);
        state = extension<clap_plugin_state_t>(plugin_, CLAP_EXT_STATE);
        ports = extension<clap_plugin_audio_ports_t>(plugin_, CLAP_EXT_AUDIO_PORTS);
        configs = extension<clap_plugin_audio_ports_config_t>(plugin_, CLAP_EXT_AUDIO_PORTS_CONFIG);
    }
    ~Instance() {
        // CLAP requires deactivation before destroy, so an instance left active by a test is
        // deactivated here.
        if (active_) plugin_->deactivate(plugin_);
        plugin_->destroy(plugin_);
    }

    const clap_plugin_t* get() const { return plugin_; }
    // Dereferences data_ without a check, so it is only valid for instances built with take_data.
    tonvik_plugin::EditorData& data() { return *data_; }

    bool activate(double rate, std::uint32_t max_frames = 4096) {
        // The 1 is the minimum frame count. active_ follows the plug-in's answer, so a refused
        // activation leaves the instance inactive and start_processing is not called.
        active_ = plugin_->activate(plugin_, rate, 1, max_frames);
        if (active_) plugin_->start_processing(plugin_);
        return active_;
    }
    // Calls stop_processing and deactivate without checking active_, so it must only be used on an
    // active instance.
    void deactivate() {
        plugin_->stop_processing(plugin_);
        plugin_->deactivate(plugin_);
        active_ = false;
    }

    clap_id param_id(std::uint32_t index) const {
        // If get_info fails, info stays zeroed and the id returned is 0.
        clap_param_info_t info{};
        params->get_info(plugin_, index, &info);
        return info.id;
    }
    double value(std::uint32_t index) const {
        // The -1 stays if get_value refuses, which no parameter's 0..1 range allows, so a failure
        // shows up in the comparison.
        double v = -1;
        params->get_value(plugin_, param_id(index), &v);
        return v;
    }
    void set(std::uint32_t index, double value) {
        InputEvents in;
        in.add(param_id(index), value);
        // A single-event flush with no output list. Flush works while inactive, so tests use it to
        // set parameters before activation.
        params->flush(plugin_, &in.list, nullptr);
    }

    // The newest snapshot published so far.
    MeterSnapshot latest() { return data_->snapshot_reader.read().value; }

    std::string save() {
        OutStream out;
        // EXPECT_TRUE records a failure but does not stop, so the bytes written so far are still
        // returned.
        EXPECT_TRUE(state->save(plugin_, &out.stream));
        return out.bytes;
    }
    bool load(const std::string& bytes, std::size_t max_read = SIZE_MAX) {
        // The aggregate initialiser copies bytes into the stream and starts reading at position 0.
        InStream in{bytes};
        in.max_read = max_read;
        return state->load(plugin_, &in.stream);
    }

    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
    const clap_plugin_audio_ports_t* ports = nullptr;
    const clap_plugin_audio_ports_config_t* configs = nullptr;

private:
    const clap_plugin_t* plugin_ = nullptr;
    std::optional<tonvik_plugin::EditorData> data_;
    bool active_ = false;
};

// A block as a host hands it over: a main input and output, optionally a sidechain, and a transport.
struct Block {
    std::uint32_t frames;
    // When in_place is set, out is allocated but unused, because the output pointers alias in.
    std::vector<std::vector<float>> in, out, side;
    std::vector<float*> in_ptrs, out_ptrs, side_ptrs;
    std::vector<clap_audio_buffer_t> inputs, outputs;
    clap_event_transport_t transport{};
    bool in_place = false;

    // A sidechain always has two channels, whatever the main channel count, matching the stereo
    // sidechain port in config 0.
    Block(std::uint32_t frames, std::uint32_t channels, bool with_sidechain, bool in_place)
        : frames(frames)
        , in(channels, std::vector<float>(frames))
        , out(channels, std::vector<float>(frames))
        , side(with_sidechain ? 2 : 0, std::vector<float>(frames))
        , in_place(in_place) {
        // The transport flags stay 0, meaning nothing is known, until a test sets them.
        transport.header = {sizeof transport, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
    }

    // The pointer arrays are rebuilt on each call, so buffer changes between calls are picked up.
    // The returned struct points into this Block, so it is valid only while the Block lives and
    // until process() is called again.
    clap_process_t process(const clap_input_events_t* in_events = nullptr) {
        in_ptrs.clear();
        out_ptrs.clear();
        side_ptrs.clear();
        for (auto& c : in)
            in_ptrs.push_back(c.data());
        for (std::size_t c = 0; c < out.size(); ++c)
            out_ptrs.push_back(in_place ? in[c].data() : out[c].data());
        for (auto& c : side)
            side_ptrs.push_back(c.data());
        auto channels = static_cast<std::uint32_t>(in.size());
        // data64 is null, so only 32-bit audio is offered, with constant mask 0 and latency 0.
        inputs = {clap_audio_buffer_t{in_ptrs.data(), nullptr, channels, 0, 0}};
        // The sidechain becomes input port 1, after the main input, matching the port order of
        // config 0.
        if (!side.empty()) inputs.push_back(clap_audio_buffer_t{side_ptrs.data(), nullptr, 2, 0, 0});
        outputs = {clap_audio_buffer_t{out_ptrs.data(), nullptr, channels, 0, 0}};
        // steady_time is 0 and out_events is nullptr, so the plug-in must accept a block with no
        // output event list.
        return clap_process_t{0,
                              frames,
                              &transport,
                              inputs.data(),
                              outputs.data(),
                              static_cast<std::uint32_t>(inputs.size()),
                              1,
                              in_events,
                              nullptr};
    }
    // Returns the buffer the plug-in actually wrote, which is the input buffer when processing in
    // place.
    const std::vector<float>& output(std::size_t c) const { return in_place ? in[c] : out[c]; }
};

// Fills `channel` with a sine of `amplitude` at `hz`, continuing from sample `start`.
void sine(std::vector<float>& channel, double amplitude, double hz, double rate, std::uint64_t start) {
    // The phase comes from the absolute sample index start + i, so consecutive blocks join without
    // a step. For example, the second 512-frame block starts at sample 512.
    for (std::size_t i = 0; i < channel.size(); ++i)
        channel[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * double(start + i) / rate));
}

// Runs `seconds` of audio in whole blocks of 512: a 997 Hz sine of amplitude `main_amp` on the main input
// and `side_amp` on the sidechain (0: silence).
void run(Instance& inst, double rate, double seconds, double main_amp, double side_amp,
         std::uint32_t channels = 2, bool sidechain = true) {
    std::uint64_t done = 0;
    // The total is truncated and then rounded up to whole blocks. For example, 0.2 s at 44100 Hz
    // is 8820 frames, which becomes 18 blocks or 9216 frames.
    auto total = static_cast<std::uint64_t>(seconds * rate);
    while (done < total) {
        // A fresh Block each time keeps the buffers clear; the sine fills every frame anyway.
        Block b(512, channels, sidechain, false);
        for (auto& c : b.in)
            sine(c, main_amp, 997.0, rate, done);
        for (auto& c : b.side)
            sine(c, side_amp, 997.0, rate, done);
        clap_process_t p = b.process();
        // ASSERT_EQ in a void helper returns from run() only, and the calling test continues after
        // a failure.
        ASSERT_EQ(inst.get()->process(inst.get(), &p), CLAP_PROCESS_CONTINUE);
        done += 512;
    }
}

// These are parameter indices, not ids; param_id() looks up each index's id through get_info.
constexpr std::uint32_t ABSRC = 0, RESET = 1;

// --- entry and factory -----------------------------------------------------------------------------

TEST(ClapEntry, AnswersOnlyThePluginFactoryId) {
    // The entry must report CLAP 1.2.2.
    const clap_plugin_entry_t* entry = module().entry;
    EXPECT_EQ(entry->clap_version.major, 1u);
    EXPECT_EQ(entry->clap_version.minor, 2u);
    EXPECT_EQ(entry->clap_version.revision, 2u);
    EXPECT_NE(entry->get_factory("clap.plugin-factory"), nullptr);
    // Near-miss, longer, empty and other factory ids all give nullptr, so only an exact match is
    // answered.
    for (const char* id :
         {"clap.plugin-factory2", "clap.plugin-factor", "", "clap.preset-discovery-factory/2"})
        EXPECT_EQ(entry->get_factory(id), nullptr) << id;
    EXPECT_EQ(entry->get_factory(nullptr), nullptr);
}

TEST(ClapEntry, ExportsNothingButTheEntry) {
    // dlsym on the module handle sees only exported symbols: the entry must be visible, while the
    // two internal mangled names must not be.
    EXPECT_NE(dlsym(module().handle, "clap_entry"), nullptr);
    for (const char* hidden : {"_ZN13tonvik_plugin9clap_initEPKc", "_ZN9framework13setup_loggingEv"})
        EXPECT_EQ(dlsym(module().handle, hidden), nullptr) << hidden;
}

TEST(ClapFactory, DescribesOnePlugin) {
    const clap_plugin_factory_t* f = module().factory;
    // Index 1 is one past the single descriptor and must give nullptr.
    ASSERT_EQ(f->get_plugin_count(f), 1u);
    EXPECT_EQ(f->get_plugin_descriptor(f, 1), nullptr);
    const clap_plugin_descriptor_t* d = f->get_plugin_descriptor(f, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->clap_version.major, 1u);
    EXPECT_EQ(d->clap_version.minor, 2u);
    EXPECT_EQ(d->clap_version.revision, 2u);
    EXPECT_STREQ(d->id, "com.quorbell.tonvik");
    EXPECT_STREQ(d->name, "Tonvik");
    EXPECT_STREQ(d->vendor, "Quorbell");
    EXPECT_STREQ(d->version, "0.6.2");
    EXPECT_STREQ(d->description,
                 "Realtime audio analyzer: EBU R128 loudness, true peak, spectrum and stereo metering");
    ASSERT_NE(d->url, nullptr);
    EXPECT_GT(std::strlen(d->url), 0u);
    // The manual link is the same text as the homepage link, and no support link is given.
    EXPECT_STREQ(d->manual_url, d->url);
    EXPECT_EQ(d->support_url, nullptr);
    std::vector<std::string> features;
    // The feature list is a null-terminated array of C strings, copied here in order so the
    // comparison also checks order.
    for (const char* const* f = d->features; *f != nullptr; ++f)
        features.emplace_back(*f);
    EXPECT_EQ(features, (std::vector<std::string>{"audio-effect", "analyzer", "stereo", "utility"}));
    // A second call returns the same pointer, so the descriptor is built once and reused.
    EXPECT_EQ(f->get_plugin_descriptor(f, 0), d); // built once
}

TEST(ClapFactory, CreatesOnlyForTheExactPluginId) {
    const clap_plugin_factory_t* f = module().factory;
    Host host;
    // Matching is exact and case-sensitive: prefixes, extensions, empty and upper-case ids are all
    // refused.
    for (const char* id : {"com.quorbell.tonvi", "com.quorbell.tonvikx", "", "COM.QUORBELL.TONVIK"})
        EXPECT_EQ(f->create_plugin(f, &host.clap, id), nullptr) << id;
    EXPECT_EQ(f->create_plugin(f, &host.clap, nullptr), nullptr);
    const clap_plugin_t* p = f->create_plugin(f, &host.clap, "com.quorbell.tonvik");
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->desc->id, "com.quorbell.tonvik");
    EXPECT_TRUE(p->init(p));
    // The plug-in is destroyed without being activated, which the plug-in must accept.
    p->destroy(p);
}

TEST(ClapPlugin, OffersItsExtensionsAndAsksTheHostForItsOwn) {
    Host host;
    Instance inst(host);
    const clap_plugin_t* p = inst.get();
    for (const char* id :
         {CLAP_EXT_AUDIO_PORTS, CLAP_EXT_AUDIO_PORTS_CONFIG, CLAP_EXT_LATENCY, CLAP_EXT_PARAMS,
          CLAP_EXT_REMOTE_CONTROLS, CLAP_EXT_RENDER, CLAP_EXT_STATE, CLAP_EXT_TAIL, CLAP_EXT_TIMER_SUPPORT})
        EXPECT_NE(p->get_extension(p, id), nullptr) << id;
    // No editor yet, so no window; nor anything unlisted.
    for (const char* id :
         {CLAP_EXT_GUI, "clap.note-ports", "clap.voice-info", "clap.remote-controls", "clap.state2", ""})
        EXPECT_EQ(p->get_extension(p, id), nullptr) << id;
    // A null id is answered with nullptr instead of being compared.
    EXPECT_EQ(p->get_extension(p, nullptr), nullptr);

    // The state extension for mark_dirty, timer support for hosts that never answer request_callback.
    EXPECT_EQ(host.asked,
              (std::set<std::string>{CLAP_EXT_GUI, CLAP_EXT_LATENCY, CLAP_EXT_PARAMS, CLAP_EXT_VOICE_INFO,
                                     CLAP_EXT_THREAD_CHECK, CLAP_EXT_STATE, CLAP_EXT_TIMER_SUPPORT}));

    auto* latency = extension<clap_plugin_latency_t>(p, CLAP_EXT_LATENCY);
    auto* tail = extension<clap_plugin_tail_t>(p, CLAP_EXT_TAIL);
    // Zero latency and zero tail: the plug-in adds no delay to the audio and rings on after
    // nothing.
    EXPECT_EQ(latency->get(p), 0u);
    EXPECT_EQ(tail->get(p), 0u);
    auto* remote = extension<clap_plugin_remote_controls_t>(p, CLAP_EXT_REMOTE_CONTROLS);
    clap_remote_controls_page_t page{};
    EXPECT_EQ(remote->count(p), 0u);
    // With zero pages, page 0 is out of range and must be refused.
    EXPECT_FALSE(remote->get(p, 0, &page));
    auto* render = extension<clap_plugin_render_t>(p, CLAP_EXT_RENDER);
    EXPECT_FALSE(render->has_hard_realtime_requirement(p));
    // Both render modes are accepted, and the plug-in has no hard realtime requirement.
    EXPECT_TRUE(render->set(p, CLAP_RENDER_OFFLINE));
    EXPECT_TRUE(render->set(p, CLAP_RENDER_REALTIME));
}

// --- audio ports -----------------------------------------------------------------------------------

TEST(ClapPorts, ThreeConfigsSelectableWhileInactive) {
    Host host;
    Instance inst(host);
    const clap_plugin_t* p = inst.get();
    // The three configs: stereo with sidechain, stereo and mono, with ids equal to their indices.
    ASSERT_EQ(inst.configs->count(p), 3u);

    struct Expected {
        std::uint32_t inputs, channels;
        const char* type;
        const char* name;
    };
    const Expected expected[] = {
        {2, 2, "stereo", "Stereo with sidechain"}, {1, 2, "stereo", "Stereo"}, {1, 1, "mono", "Mono"}};
    for (std::uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        clap_audio_ports_config_t c{};
        ASSERT_TRUE(inst.configs->get(p, i, &c));
        EXPECT_EQ(c.id, i);
        EXPECT_STREQ(c.name, expected[i].name);
        EXPECT_EQ(c.input_port_count, expected[i].inputs);
        EXPECT_EQ(c.output_port_count, 1u);
        EXPECT_TRUE(c.has_main_input);
        EXPECT_TRUE(c.has_main_output);
        EXPECT_EQ(c.main_input_channel_count, expected[i].channels);
        EXPECT_EQ(c.main_output_channel_count, expected[i].channels);
        EXPECT_STREQ(c.main_input_port_type, expected[i].type);
        EXPECT_STREQ(c.main_output_port_type, expected[i].type);

        // Each config is selected while inactive, and the port queries that follow must reflect it
        // at once.
        ASSERT_TRUE(inst.configs->select(p, c.id));
        ASSERT_EQ(inst.ports->count(p, true), expected[i].inputs);
        ASSERT_EQ(inst.ports->count(p, false), 1u);
        clap_audio_port_info_t main_in{}, main_out{}, none{};
        ASSERT_TRUE(inst.ports->get(p, 0, true, &main_in));
        ASSERT_TRUE(inst.ports->get(p, 0, false, &main_out));
        EXPECT_EQ(main_in.channel_count, expected[i].channels);
        EXPECT_EQ(main_in.flags & CLAP_AUDIO_PORT_IS_MAIN, std::uint32_t{CLAP_AUDIO_PORT_IS_MAIN});
        // The main input and output name each other as in-place pairs, which lets a host process
        // them in one buffer.
        EXPECT_EQ(main_in.in_place_pair, main_out.id);
        EXPECT_EQ(main_out.in_place_pair, main_in.id);
        EXPECT_STREQ(main_in.name, "Input");
        EXPECT_STREQ(main_out.name, "Output");
        EXPECT_STREQ(main_in.port_type, expected[i].type);
        EXPECT_STREQ(main_out.port_type, expected[i].type);
        EXPECT_EQ(main_out.channel_count, expected[i].channels);
        // There is one output, and inputs end at the config's input count, so the next index is
        // refused.
        EXPECT_FALSE(inst.ports->get(p, 1, false, &none));
        EXPECT_FALSE(inst.ports->get(p, expected[i].inputs, true, &none));
    }
    clap_audio_ports_config_t bad{};
    // Index and id 3 are one past the last config and are refused by both get and select.
    EXPECT_FALSE(inst.configs->get(p, 3, &bad));
    EXPECT_FALSE(inst.configs->select(p, 3));

    // The first layout brings the sidechain: a second, non-main stereo input.
    ASSERT_TRUE(inst.configs->select(p, 0));
    clap_audio_port_info_t side{};
    ASSERT_TRUE(inst.ports->get(p, 1, true, &side));
    EXPECT_EQ(side.channel_count, 2u);
    EXPECT_EQ(side.flags & CLAP_AUDIO_PORT_IS_MAIN, 0u);
    // The sidechain's id must differ from 0, which the tests assume is not reused across ports.
    EXPECT_NE(side.id, 0u);
    EXPECT_STREQ(side.name, "Sidechain Input");
    EXPECT_STREQ(side.port_type, "stereo");
    EXPECT_EQ(side.in_place_pair, CLAP_INVALID_ID); // read-only: nothing to process in place

    // Config 0 is still selected when activating, so its two inputs must survive the refused
    // select.
    ASSERT_TRUE(inst.activate(48000.0));
    EXPECT_FALSE(inst.configs->select(p, 1)); // not while active
    EXPECT_EQ(inst.ports->count(p, true), 2u);
}

// --- parameters ------------------------------------------------------------------------------------

TEST(ClapParams, InfoValuesAndTextsBothWays) {
    Host host;
    Instance inst(host);
    const clap_plugin_t* p = inst.get();
    // Only two parameters exist; index 2 is out of range.
    ASSERT_EQ(inst.params->count(p), 2u);

    clap_param_info_t absrc{}, reset{}, none{};
    ASSERT_TRUE(inst.params->get_info(p, ABSRC, &absrc));
    ASSERT_TRUE(inst.params->get_info(p, RESET, &reset));
    EXPECT_FALSE(inst.params->get_info(p, 2, &none));
    EXPECT_STREQ(absrc.name, "Analyze");
    EXPECT_STREQ(reset.name, "Reset Measurement");
    EXPECT_STREQ(absrc.module, "");
    EXPECT_NE(absrc.id, reset.id);
    // Only the bits under the mask are compared, so other flags may also be set.
    EXPECT_EQ(absrc.flags & (CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_ENUM | CLAP_PARAM_IS_AUTOMATABLE),
              std::uint32_t{CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_ENUM | CLAP_PARAM_IS_AUTOMATABLE});
    EXPECT_EQ(reset.flags & CLAP_PARAM_IS_STEPPED, std::uint32_t{CLAP_PARAM_IS_STEPPED});
    EXPECT_EQ(reset.flags & CLAP_PARAM_IS_ENUM, 0u);
    for (const clap_param_info_t& info : {absrc, reset}) {
        EXPECT_EQ(info.min_value, 0.0);
        EXPECT_EQ(info.max_value, 1.0);
        EXPECT_EQ(info.default_value, 0.0);
    }
    EXPECT_EQ(inst.value(ABSRC), 0.0);
    EXPECT_EQ(inst.value(RESET), 0.0);

    struct TextCase {
        clap_id id;
        double value;
        const char* text;
    };
    for (TextCase c : {TextCase{absrc.id, 0.0, "Post (main)"},
                       {absrc.id, 1.0, "Pre (sidechain)"},
                       {reset.id, 0.0, "Off"},
                       {reset.id, 1.0, "On"}}) {
        char text[64];
        // Each value's text must convert back to the same value, so the two directions stay
        // inverses.
        ASSERT_TRUE(inst.params->value_to_text(p, c.id, c.value, text, sizeof text));
        EXPECT_STREQ(text, c.text);
        double back = -1;
        ASSERT_TRUE(inst.params->text_to_value(p, c.id, c.text, &back));
        EXPECT_EQ(back, c.value) << c.text;
    }
    // A buffer of 5 holds four characters and the terminator. "Pre (sidechain)" is therefore cut
    // to "Pre ", not left unterminated.
    char tiny[5];
    ASSERT_TRUE(inst.params->value_to_text(p, absrc.id, 1.0, tiny, sizeof tiny));
    EXPECT_STREQ(tiny, "Pre "); // cut to the host's buffer, terminated
    double v = 0;
    // Text that is no exact label is refused instead of being matched in part.
    EXPECT_FALSE(inst.params->text_to_value(p, absrc.id, "Sidechain", &v));
    EXPECT_FALSE(inst.params->text_to_value(p, absrc.id, nullptr, &v));
    // An unknown id is refused by both get_value and value_to_text.
    EXPECT_FALSE(inst.params->get_value(p, 12345, &v));
    char text[16];
    EXPECT_FALSE(inst.params->value_to_text(p, 12345, 0.0, text, sizeof text));
}

TEST(ClapParams, FlushAndProcessApplyEventsInOrder) {
    Host host;
    Instance inst(host);
    const clap_plugin_t* p = inst.get();
    InputEvents in;
    in.add(inst.param_id(ABSRC), 1.0);
    in.add(inst.param_id(RESET), 1.0);
    in.add(12345, 1.0); // unknown: ignored
    // Flush applies events while inactive. The unknown id is skipped without refusing the list, so
    // the events after it would still apply.
    inst.params->flush(p, &in.list, nullptr);
    EXPECT_EQ(inst.value(ABSRC), 1.0);
    EXPECT_EQ(inst.value(RESET), 1.0);

    ASSERT_TRUE(inst.activate(48000.0));
    InputEvents block_events;
    // Three events at offsets 0, 10 and 20 on one parameter are applied in time order, so the
    // final value is the one at offset 20.
    block_events.add(inst.param_id(ABSRC), 0.0, 0);
    block_events.add(inst.param_id(ABSRC), 1.0, 10);
    block_events.add(inst.param_id(ABSRC), 0.0, 20); // the last one wins
    block_events.add(inst.param_id(RESET), 0.0, 30);
    Block b(64, 2, true, false);
    clap_process_t proc = b.process(&block_events.list);
    EXPECT_EQ(p->process(p, &proc), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(inst.value(ABSRC), 0.0);
    EXPECT_EQ(inst.value(RESET), 0.0);
}

TEST(ClapParams, EditorGesturesReachTheHost) {
    Host host;
    Instance inst(host);
    const clap_plugin_t* p = inst.get();
    auto* tonvik = static_cast<tonvik_plugin::Tonvik*>(framework::wrapped_plugin(p));
    // ParamSetter drives the same begin/set/end sequence an editor uses, through the plug-in's GUI
    // context.
    framework::ParamSetter setter(*framework::clap_gui_context(p));
    auto& absrc = tonvik->tonvik_params()->absrc;
    setter.begin_set_parameter(absrc);
    setter.set_parameter_normalized(absrc, 1.0f);
    setter.end_set_parameter(absrc);
    // The new value is readable at once, before any flush, and the plug-in asks the host to flush
    // so that it can send the gesture out.
    EXPECT_EQ(inst.value(ABSRC), 1.0); // at once
    EXPECT_GE(host.flush_requests, 1);

    OutputEvents out;
    // The flush with no input list sends the queued gesture as begin, value, end, in that order
    // and with nothing else.
    inst.params->flush(p, nullptr, &out.list);
    EXPECT_EQ(out.received,
              (std::vector<std::pair<std::uint16_t, double>>{{CLAP_EVENT_PARAM_GESTURE_BEGIN, 0.0},
                                                             {CLAP_EVENT_PARAM_VALUE, 1.0},
                                                             {CLAP_EVENT_PARAM_GESTURE_END, 0.0}}));
}

// --- processing ------------------------------------------------------------------------------------

TEST(ClapProcess, PassesAudioThroughBitForBitAtEveryRateAndBlockSize) {
    // The fixed seed makes every run draw the same block sizes and samples.
    std::mt19937 rng(5);
    std::uniform_int_distribution<std::uint32_t> size(1, 4096);
    std::uniform_real_distribution<float> sample(-1.5f, 1.5f);
    for (std::uint32_t config : {0u, 1u, 2u}) {
        for (double rate : {44100.0, 48000.0, 96000.0}) {
            SCOPED_TRACE(testing::Message() << "config " << config << " rate " << rate);
            Host host;
            Instance inst(host);
            ASSERT_TRUE(inst.configs->select(inst.get(), config));
            ASSERT_TRUE(inst.activate(rate));
            // The rate given to activate must reach the editor data as a float.
            EXPECT_EQ(inst.data().sample_rate->load(), static_cast<float>(rate));
            std::uint32_t channels = config == 2 ? 1 : 2;
            for (int n = 0; n < 40; ++n) {
                // The first block has a single frame and the second has 4096, the largest activate
                // allows by default; the rest are random. Even-numbered blocks run in place.
                std::uint32_t frames = n == 0 ? 1 : n == 1 ? 4096 : size(rng);
                Block b(frames, channels, config == 0, n % 2 == 0);
                for (auto& c : b.in)
                    for (float& x : c)
                        x = sample(rng);
                for (auto& c : b.side)
                    for (float& x : c)
                        x = sample(rng);
                // memcmp compares bits, so a NaN must come out unchanged. A float == check could
                // not confirm that, because NaN never equals itself.
                b.in[0][0] = std::numeric_limits<float>::quiet_NaN(); // passed through as it is
                // The input is copied before processing, because in-place blocks overwrite in.
                const auto original = b.in;
                clap_process_t p = b.process();
                ASSERT_EQ(inst.get()->process(inst.get(), &p), CLAP_PROCESS_CONTINUE);
                for (std::uint32_t c = 0; c < channels; ++c)
                    ASSERT_EQ(std::memcmp(b.output(c).data(), original[c].data(), frames * sizeof(float)), 0)
                        << "block " << n << " channel " << c;
            }
        }
    }
}

TEST(ClapProcess, ProcessBeforeActivationIsAnError) {
    Host host;
    Instance inst(host);
    Block b(16, 2, true, false);
    clap_process_t p = b.process();
    // A process call on an inactive instance is refused with an error, not processed.
    EXPECT_EQ(inst.get()->process(inst.get(), &p), CLAP_PROCESS_ERROR);
    // Zero and NaN sample rates are refused, so the instance stays inactive.
    EXPECT_FALSE(inst.get()->activate(inst.get(), 0.0, 1, 512));
    EXPECT_FALSE(inst.get()->activate(inst.get(), std::nan(""), 1, 512));
}

TEST(ClapProcess, MeasuresTheChosenSource) {
    // A -6 dBFS sine on one input and silence on the other; the snapshot's peak shows which was measured.
    constexpr double amp = 0.5; // -6.02 dBFS
    struct Case {
        const char* what;
        std::uint32_t config;
        double absrc, main_amp, side_amp;
        bool expect_signal;
    };
    for (Case c : {Case{"post: main measured", 0, 0.0, amp, 0.0, true},
                   {"post: sidechain ignored", 0, 0.0, 0.0, amp, false},
                   {"pre: sidechain measured", 0, 1.0, 0.0, amp, true},
                   {"pre: main ignored", 0, 1.0, amp, 0.0, false},
                   {"pre without a sidechain port: main measured", 1, 1.0, amp, 0.0, true}}) {
        SCOPED_TRACE(c.what);
        Host host;
        Instance inst(host);
        ASSERT_TRUE(inst.configs->select(inst.get(), c.config));
        // Analyze is set through flush before activation, so the whole run measures the chosen
        // source.
        inst.set(ABSRC, c.absrc);
        ASSERT_TRUE(inst.activate(48000.0));
        // Only config 0 has a sidechain port, so the other configs get a block without a second
        // input.
        run(inst, 48000.0, 0.5, c.main_amp, c.side_amp, 2, c.config == 0);
        MeterSnapshot s = inst.latest();
        if (c.expect_signal) {
            EXPECT_NEAR(s.peak_l, -6.02f, 0.1f);
            EXPECT_NEAR(s.peak_r, -6.02f, 0.1f);
            EXPECT_NEAR(s.tp_max, -6.02f, 0.1f);
        } else {
            // -120 dB is what the snapshot reports for a silent measured input.
            EXPECT_EQ(s.peak_l, -120.0f);
            EXPECT_EQ(s.tp_max, -120.0f);
        }
        // Both stereo configs report two channels, whichever source is measured.
        EXPECT_EQ(s.channels, 2);
    }
}

TEST(ClapProcess, MonoLayoutMeasuresOneChannel) {
    Host host;
    Instance inst(host);
    ASSERT_TRUE(inst.configs->select(inst.get(), 2));
    ASSERT_TRUE(inst.activate(44100.0));
    run(inst, 44100.0, 0.2, 0.5, 0.0, 1, false);
    MeterSnapshot s = inst.latest();
    EXPECT_EQ(s.channels, 1);
    EXPECT_NEAR(s.peak_l, -6.02f, 0.1f);
    // With both sides equal, the difference signal is zero, so the side reading sits at the floor.
    EXPECT_EQ(s.peak_side, -120.0f); // mono is fed as (x, x)
    // Every frame reached the ring for the GUI.
    std::size_t frames = 0;
    // pop() is called until the ring is empty, so this counts every frame queued for the editor.
    while (inst.data().sample_consumer.pop())
        ++frames;
    // 18 blocks × 512 = 9216 frames, the whole-block rounding of 8820 frames that run() performs.
    EXPECT_EQ(frames, 512u * 18); // 0.2 s at 44.1 kHz in whole blocks of 512
}

TEST(ClapProcess, ResetParameterEdgeAndResetRequestClearTheMeasurement) {
    Host host;
    Instance inst(host);
    ASSERT_TRUE(inst.activate(48000.0));
    // An amplitude of 1.2 exceeds full scale, so samples above 1.0 are counted as clips.
    run(inst, 48000.0, 0.2, 1.2, 0.0); // over full scale: clips counted, a true-peak maximum
    ASSERT_GT(inst.latest().clips_l, 0u);

    auto quiet_then_check = [&](bool expect_cleared) {
        // 0.05 s at amplitude 0.1 never clips, so any clips in the next snapshot date from before.
        run(inst, 48000.0, 0.05, 0.1, 0.0);
        MeterSnapshot s = inst.latest();
        if (expect_cleared) {
            EXPECT_EQ(s.clips_l, 0u);
            EXPECT_EQ(s.clips_r, 0u);
        } else {
            EXPECT_GT(s.clips_l, 0u);
        }
    };
    // A change from 0 to 1 clears the counts once.
    inst.set(RESET, 1.0); // rising edge
    quiet_then_check(true);
    run(inst, 48000.0, 0.1, 1.2, 0.0); // clips again while the parameter stays on
    // The parameter stays at 1, so no new edge occurs and the clips from the loud run remain.
    quiet_then_check(false);           // holding it does not reset again
    inst.set(RESET, 0.0);
    // The falling edge from 1 to 0 does not clear either.
    quiet_then_check(false);
    // The editor's request flag triggers a reset, and the plug-in clears the flag once it has
    // acted on it.
    inst.data().reset_request->store(true); // the editor's request
    quiet_then_check(true);
    EXPECT_FALSE(inst.data().reset_request->load()); // taken
}

TEST(ClapProcess, TransportPositionWhilePlayingOnly) {
    Host host;
    Instance inst(host);
    ASSERT_TRUE(inst.activate(48000.0));
    Block b(32, 2, true, false);
    b.transport.flags = CLAP_TRANSPORT_HAS_SECONDS_TIMELINE | CLAP_TRANSPORT_HAS_BEATS_TIMELINE |
                        CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_IS_PLAYING;
    // Seconds on the CLAP fixed-point timeline: 3 × factor + factor/2 is 3.5 s.
    b.transport.song_pos_seconds = 3 * CLAP_SECTIME_FACTOR + CLAP_SECTIME_FACTOR / 2;
    b.transport.song_pos_beats = 8 * CLAP_BEATTIME_FACTOR;
    b.transport.tempo = 120.0;
    clap_process_t p = b.process();
    // The result is not checked here; only the published transport position matters.
    inst.get()->process(inst.get(), &p);
    // With the seconds timeline present, its value is used directly.
    EXPECT_EQ(inst.data().transport_position->load(), 3.5);

    b.transport.flags &= ~std::uint32_t{CLAP_TRANSPORT_HAS_SECONDS_TIMELINE};
    p = b.process();
    inst.get()->process(inst.get(), &p);
    // Without the seconds timeline, the position comes from beats and tempo: 8 beats at 60/120 s
    // per beat is 4.0 s.
    EXPECT_EQ(inst.data().transport_position->load(), 4.0); // 8 beats at 120 bpm

    b.transport.flags &= ~std::uint32_t{CLAP_TRANSPORT_IS_PLAYING};
    p = b.process();
    inst.get()->process(inst.get(), &p);
    // When stopped, the position is NaN even though the timelines are still flagged.
    EXPECT_TRUE(std::isnan(inst.data().transport_position->load()));
}

// --- state -----------------------------------------------------------------------------------------

TEST(ClapState, SavedStateLoadsIntoASecondInstanceAndSavesTheSameBytes) {
    Host host;
    Instance first(host);
    first.set(ABSRC, 1.0);
    auto* tonvik = static_cast<tonvik_plugin::Tonvik*>(framework::wrapped_plugin(first.get()));
    tonvik->tonvik_params()->editor_state->set_size({900, 650});
    tonvik->tonvik_params()->lock_instance().state.theme = "ember";
    OutStream trickle;
    // Writes capped at 7 bytes must produce the same bytes as unlimited writes, so the plug-in has
    // to loop until everything is taken.
    trickle.max_write = 7; // a host taking a few bytes at a time gets the same stream
    ASSERT_TRUE(first.state->save(first.get(), &trickle.stream));
    std::string saved = first.save();
    EXPECT_EQ(trickle.bytes, saved);

    std::uint64_t length = 0;
    // The first 8 bytes are a little-endian length. For example, a first byte of 0x2A with seven
    // zeros reads as 42.
    for (int i = 0; i < 8; ++i)
        length |= std::uint64_t(static_cast<unsigned char>(saved[i])) << (8 * i);
    // The length must match exactly the bytes that follow it.
    ASSERT_EQ(length, saved.size() - 8);
    std::string document = saved.substr(8);
    // rfind(prefix, 0) can only match at position 0, so this checks that the document starts with
    // the prefix.
    EXPECT_EQ(
        document.rfind(
            R"({"version":"0.6.2","params":{"absrc":{"i32":1},"reset":{"bool":false}},"fields":{"editor-state":"{\"size\":[900,650]}","instance":")",
            0),
        0u)
        << document;

    Host host2;
    Instance second(host2);
    ASSERT_TRUE(second.activate(48000.0));
    // State is loaded while active with reads of at most 5 bytes, so the plug-in must collect the
    // pieces.
    ASSERT_TRUE(second.load(saved, 5)); // read in small pieces
    EXPECT_EQ(second.value(ABSRC), 1.0);
    // Loading tells the host to rescan, so it picks up the new parameter values.
    EXPECT_GE(host2.rescans, 1); // the host is told the values changed
    // The loaded instance saves byte-for-byte the same stream, so saving and loading lose nothing.
    EXPECT_EQ(second.save(), saved);

    // Loaded while active: the next block re-initialises (measurement starts over) and runs normally.
    Block b(128, 2, true, false);
    clap_process_t p = b.process();
    // The first block after a load while active must still process normally.
    EXPECT_EQ(second.get()->process(second.get(), &p), CLAP_PROCESS_CONTINUE);
}

TEST(ClapState, BrokenStreamsAreRefusedAndChangeNothing) {
    Host host;
    Instance inst(host);
    inst.set(ABSRC, 1.0);
    const std::string before = inst.save();
    const std::string document = before.substr(8);
    // Builds a stream: an 8-byte little-endian length and then doc. The default ~1 means "use
    // doc.size()", so that exact length cannot be requested, and the absurd case uses ~0 instead.
    auto framed = [](const std::string& doc, std::uint64_t length = ~std::uint64_t{1}) {
        if (length == ~std::uint64_t{1}) length = doc.size();
        std::string s(8, '\0');
        for (int i = 0; i < 8; ++i)
            s[i] = static_cast<char>(length >> (8 * i));
        return s + doc;
    };
    Host other_host;
    // A second instance's save serves as a known-good document with Analyze at 0.
    Instance other(other_host); // a fresh instance's document: absrc 0
    std::string fresh = other.save();

    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty stream", ""},
        {"half a length", std::string(4, '\0')},
        {"ends before its length", framed(fresh.substr(8), fresh.size() - 8 + 10)},
        {"truncated document", framed(fresh.substr(8, 20), 20)},
        {"garbage", framed("\x01\x02garbage\xff")},
        {"not an object", framed("[1,2,3]")},
        {"foreign document", framed(R"({"preset":"warm","gain":0.5})")},
        {"params not an object", framed(R"({"version":"0.6.2","params":[],"fields":{}})")},
        {"field not a text", framed(R"({"version":"0.6.2","params":{},"fields":{"instance":{}}})")},
        {"value of unknown type", framed(R"({"version":"0.6.2","params":{"absrc":{"i64":0}},"fields":{}})")},
        {"trailing text", framed(fresh.substr(8) + "x", fresh.size() - 8 + 1)},
        {"absurd length", framed("", ~std::uint64_t{0})},
    };
    for (const Case& c : cases) {
        // Every broken stream must fail and leave the saved state byte-identical, so a failed load
        // changes nothing.
        EXPECT_FALSE(inst.load(c.bytes)) << c.what;
        EXPECT_EQ(inst.save(), before) << c.what;
    }
    // After all the refusals a sound document still loads, and it returns Analyze to 0.
    EXPECT_TRUE(inst.load(fresh)); // and a sound one still loads
    EXPECT_EQ(inst.value(ABSRC), 0.0);
}

} // namespace
