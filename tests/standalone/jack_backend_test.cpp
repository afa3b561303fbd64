// The JACK back end against a real `jackd -d dummy` server, with a second JACK client (linked to
// libjack directly) that plays a known signal into Tonvik's inputs and records its outputs.

#include "framework/standalone/standalone.h"
#include "jack_player.h"
#include "servers.h"
#include "test_plugin.h"

#include <framework/log.h>

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <spdlog/sinks/ostream_sink.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <optional>
#include <sstream>
#include <thread>

using namespace framework::standalone;
using namespace std::chrono_literals;

TEST(JackBackend, PassesAPlayedSignalThroughUnchanged) {
    tonvik_test::JackServer server(48000, 256);
    ASSERT_TRUE(server.ready()) << "jackd did not start";
    const std::string player_name = tonvik_test::unique_name("player-");
    const std::string tonvik = tonvik_test::unique_name("Tonvik-");
    tonvik_test::PlayerClient player(player_name);
    ASSERT_TRUE(player.ok());

    Options o;
    o.backend = BackendKind::jack;
    o.sample_rate = 44100; // the server's rate wins
    o.audio_layout = 0;    // stereo with a sidechain (left unconnected: silent)
    o.connect_jack_inputs = player_name + ":out_.*";
    tonvik_test::ProbePlugin plugin;
    StandaloneHost host(o, tonvik_test::probe_info(tonvik.c_str()));
    EXPECT_EQ(host.backend().sample_rate(), 48000u);
    EXPECT_EQ(host.backend().max_period_size(), 256u);
    host.start(plugin);
    ASSERT_EQ(jack_connect(player.client(), (tonvik + ":output_1").c_str(), (player_name + ":in_1").c_str()),
              0);
    ASSERT_EQ(jack_connect(player.client(), (tonvik + ":output_2").c_str(), (player_name + ":in_2").c_str()),
              0);

    // Generous: the machine may be loaded.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (player.frames_.load() < tonvik_test::PlayerClient::capacity &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    host.stop();
    ASSERT_GE(player.frames_.load(), tonvik_test::PlayerClient::capacity);

    EXPECT_EQ(plugin.rate_, 48000.0);
    EXPECT_EQ(plugin.main_inputs_, 2u);
    EXPECT_EQ(plugin.transport_gaps_.load(), 0);
    EXPECT_GT(plugin.input_peak_.load(), 0.9f);
    EXPECT_GT(plugin.aux_blocks_.load(), 0) << "JACK's sidechain ports reach the plug-in";

    // The connections appear a few periods in, and the round-trip delay (whole periods) settles once
    // both directions are connected; on a loaded machine a late cycle (xrun) may also deliver a
    // period that is partly old. So the periods that carry audio must be the played signal, bit for
    // bit, at some whole-period delay (but for a rare xrun), and most of them at the final one.
    constexpr std::size_t period = 256;
    const std::size_t n = tonvik_test::PlayerClient::capacity - tonvik_test::PlayerClient::capacity % period;
    auto exact_at = [&](std::size_t start, std::size_t lag) {
        for (std::size_t i = start; i < start + period; ++i)
            for (int c = 0; c < 2; ++c)
                if (i < lag || player.recorded_[c][i] != tonvik_test::PlayerClient::signal(c, i - lag))
                    return false;
        return true;
    };
    auto silent = [&](std::size_t start) {
        for (std::size_t i = start; i < start + period; ++i)
            if (player.recorded_[0][i] != 0.0f || player.recorded_[1][i] != 0.0f) return false;
        return true;
    };
    std::optional<std::size_t> final_lag;
    for (std::size_t lag = 0; lag <= 16 * period && !final_lag; lag += period)
        if (exact_at(n - period, lag)) final_lag = lag;
    ASSERT_TRUE(final_lag.has_value()) << "the returned signal is not the played one";
    std::size_t at_final = 0, audible = 0, wrong = 0;
    for (std::size_t start = 0; start < n; start += period) {
        if (silent(start)) continue;
        ++audible;
        if (exact_at(start, *final_lag)) {
            ++at_final;
            continue;
        }
        bool exact = false;
        for (std::size_t lag = 0; lag <= 16 * period && !exact; lag += period)
            exact = exact_at(start, lag);
        // The period in which a connection appears may hold one channel only.
        if (!exact && start >= n / 4) ++wrong;
    }
    EXPECT_LE(wrong * 50, audible) << wrong << " of " << audible << " periods are not the played signal";
    EXPECT_GE(at_final * 4, audible * 3) << at_final << " of " << audible;
}

TEST(JackBackend, PortsFollowTheAudioLayout) {
    tonvik_test::JackServer server;
    ASSERT_TRUE(server.ready());
    jack_status_t status;
    jack_client_t* probe =
        jack_client_open(tonvik_test::unique_name("probe-").c_str(), JackNoStartServer, &status);
    ASSERT_NE(probe, nullptr);
    const std::vector<std::vector<std::string>> expected = {
        {"input_1", "input_2", "output_1", "output_2", "sidechain_1", "sidechain_2"},
        {"input_1", "input_2", "output_1", "output_2"},
        {"input_1", "output_1"},
    };
    const std::string tonvik = tonvik_test::unique_name("Tonvik-");
    for (std::size_t layout = 0; layout < expected.size(); ++layout) {
        Options o;
        o.backend = BackendKind::jack;
        o.audio_layout = layout;
        StandaloneHost host(o, tonvik_test::probe_info(tonvik.c_str()));
        const char** ports = jack_get_ports(probe, ("^" + tonvik + ":").c_str(), nullptr, 0);
        std::vector<std::string> names;
        for (std::size_t i = 0; ports && ports[i]; ++i)
            names.emplace_back(ports[i] + tonvik.size() + 1);
        jack_free(ports);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, expected[layout]) << "layout " << layout;
    }
    jack_client_close(probe);
}

namespace {

// The standalone host's log lines while it lives.
class LogCapture {
public:
    LogCapture()
        : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(text_)) {
        sink_->set_pattern("%v");
        framework::logger("standalone")->sinks().push_back(sink_);
    }
    ~LogCapture() {
        auto& sinks = framework::logger("standalone")->sinks();
        sinks.erase(std::find(sinks.begin(), sinks.end(), sink_));
    }
    std::string text() const { return text_.str(); }

private:
    std::ostringstream text_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

} // namespace

// The server takes the pattern as a POSIX extended regular expression and answers one it cannot
// compile as if nothing matched; the log tells the two apart. Devices mean nothing to JACK: only
// those the user gave are said to be ignored.
TEST(JackBackend, ConnectPatternsAndIgnoredDevicesAreReportedForWhatTheyAre) {
    tonvik_test::JackServer server;
    ASSERT_TRUE(server.ready());
    struct Case {
        std::string pattern;
        std::optional<std::string> input;
        bool input_saved;
        std::string line;     // expected in the log
        std::string not_line; // not expected
    };
    const std::string invalid = "JACK: --connect-jack-inputs: \"(\" is not a valid regular expression (";
    const std::vector<Case> cases = {
        {"(", std::nullopt, false, invalid, "no output port matches"},
        {"nobody:out_.*", std::nullopt, false, "JACK: no output port matches \"nobody:out_.*\"",
         "not a valid regular expression"},
        // Alternation is extended syntax: both capture ports of the dummy driver match.
        {"system:capture_(1|2)", "mic", false, "JACK: connected system:capture_2 to ",
         "no output port matches"},
        {"system:capture_(1|2)", "mic", true, "JACK: connected system:capture_1 to ", "ignored"},
    };
    const std::string tonvik = tonvik_test::unique_name("Tonvik-");
    for (const Case& c : cases) {
        Options o;
        o.backend = BackendKind::jack;
        o.audio_layout = 1;
        o.connect_jack_inputs = c.pattern;
        o.input_device = c.input;
        o.input_device_saved = c.input_saved;
        LogCapture log;
        tonvik_test::ProbePlugin plugin;
        {
            StandaloneHost host(o, tonvik_test::probe_info(tonvik.c_str()));
            host.start(plugin);
            host.stop();
        }
        const std::string text = log.text();
        EXPECT_NE(text.find(c.line), std::string::npos) << c.pattern << ":\n" << text;
        EXPECT_EQ(text.find(c.not_line), std::string::npos) << c.pattern << ":\n" << text;
        if (c.input && !c.input_saved) {
            EXPECT_NE(text.find("the jack back end has no devices to choose: --input-device is ignored"),
                      std::string::npos)
                << text;
        }
    }
}

TEST(JackBackend, AServerThatGoesAwayIsNoticed) {
    auto server = std::make_unique<tonvik_test::JackServer>();
    ASSERT_TRUE(server->ready());
    Options o;
    o.backend = BackendKind::jack;
    tonvik_test::ProbePlugin plugin;
    const std::string tonvik = tonvik_test::unique_name("Tonvik-");
    StandaloneHost host(o, tonvik_test::probe_info(tonvik.c_str()));
    host.start(plugin);
    EXPECT_FALSE(host.backend().failed());
    server.reset(); // stops jackd
    // Generous: the machine may be loaded.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!host.backend().failed() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(host.backend().failed());
    host.stop();
}
