#include "records/partial_settings.h"

#include <string_view>

#include "base/decode_within.h"
#include "base/parse_limit.h"

namespace velorin {

json::Outcome decode(const json::Value& v, Partial& out, const json::Context& ctx) {
  json::StructDecoder d("struct Partial");
  // The settings' keys in the file form's own order (that of its array
  // form): roots before velorinCode, and the legacy key after harnessPath.
  d.optional("roots", out.roots);
  for_each_settings_field(
      [&](std::string_view key, auto& value) {
        if (key == "roots") return;
        d.optional(key, value);
        if (key == "harnessPath") d.optional("velorinPath", out.velorin_path);
      },
      out);
  return d.run(v, ctx);
}

Result<Partial, json::Error> read_partial_settings(std::string_view bytes) {
  return decode_within<Partial>(bytes, own_file_memory_limit(bytes.size()));
}

}  // namespace velorin
