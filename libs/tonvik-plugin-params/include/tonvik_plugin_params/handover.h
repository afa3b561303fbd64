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
#include <limits>
#include <memory>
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
//
// A position the GUI sets must not be lost to the store at the end of a block that was already
// playing from the old one (a Stop would otherwise come back as a pause one block further on). So the
// GUI's positions are also left in `seek_request` until the audio callback applies it at the start
// of its next block; until then the request is the position.
struct FilePlayer {
    using Frames = std::vector<StereoFrame>; // already at the current sample rate
    static constexpr std::uint64_t no_seek = std::numeric_limits<std::uint64_t>::max();

    framework::SharedSlot<Frames> file;     // load(): audio thread only; store()/get(): GUI thread
    std::atomic<std::uint64_t> position{0}; // frames, next frame to play
    std::atomic<bool> playing{false};
    std::atomic<std::uint64_t> seek_request{no_seek}; // set by the GUI, taken by the audio callback

    // Moves playback to `frames`; wins over a block in flight. GUI thread
    void seek(std::uint64_t frames) noexcept {
        seek_request.store(frames);
        position.store(frames);
    }
    // Pauses and rewinds to the start. GUI thread
    void stop() noexcept {
        playing.store(false);
        seek(0);
    }
    // Makes `frames` the file and plays it from the start. GUI thread
    void play_from_start(std::shared_ptr<const Frames> frames) {
        file.store(std::move(frames));
        seek(0);
        playing.store(true);
    }
    // Stops and lets go of the file. GUI thread
    void close() {
        stop();
        file.store(nullptr);
    }
    // The position as the GUI last set it or the audio callback last advanced it. any thread
    std::uint64_t current_position() const noexcept {
        const std::uint64_t requested = seek_request.load();
        return requested != no_seek ? requested : position.load();
    }
    // Applies a pending seek and gives the position to play from. audio thread
    std::uint64_t take_position() noexcept {
        const std::uint64_t requested = seek_request.exchange(no_seek);
        if (requested == no_seek) return position.load();
        position.store(requested); // a newer request made meanwhile stays pending for the next block
        return requested;
    }
};

} // namespace tonvik_plugin
