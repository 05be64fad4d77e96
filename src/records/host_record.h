#pragma once

// One agent as a scan found it, and the state of its command-line tool.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"
#include "records/host.h"
#include "records/item.h"

namespace velorin {

// How the tool was installed; unknown also when it is not installed.
enum class InstallMethod { Npm, Native, Brew, Bun, Unknown };

enum class SignInState { SignedIn, SignedOut, Unknown };

}  // namespace velorin

namespace velorin::json {
template <>
struct EnumNames<InstallMethod> {
  static constexpr std::array<std::string_view, 5> names = {"npm", "native", "brew", "bun",
                                                            "unknown"};
};
template <>
struct EnumNames<SignInState> {
  static constexpr std::array<std::string_view, 3> names = {"signedIn", "signedOut", "unknown"};
};
}  // namespace velorin::json

namespace velorin {

// Whether the tool is signed in. Only a signed-in tool has an account (and
// may still not name it); the other states carry nothing.
struct SignIn {
  SignInState state = SignInState::Unknown;
  std::optional<std::string> account{};

  static SignIn signed_in(std::optional<std::string> account) {
    return {SignInState::SignedIn, std::move(account)};
  }
  static SignIn signed_out() { return {SignInState::SignedOut, std::nullopt}; }
  static SignIn unknown() { return {SignInState::Unknown, std::nullopt}; }
  bool operator==(const SignIn&) const = default;
};

struct ToolStatus {
  std::optional<std::string> executable{};  // absent when the tool is not installed
  InstallMethod install_method = InstallMethod::Unknown;
  std::optional<std::string> version{};
  std::optional<std::string> latest{};
  bool update_available = false;
  bool can_update = false;
  std::optional<std::string> checked_at{};
  std::optional<std::string> error{};
  SignIn sign_in{};
  std::optional<std::string> install_command{};  // only for a tool that is not installed
  bool operator==(const ToolStatus&) const = default;
};

struct HostRecord {
  Host host = Host::Claude;
  std::string label{};
  bool installed = false;
  std::optional<std::string> version{};
  std::vector<std::string> homes{};
  std::vector<Item> items{};
  ToolStatus tool{};
  bool operator==(const HostRecord&) const = default;
};

// {"state": ...}, plus "account" for a signed-in tool only.
void write(json::Writer& w, const SignIn& sign_in);
// Every key always, absent values as null; "signIn" is always an object.
void write(json::Writer& w, const ToolStatus& tool);
void write(json::Writer& w, const HostRecord& host);

}  // namespace velorin
