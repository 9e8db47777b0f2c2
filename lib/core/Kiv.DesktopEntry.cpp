/*
 * Escapes text for desktop entry files: DesktopEntryString for plain values,
 * QuoteDesktopExecArgument for one word of a command, which does not apply the value escapes
 * itself.
 */
#include "lib/core/Kiv.DesktopEntry.h"

namespace kiv {

std::string DesktopEntryString(const std::string& pText) {
  std::string result;
  for (char c : pText) {
    switch (c) {
    case '\\': result += "\\\\"; break;
    case '\n': result += "\\n"; break;
    case '\r': result += "\\r"; break;
    case '\t': result += "\\t"; break;
    default: result += c;
    }
  }
  if (!result.empty() && result[0] == ' ') result.replace(0, 1, "\\s");
  return result;
}

std::string QuoteDesktopExecArgument(const std::string& pArgument) {
  static const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string word;
  // An empty argument is quoted too, else the word would vanish.
  if (!pArgument.empty() && pArgument.find_first_of(reserved) == std::string::npos) {
    word = pArgument;
  } else {
    word = "\"";
    for (char c : pArgument) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') word += '\\';
      word += c;
    }
    word += "\"";
  }
  std::string result;
  // Doubling covers quoted and bare words alike: 50% becomes 50%%.
  for (char c : word) {
    result += c;
    if (c == '%') result += '%';
  }
  return result;
}

} // namespace kiv
