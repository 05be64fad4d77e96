// The commands of the quotas: the last quota snapshot, a refresh, and the
// test notification.

#include "commands/command_table.h"

namespace velorin {
namespace {

constexpr CommandRow kRows[] = {
    {"test_notification", CommandKind::Direct,
     [](CommandContext&, CommandCall& call) {
       answer_not_built(call, kQuotaNotificationsFeature);
     }},
    {"quota_snapshot", CommandKind::Direct,
     [](CommandContext&, CommandCall& call) { answer_not_built(call, kQuotasFeature); }},
    {"quota_refresh", CommandKind::Blocking,
     [](CommandContext&, CommandCall& call) { answer_not_built(call, kQuotasFeature); }},
};

}  // namespace

std::span<const CommandRow> quota_command_rows() {
  return kRows;
}

}  // namespace velorin
