// The value forms of freedesktop desktop entries.
#pragma once

#include <string>

namespace kiv {

// A value of a desktop entry key: backslash, line breaks and tabs escaped, a leading blank kept.
std::string DesktopEntryString(const std::string& pText);
// One word of a desktop entry's Exec key, quoted where the desktop entry rules reserve a
// character, a percent sign doubled so that it is never read as a field code.
std::string QuoteDesktopExecArgument(const std::string& pArgument);

} // namespace kiv
