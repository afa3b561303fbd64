#pragma once
// The framework's editor over the window host: Dear ImGui in an X11 window, driven by two closures
// over a shared user state. Its wrapper of the update closure applies the sizes the editor asks for
// (EditorState's requested size) through the host and asks for a paint every frame; the hidden closure and
// the hidden tick reach the window host as they are; the end closure runs when the editor is destroyed.

#include "framework/editor.h"
#include "framework/params.h"

#include <window_host/window.h>

#include <functional>
#include <memory>

namespace framework {

// Runs when a window is created, with the user state locked by the window host. GUI thread
using GuiBuildFn = std::function<void(ImGuiContext&, window_host::WindowQueue&, window_host::UserState&)>;
// Runs once per frame with the user state locked by the wrapper. GUI thread
using GuiUpdateFn = std::function<void(window_host::RootRegion&, const ParamSetter&,
                                       window_host::WindowQueue&, window_host::UserState&)>;

// Runs whenever the window stops being seen (hidden by the host, minimised, closed), with the user state
// locked by the window host. GUI thread
using GuiHiddenFn = window_host::HiddenFn;
// Runs in place of the frames while the window cannot be seen, and once just before it is drawn again
// (window_host::HiddenTickFn), with the user state locked by the window host. GUI thread
using GuiHiddenTickFn = window_host::HiddenTickFn;

// Runs once as the editor is destroyed, after its last window has closed (the plug-in instance goes, the
// application ends), with the user state locked: what must not outlive the editor. main thread
using GuiEndFn = std::function<void(window_host::UserState&)>;

// An editor whose window has the size of `state` (at the host's scale factor, once set). main thread
std::unique_ptr<Editor> create_gui_editor(std::shared_ptr<EditorState> state,
                                          std::shared_ptr<window_host::UserState> user_state,
                                          window_host::RendererOptions renderer, GuiBuildFn build,
                                          GuiUpdateFn update, GuiHiddenFn hidden = {},
                                          GuiHiddenTickFn hidden_tick = {}, GuiEndFn end = {});

// The size request step of the update wrapper, on its own for tests: takes the requested size and, when
// `context` grants it, queues its device pixels (at `pixels_per_point`), sends the root viewport the
// inner size and stores it as the state's size. GUI thread, inside a frame
void apply_requested_size(EditorState& state, GuiContext& context, window_host::WindowQueue& queue,
                          float pixels_per_point);

} // namespace framework
