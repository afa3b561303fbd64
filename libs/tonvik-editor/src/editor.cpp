/*
 * Keeps the process-wide standalone services pointer behind a mutex and builds the GUI editor
 * around an `EditorShared`. The framework's build, frame, hidden, hidden-tick and end callbacks
 * are each forwarded to the matching tonvik_editor handler, along with the `EditorData` inside the
 * shared state and one `Captures` value copied into every callback. `set_standalone_services` may
 * be called from any thread; readers get their own `shared_ptr` copy.
 */
#include "tonvik_editor/editor.h"

#include "tonvik_editor/frame.h"

#include <framework/gui_editor.h>

#include <mutex>

namespace tonvik_editor {

namespace {

std::mutex services_mutex;
// Null when no standalone services are set; the callers shown treat null as "nothing standalone to
// do" and return early.
std::shared_ptr<StandaloneServices> services;

} // namespace

void set_standalone_services(std::shared_ptr<StandaloneServices> s) {
    std::lock_guard lock(services_mutex);
    services = std::move(s);
}

std::shared_ptr<StandaloneServices> standalone_services() {
    std::lock_guard lock(services_mutex);
    // Returns a copy made under the lock, so a caller keeps the services alive even if they are
    // replaced during its use.
    return services;
}

std::unique_ptr<framework::Editor> create_editor(std::shared_ptr<framework::EditorState> editor_state,
                                                 EditorData data, window_host::RendererOptions renderer,
                                                 std::shared_ptr<framework::PendingSize> pending,
                                                 std::shared_ptr<tonvik_plugin::TonvikParams> params) {
    // Wraps the plain data in a new `EditorShared` and delegates to the overload below.
    return create_editor(std::move(editor_state), std::make_shared<EditorShared>(std::move(data)), renderer,
                         std::move(pending), std::move(params));
}

std::unique_ptr<framework::Editor> create_editor(std::shared_ptr<framework::EditorState> editor_state,
                                                 std::shared_ptr<EditorShared> shared,
                                                 window_host::RendererOptions renderer,
                                                 std::shared_ptr<framework::PendingSize> pending,
                                                 std::shared_ptr<tonvik_plugin::TonvikParams> params) {
    // `editor_state` is copied into `captures` here, before the next statement moves it into the
    // framework; `pending` and `params` live only in `captures` from now on.
    const Captures captures{editor_state, std::move(pending), std::move(params)};
    return framework::create_gui_editor(
        std::move(editor_state), shared, renderer,
        [captures](ImGuiContext&, window_host::WindowQueue&, window_host::UserState& state) {
            // The downcast relies on the `UserState` handed back being the `EditorShared` passed
            // in as `shared`.
            on_editor_build(static_cast<EditorShared&>(state).data, captures);
        },
        [captures](window_host::RootRegion&, const framework::ParamSetter& setter,
                   window_host::WindowQueue& queue, window_host::UserState& state) {
            on_editor_frame(setter, static_cast<EditorShared&>(state).data, captures, queue);
        },
        [captures](window_host::UserState& state) {
            on_editor_hidden(static_cast<EditorShared&>(state).data, captures);
        },
        [captures](window_host::UserState& state, float dt) {
            on_editor_hidden_tick(static_cast<EditorShared&>(state).data, captures, dt);
        },
        // No window opens again: the plug-in instance goes, or the application ends.
        [](window_host::UserState& state) {
            save_before_end(static_cast<EditorShared&>(state).data, end_wait);
        });
}

} // namespace tonvik_editor
