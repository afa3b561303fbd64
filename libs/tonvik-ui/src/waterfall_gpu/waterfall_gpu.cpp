/*
 * Renders the waterfall landscape with OpenGL from a WaterfallCallback built each frame. prepare
 * runs first: on its first call for a renderer it builds the resources and checks the shader's
 * block layout against WfUniforms. The resources are three programs from one embedded GLSL source,
 * two uniform buffers, an empty vertex array and an R32F height texture. prepare then uploads the
 * queued rows, the uniform record and the row order, and paint binds these to fixed slots and
 * draws the instanced rows, then the wall. A failed build stores an unusable placeholder, so later
 * frames skip drawing without retrying.
 */
#include "tonvik_ui/waterfall_gpu.h"

#include <epoxy/gl.h>
#include <window_host/gl_program.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

extern const unsigned char tonvik_asset_waterfall_glsl[];
extern const std::size_t tonvik_asset_waterfall_glsl_size;

namespace tonvik_ui::waterfall_gpu {

namespace {

std::array<float, 4> linear(theme::Color32 c, float w) {
    // Converts a colour to linear RGB, with the fourth component carrying whatever value the
    // caller passes.
    return {linear_from_srgb(c.r), linear_from_srgb(c.g), linear_from_srgb(c.b), w};
}

std::string_view shader_text() {
    // The embedded source comes with a separate size and need not end in a NUL, so it is read as a
    // sized view.
    return {reinterpret_cast<const char*>(tonvik_asset_waterfall_glsl), tonvik_asset_waterfall_glsl_size};
}

// The shader text compiled as one stage, with the name of the stage's entry point defined.
window_host::gl::Shader compile(GLenum stage, const char* entry) {
    const std::string head = std::string("#version 330 core\n#define ") + entry + "\n#line 1\n";
    return window_host::gl::Shader(stage, {head, shader_text()}, std::string("waterfall ") + entry);
}

// The three programs (fill, line, wall) sharing one fragment stage.
struct Programs {
    GLuint fill = 0, line = 0, wall = 0;
};

Programs build_programs() {
    Programs p;
    const auto fragment = compile(GL_FRAGMENT_SHADER, "FRAGMENT");
    // The fragment shader is compiled once and linked into each of the three programs.
    GLuint* targets[] = {&p.fill, &p.line, &p.wall};
    const char* entries[] = {"VS_FILL", "VS_LINE", "VS_WALL"};
    try {
        for (int i = 0; i < 3; ++i) {
            const auto vertex = compile(GL_VERTEX_SHADER, entries[i]);
            *targets[i] =
                window_host::gl::link_program({&vertex, &fragment}, std::string("waterfall ") + entries[i]);
        }
    } catch (...) {
        // Programs linked before the failure are deleted, while those still 0 were never made; the
        // exception then goes on to the caller.
        for (GLuint* t : targets)
            if (*t) glDeleteProgram(*t);
        throw;
    }
    return p;
}

// Binding points shared by bind_program_slots, which ties each block to one, and paint, which
// binds the buffers there.
constexpr GLuint uniforms_binding = 0, order_binding = 1;

// Offsets of the shader's block members, compared with the C++ records.
std::string layout_mismatch(GLuint program) {
    std::string problems;
    auto block_size = [&](const char* name) -> GLint {
        const GLuint index = glGetUniformBlockIndex(program, name);
        // A missing block reports -1, which no size matches, so it is listed as a problem.
        if (index == GL_INVALID_INDEX) return -1;
        GLint size = 0;
        glGetActiveUniformBlockiv(program, index, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
        return size;
    };
    if (const GLint s = block_size("Uniforms"); s != GLint(sizeof(WfUniforms)))
        problems += "Uniforms is " + std::to_string(s) + " bytes; ";
    // RowOrder must hold exactly max_instances 32-bit entries, the amount prepare writes.
    if (const GLint s = block_size("RowOrder"); s != GLint(max_instances * sizeof(std::uint32_t)))
        problems += "RowOrder is " + std::to_string(s) + " bytes; ";
    // Each named member must sit at its C++ offset, and the order array must start at 0.
    const std::pair<const char*, std::size_t> members[] = {
        {"Uniforms.mvp", offsetof(WfUniforms, mvp)},     {"Uniforms.params", offsetof(WfUniforms, params)},
        {"Uniforms.fog", offsetof(WfUniforms, fog)},     {"Uniforms.accent", offsetof(WfUniforms, accent)},
        {"Uniforms.ramp0", offsetof(WfUniforms, ramp0)}, {"Uniforms.ramp1", offsetof(WfUniforms, ramp1)},
        {"Uniforms.ramp2", offsetof(WfUniforms, ramp2)}, {"Uniforms.ramp3", offsetof(WfUniforms, ramp3)},
        {"Uniforms.ramp4", offsetof(WfUniforms, ramp4)}, {"Uniforms.ramp5", offsetof(WfUniforms, ramp5)},
        {"Uniforms.ramp6", offsetof(WfUniforms, ramp6)}, {"order", 0},
    };
    for (const auto& [name, offset] : members) {
        GLuint index = GL_INVALID_INDEX;
        const char* names[] = {name};
        glGetUniformIndices(program, 1, names, &index);
        if (index == GL_INVALID_INDEX) {
            problems += std::string(name) + " missing; ";
            continue;
        }
        GLint at = -1;
        glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_OFFSET, &at);
        // Each mismatch adds its name and the offset the driver reports; an empty result means the
        // layout matches.
        if (at != GLint(offset)) problems += std::string(name) + " at " + std::to_string(at) + "; ";
    }
    return problems;
}

// What one renderer keeps: created on the first prepare, released with the renderer.
struct WaterfallResources : window_host::CallbackResource {
    GLuint uniform_buffer = 0, order_buffer = 0;
    Programs programs;
    GLuint vertex_array = 0; // empty: the draws read no attributes
    GLuint history = 0;      // R32F, 64 × 48
    bool encode_srgb = true;

    // A placeholder from a failed build has fill 0 and is never drawn with.
    bool usable() const { return programs.fill != 0; }

    // glDelete* ignores names of 0, so a placeholder or a partly built record releases without
    // error.
    void release_gl() override {
        glDeleteBuffers(1, &uniform_buffer);
        glDeleteBuffers(1, &order_buffer);
        glDeleteProgram(programs.fill);
        glDeleteProgram(programs.line);
        glDeleteProgram(programs.wall);
        glDeleteVertexArrays(1, &vertex_array);
        glDeleteTextures(1, &history);
    }
};

void bind_program_slots(GLuint program, bool encode_srgb) {
    // Uniforms goes to the same binding in every program, and RowOrder only where a program has
    // it. glUniform* acts on the current program, hence the use and unuse around the sampler and
    // flag; the history sampler reads unit 0, the unit paint binds the texture to.
    glUniformBlockBinding(program, glGetUniformBlockIndex(program, "Uniforms"), uniforms_binding);
    const GLuint order = glGetUniformBlockIndex(program, "RowOrder");
    if (order != GL_INVALID_INDEX) glUniformBlockBinding(program, order, order_binding);
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "history"), 0);
    glUniform1i(glGetUniformLocation(program, "encode_srgb"), encode_srgb ? 1 : 0);
    glUseProgram(0);
}

std::unique_ptr<WaterfallResources> create_resources(const window_host::PaintTarget& target) {
    auto r = std::make_unique<WaterfallResources>();
    r->programs = build_programs();
    // A shader whose blocks do not match the records would draw garbage: draw nothing instead.
    if (const std::string problems = layout_mismatch(r->programs.fill); !problems.empty()) {
        r->release_gl();
        throw std::runtime_error("waterfall uniform blocks: " + problems);
    }
    // A target that stores sRGB bytes as they come gets encoded colours; an sRGB target encodes itself.
    r->encode_srgb = target.format != GL_SRGB8_ALPHA8 && target.format != GL_SRGB8;
    for (GLuint program : {r->programs.fill, r->programs.line, r->programs.wall})
        bind_program_slots(program, r->encode_srgb);

    glGenBuffers(1, &r->uniform_buffer);
    glBindBuffer(GL_UNIFORM_BUFFER, r->uniform_buffer);
    // Both buffers get their full size now with no data; prepare overwrites them with
    // glBufferSubData each frame.
    glBufferData(GL_UNIFORM_BUFFER, sizeof(WfUniforms), nullptr, GL_DYNAMIC_DRAW);
    glGenBuffers(1, &r->order_buffer);
    glBindBuffer(GL_UNIFORM_BUFFER, r->order_buffer);
    glBufferData(GL_UNIFORM_BUFFER, max_instances * sizeof(std::uint32_t), nullptr, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);

    glGenVertexArrays(1, &r->vertex_array);

    // Every height starts at 0 (the floor): GL leaves a texture's contents undefined unless given.
    glGenTextures(1, &r->history);
    glBindTexture(GL_TEXTURE_2D, r->history);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST); // one level: complete
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    const std::vector<float> zeros(std::size_t(bands) * depth, 0.0f);
    // Unpack state is set explicitly, so a row length or alignment left by other code cannot
    // misread the rows.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // The texture holds bands × depth single-channel floats, all zero.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R32F, bands, depth, 0, GL_RED, GL_FLOAT, zeros.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return r;
}

} // namespace

float linear_from_srgb(std::uint8_t c) {
    const float v = float(c) / 255.0f;
    // The sRGB transfer function: values up to 0.04045 take the linear segment, 128 gives about
    // 0.216, and 255 gives 1.
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

WfUniforms::WfUniforms(const std::array<float, 16>& mvp, std::uint64_t head, std::int32_t accent_band,
                       const theme::Theme& t, float height_scale)
    : mvp(mvp)
    , params{float(bands), float(depth), float(head), float(accent_band)}
    , fog(linear(t.plot_bg, height_scale))
    , accent(linear(t.highlight, 1.0f))
    , ramp0(linear(t.accent, 0.0f))
    , ramp1(linear(t.text_dim, 0.1f))
    , ramp2(linear(t.text_dim, 0.28f))
    , ramp3(linear(t.text_dim, 0.46f))
    , ramp4(linear(t.text_dim, 0.64f))
    , ramp5(linear(t.text_dim, 0.82f))
    , ramp6(linear(t.text_dim, 1.0f)) {}

void WaterfallCallback::prepare(const window_host::PaintTarget& target) {
    if (!target.resources || target.format == 0) return; // nothing to build for
    WaterfallResources* r = target.resources->get<WaterfallResources>();
    if (!r) {
        // Resources are built on the first prepare for each renderer and kept in its store for
        // later frames.
        try {
            r = &target.resources->insert(create_resources(target));
        } catch (const std::exception&) {
            // A driver without what the shader needs: no landscape in this window, and no retry each frame.
            target.resources->insert(std::make_unique<WaterfallResources>());
            return;
        }
    }
    // For a placeholder, nothing is uploaded or drawn.
    if (!r->usable()) return;

    glBindTexture(GL_TEXTURE_2D, r->history);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // The clear comes before the row uploads, so rows sent in the same frame are not wiped.
    if (full_upload) {
        static const std::array<float, std::size_t(bands) * depth> zeros{};
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, bands, depth, GL_RED, GL_FLOAT, zeros.data());
    }
    for (const modules::WaterfallUpload& row : uploads) {
        if (row.row >= std::uint32_t(depth)) continue; // not a row of the history
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, GLint(row.row), bands, 1, GL_RED, GL_FLOAT, row.values.data());
    }
    glBindTexture(GL_TEXTURE_2D, 0);

    glBindBuffer(GL_UNIFORM_BUFFER, r->uniform_buffer);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(WfUniforms), &uniforms);
    // A fixed-size copy: a short row order is padded with 0 and a long one cut to max_instances,
    // matching the buffer size.
    std::array<std::uint32_t, max_instances> order{};
    std::copy_n(row_order.begin(), std::min<std::size_t>(row_order.size(), max_instances), order.begin());
    glBindBuffer(GL_UNIFORM_BUFFER, r->order_buffer);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof order, order.data());
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
}

void WaterfallCallback::paint(const window_host::PaintTarget& target, const window_host::PaintInfo&) {
    const WaterfallResources* r = target.resources ? target.resources->get<WaterfallResources>() : nullptr;
    if (!r || !r->usable()) return;
    // The same cap as prepare, so no instance indexes past the uploaded order.
    const auto n = GLsizei(std::min<std::size_t>(row_order.size(), max_instances));
    if (n == 0) return;

    glBindBufferBase(GL_UNIFORM_BUFFER, uniforms_binding, r->uniform_buffer);
    glBindBufferBase(GL_UNIFORM_BUFFER, order_binding, r->order_buffer);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, r->history);
    glBindVertexArray(r->vertex_array);
    // With no depth test, rows are drawn in the far-to-near order that waterfall_order gave, and
    // blending composites them.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    // Colour uses straight-alpha blending, while alpha accumulates as src + dst·(1 - src).
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

    if (line_only) {
        glUseProgram(r->programs.line);
        // Per instance this draws 126 vertices as line segments in line mode and 378 as triangles
        // in fill mode. No attributes are read, so the geometry comes from the shader.
        glDrawArraysInstanced(GL_LINES, 0, 126, n);
    } else {
        glUseProgram(r->programs.fill);
        glDrawArraysInstanced(GL_TRIANGLES, 0, 378, n);
    }
    if (wall_segments > 0) {
        glUseProgram(r->programs.wall);
        // The wall is one instance with six vertices per segment, capped at depth - 1 segments.
        glDrawArraysInstanced(GL_TRIANGLES, 0, GLsizei(6 * std::min<std::uint32_t>(wall_segments, depth - 1)),
                              1);
    }
    // The vertex array and block bindings are reset to 0 once drawing is done.
    glBindVertexArray(0);
    glBindBufferBase(GL_UNIFORM_BUFFER, uniforms_binding, 0);
    glBindBufferBase(GL_UNIFORM_BUFFER, order_binding, 0);
}

std::string check_shader_layout() {
    Programs p;
    try {
        // A compile or link failure comes back as its message rather than as an exception.
        p = build_programs();
    } catch (const std::exception& e) {
        return e.what();
    }
    std::string problems;
    for (GLuint program : {p.fill, p.line}) // the wall reads no row order
        problems += layout_mismatch(program);
    // The programs exist only for the check and are deleted before returning; an empty string
    // means both layouts match.
    glDeleteProgram(p.fill);
    glDeleteProgram(p.line);
    glDeleteProgram(p.wall);
    return problems;
}

} // namespace tonvik_ui::waterfall_gpu
