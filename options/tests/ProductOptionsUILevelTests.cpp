/*
 * Pins down how sets of UI options relate to UI levels: which options a level grants, which level
 * a set reports, and what is kept when a set goes to XML and back. The tests take level sets from
 * GetUIOptionsForLevel and UIOptionsOfLevel, and the fixture's static helpers turn sets into XML
 * text and text into sets. Reading has two paths, which the later tests tell apart: a stored level
 * decides the content by itself, while items without a level are taken as an older file and
 * brought up to date.
 */
#include "options/Vastmere.Options.UITypes.h"

#include "lib/settings/Kiv.GlobalOptions.h"
#include "lib/settings/Kiv.XMLUtils.h"

#include "testsupport/Kiv.Test.Settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv {
namespace {

using enum TUIOption;

class ProductOptionsUILevelTest : public testing::TSettingsTest {
protected:
  static std::string Stored(const Ref<IUIOptions>& pSet) {
    return TKivGlobalOptions::WriteObjectToXMLString(Ref<IInterface>(pSet.Get()).Get());
  }
  // The target starts with AllowExports, so a document that doesn't name this option must also
  // make it vanish. The check is an EXPECT because a fatal ASSERT can't be used in a function that
  // returns a value.
  static Ref<TUIOptionSet> Read(const std::string& pXML) {
    auto set = Make<TUIOptionSet>(TUIOptions{AllowExports});
    EXPECT_TRUE(TKivGlobalOptions::ReadObjectFromXMLString(static_cast<IUIOptions*>(set.Get()), pXML));
    return set;
  }
  // The root element name is also the root name given to the file reader in the missing-section
  // test, so the two must stay equal.
  static std::string Document(const std::string& pChildren) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TUIOptionSet Type=\"TUIOptionSet\">" + pChildren +
           "</TUIOptionSet>\n";
  }
  static std::string Items(const std::vector<TUIOption>& pOptions) {
    std::string text;
    for (TUIOption o : pOptions) text += "<Item>" + std::string(EnumName(o)) + "</Item>";
    return text;
  }
  static size_t Occurrences(const std::string& pText, const std::string& pPart) {
    size_t n = 0;
    // The search resumes one character after each match, so overlapping matches would count too;
    // the item tag searched for here can't overlap itself.
    for (size_t at = pText.find(pPart); at != std::string::npos; at = pText.find(pPart, at + 1)) ++n;
    return n;
  }
};

TEST_F(ProductOptionsUILevelTest, EachLevelHoldsTheOptionsOfTheLevelsBelowPlusItsOwn) {
  const TUIOptions restricted = UIOptionsOfLevel(TUILevel::Restricted);
  const TUIOptions simple = UIOptionsOfLevel(TUILevel::Simple);
  const TUIOptions normal = UIOptionsOfLevel(TUILevel::Normal);
  const TUIOptions expert = UIOptionsOfLevel(TUILevel::Expert);

  EXPECT_EQ(restricted, TUIOptions{ShowOverviewToolbar});
  EXPECT_EQ(simple.Count(), 8);
  // Restricted stands outside the chain: its single option is missing from Simple and comes back
  // in Normal. Only Simple, Normal and Expert each contain the one before.
  EXPECT_FALSE(simple.Contains(ShowOverviewToolbar));
  EXPECT_TRUE(simple.Contains(ShowStartFileSearch));
  EXPECT_EQ(normal.Count(), 30);
  EXPECT_TRUE(simple <= normal);
  EXPECT_TRUE(normal.Contains(ShowOverviewToolbar));
  EXPECT_FALSE(normal.Contains(ShowThreadOptions));
  EXPECT_EQ(expert.Count(), 36);
  EXPECT_TRUE(normal <= expert);
  // Custom has no fixed content of its own, so asking for its options gives those of Expert.
  EXPECT_EQ(UIOptionsOfLevel(TUILevel::Custom), expert);
}

TEST_F(ProductOptionsUILevelTest, ASetReportsTheFirstLevelItEqualsElseCustom) {
  struct TCase {
    TUILevel Level;
    TUILevel Reported;
  };
  // The Custom case reports Expert because the level is found by comparing contents, and both hold
  // the same options.
  for (TCase c : {TCase{TUILevel::Restricted, TUILevel::Restricted}, TCase{TUILevel::Simple, TUILevel::Simple},
                  TCase{TUILevel::Normal, TUILevel::Normal}, TCase{TUILevel::Expert, TUILevel::Expert},
                  TCase{TUILevel::Custom, TUILevel::Expert}})
    EXPECT_EQ(GetUIOptionsForLevel(c.Level)->UILevelOfSet(), c.Reported) << EnumName(c.Level);

  Ref<IUIOptions> set = GetUIOptionsForLevel(TUILevel::Normal);
  // One option fewer than Normal matches no level, so the set falls back to Custom.
  set->Remove(AllowChangeOwner);
  EXPECT_EQ(set->UILevelOfSet(), TUILevel::Custom);
  EXPECT_TRUE(Make<TUIOptionSet>()->UILevelOfSet() == TUILevel::Custom);
}

TEST_F(ProductOptionsUILevelTest, TheSharedRestrictedSetIsNotTheOneHandedOutForChanges) {
  Ref<IUIOptions> fresh = GetUIOptionsForLevel(TUILevel::Restricted);
  // The change goes to a set obtained for Restricted; the shared set must still hold its one
  // option afterwards.
  fresh->Add(AllowExports);
  EXPECT_EQ(RestrictedUIOptions().Get(), RestrictedUIOptions().Get());
  EXPECT_EQ(RestrictedUIOptions()->ToSet(), TUIOptions{ShowOverviewToolbar});
}

TEST_F(ProductOptionsUILevelTest, ACustomSetIsStoredWithItsItemsAndALevelSetByItsLevelAlone) {
  Ref<IUIOptions> custom = GetUIOptionsForLevel(TUILevel::Normal);
  custom->Remove(AllowChangeOwner);
  std::string xml = Stored(custom);
  // Normal has 30 options and one was removed, which leaves 29 items in the text.
  EXPECT_EQ(Occurrences(xml, "<Item>"), 29u) << xml;
  EXPECT_NE(xml.find("<UILevel>Custom</UILevel>"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("<Item>AllowChangeOwner</Item>"), std::string::npos);
  EXPECT_EQ(Read(xml)->ToSet(), custom->ToSet());

  std::string simple = Stored(GetUIOptionsForLevel(TUILevel::Simple));
  // A set that equals a level writes no items, so reading it back has to rebuild the options from
  // the level name.
  EXPECT_EQ(Occurrences(simple, "<Item>"), 0u) << simple;
  EXPECT_NE(simple.find("<UILevel>Simple</UILevel>"), std::string::npos) << simple;
  EXPECT_EQ(Read(simple)->ToSet(), UIOptionsOfLevel(TUILevel::Simple));
}

TEST_F(ProductOptionsUILevelTest, StoredSetsAreBroughtUpToTheCurrentLevels) {
  // Seven of the eight Simple options; ShowStartFileSearch is the one left out.
  std::vector<TUIOption> simpleWithoutSearch = {ShowBrowseDialogOnStartUp, AllowSelectNewScanTarget, ShowDriveList,
                                                AllowRenaming, ShowCheckForUpdateButton, PerformDefaultActionsOnFiles,
                                                AllowExports};
  struct TCase {
    const char* Name;
    std::string Children;
    TUIOptions Expected;
  };
  // The level element decides the path. With Simple, the stray items are ignored; with Custom, the
  // items are taken as they are. Without it, the seven items above become the full Simple set,
  // while other sets gain ShowOverviewToolbar, AllowChangeOwner and ShowCompareActions: two stored
  // items thus become five, and none become three.
  const TCase cases[] = {
      {"a stored level wins over stray items", Items({ShowThreadOptions, AllowChangeOwner}) + "<UILevel>Simple</UILevel>",
       UIOptionsOfLevel(TUILevel::Simple)},
      {"an old simple set gains the file search", Items(simpleWithoutSearch), UIOptionsOfLevel(TUILevel::Simple)},
      {"an old custom set gains the newer options", Items({AllowExports, ShowTaskScheduler}),
       TUIOptions{AllowExports, ShowTaskScheduler, ShowOverviewToolbar, AllowChangeOwner, ShowCompareActions}},
      {"a stored custom set stays as it is", Items({AllowExports}) + "<UILevel>Custom</UILevel>",
       TUIOptions{AllowExports}},
      {"an empty section of an old file gains the newer options", "", TUIOptions{ShowOverviewToolbar, AllowChangeOwner, ShowCompareActions}},
  };
  for (const TCase& c : cases) EXPECT_EQ(Read(Document(c.Children))->ToSet(), c.Expected) << c.Name;
}

TEST_F(ProductOptionsUILevelTest, AMissingSectionOrAnUnknownNameLeavesTheSetAsItWas) {
  auto set = Make<TUIOptionSet>(TUIOptions{AllowExports});
  WriteFile(Path("levels.xml"), Document("<UILevel>Simple</UILevel>"));
  auto reader = Make<TXMLOptionsReaderWriter>(Path("levels.xml"), "TUIOptionSet", false, false, 0, true);
  // A section that isn't in the file is reported by false rather than by an exception, and the old
  // content stays. An empty section name reads the root itself.
  EXPECT_FALSE(set->ReadProperties(*reader, "Levels"));
  EXPECT_EQ(set->ToSet(), TUIOptions{AllowExports});
  EXPECT_TRUE(set->ReadProperties(*reader, {}));
  EXPECT_EQ(set->ToSet(), UIOptionsOfLevel(TUILevel::Simple));

  set = Make<TUIOptionSet>(TUIOptions{AllowExports});
  // Both texts are read into the same set, so the second round also relies on the first failure
  // having changed nothing.
  for (const std::string& children : {std::string("<Item>ShowUnaccessibleFolders</Item>"),
                                      std::string("<UILevel>Beginner</UILevel>")}) {
    EXPECT_THROW(TKivGlobalOptions::ReadObjectFromXMLString(static_cast<IUIOptions*>(set.Get()), Document(children)),
                 EConvertError)
        << children;
    EXPECT_EQ(set->ToSet(), TUIOptions{AllowExports});
  }
}

TEST_F(ProductOptionsUILevelTest, LevelNamesParseExactlyAndOnlyKnownLevelsHaveOne) {
  TUILevel level = TUILevel::Restricted;
  EXPECT_TRUE(TryStringToUILevel("Normal", level));
  EXPECT_EQ(level, TUILevel::Normal);
  for (const char* text : {"normal", "NORMAL", "", "Normal "}) {
    // The level is reset before each try, so finding Custom afterwards proves that a failed parse
    // overwrites the output argument.
    level = TUILevel::Normal;
    EXPECT_FALSE(TryStringToUILevel(text, level)) << text;
    EXPECT_EQ(level, TUILevel::Custom);
  }
  EXPECT_EQ(UILevelToString(TUILevel::Expert), "Expert");
  EXPECT_THROW(UILevelToString(static_cast<TUILevel>(9)), EUnknownEnumException);
}

} // namespace
} // namespace kiv
