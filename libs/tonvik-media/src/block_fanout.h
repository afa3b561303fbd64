#pragma once

// The hand-over between the analysis's decoding thread and its measuring threads: a fixed pool of
// blocks of decoded stereo frames that one writer fills in order and every reader reads, each at its
// own pace. A block returns to the pool once all readers are done with it, so the writer runs at most
// a pool's length ahead of the slowest reader and nothing is allocated after construction.
//
//     writer:  while (StereoBlock* b = fan.claim()) { fill b; fan.publish(); }   then close() or stop()
//     reader:  while (const StereoBlock* b = fan.next(i)) { read b; fan.release(i); }
//
// A mutex guards the counters only; blocks are written and read outside it. The writer's publish()
// and a reader's release() take the mutex after touching the block, and claim() and next() take it
// before handing a block out, so the lock orders every write of a block before its reads and every
// read before the block is written again.
//
// Waking a sleeping thread costs far more than a block's hand-over (a cross-core interrupt, dearer
// still in a virtual machine), so sleepers are woken only every kWakeEvery blocks: a reader that ran
// dry sleeps until a batch is waiting, the writer on a full pool until a batch is free. Nobody sleeps
// for ever: a full pool means the slowest reader has kBlocks waiting, so the batch that made it
// full woke it, and the slowest reader releasing kWakeEvery blocks in a row passes a multiple of it.

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace tonvik_media::detail {

// Decoded frames as (left, right) pairs of 32-bit floats: the first two channels of the file, or its
// one channel twice.
struct StereoBlock {
    static constexpr std::size_t kCapacity = 4096; // frames
    std::array<float, 2 * kCapacity> samples;      // interleaved left, right
    std::size_t frames = 0;                        // frames in use, 0 ... kCapacity
};

// any thread: the writer's calls from one thread, each reader's calls from one thread per index.
class BlockFanout {
public:
    // The pool, 2 MiB: how far the writer may run ahead (5.5 s of 48 kHz audio), enough to ride out a
    // thread's time slice lost to other work without stalling the others.
    static constexpr std::size_t kBlocks = 64;
    static constexpr std::size_t kWakeEvery = 8; // blocks; divides kBlocks

    explicit BlockFanout(std::size_t readers);
    BlockFanout(const BlockFanout&) = delete;
    BlockFanout& operator=(const BlockFanout&) = delete;

    // Writer: the next block to fill, once every reader is done with it; null after stop().
    StereoBlock* claim();
    // Writer: hands the claimed block to every reader.
    void publish();
    // Writer: no more blocks; readers finish the published ones and then see the end.
    void close();

    // Any thread: readers leave at their next call without reading further, a waiting writer gets null.
    void stop();

    // Reader `reader`: the next published block, waiting for it; null at the end (closed and every block
    // read) or after stop().
    const StereoBlock* next(std::size_t reader);
    // Reader `reader`: done with the block next() gave.
    void release(std::size_t reader);

private:
    std::uint64_t slowest() const; // the fewest blocks any reader has released; mutex held

    std::unique_ptr<std::array<StereoBlock, kBlocks>> blocks_;
    std::mutex mutex_;
    std::condition_variable space_;       // the writer waits here for a released block
    std::condition_variable published_;   // readers wait here for a published block
    std::uint64_t published_count_ = 0;   // blocks published so far
    std::vector<std::uint64_t> released_; // per reader: blocks released so far
    bool closed_ = false;
    bool stopped_ = false;
};

} // namespace tonvik_media::detail
