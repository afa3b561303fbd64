// The device panel in a real window, with the application's own services listing the devices of a
// private PulseAudio server, and audio.json in a private HOME. The pickers' lists are opened and chosen
// from with XTest clicks. "Apply (restart)" is never clicked here: it ends the standalone host's run,
// which the application's own tests cover. TONVIK_VIEW_CAPTURE=<directory> keeps a PNG of each state.

#include "bar_window.h"

#include <servers.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace bar_test;
using tonvik_core::config::AudioPrefs;
using tonvik_editor::EditorData;

const Item input_picker{Item::combo, tonvik_editor::input_picker_id};
const Item output_picker{Item::combo, tonvik_editor::output_picker_id};
const Item mute{Item::toggle, "Mute"};
const Item apply{Item::button, "Apply (restart)"};
const Row panel = row({load_button,
                       {Item::separator, ""},
                       {Item::text, "Input"},
                       input_picker,
                       {Item::separator, ""},
                       {Item::text, "Output"},
                       output_picker,
                       mute});
const Row panel_with_apply = [] {
    Row r = panel;
    r.push_back(apply);
    return r;
}();

Environment& env() {
    return Environment::get();
}

std::optional<AudioPrefs> saved() {
    if (!fs::exists(env().audio_json())) return std::nullopt;
    return tonvik_core::config::load_audio_prefs();
}

class DevicePanel : public ::testing::Test {
protected:
    void SetUp() override {
        env();
        ASSERT_TRUE(pulse.ready());
        fs::remove(env().audio_json());
    }
    void TearDown() override { fs::remove(env().audio_json()); }

    // The device lists come from a worker; the pickers offer their fixed choices until then.
    bool lists_arrive(BarWindow& w) {
        return w.wait_for([](EditorData& d) { return d.device_names && !d.device_query; });
    }
    // Whether the list entry `index` is drawn selected: the colour most of it has differs from that of
    // an entry that is not (`plain`).
    bool drawn_selected(BarWindow& w, int index, int plain) {
        return tonvik_test::distance(w.dominant(w.list_entry(index)), w.dominant(w.list_entry(plain))) > 8;
    }
    // No item between the end of `r` and the version label at the right end.
    bool nothing_after(BarWindow& w, const Row& r) {
        const ImRect last = w.place(r, r.size() - 1);
        // A selected toggle's highlight reaches into the spacing after it.
        const int x0 = int(last.Max.x) + 6, x1 = int(w.width()) - 200;
        const int y0 = int(last.Min.y), y1 = int(last.Max.y);
        return w.count_near({0, 0, 0}, x0, y0, x1, y1) == (x1 - x0) * (y1 - y0);
    }

    tonvik_test::PulseServer pulse;
};

// The lists come from the audio server; the working copy from audio.json, which reading does not write.
// "Mute" flips the shared flag and saves at once, without offering a restart.
TEST_F(DevicePanel, MuteSavesAtOnceWithoutApply) {
    BarWindow w;
    ASSERT_TRUE(lists_arrive(w));
    const auto names = w.with_data([](EditorData& d) { return d.device_names; });
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, w.services()->device_names());
    EXPECT_NE(std::find(names->outputs.begin(), names->outputs.end(), pulse.sink()), names->outputs.end());
    // What no stored input records, for the Input picker to name.
    EXPECT_EQ(names->default_input, pulse.sink() + ".monitor");
    EXPECT_TRUE(w.with_data([](EditorData& d) { return d.audio_prefs == AudioPrefs{}; }));
    EXPECT_FALSE(saved());
    EXPECT_TRUE(nothing_after(w, panel));
    w.harness().capture("device_panel");

    const auto mute_flag = w.with_data([](EditorData& d) { return d.monitor_mute; });
    ASSERT_TRUE(w.click(panel, mute.label));
    EXPECT_TRUE(mute_flag->load());
    EXPECT_EQ(saved(), (AudioPrefs{std::nullopt, std::nullopt, true}));
    EXPECT_FALSE(w.with_data([](EditorData& d) { return d.devices_changed; }));
    EXPECT_TRUE(nothing_after(w, panel)) << "no Apply (restart)";
    w.harness().capture("device_panel_muted");

    ASSERT_TRUE(w.click(panel, mute.label));
    EXPECT_FALSE(mute_flag->load());
    EXPECT_EQ(saved(), AudioPrefs{});
}

// Choosing the stored device changes nothing; another one is saved and offers "Apply (restart)".
TEST_F(DevicePanel, ChoosingADeviceSavesAndOffersApply) {
    BarWindow w;
    ASSERT_TRUE(lists_arrive(w));
    const auto names = *w.with_data([](EditorData& d) { return d.device_names; });
    const auto monitor = std::find(names.inputs.begin(), names.inputs.end(), pulse.sink() + ".monitor");
    ASSERT_NE(monitor, names.inputs.end());
    const auto sink = std::find(names.outputs.begin(), names.outputs.end(), pulse.sink());
    ASSERT_NE(sink, names.outputs.end());

    ASSERT_TRUE(w.click(panel, output_picker.label));
    EXPECT_TRUE(drawn_selected(w, 0, 1)) << "\"default\" is the stored output";
    w.harness().capture("device_panel_output_list");
    ASSERT_TRUE(w.click_list_entry(0, "default"));
    EXPECT_FALSE(saved());
    EXPECT_FALSE(w.with_data([](EditorData& d) { return d.devices_changed; }));
    EXPECT_TRUE(nothing_after(w, panel));

    ASSERT_TRUE(w.click(panel, output_picker.label));
    ASSERT_TRUE(w.click_list_entry(1 + int(sink - names.outputs.begin()), pulse.sink()));
    EXPECT_EQ(saved(), (AudioPrefs{std::nullopt, pulse.sink(), false}));
    ASSERT_TRUE(w.click(panel_with_apply, output_picker.label));
    EXPECT_TRUE(drawn_selected(w, 1, 0)) << "the chosen output";
    ASSERT_TRUE(w.click_list_entry(1 + int(sink - names.outputs.begin()), pulse.sink()));
    EXPECT_EQ(saved(), (AudioPrefs{std::nullopt, pulse.sink(), false}));
    EXPECT_TRUE(w.hover(panel_with_apply, apply.label));
    w.mouse_away();
    w.harness().capture("device_panel_apply");

    ASSERT_TRUE(w.click(panel_with_apply, input_picker.label));
    ASSERT_TRUE(w.click_list_entry(2 + int(monitor - names.inputs.begin()), *monitor));
    EXPECT_EQ(saved(), (AudioPrefs{*monitor, pulse.sink(), false}));
    ASSERT_TRUE(w.click(panel_with_apply, input_picker.label));
    ASSERT_TRUE(w.click_list_entry(1, "(system default)"));
    EXPECT_EQ(saved(), (AudioPrefs{tonvik_editor::DEFAULT_INPUT, pulse.sink(), false}));
    ASSERT_TRUE(w.click(panel_with_apply, input_picker.label));
    ASSERT_TRUE(w.click_list_entry(0, tonvik_editor::default_input_label(names.default_input)));
    EXPECT_EQ(saved(), (AudioPrefs{std::nullopt, pulse.sink(), false}));
    EXPECT_FALSE(w.services()->restart_requested());
}

// A stored input the audio server does not list stays the picker's choice; no entry is selected.
TEST_F(DevicePanel, StoredDeviceNotListedKeepsItsName) {
    const AudioPrefs stored{"Gone mic", "Gone speakers", true};
    ASSERT_FALSE(tonvik_core::config::save_audio_prefs(stored));
    BarWindow w;
    ASSERT_TRUE(lists_arrive(w));
    EXPECT_TRUE(w.with_data([&](EditorData& d) { return d.audio_prefs == stored && !d.devices_changed; }));
    ASSERT_TRUE(w.click(panel, input_picker.label));
    w.harness().capture("device_panel_unlisted_input");
    for (int i : {0, 1, 2})
        EXPECT_FALSE(drawn_selected(w, i, (i + 1) % 3)) << i;
}

// Device names are drawn whole in the closed pickers, "##" and "%" included.
TEST_F(DevicePanel, DeviceNamesWithIdMarksAreDrawnWhole) {
    for (const char* name : {"Mic ## 2", "###x", "a##", "100% loud"}) {
        const AudioPrefs stored{name, std::nullopt, false};
        ASSERT_FALSE(tonvik_core::config::save_audio_prefs(stored));
        BarWindow w;
        const ImRect frame = w.place(panel, 7); // the input picker
        // The text's extent: the columns, left of the arrow, that hold a pixel far from the frame's colour.
        const tonvik_test::Rgb fill = w.dominant(frame);
        const int x0 = int(frame.Min.x) + 1, x1 = int(frame.Max.x - frame.GetHeight()),
                  y0 = int(frame.Min.y) + 2, y1 = int(frame.Max.y) - 2;
        const std::vector<tonvik_test::Rgb> px = w.harness().pixels(x0, y0, x1, y1);
        int end = x0;
        for (int y = 0; y < y1 - y0; ++y)
            for (int x = 0; x < x1 - x0; ++x)
                if (tonvik_test::distance(px[std::size_t(y * (x1 - x0) + x)], fill) > 60)
                    end = std::max(end, x0 + x + 1);
        EXPECT_NEAR(float(end) - frame.Min.x - w.text_width(name) - w.metric("frame padding x"), 0.0f, 3.0f)
            << name;
    }
}

} // namespace
