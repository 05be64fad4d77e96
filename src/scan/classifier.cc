/*
 * Decides who an agent's entry belongs to, using where a link points, a dot-folder named in a
 * command, or the entry's own name. The classifier is built first, with its folders and harness
 * resolved, so that later comparisons work on canonical paths where these exist. Linked entries
 * are then tested against those folders, and commands are searched with the compiled home pattern.
 * When neither gives an answer, both ways end in the same name lookup, which yields a third-party
 * label or an unknown owner.
 */
#include "scan/classifier.h"

// Must come before the include: pcre2.h uses it to map the generic names to the 8-bit library,
// which takes UTF-8 bytes.
#define PCRE2_CODE_UNIT_WIDTH 8

#include <pcre2.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "base/text.h"
#include "scan/retired_tools.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;

// Letters and digits are left out because a backslash before one can give it a special meaning.
// Bytes from 0x80 up are left out too, so UTF-8 sequences stay whole.
bool ascii_punctuation(unsigned char c) {
  return (c >= 0x21 && c <= 0x2f) || (c >= 0x3a && c <= 0x40) || (c >= 0x5b && c <= 0x60) ||
         (c >= 0x7b && c <= 0x7e);
}

// Every character that could mean something in a pattern is escaped; a
// backslash before ASCII punctuation always stands for the character
// itself, so a home folder such as "/home/a+b (1)" is matched literally.
std::string escape_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) {
    if (ascii_punctuation(static_cast<unsigned char>(c))) out += '\\';
    out += c;
  }
  return out;
}

const pcre2_code* code_of(const std::shared_ptr<const void>& code) {
  return static_cast<const pcre2_code*>(code.get());
}

// The canonical path, or the lexically normalised one when it cannot be
// resolved.
fs::path resolved_or_normalized(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  if (ec) return normalize_path(path);
  return canonical;
}

bool lies_inside(const fs::path& path, const fs::path& folder) {
  return strip_prefix_ignore_case(path, folder).has_value();
}

ItemOwner third_party(std::string label) {
  return {Owner::ThirdParty, std::move(label)};
}

ItemOwner by_name(std::string_view name) {
  if (auto label = name_label(name)) return third_party(std::move(*label));
  return {Owner::Unknown, std::nullopt};
}

}  // namespace

HomeFolderPattern::HomeFolderPattern(const fs::path& home) {
  // Trailing slashes go because the pattern adds its own "/" after the home folder.
  std::string home_text = lower_unicode(slash_path_text(home));
  while (home_text.ends_with('/')) home_text.pop_back();
  // The outer group does not capture, so the dot-folder's name is group 1, which search() reads.
  source_ = "(?:" + escape_literal(home_text) + R"(|~|\$home|%userprofile%)/\.([a-z0-9_-]+)/)";

  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source_.data()), source_.size(),
                                       PCRE2_UTF, &error, &offset, nullptr);
  if (!compiled) throw std::logic_error("escaped home makes a valid regex");
  // Copies of the pattern share one compiled code, which is freed with the last of them.
  code_ = std::shared_ptr<const void>(compiled, [](const void* code) {
    pcre2_code_free(static_cast<pcre2_code*>(const_cast<void*>(code)));
  });
}

std::optional<std::string> HomeFolderPattern::search(std::string_view text) const {
  const pcre2_code* code = code_of(code_);
  // Match data of its own per call: the compiled pattern is shared by the
  // project inspections' threads.
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> match(
      pcre2_match_data_create_from_pattern(code, nullptr), pcre2_match_data_free);
  if (!match) throw std::bad_alloc();
  // With PCRE2_UTF the subject must be valid UTF-8, or matching fails with an error. The offsets
  // found refer to this copy, so the name is cut from it and not from the argument.
  const std::string valid = lossy_utf8(text);
  int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(valid.data()), valid.size(), 0, 0,
                       match.get(), nullptr);
  // A match returns one more than the highest group set, so 2 means that group 1 is there. No
  // match and matching errors are negative and both give none.
  if (rc < 2) return std::nullopt;
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.get());
  return valid.substr(ovector[2], ovector[3] - ovector[2]);
}

std::vector<ClassifierFolder> classifier_folders(const std::vector<fs::path>& project_folders) {
  std::vector<ClassifierFolder> folders;
  folders.reserve(project_folders.size());
  for (const fs::path& folder : project_folders) {
    const auto parts = path_components(folder);
    std::string label;
    // A path without an ordinary last component, such as the root, keeps an empty label.
    if (!parts.empty() && parts.back().kind == PathComponent::Kind::Normal) {
      label = lossy_utf8(parts.back().text);
    }
    folders.push_back({resolved_or_normalized(folder), std::move(label)});
  }
  return folders;
}

Classifier new_classifier(const fs::path& home, const fs::path& harness,
                          const std::vector<fs::path>& project_folders) {
  std::optional<fs::path> harness_path;
  std::error_code ec;
  fs::path canonical = harness.empty() ? fs::path() : fs::canonical(harness, ec);
  if (!harness.empty() && !ec) harness_path = std::move(canonical);
  return Classifier{classifier_folders(project_folders), std::move(harness_path),
                    HomeFolderPattern(home)};
}

ItemOwner classify_entry(const Classifier& classifier, std::string_view name,
                         const std::optional<LinkInfo>& link,
                         const std::optional<fs::path>& project) {
  if (link) {
    const fs::path& target = link->resolved ? *link->resolved : link->target;
    if (classifier.harness && lies_inside(target, *classifier.harness)) {
      return {Owner::Velorin, std::nullopt};
    }
    // Tested before the search for the deepest folder: with projects /w/a and /w/a/b, a link in
    // /w/a to /w/a/b/x belongs to the project and is not labelled "b".
    if (project && lies_inside(target, resolved_or_normalized(*project))) {
      return {Owner::Project, std::nullopt};
    }
    auto deepest =
        deepest_container(classifier.folders, target,
                          [](const ClassifierFolder& f) -> const fs::path& { return f.path; });
    if (deepest) return third_party(classifier.folders[*deepest].label);
  } else if (project) {
    return {Owner::Project, std::nullopt};
  }
  // Reached by entries outside a project that are no links, and by links whose target lies in none
  // of the folders, even when the link itself is in a project.
  return by_name(name);
}

ItemOwner classify_command(const Classifier& classifier, std::string_view name,
                           std::string_view command) {
  std::string text(command);
  for (char& c : text)
    if (c == '\\') c = '/';
  // Slashes and case are evened out to suit the pattern: "$HOME\.gemini\hooks\run.sh" becomes
  // "$home/.gemini/hooks/run.sh" and gives "gemini".
  if (auto folder = classifier.pattern.search(lower_unicode(text))) {
    return third_party(std::move(*folder));
  }
  return by_name(name);
}

std::optional<std::string_view> tool_prefix(std::string_view stem) {
  for (const RetiredTool& row : retired_tool_table) {
    std::string_view base = row.folder;
    if (auto slash = base.rfind('/'); slash != std::string_view::npos)
      base.remove_prefix(slash + 1);
    // A base made only of dots gives npos; the clamp then empties it, and the length check below
    // skips it.
    base.remove_prefix(std::min(base.find_first_not_of('.'), base.size()));
    // Short bases (pi, t3, ao, roo, amp) would match ordinary words.
    if (base.size() < 4) continue;
    // The strict size comparison keeps the index in range. For the base "gemini", "gemini-search"
    // matches, while "gemini" and "geminis-x" do not.
    if (stem.size() > base.size() && stem.starts_with(base) && stem[base.size()] == '-')
      return base;
  }
  return std::nullopt;
}

std::optional<std::string> name_label(std::string_view name) {
  std::string lower = lower_unicode(name);
  // The stem ends at the first dot, so "gemini-search.test.sh" gives "gemini-search", and a name
  // starting with a dot has an empty stem.
  const std::string_view stem = std::string_view(lower).substr(0, lower.find('.'));
  if (stem == "manage-nodeterm-canvas" || stem == "get-linked-context") return "nodeterm";
  if (auto base = tool_prefix(stem)) return std::string(*base);
  if (stem.starts_with("nodeterm-")) return "nodeterm";
  return std::nullopt;
}

std::optional<std::size_t> containing_depth(const fs::path& folder, const fs::path& path) {
  if (!lies_inside(path, folder)) return std::nullopt;
  return path_components(folder).size();
}

}  // namespace velorin
