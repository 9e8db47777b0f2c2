/*
 * Checks the size figures kept for files and folders: the values computed per column, their texts,
 * copying, adding, reading from XML and comparing. The basic class holds size, allocated size and
 * file count; the richer one adds folders and compression states, and many cases run against both
 * to show where they differ. The number format and the column that percentages are based on are
 * shared by the whole process, so tests that change them put the default back at the end.
 */
#include "model/Kiv.RaziRovorAzidodovir.SizeData.Comparer.h"
#include "model/Kiv.SizeData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace kiv {
namespace {

using V = TViewType;
using C = TCompressionState;

TShellColumnId SizeDataVT(V v) { return TMetaDataHelper::FromViewType(v); }

// Builds the richer kind of size data. Folders and compression states may be left out and are then
// 0 and empty.
Ref<TSizeData> Sized(int64_t pSize, int64_t pAllocated, int64_t pFiles, int64_t pFolders = 0,
                     TCompressionStates pCompression = {}) {
  auto d = Make<TSizeData>(0);
  d->SetSize(pSize);
  d->SetAllocated(pAllocated);
  d->SetFiles(pFiles);
  d->SetFolders(pFolders);
  d->SetCompressionStates(pCompression);
  return d;
}

TEST(SizeData, CDSizeRulesOfBothClasses) {
  // Sized is the expectation for TSizeData, Basic the one for TBasicSizeData. The basic rule adds
  // 1024 bytes per file: 5000 bytes in three files give 8072.
  struct {
    int64_t Size, Files, Folders, Sized, Basic;
  } cases[] = {
      {1, 1, 0, 2048, 1 + 1024},
      {4096, 1, 0, 4096, 4096 + 1024},
      {0, 0, 3, 8192, 0},
      {0, 0, 0, 2048, 0},
      {5000, 3, 2, (5000 / 2048 + 3 + 2 + 1) * 2048, 5000 + 3 * 1024},
  };
  for (auto& c : cases) {
    auto sized = Sized(c.Size, c.Size, c.Files, c.Folders);
    EXPECT_EQ(c.Sized, sized->GetPlainValue(SizeDataVT(V::vt_CDSize))) << c.Size << "/" << c.Files;
    auto basic = Make<TBasicSizeData>(0);
    basic->SetSize(c.Size);
    basic->SetFiles(c.Files);
    EXPECT_EQ(c.Basic, basic->GetPlainValue(SizeDataVT(V::vt_CDSize))) << c.Size << "/" << c.Files;
  }
}

TEST(SizeData, ColumnValuesAndPercentages) {
  struct {
    int64_t Size, Allocated, Files;
    V Column;
    int64_t Expected;
  } cases[] = {
      {100, 150, 1, V::vt_Wasted, 50},
      {100, 50, 1, V::vt_Wasted, 0},
      {100, 25, 1, V::vt_CompressionRate, 750000},
      {3, 2, 1, V::vt_CompressionRate, 333333},
      {0, 10, 1, V::vt_CompressionRate, 0},
      {100, 200, 1, V::vt_CompressionRate, 0},
      {10, 0, 0, V::vt_AverageFileSize, 0},
      {10, 0, 4, V::vt_AverageFileSize, 2},   // 2.5 rounds to even
      {14, 0, 4, V::vt_AverageFileSize, 4},   // 3.5 rounds to even
      {0, 0, 0, V::vt_DirLevel, TPlainValue::None},
      {7, 8, 9, V::vt_Files, 9},
  };
  for (auto& c : cases) {
    auto d = Sized(c.Size, c.Allocated, c.Files, 4, {C::compr_yes});
    EXPECT_EQ(c.Expected, d->GetPlainValue(SizeDataVT(c.Column))) << static_cast<int>(c.Column) << " " << c.Size;
  }
  auto d = Sized(1, 1, 1, 4, {C::compr_no, C::compr_yes});
  EXPECT_EQ(4, d->GetPlainValue(SizeDataVT(V::vt_Folders)));
  // The states combine as bits, 1 for compr_no and 2 for compr_yes, so both together give 3.
  EXPECT_EQ(3, d->GetPlainValue(TKivColumns::CompressionState()));
  auto basic = Make<TBasicSizeData>(5);
  // The basic class has neither folders nor compression states, so it answers 0 here instead of
  // throwing, whatever the constructor was given.
  EXPECT_EQ(0, basic->GetPlainValue(SizeDataVT(V::vt_Folders)));
  EXPECT_EQ(0, basic->GetPlainValue(TKivColumns::CompressionState()));
  // Only the low byte of the property id chooses the case.
  EXPECT_EQ(5, basic->GetPlainValue(TShellColumnId{TGUID{}, 0x102}));
  EXPECT_THROW(basic->GetPlainValue(SizeDataVT(V::vt_Name)), EUnknownEnumException);
  EXPECT_THROW(basic->GetFormattedString(SizeDataVT(V::vt_Owner)), EUnknownEnumException);
}

TEST(SizeData, TextsFollowTheSizeFormat) {
  auto d = Sized(2048, 1024, 1234, 2);
  SetSizeDataFormat(TSizeFormat::Create(TSizeUnit::suKilo, 0, TIncludeUnit::iuAlways));
  EXPECT_EQ("2 KB", d->GetFormattedString(SizeDataVT(V::vt_Size)));
  EXPECT_EQ("1,234 " + TViewTypeHelper::GetDisplayName(V::vt_Files), d->GetFormattedString(SizeDataVT(V::vt_Files)));
  // Without a format of its own the file count loses its unit text but keeps the thousands
  // separator.
  SetSizeDataFormat(std::nullopt);
  EXPECT_EQ("1,234", d->GetFormattedString(SizeDataVT(V::vt_Files)));
  EXPECT_EQ("50 %", d->GetFormattedString(SizeDataVT(V::vt_CompressionRate)));
  std::string hint = d->GetFormattedString(SizeDataVT(V::vt_LongHintText));
  // Three lines mean two line breaks. The last line must not end in one, or the hint would show an
  // empty line.
  EXPECT_EQ(3, std::count(hint.begin(), hint.end(), '\n') + 1);
  EXPECT_NE('\n', hint.back());
  // ToString writes the plain file count, without the separator that the formatted column has.
  EXPECT_EQ("Size: 2 KB    Allocated: 1 KB    Files: 1234", d->ToString());
}

// Cells are formatted from several threads while the options may publish a new format: each
// reader gets one of the published formats whole, and every field survives the round trip.
TEST(SizeData, PublishedFormatsAreReadWhole) {
  const std::vector<TSizeFormat> formats = {
      TSizeFormat::Create(TSizeUnit::suKilo, 3, TIncludeUnit::iuAlways),
      TSizeFormat::Create(TSizeUnit::suAuto, 1, TIncludeUnit::iuSizeValues),
      TSizeFormat::Create(TSizeUnit::suTera, 7, TIncludeUnit::iuNoUnit),
      TSizeFormat::Create(TSizeUnit::suByte, 2, TIncludeUnit::iuAlways),
  };
  // Besides the round trip, this leaves one of the four formats published before the readers
  // start. A reader can therefore never meet an older format and count it as torn.
  for (const TSizeFormat& format : formats) {
    SetSizeDataFormat(format);
    EXPECT_EQ(GetSizeDataFormat(), format);
  }
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i)
    readers.emplace_back([&] {
      while (!stop.load()) {
        TSizeFormat seen = GetSizeDataFormat();
        if (std::find(formats.begin(), formats.end(), seen) == formats.end()) ++torn;
      }
    });
  // Steps through the four formats in turn, so neighbouring writes differ in several fields and a
  // mixture of two would match none of them.
  for (int round = 0; round < 20000; ++round) SetSizeDataFormat(formats[round % formats.size()]);
  // Must be set before joining, because the readers loop until they see it.
  stop = true;
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(torn.load(), 0);
  SetSizeDataFormat(std::nullopt);
  EXPECT_EQ(GetSizeDataFormat(), TSizeFormat::Default());
}

TEST(SizeData, AssignCopiesAllButTheExcludedColumns) {
  auto source = Sized(10, 20, 3, 4, {C::compr_yes});
  auto target = Sized(1, 1, 1, 1, {C::compr_no});
  TSizeData::Assign(Ref<IBasicSizeData>(source), Ref<IBasicSizeData>(target), {SizeDataVT(V::vt_Files)});
  EXPECT_EQ(10, target->GetSize());
  EXPECT_EQ(20, target->GetAllocated());
  // The file count was excluded, so the target keeps its own 1 instead of taking the 3.
  EXPECT_EQ(1, target->GetFiles());
  EXPECT_EQ(4, target->GetFolders());
  EXPECT_EQ(TCompressionStates{C::compr_yes}, target->GetCompressionStates());

  // A null source clears the target. Folders and compression states are checked separately,
  // because the test for zero gets only the basic interface.
  TSizeData::Assign(Ref<IBasicSizeData>(), Ref<IBasicSizeData>(target), {});
  EXPECT_TRUE(TBasicSizeData::IsZero(Ref<IBasicSizeData>(target)));
  EXPECT_EQ(0, target->GetFolders());
  EXPECT_TRUE(target->GetCompressionStates().IsEmpty());

  // Here the list names the columns to leave out, so the compression states stay empty although
  // the source has one.
  auto fromFormatter = Make<TSizeData>(Ref<IMetaDataFormatter>(source), TMetaDataArray{TKivColumns::CompressionState()});
  EXPECT_EQ(3, fromFormatter->GetFiles());
  EXPECT_EQ(4, fromFormatter->GetFolders());
  EXPECT_TRUE(fromFormatter->GetCompressionStates().IsEmpty());
  auto copy = Make<TSizeData>(Ref<ISizeData>(source));
  EXPECT_TRUE(TSizeDataComparer::Equals(Ref<IBasicSizeData>(copy), Ref<IBasicSizeData>(source)));
  auto basicCopy = Make<TBasicSizeData>(Ref<IBasicSizeData>(source));
  EXPECT_EQ(20, basicCopy->GetAllocated());
}

TEST(SizeData, AddingAndSubtractingKeepsCompressionStates) {
  auto folder = Sized(100, 100, 2, 1, {C::compr_no});
  auto compressed = Sized(50, 10, 1, 0, {C::compr_yes});
  folder->AddSizes(Ref<IBasicSizeData>(compressed));
  EXPECT_EQ(150, folder->GetSize());
  EXPECT_EQ(3, folder->GetFiles());
  EXPECT_EQ((TCompressionStates{C::compr_no, C::compr_yes}), folder->GetCompressionStates());
  folder->SubSizeData(Ref<ISizeData>(compressed));
  EXPECT_EQ(100, folder->GetSize());
  // Subtracting keeps both states: a set does not record how many files contributed a state, so it
  // cannot tell whether compr_yes still applies.
  EXPECT_EQ((TCompressionStates{C::compr_no, C::compr_yes}), folder->GetCompressionStates());
  // The basic subtraction leaves folders alone even for an ISizeData argument.
  auto withFolders = Sized(1, 1, 1, 5);
  folder->SubSizes(Ref<IBasicSizeData>(withFolders));
  EXPECT_EQ(1, folder->GetFolders());
  auto files = Make<TBasicSizeData>(0);
  files->SetFiles(1);
  // One file of size 0 is still something; data counts as zero only if the file count is zero too.
  EXPECT_FALSE(TBasicSizeData::IsZero(Ref<IBasicSizeData>(files)));
}

TEST(SizeData, ReadsXMLAttributesWith64BitCounts) {
  // The 7 shows which fields reading leaves alone: the folder count stays 7 although the input
  // offers 9.
  auto d = Make<TSizeData>(7);
  // Attribute names match in any case. Two of the numbers do not fit into 32 bits. Of 258, which
  // is 256 + 2, only the low part 2 is kept, giving just compr_yes.
  d->ReadFromXML({{"size", "5000000000"}, {"ALLOCATED", "4096"}, {"Files", "3000000000"}, {"Folders", "9"},
                  {"Compression", "258"}});
  EXPECT_EQ(5000000000, d->GetSize());
  EXPECT_EQ(4096, d->GetAllocated());
  EXPECT_EQ(3000000000, d->GetFiles());
  EXPECT_EQ(7, d->GetFolders());
  EXPECT_EQ(TCompressionStates{C::compr_yes}, d->GetCompressionStates());

  auto bad = Make<TSizeData>(0);
  EXPECT_THROW(bad->ReadFromXML({{"Size", "12"}, {"Files", "x1"}, {"Allocated", "5"}}), EConvertError);
  // Reading stops at the bad number but keeps what was already read, so a caller that catches the
  // error holds partly filled data.
  EXPECT_EQ(12, bad->GetSize());
  EXPECT_EQ(0, bad->GetAllocated());
  try {
    TXMLFileStream stream("unused.xml", false);
    bad->WriteToXML(stream, "x");
    FAIL();
  } catch (const ENotImplemented& e) {
    EXPECT_EQ("TSizeData.WriteToXML not implemented.", e.Message());
  }
}

TEST(SizeDataComparer, EqualityAndOrder) {
  auto plain = Sized(10, 10, 1, 0, {C::compr_no});
  auto compressed = Sized(10, 10, 1, 0, {C::compr_yes});
  // The two differ only in compression. The default columns include it, while an empty list lets
  // the difference pass.
  EXPECT_FALSE(TSizeDataComparer::Equals(Ref<IMetaDataFormatter>(plain), Ref<IMetaDataFormatter>(compressed),
                                         TSizeDataComparer::DefaultCompareTypes()));
  EXPECT_TRUE(TSizeDataComparer::Equals(Ref<IMetaDataFormatter>(plain), Ref<IMetaDataFormatter>(compressed), {}));
  EXPECT_FALSE(TSizeDataComparer::Equals(Ref<IBasicSizeData>(plain), Ref<IBasicSizeData>(compressed)));
  auto basic = Make<TBasicSizeData>(0);
  basic->SetSize(10);
  basic->SetAllocated(10);
  basic->SetFiles(1);
  // The basic object has no compression states, so they are not held against it.
  EXPECT_TRUE(TSizeDataComparer::Equals(Ref<IBasicSizeData>(basic), Ref<IBasicSizeData>(compressed)));

  // Every column used below orders this pair in a known way: size 100 against 10, allocated 5
  // against 50, files 1 against 2.
  auto big = Sized(100, 5, 1);
  auto small = Sized(10, 50, 2);
  auto& comparer = TSizeDataComparer::GetInstance();
  EXPECT_EQ(1, TSizeDataComparer::Compare(Ref<IBasicSizeData>(big), Ref<IBasicSizeData>(small), SizeDataVT(V::vt_Size)));
  EXPECT_EQ(-1, TSizeDataComparer::Compare(Ref<IBasicSizeData>(big), Ref<IBasicSizeData>(small), SizeDataVT(V::vt_Files)));
  EXPECT_EQ(0, TSizeDataComparer::Compare(Ref<IBasicSizeData>(big), Ref<IBasicSizeData>(big), SizeDataVT(V::vt_Wasted)));
  EXPECT_EQ(1, comparer.Compare(Ref<IBasicSizeData>(big), Ref<IBasicSizeData>(small)));
  // Percent takes its order from the column the provider names. With allocated size, 5 against 50
  // turns the result to -1, for the shared comparer as well.
  TSizeDataComparer::SetPercentBaseProvider([] { return SizeDataVT(V::vt_Allocated); });
  EXPECT_EQ(-1, TSizeDataComparer::Compare(Ref<IBasicSizeData>(big), Ref<IBasicSizeData>(small), SizeDataVT(V::vt_Percent)));
  EXPECT_EQ(-1, comparer.Compare(Ref<IBasicSizeData>(big), Ref<IBasicSizeData>(small)));
  // Percent cannot be its own base, so the comparer falls back to the size, 100 against 10.
  TSizeDataComparer::SetPercentBaseProvider([] { return SizeDataVT(V::vt_Percent); });
  EXPECT_EQ(1, comparer.Compare(Ref<IBasicSizeData>(big), Ref<IBasicSizeData>(small)));
  TSizeDataComparer::SetPercentBaseProvider(nullptr);
}

} // namespace
} // namespace kiv
