// The "Reference targets" window: the list of every target, and the form that makes and changes user targets.
#include "rows.h"
#include "tonvik_ui/panels/target_editor.h"
#include "tonvik_ui/ui.h"
#include "widgets.h"

#include <window_host/toolkit.h>

#include <algorithm>
#include <cfloat>
#include <optional>
#include <string>
#include <vector>

namespace tonvik_ui::panels {

namespace {

using tonvik_core::state::TargetRef;

// Fixed width of the window: it is passed as both the minimum and the maximum width of the size
// constraint, so only the height follows the contents.
constexpr float window_width = 340.0f;
// Upper limit on the list's child region; rows past this height are clipped inside the child
// rather than growing the window.
constexpr float list_max_height = 260.0f;

// One row per target; built-in targets can be copied, user targets edited or deleted.
void target_list(std::span<const ReferenceTarget> targets, const theme::Theme& theme,
                 std::optional<TargetDraft>& draft, std::vector<TargetEdit>& edits) {
    // The row is one font size tall, which equals small_button_height(), so the unpadded buttons
    // fill the row exactly.
    const float row_height = ImGui::GetFontSize();
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    // There are n rows and n − 1 gaps, because the cursor is not advanced after the last row; with
    // 4 targets, a font of 13 and spacing of 4, this gives 4 × 17 − 4 = 64.
    const float content = static_cast<float>(targets.size()) * (row_height + spacing) - spacing;
    // With no targets, content is −spacing. The lower bound of 1 keeps the height positive,
    // because a child height of 0 makes the toolkit use all the remaining height.
    const float height = std::clamp(content, 1.0f, list_max_height);
    ImGui::BeginChild("tonvik-target-list", ImVec2(0.0f, height), false);
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const ReferenceTarget& target = targets[i];
        // Every row repeats the same button labels ("copy", "edit", "delete"), so the index keeps
        // their IDs apart.
        ImGui::PushID(static_cast<int>(i));
        const ImVec2 start = ImGui::GetCursorScreenPos();
        // This is the right edge of the row's usable width, where the right-to-left row starts
        // placing buttons.
        const float right = start.x + ui::available().x;
        // The buttons first, at the row's right end: the name and the numbers take what they leave.
        window_host::RightToLeftRow buttons(right, start.y, row_height,
                                            ImGui::GetStyle().ItemSpacing.x * 0.5f);
        // Each call reserves the button's size from the right-to-left row and then draws it there,
        // so the first button drawn is the rightmost.
        auto button = [&](const char* text, const char* hover) {
            buttons.place(ImVec2(widgets::small_button_width(text), widgets::small_button_height()));
            return widgets::small_button(text, std::nullopt, hover);
        };
        // Built-in rows offer only "copy"; a click replaces any draft that is already open with
        // the copy.
        if (target.builtin) {
            if (button("copy", "duplicate as an editable user target")) draft = copy_target_draft(target);
        } else {
            // "delete" is placed first, so it sits at the far right with "edit" to its left; a
            // click on "edit" replaces any open draft.
            if (button("delete", nullptr)) delete_target(target, edits);
            if (button("edit", nullptr)) draft = edit_target_draft(target);
        }
        // The same gap is kept between the text and the buttons and is also passed on for spacing
        // between the name and the numbers.
        const float gap = ImGui::GetStyle().ItemSpacing.x;
        // The text gets the width from the row start up to the leftmost button minus the gap, and
        // target_row_texts fits the name and numbers into it.
        const TargetRowTexts texts =
            target_row_texts(target, buttons.left() - gap - start.x, gap,
                             ui::text_width(ui::Family::Proportional, ImGui::GetFontSize()),
                             ui::text_width(ui::Family::Proportional, ui::small_text));
        // Placing the buttons moved the cursor, so it goes back to the row start before the labels
        // are drawn.
        ImGui::SetCursorScreenPos(start);
        // Built-in targets have dimmed names, which sets them apart from editable user targets.
        widgets::label(texts.name, ImGui::GetFontSize(), target.builtin ? theme.text_dim : theme.text,
                       ui::Family::Proportional, row_height);
        ImGui::SameLine();
        widgets::label(texts.numbers, ui::small_text, theme.text_faint, ui::Family::Proportional, row_height);
        // Rows are evenly spaced; nothing follows the last one, so the list fits without scrolling.
        if (i + 1 < targets.size())
            ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + row_height + spacing));
        // This pops the per-row ID pushed at the top of the loop; every PushID needs its PopID.
        ImGui::PopID();
    }
    ImGui::EndChild();
}

// The form of the draft: name, loudness, mode, true peak and notes, then "Save" and "Cancel".
void target_form(std::span<const ReferenceTarget> targets, const theme::Theme& theme,
                 std::optional<TargetDraft>& draft, std::vector<TargetEdit>& edits, TargetRef& selected) {
    // Precondition: draft holds a value. The caller calls this only when it does.
    TargetDraft& d = *draft;
    ImGui::Separator();
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(4.0f, 2.0f)); // 8 × 4 between cells
    // With fixed-fit sizing, the label column is as wide as its widest label and the widget column
    // stretches over the rest.
    if (ImGui::BeginTable("tonvik-target-form", 2, ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn("widgets", ImGuiTableColumnFlags_WidthStretch);
        // Starts a table row, writes the label aligned to frame padding so it sits level with the
        // field beside it, then moves to the widget column.
        auto row = [](const char* label) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(label);
            ImGui::TableNextColumn();
        };
        // Draws faint small text after the field, one frame tall, so it is vertically centred with
        // the input it explains.
        auto hint = [&](const char* text) {
            ImGui::SameLine();
            widgets::label(text, ui::small_text, theme.text_faint, ui::Family::Proportional,
                           ImGui::GetFrameHeight());
        };
        row("Name");
        // A width of −FLT_MIN stretches the item to the right edge of the column.
        ImGui::SetNextItemWidth(-FLT_MIN);
        widgets::input_text("##name", "", d.name);
        row("LUFS");
        ImGui::SetNextItemWidth(60.0f);
        // Loudness is edited as text, so an empty field stays distinct from any number; the hint
        // says what an empty value means.
        widgets::input_text("##lufs", "", d.lufs_text);
        hint("empty = peaks only");
        row("Mode");
        using Mode = TargetDraft::Mode;
        // Sizing the selectable to its label keeps it from spanning the column, so "Center ±" can
        // follow on the same line.
        if (ImGui::Selectable("Ceiling", d.mode == Mode::Ceiling, 0, ImGui::CalcTextSize("Ceiling")))
            d.mode = Mode::Ceiling;
        ImGui::SameLine();
        if (ImGui::Selectable("Center \u00b1", d.mode == Mode::Center, 0,
                              ImGui::CalcTextSize("Center \u00b1")))
            d.mode = Mode::Center;
        // The tolerance field appears only in Center mode; the draft keeps its value while Ceiling
        // is chosen.
        if (d.mode == Mode::Center) {
            ImGui::SameLine();
            ImGui::SetNextItemWidth(70.0f);
            // AlwaysClamp also bounds values typed into the field, not only values reached by
            // dragging.
            ImGui::DragFloat("##tolerance", &d.tolerance_lu, 0.1f, min_tolerance_lu, max_tolerance_lu,
                             "%.1f LU", ImGuiSliderFlags_AlwaysClamp);
        }
        row("True peak");
        ImGui::SetNextItemWidth(60.0f);
        widgets::input_text("##true-peak", "", d.true_peak_text);
        hint("dBTP max, empty = none");
        row("Notes");
        ImGui::SetNextItemWidth(-FLT_MIN);
        widgets::input_text("##notes", "", d.notes);
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    // The error is read from the draft before the buttons act, because saving may reset the draft
    // that `d` refers to.
    if (!d.error.empty()) widgets::label(d.error, ui::small_text, theme.alert);
    // Both buttons are drawn before either acts, so the layout is the same on the frame of a click
    // and nothing touches `d` after save_target_draft may have dropped the draft.
    const bool save = ImGui::Button("Save");
    ImGui::SameLine();
    const bool cancel = ImGui::Button("Cancel");
    if (save) {
        save_target_draft(draft, targets, edits, selected); // drops the draft when it saved
    } else if (cancel) {
        // Cancel discards the draft; at the end of the frame the stored draft is removed too, so
        // the form is gone next frame.
        draft.reset();
    }
}

} // namespace

void draw_target_editor(tonvik_core::state::InstanceState& state, std::span<const ReferenceTarget> targets,
                        const theme::Theme& theme, RenderOutput& out) {
    // The open flag lives in window_host's temporary store; no stored value counts as closed.
    const ImGuiID open_id = window_host::temp_id(target_editor_open_id);
    const bool* stored_open = window_host::temp_get<bool>(open_id);
    bool open = stored_open && *stored_open;
    // When closed, nothing is drawn and the stored draft is left untouched.
    if (!open) return;
    const ImGuiID draft_id = window_host::temp_id(target_editor_draft_id);
    std::optional<TargetDraft> draft;
    // The draft is worked on as a local copy and written back, or removed, once the window is
    // done.
    if (const auto* stored = window_host::temp_get<TargetDraft>(draft_id)) draft = *stored;

    // As wide as the default width, as tall as its contents.
    ImGui::SetNextWindowSizeConstraints(ImVec2(window_width, 0.0f), ImVec2(window_width, FLT_MAX));
    // "###" fixes the window ID to the text after it, apart from the title. The close button
    // clears `open`, and auto-resize within the width constraint keeps the height fitted to the
    // contents.
    if (ImGui::Begin("Reference targets###tonvik-target-editor", &open,
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize |
                         ImGuiWindowFlags_NoScrollbar)) {
        // The list comes before the form, so a "copy" or "edit" click shows its draft in the form
        // on the same frame.
        target_list(targets, theme, draft, out.edits);
        ImGui::Separator();
        // Starts a blank draft, replacing any draft that is open.
        if (ImGui::Button("New target\u2026")) draft = new_target_draft();
        // The selected target is passed in so that saving can change state.target.
        if (draft) target_form(targets, theme, draft, out.edits, state.target);
    }
    // End is called whether or not Begin returned true, as the toolkit requires.
    ImGui::End();

    // Writing `open` back makes a close through the title bar last into the next frame.
    window_host::temp_insert(open_id, open);
    // A live draft is stored for the next frame; a saved or cancelled one (now empty) is removed
    // from the store.
    if (draft) {
        window_host::temp_insert(draft_id, std::move(*draft));
    } else {
        window_host::temp_remove(draft_id);
    }
}

} // namespace tonvik_ui::panels
