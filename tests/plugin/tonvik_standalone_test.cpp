// The audio callback standalone: file playback into the output, the file position as the
// transport position, and the monitor mute; and the position the editor gives the views beside the
// back end's running clock. IS_STANDALONE is process-wide and never cleared, so
// these cases have their own test program.

#include "fixture.h"

#include <tonvik_editor/file_bar.h>
#include <tonvik_media/media.h>

#include <gtest/gtest.h>

#include <numeric>

namespace {

using tonvik_plugin::FilePlayer;
using tonvik_plugin::StereoFrame;
using tonvik_plugin::Tonvik;
using tonvik_test::Channels;

class StandaloneTest : public testing::Test {
protected:
    static void SetUpTestSuite() { tonvik_plugin::IS_STANDALONE.store(true); }

    tonvik_test::IsolatedHome home;
    Tonvik tonvik;
    tonvik_plugin::EditorData data = *tonvik.take_editor_data();
    FilePlayer& player = *data.file_player;

    // A file of `frames` frames: left = 0.5, right = -0.25 (distinct and exact in float).
    void load(std::size_t frames, bool playing) {
        player.file.store(std::make_shared<const FilePlayer::Frames>(frames, StereoFrame{0.5f, -0.25f}));
        player.position.store(0);
        player.playing.store(playing);
    }
};

TEST_F(StandaloneTest, PlayingFileReplacesStereoOutputAndAdvances) {
    ASSERT_TRUE(tonvik.initialize(tonvik_plugin::PORT_LAYOUTS[1], {48000.0f, 1, 512}));
    load(1000, true);
    Channels out(3, 600, 0.9f); // the third channel gets the right channel too
    tonvik_test::process(tonvik, out);
    for (float x : out.data[0])
        ASSERT_EQ(x, 0.5f);
    for (float x : out.data[1])
        ASSERT_EQ(x, -0.25f);
    for (float x : out.data[2])
        ASSERT_EQ(x, -0.25f);
    EXPECT_EQ(player.position.load(), 600u);
    EXPECT_TRUE(player.playing.load());
    EXPECT_DOUBLE_EQ(data.transport_position->load(), 600.0 / 48000.0);

    // The block in which the file ends: the rest is silence, playback stops at the end.
    tonvik_test::process(tonvik, out);
    EXPECT_EQ(out.data[0][399], 0.5f);
    EXPECT_EQ(out.data[0][400], 0.0f);
    EXPECT_EQ(out.data[1][599], 0.0f);
    EXPECT_EQ(player.position.load(), 1000u);
    EXPECT_FALSE(player.playing.load());
}

TEST_F(StandaloneTest, MonoOutputGetsTheAverageAndTheFileIsWhatIsMeasured) {
    load(4800, true);
    Channels out(1, 960, 0.0f);
    tonvik_test::process(tonvik, out);
    for (float x : out.data[0])
        ASSERT_EQ(x, 0.125f); // (0.5 - 0.25) × 0.5
    auto s = data.snapshot_reader.read().value;
    EXPECT_EQ(s.channels, 1);
    EXPECT_NEAR(s.peak_l, 20.0 * std::log10(0.125), 0.01);
    EXPECT_EQ(data.sample_consumer.pop(), (StereoFrame{0.125f, 0.125f}));
}

TEST_F(StandaloneTest, PausedFilePassesInputAndReportsTheFilePosition) {
    load(48000, false);
    player.position.store(24000);
    framework::Transport host;
    host.playing = true;
    host.pos_seconds = 99.0;
    Channels block(2, 64, 0.3f);
    tonvik_test::process(tonvik, block, host);
    EXPECT_EQ(block.data[0][0], 0.3f);
    EXPECT_DOUBLE_EQ(data.transport_position->load(), 0.5); // the file's, not the host's
    EXPECT_EQ(player.position.load(), 24000u);
}

TEST_F(StandaloneTest, MuteSilencesUnlessAFileWasPlayingAtTheStartOfTheBlock) {
    data.monitor_mute->store(true);
    Channels block(2, 256, 0.3f);
    tonvik_test::process(tonvik, block);
    EXPECT_EQ(block.data, Channels(2, 256, 0.0f).data) << "no file: muted";

    load(300, true);
    Channels first(2, 256, 0.3f);
    tonvik_test::process(tonvik, first);
    EXPECT_EQ(first.data[0][0], 0.5f) << "the file is heard";
    Channels ending(2, 256, 0.3f);
    tonvik_test::process(tonvik, ending);
    EXPECT_EQ(ending.data[0][43], 0.5f) << "the block in which the file ends is not muted";
    EXPECT_FALSE(player.playing.load());
    Channels after(2, 256, 0.3f);
    tonvik_test::process(tonvik, after);
    EXPECT_EQ(after.data, Channels(2, 256, 0.0f).data) << "the next block is";

    data.monitor_mute->store(false);
    Channels unmuted(2, 256, 0.3f);
    tonvik_test::process(tonvik, unmuted);
    EXPECT_EQ(unmuted.data[1][255], 0.3f);
}

TEST_F(StandaloneTest, EmptyBlocksAndChannellessOutputStillAdvanceAndStop) {
    load(100, true);
    Channels none(0, 0);
    tonvik.process(framework::Buffer{none.ptrs, 64}, {}, {}); // no channels, 64 frames
    EXPECT_EQ(player.position.load(), 64u);
    Channels empty(2, 0);
    tonvik_test::process(tonvik, empty);
    EXPECT_EQ(player.position.load(), 64u);
    EXPECT_TRUE(player.playing.load());
    player.position.store(100);
    tonvik_test::process(tonvik, empty); // at the end even without samples: stops
    EXPECT_FALSE(player.playing.load());
    EXPECT_EQ(player.position.load(), 100u);
}

// The application's back end hands every block a playing transport that counts from the start. A file
// that is loaded (analysed) but not played must not be revealed by that clock: the views see it at 0 until
// its audio plays, then at the player's position, whole once it has ended, and at 0 again when stopped.
TEST_F(StandaloneTest, TheViewsSeeALoadedFileAtZeroUntilItPlays) {
    using tonvik_editor::playback_position;
    ASSERT_TRUE(tonvik.initialize(tonvik_plugin::PORT_LAYOUTS[1], {48000.0f, 1, 512}));
    framework::Transport clock;
    clock.playing = true;
    clock.pos_seconds = 12.0;
    Channels block(2, 480, 0.1f);
    tonvik_test::process(tonvik, block, clock);
    EXPECT_EQ(playback_position(data), 12.0) << "live: the back end's clock";

    data.analysis = std::make_shared<const tonvik_media::FileAnalysis>(); // analysed, not decoded yet
    tonvik_test::process(tonvik, block, clock);
    EXPECT_DOUBLE_EQ(data.transport_position->load(), 12.0) << "the callback has no file";
    EXPECT_EQ(playback_position(data), 0.0);

    player.play_from_start(std::make_shared<const FilePlayer::Frames>(1000, StereoFrame{0.5f, -0.25f}));
    EXPECT_EQ(playback_position(data), 0.0) << "decoded, before the next block: not the clock the last left";
    tonvik_test::process(tonvik, block, clock);
    EXPECT_EQ(playback_position(data), 480.0 / 48000.0);
    EXPECT_DOUBLE_EQ(data.transport_position->load(), 480.0 / 48000.0);
    tonvik_test::process(tonvik, block, clock);
    tonvik_test::process(tonvik, block, clock);
    EXPECT_FALSE(player.playing.load());
    EXPECT_EQ(playback_position(data), 1000.0 / 48000.0) << "ended: at its end, so shown whole";

    player.stop();
    EXPECT_EQ(playback_position(data), 0.0) << "stopped";
    tonvik_test::process(tonvik, block, clock);
    EXPECT_EQ(playback_position(data), 0.0);

    data.analysis.reset(); // closed: live again
    player.close();
    tonvik_test::process(tonvik, block, clock);
    EXPECT_EQ(playback_position(data), 12.0);
}

} // namespace
