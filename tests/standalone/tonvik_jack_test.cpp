// Tonvik itself on the JACK back end: a second client plays a known signal into it; the audio comes
// back unchanged and the measurement arrives in the hand-over buffers the editor reads.

#include "framework/standalone/standalone.h"
#include "jack_player.h"
#include "servers.h"
#include "tonvik_plugin/tonvik.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace framework::standalone;
using namespace std::chrono_literals;

TEST(TonvikOnJack, PassesThroughAndMeasuresThePlayedSignal) {
    // No stored preferences or defaults: a private, empty configuration directory.
    const auto config = std::filesystem::temp_directory_path() / tonvik_test::unique_name("tonvik-config-");
    std::filesystem::create_directories(config);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);

    tonvik_test::JackServer server(48000, 256);
    ASSERT_TRUE(server.ready());
    const std::string player_name = tonvik_test::unique_name("player-");
    tonvik_test::PlayerClient player(player_name);
    ASSERT_TRUE(player.ok());

    tonvik_plugin::Tonvik tonvik;
    std::optional<tonvik_plugin::EditorData> data = tonvik.take_editor_data();
    ASSERT_TRUE(data.has_value());

    Options o;
    o.backend = BackendKind::jack;
    o.audio_layout = 1; // stereo
    o.connect_jack_inputs = player_name + ":out_.*";
    // libjack names a client's socket after the client and the user, not the server: a run of this
    // test beside another one (another build, another worktree) needs a client name of its own.
    framework::PluginInfo info = tonvik_plugin::PLUGIN_INFO;
    const std::string client = tonvik_test::unique_name("Tonvik-");
    info.name = client;
    StandaloneHost host(o, info);
    host.start(tonvik);
    ASSERT_EQ(jack_connect(player.client(), (client + ":output_1").c_str(), (player_name + ":in_1").c_str()),
              0);
    ASSERT_EQ(jack_connect(player.client(), (client + ":output_2").c_str(), (player_name + ":in_2").c_str()),
              0);
    // Generous: the machine may be loaded.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (player.frames_.load() < 72000 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    const double position = data->transport_position->load();
    const auto snapshot = data->snapshot_reader.read().value; // copy while the audio still runs
    host.stop();
    ASSERT_GE(player.frames_.load(), 72000u);

    // Left: a full-scale sine (peak 0 dBFS, RMS −3.01 dBFS); right: a half-scale one (−6.02, −9.03).
    // Between two crests the peak follower (0.4 s release) falls by up to 0.06 dB on the left (125
    // samples per cycle) and 0.26 dB on the right (571 samples).
    EXPECT_EQ(data->sample_rate->load(), 48000.0f);
    EXPECT_EQ(snapshot.channels, 2);
    EXPECT_LE(snapshot.peak_l, 0.001);
    EXPECT_GE(snapshot.peak_l, -0.07);
    EXPECT_NEAR(snapshot.rms_l, -3.01, 0.1);
    EXPECT_LE(snapshot.peak_r, -6.02 + 0.001);
    EXPECT_GE(snapshot.peak_r, -6.02 - 0.27);
    EXPECT_NEAR(snapshot.rms_r, -9.03, 0.1);
    EXPECT_TRUE(std::isfinite(snapshot.momentary));
    EXPECT_GT(position, 1.0) << "the transport counts the frames since the start";

    // The output is the input: the last recorded period is the played signal at a whole-period delay.
    const std::size_t n = tonvik_test::PlayerClient::capacity;
    bool exact = false;
    for (std::size_t lag = 0; lag <= 16 * 256 && !exact; lag += 256) {
        exact = true;
        for (std::size_t i = n - 256; i < n && exact; ++i)
            for (int c = 0; c < 2; ++c)
                exact = exact && player.recorded_[c][i] == tonvik_test::PlayerClient::signal(c, i - lag);
    }
    EXPECT_TRUE(exact);
    std::filesystem::remove_all(config);
}
