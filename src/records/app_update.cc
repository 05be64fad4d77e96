/*
 * Turns the two update records into JSON objects, where the order of the field calls fixes the
 * order of the keys the page receives.
 */
#include "records/app_update.h"

namespace velorin {

void write(json::Writer& w, const AppUpdateInfo& info) {
  w.begin_object();
  w.field("currentVersion", info.current_version);
  w.field("version", info.version);
  w.field("notes", info.notes);
  w.field("date", info.date);
  w.end_object();
}

void write(json::Writer& w, const DownloadProgress& progress) {
  w.begin_object();
  w.field("downloaded", progress.downloaded);
  w.field("total", progress.total);
  w.end_object();
}

}  // namespace velorin
