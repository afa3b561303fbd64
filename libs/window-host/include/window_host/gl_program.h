#pragma once
// GLSL programs built with the driver's own words on failure: a shader stage compiled from its source
// pieces, stages linked into a program. For the window's renderer and for the GL of paint callbacks; it
// needs a current GL context and nothing of the window (libepoxy only, no X11), so GUI code may use it.
// GUI thread, with a GL context current, throughout.

#include <initializer_list>
#include <stdexcept>
#include <string_view>

namespace window_host::gl {

// What failed, which stage, and the driver's info log.
struct ProgramError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One compiled shader stage; the GL object is deleted with it (a program linked from it keeps working).
class Shader {
public:
    // Compiles the `sources`, in order, as one stage (`stage`: GL_VERTEX_SHADER, GL_FRAGMENT_SHADER, ...).
    // Throws ProgramError "<label>: <stage> shader does not compile: <the driver's log>".
    Shader(unsigned stage, std::initializer_list<std::string_view> sources, std::string_view label);
    ~Shader();
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;

    unsigned id() const { return id_; }

private:
    unsigned id_ = 0;
};

// Links the stages into a new program and detaches them from it again; returns the program's name.
// Throws ProgramError "<label>: program does not link: <the driver's log>" (and deletes the program).
unsigned link_program(std::initializer_list<const Shader*> stages, std::string_view label);

} // namespace window_host::gl
