#include "build_config.h"

namespace velorin {
// Keeps the configured identity in one object file so that changing it
// relinks rather than recompiles the core.
const char* const kBuildIdentifier = VELORIN_BUILD_IDENTIFIER;
const char* const kBuildVersion = VELORIN_BUILD_VERSION;
}  // namespace velorin
