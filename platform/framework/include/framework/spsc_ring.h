#pragma once
// A bounded single-producer single-consumer ring. A push into a full ring fails (the item is
// dropped, nothing is overwritten, nothing blocks); a pop from an empty ring yields nothing; order
// is preserved. Storage is allocated once, when the ring is made.
//
// Memory orders: the producer publishes an item by a release store of `tail` after writing it;
// the consumer frees a slot by a release store of `head` after reading it. Each side reads the
// other's index with acquire, so a slot is never read before it is written nor written while read.
// Each side keeps the other's index as last seen and re-reads it only when the ring looks full (or
// empty), so the two sides rarely touch each other's cache line.

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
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
            if (tail - head_seen_ == shared_->capacity) {
                head_seen_ = shared_->head.load(std::memory_order_acquire);
                if (tail - head_seen_ == shared_->capacity) return false;
            }
            shared_->slots[tail & (shared_->capacity - 1)] = item;
            shared_->tail.store(tail + 1, std::memory_order_release);
            return true;
        }
        std::size_t capacity() const noexcept { return shared_->capacity; }

    private:
        friend class SpscRing;
        explicit Producer(std::shared_ptr<Shared> s)
            : shared_(std::move(s)) {}
        std::shared_ptr<Shared> shared_;
        std::size_t head_seen_ = 0; // the consumer's index as last read: re-read when the ring looks full
    };

    class Consumer {
    public:
        // consumer thread only
        std::optional<T> pop() noexcept {
            std::size_t head = shared_->head.load(std::memory_order_relaxed);
            if (head == tail_seen_) {
                tail_seen_ = shared_->tail.load(std::memory_order_acquire);
                if (head == tail_seen_) return std::nullopt;
            }
            T item = shared_->slots[head & (shared_->capacity - 1)];
            shared_->head.store(head + 1, std::memory_order_release);
            return item;
        }
        std::size_t capacity() const noexcept { return shared_->capacity; }

    private:
        friend class SpscRing;
        explicit Consumer(std::shared_ptr<Shared> s)
            : shared_(std::move(s)) {}
        std::shared_ptr<Shared> shared_;
        std::size_t tail_seen_ = 0; // the producer's index as last read: re-read when the ring looks empty
    };

    // Makes a ring of `capacity` items and splits it into its two ends. The capacity is a power of
    // two, so a slot index is a mask rather than a division on the audio thread. any thread
    static std::pair<Producer, Consumer> make(std::size_t capacity) {
        if (capacity == 0 || (capacity & (capacity - 1)) != 0)
            throw std::invalid_argument("SpscRing capacity must be a power of two");
        auto shared = std::make_shared<Shared>(capacity);
        return {Producer(shared), Consumer(shared)};
    }
};

} // namespace framework
