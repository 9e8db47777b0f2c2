/*
 * Checks the values that TBaseMetaDataSupplier derives from an object, the placeholders shown
 * while a value is pending, and the titles, widths and alignments of the column info providers.
 * Small formatter classes answer from tables or from a string served as a stream, so each expected
 * value can be traced to its input. Supply runs a single query with caching proposed and reports
 * whether the supplier withdrew that proposal. Options and the shell's file type functions are
 * shared state: tests set them before they query, and the one that installs the functions also
 * removes them.
 */
#include "testsupport/Kiv.Test.Objects.h"

#include "lib/core/Kiv.ByteStreams.h"
#include "model/Kiv.FileAge.h"
#include "model/Kiv.RaziRovorAzidodovir.ColumnInfoProvider.h"
#include "lib/settings/Kiv.ServiceLocator.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kiv {
namespace {

using namespace objects_test;
using V = TViewType;

// An object that answers its texts and plain values from tables.
class TFormatter : public TInterfacedObject, public virtual IMetaDataFormatter {
public:
  std::map<TViewType, std::string> Texts;
  std::map<TViewType, int64_t> Values;
  // A column that is no view type and a view type without an entry both give an empty text. The
  // variable v is used only after AsViewType has succeeded.
  std::string GetFormattedString(const TShellColumnId& pColumn) override {
    TViewType v;
    if (TMetaDataHelperEx::AsViewType(pColumn, v))
      if (auto it = Texts.find(v); it != Texts.end()) return it->second;
    return {};
  }
  int64_t GetPlainValue(const TShellColumnId& pColumn) override {
    TViewType v;
    if (TMetaDataHelperEx::AsViewType(pColumn, v))
      if (auto it = Values.find(v); it != Values.end()) return it->second;
    // None stands for "no value", so a missing entry stays distinct from a stored 0.
    return TPlainValue::None;
  }
};

// Implementing IStream is what gives an object hash values; a plain TFormatter gets an empty
// variant for the same column.
class TStreamedFormatter : public TFormatter, public virtual IStream {
public:
  std::string Content;
  bool Fail = false;
  std::unique_ptr<TStream> OpenStream() override {
    if (Fail) throw EOSError("Access is denied.");
    // Every call opens a new stream on Content, so one hash does not use up the bytes of the next.
    return std::make_unique<TBytesStream>(Content);
  }
};

// The flag starts as true, so a false in pCacheable means that the supplier cleared it. The
// caller's initial value is overwritten.
TVariant Supply(const Ref<IMetaDataFormatter>& pObject, TViewType pColumn, bool* pCacheable = nullptr) {
  bool cacheable = true;
  TVariant value = Make<TBaseMetaDataSupplier>()->GetMetaData(pObject, VT(pColumn), cacheable);
  if (pCacheable) *pCacheable = cacheable;
  return value;
}

std::string SupplyText(const Ref<IMetaDataFormatter>& pObject, TViewType pColumn) {
  return Supply(pObject, pColumn).AsString();
}

TEST(ObjectsMetaDataSuppliers, FullPathJoinsFolderNameAndAFolder_sDelimiter) {
  TTestRoot root;
  root.Delimiter = "\\";
  // A folder is an object of the folder kind; it ends with its delimiter, a file does not.
  auto folder = Make<THierarchicalObject>(&root);
  // 0x10 is the Windows directory attribute and is what makes this object a folder. The file below
  // gets no attributes.
  folder->SetValue(VT(V::vt_Attributes), TVariant(0x10));
  folder->SetValue(VT(V::vt_Name), TVariant(std::string("docs")));
  folder->SetValue(VT(V::vt_PathWithoutName), TVariant(std::string("C:\\data")));
  auto file = Make<THierarchicalObject>(&root);
  file->SetValue(VT(V::vt_Name), TVariant(std::string("a.txt")));
  file->SetValue(VT(V::vt_PathWithoutName), TVariant(std::string("C:\\data")));
  // Only the delimiter is answered here; every other column goes on to the base supplier.
  root.Supply = [](const Ref<IMetaDataFormatter>& pObject, const TMetaData& pColumn, bool& pCacheable) -> TVariant {
    if (pColumn == VT(V::vt_PathDelimiter)) return TVariant(std::string("\\"));
    return Make<TBaseMetaDataSupplier>()->GetMetaData(pObject, pColumn, pCacheable);
  };
  bool cacheable = false;
  // Joined as "C:\data", "\", "docs" and a closing "\". The file below gets the same join without
  // the closing delimiter.
  EXPECT_EQ("C:\\data\\docs\\", Supply(Ref<IMetaDataFormatter>(folder), V::vt_FullPath, &cacheable).AsString());
  EXPECT_TRUE(cacheable);
  EXPECT_EQ("C:\\data\\a.txt", SupplyText(Ref<IMetaDataFormatter>(file), V::vt_FullPath));
  EXPECT_EQ("C:\\data\\a.txt", file->GetFullPath());
}

TEST(ObjectsMetaDataSuppliers, PathPartsOfTheFullPath) {
  auto object = Make<TFormatter>();
  bool cacheable = true;
  EXPECT_EQ("", Supply(Ref<IMetaDataFormatter>(object), V::vt_PathWithoutName, &cacheable).AsString());
  // An empty part that comes from a missing full path must not be kept, or it would outlive the
  // moment the path becomes known.
  EXPECT_FALSE(cacheable);
  object->Texts[V::vt_FullPath] = "/data/sub/a.txt";
  object->Texts[V::vt_DisplayPath] = "/shown/a.txt";
  // The cut is made after the last delimiter, which stays in the result.
  EXPECT_EQ("/data/sub/", SupplyText(Ref<IMetaDataFormatter>(object), V::vt_PathWithoutName));
  EXPECT_EQ("/shown/", SupplyText(Ref<IMetaDataFormatter>(object), V::vt_DisplayPathWithoutName));
  // The object's own text for this column, "/shown/a.txt", is not used: the supplier answers the
  // display path from the full path.
  EXPECT_EQ("/data/sub/a.txt", SupplyText(Ref<IMetaDataFormatter>(object), V::vt_DisplayPath));
  // "/data/sub/a.txt" has the three parts data, sub and a.txt, hence level 3.
  EXPECT_EQ(3, Supply(Ref<IMetaDataFormatter>(object), V::vt_DirLevelAbsolute).AsInt64());
}

TEST(ObjectsMetaDataSuppliers, HardLinksCostNameLengthAndFileType) {
  TScopedOptions options;
  options->CostViewType = VT(V::vt_Size);
  options->DefaultCostPerGB = 0.05;
  auto folder = Make<TTestItem>();
  folder->Attributes = TAttributes(0x10);
  auto file = Make<TTestItem>();
  file->Name = "Änderung.txt";
  file->Size = 1073741824;
  // A folder has no link count and gives None, while a file that states none counts as having one
  // link, itself.
  EXPECT_EQ(TPlainValue::None, Supply(Ref<IMetaDataFormatter>(folder), V::vt_Hardlinks).AsInt64());
  EXPECT_EQ(1, Supply(Ref<IMetaDataFormatter>(file), V::vt_Hardlinks).AsInt64());
  // 1073741824 bytes are exactly 1 GB, so the cost is 1 x 0.05. It is held as an integer in
  // millionths: 0.05 x 1000000 = 50000.
  EXPECT_EQ(50000, Supply(Ref<IMetaDataFormatter>(file), V::vt_Cost).AsInt64());
  // Counts characters, not bytes: "Änderung" has 8 and ".txt" has 4, while the UTF-8 text takes 13
  // bytes because of the umlaut.
  EXPECT_EQ(12, Supply(Ref<IMetaDataFormatter>(file), V::vt_NameLength).AsInt64());
  EXPECT_EQ("Folder", SupplyText(Ref<IMetaDataFormatter>(folder), V::vt_FileType));
  // Adds the reparse point attribute 0x400 to the directory attribute 0x10; the reparse point then
  // decides the type name.
  folder->Attributes = TAttributes(0x410);
  EXPECT_EQ("Mount Point / Symbolic Link", SupplyText(Ref<IMetaDataFormatter>(folder), V::vt_FileType));
  EXPECT_TRUE(Supply(Ref<IMetaDataFormatter>(file), V::vt_ADS).IsNull());
}

TEST(ObjectsMetaDataSuppliers, HashesReadTheObject_sStream) {
  auto object = Make<TStreamedFormatter>();
  object->Content = "abc";
  EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", SupplyText(Ref<IMetaDataFormatter>(object), V::vt_MD5));
  EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
            SupplyText(Ref<IMetaDataFormatter>(object), V::vt_SHA256));
  object->Fail = true;
  // The exception from OpenStream does not reach the caller. Null means that the hash was tried
  // and failed, unlike the empty variant below for an object that has no stream.
  EXPECT_TRUE(Supply(Ref<IMetaDataFormatter>(object), V::vt_MD5).IsNull());
  // Without a stream there is no value at all.
  EXPECT_TRUE(Supply(Ref<IMetaDataFormatter>(Make<TFormatter>()), V::vt_MD5).IsEmpty());
}

TEST(ObjectsMetaDataSuppliers, IntermediateValues) {
  // The installed function gives 3 for folders, 7 for ".txt" and 0 for the rest, so each expected
  // index shows which branch was asked.
  TShellFileTypeInformation::Install({[](THierarchicalObjectType pKind, const std::string& pExtension) {
                                        return pKind == THierarchicalObjectType::htFolder ? 3 : pExtension == ".txt" ? 7 : 0;
                                      },
                                      nullptr});
  auto file = Make<TTestItem>();
  file->Name = "a.txt";
  bool cacheable = true;
  auto intermediate = Make<TDSMIntermediateValueSupplier>();
  EXPECT_EQ(7, intermediate->GetMetaData(Ref<IMetaDataFormatter>(file), VT(V::vt_ImageIndex), cacheable).AsInt64());
  EXPECT_EQ("calculating...", intermediate->GetMetaData(Ref<IMetaDataFormatter>(file), VT(V::vt_SHA256), cacheable).AsString());
  EXPECT_TRUE(intermediate->GetMetaData(Ref<IMetaDataFormatter>(file), VT(V::vt_Owner), cacheable).IsNull());
  // None of the three placeholder queries touched the flag.
  EXPECT_TRUE(cacheable);
  file->Attributes = TAttributes(0x10);
  // The name still ends in ".txt", but the folder kind is looked at first, so the index is 3 and
  // not 7.
  EXPECT_EQ(3, TDSMIntermediateValueSupplier::GetSystemImageIndex(Ref<IMetaDataFormatter>(file)));
  // Removes the functions again, which later tests rely on too. Without them the image index is
  // -1.
  TShellFileTypeInformation::Install({});
  EXPECT_EQ(-1, TDSMIntermediateValueSupplier::GetSystemImageIndex(Ref<IMetaDataFormatter>(file)));
  // Without the shell's names a type reads as the MIME database describes it, else by its extension.
  ASSERT_TRUE(std::filesystem::exists("/usr/share/mime/text/plain.xml"))
      << "the MIME database is missing: install shared-mime-info";
  EXPECT_EQ("plain text document", TShellFileTypeInformation::TypeName(".txt"));
  // An extension the database does not know is shown in upper case without its dot, followed by
  // "File".
  EXPECT_EQ("ZZQ File", TShellFileTypeInformation::TypeName(".zzq"));
  EXPECT_EQ("File", TShellFileTypeInformation::TypeName(""));
}

TEST(ObjectsColumnInfoProviders, TitlesWidthsAndAlignments) {
  TScopedOptions options;
  options->CustomColumnNames[17] = ".txt";
  TColumnInfo info;
  Make<TExtensionColumInfoProvider>()->GetColumnInfo({TStatisticsColumns::ExtensionFormatId(), 17}, info);
  // The extension provider puts "*" before the stored name, while the user provider below returns
  // the same entry unchanged.
  EXPECT_EQ("*.txt", info.fTitle);
  EXPECT_EQ(85u, info.fWidth);
  EXPECT_EQ(TAlignment::taRightJustify, info.fAlignment);
  Make<TUserColumInfoProvider>()->GetColumnInfo({TStatisticsColumns::UserFormatId(), 17}, info);
  EXPECT_EQ(".txt", info.fTitle);
  // Unknown numbers never raise.
  Make<TUserColumInfoProvider>()->GetColumnInfo({TStatisticsColumns::UserFormatId(), 99}, info);
  // info still held ".txt" from the call before, so the provider has to overwrite the title even
  // when it knows no name.
  EXPECT_EQ("", info.fTitle);

  auto rootProvider = Make<TRootColumnInfoProvider>();
  rootProvider->GetColumnInfo({TKivColumns::RootFormatId(), 53}, info);
  EXPECT_EQ(150u, info.fWidth);
  EXPECT_EQ(TAlignment::taLeftJustify, info.fAlignment);
  EXPECT_EQ("Volume", info.fTitle);
  rootProvider->GetColumnInfo({TKivColumns::RootFormatId(), 7}, info);
  EXPECT_EQ(85u, info.fWidth);
  EXPECT_EQ(TAlignment::taRightJustify, info.fAlignment);
  // The reused info held "Volume", 150 and left alignment; an unknown id must replace all three
  // with the defaults and an empty title.
  EXPECT_EQ("", info.fTitle);
}

TEST(ObjectsColumnInfoProviders, FileAgeTitleIsTheIntervalOfTheDayCount) {
  auto ages = Make<TFileAges>(std::vector<int64_t>{30, 365, 730});
  TColumnInfo info;
  TFileAgesColumInfoProvider::GetColumnInfoForFileAges({TStatisticsColumns::FileAgesFormatId(), 100},
                                                       Ref<IFileAges>(ages), info);
  // 100 days lie between the bounds 30 and 365, which is interval 1. The 5000 days below exceed
  // the largest bound, 730, and fall into the last interval, 2.
  EXPECT_EQ(ages->GetCaption(1), info.fTitle);
  EXPECT_EQ(85u, info.fWidth);
  TFileAgesColumInfoProvider::GetColumnInfoForFileAges({TStatisticsColumns::FileAgesFormatId(), 5000},
                                                       Ref<IFileAges>(ages), info);
  EXPECT_EQ(ages->GetCaption(2), info.fTitle);
}

TEST(ObjectsColumnInfoProviders, RelativeVariantsAndGroupValidation) {
  EXPECT_TRUE(TBaseColumInfoProvider::ShouldIncludeRelativeViewType(VT(V::vt_Percent)));
  EXPECT_TRUE(TBaseColumInfoProvider::ShouldIncludeRelativeViewType(VT(V::vt_SizeChangeLastWeek)));
  EXPECT_TRUE(TBaseColumInfoProvider::ShouldIncludeRelativeViewType({TStatisticsColumns::FileAgesFormatId(), 12345}));
  EXPECT_FALSE(TBaseColumInfoProvider::ShouldIncludeRelativeViewType(VT(V::vt_Size)));
  EXPECT_FALSE(TBaseColumInfoProvider::ShouldIncludeRelativeViewType({TKivColumns::RootFormatId(), 53}));

  TScopedOptions options;
  options->CustomColumnNames[1] = "Audio";
  options->CustomColumnNames[2] = "No such group";
  auto validator = Make<TExtensionGroupColumInfoProvider>();
  struct TCase {
    uint32_t Pid;
    // Number 1 names an existing group, number 2 has a name that matches no group, and number 3
    // has no name at all. Only the first is valid.
    bool Valid;
  } cases[] = {{1, true}, {2, false}, {3, false}};
  for (const TCase& c : cases) {
    // The validator is reused, so IsValid has to judge the latest column and carry nothing over
    // from the one before.
    validator->SetValue({TStatisticsColumns::ExtensionGroupFormatId(), c.Pid});
    EXPECT_EQ(c.Valid, validator->IsValid()) << c.Pid;
  }
  EXPECT_THROW(validator->ErrorMessage(), ENotImplemented);
}

TEST(ObjectsColumnInfoProviders, TheColumnModelFindsThemByFamily) {
  // Has to come before the lookups, which find the provider through the format id of the column.
  RegisterColumnInfoProviders();
  TScopedOptions options;
  options->CustomColumnNames[4] = ".log";
  TColumnInfo info = GetColumnInfo({TStatisticsColumns::ExtensionFormatId(), 4});
  EXPECT_EQ("*.log", info.fTitle);
  EXPECT_EQ("Volume", GetColumnInfo({TKivColumns::RootFormatId(), 53}).fTitle);
}

} // namespace
} // namespace kiv
