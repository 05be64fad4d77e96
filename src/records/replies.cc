/*
 * Writes the replies about tool installations and clean-ups as JSON objects, one writer per
 * record, with the keys spelled out here in camel case and their order fixed by the order of the
 * calls.
 */
#include "records/replies.h"

namespace velorin {

void write(json::Writer& w, const ToolResult& result) {
  w.begin_object();
  w.field("host", result.host);
  w.field("ok", result.ok);
  w.field("message", result.message);
  w.field("logPath", result.log_path);
  w.field("tool", result.tool);
  w.end_object();
}

void write(json::Writer& w, const InstallLine& line) {
  w.begin_object();
  w.field("host", line.host);
  w.field("line", line.line);
  w.end_object();
}

void write(json::Writer& w, const CleanupReport& report) {
  w.begin_object();
  w.field("done", report.done);
  w.field("failed", report.failed);
  w.end_object();
}

void write(json::Writer& w, const CleanupEntry& entry) {
  w.begin_object();
  // Goes out as its EnumNames text, so CleanupKind::AppData becomes "appData".
  w.field("kind", entry.kind);
  w.field("path", entry.path);
  w.end_object();
}

}  // namespace velorin
