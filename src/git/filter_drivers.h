#pragma once

// The filter drivers a repository configures (filter.<name>.clean, .smudge,
// .process) are programs of the repository's choosing that git starts when
// it reads file contents, for example to tell whether a touched file
// changed. Their names are the repository's own, so they cannot be switched
// off once for all: they are looked up in the repository's configuration
// and in that of every populated submodule (git status reads those too),
// and each is given an empty command, which git treats as no filter.
//
// A file then counts as changed exactly when its bytes differ from what the
// index holds; a modified file still counts.

#include <filesystem>

#include "platform/proc.h"

namespace velorin {

// GIT_CONFIG_COUNT pairs giving every filter driver that `folder`'s
// repository and its submodules configure an empty clean, smudge and process
// command and no "required" flag. None when git names none or cannot say.
// Where the repository's index was read without git (to find it holds no
// submodule), also GIT_CEILING_DIRECTORIES, so that git reads the
// repository of `folder`'s own .git or none, never one above it.
EnvPairs filter_drivers_switched_off(const std::filesystem::path& git,
                                     const std::filesystem::path& folder);

}  // namespace velorin
