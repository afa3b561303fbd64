#pragma once
// Per-context state of the toolkit, reached from editor code through the current Dear ImGui context (its
// BackendPlatformUserData). Owned by whoever made the context: a window-host window or a HeadlessContext.

#include "window_host/toolkit.h"

#include <any>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace window_host {

struct ContextExtras {
    ContextExtras();

    std::uint64_t serial; // never reused in the process
    float zoom = 1.0f;
    float pixels_per_point = 1.0f;  // the root region's, this frame
    float stable_dt = 1.0f / 60.0f; // seconds
    // What the current frame asked for.
    std::vector<ViewportCommand> commands;
    bool repaint_now = false;
    std::optional<double> repaint_after;
    std::vector<std::string> urls;
    std::optional<std::string> copied_text;
    std::vector<PaintCallbackEntry> callbacks;
    // Texture changes not yet handed to a paint.
    TexturesDelta textures;
    std::intptr_t next_texture = 1;
    // Paste: Dear ImGui asks for the clipboard text and keeps the pointer until the next call.
    std::function<std::optional<std::string>()> read_clipboard;
    std::string pasted;

    // Wheel: this frame's movement, and the rectangles claimed for it by the previous frame and this one.
    WheelDelta wheel;
    std::vector<std::pair<ImVec2, ImVec2>> wheel_claims, next_wheel_claims;

    // Fonts by (family, size in points), at font_scale device pixels per point.
    FontSetup font_setup;
    std::string default_family;
    float default_size = 13.0f;
    std::set<float> font_sizes; // points
    std::map<std::pair<std::string, float>, ImFont*> fonts;
    float font_scale = 0;     // 0: rebuild before the next frame
    bool fonts_stale = false; // a size or characters were asked for that the atlas lacks
    // Characters beyond the setup's base noted for each font, by (family, size in points).
    struct NotedCharacters {
        CharacterSet known;
        std::vector<ImWchar> extra; // in the order noted
    };
    std::map<std::pair<std::string, float>, NotedCharacters> noted;
    // The inverse of `fonts`, with the font's entry of `noted` once it has one (map nodes stay put).
    struct FontKey {
        std::pair<std::string, float> key;
        NotedCharacters* noted = nullptr;
    };
    std::unordered_map<const ImFont*, FontKey> font_keys;

    std::unordered_map<ImGuiID, std::any> temp;

    // Before Dear ImGui's frame: rebuilds the atlas when due (returns true then, the caller uploads it).
    bool prepare_fonts(ImGuiIO& io, float paint_scale);
    // Before Dear ImGui's frame, after input: takes the wheel away from Dear ImGui over claimed rectangles.
    void take_wheel(ImGuiIO& io, float points_per_line);

    void begin_frame() {
        commands.clear();
        repaint_now = false;
        repaint_after.reset();
        urls.clear();
        copied_text.reset();
        callbacks.clear();
        wheel_claims = std::move(next_wheel_claims);
        next_wheel_claims.clear();
    }
};

ContextExtras& extras(); // of the current context

// The full-screen, undecorated window that is the frame's root region (inside Dear ImGui's frame).
void begin_root_window();

// Marks the draw commands of paint callbacks (their user data is the index in `callbacks` + 1).
void paint_callback_marker(const ImDrawList*, const ImDrawCmd*);

} // namespace window_host
