#pragma once

// Variables this process sets for itself and for the engines it hosts, which
// inherit its environment (the web view's processes), but which no child
// the program starts for the user is given: a terminal's session, a tool or
// the file manager keeps the environment the user gave the program.

#include <string>
#include <vector>

namespace velorin {

// Sets `name` to `value`, unless the environment already names it: then the
// user's value stays, and children are given it as before. Call it before
// the program starts threads of its own: the environment is not safe to
// change while another thread reads it.
void set_own_environment_variable(const char* name, const char* value);

// The names set by `set_own_environment_variable`: what a child's
// environment leaves out.
std::vector<std::string> own_environment_variables();

}  // namespace velorin
