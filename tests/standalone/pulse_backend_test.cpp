// The PulseAudio back end and the device list against a private PulseAudio server with a null sink.

#include "framework/standalone/audio_devices.h"
#include "framework/standalone/standalone.h"
#include "servers.h"
#include "test_plugin.h"

#include <test_support/wait.h>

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
        // Rates the server would have to convert from are refused before a stream is opened: at 1 Hz the
        // server itself was killed.
        {std::nullopt, std::nullopt, 1,
         "PulseAudio: cannot run at 1 Hz; the sample rate must be 8000 to 384000 Hz"},
        {std::nullopt, std::nullopt, 7999,
         "PulseAudio: cannot run at 7999 Hz; the sample rate must be 8000 to 384000 Hz"},
        {std::nullopt, std::nullopt, 384001,
         "PulseAudio: cannot run at 384001 Hz; the sample rate must be 8000 to 384000 Hz"},
        {std::nullopt, std::nullopt, 768000 * 2,
         "PulseAudio: cannot run at 1536000 Hz; the sample rate must be 8000 to 384000 Hz"},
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

// The ends of the accepted range open and run.
TEST(PulseBackend, RunsAtTheEndsOfItsRateRange) {
    tonvik_test::PulseServer server;
    ASSERT_TRUE(server.ready());
    for (std::uint32_t rate : {pulseaudio_min_rate, pulseaudio_max_rate}) {
        Options o;
        o.backend = BackendKind::pulseaudio;
        o.sample_rate = rate;
        o.audio_layout = 1;
        tonvik_test::ProbePlugin plugin;
        StandaloneHost host(o, tonvik_test::probe_info());
        EXPECT_EQ(host.backend().sample_rate(), rate);
        host.start(plugin);
        EXPECT_TRUE(tonvik_test::eventually([&] { return plugin.frames_.load() >= rate / 10; })) << rate;
        host.stop();
        EXPECT_FALSE(host.backend().failed()) << rate;
    }
}

// A device the application took from its saved preferences that is not there gives way to the system
// default, with a notice for the user; one the user named stays an error.
TEST(PulseBackend, ASavedDeviceThatIsGoneFallsBackToTheDefault) {
    tonvik_test::PulseServer server;
    ASSERT_TRUE(server.ready());
    struct Case {
        std::optional<std::string> input, output;
        bool input_saved, output_saved;
        std::optional<std::string> notice; // none: the start fails
    };
    const std::vector<Case> cases = {
        {"usbmic.monitor", std::nullopt, true, false,
         "input device usbmic.monitor not found; using the default"},
        {std::nullopt, "usb-dac", false, true, "output device usb-dac not found; using the default"},
        {"usbmic.monitor", "usb-dac", true, true,
         "input device usbmic.monitor and output device usb-dac not found; using the defaults"},
        {server.sink() + ".monitor", server.sink(), true, true, std::nullopt}, // both there: no notice
        {"usbmic.monitor", "usb-dac", false, true, std::nullopt},              // the user's input: an error
        {"usbmic.monitor", "usb-dac", true, false, std::nullopt},              // the user's output: an error
    };
    for (const Case& c : cases) {
        const std::string what = c.input.value_or("-") + " " + c.output.value_or("-");
        Options o;
        o.backend = BackendKind::pulseaudio;
        o.input_device = c.input;
        o.output_device = c.output;
        o.input_device_saved = c.input_saved;
        o.output_device_saved = c.output_saved;
        const bool fails =
            (c.input == "usbmic.monitor" && !c.input_saved) || (c.output == "usb-dac" && !c.output_saved);
        try {
            StandaloneHost host(o, tonvik_test::probe_info());
            EXPECT_FALSE(fails) << what;
            EXPECT_EQ(host.notice(), c.notice) << what;
            tonvik_test::ProbePlugin plugin;
            host.start(plugin);
            EXPECT_TRUE(tonvik_test::eventually([&] { return plugin.frames_.load() > 4800; })) << what;
            host.stop();
        } catch (const DeviceNotFound& e) {
            EXPECT_TRUE(fails) << what << ": " << e.what();
            EXPECT_FALSE(e.input ? c.input_saved : c.output_saved) << what;
            EXPECT_EQ(std::string(e.what()), "PulseAudio: there is no " +
                                                 std::string(e.input ? "input" : "output") +
                                                 " device named \"" + e.name + "\"");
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

namespace {

// Counts periods; holds the audio thread once when asked, as a starved one is held.
struct StallingCallback final : AudioCallback {
    void process(const AudioPeriod&) noexcept override {
        periods.fetch_add(1);
        if (stall.exchange(false)) std::this_thread::sleep_for(1500ms);
    }
    std::atomic<int> periods{0};
    std::atomic<bool> stall{false};
};

} // namespace

// Input that finds the input buffer full is counted while the run goes on, so the window can say so at
// the time; stopping, which ends the capture before the output that empties the buffer, drops none.
TEST(PulseBackend, DroppedInputIsCountedWhenItHappensAndNotByStopping) {
    tonvik_test::PulseServer server(48000);
    ASSERT_TRUE(server.ready());
    BackendConfig config;
    config.input_device = server.sink() + ".monitor";
    config.output_device = server.sink();
    auto backend = open_pulseaudio_backend(config);
    StallingCallback callback;
    backend->start(callback);
    ASSERT_TRUE(tonvik_test::eventually([&] { return callback.periods.load() > 20; }));
    // A stall longer than the buffer's 0.4 s: what the server captured meanwhile does not fit.
    callback.stall = true;
    EXPECT_TRUE(tonvik_test::eventually([&] { return backend->lost_input_frames() > 0; }));
    const int periods = callback.periods.load();
    EXPECT_TRUE(tonvik_test::eventually([&] { return callback.periods.load() > periods + 20; }))
        << "the run goes on";
    const std::uint64_t before_stop = backend->lost_input_frames();
    EXPECT_GT(before_stop, 0u);
    EXPECT_LT(before_stop, 48000u * 10) << "not more than the server held";
    backend->stop();
    EXPECT_EQ(backend->lost_input_frames(), before_stop);
}
