# Writes OUTPUT: a C++ source whose function `tonvik_targets::model::builtin_targets_json()` returns the bytes
# of INPUT. Run as: cmake -DINPUT=<file> -DOUTPUT=<file> -P embed.cmake
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n"
       bytes "${bytes}")
file(WRITE ${OUTPUT}
"// Generated from builtin_targets.json at build time; edit that file instead.
#include \"tonvik_targets/model.h\"

namespace tonvik_targets::model {

namespace {
constexpr unsigned char bytes[${size}] = {
${bytes}
};
} // namespace

std::string_view builtin_targets_json() { return {reinterpret_cast<const char*>(bytes), sizeof bytes}; }

} // namespace tonvik_targets::model
")
