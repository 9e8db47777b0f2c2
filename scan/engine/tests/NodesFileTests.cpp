#include "NodesTestSupport.h"

#include "Kiv.Exceptions.h"

#include <gtest/gtest.h>

namespace kiv::nodes_test {
namespace {

using H = THierarchicalObjectType;

Ref<TCustomFileData> FileUnder(const Ref<TCustomFolderData>& pFolder, const std::string& pName, int64_t pSize,
                               int64_t pAllocated) {
  Ref<TCustomFileData> file(dynamic_cast<TCustomFileData*>(pFolder->GetSubFolder(pName, true, H::htFile).Get()));
  file->SetValue(VT(TViewType::vt_Size), TVariant(static_cast<long long>(pSize)));
  file->SetValue(VT(TViewType::vt_Allocated), TVariant(static_cast<long long>(pAllocated)));
  pFolder->AddSizesOf(Ref<IHierarchicalBase>(file));
  return file;
}

TEST(NodesFile, SizeColumns) {
  struct TCase {
    int64_t Size, Allocated, Wasted, CDSize, CompressionRate;
  };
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

TEST(NodesFile, PercentIsAShareOfTheOwningFolderCappedAtAll) {
  TRootFixture fixture;
  Ref<TCustomFolderData> folder = SubFolder(fixture.Folder(), "f");
  Ref<TCustomFileData> small = FileUnder(folder, "small", 25, 0);
  FileUnder(folder, "big", 75, 0);
  EXPECT_EQ(small->GetPlainValue(VT(TViewType::vt_Percent)), 250000);
  // Under a "[Files]" node the folder above it is the base.
  SubFolder(folder, "s")->AddSizesOf(Ref<IHierarchicalBase>(SizedFile(100, 0)));
  ASSERT_EQ(small->GetParent()->GetHierarchicalObjectType(), H::htFileCollection);
  EXPECT_EQ(small->GetPlainValue(VT(TViewType::vt_Percent)), 125000);
  EXPECT_EQ(SizedFile(5, 5)->GetPlainValue(VT(TViewType::vt_Percent)), 1000000);
  // A file larger than its folder's value (a stale total) shows all, not more.
  Ref<TCustomFolderData> other = SubFolder(fixture.Folder(), "o");
  Ref<TCustomFileData> huge(dynamic_cast<TCustomFileData*>(other->GetSubFolder("h", true, H::htFile).Get()));
  huge->SetValue(VT(TViewType::vt_Size), TVariant(10));
  EXPECT_EQ(huge->GetPlainValue(VT(TViewType::vt_Percent)), 1000000);
}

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
  EXPECT_EQ(file->GetFormattedString(VT(TViewType::vt_Size)), "");
  EXPECT_EQ(file->GetFormattedString(VT(TViewType::vt_Name)), "x");
}

TEST(NodesFile, NewSizeAppliesOnlyTheDifference) {
  TRootFixture fixture;
  Ref<TCustomFolderData> folder = SubFolder(fixture.Folder(), "f");
  Ref<TCustomFileData> file = FileUnder(folder, "x", 1000, 1024);
  int changedBefore = fixture.Observer->Count(TElementOperation::tvoChanged);
  file->SetNewSize(Ref<IHierarchicalBase>(SizedFile(1000, 1024)));
  EXPECT_EQ(fixture.Observer->Count(TElementOperation::tvoChanged), changedBefore);

  file->SetNewSize(Ref<IHierarchicalBase>(SizedFile(600, 1000)));
  EXPECT_EQ(TotalsOf(*file), (TTotalsView{600, 1000, 1, 0}));
  EXPECT_EQ(TotalsOf(*folder), (TTotalsView{600, 1000, 1, 0}));
  EXPECT_EQ(TotalsOf(*fixture.Folder()), (TTotalsView{600, 1000, 1, 1}));
  EXPECT_GT(fixture.Observer->Count(TElementOperation::tvoChanged), changedBefore);
}

TEST(NodesFile, DatesRiseAndClimb) {
  TRootFixture fixture;
  Ref<TCustomFolderData> folder = SubFolder(fixture.Folder(), "f");
  Ref<TCustomFileData> file = FileUnder(folder, "x", 1, 1);
  SetLatestPlausibleDate(TKivFileTime(5000));
  file->SetLastChangeDate(TKivFileTime(3000));
  file->SetLastChangeDate(TKivFileTime(2000));
  file->SetLastChangeDate(TKivFileTime(6000));
  SetLatestPlausibleDate(TKivFileTime());
  EXPECT_EQ(file->GetLastChangeDate().Date, 3000u);
  EXPECT_EQ(fixture.Folder()->GetLastChangeDate().Date, 3000u);
}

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
