// JACK back end: a client "Tonvik" with one port per channel of the audio layout; libjack is loaded
// at run time, so without it (or without a running server) opening fails with a clear message.

#include "jack_api.h"

#include "framework/standalone/audio_backend.h"

#include "log.h"

#include <atomic>
#include <dlfcn.h>
#include <regex.h>
#include <vector>

namespace framework::standalone {
namespace jack {

// The static initialiser runs once, on the first call. A missing library or any missing symbol
// leaves null, and every later call returns that null without trying again.
const Api* load_api() {
    static const Api* api = []() -> const Api* {
        // RTLD_NOW resolves every symbol at load time, and RTLD_LOCAL keeps libjack's symbols out
        // of the global namespace.
        void* lib = dlopen("libjack.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return nullptr;
        // Static, so the returned pointer stays valid after this lambda returns.
        static Api a{};
        bool ok = true;
        // Every symbol is looked up even after one fails, with ok recording any miss; each void*
        // is cast to the member's own function-pointer type.
        auto sym = [&](auto& fn, const char* name) {
            void* p = dlsym(lib, name);
            if (!p) ok = false;
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(p);
        };
        sym(a.client_open, "jack_client_open");
        sym(a.client_close, "jack_client_close");
        sym(a.get_sample_rate, "jack_get_sample_rate");
        sym(a.get_buffer_size, "jack_get_buffer_size");
        sym(a.set_process_callback, "jack_set_process_callback");
        sym(a.on_shutdown, "jack_on_shutdown");
        sym(a.port_register, "jack_port_register");
        sym(a.port_get_buffer, "jack_port_get_buffer");
        sym(a.port_name, "jack_port_name");
        sym(a.activate, "jack_activate");
        sym(a.deactivate, "jack_deactivate");
        sym(a.get_ports, "jack_get_ports");
        sym(a.connect, "jack_connect");
        sym(a.free, "jack_free");
        sym(a.set_error_function, "jack_set_error_function");
        sym(a.set_info_function, "jack_set_info_function");
        // All or nothing: a partly resolved table is never returned.
        if (!ok) {
            dlclose(lib);
            return nullptr;
        }
        // libjack's own messages go to our log instead of standard error.
        a.set_error_function([](const char* msg) { log().debug("libjack: {}", msg); });
        a.set_info_function([](const char* msg) { log().debug("libjack: {}", msg); });
        return &a; // the library stays loaded for the life of the process
    }();
    return api;
}

} // namespace jack

namespace {

class JackBackend final : public AudioBackend {
public:
    // Ports are registered in order as main inputs, then sidechain inputs, then outputs; for
    // example, 2 main, 1 aux and 2 outputs give input_1, input_2, sidechain_1, output_1, output_2.
    // A failed registration throws, and open_jack_backend closes the client.
    JackBackend(const jack::Api& api, jack::Client* client, const BackendConfig& config)
        : api_(api)
        , client_(client) {
        auto add = [&](const std::string& name, unsigned long flags) {
            jack::Port* port = api_.port_register(client_, name.c_str(), jack::default_audio_type, flags, 0);
            if (!port) throw BackendError("JACK: cannot register the port " + name);
            return port;
        };
        for (std::uint32_t i = 0; i < config.main_input_channels; ++i)
            inputs_.push_back(add("input_" + std::to_string(i + 1), jack::port_is_input));
        for (std::uint32_t i = 0; i < config.aux_input_channels; ++i)
            inputs_.push_back(add("sidechain_" + std::to_string(i + 1), jack::port_is_input));
        for (std::uint32_t i = 0; i < config.output_channels; ++i)
            outputs_.push_back(add("output_" + std::to_string(i + 1), jack::port_is_output));
        in_buffers_.resize(inputs_.size());
        out_buffers_.resize(outputs_.size());
        main_inputs_ = config.main_input_channels;
        connect_pattern_ = config.connect_jack_inputs;
        // Both callbacks receive this object as their argument and are set before the client is
        // activated.
        api_.set_process_callback(client_, &JackBackend::on_process, this);
        api_.on_shutdown(client_, &JackBackend::on_shutdown, this);
    }

    // Deactivating first means JACK no longer calls on_process while the client is closed.
    ~JackBackend() override {
        stop();
        api_.client_close(client_);
    }

    BackendKind kind() const override { return BackendKind::jack; }
    // Both values are read from the server on each call; the configured sample rate and period
    // size are not applied to JACK.
    std::uint32_t sample_rate() const override { return api_.get_sample_rate(client_); }
    std::uint32_t max_period_size() const override { return api_.get_buffer_size(client_); }
    bool has_aux_inputs() const override { return true; }
    bool failed() const noexcept override { return shut_down_.load(std::memory_order_acquire); }

    void start(AudioCallback& callback) override {
        // Stored before activation, so the first on_process call already sees the callback.
        callback_.store(&callback, std::memory_order_release);
        if (api_.activate(client_) != 0) throw BackendError("JACK: cannot activate the client");
        active_ = true;
        if (connect_pattern_) connect_inputs(*connect_pattern_);
    }

    // active_ guards deactivation, so a second call, such as the destructor's after an explicit
    // stop, only clears the pointer.
    void stop() noexcept override {
        if (active_) api_.deactivate(client_);
        active_ = false;
        callback_.store(nullptr, std::memory_order_release);
    }

private:
    // Connects the JACK output ports matching `pattern`, in the server's order, to our main inputs.
    void connect_inputs(const std::string& pattern) {
        // The server matches port names with a POSIX extended regular expression and answers a pattern
        // it cannot compile as if no port matched; this tells the user which it was.
        regex_t compiled;
        // Compiled locally only to report a bad pattern; the compiled form is freed at once and
        // the server does its own matching.
        if (const int rc = regcomp(&compiled, pattern.c_str(), REG_EXTENDED | REG_NOSUB); rc != 0) {
            char reason[256];
            regerror(rc, &compiled, reason, sizeof reason);
            log().warn("JACK: --connect-jack-inputs: \"{}\" is not a valid regular expression ({})", pattern,
                       reason);
            return;
        }
        regfree(&compiled);
        const char** sources =
            api_.get_ports(client_, pattern.c_str(), jack::default_audio_type, jack::port_is_output);
        std::size_t connected = 0;
        // Ends at the null terminator or once every main input has a source; sidechain ports are
        // never connected here. A failed connect does not advance connected, so the next source
        // tries the same input port.
        for (std::size_t i = 0; sources && sources[i] && connected < main_inputs_; ++i) {
            const char* ours = api_.port_name(inputs_[connected]);
            if (api_.connect(client_, sources[i], ours) == 0) {
                log().info("JACK: connected {} to {}", sources[i], ours);
                ++connected;
            } else {
                log().warn("JACK: cannot connect {} to {}", sources[i], ours);
            }
        }
        // The list from get_ports is released with jack_free.
        if (sources) api_.free(sources);
        // Also reached when ports matched but every connect failed.
        if (connected == 0) log().warn("JACK: no output port matches \"{}\"", pattern);
    }

    // audio thread (JACK's)
    static int on_process(jack::NFrames frames, void* arg) {
        auto* self = static_cast<JackBackend*>(arg);
        AudioCallback* callback = self->callback_.load(std::memory_order_acquire);
        // Buffers are fetched in every call because a JACK port buffer is only valid within that
        // process call.
        for (std::size_t i = 0; i < self->inputs_.size(); ++i)
            self->in_buffers_[i] =
                static_cast<const float*>(self->api_.port_get_buffer(self->inputs_[i], frames));
        for (std::size_t i = 0; i < self->outputs_.size(); ++i)
            self->out_buffers_[i] =
                static_cast<float*>(self->api_.port_get_buffer(self->outputs_[i], frames));
        // With no callback, before start or after stop, the outputs are zeroed so the ports do not
        // carry stale buffer contents.
        if (callback) {
            callback->process(AudioPeriod{self->in_buffers_, self->out_buffers_, frames});
        } else {
            for (float* out : self->out_buffers_)
                std::fill(out, out + frames, 0.0f);
        }
        return 0;
    }

    // JACK's notification thread, when the server goes away
    static void on_shutdown(void* arg) {
        // Only a flag is set here; failed() reports it to whoever polls.
        static_cast<JackBackend*>(arg)->shut_down_.store(true, std::memory_order_release);
    }

    const jack::Api& api_;
    jack::Client* client_;
    std::vector<jack::Port*> inputs_; // main inputs, then sidechain inputs
    std::vector<jack::Port*> outputs_;
    std::vector<const float*> in_buffers_; // the current period's port buffers (audio thread only)
    std::vector<float*> out_buffers_;
    std::size_t main_inputs_ = 0;
    std::optional<std::string> connect_pattern_;
    // Written on the main thread and read on JACK's process thread, hence atomic.
    std::atomic<AudioCallback*> callback_{nullptr};
    std::atomic<bool> shut_down_{false};
    bool active_ = false;
};

} // namespace

// A missing library and a client that cannot open both throw ServerUnavailable, which
// open_backend's automatic mode takes as the cue to try the next back end.
std::unique_ptr<AudioBackend> open_jack_backend(const BackendConfig& config) {
    const jack::Api* api = jack::load_api();
    if (!api) throw ServerUnavailable("JACK: libjack.so.0 is not installed");
    int status = 0;
    // no_start_server keeps libjack from launching a server when none is running.
    jack::Client* client = api->client_open(config.client_name.c_str(), jack::no_start_server, &status);
    if (!client) {
        log().debug("JACK: jack_client_open status 0x{:x}", status);
        throw ServerUnavailable("JACK: no JACK server is running");
    }
    // A throwing constructor runs no destructor, so the client is closed here before rethrowing.
    try {
        auto backend = std::make_unique<JackBackend>(*api, client, config);
        // A rate mismatch is only logged: the server's rate is the one the back end reports.
        if (config.sample_rate != backend->sample_rate())
            log().info("JACK: the server runs at {} Hz; using that rate instead of {} Hz",
                       backend->sample_rate(), config.sample_rate);
        return backend;
    } catch (...) {
        api->client_close(client);
        throw;
    }
}

} // namespace framework::standalone
