// The editor while its window cannot be seen, hidden by its host or lying in a host window that is unmapped:
// it draws nothing, and its work goes on. A file whose decode ends then starts playing; a status message
// already seen runs out (one raised meanwhile waits to be seen); defaults.json is saved; and what the audio
// thread hands over meanwhile feeds the views frame by frame, so that seen again they are what they would be
// had they been seen all along.

#include <framework/params.h>
#include <test_support/wait.h>
#include <test_support/xvfb.h>
#include <tonvik_core/config.h>
#include <tonvik_editor/frame.h>
#include <tonvik_plugin_params/params.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

#include <X11/Xlib.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <mutex>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using tonvik_editor::EditorData;
using tonvik_test::eventually;

const fs::path config_home = [] {
    fs::path dir = fs::temp_directory_path() / ("tonvik-editor-hidden-" + std::to_string(getpid()));
    fs::create_directories(dir);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    static std::string remove_at_exit = dir;
    std::atexit([] { fs::remove_all(remove_at_exit); });
    return dir;
}();

// The application's services with a decode that ends only when the test lets it: a second of frames at
// 0.25.
class HeldDecode final : public tonvik_editor::StandaloneServices {
public:
    tonvik_editor::DialogOutcome choose_audio_file() override { return std::nullopt; }
    tonvik_editor::AnalysisOutcome analyse(const fs::path&, std::atomic<std::uint32_t>&,
                                           const std::atomic<bool>&) override {
        return std::string("not used");
    }
    tonvik_editor::DecodeOutcome decode(const fs::path&, std::uint32_t rate, std::atomic<std::uint32_t>&,
                                        const std::atomic<bool>&) override {
        std::unique_lock lock(mutex_);
        released_.wait(lock, [&] { return done_; });
        return tonvik_editor::Frames(rate, {0.25f, 0.25f});
    }
    tonvik_editor::ExportStatus export_overview(const tonvik_media::FileAnalysis&, const fs::path&,
                                                tonvik_editor::ExportKind, const tonvik_ui::theme::Theme&,
                                                const tonvik_targets::model::ReferenceTarget*) override {
        return {"", 0, false};
    }
    tonvik_editor::DeviceNames device_names() override { return {}; }
    void restart() override {}

    void release() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        released_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool done_ = false;
};

// How the editor stops being seen.
enum class Hiding {
    by_the_host,          // the host hides the editor (gui.hide)
    host_window_unmapped, // the host unmaps its own window and says nothing to the editor
};
const char* name(Hiding h) {
    return h == Hiding::by_the_host ? "hidden by the host" : "the host's window unmapped";
}

// The editor as the plug-in builds it, in a host's window on a private Xvfb, with the audio side's ends of
// the hand-overs kept by the test and the editor data where the test looks at it under the editor's lock.
class Editor {
public:
    Editor() {
        x_ = XOpenDisplay(server_.display().c_str());
        if (!x_) throw std::runtime_error("no display");
        parent_ = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 1100, 740, 0, 0,
                                      BlackPixel(x_, DefaultScreen(x_)));
        XMapWindow(x_, parent_);
        XSync(x_, False);
        tonvik_editor::set_standalone_services(services_);
        auto snapshot_ends = tonvik_plugin::SnapshotBuffer::make();
        auto sample_ends = tonvik_plugin::SampleRing::make();
        snapshots_.emplace(std::move(snapshot_ends.first));
        samples_.emplace(std::move(sample_ends.first));
        shared_ = std::make_shared<tonvik_editor::EditorShared>(EditorData(
            std::move(snapshot_ends.second), std::move(sample_ends.second),
            std::make_shared<std::atomic<bool>>(false), std::make_shared<std::atomic<float>>(48000.0f),
            std::make_shared<std::atomic<double>>(std::numeric_limits<double>::quiet_NaN()), player_,
            std::make_shared<std::atomic<bool>>(false)));
        editor_ = tonvik_editor::create_editor(params_->editor_state, shared_, {},
                                               std::make_shared<framework::PendingSize>(), params_);
        window_ = editor_->spawn(framework::ParentWindow{parent_}, context_);
    }
    ~Editor() {
        services_->release(); // a decode still held ends
        window_.reset();
        editor_.reset();
        tonvik_editor::set_standalone_services(nullptr);
        XDestroyWindow(x_, parent_);
        XCloseDisplay(x_);
    }

    // Runs `f` on the editor data between two of its frames or ticks.
    template <class F> auto with_data(F f) {
        std::lock_guard lock(shared_->mutex);
        return f(shared_->data);
    }
    // Whether the editor's window can be seen; false until it exists.
    bool seen() {
        Window root = 0, up = 0, *kids = nullptr;
        unsigned n = 0;
        Window w = 0;
        if (XQueryTree(x_, parent_, &root, &up, &kids, &n) && n == 1) w = kids[0];
        if (kids) XFree(kids);
        XWindowAttributes a{};
        return w && XGetWindowAttributes(x_, w, &a) && a.map_state == IsViewable;
    }
    void hide(Hiding how) { set_seen(how, false); }
    void show(Hiding how) { set_seen(how, true); }

    // Pushes `n` frames of `value` as the audio thread does; false when the ring is full.
    bool push(float value, int n = 1) {
        for (int i = 0; i < n; ++i)
            if (!samples_->push({value, value})) return false;
        return true;
    }
    // Pushes `n` frames of a 1 kHz sine at amplitude 0.5 (48 kHz), going on from the last; false when the
    // ring is full.
    bool push_tone(int n) {
        for (int i = 0; i < n; ++i, ++tone_frames_) {
            const float v =
                0.5f * float(std::sin(2 * std::numbers::pi * 1000.0 * double(tone_frames_) / 48000));
            if (!samples_->push({v, v})) return false;
        }
        return true;
    }
    // Waits until the editor has emptied the ring while it cannot be seen: fills the ring, then waits until
    // it takes half the ring again (a tick that empties it ran between two tries).
    bool wait_for_a_hidden_tick(float value) {
        while (push(value)) {
        }
        return eventually([&] { return push(value, int(tonvik_plugin::SampleRing::capacity / 2)); });
    }
    // Feeds frames of `value` until the editor, seen, has taken them.
    bool drawn(float value) {
        return eventually([&] {
            push(value, 10);
            return seen() && newest() == value;
        });
    }
    // The newest frame of the editor's history, if it has drawn any.
    std::optional<float> newest() {
        return with_data([](EditorData& d) -> std::optional<float> {
            if (d.history.filled == 0) return std::nullopt;
            return d.history.at_age(0)[0];
        });
    }

    tonvik_plugin::FilePlayer& player() { return *player_; }
    HeldDecode& services() { return *services_; }
    tonvik_plugin::TonvikParams& params() { return *params_; }

private:
    void set_seen(Hiding how, bool seen) {
        if (how == Hiding::by_the_host) {
            window_->set_visible(seen);
        } else {
            if (seen)
                XMapWindow(x_, parent_);
            else
                XUnmapWindow(x_, parent_);
            XSync(x_, False);
        }
    }

    tonvik_test::Xvfb server_;
    Display* x_ = nullptr;
    Window parent_ = 0;
    std::shared_ptr<HeldDecode> services_ = std::make_shared<HeldDecode>();
    std::shared_ptr<tonvik_plugin::TonvikParams> params_ = std::make_shared<tonvik_plugin::TonvikParams>();
    std::shared_ptr<tonvik_plugin::FilePlayer> player_ = std::make_shared<tonvik_plugin::FilePlayer>();
    std::optional<tonvik_plugin::SnapshotBuffer::Writer> snapshots_;
    std::optional<tonvik_plugin::SampleRing::Producer> samples_;
    std::shared_ptr<tonvik_editor::EditorShared> shared_;
    std::uint64_t tone_frames_ = 0;
    framework::DirectGuiContext context_;
    std::unique_ptr<framework::Editor> editor_;
    std::unique_ptr<framework::EditorWindowHandle> window_;
};

constexpr Hiding both[] = {Hiding::by_the_host, Hiding::host_window_unmapped};

// "Play" pressed on a long file, and the window minimised while it is "preparing…": the file plays as soon
// as its decode ends, not when the window is seen again.
TEST(EditorHidden, AFileWhoseDecodeEndsWhileHiddenPlays) {
    for (const Hiding how : both) {
        SCOPED_TRACE(name(how));
        Editor e;
        e.with_data([](EditorData& d) {
            d.analysis = std::make_shared<const tonvik_media::FileAnalysis>();
            d.analysis_file = "long.flac";
            d.decode_job = tonvik_editor::DecodeJob::start(
                d.analysis_file, 48000,
                [services = tonvik_editor::standalone_services()](const fs::path& path, std::uint32_t rate,
                                                                  std::atomic<std::uint32_t>& progress,
                                                                  const std::atomic<bool>& cancel) {
                    return services->decode(path, rate, progress, cancel);
                });
        });
        ASSERT_TRUE(e.drawn(0.0f));
        EXPECT_FALSE(e.player().playing.load()) << "preparing";

        e.hide(how);
        ASSERT_TRUE(eventually([&] { return !e.seen(); }));
        e.services().release();
        EXPECT_TRUE(eventually([&] { return e.player().playing.load(); })) << "plays while hidden";
        EXPECT_FALSE(e.seen());
        EXPECT_TRUE(e.with_data([](EditorData& d) { return !d.decode_job; }));
        ASSERT_NE(e.player().file.get(), nullptr);
        EXPECT_EQ(e.player().file.get()->size(), 48000u);
    }
}

// The views while hidden take what they would have taken seen: a tone before the hide, then two seconds of
// silence handed over while hidden. Until the show the spectrogram's columns and the waterfall's rows wait
// for the GPU; shown again, the waveform's newest blocks are the silence, the spectrum has forgotten the
// tone, its peak hold has fallen by a step per frame of the time hidden (as the frame timer would have run
// them), and the loudness view's short-term history has a value per frame.
TEST(EditorHidden, TheViewsFollowTheAudioWhileHidden) {
    using Clock = std::chrono::steady_clock;
    using tonvik_ui::modules::Modules;
    constexpr double frames_per_second = 60, peak_fall_db = 0.15;
    constexpr int silence = 2 * 48000;
    // The loudest of the bins around 1 kHz (bin 85.3 of 2048 at 48 kHz).
    auto at_tone = [](const std::vector<float>& db) {
        return *std::max_element(db.begin() + 83, db.begin() + 89);
    };
    for (const Hiding how : both) {
        SCOPED_TRACE(name(how));
        Editor e;
        ASSERT_TRUE(eventually([&] {
            e.push_tone(800);
            return e.seen() &&
                   e.with_data([&](EditorData& d) { return at_tone(d.modules.spectrum_db) > -21; });
        })) << "the tone is drawn, its level settled at about -20 dB";

        const Clock::time_point hide_asked = Clock::now();
        e.hide(how);
        ASSERT_TRUE(eventually([&] { return !e.seen(); }));
        float hold_before = 0;
        std::size_t history_before = 0;
        e.with_data([&](EditorData& d) {
            hold_before = at_tone(d.modules.spectrum_peak_db);
            history_before = d.modules.short_term_history.size();
        });
        const Clock::time_point hidden_from = Clock::now();
        int pushed = 0; // the silence as the audio thread hands it over, at its pace
        ASSERT_TRUE(eventually([&] {
            const double due = std::chrono::duration<double>(Clock::now() - hidden_from).count() * 48000;
            while (pushed < std::min(double(silence), due) && e.push(0.0f))
                ++pushed;
            return pushed == silence;
        }));
        const double hidden = std::chrono::duration<double>(Clock::now() - hidden_from).count();
        const double least_frames = hidden * frames_per_second - 2; // the carried fraction, one more to round
        EXPECT_TRUE(eventually([&] {
            return e.with_data([&](EditorData& d) {
                return double(d.modules.recent_spectra.size()) >= std::min(least_frames, 512.0);
            });
        })) << "the spectrogram's columns wait for the next drawn frame";
        EXPECT_TRUE(e.with_data([](EditorData& d) { return d.modules.waterfall_rows_dropped; }))
            << "more rows than the queue holds";

        e.show(how);
        ASSERT_TRUE(eventually([&] {
            return e.with_data([](EditorData& d) {
                return d.modules.recent_spectra.empty() && !d.modules.waterfall_rows_dropped;
            });
        })) << "a drawn frame took the columns and sent the waterfall's whole history";
        e.with_data([&](EditorData& d) {
            const double most_frames =
                std::chrono::duration<double>(Clock::now() - hide_asked).count() * frames_per_second + 2;
            const Modules& m = d.modules;
            ASSERT_GE(m.waveform_count, 400u);
            for (std::size_t age = 1; age <= silence / Modules::waveform_block_frames - 2; ++age) {
                const auto& b =
                    m.waveform[(m.waveform_head + Modules::waveform_blocks - age) % Modules::waveform_blocks];
                ASSERT_EQ(std::max({b.max_l, b.max_r, -b.min_l, -b.min_r}), 0.0f)
                    << "block " << age << " ago";
            }
            EXPECT_LT(at_tone(m.spectrum_db), hold_before - 40) << "the analyser has the silence";
            const float fallen = hold_before - at_tone(m.spectrum_peak_db);
            // The hold starts falling once the analysis window (4096 frames) has no tone left.
            const double window_frames = 4096.0 / 48000 * frames_per_second + 1;
            EXPECT_GE(fallen, peak_fall_db * (least_frames - window_frames));
            EXPECT_LE(fallen, peak_fall_db * most_frames);
            EXPECT_GE(double(m.short_term_history.size()), std::min(double(Modules::short_term_history_size),
                                                                    double(history_before) + least_frames));
        });
    }
}

// The status line's clock and the autosave go on while hidden.
TEST(EditorHidden, TheStatusClockAndTheAutosaveGoOnWhileHidden) {
    const fs::path defaults = config_home / "com.Quorbell.Tonvik" / "defaults.json";
    for (const Hiding how : both) {
        SCOPED_TRACE(name(how));
        Editor e;
        e.with_data([](EditorData& d) { d.status = tonvik_editor::StatusMessage{"seen", 0.5f}; });
        ASSERT_TRUE(eventually([&] { return e.with_data([](EditorData& d) { return d.status->drawn; }); }));

        e.hide(how);
        ASSERT_TRUE(eventually([&] { return !e.seen(); }));
        EXPECT_TRUE(eventually([&] { return e.with_data([](EditorData& d) { return !d.status; }); }))
            << "a message seen before the hide runs out while hidden";
        e.with_data([](EditorData& d) { d.status = tonvik_editor::StatusMessage{"unseen", 0.05f}; });
        // A state the host loads while the editor is hidden is saved as the default while hidden.
        e.params().lock_instance().state.layout.columns = 7;
        EXPECT_TRUE(eventually([&] {
            const auto saved = tonvik_core::config::load_default_instance();
            return saved && saved->layout.columns == 7;
        }));
        ASSERT_TRUE(e.wait_for_a_hidden_tick(0.0f));
        ASSERT_TRUE(e.wait_for_a_hidden_tick(0.0f));
        EXPECT_FALSE(e.seen());
        EXPECT_TRUE(e.with_data([](EditorData& d) { return d.status && !d.status->drawn; }))
            << "a message raised while hidden waits to be seen";

        e.show(how);
        EXPECT_TRUE(eventually([&] { return e.with_data([](EditorData& d) { return !d.status; }); }))
            << "and runs out once seen";
        fs::remove(defaults);
    }
}

} // namespace
