#pragma once

// Runs a test in a fixed time zone (TZ) and puts the previous one back.

#include <ctime>

#include "support/scoped_env.h"

namespace velorin::testing {

class FixedZone {
 public:
  explicit FixedZone(const char* zone) : zone_("TZ", zone) { ::tzset(); }

 private:
  // Declared before the zone, so it re-reads the zone once that is restored.
  struct ReadZoneAgain {
    ~ReadZoneAgain() { ::tzset(); }
  } read_again_;
  ScopedEnv zone_;
};

}  // namespace velorin::testing
