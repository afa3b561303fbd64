// The dashboard drawn in a real 1100 × 740 window and driven with real pointer and key input: the panel grid
// (drag and drop, span and height controls, removal), the header, the layout bar with its presets and the
// reference-target editor window.
#include "test_support/other_user.h"
#include "test_support/view_harness.h"

#include "tonvik_ui/panels/layout_bar.h"
#include "tonvik_ui/panels/target_editor.h"
#include "tonvik_ui/ui.h"

#include "tonvik_ui/modules.h"
#include "tonvik_ui/panels/grid.h"
#include "tonvik_ui/panels/render.h"

#include <tonvik_targets/model.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <tuple>

// Last: Xlib defines macros with common names.
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;
namespace state = tonvik_core::state;
namespace panels = tonvik_ui::panels;
namespace theme = tonvik_ui::theme;
using state::ModuleKind;
using tonvik_test::Rgb;
using tonvik_test::rgb;

std::vector<tonvik_targets::model::ReferenceTarget> builtin_targets() {
    auto file = tonvik_targets::model::read_builtin_file(tonvik_targets::model::builtin_targets_json());
    auto presets = file.value().presets;
    for (auto& t : presets)
        t.builtin = true;
    return presets;
}

// The dashboard filling a 1100 × 740 window, its configuration directory a temporary one.
class DashboardRender : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tonvik-dashboard-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) saved_config = old;
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
        // A short list, so that the target editor's list does not scroll: three built-in targets and one
        // without loudness.
        for (auto& t : builtin_targets())
            if (t.id == "spotify" || t.id == "apple-music" || t.id == "youtube" || t.id == "cd-master")
                targets.push_back(t);
        modules = std::make_unique<tonvik_ui::modules::Modules>();
        harness = std::make_unique<tonvik_test::ViewHarness>(ImVec2(1100, 740));
    }
    void TearDown() override {
        harness.reset();
        if (saved_config) {
            setenv("XDG_CONFIG_HOME", saved_config->c_str(), 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
        fs::remove_all(dir);
    }

    // Draws the dashboard from the next frame on; every frame's requests are collected in `out`.
    void show() {
        harness->show(ImRect(margin, margin, window.x - margin, window.y - margin), [this] {
            theme::apply_to_style(theme::Theme::preset(st.theme), ImGui::GetStyle()); // as the editor does
            if (!presets) presets = tonvik_core::config::load_layout_presets();       // as the editor does
            const panels::DashboardInputs inputs{snapshot, history, targets, 48000.0, nullptr, *presets};
            panels::RenderOutput frame = panels::render(st, *modules, inputs);
            out.edits.insert(out.edits.end(), frame.edits.begin(), frame.edits.end());
            if (frame.window_size) out.window_size = frame.window_size;
            if (frame.preset_change) {
                ++preset_changes;
                last_preset_change = frame.preset_change;
                // The editor carries the change out once it has released the state.
                if (commit_presets) {
                    if (const auto error = tonvik_core::config::save_preset_change(
                            *presets, unsaved, *frame.preset_change, std::chrono::milliseconds(0)))
                        preset_save_error = error;
                }
            }
            out.reset = out.reset || frame.reset;
            if (frame.window_size) ++window_size_frames;
            measure();
        });
        harness->frames();
    }
    template <class F> auto with_state(F f) {
        decltype(f()) r;
        harness->locked([&] { r = f(); });
        return r;
    }
    // Widths of the widgets the tests aim at, measured with the window's own fonts and style.
    void measure() {
        const ImGuiStyle& style = ImGui::GetStyle();
        spacing = style.ItemSpacing.x;
        for (const char* text : {"\u00d7",
                                 "+",
                                 "\u2212",
                                 "\u21942",
                                 "\u21941",
                                 "\u21943",
                                 "1r",
                                 "2r",
                                 "3r",
                                 "\u270e",
                                 "S",
                                 "M",
                                 "L",
                                 "A\u2212",
                                 "100%",
                                 "A+",
                                 "Reset",
                                 "copy",
                                 "edit",
                                 "delete",
                                 "Save",
                                 "Save\u2026",
                                 "New target\u2026",
                                 "104px",
                                 "Kick ## Bass",
                                 "\u2026",
                                 "W"})
            widths[text] = window_host::text_size(nullptr, ImGui::GetFontSize(), text).x; // whole, "##" too
        for (const auto& [text, size] : {std::pair<const char*, float>{"size", 9.0f},
                                         {"text", 9.0f},
                                         {"GRID", 8.5f},
                                         {"ROW", 8.5f},
                                         {"104px", 9.0f}})
            widths[std::string("label:") + text] =
                window_host::text_size(tonvik_ui::ui::font(tonvik_ui::ui::Family::Proportional, size), size,
                                       text)
                    .x;
        padding = style.FramePadding.x;
        frame_height = ImGui::GetFrameHeight();
        font_size = ImGui::GetFontSize();
        editor.reset();
        if (ImGuiWindow* w = ImGui::FindWindowByName("###tonvik-target-editor"); w && w->Active)
            editor = w->ContentRegionRect;
        popup.reset();
        ImGuiContext& g = *GImGui;
        if (!g.OpenPopupStack.empty() && g.OpenPopupStack.back().Window &&
            g.OpenPopupStack.back().Window->Active)
            popup = g.OpenPopupStack.back().Window->ContentRegionRect;
        shown_presets = *presets;
        draft.reset();
        if (const auto* d = window_host::temp_get<panels::TargetDraft>(
                window_host::temp_id(panels::target_editor_draft_id)))
            draft = *d;
    }
    float button_width(const std::string& text) {
        float w = 0;
        harness->locked([&] { w = widths[text] + 2 * padding; });
        return w;
    }
    float width_of(const std::string& key) {
        float w = 0;
        harness->locked([&] { w = widths[key]; });
        return w;
    }
    // The rows above the grid: the header (24 points), the controls row, then the layout bar's lines of
    // chips.
    float controls_top() { return margin + 24 + 4; }
    float bar_top() {
        return controls_top() + with_state([&] { return frame_height; }) + 4;
    }
    // Left edges of a wrapping row's items of the given widths (items 8 points apart, lines `line` tall).
    // Each group (first item, item count) wraps as one.
    std::vector<ImVec2> flow(const std::vector<float>& item_widths, float line,
                             const std::map<std::size_t, std::size_t>& groups = {}) {
        std::vector<ImVec2> at;
        float x = margin, y = 0;
        const float sp = with_state([&] { return spacing; });
        for (std::size_t i = 0; i < item_widths.size(); ++i) {
            float room = item_widths[i];
            if (const auto g = groups.find(i); g != groups.end())
                for (std::size_t k = i + 1; k < i + g->second; ++k)
                    room += sp + item_widths[k];
            if (i > 0) {
                x += sp;
                if (x + room > 1100 - margin) {
                    x = margin;
                    y += line + 4;
                }
            }
            at.push_back({x, y});
            x += item_widths[i];
        }
        return at;
    }
    // The layout bar's items, in order: 15 chips, space, GRID, 8 cells, space, ROW, −, label, +, presets,
    // "Save…" (or the name field). GRID with its cells and ROW with its control wrap as one.
    std::vector<ImVec2> layout_bar_items() {
        std::vector<float> w;
        const auto layout = with_state([&] { return st.layout; });
        for (std::size_t k = 0; k < state::module_kind_count; ++k) {
            const auto kind = ModuleKind(k);
            w.push_back(panels::chip_width(kind, panels::chip_on(layout, kind)));
        }
        w.push_back(6);
        w.push_back(width_of("label:GRID"));
        for (int n = 0; n < 8; ++n)
            w.push_back(17);
        w.push_back(6);
        w.push_back(width_of("label:ROW"));
        w.push_back(button_width("\u2212"));
        w.push_back(width_of("label:104px"));
        w.push_back(button_width("+"));
        w.push_back(96);
        w.push_back(button_width("Save\u2026"));
        const std::size_t grid = state::module_kind_count + 1, row = grid + 10;
        auto at = flow(w, panels::chip_height, {{grid, 9}, {row, 4}});
        for (auto& p : at)
            p.y += bar_top();
        return at;
    }
    // The controls row's items, in order: theme, target, ✎, "size", S, M, L, space, "text", A−, 100%, A+,
    // Reset.
    std::vector<ImVec2> controls_items() {
        const std::vector<float> w{86,
                                   150,
                                   button_width("\u270e"),
                                   width_of("label:size"),
                                   button_width("S"),
                                   button_width("M"),
                                   button_width("L"),
                                   4,
                                   width_of("label:text"),
                                   button_width("A\u2212"),
                                   button_width("100%"),
                                   button_width("A+"),
                                   button_width("Reset")};
        auto at = flow(w, with_state([&] { return frame_height; }));
        for (auto& p : at)
            p.y += controls_top();
        return at;
    }
    void click_control(int index, const char* text) {
        const ImVec2 at = controls_items()[std::size_t(index)];
        click(at.x + button_width(text) / 2, at.y + with_state([&] { return frame_height; }) / 2);
    }

    void key(unsigned long keysym) {
        Display* d = harness->host();
        const KeyCode code = XKeysymToKeycode(d, keysym);
        const bool shift = XkbKeycodeToKeysym(d, code, 0, 0) != keysym;
        const KeyCode shift_code = XKeysymToKeycode(d, XK_Shift_L);
        if (shift) XTestFakeKeyEvent(d, shift_code, True, CurrentTime);
        XTestFakeKeyEvent(d, code, True, CurrentTime);
        XTestFakeKeyEvent(d, code, False, CurrentTime);
        if (shift) XTestFakeKeyEvent(d, shift_code, False, CurrentTime);
        XSync(d, False);
        harness->frames(1);
    }
    void type(const std::string& text) {
        for (char c : text) {
            const std::string name = c == ' ' ? "space" : c == '!' ? "exclam" : std::string(1, c);
            key(XStringToKeysym(name.c_str()));
        }
    }
    // Saves the arrangement as a preset of this name, as the user does: "Save…", the name, Enter.
    void save_as(const std::string& name) {
        const auto items = layout_bar_items();
        const ImVec2 save = items.back();
        click(save.x + 10, save.y + 10); // "Save…" becomes the name field, which takes the keyboard
        click(save.x + 40, save.y + 10);
        type(name);
        key(XK_Return);
    }
    // The centre of a title bar control of `card`, counted from the right: 0 "×", 1 "+" (wider), 3 "−"
    // (narrower), 4 "+" (taller), 6 "−" (shorter); the labels 2 and 5 show `span` and `rows`.
    ImVec2 control(const ImRect& card, int index, int span, int rows) {
        const std::string texts[] = {"\u00d7", "+", "\u2194" + std::to_string(span),
                                     "\u2212", "+", std::to_string(rows) + "r",
                                     "\u2212"};
        float right = card.Max.x - 6;
        float centre = 0;
        harness->locked([&] {
            for (int i = 0; i <= index; ++i) {
                const bool is_label = i == 2 || i == 5;
                const float w = widths[texts[i]] + (is_label ? 0 : 2 * padding);
                centre = right - w / 2;
                right -= w + spacing / 2;
            }
        });
        return {centre, card.Min.y + 6 + 9};
    }
    void drag(ImVec2 from, ImVec2 to, bool release = true) {
        harness->move_to(from.x, from.y);
        harness->frames(2);
        harness->button(1, true);
        harness->frames(2);
        for (int i = 1; i <= 4; ++i) {
            harness->move_to(from.x + (to.x - from.x) * float(i) / 4,
                             from.y + (to.y - from.y) * float(i) / 4);
            harness->frames(2);
        }
        if (release) {
            harness->button(1, false);
            harness->frames(2);
        }
    }
    void set_layout(const state::LayoutState& layout) {
        harness->locked([&] { st.layout = layout; });
        harness->frames();
    }

    // The top of the panel grid, in points: the first rows at x 200 (or `x`) that show a card's colour for 20
    // points.
    int grid_top(float x = 200) {
        const Rgb panel = rgb(theme::Theme::preset(with_state([&] { return st.theme; })).panel);
        for (int y = 0; y < 700; ++y) {
            bool run = true;
            for (int dy = 0; dy < 20 && run; dy += 2)
                run = harness->pixel(int(x * scale), int((y + dy) * scale)) == panel;
            if (run) return y - 1; // the card's one-point edge is above
        }
        ADD_FAILURE() << "no card found";
        return 0;
    }
    // The card rectangles of the current layout in window points (no vertical scroll bar in these layouts).
    std::vector<std::pair<ModuleKind, ImRect>> cards(float x = 200) {
        const auto placement =
            with_state([&] { return panels::place_panels(st.layout, window.x - 2 * margin); });
        const float top = float(grid_top(x));
        std::vector<std::pair<ModuleKind, ImRect>> out_cards;
        for (const auto& s : placement.slots)
            out_cards.push_back({s.kind, ImRect(margin + s.x, top + s.y, margin + s.x2, top + s.y2)});
        return out_cards;
    }
    ImRect card(ModuleKind kind) {
        for (const auto& [k, r] : cards())
            if (k == kind) return r;
        ADD_FAILURE() << "no card of kind " << int(kind);
        return {};
    }
    void click(float x, float y) {
        harness->move_to(x, y);
        harness->frames(2);
        harness->button(1, true);
        harness->frames(2);
        harness->button(1, false);
        harness->frames(2);
    }

    // Four small panels in three columns, one row of 64 points each.
    static state::LayoutState four_panels() {
        state::LayoutState layout;
        layout.columns = 3;
        layout.row_height = 64;
        layout.order = {ModuleKind::spectrum, ModuleKind::levels, ModuleKind::meter, ModuleKind::scope};
        layout.heights.clear();
        layout.spans.clear();
        for (ModuleKind k : layout.order)
            layout.heights[k] = 1;
        return layout;
    }

    fs::path dir;
    std::optional<std::string> saved_config;
    std::vector<tonvik_targets::model::ReferenceTarget> targets;
    std::unique_ptr<tonvik_ui::modules::Modules> modules;
    std::unique_ptr<tonvik_test::ViewHarness> harness;
    tonvik_dsp::engine::MeterSnapshot snapshot;
    tonvik_ui::samples::SampleHistory history;
    state::InstanceState st;
    panels::RenderOutput out;
    int window_size_frames = 0;
    bool commit_presets = true; // the preset changes handed out are carried out, as the editor does
    int preset_changes = 0;     // preset changes handed out
    std::optional<panels::PresetChange> last_preset_change;
    std::error_code preset_save_error; // the last failed save_preset_change
    std::optional<std::vector<tonvik_core::config::LayoutPreset>> presets; // the editor's list, read once
    std::vector<panels::PresetChange> unsaved;                             // and its changes not saved yet
    static constexpr float margin = 12; // the editor's central region sits this far inside the window
    ImVec2 window{1100, 740};           // the window's size in points
    double scale = 1;                   // device pixels per point

    // Measured on the GUI thread each frame (read under the lock).
    std::map<std::string, float> widths;
    float spacing = 0, padding = 0, frame_height = 0, font_size = 0;
    std::optional<ImRect> editor;             // the target editor window's contents, while open
    std::optional<ImRect> popup;              // the open popup's contents
    std::optional<panels::TargetDraft> draft; // the target editor's form
    std::vector<tonvik_core::config::LayoutPreset> shown_presets; // the layout bar's list
};

// A measured signal, so that every view has numbers to show.
void loud_snapshot(tonvik_dsp::engine::MeterSnapshot& s) {
    s.momentary = -17.2f;
    s.short_term = -18.1f;
    s.integrated = -18.7f;
    s.lra = 6.3f;
    s.tp_max = -0.4f;
    s.tp_l = s.tp_r = -0.6f;
    s.peak_l = s.peak_r = -0.8f;
    s.rms_l = s.rms_r = -20.0f;
    s.rms_mid = -20.5f;
    s.rms_side = -32.0f;
    s.peak_mid = -1.0f;
    s.peak_side = -12.0f;
    s.crest = 12.4f;
    s.plr = 18.3f;
    s.correlation = 0.8f;
    s.channels = 2;
}

TEST_F(DashboardRender, TheDefaultDashboardAtMediumSize) {
    show();
    harness->frames(5);
    const theme::Theme t = theme::Theme::preset("aurora");
    EXPECT_EQ(harness->pixel(1080, 20), rgb(t.bg)) << "background beside the header";
    harness->locked([&] { loud_snapshot(snapshot); }); // numbers in every view, for the picture
    harness->frames(3);
    harness->capture("dashboard");
}

TEST_F(DashboardRender, CardsStandWhereThePlacementPutsThem) {
    show();
    set_layout(four_panels());
    const theme::Theme t = theme::Theme::preset("aurora");
    const auto all = cards();
    ASSERT_EQ(all.size(), 4u);
    for (const auto& [kind, r] : all) {
        // The card's fill just inside its left edge, under the title; the gap to its left is background.
        EXPECT_EQ(harness->pixel(int(r.Min.x) + 3, int(r.GetCenter().y)), rgb(t.panel)) << int(kind);
        if (r.Min.x > margin) {
            EXPECT_EQ(harness->pixel(int(r.Min.x) - 5, int(r.GetCenter().y)), rgb(t.bg));
        }
        // The body, inside the card's margins, is painted by the module's view.
        EXPECT_NE(harness->pixel(int(r.GetCenter().x), int(r.Max.y) - 10), rgb(t.panel)) << int(kind);
    }
    // Below the last row: background.
    EXPECT_EQ(harness->pixel(550, int(all[3].second.Max.y) + 6), rgb(t.bg));
    harness->capture("dashboard-grid");
}

TEST_F(DashboardRender, DraggingATitleOntoAnotherPanelReordersWhileTheButtonIsHeld) {
    show();
    set_layout(four_panels());
    const ImRect levels = card(ModuleKind::levels), scope = card(ModuleKind::scope);
    // Grab the title of "Levels" and hold it over "Scope".
    drag(ImVec2(levels.Min.x + 16, levels.Min.y + 15), scope.GetCenter(), false);
    using K = ModuleKind;
    EXPECT_EQ(with_state([&] { return st.layout.order; }),
              (std::vector<K>{K::spectrum, K::meter, K::scope, K::levels}));
    // The dragged panel (now where the pointer is) is dimmed.
    const theme::Theme t = theme::Theme::preset("aurora");
    const ImRect moved = card(K::levels);
    EXPECT_LT(harness->pixel(int(moved.Min.x) + 3, int(moved.GetCenter().y)).g, rgb(t.panel).g);
    harness->capture("dashboard-drag");
    harness->button(1, false);
    harness->frames(2);
    // Once released, moving over another panel changes nothing.
    harness->move_to(card(K::spectrum).GetCenter().x, card(K::spectrum).GetCenter().y);
    harness->frames(3);
    EXPECT_EQ(with_state([&] { return st.layout.order; }),
              (std::vector<K>{K::spectrum, K::meter, K::scope, K::levels}));
    EXPECT_EQ(harness->pixel(int(moved.Min.x) + 3, int(moved.GetCenter().y)), rgb(t.panel))
        << "no longer dimmed";
    // Dragging "Scope" onto "Spectrum" puts it first.
    drag(ImVec2(card(K::scope).Min.x + 14, card(K::scope).Min.y + 15), card(K::spectrum).GetCenter());
    EXPECT_EQ(with_state([&] { return st.layout.order; }),
              (std::vector<K>{K::scope, K::spectrum, K::meter, K::levels}));
}

TEST_F(DashboardRender, TitleControlsWidenNarrowHeightenAndRemove) {
    using K = ModuleKind;
    show();
    set_layout(four_panels());
    const theme::Theme t = theme::Theme::preset("aurora");
    const ImRect spectrum = card(K::spectrum);
    const int gap_x = int(spectrum.Max.x) + 5, mid_y = int(spectrum.Min.y) + 4; // above the title
    EXPECT_EQ(harness->pixel(gap_x, mid_y), rgb(t.bg));

    auto clicked = [&](K kind, int index) {
        const auto [span, rows] = with_state([&] {
            return std::pair<int, int>(panels::panel_span(st.layout, kind, 3),
                                       panels::panel_rows(st.layout, kind));
        });
        const ImVec2 at = control(card(kind), index, span, rows);
        click(at.x, at.y);
    };
    clicked(K::spectrum, 1); // wider
    EXPECT_EQ(with_state([&] { return st.layout.spans; }), (std::map<K, std::uint8_t>{{K::spectrum, 2}}));
    EXPECT_EQ(harness->pixel(gap_x, mid_y), rgb(t.panel)) << "the card now covers the gap";
    clicked(K::spectrum, 3); // narrower
    EXPECT_EQ(with_state([&] { return st.layout.spans; }), (std::map<K, std::uint8_t>{{K::spectrum, 1}}));
    clicked(K::spectrum, 6); // shorter: already one row
    clicked(K::spectrum, 4); // taller
    EXPECT_EQ(with_state([&] { return st.layout.heights.at(K::spectrum); }), 2);
    EXPECT_EQ(card(K::spectrum).GetHeight(), 2 * 64 + 10);

    const ImRect meter = card(K::meter);
    clicked(K::meter, 0); // ×
    EXPECT_EQ(with_state([&] { return st.layout.enabled; }), (std::map<K, bool>{{K::meter, false}}));
    EXPECT_EQ(with_state([&] { return st.layout.order.size(); }), 4u) << "the kind stays in the order";
    const auto shown = cards();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[2].first, K::scope) << "the scope takes the meter's place";
    EXPECT_EQ(shown[2].second.Min.x, meter.Min.x);
}

TEST_F(DashboardRender, OverTargetBadgeOnlyForAFailingVerdict) {
    const theme::Theme t = theme::Theme::preset("aurora");
    struct Case {
        float integrated, tp_max;
        const char* target;
        bool badge;
    };
    show();
    for (const Case& c : {
             Case{-5.0f, -3.0f, "spotify", true},   // too loud
             Case{-14.0f, 0.5f, "spotify", true},   // true peak over the ceiling
             Case{-30.0f, -3.0f, "spotify", false}, // too quiet only: a warning
             Case{-14.0f, -3.0f, "spotify", false}, // on target
             Case{-5.0f, -3.0f, "no-such", false},  // nothing selected
         }) {
        harness->locked([&] {
            snapshot.integrated = c.integrated;
            snapshot.tp_max = c.tp_max;
            st.target = state::TargetRef::built_in(c.target);
        });
        harness->frames(2);
        // The badge's border, at its left end halfway down; the pulsing dot 11 points further in.
        const int x = int(1100 - margin - 112), y = int(margin + 12);
        EXPECT_EQ(tonvik_test::distance(harness->pixel(x, y), rgb(t.bg)) > 30, c.badge)
            << c.integrated << " " << c.tp_max << " " << c.target << " " << harness->pixel(x, y);
        if (c.badge && c.integrated == -5.0f) harness->capture("dashboard-over-target");
    }
}

TEST_F(DashboardRender, HeaderControlsHandOutSizeAndResetAndStepTheZoom) {
    show();
    click_control(5, "M");
    EXPECT_EQ(out.window_size, (std::pair<std::uint32_t, std::uint32_t>{1100, 740}));
    EXPECT_EQ(window_size_frames, 1) << "in the frame of the click only";
    click_control(11, "A+");
    EXPECT_EQ(with_state([&] { return st.ui_zoom; }), 1.1f);
    click_control(9, "A\u2212");
    EXPECT_EQ(with_state([&] { return st.ui_zoom; }), 1.0f);
    EXPECT_FALSE(out.reset);
    click_control(12, "Reset");
    EXPECT_TRUE(out.reset);
    // "✎" opens the target editor window and closes it again.
    EXPECT_FALSE(with_state([&] { return editor.has_value(); }));
    click_control(2, "\u270e");
    EXPECT_TRUE(with_state([&] { return editor.has_value(); }));
    click_control(2, "\u270e");
    EXPECT_FALSE(with_state([&] { return editor.has_value(); }));
}

TEST_F(DashboardRender, AChipHidesAndShowsItsPanel) {
    show();
    const auto chips = layout_bar_items();
    const ImVec2 levels = chips[std::size_t(ModuleKind::levels)];
    const float w = panels::chip_width(ModuleKind::levels, true);
    const theme::Theme t = theme::Theme::preset("aurora");
    EXPECT_NE(harness->pixel(int(levels.x + w - 8), int(levels.y + 10)), rgb(t.bg)) << "filled while on";
    click(levels.x + w / 2, levels.y + 10);
    EXPECT_EQ(with_state([&] { return st.layout.enabled; }),
              (std::map<ModuleKind, bool>{{ModuleKind::levels, false}}));
    EXPECT_TRUE(std::ranges::none_of(cards(), [](const auto& c) { return c.first == ModuleKind::levels; }));
    EXPECT_EQ(harness->pixel(int(levels.x + w - 14), int(levels.y + 10)), rgb(t.bg)) << "empty while off";
    click(levels.x + 20, levels.y + 10);
    EXPECT_EQ(with_state([&] { return st.layout.enabled; }),
              (std::map<ModuleKind, bool>{{ModuleKind::levels, true}}));
}

TEST_F(DashboardRender, PresetsAreSavedReplacedAndDeletedInLayoutsJson) {
    show();
    save_as(" Mix ");
    auto stored = tonvik_core::config::load_layout_presets();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].name, "Mix") << "trimmed";
    EXPECT_EQ(stored[0].layout, state::LayoutState());

    // Three columns, saved under the same name: the preset is replaced.
    const auto items = layout_bar_items();
    const ImVec2 cell3 = items[state::module_kind_count + 2 + 2];
    click(cell3.x + 8, cell3.y + 10);
    ASSERT_EQ(with_state([&] { return int(st.layout.columns); }), 3);
    save_as("Mix");
    stored = tonvik_core::config::load_layout_presets();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].layout.columns, 3);

    // Applying "Default" from the combo leaves the list alone; the preset brings the three columns back.
    const ImVec2 combo = layout_bar_items()[layout_bar_items().size() - 2];
    click(combo.x + 40, combo.y + 10);
    ASSERT_TRUE(with_state([&] { return popup.has_value(); }));
    const ImRect content = *with_state([&] { return popup; });
    const float line = with_state([&] { return font_size; }) + 4;
    click(content.Min.x + 10, content.Min.y + line * 0.5f); // "Default"
    EXPECT_EQ(with_state([&] { return int(st.layout.columns); }), 8);
    click(combo.x + 40, combo.y + 10);
    const ImRect again = *with_state([&] { return popup; });
    const float preset_row = again.Min.y + 2 * line + 5 + line * 0.5f;
    click(again.Min.x + 10, preset_row); // "Mix"
    EXPECT_EQ(with_state([&] { return int(st.layout.columns); }), 3);
    EXPECT_EQ(tonvik_core::config::load_layout_presets().size(), 1u);

    // Its "×" deletes it; the file is rewritten with an empty list.
    click(combo.x + 40, combo.y + 10);
    const ImRect third = *with_state([&] { return popup; });
    harness->capture("dashboard-presets");
    click(third.Max.x - button_width("\u00d7") / 2, preset_row);
    EXPECT_TRUE(tonvik_core::config::load_layout_presets().empty());
    EXPECT_TRUE(fs::exists(dir / "com.Quorbell.Tonvik" / "layouts.json"));
}

// The dashboard itself writes no file (it is drawn under the instance state's lock): a preset saved is
// handed out once, and only carrying it out writes layouts.json and puts it in the list shown.
TEST_F(DashboardRender, APresetSaveIsHandedOutNotWritten) {
    commit_presets = false;
    show();
    save_as("Mix");
    harness->frames(3);
    EXPECT_FALSE(fs::exists(dir / "com.Quorbell.Tonvik" / "layouts.json"));
    harness->locked([&] {
        EXPECT_EQ(preset_changes, 1);
        ASSERT_TRUE(last_preset_change);
        EXPECT_EQ(*last_preset_change, panels::PresetChange(panels::PresetSave{"Mix", state::LayoutState()}));
        EXPECT_TRUE(shown_presets.empty());
    });
}

// With the configuration folder read-only, a saved preset shows in the list and the frame hands out why it
// could not be written; once the folder is writable, the next save writes both, in order.
TEST_F(DashboardRender, APresetSaveThatFailsIsHandedOutAndWrittenWithTheNext) {
    const fs::path folder = dir / "com.Quorbell.Tonvik";
    fs::create_directories(folder);
    fs::permissions(dir, fs::perms(0755));
    fs::permissions(folder, fs::perms(0555));
    show();
    {
        tonvik_test::AsAnotherUser other_user;
        save_as("pA");
    }
    harness->locked([&] {
        EXPECT_EQ(preset_save_error, std::errc::permission_denied);
        ASSERT_EQ(shown_presets.size(), 1u);
        EXPECT_EQ(shown_presets[0].name, "pA");
        preset_save_error.clear();
    });
    EXPECT_FALSE(fs::exists(folder / "layouts.json"));

    fs::permissions(folder, fs::perms(0755));
    save_as("pB");
    const auto stored = tonvik_core::config::load_layout_presets();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].name, "pA");
    EXPECT_EQ(stored[1].name, "pB");
    harness->locked([&] {
        EXPECT_FALSE(preset_save_error);
        EXPECT_EQ(shown_presets, stored);
    });
}

TEST_F(DashboardRender, TheTargetEditorHandsOutWhatItSavesAndDeletes) {
    using panels::TargetEdit;
    show();
    click_control(2, "\u270e");
    ASSERT_TRUE(with_state([&] { return editor.has_value(); }));
    const float font = with_state([&] { return font_size; });
    const float frame = with_state([&] { return frame_height; });
    // Geometry of the window's contents: the list, a separator, "New target…", a separator, the form.
    auto content = [&] { return *with_state([&] { return editor; }); };
    auto row_y = [&](std::size_t i) { return content().Min.y + float(i) * (font + 4) + font / 2; };
    auto list_height = [&] { return float(with_state([&] { return targets.size(); })) * (font + 4) - 4; };
    auto new_target = [&] {
        return ImVec2(content().Min.x + 20, content().Min.y + list_height() + 4 + 1 + 4 + frame / 2);
    };
    auto form_top = [&] { return new_target().y + frame / 2 + 4 + 1 + 4; };
    auto name_field = [&] { return ImVec2(content().Max.x - 10, form_top() + 2 + frame / 2); };
    auto save = [&](bool error_shown) {
        const float y =
            form_top() + 5 * (frame + 4) + 4 + (error_shown ? font * 0 + 9 * 1.3f + 4 : 0) + frame / 2;
        return ImVec2(content().Min.x + 10, y);
    };
    auto upserted = [&](std::size_t i) { return std::get<TargetEdit::Upsert>(out.edits.at(i).edit).target; };

    // A new target: the name typed with blanks around it.
    click(new_target().x, new_target().y);
    ASSERT_TRUE(with_state([&] { return draft.has_value(); }));
    click(name_field().x, name_field().y);
    type("  My Master!  ");
    harness->capture("dashboard-target-editor");
    click(save(false).x, save(false).y);
    ASSERT_EQ(out.edits.size(), 1u);
    auto t = upserted(0);
    EXPECT_EQ(t.id, "my-master");
    EXPECT_EQ(t.name, "My Master!");
    EXPECT_EQ(t.lufs, -14.0f);
    EXPECT_EQ(t.true_peak_max_dbtp, -1.0f);
    EXPECT_TRUE(std::holds_alternative<tonvik_targets::model::Ceiling>(t.mode));
    EXPECT_EQ(t.source, "user");
    EXPECT_FALSE(t.builtin);
    EXPECT_EQ(with_state([&] { return st.target; }), state::TargetRef::user("my-master"));
    EXPECT_FALSE(with_state([&] { return draft.has_value(); })) << "the form closed";
    // The shell stores it; the list shows it after the built-in targets.
    harness->locked([&] { targets.push_back(t); });
    harness->frames(2);

    // An empty name is refused and the form stays open.
    click(new_target().x, new_target().y);
    click(name_field().x, name_field().y);
    click(save(false).x, save(false).y);
    EXPECT_EQ(out.edits.size(), 1u);
    EXPECT_EQ(with_state([&] { return draft->error; }), panels::empty_name_message);

    // "copy" of spotify (row 0) replaces the form; saved, it gets an id of its own.
    click(content().Max.x - button_width("copy") / 2, row_y(0));
    EXPECT_EQ(with_state([&] { return draft->name; }), "Spotify (copy)");
    click(save(false).x, save(false).y);
    ASSERT_EQ(out.edits.size(), 2u);
    EXPECT_EQ(upserted(1).id, "spotify-copy");
    EXPECT_EQ(upserted(1).lufs, -14.0f);

    // "edit" of the user target keeps its id when the name changes.
    const float sp = with_state([&] { return spacing; }) / 2;
    const std::size_t user_row = 4;
    harness->capture("dashboard-target-list");
    click(content().Max.x - button_width("delete") - sp - button_width("edit") / 2, row_y(user_row));
    EXPECT_EQ(with_state([&] { return draft->editing_id; }), "my-master");
    click(name_field().x, name_field().y);
    key(XK_End);
    type("2");
    click(save(false).x, save(false).y);
    ASSERT_EQ(out.edits.size(), 3u);
    EXPECT_EQ(upserted(2).id, "my-master");
    EXPECT_EQ(upserted(2).name, "My Master!2");

    // "delete" hands out the id at once and leaves the selection alone.
    harness->locked([&] { st.target = state::TargetRef::user("my-master"); });
    click(content().Max.x - button_width("delete") / 2, row_y(user_row));
    ASSERT_EQ(out.edits.size(), 4u);
    EXPECT_EQ(std::get<TargetEdit::Delete>(out.edits[3].edit).id, "my-master");
    EXPECT_EQ(with_state([&] { return st.target; }), state::TargetRef::user("my-master"));
}

// The rightmost column of `r` (window points) holding a pixel far from the colour most of `r` has: where
// the text drawn on a plain frame ends.
int text_end(tonvik_test::ViewHarness& h, const ImRect& r) {
    const int x0 = int(r.Min.x), y0 = int(r.Min.y), x1 = int(r.Max.x), y1 = int(r.Max.y);
    const std::vector<Rgb> px = h.pixels(x0, y0, x1, y1);
    std::map<std::tuple<int, int, int>, int> counts;
    for (const Rgb& p : px)
        ++counts[{p.r, p.g, p.b}];
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    const auto [r0, g0, b0] = most->first;
    int end = -1;
    for (int y = 0; y < y1 - y0; ++y)
        for (int x = 0; x < x1 - x0; ++x)
            if (tonvik_test::distance(px[std::size_t(y * (x1 - x0) + x)], Rgb{r0, g0, b0}) > 60)
                end = std::max(end, x0 + x);
    return end;
}

// Names with "##", "###" or "%" are drawn whole and are never ids: two targets of one name are two entries.
TEST_F(DashboardRender, TargetNamesAreDrawnWholeAndEntriesOfOneNameStayDistinct) {
    auto kick = targets[0];
    kick.builtin = false;
    kick.name = "Kick ## Bass";
    kick.id = "kick-1";
    targets.push_back(kick);
    kick.id = "kick-2";
    targets.push_back(kick);
    st.target = state::TargetRef::user("kick-1");
    show();
    const ImVec2 picker = controls_items()[1];
    const float frame = with_state([&] { return frame_height; });
    const float pad = with_state([&] { return padding; });
    const ImRect text_area(picker.x + 1, picker.y + 2, picker.x + 150 - frame, picker.y + frame - 2);
    const float whole = width_of("Kick ## Bass");
    EXPECT_NEAR(float(text_end(*harness, text_area)) + 1 - (picker.x + pad), whole, 3.0f)
        << "the closed text ends where the whole name ends";
    harness->capture("dashboard-target-name");

    // The list: the second entry of that name is its own item.
    click(picker.x + 75, picker.y + frame / 2);
    ASSERT_TRUE(with_state([&] { return popup.has_value(); }));
    const ImRect list = *with_state([&] { return popup; });
    const float line = with_state([&] { return font_size; }) + 4;
    const float entry_y = list.Min.y + float(targets.size() - 1) * line + line / 2;
    EXPECT_NEAR(float(text_end(*harness, ImRect(list.Min.x, entry_y - line / 2 + 1, list.Max.x,
                                                entry_y + line / 2 - 1))) +
                    1 - list.Min.x,
                whole, 3.0f);
    click(list.Min.x + 10, entry_y);
    EXPECT_EQ(with_state([&] { return st.target; }), state::TargetRef::user("kick-2"));
}

// A target name too long for the picker is cut with "…" to end a frame padding before the arrow, as late as
// that allows (at most "…" and one character earlier), not clipped under the arrow.
TEST_F(DashboardRender, ALongTargetNameIsCutBeforeThePickersArrow) {
    auto target = targets[0];
    target.builtin = false;
    target.name = "Target name that is exactly c" + std::string(71, 'x');
    target.id = "long-name";
    targets.push_back(target);
    st.target = state::TargetRef::user("long-name");
    show();
    const ImVec2 picker = controls_items()[1];
    const float frame = with_state([&] { return frame_height; });
    const float pad = with_state([&] { return padding; });
    const float arrow = picker.x + 150 - frame;
    const float end =
        float(text_end(*harness, ImRect(picker.x + 1, picker.y + 2, arrow, picker.y + frame - 2))) + 1;
    harness->capture("dashboard-long-target-name");
    EXPECT_LE(end, arrow - pad + 1) << "the text ends before the arrow";
    EXPECT_GE(end, arrow - pad - width_of("\u2026") - width_of("W") - 1) << "and fills its room";
}

// Presets whose names Dear ImGui would read as ids or formats are listed whole and each applies its own
// layout.
TEST_F(DashboardRender, PresetNamesThatLookLikeIdsOrFormatsAreEntriesOfTheirOwn) {
    const std::vector<std::string> names = {"Mix ## live", "##", "###x", "a##", "100% loud"};
    std::vector<tonvik_core::config::LayoutPreset> presets;
    for (std::size_t i = 0; i < names.size(); ++i) {
        state::LayoutState layout;
        layout.columns = std::uint8_t(i + 2);
        presets.push_back({names[i], layout});
    }
    ASSERT_FALSE(tonvik_core::config::save_layout_presets(presets));
    show();
    const auto items = layout_bar_items();
    const ImVec2 combo = items[items.size() - 2];
    const float line = with_state([&] { return font_size; }) + 4;
    for (std::size_t i = 0; i < names.size(); ++i) {
        click(combo.x + 40, combo.y + 10);
        ASSERT_TRUE(with_state([&] { return popup.has_value(); }));
        const ImRect list = *with_state([&] { return popup; });
        const float row = list.Min.y + float(2 + i) * line + 5 + line * 0.5f;
        if (i == 0) harness->capture("dashboard-preset-names");
        // The name's text ends where the whole name does (the "×" at the row's end is left out).
        const float whole =
            with_state([&] { return window_host::text_size(nullptr, font_size, names[i]).x; });
        const ImRect name_area(list.Min.x, row - line / 2 + 1, list.Max.x - button_width("\u00d7") - 8,
                               row + line / 2 - 1);
        EXPECT_NEAR(float(text_end(*harness, name_area)) + 1 - list.Min.x, whole, 3.0f) << names[i];
        click(list.Min.x + 6, row);
        EXPECT_EQ(with_state([&] { return int(st.layout.columns); }), int(i + 2)) << names[i];
    }
}

// --- text that stays inside its place ---

// "Compact 1×1" with six columns, so that every panel is in view at 170 points wide (eight columns scroll).
state::LayoutState compact_in_view() {
    state::LayoutState layout = state::LayoutState::compact();
    layout.columns = 6;
    return layout;
}

// Whether the device pixels of a rectangle given in points all show the colour.
bool all_of_colour(tonvik_test::ViewHarness& h, Rgb colour, ImRect r, double scale) {
    const int x0 = int(r.Min.x * scale), y0 = int(r.Min.y * scale), x1 = int(r.Max.x * scale),
              y1 = int(r.Max.y * scale);
    const auto px = h.pixels(x0, y0, x1, y1);
    return std::ranges::all_of(px, [&](const Rgb& p) { return p == colour; });
}

// In one-column panels each title ends before the title bar's controls: the strip just left of the leftmost
// control ("−") is bare card, with the pointer away and over the panel, at scale 1 and 2.
TEST_F(DashboardRender, PanelTitlesEndBeforeTheirControls) {
    loud_snapshot(snapshot);
    for (const double s : {1.0, 2.0}) {
        SCOPED_TRACE(s);
        if (s != 1.0) {
            harness.reset();
            scale = s;
            window = ImVec2(743, 500);
            harness = std::make_unique<tonvik_test::ViewHarness>(window, scale);
        }
        show();
        set_layout(compact_in_view());
        harness->frames(3);
        const theme::Theme t = theme::Theme::preset("aurora");
        const float minus = button_width("\u2212");
        const auto all = cards(margin + 3); // inside the first card's margin, where no view draws
        for (bool hovered : {false, true}) {
            for (const auto& [kind, r] : all) {
                if (r.Max.y > window.y - margin || r.Max.x > window.x - margin) continue; // scrolled away
                if (hovered) {
                    harness->move_to(r.GetCenter().x, r.Max.y - 8);
                    harness->frames(3);
                }
                const float controls_left = control(r, 6, 1, 1).x - minus / 2;
                const ImRect strip(controls_left - 7, r.Min.y + 8, controls_left - 1, r.Min.y + 22);
                EXPECT_TRUE(all_of_colour(*harness, rgb(t.panel), strip, scale))
                    << panels::panel_title(kind) << (hovered ? ", hovered" : "");
                EXPECT_FALSE(all_of_colour(*harness, rgb(t.panel),
                                           ImRect(r.Min.x + 6, r.Min.y + 8, r.Min.x + 26, r.Min.y + 22),
                                           scale))
                    << panels::panel_title(kind) << ": a title is shown";
            }
        }
        harness->capture(s == 1.0 ? "dashboard-compact" : "dashboard-compact-scale2");
    }
}

// A target name of 100 characters ends before its row's buttons and shows nowhere between them.
TEST_F(DashboardRender, ALongTargetNameEndsBeforeItsButtons) {
    auto mine = targets[0];
    mine.builtin = false;
    mine.id = "long";
    mine.name = std::string(100, 'W');
    targets.push_back(mine);
    show();
    click_control(2, "\u270e");
    ASSERT_TRUE(with_state([&] { return editor.has_value(); }));
    const ImRect list = *with_state([&] { return editor; });
    const float row = with_state([&] { return font_size + ImGui::GetStyle().ItemSpacing.y; });
    const float y = list.Min.y + 4 * row; // the fifth row
    const theme::Theme t = theme::Theme::preset("aurora");
    const Rgb window_bg = harness->pixel(int(list.Max.x) - 2, int(list.Max.y) - 2);
    const float edit =
        list.Max.x - button_width("delete") - with_state([&] { return spacing; }) / 2 - button_width("edit");
    EXPECT_TRUE(all_of_colour(*harness, window_bg, ImRect(edit - 6, y + 1, edit - 1, y + row - 4), 1))
        << "bare before \"edit\"";
    EXPECT_TRUE(all_of_colour(*harness, window_bg,
                              ImRect(list.Max.x - button_width("delete") - 3, y + 1,
                                     list.Max.x - button_width("delete") - 1, y + row - 4),
                              1))
        << "bare between \"edit\" and \"delete\"";
    EXPECT_FALSE(
        all_of_colour(*harness, window_bg, ImRect(list.Min.x, y + 1, list.Min.x + 40, y + row - 4), 1))
        << "the name is there";
    harness->capture("dashboard-target-list-long-name");
    (void)t;
}

} // namespace
