/*
 * Exercises the contracts of the tree model without a real scan, on fake trees and small classes
 * that implement one interface each. It covers finding an interface through an object's
 * capabilities, attaching and detaching observers, the recursion level that decides which objects
 * an export or view includes, the state words and their atomic changes, the enumeration mappings,
 * and the helpers for object arrays, ancestry and full paths. The recursion level tests turn on
 * one distinction: ShouldInclude with false asks whether the object itself belongs in the result,
 * with true whether a walk may go down into it.
 */
#include "testsupport/Kiv.Test.Model.h"
#include "model/Vastmere.Interfaces.h"

#include <gtest/gtest.h>

#include <thread>

namespace kiv {
namespace {

using H = THierarchicalObjectType;
using test::TFakeElement;
using test::TFakeTree;

// Recursion levels name their measure by column id, not by view type, so the tests convert through
// this.
TShellColumnId ModelInterfacesVT(TViewType v) { return TMetaDataHelper::FromViewType(v); }

// A node that implements only its kind's chain, with its own count word.
class TOneChainNode : public virtual IFolderData {
public:
  // The counts never destroy anything. That is fine here because the class stays abstract and is
  // only measured, not created.
  int32_t _AddRef() noexcept override { return ++fCount; }
  int32_t _Release() noexcept override { return --fCount; }
  int32_t fCount = 0;
};

// sizeof needs no instance, so the pure virtual functions left open do not matter to the layout.
// With 8-byte pointers the sum is 8 for the vtable pointer plus 4 for the count, padded to 16; a
// second vtable pointer from another base would push it to 24.
TEST(ModelInterfaces, FolderNodeChainCostsOneVtablePointer) {
  static_assert(std::is_abstract_v<TOneChainNode>);
  // The vtable pointer plus the count word, padded: no pointer per inherited interface.
  EXPECT_EQ(2 * sizeof(void*), sizeof(TOneChainNode));
}

// A separate counted object that carries the refresh interface for an element; Calls shows that a
// call really arrived at it.
class TRefreshAdapter : public TInterfacedObject, public virtual IRefreshable {
public:
  void Refresh() override { ++Calls; }
  int Calls = 0;
};

class TCapableElement : public TFakeElement {
public:
  using TFakeElement::TFakeElement;
  Ref<TRefreshAdapter> Adapter = Make<TRefreshAdapter>();
  // The second way to an interface: the element does not inherit IRefreshable but hands out
  // another object that does. Null means that the capability is not offered.
  Ref<IInterface> GetCapability(THierarchicalCapability pCapability) override {
    if (pCapability == THierarchicalCapability::hcRefreshable) return Ref<IInterface>(Adapter);
    return nullptr;
  }
};

TEST(ModelInterfaces, QueryObjectAsksTheKindWhenTheTypeTestFails) {
  test::TFakeRoot root;
  auto element = Make<TCapableElement>(&root, nullptr, "e", H::htFolder);
  Ref<IHierarchicalObject> object(element);
  // Supports looks at the type alone and finds nothing, whereas QueryObject goes on to ask
  // GetCapability for the matching capability.
  EXPECT_FALSE(Supports<IRefreshable>(object));
  Ref<IRefreshable> refreshable = QueryObject<IRefreshable>(object);
  ASSERT_TRUE(refreshable);
  refreshable->Refresh();
  EXPECT_EQ(1, element->Adapter->Calls);
  // Neither the type nor the capability lookup knows IPending, so the fallback must end in a plain
  // false. The next check succeeds by type alone, without a capability.
  EXPECT_FALSE(SupportsObject<IPending>(object));
  EXPECT_TRUE(SupportsObject<IHierarchicalElement>(object));
}

// Records the items in the order of arrival and ignores the operation.
class TMarkStateLog : public TInterfacedObject, public virtual IMarkStateObserver {
public:
  std::vector<TMarkState> Seen;
  void ReceiveNotification(const TMarkState& pItem, TElementOperation) override { Seen.push_back(pItem); }
};

TEST(ModelInterfaces, ObservablesNotifyAttachedObservers) {
  auto observable = Make<TMarkStateObservable>();
  auto log = Make<TMarkStateLog>();
  observable->Attach(Ref<IObserver<TMarkState>>(log));
  observable->Notify(TMarkState::ms_Checked, TElementOperation::tvoChanged);
  // Attach and Detach each receive a freshly built reference, so the observable has to recognise
  // the observer by the object behind it. Were it not found, ms_Selected would turn up in the log
  // as a second entry.
  observable->Detach(Ref<IObserver<TMarkState>>(log));
  observable->Notify(TMarkState::ms_Selected, TElementOperation::tvoChanged);
  EXPECT_EQ(std::vector<TMarkState>{TMarkState::ms_Checked}, log->Seen);
  EXPECT_TRUE(Make<TRootObservable>());
}

// ---- Recursion levels ------------------------------------------------------------------------

struct TLevelCase {
  const char* Name;
  TRecursionLevel (*Level)();
  bool Folder, File, Collection;
};

TEST(RecursionLevel, PresetsIncludeTheirObjectTypesAtAnyDepth) {
  const TLevelCase cases[] = {
      {"Unrestricted", &TRecursionLevel::Unrestricted, true, true, true},
      {"Full", &TRecursionLevel::Full, true, false, true},
      {"AllFiles", &TRecursionLevel::AllFiles, false, true, false},
  };
  TFakeTree tree;
  TFakeElement* root = tree.Add(nullptr, "/");
  TFakeElement* folder = tree.Add(root, "deep");
  TFakeElement* file = tree.Add(folder, "f", H::htFile);
  TFakeElement* files = tree.Add(folder, "[Files]", H::htFileCollection);
  // The depth is far beyond the real one, so a preset with a hidden finite limit would reject all
  // three objects.
  for (TFakeElement* e : {folder, file, files}) e->Level = 5000;
  for (const TLevelCase& c : cases) {
    // AllFiles shows why the two questions differ: folders are not part of its result, yet the
    // walk must enter them, or the files below would never be reached.
    TRecursionLevel level = c.Level();
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.Folder, level.ShouldInclude(Ref<IMetaDataFormatter>(folder), false));
    EXPECT_EQ(c.File, level.ShouldInclude(Ref<IMetaDataFormatter>(file), false));
    EXPECT_EQ(c.Collection, level.ShouldInclude(Ref<IMetaDataFormatter>(files), false));
    // Walking down enters folders whatever the types.
    EXPECT_TRUE(level.ShouldInclude(Ref<IMetaDataFormatter>(folder), true));
  }
}

// The same Value field works in opposite directions. For the directory level it is the deepest
// level allowed, for a column such as the size it is the least value required.
TEST(RecursionLevel, DepthBoundsAreMaximaOtherColumnsMinima) {
  TFakeTree tree;
  TFakeElement* root = tree.Add(nullptr, "/");
  TFakeElement* e = tree.Add(root, "a");
  THierarchicalObjectTypes all{H::htFolder, H::htFile, H::htFileCollection};
  TRecursionLevel depth = TRecursionLevel::Create(ModelInterfacesVT(TViewType::vt_DirLevel), 2, false, all, nullptr);
  TRecursionLevel size = TRecursionLevel::Create(ModelInterfacesVT(TViewType::vt_Size), 100, false, all, nullptr);
  struct {
    int64_t Level, Size;
    // Both bounds are inclusive: level 2 passes a depth of 2, and size 100 passes a minimum of
    // 100. In the third row level 3 is too deep while 101 is large enough. The last row has no
    // level at all, and a bounded depth leaves such an object out.
    bool ByDepth, BySize;
  } cases[] = {{1, 99, true, false}, {2, 100, true, true}, {3, 101, false, true}, {TPlainValue::None, 0, false, false}};
  for (auto& c : cases) {
    e->Level = c.Level;
    e->Size = c.Size;
    EXPECT_EQ(c.ByDepth, depth.ShouldInclude(Ref<IMetaDataFormatter>(e), false)) << c.Level;
    EXPECT_EQ(c.BySize, size.ShouldInclude(Ref<IMetaDataFormatter>(e), false)) << c.Size;
  }
  // Without a depth bound a missing level does no harm, unlike in the last row above.
  e->Level = TPlainValue::None;
  EXPECT_TRUE(TRecursionLevel::Unrestricted().ShouldInclude(Ref<IMetaDataFormatter>(e), false));
}

TEST(RecursionLevel, RemovingFoldersAndSmallObjectsAreLeftOut) {
  TFakeTree tree;
  TFakeElement* root = tree.Add(nullptr, "/");
  TFakeElement* e = tree.Add(root, "a");
  e->Size = 10;
  TRecursionLevel level = TRecursionLevel::Full();
  // Strictly smaller objects go: 10 is dropped against 11 but kept against 10.
  level.FilterSmallerThan = 11;
  EXPECT_FALSE(level.ShouldInclude(Ref<IMetaDataFormatter>(e), false));
  level.FilterSmallerThan = 10;
  EXPECT_TRUE(level.ShouldInclude(Ref<IMetaDataFormatter>(e), false));
  // The size filter still passes at this point, so the removing state alone causes the rejection.
  // It also holds for walking down, which the type filter does not block.
  e->States.Include(TFolderState::fsRemoving);
  EXPECT_FALSE(level.ShouldInclude(Ref<IMetaDataFormatter>(e), true));
}

class TInterfacesViewStates : public TInterfacedObject, public virtual IMetaDataViewStateProvider {
public:
  Ref<IMetaDataFormatter> Selected, Expanded;
  // One item at most is selected and one expanded; any other state is answered with false.
  bool GetStateInView(const Ref<IMetaDataFormatter>& pItem, TViewState pState) override {
    if (pState == TViewState::vsSelected) return pItem == Selected;
    if (pState == TViewState::vsExpanded) return pItem == Expanded;
    return false;
  }
};

TEST(RecursionLevel, ViewStatesAreAskedOfTheViewAndFailWithoutOne) {
  TFakeTree tree;
  TFakeElement* root = tree.Add(nullptr, "/");
  TFakeElement* a = tree.Add(root, "a");
  TFakeElement* b = tree.Add(a, "b");
  auto view = Make<TInterfacesViewStates>();
  view->Selected = Ref<IMetaDataFormatter>(b);
  view->Expanded = Ref<IMetaDataFormatter>(a);

  TRecursionLevel selected = TRecursionLevel::Full();
  selected.MarkState = TMarkState::ms_Selected;
  // A selection is known only to a view. With none attached the answer is no, instead of treating
  // every object as selected.
  EXPECT_FALSE(selected.ShouldInclude(Ref<IMetaDataFormatter>(b), false));
  selected.QueryablePresenter = view;
  EXPECT_TRUE(selected.ShouldInclude(Ref<IMetaDataFormatter>(b), false));
  EXPECT_FALSE(selected.ShouldInclude(Ref<IMetaDataFormatter>(a), false));

  // The flag changes whose state is asked. An object is visible when its parent is expanded, so
  // false asks about the parent; its children are visible only when it is expanded itself, so true
  // asks about the object. Hence b is included, but the walk stops at it.
  TRecursionLevel expanded = TRecursionLevel::Create(ModelInterfacesVT(TViewType::vt_DirLevel), TRecursionLevel::Unbounded, true,
                                                     {H::htFolder}, view);
  EXPECT_TRUE(expanded.ShouldInclude(Ref<IMetaDataFormatter>(b), false));  // its parent a is expanded
  EXPECT_FALSE(expanded.ShouldInclude(Ref<IMetaDataFormatter>(b), true));  // b itself is not
  EXPECT_TRUE(expanded.ShouldInclude(Ref<IMetaDataFormatter>(root), false)); // no parent
}

TEST(RecursionLevel, MaximizeEqualsAndIsFull) {
  // Types are united: Full brings folders and file collections, AllFiles brings files.
  TRecursionLevel merged = TRecursionLevel::Full().Maximize(TRecursionLevel::AllFiles());
  EXPECT_EQ((THierarchicalObjectTypes{H::htFolder, H::htFile, H::htFileCollection}), merged.HierarchicalObjectTypes);
  EXPECT_FALSE(merged.IncludeExpandedOnly);
  EXPECT_EQ(TRecursionLevel::Unbounded, merged.Value);

  // Minimal has to act as the neutral start of a merge, so that combining it with one level gives
  // exactly that level.
  TRecursionLevel fromMinimal = TRecursionLevel::Minimal().Maximize(TRecursionLevel::AllFiles());
  EXPECT_TRUE(fromMinimal.Equals(TRecursionLevel::AllFiles()));
  // Equals does not compare the mark state or the size filter, as the block below shows, so these
  // fields need checks of their own.
  EXPECT_EQ(TMarkState::ms_All, fromMinimal.MarkState);
  EXPECT_EQ(0, fromMinimal.FilterSmallerThan);
  EXPECT_EQ(ModelInterfacesVT(TViewType::vt_Allocated), fromMinimal.FilterSmallerThanMetaData);

  // Equality ignores the mark state, the size filter and the flat list flag. Code that must notice
  // a change in one of them cannot rely on Equals.
  TRecursionLevel other = TRecursionLevel::Full();
  other.MarkState = TMarkState::ms_Checked;
  other.FilterSmallerThan = 5;
  other.FlatListOnly = true;
  EXPECT_TRUE(other.Equals(TRecursionLevel::Full()));
  // The included types do count: Unrestricted takes single files, Full does not.
  EXPECT_FALSE(TRecursionLevel::Full().Equals(TRecursionLevel::Unrestricted()));

  EXPECT_TRUE(TRecursionLevel::Full().IsFull());
  EXPECT_TRUE(TRecursionLevel::Unrestricted().IsFull());
  EXPECT_FALSE(TRecursionLevel::AllFiles().IsFull());
  // The types are those of Full, but a depth limit, even one as generous as 100, means the level
  // is no longer full.
  EXPECT_FALSE(TRecursionLevel::Create(ModelInterfacesVT(TViewType::vt_DirLevel), 100, false, {H::htFolder, H::htFileCollection},
                                       nullptr)
                   .IsFull());
}

// ---- States ----------------------------------------------------------------------------------

TEST(RootStates, InterlockedChangesLoseNoFlagUnderContention) {
  // Seventeen threads share this word, each owning one bit. A read, change and write that was not
  // atomic could overwrite a neighbour's bit with a stale copy.
  TRootStateWord word{0};
  std::vector<std::thread> threads;
  for (int bit = 0; bit < 17; ++bit)
    threads.emplace_back([&word, bit] {
      for (int i = 0; i < 1000; ++i) {
        InterlockedIncludeStates(word, TRootStates{static_cast<TRootState>(bit)});
        // Odd bits are taken out again in each round, so setting and clearing race on the same
        // word; even bits stay set after the first round.
        if (bit % 2) InterlockedExcludeStates(word, TRootStates{static_cast<TRootState>(bit)});
      }
      // The last inclusion makes the outcome independent of timing: each thread ends with its bit
      // set, and 17 set bits are 0x1FFFF.
      InterlockedIncludeStates(word, TRootStates{static_cast<TRootState>(bit)});
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(0x1FFFFu, word.load());
  // The result tells whether the word changed. The bit is already set here, so false; the first
  // exclusion below changes it, the second finds nothing left to clear.
  EXPECT_FALSE(InterlockedIncludeStates(word, {TRootState::rsImported}));
  EXPECT_TRUE(InterlockedExcludeStates(word, {TRootState::rsImported}));
  EXPECT_FALSE(InterlockedExcludeStates(word, {TRootState::rsImported}));
  // rsImported is bit 16, the highest of those used above: 1 shifted left by 16 is 0x10000.
  EXPECT_EQ(0x10000u, RootStatesToWord({TRootState::rsImported}));
  EXPECT_TRUE(StatesContain(0x80000000u, 31));
  // Shifting a 32-bit word by 32 or by a negative count is undefined in C++, so positions outside
  // 0 to 31 must be answered with false before any shift, even when all bits are set.
  EXPECT_FALSE(StatesContain(0xFFFFFFFFu, 32));
  EXPECT_FALSE(StatesContain(0xFFFFFFFFu, -1));
}

TEST(FolderStates, OneStepIncludesThenExcludes) {
  using F = TFolderState;
  // Changed compares the start with the end, not the single steps. In the third row the flag is
  // added and removed again from an empty set, so nothing changed; in the fourth it was there
  // before and is gone afterwards. Because exclusion comes last, it wins when a flag is in both
  // sets.
  struct {
    TFolderStates Start, Include, Exclude, End;
    bool Changed;
  } cases[] = {
      {{}, {F::fsScanning}, {}, {F::fsScanning}, true},
      {{F::fsScanning}, {F::fsScanning}, {}, {F::fsScanning}, false},
      {{}, {F::fsRemoving}, {F::fsRemoving}, {}, false},
      {{F::fsRemoving}, {F::fsRemoving}, {F::fsRemoving}, {}, true},
      {{F::fsIsRoot, F::fsDisposed}, {F::fsUpdatePending}, {F::fsIsRoot}, {F::fsDisposed, F::fsUpdatePending}, true},
  };
  for (auto& c : cases) {
    // Works on a copy, so c.Start still names the row in a failure message.
    TFolderStates state = c.Start;
    EXPECT_EQ(c.Changed, ApplyFolderStates(state, c.Include, c.Exclude)) << c.Start.Mask();
    EXPECT_EQ(c.End, state) << c.Start.Mask();
  }
}

TEST(ModelEnumerations, MarkStatesAndObjectTypes) {
  EXPECT_EQ(TViewState::vsVisible, MarkStateToViewState(TMarkState::ms_All));
  EXPECT_EQ(TViewState::vsChecked, MarkStateToViewState(TMarkState::ms_Checked));
  EXPECT_EQ(TViewState::vsSelected, MarkStateToViewState(TMarkState::ms_Selected));
  // Unchecked has no counterpart among the view states, and the message names the mark state by
  // its caption.
  try {
    MarkStateToViewState(TMarkState::ms_UnChecked);
    FAIL();
  } catch (const EInvalidArgumentValue& e) {
    EXPECT_EQ("Cannot determine TViewState for TMarkState: Unchecked", e.Message());
  }
  EXPECT_EQ("", TMarkStateHelper::ToCaption(TMarkState::ms_UnSpecified));

  // 0xFD is binary 11111101. Bit 0 (folder) and bit 2 (file collection) are kept, bit 1 (file) is
  // clear, and the higher bits belong to no type and are dropped.
  EXPECT_EQ((THierarchicalObjectTypes{H::htFolder, H::htFileCollection}), IntToHierarchicalObjectTypes(0xFD));
  EXPECT_EQ(6u, HierarchicalObjectTypesToInt({H::htFile, H::htFileCollection}));
  EXPECT_EQ(H::htFile, ToHierarchicalObjectType({H::htFile}));
  // The conversion to a single type needs a set with exactly one member; none or two is an error,
  // not a choice.
  EXPECT_THROW(ToHierarchicalObjectType({}), EInvalidOperation);
  EXPECT_THROW(ToHierarchicalObjectType({H::htFile, H::htFolder}), EInvalidOperation);
}

TEST(ModelEnumerations, MediaTypeKeysCaptionsAndFilters) {
  using M = TMediaType;
  using F = TFileFilter;
  struct {
    M Type;
    const char* Key;
    F Filter;
  } cases[] = {{M::cmScreen, "SCREEN", F::ffUndefined}, {M::cmExcel, "EXCEL", F::ffExcelSave},
               {M::cmText, "TEXT", F::ffText},          {M::cmPrinter, "PRINTER", F::ffUndefined},
               {M::cmHTML, "HTML", F::ffHtml},          {M::cmCSV, "CSV", F::ffCsv},
               {M::cmXML, "XML", F::ffxmlZippedSave},   {M::cmMail, "EMAIL", F::ffUndefined},
               {M::cmTouchUI, "TOUCHUI", F::ffUndefined}, {M::cmPDF, "PDF", F::ffPdf},
               {M::cmSQLite, "SQLITE", F::ffSQLite}};
  for (auto& c : cases) {
    EXPECT_EQ(c.Key, TMediaTypeHelper::ToKey(c.Type));
    EXPECT_EQ(c.Filter, MediaTypeToFileFilter(c.Type)) << c.Key;
    // Several media share ffUndefined, so it leads back to no medium and the return trip is
    // checked only for real filters.
    if (c.Filter != F::ffUndefined) {
      EXPECT_EQ(c.Type, FileFilterToMediaType(c.Filter)) << c.Key;
    }
  }
  EXPECT_EQ("Email", TMediaTypeHelper::ToCaption(M::cmMail));
  EXPECT_EQ("", TMediaTypeHelper::ToCaption(M::cmScreen));
  try {
    // A valid medium can still lack a caption: cmTouchUI has a key but throws here, and the
    // message carries its name instead of a number.
    TMediaTypeHelper::ToCaption(M::cmTouchUI);
    FAIL();
  } catch (const EUnknownEnumException& e) {
    EXPECT_EQ("Unexpected flag found for enum type TMediaType: cmTouchUI", e.Message());
  }
  EXPECT_THROW(TMediaTypeHelper::ToKey(static_cast<M>(kMediaCount)), EUnknownEnumException);
  // These filters map one way only. Rich text leads to cmText, whose own filter is ffText, and a
  // stylesheet leads to cmExcel.
  EXPECT_EQ(M::cmText, FileFilterToMediaType(F::ffRtf));
  EXPECT_EQ(M::cmExcel, FileFilterToMediaType(F::ffXslt));
  EXPECT_THROW(FileFilterToMediaType(F::ffUndefined), EUnknownEnumException);

  // Mail contributes ffUndefined and ffAllFiles is added on top, but an empty set of media stays
  // empty and does not receive ffAllFiles.
  EXPECT_EQ((TFileFilters{F::ffAllFiles, F::ffCsv, F::ffUndefined}), MediaTypesToFileFilters({M::cmCSV, M::cmMail}));
  EXPECT_TRUE(MediaTypesToFileFilters({}).IsEmpty());
  EXPECT_EQ(F::ffPdf, MediaTypesToFileFilter({M::cmCSV, M::cmPDF}));
  EXPECT_EQ(F::ffUndefined, MediaTypesToFileFilter({}));
  EXPECT_EQ("Delete", TFileOperationTypeHelper::ToString(TFileOperationType::DeleteNoUndoOperation));
  EXPECT_EQ("", TFileOperationTypeHelper::ToCaption(TFileOperationType::NoOperation));
}

// ---- Object arrays and ancestry --------------------------------------------------------------

class ObjectTree : public ::testing::Test {
protected:
  // Members are initialised in the order of declaration, so the tree comes first and each parent
  // stands above its children. Moving a line up past its parent would pass an uninitialised
  // pointer to Add.
  TFakeTree tree;
  TFakeElement* root = tree.Add(nullptr, "/");
  TFakeElement* a = tree.Add(root, "A");
  TFakeElement* files = tree.Add(a, "[Files]", H::htFileCollection);
  TFakeElement* f1 = tree.Add(files, "f1.log", H::htFile);
  TFakeElement* f2 = tree.Add(files, "f2.txt", H::htFile);
  TFakeElement* sub = tree.Add(a, "sub");
  TFakeElement* deep = tree.Add(sub, "deep.log", H::htFile);
  TFakeElement* b = tree.Add(root, "B");
  static Ref<IHierarchicalObject> O(TFakeElement* p) { return TFakeTree::Obj(p); }
};

TEST_F(ObjectTree, RemoveNestedObjectsRemovesEveryNestedEntry) {
  // The direct children of A follow each other: each must go, not only the first.
  THierarchicalObjects objects{O(a), O(sub), O(f1), O(f2), O(deep), O(b), O(a)};
  // With false the array keeps its length and removed entries become null, so the indices of the
  // survivors stay valid. The second A at index 6 goes too: a duplicate counts as nested in the
  // first.
  THierarchicalObjectsHelper::RemoveNestedObjects(objects, false);
  ASSERT_EQ(7u, objects.size());
  EXPECT_TRUE(objects[0] == O(a));
  for (int i : {1, 2, 3, 4, 6}) EXPECT_FALSE(objects[i]) << i;
  EXPECT_TRUE(objects[5] == O(b));

  THierarchicalObjects compacted{O(a), O(f1), O(b)};
  // With true the gaps are closed, and three entries become two.
  THierarchicalObjectsHelper::RemoveNestedObjects(compacted, true);
  ASSERT_EQ(2u, compacted.size());
  EXPECT_TRUE(compacted[0] == O(a));
  EXPECT_TRUE(compacted[1] == O(b));
}

TEST_F(ObjectTree, AncestorsCountLevelsAndSkipFileCollections) {
  // Zero levels are enough for an object to count as its own ancestor.
  EXPECT_TRUE(IsAncestorObject(O(a), O(a), 0));
  EXPECT_TRUE(IsAncestorObject(O(a), O(f1), 1)); // the "[Files]" step is free
  // From deep.log the way up is sub, then A: two levels, so a limit of 1 fails and 2 succeeds.
  EXPECT_FALSE(IsAncestorObject(O(a), O(deep), 1));
  EXPECT_TRUE(IsAncestorObject(O(a), O(deep), 2));
  EXPECT_FALSE(IsAncestorObject(O(a), O(b), 100));
  EXPECT_FALSE(IsAncestorObject(O(f1), O(f2), 100)); // siblings
  EXPECT_FALSE(IsAncestorObject(O(deep), O(a), 100));
  // The largest limit must work as "any depth" without overflowing while levels are counted.
  EXPECT_TRUE(IsAncestorObject(O(root), O(deep), std::numeric_limits<int32_t>::max()));
  EXPECT_FALSE(IsAncestorObject(nullptr, O(a), 1));
  Ref<IHierarchicalElement> ea(a), edeep(deep), ef1(f1), ef2(f2);
  EXPECT_TRUE(IsAncestorElement(ea, edeep, 2));
  EXPECT_FALSE(IsAncestorElement(ea, edeep, 1));
  EXPECT_FALSE(IsAncestorElement(ef1, ef2, 100));

  // Both roots are called "/", so a comparison by name would go wrong; the objects themselves have
  // to match.
  TFakeTree other;
  TFakeElement* otherRoot = other.Add(nullptr, "/");
  EXPECT_FALSE(IsAncestorObject(TFakeTree::Obj(otherRoot), O(a), 100)); // another root
}

TEST_F(ObjectTree, ArrayHelpers) {
  THierarchicalObjects objects{O(files), O(b)};
  // The collection's files are appended at the end in its place, which moves B to the front.
  THierarchicalObjectsHelper::ExpandFileCollections(objects);
  ASSERT_EQ(3u, objects.size());
  EXPECT_TRUE(objects[0] == O(b));
  EXPECT_TRUE(objects[1] == O(f1));
  EXPECT_TRUE(objects[2] == O(f2));

  THierarchicalObjects list{O(a), nullptr, O(b), O(a)};
  // Takes out one occurrence, the first. The A at the end survives, and Compact then drops the
  // empty entries.
  THierarchicalObjectsHelper::Remove(list, O(a));
  THierarchicalObjectsHelper::Compact(list);
  ASSERT_EQ(2u, list.size());
  EXPECT_TRUE(list[0] == O(b));
  EXPECT_TRUE(list[1] == O(a));

  EXPECT_EQ(2u, CollectHierarchicalObjects(Ref<IHierarchicalElement>(files), "*").size());
  THierarchicalObjects logs = CollectHierarchicalObjects(Ref<IHierarchicalElement>(files), "*.log");
  ASSERT_EQ(1u, logs.size());
  EXPECT_TRUE(logs[0] == O(f1));
  EXPECT_TRUE(CollectHierarchicalObjects(nullptr, "*").empty());
}

TEST_F(ObjectTree, FullPathsOfFoldersEndWithTheDelimiter) {
  EXPECT_EQ("/A/", BuildFullPath(Ref<IHierarchicalElement>(a)));
  // A file collection is no directory of its own: it answers its folder's path, and its files have
  // no "[Files]" step in theirs.
  EXPECT_EQ("/A/", BuildFullPath(Ref<IHierarchicalElement>(files)));
  EXPECT_EQ("/A/f1.log", BuildFullPath(Ref<IHierarchicalElement>(f1)));
  EXPECT_EQ("/A/sub/deep.log", BuildFullPath(Ref<IHierarchicalElement>(deep)));
  EXPECT_EQ("", BuildFullPath(Ref<IHierarchicalElement>(root)));

  TFakeElement* odd = tree.Add(b, "a/b %c", H::htFile);
  EXPECT_EQ("/B/a/b %c", BuildFullPath(Ref<IHierarchicalElement>(odd)));
  // With this root state the characters of a name that would be ambiguous in a path are escaped:
  // "/" becomes %2F, the blank %20 and "%" %25. The escapes themselves are not escaped again, as
  // that would give %252F.
  tree.Root().States.Include(TRootState::rsUnixPaths);
  EXPECT_EQ("/B/a%2Fb%20%25c", BuildFullPath(Ref<IHierarchicalElement>(odd)));

  // Given the parent's path, the same paths without asking the parent.
  for (TFakeElement* element : {a, files, f1, deep, odd}) {
    Ref<IHierarchicalElement> e(element);
    // Both forms must agree, also while the escaping switched on above is active; callers that
    // already hold the parent's path can then save the walk up.
    EXPECT_EQ(BuildFullPath(e), BuildFullPath(e, e->GetParent()->GetFullPath())) << element->GetObjectName();
  }
  EXPECT_EQ("", BuildFullPath(Ref<IHierarchicalElement>(root), "/x/"));
}

} // namespace
} // namespace kiv
