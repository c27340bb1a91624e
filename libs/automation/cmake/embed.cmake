# cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DSYMBOL=<name> -P embed.cmake
# Writes a C++ source that holds the bytes of INPUT as an array, and a function
# SYMBOL() giving them as a string_view.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Twenty bytes a line keeps the generated file readable.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){20})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT}; do not edit.
#include <cstddef>
#include <string_view>

namespace jorvanteli::automation::embedded {
namespace {
constexpr unsigned char bytes[${size} + 1] = {
${bytes}0};
}  // namespace

std::string_view ${SYMBOL}() {
  return {reinterpret_cast<const char*>(bytes), ${size}};
}
}  // namespace jorvanteli::automation::embedded
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
