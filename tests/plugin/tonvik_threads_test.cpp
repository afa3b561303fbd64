// The plug-in object with its audio thread and its GUI running at once (also run under
// ThreadSanitizer): frames reach the GUI in order, a file swapped during playback never mixes
// into one block, and the position the views get is always the loaded file's.

#include "fixture.h"

#include <tonvik_editor/file_bar.h>
#include <tonvik_media/media.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using tonvik_plugin::FilePlayer;
using tonvik_plugin::StereoFrame;
using tonvik_test::Channels;

TEST(TonvikThreads, FramesReachTheGuiInOrderWhileBothRun) {
    tonvik_test::IsolatedHome home;
    tonvik_plugin::Tonvik tonvik;
    tonvik_plugin::EditorData data = *tonvik.take_editor_data();
    constexpr int blocks = 2000;
    constexpr std::uint32_t frames = 256;
    std::atomic<bool> done{false};

    std::thread audio([&] {
        Channels block(2, frames);
        float counter = 0.0f; // exact in float up to 2^24
        for (int b = 0; b < blocks; ++b) {
            for (std::uint32_t i = 0; i < frames; ++i) {
                block.data[0][i] = counter;
                block.data[1][i] = -counter;
                counter += 1.0f;
            }
            tonvik_test::process(tonvik, block);
        }
        done.store(true, std::memory_order_release);
    });

    float last = -1.0f;
    std::size_t received = 0, snapshots = 0;
    for (;;) {
        bool finished = done.load(std::memory_order_acquire);
        while (auto frame = data.sample_consumer.pop()) {
            ASSERT_GT((*frame)[0], last);
            ASSERT_EQ((*frame)[1], -(*frame)[0]);
            last = (*frame)[0];
            ++received;
        }
        if (data.snapshot_reader.read().fresh) ++snapshots;
        data.reset_request->store(true);
        if (finished) break;
    }
    audio.join();
    EXPECT_GT(received, 0u);
    EXPECT_LE(received, std::size_t{blocks} * frames);
    EXPECT_GT(snapshots, 0u);
}

TEST(TonvikThreads, FileSwappedDuringPlaybackNeverMixesInOneBlock) {
    tonvik_plugin::IS_STANDALONE.store(true);
    tonvik_test::IsolatedHome home;
    tonvik_plugin::Tonvik tonvik;
    tonvik_plugin::EditorData data = *tonvik.take_editor_data();
    FilePlayer& player = *data.file_player;
    std::atomic<bool> done{false};

    std::thread audio([&] {
        Channels block(2, 128);
        for (int b = 0; b < 20000; ++b) {
            tonvik_test::process(tonvik, block);
            // Each block comes from one file (every sample the file's value) or from none.
            float first = block.data[0][0];
            for (float x : block.data[0])
                if (x != first && x != 0.0f) ADD_FAILURE() << "mixed block " << first << " / " << x;
        }
        done.store(true, std::memory_order_release);
    });

    for (int n = 1; !done.load(std::memory_order_acquire); ++n) {
        float value = static_cast<float>(n % 1000 + 1);
        player.file.store(std::make_shared<const FilePlayer::Frames>(1 << 14, StereoFrame{value, value}));
        player.position.store(0);
        player.playing.store(true);
        std::this_thread::yield();
    }
    audio.join();
    EXPECT_NE(player.file.get(), nullptr);
}

// The GUI's Stop lands while the audio thread is inside a block that plays from the old position:
// the block's own position store must not undo the rewind.
TEST(TonvikThreads, StopDuringABlockWins) {
    tonvik_plugin::IS_STANDALONE.store(true);
    tonvik_test::IsolatedHome home;
    tonvik_plugin::Tonvik tonvik;
    tonvik_plugin::EditorData data = *tonvik.take_editor_data();
    FilePlayer& player = *data.file_player;
    player.file.store(std::make_shared<const FilePlayer::Frames>(1 << 22, StereoFrame{0.5f, 0.5f}));
    std::atomic<std::uint64_t> blocks{0};
    std::atomic<bool> done{false};

    std::thread audio([&] {
        Channels block(2, 64);
        while (!done.load(std::memory_order_acquire)) {
            tonvik_test::process(tonvik, block);
            blocks.fetch_add(1, std::memory_order_release);
        }
    });
    auto wait_blocks = [&](std::uint64_t n) {
        const std::uint64_t until = blocks.load(std::memory_order_acquire) + n;
        while (blocks.load(std::memory_order_acquire) < until)
            __builtin_ia32_pause();
    };

    int lost = 0;
    for (int i = 0; i < 3000 && lost == 0; ++i) {
        player.playing.store(true);
        wait_blocks(1);
        // Land the Stop at varying points of a block. Waits here spin rather than yield: on a busy machine
        // every yield can give the core away for a whole time slice.
        for (int spin = 0; spin < (i % 64) * 64; ++spin)
            __builtin_ia32_pause();
        player.stop();
        EXPECT_EQ(player.current_position(), 0u);
        wait_blocks(2);
        if (player.position.load() != 0 || player.playing.load()) ++lost;
    }
    done.store(true, std::memory_order_release);
    audio.join();
    EXPECT_EQ(lost, 0) << "a Stop came back as a pause at position " << player.position.load();
}

// The application's back end clock runs at 12 s while the GUI loads, plays, stops and closes a file: the
// views never see that clock while the file is loaded, not even between Play and the next block.
TEST(TonvikThreads, AFileLoadedBesideTheBackEndsClockIsAtItsOwnPosition) {
    tonvik_plugin::IS_STANDALONE.store(true);
    tonvik_test::IsolatedHome home;
    tonvik_plugin::Tonvik tonvik;
    tonvik_plugin::EditorData data = *tonvik.take_editor_data();
    FilePlayer& player = *data.file_player;
    constexpr std::size_t length = 4800; // 0.1 s at 48 kHz
    std::atomic<bool> done{false};

    std::thread audio([&] {
        framework::Transport clock;
        clock.playing = true;
        clock.pos_seconds = 12.0;
        Channels block(2, 64);
        while (!done.load(std::memory_order_acquire))
            tonvik_test::process(tonvik, block, clock);
    });

    const auto file = std::make_shared<const FilePlayer::Frames>(length, StereoFrame{0.5f, 0.5f});
    const double end = double(length) / 48000.0;
    for (int i = 0; i < 2000; ++i) {
        data.analysis = std::make_shared<const tonvik_media::FileAnalysis>();
        ASSERT_EQ(tonvik_editor::playback_position(data), 0.0) << "loaded, not decoded";
        player.play_from_start(file);
        for (int k = 0; k < i % 8; ++k) {
            const std::optional<double> p = tonvik_editor::playback_position(data);
            ASSERT_TRUE(p && *p >= 0.0 && *p <= end) << p.value_or(-1.0);
            std::this_thread::yield();
        }
        player.stop();
        ASSERT_EQ(tonvik_editor::playback_position(data), 0.0) << "stopped";
        data.analysis.reset();
        player.close();
    }
    done.store(true, std::memory_order_release);
    audio.join();
}

} // namespace
