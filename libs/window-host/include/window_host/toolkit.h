#pragma once
// What editor code asks of the window host from inside a frame, beyond what Dear ImGui itself offers: the
// zoom factor, viewport commands, redraw requests, URLs, textures, paint callbacks, fonts by family and size,
// typed temporary memory, the stable time step, wheel deltas in points, extra cursors and the layout helpers
// Dear ImGui lacks. Every function works on the current Dear ImGui context of a toolkit context (a
// window-host window, or a `HeadlessContext` in tests). This target links Dear ImGui only, no X11 or GL.
// GUI thread throughout.

#include <imgui.h>

#include <any>
#include <bitset>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

namespace window_host {

// --- zoom, viewport, repaint, URLs ---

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

void request_repaint();                     // paint this tick
void request_repaint_after(double seconds); // paint no later than this
void open_url(std::string url);             // with the desktop's default handler (xdg-open)

// Seconds since the previous frame as animations should use it: the measured step after a frame that
// asked to be painted at once (so frames follow each other steadily), else the predicted 1/60 s, so that a
// frame after a pause does not jump.
float stable_dt();

// Each context gets a serial number never used again in the process, so that state kept outside a
// context (a texture handle, say) can tell whether it belongs to the current one.
std::uint64_t context_serial();

// --- input this frame ---

// The wheel's movement this frame: in lines (as Dear ImGui scrolls) and in points (lines converted with
// the window's line height, pixel-precise devices as they came).
struct WheelDelta {
    ImVec2 lines{0, 0};
    ImVec2 points{0, 0};
};
WheelDelta wheel_delta();

// Claims the wheel over the rectangle (screen points): while the pointer is inside it, from the next frame
// on, the wheel reaches wheel_delta() only and no scroll area scrolls. Claim it again every frame.
void claim_wheel(ImVec2 min, ImVec2 max);

// Cursors beyond Dear ImGui's own, for ImGui::SetMouseCursor.
inline constexpr ImGuiMouseCursor cursor_grab = ImGuiMouseCursor_COUNT;         // open hand
inline constexpr ImGuiMouseCursor cursor_grabbing = ImGuiMouseCursor_COUNT + 1; // closed hand

// --- characters ---

// A set of the characters the toolkit draws. Dear ImGui's characters are 16 bits wide (ImWchar): the Basic
// Multilingual Plane; it draws a character beyond it, and a broken UTF-8 sequence, as U+FFFD.
class CharacterSet {
public:
    bool contains(ImWchar c) const { return bits_[c]; }
    bool insert(ImWchar c);                    // true when it was not there
    void insert_ranges(const ImWchar* ranges); // zero-terminated pairs, inclusive

private:
    std::bitset<std::size_t(1) << (8 * sizeof(ImWchar))> bits_;
};

// The characters of `text`, decoded as Dear ImGui decodes them for drawing, that neither `base` nor `known`
// holds: each is added to `known` and appended to `unseen` once. True when any was. Allocates only when one
// is new.
bool collect_unseen(std::string_view text, const CharacterSet& base, CharacterSet& known,
                    std::vector<ImWchar>& unseen);

// --- fonts ---

// Fonts are rasterised at the device pixel size of every size the editor draws, so that text stays
// crisp at any scale and zoom. The setup adds every family of the editor to the (cleared) atlas at each of
// the given pixel sizes and builds it, naming the font of each (family, size). The host calls it before
// the first frame and again whenever the paint scale changes, a size is asked for that the atlas lacks, or
// a text was noted that holds characters the atlas lacks.
struct LoadedFont {
    std::string family;
    float size_px;
    ImFont* font;
};
// The characters noted for the font of a family at a size in pixels beyond the setup's base, in the order
// they were first noted; empty for a font no such text was drawn with.
using ExtraCharacters = std::function<std::span<const ImWchar>(std::string_view family, float size_px)>;
struct FontSetup {
    // Builds the atlas: each font with its family's own characters and its extra ones.
    std::function<std::vector<LoadedFont>(ImFontAtlas& atlas, std::span<const float> sizes_px,
                                          const ExtraCharacters& extra)>
        build;
    // The characters every family draws without being asked: only the others are collected.
    CharacterSet base;
};

// Installs the editor's fonts; `sizes` (points) are rasterised from the start, the widget font is
// `default_family` at `default_size` points.
void set_fonts(FontSetup setup, std::string default_family, float default_size, std::vector<float> sizes);

// Notes a text about to be drawn with `font`: characters that font lacks are added to it before the next
// frame, which is then painted at once (the frame that noted them draws the fallback mark in their place).
// Only that font (family and size) gets them, so the atlas holds only the characters each font draws.
// Texts measured with text_size (so all that text_at draws) and names drawn with begin_combo and selectable
// are noted by those; text that reaches Dear ImGui by other ways (a text field's contents) is noted by its
// caller. A font that set_fonts did not make is left as it is.
void note_text(std::string_view text, ImFont* font);

// The font of `family` at `size` points, for ImDrawList::AddText with that size. A size the atlas does not
// hold yet is drawn with the nearest one this frame and rasterised for the next. Null only before fonts
// are set or for an unknown family.
ImFont* font(std::string_view family, float size);

// --- typed temporary memory ---

// Per-context memory keyed by id, holding values of any copyable type; it lives as long as the context
// and is never saved. Reading with a type other than the stored one finds nothing.
ImGuiID temp_id(std::string_view text); // an id made from a fixed text, independent of the id stack

std::any* temp_slot(ImGuiID id); // null when absent
void temp_set_any(ImGuiID id, std::any value);
void temp_remove(ImGuiID id);

template <typename T> T* temp_get(ImGuiID id) {
    std::any* slot = temp_slot(id);
    return slot ? std::any_cast<T>(slot) : nullptr;
}
template <typename T> void temp_insert(ImGuiID id, T value) {
    temp_set_any(id, std::any(std::move(value)));
}

// --- layout and drawing helpers ---

enum class Align { Min, Center, Max }; // left/top, centre, right/bottom

// Draws `text` so that its box's anchor point (h, v) sits at `pos`. Both note the text (note_text) for the
// font (null: the current font).
void text_at(ImDrawList* list, ImFont* font, float size, ImVec2 pos, Align h, Align v, ImU32 color,
             std::string_view text);
ImVec2 text_size(ImFont* font, float size, std::string_view text);

// A dashed line from a to b: dashes of `dash` points, gaps of `gap`, the pattern shifted by `offset`.
void dashed_line(ImDrawList* list, ImVec2 a, ImVec2 b, ImU32 color, float width, float dash, float gap,
                 float offset = 0.0f);

// A row laid out from the right edge to the left: before each item, place(size) moves the cursor so that
// an item of that size ends at the current right edge, vertically centred on the row.
class RightToLeftRow {
public:
    RightToLeftRow(float right_x, float top_y, float height, float spacing);
    void place(ImVec2 size);
    float left() const { return right_; } // where the next item would end

private:
    float right_, top_, height_, spacing_;
};

// A horizontal row that wraps: before each item, place(width) keeps it on the line when it fits before
// `right_x`, else starts a new line at the row's left edge. Items that belong together (a label and its
// control) wrap as one: keep_together(width) before the group's first item, with the group's whole width
// (its items and the item spacing between them), makes that item start a new line unless the whole group
// fits on this one.
class WrappingRow {
public:
    explicit WrappingRow(float right_x);
    void keep_together(float width);
    void place(float width);

private:
    float left_, right_;
    float group_ = 0; // the width the next item must find room for, when more than its own
    bool first_ = true;
};

// --- names drawn as they are ---

// Dear ImGui reads "##" in a label as the start of the label's id and "###" as an id that replaces the
// label, so a name used as a label is cut short ("Mix ## live" shows "Mix "). Names that users or the
// system give (presets, targets, devices, files) are drawn with these instead: the id is the caller's
// fixed text (under the id stack, so entries of a list each go under PushID of their index), the name is
// drawn whole and never read as a format.

// A combo box with the id `id` whose closed text is `preview`, drawn whole where the frame holds it, else
// cut with "…" to end before the arrow (base::text::fit). The width comes from SetNextItemWidth as usual.
// True while the popup is open; then call ImGui::EndCombo.
bool begin_combo(const char* id, std::string_view preview, ImGuiComboFlags flags = 0);

// A selectable entry with the id `id` showing `text` whole. A zero width takes the text's width in the
// layout and spans the available width, as a selectable with that label would.
bool selectable(const char* id, std::string_view text, bool selected, ImGuiSelectableFlags flags = 0,
                ImVec2 size = {0, 0});

// --- textures ---

// Ids are ImTextureID values usable with ImGui::Image and ImDrawList::AddImage.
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

// A texture id together with the context it was made in: ids restart in every new context, so a handle
// kept across contexts must be made again when `current()` is false.
struct TextureHandle {
    ImTextureID id{};
    std::uint64_t context = 0;
    bool current() const { return id && context == context_serial(); }
};

// --- paint callbacks ---

struct MultisampleState {
    std::uint32_t count = 1;
    std::uint32_t mask = ~0u;
    bool alpha_to_coverage = false;
};
// GL objects that paint callbacks keep for as long as the renderer of their window lives: at most one
// resource of each type per renderer, shared by all its callbacks. Two windows never share one. When the
// renderer goes, release_gl() runs with its GL context current (unless the context is already gone), then
// the resource is destroyed.
class CallbackResource {
public:
    virtual ~CallbackResource() = default;
    virtual void release_gl() {}
};
class CallbackResources {
public:
    CallbackResources() = default;
    CallbackResources(const CallbackResources&) = delete;
    CallbackResources& operator=(const CallbackResources&) = delete;
    ~CallbackResources() { clear(false); }

    template <typename T> T* get() const {
        const auto it = items_.find(std::type_index(typeid(T)));
        return it == items_.end() ? nullptr : static_cast<T*>(it->second.get());
    }
    template <typename T> T& insert(std::unique_ptr<T> resource) {
        T& r = *resource;
        items_[std::type_index(typeid(T))] = std::move(resource);
        return r;
    }
    // Releases every resource (their GL objects too when `gl_current`).
    void clear(bool gl_current) {
        if (gl_current)
            for (auto& [type, resource] : items_)
                resource->release_gl();
        items_.clear();
    }

private:
    std::map<std::type_index, std::unique_ptr<CallbackResource>> items_;
};

struct PaintTarget {
    std::uint32_t format = 0; // GL internal format of the target (GL_RGBA8)
    MultisampleState multisample;
    CallbackResources* resources = nullptr; // the renderer's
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
// A frame that is not painted still prepares its callbacks (prepare(), then finish_prepare()), so that
// uploads they carry reach the GPU even when the window paints only on input or request. All three run
// with the window's GL context current.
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

struct PaintCallbackEntry {
    std::shared_ptr<PaintCallback> callback;
    ImVec2 min, max; // toolkit points
};

// --- a context without a window ---

// A toolkit context of its own with no window: for tests and benchmarks that run view code for many
// frames. It owns a Dear ImGui context; frames are begun and ended explicitly, and textures and paint
// callbacks are collected but never painted.
class HeadlessContext {
public:
    explicit HeadlessContext(ImVec2 screen = {1100, 740});
    ~HeadlessContext();
    HeadlessContext(const HeadlessContext&) = delete;
    HeadlessContext& operator=(const HeadlessContext&) = delete;

    // Makes the context current and starts a frame with a full-screen root window already begun.
    void begin_frame(float dt = 1.0f / 60.0f);
    void end_frame(); // renders; the draw data is then ImGui::GetDrawData()
    ImGuiContext* context() const { return context_; }

private:
    ImGuiContext* context_;
    ImTextureID font_texture_{};
};

} // namespace window_host
