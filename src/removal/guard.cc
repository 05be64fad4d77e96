/*
 * Decides whether a path may be edited or moved to the Trash by comparing its resolved form with
 * folders prepared once in a guard. The builder resolves home, harness folder and roots, and the
 * checks resolve what they are given in the same manner, so that two spellings of one folder
 * compare equal. Both checks turn down relative and missing paths before they apply the shared
 * home-and-repo rule, and the Trash check then also looks at the protected roots. Callers go on
 * with the path a check returns, since that is the one that was judged.
 */
#include "removal/guard.h"

#include <system_error>
#include <variant>

#include "base/i18n.h"
#include "base/paths.h"
#include "platform/file_kind.h"

namespace velorin {

namespace fs = std::filesystem;

namespace {

// The canonical path, or the lexically normalised one when the path cannot
// be resolved (it is missing, or a link on its way is broken).
fs::path canonical_or_normalized(const fs::path& path) {
  // The error_code overload keeps a missing folder from throwing, so a guard can be built even
  // when a project root or agent home is gone.
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  if (!ec) return canonical;
  return normalize_path(path);
}

// Has no fallback, unlike canonical_or_normalized: for a removal target, failing to resolve is
// itself the answer and becomes a refusal.
std::optional<fs::path> resolve(const fs::path& path) {
  std::error_code ec;
  fs::path out = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return out;
}

std::string no_longer_exists(const fs::path& shown) {
  return translate("{} no longer exists", shown);
}

}  // namespace

RemovalGuard new_removal_guard(const fs::path& home, const fs::path& harness_path,
                               const std::vector<fs::path>& project_roots,
                               const std::vector<fs::path>& agent_homes) {
  RemovalGuard guard;
  guard.home = canonical_or_normalized(home);
  guard.repo = canonical_or_normalized(harness_path);
  guard.roots.push_back(guard.home);
  guard.roots.push_back(guard.home / ".agents" / "skills");
  for (const auto& agent_home : agent_homes) {
    const fs::path base = canonical_or_normalized(agent_home);
    // The subfolders come before the home itself, so that asking to remove
    // an agent home names the folder inside it that is protected.
    for (const char* sub : {"skills", "agents", "extensions", "hooks", "rules"}) {
      // Joined to the resolved base without being resolved itself: a "skills" that is a link keeps
      // its own path, the same form check_trash_target gives its candidate.
      guard.roots.push_back(base / sub);
    }
    guard.roots.push_back(base);
  }
  for (const auto& root : project_roots) guard.roots.push_back(canonical_or_normalized(root));
  return guard;
}

Status<std::string> check_home_and_repo(const RemovalGuard& guard, const fs::path& path,
                                        const fs::path& shown) {
  // With home /home/ann, the path /home/ann/x leaves "x" and passes, /home/ann leaves an empty
  // rest and /home/bob/x leaves none; the last two are refused.
  const auto in_home = strip_path_prefix(path, guard.home);
  if (!in_home || in_home->empty()) {
    return Err{
        translate("{} is outside your home folder; Velorin only removes things inside it", shown)};
  }
  if (strip_path_prefix(path, guard.repo)) {
    return Err{translate("{} is part of the Velorin repo; change it there instead", shown)};
  }
  // The arguments are swapped here to ask the reverse question: with the repo at
  // /home/ann/dev/velorin, removing /home/ann/dev would take it along.
  if (strip_path_prefix(guard.repo, path)) {
    return Err{translate("{} contains the Velorin repo; Velorin never removes it", shown)};
  }
  return {};
}

Result<fs::path, std::string> check_edit_target(const RemovalGuard& guard, const fs::path& path) {
  if (!path.is_absolute()) return Err{translate("{} is not an absolute path", path)};
  // Links are followed to the end, so a link inside home that leads elsewhere is judged by the
  // place it leads to.
  const auto real = resolve(path);
  if (!real) return Err{no_longer_exists(path)};
  if (!is_file_following_links(*real)) return Err{no_longer_exists(path)};
  if (auto ok = check_home_and_repo(guard, *real, path); !ok) return Err{ok.error()};
  return *real;
}

Result<fs::path, std::string> check_trash_target(const RemovalGuard& guard, const fs::path& path) {
  if (!path.is_absolute()) return Err{translate("{} is not an absolute path", path)};
  const auto parts = path_components(path);
  // The last component is split off and joined again below, so it must be a real name; "/" has
  // none.
  if (parts.empty() || parts.back().kind != PathComponent::Kind::Normal) {
    return Err{translate("{} does not name a file or folder", path)};
  }
  fs::path parent;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) parent /= std::string(parts[i].text);
  const auto real_parent = resolve(parent);
  if (!real_parent) return Err{no_longer_exists(path)};
  const fs::path candidate = *real_parent / std::string(parts.back().text);

  // Not following the link lets one with a missing target still be moved to the Trash.
  if (!exists_not_following_links(candidate)) return Err{no_longer_exists(path)};
  if (auto ok = check_home_and_repo(guard, candidate, path); !ok) return Err{ok.error()};

  // Entries below a root pass: for a root ~/.claude/skills, ~/.claude/skills/foo is allowed, the
  // root itself gets the first message and ~/.claude the second.
  if (const auto root = find_protected_root(guard.roots, candidate)) {
    if (same_path(*root, candidate)) {
      return Err{translate(
          "{} is a harness root; Velorin removes entries inside it, never the folder itself",
          path)};
    }
    return Err{translate("{} contains the harness root {}; Velorin never removes it", path,
                         path_text(*root))};
  }
  return candidate;
}

std::optional<fs::path> find_protected_root(const std::vector<fs::path>& roots,
                                            const fs::path& path) {
  for (const auto& root : roots) {
    // The root is tested for lying under the path, not the path under the root.
    if (strip_path_prefix(root, path)) return root;
  }
  return std::nullopt;
}

bool removal_target_allowed(const RemovalGuard& guard, const Removal& removal) {
  if (const auto* t = std::get_if<Removal::Trash>(&removal.value)) {
    return check_trash_target(guard, t->path).ok();
  }
  if (const auto* h = std::get_if<Removal::Hooks>(&removal.value)) {
    return check_edit_target(guard, h->file).ok();
  }
  const auto& b = std::get<Removal::Block>(removal.value);
  return check_edit_target(guard, b.file).ok();
}

std::string owner_label(Owner owner, const std::optional<std::string>& third_party_name) {
  switch (owner) {
    case Owner::Velorin:
      return "Velorin";
    case Owner::Project:
      return translate("this project");
    case Owner::ThirdParty:
      if (third_party_name) return *third_party_name;
      return translate("an unknown source");
    case Owner::Unknown:
      break;
  }
  return translate("an unknown source");
}

}  // namespace velorin
