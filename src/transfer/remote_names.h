// File names that come from the other side (a Modem7 name, a Telink/SEAlink/MegaLink header, a
// Ymodem header) name a file in the receive directory and nothing else.
#pragma once

#include <string>
#include <string_view>

namespace zx::transfer {

// The name as a plain file name: only what follows the last '/', '\' or ':'; no control characters,
// no characters DOS refuses, no leading dots (so no "." or ".."), no trailing dots or blanks; a DOS
// device name (CON, NUL, COM1, ...) gets a '_' in front. Empty when nothing is left.
std::string CleanRemoteName(std::string_view raw);
// CleanRemoteName, and for an empty result a generated name not yet present in `directory`.
std::string ReceiveNameFor(std::string_view raw, const std::string& directory);

}  // namespace zx::transfer
