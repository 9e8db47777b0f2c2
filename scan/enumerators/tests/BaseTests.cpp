/*
 * Checks what the base enumerator works out from the few raw values a source supplies: plain
 * numbers, formatted texts and variants for the current entry, levels counted from the root
 * enumerator, and sizes handed to a receiver. Most tests walk the scripted entries of Sample, and
 * Next has to succeed before an entry's values are read. Small local classes stand in where a test
 * needs missing overrides, a storage service, a size receiver or a metadata supplier. The
 * remaining tests cover lifetime, reset, iteration, a path that does not exist and sources with
 * slash paths.
 */
#include "scan/enumerators/Kiv.Enumerators.Base.h"

#include "lib/settings/Kiv.ServiceLocator.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "testsupport/Kiv.Test.ScriptedEnumerator.h"

#include <gtest/gtest.h>

#include <vector>

namespace kiv {
namespace {

using testing::TScriptedEnumerator;
using testing::TScriptedItem;
using V = TViewType;
TMetaData VT(TViewType v) { return TMetaDataHelper::FromViewType(v); }

// A larger number is a later day; the tests rely on this order and not on the calendar dates.
TKivFileTime Day(int pDay) { return TKivFileTime::FromUnixTime(1600000000 + int64_t(pDay) * 86400, 0); }

// The entries are chosen for their differences. "a.txt" takes less space than its size and was
// accessed before its last change; "sub" is a folder with one child; "name.tar.gz" has two dots,
// no separate allocated size and the attribute bits that are later shown as "RC".
Ref<TScriptedEnumerator> Sample() {
  return TScriptedEnumerator::Create(
      "/scan", {TScriptedItem::File("a.txt", 1000, Day(5), Day(2)).WithAllocated(250),
                TScriptedItem::Dir("sub", {TScriptedItem::File("deep.doc", 10, Day(1), Day(3))}),
                TScriptedItem::File("name.tar.gz", 4096, Day(1)).WithAttributes(0x801)});
}

TEST(ScanItemsBaseEnumerator, DerivedPlainValuesOfFilesAndFolders) {
  auto e = Sample();
  ASSERT_TRUE(e->Next());
  EXPECT_EQ(e->GetPlainValue(VT(V::vt_Files)), 1);
  EXPECT_EQ(e->GetPlainValue(VT(V::vt_Folders)), 0);
  // Accessed before it was changed: shown as accessed at the change.
  EXPECT_EQ(e->GetPlainValue(VT(V::vt_LastAccess)), static_cast<int64_t>(Day(5).Date));
  // The saved share in millionths: (1000 - 250) / 1000 is 0.75, hence 750000, shown as "75.0 %".
  EXPECT_EQ(e->GetPlainValue(VT(V::vt_CompressionRate)), 750000);
  EXPECT_EQ(e->GetFormattedString(VT(V::vt_CompressionRate)), "75.0 %");
  // The state follows the attributes, not the sizes: this file takes up less than its size but has
  // no compressed attribute, so it gets 1. "name.tar.gz" has the attribute and gets 2, although it
  // saves nothing.
  EXPECT_EQ(e->GetPlainValue(TKivColumns::CompressionState()), 1);
  // Counts the full path with its delimiter: "/scan" has 5 characters, the slash 1 and "a.txt" 5.
  EXPECT_EQ(e->GetPlainValue(VT(V::vt_PathLength)), 11);
  EXPECT_EQ(e->GetPlainValue(VT(V::vt_NameLength)), 5);
  EXPECT_EQ(e->GetPlainValue(VT(V::vt_Hardlinks)), 1);
  EXPECT_EQ(e->GetPlainValue(TKivColumns::Capabilities()), 0);

  ASSERT_TRUE(e->Next());
  EXPECT_TRUE(e->IsFolder());
  // A folder has no count of its own here. None says "not known" and is formatted as an empty
  // text, unlike the 0 folders of a file, which is a real value.
  EXPECT_EQ(e->GetPlainValue(VT(V::vt_Files)), TPlainValue::None);
  EXPECT_EQ(e->GetPlainValue(VT(V::vt_Folders)), TPlainValue::None);
  EXPECT_EQ(e->GetFormattedString(VT(V::vt_Files)), "");
  EXPECT_EQ(e->GetPlainValue(VT(V::vt_LastAccess)), 0); // unset stays unset
  EXPECT_EQ(e->GetPlainValue(VT(V::vt_CompressionRate)), TPlainValue::None);

  ASSERT_TRUE(e->Next());
  EXPECT_EQ(e->GetPlainValue(VT(V::vt_CompressionRate)), TPlainValue::None); // allocated equals size
  EXPECT_EQ(e->GetFormattedString(VT(V::vt_CompressionRate)), "");
  EXPECT_EQ(e->GetPlainValue(TKivColumns::CompressionState()), 2);
  EXPECT_FALSE(e->Next());
}

TEST(ScanItemsBaseEnumerator, DerivedTexts) {
  auto e = Sample();
  ASSERT_TRUE(e->Next());
  EXPECT_EQ(e->GetFormattedString(VT(V::vt_Name)), "a.txt");
  EXPECT_EQ(e->GetFormattedString(VT(V::vt_DisplayPath)), "/scan/a.txt");
  EXPECT_EQ(e->GetFormattedString(VT(V::vt_FullPath)), "/scan/a.txt");
  EXPECT_EQ(e->GetFormattedString(VT(V::vt_DisplayPathWithoutName)), "/scan");
  // The extension keeps its dot and begins at the last one, so "name.tar.gz" further down gives
  // ".gz" and not ".tar.gz".
  EXPECT_EQ(e->GetFormattedString(VT(V::vt_Extension)), ".txt");
  EXPECT_EQ(e->GetFormattedString(VT(V::vt_FileType)), "plain text document");
  EXPECT_EQ(e->GetFormattedString(VT(V::vt_NameWithoutExtension)), "a");
  EXPECT_EQ(e->GetFormattedString(VT(V::vt_Size)), "1000 bytes");
  EXPECT_EQ(e->GetFormattedString(VT(V::vt_LastChange)), Day(5).ToString(TDateFormat::dfDateTimeShort));
  // The sample sets no creation date; an unset date is shown as an empty text and not as the first
  // day of the calendar.
  EXPECT_EQ(e->GetFormattedString(VT(V::vt_CreationDate)), "");
  EXPECT_EQ(e->GetFormattedString(VT(V::vt_ProtocolPrefix)), "scripted:");
  EXPECT_EQ(e->GetFormattedString(VT(V::vt_PathDelimiter)), "/");
  EXPECT_EQ(e->GetFormattedString(VT(V::vt_PathLength)), "11");
  // Columns the source has no value for give an empty text and raise nothing.
  EXPECT_EQ(e->GetFormattedString(VT(V::vt_MD5)), "");
  EXPECT_EQ(e->GetFormattedString(TKivColumns::EmptyColumn()), "");
  ASSERT_TRUE(e->Next());
  EXPECT_EQ(e->GetFormattedString(VT(V::vt_FileType)), "Folder");
  EXPECT_EQ(e->GetFormattedString(VT(V::vt_Attributes)), "D");
  ASSERT_TRUE(e->Next());
  EXPECT_EQ(e->GetFormattedString(VT(V::vt_Attributes)), "RC");
  EXPECT_EQ(e->GetFormattedString(VT(V::vt_Extension)), ".gz");
}

TEST(ScanItemsBaseEnumerator, LevelsCountFromTheRootEnumerator) {
  auto root = Sample();
  ASSERT_TRUE(root->Next());
  // DirLevel counts from the scanned folder, DirLevelAbsolute from the top of the path: "a.txt" is
  // 1 below "/scan", while "/scan/a.txt" has 2 parts. For "/scan/sub/deep.doc" the two are 2 and
  // 3.
  EXPECT_EQ(root->GetPlainValue(VT(V::vt_DirLevel)), 1);
  EXPECT_EQ(root->GetPlainValue(VT(V::vt_DirLevelAbsolute)), 2);
  ASSERT_TRUE(root->Next());
  // The child lists the folder the parent currently stands on, so the parent must have been moved
  // to "sub" first.
  Ref<IHierarchicalEnumerator> child = root->GetChildHierarchicalEnumerator();
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->Next());
  EXPECT_EQ(child->GetFullPath(), "/scan/sub/deep.doc");
  EXPECT_EQ(child->GetPlainValue(VT(V::vt_DirLevel)), 2);
  EXPECT_EQ(child->GetPlainValue(VT(V::vt_DirLevelAbsolute)), 3);
  EXPECT_EQ(child->GetFormattedString(VT(V::vt_DirLevel)), "2");
}

TEST(ScanItemsBaseEnumerator, OwnRootIsFreedWithTheLastOutsideReference) {
  // Shared with the enumerators and held here too, so the count can still be read after they are
  // gone.
  auto calls = std::make_shared<testing::TScriptedCalls>();
  Ref<IHierarchicalEnumerator> child;
  {
    // Declared in an inner block so that the test's own reference ends there and the child's is
    // the one left.
    auto root = TScriptedEnumerator::Create("/r", {TScriptedItem::Dir("d", {TScriptedItem::File("f", 1)})}, {}, calls);
    EXPECT_TRUE(root->IsRootEnumerator());
    // A root enumerator names itself as the root in its options. A counted reference to itself
    // would keep it alive for good; the final count shows that it does not.
    EXPECT_EQ(root->GetOptions().RootEnumerator.Get(), static_cast<IHierarchicalEnumerator*>(root.Get()));
    ASSERT_TRUE(root->Next());
    child = root->GetChildHierarchicalEnumerator();
  }
  // The child holds the root.
  EXPECT_EQ(calls->Destroyed, 0);
  ASSERT_TRUE(child->Next());
  // The level is counted from the root, so this also shows that the root can still be used after
  // the outer variable is gone.
  EXPECT_EQ(child->GetPlainValue(VT(V::vt_DirLevel)), 2);
  child = nullptr;
  // Letting go of the child frees both: the child itself and the root it was holding.
  EXPECT_EQ(calls->Destroyed, 2);
}

TEST(ScanItemsBaseEnumerator, VariantValues) {
  auto e = Sample();
  ASSERT_TRUE(e->Next());
  EXPECT_EQ(e->GetVariantMetaData(VT(V::vt_Size)), TVariant(1000));
  EXPECT_EQ(e->GetVariantMetaData(VT(V::vt_Name)), TVariant("a.txt"));
  EXPECT_TRUE(e->GetVariantMetaData(VT(V::vt_MD5)).IsNull());
  // Columns are matched by their id, not by meaning: the shell's size column is a different one
  // from vt_Size and has no value here.
  EXPECT_TRUE(e->GetVariantMetaData(TShellColumns::Size()).IsNull());
  EXPECT_EQ(e->GetVariantMetaData(VT(V::vt_LastChange)).VarType(), TVarType::varDate);
  // The variant holds local time as a floating-point date, so it is compared as a double with a
  // small tolerance.
  EXPECT_DOUBLE_EQ(e->GetVariantMetaData(VT(V::vt_LastChange)).DateValue(), Day(5).ToLocalDateTime());

  TGUID enumeratorId;
  TGUID::TryParse("{FA77A698-4E30-4BDC-A394-ED3B8A7BD56F}", enumeratorId);
  // Some columns ask for an interface instead of a value. For an id the object serves, the answer
  // is a reference to the enumerator itself.
  TVariant self = e->GetVariantMetaData(TBaseVariantMetaDataProvider::InterfaceQueryColumn(enumeratorId));
  ASSERT_EQ(self.VarType(), TVarType::varReference);
  // Both sides are compared as IInterface, because pointers to different bases of one object may
  // have different addresses.
  EXPECT_TRUE(Ref<IInterface>(static_cast<IHierarchicalEnumerator*>(e.Get())) == self.AsReference());
  TGUID singleThreaded;
  TGUID::TryParse("{15AB6DFE-4CF2-4FBC-B872-576C21856B0B}", singleThreaded);
  // An id the enumerator does not serve gives a null variant, not an error.
  EXPECT_TRUE(e->GetVariantMetaData(TBaseVariantMetaDataProvider::InterfaceQueryColumn(singleThreaded)).IsNull());

  ASSERT_TRUE(e->Next());
  // What is None as a plain value is Null as a variant.
  EXPECT_TRUE(e->GetVariantMetaData(VT(V::vt_Files)).IsNull());
  // GetVariantValue gives the attributes as a number, where the formatted text for the same folder
  // is "D".
  EXPECT_EQ(e->GetVariantValue(VT(V::vt_Attributes)), TVariant(0x10));
}

// A column without a rule of its own is read as a variant and then turned into a number: the text
// "42" gives 42. Text that is no number and a column with no value both end as None.
TEST(ScanItemsBaseEnumerator, OtherPlainValuesComeFromTheVariant) {
  auto e = TScriptedEnumerator::Create("/s", {TScriptedItem::File("f", 1)
                                                  .WithText(VT(V::vt_Version), "42")
                                                  .WithText(VT(V::vt_Title), "not a number")});
  ASSERT_TRUE(e->Next());
  EXPECT_EQ(e->GetPlainValue(VT(V::vt_Version)), 42);
  EXPECT_EQ(e->GetPlainValue(VT(V::vt_Title)), TPlainValue::None);
  EXPECT_EQ(e->GetPlainValue(VT(V::vt_Annotation)), TPlainValue::None);
}

TEST(ScanItemsBaseEnumerator, ResetKeepsOrReplacesFlags) {
  using F = THierarchicalEnumeratorFlag;
  auto e = TScriptedEnumerator::Create("/s", {TScriptedItem::File("f", 1)},
                                       THierarchicalEnumeratorOptions::Create({F::heoFollowLinks}, nullptr));
  ASSERT_TRUE(e->Next());
  // Starts the walk over but leaves the flags from creation in place.
  e->Reset(KeepCurrentFlags);
  EXPECT_TRUE(e->GetFlags().Contains(F::heoFollowLinks));
  ASSERT_TRUE(e->Next()); // starts over
  EXPECT_EQ(e->GetObjectName(), "f");
  // An empty set is a real choice and clears the flags; it does not mean "keep them".
  e->Reset({});
  EXPECT_TRUE(e->GetFlags().IsEmpty());
  // heoDefault next to another flag does not keep the old set: the flags given here take effect.
  e->Reset({F::heoDefault, F::heoLegacy}); // not heoDefault alone
  EXPECT_TRUE(e->GetFlags().Contains(F::heoLegacy));
}

TEST(ScanItemsBaseEnumerator, IteratesFullPathsAndStartsOverAfterTheEnd) {
  auto e = Sample();
  std::vector<std::string> paths;
  // The enumerator can be used in a range loop through IEnumerable, which yields full paths. It
  // stays on one level: "sub" is listed, but "deep.doc" inside it is not.
  for (const std::string& p : Ref<IEnumerable<std::string>>(e.Get())) paths.push_back(p);
  EXPECT_EQ(paths, (std::vector<std::string>{"/scan/a.txt", "/scan/sub", "/scan/name.tar.gz"}));
  // The loop has used up the entries, yet the next call gives the first one again without a Reset
  // in between.
  ASSERT_TRUE(e->Next());
  EXPECT_EQ(e->GetObjectName(), "a.txt");
}

TEST(ScanItemsBaseEnumerator, ClassHooksWithoutOverride) {
  // Overrides just what is needed to create an object, so the calls below reach the defaults of
  // the base class.
  class TBare : public TBaseHierarchicalEnumerator {
  public:
    std::string GetEnumeratedPath() override { return "C:\\data"; }
    bool Next() override { return false; }
    Ref<IHierarchicalEnumerator> GetChildHierarchicalEnumerator() override { return nullptr; }
    std::string GetObjectName() override { return "x"; }
    TAttributes GetAttributes() override { return {}; }
  };
  auto bare = Make<TBare>();
  // A Windows-form path keeps its own delimiter.
  EXPECT_EQ(bare->GetFullPath(), "C:\\data\\x");
  EXPECT_EQ(bare->GetPathDelimiter(), "\\");
  try {
    bare->GetFormattedString(VT(V::vt_ProtocolPrefix));
    // Reached only when nothing was raised; FAIL then ends the test.
    FAIL();
  } catch (const ENotImplemented& e) {
    // The message names the actual class, TBare, and not the base, so that a developer can see
    // where the override belongs.
    EXPECT_NE(std::string(e.what()).find("Please override class function ProtocolPrefix in class TBare"),
              std::string::npos);
  }
  EXPECT_THROW(bare->GetRemoteStorageService(), ENotImplemented);
  std::string path = "/x";
  try {
    TBaseHierarchicalEnumerator::CreateForPath(path, {});
    FAIL();
  } catch (const ENotImplemented& e) {
    // A factory call on the base class itself must raise; a null result could be taken for a path
    // that does not exist.
    EXPECT_STREQ(e.what(),
                 "TBaseHierarchicalEnumerator does not have an implementation for the factory method CreateForPath().");
  }
}

class TScanItemsStorageService : public TInterfacedObject, public virtual IRemoteStorageService {
public:
  explicit TScanItemsStorageService(const std::string& pPath) : Path(pPath) {}
  void Delete(const Ref<IHierarchicalObject>&, bool) override {}
  void Upload(const std::string&, const Ref<IHierarchicalObject>&, uint32_t) override {}
  void Download(const Ref<IHierarchicalObject>&, const std::string&) override {}
  void Copy(const std::string&, const std::string&) override {}
  void CreateFolder(const std::string&, const std::string&, const std::string&) override {}
  void Authenticate(bool) override {}
  TAuthenticationState GetAuthenticationState() override { return TAuthenticationState::None; }
  void ResetAuthentication() override {}
  std::string Path;
};

TEST(ScanItemsBaseEnumerator, RemoteStorageServiceByProtocolPrefix) {
  auto e = Sample();
  // With nothing registered for the prefix the result is null and no exception. This has to be
  // checked before the registration below.
  EXPECT_FALSE(e->GetRemoteStorageService());
  // The name is the protocol prefix of the scripted source, and the std::string type argument is
  // the constructor parameter that receives the path.
  TKivGlobalContainer::RegisterType<IRemoteStorageService, TScanItemsStorageService, std::string>("scripted:");
  Ref<IRemoteStorageService> service = e->GetRemoteStorageService();
  ASSERT_TRUE(service);
  // The service is created for the enumerated folder, not for the current entry "a.txt".
  EXPECT_EQ(dynamic_cast<TScanItemsStorageService*>(service.Get())->Path, "/scan");
}

// Receives sizes in two ways: through the setters of ISizeData, or as column and value pairs
// through IViewTypeSetter.
class TSizes : public TInterfacedObject, public virtual ISizeData, public virtual IViewTypeSetter {
public:
  // -1 is no real size or count, so a setter that was not called can be told from one that was
  // given 0.
  int64_t Size = -1, Allocated = -1, Files = -1, Folders = -1;
  TCompressionStates States;
  std::vector<std::pair<TMetaData, TVariant>> Values;
  void SetSize(int64_t v) override { Size = v; }
  int64_t GetSize() override { return Size; }
  void SetAllocated(int64_t v) override { Allocated = v; }
  int64_t GetAllocated() override { return Allocated; }
  void SetFiles(int64_t v) override { Files = v; }
  int64_t GetFiles() override { return Files; }
  void AddSizes(const Ref<IBasicSizeData>&) override {}
  void SubSizes(const Ref<IBasicSizeData>&) override {}
  void Clear(int64_t v) override { Size = Allocated = Files = v; }
  void SetFolders(int64_t v) override { Folders = v; }
  int64_t GetFolders() override { return Folders; }
  void SetCompressionStates(TCompressionStates s) override { States = s; }
  TCompressionStates GetCompressionStates() override { return States; }
  void AddSizeData(const Ref<ISizeData>&) override {}
  void SubSizeData(const Ref<ISizeData>&) override {}
  std::string GetFormattedString(const TShellColumnId&) override { return {}; }
  int64_t GetPlainValue(const TShellColumnId&) override { return TPlainValue::None; }
  // Pairs are kept in the order of the calls, and the test relies on that order when it checks
  // them by index.
  void SetValue(const TMetaData& pMetaData, const TVariant& pValue) override { Values.emplace_back(pMetaData, pValue); }
};

class TSupplier : public TInterfacedObject, public virtual IMetaDataSupplier {
public:
  std::vector<std::pair<TViewType, TVariant>> Answers;
  // The first entry for a column wins. Null stands for a value the supplier does not have, and
  // that is what leads to the "current value stays" cases.
  TVariant GetMetaData(const Ref<IMetaDataFormatter>&, const TMetaData& pMetaData, bool&) override {
    for (const auto& [v, value] : Answers)
      if (VT(v) == pMetaData) return value;
    return TVariant::Null();
  }
};

TEST(ScanItemsBaseEnumerator, CalculateFileSizeFromEntriesAndSuppliers) {
  auto e = Sample();
  ASSERT_TRUE(e->Next());
  auto sizes = Make<TSizes>();
  // TSizes implements both receiver interfaces, so the cast is needed to choose the overload.
  TBaseHierarchicalEnumerator::CalculateFileSize(*e, static_cast<ISizeData&>(*sizes));
  EXPECT_EQ(sizes->Size, 1000);
  EXPECT_EQ(sizes->Allocated, 250);
  EXPECT_EQ(sizes->Files, 1);
  EXPECT_EQ(sizes->Folders, 0);
  EXPECT_EQ(sizes->States, TCompressionStates{TCompressionState::compr_no});

  TBaseHierarchicalEnumerator::CalculateFileSize(*e, static_cast<IViewTypeSetter&>(*sizes));
  ASSERT_EQ(sizes->Values.size(), 5u);
  EXPECT_EQ(sizes->Values[1], (std::pair<TMetaData, TVariant>{VT(V::vt_Allocated), TVariant(250)}));
  EXPECT_EQ(sizes->Values[4], (std::pair<TMetaData, TVariant>{TKivColumns::CompressionState(), TVariant(1)}));

  auto supplier = Make<TSupplier>();
  supplier->Answers = {{V::vt_Size, TVariant(900)}, {V::vt_Allocated, TVariant(1200)}};
  auto fromSupplier = Make<TSizes>();
  // Set beforehand, so that a call without attributes can be seen to leave it alone.
  fromSupplier->States = {TCompressionState::compr_yes};
  Ref<IMetaDataFormatter> object(static_cast<IHierarchicalEnumerator*>(e.Get()));
  // No streams value: the allocated size stays; no attributes: the compression states stay.
  TBaseHierarchicalEnumerator::CalculateFileSize(*supplier, object, *fromSupplier, true);
  EXPECT_EQ(fromSupplier->Size, 900);
  EXPECT_EQ(fromSupplier->Allocated, 1200);
  // A supplier describes one file, so the count is 1 although no answer for vt_Files was given.
  EXPECT_EQ(fromSupplier->Files, 1);
  EXPECT_EQ(fromSupplier->States, TCompressionStates{TCompressionState::compr_yes});

  supplier->Answers = {{V::vt_Allocated, TVariant(1200)},
                       {V::vt_ADS, TVariant(300)},
                       {V::vt_Hardlinks, TVariant(3)},
                       {V::vt_Attributes, TVariant("C")}};
  TBaseHierarchicalEnumerator::CalculateFileSize(*supplier, object, *fromSupplier, true);
  EXPECT_EQ(fromSupplier->Size, 900); // missing: the current value stays
  // With the last argument true, the streams are added and the sum is divided among the hard
  // links: (1200 + 300) / 3 = 500.
  EXPECT_EQ(fromSupplier->Allocated, 500);
  EXPECT_EQ(fromSupplier->States, TCompressionStates{TCompressionState::compr_yes});
  TBaseHierarchicalEnumerator::CalculateFileSize(*supplier, object, *fromSupplier, false);
  // With false, neither streams nor links are counted and the supplier's 1200 is taken as it is.
  EXPECT_EQ(fromSupplier->Allocated, 1200);
}

// A missing path still gives an enumerator that can be named and shown. The error is put off until
// Next, which raises it with the code passed to the constructor and the path in its text.
TEST(ScanItemsPathNotFoundEnumerator, NamesThePathAndRaisesOnNext) {
  auto e = Make<TPathNotFoundEnumerator>("/gone/away", 3);
  EXPECT_EQ(e->GetObjectName(), "/gone/away");
  EXPECT_EQ(e->GetEnumeratedPath(), "/gone/away");
  EXPECT_EQ(e->GetProtocolPrefix(), "invalid:");
  EXPECT_FALSE(e->GetChildHierarchicalEnumerator());
  try {
    e->Next();
    FAIL();
  } catch (const EOSError& error) {
    EXPECT_EQ(error.ErrorCode, 3u);
    EXPECT_NE(std::string(error.what()).find("/gone/away"), std::string::npos);
  }
}

// The full path keeps the source's percent codes, so it still names the same entry; the display
// path decodes them for reading. "%20" becomes a blank and "%2B" a plus sign, while "%zz" is no
// valid code and stays as it is.
TEST(ScanItemsUnixEnumerator, SlashPathsAndDecodedDisplayPath) {
  class TUnixSource : public TBaseHierarchicalEnumeratorUnix {
  public:
    std::string GetEnumeratedPath() override { return "ssh://host/my%20files"; }
    bool Next() override { return true; }
    Ref<IHierarchicalEnumerator> GetChildHierarchicalEnumerator() override { return nullptr; }
    std::string GetObjectName() override { return "a%2Bb%zz"; }
    TAttributes GetAttributes() override { return {}; }
  };
  auto e = Make<TUnixSource>();
  EXPECT_EQ(e->GetFullPath(), "ssh://host/my%20files/a%2Bb%zz");
  EXPECT_EQ(e->GetFormattedString(VT(V::vt_DisplayPath)), "ssh://host/my files/a+b%zz");
  EXPECT_EQ(e->GetFormattedString(VT(V::vt_FullPath)), e->GetFullPath());
  EXPECT_EQ(e->GetCapabilities(), 8);
  // A backslash is an ordinary character in these paths, so a text that ends with one still gets a
  // slash.
  EXPECT_EQ(e->IncludeTrailingPathDelimiter("x\\"), "x\\/");
}

} // namespace
} // namespace kiv
