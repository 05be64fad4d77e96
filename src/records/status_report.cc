/*
 * Turns the bytes of a status file into a StatusReport, in two stages: a JSON decode bounded by a
 * reserved share of parse memory, then an optional rule on the working folder.
 */
#include "records/status_report.h"

#include <filesystem>

#include "base/decode_within.h"
#include "base/parse_limit.h"
#include "base/parse_memory.h"

namespace velorin {

json::Outcome decode(const json::Value& v, StatusReport& out, const json::Context& ctx) {
  json::StructDecoder d("struct StatusReport");
  d.required("state", out.state);
  d.optional("sessionId", out.session_id);
  d.optional("sessionFile", out.session_file);
  d.optional("title", out.title);
  d.required("cwd", out.cwd);
  d.required("updatedAt", out.updated_at);
  return d.run(v, ctx);
}

Result<StatusReport, json::Error> decode_status_report(std::string_view bytes, StatusCwd cwd_rule) {
  const ParseShare memory = reserve_parse_memory(bytes.size());
  auto report = decode_within<StatusReport>(bytes, memory.limit());
  if (!report) return report;
  // Checked only after a successful decode, since report->cwd needs a value. Under Absolute,
  // "/work/app" passes, while "work/app" and an empty cwd are refused.
  if (cwd_rule == StatusCwd::Absolute && !std::filesystem::path(report->cwd).is_absolute()) {
    return Err{json::Error{"cwd is not an absolute path", {}}};
  }
  return report;
}

}  // namespace velorin
