#pragma once
// How views draw. The GUI region a view draws into is the current Dear ImGui window, from its layout cursor
// on: the panel grid (and the view test harness) opens a body region of exactly the panel body's size with
// `body_region`, and the view takes rectangles from it top to bottom with `allocate` and paints through a
// `Painter` clipped to them. Sizes and positions are toolkit points, colours are `Theme` slots.
// GUI thread throughout.

#include "tonvik_ui/text_fit.h"
#include "tonvik_ui/theme.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <window_host/toolkit.h>

#include <functional>
#include <span>
#include <string_view>

namespace tonvik_ui::ui {

using theme::Color32;
using window_host::Align;

// The font families views draw with.
enum class Family { Proportional, Monospace, Bold, MonoMedium };
std::string_view family_name(Family family); // "proportional", "monospace", "sg-bold", "jbm-medium"

// Text sizes of the toolkit's named styles, in points.
inline constexpr float small_text = 9.0f;
inline constexpr float body_text = 12.5f;
inline constexpr float monospace_text = 12.0f;
inline constexpr float button_text = 12.5f;
inline constexpr float heading_text = 18.0f;

// Every size the views draw, rasterised up front (others are added when first asked for).
std::vector<float> font_sizes();

ImFont* font(Family family, float size);

// Measures texts in a family at a size, as Painter::text draws them.
TextWidth text_width(Family family, float size);

struct Anchor {
    Align h = Align::Min, v = Align::Min;
};
inline constexpr Anchor left_top{Align::Min, Align::Min};
inline constexpr Anchor left_center{Align::Min, Align::Center};
inline constexpr Anchor left_bottom{Align::Min, Align::Max};
inline constexpr Anchor center_top{Align::Center, Align::Min};
inline constexpr Anchor center_center{Align::Center, Align::Center};
inline constexpr Anchor center_bottom{Align::Center, Align::Max};
inline constexpr Anchor right_top{Align::Max, Align::Min};
inline constexpr Anchor right_center{Align::Max, Align::Center};
inline constexpr Anchor right_bottom{Align::Max, Align::Max};

enum class Sense { Hover, Click, Drag };
struct Response {
    ImRect rect;
    bool hovered = false;
    bool clicked = false;
    bool drag_started = false, dragging = false, drag_stopped = false;
    ImVec2 drag_delta{0, 0}; // this frame's pointer movement while dragging; none in the frame of the press
};

// Size left in the current region from its cursor.
ImVec2 available();

// Takes a rectangle of exactly `size` at the cursor (the next line of the region) with the given sensing.
// `id` must be unique in the region when sensing clicks or drags.
Response allocate(ImVec2 size, Sense sense, const char* id = "##area");

// The area of a plot view: the available width and height (at least `min_height`), hover sensing.
ImRect plot_area(float min_height = 40.0f);

// Runs `draw` inside a region of exactly `size` at the cursor, the region's layout starting at its top-left
// corner with no padding. The wheel over it scrolls the enclosing scroll area.
void body_region(const char* id, ImVec2 size, const std::function<void()>& draw);

// Premultiplied colour to Dear ImGui's.
inline ImU32 im(Color32 c) {
    return c.to_imgui();
}

// Paints on the current window's draw list, clipped to `clip` ∩ the current clip rectangle for the
// painter's lifetime.
class Painter {
public:
    explicit Painter(const ImRect& clip);
    ~Painter();
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    ImDrawList* list() const { return list_; }
    const ImRect& clip() const { return clip_; }

    void rect_filled(const ImRect& r, Color32 color, float rounding = 0.0f) const;
    void rect_stroke(const ImRect& r, Color32 color, float width, float rounding = 0.0f) const; // inside
    void line(ImVec2 a, ImVec2 b, Color32 color, float width = 1.0f) const;
    void dashed_line(ImVec2 a, ImVec2 b, Color32 color, float width, float dash, float gap,
                     float offset = 0.0f) const;
    void polyline(std::span<const ImVec2> points, Color32 color, float width) const; // open
    void circle_filled(ImVec2 centre, float radius, Color32 color) const;
    void circle_stroke(ImVec2 centre, float radius, Color32 color, float width) const;
    // Returns the text's rectangle.
    ImRect text(ImVec2 pos, Anchor anchor, std::string_view text, float size, Color32 color,
                Family family = Family::Proportional) const;
    void image(ImTextureID texture, const ImRect& r, ImVec2 uv0, ImVec2 uv1, Color32 tint) const;

    // Triangles with a colour per vertex, three vertices each. Dear ImGui indexes vertices with 16 bits,
    // so the mesh goes out in chunks well under 65,536 vertices.
    struct Vertex {
        ImVec2 pos;
        Color32 color;
    };
    void triangles(std::span<const Vertex> vertices) const;

private:
    ImDrawList* list_;
    ImRect clip_;
};

} // namespace tonvik_ui::ui
