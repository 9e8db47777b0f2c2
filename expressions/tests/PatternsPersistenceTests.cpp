/*
 * Checks that patterns survive being stored and loaded through XML files, text imports and options
 * sections. The fixture supplies a temporary folder, a writer that returns the XML text and a
 * reader that rebuilds a list from it. The options tests need no folder, because they write to and
 * read from one reader-writer object. Comparisons go entry by entry, so order, type and active
 * state matter as well as text.
 */
#include "testsupport/Kiv.Test.TempDir.h"
#include "expressions/Kiv.PatternMatchingEx.h"
#include "expressions/tests/PatternsTestSupport.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/settings/Kiv.XMLUtils.h"

#include <gtest/gtest.h>
#include <libxml/tree.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace kiv {
namespace {

using namespace kiv::testing;

// GoogleTest creates a new fixture object for each test, so files from one test are not seen by
// the next.
class PatternsPersistence : public ::testing::Test {
protected:
  void SetUp() override {
    fTemp = kiv::test::TTempDir("kiv-patterns");
    fFolder = fTemp.Path();
  }
  void TearDown() override { fTemp.Remove(); }
  kiv::test::TTempDir fTemp;

  std::string PathOf(const std::string& pName) const { return (fFolder / pName).string(); }

  // Writes the list as a complete document and returns the file's text, so that tests can inspect
  // the markup or pass it to ReadList.
  std::string WriteList(TPatternList& pList) {
    const std::string file = PathOf("list.xml");
    {
      // The enclosing block destroys the stream before the file is opened for reading. Without it,
      // the reader could see incomplete output.
      TXMLFileStream stream(file, false);
      stream.StartDocument();
      pList.WriteToXML(stream, "");
      stream.EndDocument();
    }
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // What the scan-file reader does: a list per "TPatternList", a pattern per "Pattern".
  static Ref<TPatternList> ReadList(const std::string& pXml) {
    auto document = Make<TXMLDocument>();
    std::string error;
    // ASSERT macros return without a value, so they cannot be used in a function that returns a
    // list.
    EXPECT_TRUE(document->LoadFromText(pXml, error)) << error;
    xmlNode* root = document->Root();
    EXPECT_STREQ(reinterpret_cast<const char*>(root->name), "TPatternList");
    // The flag is taken by position, not by name: it must be the first attribute of the root, with
    // "-1" for true.
    auto list = Make<TPatternList>(Attributes(root)[0].second == "-1", TPatternType::ptyInclude, false);
    // Only element nodes describe patterns; whitespace between them would appear as text nodes.
    for (xmlNode* child = root->children; child; child = child->next)
      if (child->type == XML_ELEMENT_NODE) list->Add(Ref<IPattern>(TCustomPattern::CreateForXML(Attributes(child))));
    return list;
  }

  // Returns the attributes in document order, which ReadList needs for its access to index 0.
  static TXMLSAXAttributes Attributes(xmlNode* pNode) {
    TXMLSAXAttributes result;
    for (xmlAttr* a = pNode->properties; a; a = a->next) {
      // libxml2 returns an allocated copy with entities resolved. It must be copied into the
      // result before being released with xmlFree.
      xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNode*>(a));
      result.emplace_back(reinterpret_cast<const char*>(a->name), reinterpret_cast<const char*>(value));
      xmlFree(value);
    }
    return result;
  }

  // Set from fTemp in SetUp and usable only until TearDown removes the folder.
  std::filesystem::path fFolder;
};

TEST_F(PatternsPersistence, XmlRoundTripKeepsEveryPattern) {
  auto list = Make<TPatternList>(false, TPatternType::ptyInclude, false);
  // The second entry contains characters that XML must escape, the third is inactive and the
  // fourth, at index 3, is the regular expression looked up below.
  list->AddStrings("*.txt;(-)<x\"&y>;<||\"exact\";/^A.B$/", TPatternType::ptyInclude);
  list->Add("alice", View(TViewType::vt_Owner), TPatternType::ptyExclude, TPatternClass::pcExact);
  const std::string xml = WriteList(*list);
  EXPECT_NE(xml.find("<Pattern Class=\"TWildcardPattern\" Text=\"*.txt\" Active=\"-1\" "
                     "Target_fmtid=\"{B0461F53-EAF6-4DA1-B879-BEA641BF670E}\" Target_pid=\"61\" PatternType=\"0\""),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("&quot;"), std::string::npos);

  auto back = ReadList(xml);
  // The counts must agree before the loop uses the indexes of one list on the other.
  ASSERT_EQ(back->Count(false), list->Count(false));
  for (int i = 0; i < list->Count(false); ++i) {
    // Equals also holds for the regular expression, whose case rule is lost on the way, so it does
    // not compare that rule.
    EXPECT_TRUE(back->GetItem(i)->Equals(list->GetItem(i), true)) << list->GetItem(i)->GetPattern();
    EXPECT_EQ(back->GetItem(i)->ClassType(), list->GetItem(i)->ClassType());
  }
  // The XML form does not keep the case rule: a regular expression reads back case-insensitive.
  auto regEx = dynamic_cast<TRegExPattern*>(back->GetItem(3).Get());
  ASSERT_NE(regEx, nullptr);
  EXPECT_FALSE(regEx->CaseSensitive());
}

// With no pattern elements, only the root attribute carries the information. If it were lost, the
// list would match nothing instead of everything.
TEST_F(PatternsPersistence, EmptyListThatMatchesAll) {
  auto list = Make<TPatternList>(true, TPatternType::ptyInclude, false);
  auto back = ReadList(WriteList(*list));
  EXPECT_EQ(back->Count(false), 0);
  EXPECT_TRUE(back->Matches(std::string_view("/anything")));
  // The list cannot load itself from attributes, which is why ReadList assembles it from the
  // outside.
  EXPECT_THROW(back->ReadFromXML({}), ENotImplemented);
}

TEST_F(PatternsPersistence, ElementErrorsAndOlderTargets) {
  // The older form gives the target as one number instead of the Target_fmtid and Target_pid pair,
  // and "True" is accepted for Active as well as "-1".
  const TXMLSAXAttributes older = {{"Class", "TWildcardPattern"}, {"Text", "*.a"}, {"Active", "True"},
                                   {"PatternTarget", "6"}, {"PatternType", "1"}};
  auto p = TCustomPattern::CreateForXML(older);
  EXPECT_EQ(p->GetTarget(), Target(TPatternTarget::ptaObjectName));
  EXPECT_EQ(p->GetPatternType(), TPatternType::ptyExclude);

  try {
    TCustomPattern::CreateForXML({{"Class", "TBogus"}, {"Text", "x"}});
    FAIL() << "an unknown class was accepted";
  } catch (const EUnknownValueException& e) {
    // The full message is compared, so a change to its wording must be made here too.
    EXPECT_EQ(e.Message(), "Class \"TBogus\" is no knonw class derived by TCustomPattern.");
  }
  // Each row spoils one attribute: Text is absent, Active is not a truth value, the target number
  // is out of range, the format identifier is malformed, or the pattern type is unknown. These
  // give a conversion error, unlike an unknown class.
  const TXMLSAXAttributes bad[] = {
      {{"Class", "TWildcardPattern"}, {"Active", "-1"}, {"PatternTarget", "0"}, {"PatternType", "0"}},
      {{"Class", "TWildcardPattern"}, {"Text", "x"}, {"Active", "maybe"}, {"PatternTarget", "0"}, {"PatternType", "0"}},
      {{"Class", "TWildcardPattern"}, {"Text", "x"}, {"Active", "-1"}, {"PatternTarget", "99"}, {"PatternType", "0"}},
      {{"Class", "TWildcardPattern"}, {"Text", "x"}, {"Active", "-1"}, {"Target_fmtid", "{nope}"},
       {"Target_pid", "1"}, {"PatternType", "0"}},
      {{"Class", "TWildcardPattern"}, {"Text", "x"}, {"Active", "-1"}, {"PatternTarget", "0"}, {"PatternType", "7"}},
  };
  for (const auto& attributes : bad) EXPECT_THROW(TCustomPattern::CreateForXML(attributes), EConvertError);
}

// Blanks, commas and line ends all separate entries, so "a b,c" gives three. Quotes hold an entry
// together, a doubled quote inside them stands for one, and empty fields are dropped. Type marks
// still apply, so "(-)*.tmp" yields the text "*.tmp".
TEST_F(PatternsPersistence, ImportTextFiles) {
  const struct {
    const char* Content;
    std::vector<std::string> Expected;
  } cases[] = {
      {"a b,c", {"a", "b", "c"}},
      {"\"a b\",c\r\n", {"a b", "c"}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {",,(-)*.tmp\n\n", {"*.tmp"}},
  };
  for (const auto& c : cases) {
    const std::string file = PathOf("import.TXT");
    // Binary mode keeps "\r\n" as written. The unnamed stream is destroyed at the end of the
    // statement, so the file is closed before the import opens it.
    std::ofstream(file, std::ios::binary) << c.Content;
    auto list = TPatternList::CreateFromFile(file, TPatternType::ptyInclude);
    std::vector<std::string> texts;
    for (const auto& p : list->GetEnumerator()) texts.push_back(p->GetPattern());
    EXPECT_EQ(texts, c.Expected) << c.Content;
  }
  // Reads the file left by the last table row, so that row must stay last or this check must
  // change with it.
  EXPECT_EQ(TPatternList::CreateFromFile(PathOf("import.TXT"), TPatternType::ptyInclude)->GetItem(0)->GetPatternType(),
            TPatternType::ptyExclude);
  EXPECT_THROW(TPatternList::CreateFromFile(PathOf("missing.txt"), TPatternType::ptyInclude), Exception);
}

TEST(PatternsOptions, ListRoundTripKeepsOrderAndFlags) {
  auto list = Make<TPatternList>(false, TPatternType::ptyInclude, false);
  list->AddStrings("*.txt;<||(-)~*;/^A$/;\"exact\"", TPatternType::ptyInclude);
  list->Add("alice", View(TViewType::vt_Owner), TPatternType::ptyInclude, TPatternClass::pcExact);
  // Sets the case rule explicitly because, unlike the XML form above, the options form has to keep
  // it.
  dynamic_cast<TRegExPattern*>(list->GetItem(2).Get())->SetCaseSensitive(true);
  auto rw = Make<TXMLOptionsReaderWriter>(std::string(), "GlobalOptions", false, true, 0, true);
  list->WriteProperties(*rw, "Filter");

  auto back = Make<TPatternList>(false, TPatternType::ptyInclude, false);
  EXPECT_TRUE(back->ReadProperties(*rw, "Filter"));
  ASSERT_EQ(back->Count(false), list->Count(false));
  for (int i = 0; i < list->Count(false); ++i) {
    EXPECT_TRUE(back->GetItem(i)->Equals(list->GetItem(i), true)) << i << " " << list->GetItem(i)->GetPattern();
  }
  EXPECT_FALSE(back->GetItem(1)->GetActive());
  EXPECT_TRUE(dynamic_cast<TRegExPattern*>(back->GetItem(2).Get())->CaseSensitive());
  // A missing section returns false and leaves the patterns already loaded untouched.
  EXPECT_FALSE(back->ReadProperties(*rw, "Missing"));
  EXPECT_EQ(back->Count(false), list->Count(false));
}

// A section may hold a plain string list instead of stored patterns. Its strings carry no type
// mark and come out with the exclude type the list was created with. The string "ClassName" is not
// turned into a pattern, so one entry remains of two.
TEST(PatternsOptions, OlderStringListSections) {
  auto rw = Make<TXMLOptionsReaderWriter>(std::string(), "GlobalOptions", false, true, 0, true);
  rw->MoveToChildSection("Old", TCreationOption::coIfNotExists);
  rw->WriteObjectType("TStringList");
  rw->WriteStrings({"*.tmp", "ClassName"});
  // Returns to the level where "Old" was created, since ReadProperties looks the section up by
  // name from the current position.
  rw->MoveToParentSection();
  auto list = Make<TPatternList>(false, TPatternType::ptyExclude, false);
  list->ReadProperties(*rw, "Old");
  ASSERT_EQ(list->Count(false), 1);
  EXPECT_EQ(list->GetItem(0)->GetPattern(), "*.tmp");
  EXPECT_EQ(list->GetItem(0)->GetPatternType(), TPatternType::ptyExclude);
}

} // namespace
} // namespace kiv
