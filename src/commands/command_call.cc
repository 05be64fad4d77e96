/*
 * Turns one argument of a call into an opened message channel, or into an error naming the command
 * and key.
 */
#include "commands/command_call.h"

namespace velorin {

ArgResult<std::uint64_t> CommandCall::channel(std::string_view key) const {
  auto raw = arguments().raw(key);
  if (!raw) return Err{std::move(raw.error())};
  const json::Value* id = raw->is_object() ? raw->find(kChannelArgumentKey) : nullptr;
  // A negative id is refused here too, so as_u64 below reads only a number parsed as unsigned.
  if (id == nullptr || !id->is_number() || id->number_kind() != json::Value::NumberKind::Unsigned) {
    return Err{invalid_argument_error(
        name, key, "invalid type: " + json::describe(*raw) + ", expected a message channel")};
  }
  if (!open_channel) {
    return Err{invalid_argument_error(name, key, "no message channel can be opened")};
  }
  return open_channel(id->as_u64());
}

}  // namespace velorin
