#include "scan/findings.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <utility>

#include "base/i18n.h"
#include "base/os_error.h"
#include "base/text.h"
#include "base/unique_fd.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;

// "{path}: {error}": an I/O error rewritten with the path it concerns.
std::string path_io_error(const fs::path& p, int code) {
  return path_text(p) + ": " + os_error_text(code);
}

// A running SHA-256 fed with length-prefixed fields. What is fed can also be
// captured, to be fed again later in one piece.
class Hasher {
 public:
  // Without `active` nothing is hashed: the walk only reads what it would
  // hash, to find out whether it can.
  explicit Hasher(bool active = true) {
    if (!active) return;
    ctx_.reset(EVP_MD_CTX_new());
    if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1) {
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
    EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size());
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

  struct Saved {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx;
    std::size_t captured;
  };

  // A copy of the running state, to go back to when a file changes size
  // while it is being read.
  Saved save() const {
    if (!ctx_) return {{nullptr, EVP_MD_CTX_free}, 0};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> copy(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!copy || EVP_MD_CTX_copy_ex(copy.get(), ctx_.get()) != 1) {
      throw std::runtime_error("SHA-256 state cannot be copied");
    }
    return {std::move(copy), capture_ ? capture_->size() : 0};
  }
  void restore(const Saved& saved) {
    if (!ctx_) return;
    if (EVP_MD_CTX_copy_ex(ctx_.get(), saved.ctx.get()) != 1) {
      throw std::runtime_error("SHA-256 state cannot be copied");
    }
    if (capture_) capture_->resize(saved.captured);
  }

  std::string hex_digest() {
    if (!ctx_) return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(ctx_.get(), digest, &size);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (unsigned int i = 0; i < size; ++i) {
      out.push_back(kHex[digest[i] >> 4]);
      out.push_back(kHex[digest[i] & 0xf]);
    }
    return out;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx_{nullptr, EVP_MD_CTX_free};
  std::string* capture_ = nullptr;
  std::size_t capture_limit_ = 0;
  bool capture_overflowed_ = false;
};

// Reads from `fd` until end of file, handing each chunk to `sink`. Returns 0
// or the error number.
template <class Sink>
int read_all(int fd, Sink&& sink) {
  std::array<char, 64 * 1024> buffer;
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    sink(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
}

// The content field of a regular file, streamed: the length comes from the
// file's metadata; when the bytes read turn out to differ (the file changed
// meanwhile), the field is fed again from a whole read of what is there now.
// Returns 0 or the error number.
int hash_file_content(Hasher& hasher, int fd, std::uint64_t size) {
  const Hasher::Saved saved = hasher.save();
  hasher.length(size);
  std::uint64_t seen = 0;
  int err = read_all(fd, [&](std::string_view chunk) {
    seen += chunk.size();
    hasher.raw(chunk);
  });
  if (err != 0) return err;
  if (seen == size) return 0;

  hasher.restore(saved);
  if (::lseek(fd, 0, SEEK_SET) < 0) return errno;
  std::string whole;
  err = read_all(fd, [&](std::string_view chunk) { whole.append(chunk); });
  if (err != 0) return err;
  hasher.field(whole);
  return 0;
}

// Walks one path into the hash, never following links. Returns the error
// text of the first failure.
std::optional<std::string> walk(Hasher& hasher, const fs::path& path, const std::string& label) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    int err = errno;
    if (err == ENOENT) {
      hasher.field("M");
      hasher.field(label);
      return std::nullopt;
    }
    return path_io_error(path, err);
  }

  if (S_ISDIR(st.st_mode)) {
    hasher.field("D");
    hasher.field(label);
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return path_io_error(path, errno);
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
      int err = errno;
      ::close(fd);
      return path_io_error(path, err);
    }
    // (name as text, name as stored)
    std::vector<std::pair<std::string, std::string>> names;
    for (;;) {
      errno = 0;
      dirent* entry = ::readdir(dir);
      if (!entry) {
        int err = errno;
        if (err != 0) {
          ::closedir(dir);
          return path_io_error(path, err);
        }
        break;
      }
      std::string_view raw = entry->d_name;
      if (raw == "." || raw == "..") continue;
      std::string text = lossy_utf8(raw);
      if (text == ".git" || text == "target" || text == "node_modules") continue;
      names.emplace_back(std::move(text), std::string(raw));
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const auto& [text, raw] : names) {
      if (auto err = walk(hasher, path / raw, label + "/" + text)) return err;
    }
    return std::nullopt;
  }

  if (S_ISLNK(st.st_mode)) {
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 256), '\0');
    for (;;) {
      ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
      if (n < 0) return path_io_error(path, errno);
      if (static_cast<std::size_t>(n) < target.size()) {
        target.resize(static_cast<std::size_t>(n));
        break;
      }
      target.resize(target.size() * 2);
    }
    hasher.field("L");
    hasher.field(label);
    hasher.field(lossy_utf8(target));
    return std::nullopt;
  }

  hasher.field("F");
  hasher.field(label);
  // Named pipes, sockets and devices are never opened: a pipe would wait for
  // a writer. They enter the hash by their tag and label alone.
  if (!S_ISREG(st.st_mode)) return std::nullopt;

  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return path_io_error(path, errno);
  unique_fd owner(fd);
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) return path_io_error(path, errno);
  // Replaced by something else between the look and the open.
  if (!S_ISREG(opened.st_mode)) return std::nullopt;
  if (int err = hash_file_content(hasher, fd, static_cast<std::uint64_t>(opened.st_size))) {
    return path_io_error(path, err);
  }
  return std::nullopt;
}

Result<std::string, std::string> fingerprint_inputs(const std::vector<HashInput>& inputs,
                                                    FingerprintMemo* memo, bool hash);

}  // namespace

HashInput text_input(std::string_view label, std::string_view text) {
  return {HashInput::Text{std::string(label), std::string(text)}};
}

HashInput path_input(std::filesystem::path path, std::string_view label) {
  return {HashInput::Path{std::move(path), std::string(label)}};
}

void add_finding_path(PendingFinding& pending, const std::filesystem::path& path,
                      std::string_view label) {
  pending.paths.push_back(path);
  pending.hash_inputs.push_back(path_input(path, label));
}

bool FindingList::push(Finding finding) {
  if (!ids_.insert(finding.id).second) return false;
  findings_.push_back(std::move(finding));
  return true;
}

std::vector<Finding> FindingList::take() && {
  ids_.clear();
  memo_ = {};
  return std::move(findings_);
}

std::string scope_key(const FindingScope& scope) {
  struct Visitor {
    std::string operator()(const FindingScope::Global& g) const {
      if (!g.host) return "global";
      return "global:" + std::string(json::enum_name(*g.host));
    }
    std::string operator()(const FindingScope::Project& p) const {
      return "project:" + p.project_id;
    }
    std::string operator()(const FindingScope::Foreign& f) const { return "foreign:" + f.tool_id; }
  };
  return std::visit(Visitor{}, scope.value);
}

std::string finding_id(const FindingScope& scope, FindingCategory category,
                       std::string_view subject) {
  std::string id = scope_key(scope);
  id += '|';
  id += json::enum_name(category);
  id += '|';
  id += subject;
  return id;
}

bool category_hidden(FindingCategory category) {
  switch (category) {
    case FindingCategory::ForeignBlock:
    case FindingCategory::UnknownContent:
    case FindingCategory::ForeignEntry:
    case FindingCategory::RetiredTool:
    case FindingCategory::ForeignHarness:
      return true;
    default:
      return false;
  }
}

bool category_validatable(FindingCategory category) {
  switch (category) {
    case FindingCategory::VelorinDrift:
    case FindingCategory::HarnessFormat:
    case FindingCategory::BrokenLink:
    case FindingCategory::ScanError:
      return false;
    default:
      return true;
  }
}

std::string add_finding(FindingList& list, PendingFinding pending, std::string hash) {
  std::string id = finding_id(pending.scope, pending.category, pending.subject);
  if (list.contains(id)) return id;
  Finding finding;
  finding.id = id;
  finding.scope = std::move(pending.scope);
  finding.category = pending.category;
  finding.severity = pending.severity;
  finding.title = std::move(pending.title);
  finding.detail = std::move(pending.detail);
  finding.paths = path_texts(pending.paths);
  finding.hash = std::move(hash);
  finding.review = ReviewState::Unreviewed;
  finding.validatable = category_validatable(pending.category);
  finding.removal = std::move(pending.removal);
  list.push(std::move(finding));
  return id;
}

std::string record_finding(FindingList& list, PendingFinding pending) {
  const bool hash_it = !(list.withholds_hidden_hashes() && category_hidden(pending.category));
  auto hash = fingerprint_inputs(pending.hash_inputs, &list.memo(), hash_it);
  if (hash) return add_finding(list, std::move(pending), std::move(hash).value());
  std::string title = translate("Could not read what this finding is about: {}", pending.title);
  return incomplete_finding(list, pending.scope, std::move(pending.subject), std::move(title),
                            hash.error(), std::move(pending.paths));
}

std::string incomplete_finding(FindingList& list, const FindingScope& scope, std::string subject,
                               std::string title, std::string_view error,
                               std::vector<std::filesystem::path> paths) {
  PendingFinding pending;
  pending.detail = translate(
      "Velorin could not finish checking this, so the view may be incomplete. Fix the cause and "
      "scan again.\n\nError: {}",
      error);
  pending.hash_inputs.push_back(text_input("error", error));
  pending.subject = std::move(subject);
  pending.title = std::move(title);
  pending.paths = std::move(paths);
  pending.scope = scope;
  pending.severity = Severity::Error;
  pending.category = FindingCategory::ScanError;
  auto hash = fingerprint(pending.hash_inputs);
  if (!hash) throw std::logic_error("text-only hashes cannot fail");
  return add_finding(list, std::move(pending), std::move(hash).value());
}

void dedup_findings(FindingList& target, FindingList&& source) {
  for (Finding& finding : std::move(source).take()) target.push(std::move(finding));
}

namespace {

// The fingerprint, or with `hash` off only the walk of its path inputs (the
// result is then empty).
Result<std::string, std::string> fingerprint_inputs(const std::vector<HashInput>& inputs,
                                                    FingerprintMemo* memo, bool hash) {
  // What one path input may keep in the memo, and the memo's whole bound.
  constexpr std::size_t kKeptInput = 256 * 1024;
  constexpr std::size_t kKeptTotal = 16 * 1024 * 1024;
  Hasher hasher(hash);
  if (!hash) memo = nullptr;
  for (const HashInput& input : inputs) {
    if (const auto* text = std::get_if<HashInput::Text>(&input.value)) {
      hasher.field("T");
      hasher.field(text->label);
      hasher.field(text->text);
      continue;
    }
    const auto& path = std::get<HashInput::Path>(input.value);
    std::string key;
    if (memo) {
      key = path.path.native();
      key += '\0';
      key += path.label;
      if (auto kept = memo->fed.find(key); kept != memo->fed.end()) {
        hasher.raw(kept->second);
        continue;
      }
    }
    std::string fed;
    if (memo) hasher.capture(&fed, std::min(kKeptInput, kKeptTotal - memo->size));
    auto err = walk(hasher, path.path, path.label);
    const bool complete = hasher.stop_capture();
    if (err) return Err{std::move(*err)};
    if (memo && complete) {
      memo->size += fed.size();
      memo->fed.emplace(std::move(key), std::move(fed));
    }
  }
  return hasher.hex_digest();
}

}  // namespace

Result<std::string, std::string> fingerprint(const std::vector<HashInput>& inputs,
                                             FingerprintMemo* memo) {
  return fingerprint_inputs(inputs, memo, /*hash=*/true);
}

std::vector<std::string> path_texts(const std::vector<std::filesystem::path>& paths) {
  std::vector<std::string> out;
  out.reserve(paths.size());
  for (const auto& p : paths) out.push_back(path_text(p));
  return out;
}

std::vector<std::string> bullet_lines(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (const auto& t : texts) out.push_back("\u2022 " + t);
  return out;
}

Item new_item(std::string id, ItemKind kind, std::string name, const std::filesystem::path& path,
              const std::optional<LinkInfo>& link, const ItemOwner& owner,
              std::optional<std::string> description, std::vector<Host> visible_to) {
  Item item;
  item.id = std::move(id);
  item.kind = kind;
  item.name = std::move(name);
  item.path = path_text(path);
  if (link) item.link_target = path_text(link->resolved ? *link->resolved : link->target);
  item.owner = owner.owner;
  item.owner_label = owner.label;
  if (description) {
    std::erase(*description, '`');
    item.description = std::move(description);
  }
  item.visible_to = std::move(visible_to);
  return item;
}

std::string entry_stem(std::string_view name) {
  std::string text = lossy_utf8(name);
  if (text.empty() || text == "." || text == "..") return text;
  auto dot = text.rfind('.');
  if (dot == std::string::npos || dot == 0) return text;
  return text.substr(0, dot);
}

}  // namespace velorin
