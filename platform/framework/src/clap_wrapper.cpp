#include "framework/clap_wrapper.h"

#include "framework/editor.h"
#include "framework/log.h"
#include "framework/params.h"
#include "framework/spsc_ring.h"
#include "framework/state.h"

#include <clap_abi/ext.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <optional>
#include <tuple>

namespace framework {

namespace {

// A state document is a few kilobytes; refuse announced lengths no project could hold rather than
// let a damaged stream make us reserve or read gigabytes.
constexpr std::uint64_t max_state_bytes = 64u << 20;
constexpr std::size_t max_aux_ports = 8;
constexpr std::size_t gui_queue_capacity = 1024;
// How often the host's timer (where it offers one) runs the main-thread work while the editor exists: a
// fallback for hosts that never answer request_callback.
constexpr std::uint32_t timer_period_ms = 40;

void copy_text(char* dst, std::size_t capacity, std::string_view text) {
    if (capacity == 0) return;
    std::size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(dst, text.data(), n);
    dst[n] = '\0';
}

const char* port_type(std::uint32_t channels) {
    return channels == 1 ? CLAP_PORT_MONO : channels == 2 ? CLAP_PORT_STEREO : nullptr;
}

std::string layout_name(const AudioIOLayout& layout) {
    std::uint32_t ch = std::max(layout.main_input_channels, layout.main_output_channels);
    std::string name = ch == 1 ? "Mono" : ch == 2 ? "Stereo" : std::to_string(ch) + " channels";
    if (!layout.aux_input_ports.empty()) name += " with sidechain";
    return name;
}

struct PortDesc {
    clap_id id;
    std::uint32_t channels;
    bool main;
    std::string name;
};

// Port `index` on one side of a layout: the main port first (id 0), then the auxiliary ports (ids 1...).
std::optional<PortDesc> port_of(const AudioIOLayout& layout, bool is_input, std::uint32_t index) {
    std::uint32_t main = is_input ? layout.main_input_channels : layout.main_output_channels;
    std::span<const std::uint32_t> aux = is_input ? layout.aux_input_ports : layout.aux_output_ports;
    if (main > 0) {
        if (index == 0) return PortDesc{0, main, true, is_input ? "Input" : "Output"};
        --index;
    }
    if (index >= aux.size()) return std::nullopt;
    std::string name = is_input ? "Sidechain Input" : "Auxiliary Output";
    if (aux.size() > 1) name += " " + std::to_string(index + 1);
    return PortDesc{index + 1, aux[index], false, std::move(name)};
}

std::uint32_t port_count(const AudioIOLayout& layout, bool is_input) {
    std::uint32_t main = is_input ? layout.main_input_channels : layout.main_output_channels;
    auto aux = is_input ? layout.aux_input_ports.size() : layout.aux_output_ports.size();
    return (main > 0 ? 1u : 0u) + static_cast<std::uint32_t>(aux);
}

using PhysicalSize = std::pair<std::uint32_t, std::uint32_t>;

// A window size in physical pixels as one atomic word, so the editor's thread can read and update it.
class AtomicSize {
public:
    PhysicalSize load() const noexcept {
        const std::uint64_t v = v_.load(std::memory_order_acquire);
        return {static_cast<std::uint32_t>(v >> 32), static_cast<std::uint32_t>(v)};
    }
    void store(PhysicalSize s) noexcept {
        v_.store((std::uint64_t{s.first} << 32) | s.second, std::memory_order_release);
    }

private:
    std::atomic<std::uint64_t> v_{0};
};

enum class GuiEventType : std::uint8_t { begin, value, end };
struct GuiEvent {
    GuiEventType type = GuiEventType::value;
    std::uint32_t param_index = 0;
    float normalized = 0.0f;
};

class Wrapper final : public GuiContext {
public:
    Wrapper(const clap_host_t* host, const clap_plugin_descriptor_t* descriptor, const PluginInfo& info,
            std::unique_ptr<Plugin> plugin)
        : host_(host)
        , info_(info)
        , plugin_(std::move(plugin))
        , params_(plugin_->params())
        , entries_(params_->param_map())
        , gui_queue_(SpscRing<GuiEvent>::make(gui_queue_capacity)) {
        for (const ParamEntry& e : entries_)
            ids_.push_back(clap_param_id(e.id));
        clap_ = clap_plugin_t{descriptor,
                              this,
                              &init,
                              &destroy,
                              &activate,
                              &deactivate,
                              &start_processing,
                              &stop_processing,
                              &reset,
                              &process,
                              &get_extension,
                              &on_main_thread};
    }

    // The window and then the editor go first: tearing them down may still report to this wrapper.
    // main thread
    ~Wrapper() override {
        window_open_.store(false, std::memory_order_release);
        window_.reset();
        editor_.reset();
        stop_timer();
    }

    const clap_plugin_t* clap() const { return &clap_; }
    Plugin* plugin() const { return plugin_.get(); }

    // GuiContext (editor's thread). The value is set at once, so the audio thread sees it in its next
    // block; the gesture reaches the host through the next process or flush.
    void begin_gesture(Param& param) override { queue(GuiEventType::begin, param); }
    void set_normalized(Param& param, float normalized) override {
        param.set_normalized(normalized);
        queue(GuiEventType::value, param);
    }
    void end_gesture(Param& param) override { queue(GuiEventType::end, param); }

    // GuiContext (editor's thread). Where the host's main thread can be reached (a running timer, or a
    // host that has answered request_callback), the host hears the request from there and this thread
    // never waits on the host. A host with neither gets the request from this thread: request_resize is
    // thread-safe in CLAP, and it is the only way such a host can learn the size.
    bool request_resize() override {
        if (host_gui_ == nullptr || host_gui_->request_resize == nullptr) return false;
        // A frame still running when the host destroyed the editor asks nothing more of it.
        if (!window_open_.load(std::memory_order_acquire)) return false;
        if (main_thread_reachable()) {
            resize_wanted_.store(true, std::memory_order_release);
            request_main_thread();
            return true;
        }
        return send_size(HostThread::editor);
    }

    // GuiContext (editor's thread): raises the flag; the next run of the main-thread work tells the host.
    // Only the call that raises it asks for that run, so a change in every frame of a drag costs a flag.
    void mark_dirty() override {
        if (host_state_ == nullptr || host_state_->mark_dirty == nullptr) return;
        if (!dirty_wanted_.exchange(true, std::memory_order_acq_rel)) request_main_thread();
    }

private:
    static Wrapper& self(const clap_plugin_t* p) { return *static_cast<Wrapper*>(p->plugin_data); }

    // --- work for the host's main thread ------------------------------------------------------------
    //
    // Host calls marked [main-thread] (mark_dirty; request_resize where possible) are made from one
    // place, main_thread_work, which runs when the host answers request_callback (on_main_thread) and on
    // every tick of a timer registered with the host's timer support while the editor exists (hosts that
    // never answer request_callback). Work is handed to it through atomic flags; nothing waits for it.

    // Asks for a run of main_thread_work; a running timer finds the flags anyway. any thread
    void request_main_thread() const {
        if (host_ != nullptr && host_->request_callback != nullptr) host_->request_callback(host_);
    }

    // Whether a run asked for is known to come. any thread
    bool main_thread_reachable() const {
        return timer_running_.load(std::memory_order_acquire) ||
               callback_answered_.load(std::memory_order_acquire);
    }

    // main thread
    void main_thread_work() {
        if (resize_wanted_.exchange(false, std::memory_order_acq_rel) && window_) send_size(HostThread::main);
        send_dirty();
    }

    // Tells the host about unsaved changes once: after one notice, further changes only matter again
    // once the host has saved or loaded the state. main thread
    void send_dirty() {
        if (!dirty_wanted_.exchange(false, std::memory_order_acq_rel) || dirty_told_) return;
        dirty_told_ = true;
        host_state_->mark_dirty(host_);
    }

    enum class HostThread { main, editor };

    // Asks the host for the editor's size, in physical pixels, unless the host's window has it already.
    // True when the host has the size. A refusal takes the editor back to the size of the host's window
    // (asking for that again finds the host's own size and stops there). Holds no lock while calling.
    // main thread, or the editor's thread for a host whose main thread cannot be reached
    bool send_size(HostThread from) {
        const PhysicalSize size = physical(editor_->size());
        if (size == host_size_.load()) return true; // the host set this size itself, or has it already
        if (host_gui_->request_resize(host_, size.first, size.second)) {
            host_size_.store(size);
            return true;
        }
        logger("framework")
            ->info("The host refused to resize the editor to {}x{}{}", size.first, size.second,
                   from == HostThread::editor ? " (asked from the editor's thread)" : "");
        const PhysicalSize host = host_size_.load();
        if (host.first > 0 && host.second > 0) editor_->set_size(logical(host.first), logical(host.second));
        return false;
    }

    // Registers the timer that runs main_thread_work, where the host offers timer support. main thread
    void start_timer() {
        if (timer_running_.load(std::memory_order_relaxed) || host_timer_ == nullptr) return;
        clap_id id = CLAP_INVALID_ID;
        if (!host_timer_->register_timer(host_, timer_period_ms, &id) || id == CLAP_INVALID_ID) {
            logger("framework")->debug("The host's timer support did not register a timer");
            return;
        }
        timer_id_ = id;
        timer_running_.store(true, std::memory_order_release);
    }
    // main thread
    void stop_timer() {
        if (!timer_running_.load(std::memory_order_relaxed)) return;
        timer_running_.store(false, std::memory_order_release);
        host_timer_->unregister_timer(host_, timer_id_);
        timer_id_ = CLAP_INVALID_ID;
    }

    const AudioIOLayout& layout() const { return info_.audio_io_layouts[layout_index_]; }

    std::optional<std::uint32_t> index_of(clap_id id) const {
        for (std::uint32_t i = 0; i < ids_.size(); ++i)
            if (ids_[i] == id) return i;
        return std::nullopt;
    }

    template <typename T> const T* host_extension(const char* id) const {
        if (host_ == nullptr || host_->get_extension == nullptr) return nullptr;
        return static_cast<const T*>(host_->get_extension(host_, id));
    }

    void queue(GuiEventType type, Param& param) {
        for (std::uint32_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i].param != &param) continue;
            if (!gui_queue_.first.push(GuiEvent{type, i, param.normalized()}))
                logger("framework")
                    ->warn("Parameter gesture queue full; a change of {} did not reach the host",
                           entries_[i].id);
            if (host_params_ != nullptr && host_params_->request_flush != nullptr)
                host_params_->request_flush(host_);
            return;
        }
    }

    // Host parameter changes, in the order given. audio thread (or main thread while inactive)
    void apply_events(const clap_input_events_t* in) noexcept {
        if (in == nullptr || in->size == nullptr || in->get == nullptr) return;
        std::uint32_t count = in->size(in);
        for (std::uint32_t i = 0; i < count; ++i) {
            const clap_event_header_t* h = in->get(in, i);
            if (h == nullptr || h->space_id != CLAP_CORE_EVENT_SPACE_ID ||
                h->type != CLAP_EVENT_PARAM_VALUE || h->size < sizeof(clap_event_param_value_t))
                continue;
            const auto* ev = reinterpret_cast<const clap_event_param_value_t*>(h);
            if (auto index = index_of(ev->param_id)) {
                Param& param = *entries_[*index].param;
                param.set_normalized(param.normalized_of(ev->value));
            }
        }
    }

    // The editor's gestures, as host events. audio thread (or main thread while inactive)
    void send_gui_events(const clap_output_events_t* out) noexcept {
        if (out == nullptr || out->try_push == nullptr) return;
        while (std::optional<GuiEvent> e = gui_queue_.second.pop()) {
            const Param& param = *entries_[e->param_index].param;
            clap_id id = ids_[e->param_index];
            if (e->type == GuiEventType::value) {
                clap_event_param_value_t ev{};
                ev.header = {sizeof ev, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
                ev.param_id = id;
                ev.cookie = entries_[e->param_index].param;
                ev.note_id = -1;
                ev.port_index = ev.channel = ev.key = -1;
                ev.value = param.plain_of(e->normalized);
                out->try_push(out, &ev.header);
            } else {
                clap_event_param_gesture_t ev{};
                std::uint16_t type = e->type == GuiEventType::begin ? CLAP_EVENT_PARAM_GESTURE_BEGIN
                                                                    : CLAP_EVENT_PARAM_GESTURE_END;
                ev.header = {sizeof ev, 0, CLAP_CORE_EVENT_SPACE_ID, type, 0};
                ev.param_id = id;
                out->try_push(out, &ev.header);
            }
        }
    }

    // --- clap_plugin ---------------------------------------------------------------------------------

    static bool init(const clap_plugin_t* p) {
        Wrapper& w = self(p);
        w.host_params_ = w.host_extension<clap_host_params_t>(CLAP_EXT_PARAMS);
        w.host_gui_ = w.host_extension<clap_host_gui_t>(CLAP_EXT_GUI);
        w.host_latency_ = w.host_extension<clap_host_latency_t>(CLAP_EXT_LATENCY);
        w.host_voice_info_ = w.host_extension<clap_host_voice_info_t>(CLAP_EXT_VOICE_INFO);
        w.host_thread_check_ = w.host_extension<clap_host_thread_check_t>(CLAP_EXT_THREAD_CHECK);
        w.host_state_ = w.host_extension<clap_host_state_t>(CLAP_EXT_STATE);
        w.host_timer_ = w.host_extension<clap_host_timer_support_t>(CLAP_EXT_TIMER_SUPPORT);
        if (w.host_timer_ != nullptr &&
            (w.host_timer_->register_timer == nullptr || w.host_timer_->unregister_timer == nullptr))
            w.host_timer_ = nullptr;
        // The window extension is offered once an editor exists; until then the plug-in has no GUI.
        w.editor_ = w.plugin_->editor();
        return true;
    }

    static void destroy(const clap_plugin_t* p) { delete &self(p); }

    static bool activate(const clap_plugin_t* p, double sample_rate, std::uint32_t min_frames,
                         std::uint32_t max_frames) {
        Wrapper& w = self(p);
        if (w.active_.load() || !std::isfinite(sample_rate) || sample_rate <= 0.0) return false;
        w.config_ = BufferConfig{static_cast<float>(sample_rate), min_frames, max_frames,
                                 w.offline_ ? ProcessMode::offline : ProcessMode::realtime};
        if (!w.plugin_->initialize(w.layout(), w.config_)) return false;
        w.plugin_->reset();
        w.reinit_pending_.store(false);
        w.active_.store(true);
        return true;
    }

    static void deactivate(const clap_plugin_t* p) { self(p).active_.store(false); }
    static bool start_processing(const clap_plugin_t*) { return true; }
    static void stop_processing(const clap_plugin_t*) {}
    static void reset(const clap_plugin_t* p) { self(p).plugin_->reset(); }
    // The host answers request_callback. main thread
    static void on_main_thread(const clap_plugin_t* p) {
        Wrapper& w = self(p);
        w.callback_answered_.store(true, std::memory_order_release);
        w.main_thread_work();
    }

    // A tick of the timer registered while the editor exists. main thread
    static void on_timer(const clap_plugin_t* p, clap_id timer_id) {
        Wrapper& w = self(p);
        if (w.timer_running_.load(std::memory_order_relaxed) && timer_id == w.timer_id_) w.main_thread_work();
    }

    static clap_process_status process(const clap_plugin_t* plug, const clap_process_t* p) {
        Wrapper& w = self(plug);
        if (p == nullptr || !w.active_.load(std::memory_order_relaxed)) return CLAP_PROCESS_ERROR;
        w.apply_events(p->in_events);
        w.send_gui_events(p->out_events);
        // A state restored while active re-initialises here, between two blocks.
        if (w.reinit_pending_.exchange(false, std::memory_order_acq_rel)) {
            w.plugin_->initialize(w.layout(), w.config_);
            w.plugin_->reset();
        }

        const AudioIOLayout& layout = w.layout();
        const std::uint32_t frames = p->frames_count;
        const clap_audio_buffer_t* in =
            layout.main_input_channels > 0 && p->audio_inputs_count > 0 && p->audio_inputs != nullptr
                ? &p->audio_inputs[0]
                : nullptr;

        // The main output becomes the in-place buffer: the input is copied over unless the host
        // already gave both the same memory; channels the host left without input are silent.
        std::span<float* const> main;
        if (layout.main_output_channels > 0 && p->audio_outputs_count > 0 && p->audio_outputs != nullptr &&
            p->audio_outputs[0].data32 != nullptr) {
            const clap_audio_buffer_t& out = p->audio_outputs[0];
            std::uint32_t channels = std::min(out.channel_count, layout.main_output_channels);
            std::uint32_t c = 0;
            for (; c < channels && out.data32[c] != nullptr; ++c) {
                float* dst = out.data32[c];
                const float* src =
                    in != nullptr && in->data32 != nullptr && c < in->channel_count ? in->data32[c] : nullptr;
                if (src == nullptr)
                    std::memset(dst, 0, sizeof(float) * frames);
                else if (src != dst)
                    std::memmove(dst, src, sizeof(float) * frames);
            }
            main = std::span<float* const>(out.data32, c);
        }

        std::array<AuxBuffer, max_aux_ports> aux{};
        std::size_t aux_count = 0;
        const std::uint32_t first_aux = layout.main_input_channels > 0 ? 1 : 0;
        for (std::size_t i = 0; i < layout.aux_input_ports.size() && aux_count < max_aux_ports; ++i) {
            std::uint32_t k = first_aux + static_cast<std::uint32_t>(i);
            if (p->audio_inputs == nullptr || k >= p->audio_inputs_count) break;
            const clap_audio_buffer_t& buf = p->audio_inputs[k];
            if (buf.data32 == nullptr) continue;
            std::uint32_t channels = std::min(buf.channel_count, layout.aux_input_ports[i]), c = 0;
            while (c < channels && buf.data32[c] != nullptr)
                ++c;
            if (c == 0) continue;
            aux[aux_count++] = AuxBuffer{std::span<const float* const>(buf.data32, c), frames};
        }

        Transport transport;
        transport.sample_rate = w.config_.sample_rate;
        if (const clap_event_transport_t* t = p->transport) {
            transport.playing = (t->flags & CLAP_TRANSPORT_IS_PLAYING) != 0;
            transport.recording = (t->flags & CLAP_TRANSPORT_IS_RECORDING) != 0;
            if (t->flags & CLAP_TRANSPORT_HAS_TEMPO) transport.tempo = t->tempo;
            if (t->flags & CLAP_TRANSPORT_HAS_TIME_SIGNATURE) {
                transport.time_sig_numerator = t->tsig_num;
                transport.time_sig_denominator = t->tsig_denom;
            }
            if (t->flags & CLAP_TRANSPORT_HAS_SECONDS_TIMELINE)
                transport.pos_seconds = static_cast<double>(t->song_pos_seconds) / CLAP_SECTIME_FACTOR;
            if (t->flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE)
                transport.pos_beats = static_cast<double>(t->song_pos_beats) / CLAP_BEATTIME_FACTOR;
        }

        ProcessStatus status = w.plugin_->process(
            Buffer{main, frames}, std::span<const AuxBuffer>(aux.data(), aux_count), transport);
        switch (status) {
        case ProcessStatus::error:
            return CLAP_PROCESS_ERROR;
        case ProcessStatus::tail:
            return CLAP_PROCESS_TAIL;
        case ProcessStatus::normal:
        case ProcessStatus::keep_alive:
            return CLAP_PROCESS_CONTINUE;
        }
        return CLAP_PROCESS_CONTINUE;
    }

    static const void* get_extension(const clap_plugin_t* p, const char* id) {
        if (id == nullptr) return nullptr;
        std::string_view want(id);
        if (want == CLAP_EXT_GUI) return self(p).editor_ ? &gui_ext : nullptr;
        if (want == CLAP_EXT_AUDIO_PORTS) return &audio_ports_ext;
        if (want == CLAP_EXT_AUDIO_PORTS_CONFIG) return &audio_ports_config_ext;
        if (want == CLAP_EXT_LATENCY) return &latency_ext;
        if (want == CLAP_EXT_PARAMS) return &params_ext;
        if (want == CLAP_EXT_REMOTE_CONTROLS) return &remote_controls_ext;
        if (want == CLAP_EXT_RENDER) return &render_ext;
        if (want == CLAP_EXT_STATE) return &state_ext;
        if (want == CLAP_EXT_TAIL) return &tail_ext;
        if (want == CLAP_EXT_TIMER_SUPPORT) return &timer_support_ext;
        return nullptr;
    }

    // --- audio ports and their configurations --------------------------------------------------------

    static std::uint32_t ports_count(const clap_plugin_t* p, bool is_input) {
        return port_count(self(p).layout(), is_input);
    }

    static bool ports_get(const clap_plugin_t* p, std::uint32_t index, bool is_input,
                          clap_audio_port_info_t* info) {
        if (info == nullptr) return false;
        const AudioIOLayout& layout = self(p).layout();
        std::optional<PortDesc> port = port_of(layout, is_input, index);
        if (!port) return false;
        *info = clap_audio_port_info_t{};
        info->id = port->id;
        copy_text(info->name, sizeof info->name, port->name);
        info->flags = port->main ? std::uint32_t{CLAP_AUDIO_PORT_IS_MAIN} : 0u;
        info->channel_count = port->channels;
        info->port_type = port_type(port->channels);
        bool paired = port->main && layout.main_input_channels > 0 && layout.main_output_channels > 0;
        info->in_place_pair = paired ? 0 : CLAP_INVALID_ID;
        return true;
    }

    static std::uint32_t configs_count(const clap_plugin_t* p) {
        return static_cast<std::uint32_t>(self(p).info_.audio_io_layouts.size());
    }

    static bool configs_get(const clap_plugin_t* p, std::uint32_t index, clap_audio_ports_config_t* config) {
        const auto& layouts = self(p).info_.audio_io_layouts;
        if (config == nullptr || index >= layouts.size()) return false;
        const AudioIOLayout& layout = layouts[index];
        *config = clap_audio_ports_config_t{};
        config->id = index;
        copy_text(config->name, sizeof config->name, layout_name(layout));
        config->input_port_count = port_count(layout, true);
        config->output_port_count = port_count(layout, false);
        config->has_main_input = layout.main_input_channels > 0;
        config->main_input_channel_count = layout.main_input_channels;
        config->main_input_port_type = port_type(layout.main_input_channels);
        config->has_main_output = layout.main_output_channels > 0;
        config->main_output_channel_count = layout.main_output_channels;
        config->main_output_port_type = port_type(layout.main_output_channels);
        return true;
    }

    static bool configs_select(const clap_plugin_t* p, clap_id id) {
        Wrapper& w = self(p);
        if (w.active_.load() || id >= w.info_.audio_io_layouts.size()) return false;
        w.layout_index_ = id;
        return true;
    }

    // --- parameters ----------------------------------------------------------------------------------

    static std::uint32_t params_count(const clap_plugin_t* p) {
        return static_cast<std::uint32_t>(self(p).entries_.size());
    }

    static bool params_get_info(const clap_plugin_t* p, std::uint32_t index, clap_param_info_t* info) {
        Wrapper& w = self(p);
        if (info == nullptr || index >= w.entries_.size()) return false;
        const ParamEntry& e = w.entries_[index];
        *info = clap_param_info_t{};
        info->id = w.ids_[index];
        info->flags = CLAP_PARAM_IS_AUTOMATABLE;
        if (e.param->step_count() > 0) info->flags |= CLAP_PARAM_IS_STEPPED;
        if (e.param->kind() == ParamKind::enumeration) info->flags |= CLAP_PARAM_IS_ENUM;
        info->cookie = e.param;
        copy_text(info->name, sizeof info->name, e.param->name());
        copy_text(info->module, sizeof info->module, e.group);
        info->min_value = 0.0;
        info->max_value = e.param->step_count();
        info->default_value = e.param->plain_of(e.param->default_normalized());
        return true;
    }

    static bool params_get_value(const clap_plugin_t* p, clap_id id, double* out) {
        Wrapper& w = self(p);
        auto index = w.index_of(id);
        if (!index || out == nullptr) return false;
        *out = w.entries_[*index].param->plain();
        return true;
    }

    static bool params_value_to_text(const clap_plugin_t* p, clap_id id, double value, char* out,
                                     std::uint32_t capacity) {
        Wrapper& w = self(p);
        auto index = w.index_of(id);
        if (!index || out == nullptr || capacity == 0) return false;
        const Param& param = *w.entries_[*index].param;
        copy_text(out, capacity, param.text_of(param.normalized_of(value)));
        return true;
    }

    static bool params_text_to_value(const clap_plugin_t* p, clap_id id, const char* text, double* out) {
        Wrapper& w = self(p);
        auto index = w.index_of(id);
        if (!index || text == nullptr || out == nullptr) return false;
        const Param& param = *w.entries_[*index].param;
        std::optional<float> normalized = param.normalized_from_text(text);
        if (!normalized) return false;
        *out = param.plain_of(*normalized);
        return true;
    }

    static void params_flush(const clap_plugin_t* p, const clap_input_events_t* in,
                             const clap_output_events_t* out) {
        Wrapper& w = self(p);
        w.apply_events(in);
        w.send_gui_events(out);
    }

    // --- state ---------------------------------------------------------------------------------------

    static bool state_save(const clap_plugin_t* p, const clap_ostream_t* stream) {
        Wrapper& w = self(p);
        if (stream == nullptr || stream->write == nullptr) return false;
        // The host stores what follows; a change after it is news to the host again.
        w.dirty_told_ = false;
        std::string document = serialize_state(*w.params_, w.info_.version);
        std::array<unsigned char, 8> length{};
        for (std::size_t i = 0; i < 8; ++i)
            length[i] = static_cast<unsigned char>(document.size() >> (8 * i));
        return write_all(stream, length.data(), length.size()) &&
               write_all(stream, document.data(), document.size());
    }

    static bool state_load(const clap_plugin_t* p, const clap_istream_t* stream) {
        Wrapper& w = self(p);
        if (stream == nullptr || stream->read == nullptr) return false;
        std::array<unsigned char, 8> length{};
        if (!read_exact(stream, length.data(), length.size())) return false;
        std::uint64_t size = 0;
        for (std::size_t i = 0; i < 8; ++i)
            size |= std::uint64_t{length[i]} << (8 * i);
        if (size > max_state_bytes) {
            logger("framework")->warn("State not restored: announced length {} is too large", size);
            return false;
        }
        std::string document;
        // Grow with the data actually read, not with the announced length.
        while (document.size() < size) {
            std::size_t chunk = std::min<std::uint64_t>(size - document.size(), 64 * 1024);
            std::size_t at = document.size();
            document.resize(at + chunk);
            if (!read_exact(stream, document.data() + at, chunk)) {
                logger("framework")->warn("State not restored: the stream ended before the announced length");
                return false;
            }
        }
        // The loaded state replaces whatever the user changed before: nothing of that is left to report,
        // and the host's project holds what is loaded.
        const bool was_dirty = w.dirty_wanted_.exchange(false, std::memory_order_acq_rel);
        if (!deserialize_state(*w.params_, document)) {
            if (was_dirty) w.dirty_wanted_.store(true, std::memory_order_release);
            return false;
        }
        w.dirty_told_ = false;
        if (w.editor_) w.editor_->param_values_changed();
        if (w.active_.load()) w.reinit_pending_.store(true, std::memory_order_release);
        if (w.host_params_ != nullptr && w.host_params_->rescan != nullptr)
            w.host_params_->rescan(w.host_, CLAP_PARAM_RESCAN_VALUES);
        return true;
    }

    static bool write_all(const clap_ostream_t* stream, const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        while (size > 0) {
            std::int64_t n = stream->write(stream, bytes, size);
            if (n <= 0 || static_cast<std::uint64_t>(n) > size) return false;
            bytes += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    static bool read_exact(const clap_istream_t* stream, void* data, std::size_t size) {
        auto* bytes = static_cast<unsigned char*>(data);
        while (size > 0) {
            std::int64_t n = stream->read(stream, bytes, size);
            if (n <= 0 || static_cast<std::uint64_t>(n) > size) return false;
            bytes += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    // --- GUI: X11, embedded only; sizes are physical pixels (logical × the host's scale) -------------

    PhysicalSize physical(LogicalSize size) const {
        const double scale = gui_scale_.load(std::memory_order_relaxed);
        auto px = [scale](std::uint32_t v) {
            return static_cast<std::uint32_t>(std::min(std::round(v * scale), 4294967295.0));
        };
        return {px(size.first), px(size.second)};
    }
    std::uint32_t logical(std::uint32_t v) const {
        const double scale = gui_scale_.load(std::memory_order_relaxed);
        return static_cast<std::uint32_t>(std::min(std::round(v / scale), 4294967295.0));
    }

    static bool gui_is_api_supported(const clap_plugin_t*, const char* api, bool is_floating) {
        return api != nullptr && std::string_view(api) == CLAP_WINDOW_API_X11 && !is_floating;
    }
    static bool gui_get_preferred_api(const clap_plugin_t*, const char** api, bool* is_floating) {
        if (api == nullptr || is_floating == nullptr) return false;
        *api = CLAP_WINDOW_API_X11;
        *is_floating = false;
        return true;
    }
    static bool gui_create(const clap_plugin_t* p, const char* api, bool is_floating) {
        Wrapper& w = self(p);
        if (w.gui_created_ || !gui_is_api_supported(p, api, is_floating)) return false;
        w.gui_created_ = true;
        w.start_timer();
        // Asked once now, so a host that answers is known to before the editor asks for anything.
        w.request_main_thread();
        return true;
    }
    // Takes the window out of the host's at once, without waiting for the editor's thread; its teardown
    // goes on there (destroying the plug-in waits for it). A change the user made in the last frames still
    // reaches the host.
    static void gui_destroy(const clap_plugin_t* p) {
        Wrapper& w = self(p);
        w.window_open_.store(false, std::memory_order_release);
        w.window_.reset();
        w.resize_wanted_.store(false, std::memory_order_relaxed);
        w.send_dirty();
        w.stop_timer();
        w.gui_created_ = false;
        w.host_size_.store({0, 0});
    }
    static bool gui_set_scale(const clap_plugin_t* p, double scale) {
        Wrapper& w = self(p);
        if (!std::isfinite(scale) || scale <= 0.0 || !w.editor_->set_scale_factor(float(scale))) return false;
        w.gui_scale_.store(scale, std::memory_order_relaxed);
        return true;
    }
    static bool gui_get_size(const clap_plugin_t* p, std::uint32_t* width, std::uint32_t* height) {
        Wrapper& w = self(p);
        if (width == nullptr || height == nullptr) return false;
        std::tie(*width, *height) = w.physical(w.editor_->size());
        return true;
    }
    static bool gui_can_resize(const clap_plugin_t* p) { return self(p).editor_->resize_hints().has_value(); }
    static bool gui_get_resize_hints(const clap_plugin_t* p, clap_gui_resize_hints_t* hints) {
        auto h = self(p).editor_->resize_hints();
        if (!h || hints == nullptr) return false;
        *hints =
            clap_gui_resize_hints_t{h->can_resize_horizontally, h->can_resize_vertically,
                                    h->preserve_aspect_ratio, h->aspect_ratio_width, h->aspect_ratio_height};
        return true;
    }
    // The nearest size set_size would grant: never below the editor's minimum.
    static bool gui_adjust_size(const clap_plugin_t* p, std::uint32_t* width, std::uint32_t* height) {
        Wrapper& w = self(p);
        auto h = w.editor_->resize_hints();
        if (!h || width == nullptr || height == nullptr) return false;
        const auto min = w.physical(h->min_size);
        *width = std::max(*width, min.first);
        *height = std::max(*height, min.second);
        return true;
    }
    static bool gui_set_size(const clap_plugin_t* p, std::uint32_t width, std::uint32_t height) {
        Wrapper& w = self(p);
        if (!w.editor_->set_size(w.logical(width), w.logical(height))) return false;
        w.host_size_.store({width, height});
        // A size the editor cannot take (below its minimum) goes back to the host as a request, from the
        // main-thread work (not from inside this call).
        if (w.window_ && w.physical(w.editor_->size()) != PhysicalSize(width, height)) {
            w.resize_wanted_.store(true, std::memory_order_release);
            w.request_main_thread();
        }
        return true;
    }
    static bool gui_set_parent(const clap_plugin_t* p, const clap_window_t* window) {
        Wrapper& w = self(p);
        if (!w.gui_created_ || w.window_ || window == nullptr || window->api == nullptr ||
            std::string_view(window->api) != CLAP_WINDOW_API_X11)
            return false;
        w.window_open_.store(true, std::memory_order_release); // its first frame may ask for a size
        try {
            w.window_ = w.editor_->spawn(ParentWindow{window->x11}, w);
        } catch (const std::exception& e) {
            w.window_open_.store(false, std::memory_order_release);
            logger("framework")->error("The editor window could not be opened: {}", e.what());
            return false;
        }
        w.host_size_.store(w.physical(w.editor_->size()));
        return true;
    }
    static bool gui_set_transient(const clap_plugin_t*, const clap_window_t*) { return false; }
    static void gui_suggest_title(const clap_plugin_t*, const char*) {}
    static bool gui_show(const clap_plugin_t* p) {
        Wrapper& w = self(p);
        if (!w.window_) return false;
        w.window_->set_visible(true);
        return true;
    }
    static bool gui_hide(const clap_plugin_t* p) {
        Wrapper& w = self(p);
        if (!w.window_) return false;
        w.window_->set_visible(false);
        return true;
    }

    static constexpr clap_plugin_gui_t gui_ext{&gui_is_api_supported,
                                               &gui_get_preferred_api,
                                               &gui_create,
                                               &gui_destroy,
                                               &gui_set_scale,
                                               &gui_get_size,
                                               &gui_can_resize,
                                               &gui_get_resize_hints,
                                               &gui_adjust_size,
                                               &gui_set_size,
                                               &gui_set_parent,
                                               &gui_set_transient,
                                               &gui_suggest_title,
                                               &gui_show,
                                               &gui_hide};

    // --- the small extensions ------------------------------------------------------------------------

    static std::uint32_t zero_samples(const clap_plugin_t*) { return 0; }
    static std::uint32_t no_pages(const clap_plugin_t*) { return 0; }
    static bool no_page(const clap_plugin_t*, std::uint32_t, clap_remote_controls_page_t*) { return false; }
    static bool no_hard_realtime(const clap_plugin_t*) { return false; }
    static bool render_set(const clap_plugin_t* p, clap_plugin_render_mode mode) {
        if (mode != CLAP_RENDER_REALTIME && mode != CLAP_RENDER_OFFLINE) return false;
        self(p).offline_ = mode == CLAP_RENDER_OFFLINE;
        return true;
    }

    static constexpr clap_plugin_audio_ports_t audio_ports_ext{&ports_count, &ports_get};
    static constexpr clap_plugin_audio_ports_config_t audio_ports_config_ext{&configs_count, &configs_get,
                                                                             &configs_select};
    static constexpr clap_plugin_latency_t latency_ext{&zero_samples};
    static constexpr clap_plugin_tail_t tail_ext{&zero_samples};
    static constexpr clap_plugin_params_t params_ext{&params_count,         &params_get_info,
                                                     &params_get_value,     &params_value_to_text,
                                                     &params_text_to_value, &params_flush};
    static constexpr clap_plugin_remote_controls_t remote_controls_ext{&no_pages, &no_page};
    static constexpr clap_plugin_render_t render_ext{&no_hard_realtime, &render_set};
    static constexpr clap_plugin_state_t state_ext{&state_save, &state_load};
    static constexpr clap_plugin_timer_support_t timer_support_ext{&on_timer};

    clap_plugin_t clap_{};
    const clap_host_t* host_;
    PluginInfo info_;
    std::unique_ptr<Plugin> plugin_;
    std::shared_ptr<Params> params_;
    std::vector<ParamEntry> entries_;
    std::vector<clap_id> ids_;
    std::unique_ptr<Editor> editor_;
    std::unique_ptr<EditorWindowHandle> window_; // while the host shows the editor
    std::atomic<bool> window_open_{false};   // from set_parent to gui.destroy: the editor may ask for sizes
    bool gui_created_ = false;               // main thread
    std::atomic<double> gui_scale_{1.0};     // physical pixels per logical pixel, as the host set it
    AtomicSize host_size_;                   // the window size the host knows, physical; 0 × 0: none
    std::atomic<bool> resize_wanted_{false}; // the editor asked for a new size
    std::atomic<bool> dirty_wanted_{false};  // the user changed a persisted field since the last notice
    bool dirty_told_ = false;                // main thread: mark_dirty sent since the last save or load
    std::atomic<bool> callback_answered_{false}; // the host has run on_main_thread at least once
    std::atomic<bool> timer_running_{false};     // timer_id_ is registered with the host
    clap_id timer_id_ = CLAP_INVALID_ID;         // main thread
    std::pair<SpscRing<GuiEvent>::Producer, SpscRing<GuiEvent>::Consumer> gui_queue_;

    const clap_host_params_t* host_params_ = nullptr;
    const clap_host_gui_t* host_gui_ = nullptr;
    const clap_host_latency_t* host_latency_ = nullptr;
    const clap_host_voice_info_t* host_voice_info_ = nullptr;
    const clap_host_thread_check_t* host_thread_check_ = nullptr;
    const clap_host_state_t* host_state_ = nullptr;
    const clap_host_timer_support_t* host_timer_ = nullptr;

    std::size_t layout_index_ = 0; // main thread; changes only while inactive
    BufferConfig config_;          // main thread; read by process while active
    bool offline_ = false;
    std::atomic<bool> active_{false};
    std::atomic<bool> reinit_pending_{false};
};

} // namespace

ClapDescriptor::ClapDescriptor(const PluginInfo& info)
    : id_(info.clap_id)
    , name_(info.name)
    , vendor_(info.vendor)
    , url_(info.url)
    , manual_url_(info.clap_manual_url)
    , support_url_(info.clap_support_url.value_or(""))
    , version_(info.version)
    , description_(info.clap_description) {
    for (std::string_view f : info.clap_features)
        features_.emplace_back(f);
    for (const std::string& f : features_)
        feature_ptrs_.push_back(f.c_str());
    feature_ptrs_.push_back(nullptr);
    descriptor_ = clap_plugin_descriptor_t{CLAP_VERSION,
                                           id_.c_str(),
                                           name_.c_str(),
                                           vendor_.c_str(),
                                           url_.c_str(),
                                           manual_url_.c_str(),
                                           info.clap_support_url ? support_url_.c_str() : nullptr,
                                           version_.c_str(),
                                           description_.c_str(),
                                           feature_ptrs_.data()};
}

const clap_plugin_t* create_clap_plugin(const clap_host_t* host, const clap_plugin_descriptor_t* descriptor,
                                        const PluginInfo& info, std::unique_ptr<Plugin> plugin) {
    if (host != nullptr && !clap_version_is_compatible(host->clap_version)) return nullptr;
    return (new Wrapper(host, descriptor, info, std::move(plugin)))->clap();
}

Plugin* wrapped_plugin(const clap_plugin_t* clap_plugin) {
    return static_cast<Wrapper*>(clap_plugin->plugin_data)->plugin();
}

GuiContext* clap_gui_context(const clap_plugin_t* clap_plugin) {
    return static_cast<Wrapper*>(clap_plugin->plugin_data);
}

clap_id clap_param_id(std::string_view id) noexcept {
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : id)
        hash = (hash ^ c) * 16777619u;
    return hash;
}

} // namespace framework
