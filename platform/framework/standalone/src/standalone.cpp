// The standalone host: wires a back end's channels to the plug-in's layout, gives every block a
// playing transport, and runs until a signal arrives or the audio server goes away.

#include "framework/standalone/standalone.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <iostream>

namespace framework::standalone {

namespace {

// audio thread: copies the main input into the in-place main buffer, splits periods larger than the
// plug-in was initialised for, and advances the transport.
class HostCallback final : public AudioCallback {
public:
    HostCallback(HostedPlugin& plugin, const ChannelLayout& layout, const Options& options, double rate,
                 std::uint32_t max_frames)
        : plugin_(plugin), layout_(layout), max_frames_(std::max<std::uint32_t>(max_frames, 1))
        , aux_(layout.aux_inputs) {
        transport_.tempo = options.tempo;
        transport_.timesig_num = options.timesig_num;
        transport_.timesig_denom = options.timesig_denom;
        transport_.sample_rate = rate;
        main_.resize(layout.main_outputs);
    }

    void process(const AudioPeriod& period) noexcept override {
        const std::uint32_t in = std::min<std::uint32_t>(layout_.main_inputs, std::uint32_t(period.inputs.size()));
        for (std::uint32_t done = 0; done < period.frames;) {
            const std::uint32_t n = std::min(max_frames_, period.frames - done);
            for (std::size_t c = 0; c < main_.size(); ++c) {
                float* out = period.outputs[c] + done;
                if (c < in) {
                    std::memmove(out, period.inputs[c] + done, n * sizeof(float));
                } else {
                    std::fill(out, out + n, 0.0f);
                }
                main_[c] = out;
            }
            for (std::size_t c = 0; c < aux_.size(); ++c) {
                const std::size_t src = layout_.main_inputs + c;
                aux_[c] = src < period.inputs.size() ? period.inputs[src] + done : nullptr;
            }
            const bool has_aux = !aux_.empty() && std::all_of(aux_.begin(), aux_.end(), [](auto p) { return p; });
            transport_.position_seconds = double(transport_.position_samples) / transport_.sample_rate;
            plugin_.process(main_, has_aux ? std::span<const float* const>(aux_) : std::span<const float* const>(),
                            n, transport_);
            transport_.position_samples += n;
            done += n;
        }
    }

private:
    HostedPlugin& plugin_;
    ChannelLayout layout_;
    std::uint32_t max_frames_;
    std::vector<float*> main_;
    std::vector<const float*> aux_;
    Transport transport_;
};

BackendConfig backend_config(const Options& o, const PluginInfo& info, const ChannelLayout& layout) {
    BackendConfig c;
    c.client_name = info.name;
    c.main_input_channels = layout.main_inputs;
    c.aux_input_channels = layout.aux_inputs;
    c.output_channels = layout.main_outputs;
    c.sample_rate = o.sample_rate;
    c.period_size = o.period_size;
    c.input_latency = o.input_latency;
    c.input_capacity = o.input_capacity;
    c.input_device = o.input_device;
    c.output_device = o.output_device;
    c.connect_jack_inputs = o.connect_jack_inputs;
    return c;
}

void report_error(const std::string& message) {
    std::cerr << "tonvik: " << message << '\n';
    if (logging_to_file()) spdlog::error("{}", message);
}

} // namespace

struct StandaloneHost::Impl {
    Options options;
    ChannelLayout layout;
    std::unique_ptr<AudioBackend> backend;
    std::unique_ptr<HostCallback> callback;
};

StandaloneHost::StandaloneHost(const Options& options, const PluginInfo& info) : impl_(std::make_unique<Impl>()) {
    if (options.audio_layout >= info.layouts.size()) throw BackendError("the audio layout does not exist");
    impl_->options = options;
    impl_->layout = info.layouts[options.audio_layout];
    impl_->backend = open_backend(options.backend, backend_config(options, info, impl_->layout));
    if ((impl_->backend->kind() == BackendKind::jack || impl_->backend->kind() == BackendKind::dummy) &&
        (options.input_device || options.output_device)) {
        spdlog::info("the {} back end has no devices to choose: --input-device and --output-device are ignored",
                     backend_name(impl_->backend->kind()));
    }
}

StandaloneHost::~StandaloneHost() { stop(); }

AudioBackend& StandaloneHost::backend() { return *impl_->backend; }
const ChannelLayout& StandaloneHost::layout() const { return impl_->layout; }

void StandaloneHost::start(HostedPlugin& plugin) {
    const double rate = impl_->backend->sample_rate();
    const std::uint32_t max_frames = impl_->backend->max_period_size();
    if (!plugin.initialize(impl_->layout, rate, max_frames))
        throw BackendError("the plug-in cannot run at " + std::to_string(unsigned(rate)) + " Hz");
    plugin.reset();
    impl_->callback = std::make_unique<HostCallback>(plugin, impl_->layout, impl_->options, rate, max_frames);
    impl_->backend->start(*impl_->callback);
    spdlog::info("audio running: {} back end, {} Hz, {} frames per period", backend_name(impl_->backend->kind()),
                 impl_->backend->sample_rate(), max_frames);
}

void StandaloneHost::stop() noexcept {
    if (impl_ && impl_->backend) impl_->backend->stop();
}

int run_standalone(const std::vector<std::string>& args, const PluginInfo& info,
                   const std::function<std::unique_ptr<HostedPlugin>()>& make_plugin) {
    init_logging();
    auto parsed = parse_options(args, info);
    if (auto* exit = std::get_if<ParseExit>(&parsed)) {
        if (exit->code == 0) {
            std::cout << exit->message;
        } else {
            report_error(exit->message);
        }
        return exit->code;
    }
    const Options& options = std::get<Options>(parsed);
    if (options.uses_midi()) spdlog::info("the MIDI options have no effect: {} takes and sends no MIDI", info.name);

    // Every thread started from here on (back ends, libraries) inherits the blocked signals, so they
    // reach only the wait below.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    try {
        StandaloneHost host(options, info);
        std::unique_ptr<HostedPlugin> plugin = make_plugin();
        host.start(*plugin);
        int status = 0;
        const timespec tick{0, 100'000'000};
        for (;;) {
            const int sig = sigtimedwait(&signals, nullptr, &tick);
            if (sig == SIGINT || sig == SIGTERM) {
                spdlog::info("stopping on {}", sig == SIGINT ? "SIGINT" : "SIGTERM");
                break;
            }
            if (host.backend().failed()) {
                report_error("the audio server stopped the stream");
                status = 1;
                break;
            }
        }
        host.stop();   // the audio thread is gone before ...
        plugin.reset(); // ... the plug-in is destroyed
        return status;
    } catch (const BackendError& e) {
        report_error(e.what());
        return 1;
    }
}

} // namespace framework::standalone
