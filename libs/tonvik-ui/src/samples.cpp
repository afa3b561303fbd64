/*
 * A fixed ring of stereo frames: each push overwrites the oldest once full, filled counts up to
 * capacity, and at_age reads backwards from the newest.
 */
#include "tonvik_ui/samples.h"

namespace tonvik_ui::samples {

void SampleHistory::push(StereoFrame frame) noexcept {
    frames[write_index] = frame;
    write_index = (write_index + 1) % capacity;
    if (filled < capacity) ++filled;
}

void SampleHistory::append(std::span<const StereoFrame> new_frames) noexcept {
    for (const StereoFrame& f : new_frames)
        push(f);
}

const StereoFrame& SampleHistory::at_age(std::size_t age) const noexcept {
    // Age 0 is the newest frame, and ages past capacity wrap around.
    return frames[(write_index + capacity - 1 - age % capacity) % capacity];
}

} // namespace tonvik_ui::samples
