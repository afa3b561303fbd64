// Cost of feeding the views' state once per GUI frame (and the allocations it makes per call), and of
// drawing every view for one frame, apart from rasterisation.
#include "test_support/realtime_probe.h"
#include "tonvik_ui/modules.h"
#include "tonvik_ui/ui.h"
#include "tonvik_ui/views/draw_inputs.h"

#include <tonvik_core/state.h>
#include <window_host/toolkit.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <vector>

namespace {

using tonvik_ui::modules::Modules;
using tonvik_ui::samples::StereoFrame;

constexpr double kRate = 48000.0;
constexpr std::size_t kSignalFrames = 480000; // 10 s, cycled

// Programme-like stereo signal: two tones under a slow swell plus a little noise.
const std::vector<StereoFrame>& signal() {
    static const std::vector<StereoFrame> s = [] {
        std::vector<StereoFrame> v(kSignalFrames);
        std::uint32_t noise = 12345;
        for (std::size_t i = 0; i < kSignalFrames; ++i) {
            const double t = static_cast<double>(i) / kRate;
            const double swell = 0.3 + 0.25 * std::sin(2 * M_PI * 0.2 * t);
            noise = noise * 1664525u + 1013904223u;
            const double n = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.05;
            const double tones = std::sin(2 * M_PI * 220 * t) + 0.5 * std::sin(2 * M_PI * 1375 * t);
            v[i] = {
                static_cast<float>(swell * tones * 0.6 + n),
                static_cast<float>(swell * (0.7 * tones + 0.3 * std::sin(2 * M_PI * 3300 * t)) * 0.6 - n)};
        }
        return v;
    }();
    return s;
}

// One GUI frame's ingest with `frames` frames drained, as the per-frame update calls it: a finite short-term
// loudness and a transport position that moves with the audio.
void ingest_per_call(benchmark::State& state, std::size_t frames) {
    const std::vector<StereoFrame>& s = signal();
    auto modules = std::make_unique<Modules>();
    tonvik_dsp::engine::MeterSnapshot snapshot;
    snapshot.short_term = -14.0f;
    snapshot.tp_l = -1.2f;
    snapshot.tp_r = -1.5f;
    std::size_t pos = 0;
    double seconds = 0.0;
    auto one_call = [&] {
        modules->ingest(std::span(s).subspan(pos, frames), snapshot, kRate, seconds);
        pos = (pos + frames) % (kSignalFrames - frames);
        seconds += static_cast<double>(frames) / kRate;
    };
    for (int i = 0; i < 64; ++i) // warm-up: queues full, caches warm
        one_call();
    tonvik_test::probe_start();
    for (auto _ : state)
        one_call();
    const auto allocations = tonvik_test::probe_stop().allocations;
    state.counters["allocs_per_call"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
    state.counters["frames"] = static_cast<double>(frames);
}

// A typical GUI frame: 60 Hz at 48 kHz drains 800 frames.
void BM_IngestTypical(benchmark::State& state) {
    ingest_per_call(state, 800);
}
BENCHMARK(BM_IngestTypical)->Unit(benchmark::kMicrosecond);

// The worst case: a whole sample ring (65,536 frames) in one call, after the editor stalled.
void BM_IngestFullRing(benchmark::State& state) {
    ingest_per_call(state, 65536);
}
BENCHMARK(BM_IngestFullRing)->Unit(benchmark::kMicrosecond);

// A frame without audio: three spectrum reads and the fixed loops only.
void BM_IngestNoFrames(benchmark::State& state) {
    ingest_per_call(state, 0);
}
BENCHMARK(BM_IngestNoFrames)->Unit(benchmark::kMicrosecond);

// Every view drawn once into a 1100 × 740 window of 5 × 3 panels, as one GUI frame: our drawing code, Dear
// ImGui's frame and tessellation into draw lists, with no GPU (the window host's upload and Mesa's
// rasterisation are measured by bench_window_host). The module state is fed a typical frame first.
void BM_AllViewsFrame(benchmark::State& state) {
    namespace state_ns = tonvik_core::state;
    window_host::HeadlessContext context(ImVec2(1100, 740));
    context.begin_frame();
    window_host::set_fonts(tonvik_ui::theme::font_setup(), "proportional", tonvik_ui::ui::body_text,
                           tonvik_ui::ui::font_sizes());
    context.end_frame();

    const std::vector<StereoFrame>& s = signal();
    auto modules = std::make_unique<Modules>();
    tonvik_ui::samples::SampleHistory history;
    history.append(std::span(s).subspan(0, 8192));
    tonvik_dsp::engine::MeterSnapshot snapshot;
    snapshot.momentary = -13.0f;
    snapshot.short_term = -14.0f;
    snapshot.integrated = -14.5f;
    snapshot.tp_l = -1.2f;
    snapshot.tp_r = -1.5f;
    const auto theme = tonvik_ui::theme::Theme::preset("aurora");
    state_ns::WaterfallSettings waterfall;
    bool fixed_colormap = false;
    std::size_t pos = 0;
    double seconds = 0.0;
    const float cell_w = 1100.0f / 5, cell_h = 740.0f / 3;
    auto frame = [&] {
        modules->ingest(std::span(s).subspan(pos, 800), snapshot, kRate, seconds);
        pos = (pos + 800) % (kSignalFrames - 800);
        seconds += 800.0 / kRate;
        context.begin_frame();
        const tonvik_ui::views::DrawInputs inputs{snapshot, history, theme, nullptr, kRate, nullptr};
        for (const auto kind : state_ns::all_module_kinds()) {
            const auto i = static_cast<int>(kind);
            ImGui::SetCursorScreenPos(ImVec2(float(i % 5) * cell_w + 6, float(i / 5) * cell_h + 6));
            ImGui::PushID(i);
            tonvik_ui::ui::body_region("##body", ImVec2(cell_w - 12, cell_h - 12),
                                       [&] { modules->draw(kind, inputs, waterfall, fixed_colormap); });
            ImGui::PopID();
        }
        context.end_frame();
    };
    for (int i = 0; i < 8; ++i) // fonts rasterised at every size asked for, queues full
        frame();
    for (auto _ : state)
        frame();
    const ImDrawData* data = ImGui::GetDrawData();
    state.counters["vertices"] = data ? double(data->TotalVtxCount) : 0.0;
}
BENCHMARK(BM_AllViewsFrame)->Unit(benchmark::kMicrosecond);

} // namespace
