/*
 * Joins the rows of the subsystems into one table, which the name lookup and the sorted name list
 * both read.
 */
#include "commands/command_table.h"

#include <algorithm>

namespace velorin {

std::span<const CommandRow> command_table() {
  // Built on the first call and never changed afterwards, so the row pointers that find_command
  // returns stay valid.
  static const std::vector<CommandRow> table = [] {
    std::vector<CommandRow> rows;
    for (auto part : {core_command_rows(), harness_command_rows(), removal_command_rows(),
                      sessions_command_rows(), quota_command_rows(), agents_command_rows(),
                      self_update_command_rows()}) {
      rows.insert(rows.end(), part.begin(), part.end());
    }
    return rows;
  }();
  return table;
}

const CommandRow* find_command(std::string_view name) {
  for (const auto& row : command_table()) {
    // Were a name listed twice, the earlier row would win.
    if (row.name == name) return &row;
  }
  return nullptr;
}

std::vector<std::string_view> command_names() {
  std::vector<std::string_view> names;
  for (const auto& row : command_table()) names.push_back(row.name);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace velorin
