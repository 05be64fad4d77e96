/*
 * Writes a scan's snapshot as JSON, compact or indented. The snapshot's writer emits the top-level
 * keys and leaves each nested record to that record's own writer, so the device, harness and sync
 * forms are defined once here and serve both layouts.
 */
#include "records/snapshot.h"

#include "base/text.h"

namespace velorin {

// Both texts are made valid UTF-8 here, before they enter the record, so later writing meets no
// broken bytes in them.
Device linux_device(std::string_view hostname, std::string_view home) {
  return Device{"linux", lossy_utf8(hostname), lossy_utf8(home)};
}

void write(json::Writer& w, const Device& device) {
  w.begin_object();
  w.field("os", device.os);
  w.field("hostname", device.hostname);
  w.field("home", device.home);
  w.end_object();
}

void write(json::Writer& w, const SyncStatus& sync) {
  w.begin_object();
  w.field("ok", sync.ok);
  w.field("drift", sync.drift);
  w.field("error", sync.error);
  w.end_object();
}

void write(json::Writer& w, const HarnessStatus& status) {
  w.begin_object();
  w.field("path", status.path);
  w.field("present", status.present);
  w.field("branch", status.branch);
  w.field("head", status.head);
  w.field("dirty", status.dirty);
  w.field("ahead", status.ahead);
  w.field("behind", status.behind);
  // Nested as an object of its own, so its "ok" and "error" stay apart from the folder's keys.
  w.field("sync", status.sync);
  w.end_object();
}

void write(json::Writer& w, const Snapshot& snapshot) {
  w.begin_object();
  w.field("scannedAt", snapshot.scanned_at);
  w.field("durationMs", snapshot.duration_ms);
  w.field("device", snapshot.device);
  w.field("velorin", snapshot.velorin);
  w.field("hosts", snapshot.hosts);
  w.field("projects", snapshot.projects);
  w.field("foreignTools", snapshot.foreign_tools);
  w.field("findings", snapshot.findings);
  w.end_object();
}

void write_snapshot_compact(const Snapshot& snapshot, std::string& out) {
  json::Writer w(out);
  write(w, snapshot);
}

void write_snapshot_pretty(const Snapshot& snapshot, std::string& out, std::string_view indent) {
  json::Writer w(out, indent);
  write(w, snapshot);
}

}  // namespace velorin
