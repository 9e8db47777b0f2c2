// The shell source on this platform's namespace: which paths it takes and which it hands on, the
// volumes below This PC, and a scan of the Trash (a virtual folder whose items live in the file
// system) with the totals of its folder on disk, and the commands on the objects of that scan.
#include "testsupport/Kiv.Test.FixtureTree.h"
#include "testsupport/Kiv.Test.Scan.h"
#include "sources/shell/tests/ShellTestSources.h"

#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "scan/enumerators/Kiv.Enumerators.FileSystem.h"
#include "sources/network/Kiv.Enumerators.Network.h"
#include "sources/shell/Kiv.Enumerators.Shell.h"
#include "shell/namespace/Kiv.Shell.Platform.Namespace.h"
#include "lib/core/Kiv.TypeNames.h"
#include "lib/core/Kiv.MainThread.h"
#include "model/Kiv.RaziRovorAzidodovir.Roots.h"
#include "model/Kiv.RaziRovorAzidodovir.RootOperations.Base.h"
#include "shell/namespace/KivItemIdList.h"
#include "scan/engine/Vastmere.FileSystem.Root.h"
#include "sources/shell/Vastmere.Shell.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

using namespace kiv;
using namespace kiv::scan_test;

namespace {

std::string ClassOf(const Ref<IHierarchicalEnumerator>& pEnumerator) {
  if (!pEnumerator) return "none";
  IHierarchicalEnumerator& object = *pEnumerator;
  return DemangledTypeName(typeid(object));
}

// A scan of the Trash through the root collection, as the program scans a target.
Ref<IHierarchicalRoot> ScanTrash(const Ref<TDSMCustomRoots>& pRoots) {
  return TDSMCustomRoots::Scan("shell:" + TShellNamespace::RecycleBinParsingName(), Ref<IScanRoots>(pRoots), false);
}

Ref<IHierarchicalEnumerator> Probe(std::string pPath) {
  return TShellEnumerator::CreateForPath(pPath, THierarchicalEnumeratorOptions::Empty());
}


TEST(ShellEnumerator, TakesVirtualFoldersAndHandsTheRestOn) {
  shell_test::EnsureSources();
  TFixtureTree tree;
  tree.Dir("library");
  struct TCase {
    std::string Path;
    std::string Class;
  } cases[] = {
      {"shell:" + TShellNamespace::ComputerParsingName(), "TShellEnumerator"},
      {TShellNamespace::RecycleBinParsingName(), "TShellEnumerator"},
      // A shell item that is a file-system folder is scanned by the file-system sources.
      {"shell:" + tree.At("library"), ClassOf(THierarchicalEnumeratorFactory::CreateForPath(tree.At("library"), {}, true))},
      {"shell:" + TShellNamespace::NetworkParsingName(), "TNetworkComputerEnumerator"},
      {"\\\\*", "TNetworkComputerEnumerator"},
      {tree.At("library"), "none"},
      {"C:\\Windows", "none"},
      {"\\\\server\\share", "none"},
      {"https://example.com/files", "none"},
      {"smb://server/share", "none"},
      {"shell:::{00000000-0000-0000-0000-000000000000}", "none"},
  };
  for (const TCase& c : cases) EXPECT_EQ(ClassOf(Probe(c.Path)), c.Class) << c.Path;
  EXPECT_NE(cases[2].Class, "TShellEnumerator");
  // A path below This PC that does not resolve now is still taken.
  std::string absent = TKivItemIdList::SpecialFolderDisplayPath(TKivShellFolder::SF_DRIVES) + "\\no such volume";
  EXPECT_EQ(ClassOf(Probe(absent)), "TShellEnumerator") << absent;
  // Through the factory, "shell:" targets reach the shell source.
  EXPECT_EQ(ClassOf(THierarchicalEnumeratorFactory::CreateForPath("shell:" + TShellNamespace::ComputerParsingName(), {}, true)),
            "TShellEnumerator");
}

TEST(ShellEnumerator, ThisPCListsItsVolumesAsFoldersThatTheFileSystemSourcesScan) {
  shell_test::EnsureSources();
  Ref<IHierarchicalEnumerator> computer = Probe("shell:" + TShellNamespace::ComputerParsingName());
  ASSERT_TRUE(computer);
  EXPECT_TRUE(SupportsThroughDecorators<ISingleThreaded>(computer));
  std::map<std::string, std::string> children;
  while (computer->Next()) {
    EXPECT_TRUE(computer->IsFolder()) << computer->GetObjectName();
    EXPECT_TRUE(computer->GetAttributes().Contains(TAttributes::Directory));
    EXPECT_EQ(computer->GetSize(), 0);
    children[computer->GetObjectName()] = ClassOf(computer->GetChildHierarchicalEnumerator());
  }
  ASSERT_FALSE(children.empty());
  for (const auto& [name, childClass] : children) EXPECT_NE(childClass, "TShellEnumerator") << name;
  // The item-id list of the current item answers through its column.
  computer->Reset(KeepCurrentFlags);
  ASSERT_TRUE(computer->Next());
  auto* provider = dynamic_cast<TBaseVariantMetaDataProvider*>(computer.Get());
  ASSERT_TRUE(provider);
  TVariant list = provider->GetVariantMetaData(TShellEnumerator::ItemIdListColumn());
  ASSERT_FALSE(list.IsNull());
  auto* item = dynamic_cast<IItemIdList*>(list.AsReference().Get());
  ASSERT_TRUE(item);
  EXPECT_EQ(item->DisplayPath(), computer->GetFullPath());
}

TEST(ShellEnumerator, TheTrashScansWithTheTotalsOfItsFolder) {
  shell_test::EnsureSources();
  shell_test::TPrivateTrash trash;
  Ref<IHierarchicalEnumerator> enumerator = Probe(TShellNamespace::RecycleBinParsingName());
  ASSERT_EQ(ClassOf(enumerator), "TShellEnumerator");
  std::map<std::string, int64_t> sizes;
  while (enumerator->Next()) sizes[enumerator->GetObjectName()] = enumerator->GetSize();
  EXPECT_EQ(sizes, (std::map<std::string, int64_t>{{"old photos", 0}, {"report.txt", 1234}}));

  // Through the root collection, as the program scans a target: the shell root keeps the path
  // without its prefix.
  TScanWaiter waiter;
  TSettingsScope settings{AllStatistics(5)};
  Ref<TDSMCustomRoots> roots = Make<TDSMCustomRoots>();
  Ref<IHierarchicalRoot> scannedRoot = ScanTrash(roots);
  ASSERT_TRUE(scannedRoot);
  Ref<TShellRoot> root(dynamic_cast<TShellRoot*>(scannedRoot.Get()));
  ASSERT_TRUE(root);
  EXPECT_EQ(root->GetPath().find("shell:"), std::string::npos) << root->GetPath();
  EXPECT_EQ(TBaseShellRoot::StripShellPrefix("shell:::{X}"), "::{X}");
  EXPECT_EQ(TBaseShellRoot::StripShellPrefix("mtp:This PC\\Phone"), "This PC\\Phone");
  EXPECT_EQ(TBaseShellRoot::StripShellPrefix("SHELL:::{X}"), "SHELL:::{X}") << "the prefix is compared with case";
  ASSERT_TRUE(waiter.WaitFor(root.Get()));
  TTotalsView scanned = TotalsOf(*root->GetHierarchicalObject());
  TWalkTotals disk = Walk(trash.Files());
  EXPECT_EQ(scanned.Files, disk.Files);
  EXPECT_EQ(scanned.Folders, disk.Folders);
  EXPECT_EQ(scanned.Size, disk.Size);
  EXPECT_EQ(scanned.Size, 1234 + 40000 + 50000);
  root->Dispose();
  roots->Dispose();
  root = nullptr;
  scannedRoot = nullptr;
  // What the scan queued for the main thread holds the root until it ran.
  TMainThreadQueue::PumpUntil([] { return false; }, std::chrono::milliseconds(300));
}

TEST(ShellEnumerator, TheObjectsOfAShellScanAreValidWhileTheirItemsExist) {
  shell_test::EnsureSources();
  shell_test::TPrivateTrash trash;
  TScanWaiter waiter;
  TSettingsScope settings{AllStatistics(5)};
  Ref<TDSMCustomRoots> roots = Make<TDSMCustomRoots>();
  Ref<IHierarchicalRoot> root = ScanTrash(roots);
  ASSERT_TRUE(root);
  ASSERT_TRUE(waiter.WaitFor(root.Get()));
  Ref<IRootOperations> operations = RootOperationsOf(root.Get());
  auto* shell = dynamic_cast<TShellRootOperations*>(operations.Get());
  ASSERT_TRUE(shell);
  auto* top = dynamic_cast<IFolderData*>(root->GetHierarchicalObject().Get());
  ASSERT_TRUE(top);
  Ref<IHierarchicalObject> photos;
  for (const Ref<IFolderData>& child : top->SubItemsSnapshot())
    if (TBaseRootOperations::PathOfObject(Ref<IHierarchicalObject>(child.Get())).ends_with("old photos"))
      photos = Ref<IHierarchicalObject>(child.Get());
  ASSERT_TRUE(photos);
  EXPECT_TRUE(operations->CheckIfValid(Ref<IHierarchicalObject>(top))) << "the Trash itself";
  EXPECT_TRUE(operations->CheckIfValid(photos));
  // The items live in the file system, whose commands act on them.
  EXPECT_TRUE(shell->IsCommandSupported(TShellCommand(TShellAction::saDeleteNoUndo), photos));
  shell->ExecuteCommand(photos, TShellCommand(TShellAction::saDeleteNoUndo));
  EXPECT_FALSE(std::filesystem::exists(trash.Files() + "/old photos"));
  EXPECT_FALSE(operations->CheckIfValid(photos));
  root->Dispose();
  roots->Dispose();
  root = nullptr;
  TMainThreadQueue::PumpUntil([] { return false; }, std::chrono::milliseconds(300));
}

} // namespace
