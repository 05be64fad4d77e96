#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velorin {

// The one-shot answer to a command request of the page. It may be called
// from any thread; the first answer counts and later ones are ignored. A
// responder dropped without an answer rejects the request with a text that
// names the command, so the page never waits forever.
class CommandResponder {
 public:
  virtual ~CommandResponder() = default;

  // The command's result as one compact JSON value ("null" for nothing).
  virtual void reply_ok(std::string json) = 0;

  // The command's error text as it stands; the page receives it unchanged
  // as the rejection value of its call.
  virtual void reply_error(std::string message) = 0;
};

// How the page writes a message-channel argument: an object with this one
// key, whose value is the page's number for the channel,
// {"__velorinChannel": 3}.
inline constexpr std::string_view kChannelArgumentKey = "__velorinChannel";

// One command request from the page.
struct CommandRequest {
  std::string name;
  // One JSON object whose keys are the argument names in camelCase.
  std::string args_json;
  std::shared_ptr<CommandResponder> responder;
  // Turns the page's number of a channel argument into the channel that
  // `Shell::send_on_channel` addresses. Messages sent there reach that
  // channel in order for as long as the page that made it lives.
  std::function<std::uint64_t(std::uint64_t page_channel)> open_channel;
};

// The handler of the page's commands. Returns false when the name is no
// command of the program; the shell then rejects the request with
// "command {name} not found". For a known name it answers the request
// through the responder, at once or later from another thread.
using CommandHandler = std::function<bool(CommandRequest request)>;

}  // namespace velorin
