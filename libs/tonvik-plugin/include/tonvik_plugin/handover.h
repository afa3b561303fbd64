#pragma once
// What the audio thread hands to the GUI, and what the GUI hands to the audio thread, without locks:
// the sample ring, the snapshot buffer and the file player.

#include <framework/shared_slot.h>
#include <framework/spsc_ring.h>
#include <framework/triple_buffer.h>
#include <tonvik_dsp/engine.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tonvik_plugin {

using StereoFrame = std::array<float, 2>; // left, right

// Every analysed stereo frame, from the audio callback (producer) to the GUI's per-frame update
// (consumer). 65,536 frames (about 1.37 s at 48 kHz); a frame that finds the ring full is dropped.
struct SampleRing {
    static constexpr std::size_t capacity = 65'536;
    using Producer = framework::SpscRing<StereoFrame>::Producer;
    using Consumer = framework::SpscRing<StereoFrame>::Consumer;
    static auto make() { return framework::SpscRing<StereoFrame>::make(capacity); }
};

// The newest MeterSnapshot, from the audio callback (writer) to the GUI (reader). Every slot starts
// as the default snapshot, nothing fresh.
struct SnapshotBuffer {
    using Writer = framework::TripleBuffer<tonvik_dsp::engine::MeterSnapshot>::Writer;
    using Reader = framework::TripleBuffer<tonvik_dsp::engine::MeterSnapshot>::Reader;
    static auto make() { return framework::TripleBuffer<tonvik_dsp::engine::MeterSnapshot>::make({}); }
};

// Standalone file playback, shared by the file bar (loads, starts, pauses, stops) and the audio
// callback (plays and advances). The file is replaced or cleared as a whole; the audio callback holds
// its own reference for a whole block.
struct FilePlayer {
    using Frames = std::vector<StereoFrame>; // already at the current sample rate

    framework::SharedSlot<Frames> file;     // load(): audio thread only; store()/get(): GUI thread
    std::atomic<std::uint64_t> position{0}; // frames, next frame to play
    std::atomic<bool> playing{false};
};

} // namespace tonvik_plugin
