// A dashboard-like frame (fifteen panels of polylines, meshes and text at 1100 × 740), measured two ways:
//   OwnCpuWork:    input, one Dear ImGui frame, tessellation, and building + uploading the draw data;
//                  no rasterisation (the target is under 2 ms);
//   WholeFrame:    the same plus drawing and presenting with Mesa's software renderer, waited for.
// The benchmark starts its own Xvfb and serves the window on the shell's GUI thread.
#include "test_support/gl_window.h"
#include "tonvik_ui/theme.h"
#include "window_host/renderer.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

// glibc's malloc trimming slows Mesa's software renderer several times over: run with large thresholds.
__attribute__((constructor)) void ensure_malloc_tunables() {
    if (std::getenv("GLIBC_TUNABLES")) return;
    setenv("GLIBC_TUNABLES", "glibc.malloc.trim_threshold=536870912:glibc.malloc.mmap_threshold=536870912",
           1);
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::stringstream all;
    all << cmdline.rdbuf();
    std::vector<std::string> args;
    std::string arg;
    for (char c : all.str()) {
        if (c == '\0') {
            args.push_back(arg);
            arg.clear();
        } else {
            arg += c;
        }
    }
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
}

constexpr int width = 1100, height = 740;

// Fifteen panels: a card, a title, a 400-point polyline, a 48-bar mesh, a 24 × 12 heat grid and numbers.
void draw_dashboard(int frame, ImFont* mono) {
    const auto theme = tonvik_ui::theme::Theme::preset("aurora");
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float pw = width / 5.0f, ph = (height - 40) / 3.0f;
    for (int p = 0; p < 15; ++p) {
        const ImVec2 o(8 + (p % 5) * pw, 40 + (p / 5) * ph);
        const ImVec2 size(pw - 16, ph - 16);
        dl->AddRectFilled(o, ImVec2(o.x + size.x, o.y + size.y), theme.panel.to_imgui(), 6.0f);
        dl->AddRect(o, ImVec2(o.x + size.x, o.y + size.y), theme.line_faint.to_imgui(), 6.0f);
        dl->AddText(ImVec2(o.x + 8, o.y + 6), theme.label_dim.to_imgui(), "SPECTRUM · L/R −3 dB");
        ImVec2 points[400];
        for (int i = 0; i < 400; ++i) {
            const float x = float(i) / 399.0f;
            const float y = 0.5f + 0.35f * std::sin(x * 17.0f + frame * 0.05f + p) * std::cos(x * 3.0f);
            points[i] = ImVec2(o.x + 8 + x * (size.x - 16), o.y + 30 + y * (size.y * 0.45f));
        }
        dl->AddPolyline(points, 400, theme.highlight.to_imgui(), 0, 1.5f);
        for (int b = 0; b < 48; ++b) {
            const float h = (0.5f + 0.5f * std::sin(b * 0.4f + frame * 0.1f + p)) * size.y * 0.2f;
            const float x0 = o.x + 8 + b * (size.x - 16) / 48.0f;
            const ImVec2 bottom(x0, o.y + size.y * 0.8f);
            dl->AddRectFilled(ImVec2(x0, bottom.y - h), ImVec2(x0 + (size.x - 16) / 48.0f - 1, bottom.y),
                              tonvik_ui::theme::ramp_color(theme.bar_ramp, 235, b / 47.0f).to_imgui());
        }
        for (int gy = 0; gy < 12; ++gy)
            for (int gx = 0; gx < 24; ++gx) {
                const float cx = o.x + 8 + gx * (size.x - 16) / 24.0f, cy = o.y + size.y * 0.82f + gy * 2.0f;
                const float v = 0.5f + 0.5f * std::sin(gx * 0.3f + gy * 0.7f + frame * 0.02f);
                dl->AddRectFilled(ImVec2(cx, cy), ImVec2(cx + (size.x - 16) / 24.0f, cy + 2.0f),
                                  tonvik_ui::theme::ramp_color(theme.heat_ramp, 255, v).to_imgui());
            }
        ImGui::PushFont(mono);
        char number[64];
        std::snprintf(number, sizeof number, "%.1f LUFS  %+.2f dBTP", -14.0 - p * 0.3 - frame % 10 * 0.1,
                      -1.0 + p * 0.01);
        dl->AddText(ImVec2(o.x + 8, o.y + size.y - 18), theme.text.to_imgui(), number);
        ImGui::PopFont();
    }
}

// Runs `body` on the GUI thread with a window of the dashboard's size, a context and a renderer; false
// (with the reason in `error`) when there is no X server to run it on.
bool with_window(const std::function<void(tonvik_x11::Window&, window_host::Renderer&, ImFont*)>& body,
                 std::string& error) {
    return tonvik_test::with_gl_window(
        width, height,
        [&](tonvik_x11::Window& w) {
            window_host::Renderer renderer(w, {});
            ImGuiContext* ctx = ImGui::CreateContext();
            ImGuiIO& io = ImGui::GetIO();
            io.IniFilename = nullptr;
            io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
            const auto fonts =
                tonvik_ui::theme::install_fonts(*io.Fonts, tonvik_ui::theme::font_definitions(), 14.0f);
            io.DisplaySize = ImVec2(width, height);
            io.DeltaTime = 1.0f / 60.0f;
            // The font atlas goes up once, as the window host does.
            unsigned char* pixels = nullptr;
            int tw = 0, th = 0;
            io.Fonts->GetTexDataAsAlpha8(&pixels, &tw, &th);
            io.Fonts->TexID = reinterpret_cast<ImTextureID>(1);
            window_host::FrameOutput first;
            first.textures.set.push_back({io.Fonts->TexID, tw, th, std::nullopt, true,
                                          std::vector<std::uint8_t>(pixels, pixels + std::size_t(tw) * th)});
            renderer.upload(w, first);
            body(w, renderer, fonts.find("monospace"));
            ImGui::DestroyContext(ctx);
        },
        error);
}

window_host::FrameOutput run_frame(int frame, ImFont* mono) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(float(frame % width), 300.0f); // the pointer moves every frame
    io.MouseDown[0] = frame % 30 == 0;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("##root", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
    draw_dashboard(frame, mono);
    ImGui::End();
    ImGui::Render();
    window_host::FrameOutput out;
    out.draw_data = ImGui::GetDrawData();
    return out;
}

void BM_OwnCpuWork(benchmark::State& state) {
    std::string error;
    const bool ran = with_window(
        [&](tonvik_x11::Window& w, window_host::Renderer& renderer, ImFont* mono) {
            int frame = 0;
            std::size_t vertices = 0;
            for (auto _ : state) {
                auto out = run_frame(frame++, mono);
                renderer.upload(w, out);
                vertices = std::size_t(out.draw_data->TotalVtxCount);
            }
            state.counters["vertices"] = double(vertices);
        },
        error);
    if (!ran) state.SkipWithError(error.c_str());
}
BENCHMARK(BM_OwnCpuWork)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_WholeFrameSoftwareRenderer(benchmark::State& state) {
    std::string error;
    const bool ran = with_window(
        [&](tonvik_x11::Window& w, window_host::Renderer& renderer, ImFont* mono) {
            int frame = 0;
            for (auto _ : state) {
                auto out = run_frame(frame++, mono);
                renderer.render(1.0f, w, {0.04f, 0.05f, 0.08f, 1.0f}, width, height, out);
                glFinish();
            }
        },
        error);
    if (!ran) state.SkipWithError(error.c_str());
}
BENCHMARK(BM_WholeFrameSoftwareRenderer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace
