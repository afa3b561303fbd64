#include "tonvik_targets/store.h"

#include <test_support/child.h>
#include <test_support/endless_device.h>
#include <test_support/other_user.h>
#include <test_support/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include <sys/resource.h>
#include <unistd.h>

using namespace tonvik_targets;
using store::StoreError;
using store::TargetStore;
namespace fs = std::filesystem;

namespace {

// The bound of a change lock where no one else holds it for long: far more than a save takes.
constexpr std::chrono::seconds some_wait{5};

class TargetStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tonvik-targets-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        file = dir / "config" / "targets.json";
    }
    void TearDown() override { fs::remove_all(dir); }

    static void write(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static model::ReferenceTarget target(std::string id, std::string name = "T") {
        model::ReferenceTarget t;
        t.id = std::move(id);
        t.name = std::move(name);
        t.lufs = -9.0f;
        return t;
    }
    static std::vector<std::string> ids(const std::vector<model::ReferenceTarget>& targets) {
        std::vector<std::string> out;
        for (const auto& t : targets)
            out.push_back(t.id + "/" + t.name);
        return out;
    }
    static std::vector<std::string> names_in(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::string> ids_on_disk() const {
        const auto on_disk = model::read_target_file(read(file));
        EXPECT_TRUE(on_disk);
        return on_disk ? ids(on_disk.value().presets) : std::vector<std::string>{};
    }

    // Runs the writer process: `count` targets "<prefix>-0".. upserted into `path` when `go` reaches its end;
    // `as_nobody` runs it as the user nobody.
    std::unique_ptr<tonvik_test::Child> writer(const fs::path& path, const std::string& prefix, int count,
                                               int go, bool as_nobody = false) const {
        std::vector<std::string> argv{TONVIK_STORE_WRITER, path.string(), prefix, std::to_string(count)};
        std::vector<std::string> env;
        if (as_nobody) {
            argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
        }
        return std::make_unique<tonvik_test::Child>(argv, env, (dir / (prefix + ".log")).string(), go);
    }
    // The ids in `path`, sorted.
    static std::vector<std::string> sorted_ids(const fs::path& path) {
        const auto on_disk = model::read_target_file(read(path));
        EXPECT_TRUE(on_disk);
        std::vector<std::string> got;
        if (on_disk)
            for (const auto& t : on_disk.value().presets)
                got.push_back(t.id);
        std::sort(got.begin(), got.end());
        return got;
    }
    static std::vector<std::string> expected_ids(const std::vector<std::string>& prefixes, int count) {
        std::vector<std::string> expected;
        for (const auto& prefix : prefixes)
            for (int i = 0; i < count; ++i)
                expected.push_back(prefix + "-" + std::to_string(i));
        std::sort(expected.begin(), expected.end());
        return expected;
    }

    fs::path dir;
    fs::path file;
};

} // namespace

TEST_F(TargetStoreTest, MissingFileGivesBuiltinsAndFirstUpsertCreatesIt) {
    auto [store, error] = TargetStore::load(file);
    EXPECT_FALSE(error);
    EXPECT_EQ(store.path(), file);
    ASSERT_EQ(store.builtin().size(), 17u);
    EXPECT_EQ(store.builtin().front().id, "spotify");
    EXPECT_EQ(store.builtin().back().id, "raw-default");
    for (const auto& t : store.builtin())
        EXPECT_TRUE(t.builtin) << t.id;
    EXPECT_TRUE(store.user().empty());
    EXPECT_FALSE(fs::exists(file));

    auto mine = target("mine");
    mine.builtin = true; // a caller cannot make a target built-in
    EXPECT_FALSE(store.upsert(mine, some_wait));
    ASSERT_EQ(store.user().size(), 1u);
    EXPECT_FALSE(store.user()[0].builtin);

    const std::string text = read(file);
    EXPECT_EQ(text.substr(0, text.find('\n', 2) + 1), "{\n  \"version\": 1,\n");
    EXPECT_EQ(text.back(), '}');
    EXPECT_EQ(names_in(dir / "config"), (std::vector<std::string>{"targets.json", "targets.json.lock"}))
        << "no temporary file";
    const auto on_disk = model::read_target_file(text);
    ASSERT_TRUE(on_disk);
    EXPECT_EQ(on_disk.value().presets, store.user());

    // A new store reads back what the old one wrote.
    auto [again, again_error] = TargetStore::load(file);
    EXPECT_FALSE(again_error);
    EXPECT_EQ(again.user(), store.user());
}

TEST_F(TargetStoreTest, BuiltinIdsAreImmutableAndUnknownIdsNotFound) {
    // A user file may hold a target with a built-in id; it loads but cannot be changed.
    const std::string text =
        R"({"version": 1, "presets": [{"id": "tidal", "name": "Mine", "builtin": true}, {"id": "a", "name": "A"}]})";
    write(file, text);
    auto [store, error] = TargetStore::load(file);
    EXPECT_FALSE(error);
    ASSERT_EQ(ids(store.user()), (std::vector<std::string>{"tidal/Mine", "a/A"}));
    EXPECT_FALSE(store.user()[0].builtin);

    for (const char* id : {"tidal", "spotify"}) {
        const auto upserted = store.upsert(target(id), some_wait);
        ASSERT_TRUE(upserted);
        EXPECT_TRUE(std::holds_alternative<StoreError::Immutable>(upserted->error));
        const auto removed = store.remove(id, some_wait);
        ASSERT_TRUE(removed);
        EXPECT_TRUE(std::holds_alternative<StoreError::Immutable>(removed->error));
    }
    EXPECT_EQ(store.upsert(target("spotify"), some_wait)->message(),
              "builtin target 'spotify' is immutable \u2014 duplicate it to edit");
    // Ids are compared exactly.
    EXPECT_FALSE(store.upsert(target("Spotify"), some_wait));

    write(file, text);
    const auto missing = store.remove("nope", some_wait);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->message(), "no target with id 'nope'");
    EXPECT_EQ(read(file), text); // nothing written
    EXPECT_EQ(ids(store.user()), (std::vector<std::string>{"tidal/Mine", "a/A", "Spotify/T"}));
}

TEST_F(TargetStoreTest, UpsertReplacesFirstOfDuplicatesAndRemoveDeletesAll) {
    write(file, R"({"version": 3, "presets": [{"id": "d", "name": "1"}, {"id": "e", "name": "E"},
                                             {"id": "d", "name": "2"}]})");
    auto [store, error] = TargetStore::load(file);
    EXPECT_FALSE(error);

    EXPECT_FALSE(store.upsert(target("d", "new"), some_wait));
    EXPECT_EQ(ids(store.user()), (std::vector<std::string>{"d/new", "e/E", "d/2"}));
    EXPECT_EQ(ids_on_disk(), ids(store.user()));

    EXPECT_FALSE(store.upsert(target("f", "F"), some_wait));
    EXPECT_EQ(ids(store.user()), (std::vector<std::string>{"d/new", "e/E", "d/2", "f/F"}));

    EXPECT_FALSE(store.remove("d", some_wait));
    EXPECT_EQ(ids(store.user()), (std::vector<std::string>{"e/E", "f/F"}));
    EXPECT_EQ(ids_on_disk(), ids(store.user()));

    EXPECT_FALSE(store.remove("e", some_wait));
    EXPECT_FALSE(store.remove("f", some_wait));
    EXPECT_EQ(read(file), "{\n  \"version\": 1,\n  \"presets\": []\n}");
}

TEST_F(TargetStoreTest, UnusableFilesGiveNoUserTargetsAndALoadError) {
    struct Case {
        const char* what;
        std::string content;
        const char* message_start;
    };
    const Case cases[] = {
        {"not JSON", "{\"version\": 1, \"presets\": [", "target file is not valid JSON: "},
        {"a bad record", R"({"version": 1, "presets": [{"id": "x"}]})", "target file is not valid JSON: "},
        {"not UTF-8", "{\"version\": 1, \"presets\": []}\xff", "target file I/O failed: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write(file, c.content);
        auto [store, error] = TargetStore::load(file);
        EXPECT_TRUE(store.user().empty());
        EXPECT_EQ(store.builtin().size(), 17u);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message().rfind(c.message_start, 0), 0u) << error->message();
        EXPECT_EQ(read(file), c.content); // loading never changes the file
    }

    fs::remove(file);
    fs::create_directories(file);
    auto [store, error] = TargetStore::load(file);
    ASSERT_TRUE(error);
    ASSERT_TRUE(std::holds_alternative<StoreError::Io>(error->error));
    EXPECT_EQ(std::get<StoreError::Io>(error->error).error, std::errc::is_a_directory);

    // A directory is not a damaged file to keep: it cannot be read, so a change writes nothing and fails,
    // leaving the change in memory and no temporary file behind.
    const auto failed = store.upsert(target("mine"), some_wait);
    ASSERT_TRUE(failed);
    ASSERT_TRUE(std::holds_alternative<StoreError::Io>(failed->error));
    EXPECT_EQ(std::get<StoreError::Io>(failed->error).error, std::errc::is_a_directory);
    EXPECT_EQ(ids(store.user()), (std::vector<std::string>{"mine/T"}));
    EXPECT_TRUE(fs::is_directory(file));
    EXPECT_EQ(names_in(dir / "config"), std::vector<std::string>{"targets.json"})
        << "no lock beside a folder";
}

TEST_F(TargetStoreTest, FirstSaveAfterALoadErrorKeepsTheUnreadableFile) {
    const std::string damaged = R"({"version": 1, "presets": [{"id": "mine", "name": "typo" "lufs": -9}]})";
    write(file, damaged);
    const fs::path kept = dir / "config" / "targets.json.unreadable";
    auto [store, error] = TargetStore::load(file);
    ASSERT_TRUE(error);

    EXPECT_FALSE(store.upsert(target("new"), some_wait));
    EXPECT_EQ(read(kept), damaged);
    EXPECT_EQ(ids_on_disk(), (std::vector<std::string>{"new/T"}));

    // Only the first save moves a file aside: the kept copy stays as it was.
    EXPECT_FALSE(store.upsert(target("newer"), some_wait));
    EXPECT_EQ(read(kept), damaged);
    EXPECT_EQ(ids_on_disk(), (std::vector<std::string>{"new/T", "newer/T"}));

    // A store whose file loaded keeps nothing aside.
    fs::remove(kept);
    auto [clean, clean_error] = TargetStore::load(file);
    EXPECT_FALSE(clean_error);
    EXPECT_FALSE(clean.remove("new", some_wait));
    EXPECT_FALSE(fs::exists(kept));
}

TEST_F(TargetStoreTest, FailedSaveKeepsChangeInMemoryAndOldFileOnDisk) {
    const std::string damaged = "not json";
    write(file, damaged);
    auto [store, error] = TargetStore::load(file);
    ASSERT_TRUE(error);

    // The file-size limit cuts the write short (also when running as root).
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto failed = store.upsert(target("kept-in-memory"), some_wait);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, SIG_DFL);
    ASSERT_TRUE(failed);
    ASSERT_TRUE(std::holds_alternative<StoreError::Io>(failed->error));
    EXPECT_EQ(failed->message(), "target file I/O failed: " + file.native() + ": " +
                                     std::make_error_code(std::errc::file_too_large).message());
    EXPECT_EQ(ids(store.user()), (std::vector<std::string>{"kept-in-memory/T"}));
    EXPECT_EQ(read(file), damaged);
    EXPECT_EQ(names_in(dir / "config"), (std::vector<std::string>{"targets.json", "targets.json.lock"}))
        << "nothing kept, no temporary";

    // Something else holds the first kept name (a directory): the damaged file is kept under the next one
    // before it is replaced, and the change that did not reach the file (held in memory, since the file was
    // damaged) is written with the new one.
    fs::create_directories(dir / "config" / "targets.json.unreadable" / "inside");
    EXPECT_FALSE(store.upsert(target("next"), some_wait));
    EXPECT_TRUE(fs::is_directory(dir / "config" / "targets.json.unreadable" / "inside"));
    EXPECT_EQ(read(dir / "config" / "targets.json.unreadable.1"), damaged);
    EXPECT_EQ(ids_on_disk(), (std::vector<std::string>{"kept-in-memory/T", "next/T"}));
}

TEST_F(TargetStoreTest, WithoutConfigDirectoryUsesTargetsJsonInTheWorkingDirectory) {
    EXPECT_EQ(store::targets_path(std::nullopt), fs::path("targets.json"));
    EXPECT_EQ(store::targets_path(dir / "cfg"), dir / "cfg" / "targets.json");

    const fs::path previous = fs::current_path();
    fs::current_path(dir);
    auto [store, error] = TargetStore::load(store::targets_path(std::nullopt));
    EXPECT_FALSE(error);
    EXPECT_FALSE(store.upsert(target("here"), some_wait));
    fs::current_path(previous);

    EXPECT_TRUE(fs::is_regular_file(dir / "targets.json"));
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"targets.json", "targets.json.lock"}))
        << "no temporary file";
    const auto on_disk = model::read_target_file(read(dir / "targets.json"));
    ASSERT_TRUE(on_disk);
    EXPECT_EQ(on_disk.value().presets, store.user());
}

// Two editor instances over one damaged file: the first save keeps the damaged file, the second adds to the
// first one's file as usual and leaves the kept copy alone.
TEST_F(TargetStoreTest, SecondStoreDoesNotMoveAsideAFileItDidNotLoad) {
    const std::string damaged = "{\"version\": 1, \"presets\": [}";
    write(file, damaged);
    auto [first, first_error] = TargetStore::load(file);
    auto [second, second_error] = TargetStore::load(file);
    ASSERT_TRUE(first_error && second_error);

    EXPECT_FALSE(first.upsert(target("first"), some_wait));
    EXPECT_FALSE(second.upsert(target("second"), some_wait));
    EXPECT_EQ(read(dir / "config" / "targets.json.unreadable"), damaged);
    EXPECT_EQ(ids_on_disk(), (std::vector<std::string>{"first/T", "second/T"}));
}

// Two editors over one file (two plug-in instances, or the application beside the plug-in): each change is
// applied to the file as it is now, so neither drops the other's targets, and a store's list becomes what it
// wrote.
TEST_F(TargetStoreTest, TwoStoresKeepEachOthersTargets) {
    auto [a, a_error] = TargetStore::load(file);
    auto [b, b_error] = TargetStore::load(file);
    ASSERT_FALSE(a_error || b_error);

    EXPECT_FALSE(a.upsert(target("x", "A's"), some_wait));
    EXPECT_FALSE(b.upsert(target("y", "B's"), some_wait));
    EXPECT_EQ(ids_on_disk(), (std::vector<std::string>{"x/A's", "y/B's"}));
    EXPECT_EQ(ids(b.user()), ids_on_disk());                       // B now shows A's target too
    EXPECT_EQ(ids(a.user()), (std::vector<std::string>{"x/A's"})); // A has not saved since

    EXPECT_FALSE(a.remove("x", some_wait));
    EXPECT_EQ(ids_on_disk(), (std::vector<std::string>{"y/B's"}));
    EXPECT_EQ(ids(a.user()), ids_on_disk());

    // B edits y; A, holding an older copy of y, adds z: B's edit stays.
    EXPECT_FALSE(b.upsert(target("y", "B's edit"), some_wait));
    EXPECT_FALSE(a.upsert(target("z", "A's"), some_wait));
    EXPECT_EQ(ids_on_disk(), (std::vector<std::string>{"y/B's edit", "z/A's"}));

    // Editing the same target in both: the later edit of that target wins, in its place.
    EXPECT_FALSE(a.upsert(target("y", "A's edit"), some_wait));
    EXPECT_EQ(ids_on_disk(), (std::vector<std::string>{"y/A's edit", "z/A's"}));
    EXPECT_EQ(ids(a.user()), ids_on_disk());

    // The saved text keeps its layout.
    const std::string text = read(file);
    EXPECT_EQ(text.substr(0, text.find('\n', 2) + 1), "{\n  \"version\": 1,\n");
    EXPECT_EQ(text.back(), '}');
    EXPECT_EQ(names_in(dir / "config"), (std::vector<std::string>{"targets.json", "targets.json.lock"}));
}

// Which deletes find their target when a store's list and the file differ.
TEST_F(TargetStoreTest, DeleteGoesByTheFileAndTheStoresOwnList) {
    struct Case {
        const char* what;
        const char* id;
        bool not_found;                      // NotFound, nothing written
        std::vector<std::string> file_after; // the file's targets afterwards
        std::vector<std::string> list_after; // the store's list afterwards
    };
    // The store read {kept, gone}; since then another store deleted "gone" and added "theirs".
    const Case cases[] = {
        {"only in the store's list: already deleted elsewhere",
         "gone",
         false,
         {"kept/T", "theirs/T"},
         {"kept/T", "theirs/T"}},
        {"only in the file: added elsewhere", "theirs", false, {"kept/T"}, {"kept/T"}},
        {"in neither", "nope", true, {"kept/T", "theirs/T"}, {"kept/T", "gone/T"}},
        {"in both", "kept", false, {"theirs/T"}, {"theirs/T"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write(file, model::write_target_file({1, {target("kept"), target("gone")}}));
        auto [mine, mine_error] = TargetStore::load(file);
        auto [other, other_error] = TargetStore::load(file);
        ASSERT_FALSE(mine_error || other_error);
        ASSERT_FALSE(other.remove("gone", some_wait));
        ASSERT_FALSE(other.upsert(target("theirs"), some_wait));
        const std::string before = read(file);

        const auto error = mine.remove(c.id, some_wait);
        if (c.not_found) {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->message(), std::string("no target with id '") + c.id + "'");
            EXPECT_EQ(read(file), before);
        } else {
            EXPECT_FALSE(error) << error->message();
        }
        EXPECT_EQ(ids_on_disk(), c.file_after);
        EXPECT_EQ(ids(mine.user()), c.list_after);
    }
}

// A file that turned unreadable after it was loaded (a hand edit with a typo) is not thrown away: the change
// starts from the store's own list, and the damaged file is kept aside to be mended.
TEST_F(TargetStoreTest, FileDamagedSinceLoadIsKeptAsideAndTheStoresListSaved) {
    write(file, model::write_target_file({1, {target("x")}}));
    auto [store, error] = TargetStore::load(file);
    ASSERT_FALSE(error);
    const std::string typo = R"({"version": 1, "presets": [{"id": "x", "name": "T",}]})";
    write(file, typo);

    EXPECT_FALSE(store.upsert(target("y"), some_wait));
    EXPECT_EQ(ids_on_disk(), (std::vector<std::string>{"x/T", "y/T"}));
    EXPECT_EQ(read(dir / "config" / "targets.json.unreadable"), typo);

    // A delete of an id the damaged file cannot show goes by the store's list alone.
    write(file, typo);
    const auto missing = store.remove("nope", some_wait);
    ASSERT_TRUE(missing);
    EXPECT_TRUE(std::holds_alternative<StoreError::NotFound>(missing->error));
    EXPECT_EQ(read(file), typo);
}

// Changes that did not reach the file (a read-only folder) stay in the store's list and are written, in
// their order, with the next change that can be written, on top of what the file holds then; one that no
// longer finds anything to do drops. After that write nothing of them is kept.
TEST_F(TargetStoreTest, FailedChangesAreWrittenWithTheNextChangeInTheirOrder) {
    write(file, model::write_target_file({1, {target("a"), target("x")}}));
    fs::permissions(dir, fs::perms(0755));
    auto [mine, mine_error] = TargetStore::load(file);
    auto [other, other_error] = TargetStore::load(file);
    ASSERT_FALSE(mine_error || other_error);
    const std::string before = read(file);

    fs::permissions(dir / "config", fs::perms(0555));
    std::vector<std::optional<StoreError>> failed;
    {
        tonvik_test::AsAnotherUser other_user;
        failed.push_back(mine.upsert(target("b", "1"), some_wait));
        failed.push_back(mine.upsert(target("b", "2"), some_wait)); // replaces the first in the list
        failed.push_back(mine.remove("a", some_wait));
        failed.push_back(mine.remove("x", some_wait));
    }
    for (const auto& error : failed) {
        ASSERT_TRUE(error);
        ASSERT_TRUE(std::holds_alternative<StoreError::Io>(error->error));
        EXPECT_EQ(std::get<StoreError::Io>(error->error).error, std::errc::permission_denied);
        EXPECT_EQ(error->message(),
                  "target file I/O failed: cannot open " + file.native() + ".lock: Permission denied");
    }
    EXPECT_EQ(ids(mine.user()), (std::vector<std::string>{"b/2"})) << "the editor keeps showing them";
    EXPECT_EQ(read(file), before);

    // Writable again. Meanwhile another editor removed "x" (nothing left for that removal) and edited "a".
    fs::permissions(dir / "config", fs::perms(0755));
    ASSERT_FALSE(other.remove("x", some_wait));
    ASSERT_FALSE(other.upsert(target("theirs"), some_wait));
    EXPECT_FALSE(mine.upsert(target("c"), some_wait));
    EXPECT_EQ(ids_on_disk(), (std::vector<std::string>{"theirs/T", "b/2", "c/T"}));
    EXPECT_EQ(ids(mine.user()), ids_on_disk());

    // Written: none is applied again, so another editor's later edit of "b" stays.
    ASSERT_FALSE(other.upsert(target("b", "theirs"), some_wait));
    EXPECT_FALSE(mine.upsert(target("d"), some_wait));
    EXPECT_EQ(ids_on_disk(), (std::vector<std::string>{"theirs/T", "b/theirs", "c/T", "d/T"}));
    EXPECT_EQ(ids(mine.user()), ids_on_disk());
}

// A removal that finds nothing to do any more still writes the earlier changes that did not reach the file.
TEST_F(TargetStoreTest, ARemovalAlreadyDoneElsewhereWritesTheFailedChangesBeforeIt) {
    write(file, model::write_target_file({1, {target("gone")}}));
    fs::permissions(dir, fs::perms(0755));
    auto [mine, mine_error] = TargetStore::load(file);
    auto [other, other_error] = TargetStore::load(file);
    ASSERT_FALSE(mine_error || other_error);
    fs::permissions(dir / "config", fs::perms(0555));
    {
        tonvik_test::AsAnotherUser other_user;
        ASSERT_TRUE(mine.upsert(target("new"), some_wait));
    }
    fs::permissions(dir / "config", fs::perms(0755));
    ASSERT_FALSE(other.remove("gone", some_wait));

    EXPECT_FALSE(mine.remove("gone", some_wait));
    EXPECT_EQ(ids_on_disk(), std::vector<std::string>{"new/T"});
    EXPECT_EQ(ids(mine.user()), ids_on_disk());
}

// A change waits for the lock another process holds; one that cannot have it within the bound fails with a
// text that says why, and is written with the next change.
TEST_F(TargetStoreTest, ALockHeldElsewhereFailsTheChangeWhichIsKeptForTheNext) {
    auto [store, error] = TargetStore::load(file);
    ASSERT_FALSE(error);
    ASSERT_FALSE(store.upsert(target("a"), some_wait));
    {
        // Another open file description of the lock file conflicts like another process.
        tonvik_core::file::ChangeLock held;
        ASSERT_FALSE(tonvik_core::file::ChangeLock::acquire(file, held, some_wait));
        const auto failed = store.upsert(target("b"), some_wait); // waits the whole bound
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->message(), "target file I/O failed: another process kept the file locked");
        EXPECT_EQ(ids(store.user()), (std::vector<std::string>{"a/T", "b/T"}));
        EXPECT_EQ(ids_on_disk(), std::vector<std::string>{"a/T"});
    }
    EXPECT_FALSE(store.upsert(target("c"), some_wait));
    EXPECT_EQ(ids_on_disk(), (std::vector<std::string>{"a/T", "b/T", "c/T"}));
}

// With a bound of zero a change does not wait for the lock: it fails at once with the lock's own error and
// stays among the changes not written, shown in the list; `save_unsaved` writes them, on top of what the
// file holds by then, once the lock is free. With none waiting it reads and writes nothing.
TEST_F(TargetStoreTest, ABoundOfZeroTriesOnceAndTheChangesWaitForSaveUnsaved) {
    constexpr std::chrono::milliseconds no_wait{0};
    auto [store, error] = TargetStore::load(file);
    ASSERT_FALSE(error);
    EXPECT_FALSE(store.save_unsaved(no_wait));
    EXPECT_FALSE(fs::exists(file.parent_path())) << "nothing to write, nothing written";
    ASSERT_FALSE(store.upsert(target("a"), no_wait));
    {
        // Another open file description of the lock file conflicts like another process.
        tonvik_core::file::ChangeLock held;
        ASSERT_FALSE(tonvik_core::file::ChangeLock::acquire(file, held, some_wait));
        for (const auto& failed : {store.upsert(target("b"), no_wait), store.remove("a", no_wait)}) {
            ASSERT_TRUE(failed);
            ASSERT_TRUE(std::holds_alternative<StoreError::Io>(failed->error)) << failed->message();
            EXPECT_EQ(std::get<StoreError::Io>(failed->error).error,
                      tonvik_core::file::lock_held_elsewhere());
        }
        EXPECT_EQ(ids(store.user()), std::vector<std::string>{"b/T"}) << "shown at once";
        EXPECT_EQ(store.unsaved_changes(), 2u);
        EXPECT_TRUE(store.save_unsaved(no_wait)) << "still locked";
        EXPECT_EQ(store.unsaved_changes(), 2u);
        EXPECT_EQ(ids_on_disk(), std::vector<std::string>{"a/T"});
        // The holder writes a target of its own before it lets go.
        write(file, model::write_target_file({1, {target("a"), target("theirs")}}));
    }
    EXPECT_FALSE(store.save_unsaved(no_wait));
    EXPECT_EQ(store.unsaved_changes(), 0u);
    EXPECT_EQ(ids_on_disk(), (std::vector<std::string>{"theirs/T", "b/T"}));
    EXPECT_EQ(ids(store.user()), ids_on_disk());
}

// What is no file in place of targets.json (a FIFO nothing writes into, a link to a device that never ends)
// is refused at once: the load gives no user targets and an error naming it, and a change fails without
// waiting and leaves it as it is. So also a FIFO put in place after the load, which a change then finds while
// it holds the lock: it lets go at once, and a change of another store goes through once the file is back.
TEST_F(TargetStoreTest, WhatIsNoFileIsRefusedAtOnce) {
    ::alarm(120); // a read that waits ends the test run instead of holding it up for good
    fs::create_directories(file.parent_path());
    const std::string refused = "target file I/O failed: " + file.native() + " is not a regular file";
    const fs::path device = tonvik_test::endless_device(dir / "zero");
    for (const char* what : {"fifo", "device"}) {
        SCOPED_TRACE(what);
        fs::remove(file);
        if (std::string_view(what) == "fifo")
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        else
            fs::create_symlink(device, file);
        auto [store, error] = TargetStore::load(file);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message(), refused);
        EXPECT_TRUE(store.user().empty());
        const auto failed = store.upsert(target("a"), some_wait);
        ASSERT_TRUE(failed);
        EXPECT_EQ(std::get<StoreError::Io>(failed->error).error, std::errc::invalid_argument);
        EXPECT_EQ(ids(store.user()), std::vector<std::string>{"a/T"});
    }
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(fs::read_symlink(file), device);
    EXPECT_FALSE(fs::exists(device.native() + ".lock")) << "no lock beside a device";

    fs::remove(file);
    write(file, model::write_target_file({1, {target("a")}}));
    auto [mine, mine_error] = TargetStore::load(file);
    auto [other, other_error] = TargetStore::load(file);
    ASSERT_FALSE(mine_error || other_error);
    fs::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    const auto failed = mine.upsert(target("b"), some_wait);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->message(), refused);
    EXPECT_TRUE(fs::is_fifo(file));
    fs::remove(file);
    write(file, model::write_target_file({1, {target("a")}}));
    tonvik_core::file::ChangeLock free;
    EXPECT_FALSE(tonvik_core::file::ChangeLock::acquire(file, free, std::chrono::milliseconds(0)))
        << "the failed change kept the lock";
    free = tonvik_core::file::ChangeLock{};
    EXPECT_FALSE(other.upsert(target("c"), some_wait));
    EXPECT_EQ(ids_on_disk(), (std::vector<std::string>{"a/T", "c/T"}));
    ::alarm(0);
}

// A targets.json its owner made unreadable (mode 000) is not replaced: the load and every change fail with
// "Permission denied" naming the file, which stays as it was, with nothing kept beside it.
TEST_F(TargetStoreTest, AFileItsOwnerMayNotReadIsNotReplaced) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to read as a user whom permissions bind (nobody)";
    const std::string text = model::write_target_file({1, {target("a")}});
    write(file, text);
    fs::permissions(dir, fs::perms(0755));
    ASSERT_EQ(::chown(file.parent_path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    fs::permissions(file, fs::perms(0));
    const std::string denied = "target file I/O failed: cannot read " + file.native() + ": Permission denied";
    {
        tonvik_test::AsAnotherUser owner; // root would read it all the same
        auto [store, error] = TargetStore::load(file);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message(), denied);
        for (int change = 0; change < 3; ++change) {
            const auto failed = store.upsert(target("b" + std::to_string(change)), some_wait);
            ASSERT_TRUE(failed);
            EXPECT_EQ(failed->message(), denied);
        }
    }
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0));
    EXPECT_EQ(read(file), text);
    EXPECT_EQ(names_in(file.parent_path()), (std::vector<std::string>{"targets.json", "targets.json.lock"}));
}

// Two processes each add 100 targets to one file at the same moment: the file keeps all 200, since each
// change reads, changes and writes the file under its lock.
TEST_F(TargetStoreTest, TwoProcessesAddingAtOnceKeepEveryTarget) {
    constexpr int count = 100;
    fs::create_directories(file.parent_path());
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<std::unique_ptr<tonvik_test::Child>> writers;
    for (const char* prefix : {"p", "q"})
        writers.push_back(writer(file, prefix, count, go[0]));
    ::close(go[0]);
    ::close(go[1]); // both start now
    for (auto& writer : writers) {
        ASSERT_TRUE(tonvik_test::eventually([&] { return !writer->running(); }));
        EXPECT_EQ(writer->stop(SIGTERM), 0) << "a writer's upsert failed";
    }
    EXPECT_EQ(sorted_ids(file), expected_ids({"p", "q"}, count));
}

// Two configuration folders whose targets.json link to one file in a dotfiles folder: two processes adding
// 150 targets each, one through each folder, keep all 300, and no lock file lands in any of the folders.
TEST_F(TargetStoreTest, TwoFoldersLinkingOneFileKeepEveryTarget) {
    constexpr int count = 150;
    const fs::path dots = dir / "dots";
    fs::create_directories(dots);
    for (const char* folder : {"one", "two"}) {
        fs::create_directories(dir / folder);
        fs::create_symlink("../dots/targets.json", dir / folder / "targets.json");
    }
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<std::unique_ptr<tonvik_test::Child>> writers;
    writers.push_back(writer(dir / "one" / "targets.json", "p", count, go[0]));
    writers.push_back(writer(dir / "two" / "targets.json", "q", count, go[0]));
    ::close(go[0]);
    ::close(go[1]);
    for (auto& writer : writers) {
        ASSERT_TRUE(tonvik_test::eventually([&] { return !writer->running(); }));
        EXPECT_EQ(writer->stop(SIGTERM), 0) << "a writer's upsert failed";
    }
    EXPECT_EQ(sorted_ids(dots / "targets.json"), expected_ids({"p", "q"}, count));
    EXPECT_EQ(names_in(dots), (std::vector<std::string>{"targets.json", "targets.json.lock"}));
    EXPECT_EQ(names_in(dir / "one"), std::vector<std::string>{"targets.json"});
    EXPECT_EQ(names_in(dir / "two"), std::vector<std::string>{"targets.json"});
}

// A configuration folder the user cannot write, whose targets.json links into a folder the user can: the
// changes are saved through the link (the lock lies beside the linked file, not beside the link).
TEST_F(TargetStoreTest, AReadOnlyFolderOfLinksSaves) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the writer as another user (nobody)";
    const fs::path dots = dir / "dots";
    fs::create_directories(dots);
    fs::create_directories(file.parent_path());
    fs::create_symlink("../dots/targets.json", file);
    fs::permissions(dir, fs::perms(0755));
    fs::permissions(file.parent_path(), fs::perms(0555));
    ASSERT_EQ(::chown(dots.c_str(), 65534, 65534), 0);

    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    auto nobody = writer(file, "p", 20, go[0], true);
    ::close(go[0]);
    ::close(go[1]);
    ASSERT_TRUE(tonvik_test::eventually([&] { return !nobody->running(); }));
    EXPECT_EQ(nobody->stop(SIGTERM), 0) << read(dir / "p.log");
    EXPECT_EQ(sorted_ids(file), expected_ids({"p"}, 20));
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(names_in(file.parent_path()), std::vector<std::string>{"targets.json"});
    EXPECT_EQ(names_in(dots), (std::vector<std::string>{"targets.json", "targets.json.lock"}));
    fs::permissions(file.parent_path(), fs::perms(0755));
}
