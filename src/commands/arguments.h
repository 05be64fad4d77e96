#pragma once

// Reading a command's arguments from the JSON object the page sent. Keys are
// the camelCase argument names; keys a command does not read are ignored.
// The errors name the command and the key and are never translated: they
// speak of a fault in the caller, not of the user's data.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"
#include "base/result.h"
#include "records/host.h"
#include "records/removal.h"
#include "records/settings.h"

namespace velorin {

// "command scan not found": the answer to a name that is none of the
// commands.
std::string unknown_command_error(std::string_view command);
// "command `validate` missing required key `ids`".
std::string missing_argument_error(std::string_view command, std::string_view key);
// "invalid args `ids` for command `validate`: <the decoder's text>".
std::string invalid_argument_error(std::string_view command, std::string_view key,
                                   std::string_view decoder_text);

template <class T>
using ArgResult = Result<T, std::string>;

// The arguments object of one request. Each reader gives the value or the
// argument error.
class Arguments {
 public:
  Arguments(std::string_view command, const json::Value& args) : command_(command), args_(args) {}

  // A string.
  ArgResult<std::string> text(std::string_view key) const;
  // A string naming a file or folder; one holding a NUL is refused (the
  // system would read the path only up to it, so another file than the one
  // named would be used).
  ArgResult<std::string> path(std::string_view key) const;
  // A string, or none when the key is absent or null.
  ArgResult<std::optional<std::string>> optional_text(std::string_view key) const;
  // An array of strings.
  ArgResult<std::vector<std::string>> text_list(std::string_view key) const;
  // true or false; null is refused.
  ArgResult<bool> boolean(std::string_view key) const;
  // true or false, or false when the key is absent or null.
  ArgResult<bool> optional_boolean(std::string_view key) const;
  // An integer from 0 to 65535.
  ArgResult<std::uint16_t> count(std::string_view key) const;
  // A non-negative integer of 64 bits (a number of bytes).
  ArgResult<std::uint64_t> large_count(std::string_view key) const;
  // "claude", "codex" or "omp".
  ArgResult<Host> host(std::string_view key) const;
  // "findings", "quota" or "updates".
  ArgResult<Topic> topic(std::string_view key) const;
  // A removal tagged by "kind", as an object or an array; the files and the
  // tool folder it names may not hold a NUL.
  ArgResult<Removal> removal(std::string_view key) const;
  // The whole Settings record, as an object or an array in field order; its
  // folders (roots, harnessPath) may not hold a NUL.
  ArgResult<Settings> settings(std::string_view key) const;
  // The same, or none when the key is absent or null.
  ArgResult<std::optional<Settings>> optional_settings(std::string_view key) const;
  // The raw value of a required key (a message channel's reference).
  ArgResult<json::Value> raw(std::string_view key) const;

  std::string_view command() const { return command_; }

 private:
  // The value under `key`, or null when the arguments have no such key.
  const json::Value* find(std::string_view key) const;
  // The value under `key`, or the missing-key error.
  ArgResult<const json::Value*> require(std::string_view key) const;
  template <class T>
  ArgResult<T> scalar(std::string_view key) const;
  // The value under `key` read by `decode`, one of the records' decoders,
  // whose error text is wrapped in the invalid-argument error.
  template <class T, class Decode>
  ArgResult<T> decoded(std::string_view key, Decode decode) const;

  std::string command_;
  const json::Value& args_;
};

}  // namespace velorin
