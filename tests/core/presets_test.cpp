// Layout preset changes written to layouts.json under its change lock: two editors keeping each other's
// presets, changes kept while the file cannot be written or is locked, two processes saving at once, and a
// read-only folder of links.

#include "tonvik_core/config.h"
#include "tonvik_core/file.h"

#include <test_support/child.h>
#include <test_support/other_user.h>
#include <test_support/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <unistd.h>

namespace {

using namespace tonvik_core::config;
using tonvik_core::state::LayoutState;
namespace fs = std::filesystem;

// Two editors (or processes) sharing one configuration directory.
class ConfigPresets : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tonvik-presets-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        const char* old = std::getenv("XDG_CONFIG_HOME");
        if (old) saved_ = old;
        setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    }
    void TearDown() override {
        if (saved_) {
            setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
        fs::remove_all(dir_);
    }
    static std::vector<std::string> names(const std::vector<LayoutPreset>& presets) {
        std::vector<std::string> out;
        for (const auto& p : presets)
            out.push_back(p.name);
        return out;
    }
    // A change that reaches the file.
    static void save(std::vector<LayoutPreset>& shown, const PresetChange& change) {
        std::vector<PresetChange> unsaved;
        EXPECT_FALSE(save_preset_change(shown, unsaved, change, no_wait));
        EXPECT_TRUE(unsaved.empty());
    }
    std::string file_text() const {
        std::ifstream in(dir_ / "com.Quorbell.Tonvik" / "layouts.json");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static constexpr std::chrono::milliseconds no_wait{0}; // as the editor saves: the lock tried once

    fs::path dir_;
    std::optional<std::string> saved_;
};

TEST_F(ConfigPresets, ASecondEditorKeepsWhatTheFirstSaved) {
    LayoutState wide;
    wide.columns = 6;
    const LayoutState compact = LayoutState::compact();

    std::vector<LayoutPreset> first = tonvik_core::config::load_layout_presets();
    std::vector<LayoutPreset> second = tonvik_core::config::load_layout_presets();
    ASSERT_TRUE(first.empty());

    save(first, PresetSave{"Mix", wide});
    save(second, PresetSave{"Master", compact}); // had never seen "Mix"
    EXPECT_EQ(names(second), (std::vector<std::string>{"Mix", "Master"}));
    EXPECT_EQ(tonvik_core::config::load_layout_presets(), second);

    // Saving a name again replaces the preset of that name and moves it to the end.
    save(first, PresetSave{"Mix", compact});
    EXPECT_EQ(names(first), (std::vector<std::string>{"Master", "Mix"}));
    EXPECT_EQ(first.back().layout, compact);

    // The second editor deletes the "Mix" it saw (the old one): the preset of that name goes.
    save(second, PresetDelete{{"Mix", wide}});
    EXPECT_EQ(names(second), std::vector<std::string>{"Master"});
    EXPECT_EQ(tonvik_core::config::load_layout_presets(), second);

    // Deleting the only preset leaves an empty list in the file.
    save(first, PresetDelete{{"Master", compact}});
    EXPECT_TRUE(first.empty());
    EXPECT_NE(file_text().find("\"presets\": []"), std::string::npos) << file_text();
}

// Changes that did not reach layouts.json (a read-only folder) stay in the list shown and are written, in
// their order, with the next change that can be written, on top of what the file holds then; a deletion
// that finds nothing to delete any more drops. Once written, none is applied again.
TEST_F(ConfigPresets, FailedChangesAreWrittenWithTheNextChangeInTheirOrder) {
    LayoutState wide;
    wide.columns = 6;
    const fs::path folder = dir_ / "com.Quorbell.Tonvik";
    std::vector<LayoutPreset> other = tonvik_core::config::load_layout_presets();
    save(other, PresetSave{"Old", wide});
    std::vector<LayoutPreset> mine = tonvik_core::config::load_layout_presets();
    fs::permissions(dir_, fs::perms(0755));
    fs::permissions(folder, fs::perms(0555));

    std::vector<PresetChange> unsaved;
    std::vector<std::error_code> errors;
    {
        tonvik_test::AsAnotherUser other_user;
        errors.push_back(save_preset_change(mine, unsaved, PresetSave{"pA", LayoutState()}, no_wait));
        errors.push_back(save_preset_change(mine, unsaved, PresetDelete{{"Old", wide}}, no_wait));
        errors.push_back(save_preset_change(mine, unsaved, PresetSave{"pB", wide}, no_wait));
    }
    for (const std::error_code& error : errors)
        EXPECT_EQ(error, std::errc::permission_denied);
    EXPECT_EQ(names(mine), (std::vector<std::string>{"pA", "pB"})) << "the editor keeps showing them";
    EXPECT_EQ(unsaved.size(), 3u);
    EXPECT_EQ(names(tonvik_core::config::load_layout_presets()), std::vector<std::string>{"Old"});

    // Writable again; meanwhile the other editor deleted "Old" itself and saved a preset of its own.
    fs::permissions(folder, fs::perms(0755));
    save(other, PresetDelete{{"Old", wide}});
    save(other, PresetSave{"Theirs", wide});
    EXPECT_FALSE(save_preset_change(mine, unsaved, PresetSave{"pC", wide}, no_wait));
    EXPECT_TRUE(unsaved.empty());
    EXPECT_EQ(names(mine), (std::vector<std::string>{"Theirs", "pA", "pB", "pC"}));
    EXPECT_EQ(tonvik_core::config::load_layout_presets(), mine);

    // The other editor saves "pA" anew: the earlier failed save of that name is not applied over it again.
    save(other, PresetSave{"pA", wide});
    EXPECT_FALSE(save_preset_change(mine, unsaved, PresetSave{"pD", wide}, no_wait));
    EXPECT_EQ(names(mine), (std::vector<std::string>{"Theirs", "pB", "pC", "pA", "pD"}));
    EXPECT_EQ(tonvik_core::config::load_layout_presets(), mine);
}

// With layouts.json's change lock held elsewhere, a save tried once returns at once with the lock's error:
// the change shows and waits in `unsaved`, and the file is as it was. Later tries write every waiting change,
// in order, on top of what the file holds once the lock is free.
TEST_F(ConfigPresets, ChangesFindingTheFileLockedWaitAndAreWrittenOnceItIsFree) {
    LayoutState wide;
    wide.columns = 6;
    std::vector<LayoutPreset> other = tonvik_core::config::load_layout_presets();
    save(other, PresetSave{"Old", wide});
    std::vector<LayoutPreset> mine = tonvik_core::config::load_layout_presets();
    std::vector<PresetChange> unsaved;

    const auto path = tonvik_core::config::layout_presets_path();
    ASSERT_TRUE(path);
    // Another open of the lock file holds it, as a second process does.
    auto held = std::make_unique<tonvik_core::file::ChangeLock>();
    ASSERT_FALSE(tonvik_core::file::ChangeLock::acquire(*path, *held, no_wait));
    EXPECT_EQ(save_preset_change(mine, unsaved, PresetSave{"pA", LayoutState()}, no_wait),
              tonvik_core::file::lock_held_elsewhere());
    EXPECT_EQ(save_preset_change(mine, unsaved, PresetDelete{{"Old", wide}}, no_wait),
              tonvik_core::file::lock_held_elsewhere());
    EXPECT_EQ(save_preset_changes(mine, unsaved, no_wait), tonvik_core::file::lock_held_elsewhere());
    EXPECT_EQ(names(mine), std::vector<std::string>{"pA"}) << "shown while they wait";
    EXPECT_EQ(unsaved.size(), 2u);
    EXPECT_EQ(names(tonvik_core::config::load_layout_presets()), std::vector<std::string>{"Old"});

    // The holder writes a preset of its own before it lets go; the waiting changes go on top of it.
    ASSERT_FALSE(tonvik_core::config::save_layout_presets({{"Old", wide}, {"Theirs", wide}}));
    held.reset();
    EXPECT_FALSE(save_preset_changes(mine, unsaved, no_wait));
    EXPECT_TRUE(unsaved.empty());
    EXPECT_EQ(names(mine), (std::vector<std::string>{"Theirs", "pA"}));
    EXPECT_EQ(tonvik_core::config::load_layout_presets(), mine);
    EXPECT_FALSE(save_preset_changes(mine, unsaved, no_wait)) << "nothing waiting: nothing to fail";
    EXPECT_EQ(tonvik_core::config::load_layout_presets(), mine);
}

// Two processes each save 100 presets into one layouts.json at the same moment: the file keeps all 200,
// since each save loads, changes and writes the file under its lock, and a save that finds the lock taken is
// tried again, as the editor does on its next frame.
TEST_F(ConfigPresets, TwoProcessesSavingAtOnceKeepEveryPreset) {
    constexpr int count = 100;
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<std::unique_ptr<tonvik_test::Child>> writers;
    for (const char* prefix : {"p", "q"})
        writers.push_back(std::make_unique<tonvik_test::Child>(
            std::vector<std::string>{TONVIK_PRESET_WRITER, prefix, std::to_string(count)},
            std::vector<std::string>{"XDG_CONFIG_HOME=" + dir_.string()},
            (dir_ / (std::string(prefix) + ".log")).string(), go[0]));
    ::close(go[0]);
    ::close(go[1]); // both start now
    for (auto& writer : writers) {
        ASSERT_TRUE(tonvik_test::eventually([&] { return !writer->running(); }));
        EXPECT_EQ(writer->stop(SIGTERM), 0) << "a writer's save failed";
    }

    std::vector<std::string> got = names(tonvik_core::config::load_layout_presets());
    std::sort(got.begin(), got.end());
    std::vector<std::string> expected;
    for (const char* prefix : {"p", "q"})
        for (int i = 0; i < count; ++i)
            expected.push_back(std::string(prefix) + "-" + std::to_string(i));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
}

// A configuration folder the user cannot write, whose layouts.json links into a folder the user can: presets
// are saved through the link (the lock lies beside the linked file, not beside the link).
TEST_F(ConfigPresets, AReadOnlyFolderOfLinksSaves) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the writer as another user (nobody)";
    const fs::path folder = dir_ / "com.Quorbell.Tonvik";
    const fs::path dots = dir_ / "dots";
    for (const fs::path& made : {folder, dots})
        fs::create_directories(made);
    fs::create_symlink("../dots/layouts.json", folder / "layouts.json");
    fs::permissions(dir_, fs::perms(0755));
    fs::permissions(folder, fs::perms(0555));
    ASSERT_EQ(::chown(dots.c_str(), 65534, 65534), 0);

    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    tonvik_test::Child writer(
        {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--", TONVIK_PRESET_WRITER, "p", "5"},
        {"XDG_CONFIG_HOME=" + dir_.string()}, (dir_ / "p.log").string(), go[0]);
    ::close(go[0]);
    ::close(go[1]);
    ASSERT_TRUE(tonvik_test::eventually([&] { return !writer.running(); }));
    EXPECT_EQ(writer.stop(SIGTERM), 0) << "a save failed";
    EXPECT_EQ(names(tonvik_core::config::load_layout_presets()),
              (std::vector<std::string>{"p-0", "p-1", "p-2", "p-3", "p-4"}));
    EXPECT_TRUE(fs::is_symlink(folder / "layouts.json"));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::exists(dots / "layouts.json.lock"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dots), fs::directory_iterator()), 2);
    fs::permissions(folder, fs::perms(0755));
}

TEST(ConfigPresetList, DeleteTakesTheExactPresetFirst) {
    LayoutState wide;
    wide.columns = 6;
    std::vector<LayoutPreset> presets{{"A", LayoutState()}, {"A", wide}, {"B", wide}};
    apply_preset_change(presets, PresetDelete{{"A", wide}});
    ASSERT_EQ(presets.size(), 2u);
    EXPECT_EQ(presets[0], (LayoutPreset{"A", LayoutState()}));
    apply_preset_change(presets, PresetDelete{{"C", wide}}); // gone already: nothing happens
    EXPECT_EQ(presets.size(), 2u);
}

} // namespace
