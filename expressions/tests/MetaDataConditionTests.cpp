/*
 * Checks conditions on sizes, counts, dates and attributes of files and folders. Many tests put a
 * scripted item under an enumerator, ask a condition about it and compare the answer with Match,
 * NoMatch or NeverMatch; others compare display texts, search queries and JSON. NeverMatch also
 * speaks for a folder's content, and Scan follows it as a listing would. The date tests run under
 * a fixed clock and time zone, which their fixture sets up and takes back. One test shares a tree
 * between threads.
 */
#include "expressions/tests/ExpressionTestSupport.h"
#include "expressions/Kiv.Expressions.MetaData.h"
#include "shell/namespace/Kiv.Shell.Platform.PropertySystem.h"
#include "testsupport/Kiv.Test.ScriptedEnumerator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <set>
#include <thread>

namespace kiv {
namespace {

using testing::Col;
using testing::E;
using testing::TScriptedEnumerator;
using testing::TScriptedItem;
using M = TMatchResultValue;
using V = TViewType;

// An enumerator standing on its only entry.
Ref<TScriptedEnumerator> On(TScriptedItem pItem) {
  // An enumerator starts before its first entry, so Next has to run before a condition can read
  // the item.
  Ref<TScriptedEnumerator> e = TScriptedEnumerator::Create("/data", {std::move(pItem)});
  e->Next();
  return e;
}

// Sets the raw value of one column, such as the folder level or the number of files. The item
// comes by value, so the caller's own stays unchanged.
TScriptedItem WithPlain(TScriptedItem pItem, const TShellColumnId& pColumn, int64_t pValue) {
  pItem.PlainValues.emplace_back(pColumn, pValue);
  return pItem;
}

// Builds a new enumerator for each question and takes out the plain value, so nothing refers to
// the enumerator afterwards.
M Answer(IExpression& pExpression, TScriptedItem pItem) { return pExpression.Matches(*On(std::move(pItem)))->Value(); }

// Lists a tree as the scan engine does with a filter: nothing below a folder that answers
// NeverMatch is listed.
std::vector<std::string> Scan(const Ref<IHierarchicalEnumerator>& pRoot, IExpression& pFilter) {
  std::vector<std::string> found;
  // A std::function, because the lambda has to call itself for child folders.
  std::function<void(const Ref<IHierarchicalEnumerator>&)> walk = [&](const Ref<IHierarchicalEnumerator>& e) {
    while (e->Next()) {
      Ref<IMatchResult> r = pFilter.Matches(*e);
      if (r->Value() == M::Match) found.push_back(e->GetObjectName());
      // NoMatch keeps a folder out of the result, but its content is still walked; only NeverMatch
      // stops the descent.
      if (e->IsFolder() && r->Value() != M::NeverMatch)
        if (Ref<IHierarchicalEnumerator> child = e->GetChildHierarchicalEnumerator()) walk(child);
    }
  };
  walk(pRoot);
  return found;
}

// The folder's size is the one given and not the sum of its children, so a test must choose values
// that fit together.
TScriptedItem SizedDir(std::string pName, int64_t pSize, std::vector<TScriptedItem> pChildren) {
  TScriptedItem d = TScriptedItem::Dir(std::move(pName), std::move(pChildren));
  d.Size = pSize;
  return d;
}

constexpr int64_t MiB = 1024 * 1024;

// ---- Numbers ----------------------------------------------------------------------------------

TEST(NumericConditions, ScanSkipsFoldersTooSmallForASizeTest) {
  // Wanted is what is larger than 1 MiB and not hidden. "big" and "deep" pass and are entered,
  // "note.txt" is too small, ".hidden.bin" is large enough but hidden, and "small" with its 10240
  // bytes cannot hold anything that passes.
  Ref<TScriptedEnumerator> root = TScriptedEnumerator::Create(
      "/data", {SizedDir("big", 5 * MiB,
                         {TScriptedItem::File("huge.bin", 3 * MiB), TScriptedItem::File("note.txt", 1024),
                          TScriptedItem::File(".hidden.bin", 2 * MiB).WithAttributes(0x2),
                          SizedDir("deep", 2 * MiB, {TScriptedItem::File("x.bin", 2 * MiB)})}),
                SizedDir("small", 10240, {TScriptedItem::File("a", 5120), SizedDir("sub", 5120, {})}),
                TScriptedItem::File("disk.iso", 2 * MiB)});

  TAttributes hidden;
  hidden.Include(TAttributes::Hidden);
  Ref<TExpressionAnd> filter = Make<TExpressionAnd>();
  filter->Add(E(Make<TAttributeExpression>(hidden, true)));
  filter->Add(E(Make<TSizeExpression>(Col(V::vt_Size), TOperator::Larger, MiB, false)));
  // Flatten(true) sorts by cost: the size test (8) moves before the attribute test (10), although
  // it was added second.
  filter->Flatten(true);
  ASSERT_TRUE(dynamic_cast<TSizeExpression*>(filter->SubExpressions()[0].Get())) << "the cheaper size test first";

  EXPECT_EQ(Scan(Ref<IHierarchicalEnumerator>(root.Get()), *filter),
            (std::vector<std::string>{"big", "huge.bin", "deep", "x.bin", "disk.iso"}));
  // The two are those of "big" and "deep"; the root also counts enumerators made further down.
  EXPECT_EQ(root->Calls().ChildEnumerators, 2) << "\"small\" is not descended into";
}

TEST(NumericConditions, PruningAnswersForFoldersOnly) {
  // A folder of 10240 bytes cannot contain a file above 1048576, so it answers for its whole
  // content, while a file has no content and gets NoMatch. The reverse does not hold: a folder of
  // 4096 bytes may well contain files below 1024.
  Ref<TSizeExpression> size = Make<TSizeExpression>(Col(V::vt_Size), TOperator::Larger, 1048576, false);
  EXPECT_EQ(Answer(*size, SizedDir("d", 10240, {})), M::NeverMatch);
  EXPECT_EQ(Answer(*size, TScriptedItem::File("f", 10240)), M::NoMatch);
  EXPECT_EQ(Answer(*Make<TSizeExpression>(Col(V::vt_Size), TOperator::Smaller, 1024, false), SizedDir("d", 4096, {})),
            M::NoMatch);

  // Content lies deeper than its folder. Below level 3 nothing can be smaller than 3, hence
  // NeverMatch, but level 4 and deeper can still be larger than 3, hence NoMatch.
  TScriptedItem level3 = WithPlain(TScriptedItem::Dir("d"), Col(V::vt_DirLevel), 3);
  EXPECT_EQ(Answer(*Make<TRecursionLevelExpression>(Col(V::vt_DirLevel), TOperator::Smaller, 3, false), level3),
            M::NeverMatch);
  EXPECT_EQ(Answer(*Make<TRecursionLevelExpression>(Col(V::vt_DirLevel), TOperator::Larger, 3, false), level3),
            M::NoMatch);
  // Stored negated, "not larger than 3" tests "at most 3": a folder at level 5 rules out its content.
  EXPECT_EQ(Answer(*Make<TRecursionLevelExpression>(Col(V::vt_DirLevel), TOperator::Larger, 3, true),
                   WithPlain(TScriptedItem::Dir("d"), Col(V::vt_DirLevel), 5)),
            M::NeverMatch);
}

TEST(NumericConditions, OperatorsAgainstTheItemsValue) {
  struct TCase {
    TOperator Op;
    bool Negated;
    int64_t Item;
    bool Matches;
  };
  // The values sit on the limit of 100 and right beside it. A negated Smaller acts as
  // LargerOrEqual, so 100 matches and 99 does not.
  const TCase cases[] = {
      {TOperator::Smaller, false, 99, true},        {TOperator::Smaller, false, 100, false},
      {TOperator::SmallerOrEqual, false, 100, true}, {TOperator::Equal, false, 100, true},
      {TOperator::Equal, false, 101, false},         {TOperator::Larger, false, 101, true},
      {TOperator::LargerOrEqual, false, 99, false},  {TOperator::NotEqual, false, 99, true},
      {TOperator::Smaller, true, 100, true},         {TOperator::Smaller, true, 99, false},
      {TOperator::Equal, true, 100, false},
  };
  for (const TCase& c : cases) {
    Ref<TNumericExpression> n = Make<TNumericExpression>(Col(V::vt_Files), c.Op, 100, c.Negated);
    EXPECT_EQ(Answer(*n, WithPlain(TScriptedItem::File("f", 0), Col(V::vt_Files), c.Item)) == M::Match, c.Matches)
        << static_cast<int>(c.Op) << " " << c.Negated << " " << c.Item;
  }
  // An item without the value matches no comparison.
  Ref<TNumericExpression> under = Make<TNumericExpression>(Col(V::vt_Files), TOperator::Smaller, 100, false);
  EXPECT_EQ(Answer(*under, WithPlain(TScriptedItem::File("f", 0), Col(V::vt_Files), TPlainValue::None)), M::NoMatch);
}

TEST(NumericConditions, MediaValuesCompareInWholeUnits) {
  TShellColumnId duration = TPropertySystem::GetPropertyDescriptionByName("System.Media.Duration")->Key;
  TShellColumnId frameRate = TPropertySystem::GetPropertyDescriptionByName("System.Video.FrameRate")->Key;
  EXPECT_EQ(Answer(*Make<TNumericExpression>(duration, TOperator::Equal, 12, false),
                   WithPlain(TScriptedItem::File("clip", 0), duration, 125000000)),
            M::Match);
  EXPECT_EQ(Answer(*Make<TNumericExpression>(frameRate, TOperator::Equal, 29, false),
                   WithPlain(TScriptedItem::File("clip", 0), frameRate, 29970)),
            M::Match);
}

TEST(NumericConditions, MatchResultIsSharedAndNamesTheCondition) {
  Ref<TSizeExpression> size = Make<TSizeExpression>(Col(V::vt_Size), TOperator::Larger, MiB, false);
  Ref<IMatchResult> first = size->Matches(*On(TScriptedItem::File("a", 2 * MiB)));
  // One result object serves different items with the same answer. "first" still holds it, so
  // equal addresses cannot come from a freed object whose memory was used again.
  EXPECT_EQ(size->Matches(*On(TScriptedItem::File("b", 3 * MiB))).Get(), first.Get());
  EXPECT_EQ(first->ToString(), size->ToLocalizedString());
}

TEST(NumericConditions, TextForms) {
  Ref<TSizeExpression> size = Make<TSizeExpression>(Col(V::vt_Size), TOperator::Larger, MiB, false);
  EXPECT_EQ(size->ToString(), "Size > 1 MB");
  EXPECT_EQ(size->ToDisplayString(), "Size > 1 MB");
  // Queries carry the plain number of bytes, while the display text turns 1048576 into "1 MB". A
  // size has no Google Drive form, and the result is then an empty string.
  EXPECT_EQ(size->ToSearchQuery(), "size:>\"1048576\"");
  EXPECT_EQ(size->ToJSONFilter(), "{ \"property\": \"Size\", \"operator\": \"GreaterThan\", \"value\": \"1048576\" }");
  EXPECT_EQ(size->ToGoogleDriveQuery(), "");

  Ref<TNumericExpression> files = Make<TNumericExpression>(Col(V::vt_Files), TOperator::Smaller, 5, true);
  // Negation shows as the opposite operator and not as a "not": "not smaller than 5" reads ">= 5",
  // and JSON follows suit.
  EXPECT_EQ(files->ToLocalizedString(), "Files >= 5");
  EXPECT_EQ(files->ToJSONFilter(),
            "{ \"property\": \"Files\", \"operator\": \"GreaterThanOrEqual\", \"value\": \"5\" }");
  Ref<TNumericExpression> notFive = Make<TNumericExpression>(Col(V::vt_Size), TOperator::NotEqual, 5, false);
  EXPECT_EQ(notFive->ToSearchQuery(), "NOT (size:\"5\")");
  EXPECT_EQ(notFive->ToDisplayString(), "Size \u2260 5 Bytes");
}

TEST(NumericConditions, NegateInvertsTheOperatorAndCloneKeepsTheClass) {
  Ref<TRecursionLevelExpression> level =
      Make<TRecursionLevelExpression>(Col(V::vt_DirLevel), TOperator::Smaller, 3, false);
  level->SetActive(false);
  // The condition is negated by swapping its operator, so the Negated flag stays clear and Negate
  // returns false. An attribute condition sets its flag instead and returns true.
  EXPECT_FALSE(level->Negate());
  EXPECT_EQ(level->GetOperator(), TOperator::LargerOrEqual);
  EXPECT_FALSE(level->GetNegated());
  // The copy has to be of the derived class; as a plain TNumericExpression it would no longer
  // equal its origin, since Equals compares the class too.
  Ref<IExpression> copy = level->Clone();
  EXPECT_TRUE(dynamic_cast<TRecursionLevelExpression*>(copy.Get()));
  EXPECT_TRUE(copy->Equals(E(level)));
  EXPECT_FALSE(copy->GetActive());
  EXPECT_EQ(level->GetCost(), 4);
  EXPECT_EQ(Make<TSizeExpression>()->GetCost(), 8);
}

TEST(NumericConditions, EqualityNeedsClassActivityColumnAndValue) {
  auto make = [](V pColumn, int64_t pValue) {
    return Make<TNumericExpression>(Col(pColumn), TOperator::Larger, pValue, false);
  };
  EXPECT_TRUE(make(V::vt_Size, 1)->Equals(E(make(V::vt_Size, 1))));
  EXPECT_FALSE(make(V::vt_Size, 1)->Equals(E(make(V::vt_Allocated, 1))));
  EXPECT_FALSE(make(V::vt_Size, 1)->Equals(E(make(V::vt_Size, 2))));
  EXPECT_FALSE(make(V::vt_Size, 1)->Equals(E(Make<TSizeExpression>(Col(V::vt_Size), TOperator::Larger, 1, false))));
  auto inactive = make(V::vt_Size, 1);
  inactive->SetActive(false);
  EXPECT_FALSE(make(V::vt_Size, 1)->Equals(E(inactive)));
  EXPECT_FALSE(make(V::vt_Size, 1)->Equals(nullptr));
}

// ---- Dates ------------------------------------------------------------------------------------

// The clock stands at 2024-05-17 12:00 UTC in a zone two hours ahead of UTC.
class DateConditions : public ::testing::Test {
protected:
  void SetUp() override {
    // The environment belongs to the process, so the old zone is kept for TearDown. The separate
    // flag is needed because an unset TZ and an empty one are both kept as an empty text.
    const char* tz = std::getenv("TZ");
    fOldTZ = tz ? tz : "";
    fHadTZ = tz != nullptr;
    // POSIX counts this offset westwards, so "-2" means two hours ahead of UTC; tzset makes the C
    // library take over the change.
    setenv("TZ", "XYZ-2", 1);
    tzset();
    SetNowFunction([] { return std::chrono::system_clock::time_point(std::chrono::seconds(1715947200)); });
  }
  // Runs even after a failed ASSERT, so the tests that follow get the old clock and zone in any
  // case.
  void TearDown() override {
    SetNowFunction(nullptr);
    if (fHadTZ)
      setenv("TZ", fOldTZ.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

  static TKivFileTime At(int64_t pUnixSeconds) { return TKivFileTime::FromUnixTime(pUnixSeconds, 0); }
  static TScriptedItem ChangedAt(TKivFileTime pDate) { return TScriptedItem::File("f", 1, pDate); }

  // 2024-05-11 00:00 local, the first moment of the last seven days.
  static constexpr int64_t WeekStart = 1715378400;

private:
  std::string fOldTZ;
  bool fHadTZ = false;
};

TEST_F(DateConditions, LastSevenDaysStartAtLocalMidnightAndHaveNoEnd) {
  // Today counts as one of the seven days, so from 17 May the window reaches back to 11 May 00:00
  // local time, which is 10 May 22:00 UTC. The end is open, so a file dated tomorrow still
  // matches.
  Ref<TTimespanExpression> week =
      Make<TTimespanExpression>(TTimespan::Create(0, 7, TDateValue::dvDays, false), Col(V::vt_LastChange), false);
  EXPECT_EQ(Answer(*week, ChangedAt(At(WeekStart))), M::Match);
  EXPECT_EQ(Answer(*week, ChangedAt(At(WeekStart - 1))), M::NoMatch);
  EXPECT_EQ(Answer(*week, ChangedAt(At(1715947200 + 86400))), M::Match) << "dated tomorrow";
  EXPECT_EQ(Answer(*week, ChangedAt(TKivFileTime())), M::NoMatch) << "no date";

  // Negation is not the plain complement: a file without a date matches neither the condition nor
  // its negation. The missing date is tried in two forms, an empty time and the None value.
  Ref<TTimespanExpression> notWeek =
      Make<TTimespanExpression>(TTimespan::Create(0, 7, TDateValue::dvDays, false), Col(V::vt_LastChange), true);
  EXPECT_EQ(Answer(*notWeek, ChangedAt(At(WeekStart - 1))), M::Match);
  EXPECT_EQ(Answer(*notWeek, ChangedAt(At(WeekStart))), M::NoMatch);
  EXPECT_EQ(Answer(*notWeek, ChangedAt(TKivFileTime())), M::NoMatch) << "no date, also negated";
  EXPECT_EQ(Answer(*notWeek, WithPlain(TScriptedItem::File("f", 1), Col(V::vt_LastChange), TPlainValue::None)),
            M::NoMatch);
}

TEST_F(DateConditions, AbsoluteSpanIncludesBothBounds) {
  // 2024-05-01 00:00 to 2024-05-02 00:00 local: 2024-04-30 22:00 to 2024-05-01 22:00 UTC.
  TTimespan day = TTimespan::Create(EncodeDate(2024, 5, 1), EncodeDate(2024, 5, 2));
  Ref<TTimespanExpression> created = Make<TTimespanExpression>(day, Col(V::vt_CreationDate), false);
  TScriptedItem item = TScriptedItem::File("f", 1);
  // One second before the start and one second after the end fail, while both bounds match, the
  // end being the midnight that opens 2 May.
  for (auto [seconds, expected] : {std::pair{1714514400 - 1, M::NoMatch}, std::pair{1714514400, M::Match},
                                std::pair{1714600800, M::Match}, std::pair{1714600800 + 1, M::NoMatch}}) {
    item.Creation = At(seconds);
    EXPECT_EQ(Answer(*created, item), expected) << seconds;
  }
}

TEST_F(DateConditions, WindowIsFixedAtFirstUse) {
  Ref<TTimespanExpression> today =
      Make<TTimespanExpression>(TTimespan::Create(0, 1, TDateValue::dvDays, false), Col(V::vt_LastChange), false);
  // This first answer fixes the window, so it has to come before the clock moves. Computed anew on
  // 18 May, "today" would begin after the item's date and the last check would fail.
  EXPECT_EQ(Answer(*today, ChangedAt(At(1715947200))), M::Match);
  // A day later the condition still tests the day it first saw.
  SetNowFunction([] { return std::chrono::system_clock::time_point(std::chrono::seconds(1715947200 + 86400)); });
  EXPECT_EQ(Answer(*today, ChangedAt(At(1715947200))), M::Match);
}

TEST_F(DateConditions, TextForms) {
  Ref<TTimespanExpression> week =
      Make<TTimespanExpression>(TTimespan::Create(0, 7, TDateValue::dvDays, false), Col(V::vt_LastChange), false);
  EXPECT_EQ(week->ToDisplayString(), "LastChange: Within the last 7 days");
  EXPECT_EQ(week->ToString(), TMetaDataHelperEx::GetDisplayName(Col(V::vt_LastChange)) + ": Within the last 7 days");
  // The bounds are written in local time with its offset, and the open end becomes the last moment
  // of the year 9999.
  EXPECT_EQ(week->ToSearchQuery(),
            "LastModifiedTime:\"2024-05-11T00:00:00.000+02:00..9999-12-31T23:59:59.999+02:00\"");
  EXPECT_EQ(week->ToGoogleDriveQuery(), "modifiedTime >= '2024-05-11T00:00:00.000+02:00' and modifiedTime <= "
                                        "'9999-12-31T23:59:59.999+02:00'");
  std::string json = week->ToJSONFilter();
  // The JSON form counts days from 30 December 1899 in UTC: 45422 is 10 May 2024 and .916666 is
  // 22:00, the local midnight of the 11th. Only the beginning is compared, since further digits
  // follow.
  EXPECT_EQ(json.rfind("{ \"property\": \"LastChange\", \"operator\": \"Between\", \"value\": \"45422.916666", 0), 0u)
      << json;

  Ref<TTimespanExpression> notCreated =
      Make<TTimespanExpression>(TTimespan::Create(0, 7, TDateValue::dvDays, false), Col(V::vt_CreationDate), true);
  EXPECT_EQ(notCreated->ToString(), "Not created: Within the last 7 days");
  EXPECT_EQ(notCreated->ToDisplayString(), "Not created: Within the last 7 days");
  EXPECT_EQ(notCreated->ToSearchQuery().rfind("NOT (created:\"", 0), 0u);
  EXPECT_EQ(notCreated->ToGoogleDriveQuery().rfind("not (createdTime >= '", 0), 0u);
  EXPECT_NE(notCreated->ToJSONFilter().find("\"NotBetween\""), std::string::npos);

  Ref<TTimespanExpression> saved = Make<TTimespanExpression>(TTimespan::Create(0, 7, TDateValue::dvDays, false),
                                                             Col(V::vt_OfficeLastSaveDate), true);
  // A negated last save date has no display wording, so the call throws; the Google Drive query
  // just stays empty.
  EXPECT_THROW(saved->ToDisplayString(), EInvalidArgumentValue);
  EXPECT_EQ(saved->ToGoogleDriveQuery(), "");
}

// ---- Attributes -------------------------------------------------------------------------------

TAttributes Letters(const char* pLetters) { return TAttributesHelper::FromString(pLetters); }

TEST(AttributeConditions, SetTests) {
  struct TCase {
    const char* Wanted;
    bool Negated;
    uint32_t Item;
    bool Matches;
  };
  // The plain form wants every listed attribute, the negated form wants none of them. They are not
  // opposites: an item with just S (0x4) fails "HS" both ways. An empty set matches either way.
  const TCase cases[] = {
      {"", false, 0x0, true}, {"", true, 0x2, true},   {"H", false, 0x2, true},  {"H", false, 0x0, false},
      {"H", true, 0x2, false}, {"H", true, 0x0, true}, {"HS", false, 0x2, false}, {"HS", false, 0x6, true},
      {"HS", true, 0x4, false},
  };
  for (const TCase& c : cases) {
    Ref<TAttributeExpression> a = Make<TAttributeExpression>(Letters(c.Wanted), c.Negated);
    EXPECT_EQ(Answer(*a, TScriptedItem::File("f", 0).WithAttributes(c.Item)) == M::Match, c.Matches)
        << c.Wanted << " " << c.Negated << " " << c.Item;
  }
  // Unknown attributes have only the highest bit.
  TScriptedItem unknown = WithPlain(TScriptedItem::File("f", 0), Col(V::vt_Attributes), -1);
  EXPECT_EQ(Answer(*Make<TAttributeExpression>(Letters("H"), false), unknown), M::NoMatch);
  EXPECT_EQ(Answer(*Make<TAttributeExpression>(Letters("H"), true), unknown), M::Match);
}

TEST(AttributeConditions, TextFormsAndFlags) {
  // The letters come out in a fixed order and not as given: "HR" becomes [RH]. In JSON, 3 is the
  // sum of the bits 1 for read-only and 2 for hidden.
  Ref<TAttributeExpression> rh = Make<TAttributeExpression>(Letters("HR"), false);
  EXPECT_EQ(rh->ToString(), "Attributes [RH] set");
  EXPECT_EQ(rh->ToDisplayString(), "Attributes [RH] set");
  EXPECT_EQ(rh->ToSearchQuery(), "");
  EXPECT_EQ(rh->ToGoogleDriveQuery(), "");
  EXPECT_EQ(rh->ToJSONFilter(), "{ \"property\": \"Attributes\", \"operator\": \"Like\", \"value\": \"3\" }");
  EXPECT_EQ(rh->GetValueList(), "Readonly, Hidden");
  EXPECT_EQ(rh->GetCost(), 10);
  EXPECT_FALSE(rh->IsEmpty());
  EXPECT_TRUE(Make<TAttributeExpression>(TAttributes(), false)->IsEmpty());

  // D can be put as a question for folders, so it has a search form and a Google Drive form, while
  // R and H above give empty strings.
  Ref<TAttributeExpression> notDir = Make<TAttributeExpression>(Letters("D"), true);
  EXPECT_EQ(notDir->ToDisplayString(), "Attributes [D] not set");
  EXPECT_EQ(notDir->ToSearchQuery(), "(IsContainer=false)");
  EXPECT_EQ(notDir->ToGoogleDriveQuery(), "mimeType != 'application/vnd.google-apps.folder'");
  EXPECT_EQ(Make<TAttributeExpression>(Letters("D"), false)->ToSearchQuery(), "(IsContainer=true)");
  EXPECT_NE(notDir->ToJSONFilter().find("\"NotLike\""), std::string::npos);

  EXPECT_TRUE(Make<TAttributeExpression>(Letters("Z"), false)->NeedsExtendedFileInfo());
  EXPECT_FALSE(rh->NeedsExtendedFileInfo());
  EXPECT_TRUE(rh->Negate());
  EXPECT_EQ(rh->ToString(), "Attributes [RH] not set");
}

TEST(AttributeConditions, FilesAndFolders) {
  using F = TFilesFolders;
  TScriptedItem file = TScriptedItem::File("f", 1), folder = TScriptedItem::Dir("d");
  struct TCase {
    F Mode;
    M File, Folder;
    const char* Text;
    bool FilesOnly, Empty;
  };
  // The mode for files and folders lets both kinds through and therefore counts as empty.
  for (const TCase& c : {TCase{F::ffFilesOnly, M::Match, M::NoMatch, "Include files only", true, false},
                         TCase{F::ffFoldersOnly, M::NoMatch, M::Match, "Include folders only", false, false},
                         TCase{F::ffFilesAndFolders, M::Match, M::Match, "Include files and folders", false, true}}) {
    Ref<TFilesAndFoldersExpression> e = Make<TFilesAndFoldersExpression>(c.Mode);
    EXPECT_EQ(Answer(*e, file), c.File) << c.Text;
    EXPECT_EQ(Answer(*e, folder), c.Folder) << c.Text;
    EXPECT_EQ(e->ToString(), c.Text);
    EXPECT_EQ(e->MatchesFilesOnly(), c.FilesOnly);
    EXPECT_EQ(e->IsEmpty(), c.Empty);
    EXPECT_FALSE(e->DependsOnFolderContent());
    EXPECT_EQ(e->GetCost(), 6);
    EXPECT_TRUE(e->Clone()->Equals(E(e)));
  }
  // Negated, "folders only" is "files only" in every respect.
  Ref<TFilesAndFoldersExpression> folders = Make<TFilesAndFoldersExpression>(F::ffFoldersOnly);
  // Negate turns the mode round, and the clone taken afterwards has to carry the negation along.
  folders->Negate();
  EXPECT_EQ(folders->ToString(), "Include files only");
  EXPECT_TRUE(folders->MatchesFilesOnly());
  EXPECT_EQ(Answer(*folders->Clone(), file), M::Match);
}

TEST(AttributeConditions, SkipOfflineFiles) {
  Ref<TSkipOfflineFilesExpression> skip = Make<TSkipOfflineFilesExpression>();
  EXPECT_EQ(Answer(*skip, TScriptedItem::File("f", 1)), M::Match);
  // 0x1000 is the Windows attribute bit for offline files. The condition stands for "[O] not set"
  // from the start, which is why Negate throws below.
  EXPECT_EQ(Answer(*skip, TScriptedItem::File("f", 1).WithAttributes(0x1000)), M::NoMatch);
  EXPECT_EQ(skip->ToString(), "Skip offline files");
  EXPECT_EQ(skip->ToDisplayString(), "Attributes [O] not set");
  try {
    skip->Negate();
    FAIL();
  } catch (const EInvalidOperation& e) {
    EXPECT_EQ(e.Message(), "This type of expression is negated by default must not be negated again.");
  }
  skip->SetActive(false);
  Ref<IExpression> copy = skip->Clone();
  EXPECT_TRUE(dynamic_cast<TSkipOfflineFilesExpression*>(copy.Get()));
  EXPECT_FALSE(copy->GetActive());
  EXPECT_TRUE(Supports<IStaticExpression>(copy));
}

TEST(MetaDataConditions, ManyThreadsMatchOneTree) {
  // Lazily made state (match results, the date window, the AND's cache) is published once.
  Ref<TExpressionAnd> tree = Make<TExpressionAnd>();
  tree->Add(E(Make<TSizeExpression>(Col(V::vt_Size), TOperator::Larger, 10, false)));
  tree->Add(E(Make<TTimespanExpression>(TTimespan::Create(0, 0, TDateValue::dvDays, true), Col(V::vt_LastChange),
                                        false)));
  tree->Add(E(Make<TAttributeExpression>(Letters("H"), true)));
  constexpr int threads = 4, items = 200;
  // The results are held, so that a result freed and another made at its address do not pass for one.
  std::vector<std::vector<Ref<IMatchResult>>> seen(threads);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      // Each thread has its own enumerator and writes to its own, already existing element of
      // "seen", so just the tree is shared and the test needs no lock.
      Ref<TScriptedEnumerator> e = TScriptedEnumerator::Create(
          "/data", {TScriptedItem::File("f", 100, TKivFileTime::FromUnixTime(1700000000, 0))});
      for (int i = 0; i < items; ++i) {
        e->Next();
        seen[t].push_back(tree->Matches(*e));
        // Brings the enumerator back before its single entry, so that Next finds it again in the
        // following round.
        e->Reset(KeepCurrentFlags);
      }
    });
  for (auto& w : workers) w.join();
  std::set<IMatchResult*> distinct;
  for (const auto& s : seen)
    for (const Ref<IMatchResult>& result : s) distinct.insert(result.Get());
  // The 800 results point to one object, so no thread was handed a second one made at the same
  // time.
  EXPECT_EQ(distinct.size(), 1u);
  EXPECT_EQ((*distinct.begin())->Value(), M::Match);
}

TEST(MetaDataConditions, MetaInformationOfTheColumns) {
  // A folder's size comes from what it contains, whereas its path length is known without looking
  // inside.
  EXPECT_TRUE(Make<TSizeExpression>(Col(V::vt_Size), TOperator::Larger, 1, false)->DependsOnFolderContent());
  EXPECT_FALSE(Make<TNumericExpression>(Col(V::vt_PathLength), TOperator::Larger, 1, false)->DependsOnFolderContent());
  EXPECT_TRUE(Make<TNumericExpression>(Col(V::vt_Hardlinks), TOperator::Larger, 1, false)->NeedsExtendedFileInfo());
  EXPECT_FALSE(Make<TNumericExpression>(Col(V::vt_Size), TOperator::Larger, 1, false)->ChecksFolderPaths());
  EXPECT_EQ(Make<TTimespanExpression>()->GetCost(), 14);
}

} // namespace
} // namespace kiv
