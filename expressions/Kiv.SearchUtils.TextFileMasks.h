// The masks by which the content search reads a file as plain text. A variable of the process:
// the program's options set it when they start and whenever the user changes the list.
#pragma once

#include <string>
#include <string_view>

namespace kiv {

inline constexpr std::string_view DefaultTextFileMasks = "*.asc;*.latex;*.log;*.nfo;*.tex;*.txt;*.1st;*.csv;*.xml;";

std::string GetTextFileMasks();
void SetTextFileMasks(std::string pMasks);

} // namespace kiv
