#pragma once
// Per-context state of the window host, reached from editor code through the current Dear ImGui context.

#include "window_host/renderer.h"
#include "window_host/toolkit.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace window_host {

struct ContextExtras {
    float zoom = 1.0f;
    float pixels_per_point = 1.0f; // the root region's, this frame
    // What the current frame asked for.
    std::vector<ViewportCommand> commands;
    bool repaint_now = false;
    std::optional<double> repaint_after;
    std::vector<std::string> urls;
    std::optional<std::string> copied_text;
    std::vector<PaintCallbackEntry> callbacks;
    FontSetup font_setup;
    float font_scale = 0; // the paint scale the atlas was built for; 0: rebuild before the next frame
    // Texture changes not yet handed to a paint.
    TexturesDelta textures;
    std::intptr_t next_texture = 1;
    // Paste: Dear ImGui asks for the clipboard text and keeps the pointer until the next call.
    std::function<std::optional<std::string>()> read_clipboard;
    std::string pasted;

    void begin_frame() {
        commands.clear();
        repaint_now = false;
        repaint_after.reset();
        urls.clear();
        copied_text.reset();
        callbacks.clear();
    }
};

ContextExtras& extras(); // of the current context

// Marks the draw commands of paint callbacks (their user data is the index in `callbacks` + 1).
void paint_callback_marker(const ImDrawList*, const ImDrawCmd*);

} // namespace window_host
