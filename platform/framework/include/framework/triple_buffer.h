#pragma once
// A lock-free triple buffer: one writer publishes whole values, one reader takes the newest.
// Neither side blocks or allocates; the reader never sees a partly written value; a value published
// while the previous one was not read replaces it unseen.
//
// Three slots: the writer owns one, the reader owns one, the third is the "back" slot. Publishing
// writes the writer's slot and swaps it with the back slot (acq_rel exchange, with a "fresh" bit);
// reading swaps the reader's slot with the back slot only when the fresh bit is set.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

namespace framework {

template <typename T> class TripleBuffer {
    static constexpr std::uint8_t index_mask = 0x3;
    static constexpr std::uint8_t fresh_bit = 0x4;

    struct Shared {
        explicit Shared(const T& initial) {
            for (auto& slot : slots)
                slot.value = initial;
        }
        struct alignas(64) Slot {
            T value;
        };
        std::array<Slot, 3> slots;
        alignas(64) std::atomic<std::uint8_t> back{1}; // index of the back slot | fresh_bit
    };

public:
    class Writer {
    public:
        // writer thread only
        void publish(const T& value) noexcept {
            shared_->slots[own_].value = value;
            own_ = shared_->back.exchange(own_ | fresh_bit, std::memory_order_acq_rel) & index_mask;
        }

    private:
        friend class TripleBuffer;
        explicit Writer(std::shared_ptr<Shared> s)
            : shared_(std::move(s)) {}
        std::shared_ptr<Shared> shared_;
        std::uint8_t own_ = 0;
    };

    class Reader {
    public:
        struct Read {
            const T& value; // valid until the next read
            bool fresh;     // published since the previous read
        };
        // reader thread only
        Read read() noexcept {
            bool fresh = (shared_->back.load(std::memory_order_relaxed) & fresh_bit) != 0;
            if (fresh) own_ = shared_->back.exchange(own_, std::memory_order_acq_rel) & index_mask;
            return {shared_->slots[own_].value, fresh};
        }

    private:
        friend class TripleBuffer;
        explicit Reader(std::shared_ptr<Shared> s)
            : shared_(std::move(s)) {}
        std::shared_ptr<Shared> shared_;
        std::uint8_t own_ = 2;
    };

    // Every slot starts as `initial`, nothing fresh. any thread
    static std::pair<Writer, Reader> make(const T& initial) {
        auto shared = std::make_shared<Shared>(initial);
        return {Writer(shared), Reader(shared)};
    }
};

} // namespace framework
