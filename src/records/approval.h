#pragma once

// The user's validation of one finding, and the map of all of them kept in
// validations.json by finding id.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/json.h"
#include "base/result.h"

namespace velorin {

struct Approval {
  // The finding's fingerprint when it was validated.
  std::string hash;
  std::string validated_at;
  std::optional<std::string> note;

  bool operator==(const Approval&) const = default;
};

// Finding id -> approval, in ascending byte order of the ids.
using Validations = std::map<std::string, Approval>;

void write(json::Writer& w, const Approval& a);
json::Outcome decode(const json::Value& v, Approval& out, const json::Context& ctx);

// The indented text of validations.json.
std::string encode_validations(const Validations& validations);
// Reads validations.json's text; a repeated id keeps the later approval, and
// one bad approval fails the whole map.
Result<Validations, json::Error> decode_validations(std::string_view text);

}  // namespace velorin
