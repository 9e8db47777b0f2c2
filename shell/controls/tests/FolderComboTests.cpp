// The folder box over this machine's real mount table: what it lists, that it follows a tmpfs
// mounted and unmounted meanwhile, what a paste puts into it and how wide its list drops down.
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "lib/core/Kiv.MainThread.h"
#include "shell/controls/Kiv.Shell.FolderCombo.h"
#include "shell/namespace/KivShellChangeNotifier.h"
#include "shell/namespace/Kiv.Shell.Platform.Namespace.h"
#include "testsupport/Kiv.Test.TempDir.h"
#include "testsupport/Kiv.Test.Wait.h"
#include "ui/controls/Kiv.UI.ImageList.h"
#include "ui/controls/Kiv.UI.SharedResources.h"
#include "shell/namespace/Kiv.Shell.Controls.Types.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>

using namespace kiv;
using namespace std::chrono_literals;

namespace {

bool PumpComboWork(const std::function<bool()>& pDone, std::chrono::milliseconds pTimeout = 20s) {
  return test::WaitFor(pDone, pTimeout);
}

std::vector<std::string> ComboItems(const TKivFolderCombo& pBox) {
  std::vector<std::string> items;
  for (int i = 0; i < pBox.count(); ++i) items.push_back(pBox.itemText(i).toStdString());
  return items;
}

class FolderCombo : public ::testing::Test {
protected:
  void SetUp() override { TKivIcons::InitializeTheme(); }
  void TearDown() override {
    if (fMounted) umount2(fVolume.c_str(), MNT_DETACH);
  }
  bool Mount() {
    fVolume = fTree.File("volume");
    std::filesystem::create_directories(fVolume);
    fMounted = mount("tmpfs", fVolume.c_str(), "tmpfs", 0, "size=1m") == 0;
    return fMounted;
  }
  test::TTempDir fTree{"kiv-folder-combo"};
  std::string fVolume;
  bool fMounted = false;
};

} // namespace

TEST_F(FolderCombo, ListsTheVolumesFirstThenTheUsersFoldersIndentedBelowHomeThenAddedFolders) {
  std::filesystem::create_directories(fTree.File("recent"));
  TKivFolderCombo box;
  box.SetEditable(true);
  box.setEditText("typed");
  ASSERT_TRUE(PumpComboWork([&] { return !box.IsPopulating() && box.IndexOfPath("/") >= 0; }));
  EXPECT_EQ(box.itemText(0).toStdString(), "/") << "the root volume sorts first";
  EXPECT_EQ(box.currentText().toStdString(), "typed") << "filling the box keeps what the user typed";
  const std::string home = TShellNamespace::SpecialFolderPath(TKivShellFolder::SF_PROFILE);
  const int homeIndex = box.IndexOfPath(home);
  ASSERT_GE(homeIndex, 0) << ::testing::PrintToString(ComboItems(box));
  EXPECT_EQ(box.Indent(homeIndex), 0);
  EXPECT_FALSE(box.itemIcon(homeIndex).isNull());
  for (int i = 0; i < box.count(); ++i) {
    if (box.itemText(i).toStdString().rfind(home + "/", 0) == 0) {
      EXPECT_EQ(box.Indent(i), 1) << box.itemText(i).toStdString();
    }
  }

  // A recently scanned folder that exists is added after the box's own entries; one that is gone is not.
  box.AddFolder(fTree.File("recent"));
  box.AddFolder(fTree.File("gone"));
  ASSERT_TRUE(PumpComboWork([&] { return !box.IsPopulating(); }));
  const int recent = box.IndexOfPath(fTree.File("recent") + "/");
  ASSERT_GE(recent, 0);
  EXPECT_FALSE(box.GetKivComboItem(recent)->Persistent());
  EXPECT_EQ(recent, box.count() - 1);
  EXPECT_LT(box.IndexOfPath(fTree.File("gone")), 0);
  box.AddFolder(fTree.File("recent"));
  ASSERT_TRUE(PumpComboWork([&] { return !box.IsPopulating(); }));
  const std::vector<std::string> items = ComboItems(box);
  EXPECT_EQ(std::count(items.begin(), items.end(), fTree.File("recent")), 1) << "listed once";

  // Selecting a folder not listed adds it and selects it once it is resolved.
  std::filesystem::create_directories(fTree.File("chosen"));
  EXPECT_FALSE(box.SelectFolder(fTree.File("chosen")));
  ASSERT_TRUE(PumpComboWork([&] { return box.currentText().toStdString() == fTree.File("chosen"); }));
  EXPECT_EQ(box.SelectedPath(), fTree.File("chosen"));
}

// An entry for a SharePoint site shows the program's picture of it and keeps its address as
// its text, which is what the box looks entries up by.
TEST_F(FolderCombo, ASharePointEntryShowsTheProgramsIconAndKeepsItsAddress) {
  TKivResources& resources = TKivResources::Instance();
  TGlobalCustomIconHandler::SetOnGetCustomIconForPath(
      [&resources](void* pSender, const std::string& pPath, TCustomizeIconEventArgs& pArgs) {
        resources.GetCustomIconForPath(pSender, pPath, pArgs);
      });
  TKivFolderCombo box;
  const std::string site = "https://contoso.sharepoint.com/sites/Team/Docs";
  const int row = box.InsertItem(-1, 0, nullptr, -1, site);
  ASSERT_GE(row, 0);
  EXPECT_EQ(box.itemText(row).toStdString(), site);
  EXPECT_EQ(box.itemIcon(row).pixmap(16, 16).toImage(),
            resources.IconForCurrentTheme("kiv-sharepoint").pixmap(16, 16).toImage());
}

TEST_F(FolderCombo, FollowsATmpfsMountedAndUnmountedWhileItIsOpen) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  TKivFolderCombo box;
  // The notifier takes a drive event of an item it reported less than 3 s ago for a repeat: the
  // unmount comes later than that by this clock.
  std::atomic<uint64_t> ticks{1000000};
  box.ShellChangeNotifier().SetTickSource([&ticks] { return ticks.load(); });
  ASSERT_TRUE(PumpComboWork([&] { return !box.IsPopulating(); }));
  fVolume = fTree.File("volume");
  ASSERT_LT(box.IndexOfPath(fVolume), 0);
  if (!Mount()) GTEST_SKIP() << "tmpfs cannot be mounted here";
  ASSERT_TRUE(PumpComboWork([&] { return box.IndexOfPath(fVolume) >= 0; })) << ::testing::PrintToString(ComboItems(box));
  EXPECT_TRUE(box.GetKivComboItem(box.IndexOfPath(fVolume))->Persistent());
  EXPECT_TRUE(box.GetKivComboItem(box.IndexOfPath(fVolume))->IsVolume);
  EXPECT_LT(box.IndexOfPath(fVolume), box.IndexOfPath(TShellNamespace::SpecialFolderPath(TKivShellFolder::SF_PROFILE)))
      << "volumes sort before the user's folders";
  ticks += 5000;
  ASSERT_EQ(umount2(fVolume.c_str(), MNT_DETACH), 0);
  fMounted = false;
  // The folder stays on disk; the entry goes because it is no mount point any more.
  EXPECT_TRUE(PumpComboWork([&] { return box.IndexOfPath(fVolume) < 0; })) << ::testing::PrintToString(ComboItems(box));
  EXPECT_GE(box.IndexOfPath("/"), 0);
}

TEST_F(FolderCombo, APasteTakesCopiedFilesExistingFoldersAndScanAddressesAndRefusesAnythingElse) {
  // A source of addresses of its own, as the remote sources register theirs.
  THierarchicalEnumeratorClass source;
  source.Name = "TFolderComboTestSource";
  source.CreateForPath = [](std::string&, const THierarchicalEnumeratorOptions&) { return Ref<IHierarchicalEnumerator>(); };
  source.ProtocolPrefix = [] { return std::string("kivtest://"); };
  THierarchicalEnumeratorFactory::RegisterEnumerator(source, false);
  std::filesystem::create_directories(fTree.File("folder"));
  const std::string file = fTree.Write("copied.txt", "x");
  struct TCase {
    std::function<void(QMimeData&)> Fill;
    bool Accepted;
    std::string Text;
  };
  const std::vector<TCase> cases = {
      {[&](QMimeData& m) { m.setUrls({QUrl::fromLocalFile(QString::fromStdString(file))}); }, true, file},
      {[&](QMimeData& m) { m.setText(QString::fromStdString("  " + fTree.File("folder") + "\n")); }, true, fTree.File("folder")},
      {[&](QMimeData& m) { m.setText(QString::fromStdString("\"" + fTree.File("folder") + "\"")); }, true, fTree.File("folder")},
      {[&](QMimeData& m) { m.setText(QString::fromStdString("file://" + fTree.File("folder"))); }, true, fTree.File("folder")},
      {[&](QMimeData& m) { m.setText("kivtest://host/share"); }, true, "kivtest://host/share"},
      {[&](QMimeData& m) { m.setText(QString::fromStdString(file)); }, false, ""},
      {[&](QMimeData& m) { m.setText(QString::fromStdString(fTree.File("missing"))); }, false, ""},
      {[&](QMimeData& m) { m.setText("rm -rf ~; echo"); }, false, ""},
      {[&](QMimeData& m) { m.setText(QString::fromStdString(fTree.File("folder") + "\n/etc")); }, false, ""},
      {[&](QMimeData& m) { m.setText("relative/folder"); }, false, ""},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    QMimeData mime;
    cases[i].Fill(mime);
    TFolderComboPaste paste = TKivFolderCombo::PasteOf(&mime);
    EXPECT_EQ(paste.Accepted, cases[i].Accepted) << "case " << i;
    EXPECT_EQ(paste.Text, cases[i].Text) << "case " << i;
    EXPECT_EQ(paste.Message.empty(), cases[i].Accepted) << "case " << i;
  }

  // Ctrl+V in the box: a refused text leaves the box as it was.
  TKivFolderCombo box;
  box.SetEditable(true);
  box.show();
  box.setEditText("before");
  auto* mime = new QMimeData;
  mime->setText("no such thing");
  QApplication::clipboard()->setMimeData(mime);
  QTest::keyClick(box.lineEdit(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(box.currentText().toStdString(), "before");
  mime = new QMimeData;
  mime->setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
  QApplication::clipboard()->setMimeData(mime);
  QTest::keyClick(box.lineEdit(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(box.currentText().toStdString(), file);
}

TEST_F(FolderCombo, TheListDropsDownAsWideAsItsLongestEntryAndEscapeGivesBackTheChosenEntry) {
  const std::string deep = fTree.File("a-folder-with-a-rather-long-name/and-another-one-below-it/and-a-third");
  std::filesystem::create_directories(deep);
  TKivFolderCombo box;
  box.SetEditable(true);
  box.resize(160, box.sizeHint().height());
  box.show();
  box.AddFolder(deep);
  ASSERT_TRUE(PumpComboWork([&] { return !box.IsPopulating() && box.IndexOfPath(deep) >= 0; }));
  const int wide = box.DropDownWidth();
  EXPECT_GT(wide, QFontMetrics(box.font()).horizontalAdvance(QString::fromStdString(deep)));
  box.showPopup();
  ASSERT_TRUE(PumpComboWork([&] { return box.view()->isVisible(); }, 5s));
  EXPECT_GE(box.view()->window()->width(), wide);
  box.hidePopup();
  EXPECT_TRUE(box.IsClosingUp());

  const int index = box.IndexOfPath(deep);
  box.setCurrentIndex(index);
  emit box.activated(index);
  box.lineEdit()->setFocus();
  box.setEditText("/somewhere/else");
  QTest::keyClick(&box, Qt::Key_Escape);
  EXPECT_EQ(box.currentText().toStdString(), deep);
}
