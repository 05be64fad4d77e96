#pragma once

// What a command handler works with: the request as one call (its name, its
// arguments as read from the page's text, the one answer, the way to open a
// message channel), the argument reader that stops at the first error, the
// hand-over of a body to a blocking worker.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/i18n.h"
#include "base/json/json.h"
#include "base/result.h"
#include "commands/arguments.h"
#include "commands/context.h"
#include "core/command_handler.h"

namespace velorin {

struct CommandCall {
  std::string name;
  json::Value args;  // always an object once the handler runs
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

  // The message channel under `key`, as the page writes it
  // ({"__velorinChannel": 3}), opened: the id that `Shell::send_on_channel`
  // addresses.
  ArgResult<std::uint64_t> channel(std::string_view key) const;
};

// A command's handler. It reads the arguments, then answers the call, at
// once or later from another thread (a blocking worker's answer).
using CommandHandlerFn = void (*)(CommandContext&, CommandCall&);

// Reads one argument; on an error answers the call with it and returns
// false, so that arguments read in order stop at the first error:
// `if (!read(call, path, call.arguments().text("path"))) return;`.
template <class T>
bool read(CommandCall& call, T& out, ArgResult<T> arg) {
  if (!arg) {
    call.error(std::move(arg.error()));
    return false;
  }
  out = std::move(*arg);
  return true;
}

template <class T>
std::string compact(const T& value) {
  return json::encode_compact(value);
}

// Hands `body` (returning Result<T, std::string>) to a blocking worker and
// answers the call with its value written by `write_reply`, with its error
// text, or with the runtime's description of the failed job: as it is, or
// filled into `failure_message` (a translated text with one "{}").
template <class Body, class WriteReply>
void answer_blocking(CommandContext& ctx, CommandCall& call,
                     std::optional<std::string_view> failure_message, Body body,
                     WriteReply write_reply) {
  ctx.runtime.run_blocking(
      std::move(body), [responder = call.responder, write_reply, failure_message](auto outcome) {
        if (!outcome) {
          responder->reply_error(failure_message ? translate(*failure_message, outcome.error())
                                                 : std::move(outcome.error()));
        } else if (!*outcome) {
          responder->reply_error(std::move(outcome->error()));
        } else {
          responder->reply_ok(write_reply(**outcome));
        }
      });
}
template <class Body, class WriteReply>
void answer_blocking(CommandContext& ctx, CommandCall& call, Body body, WriteReply write_reply) {
  answer_blocking(ctx, call, std::nullopt, std::move(body), std::move(write_reply));
}

}  // namespace velorin
