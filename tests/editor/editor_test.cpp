// The editor shell's steps without a window: zoom, drain, autosave, target edits, the dashboard's
// requests, which changes reach the host as unsaved, the status line, the analysis-source switch, the resize
// corner's rules, the resizable wrapper and the frame wrapper's size requests, the build-time size repair and
// the scripted resizes.

#include <framework/gui_editor.h>
#include <framework/log.h>
#include <framework/resizable_editor.h>
#include <tonvik_core/config.h>
#include <tonvik_editor/bottom_bar.h>
#include <tonvik_editor/frame.h>
#include <tonvik_editor/resize_corner.h>
#include <tonvik_plugin_params/params.h>
#include <tonvik_ui/panels/layout_bar.h>
#include <window_host/toolkit.h>

#include <spdlog/sinks/ostream_sink.h>
#include <test_support/other_user.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tonvik_editor::EditorData;
using tonvik_ui::panels::RenderOutput;
using tonvik_ui::panels::TargetEdit;

// Every test reads and writes its configuration in a private directory.
const fs::path config_home = [] {
    fs::path dir = fs::temp_directory_path() / ("tonvik-editor-test-" + std::to_string(getpid()));
    fs::create_directories(dir);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    static std::string remove_at_exit = dir;
    std::atexit([] { fs::remove_all(remove_at_exit); });
    return dir;
}();

// The editor data with the plug-in's ends of every hand-over kept by the test.
struct Fixture {
    tonvik_plugin::SnapshotBuffer::Writer snapshots;
    tonvik_plugin::SampleRing::Producer samples;
    std::optional<EditorData> data;
    tonvik_editor::Captures captures{std::make_shared<framework::EditorState>(),
                                     std::make_shared<framework::PendingSize>(),
                                     std::make_shared<tonvik_plugin::TonvikParams>()};

    Fixture()
        : Fixture(tonvik_plugin::SnapshotBuffer::make(), tonvik_plugin::SampleRing::make()) {}

private:
    template <typename S, typename R>
    Fixture(S snapshot_ends, R sample_ends)
        : snapshots(std::move(snapshot_ends.first))
        , samples(std::move(sample_ends.first)) {
        data.emplace(
            std::move(snapshot_ends.second), std::move(sample_ends.second),
            std::make_shared<std::atomic<bool>>(false), std::make_shared<std::atomic<float>>(48000.0f),
            std::make_shared<std::atomic<double>>(std::numeric_limits<double>::quiet_NaN()),
            std::make_shared<tonvik_plugin::FilePlayer>(), std::make_shared<std::atomic<bool>>(false));
    }
};

TEST(EditorZoom, EffectiveZoomAndWhenTheContextChanges) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float stored, effective;
    } cases[] = {{0.0f, 1.0f}, {-1.0f, 1.0f}, {nan, 1.0f}, {0.5f, 0.7f}, {3.0f, 2.0f}, {1.25f, 1.25f}};
    for (auto c : cases)
        EXPECT_EQ(tonvik_editor::effective_zoom(c.stored), c.effective) << c.stored;
    EXPECT_FALSE(tonvik_editor::zoom_needs_update(1.0005f, 1.0f));
    EXPECT_TRUE(tonvik_editor::zoom_needs_update(1.002f, 1.0f));
    EXPECT_TRUE(tonvik_editor::zoom_needs_update(nan, 1.0f));
}

TEST(EditorDrain, TakesEveryFrameIntoScratchAndTheHistory) {
    Fixture f;
    EditorData& d = *f.data;
    EXPECT_EQ(d.scratch.capacity(), EditorData::scratch_reserve);
    EXPECT_EQ(d.targets.size(), d.target_store.builtin().size() + d.target_store.user().size());
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 5000; ++i)
            ASSERT_TRUE(f.samples.push({float(round * 5000 + i), -1.0f}));
        tonvik_editor::drain_samples(d);
        ASSERT_EQ(d.scratch.size(), 5000u); // grown past its reserve, cleared between frames
        EXPECT_EQ(d.scratch.front()[0], float(round * 5000));
    }
    EXPECT_EQ(d.history.filled, 8192u);
    EXPECT_EQ(d.history.write_index, 1808u);
    EXPECT_EQ(d.history.at_age(0)[0], 9999.0f);
    tonvik_editor::drain_samples(d);
    EXPECT_TRUE(d.scratch.empty());
}

TEST(EditorAutosave, FirstFrameWritesThenAtMostEveryTwoSecondsWhenChanged) {
    Fixture f;
    EditorData& d = *f.data;
    const fs::path file = config_home / "com.Quorbell.Tonvik" / "defaults.json";
    fs::remove(file);
    tonvik_core::state::InstanceState state;
    state.theme = "graphite";

    EXPECT_TRUE(tonvik_editor::autosave(d, state, 0.016f)); // first frame
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(tonvik_core::config::load_default_instance()->theme, "graphite");

    state.theme = "ember";
    EXPECT_FALSE(tonvik_editor::autosave(d, state, 1.0f)); // changed, but 1 s left
    EXPECT_TRUE(tonvik_editor::autosave(d, state, 1.0f));  // countdown ran out
    EXPECT_EQ(tonvik_core::config::load_default_instance()->theme, "ember");

    EXPECT_FALSE(tonvik_editor::autosave(d, state, 5.0f)); // equal: nothing written
    EXPECT_LT(d.save_countdown, 0.0f);                     // and the countdown keeps falling
    state.ui_zoom = 1.5f;
    EXPECT_TRUE(tonvik_editor::autosave(d, state, 0.016f)); // so a change is written at once
    EXPECT_FLOAT_EQ(d.save_countdown, 2.0f);
}

// The half of the autosave that runs under the instance state's lock writes nothing: it hands out the copy
// to write, which counts as written at once; the write comes after the lock is released.
TEST(EditorAutosave, TheLockedHalfOnlyTakesACopy) {
    Fixture f;
    EditorData& d = *f.data;
    const fs::path file = config_home / "com.Quorbell.Tonvik" / "defaults.json";
    fs::remove(file);
    tonvik_core::state::InstanceState state;
    state.theme = "slate";

    const auto due = tonvik_editor::autosave_due(d, state, 0.016f);
    ASSERT_TRUE(due);
    EXPECT_EQ(*due, state);
    EXPECT_FALSE(fs::exists(file)) << "nothing written under the lock";
    EXPECT_EQ(d.last_saved, state);
    EXPECT_FLOAT_EQ(d.save_countdown, 2.0f);
    tonvik_editor::write_defaults(d, *due);
    EXPECT_EQ(tonvik_core::config::load_default_instance()->theme, "slate");

    // The same state again: nothing to write, whatever the countdown.
    EXPECT_FALSE(tonvik_editor::take_unsaved(d, state));
    state.theme = "mono";
    const auto changed = tonvik_editor::take_unsaved(d, state);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->theme, "mono");
    EXPECT_FALSE(tonvik_editor::take_unsaved(d, state)) << "taken once";
}

// When the window stops being seen (hidden, minimised, closed) no frame runs, so a change the countdown held
// back is written then; a state already written is not written again.
TEST(EditorAutosave, HidingOrClosingWritesTheStateWhenItDiffersFromTheLastWritten) {
    Fixture f;
    EditorData& d = *f.data;
    const fs::path file = config_home / "com.Quorbell.Tonvik" / "defaults.json";
    fs::remove(file);
    f.captures.params->lock_instance().state.layout.columns = 5;
    d.save_countdown = 1.5f; // a write happened half a second ago

    tonvik_editor::on_editor_hidden(d, f.captures);
    ASSERT_TRUE(fs::exists(file)) << "nothing written yet counts as different";
    EXPECT_EQ(tonvik_core::config::load_default_instance()->layout.columns, 5);

    f.captures.params->lock_instance().state.layout.columns = 7;
    tonvik_editor::on_editor_hidden(d, f.captures);
    EXPECT_EQ(tonvik_core::config::load_default_instance()->layout.columns, 7);
    ASSERT_TRUE(d.last_saved);
    EXPECT_EQ(d.last_saved->layout.columns, 7);

    fs::remove(file);
    tonvik_editor::on_editor_hidden(d, f.captures);
    EXPECT_FALSE(fs::exists(file)) << "unchanged: not written again";
}

TEST(EditorTargetEdits, AFailureShowsItsMessageAndLaterEditsStillApply) {
    Fixture f;
    EditorData& d = *f.data;
    tonvik_targets::model::ReferenceTarget mine;
    mine.id = "my-master";
    mine.name = "My master";
    mine.lufs = -12.0f;
    mine.source = "user";
    const std::vector<TargetEdit> edits{{TargetEdit::Delete{"no-such-target"}}, {TargetEdit::Upsert{mine}}};
    tonvik_editor::apply_target_edits(d, edits);
    ASSERT_TRUE(d.status);
    EXPECT_EQ(d.status->text.rfind("target save failed: ", 0), 0u) << d.status->text;
    EXPECT_EQ(d.status->seconds_left, 6.0f);
    ASSERT_FALSE(d.targets.empty());
    EXPECT_EQ(d.targets.back().id, "my-master");
    EXPECT_EQ(d.targets.size(), d.target_store.builtin().size() + 1);

    tonvik_editor::apply_target_edits(d, std::vector<TargetEdit>{{TargetEdit::Delete{"my-master"}}});
    EXPECT_EQ(d.targets.size(), d.target_store.builtin().size());
}

TEST(EditorFrame, ResetAndWindowSizeAskedInOneFrameAreBothCarriedOut) {
    Fixture f;
    EditorData& d = *f.data;
    RenderOutput output;
    output.reset = true;
    output.window_size = std::pair<std::uint32_t, std::uint32_t>{760, 560};
    tonvik_editor::carry_out(d, f.captures, output);
    EXPECT_TRUE(d.reset_request->load());
    EXPECT_EQ(f.captures.pending->get(), framework::LogicalSize(760, 560));
    EXPECT_EQ(f.captures.editor_state->requested_size(), framework::LogicalSize(760, 560));
}

// Counts the editor's unsaved-changes notices.
struct DirtyCounter final : framework::GuiContext {
    int marks = 0;
    void begin_gesture(framework::Param&) override {}
    void set_normalized(framework::Param& p, float v) override { p.set_normalized(v); }
    void end_gesture(framework::Param&) override {}
    void mark_dirty() override { ++marks; }
};

TEST(EditorFrame, OnlyTheUsersChangesAreReportedToTheHost) {
    Fixture f;
    DirtyCounter context;
    const framework::ParamSetter setter(context);
    std::array<float, 4> bg{};
    bool close = false;
    std::array<std::uint32_t, 2> physical{1100, 740};
    window_host::KeyCaptureMode capture;
    window_host::WindowQueue queue{bg, close, physical, capture};
    window_host::HeadlessContext headless;
    f.captures.editor_state->set_size({500, 400}); // repaired to 1100 × 740 when built: not the user's
    headless.begin_frame();
    tonvik_editor::on_editor_build(*f.data, f.captures);
    headless.end_frame();
    const auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            headless.begin_frame();
            tonvik_editor::on_editor_frame(setter, *f.data, f.captures, queue);
            headless.end_frame();
        }
    };
    frames(30);
    EXPECT_EQ(context.marks, 0) << "drawing";

    { // as a state load from the host does, between two frames
        auto locked = f.captures.params->lock_instance();
        locked.state.theme = "solar";
        locked.state.ui_zoom = 1.5f;
        locked.state.layout.columns = 2;
    }
    frames(30);
    EXPECT_EQ(context.marks, 0) << "a state changed outside the frame";

    // Sizes the dashboard asks for (the S/M/L buttons) count when they change the window's size.
    f.captures.editor_state->set_size({1100, 740});
    RenderOutput output;
    output.window_size = framework::LogicalSize{1100, 740};
    EXPECT_FALSE(tonvik_editor::carry_out(*f.data, f.captures, output)) << "the size it has";
    output.window_size = framework::LogicalSize{760, 560};
    EXPECT_TRUE(tonvik_editor::carry_out(*f.data, f.captures, output));
    EXPECT_EQ(f.captures.editor_state->requested_size(), framework::LogicalSize(760, 560));
}

// The editor's whole frame, drawn headless, with the time step the test gives.
struct HeadlessFrames {
    explicit HeadlessFrames(Fixture& f)
        : fixture(f) {}
    void operator()(int n, float dt) {
        for (int i = 0; i < n; ++i) {
            headless.begin_frame(dt);
            tonvik_editor::on_editor_frame(setter, *fixture.data, fixture.captures, queue);
            headless.end_frame();
        }
    }

    Fixture& fixture;
    DirtyCounter context;
    const framework::ParamSetter setter{context};
    std::array<float, 4> bg{};
    bool close = false;
    std::array<std::uint32_t, 2> physical{1100, 740};
    window_host::KeyCaptureMode capture;
    window_host::WindowQueue queue{bg, close, physical, capture};
    window_host::HeadlessContext headless;
};

// What the editor logs, while it lives.
class LogCapture {
public:
    LogCapture()
        : logger_(framework::logger("tonvik_editor"))
        , sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(lines_)) {
        logger_->sinks().push_back(sink_);
    }
    ~LogCapture() { std::erase(logger_->sinks(), sink_); }
    std::string text() const { return lines_.str(); }

private:
    std::ostringstream lines_;
    std::shared_ptr<spdlog::logger> logger_;
    spdlog::sink_ptr sink_;
};

// With the configuration folder read-only, the autosave of defaults.json says so on the status line and in
// the log, at the first failure and not again at the failures right after it; once a save has succeeded, the
// next failure is shown again.
TEST(EditorSaveFailures, TheSettingsAutosaveShowsOncePerRunOfFailures) {
    Fixture f;
    EditorData& d = *f.data;
    HeadlessFrames frames(f);
    LogCapture log;
    const fs::path folder = config_home / "com.Quorbell.Tonvik";
    fs::create_directories(folder);
    fs::remove(folder / "defaults.json");
    fs::permissions(config_home, fs::perms(0755));
    fs::permissions(folder, fs::perms(0555));
    // Sets the theme as a state load from the host does, then runs the frame that autosaves it (as another
    // user, for whom the folder is either read-only or open to all).
    auto autosave_frame = [&](const char* theme, bool writable) {
        fs::permissions(folder, fs::perms(writable ? 0777 : 0555));
        f.captures.params->lock_instance().state.theme = theme;
        d.status.reset();
        tonvik_test::AsAnotherUser other_user;
        frames(1, 2.5f); // the countdown has run out
    };
    const std::string failed = "settings save failed: Permission denied";

    autosave_frame("ember", false);
    ASSERT_TRUE(d.status);
    EXPECT_EQ(d.status->text, failed);
    EXPECT_EQ(d.status->seconds_left, 6.0f);
    EXPECT_NE(log.text().find(failed), std::string::npos) << log.text();

    autosave_frame("solar", false);
    EXPECT_FALSE(d.status) << "shown once per run of failures";

    autosave_frame("graphite", true);
    EXPECT_FALSE(d.status);
    EXPECT_EQ(tonvik_core::config::load_default_instance()->theme, "graphite");

    autosave_frame("aurora", false);
    ASSERT_TRUE(d.status) << "a new run of failures";
    EXPECT_EQ(d.status->text, failed);
    EXPECT_EQ(tonvik_core::config::load_default_instance()->theme, "graphite");
    fs::permissions(folder, fs::perms(0755));
}

// A layout preset change that the dashboard hands out is written by the editor, after the frame has released
// the instance state; one that could not be written is shown and logged, stays in the list shown and is
// written with the next change.
TEST(EditorSaveFailures, APresetChangeIsWrittenAndAFailureShownAndLogged) {
    using tonvik_ui::panels::PresetSave;
    Fixture f;
    EditorData& d = *f.data;
    LogCapture log;
    window_host::HeadlessContext headless;
    headless.begin_frame();
    const fs::path folder = config_home / "com.Quorbell.Tonvik";
    fs::create_directories(folder);
    fs::remove(folder / "layouts.json");
    RenderOutput output;
    tonvik_editor::carry_out(d, f.captures, output);
    EXPECT_FALSE(d.status);
    EXPECT_FALSE(fs::exists(folder / "layouts.json")) << "nothing asked, nothing written";

    fs::permissions(config_home, fs::perms(0755));
    fs::permissions(folder, fs::perms(0555));
    output.preset_change = PresetSave{"Mix", tonvik_core::state::LayoutState()};
    {
        tonvik_test::AsAnotherUser other_user;
        tonvik_editor::carry_out(d, f.captures, output);
    }
    const std::string failed = "layout preset save failed: Permission denied";
    ASSERT_TRUE(d.status);
    EXPECT_EQ(d.status->text, failed);
    EXPECT_EQ(d.status->seconds_left, 6.0f);
    EXPECT_NE(log.text().find(failed), std::string::npos) << log.text();
    const auto shown = [] {
        const auto* list = window_host::temp_get<std::vector<tonvik_core::config::LayoutPreset>>(
            window_host::temp_id(tonvik_ui::panels::layout_presets_id));
        return list ? *list : std::vector<tonvik_core::config::LayoutPreset>{};
    };
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].name, "Mix");

    fs::permissions(folder, fs::perms(0755));
    d.status.reset();
    output.preset_change = PresetSave{"Live", tonvik_core::state::LayoutState::compact()};
    tonvik_editor::carry_out(d, f.captures, output);
    EXPECT_FALSE(d.status);
    const auto stored = tonvik_core::config::load_layout_presets();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].name, "Mix");
    EXPECT_EQ(stored[1].name, "Live");
    EXPECT_EQ(shown(), stored);
    headless.end_frame();
}

TEST(EditorStatus, VisibleUpToTheFrameItsTimeRunsOut) {
    std::optional<tonvik_editor::StatusMessage> status = tonvik_editor::StatusMessage{"saved x.png", 0.05f};
    EXPECT_EQ(tonvik_editor::tick_status(status, 0.02f), "saved x.png"); // drawn first: its time starts
    EXPECT_EQ(tonvik_editor::tick_status(status, 0.02f), "saved x.png");
    EXPECT_EQ(tonvik_editor::tick_status(status, 0.02f), "saved x.png");
    EXPECT_EQ(tonvik_editor::tick_status(status, 0.02f), "saved x.png"); // runs out on this frame
    EXPECT_EQ(tonvik_editor::tick_status(status, 0.02f), std::nullopt);

    // The first frame's time step does not count, however long: it may hold the wait that raised the
    // message.
    status = tonvik_editor::StatusMessage{"layout preset save failed: x", 6.0f};
    EXPECT_TRUE(tonvik_editor::tick_status(status, 5.0f));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->seconds_left, 6.0f);
    EXPECT_TRUE(tonvik_editor::tick_status(status, 0.5f));
    EXPECT_EQ(status->seconds_left, 5.5f);
}

// A failure raised by a frame is shown for its whole 6 s even when the next frame comes 5 s later (the
// frame that raised it waited that long): its time counts from the first frame that draws it.
TEST(EditorStatus, AFailureKeepsItsTimeAfterASlowFrame) {
    Fixture f;
    EditorData& d = *f.data;
    HeadlessFrames frames(f);
    const fs::path folder = config_home / "com.Quorbell.Tonvik";
    fs::create_directories(folder);
    fs::remove(folder / "defaults.json");
    fs::permissions(config_home, fs::perms(0755));
    fs::permissions(folder, fs::perms(0555));
    {
        tonvik_test::AsAnotherUser other_user;
        frames(1, 0.016f); // the first frame autosaves, after the bottom bar: the failure is raised
    }
    fs::permissions(folder, fs::perms(0755));
    ASSERT_TRUE(d.status);
    EXPECT_EQ(d.status->text, "settings save failed: Permission denied");
    frames(1, 5.0f); // drawn first by a frame 5 s after the last
    ASSERT_TRUE(d.status);
    EXPECT_EQ(d.status->seconds_left, 6.0f);
    frames(1, 0.5f);
    ASSERT_TRUE(d.status);
    EXPECT_EQ(d.status->seconds_left, 5.5f);
    frames(1, 5.5f);
    EXPECT_FALSE(d.status);
}

// Records the gestures the editor makes.
struct RecordingContext final : framework::GuiContext {
    std::vector<std::string> calls;
    bool grant_resize = true;
    int resize_requests = 0;
    void begin_gesture(framework::Param&) override { calls.push_back("begin"); }
    void set_normalized(framework::Param& p, float v) override {
        p.set_normalized(v);
        calls.push_back("set " + std::to_string(v));
    }
    void end_gesture(framework::Param&) override { calls.push_back("end"); }
    bool request_resize() override {
        ++resize_requests;
        return grant_resize;
    }
};

TEST(EditorBottomBar, AnalysisSourceIsOneGestureAndTheSelectedChoiceChangesNothing) {
    tonvik_plugin::TonvikParams params;
    RecordingContext context;
    const framework::ParamSetter setter(context);
    tonvik_editor::set_analysis_source(params, setter, 0); // already "Post (main)"
    EXPECT_TRUE(context.calls.empty());
    tonvik_editor::set_analysis_source(params, setter, 1);
    EXPECT_EQ(context.calls, (std::vector<std::string>{"begin", "set 1.000000", "end"}));
    EXPECT_EQ(params.absrc.index(), 1);
}

TEST(EditorResizeCorner, DraggedSizesLabelsAndRequests) {
    const ImVec2 m0(16, 12);
    const struct {
        ImVec2 pointer;
        float zoom;
        framework::LogicalSize requested;
    } cases[] = {
        {{116, 112}, 1.0f, {420, 360}},   // at m0 + (100, 100): the minimum
        {{116, 112}, 2.0f, {420, 360}},   // 210 × 180 points at zoom 2
        {{1006, 702}, 1.0f, {1000, 700}}, // m0 + (990, 690)
        {{std::nanf(""), 702}, 1.0f, {420, 700}},
    };
    for (const auto& c : cases) {
        const ImVec2 size = tonvik_editor::dragged_size(c.pointer, m0, c.zoom);
        EXPECT_EQ(tonvik_editor::corner_window_size(size, c.zoom), c.requested)
            << c.pointer.x << " " << c.zoom;
    }
    const auto at_150 = tonvik_editor::corner_window_size({800.3f, 600.0f}, 1.5f);
    EXPECT_EQ(at_150, framework::LogicalSize(1200, 900));
    EXPECT_EQ(tonvik_editor::corner_size_label(at_150), "1200\u00D7900");
    // Never below the minimum window, whatever size in points is given: the label shows what the window
    // takes.
    EXPECT_EQ(tonvik_editor::corner_window_size({388, 305}, 1.0f), framework::LogicalSize(420, 360));
    EXPECT_EQ(tonvik_editor::corner_window_size({381.8f, 327.2f}, 1.1f), framework::LogicalSize(420, 360));
}

// The grip's drag frame by frame: what a release asks for. The dashboard's top-left corner is at (16, 12).
TEST(EditorResizeCorner, OnlyADragThatMovedAsksForASize) {
    using Size = framework::LogicalSize;
    struct Frame {
        bool started, held, ended, moved;
        std::optional<ImVec2> pointer;
    };
    const Frame press{true, true, false, false, ImVec2(1070, 690)};
    const Frame hold{false, true, false, false, ImVec2(1070, 690)};
    const Frame release{false, false, true, false, ImVec2(1070, 690)};
    auto to = [](float x, float y) { return Frame{false, true, false, true, ImVec2(x, y)}; };
    auto release_at = [](float x, float y) { return Frame{false, false, true, true, ImVec2(x, y)}; };
    const struct Case {
        const char* name;
        float zoom;
        std::vector<Frame> frames;
        std::optional<Size> asks; // at the last frame; none before it
    } cases[] = {
        {"a press let go where it went down", 1, {press, release}, std::nullopt},
        {"a press held still for frames", 1, {press, hold, hold, release}, std::nullopt},
        {"a press whose pointer is unknown when it moves",
         1,
         {press, {false, true, false, true, {}}, release},
         std::nullopt},
        {"a drag", 1, {press, to(900, 650), to(800, 620), release_at(800, 620)}, Size{794, 618}},
        {"a drag that moves and lets go in one frame", 1, {press, release_at(800, 620)}, Size{794, 618}},
        {"a drag back to where it started",
         1,
         {press, to(900, 650), to(1070, 690), release_at(1070, 690)},
         Size{1064, 688}},
        {"a drag below the minimum", 1, {press, to(100, 100), release_at(100, 100)}, Size{420, 360}},
        {"a drag below the minimum at zoom 1.5",
         1.5f,
         {press, to(100, 100), release_at(100, 100)},
         Size{420, 360}},
        {"a drag at zoom 1.5",
         1.5f,
         {press, to(800.3f - 10 + 16, 600 - 10 + 12), release_at(806.3f, 602)},
         Size{1200, 900}},
        {"a drag ended without a release (the pointer went)",
         1,
         {press, to(700, 500), {false, false, false, true, {}}},
         Size{694, 498}},
        {"a still press after a drag",
         1,
         {press, to(700, 500), release_at(700, 500), press, release},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tonvik_editor::CornerDrag drag;
        std::optional<Size> asked;
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            const Frame& f = c.frames[i];
            tonvik_editor::CornerInput in;
            in.started = f.started;
            in.held = f.held;
            in.ended = f.ended;
            in.moved = f.moved;
            in.pointer = f.pointer;
            in.m0 = ImVec2(16, 12);
            in.zoom = c.zoom;
            asked = tonvik_editor::corner_step(drag, in);
            if (i + 1 < c.frames.size() && !(c.frames[i + 1].started)) {
                EXPECT_FALSE(asked) << "frame " << i;
            }
        }
        EXPECT_EQ(asked, c.asks);
        EXPECT_EQ(drag.active, 0u);
        EXPECT_EQ(drag.moved, 0u);
    }
}

// A size asked for by the editor's own code is never below the minimum, for the host as for the window.
TEST(EditorResizeCorner, NoRequestIsBelowTheMinimum) {
    const struct {
        framework::LogicalSize asked, requested;
    } cases[] = {
        {{388, 305}, {420, 360}}, {{1068, 305}, {1068, 360}}, {{100, 685}, {420, 685}},
        {{420, 360}, {420, 360}}, {{760, 560}, {760, 560}},
    };
    for (const auto& c : cases) {
        framework::EditorState state;
        framework::PendingSize pending;
        framework::request_window_size(pending, state, c.asked);
        EXPECT_EQ(pending.get(), c.requested);
        EXPECT_EQ(state.requested_size(), c.requested);
    }
}

// An inner editor that keeps its size record, as the GUI editor does.
struct FixedEditor final : framework::Editor {
    std::shared_ptr<framework::EditorState> state;
    std::unique_ptr<framework::EditorWindowHandle> spawn(framework::ParentWindow,
                                                         framework::GuiContext&) override {
        return nullptr;
    }
    void run_top_level(framework::GuiContext&, framework::LogicalSize,
                       const std::function<bool()>&) override {}
    framework::LogicalSize size() const override { return state->requested_size().value_or(state->size()); }
    bool set_scale_factor(float) override { return true; }
};

TEST(ResizableEditor, ClampsHostSizesReportsPendingSizesAndAlwaysOffersHints) {
    auto state = std::make_shared<framework::EditorState>();
    auto pending = std::make_shared<framework::PendingSize>();
    auto inner = std::make_unique<FixedEditor>();
    inner->state = state;
    framework::ResizableEditor editor(std::move(inner), state, pending);

    EXPECT_EQ(editor.size(), framework::LogicalSize(1100, 740)); // a fresh instance
    framework::request_window_size(*pending, *state, {760, 560});
    EXPECT_EQ(editor.size(), framework::LogicalSize(760, 560));

    state->set_requested_size(std::nullopt);
    EXPECT_TRUE(editor.set_size(300, 200));
    EXPECT_EQ(pending->get(), framework::LogicalSize(420, 360));
    EXPECT_EQ(state->take_requested_size(), framework::LogicalSize(420, 360));
    EXPECT_TRUE(editor.set_size(400, 100)); // the same clamped size again: nothing more requested
    EXPECT_EQ(state->requested_size(), std::nullopt);

    const auto hints = editor.resize_hints();
    ASSERT_TRUE(hints);
    EXPECT_TRUE(hints->can_resize_horizontally && hints->can_resize_vertically);
    EXPECT_FALSE(hints->preserve_aspect_ratio);
    EXPECT_EQ(hints->min_size, framework::LogicalSize(420, 360));
}

TEST(GuiEditorWrapper, AGrantedRequestIsQueuedSentAndStoredARefusedOneDropped) {
    window_host::HeadlessContext headless;
    headless.begin_frame();
    framework::EditorState state;
    RecordingContext context;
    std::array<float, 4> bg{};
    bool close = false;
    std::array<std::uint32_t, 2> physical{2200, 1480};
    window_host::KeyCaptureMode capture;
    window_host::WindowQueue queue{bg, close, physical, capture};

    framework::apply_requested_size(state, context, queue, 2.5f); // nothing requested
    EXPECT_EQ(context.resize_requests, 0);

    state.set_requested_size(framework::LogicalSize{1100, 740});
    framework::apply_requested_size(state, context, queue, 2.5f);
    EXPECT_EQ(physical, (std::array<std::uint32_t, 2>{2750, 1850}));
    EXPECT_EQ(state.size(), framework::LogicalSize(1100, 740));
    EXPECT_EQ(state.requested_size(), std::nullopt);

    context.grant_resize = false;
    state.set_requested_size(framework::LogicalSize{800, 600});
    framework::apply_requested_size(state, context, queue, 1.0f);
    EXPECT_EQ(physical, (std::array<std::uint32_t, 2>{2750, 1850}));
    EXPECT_EQ(state.size(), framework::LogicalSize(1100, 740));
    EXPECT_EQ(state.requested_size(), std::nullopt); // and not asked again
    EXPECT_EQ(context.resize_requests, 2);
    headless.end_frame();
}

TEST(EditorBuild, RepairsStoredSizesBelow600x480) {
    const struct {
        framework::LogicalSize stored;
        bool repaired;
    } cases[] = {{{599, 740}, true}, {{1100, 479}, true}, {{600, 480}, false}, {{1500, 950}, false}};
    for (auto c : cases) {
        Fixture f;
        f.captures.editor_state->set_size(c.stored);
        window_host::HeadlessContext headless; // the fonts go into its context
        headless.begin_frame();
        tonvik_editor::on_editor_build(*f.data, f.captures);
        headless.end_frame();
        const auto expected = c.repaired ? std::optional(framework::LogicalSize(1100, 740)) : std::nullopt;
        EXPECT_EQ(f.captures.pending->get(), expected) << c.stored.first << "x" << c.stored.second;
        EXPECT_EQ(f.captures.editor_state->requested_size(), expected);
    }
}

TEST(EditorScriptedResize, RequestsAtFrames120And240AndWritesEvery60Frames) {
    Fixture f;
    window_host::HeadlessContext headless;
    headless.begin_frame();
    for (int i = 0; i < 10; ++i)
        tonvik_editor::scripted_resize(*f.data, f.captures);
    EXPECT_EQ(f.data->frame_counter, 0u); // off without the variable

    setenv("TONVIK_AUTO_RESIZE", "", 1); // the empty value switches it on
    testing::internal::CaptureStderr();
    std::vector<std::optional<framework::LogicalSize>> requests;
    for (int i = 1; i <= 300; ++i) {
        tonvik_editor::scripted_resize(*f.data, f.captures);
        if (i == 120 || i == 240) requests.push_back(f.captures.editor_state->take_requested_size());
        if (i == 121) {
            EXPECT_EQ(f.captures.editor_state->requested_size(), std::nullopt);
        }
    }
    const std::string lines = testing::internal::GetCapturedStderr();
    unsetenv("TONVIK_AUTO_RESIZE");
    headless.end_frame();

    EXPECT_EQ(requests, (std::vector<std::optional<framework::LogicalSize>>{
                            framework::LogicalSize{760, 560}, framework::LogicalSize{1500, 950}}));
    EXPECT_EQ(f.captures.pending->get(), framework::LogicalSize(1500, 950));
    std::size_t count = 0;
    for (std::size_t at = lines.find("[resize-debug] frame "); at != std::string::npos;
         at = lines.find("[resize-debug] frame ", at + 1))
        ++count;
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(lines.rfind("[resize-debug] frame 60 ", 0), 0u) << lines;
}

} // namespace
