#pragma once
// The editor shell: wires the editor data and its closures (window built, each frame, window hidden, the
// hidden tick) into the framework's GUI editor. The window is laid out every frame as the bottom bar plus
// the central dashboard.

#include "tonvik_editor/editor_data.h"
#include "tonvik_editor/standalone.h"

#include <framework/editor.h>
#include <framework/resizable_editor.h>
#include <window_host/renderer.h>

#include <memory>

namespace tonvik_plugin {
class TonvikParams;
}

namespace tonvik_editor {

// What the editor's closures hold besides the editor data.
struct Captures {
    std::shared_ptr<framework::EditorState> editor_state;
    std::shared_ptr<framework::PendingSize> pending;
    std::shared_ptr<tonvik_plugin::TonvikParams> params;
};

struct EditorShared; // the editor data behind the window host's lock (frame.h)

// The framework's GUI editor owning `data`. main thread
std::unique_ptr<framework::Editor> create_editor(std::shared_ptr<framework::EditorState> editor_state,
                                                 EditorData data, window_host::RendererOptions renderer,
                                                 std::shared_ptr<framework::PendingSize> pending,
                                                 std::shared_ptr<tonvik_plugin::TonvikParams> params);
// The same over editor data shared with the caller, who may look at it under its lock (tests). main thread
std::unique_ptr<framework::Editor> create_editor(std::shared_ptr<framework::EditorState> editor_state,
                                                 std::shared_ptr<EditorShared> shared,
                                                 window_host::RendererOptions renderer,
                                                 std::shared_ptr<framework::PendingSize> pending,
                                                 std::shared_ptr<tonvik_plugin::TonvikParams> params);

} // namespace tonvik_editor
