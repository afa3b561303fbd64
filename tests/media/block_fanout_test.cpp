// The hand-over between the analysis's decoding thread and its measuring threads. Also run under
// ThreadSanitizer.

#include "block_fanout.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

using tonvik_media::detail::BlockFanout;
using tonvik_media::detail::StereoBlock;

namespace {

// Block b holds b + 1 frames (up to the capacity), every sample the value of b.
void fill(StereoBlock& block, std::uint32_t b) {
    block.frames = std::min<std::size_t>(b + 1, StereoBlock::kCapacity);
    for (std::size_t i = 0; i < 2 * block.frames; ++i)
        block.samples[i] = float(b);
}

// Polls `done` until it holds or a generous deadline passes.
bool wait_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace

// Every reader gets every block once, in order, with what the writer put in; readers of different
// speeds hold the writer back (the pool is much smaller than the stream), and a count that is not a
// multiple of the wake-up batch still reaches the end.
TEST(BlockFanout, EveryReaderReadsEveryBlockInOrder) {
    constexpr std::uint32_t kCount = 40 * BlockFanout::kBlocks + 3;
    constexpr std::size_t kReaders = 3;
    BlockFanout fan(kReaders);
    std::vector<std::uint32_t> seen(kReaders, 0), wrong(kReaders, 0);
    std::vector<std::thread> readers;
    for (std::size_t r = 0; r < kReaders; ++r) {
        readers.emplace_back([&, r] {
            while (const StereoBlock* b = fan.next(r)) {
                const std::uint32_t expected = seen[r]++;
                bool ok = b->frames == std::min<std::size_t>(expected + 1, StereoBlock::kCapacity);
                for (std::size_t i = 0; ok && i < 2 * b->frames; i += 97)
                    ok = b->samples[i] == float(expected);
                if (!ok) ++wrong[r];
                if (r == 1 && expected % 16 == 0) std::this_thread::yield(); // one slower reader
                fan.release(r);
            }
        });
    }
    for (std::uint32_t b = 0; b < kCount; ++b) {
        StereoBlock* block = fan.claim();
        ASSERT_NE(block, nullptr);
        fill(*block, b);
        fan.publish();
    }
    fan.close();
    for (auto& t : readers)
        t.join();
    for (std::size_t r = 0; r < kReaders; ++r) {
        EXPECT_EQ(seen[r], kCount) << "reader " << r;
        EXPECT_EQ(wrong[r], 0u) << "reader " << r;
    }
}

// A close with fewer blocks than a wake-up batch still wakes the readers; none at all ends them at once.
TEST(BlockFanout, CloseWakesReadersOfAShortStream) {
    for (std::uint32_t count : {0u, 1u, std::uint32_t(BlockFanout::kWakeEvery - 1)}) {
        SCOPED_TRACE(count);
        BlockFanout fan(2);
        std::atomic<std::uint32_t> read{0};
        std::vector<std::thread> readers;
        for (std::size_t r = 0; r < 2; ++r) {
            readers.emplace_back([&, r] {
                while (fan.next(r)) {
                    read.fetch_add(1);
                    fan.release(r);
                }
            });
        }
        for (std::uint32_t b = 0; b < count; ++b) {
            fill(*fan.claim(), b);
            fan.publish();
        }
        fan.close();
        for (auto& t : readers)
            t.join();
        EXPECT_EQ(read.load(), 2 * count);
    }
}

// stop() releases a writer that waits on a full pool (one reader never reads) and readers that wait
// on an empty one; afterwards nothing more is handed out.
TEST(BlockFanout, StopReleasesEveryWaiter) {
    BlockFanout fan(2);
    std::atomic<bool> writer_done{false};
    std::atomic<std::uint32_t> claimed{0};
    std::thread writer([&] {
        while (StereoBlock* b = fan.claim()) { // reader 1 never reads: the pool fills up
            fill(*b, claimed.fetch_add(1));
            fan.publish();
        }
        writer_done = true;
    });
    std::atomic<std::uint32_t> read{0};
    std::thread reader([&] { // reads everything, then waits on the empty pool
        while (fan.next(0)) {
            read.fetch_add(1);
            fan.release(0);
        }
    });
    // The writer is held back once the pool is full and reader 0 has caught up.
    EXPECT_TRUE(wait_until(
        [&] { return claimed.load() >= BlockFanout::kBlocks && read.load() >= BlockFanout::kBlocks; }));
    EXPECT_EQ(claimed.load(), BlockFanout::kBlocks);
    EXPECT_FALSE(writer_done.load());
    fan.stop();
    writer.join();
    reader.join();
    EXPECT_TRUE(writer_done.load());
    EXPECT_EQ(fan.claim(), nullptr);
    EXPECT_EQ(fan.next(1), nullptr); // reader 1's blocks are not handed out after a stop
}
