// The standalone host: wires a back end's channels to the plug-in's layout, gives every block a
// playing transport, and runs until a signal arrives or the audio server goes away.

#include "framework/standalone/standalone.h"

#include "framework/editor.h"
#include "framework/params.h"

#include "log.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <mutex>
#include <numeric>
#include <thread>

namespace framework::standalone {

namespace {

std::uint32_t aux_channels(const framework::AudioIOLayout& layout) {
    return std::accumulate(layout.aux_input_ports.begin(), layout.aux_input_ports.end(), std::uint32_t{0});
}

// audio thread: copies the main input into the in-place main buffer, splits periods larger than the
// plug-in was initialised for, and advances the transport.
class HostCallback final : public AudioCallback {
public:
    HostCallback(framework::Plugin& plugin, const framework::AudioIOLayout& layout, bool with_aux,
                 const Options& options, double rate, std::uint32_t max_frames)
        : plugin_(plugin)
        , main_inputs_(layout.main_input_channels)
        , max_frames_(std::max<std::uint32_t>(max_frames, 1))
        , rate_(rate)
        , tempo_(options.tempo)
        , main_(layout.main_output_channels) {
        transport_.playing = true;
        transport_.sample_rate = float(rate);
        transport_.tempo = options.tempo;
        transport_.time_sig_numerator = std::uint16_t(options.timesig_num);
        transport_.time_sig_denominator = std::uint16_t(options.timesig_denom);
        // Without a source for the sidechain the plug-in gets none (and measures its main input).
        for (std::uint32_t channels : with_aux ? layout.aux_input_ports : std::span<const std::uint32_t>()) {
            aux_ports_.push_back(channels);
            aux_channels_.resize(aux_channels_.size() + channels);
        }
        aux_.resize(aux_ports_.size());
    }

    void process(const AudioPeriod& period) noexcept override {
        for (std::uint32_t done = 0; done < period.frames;) {
            const std::uint32_t n = std::min(max_frames_, period.frames - done);
            // The main buffer lives in the back end's output channels: the main input is copied in and
            // the plug-in overwrites it with its output.
            for (std::size_t c = 0; c < main_.size(); ++c) {
                float* out = period.outputs[c] + done;
                if (c < main_inputs_ && c < period.inputs.size()) {
                    std::memmove(out, period.inputs[c] + done, n * sizeof(float));
                } else {
                    std::fill(out, out + n, 0.0f);
                }
                main_[c] = out;
            }
            std::size_t src = main_inputs_, k = 0;
            for (std::size_t p = 0; p < aux_ports_.size(); ++p) {
                const std::size_t first = k;
                for (std::uint32_t c = 0; c < aux_ports_[p]; ++c, ++k, ++src)
                    aux_channels_[k] = period.inputs[src] + done;
                aux_[p] = framework::AuxBuffer{
                    std::span<const float* const>(&aux_channels_[first], aux_ports_[p]), n};
            }
            transport_.pos_samples = position_;
            transport_.pos_seconds = double(position_) / rate_;
            transport_.pos_beats = *transport_.pos_seconds * tempo_ / 60.0;
            plugin_.process(framework::Buffer{main_, n}, aux_, transport_);
            position_ += n;
            done += n;
        }
    }

private:
    framework::Plugin& plugin_;
    std::uint32_t main_inputs_;
    std::uint32_t max_frames_;
    double rate_;
    double tempo_;
    std::vector<float*> main_;               // the block's main channels (in the back end's output)
    std::vector<std::uint32_t> aux_ports_;   // channels per auxiliary port
    std::vector<const float*> aux_channels_; // all auxiliary channels, port after port
    std::vector<framework::AuxBuffer> aux_;  // one per auxiliary port
    std::int64_t position_ = 0;              // frames since the start
    framework::Transport transport_;
};

BackendConfig backend_config(const Options& o, const framework::PluginInfo& info,
                             const framework::AudioIOLayout& layout) {
    BackendConfig c;
    c.client_name = std::string(info.name);
    c.main_input_channels = layout.main_input_channels;
    c.aux_input_channels = aux_channels(layout);
    c.output_channels = layout.main_output_channels;
    c.sample_rate = o.sample_rate;
    c.period_size = o.period_size;
    c.input_latency = o.input_latency;
    c.input_capacity = o.input_capacity;
    c.input_device = o.input_device;
    c.output_device = o.output_device;
    c.connect_jack_inputs = o.connect_jack_inputs;
    return c;
}

// One line on standard error; also in the log when the log is a file.
void report_error(const std::string& message) {
    std::cerr << "tonvik: " << message << '\n';
    const char* target = std::getenv("TONVIK_LOG");
    if (target && *target && std::string_view(target) != "stderr") log().error("{}", message);
}

} // namespace

struct StandaloneHost::Impl {
    Options options;
    framework::AudioIOLayout layout;
    std::unique_ptr<AudioBackend> backend;
    std::unique_ptr<HostCallback> callback;
    std::optional<std::string> notice;
};

namespace {

// "input device X not found; using the default", or both devices in one line.
std::string fallback_notice(const std::vector<DeviceNotFound>& missing) {
    auto device = [](const DeviceNotFound& m) {
        return std::string(m.input ? "input" : "output") + " device " + m.name;
    };
    if (missing.size() == 1) return device(missing[0]) + " not found; using the default";
    return device(missing[0]) + " and " + device(missing[1]) + " not found; using the defaults";
}

// Opens the back end; a saved device that is not there is left to the system default instead of
// ending the start (it is used again once it is back). A device the user named stays an error.
std::unique_ptr<AudioBackend> open_with_fallback(const Options& options, BackendConfig config,
                                                 std::optional<std::string>& notice) {
    std::vector<DeviceNotFound> missing;
    for (;;) {
        try {
            std::unique_ptr<AudioBackend> backend = open_backend(options.backend, config);
            if (!missing.empty()) notice = fallback_notice(missing);
            return backend;
        } catch (const DeviceNotFound& e) {
            std::optional<std::string>& device = e.input ? config.input_device : config.output_device;
            const bool saved = e.input ? options.input_device_saved : options.output_device_saved;
            if (!saved || device != e.name) throw;
            log().warn("the saved {} device \"{}\" is not there: using the system default {} instead",
                       e.input ? "input" : "output", e.name, e.input ? "input" : "output");
            device.reset(); // each device falls back at most once
            missing.push_back(e);
        }
    }
}

} // namespace

StandaloneHost::StandaloneHost(const Options& options, const framework::PluginInfo& info)
    : impl_(std::make_unique<Impl>()) {
    if (options.audio_layout >= info.audio_io_layouts.size())
        throw BackendError("the audio layout does not exist");
    impl_->options = options;
    impl_->layout = info.audio_io_layouts[options.audio_layout];
    if (impl_->layout.main_output_channels == 0 ||
        impl_->layout.main_input_channels > impl_->layout.main_output_channels)
        throw BackendError(
            "the audio layout needs a main output with at least as many channels as its input");
    impl_->backend = open_with_fallback(options, backend_config(options, info, impl_->layout), impl_->notice);
    // Only what the user gave is worth a word; saved devices wait for a back end that has devices.
    const bool input = options.input_device && !options.input_device_saved;
    const bool output = options.output_device && !options.output_device_saved;
    if (impl_->backend->kind() != BackendKind::pulseaudio && (input || output)) {
        log().info("the {} back end has no devices to choose: {} ignored",
                   backend_name(impl_->backend->kind()),
                   input && output ? "--input-device and --output-device are"
                   : input         ? "--input-device is"
                                   : "--output-device is");
    }
}

StandaloneHost::~StandaloneHost() {
    stop();
}

AudioBackend& StandaloneHost::backend() {
    return *impl_->backend;
}
const framework::AudioIOLayout& StandaloneHost::layout() const {
    return impl_->layout;
}
const std::optional<std::string>& StandaloneHost::notice() const {
    return impl_->notice;
}

void StandaloneHost::start(framework::Plugin& plugin) {
    const std::uint32_t rate = impl_->backend->sample_rate();
    const std::uint32_t max_frames = impl_->backend->max_period_size();
    framework::BufferConfig config;
    config.sample_rate = float(rate);
    config.min_buffer_size = 1;
    config.max_buffer_size = max_frames;
    if (!plugin.initialize(impl_->layout, config))
        throw BackendError("the plug-in cannot run at " + std::to_string(rate) + " Hz");
    plugin.reset();
    impl_->callback = std::make_unique<HostCallback>(plugin, impl_->layout, impl_->backend->has_aux_inputs(),
                                                     impl_->options, rate, max_frames);
    impl_->backend->start(*impl_->callback);
    log().info("audio running: {} back end, {} Hz, {} frames per period",
               backend_name(impl_->backend->kind()), rate, max_frames);
}

void StandaloneHost::stop() noexcept {
    if (impl_ && impl_->backend) impl_->backend->stop();
}

namespace {
std::atomic<bool> stop_requested{false};

std::mutex notice_mutex;
std::optional<std::string> run_notice; // guarded by notice_mutex

const AudioBackend* running_backend = nullptr; // main thread: the back end of the running run

sigset_t stop_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

// A held SIGINT or SIGTERM, taken; 0 when none is waiting.
int take_stop_signal() {
    const sigset_t signals = stop_signals();
    const timespec now{0, 0};
    const int sig = sigtimedwait(&signals, nullptr, &now);
    return sig == SIGINT || sig == SIGTERM ? sig : 0;
}

const char* signal_name(int sig) {
    return sig == SIGINT ? "SIGINT" : "SIGTERM";
}
} // namespace

void request_stop() noexcept {
    stop_requested.store(true);
}

void hold_stop_signals() {
    const sigset_t signals = stop_signals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

bool stop_pending() noexcept {
    if (stop_requested.load()) return true;
    sigset_t pending;
    return sigpending(&pending) == 0 &&
           (sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1);
}

std::optional<std::string> start_notice() {
    std::lock_guard lock(notice_mutex);
    return run_notice;
}

std::optional<BackendKind> running_backend_kind() noexcept {
    if (!running_backend) return std::nullopt;
    return running_backend->kind();
}

std::uint64_t lost_input_frames() noexcept {
    return running_backend ? running_backend->lost_input_frames() : 0;
}

int run_standalone(const std::vector<std::string>& args, const framework::PluginInfo& info,
                   const std::function<std::unique_ptr<framework::Plugin>()>& make_plugin,
                   SavedDevices saved) {
    framework::setup_logging();
    auto parsed = parse_options(args, info, saved);
    if (auto* exit = std::get_if<ParseExit>(&parsed)) {
        if (exit->code == 0) {
            std::cout << exit->message;
        } else {
            report_error(exit->message);
        }
        return exit->code;
    }
    const Options& options = std::get<Options>(parsed);
    if (options.uses_midi())
        log().info("the MIDI options have no effect: {} takes and sends no MIDI", info.name);

    // Every thread started from here on (back ends, libraries) inherits the blocked signals, so they
    // reach only the waits below.
    hold_stop_signals();
    const sigset_t signals = stop_signals();
    // A signal that came while the start asked an audio server ends the run before the next is asked.
    auto stopped_in_start = [] {
        const int sig = take_stop_signal();
        if (sig) log().info("stopping on {} during the start", signal_name(sig));
        return sig != 0;
    };
    if (stopped_in_start()) return 0;

    try {
        StandaloneHost host(options, info);
        if (stopped_in_start()) return 0;
        {
            std::lock_guard lock(notice_mutex);
            run_notice = host.notice();
        }
        running_backend = &host.backend();
        std::unique_ptr<framework::Plugin> plugin = make_plugin();
        plugin->params();
        std::unique_ptr<framework::Editor> editor = plugin->editor();
        host.start(*plugin);

        // The watch ends the run on a signal or a lost server; the window ends it when the user closes it.
        std::atomic<bool> stop{false};
        std::atomic<int> status{0};
        auto watch = [&] {
            const timespec tick{0, 100'000'000};
            while (!stop.load()) {
                const int sig = sigtimedwait(&signals, nullptr, &tick);
                if (sig == SIGINT || sig == SIGTERM) {
                    log().info("stopping on {}", signal_name(sig));
                    break;
                }
                if (stop_requested.load()) {
                    log().info("stopping at the application's request");
                    break;
                }
                if (host.backend().failed()) {
                    report_error("the audio server stopped the stream");
                    status = 1;
                    break;
                }
            }
            stop = true;
        };

        const char* display = std::getenv("DISPLAY");
        if (editor && display && *display) {
            std::thread watcher(watch);
            try {
                framework::DirectGuiContext context;
                editor->set_scale_factor(float(options.dpi_scale));
                // The window manager resizes the window as a host would: down to the editor's minimum.
                const framework::LogicalSize min_size =
                    editor->resize_hints().value_or(framework::ResizeHints{}).min_size;
                editor->run_top_level(context, min_size, [&] { return stop.load(); });
            } catch (const std::exception& e) {
                log().error("the editor window could not be opened: {}; running without a window", e.what());
                watcher.join(); // the run goes on headless until a signal or a lost server
            }
            stop = true; // the window was closed
            if (watcher.joinable()) watcher.join();
        } else {
            if (editor) log().info("no display (DISPLAY is not set): running without a window");
            watch();
        }
        host.stop();      // the audio thread is gone before ...
        editor = nullptr; // ... the editor and ...
        plugin = nullptr; // ... the plug-in are destroyed
        running_backend = nullptr;
        return status.load();
    } catch (const std::exception& e) { // BackendError, or a thread or resource the system refused
        running_backend = nullptr;
        // A wait on a server cut short by a signal is no failure of the server.
        if (stopped_in_start()) return 0;
        report_error(e.what());
        return 1;
    }
}

} // namespace framework::standalone
