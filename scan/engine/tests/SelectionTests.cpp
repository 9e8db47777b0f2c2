// The condition that selects one excluded object: folders and files by their path, the "[Files]"
// node by the names directly in its folder, on "/" and "\" roots.
#include "expressions/Kiv.Expressions.h"
#include "expressions/Kiv.Expressions.Strings.h"
#include "scan/engine/Kiv.RaziRovorAzidodovir.ObjectSelection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv::selection_test {
namespace {

// Builds conditions from small in-memory objects and tries them on paths that differ from the
// object by one detail, such as a longer name, another case or another parent. Object() makes the
// source object and Selects() the item to test, both as TSelectionObject, so a condition sees
// nothing but the path, kind and delimiter given here. ExpectSelections() runs a table of cases:
// it creates the condition, reads its operator and text through IStringExpression, then matches
// the paths. The branch test instead negates the condition and looks at the raw match value,
// because there two kinds of failure must be told apart.
TMetaData VT(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

// An object of a tree with its kind, paths and its root's delimiter; also the item a condition
// is tested on.
class TSelectionObject : public TInterfacedObject, public virtual IHierarchicalObject {
public:
  TSelectionObject(THierarchicalObjectType pType, std::string pPath, std::string pDelimiter)
      : fType(pType), fPath(std::move(pPath)), fDelimiter(std::move(pDelimiter)) {}

  // Columns other than these four give an empty string. The delimiter has to come from here, since
  // GetRoot() returns null.
  std::string GetFormattedString(const TShellColumnId& pColumn) override {
    if (pColumn == VT(TViewType::vt_FullPath) || pColumn == VT(TViewType::vt_DisplayPath)) return fPath;
    if (pColumn == VT(TViewType::vt_PathDelimiter)) return fDelimiter;
    if (pColumn == VT(TViewType::vt_Name)) return GetObjectName();
    return {};
  }
  int64_t GetPlainValue(const TShellColumnId&) override { return 0; }
  // "/data/a.txt" gives "a.txt". A path that ends in its delimiter, such as "/data/photos/", gives
  // an empty name.
  std::string GetObjectName() override { return fPath.substr(fPath.find_last_of(fDelimiter) + 1); }
  std::string GetFullPath() override { return fPath; }
  TAttributes GetAttributes() override { return TAttributes(IsFolder() ? 1u << TAttributes::Directory : 0u); }
  TKivFileTime GetLastAccessDate() override { return {}; }
  TKivFileTime GetLastChangeDate() override { return {}; }
  int64_t GetSize() override { return 0; }
  int64_t GetAllocated() override { return 0; }
  // Every kind except htFile counts as a folder, so the "[Files]" node does too and carries the
  // Directory bit.
  bool IsFolder() override { return fType != THierarchicalObjectType::htFile; }
  TMetaDataArray GetSupportedMetaData() override { return {}; }
  THierarchicalObjectType GetHierarchicalObjectType() override { return fType; }
  Ref<IHierarchicalRoot> GetRoot() override { return nullptr; }
  void AssignFrom(const Ref<IHierarchicalBase>&) override {}
  Ref<IInterface> GetCapability(THierarchicalCapability) override { return nullptr; }

private:
  THierarchicalObjectType fType;
  std::string fPath;
  std::string fDelimiter;
};

// One backslash anywhere makes the path a Windows one, so a "/" case must not contain a backslash
// in a name.
std::string DelimiterOf(const std::string& pPath) { return pPath.find('\\') != std::string::npos ? "\\" : "/"; }

Ref<IHierarchicalObject> Object(THierarchicalObjectType pType, const std::string& pPath) {
  return Make<TSelectionObject>(pType, pPath, DelimiterOf(pPath));
}

// The item is a file even where the path names a folder, so these checks rest on the path. A
// result other than Match, NeverMatch included, counts as not selected.
bool Selects(const Ref<IExpression>& pExpression, const std::string& pPath) {
  Ref<IHierarchicalObject> item = Object(THierarchicalObjectType::htFile, pPath);
  return pExpression->Matches(*item)->Value() == TMatchResultValue::Match;
}

struct TCase {
  THierarchicalObjectType Type;
  std::string Path;
  std::string Value; // the condition's text; empty: not checked
  std::vector<std::string> Selected;
  std::vector<std::string> NotSelected;
};

// The operator applies to the whole table, which is why "[Files]" cases need a table of their own.
// A failed ASSERT returns from here and skips the remaining cases.
void ExpectSelections(const std::vector<TCase>& pCases, TStringOperator pOperator) {
  for (const TCase& c : pCases) {
    SCOPED_TRACE(c.Path);
    Ref<IExpression> expression = CreateObjectSelectionExpression(Object(c.Type, c.Path));
    ASSERT_TRUE(expression);
    Ref<IStringExpression> condition = Query<IStringExpression>(expression);
    ASSERT_TRUE(condition);
    EXPECT_EQ(condition->GetOperator(), pOperator);
    if (!c.Value.empty()) {
      EXPECT_EQ(condition->GetValue(), c.Value);
    }
    EXPECT_FALSE(condition->GetWholeWordOnly());
    for (const std::string& path : c.Selected) EXPECT_TRUE(Selects(expression, path)) << path;
    for (const std::string& path : c.NotSelected) EXPECT_FALSE(Selects(expression, path)) << path;
  }
}

constexpr auto cFolder = THierarchicalObjectType::htFolder;
constexpr auto cFile = THierarchicalObjectType::htFile;
constexpr auto cFiles = THierarchicalObjectType::htFileCollection;

// The condition's text drops the trailing delimiter, yet the path matches with or without it; "/"
// keeps its one character. Windows paths ignore case, "/" paths do not. Equality also leaves out
// what lies below: "C:\Data" does not select "C:\Data\x".
TEST(SelectionExpression, SelectsExactlyTheObject) {
  const std::vector<TCase> cases = {
      {cFolder, "/data/photos/", "/data/photos", {"/data/photos", "/data/photos/"}, {"/data/photos2", "/data/Photos"}},
      {cFolder, "C:\\Data\\", "C:\\Data", {"C:\\Data", "c:\\data\\"}, {"C:\\Data2", "C:\\Data\\x"}},
      {cFile, "/data/a.txt", "/data/a.txt", {"/data/a.txt"}, {"/data/a.txt.bak", "/data/A.txt"}},
      {cFolder, "/", "/", {"/"}, {"/data"}},
      {cFolder, "/data/v1.0 (old)[a]+b/", "/data/v1.0 (old)[a]+b", {"/data/v1.0 (old)[a]+b"}, {"/data/v1x0 (old)[a]+b"}},
  };
  ExpectSelections(cases, TStringOperator::Equals);
}

// The pattern's text is left unchecked and judged by its effect. "README" fails for want of a dot,
// "sub\report.txt" for the extra delimiter, and "D:\C:\Data\report.txt" because the match must
// start at the path's beginning. Folder names full of regex characters must be taken literally:
// unescaped, "(x86)" would be a group and match "Program Files x86".
TEST(SelectionExpression, TheFilesNodeSelectsNamesWithADotDirectlyInItsFolder) {
  const std::vector<TCase> cases = {
      {cFiles,
       "C:\\Data",
       "",
       {"C:\\Data\\report.txt", "c:\\data\\REPORT.TXT", "C:\\Data\\.profile"},
       {"C:\\Data\\sub\\report.txt", "C:\\Data\\README", "C:\\Data2\\report.txt", "D:\\C:\\Data\\report.txt"}},
      {cFiles,
       "/data/",
       "",
       {"/data/report.txt", "/data/archive.tar.gz"},
       {"/data/sub/report.txt", "/data/README", "/data2/report.txt", "/backup/data/report.txt", "/Data/report.txt"}},
      {cFiles,
       "/data/v1.0 (old)[a]+b{2}^$|?*",
       "",
       {"/data/v1.0 (old)[a]+b{2}^$|?*/f.txt"},
       {"/data/v1x0 (old)[a]+b{2}^$|?*/f.txt", "/data/v1.0 (old)a+b{2}^$|?*/f.txt"}},
      {cFiles, "C:\\Program Files (x86)\\App", "", {"C:\\Program Files (x86)\\App\\a.dll"}, {"C:\\Program Files x86\\App\\a.dll"}},
  };
  ExpectSelections(cases, TStringOperator::MatchesRegEx);
}

// The result is a null reference, not a condition that matches nothing, so a caller has to test it
// before use.
TEST(SelectionExpression, NoObjectGivesNoCondition) { EXPECT_FALSE(CreateObjectSelectionExpression(nullptr)); }

// What a scan is left with after a folder was excluded: the folder never matches, so the scan
// lists neither it nor anything below it; everything else stays.
TEST(SelectionExpression, AnExcludedBranchIsRuledOutFromItsTop) {
  struct TBranchCase {
    std::string Folder;
    std::vector<std::string> RuledOut;
    std::vector<std::string> Kept;
  };
  // The kept paths include the parents "/data" and "C:\": ruling those out would also lose the
  // siblings of the excluded folder.
  const std::vector<TBranchCase> cases = {
      {"/data/photos/",
       {"/data/photos", "/data/photos/", "/data/photos/2019", "/data/photos/2019/a.jpg"},
       {"/data/photos2", "/data/photos.bak", "/data", "/data/Photos", "/backup/data/photos"}},
      {"C:\\Data\\", {"C:\\Data", "c:\\data\\x", "C:\\Data\\x\\y.txt"}, {"C:\\Data2", "C:\\", "D:\\C:\\Data"}},
      {"/data/v1.0 (old)[a]+b", {"/data/v1.0 (old)[a]+b", "/data/v1.0 (old)[a]+b/c"}, {"/data/v1x0 (old)[a]+b", "/data/v1.0 (old)a+b"}},
  };
  for (const TBranchCase& c : cases) {
    SCOPED_TRACE(c.Folder);
    // The branch condition matches the folder and what lies below it; negated, it describes what
    // the scan keeps.
    Ref<IExpression> left = TExpressionHelper::CreateNegated(CreateBranchSelectionExpression(Object(cFolder, c.Folder)));
    ASSERT_TRUE(left);
    // Returns the raw value, since a bool would hide the difference between NeverMatch and a plain
    // mismatch.
    auto valueFor = [&](THierarchicalObjectType pType, const std::string& pPath) {
      Ref<IHierarchicalObject> item = Object(pType, pPath);
      return left->Matches(*item)->Value();
    };
    for (const std::string& path : c.RuledOut) {
      // A folder needs the stronger NeverMatch, which lets the scan skip everything below it. A
      // file has nothing below, so it is enough that it does not match.
      EXPECT_EQ(valueFor(cFolder, path), TMatchResultValue::NeverMatch) << path;
      EXPECT_NE(valueFor(cFile, path), TMatchResultValue::Match) << path;
    }
    for (const std::string& path : c.Kept) {
      EXPECT_EQ(valueFor(cFolder, path), TMatchResultValue::Match) << path;
      EXPECT_EQ(valueFor(cFile, path), TMatchResultValue::Match) << path;
    }
  }
  // A file or a "[Files]" node is selected as before.
  Ref<IStringExpression> file = Query<IStringExpression>(CreateBranchSelectionExpression(Object(cFile, "/data/a.txt")));
  // The query gives null if the result is no string condition, and the next line would dereference
  // it.
  ASSERT_TRUE(file);
  EXPECT_EQ(file->GetOperator(), TStringOperator::Equals);
}

} // namespace
} // namespace kiv::selection_test
