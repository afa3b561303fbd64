#include "extras.h"

#include <cassert>
#include <cmath>
#include <stdexcept>

namespace window_host {

ContextExtras& extras() {
    auto* e = ImGui::GetCurrentContext() ? static_cast<ContextExtras*>(ImGui::GetIO().BackendPlatformUserData)
                                         : nullptr;
    if (!e) throw std::logic_error("no window-host context is current");
    return *e;
}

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
    if (zoom > 0.0f && std::isfinite(zoom)) extras().zoom = zoom;
}
float pixels_per_point() {
    return extras().pixels_per_point;
}
void send_viewport_command(ViewportCommand command) {
    extras().commands.push_back(command);
}
void set_fonts(FontSetup setup) {
    auto& e = extras();
    e.font_setup = std::move(setup);
    e.font_scale = 0;
}
void request_repaint() {
    extras().repaint_now = true;
}
void request_repaint_after(double seconds) {
    auto& e = extras();
    if (!(seconds >= 0)) return;
    e.repaint_after = e.repaint_after ? std::min(*e.repaint_after, seconds) : seconds;
}
void open_url(std::string url) {
    extras().urls.push_back(std::move(url));
}

ImTextureID allocate_texture() {
    // Ids are small integers carried in the pointer-sized ImTextureID.
    return reinterpret_cast<ImTextureID>(extras().next_texture++);
}
void set_texture(ImageDelta delta) {
    extras().textures.set.push_back(std::move(delta));
}
void free_texture(ImTextureID id) {
    extras().textures.free.push_back(id);
}

void paint_callback_marker(const ImDrawList*, const ImDrawCmd*) {}

void add_paint_callback(ImDrawList* list, const ImVec2& min, const ImVec2& max,
                        std::shared_ptr<PaintCallback> callback) {
    auto& e = extras();
    e.callbacks.push_back({std::move(callback), min, max});
    list->AddCallback(paint_callback_marker, reinterpret_cast<void*>(e.callbacks.size()));
}

} // namespace window_host
