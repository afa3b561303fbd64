// CPU time of one whole editor frame at 1100 × 740 without rasterisation: draining 800 frames (a 60 Hz
// frame at 48 kHz) from the sample ring, the newest snapshot, the views' ingest, the full default
// dashboard, the autosave's comparison, the bottom bar and the resize corner, then Dear ImGui's render
// into draw data. Run on a window-less toolkit context; compare with bench_window_host's OwnCpuWork
// (its synthetic dashboard plus the GL upload) in the same run. Beside it, one hidden tick: 100 ms of audio
// fed to the views as six frames without drawing, with the tick's autosave comparison.

#include <tonvik_editor/frame.h>
#include <tonvik_media/media.h>
#include <tonvik_plugin_params/params.h>
#include <window_host/toolkit.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <unistd.h>

namespace {

struct Editor {
    tonvik_plugin::SnapshotBuffer::Writer snapshots;
    tonvik_plugin::SampleRing::Producer samples;
    std::optional<tonvik_editor::EditorData> data;
    tonvik_editor::Captures captures{std::make_shared<framework::EditorState>(),
                                     std::make_shared<framework::PendingSize>(), nullptr};
    framework::DirectGuiContext context;
    std::array<float, 4> bg{};
    bool close = false;
    std::array<std::uint32_t, 2> physical{1100, 740};
    window_host::KeyCaptureMode capture;
    window_host::WindowQueue queue{bg, close, physical, capture};
    std::uint64_t n = 0;

    Editor()
        : Editor(tonvik_plugin::SnapshotBuffer::make(), tonvik_plugin::SampleRing::make()) {}

    template <typename S, typename R>
    Editor(S s, R r)
        : snapshots(std::move(s.first))
        , samples(std::move(r.first)) {
        data.emplace(std::move(s.second), std::move(r.second), std::make_shared<std::atomic<bool>>(false),
                     std::make_shared<std::atomic<float>>(48000.0f),
                     std::make_shared<std::atomic<double>>(std::numeric_limits<double>::quiet_NaN()),
                     std::make_shared<tonvik_plugin::FilePlayer>(),
                     std::make_shared<std::atomic<bool>>(false));
        captures.params = std::make_shared<tonvik_plugin::TonvikParams>();
    }

    // What the audio thread hands over during one 60 Hz frame.
    void audio(std::size_t frames) {
        for (std::size_t i = 0; i < frames; ++i, ++n)
            samples.push({float(std::sin(double(n) * 0.05)), float(0.5 * std::cos(double(n) * 0.011))});
        tonvik_dsp::engine::MeterSnapshot s;
        s.peak_l = -0.1;
        s.rms_l = -3.0;
        s.momentary = -14.0;
        s.short_term = -14.5;
        s.integrated = -15.0;
        snapshots.publish(s);
    }

    void frame(window_host::HeadlessContext& ui) {
        ui.begin_frame();
        tonvik_editor::on_editor_frame(framework::ParamSetter(context), *data, captures, queue);
        ui.end_frame();
    }
};

// What the font atlas takes in memory: its texture and every font's glyphs and look-up tables.
double font_kilobytes() {
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    double bytes = double(atlas.TexWidth) * atlas.TexHeight;
    for (const ImFont* f : atlas.Fonts)
        bytes += double(f->Glyphs.size_in_bytes() + f->IndexLookup.size_in_bytes() +
                        f->IndexAdvanceX.size_in_bytes());
    return bytes / 1024.0;
}

// A loaded file with tags and a selected target of the user's, named in Latin letters or in scripts the
// embedded fonts lack (CJK, Cyrillic, Greek), with the views that show them first, in sight.
void name_file_and_target(Editor& editor, bool scripts) {
    auto analysis = std::make_shared<tonvik_media::FileAnalysis>();
    analysis->file_name =
        scripts ? "\u6771\u4eac\u306e\u591c\u660e\u3051_\U0001f3b5.flac" : "Tokyo dawn_1.flac";
    analysis->path = "/tmp/" + analysis->file_name;
    analysis->title =
        scripts ? "\u041d\u043e\u0447\u043d\u043e\u0439 \u0433\u043e\u0440\u043e\u0434" : "Night city";
    analysis->artist = scripts ? "\u03a9\u03bc\u03ad\u03b3\u03b1" : "Omega";
    analysis->codec = "FLAC";
    analysis->duration_s = 180.0;
    editor.data->analysis = analysis;
    tonvik_targets::model::ReferenceTarget target = editor.data->targets.front();
    target.id = "moskva";
    target.name = scripts ? "\u041c\u043e\u0441\u043a\u0432\u0430 \u043c\u0430\u0441\u0442\u0435\u0440"
                          : "Moskva master";
    target.builtin = false;
    target.source = "user";
    editor.data->targets.push_back(target);
    auto instance = editor.captures.params->lock_instance();
    instance.state.target = tonvik_core::state::TargetRef::user("moskva");
    using tonvik_core::state::ModuleKind;
    auto& order = instance.state.layout.order;
    std::erase(order, ModuleKind::overview);
    std::erase(order, ModuleKind::track_info);
    order.insert(order.begin(), {ModuleKind::track_info, ModuleKind::overview});
}

// named: 0 nothing loaded, 1 names in Latin letters, 2 names in other scripts.
void editor_frames(benchmark::State& state, int named) {
    // The autosave writes defaults.json once: into a scratch directory.
    const auto dir =
        std::filesystem::temp_directory_path() / ("tonvik-bench-editor-" + std::to_string(getpid()));
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    Editor editor;
    window_host::HeadlessContext ui({1100, 740});
    ui.begin_frame();
    tonvik_editor::on_editor_build(*editor.data, editor.captures);
    ui.end_frame();
    if (named) name_file_and_target(editor, named == 2);
    for (int i = 0; i < 120; ++i) { // warm up: fonts, textures, the first autosave
        editor.audio(800);
        editor.frame(ui);
    }
    std::size_t vertices = 0;
    for (auto _ : state) {
        editor.audio(std::size_t(state.range(0)));
        editor.frame(ui);
        vertices = std::size_t(ImGui::GetDrawData()->TotalVtxCount);
    }
    state.counters["vertices"] = double(vertices);
    state.counters["font_kB"] = font_kilobytes();
    std::filesystem::remove_all(dir);
}

void BM_EditorFrame(benchmark::State& state) {
    editor_frames(state, 0);
}
BENCHMARK(BM_EditorFrame)->Arg(800)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A file, its tags and the selected target named in Latin letters (argument 1) or in CJK, Cyrillic and
// Greek (2), whose glyphs come from installed fonts into the fonts that draw them.
void BM_EditorFrameNamed(benchmark::State& state) {
    editor_frames(state, int(state.range(1)));
}
BENCHMARK(BM_EditorFrameNamed)->Args({800, 1})->Args({800, 2})->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_HiddenTick(benchmark::State& state) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("tonvik-bench-hidden-" + std::to_string(getpid()));
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    Editor editor;
    constexpr float tick = 0.1f; // seconds, the hidden tick's period
    tonvik_editor::on_editor_hidden_tick(*editor.data, editor.captures, tick); // the first autosave
    for (auto _ : state) {
        editor.audio(std::size_t(state.range(0)));
        tonvik_editor::on_editor_hidden_tick(*editor.data, editor.captures, tick);
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_HiddenTick)->Arg(4800)->Arg(0)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace
