// View-model providers and the row style rules over model elements: cost values and texts,
// sorting through a provider, the style rules from a table of cases, result-list snapshots,
// group numbers, and the update queue and view-state snapshot the list presenters use.
#include "testsupport/Kiv.Test.Objects.h"

#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "presenters/base/Kiv.RaziRovorAzidodovir.ViewStateProvider.h"
#include "presenters/base/Kiv.UpdateQueue.h"
#include "presenters/base/Kiv.ViewModel.Resultlist.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace kiv;
using namespace kiv::objects_test;
using V = TViewType;

namespace {

// Every test gets new options, a new root and a root element. SetUp must run
// AssignToGlobalInstance before a provider is used, because the tests pass no options to the
// providers and change settings through fOptions alone.
class ViewModelTest : public ::testing::Test {
protected:
  void SetUp() override {
    fOptions = Make<TKIVVedoZaredGlobalOptions>();
    fOptions->AssignToGlobalInstance();
    fOptions->SetViewMode(objects_test::VT(V::vt_Size));
    fRoot = Make<TTestRoot>();
    fRootElement = Make<TTestElement>(fRoot.Get(), nullptr, "data");
    fRoot->RootElement = Ref<IHierarchicalElement>(fRootElement);
  }
  // The root element was made with the root, and the root refers back to it, so that link is cut
  // first. The fixture's own reference goes next, while fRoot still keeps the root alive.
  void TearDown() override {
    fRoot->RootElement = nullptr;
    fRootElement = nullptr;
  }
  // Makes a folder or file row below the root element. Both size figures get the same number, so
  // an expectation does not depend on which of the two a rule reads. The caller holds the returned
  // reference.
  Ref<TTestElement> Element(const std::string& pName, int64_t pSize) {
    auto element = Make<TTestElement>(fRoot.Get(), Ref<IHierarchicalElement>(fRootElement), pName);
    element->SetSizes(pSize, pSize);
    return element;
  }

  Ref<TKIVVedoZaredGlobalOptions> fOptions;
  Ref<TTestRoot> fRoot;
  // Its size is the whole that the percent bold rule measures against; RowStyleRules sets it to
  // 1000.
  Ref<TTestElement> fRootElement;
};

// Adds nothing but Clone to the base provider, so the tests that use it exercise the base
// behaviour. A clone gets the title only; a sorting set on the original is not handed over.
class TTestProvider : public TBaseViewModelProvider {
public:
  using TBaseViewModelProvider::TBaseViewModelProvider;
  Ref<IListViewModelProvider> Clone() override { return Make<TTestProvider>(GetTitle(TMarkState::ms_UnSpecified)); }
};

// A group row: its members are the rows it enumerates.
class TTestGroupRow : public TInterfacedObject,
                      public virtual IMetaDataFormatter,
                      public virtual IEnumerable<Ref<IMetaDataFormatter>> {
public:
  explicit TTestGroupRow(Ref<IConcurrentList<Ref<IMetaDataFormatter>>> pMembers) : fMembers(std::move(pMembers)) {}
  // Text and value are the same for every column, so groups can be told apart only by their place
  // in the list and by their members.
  std::string GetFormattedString(const TShellColumnId&) override { return "group"; }
  int64_t GetPlainValue(const TShellColumnId&) override { return 0; }
  // Hands out the member list's own enumerator, which is how TGroupIDGenerator gets from a group
  // to its rows.
  Ref<IEnumerator<Ref<IMetaDataFormatter>>> GetEnumerator() override { return fMembers->GetEnumerator(); }

private:
  Ref<IConcurrentList<Ref<IMetaDataFormatter>>> fMembers;
};

// The row is the element itself seen through another interface, not a wrapper, so two rows made
// from one element are the same object.
Ref<IMetaDataFormatter> ViewModelRow(const Ref<TTestElement>& pElement) { return Ref<IMetaDataFormatter>(pElement); }

} // namespace

// 3221225472 bytes are 3 * 1073741824, so 3 GB at 0.5 each cost 1.5, kept as the integer 1500000.
// The text must turn that back into 1.5 before formatting it.
TEST_F(ViewModelTest, CostIsKeptInMillionthsAndFormattedWithTheCostUnit) {
  fOptions->SetCostViewType(objects_test::VT(V::vt_Allocated));
  fOptions->SetDefaultCostPerGB(0.5);
  fOptions->SetDefaultCostUnit("EUR");
  auto provider = Make<TTestProvider>("list");
  auto element = Element("big", 3221225472);
  EXPECT_EQ(provider->GetCellValue(ViewModelRow(element), objects_test::VT(V::vt_Cost), nullptr), 1500000);
  const TSizeFormat withUnit = TSizeFormat::Create(TSizeUnit::suAuto, 2, TIncludeUnit::iuSizeValues);
  EXPECT_EQ(provider->GetCellText(ViewModelRow(element), objects_test::VT(V::vt_Cost), nullptr, withUnit),
            TSizeFormat::FormatCost(1.5, 2, TIncludeUnit::iuSizeValues, "EUR"));
  // Looks for the unit directly, since the comparison above would also pass if FormatCost left it
  // out on both sides.
  EXPECT_NE(provider->GetCellText(ViewModelRow(element), objects_test::VT(V::vt_Cost), nullptr, withUnit).find("EUR"), std::string::npos);
  const TSizeFormat noUnit = TSizeFormat::Create(TSizeUnit::suAuto, 2, TIncludeUnit::iuNoUnit);
  EXPECT_EQ(provider->GetCellText(ViewModelRow(element), objects_test::VT(V::vt_Cost), nullptr, noUnit).find("EUR"), std::string::npos);
  // Size cells are the size format's text of the value.
  EXPECT_EQ(provider->GetCellText(ViewModelRow(element), objects_test::VT(V::vt_Size), nullptr, withUnit), withUnit.Format(3221225472));
}

// The rows are chosen so that name order matters: file10 and file2 have the same size, and
// comparing characters would put file10 first, while natural order puts file2 first.
TEST_F(ViewModelTest, ANewProviderSortsByNameWithoutDirectionAndSortsByValueOnceSet) {
  auto provider = Make<TTestProvider>("list");
  EXPECT_EQ(provider->GetSortColumn(), objects_test::VT(V::vt_Name));
  EXPECT_EQ(provider->GetSortDirection(), 0);
  std::vector<Ref<IMetaDataFormatter>> rows{ViewModelRow(Element("file10", 5)), ViewModelRow(Element("file2", 5)), ViewModelRow(Element("big", 9)),
                                            ViewModelRow(Element("small", 1))};
  auto sortedNames = [&] {
    std::vector<Ref<IMetaDataFormatter>> copy = rows;
    const int sign = provider->GetSortSign();
    // Only a stable sort keeps rows that compare equal in their given order, which the direction 0
    // case relies on.
    std::stable_sort(copy.begin(), copy.end(),
                     [&](const auto& a, const auto& b) { return provider->Compare(a, b) * sign < 0; });
    std::vector<std::string> names;
    for (const auto& row : copy) names.push_back(row->GetFormattedString(objects_test::VT(V::vt_Name)));
    return names;
  };
  // Direction 0: all rows equal, the order stays.
  EXPECT_EQ(sortedNames(), (std::vector<std::string>{"file10", "file2", "big", "small"}));
  // With sign -1, Compare must be positive for a row that belongs first. For big (9) against small
  // (1) the sizes give that. For file2 against file10 the sizes tie, so Compare has to turn the
  // name order itself: positive times -1 puts file2 first, and names still ascend.
  provider->SetSorting(objects_test::VT(V::vt_Size), -1);
  // Larger first, equal sizes in ascending natural name order.
  EXPECT_EQ(sortedNames(), (std::vector<std::string>{"big", "file2", "file10", "small"}));
  // The export's view of the provider is the same provider.
  Ref<IViewModelProvider> exportView(provider);
  EXPECT_EQ(exportView->GetSortSign(), -1);
  EXPECT_EQ(exportView->GetFormattedValue(rows[2], objects_test::VT(V::vt_Size), nullptr, TSizeFormat::Plain()),
            provider->GetCellText(rows[2], objects_test::VT(V::vt_Size), nullptr, TSizeFormat::Plain()));
}

// The folder holds 90 files and 10 folders. Counting folders alone gives 10, and adding the file
// type gives 90 + 10 = 100.
TEST_F(ViewModelTest, ObjectCountsFollowTheRecursionLevel) {
  auto provider = Make<TTestProvider>("list");
  auto folder = Element("folder", 0);
  folder->SetCounts(90, 10);
  TRecursionLevel folders = TRecursionLevel::Full();
  folders.HierarchicalObjectTypes = {THierarchicalObjectType::htFolder};
  TRecursionLevel withFiles = folders;
  withFiles.HierarchicalObjectTypes.Include(THierarchicalObjectType::htFile);
  bool flag = false;
  EXPECT_EQ(provider->GetObjectCount(Ref<IInterface>(folder), folders, flag), 10);
  EXPECT_TRUE(flag);
  EXPECT_EQ(provider->GetObjectCount(Ref<IInterface>(folder), withFiles, flag), 100);
  // The calls above left the flag true, so it is reset; otherwise the last check could not tell
  // whether the next call set it.
  flag = false;
  // A cancellation token is no hierarchical element, so it has no counts to read. Such an object
  // counts as 1 and the flag stays false.
  EXPECT_EQ(provider->GetObjectCount(Ref<IInterface>(Make<TCustomCancellationToken>()), withFiles, flag), 1);
  EXPECT_FALSE(flag);
}

// Each case runs one new element through CalculateStyleSettings. Both bold limits are exclusive:
// 15 percent of 1000 is 150, so 151 is bold and 150 is not, and 15 MiB is 15728640 bytes, so one
// byte more is needed.
TEST_F(ViewModelTest, RowStyleRules) {
  using P = TDefaultListViewModelProvider;
  constexpr int64_t MiB = 1048576;
  struct TCase {
    const char* Name;
    TBoldFactorType BoldType;
    int64_t Size;
    TFolderStates States;
    TCompressionStates Compression;
    bool LongPathColours;
    // The style before the call. The 150 case starts bold and must lose it, which shows that the
    // rule also clears the style. The element being removed starts bold with size 0 and must keep
    // it, which shows that the rule is skipped.
    TFontStyles Incoming;
    TColor Colour;
    bool Bold;
  } cases[] = {
      // bftPercent with the default factor 15 over a root element of 1000 bytes.
      {"151 of 1000 is bold", TBoldFactorType::bftPercent, 151, {}, {}, false, {}, clBlack, true},
      {"150 of 1000 is not", TBoldFactorType::bftPercent, 150, {}, {}, false, {TFontStyle::fsBold}, clBlack, false},
      {"above 15 MiB is bold", TBoldFactorType::bftSize, 15 * MiB + 1, {}, {}, false, {}, clBlack, true},
      {"15 MiB is not", TBoldFactorType::bftSize, 15 * MiB, {}, {}, false, {}, clBlack, false},
      {"being removed keeps its style", TBoldFactorType::bftPercent, 0, {TFolderState::fsRemoving}, {},
       false, {TFontStyle::fsBold}, clBlack, true},
      {"full compression", TBoldFactorType::bftSize, 0, {}, {TCompressionState::compr_yes}, false, {},
       0x7F7F7F, false},
      {"partial compression", TBoldFactorType::bftSize, 0, {}, {TCompressionState::compr_yes, TCompressionState::compr_no},
       false, {}, 0x3F3F3F, false},
      {"uncompressed only", TBoldFactorType::bftSize, 0, {}, {TCompressionState::compr_no}, false, {}, clBlack, false},
      {"long paths win over compression", TBoldFactorType::bftSize, 0, {TFolderState::fsContainsLongPaths},
       {TCompressionState::compr_yes}, true, {}, P::LongPathColor, false},
      {"long paths without the option", TBoldFactorType::bftSize, 0, {TFolderState::fsContainsLongPaths}, {}, false, {},
       clBlack, false},
  };
  fRootElement->SetSizes(1000, 1000);
  fOptions->SetBoldFactor(15);
  // Compression colours are on for the whole table, while the long-path colours are switched case
  // by case. That lets one case have both apply at once and show which wins.
  fOptions->SetColorForCompressed(true);
  for (const TCase& c : cases) {
    fOptions->SetBoldFactorType(c.BoldType);
    fOptions->SetColorForLongPaths(c.LongPathColours);
    // A new element for each case, so that no folder or compression state carries over from the
    // one before.
    auto element = Element(c.Name, c.Size);
    element->ChangeFolderStatesInterlocked(c.States, {});
    element->SetCompressionStates(c.Compression);
    TCustomStyleSettings style;
    style.FontStyle = c.Incoming;
    // Without dark mode the compression colours are the options' own.
    TColor full = fOptions->GetColorFullCompressed(), partial = fOptions->GetColorPartialCompressed();
    // Two table colours are looked up rather than compared as written: 0x7F7F7F selects the
    // options' full compression colour and 0x3F3F3F the partial one. Other colours are expected
    // literally.
    TColor expected = c.Colour == 0x7F7F7F ? full : c.Colour == 0x3F3F3F ? partial : c.Colour;
    P::CalculateStyleSettings(Ref<IHierarchicalElement>(element), objects_test::VT(V::vt_Size), style);
    EXPECT_EQ(style.FontColor, expected) << c.Name;
    EXPECT_EQ(style.FontStyle.Contains(TFontStyle::fsBold), c.Bold) << c.Name;
    EXPECT_EQ(style.BackGroundColor, clWhite) << c.Name;
  }
}

// Colour depends on the root's states as well as on the element: rsCompared must be set and
// rsComparing must not be. The same elements are asked again after each state change, so nothing
// but the root differs between the checks.
TEST_F(ViewModelTest, ChangeColumnsAreColouredOnceTheComparisonIsComplete) {
  using P = TDefaultListViewModelProvider;
  // With compression colours off, a colour other than black can only come from the change rules
  // here.
  fOptions->SetColorForCompressed(false);
  auto grown = Element("grown", 10), shrunk = Element("shrunk", 10), same = Element("same", 10);
  grown->SizeChange = 100;
  shrunk->SizeChange = -100;
  auto colour = [&](const Ref<TTestElement>& pElement, V pColumn) {
    // A new style for each call keeps a colour set by an earlier call from passing for the result
    // of this one.
    TCustomStyleSettings style;
    P::CalculateStyleSettings(Ref<IHierarchicalElement>(pElement), objects_test::VT(pColumn), style);
    return style.FontColor;
  };
  EXPECT_EQ(colour(grown, V::vt_SizeChange), clBlack); // no comparison data
  fRoot->SetStates({TRootState::rsCompared, TRootState::rsComparing});
  EXPECT_EQ(colour(grown, V::vt_SizeChange), clBlack); // still pending
  fRoot->SetStates({TRootState::rsCompared});
  EXPECT_EQ(colour(grown, V::vt_SizeChange), P::GrowthColor);
  EXPECT_EQ(colour(grown, V::vt_SizeChangePercent), P::GrowthColor);
  EXPECT_EQ(colour(shrunk, V::vt_SizeChange), P::ShrinkColor);
  EXPECT_EQ(colour(same, V::vt_SizeChange), P::WindowTextColor);
  EXPECT_EQ(colour(grown, V::vt_Size), clBlack); // not a change column
}

// One provider is kept while the option changes under it, so column and direction have to be taken
// from the options at each query. Name and last change ascend (1), folder count and size descend
// (-1).
TEST_F(ViewModelTest, TheDefaultProviderSortsByTheOptionsLargestFirst) {
  auto provider = Make<TDefaultListViewModelProvider>("tree");
  provider->SetSorting(objects_test::VT(V::vt_Name), 1); // ignored
  for (auto [column, direction] : {std::pair{V::vt_Name, 1}, std::pair{V::vt_Folders, -1}, std::pair{V::vt_Size, -1},
                                   std::pair{V::vt_LastChange, 1}}) {
    fOptions->SetSortBy(objects_test::VT(column));
    EXPECT_EQ(provider->GetSortColumn(), objects_test::VT(column));
    EXPECT_EQ(provider->GetSortDirection(), direction) << static_cast<int>(column);
  }
  Ref<IListViewModelProvider> clone = provider->Clone();
  EXPECT_EQ(clone->GetTitle(TMarkState::ms_UnSpecified), "tree");
}

// ComputeViewModel runs while the list holds two rows and the third is added afterwards. The
// computed rows stay at 2, whereas GetObjectCount asks the list again and gives 3.
TEST_F(ViewModelTest, AResultListProviderShowsASnapshotOfItsList) {
  auto list = TConcurrentList<Ref<IMetaDataFormatter>>::CreateList();
  list->Add(ViewModelRow(Element("a", 1)));
  list->Add(ViewModelRow(Element("b", 2)));
  auto provider = Make<TResultListViewModelProvider>(Ref<IEnumerable<Ref<IMetaDataFormatter>>>(list), "Results");
  Ref<IEnumerable<Ref<IMetaDataFormatter>>> rows = provider->ComputeViewModel(Ref<IHierarchicalObject>(fRootElement));
  list->Add(ViewModelRow(Element("c", 3)));
  int count = 0;
  for (const auto& row : rows->GetEnumerator()) {
    (void)row;
    ++count;
  }
  EXPECT_EQ(count, 2);
  // Starts as true so that the check below proves that the call writes false.
  bool flag = true;
  EXPECT_EQ(provider->GetObjectCount(nullptr, TRecursionLevel::Full(), flag), 3);
  EXPECT_FALSE(flag);
  Ref<IListViewModelProvider> clone = provider->Clone();
  EXPECT_EQ(clone->GetTitle(TMarkState::ms_All), "Results");
}

// A number is the group's position, not a count of groups with rows: {a1, a2} is 0, the empty
// group uses up 1, and c1 gets 2. A row found in no group gets -1.
TEST_F(ViewModelTest, GroupNumbersFollowTheOrderOfTheGroups) {
  auto a1 = ViewModelRow(Element("a1", 1)), a2 = ViewModelRow(Element("a2", 1)), c1 = ViewModelRow(Element("c1", 1)), other = ViewModelRow(Element("x", 1));
  auto group = [](std::vector<Ref<IMetaDataFormatter>> pRows) {
    auto g = TConcurrentList<Ref<IMetaDataFormatter>>::CreateList();
    for (auto& row : pRows) g->Add(row);
    return Ref<IMetaDataFormatter>(Make<TTestGroupRow>(g));
  };
  auto groups = TConcurrentList<Ref<IMetaDataFormatter>>::CreateList();
  groups->Add(group({a1, a2}));
  groups->Add(group({}));
  groups->Add(group({c1}));
  auto generator = Make<TGroupIDGenerator>(Ref<IEnumerable<Ref<IMetaDataFormatter>>>(groups));
  EXPECT_EQ(generator->GetGroupID(a1), 0);
  EXPECT_EQ(generator->GetGroupID(a2), 0);
  EXPECT_EQ(generator->GetGroupID(c1), 2);
  EXPECT_EQ(generator->GetGroupID(other), -1);
  // A row in two groups raises, once; the numbering made so far stays.
  auto twice = TConcurrentList<Ref<IMetaDataFormatter>>::CreateList();
  twice->Add(group({a1}));
  twice->Add(group({a1}));
  auto broken = Make<TGroupIDGenerator>(Ref<IEnumerable<Ref<IMetaDataFormatter>>>(twice));
  // Building the generator raised nothing, so the duplicate is met when the first number is asked
  // for: a1 already has 0 from the first group when the second group lists it again. The next
  // query answers 0 without raising.
  EXPECT_THROW(broken->GetGroupID(a1), EArgumentException);
  EXPECT_EQ(broken->GetGroupID(a1), 0);
}

// TakeAll hands over one list per operation and leaves the queue empty. Order is kept within a
// list but not between lists: 1 was added and then removed, and the batch shows it in both lists
// without saying which came first.
TEST(UpdateQueue, KeepsOrderAndDuplicatesAndHandsOverWholeBatches) {
  auto queue = Make<TUpdateQueue<int>>();
  // Even with nothing queued the result can be dereferenced, and its lists are merely empty, so a
  // caller needs no null check.
  auto empty = queue->TakeAll();
  for (const auto& list : *empty) EXPECT_TRUE(list.empty());
  queue->Add(TElementOperation::tvoChanged, 7);
  queue->Add(TElementOperation::tvoChanged, 7);
  queue->Add(TElementOperation::tvoAdd, 1);
  queue->Add(TElementOperation::tvoRemove, 1);
  auto batch = queue->TakeAll();
  // The batch is indexed by the operation's numeric value: 1 for tvoAdd, 2 for tvoRemove and 3 for
  // tvoChanged. Renumbering the enum breaks these lines.
  EXPECT_EQ((*batch)[3], (std::vector<int>{7, 7}));
  EXPECT_EQ((*batch)[1], std::vector<int>{1});
  EXPECT_EQ((*batch)[2], std::vector<int>{1});
  auto again = queue->TakeAll();
  for (const auto& list : *again) EXPECT_TRUE(list.empty());
  queue->Add(TElementOperation::tvoAdd, 2);
  queue->Clear();
  auto cleared = queue->TakeAll();
  for (const auto& list : *cleared) EXPECT_TRUE(list.empty());
}

TEST(ViewStateProvider, AnswersFromItsSnapshotByIdentity) {
  // Cancellation tokens serve here merely as two distinct objects; the provider looks at identity,
  // not at what the object is.
  auto a = Make<TCustomCancellationToken>(), b = Make<TCustomCancellationToken>();
  auto states = std::make_shared<TViewStateDictionary<Ref<IInterface>>>();
  (*states)[Ref<IInterface>(a)] = {TViewState::vsSelected, TViewState::vsChecked};
  auto provider = Make<TViewStateProvider<Ref<IInterface>>>(states);
  // Another interface reference to the same object is the same key.
  Ref<ICancellationIndicator> sameObject(a);
  EXPECT_TRUE(provider->GetStateInView(Ref<IInterface>(sameObject), TViewState::vsChecked));
  EXPECT_TRUE(provider->GetStateInView(Ref<IInterface>(a), TViewState::vsSelected));
  EXPECT_FALSE(provider->GetStateInView(Ref<IInterface>(a), TViewState::vsExpanded));
  // An object that is not in the dictionary answers false for each state up to vsInitialized and
  // raises nothing.
  for (int s = 0; s <= static_cast<int>(TViewState::vsInitialized); ++s)
    EXPECT_FALSE(provider->GetStateInView(Ref<IInterface>(b), static_cast<TViewState>(s)));
}

// A list can sort by prepared keys instead of calling Compare for each pair, so both ways must
// agree. Six rows give 36 ordered pairs, a row against itself included, for each of nine columns
// in two directions.
TEST_F(ViewModelTest, SortKeysOrderRowsAsTheComparisonDoesForEveryColumnKind) {
  const TShellColumnId custom = TShellColumns::Volume_FreeSpace();
  struct TSpec {
    const char* Name;
    int64_t Size, Files, Change, Percent, Growth, Custom;
    const char* Owner;
    const char* Type;
    bool File;
  } specs[] = {
      {"file10", 5, 3, -5, 100, 7, 2, "bob", "Text", true},   {"file2", 5, 3, 9, 100, 8, 2, "Alice", "text", true},
      {"big", 900, 1, 1, -30, -2, 1, "alice", "Image", false}, {"Small", 1, 40, 9, -30, -2, 1, "carol", "image 2", false},
      {"same", 5, 3, -5, 100, 7, 2, "bob", "Text", true},     {"a12b", 0, 0, 0, 0, 0, 0, "", "", true},
  };
  std::vector<Ref<IMetaDataFormatter>> rows;
  for (const TSpec& spec : specs) {
    auto element = Make<TTestElement>(fRoot.Get(), Ref<IHierarchicalElement>(fRootElement), spec.Name,
                                      spec.File ? THierarchicalObjectType::htFile : THierarchicalObjectType::htFolder);
    element->SetSizes(spec.Size, spec.Size);
    element->SetCounts(spec.Files, 0);
    element->SizeChange = spec.Growth;
    // A negative stamp is above every other one unsigned.
    element->PlainValues = {{objects_test::VT(V::vt_LastChange), spec.Change}, {objects_test::VT(V::vt_SizeChangePercent), spec.Percent}, {custom, spec.Custom}};
    element->Texts = {{V::vt_Owner, spec.Owner}, {V::vt_FileType, spec.Type}};
    // The text runs against the number: values 0, 1 and 2 become "10", "9" and "8". If the key
    // used one and Compare the other, the orders would differ.
    element->TextValues = {{custom, std::to_string(10 - spec.Custom)}};
    rows.push_back(ViewModelRow(element));
  }
  auto provider = Make<TTestProvider>("list");
  const TShellColumnId columns[] = {objects_test::VT(V::vt_Name),  objects_test::VT(V::vt_Size),  objects_test::VT(V::vt_Files),
                                    objects_test::VT(V::vt_LastChange), objects_test::VT(V::vt_Owner), objects_test::VT(V::vt_FileType),
                                    objects_test::VT(V::vt_SizeChangePercent), objects_test::VT(V::vt_SizeChange), custom};
  // Compare and string comparison promise a sign, not a size, so both are reduced to -1, 0 or 1
  // before they are matched.
  auto sign = [](int pValue) { return pValue < 0 ? -1 : pValue > 0 ? 1 : 0; };
  for (const TShellColumnId& column : columns)
    for (TSortDirectionValue direction : {TSortDirectionValue(1), TSortDirectionValue(-1)}) {
      provider->SetSorting(column, direction);
      std::vector<TRowSortKey> keys(rows.size());
      // Keys belong to the column and direction set just before, so they are fetched again after
      // each SetSorting.
      for (size_t i = 0; i < rows.size(); ++i) ASSERT_TRUE(provider->GetSortKey(rows[i], keys[i]));
      for (size_t i = 0; i < rows.size(); ++i)
        for (size_t j = 0; j < rows.size(); ++j) {
          const TRowSortKey &a = keys[i], &b = keys[j];
          // Number decides first and Text only when the numbers are equal.
          int byKey = a.Number < b.Number ? -1 : a.Number > b.Number ? 1 : sign(a.Text.compare(b.Text));
          // The list turns the key order for a descending sort and then breaks ties ascending.
          byKey *= direction;
          // The tie-break comes after the direction has been applied. For size descending, file2
          // and file10 tie at 5, so the key gives -1 by name; Compare gives a positive result,
          // which times -1 is also -1.
          if (byKey == 0) byKey = sign(a.TieBreak.compare(b.TieBreak));
          // The list turns the provider's result for a descending sort as well.
          EXPECT_EQ(byKey, sign(provider->Compare(rows[i], rows[j])) * direction)
              << column.PropertyId << " " << int(direction) << ": "
              << rows[i]->GetFormattedString(objects_test::VT(V::vt_Name)) << " / " << rows[j]->GetFormattedString(objects_test::VT(V::vt_Name));
        }
    }  // A gap in a listing sorts after every row instead of being read.
  // A null reference is the gap. Two gaps compare equal, which keeps the comparison consistent for
  // a sort.
  const Ref<IMetaDataFormatter> gap;
  EXPECT_LT(provider->Compare(rows[0], gap), 0);
  EXPECT_GT(provider->Compare(gap, rows[0]), 0);
  EXPECT_EQ(provider->Compare(gap, gap), 0);
}
