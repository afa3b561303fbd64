// The `tonvik` executable as a user starts it: errors, signals, and the command line completed from
// the audio preferences against a real PulseAudio server.

#include "servers.h"

#include <test_support/wait.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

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
        // No audio.json: the default output's rate is appended.
        AppRun run;
        auto child =
            run.start({"--backend", "dummy"}, {"PULSE_SERVER=" + std::string(getenv("PULSE_SERVER"))});
        EXPECT_TRUE(run.wait_for(*child, "audio running: dummy back end, 44100 Hz"))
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
    {
        // A stored device that is not there: one clear line, failure status.
        AppRun run;
        run.write_audio_prefs(R"({"input_device": "unplugged-usb-mic"})");
        auto child =
            run.start({"--backend", "pulseaudio"}, {"PULSE_SERVER=" + std::string(getenv("PULSE_SERVER"))});
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (child->running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        EXPECT_EQ(child->stop(SIGKILL), 1);
        EXPECT_NE(read_file(run.output())
                      .find("tonvik: PulseAudio: there is no input device named \"unplugged-usb-mic\"\n"),
                  std::string::npos);
    }
}
