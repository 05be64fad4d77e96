#pragma once

// The stamp of this build, the same in the program and in its desktop module
// when both come from one build: the version, "+" and a digest of what the
// two are made of. The source is generated at build time
// (cmake/build_stamp.cmake).

namespace velorin {

extern const char kBuildStamp[];

}  // namespace velorin
