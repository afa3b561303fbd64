#pragma once
// The bottom bar, one row under the dashboard: the analysis-source switch, the file bar, the status
// line, the device panel and, at the right end, the version label.

#include "tonvik_editor/editor_data.h"

#include <framework/params.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tonvik_ui/text_fit.h>
#include <tonvik_ui/ui.h>

namespace tonvik_plugin {
class TonvikParams;
}

namespace tonvik_editor {

// GUI thread: one row into the current region.
void bottom_bar(tonvik_plugin::TonvikParams& params, const framework::ParamSetter& setter, EditorData& data);

// GUI thread: sets `absrc` to `index` as one complete gesture; nothing when it already has that value.
void set_analysis_source(tonvik_plugin::TonvikParams& params, const framework::ParamSetter& setter,
                         std::int32_t index);

// Counts the status line down by `dt`, except on the first frame that draws the message (its time counts
// from then, so a frame that waited long before raising it does not use it up); the message stays visible
// on the frame its time runs out and is gone from the next. Returns the text to show this frame, if any.
std::optional<std::string> tick_status(std::optional<StatusMessage>& status, float dt);

// --- what gives way when the bar is narrow ---
//
// The bar is one row as wide as the window. While a file is loaded its name is what the bar is for, and a
// status message (a failure, a notice) must be read. When the items do not fit, they give way in this order,
// so that every control (buttons, switches, pickers, "Mute") stays whole inside the window and can be
// clicked:
//   1. the update link is cut ("v0.7.0 avai…"), then left out;
//   2. the labels "Analyze", "Input" and "Output" are left out (the pickers then name themselves on hover);
//   3. the pickers narrow from 140 to 64 points;
//   4. the file label is shortened in the middle to the start and the end of the name around "…", with
//      the extension and the length ("a very lo…ke 3.wav · 3:00"), down to "….wav · 3:00";
//   5. the status text is cut, then left out;
//   6. the analysis-source switch, then the file bar, then the device panel move into a popup opened by a
//      "…" button at the bar's left end, each group on a line of its own.
// The version label keeps its place at the right end. Steps 2 to 6 are taken for the file label, never for
// a message, so that no control moves when a message appears or goes: the message takes what the label
// leaves after the file bar's buttons, and when that does not hold it whole it takes the label's own room
// instead (when that is more), drawn between the label and the buttons, the label shortened for it down to
// its shortest form. So a failure never disappears behind the name. The update link takes what is left
// after both, but at least its shortest form while the other texts can give way.

inline constexpr float narrow_picker_width = 64.0f; // points, step 4 above
inline constexpr float least_cut_text = 24.0f;      // points: a cut text narrower than this is left out

// Natural widths of the bar's parts, in points. A control's width counts the item spacing before it;
// the texts' widths are the texts' own (the plan adds the spacing).
struct BarWidths {
    float spacing = 0;        // between two items
    float source_label = 0;   // "Analyze"
    float source = 0;         // the two switches and the separator after them
    float file = 0;           // the file bar without its file label; 0 when it draws nothing
    float file_label = 0;     // the file label whole; 0 when there is none
    float file_label_min = 0; // its shortest form (fit_file_label)
    float status = 0;         // the status text whole; 0 when there is none
    float device_labels = 0;  // "Input" and "Output"
    float devices = 0;        // the device panel without its labels and pickers; 0 when it draws nothing
    int pickers = 0;          // how many pickers the device panel has
    float version = 0;        // the version label
    float link = 0;           // the update link whole; 0 when there is none
    float more = 0;           // the "…" button that opens the popup
};

// What the bar shows this frame.
struct BarPlan {
    bool labels = true;          // "Analyze", "Input", "Output"
    float picker_width = 140.0f; // points
    int overflow = 0;            // groups in the popup: 1 the source switch, 2 and the file bar, 3 and
                                 // the device panel
    float file_label = 0;        // the file label's room (the status text's too, when beside it); 0: none
    float status = 0;            // the status text's width; 0: left out
    float link = 0;              // the update link's width; 0: left out
    bool status_beside_label = false; // the status text is drawn in the file label's room, before the buttons
    bool operator==(const BarPlan&) const = default;
};
// The plan for a bar `available` points wide, after the order above. any thread
BarPlan plan_bar(const BarWidths& widths, float available);

// --- a click meant for what was there ---
//
// The bar changes under a pointer at rest: an analysis ends and "PNG" takes the place of its "×", a message
// shortens the file name and the buttons after it move. A button that appeared or moved there does not take
// a click meant for what was there: a press counts when the pointer came onto the button after the button
// took its place, or when the button had stood there `settle_seconds` (of the frames' time steps) by the
// press.
inline constexpr float settle_seconds = 0.3f;
struct Placement {
    float x = -1, y = -1;      // the button's top-left corner when last drawn
    int frame = -2;            // the frame it was last drawn in
    float stood = 0;           // seconds it has stood there
    bool over = false;         // the pointer was over it in that frame
    bool entered = false;      // the pointer came onto it after it took its place
    bool press_counts = false; // the press being held counts (set in the frame of the press)
};
// Updates `p` for the frame `frame`, `dt` seconds after the last, in which the button is drawn at (x, y),
// the pointer `over` it or not; returns whether a press in this frame counts. any thread
bool place_button(Placement& p, float x, float y, int frame, float dt, bool over);

// The row's items; each continues the current row. Every item lies in a box one frame high from the
// row's top, so that all share one centre line at any scale: controls are frames of that height (buttons,
// switches, pickers) and texts are drawn centred in it. GUI thread
namespace bar {
void separator();
void label(const char* text);
// Small text in the dimmed colour.
void weak_label(const std::string& text, tonvik_ui::ui::Family family = tonvik_ui::ui::Family::Proportional,
                float size = tonvik_ui::ui::small_text);
// The width such a label takes, the spacing before it included.
float weak_label_width(const std::string& text,
                       tonvik_ui::ui::Family family = tonvik_ui::ui::Family::Proportional,
                       float size = tonvik_ui::ui::small_text);
// The widths a label, a button and a toggle take, the spacing before them included.
float label_width(const char* text);
float button_width(const char* label);
// Measures texts as weak_label draws them.
tonvik_ui::ui::TextWidth weak_text_width(tonvik_ui::ui::Family family = tonvik_ui::ui::Family::Proportional,
                                         float size = tonvik_ui::ui::small_text);
// Shows `text` as a tooltip this frame, its lines wrapped at `hover_wrap` font sizes.
inline constexpr float hover_wrap = 28.0f; // font sizes
void tooltip(const char* text);
// The same when the last item is hovered.
void hover_text(const char* text);
// A button with a hover text (none when null); true when clicked, by a press meant for it (place_button).
bool button(const char* label, const char* hover);
// A button shown selected (filled) while `selected`; true when clicked.
bool toggle(const char* label, bool selected, const char* hover = nullptr);
} // namespace bar

} // namespace tonvik_editor
