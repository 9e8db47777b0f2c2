/*
 * Checks the plain-text search over the same data in several encodings and through its different
 * ways of reading. Encode turns the UTF-8 literals of a test into the target bytes, the encoding's
 * mark goes in front, and SearchAllWays runs the result as file blocks, file windows and a stream.
 * A search answers with the byte offset of the match or -1, and grep or a fixed table says what is
 * right. Further tests cover the choice of encoding, the skip tables, the block boundary and
 * cancellation.
 */
#include "testsupport/Kiv.Test.Content.h"

#include "lib/core/Kiv.Exceptions.h"
#include "expressions/Kiv.SearchUtils.h"
#include "shell/namespace/Kiv.Shell.BOM.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <atomic>

using namespace kiv;
using namespace kiv::contenttest;

namespace {

// UTF-8 text in another encoding, through the C library's converter.
std::string Encode(const std::string& pText, const char* pEncoding) {
  iconv_t cd = iconv_open(pEncoding, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  // iconv wants writable input, hence the copy. One UTF-8 byte becomes at most two bytes in the
  // encodings used here, so four per byte plus a reserve is enough.
  std::string in = pText, out(pText.size() * 4 + 8, '\0');
  char* inPtr = in.data();
  char* outPtr = out.data();
  size_t inLeft = in.size(), outLeft = out.size();
  size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) return {};
  // outLeft is the unused rest of the buffer; cutting it off removes the zero padding, which would
  // otherwise count as text.
  out.resize(out.size() - outLeft);
  return out;
}

// Mark is kept apart from Charset because the converter writes no byte order mark for the
// encodings listed, so a test can put it in front itself.
struct TEncodingCase {
  const char* Name;
  const char* Charset;
  std::string Mark;
};

const std::vector<TEncodingCase>& Encodings() {
  static const std::vector<TEncodingCase> cases = {{"ANSI", "WINDOWS-1252", ""},
                                                   {"UTF-8", "UTF-8", ""},
                                                   {"UTF-8 with mark", "UTF-8", "\xEF\xBB\xBF"},
                                                   {"UTF-16LE", "UTF-16LE", "\xFF\xFE"},
                                                   {"UTF-16BE", "UTF-16BE", "\xFE\xFF"}};
  return cases;
}

// Reports cancellation from the first question on, so a search stops at the first point where it
// asks.
class TCancelled : public TInterfacedObject, public virtual ICancellationIndicator {
public:
  bool IsCancellationRequested() override { return true; }
};

// The three ways to the plain-text search: file blocks, file windows and a stream.
std::vector<int64_t> SearchAllWays(const std::string& pPath, const std::string& pBytes, const std::string& pPattern,
                                   bool pIgnoreCase, bool pWholeWord,
                                   const Ref<ICancellationIndicator>& pToken = nullptr) {
  // pBytes must be what the file at pPath contains, since callers expect the same result from all
  // three searches.
  return {TTextFileContentSearch::Search(pPattern, pPath, TOpenMode::omStream, pIgnoreCase, pWholeWord, pToken),
          TTextFileContentSearch::Search(pPattern, pPath, TOpenMode::omMMFile, pIgnoreCase, pWholeWord, pToken),
          TTextFileContentSearch::Search(pPattern, Ref<ISequentialStream>(Make<TMemoryContentStream>(pBytes)),
                                         pIgnoreCase, pWholeWord, pToken)};
}

} // namespace

// Every encoding the search detects, with patterns inside and outside ASCII, with and without
// case; grep on the UTF-8 form of the same text is the reference.
TEST(ContentPlainText, AgreesWithGrepInEveryEncoding) {
  struct TRow {
    std::string Text, Pattern;
    bool IgnoreCase;
  };
  const std::vector<TRow> rows = {
      {"Die Größe des Hauses, ABC Straße.\n", "abc", true},
      {"Die Größe des Hauses, ABC Straße.\n", "abc", false},
      {"Die Größe des Hauses, ABC Straße.\n", "größe", true},
      {"Die Größe des Hauses, ABC Straße.\n", "Größe", false},
      {"Die Größe des Hauses, ABC Straße.\n", "größe", false},
      // The euro sign is one byte in ANSI whose value differs from its character code.
      {"abcd€ pro Tag\n", "€ pro", false},
      {"Kosten: 12 € pro Woche\n", "€ PRO", true},
      {"Ärger über Öl\n", "öl", true},
      {"ünïcödé text\n", "ÜNÏCÖDÉ", true},
      {"Straße und Weg\n", "STRASSE", true},
      // The capital of µ is no ANSI character.
      {"Länge in µm\n", "µM", true},
      {"plain ascii only\n", "ASCII", true},
      {"plain ascii only\n", "missing", true},
  };
  kiv::test::TTempDir temp;
  const std::string utf8Path = temp.File("reference.txt");
  for (const TRow& row : rows) {
    // The reference file holds the plain UTF-8 text, so grep runs once per row and its answer
    // serves for all encodings.
    WriteBytes(utf8Path, row.Text);
    const int grep = GrepCount(utf8Path, row.Pattern, row.IgnoreCase);
    ASSERT_GE(grep, 0) << "grep did not run";
    for (const TEncodingCase& encoding : Encodings()) {
      std::string bytes = encoding.Mark + Encode(row.Text, encoding.Charset);
      const std::string path = temp.File("data.bin");
      WriteBytes(path, bytes);
      // Only found or not found is compared, because the offset of a match differs from one
      // encoding to the next.
      for (int64_t result : SearchAllWays(path, bytes, row.Pattern, row.IgnoreCase, false))
        EXPECT_EQ(result != -1, grep > 0) << encoding.Name << ": \"" << row.Pattern << "\" in " << row.Text;
    }
  }
}

TEST(ContentPlainText, WholeWordsInEveryEncoding) {
  struct TRow {
    std::string Text, Pattern;
    bool Expected;
  };
  // The table also fixes what borders a word: brackets, a comma and a full stop do, but a plus
  // sign does not, so "foo" in "1+foo" is no whole word. A rejected candidate must not end the
  // search: "xfoo foo." is still found through its second word.
  const std::vector<TRow> rows = {{"foo bar", "foo", true},      {"bar foo", "foo", true},
                                  {"a (foo), b", "foo", true},   {"food xfoo", "foo", false},
                                  {"xfoo foo.", "foo", true},    {"foo", "foo", true},
                                  {"Größe, Maß", "Größe", true}, {"Größer", "Größe", false},
                                  {"1+foo", "foo", false},       {"GRÖSSE größe", "größe", true}};
  kiv::test::TTempDir temp;
  for (const TRow& row : rows) {
    for (const TEncodingCase& encoding : Encodings()) {
      std::string bytes = encoding.Mark + Encode(row.Text, encoding.Charset);
      const std::string path = temp.File("words.bin");
      WriteBytes(path, bytes);
      for (int64_t result : SearchAllWays(path, bytes, row.Pattern, false, true))
        EXPECT_EQ(result != -1, row.Expected) << encoding.Name << ": \"" << row.Pattern << "\" in " << row.Text;
    }
  }
}

TEST(ContentPlainText, ChoosesTheSearchEncodingFromMarkAndPattern) {
  kiv::test::TTempDir temp;
  const std::string path = temp.File("marked.txt");
  // The literal is split after the mark because the "D" of "Die" is a hex digit and would be read
  // as part of the last escape.
  WriteBytes(path, "\xEF\xBB\xBF"
                   "Die Größe, abc");
  auto encodingFor = [&](const std::string& pPattern) {
    return Make<TTextFileContentSearch>(pPattern, path, false, false, TOpenMode::omStream, nullptr)->SearchEncoding();
  };
  // A pattern of ASCII characters has the same bytes in ANSI and UTF-8, so the single-byte search
  // serves even in a file marked as UTF-8. "Größe" has different bytes and needs UTF-8, and UTF-16
  // data needs its own encoding for any pattern. The pointers compare because each encoding is one
  // shared object.
  EXPECT_EQ(encodingFor("abc"), &TEncoding::ANSI());
  EXPECT_EQ(encodingFor("Größe"), &TEncoding::UTF8());
  WriteBytes(path, "\xFE\xFF" + Encode("abc", "UTF-16BE"));
  EXPECT_EQ(encodingFor("abc"), &TEncoding::BigEndianUnicode());
}

TEST(ContentPlainText, ReportsTheByteOffsetOfTheMatch) {
  struct TRow {
    std::string Bytes, Pattern;
    int64_t Offset;
  };
  // Offsets count bytes from the start of the source, mark included. In UTF-8, 3 bytes of mark and
  // 8 for "Größe " (ö and ß take two each) give 11; in UTF-16, 2 bytes of mark and 6 characters of
  // 2 bytes give 14.
  const std::vector<TRow> rows = {
      {"0123 Tag", "Tag", 5},
      {"\xEF\xBB\xBF"
       "Größe Öl",
       "Öl", 11},
      {"\xFF\xFE" + Encode("Größe Öl", "UTF-16LE"), "Öl", 14},
      {"\xFE\xFF" + Encode("ab x", "UTF-16BE"), "x", 8},
  };
  kiv::test::TTempDir temp;
  for (const TRow& row : rows) {
    const std::string path = temp.File("offset.bin");
    WriteBytes(path, row.Bytes);
    for (int64_t result : SearchAllWays(path, row.Bytes, row.Pattern, false, false))
      EXPECT_EQ(result, row.Offset) << row.Pattern;
  }
}

TEST(ContentPlainText, EmptyPatternsAndEmptySources) {
  kiv::test::TTempDir temp;
  // An empty pattern is found without the file being opened.
  EXPECT_EQ(TTextFileContentSearch::Search("", temp.File("missing.txt"), TOpenMode::omMMFile, false, false, nullptr),
            0);
  // With a pattern to look for, the same missing file has to be opened and the search throws
  // instead of answering -1.
  EXPECT_THROW(
      TTextFileContentSearch::Search("x", temp.File("missing.txt"), TOpenMode::omMMFile, false, false, nullptr),
      EOSError);
  const std::string empty = temp.File("empty.txt");
  WriteBytes(empty, "");
  // An empty source is a normal miss for a real pattern, while the empty pattern is found at 0
  // even there.
  for (int64_t result : SearchAllWays(empty, "", "x", false, false)) EXPECT_EQ(result, -1);
  for (int64_t result : SearchAllWays(empty, "", "", false, false)) EXPECT_EQ(result, 0);
}

// Matches across the 32 MiB boundary of blocks and windows, and the word rule at that boundary,
// which must see the data on the other side.
TEST(ContentPlainText, BlockBoundaries) {
  const int64_t block = TTextFileContentSearch::BlockSize;
  struct TRow {
    int64_t Offset;
    std::string Bytes, Pattern;
    bool WholeWord;
    int64_t Expected;
  };
  // Long patterns keep the scans of the zero-filled blocks short.
  const std::vector<TRow> rows = {
      {block - 3, "needle-in-hay", "needle-in-hay", false, block - 3},
      {block - 2, " straddling ", "straddling", true, block - 1},
      // The word ends the first block, but a letter follows in the second.
      {block - 10, "straddlingb", "straddling", true, -1},
      // The word starts the second block, but a letter stands before it in the first.
      {block - 1, "xstraddling ", "straddling", true, -1},
      {block - 1, "xstraddling straddling", "straddling", true, block + 11},
  };
  kiv::test::TTempDir temp;
  const std::string path = temp.File("large.img");
  for (const TRow& row : rows) {
    // The file goes only 4096 bytes past the first block, which leaves room for the longest row
    // and makes the second block a short one.
    WriteSparse(path, block + 4096, row.Offset, row.Bytes);
    EXPECT_EQ(TTextFileContentSearch::Search(row.Pattern, path, TOpenMode::omStream, false, row.WholeWord, nullptr),
              row.Expected)
        << "blocks, " << row.Bytes;
    EXPECT_EQ(TTextFileContentSearch::Search(row.Pattern, path, TOpenMode::omMMFile, false, row.WholeWord, nullptr),
              row.Expected)
        << "windows, " << row.Bytes;
  }
}

TEST(ContentPlainText, CancellationStopsAtTheNextBlock) {
  const int64_t block = TTextFileContentSearch::BlockSize;
  kiv::test::TTempDir temp;
  const std::string path = temp.File("large.img");
  Ref<ICancellationIndicator> cancelled = Make<TCancelled>();
  for (TOpenMode mode : {TOpenMode::omStream, TOpenMode::omMMFile}) {
    WriteSparse(path, block + 4096, 100, "needle-in-hay");
    // A match in the first block is still reported although cancellation is already requested,
    // because the request only takes effect before the next block.
    EXPECT_EQ(TTextFileContentSearch::Search("needle-in-hay", path, mode, false, false, cancelled), 100);
    WriteSparse(path, block + 4096, block + 100, "needle-in-hay");
    EXPECT_EQ(TTextFileContentSearch::Search("needle-in-hay", path, mode, false, false, cancelled), -1);
    // The same file without a token gives the match, which shows that the -1 above came from the
    // cancellation and not from the data.
    EXPECT_EQ(TTextFileContentSearch::Search("needle-in-hay", path, mode, false, false, nullptr), block + 100);
  }
}

TEST(ContentPlainText, SkipTablesCoverEveryCodeUnitOfThePattern) {
  // The ANSI table has one entry per byte value. The euro sign is the byte 0x80 at index 0 of a
  // pattern of 5, so its distance to the last position is 4.
  TSearchParams ansi = TSearchParams::Create("€ pro", TEncoding::ANSI(), false, false);
  ASSERT_EQ(ansi.SkipArray.size(), 256u);
  EXPECT_EQ(ansi.EncodedPattern, "\x80 pro");
  EXPECT_EQ(ansi.SkipArray[0x80], 4);
  // The UTF-16 table has one entry per 16-bit unit and counts distances in units, not bytes: "A"
  // is one unit before the end. With case ignored the pattern is stored in capitals, but "a" and
  // "A" need the same distance, or the search could jump past a match in the other case.
  TSearchParams wide = TSearchParams::Create("Ab", TEncoding::Unicode(), true, false);
  ASSERT_EQ(wide.SkipArray.size(), 65536u);
  // The length is given explicitly, since the zero bytes of UTF-16 would otherwise end the literal
  // after "A".
  EXPECT_EQ(wide.EncodedPattern, std::string("A\0B\0", 4));
  EXPECT_EQ(wide.SkipArray['a'], 1);
  EXPECT_EQ(wide.SkipArray['A'], 1);
  // A character that ANSI cannot hold cannot occur in ANSI data.
  EXPECT_FALSE(TSearchParams::Create("日本", TEncoding::ANSI(), false, false).Encodable);
}
