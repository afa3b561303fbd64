// The `tonvik` executable as a user starts it: errors, signals, and the command line completed from
// the audio preferences against a real PulseAudio server.

#include "servers.h"

#include <framework/standalone/audio_devices.h>

#include <test_support/wait.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::string app = TONVIK_BINARY_DIR "/tonvik";

using tonvik_test::read_file;

// A private configuration directory and log for one run of the application.
struct AppRun {
    AppRun()
        : dir(fs::temp_directory_path() / tonvik_test::unique_name("tonvik-app-")) {
        fs::create_directories(dir / "com.Quorbell.Tonvik");
    }
    ~AppRun() { fs::remove_all(dir); }

    void write_audio_prefs(const std::string& json) {
        std::ofstream(dir / "com.Quorbell.Tonvik" / "audio.json") << json;
    }

    std::unique_ptr<tonvik_test::Child> start(std::vector<std::string> args,
                                              std::vector<std::string> env = {}) {
        args.insert(args.begin(), app);
        env.push_back("XDG_CONFIG_HOME=" + dir.string());
        env.push_back("TONVIK_LOG=stderr");
        return std::make_unique<tonvik_test::Child>(args, env, output().string());
    }
    // Waits until the output holds `text`, or the program ends, or 60 s pass (a loaded machine is slow).
    bool wait_for(tonvik_test::Child& child, const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (read_file(output()).find(text) != std::string::npos) return true;
            if (!child.running()) return false;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    fs::path output() const { return dir / "output.txt"; }

    fs::path dir;
};

} // namespace

TEST(TonvikApp, UserErrorsGiveOneLineAndAFailureStatus) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        int status;
        std::string line;
    };
    const std::vector<std::string> no_servers = {"JACK_DEFAULT_SERVER=tonvik-test-none",
                                                 "PULSE_SERVER=unix:/nonexistent/tonvik-test/native"};
    const std::vector<Case> cases = {
        {{"--backend", "jack"}, no_servers, 1, "tonvik: JACK: no JACK server is running\n"},
        {{"--backend", "pulseaudio"}, no_servers, 1, "tonvik: PulseAudio: no PulseAudio server is running\n"},
        {{"--backend", "core-audio"},
         no_servers,
         2,
         "tonvik: --backend: core-audio not in {auto,jack,pulseaudio,dummy} (run with --help for the "
         "options)\n"},
        {{"--input-device", "caf\xe9"},
         no_servers,
         2,
         "tonvik: argument 2 is not valid UTF-8 text; start-up stopped\n"},
    };
    for (const Case& c : cases) {
        AppRun run;
        auto child = run.start(c.args, c.env);
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (child->running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        EXPECT_EQ(child->stop(SIGKILL), c.status) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(read_file(run.output()), c.line);
    }
}

TEST(TonvikApp, StopsCleanlyOnSigintAndSigterm) {
    for (int sig : {SIGINT, SIGTERM}) {
        AppRun run;
        auto child = run.start({"--backend", "dummy", "--midi-input", "keys"});
        ASSERT_TRUE(run.wait_for(*child, "audio running: dummy back end, 48000 Hz"))
            << read_file(run.output());
        EXPECT_EQ(child->stop(sig), 0) << read_file(run.output());
        const std::string out = read_file(run.output());
        EXPECT_NE(out.find("the MIDI options have no effect"), std::string::npos);
        EXPECT_NE(out.find(sig == SIGINT ? "stopping on SIGINT" : "stopping on SIGTERM"), std::string::npos);
    }
}

TEST(TonvikApp, CompletesItsCommandLineFromThePulseAudioDevices) {
    tonvik_test::PulseServer server(44100);
    ASSERT_TRUE(server.ready());
    {
        // No audio.json: the default output's rate is appended; `auto` may end on PulseAudio, as here
        // without a JACK server.
        AppRun run;
        auto child = run.start({"--backend", "auto"},
                               {"PULSE_SERVER=" + std::string(getenv("PULSE_SERVER")),
                                "JACK_DEFAULT_SERVER=tonvik-test-none", "JACK_NO_START_SERVER=1"});
        EXPECT_TRUE(run.wait_for(*child, "audio running: pulseaudio back end, 44100 Hz"))
            << read_file(run.output());
        EXPECT_EQ(child->stop(SIGTERM), 0);
    }
    {
        // "@default" input: the default source (the null sink's monitor) is recorded; the user's rate stays.
        AppRun run;
        run.write_audio_prefs(R"({"input_device": "@default", "output_device": ")" + server.sink() +
                              R"(", "monitor_mute": true})");
        auto child = run.start({"--backend", "pulseaudio", "--sample-rate=32000"},
                               {"PULSE_SERVER=" + std::string(getenv("PULSE_SERVER"))});
        EXPECT_TRUE(run.wait_for(*child, "audio running: pulseaudio back end, 32000 Hz"))
            << read_file(run.output());
        const std::string out = read_file(run.output());
        EXPECT_NE(out.find("recording from " + server.sink() + ".monitor at 32000 Hz"), std::string::npos)
            << out;
        EXPECT_NE(out.find("playing to " + server.sink() + " at 32000 Hz"), std::string::npos) << out;
        EXPECT_NE(out.find("is the monitor of the output " + server.sink()), std::string::npos) << out;
        EXPECT_EQ(child->stop(SIGTERM), 0);
    }
}

namespace {

// Runs the application to its end; its exit status.
int run_to_end(tonvik_test::Child& child) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (child.running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    return child.stop(SIGKILL);
}

} // namespace

// A saved device that has gone away (an unplugged USB interface) does not stop the start: the system
// default serves instead, the log says why, and audio.json keeps the device for when it is back. A
// device the user names that is not there still ends the start with one line and status 1.
TEST(TonvikApp, ASavedDeviceThatIsGoneGivesWayToTheDefault) {
    tonvik_test::PulseServer server(44100);
    ASSERT_TRUE(server.ready());
    const std::vector<std::string> env{"PULSE_SERVER=" + std::string(getenv("PULSE_SERVER"))};
    struct Case {
        std::string prefs;
        std::string warning;
    };
    const std::vector<Case> cases = {
        {R"({"input_device": "usbmic.monitor"})",
         "the saved input device \"usbmic.monitor\" is not there: using the system default input instead"},
        {R"({"output_device": "usb-dac", "monitor_mute": true})",
         "the saved output device \"usb-dac\" is not there: using the system default output instead"},
    };
    for (const Case& c : cases) {
        AppRun run;
        run.write_audio_prefs(c.prefs);
        auto child = run.start({"--backend", "pulseaudio"}, env);
        // At the rate of the default output that serves (the null sink's 44100 Hz), as --help says.
        ASSERT_TRUE(run.wait_for(*child, "audio running: pulseaudio back end, 44100 Hz"))
            << read_file(run.output());
        const std::string out = read_file(run.output());
        EXPECT_NE(out.find(c.warning), std::string::npos) << out;
        EXPECT_NE(out.find("playing to " + server.sink() + " at "), std::string::npos) << out;
        EXPECT_NE(out.find("recording from " + server.sink() + ".monitor at "), std::string::npos) << out;
        EXPECT_EQ(child->stop(SIGTERM), 0) << out;
        EXPECT_EQ(read_file(run.dir / "com.Quorbell.Tonvik" / "audio.json"), c.prefs) << "left as it was";
    }

    // Named by the user, on the command line: one line, status 1, whatever audio.json holds.
    AppRun run;
    run.write_audio_prefs(R"({"input_device": "usbmic.monitor"})");
    auto child = run.start({"--backend", "pulseaudio", "--input-device", "usbmic.monitor"}, env);
    EXPECT_EQ(run_to_end(*child), 1);
    EXPECT_EQ(read_file(run.output()),
              "tonvik: PulseAudio: there is no input device named \"usbmic.monitor\"\n");
}

// A rate the server cannot run is refused before a stream is opened; the server stays up.
TEST(TonvikApp, ARateOutsidePulseAudiosRangeIsRefusedWithOneLine) {
    tonvik_test::PulseServer server(44100);
    ASSERT_TRUE(server.ready());
    AppRun run;
    auto child = run.start({"--backend", "pulseaudio", "--sample-rate", "1"},
                           {"PULSE_SERVER=" + std::string(getenv("PULSE_SERVER"))});
    EXPECT_EQ(run_to_end(*child), 1);
    EXPECT_EQ(read_file(run.output()),
              "tonvik: PulseAudio: cannot run at 1 Hz; the sample rate must be 8000 to 384000 Hz\n");
    EXPECT_TRUE(framework::standalone::query_audio_devices().has_value()) << "the server is still running";
}

// Help and a command line that does not parse are answered without asking any audio server. Without
// HOME the answer is the same text with no warning before it.
TEST(TonvikApp, HelpAndBadCommandLinesDoNotAskTheAudioServer) {
    tonvik_test::SilentPulseServer pulse;
    ASSERT_TRUE(pulse.ready());
    const std::vector<std::string>& silent = pulse.env();

    struct Case {
        std::vector<std::string> args; // after the program
        int status;
        std::string starts_with;
    };
    const std::vector<Case> cases = {
        {{"--help"}, 0, "Tonvik "},
        {{"-h"}, 0, "Tonvik "},
        {{"--version"}, 2, "tonvik: The following argument was not expected: --version"},
        {{"--sample-rate", "fast"}, 2, "tonvik: --sample-rate: "},
    };
    for (const Case& c : cases) {
        std::string answer; // with HOME
        for (const bool with_home : {true, false}) {
            AppRun run;
            std::vector<std::string> args = c.args;
            if (!with_home) args.insert(args.begin(), {"env", "-u", "HOME", "-u", "XDG_CONFIG_HOME", app});
            auto child = with_home
                             ? run.start(args, silent)
                             : std::make_unique<tonvik_test::Child>(args, silent, run.output().string());
            EXPECT_EQ(run_to_end(*child), c.status) << c.args[0];
            const std::string out = read_file(run.output());
            if (with_home) {
                answer = out;
                EXPECT_TRUE(out.starts_with(c.starts_with)) << c.args[0] << ":\n" << out;
            } else {
                EXPECT_EQ(out, answer) << c.args[0] << " without HOME";
            }
            EXPECT_FALSE(pulse.asked()) << c.args[0] << ": the audio server was asked";
        }
    }
}

// JACK and the dummy back end do not ask PulseAudio for a rate or a device name, so a PulseAudio server
// that never answers does not hold up their start; saved devices are still completed, by name.
TEST(TonvikApp, JackAndDummyStartWithoutAskingPulseAudio) {
    tonvik_test::SilentPulseServer pulse;
    ASSERT_TRUE(pulse.ready());
    tonvik_test::JackServer jack(44100);
    ASSERT_TRUE(jack.ready());
    struct Case {
        std::vector<std::string> args;
        std::string running;
    };
    for (const Case& c : {Case{{"--backend", "dummy"}, "audio running: dummy back end, 48000 Hz"},
                          Case{{"--backend", "jack"}, "audio running: jack back end, 44100 Hz"}}) {
        AppRun run;
        run.write_audio_prefs(R"({"input_device": "@default", "output_device": "usb-dac"})");
        std::vector<std::string> env{pulse.env()[0], "JACK_DEFAULT_SERVER=" + jack.name()};
        auto child = run.start(c.args, env);
        ASSERT_TRUE(run.wait_for(*child, c.running)) << read_file(run.output());
        EXPECT_FALSE(pulse.asked()) << c.args[1] << ": PulseAudio was asked";
        EXPECT_EQ(child->stop(SIGTERM), 0) << read_file(run.output());
    }
}

// A signal while the start waits on an audio server ends the run as one during the run does: status 0,
// no error, no audio started.
TEST(TonvikApp, ASignalDuringTheStartEndsItWithStatusZero) {
    tonvik_test::SilentPulseServer pulse;
    ASSERT_TRUE(pulse.ready());
    for (int sig : {SIGTERM, SIGINT}) {
        AppRun run;
        auto child = run.start({"--backend", "pulseaudio"}, pulse.env());
        // The application has connected and waits for the server's answer.
        ASSERT_TRUE(tonvik_test::eventually([&] { return pulse.asked() || !child->running(); }));
        ASSERT_TRUE(child->running()) << read_file(run.output());
        kill(child->pid(), sig);
        EXPECT_EQ(run_to_end(*child), 0) << read_file(run.output());
        const std::string out = read_file(run.output());
        EXPECT_NE(out.find(std::string("stopping on ") + (sig == SIGINT ? "SIGINT" : "SIGTERM") +
                           " during the start"),
                  std::string::npos)
            << out;
        EXPECT_EQ(out.find("tonvik: "), std::string::npos) << "no error line:\n" << out;
        EXPECT_EQ(out.find("audio running"), std::string::npos) << out;
    }
}

// Closing a dummy run ends it at once, also when its periods last seconds.
TEST(TonvikApp, TheDummyBackEndStopsAtOnceWhateverItsPeriod) {
    AppRun run;
    auto child = run.start({"--backend", "dummy", "--sample-rate", "8000", "--period-size", "65536"},
                           {"PULSE_SERVER=unix:/nonexistent/tonvik-test/native"});
    ASSERT_TRUE(run.wait_for(*child, "audio running: dummy back end, 8000 Hz, 65536 frames per period"))
        << read_file(run.output());
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(child->stop(SIGTERM), 0);
    // A period lasts 8.2 s; stopping takes milliseconds.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s) << read_file(run.output());
}

// Devices have no meaning for JACK and dummy: the log says so only for devices the user gave.
TEST(TonvikApp, IgnoredDevicesAreMentionedOnlyWhenTheUserGaveThem) {
    struct Case {
        std::vector<std::string> args;
        std::string line; // empty: no such line at all
    };
    const std::vector<Case> cases = {
        {{"--backend", "dummy"}, ""},
        {{"--backend", "dummy", "--input-device", "mic"},
         "the dummy back end has no devices to choose: --input-device is ignored"},
        {{"--backend", "dummy", "--output-device=spk", "--input-device", "mic"},
         "the dummy back end has no devices to choose: --input-device and --output-device are ignored"},
    };
    for (const Case& c : cases) {
        AppRun run;
        run.write_audio_prefs(R"({"input_device": "usbmic.monitor", "output_device": "usb-dac"})");
        auto child = run.start(c.args, {"PULSE_SERVER=unix:/nonexistent/tonvik-test/native"});
        ASSERT_TRUE(run.wait_for(*child, "audio running: dummy back end")) << read_file(run.output());
        EXPECT_EQ(child->stop(SIGTERM), 0);
        const std::string out = read_file(run.output());
        if (c.line.empty()) {
            EXPECT_EQ(out.find("ignored"), std::string::npos) << out;
        } else {
            EXPECT_NE(out.find(c.line + "\n"), std::string::npos) << out;
        }
    }
}
