// The commands of the quotas: the last quota snapshot, a refresh, and the
// test notification.

#include "commands/command_table.h"
#include "quota/notifications.h"
#include "quota/refresh.h"

namespace velorin {
namespace {

// The sample notification goes straight to the service, so the user sees it
// even with quota notifications switched off.
void test_notification(CommandContext& ctx, CommandCall& call) {
  if (auto error = send_test_notification(ctx.shell)) return call.error(*error);
  call.ok_null();
}

// A context made without the quota state (as some tests make one) answers
// so instead of reaching through a null pointer.
constexpr std::string_view kNoQuotas = "Quota monitoring is not available";

// Needs only the state lock: it answers at once while a refresh runs.
void quota_snapshot(CommandContext& ctx, CommandCall& call) {
  if (!ctx.quotas) return call.error(std::string(kNoQuotas));
  call.ok_value(ctx.quotas->quotas.snapshot());
}

void quota_refresh(CommandContext& ctx, CommandCall& call) {
  if (!ctx.quotas) return call.error(std::string(kNoQuotas));
  answer_blocking(
      ctx, call, [quotas = ctx.quotas] { return refresh_quota(*quotas, true); },
      [](const QuotaSnapshot& snapshot) { return compact(snapshot); });
}

constexpr CommandRow kQuotaRows[] = {
    {"test_notification", CommandKind::Direct, test_notification},
    {"quota_snapshot", CommandKind::Direct, quota_snapshot},
    {"quota_refresh", CommandKind::Blocking, quota_refresh},
};

}  // namespace

std::span<const CommandRow> quota_command_rows() {
  return kQuotaRows;
}

}  // namespace velorin
