/*
 * Tracks positions, not slots. The writer's position is published_count_, each reader's is its
 * entry in released_, and a block's slot is its position modulo kBlocks. claim() and next() wait
 * on these counters, publish() and release() advance them, close() ends the readers' waits, and
 * stop() ends every wait.
 */
#include "block_fanout.h"

#include <algorithm>

namespace tonvik_media::detail {

BlockFanout::BlockFanout(std::size_t readers)
    : blocks_(std::make_unique<std::array<StereoBlock, kBlocks>>())
    , released_(readers, 0) {}

std::uint64_t BlockFanout::slowest() const {
    // With no readers the slowest position is the writer's own, so claim() never waits.
    return released_.empty() ? published_count_ : *std::min_element(released_.begin(), released_.end());
}

StereoBlock* BlockFanout::claim() {
    std::unique_lock lock(mutex_);
    // Full means kBlocks outstanding. With 70 published and the slowest reader at 6, the writer
    // waits until that reader releases one.
    space_.wait(lock, [&] { return stopped_ || published_count_ - slowest() < kBlocks; });
    if (stopped_) return nullptr;
    return &(*blocks_)[published_count_ % kBlocks];
}

void BlockFanout::publish() {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        ++published_count_;
        wake = published_count_ % kWakeEvery == 0;
    }
    if (wake) published_.notify_all();
}

void BlockFanout::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    published_.notify_all();
}

void BlockFanout::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    published_.notify_all();
    space_.notify_all();
}

const StereoBlock* BlockFanout::next(std::size_t reader) {
    std::unique_lock lock(mutex_);
    const std::uint64_t at = released_[reader];
    published_.wait(lock, [&] { return stopped_ || closed_ || at < published_count_; });
    // After close() a reader still gets every block it has not read, and sees null only once it
    // has caught up.
    if (stopped_ || at == published_count_) return nullptr;
    return &(*blocks_)[at % kBlocks];
}

void BlockFanout::release(std::size_t reader) {
    bool freed = false;
    {
        std::lock_guard lock(mutex_);
        const std::uint64_t before = slowest();
        ++released_[reader];
        const std::uint64_t after = slowest();
        // Only the slowest reader's progress frees a slot, so the writer is woken when that
        // position lands on a multiple, e.g. 15 to 16.
        freed = after != before && after % kWakeEvery == 0;
    }
    if (freed) space_.notify_one();
}

} // namespace tonvik_media::detail
