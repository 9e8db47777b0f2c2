/*
 * Checks how the dictionary from presenter ids to list-view column sets is written to an options
 * store and read back. Small builders assemble the stored XML by hand, from a single column over a
 * key and value pair up to the whole option, so that a test can omit or damage one piece. The
 * tests read such a store into a dictionary and look at the sets it then holds. The widths 66, 71
 * and 88 mark which stored set arrived.
 */
#include "columns/tests/ColumnsTestSupport.h"

#include "lib/core/Kiv.Exceptions.h"
#include "columns/Kiv.RaziRovorAzidodovir.Presenter.Columns.h"

namespace kiv {
namespace {

using namespace columns_test;
using M = TMediaType;
using V = TViewType;

// A key that does not parse fails the test but does not stop it, since a function with a result
// cannot use ASSERT; the id is returned all the same.
TPresenterID Presenter(const char* pKey) {
  TPresenterID id;
  EXPECT_TRUE(TPresenterIDHelper::TryParseKey(pKey, id)) << pKey;
  return id;
}

TGUID Guid(const char* pText) {
  TGUID guid;
  EXPECT_TRUE(TGUID::TryParse(pText, guid)) << pText;
  return guid;
}

// The same ids are passed as the columns and as the visible columns, so the set starts with each
// of them shown.
Ref<IViewTypeColumns> ListSet(std::initializer_list<V> pColumns) {
  TMetaDataArray ids;
  for (V v : pColumns) ids.push_back(VT(v));
  return TViewTypeListColumns::CreateInstance(ids, ids);
}

// One stored column: the size column, 66 pixels wide on the screen.
const std::string kSizeItem =
    "<Item><Alignment>1</Alignment><Media><Item><Visible>True</Visible><Width>66</Width><Order>0</Order>"
    "<Fixed>False</Fixed></Item></Media><MetaData><Column><fmtid>{DE632DE0-4253-4BAB-85C4-CA3BE18AA0F6}</fmtid>"
    "<pid>2</pid></Column></MetaData><SanitizeWhenHidden>False</SanitizeWhenHidden></Item>";

// pValue is pasted in as it is, so an empty text makes a pair that has a key but no Value element.
std::string Pair(const std::string& pKey, const std::string& pValue) {
  return "<Item><Key>" + pKey + "</Key>" + pValue + "</Item>";
}

std::string Value(const std::string& pItems) { return "<Value Type=\"TViewTypeListColumns\">" + pItems + "</Value>"; }

// Places the items in the option's section below Root, which is where the reading position stands
// before and after a read.
Ref<TXMLOptionsReaderWriter> Option(const std::string& pItems) {
  return StoreFromXML("<Root><ListPresenterColumns Type=\"TPresenterColumnsDictionary\">" + pItems +
                      "</ListPresenterColumns></Root>");
}

int32_t SizeWidth(const Ref<TPresenterColumnsDictionary>& pDictionary, const TGUID& pKey) {
  Ref<IViewTypeColumns> set;
  // -1 stands for a missing key, which no width used here can be mistaken for.
  if (!pDictionary->TryGetValue(pKey, set)) return -1;
  return Settings(set, V::vt_Size, M::cmScreen)->GetWidth();
}

TEST(ColumnsPresenter, RoundTripKeepsKeysAndSets) {
  auto written = Make<TPresenterColumnsDictionary>();
  const TGUID top = Presenter("TopFilesList");
  // An id given in lower case that is not taken from a presenter key: the dictionary has to keep
  // it, and the stored text shows it in upper case.
  const TGUID unknown = Guid("{a1b2c3d4-0000-4abc-8def-00000000abcd}");
  auto topSet = ListSet({V::vt_Name, V::vt_Size});
  Settings(topSet, V::vt_Size, M::cmScreen)->SetWidth(71);
  written->AddOrSetValue(top, topSet);
  written->AddOrSetValue(unknown, ListSet({V::vt_Owner}));

  auto store = NewStore();
  written->WriteProperties(*store, "ListPresenterColumns");
  std::string xml = StoredXML(*store);
  // Position 0 pins the shape of the start: the option with its type, then an item whose first
  // element is the key.
  EXPECT_EQ(0u, xml.find("<ListPresenterColumns Type=\"TPresenterColumnsDictionary\"><Item><Key>"));
  EXPECT_NE(std::string::npos, xml.find("{A1B2C3D4-0000-4ABC-8DEF-00000000ABCD}"));
  EXPECT_NE(std::string::npos, xml.find("<Value Type=\"TViewTypeListColumns\">"));

  auto read = Make<TPresenterColumnsDictionary>();
  ASSERT_TRUE(read->ReadProperties(*store, "ListPresenterColumns"));
  EXPECT_EQ(2, read->GetCount());
  EXPECT_EQ(71, SizeWidth(read, top));
  Ref<IViewTypeColumns> other;
  ASSERT_TRUE(read->TryGetValue(unknown, other));
  // The set comes back as the list-view class that the Type attribute of the value names.
  EXPECT_TRUE(Supports<TViewTypeListColumns>(other));
  EXPECT_EQ((TMetaDataArray{VT(V::vt_Owner)}), other->GetColumnIndexAll());
}

TEST(ColumnsPresenter, ReadingMergesIntoWhatTheDictionaryHolds) {
  const TGUID a = Guid("{00000000-0000-0000-0000-00000000000A}");
  const TGUID b = Guid("{00000000-0000-0000-0000-00000000000B}");
  auto dictionary = Make<TPresenterColumnsDictionary>();
  dictionary->AddOrSetValue(a, ListSet({V::vt_Name}));

  // An option without items reads as false and leaves the pair for a in place.
  EXPECT_FALSE(dictionary->ReadProperties(*Option(""), "ListPresenterColumns"));
  EXPECT_EQ(1, dictionary->GetCount());

  std::string second = kSizeItem;
  // The first "66" in the text is the width, so this changes nothing else in the item.
  second.replace(second.find("66"), 2, "88");
  // The key b is stored twice with widths 66 and 88. The later pair replaces the earlier one, and
  // with a kept the count is 2.
  auto store = Option(Pair(b.ToString(), Value(kSizeItem)) + Pair(b.ToString(), Value(second)));
  ASSERT_TRUE(dictionary->ReadProperties(*store, "ListPresenterColumns"));
  EXPECT_EQ(2, dictionary->GetCount());
  EXPECT_EQ(88, SizeWidth(dictionary, b));
  Ref<IViewTypeColumns> kept;
  EXPECT_TRUE(dictionary->TryGetValue(a, kept));
}

TEST(ColumnsPresenter, ItemsWithoutKeyOrReadableValueAreSkipped) {
  const TGUID b = Guid("{00000000-0000-0000-0000-00000000000B}");
  auto dictionary = Make<TPresenterColumnsDictionary>();
  // The two incomplete pairs repeat the key of the good one, so a reader that stored an empty set
  // or removed the key for them would lose the width 66.
  auto store = Option(Pair(b.ToString(), Value(kSizeItem)) +    // stored
                      "<Item>" + Value(kSizeItem) + "</Item>" + // no key
                      Pair(b.ToString(), "") +                  // no value
                      Pair(b.ToString(), Value("")));           // a value without columns
  ASSERT_TRUE(dictionary->ReadProperties(*store, "ListPresenterColumns"));
  EXPECT_EQ(1, dictionary->GetCount());
  EXPECT_EQ(66, SizeWidth(dictionary, b));
}

TEST(ColumnsPresenter, KeyThatIsNoGUIDRaisesAndKeepsEarlierPairs) {
  const TGUID b = Guid("{00000000-0000-0000-0000-00000000000B}");
  auto dictionary = Make<TPresenterColumnsDictionary>();
  // A presenter's key name is not accepted where a GUID is stored. The first pair was already
  // taken over when the second raises, and it stays; the store is also back at Root despite the
  // exception.
  auto store = Option(Pair(b.ToString(), Value(kSizeItem)) + Pair("TopFilesList", Value(kSizeItem)));
  EXPECT_THROW(dictionary->ReadProperties(*store, "ListPresenterColumns"), EConvertError);
  EXPECT_EQ(1, dictionary->GetCount());
  EXPECT_EQ("Root", store->ReadCurrentName());
}

TEST(ColumnsPresenter, ReadSetsStartFromThePresentersDefaults) {
  // Both sections name only the size and allocated columns; what the set makes of the columns
  // it offers when it is rebuilt depends on the presenter.
  std::string allocated = kSizeItem;
  // The replaced text is 12 characters long, so the copy of the size item becomes the allocated
  // column with the same width.
  allocated.replace(allocated.find("<pid>2</pid>"), 12, "<pid>3</pid>");
  const std::string value = Value(kSizeItem + allocated);
  const TGUID top = Presenter("TopFilesList");
  const TGUID other = Guid("{00000000-0000-0000-0000-00000000000C}");
  auto dictionary = Make<TPresenterColumnsDictionary>();
  // Both keys get the same stored value, so any later difference between the two sets comes from
  // the key alone.
  ASSERT_TRUE(dictionary->ReadProperties(*Option(Pair(top.ToString(), value) + Pair(other.ToString(), value)),
                                         "ListPresenterColumns"));
  Ref<IViewTypeColumns> topSet, otherSet;
  ASSERT_TRUE(dictionary->TryGetValue(top, topSet));
  ASSERT_TRUE(dictionary->TryGetValue(other, otherSet));
  for (const auto& set : {topSet, otherSet}) EXPECT_EQ(2, set->GetVisibleCount(M::cmScreen));

  // Initialising the options again keeps the stored sets as they are.
  for (auto pair : dictionary) pair.Value->InitializeColumns(false);
  EXPECT_EQ(66, SizeWidth(dictionary, top));

  // The forced rebuild goes back to defaults. The allocated column is among those of TopFilesList
  // and so is visible there, while the set under the other id still has it, but hidden.
  for (const auto& set : {topSet, otherSet}) set->InitializeColumns(true);
  EXPECT_TRUE(Settings(topSet, V::vt_Allocated, M::cmScreen)->GetVisible());
  EXPECT_FALSE(Settings(otherSet, V::vt_Allocated, M::cmScreen)->GetVisible());
  EXPECT_TRUE(Settings(otherSet, V::vt_Size, M::cmScreen)->GetVisible());
}

} // namespace
} // namespace kiv
