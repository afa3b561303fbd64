// The time-domain and meter views run in a toolkit context without a window: meshes wider than Dear ImGui's
// 16-bit indices reach, and holds that follow the frame's stable time step.
#include "tonvik_ui/modules.h"

#include <window_host/toolkit.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <span>
#include <vector>

namespace {

using tonvik_ui::modules::Modules;
namespace state = tonvik_core::state;

struct Frame {
    window_host::HeadlessContext& context;
    Modules& modules;
    const tonvik_dsp::engine::MeterSnapshot& snapshot;
    const tonvik_ui::samples::SampleHistory& history;

    void draw(state::ModuleKind kind, float dt) {
        const tonvik_ui::theme::Theme t = tonvik_ui::theme::Theme::preset("aurora");
        context.begin_frame(dt);
        const tonvik_ui::views::DrawInputs in{snapshot, history, t, nullptr, 48000.0, nullptr};
        state::WaterfallSettings waterfall;
        bool fixed = false;
        modules.draw(kind, in, waterfall, fixed);
        context.end_frame();
    }
};

TEST(TimeAndMeterViewsHeadless, AWaveformOfAllBlocksStaysWithinSixteenBitIndices) {
    window_host::HeadlessContext context({5000, 300}); // 4096 columns: 2 × 49,152 vertices
    Modules modules;
    for (auto& b : modules.waveform)
        b = {-0.5f, 0.5f, 0.2f, -0.4f, 0.4f, 0.1f};
    modules.waveform_count = Modules::waveform_blocks;
    tonvik_dsp::engine::MeterSnapshot snapshot;
    tonvik_ui::samples::SampleHistory history;
    Frame{context, modules, snapshot, history}.draw(state::ModuleKind::waveform, 1.0f / 60);

    const ImDrawData* data = ImGui::GetDrawData();
    ASSERT_TRUE(data);
    EXPECT_GT(data->TotalVtxCount, 2 * 49152);
    // Indices that wrapped past 65,535 would point back at earlier vertices and leave later ones unused.
    for (const ImDrawList* list : std::span(data->CmdLists, std::size_t(data->CmdListsCount))) {
        std::vector<bool> used(std::size_t(list->VtxBuffer.Size));
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback) continue;
            for (unsigned i = 0; i < cmd.ElemCount; ++i) {
                const unsigned vertex = cmd.VtxOffset + list->IdxBuffer[int(cmd.IdxOffset + i)];
                ASSERT_LT(vertex, used.size());
                used[vertex] = true;
            }
        }
        EXPECT_EQ(std::count(used.begin(), used.end(), false), 0);
    }
}

TEST(TimeAndMeterViewsHeadless, HoldsFollowTheStableTimeStep) {
    window_host::HeadlessContext context;
    Modules modules;
    tonvik_dsp::engine::MeterSnapshot snapshot;
    tonvik_ui::samples::SampleHistory history;
    Frame frame{context, modules, snapshot, history};
    snapshot.momentary = -10.0f;
    snapshot.tp_l = -3.0f;
    frame.draw(state::ModuleKind::loudness, 0.1f);
    frame.draw(state::ModuleKind::levels, 0.1f);
    snapshot.momentary = -40.0f;
    snapshot.tp_l = -40.0f;
    for (int i = 0; i < 19; ++i) { // 1.9 s in frames of 100 ms
        frame.draw(state::ModuleKind::loudness, 0.1f);
        frame.draw(state::ModuleKind::levels, 0.1f);
    }
    EXPECT_EQ(modules.loudness_hold[0], -10.0f);
    EXPECT_EQ(modules.level_hold[0], -3.0f);
    for (int i = 0; i < 11; ++i) {
        frame.draw(state::ModuleKind::loudness, 0.1f);
        frame.draw(state::ModuleKind::levels, 0.1f);
    }
    EXPECT_NEAR(modules.loudness_hold[0], -10.0f - 6.0f * 1.1f, 1e-3);
    EXPECT_NEAR(modules.level_hold[0], -3.0f - 12.0f * 1.1f, 1e-3);
    EXPECT_EQ(modules.short_term_history.size(), 31u); // one value per drawing of the loudness view
}

// After a long silence the engine's levels lie hundreds of dB under -120; the bars, smoothed readings and
// holds start from silence all the same, so a signal that comes back shows as soon as after digital silence.
TEST(TimeAndMeterViewsHeadless, MetersComeBackFromADecayedSilenceAsFromSilence) {
    window_host::HeadlessContext context;
    tonvik_ui::samples::SampleHistory history;
    auto after = [&](float level) {
        auto modules = std::make_unique<Modules>();
        tonvik_dsp::engine::MeterSnapshot snapshot;
        Frame frame{context, *modules, snapshot, history};
        snapshot.tp_l = snapshot.rms_l = level;
        snapshot.momentary = level;
        for (int i = 0; i < 10; ++i) {
            frame.draw(state::ModuleKind::levels, 0.016f);
            frame.draw(state::ModuleKind::loudness, 0.016f);
        }
        EXPECT_GE(modules->level_hold[0], -120.0f) << level;
        EXPECT_GE(modules->loudness_hold[0], -120.0f) << level;
        snapshot.tp_l = -10.0f;
        snapshot.rms_l = -20.0f;
        snapshot.momentary = -20.0f;
        frame.draw(state::ModuleKind::levels, 0.016f);
        frame.draw(state::ModuleKind::loudness, 0.016f);
        return std::array{modules->level_peak[0], modules->level_rms[0], modules->loudness_smooth[0]};
    };
    const auto from_silence = after(-120.0f);
    EXPECT_GT(from_silence[1], -96.0f) << "the RMS bar rises off the scale's bottom in one frame";
    EXPECT_EQ(after(-772.1f), from_silence);
    EXPECT_EQ(after(-1143.7f), from_silence);
}

} // namespace
