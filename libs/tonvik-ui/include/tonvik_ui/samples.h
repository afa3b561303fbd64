#pragma once
// The most recent stereo frames the editor has drained from the audio thread, for the views that draw raw
// samples (waveform, goniometer, scope).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tonvik_ui::samples {

using StereoFrame = std::array<float, 2>; // left, right

// A circular buffer of the last 8192 frames. Lives on the GUI thread.
struct SampleHistory {
    static constexpr std::size_t capacity = 8192;

    std::vector<StereoFrame> frames = std::vector<StereoFrame>(capacity); // the buffer; length never changes
    std::uint64_t write_index = 0; // slot the next frame overwrites; the oldest frame once full, 0..8191
    std::uint64_t filled = 0;      // slots written so far, 0..8192

    // GUI thread: writes the frame at write_index, advances it (8191 wraps to 0) and counts it in `filled`.
    void push(StereoFrame frame) noexcept;
    // GUI thread: pushes every frame in order.
    void append(std::span<const StereoFrame> new_frames) noexcept;
    // GUI thread: the frame of age `age` (0 = the newest written; ages wrap modulo the capacity).
    const StereoFrame& at_age(std::size_t age) const noexcept;
};

} // namespace tonvik_ui::samples
