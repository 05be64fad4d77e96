#include "git/index_entries.h"

#include <charconv>

namespace velorin {
namespace {

constexpr std::uint32_t kTypeBits = 0170000;
constexpr std::uint32_t kGitlinkType = 0160000;
constexpr std::uint32_t kFolderType = 0040000;

constexpr std::string_view kSignature = "DIRC";
constexpr std::size_t kHeaderSize = 12;
// Each entry starts with ten 32-bit numbers (the times, device, inode,
// mode, owner, group and size); the mode is the seventh.
constexpr std::size_t kStatSize = 40;
constexpr std::size_t kModeAt = 24;
// After the object name: 16 bits of flags, then, when the flags say so, 16
// more; then the path.
constexpr std::uint16_t kExtendedFlag = 0x4000;
constexpr std::uint16_t kNameLengthMask = 0x0fff;
// The only bits of the second flags git understands (intent to add, skip
// work tree); any other makes git refuse the index.
constexpr std::uint16_t kKnownExtendedFlags = 0x6000;

// Marks of index forms whose entries git may read from elsewhere than the
// one walk through the file: a split index ("link", naming the shared index
// that holds most entries) and the tables that let git read entries and
// extensions from given offsets on several threads ("EOIE", "IEOT"). They
// are searched in the whole file, not only where a walk finds extensions,
// since git may find them by offset.
constexpr std::string_view kElsewhereMarks[] = {"link", "EOIE", "IEOT"};

std::uint32_t be32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

std::uint16_t be16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[at]) << 8) |
                                    static_cast<unsigned char>(bytes[at + 1]));
}

// git's variable-length number of a version 4 path (how many bytes of the
// previous path to drop): 7 bits a byte, high bit set on all but the last,
// each continuation adding one. None past `end` or where git's own
// reading would overflow.
std::optional<std::uint64_t> read_varint(std::string_view bytes, std::size_t& at, std::size_t end) {
  if (at >= end) return std::nullopt;
  unsigned char c = static_cast<unsigned char>(bytes[at++]);
  std::uint64_t value = c & 127;
  while ((c & 128) != 0) {
    value += 1;
    if (value == 0 || (value >> 57) != 0) return std::nullopt;
    if (at >= end) return std::nullopt;
    c = static_cast<unsigned char>(bytes[at++]);
    value = (value << 7) + (c & 127);
  }
  return value;
}

// The length of the NUL-ended text at `at`, none without a NUL before `end`.
std::optional<std::size_t> text_length(std::string_view bytes, std::size_t at, std::size_t end) {
  const std::size_t nul = bytes.substr(0, end).find('\0', at);
  if (nul == std::string_view::npos) return std::nullopt;
  return nul - at;
}

}  // namespace

bool is_gitlink_mode(std::uint32_t mode) {
  return (mode & kTypeBits) == kGitlinkType;
}

bool is_sparse_folder_mode(std::uint32_t mode) {
  return (mode & kTypeBits) == kFolderType;
}

IndexSubmodules index_submodules(std::string_view index, std::size_t hash_size) {
  if (index.size() < kHeaderSize + hash_size || !index.starts_with(kSignature)) {
    return IndexSubmodules::unknown;
  }
  for (const std::string_view mark : kElsewhereMarks) {
    if (index.find(mark) != std::string_view::npos) return IndexSubmodules::unknown;
  }
  const std::uint32_t version = be32(index, 4);
  if (version < 2 || version > 4) return IndexSubmodules::unknown;
  const std::uint32_t count = be32(index, 8);
  // Entries and extensions lie before the file's own hash.
  const std::size_t end = index.size() - hash_size;

  std::size_t at = kHeaderSize;
  std::size_t previous_length = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t fixed = kStatSize + hash_size + 2;
    if (end - at < fixed) return IndexSubmodules::unknown;
    const std::uint32_t mode = be32(index, at + kModeAt);
    const std::uint16_t flags = be16(index, at + kStatSize + hash_size);
    std::size_t name_at = at + fixed;
    if ((flags & kExtendedFlag) != 0) {
      if (end - name_at < 2) return IndexSubmodules::unknown;
      if ((be16(index, name_at) & ~kKnownExtendedFlags) != 0) return IndexSubmodules::unknown;
      name_at += 2;
    }
    std::size_t length = flags & kNameLengthMask;
    if (version == 4) {
      // The path is the previous one less some bytes at its end, followed
      // by a NUL-ended text, with no padding.
      const std::optional<std::uint64_t> strip = read_varint(index, name_at, end);
      if (!strip) return IndexSubmodules::unknown;
      std::size_t kept = 0;
      if (i > 0) {
        if (*strip > previous_length) return IndexSubmodules::unknown;
        kept = previous_length - static_cast<std::size_t>(*strip);
      }
      if (length == kNameLengthMask) {
        const std::optional<std::size_t> rest = text_length(index, name_at, end);
        if (!rest) return IndexSubmodules::unknown;
        length = *rest + kept;
      }
      if (length < kept || end - name_at < length - kept + 1) return IndexSubmodules::unknown;
      at = name_at + (length - kept) + 1;
      previous_length = length;
    } else {
      // The path and 1 to 8 NUL bytes that make the entry a multiple of 8.
      if (length == kNameLengthMask) {
        const std::optional<std::size_t> full = text_length(index, name_at, end);
        if (!full) return IndexSubmodules::unknown;
        length = *full;
      }
      const std::size_t size = ((name_at - at) + length + 8) & ~std::size_t{7};
      if (end - at < size) return IndexSubmodules::unknown;
      at += size;
    }
    if (is_gitlink_mode(mode) || is_sparse_folder_mode(mode)) return IndexSubmodules::some;
  }
  // Each extension: a 4-byte name, a 32-bit size and that many bytes.
  while (end - at >= 8) {
    const std::uint32_t size = be32(index, at + 4);
    if (end - at - 8 < size) return IndexSubmodules::unknown;
    at += 8 + size;
  }
  return IndexSubmodules::none;
}

std::optional<StagedEntry> read_staged_entry(std::string_view field) {
  const std::size_t space = field.find(' ');
  const std::size_t tab = field.find('\t');
  if (space == std::string_view::npos || tab == std::string_view::npos || tab < space ||
      space == 0) {
    return std::nullopt;
  }
  std::uint32_t mode = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + space, mode, 8);
  if (ec != std::errc() || end != field.data() + space) return std::nullopt;
  return StagedEntry{mode, field.substr(tab + 1)};
}

}  // namespace velorin
