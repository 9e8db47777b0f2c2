// The escaping of XML's markup characters and its reverse, shared by every writer and reader of
// XML text (the option files, the saved-scan writer and its reader).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kiv {

// The markup characters escaped, in one pass: "&" "<" ">" always; with Quotes also the double
// quote; with Attribute the double quote and tab, line feed and carriage return as character
// references ("&#9;", "&#10;", "&#13;"), which a reader would otherwise turn into blanks.
enum class TXMLEscapes : uint8_t { Text, Quotes, Attribute };
std::string EscapeXMLEntities(std::string_view pText, TXMLEscapes pEscapes);
// The reverse, in one pass: "&quot;" "&amp;" "&lt;" "&gt;" "&apos;" and decimal references of
// characters ("&#38;"); anything else, a reference to no character among it, stays as it is.
std::string DecodeXMLEntities(std::string_view pText);

} // namespace kiv
