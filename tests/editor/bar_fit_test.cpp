// The bottom bar at the editor's smallest width (420) and at its medium width (1100), drawn by its own code
// in a real window with the application's services, holding everything that makes it long at once: a
// loaded file whose name is 200 characters, a status message, "Apply (restart)" and a link to a newer
// release whose version text is 3,000 characters (from a manifest served on the loopback address). The
// mouse is moved along the row with XTest to find every control: each must lie whole inside the window,
// in the bar or in the popup that holds what gave way, and clicks on them must work.
// TONVIK_VIEW_CAPTURE=<directory> keeps a PNG of the bar and of its popup.

#include "bar_window.h"
#include "loopback_server.h"

#include <tonvik_editor/update.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace bar_test;
using services_test::make_sine_wav;
using tonvik_editor::EditorData;

const std::string long_version = "0.7." + std::string(3000, '0') + "1";
const std::string file_name = std::string(196, 'n') + ".wav";

class BarFit : public ::testing::TestWithParam<float> {
protected:
    // One update check per process: a newer release with a very long (valid) version text.
    static void SetUpTestSuite() {
        Environment::get(); // HOME and PATH first; it switches the check off, which this suite needs on
        unsetenv("TONVIK_NO_UPDATE_CHECK");
        server = std::make_unique<LoopbackServer>(LoopbackServer::response(
            200, R"({"version": ")" + long_version + R"(", "url": "https://example.com/tonvik"})"));
        setenv("TONVIK_UPDATE_URL", server->url().c_str(), 1);
        tonvik_editor::update::start_update_check();
        ASSERT_TRUE(tonvik_test::eventually(
            [] { return tonvik_editor::update::latest_release().has_value(); }, std::chrono::seconds(20)));
    }
    static void TearDownTestSuite() {
        tonvik_editor::update::shutdown_update_check();
        server.reset();
    }
    static inline std::unique_ptr<LoopbackServer> server;
};

// Every control the full bar has, by the label it is drawn with.
const std::vector<std::string> controls = {"Post (main)",
                                           "Pre (sidechain)",
                                           "Play",
                                           "SVG",
                                           "PNG",
                                           "\u00d7##tonvik-close-file",
                                           "Mute",
                                           "Apply (restart)",
                                           tonvik_editor::input_picker_id,
                                           tonvik_editor::output_picker_id};

bool is_picker(const std::string& label) {
    return label == tonvik_editor::input_picker_id || label == tonvik_editor::output_picker_id;
}

// Moves the mouse to `at` and clicks there, press and release on separate frames.
void click_at(BarWindow& w, ImVec2 at) {
    w.harness().move_to(at.x, at.y);
    w.harness().frames(2);
    w.harness().button(1, true);
    w.harness().frames(1);
    w.harness().button(1, false);
    w.harness().frames(2);
}

TEST_P(BarFit, EveryControlLiesWholeInsideTheWindowAndAnswersClicks) {
    const float width = GetParam();
    ASSERT_EQ(tonvik_editor::update::latest_release()->version, long_version);
    fs::remove(Environment::get().audio_json()); // the mute starts off in every case
    TempDir dir;
    make_sine_wav(dir / file_name, 1.0, 8000);

    BarWindow w(true, width);
    // The analysis as the bar's own job would leave it, a status message that stays, and a device change.
    std::atomic<std::uint32_t> progress{0};
    std::atomic<bool> cancel{false};
    auto outcome = w.services()->analyse(dir / file_name, progress, cancel);
    ASSERT_TRUE(std::holds_alternative<tonvik_media::FileAnalysis>(outcome));
    w.with_data_do([&](EditorData& d) {
        d.analysis =
            std::make_shared<const tonvik_media::FileAnalysis>(std::get<tonvik_media::FileAnalysis>(outcome));
        d.analysis_file = dir / file_name;
        d.status =
            tonvik_editor::StatusMessage{"overview exported: " + (dir / file_name).string() + ".svg", 1e9f};
        d.devices_changed = true;
    });
    w.harness().frames(3);
    w.harness().capture("bar_fit_" + std::to_string(int(width)));

    const std::string more = "\u2026##tonvik-bar-more", link = "tonvik-update-link";
    const float row_y = BarWindow::row_top + w.metric("frame height") / 2, step = 3;
    std::vector<std::string> watched = controls;
    watched.push_back(more);
    watched.push_back(link);
    auto found = w.scan(watched, row_y, 1, width - 1, step);

    // The version label keeps the right end of the row; the link, cut, ends left of it.
    const float label_width = w.metric("version label");
    if (width >= 1100) {
        EXPECT_TRUE(found.count(link)) << "the start of the link is left at " << width;
    }
    if (found.count(link)) {
        EXPECT_LE(found[link].second, width - label_width) << "the link stops before the label";
    }
    const int x0 = int(width - label_width), y0 = int(BarWindow::row_top), y1 = y0 + 20;
    EXPECT_GT((int(width) - x0) * 20 - w.count_near({0, 0, 0}, x0, y0, int(width), y1), 20)
        << "the version label is drawn at the right end";

    // What gave way is in the popup, each group on a line of its own.
    std::optional<ImRect> popup;
    if (found.count(more)) {
        click_at(w, ImVec2((found[more].first + found[more].second) / 2, row_y));
        popup = w.popup();
        ASSERT_TRUE(popup) << "the \u2026 button opens the popup";
        EXPECT_GE(popup->Min.x, 0);
        EXPECT_LE(popup->Max.x, width);
        EXPECT_GE(popup->Min.y, 0);
        w.harness().capture("bar_fit_popup_" + std::to_string(int(width)));
        const float line = w.metric("frame height") + w.metric("spacing y");
        for (float y = popup->Min.y + w.metric("padding y") + w.metric("frame height") / 2; y < popup->Max.y;
             y += line)
            found.merge(w.scan(watched, y, popup->Min.x + 1, popup->Max.x - 1, step));
        click_at(w, ImVec2(width / 2, 10)); // closes the popup
        ASSERT_FALSE(w.popup());
    }
    for (const std::string& label : controls) {
        const bool in_bar = found.count(label), in_popup = found.count("popup:" + label);
        ASSERT_NE(in_bar, in_popup) << label << " must be found once, in the bar or its popup, at " << width;
        const auto [a, b] = found[in_bar ? label : "popup:" + label];
        EXPECT_GE(a, 0.0f) << label;
        EXPECT_LE(b, width) << label;
        const float whole = is_picker(label) ? tonvik_editor::narrow_picker_width : w.natural_width(label);
        EXPECT_GE(b - a + 2 * step, whole) << label << " is cut short at " << width;
    }
    EXPECT_TRUE(found.count("Mute") && found.count(tonvik_editor::input_picker_id) &&
                found.count(tonvik_editor::output_picker_id) && found.count("Apply (restart)"))
        << "the device panel stays in the bar";
    EXPECT_EQ(found.count("Pre (sidechain)") == 1, width >= 1100) << "the switch gives way at 420 only";

    // Clicks reach them: the mute in the bar, the source switch in the bar or the popup.
    const auto mute_flag = w.with_data([](EditorData& d) { return d.monitor_mute; });
    click_at(w, ImVec2((found["Mute"].first + found["Mute"].second) / 2, row_y));
    EXPECT_TRUE(mute_flag->load());
    if (found.count("Pre (sidechain)")) {
        click_at(w, ImVec2((found["Pre (sidechain)"].first + found["Pre (sidechain)"].second) / 2, row_y));
    } else {
        click_at(w, ImVec2((found[more].first + found[more].second) / 2, row_y));
        ASSERT_TRUE(w.popup());
        const auto pre = found["popup:Pre (sidechain)"];
        click_at(w, ImVec2((pre.first + pre.second) / 2,
                           popup->Min.y + w.metric("padding y") + w.metric("frame height") / 2));
    }
    EXPECT_EQ(w.params().absrc.index(), std::int32_t(tonvik_plugin::AnalysisSource::pre_sidechain));
}

INSTANTIATE_TEST_SUITE_P(Widths, BarFit, ::testing::Values(420.0f, 1100.0f),
                         [](const auto& info) { return std::to_string(int(info.param)); });

} // namespace
