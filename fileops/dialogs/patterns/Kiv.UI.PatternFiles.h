// Pattern files as the editors read and write them. A list is a text file (one entry per line),
// a CSV file (one line, entries joined by the locale's list separator) or XML (a string list or a
// pattern list in the option files' form). Reading refuses files above MaxPatternFileSize, and XML
// is parsed without document types, entities or network access.
#pragma once

#include "lib/core/Kiv.Core.h"
#include "expressions/Kiv.PatternMatchingEx.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

class TPatternFiles {
public:
  TPatternFiles() = delete;

  static constexpr size_t MaxPatternFileSize = 16 * 1024 * 1024;

  // The file's bytes; EFOpenError when it cannot be read or is too large.
  static std::string ReadLimited(const std::string& pPath);
  // By extension: ".txt" lines, ".csv" one list, anything else the XML string list. Raises
  // EFOpenError or EConvertError with a message for the user.
  static std::vector<std::string> ReadStrings(const std::string& pPath);
  // Written through a temporary beside the target; EOSError on failure.
  static void WriteStrings(const std::string& pPath, const std::vector<std::string>& pStrings);

  // The XML form of a string list and back; ParseStringListXML raises EConvertError.
  static std::string StringListToXML(const std::vector<std::string>& pStrings);
  static std::vector<std::string> ParseStringListXML(std::string_view pXML);

  // The entries of a CSV line: split at pSeparator, double quotes group and "" is a quote.
  static std::vector<std::string> SplitCsv(std::string_view pText, char pSeparator);
  static std::string JoinCsv(const std::vector<std::string>& pStrings, char pSeparator);

  // The pattern list of an XML text (a pattern list or a string list of the text syntax).
  static Ref<TPatternList> ParsePatternListXML(std::string_view pXML, TPatternType pDefaultType);
  static std::string PatternListToXML(const Ref<TPatternList>& pList);
  // Replaces the file with pText through a temporary beside it, making its folder first.
  static void WriteText(const std::string& pPath, std::string_view pText);
};

} // namespace kiv
