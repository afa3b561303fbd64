#pragma once
// Paints Dear ImGui's draw data into an editor window with OpenGL 3.3 core.

#include "tonvik_x11/shell.h"
#include "window_host/toolkit.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>

namespace window_host {

struct RendererOptions {
    std::uint32_t msaa_samples = 0; // 0 or 1: none
};

struct RendererError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What one frame hands to the renderer.
struct FrameOutput {
    ImDrawData* draw_data = nullptr;
    TexturesDelta textures;
    std::vector<PaintCallbackEntry> callbacks; // referenced by the draw data's callback commands
};

class Renderer {
public:
    // Creates the window's GL context and our GPU objects. Throws RendererError.  // GUI thread
    Renderer(tonvik_x11::Window& window, RendererOptions options);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Paints one frame; `paint_scale` is device pixels per toolkit point. // GUI thread
    void render(float paint_scale, tonvik_x11::Window& window, const std::array<float, 4>& bg_color,
                std::uint32_t width, std::uint32_t height, FrameOutput& output);

    // Prepares paint callbacks of a frame that is not painted (see PaintCallback). // GUI thread
    void prepare_callbacks(tonvik_x11::Window& window, std::vector<PaintCallbackEntry>& callbacks);

    // The CPU side of a paint on its own: texture uploads and the frame's vertex and index buffers built
    // and uploaded (render() does this too). // GUI thread
    void upload(tonvik_x11::Window& window, FrameOutput& output);

    int max_texture_side() const { return max_texture_side_; }
    std::pair<std::uint32_t, std::uint32_t> configured_size() const { return configured_size_; }
    std::size_t texture_count() const { return textures_.size(); }
    int surface_configurations() const { return configurations_; } // how often the target was (re)built
    bool has_msaa_target() const { return msaa_fbo_ != 0; }

private:
    void configure_surface(std::uint32_t width, std::uint32_t height);
    void apply_textures(const TexturesDelta& delta, bool frees);
    void upload_buffers(FrameOutput& output);
    PaintTarget paint_target();
    void run_prepare(std::vector<PaintCallbackEntry>& callbacks);
    void setup_state(std::uint32_t width, std::uint32_t height, const ImDrawData& data, float paint_scale);

    tonvik_x11::Window& window_;
    RendererOptions options_;
    std::uint32_t msaa_samples_;
    std::pair<std::uint32_t, std::uint32_t> configured_size_{0, 0};
    int configurations_ = 0;
    int max_texture_side_ = 0;
    unsigned program_ = 0, vao_ = 0, vbo_ = 0, ebo_ = 0;
    int loc_projection_ = -1, loc_texture_ = -1;
    unsigned msaa_fbo_ = 0, msaa_color_ = 0;
    struct Texture {
        unsigned gl = 0;
        int width = 0, height = 0;
    };
    std::map<ImTextureID, Texture> textures_;
    std::vector<ImDrawVert> vertices_;
    std::vector<ImDrawIdx> indices_;
    CallbackResources callback_resources_; // what paint callbacks keep on this renderer's GL context
};

} // namespace window_host
