#pragma once
// The editor's bottom bar drawn by its own code in a real window on a private Xvfb, with the standalone
// application's services, and driven by XTest clicks.
//
// Dear ImGui keeps no list of the items it drew, so a test names the row it expects, item by item from
// the left; the window's GUI thread lays that row out with the toolkit's own metrics (text sizes, frame
// padding, item spacing) and records which item the mouse is over. A click first checks that the item
// under the mouse is the one named, so a row that differs from the expected one fails plainly instead of
// clicking something else.

#include <framework/params.h>
#include <tonvik_editor/bottom_bar.h>
#include <tonvik_editor/device_panel.h>
#include <tonvik_editor/editor_data.h>
#include <tonvik_editor/file_bar.h>
#include <tonvik_plugin/standalone/services.h>
#include <tonvik_plugin_params/params.h>
#include <tonvik_ui/ui.h>

#include <services_support.h> // TempDir, ffmpeg, make_sine_wav
#include <test_support/child.h>
#include <test_support/view_harness.h>
#include <test_support/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bar_test {

namespace fs = std::filesystem;
using services_test::TempDir;

// One item of the row, as the bar draws it.
struct Item {
    enum Kind { text, weak, mono, button, toggle, separator, combo, progress } kind;
    std::string label; // the label as passed to the toolkit (with its "##" part); the text of a label
};
using Row = std::vector<Item>;

// The start of every row: the analysis-source switch, with its label "Analyze" unless the bar left the
// labels out.
inline Row row(std::vector<Item> rest, bool labels = true) {
    Row r{{Item::toggle, "Post (main)"}, {Item::toggle, "Pre (sidechain)"}, {Item::separator, ""}};
    if (labels) r.insert(r.begin(), {Item::text, "Analyze"});
    r.insert(r.end(), rest.begin(), rest.end());
    return r;
}
inline const Item load_button{Item::button, "Load file\u2026"};
inline const Item close_button{Item::button, "\u00d7##tonvik-close-file"};
inline const Item cancel_button{Item::button, "\u00d7##tonvik-cancel-analysis"};

// The process's environment for these tests, set once before any thread starts: a private HOME (the
// configuration directory), no update check, and a stand-in "zenity" first on PATH that prints the
// content of the file "pick" beside it and exits with the status in "status" (0 when absent); while the
// file "hold" exists it waits, as a dialog open on the screen.
class Environment {
public:
    static Environment& get() {
        static Environment environment;
        return environment;
    }
    const fs::path& home() const { return home_.path(); }
    fs::path audio_json() const { return home() / ".config" / "com.Quorbell.Tonvik" / "audio.json"; }

    // What the stand-in dialog answers next: `path` picked, or dismissed (status 1, nothing printed).
    void pick(const fs::path& path) const {
        std::ofstream(bin_ / "pick", std::ios::binary) << path.native() << '\n';
        std::ofstream(bin_ / "status") << "0";
    }
    void dismiss() const {
        fs::remove(bin_ / "pick");
        std::ofstream(bin_ / "status") << "1";
    }
    void hold(bool on) const {
        if (on)
            std::ofstream(bin_ / "hold") << "";
        else
            fs::remove(bin_ / "hold");
    }

private:
    Environment()
        : bin_(home_ / "bin") {
        fs::create_directories(bin_);
        const fs::path zenity = bin_ / "zenity";
        std::ofstream(zenity) << "#!/bin/sh\n"
                                 "d=$(dirname \"$0\")\n"
                                 "while [ -f \"$d/hold\" ]; do sleep 0.02; done\n"
                                 "[ -f \"$d/pick\" ] && cat \"$d/pick\"\n"
                                 "exit \"$(cat \"$d/status\" 2>/dev/null || echo 0)\"\n";
        fs::permissions(zenity, fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        setenv("PATH", (bin_.native() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
        setenv("HOME", home().c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        setenv("TONVIK_NO_UPDATE_CHECK", "1", 1);
    }
    services_test::TempDir home_;
    fs::path bin_;
};

// The bar in a 1500 × 360 window (or as wide as asked); the row lies at the bottom, as in the editor, so
// combo lists and the bar's popup open upwards into the window.
class BarWindow {
public:
    static constexpr float default_width = 1500, height = 360, row_top = 320;

    // `services` false: as in the plug-in, where there are none. `scale`: device pixels per point.
    explicit BarWindow(bool services = true, float window_width = default_width, double scale = 1.0);
    float width() const { return width_; }
    ~BarWindow();

    tonvik_plugin::standalone::Services* services() const { return services_.get(); }
    tonvik_test::ViewHarness& harness() { return *harness_; }
    tonvik_plugin::TonvikParams& params() { return *params_; }

    // Runs `f` on the editor data under the lock the bar is drawn under.
    template <class F> auto with_data(F f) -> decltype(f(std::declval<tonvik_editor::EditorData&>())) {
        std::optional<decltype(f(std::declval<tonvik_editor::EditorData&>()))> out;
        harness_->locked([&] { out.emplace(f(*data_)); });
        return std::move(*out);
    }
    void with_data_do(const std::function<void(tonvik_editor::EditorData&)>& f) {
        harness_->locked([&] { f(*data_); });
    }
    // Polls `done` on the editor data, under the lock, for up to 60 s.
    bool wait_for(const std::function<bool(tonvik_editor::EditorData&)>& done);

    // Where the `index`th item of `expected` lies (window points), after the next frames.
    ImRect place(const Row& expected, std::size_t index);
    // Moves the mouse over the item of `expected` labelled `label` and checks that the toolkit sees it
    // there; false when it does not.
    [[nodiscard]] bool hover(const Row& expected, const std::string& label);
    // Whether the toolkit sees the mouse, where it is, over the item of `expected` labelled `label`.
    bool over(const Row& expected, const std::string& label);
    // hover(), then a press and a release on separate frames; the mouse then leaves the row.
    [[nodiscard]] bool click(const Row& expected, const std::string& label);
    // Where the entry `index` (0 for the first) of the open combo list lies; empty when none is open.
    ImRect list_entry(int index);
    // Clicks the entry `index` of the open combo list (`label` names it in a failure).
    [[nodiscard]] bool click_list_entry(int index, const std::string& label);
    void mouse_away();
    // A press and a release where the pointer is, on separate frames; the mouse then leaves the row.
    void click_here() { press_and_release(); }
    // The width of `text` drawn as the bar's small dimmed labels draw it (the file label, the status).
    float weak_text_width(const std::string& text);
    // `text` cut in its middle, as the status line cuts a message, to the most that fits in `room` points.
    std::string weak_middle_cut(const std::string& text, float room);

    // Where the mouse finds each control (by label, as passed to the toolkit) along the line at `y`, from
    // x0 to x1 in steps of `step` points: the first and last x over it. Controls of the bar's open popup
    // are found under "popup:" and their label; a control not met is absent.
    std::map<std::string, std::pair<float, float>> scan(const std::vector<std::string>& labels, float y,
                                                        float x0, float x1, float step);
    // The open popup's rectangle, if one is open.
    std::optional<ImRect> popup();
    // The tooltip's rectangle, if one is shown.
    std::optional<ImRect> tooltip();
    // The width a button or switch with this label has, its frame padding included.
    float natural_width(const std::string& label);
    // The width of `text` drawn whole in the widget font.
    float text_width(const std::string& text);
    // Measured on the GUI thread: "frame padding x", "frame height", "spacing x", "spacing y", "padding x"
    // and "padding y" (a window's), "font size", "version label" (the version label's width).
    float metric(const std::string& name);

    // How many pixels of a window rectangle (x0 and y0 included, x1 and y1 not) are within 24 of `colour`.
    int count_near(tonvik_test::Rgb colour, int x0, int y0, int x1, int y1);
    // The colour most pixels of `rect` have.
    tonvik_test::Rgb dominant(const ImRect& rect);

private:
    // A primary click where the pointer is, then the pointer out of the way.
    void press_and_release();

    struct Probe {
        Row row;                        // the row to lay out (empty: none asked)
        std::vector<ImRect> rects;      // its items' places, once laid out
        std::vector<ImGuiID> ids;       // their toolkit ids
        ImGuiID hovered = 0;            // the item under the mouse in the last frame
        std::vector<ImRect> list_rects; // the open combo list's entries (first 8)
        ImGuiID list_id = 0;            // the list entry `list_index` / `list_label`'s id
        int list_index = -1;
        std::string list_label;
        std::vector<std::string> watched;           // labels whose ids are worked out each frame
        std::map<std::string, ImGuiID> watched_ids; // in the bar, and in its open popup (second key "popup:")
        std::map<std::string, float> widths;        // natural widths of the watched labels
        std::map<std::string, float> text_widths;   // their texts drawn whole
        std::map<std::string, float> weak_widths;   // and as the bar's dimmed labels
        std::optional<std::pair<std::string, float>> cut_asked; // a text to cut in its middle, and its room
        std::string cut;                                        // that text cut
        std::optional<ImRect> popup;                            // the open popup
        std::optional<ImRect> tooltip;                          // the tooltip shown
        std::map<std::string, float> metrics;                   // see metric()
    };
    void draw();
    bool hover_at(const ImRect& rect, ImGuiID id, const std::string& what);

    std::shared_ptr<tonvik_plugin::standalone::Services> services_;
    std::shared_ptr<tonvik_plugin::TonvikParams> params_ = std::make_shared<tonvik_plugin::TonvikParams>();
    framework::DirectGuiContext context_;
    framework::ParamSetter setter_{context_};
    std::optional<tonvik_plugin::SnapshotBuffer::Writer> snapshots_; // the audio side's ends, unused
    std::optional<tonvik_plugin::SampleRing::Producer> samples_;
    std::optional<tonvik_editor::EditorData> data_;
    float width_;
    Probe probe_;
    std::unique_ptr<tonvik_test::ViewHarness> harness_;
};

} // namespace bar_test
