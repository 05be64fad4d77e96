// The commands of spaces and sessions: the linked projects and their
// worktrees, the folder chooser, the agent sessions with their terminals,
// and the answer to the quit question.

#include "commands/command_table.h"

namespace velorin {
namespace {

using A = PendingArgument::Kind;

constexpr CommandRow kRows[] = {
    {"sessions_confirm_exit", CommandKind::Direct,
     [](CommandContext&, CommandCall& call) {
       answer_not_built(call, kSessionsFeature, {{"confirm", A::Boolean}});
     }},
    {"spaces_list", CommandKind::Task,
     [](CommandContext&, CommandCall& call) { answer_not_built(call, kSessionsFeature); }},
    {"spaces_add", CommandKind::Blocking,
     [](CommandContext&, CommandCall& call) {
       answer_not_built(call, kSessionsFeature, {{"path", A::Text}});
     }},
    {"spaces_remove", CommandKind::Blocking,
     [](CommandContext&, CommandCall& call) {
       answer_not_built(call, kSessionsFeature, {{"spaceId", A::Text}});
     }},
    {"spaces_worktrees", CommandKind::Blocking,
     [](CommandContext&, CommandCall& call) {
       answer_not_built(call, kSessionsFeature, {{"spaceId", A::Text}});
     }},
    {"pick_folder", CommandKind::Blocking,
     [](CommandContext&, CommandCall& call) {
       answer_not_built(call, kSessionsFeature, {{"title", A::OptionalText}});
     }},
    {"sessions_snapshot", CommandKind::Blocking,
     [](CommandContext&, CommandCall& call) { answer_not_built(call, kSessionsFeature); }},
    {"sessions_create", CommandKind::Blocking,
     [](CommandContext&, CommandCall& call) {
       answer_not_built(call, kSessionsFeature,
                        {{"spaceId", A::Text},
                         {"cwd", A::Text},
                         {"agent", A::Host},
                         {"prompt", A::OptionalText}});
     }},
    {"sessions_start", CommandKind::Blocking,
     [](CommandContext&, CommandCall& call) {
       answer_not_built(
           call, kSessionsFeature,
           {{"recordId", A::Text}, {"cols", A::Count}, {"rows", A::Count}, {"onEvent", A::Channel}});
     }},
    {"sessions_input", CommandKind::Blocking,
     [](CommandContext&, CommandCall& call) {
       answer_not_built(call, kSessionsFeature, {{"connectionId", A::Text}, {"data", A::Text}});
     }},
    {"sessions_resize", CommandKind::Blocking,
     [](CommandContext&, CommandCall& call) {
       answer_not_built(call, kSessionsFeature,
                        {{"connectionId", A::Text}, {"cols", A::Count}, {"rows", A::Count}});
     }},
    // Waits for the terminal's blocking shutdown without a blocking body of
    // its own.
    {"sessions_stop", CommandKind::Task,
     [](CommandContext&, CommandCall& call) {
       answer_not_built(call, kSessionsFeature, {{"connectionId", A::Text}});
     }},
    {"sessions_remove", CommandKind::Blocking,
     [](CommandContext&, CommandCall& call) {
       answer_not_built(call, kSessionsFeature, {{"recordId", A::Text}});
     }},
};

}  // namespace

std::span<const CommandRow> sessions_command_rows() {
  return kRows;
}

}  // namespace velorin
