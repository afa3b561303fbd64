#include "framework/standalone/standalone.h"
#include "test_plugin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace framework::standalone;
using namespace std::chrono_literals;

TEST(DummyBackend, RunsInRealTimeWithSilentInputAndAPlayingTransport) {
    Options o;
    o.backend = BackendKind::dummy;
    o.sample_rate = 48000;
    o.period_size = 480;
    o.tempo = 97.0;
    o.timesig_num = 3;
    o.audio_layout = 0; // with a sidechain, which the dummy back end cannot feed
    tonvik_test::ProbePlugin plugin;
    plugin.expected_tempo = 97.0;
    plugin.expected_num = 3;
    {
        StandaloneHost host(o, tonvik_test::probe_info());
        EXPECT_EQ(host.backend().kind(), BackendKind::dummy);
        const auto t0 = std::chrono::steady_clock::now();
        auto elapsed = [&] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        };
        host.start(plugin);
        // Never ahead of the clock by more than the period that starts at once; not far behind it. The
        // clock is read before the count for the lower bound and after it for the upper one, and a loaded
        // machine may hold the audio thread back for a moment (its schedule catches up), so the pace is
        // looked for over a generous time rather than at one instant.
        std::int64_t frames = 0, ahead = 0;
        double before = 0, after = 0;
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        do {
            std::this_thread::sleep_for(20ms);
            before = elapsed();
            frames = plugin.frames_.load();
            after = elapsed();
            if (frames > std::int64_t(after * 48000) + 480) ahead = frames;
        } while (!(before >= 0.4 && frames >= std::int64_t(0.5 * before * 48000)) &&
                 std::chrono::steady_clock::now() < deadline);
        host.stop();
        const std::int64_t after_stop = plugin.frames_.load();
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(plugin.frames_.load(), after_stop) << "called after stop";

        EXPECT_EQ(ahead, 0) << "frames ahead of the clock";
        EXPECT_LE(frames, std::int64_t(after * 48000) + 480);
        EXPECT_GE(frames, std::int64_t(0.5 * before * 48000)) << "after " << before << " s";
        EXPECT_GE(before, 0.4);
    }
    EXPECT_EQ(plugin.rate_, 48000.0);
    EXPECT_EQ(plugin.max_frames_, 480u);
    EXPECT_EQ(plugin.resets_, 1);
    EXPECT_EQ(plugin.aux_ports_, 1u); // the layout still has it
    EXPECT_EQ(plugin.transport_gaps_.load(), 0);
    EXPECT_EQ(plugin.transport_errors_.load(), 0);
    EXPECT_EQ(plugin.input_peak_.load(), 0.0f);
    EXPECT_EQ(plugin.aux_blocks_.load(), 0) << "no sidechain without a source for it";
    EXPECT_EQ(plugin.max_block_.load(), 480u);
}

TEST(DummyBackend, AutomaticChoiceEndsAtDummyWithoutServers) {
    setenv("JACK_DEFAULT_SERVER", "tonvik-test-no-such-server", 1);
    setenv("PULSE_SERVER", "unix:/nonexistent/tonvik-test/native", 1);
    Options o;
    o.period_size = 64;
    StandaloneHost host(o, tonvik_test::probe_info());
    EXPECT_EQ(host.backend().kind(), BackendKind::dummy);
    EXPECT_EQ(host.backend().sample_rate(), 48000u);

    // Asked for by name, a missing server is an error rather than a silent fallback.
    for (BackendKind kind : {BackendKind::jack, BackendKind::pulseaudio}) {
        o.backend = kind;
        EXPECT_THROW(StandaloneHost(o, tonvik_test::probe_info()), ServerUnavailable) << backend_name(kind);
    }
}

// Stopping does not wait for the period in progress to end: at 1 Hz with 65,536-frame periods one
// period lasts 18 hours.
TEST(DummyBackend, StopsAtOnceWhateverThePeriodLasts) {
    struct Case {
        std::uint32_t rate, period;
    };
    for (const Case& c : {Case{1, 65536}, Case{8000, 65536}}) {
        Options o;
        o.backend = BackendKind::dummy;
        o.sample_rate = c.rate;
        o.period_size = c.period;
        tonvik_test::ProbePlugin plugin;
        StandaloneHost host(o, tonvik_test::probe_info());
        host.start(plugin);
        // The first period is processed at once; the thread then waits for the next one to be due.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (plugin.frames_.load() < c.period && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        ASSERT_GE(plugin.frames_.load(), c.period) << c.rate << " Hz";
        const auto t0 = std::chrono::steady_clock::now();
        host.stop();
        // Normally well under a millisecond; the bound is far from that and far below a period.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s) << c.rate << " Hz";
        const std::int64_t after_stop = plugin.frames_.load();
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(plugin.frames_.load(), after_stop) << "called after stop";
    }
}
