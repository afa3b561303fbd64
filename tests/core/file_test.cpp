// The one routine that replaces a file: several writers at once (processes and threads) and a reader beside
// them, failures at each step, and the permissions of the new file.

#include "tonvik_core/file.h"

#include <gtest/gtest.h>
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

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace tonvik_core;

namespace {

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

// A write that fails at some step returns the system's error, leaves the old file as it was and no temporary
// file. Each case runs its write in a child process, which reports the error's number as its exit status.
TEST(File, FailedWriteLeavesOldFileAndNoTemporary) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& dir, const fs::path& file)> arrange; // in the test process
        std::function<void()> in_child;                                         // just before the write
        std::errc expected;
    };
    const Case cases[] = {
        {"read-only folder",
         [](const fs::path& dir, const fs::path&) { fs::permissions(dir, fs::perms(0555)); },
         [] {
             // Root writes into a read-only folder anyway: write as another user.
             if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(255);
         },
         std::errc::permission_denied},
        {"write cut short by the file-size limit", [](const fs::path&, const fs::path&) {},
         [] {
             std::signal(SIGXFSZ, SIG_IGN);
             rlimit small{1000, 1000};
             if (::setrlimit(RLIMIT_FSIZE, &small) != 0) _exit(255);
         },
         std::errc::file_too_large},
        {"a folder holds the file's name",
         [](const fs::path&, const fs::path& file) {
             fs::remove(file);
             fs::create_directories(file / "inside");
         },
         [] {}, std::errc::is_a_directory},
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
            _exit(file::write_replacing(file, std::string(5000, 'x')).value());
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 255) << "could not arrange the case";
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

// The new file gets 0666 less the umask, whatever the file it replaces had, as a newly created file would;
// names whose temporary name would be too long for the file system still save.
TEST(File, NewFileHasTheUsualPermissionsAndLongNamesSave) {
    TempDir dir;
    const fs::path file = dir.path() / "audio.json";
    ASSERT_FALSE(file::write_replacing(file, "{}"));
    fs::permissions(file, fs::perms(0600));

    const mode_t old_mask = ::umask(027);
    const std::error_code error = file::write_replacing(file, "{\"a\": 1}");
    ::umask(old_mask);
    ASSERT_FALSE(error);
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0640));
    EXPECT_EQ(tonvik_test::read_file(file), "{\"a\": 1}");

    const fs::path long_name = dir.path() / (std::string(250, 'n') + ".json");
    ASSERT_FALSE(file::write_replacing(long_name, "long"));
    EXPECT_EQ(tonvik_test::read_file(long_name), "long");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"audio.json", long_name.filename().string()}));
}

// Two processes each add 1 to a number in a file 200 times, reading and writing it under the change lock:
// none of the 400 additions is lost. A lock held elsewhere for longer than the bound gives timed_out and is
// had as soon as the holder lets go.
TEST(ChangeLock, SerialisesReadModifyWriteBetweenProcessesAndWaitsWithABound) {
    TempDir dir;
    const fs::path file = dir.path() / "sub" / "count.json";
    constexpr int adds = 200;
    auto add_many = [&] {
        for (int i = 0; i < adds; ++i) {
            file::ChangeLock lock;
            if (file::ChangeLock::acquire(file, lock)) return false;
            std::string text;
            (void)file::read_all(file, text);
            const int n = text.empty() ? 0 : std::stoi(text);
            if (file::save(file, std::to_string(n + 1), file::MoveUnreadableAside{})) return false;
        }
        return true;
    };
    std::vector<pid_t> children;
    for (int w = 0; w < 2; ++w) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            _exit(add_many() ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(tonvik_test::read_file(file), std::to_string(2 * adds));
    EXPECT_TRUE(fs::exists(file::lock_path(file)));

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
        if (file::ChangeLock::acquire(file, lock)) _exit(1);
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
    EXPECT_EQ(file::ChangeLock::acquire(file, lock, std::chrono::milliseconds(50)), std::errc::timed_out);
    EXPECT_FALSE(lock.held());
    ::close(go[1]);
    EXPECT_FALSE(file::ChangeLock::acquire(file, lock, std::chrono::seconds(60)));
    EXPECT_TRUE(lock.held());
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    ::close(held[0]);
}

} // namespace
