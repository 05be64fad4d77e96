#pragma once

// The fingerprint of files and folders: a SHA-256 over length-prefixed
// fields, fed by a walk that never follows links, opens nothing but
// regular files and streams their bytes, so a file of any size costs no
// more memory than a read buffer.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/text.h"
#include "platform/crypto_library.h"
#include "scan/hash_budget.h"

namespace velorin {

// A running SHA-256 fed with length-prefixed fields. What is fed can also be
// captured, to be fed again later in one piece.
class FieldHasher {
 public:
  // Without `active` nothing is hashed: the walk only reads what it would
  // hash, to find out whether it can.
  explicit FieldHasher(bool active = true) {
    if (!active) return;
    auto library = crypto_library();
    if (!library.ok()) throw std::runtime_error("SHA-256 is not available: " + library.error());
    crypto_ = library.value();
    ctx_ = new_context();
    if (!ctx_ || crypto_->digest_init_ex(ctx_.get(), crypto_->sha256(), nullptr) != 1) {
      throw std::runtime_error("SHA-256 is not available");
    }
  }

  // One field: its length as 8 little-endian bytes, then the bytes.
  void field(std::string_view bytes) {
    length(bytes.size());
    raw(bytes);
  }

  void length(std::uint64_t n) {
    std::array<char, 8> prefix{};
    for (std::size_t i = 0; i < prefix.size(); ++i) prefix[i] = static_cast<char>(n >> (8 * i));
    raw(std::string_view(prefix.data(), prefix.size()));
  }

  void raw(std::string_view bytes) {
    if (bytes.empty() || !ctx_) return;
    crypto_->digest_update(ctx_.get(), bytes.data(), bytes.size());
    if (!capture_) return;
    if (capture_->size() + bytes.size() > capture_limit_) {
      // Too much to keep: the capture is given up.
      capture_->clear();
      capture_->shrink_to_fit();
      capture_ = nullptr;
      capture_overflowed_ = true;
      return;
    }
    capture_->append(bytes);
  }

  // Appends everything fed from now on to `out`, until `stop_capture` or
  // until more than `limit` bytes were fed.
  void capture(std::string* out, std::size_t limit) {
    capture_ = out;
    capture_limit_ = limit;
    capture_overflowed_ = false;
  }
  // Whether the capture was complete.
  bool stop_capture() {
    capture_ = nullptr;
    return !capture_overflowed_;
  }

  using Context = DigestContext;

  struct Saved {
    Context ctx;
    std::size_t captured;
  };

  // A copy of the running state, to go back to when a file changes size
  // while it is being read.
  Saved save() const {
    if (!ctx_) return {Context(nullptr, DigestContextFree{crypto_}), 0};
    Context copy = new_context();
    if (!copy || crypto_->md_ctx_copy_ex(copy.get(), ctx_.get()) != 1) {
      throw std::runtime_error("SHA-256 state cannot be copied");
    }
    return {std::move(copy), capture_ ? capture_->size() : 0};
  }
  void restore(const Saved& saved) {
    if (!ctx_) return;
    if (crypto_->md_ctx_copy_ex(ctx_.get(), saved.ctx.get()) != 1) {
      throw std::runtime_error("SHA-256 state cannot be copied");
    }
    if (capture_) capture_->resize(saved.captured);
  }

  // The digest of what was fed so far, the running state left as it is:
  // two states with the same digest were fed the same bytes.
  std::string peek_digest() const {
    if (!ctx_) return {};
    Context copy = new_context();
    if (!copy || crypto_->md_ctx_copy_ex(copy.get(), ctx_.get()) != 1) {
      throw std::runtime_error("SHA-256 state cannot be copied");
    }
    return final_hex(copy.get());
  }

  std::string hex_digest() {
    if (!ctx_) return {};
    return final_hex(ctx_.get());
  }

 private:
  Context new_context() const { return new_digest_context(crypto_); }

  std::string final_hex(EVP_MD_CTX* ctx) const {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    crypto_->digest_final_ex(ctx, digest, &size);
    return lower_hex(digest, size);
  }

  const CryptoLibrary* crypto_ = nullptr;
  Context ctx_{nullptr, DigestContextFree{nullptr}};
  std::string* capture_ = nullptr;
  std::size_t capture_limit_ = 0;
  bool capture_overflowed_ = false;
};

// How much of a tree one walk hashes: the first entries of each folder, as
// many as a folder can add to the Snapshot, and a bound on the entries of
// the whole walk, so that a folder of a million entries is neither listed
// nor walked whole. Past either the walk goes on without the rest and says
// where it first stopped.
inline constexpr std::size_t kHashedFolderEntries = 4096;
inline constexpr std::size_t kHashedTreeEntries = 65536;

struct TreeWalk {
  std::size_t left = kHashedTreeEntries;       // entries the walk may still hash
  std::optional<std::filesystem::path> cut{};  // the first folder hashed only in part
  // The bytes the walk may read; none: every file is read.
  HashBudget* bytes = nullptr;
  // The first file whose content the budget left unread: it enters the hash
  // by its size and time of change instead.
  std::optional<std::filesystem::path> bytes_cut{};
  // The first file left unread for its own size (past kHashedFileBytes).
  std::optional<std::filesystem::path> large_cut{};
};

// Walks one path into the hash, never following links: a folder by its
// entries in name order (".git", "target" and "node_modules" left out), a
// link by its target text, a regular file by its bytes (one past the
// agents' file limit is a failure: too large; one the walk's byte budget
// does not read by its size and time of change), anything else by its tag and
// label alone. The walk keeps the names still to hash of each folder on
// the way down and one buffer for the path and the label, so its memory
// grows with the depth only linearly. Returns the text of the first
// failure, "{path}: {error}".
std::optional<std::string> hash_path_tree(FieldHasher& hasher, const std::filesystem::path& path,
                                          const std::string& label, TreeWalk& walk);

}  // namespace velorin
