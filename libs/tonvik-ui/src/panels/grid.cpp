/*
 * Turns the stored layout into panel rectangles and edits it through drag and resize controls.
 * Columns, row height, spans and row counts are read from the layout and clamped, then
 * place_panels walks the visible kinds in their stored order and hands each to a Skyline, which
 * drops the panel where its columns' lowest edge is highest up. Dragging reorders the layout's
 * order list, while the step buttons and removals are collected as pending changes that apply
 * writes back into the layout.
 */
#include "tonvik_ui/panels/grid.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace tonvik_ui::panels {
namespace {

std::uint8_t limit(std::uint8_t value, std::uint8_t lo, std::uint8_t hi) {
    return std::clamp(value, lo, hi);
}

} // namespace

std::uint8_t grid_columns(const LayoutState& layout) {
    return limit(layout.columns, 1, max_columns);
}

float grid_row_height(const LayoutState& layout) {
    // Row height is held to 64..260 points whatever the stored value.
    return static_cast<float>(std::clamp<std::uint16_t>(layout.row_height, 64, 260));
}

std::uint8_t panel_span(const LayoutState& layout, ModuleKind kind, std::uint8_t cols) {
    const auto it = layout.spans.find(kind);
    // A kind with no stored span is one column wide; a stored span is clamped to 1..max_columns
    // and then cut to the current column count, so a 4-wide panel in a 3-column grid spans 3.
    const std::uint8_t span = it == layout.spans.end() ? 1 : limit(it->second, 1, max_columns);
    return std::min(span, cols);
}

std::uint8_t panel_rows(const LayoutState& layout, ModuleKind kind) {
    const auto it = layout.heights.find(kind);
    // A kind with no stored height takes its per-kind default, which is not clamped here.
    return it == layout.heights.end() ? tonvik_core::state::default_height(kind)
                                      : limit(it->second, 1, max_rows);
}

float panel_height(std::uint8_t rows, float row_height) {
    // Rows plus the gaps between them: 2 rows of 100 points with gap g give 200 + g.
    return static_cast<float>(rows) * row_height + static_cast<float>(rows - 1) * grid_gap;
}

float body_height(float panel_height) {
    return std::max(panel_height - panel_title_height - 2.0f * panel_margin, min_body_height);
}

std::vector<ModuleKind> visible_kinds(const LayoutState& layout) {
    std::vector<ModuleKind> kinds;
    for (const ModuleKind kind : layout.order) {
        const auto it = layout.enabled.find(kind);
        // Kinds missing from the enabled map count as shown; only an explicit false hides one.
        if (it == layout.enabled.end() || it->second) kinds.push_back(kind);
    }
    return kinds;
}

Skyline::Skyline(std::uint8_t cols, float column_width)
    : column_width_(column_width)
    , bottoms_(std::max<std::uint8_t>(cols, 1), 0.0f) {}

PanelSlot Skyline::place(ModuleKind kind, std::uint8_t span, float height) {
    const std::size_t cols = bottoms_.size();
    const std::size_t width = std::clamp<std::size_t>(span, 1, cols);
    // The highest bottom under a start; values that are not numbers are ignored.
    const auto top_under = [&](std::size_t start) {
        float m = 0.0f;
        for (std::size_t c = start; c < start + width; ++c) {
            if (!std::isnan(bottoms_[c])) m = std::max(m, bottoms_[c]);
        }
        return m;
    };
    // Starts are tried left to right, and a later start wins only when its top is more than half a
    // point higher, so near ties keep the leftmost: bottoms {100, 99.8, 50} at width 1 pick column
    // 2, not column 1.
    std::size_t start = 0;
    float y = top_under(0);
    for (std::size_t s = 1; s + width <= cols; ++s) {
        const float m = top_under(s);
        if (m < y - 0.5f) {
            start = s;
            y = m;
        }
    }
    PanelSlot slot;
    slot.kind = kind;
    slot.x = static_cast<float>(start) * (column_width_ + grid_gap);
    // The right edge spans the panel's columns and the gaps between them.
    slot.x2 = slot.x + static_cast<float>(width) * column_width_ + static_cast<float>(width - 1) * grid_gap;
    slot.y = y;
    slot.y2 = y + height;
    slot.body_height = body_height(height);
    // Every covered column's bottom moves to the panel's bottom plus a gap, even a column that was
    // lower, so no later panel fills the space under it.
    for (std::size_t c = start; c < start + width; ++c)
        bottoms_[c] = slot.y2 + grid_gap;
    return slot;
}

// The deepest column bottom, or 0 before anything is placed.
float Skyline::lowest_free() const {
    float m = 0.0f;
    for (const float b : bottoms_) {
        if (!std::isnan(b)) m = std::max(m, b);
    }
    return m;
}

GridPlacement place_panels(const LayoutState& layout, float available_width) {
    GridPlacement grid;
    grid.cols = grid_columns(layout);
    const float cols = static_cast<float>(grid.cols);
    // fmax: a width that is not a number gives way to the other operand.
    grid.column_width = std::fmax((available_width - (cols - 1.0f) * grid_gap) / cols, min_column_width);
    const float columns_width = grid.column_width * cols + (cols - 1.0f) * grid_gap;
    // When the minimum width forces wider columns, the grid becomes wider than the space given.
    grid.width = std::isnan(columns_width) ? available_width : std::fmax(available_width, columns_width);
    grid.row_height = grid_row_height(layout);

    Skyline skyline(grid.cols, grid.column_width);
    for (const ModuleKind kind : visible_kinds(layout)) {
        const float height = panel_height(panel_rows(layout, kind), grid.row_height);
        grid.slots.push_back(skyline.place(kind, panel_span(layout, kind, grid.cols), height));
    }
    // The grid is never shorter than min_grid_height.
    grid.height = std::max(min_grid_height, skyline.lowest_free());
    return grid;
}

const PanelSlot* drop_target(std::span<const PanelSlot> slots, ModuleKind dragged, float px, float py) {
    for (const PanelSlot& slot : slots) {
        // The dragged panel itself is skipped, so it cannot be its own drop target.
        if (slot.kind != dragged && slot.contains(px, py)) return &slot;
    }
    return nullptr;
}

const PanelSlot* dragged_slot(std::span<const PanelSlot> slots, ModuleKind dragged) {
    for (const PanelSlot& slot : slots) {
        if (slot.kind == dragged) return &slot;
    }
    return nullptr;
}

bool move_dragged(std::vector<ModuleKind>& order, ModuleKind dragged, ModuleKind target) {
    const auto from = std::find(order.begin(), order.end(), dragged);
    const auto to = std::find(order.begin(), order.end(), target);
    // Both kinds must be present and distinct, otherwise the order is left untouched.
    if (from == order.end() || to == order.end() || from == to) return false;
    // The target's index is taken before the erase: from A B C, dragging A onto C gives B C A, and
    // dragging C onto A gives C A B.
    const auto j = to - order.begin();
    order.erase(from);
    order.insert(order.begin() + j, dragged);
    return true;
}

std::optional<ModuleKind> next_dragged_kind(std::optional<ModuleKind> current,
                                            std::optional<ModuleKind> started, bool stopped_on_handle,
                                            bool primary_button_down) {
    // Releasing the button always ends the drag; a newly started drag replaces the current one;
    // stopping on a handle ends it; otherwise it continues.
    if (!primary_button_down) return std::nullopt;
    if (started) return started;
    if (stopped_on_handle) return std::nullopt;
    return current;
}

std::optional<std::uint8_t> wider(std::uint8_t span, std::uint8_t cols) {
    // These step helpers return nothing at the limit, leaving the caller with no value to write.
    return span < cols ? std::optional<std::uint8_t>(span + 1) : std::nullopt;
}
std::optional<std::uint8_t> narrower(std::uint8_t span) {
    return span > 1 ? std::optional<std::uint8_t>(span - 1) : std::nullopt;
}
std::optional<std::uint8_t> taller(std::uint8_t rows) {
    return rows < max_rows ? std::optional<std::uint8_t>(rows + 1) : std::nullopt;
}
std::optional<std::uint8_t> shorter(std::uint8_t rows) {
    return rows > 1 ? std::optional<std::uint8_t>(rows - 1) : std::nullopt;
}

std::string span_label(std::uint8_t span) {
    return "↔" + std::to_string(span);
}
std::string rows_label(std::uint8_t rows) {
    return std::to_string(rows) + "r";
}

float title_room(float bar_left, float controls_left) {
    // Room for the title never goes below zero.
    return std::fmax(controls_left - title_gap - bar_left, 0.0f);
}

std::string title_text(ModuleKind kind, float room, const ui::TextWidth& width) {
    std::string title(panel_title(kind));
    for (char& c : title)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Only single bytes are uppercased, then the text is fitted to the room with the given width
    // measure.
    return base::text::fit(title, room, width);
}

void PendingLayoutChanges::apply(LayoutState& layout) const {
    // Only the changes that were set are written; a removal disables the kind and leaves it in the
    // order.
    if (height) layout.heights[height->first] = height->second;
    if (span) layout.spans[span->first] = span->second;
    if (removal) layout.enabled[*removal] = false;
}

} // namespace tonvik_ui::panels
