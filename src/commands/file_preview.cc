#include "commands/file_preview.h"

#include <cerrno>

#include "base/i18n.h"
#include "base/text.h"
#include "platform/file_read.h"

namespace velorin {

Result<std::string, std::string> read_text_file(std::string_view path) {
  // Only regular files are shown: a pipe, socket or device is refused before
  // it is opened, since opening or reading one can block or never end.
  auto read = read_regular_file(std::string(path), kPreviewLimit);
  if (!read) {
    const FileReadError& error = read.error();
    switch (error.kind) {
      case FileReadErrorKind::TooLarge:
        if (error.size) {
          return Err{translate("{} is too large to show ({} KiB, limit 256 KiB)", path,
                               *error.size / 1024)};
        }
        return Err{translate("{} is too large to show (limit 256 KiB)", path)};
      case FileReadErrorKind::NotRegular:
        return Err{translate("cannot read {}: {}", path, "Not a regular file")};
      case FileReadErrorKind::NotFound:
      case FileReadErrorKind::Os:
        // A folder opens but cannot be read; anything else fails to open.
        if (error.os_code == EISDIR) {
          return Err{translate("cannot read {}: {}", path, error.message())};
        }
        return Err{translate("cannot open {}: {}", path, error.message())};
    }
  }
  std::string& content = *read;
  if (content.find('\0') != std::string::npos) return Err{translate("{} is a binary file", path)};
  if (!is_valid_utf8(content)) return Err{translate("{} is not UTF-8 text", path)};
  return std::move(content);
}

}  // namespace velorin
