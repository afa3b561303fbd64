/*
 * Tests the update check end to end against LoopbackServer instances. The UpdateCheckTest fixture
 * gives every test its own configuration directory and environment, then points TONVIK_UPDATE_URL
 * at a server before starting a check. Those tests cover which manifests give a link and which get
 * update.json saved, when a check may run, and that a silent server holds up neither start nor
 * shutdown. Separate tests cover the pure helpers: version parsing, URL vetting, label texts,
 * manifest parsing and the build-time commit id. The version label is driven through a headless
 * Dear ImGui context.
 */
#include "loopback_server.h"

#include <test_support/wait.h>
#include <tonvik_core/config.h>
#include <tonvik_editor/update.h>
#include <tonvik_plugin/clap_entry.h>

#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace tonvik_editor::update;
using tonvik_core::config::UpdatePrefs;
using namespace std::chrono_literals;

namespace {

// The offsets added to it read as seconds: 79,200 is 22 × 3,600.
constexpr std::uint64_t now = 2'000'000'000; // the checks' clock in these tests
constexpr const char* page = "https://example.com/tonvik/0.7.0";

// Builds the object form of a manifest; most cases need only a version, so the url defaults to
// page.
std::string manifest(const std::string& version, const std::string& url = page) {
    return R"({"version": ")" + version + R"(", "url": ")" + url + R"("})";
}

// Each test gets its own configuration directory and a clean environment.
class UpdateCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the X's in place, so the same buffer is then the new directory's path.
        char pattern[] = "/tmp/tonvik-update-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home_ = pattern;
        // Pointing XDG_CONFIG_HOME at the empty directory keeps saved preferences out of the real
        // home and makes each test a first run.
        setenv("XDG_CONFIG_HOME", pattern, 1);
        // Clearing these stops a value left by the shell or by an earlier test from switching the
        // check off or sending it elsewhere.
        unsetenv("TONVIK_NO_UPDATE_CHECK");
        unsetenv("TONVIK_UPDATE_URL");
    }
    void TearDown() override {
        unsetenv("TONVIK_UPDATE_URL");
        unsetenv("TONVIK_NO_UPDATE_CHECK");
        fs::remove_all(home_);
    }

    fs::path prefs_file() const { return home_ / "com.Quorbell.Tonvik" / "update.json"; }
    static UpdateCheck::Settings at(std::uint64_t time, std::chrono::milliseconds timeout = 10s) {
        // A fixed clock makes the time written to update.json predictable, so it can be compared
        // with now.
        return {timeout, [time] { return time; }};
    }
    // Runs one whole check against `server` and waits for its end.
    std::optional<LatestRelease> check(const LoopbackServer& server) {
        // The override must be set before the check starts.
        setenv("TONVIK_UPDATE_URL", server.url().c_str(), 1);
        UpdateCheck check(at(now));
        check.start();
        check.join();
        return check.latest_release();
    }

    fs::path home_;
};

struct ManifestCase {
    const char* name;
    std::string response;
    std::optional<LatestRelease> link; // none: no link
    bool saved;                        // update.json written with the check's time
};

TEST_F(UpdateCheckTest, ManifestsDecideLinkAndSave) {
    const auto ok = [](const std::string& body) { return LoopbackServer::response(200, body); };
    // 70 KiB of padding is meant to push the body past what the check accepts, both with a
    // Content-Length and without one.
    const std::string padding(70 * 1024, 'x');
    const std::vector<ManifestCase> cases = {
        {"newer", ok(manifest("0.7.0")), LatestRelease{"0.7.0", page}, true},
        {"numeric, not text order", ok(manifest("0.6.10")), LatestRelease{"0.6.10", page}, true},
        {"text kept as received", ok(manifest("v0.7.0")), LatestRelease{"v0.7.0", page}, true},
        {"members in any order, others skipped",
         ok(R"({"notes": {"a": [1, 2]}, "url": ")" + std::string(page) + R"(", "version": "1.0.0"})"),
         LatestRelease{"1.0.0", page}, true},
        {"positional form", ok(R"(["0.7.0", ")" + std::string(page) + R"("])"), LatestRelease{"0.7.0", page},
         true},
        {"equal", ok(manifest("0.6.2")), std::nullopt, true},
        {"older", ok(manifest("0.5.99")), std::nullopt, true},
        {"newer, but a page we do not open", ok(manifest("0.7.0", "http://example.com/")), std::nullopt,
         true},
        {"newer, but an option for the opener", ok(manifest("0.7.0", "-e")), std::nullopt, true},
        {"malformed", ok(R"({"version": "0.7.0", "url": )"), std::nullopt, false},
        {"missing url", ok(R"({"version": "0.7.0"})"), std::nullopt, false},
        {"version of another type", ok(R"({"version": 7, "url": "https://example.com/"})"), std::nullopt,
         false},
        {"duplicate member", ok(R"({"version": "0.7.0", "version": "0.8.0", "url": "https://example.com/"})"),
         std::nullopt, false},
        {"trailing text", ok(manifest("0.7.0") + " x"), std::nullopt, false},
        {"version does not parse", ok(manifest("0.7")), std::nullopt, false},
        {"not found", LoopbackServer::response(404, manifest("0.7.0")), std::nullopt, false},
        {"server error", LoopbackServer::response(500, manifest("0.7.0")), std::nullopt, false},
        {"oversized with length",
         ok(R"({"pad": ")" + padding + R"(", "version": "0.7.0", "url": "https://example.com/"})"),
         std::nullopt, false},
        {"oversized without length",
         LoopbackServer::response(200, R"({"pad": ")" + padding + R"(", "version": "0.7.0", "url": "x"})",
                                  false),
         std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the configuration directory makes each case a first run, so every case sends
        // exactly one request.
        fs::remove_all(home_ / "com.Quorbell.Tonvik");
        LoopbackServer server(c.response);
        EXPECT_EQ(check(server), c.link);
        EXPECT_EQ(server.requests(), 1);
        // update.json is written whenever a manifest was fetched and parsed, even when it gives no
        // link (equal, older, or an unusable page); failed and rejected fetches write nothing.
        EXPECT_EQ(fs::exists(prefs_file()), c.saved);
        if (c.saved) {
            EXPECT_EQ(tonvik_core::config::load_update_prefs(), (UpdatePrefs{true, now}));
        }
    }
}

TEST_F(UpdateCheckTest, RedirectsAreFollowedOnlyToHttps) {
    LoopbackServer target(LoopbackServer::response(200, manifest("0.7.0")));
    LoopbackServer redirecting(LoopbackServer::response(302, "", true, "Location: " + target.url() + "\r\n"));
    EXPECT_EQ(check(redirecting), std::nullopt);
    EXPECT_EQ(redirecting.requests(), 1);
    EXPECT_EQ(target.requests(), 0);
    EXPECT_FALSE(fs::exists(prefs_file()));
}

TEST_F(UpdateCheckTest, FailedCheckLeavesUpdateJsonAlone) {
    const UpdatePrefs before{true, now - 100'000};
    // The assertion expects save_update_prefs to return a false value here.
    ASSERT_FALSE(tonvik_core::config::save_update_prefs(before));
    // The file's exact text is kept so the check after the failed fetch can show it was neither
    // rewritten nor touched.
    const std::string text_before = (std::ostringstream() << std::ifstream(prefs_file()).rdbuf()).str();
    LoopbackServer server(LoopbackServer::response(404, ""));
    EXPECT_EQ(check(server), std::nullopt);
    EXPECT_EQ((std::ostringstream() << std::ifstream(prefs_file()).rdbuf()).str(), text_before);
}

TEST_F(UpdateCheckTest, WhenTheCheckRuns) {
    struct Case {
        const char* name;
        std::optional<UpdatePrefs> prefs; // none: no update.json
        bool no_check_variable;
        int requests;
    };
    const std::vector<Case> cases = {
        {"first run", std::nullopt, false, 1},
        {"22 hours ago", UpdatePrefs{true, now - 79'200}, false, 1},
        {"one second less", UpdatePrefs{true, now - 79'199}, false, 0},
        {"last check in the future", UpdatePrefs{true, now + 3'600}, false, 0},
        {"switched off in update.json", UpdatePrefs{false, 0}, false, 0},
        {"switched off by the environment", std::nullopt, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home_ / "com.Quorbell.Tonvik");
        if (c.prefs) {
            ASSERT_FALSE(tonvik_core::config::save_update_prefs(*c.prefs));
        }
        if (c.no_check_variable) setenv("TONVIK_NO_UPDATE_CHECK", "", 1); // present, even empty, is enough
        LoopbackServer server(LoopbackServer::response(200, manifest("0.7.0")));
        setenv("TONVIK_UPDATE_URL", server.url().c_str(), 1);
        UpdateCheck check(at(now));
        check.start();
        check.join();
        EXPECT_EQ(server.requests(), c.requests);
        EXPECT_EQ(check.latest_release().has_value(), c.requests == 1);
        // A check that ran saves {true, now}; otherwise update.json keeps what the case saved, or
        // the defaults when there was none.
        const UpdatePrefs expected =
            c.requests == 1 ? UpdatePrefs{true, now} : c.prefs.value_or(UpdatePrefs{});
        EXPECT_EQ(tonvik_core::config::load_update_prefs(), expected);
        // Reset here so the variable set for one case does not switch off the cases that follow
        // it.
        unsetenv("TONVIK_NO_UPDATE_CHECK");
    }
}

TEST_F(UpdateCheckTest, OneRequestForEveryEditorOfAProcess) {
    LoopbackServer server(LoopbackServer::response(200, manifest("0.7.0")));
    setenv("TONVIK_UPDATE_URL", server.url().c_str(), 1);
    UpdateCheck check(at(now));
    check.start(); // first editor
    // The second start comes while the first check may still be running, and the third after join;
    // neither sends another request, and the result stays available.
    check.start(); // second editor, while the first check may still run
    check.join();
    check.start(); // a third, after it ended
    check.join();
    EXPECT_EQ(server.requests(), 1);
    EXPECT_EQ(check.latest_release(), (LatestRelease{"0.7.0", page}));
}

TEST_F(UpdateCheckTest, ManifestAddressOverride) {
    // Plain http only to the loopback address; anything else the check refuses without a request.
    LoopbackServer server(LoopbackServer::response(200, manifest("0.7.0")));
    // localhost is a name, not a loopback address, so plain http to it is refused even though the
    // server answers there.
    setenv("TONVIK_UPDATE_URL", ("http://localhost:" + std::to_string(server.port()) + "/").c_str(), 1);
    UpdateCheck check(at(now));
    check.start();
    check.join();
    EXPECT_EQ(server.requests(), 0);
    EXPECT_FALSE(fs::exists(prefs_file()));

    setenv("TONVIK_UPDATE_URL", "https://example.com/\xFF", 1); // not UTF-8: the built-in address instead
    // rfind from position 0 is a prefix test: the built-in address must start with https.
    EXPECT_EQ(manifest_location().rfind("https://", 0), 0u);
    EXPECT_TRUE(manifest_location().ends_with("/tonvik/version.json"));

    const std::vector<std::pair<std::string, bool>> addresses = {
        {"https://releases.example.com/tonvik/version.json", true},
        {"http://127.0.0.1:8080/tonvik/version.json", true},
        {"http://[::1]:8080/tonvik/version.json", true},
        {"http://example.com/tonvik/version.json", false},
        {"http://127.0.0.2/tonvik/version.json", false},
        {"ftp://127.0.0.1/version.json", false},
        {"file:///etc/passwd", false},
        {"not a url", false},
    };
    for (const auto& [url, allowed] : addresses)
        EXPECT_EQ(is_allowed_manifest_url(url), allowed) << url;
}

TEST_F(UpdateCheckTest, SilentServerBlocksNeitherEditorNorShutdown) {
    LoopbackServer server(std::nullopt);
    setenv("TONVIK_UPDATE_URL", server.url().c_str(), 1);
    // A timeout far beyond the bounds below, so that a start or a shutdown that waited for the server
    // could not pass them, however slow the machine.
    UpdateCheck check(at(now, 600s));
    const auto before_start = std::chrono::steady_clock::now();
    check.start();
    EXPECT_LT(std::chrono::steady_clock::now() - before_start, 60s);
    // Waiting for the request proves the check is really stuck on the server before shutdown is
    // timed.
    ASSERT_TRUE(server.wait_for_requests(1, 60s));

    const auto before_shutdown = std::chrono::steady_clock::now();
    check.shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - before_shutdown, 60s);
    EXPECT_EQ(check.latest_release(), std::nullopt);
    EXPECT_FALSE(fs::exists(prefs_file()));
}

TEST_F(UpdateCheckTest, TimeoutEndsTheCheckSilently) {
    LoopbackServer server(std::nullopt);
    setenv("TONVIK_UPDATE_URL", server.url().c_str(), 1);
    // 300 ms lets the check give up on the silent server well before join would be noticeably
    // slow.
    UpdateCheck check(at(now, 300ms));
    check.start();
    check.join(); // ends by itself
    EXPECT_EQ(server.requests(), 1);
    EXPECT_EQ(check.latest_release(), std::nullopt);
    EXPECT_FALSE(fs::exists(prefs_file()));
}

// The process-wide check, as the editor and the CLAP entry use it. It runs once per process, so this is
// the only test that starts it.
TEST_F(UpdateCheckTest, ProcessCheckRunsOnceAndEntryDeinitCancelsIt) {
    LoopbackServer server(std::nullopt);
    setenv("TONVIK_UPDATE_URL", server.url().c_str(), 1);
    // The second call must not start another check, as the request count below shows.
    start_update_check();
    start_update_check();
    ASSERT_TRUE(server.wait_for_requests(1, 60s));

    const auto before = std::chrono::steady_clock::now();
    tonvik_plugin::clap_deinit(); // what the host calls before unloading the library
    EXPECT_LT(std::chrono::steady_clock::now() - before, 8s) << "cancelled, not ended by the 10 s timeout";
    // After clap_deinit, starting again sends no request within 200 ms and leaves no release
    // behind.
    start_update_check();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(server.requests(), 1);
    EXPECT_EQ(latest_release(), std::nullopt);
}

TEST(UpdateVersion, ParseVersion) {
    using V = std::optional<Version>;
    // Leading v's are stripped but an upper-case V is not; white space may surround the text but
    // not sit inside it; each part may carry a leading plus sign or leading zeros; and each part
    // must fit 64 bits, so 18446744073709551615 (2^64 − 1) parses while one more fails.
    const std::vector<std::pair<std::string, V>> cases = {
        {"v0.7.0", Version{0, 7, 0}},
        {"vv0.7.0", Version{0, 7, 0}},
        {" 0.7.0\n", Version{0, 7, 0}},
        {"\xC2\xA0"
         "0.7.0\xE3\x80\x80",
         Version{0, 7, 0}}, // Unicode white space
        {"+1.2.3", Version{1, 2, 3}},
        {"1.2.+3", Version{1, 2, 3}},
        {"007.08.09", Version{7, 8, 9}},
        {"18446744073709551615.0.0", Version{18446744073709551615u, 0, 0}},
        {"V0.7.0", std::nullopt},
        {"0.7", std::nullopt},
        {"0.7.0-beta", std::nullopt},
        {"0.7.0.1", std::nullopt},
        {"-1.0.0", std::nullopt},
        {"18446744073709551616.0.0", std::nullopt},
        {"1..2", std::nullopt},
        {"+.1.2", std::nullopt},
        {"1.2.3 x", std::nullopt},
        {" v 1.2.3", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parse_version(text), expected) << '"' << text << '"';
    // Parts compare as numbers: 10 > 2 in the third part, although the text "0.6.10" sorts before
    // "0.6.2".
    EXPECT_GT(*parse_version("0.6.10"), *parse_version("0.6.2"));
    EXPECT_GT(*parse_version("1.0.0"), *parse_version("0.99.99"));
    // The build's version is 0.6.2, which fixes the equal and older cases above.
    EXPECT_EQ(parse_version(build_version()), (Version{0, 6, 2}));
}

TEST(UpdateUrl, OnlySafePagesReachTheOpener) {
    // Only https with a host and no spaces, control bytes, non-ASCII bytes or embedded NUL passes;
    // the string of length 22 keeps the NUL and the x after it. The 20-character prefix plus 2028
    // letters makes 2048 characters, which still passes, while 2049 fails.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://example.com/tonvik/0.7.0", true},
        {"https://example.com/a?b=c&d=e#f", true},
        {"https://x", true},
        {"-e", false},
        {"--help", false},
        {"http://example.com/", false},
        {"HTTPS://example.com/", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"https://", false},
        {"https:///path", false},
        {"https://example.com/a b", false},
        {"https://example.com/\n-e", false},
        {"https://example.com/\t", false},
        {"https://example.com/\x7F", false},
        {"https://example.com/\xC3\xA9", false},
        {std::string("https://example.com/\0x", 22), false},
        {"https://example.com/" + std::string(2048 - 20, 'a'), true},
        {"https://example.com/" + std::string(2049 - 20, 'a'), false},
        {"", false},
    };
    for (const auto& [url, safe] : cases) {
        EXPECT_EQ(is_openable_url(url), safe) << url.substr(0, 40);
        std::vector<std::string> opened;
        // open_vetted_url hands the URL to the opener only when it passes is_openable_url, and
        // returns whether it did.
        EXPECT_EQ(open_vetted_url(url, [&](std::string u) { opened.push_back(std::move(u)); }), safe);
        EXPECT_EQ(opened, safe ? std::vector<std::string>{url} : std::vector<std::string>{})
            << url.substr(0, 40);
    }
}

TEST(UpdateLabel, Texts) {
    const LatestRelease release{"v0.7.0", page};
    // The label puts a v before the version text as received, so a manifest's "v0.7.0" shows
    // twice.
    EXPECT_EQ(link_text(release), "vv0.7.0 available");
    EXPECT_EQ(link_hover_text(release), std::string("open ") + page);
    const std::string_view commit = build_commit();
    // The commit id is either "unknown" or at least seven lower-case hex digits.
    EXPECT_TRUE(commit == "unknown" || (commit.size() >= 7 && commit.find_first_not_of("0123456789abcdef") ==
                                                                  std::string_view::npos))
        << commit;
}

// Dear ImGui without a window: a bottom-bar-like row with the label, driven frame by frame.
class HeadlessGui {
public:
    HeadlessGui() {
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // A null IniFilename stops ImGui from reading or writing a settings file.
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(800, 100);
        io.DeltaTime = 1.0f / 60.0f;
        io.Fonts->AddFontDefault();
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        // Building the font atlas's pixel data is needed before NewFrame can run; the pixels
        // themselves are not used.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    ~HeadlessGui() { ImGui::DestroyContext(context_); }

    // One frame; gives the label's rectangle and the row's right end.
    struct Frame {
        ImVec2 label_min, label_max;
        float right;
    };
    // Sets the mouse for this frame, then draws a text and the label in a full-width window, as
    // the bottom bar does. The label's rectangle is read right after draw_version_label, so it is
    // the last item drawn.
    Frame frame(const std::optional<LatestRelease>& release, const UrlOpener& opener, ImVec2 mouse,
                bool down) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 40));
        ImGui::Begin("bottom", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        ImGui::TextUnformatted("Analyze");
        draw_version_label(release, opener);
        Frame f{ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x};
        ImGui::End();
        ImGui::Render();
        return f;
    }

private:
    ImGuiContext* context_;
};

TEST(UpdateLabel, ClickingTheLinkOpensItsPage) {
    struct Case {
        const char* name;
        std::optional<LatestRelease> release;
        std::vector<std::string> opened;
    };
    const std::vector<Case> cases = {
        {"newer release", LatestRelease{"0.7.0", page}, {page}},
        {"no release: nothing to click", std::nullopt, {}},
        {"a page that must not be opened", LatestRelease{"0.7.0", "-e"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessGui gui;
        std::vector<std::string> opened;
        const UrlOpener opener = [&](std::string url) { opened.push_back(std::move(url)); };
        // The first frame puts the mouse off screen, so only the layout is measured.
        const auto first = gui.frame(c.release, opener, ImVec2(-1, -1), false);
        // The label ends at the right end of the row; the link sits just left of it.
        EXPECT_NEAR(first.label_max.x, first.right, 1.0f);
        // Aim a point 3 points inside the link's right end, which lies one item spacing to the
        // left of the label.
        const ImVec2 link(first.label_min.x - ImGui::GetStyle().ItemSpacing.x - 3.0f,
                          (first.label_min.y + first.label_max.y) * 0.5f);
        // Hover, press, release and one more frame, each a frame of its own, so the link sees a
        // whole click with the pointer over it.
        gui.frame(c.release, opener, link, false);
        gui.frame(c.release, opener, link, true);
        gui.frame(c.release, opener, link, false);
        gui.frame(c.release, opener, link, false);
        EXPECT_EQ(opened, c.opened);
    }
}

using tonvik_test::read_file;

// Collects a command's standard output and strips trailing newlines; the result is empty when
// popen fails or the command prints nothing.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        pclose(pipe);
    }
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

TEST(UpdateLabel, CommitIdIsTakenAtBuildTimeAndWrittenOnlyWhenItChanges) {
    char pattern[] = "/tmp/tonvik-commit-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    const auto generate = [&](const fs::path& source, const fs::path& output) {
        // Runs the commit-id script in CMake's script mode with the source and output paths given
        // as variables.
        const std::string command = std::string(TONVIK_CMAKE_COMMAND) + " -DSOURCE_DIR=" + source.string() +
                                    " -DOUTPUT=" + output.string() + " -P " + TONVIK_COMMIT_ID_SCRIPT;
        ASSERT_EQ(std::system(command.c_str()), 0);
    };

    // Outside a git checkout.
    generate(dir, dir / "outside.cpp");
    // Without a git checkout, the generated function returns "unknown".
    EXPECT_NE(read_file(dir / "outside.cpp").find("return \"unknown\";"), std::string::npos);

    // In this checkout: its short id; a second run with the same id leaves the file untouched.
    const std::string id = run("git -C " TONVIK_SOURCE_DIR " rev-parse --short HEAD 2>/dev/null");
    // An empty id means git or the checkout is unavailable, and this part is skipped.
    if (!id.empty()) {
        generate(TONVIK_SOURCE_DIR, dir / "inside.cpp");
        EXPECT_NE(read_file(dir / "inside.cpp").find("return \"" + id + "\";"), std::string::npos);
        const auto written = fs::last_write_time(dir / "inside.cpp");
        // The pause lets a second write show up as a later modification time.
        std::this_thread::sleep_for(20ms);
        generate(TONVIK_SOURCE_DIR, dir / "inside.cpp");
        EXPECT_EQ(fs::last_write_time(dir / "inside.cpp"), written);
    }
    fs::remove_all(dir);
}

TEST(UpdateManifest, Parse) {
    // White space around the object is accepted; the array form needs exactly two strings, the
    // version first; a null url, a bare string and bytes before the object are all rejected.
    EXPECT_EQ(parse_manifest(R"( {"url": "u", "version": "1.2.3"} )"), (Manifest{"1.2.3", "u"}));
    EXPECT_EQ(parse_manifest(R"(["1.2.3", "u"])"), (Manifest{"1.2.3", "u"}));
    EXPECT_EQ(parse_manifest(R"(["1.2.3"])"), std::nullopt);
    EXPECT_EQ(parse_manifest(R"(["1.2.3", "u", "x"])"), std::nullopt);
    EXPECT_EQ(parse_manifest(R"({"version": "1.2.3", "url": null})"), std::nullopt);
    EXPECT_EQ(parse_manifest(R"("1.2.3")"), std::nullopt);
    EXPECT_EQ(parse_manifest("\xEF\xBB\xBF"
                             R"({"version": "1.2.3", "url": "u"})"),
              std::nullopt);
}

} // namespace
