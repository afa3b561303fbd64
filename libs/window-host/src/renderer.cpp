/*
 * Paints a frame's Dear ImGui draw data into a window with OpenGL 3.3. It uses one program and one
 * vertex array whose vertex and index buffers are refilled each frame, a map from texture ids to
 * GL textures, and an optional multisample framebuffer that is resolved into the window's own.
 * Each entry point first makes the window's context current; if that fails it returns without
 * drawing, except the constructor, which throws RendererError. render prepares paint callbacks,
 * applies texture sets and uploads buffers, clears, replays each command under its clip, resolves,
 * frees textures and swaps.
 */
#include "window_host/renderer.h"

#include "extras.h"
#include "window_host/gl_program.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <string>

namespace window_host {

namespace {

constexpr const char* vertex_source = R"(#version 330 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 color;
uniform mat4 projection;
out vec2 frag_uv;
out vec4 frag_color;
void main() {
    frag_uv = uv;
    frag_color = color;
    gl_Position = projection * vec4(position, 0.0, 1.0);
}
)";

constexpr const char* fragment_source = R"(#version 330 core
in vec2 frag_uv;
in vec4 frag_color;
uniform sampler2D tex;
layout(location = 0) out vec4 out_color;
void main() {
    out_color = frag_color * texture(tex, frag_uv);
}
)";

} // namespace

Renderer::Renderer(tonvik_x11::Window& window, RendererOptions options)
    : window_(window)
    , options_(options)
    , msaa_samples_(options.msaa_samples) {
    try {
        window_.make_gl_current();
    } catch (const std::exception& e) {
        throw RendererError(e.what());
    }
    // epoxy reports the version as major times ten plus minor, so 33 means 3.3.
    if (epoxy_gl_version() < 33) throw RendererError("OpenGL 3.3 is not available");
    try {
        // Both shaders are destroyed when this block ends; the program stays usable because
        // link_program detached them.
        const gl::Shader vs(GL_VERTEX_SHADER, {vertex_source}, "GUI renderer");
        const gl::Shader fs(GL_FRAGMENT_SHADER, {fragment_source}, "GUI renderer");
        program_ = gl::link_program({&vs, &fs}, "GUI renderer");
    } catch (const gl::ProgramError& e) {
        throw RendererError(e.what());
    }
    // Looked up once here; setup_state sets these uniforms before each run of draws.
    loc_projection_ = glGetUniformLocation(program_, "projection");
    loc_texture_ = glGetUniformLocation(program_, "tex");
    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &vbo_);
    glGenBuffers(1, &ebo_);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    // The three attributes follow ImDrawVert's layout: two floats of position, two of uv, and four
    // colour bytes normalised to 0..1 for the shader's vec4.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                          reinterpret_cast<void*>(offsetof(ImDrawVert, pos)));
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                          reinterpret_cast<void*>(offsetof(ImDrawVert, uv)));
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(ImDrawVert),
                          reinterpret_cast<void*>(offsetof(ImDrawVert, col)));
    // The buffer bound while setting the pointers stays recorded in the vertex array after it is
    // unbound.
    glBindVertexArray(0);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture_side_);
}

Renderer::~Renderer() {
    // The shell makes our context current before dropping the window handler; without it (the window is
    // gone) the objects go with the context.
    try {
        window_.make_gl_current();
    } catch (...) {
        // With no context to make current, the callback resources are cleared with false and no GL
        // object is deleted here.
        callback_resources_.clear(false);
        return;
    }
    callback_resources_.clear(true);
    for (auto& [id, t] : textures_)
        glDeleteTextures(1, &t.gl);
    // The multisample objects exist only once configure_surface has run with two or more samples.
    if (msaa_fbo_) glDeleteFramebuffers(1, &msaa_fbo_);
    if (msaa_color_) glDeleteRenderbuffers(1, &msaa_color_);
    glDeleteBuffers(1, &vbo_);
    glDeleteBuffers(1, &ebo_);
    glDeleteVertexArrays(1, &vao_);
    glDeleteProgram(program_);
}

void Renderer::configure_surface(std::uint32_t width, std::uint32_t height) {
    // The window's own framebuffer follows the window; only the multisample target is ours to size.
    ++configurations_;
    // Below two samples nothing is made, so msaa_fbo_ stays 0 and render draws straight into the
    // window's framebuffer.
    if (msaa_samples_ < 2) return;
    if (!msaa_fbo_) {
        glGenFramebuffers(1, &msaa_fbo_);
        glGenRenderbuffers(1, &msaa_color_);
    }
    glBindRenderbuffer(GL_RENDERBUFFER, msaa_color_);
    // Storage is reallocated on each new size; the renderbuffer stays attached to the same
    // framebuffer.
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, GLsizei(msaa_samples_), GL_RGBA8, GLsizei(width),
                                     GLsizei(height));
    glBindFramebuffer(GL_FRAMEBUFFER, msaa_fbo_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msaa_color_);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Two passes. With frees true, the textures named in delta.free are deleted (unknown ids are
// ignored) and set is not touched. With frees false, only set is applied. render applies sets
// before drawing and frees after drawing, so a texture freed in the same frame still draws.
void Renderer::apply_textures(const TexturesDelta& delta, bool frees) {
    if (frees) {
        for (ImTextureID id : delta.free) {
            auto it = textures_.find(id);
            if (it == textures_.end()) continue;
            glDeleteTextures(1, &it->second.gl);
            textures_.erase(it);
        }
        return;
    }
    // Rows are tightly packed. A 3-pixel alpha-only row is 3 bytes, which the default alignment of
    // 4 would misread.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    for (const ImageDelta& d : delta.set) {
        const std::size_t bpp = d.alpha_only ? 1 : 4;
        // Sizes that are not positive, or too few pixels, skip the image. For example, a 4×2 RGBA
        // image needs 32 bytes, so 31 bytes are skipped.
        if (d.width <= 0 || d.height <= 0 || d.pixels.size() < std::size_t(d.width) * d.height * bpp)
            continue;
        const GLenum format = d.alpha_only ? GL_RED : GL_RGBA;
        auto it = textures_.find(d.id);
        if (d.position) {
            // A sub-image of an existing texture.
            if (it == textures_.end()) continue;
            const auto [x, y] = *d.position;
            // A partial update must fit inside the recorded size. On a 10×10 texture, an update at
            // x 8 with width 4 reaches 12 and is skipped.
            if (x < 0 || y < 0 || x + d.width > it->second.width || y + d.height > it->second.height)
                continue;
            glBindTexture(GL_TEXTURE_2D, it->second.gl);
            glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, d.width, d.height, format, GL_UNSIGNED_BYTE,
                            d.pixels.data());
            continue;
        }
        // A whole image creates the texture the first time its id is seen; later whole images
        // reallocate it at the new size.
        if (it == textures_.end()) {
            Texture t;
            glGenTextures(1, &t.gl);
            it = textures_.emplace(d.id, t).first;
        }
        it->second.width = d.width;
        it->second.height = d.height;
        glBindTexture(GL_TEXTURE_2D, it->second.gl);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // An alpha-only image is white with that alpha.
        const GLint swizzle_alpha[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
        const GLint swizzle_rgba[] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
        // The identity swizzle is set again for RGBA, so a texture that was alpha-only before
        // doesn't keep white colour.
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, d.alpha_only ? swizzle_alpha : swizzle_rgba);
        glTexImage2D(GL_TEXTURE_2D, 0, d.alpha_only ? GL_R8 : GL_RGBA8, d.width, d.height, 0, format,
                     GL_UNSIGNED_BYTE, d.pixels.data());
    }
}

void Renderer::setup_state(std::uint32_t width, std::uint32_t height, const ImDrawData& data,
                           float paint_scale) {
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    // Colour is blended by source alpha; alpha itself accumulates as one plus the destination
    // times one minus source alpha.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glEnable(GL_SCISSOR_TEST);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glViewport(0, 0, GLsizei(width), GLsizei(height));
    // Toolkit points to clip space; the toolkit's y grows downwards.
    const float l = data.DisplayPos.x, r = data.DisplayPos.x + float(width) / paint_scale;
    const float t = data.DisplayPos.y, b = data.DisplayPos.y + float(height) / paint_scale;
    const float projection[4][4] = {
        {2.0f / (r - l), 0, 0, 0},
        {0, 2.0f / (t - b), 0, 0},
        {0, 0, -1, 0},
        {(r + l) / (l - r), (t + b) / (b - t), 0, 1},
    };
    glUseProgram(program_);
    glUniform1i(loc_texture_, 0);
    glUniformMatrix4fv(loc_projection_, 1, GL_FALSE, &projection[0][0]);
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo_);
}

// All lists are concatenated into one buffer; render advances per-list base offsets in the same
// order to address each list's part.
void Renderer::upload_buffers(FrameOutput& output) {
    apply_textures(output.textures, false);
    // One vertex and one index buffer for the whole frame.
    const ImDrawData* data = output.draw_data;
    vertices_.clear();
    indices_.clear();
    if (data) {
        for (int n = 0; n < data->CmdListsCount; ++n) {
            const ImDrawList* list = data->CmdLists[n];
            vertices_.insert(vertices_.end(), list->VtxBuffer.Data,
                             list->VtxBuffer.Data + list->VtxBuffer.Size);
            indices_.insert(indices_.end(), list->IdxBuffer.Data,
                            list->IdxBuffer.Data + list->IdxBuffer.Size);
        }
    }
    // With no vertices nothing is uploaded, and render then issues no element draws.
    if (vertices_.empty()) return;
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo_);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices_.size() * sizeof(ImDrawVert)), vertices_.data(),
                 GL_STREAM_DRAW);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices_.size() * sizeof(ImDrawIdx)), indices_.data(),
                 GL_STREAM_DRAW);
}

void Renderer::upload(tonvik_x11::Window& window, FrameOutput& output) {
    try {
        window.make_gl_current();
    } catch (const std::exception&) {
        return;
    }
    upload_buffers(output);
    // The delta is emptied so its images are not applied again by a later render.
    output.textures = {};
}

PaintTarget Renderer::paint_target() {
    // The sample count is reported as at least 1 even without multisampling.
    return {GL_RGBA8, {std::max<std::uint32_t>(msaa_samples_, 1), ~0u, false}, &callback_resources_};
}

void Renderer::run_prepare(std::vector<PaintCallbackEntry>& callbacks) {
    const PaintTarget target = paint_target();
    // Every callback prepares before any of them finishes preparing.
    for (auto& entry : callbacks)
        entry.callback->prepare(target);
    for (auto& entry : callbacks)
        entry.callback->finish_prepare(target);
}

void Renderer::prepare_callbacks(tonvik_x11::Window& window, std::vector<PaintCallbackEntry>& callbacks) {
    // Without callbacks the context is not even made current.
    if (callbacks.empty()) return;
    try {
        window.make_gl_current();
    } catch (const std::exception&) {
        return;
    }
    run_prepare(callbacks);
}

void Renderer::render(float paint_scale, tonvik_x11::Window& window, const std::array<float, 4>& bg_color,
                      std::uint32_t width, std::uint32_t height, FrameOutput& output) {
    try {
        window.make_gl_current();
    } catch (const std::exception&) {
        return; // the window is gone: nothing to paint into
    }
    // !(x > 0) also catches NaN; such a scale becomes 1.
    if (!(paint_scale > 0)) paint_scale = 1.0f;
    // At least 1 pixel, so the projection never divides by r − l = 0 and the viewport and
    // multisample storage never get a zero size.
    width = std::max<std::uint32_t>(width, 1);
    height = std::max<std::uint32_t>(height, 1);
    // Also reconfigures when multisampling is on but its framebuffer doesn't exist yet, even if
    // configured_size_ already equals this size.
    if (configured_size_ != std::pair{width, height} || (msaa_samples_ >= 2 && !msaa_fbo_)) {
        configured_size_ = {width, height};
        configure_surface(width, height);
    }

    const PaintTarget target = paint_target();
    run_prepare(output.callbacks);

    upload_buffers(output);

    // Without multisampling msaa_fbo_ is 0, which binds the window's own framebuffer.
    glBindFramebuffer(GL_FRAMEBUFFER, msaa_fbo_);
    glViewport(0, 0, GLsizei(width), GLsizei(height));
    // Scissoring is off so the clear covers the whole target.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(bg_color[0], bg_color[1], bg_color[2], bg_color[3]);
    glClear(GL_COLOR_BUFFER_BIT);

    ImDrawData* data = output.draw_data;
    if (data && (!vertices_.empty() || !output.callbacks.empty())) { // a paint callback may be all there is
        setup_state(width, height, *data, paint_scale);
        const ImVec2 origin = data->DisplayPos;
        std::size_t vertex_base = 0, index_base = 0;
        for (int n = 0; n < data->CmdListsCount; ++n) {
            const ImDrawList* list = data->CmdLists[n];
            for (const ImDrawCmd& cmd : list->CmdBuffer) {
                // Clip rectangle in target pixels, GL convention (origin bottom left).
                const float x0 = std::max(0.0f, (cmd.ClipRect.x - origin.x) * paint_scale);
                const float y0 = std::max(0.0f, (cmd.ClipRect.y - origin.y) * paint_scale);
                const float x1 = std::min(float(width), (cmd.ClipRect.z - origin.x) * paint_scale);
                const float y1 = std::min(float(height), (cmd.ClipRect.w - origin.y) * paint_scale);
                // Example: height 600, scale 2, ClipRect y 10..110 and origin 0 give y0 20 and y1
                // 220, so the GL rectangle starts at 600 − 220 = 380 with height 200.
                const int clip[4] = {int(x0), int(float(height) - y1), int(x1 - x0), int(y1 - y0)};
                if (cmd.UserCallback == paint_callback_marker) {
                    // add_paint_callback stores index + 1, so null data never names a callback.
                    // Out-of-range and fully clipped callbacks are skipped.
                    const auto index = reinterpret_cast<std::size_t>(cmd.UserCallbackData) - 1;
                    if (index < output.callbacks.size() && x1 > x0 && y1 > y0) {
                        const auto& entry = output.callbacks[index];
                        PaintInfo info{};
                        // The viewport spans the callback's whole rectangle, flipped to GL's
                        // bottom-left origin; the scissor limits painting to the visible clip.
                        info.viewport[0] = int((entry.min.x - origin.x) * paint_scale);
                        info.viewport[1] = int(float(height) - (entry.max.y - origin.y) * paint_scale);
                        info.viewport[2] = int((entry.max.x - entry.min.x) * paint_scale);
                        info.viewport[3] = int((entry.max.y - entry.min.y) * paint_scale);
                        std::copy(clip, clip + 4, info.clip);
                        info.pixels_per_point = paint_scale;
                        info.target_width = int(width);
                        info.target_height = int(height);
                        glViewport(info.viewport[0], info.viewport[1], info.viewport[2], info.viewport[3]);
                        glScissor(clip[0], clip[1], clip[2], clip[3]);
                        entry.callback->paint(target, info);
                    }
                    // State is set again after each callback, whether or not it ran, because the
                    // callback may change any GL state.
                    setup_state(width, height, *data, paint_scale);
                    continue;
                }
                if (cmd.UserCallback) {
                    // A reset request needs nothing beyond the setup_state that follows.
                    if (cmd.UserCallback != ImDrawCallback_ResetRenderState) cmd.UserCallback(list, &cmd);
                    setup_state(width, height, *data, paint_scale);
                    continue;
                }
                if (x1 <= x0 || y1 <= y0 || cmd.ElemCount == 0) continue;
                glScissor(clip[0], clip[1], clip[2], clip[3]);
                auto it = textures_.find(cmd.TextureId);
                // An id with no texture binds texture 0.
                glBindTexture(GL_TEXTURE_2D, it == textures_.end() ? 0 : it->second.gl);
                // The index offset is in bytes into the frame's joint index buffer. The base
                // vertex shifts each list's indices onto its own vertices: a list after 1000
                // earlier vertices draws with base vertex 1000.
                glDrawElementsBaseVertex(
                    GL_TRIANGLES, GLsizei(cmd.ElemCount),
                    sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                    reinterpret_cast<void*>((index_base + cmd.IdxOffset) * sizeof(ImDrawIdx)),
                    GLint(vertex_base + cmd.VtxOffset));
            }
            // The bases advance by each list's sizes, in the same order upload_buffers
            // concatenated them.
            vertex_base += std::size_t(list->VtxBuffer.Size);
            index_base += std::size_t(list->IdxBuffer.Size);
        }
    }

    if (msaa_fbo_) {
        glDisable(GL_SCISSOR_TEST);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, msaa_fbo_);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // Resolves the multisampled image into the window's framebuffer at the same size.
        glBlitFramebuffer(0, 0, GLint(width), GLint(height), 0, 0, GLint(width), GLint(height),
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    apply_textures(output.textures, true);
    window.swap_buffers();
}

} // namespace window_host
