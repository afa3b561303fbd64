/*
 * Runs the standalone file bar: choosing an audio file, analysing it in the background, decoding
 * it for playback, playing, pausing and stopping, exporting the overview card, and closing.
 * `poll_file_jobs` takes finished background jobs in a fixed order: analysis, then decode, then
 * dialog. `items` turns the state in `EditorData` into one row of entries. `file_bar_width`
 * measures that row and `file_bar` draws it, so both see the same row. A click is only recorded
 * while the row is drawn and applied by `act` afterwards. The label helpers fit the file name and
 * length into the room the bar gives.
 */
#define IMGUI_DEFINE_MATH_OPERATORS // ImVec2 arithmetic from imgui_internal.h
#include "tonvik_editor/file_bar.h"

#include "tonvik_editor/bottom_bar.h"

#include <tonvik_plugin_params/params.h>
#include <tonvik_ui/panels/dashboard.h>
#include <tonvik_ui/ui.h>
#include <tonvik_ui/views/file_views.h>
#include <window_host/toolkit.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace tonvik_editor {

float progress_fill_width(std::uint32_t progress) {
    // Progress is in thousandths: 500 fills half the bar. The 0.02 floor keeps a sliver visible at
    // 0, and values over 1000 stop at full width.
    return std::clamp(float(progress) / 1000.0f, 0.02f, 1.0f) * progress_bar_width;
}

std::string file_label(const std::string& file_name, double duration_s) {
    // Joins the name and the formatted length with a middle dot.
    return file_name + " \u00b7 " + tonvik_ui::views::file_length(duration_s);
}

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Characters (UTF-8 sequences) in `text`.
std::size_t characters(std::string_view text) {
    std::size_t n = 0;
    // Skips UTF-8 continuation bytes (10xxxxxx), so each multi-byte sequence counts once: "é" is 2
    // bytes but 1 character.
    for (char c : text)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

} // namespace

// Returns the text from the last dot on, dot included. It returns empty when there is no dot, when
// the dot leads the name (".bashrc"), when the extension after the dot is 0 or over 10 characters
// long, or when it holds whitespace. For example, "take 3.wav" gives ".wav", "notes." gives empty
// and "a.b c" gives empty.
std::string_view file_extension(std::string_view file_name) {
    const std::size_t dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    const std::string_view ext = file_name.substr(dot);
    // `ext` always starts with '.', so this count is at least 1 and the subtraction cannot wrap.
    const std::size_t length = characters(ext) - 1; // without the dot
    if (length < 1 || length > 10) return {};
    if (std::any_of(ext.begin(), ext.end(), is_space)) return {};
    return ext;
}

// The narrowest label: an ellipsis, the extension and the length. A name no longer in bytes than
// that form is kept whole; for example "a.wav" (5 bytes) beats "…" (3 bytes) plus ".wav" (7 bytes
// in all).
std::string shortest_file_label(std::string_view file_name, double duration_s) {
    const std::string_view ext = file_extension(file_name);
    const std::string shortest = "\u2026" + std::string(ext);
    if (file_name.size() <= shortest.size()) return file_label(std::string(file_name), duration_s);
    return file_label(shortest, duration_s);
}

std::string fit_file_label(std::string_view file_name, double duration_s, float max_width,
                           const tonvik_ui::ui::TextWidth& width) {
    // Names of one series often differ only at the end ("take 3", "take 4"): the middle gives way.
    const std::string_view ext = file_extension(file_name);
    // With no extension `ext` is empty and the stem is the whole name.
    const std::string_view stem = file_name.substr(0, file_name.size() - ext.size());
    // Only the stem is the text handed over to be cut; the extension and the length go in as the
    // separate last argument.
    return base::text::fit(stem, max_width, width, base::text::Cut::middle,
                           std::string(ext) + " \u00b7 " + tonvik_ui::views::file_length(duration_s));
}

ControlText file_control(FileControl control, PlayerState state) {
    // For Play, the first matching state wins: playing gives Pause, then a held file, then a
    // decode in progress, then the first play. The "##" suffixes give the two "×" buttons distinct
    // ImGui ids while both show only "×".
    switch (control) {
    case FileControl::load:
        return {"Load file\u2026", "choose an audio file and analyze it whole; Overview and Track Info then "
                                   "show the file"};
    case FileControl::cancel_analysis:
        return {"\u00d7##tonvik-cancel-analysis", "stop the analysis"};
    case FileControl::play:
        if (state.playing) return {"Pause", "pause playback; Play goes on from here"};
        if (state.holds_file)
            return {"Play", "play on from the position shown, through the analyzer and the output"};
        if (state.preparing)
            return {"Play", "the file plays from its start once it is prepared; a click starts preparing it "
                            "again"};
        return {"Play", "prepare the file and play it from its start, through the analyzer and the output"};
    case FileControl::stop:
        return {"Stop", "stop playback and go back to the start; the output carries the live input again"};
    case FileControl::svg:
        return {"SVG", "save the overview card as SVG beside the audio file"};
    case FileControl::png:
        return {"PNG", "save the overview card as PNG (2\u00d7) beside the audio file"};
    case FileControl::close:
        return {"\u00d7##tonvik-close-file", "close the file and go back to the live input"};
    }
    // Reached only for a value outside the enum; it yields an empty label with no hover.
    return {"", nullptr};
}

std::string preparing_label(std::uint32_t progress) {
    char text[32];
    // Thousandths become a rounded percent: 437 shows "preparing… 44%".
    std::snprintf(text, sizeof text, "preparing\u2026 %.0f%%", double(progress) / 1000.0 * 100.0);
    return text;
}

std::string position_label(std::uint64_t frames, float rate) {
    // A NaN rate fails the comparison, so it takes the 1.0 fallback just as rates below 1 do.
    const double r = rate >= 1.0f ? double(rate) : 1.0; // also for NaN
    const double tenths = std::round(double(frames) / r * 10.0);
    // The cap keeps the conversion defined for huge or infinite quotients.
    const auto t = static_cast<unsigned long long>(std::min(tenths, 1e18));
    char text[48];
    // Minutes, seconds and tenths: 4,440,000 frames at 48000 Hz is 925 tenths, which prints
    // "1:32.5".
    std::snprintf(text, sizeof text, "%llu:%02llu.%llu", t / 600, t % 600 / 10, t % 10);
    return text;
}

std::optional<double> playback_position(double transport_position, bool file_loaded,
                                        std::optional<std::uint64_t> held_frames, float rate) {
    // With an analysis loaded, the position is the player's held frames in seconds, or 0 while no
    // file is held. Only without an analysis does the host transport apply, and only when it is
    // finite.
    if (file_loaded) return held_frames ? double(*held_frames) / std::max(double(rate), 1.0) : 0.0;
    if (std::isfinite(transport_position)) return transport_position;
    return std::nullopt;
}

std::optional<double> playback_position(const EditorData& data) {
    const tonvik_plugin::FilePlayer& player = *data.file_player;
    std::optional<std::uint64_t> held;
    // The held position is read only while the player has a file.
    if (player.file.get()) held = player.current_position();
    return playback_position(data.transport_position->load(std::memory_order_relaxed), bool(data.analysis),
                             held, data.sample_rate->load(std::memory_order_relaxed));
}

void export_overview(tonvik_plugin::TonvikParams& params, ExportKind kind, EditorData& data) {
    const std::shared_ptr<StandaloneServices> services = standalone_services();
    if (!services || !data.analysis) return;
    std::string theme_name;
    tonvik_core::state::TargetRef target;
    {
        auto locked = params.lock_instance();
        theme_name = locked.state.theme;
        target = locked.state.target;
    }
    const ExportStatus outcome = services->export_overview(
        *data.analysis, data.analysis_file, kind, tonvik_ui::theme::Theme::preset(theme_name),
        tonvik_ui::panels::selected_target(data.targets, target));
    // The export's own text and duration go on the status line, whether it succeeded or not.
    data.status = StatusMessage{outcome.text, outcome.seconds};
}

namespace {

void set_status(EditorData& data, std::string text) {
    data.status = StatusMessage{std::move(text), message_seconds};
}

void progress_bar(std::uint32_t progress) {
    ImGui::SameLine();
    const ImVec2 size(progress_bar_width, progress_bar_height);
    const float row = ImGui::GetFrameHeight();
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    // Reserves a full row-height slot so the layout moves on, then draws the thinner bar centred
    // inside it, the background first and the fill on top.
    ImGui::Dummy(ImVec2(size.x, row));
    const ImVec2 at(cursor.x, cursor.y + (row - size.y) * 0.5f);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(at, at + size, IM_COL32(0x2D, 0x2D, 0x2D, 0xFF), 2.0f);
    draw->AddRectFilled(at, at + ImVec2(progress_fill_width(progress), size.y),
                        IM_COL32(0x60, 0xD8, 0xCD, 0xFF), 2.0f);
}

// Step 1: the outcome of a finished analysis.
void take_analysis(EditorData& data) {
    if (!data.analysis_job) return;
    std::optional<AnalysisOutcome> outcome = data.analysis_job->take();
    if (!outcome) return;
    // An error string means the job failed or was cancelled; otherwise the analysis and the path
    // it ran on are kept.
    if (auto* error = std::get_if<std::string>(&*outcome)) {
        // Stopped by the user's "×", it did not fail.
        set_status(data,
                   data.analysis_job->cancelled() ? "analysis cancelled" : "analysis failed: " + *error);
    } else {
        data.analysis = std::make_shared<const tonvik_media::FileAnalysis>(
            std::move(std::get<tonvik_media::FileAnalysis>(*outcome)));
        data.analysis_file = data.analysis_job->path();
    }
    // The job is dropped in every outcome, which takes the bar out of its progress state.
    data.analysis_job.reset();
}

// Step 2.2: the outcome of a finished decode: the file plays from its start.
void take_decode(EditorData& data) {
    // A decode is taken only while its analysis is still loaded.
    if (!data.analysis || !data.decode_job) return;
    std::optional<DecodeOutcome> outcome = data.decode_job->take();
    if (!outcome) return;
    if (auto* error = std::get_if<std::string>(&*outcome))
        set_status(data, "playback decode failed: " + *error);
    else
        data.file_player->play_from_start(
            std::make_shared<const Frames>(std::move(std::get<Frames>(*outcome))));
    data.decode_job.reset();
}

// Step 3: the dialog's answer: a path starts the analysis.
void take_dialog(EditorData& data, const std::shared_ptr<StandaloneServices>& services) {
    // While an analysis is running or loaded, the dialog's answer stays pending and is not taken.
    if (data.analysis_job || data.analysis || !data.file_dialog) return;
    std::optional<DialogOutcome> outcome = data.file_dialog->take();
    if (!outcome) return;
    data.file_dialog.reset();
    // An empty answer (the dialog dismissed) starts nothing; the bar goes back to "Load file…".
    if (*outcome)
        data.analysis_job = AnalysisJob::start(**outcome, [services](const std::filesystem::path& path,
                                                                     std::atomic<std::uint32_t>& progress,
                                                                     const std::atomic<bool>& cancel) {
            // `services` is captured by `shared_ptr` copy, so the worker keeps the services alive
            // while it runs.
            return services->analyse(path, progress, cancel);
        });
}

void start_decode(EditorData& data, const std::shared_ptr<StandaloneServices>& services, float rate) {
    // Replacing a job cancels it: a second "Play" while preparing does not leave two decodes running.
    data.decode_job = DecodeJob::start(
        data.analysis_file, playback_rate(rate),
        [services](const std::filesystem::path& path, std::uint32_t r, std::atomic<std::uint32_t>& progress,
                   const std::atomic<bool>& cancel) { return services->decode(path, r, progress, cancel); });
}

void close_file(EditorData& data) {
    // With the analysis and path cleared, `items` falls back to the Load button.
    data.analysis.reset();
    data.analysis_file.clear();
    data.file_player->close();
    data.decode_job.reset(); // cancels a decode still preparing; no message follows
}

// The file bar's items in this frame's state, so that measuring and drawing cannot disagree.
enum class Action { none, cancel_analysis, play, stop, svg, png, close, load };
// `kind` decides how `item_width` measures and `file_bar` draws an entry; `hover` and `action`
// matter only for buttons.
struct Item {
    enum Kind { weak, mono, button, progress } kind;
    std::string text;
    const char* hover = nullptr;
    Action action = Action::none;
};

// The checks rank the states: a running analysis, then a loaded analysis, then an open dialog,
// then Load. A loaded file that is still preparing gives "preparing… N%", Play, SVG, PNG and ×;
// Stop and the position join only once the player holds a file.
std::vector<Item> items(const EditorData& data) {
    std::vector<Item> row;
    const auto button = [&](FileControl control, Action action, PlayerState state = {}) {
        const ControlText text = file_control(control, state);
        row.push_back({Item::button, text.label, text.hover, action});
    };
    if (data.analysis_job) {
        // The progress entry carries no text; `file_bar` reads the job's progress when drawing it.
        row.push_back({Item::progress, {}});
        button(FileControl::cancel_analysis, Action::cancel_analysis);
        return row;
    }
    if (data.analysis) {
        if (data.decode_job) row.push_back({Item::weak, preparing_label(data.decode_job->progress())});
        const tonvik_plugin::FilePlayer& player = *data.file_player;
        const PlayerState state{player.playing.load(), player.file.get() != nullptr, bool(data.decode_job)};
        button(FileControl::play, Action::play, state);
        if (state.holds_file) {
            button(FileControl::stop, Action::stop);
            row.push_back({Item::mono, position_label(player.current_position(),
                                                      data.sample_rate->load(std::memory_order_relaxed))});
        }
        button(FileControl::svg, Action::svg);
        button(FileControl::png, Action::png);
        button(FileControl::close, Action::close);
        return row;
    }
    if (data.file_dialog) {
        row.push_back({Item::weak, "choosing file\u2026"});
        return row;
    }
    button(FileControl::load, Action::load);
    return row;
}

float item_width(const Item& item) {
    switch (item.kind) {
    case Item::weak:
        return bar::weak_label_width(item.text);
    case Item::mono:
        // Monospace at 10, the same font and size `file_bar` draws this entry with, so the
        // measured and drawn widths match.
        return bar::weak_label_width(item.text, tonvik_ui::ui::Family::Monospace, 10.0f);
    case Item::button:
        return bar::button_width(item.text.c_str());
    case Item::progress:
        // The spacing is included because `progress_bar` places itself with `SameLine`.
        return ImGui::GetStyle().ItemSpacing.x + progress_bar_width;
    }
    return 0;
}

void act(tonvik_plugin::TonvikParams& params, EditorData& data,
         const std::shared_ptr<StandaloneServices>& services, Action action) {
    tonvik_plugin::FilePlayer& player = *data.file_player;
    switch (action) {
    case Action::none:
        break;
    case Action::cancel_analysis:
        // This action only exists while `analysis_job` is set, so the dereference holds.
        data.analysis_job->cancel();
        break;
    case Action::play:
        if (player.playing.load())
            player.playing.store(false); // pause; the position stays
        else if (player.file.get() != nullptr)
            player.playing.store(true); // resume from the position
        else
            start_decode(data, services, data.sample_rate->load(std::memory_order_relaxed));
        break;
    case Action::stop:
        player.stop();
        break;
    case Action::svg:
        export_overview(params, ExportKind::svg, data);
        break;
    case Action::png:
        export_overview(params, ExportKind::png, data);
        break;
    case Action::close:
        close_file(data);
        break;
    case Action::load:
        // The chosen path is picked up by `take_dialog` in a later poll.
        data.file_dialog = FileDialogJob::start([services] { return services->choose_audio_file(); });
        break;
    }
}

} // namespace

void poll_file_jobs(EditorData& data) {
    const std::shared_ptr<StandaloneServices> services = standalone_services();
    if (!services) return;
    // The order matters: a decode needs the analysis taken first, and a dialog answer is taken
    // only while no analysis is running or loaded.
    take_analysis(data);
    take_decode(data);
    take_dialog(data, services);
}

float file_bar_width(const EditorData& data) {
    if (!standalone_services()) return 0;
    float width = 0;
    // Covers only the items, not the file label; this is 0 outside standalone.
    for (const Item& item : items(data))
        width += item_width(item);
    return width;
}

std::string file_bar_label(const EditorData& data) {
    // A label shows only for a finished analysis with no new analysis running.
    if (!standalone_services() || data.analysis_job || !data.analysis) return {};
    return file_label(data.analysis->file_name, data.analysis->duration_s);
}

void file_bar(tonvik_plugin::TonvikParams& params, EditorData& data, float label_width,
              const std::string& beside) {
    const std::shared_ptr<StandaloneServices> services = standalone_services();
    if (!services) return;
    if (data.analysis_job)
        window_host::request_repaint(); // another frame at once: the progress moves on its own
    if (!data.analysis_job && data.analysis && label_width > 0) {
        const tonvik_ui::ui::TextWidth weak = bar::weak_text_width();
        const auto label = [&](float room) {
            return fit_file_label(data.analysis->file_name, data.analysis->duration_s, room, weak);
        };
        // The label fitted to the whole room; its width is the budget the label and `beside`
        // share.
        const std::string alone = label(label_width);
        // The label and the text share the label's room, filling what the label alone would take (so the
        // buttons stay put), the label down to its shortest form.
        const float spacing = ImGui::GetStyle().ItemSpacing.x;
        const float shortest =
            float(weak(shortest_file_label(data.analysis->file_name, data.analysis->duration_s)));
        // The note gets what `alone` takes minus the spacing and the shortest label. With `alone`
        // at 300, spacing 8 and shortest 60, the note may take up to 232.
        const std::string note = beside.empty()
                                     ? std::string()
                                     : base::text::fit(beside, float(weak(alone)) - spacing - shortest, weak);
        if (note.empty()) {
            if (!alone.empty()) bar::weak_label(alone);
        } else {
            // The label gets what the note leaves: with a 100-wide note, 300 - 8 - 100 = 192.
            const std::string shortened = label(float(weak(alone)) - spacing - float(weak(note)));
            bar::weak_label(shortened);
            bar::weak_label(note);
            // Fills any gap so the buttons sit where they would after `alone`: a 180-wide
            // shortened label leaves 300 - 180 - 8 - 100 = 12.
            const float pad = float(weak(alone)) - float(weak(shortened)) - spacing - float(weak(note));
            if (pad > 0) {
                ImGui::SameLine(0.0f, 0.0f);
                ImGui::Dummy(ImVec2(pad, ImGui::GetFrameHeight()));
            }
        }
    }
    // Applied only after the loop, so an action that changes the state (Close, Load) cannot alter
    // the row while it is drawn.
    Action clicked = Action::none;
    for (const Item& item : items(data)) {
        switch (item.kind) {
        case Item::weak:
            bar::weak_label(item.text);
            break;
        case Item::mono:
            bar::weak_label(item.text, tonvik_ui::ui::Family::Monospace, 10.0f);
            break;
        case Item::button:
            if (bar::button(item.text.c_str(), item.hover)) clicked = item.action;
            break;
        case Item::progress:
            // A progress entry exists only while `analysis_job` is set, so this dereference holds.
            progress_bar(data.analysis_job->progress());
            break;
        }
    }
    act(params, data, services, clicked);
}

} // namespace tonvik_editor
