#pragma once

// The built-in harness folder template and the creation of a new harness
// folder from it.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velorin {

// One file of the template: its path relative to the harness folder and its
// bytes.
struct TemplateFile {
  std::string_view path;
  std::string_view bytes;
};

// The template's files in the order they are written.
std::span<const TemplateFile> harness_template_files();

// Creates a harness folder from the template at an absolute path that is
// missing or an empty folder, and returns its canonical path; or a
// translated message. Never adopts a folder that holds anything of its own
// and never deletes: after a failure what was written stays, and a folder
// holding only template files as written (what a set-up that stopped left)
// is finished, so that the same set-up can be run again.
Result<std::filesystem::path, std::string> create_harness_folder(const std::filesystem::path& path);

// The template files as embedded at build time, in the order above.
std::span<const std::string_view> embedded_harness_template();

}  // namespace velorin
