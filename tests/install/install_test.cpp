// `cmake --install <this build> --prefix /usr` into a scratch DESTDIR, as a packager runs it: exactly the
// plug-in, the application, its desktop entry, its icons and its manual page arrive; the desktop entry is
// valid and names the installed program and icon; the manual page renders without warnings and documents
// exactly the options the program lists; the installed Tonvik.clap passes the CLAP host harness; the
// installed application runs from its place (its options, and its window on Xvfb) without touching the
// build or source tree.

#include "app_window.h"

#include <test_support/child.h>
#include <test_support/wait.h>

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using tonvik_test::Child;
using tonvik_test::eventually;
using tonvik_test::read_file;

const fs::path clap_dir = TONVIK_INSTALLED_CLAP_DIR;
const fs::path bin_dir = TONVIK_INSTALLED_BIN_DIR;
const fs::path data_dir = TONVIK_INSTALLED_DATA_DIR;
const fs::path man_dir = TONVIK_INSTALLED_MAN_DIR;
constexpr std::array icon_sizes{48, 128, 256};

// Runs a program to its end (a generous deadline for a loaded machine); its exit status, -1 when it had
// to be stopped. Its output goes to `log`.
int run_to_end(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const fs::path& log) {
    Child child(argv, env, log.string());
    eventually([&] { return !child.running(); }, 300s);
    return child.stop(SIGKILL);
}

// A path under DESTDIR for an absolute installed path.
fs::path under(const fs::path& root, const fs::path& installed) {
    return root / installed.relative_path();
}

class Installed : public testing::Test {
protected:
    // One install for the whole program, into a folder of its own; the test process works from there, so
    // nothing it starts finds the build tree through the working directory.
    static void SetUpTestSuite() {
        scratch_ = fs::temp_directory_path() / tonvik_test::unique_name("tonvik-install-");
        fs::create_directories(scratch_ / "home");
        previous_dir_ = fs::current_path();
        fs::current_path(scratch_);
        install_status_ = run_to_end({TONVIK_CMAKE, "--install", TONVIK_BINARY_DIR, "--prefix", "/usr"},
                                     {"DESTDIR=" + root().string()}, scratch_ / "install.log");
    }
    static void TearDownTestSuite() {
        fs::current_path(previous_dir_);
        std::error_code ignored;
        fs::remove_all(scratch_, ignored);
    }
    void SetUp() override { ASSERT_EQ(install_status_, 0) << read_file(scratch_ / "install.log"); }

    static fs::path root() { return scratch_ / "root"; }
    static fs::path plugin() { return under(root(), clap_dir / "Tonvik.clap"); }
    static fs::path program() { return under(root(), bin_dir / "tonvik"); }
    static fs::path desktop_entry() { return under(root(), data_dir / "applications" / "tonvik.desktop"); }
    static fs::path icon(int size) {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        return under(root(), data_dir / "icons" / "hicolor" / folder / "apps" / "tonvik.png");
    }
    static fs::path manual_page() { return under(root(), man_dir / "man1" / "tonvik.1"); }
    static fs::path scratch() { return scratch_; }

    // The application's environment: its configuration in the scratch home, no update check.
    static std::vector<std::string> app_env() {
        std::vector<std::string> env{"HOME=" + (scratch_ / "home").string(),
                                     "XDG_CONFIG_HOME=", "TONVIK_LOG=stderr", "TONVIK_NO_UPDATE_CHECK=1",
                                     "GLIBC_TUNABLES=glibc.malloc.trim_threshold=536870912:glibc.malloc."
                                     "mmap_threshold=536870912"};
        // Under AddressSanitizer, Mesa's driver leaves a few blocks behind that cannot be told apart by
        // module once it is unloaded: the exit status is what is checked here (other builds ignore this).
        const char* asan = std::getenv("ASAN_OPTIONS");
        env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                      "detect_leaks=0");
        return env;
    }

private:
    static inline fs::path scratch_;
    static inline fs::path previous_dir_;
    static inline int install_status_ = -1;
};

TEST_F(Installed, OnlyThePlugInTheApplicationItsDesktopFilesAndManualPageArrive) {
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root()))
        if (!entry.is_directory()) found.insert(entry.path().lexically_relative(root()).string());
    std::set<std::string> expected{plugin().lexically_relative(root()).string(),
                                   program().lexically_relative(root()).string(),
                                   desktop_entry().lexically_relative(root()).string(),
                                   manual_page().lexically_relative(root()).string()};
    for (int size : icon_sizes)
        expected.insert(icon(size).lexically_relative(root()).string());
    EXPECT_EQ(found, expected);

    // Every user can load the plug-in, run the program and read its page.
    for (const auto& [file, mode] : {std::pair{plugin(), S_IROTH}, std::pair{program(), S_IROTH | S_IXOTH},
                                     std::pair{manual_page(), S_IROTH}}) {
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << file;
        EXPECT_EQ(st.st_mode & mode, mode) << file;
    }
}

TEST_F(Installed, DesktopEntryNamesTheInstalledProgramAndIcon) {
    // The keys of the [Desktop Entry] group.
    std::map<std::string, std::string> keys;
    std::ifstream in(desktop_entry());
    std::string line, group;
    while (std::getline(in, line)) {
        if (line.starts_with('[')) {
            group = line;
        } else if (group == "[Desktop Entry]" && !line.starts_with('#')) {
            if (const auto eq = line.find('='); eq != std::string::npos)
                keys[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    const std::pair<const char*, const char*> expected[] = {{"Type", "Application"},
                                                            {"Name", "Tonvik"},
                                                            {"Exec", "tonvik"},
                                                            {"Icon", "tonvik"},
                                                            {"Categories", "AudioVideo;Audio;"},
                                                            {"Terminal", "false"}};
    for (const auto& [key, value] : expected)
        EXPECT_EQ(keys[key], value) << key;
    // Exec and Icon are names looked up on PATH and in the icon theme: the installed files carry them.
    EXPECT_EQ(program().filename(), keys["Exec"]);
    for (int size : icon_sizes)
        EXPECT_EQ(icon(size).stem(), keys["Icon"]);
}

TEST_F(Installed, DesktopEntryPassesDesktopFileValidate) {
    if (system("command -v desktop-file-validate >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "desktop-file-validate is not installed (Debian: desktop-file-utils)";
    const fs::path log = scratch() / "validate.log";
    EXPECT_EQ(run_to_end({"desktop-file-validate", desktop_entry().string()}, {}, log), 0) << read_file(log);
    EXPECT_EQ(read_file(log), "") << "no warnings or hints either";
}

TEST_F(Installed, IconsAreRgbaPngsOfTheirFolderSize) {
    for (int size : icon_sizes) {
        SCOPED_TRACE(size);
        const std::string png = read_file(icon(size));
        ASSERT_GE(png.size(), 33u);
        EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        EXPECT_EQ(png.substr(12, 4), "IHDR");
        auto be32 = [&](std::size_t at) {
            return (std::uint32_t(std::uint8_t(png[at])) << 24) |
                   (std::uint32_t(std::uint8_t(png[at + 1])) << 16) |
                   (std::uint32_t(std::uint8_t(png[at + 2])) << 8) | std::uint32_t(std::uint8_t(png[at + 3]));
        };
        EXPECT_EQ(be32(16), std::uint32_t(size)) << "width";
        EXPECT_EQ(be32(20), std::uint32_t(size)) << "height";
        EXPECT_EQ(png[25], 6) << "colour type RGBA";
    }
}

// The whole CLAP host harness (entry, factory, instances, ports, parameters, processing, state) with the
// installed file in place of the build's.
TEST_F(Installed, InstalledPlugInPassesTheClapHostHarness) {
    const fs::path log = scratch() / "clap-host.log";
    const int status = run_to_end({TONVIK_CLAP_HOST_TESTS}, {"TONVIK_TEST_CLAP=" + plugin().string()}, log);
    const std::string output = read_file(log);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("Tonvik.clap under test: " + plugin().string() + "\n"), std::string::npos)
        << output;
    EXPECT_NE(output.find("[  PASSED  ]"), std::string::npos) << output;
    EXPECT_EQ(output.find("[  FAILED  ]"), std::string::npos) << output;
}

TEST_F(Installed, InstalledApplicationAnswersItsOptions) {
    const fs::path log = scratch() / "help.log";
    EXPECT_EQ(run_to_end({program().string(), "--help"}, app_env(), log), 0) << read_file(log);
    EXPECT_NE(read_file(log).find("--backend"), std::string::npos) << read_file(log);
}

// The long options a text names ("--backend", ...), as the program's help and the rendered page write them.
std::set<std::string> long_options(const std::string& text) {
    static const std::regex option("--[a-z][a-z0-9]*(-[a-z0-9]+)*");
    std::set<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it)
        found.insert(it->str());
    return found;
}

TEST_F(Installed, ManualPageRendersWithoutWarnings) {
    // What `man --warnings` asks of groff, without the page's text in the way: every warning, no output.
    const fs::path log = scratch() / "groff.log";
    EXPECT_EQ(run_to_end({"groff", "-man", "-ww", "-z", "-Tutf8", manual_page().string()}, {}, log), 0)
        << read_file(log);
    EXPECT_EQ(read_file(log), "") << "no warnings";
}

// The page and `--help` come from two places; each long option one names, the other names too.
TEST_F(Installed, ManualPageDocumentsExactlyTheOptionsOfHelp) {
    const fs::path help_log = scratch() / "help-options.log";
    ASSERT_EQ(run_to_end({program().string(), "--help"}, app_env(), help_log), 0) << read_file(help_log);
    const std::set<std::string> in_help = long_options(read_file(help_log));
    ASSERT_TRUE(in_help.contains("--backend")) << read_file(help_log);

    // `man -l` as a user runs it on the installed file; not on a terminal it writes plain text, and a wide
    // page keeps every option on one line.
    const fs::path page_log = scratch() / "man.log";
    ASSERT_EQ(run_to_end({"man", "-l", manual_page().string()}, {"MANWIDTH=200", "MANPAGER=cat", "PAGER=cat"},
                         page_log),
              0)
        << read_file(page_log);
    const std::string page = read_file(page_log);
    EXPECT_NE(page.find("tonvik - real-time loudness"), std::string::npos) << page;
    EXPECT_EQ(long_options(page), in_help) << page;
}

// Whatever a process has mapped or open, as paths.
std::vector<std::string> files_in_use(pid_t pid) {
    std::vector<std::string> paths;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line))
        if (const auto slash = line.find('/'); slash != std::string::npos)
            paths.push_back(line.substr(slash));
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
        paths.push_back(fs::read_symlink(fd.path(), ec).string());
    return paths;
}

TEST_F(Installed, InstalledApplicationOpensItsWindowWithoutTheBuildTree) {
    tonvik_test::AppDisplay d;
    auto env = app_env();
    env.push_back("DISPLAY=" + d.server().display());
    const fs::path log = scratch() / "app.log";
    Child app({program().string(), "--backend", "dummy"}, env, log.string());
    unsigned long w = 0;
    ASSERT_TRUE(eventually([&] { return (w = d.find("Tonvik")) != 0; }, 60s)) << read_file(log);
    const fs::path defaults = scratch() / "home" / ".config" / "com.Quorbell.Tonvik" / "defaults.json";
    EXPECT_TRUE(eventually([&] { return fs::exists(defaults); }, 60s)) << "written on the first frame";

    // Fonts, logo, shader and built-in targets are inside the program: nothing comes from the trees it
    // was built from.
    for (const std::string& path : files_in_use(app.pid())) {
        EXPECT_FALSE(path.starts_with(TONVIK_SOURCE_DIR "/")) << path;
        EXPECT_FALSE(path.starts_with(TONVIK_BINARY_DIR "/")) << path;
    }

    d.close(w);
    EXPECT_TRUE(eventually([&] { return !app.running(); }, 60s));
    EXPECT_EQ(app.stop(SIGKILL), 0) << read_file(log);
}

} // namespace
