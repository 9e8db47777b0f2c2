/*
 * Moves lists of patterns between strings in memory and files. Reading loads the whole file up to
 * the size limit, then lets the lower-cased extension pick the parser; writing picks the form by
 * the same extension, so a list comes back through the branch that wrote it. The list separator is
 * asked for at each call, so a CSV file has to be read with the separator it was written with. XML
 * text is first parsed once just to check it, which gives a parse error its own message before the
 * options reader sees the text.
 */
#include "fileops/dialogs/patterns/Kiv.UI.PatternFiles.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/settings/Kiv.GlobalOptions.h"
#include "lib/settings/Kiv.Settings.Files.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/settings/Kiv.XMLUtils.h"

#include <filesystem>

namespace kiv {

namespace {

// The dot stays in the result: "B.TXT" gives ".txt". A name without extension gives an empty
// string, which the callers treat as XML.
std::string LowerExtension(const std::string& pPath) {
  return LowerCaseText(std::filesystem::path(pPath).extension().string());
}

// Empty lines inside the text are kept as entries, and just the empty piece after a final line
// break is dropped: "a\r\n\nb\n" gives "a", "" and "b".
std::vector<std::string> Lines(std::string_view pText) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= pText.size()) {
    size_t end = pText.find('\n', start);
    if (end == std::string_view::npos) end = pText.size();
    std::string line(pText.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!(end == pText.size() && line.empty())) lines.push_back(std::move(line));
    // At the last line end equals the size, so start moves past it and the loop ends.
    start = end + 1;
  }
  return lines;
}

void CheckXML(std::string_view pXML) {
  std::string error;
  if (!Make<TXMLDocument>()->LoadFromText(pXML, error)) throw EConvertError("The XML text cannot be read: " + error);
}

} // namespace

std::string TPatternFiles::ReadLimited(const std::string& pPath) {
  try {
    return settings_files::ReadWholeFile(pPath, MaxPatternFileSize);
  } catch (const Exception& e) {
    throw EFOpenError(e.Message());
  }
}

std::vector<std::string> TPatternFiles::ReadStrings(const std::string& pPath) {
  const std::string text = ReadLimited(pPath);
  const std::string extension = LowerExtension(pPath);
  if (extension == ".txt") return Lines(text);
  if (extension == ".csv") {
    // SplitCsv takes line breaks as ordinary characters, so without this the file's final newline
    // would become part of the last entry.
    std::string_view line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return SplitCsv(line, TPatternList::CsvDelimiter());
  }
  return ParseStringListXML(text);
}

void TPatternFiles::WriteStrings(const std::string& pPath, const std::vector<std::string>& pStrings) {
  const std::string extension = LowerExtension(pPath);
  std::string text;
  if (extension == ".txt") {
    for (const std::string& s : pStrings) text += s + "\n";
  } else if (extension == ".csv") {
    text = JoinCsv(pStrings, TPatternList::CsvDelimiter()) + "\n";
  } else {
    text = StringListToXML(pStrings);
  }
  WriteText(pPath, text);
}

void TPatternFiles::WriteText(const std::string& pPath, std::string_view pText) {
  // A failure to make the folder is not raised here; the write below then has no folder to write
  // into and reports it.
  std::error_code ignored;
  const std::filesystem::path folder = std::filesystem::path(pPath).parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
  settings_files::WriteFileAtomically(pPath, pText, 0666);
}

std::string TPatternFiles::StringListToXML(const std::vector<std::string>& pStrings) {
  auto rw = Make<TXMLOptionsReaderWriter>(std::string(), "GlobalOptions", true, true, 0, true);
  rw->MoveToFirstLevelSection();
  rw->MoveToChildSection("Patterns", TCreationOption::coIfNotExists);
  rw->WriteStrings(pStrings);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + rw->GetXMLString(true, {}) + "\n";
}

std::vector<std::string> TPatternFiles::ParseStringListXML(std::string_view pXML) {
  CheckXML(pXML);
  auto rw = Make<TXMLOptionsReaderWriter>(std::string(), std::string(), false, true, 0, true);
  rw->Assign(pXML);
  rw->MoveToFirstLevelSection();
  std::vector<std::string> strings;
  // The text is well formed by now, so a failure here means it holds something other than a string
  // list.
  if (!rw->ReadStrings(strings)) throw EConvertError("The XML text holds no list of patterns.");
  return strings;
}

Ref<TPatternList> TPatternFiles::ParsePatternListXML(std::string_view pXML, TPatternType pDefaultType) {
  CheckXML(pXML);
  return TPatternList::CreateFromOptionsText(std::string(pXML), "clipboard", pDefaultType);
}

std::string TPatternFiles::PatternListToXML(const Ref<TPatternList>& pList) {
  return TKivGlobalOptions::WriteObjectToXMLString(pList.Get());
}

// Walks the text once with a quote state. With ";" the text a;"b;""c"""; gives three entries: a,
// then b;"c", then an empty one after the last separator. A quote left open takes the rest of the
// text into its entry.
std::vector<std::string> TPatternFiles::SplitCsv(std::string_view pText, char pSeparator) {
  std::vector<std::string> entries;
  std::string current;
  bool quoted = false;
  // Tells empty text, which has no entries, from text whose last entry happens to be empty.
  bool any = false;
  for (size_t i = 0; i < pText.size(); ++i) {
    const char c = pText[i];
    any = true;
    if (quoted) {
      if (c != '"') {
        current += c;
      } else if (i + 1 < pText.size() && pText[i + 1] == '"') {
        current += '"';
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == pSeparator) {
      entries.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (any) entries.push_back(std::move(current));
  return entries;
}

std::string TPatternFiles::JoinCsv(const std::vector<std::string>& pStrings, char pSeparator) {
  std::string line;
  for (size_t i = 0; i < pStrings.size(); ++i) {
    const std::string& s = pStrings[i];
    if (i) line += pSeparator;
    // These are the entries SplitCsv or another reader could misread bare. With ";" the entry a;b
    // becomes "a;b", and say "x" becomes "say ""x""".
    const bool quote = s.find_first_of(std::string{pSeparator, '"', '\r', '\n'}) != std::string::npos ||
                       (!s.empty() && (s.front() == ' ' || s.back() == ' '));
    if (!quote) {
      line += s;
      continue;
    }
    line += '"';
    for (char c : s) line += c == '"' ? std::string("\"\"") : std::string(1, c);
    line += '"';
  }
  return line;
}

} // namespace kiv
