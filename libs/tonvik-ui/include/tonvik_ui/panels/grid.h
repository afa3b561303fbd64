#pragma once
// The panel grid's rules: the limits applied to the stored layout when it is read (never written back),
// the skyline placement of the panels, drag and drop reordering, and the title bars' span and height
// controls, which are collected during a frame and applied after the grid has been walked.
// Pure functions on plain values. GUI thread (they touch nothing shared, so any thread may call them).

#include "tonvik_ui/panels/dashboard.h"
#include "tonvik_ui/text_fit.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tonvik_ui::panels {

using tonvik_core::state::LayoutState;

inline constexpr float grid_gap = 10.0f;           // points between columns and rows
inline constexpr float min_column_width = 170.0f;  // points
inline constexpr float min_grid_height = 120.0f;   // points
inline constexpr float panel_title_height = 22.0f; // points taken by a card's title bar
inline constexpr float panel_margin = 6.0f;        // points between a card's edge and its contents
inline constexpr float min_body_height = 24.0f;    // points
inline constexpr std::uint8_t max_columns = 8;
inline constexpr std::uint8_t max_rows = 5;

// Limits of the stored layout, applied when read.
std::uint8_t grid_columns(const LayoutState& layout); // `columns` limited to 1..8
float grid_row_height(const LayoutState& layout);     // `row_height` limited to 64..260, points
// The `spans` entry limited to 1..8 (1 without an entry), then at most `cols`.
std::uint8_t panel_span(const LayoutState& layout, ModuleKind kind, std::uint8_t cols);
// The `heights` entry limited to 1..5, or the kind's default height without an entry.
std::uint8_t panel_rows(const LayoutState& layout, ModuleKind kind);

// rows × row_height + (rows − 1) × gap.
float panel_height(std::uint8_t rows, float row_height);
// What a card leaves for its body: panel height − title − margins, at least 24.
float body_height(float panel_height);

// The kinds of `order` that are shown, in order (a kind without an `enabled` entry is shown; a kind listed
// twice is placed twice).
std::vector<ModuleKind> visible_kinds(const LayoutState& layout);

// One placed panel, in points relative to the grid's top-left corner.
struct PanelSlot {
    float x = 0.0f;
    float y = 0.0f;
    float x2 = 0.0f;
    float y2 = 0.0f;
    ModuleKind kind = ModuleKind::spectrum;
    float body_height = 0.0f;

    bool contains(float px, float py) const { return px >= x && px <= x2 && py >= y && py <= y2; }
    bool operator==(const PanelSlot&) const = default;
};

// Skyline placement: each panel goes to the start column whose columns' highest bottom is lowest; a later
// start wins only when it is more than 0.5 points lower, so near-equal columns keep panels to the left.
class Skyline {
public:
    Skyline(std::uint8_t cols, float column_width);

    // Places a panel `span` columns wide (1..cols) and `height` points tall; the columns it covers get the
    // bottom y2 + gap.
    PanelSlot place(ModuleKind kind, std::uint8_t span, float height);

    const std::vector<float>& bottoms() const { return bottoms_; }
    float lowest_free() const; // the largest bottom (0 when empty)

private:
    float column_width_;
    std::vector<float> bottoms_;
};

// The whole grid of one frame.
struct GridPlacement {
    std::uint8_t cols = 1;
    float column_width = 0.0f; // points
    float row_height = 0.0f;   // points, limited
    float width = 0.0f;  // points: max(available, columns' width), the available width when not a number
    float height = 0.0f; // points: max(120, the largest bottom)
    std::vector<PanelSlot> slots; // in placement order
};

// Places the visible panels of `layout` into a scroll area `available_width` points wide.
GridPlacement place_panels(const LayoutState& layout, float available_width);

// Drag and drop. The drop target is the first slot of another kind than the dragged one whose rectangle
// contains the pointer (edges included); null when there is none.
const PanelSlot* drop_target(std::span<const PanelSlot> slots, ModuleKind dragged, float px, float py);
// The first slot of the dragged kind (the one dimmed); null when it is not placed.
const PanelSlot* dragged_slot(std::span<const PanelSlot> slots, ModuleKind dragged);
// Moves the dragged kind's first occurrence to the index of the target kind's first occurrence (remove, then
// insert there). Returns whether `order` changed. Done while the button is held, so panels rearrange live.
bool move_dragged(std::vector<ModuleKind>& order, ModuleKind dragged, ModuleKind target);

// The dragged kind after one frame. `started` is the kind whose title handle began a drag this frame,
// `stopped_on_handle` whether a title handle saw a drag end. A drag also ends whenever the primary button is
// up: the handle that would see the release may not be drawn then (scrolled away, focus lost), and a drag
// left standing would reorder panels on mere hover.
std::optional<ModuleKind> next_dragged_kind(std::optional<ModuleKind> current,
                                            std::optional<ModuleKind> started, bool stopped_on_handle,
                                            bool primary_button_down);

// Title bar controls of a panel with the limited `span` / `rows` of the placement: the new value, or none
// when the button changes nothing ("+" at the column count or 5 rows, "−" at 1).
std::optional<std::uint8_t> wider(std::uint8_t span, std::uint8_t cols);
std::optional<std::uint8_t> narrower(std::uint8_t span);
std::optional<std::uint8_t> taller(std::uint8_t rows);
std::optional<std::uint8_t> shorter(std::uint8_t rows);
std::string span_label(std::uint8_t span); // "↔2"
std::string rows_label(std::uint8_t rows); // "3r"

// The room of a panel's title: from the title bar's left edge `bar_left` to `title_gap` before the controls
// that start at `controls_left` (the title's drag handle reaches 6 points past its text); never below 0.
inline constexpr float title_gap = 8.0f;
float title_room(float bar_left, float controls_left);
// The kind's title in upper case, shortened with "…" to `room` as `width` measures it (empty when not even
// "…" fits).
std::string title_text(ModuleKind kind, float room, const ui::TextWidth& width);

// The layout changes requested while the grid is drawn; a later request of the same sort replaces an
// earlier one. Applied after all panels are drawn, so the layout does not change while it is walked.
struct PendingLayoutChanges {
    std::optional<std::pair<ModuleKind, std::uint8_t>> height; // (kind, rows)
    std::optional<std::pair<ModuleKind, std::uint8_t>> span;   // (kind, columns)
    std::optional<ModuleKind> removal;                         // hidden from the next frame on

    // Height, then span, then removal (`enabled`[kind] = false; the kind stays in `order`).
    void apply(LayoutState& layout) const;
};

} // namespace tonvik_ui::panels
