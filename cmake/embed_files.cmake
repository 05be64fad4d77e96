# Turns files into a C++ source that holds each one as a byte array and
# exposes them, in order, as `std::span<const std::string_view> FUNCTION()`
# in namespace velorin.
#
#   cmake -DOUTPUT=out.cc -DFUNCTION=name -DINPUTS=a.json|b.json -P embed_files.cmake
#
# INPUTS is separated by "|" so that it passes through a custom command as
# one argument.

string(REPLACE "|" ";" inputs "${INPUTS}")
set(arrays "")
set(views "")
set(index 0)
foreach(input IN LISTS inputs)
  file(READ "${input}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){24})" "\\1\n    " bytes "${bytes}")
  string(APPEND arrays "// ${input}\nconst unsigned char k${FUNCTION}${index}[] = {\n    ${bytes}0};\n\n")
  string(APPEND views
    "    std::string_view(reinterpret_cast<const char*>(k${FUNCTION}${index}), ${size}),\n")
  math(EXPR index "${index} + 1")
endforeach()

set(content "// Generated at build time from the files named below. Do not edit.\n\n")
string(APPEND content "#include <span>\n#include <string_view>\n\nnamespace velorin {\n\nnamespace {\n\n")
string(APPEND content "${arrays}")
string(APPEND content "const std::string_view k${FUNCTION}Views[] = {\n${views}};\n\n}  // namespace\n\n")
string(APPEND content "std::span<const std::string_view> ${FUNCTION}() { return k${FUNCTION}Views; }\n\n")
string(APPEND content "}  // namespace velorin\n")

# Rewrite only on change, so dependants are not rebuilt for nothing.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
  if(previous STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${content}")
