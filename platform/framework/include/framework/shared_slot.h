#pragma once
// An atomically swappable optional shared pointer with one lock-free reader (the audio thread).
//
// The reader takes its own reference for as long as it needs the value, so a value replaced
// meanwhile stays valid until that reference goes. The reader never frees a value: a replaced value
// that the reader may still hold is kept in `retired_` and freed by a later writer call once the
// writer's reference is the only one left (a decoded file can be hundreds of megabytes; freeing it
// would mean a long free and an munmap on the audio thread). The current value sits
// in a small heap "holder"; the reader announces the holder it is copying in `hazard` and re-checks
// that it is still current, and a writer deletes a replaced holder only once the reader is not
// copying it. Readers never wait for writers; writers (any thread, serialised by a mutex the reader
// never touches) wait at most for one shared_ptr copy.

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace framework {

template <typename T> class SharedSlot {
    using Holder = std::shared_ptr<const T>;

public:
    SharedSlot() = default;
    SharedSlot(const SharedSlot&) = delete;
    SharedSlot& operator=(const SharedSlot&) = delete;
    ~SharedSlot() { delete current_.load(std::memory_order_acquire); }

    // The current value, or null. Only the one reader thread (the audio thread) calls it; lock-free,
    // no allocation.
    std::shared_ptr<const T> load() const noexcept {
        for (;;) {
            Holder* holder = current_.load(std::memory_order_seq_cst);
            hazard_.store(holder, std::memory_order_seq_cst);
            if (current_.load(std::memory_order_seq_cst) == holder) {
                std::shared_ptr<const T> copy = holder ? *holder : nullptr;
                hazard_.store(nullptr, std::memory_order_release);
                return copy;
            }
        }
    }

    // Replaces the value (null clears it). any thread but the reader's; may allocate.
    void store(std::shared_ptr<const T> value) {
        Holder* fresh = value ? new Holder(std::move(value)) : nullptr;
        std::lock_guard lock(writers_);
        Holder* old = current_.exchange(fresh, std::memory_order_seq_cst);
        while (old != nullptr && hazard_.load(std::memory_order_seq_cst) == old)
            std::this_thread::yield();
        if (old != nullptr) {
            retired_.push_back(std::move(*old));
            delete old;
        }
        release_retired();
    }

    // Frees the replaced values the reader no longer holds. any thread but the reader's.
    void collect() {
        std::lock_guard lock(writers_);
        release_retired();
    }

    // The current value, read from a writer's side (any thread but the reader's).
    std::shared_ptr<const T> get() const {
        std::lock_guard lock(writers_);
        Holder* holder = current_.load(std::memory_order_acquire);
        return holder ? *holder : nullptr;
    }

private:
    // With the value no longer current the reader cannot take a new reference, so a use count of one
    // means ours is the last and freeing happens here, on the writer's thread.
    void release_retired() {
        std::erase_if(retired_, [](const Holder& value) { return value.use_count() == 1; });
    }

    std::atomic<Holder*> current_{nullptr};
    mutable std::atomic<Holder*> hazard_{nullptr};
    mutable std::mutex writers_;
    std::vector<Holder> retired_; // replaced values the reader may still hold; guarded by writers_
};

} // namespace framework
