// The file bar of the `tonvik` application, clicked under Xvfb: "Load file…" runs the file dialog program
// (a stand-in first on PATH) with the audio filter, the file is analysed and the bar shows its controls;
// "Play" sends the file through the analyser to the outputs at its own level while the position moves on;
// "Stop" hands the outputs back to the live input; SVG and PNG write the Overview beside the audio file.
// On a real JACK server, where a second client feeds the inputs and records the outputs, and on the
// dummy back end with a file name full of shell syntax.

#include "app_window.h"
#include "jack_recorder.h"
#include "servers.h"
#include "services_support.h"

#include <test_support/wait.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <thread>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using tonvik_test::AppDisplay;
using tonvik_test::AppRun;
using tonvik_test::bar_buttons;
using tonvik_test::BarButton;
using tonvik_test::eventually;
using tonvik_test::read_file;

// The fixture: a 1 kHz sine at half scale on both channels (peak −6.02 dBFS, RMS −9.03 dBFS), 32-bit
// float so the level is exact, long enough to poll while it plays.
constexpr float file_amplitude = 0.5f;
constexpr float file_hz = 1000.0f;
constexpr double file_seconds = 30.0;

void make_tone(const fs::path& path) {
    const std::string tone = std::to_string(file_amplitude) + "*sin(2*PI*" + std::to_string(file_hz) + "*t)";
    services_test::ffmpeg({"-f", "lavfi", "-i",
                           "aevalsrc=" + tone + "|" + tone + ":s=48000:d=" + std::to_string(file_seconds),
                           "-c:a", "pcm_f32le", path.string()});
}

// What the captures of the window's states are saved as, when TONVIK_APP_CAPTURE names a directory.
void capture(AppDisplay& d, const std::string& name) {
    if (const char* dir = std::getenv("TONVIK_APP_CAPTURE")) d.capture(fs::path(dir) / (name + ".png"));
}

std::string system_path() {
    const char* path = std::getenv("PATH");
    return path ? path : "/usr/bin:/bin";
}

// One application run with the stand-in dialog first on PATH, picking `audio`.
struct FileBarRun {
    AppDisplay d;
    AppRun run;
    fs::path audio;
    std::unique_ptr<tonvik_test::Child> app;
    unsigned long w = 0;

    explicit FileBarRun(const std::string& file_name)
        : audio(run.dir() / "music" / file_name) {
        fs::create_directories(audio.parent_path());
        fs::create_directories(run.dir() / "bin");
        fs::create_symlink(TONVIK_PROBE, run.dir() / "bin" / "zenity");
    }
    fs::path dialog_record() const { return run.dir() / "dialog.txt"; }

    void start(std::vector<std::string> args) {
        app = run.start(d, std::move(args),
                        {"PATH=" + (run.dir() / "bin").string() + ":" + system_path(),
                         "TONVIK_PROBE_OUT=" + dialog_record().string(),
                         "TONVIK_PROBE_PICK=" + audio.string()});
        ASSERT_TRUE(eventually([&] { return (w = d.find("Tonvik")) != 0; })) << read_file(run.output());
        ASSERT_TRUE(eventually([&] { return d.size(w) == std::pair(1100, 740); }));
    }
    std::vector<BarButton> buttons() { return bar_buttons(d.row(w, tonvik_test::bar_line_y)); }
    // Waits until the bar shows `n` buttons; returns them.
    std::vector<BarButton> wait_buttons(std::size_t n) {
        std::vector<BarButton> found;
        EXPECT_TRUE(eventually([&] { return (found = buttons()).size() == n; }, 30s))
            << found.size() << " buttons; " << read_file(run.output());
        return found;
    }
    void click(const BarButton& b) { d.click(w, b.centre(), tonvik_test::bar_click_y); }

    // Load file…: the dialog ran with the audio filter, the analysis ends in the loaded bar
    // (Play, SVG, PNG, ×).
    void load() {
        const auto idle = wait_buttons(1);
        ASSERT_EQ(idle.size(), 1u) << "Load file…";
        capture(d, "idle");
        click(idle[0]);
        ASSERT_TRUE(
            eventually([&] { return read_file(dialog_record()).find("end\n") != std::string::npos; }));
        const auto runs = services_test::probe_runs(dialog_record());
        ASSERT_EQ(runs.size(), 1u);
        ASSERT_FALSE(runs[0].args.empty());
        EXPECT_EQ(fs::path(runs[0].args[0]).filename(), "zenity");
        EXPECT_EQ(std::vector(runs[0].args.begin() + 1, runs[0].args.end()),
                  (std::vector<std::string>{"--file-selection",
                                            "--file-filter=Audio | *.[wW][aA][vV] *.[fF][lL][aA][cC] "
                                            "*.[mM][pP]3 *.[mM]4[aA] *.[aA][aA][cC] *.[oO][gG][gG] "
                                            "*.[aA][iI][fF][fF] *.[aA][iI][fF] *.[cC][aA][fF]"}));
        ASSERT_EQ(wait_buttons(4).size(), 4u) << "Play, SVG, PNG, ×";
        capture(d, "loaded");
    }

    // The position label: the pixels between Stop and SVG.
    std::string position(const std::vector<BarButton>& playing) {
        return d.area(w, playing[1].right + 2, tonvik_test::bar_line_y - 4,
                      playing[2].left - playing[1].right - 4, 20);
    }

    // The tallest bar of the Spectrum Bars view, at its place in the default layout: its column and its
    // height in pixels.
    struct Bar {
        int x = 0, height = 0;
    };
    Bar tallest_bar() {
        constexpr int left = 560, top = 160, width = 340, height = 170;
        const std::string pixels = d.area(w, left, top, width, height);
        auto bar_colour = [&](int x, int y) {
            const char* p = pixels.data() + 3 * (y * width + x);
            return std::abs(int(std::uint8_t(p[0])) - 0x7f) < 12 &&
                   std::abs(int(std::uint8_t(p[1])) - 0xa5) < 12 &&
                   std::abs(int(std::uint8_t(p[2])) - 0xcf) < 12;
        };
        Bar tallest;
        if (pixels.size() != std::size_t(3 * width * height)) return tallest;
        for (int x = 0; x < width; ++x) {
            int n = 0;
            for (int y = 0; y < height; ++y)
                n += bar_colour(x, y);
            if (n > tallest.height) tallest = {left + x, n};
        }
        return tallest;
    }

    // SVG and PNG (the two buttons before ×): the files appear beside the audio file.
    void export_both() {
        const auto b = buttons();
        ASSERT_GE(b.size(), 4u);
        click(b[b.size() - 3]);
        click(b[b.size() - 2]);
        fs::path svg = audio, png = audio;
        svg.replace_extension("tonvik.svg");
        png.replace_extension("tonvik.png");
        EXPECT_TRUE(eventually([&] { return read_file(svg).find("</svg>") != std::string::npos; }))
            << read_file(run.output());
        EXPECT_TRUE(eventually([&] { return read_file(png).starts_with("\x89PNG\r\n\x1a\n"); }));
        EXPECT_TRUE(read_file(svg).starts_with("<svg") || read_file(svg).starts_with("<?xml"));
        capture(d, "exported");
    }

    void close() {
        d.close(w);
        EXPECT_TRUE(eventually([&] { return !app->running(); }));
        EXPECT_EQ(app->stop(SIGKILL), 0) << read_file(run.output());
    }
};

bool near(float value, float expected, float tolerance) {
    return std::abs(value - expected) <= tolerance;
}

TEST(FileBarApp, OnJackPlaysTheFileAtItsLevelThenHandsTheOutputBackToTheInput) {
    tonvik_test::JackServer server;
    ASSERT_TRUE(server.ready());
    FileBarRun r("1 kHz tone.wav");
    make_tone(r.audio);
    const std::string recorder_name = tonvik_test::unique_name("recorder-");
    tonvik_test::RecorderClient recorder(recorder_name);
    ASSERT_TRUE(recorder.ok());
    recorder.play(0.125f, 300.0f); // the live input: quieter and lower than the file
    r.start({"--backend", "jack", "--connect-jack-inputs", recorder_name + ":out_.*"});
    for (const char* port : {"1", "2"})
        ASSERT_TRUE(eventually([&] {
            const int rc = jack_connect(recorder.client(), (std::string("Tonvik:output_") + port).c_str(),
                                        (recorder_name + ":in_" + port).c_str());
            return rc == 0 || rc == EEXIST;
        })) << read_file(r.run.output());

    // What the outputs carry, a quarter second at a time: the level of a sine of `amplitude`, and its
    // frequency (a quarter second holds hz / 4 upward zero crossings).
    auto output_is = [&](float amplitude, float hz) {
        return eventually(
            [&] {
                const auto m = recorder.last();
                return near(m.rms, amplitude / std::sqrt(2.0f), 0.01f * amplitude) &&
                       near(m.peak, amplitude, 0.01f * amplitude) && std::abs(m.crossings - hz / 4) <= 2;
            },
            20s);
    };
    auto describe = [&] {
        const auto m = recorder.last();
        return "rms " + std::to_string(m.rms) + " peak " + std::to_string(m.peak) + " crossings " +
               std::to_string(m.crossings);
    };
    EXPECT_TRUE(output_is(0.125f, 300.0f)) << "the live input passes through; " << describe();

    ASSERT_NO_FATAL_FAILURE(r.load());
    FileBarRun::Bar input_bar;
    EXPECT_TRUE(eventually([&] { return (input_bar = r.tallest_bar()).height > 20; }))
        << "the input is measured";
    r.click(r.buttons()[0]); // Play
    const auto playing = r.wait_buttons(5);
    ASSERT_EQ(playing.size(), 5u) << "Pause, Stop, SVG, PNG, ×";
    EXPECT_TRUE(output_is(file_amplitude, file_hz)) << "the file plays; " << describe();
    // The meters measure the file: the spectrum's tallest bar moves up in frequency (to the right) and
    // grows with the louder signal.
    FileBarRun::Bar file_bar;
    EXPECT_TRUE(eventually([&] {
        file_bar = r.tallest_bar();
        return file_bar.x > input_bar.x + 20 && file_bar.height > input_bar.height + 10;
    })) << "input at "
        << input_bar.x << " (" << input_bar.height << "), file at " << file_bar.x << " (" << file_bar.height
        << ")";
    const std::string at = r.position(playing);
    EXPECT_TRUE(eventually([&] { return r.position(playing) != at; })) << "the position moves on";
    capture(r.d, "playing");

    r.click(playing[1]); // Stop
    EXPECT_TRUE(output_is(0.125f, 300.0f)) << "back to the input; " << describe();
    recorder.play(0.25f, 500.0f);
    EXPECT_TRUE(output_is(0.25f, 500.0f)) << "and it follows the input; " << describe();
    capture(r.d, "stopped");

    r.export_both();
    r.close();
}

TEST(FileBarApp, OnTheDummyBackEndAFileNamedInShellSyntaxLoadsPlaysAndExportsAndRunsNothing) {
    // `cd` alone goes to HOME: a shell that ran any of these would leave a file there.
    FileBarRun r("it's \"$(cd;touch one)\" `cd;touch two`; cd;touch three & | > x.wav");
    make_tone(r.audio);
    r.start({"--backend", "dummy"});
    ASSERT_NO_FATAL_FAILURE(r.load());
    EXPECT_LT(r.tallest_bar().height, 5) << "a silent input";
    r.click(r.buttons()[0]); // Play
    const auto playing = r.wait_buttons(5);
    ASSERT_EQ(playing.size(), 5u) << "Pause, Stop, SVG, PNG, ×";
    EXPECT_TRUE(eventually([&] { return r.tallest_bar().height > 60; })) << "the meters measure the file";
    const std::string at = r.position(playing);
    EXPECT_TRUE(eventually([&] { return r.position(playing) != at; })) << "the position moves on";
    r.export_both();
    r.close();
    for (const char* name : {"one", "two", "three"})
        EXPECT_FALSE(fs::exists(r.run.home() / name)) << name;
    EXPECT_EQ(std::distance(fs::directory_iterator(r.audio.parent_path()), {}), 3)
        << "the file and its exports";
}

} // namespace
