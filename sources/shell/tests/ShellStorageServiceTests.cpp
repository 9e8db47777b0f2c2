// The storage service of shell scans over a scan of a private Trash: the values of its virtual
// top folder (icon, item-id list, shell properties) and of an object without a path, deleting
// into the Trash and for good, copies into and out of shell items, and the lookup of a "::{...}"
// path under its item's display path.
#include "testsupport/Kiv.Test.FixtureTree.h"
#include "testsupport/Kiv.Test.Objects.h"
#include "testsupport/Kiv.Test.Scan.h"
#include "sources/shell/tests/ShellTestSources.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.MainThread.h"
#include "model/Kiv.RaziRovorAzidodovir.Roots.h"
#include "shell/namespace/Kiv.Shell.Platform.Namespace.h"
#include "shell/namespace/Kiv.Shell.Thumbnails.h"
#include "shell/namespace/KivItemIdList.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "sources/shell/Kiv.Enumerators.Shell.h"
#include "sources/shell/Kiv.RaziRovorAzidodovir.Shell.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace kiv;
using namespace kiv::scan_test;

namespace {

TMetaData ColumnOf(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

// A private data folder, so that the Trash is the test's own, scanned as the program scans it.
class ShellStorage : public ::testing::Test {
protected:
  void SetUp() override {
    shell_test::EnsureSources();
    fTrash.Tree().Dir("Trash/files/old mail");
    fTrash.Tree().File("Trash/files/old mail/x.eml", 10);
    fTrash.Tree().Dir("outside/inbox");
    fTrash.Tree().File("outside/letter.txt", 300);
    fRoots = Make<TDSMCustomRoots>();
    fRoot = TDSMCustomRoots::Scan("shell:" + TShellNamespace::RecycleBinParsingName(), Ref<IScanRoots>(fRoots), false);
    ASSERT_TRUE(fRoot);
    ASSERT_TRUE(fWaiter.WaitFor(fRoot.Get()));
    fService = Ref<TShellRemoteStorageService>(
        dynamic_cast<TShellRemoteStorageService*>(dynamic_cast<TBaseRoot*>(fRoot.Get())->GetMetaDataSupplier().Get()));
    ASSERT_TRUE(fService) << "the shell root answers its values through the shell service";
  }
  void TearDown() override {
    fService = nullptr;
    if (fRoot) fRoot->Dispose();
    fRoots->Dispose();
    fRoot = nullptr;
    // What the scan queued for the main thread holds the root until it ran.
    TMainThreadQueue::PumpUntil([] { return false; }, std::chrono::milliseconds(300));
  }
  Ref<IHierarchicalObject> Top() { return Ref<IHierarchicalObject>(fRoot->GetHierarchicalObject().Get()); }
  Ref<IHierarchicalObject> Child(const std::string& pName) {
    auto* top = dynamic_cast<IFolderData*>(fRoot->GetHierarchicalObject().Get());
    for (const Ref<IFolderData>& child : top->SubItemsSnapshot())
      if (TBaseRootOperations::PathOfObject(Ref<IHierarchicalObject>(child.Get())).ends_with(pName))
        return Ref<IHierarchicalObject>(child.Get());
    return nullptr;
  }
  std::string Files() const { return fTrash.Files(); }
  std::string Outside(const std::string& pPath) { return fTrash.Tree().At("outside/" + pPath); }

  shell_test::TPrivateTrash fTrash;
  TScanWaiter fWaiter;
  TSettingsScope fSettings{AllStatistics(5)};
  Ref<TDSMCustomRoots> fRoots;
  Ref<IHierarchicalRoot> fRoot;
  Ref<TShellRemoteStorageService> fService;
};

TEST_F(ShellStorage, VirtualItemsGetTheirIconsListsAndPropertiesFromTheShell) {
  Ref<IItemIdList> trash = TKivItemIdList::Parse(TShellNamespace::RecycleBinParsingName());
  ASSERT_TRUE(trash && !trash->IsInvalid());
  ASSERT_TRUE(trash->Path().empty()) << "the Trash is a virtual folder";
  Ref<IMetaDataFormatter> top(Top().Get());
  bool cache = true;
  // The item-id list column gives the object's shell item.
  TVariant list = fService->GetMetaData(top, TShellEnumerator::ItemIdListColumn(), cache);
  ASSERT_FALSE(list.IsNull());
  auto* item = dynamic_cast<IItemIdList*>(list.AsReference().Get());
  ASSERT_TRUE(item);
  EXPECT_EQ(item->DisplayPath(), trash->DisplayPath());
  EXPECT_TRUE(cache);
  // The icon is the shell item's, through the root as the views ask.
  const int32_t icon = TKivIconRegistry::GetIndexFromItemIdList(trash, false);
  ASSERT_GE(icon, 0);
  EXPECT_EQ(fService->GetMetaData(top, ColumnOf(TViewType::vt_ImageIndex), cache).AsInt64(), icon);
  EXPECT_EQ(
      dynamic_cast<TBaseRoot*>(fRoot.Get())->GetMetaData(top, ColumnOf(TViewType::vt_ImageIndex), cache).AsInt64(),
      icon);
  auto* imaged = dynamic_cast<TBaseHierarchicalElement*>(Top().Get());
  ASSERT_TRUE(imaged);
  EXPECT_EQ(imaged->GetImage(TImageKind::ikNormal), icon) << "the tree's icon of the Trash";
  // A shell property of the item.
  const TShellColumnId nameProperty = TMetaDataHelperEx::ToShellColumn(ColumnOf(TViewType::vt_Name));
  EXPECT_EQ(fService->GetMetaData(top, ColumnOf(TViewType::vt_Name), cache).AsString(),
            trash->GetPropertyValue(nameProperty).ToVariant().AsString());
  // The full path is left to the derived values of every scan.
  EXPECT_EQ(fService->GetMetaData(top, ColumnOf(TViewType::vt_FullPath), cache).AsString(),
            TBaseMetaDataSupplier().GetMetaData(top, ColumnOf(TViewType::vt_FullPath), cache).AsString());

  // An object without a path has no item: its list is Null and not cached.
  auto pathless = Make<objects_test::TTestItem>();
  pathless->FullPath.clear();
  cache = true;
  EXPECT_TRUE(
      fService->GetMetaData(Ref<IMetaDataFormatter>(pathless.Get()), TShellEnumerator::ItemIdListColumn(), cache)
          .IsNull());
  EXPECT_FALSE(cache);
  // A shell target needs no sign-in.
  EXPECT_EQ(fService->GetAuthenticationState(), TAuthenticationState::Authenticated);
  fService->Authenticate(false);
  // The storage service of the scan is the shell's, found by the source's prefix.
  Ref<IRemoteStorageService> resolved;
  ASSERT_TRUE(TKivGlobalContainer::TryResolve<IRemoteStorageService>(resolved, std::string("shell"), std::string()));
  EXPECT_TRUE(dynamic_cast<TShellRemoteStorageService*>(resolved.Get()));
}

TEST_F(ShellStorage, DeletesIntoTheTrashOrForGoodAndRefusesVirtualItems) {
  Ref<IHierarchicalObject> photos = Child("old photos");
  ASSERT_TRUE(photos);
  fService->Delete(photos, true);
  EXPECT_FALSE(std::filesystem::exists(Files() + "/old photos"));

  // Without "permanently" the item goes into the Trash, with a note of where it came from.
  Ref<IHierarchicalObject> mail = Child("old mail");
  ASSERT_TRUE(mail);
  fService->Delete(mail, false);
  EXPECT_FALSE(std::filesystem::exists(Files() + "/old mail/x.eml"));
  size_t notes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(fTrash.Tree().At("Trash/info"))) {
    std::ifstream in(entry.path());
    const std::string note((std::istreambuf_iterator<char>(in)), {});
    if (note.find("old%20mail") != std::string::npos || note.find("old mail") != std::string::npos) ++notes;
  }
  EXPECT_EQ(notes, 1u);

  // An object is reached through the shell item of its path.
  auto letter = Make<objects_test::TTestItem>();
  letter->FullPath = Outside("letter.txt");
  Ref<IItemIdList> item = TShellRemoteStorageService::ItemIdListOf(Ref<IMetaDataFormatter>(letter.Get()));
  ASSERT_TRUE(item);
  EXPECT_EQ(item->Path(), Outside("letter.txt"));

  // The Trash itself has no files to delete.
  EXPECT_THROW(fService->Delete(Top(), false), EOSError);
  EXPECT_THROW(fService->Delete(Top(), true), EOSError);
  EXPECT_TRUE(std::filesystem::exists(Files() + "/report.txt"));
  EXPECT_THROW(fService->CreateFolder(Files(), "new", {}), ENotImplemented);
}

TEST_F(ShellStorage, CopiesIntoAndOutOfShellItems) {
  Ref<IHierarchicalObject> photos = Child("old photos");
  ASSERT_TRUE(photos);
  // Into the item of a scanned object.
  fService->Upload(Outside("letter.txt"), photos, 0);
  EXPECT_EQ(std::filesystem::file_size(Files() + "/old photos/letter.txt"), 300u);
  // Out of it, with everything below it.
  fService->Download(photos, Outside("inbox"));
  EXPECT_EQ(std::filesystem::file_size(Outside("inbox/old photos/2019/b.jpg")), 50000u);
  EXPECT_EQ(std::filesystem::file_size(Outside("inbox/old photos/a.jpg")), 40000u);
  // Between two paths; an existing target is not overwritten.
  fService->Copy(Files() + "/report.txt", Outside("inbox"));
  EXPECT_EQ(std::filesystem::file_size(Outside("inbox/report.txt")), 1234u);
  EXPECT_THROW(fService->Copy(Files() + "/report.txt", Outside("inbox")), EOSError);
  // The Trash itself is no folder of files to copy into.
  EXPECT_THROW(fService->Copy(Outside("letter.txt"), TShellNamespace::RecycleBinParsingName()), EOSError);
  EXPECT_TRUE(std::filesystem::exists(Outside("letter.txt"))) << "the source stays";
}

TEST_F(ShellStorage, AParsingNameIsFoundUnderItsDisplayPath) {
  const std::string parsingName = TShellNamespace::RecycleBinParsingName();
  ASSERT_EQ(parsingName.rfind("::{", 0), 0u) << parsingName;
  Ref<IItemIdList> trash = TKivItemIdList::Parse(parsingName);
  EXPECT_EQ(fRoot->GetPath(), trash->DisplayPath()) << "the tree names the Trash by its display path";
  Ref<IHierarchicalObject> top =
      fRoot->FindElementByPath(parsingName, false, {THierarchicalObjectType::htFolder}, nullptr);
  ASSERT_TRUE(top) << trash->DisplayPath() << " / " << fRoot->GetHierarchicalObject()->GetFullPath();
  EXPECT_EQ(top.Get(), Top().Get());
  EXPECT_FALSE(fRoot->FindElementByPath("::{00000000-0000-0000-0000-000000000000}", false,
                                        {THierarchicalObjectType::htFolder}, nullptr));
}

} // namespace
