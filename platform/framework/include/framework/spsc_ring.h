#pragma once
// A bounded single-producer single-consumer ring. A push into a full ring fails (the item is
// dropped, nothing is overwritten, nothing blocks); a pop from an empty ring yields nothing; order
// is preserved. Storage is allocated once, when the ring is made.
//
// Memory orders: the producer publishes an item by a release store of `tail` after writing it;
// the consumer frees a slot by a release store of `head` after reading it. Each side reads the
// other's index with acquire, so a slot is never read before it is written nor written while read.

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

namespace framework {

template <typename T> class SpscRing {
    struct Shared {
        explicit Shared(std::size_t capacity)
            : capacity(capacity)
            , slots(new T[capacity]) {}
        const std::size_t capacity;
        const std::unique_ptr<T[]> slots;
        alignas(64) std::atomic<std::size_t> head{0}; // next slot to read (consumer)
        alignas(64) std::atomic<std::size_t> tail{0}; // next slot to write (producer)
    };

public:
    class Producer {
    public:
        // producer thread only. False when the ring is full: the item is dropped.
        bool push(const T& item) noexcept {
            std::size_t tail = shared_->tail.load(std::memory_order_relaxed);
            if (tail - shared_->head.load(std::memory_order_acquire) == shared_->capacity) return false;
            shared_->slots[tail % shared_->capacity] = item;
            shared_->tail.store(tail + 1, std::memory_order_release);
            return true;
        }
        std::size_t capacity() const noexcept { return shared_->capacity; }

    private:
        friend class SpscRing;
        explicit Producer(std::shared_ptr<Shared> s)
            : shared_(std::move(s)) {}
        std::shared_ptr<Shared> shared_;
    };

    class Consumer {
    public:
        // consumer thread only
        std::optional<T> pop() noexcept {
            std::size_t head = shared_->head.load(std::memory_order_relaxed);
            if (head == shared_->tail.load(std::memory_order_acquire)) return std::nullopt;
            T item = shared_->slots[head % shared_->capacity];
            shared_->head.store(head + 1, std::memory_order_release);
            return item;
        }
        std::size_t capacity() const noexcept { return shared_->capacity; }

    private:
        friend class SpscRing;
        explicit Consumer(std::shared_ptr<Shared> s)
            : shared_(std::move(s)) {}
        std::shared_ptr<Shared> shared_;
    };

    // Makes a ring of `capacity` (> 0) items and splits it into its two ends. any thread
    static std::pair<Producer, Consumer> make(std::size_t capacity) {
        auto shared = std::make_shared<Shared>(capacity);
        return {Producer(shared), Consumer(shared)};
    }
};

} // namespace framework
