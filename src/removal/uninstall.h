#pragma once

// Removing the installed program itself: its installation folder, then the
// launcher entry and icons that `make install` put beside it, all to the
// Trash.

#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/installation.h"

namespace velorin {

// Moves the installation folder to the Trash, then the launcher entry and
// icons of `identifier` that are there. The first failure's "Cannot move {}
// to the Trash: {}"; when the folder itself cannot be moved, nothing else is
// touched.
Status<std::string> remove_installation(const InstallLocation& location,
                                        std::string_view identifier);

}  // namespace velorin
