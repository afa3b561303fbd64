/*
 * Builds the plug-in editor: the editor shell, wrapped in ResizableEditor, with both sharing one
 * EditorState and one PendingSize.
 */
#include "tonvik_plugin/editor.h"

#include <tonvik_plugin_params/params.h>

#include <framework/resizable_editor.h>
#include <tonvik_editor/editor.h>

namespace tonvik_plugin {

std::unique_ptr<framework::Editor> build_editor(std::shared_ptr<TonvikParams> params, EditorData data) {
    std::shared_ptr<framework::EditorState> editor_state = params->editor_state;
    auto pending = std::make_shared<framework::PendingSize>();
    const window_host::RendererOptions renderer; // no multisampling: the views draw their own edges
    std::unique_ptr<framework::Editor> inner =
        tonvik_editor::create_editor(editor_state, std::move(data), renderer, pending, std::move(params));
    // If the shell cannot be created, null is returned rather than a wrapper around nothing.
    if (!inner) return nullptr;
    return std::make_unique<framework::ResizableEditor>(std::move(inner), std::move(editor_state),
                                                        std::move(pending));
}

} // namespace tonvik_plugin
