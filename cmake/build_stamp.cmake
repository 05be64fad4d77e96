# Writes the source of the build stamp that the program and its desktop
# module both carry: the version followed by a digest of the version, the
# identifier and the files named in INPUTS (the libraries and sources the two
# are made of), so that any change to them gives another stamp.
#
#   cmake -DOUTPUT=out.cc -DVERSION=0.18.0 -DIDENTIFIER=id -DINPUTS=a.a|b.cc -P build_stamp.cmake
#
# INPUTS is separated by "|" so that it passes through a custom command as
# one argument.

string(REPLACE "|" ";" inputs "${INPUTS}")
set(text "${VERSION}\n${IDENTIFIER}\n")
foreach(input IN LISTS inputs)
  file(SHA256 "${input}" digest)
  string(APPEND text "${digest}\n")
endforeach()
string(SHA256 digest "${text}")
string(SUBSTRING "${digest}" 0 16 digest)

file(WRITE "${OUTPUT}" "// Generated at build time by cmake/build_stamp.cmake. Do not edit.

#include \"main/build_stamp.h\"

namespace velorin {

extern const char kBuildStamp[] = \"${VERSION}+${digest}\";

}  // namespace velorin
")
