#pragma once
// What editor code asks of the window host from inside a frame, beyond what Dear ImGui itself offers:
// the zoom factor, viewport commands, redraw requests, URLs, textures and paint callbacks. Every function
// works on the current Dear ImGui context of a window-host window.  // GUI thread

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace window_host {

// The editor's zoom: toolkit points per logical point (1 = no zoom).
float zoom_factor();
void set_zoom_factor(float zoom);

// Device pixels per toolkit point that the root region holds this frame (pixels per point × zoom).
float pixels_per_point();

struct CloseCommand {};
struct InnerSizeCommand {
    float width, height; // logical points
};
using ViewportCommand = std::variant<CloseCommand, InnerSizeCommand>;
void send_viewport_command(ViewportCommand command);

// Fonts are rasterised at the device pixel size so that text stays crisp at any scale and zoom: `setup`
// fills the (cleared) atlas for `pixels_per_point` device pixels per toolkit point, at point sizes multiplied
// by it. The window host calls it before the next frame and again whenever the paint scale changes, and
// scales the toolkit's font sizes back to points. Fonts found before a call are stale after it.
using FontSetup = std::function<void(ImFontAtlas& atlas, float pixels_per_point)>;
void set_fonts(FontSetup setup);

void request_repaint();                     // paint this tick
void request_repaint_after(double seconds); // paint no later than this
void open_url(std::string url);             // with the desktop's default handler (xdg-open)

// Textures: ids are ImTextureID values usable with ImGui::Image and ImDrawList::AddImage.
struct ImageDelta {
    ImTextureID id{};
    int width = 0, height = 0;
    std::optional<std::pair<int, int>> position; // sub-image at (x, y); none: the whole texture
    bool alpha_only = false;                     // one byte per pixel (white with that alpha), else RGBA8
    std::vector<std::uint8_t> pixels;            // unmultiplied
};
struct TexturesDelta {
    std::vector<ImageDelta> set;
    std::vector<ImTextureID> free;
    bool empty() const { return set.empty() && free.empty(); }
    void append(TexturesDelta&& later);
};
ImTextureID allocate_texture();
void set_texture(ImageDelta delta); // uploaded before the next paint
void free_texture(ImTextureID id);  // released after the next paint

// Where and how paint callbacks draw.
struct MultisampleState {
    std::uint32_t count = 1;
    std::uint32_t mask = ~0u;
    bool alpha_to_coverage = false;
};
struct PaintTarget {
    std::uint32_t format = 0; // GL internal format of the target (GL_RGBA8)
    MultisampleState multisample;
};
struct PaintInfo {
    int viewport[4]; // x, y, width, height in target pixels, GL convention (origin bottom left)
    int clip[4];     // the scissor rectangle, same convention
    float pixels_per_point;
    int target_width, target_height;
};
// Custom OpenGL drawing inside the GUI's render pass. For each painted frame the renderer calls, in this
// order, prepare() of every callback, finish_prepare() of every callback, then paint() of each where it
// stands in the draw order. paint() may change GL state; the renderer restores its own afterwards.
class PaintCallback {
public:
    virtual ~PaintCallback() = default;
    virtual void prepare(const PaintTarget&) {}
    virtual void finish_prepare(const PaintTarget&) {}
    virtual void paint(const PaintTarget& target, const PaintInfo& info) = 0;
};
// Adds a callback that paints into `rect` (toolkit points) of the draw list.
void add_paint_callback(ImDrawList* list, const ImVec2& min, const ImVec2& max,
                        std::shared_ptr<PaintCallback> callback);

} // namespace window_host
