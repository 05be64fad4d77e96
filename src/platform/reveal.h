#pragma once

// Shows a file or folder in the desktop's file browser.

#include <string>
#include <string_view>

#include "base/result.h"

namespace velorin {

// Asks the file manager over the session bus to show the item selected in
// its folder (org.freedesktop.FileManager1.ShowItems); without such a
// service, opens the item's parent folder with the default handler. The
// error is the system's or the service's text.
Status<std::string> reveal_in_file_browser(std::string_view path);

}  // namespace velorin
