/*
 * Keeps the login setting in one desktop entry file, with no copy in memory: switching on builds
 * the text and replaces the whole file, switching off deletes it, and asking reads it afresh. An
 * entry can be off while its file is there, so the reading side parses the file instead of only
 * testing for it.
 */
#include "platform/autostart.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "base/i18n.h"
#include "platform/atomic_write.h"

namespace velorin {

namespace {

std::string_view trim_entry_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // getline leaves the carriage return of a CRLF file on the line; kept, it would make "true\r"
  // differ from "true".
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// One argument of an Exec line, quoted so that no character of the path is
// taken for a field code, a separator or an escape.
std::string quote_exec_argument(std::string_view argument) {
  // The first round escapes for the quoted argument, the second for the string value around it. A
  // name a$b becomes a\$b and then a\\$b, one backslash in the path ends as four, and 50% becomes
  // 50%%.
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // The Exec value is itself a string value, where a backslash is escaped.
  std::string value;
  for (char c : quoted) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

}  // namespace

std::filesystem::path autostart_entry_path(const std::filesystem::path& config_home,
                                           std::string_view identifier) {
  return config_home / "autostart" / (std::string(identifier) + ".desktop");
}

bool autostart_enabled(const std::filesystem::path& entry) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(entry, ec)) return false;
  std::ifstream in(entry);
  if (!in) return false;
  std::string line;
  bool in_main_group = false;
  while (std::getline(in, line)) {
    std::string_view text = trim_entry_blanks(line);
    if (!text.empty() && text.front() == '[') {
      in_main_group = text == "[Desktop Entry]";
      continue;
    }
    if (!in_main_group) continue;
    auto eq = text.find('=');
    if (eq == std::string_view::npos) continue;
    // Only the main group's key counts. A line "#Hidden=true" does not match, since its key keeps
    // the '#'.
    if (trim_entry_blanks(text.substr(0, eq)) == "Hidden" &&
        trim_entry_blanks(text.substr(eq + 1)) == "true") {
      return false;
    }
  }
  return true;
}

Result<std::string, std::string> autostart_entry_text(std::string_view name,
                                                      const std::filesystem::path& executable) {
  std::string path = executable.string();
  // An entry holds one key per line: a break in either value would let its rest be read as another
  // key.
  if (path.find_first_of("\r\n") != std::string::npos ||
      name.find_first_of("\r\n") != std::string::npos) {
    return Err{
        translate("Cannot register {} to start at login: the path holds a line break", path)};
  }
  std::ostringstream out;
  out << "[Desktop Entry]\n"
      << "Type=Application\n"
      << "Name=" << name << "\n"
      << "Exec=" << quote_exec_argument(path) << " --hidden\n"
      << "Terminal=false\n"
      << "X-GNOME-Autostart-enabled=true\n";
  return out.str();
}

Status<std::string> enable_autostart(const std::filesystem::path& entry, std::string_view name,
                                     const std::filesystem::path& executable) {
  auto text = autostart_entry_text(name, executable);
  if (!text) return Err{text.error()};
  // The old text goes as a whole, so an entry that said Hidden=true is on again after this.
  auto written = write_atomically(entry, *text);
  if (!written) return Err{translate("Cannot write {}: {}", entry, written.error())};
  return {};
}

Status<std::string> disable_autostart(const std::filesystem::path& entry) {
  std::error_code ec;
  if (!std::filesystem::remove(entry, ec) && ec && ec != std::errc::no_such_file_or_directory) {
    return Err{translate("Cannot remove {}: {}", entry, OsError{ec.value()})};
  }
  return {};
}

}  // namespace velorin
