/*
 * Verifies how tree objects are ordered and when two of them are equal. Items are sorted with a
 * comparer built for one column or with the shared one that follows the program options, and the
 * resulting names are compared with the expected order. Free-standing objects hold the simple
 * columns, while test elements supply plain and text values for the rest. Further tests cover the
 * values behind the order: the share a filter takes of a folder, and the percentage of the parent.
 * The objects refer to the fixture's root, so it is disposed last.
 */
#include "testsupport/Kiv.Test.Objects.h"

#include "model/Kiv.RaziRovorAzidodovir.HierarchicalObject.Comparer.h"
#include "model/Kiv.RaziRovorAzidodovir.SizeArrays.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace kiv {
namespace {

using namespace objects_test;
using V = TViewType;
using H = THierarchicalObjectType;

// Statistics by extension that answer the values of their keys.
class TExtensionValues : public TInterfacedObject, public virtual ICustomAssocSizeArray {
public:
  std::map<std::string, std::map<TViewType, int64_t>> Values;
  void AddValues(const std::string& pKey, int64_t pSize, int64_t pAllocated, int64_t pFiles) {
    Values[pKey] = {{V::vt_Size, pSize}, {V::vt_Allocated, pAllocated}, {V::vt_Files, pFiles}};
  }
  int64_t GetValue(const std::string& pKey, const TShellColumnId& pColumn) override {
    TViewType v;
    // The contains checks come first because operator[] on a map inserts a missing key, and a mere
    // question would then change GetCount and IsEmpty. An unknown key or column counts as 0.
    if (!TMetaDataHelperEx::AsViewType(pColumn, v) || !Values.contains(pKey) || !Values[pKey].contains(v)) return 0;
    return Values[pKey][v];
  }
  // From here on most members only complete the interface, with empty or fixed answers; the values
  // are served by GetValue.
  void Assign(const Ref<ICustomAssocSizeArray>&) override {}
  int CompareKeys(const std::string&, const std::string&, const TShellColumnId&) override { return 0; }
  bool IsEmpty() override { return Values.empty(); }
  void Clear() override { Values.clear(); }
  bool TryGetValue(const std::string&, Ref<IBasicSizeData>&) override { return false; }
  int32_t GetCount(bool) override { return static_cast<int32_t>(Values.size()); }
  std::vector<std::string> GetKeys(bool) override { return {}; }
  Ref<IEnumerator<TPair<std::string, Ref<IBasicSizeData>>>> GetEnumerator() override { return nullptr; }
  void Add(const std::string&, const Ref<IMetaDataFormatter>&) override {}
  void AddArray(const Ref<ICustomAssocSizeArray>&) override {}
  void SubArray(const Ref<ICustomAssocSizeArray>&) override {}
  std::string GetPatternForKey(const std::string& pKey) override { return "*" + pKey; }
  std::string GetFormattedString(const std::string&, const TShellColumnId&) override { return {}; }
  Ref<IBasicSizeData> GetItem(const std::string&) override { return nullptr; }
};

// A free-standing object with statistics by extension.
template <class TArray>
class TStatisticsObjectOf : public THierarchicalObject, public virtual IDistributionProvider {
public:
  using THierarchicalObject::THierarchicalObject;
  // Kept under its concrete type, so that a test can fill it through AddValues; the comparer sees
  // it through the interface below.
  Ref<TArray> Extensions = Make<TArray>();
  Ref<IFileAgeDistribution> GetFileAgeDistribution(const Ref<IFileAges>&, TDateType) override { return nullptr; }
  Ref<ICustomAssocSizeArray> GetExtensionSizeArray() override { return Ref<ICustomAssocSizeArray>(Extensions); }
  Ref<ICustomAssocSizeArray> GetUserSizeArray() override { return nullptr; }
};
using TStatisticsObject = TStatisticsObjectOf<TExtensionValues>;

class ObjectsComparerTest : public ::testing::Test {
protected:
  void SetUp() override { EnsureIntermediateValueSupplier(); }
  // gtest calls this after the test body, so elements disposed at the end of a body are gone
  // before their root.
  void TearDown() override { root->Dispose(); }

  Ref<IHierarchicalObject> Object(const std::string& pName, bool pFolder = false, int64_t pSize = 0) {
    auto object = Make<TStatisticsObject>(root.Get());
    object->SetFullPath("/data/" + pName);
    // The attribute is what makes a free-standing object a folder; without it the comparer treats
    // it as a file.
    if (pFolder) object->SetValue(VT(V::vt_Attributes), TVariant(0x10));
    // Size and allocated size start out equal. A test that must tell the two columns apart has to
    // set one of them again.
    object->SetSize(pSize);
    object->SetAllocated(pSize);
    return Ref<IHierarchicalObject>(object);
  }
  // std::sort does not keep the order of equal items, so the expected lists are reliable only
  // because the comparer breaks ties by name. The items come in by value, which leaves the
  // caller's list as it was.
  static std::vector<std::string> Names(std::vector<Ref<IHierarchicalObject>> pItems,
                                        const Ref<IComparer<Ref<IHierarchicalObject>>>& pComparer) {
    std::sort(pItems.begin(), pItems.end(),
              [&](const auto& a, const auto& b) { return pComparer->Compare(a, b) < 0; });
    std::vector<std::string> names;
    for (const auto& item : pItems) names.push_back(item->GetObjectName());
    return names;
  }

  Ref<TTestRoot> root = Make<TTestRoot>();
};

TEST_F(ObjectsComparerTest, SortingByColumns) {
  // The date and owner columns are not set by Object, so they are written through the setter
  // interface.
  auto dated = [this](const std::string& pName, uint64_t pDate, const std::string& pOwner) {
    Ref<IHierarchicalObject> o = Object(pName);
    auto setter = QueryObject<IViewTypeSetter>(o);
    setter->SetValue(VT(V::vt_LastChange), TVariant::FileTime(pDate));
    setter->SetValue(VT(V::vt_Owner), TVariant(pOwner));
    return o;
  };
  // The size row shows the tie rule of a constructed comparer: 1 comes first, then the two items
  // of size 5 in descending order of name. In the date row 0x8000000000000000 read as a signed
  // number would be negative and put "late" first.
  struct TCase {
    TViewType Column;
    std::vector<Ref<IHierarchicalObject>> Items;
    std::vector<std::string> Expected;
  } cases[] = {
      // Folders first whatever the names; numbers inside names by value.
      {V::vt_Name,
       {Object("file10"), Object("zeta", true), Object("file9"), Object("Alpha", true), Object("file1")},
       {"Alpha", "zeta", "file1", "file9", "file10"}},
      // Equal values: descending names.
      {V::vt_Size, {Object("b", false, 5), Object("a", false, 5), Object("c", false, 1)}, {"c", "b", "a"}},
      // Dates as unsigned file times (a date above the signed range is the latest).
      {V::vt_LastChange,
       {dated("late", 0x8000000000000000ull, "x"), dated("early", 10, "x"), dated("mid", 500, "x")},
       {"early", "mid", "late"}},
      // Owners ordinally with ASCII letters upper-cased: "_" (0x5F) sorts after "Z".
      {V::vt_Owner,
       {dated("one", 1, "zed"), dated("two", 1, "_admin"), dated("three", 1, "Bob")},
       {"three", "one", "two"}},
      // Texts in natural order.
      {V::vt_FullPath, {Object("v10"), Object("v2"), Object("V1")}, {"V1", "v2", "v10"}},
  };
  for (TCase& c : cases)
    EXPECT_EQ(c.Expected, Names(c.Items, THierarchicalComparer::Construct(VT(c.Column)))) << static_cast<int>(c.Column);
}

// Columns whose values the free-standing object does not hold, on tree elements.
TEST_F(ObjectsComparerTest, SortingByColumnsOfElements) {
  // The 3 picks a statistics column; the format id says that it is one by extension.
  const TShellColumnId extension{TStatisticsColumns::ExtensionFormatId(), 3};
  const TShellColumnId shell{GuidOf("{B725F130-47EF-101A-A5F1-02608C9EEBAC}"), 10};
  struct TValue {
    const char* Name;
    int64_t Value;
    int64_t Second; // vt_SizeChange for the percent rows
    const char* Text;
  };
  // Each row is built so that the wrong kind of comparison gives another order. As plain texts
  // "10", "100", "9" would put 9 last, but as numbers it comes first. For vt_Extension the numbers
  // 1, 2, 3 would give a, b, c, while the texts .A, .b9, .b10 give c, b, a. In the last row two
  // items tie at 5, and the text decides with 9 before 10.
  struct TCase {
    const char* What;
    TShellColumnId Column;
    std::vector<TValue> Items;
    std::vector<std::string> Expected;
  } cases[] = {
      {"numbers, not their texts", VT(V::vt_Folders), {{"a", 10, 0, "10"}, {"b", 9, 0, "9"}, {"c", 100, 0, "100"}},
       {"b", "a", "c"}},
      {"no value below every value", VT(V::vt_Cost), {{"a", 0, 0, ""}, {"b", TPlainValue::None, 0, ""}}, {"b", "a"}},
      {"a percent tie by the change", VT(V::vt_SizeChangePercent), {{"a", 10, 5, ""}, {"b", 10, 1, ""}, {"c", 3, 9, ""}},
       {"c", "b", "a"}},
      {"other view types by their text", VT(V::vt_Extension), {{"a", 1, 0, ".b10"}, {"b", 2, 0, ".b9"}, {"c", 3, 0, ".A"}},
       {"c", "b", "a"}},
      {"statistics by number", extension, {{"a", 10, 0, "a"}, {"b", 9, 0, "z"}}, {"b", "a"}},
      {"other columns by number, then text", shell, {{"a", 5, 0, "x9"}, {"b", 5, 0, "x10"}, {"c", 1, 0, "z"}},
       {"c", "a", "b"}},
  };
  for (const TCase& c : cases) {
    // Disposing needs the concrete elements while sorting needs the interface, so both lists refer
    // to the same objects.
    std::vector<Ref<TTestElement>> elements;
    std::vector<Ref<IHierarchicalObject>> items;
    for (const TValue& item : c.Items) {
      auto element = Make<TTestElement>(root.Get(), nullptr, item.Name, H::htFile);
      // The second value lets the percent row break its tie: a and b both have 10, and the smaller
      // change of b puts it first. Rows for other columns leave it at 0.
      element->PlainValues = {{c.Column, item.Value}, {VT(V::vt_SizeChange), item.Second}};
      element->TextValues = {{c.Column, item.Text}};
      elements.push_back(element);
      items.emplace_back(element);
    }
    EXPECT_EQ(c.Expected, Names(items, THierarchicalComparer::Construct(c.Column))) << c.What;
    // Only after the sort, which still reads the values and names.
    for (auto& e : elements) e->Dispose();
  }
}

TEST_F(ObjectsComparerTest, NamesDifferingOnlyInCaseAreEqualBeforeTheTieBreak) {
  Ref<IHierarchicalBase> a = Object("Report"), b = Object("report");
  // The last argument switches off the tie break; with it, names that differ only in case would
  // still get a fixed order.
  EXPECT_EQ(0, THierarchicalComparer::Compare(a, b, VT(V::vt_Name), false));
  Ref<IHierarchicalBase> nine = Object("x9"), ten = Object("x10");
  EXPECT_EQ(-1, THierarchicalComparer::Compare(nine, ten, VT(V::vt_Name), false));
}

TEST_F(ObjectsComparerTest, TheSharedOrderSortsLargestFirstThenByName) {
  TScopedOptions options;
  options->SortBy = VT(V::vt_Size);
  // Fetched once and used under changing options: the same comparer sorts by size now and by name
  // further down, so it must not hold on to the column it was fetched with.
  auto comparer = THierarchicalComparer::GetInstance();
  // The shared order runs the other way from a constructed comparer: 9 comes before 5, and the tie
  // at 5 is resolved by ascending names.
  EXPECT_EQ((std::vector<std::string>{"big", "a", "b"}),
            Names({Object("b", false, 5), Object("big", false, 9), Object("a", false, 5)}, comparer));
  options->SortBy = VT(V::vt_Name);
  EXPECT_EQ((std::vector<std::string>{"a", "b", "big"}),
            Names({Object("b", false, 5), Object("big", false, 9), Object("a", false, 5)}, comparer));
  // Compared roots sort by the size change, largest first (the names alone would give the other
  // order).
  options->ShowSizeChangesIfCompared = true;
  root->SetStates({TRootState::rsCompared, TRootState::rsLive});
  auto grown = Make<TTestElement>(root.Get(), nullptr, "z-grown", H::htFile);
  auto shrunk = Make<TTestElement>(root.Get(), nullptr, "a-shrunk", H::htFile);
  // Opposite signs show that the signed change counts, with growth first, and not its magnitude,
  // which is 100 for both.
  grown->SizeChange = 100;
  shrunk->SizeChange = -100;
  EXPECT_EQ((std::vector<std::string>{"z-grown", "a-shrunk"}),
            Names({Ref<IHierarchicalObject>(shrunk), Ref<IHierarchicalObject>(grown)}, comparer));
  grown->Dispose();
  shrunk->Dispose();
}

TEST_F(ObjectsComparerTest, PercentSortsByItsBaseColumn) {
  TScopedOptions options;
  options->DefaultViewTypeForPercent = VT(V::vt_Allocated);
  auto small = Object("small", false, 10), large = Object("large", false, 1);
  // Object gave "large" an allocated size of 1, so it is raised to 1000 while its size stays at 1.
  // Sorting by size would put "large" first; by allocated size 10 comes before 1000.
  QueryObject<IViewTypeSetter>(large)->SetValue(VT(V::vt_Allocated), TVariant(1000));
  EXPECT_EQ((std::vector<std::string>{"small", "large"}),
            Names({large, small}, THierarchicalComparer::Construct(VT(V::vt_Percent))));
}

TEST_F(ObjectsComparerTest, LocalRootsComeBeforeUncRoots) {
  auto local = Make<TTestElement>(root.Get(), nullptr, "local");
  // The name "aaa" would win over "local", so only the rule for the kind of path can put the local
  // root first.
  auto unc = Make<TTestElement>(root.Get(), nullptr, "aaa");
  local->ChangeFolderStatesInterlocked({TFolderState::fsIsRoot}, {});
  unc->ChangeFolderStatesInterlocked({TFolderState::fsIsRoot}, {});
  unc->Texts[V::vt_FullPath] = "\\\\server\\share\\";
  local->Texts[V::vt_FullPath] = "/data/";
  Ref<IHierarchicalElement> l(local), u(unc);
  EXPECT_EQ(-1, THierarchicalComparer::Compare(l, u, VT(V::vt_Name)));
  // Asked in both directions, because a sort needs the comparison to change its sign when the
  // sides are swapped.
  EXPECT_EQ(1, THierarchicalComparer::Compare(u, l, VT(V::vt_Name)));
  auto file = Make<TTestElement>(root.Get(), nullptr, "0", H::htFile);
  // The file named "0" would lead by name, yet it comes after even a network root.
  EXPECT_EQ(1, THierarchicalComparer::Compare(Ref<IHierarchicalElement>(file), u, VT(V::vt_Name)));
  for (auto* e : {local.Get(), unc.Get(), file.Get()}) e->Dispose();
}

TEST_F(ObjectsComparerTest, AFilterSortsFoldersByTheirShareOfTheFilter) {
  TScopedOptions options;
  // The index ties the name to the column: the id below carries the same 3 and so stands for
  // ".txt".
  options->CustomColumnNames[3] = ".txt";
  TShellColumnId txt{TStatisticsColumns::ExtensionFormatId(), 3};
  options->FilteredViewType = txt;
  // Total sizes would order these as file.bin 50, many 100, few 900. Counting only the text share
  // turns this into few 10, file.bin 50, many 80.
  auto manyText = Object("many", true, 100), fewText = Object("few", true, 900), file = Object("file.bin", false, 50);
  // Object returns the interface, so the cast leads back to the type whose statistics can be
  // filled.
  dynamic_cast<TStatisticsObject*>(manyText.Get())->Extensions->AddValues(".txt", 80, 80, 4);
  dynamic_cast<TStatisticsObject*>(fewText.Get())->Extensions->AddValues(".txt", 10, 10, 1);
  // The filter picks the key and the column picks the measure: for ".txt" the size is 80, the
  // number of files 4.
  EXPECT_EQ(80, THierarchicalComparer::GetFilteredValue(Ref<IHierarchicalBase>(manyText), VT(V::vt_Size), txt));
  EXPECT_EQ(4, THierarchicalComparer::GetFilteredValue(Ref<IHierarchicalBase>(manyText), VT(V::vt_Files), txt));
  // A file is compared by its own size.
  EXPECT_EQ(50, THierarchicalComparer::GetFilteredValue(Ref<IHierarchicalBase>(file), VT(V::vt_Size), txt));
  EXPECT_EQ((std::vector<std::string>{"few", "file.bin", "many"}),
            Names({manyText, file, fewText}, THierarchicalComparer::Construct(VT(V::vt_Size))));
  // File age columns cannot serve as a filter, and the call throws instead of falling back to the
  // unfiltered size.
  EXPECT_THROW(THierarchicalComparer::GetFilteredValue(Ref<IHierarchicalBase>(manyText), VT(V::vt_Size),
                                                       {TStatisticsColumns::FileAgesFormatId(), 3}),
               EInvalidArgumentValue);
}

// A group filter sums the group's extensions in the folder's statistics.
TEST_F(ObjectsComparerTest, AGroupFilterTakesTheGroup_sExtensions) {
  TScopedOptions options;
  options->CustomColumnNames[1] = "Audio";
  options->CustomColumnNames[2] = "No such group";
  // This test takes TExtensionSizeArray instead of the simple map, because the extensions of a
  // group have to be added up.
  auto folder = Make<TStatisticsObjectOf<TExtensionSizeArray>>(root.Get());
  folder->SetValue(VT(V::vt_Attributes), TVariant(0x10));
  folder->SetSize(1000);
  folder->Extensions->AddValues(".wav", 100, 100, 1);
  folder->Extensions->AddValues(".txt", 5, 5, 1);
  Ref<IHierarchicalBase> object(folder);
  // Only .wav belongs to "Audio", so the result is 100 and not 105.
  EXPECT_EQ(100, THierarchicalComparer::GetFilteredValue(object, VT(V::vt_Size),
                                                         {TStatisticsColumns::ExtensionGroupFormatId(), 1}));
  // An unknown group has no value at all, which is different from 0, the size of a known group
  // without files.
  EXPECT_EQ(TPlainValue::None, THierarchicalComparer::GetFilteredValue(object, VT(V::vt_Size),
                                                                       {TStatisticsColumns::ExtensionGroupFormatId(), 2}));
  // Columns that a filter does not split keep the object's own value.
  EXPECT_EQ(1000000, THierarchicalComparer::GetFilteredValue(object, VT(V::vt_CompressionRate),
                                                    {TStatisticsColumns::ExtensionGroupFormatId(), 1}));
}

TEST_F(ObjectsComparerTest, PercentOfParent) {
  auto parent = Make<TTestElement>(root.Get(), nullptr, "p");
  auto child = Make<TTestElement>(root.Get(), Ref<IHierarchicalElement>(parent), "c");
  parent->SetSizes(1000, 1000);
  child->SetSizes(500, 500);
  // Shares are counted in millionths: 500 of 1000 is 500000.
  EXPECT_EQ(500000, THierarchicalComparer::GetPercentOfParent(Ref<IHierarchicalObject>(child)));
  // Without a parent the object is the whole, 1000000.
  EXPECT_EQ(1000000, THierarchicalComparer::GetPercentOfParent(Ref<IHierarchicalObject>(parent)));
  // Through a "[Files]" node the folder above it is the parent.
  auto files = Make<TTestElement>(root.Get(), Ref<IHierarchicalElement>(parent), "[Files]", H::htFileCollection);
  auto file = Make<TTestElement>(root.Get(), Ref<IHierarchicalElement>(files), "f", H::htFile);
  files->SetSizes(250, 250);
  file->SetSizes(250, 250);
  // 250 of the folder's 1000 gives 250000. Measured against the "[Files]" node, which is also 250,
  // the file would wrongly show as the whole.
  EXPECT_EQ(250000, THierarchicalComparer::GetPercentOfParent(Ref<IHierarchicalObject>(file)));
  // Children go before their parents, from the file up to the folder.
  for (auto* e : {file.Get(), files.Get(), child.Get(), parent.Get()}) e->Dispose();
}

TEST_F(ObjectsComparerTest, EqualityByReferenceOrPath) {
  // The drive letter row ignores case where the native path does not. In the last row the digits
  // are compared as written: reading numbers by value, as sorting does, must not make f01 and f1
  // the same file.
  struct TCase {
    std::string First, Second;
    bool Equal;
  } cases[] = {
      {"/data/a.txt", "/data/a.txt", true},
      {"/data/A.txt", "/data/a.txt", false}, // native paths are case-sensitive
      {"C:\\Data\\A.txt", "c:\\data\\a.txt", true},
      {"/data/f01", "/data/f1", false},
  };
  for (const TCase& c : cases) {
    // Two separate objects, so only their paths can make them equal.
    auto a = Make<THierarchicalObject>(root.Get());
    auto b = Make<THierarchicalObject>(root.Get());
    a->SetFullPath(c.First);
    b->SetFullPath(c.Second);
    EXPECT_EQ(c.Equal, THierarchicalComparer::Equals(Ref<IHierarchicalObject>(a), Ref<IHierarchicalObject>(b)))
        << c.First << " " << c.Second;
  }
  Ref<IHierarchicalObject> same = Object("x");
  EXPECT_TRUE(THierarchicalComparer::Equals(same, same));
  // A missing object equals no existing one, and asking must not fail.
  EXPECT_FALSE(THierarchicalComparer::Equals(same, Ref<IHierarchicalObject>()));
}

} // namespace
} // namespace kiv
