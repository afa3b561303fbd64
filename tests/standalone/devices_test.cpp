// The device panel's rules: lists, picker texts and changes, the mute with audio.json, and the
// relaunch behind "Apply (restart)".

#include "services_support.h"

#include <tonvik_editor/device_panel.h>
#include <tonvik_plugin/standalone/devices.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace services_test;
using namespace tonvik_plugin::standalone;
using namespace tonvik_editor;
using framework::standalone::AudioDevice;
using framework::standalone::AudioDevices;

TEST(DevicePanel, ListsKeepTheSystemsOrder) {
    AudioDevices devices;
    devices.devices = {
        {"sink_a", "Speakers", false, true, false, 48000},
        {"sink_b", "Headphones", false, true, false, 44100},
        {"", "nameless", true, true, false, 48000},
        {"sink_a.monitor", "Monitor of Speakers", true, false, true, 48000},
        {"mic", "Microphone", true, false, false, 48000},
    };
    EXPECT_EQ(device_names(devices),
              (DeviceNames{{"sink_a.monitor", "mic"}, {"sink_a", "sink_b"}, std::nullopt}));
    devices.default_input = "sink_a.monitor";
    EXPECT_EQ(device_names(devices),
              (DeviceNames{{"sink_a.monitor", "mic"}, {"sink_a", "sink_b"}, "sink_a.monitor"}));
    EXPECT_EQ(device_names(std::nullopt), DeviceNames{}); // a failed enumeration
}

// No stored input records the system default input, so the picker says so and names it.
TEST(DevicePanel, ClosedTexts) {
    using Opt = std::optional<std::string>;
    struct Case {
        Opt stored, default_input;
        std::string text;
    };
    for (const Case& c : {Case{std::nullopt, "nullA.monitor", "system default (nullA.monitor)"},
                          Case{std::nullopt, std::nullopt, "system default"}, // not known
                          Case{"@default", "mic", "(system default)"},
                          Case{"gone.monitor", "mic", "gone.monitor"}}) // not among the devices: as stored
        EXPECT_EQ(input_closed_text(c.stored, c.default_input), c.text) << c.text;
    EXPECT_EQ(default_input_label("mic"), "system default (mic)");
    EXPECT_EQ(output_closed_text(std::nullopt), "default");
    EXPECT_EQ(output_closed_text("sink_b"), "sink_b");
}

TEST(DevicePanel, LostInputText) {
    struct Case {
        std::uint64_t frames;
        float rate;
        const char* amount;
    };
    for (const Case& c :
         {Case{41108, 48000.0f, "0.86 s"}, Case{441, 44100.0f, "0.01 s"}, Case{240, 48000.0f, "0.01 s"},
          Case{239, 48000.0f, "under 0.01 s"}, Case{1, 48000.0f, "under 0.01 s"}, Case{5, 0.0f, "5.00 s"}})
        EXPECT_EQ(lost_input_text(c.frames, c.rate), std::string("input lost: ") + c.amount +
                                                         " of live input dropped; the measurement misses it")
            << c.frames;
}

TEST(DevicePanel, OnlyADifferentChoiceIsAChange) {
    using Opt = std::optional<std::string>;
    struct Case {
        Opt stored, choice;
        bool changed;
    };
    for (const Case& c : {Case{"mic", "mic", false}, Case{std::nullopt, std::nullopt, false},
                          Case{"@default", std::nullopt, true}, Case{std::nullopt, "@default", true},
                          Case{"@default", "@default", false}, Case{"mic", "sink_a.monitor", true},
                          Case{"mic", std::nullopt, true}}) {
        Opt stored = c.stored;
        EXPECT_EQ(choose_device(stored, c.choice), c.changed)
            << c.stored.value_or("none") << " -> " << c.choice.value_or("none");
        EXPECT_EQ(stored, c.choice);
    }
}

// Points HOME at a fresh directory, so audio.json lands there.
struct IsolatedHome {
    TempDir dir;
    ScopedEnv home{"HOME", dir.path().string()};
    fs::path audio_json() const { return *tonvik_core::config::config_dir() / "audio.json"; }
};

TEST(DevicePanel, MuteReachesTheAudioFlagAndAudioJsonAtOnce) {
    IsolatedHome home;
    tonvik_core::config::AudioPrefs prefs{"@default", std::nullopt, false};
    std::atomic<bool> shared_mute{false};

    toggle_mute(prefs, shared_mute);
    EXPECT_TRUE(prefs.monitor_mute);
    EXPECT_TRUE(shared_mute.load());
    EXPECT_EQ(tonvik_core::config::load_audio_prefs(), prefs);
    EXPECT_EQ(
        read_text(home.audio_json()),
        "{\n  \"input_device\": \"@default\",\n  \"output_device\": null,\n  \"monitor_mute\": true\n}");

    toggle_mute(prefs, shared_mute);
    EXPECT_FALSE(shared_mute.load());
    EXPECT_FALSE(tonvik_core::config::load_audio_prefs().monitor_mute);
}

TEST(DevicePanel, MuteWhoseSaveFailsStillMutes) {
    IsolatedHome home;
    fs::create_directories(home.audio_json()); // a directory where the file should be: the save fails
    tonvik_core::config::AudioPrefs prefs;
    std::atomic<bool> shared_mute{false};
    toggle_mute(prefs, shared_mute);
    EXPECT_TRUE(prefs.monitor_mute);
    EXPECT_TRUE(shared_mute.load());
}

// The relaunched program: the probe, which records its arguments and descriptors.
class Relaunch : public testing::Test {
protected:
    TempDir dir;
    ScopedEnv out{"TONVIK_PROBE_OUT", (dir / "record").string()};

    std::vector<ProbeRun> wait_for_run() {
        // Generous: the relaunched program may start slowly on a loaded machine.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            if (fs::exists(dir / "record") && read_text(dir / "record").ends_with("end\n")) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return fs::exists(dir / "record") ? probe_runs(dir / "record") : std::vector<ProbeRun>{};
    }
};

TEST_F(Relaunch, StartsTheProgramWithTheGivenArguments) {
    const int inherited = open("/dev/null", O_RDONLY); // not close-on-exec: must still not reach it
    ASSERT_GE(inherited, 3);
    const fs::path link = dir / "tonvik";
    fs::create_symlink(TONVIK_PROBE, link);

    // The standalone host blocks these on its threads to wait for them; the new process must not.
    sigset_t waited, old;
    sigemptyset(&waited);
    sigaddset(&waited, SIGINT);
    sigaddset(&waited, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &waited, &old);
    EXPECT_FALSE(relaunch({"--backend", "pulseaudio", "--dpi-scale", "0.9"}, link));
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    close(inherited);
    const std::vector<ProbeRun> runs = wait_for_run();
    ASSERT_EQ(runs.size(), 1u);
    // argv[0] the resolved path, then the arguments as given
    EXPECT_EQ(runs[0].args,
              (std::vector<std::string>{TONVIK_PROBE, "--backend", "pulseaudio", "--dpi-scale", "0.9"}));
    // Started from the file the link names, so named after it (as the application started from
    // /proc/self/exe is named "tonvik", not "exe"); the kernel keeps 15 bytes of the name.
    EXPECT_EQ(runs[0].comm, fs::path(TONVIK_PROBE).filename().string().substr(0, 15));
    EXPECT_EQ(runs[0].fds, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(runs[0].blocked, "0000000000000000");
}

TEST_F(Relaunch, MissingProgramIsReported) {
    EXPECT_EQ(relaunch({}, dir / "gone"), std::errc::no_such_file_or_directory);
}

// "Apply (restart)" ends this process with status 0, whether or not the new one started.
TEST_F(Relaunch, ApplyRestartExitsWithZero) {
    EXPECT_EXIT(relaunch_and_exit({}, TONVIK_PROBE), testing::ExitedWithCode(0), "");
    EXPECT_EQ(wait_for_run().size(), 1u);
    EXPECT_EXIT(relaunch_and_exit({}, dir / "gone"), testing::ExitedWithCode(0), "");
}

} // namespace
