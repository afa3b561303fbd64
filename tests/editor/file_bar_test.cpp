// The file bar and the overview export in a real window, with the application's own services: a
// stand-in dialog program picks files made by ffmpeg, FFmpeg analyses and decodes them on the bar's
// workers, and the buttons are pressed with XTest. A file held back in a named pipe keeps an analysis
// or a decode waiting for as long as a test needs. TONVIK_VIEW_CAPTURE=<directory> keeps a PNG of the
// window in each state.

#include "bar_window.h"

#include <tonvik_export/overview.h>
#include <tonvik_plugin/standalone/export.h>
#include <tonvik_plugin/standalone/file_work.h>
#include <tonvik_ui/panels/dashboard.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace {

using namespace bar_test;
using services_test::make_sine_wav;
using services_test::read_text;
using tonvik_editor::EditorData;

Environment& env() {
    return Environment::get();
}

const Row idle = row({load_button});

Row loaded(const std::string& file_label, std::vector<Item> playback = {{Item::button, "Play"}}) {
    std::vector<Item> items{{Item::weak, file_label}};
    items.insert(items.end(), playback.begin(), playback.end());
    items.insert(items.end(), {{Item::button, "SVG"}, {Item::button, "PNG"}, close_button});
    return row(items);
}

// Picks `file` in the stand-in dialog through "Load file…" and waits for the analysis to end.
void load(BarWindow& w, const fs::path& file) {
    env().pick(file);
    ASSERT_TRUE(w.click(idle, load_button.label));
    ASSERT_TRUE(w.wait_for([](EditorData& d) { return !d.file_dialog && !d.analysis_job; }));
}

// A named pipe whose writing end the test holds: a reader blocks until the test feeds it.
class HeldPipe {
public:
    explicit HeldPipe(const fs::path& path) {
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC); // does not wait for a reader
        EXPECT_GE(fd_, 0);
    }
    ~HeldPipe() { feed(""); }
    // Writes `bytes` (less than the pipe holds) and closes the writing end: the reader sees them and then
    // the end of the file.
    void feed(const std::string& bytes) {
        if (fd_ < 0) return;
        EXPECT_EQ(::write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// A tenth of a second of audio, small enough for a pipe's buffer.
std::string short_wav_bytes(const TempDir& dir) {
    make_sine_wav(dir / "feed.wav", 0.1, 8000);
    return read_text(dir / "feed.wav");
}

std::string status_text(BarWindow& w) {
    return w.with_data([](EditorData& d) { return d.status ? d.status->text : std::string(); });
}

TEST(FileBar, DismissedDialogReturnsToLoadFileWithoutAMessage) {
    BarWindow w;
    w.harness().capture("file_bar_idle");
    env().dismiss();
    env().hold(true);
    ASSERT_TRUE(w.click(idle, load_button.label));
    EXPECT_TRUE(w.with_data([](EditorData& d) { return d.file_dialog.has_value(); }));
    w.harness().capture("file_bar_choosing");
    env().hold(false);
    ASSERT_TRUE(w.wait_for([](EditorData& d) { return !d.file_dialog; }));
    w.harness().frames();
    EXPECT_TRUE(w.with_data([](EditorData& d) { return !d.status && !d.analysis && !d.analysis_job; }));
    EXPECT_TRUE(w.hover(idle, load_button.label));
}

// Load, analyse, play, pause, resume, stop and close one file.
TEST(FileBar, PickedFileIsAnalysedPlayedAndClosed) {
    TempDir dir;
    const fs::path file = dir / "my song.wav";
    make_sine_wav(file, 2.0, 44100);
    BarWindow w;
    load(w, file);
    const Row shown = loaded("my song.wav \u00b7 0:02");
    EXPECT_TRUE(w.with_data([&](EditorData& d) {
        return d.analysis && d.analysis->file_name == "my song.wav" && d.analysis_file == file && !d.status;
    }));
    w.harness().capture("file_bar_loaded");

    tonvik_plugin::FilePlayer& player = *w.with_data([](EditorData& d) { return d.file_player; });
    ASSERT_TRUE(w.click(shown, "Play"));
    ASSERT_TRUE(w.wait_for([](EditorData& d) { return !d.decode_job; }));
    ASSERT_TRUE(player.file.get());
    EXPECT_EQ(player.file.get()->size(), 2u * 44100u); // decoded at the shared rate
    EXPECT_TRUE(player.playing.load());
    EXPECT_EQ(player.current_position(), 0u);

    // The audio callback has played half a second.
    w.with_data_do([&](EditorData&) {
        player.take_position();
        player.position.store(22050);
    });
    const auto playing = loaded("my song.wav \u00b7 0:02",
                                {{Item::button, "Pause"}, {Item::button, "Stop"}, {Item::mono, "0:00.5"}});
    EXPECT_TRUE(w.hover(playing, "SVG")); // the position label has the width of "0:00.5"
    w.mouse_away();
    w.harness().capture("file_bar_playing");

    ASSERT_TRUE(w.click(playing, "Pause"));
    EXPECT_FALSE(player.playing.load());
    EXPECT_EQ(player.current_position(), 22050u);
    const auto paused = loaded("my song.wav \u00b7 0:02",
                               {{Item::button, "Play"}, {Item::button, "Stop"}, {Item::mono, "0:00.5"}});
    ASSERT_TRUE(w.click(paused, "Play"));
    EXPECT_TRUE(player.playing.load()); // resumed where it was
    EXPECT_EQ(player.current_position(), 22050u);
    ASSERT_TRUE(w.click(playing, "Stop"));
    EXPECT_FALSE(player.playing.load());
    EXPECT_EQ(player.current_position(), 0u);
    EXPECT_TRUE(player.file.get());

    const auto stopped = loaded("my song.wav \u00b7 0:02",
                                {{Item::button, "Play"}, {Item::button, "Stop"}, {Item::mono, "0:00.0"}});
    ASSERT_TRUE(w.click(stopped, close_button.label));
    EXPECT_FALSE(player.file.get());
    EXPECT_FALSE(player.playing.load());
    EXPECT_TRUE(
        w.with_data([](EditorData& d) { return !d.analysis && d.analysis_file.empty() && !d.status; }));
    EXPECT_TRUE(w.hover(idle, load_button.label));
}

// A name full of shell syntax is a name: the file loads and exports, and nothing runs.
TEST(FileBar, ShellCharactersInTheNameRunNothing) {
    TempDir dir;
    const std::string name = "a $(touch x) ;'\"&`touch y`.wav";
    make_sine_wav(dir / name, 1.0, 44100);
    const fs::path cwd = fs::current_path();
    fs::current_path(dir.path());
    {
        BarWindow w;
        load(w, dir / name);
        EXPECT_TRUE(w.with_data([&](EditorData& d) { return d.analysis && d.analysis_file == dir / name; }));
        EXPECT_TRUE(w.click(loaded(name + " \u00b7 0:01"), "SVG"));
        EXPECT_EQ(status_text(w), "saved a $(touch x) ;'\"&`touch y`.tonvik.svg");
    }
    fs::current_path(cwd);
    EXPECT_TRUE(fs::exists(dir / "a $(touch x) ;'\"&`touch y`.tonvik.svg"));
    EXPECT_FALSE(fs::exists(dir / "x"));
    EXPECT_FALSE(fs::exists(dir / "y"));
}

// A damaged and a missing file end with the analysis's own reason, and the bar is idle again.
TEST(FileBar, AnalysisFailuresShowTheReason) {
    TempDir dir;
    services_test::write_text(dir / "damaged.wav", "RIFF\x24\x00\x00\x00WAVEfmt garbage");
    BarWindow w;
    w.harness().set_time_step(0.0f); // the status keeps the seconds it was set with, however slow the frames
    for (const fs::path& file : {dir / "damaged.wav", dir / "missing.wav"}) {
        std::atomic<std::uint32_t> progress{0};
        const std::atomic<bool> cancel{false};
        const auto direct = tonvik_plugin::standalone::analyse(file, progress, cancel);
        ASSERT_TRUE(std::holds_alternative<std::string>(direct)) << file;
        load(w, file);
        EXPECT_EQ(status_text(w), "analysis failed: " + std::get<std::string>(direct));
        EXPECT_TRUE(w.with_data([](EditorData& d) { return !d.analysis && d.status->seconds_left == 6.0f; }));
        EXPECT_TRUE(w.hover(idle, load_button.label)) << file;
        w.mouse_away();
    }
    w.harness().capture("file_bar_analysis_failed");
}

// "×" during an analysis: the progress bar and its fill, then the cancelled analysis's message.
TEST(FileBar, CancelDuringAnalysis) {
    TempDir dir;
    const std::string feed = short_wav_bytes(dir);
    HeldPipe pipe(dir / "long.wav");
    BarWindow w;
    env().pick(dir / "long.wav");
    ASSERT_TRUE(w.click(idle, load_button.label));
    ASSERT_TRUE(w.wait_for([](EditorData& d) { return d.analysis_job.has_value(); }));
    const auto job = w.with_data([](EditorData& d) { return d.analysis_job->state(); });

    // 170 × 4 points of #2D2D2D with 2 % (3.4 points) of #60D8CD from the left, centred in the row.
    const Row analysing = row({{Item::progress, ""}, cancel_button});
    const ImRect bar = w.place(analysing, 4);
    const int x = int(bar.Min.x), y = int(bar.GetCenter().y) - 2;
    const tonvik_test::Rgb fill{0x60, 0xD8, 0xCD}, track{0x2D, 0x2D, 0x2D};
    EXPECT_GE(w.count_near(fill, x, y, x + 4, y + 4), 2 * 4) << "fill (its corners are rounded)";
    EXPECT_EQ(w.count_near(fill, x + 4, y, x + 170, y + 4), 0) << "fill";
    EXPECT_EQ(w.count_near(track, x + 5, y, x + 165, y + 4), 160 * 4) << "track";
    EXPECT_EQ(w.count_near(track, x + 171, y, x + 200, y + 4), 0) << "170 points wide";
    EXPECT_EQ(w.count_near(track, x, y - 3, x + 170, y - 1) + w.count_near(track, x, y + 5, x + 170, y + 7),
              0)
        << "4 points high";
    w.harness().capture("file_bar_analysing");

    ASSERT_TRUE(w.click(analysing, cancel_button.label));
    EXPECT_TRUE(job->cancel.load());
    EXPECT_TRUE(w.with_data([](EditorData& d) { return d.analysis_job.has_value(); })); // until it ends
    pipe.feed(feed);
    ASSERT_TRUE(w.wait_for([](EditorData& d) { return !d.analysis_job; }));
    EXPECT_EQ(status_text(w), "analysis cancelled");
    EXPECT_TRUE(w.with_data([](EditorData& d) { return !d.analysis; }));
    EXPECT_TRUE(w.hover(idle, load_button.label));
}

// A click meant for the "×" that cancels an analysis, landing just after the analysis ended on the "PNG"
// that took its place under the resting pointer, exports nothing; moved onto afresh, "PNG" exports.
TEST(FileBar, AClickMeantForTheCancelButtonDoesNotExport) {
    BarWindow w;
    w.harness().set_time_step(0.0f); // no button under a resting pointer stands long enough here
    const Row analysing = row({{Item::progress, ""}, cancel_button});
    const ImVec2 cancel = w.place(analysing, 5).GetCenter();
    // A name whose loaded row puts "PNG" where "×" is.
    std::string name;
    for (int n = 1; n < 80 && name.empty(); ++n) {
        const std::string candidate = std::string(std::size_t(n), 'a') + ".wav";
        if (w.place(loaded(candidate + " \u00b7 0:00"), 7).Contains(cancel)) name = candidate;
    }
    ASSERT_FALSE(name.empty());
    const Row shown = loaded(name + " \u00b7 0:00");

    TempDir dir;
    const std::string feed = short_wav_bytes(dir);
    HeldPipe pipe(dir / name);
    env().pick(dir / name);
    ASSERT_TRUE(w.click(idle, load_button.label));
    ASSERT_TRUE(w.wait_for([](EditorData& d) { return d.analysis_job.has_value(); }));
    ASSERT_TRUE(w.hover(analysing, cancel_button.label)); // the pointer rests on "×"
    pipe.feed(feed);
    ASSERT_TRUE(w.wait_for([](EditorData& d) { return d.analysis != nullptr; }));
    ASSERT_TRUE(w.over(shown, "PNG")) << "\"PNG\" is under the pointer";
    w.click_here();
    const fs::path card = dir / (name.substr(0, name.size() - 4) + ".tonvik.png");
    EXPECT_FALSE(fs::exists(card));
    EXPECT_TRUE(w.with_data([](EditorData& d) { return !d.status && d.analysis; })) << status_text(w);

    ASSERT_TRUE(w.click(shown, "PNG"));
    EXPECT_EQ(status_text(w), "saved " + card.filename().string());
    EXPECT_TRUE(fs::exists(card));
}

// A decode that fails keeps the file loaded with its reason; "×" while a decode is preparing cancels it
// and no message follows.
TEST(FileBar, DecodeFailureAndCloseWhilePreparing) {
    TempDir dir;
    const fs::path file = dir / "take.wav";
    make_sine_wav(file, 1.0, 44100);
    const std::string feed = short_wav_bytes(dir);
    BarWindow w;
    load(w, file);
    const Row shown = loaded("take.wav \u00b7 0:01");

    fs::remove(file);
    ASSERT_TRUE(w.click(shown, "Play"));
    ASSERT_TRUE(w.wait_for([](EditorData& d) { return !d.decode_job; }));
    const std::string failed = status_text(w);
    EXPECT_EQ(failed.rfind("playback decode failed: ", 0), 0u) << failed;
    EXPECT_NE(failed.find("No such file or directory"), std::string::npos) << failed;
    EXPECT_TRUE(w.with_data([](EditorData& d) { return d.analysis && !d.file_player->file.get(); }));
    w.with_data_do([](EditorData& d) { d.status.reset(); });

    HeldPipe pipe(file);
    ASSERT_TRUE(w.click(shown, "Play"));
    ASSERT_TRUE(w.wait_for([](EditorData& d) { return d.decode_job.has_value(); }));
    const auto job = w.with_data([](EditorData& d) { return d.decode_job->state(); });
    const Row preparing =
        loaded("take.wav \u00b7 0:01", {{Item::weak, "preparing\u2026 0%"}, {Item::button, "Play"}});
    EXPECT_TRUE(w.hover(preparing, "SVG"));
    w.mouse_away();
    w.harness().capture("file_bar_preparing");

    ASSERT_TRUE(w.click(preparing, close_button.label));
    EXPECT_TRUE(job->cancel.load());
    pipe.feed(feed);
    ASSERT_TRUE(tonvik_test::eventually([&] { return job->finished.load(); }));
    w.harness().frames();
    EXPECT_TRUE(w.with_data([](EditorData& d) {
        return !d.status && !d.decode_job && !d.analysis && !d.file_player->file.get() &&
               !d.file_player->playing;
    }));
    EXPECT_TRUE(w.hover(idle, load_button.label));
}

// At the application's default size (a window 1100 points wide, its bar 1084 inside the padding) a
// 35-character name shows whole, loaded and while it plays, and a status message moves nothing: it takes
// the name's room (the name shortened for it) when that is more than the name leaves after the buttons.
TEST(FileBar, AWholeNameAtTheDefaultSizeAlsoWhileItPlays) {
    TempDir dir;
    const std::string name = "3341-01_sine1k_-23dBFS_20s_44k1.wav";
    make_sine_wav(dir / name, 20.0, 8000);
    BarWindow w(true, 1084);
    w.harness().set_time_step(0.0f); // the status stays however slow the frames
    load(w, dir / name);
    const std::string label = name + " \u00b7 0:20";
    ASSERT_TRUE(w.hover(loaded(label), "Play")) << "the name is shown whole";

    tonvik_plugin::FilePlayer& player = *w.with_data([](EditorData& d) { return d.file_player; });
    ASSERT_TRUE(w.click(loaded(label), "Play"));
    ASSERT_TRUE(w.wait_for([](EditorData& d) { return !d.decode_job; }));
    ASSERT_TRUE(player.playing.load());
    w.with_data_do([&](EditorData&) { // where the audio callback would have played to
        player.take_position();
        player.position.store(5 * 44100);
    });
    const auto playing =
        loaded(label, {{Item::button, "Pause"}, {Item::button, "Stop"}, {Item::mono, "0:05.0"}});
    EXPECT_TRUE(w.hover(playing, close_button.label)) << "the name is shown whole while the file plays";
    w.mouse_away();
    w.harness().capture("file_bar_default_size_playing");

    w.with_data_do([&](EditorData& d) {
        d.status = tonvik_editor::StatusMessage{"saved " + name + ".tonvik.svg and a good deal more", 5.0f};
    });
    EXPECT_TRUE(w.hover(playing, close_button.label)) << "a message moves nothing";
    w.mouse_away();
    w.harness().capture("file_bar_default_size_status");
}

// The name is what the bar shows a loaded file by: in a window 866 points wide (a bar of 850) a 35-character
// name, and at the default size a 73-character one, show whole, the labels "Analyze", "Input" and "Output"
// having given way. The play button's hover text says what a click does, wrapped inside the window.
TEST(FileBar, TheNameShowsWholeWhereTheLabelsCanGiveWay) {
    const struct {
        float width;
        std::string name;
    } cases[] = {
        {850, "3341-01_sine1k_-23dBFS_20s_44k1.wav"},
        {1084, "field recording at the harbour, early morning, second microphone pair.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " in " + std::to_string(int(c.width)));
        ASSERT_EQ(c.name.size() == 73, c.width == 1084);
        TempDir dir;
        make_sine_wav(dir / c.name, 20.0, 8000);
        BarWindow w(true, c.width);
        load(w, dir / c.name);
        const std::string label = c.name + " \u00b7 0:20";
        const Row shown = row({{Item::weak, label},
                               {Item::button, "Play"},
                               {Item::button, "SVG"},
                               {Item::button, "PNG"},
                               close_button},
                              false);
        ASSERT_TRUE(w.hover(shown, "Play")) << "the name is shown whole, without \"Analyze\" before it";
        w.harness().capture("file_bar_whole_name_" + std::to_string(int(c.width)));

        const std::optional<ImRect> tip = w.tooltip();
        ASSERT_TRUE(tip) << "hovering \"Play\" shows its hover text";
        EXPECT_GE(tip->Min.x, 0);
        EXPECT_LE(tip->Max.x, w.width()) << "inside the window";
        EXPECT_LE(tip->GetWidth(),
                  tonvik_editor::bar::hover_wrap * w.metric("font size") + 2 * w.metric("padding x") + 1)
            << "wrapped at its width";
        EXPECT_GT(tip->GetHeight(), 2 * w.metric("font size")) << "on more than one line";
        w.mouse_away();
    }
}

// "SVG" and "PNG" write the card beside the file in the instance's theme with its target; an id that
// names no target exports without one; a folder the user may not write to gives the system's reason.
TEST(FileBarExport, WritesBesideTheFileWithTheInstancesThemeAndTarget) {
    TempDir dir;
    const fs::path file = dir / "take.wav";
    make_sine_wav(file, 1.0, 44100);
    BarWindow w;
    w.harness().set_time_step(0.0f); // the status keeps the seconds it was set with, however slow the frames
    load(w, file);
    const Row shown = loaded("take.wav \u00b7 0:01");
    const auto analysis = w.with_data([](EditorData& d) { return d.analysis; });
    ASSERT_TRUE(analysis);
    auto expected_svg = [&](const std::string& target_id) {
        return w.with_data([&](EditorData& d) {
            const auto* target =
                tonvik_ui::panels::selected_target(d.targets, tonvik_core::state::TargetRef::user(target_id));
            return tonvik_export::overview_svg(
                *analysis,
                tonvik_plugin::standalone::export_style(tonvik_ui::theme::Theme::preset("ember"), target));
        });
    };
    {
        auto locked = w.params().lock_instance();
        locked.state.theme = "ember";
        locked.state.target = tonvik_core::state::TargetRef::built_in("spotify");
    }

    ASSERT_TRUE(w.click(shown, "SVG"));
    EXPECT_EQ(status_text(w), "saved take.tonvik.svg");
    EXPECT_EQ(w.with_data([](EditorData& d) { return d.status->seconds_left; }), 5.0f); // a success: 5 s
    const std::string with_target = read_text(dir / "take.tonvik.svg");
    EXPECT_EQ(with_target, expected_svg("spotify"));
    EXPECT_NE(with_target.find("#120E09"), std::string::npos); // the theme's background
    w.harness().capture("file_bar_exported");

    ASSERT_TRUE(w.click(shown, "PNG"));
    EXPECT_EQ(status_text(w), "saved take.tonvik.png");
    EXPECT_EQ(read_text(dir / "take.tonvik.png").substr(0, 8), "\x89PNG\r\n\x1a\n");

    w.params().lock_instance().state.target = tonvik_core::state::TargetRef::user("deleted-target");
    ASSERT_TRUE(w.click(shown, "SVG"));
    const std::string without_target = read_text(dir / "take.tonvik.svg");
    EXPECT_EQ(without_target, expected_svg("deleted-target"));
    const std::string name = w.with_data([](EditorData& d) {
        return tonvik_ui::panels::selected_target(d.targets,
                                                  tonvik_core::state::TargetRef::built_in("spotify"))
            ->name;
    });
    EXPECT_NE(with_target.find(">" + name + " \u2014 "), std::string::npos) << name;
    EXPECT_EQ(without_target.find(name), std::string::npos) << "no target name in the card";

    // Read-only for everyone but root; the bar's thread writes as "nobody" while the test clicks.
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_TRUE(setegid(65534) == 0 && seteuid(65534) == 0);
    }
    const bool clicked = w.click(shown, "PNG");
    const std::string failed = status_text(w);
    const float seconds = w.with_data([](EditorData& d) { return d.status->seconds_left; });
    if (root) {
        ASSERT_TRUE(seteuid(0) == 0 && setegid(0) == 0);
    }
    ASSERT_TRUE(clicked);
    EXPECT_EQ(failed, "export failed: " + (dir / "take.tonvik.png").native() + ": Permission denied");
    EXPECT_EQ(seconds, 6.0f); // a failure shows longer
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path()))
        names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    // Temporaries have names of their own ("take.tonvik.png.tonvik-save-<pid>-<n>.tmp").
    EXPECT_TRUE(std::none_of(names.begin(), names.end(), [](const std::string& n) {
        return n.ends_with(".tmp");
    })) << "a temporary file left beside the card";
    EXPECT_EQ(names, (std::vector<std::string>{"take.tonvik.png", "take.tonvik.svg", "take.wav"}))
        << "no file left behind";
}

// A failure is read beside a very long name: a file named with 246 "L"s and ".wav" (250 bytes) gives a card
// name over 255 bytes, so the export fails; in a bar as wide as the application's at 1100 × 740 and at
// 866 × 565 the message shows in the name's room, between the name (shortened for it) and "Play", the
// buttons staying where they were. The message names the card, so it is longer than the room: it is cut in
// its middle, what failed and why both read.
TEST(FileBarExport, AFailureIsReadBesideAVeryLongName) {
    const std::string name = std::string(246, 'L') + ".wav";
    const std::string what = "export failed: ", why = ".tonvik.png: File name too long";
    for (float width : {1084.0f, 850.0f}) {
        SCOPED_TRACE(width);
        TempDir dir;
        make_sine_wav(dir / name, 1.0, 8000);
        BarWindow w(true, width);
        w.harness().set_time_step(0.0f); // the status stays however slow the frames
        load(w, dir / name);
        const float top = BarWindow::row_top, height = w.metric("frame height"), y = top + height / 2;
        constexpr float step = 3;
        const std::vector<std::string> watched{"Play", "PNG"};
        const float from = 0.3f * width, to = 0.9f * width; // where the buttons are
        const auto before = w.scan(watched, y, from, to, step);
        ASSERT_EQ(before.size(), 2u);
        w.harness().move_to((before.at("PNG").first + before.at("PNG").second) / 2, y);
        w.harness().frames(2);
        w.click_here();
        const std::string failure = status_text(w);
        EXPECT_TRUE(failure.starts_with(what + dir.path().string()) && failure.ends_with(why)) << failure;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
            << "nothing written beside the file";

        const auto after = w.scan(watched, y, from, to, step);
        EXPECT_EQ(after, before) << "the buttons stay where they were";
        w.mouse_away();
        w.harness().capture("file_bar_failure_beside_long_name_" + std::to_string(int(width)));
        // The message's ink: the last run of columns before "Play" that differ from the bar's background,
        // runs closer than the item spacing counting as one (the gaps between its words).
        const int x1 = int(after.at("Play").first - step) - 1, x0 = std::max(x1 - 700, 0);
        const tonvik_test::Rgb background = w.dominant(ImRect(float(x0), top, float(x1), top + height));
        const std::vector<tonvik_test::Rgb> pixels = w.harness().pixels(x0, int(top), x1, int(top + height));
        auto ink = [&](int x) {
            for (int row = 0; row < int(height); ++row) {
                const tonvik_test::Rgb& p = pixels[std::size_t(row * (x1 - x0) + (x - x0))];
                if (std::max({std::abs(p.r - background.r), std::abs(p.g - background.g),
                              std::abs(p.b - background.b)}) > 40)
                    return true;
            }
            return false;
        };
        int last = x1 - 1;
        while (last > x0 && !ink(last))
            --last;
        int first = last, gap = 0;
        for (int x = last; x > x0 && gap < int(w.metric("spacing x")) - 2; --x) {
            gap = ink(x) ? 0 : gap + 1;
            if (ink(x)) first = x;
        }
        const float drawn = float(last - first + 1);
        const std::string shown = w.weak_middle_cut(failure, drawn + 2.0f);
        EXPECT_NEAR(drawn, w.weak_text_width(shown), 3.0f) << "the message cut in its middle: " << shown;
        EXPECT_TRUE(shown.starts_with(what) && shown.ends_with(why) &&
                    shown.find("\u2026") != std::string::npos)
            << shown;
    }
}

// As in the plug-in: no services, so nothing of the file bar or the device panel is drawn and audio.json
// is not read; the status line still shows.
TEST(FileBar, WithoutServicesOnlyTheStatusLineShows) {
    std::error_code ignored;
    fs::create_directories(env().audio_json().parent_path());
    services_test::write_text(env().audio_json(),
                              R"({"input_device":"USB mic","output_device":null,"monitor_mute":true})");
    for (bool services : {true, false}) {
        BarWindow w(services);
        const ImRect sep = w.place(row({}), 3);
        const int x0 = int(sep.Max.x) + 4, y0 = int(BarWindow::row_top), x1 = int(w.width()) - 200,
                  y1 = int(sep.Max.y);
        const int blank = w.count_near({0, 0, 0}, x0, y0, x1, y1);
        if (services) {
            EXPECT_LT(blank, (x1 - x0) * (y1 - y0)) << "the bar draws there with services";
            continue;
        }
        EXPECT_EQ(blank, (x1 - x0) * (y1 - y0));
        EXPECT_TRUE(w.with_data([](EditorData& d) { return !d.audio_prefs && !d.device_names; }));
        w.with_data_do([](EditorData& d) {
            d.status = tonvik_editor::StatusMessage{"target save failed: disk full", 6.0f};
        });
        w.harness().frames();
        EXPECT_LT(w.count_near({0, 0, 0}, x0, y0, x1, y1), (x1 - x0) * (y1 - y0)) << "the status line";
        w.harness().capture("file_bar_plugin");
    }
    fs::remove(env().audio_json(), ignored);
}

} // namespace
