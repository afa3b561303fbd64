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

namespace tonvik_editor {

float progress_fill_width(std::uint32_t progress) {
    return std::clamp(float(progress) / 1000.0f, 0.02f, 1.0f) * progress_bar_width;
}

std::string file_label(const std::string& file_name, double duration_s) {
    return file_name + " \u00b7 " + tonvik_ui::views::file_length(duration_s);
}

std::string preparing_label(std::uint32_t progress) {
    char text[32];
    std::snprintf(text, sizeof text, "preparing\u2026 %.0f%%", double(progress) / 1000.0 * 100.0);
    return text;
}

std::string position_label(std::uint64_t frames, float rate) {
    const double r = rate >= 1.0f ? double(rate) : 1.0; // also for NaN
    const double tenths = std::round(double(frames) / r * 10.0);
    const auto t = static_cast<unsigned long long>(std::min(tenths, 1e18));
    char text[48];
    std::snprintf(text, sizeof text, "%llu:%02llu.%llu", t / 600, t % 600 / 10, t % 10);
    return text;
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
    data.status = StatusMessage{outcome.text, outcome.seconds};
}

namespace {

void set_status(EditorData& data, std::string text) {
    data.status = StatusMessage{std::move(text), 6.0f};
}

void progress_bar(std::uint32_t progress) {
    ImGui::SameLine();
    const ImVec2 size(progress_bar_width, progress_bar_height);
    const float row = ImGui::GetFrameHeight();
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(size.x, row));
    const ImVec2 at(cursor.x, cursor.y + (row - size.y) * 0.5f);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(at, at + size, IM_COL32(0x2D, 0x2D, 0x2D, 0xFF), 2.0f);
    draw->AddRectFilled(at, at + ImVec2(progress_fill_width(progress), size.y),
                        IM_COL32(0x60, 0xD8, 0xCD, 0xFF), 2.0f);
}

// Step 1: a running analysis. Returns whether it is still running (nothing else is drawn then).
bool analysis_step(EditorData& data) {
    if (!data.analysis_job) return false;
    std::optional<AnalysisOutcome> outcome = data.analysis_job->take();
    if (!outcome) {
        progress_bar(data.analysis_job->progress());
        if (bar::button("\u00d7##tonvik-cancel-analysis", "cancel")) data.analysis_job->cancel();
        return true;
    }
    if (auto* error = std::get_if<std::string>(&*outcome)) {
        set_status(data, "analysis failed: " + *error);
    } else {
        data.analysis = std::make_shared<const tonvik_media::FileAnalysis>(
            std::move(std::get<tonvik_media::FileAnalysis>(*outcome)));
        data.analysis_file = data.analysis_job->path();
    }
    data.analysis_job.reset();
    return false;
}

void start_decode(EditorData& data, const std::shared_ptr<StandaloneServices>& services, float rate) {
    // Replacing a job cancels it: a second "Play" while preparing does not leave two decodes running.
    data.decode_job = DecodeJob::start(
        data.analysis_file, playback_rate(rate),
        [services](const std::filesystem::path& path, std::uint32_t r, std::atomic<std::uint32_t>& progress,
                   const std::atomic<bool>& cancel) { return services->decode(path, r, progress, cancel); });
}

void close_file(EditorData& data) {
    data.analysis.reset();
    data.analysis_file.clear();
    data.file_player->close();
    data.decode_job.reset(); // cancels a decode still preparing; no message follows
}

// Step 2: the loaded file's label, playback controls, exports and close button.
void loaded_step(tonvik_plugin::TonvikParams& params, EditorData& data,
                 const std::shared_ptr<StandaloneServices>& services) {
    bar::weak_label(file_label(data.analysis->file_name, data.analysis->duration_s));

    tonvik_plugin::FilePlayer& player = *data.file_player;
    if (data.decode_job) {
        if (std::optional<DecodeOutcome> outcome = data.decode_job->take()) {
            if (auto* error = std::get_if<std::string>(&*outcome))
                set_status(data, "playback decode failed: " + *error);
            else
                player.play_from_start(std::make_shared<const Frames>(std::move(std::get<Frames>(*outcome))));
            data.decode_job.reset();
        } else {
            bar::weak_label(preparing_label(data.decode_job->progress()));
        }
    }

    const bool playing = player.playing.load();
    const bool has_file = player.file.get() != nullptr;
    const float rate = data.sample_rate->load(std::memory_order_relaxed);
    if (bar::button(playing ? "Pause" : "Play", "play the track through the analyzer and the output")) {
        if (playing)
            player.playing.store(false); // pause; the position stays
        else if (has_file)
            player.playing.store(true); // resume from the position
        else
            start_decode(data, services, rate);
    }
    if (has_file) {
        if (bar::button("Stop", nullptr)) player.stop();
        bar::weak_label(position_label(player.current_position(), rate), tonvik_ui::ui::Family::Monospace,
                        10.0f);
    }
    if (bar::button("SVG", "export Overview as SVG")) export_overview(params, ExportKind::svg, data);
    if (bar::button("PNG", "export Overview as PNG (2\u00d7)"))
        export_overview(params, ExportKind::png, data);
    if (bar::button("\u00d7##tonvik-close-file", "close file, back to live analysis")) close_file(data);
}

// Step 3: nothing loaded: the dialog, or the button that opens it.
void idle_step(EditorData& data, const std::shared_ptr<StandaloneServices>& services) {
    if (data.file_dialog) {
        bar::weak_label("choosing file\u2026");
        std::optional<DialogOutcome> outcome = data.file_dialog->take();
        if (!outcome) return;
        data.file_dialog.reset();
        if (*outcome)
            data.analysis_job = AnalysisJob::start(**outcome, [services](const std::filesystem::path& path,
                                                                         std::atomic<std::uint32_t>& progress,
                                                                         const std::atomic<bool>& cancel) {
                return services->analyse(path, progress, cancel);
            });
        return;
    }
    if (bar::button("Load file\u2026", "analyze an audio file (Overview becomes the whole track)"))
        data.file_dialog = FileDialogJob::start([services] { return services->choose_audio_file(); });
}

} // namespace

void file_bar(tonvik_plugin::TonvikParams& params, EditorData& data) {
    const std::shared_ptr<StandaloneServices> services = standalone_services();
    if (!services) return;
    if (analysis_step(data)) {
        window_host::request_repaint(); // another frame at once: the progress moves on its own
        return;
    }
    if (data.analysis)
        loaded_step(params, data, services);
    else
        idle_step(data, services);
}

} // namespace tonvik_editor
