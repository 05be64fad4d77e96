#pragma once

// Readable failure output for the quota records: their compact JSON.

#include <ostream>

#include "base/json/json.h"
#include "records/quota.h"

namespace velorin {

inline void PrintTo(const QuotaWindow& v, std::ostream* os) {
  *os << json::encode_compact(v);
}
inline void PrintTo(const QuotaAccount& v, std::ostream* os) {
  *os << json::encode_compact(v);
}
inline void PrintTo(const QuotaPoint& v, std::ostream* os) {
  *os << json::encode_compact(v);
}
inline void PrintTo(const QuotaSnapshot& v, std::ostream* os) {
  *os << json::encode_compact(v);
}

}  // namespace velorin
