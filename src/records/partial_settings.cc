#include "records/partial_settings.h"

#include "base/decode_within.h"
#include "base/parse_limit.h"

namespace velorin {

json::Outcome decode(const json::Value& v, Partial& out, const json::Context& ctx) {
  json::StructDecoder d("struct Partial");
  d.optional("roots", out.roots);
  d.optional("velorinCode", out.velorin_code);
  d.optional("harnessPath", out.harness_path);
  d.optional("velorinPath", out.velorin_path);
  d.optional("scanIntervalMinutes", out.scan_interval_minutes);
  d.optional("notify", out.notify);
  d.optional("theme", out.theme);
  d.optional("palette", out.palette);
  d.optional("fonts", out.fonts);
  d.optional("hiddenProviders", out.hidden_providers);
  d.optional("language", out.language);
  d.optional("setupDone", out.setup_done);
  return d.run(v, ctx);
}

Result<Partial, json::Error> read_partial_settings(std::string_view bytes) {
  return decode_within<Partial>(bytes, own_file_memory_limit(bytes.size()));
}

}  // namespace velorin
