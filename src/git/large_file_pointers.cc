#include "git/large_file_pointers.h"

#include <array>

#include "base/text.h"
#include "platform/crypto_library.h"
#include "platform/file_read.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;

bool is_hex(std::string_view text) {
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return !text.empty();
}

// A path as git prints it in status: as it is, or in double quotes with C
// escapes (a backslash before one of "abtnvfr\"\\" or three octal digits)
// where it holds a byte git quotes. None for quoting not read back here.
std::optional<std::string> unquoted_path(std::string_view text) {
  if (!text.starts_with('"')) return std::string(text);
  if (text.size() < 2 || !text.ends_with('"')) return std::nullopt;
  text = text.substr(1, text.size() - 2);
  std::string path;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') return std::nullopt;
    if (c != '\\') {
      path.push_back(c);
      continue;
    }
    if (++i == text.size()) return std::nullopt;
    const char e = text[i];
    constexpr std::string_view kEscapes = "abtnvfr\"\\";
    constexpr std::string_view kBytes = "\a\b\t\n\v\f\r\"\\";
    if (const std::size_t at = kEscapes.find(e); at != std::string_view::npos) {
      path.push_back(kBytes[at]);
    } else if (e >= '0' && e <= '3' && i + 2 < text.size() && text[i + 1] >= '0' &&
               text[i + 1] <= '7' && text[i + 2] >= '0' && text[i + 2] <= '7') {
      path.push_back(
          static_cast<char>(((e - '0') << 6) | ((text[i + 1] - '0') << 3) | (text[i + 2] - '0')));
      i += 2;
    } else {
      return std::nullopt;
    }
  }
  return path;
}

}  // namespace

std::optional<TouchedEntry> read_touched_entry(std::string_view line) {
  // "1 XY SUB mH mI mW hH hI PATH": an ordinary changed entry.
  std::array<std::string_view, 8> fields;
  for (std::string_view& field : fields) {
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    field = line.substr(0, space);
    line.remove_prefix(space + 1);
  }
  if (fields[0] != "1" || fields[1] != ".M" || line.empty()) return std::nullopt;
  const std::string_view index_mode = fields[4];
  const std::string_view work_tree_mode = fields[5];
  const std::string_view index_object = fields[7];
  if ((index_object.size() != 40 && index_object.size() != 64) || !is_hex(index_object)) {
    return std::nullopt;
  }
  bool submodule = false;
  if (fields[2] == "N...") {
    const bool regular = index_mode == "100644" || index_mode == "100755";
    if (!regular || work_tree_mode != index_mode) return std::nullopt;
  } else if (fields[2] == "S.M.") {
    // Its commit is the index's and it holds no untracked file: only the
    // contents of its tracked files changed.
    submodule = true;
  } else {
    return std::nullopt;
  }
  std::optional<std::string> path = unquoted_path(line);
  if (!path || path->empty() || path->find('\0') != std::string::npos) return std::nullopt;
  return TouchedEntry{std::move(*path), std::string(index_object), submodule};
}

std::string large_file_pointer(std::string_view sha256_hex, std::uint64_t size) {
  // git-lfs's first line, byte for byte: the address under which git-lfs
  // publishes its pointer format, version 1 (the pieces join into it).
  constexpr std::string_view kVersionLine =
      "version https://git-lfs.github.com/s"
      "pec/v1\n";
  return std::string(kVersionLine) + "oid sha256:" + std::string(sha256_hex) + "\nsize " +
         std::to_string(size) + "\n";
}

std::optional<std::string> large_file_pointer_object(const fs::path& file, std::size_t hex_digits,
                                                     std::uint64_t limit,
                                                     std::uint64_t& bytes_read) {
  if (hex_digits != 40 && hex_digits != 64) return std::nullopt;
  auto library = crypto_library();
  if (!library) return std::nullopt;
  const CryptoLibrary* crypto = *library;
  const DigestContext ctx = new_digest_context(crypto);
  if (!ctx || crypto->digest_init_ex(ctx.get(), crypto->sha256(), nullptr) != 1) {
    return std::nullopt;
  }
  bool failed = false;
  auto size = stream_regular_file(file, limit, [&](std::string_view bytes) {
    bytes_read += bytes.size();
    if (crypto->digest_update(ctx.get(), bytes.data(), bytes.size()) != 1) failed = true;
  });
  if (!size || failed) return std::nullopt;
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (crypto->digest_final_ex(ctx.get(), digest.data(), &length) != 1) return std::nullopt;
  const std::string pointer = large_file_pointer(lower_hex(digest.data(), length), *size);

  // git's object name: the hash of "blob", the size, a NUL, the bytes.
  std::string object = "blob " + std::to_string(pointer.size());
  object.push_back('\0');
  object += pointer;
  const EVP_MD* kind = hex_digits == 40 ? crypto->sha1() : crypto->sha256();
  if (crypto->digest(object.data(), object.size(), digest.data(), &length, kind, nullptr) != 1) {
    return std::nullopt;
  }
  return lower_hex(digest.data(), length);
}

}  // namespace velorin
