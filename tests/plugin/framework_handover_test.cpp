// The lock-free hand-overs between the audio thread and the GUI: order, loss rules and integrity
// with both sides running at full speed (also run under ThreadSanitizer).

#include "framework/shared_slot.h"
#include "framework/spsc_ring.h"
#include "framework/triple_buffer.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

// The ends are taken as plain references, not structured bindings: clang 14 cannot capture those.

namespace {

using framework::SharedSlot;
using framework::SpscRing;
using framework::TripleBuffer;

TEST(SpscRing, FullRingDropsNewItemsAndKeepsOrder) {
    auto ends = SpscRing<int>::make(4);
    auto& producer = ends.first;
    auto& consumer = ends.second;
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(producer.push(i));
    EXPECT_FALSE(producer.push(99)); // full: dropped, nothing overwritten
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(consumer.pop(), i);
    EXPECT_EQ(consumer.pop(), std::nullopt);
    EXPECT_TRUE(producer.push(5)); // room again after draining
    EXPECT_EQ(consumer.pop(), 5);
}

TEST(SpscRing, ConcurrentProducerAndConsumerPreserveOrder) {
    auto ends = SpscRing<std::uint64_t>::make(1024);
    auto& producer = ends.first;
    auto& consumer = ends.second;
    constexpr std::uint64_t count = 2'000'000;
    std::thread writer([&] {
        for (std::uint64_t i = 0; i < count;)
            if (producer.push(i)) ++i;
    });
    std::uint64_t expected = 0;
    while (expected < count) {
        if (auto item = consumer.pop()) {
            ASSERT_EQ(*item, expected);
            ++expected;
        }
    }
    writer.join();
    EXPECT_EQ(consumer.pop(), std::nullopt);
}

TEST(SpscRing, ProducerThatNeverWaitsLosesOnlyWhatDidNotFit) {
    // The audio side never retries: every item is either received in order or counted as dropped.
    auto ends = SpscRing<std::uint64_t>::make(256);
    auto& producer = ends.first;
    auto& consumer = ends.second;
    constexpr std::uint64_t count = 1'000'000;
    std::atomic<bool> done{false};
    std::uint64_t dropped = 0;
    std::thread writer([&] {
        for (std::uint64_t i = 0; i < count; ++i)
            if (!producer.push(i)) ++dropped;
        done.store(true, std::memory_order_release);
    });
    std::uint64_t received = 0, last = 0;
    bool any = false;
    for (;;) {
        bool finished = done.load(std::memory_order_acquire);
        while (auto item = consumer.pop()) {
            if (any) {
                ASSERT_GT(*item, last);
            }
            last = *item;
            any = true;
            ++received;
        }
        if (finished) break;
    }
    writer.join();
    EXPECT_EQ(received + dropped, count);
}

TEST(TripleBuffer, StartsWithInitialValueAndHandsOverOnlyTheNewest) {
    auto ends = TripleBuffer<int>::make(7);
    auto& writer = ends.first;
    auto& reader = ends.second;
    auto first = reader.read();
    EXPECT_EQ(first.value, 7);
    EXPECT_FALSE(first.fresh);

    writer.publish(1);
    writer.publish(2); // replaces 1 unseen
    auto second = reader.read();
    EXPECT_EQ(second.value, 2);
    EXPECT_TRUE(second.fresh);
    auto again = reader.read();
    EXPECT_EQ(again.value, 2); // nothing new: the same value again
    EXPECT_FALSE(again.fresh);
}

// Every word is derived from one counter, so a torn value shows as words that disagree.
struct Record {
    std::array<std::uint64_t, 13> words;
    static Record of(std::uint64_t n) {
        Record r;
        for (std::size_t i = 0; i < r.words.size(); ++i)
            r.words[i] = n * 31 + i;
        return r;
    }
    bool consistent() const { return *this == of(words[0] / 31); }
    bool operator==(const Record&) const = default;
};

TEST(TripleBuffer, ConcurrentReaderNeverSeesATornOrOlderValue) {
    auto ends = TripleBuffer<Record>::make(Record::of(0));
    auto& writer = ends.first;
    auto& reader = ends.second;
    constexpr std::uint64_t count = 1'000'000;
    std::atomic<bool> done{false};
    std::thread audio([&] {
        for (std::uint64_t n = 1; n <= count; ++n)
            writer.publish(Record::of(n));
        done.store(true, std::memory_order_release);
    });
    std::uint64_t last = 0;
    for (;;) {
        bool finished = done.load(std::memory_order_acquire);
        auto read = reader.read();
        ASSERT_TRUE(read.value.consistent());
        std::uint64_t n = read.value.words[0] / 31;
        if (read.fresh) {
            ASSERT_GT(n, last);
        } else {
            ASSERT_EQ(n, last);
        }
        last = n;
        if (finished && !read.fresh) break;
    }
    audio.join();
    EXPECT_EQ(last, count); // the last published value is the one the reader ends with
}

TEST(SharedSlot, ReplacedValueStaysValidWhileTheReaderHoldsIt) {
    SharedSlot<std::vector<int>> slot;
    EXPECT_EQ(slot.load(), nullptr);
    slot.store(std::make_shared<const std::vector<int>>(3, 1));
    auto held = slot.load();
    std::weak_ptr<const std::vector<int>> watch = held;
    slot.store(nullptr);
    EXPECT_EQ(slot.load(), nullptr);
    EXPECT_EQ(slot.get(), nullptr);
    ASSERT_FALSE(watch.expired()); // the reader's reference keeps the old value alive
    EXPECT_EQ(*held, std::vector<int>(3, 1));
    held.reset();
    EXPECT_FALSE(watch.expired()); // the reader never frees a value, even holding the last reference
    slot.collect();
    EXPECT_TRUE(watch.expired()); // the writer's side frees it
}

TEST(SharedSlot, AValueTheReaderStillHoldsIsFreedByALaterStore) {
    SharedSlot<int> slot;
    slot.store(std::make_shared<const int>(1));
    auto held = slot.load();
    std::weak_ptr<const int> watch = held;
    slot.store(std::make_shared<const int>(2)); // replaced while held: kept for the writer to free
    held.reset();
    EXPECT_FALSE(watch.expired());
    std::weak_ptr<const int> second = slot.get();
    slot.store(nullptr);
    EXPECT_TRUE(watch.expired());
    EXPECT_TRUE(second.expired()); // not held by the reader: freed by the store that replaced it
}

TEST(SharedSlot, ConcurrentSwapsNeverHandTheReaderAFreedOrMixedValue) {
    SharedSlot<std::vector<std::uint32_t>> slot;
    constexpr std::uint32_t swaps = 20'001; // the last store holds a value
    std::atomic<bool> done{false};
    std::thread gui([&] {
        for (std::uint32_t n = 1; n <= swaps; ++n)
            slot.store(n % 5 == 0 ? nullptr : std::make_shared<const std::vector<std::uint32_t>>(64, n));
        done.store(true, std::memory_order_release);
    });
    std::uint64_t loads = 0;
    // Keep reading until the writer is done, and at least a while even if it finished before we began.
    while (!done.load(std::memory_order_acquire) || loads < 1000) {
        auto file = slot.load();
        ++loads;
        if (!file) continue;
        ASSERT_EQ(file->size(), 64u);
        std::uint32_t n = file->front();
        for (std::uint32_t x : *file)
            ASSERT_EQ(x, n);
    }
    gui.join();
    EXPECT_GT(loads, 0u);
    ASSERT_NE(slot.load(), nullptr);
    EXPECT_EQ(slot.load()->front(), swaps);
}

} // namespace
