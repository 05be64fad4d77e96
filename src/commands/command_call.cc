#include "commands/command_call.h"

namespace velorin {

ArgResult<std::uint64_t> CommandCall::channel(std::string_view key) const {
  auto raw = arguments().raw(key);
  if (!raw) return Err{std::move(raw.error())};
  const json::Value* id = raw->is_object() ? raw->find(kChannelArgumentKey) : nullptr;
  if (id == nullptr || !id->is_number() || id->number_kind() != json::Value::NumberKind::Unsigned) {
    return Err{invalid_argument_error(
        name, key, "invalid type: " + json::describe(*raw) + ", expected a message channel")};
  }
  if (!open_channel) {
    return Err{invalid_argument_error(name, key, "no message channel can be opened")};
  }
  return open_channel(id->as_u64());
}

std::string not_built_error(std::string_view feature) {
  return std::string(feature) + " is not built yet";
}

void answer_not_built(CommandCall& call, std::string_view feature,
                      std::initializer_list<PendingArgument> arguments) {
  using Kind = PendingArgument::Kind;
  const Arguments args = call.arguments();
  for (const auto& a : arguments) {
    std::optional<std::string> error;
    switch (a.kind) {
      case Kind::Text:
        if (auto v = args.text(a.key); !v) error = std::move(v.error());
        break;
      case Kind::OptionalText:
        if (auto v = args.optional_text(a.key); !v) error = std::move(v.error());
        break;
      case Kind::Boolean:
        if (auto v = args.boolean(a.key); !v) error = std::move(v.error());
        break;
      case Kind::Count:
        if (auto v = args.count(a.key); !v) error = std::move(v.error());
        break;
      case Kind::Host:
        if (auto v = args.host(a.key); !v) error = std::move(v.error());
        break;
      case Kind::Removal:
        if (auto v = args.removal(a.key); !v) error = std::move(v.error());
        break;
      case Kind::Channel:
        if (auto v = call.channel(a.key); !v) error = std::move(v.error());
        break;
    }
    if (error) return call.error(std::move(*error));
  }
  call.error(not_built_error(feature));
}

}  // namespace velorin
