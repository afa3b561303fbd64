/*
 * Builds the GUI editor: GuiEditor keeps the closures and shared state, and every window it opens,
 * whether spawned into a parent or run top-level, gets freshly assembled options. In those options
 * the update closure applies any pending size request, asks for a repaint, then calls the user's
 * update with the user state locked and a ParamSetter over the context. A scale factor set earlier
 * is carried into the next window's options. The destructor first finishes closing windows, then
 * runs the end closure under the user-state lock.
 */
#include "framework/gui_editor.h"

#include <framework/log.h>
#include <window_host/toolkit.h>

#include <cmath>
#include <exception>
#include <mutex>
#include <optional>

namespace framework {

namespace {

// Converts points to device pixels by rounding the product and saturating at the uint32 maximum;
// for example, 101 points at 1.5 gives 151.5, which rounds to 152.
std::uint32_t device_pixels(std::uint32_t logical, float pixels_per_point) {
    const double r = std::round(double(logical) * double(pixels_per_point)); // half away from zero
    // The negated comparison also sends NaN to 0, along with zero and negative products.
    if (!(r > 0)) return 0;
    return r >= 4294967295.0 ? 4294967295u : std::uint32_t(r);
}

class WindowHandle final : public EditorWindowHandle {
public:
    explicit WindowHandle(window_host::EditorHandle handle)
        : handle_(std::move(handle)) {}
    void set_visible(bool visible) override { handle_.set_visible(visible); }

private:
    window_host::EditorHandle handle_;
};

class GuiEditor final : public Editor {
public:
    GuiEditor(std::shared_ptr<EditorState> state, std::shared_ptr<window_host::UserState> user_state,
              window_host::RendererOptions renderer, GuiBuildFn build, GuiUpdateFn update, GuiHiddenFn hidden,
              GuiHiddenTickFn hidden_tick, GuiEndFn end)
        : state_(std::move(state))
        , user_state_(std::move(user_state))
        , renderer_(renderer)
        , build_(std::move(build))
        , update_(std::move(update))
        , hidden_(std::move(hidden))
        , hidden_tick_(std::move(hidden_tick))
        , end_(std::move(end)) {}

    // A window closed last may still be torn down on the GUI thread, running the closures for the last
    // time: they finish before the end step and before what they capture goes.
    ~GuiEditor() override {
        window_host::finish_closing();
        // Without an end closure or a user state to pass it, destruction only waits for the
        // closing windows.
        if (!end_ || !user_state_) return;
        std::lock_guard lock(user_state_->mutex);
        try {
            end_(*user_state_);
        } catch (const std::exception& e) {
            logger("framework")->error("the editor's end step failed: {}", e.what());
        }
    }

    std::unique_ptr<EditorWindowHandle> spawn(ParentWindow parent, GuiContext& context) override {
        return std::make_unique<WindowHandle>(window_host::spawn_editor_window(options(context), parent.x11));
    }

    void run_top_level(GuiContext& context, LogicalSize min_size,
                       const std::function<bool()>& stop) override {
        window_host::run_editor_window(options(context), min_size, stop);
    }

    // A request that no frame has applied yet is reported ahead of the stored size.
    LogicalSize size() const override { return state_->requested_size().value_or(state_->size()); }

    bool set_scale_factor(float factor) override {
        // Zero, negative, NaN and infinite factors are refused and leave the previous scale in
        // place. Windows that are already open keep the scale they were built with.
        if (!(factor > 0) || !std::isfinite(factor)) return false;
        scale_ = factor; // the next window opens at this scale
        return true;
    }

private:
    window_host::EditorWindowOptions options(GuiContext& context) const {
        window_host::EditorWindowOptions o;
        o.state = state_;
        o.scale_factor = scale_;
        o.gpu = renderer_;
        o.build = build_;
        o.hidden = hidden_;
        o.hidden_tick = hidden_tick_;
        o.user_state = user_state_;
        // The state and update closure are captured by copy, but the context only by raw pointer,
        // so it must outlive the window. The size step and the repaint request run before the
        // user-state lock is taken.
        o.update = [state = state_, update = update_,
                    context = &context](window_host::RootRegion& root, window_host::WindowQueue& queue,
                                        window_host::UserState& user_state) {
            apply_requested_size(*state, *context, queue, root.pixels_per_point);
            window_host::request_repaint();
            std::lock_guard lock(user_state.mutex);
            const ParamSetter setter(*context);
            update(root, setter, queue, user_state);
        };
        return o;
    }

    std::shared_ptr<EditorState> state_;
    std::shared_ptr<window_host::UserState> user_state_;
    window_host::RendererOptions renderer_;
    GuiBuildFn build_;
    GuiUpdateFn update_;
    GuiHiddenFn hidden_;
    GuiHiddenTickFn hidden_tick_;
    GuiEndFn end_;
    std::optional<double> scale_;
};

} // namespace

void apply_requested_size(EditorState& state, GuiContext& context, window_host::WindowQueue& queue,
                          float pixels_per_point) {
    const std::optional<LogicalSize> requested = state.take_requested_size();
    if (!requested || !context.request_resize()) return; // a refused request is dropped
    const auto [w, h] = *requested;
    // The queue takes device pixels while the viewport command takes points; for example, 800×600
    // at 2.0 queues 1600×1200 and sends 800, 600.
    queue.physical_size = {device_pixels(w, pixels_per_point), device_pixels(h, pixels_per_point)};
    window_host::send_viewport_command(window_host::InnerSizeCommand{float(w), float(h)});
    // The size is stored only once the request is granted. Because the request was already taken,
    // size() then returns this value.
    state.set_size(*requested);
}

std::unique_ptr<Editor> create_gui_editor(std::shared_ptr<EditorState> state,
                                          std::shared_ptr<window_host::UserState> user_state,
                                          window_host::RendererOptions renderer, GuiBuildFn build,
                                          GuiUpdateFn update, GuiHiddenFn hidden, GuiHiddenTickFn hidden_tick,
                                          GuiEndFn end) {
    return std::make_unique<GuiEditor>(std::move(state), std::move(user_state), renderer, std::move(build),
                                       std::move(update), std::move(hidden), std::move(hidden_tick),
                                       std::move(end));
}

} // namespace framework
