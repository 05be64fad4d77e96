// libFuzzer target for the JSON reader (build and run: tools/fuzz-json.sh).
//
// For every input it checks that reading neither crashes nor trips a
// sanitizer, that the tree, the error messages and every position are those
// of the reader that came before the compact document model, that what
// reads without error writes back to text that reads to the same value, and
// that lower-casing any bytes gives valid UTF-8.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/json/json.h"
#include "base/text.h"
#include "fuzz/reference/old_reader.h"

namespace {

namespace now = velorin::json;
namespace old = velorin::json_reference;

[[noreturn]] void mismatch(const char* what, std::string_view text) {
  std::fprintf(stderr, "mismatch: %s\ninput: %.*s\n", what, static_cast<int>(text.size()),
               text.data());
  std::abort();
}

bool same(const now::Position& a, const old::Position& b) {
  return a.line == b.line && a.column == b.column;
}

bool same_error(const std::optional<now::Error>& a, const std::optional<old::Error>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->message == b->message && same(a->position, b->position));
}

void compare(const now::Value& a, const old::Value& b, std::string_view text) {
  if (static_cast<int>(a.kind()) != static_cast<int>(b.kind())) mismatch("kind", text);
  if (a.truncated != b.truncated) mismatch("truncated", text);
  if (!same(a.start, b.start) || !same(a.end, b.end) || !same(a.before, b.before))
    mismatch("value position", text);
  switch (a.kind()) {
    case now::Kind::Bool:
      if (a.as_bool() != b.as_bool()) mismatch("boolean", text);
      break;
    case now::Kind::Number: {
      if (static_cast<int>(a.number_kind()) != static_cast<int>(b.number_kind()))
        mismatch("number kind", text);
      if (a.as_u64() != b.as_u64() || a.as_i64() != b.as_i64()) mismatch("integer", text);
      const double x = a.as_double(), y = b.as_double();
      if (std::memcmp(&x, &y, sizeof x) != 0) mismatch("number", text);
      break;
    }
    case now::Kind::String:
      if (a.text() != b.text()) mismatch("string", text);
      break;
    case now::Kind::Array:
      if (a.items().size() != b.items().size()) mismatch("item count", text);
      for (std::size_t i = 0; i < a.items().size(); ++i) compare(a.items()[i], b.items()[i], text);
      break;
    case now::Kind::Object:
      if (a.members().size() != b.members().size()) mismatch("member count", text);
      for (std::size_t i = 0; i < a.members().size(); ++i) {
        const auto& m = a.members()[i];
        const auto& n = b.members()[i];
        if (m.key != n.key) mismatch("key", text);
        if (!same(m.key_end, n.key_end) || !same(m.key_after, n.key_after))
          mismatch("key position", text);
        compare(m.value, n.value, text);
      }
      break;
    default:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  now::Document doc = now::read_document(text);
  old::Document reference = old::read_document(text);
  if (!same_error(doc.syntax_error, reference.syntax_error)) mismatch("syntax error", text);
  if (!same_error(doc.trailing_error, reference.trailing_error)) mismatch("trailing error", text);
  compare(doc.root, reference.root, text);

  if (!doc.syntax_error && !doc.trailing_error) {
    for (const std::string& written : {now::to_compact(doc.root), now::to_pretty(doc.root)}) {
      auto again = now::parse(written);
      if (!again.ok()) mismatch("written text does not read", written);
      if (now::to_compact(*again) != now::to_compact(doc.root)) mismatch("round trip", written);
    }
  }

  if (!velorin::is_valid_utf8(velorin::lower_unicode(text))) mismatch("lower-casing", text);
  return 0;
}
