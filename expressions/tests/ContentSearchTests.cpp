/*
 * Checks how TFileContentSearch looks for text in files and streams, from choosing what to read
 * down to the snippet shown around a match. Two sources are told apart throughout: the text a
 * filter extracts and the raw bytes. Tests that need files write them into a TTempDir of their
 * own, so they share no state and need no order. The entry points answer trouble differently:
 * FileContains throws EOSError for a missing file, while GetFileContent and GetMatchingTextSnippet
 * return an empty string.
 */
#include "testsupport/Kiv.Test.Content.h"

#include "lib/core/Kiv.Exceptions.h"
#include "expressions/Kiv.IFilter.h"
#include "expressions/Kiv.SearchUtils.h"
#include "lib/core/Kiv.StringUtils.Matching.h"
#include "lib/core/Kiv.StringUtils.h"
#include "expressions/Kiv.TextExtractors.h"

#include <gtest/gtest.h>

using namespace kiv;
using namespace kiv::contenttest;

namespace {

// A stream that offers sequential reading only.
class TSequentialOnly : public TInterfacedObject, public virtual ISequentialStream {
public:
  // The memory stream is held as a member and not inherited, so the object itself offers no way to
  // set a position, while the bytes still arrive in order.
  explicit TSequentialOnly(std::string pBytes) : fStream(Make<TMemoryContentStream>(std::move(pBytes))) {}
  int64_t Read(void* pBuffer, int64_t pCount) override { return fStream->Read(pBuffer, pCount); }

private:
  Ref<TMemoryContentStream> fStream;
};

// Works on UTF-16, so the position found counts code units and not UTF-8 bytes. The length handed
// on is that of the pattern, also for a regular expression, whose match may be longer or shorter.
// No match gives an empty string.
std::string Snippet(const std::string& pText, const std::string& pPattern, bool pIgnoreCase, bool pWholeWord,
                    bool pRegEx) {
  std::u16string text = Utf8ToUtf16(pText);
  size_t pos = TFileContentSearch::FindMatch(text, 0, pPattern, pIgnoreCase, pWholeWord, pRegEx);
  if (pos == std::u16string::npos) return {};
  return Utf16ToUtf8(TFileContentSearch::ShortenAroundMatch(text, pos, Utf16Length(pPattern)));
}

} // namespace

// Text and archive names go to the raw bytes; documents to their filter, and to the raw bytes
// only when no filter can read them.
TEST(ContentSearch, RoutesFilesByName) {
  kiv::test::TTempDir temp;
  // The pattern stands in the markup of the stored package, not in its text.
  const std::vector<std::pair<std::string, std::string>> parts = {
      {"word/document.xml", "<w:document xmlns:w=\"w\" data-marker=\"hidden-marker\"><w:body><w:p><w:r><w:t>"
                            "visible words</w:t></w:r></w:p></w:body></w:document>"}};
  // One package under four names: only the extension can explain different answers below. The raw
  // search finds the marker only because the part lies uncompressed in the package.
  for (const char* name : {"a.docx", "a.zip", "a.txt", "a.unknownext"}) WriteZip(temp.File(name), parts, true);

  // The two answers belong together: a raw search would find the marker as well, so the miss here
  // shows that the filter's text alone was searched.
  EXPECT_FALSE(TFileContentSearch::FileContains(temp.File("a.docx"), "hidden-marker", false, false, nullptr));
  EXPECT_TRUE(TFileContentSearch::FileContains(temp.File("a.docx"), "visible words", false, false, nullptr));
  for (const char* name : {"a.zip", "a.txt", "a.unknownext"})
    EXPECT_TRUE(TFileContentSearch::FileContains(temp.File(name), "hidden-marker", false, false, nullptr)) << name;

  // No filter able to read the file: the raw bytes decide, and a miss carries the warning.
  WriteBytes(temp.File("b.docx"), "not a package, but a needle");
  // A hit in the raw bytes is a certain answer and comes back without the warning.
  EXPECT_TRUE(TFileContentSearch::FileContains(temp.File("b.docx"), "needle", false, false, nullptr));
  try {
    TFileContentSearch::FileContains(temp.File("b.docx"), "haystack", false, false, nullptr);
    // ADD_FAILURE lets the test go on to the missing file below, where FAIL would leave the
    // function.
    ADD_FAILURE() << "no warning";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.Message(), "WARNING: An error occurred while trying to load the content. Results may be incomplete.");
  }
  EXPECT_THROW(TFileContentSearch::FileContains(temp.File("missing.txt"), "x", false, false, nullptr), EOSError);
}

TEST(ContentSearch, PatternListsNeedEveryPattern) {
  kiv::test::TTempDir temp;
  WriteBytes(temp.File("a.txt"), "alpha beta gamma");
  // An empty list holds nothing that could be missed, so the answer is true before the file is
  // opened. The file does not exist, and opening it would throw as in the test above.
  EXPECT_TRUE(
      TFileContentSearch::FileContains(temp.File("missing.txt"), std::vector<std::string>{}, false, false, nullptr));
  // The patterns may stand in the text in another order than in the list.
  EXPECT_TRUE(TFileContentSearch::FileContains(temp.File("a.txt"), std::vector<std::string>{"gamma", "ALPHA"}, true,
                                               false, nullptr));
  EXPECT_FALSE(TFileContentSearch::FileContains(temp.File("a.txt"), std::vector<std::string>{"alpha", "delta"}, false,
                                                false, nullptr));
}

TEST(ContentSearch, RoutesStreamsByExtension) {
  kiv::test::TTempDir temp;
  const std::string docx = temp.File("s.docx");
  WriteZip(docx,
           {{"word/document.xml", "<w:document xmlns:w=\"w\" data-marker=\"hidden-marker\"><w:body><w:p><w:r>"
                                  "<w:t>visible words</w:t></w:r></w:p></w:body></w:document>"}},
           true);
  // Binary mode keeps the package bytes unchanged on platforms that translate line ends in text
  // mode.
  std::ifstream in(docx, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Each call builds a new stream that starts at its first byte, so no search begins where an
  // earlier one stopped reading.
  auto full = [&] { return Ref<ISequentialStream>(Make<TMemoryContentStream>(bytes)); };
  auto sequential = [&] { return Ref<ISequentialStream>(Make<TSequentialOnly>(bytes)); };

  // The extension is taken with or without its leading dot.
  EXPECT_TRUE(TFileContentSearch::FileContains(full(), "docx", "visible words", false, false, nullptr));
  EXPECT_FALSE(TFileContentSearch::FileContains(full(), ".docx", "hidden-marker", false, false, nullptr));
  // Without an extension, or without a positionable stream, the bytes are searched.
  EXPECT_TRUE(TFileContentSearch::FileContains(full(), "", "hidden-marker", false, false, nullptr));
  // The extension names a document, but the filter route needs a stream that can be positioned, so
  // the marker in the raw bytes is found.
  EXPECT_TRUE(TFileContentSearch::FileContains(sequential(), ".docx", "hidden-marker", false, false, nullptr));
  EXPECT_TRUE(TFileContentSearch::FileContains(full(), ".txt", std::vector<std::string>{"hidden-marker", "visible"},
                                               false, false, nullptr));
}

TEST(ContentSearch, FileContentByKind) {
  kiv::test::TTempDir temp;
  WriteBytes(temp.File("a.cpp"), "int main() {\n  return 0;\n}\n");
  WriteBytes(temp.File("a.html"), "<p>Tag &amp; text</p>");
  // The explicit length is needed because the bytes contain zeros, at which a plain C string would
  // end: 2 bytes of byte order mark and 5 letters of 2 bytes each make 12.
  WriteBytes(temp.File("u.txt"), std::string("\xFF\xFE"
                                             "G\0r\0\xF6\0\xDF\0e\0",
                                             12));
  WriteBytes(temp.File("a.docx"), "no package");
  WriteBytes(temp.File("a.unknownext"), "raw text");
  // Line feeds come back as carriage return and line feed.
  EXPECT_EQ(TFileContentSearch::GetFileContent(temp.File("a.cpp"), nullptr), "int main() {\r\n  return 0;\r\n}\r\n");
  // HTML is returned as source text, with its tags and entities as they stand.
  EXPECT_EQ(TFileContentSearch::GetFileContent(temp.File("a.html"), nullptr), "<p>Tag &amp; text</p>");
  EXPECT_EQ(TFileContentSearch::GetFileContent(temp.File("u.txt"), nullptr), "Größe");
  // No filter can read these, and no plain reading stands in for one.
  EXPECT_EQ(TFileContentSearch::GetFileContent(temp.File("a.docx"), nullptr), "");
  EXPECT_EQ(TFileContentSearch::GetFileContent(temp.File("a.unknownext"), nullptr), "");
}

TEST(ContentSearch, RegularExpressionsOverTheText) {
  kiv::test::TTempDir temp;
  WriteBytes(temp.File("a.txt"), "first line\nOrder 4711 shipped\n");
  struct TRow {
    std::string Expression;
    bool IgnoreCase, Expected;
  };
  // "^Order" matches at the start of the second line, so the anchors work per line. "x*" could
  // match only the empty string here, since the text has no x, and that counts as no match. The
  // malformed "([" answers false, whereas FindMatch throws for it.
  const std::vector<TRow> rows = {{"order \\d+", true, true}, {"order \\d+", false, false}, {"^Order", false, true},
                                  {"shipped$", false, true},  {"x*", false, false},         {"([", false, false}};
  for (const TRow& row : rows)
    EXPECT_EQ(TFileContentSearch::ContentMatchesRegEx(temp.File("a.txt"), row.IgnoreCase, row.Expression, nullptr),
              row.Expected)
        << row.Expression;
}

TEST(ContentSearch, SnippetsAroundTheMatch) {
  std::string longText;
  // Ten characters a round give 300 on each side, far more than a snippet shows.
  for (int i = 0; i < 30; ++i) longText += "word\tline\n";
  std::string middle = longText + "MATCH" + longText;
  // Replacing single characters by single spaces keeps the length, so offsets into middle are
  // valid in shown too.
  std::string shown = middle;
  for (char& c : shown)
    if (c == '\t' || c == '\n') c = ' ';
  const size_t at = longText.size();

  // A text short enough to be shown whole keeps its line break.
  EXPECT_EQ(Snippet("short text\nwith a break", "with", false, false, false), "short text\nwith a break");
  // The match starts at 300, so the snippet runs from 225 to 380: 75 characters before, 5 of the
  // match and 76 after, with dots at both cut ends.
  EXPECT_EQ(Snippet(middle, "MATCH", false, false, false),
            "..." + shown.substr(at - 75, 75) + shown.substr(at, 5 + 76) + "...");
  // Nothing is cut off in front, so a single space stands where the dots would be.
  EXPECT_EQ(Snippet("MATCH" + longText, "MATCH", false, false, false), " MATCH" + shown.substr(at + 5, 76) + "...");
  EXPECT_EQ(Snippet(longText + "MATCH", "MATCH", false, false, false), "..." + shown.substr(at - 75, 75) + "MATCH");
  // The regular expression ignores case whatever the flag says.
  EXPECT_EQ(Snippet("a Big cat", "big", false, false, true), "a Big cat");
  EXPECT_EQ(Snippet("a Big cat", "big", false, false, false), "");
  EXPECT_EQ(Snippet("a Big cat", "big", true, false, false), "a Big cat");
  // Ignoring case must also work for letters outside ASCII.
  EXPECT_EQ(Snippet("ein GROSSES Öl", "öl", true, false, false), "ein GROSSES Öl");

  std::u16string words = u"concatenate the cat";
  // The "cat" at 3 lies inside "concatenate", so the whole word search goes on to 16.
  EXPECT_EQ(TFileContentSearch::FindMatch(words, 0, "cat", false, true, false), 16u);
  EXPECT_EQ(TFileContentSearch::FindMatch(words, 0, "cat", false, false, false), 3u);
  EXPECT_THROW(TFileContentSearch::FindMatch(words, 0, "([", false, false, true), ERegularExpressionError);
}

// A text too large to hold whole has no text here; its raw bytes are still searched in blocks.
TEST(ContentSearch, TextTooLargeToHoldWhole) {
  kiv::test::TTempDir temp;
  const std::string path = temp.File("huge.log");
  // One byte above the limit, so the test sits right at the boundary.
  WriteSparse(path, static_cast<int64_t>(TTextExtractorFilter::MaxContentSize) + 1, 0, "needle");
  EXPECT_EQ(TFileContentSearch::GetFileContent(path, nullptr), "");
  // The expression needs the whole text at once and so finds nothing, although the needle is in
  // the file.
  EXPECT_FALSE(TFileContentSearch::ContentMatchesRegEx(path, false, "needle", nullptr));
  EXPECT_TRUE(TFileContentSearch::FileContains(path, "needle", false, false, nullptr));
}

TEST(ContentSearch, SnippetOfAFile) {
  kiv::test::TTempDir temp;
  WriteBytes(temp.File("a.txt"), "The quick brown fox");
  EXPECT_EQ(TFileContentSearch::GetMatchingTextSnippet(temp.File("a.txt"), "QUICK", true, false, false, nullptr),
            "The quick brown fox");
  EXPECT_EQ(TFileContentSearch::GetMatchingTextSnippet(temp.File("a.txt"), "slow", true, false, false, nullptr), "");
  // A missing file looks the same to the caller as a text without a match.
  EXPECT_EQ(TFileContentSearch::GetMatchingTextSnippet(temp.File("missing.txt"), "x", true, false, false, nullptr), "");
  EXPECT_EQ(TFileContentSearch::GetFileContent(temp.File("missing.txt"), nullptr), "");
}
