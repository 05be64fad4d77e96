#include "commands/dispatcher.h"

#include <memory>
#include <utility>

#include "core/app_state.h"
#include "base/i18n.h"
#include "commands/app_info.h"
#include "commands/arguments.h"
#include "commands/file_preview.h"
#include "commands/scan_driver.h"
#include "commands/settings_save.h"
#include "commands/validate.h"
#include "platform/reveal.h"

namespace velorin {

const std::array<CommandEntry, 42> kCommandTable = {{
    {"clear_notifications", CommandRuns::Sync},
    {"get_settings_error", CommandRuns::Sync},
    {"save_settings", CommandRuns::Sync},
    {"reveal", CommandRuns::Sync},
    {"app_update_status", CommandRuns::Sync},
    {"sessions_confirm_exit", CommandRuns::Sync},
    {"test_notification", CommandRuns::Sync},
    {"quota_snapshot", CommandRuns::Sync},
    {"app_info", CommandRuns::Sync},
    {"get_settings", CommandRuns::Sync},
    {"scan", CommandRuns::Task},
    {"get_snapshot", CommandRuns::Task},
    {"validate", CommandRuns::Task},
    {"unvalidate", CommandRuns::Task},
    {"plan_removal", CommandRuns::Task},
    {"remove", CommandRuns::Task},
    {"read_text", CommandRuns::Task},
    {"cleanup_plan", CommandRuns::Task},
    {"harness_clean", CommandRuns::Task},
    {"uninstall_app", CommandRuns::Task},
    {"harness_create", CommandRuns::Task},
    {"harness_enable", CommandRuns::Task},
    {"harness_disable", CommandRuns::Task},
    {"harness_folder_ready", CommandRuns::Task},
    {"install_tool", CommandRuns::Task},
    {"update_tool", CommandRuns::Task},
    {"check_updates", CommandRuns::Task},
    {"spaces_list", CommandRuns::Task},
    {"spaces_add", CommandRuns::Task},
    {"spaces_remove", CommandRuns::Task},
    {"spaces_worktrees", CommandRuns::Task},
    {"pick_folder", CommandRuns::Task},
    {"sessions_snapshot", CommandRuns::Task},
    {"sessions_create", CommandRuns::Task},
    {"sessions_start", CommandRuns::Task},
    {"sessions_input", CommandRuns::Task},
    {"sessions_resize", CommandRuns::Task},
    {"sessions_stop", CommandRuns::Task},
    {"sessions_remove", CommandRuns::Task},
    {"quota_refresh", CommandRuns::Task},
    {"check_app_update", CommandRuns::Task},
    {"install_app_update", CommandRuns::Task},
}};

std::string not_built_error(std::string_view what) {
  return std::string(what) + " is not built yet";
}

namespace {

// What a handler works with: the request, its arguments as read from the
// text, and the one answer.
struct Call {
  std::string name;
  json::Value args;
  std::shared_ptr<CommandResponder> responder;
  std::function<std::uint64_t(std::uint64_t)> open_channel;

  void ok(std::string json) const { responder->reply_ok(std::move(json)); }
  void error(std::string message) const { responder->reply_error(std::move(message)); }
  template <class T>
  void ok_value(const T& value) const {
    ok(json::encode_compact(value));
  }
  void ok_null() const { ok("null"); }
  Arguments arguments() const { return Arguments(name, args); }
};

using Handler = void (*)(CommandContext&, Call&);

// Reads the arguments in order and stops at the first error, which answers
// the request: `if (!read(req, x, args.text("path"))) return;`.
template <class T>
bool read(Call& req, T& out, ArgResult<T> arg) {
  if (!arg) {
    req.error(std::move(arg.error()));
    return false;
  }
  out = std::move(*arg);
  return true;
}

// Hands `body` (returning Result<T, std::string>) to a blocking worker and
// answers with its value written by `write_reply`, its error text, or the
// description of the failed job.
template <class Body, class WriteReply>
void answer_blocking(CommandContext& ctx, Call& req, Body body, WriteReply write_reply) {
  ctx.runtime.run_blocking(std::move(body), [responder = req.responder, write_reply](auto outcome) {
    if (!outcome) {
      responder->reply_error(std::move(outcome.error()));
    } else if (!*outcome) {
      responder->reply_error(std::move(outcome->error()));
    } else {
      responder->reply_ok(write_reply(**outcome));
    }
  });
}

template <class T>
std::string compact(const T& value) {
  return json::encode_compact(value);
}

// ----- features not built yet -----

// The features whose commands answer that they are not built yet.
constexpr std::string_view kRemoval = "Removal";
constexpr std::string_view kCleanup = "The clean-up";
constexpr std::string_view kHarness = "The harness folder";
constexpr std::string_view kTools = "Agent tool installation";
constexpr std::string_view kSessions = "Spaces and sessions";
constexpr std::string_view kQuotas = "Quota monitoring";
constexpr std::string_view kQuotaNotifications = "Quota notifications";
constexpr std::string_view kAppUpdate = "The self-update";

// Reads the arguments a command takes, then answers that its feature is not
// built yet: the page sees the same argument errors as it will later.
struct Pending {
  enum class Kind { Text, OptionalText, Boolean, Count, Host, Removal, Channel };
  std::string_view key;
  Kind kind;
};

// A channel argument as the page writes it, {"__velorinChannel": 3}.
Result<std::uint64_t, std::string> open_channel_argument(const Call& call, const json::Value& v) {
  const json::Value* id = v.is_object() ? v.find(kChannelArgumentKey) : nullptr;
  if (id == nullptr || !id->is_number() || id->number_kind() != json::Value::NumberKind::Unsigned) {
    return Err{"invalid type: " + json::describe(v) + ", expected a message channel"};
  }
  if (!call.open_channel) return Err{std::string("no message channel can be opened")};
  return call.open_channel(id->as_u64());
}

void answer_pending(Call& req, std::initializer_list<Pending> keys, std::string_view feature) {
  Arguments args = req.arguments();
  for (const auto& k : keys) {
    std::optional<std::string> error;
    switch (k.kind) {
      case Pending::Kind::Text:
        if (auto a = args.text(k.key); !a) error = a.error();
        break;
      case Pending::Kind::OptionalText:
        if (auto a = args.optional_text(k.key); !a) error = a.error();
        break;
      case Pending::Kind::Boolean:
        if (auto a = args.boolean(k.key); !a) error = a.error();
        break;
      case Pending::Kind::Count:
        if (auto a = args.count(k.key); !a) error = a.error();
        break;
      case Pending::Kind::Host:
        if (auto a = args.host(k.key); !a) error = a.error();
        break;
      case Pending::Kind::Removal:
        if (auto a = args.removal(k.key); !a) error = a.error();
        break;
      case Pending::Kind::Channel:
        if (auto a = args.raw(k.key); !a) {
          error = a.error();
        } else if (auto ch = open_channel_argument(req, *a); !ch) {
          error = invalid_argument_error(req.name, k.key, ch.error());
        }
        break;
    }
    if (error) return req.error(std::move(*error));
  }
  req.error(not_built_error(feature));
}

using K = Pending::Kind;

// ----- the ten synchronous commands -----

void clear_notifications(CommandContext&, Call& req) {
  Topic topic{};
  if (!read(req, topic, req.arguments().topic("topic"))) return;
  // Notifications are not withdrawn here: the desktop keeps its own list.
  req.ok_null();
}

void get_settings_error(CommandContext& ctx, Call& req) {
  req.ok_value(settings_error(ctx.state));
}

void save_settings(CommandContext& ctx, Call& req) {
  Settings settings;
  if (!read(req, settings, req.arguments().settings("settings"))) return;
  auto stored = save_settings_command(ctx, std::move(settings));
  if (!stored) return req.error(stored.error());
  req.ok_value(*stored);
}

void reveal(CommandContext&, Call& req) {
  std::string path;
  if (!read(req, path, req.arguments().text("path"))) return;
  auto shown = reveal_in_file_browser(path);
  if (!shown) return req.error(translate("cannot reveal {}: {}", path, shown.error()));
  req.ok_null();
}

void app_update_status(CommandContext&, Call& req) {
  answer_pending(req, {}, kAppUpdate);
}

void sessions_confirm_exit(CommandContext&, Call& req) {
  answer_pending(req, {{"confirm", K::Boolean}}, kSessions);
}

void test_notification(CommandContext&, Call& req) {
  answer_pending(req, {}, kQuotaNotifications);
}

void quota_snapshot(CommandContext&, Call& req) {
  answer_pending(req, {}, kQuotas);
}

void app_info(CommandContext& ctx, Call& req) {
  req.ok(serialize_app_info(collect_app_info(ctx)));
}

void get_settings(CommandContext& ctx, Call& req) {
  req.ok_value(settings_snapshot(ctx.state));
}

// ----- handler tasks with a blocking body -----

void scan(CommandContext& ctx, Call& req) {
  answer_blocking(
      ctx, req, [&ctx] { return run_scan(ctx, false); }, compact<Snapshot>);
}

void get_snapshot(CommandContext& ctx, Call& req) {
  answer_blocking(
      ctx, req,
      [&ctx] { return Result<std::optional<Snapshot>, std::string>(current_snapshot(ctx.state)); },
      compact<std::optional<Snapshot>>);
}

void validate(CommandContext& ctx, Call& req) {
  Arguments args = req.arguments();
  std::vector<std::string> ids;
  std::optional<std::string> note;
  if (!read(req, ids, args.text_list("ids"))) return;
  if (!read(req, note, args.optional_text("note"))) return;
  answer_blocking(
      ctx, req, [&ctx, ids, note] { return validate_findings(ctx, ids, note); }, compact<Snapshot>);
}

void unvalidate(CommandContext& ctx, Call& req) {
  std::vector<std::string> ids;
  if (!read(req, ids, req.arguments().text_list("ids"))) return;
  answer_blocking(
      ctx, req, [&ctx, ids] { return unvalidate_findings(ctx, ids); }, compact<Snapshot>);
}

void read_text(CommandContext& ctx, Call& req) {
  std::string path;
  if (!read(req, path, req.arguments().text("path"))) return;
  answer_blocking(
      ctx, req, [path] { return read_text_file(path); }, compact<std::string>);
}

// ----- commands whose bodies arrive with later parts of the program -----

#define VELORIN_PENDING(fn, feature, ...)        \
  void fn(CommandContext&, Call& req) {          \
    answer_pending(req, {__VA_ARGS__}, feature); \
  }

VELORIN_PENDING(plan_removal, kRemoval, {"removal", K::Removal})
VELORIN_PENDING(remove, kRemoval, {"removal", K::Removal})
VELORIN_PENDING(cleanup_plan, kCleanup, {"harness", K::Boolean}, {"codexSettings", K::Boolean},
                {"instructionFiles", K::Boolean}, {"trashFolder", K::Boolean},
                {"registrations", K::Boolean}, {"appData", K::Boolean})
VELORIN_PENDING(harness_clean, kCleanup, {"codexSettings", K::Boolean},
                {"instructionFiles", K::Boolean}, {"trashFolder", K::Boolean})
VELORIN_PENDING(uninstall_app, kCleanup, {"harness", K::Boolean}, {"codexSettings", K::Boolean},
                {"instructionFiles", K::Boolean}, {"trashFolder", K::Boolean},
                {"appData", K::Boolean})
VELORIN_PENDING(harness_create, kHarness, {"path", K::Text})
VELORIN_PENDING(harness_enable, kHarness)
VELORIN_PENDING(harness_disable, kHarness)
VELORIN_PENDING(harness_folder_ready, kHarness)
VELORIN_PENDING(install_tool, kTools, {"host", K::Host})
VELORIN_PENDING(update_tool, kTools, {"host", K::Host})
VELORIN_PENDING(check_updates, kTools)
VELORIN_PENDING(spaces_list, kSessions)
VELORIN_PENDING(spaces_add, kSessions, {"path", K::Text})
VELORIN_PENDING(spaces_remove, kSessions, {"spaceId", K::Text})
VELORIN_PENDING(spaces_worktrees, kSessions, {"spaceId", K::Text})
VELORIN_PENDING(pick_folder, kSessions, {"title", K::OptionalText})
VELORIN_PENDING(sessions_snapshot, kSessions)
VELORIN_PENDING(sessions_create, kSessions, {"spaceId", K::Text}, {"cwd", K::Text},
                {"agent", K::Host}, {"prompt", K::OptionalText})
VELORIN_PENDING(sessions_start, kSessions, {"recordId", K::Text}, {"cols", K::Count},
                {"rows", K::Count}, {"onEvent", K::Channel})
VELORIN_PENDING(sessions_input, kSessions, {"connectionId", K::Text}, {"data", K::Text})
VELORIN_PENDING(sessions_resize, kSessions, {"connectionId", K::Text}, {"cols", K::Count},
                {"rows", K::Count})
VELORIN_PENDING(sessions_stop, kSessions, {"connectionId", K::Text})
VELORIN_PENDING(sessions_remove, kSessions, {"recordId", K::Text})
VELORIN_PENDING(quota_refresh, kQuotas)
VELORIN_PENDING(check_app_update, kAppUpdate)
VELORIN_PENDING(install_app_update, kAppUpdate)

#undef VELORIN_PENDING

// In the order of kCommandTable.
const std::array<Handler, 42> kHandlers = {
    clear_notifications,
    get_settings_error,
    save_settings,
    reveal,
    app_update_status,
    sessions_confirm_exit,
    test_notification,
    quota_snapshot,
    app_info,
    get_settings,
    scan,
    get_snapshot,
    validate,
    unvalidate,
    plan_removal,
    remove,
    read_text,
    cleanup_plan,
    harness_clean,
    uninstall_app,
    harness_create,
    harness_enable,
    harness_disable,
    harness_folder_ready,
    install_tool,
    update_tool,
    check_updates,
    spaces_list,
    spaces_add,
    spaces_remove,
    spaces_worktrees,
    pick_folder,
    sessions_snapshot,
    sessions_create,
    sessions_start,
    sessions_input,
    sessions_resize,
    sessions_stop,
    sessions_remove,
    quota_refresh,
    check_app_update,
    install_app_update,
};

const CommandEntry* find_command(std::string_view name, std::size_t* index) {
  for (std::size_t i = 0; i < kCommandTable.size(); ++i) {
    if (kCommandTable[i].name == name) {
      *index = i;
      return &kCommandTable[i];
    }
  }
  return nullptr;
}

}  // namespace

bool dispatch_command(CommandContext& ctx, CommandRequest request) {
  std::size_t index = 0;
  const CommandEntry* entry = find_command(request.name, &index);
  if (entry == nullptr) return false;
  const Handler handler = kHandlers[index];
  auto call =
      std::make_shared<Call>(Call{std::move(request.name), json::Value(),
                                  std::move(request.responder), std::move(request.open_channel)});
  auto run = [&ctx, handler, call, args = std::move(request.args_json)] {
    auto parsed = json::parse(args.empty() ? std::string_view("{}") : std::string_view(args));
    if (!parsed || !parsed->is_object()) {
      // Not an object: no argument can be read from it.
      const std::string why = parsed
                                  ? "invalid type: " + json::describe(*parsed) + ", expected a map"
                                  : parsed.error().to_string();
      return call->error("invalid args for command `" + call->name + "`: " + why);
    }
    call->args = std::move(*parsed);
    handler(ctx, *call);
  };
  if (entry->runs == CommandRuns::Sync) {
    run();
  } else {
    // The arguments are read inside the task; nobody waits for it.
    ctx.runtime.spawn(std::move(run));
  }
  return true;
}

CommandHandler command_handler(CommandContext& ctx) {
  return [&ctx](CommandRequest request) { return dispatch_command(ctx, std::move(request)); };
}

}  // namespace velorin
