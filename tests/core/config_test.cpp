/*
 * Tests how the configuration directory is resolved from XDG_CONFIG_HOME, HOME and the user
 * database, and how the four preference records (audio, update, layout presets, default instance)
 * are saved, loaded back, and handled when their files are damaged, unreadable or not regular
 * files. The ConfigFiles fixture points XDG_CONFIG_HOME at a fresh temporary directory for each
 * test and restores it afterwards, because the environment is shared by the whole process. Tests
 * that must change the user id or the mount namespace do so in a forked child, which cannot undo
 * them, and report each failing step as a distinct exit code. Tests that need root skip themselves
 * otherwise.
 */
#include "tonvik_core/config.h"

#include <gtest/gtest.h>
#include <test_support/endless_device.h>
#include <test_support/wait.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <pwd.h>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace tonvik_core;
using namespace tonvik_core::config;

namespace {

// Writes the bytes verbatim: binary mode avoids any newline translation, trunc replaces earlier
// content, and the string_view length keeps embedded NUL bytes. Write failures are not checked.
void spit(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Points the configuration directory at a fresh temporary directory for each test.
class ConfigFiles : public ::testing::Test {
protected:
    // dir_ is only named here, not created, so tests can check that loads create nothing. mkdtemp
    // fills in the XXXXXX in place, which is why templ is read back as the new directory's name.
    void SetUp() override {
        char templ[] = "/tmp/tonvik-config-test-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        root_ = templ;
        // nullopt records "was unset", which TearDown must tell apart from "was set to empty".
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) saved_xdg_ = old;
        setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
        dir_ = root_ / "com.Quorbell.Tonvik";
    }
    // The error_code overload of remove_all keeps a leftover read-only or unremovable entry from
    // throwing out of TearDown.
    void TearDown() override {
        if (saved_xdg_) {
            setenv("XDG_CONFIG_HOME", saved_xdg_->c_str(), 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    // Creates the configuration directory first, since SetUp leaves it absent.
    void put(const char* name, std::string_view text) {
        fs::create_directories(dir_);
        spit(dir_ / name, text);
    }
    // Gives the sorted entry names, directories included, or an empty list when the directory does
    // not exist, so tests can compare whole directory contents, which shows that no temporary file
    // or unexpected backup is left behind.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        if (fs::exists(dir_))
            for (const auto& entry : fs::directory_iterator(dir_))
                names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path root_, dir_;
    std::optional<std::string> saved_xdg_;
};

// Sets columns, order and one enabled flag to values chosen here, so a save and load round trip
// has to carry them rather than fall back to what compact() gives.
state::LayoutState two_column_layout() {
    state::LayoutState layout = state::LayoutState::compact();
    layout.columns = 2;
    layout.order = {state::ModuleKind::meter, state::ModuleKind::scope};
    layout.enabled[state::ModuleKind::scope] = false;
    return layout;
}

} // namespace

// Each row gives XDG_CONFIG_HOME, HOME and the user-database home in turn. An absolute XDG value
// wins. A relative or empty one falls through to HOME plus ".config". An empty HOME falls through
// to the database. When nothing usable remains, the result is nullopt. For example,
// ("relative/conf", "/home/a", …) gives /home/a/.config/….
TEST(ConfigDir, ResolutionRules) {
    struct Case {
        const char *xdg, *home, *user_db;
        std::optional<fs::path> expected;
    };
    const Case cases[] = {
        {"/x/conf", "/home/a", "/home/db", fs::path("/x/conf/com.Quorbell.Tonvik")},
        {"/x/conf", nullptr, nullptr, fs::path("/x/conf/com.Quorbell.Tonvik")},
        {"relative/conf", "/home/a", "/home/db", fs::path("/home/a/.config/com.Quorbell.Tonvik")},
        {"", "/home/a", nullptr, fs::path("/home/a/.config/com.Quorbell.Tonvik")},
        {nullptr, "/home/a", "/home/db", fs::path("/home/a/.config/com.Quorbell.Tonvik")},
        {nullptr, "", "/home/db", fs::path("/home/db/.config/com.Quorbell.Tonvik")},
        {nullptr, nullptr, "/home/db", fs::path("/home/db/.config/com.Quorbell.Tonvik")},
        {nullptr, nullptr, nullptr, std::nullopt},
        {"relative", "", "", std::nullopt},
    };
    // config_dir_from takes the three values as arguments, so the table needs no environment
    // changes.
    for (const Case& c : cases)
        EXPECT_EQ(config_dir_from(c.xdg, c.home, c.user_db), c.expected);
}

// Checks that config_dir reads the environment again on each call: first the fixture's XDG value,
// then HOME once a relative XDG is ignored, then the database once HOME is empty. The later checks
// run only when this machine has a usable home or database entry.
TEST_F(ConfigFiles, DirectoryFollowsTheEnvironmentOnEveryCall) {
    EXPECT_EQ(config_dir(), dir_);
    setenv("XDG_CONFIG_HOME", "not/absolute", 1);
    const char* home = std::getenv("HOME");
    if (home && home[0]) {
        EXPECT_EQ(config_dir(), fs::path(home) / ".config" / "com.Quorbell.Tonvik");
    }
    unsetenv("XDG_CONFIG_HOME");
    std::string saved_home = home ? home : "";
    setenv("HOME", "", 1); // empty: the user database decides
    passwd* pw = getpwuid(getuid());
    if (pw && pw->pw_dir && pw->pw_dir[0]) {
        EXPECT_EQ(config_dir(), fs::path(pw->pw_dir) / ".config" / "com.Quorbell.Tonvik");
    }
    if (home) setenv("HOME", saved_home.c_str(), 1);
}

// Without a home directory, loads give defaults and saves succeed without writing anything. A process
// without a user-database entry needs a user id that has none, which only root can take on.
TEST(ConfigNoHome, LoadsDefaultAndSavesNothing) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run as a user without a database entry";
    char templ[] = "/tmp/tonvik-nohome-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    fs::path cwd = templ;
    // setuid cannot be undone, so the process that gives up its user database entry is a child.
    // Exit codes 10 to 13 tell which step failed.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        uid_t uid = 54321;
        // Counts upward from an arbitrary start until a user id with no database entry is found.
        while (getpwuid(uid))
            ++uid;
        // The working directory is made writable by the new user and entered, so that a save
        // writing to a relative path would succeed there and be caught by the emptiness check on
        // cwd in the parent.
        if (chmod(cwd.c_str(), 0777) != 0 || chdir(cwd.c_str()) != 0 || setuid(uid) != 0) _exit(10);
        unsetenv("HOME");
        unsetenv("XDG_CONFIG_HOME");
        if (config_dir()) _exit(11);
        if (load_audio_prefs() != AudioPrefs{} || load_update_prefs() != UpdatePrefs{} ||
            !load_layout_presets().empty() || load_default_instance())
            _exit(12);
        // A falsy error_code means success: the saves must report no error even though there is
        // nowhere to write.
        if (save_audio_prefs({"@default", "out", true}) || save_update_prefs({false, 5}) ||
            save_layout_presets({{"a", {}}}) || save_default_instance({}))
            _exit(13);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Nothing may appear in the working directory, so no save fell back to a relative path.
    EXPECT_TRUE(fs::is_empty(cwd));
    fs::remove_all(cwd);
}

// The user database can hold an entry longer than the buffer size the system suggests (1024 bytes on
// glibc); its home directory must still be found. The child process sees a user database of its own,
// with one long entry, through a private mount namespace, which only root can set up.
TEST(ConfigNoHome, LongUserDatabaseEntryStillGivesTheHome) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a private user database";
    char templ[] = "/tmp/tonvik-passwd-XXXXXX";
    int fd = mkstemp(templ);
    ASSERT_GE(fd, 0);
    close(fd);
    fs::path passwd_copy = templ;
    // The free user id is found before the child swaps /etc/passwd, so it has no entry in the real
    // database either.
    uid_t uid = 54321;
    while (getpwuid(uid))
        ++uid;
    {
        std::ofstream out(passwd_copy, std::ios::trunc);
        // The appended line is name:x:uid:gid:comment:home:shell. Its 3000-character comment field
        // pushes the entry past the suggested lookup buffer size, while its home field is what
        // config_dir must return.
        out << tonvik_test::read_file("/etc/passwd") << "tonvik-long:x:" << uid << ":" << uid << ":"
            << std::string(3000, 'g') << ":/home/tonvik-long:/bin/sh\n";
    }
    // Mode 0644 lets the child read the copy after setuid has taken away root.
    fs::permissions(passwd_copy, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                     fs::perms::others_read);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child enters a new mount namespace and makes / recursively private, so the bind
        // mount over /etc/passwd stays invisible to the rest of the system. Exit 10 marks a system
        // without this support and turns into a skip below.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(passwd_copy.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0)
            _exit(10);
        // setuid comes after the mounts, which need root.
        if (setuid(uid) != 0) _exit(11);
        unsetenv("HOME");
        unsetenv("XDG_CONFIG_HOME");
        _exit(config_dir() == fs::path("/home/tonvik-long/.config/com.Quorbell.Tonvik") ? 0 : 12);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // The copy is removed before any assertion can end the test early.
    fs::remove(passwd_copy);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 10) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Pins the exact bytes of each file: two-space indentation, no trailing newline, null for an
// absent optional, "[]" and "{}" for empty containers, and escaped quotes in names.
TEST_F(ConfigFiles, SavedTextsExactly) {
    ASSERT_FALSE(save_audio_prefs({"@default", std::nullopt, true}));
    EXPECT_EQ(tonvik_test::read_file(dir_ / "audio.json"), "{\n"
                                                           "  \"input_device\": \"@default\",\n"
                                                           "  \"output_device\": null,\n"
                                                           "  \"monitor_mute\": true\n"
                                                           "}");
    ASSERT_FALSE(save_update_prefs({false, 1765700000}));
    EXPECT_EQ(tonvik_test::read_file(dir_ / "update.json"), "{\n"
                                                            "  \"enabled\": false,\n"
                                                            "  \"last_check_unix\": 1765700000\n"
                                                            "}");
    ASSERT_FALSE(save_layout_presets({}));
    EXPECT_EQ(tonvik_test::read_file(dir_ / "layouts.json"), "{\n"
                                                             "  \"version\": 1,\n"
                                                             "  \"presets\": []\n"
                                                             "}");
    state::LayoutState layout;
    layout.order = {state::ModuleKind::meter};
    layout.enabled = {{state::ModuleKind::meter, true}};
    layout.heights = {{state::ModuleKind::meter, 1}};
    layout.spans = {};
    // columns and row_height are not set on this layout, so the expected 8 and 104 are what a
    // default-constructed LayoutState carries.
    ASSERT_FALSE(save_layout_presets({{"Mix \"A\"", layout}}));
    EXPECT_EQ(tonvik_test::read_file(dir_ / "layouts.json"), "{\n"
                                                             "  \"version\": 1,\n"
                                                             "  \"presets\": [\n"
                                                             "    {\n"
                                                             "      \"name\": \"Mix \\\"A\\\"\",\n"
                                                             "      \"layout\": {\n"
                                                             "        \"columns\": 8,\n"
                                                             "        \"order\": [\n"
                                                             "          \"meter\"\n"
                                                             "        ],\n"
                                                             "        \"enabled\": {\n"
                                                             "          \"meter\": true\n"
                                                             "        },\n"
                                                             "        \"heights\": {\n"
                                                             "          \"meter\": 1\n"
                                                             "        },\n"
                                                             "        \"spans\": {},\n"
                                                             "        \"row_height\": 104\n"
                                                             "      }\n"
                                                             "    }\n"
                                                             "  ]\n"
                                                             "}");
    state::InstanceState s;
    s.theme = "mono";
    ASSERT_FALSE(save_default_instance(s));
    // defaults.json must match state::to_json in pretty layout byte for byte.
    EXPECT_EQ(tonvik_test::read_file(dir_ / "defaults.json"), state::to_json(s, base::json::Layout::pretty));
    // Exactly the four record files remain, with no temporary file or backup.
    EXPECT_EQ(files(),
              (std::vector<std::string>{"audio.json", "defaults.json", "layouts.json", "update.json"}));
}

TEST_F(ConfigFiles, SavedRecordsLoadBack) {
    // The values cover non-ASCII text, the largest 64-bit unsigned timestamp, and preset names
    // repeated in a given order, all of which must come back unchanged.
    AudioPrefs audio{"Built-in Mic — USB ♫", "Speakers", true};
    UpdatePrefs update{false, 18446744073709551615u};
    std::vector<LayoutPreset> presets = {{"Two", two_column_layout()}, {"Default", {}}, {"Two", {}}};
    state::InstanceState instance;
    instance.layout = two_column_layout();
    instance.accent = "x";
    instance.target = state::TargetRef::user("mine");

    ASSERT_FALSE(save_audio_prefs(audio));
    ASSERT_FALSE(save_update_prefs(update));
    ASSERT_FALSE(save_layout_presets(presets));
    ASSERT_FALSE(save_default_instance(instance));
    EXPECT_EQ(load_audio_prefs(), audio);
    EXPECT_EQ(load_update_prefs(), update);
    EXPECT_EQ(load_layout_presets(), presets);
    EXPECT_EQ(load_default_instance(), instance);
}

TEST_F(ConfigFiles, LoadsOfMissingFilesGiveDefaults) {
    EXPECT_EQ(load_audio_prefs(), AudioPrefs{});
    EXPECT_EQ(load_update_prefs(), (UpdatePrefs{true, 0}));
    EXPECT_TRUE(load_layout_presets().empty());
    EXPECT_EQ(load_default_instance(), std::nullopt);
    EXPECT_FALSE(fs::exists(dir_)); // a load creates nothing
}

// The cases show that null reads as absent, unknown members are ignored, and a missing
// monitor_mute loads as false. An array is read by position: ["@default"] gives the input device.
// A layouts file without "version", or a preset without "layout", makes the whole list load empty.
// Any version number is accepted, and member order does not matter.
TEST_F(ConfigFiles, LoadsOfTheseTexts) {
    // Partial but valid documents: missing members take their defaults where the record has them.
    put("audio.json", R"({"input_device": null})");
    EXPECT_EQ(load_audio_prefs(), AudioPrefs{});
    put("audio.json", R"({"output_device": "Out", "extra": [1, {"a": 2}]})");
    EXPECT_EQ(load_audio_prefs(), (AudioPrefs{std::nullopt, "Out", false}));
    put("audio.json", R"(["@default"])");
    EXPECT_EQ(load_audio_prefs(), (AudioPrefs{"@default", std::nullopt, false}));
    put("update.json", "{}");
    EXPECT_EQ(load_update_prefs(), (UpdatePrefs{true, 0}));
    put("update.json", R"({"enabled": false})");
    EXPECT_EQ(load_update_prefs(), (UpdatePrefs{false, 0}));
    put("layouts.json", R"({"presets": [{"name": "a", "layout": {}}]})"); // "version" is required
    EXPECT_TRUE(load_layout_presets().empty());
    put("layouts.json", R"({"version": 7, "presets": [{"layout": {"columns": 3}, "name": "a"}]})");
    auto presets = load_layout_presets();
    ASSERT_EQ(presets.size(), 1u);
    EXPECT_EQ(presets[0].name, "a");
    EXPECT_EQ(presets[0].layout.columns, 3);
    put("layouts.json", R"({"version": 1, "presets": [{"name": "a"}]})"); // a preset needs its layout
    EXPECT_TRUE(load_layout_presets().empty());
    put("layouts.json", R"([1, [["a", {}]]])");
    EXPECT_EQ(load_layout_presets().size(), 1u);
    put("defaults.json", R"({"theme": "slate"})");
    ASSERT_TRUE(load_default_instance());
    EXPECT_EQ(load_default_instance()->theme, "slate");
}

// Each damaged text is written into all four files at once. Every load must give its default, and
// every file must keep its exact bytes, since loads never rewrite or move a file. For
// defaults.json, where even "{}" would load as a value, nullopt shows that the whole text was
// rejected.
TEST_F(ConfigFiles, DamagedFilesLoadAsDefaultsAndStayUntouched) {
    const std::string good_state = state::to_json(state::InstanceState(), base::json::Layout::pretty);
    const std::string damaged[] = {
        "",
        "\xEF\xBB\xBF{}",                                         // byte-order mark
        good_state.substr(0, good_state.size() / 2),              // truncated
        std::string(100000, '[') + std::string(100000, ']'),      // deeply nested
        "{\"monitor_mute\": \"yes\", \"enabled\": 1, \"v\": -1}", // wrongly typed
        "{\"theme\": \"\xff\xfe\"}",                              // not UTF-8
        "{} trailing",
        good_state + std::string(4096, '\0'), // zero-filled tail, as a crash can leave behind
        "{\"presets\": [], \"version\": 1, \"version\": 1, \"monitor_mute\": true, \"monitor_mute\": true,"
        " \"enabled\": true, \"enabled\": true, \"theme\": \"a\", \"theme\": \"a\"}", // duplicate members
        std::string("\0\0\0", 3),
    };
    for (const std::string& text : damaged) {
        for (const char* name : {"audio.json", "update.json", "layouts.json", "defaults.json"})
            put(name, text);
        EXPECT_EQ(load_audio_prefs(), AudioPrefs{});
        EXPECT_EQ(load_update_prefs(), UpdatePrefs{});
        EXPECT_TRUE(load_layout_presets().empty());
        EXPECT_EQ(load_default_instance(), std::nullopt);
        for (const char* name : {"audio.json", "update.json", "layouts.json", "defaults.json"})
            EXPECT_EQ(tonvik_test::read_file(dir_ / name), text) << name;
    }
    // A directory in place of a file, too.
    fs::remove(dir_ / "defaults.json");
    // A directory under the record's name must also load as nullopt.
    fs::create_directory(dir_ / "defaults.json");
    EXPECT_EQ(load_default_instance(), std::nullopt);
}

// The nested a/b directories do not exist beforehand, so the save must create them. A single
// directory entry afterwards shows the temporary file was renamed into place.
TEST_F(ConfigFiles, SaveCreatesMissingDirectoriesAndLeavesNoTemporaryFile) {
    setenv("XDG_CONFIG_HOME", (root_ / "a" / "b").c_str(), 1);
    ASSERT_FALSE(save_update_prefs({}));
    fs::path dir = root_ / "a" / "b" / "com.Quorbell.Tonvik";
    EXPECT_TRUE(fs::is_regular_file(dir / "update.json"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "no temporary file";
    ASSERT_FALSE(save_update_prefs({false, 1}));
    EXPECT_EQ(load_update_prefs(), (UpdatePrefs{false, 1}));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    // A file where the directory should be: the save fails and writes nothing.
    spit(root_ / "blocker", "x");
    // XDG points at a regular file, so creating the directory fails. The save must return an error
    // and leave the file's byte "x" alone.
    setenv("XDG_CONFIG_HOME", (root_ / "blocker").c_str(), 1);
    EXPECT_TRUE(save_update_prefs({}));
    EXPECT_EQ(tonvik_test::read_file(root_ / "blocker"), "x");
}

TEST_F(ConfigFiles, FailedSavesLeaveTheOldFileIntact) {
    ASSERT_FALSE(save_audio_prefs({"In", "Out", false}));
    const std::string old = tonvik_test::read_file(dir_ / "audio.json");

    // The temporary file cannot be created (a read-only folder, written to by another user than root, who
    // writes anyway).
    fs::permissions(root_, fs::perms(0755));
    fs::permissions(dir_, fs::perms(0555));
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Root ignores permission bits, so a root test drops to user and group 65534 first. Exit
        // 255 means that step itself failed.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(255);
        // The error's numeric value is passed out as the exit status, and the parent rebuilds a
        // system_category error from it.
        _exit(save_audio_prefs({"New", std::nullopt, true}).value());
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Write permission comes back before any assertion can return, so TearDown can still remove
    // the tree.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(std::error_code(WEXITSTATUS(status), std::system_category()), std::errc::permission_denied);
    EXPECT_EQ(tonvik_test::read_file(dir_ / "audio.json"), old);
    EXPECT_EQ(files(), std::vector<std::string>{"audio.json"});

    // The rename is refused (a directory holds the file's name): the temporary file is removed again.
    fs::create_directories(dir_ / "update.json" / "inside");
    EXPECT_TRUE(save_update_prefs({false, 9}));
    EXPECT_TRUE(fs::is_directory(dir_ / "update.json" / "inside"));
    EXPECT_EQ(files(), (std::vector<std::string>{"audio.json", "update.json"}));
    EXPECT_FALSE(fs::exists(dir_ / "update.json.unreadable"));
}

TEST_F(ConfigFiles, UnreadableFileIsKeptBeforeItIsReplaced) {
    // The trailing comma makes the text invalid JSON.
    const std::string typo = R"({"version": 1, "presets": [{"name": "Mine", "layout": {"columns": 4,}}]})";
    put("layouts.json", typo);
    EXPECT_TRUE(load_layout_presets().empty());
    EXPECT_FALSE(fs::exists(dir_ / "layouts.json.unreadable")); // loads change nothing

    std::vector<LayoutPreset> presets = {{"New", {}}};
    // The save, not the load, keeps the unreadable text as layouts.json.unreadable before writing
    // the new file.
    ASSERT_FALSE(save_layout_presets(presets));
    EXPECT_EQ(tonvik_test::read_file(dir_ / "layouts.json.unreadable"), typo);
    EXPECT_EQ(load_layout_presets(), presets);

    // The file loads now: the next save keeps no copy of it, and the earlier backup stays as it was.
    presets.push_back({"Two", two_column_layout()});
    ASSERT_FALSE(save_layout_presets(presets));
    EXPECT_EQ(tonvik_test::read_file(dir_ / "layouts.json.unreadable"), typo);
    EXPECT_EQ(load_layout_presets(), presets);

    // A valid file is never backed up; a file that is valid JSON but not the record is.
    ASSERT_FALSE(save_update_prefs({}));
    ASSERT_FALSE(save_update_prefs({false, 3}));
    EXPECT_FALSE(fs::exists(dir_ / "update.json.unreadable"));
    // This text is valid JSON, but loading it as a record fails, so the save keeps it too.
    put("defaults.json", R"({"layout": {"columns": 256}})");
    ASSERT_FALSE(save_default_instance({}));
    EXPECT_EQ(tonvik_test::read_file(dir_ / "defaults.json.unreadable"), R"({"layout": {"columns": 256}})");
    EXPECT_EQ(load_default_instance(), state::InstanceState{});

    // A newer unreadable file is kept beside the older one, which stays; an emptied file is not kept.
    put("defaults.json", "{");
    ASSERT_FALSE(save_default_instance({}));
    EXPECT_EQ(tonvik_test::read_file(dir_ / "defaults.json.unreadable"), R"({"layout": {"columns": 256}})");
    EXPECT_EQ(tonvik_test::read_file(dir_ / "defaults.json.unreadable.1"), "{");
    // An empty file is replaced without a copy: the list checked at the end has no backup of it.
    put("defaults.json", "");
    ASSERT_FALSE(save_default_instance({}));
    EXPECT_EQ(load_default_instance(), state::InstanceState{});

    // Something else holds a kept name (a directory): the copy takes the next name.
    put("defaults.json", "{]");
    // ".unreadable.2" is held by a directory, so the copy takes ".3" and the directory is left in
    // place.
    fs::create_directories(dir_ / "defaults.json.unreadable.2" / "inside");
    ASSERT_FALSE(save_default_instance({}));
    EXPECT_EQ(tonvik_test::read_file(dir_ / "defaults.json.unreadable.3"), "{]");
    EXPECT_EQ(files(), (std::vector<std::string>{"defaults.json", "defaults.json.unreadable",
                                                 "defaults.json.unreadable.1", "defaults.json.unreadable.2",
                                                 "defaults.json.unreadable.3", "layouts.json",
                                                 "layouts.json.unreadable", "update.json"}));
}

// What is no file in place of a preference file (a FIFO nothing writes into, a link to a device that never
// ends) loads as the default at once, and a save refuses it, naming it, and leaves it as it is.
TEST_F(ConfigFiles, WhatIsNoFileLoadsAsTheDefaultAndIsNotReplaced) {
    ::alarm(120); // a read that waits ends the test run instead of holding it up for good
    fs::create_directories(dir_);
    // Pairs each record file with a save that writes it, so every file kind is tried with its own
    // save.
    const std::vector<std::pair<const char*, std::function<std::error_code()>>> files_and_saves = {
        {"audio.json",
         [] {
             return save_audio_prefs({"In", std::nullopt, true});
         }},
        {"update.json",
         [] {
             return save_update_prefs({false, 7});
         }},
        {"layouts.json",
         [] {
             return save_layout_presets({{"Mine", {}}});
         }},
        {"defaults.json", [] { return save_default_instance({}); }},
    };
    // Each file is in turn a FIFO or a symlink to this device, and both kinds are tried against
    // all four records.
    const fs::path device = tonvik_test::endless_device(root_ / "zero");
    for (const char* what : {"fifo", "device"}) {
        for (const auto& [name, save] : files_and_saves) {
            SCOPED_TRACE(std::string(what) + " " + name);
            const fs::path file = dir_ / name;
            fs::remove(file);
            // Nothing ever writes into the FIFO, so a load or save that opened it for a blocking
            // read would hang, which the alarm set above guards against.
            if (std::string_view(what) == "fifo")
                ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
            else
                fs::create_symlink(device, file);
            // Each load must return its default at once for whichever file is odd, while the other
            // files are absent.
            EXPECT_EQ(load_audio_prefs(), AudioPrefs{});
            EXPECT_EQ(load_update_prefs(), UpdatePrefs{});
            EXPECT_TRUE(load_layout_presets().empty());
            EXPECT_EQ(load_default_instance(), std::nullopt);
            const std::error_code error = save();
            // The message names the FIFO's own path, but for the symlink it names the device the
            // link points to.
            EXPECT_EQ(error, std::errc::invalid_argument);
            const std::string shown = std::string_view(what) == "fifo" ? file.native() : device.native();
            EXPECT_EQ(error.message(), shown + " is not a regular file");
            // The file keeps its kind, so the save neither replaced nor removed it.
            EXPECT_EQ(fs::is_fifo(file), std::string_view(what) == "fifo");
            EXPECT_EQ(fs::is_symlink(file), std::string_view(what) == "device");
            fs::remove(file);
        }
    }
    // Each odd file was removed in the loop, so an empty directory shows that no save left a
    // temporary file or backup.
    EXPECT_TRUE(files().empty());
    ::alarm(0);
}

// A preference file its owner made unreadable (mode 000) is not replaced: each save fails with "Permission
// denied" naming the file, and the file stays as it was, with no kept copy and no temporary beside it.
TEST_F(ConfigFiles, AFileItsOwnerMayNotReadIsNotReplaced) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to save as a user whom permissions bind (nobody)";
    const std::vector<std::pair<const char*, std::function<std::error_code()>>> files_and_saves = {
        {"audio.json",
         [] {
             return save_audio_prefs({"In", std::nullopt, true});
         }},
        {"layouts.json",
         [] {
             return save_layout_presets({{"Mine", {}}});
         }},
        {"defaults.json", [] { return save_default_instance({}); }},
    };
    fs::permissions(root_, fs::perms(0755));
    fs::create_directories(dir_);
    // Giving dir_ to user 65534 lets that user create files there, so the save's failure can only
    // come from the unreadable file itself.
    ASSERT_EQ(::chown(dir_.c_str(), 65534, 65534), 0);
    for (const auto& [name, save] : files_and_saves) {
        put(name, "{\"mine\": true}");
        ASSERT_EQ(::chown((dir_ / name).c_str(), 65534, 65534), 0);
        // With mode 0, even the file's owner cannot read it.
        fs::permissions(dir_ / name, fs::perms(0));
    }
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(255);
        // code runs 1 to 9 over three attempts per file: 1–3 for audio, 4–6 for layouts, 7–9 for
        // defaults. The exit status names the first attempt that failed.
        int code = 1;
        for (const auto& [name, save] : files_and_saves) {
            for (int attempt = 0; attempt < 3; ++attempt, ++code) {
                const std::error_code error = save();
                // Each attempt must fail with permission_denied, with a message naming the file,
                // and the repeated attempts show that a failed save leaves nothing behind that
                // changes the next one.
                if (error != std::errc::permission_denied ||
                    error.message() != "cannot read " + (dir_ / name).native() + ": Permission denied")
                    _exit(code);
            }
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save that did not fail as it should, counted from 1";
    for (const auto& [name, save] : files_and_saves) {
        // Each file must still have mode 0 and its original text, and the directory listing below
        // shows no backup or temporary file beside it.
        EXPECT_EQ(fs::status(dir_ / name).permissions(), fs::perms(0)) << name;
        EXPECT_EQ(tonvik_test::read_file(dir_ / name), "{\"mine\": true}") << name;
    }
    EXPECT_EQ(files(), (std::vector<std::string>{"audio.json", "defaults.json", "layouts.json"}));
}
