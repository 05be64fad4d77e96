/*
 * Turns the values of a request's JSON object into typed arguments or into one error text for the
 * page. Required readers go through `require`, then through `scalar` for plain JSON types or
 * `decoded` for records with their own decoder. Both stop at the first error and wrap a decoder's
 * complaint with the command and key. Optional readers look the key up themselves first, since
 * absence is no error for them. Readers of paths add a NUL check once decoding has succeeded.
 */
#include "commands/arguments.h"

#include <type_traits>
#include <variant>

namespace velorin {

std::string unknown_command_error(std::string_view command) {
  return "command " + std::string(command) + " not found";
}

std::string missing_argument_error(std::string_view command, std::string_view key) {
  return "command `" + std::string(command) + "` missing required key `" + std::string(key) + "`";
}

std::string invalid_argument_error(std::string_view command, std::string_view key,
                                   std::string_view decoder_text) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(decoder_text);
}

// Arguments that are not an object count as having no keys: required readers then report a missing
// key, and optional ones give their empty or false result.
const json::Value* Arguments::find(std::string_view key) const {
  return args_.is_object() ? args_.find(key) : nullptr;
}

ArgResult<const json::Value*> Arguments::require(std::string_view key) const {
  const json::Value* v = find(key);
  if (v == nullptr) return Err{missing_argument_error(command_, key)};
  return v;
}

// The type alone picks the JSON decoder and with it the accepted range: for std::uint16_t, 65535
// passes and 65536 becomes an invalid-argument error.
template <class T>
ArgResult<T> Arguments::scalar(std::string_view key) const {
  auto v = require(key);
  if (!v) return Err{v.error()};
  auto decoded = json::decode_value<T>(**v);
  if (!decoded) return Err{invalid_argument_error(command_, key, decoded.error().to_string())};
  return std::move(*decoded);
}

ArgResult<std::string> Arguments::text(std::string_view key) const {
  return scalar<std::string>(key);
}

namespace {

constexpr std::string_view kNulInPath = "a path must not contain a NUL character";

// Searches the whole length of the view, so a NUL in the middle is found, where a C string
// function would stop at it.
bool holds_nul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

}  // namespace

ArgResult<std::string> Arguments::path(std::string_view key) const {
  auto value = text(key);
  if (value && holds_nul(*value)) return Err{invalid_argument_error(command_, key, kNulInPath)};
  return value;
}

ArgResult<std::optional<std::string>> Arguments::optional_text(std::string_view key) const {
  const json::Value* v = find(key);
  if (v == nullptr) return std::optional<std::string>();
  // Unlike the other optional readers, this one leaves null to the decoder of std::optional, which
  // accepts it as none.
  auto decoded = json::decode_value<std::optional<std::string>>(*v);
  if (!decoded) return Err{invalid_argument_error(command_, key, decoded.error().to_string())};
  return std::move(*decoded);
}

ArgResult<std::vector<std::string>> Arguments::text_list(std::string_view key) const {
  return scalar<std::vector<std::string>>(key);
}

ArgResult<bool> Arguments::boolean(std::string_view key) const {
  return scalar<bool>(key);
}

ArgResult<std::uint16_t> Arguments::count(std::string_view key) const {
  return scalar<std::uint16_t>(key);
}

ArgResult<std::uint64_t> Arguments::large_count(std::string_view key) const {
  return scalar<std::uint64_t>(key);
}

ArgResult<bool> Arguments::optional_boolean(std::string_view key) const {
  const json::Value* v = find(key);
  // Null has to be caught before `scalar<bool>`, which refuses it. A value of another type, such
  // as the string "true", still goes on to the decoder and fails there.
  if (v == nullptr || v->is_null()) return false;
  return scalar<bool>(key);
}

// Differs from `scalar` in that the decoder is passed in and its error is already text.
template <class T, class Decode>
ArgResult<T> Arguments::decoded(std::string_view key, Decode decode) const {
  auto v = require(key);
  if (!v) return Err{v.error()};
  auto value = decode(**v);
  if (!value) return Err{invalid_argument_error(command_, key, value.error())};
  return std::move(*value);
}

ArgResult<Host> Arguments::host(std::string_view key) const {
  return decoded<Host>(key, host_from_value);
}

ArgResult<Topic> Arguments::topic(std::string_view key) const {
  return decoded<Topic>(key, topic_from_value);
}

ArgResult<Removal> Arguments::removal(std::string_view key) const {
  auto removal = decoded<Removal>(key, deserialize_removal);
  if (!removal) return removal;
  // The alternatives have different members, so the choice is made at compile time. An alternative
  // without a branch of its own falls to the last one and must have `file`; if it holds a further
  // path, that needs a check added here.
  const bool nul = std::visit(
      [](const auto& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, Removal::Trash>) {
          return holds_nul(r.path);
        } else if constexpr (std::is_same_v<R, Removal::Hooks>) {
          return holds_nul(r.file) || holds_nul(r.match);
        } else {
          return holds_nul(r.file);
        }
      },
      removal->value);
  // The error names the argument's key, not the member inside the record that held the NUL.
  if (nul) return Err{invalid_argument_error(command_, key, kNulInPath)};
  return removal;
}

ArgResult<Settings> Arguments::settings(std::string_view key) const {
  auto settings = decoded<Settings>(key, settings_from_value);
  if (!settings) return settings;
  bool nul = holds_nul(settings->harness_path);
  // One bad root among many is enough to refuse the whole record.
  for (const std::string& root : settings->roots) nul = nul || holds_nul(root);
  if (nul) return Err{invalid_argument_error(command_, key, kNulInPath)};
  return settings;
}

ArgResult<std::optional<Settings>> Arguments::optional_settings(std::string_view key) const {
  const json::Value* v = find(key);
  if (v == nullptr || v->is_null()) return std::optional<Settings>();
  // A value that is present gets the full checks of `settings`, NUL included; only absent and null
  // are let through as none.
  auto read = settings(key);
  if (!read) return Err{read.error()};
  return std::optional<Settings>(std::move(*read));
}

ArgResult<json::Value> Arguments::raw(std::string_view key) const {
  auto v = require(key);
  if (!v) return Err{v.error()};
  // Returns a copy, so the result does not depend on the request's JSON staying alive.
  return **v;
}

}  // namespace velorin
