#pragma once
// The editor window's size record, shared by the parameter set (persisted as "editor-state"),
// the resizable editor wrapper, the window host and the editor shell. Lock-free: every member
// is an atomic, so any thread may read or write it.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace framework {

using LogicalSize = std::pair<std::uint32_t, std::uint32_t>; // (width, height) in logical pixels

class EditorState {
public:
    static constexpr LogicalSize default_size{1100, 740};

    explicit EditorState(LogicalSize initial = default_size)
        : size_(pack(initial)) {}

    // any thread
    LogicalSize size() const noexcept { return unpack(size_.load(std::memory_order_acquire)); }
    void set_size(LogicalSize s) noexcept { size_.store(pack(s), std::memory_order_release); }

    // A size the plug-in asked the host window to take and that is not applied yet.
    std::optional<LogicalSize> requested_size() const noexcept {
        std::uint64_t v = requested_.load(std::memory_order_acquire);
        if (v == no_request) return std::nullopt;
        return unpack(v);
    }
    void set_requested_size(std::optional<LogicalSize> s) noexcept {
        requested_.store(s ? pack(*s) : no_request, std::memory_order_release);
    }
    // Takes the pending request, leaving none.
    std::optional<LogicalSize> take_requested_size() noexcept {
        std::uint64_t v = requested_.exchange(no_request, std::memory_order_acq_rel);
        if (v == no_request) return std::nullopt;
        return unpack(v);
    }

    bool is_open() const noexcept { return open_.load(std::memory_order_acquire); }
    void set_open(bool open) noexcept { open_.store(open, std::memory_order_release); }

private:
    // Width in the high half, height in the low half: both change together in one store.
    static constexpr std::uint64_t pack(LogicalSize s) noexcept {
        return (std::uint64_t{s.first} << 32) | s.second;
    }
    static constexpr LogicalSize unpack(std::uint64_t v) noexcept {
        return {static_cast<std::uint32_t>(v >> 32), static_cast<std::uint32_t>(v)};
    }
    // No real size has both halves at their maximum, so this marks "no request".
    static constexpr std::uint64_t no_request = ~std::uint64_t{0};

    std::atomic<std::uint64_t> size_;
    std::atomic<std::uint64_t> requested_{no_request};
    std::atomic<bool> open_{false};
};

// The persisted form: {"size":[width,height]}. main thread
std::string editor_state_json(const EditorState& state);
// Reads {"size":[w,h]} (or the positional form [[w,h]]) and stores the size; the requested size and the
// open flag are not touched. False, and nothing changed, when the text does not read. main thread
bool restore_editor_state_json(EditorState& state, std::string_view text);

} // namespace framework
