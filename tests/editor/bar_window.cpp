/*
 * Draws the editor's bottom bar in a test window and answers a test's questions about what the
 * toolkit drew. The constructor builds the editor data from new buffer ends and shared flags, then
 * starts the harness, whose GUI thread calls draw() each frame under its lock. Each query writes a
 * request into probe_ under that lock, waits two frames so draw() can fill in the answer, then
 * reads the answer under the lock. draw() lays out the expected row with the toolkit's metrics and
 * records the hovered id, any open popup, tooltip and combo list, and the ids and widths of the
 * watched labels.
 */
#include "bar_window.h"

#include <base/text_fit.h>
#include <tonvik_editor/update.h>
#include <tonvik_ui/ui.h>

#include <cfloat>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>
#include <tuple>

namespace bar_test {

BarWindow::BarWindow(bool services, float window_width, double scale)
    : width_(window_width) {
    // Called before the harness starts its GUI thread, so PATH and HOME are set while this is
    // still the only thread.
    Environment::get();
    if (services) services_ = std::make_shared<tonvik_plugin::standalone::Services>();
    // Without services this registers a null pointer, as in the plug-in.
    tonvik_editor::set_standalone_services(services_);
    auto snapshot_ends = tonvik_plugin::SnapshotBuffer::make();
    auto sample_ends = tonvik_plugin::SampleRing::make();
    // Each make() returns a pair of ends: the first stays here, and the second goes into the
    // editor data.
    snapshots_.emplace(std::move(snapshot_ends.first));
    samples_.emplace(std::move(sample_ends.first));
    data_.emplace(std::move(snapshot_ends.second), std::move(sample_ends.second),
                  std::make_shared<std::atomic<bool>>(false), std::make_shared<std::atomic<float>>(44100.0f),
                  std::make_shared<std::atomic<double>>(std::numeric_limits<double>::quiet_NaN()),
                  std::make_shared<tonvik_plugin::FilePlayer>(), std::make_shared<std::atomic<bool>>(false));
    // Created after data_ because draw() reads data_ and params_ from the first frame on.
    harness_ = std::make_unique<tonvik_test::ViewHarness>(ImVec2(width_, height), scale);
    harness_->show(ImRect(0, row_top, width_, height), [this] { draw(); });
    // Lets frames run so the bar has been drawn at least once before the constructor returns.
    harness_->frames();
}

BarWindow::~BarWindow() {
    harness_.reset(); // its GUI thread draws from the members until then
    // Done only after the harness is gone, so no frame can draw the bar while its services are
    // unregistered.
    tonvik_editor::set_standalone_services(nullptr);
}

// GUI thread, under the harness's lock.
void BarWindow::draw() {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    tonvik_editor::bottom_bar(*params_, setter_, *data_);
    // Read after the bar has submitted its items, so it is this frame's hovered item.
    probe_.hovered = ImGui::GetCurrentContext()->HoveredId;

    // The expected row, laid out as the toolkit lays out one row of items.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float row_height = ImGui::GetFrameHeight();
    probe_.rects.clear();
    probe_.ids.clear();
    float x = start.x;
    for (const Item& item : probe_.row) {
        auto text_width = [&](ImFont* font) {
            if (font) ImGui::PushFont(font);
            // The true argument hides text after "##", so "×##tonvik-close-file" is measured as
            // "×" alone.
            const float w = ImGui::CalcTextSize(item.label.c_str(), nullptr, true).x;
            if (font) ImGui::PopFont();
            return w;
        };
        using tonvik_ui::ui::Family;
        float w = 0;
        switch (item.kind) {
        case Item::text: // drawn as it is measured, without rounding up
            w = ImGui::GetFont()->CalcTextSizeA(ImGui::GetFontSize(), FLT_MAX, 0.0f, item.label.c_str()).x;
            break;
        case Item::weak:
            w = text_width(tonvik_ui::ui::font(Family::Proportional, tonvik_ui::ui::small_text));
            break;
        case Item::mono:
            w = text_width(tonvik_ui::ui::font(Family::Monospace, 10.0f));
            break;
        case Item::button:
        case Item::toggle:
            // Example: a 60-point label with 4 points of frame padding gives a 68-point frame.
            w = text_width(nullptr) + 2 * style.FramePadding.x;
            break;
        case Item::separator:
            w = 0;
            break;
        case Item::combo:
            w = tonvik_editor::picker_width;
            break;
        case Item::progress:
            w = tonvik_editor::progress_bar_width;
            break;
        }
        // A separator gets a zero-width rect but still advances x by one item spacing.
        probe_.rects.emplace_back(x, start.y, x + w, start.y + row_height);
        // Matches the id of an item drawn with this label at the current level of the id stack.
        probe_.ids.push_back(ImGui::GetID(item.label.c_str()));
        x += w + style.ItemSpacing.x;
    }

    // The watched controls' ids, in the bar and in its open popup.
    probe_.watched_ids.clear();
    probe_.popup.reset();
    ImGuiContext& g = *GImGui;
    // The topmost open popup. It is recorded only if it was drawn this frame.
    ImGuiWindow* popup = g.OpenPopupStack.empty() ? nullptr : g.OpenPopupStack.back().Window;
    if (popup && popup->Active) probe_.popup = popup->Rect();
    probe_.tooltip.reset();
    // Looked up by the toolkit's name for its first tooltip window; Active means it was drawn this
    // frame.
    ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
    if (tooltip && tooltip->Active) probe_.tooltip = tooltip->Rect();
    for (const std::string& label : probe_.watched) {
        probe_.watched_ids[label] = ImGui::GetID(label.c_str());
        // Seeding the hash with the popup window's id gives the id that the same label gets inside
        // that popup.
        if (probe_.popup) probe_.watched_ids["popup:" + label] = ImHashStr(label.c_str(), 0, popup->ID);
        probe_.widths[label] = ImGui::CalcTextSize(label.c_str(), nullptr, true).x + 2 * style.FramePadding.x;
    }
    for (const std::string& label : probe_.watched) {
        probe_.text_widths[label] = ImGui::CalcTextSize(label.c_str()).x;
        // weak_text_width() returns a measuring function, which is applied to the label.
        probe_.weak_widths[label] = float(tonvik_editor::bar::weak_text_width()(label));
    }
    // Recomputed on every frame until weak_middle_cut() clears the request.
    if (probe_.cut_asked)
        probe_.cut = base::text::fit(probe_.cut_asked->first, probe_.cut_asked->second,
                                     tonvik_editor::bar::weak_text_width(), base::text::Cut::middle);
    probe_.metrics["frame padding x"] = style.FramePadding.x;
    probe_.metrics["frame height"] = ImGui::GetFrameHeight();
    probe_.metrics["spacing x"] = style.ItemSpacing.x;
    probe_.metrics["spacing y"] = style.ItemSpacing.y;
    probe_.metrics["padding x"] = style.WindowPadding.x;
    probe_.metrics["padding y"] = style.WindowPadding.y;
    probe_.metrics["font size"] = ImGui::GetFontSize();
    const std::string version = "v" + std::string(tonvik_editor::update::build_version()) + " \u00b7 " +
                                std::string(tonvik_editor::update::build_commit());
    // The version label is measured at three quarters of the font size.
    probe_.metrics["version label"] =
        ImGui::GetFont()->CalcTextSizeA(ImGui::GetFontSize() * 0.75f, FLT_MAX, 0.0f, version.c_str()).x;

    // The open combo list: one selectable per line, each under an id of its index.
    probe_.list_rects.clear();
    ImGuiWindow* list = ImGui::FindWindowByName("##Combo_00");
    if (list && list->Active) {
        // Entries are assumed to be one text line tall and one item spacing apart. Example: with a
        // 13-point line and 4-point spacing, entry 2 starts 34 points below the list's cursor
        // start.
        const float line = ImGui::GetTextLineHeight(), step = line + style.ItemSpacing.y;
        // Eight rects are made whatever the list's length, so an index past the real entries still
        // gets a place.
        for (int i = 0; i < 8; ++i) {
            const ImVec2 at(list->DC.CursorStartPos.x, list->DC.CursorStartPos.y + float(i) * step);
            probe_.list_rects.emplace_back(
                at, ImVec2(at.x + list->Size.x - 2 * style.WindowPadding.x, at.y + line));
        }
        if (probe_.list_index >= 0) {
            const int index = probe_.list_index;
            // The entry's id never holds its name: the same fixed text under each entry's index.
            probe_.list_id =
                ImHashStr(tonvik_editor::device_entry_id, 0, ImHashData(&index, sizeof index, list->ID));
        }
    }
}

bool BarWindow::wait_for(const std::function<bool(tonvik_editor::EditorData&)>& done) {
    // Each poll takes the lock, so `done` sees the data between frames, never during one.
    return tonvik_test::eventually(
        [&] { return with_data([&](tonvik_editor::EditorData& d) { return done(d); }); },
        std::chrono::seconds(60));
}

ImRect BarWindow::place(const Row& expected, std::size_t index) {
    harness_->locked([&] {
        probe_.row = expected;
        // Cleared so that rects from an earlier row can never be read as this row's.
        probe_.rects.clear();
    });
    // Two frames: one to lay out the new row, and a margin for the lock hand-off.
    harness_->frames(2);
    ImRect rect;
    // at() throws if the index lies past the laid-out row.
    harness_->locked([&] { rect = probe_.rects.at(index); });
    return rect;
}

bool BarWindow::hover_at(const ImRect& rect, ImGuiID id, const std::string& what) {
    const ImVec2 centre = rect.GetCenter();
    harness_->move_to(centre.x, centre.y);
    // The toolkit updates its hovered id only on frames after the pointer moves.
    harness_->frames(2);
    ImGuiID hovered = 0;
    harness_->locked([&] { hovered = probe_.hovered; });
    if (hovered == id) return true;
    ADD_FAILURE() << "the mouse at (" << centre.x << ", " << centre.y << ") is not over \"" << what << "\"";
    return false;
}

bool BarWindow::hover(const Row& expected, const std::string& label) {
    std::size_t index = 0;
    // The first item with this label is taken when a label appears twice.
    while (index < expected.size() && expected[index].label != label)
        ++index;
    if (index == expected.size()) {
        ADD_FAILURE() << "\"" << label << "\" is not in the expected row";
        return false;
    }
    const ImRect rect = place(expected, index);
    ImGuiID id = 0;
    harness_->locked([&] { id = probe_.ids.at(index); });
    return hover_at(rect, id, label);
}

bool BarWindow::over(const Row& expected, const std::string& label) {
    const auto it =
        std::find_if(expected.begin(), expected.end(), [&](const Item& i) { return i.label == label; });
    // An absent label returns false without a test failure, unlike hover().
    if (it == expected.end()) return false;
    const std::size_t index = std::size_t(it - expected.begin());
    place(expected, index);
    bool over = false;
    // A hovered id of 0 means nothing is under the mouse, so it never matches.
    harness_->locked([&] { over = probe_.hovered != 0 && probe_.hovered == probe_.ids.at(index); });
    return over;
}

bool BarWindow::click(const Row& expected, const std::string& label) {
    if (!hover(expected, label)) return false;
    press_and_release();
    return true;
}

ImRect BarWindow::list_entry(int index) {
    harness_->frames(2);
    ImRect rect;
    harness_->locked([&] {
        // An index past the eight rects, or a negative one (huge once cast), leaves an empty rect.
        if (std::size_t(index) < probe_.list_rects.size()) rect = probe_.list_rects[std::size_t(index)];
    });
    return rect;
}

bool BarWindow::click_list_entry(int index, const std::string& label) {
    harness_->locked([&] {
        probe_.list_index = index;
        probe_.list_label = label;
        // Reset so that an id from an earlier list cannot pass; it stays 0 unless draw() finds a
        // list open.
        probe_.list_id = 0;
    });
    harness_->frames(2);
    ImRect rect;
    ImGuiID id = 0;
    harness_->locked([&] {
        if (std::size_t(index) < probe_.list_rects.size()) rect = probe_.list_rects[std::size_t(index)];
        id = probe_.list_id;
    });
    if (id == 0) {
        ADD_FAILURE() << "no combo list is open";
        return false;
    }
    if (!hover_at(rect, id, label)) return false;
    press_and_release();
    return true;
}

std::map<std::string, std::pair<float, float>> BarWindow::scan(const std::vector<std::string>& labels,
                                                               float y, float x0, float x1, float step) {
    harness_->locked([&] { probe_.watched = labels; });
    harness_->frames(2);
    std::map<std::string, std::pair<float, float>> found;
    // Example: stepping 2 points, a control hovered at x 104, 106 and 108 is reported as (104,
    // 108).
    for (float x = x0; x <= x1; x += step) {
        harness_->move_to(x, y);
        harness_->frames(2);
        harness_->locked([&] {
            for (const auto& [key, id] : probe_.watched_ids) {
                if (id != probe_.hovered) continue;
                // try_emplace keeps the first x; the second x is overwritten at each later hit.
                auto [it, fresh] = found.try_emplace(key, x, x);
                it->second.second = x;
            }
        });
    }
    return found;
}

std::optional<ImRect> BarWindow::popup() {
    harness_->frames(2);
    std::optional<ImRect> rect;
    harness_->locked([&] { rect = probe_.popup; });
    return rect;
}

std::optional<ImRect> BarWindow::tooltip() {
    harness_->frames(2);
    std::optional<ImRect> rect;
    harness_->locked([&] { rect = probe_.tooltip; });
    return rect;
}

float BarWindow::metric(const std::string& name) {
    float v = 0;
    // An unknown name is inserted and read as 0. No frame is awaited, so the values come from the
    // last draw.
    harness_->locked([&] { v = probe_.metrics[name]; });
    return v;
}

float BarWindow::text_width(const std::string& text) {
    // Replaces the watched list, so ids from an earlier scan() are no longer updated.
    harness_->locked([&] { probe_.watched = {text}; });
    harness_->frames(2);
    float w = 0;
    harness_->locked([&] { w = probe_.text_widths[text]; });
    return w;
}

float BarWindow::weak_text_width(const std::string& text) {
    harness_->locked([&] { probe_.watched = {text}; });
    harness_->frames(2);
    float w = 0;
    harness_->locked([&] { w = probe_.weak_widths[text]; });
    return w;
}

std::string BarWindow::weak_middle_cut(const std::string& text, float room) {
    harness_->locked([&] { probe_.cut_asked = {text, room}; });
    harness_->frames(2);
    std::string cut;
    harness_->locked([&] {
        cut = probe_.cut;
        // Clearing the request stops draw() from cutting the text on every frame.
        probe_.cut_asked.reset();
    });
    return cut;
}

float BarWindow::natural_width(const std::string& label) {
    float w = 0;
    // Gives only labels watched by an earlier scan() or width query; any other label reads 0.
    harness_->locked([&] { w = probe_.widths[label]; });
    return w;
}

void BarWindow::press_and_release() {
    // The press and the release come one frame apart, so the toolkit sees a separate press and
    // release.
    harness_->button(1, true);
    harness_->frames(1);
    harness_->button(1, false);
    harness_->frames(2);
    mouse_away();
}

void BarWindow::mouse_away() {
    // The point (half the width, 20) lies far above the row at 320, so nothing in the row stays
    // hovered.
    harness_->move_to(width_ / 2, 20);
    harness_->frames(2);
}

int BarWindow::count_near(tonvik_test::Rgb colour, int x0, int y0, int x1, int y1) {
    return harness_->count_near(colour, x0, y0, x1, y1);
}

tonvik_test::Rgb BarWindow::dominant(const ImRect& rect) {
    std::map<std::tuple<int, int, int>, int> counts;
    for (const tonvik_test::Rgb& p :
         harness_->pixels(int(rect.Min.x), int(rect.Min.y), int(rect.Max.x), int(rect.Max.y)))
        ++counts[{p.r, p.g, p.b}];
    // On a tie, the first colour in the map's order wins, which is the smallest (r, g, b).
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    // An empty rect has no pixels, so it returns an impossible colour.
    if (most == counts.end()) return {-1, -1, -1};
    const auto [r, g, b] = most->first;
    return {r, g, b};
}

} // namespace bar_test
