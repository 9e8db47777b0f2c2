/*
 * Checks what a single file node answers for its columns and how changes to it reach the folders
 * above it. A test builds a small tree from a root fixture, asks a folder to make a file node,
 * sets raw values on it and then reads derived columns or the totals of the folders. Setting a
 * size on a node does not enter it in its folder's totals; that takes a separate AddSizesOf call,
 * which some tests leave out on purpose. Options and the latest plausible date are set through
 * free functions and outlive a node, so tests that change them put them back.
 */
#include "testsupport/Kiv.Test.TempDir.h"
#include "testsupport/Kiv.Test.Nodes.h"

#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "scan/enumerators/Kiv.Enumerators.FileSystem.h"
#include "lib/core/Kiv.Exceptions.h"
#include "model/Kiv.FileAge.h"
#include "lib/core/Kiv.Format.h"
#include "model/Kiv.Hierarchical.Data.Options.h"
#include "model/Kiv.Hierarchical.KnownPath.h"
#include "model/Kiv.SizeData.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace kiv::nodes_test {
namespace {

using H = THierarchicalObjectType;

// Makes a file that its folder already counts. Both sizes must be set before AddSizesOf, because
// the folder adds what the node holds at that moment; sizes set afterwards would not be in the
// totals that the removal and resize tests compare.
Ref<TCustomFileData> FileUnder(const Ref<TCustomFolderData>& pFolder, const std::string& pName, int64_t pSize,
                               int64_t pAllocated) {
  // The true argument makes the node when the folder has none of that name.
  Ref<TCustomFileData> file(dynamic_cast<TCustomFileData*>(pFolder->GetSubFolder(pName, true, H::htFile).Get()));
  file->SetValue(VT(TViewType::vt_Size), TVariant(static_cast<long long>(pSize)));
  file->SetValue(VT(TViewType::vt_Allocated), TVariant(static_cast<long long>(pAllocated)));
  pFolder->AddSizesOf(Ref<IHierarchicalBase>(file));
  return file;
}

// The derived size columns come from Size and Allocated alone, so nodes without a tree are enough
// here.
TEST(NodesFile, SizeColumns) {
  struct TCase {
    int64_t Size, Allocated, Wasted, CDSize, CompressionRate;
  };
  // Wasted is allocation minus size and never below zero: 4096 - 100 = 3996, but 0 for 1000 bytes
  // held in 250. CDSize is the size plus 1024 in each row. CompressionRate is the saved share in
  // millionths: (1000 - 250) / 1000 gives 750000. It stays 0 when the allocation is larger than
  // the size, and for an empty file, where there is nothing to divide by.
  for (const TCase& c : {TCase{0, 0, 0, 1024, 0}, TCase{100, 4096, 3996, 1124, 0}, TCase{1000, 250, 0, 2024, 750000},
                         TCase{1000, 1000, 0, 2024, 0}}) {
    SCOPED_TRACE(c.Size);
    Ref<TFileData> file = SizedFile(c.Size, c.Allocated);
    EXPECT_EQ(file->GetPlainValue(VT(TViewType::vt_Wasted)), c.Wasted);
    EXPECT_EQ(file->GetPlainValue(VT(TViewType::vt_CDSize)), c.CDSize);
    EXPECT_EQ(file->GetPlainValue(VT(TViewType::vt_CompressionRate)), c.CompressionRate);
    EXPECT_EQ(file->GetPlainValue(VT(TViewType::vt_Files)), 1);
    EXPECT_EQ(file->GetPlainValue(VT(TViewType::vt_Folders)), 0);
  }
}

// Shares are in millionths of the owning folder's total, so 25 of 25 + 75 reads 250000.
TEST(NodesFile, PercentIsAShareOfTheOwningFolderCappedAtAll) {
  TRootFixture fixture;
  Ref<TCustomFolderData> folder = SubFolder(fixture.Folder(), "f");
  Ref<TCustomFileData> small = FileUnder(folder, "small", 25, 0);
  FileUnder(folder, "big", 75, 0);
  EXPECT_EQ(small->GetPlainValue(VT(TViewType::vt_Percent)), 250000);
  // Under a "[Files]" node the folder above it is the base.
  SubFolder(folder, "s")->AddSizesOf(Ref<IHierarchicalBase>(SizedFile(100, 0)));
  // The sub-folder brought the total to 200, and the files moved under a "[Files]" node that holds
  // only their 100 bytes. The expected 25 / 200 = 125000 shows that the real folder is the base;
  // measured against the "[Files]" node the share would still be 250000.
  ASSERT_EQ(small->GetParent()->GetHierarchicalObjectType(), H::htFileCollection);
  EXPECT_EQ(small->GetPlainValue(VT(TViewType::vt_Percent)), 125000);
  // A file with no folder above it is all of its own base.
  EXPECT_EQ(SizedFile(5, 5)->GetPlainValue(VT(TViewType::vt_Percent)), 1000000);
  // A file larger than its folder's value (a stale total) shows all, not more.
  Ref<TCustomFolderData> other = SubFolder(fixture.Folder(), "o");
  Ref<TCustomFileData> huge(dynamic_cast<TCustomFileData*>(other->GetSubFolder("h", true, H::htFile).Get()));
  // The size is set without AddSizesOf, so the folder's total does not include these 10 bytes.
  huge->SetValue(VT(TViewType::vt_Size), TVariant(10));
  EXPECT_EQ(huge->GetPlainValue(VT(TViewType::vt_Percent)), 1000000);
}

// The second removal must find the node already detached. If it subtracted again, the root's
// totals would fall below what "y" alone accounts for: 1 byte, 2 allocated, one file, one folder.
TEST(NodesFile, RemovingTwiceSubtractsOnce) {
  TRootFixture fixture;
  Ref<TCustomFolderData> folder = SubFolder(fixture.Folder(), "f");
  Ref<TCustomFileData> file = FileUnder(folder, "x", 40, 50);
  FileUnder(folder, "y", 1, 2);
  file->RemoveFromTree(true);
  file->RemoveFromTree(true);
  EXPECT_EQ(TotalsOf(*fixture.Folder()), (TTotalsView{1, 2, 1, 1}));
  EXPECT_EQ(fixture.Observer->RemovedTimes(file.Get()), 1);
  EXPECT_EQ(file->GetParent(), nullptr);
  // A removed node can still be held by a reference, so it must go on answering: its sizes show as
  // empty text while its name stays readable.
  EXPECT_EQ(file->GetFormattedString(VT(TViewType::vt_Size)), "");
  EXPECT_EQ(file->GetFormattedString(VT(TViewType::vt_Name)), "x");
}

// SetNewSize takes the new figures from another node and passes only the change upwards: -400
// bytes and -24 allocated here. The file count stays 1 at each level, since the file is resized
// and not added a second time.
TEST(NodesFile, NewSizeAppliesOnlyTheDifference) {
  TRootFixture fixture;
  Ref<TCustomFolderData> folder = SubFolder(fixture.Folder(), "f");
  Ref<TCustomFileData> file = FileUnder(folder, "x", 1000, 1024);
  int changedBefore = fixture.Observer->Count(TElementOperation::tvoChanged);
  file->SetNewSize(Ref<IHierarchicalBase>(SizedFile(1000, 1024)));
  // Equal figures must not notify the observer at all.
  EXPECT_EQ(fixture.Observer->Count(TElementOperation::tvoChanged), changedBefore);

  file->SetNewSize(Ref<IHierarchicalBase>(SizedFile(600, 1000)));
  EXPECT_EQ(TotalsOf(*file), (TTotalsView{600, 1000, 1, 0}));
  EXPECT_EQ(TotalsOf(*folder), (TTotalsView{600, 1000, 1, 0}));
  EXPECT_EQ(TotalsOf(*fixture.Folder()), (TTotalsView{600, 1000, 1, 1}));
  EXPECT_GT(fixture.Observer->Count(TElementOperation::tvoChanged), changedBefore);
}

// A last change date only moves forward and only up to the latest plausible date. With the limit
// at 5000, 3000 is taken, 2000 is older and ignored, and 6000 lies beyond the limit and is
// ignored. The accepted date also climbs past "f" to the top folder.
TEST(NodesFile, DatesRiseAndClimb) {
  TRootFixture fixture;
  Ref<TCustomFolderData> folder = SubFolder(fixture.Folder(), "f");
  Ref<TCustomFileData> file = FileUnder(folder, "x", 1, 1);
  SetLatestPlausibleDate(TKivFileTime(5000));
  file->SetLastChangeDate(TKivFileTime(3000));
  file->SetLastChangeDate(TKivFileTime(2000));
  file->SetLastChangeDate(TKivFileTime(6000));
  // The limit is not tied to the fixture, so it is reset here to keep it from reaching other
  // tests.
  SetLatestPlausibleDate(TKivFileTime());
  EXPECT_EQ(file->GetLastChangeDate().Date, 3000u);
  EXPECT_EQ(fixture.Folder()->GetLastChangeDate().Date, 3000u);
}

// A file node shares its interface with folders. Calls that would need children raise, while
// counting and lookup calls answer zero or null, so a caller walking mixed nodes has to expect
// both.
TEST(NodesFile, FolderOperationsRaiseOrAnswerNothing) {
  Ref<TFileData> file = SizedFile(1, 1);
  EXPECT_THROW(file->CreateChild(nullptr), EInvalidOperation);
  EXPECT_THROW(file->GetSubFolder("a", false, H::htFolder), EInvalidOperation);
  EXPECT_EQ(file->IncFolderCount(), 0);
  EXPECT_EQ(file->GetSubItems(), nullptr);
  EXPECT_EQ(file->GetExtensionSizeArray(), nullptr);
  EXPECT_EQ(file->GetFilesNode(), nullptr);
}

} // namespace
} // namespace kiv::nodes_test

namespace kiv::nodes_test {
namespace {

using H = THierarchicalObjectType;

// Installs options for one test and brings the defaults back after it.
struct TOptionsScope {
  // Tests fill this object after the constructor has installed it, so the nodes must see the same
  // object and not a copy. The scope is declared before the fixture and therefore destroyed after
  // it, which keeps the options in place while the tree is torn down.
  Ref<THierarchicalDataOptions> Options = Make<THierarchicalDataOptions>();
  TOptionsScope() { SetHierarchicalDataOptions(Options); }
  ~TOptionsScope() { SetHierarchicalDataOptions(nullptr); }
};

// Unlike FileUnder, this leaves the folder's totals alone; a test that needs them calls AddSizesOf
// itself.
Ref<TCustomFileData> NamedFileUnder(const Ref<TCustomFolderData>& pFolder, const std::string& pName, int64_t pSize) {
  Ref<TCustomFileData> file(dynamic_cast<TCustomFileData*>(pFolder->GetSubFolder(pName, true, H::htFile).Get()));
  file->SetValue(VT(TViewType::vt_Size), TVariant(static_cast<long long>(pSize)));
  return file;
}

// An extension column is addressed by a format id plus the number given in CustomColumnNames. The
// match ignores case, so "notes.TXT" counts its 120 bytes under ".txt"; the entry "." takes files
// without an extension, and a number that is not in the list, such as 9, answers 0.
TEST(NodesFileColumns, ExtensionMembersCountTheFileOnlyInItsOwn) {
  TOptionsScope scope;
  scope.Options->CustomColumnNames = {{7, ".txt"}, {8, "."}};
  TRootFixture fixture;
  Ref<TCustomFolderData> folder = SubFolder(fixture.Folder(), "f");
  const TShellColumnId txt{TStatisticsColumns::ExtensionFormatId(), 7}, none{TStatisticsColumns::ExtensionFormatId(), 8},
      unknown{TStatisticsColumns::ExtensionFormatId(), 9};
  struct TCase {
    const char* Name;
    int64_t Txt, None;
  };
  for (const TCase& c : {TCase{"notes.TXT", 120, 0}, TCase{"Makefile", 0, 120}, TCase{"a.doc", 0, 0}}) {
    SCOPED_TRACE(c.Name);
    Ref<TCustomFileData> file = NamedFileUnder(folder, c.Name, 120);
    EXPECT_EQ(file->GetPlainValue(txt), c.Txt);
    EXPECT_EQ(file->GetPlainValue(none), c.None);
    EXPECT_EQ(file->GetPlainValue(unknown), 0);
  }
}

TEST(NodesFileColumns, FileAgeMembersFollowTheIntervals) {
  TOptionsScope scope;
  scope.Options->FileAges = TFileAges::ConstructDefault(); // 1, 7, 30, ... days
  TRootFixture fixture;
  Ref<TCustomFolderData> folder = SubFolder(fixture.Folder(), "f");
  Ref<TCustomFileData> file = NamedFileUnder(folder, "x", 64);
  // File times count 100-nanosecond steps, ten million to the second.
  const uint64_t day = 24ull * 3600 * 10000000;
  file->SetValue(VT(TViewType::vt_LastChange), TVariant::FileTime(TKivFileTime::Now().Date - 3 * day));
  // Three days is past the first bound of 1 day and within the second of 7, so only interval 1
  // holds the 64 bytes.
  const std::vector<int64_t> expected{0, 64, 0, 0, 0, 0, 0};
  for (uint32_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(file->GetPlainValue({TStatisticsColumns::FileAgesFormatId(), i}), expected[i]) << "interval " << i;
}

// The top folder is level 0, so "a" is 1, "b" is 2 and the file 3. Once "b" has a sub-folder its
// files hang one node deeper, under "[Files]", and that extra node must not raise the level to 4.
TEST(NodesFileColumns, DirLevelCountsFromTheRootAndSkipsTheFilesNode) {
  TRootFixture fixture;
  Ref<TCustomFolderData> folder = SubFolder(SubFolder(fixture.Folder(), "a"), "b");
  Ref<TCustomFileData> file = NamedFileUnder(folder, "x", 1);
  EXPECT_EQ(file->GetPlainValue(VT(TViewType::vt_DirLevel)), 3);
  folder->AddSizesOf(Ref<IHierarchicalBase>(file));
  SubFolder(folder, "s");
  ASSERT_EQ(file->GetParent()->GetHierarchicalObjectType(), H::htFileCollection);
  EXPECT_EQ(file->GetPlainValue(VT(TViewType::vt_DirLevel)), 3);
}

// A walk that knows a folder's level says so once; its files ask the folder, on that thread only.
TEST(NodesFileColumns, ADirLevelKnownForAFolderAnswersItAndItsFilesOnThatThreadWhileItLasts) {
  TRootFixture fixture;
  Ref<TCustomFolderData> folder = SubFolder(SubFolder(fixture.Folder(), "a"), "b");
  Ref<TCustomFileData> file = NamedFileUnder(folder, "x", 1);
  const TShellColumnId level = VT(TViewType::vt_DirLevel);
  {
    // The stated 7 differs from the real level 2 on purpose, so an answer of 7, or 8 for the file,
    // can only come from the known value.
    TKnownDirLevel known(folder.Get(), 7);
    EXPECT_EQ(folder->GetPlainValue(level), 7);
    EXPECT_EQ(file->GetPlainValue(level), 8);
    int64_t elsewhere = 0;
    // The join comes before the block ends, so the other thread asks while the known level is
    // still in force here and yet gets the walked level 3.
    std::thread([&] { elsewhere = file->GetPlainValue(level); }).join();
    EXPECT_EQ(elsewhere, 3);
  }
  EXPECT_EQ(folder->GetPlainValue(level), 2);
  EXPECT_EQ(file->GetPlainValue(level), 3);
}

// Setting a path column renames the node to the last part of the path. Only the full path form of
// a URL is unescaped, so "a%20b.txt" becomes "a b.txt" there but stays as written when it arrives
// as a display path.
TEST(NodesFileColumns, PathValuesGiveTheName) {
  struct TCase {
    TViewType Column;
    const char* Path;
    const char* Name;
  };
  for (const TCase& c : {TCase{TViewType::vt_FullPath, "/data/a/x.txt", "x.txt"},
                         TCase{TViewType::vt_DisplayPath, "\\\\server", "server"},
                         TCase{TViewType::vt_FullPath, "https://host/share/a%20b.txt", "a b.txt"},
                         TCase{TViewType::vt_DisplayPath, "https://host/share/a%20b.txt", "a%20b.txt"}}) {
    SCOPED_TRACE(c.Path);
    Ref<TFileData> file = SizedFile(1, 1, "old");
    file->SetValue(VT(c.Column), TVariant(c.Path));
    EXPECT_EQ(file->GetObjectName(), c.Name);
  }
}

TEST(NodesFileColumns, AttributesFromLettersOrNumbers) {
  TRootFixture fixture;
  Ref<TCustomFileData> file = NamedFileUnder(SubFolder(fixture.Folder(), "f"), "x", 1);
  file->SetValue(VT(TViewType::vt_Attributes), TVariant("RH"));
  EXPECT_EQ(file->GetFormattedString(VT(TViewType::vt_Attributes)), "RH");
  // Both -1 and a null value stand for attributes that are not known, which differs from a file
  // having none set.
  file->SetValue(VT(TViewType::vt_Attributes), TVariant(-1));
  EXPECT_TRUE(file->GetAttributes().IsUnset());
  file->SetValue(VT(TViewType::vt_Attributes), TVariant::Null());
  EXPECT_TRUE(file->GetAttributes().IsUnset());
}

TEST(NodesFileColumns, ErrorsAreRegisteredWithTheRootUnlessItShowsAnEarlierState) {
  TRootFixture fixture;
  Ref<TCustomFileData> file = NamedFileUnder(SubFolder(fixture.Folder(), "f"), "x", 1);
  file->SetValue(VT(TViewType::vt_ErrorCode), TVariant(5));
  EXPECT_EQ(fixture.Root->Errors.load(), 1);
  EXPECT_EQ(file->GetFormattedString(VT(TViewType::vt_ErrorCode)), "00000005");
  EXPECT_FALSE(file->GetFormattedString(VT(TViewType::vt_Error)).empty());
  // A root showing an earlier state must not count errors again, so the counter stays at 1
  // although the text is still stored on the file.
  fixture.Root->IncludeStates({TRootState::rsPreviousState});
  file->SetValue(VT(TViewType::vt_Error), TVariant("Access denied"));
  EXPECT_EQ(fixture.Root->Errors.load(), 1);
  EXPECT_EQ(file->GetFormattedString(VT(TViewType::vt_Error)), "Access denied");
}

TEST(NodesFileColumns, Texts) {
  TRootFixture fixture;
  Ref<TCustomFolderData> folder = SubFolder(fixture.Folder(), "f");
  Ref<TCustomFileData> file = NamedFileUnder(folder, "x.txt", 1000);
  file->SetValue(VT(TViewType::vt_Allocated), TVariant(250));
  folder->AddSizesOf(Ref<IHierarchicalBase>(file));
  // "y" is never added to the folder's totals, so "x.txt" remains 1000 of 1000 and shows 100
  // percent.
  NamedFileUnder(folder, "y", 1000)->SetValue(VT(TViewType::vt_Allocated), TVariant(4000));
  const TSizeFormat format = GetSizeDataFormat();
  EXPECT_EQ(file->GetFormattedString(VT(TViewType::vt_Percent)), Format("%1.*n %%", {int64_t{format.Decimals}, 100.0}));
  EXPECT_EQ(file->GetFormattedString(VT(TViewType::vt_CompressionRate)),
            TSizeFormat::FormatPercent(75.0, format.Decimals, format.IncludeUnit));
  EXPECT_EQ(file->GetFormattedString(VT(TViewType::vt_LastChange)), "");
  EXPECT_EQ(file->GetFormattedString(VT(TViewType::vt_Extension)), ".txt");
  EXPECT_EQ(file->GetFormattedString(VT(TViewType::vt_SizeChange)), "");
  EXPECT_EQ(file->GetPlainValue(VT(TViewType::vt_SizeChangePercent)), 0);
  // While the folder is scanned its shares are not shown.
  folder->ChangeFolderStatesInterlocked({TFolderState::fsScanning}, {});
  EXPECT_EQ(file->GetFormattedString(VT(TViewType::vt_Percent)), "");
}

TEST(NodesFileColumns, RefreshReadsTheFileAgainAndAppliesTheDifference) {
  // Registration outlasts a single test, so it is done only when nothing is registered yet.
  if (THierarchicalEnumeratorFactory::GetRegisteredEnumerators().empty()) RegisterFileSystemEnumerators();
  kiv::test::TTempDir folder("kiv-nodes-refresh");
  std::filesystem::path dir = folder.Path();
  // The stream is a temporary, closed at the end of this statement, so all 5000 bytes are written
  // before the refresh reads the file.
  std::ofstream(dir / "x.bin") << std::string(5000, 'x');
  {
    TRootFixture fixture(dir.string());
    Ref<TCustomFileData> file = NamedFileUnder(fixture.Folder(), "x.bin", 100);
    fixture.Folder()->AddSizesOf(Ref<IHierarchicalBase>(file));
    NamedFileUnder(fixture.Folder(), "gone.bin", 7);
    // The folder counted 100 bytes, so the refresh has to add 4900 to reach 5000. The 7 bytes of
    // "gone.bin" were never added and do not appear in that total.
    file->Refresh();
    EXPECT_EQ(file->GetSize(), 5000);
    EXPECT_EQ(fixture.Folder()->GetSize(), 5000);
    // A file the listing does not know keeps its size.
    Ref<TCustomFileData> gone(dynamic_cast<TCustomFileData*>(fixture.Folder()->GetSubFolder("gone.bin", false, H::htFile).Get()));
    gone->Refresh();
    EXPECT_EQ(gone->GetSize(), 7);
  }
}

TEST(NodesFileColumns, RefreshDoesNothingWhileBusyOrCompared) {
  struct TCase {
    const char* Name;
    TFolderStates FileStates;
    bool Compared;
  };
  for (const TCase& c : {TCase{"scanning", {TFolderState::fsScanning}, false},
                         TCase{"update pending", {TFolderState::fsUpdatePending}, false},
                         TCase{"compared", {}, true}}) {
    SCOPED_TRACE(c.Name);
    TRootFixture fixture;
    Ref<TCustomFolderData> folder = SubFolder(fixture.Folder(), "f");
    Ref<TCustomFileData> file = NamedFileUnder(folder, "x", 77);
    folder->AddSizesOf(Ref<IHierarchicalBase>(file));
    // The first two cases block the refresh by a state on the file itself. The compared case
    // passes an empty set here and is blocked by the state of the root instead.
    file->ChangeFolderStatesInterlocked(c.FileStates, {});
    if (c.Compared) fixture.Root->IncludeStates({TRootState::rsCompared});
    file->Refresh();
    // The allocation is 0 because only the size was ever set; the totals must be exactly those
    // from before the refresh.
    EXPECT_EQ(TotalsOf(*fixture.Folder()), (TTotalsView{77, 0, 1, 1}));
  }
}

} // namespace
} // namespace kiv::nodes_test
