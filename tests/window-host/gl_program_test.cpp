// The GL helper's error texts, in the GL context of a real editor window: a stage that does not compile
// names its stage and carries the driver's log; a program that does not link says so with the log.
#include "x_fixture.h"

#include "window_host/gl_program.h"

#include <epoxy/gl.h>

namespace test {
namespace {

class GlProgramTest : public XTest {};

constexpr const char* vertex_ok = R"(#version 330 core
out vec4 colour;
void main() { colour = vec4(1.0); gl_Position = vec4(0.0, 0.0, 0.0, 1.0); }
)";
constexpr const char* fragment_ok = R"(#version 330 core
in vec4 colour;
out vec4 result;
void main() { result = colour; }
)";

TEST_F(GlProgramTest, ErrorsNameTheStageAndCarryTheDriversLog) {
    open();
    wait_frames(1);
    const struct {
        const char* vertex;
        const char* fragment;
        std::string starts;   // "" when the program builds
        std::string from_log; // a name only the driver's log mentions
    } cases[] = {
        {vertex_ok, fragment_ok, "", ""},
        {"#version 330 core\nvoid main() { gl_Position = vec4(undeclared_value); }\n", fragment_ok,
         "probe: vertex shader does not compile: ", "undeclared_value"},
        {vertex_ok, "#version 330 core\nout vec4 result;\nvoid main() { result = missing_colour; }\n",
         "probe: fragment shader does not compile: ", "missing_colour"},
        // Each stage compiles, but they disagree on the type of what goes from one to the other.
        {vertex_ok,
         "#version 330 core\nin vec3 colour;\nout vec4 result;\nvoid main() { result = colour.rgbr; }\n",
         "probe: program does not link: ", "vec3"},
    };
    for (const auto& c : cases) {
        std::string error;
        unsigned program = 0;
        on_gui([&](window_host::EditorWindow&, tonvik_x11::Window& window) {
            window.make_gl_current();
            try {
                const window_host::gl::Shader vertex(GL_VERTEX_SHADER, {c.vertex}, "probe");
                const window_host::gl::Shader fragment(GL_FRAGMENT_SHADER, {c.fragment}, "probe");
                program = window_host::gl::link_program({&vertex, &fragment}, "probe");
                glDeleteProgram(program);
            } catch (const window_host::gl::ProgramError& e) {
                error = e.what();
            }
        });
        if (c.starts.empty()) {
            EXPECT_EQ(error, "");
            EXPECT_NE(program, 0u);
            continue;
        }
        EXPECT_EQ(error.substr(0, c.starts.size()), c.starts) << error;
        EXPECT_NE(error.find(c.from_log, c.starts.size()), std::string::npos) << error;
        EXPECT_GT(error.size(), c.starts.size() + c.from_log.size()) << "the log, not only the name";
    }
}

} // namespace
} // namespace test
