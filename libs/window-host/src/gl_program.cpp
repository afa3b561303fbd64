/*
 * Compiles shader stages and links them into a GL program, turning each failure into a
 * ProgramError whose message starts with the caller's label and carries the driver's info log. A
 * Shader owns its shader object for its lifetime. link_program attaches the given shaders, links,
 * then detaches them again, so the shaders can be destroyed right after linking while the program
 * keeps its linked code. Every call needs a current GL context.
 */
#include "window_host/gl_program.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <string>
#include <vector>

namespace window_host::gl {

namespace {

// Used only in error messages; any stage not listed appears as its enum number.
std::string stage_name(GLenum stage) {
    switch (stage) {
    case GL_VERTEX_SHADER:
        return "vertex";
    case GL_FRAGMENT_SHADER:
        return "fragment";
    case GL_GEOMETRY_SHADER:
        return "geometry";
    default:
        return "stage " + std::to_string(stage);
    }
}

// An info log as text, without the line feeds and the terminating zero the drivers leave at its end.
template <typename GetLength, typename GetLog>
std::string info_log(GLuint object, GetLength get_length, GetLog get_log) {
    GLint length = 0;
    get_length(object, GL_INFO_LOG_LENGTH, &length);
    // At least one byte, so the driver always gets writable storage even when it reports a length
    // of 0.
    std::string log(std::size_t(std::max(length, 1)), '\0');
    GLsizei written = 0;
    get_log(object, GLsizei(log.size()), &written, log.data());
    // The driver's count is clamped to the buffer, so a negative or oversized count can never
    // resize past what was actually written.
    log.resize(std::size_t(std::clamp<GLsizei>(written, 0, GLsizei(log.size()))));
    while (!log.empty() &&
           (log.back() == '\n' || log.back() == '\r' || log.back() == ' ' || log.back() == '\0'))
        log.pop_back();
    return log.empty() ? "(the driver gave no log)" : log;
}

} // namespace

Shader::Shader(unsigned stage, std::initializer_list<std::string_view> sources, std::string_view label) {
    std::vector<const GLchar*> texts;
    std::vector<GLint> lengths;
    // Each source is passed with its explicit length, so the views need not be zero-terminated.
    for (std::string_view s : sources) {
        texts.push_back(s.data());
        lengths.push_back(GLint(s.size()));
    }
    id_ = glCreateShader(stage);
    if (id_ == 0)
        throw ProgramError(std::string(label) + ": " + stage_name(stage) + " shader cannot be created");
    glShaderSource(id_, GLsizei(texts.size()), texts.data(), lengths.data());
    glCompileShader(id_);
    GLint ok = 0;
    glGetShaderiv(id_, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        const std::string log = info_log(id_, glGetShaderiv, glGetShaderInfoLog);
        // The shader is deleted here because a throwing constructor never runs the destructor.
        glDeleteShader(id_);
        throw ProgramError(std::string(label) + ": " + stage_name(stage) +
                           " shader does not compile: " + log);
    }
}

Shader::~Shader() {
    glDeleteShader(id_);
}

unsigned link_program(std::initializer_list<const Shader*> stages, std::string_view label) {
    const GLuint program = glCreateProgram();
    if (program == 0) throw ProgramError(std::string(label) + ": program cannot be created");
    for (const Shader* s : stages)
        glAttachShader(program, s->id());
    glLinkProgram(program);
    // Once detached, the program no longer holds the shaders, so deleting them frees them at once.
    for (const Shader* s : stages)
        glDetachShader(program, s->id());
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        const std::string log = info_log(program, glGetProgramiv, glGetProgramInfoLog);
        glDeleteProgram(program);
        throw ProgramError(std::string(label) + ": program does not link: " + log);
    }
    return program;
}

} // namespace window_host::gl
