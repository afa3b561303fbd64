// CPU time of the waterfall's uploads in one frame: the paint callback's prepare (a new row, the uniform
// block and the row order; or a full clear) with a GL context current. Mesa's software GL on a private Xvfb.
#include "test_support/xvfb.h"
#include "tonvik_ui/views/waterfall.h"
#include "tonvik_ui/waterfall_gpu.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <tonvik_x11/shell.h>

#include <X11/Xlib.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

namespace {

struct NoHandler : tonvik_x11::WindowHandler {
    tonvik_x11::EventStatus on_event(tonvik_x11::Window&, const tonvik_x11::Event&) override {
        return tonvik_x11::EventStatus::Ignored;
    }
    void on_frame(tonvik_x11::Window&) override {}
};

// Runs `body` on the GUI thread with a window's GL context current; false (and why) without an X server.
bool with_gl(const std::function<void()>& body, std::string& error) {
    static std::unique_ptr<tonvik_test::Xvfb> server; // lives as long as the process
    try {
        if (!server) server = std::make_unique<tonvik_test::Xvfb>();
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    Display* d = XOpenDisplay(server->display().c_str());
    if (!d) {
        error = "cannot connect to " + server->display();
        return false;
    }
    tonvik_x11::WindowOpenOptions o;
    o.width = 400;
    o.height = 300;
    o.scale = 1.0;
    auto handle = tonvik_x11::open_parented(
        DefaultRootWindow(d), o, [](tonvik_x11::Window&) { return std::make_unique<NoHandler>(); });
    handle.call([&](tonvik_x11::Window& w, tonvik_x11::WindowHandler&) {
        w.make_gl_current();
        body();
    });
    handle.close();
    XCloseDisplay(d);
    return true;
}

void prepare_per_frame(benchmark::State& state, bool full_upload) {
    std::string error;
    const bool ran = with_gl(
        [&] {
            window_host::CallbackResources resources;
            const window_host::PaintTarget target{GL_RGBA8, {}, &resources};
            const auto theme = tonvik_ui::theme::Theme::preset("aurora");
            tonvik_core::state::WaterfallSettings settings;
            const auto camera = tonvik_ui::views::waterfall_camera(settings, 4.0f / 3.0f);
            std::uint32_t row = 0;
            auto frame = [&] {
                tonvik_ui::waterfall_gpu::WaterfallCallback callback(
                    tonvik_ui::waterfall_gpu::WfUniforms(camera.mvp, row, 32, theme, 0.55f));
                callback.row_order = tonvik_ui::views::waterfall_order(camera.eye, 47);
                callback.full_upload = full_upload;
                tonvik_ui::modules::WaterfallUpload u{row, {}};
                for (std::size_t k = 0; k < u.values.size(); ++k)
                    u.values[k] = 0.5f + 0.4f * std::sin(0.2f * float(k + row));
                callback.uploads.push_back(u);
                callback.prepare(target);
                row = (row + 1) % 48;
            };
            frame(); // builds the GL objects
            for (auto _ : state)
                frame();
            glFinish();
            resources.clear(true);
        },
        error);
    if (!ran) state.SkipWithError(error.c_str());
}

void BM_WaterfallUploadRow(benchmark::State& state) {
    prepare_per_frame(state, false);
}
BENCHMARK(BM_WaterfallUploadRow)->Unit(benchmark::kMicrosecond);

void BM_WaterfallUploadFullClear(benchmark::State& state) {
    prepare_per_frame(state, true);
}
BENCHMARK(BM_WaterfallUploadFullClear)->Unit(benchmark::kMicrosecond);

} // namespace
