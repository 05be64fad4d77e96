/*
 * Splits paths into typed components and builds prefix removal, comparison, set keys and
 * normalisation on that split, so doubled or trailing separators are gone before anything is
 * compared. Both prefix functions share one template and differ only in how two components match,
 * and whole-path equality is a prefix match between paths with equally many components. Results
 * are joined again from the component texts. For links, the stored target is read first and placed
 * against the link's folder by text, then the file system is asked separately where the link
 * really leads.
 */
#include "base/paths.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <span>

#include "base/text.h"

namespace velorin {

namespace fs = std::filesystem;

std::vector<PathComponent> path_components(const fs::path& path) {
  const std::string& text = path.native();
  std::vector<PathComponent> out;
  std::size_t pos = 0;
  if (!text.empty() && text.front() == '/') {
    out.push_back({PathComponent::Kind::Root, std::string_view(text).substr(0, 1)});
    pos = 1;
  }
  const bool relative = out.empty();
  // Each round takes the text up to the next separator, and empty pieces are dropped. "/a//b"
  // gives the root, "a" at 1, nothing at 3 and "b" at 4; pos then becomes 6, past the size of 5,
  // and the loop ends.
  while (pos <= text.size()) {
    std::size_t end = text.find('/', pos);
    if (end == std::string::npos) end = text.size();
    const std::string_view name = std::string_view(text).substr(pos, end - pos);
    if (name == ".") {
      // "." counts only as the first component of a relative path.
      if (relative && pos == 0) out.push_back({PathComponent::Kind::Current, name});
    } else if (name == "..") {
      out.push_back({PathComponent::Kind::Parent, name});
    } else if (!name.empty()) {
      out.push_back({PathComponent::Kind::Normal, name});
    }
    pos = end + 1;
  }
  return out;
}

namespace {

bool same_component(const PathComponent& a, const PathComponent& b) {
  if (a.text == b.text) return true;
  // Invalid bytes become U+FFFD before lower-casing, so names that differ only in such bytes match
  // here.
  return lower_unicode(a.text) == lower_unicode(b.text);
}

fs::path join_components(std::span<const PathComponent> components) {
  fs::path out;
  // The root has to come first, because appending an absolute path replaces what was built so far.
  // No components give an empty path, not ".".
  for (const auto& c : components) out /= fs::path(std::string(c.text));
  return out;
}

// The rest of `path` below `base` when each of base's components matches
// path's component at its place by `same`.
template <class Same>
std::optional<fs::path> strip_prefix_by(const fs::path& path, const fs::path& base, Same same) {
  const auto path_parts = path_components(path);
  const auto base_parts = path_components(base);
  // This also keeps path_parts[i] in range in the loop below.
  if (base_parts.size() > path_parts.size()) return std::nullopt;
  // Whole components are compared, so /home/ann is no prefix of /home/anna.
  for (std::size_t i = 0; i < base_parts.size(); ++i) {
    if (!same(path_parts[i], base_parts[i])) return std::nullopt;
  }
  return join_components(std::span(path_parts).subspan(base_parts.size()));
}

}  // namespace

std::optional<fs::path> strip_prefix_ignore_case(const fs::path& path, const fs::path& base) {
  return strip_prefix_by(path, base, same_component);
}

std::optional<fs::path> strip_path_prefix(const fs::path& path, const fs::path& base) {
  return strip_prefix_by(
      path, base, [](const PathComponent& a, const PathComponent& b) { return a.text == b.text; });
}

std::string relative_path_text(const fs::path& base, const fs::path& path) {
  const auto rest = strip_prefix_ignore_case(path, base);
  if (!rest) return slash_path_text(path);
  if (rest->empty()) return ".";
  return slash_path_text(*rest);
}

bool same_path_ignore_case(const fs::path& a, const fs::path& b) {
  // Without the equal counts, /a/b would pass as the same path as /a.
  return path_components(a).size() == path_components(b).size() &&
         strip_prefix_ignore_case(a, b).has_value();
}

std::string path_key_ignore_case(const fs::path& path) {
  // A component's text tells its kind ("/", ".", ".." or a name), and no
  // component holds a NUL.
  std::string key;
  for (const auto& c : path_components(path)) {
    // The NUL after each component keeps the boundaries apart: "a/bc" and "ab/c" get different
    // keys.
    key += lower_unicode(c.text);
    key += '\0';
  }
  return key;
}

bool same_path(const fs::path& a, const fs::path& b) {
  return path_components(a).size() == path_components(b).size() &&
         strip_path_prefix(a, b).has_value();
}

fs::path normalize_path(const fs::path& path) {
  // Used as a stack: "/a/b/../c" pushes the root, "a" and "b", pops "b", pushes "c" and gives
  // "/a/c".
  std::vector<PathComponent> kept;
  for (const auto& c : path_components(path)) {
    switch (c.kind) {
      case PathComponent::Kind::Root:
      case PathComponent::Kind::Normal:
        kept.push_back(c);
        break;
      case PathComponent::Kind::Current:
        break;
      case PathComponent::Kind::Parent:
        if (!kept.empty() && kept.back().kind == PathComponent::Kind::Normal) kept.pop_back();
        break;
    }
  }
  // A relative path that cancels out, such as "a/..", ends as the empty path.
  return join_components(kept);
}

std::string path_text(const fs::path& path) {
  return lossy_utf8(path.native());
}

std::string slash_path_text(const fs::path& path) {
  std::string text = path_text(path);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return text;
}

fs::path expand_home(std::string_view text, const fs::path& home) {
  if (text.empty()) return {};
  if (text == "~") return home;
  // "~ann/x" does not match and stays as written.
  if (text.starts_with("~/") || text.starts_with("~\\")) {
    return home / fs::path(std::string(text.substr(2)));
  }
  return fs::path(std::string(text));
}

namespace {

// The folder a link lies in, as the path's components minus the last one;
// none for the root alone or an empty path.
std::optional<fs::path> parent_folder(const fs::path& path) {
  const auto parts = path_components(path);
  if (parts.empty() || parts.back().kind == PathComponent::Kind::Root) return std::nullopt;
  // A single name such as "link" gives an empty folder, so a relative target joined to it stays
  // relative.
  return join_components(std::span(parts).first(parts.size() - 1));
}

}  // namespace

Result<std::optional<LinkInfo>, OsError> inspect_link(const fs::path& path) {
  struct stat info {};
  // lstat describes the link itself, where stat would follow it.
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return std::optional<LinkInfo>();
    return Err{OsError::last()};
  }
  if (!S_ISLNK(info.st_mode)) return std::optional<LinkInfo>();

  // A size of 0 is possible for links on some special file systems, hence the fallback of 256.
  std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 256), '\0');
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return Err{OsError::last()};
    // readlink cuts a long target silently and adds no terminator, so only a result shorter than
    // the buffer is known to be whole. A 10-byte target fills the first buffer of 10, and the
    // second round with 20 settles it.
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      break;
    }
    // The link may have changed since lstat; try again with more room.
    target.resize(target.size() * 2);
  }

  LinkInfo link;
  const fs::path written(target);
  if (written.is_absolute()) {
    link.target = normalize_path(written);
  } else if (auto parent = parent_folder(path)) {
    // A relative target counts from the link's folder, not the working directory: "../c" in
    // /a/b/link gives /a/c.
    link.target = normalize_path(*parent / written);
  } else {
    link.target = normalize_path(written);
  }
  std::error_code ec;
  // The error code form does not throw on a failed lookup, so a broken link still returns its
  // target, with resolved left empty.
  fs::path canonical = fs::canonical(path, ec);
  if (!ec) link.resolved = std::move(canonical);
  return std::optional<LinkInfo>(std::move(link));
}

}  // namespace velorin
