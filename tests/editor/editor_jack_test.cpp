// The editor of the standalone application fed by a real JACK server: a second client plays a known
// signal into Tonvik while the editor runs in an X11 window on a private Xvfb; the snapshot the editor
// reads, its sample history and its views' spectra show the signal.

#include "jack_player.h"
#include "servers.h"

#include <framework/gui_editor.h>
#include <framework/standalone/standalone.h>
#include <test_support/xvfb.h>
#include <tonvik_editor/frame.h>
#include <tonvik_plugin/tonvik.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <thread>

using namespace std::chrono_literals;

TEST(EditorOnJack, ShowsThePlayedSignal) {
    const auto config = std::filesystem::temp_directory_path() / tonvik_test::unique_name("tonvik-config-");
    std::filesystem::create_directories(config);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);

    tonvik_test::Xvfb xvfb;
    Display* x = XOpenDisplay(xvfb.display().c_str());
    ASSERT_NE(x, nullptr);
    const Window parent =
        XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1100, 740, 0, 0, BlackPixel(x, DefaultScreen(x)));
    XMapWindow(x, parent);
    XSync(x, False);

    tonvik_test::JackServer server(48000, 256);
    ASSERT_TRUE(server.ready());
    const std::string player_name = tonvik_test::unique_name("player-");
    tonvik_test::PlayerClient player(player_name);
    ASSERT_TRUE(player.ok());

    // The editor as the plug-in builds it, with the editor data where the test can read it under the
    // editor's own lock.
    tonvik_plugin::Tonvik tonvik;
    auto shared = std::make_shared<tonvik_editor::EditorShared>(std::move(*tonvik.take_editor_data()));
    const tonvik_editor::Captures captures{tonvik.tonvik_params()->editor_state,
                                           std::make_shared<framework::PendingSize>(),
                                           tonvik.tonvik_params()};
    auto editor = framework::create_gui_editor(
        captures.editor_state, shared, {},
        [&](ImGuiContext&, window_host::WindowQueue&, window_host::UserState&) {
            tonvik_editor::on_editor_build(shared->data, captures);
        },
        [&](window_host::RootRegion&, const framework::ParamSetter& setter, window_host::WindowQueue& q,
            window_host::UserState&) { tonvik_editor::on_editor_frame(setter, shared->data, captures, q); });
    framework::DirectGuiContext context;
    auto window = editor->spawn(framework::ParentWindow{parent}, context);

    framework::standalone::Options o;
    o.backend = framework::standalone::BackendKind::jack;
    o.audio_layout = 1;
    o.connect_jack_inputs = player_name + ":out_.*";
    framework::PluginInfo info = tonvik_plugin::PLUGIN_INFO;
    const std::string client =
        tonvik_test::unique_name("Tonvik-"); // outlives the host that names itself by it
    info.name = client;
    framework::standalone::StandaloneHost host(o, info);
    host.start(tonvik);
    // Two seconds of the signal into Tonvik, and an editor that has drawn meanwhile (the first frame of a
    // window can take a while on a loaded machine).
    const std::size_t started = player.frames_.load();
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    auto ready = [&] {
        std::lock_guard lock(shared->mutex);
        return player.frames_.load() >= started + 96000 && shared->data.history.filled == 8192;
    };
    while (!ready() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);

    {
        std::lock_guard lock(shared->mutex); // between two editor frames
        tonvik_editor::EditorData& data = shared->data;
        const auto snapshot = data.snapshot_reader.read().value;
        // Left: a full-scale sine (RMS −3.01 dBFS) at 0.05 rad per sample (382 Hz); right: half scale.
        EXPECT_EQ(snapshot.channels, 2);
        EXPECT_NEAR(snapshot.peak_l, 0.0, 0.07);
        EXPECT_NEAR(snapshot.rms_l, -3.01, 0.1);
        EXPECT_NEAR(snapshot.rms_r, -9.03, 0.25); // the slow right sine ripples more
        EXPECT_TRUE(std::isfinite(snapshot.momentary));

        EXPECT_EQ(data.history.filled, 8192u);
        float peak_l = 0, peak_r = 0;
        for (const auto& f : data.history.frames) {
            peak_l = std::max(peak_l, std::fabs(f[0]));
            peak_r = std::max(peak_r, std::fabs(f[1]));
        }
        EXPECT_NEAR(peak_l, 1.0f, 0.01f);
        EXPECT_NEAR(peak_r, 0.5f, 0.01f);

        const auto& left = data.modules.spectrum_left_db;
        const auto loudest = std::max_element(left.begin(), left.end()) - left.begin();
        const double bin_hz = 48000.0 / tonvik_ui::modules::Modules::fft_size;
        EXPECT_NEAR(double(loudest) * bin_hz, 0.05 / (2 * M_PI) * 48000.0, 2 * bin_hz);
    }
    EXPECT_TRUE(std::filesystem::exists(config / "com.Quorbell.Tonvik" / "defaults.json"));

    host.stop();
    window.reset();
    editor.reset();
    XDestroyWindow(x, parent);
    XCloseDisplay(x);
    std::filesystem::remove_all(config);
}
