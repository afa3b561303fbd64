#define IMGUI_DEFINE_MATH_OPERATORS // ImVec2 arithmetic from imgui_internal.h
#include "tonvik_editor/bottom_bar.h"
#include "tonvik_editor/device_panel.h"
#include "tonvik_editor/file_bar.h"
#include "tonvik_editor/update.h"

#include <tonvik_plugin_params/params.h>
#include <tonvik_ui/ui.h>

#include <imgui.h>
#include <imgui_internal.h>
#include <window_host/toolkit.h>

#include <algorithm>

namespace tonvik_editor {

void set_analysis_source(tonvik_plugin::TonvikParams& params, const framework::ParamSetter& setter,
                         std::int32_t index) {
    if (params.absrc.index() == index) return;
    setter.begin_set_parameter(params.absrc);
    setter.set_parameter_normalized(params.absrc, params.absrc.normalized_of(index));
    setter.end_set_parameter(params.absrc);
}

std::optional<std::string> tick_status(std::optional<StatusMessage>& status, float dt) {
    if (!status) return std::nullopt;
    if (status->drawn) {
        status->seconds_left -= dt;
    } else {
        status->drawn = true; // its time counts from now
    }
    std::string text = status->text;
    if (status->seconds_left <= 0.0f) status.reset();
    return text;
}

bool place_button(Placement& p, float x, float y, int frame, float dt, bool over) {
    if (p.frame == frame - 1 && p.x == x && p.y == y) {
        p.stood += dt;
        p.entered = p.entered || (over && !p.over);
    } else { // it took its place in this frame
        p.stood = 0;
        p.entered = false;
    }
    p.x = x;
    p.y = y;
    p.frame = frame;
    p.over = over;
    return p.entered || p.stood >= settle_seconds;
}

namespace bar {

namespace {

// A text centred in the row's height, drawn as it is (a name may hold "##" or "%").
void centred_text(std::string_view text, ImFont* font, float size, ImU32 colour) {
    ImGui::SameLine();
    const float row = ImGui::GetFrameHeight();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 extent = window_host::text_size(font, size, text);
    ImGui::GetWindowDrawList()->AddText(font, size, ImVec2(at.x, at.y + (row - extent.y) * 0.5f), colour,
                                        text.data(), text.data() + text.size());
    ImGui::Dummy(ImVec2(extent.x, row));
}

} // namespace

void separator() {
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
}

void label(const char* text) {
    centred_text(text, ImGui::GetFont(), ImGui::GetFontSize(), ImGui::GetColorU32(ImGuiCol_Text));
}

float label_width(const char* text) {
    return ImGui::GetStyle().ItemSpacing.x +
           window_host::text_size(ImGui::GetFont(), ImGui::GetFontSize(), text).x;
}

tonvik_ui::ui::TextWidth weak_text_width(tonvik_ui::ui::Family family, float size) {
    return tonvik_ui::ui::text_width(family, size);
}

float weak_label_width(const std::string& text, tonvik_ui::ui::Family family, float size) {
    return ImGui::GetStyle().ItemSpacing.x + weak_text_width(family, size)(text);
}

void weak_label(const std::string& text, tonvik_ui::ui::Family family, float size) {
    centred_text(text, tonvik_ui::ui::font(family, size), size, ImGui::GetColorU32(ImGuiCol_TextDisabled));
}

float button_width(const char* label) {
    return ImGui::GetStyle().ItemSpacing.x + ImGui::CalcTextSize(label, nullptr, true).x +
           2 * ImGui::GetStyle().FramePadding.x;
}

void tooltip(const char* text) {
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * hover_wrap);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

void hover_text(const char* text) {
    if (ImGui::IsItemHovered()) tooltip(text);
}

bool button(const char* label, const char* hover) {
    ImGui::SameLine();
    const bool clicked = ImGui::Button(label);
    // Where the button has stood, kept under its own id.
    const ImGuiID id = ImGui::GetItemID();
    Placement* placement = window_host::temp_get<Placement>(id);
    if (!placement) {
        window_host::temp_insert(id, Placement{});
        placement = window_host::temp_get<Placement>(id);
    }
    const ImVec2 at = ImGui::GetItemRectMin();
    const bool counts = place_button(*placement, at.x, at.y, ImGui::GetFrameCount(), ImGui::GetIO().DeltaTime,
                                     ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem));
    if (ImGui::IsItemActivated()) placement->press_counts = counts;
    if (hover) hover_text(hover);
    return clicked && placement->press_counts;
}

bool toggle(const char* label, bool selected, const char* hover) {
    // A frame like the buttons beside it, in a selectable's colours: filled while selected, lit on hover.
    // (A selectable itself would sit lower, on the line's text baseline, and reach half the item spacing
    // beyond its frame.)
    ImGui::PushStyleColor(ImGuiCol_Button,
                          selected ? ImGui::GetStyleColorVec4(ImGuiCol_Header) : ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImGui::GetStyleColorVec4(ImGuiCol_HeaderHovered));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImGui::GetStyleColorVec4(ImGuiCol_HeaderActive));
    const bool clicked = button(label, hover);
    ImGui::PopStyleColor(3);
    return clicked;
}

} // namespace bar

BarPlan plan_bar(const BarWidths& w, float available) {
    // The controls at each level (0: all; 1: no labels, step 2; 2: narrow pickers, step 3; 3 to 5: groups in
    // the popup, step 6), and the room they leave.
    constexpr int levels = 6;
    const auto controls = [&](int level) {
        BarPlan plan;
        plan.labels = level < 1;
        plan.picker_width = level < 2 ? picker_width : narrow_picker_width;
        plan.overflow = std::max(level - 2, 0);
        float fixed = w.version;
        if (plan.overflow >= 1) fixed += w.more;
        if (plan.overflow < 1) fixed += (plan.labels ? w.source_label : 0.0f) + w.source;
        if (plan.overflow < 2) fixed += w.file;
        if (plan.overflow < 3)
            fixed += (plan.labels ? w.device_labels : 0.0f) + w.devices +
                     float(w.pickers) * (w.spacing + plan.picker_width);
        return std::pair{plan, available - fixed};
    };
    const auto name_in_row = [&](const BarPlan& plan) { return w.file_label > 0 && plan.overflow < 2; };
    const float least = std::min(w.file_label, w.file_label_min);

    // The first level whose controls fit beside the file label's shortest form (the last when none does);
    // then, while only labels and picker widths are at stake, the first that holds the label whole, else the
    // one that gives it the most room (step 4: it is shortened only there). A message changes no level, so
    // no control moves when one appears.
    int level = 0;
    while (level < levels - 1) {
        const auto [plan, left] = controls(level);
        if (left >= (name_in_row(plan) ? w.spacing + least : 0.0f)) break;
        ++level;
    }
    if (name_in_row(controls(level).first))
        for (int wider = level; wider <= 2; ++wider) {
            level = wider;
            if (controls(wider).second >= w.spacing + w.file_label) break;
        }
    auto [plan, left] = controls(level);

    // The texts share what is left, each shown with the spacing before it. The file label is planned as if
    // no message were shown, and the message takes what the label leaves after the buttons; when that does
    // not hold it whole, it may take the label's own room instead, drawn between the label (shortened, down
    // to its shortest form) and the buttons, which so stay where they are. The link, a thing to click,
    // keeps its shortest form as long as the others can give way.
    const auto fit = [&](float natural, float shortest, float room) {
        if (natural <= 0 || room < std::min(natural, shortest)) return 0.0f;
        return std::min(natural, room);
    };
    const float link_room = w.link > 0 ? w.spacing + std::min(w.link, least_cut_text) : 0.0f;
    if (name_in_row(plan)) {
        plan.file_label = fit(w.file_label, least, left - w.spacing);
        if (plan.file_label > 0) {
            plan.file_label = std::max(least, std::min(plan.file_label, left - w.spacing - link_room));
            left -= w.spacing + plan.file_label;
        }
    }
    plan.status = fit(w.status, least_cut_text, left - w.spacing - link_room);
    const float beside =
        plan.file_label > 0 ? fit(w.status, least_cut_text, plan.file_label - least - w.spacing) : 0;
    if (plan.status < w.status && beside > plan.status) {
        plan.status = beside;
        plan.status_beside_label = true;
    } else if (plan.status > 0) {
        left -= w.spacing + plan.status;
    }
    plan.link = fit(w.link, least_cut_text, left - w.spacing);
    return plan;
}

namespace {

const char* const more_label = "\u2026##tonvik-bar-more";
const char* const more_popup = "tonvik-bar-more-popup";

// "Analyze" and the two switches.
void source_switch(tonvik_plugin::TonvikParams& params, const framework::ParamSetter& setter, bool label) {
    using tonvik_plugin::AnalysisSource;
    if (label) bar::label("Analyze");
    const auto source = AnalysisSource(params.absrc.index());
    const struct {
        const char* label;
        AnalysisSource value;
    } choices[] = {{"Post (main)", AnalysisSource::post_main},
                   {"Pre (sidechain)", AnalysisSource::pre_sidechain}};
    for (const auto& choice : choices)
        if (bar::toggle(choice.label, source == choice.value))
            set_analysis_source(params, setter, std::int32_t(choice.value));
}

// Starts a line: every item continues the line after the spacing, so the line begins one spacing to
// the left of its first item.
void line_start() {
    ImGui::Dummy(ImVec2(-ImGui::GetStyle().ItemSpacing.x, ImGui::GetFrameHeight()));
}

} // namespace

void bottom_bar(tonvik_plugin::TonvikParams& params, const framework::ParamSetter& setter, EditorData& data) {
    poll_file_jobs(data);
    note_lost_input(data);
    // The status line, shown in the plug-in as well.
    const std::optional<std::string> status = tick_status(data.status, ImGui::GetIO().DeltaTime);
    const std::optional<update::LatestRelease> release = update::latest_release();

    // What the row holds at its natural widths.
    const tonvik_ui::ui::TextWidth weak = bar::weak_text_width();
    BarWidths w;
    w.spacing = ImGui::GetStyle().ItemSpacing.x;
    w.source_label = bar::label_width("Analyze");
    w.source = bar::button_width("Post (main)") + bar::button_width("Pre (sidechain)") + w.spacing;
    w.file = file_bar_width(data);
    const std::string file_label_text = file_bar_label(data);
    if (!file_label_text.empty()) {
        w.file_label = weak(file_label_text);
        w.file_label_min = weak(shortest_file_label(data.analysis->file_name, data.analysis->duration_s));
    }
    if (status) w.status = weak(*status);
    const DevicePanelWidths devices = device_panel_widths(data);
    w.device_labels = devices.labels;
    w.devices = devices.rest;
    w.pickers = devices.pickers;
    const update::VersionLabelWidths version = update::version_label_widths(release);
    w.version = w.spacing + version.label;
    w.link = version.link;
    w.more = bar::button_width(more_label);
    const float available =
        ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x - ImGui::GetCursorScreenPos().x;
    const BarPlan plan = plan_bar(w, available);

    // The row.
    line_start();
    ImVec2 more_at;
    if (plan.overflow >= 1) {
        if (bar::button(more_label, "more controls")) ImGui::OpenPopup(more_popup);
        more_at = ImGui::GetItemRectMin();
    }
    if (plan.overflow < 1) {
        source_switch(params, setter, plan.labels);
        bar::separator();
    }
    // A message too long for its room is cut in its middle: its start says what failed, its end why (a
    // failed save names its file between the two).
    std::string beside; // the status text, when it takes the file label's room
    if (status && plan.status > 0 && plan.status_beside_label)
        beside = base::text::fit(*status, plan.status, weak, base::text::Cut::middle);
    if (plan.overflow < 2) file_bar(params, data, plan.file_label, beside);
    if (status && plan.status > 0 && !plan.status_beside_label) {
        const std::string shown = base::text::fit(*status, plan.status, weak, base::text::Cut::middle);
        if (!shown.empty()) bar::weak_label(shown);
    }
    if (plan.overflow < 3) device_panel(data, plan.labels, plan.picker_width);

    // At the right end: the version, and a newer release when the update check found one.
    update::draw_version_label(
        release, [](std::string url) { window_host::open_url(std::move(url)); }, plan.link);

    // The groups that gave way, each on a line of its own, within the window's width.
    if (plan.overflow >= 1 && ImGui::IsPopupOpen(more_popup)) // above the "…" button, opening upwards
        ImGui::SetNextWindowPos(ImVec2(more_at.x, more_at.y - ImGui::GetStyle().ItemSpacing.y),
                                ImGuiCond_Always, ImVec2(0.0f, 1.0f));
    if (plan.overflow >= 1 && ImGui::BeginPopup(more_popup)) {
        const float width = ImGui::GetIO().DisplaySize.x - 2 * ImGui::GetStyle().WindowPadding.x -
                            2 * ImGui::GetStyle().DisplaySafeAreaPadding.x;
        line_start();
        source_switch(params, setter, true);
        if (plan.overflow >= 2 && standalone_services()) {
            line_start();
            const float label = width - file_bar_width(data) - w.spacing;
            file_bar(params, data, std::max(label, 0.0f));
        }
        if (plan.overflow >= 3 && standalone_services()) {
            line_start();
            device_panel(data, true, picker_width);
        }
        ImGui::EndPopup();
    }
}

} // namespace tonvik_editor
