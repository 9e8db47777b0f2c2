#include "expressions/tests/CondTestSupport.h"
#include "expressions/Kiv.Expressions.Content.h"
#include "expressions/Kiv.FileTypeGroups.h"
#include "expressions/Kiv.PatternMatchingEx.h"

#include <gtest/gtest.h>

#include <fstream>

#include <unistd.h>

namespace kiv {
namespace {

using namespace kiv::testing;
using M = TMatchResultValue;
using S = TStringOperator;
using O = TStringOperatorOption;
using V = TViewType;

// Each call makes a new condition, so a cancellation in one check cannot reach the next.
Ref<TFileContentExpression> Content(S pOperator, std::string pValue, TStringOperatorOptions pOptions = {}) {
  return Make<TFileContentExpression>(
      TStringExpressionParameters::CreateForFileContent(std::move(pValue), pOperator, pOptions, false));
}

// The test framework creates a new fixture object for each test, so names such as both.txt can be
// used again.
class CondContent : public ::testing::Test {
protected:
  Ref<TCondItem> File(const std::string& pName, const std::string& pText) { return FileItem(fDir.Write(pName, pText)); }
  TCondTempDir fDir;
};

TEST_F(CondContent, TermsCaseAndWholeWords) {
  auto both = File("both.txt", "Alpha and beta");
  auto one = File("one.txt", "only alpha here");
  auto semicolon = File("semi.txt", "alpha;beta");
  auto word = File("word.txt", "the alphabet");
  // Braces around a semicolon list mean that every term must occur: "{alpha;beta}" finds "Alpha
  // and beta" but not "only alpha here". Without braces the semicolon is ordinary text, so
  // "alpha;beta" is found only in the file that holds it literally.
  const struct {
    S Operator;
    const char* Value;
    TStringOperatorOptions Options;
    // A plain pointer is enough because the references above hold the items until the test ends.
    TCondItem* Item;
    bool Expected;
  } cases[] = {
      {S::Contains, "{alpha;beta}", {}, both.Get(), true},
      {S::Contains, "{alpha;beta}", {}, one.Get(), false},
      {S::Contains, "{alpha;beta}", {}, semicolon.Get(), true},
      {S::Contains, "alpha;beta", {}, semicolon.Get(), true},
      {S::Contains, "alpha;beta", {}, both.Get(), false},
      {S::Contains, "alpha", {O::CaseSensitive}, both.Get(), false},
      {S::Contains, "Alpha", {O::CaseSensitive}, both.Get(), true},
      {S::Contains, "alpha", {O::WholeWord}, word.Get(), false},
      {S::Contains, "alpha", {}, word.Get(), true},
      {S::NotContains, "beta", {}, one.Get(), true},
      {S::NotContains, "beta", {}, both.Get(), false},
      {S::MatchesRegEx, "al+pha\\s+and", {}, both.Get(), true},
      {S::NotMatchesRegEx, "^the", {}, word.Get(), false},
  };
  // Only Match counts as true; any other answer compares as false.
  for (const auto& c : cases)
    EXPECT_EQ(AnswerFor(*Content(c.Operator, c.Value, c.Options), *c.Item) == M::Match, c.Expected)
        << EnumName(c.Operator) << " " << c.Value << " in " << c.Item->GetObjectName();
  // The empty term between two semicolons is kept, so the result has three entries.
  EXPECT_EQ(TFileContentExpression::SplitSearchTerms("{a;;b}"), (std::vector<std::string>{"a", "", "b"}));
  // Without a semicolon there is no list, and the braces belong to the text searched for.
  EXPECT_EQ(TFileContentExpression::SplitSearchTerms("{ab}"), (std::vector<std::string>{"{ab}"}));
}

TEST_F(CondContent, FoldersOfflineFilesAndOtherSources) {
  auto folder = FolderItem(fDir.Path());
  // A folder has no content to judge, so the negative operator does not match it either.
  EXPECT_EQ(AnswerFor(*Content(S::Contains, "x"), *folder), M::NoMatch);
  EXPECT_EQ(AnswerFor(*Content(S::NotContains, "x"), *folder), M::NoMatch);

  // Calls Matches directly so that the exception and its code can be examined. A search that does
  // not throw is reported as a failure, since the catch block would otherwise just be skipped.
  auto expectOSError = [](IScannedItem& pItem, uint32_t pCode, const char* pMessage) {
    try {
      Content(S::Contains, "x")->Matches(pItem);
      ADD_FAILURE() << "searched " << pItem.GetFullPath();
    } catch (const EOSError& e) {
      EXPECT_EQ(e.ErrorCode, pCode);
      EXPECT_EQ(e.Message(), pMessage);
    }
  };
  // Without option object nothing offline is downloaded; the file is never opened.
  auto offline = FileItem(fDir.File("not-there.txt"));
  offline->Attributes = 0x1000;
  expectOSError(*offline, 4350, "Cloud storage file cannot be accessed without downloading and will be skipped");
  auto remote = File("x.txt", "x");
  // The local file exists and contains the text; the protocol alone makes the search refuse it.
  remote->Protocol = "scripted:";
  expectOSError(*remote, 1, "This scan target is not supported by the content search.");
  // Content knows contains and regular expression operators; StartsWith throws instead of
  // answering no.
  EXPECT_THROW(Content(S::StartsWith, "x")->Matches(*File("y.txt", "x")), ENotImplemented);
}

TEST_F(CondContent, SymbolicLinksAreReadThroughToTheirTarget) {
  File("a.txt", "a needle here");
  // Writing this file also creates the folder "sub" that folder-link points to.
  ASSERT_TRUE(fDir.Write("sub/other.txt", "nothing").size());
  // A relative target is resolved from the folder of the link, not from the working directory, so
  // the search must not depend on where the test is started.
  ASSERT_EQ(::symlink("a.txt", fDir.File("relative.txt").c_str()), 0);
  ASSERT_EQ(::symlink(fDir.File("a.txt").c_str(), fDir.File("absolute.txt").c_str()), 0);
  ASSERT_EQ(::symlink("sub", fDir.File("folder-link").c_str()), 0);
  ASSERT_EQ(::symlink("gone.txt", fDir.File("dangling.txt").c_str()), 0);
  // symlink does not check its target, so loop-a can be made before loop-b exists.
  ASSERT_EQ(::symlink("loop-b", fDir.File("loop-a").c_str()), 0);
  ASSERT_EQ(::symlink("loop-a", fDir.File("loop-b").c_str()), 0);
  const struct {
    const char* Name;
    S Operator;
    bool Expected;
  } cases[] = {
      {"relative.txt", S::Contains, true},
      {"absolute.txt", S::Contains, true},
      {"relative.txt", S::MatchesRegEx, true},
      {"absolute.txt", S::NotContains, false},
      // A link to a folder is no file, whatever the operator.
      {"folder-link", S::Contains, false},
      {"folder-link", S::NotContains, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AnswerFor(*Content(c.Operator, "needle"), *FileItem(fDir.File(c.Name))) == M::Match, c.Expected)
        << EnumName(c.Operator) << " in " << c.Name;
  // Only the end of each message is listed; the comparison below puts the full path of the link,
  // not of its target, in front.
  const struct {
    const char* Name;
    const char* Message;
  } broken[] = {
      {"dangling.txt", "points to nothing: its target does not exist."},
      {"loop-a", "leads round in a loop of links."},
  };
  // Both operators must report a broken link as an error, because a plain no would hide that
  // nothing was read.
  for (const auto& b : broken)
    for (S op : {S::Contains, S::MatchesRegEx}) try {
        Content(op, "needle")->Matches(*FileItem(fDir.File(b.Name)));
        ADD_FAILURE() << "searched " << b.Name;
      } catch (const EOSError& e) {
        EXPECT_EQ(e.Message(), "The symbolic link \"" + fDir.File(b.Name) + "\" " + b.Message) << b.Name;
      }
}

// A remote item whose content is read from a local copy.
class TCopiedItem : public TCondItem, public virtual ITemporaryFile {
public:
  TCopiedItem(std::string pRemotePath, std::string pCopy)
      : TCondItem(std::move(pRemotePath), false), fCopy(std::move(pCopy)) {
    // A foreign protocol is refused for an ordinary item, as the "scripted:" case shows; offering
    // ITemporaryFile is what makes this one searchable.
    Protocol = "gdrive:";
  }
  std::string GetTemporaryFilePath() override { return fCopy; }

private:
  std::string fCopy;
};

TEST_F(CondContent, RemoteItemsAreSearchedInTheirLocalCopy) {
  File("copy.txt", "needle");
  // The test never creates the remote path, so a match can only come from the copy.
  auto item = Make<TCopiedItem>("/drive/remote.txt", fDir.File("copy.txt"));
  EXPECT_EQ(AnswerFor(*Content(S::Contains, "needle"), *item), M::Match);
}

TEST_F(CondContent, ContentPatternsAndTheirConditions) {
  auto both = File("both.txt", "Alpha and beta");
  auto braces = File("braces.txt", "{alpha}");
  auto one = File("one.txt", "alpha");
  auto folder = FolderItem(fDir.Path());
  auto pattern = [](const char* pText, TPatternTarget pTarget) {
    return Make<TWildcardPattern>(pText, TargetCol(pTarget), TPatternType::ptyInclude);
  };
  // The rule for braces holds for patterns too: "{alpha}" has no semicolon and is literal, so it
  // matches the file containing "{alpha}" and not the one containing "alpha".
  const struct {
    const char* Text;
    TPatternTarget Target;
    TCondItem* Item;
    bool Expected;
  } cases[] = {
      {"{alpha;beta}", TPatternTarget::ptaFileContentCaseInsensitive, both.Get(), true},
      {"{alpha;beta}", TPatternTarget::ptaFileContentCaseInsensitive, one.Get(), false},
      {"{alpha}", TPatternTarget::ptaFileContentCaseInsensitive, braces.Get(), true},
      {"{alpha}", TPatternTarget::ptaFileContentCaseInsensitive, one.Get(), false},
      {"alpha", TPatternTarget::ptaFileContent, both.Get(), false},
      {"Alpha", TPatternTarget::ptaFileContent, both.Get(), true},
      {"alpha", TPatternTarget::ptaFileContentCaseInsensitive, folder.Get(), false},
  };
  for (const auto& c : cases) {
    auto p = pattern(c.Text, c.Target);
    EXPECT_EQ(p->Matches(Ref<IScannedItem>(c.Item), false), c.Expected) << c.Text << " in " << c.Item->GetObjectName();
    // The overload taking a path is tried for files only; the folder case is decided through its
    // item.
    if (!c.Item->IsFolder()) {
      EXPECT_EQ(p->Matches(c.Item->GetFullPath(), false), c.Expected) << c.Text << " at " << c.Item->GetFullPath();
    }
    // The condition made of the pattern decides alike.
    Ref<IExpression> e = Query<IExpression>(p->ToExpression());
    EXPECT_EQ(AnswerFor(*e, *c.Item) == M::Match, c.Expected) << c.Text << " as " << e->ToDisplayString();
  }
  auto p = pattern("alpha", TPatternTarget::ptaFileContent);
  // The token is reached through the IPattern interface, and cancelling it must show on the
  // pattern itself.
  Ref<ICancellationToken> token = Query<ICancellationToken>(Ref<IPattern>(p));
  ASSERT_TRUE(token);
  token->Cancel();
  EXPECT_TRUE(p->IsCancellationRequested());
}

TEST(CondContentCondition, TextsCostAndCancellation) {
  // A plain term becomes a prefix search with a trailing star, and WholeWord leaves the star out.
  // A value of "*" alone restricts nothing and gives an empty query.
  EXPECT_EQ(Content(S::Contains, "invoice")->ToSearchQuery(), "(body:invoice* OR contents:invoice*)");
  EXPECT_EQ(Content(S::Contains, "invoice", {O::WholeWord})->ToSearchQuery(), "(body:invoice OR contents:invoice)");
  EXPECT_EQ(Content(S::NotContains, "invoice")->ToSearchQuery(), "NOT ((body:invoice* OR contents:invoice*))");
  EXPECT_EQ(Content(S::Contains, "*")->ToSearchQuery(), "");
  EXPECT_EQ(Content(S::Contains, "inv")->ToJSONFilter(),
            R"({ "property": "FileContentCaseInsensitive", "operator": "Like", "value": "inv" })");
  EXPECT_EQ(Content(S::Contains, "inv")->ToGoogleDriveQuery(), "fullText contains 'inv'");

  auto e = Content(S::Contains, "x", {O::CaseSensitive, O::WholeWord});
  // This is the cost of the condition, not the 46 that the pattern comparer gives to the same
  // column.
  EXPECT_EQ(e->GetCost(), 80);
  // The CaseSensitive option selects this column; without it the filter text above names
  // FileContentCaseInsensitive.
  EXPECT_EQ(e->GetMetaData(), TargetCol(TPatternTarget::ptaFileContent));
  EXPECT_TRUE(e->GetCaseSensitive());
  EXPECT_TRUE(e->GetWholeWordOnly());
  EXPECT_TRUE(TExpressionHelper::IsFileContentSearchActive(Ref<IExpression>(e.Get())));

  Ref<TExpressionAnd> tree = Make<TExpressionAnd>();
  tree->Add(Ref<IExpression>(e.Get()));
  // Cancelling the group must reach the conditions inside it, or a long content search would run
  // on.
  tree->Cancel();
  EXPECT_TRUE(e->IsCancellationRequested());
  Ref<IExpression> copy = e->Clone();
  // The original is already cancelled here and the copy is not, so equality ignores cancellation.
  EXPECT_TRUE(copy->Equals(Ref<IExpression>(e.Get())));
  EXPECT_FALSE(Query<ICancellationToken>(copy)->IsCancellationRequested());

  // A condition read back can be cancelled like a new one.
  auto container = Make<TContainerExpression>();
  container->Add(Ref<IExpression>(e.Get()));
  // The condition is written while cancelled; options survive the trip through XML, the cancelled
  // state does not.
  auto back = TContainerExpression::CreateFromXML(container->ToXMLString());
  ASSERT_EQ(back->GetCount(), 1);
  auto* restored = dynamic_cast<TFileContentExpression*>(back->SubExpressions()[0].Get());
  ASSERT_TRUE(restored);
  EXPECT_TRUE(restored->GetCaseSensitive());
  EXPECT_TRUE(restored->GetWholeWordOnly());
  EXPECT_FALSE(restored->IsCancellationRequested());
  // Cancelling the container that was read back must reach the restored condition.
  back->Cancel();
  EXPECT_TRUE(restored->IsCancellationRequested());
}

class CondGroups : public ::testing::Test {
protected:
  // The lambda captures the reference by value, which keeps the groups alive after SetUp returns.
  // "Misc" with the pattern "*" is the catch-all among them.
  void SetUp() override {
    RegisterFileTypeGroupsProvider();
    auto groups = Make<TFileTypeGroups>();
    groups->Add("Audio", "*.mp3;*.wav", "", "");
    groups->Add("Images", "*.jpg", "", "");
    groups->Add("Web", "*.php?", "", "");
    groups->Add("Misc", "*", "", "");
    TDSMFileTypeGroupsProvider::SetCurrentFileTypeGroupsSource([groups] { return Ref<IFileTypeGroups>(groups); });
  }
  // The source is static and would otherwise carry this list into later tests.
  void TearDown() override { TDSMFileTypeGroupsProvider::SetCurrentFileTypeGroupsSource({}); }

  static Ref<TFileTypeGroupExpression> Group(std::string pName, S pOperator = S::Equals) {
    return Make<TFileTypeGroupExpression>(std::move(pName), pOperator, false);
  }
};

TEST_F(CondGroups, MembershipAndTheCatchAll) {
  // Group names and extensions are compared without regard to case. "Misc" takes only what no
  // other group claims, so a.unknown is in it and a.mp3 is not. An unknown group name matches
  // nothing and raises no error.
  const struct {
    const char* Group;
    S Operator;
    const char* File;
    bool Expected;
  } cases[] = {
      {"Audio", S::Equals, "/m/a.MP3", true},    {"audio", S::Equals, "/m/a.wav", true},
      {"Audio", S::Equals, "/m/a.txt", false},   {"Audio", S::NotEquals, "/m/a.mp3", false},
      {"Audio", S::NotEquals, "/m/a.txt", true}, {"Misc", S::Equals, "/m/a.unknown", true},
      {"Misc", S::Equals, "/m/a.mp3", false},    {"Misc", S::NotEquals, "/m/a.jpg", true},
      {"Nope", S::Equals, "/m/a.mp3", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AnswerFor(*Group(c.Group, c.Operator), *FileItem(c.File)) == M::Match, c.Expected)
        << c.Group << " " << EnumName(c.Operator) << " " << c.File;
  EXPECT_TRUE(Group("Misc")->IsFallbackGroup());
  // Membership can only be equal or not equal; any other operator, like StartsWith here, is an
  // invalid argument.
  EXPECT_THROW(Group("Audio", S::StartsWith)->Matches(*FileItem("/a.mp3")), EInvalidArgumentValue);
  auto audio = Group("Audio");
  EXPECT_TRUE(audio->Clone()->Equals(Ref<IExpression>(audio.Get())));
}

// Tree nodes and other items that are no scanned items tell their group by their extension too.
TEST_F(CondGroups, ItemsThatAreNoScannedItemsAreGroupedByTheirExtension) {
  class TNodeItem : public TInterfacedObject, public virtual IMetaDataFormatter {
  public:
    explicit TNodeItem(std::string pExtension) : fExtension(std::move(pExtension)) {}
    // Every column but the extension answers with an empty text, so the group can only be found
    // through the extension.
    std::string GetFormattedString(const TShellColumnId& pColumn) override {
      return pColumn == TViewTypeHelper::ToMetaData(TViewType::vt_Extension) ? fExtension : std::string();
    }
    int64_t GetPlainValue(const TShellColumnId&) override { return 0; }

  private:
    std::string fExtension;
  };
  const struct {
    const char* Group;
    const char* Extension;
    bool Expected;
  } cases[] = {{"Audio", ".MP3", true}, {"Audio", ".txt", false}, {"Misc", ".txt", true}, {"Misc", ".jpg", false}};
  for (const auto& c : cases) {
    auto item = Make<TNodeItem>(c.Extension);
    EXPECT_EQ(Group(c.Group)->Matches(*item)->Value() == M::Match, c.Expected) << c.Group << " " << c.Extension;
  }
}

TEST_F(CondGroups, RemoteRenderings) {
  // The pattern "*.php?" becomes php* in the search query, while the JSON filter keeps the
  // question mark and changes Equal to Like.
  EXPECT_EQ(Group("Audio")->ToSearchQuery(), "(filetype:\"mp3\" OR filetype:\"wav\")");
  EXPECT_EQ(Group("Audio", S::NotEquals)->ToSearchQuery(), "NOT ((filetype:\"mp3\" OR filetype:\"wav\"))");
  EXPECT_EQ(Group("Web")->ToSearchQuery(), "(filetype:\"php*\")");
  // The catch-all holds what the other groups do not.
  EXPECT_EQ(Group("Misc")->ToSearchQuery(),
            "NOT ((filetype:\"mp3\" OR filetype:\"wav\" OR filetype:\"jpg\" OR filetype:\"php*\"))");
  // An unknown group is rendered as if its name were an extension, although it matches nothing
  // locally.
  EXPECT_EQ(Group("Nope")->ToSearchQuery(), "(filetype:\"Nope\")");

  // A single extension gives a bare condition; several are wrapped in "or", and for NotEquals in
  // "and".
  EXPECT_EQ(Group("Images")->ToJSONFilter(), R"({ "property": "FileType", "operator": "Equal", "value": "jpg" })");
  EXPECT_EQ(Group("Web")->ToJSONFilter(), R"({ "property": "FileType", "operator": "Like", "value": "php?" })");
  EXPECT_EQ(Group("Audio")->ToJSONFilter(),
            R"({ "or": [ { "property": "FileType", "operator": "Equal", "value": "mp3" },)"
            R"({ "property": "FileType", "operator": "Equal", "value": "wav" } ] })");
  // Not any of them is none of them.
  EXPECT_EQ(Group("Audio", S::NotEquals)->ToJSONFilter(),
            R"({ "and": [ { "property": "FileType", "operator": "NotEqual", "value": "mp3" },)"
            R"({ "property": "FileType", "operator": "NotEqual", "value": "wav" } ] })");

  // The extension is translated to its MIME type here; the catch-all and the unknown group give an
  // empty query.
  EXPECT_EQ(Group("Images")->ToGoogleDriveQuery(), "mimeType = 'image/jpeg'");
  EXPECT_EQ(Group("Images", S::NotEquals)->ToGoogleDriveQuery(), "not (mimeType = 'image/jpeg')");
  EXPECT_EQ(Group("Misc")->ToGoogleDriveQuery(), "");
  EXPECT_EQ(Group("Nope")->ToGoogleDriveQuery(), "");
}

TEST(CondGroupsAlone, OnlyTheCatchAllRendersNothing) {
  RegisterFileTypeGroupsProvider();
  // With no other group to exclude, the catch-all has nothing to negate and its query is empty,
  // yet it still matches every file locally.
  auto groups = Make<TFileTypeGroups>();
  groups->Add("Everything", "*", "", "");
  TDSMFileTypeGroupsProvider::SetCurrentFileTypeGroupsSource([groups] { return Ref<IFileTypeGroups>(groups); });
  auto everything = Make<TFileTypeGroupExpression>("Everything", S::Equals, false);
  EXPECT_EQ(everything->ToSearchQuery(), "");
  EXPECT_EQ(AnswerFor(*everything, *FileItem("/x.any")), M::Match);
  // This test does not use the fixture, so it has to reset the shared source itself.
  TDSMFileTypeGroupsProvider::SetCurrentFileTypeGroupsSource({});
}

} // namespace
} // namespace kiv
