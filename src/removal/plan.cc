/*
 * Works out what a requested removal will do and how to describe it, without writing to disk. The
 * dispatcher picks a planner by the removal's kind, and each planner first runs the guard's check
 * and then works on the path it returned. The two edit planners read the file, build its complete
 * new content in memory and derive a backup path from the old text, which travels with the plan
 * for a later comparison. Refusals and read or parse errors come back as messages, whereas an
 * unavailable SHA-256 library throws.
 */
#include "removal/plan.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

#include "base/i18n.h"
#include "base/json/json.h"
#include "base/parse_limit.h"
#include "base/parse_memory.h"
#include "base/paths.h"
#include "base/text.h"
#include "harness/blocks.h"
#include "harness/hooks_text.h"
#include "platform/checked_folder.h"
#include "platform/crypto_library.h"
#include "platform/file_kind.h"
#include "platform/file_read.h"
#include "removal/hooks_edit.h"

namespace velorin {

namespace fs = std::filesystem;

namespace {

std::string trash_word() {
  return translate("Trash");
}

std::string stored_file_name(const fs::path& path) {
  return path.filename().native();
}

std::string lower_file_name(const fs::path& path) {
  return lower_unicode(stored_file_name(path));
}

// The text a link holds, exactly as stored; empty when it cannot be read.
std::string stored_link_text(const fs::path& path) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return {};
    // readlink cuts a long target without saying so, so a full buffer may hold only part of it. A
    // target of 256 bytes fills the first buffer and is read again with 512.
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return lossy_utf8(target);
    }
    target.resize(target.size() * 2);
  }
}

Result<PlannedRemoval, std::string> plan_trash(const Removal& removal, const Removal::Trash& t,
                                               const RemovalGuard& guard) {
  auto entry = check_trash_target(guard, t.path);
  if (!entry) return Err{entry.error()};
  auto kind = entry_kind_not_following_links(*entry);
  // The entry can vanish between the guard's check and this look-up; turning Missing into ENOENT
  // lets the one error branch below report it.
  if (kind && *kind == EntryKind::Missing) kind = Err{OsError{ENOENT}};
  if (!kind) return Err{translate("cannot read {}: {}", *entry, kind.error())};
  const std::string shown = home_path_text(guard.home, *entry);
  const std::string trash = trash_word();
  std::string change;
  // The kind was read without following links, so a link to a folder is described as a link and
  // its target is not announced as moving.
  if (*kind == EntryKind::Folder) {
    change = translate("Move the folder {} and everything in it to the {}", shown, trash);
  } else if (*kind == EntryKind::Link) {
    change = translate("Move the link {} to the {}; its target {} stays where it is", shown, trash,
                       stored_link_text(*entry));
  } else {
    change = translate("Move the file {} to the {}", shown, trash);
  }
  PlannedRemoval planned;
  planned.shown.removal = removal;
  planned.shown.summary = translate("Move {} to the {}", shown, trash);
  planned.shown.changes = {std::move(change)};
  planned.shown.recovery = trash;
  planned.change.value = PlannedChange::Trash{*entry};
  return planned;
}

// "the Claude Code instructions" when the file lies in an agent's folder,
// else the file as shown.
std::string whose_instructions(const fs::path& file, const std::string& shown) {
  const auto parts = path_components(file);
  // The first index visited is size - 2, which skips the file name, and the walk goes outwards, so
  // the innermost agent folder wins. The path needs at least one component, which a checked
  // absolute path has.
  for (std::size_t i = parts.size() - 1; i-- > 0;) {
    if (parts[i].kind != PathComponent::Kind::Normal) continue;
    const std::string name = lower_unicode(parts[i].text);
    const char* host = name == ".claude"  ? "Claude Code"
                       : name == ".codex" ? "Codex"
                       : name == ".omp"   ? "OMP"
                                          : nullptr;
    if (host != nullptr) return translate("the {} instructions", host);
  }
  return shown;
}

Result<PlannedRemoval, std::string> plan_block(const Removal& removal, const Removal::Block& b,
                                               const RemovalGuard& guard, const fs::path& backups) {
  auto file = check_edit_target(guard, b.file);
  if (!file) return Err{file.error()};
  // Tested on the resolved file: a link named notes.md that leads to notes.txt is refused, while
  // README.MD passes thanks to the lower-casing.
  if (!lower_file_name(*file).ends_with(".md")) {
    return Err{translate("{} is not an instruction file", *file)};
  }
  auto old_text = read_text_for_edit(*file);
  if (!old_text) return Err{old_text.error()};
  const std::string shown = home_path_text(guard.home, *file);

  std::optional<InstructionBlock> section;
  for (auto& block : parse_blocks(*old_text)) {
    const auto* s = block.kind.section();
    // The fields cross over: the section's name is compared with the removal's label, and its kind
    // with the removal's name. The first match is taken when several sections are alike.
    if (s != nullptr && s->name == b.label && s->kind == b.name) {
      section = std::move(block);
      break;
    }
  }
  if (!section) return Err{translate("{}'s '{}' section is no longer there", b.label, b.name)};
  // Without an end marker the file does not say where the section stops, and cutting it could take
  // the user's own lines along.
  if (!section->closed) {
    return Err{
        translate("{}'s '{}' section has no end marker; Velorin removes only complete sections",
                  b.label, b.name)};
  }
  std::string content = remove_lines_with_blank(*old_text, section->first_line, section->last_line);
  const std::string name = stored_file_name(*file);
  const fs::path backup = backup_path(backups, name.empty() ? "instructions.md" : name, *old_text);

  PlannedRemoval planned;
  planned.shown.removal = removal;
  planned.shown.summary = translate("Remove {}'s '{}' section from {}", b.label, b.name,
                                    whose_instructions(*file, shown));
  planned.shown.changes = {translate("The rest of {} stays as it is", shown)};
  planned.shown.recovery = path_text(backup);
  // The old text is moved only here, after the new content and the backup path have been derived
  // from it.
  planned.change.value =
      PlannedChange::Edit{*file, std::move(content), backup, std::move(*old_text)};
  return planned;
}

Result<PlannedRemoval, std::string> plan_hooks(const Removal& removal, const Removal::Hooks& h,
                                               const RemovalGuard& guard, const fs::path& backups) {
  auto file = check_edit_target(guard, h.file);
  if (!file) return Err{file.error()};
  const std::string name = lower_file_name(*file);
  // The name also steers what follows: hooks.json may hold a bare events map and is reported as
  // Codex, the two settings files as Claude Code.
  if (name != "hooks.json" && name != "settings.json" && name != "settings.local.json") {
    return Err{translate("{} is not a hooks file Velorin edits", *file)};
  }
  // Checked before the matcher is built, which relies on a name of this form.
  if (!is_tool_folder_name(h.match)) {
    return Err{translate("'{}' is not a tool folder name such as .tempest", h.match)};
  }
  const ToolMatcher matcher(h.match);
  auto old_text = read_text_for_edit(*file);
  if (!old_text) return Err{old_text.error()};
  // Declared before the document, so the share is still held for as long as the parsed values
  // exist.
  const ParseShare memory = reserve_parse_memory(old_text->size());
  auto document = json::parse(*old_text, {memory.limit(), {}});
  if (!document) {
    // Kept apart from syntax errors, because a file that is too large to parse may still be valid
    // JSON.
    if (document.error().message == json::kTooLargeMessage) {
      return Err{translate("Cannot read {}: {}", *file, parse_limit_text(memory.limit()))};
    }
    return Err{
        translate("{} is not valid JSON (the problem is on line {}), so Velorin does not edit it",
                  *file, std::max<std::uint32_t>(document.error().position.line, 1))};
  }
  // Must run before the removal, which edits only the last "hooks" key: an earlier copy would
  // otherwise be written back with its hooks. It also means that the new content has one member
  // per key throughout the file.
  collapse_duplicate_keys(*document);
  // In a settings file the top-level keys are other settings, so there only the "hooks" key is
  // searched.
  const RemovedHooks removed = remove_tool_hooks(*document, name == "hooks.json", matcher);
  // Ending here keeps a file without matching hooks from being rewritten for its layout alone.
  if (removed.count == 0) {
    return Err{translate("{} no longer has {} hooks", home_path_text(guard.home, *file), h.label)};
  }

  const std::string host = name == "hooks.json" ? "Codex" : "Claude Code";
  std::string suffix;
  const auto parts = path_components(*file);
  // Leaves off the file name and the folder around it: /home/ann/proj/.claude/settings.json gives
  // " in ~/proj", whereas /home/ann/.claude/settings.json gives home itself and so no suffix.
  if (parts.size() >= 3) {
    fs::path above;
    for (std::size_t i = 0; i + 2 < parts.size(); ++i) above /= std::string(parts[i].text);
    if (!same_path_ignore_case(above, guard.home)) {
      suffix = translate(" in {}", home_path_text(guard.home, above));
    }
  }

  PlannedRemoval planned;
  planned.shown.removal = removal;
  planned.shown.summary =
      removed.count == 1
          ? translate("Remove the {} hook from {}{}", h.label, host, suffix)
          : translate("Remove the {} {} hooks from {}{}", removed.count, h.label, host, suffix);
  std::vector<std::string> phrases;
  for (const auto& event : removed.events) {
    std::string phrase = hook_event_phrase(event);
    // Compared by phrase rather than by event name, so two events described alike yield one line;
    // the order of first appearance is kept.
    if (std::find(phrases.begin(), phrases.end(), phrase) == phrases.end()) {
      phrases.push_back(std::move(phrase));
    }
  }
  for (const auto& phrase : phrases) {
    planned.shown.changes.push_back(translate("{} stops running {} {}", host, h.label, phrase));
  }

  // The whole document is written anew, so the layout can change outside the removed hooks too.
  std::string content = json::to_pretty(*document);
  content += '\n';
  content = match_line_endings(*old_text, content);
  const std::string file_name = stored_file_name(*file);
  const fs::path backup =
      backup_path(backups, file_name.empty() ? "hooks.json" : file_name, *old_text);
  planned.shown.recovery = path_text(backup);
  planned.change.value =
      PlannedChange::Edit{*file, std::move(content), backup, std::move(*old_text)};
  return planned;
}

}  // namespace

// The Trash planner gets no backups folder, since the moved entry is its own means of recovery.
Result<PlannedRemoval, std::string> build_removal_plan(const Removal& removal,
                                                       const RemovalGuard& guard,
                                                       const fs::path& backups) {
  if (const auto* t = std::get_if<Removal::Trash>(&removal.value)) {
    return plan_trash(removal, *t, guard);
  }
  if (const auto* h = std::get_if<Removal::Hooks>(&removal.value)) {
    return plan_hooks(removal, *h, guard, backups);
  }
  return plan_block(removal, std::get<Removal::Block>(removal.value), guard, backups);
}

std::string home_path_text(const fs::path& home, const fs::path& path) {
  // Letter case is ignored for display only; the guard's decisions compare it exactly.
  if (!strip_prefix_ignore_case(path, home)) return path_text(path);
  return "~/" + relative_path_text(home, path);
}

Result<std::string, std::string> read_text_for_edit(const fs::path& path) {
  // The folder is opened first and the file then read by its name within it, rather than by the
  // full path again.
  auto folder = CheckedFolder::open(path.parent_path());
  if (!folder) {
    // A folder reported as changed is shown with the ELOOP text; other failures keep the system's
    // own code.
    const int code = folder.error().changed ? ELOOP : folder.error().os.code;
    return Err{translate("cannot read {}: {}", path, OsError{code})};
  }
  auto content = folder->read_file(path.filename().native(), kAgentFileLimit);
  if (!content) return Err{translate("cannot read {}: {}", path, content.error().message())};
  // Refused rather than repaired: replacing bad bytes would write back something other than what
  // the file held.
  if (!is_valid_utf8(content->bytes)) {
    return Err{translate("cannot read {}: {}", path, "stream did not contain valid UTF-8")};
  }
  return std::move(content->bytes);
}

fs::path backup_path(const fs::path& backups, std::string_view file_name,
                     std::string_view old_text) {
  auto crypto = crypto_library();
  if (!crypto.ok()) throw std::runtime_error("SHA-256 is not available: " + crypto.error());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  crypto.value()->digest(old_text.data(), old_text.size(), digest, &length,
                         crypto.value()->sha256(), nullptr);
  // Six digest bytes make the 12 digits. As a folder of their own they keep files of the same name
  // but different content apart, and the backup keeps the original file name.
  return backups / lower_hex(digest, 6) / fs::path(std::string(file_name));
}

std::string match_line_endings(std::string_view old_text, std::string_view new_text) {
  // One "\r\n" decides for the whole text. The new text must come with plain "\n" ends, as an
  // existing "\r\n" would turn into "\r\r\n".
  if (old_text.find("\r\n") == std::string_view::npos) return std::string(new_text);
  std::string out;
  out.reserve(new_text.size() + new_text.size() / 16);
  for (char c : new_text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string remove_lines_with_blank(std::string_view text, std::size_t first_line,
                                    std::size_t last_line) {
  const auto lines = lines_with_ends(text);
  auto blank = [&](std::size_t number) {
    // Numbers outside the text count as not blank, so a section that ends on the last line needs
    // no separate test.
    return number >= 1 && number <= lines.size() && trim_unicode(lines[number - 1]).empty();
  };
  std::size_t drop_first = first_line;
  std::size_t drop_last = last_line;
  if (blank(last_line + 1)) {
    drop_last = last_line + 1;
  } else if (first_line > 1 && blank(first_line - 1)) {
    drop_first = first_line - 1;
  }
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 1; i <= lines.size(); ++i) {
    if (i >= drop_first && i <= drop_last) continue;
    out += lines[i - 1];
  }
  return out;
}

}  // namespace velorin
