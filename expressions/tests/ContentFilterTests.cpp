/*
 * Checks how TIFilterSearch gets text, properties and matches out of documents through the content
 * filters registered for their extensions. Some tests register a scripted filter for ".kivtest"
 * and so decide the exact chunks the reader sees; others write small packages and pages to a
 * temporary folder, or take a PDF from the test data, and use the filters of the real extensions.
 * A reader is first initialized for a stream or a file, which picks the filter by extension, and
 * is then asked for content, a property or a match. The filter registry is shared by the whole
 * process, so a scripted registration has to be undone when its test is over.
 */
#include "testsupport/Kiv.Test.Content.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Format.h"
#include "expressions/Kiv.IFilter.h"
#include "expressions/Kiv.SearchUtils.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "expressions/Kiv.TextExtractors.h"

#include <gtest/gtest.h>

using namespace kiv;
using namespace kiv::contenttest;

namespace {

// A filter that hands out scripted chunks, to drive the reader's chunk loop.
class TScriptedFilter : public TInterfacedObject, public virtual IFilter, public virtual IPersistStream {
public:
  // One scripted chunk. Pieces are handed out one per call, as text or as values depending on
  // which getter the reader calls, and Attribute names the property that a value chunk belongs to.
  struct TChunk {
    uint32_t Id;
    uint32_t Flags;
    std::vector<std::string> Pieces;
    TChunkBreakType Break = TChunkBreakType::NoBreak;
    TShellColumnId Attribute{};
  };
  explicit TScriptedFilter(std::vector<TChunk> pChunks) : fChunks(std::move(pChunks)) {}
  int32_t Load(const Ref<IContentStream>&) override { return FilterResult::OK; }
  int32_t Init() override { return FilterResult::OK; }
  // Moves to the next chunk before reading it, so the first call lands on index 0. The piece
  // counter starts again for each chunk; without that, a chunk after a longer one would lose its
  // first pieces. Once the script is used up, further calls keep answering EndOfChunks.
  int32_t GetChunk(TStatChunk& pStat) override {
    if (++fIndex >= static_cast<int>(fChunks.size())) return FilterResult::EndOfChunks;
    fPiece = 0;
    pStat = TStatChunk{};
    pStat.ChunkId = fChunks[fIndex].Id;
    pStat.Flags = fChunks[fIndex].Flags;
    pStat.BreakType = fChunks[fIndex].Break;
    pStat.Attribute = fChunks[fIndex].Attribute;
    return FilterResult::OK;
  }
  // Needs a successful GetChunk first, since fIndex is -1 until then. The size limit is ignored
  // and a piece comes out whole, which lets a test choose exactly where the text is split.
  int32_t GetText(size_t, std::string& pText) override {
    const TChunk& chunk = fChunks[fIndex];
    if (fPiece >= chunk.Pieces.size()) return FilterResult::NoMoreText;
    pText = chunk.Pieces[fPiece++];
    return FilterResult::OK;
  }
  // Shares fPiece with GetText, so a chunk is meant to be read through one of the two getters.
  // Only the code that ends the chunk differs.
  int32_t GetValue(std::string& pValue) override {
    const TChunk& chunk = fChunks[fIndex];
    if (fPiece >= chunk.Pieces.size()) return FilterResult::NoMoreValues;
    pValue = chunk.Pieces[fPiece++];
    return FilterResult::OK;
  }

private:
  std::vector<TChunk> fChunks;
  // Starts one before the first chunk, because GetChunk increments before it looks.
  int fIndex = -1;
  size_t fPiece = 0;
};

// Registers a scripted filter for ".kivtest" for the lifetime of the object.
class TScriptedRegistration {
public:
  explicit TScriptedRegistration(std::vector<TScriptedFilter::TChunk> pChunks) {
    // The factory keeps its own copy of the chunks and makes a new filter on each call, so each
    // reader starts at the first chunk.
    TContentFilterRegistry::Instance().Register(".kivtest", "scripted",
                                                [pChunks] { return Ref<IFilter>(Make<TScriptedFilter>(pChunks)); });
  }
  ~TScriptedRegistration() { TContentFilterRegistry::Instance().Unregister(".kivtest"); }
};

// Puts all pieces into a single text chunk without a break, so the reader has to join them as
// continuous text.
std::vector<TScriptedFilter::TChunk> TextChunks(const std::vector<std::string>& pPieces) {
  return {{1, ChunkFlags::Text, pPieces}};
}

// The stream is empty because the scripted filter ignores what it loads; the extension alone
// selects it. The registration is declared before the reader, so it is still in place when the
// reader is destroyed.
bool ScriptedMatches(const std::vector<TScriptedFilter::TChunk>& pChunks, const std::string& pPattern, bool pIgnoreCase,
                     bool pWholeWord) {
  TScriptedRegistration registration(pChunks);
  TIFilterSearch reader;
  reader.InitializeForStream(Make<TMemoryContentStream>(std::string()), ".kivtest");
  EXPECT_TRUE(reader.IsReady());
  return reader.Matches(pPattern, pIgnoreCase, pWholeWord);
}

// The text a filter reads from the file; fails the test when no filter is ready for it.
std::string FilterText(const std::string& pPath) {
  TIFilterSearch reader;
  reader.InitializeForFile(pPath);
  EXPECT_TRUE(reader.IsReady()) << pPath;
  // EXPECT_TRUE lets the test go on after a failure, so an unready reader must not be asked for
  // its content here.
  return reader.IsReady() ? reader.GetFileContent() : std::string();
}

// Uses a reader of its own, so a property is read without the content having been read before it.
std::string FilterProperty(const std::string& pPath, const std::string& pName) {
  TIFilterSearch reader;
  reader.InitializeForFile(pPath);
  return reader.GetMetaData(pName);
}

void WriteDocx(const std::string& pPath, const std::vector<std::string>& pParagraphs, const std::string& pTitle) {
  WriteZip(pPath, {{"[Content_Types].xml", "<Types/>"},
                   {"word/document.xml", Docx(pParagraphs)},
                   {"docProps/core.xml", CoreProperties(pTitle)}});
}

} // namespace

// Each row is one chunk cut into pieces at awkward places. "the quick br" and "own fox" must give
// "brown", and "fo", "o", "d" must not give the whole word "foo": at the end of a piece the word
// rule has to wait for the next character, which here is a "d".
TEST(ContentFilter, MatchesAcrossPiecesAndAtWordBounds) {
  struct TRow {
    std::vector<std::string> Pieces;
    std::string Pattern;
    bool IgnoreCase, WholeWord, Expected;
  };
  const std::vector<TRow> rows = {
      {{"the quick br", "own fox"}, "brown", false, false, true},
      {{"the quick br", "own fox"}, "brown", false, true, true},
      {{"the quick BR", "OWN fox"}, "brown", true, false, true},
      {{"the quick BR", "OWN fox"}, "brown", false, false, false},
      {{"foo at the start"}, "foo", false, true, true},
      {{"food", " and foo."}, "foo", false, true, true},
      {{"seafood only"}, "foo", false, true, false},
      // A word that ends the content is a whole word.
      {{"ends with ", "foo"}, "foo", false, true, true},
      {{"ends with foo"}, "foo", false, true, true},
      {{"ends with xfoo"}, "foo", false, true, false},
      {{"fo", "o", "d"}, "foo", false, true, false},
  };
  for (const TRow& row : rows)
    EXPECT_EQ(ScriptedMatches(TextChunks(row.Pieces), row.Pattern, row.IgnoreCase, row.WholeWord), row.Expected)
        << row.Pattern << " in " << row.Pieces[0] << "|" << row.Pieces.back();
}

TEST(ContentFilter, ChunkLoopRulesAndMetaData) {
  // Paragraph chunks start on a line of their own; value chunks feed the properties only.
  std::vector<TScriptedFilter::TChunk> chunks = {
      {1, ChunkFlags::Value, {"The Title"}, TChunkBreakType::NoBreak, TShellColumns::Title()},
      {2, ChunkFlags::Text, {"first"}},
      {3, ChunkFlags::Text, {"second", " part"}, TChunkBreakType::EndOfParagraph},
      {4, ChunkFlags::Skippable, {}},
  };
  {
    // The value chunk and the empty skippable chunk leave no trace in the content. "first" has no
    // break and gets no line end, while the line end of the paragraph chunk comes before each of
    // its pieces, so " part" is on a new line as well.
    TScriptedRegistration registration(chunks);
    TIFilterSearch reader;
    reader.InitializeForStream(Make<TMemoryContentStream>(std::string()), ".kivtest");
    EXPECT_EQ(reader.GetFileContent(), "first\r\nsecond\r\n part");
  }
  {
    // A new reader asks for the property without reading the content first. The name is given in
    // lower case, while other tests write "System.Title".
    TScriptedRegistration registration(chunks);
    TIFilterSearch reader;
    reader.InitializeForStream(Make<TMemoryContentStream>(std::string()), ".kivtest");
    EXPECT_EQ(reader.GetMetaData("system.title"), "The Title");
  }
  // A filter that repeats a chunk, or hands out a chunk of no known kind, fails the read.
  for (auto bad : {std::vector<TScriptedFilter::TChunk>{{7, ChunkFlags::Text, {"a"}}, {7, ChunkFlags::Text, {"b"}}},
                   std::vector<TScriptedFilter::TChunk>{{1, 0, {}}}}) {
    // The first script uses the id 7 twice and the second has a chunk with no flag set. A real
    // file is used instead of a stream because the error message has to name its path; the byte in
    // it is never looked at by the scripted filter.
    TScriptedRegistration registration(bad);
    kiv::test::TTempDir temp;
    const std::string path = temp.File("bad.kivtest");
    WriteBytes(path, "x");
    TIFilterSearch reader;
    reader.InitializeForFile(path);
    ASSERT_TRUE(reader.IsReady());
    // Written as try and catch because EXPECT_THROW would not give access to the message.
    // ADD_FAILURE catches the case that the read ends without an error.
    try {
      reader.GetFileContent();
      ADD_FAILURE() << "no error";
    } catch (const EOSError& e) {
      EXPECT_EQ(e.Message(), "The content of file \"" + path + "\" could not be read.");
    }
    // A failed read also ends the reader's ready state, so callers can't go on with a half-read
    // filter.
    EXPECT_FALSE(reader.IsReady());
  }
}

// The leading dot is optional and case does not matter, but the rest must match completely:
// ".docx2" is not taken for ".docx", and an empty extension or a lone dot finds nothing.
TEST(ContentFilter, RegisteredExtensions) {
  for (const char* extension : {"docx", ".docx", ".DOCX", "xlsx", "pptx", ".odt", "pdf", "html"})
    EXPECT_TRUE(TIFilterSearch::IsIFilterRegistered(extension)) << extension;
  for (const char* extension : {"", ".", "xyz", ".docx2"})
    EXPECT_FALSE(TIFilterSearch::IsIFilterRegistered(extension)) << extension;
}

// Text of every format comes out whole: paragraphs, spaces, tables, slides and properties.
TEST(ContentFilter, ExtractsTheFormats) {
  kiv::test::TTempDir temp;
  struct TRow {
    std::string Name;
    std::vector<std::pair<std::string, std::string>> Parts;
    std::string Content, Title;
  };
  const std::string slide = "<p:sld xmlns:p=\"p\" xmlns:a=\"a\"><a:p><a:r><a:t>Slide %d</a:t></a:r></a:p></p:sld>";
  // Parts are stored out of order on purpose of the check: sheet2 comes before sheet1 and slide10
  // before slide2, yet the text must follow the numbers. Sorting by name would put slide10 first.
  // A cell that refers to a shared string adds nothing, as the shared texts come out once ahead of
  // the sheets. Each paragraph, string, cell or slide here starts with a line end, so the content
  // starts with one too.
  const std::vector<TRow> rows = {
      {"a.docx",
       {{"word/document.xml", Docx({"First paragraph", "Zweiter Absatz mit Größe"})},
        {"docProps/core.xml", CoreProperties("Word Title")}},
       "\r\nFirst paragraph\r\nZweiter Absatz mit Größe",
       "Word Title"},
      {"a.xlsx",
       {{"xl/workbook.xml", "<workbook/>"},
        {"xl/sharedStrings.xml", "<sst><si><t>Shared text</t></si><si><r><t>rich </t></r><r><t>run</t></r></si></sst>"},
        {"xl/worksheets/sheet2.xml", "<worksheet><sheetData><row><c t=\"s\"><v>0</v></c><c><v>42.5</v></c>"
                                     "</row></sheetData></worksheet>"},
        {"xl/worksheets/sheet1.xml", "<worksheet><sheetData><row><c t=\"inlineStr\"><is><t>Inline</t></is></c>"
                                     "</row></sheetData></worksheet>"}},
       "\r\nShared text\r\nrich run\r\nInline\r\n42.5",
       ""},
      {"a.pptx",
       {{"ppt/presentation.xml", "<presentation/>"},
        {"ppt/slides/slide10.xml", Format(slide, {10})},
        {"ppt/slides/slide2.xml", Format(slide, {2})}},
       "\r\nSlide 2\r\nSlide 10",
       ""},
      {"a.odt",
       {{"content.xml", Odt("<text:h>Heading</text:h><text:p>one<text:s text:c=\"3\"/>two<text:tab/>three</text:p>")},
        {"meta.xml", "<office:document-meta xmlns:office=\"o\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
                     "<office:meta><dc:title>ODF Title</dc:title></office:meta></office:document-meta>"}},
       "\r\nHeading\r\none   two\tthree",
       "ODF Title"},
  };
  for (const TRow& row : rows) {
    const std::string path = temp.File(row.Name);
    WriteZip(path, row.Parts);
    // Content and title are read by separate readers. Rows without a title part expect an empty
    // property, not an error.
    EXPECT_EQ(FilterText(path), row.Content) << row.Name;
    EXPECT_EQ(FilterProperty(path, "System.Title"), row.Title) << row.Name;
  }

  // Title, style and script must stay out of the content. Entities are decoded, inline tags do not
  // split a line, and runs of blanks and line ends shrink to one space, in the title too, which
  // also loses its outer blanks.
  const std::string html = temp.File("page.html");
  WriteBytes(html, "<html><head><title> Page  Title </title><style>p{color:red}</style>"
                   "<script>var hidden = 1;</script></head><body><h1>Big &amp; bold</h1>"
                   "<p>Some\n   <b>bold</b> text</p><div>Größe</div></body></html>");
  EXPECT_EQ(FilterText(html), "\r\nBig & bold\r\nSome bold text\r\nGröße");
  EXPECT_EQ(FilterProperty(html, "System.Title"), "Page Title");

  // For the PDF just two phrases are looked up, so the test does not depend on the line ends and
  // spacing around them.
  const std::string pdf = TestDataFolder() + "/report.pdf";
  std::string text = FilterText(pdf);
  EXPECT_NE(text.find("Hello PDF world"), std::string::npos) << text;
  EXPECT_NE(text.find("Revenue grew in the third quarter."), std::string::npos) << text;
  EXPECT_EQ(FilterProperty(pdf, "system.title"), "Quarterly Report");
  EXPECT_EQ(FilterProperty(pdf, "System.Author"), "Ann Example");
}

// What the content search finds in a document is what grep finds in the document's text.
TEST(ContentFilter, ContentSearchAgreesWithGrepOnTheExtractedText) {
  kiv::test::TTempDir temp;
  std::vector<std::string> documents;
  WriteDocx(temp.File("report.docx"), {"Quarterly figures for the Board", "Umsatz und Größe", "last line"}, "Report");
  documents.push_back(temp.File("report.docx"));
  WriteZip(temp.File("notes.odt"),
           {{"content.xml", Odt("<text:p>Meeting notes: the BOARD met.</text:p><text:p>Nächste Größe</text:p>")}});
  documents.push_back(temp.File("notes.odt"));
  // "Board meeting" is split by a tag and "<3" is written as an entity, so a search in the raw
  // bytes would miss both and only the extracted text contains them.
  WriteBytes(temp.File("page.htm"), "<html><body><p>Board <i>meeting</i> at noon</p><p>Größe &lt;3</p></body></html>");
  documents.push_back(temp.File("page.htm"));
  documents.push_back(TestDataFolder() + "/report.pdf");

  const std::vector<std::pair<std::string, bool>> patterns = {
      {"board", true},         {"board", false}, {"Board meeting", false}, {"größe", true},
      {"GRÖSSE", true},        {"GRÖßE", true},  {"nächste", true},        {"figures", false},
      {"third quarter", true}, {"noon", false},  {"absent", true},         {"<3", false}};
  for (const std::string& document : documents) {
    // The extracted text goes into a plain file so that grep and the content search judge the same
    // words. It is written once per document, before the pattern loop.
    const std::string text = FilterText(document);
    const std::string extracted = temp.File("extracted.txt");
    WriteBytes(extracted, text);
    for (const auto& [pattern, ignoreCase] : patterns) {
      int grep = GrepCount(extracted, pattern, ignoreCase);
      ASSERT_GE(grep, 0);
      // No result is written down in the table: grep decides, also for pairs such as "GRÖSSE" and
      // "Größe". Its count is reduced to found or not found, and the assertion above keeps a
      // negative count from passing as not found.
      EXPECT_EQ(TFileContentSearch::FileContains(document, pattern, ignoreCase, false, nullptr), grep > 0)
          << document << ": " << pattern;
    }
  }
}

// Damaged packages and XML that asks for outside entities give a clean failure or plain text,
// never content from elsewhere.
TEST(ContentFilter, HostileAndBrokenInput) {
  kiv::test::TTempDir temp;
  const std::string broken = temp.File("broken.docx");
  // The bytes begin like a ZIP entry but no archive follows, so a check of the first bytes alone
  // would accept the file. Opening it must throw and leave the reader not ready.
  WriteBytes(broken, "PK\x03\x04 this is no zip");
  TIFilterSearch reader;
  EXPECT_THROW(reader.InitializeForFile(broken), EOSError);
  EXPECT_FALSE(reader.IsReady());

  const std::string secret = temp.File("secret.txt");
  // The file named by the entity really exists and has a distinctive text, so a parser that
  // resolved the entity would show it in the result.
  WriteBytes(secret, "TOPSECRET");
  const std::string doctype = "<!DOCTYPE x [<!ENTITY e SYSTEM \"file://" + secret + "\">]>";
  const std::string odt = temp.File("entity.odt");
  WriteZip(odt, {{"content.xml", Odt("<text:p>before &e; after</text:p>", doctype)}});
  std::string text = FilterText(odt);
  EXPECT_EQ(text.find("TOPSECRET"), std::string::npos) << text;
  // Leaving out the entity must not cost the paragraph its own text.
  EXPECT_NE(text.find("before"), std::string::npos) << text;

  // A missing file is treated differently from a damaged one: initializing does not throw, and
  // only IsReady tells that there is nothing to read.
  TIFilterSearch missing;
  missing.InitializeForFile(temp.File("missing.docx"));
  EXPECT_FALSE(missing.IsReady());
}
