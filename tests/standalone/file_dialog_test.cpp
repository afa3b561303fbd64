// The file dialog: which program runs with which arguments, and what its answer becomes. A probe
// named "zenity" or "kdialog" stands first (and alone) on PATH.

#include "services_support.h"

#include <tonvik_editor/file_jobs.h>
#include <tonvik_plugin/standalone/file_dialog.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <fnmatch.h>
#include <unistd.h>

namespace {

using namespace services_test;
using tonvik_plugin::standalone::choose_audio_file;

const std::string PATTERNS = "*.[wW][aA][vV] *.[fF][lL][aA][cC] *.[mM][pP]3 *.[mM]4[aA] *.[aA][aA][cC] "
                             "*.[oO][gG][gG] *.[aA][iI][fF][fF] *.[aA][iI][fF] *.[cC][aA][fF]";
const std::vector<std::string> ZENITY_ARGS{"zenity", "--file-selection", "--file-filter=Audio | " + PATTERNS};
const std::vector<std::string> KDIALOG_ARGS{"kdialog", "--getopenfilename", ".", PATTERNS + "|Audio"};

// The patterns of a filter argument: "--file-filter=Audio | p1 p2 …" (zenity) or "p1 p2 …|Audio" (kdialog).
std::vector<std::string> filter_patterns(const std::string& argument) {
    const std::string zenity_head = "--file-filter=Audio | ", kdialog_tail = "|Audio";
    std::string list = argument;
    if (list.starts_with(zenity_head))
        list.erase(0, zenity_head.size());
    else if (list.ends_with(kdialog_tail))
        list.erase(list.size() - kdialog_tail.size());
    std::vector<std::string> patterns;
    std::istringstream words(list);
    for (std::string word; words >> word;)
        patterns.push_back(word);
    return patterns;
}

bool filter_matches(const std::vector<std::string>& patterns, const std::string& name) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& p) { return fnmatch(p.c_str(), name.c_str(), 0) == 0; });
}

// A PATH holding only links to the probe under the given names.
class DialogPath {
public:
    explicit DialogPath(std::initializer_list<const char*> names)
        : path_("PATH", dir_.path().string())
        , out_("TONVIK_PROBE_OUT", (dir_ / "record").string()) {
        for (const char* name : names)
            fs::create_symlink(TONVIK_PROBE, dir_ / name);
    }
    std::vector<ProbeRun> runs() const {
        return fs::exists(dir_ / "record") ? probe_runs(dir_ / "record") : std::vector<ProbeRun>{};
    }

private:
    TempDir dir_;
    ScopedEnv path_, out_;
};

TEST(FileDialog, ArgumentVectorsOfBothPrograms) {
    EXPECT_EQ(tonvik_plugin::standalone::zenity_arguments(), ZENITY_ARGS);
    EXPECT_EQ(tonvik_plugin::standalone::kdialog_arguments(), KDIALOG_ARGS);
}

// Both dialogs match their patterns case-sensitively, as fnmatch does: every audio extension is offered in
// any letter case (a recorder's "ZOOM0001.WAV"), and nothing else is.
TEST(FileDialog, TheFilterTakesEveryAudioExtensionInAnyCase) {
    const struct {
        const char* name;
        bool listed;
    } cases[] = {
        {"UPPER.WAV", true},  {"lower.wav", true},     {"Song.Flac", true},  {"lower.mp3", true},
        {"LOUD.MP3", true},   {"voice.M4A", true},     {"clip.AaC", true},   {"take.Ogg", true},
        {"TAPE.AIFF", true},  {"tape.Aif", true},      {"loop.CAF", true},   {"ZOOM0001.WAV", true},
        {"notes.txt", false}, {"song.wav.txt", false}, {"song.wave", false}, {"songwav", false},
        {"song.wa", false},   {"mix.MP4", false},      {"cover.JPG", false}, {"WAV", false},
        {"song.w av", false}, {"song.WAV ", false},    {"readme.md", false}, {"a.aiffx", false},
    };
    for (const auto& args :
         {tonvik_plugin::standalone::zenity_arguments(), tonvik_plugin::standalone::kdialog_arguments()}) {
        const std::vector<std::string> patterns = filter_patterns(args.back());
        ASSERT_EQ(patterns.size(), tonvik_plugin::standalone::AUDIO_EXTENSIONS.size()) << args[0];
        for (const auto& c : cases)
            EXPECT_EQ(filter_matches(patterns, c.name), c.listed) << args[0] << ": " << c.name;
    }
}

// The answer comes back byte for byte, shell characters, spaces and bytes that are not UTF-8 included,
// and nothing in it is ever run.
TEST(FileDialog, ChosenPathIsTheProgramsOutputExactly) {
    TempDir scratch;
    const std::string marker = (scratch / "ran").string();
    const std::vector<std::string> picks{
        "/music/song.wav",
        "/music/it's \"my\" $(touch " + marker + ") `touch " + marker + "`; touch " + marker + " | & .wav",
        "/music/caf\xE9 *?[a].flac",
        "/music/trailing space .wav ",
    };
    for (const char* program : {"zenity", "kdialog"}) {
        for (const std::string& pick : picks) {
            SCOPED_TRACE(std::string(program) + ": " + pick);
            DialogPath path{program};
            ScopedEnv env("TONVIK_PROBE_PICK", pick);
            std::optional<fs::path> chosen = choose_audio_file();
            ASSERT_TRUE(chosen);
            EXPECT_EQ(chosen->native(), pick);
            const std::vector<ProbeRun> runs = path.runs();
            ASSERT_EQ(runs.size(), 1u);
            std::vector<std::string> args = runs[0].args;
            args[0] = fs::path(args[0]).filename().string();
            EXPECT_EQ(args, std::string(program) == "zenity" ? ZENITY_ARGS : KDIALOG_ARGS);
            EXPECT_EQ(runs[0].fds, (std::vector<int>{0, 1, 2}));
        }
    }
    EXPECT_FALSE(fs::exists(marker));
}

TEST(FileDialog, ZenityIsTriedFirst) {
    DialogPath path{"zenity", "kdialog"};
    ScopedEnv pick("TONVIK_PROBE_PICK", "/a.wav");
    EXPECT_EQ(choose_audio_file(), fs::path("/a.wav"));
    ASSERT_EQ(path.runs().size(), 1u);
    EXPECT_EQ(fs::path(path.runs()[0].args[0]).filename(), "zenity");
}

// Cancel (status 1), a failing dialog, an empty answer and no dialog program at all: dismissed.
TEST(FileDialog, DismissedFailedOrMissingGivesNoPath) {
    struct Case {
        std::initializer_list<const char*> programs;
        const char* status;
        const char* pick;
    };
    for (const Case& c :
         {Case{{"zenity"}, "1", "/a.wav"}, Case{{"kdialog"}, "1", "/a.wav"}, Case{{"zenity"}, "5", "/a.wav"},
          Case{{"zenity"}, "255", "/a.wav"}, Case{{"zenity"}, "0", ""}, Case{{}, "0", "/a.wav"}}) {
        SCOPED_TRACE(std::string("status ") + c.status + ", pick '" + c.pick + "'");
        DialogPath path(c.programs);
        ScopedEnv status("TONVIK_PROBE_STATUS", c.status);
        ScopedEnv pick("TONVIK_PROBE_PICK", c.pick);
        EXPECT_EQ(choose_audio_file(), std::nullopt);
        EXPECT_EQ(path.runs().size(), c.programs.size() == 0 ? 0u : 1u);
    }
}

// The dialog worker hands the answer to the GUI thread.
TEST(FileDialog, JobDeliversTheChosenPath) {
    DialogPath path{"zenity"};
    ScopedEnv pick("TONVIK_PROBE_PICK", "/music/take 1.flac");
    auto job = tonvik_editor::FileDialogJob::start(&choose_audio_file);
    std::optional<tonvik_editor::DialogOutcome> outcome;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60); // a loaded machine
    while (!outcome && std::chrono::steady_clock::now() < deadline) {
        outcome = job.take();
        if (!outcome) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, fs::path("/music/take 1.flac"));
    EXPECT_EQ(job.take(), std::nullopt); // taken once
}

} // namespace
