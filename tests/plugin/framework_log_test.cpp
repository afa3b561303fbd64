// The log file named by TONVIK_LOG holds each line as soon as it is logged: a warning or an error at once,
// any line while the process that logged it still runs (and after it is killed).

#include <framework/log.h>
#include <test_support/child.h>
#include <test_support/wait.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// This process logs into a file of its own folder, named before anything is logged.
const fs::path folder = [] {
    const fs::path dir = fs::temp_directory_path() / tonvik_test::unique_name("tonvik-log-test-");
    fs::create_directories(dir);
    setenv("TONVIK_LOG", (dir / "tonvik.log").c_str(), 1);
    static std::string remove_at_exit = dir;
    std::atexit([] { fs::remove_all(remove_at_exit); });
    return dir;
}();

bool logged(const fs::path& file, const std::string& text) {
    return tonvik_test::read_file(file).find(text) != std::string::npos;
}

TEST(FrameworkLog, WarningsAndErrorsAreInTheFileAtOnceAndInfoSoon) {
    const auto log = framework::logger("log_test");
    const struct {
        spdlog::level::level_enum level;
        const char* text;
        bool at_once;
    } cases[] = {{spdlog::level::warn, "a warning", true},
                 {spdlog::level::err, "an error", true},
                 {spdlog::level::info, "a notice", false}};
    for (const auto& c : cases) {
        log->log(c.level, "{}", c.text);
        if (c.at_once)
            EXPECT_TRUE(logged(folder / "tonvik.log", c.text)) << c.text;
        else
            EXPECT_TRUE(tonvik_test::eventually([&] { return logged(folder / "tonvik.log", c.text); }))
                << c.text;
    }
}

// An info line is in the file while the process that logged it runs on; killed then, it loses nothing.
TEST(FrameworkLog, AKilledProcessKeepsItsLastLine) {
    const fs::path file = folder / "writer.log";
    tonvik_test::Child writer({TONVIK_LOG_WRITER, "the last line"}, {"TONVIK_LOG=" + file.string()},
                              (folder / "writer.out").string());
    EXPECT_TRUE(tonvik_test::eventually([&] { return logged(file, "[info] [log_writer] the last line"); }))
        << tonvik_test::read_file(file);
    EXPECT_TRUE(writer.running()) << "written out by the call, not by the end";
    writer.stop(SIGKILL);
    EXPECT_TRUE(logged(file, "the last line"));
}

} // namespace
