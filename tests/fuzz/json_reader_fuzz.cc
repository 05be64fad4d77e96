// libFuzzer target for the JSON reader (build and run: tools/fuzz-json.sh).
//
// For every input it checks that reading neither crashes nor trips a
// sanitizer, that what reads without error writes back to text that reads
// to the same value, and that lower-casing any bytes gives valid UTF-8.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json/json.h"
#include "base/text.h"

namespace {

namespace now = velorin::json;

[[noreturn]] void mismatch(const char* what, std::string_view text) {
  std::fprintf(stderr, "mismatch: %s\ninput: %.*s\n", what, static_cast<int>(text.size()),
               text.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  now::Document doc = now::read_document(text);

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
