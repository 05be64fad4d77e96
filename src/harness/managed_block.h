#pragma once

// The managed block: the harness folder's global instructions at the top of
// each agent's personal instruction file, between the managed marker lines
// (blocks.h), with the user's own text kept below it.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "harness/harness_files.h"

namespace velorin {

// The block for a global.md text: the start marker line, the text without
// the CRs and LFs at its end, the end marker line, each ended by LF.
std::string managed_block_text(std::string_view global_instructions);

// True when a line of the text is a managed marker line by the editors'
// rule. Such instructions would put a second marker into every agent file
// and break its block, so the wiring refuses them.
bool holds_managed_marker_line(std::string_view text);

// The text without its managed block (both marker lines and everything
// between them; every other byte stays). A text with no marker line comes
// back unchanged; any other combination than exactly one start line before
// exactly one end line is refused with the malformed-block message naming
// `path`.
Result<std::string, std::string> remove_managed_block(std::string_view text,
                                                      const std::filesystem::path& path);

// Brings the managed block of one instruction file to `block`: the block at
// the very top, one empty line and the user's text (CRs and LFs trimmed at
// both ends), ending with one LF; the block text alone for a file without
// user text. A change is appended when the bytes differ, and written (the
// mode kept, 0644 for a new file) only with `apply`.
Status<std::string> update_managed_block(WireContext& context, std::string_view block,
                                         const std::filesystem::path& file);

// The text with every CR and LF removed from both ends.
std::string_view trim_line_ends(std::string_view text);

}  // namespace velorin
