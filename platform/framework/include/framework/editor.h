#pragma once
// The plug-in's editor as hosts see it: the CLAP wrapper opens it inside the host's X11 window, the
// standalone host runs it as the application's window. The window itself is the window host's affair
// (framework/gui_editor.h adapts it); this interface knows no toolkit.

#include "framework/editor_state.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace framework {

class GuiContext;

// The host's window the editor opens inside: an X11 window id.
struct ParentWindow {
    unsigned long x11 = 0;
};

struct ResizeHints {
    bool can_resize_horizontally = false;
    bool can_resize_vertically = false;
    bool preserve_aspect_ratio = false;
    std::uint32_t aspect_ratio_width = 1;
    std::uint32_t aspect_ratio_height = 1;
    LogicalSize min_size{1, 1}; // the smallest size set_size grants (not part of CLAP's hints)
};

// An open editor window; dropping it closes the window. Main thread. Neither waits for the editor's thread
// to draw: showing and hiding are carried out as soon as it is free, and once dropped the window no longer
// lies in the host's (the rest of the teardown goes on there; destroying the Editor waits for it).
class EditorWindowHandle {
public:
    virtual ~EditorWindowHandle() = default;
    virtual void set_visible(bool visible) = 0; // asks for the window to be mapped or unmapped
};

class Editor {
public:
    virtual ~Editor() = default;

    // Opens the editor window inside `parent`. `context` takes the editor's parameter gestures and
    // resize requests and must outlive the handle. Throws std::runtime_error with the reason when no
    // window can be opened. main thread
    virtual std::unique_ptr<EditorWindowHandle> spawn(ParentWindow parent, GuiContext& context) = 0;

    // Standalone: runs the editor as a top-level window of the calling thread until the user closes it
    // or `stop` (asked between frames) holds. The window opens no larger than the screen, and the window
    // manager is asked to keep it no smaller than `min_size` (logical pixels). Throws std::runtime_error
    // when no window can be opened. main thread
    virtual void run_top_level(GuiContext& context, LogicalSize min_size,
                               const std::function<bool()>& stop) = 0;

    // The window's size in logical pixels. main thread (the editor's own thread may ask too)
    virtual LogicalSize size() const = 0;

    // Device pixels per logical pixel, set by the host before the window opens; false when the editor
    // follows the system's factor instead. main thread
    virtual bool set_scale_factor(float factor) = 0;

    // A parameter changed outside the editor. any thread
    virtual void param_value_changed(std::string_view id, float normalized_value) {
        (void)id, (void)normalized_value;
    }
    virtual void param_modulation_changed(std::string_view id, float modulation_offset) {
        (void)id, (void)modulation_offset;
    }
    virtual void param_values_changed() {}

    // The host asks for a new size (logical pixels); false refuses it. main thread
    virtual bool set_size(std::uint32_t width, std::uint32_t height) {
        (void)width, (void)height;
        return false;
    }
    // How the host may resize the window; none: not at all. main thread
    virtual std::optional<ResizeHints> resize_hints() const { return std::nullopt; }
};

} // namespace framework
