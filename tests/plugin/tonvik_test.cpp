// The plug-in object as a plug-in (not standalone): construction, the audio callback's steps,
// feeding, and the parameters with their persisted fields and state document.

#include "fixture.h"

#include <framework/log.h>
#include <framework/state.h>
#include <tonvik_core/config.h>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <limits>
#include <sstream>

namespace {

using tonvik_dsp::engine::MeterSnapshot;
using tonvik_plugin::Tonvik;
using tonvik_test::Channels;

// Members are initialised in order: data comes from tonvik, so tonvik must be declared first, and
// each test gets its own isolated home, instance and editor data.
class TonvikTest : public testing::Test {
protected:
    tonvik_test::IsolatedHome home;
    Tonvik tonvik;
    tonvik_plugin::EditorData data = *tonvik.take_editor_data();

    // Returns the newest snapshot whether fresh or not; tests that need freshness call read()
    // themselves.
    MeterSnapshot latest() { return data.snapshot_reader.read().value; }
    // Pops until the ring is empty and returns the count, both to measure what a block fed and to
    // clear the ring before the next check.
    std::size_t drain_ring() {
        std::size_t n = 0;
        while (data.sample_consumer.pop())
            ++n;
        return n;
    }
};

// The defaults mean nothing measured yet: peak at -120, momentary at minus infinity, PLR and
// transport position NaN, and no snapshot fresh.
TEST_F(TonvikTest, FreshInstanceHandsOverDefaults) {
    auto first = data.snapshot_reader.read();
    EXPECT_FALSE(first.fresh);
    const MeterSnapshot& s = first.value;
    EXPECT_EQ(s.peak_l, -120.0f);
    EXPECT_EQ(s.momentary, -std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(s.plr));
    EXPECT_EQ(s.channels, 2);
    EXPECT_EQ(data.sample_rate->load(), 48000.0f);
    EXPECT_TRUE(std::isnan(data.transport_position->load()));
    EXPECT_FALSE(data.reset_request->load());
    EXPECT_FALSE(data.monitor_mute->load());
    EXPECT_EQ(data.file_player->file.get(), nullptr);
    // The editor data was taken by the fixture, so a second take comes back empty.
    EXPECT_FALSE(tonvik.take_editor_data()); // handed out once
    EXPECT_EQ(tonvik.editor(), nullptr);
}

// Without initialize the meter runs at 48 kHz, so 1000 frames cross the 960 frame boundary once; a
// second read is no longer fresh, and every one of the 1000 frames reaches the ring.
TEST_F(TonvikTest, NeverInitialisedInstanceMeasuresAt48kHz) {
    Channels block(2, 1000);
    block.sine(0.5);
    tonvik_test::process(tonvik, block);
    auto read = data.snapshot_reader.read();
    EXPECT_TRUE(read.fresh); // one snapshot fell due, after frame 960
    EXPECT_FALSE(data.snapshot_reader.read().fresh);
    EXPECT_EQ(drain_ring(), 1000u);
}

// 44100 × 960 / 48000 = 882 frames per snapshot, fewer than 900, so one falls due; at 48 kHz the
// same 900 frames would not reach 960.
TEST_F(TonvikTest, InitializeRetunesTheMeterAndPublishesTheRate) {
    ASSERT_TRUE(tonvik.initialize(tonvik_plugin::PORT_LAYOUTS[1], {44100.0f, 1, 512}));
    EXPECT_EQ(data.sample_rate->load(), 44100.0f);
    Channels block(2, 900);
    tonvik_test::process(tonvik, block);
    EXPECT_TRUE(data.snapshot_reader.read().fresh); // 882 frames per snapshot at 44.1 kHz
}

// Outside standalone mode neither the mute nor a playing file touches the output, and the player
// never advances.
TEST_F(TonvikTest, OutputIsTheInputWhateverMuteAndFilePlayerHold) {
    data.monitor_mute->store(true);
    data.file_player->file.store(std::make_shared<const tonvik_plugin::FilePlayer::Frames>(
        4096, tonvik_plugin::StereoFrame{0.9f, -0.9f}));
    data.file_player->playing.store(true);
    Channels block(2, 256);
    block.sine(0.25);
    const auto original = block.data;
    tonvik_test::process(tonvik, block);
    EXPECT_EQ(block.data, original);
    EXPECT_EQ(data.file_player->position.load(), 0u); // not played as a plug-in
}

// The snapshots fall at frames 960 and 1920: the first covers the silence, the second the sine, so
// a peak above -7 dB shows the reader holds the later one.
TEST_F(TonvikTest, AllSnapshotsOfABlockArePublishedInOrder) {
    // 2000 frames hold two snapshots; the reader gets the later one.
    Channels quiet(2, 960), loud(2, 1040);
    loud.sine(0.5);
    Channels both(2, 2000);
    for (int c = 0; c < 2; ++c) {
        std::copy(quiet.data[c].begin(), quiet.data[c].end(), both.data[c].begin());
        std::copy(loud.data[c].begin(), loud.data[c].end(), both.data[c].begin() + 960);
    }
    tonvik_test::process(tonvik, both);
    EXPECT_GT(latest().peak_l, -7.0f);
}

// The position comes from seconds first, then samples over the rate, then beats over the tempo;
// beats alone or no position give NaN, and so does any stopped transport.
TEST_F(TonvikTest, TransportPositionTable) {
    using framework::Transport;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        Transport transport;
        double expected;
    };
    auto playing = [](auto&& set) {
        Transport t;
        t.playing = true;
        t.sample_rate = 48000.0f;
        set(t);
        return t;
    };
    const Case cases[] = {
        {"seconds first", playing([](Transport& t) {
             t.pos_seconds = 2.5;
             t.pos_samples = 480000;
             t.pos_beats = 1.0;
             t.tempo = 60.0;
         }),
         2.5},
        {"then samples over rate", playing([](Transport& t) {
             // 96000 samples / 48000 Hz = 2.0 s.
             t.pos_samples = 96000;
             t.pos_beats = 1.0;
             t.tempo = 60.0;
         }),
         2.0},
        {"then beats over tempo", playing([](Transport& t) {
             // 6 beats at 90 per minute: 6 × 60 / 90 = 4 s.
             t.pos_beats = 6.0;
             t.tempo = 90.0;
         }),
         4.0},
        {"beats without tempo", playing([](Transport& t) { t.pos_beats = 6.0; }), nan},
        {"nothing known", playing([](Transport&) {}), nan},
        {"stopped with a position",
         [] {
             // playing stays at its default, so this transport is stopped although it has a
             // position.
             Transport t;
             t.pos_seconds = 9.0;
             return t;
         }(),
         nan},
    };
    Channels block(2, 16);
    // One block serves every case; each call overwrites the published position, NaN included, so
    // no case inherits the last one's value.
    for (const Case& c : cases) {
        tonvik_test::process(tonvik, block, c.transport);
        double got = data.transport_position->load();
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(got)) << c.what;
        else
            EXPECT_DOUBLE_EQ(got, c.expected) << c.what;
    }
}

TEST_F(TonvikTest, ResetEdgeAndRequest) {
    auto& reset = tonvik.tonvik_params()->reset;
    Channels clipping(2, 960, 1.0f), quiet(2, 960, 0.01f);
    // Processes a quiet block and returns the left clip count: 0 means a reset took place by then,
    // 960 means the clips of the last clipping block survived.
    auto clips_after_quiet_block = [&] {
        tonvik_test::process(tonvik, quiet);
        return latest().clips_l;
    };
    tonvik_test::process(tonvik, clipping);
    ASSERT_EQ(latest().clips_l, 960u);

    reset.set_normalized(1.0f);
    EXPECT_EQ(clips_after_quiet_block(), 0u) << "rising edge resets";
    tonvik_test::process(tonvik, clipping);
    // Reset is still 1 from the step before, so this block sees no edge and keeps its clips.
    EXPECT_EQ(clips_after_quiet_block(), 960u) << "held on: no second reset";
    reset.set_normalized(0.0f);
    EXPECT_EQ(clips_after_quiet_block(), 960u) << "falling edge: nothing";
    reset.set_normalized(1.0f);
    EXPECT_EQ(clips_after_quiet_block(), 0u) << "off and on again resets again";

    // Reset goes back to 0 before a quiet block, so the request below is tested without any edge.
    tonvik_test::process(tonvik, clipping);
    reset.set_normalized(0.0f);
    tonvik_test::process(tonvik, quiet);
    data.reset_request->store(true);
    EXPECT_EQ(clips_after_quiet_block(), 0u) << "the editor's request";
    // The request is cleared once it has been served.
    EXPECT_FALSE(data.reset_request->load());

    // Edge and request in one block: the edge resets now, the request stays for the next block.
    data.reset_request->store(true);
    // Both are pending at the start of one clipping block: the edge resets first, then the block
    // adds its 960 clips, and the request is left set.
    reset.set_normalized(1.0f);
    tonvik_test::process(tonvik, clipping);
    EXPECT_EQ(latest().clips_l, 960u) << "one reset, at the start of the block";
    EXPECT_TRUE(data.reset_request->load());
    EXPECT_EQ(clips_after_quiet_block(), 0u) << "the pending request resets in the next block";
    EXPECT_FALSE(data.reset_request->load());
}

TEST_F(TonvikTest, SourceChoiceFallsBackToMainWithoutSidechain) {
    Channels main(2, 960), side(2, 960);
    main.sine(0.5);
    framework::AuxBuffer aux[] = {side.aux()};
    // 1 selects the sidechain; a silent aux buffer reads -120, and with no aux buffer the main
    // input is measured instead.
    tonvik.tonvik_params()->absrc.set_normalized(1.0f);
    tonvik.process(main.buffer(), aux, {});
    EXPECT_EQ(latest().peak_l, -120.0f) << "silent sidechain measured";
    tonvik.process(main.buffer(), {}, {});
    EXPECT_GT(latest().peak_l, -7.0f) << "no sidechain: main measured";
}

// Mono gives one channel and no side signal; zero channels change nothing; four channels feed only
// the first two.
TEST_F(TonvikTest, FeedChannelRules) {
    Channels mono(1, 960, 0.5f);
    tonvik_test::process(tonvik, mono);
    MeterSnapshot s = latest();
    EXPECT_EQ(s.channels, 1);
    EXPECT_EQ(s.peak_side, -120.0f);

    Channels none(0, 0);
    tonvik_test::process(tonvik, none);
    EXPECT_EQ(latest().channels, 1) << "no channels: channel count unchanged";

    // Emptied so the next pop returns the first frame of the four channel block.
    drain_ring();
    Channels four(4, 960);
    four.data[0].assign(960, 0.25f);
    four.data[1].assign(960, -0.25f);
    four.data[2].assign(960, 1.0f); // ignored
    four.data[3].assign(960, 1.0f); // ignored
    tonvik_test::process(tonvik, four);
    s = latest();
    EXPECT_EQ(s.channels, 2);
    // Channels 2 and 3 hold 1.0, which would clip, so no clips shows they are not fed.
    EXPECT_EQ(s.clips_l + s.clips_r, 0u);
    EXPECT_EQ(data.sample_consumer.pop(), (tonvik_plugin::StereoFrame{0.25f, -0.25f}));
    // 960 frames were pushed and one popped, leaving 959.
    EXPECT_EQ(drain_ring(), 959u);

    Channels stereo(2, 3);
    stereo.data[0] = {0.1f, 0.2f, 0.3f};
    stereo.data[1] = {-0.1f, -0.2f, -0.3f};
    tonvik_test::process(tonvik, stereo);
    for (float x : {0.1f, 0.2f, 0.3f})
        EXPECT_EQ(data.sample_consumer.pop(), (tonvik_plugin::StereoFrame{x, -x}));
    EXPECT_EQ(data.sample_consumer.pop(), std::nullopt);
}

TEST_F(TonvikTest, FullRingDropsFramesAndMetersKeepWorking) {
    Channels block(2, 4096);
    block.sine(0.5);
    for (int i = 0; i < 20; ++i)
        tonvik_test::process(tonvik, block); // 81,920 frames, nobody draining
    EXPECT_EQ(drain_ring(), tonvik_plugin::SampleRing::capacity);
    EXPECT_GT(latest().peak_l, -7.0f);
    tonvik_test::process(tonvik, block);
    // A full block fits again once drained, so the ring holds at least 4096 frames.
    EXPECT_EQ(drain_ring(), 4096u); // room again once drained
}

// --- parameters and persisted fields ---------------------------------------------------------------

TEST_F(TonvikTest, ParamMapOrderAndFreshState) {
    // The map lists the source choice first, then reset, without a group.
    auto map = tonvik.tonvik_params()->param_map();
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map[0].id, "absrc");
    EXPECT_EQ(map[0].param, &tonvik.tonvik_params()->absrc);
    EXPECT_EQ(map[1].id, "reset");
    EXPECT_EQ(map[0].group, "");
    EXPECT_EQ(tonvik.tonvik_params()->absrc.text_of(1.0f), "Pre (sidechain)");

    // The serialised default instance is what the expected document embeds.
    std::string instance = tonvik_core::state::to_json({}, base::json::Layout::compact);
    // Each value carries its type as key, and the two fields hold JSON texts quoted inside the
    // outer document; the editor state defaults to 1100 × 740.
    std::string expected =
        R"({"version":"0.6.2","params":{"absrc":{"i32":0},"reset":{"bool":false}},"fields":{"editor-state":)" +
        base::json::quote(R"({"size":[1100,740]})") + R"(,"instance":)" + base::json::quote(instance) + "}}";
    EXPECT_EQ(framework::serialize_state(*tonvik.params(), "0.6.2"), expected);
}

TEST(TonvikParams, InstanceStartsFromTheUsersDefaults) {
    tonvik_test::IsolatedHome home;
    tonvik_core::state::InstanceState defaults;
    defaults.theme = "ember";
    // The save calls return a false value on success, hence ASSERT_FALSE.
    ASSERT_FALSE(tonvik_core::config::save_default_instance(defaults));
    tonvik_plugin::TonvikParams params;
    // A new parameter set starts from the instance saved as the user's default.
    EXPECT_EQ(params.lock_instance().state.theme, "ember");
}

TEST(TonvikParams, AudioPrefsMuteIsReadAtConstruction) {
    tonvik_test::IsolatedHome home;
    tonvik_core::config::AudioPrefs prefs;
    prefs.monitor_mute = true;
    ASSERT_FALSE(tonvik_core::config::save_audio_prefs(prefs));
    Tonvik t;
    // The monitor mute saved in the audio prefs is already set when the editor data is handed out.
    EXPECT_TRUE(t.take_editor_data()->monitor_mute->load());
}

TEST_F(TonvikTest, DeserializeFieldsRules) {
    auto& params = *tonvik.tonvik_params();
    const std::string good_instance = [] {
        tonvik_core::state::InstanceState s;
        s.theme = "ember";
        return tonvik_core::state::to_json(s, base::json::Layout::compact);
    }();
    // Values no case uses, checked at the end to show loading fields restores only the size.
    params.editor_state->set_requested_size(framework::LogicalSize{10, 20});
    params.editor_state->set_open(true);

    struct Case {
        const char* what;
        std::map<std::string, std::string> fields;
        framework::LogicalSize size;
        std::string theme;
    };
    const Case cases[] = {
        {"size restored, others untouched",
         {{"editor-state", R"({"size":[800,600]})"}},
         {800, 600},
         "aurora"},
        {"positional form", {{"editor-state", R"([[640,480]])"}}, {640, 480}, "aurora"},
        {"broken size ignored", {{"editor-state", R"({"size":[1,2,3]})"}}, {640, 480}, "aurora"},
        {"invalid instance kept, size still restored",
         {{"instance", "{nope"}, {"editor-state", R"({"size":[700,500]})"}},
         {700, 500},
         "aurora"},
        {"extra key only logged",
         {{"zzz", "1"}, {"instance", good_instance}, {"editor-state", R"({"size":[1000,700]})"}},
         {1000, 700},
         "ember"},
    };
    // Cases run in turn on the same parameters, so what a case leaves carries on: the broken size
    // keeps the 640 × 480 of the case before, and the theme keeps its earlier value until a valid
    // instance arrives.
    for (const Case& c : cases) {
        params.deserialize_fields(c.fields);
        EXPECT_EQ(params.editor_state->size(), c.size) << c.what;
        EXPECT_EQ(params.lock_instance().state.theme, c.theme) << c.what;
    }
    EXPECT_EQ(params.editor_state->requested_size(), (framework::LogicalSize{10, 20}));
    EXPECT_TRUE(params.editor_state->is_open());
}

TEST_F(TonvikTest, UnknownFieldIsLoggedAtTraceLevel) {
    std::ostringstream out;
    auto logger = framework::logger("tonvik_plugin");
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_st>(out);
    sink->set_pattern("%n|%l|%v"); // log target, level, message
    // The sink and the trace level are taken back before the check, so a failing expectation
    // leaves the shared logger as it was.
    logger->sinks().push_back(sink);
    auto level = logger->level();
    logger->set_level(spdlog::level::trace);
    tonvik.tonvik_params()->deserialize_fields({{"colour", "{}"}});
    logger->set_level(level);
    logger->sinks().pop_back();
    EXPECT_NE(
        out.str().find("tonvik_plugin|trace|Unknown serialized field name: colour (this may not be accurate "
                       "when using nested param structs)"),
        std::string::npos)
        << out.str();
}

// A state saved from one instance loads into another and serialises back to identical bytes.
TEST_F(TonvikTest, StateDocumentRoundTripAndRefusal) {
    auto& params = *tonvik.tonvik_params();
    params.absrc.set_normalized(1.0f);
    params.reset.set_normalized(1.0f);
    params.editor_state->set_size({900, 600});
    const std::string saved = framework::serialize_state(params, "0.6.2");

    Tonvik other;
    ASSERT_TRUE(framework::deserialize_state(*other.params(), saved));
    EXPECT_EQ(other.tonvik_params()->absrc.index(), 1);
    EXPECT_TRUE(other.tonvik_params()->reset.value());
    EXPECT_EQ(framework::serialize_state(*other.params(), "0.6.2"), saved);

    // Out-of-range and mistyped values: clamped, or skipped, but the document still reads.
    ASSERT_TRUE(framework::deserialize_state(
        *other.params(),
        R"({"version":"9","params":{"absrc":{"i32":7},"reset":{"i32":0},"gain":{"f32":null}},"fields":{}})"));
    // absrc 7 lies past the last index and reset has the wrong type; both keep their earlier
    // values, and neither the unknown gain entry nor the other version refuses the document.
    EXPECT_EQ(other.tonvik_params()->absrc.index(), 1);
    EXPECT_TRUE(other.tonvik_params()->reset.value());

    // Refused are: no text, missing params or fields, a numeric version, two types in one value,
    // an untyped value and a repeated key.
    for (const char* broken :
         {"", "{}", R"({"version":"0.6.2","params":{}})", R"({"version":1,"params":{},"fields":{}})",
          R"({"version":"0.6.2","params":{"absrc":{"i32":0,"bool":true}},"fields":{}})",
          R"({"version":"0.6.2","params":{"absrc":0},"fields":{}})",
          R"({"version":"0.6.2","params":{"absrc":{"i32":0}},"fields":{},"fields":{}})"}) {
        EXPECT_FALSE(framework::deserialize_state(params, broken)) << broken;
        // After each refusal the parameters still serialise to the saved document, so a refused
        // load changes nothing.
        EXPECT_EQ(framework::serialize_state(params, "0.6.2"), saved) << broken;
    }
}

} // namespace
