#pragma once

// Variables this process sets for itself and for the engines it hosts, which
// inherit its environment (the web view's processes), but which no child
// the program starts for the user is given: a terminal's session, a tool or
// the file manager keeps the environment the user gave the program.

#include <optional>
#include <string>
#include <vector>

namespace velorin {

// Sets `name` to `value`, unless the environment already names it: then the
// user's value stays, and children are given it as before. Call it before
// the program starts threads of its own: the environment is not safe to
// change while another thread reads it.
void set_own_environment_variable(const char* name, const char* value);

// Sets `name` to `value` for this process and the engines it hosts, also
// when the environment names it already: children are given the user's
// value back (or no value, when the user gave none). Call it before the
// program starts threads of its own.
void replace_own_environment_variable(const char* name, const char* value);

// The names set by the two setters above: what a child's environment takes
// from the user instead (`user_environment_value`).
std::vector<std::string> own_environment_variables();

// The value the user gave `name` before this process set it; none when the
// user gave it none, or when this process never set it.
std::optional<std::string> user_environment_value(const std::string& name);

}  // namespace velorin
