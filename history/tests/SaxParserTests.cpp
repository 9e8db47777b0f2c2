/*
 * Runs the SAX parser over data files, literal texts and awkward streams and compares what it
 * reports with expected logs. A recording subclass of the parser turns the callbacks into text
 * lines and keeps error reports and skipped entities in separate lists, so a test parses once and
 * then inspects those lists. One stream limits the bytes per read and another fails after its
 * first read. Parses that must fail go through a helper that returns the exception, whose message,
 * code and inner exception are then checked against the parser's last error.
 */
#include "history/Kiv.XML.Parser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace kiv;

namespace {

// KIV_TEST_DATA replaces the data folder; without it, the folder "data" beside this source file is
// used. An empty name gives the path of the "sax" folder itself, which the unreadable-input test
// uses as its folder case.
std::string SaxParserDataFile(const std::string& pName) {
  const char* dir = std::getenv("KIV_TEST_DATA");
  std::string base = dir ? dir : std::string(__FILE__).substr(0, std::string(__FILE__).rfind('/')) + "/data";
  return base + "/sax/" + pName;
}

// Binary mode keeps the bytes as they are on disk. A path that cannot be opened gives an empty
// string here, not an error.
std::string SaxParserReadFile(const std::string& pPath) {
  std::ifstream in(pPath, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a parse that must fail and hands back its exception.
template <class F>
EOleException ParseFailure(F&& pParse) {
  try {
    pParse();
  } catch (const EOleException& e) {
    return e;
  }
  // The failure is recorded without leaving the test, so a blank exception is returned and the
  // caller's own checks still run on it.
  ADD_FAILURE() << "parsed without an error";
  return EOleException({}, 0);
}

// Hands out at most pChunk bytes per read, so that every boundary falls somewhere else.
class TTrickleStream : public TStream {
public:
  TTrickleStream(std::string pBytes, int64_t pChunk) : fBytes(std::move(pBytes)), fChunk(pChunk) {}
  int64_t Read(void* pBuffer, int64_t pCount) override {
    // The smallest of the caller's buffer, the chunk and what is left. Five bytes with a chunk of
    // 2 come as 2, 2, 1 and then 0, which marks the end.
    int64_t n = std::min({pCount, fChunk, static_cast<int64_t>(fBytes.size() - fPosition)});
    std::memcpy(pBuffer, fBytes.data() + fPosition, static_cast<size_t>(n));
    fPosition += static_cast<size_t>(n);
    return n;
  }

private:
  std::string fBytes;
  int64_t fChunk;
  size_t fPosition = 0;
};

// Gives its bytes, then fails.
class TFailingStream : public TStream {
public:
  explicit TFailingStream(std::string pBytes) : fBytes(std::move(pBytes)) {}
  int64_t Read(void* pBuffer, int64_t pCount) override {
    // The first read gives what fits into the caller's buffer; each later one throws with system
    // code 21, which the test expects to find again in the parser's error code.
    if (fDone) throw EOSError("The device is not ready.", 21);
    fDone = true;
    size_t n = std::min(static_cast<size_t>(pCount), fBytes.size());
    std::memcpy(pBuffer, fBytes.data(), n);
    return static_cast<int64_t>(n);
  }

private:
  std::string fBytes;
  bool fDone = false;
};

// Writes every callback into one log line; adjacent character data is joined, since the parser
// may deliver one text in several pieces.
class TRecordingParser : public TxmlParserMS {
public:
  // The callbacks capture this object and append to its log. A test that sets a callback of its
  // own replaces the one made here, so those events are then missing from the log.
  TRecordingParser() {
    SetOnStartDocument([this] { Log.push_back("startDocument"); });
    SetOnEndDocument([this] { Log.push_back("endDocument"); });
    SetOnStartElement([this](const std::string& pURI, const std::string& pLocal, const std::string& pQName,
                             const TSAXAttributes& pAttributes) {
      std::string line = "<" + pQName;
      // The namespace part is written only if there is a URI or the local name differs from the
      // qualified one: "<Report" stays short, while k:Root becomes "<k:Root {urn:kiv}Root".
      if (!pURI.empty() || pLocal != pQName) line += " {" + pURI + "}" + pLocal;
      for (size_t i = 0; i < pAttributes.GetLength(); ++i)
        line += " " + pAttributes.GetQName(i) + "=" + pAttributes.GetValue(i);
      Log.push_back(line + ">");
    });
    SetOnEndElement([this](const std::string&, const std::string&, const std::string& pQName) {
      Log.push_back("</" + pQName + ">");
    });
    SetOnCharacters([this](const std::string& pChars) {
      // A piece that follows another piece is appended to the same line. Any other event in
      // between starts a new "text:" line, so the log does not depend on how the parser splits a
      // text.
      if (!Log.empty() && Log.back().starts_with("text:"))
        Log.back() += pChars;
      else
        Log.push_back("text:" + pChars);
    });
  }

  int FatalReports() const {
    int n = 0;
    for (const TXMLError& e : Errors) n += e.FatalError ? 1 : 0;
    return n;
  }
  bool LogContains(const std::string& pText) const {
    for (const std::string& line : Log)
      if (line.find(pText) != std::string::npos) return true;
    return false;
  }

  // Parses from memory, through the same stream overload that the trickling stream uses.
  void ParseText(const std::string& pText) {
    TBytesStream stream(pText);
    Parse(stream);
  }

  using TxmlParserMS::CreateXMLReader;
  using TxmlParserMS::HasXMLReader;
  using TxmlParserMS::ReleaseXMLReader;

  std::vector<std::string> Log;
  std::vector<TXMLError> Errors;
  std::vector<std::string> Skipped;
  bool ThrowOnError = false;

protected:
  void HandleError(const TXMLError& pError) override {
    // The report is stored before the throw, so the error that stopped the parse can still be
    // counted afterwards.
    Errors.push_back(pError);
    if (ThrowOnError) throw EAbort("stopped by the error hook");
  }
  void skippedEntity(const std::string& strName) override { Skipped.push_back(strName); }
};

// The full log of order.xml, shared by the file, stream and truncation tests. Attribute values and
// text stand here decoded, and the white space between elements counts as text.
const std::vector<std::string> OrderLog = {
    "startDocument",
    "<Report Version=2>",
    "text:\n  ",
    "<k:Root {urn:kiv}Root Type=TRoot Path=/data/a & b>",
    "text:\n    ",
    "<Folder name=x&y>",
    "text:size < 10<raw>",
    "</Folder>",
    "text:\n    ",
    "<Empty>",
    "</Empty>",
    "text:\n  ",
    "</k:Root>",
    "text:\n",
    "</Report>",
    "endDocument",
};

TEST(SaxParserTest, FileCallbacksComeInDocumentOrder) {
  auto p = Make<TRecordingParser>();
  p->Parse(SaxParserDataFile("order.xml"));
  EXPECT_EQ(p->Log, OrderLog);
  EXPECT_TRUE(p->Errors.empty());
  EXPECT_EQ(p->LastError().ErrorMessage, "");
}

TEST(SaxParserTest, StreamGivesTheSameCallbacksWhateverTheReadSize) {
  const std::string text = SaxParserReadFile(SaxParserDataFile("order.xml"));
  // One byte per read puts a boundary inside each tag, name and reference; the larger sizes move
  // the boundaries elsewhere. The log must be the same for all of them.
  for (int64_t chunk : {1, 2, 3, 7, 64, 100000}) {
    SCOPED_TRACE(chunk);
    auto p = Make<TRecordingParser>();
    TTrickleStream stream(text, chunk);
    p->Parse(stream);
    EXPECT_EQ(p->Log, OrderLog);
  }
}

// A value far longer than one read arrives whole.
TEST(SaxParserTest, AnAttributeOfManyReadsArrivesWhole) {
  // 24 << 20 is 25,165,824 characters. The chunk of 1 << 30 is larger than the text, so the stream
  // imposes no limit and only the parser's own request size divides the input.
  const std::string value(24 << 20, 'v');
  const std::string text = "<r a=\"" + value + "\"><s/></r>";
  auto p = Make<TRecordingParser>();
  TTrickleStream stream(text, 1 << 30);
  p->Parse(stream);
  // Start and end of the document plus two lines for each of the two elements. The assertion stops
  // the test before the indexed checks if lines are missing.
  ASSERT_EQ(p->Log.size(), 6u);
  EXPECT_EQ(p->Log[1], "<r a=" + value + ">");
  EXPECT_EQ(p->Log[2], "<s>");
  EXPECT_TRUE(p->Errors.empty());
}

TEST(SaxParserTest, Utf16DocumentArrivesAsUtf8) {
  const std::u16string doc = u"\uFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?><r n=\"\u00e4\u20ac\">\U0001F600</r>";
  std::string bytes;
  // Writes each code unit low byte first, so the mark U+FEFF becomes FF FE and announces
  // little-endian. U+1F600 takes two units and therefore two passes, four bytes. Reading one byte
  // at a time then splits every unit.
  for (char16_t c : doc) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  auto p = Make<TRecordingParser>();
  TTrickleStream stream(bytes, 1);
  p->Parse(stream);
  EXPECT_EQ(p->Log, (std::vector<std::string>{"startDocument", "<r n=\u00e4\u20ac>", "text:\U0001F600", "</r>",
                                               "endDocument"}));
}

TEST(SaxParserTest, WithoutCallbacksTheWholeDocumentIsStillRead) {
  // The plain parser has no callback set, so events have nowhere to go. That the second file still
  // fails shows that the input is parsed in full and not skipped for want of listeners.
  auto p = Make<TxmlParserMS>();
  EXPECT_NO_THROW(p->Parse(SaxParserDataFile("order.xml")));
  EXPECT_THROW(p->Parse(SaxParserDataFile("entity-internal.xml")), EOleException);
  EXPECT_TRUE(p->LastError().FatalError);
}

TEST(SaxParserTest, DeepTreesAreRead) {
  constexpr int depth = 1500;
  std::string text;
  for (int i = 0; i < depth; ++i) text += "<Folder>";
  for (int i = 0; i < depth; ++i) text += "</Folder>";
  auto p = Make<TRecordingParser>();
  p->ParseText(text);
  // 1500 start lines, 1500 end lines and the two document lines make 3002.
  EXPECT_EQ(p->Log.size(), 2u * depth + 2);
  EXPECT_TRUE(p->Errors.empty());
}

TEST(SaxParserTest, AttributeAccess) {
  auto p = Make<TRecordingParser>();
  bool checked = false;
  // A failing ASSERT inside the lambda leaves only the lambda. The flag set on its last line lets
  // the test notice that, and also notice a callback that never came.
  p->SetOnStartElement([&](const std::string&, const std::string&, const std::string&, const TSAXAttributes& a) {
    ASSERT_EQ(a.GetLength(), 3u); // the namespace declaration is no attribute
    EXPECT_EQ(a.GetQName(1), "k:Size");
    EXPECT_EQ(a.GetLocalName(1), "Size");
    EXPECT_EQ(a.GetURI(1), "urn:kiv");
    EXPECT_EQ(a.GetValue(1), "12");
    EXPECT_EQ(a.GetIndexFromQName("k:Size"), 1u);
    EXPECT_EQ(a.GetIndexFromName("urn:kiv", "Size"), 1u);
    EXPECT_EQ(a.GetIndexFromQName("Size"), TSAXAttributes::npos);
    EXPECT_EQ(a.GetIndexFromQName("path"), TSAXAttributes::npos); // names compare exactly
    EXPECT_EQ(a.GetValueFromQName("Path"), "/a");
    // A failed lookup must leave the output variable alone, while an attribute that is present but
    // empty must overwrite it. The starting text tells the two apart.
    std::string value = "unchanged";
    EXPECT_FALSE(a.TryGetValueFromQName("Missing", value));
    EXPECT_EQ(value, "unchanged");
    EXPECT_TRUE(a.TryGetValueFromQName("Empty", value));
    EXPECT_EQ(value, "");
    EXPECT_THROW(a.GetValueFromQName("Missing"), EInvalidArgumentValue);
    EXPECT_THROW(a.GetValue(3), EArgumentOutOfRangeException);
    checked = true;
  });
  p->ParseText(R"(<r xmlns:k="urn:kiv" Path="/a" k:Size="12" Empty=""/>)");
  EXPECT_TRUE(checked);
}

// References are decoded exactly once: "&amp;#38;" becomes "&#38;" and is not decoded again to
// "&". A literal tab or line break in an attribute value becomes a blank, as XML prescribes.
TEST(SaxParserTest, AttributeValuesAreDecoded) {
  struct {
    const char* Written;
    const char* Value;
  } cases[] = {
      {"a &amp; b", "a & b"},
      {"&#38;&#x26;", "&&"},
      {"&amp;#38;", "&#38;"},
      {"&amp;amp;", "&amp;"},
      {"&lt;&gt;&quot;&apos;", "<>\"'"},
      {"tab\tline\nend", "tab line end"},
      {"&#x10FFFF;", "\U0010FFFF"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Written);
    auto p = Make<TRecordingParser>();
    // A value no case expects, so a callback that never ran does not pass for the empty value of
    // the last case.
    std::string value = "none";
    p->SetOnStartElement([&](const std::string&, const std::string&, const std::string&, const TSAXAttributes& a) {
      value = a.GetValueFromQName("v");
    });
    p->ParseText(std::string("<r v=\"") + c.Written + "\"/>");
    EXPECT_EQ(value, c.Value);
  }
}

TEST(SaxParserTest, EntitiesAreNeverExpanded) {
  for (const char* file : {"entity-internal.xml", "entity-external.xml", "billion-laughs.xml"}) {
    SCOPED_TRACE(file);
    auto p = Make<TRecordingParser>();
    EXPECT_THROW(p->Parse(SaxParserDataFile(file)), EOleException);
    // The three markers stand for replacement text; none may appear in a tag, an attribute or
    // character data that reached the callbacks before the parse failed.
    EXPECT_FALSE(p->LogContains("EXPANDED"));
    EXPECT_FALSE(p->LogContains("SECRET"));
    EXPECT_FALSE(p->LogContains("lollol"));
    ASSERT_EQ(p->FatalReports(), 1);
    EXPECT_NE(p->LastError().ErrorMessage.find("not defined"), std::string::npos) << p->LastError().ErrorMessage;
    EXPECT_GT(p->LastError().Line, 1);
  }
}

TEST(SaxParserTest, ExternalDtdIsNotLoaded) {
  // The DTD exists but is broken: loading it would report errors and give a default attribute.
  auto p = Make<TRecordingParser>();
  p->Parse(SaxParserDataFile("dtd-external.xml"));
  EXPECT_EQ(p->Log, (std::vector<std::string>{"startDocument", "<Report>", "text:before  after", "</Report>",
                                               "endDocument"}));
  // The reference is handed to the skipped-entity hook instead of being replaced. The recorder
  // joins the text on both sides of it, which leaves the two blanks in "before  after".
  EXPECT_EQ(p->Skipped, std::vector<std::string>{"fromdtd"});
  EXPECT_EQ(p->FatalReports(), 0);

  auto q = Make<TRecordingParser>();
  q->Parse(SaxParserDataFile("dtd-network.xml"));
  EXPECT_TRUE(q->LogContains("<Report>"));
  EXPECT_EQ(q->FatalReports(), 0);
}

TEST(SaxParserTest, MalformedDocumentsFailWithOneFatalReport) {
  struct {
    const char* Name;
    std::string Text;
    // The line where the error must be reported, counted from 1: "<r>\n\n&nope;</r>" has two line
    // breaks before the reference, hence 3.
    int32_t Line;
  } cases[] = {
      {"mismatched tag", "<r>\n<a></r>", 2},
      {"not XML", "just text", 1},
      {"two roots", "<r/>\n<r/>", 2},
      {"duplicate attribute", "<r a='1' a='2'/>", 1},
      {"unquoted attribute", "<r a=1/>", 1},
      {"bad UTF-8", "<r>\xff\xfe</r>", 1},
      {"control character", "<r>\x01</r>", 1},
      {"undefined entity", "<r>\n\n&nope;</r>", 3},
      {"ampersand alone", "<r a='&'/>", 1},
      {"broken off", "<r><a>text", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto p = Make<TRecordingParser>();
    EOleException e = ParseFailure([&] { p->ParseText(c.Text); });
    // The thrown exception and the stored last error describe the same failure, and the error hook
    // saw it exactly once.
    EXPECT_EQ(e.Message(), p->LastError().ErrorMessage);
    EXPECT_EQ(e.ErrorCode, p->LastError().ErrorCode);
    ASSERT_EQ(p->Errors.size(), 1u);
    EXPECT_TRUE(p->LastError().FatalError);
    EXPECT_FALSE(p->LastError().ErrorMessage.empty());
    EXPECT_EQ(p->LastError().Line, c.Line);
    EXPECT_GT(p->LastError().Column, 0);
    EXPECT_FALSE(p->LogContains("endDocument"));
  }
}

TEST(SaxParserTest, DocumentWithoutRootElementHasItsOwnCode) {
  // All three inputs end before a root element, with nothing, only a declaration or only a
  // comment, and must share one error code.
  for (const char* text : {"", "<?xml version=\"1.0\"?>\n", "<!-- only a comment -->"}) {
    SCOPED_TRACE(text);
    auto p = Make<TRecordingParser>();
    EXPECT_THROW(p->ParseText(text), EOleException);
    EXPECT_EQ(p->FatalReports(), 1);
    EXPECT_EQ(p->LastError().ErrorCode, xmlErrorNoRootElement);
  }
}

TEST(SaxParserTest, EveryTruncationFailsCleanly) {
  const std::string text = SaxParserReadFile(SaxParserDataFile("order.xml"));
  // The position just behind the root's end tag. Any shorter prefix lacks at least the closing ">"
  // and must fail; what follows the root is optional, so longer prefixes would already be complete
  // documents.
  const size_t complete = text.rfind("</Report>") + std::strlen("</Report>");
  for (size_t length = 0; length < complete; ++length) {
    SCOPED_TRACE(length);
    auto p = Make<TRecordingParser>();
    EXPECT_THROW(p->ParseText(text.substr(0, length)), EOleException);
    ASSERT_EQ(p->FatalReports(), 1);
    EXPECT_GT(p->LastError().Line, 0);
    EXPECT_FALSE(p->LogContains("endDocument"));
  }
  auto p = Make<TRecordingParser>();
  p->ParseText(text.substr(0, complete));
  EXPECT_EQ(p->Log, OrderLog);
}

TEST(SaxParserTest, NonFatalReportsAreCapped) {
  std::string text = "<r>";
  // Each element uses an undeclared prefix, which is an error that does not end the parse. Fifty
  // more than the limit are written, yet the hook hears only up to the limit and the document is
  // read to its end.
  for (int i = 0; i < TxmlParserMS::MaxErrorReports + 50; ++i) text += "<u:a/>";
  text += "</r>";
  auto p = Make<TRecordingParser>();
  p->ParseText(text);
  EXPECT_EQ(p->Errors.size(), static_cast<size_t>(TxmlParserMS::MaxErrorReports));
  EXPECT_EQ(p->FatalReports(), 0);
  EXPECT_EQ(p->Log.back(), "endDocument");
}

TEST(SaxParserTest, HandlerExceptionEndsTheParse) {
  auto p = Make<TRecordingParser>();
  int elements = 0;
  p->SetOnStartElement([&](const std::string&, const std::string& pLocal, const std::string&, const TSAXAttributes&) {
    ++elements;
    // Report is the first element and Root the second, so the count stops at 2. The exception
    // leaves the parse wrapped: the outer one has the parser's own code, the inner one keeps the
    // original class.
    if (pLocal == "Root") throw EConvertError("'x' is not a valid integer value");
  });
  EOleException e = ParseFailure([&] { p->Parse(SaxParserDataFile("order.xml")); });
  EXPECT_EQ(e.ErrorCode, xmlErrorUnexpected);
  EXPECT_EQ(e.Message(), "'x' is not a valid integer value");
  EXPECT_EQ(ExceptionClassName(e.InnerException()), "EConvertError");
  EXPECT_EQ(elements, 2);
  EXPECT_EQ(p->Log, (std::vector<std::string>{"startDocument", "text:\n  "}));
  EXPECT_EQ(p->LastError().ErrorCode, xmlErrorUnexpected);

  // The object is usable again afterwards, also after its reader was released.
  p->SetOnStartElement(nullptr);
  p->ReleaseXMLReader();
  EXPECT_FALSE(p->HasXMLReader());
  p->Log.clear();
  p->Parse(SaxParserDataFile("order.xml"));
  EXPECT_TRUE(p->HasXMLReader());
  EXPECT_EQ(p->Log.back(), "endDocument");
}

TEST(SaxParserTest, ErrorHookExceptionEndsTheParse) {
  // The first text raises a non-fatal report, the second a fatal one. In both, the hook's
  // exception must win, end the parse and cause no second report.
  for (const char* text : {"<r><u:a/><b/></r>", "<r><a></r>"}) {
    SCOPED_TRACE(text);
    auto p = Make<TRecordingParser>();
    p->ThrowOnError = true;
    EOleException e = ParseFailure([&] { p->ParseText(text); });
    EXPECT_EQ(e.ErrorCode, xmlErrorUnexpected);
    EXPECT_EQ(ExceptionClassName(e.InnerException()), "EAbort");
    EXPECT_EQ(p->Errors.size(), 1u);
    EXPECT_FALSE(p->LogContains("<b>"));
  }
}

TEST(SaxParserTest, NestedParseOfTheSameObjectIsRefused) {
  auto p = Make<TRecordingParser>();
  // The inner parse starts while the outer one is still delivering startDocument. Its refusal
  // travels out through the callback, so it appears as the inner exception of the outer failure.
  p->SetOnStartDocument([&] { p->ParseText("<x/>"); });
  EOleException e = ParseFailure([&] { p->ParseText("<r/>"); });
  EXPECT_EQ(ExceptionClassName(e.InnerException()), "EInvalidOperation");
}

TEST(SaxParserTest, UnreadableInputIsAnError) {
  struct {
    const char* Name;
    std::string Path;
  } files[] = {{"missing", SaxParserDataFile("no-such-file.xml")}, {"folder", SaxParserDataFile("")}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.Name);
    auto p = Make<TRecordingParser>();
    EOleException e = ParseFailure([&] { p->Parse(f.Path); });
    // The upper 16 bits mark a read failure and the lower 16 carry the system's error number; the
    // mask leaves only the mark, as the number differs between the two cases.
    EXPECT_EQ(e.ErrorCode & 0xFFFF0000, xmlErrorReadFailureBase);
    EXPECT_FALSE(e.Message().empty());
    EXPECT_EQ(p->LastError().ErrorMessage, e.Message());
    EXPECT_TRUE(p->Log.empty());
  }

  auto p = Make<TRecordingParser>();
  // The seven bytes arrive on the first read, so the failure comes in the middle of an open
  // document and its code 21 appears in the lower bits.
  TFailingStream stream("<r><a/>");
  EOleException e = ParseFailure([&] { p->Parse(stream); });
  EXPECT_EQ(e.ErrorCode, xmlErrorReadFailureBase | 21);
  EXPECT_EQ(ExceptionClassName(e.InnerException()), "EOSError");
  EXPECT_FALSE(p->LogContains("endDocument"));
}

} // namespace
