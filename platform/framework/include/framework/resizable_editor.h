#pragma once
// Makes an editor resizable by the host: hosts may size the window freely down to 420 × 360 logical
// pixels, and a size the editor's own code asks for is what the host is told. PendingSize is the shared
// record of the last size asked for, by the host or by the editor.

#include "framework/editor.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>

namespace framework {

class PendingSize {
public:
    // any thread; the lock is held only for the read or the store
    std::optional<LogicalSize> get() const {
        std::lock_guard lock(mutex_);
        return size_;
    }
    void set(LogicalSize size) {
        std::lock_guard lock(mutex_);
        size_ = size;
    }
    // Stores `size` unless it is already the pending size; true when it changed.
    bool replace(LogicalSize size) {
        std::lock_guard lock(mutex_);
        if (size_ == size) return false;
        size_ = size;
        return true;
    }

private:
    mutable std::mutex mutex_;
    std::optional<LogicalSize> size_;
};

// The smallest editor window, logical pixels: no size below it is ever asked of a host or a window.
inline constexpr LogicalSize min_editor_size{420, 360};

// `size`, each side at least the minimum.
constexpr LogicalSize at_least_minimum(LogicalSize size) {
    return {std::max(size.first, min_editor_size.first), std::max(size.second, min_editor_size.second)};
}

// Asks for a window size from the editor's own code (at least the minimum): the pending size for the host,
// the requested size for the window host. GUI thread
inline void request_window_size(PendingSize& pending, EditorState& state, LogicalSize size) {
    size = at_least_minimum(size);
    pending.set(size);
    state.set_requested_size(size);
}

class ResizableEditor final : public Editor {
public:
    static constexpr LogicalSize min_size = min_editor_size;

    ResizableEditor(std::unique_ptr<Editor> inner, std::shared_ptr<EditorState> editor_state,
                    std::shared_ptr<PendingSize> pending)
        : inner_(std::move(inner))
        , editor_state_(std::move(editor_state))
        , pending_(std::move(pending)) {}

    std::unique_ptr<EditorWindowHandle> spawn(ParentWindow parent, GuiContext& context) override {
        return inner_->spawn(parent, context);
    }
    void run_top_level(GuiContext& context, LogicalSize min_size,
                       const std::function<bool()>& stop) override {
        inner_->run_top_level(context, min_size, stop);
    }
    // The pending size when there is one, else the inner editor's. main thread
    LogicalSize size() const override {
        if (auto pending = pending_->get()) return *pending;
        return inner_->size();
    }
    bool set_scale_factor(float factor) override { return inner_->set_scale_factor(factor); }
    void param_value_changed(std::string_view id, float v) override { inner_->param_value_changed(id, v); }
    void param_modulation_changed(std::string_view id, float m) override {
        inner_->param_modulation_changed(id, m);
    }
    void param_values_changed() override { inner_->param_values_changed(); }

    // Clamps to the minimum and requests that size; always true (a host asking for less gets the minimum).
    // main thread; also the editor's thread, when the CLAP wrapper takes the editor back to the size of
    // the host's window after a refusal there (only the pending size's lock and atomics are touched)
    bool set_size(std::uint32_t width, std::uint32_t height) override {
        const LogicalSize size = at_least_minimum({width, height});
        if (!pending_->replace(size)) return true;
        editor_state_->set_requested_size(size);
        return true;
    }
    std::optional<ResizeHints> resize_hints() const override {
        return ResizeHints{true, true, false, 1, 1, min_size};
    }

private:
    std::unique_ptr<Editor> inner_;
    std::shared_ptr<EditorState> editor_state_;
    std::shared_ptr<PendingSize> pending_;
};

} // namespace framework
