/*
 * Implements the toolkit's free functions over the per-context record found in the current Dear
 * ImGui context's BackendPlatformUserData. Zoom, repaint requests, viewport commands, URLs, wheel
 * claims, texture changes and paint callbacks are recorded there for the window host to take after
 * the frame. Fonts are built lazily: asking font() for a missing size, or measuring text with
 * characters beyond the font setup's base, marks the fonts stale and asks for a repaint;
 * prepare_fonts then rebuilds the atlas before the next frame. HeadlessContext gives a context its
 * own record so frames can run with no window.
 */
#include "extras.h"

#include <base/text_fit.h>

#include <imgui_internal.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace window_host {

namespace {
// Atomic so contexts made on any thread get distinct serials. It starts at 1, so the 0 that
// context_serial returns with no context never names one.
std::atomic<std::uint64_t> next_serial{1};
}

ContextExtras::ContextExtras()
    : serial(next_serial.fetch_add(1)) {}

ContextExtras& extras() {
    // Throws when no context is current or the current one carries no record, such as a bare Dear
    // ImGui context.
    auto* e = ImGui::GetCurrentContext() ? static_cast<ContextExtras*>(ImGui::GetIO().BackendPlatformUserData)
                                         : nullptr;
    if (!e) throw std::logic_error("no window-host context is current");
    return *e;
}

// later's sets and frees go after this delta's own, in order, so a later image of the same id is
// applied last. later is left empty.
void TexturesDelta::append(TexturesDelta&& later) {
    for (auto& s : later.set)
        set.push_back(std::move(s));
    for (auto id : later.free)
        free.push_back(id);
    later.set.clear();
    later.free.clear();
}

float zoom_factor() {
    return extras().zoom;
}
void set_zoom_factor(float zoom) {
    // Zero, negative, NaN and infinite values are ignored.
    if (zoom > 0.0f && std::isfinite(zoom)) extras().zoom = zoom;
}
float pixels_per_point() {
    return extras().pixels_per_point;
}
void send_viewport_command(ViewportCommand command) {
    extras().commands.push_back(command);
}
void request_repaint() {
    extras().repaint_now = true;
}
void request_repaint_after(double seconds) {
    auto& e = extras();
    // Negative and NaN delays are ignored. Several requests keep the earliest: 0.5 then 0.2 leaves
    // 0.2.
    if (!(seconds >= 0)) return;
    e.repaint_after = e.repaint_after ? std::min(*e.repaint_after, seconds) : seconds;
}
void open_url(std::string url) {
    extras().urls.push_back(std::move(url));
}
float stable_dt() {
    return extras().stable_dt;
}
std::uint64_t context_serial() {
    // Gives 0 with no current context, but extras() still throws for a current context that isn't
    // the toolkit's.
    return ImGui::GetCurrentContext() ? extras().serial : 0;
}

// --- wheel ---

WheelDelta wheel_delta() {
    // take_wheel fills this before Dear ImGui's frame, so it keeps the movement even where Dear
    // ImGui's own copy was zeroed.
    return extras().wheel;
}

void claim_wheel(ImVec2 min, ImVec2 max) {
    // Claims collect in next_wheel_claims, and begin_frame moves them into wheel_claims, which
    // take_wheel checks, so a claim never affects the frame that makes it.
    extras().next_wheel_claims.emplace_back(min, max);
}

void ContextExtras::take_wheel(ImGuiIO& io, float points_per_line) {
    wheel.lines = ImVec2(io.MouseWheelH, io.MouseWheel);
    // Example: 1.5 lines at 65 points per line give 97.5 points.
    wheel.points = ImVec2(io.MouseWheelH * points_per_line, io.MouseWheel * points_per_line);
    const ImVec2 p = io.MousePos;
    for (const auto& [min, max] : wheel_claims) {
        // Containment is half-open; the first matching rectangle zeroes both axes.
        if (p.x >= min.x && p.x < max.x && p.y >= min.y && p.y < max.y) {
            io.MouseWheel = io.MouseWheelH = 0.0f; // nothing scrolls under a claimed area
            break;
        }
    }
}

// --- characters ---

bool CharacterSet::insert(ImWchar c) {
    // Returns whether the character was new to the set.
    if (bits_[c]) return false;
    bits_[c] = true;
    return true;
}

void CharacterSet::insert_ranges(const ImWchar* ranges) {
    // Ranges are pairs of inclusive bounds ended by a 0, and null ranges do nothing. c is unsigned
    // rather than ImWchar, so an upper bound of 0xFFFF can't wrap the loop forever.
    for (; ranges && ranges[0]; ranges += 2)
        for (unsigned c = ranges[0]; c <= ranges[1]; ++c)
            bits_[c] = true;
}

namespace {

// Calls `f` with each character of `text` beyond ASCII as Dear ImGui draws it (a character beyond its 16 bits
// or a broken sequence as U+FFFD), up to where Dear ImGui stops drawing; stops early when `f` returns true.
template <typename F> void for_each_beyond_ascii(std::string_view text, F f) {
    const char* s = text.data();
    const char* const end = s + text.size();
    while (s < end) {
        if (static_cast<unsigned char>(*s) < 0x80) { // ASCII: always in the atlas
            ++s;
            continue;
        }
        unsigned int c = 0;
        const int length = ImTextCharFromUtf8(&c, s, end);
        // Stops where decoding consumes nothing or yields a zero character, which is where drawing
        // stops.
        if (length == 0 || c == 0) return;
        s += length;
        // A character beyond ImWchar's range is replaced by the invalid code point, as Dear ImGui
        // draws it.
        if (f(c <= IM_UNICODE_CODEPOINT_MAX ? ImWchar(c) : ImWchar(IM_UNICODE_CODEPOINT_INVALID))) return;
    }
}

} // namespace

// Appends each character that is neither in base nor already in known, in order of first
// appearance, and returns whether any was added.
bool collect_unseen(std::string_view text, const CharacterSet& base, CharacterSet& known,
                    std::vector<ImWchar>& unseen) {
    bool added = false;
    for_each_beyond_ascii(text, [&](ImWchar c) {
        if (!base.contains(c) && known.insert(c)) {
            unseen.push_back(c);
            added = true;
        }
        return false;
    });
    return added;
}

void note_text(std::string_view text, ImFont* font) {
    // Text may be measured on a bare Dear ImGui context too (no fonts of ours to extend then).
    auto* e = ImGui::GetCurrentContext() ? static_cast<ContextExtras*>(ImGui::GetIO().BackendPlatformUserData)
                                         : nullptr;
    if (!e || !e->font_setup.build) return;
    // The common case (ASCII, the symbols of the base) is decided without looking the font up.
    bool beyond_base = false;
    // The scan stops at the first character outside the base; beyond_base ends true only then.
    for_each_beyond_ascii(text, [&](ImWchar c) {
        beyond_base = !e->font_setup.base.contains(c);
        return beyond_base;
    });
    if (!beyond_base) return;
    const auto key = e->font_keys.find(font);
    // Fonts not made by prepare_fonts are not tracked, so their characters are never noted.
    if (key == e->font_keys.end()) return;
    // The font's entry in noted is made on first need and cached here; map nodes don't move, so
    // the pointer holds until noted is cleared.
    if (!key->second.noted) key->second.noted = &e->noted[key->second.key];
    auto& noted = *key->second.noted;
    // Stale fonts plus a repaint let the next frame's atlas include the new characters.
    if (collect_unseen(text, e->font_setup.base, noted.known, noted.extra)) {
        e->fonts_stale = true;
        e->repaint_now = true;
    }
}

// --- fonts ---

void set_fonts(FontSetup setup, std::string default_family, float default_size, std::vector<float> sizes) {
    auto& e = extras();
    e.font_keys.clear(); // they point into `noted`
    e.noted.clear();
    e.font_setup = std::move(setup);
    e.default_family = std::move(default_family);
    e.default_size = default_size;
    e.font_sizes = {sizes.begin(), sizes.end()};
    // The default size is always among the sizes rasterised.
    e.font_sizes.insert(default_size);
    e.fonts.clear();
    e.font_scale = 0;
}

ImFont* font(std::string_view family, float size) {
    auto& e = extras();
    // A non-positive, NaN or infinite size falls back to the default size.
    if (!(size > 0) || !std::isfinite(size)) size = e.default_size;
    const auto it = e.fonts.find({std::string(family), size});
    if (it != e.fonts.end()) return it->second;
    // Not rasterised at this size yet: ask for it, and use the nearest size of the family meanwhile.
    if (e.font_setup.build && !e.font_sizes.count(size)) {
        e.font_sizes.insert(size);
        e.fonts_stale = true;
        e.repaint_now = true;
    }
    ImFont* nearest = nullptr;
    float best = 0;
    // The nearest size wins: with 12 and 16 present, 13 gives 12. Ties keep the smaller size,
    // since the map runs in ascending size and the comparison is strict. Gives null when the
    // family has no fonts.
    for (const auto& [key, f] : e.fonts) {
        if (key.first != family) continue;
        const float d = std::abs(key.second - size);
        if (!nearest || d < best) {
            nearest = f;
            best = d;
        }
    }
    return nearest;
}

bool ContextExtras::prepare_fonts(ImGuiIO& io, float paint_scale) {
    // No rebuild without a build function, nor when the scale is unchanged and nothing is stale.
    if (!font_setup.build || (font_scale == paint_scale && !fonts_stale)) return false;
    io.Fonts->Clear();
    std::vector<float> sizes_px;
    // Points become device pixels: 13 points at scale 1.5 give 19.5 pixels.
    for (float s : font_sizes)
        sizes_px.push_back(s * paint_scale);
    // Sizes are keyed by the points they were asked for (not by pixels ÷ scale, which may round).
    auto points_of = [&](float size_px) {
        for (float s : font_sizes)
            if (s * paint_scale == size_px) return s;
        return size_px / paint_scale;
    };
    // For each family and pixel size it builds, the build function is handed the characters noted
    // for it, so the rebuilt atlas contains them.
    const ExtraCharacters extra = [&](std::string_view family, float size_px) -> std::span<const ImWchar> {
        const auto it = noted.find({std::string(family), points_of(size_px)});
        return it == noted.end() ? std::span<const ImWchar>() : std::span<const ImWchar>(it->second.extra);
    };
    const auto loaded = font_setup.build(*io.Fonts, sizes_px, extra);
    // Clear invalidated the old font pointers, so both maps are rebuilt from what build returned.
    // Noted pointers restart as null and are found again on first need.
    fonts.clear();
    font_keys.clear();
    for (const auto& f : loaded) {
        const std::pair<std::string, float> key{f.family, points_of(f.size_px)};
        fonts[key] = f.font;
        font_keys[f.font] = {key, nullptr};
    }
    const auto d = fonts.find({default_family, default_size});
    io.FontDefault = d != fonts.end() ? d->second : nullptr;
    // Example: at scale 2 a 26-pixel font is drawn at 0.5, i.e. 13 points.
    io.FontGlobalScale = 1.0f / paint_scale; // fonts are in device pixels, the toolkit works in points
    font_scale = paint_scale;
    fonts_stale = false;
    return true;
}

// --- temporary memory ---

ImGuiID temp_id(std::string_view text) {
    // The id is a hash of the text alone, so the same text gives the same id in every context.
    return ImHashStr(text.data(), text.size());
}
std::any* temp_slot(ImGuiID id) {
    auto& t = extras().temp;
    const auto it = t.find(id);
    return it == t.end() ? nullptr : &it->second;
}
void temp_set_any(ImGuiID id, std::any value) {
    // Replaces any value already stored under the id.
    extras().temp[id] = std::move(value);
}
void temp_remove(ImGuiID id) {
    extras().temp.erase(id);
}

// --- layout and drawing ---

ImVec2 text_size(ImFont* font, float size, std::string_view text) {
    // A null font means the current font.
    if (!font) font = ImGui::GetFont();
    // Noting the text lets its characters be rasterised for the next frame.
    note_text(text, font);
    return font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

void text_at(ImDrawList* list, ImFont* font, float size, ImVec2 pos, Align h, Align v, ImU32 color,
             std::string_view text) {
    if (!font) font = ImGui::GetFont();
    const ImVec2 box = text_size(font, size, text);
    auto offset = [](Align a, float extent) {
        // Example: centred, with a box 80 wide at pos.x 100, the text starts at 60.
        return a == Align::Min ? 0.0f : a == Align::Center ? extent * 0.5f : extent;
    };
    const ImVec2 at(pos.x - offset(h, box.x), pos.y - offset(v, box.y));
    list->AddText(font, size, at, color, text.data(), text.data() + text.size());
}

bool begin_combo(const char* id, std::string_view preview, ImGuiComboFlags flags) {
    // The frame as BeginCombo lays it out; an open combo makes its popup the current window, so the
    // frame's draw list is taken first.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 at = window->DC.CursorPos;
    const float width = ImGui::CalcItemWidth();
    const float height = ImGui::GetFrameHeight();
    const float arrow = (flags & ImGuiComboFlags_NoArrowButton) ? 0.0f : height;
    ImDrawList* list = window->DrawList;
    note_text(preview, ImGui::GetFont());
    // The null preview keeps BeginCombo from drawing text; the fitted text is drawn below into the
    // frame's draw list.
    const bool open = ImGui::BeginCombo(id, nullptr, flags);
    if (!window->SkipItems && !preview.empty()) {
        // Cut with "…" to end a frame padding before the arrow, as the text starts one after the frame's
        // edge.
        const float room = width - arrow - 2 * style.FramePadding.x;
        const std::string shown = base::text::fit(preview, room, [](std::string_view text) {
            return text_size(nullptr, ImGui::GetFontSize(), text).x;
        });
        const ImVec2 min(at.x + style.FramePadding.x, at.y + style.FramePadding.y);
        // The right edge is never left of at.x, so a combo narrower than its arrow gives an empty
        // rectangle rather than an inverted one.
        const ImVec2 max(std::max(at.x, at.x + width - arrow), at.y + height);
        ImGui::RenderTextClippedEx(list, min, max, shown.data(), shown.data() + shown.size(), nullptr,
                                   ImVec2(0, 0), nullptr);
    }
    return open;
}

bool selectable(const char* id, std::string_view text, bool selected, ImGuiSelectableFlags flags,
                ImVec2 size) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    note_text(text, ImGui::GetFont());
    const ImVec2 text_box = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    // Where Dear ImGui puts a selectable's text: at the cursor, on the line's text baseline.
    const ImVec2 at(window->DC.CursorPos.x, window->DC.CursorPos.y + window->DC.CurrLineTextBaseOffset);
    // A zero component of size takes the text's extent; a zero width also spans the available
    // width.
    ImVec2 item(size.x != 0.0f ? size.x : text_box.x, size.y != 0.0f ? size.y : text_box.y);
    if (size.x == 0.0f) flags |= ImGuiSelectableFlags_SpanAvailWidth;
    const bool clicked = ImGui::Selectable(id, selected, flags, item);
    if (!window->SkipItems) {
        const ImRect rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        const float right = size.x == 0.0f ? rect.Max.x : at.x + item.x;
        // The text is drawn after Selectable, aligned by SelectableTextAlign and clipped to the
        // item's rectangle.
        ImGui::RenderTextClippedEx(window->DrawList, at, ImVec2(right, at.y + item.y), text.data(),
                                   text.data() + text.size(), &text_box,
                                   ImGui::GetStyle().SelectableTextAlign, &rect);
    }
    return clicked;
}

void dashed_line(ImDrawList* list, ImVec2 a, ImVec2 b, ImU32 color, float width, float dash, float gap,
                 float offset) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    const float period = dash + gap;
    // A zero length, or a dash or period that isn't positive, draws nothing; !(x > 0) also catches
    // NaN.
    if (!(length > 0) || !(dash > 0) || !(period > 0)) return;
    const float ux = dx / length, uy = dy / length;
    // Start where the pattern shifted by `offset` puts the first dash (it may begin before a).
    float t = -std::fmod(offset, period);
    if (t > 0) t -= period;
    for (; t < length; t += period) {
        const float t0 = std::max(t, 0.0f), t1 = std::min(t + dash, length);
        if (t1 > t0)
            list->AddLine(ImVec2(a.x + ux * t0, a.y + uy * t0), ImVec2(a.x + ux * t1, a.y + uy * t1), color,
                          width);
    }
}

RightToLeftRow::RightToLeftRow(float right_x, float top_y, float height, float spacing)
    : right_(right_x)
    , top_(top_y)
    , height_(height)
    , spacing_(spacing) {}

void RightToLeftRow::place(ImVec2 size) {
    // Items go right to left, each centred in the row height. With right 300, widths 50 and 40 and
    // spacing 8, they start at 250 and 202.
    ImGui::SetCursorScreenPos(ImVec2(right_ - size.x, top_ + (height_ - size.y) * 0.5f));
    right_ -= size.x + spacing_;
}

WrappingRow::WrappingRow(float right_x)
    : left_(ImGui::GetCursorScreenPos().x)
    , right_(right_x) {}

void WrappingRow::keep_together(float width) {
    group_ = width;
}

void WrappingRow::place(float width) {
    // A keep_together width counts for the next place only, so a kept group wraps as a whole when
    // it doesn't fit.
    const float room = std::max(width, std::exchange(group_, 0.0f));
    // The first item stays where the cursor already is.
    if (first_) {
        first_ = false;
        return;
    }
    ImGui::SameLine();
    // An item that would cross the right edge starts a new line at the row's left.
    if (ImGui::GetCursorScreenPos().x + room > right_) {
        ImGui::NewLine();
        ImGui::SetCursorScreenPos(ImVec2(left_, ImGui::GetCursorScreenPos().y));
    }
}

// --- textures ---

ImTextureID allocate_texture() {
    // Ids are small integers carried in the pointer-sized ImTextureID.
    return reinterpret_cast<ImTextureID>(extras().next_texture++);
}
void set_texture(ImageDelta delta) {
    // Queued in the context's delta; the renderer applies sets before drawing and frees after
    // drawing.
    extras().textures.set.push_back(std::move(delta));
}
void free_texture(ImTextureID id) {
    extras().textures.free.push_back(id);
}

// --- paint callbacks ---

void paint_callback_marker(const ImDrawList*, const ImDrawCmd*) {}

void add_paint_callback(ImDrawList* list, const ImVec2& min, const ImVec2& max,
                        std::shared_ptr<PaintCallback> callback) {
    auto& e = extras();
    e.callbacks.push_back({std::move(callback), min, max});
    // The user data is the new count, i.e. index + 1, never null.
    list->AddCallback(paint_callback_marker, reinterpret_cast<void*>(e.callbacks.size()));
}

void begin_root_window() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    // The styles apply only to this Begin and are popped right after, so nested windows keep the
    // normal style.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::Begin("##root", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleVar(3);
}

// --- headless ---

HeadlessContext::HeadlessContext(ImVec2 screen) {
    // The previous current context is restored, so constructing doesn't change which context is
    // current.
    ImGuiContext* previous = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = screen;
    io.BackendPlatformUserData = new ContextExtras();
    // Lets Dear ImGui use VtxOffset for lists beyond the index range, which the renderer honours
    // with its base vertex.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    ImGui::SetCurrentContext(previous);
}

HeadlessContext::~HeadlessContext() {
    // Made current so GetIO reaches its record, which is deleted before the context goes.
    ImGui::SetCurrentContext(context_);
    delete static_cast<ContextExtras*>(ImGui::GetIO().BackendPlatformUserData);
    ImGui::GetIO().BackendPlatformUserData = nullptr;
    ImGui::DestroyContext(context_);
}

void HeadlessContext::begin_frame(float dt) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    ContextExtras& e = extras();
    // A dt that isn't positive, NaN included, becomes 1/60 s.
    io.DeltaTime = dt > 0 ? dt : 1.0f / 60.0f;
    e.stable_dt = io.DeltaTime;
    // The atlas is built when fonts were rebuilt or Dear ImGui's atlas isn't built yet.
    // GetTexDataAsAlpha8 builds it; no pixels are uploaded, but the id is set so draw commands
    // carry it.
    if (e.prepare_fonts(io, 1.0f) || !io.Fonts->IsBuilt()) {
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
        if (!font_texture_) font_texture_ = allocate_texture();
        io.Fonts->TexID = font_texture_;
    }
    // The wheel is scaled at 65 points per line.
    e.take_wheel(io, 5.0f * 13.0f);
    e.begin_frame();
    ImGui::NewFrame();
    begin_root_window();
}

void HeadlessContext::end_frame() {
    ImGui::End();
    ImGui::Render();
    // Dropping the delta keeps texture changes from piling up across frames.
    extras().textures = {}; // nothing paints them
}

} // namespace window_host
