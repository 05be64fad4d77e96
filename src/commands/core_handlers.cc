// The commands of the application core: settings, the scan and its
// Snapshot, the review of findings, the file preview, reveal and the
// application's own information.

#include <optional>
#include <string>
#include <vector>

#include "base/i18n.h"
#include "commands/app_info.h"
#include "commands/command_table.h"
#include "commands/file_preview.h"
#include "commands/scan_driver.h"
#include "commands/settings_save.h"
#include "commands/validate.h"
#include "core/app_state.h"
#include "platform/reveal.h"

namespace velorin {
namespace {

// ----- answered at once -----

void clear_notifications(CommandContext&, CommandCall& call) {
  Topic topic{};
  // The topic is read only to check it: a bad one fails the call, a good one changes nothing.
  if (!read(call, topic, call.arguments().topic("topic"))) return;
  // Notifications are not withdrawn here: the desktop keeps its own list.
  call.ok_null();
}

void get_settings_error(CommandContext& ctx, CommandCall& call) {
  call.ok_value(settings_error(ctx.state));
}

// Both arguments are read before any work is handed over, so a malformed request never reaches the
// settings file. With both wrong, the page gets the error for "settings", since that one is read
// first.
void save_settings(CommandContext& ctx, CommandCall& call) {
  Settings settings;
  if (!read(call, settings, call.arguments().settings("settings"))) return;
  std::optional<Settings> base;
  if (!read(call, base, call.arguments().optional_settings("base"))) return;
  // The save waits for the file's lock, which another process may hold: on
  // a blocking worker, never on the window's thread.
  answer_blocking(
      ctx, call,
      [&ctx, settings = std::move(settings), base = std::move(base)] {
        return save_settings_command(ctx, settings, base);
      },
      compact<Settings>);
}

void reveal(CommandContext&, CommandCall& call) {
  std::string path;
  if (!read(call, path, call.arguments().path("path"))) return;
  auto shown = reveal_in_file_browser(path);
  // The failure text carries the path as the page sent it, followed by the platform's reason.
  if (!shown) return call.error(translate("cannot reveal {}: {}", path, shown.error()));
  call.ok_null();
}

void app_info(CommandContext& ctx, CommandCall& call) {
  // The serializer's result goes out through ok as finished JSON; ok_value would encode that text
  // a second time, as a JSON string.
  call.ok(serialize_app_info(collect_app_info(ctx)));
}

void get_settings(CommandContext& ctx, CommandCall& call) {
  call.ok_value(settings_snapshot(ctx.state));
}

// ----- bodies on a blocking worker -----

void scan(CommandContext& ctx, CommandCall& call) {
  answer_blocking(
      ctx, call, [&ctx] { return run_scan(ctx, false); }, compact<Snapshot>);
}

void get_snapshot(CommandContext& ctx, CommandCall& call) {
  answer_blocking(
      ctx, call,
      [&ctx] { return Result<std::optional<Snapshot>, std::string>(current_snapshot(ctx.state)); },
      compact<std::optional<Snapshot>>);
}

void validate(CommandContext& ctx, CommandCall& call) {
  const Arguments args = call.arguments();
  std::vector<std::string> ids;
  std::optional<std::string> note;
  // A bad list of ids ends the call before the note is looked at; the note itself may be absent.
  if (!read(call, ids, args.text_list("ids"))) return;
  if (!read(call, note, args.optional_text("note"))) return;
  answer_blocking(
      ctx, call, [&ctx, ids, note] { return validate_findings(ctx, ids, note); },
      compact<Snapshot>);
}

void unvalidate(CommandContext& ctx, CommandCall& call) {
  std::vector<std::string> ids;
  if (!read(call, ids, call.arguments().text_list("ids"))) return;
  answer_blocking(
      ctx, call, [&ctx, ids] { return unvalidate_findings(ctx, ids); }, compact<Snapshot>);
}

void read_text(CommandContext& ctx, CommandCall& call) {
  std::string path;
  if (!read(call, path, call.arguments().path("path"))) return;
  answer_blocking(
      ctx, call, [path] { return read_text_file(path); }, compact<std::string>);
}

// The kind must fit the handler: a Direct one runs on the delivering thread inside
// dispatch_command, so a handler that may wait belongs under another kind. The names are the
// page's request names, matched byte for byte.
constexpr CommandRow kCoreRows[] = {
    {"clear_notifications", CommandKind::Direct, clear_notifications},
    {"get_settings_error", CommandKind::Direct, get_settings_error},
    {"save_settings", CommandKind::Blocking, save_settings},
    {"reveal", CommandKind::Direct, reveal},
    {"app_info", CommandKind::Direct, app_info},
    {"get_settings", CommandKind::Direct, get_settings},
    {"scan", CommandKind::Blocking, scan},
    {"get_snapshot", CommandKind::Blocking, get_snapshot},
    {"validate", CommandKind::Blocking, validate},
    {"unvalidate", CommandKind::Blocking, unvalidate},
    {"read_text", CommandKind::Blocking, read_text},
};

}  // namespace

std::span<const CommandRow> core_command_rows() {
  return kCoreRows;
}

}  // namespace velorin
