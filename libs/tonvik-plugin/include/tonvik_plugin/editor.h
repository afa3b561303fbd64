#pragma once
// The editor's side of a plug-in instance. EditorData (the editor shell's) is built with the plug-in
// object and handed, once, to the editor when the host first asks for one.

#include <tonvik_plugin_params/handover.h>

#include <framework/editor.h>
#include <tonvik_editor/editor_data.h>

#include <memory>

namespace tonvik_plugin {

class TonvikParams;

using EditorData = tonvik_editor::EditorData;

// The editor for these parameters and this data: the editor shell inside the resizable wrapper, so the
// host may resize it and sees the sizes the editor asks for. main thread
std::unique_ptr<framework::Editor> build_editor(std::shared_ptr<TonvikParams> params, EditorData data);

} // namespace tonvik_plugin
