// The `tonvik` application keeps a change made just before it ends: the grid is set to 5 and then to 7
// columns within the autosave's two seconds and the window closed, or the process sent SIGTERM or SIGINT,
// right after; defaults.json holds 7 columns. A preset change that another process's lock still keeps out
// when it ends is logged as lost. And the header's "L" on a 1280 × 800 screen gives a window that fits the
// screen.

#include "app_window.h"

#include <test_support/wait.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>

namespace fs = std::filesystem;

namespace {

using tonvik_test::after_frames_ran;
using tonvik_test::AppDisplay;
using tonvik_test::AppRun;
using tonvik_test::drag_grip;
using tonvik_test::eventually;
using tonvik_test::grip_shown;
using tonvik_test::read_file;

// Where the layout bar's "GRID" cells are at the default size (1100 × 740, scale 1): cell n is centred at
// x = 344 + 25 × (n − 1) on the bar's second line.
constexpr int grid_y = 97;
int grid_x(int n) {
    return 344 + 25 * (n - 1);
}

// The grid columns in a defaults.json, or -1.
int saved_columns(const fs::path& file) {
    std::smatch m;
    const std::string text = read_file(file);
    return std::regex_search(text, m, std::regex("\"columns\": ([0-9]+)")) ? std::stoi(m[1]) : -1;
}

TEST(TonvikClosing, AChangeMadeJustBeforeTheEndIsSaved) {
    for (const char* how : {"window closed", "SIGTERM", "SIGINT"}) {
        SCOPED_TRACE(how);
        AppDisplay d;
        AppRun run;
        auto child = run.start(d, {"--backend", "dummy"});
        unsigned long w = 0;
        ASSERT_TRUE(eventually([&] { return (w = d.find("Tonvik")) != 0 && d.viewable(w); }))
            << read_file(run.output());
        const fs::path defaults = run.config() / "defaults.json";
        ASSERT_TRUE(eventually([&] { return saved_columns(defaults) == 8; })) << "written on the first frame";

        // 5 columns: written at once (the first write was long enough ago) ...
        d.click(w, grid_x(5), grid_y);
        ASSERT_TRUE(eventually([&] { return saved_columns(defaults) == 5; }));
        // ... then 7, within two seconds of that write: drawn (the chosen cell is filled), and the run ends.
        const std::string cell_before = d.area(w, grid_x(7) - 6, grid_y - 6, 4, 4);
        d.click(w, grid_x(7), grid_y);
        ASSERT_TRUE(eventually([&] { return d.area(w, grid_x(7) - 6, grid_y - 6, 4, 4) != cell_before; }))
            << "7 chosen";
        if (std::string(how) == "window closed") {
            d.close(w);
            EXPECT_TRUE(eventually([&] { return !child->running(); }));
            EXPECT_EQ(child->stop(SIGKILL), 0) << read_file(run.output());
        } else {
            EXPECT_EQ(child->stop(std::string(how) == "SIGTERM" ? SIGTERM : SIGINT), 0)
                << read_file(run.output());
        }
        EXPECT_EQ(saved_columns(defaults), 7);
    }
}

// A layout preset deleted while another process holds layouts.json's change lock, and still held when the
// window is closed: the application's end tries once more, waits a moment for the lock, then logs that the
// change is lost, naming the file, and ends with status 0; the file keeps what it held.
TEST(TonvikClosing, APresetChangeStillLockedAtTheEndIsLoggedAsLost) {
    AppDisplay d;
    AppRun run;
    const fs::path presets = run.config() / "layouts.json";
    fs::create_directories(run.config());
    const std::string stored = R"({"version": 1, "presets": [{"name": "Mix", "layout": {}}]})";
    std::ofstream(presets) << stored;
    const fs::path holder_log = run.dir() / "lock-holder.log";
    tonvik_test::Child holder({TONVIK_LOCK_HOLDER, presets.string()}, {}, holder_log.string());
    ASSERT_TRUE(eventually([&] { return read_file(holder_log).find("held") != std::string::npos; }))
        << read_file(holder_log);

    auto child = run.start(d, {"--backend", "dummy"});
    unsigned long w = 0;
    ASSERT_TRUE(eventually([&] { return (w = d.find("Tonvik")) != 0 && d.viewable(w); }))
        << read_file(run.output());
    ASSERT_TRUE(eventually([&] { return fs::exists(run.config() / "defaults.json"); })) << "drawn";
    // The "layout" combo on the layout bar's second line; its list opens below it, the first preset's "×" at
    // its right end, clicked once it shows itself hovered by its hover text to its right.
    const auto list = [&] { return d.area(w, 640, 110, 160, 90); };
    const auto hover_text = [&] { return d.area(w, 745, 150, 90, 40); };
    const std::string closed = list();
    d.click(w, 690, 97);
    ASSERT_TRUE(eventually([&] { return list() != closed; })) << "the list opens";
    const std::string plain = hover_text();
    d.move_to(w, 730, 157);
    ASSERT_TRUE(eventually([&] { return hover_text() != plain; })) << "the × is hovered";
    d.button(true);
    d.button(false);
    ASSERT_TRUE(eventually([&] {
        return read_file(run.output()).find("layouts.json is locked by another process") != std::string::npos;
    })) << read_file(run.output());

    d.close(w);
    EXPECT_TRUE(eventually([&] { return !child->running(); }));
    EXPECT_EQ(child->stop(SIGKILL), 0) << read_file(run.output());
    EXPECT_NE(read_file(run.output())
                  .find("1 layout preset change(s) lost: not written to " + presets.native() +
                        ": another process kept the file locked"),
              std::string::npos)
        << read_file(run.output());
    EXPECT_EQ(read_file(presets), stored);
    EXPECT_NE(read_file(holder_log).find("held"), std::string::npos);
    EXPECT_EQ(read_file(holder_log).find("released"), std::string::npos) << "held to the end";
}

// "S", "M" and "L" of the header ask for 760 × 560, 1100 × 740 and 1500 × 950 points; on a 1280 × 800 screen
// without a window manager "L" is fitted as the opening size is: its aspect kept, 1263 × 800. Asked again,
// it changes nothing and holds up nothing.
TEST(TonvikClosing, TheHeaderSizesFitTheScreen) {
    AppDisplay d(1280, 800);
    AppRun run;
    auto child = run.start(d, {"--backend", "dummy"});
    unsigned long w = 0;
    ASSERT_TRUE(eventually([&] { return (w = d.find("Tonvik")) != 0 && d.viewable(w); }))
        << read_file(run.output());
    ASSERT_TRUE(eventually([&] { return d.size(w) == std::pair(1100, 740); }));
    ASSERT_TRUE(eventually([&] { return fs::exists(run.config() / "defaults.json"); })) << "drawn";
    constexpr int size_y = 49, s_x = 323, l_x = 369; // the header's size buttons at 1100 × 740
    d.click(w, l_x, size_y);
    const std::pair large(1263, 800);
    EXPECT_TRUE(eventually([&] { return d.size(w) == large; })) << d.size(w).first << "x" << d.size(w).second;
    ASSERT_TRUE(grip_shown(d, w, large));
    // "L" again: the window cannot grow, and the dashboard goes on being laid out at the size the window has
    // (the grip's marks where its corner is), so a drag of the grip resizes it.
    d.click(w, l_x, size_y);
    after_frames_ran(d, w);
    EXPECT_EQ(d.size(w), large);
    drag_grip(d, w, large, 900, 600);
    EXPECT_TRUE(eventually([&] { return d.size(w) == tonvik_test::grip_dragged_size(900, 600); }))
        << d.size(w).first << "x" << d.size(w).second;
    d.click(w, s_x, size_y);
    EXPECT_TRUE(eventually([&] { return d.size(w) == std::pair(760, 560); }))
        << d.size(w).first << "x" << d.size(w).second;
    EXPECT_EQ(child->stop(SIGTERM), 0) << read_file(run.output());
}

} // namespace
