// The PulseAudio back end and the device list against a private PulseAudio server with a null sink.

#include "framework/standalone/audio_devices.h"
#include "framework/standalone/standalone.h"
#include "servers.h"
#include "test_plugin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

using namespace framework::standalone;
using namespace std::chrono_literals;

TEST(PulseDevices, ListsTheSinkItsMonitorAndTheDefaults) {
    tonvik_test::PulseServer server(44100);
    ASSERT_TRUE(server.ready()) << "pulseaudio did not start";
    auto devices = query_audio_devices();
    ASSERT_TRUE(devices.has_value());
    const std::string monitor = server.sink() + ".monitor";

    const AudioDevice* sink = devices->find_output(server.sink());
    ASSERT_NE(sink, nullptr);
    EXPECT_FALSE(sink->is_input);
    EXPECT_EQ(sink->default_sample_rate, 44100u);
    EXPECT_EQ(devices->find_input(server.sink()), nullptr);

    const AudioDevice* source = devices->find_input(monitor);
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(source->is_monitor);
    EXPECT_FALSE(source->is_output);
    EXPECT_EQ(source->default_sample_rate, 44100u);
    EXPECT_EQ(devices->find_output(monitor), nullptr);

    EXPECT_EQ(devices->default_output, server.sink());
    EXPECT_EQ(devices->default_input, monitor);
}

TEST(PulseDevices, NoServerGivesNoListQuickly) {
    setenv("PULSE_SERVER", "unix:/nonexistent/tonvik-test/native", 1);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(query_audio_devices().has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 6s);
}

TEST(PulseBackend, PlaysToTheSinkAndRecordsItsMonitor) {
    tonvik_test::PulseServer server(44100);
    ASSERT_TRUE(server.ready());
    Options o;
    o.backend = BackendKind::pulseaudio;
    o.sample_rate = 48000; // the server resamples to the sink's 44.1 kHz and back
    o.period_size = 256;
    o.input_latency = 0.05;
    o.audio_layout = 1;
    o.input_device = server.sink() + ".monitor";
    o.output_device = server.sink();
    tonvik_test::ProbePlugin plugin;
    plugin.sine_amplitude = 0.5f;
    StandaloneHost host(o, tonvik_test::probe_info());
    EXPECT_EQ(host.backend().kind(), BackendKind::pulseaudio);
    EXPECT_EQ(host.backend().sample_rate(), 48000u);
    host.start(plugin);
    // The sine we play comes back through the monitor as our input.
    // Generous: the machine may be loaded.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (plugin.input_peak_.load() < 0.4f && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    host.stop();
    EXPECT_GT(plugin.input_peak_.load(), 0.4f);
    EXPECT_LT(plugin.input_peak_.load(), 0.6f);
    EXPECT_EQ(plugin.rate_, 48000.0);
    EXPECT_EQ(plugin.max_frames_, 256u);
    EXPECT_EQ(plugin.max_block_.load(), 256u);
    EXPECT_EQ(plugin.transport_gaps_.load(), 0);
    EXPECT_EQ(plugin.transport_errors_.load(), 0);
}

TEST(PulseBackend, UnknownDevicesAndBadFormatsAreClearErrors) {
    tonvik_test::PulseServer server;
    ASSERT_TRUE(server.ready());
    struct Case {
        std::optional<std::string> input, output;
        std::uint32_t rate;
        std::string message;
        double latency = 0.15;
    };
    const std::vector<Case> cases = {
        {"no-such-source", std::nullopt, 48000,
         "PulseAudio: there is no input device named \"no-such-source\""},
        {std::nullopt, "no-such-sink", 48000, "PulseAudio: there is no output device named \"no-such-sink\""},
        {server.sink(), std::nullopt, 48000,
         "PulseAudio: there is no input device named \"" + server.sink() + "\""},
        {std::nullopt, std::nullopt, 768000 * 2,
         "PulseAudio: 1536000 Hz with 2 channels is not a supported format"},
        {std::nullopt, std::nullopt, 48000,
         "PulseAudio: the input latency and capacity must be between 0 and 3600 s", std::nan("")},
    };
    for (const Case& c : cases) {
        Options o;
        o.backend = BackendKind::pulseaudio;
        o.input_device = c.input;
        o.output_device = c.output;
        o.sample_rate = c.rate;
        o.input_latency = c.latency;
        try {
            StandaloneHost host(o, tonvik_test::probe_info());
            ADD_FAILURE() << "opened: " << c.message;
        } catch (const ServerUnavailable& e) {
            ADD_FAILURE() << e.what();
        } catch (const BackendError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(PulseBackend, AServerThatGoesAwayIsNoticed) {
    auto server = std::make_unique<tonvik_test::PulseServer>();
    ASSERT_TRUE(server->ready());
    Options o;
    o.backend = BackendKind::pulseaudio;
    tonvik_test::ProbePlugin plugin;
    StandaloneHost host(o, tonvik_test::probe_info());
    host.start(plugin);
    EXPECT_FALSE(host.backend().failed());
    server.reset(); // stops pulseaudio
    // Generous: the machine may be loaded.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!host.backend().failed() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(host.backend().failed());
    host.stop();
}
