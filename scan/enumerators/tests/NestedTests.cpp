/*
 * Tests the enumerators that wrap another enumerator: the plain pass-through, the name filter, the
 * cache and the summing of folder totals. Scripted in-memory trees serve as the source, with known
 * sizes and dates, counted calls and errors on demand. Next, metadata queries and child requests
 * go from the wrapper down to the source, while the totals travel the other way, from a finished
 * child listing to the parent's current entry. Most tests therefore depend on where the enumerator
 * stands, and a listing that has run to its end starts over with the next call of Next.
 */
#include "scan/enumerators/Kiv.Enumerators.Filter.h"
#include "scan/enumerators/Kiv.Enumerators.Nested.h"

#include "lib/core/Kiv.PatternMatching.h"
#include "testsupport/Kiv.Test.ScriptedEnumerator.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace kiv {
namespace {

using testing::TScriptedEnumerator;
using testing::TScriptedEnumeratorWith;
using testing::TScriptedItem;
using testing::WalkDepthFirst;
using V = TViewType;
TMetaData VT(TViewType v) { return TMetaDataHelper::FromViewType(v); }

// Whole days after a fixed base, so a higher number is a later date: Day(3) is 1600000000 + 259200
// seconds. The cast widens before the multiplication.
TKivFileTime Day(int pDay) { return TKivFileTime::FromUnixTime(1600000000 + int64_t(pDay) * 86400, 0); }

// Include masks matched against the entry's name, as the core pattern lists do for a wildcard part.
class TNameMaskPatterns : public TInterfacedObject, public virtual IPatterns {
public:
  explicit TNameMaskPatterns(std::string pMask) : fMask(std::move(pMask)) {}
  bool Matches(std::string_view pPath) override { return MatchesMaskList(pPath, fMask); }
  bool Matches(const Ref<IScannedItem>& pItem, bool pTraversingFullHierarchy) override {
    // The filter has to ask about the entry by itself, not about its place in the whole hierarchy.
    EXPECT_FALSE(pTraversingFullHierarchy);
    return MatchesMaskList(pItem->GetObjectName(), fMask);
  }
  // From here on the members do just enough to satisfy the interface: additions are ignored and
  // queries find nothing. ToExpression throws, so a filter that came to rely on it would fail
  // loudly instead of working with a made-up expression.
  Ref<IPattern> GetMatchingPattern(const Ref<IScannedItem>&) override { return nullptr; }
  bool MatchesAll() override { return false; }
  void Add(const Ref<IPattern>&) override {}
  void Add(std::string_view, const TMetaData&, TPatternType, TPatternClass) override {}
  void AddStrings(std::string_view, TPatternType) override {}
  void AddStrings(const std::vector<std::string>&, TPatternType) override {}
  void Assign(const Ref<IPatterns>&, bool) override {}
  void AddRange(const Ref<IPatterns>&, bool) override {}
  void Clear() override {}
  bool Equal(const Ref<IPatterns>&, bool) override { return false; }
  bool Contains(const TMetaDataArray&, TPatternTypes) override { return false; }
  bool StopTraversing(const Ref<IScannedItem>&) override { return false; }
  int Count(bool) override { return 1; }
  std::vector<Ref<IPattern>> GetEnumerator() override { return {}; }
  std::string ToString(const TPatternsToStringRepresentationOptions&) override { return fMask; }
  Ref<IFilterExpression> ToExpression() override { throw ENotImplemented(); }

private:
  std::string fMask;
};

std::vector<std::string> Names(const Ref<IHierarchicalEnumerator>& pEnumerator) {
  std::vector<std::string> names;
  while (pEnumerator->Next()) names.push_back(pEnumerator->GetObjectName());
  return names;
}

// The order matters: several tests call Next three times to arrive at "sub", and the caching and
// pass-through tests expect a.txt first.
std::vector<TScriptedItem> MixedFolder() {
  return {TScriptedItem::File("a.txt", 1), TScriptedItem::File("b.doc", 2),
          TScriptedItem::Dir("sub", {TScriptedItem::File("x.doc", 3), TScriptedItem::File("y.txt", 4)})};
}

TEST(ScanItemsFilterEnumerator, ShowsMatchingEntriesOfItsOwnFolderOnly) {
  auto source = TScriptedEnumerator::Create("/f", MixedFolder());
  auto filter = Make<TFileFilterEnumerator>(source, Make<TNameMaskPatterns>("*.txt"));
  // "sub" is missing as well, because the mask applies to folders too.
  EXPECT_EQ(Names(filter), (std::vector<std::string>{"a.txt"}));

  // The sub-folder below the filter is listed unfiltered.
  ASSERT_TRUE(source->Next());
  // Moves the source itself, past the filter, since the filter would skip "sub". Names has run the
  // source to its end, so the three steps lead from a.txt over b.doc to "sub". The filter's child
  // request then works on the entry the source stands on.
  ASSERT_TRUE(source->Next());
  ASSERT_TRUE(source->Next());
  ASSERT_EQ(source->GetObjectName(), "sub");
  Ref<IHierarchicalEnumerator> child = filter->GetChildHierarchicalEnumerator();
  ASSERT_TRUE(child);
  // The child comes back without a filter around it, which is why x.doc shows up below although
  // the mask is *.txt.
  EXPECT_FALSE(dynamic_cast<TBaseNestedHierarchicalEnumerator*>(child.Get()));
  EXPECT_EQ(Names(child), (std::vector<std::string>{"x.doc", "y.txt"}));

  auto empty = Make<TFileFilterEnumerator>(TScriptedEnumerator::Create("/e", {}), Make<TNameMaskPatterns>("*"));
  EXPECT_FALSE(empty->Next());
  // Missing patterns are refused on construction, not at the first Next.
  EXPECT_THROW(Make<TFileFilterEnumerator>(TScriptedEnumerator::Create("/e", {}), nullptr), EArgumentNilException);
}

TEST(ScanItemsNestedEnumerator, PassesCapabilitiesAndErrorsThrough) {
  // The type is named twice because Create takes the class to build as its template argument; the
  // object then carries the ISingleThreaded marker.
  auto single = TScriptedEnumeratorWith<ISingleThreaded>::Create<TScriptedEnumeratorWith<ISingleThreaded>>(
      "/s", MixedFolder());
  // Two wrappers deep, so the query has to go through more than one layer. The mask "*" hides
  // nothing, and the third Next below still reaches "sub".
  Ref<IHierarchicalEnumerator> decorated =
      Make<TCachingEnumerator>(Make<TFileFilterEnumerator>(single, Make<TNameMaskPatterns>("*")));
  EXPECT_TRUE(SupportsThroughDecorators<ISingleThreaded>(decorated));
  EXPECT_FALSE(SupportsThroughDecorators<IHighLatency>(decorated));
  EXPECT_FALSE(Supports<ISingleThreaded>(decorated)); // the plain query sees only the decorator
  EXPECT_TRUE(QueryThroughDecorators<IRemoteStorageServiceProvider>(decorated));
  // The same wrapper around an unmarked source says no, so the marker found above comes from the
  // source.
  EXPECT_FALSE(SupportsThroughDecorators<ISingleThreaded>(Make<TCachingEnumerator>(TScriptedEnumerator::Create("/p", {}))));

  // A child made through the decorator keeps the source's markers.
  ASSERT_TRUE(decorated->Next());
  ASSERT_TRUE(decorated->Next());
  ASSERT_TRUE(decorated->Next());
  Ref<IHierarchicalEnumerator> child = decorated->GetChildHierarchicalEnumerator();
  ASSERT_TRUE(child);
  EXPECT_TRUE(SupportsThroughDecorators<ISingleThreaded>(child));

  // The entry raises its error when the listing arrives at it. The first Next succeeds on "ok";
  // the second must throw through both wrappers rather than return false, which would look like a
  // normal end of the list.
  TScriptedItem broken = TScriptedItem::File("bad", 1);
  broken.FailWithError = 5;
  auto failing = Make<TSummarizingEnumerator>(
      Make<TCachingEnumerator>(TScriptedEnumerator::Create("/b", {TScriptedItem::File("ok", 1), broken})), nullptr,
      false);
  ASSERT_TRUE(failing->Next());
  EXPECT_THROW(failing->Next(), EOSError);
}

TEST(ScanItemsNestedEnumerator, ImagesComeFromTheNestedSource) {
  class TIconSource : public TScriptedEnumerator, public virtual IImageProvider {
  public:
    using TScriptedEnumerator::TScriptedEnumerator;
    // Two different answers show that the image kind is handed on: 7 for the normal image, -1 for
    // the others.
    int GetImage(TImageKind pKind) override { return pKind == TImageKind::ikNormal ? 7 : -1; }
  };
  auto icons = Make<TCachingEnumerator>(TScriptedEnumerator::Create<TIconSource>("/i", MixedFolder()));
  EXPECT_EQ(icons->GetImage(TImageKind::ikNormal), 7);
  EXPECT_EQ(icons->GetImage(TImageKind::ikOverlay), -1);
  // A source that provides no images yields -1 as well, here without any GetImage to ask.
  EXPECT_EQ(Make<TCachingEnumerator>(TScriptedEnumerator::Create("/p", {}))->GetImage(TImageKind::ikNormal), -1);
}

TEST(ScanItemsNestedEnumerator, PassThroughAndFullPaths) {
  auto source = TScriptedEnumerator::Create("/p", MixedFolder());
  auto nested = Make<TBaseNestedHierarchicalEnumerator>(source);
  std::vector<std::string> paths;
  // Seen as a sequence of strings, an enumerator yields full paths. The loop uses up the listing,
  // so the Next after it stands on a.txt again.
  for (const std::string& p : Ref<IEnumerable<std::string>>(nested.Get())) paths.push_back(p);
  EXPECT_EQ(paths, (std::vector<std::string>{"/p/a.txt", "/p/b.doc", "/p/sub"}));
  ASSERT_TRUE(nested->Next());
  EXPECT_EQ(nested->GetFormattedString(VT(V::vt_Extension)), ".txt");
  EXPECT_EQ(nested->GetVariantMetaData(VT(V::vt_Size)), TVariant(1));
  // The very same object, not a copy, so moving one moves the other.
  EXPECT_EQ(nested->GetNestedEnumerator().Get(), static_cast<IHierarchicalEnumerator*>(source.Get()));
  EXPECT_FALSE(nested->GetChildHierarchicalEnumerator()); // a file has no child
  EXPECT_THROW(Make<TBaseNestedHierarchicalEnumerator>(nullptr), EArgumentNilException);
}

TEST(ScanItemsCachingEnumerator, AsksTheSourceOncePerEntry) {
  auto source = TScriptedEnumerator::Create("/c", MixedFolder());
  auto caching = Make<TCachingEnumerator>(source);
  // A reference to the live counters of the source; the checks below see each further call that
  // gets through the cache.
  testing::TScriptedCalls& calls = source->Calls();
  ASSERT_TRUE(caching->Next());
  EXPECT_EQ(caching->GetFormattedString(VT(V::vt_Name)), "a.txt");
  EXPECT_EQ(caching->GetFormattedString(VT(V::vt_Name)), "a.txt");
  EXPECT_EQ(calls.FormattedString, 1);
  EXPECT_EQ(caching->GetPlainValue(VT(V::vt_Size)), 1);
  EXPECT_EQ(caching->GetPlainValue(VT(V::vt_Size)), 1);
  EXPECT_EQ(calls.PlainValue, 1);
  EXPECT_EQ(caching->GetVariantMetaData(VT(V::vt_Extension)), TVariant(".txt"));
  // Read off rather than fixed, as the first variant query may itself ask the source for a
  // formatted string. What counts is that the repeated query adds nothing to it.
  int afterVariant = calls.FormattedString;
  EXPECT_EQ(caching->GetVariantMetaData(VT(V::vt_Extension)), TVariant(".txt"));
  EXPECT_EQ(calls.FormattedString, afterVariant);

  ASSERT_TRUE(caching->Next());
  EXPECT_EQ(caching->GetFormattedString(VT(V::vt_Name)), "b.doc");
  // Moving on has emptied the cache: the name of b.doc costs exactly one new call instead of
  // returning the stored "a.txt".
  EXPECT_EQ(calls.FormattedString, afterVariant + 1);
  caching->Reset(KeepCurrentFlags);
  ASSERT_TRUE(caching->Next());
  // Reset must not leave values of the earlier entry behind, or this would still be "b.doc".
  EXPECT_EQ(caching->GetFormattedString(VT(V::vt_Name)), "a.txt");

  ASSERT_TRUE(caching->Next());
  ASSERT_TRUE(caching->Next());
  Ref<IHierarchicalEnumerator> child = caching->GetChildHierarchicalEnumerator();
  // The cache wraps its children too, unlike the filter, so caching carries on down the tree.
  EXPECT_TRUE(dynamic_cast<TCachingEnumerator*>(child.Get()));
}

// X holds f (100 bytes) and Y; Y holds g (50 bytes).
std::vector<TScriptedItem> SummaryTree() {
  // X's own date is Day(2) and Y's is Day(1), both older than g's Day(9), so a folder showing a
  // later date must have it from its content. Only f is given an allocation.
  return {TScriptedItem::Dir("X", {TScriptedItem::File("f", 100, Day(3)).WithAllocated(4096),
                                   TScriptedItem::Dir("Y", {TScriptedItem::File("g", 50, Day(9), Day(10))}, Day(1))},
                             Day(2))};
}

// Filled by position in Summarize, so the order of the fields must match the order of the values
// there.
struct TSeen {
  int64_t Size, Allocated, Files, Folders;
  TKivFileTime LastChange, LastAccess;
  std::string SizeText, FilesText;
};

std::map<std::string, TSeen> Summarize(bool pFilesOnly, std::vector<TScriptedItem> pTree) {
  std::map<std::string, TSeen> seen;
  auto top = Make<TSummarizingEnumerator>(TScriptedEnumerator::Create("/t", std::move(pTree)), nullptr, pFilesOnly);
  WalkDepthFirst(top, [&](IHierarchicalEnumerator& e, int) {
    // A folder's sums start at 0 and are complete once its sub-tree has been listed. The map keeps
    // the last visit of each path, so that visit has to come after the folder's content.
    seen[e.GetFullPath()] = {e.GetSize(),
                             e.GetAllocated(),
                             e.GetPlainValue(VT(V::vt_Files)),
                             e.GetPlainValue(VT(V::vt_Folders)),
                             e.GetLastChangeDate(),
                             e.GetLastAccessDate(),
                             e.GetFormattedString(VT(V::vt_Size)),
                             e.GetFormattedString(VT(V::vt_Files))};
  });
  return seen;
}

TEST(ScanItemsSummarizingEnumerator, FolderEntriesShowTheirSubTreeTotals) {
  auto seen = Summarize(false, SummaryTree());
  const TSeen& y = seen.at("/t/X/Y");
  EXPECT_EQ(y.Size, 50);
  EXPECT_EQ(y.Files, 1);
  // A folder does not count itself; Y contains no further folder.
  EXPECT_EQ(y.Folders, 0);
  EXPECT_EQ(y.FilesText, "1");
  EXPECT_EQ(y.SizeText, "50 bytes");
  EXPECT_EQ(y.LastChange, Day(9)); // newer than the folder's own date
  EXPECT_EQ(y.LastAccess, Day(10));

  const TSeen& x = seen.at("/t/X");
  EXPECT_EQ(x.Size, 150);
  // 4096 for f plus 50 for g, whose allocation was not set and counts with its size.
  EXPECT_EQ(x.Allocated, 4146);
  // f and g: files at any depth count, and Y is the one folder below X.
  EXPECT_EQ(x.Files, 2);
  EXPECT_EQ(x.Folders, 1);
  EXPECT_EQ(x.LastChange, Day(9));
  EXPECT_EQ(x.SizeText, "150 bytes");

  const TSeen& f = seen.at("/t/X/f");
  EXPECT_EQ(f.Size, 100);
  EXPECT_EQ(f.Allocated, 4096);
  // Files stay 0 for a file entry; it shows its own size and date and no totals.
  EXPECT_EQ(f.Files, 0);
  EXPECT_EQ(f.LastChange, Day(3));
}

TEST(ScanItemsSummarizingEnumerator, FolderDatesFromFilesOnly) {
  // All files are older than the folder's own change date.
  std::vector<TScriptedItem> tree{TScriptedItem::Dir(
      "D", {TScriptedItem::File("old", 1, Day(1)), TScriptedItem::File("older", 1, Day(0))}, Day(20))};
  // With files only, the newest file wins, Day(1), although the folder is dated Day(20). Otherwise
  // the folder's own date competes with them and wins.
  EXPECT_EQ(Summarize(true, tree).at("/t/D").LastChange, Day(1));
  EXPECT_EQ(Summarize(false, tree).at("/t/D").LastChange, Day(20));

  // A folder without dated content keeps its own date either way.
  std::vector<TScriptedItem> undated{TScriptedItem::Dir("E", {TScriptedItem::File("z", 1)}, Day(4))};
  EXPECT_EQ(Summarize(true, undated).at("/t/E").LastChange, Day(4));
}

TEST(ScanItemsSummarizingEnumerator, EachCompletedListingReportsOnlyItsOwnEntries) {
  auto top = Make<TSummarizingEnumerator>(TScriptedEnumerator::Create("/t", SummaryTree()), nullptr, false);
  ASSERT_TRUE(top->Next());
  // Taken while top stands on X, because the child's totals go to that entry when its listing
  // ends.
  Ref<IHierarchicalEnumerator> x = top->GetChildHierarchicalEnumerator();
  // The listing of X starts over after its end; the second pass must not carry the first one's sums.
  WalkDepthFirst(x, [](IHierarchicalEnumerator&, int) {});
  EXPECT_EQ(top->GetSize(), 150);
  WalkDepthFirst(x, [](IHierarchicalEnumerator&, int) {});
  // Each complete pass adds 150 to X. Had the child kept its first sums, the second pass would
  // have added 300 and given 450.
  EXPECT_EQ(top->GetSize(), 300);
  top->Reset(KeepCurrentFlags);
  ASSERT_TRUE(top->Next());
  // Arriving at an entry again clears its totals; 300 here would mean that sums outlive a Reset.
  EXPECT_EQ(top->GetSize(), 0);
  Ref<IHierarchicalEnumerator> again = top->GetChildHierarchicalEnumerator();
  WalkDepthFirst(again, [](IHierarchicalEnumerator&, int) {});
  EXPECT_EQ(top->GetSize(), 150);
}

TEST(ScanItemsSummarizingEnumerator, ChildrenAndColumns) {
  auto top = Make<TSummarizingEnumerator>(TScriptedEnumerator::Create("/t", SummaryTree()), nullptr, true);
  TMetaDataArray columns = top->GetSupportedMetaData();
  // The two count columns are all that is announced, although size, allocation and dates of
  // folders are replaced as well.
  EXPECT_EQ(columns, (TMetaDataArray{VT(V::vt_Files), VT(V::vt_Folders)}));
  ASSERT_TRUE(top->Next());
  Ref<IHierarchicalEnumerator> child = top->GetChildHierarchicalEnumerator();
  EXPECT_TRUE(dynamic_cast<TSummarizingEnumerator*>(child.Get()));
  // A value the summing has no part in still comes from the source.
  EXPECT_EQ(top->GetFormattedString(VT(V::vt_ProtocolPrefix)), "scripted:");

  TScriptedItem hidden = TScriptedItem::Dir("link", {TScriptedItem::File("f", 1)});
  // The folder has content but must not be entered, like a link. Without a child listing nothing
  // is added, so its size stays 0 instead of the 1 byte of f.
  hidden.Descend = false;
  auto notDescended = Make<TSummarizingEnumerator>(TScriptedEnumerator::Create("/n", {hidden}), nullptr, false);
  ASSERT_TRUE(notDescended->Next());
  EXPECT_FALSE(notDescended->GetChildHierarchicalEnumerator());
  EXPECT_EQ(notDescended->GetSize(), 0);
}

} // namespace
} // namespace kiv
