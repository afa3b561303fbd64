#define IMGUI_DEFINE_MATH_OPERATORS // ImVec2 arithmetic from imgui_internal.h
#include "tonvik_editor/frame.h"
#include "tonvik_editor/update.h"

#include "tonvik_editor/bottom_bar.h"
#include "tonvik_editor/device_panel.h"
#include "tonvik_editor/file_bar.h"
#include "tonvik_editor/resize_corner.h"

#include <framework/log.h>
#include <tonvik_core/config.h>
#include <tonvik_core/file.h>
#include <tonvik_plugin_params/params.h>
#include <tonvik_ui/theme.h>
#include <tonvik_ui/ui.h>
#include <tonvik_x11/shell.h>
#include <window_host/toolkit.h>

#include <tonvik_ui/panels/grid.h>
#include <tonvik_ui/panels/layout_bar.h>
#include <tonvik_ui/panels/render.h>

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <utility>

namespace tonvik_editor {

namespace {

constexpr float autosave_interval = 2.0f;                          // seconds
constexpr float infinity = std::numeric_limits<float>::infinity(); // a message that stays until it is cleared
constexpr framework::LogicalSize repaired_size{1100, 740};
// A change lock is tried once: the GUI thread never waits for another process (a host's gui.hide, gui.show
// and gui.destroy wait for the GUI thread).
constexpr std::chrono::milliseconds no_wait{0};

// The central panel's inner margins, points.
constexpr float margin_left = 16, margin_right = 16, margin_top = 12, margin_bottom = 8;

float frame_dt() {
    return ImGui::GetIO().DeltaTime;
}

spdlog::logger& log() {
    static const std::shared_ptr<spdlog::logger> logger = framework::logger("tonvik_editor");
    return *logger;
}

// A change that did not reach its file: on the status line for 6 s and in the log.
void report_failed_save(EditorData& data, std::string text) {
    log().error("{}", text);
    data.status = StatusMessage{std::move(text), message_seconds};
}

// After a try to write changes that wait while another process holds their file's change lock (layout
// presets, targets): `locked` becomes whether this try found it so. Found locked: the status line says
// `waiting_text` until they are written (set again should another message have replaced it and gone; logged
// when the wait begins); written: that notice goes; any other failure: `failure` for 6 s, logged.
std::error_code save_tried(EditorData& data, bool& locked, std::string_view waiting_text,
                           std::error_code error, const std::string& failure) {
    const bool was_locked = std::exchange(locked, error == tonvik_core::file::lock_held_elsewhere());
    if (!error) {
        if (data.status && data.status->text == waiting_text) data.status.reset();
    } else if (locked) {
        if (!was_locked) log().info("{}", waiting_text);
        if (!was_locked || !data.status) data.status = StatusMessage{std::string(waiting_text), infinity};
    } else {
        report_failed_save(data, failure);
    }
    return error;
}

// The hidden closure's try: changes that still find their file locked are logged, and kept for the next try
// (a later frame or hidden tick, the next window, or the last try as the editor ends).
void log_kept(std::error_code error, std::string_view what, std::size_t kept) {
    if (error == tonvik_core::file::lock_held_elsewhere())
        log().warn("{} not saved as the window stopped being seen: {}; {} change(s) kept for the next try",
                   what, error.message(), kept);
}

// The last try for `count` changes of `what` waiting for `file`: `save(bound)` at once and, when another
// process holds the file's change lock, once more waiting for it until `deadline`. Changes still not written
// are lost, and the log says so.
void last_try(std::string_view what, const std::filesystem::path& file, std::size_t count,
              std::chrono::steady_clock::time_point deadline,
              const std::function<std::error_code(std::chrono::milliseconds)>& save) {
    std::error_code error = save(no_wait);
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (error == tonvik_core::file::lock_held_elsewhere() && left > no_wait) {
        log().info("{} is locked by another process; waiting up to {} ms to write {} {} change(s)",
                   file.native(), left.count(), count, what);
        error = save(left);
    }
    if (error)
        log().error("{} {} change(s) lost: not written to {}: {}", count, what, file.native(),
                    error.message());
}

} // namespace

float effective_zoom(float ui_zoom) {
    return ui_zoom > 0.0f ? std::clamp(ui_zoom, 0.7f, 2.0f) : 1.0f; // NaN is not > 0
}

bool zoom_needs_update(float current, float effective) {
    return !(std::fabs(current - effective) <= 0.001f);
}

void request_size(const Captures& captures, framework::LogicalSize size) {
    framework::request_window_size(*captures.pending, *captures.editor_state, size);
}

bool user_requests_size(const Captures& captures, framework::LogicalSize size) {
    const bool changes = size != captures.editor_state->size();
    request_size(captures, size);
    return changes;
}

void on_editor_build(EditorData& data, const Captures& captures) {
    data.presets.reset(); // a new window shows what layouts.json holds now
    window_host::set_fonts(tonvik_ui::theme::font_setup(), "proportional", tonvik_ui::ui::body_text,
                           tonvik_ui::ui::font_sizes());
    update::start_update_check(); // at most once per process
    const auto [w, h] = captures.editor_state->size();
    if (w < 600 || h < 480) request_size(captures, repaired_size);
}

void scripted_resize(EditorData& data, const Captures& captures) {
    if (std::getenv("TONVIK_AUTO_RESIZE") == nullptr) return;
    const std::uint64_t n = ++data.frame_counter;
    if (n == 120) request_size(captures, {760, 560});
    if (n == 240) request_size(captures, {1500, 950});
    if (n % 60 == 0) {
        const ImVec2 screen = ImGui::GetIO().DisplaySize;
        const auto [w, h] = captures.editor_state->size();
        std::fprintf(stderr, "[resize-debug] frame %llu screen %.0fx%.0f ppp %g size (%u, %u)\n",
                     static_cast<unsigned long long>(n), std::round(screen.x), std::round(screen.y),
                     double(window_host::pixels_per_point()), w, h);
    }
}

void on_editor_frame(const framework::ParamSetter& setter, EditorData& data, const Captures& captures,
                     window_host::WindowQueue& queue) {
    scripted_resize(data, captures);

    {
        // The clear colour (the dashboard paints over most of it) and every stock widget of the window
        // follow the theme.
        auto locked = captures.params->lock_instance();
        const auto theme = tonvik_ui::theme::Theme::preset(locked.state.theme);
        queue.bg_color = {theme.bg.r / 255.0f, theme.bg.g / 255.0f, theme.bg.b / 255.0f, 1.0f};
        tonvik_ui::theme::apply_to_style(theme, ImGui::GetStyle());
    }

    // The bottom panel first: the dashboard gets what the bar leaves.
    const ImVec2 screen = ImGui::GetIO().DisplaySize;
    const ImGuiStyle& style = ImGui::GetStyle();
    const float bar_height = ImGui::GetFrameHeight() + 2 * style.WindowPadding.y;
    ImGui::SetCursorPos(ImVec2(0, screen.y - bar_height));
    ImGui::BeginChild("tonvik-bottom", ImVec2(screen.x, bar_height), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                          ImGuiWindowFlags_AlwaysUseWindowPadding);
    bottom_bar(*captures.params, setter, data);
    ImGui::EndChild();

    const ImVec2 size(std::max(1.0f, screen.x - margin_left - margin_right),
                      std::max(1.0f, screen.y - bar_height - margin_top - margin_bottom));
    ImGui::SetCursorPos(ImVec2(margin_left, margin_top));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::BeginChild("tonvik-central", size, false,
                      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
    ImGui::PopStyleVar();
    const bool user_changed = update_analyser(data, captures);
    ImGui::EndChild();
    if (user_changed) setter.mark_dirty();
}

void drain_samples(EditorData& data) {
    data.scratch.clear();
    while (auto frame = data.sample_consumer.pop())
        data.scratch.push_back(*frame);
    data.history.append(data.scratch);
}

void ingest_unseen(EditorData& data, std::span<const tonvik_core::state::ModuleKind> drawn_kinds, float dt) {
    using tonvik_ui::modules::Modules;
    constexpr double frame = std::chrono::duration<double>(tonvik_x11::frame_period).count();
    data.unseen_seconds += double(dt);
    const auto frames = std::uint64_t(data.unseen_seconds / frame);
    if (frames == 0) return; // what came waits in the ring for the next tick or frame
    data.unseen_seconds -= double(frames) * frame;
    // Beyond the longest that a view remembers frame by frame (the loudness view's short-term history)
    // more frames change nothing a view shows: every hold has long fallen.
    const std::size_t steps = std::min<std::uint64_t>(frames, Modules::short_term_history_size);

    drain_samples(data);
    const tonvik_dsp::engine::MeterSnapshot snapshot = data.snapshot_reader.read().value;
    const double rate = double(data.sample_rate->load(std::memory_order_relaxed));
    const std::optional<double> position = playback_position(data);
    // The audio spread evenly over the frames, as the frame timer would have taken it from the ring.
    const std::span<const StereoFrame> audio(data.scratch);
    for (std::size_t i = 0; i < steps; ++i) {
        const std::size_t from = audio.size() * i / steps, to = audio.size() * (i + 1) / steps;
        data.modules.ingest(audio.subspan(from, to - from), snapshot, rate, position);
        data.modules.advance_undrawn(drawn_kinds, snapshot, float(frame));
    }
}

std::optional<tonvik_core::state::InstanceState>
take_unsaved(EditorData& data, const tonvik_core::state::InstanceState& state) {
    if (data.last_saved && *data.last_saved == state) return std::nullopt;
    // The state counts as written from now on, whether the write succeeds or not: the next change writes it
    // again.
    data.last_saved = state;
    return state;
}

void write_defaults(EditorData& data, const tonvik_core::state::InstanceState& state) {
    // A failed write is shown once per run of failures, not at every later change that fails too.
    const std::error_code error = tonvik_core::config::save_default_instance(state);
    if (error && !data.autosave_failing) report_failed_save(data, "settings save failed: " + error.message());
    data.autosave_failing = bool(error);
}

std::optional<tonvik_core::state::InstanceState>
autosave_due(EditorData& data, const tonvik_core::state::InstanceState& state, float dt) {
    data.save_countdown -= dt;
    if (data.save_countdown > 0.0f) return std::nullopt;
    auto unsaved = take_unsaved(data, state);
    if (unsaved) data.save_countdown = autosave_interval; // else the countdown keeps falling
    return unsaved;
}

bool autosave(EditorData& data, const tonvik_core::state::InstanceState& state, float dt) {
    const auto unsaved = autosave_due(data, state, dt);
    if (unsaved) write_defaults(data, *unsaved);
    return unsaved.has_value();
}

void on_editor_hidden(EditorData& data, const Captures& captures) {
    // No frame runs while the window is not seen, so a change the countdown held back is written now.
    const auto unsaved = take_unsaved(data, captures.params->lock_instance().state);
    if (unsaved) write_defaults(data, *unsaved);
    // Preset and target changes not written yet get one more try; a failure other than the lock is logged
    // by the try itself.
    if (!data.unsaved_presets.empty()) {
        const std::error_code error = save_presets(data);
        log_kept(error, "layout presets", data.unsaved_presets.size());
    }
    if (data.target_store.unsaved_changes() > 0) {
        const std::error_code error = save_targets(data);
        log_kept(error, "targets", data.target_store.unsaved_changes());
    }
}

void save_before_end(EditorData& data, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    if (!data.unsaved_presets.empty()) {
        std::vector<tonvik_core::config::LayoutPreset> unread;
        std::vector<tonvik_core::config::LayoutPreset>& shown = data.presets ? *data.presets : unread;
        last_try("layout preset", tonvik_core::config::layout_presets_path().value_or("layouts.json"),
                 data.unsaved_presets.size(), deadline, [&](std::chrono::milliseconds wait) {
                     return tonvik_core::config::save_preset_changes(shown, data.unsaved_presets, wait);
                 });
        data.unsaved_presets.clear(); // written or lost: nothing tries again
        data.presets_locked = false;
    }
    if (data.target_store.unsaved_changes() > 0) {
        last_try("target", data.target_store.path(), data.target_store.unsaved_changes(), deadline,
                 [&](std::chrono::milliseconds wait) {
                     const auto error = data.target_store.save_unsaved(wait);
                     const auto* io =
                         error ? std::get_if<tonvik_targets::store::StoreError::Io>(&error->error) : nullptr;
                     return io ? io->error : std::error_code();
                 });
        data.targets_locked = false;
    }
}

void load_presets(EditorData& data) {
    std::vector<tonvik_core::config::LayoutPreset> presets = tonvik_core::config::load_layout_presets();
    for (const tonvik_core::config::PresetChange& change : data.unsaved_presets)
        tonvik_core::config::apply_preset_change(presets, change);
    data.presets = std::move(presets);
}

namespace {

// The status line and the log after a try to write the preset changes.
std::error_code presets_tried(EditorData& data, std::error_code error) {
    return save_tried(data, data.presets_locked, presets_waiting_text, error,
                      error ? "layout preset save failed: " + error.message() : std::string());
}

// The same after a target edit or a try to write the waiting ones. An edit the store refused (a built-in id,
// an unknown one) wrote nothing: it is shown, and the waiting changes stay as they were.
void targets_tried(EditorData& data, const std::optional<tonvik_targets::store::StoreError>& error) {
    const auto* io = error ? std::get_if<tonvik_targets::store::StoreError::Io>(&error->error) : nullptr;
    const std::string failure = error ? "target save failed: " + error->message() : std::string();
    if (error && !io)
        report_failed_save(data, failure);
    else
        save_tried(data, data.targets_locked, targets_waiting_text, io ? io->error : std::error_code(),
                   failure);
}

} // namespace

std::error_code commit_preset_change(EditorData& data, const tonvik_core::config::PresetChange& change) {
    if (!data.presets) load_presets(data);
    return presets_tried(
        data, tonvik_core::config::save_preset_change(*data.presets, data.unsaved_presets, change, no_wait));
}

std::error_code save_presets(EditorData& data) {
    // No list read for this window yet (its first frame reads the file): the changes are written all the
    // same.
    std::vector<tonvik_core::config::LayoutPreset> unread;
    std::vector<tonvik_core::config::LayoutPreset>& shown = data.presets ? *data.presets : unread;
    return presets_tried(data,
                         tonvik_core::config::save_preset_changes(shown, data.unsaved_presets, no_wait));
}

void retry_presets(EditorData& data) {
    if (data.presets_locked) save_presets(data);
}

void on_editor_hidden_tick(EditorData& data, const Captures& captures, float dt) {
    poll_file_jobs(data);
    if (data.status && data.status->drawn) tick_status(data.status, dt); // the status line's clock
    std::optional<tonvik_core::state::InstanceState> unsaved;
    std::vector<tonvik_core::state::ModuleKind> drawn_kinds;
    {
        auto locked = captures.params->lock_instance();
        drawn_kinds = tonvik_ui::panels::visible_kinds(locked.state.layout);
        unsaved = autosave_due(data, locked.state, dt);
    }
    ingest_unseen(data, drawn_kinds, dt);
    note_lost_input(data); // a notice raised now waits to be seen; the log has it at once
    if (unsaved) write_defaults(data, *unsaved);
    retry_presets(data);
    retry_targets(data);
}

void apply_target_edits(EditorData& data, std::span<const tonvik_ui::panels::TargetEdit> edits) {
    if (edits.empty()) return;
    using tonvik_ui::panels::TargetEdit;
    for (const TargetEdit& e : edits) {
        if (const auto* remove = std::get_if<TargetEdit::Delete>(&e.edit))
            targets_tried(data, data.target_store.remove(remove->id, no_wait));
        else
            targets_tried(data,
                          data.target_store.upsert(std::get<TargetEdit::Upsert>(e.edit).target, no_wait));
    }
    data.rebuild_targets(); // a change that waits is shown all the same
}

std::error_code save_targets(EditorData& data) {
    const auto error = data.target_store.save_unsaved(no_wait);
    targets_tried(data, error);
    data.rebuild_targets(); // written, the list is the file's, with what other editors saved meanwhile
    const auto* io = error ? std::get_if<tonvik_targets::store::StoreError::Io>(&error->error) : nullptr;
    return io ? io->error : std::error_code();
}

void retry_targets(EditorData& data) {
    if (data.targets_locked) save_targets(data);
}

bool carry_out(EditorData& data, const Captures& captures, const tonvik_ui::panels::RenderOutput& output) {
    if (output.reset) {
        data.reset_request->store(true, std::memory_order_relaxed);
        data.modules.reset_history();
    }
    apply_target_edits(data, output.edits);
    if (output.preset_change) commit_preset_change(data, *output.preset_change);
    return output.window_size && user_requests_size(captures, *output.window_size);
}

bool update_analyser(EditorData& data, const Captures& captures) {
    drain_samples(data);

    const auto read = data.snapshot_reader.read();
    const tonvik_dsp::engine::MeterSnapshot snapshot = read.value;
    const double rate = double(data.sample_rate->load(std::memory_order_relaxed));
    data.modules.ingest(data.scratch, snapshot, rate, playback_position(data));

    // No file is read or written while the instance state is locked: the host's state save takes the same
    // lock on its main thread and must not wait for a disk or for another process's change lock. The frame
    // takes under the lock what is to be written, and writes it once the lock is released.
    if (!data.presets) load_presets(data);
    retry_presets(data);
    retry_targets(data);
    tonvik_ui::panels::RenderOutput output;
    std::optional<tonvik_core::state::InstanceState> unsaved;
    bool user_changed = false;
    {
        // Compared before and after the drawing under one lock: a state the host loads between frames is
        // never taken for an edit.
        auto locked = captures.params->lock_instance();
        const float zoom = effective_zoom(locked.state.ui_zoom);
        if (zoom_needs_update(window_host::zoom_factor(), zoom)) window_host::set_zoom_factor(zoom);
        const tonvik_ui::panels::DashboardInputs inputs{snapshot, data.history,        data.targets,
                                                        rate,     data.analysis.get(), *data.presets};
        data.before_draw = locked.state;
        output = tonvik_ui::panels::render(locked.state, data.modules, inputs);
        user_changed = !(locked.state == data.before_draw);
        unsaved = autosave_due(data, locked.state, frame_dt());
    }
    if (unsaved) write_defaults(data, *unsaved);

    user_changed |= carry_out(data, captures, output);

    const ImVec2 m0 = ImGui::GetWindowPos();
    user_changed |= resize_corner(ImRect(m0, m0 + ImGui::GetWindowSize()), captures, data.corner_drag);
    return user_changed;
}

} // namespace tonvik_editor
