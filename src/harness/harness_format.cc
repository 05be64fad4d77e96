/*
 * Checks a harness folder by collecting FormatProblem records instead of stopping at the first
 * departure. check_harness_format passes one vector through the checks in a fixed order and each
 * appends to it; a return inside a check ends that check alone, so the following ones still run.
 * Skills go through a small line-based front matter reader, TOML files through parse_toml, and
 * Codex values through the templates reader. The refused Codex values can also be had alone from
 * refused_codex_settings, built by the same helper so that both give equal records.
 */
#include "harness/harness_format.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "base/i18n.h"
#include "base/paths.h"
#include "base/text.h"
#include "harness/codex_templates.h"
#include "harness/harness_files.h"
#include "platform/file_kind.h"
#include "platform/folder_listing.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;

// Trims whitespace first, then strips quotes of either kind from both ends, however many there are
// and whether or not they match. So `"pdf"` and `'pdf"` both give pdf, `""` gives an empty string,
// and `" pdf "` keeps its inner spaces. Escapes are not interpreted.
std::string front_matter_value(std::string_view rest) {
  std::string_view value = trim_unicode(rest);
  while (!value.empty() && (value.front() == '"' || value.front() == '\'')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '"' || value.back() == '\'')) value.remove_suffix(1);
  return std::string(value);
}

enum class FrontMatterState { Missing, Unclosed, Closed };

// An absent key leaves its field without a value, while a key with nothing after it gives an empty
// string; check_skill tells the two apart for `description`.
struct FrontMatter {
  FrontMatterState state = FrontMatterState::Missing;
  std::optional<std::string> name;
  std::optional<std::string> description;
};

// Reads line by line, not as YAML. A key counts only at the very start of a line, so an indented
// `name:` is passed over, and the last of repeated keys wins.
FrontMatter read_front_matter(std::string_view text) {
  FrontMatter fm;
  auto lines = text_lines(text);
  // The opening must be the very first line: a blank line above it already makes the front matter
  // Missing.
  if (lines.empty() || trim_unicode(lines[0]) != "---") return fm;
  // Holds until a closing line is met, so running out of lines below leaves this state in place.
  fm.state = FrontMatterState::Unclosed;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (trim_unicode(line) == "---") {
      fm.state = FrontMatterState::Closed;
      return fm;
    }
    // 5 and 12 are the lengths of the two prefixes with their colons: `name: pdf` leaves ` pdf`,
    // which is then trimmed.
    if (line.starts_with("name:")) fm.name = front_matter_value(line.substr(5));
    if (line.starts_with("description:")) fm.description = front_matter_value(line.substr(12));
  }
  return fm;
}

void check_velorin_toml(const fs::path& harness, std::vector<FormatProblem>& out) {
  const std::string path = "velorin.toml";
  std::string fix =
      translate("Create velorin.toml with the line `format = {}`.", kHarnessFormatVersion);
  auto text = read_regular_text(harness / path);
  if (!text) {
    out.push_back(
        {path, translate("The file that marks the folder as a Velorin harness is missing."), fix});
    return;
  }
  auto table = parse_toml(*text);
  if (!table) {
    out.push_back({path, translate("It is not valid TOML: {}", table.error()), fix});
    return;
  }
  const toml::node* format = table->get("format");
  // The order matters: the node must exist before its type is asked, and be an integer before
  // as_integer() is dereferenced. A quoted `format = "1"` fails the type test.
  if (!format || !format->is_integer() || format->as_integer()->get() != kHarnessFormatVersion) {
    out.push_back({path, translate("It does not say `format = {}`.", kHarnessFormatVersion), fix});
  }
}

void check_skill(const fs::path& folder, const std::string& name, std::vector<FormatProblem>& out) {
  const std::string entry_path = "skills/" + name;
  // A bad folder name does not end the check, so problems in SKILL.md are reported in the same
  // pass.
  if (!is_valid_skill_name(name)) {
    out.push_back(
        {entry_path,
         translate("A skill folder name uses lowercase letters, digits and single hyphens only."),
         translate("Rename the folder.")});
  }
  const std::string skill_path = entry_path + "/SKILL.md";
  const std::string fix = translate("Give SKILL.md a front matter with `name` and `description`.");
  auto text = read_regular_text(folder / "SKILL.md");
  if (!text) {
    out.push_back({skill_path, translate("SKILL.md is missing."), fix});
    return;
  }
  FrontMatter fm = read_front_matter(*text);
  if (fm.state == FrontMatterState::Missing) {
    out.push_back({skill_path,
                   translate("SKILL.md has no front matter (it must start with a --- line)."),
                   fix});
    return;
  }
  if (fm.state == FrontMatterState::Unclosed) {
    out.push_back(
        {skill_path,
         translate("The front matter of SKILL.md never closes (a second --- line is missing)."),
         fix});
    return;
  }
  // An empty name counts as lacking and stops here, which keeps it out of the comparison below; an
  // empty description has its own problem further down.
  if (!fm.name || !fm.description || fm.name->empty()) {
    out.push_back({skill_path, translate("The front matter lacks `name` or `description`."), fix});
    return;
  }
  // An exact comparison with the folder's name. There is no return after it, so a wrong name and
  // an empty description can both be reported.
  if (*fm.name != name) {
    out.push_back({skill_path, translate("Its name is `{}`, not `{}`.", *fm.name, name),
                   translate("Set `name: {}` in the front matter, or rename the folder.", name)});
  }
  if (fm.description->empty()) {
    out.push_back({skill_path, translate("Its description is empty."),
                   translate("Say in `description` when the skill applies.")});
  }
}

void check_skills(const fs::path& harness, std::vector<FormatProblem>& out) {
  auto names = list_folder_names(harness / "skills");
  if (!names) {
    out.push_back({"skills", translate("The skills folder is missing."),
                   translate("Create the folder skills/.")});
    return;
  }
  for (const auto& name : *names) {
    // Hidden entries, such as a .gitkeep, are neither skills nor problems.
    if (name.starts_with('.')) continue;
    fs::path folder = harness / "skills" / name;
    // A link that leads to a folder is accepted as a skill folder.
    if (!is_folder_following_links(folder)) {
      out.push_back({"skills/" + name, translate("Only skill folders belong in skills/."),
                     translate("Move the file out, or put it inside a skill folder.")});
      continue;
    }
    check_skill(folder, name, out);
  }
}

void check_subagents(const fs::path& harness, std::vector<FormatProblem>& out) {
  auto names = list_folder_names(harness / "codex" / "agents");
  if (!names) {
    out.push_back({"codex/agents", translate("The Codex subagents folder is missing."),
                   translate("Create the folder codex/agents/.")});
    return;
  }
  for (const auto& name : *names) {
    // Other files are ignored without a problem. The template's .gitkeep is among them, since a
    // name with just a leading dot has no extension.
    if (fs::path(name).extension() != ".toml") continue;
    auto text = read_regular_text(harness / "codex" / "agents" / name);
    // Holds either a read failure or a parse failure, so both end in the one problem below.
    std::optional<std::string> error;
    if (!text) {
      error = text.error();
    } else if (auto table = parse_toml(*text); !table) {
      error = table.error().message();
    }
    if (error) {
      out.push_back({"codex/agents/" + name, translate("It is not valid TOML: {}", *error),
                     translate("Fix the file.")});
    }
  }
}

// The final `true` sets codex_refuses, which sets these records apart from the other problems,
// where it stays false.
std::vector<FormatProblem> refused_problems(const CodexTemplates& templates) {
  std::vector<FormatProblem> out;
  for (RefusedSetting& refused : refused_settings(templates)) {
    out.push_back(
        {std::move(refused.file), std::move(refused.problem), std::move(refused.fix), true});
  }
  return out;
}

void check_codex_templates(const fs::path& harness, std::vector<FormatProblem>& out) {
  bool both = true;
  for (const char* name : {"codex/communication.toml", "codex/statusline.toml"}) {
    if (is_file_following_links(harness / name)) continue;
    both = false;
    out.push_back({name, translate("The file is missing."),
                   translate("Create {}; the Velorin template has the default.", name)});
  }
  // Both files are looked at before stopping, so two missing ones give two problems. The templates
  // are then not read, and no refused value is reported in that pass.
  if (!both) return;
  auto templates = read_codex_templates(harness);
  if (!templates) {
    out.push_back({"codex", templates.error(),
                   translate("Keep only the keys the template has in codex/communication.toml and "
                             "codex/statusline.toml.")});
    return;
  }
  for (FormatProblem& problem : refused_problems(*templates)) out.push_back(std::move(problem));
}

}  // namespace

std::vector<FormatProblem> refused_codex_settings(const fs::path& harness) {
  auto templates = read_codex_templates(harness);
  if (!templates) return {};
  return refused_problems(*templates);
}

bool is_valid_skill_name(std::string_view name) {
  // The empty test comes first because front() and back() on an empty view are undefined.
  if (name.empty() || name.front() == '-' || name.back() == '-') return false;
  if (name.find("--") != std::string_view::npos) return false;
  // `pdf-2` passes; `Pdf`, `pdf_2` and names with accented letters fail, as bytes outside ASCII
  // fall in none of the ranges.
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

std::vector<FormatProblem> check_harness_format(const fs::path& harness) {
  std::vector<FormatProblem> out;
  check_velorin_toml(harness, out);
  // Only its presence is checked, with links followed; the content is not read.
  if (!is_file_following_links(harness / "instructions" / "global.md")) {
    out.push_back({"instructions/global.md", translate("The global instructions file is missing."),
                   translate("Create instructions/global.md (it can be empty).")});
  }
  check_skills(harness, out);
  check_subagents(harness, out);
  check_codex_templates(harness, out);
  return out;
}

}  // namespace velorin
