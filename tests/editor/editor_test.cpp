// The editor shell's steps without a window: zoom, drain, autosave, target edits (also while another
// process holds targets.json's lock), the dashboard's requests, which changes reach the host as unsaved, the
// status line, the analysis-source switch, the resize corner's rules, the resizable wrapper and the frame
// wrapper's size requests, the build-time size repair and the scripted resizes.

#include <framework/gui_editor.h>
#include <framework/log.h>
#include <framework/resizable_editor.h>
#include <tonvik_core/config.h>
#include <tonvik_core/file.h>
#include <tonvik_editor/bottom_bar.h>
#include <tonvik_editor/device_panel.h>
#include <tonvik_editor/frame.h>
#include <tonvik_editor/resize_corner.h>
#include <tonvik_plugin_params/params.h>
#include <tonvik_ui/panels/layout_bar.h>
#include <window_host/toolkit.h>

#include <spdlog/sinks/base_sink.h>
#include <test_support/child.h>
#include <test_support/other_user.h>
#include <test_support/wait.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <signal.h>
#include <sstream>
#include <thread>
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

// What the editor logs, while it lives; read while another thread logs, too.
class LogCapture {
public:
    LogCapture()
        : logger_(framework::logger("tonvik_editor"))
        , sink_(std::make_shared<Lines>()) {
        logger_->sinks().push_back(sink_);
    }
    ~LogCapture() { std::erase(logger_->sinks(), sink_); }
    std::string text() const { return sink_->text(); }

private:
    class Lines final : public spdlog::sinks::base_sink<std::mutex> {
    public:
        std::string text() {
            std::lock_guard lock(mutex_);
            return lines_;
        }

    protected:
        void sink_it_(const spdlog::details::log_msg& msg) override {
            spdlog::memory_buf_t line;
            formatter_->format(msg, line);
            lines_.append(line.data(), line.size());
        }
        void flush_() override {}

    private:
        std::string lines_;
    };

    std::shared_ptr<spdlog::logger> logger_;
    std::shared_ptr<Lines> sink_;
};

// A user target as the target editor saves it.
tonvik_targets::model::ReferenceTarget user_target(std::string id) {
    tonvik_targets::model::ReferenceTarget target;
    target.name = id;
    target.id = std::move(id);
    target.lufs = -12.0f;
    target.source = "user";
    return target;
}

// The ids of the user targets in targets.json.
std::vector<std::string> stored_target_ids() {
    const auto file = tonvik_targets::model::read_target_file(
        tonvik_test::read_file(config_home / "com.Quorbell.Tonvik" / "targets.json"));
    std::vector<std::string> ids;
    if (file)
        for (const auto& t : file.value().presets)
            ids.push_back(t.id);
    return ids;
}

// The application's services with an audio back end whose count of lost input frames the test sets.
class LosingInput final : public tonvik_editor::StandaloneServices {
public:
    tonvik_editor::DialogOutcome choose_audio_file() override { return std::nullopt; }
    tonvik_editor::AnalysisOutcome analyse(const fs::path&, std::atomic<std::uint32_t>&,
                                           const std::atomic<bool>&) override {
        return std::string("not used");
    }
    tonvik_editor::DecodeOutcome decode(const fs::path&, std::uint32_t, std::atomic<std::uint32_t>&,
                                        const std::atomic<bool>&) override {
        return std::string("not used");
    }
    tonvik_editor::ExportStatus export_overview(const tonvik_media::FileAnalysis&, const fs::path&,
                                                tonvik_editor::ExportKind, const tonvik_ui::theme::Theme&,
                                                const tonvik_targets::model::ReferenceTarget*) override {
        return {"", 0, false};
    }
    tonvik_editor::DeviceNames device_names() override { return {}; }
    void restart() override {}
    std::uint64_t lost_input_frames() override { return lost; }

    std::uint64_t lost = 0;
};

// A stall reaches the back end's count of lost input in steps, one notice on the status line whose total
// grows with them; the log gets that same total once the count stops rising, once. A loss too small to show
// as 0.01 s never reads as none, and without a loss nothing is said.
TEST(EditorLostInput, TheLogAndTheStatusLineSayTheSameTotal) {
    Fixture f;
    EditorData& d = *f.data;
    const auto services = std::make_shared<LosingInput>();
    tonvik_editor::set_standalone_services(services);
    LogCapture log;
    auto notice = [](const std::string& amount) {
        return amount.empty() ? amount
                              : "input lost: " + amount + " of live input dropped; the measurement misses it";
    };
    // The log's lines about lost input, each ending in a line feed.
    auto logged = [&] {
        std::istringstream lines(log.text());
        std::string out;
        for (std::string line; std::getline(lines, line);)
            if (const auto at = line.find("input lost: "); at != std::string::npos)
                out += line.substr(at) + "\n";
        return out;
    };
    struct Step {
        std::uint64_t total;       // the back end's count when the frame looks (48 kHz)
        const char* status;        // the notice's amount; empty for none
        const char* logged;        // the log's amounts so far
        bool clear_status = false; // the notice has gone before the frame
    };
    const Step steps[] = {
        {0, "", ""},
        {100, "under 0.01 s", ""},
        {55200, "1.15 s", ""},
        {86400, "1.80 s", ""},
        {86400, "1.80 s", "1.80 s"}, // settled
        {86400, "1.80 s", "1.80 s"},
        {134400, "1.00 s", "1.80 s", true}, // a new stall once the notice has gone
        {134400, "1.00 s", "1.80 s|1.00 s"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.total);
        if (step.clear_status) d.status.reset();
        services->lost = step.total;
        tonvik_editor::note_lost_input(d);
        EXPECT_EQ(d.status ? d.status->text : std::string(), notice(step.status));
        std::string expected;
        for (std::string_view rest = step.logged; !rest.empty();) {
            const std::size_t bar = rest.find('|');
            expected += notice(std::string(rest.substr(0, bar))) + "\n";
            rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
        }
        EXPECT_EQ(logged(), expected);
    }
    tonvik_editor::set_standalone_services(nullptr);
}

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
    const std::string failed =
        "settings save failed: " + (folder / "defaults.json").native() + ": Permission denied";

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
// the instance state; one that could not be written (a read-only folder) is shown for 6 s and logged, stays
// in the list shown and is written with the next change, not tried again on every frame.
TEST(EditorSaveFailures, APresetChangeIsWrittenAndAFailureShownAndLogged) {
    using tonvik_ui::panels::PresetSave;
    Fixture f;
    EditorData& d = *f.data;
    LogCapture log;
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
    // The lock beside layouts.json is the first thing the change writes in the read-only folder.
    const std::string failed = "layout preset save failed: cannot open " +
                               (folder / "layouts.json.lock").native() + ": Permission denied";
    ASSERT_TRUE(d.status);
    EXPECT_EQ(d.status->text, failed);
    EXPECT_EQ(d.status->seconds_left, 6.0f);
    EXPECT_NE(log.text().find(failed), std::string::npos) << log.text();
    ASSERT_TRUE(d.presets);
    ASSERT_EQ(d.presets->size(), 1u);
    EXPECT_EQ((*d.presets)[0].name, "Mix");
    EXPECT_FALSE(d.presets_locked);
    d.status.reset();
    tonvik_editor::retry_presets(d);
    EXPECT_FALSE(d.status) << "not tried again every frame";

    fs::permissions(folder, fs::perms(0755));
    output.preset_change = PresetSave{"Live", tonvik_core::state::LayoutState::compact()};
    tonvik_editor::carry_out(d, f.captures, output);
    EXPECT_FALSE(d.status);
    const auto stored = tonvik_core::config::load_layout_presets();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].name, "Mix");
    EXPECT_EQ(stored[1].name, "Live");
    EXPECT_EQ(*d.presets, stored);
    EXPECT_TRUE(d.unsaved_presets.empty());
}

// layouts.json's change lock held by someone else (here a second open of its lock file, as another process
// holds it) is never waited for: a preset change keeps its place in the list shown, the status line says it
// waits, later frames try again and keep saying so, and once the lock is free the next frame writes every
// waiting change on top of what the file holds then, and the message goes.
class EditorPresets : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(config_home / "com.Quorbell.Tonvik");
        ASSERT_FALSE(tonvik_core::config::save_layout_presets({{"Old", tonvik_core::state::LayoutState()}}));
        const auto path = tonvik_core::config::layout_presets_path();
        ASSERT_TRUE(path);
        ASSERT_FALSE(tonvik_core::file::ChangeLock::acquire(*path, held, std::chrono::milliseconds(0)));
    }
    static std::vector<std::string> names(const std::vector<tonvik_core::config::LayoutPreset>& presets) {
        std::vector<std::string> out;
        for (const auto& p : presets)
            out.push_back(p.name);
        return out;
    }
    static std::vector<std::string> stored() { return names(tonvik_core::config::load_layout_presets()); }
    bool waiting_shown() const {
        return f.data->status && f.data->status->text == tonvik_editor::presets_waiting_text;
    }

    Fixture f;
    tonvik_core::file::ChangeLock held;
    LogCapture log;
};

TEST_F(EditorPresets, AChangeFindingTheFileLockedWaitsAndIsWrittenOnALaterFrame) {
    using tonvik_ui::panels::PresetDelete;
    using tonvik_ui::panels::PresetSave;
    EditorData& d = *f.data;
    RenderOutput output;
    output.preset_change = PresetSave{"Mix", tonvik_core::state::LayoutState::compact()};
    tonvik_editor::carry_out(d, f.captures, output);
    EXPECT_TRUE(d.presets_locked);
    ASSERT_TRUE(waiting_shown());
    EXPECT_EQ(d.status->seconds_left, std::numeric_limits<float>::infinity()) << "until it is written";
    EXPECT_NE(log.text().find(tonvik_editor::presets_waiting_text), std::string::npos) << log.text();
    EXPECT_EQ(names(*d.presets), (std::vector<std::string>{"Old", "Mix"})) << "shown at once";
    EXPECT_EQ(stored(), std::vector<std::string>{"Old"});

    // Still locked: another message may replace the notice, which comes back once that one has gone.
    d.status = tonvik_editor::StatusMessage{"saved x.png", 5.0f};
    tonvik_editor::retry_presets(d);
    ASSERT_TRUE(d.status);
    EXPECT_EQ(d.status->text, "saved x.png");
    d.status.reset();
    tonvik_editor::retry_presets(d);
    EXPECT_TRUE(waiting_shown());
    // A second change joins the first.
    output.preset_change = PresetDelete{{"Old", tonvik_core::state::LayoutState()}};
    tonvik_editor::carry_out(d, f.captures, output);
    EXPECT_EQ(names(*d.presets), std::vector<std::string>{"Mix"});
    EXPECT_EQ(d.unsaved_presets.size(), 2u);
    EXPECT_EQ(stored(), std::vector<std::string>{"Old"});

    // The holder saves a preset of its own, then lets go; the next frame's try writes both changes over it.
    ASSERT_FALSE(tonvik_core::config::save_layout_presets(
        {{"Old", tonvik_core::state::LayoutState()}, {"Theirs", tonvik_core::state::LayoutState()}}));
    held = tonvik_core::file::ChangeLock();
    tonvik_editor::retry_presets(d);
    EXPECT_FALSE(d.presets_locked);
    EXPECT_FALSE(d.status) << "the notice goes once written";
    EXPECT_TRUE(d.unsaved_presets.empty());
    EXPECT_EQ(stored(), (std::vector<std::string>{"Theirs", "Mix"}));
    EXPECT_EQ(*d.presets, tonvik_core::config::load_layout_presets());
}

// The same through whole frames: the frame that carries the change out and the frames after it return
// while the lock is held, and the first frame after it is free writes the change.
TEST_F(EditorPresets, WholeFramesGoOnWhileTheFileIsLocked) {
    EditorData& d = *f.data;
    HeadlessFrames frames(f);
    frames(1, 0.016f);
    ASSERT_TRUE(d.presets);
    EXPECT_EQ(names(*d.presets), std::vector<std::string>{"Old"}) << "read by the first frame";
    tonvik_editor::commit_preset_change(d, tonvik_ui::panels::PresetSave{"Mix", {}});
    frames(3, 0.016f);
    EXPECT_TRUE(d.presets_locked);
    EXPECT_TRUE(waiting_shown());
    EXPECT_EQ(stored(), std::vector<std::string>{"Old"});
    held = tonvik_core::file::ChangeLock();
    frames(1, 0.016f);
    EXPECT_FALSE(d.presets_locked);
    EXPECT_FALSE(waiting_shown());
    EXPECT_EQ(stored(), (std::vector<std::string>{"Old", "Mix"}));
}

// The hidden closure tries the waiting changes once: still locked, they are logged and kept (and later
// frames try again); free, it writes them, also when no frame has read the list for a new window yet.
TEST_F(EditorPresets, TheHiddenClosureTriesOnceAndKeepsWhatItCannotWrite) {
    EditorData& d = *f.data;
    tonvik_editor::commit_preset_change(d, tonvik_ui::panels::PresetSave{"Mix", {}});
    ASSERT_TRUE(d.presets_locked);
    tonvik_editor::on_editor_hidden(d, f.captures);
    EXPECT_EQ(d.unsaved_presets.size(), 1u);
    EXPECT_TRUE(d.presets_locked) << "tried again when frames run";
    EXPECT_EQ(stored(), std::vector<std::string>{"Old"});
    EXPECT_NE(log.text().find("layout presets not saved as the window stopped being seen"), std::string::npos)
        << log.text();

    held = tonvik_core::file::ChangeLock();
    d.presets.reset(); // as building a new window does: its first frame reads the list again
    tonvik_editor::on_editor_hidden(d, f.captures); // hidden before that frame
    EXPECT_TRUE(d.unsaved_presets.empty());
    EXPECT_FALSE(d.presets_locked);
    EXPECT_EQ(stored(), (std::vector<std::string>{"Old", "Mix"}));
}

// A target edit that finds targets.json unwritable for another reason than the lock (a read-only folder) is
// shown for 6 s and logged, stays in the list shown and is written with the next edit, not tried again on
// every frame.
TEST(EditorSaveFailures, ATargetEditIsWrittenAndAFailureShownAndLogged) {
    const fs::path folder = config_home / "com.Quorbell.Tonvik";
    fs::create_directories(folder);
    fs::remove(folder / "targets.json");
    Fixture f;
    EditorData& d = *f.data;
    LogCapture log;
    fs::permissions(config_home, fs::perms(0755));
    fs::permissions(folder, fs::perms(0555));
    {
        tonvik_test::AsAnotherUser other_user;
        tonvik_editor::apply_target_edits(d,
                                          std::vector<TargetEdit>{{TargetEdit::Upsert{user_target("mine")}}});
    }
    const std::string failed = "target save failed: target file I/O failed: cannot open " +
                               (folder / "targets.json.lock").native() + ": Permission denied";
    ASSERT_TRUE(d.status);
    EXPECT_EQ(d.status->text, failed);
    EXPECT_EQ(d.status->seconds_left, 6.0f);
    EXPECT_NE(log.text().find(failed), std::string::npos) << log.text();
    EXPECT_EQ(d.targets.back().id, "mine");
    EXPECT_FALSE(d.targets_locked);
    d.status.reset();
    tonvik_editor::retry_targets(d);
    EXPECT_FALSE(d.status) << "not tried again every frame";

    fs::permissions(folder, fs::perms(0755));
    tonvik_editor::apply_target_edits(d, std::vector<TargetEdit>{{TargetEdit::Upsert{user_target("next")}}});
    EXPECT_FALSE(d.status);
    EXPECT_EQ(d.target_store.unsaved_changes(), 0u);
    EXPECT_EQ(stored_target_ids(), (std::vector<std::string>{"mine", "next"}));
}

// targets.json's change lock held by another process is never waited for: a target edit is shown in the
// list at once, the status line says it waits, later frames try again and keep saying so, and once the lock
// is free the next try writes every waiting edit on top of what the file holds then, and the notice goes.
class EditorTargets : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(file.parent_path());
        fs::remove(file);
        ASSERT_FALSE(
            tonvik_core::file::save(file, tonvik_targets::model::write_target_file({1, {user_target("old")}}),
                                    tonvik_core::file::MoveUnreadableAside{}));
        f.emplace(); // its store reads the file
        ASSERT_EQ(f->data->targets.back().id, "old");
    }
    void TearDown() override {
        if (holder) holder->stop(SIGTERM);
        fs::remove(holder_log);
    }

    // Another process takes the lock and keeps it until told to let go (release).
    void hold() {
        if (holder) holder->stop(SIGTERM);
        fs::remove(holder_log);
        holder =
            std::make_unique<tonvik_test::Child>(std::vector<std::string>{TONVIK_LOCK_HOLDER, file.string()},
                                                 std::vector<std::string>{}, holder_log);
        ASSERT_TRUE(tonvik_test::eventually([&] { return holder_says("held"); }))
            << tonvik_test::read_file(holder_log);
    }
    void release() {
        ASSERT_EQ(::kill(holder->pid(), SIGUSR1), 0);
        ASSERT_TRUE(tonvik_test::eventually([&] { return holder_says("released"); }));
    }
    bool holder_says(const char* word) const {
        return tonvik_test::read_file(holder_log).find(word) != std::string::npos;
    }
    // Whether another holder keeps the lock (tried once from here).
    bool lock_held() const {
        tonvik_core::file::ChangeLock probe;
        return tonvik_core::file::ChangeLock::acquire(file, probe, std::chrono::milliseconds(0)) ==
               tonvik_core::file::lock_held_elsewhere();
    }
    bool waiting_shown() const {
        return f->data->status && f->data->status->text == tonvik_editor::targets_waiting_text;
    }
    std::vector<std::string> shown_user_ids() const {
        const EditorData& d = *f->data;
        std::vector<std::string> ids;
        for (std::size_t i = d.target_store.builtin().size(); i < d.targets.size(); ++i)
            ids.push_back(d.targets[i].id);
        return ids;
    }

    const fs::path file = config_home / "com.Quorbell.Tonvik" / "targets.json";
    const std::string holder_log = config_home / "lock-holder.log";
    std::optional<Fixture> f;
    std::unique_ptr<tonvik_test::Child> holder;
    LogCapture log;
};

TEST_F(EditorTargets, AnEditFindingTheFileLockedWaitsAndIsWrittenOnALaterFrame) {
    EditorData& d = *f->data;
    hold();
    RenderOutput output;
    output.edits = {{TargetEdit::Upsert{user_target("mine")}}};
    tonvik_editor::carry_out(d, f->captures, output);
    EXPECT_TRUE(d.targets_locked);
    ASSERT_TRUE(waiting_shown());
    EXPECT_EQ(d.status->seconds_left, std::numeric_limits<float>::infinity()) << "until it is written";
    EXPECT_NE(log.text().find(tonvik_editor::targets_waiting_text), std::string::npos) << log.text();
    EXPECT_EQ(shown_user_ids(), (std::vector<std::string>{"old", "mine"})) << "shown at once";
    EXPECT_EQ(stored_target_ids(), std::vector<std::string>{"old"});

    // Still locked: another message may replace the notice, which comes back once that one has gone.
    d.status = tonvik_editor::StatusMessage{"saved x.png", 5.0f};
    tonvik_editor::retry_targets(d);
    ASSERT_TRUE(d.status);
    EXPECT_EQ(d.status->text, "saved x.png");
    d.status.reset();
    tonvik_editor::retry_targets(d);
    EXPECT_TRUE(waiting_shown());
    // A second edit joins the first; one the store refuses is shown for 6 s and changes nothing.
    output.edits = {{TargetEdit::Delete{"old"}}, {TargetEdit::Delete{"spotify"}}};
    tonvik_editor::carry_out(d, f->captures, output);
    ASSERT_TRUE(d.status);
    EXPECT_EQ(d.status->text,
              "target save failed: builtin target 'spotify' is immutable \u2014 duplicate it to edit");
    EXPECT_EQ(d.status->seconds_left, 6.0f);
    EXPECT_TRUE(d.targets_locked);
    EXPECT_EQ(shown_user_ids(), std::vector<std::string>{"mine"});
    EXPECT_EQ(d.target_store.unsaved_changes(), 2u);
    EXPECT_EQ(stored_target_ids(), std::vector<std::string>{"old"});

    // The holder saves a target of its own, then lets go; the next frame's try writes both edits over it.
    ASSERT_FALSE(tonvik_core::file::save(
        file, tonvik_targets::model::write_target_file({1, {user_target("old"), user_target("theirs")}}),
        tonvik_core::file::MoveUnreadableAside{}));
    release();
    d.status.reset();
    tonvik_editor::retry_targets(d);
    EXPECT_FALSE(d.targets_locked);
    EXPECT_FALSE(d.status) << "the notice goes once written";
    EXPECT_EQ(d.target_store.unsaved_changes(), 0u);
    EXPECT_EQ(stored_target_ids(), (std::vector<std::string>{"theirs", "mine"}));
    EXPECT_EQ(shown_user_ids(), stored_target_ids());
}

// The same through whole frames: the frames after the edit return while the other process holds the lock
// (it keeps it until the test has looked), and a frame after it is free writes the edit.
TEST_F(EditorTargets, WholeFramesGoOnWhileTheFileIsLocked) {
    EditorData& d = *f->data;
    HeadlessFrames frames(*f);
    frames(1, 0.016f);
    hold();
    tonvik_editor::apply_target_edits(d, std::vector<TargetEdit>{{TargetEdit::Upsert{user_target("mine")}}});
    frames(3, 0.016f);
    EXPECT_TRUE(lock_held());
    EXPECT_TRUE(d.targets_locked);
    EXPECT_TRUE(waiting_shown());
    EXPECT_EQ(stored_target_ids(), std::vector<std::string>{"old"});
    release();
    frames(1, 0.016f);
    EXPECT_FALSE(d.targets_locked);
    EXPECT_FALSE(waiting_shown());
    EXPECT_EQ(stored_target_ids(), (std::vector<std::string>{"old", "mine"}));
}

// The hidden closure tries the waiting edits once: still locked, they are logged and kept (and later frames
// try again); free, it writes them.
TEST_F(EditorTargets, TheHiddenClosureTriesOnceAndKeepsWhatItCannotWrite) {
    EditorData& d = *f->data;
    hold();
    tonvik_editor::apply_target_edits(d, std::vector<TargetEdit>{{TargetEdit::Upsert{user_target("mine")}}});
    ASSERT_TRUE(d.targets_locked);
    tonvik_editor::on_editor_hidden(d, f->captures);
    EXPECT_EQ(d.target_store.unsaved_changes(), 1u);
    EXPECT_TRUE(d.targets_locked) << "tried again when frames run";
    EXPECT_EQ(stored_target_ids(), std::vector<std::string>{"old"});
    EXPECT_NE(log.text().find("targets not saved as the window stopped being seen"), std::string::npos)
        << log.text();

    release();
    tonvik_editor::on_editor_hidden(d, f->captures);
    EXPECT_EQ(d.target_store.unsaved_changes(), 0u);
    EXPECT_FALSE(d.targets_locked);
    EXPECT_EQ(stored_target_ids(), (std::vector<std::string>{"old", "mine"}));
}

// The editor's end (no window will open again) tries the waiting preset and target changes once more, and
// waits for the locks of both files within one bound: freed while it waits, the changes are written; still
// held when the bound has passed, the log says they are lost, naming each file, and nothing is kept.
TEST_F(EditorTargets, TheLastTryWaitsForTheLocksAndLogsWhatIsLost) {
    EditorData& d = *f->data;
    const auto presets = tonvik_core::config::layout_presets_path();
    ASSERT_TRUE(presets);
    ASSERT_FALSE(tonvik_core::config::save_layout_presets({{"Old", tonvik_core::state::LayoutState()}}));
    tonvik_core::file::ChangeLock presets_held; // a second open of the lock file, as another process holds it
    auto change_both = [&](const std::string& name) {
        ASSERT_FALSE(
            tonvik_core::file::ChangeLock::acquire(*presets, presets_held, std::chrono::milliseconds(0)));
        hold();
        tonvik_editor::commit_preset_change(d, tonvik_core::config::PresetSave{name, {}});
        tonvik_editor::apply_target_edits(d,
                                          std::vector<TargetEdit>{{TargetEdit::Upsert{user_target(name)}}});
        ASSERT_TRUE(d.presets_locked);
        ASSERT_TRUE(d.targets_locked);
    };
    auto waiting_for = [&](const fs::path& locked) {
        return tonvik_test::eventually([&] {
            return log.text().find(locked.native() + " is locked by another process; waiting up to") !=
                   std::string::npos;
        });
    };

    change_both("mine");
    std::thread end([&] { tonvik_editor::save_before_end(d, std::chrono::minutes(2)); });
    EXPECT_TRUE(waiting_for(*presets)) << log.text();
    presets_held = tonvik_core::file::ChangeLock();
    EXPECT_TRUE(waiting_for(file)) << log.text();
    release();
    end.join();
    EXPECT_EQ(stored_target_ids(), (std::vector<std::string>{"old", "mine"}));
    EXPECT_EQ(tonvik_core::config::load_layout_presets().back().name, "mine");
    EXPECT_EQ(log.text().find("lost"), std::string::npos) << log.text();

    change_both("next");
    tonvik_editor::save_before_end(d, std::chrono::milliseconds(100));
    EXPECT_TRUE(lock_held()) << "held to the end";
    EXPECT_NE(log.text().find("1 layout preset change(s) lost: not written to " + presets->native() +
                              ": another process kept the file locked"),
              std::string::npos)
        << log.text();
    EXPECT_NE(log.text().find("1 target change(s) lost: not written to " + file.native()), std::string::npos)
        << log.text();
    EXPECT_EQ(stored_target_ids(), (std::vector<std::string>{"old", "mine"}));
    EXPECT_EQ(tonvik_core::config::load_layout_presets().back().name, "mine");
    EXPECT_TRUE(d.unsaved_presets.empty());
    EXPECT_FALSE(d.presets_locked);
    EXPECT_FALSE(d.targets_locked);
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
    EXPECT_EQ(d.status->text,
              "settings save failed: " + (folder / "defaults.json").native() + ": Permission denied");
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
    const struct {
        ImVec2 at_press, moved_by;
        float zoom;
        framework::LogicalSize requested;
    } cases[] = {
        {{1100, 740}, {5, 5}, 1.0f, {1105, 745}},     // a small drag is a small change
        {{1100, 740}, {60, 40}, 1.0f, {1160, 780}},   //
        {{1160, 780}, {-60, -40}, 1.0f, {1100, 740}}, // and back
        {{880, 592}, {60, 40}, 1.25f, {1175, 790}},   // 1100 × 740 pixels at zoom 1.25: 75 × 50 more
        {{1100, 740}, {-1000, -1000}, 1.0f, {420, 360}},
        {{550, 370}, {-400, -400}, 2.0f, {420, 360}}, // 210 × 180 points at zoom 2
        {{1100, 740}, {std::nanf(""), -40}, 1.0f, {420, 700}},
    };
    for (const auto& c : cases) {
        const ImVec2 size = tonvik_editor::dragged_size(c.at_press, c.moved_by, c.zoom);
        EXPECT_EQ(tonvik_editor::corner_window_size(size, c.zoom), c.requested)
            << c.at_press.x << " + " << c.moved_by.x << " at zoom " << c.zoom;
    }
    const auto at_150 = tonvik_editor::corner_window_size({800.3f, 600.0f}, 1.5f);
    EXPECT_EQ(at_150, framework::LogicalSize(1200, 900));
    EXPECT_EQ(tonvik_editor::corner_size_label(at_150), "1200\u00D7900");
    // Never below the minimum window, whatever size in points is given: the label shows what the window
    // takes.
    EXPECT_EQ(tonvik_editor::corner_window_size({388, 305}, 1.0f), framework::LogicalSize(420, 360));
    EXPECT_EQ(tonvik_editor::corner_window_size({381.8f, 327.2f}, 1.1f), framework::LogicalSize(420, 360));
}

// The grip's drag frame by frame: what a release asks for. The window is 1100 × 740 points; the grip is
// pressed at (1070, 690).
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
        {"a small drag", 1, {press, to(1075, 695), release_at(1075, 695)}, Size{1105, 745}},
        {"a drag", 1, {press, to(1100, 700), to(1130, 730), release_at(1130, 730)}, Size{1160, 780}},
        {"a drag that moves and lets go in one frame", 1, {press, release_at(1010, 650)}, Size{1040, 700}},
        {"a drag back to where it started",
         1,
         {press, to(900, 650), to(1070, 690), release_at(1070, 690)},
         Size{1100, 740}},
        {"a drag below the minimum", 1, {press, to(100, 100), release_at(100, 100)}, Size{420, 360}},
        {"a drag below the minimum at zoom 1.5",
         1.5f,
         {press, to(100, 100), release_at(100, 100)},
         Size{420, 360}},
        // 1100 × 740 points are 1650 × 1110 pixels at zoom 1.5; 40 × 20 points more are 60 × 30 pixels.
        {"a drag at zoom 1.5", 1.5f, {press, to(1110, 710), release_at(1110, 710)}, Size{1710, 1140}},
        {"a drag ended without a release (the pointer went)",
         1,
         {press, to(700, 500), {false, false, false, true, {}}},
         Size{730, 550}},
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
            in.pressed_at = ImVec2(1070, 690);
            in.window = ImVec2(1100, 740);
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

// The size at the press is the one a drag starts from: a window resized since the last drag starts from
// its new size, not the one the last drag ended at.
TEST(EditorResizeCorner, EachDragStartsFromTheWindowsSizeAtItsPress) {
    tonvik_editor::CornerDrag drag;
    auto step = [&](bool started, bool held, bool ended, ImVec2 pointer, ImVec2 pressed_at, ImVec2 window) {
        tonvik_editor::CornerInput in;
        in.started = started;
        in.held = held;
        in.ended = ended;
        in.moved = !started;
        in.pointer = pointer;
        in.pressed_at = pressed_at;
        in.window = window;
        return tonvik_editor::corner_step(drag, in);
    };
    step(true, true, false, {1070, 690}, {1070, 690}, {1100, 740});
    EXPECT_EQ(step(false, false, true, {1130, 730}, {1070, 690}, {1100, 740}),
              framework::LogicalSize(1160, 780));
    // The window took 1000 × 700 instead (the room left it no more); a window of another size, or a
    // pointer elsewhere, in later frames of the drag changes nothing.
    step(true, true, false, {970, 650}, {970, 650}, {1000, 700});
    step(false, true, false, {980, 660}, {500, 500}, {1160, 780});
    EXPECT_EQ(step(false, false, true, {990, 670}, {500, 500}, {1160, 780}),
              framework::LogicalSize(1020, 720));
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
