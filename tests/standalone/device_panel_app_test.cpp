// The device panel of the `tonvik` application on a private PulseAudio server with two null sinks, clicked
// under Xvfb: choosing the second sink in the Output picker stores it in audio.json and offers
// "Apply (restart)"; that ends the run with status 0 and starts the same program again without
// arguments, which takes the output from audio.json and plays to the chosen sink.

#include "app_window.h"
#include "servers.h"

#include <test_support/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using tonvik_test::AppDisplay;
using tonvik_test::AppRun;
using tonvik_test::eventually;
using tonvik_test::read_file;

std::string command_output(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p))
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

// The name of the sink each playback stream of process `pid` plays to.
std::vector<std::string> sinks_played_by(pid_t pid) {
    std::map<std::string, std::string> sink_names; // index → name
    const std::string sinks = command_output("pactl list short sinks");
    const std::regex sink_line(R"((\d+)\t(\S+))");
    for (std::sregex_iterator i(sinks.begin(), sinks.end(), sink_line), end; i != end; ++i)
        sink_names[(*i)[1]] = (*i)[2];
    // A stream's block: "Sink Input #n", its "Sink: <index>", then its properties.
    std::vector<std::string> played;
    const std::string inputs = command_output("pactl list sink-inputs");
    std::string sink;
    const std::regex sink_field(R"(^\s*Sink: (\d+)$)"),
        pid_field(R"re(application\.process\.id = "(\d+)")re");
    std::istringstream in(inputs);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_search(line, m, sink_field)) sink = m[1];
        if (std::regex_search(line, m, pid_field) && m[1] == std::to_string(pid))
            played.push_back(sink_names[sink]);
    }
    return played;
}

void capture(AppDisplay& d, const std::string& name) {
    if (const char* dir = std::getenv("TONVIK_APP_CAPTURE")) d.capture(fs::path(dir) / (name + ".png"));
}

// A stored input that has gone away (an unplugged USB interface): the application starts on the
// default source, and its status line says so for a while; audio.json keeps the device.
TEST(DevicePanelApp, AStoredInputThatIsGoneIsToldOnTheStatusLine) {
    tonvik_test::PulseServer pulse(48000);
    ASSERT_TRUE(pulse.ready());
    AppDisplay d;
    AppRun run;
    const std::string prefs = R"({"input_device": "usbmic.monitor"})";
    fs::create_directories(run.config());
    std::ofstream(run.config() / "audio.json") << prefs;
    auto app =
        run.start(d, {"--backend", "pulseaudio"},
                  {"JACK_DEFAULT_SERVER=" + tonvik_test::unique_name("none-"), "JACK_NO_START_SERVER=1"});
    unsigned long w = 0;
    ASSERT_TRUE(eventually([&] { return (w = d.find("Tonvik")) != 0; })) << read_file(run.output());
    ASSERT_TRUE(eventually([&] { return d.size(w) == std::pair(1100, 740); }));
    EXPECT_NE(read_file(run.output()).find("the saved input device \"usbmic.monitor\" is not there"),
              std::string::npos)
        << read_file(run.output());

    // The status text sits between "Load file…" and the device panel: text brighter than the bar there,
    // and once its time is over the panel moves back next to "Load file…".
    std::vector<tonvik_test::BarButton> buttons, fields;
    auto bar = [&] {
        const auto row = d.row(w, tonvik_test::bar_line_y);
        buttons = tonvik_test::bar_buttons(row);
        fields = tonvik_test::bar_fields(row);
        return buttons.size() == 1 && fields.size() == 2; // "Load file…"; Input and Output
    };
    auto gap = [&] { return fields[0].left - buttons[0].right; };
    auto ink = [&] {
        int lit = 0;
        for (int y = tonvik_test::bar_line_y - 6; y < tonvik_test::bar_line_y + 16; ++y)
            for (int x = buttons[0].right + 8; x < buttons[0].right + 180; ++x) {
                const auto c = d.pixel(w, x, y);
                lit += std::max({c[0], c[1], c[2]}) > 60;
            }
        return lit;
    };
    int shown = 0;
    EXPECT_TRUE(eventually([&] { return bar() && (shown = gap()) > 200 && ink() > 100; }))
        << "the notice is shown";
    capture(d, "start-notice");
    EXPECT_TRUE(eventually([&] { return bar() && gap() < shown - 150; })) << "and goes after its time";
    capture(d, "start-notice-gone");
    EXPECT_EQ(read_file(run.config() / "audio.json"), prefs) << "audio.json keeps the device";
    EXPECT_EQ(app->stop(SIGTERM), 0) << read_file(run.output());
}

// The device lists are asked for on a worker: beside a PulseAudio server that takes the connection and
// never answers, a JACK run's window draws its bar while the question still waits (the server holds it
// 5 s).
TEST(DevicePanelApp, TheWindowDrawsWhileTheDeviceListWaits) {
    tonvik_test::SilentPulseServer pulse;
    ASSERT_TRUE(pulse.ready());
    tonvik_test::JackServer jack;
    ASSERT_TRUE(jack.ready());
    AppDisplay d;
    AppRun run;
    auto app = run.start(d, {"--backend", "jack"}, {pulse.env()[0], "JACK_DEFAULT_SERVER=" + jack.name()});
    unsigned long w = 0;
    ASSERT_TRUE(eventually([&] { return (w = d.find("Tonvik")) != 0; })) << read_file(run.output());
    EXPECT_TRUE(eventually([&] { return pulse.asked(); })) << "the device list is asked for";
    auto drawn = [&] {
        const auto row = d.row(w, tonvik_test::bar_line_y);
        return tonvik_test::bar_buttons(row).size() == 1 && tonvik_test::bar_fields(row).size() == 2;
    };
    EXPECT_TRUE(eventually(drawn)) << "Load file…, Input and Output";
    EXPECT_TRUE(pulse.still_waiting()) << "drawn before the device list's wait ended";
    capture(d, "device-list-waiting");
    EXPECT_EQ(app->stop(SIGTERM), 0) << read_file(run.output());
}

// The dummy back end plays and records nothing: beside a PulseAudio server with two sinks, a dummy run's
// panel offers no picker (so no "Apply (restart)" that would start the dummy back end again), says so in
// its place, and never writes audio.json.
TEST(DevicePanelApp, TheDummyBackEndOffersNoDevices) {
    tonvik_test::PulseServer pulse(48000, 2);
    ASSERT_TRUE(pulse.ready());
    AppDisplay d;
    AppRun run;
    auto app = run.start(d, {"--backend", "dummy"});
    unsigned long w = 0;
    ASSERT_TRUE(eventually([&] { return (w = d.find("Tonvik")) != 0; })) << read_file(run.output());
    ASSERT_TRUE(eventually([&] { return d.size(w) == std::pair(1100, 740); }));
    std::vector<tonvik_test::BarButton> buttons, fields;
    ASSERT_TRUE(eventually([&] {
        const auto row = d.row(w, tonvik_test::bar_line_y);
        buttons = tonvik_test::bar_buttons(row);
        fields = tonvik_test::bar_fields(row);
        return buttons.size() == 1; // "Load file…": the bar is drawn
    })) << read_file(run.output());
    EXPECT_EQ(fields.size(), 0u) << "no Input or Output picker";
    // The text in the panel's place, right of "Load file…".
    int lit = 0;
    for (int y = tonvik_test::bar_line_y - 6; y < tonvik_test::bar_line_y + 16; ++y)
        for (int x = buttons[0].right + 8; x < buttons[0].right + 260; ++x) {
            const auto c = d.pixel(w, x, y);
            lit += std::max({c[0], c[1], c[2]}) > 60;
        }
    EXPECT_GT(lit, 100) << "the panel says why";
    capture(d, "dummy-no-devices");
    EXPECT_FALSE(fs::exists(run.config() / "audio.json"));
    EXPECT_EQ(app->stop(SIGTERM), 0) << read_file(run.output());
}

// Live input lost while it is measured (here a whole process held for longer than the input buffer
// holds, as a starved machine holds it) is said on the status line at the time, and logged.
TEST(DevicePanelApp, LostInputIsToldOnTheStatusLine) {
    tonvik_test::PulseServer pulse(48000);
    ASSERT_TRUE(pulse.ready());
    AppDisplay d;
    AppRun run;
    auto app =
        run.start(d, {"--backend", "pulseaudio"},
                  {"JACK_DEFAULT_SERVER=" + tonvik_test::unique_name("none-"), "JACK_NO_START_SERVER=1"});
    unsigned long w = 0;
    ASSERT_TRUE(eventually([&] { return (w = d.find("Tonvik")) != 0; })) << read_file(run.output());
    ASSERT_TRUE(eventually([&] { return d.size(w) == std::pair(1100, 740); }));
    EXPECT_NE(read_file(run.output()).find("recording from " + pulse.sink() + ".monitor"), std::string::npos);

    // Nothing on the status line: the device panel sits next to "Load file…".
    std::vector<tonvik_test::BarButton> buttons, fields;
    auto bar = [&] {
        const auto row = d.row(w, tonvik_test::bar_line_y);
        buttons = tonvik_test::bar_buttons(row);
        fields = tonvik_test::bar_fields(row);
        return buttons.size() == 1 && fields.size() == 2; // "Load file…"; Input and Output
    };
    int idle_gap = 0;
    ASSERT_TRUE(eventually([&] { return bar() && (idle_gap = fields[0].left - buttons[0].right) < 100; }));

    // How much of a stall the server keeps for a client that does not read varies from run to run (at
    // times nothing past what the input buffer holds), so the process is held again until input is lost.
    auto lost = [&] { return read_file(run.output()).find("input lost: ") != std::string::npos; };
    for (int stall = 0; stall < 8 && !lost(); ++stall) {
        kill(app->pid(), SIGSTOP);
        std::this_thread::sleep_for(1500ms); // the stall itself, not a wait for a result
        kill(app->pid(), SIGCONT);
        eventually(lost, 2s);
    }
    EXPECT_TRUE(eventually(lost)) << read_file(run.output());
    const std::string log = read_file(run.output());
    EXPECT_NE(log.find("s of live input dropped; the measurement misses it"), std::string::npos) << log;
    EXPECT_TRUE(eventually([&] { return bar() && fields[0].left - buttons[0].right > idle_gap + 150; }))
        << "the notice is on the status line";
    capture(d, "lost-input");
    EXPECT_EQ(app->stop(SIGTERM), 0) << read_file(run.output());
}

// The relaunch keeps the user's options but the devices: with a JACK server running, the new run stays
// on PulseAudio as the user asked, with the user's period size, and plays to the sink chosen in the
// panel rather than to the one the user named on the command line.
TEST(DevicePanelApp, ChoosingAnOutputAndApplyingRelaunchesOntoTheChosenSink) {
    tonvik_test::PulseServer pulse(48000, 2);
    ASSERT_TRUE(pulse.ready());
    tonvik_test::JackServer jack; // what `--backend auto` would take
    ASSERT_TRUE(jack.ready());
    command_output("pactl set-default-sink " + pulse.sink());
    AppDisplay d;
    AppRun run;
    auto first =
        run.start(d, {"--backend", "pulseaudio", "--output-device", pulse.sink(), "--period-size", "1024"});
    unsigned long w = 0;
    ASSERT_TRUE(eventually([&] { return (w = d.find("Tonvik")) != 0; })) << read_file(run.output());
    ASSERT_TRUE(eventually([&] { return d.size(w) == std::pair(1100, 740); }));
    EXPECT_TRUE(eventually([&] { return sinks_played_by(first->pid()) == std::vector{pulse.sink()}; }))
        << "the default sink first";

    // The Output picker, the second field of the bar (Input, Output), opens upwards over the dashboard:
    // its frame's lower edge just above the field, its last item (the second sink) nearest to it.
    std::vector<tonvik_test::BarButton> fields;
    ASSERT_TRUE(eventually(
        [&] { return (fields = tonvik_test::bar_fields(d.row(w, tonvik_test::bar_line_y))).size() == 2; }));
    const auto idle = tonvik_test::bar_buttons(d.row(w, tonvik_test::bar_line_y));
    ASSERT_EQ(idle.size(), 1u) << "Load file…";
    d.click(w, fields[1].centre(), tonvik_test::bar_click_y);
    const int field_top = tonvik_test::bar_line_y - 3;
    // The item is clicked only once the list is drawn: a list opened in the frame before the click has
    // not been laid out yet, and a click beside it closes it.
    // The list's lower border: the default theme's `line_soft` (#97a0b5 at alpha 51) over its background
    // (`surface`, #0d111a).
    ASSERT_TRUE(eventually([&] {
        const auto border = d.pixel(w, fields[1].left + 8, field_top - 1);
        return std::abs(border[0] - 0x28) < 8 && std::abs(border[2] - 0x39) < 8;
    })) << "the picker is open";
    capture(d, "output-picker");
    d.click(w, fields[1].left + 20, field_top - 11);

    EXPECT_TRUE(eventually([&] {
        return std::regex_search(read_file(run.config() / "audio.json"),
                                 std::regex("\"output_device\"\\s*:\\s*\"" + pulse.second_sink() + "\""));
    })) << read_file(run.config() / "audio.json");
    std::vector<tonvik_test::BarButton> buttons;
    ASSERT_TRUE(eventually([&] {
        return (buttons = tonvik_test::bar_buttons(d.row(w, tonvik_test::bar_line_y))).size() == 2;
    })) << "Load file…, Apply (restart)";
    EXPECT_GT(buttons[1].left, fields[1].right);
    capture(d, "apply");
    d.click(w, buttons[1].centre(), tonvik_test::bar_click_y);

    // The first run ends with status 0; the same program starts again with the user's options less the
    // output device.
    EXPECT_TRUE(eventually([&] { return !first->running(); }));
    EXPECT_EQ(first->stop(SIGKILL), 0) << read_file(run.output());
    pid_t second = 0;
    ASSERT_TRUE(eventually([&] {
        for (pid_t pid : run.processes())
            if (pid != first->pid()) second = pid;
        return second != 0;
    })) << read_file(run.output());
    std::error_code ec;
    EXPECT_TRUE(fs::equivalent(fs::read_symlink("/proc/" + std::to_string(second) + "/exe", ec),
                               TONVIK_BINARY_DIR "/tonvik", ec));
    const std::string cmdline = read_file("/proc/" + std::to_string(second) + "/cmdline");
    std::string user_args; // as /proc shows them: each ended by a zero byte
    for (const char* a : {"--backend", "pulseaudio", "--period-size", "1024"})
        user_args += std::string(a) + '\0';
    EXPECT_TRUE(cmdline.ends_with(std::string(1, '\0') + user_args)) << cmdline;
    EXPECT_EQ(std::count(cmdline.begin(), cmdline.end(), '\0'), 5) << cmdline;
    // Named "tonvik" for ps, top and pgrep -x, not after the link it was found through.
    EXPECT_EQ(read_file("/proc/" + std::to_string(second) + "/comm"), "tonvik\n");

    // It takes the output from audio.json: its stream plays to the second sink.
    EXPECT_TRUE(eventually([&] { return sinks_played_by(second) == std::vector{pulse.second_sink()}; }, 20s))
        << read_file(run.output());
    const std::string running = "audio running: pulseaudio back end, 48000 Hz, 1024 frames per period";
    EXPECT_TRUE(eventually([&] {
        const std::string log = read_file(run.output());
        return log.find(running, log.find(running) + 1) != std::string::npos;
    })) << "both runs:\n"
        << read_file(run.output());
    // Its window shows the bar without "Apply (restart)": nothing to apply in this run.
    EXPECT_TRUE(eventually([&] {
        w = d.find("Tonvik");
        return w && tonvik_test::bar_buttons(d.row(w, tonvik_test::bar_line_y)).size() == 1;
    }));
    capture(d, "relaunched");
    kill(second, SIGTERM);
    EXPECT_TRUE(eventually([&] { return run.processes().empty(); }));
}

} // namespace
