// The version label in a real editor window: the process-wide check finds a newer release on a loopback
// server, the label shows its link, and a click with real X input reaches the URL opener (a stub standing in
// for xdg-open) with the page as its one argument.

#include "../window-host/x_fixture.h"
#include "loopback_server.h"

#include <tonvik_editor/update.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace tonvik_editor::update;

namespace {

constexpr const char* page = "https://example.com/tonvik/0.7.0";

class VersionLabelTest : public test::XTest {
protected:
    void SetUp() override {
        test::XTest::SetUp();
        char pattern[] = "/tmp/tonvik-label-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        setenv("XDG_CONFIG_HOME", pattern, 1);
        unsetenv("TONVIK_NO_UPDATE_CHECK");
        // The stub opener writes its argument count and arguments, one per line, then renames the file
        // into place so the test never reads half of it.
        const fs::path stub = dir_ / "opener";
        std::ofstream(stub)
            << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$STUB_OUT.tmp\" && mv \"$STUB_OUT.tmp\" "
               "\"$STUB_OUT\"\n";
        fs::permissions(stub, fs::perms::owner_all);
        setenv("TONVIK_URL_OPENER", stub.c_str(), 1);
        setenv("STUB_OUT", (dir_ / "opened").c_str(), 1);
    }
    void TearDown() override {
        shutdown_update_check();
        test::XTest::TearDown();
        fs::remove_all(dir_);
    }
    fs::path dir_;
    ImVec2 link_; // just inside the link's right end, which lies one item spacing left of the label; a member
                  // because the window draws until TearDown closes it
};

TEST_F(VersionLabelTest, LinkToANewerReleaseOpensItsPage) {
    LoopbackServer server(
        LoopbackServer::response(200, R"({"version": "0.7.0", "url": ")" + std::string(page) + R"("})"));
    setenv("TONVIK_UPDATE_URL", server.url().c_str(), 1);
    start_update_check(); // as the editor's build closure does
    ASSERT_TRUE(test::eventually([] { return latest_release().has_value(); }));

    set_update([this](window_host::RootRegion&, window_host::WindowQueue&) {
        ImGui::TextUnformatted("Analyze");
        version_label();
        const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        link_ = ImVec2(min.x - ImGui::GetStyle().ItemSpacing.x - 3.0f, (min.y + max.y) * 0.5f);
    });
    open();
    wait_frames(3);
    ImVec2 at;
    {
        std::lock_guard lock(state->mutex);
        at = link_;
    }
    XTestFakeMotionEvent(host, DefaultScreen(host), int(at.x), int(at.y), CurrentTime);
    XFlush(host);
    wait_frames(3);
    XTestFakeButtonEvent(host, 1, True, CurrentTime);
    XFlush(host);
    wait_frames(3);
    XTestFakeButtonEvent(host, 1, False, CurrentTime);
    XFlush(host);

    const fs::path opened = dir_ / "opened";
    ASSERT_TRUE(test::eventually([&] { return fs::exists(opened); }));
    const std::string args = (std::ostringstream() << std::ifstream(opened).rdbuf()).str();
    EXPECT_EQ(args, "1\n" + std::string(page) + "\n");
    EXPECT_EQ(server.requests(), 1);
}

} // namespace
