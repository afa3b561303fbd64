// The one routine that replaces a file: several writers at once (processes and threads) and a reader beside
// them, over a good file and over a damaged one; failures at each step; the permissions of the new file;
// names that are symbolic links.

#include "tonvik_core/file.h"

#include <gtest/gtest.h>
#include <test_support/endless_device.h>
#include <test_support/wait.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace tonvik_core;

namespace {

// The bound of a change lock where no one else holds it for long: far more than a save takes.
constexpr std::chrono::seconds some_wait{5};

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "tonvik-file-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Runs `body` in a child process as the user nobody and gives its exit status; 255 when it could not switch.
template <class Body> int as_nobody(Body body) {
    const pid_t pid = ::fork();
    if (pid < 0) return 254;
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(255);
        _exit(body());
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 253;
    return WEXITSTATUS(status);
}

// The whole text of save `save` by writer `writer`: about 20 kB of JSON, different for every save, so that a
// mix of two saves or a short file cannot pass for a whole one.
std::string whole_text(int writer, int save) {
    const char fill = static_cast<char>('a' + (writer * 7 + save) % 26);
    return "{\"writer\": " + std::to_string(writer) + ", \"save\": " + std::to_string(save) +
           ", \"fill\": \"" + std::string(20000 + (save % 97) * 13, fill) + "\"}";
}

// Whether `text` is exactly one writer's whole text.
bool is_whole_text(std::string_view text) {
    int writer = -1;
    int save = -1;
    const std::string head(text.substr(0, 64));
    if (std::sscanf(head.c_str(), "{\"writer\": %d, \"save\": %d,", &writer, &save) != 2) return false;
    return writer >= 0 && save >= 0 && text == whole_text(writer, save);
}

// Saves as every store does; a file that is not one whole text would be kept beside as ".unreadable".
int save_many(const fs::path& file, int writer, int saves) {
    int failed = 0;
    for (int i = 0; i < saves; ++i)
        if (file::save(file, whole_text(writer, i), file::KeepUnreadableBeside{is_whole_text})) ++failed;
    return failed;
}

enum class Writers { processes, threads };

struct ConcurrentCase {
    const char* what;
    Writers writers;
};
void PrintTo(const ConcurrentCase& c, std::ostream* out) {
    *out << c.what;
}

class ConcurrentSaves : public ::testing::TestWithParam<ConcurrentCase> {};

// Two writers save one file many times with different whole texts while a reader reads it: every read finds
// one writer's whole text, every save succeeds, and no temporary file is left behind.
TEST_P(ConcurrentSaves, ReaderSeesOneWritersWholeTextAndEverySaveSucceeds) {
    constexpr int writer_count = 2;
    constexpr int saves = 400;
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const fs::path file = dir.path() / "defaults.json";
    ASSERT_FALSE(file::save(file, whole_text(writer_count, 0), file::KeepUnreadableBeside{is_whole_text}));

    std::vector<pid_t> children;
    std::vector<std::thread> threads;
    std::atomic<int> thread_failures{0};
    std::atomic<int> threads_done{0};
    for (int w = 0; w < writer_count; ++w) {
        if (GetParam().writers == Writers::processes) {
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlives the test
                _exit(save_many(file, w, saves) == 0 ? 0 : 1);
            }
            children.push_back(pid);
        } else {
            threads.emplace_back([&, w] {
                thread_failures += save_many(file, w, saves);
                ++threads_done;
            });
        }
    }

    // Read until every writer has finished, then once more.
    int reads = 0;
    int bad_reads = 0;
    std::vector<int> statuses;
    for (bool last = false;;) {
        std::string text;
        const std::error_code error = file::read_all(file, text);
        ++reads;
        if (error || !is_whole_text(text)) ++bad_reads;
        if (last) break;
        if (GetParam().writers == Writers::processes) {
            for (auto it = children.begin(); it != children.end();) {
                int status = 0;
                if (::waitpid(*it, &status, WNOHANG) == *it) {
                    statuses.push_back(status);
                    it = children.erase(it);
                } else {
                    ++it;
                }
            }
            last = children.empty();
        } else {
            last = threads_done.load() == writer_count;
        }
    }
    for (auto& t : threads)
        t.join();

    EXPECT_EQ(bad_reads, 0) << "of " << reads << " reads";
    for (int status : statuses)
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer's save failed";
    EXPECT_EQ(thread_failures.load(), 0);
    EXPECT_TRUE(is_whole_text(tonvik_test::read_file(file)));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"defaults.json"}) << "no temporary file left";
}

INSTANTIATE_TEST_SUITE_P(File, ConcurrentSaves,
                         ::testing::Values(ConcurrentCase{"processes", Writers::processes},
                                           ConcurrentCase{"threads", Writers::threads}),
                         [](const auto& info) { return std::string(info.param.what); });

// A damaged text, as a hand edit with a typo leaves it: never one writer's whole text, different in each
// round, and long enough that a part of it cannot pass for the whole.
std::string damaged_text(int round) {
    return "{\"damaged\": " + std::to_string(round) + ", \"fill\": \"" +
           std::string(20000 + (round % 89) * 11, 'd');
}

bool is_damaged_text(std::string_view text) {
    int round = -1;
    const std::string head(text.substr(0, 64));
    return std::sscanf(head.c_str(), "{\"damaged\": %d,", &round) == 1 && round >= 0 &&
           text == damaged_text(round);
}

struct DamagedCase {
    const char* what;
    const char* name;
    // The policy a writer saves with, from what it finds at `file` just before.
    file::UnreadablePolicy (*policy)(const fs::path& file);
};
void PrintTo(const DamagedCase& c, std::ostream* out) {
    *out << c.what;
}

class SavesOverADamagedFile : public ::testing::TestWithParam<DamagedCase> {};

// Each round puts a new damaged file in place, then two writer processes save over it at the same moment
// while a thread reads the name in a tight loop. No save fails, no read finds the name missing or anything
// but a whole text, and after every round the round's damaged text is kept whole, once, under the next kept
// name ("<file>.unreadable", then ".unreadable.1", ...), never a writer's new file, and no earlier kept copy
// is replaced.
TEST_P(SavesOverADamagedFile, KeepsTheOriginalWithoutAGapAndEverySaveSucceeds) {
    constexpr int rounds = 300;
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const fs::path file = dir.path() / GetParam().name;
    auto kept = [&](int round) {
        return fs::path(file.native() + ".unreadable" + (round == 1 ? "" : "." + std::to_string(round - 1)));
    };
    ASSERT_FALSE(file::write_replacing(file, damaged_text(0)));

    // Each writer saves once for every byte it reads from `go` and answers 0 (saved) or 1 (failed) on `done`.
    struct Writer {
        pid_t pid;
        int go;
        int done;
    };
    std::vector<Writer> writers;
    for (int w = 0; w < 2; ++w) {
        int go[2];
        int done[2];
        ASSERT_EQ(::pipe(go), 0);
        ASSERT_EQ(::pipe(done), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::close(go[1]);
            ::close(done[0]);
            for (const Writer& earlier : writers) { // else an earlier writer would never see its `go` close
                ::close(earlier.go);
                ::close(earlier.done);
            }
            char c;
            for (int round = 1; ::read(go[0], &c, 1) == 1; ++round) {
                const char failed = file::save(file, whole_text(w, round), GetParam().policy(file)) ? 1 : 0;
                if (::write(done[1], &failed, 1) != 1) _exit(1);
            }
            _exit(0);
        }
        ::close(go[0]);
        ::close(done[1]);
        writers.push_back({pid, go[1], done[0]});
    }

    // Started after the writers, so that no thread is running when the test forks.
    std::atomic<bool> stop{false};
    int reads = 0;
    int missing = 0;
    int wrong = 0;
    std::thread reader([&] {
        while (!stop.load()) {
            std::string text;
            const std::error_code error = file::read_all(file, text);
            ++reads;
            if (error == std::errc::no_such_file_or_directory)
                ++missing;
            else if (error || !(is_whole_text(text) || is_damaged_text(text)))
                ++wrong;
        }
    });

    int failed_saves = 0;
    int lost_originals = 0;
    int unfinished_files = 0;
    for (int round = 1; round <= rounds; ++round) {
        ASSERT_FALSE(file::write_replacing(file, damaged_text(round)));
        for (const Writer& w : writers)
            ASSERT_EQ(::write(w.go, "s", 1), 1);
        for (const Writer& w : writers) {
            char failed = 1;
            ASSERT_EQ(::read(w.done, &failed, 1), 1);
            failed_saves += failed;
        }
        if (tonvik_test::read_file(kept(round)) != damaged_text(round)) ++lost_originals;
        if (!is_whole_text(tonvik_test::read_file(file))) ++unfinished_files;
    }
    stop = true;
    reader.join();
    for (const Writer& w : writers) {
        ::close(w.go);
        ::close(w.done);
        int status = 0;
        ASSERT_EQ(::waitpid(w.pid, &status, 0), w.pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    EXPECT_EQ(failed_saves, 0) << "of " << 2 * rounds << " saves";
    EXPECT_EQ(lost_originals, 0) << "rounds of " << rounds << " whose damaged file was not kept whole";
    EXPECT_EQ(unfinished_files, 0) << "rounds that did not end with a writer's whole text";
    EXPECT_EQ(missing, 0) << "of " << reads << " reads found no file";
    EXPECT_EQ(wrong, 0) << "of " << reads << " reads";
    std::vector<std::string> expected{file.filename().string()};
    for (int round = 1; round <= rounds; ++round)
        expected.push_back(kept(round).filename().string());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(dir.path()), expected) << "each damaged file kept once, no temporary file left";
    for (int round = 1; round <= rounds; ++round)
        EXPECT_EQ(tonvik_test::read_file(kept(round)), damaged_text(round)) << "replaced later";
}

INSTANTIATE_TEST_SUITE_P(
    File, SavesOverADamagedFile,
    ::testing::Values(
        // The preference files: save itself reads the file and judges it.
        DamagedCase{"keep_beside", "defaults.json",
                    [](const fs::path&) -> file::UnreadablePolicy {
                        return file::KeepUnreadableBeside{is_whole_text};
                    }},
        // The target store: the writer reads the file, and names the very file it found damaged.
        DamagedCase{"move_aside", "targets.json",
                    [](const fs::path& file) -> file::UnreadablePolicy {
                        std::string text;
                        file::Id id{};
                        if (file::read_all(file, text, &id) || is_whole_text(text))
                            return file::MoveUnreadableAside{};
                        return file::MoveUnreadableAside{id};
                    }}),
    [](const auto& info) { return std::string(info.param.what); });

// A write that fails at some step returns the system's error, naming the file, leaves the old file as it was
// and no temporary file. Each case runs its write in a child process, which reports the error's number as its
// exit status.
TEST(File, FailedWriteLeavesOldFileAndNoTemporary) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& dir, const fs::path& file)> arrange; // in the test process
        std::function<void()> in_child;                                         // just before the write
        std::errc expected;
        std::string after_name; // the error's text after the file's name
    };
    const Case cases[] = {
        {"read-only folder",
         [](const fs::path& dir, const fs::path&) { fs::permissions(dir, fs::perms(0555)); },
         [] {
             // Root writes into a read-only folder anyway: write as another user.
             if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(255);
         },
         std::errc::permission_denied, ": Permission denied"},
        {"write cut short by the file-size limit", [](const fs::path&, const fs::path&) {},
         [] {
             std::signal(SIGXFSZ, SIG_IGN);
             rlimit small{1000, 1000};
             if (::setrlimit(RLIMIT_FSIZE, &small) != 0) _exit(255);
         },
         std::errc::file_too_large, ": File too large"},
        {"a folder holds the file's name",
         [](const fs::path&, const fs::path& file) {
             fs::remove(file);
             fs::create_directories(file / "inside");
         },
         [] {}, std::errc::is_a_directory, " is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path file = dir.path() / "song.tonvik.svg";
        ASSERT_FALSE(file::write_replacing(file, "earlier card"));
        c.arrange(dir.path(), file);
        const bool was_folder = fs::is_directory(file);

        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            c.in_child();
            const std::error_code error = file::write_replacing(file, std::string(5000, 'x'));
            _exit(error.message() == file.native() + c.after_name ? error.value() : 254);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 255) << "could not arrange the case";
        ASSERT_NE(WEXITSTATUS(status), 254) << "the error does not name the file";
        EXPECT_EQ(std::error_code(WEXITSTATUS(status), std::system_category()), c.expected);

        fs::permissions(dir.path(), fs::perms::owner_all, fs::perm_options::add);
        if (was_folder) {
            EXPECT_TRUE(fs::is_directory(file / "inside"));
        } else {
            EXPECT_EQ(tonvik_test::read_file(file), "earlier card");
        }
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"song.tonvik.svg"}) << "no temporary left";

        // Once the cause is gone the same write goes through.
        if (!was_folder) {
            EXPECT_FALSE(file::write_replacing(file, std::string(5000, 'x')));
            EXPECT_EQ(tonvik_test::read_file(file), std::string(5000, 'x'));
        }
    }
}

// A file replaced keeps its permission bits (a file the user made private stays private), whatever the umask;
// a new file gets 0666 less the umask, as any newly created file would. Names whose temporary name would be
// too long for the file system still save.
TEST(File, ReplacedFileKeepsItsPermissionsAndLongNamesSave) {
    TempDir dir;
    const fs::path card = dir.path() / "song.tonvik.svg";
    const fs::path prefs = dir.path() / "audio.json";
    const fs::path fresh = dir.path() / "update.json";
    ASSERT_FALSE(file::write_replacing(card, "earlier card"));
    ASSERT_FALSE(file::write_replacing(prefs, "{"));
    fs::permissions(card, fs::perms(0600));
    fs::permissions(prefs, fs::perms(0604));

    const mode_t old_mask = ::umask(027);
    const std::error_code card_error = file::write_replacing(card, "card");
    const std::error_code prefs_error =
        file::save(prefs, "{\"a\": 1}", file::KeepUnreadableBeside{[](std::string_view) { return false; }});
    const std::error_code fresh_error = file::save(fresh, "{}", file::KeepUnreadableBeside{is_whole_text});
    ::umask(old_mask);
    ASSERT_FALSE(card_error);
    ASSERT_FALSE(prefs_error);
    ASSERT_FALSE(fresh_error);
    EXPECT_EQ(fs::status(card).permissions(), fs::perms(0600));
    EXPECT_EQ(tonvik_test::read_file(card), "card");
    EXPECT_EQ(fs::status(prefs).permissions(), fs::perms(0604));
    EXPECT_EQ(tonvik_test::read_file(prefs), "{\"a\": 1}");
    EXPECT_EQ(fs::status(prefs.native() + ".unreadable").permissions(), fs::perms(0604));
    EXPECT_EQ(tonvik_test::read_file(prefs.native() + ".unreadable"), "{");
    EXPECT_EQ(fs::status(fresh).permissions(), fs::perms(0640));

    const fs::path long_name = dir.path() / (std::string(250, 'n') + ".json");
    ASSERT_FALSE(file::write_replacing(long_name, "long"));
    EXPECT_EQ(tonvik_test::read_file(long_name), "long");
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{"audio.json", "audio.json.unreadable", long_name.filename().string(),
                                        "song.tonvik.svg", "update.json"}));
}

// Where the file system refuses another hard link (here: the damaged file has as many as it allows), the
// damaged file is kept as a copy, whole and with its permission bits, and no temporary file is left.
TEST(File, DamagedFileIsCopiedAsideWhereItCannotBeLinked) {
    TempDir dir;
    const fs::path file = dir.path() / "defaults.json";
    const fs::path links = dir.path() / "links";
    ASSERT_FALSE(file::write_replacing(file, damaged_text(7)));
    fs::permissions(file, fs::perms(0640));
    fs::create_directories(links);
    bool full = false;
    for (int n = 0; n < 200000 && !full; ++n) {
        if (::link(file.c_str(), (links / std::to_string(n)).c_str()) != 0) {
            ASSERT_EQ(errno, EMLINK);
            full = true;
        }
    }
    if (!full) GTEST_SKIP() << "this file system allows more hard links than the test makes";

    // A copy that cannot be written (the file-size limit cuts it short) fails the save: nothing is replaced.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit small{1000, 1000};
        if (::setrlimit(RLIMIT_FSIZE, &small) != 0) _exit(255);
        _exit(file::save(file, "{}", file::KeepUnreadableBeside{is_whole_text}).value());
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(std::error_code(WEXITSTATUS(status), std::system_category()), std::errc::file_too_large);
    EXPECT_EQ(tonvik_test::read_file(file), damaged_text(7));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"defaults.json", "links"}));

    ASSERT_FALSE(file::save(file, whole_text(0, 0), file::KeepUnreadableBeside{is_whole_text}));
    EXPECT_EQ(tonvik_test::read_file(file), whole_text(0, 0));
    const fs::path kept = file.native() + ".unreadable";
    EXPECT_EQ(tonvik_test::read_file(kept), damaged_text(7));
    EXPECT_EQ(fs::hard_link_count(kept), 1u);
    EXPECT_EQ(fs::status(kept).permissions(), fs::perms(0640));

    // Another damaged text in the file linked to the limit again: copied under the next kept name.
    std::ofstream(links / "0", std::ios::binary | std::ios::trunc) << damaged_text(8);
    fs::remove(file);
    fs::create_hard_link(links / "0", file);
    ASSERT_FALSE(file::save(file, whole_text(0, 1), file::KeepUnreadableBeside{is_whole_text}));
    EXPECT_EQ(tonvik_test::read_file(kept), damaged_text(7));
    EXPECT_EQ(tonvik_test::read_file(kept.native() + ".1"), damaged_text(8));
    fs::remove_all(links);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"defaults.json", "defaults.json.unreadable",
                                                              "defaults.json.unreadable.1"}));
}

// A preference file kept in a dotfiles folder and linked into the configuration folder: a save replaces the
// file the links lead to, beside it, and leaves each link a link. A damaged linked file is kept beside the
// linked file. Both policies and plain replacing (an exported card) alike.
TEST(File, SavingThroughSymbolicLinksReplacesTheLinkedFile) {
    struct Case {
        const char* what;
        // Links to make, in order: where (under the test folder) and what it says ("@": the test folder).
        std::vector<std::pair<std::string, std::string>> links;
        std::string linked; // the file they lead to, under the test folder
    };
    const Case cases[] = {
        {"relative link", {{"config/defaults.json", "../dots/defaults.json"}}, "dots/defaults.json"},
        {"absolute link", {{"config/defaults.json", "@/dots/defaults.json"}}, "dots/defaults.json"},
        {"chain whose second link is relative to its own folder",
         {{"config/defaults.json", "../dots/current.json"}, {"dots/current.json", "versions/v2.json"}},
         "dots/versions/v2.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path link = dir.path() / "config" / "defaults.json";
        const fs::path linked = dir.path() / c.linked;
        fs::create_directories(link.parent_path());
        fs::create_directories(linked.parent_path());
        for (const auto& [where, says] : c.links) {
            std::string target = says;
            if (target.starts_with("@")) target = dir.path().native() + target.substr(1);
            fs::create_symlink(target, dir.path() / where);
        }
        auto damage = [&](int round) {
            ASSERT_FALSE(file::write_replacing(linked, damaged_text(round)));
            fs::permissions(linked, fs::perms(0600));
        };
        auto links_stay = [&] {
            for (const auto& [where, says] : c.links)
                EXPECT_TRUE(fs::is_symlink(dir.path() / where)) << where;
            EXPECT_EQ(names_in(link.parent_path()), std::vector<std::string>{"defaults.json"});
            for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
                EXPECT_FALSE(entry.path().native().ends_with(".tmp")) << entry.path();
        };

        damage(1);
        ASSERT_FALSE(file::save(link, whole_text(0, 1), file::KeepUnreadableBeside{is_whole_text}));
        links_stay();
        EXPECT_EQ(tonvik_test::read_file(linked), whole_text(0, 1));
        EXPECT_EQ(fs::status(linked).permissions(), fs::perms(0600));
        EXPECT_EQ(tonvik_test::read_file(linked.native() + ".unreadable"), damaged_text(1));

        damage(2);
        std::string text;
        file::Id id{};
        ASSERT_FALSE(file::read_all(link, text, &id));
        ASSERT_FALSE(file::save(link, whole_text(0, 2), file::MoveUnreadableAside{id}));
        links_stay();
        EXPECT_EQ(tonvik_test::read_file(linked), whole_text(0, 2));
        EXPECT_EQ(tonvik_test::read_file(linked.native() + ".unreadable"), damaged_text(1));
        EXPECT_EQ(tonvik_test::read_file(linked.native() + ".unreadable.1"), damaged_text(2));

        ASSERT_FALSE(file::write_replacing(link, "card"));
        links_stay();
        EXPECT_EQ(tonvik_test::read_file(linked), "card");
        EXPECT_EQ(fs::status(linked).permissions(), fs::perms(0600));
    }
}

// A link to no file: the save creates the file it names, and it stays a link. A loop, or a chain longer than
// the system follows when reading, gives the error a read gives (ELOOP), naming the name given, and writes
// nothing; a chain just as long as it follows saves.
TEST(File, LinksThatLeadNowhere) {
    TempDir dir;
    const fs::path dangling = dir.path() / "audio.json";
    fs::create_directories(dir.path() / "dots");
    fs::create_symlink("dots/audio.json", dangling);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ASSERT_FALSE(file::save(dangling, "{}", file::KeepUnreadableBeside{is_whole_text}));
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_EQ(tonvik_test::read_file(dir.path() / "dots" / "audio.json"), "{}");
    EXPECT_EQ(fs::status(dir.path() / "dots" / "audio.json").permissions(), fs::perms(0666 & ~mask));

    // A chain of links "chain-<n>.json" -> "chain-<n+1>.json", the last one to "chain-end.json".
    auto chain = [&](const std::string& name, int links) {
        const fs::path folder = dir.path() / name;
        fs::create_directories(folder);
        for (int n = 0; n < links; ++n) {
            const std::string next = n + 1 < links ? std::to_string(n + 1) + ".json" : "end.json";
            fs::create_symlink(next, folder / (std::to_string(n) + ".json"));
        }
        return folder;
    };
    const fs::path longest = chain("longest", 40);
    const fs::path too_long = chain("too-long", 41);
    const fs::path loop = dir.path() / "loop";
    fs::create_directories(loop);
    fs::create_symlink("b.json", loop / "a.json");
    fs::create_symlink("a.json", loop / "b.json");

    ASSERT_FALSE(file::save(longest / "0.json", "{}", file::KeepUnreadableBeside{is_whole_text}));
    EXPECT_EQ(tonvik_test::read_file(longest / "0.json"), "{}");
    EXPECT_TRUE(fs::is_symlink(longest / "0.json"));

    for (const fs::path& start : {too_long / "0.json", loop / "a.json"}) {
        SCOPED_TRACE(start);
        const auto before = names_in(start.parent_path());
        std::string text;
        const std::error_code read_error = file::read_all(start, text);
        EXPECT_EQ(read_error, std::errc::too_many_symbolic_link_levels);
        const std::string named = start.native() + ": Too many levels of symbolic links";
        for (const std::error_code& error :
             {file::save(start, "{}", file::KeepUnreadableBeside{is_whole_text}),
              file::write_replacing(start, "{}")}) {
            EXPECT_EQ(error, std::errc::too_many_symbolic_link_levels);
            EXPECT_EQ(error.message(), named);
        }
        EXPECT_EQ(names_in(start.parent_path()), before);
    }
}

// Runs `body` as the user `uid`: in this process for root, else in a child as nobody; gives its result.
template <class Body> int as_user(uid_t uid, Body body) {
    return uid == 0 ? body() : as_nobody(body);
}

// In a sticky folder that others may write (/tmp, a shared music folder), a link is followed only when the
// writer or the folder's owner made it, as the kernel does for links it follows: a link another user planted
// under the name fails the card's write, the save and the change lock with an error naming it, and the file
// it leads to (in the writer's private folder) stays as it was, with nothing made beside it. Own links, the
// folder owner's and links in folders that are not sticky are followed as ever.
TEST(File, AnotherUsersLinkInASharedFolderIsNotFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
    constexpr uid_t root = 0;
    constexpr uid_t nobody = 65534;
    struct Case {
        const char* what;
        uid_t folder_owner;
        mode_t folder_mode;
        uid_t link_owner;
        uid_t writer;
        bool followed;
    };
    const Case cases[] = {
        {"another user's link in root's shared folder", root, 01777, nobody, root, false},
        {"root's link in another user's shared folder", nobody, 01777, root, nobody, false},
        {"the writer's own link", root, 01777, root, root, true},
        {"the folder owner's link", nobody, 01777, nobody, root, true},
        {"the folder owner's link, for another writer", root, 01777, root, nobody, true},
        {"another user's link where the folder is not sticky", root, 0777, nobody, root, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        fs::permissions(dir.path(), fs::perms(0755));
        const fs::path shared = dir.path() / "shared";
        const fs::path home = dir.path() / "home";
        const fs::path notes = home / "notes.txt";
        fs::create_directories(shared);
        fs::create_directories(home);
        std::ofstream(notes) << "notes";
        ASSERT_EQ(::chown(shared.c_str(), c.folder_owner, c.folder_owner), 0);
        ASSERT_EQ(::chmod(shared.c_str(), c.folder_mode), 0);
        ASSERT_EQ(::chown(home.c_str(), c.writer, c.writer), 0);
        ASSERT_EQ(::chmod(home.c_str(), 0700), 0);
        ASSERT_EQ(::chown(notes.c_str(), c.writer, c.writer), 0);
        const fs::path link = shared / "mix.tonvik.svg";
        ASSERT_EQ(as_user(c.link_owner, [&] { return ::symlink(notes.c_str(), link.c_str()) == 0 ? 0 : 1; }),
                  0);

        const std::string refused =
            link.native() + " is another user's link in a shared folder, not followed";
        EXPECT_EQ(as_user(c.writer,
                          [&] {
                              const std::error_code card = file::write_replacing(link, "card");
                              const std::error_code settings =
                                  file::save(link, "{}", file::MoveUnreadableAside{});
                              file::ChangeLock lock;
                              const std::error_code locked = file::ChangeLock::acquire(link, lock, some_wait);
                              for (const std::error_code& error : {card, settings, locked}) {
                                  if (c.followed && error) return 1;
                                  if (!c.followed &&
                                      (error != std::errc::permission_denied || error.message() != refused))
                                      return 2;
                              }
                              return 0;
                          }),
                  0);
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(tonvik_test::read_file(notes), c.followed ? "{}" : "notes");
        EXPECT_EQ(names_in(shared), std::vector<std::string>{"mix.tonvik.svg"});
        EXPECT_EQ(names_in(home), c.followed ? (std::vector<std::string>{"notes.txt", "notes.txt.lock"})
                                             : std::vector<std::string>{"notes.txt"});
    }
}

// Adds 1 to the number in `file` `adds` times, each under the change lock; false when one failed.
bool add_under_lock(const fs::path& file, int adds) {
    for (int i = 0; i < adds; ++i) {
        file::ChangeLock lock;
        if (file::ChangeLock::acquire(file, lock, some_wait)) return false;
        std::string text;
        (void)file::read_all(file, text);
        const int n = text.empty() ? 0 : std::stoi(text);
        if (file::save(file, std::to_string(n + 1), file::MoveUnreadableAside{})) return false;
    }
    return true;
}

// One process of a counting case: the name it changes the file through ("count.json" in the folder named, a
// link to the one file in "dots/" unless the folder is "dots"), and the variables it changes (a value
// starting with "@" is a folder under the test's; none: unset).
struct Counter {
    const char* folder;
    std::vector<std::pair<const char*, std::optional<std::string>>> environment;
};
struct CountingCase {
    const char* what;
    std::vector<Counter> counters;
    int adds; // by each
};
void PrintTo(const CountingCase& c, std::ostream* out) {
    *out << c.what;
}

class ChangesUnderTheLock : public ::testing::TestWithParam<CountingCase> {};

// Processes each add 1 to a number in one file, reading and writing it under the change lock, each in an
// environment of its own and through a name of its own (its own link, reached through a linked folder): none
// of the additions is lost. The lock is found from the file alone: it lies beside the file the names lead to,
// and nowhere else.
TEST_P(ChangesUnderTheLock, NoChangeIsLostWhateverTheEnvironmentOrName) {
    TempDir dir;
    const fs::path dots = dir.path() / "dots";
    fs::create_directories(dots);
    for (const Counter& counter : GetParam().counters) {
        std::string name = counter.folder;
        if (name.ends_with("-link")) { // a linked folder: "<folder>-link" leads to "<folder>"
            name.resize(name.size() - 5);
            if (!fs::exists(dir.path() / counter.folder))
                fs::create_directory_symlink(name, dir.path() / counter.folder);
        }
        const fs::path folder = dir.path() / name;
        fs::create_directories(folder);
        if (folder != dots && !fs::is_symlink(folder / "count.json"))
            fs::create_symlink("../dots/count.json", folder / "count.json");
        for (const auto& [name, value] : counter.environment)
            if (value && value->starts_with("@")) fs::create_directories(dir.path() / value->substr(1));
    }

    std::vector<pid_t> children;
    for (const Counter& counter : GetParam().counters) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            for (const auto& [name, value] : counter.environment) {
                if (!value)
                    ::unsetenv(name);
                else if (value->starts_with("@"))
                    ::setenv(name, (dir.path() / value->substr(1)).c_str(), 1);
                else
                    ::setenv(name, value->c_str(), 1);
            }
            _exit(add_under_lock(dir.path() / counter.folder / "count.json", GetParam().adds) ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a change failed";
    }
    const std::size_t expected = GetParam().counters.size() * static_cast<std::size_t>(GetParam().adds);
    EXPECT_EQ(tonvik_test::read_file(dots / "count.json"), std::to_string(expected));
    EXPECT_EQ(names_in(dots), (std::vector<std::string>{"count.json", "count.json.lock"}));
    for (const Counter& counter : GetParam().counters) {
        EXPECT_TRUE(fs::equivalent(file::lock_path(dir.path() / counter.folder / "count.json"),
                                   dots / "count.json.lock"));
        if (std::string_view(counter.folder) != "dots")
            EXPECT_EQ(names_in(dir.path() / counter.folder), std::vector<std::string>{"count.json"});
    }
}

using Variables = std::vector<std::pair<const char*, std::optional<std::string>>>;
const Variables no_runtime{{"XDG_RUNTIME_DIR", std::nullopt}};

INSTANTIATE_TEST_SUITE_P(
    ChangeLock, ChangesUnderTheLock,
    ::testing::Values(
        CountingCase{"same_environment", {{"dots", {}}, {"dots", {}}}, 200},
        // A desktop session's program beside one started from cron or ssh.
        CountingCase{"runtime_folder_and_none",
                     {{"dots", {{"XDG_RUNTIME_DIR", "@run-a"}}}, {"dots", no_runtime}},
                     200},
        CountingCase{"two_runtime_folders",
                     {{"dots", {{"XDG_RUNTIME_DIR", "@run-a"}}}, {"dots", {{"XDG_RUNTIME_DIR", "@run-b"}}}},
                     200},
        CountingCase{"two_temporary_folders",
                     {{"dots", {{"XDG_RUNTIME_DIR", std::nullopt}, {"TMPDIR", "@tmp-a"}}},
                      {"dots", {{"XDG_RUNTIME_DIR", std::nullopt}, {"TMPDIR", "@tmp-b"}}}},
                     200},
        CountingCase{"four_and_four",
                     {{"dots", {{"XDG_RUNTIME_DIR", "@run-a"}}},
                      {"dots", no_runtime},
                      {"dots", {{"XDG_RUNTIME_DIR", "@run-a"}}},
                      {"dots", no_runtime},
                      {"dots", {{"XDG_RUNTIME_DIR", "@run-a"}}},
                      {"dots", no_runtime},
                      {"dots", {{"XDG_RUNTIME_DIR", "@run-a"}}},
                      {"dots", no_runtime}},
                     50},
        // Two sandboxes, each with a runtime folder and a configuration folder of its own, whose count.json
        // link to one shared file; one of them reaches its folder through a linked folder.
        CountingCase{"two_sandboxes_linking_one_file",
                     {{"sandbox-a", {{"XDG_RUNTIME_DIR", "@run-a"}, {"TMPDIR", "@tmp-a"}}},
                      {"sandbox-b-link", {{"XDG_RUNTIME_DIR", "@run-b"}, {"TMPDIR", "@tmp-b"}}}},
                     200}),
    [](const auto& info) { return std::string(info.param.what); });

// A lock held elsewhere for longer than the bound gives lock_held_elsewhere, a bound of zero tries once, and
// the lock is had as soon as the holder lets go.
TEST(ChangeLock, WaitsWithABound) {
    TempDir dir;
    const fs::path file = dir.path() / "sub" / "count.json";

    // The child holds the lock until the test tells it to let go (by closing the pipe).
    int go[2];
    int held[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(held), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::close(go[1]);
        file::ChangeLock lock;
        if (file::ChangeLock::acquire(file, lock, some_wait)) _exit(1);
        (void)!::write(held[1], "h", 1);
        char c;
        (void)!::read(go[0], &c, 1); // returns at end of file
        _exit(0);
    }
    ::close(go[0]);
    ::close(held[1]);
    char c;
    ASSERT_EQ(::read(held[0], &c, 1), 1);
    file::ChangeLock lock;
    EXPECT_EQ(file::ChangeLock::acquire(file, lock, std::chrono::milliseconds(50)),
              file::lock_held_elsewhere());
    EXPECT_EQ(file::lock_held_elsewhere().message(), "another process kept the file locked");
    EXPECT_FALSE(lock.held());
    EXPECT_EQ(file::ChangeLock::acquire(file, lock, std::chrono::milliseconds(0)),
              file::lock_held_elsewhere());
    EXPECT_FALSE(lock.held());
    ::close(go[1]);
    EXPECT_FALSE(file::ChangeLock::acquire(file, lock, std::chrono::seconds(60)));
    EXPECT_TRUE(lock.held());
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    ::close(held[0]);
    lock = file::ChangeLock{};
    EXPECT_FALSE(file::ChangeLock::acquire(file, lock, std::chrono::milliseconds(0)));
    EXPECT_TRUE(lock.held());
}

// A process that changes the file again and again, letting go of the lock and taking it back at once, does
// not keep a waiter out: the waiter is served after at most the change under way and the one that may have
// just begun.
TEST(ChangeLock, AWaiterIsServedBeforeAHolderLocksAgain) {
    TempDir dir;
    const fs::path file = dir.path() / "targets.json";
    auto* shared = static_cast<std::atomic<int>*>(::mmap(
        nullptr, 2 * sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(shared, MAP_FAILED);
    std::atomic<int>& changes = *new (&shared[0]) std::atomic<int>(0);
    std::atomic<int>& stop = *new (&shared[1]) std::atomic<int>(0);

    const pid_t busy = ::fork();
    ASSERT_GE(busy, 0);
    if (busy == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        while (!stop.load()) {
            file::ChangeLock lock;
            if (file::ChangeLock::acquire(file, lock, some_wait))
                continue; // kept out for a whole bound: try again
            ++changes;
            std::this_thread::sleep_for(std::chrono::milliseconds(20)); // a slow disk's read and write
        }
        _exit(0);
    }
    ASSERT_TRUE(tonvik_test::eventually([&] { return changes.load() >= 3; }));

    const int before = changes.load();
    file::ChangeLock lock;
    EXPECT_FALSE(file::ChangeLock::acquire(file, lock, std::chrono::seconds(60)));
    EXPECT_LE(changes.load() - before, 2)
        << "the other process went on changing the file while this one waited";
    lock = file::ChangeLock{};

    stop = 1;
    int status = 0;
    ASSERT_EQ(::waitpid(busy, &status, 0), busy);
    ::munmap(shared, 2 * sizeof(std::atomic<int>));
}

// While a private (0600) file is saved again and again, another user watching the folder never finds its
// temporary file open to anyone but the owner, whatever the umask.
TEST(File, TemporaryOfAPrivateFileIsNeverOpenToOthers) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to watch as another user (nobody)";
    TempDir dir;
    fs::permissions(dir.path(), fs::perms(0755));
    const fs::path file = dir.path() / "targets.json";
    ASSERT_FALSE(file::write_replacing(file, "{}"));
    fs::permissions(file, fs::perms(0600));

    int stop[2];
    int report[2];
    ASSERT_EQ(::pipe(stop), 0);
    ASSERT_EQ(::pipe(report), 0);
    const pid_t watcher = ::fork();
    ASSERT_GE(watcher, 0);
    if (watcher == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::close(stop[1]);
        ::close(report[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(255);
        ::fcntl(stop[0], F_SETFL, O_NONBLOCK);
        int counts[3] = {0, 0, 0}; // temporaries seen, seen wider than 0600, opened
        (void)!::write(report[1], counts, 1);
        char c;
        while (::read(stop[0], &c, 1) != 0) {
            DIR* folder = ::opendir(dir.path().c_str());
            if (!folder) _exit(254);
            while (const dirent* entry = ::readdir(folder)) {
                if (!std::string_view(entry->d_name).ends_with(".tmp")) continue;
                const fs::path name = dir.path() / entry->d_name;
                struct stat st {};
                if (::lstat(name.c_str(), &st) != 0) continue;
                ++counts[0];
                if ((st.st_mode & 077) != 0) ++counts[1];
                const int fd = ::open(name.c_str(), O_RDONLY);
                if (fd >= 0) {
                    ++counts[2];
                    ::close(fd);
                }
            }
            ::closedir(folder);
        }
        (void)!::write(report[1], counts, sizeof counts);
        _exit(0);
    }
    ::close(stop[0]);
    ::close(report[1]);
    char ready;
    ASSERT_EQ(::read(report[0], &ready, 1), 1) << "the watcher could not become another user";

    const mode_t old_mask = ::umask(022);
    int failed = 0;
    for (int i = 0; i < 300; ++i)
        if (file::save(file, whole_text(0, i), file::KeepUnreadableBeside{is_whole_text})) ++failed;
    ::umask(old_mask);
    ::close(stop[1]);
    int counts[3] = {-1, -1, -1};
    ASSERT_EQ(::read(report[0], counts, sizeof counts), static_cast<ssize_t>(sizeof counts));
    int status = 0;
    ASSERT_EQ(::waitpid(watcher, &status, 0), watcher);
    ::close(report[0]);

    EXPECT_EQ(failed, 0);
    EXPECT_EQ(counts[1], 0) << "of " << counts[0] << " temporaries seen";
    EXPECT_EQ(counts[2], 0) << "of " << counts[0] << " temporaries seen";
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0600));
}

// A writer killed in the middle of a save leaves its temporary file ("<name>.tonvik-save-<pid>-<n>.tmp"). A
// later save of a settings file removes it, and the short names of dead writers, at once; it leaves alone
// the temporaries of running writers (one held locked by a process whose id means another process here, as a
// writer in a sandbox of its own), another file's temporaries and the user's own files that only look alike,
// however old. Writing an exported card cleans nothing, in its folder or elsewhere.
TEST(File, TemporariesAreRemovedOnlyOnceTheirWriterIsGone) {
    TempDir dir;
    const fs::path config = dir.path() / "config";
    const fs::path music = dir.path() / "music";
    fs::create_directories(config);
    fs::create_directories(music);
    const fs::path file = config / "targets.json";
    ASSERT_FALSE(file::write_replacing(file, "{}"));
    auto temporaries = [&] {
        std::vector<std::string> found;
        for (const std::string& name : names_in(config))
            if (name.ends_with(".tmp")) found.push_back(name);
        return found;
    };

    std::string left;
    pid_t dead = 0;
    for (int attempt = 0; attempt < 20 && left.empty(); ++attempt) {
        const pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            const std::string big(32 << 20, 'x');
            for (;;)
                (void)file::write_replacing(file, big);
        }
        EXPECT_TRUE(tonvik_test::eventually([&] { return !temporaries().empty(); }));
        ::kill(writer, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        dead = writer;
        if (const auto found = temporaries(); !found.empty()) left = found.front();
    }
    ASSERT_FALSE(left.empty()) << "no writer was killed inside a save";
    EXPECT_EQ(left.rfind("targets.json.tonvik-save-" + std::to_string(dead) + "-", 0), 0u) << left;
    EXPECT_TRUE(left.ends_with(".tmp")) << left;

    const std::string of_dead = "tonvik-save-" + std::to_string(dead);
    const std::string of_live = "tonvik-save-" + std::to_string(::getpid());
    const std::vector<std::string> removed = {left, "targets.json." + of_dead + "-7.tmp",
                                              "." + of_dead + "-8.tmp"};
    const std::string locked = "targets.json." + of_dead + "-9.tmp";
    const std::vector<std::string> stay = {
        // The user's own files.
        "targets.2024-05.json.tmp", ".tonvik-2024-05.tmp", "targets.4242-7.json.tmp", "targets.json.tmp",
        // Not of this file, or not a writer's tag.
        "other.json." + of_dead + "-0.tmp", "targets.json.tonvik-save-x-1.tmp",
        "targets.json.tonvik-save-99999999-1.tmp",
        // The dead writer's id or counter as this program never writes them.
        "targets.json.tonvik-save-0" + std::to_string(dead) + "-5.tmp", "targets.json." + of_dead + "-05.tmp",
        "targets.json.tonvik-save-+" + std::to_string(dead) + "-5.tmp",
        ".tonvik-save-0" + std::to_string(dead) + "-5.tmp",
        // Of running writers.
        "targets.json." + of_live + "-3.tmp", locked};
    const std::vector<std::string> in_music = {"song.2024-05.wav.tmp", ".tonvik-2024-05.tmp",
                                               "song.tonvik.svg." + of_dead + "-1.tmp"};
    const auto two_hours_ago = fs::file_time_type::clock::now() - std::chrono::hours(2);
    for (const auto& list : {removed, stay})
        for (const auto& name : list) {
            if (name != left) std::ofstream(config / name) << "left";
            fs::last_write_time(config / name, two_hours_ago);
        }
    for (const auto& name : in_music) {
        std::ofstream(music / name) << "mine";
        fs::last_write_time(music / name, two_hours_ago);
    }
    const int held = ::open((config / locked).c_str(), O_WRONLY);
    ASSERT_GE(held, 0);
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(held, F_OFD_SETLK, &range), 0);

    // Writing cards, here and beside the music, removes nothing.
    ASSERT_FALSE(file::write_replacing(file, "{\"card\": true}"));
    ASSERT_FALSE(file::write_replacing(music / "song.tonvik.svg", "<svg/>"));
    for (const auto& list : {removed, stay})
        for (const auto& name : list)
            EXPECT_TRUE(fs::exists(config / name)) << name;

    ASSERT_FALSE(file::save(file, "{}", file::MoveUnreadableAside{}));
    std::vector<std::string> expected = stay;
    expected.push_back("targets.json");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(config), expected);
    std::vector<std::string> expected_music = in_music;
    expected_music.push_back("song.tonvik.svg");
    std::sort(expected_music.begin(), expected_music.end());
    EXPECT_EQ(names_in(music), expected_music);
    ::close(held);
}

// A writer stopped in the middle of a save (SIGSTOP, for longer than any save takes) keeps its temporary
// through the saves of others, and once it goes on its save succeeds.
TEST(File, AStoppedWriterKeepsItsTemporary) {
    TempDir dir;
    const fs::path file = dir.path() / "defaults.json";
    ASSERT_FALSE(file::save(file, "{}", file::MoveUnreadableAside{}));
    auto* stop = static_cast<std::atomic<int>*>(
        ::mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(stop, MAP_FAILED);
    new (stop) std::atomic<int>(0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const std::string big(8 << 20, 'x');
        int failed = 0;
        while (stop->load() == 0)
            if (file::save(file, big, file::MoveUnreadableAside{})) ++failed;
        _exit(failed == 0 ? 0 : 1);
    }
    auto temporary = [&] {
        for (const std::string& name : names_in(dir.path()))
            if (name.ends_with(".tmp")) return name;
        return std::string();
    };
    // Stopped while its temporary is there.
    std::string held;
    EXPECT_TRUE(tonvik_test::eventually([&] {
        if (temporary().empty()) return false;
        ::kill(writer, SIGSTOP);
        siginfo_t info{};
        if (::waitid(P_PID, writer, &info, WSTOPPED) != 0) return false;
        held = temporary();
        if (!held.empty()) return true;
        ::kill(writer, SIGCONT);
        return false;
    }));
    ASSERT_FALSE(held.empty());
    for (int save = 0; save < 3; ++save)
        EXPECT_FALSE(
            file::save(file, "{\"other\": " + std::to_string(save) + "}", file::MoveUnreadableAside{}));
    EXPECT_TRUE(fs::exists(dir.path() / held)) << "a stopped writer's temporary was removed";

    stop->store(1);
    ::kill(writer, SIGCONT);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save of the stopped writer failed";
    EXPECT_TRUE(temporary().empty());
    ::munmap(stop, sizeof(std::atomic<int>));
}

// Only one copy of each damaged text is kept, under a name of its own; a kept copy is never replaced, by a
// later damaged file or by an emptied one, and a name taken by something else is passed over.
TEST(File, EveryDifferentDamagedFileIsKeptAndNoKeptCopyReplaced) {
    TempDir dir;
    const fs::path file = dir.path() / "layouts.json";
    const std::string kept = file.native() + ".unreadable";
    int saves = 0;
    auto save_over = [&](const std::string& damaged) {
        ASSERT_FALSE(file::write_replacing(file, damaged));
        ASSERT_FALSE(file::save(file, whole_text(0, ++saves), file::KeepUnreadableBeside{is_whole_text}));
        EXPECT_EQ(tonvik_test::read_file(file), whole_text(0, saves));
    };
    const std::string first = "{\"presets\": [\"five presets\",]}";
    const std::string second = "{\"presets\": [\"the one saved since\",]}";

    save_over(first);
    save_over("");         // ": > layouts.json"
    save_over(" \n\t\n "); // white space only
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"layouts.json", "layouts.json.unreadable"}));
    EXPECT_EQ(tonvik_test::read_file(kept), first);

    save_over(second);
    save_over(first); // kept already
    EXPECT_EQ(tonvik_test::read_file(kept), first);
    EXPECT_EQ(tonvik_test::read_file(kept + ".1"), second);

    // The user removed the first copy: a text the second holds is still not kept again.
    fs::remove(kept);
    save_over(second);
    fs::create_directories(kept + ".2/inside");
    save_over("{\"third\"");
    EXPECT_EQ(tonvik_test::read_file(kept), "{\"third\"");
    save_over("{\"fourth\"");
    EXPECT_TRUE(fs::is_directory(kept + ".2/inside"));
    EXPECT_EQ(tonvik_test::read_file(kept + ".3"), "{\"fourth\"");

    // The caller's own judgement (the target store) of an emptied file keeps nothing either.
    ASSERT_FALSE(file::write_replacing(file, ""));
    std::string text;
    file::Id id{};
    ASSERT_FALSE(file::read_all(file, text, &id));
    ASSERT_FALSE(file::save(file, "{}", file::MoveUnreadableAside{id}));
    EXPECT_EQ(
        names_in(dir.path()),
        (std::vector<std::string>{"layouts.json", "layouts.json.unreadable", "layouts.json.unreadable.1",
                                  "layouts.json.unreadable.2", "layouts.json.unreadable.3"}));
}

// A settings file its owner made unreadable (mode 000, or 0200) is not replaced: every save fails with
// "Permission denied" naming the file, and leaves the file as it was, no kept copy and no temporary.
TEST(File, AFileItsOwnerMayNotReadIsNotReplaced) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to save as a user whom permissions bind (nobody)";
    for (const fs::perms mode : {fs::perms(0), fs::perms(0200)}) {
        SCOPED_TRACE(static_cast<int>(mode));
        TempDir dir;
        fs::permissions(dir.path(), fs::perms(0755));
        const fs::path folder = dir.path() / "config";
        fs::create_directories(folder);
        const fs::path file = folder / "defaults.json";
        ASSERT_FALSE(file::write_replacing(file, damaged_text(3)));
        ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
        fs::permissions(file, mode);
        EXPECT_EQ(as_nobody([&] {
                      for (int save = 0; save < 3; ++save) {
                          const std::error_code error = file::save(file, whole_text(0, save),
                                                                   file::KeepUnreadableBeside{is_whole_text});
                          if (error != std::errc::permission_denied) return 1;
                          if (error.message() != "cannot read " + file.native() + ": Permission denied")
                              return 2;
                      }
                      return 0;
                  }),
                  0);
        EXPECT_EQ(tonvik_test::read_file(file), damaged_text(3));
        EXPECT_EQ(fs::status(file).permissions(), mode);
        EXPECT_EQ(names_in(folder), std::vector<std::string>{"defaults.json"});
    }
}

// What is no settings file is refused at once, never read and never replaced: a FIFO in place of the file
// (nothing ever writes into it), a link to a device that never ends, a file larger than any settings file, a
// folder; an exported card does not replace what is no regular file either. A child process does it, so that
// a read that waits cannot hold up the test for good.
TEST(File, WhatIsNoSettingsFileIsRefusedAtOnce) {
    TempDir dir;
    const fs::path fifo = dir.path() / "audio.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path device = dir.path() / "targets.json";
    const TempDir devices;
    fs::create_symlink(tonvik_test::endless_device(devices.path() / "zero"), device);
    const fs::path large = dir.path() / "layouts.json";
    std::ofstream(large) << "{";
    fs::resize_file(large, file::max_settings_size + 1);
    const fs::path folder = dir.path() / "defaults.json";
    fs::create_directories(folder);

    struct Case {
        fs::path file;
        std::string message;
        std::errc error;
    };
    const Case cases[] = {
        {fifo, fifo.native() + " is not a regular file", std::errc::invalid_argument},
        {device, device.native() + " is not a regular file", std::errc::invalid_argument},
        {large, large.native() + " is over 16 MB, too large for a settings file", std::errc::file_too_large},
        {folder, folder.native() + " is not a regular file", std::errc::is_a_directory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::alarm(60); // a read that waits ends the child instead of the test
            std::string text;
            std::error_code error = file::read_all(c.file, text);
            if (error != c.error) _exit(1);
            if (error.message() != c.message) _exit(2);
            if (!text.empty() && c.file != large) _exit(3);
            error = file::save(c.file, "{}", file::KeepUnreadableBeside{is_whole_text});
            if (c.file == large ? error != std::errc::file_too_large : error != c.error) _exit(4);
            // An exported card reads nothing, but replaces only a regular file.
            if (c.file != large && file::write_replacing(c.file, "{}") != c.error) _exit(5);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_symlink(device));
    EXPECT_EQ(fs::file_size(large), file::max_settings_size + 1);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{"audio.json", "defaults.json", "layouts.json", "targets.json"}));
}

// A lock file this user cannot open for writing (another user made it, 0600 or 0644) fails the change with a
// text naming the lock file, while the file itself is writable.
TEST(ChangeLock, ALockFileThatCannotBeOpenedIsNamed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
    for (const mode_t mode : {0600, 0644}) {
        SCOPED_TRACE(mode);
        TempDir dir;
        fs::permissions(dir.path(), fs::perms(0755));
        const fs::path config = dir.path() / "config";
        fs::create_directories(config);
        ASSERT_EQ(::chown(config.c_str(), 65534, 65534), 0);
        const fs::path file = config / "layouts.json";
        const std::string lock = file::lock_path(file).native();
        EXPECT_EQ(lock, file.native() + ".lock");
        const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL, mode);
        ASSERT_GE(fd, 0);
        ::close(fd);

        EXPECT_EQ(as_nobody([&] {
                      file::ChangeLock held;
                      const std::error_code error = file::ChangeLock::acquire(file, held, some_wait);
                      if (error != std::errc::permission_denied) return 1;
                      if (error.message() != "cannot open " + lock + ": Permission denied") return 2;
                      return file::save(file, "{}", file::MoveUnreadableAside{}) ? 3 : 0;
                  }),
                  0);
        EXPECT_EQ(tonvik_test::read_file(file), "{}");
    }
}

// A configuration folder the user may not write, whose files link into a folder of the user's (dotfiles):
// the lock lies beside the linked file, so changes lock and save as ever.
TEST(ChangeLock, AReadOnlyFolderOfLinksStillLocks) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a folder its user may not write";
    TempDir dir;
    fs::permissions(dir.path(), fs::perms(0755));
    const fs::path config = dir.path() / "config";
    const fs::path dots = dir.path() / "dots";
    fs::create_directories(config);
    fs::create_directories(dots);
    ASSERT_EQ(::chown(dots.c_str(), 65534, 65534), 0);
    fs::create_symlink(dots / "targets.json", config / "targets.json");
    EXPECT_EQ(as_nobody([&] { return add_under_lock(config / "targets.json", 3) ? 0 : 1; }), 0);
    EXPECT_EQ(tonvik_test::read_file(dots / "targets.json"), "3");
    EXPECT_EQ(names_in(dots), (std::vector<std::string>{"targets.json", "targets.json.lock"}));
    EXPECT_EQ(names_in(config), std::vector<std::string>{"targets.json"});
}

// A process waiting for one file's lock, even one stopped while it waits, never holds up a change of another
// file in the same folder.
TEST(ChangeLock, AWaiterForOneFileNeverDelaysAnother) {
    TempDir dir;
    const fs::path targets = dir.path() / "targets.json";
    const fs::path layouts = dir.path() / "layouts.json";
    // The waiter is made before this process locks, so that it does not inherit the lock.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const pid_t waiter = ::fork();
    ASSERT_GE(waiter, 0);
    if (waiter == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::close(go[1]);
        char c;
        if (::read(go[0], &c, 1) != 1) _exit(2);
        file::ChangeLock lock;
        _exit(file::ChangeLock::acquire(targets, lock, std::chrono::seconds(60)) ? 1 : 0);
    }
    ::close(go[0]);
    file::ChangeLock held;
    ASSERT_FALSE(file::ChangeLock::acquire(targets, held, some_wait));
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    ::close(go[1]);
    // Waiting: it holds the targets' gate, the second byte of their lock file.
    const int lock_fd = ::open(file::lock_path(targets).c_str(), O_RDONLY);
    ASSERT_GE(lock_fd, 0);
    EXPECT_TRUE(tonvik_test::eventually([&] {
        struct flock probe {};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        probe.l_start = 1;
        probe.l_len = 1;
        return ::fcntl(lock_fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    }));
    ::close(lock_fd);
    ::kill(waiter, SIGSTOP);

    file::ChangeLock other;
    EXPECT_FALSE(file::ChangeLock::acquire(layouts, other, std::chrono::milliseconds(0)))
        << "a change of layouts.json waited for the targets' waiter";
    other = file::ChangeLock{};

    held = file::ChangeLock{};
    ::kill(waiter, SIGCONT);
    int status = 0;
    ASSERT_EQ(::waitpid(waiter, &status, 0), waiter);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A settings file that links to a file whose name is as long as a name may be, or nearly: where "<name>.lock"
// or the kept copies' names would be too long, they get short names of their own, which every process finds
// from the name alone, so changes lock (two processes, by two names, one lock), save and keep each damaged
// file they replace.
TEST(ChangeLock, NamesAtTheLengthLimitLockAndKeepTheirCopies) {
    for (const std::size_t length : {240, 245, 250, 251, 255}) {
        SCOPED_TRACE(length);
        TempDir dir;
        const std::string name = std::string(length - 5, 'n') + ".json";
        const fs::path real = dir.path() / "dots" / name;
        const fs::path settings = dir.path() / "targets.json";
        fs::create_directories(real.parent_path());
        fs::create_symlink(real, settings);

        const fs::path lock = file::lock_path(settings);
        EXPECT_EQ(lock.parent_path(), real.parent_path());
        if (length + 5 <= 255) EXPECT_EQ(lock, real.native() + ".lock");
        file::ChangeLock held;
        ASSERT_FALSE(file::ChangeLock::acquire(settings, held, some_wait));
        EXPECT_TRUE(fs::is_regular_file(lock));
        const pid_t other = ::fork();
        ASSERT_GE(other, 0);
        if (other == 0) {
            file::ChangeLock mine;
            _exit(file::ChangeLock::acquire(real, mine, std::chrono::milliseconds(0)) ==
                          file::lock_held_elsewhere()
                      ? 0
                      : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(other, &status, 0), other);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another process took another lock";

        for (int round = 0; round < 2; ++round) {
            ASSERT_FALSE(file::write_replacing(real, damaged_text(round)));
            ASSERT_FALSE(
                file::save(settings, whole_text(0, round), file::KeepUnreadableBeside{is_whole_text}));
            EXPECT_EQ(tonvik_test::read_file(real), whole_text(0, round));
        }
        held = file::ChangeLock{};
        std::vector<std::string> kept;
        for (const std::string& entry : names_in(real.parent_path()))
            if (entry != name && entry != lock.filename()) kept.push_back(entry);
        ASSERT_EQ(kept.size(), 2u) << "one copy for each damaged file, nothing else";
        EXPECT_TRUE(kept[0].ends_with(".unreadable")) << kept[0];
        EXPECT_EQ(kept[1], kept[0] + ".1");
        EXPECT_EQ(tonvik_test::read_file(real.parent_path() / kept[0]), damaged_text(0));
        EXPECT_EQ(tonvik_test::read_file(real.parent_path() / kept[1]), damaged_text(1));
    }
}

// A lock lies only beside a regular file or a name nothing holds yet: a path that leads to a FIFO, a device
// or a folder is refused, naming it, and no lock file is made. A lock file that is a FIFO, a device or a link
// is refused before it is opened, naming it; a link is never followed.
TEST(ChangeLock, ALockOnlyBesideAFile) {
    ::alarm(60); // an open that waits ends the test run instead of holding it up for good
    TempDir dir;
    TempDir devices;
    const fs::path fifo = dir.path() / "fifo.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path folder = dir.path() / "folder.json";
    fs::create_directories(folder);
    const fs::path device = tonvik_test::endless_device(devices.path() / "zero");
    const fs::path to_device = dir.path() / "device.json";
    fs::create_symlink(device, to_device);
    struct Case {
        fs::path path;
        fs::path named;
        std::errc error;
    };
    for (const Case& c :
         {Case{fifo, fifo, std::errc::invalid_argument}, Case{folder, folder, std::errc::is_a_directory},
          Case{to_device, device, std::errc::invalid_argument}}) {
        SCOPED_TRACE(c.path);
        file::ChangeLock lock;
        const std::error_code error = file::ChangeLock::acquire(c.path, lock, some_wait);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(error.message(), c.named.native() + " is not a regular file");
        EXPECT_FALSE(lock.held());
    }
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"device.json", "fifo.json", "folder.json"}));
    EXPECT_FALSE(fs::exists(device.native() + ".lock"));

    const fs::path file = dir.path() / "targets.json";
    std::ofstream(file) << "{}";
    const fs::path lock_file = file::lock_path(file);
    const fs::path through_link = dir.path() / "made-through-a-link";
    struct LockCase {
        const char* what;
        std::function<bool()> make; // false: cannot be made here
        std::string after_name;
    };
    const LockCase cases[] = {
        {"a FIFO", [&] { return ::mkfifo(lock_file.c_str(), 0600) == 0; }, " is not a regular file"},
        {"a device", [&] { return tonvik_test::endless_device(lock_file) == lock_file; },
         " is not a regular file"},
        {"a link", [&] { return ::symlink(through_link.c_str(), lock_file.c_str()) == 0; },
         " is a symbolic link, not a lock file"},
    };
    for (const LockCase& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(lock_file);
        if (!c.make()) continue; // a device needs root
        file::ChangeLock lock;
        const std::error_code error = file::ChangeLock::acquire(file, lock, some_wait);
        EXPECT_TRUE(error);
        EXPECT_EQ(error.message(), lock_file.native() + c.after_name);
        EXPECT_FALSE(lock.held());
        EXPECT_FALSE(fs::exists(through_link)) << "the link was followed";
    }
}

} // namespace
