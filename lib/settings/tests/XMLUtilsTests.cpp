/*
 * Checks the XML helpers below the options reader: the streaming writer, the encoding of
 * characters XML cannot hold, entity escaping and decoding, typed values in a DOM tree, and
 * whole-file functions. Most tests compare exact bytes, because these forms are what ends up in
 * files on disk. Where a writer and a reader belong together, the text goes through both and must
 * come back unchanged, apart from the few losses the tests spell out. The parser is also given
 * documents it has to refuse.
 */
#include "lib/settings/Kiv.XMLUtils.h"
#include "lib/settings/Kiv.XMLUtils.Entities.h"

#include "testsupport/Kiv.Test.Settings.h"

#include <libxml/tree.h>

using namespace kiv;
using kiv::testing::TSettingsTest;

class SettingsXMLUtils : public TSettingsTest {
protected:
  std::string WriteStream(bool pIndent, bool pShortForm) {
    std::string path = Path("out/stream.xml");
    TXMLFileStream s(path, false);
    // The format options are set before StartDocument, so they hold from the first byte written.
    s.Indent = pIndent;
    s.EmptyShortForm = pShortForm;
    s.StartDocument();
    TXMLAttributes a;
    a.AddAttribute("Name", "say \"hi\" & go");
    s.StartElement("Outer", &a);
    s.AddElement("Inner", "x < y");
    s.AddElement("Empty");
    s.EndElement("Outer");
    s.EndDocument();
    // The stream object still exists when the file is read, so EndDocument must already have
    // brought all of the text to disk.
    return ReadFile(path);
  }
};

TEST_F(SettingsXMLUtils, StreamWriterOutputWithAndWithoutIndentation) {
  const std::string prolog = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>";
  // Indentation here means line breaks only: each element starts on its own line, with no leading
  // blanks. The declaration does not end in a line break when it is off.
  EXPECT_EQ(WriteStream(true, false), prolog +
                                          "\n<Outer Name=\"say &quot;hi&quot; &amp; go\">\n<Inner>x &lt; y</Inner>\n"
                                          "<Empty></Empty>\n</Outer>\n");
  EXPECT_EQ(WriteStream(false, true),
            prolog + "<Outer Name=\"say &quot;hi&quot; &amp; go\"><Inner>x &lt; y</Inner><Empty/></Outer>");
}

TEST_F(SettingsXMLUtils, StreamWriterAppendsWithoutSecondDeclarationAndWritesFileTimes) {
  std::string path = Path("out/append.xml");
  // The second pass opens a file that already has content. A second declaration in the middle
  // would make it unparsable, so StartDocument must leave it out.
  for (int i = 0; i < 2; ++i) {
    TXMLFileStream s(path, true);
    s.StartDocument();
    // The 64-bit time is split into halves: the low one is 0x80000000, written as 2147483648 and
    // not as a negative number, and the high one is 1.
    s.WriteFileTimeToXMLFile("T", 0x00000001'80000000ull);
    s.EndDocument();
  }
  std::string text = ReadFile(path);
  EXPECT_EQ(text.find("<?xml"), 0u);
  EXPECT_EQ(text.find("<?xml", 1), std::string::npos);
  EXPECT_NE(text.find("<T Low=\"2147483648\" High=\"1\"></T>"), std::string::npos);
  TXMLFileStream unstarted(Path("out/never.xml"), false);
  // Writing before StartDocument is a usage error and throws instead of producing a file without a
  // declaration.
  EXPECT_THROW(unstarted.Characters("x"), EInvalidOperation);
}

TEST_F(SettingsXMLUtils, TextsXmlCannotHoldAreWrittenReversibly) {
  // The second text has an explicit length of 10, so it keeps the NUL in the middle and takes the
  // literal's terminator as a NUL at the end. The fifth contains characters the encoding itself
  // uses as output, which must not be mistaken for encoded bytes on the way back.
  const std::string cases[] = {
      "plain text",
      std::string("nul\0and\x01\x1f", 10),
      "bad \xff\xfe bytes \xC3",
      "tab\tlf\ncr\r",
      "pictures \xE2\x90\x81 and escape \xEF\x9C\x80 and \xEF\x9E\x80",
      "\xEF\xBF\xBF",
  };
  for (const auto& text : cases) {
    std::string encoded = EncodeXmlText(text);
    // U+FFFF alone is lost and becomes a question mark. The other texts must come back byte for
    // byte.
    EXPECT_EQ(DecodeXmlText(encoded), text == "\xEF\xBF\xBF" ? "?" : text);
    // The streamed form parses as XML 1.0.
    std::string path = Path("out/chars.xml");
    {
      // The inner block ends the stream's life without EndDocument, so its destructor has to
      // complete the file before it is read.
      TXMLFileStream s(path, false);
      s.StartDocument();
      TXMLAttributes a;
      a.AddAttribute("A", text);
      s.AddElement("E", text, &a);
    }
    TXMLDocument doc;
    std::string error;
    EXPECT_TRUE(doc.LoadFromBytes(ReadFile(path), error)) << error;
  }
  EXPECT_EQ(EncodeXmlText("plain"), "plain");
  // Plain runs around what is encoded stay in place.
  EXPECT_EQ(EncodeXmlText("ab\x01" "cd\xff" "ef\tg"), "ab\xE2\x90\x81" "cd\xEF\x9F\xBF" "ef\tg");
}

TEST_F(SettingsXMLUtils, NumericReferencesAndInvalidCharacterFilter) {
  EXPECT_EQ(TXMLUtils::ConvertToNumericCharacterReference("caf\xC3\xA9"), "caf&#233;");
  // The reference is written per UTF-16 unit: U+1F600 splits into the surrogates 0xD83D and
  // 0xDE00, which are 55357 and 56832.
  EXPECT_EQ(TXMLUtils::ConvertToNumericCharacterReference("\xF0\x9F\x98\x80"), "&#55357;&#56832;");
  // Forbidden characters go whether they stand as raw bytes or as references. The content of a
  // CDATA section is passed through untouched, so the same byte stays inside it and is dropped
  // right after it.
  struct {
    std::string in, out;
  } cases[] = {
      {"a\x01" "b&#x1;c", "abc"},
      {"<![CDATA[\x01]]>\x01", "<![CDATA[\x01]]>"},
      {"t\tl\nr\r", "t\tl\nr\r"},
      {"&#x9;&#xA;&#xD;&#x41;", "&#x9;&#xA;&#xD;&#x41;"},
      {"&#xd800;&#xFFFE;&#x110000;&#x1B;", "&#x1B;"},
      {"x\xEF\xBF\xBFy", "xy"},
  };
  for (const auto& c : cases) EXPECT_EQ(TXMLUtils::FilterInvalidChars(c.in), c.out) << c.in;
}

TEST_F(SettingsXMLUtils, OneEscaperAndOneDecoderForTheMarkupCharacters) {
  const std::string text = "a&b<c>d\"e'f\tg\nh\ri";
  EXPECT_EQ(EscapeXMLEntities(text, TXMLEscapes::Text), "a&amp;b&lt;c&gt;d\"e'f\tg\nh\ri");
  EXPECT_EQ(EscapeXMLEntities(text, TXMLEscapes::Quotes), "a&amp;b&lt;c&gt;d&quot;e'f\tg\nh\ri");
  // A parser turns raw tabs and line breaks in an attribute into blanks, so this mode writes them
  // as numeric references.
  EXPECT_EQ(EscapeXMLEntities(text, TXMLEscapes::Attribute), "a&amp;b&lt;c&gt;d&quot;e'f&#9;g&#10;h&#13;i");
  EXPECT_EQ(EscapeXMLText(text, true), EscapeXMLEntities(text, TXMLEscapes::Attribute));
  // The second sample already looks escaped. Its ampersands must be escaped again, or decoding
  // would return different text.
  for (TXMLEscapes escapes : {TXMLEscapes::Text, TXMLEscapes::Quotes, TXMLEscapes::Attribute})
    for (const std::string& sample : {text, std::string("&amp;&#38;"), std::string(), std::string("plain")})
      EXPECT_EQ(DecodeXMLEntities(EscapeXMLEntities(sample, escapes)), sample) << sample;
  // Decoding makes a single pass, so the first case stops at the entity text. Numbers that are
  // zero, surrogates, above 1114111 or too long for 32 bits stay as written, as do unfinished
  // references and names in the wrong case.
  struct {
    const char* Text;
    const char* Decoded;
  } cases[] = {
      {"&#38;lt;", "&lt;"},       {"&#0;&#55296;&#1114112;", "&#0;&#55296;&#1114112;"},
      {"&#1114111;", "\xF4\x8F\xBF\xBF"}, {"&#12345678901;", "&#12345678901;"},
      {"&#65", "&#65"},           {"&", "&"},
      {"x&apos;&quot;y", "x'\"y"}, {"&AMP;", "&AMP;"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeXMLEntities(c.Text), c.Decoded) << c.Text;
}

TEST_F(SettingsXMLUtils, DomValuesAndStringLists) {
  auto doc = TKIVXMLDomElement::CreateDOMDocumentSecure();
  TXMLNode* root = doc->CreateElement("Root");
  doc->SetRoot(root);
  TXMLNode* name = TKIVXMLDomElement::GetSubNode("Name", root, doc.Get(), true);
  // The lookup ignores case and must return the existing node instead of creating a second one
  // beside it.
  EXPECT_EQ(TKIVXMLDomElement::GetSubNode("NAME", root, doc.Get(), true), name);
  TKIVXMLDomElement::WriteFloat("F", root, doc.Get(), 1.5);
  TKIVXMLDomElement::WriteBool("B", root, doc.Get(), true);
  double f = 0;
  bool b = false;
  EXPECT_TRUE(TKIVXMLDomElement::ReadFloat("f", root, doc.Get(), f, 0));
  EXPECT_EQ(f, 1.5);
  EXPECT_TRUE(TKIVXMLDomElement::ReadBool("B", root, doc.Get(), b, false));
  EXPECT_TRUE(b);
  // A missing node yields false and the default, 7. A node that is present but unreadable, like
  // the comma number below, throws instead.
  EXPECT_FALSE(TKIVXMLDomElement::ReadFloat("Missing", root, doc.Get(), f, 7));
  EXPECT_EQ(f, 7);
  TKIVXMLDomElement::WriteString("Bad", root, doc.Get(), "1,5", false);
  EXPECT_THROW(TKIVXMLDomElement::ReadFloat("Bad", root, doc.Get(), f, 0), EConvertError);

  TXMLNode* list = TKIVXMLDomElement::GetSubNode("List", root, doc.Get(), true);
  // A list may also be stored in one node with semicolons between entries. Quotes protect a
  // semicolon that belongs to an entry.
  TKIVXMLDomElement::WriteString("DelimitedText", list, doc.Get(), "\"a;b\";c", false);
  std::vector<std::string> strings;
  EXPECT_TRUE(TKIVXMLDomElement::ReadStrings(strings, list, doc.Get()));
  EXPECT_EQ(strings, (std::vector<std::string>{"a;b", "c"}));
}

TEST_F(SettingsXMLUtils, OutsideXmlIsParsedSafely) {
  // The entity b would expand to only fifty letters. The document is refused for having a type
  // declaration at all, not for its size.
  const std::string entities =
      "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]><r>&b;</r>";
  const std::string external = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r>&x;</r>";
  for (const auto& text : {entities, external}) {
    TXMLDocument doc;
    std::string error;
    EXPECT_FALSE(doc.LoadFromBytes(text, error));
    EXPECT_EQ(error, "Document type declarations are not allowed.");
    EXPECT_EQ(doc.Root(), nullptr);
  }
  TXMLDocument doc;
  std::string error;
  EXPECT_FALSE(doc.LoadFromBytes(std::string(MaxXMLFileSize + 1, ' '), error));
}

TEST_F(SettingsXMLUtils, FileFunctions) {
  std::string empty = Path("data/empty.xml");
  WriteFile(empty, "");
  auto doc = TXMLUtils::ReadXMLDocumentFromFile(empty, true);
  ASSERT_TRUE(doc);
  // An empty file gives a document without a root, while a missing or broken one gives no document
  // at all. Callers have to check both.
  EXPECT_EQ(doc->Root(), nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(doc->Doc()->version), "1.0");
  EXPECT_FALSE(TXMLUtils::ReadXMLDocumentFromFile(Path("data/none.xml"), true));
  WriteFile(Path("data/broken.xml"), "<a><b></a>");
  EXPECT_FALSE(TXMLUtils::ReadXMLDocumentFromFile(Path("data/broken.xml"), false));
  EXPECT_FALSE(TXMLUtils::IsValidXMLFile(Path("data/broken.xml")));

  std::string options = Path("data/GlobalOptions.xml");
  WriteFile(options, "<GlobalOptions><ScanHistoryFile>/old/path</ScanHistoryFile></GlobalOptions>");
  EXPECT_TRUE(TXMLUtils::IsValidXMLFile(options));
  // The dotted path names the root and then the child. Empty content leaves the element in place,
  // and a path that is not found returns false without creating anything.
  EXPECT_TRUE(TXMLUtils::ReplaceTagContent(options, "GlobalOptions.ScanHistoryFile", ""));
  EXPECT_FALSE(TXMLUtils::ReplaceTagContent(options, "GlobalOptions.Missing", "x"));
  EXPECT_NE(ReadFile(options).find("<ScanHistoryFile/>"), std::string::npos);

  auto written = TKIVXMLDomElement::GetXMLDocumentByXMLString("<a x=\"1\"/>");
  // The folder data/sub does not exist yet, so writing has to create it.
  EXPECT_TRUE(TXMLUtils::WriteXMLDocumentToFile(written.Get(), Path("data/sub/w.xml")));
  EXPECT_TRUE(TXMLUtils::IsValidXMLFile(Path("data/sub/w.xml")));
  EXPECT_EQ(TXMLUtils::GetValueFromAttributeByQName({{"x", "1"}}, "x", "d"), "1");
  EXPECT_EQ(TXMLUtils::GetValueFromAttributeByQName({}, "x", "d"), "d");
}
