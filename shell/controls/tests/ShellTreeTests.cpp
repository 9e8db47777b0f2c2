// The folder tree over a real temporary tree: it follows folders made, removed and renamed by
// another program, ticks propagate through the link's selection list, a deep navigation opens only
// the folders on the way, delayed steps die with the tree, and a folder that may not be read
// shows as locked.
#include "lib/core/Kiv.MainThread.h"
#include "shell/namespace/Kiv.Shell.Thumbnails.h"
#include "shell/namespace/Kiv.Shell.Platform.Namespace.h"
#include "shell/controls/Kiv.Shell.Tree.h"
#include "testsupport/Kiv.Test.DialogRecorder.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "shell/controls/Kiv.SystemImageList.h"
#include "testsupport/Kiv.Test.Btrfs.h"
#include "shell/controls/tests/Kiv.Test.RemoteVolume.h"
#include "testsupport/Kiv.Test.TempDir.h"
#include "ui/controls/Kiv.UI.ImageList.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QStyleOptionViewItem>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

using namespace kiv;
using SS = TKivSelectionState;
namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds kWait{10000};

TKivShellTreeNode* ChildNamed(TKivShellTree& pTree, TKivShellTreeNode* pParent, const std::string& pName) {
  for (TKivShellTreeNode* child : pTree.ChildrenOf(pParent))
    if (child->Caption() == pName) return child;
  return nullptr;
}

std::vector<std::string> Captions(TKivShellTree& pTree, TKivShellTreeNode* pParent) {
  std::vector<std::string> names;
  for (TKivShellTreeNode* child : pTree.ChildrenOf(pParent)) names.push_back(child->Caption());
  return names;
}

bool PumpUntil(const std::function<bool()>& pDone, std::chrono::milliseconds pWait = kWait) {
  return TMainThreadQueue::PumpUntil(
      [&] {
        QCoreApplication::processEvents();
        return pDone();
      },
      pWait);
}

int CheckUnreadable(const std::string& pRoot);

class ShellTree : public ::testing::Test {
protected:
  void SetUp() override {
    // The unprivileged run of the locked-folder test checks the tree and ends here.
    // _exit skips the destructors: the fixture's own folder goes first.
    if (const char* given = std::getenv("KIV_SHELLTREE_LOCKED_ROOT")) {
      fFolder.Remove();
      _exit(CheckUnreadable(given));
    }
    ASSERT_TRUE(fFolder.Valid());
  }
  // A tree rooted at the temporary folder, its root listed.
  std::unique_ptr<TKivShellTree> MakeTree(QWidget* pParent = nullptr) {
    auto tree = std::make_unique<TKivShellTree>(pParent);
    tree->SetRootedAtFileSystemFolder(fFolder.Path());
    tree->CreateRoots();
    tree->SetAutomaticRefresh(true);
    return tree;
  }
  void MakeFolder(const std::string& pName) { fs::create_directories(fFolder.File(pName)); }
  test::TTempDir fFolder{"kiv-shelltree"};
};

} // namespace

TEST_F(ShellTree, FollowsFoldersMadeRemovedAndRenamedElsewhere) {
  MakeFolder("alpha/inner");
  auto tree = MakeTree();
  TKivShellTreeNode* root = tree->RootNode();
  ASSERT_TRUE(root);
  ASSERT_EQ(Captions(*tree, root), std::vector<std::string>{"alpha"});
  TKivShellTreeNode* alpha = ChildNamed(*tree, root, "alpha");
  tree->Expand(alpha);
  ASSERT_TRUE(ChildNamed(*tree, alpha, "inner"));

  MakeFolder("beta");
  EXPECT_TRUE(PumpUntil([&] { return Captions(*tree, root) == std::vector<std::string>{"alpha", "beta"}; }));

  // A rename keeps the node and what was listed below it.
  fs::rename(fFolder.File("alpha"), fFolder.File("gamma"));
  EXPECT_TRUE(PumpUntil([&] { return Captions(*tree, root) == std::vector<std::string>{"beta", "gamma"}; }));
  EXPECT_EQ(ChildNamed(*tree, root, "gamma"), alpha);
  EXPECT_EQ(alpha->FullPath(), fFolder.File("gamma"));
  EXPECT_TRUE(ChildNamed(*tree, alpha, "inner"));

  fs::remove(fFolder.File("beta"));
  EXPECT_TRUE(PumpUntil([&] { return Captions(*tree, root) == std::vector<std::string>{"gamma"}; }));

  // Inside the renamed folder the tree follows as well.
  MakeFolder("gamma/second");
  EXPECT_TRUE(PumpUntil([&] { return ChildNamed(*tree, alpha, "second") != nullptr; }));
}

TEST_F(ShellTree, TicksPropagateToChildrenAndParentsThroughTheSelectionList) {
  MakeFolder("parent/one");
  MakeFolder("parent/two");
  MakeFolder("other");
  TKivShellLink link;
  auto tree = MakeTree();
  tree->SetShellLink(&link);
  tree->SetCheckboxes(true);
  ASSERT_TRUE(tree->GetCheckboxes());
  TKivShellTreeNode* root = tree->RootNode();
  TKivShellTreeNode* parent = ChildNamed(*tree, root, "parent");
  tree->Expand(parent);
  TKivShellTreeNode* one = ChildNamed(*tree, parent, "one");
  TKivShellTreeNode* two = ChildNamed(*tree, parent, "two");
  TKivShellTreeNode* other = ChildNamed(*tree, root, "other");
  ASSERT_TRUE(one && two && other);

  struct TStep {
    const char* What;
    TKivShellTreeNode* Toggle;
    SS Root, Parent, One, Two, Other;
  };
  const TStep steps[] = {
      {"tick the folder: its children follow, the root is partly ticked", parent, SS::ssGrayed, SS::ssChecked,
       SS::ssChecked, SS::ssChecked, SS::ssUnChecked},
      {"clear one child: the folder is partly ticked", one, SS::ssGrayed, SS::ssGrayed, SS::ssUnChecked,
       SS::ssChecked, SS::ssUnChecked},
      {"clear the other child: nothing is ticked", two, SS::ssUnChecked, SS::ssUnChecked, SS::ssUnChecked,
       SS::ssUnChecked, SS::ssUnChecked},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.What);
    tree->ToggleCheck(step.Toggle);
    auto states = [&] {
      return std::vector<SS>{root->CheckState(), parent->CheckState(), one->CheckState(), two->CheckState(),
                             other->CheckState()};
    };
    const std::vector<SS> wanted{step.Root, step.Parent, step.One, step.Two, step.Other};
    EXPECT_TRUE(PumpUntil([&] { return states() == wanted; }));
  }
  // The space key ticks the selected folder, and the list keeps what is ticked.
  tree->SetSelected(other);
  tree->setFocus();
  QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
  QCoreApplication::sendEvent(tree.get(), &space);
  EXPECT_TRUE(PumpUntil([&] { return other->CheckState() == SS::ssChecked; }));
  bool sub = false;
  EXPECT_EQ(link.GetSelectionList().IsPIDLSelected(other->AbsoluteItemIdList(), sub), SS::ssChecked);
  // A click on a box reaches the view's model as a new check state; the list decides again.
  ASSERT_TRUE(tree->model()->setData(tree->IndexOf(two->Row()), Qt::Checked, Qt::CheckStateRole));
  EXPECT_TRUE(PumpUntil([&] { return two->CheckState() == SS::ssChecked && parent->CheckState() == SS::ssGrayed; }));
  EXPECT_EQ(link.GetSelectionList().Count(), 2);
  tree->SetShellLink(nullptr);
}

TEST_F(ShellTree, TheShowOptionsAndTheFilterChooseWhatIsListed) {
  MakeFolder("plain");
  MakeFolder(".hidden");
  std::ofstream(fFolder.File("archive.zip")) << "PK";
  std::ofstream(fFolder.File("notes.txt")) << "text";
  using O = TKivShellShowOption;
  struct TCase {
    const char* What;
    std::vector<O> On;
    std::string Filter;
    std::vector<std::string> Listed;
  } cases[] = {
      {"folders, an archive as a folder", {}, "", {"archive.zip", "plain"}},
      {"archives hidden", {O::soHideZips}, "", {"plain"}},
      {"hidden folders shown", {O::soShowHidden}, "", {".hidden", "archive.zip", "plain"}},
      {"files shown", {O::soShowFiles}, "", {"archive.zip", "notes.txt", "plain"}},
      {"files that match the filter", {O::soShowFiles}, "*.md", {"archive.zip", "plain"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    auto tree = MakeTree();
    TKivShellShowOptions options = tree->GetShowOptions();
    for (O o : c.On) options.Include(o);
    tree->SetFilter(c.Filter);
    tree->SetShowOptions(options);
    EXPECT_EQ(Captions(*tree, tree->RootNode()), c.Listed);
  }
}

TEST_F(ShellTree, ARefreshComparesUpTo500ChildrenAndListsLargerFoldersAfresh) {
  struct TCase {
    int Children;
    bool SameNodes;
  } cases[] = {{TKivShellTree::MaxComparedChildren, true}, {TKivShellTree::MaxComparedChildren + 1, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Children);
    test::TTempDir folder("kiv-shelltree-wide");
    for (int i = 0; i < c.Children; ++i) fs::create_directory(folder.File("f" + std::to_string(i)));
    TKivShellTree tree;
    tree.SetRootedAtFileSystemFolder(folder.Path());
    tree.CreateRoots();
    TKivShellTreeNode* root = tree.RootNode();
    ASSERT_EQ(tree.ChildrenOf(root).size(), static_cast<size_t>(c.Children));
    TKivShellTreeNode* chosen = ChildNamed(tree, root, "f7");
    const uint64_t chosenId = chosen->Id();
    tree.SetSelected(chosen);
    // One folder more and one less, made behind the tree's back.
    fs::remove(folder.File("f3"));
    fs::create_directory(folder.File("extra"));
    tree.RefreshNode(root, false, true);
    EXPECT_EQ(tree.ChildrenOf(root).size(), static_cast<size_t>(c.Children));
    EXPECT_TRUE(ChildNamed(tree, root, "extra"));
    EXPECT_FALSE(ChildNamed(tree, root, "f3"));
    ASSERT_TRUE(tree.Selected());
    EXPECT_EQ(tree.Selected()->Caption(), "f7");
    EXPECT_EQ(tree.Selected()->Id() == chosenId, c.SameNodes);
  }
}

TEST_F(ShellTree, FoldersDroppedOnAFolderAreCopiedOrMovedThereAndListed) {
  MakeFolder("target");
  test::TTempDir outside("kiv-shelltree-source");
  fs::create_directories(outside.File("copied/inner"));
  fs::create_directories(outside.File("moved"));
  auto tree = MakeTree();
  TKivShellTreeNode* target = ChildNamed(*tree, tree->RootNode(), "target");
  tree->Expand(target);
  std::vector<TKivShellOperations> reported;
  tree->OnOperation = [&](TKivShellTree&, TKivShellOperations pOperations, const std::vector<std::string>&,
                          const std::string& pDestination) {
    EXPECT_EQ(pDestination, fFolder.File("target"));
    reported.push_back(pOperations);
  };
  using Op = TKivShellOperation;
  EXPECT_EQ(tree->DropFiles(target, {outside.File("copied")}, 1), 1u);
  EXPECT_EQ(tree->DropFiles(target, {outside.File("moved")}, 2), 2u);
  EXPECT_TRUE(fs::exists(fFolder.File("target/copied/inner")));
  EXPECT_TRUE(fs::exists(outside.File("copied")));
  EXPECT_TRUE(fs::exists(fFolder.File("target/moved")));
  EXPECT_FALSE(fs::exists(outside.File("moved")));
  EXPECT_EQ(reported, (std::vector<TKivShellOperations>{{Op::sopCopy, Op::sopDrop}, {Op::sopMove, Op::sopDrop}}));
  tree->Expand(target);
  EXPECT_EQ(Captions(*tree, target), (std::vector<std::string>{"copied", "moved"}));
  // A tree that accepts no drops does nothing.
  tree->SetAllowedDropEffects({TKivDropEffect::deNone});
  EXPECT_EQ(tree->DropFiles(target, {outside.File("copied")}, 1 & DropEffectsToMask(tree->GetAllowedDropEffects())), 0u);
}

TEST_F(ShellTree, IconsEmblemsAndExpandButtonsArriveFromTheWorker) {
  MakeFolder("full/inner");
  MakeFolder("empty");
  fs::create_directory_symlink(fFolder.File("full"), fFolder.File("shortcut"));
  auto tree = MakeTree();
  TKivShellTreeNode* root = tree->RootNode();
  TKivShellTreeNode *full = ChildNamed(*tree, root, "full"), *empty = ChildNamed(*tree, root, "empty"),
                    *shortcut = ChildNamed(*tree, root, "shortcut");
  ASSERT_TRUE(full && empty && shortcut);
  // A placeholder at once, so no row paints without an icon; every folder offers to open first.
  for (TKivShellTreeNode* node : {full, empty, shortcut}) {
    EXPECT_GE(node->ImageIndex, 0) << node->Caption();
    EXPECT_TRUE(tree->HasChildren(node->Row())) << node->Caption();
  }
  // The worker's answer: a folder without sub-folders loses its button, a link gets its emblem.
  EXPECT_TRUE(PumpUntil([&] { return !tree->HasChildren(empty->Row()) && shortcut->OverlayIndex == 1; }));
  EXPECT_TRUE(tree->HasChildren(full->Row()));
  EXPECT_NE(full->OverlayIndex, 1);
  TKivIcons::InitializeTheme();
  if (QIcon::hasThemeIcon("folder")) {
    EXPECT_FALSE(tree->OnGetImage(shortcut->Row(), 0).isNull());
  }
}

TEST_F(ShellTree, AFilesIconFromTheWorkerIsOneTheThemeDraws) {
  TKivIcons::InitializeTheme();
  std::ofstream(fFolder.File("notes.txt")) << "x";
  auto tree = std::make_unique<TKivShellTree>();
  tree->SetShowFiles(true);
  tree->SetRootedAtFileSystemFolder(fFolder.Path());
  tree->CreateRoots();
  TKivShellTreeNode* notes = ChildNamed(*tree, tree->RootNode(), "notes.txt");
  ASSERT_TRUE(notes);
  const int32_t raw = TKivIconRegistry::GetIndexFromItemIdList(TKivItemIdList::Parse(fFolder.File("notes.txt")), false);
  const int32_t drawn = TKivSystemImageList::DrawableIndex(raw);
  if (raw == drawn) GTEST_SKIP() << "the icon theme has the type's own icon";
  // The worker names the type's own icon, which the theme lacks: its generic one is shown.
  EXPECT_TRUE(PumpUntil([&] { return notes->ImageIndex == drawn; }));
  EXPECT_FALSE(tree->OnGetImage(notes->Row(), 0).isNull());
}

TEST_F(ShellTree, ACompressedFolderIsDrawnInTheCompressedColour) {
  test::TBtrfsImage volume;
  if (!volume.Mounted()) GTEST_SKIP() << volume.WhyNot();
  fs::create_directories(volume.At("packed"));
  fs::create_directories(volume.At("plain"));
  {
    // The file system's own compression, as chattr +c sets it.
    int fd = open(volume.At("packed").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int flags = 0;
    ASSERT_EQ(ioctl(fd, FS_IOC_GETFLAGS, &flags), 0);
    flags |= FS_COMPR_FL;
    ASSERT_EQ(ioctl(fd, FS_IOC_SETFLAGS, &flags), 0);
    close(fd);
  }
  TKivShellTree tree;
  tree.SetRootedAtFileSystemFolder(volume.At(""));
  tree.CreateRoots();
  TKivShellShowOptions options = tree.GetShowOptions();
  options.Include(TKivShellShowOption::soColorCompressed);
  tree.SetShowOptions(options);
  TKivShellTreeNode* packed = ChildNamed(tree, tree.RootNode(), "packed");
  TKivShellTreeNode* plain = ChildNamed(tree, tree.RootNode(), "plain");
  ASSERT_TRUE(packed && plain);
  ASSERT_TRUE(PumpUntil([&] { return packed->IsCompressed(); }));
  auto textColour = [&](TKivShellTreeNode* pNode) {
    QStyleOptionViewItem option;
    option.palette.setColor(QPalette::Text, Qt::black);
    tree.OnPaintText(pNode->Row(), 0, option);
    return option.palette.color(QPalette::Text);
  };
  EXPECT_EQ(textColour(packed), QColor(0, 0, 0xFF));
  EXPECT_FALSE(plain->IsCompressed());
  EXPECT_EQ(textColour(plain), QColor(Qt::black));
}

TEST_F(ShellTree, ASlowFolderIsListedInTheBackground) {
  for (const char* name : {"charlie", "alpha", "bravo"}) MakeFolder(name);
  test::TRemoteVolume remote(fFolder.Path());
  TKivShellTree tree;
  tree.SetRootedAtFileSystemFolder(fFolder.Path());
  tree.CreateRoots();
  TKivShellTreeNode* root = tree.RootNode();
  ASSERT_TRUE(root);
  // Nothing is listed on the spot; the items arrive, and the end sorts them.
  EXPECT_TRUE(root->Flags().Contains(TKivShellItemFlag::sitFilledAsync));
  EXPECT_TRUE(tree.ChildrenOf(root).empty());
  EXPECT_TRUE(PumpUntil([&] { return !root->Flags().Contains(TKivShellItemFlag::sitFilledAsync); }));
  EXPECT_EQ(Captions(tree, root), (std::vector<std::string>{"alpha", "bravo", "charlie"}));
  EXPECT_TRUE(tree.IsExpanded(root));
}

TEST_F(ShellTree, ADeepPathOpensOnlyTheFoldersOnTheWay) {
  // Each level holds the next one and a side folder with folders of its own.
  std::string path;
  for (int level = 1; level <= 40; ++level) {
    path += (path.empty() ? "" : "/") + std::string("d") + std::to_string(level);
    MakeFolder(path);
    MakeFolder(path.substr(0, path.rfind('/') + 1) + "side/x");
    MakeFolder(path.substr(0, path.rfind('/') + 1) + "side/y");
  }
  auto tree = MakeTree();
  TKivShellTreeNode* found = tree->GotoFolderIdList(TKivItemIdList::Parse(fFolder.File(path)), 0);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->FullPath(), fFolder.File(path));
  EXPECT_EQ(tree->Selected(), found);
  EXPECT_EQ(found->Level(), 40);
  // The root and each folder on the way hold their two folders; no side folder was opened.
  EXPECT_EQ(tree->NodeCount(), 1u + 40u * 2u);
  for (TKivShellTreeNode* node = found->Parent(); node; node = node->Parent()) {
    EXPECT_TRUE(tree->IsExpanded(node)) << node->FullPath();
    if (TKivShellTreeNode* side = ChildNamed(*tree, node, "side")) {
      EXPECT_TRUE(tree->ChildrenOf(side).empty());
    }
  }
  // The same target again changes nothing.
  EXPECT_EQ(tree->GotoFolderIdList(TKivItemIdList::Parse(fFolder.File(path)), 0), found);
  EXPECT_EQ(tree->NodeCount(), 1u + 40u * 2u);
}

TEST_F(ShellTree, AClosedDialogNeverRunsADelayedStep) {
  MakeFolder("keep");
  int updates = 0;
  auto* dialog = new QDialog;
  auto* layout = new QVBoxLayout(dialog);
  auto tree = MakeTree(dialog);
  layout->addWidget(tree.get());
  TKivShellTree* raw = tree.release();
  raw->OnUpdatedFolder = [&updates](TKivShellTree&, TKivShellTreeNode&) { ++updates; };
  TKivShellTreeNode* keep = ChildNamed(*raw, raw->RootNode(), "keep");
  ASSERT_TRUE(keep);
  // A rename waits for the editor's commit to end, the refresh after an unpin 300 ms.
  raw->OnNewText(keep->Row(), 0, "renamed");
  bool execute = true;
  raw->DoOnContextMenuSelect("unpinfromhome", execute);
  const int before = updates;
  delete dialog;
  PumpUntil([] { return false; }, std::chrono::milliseconds(2 * TKivShellTree::UnpinRefreshDelayMs));
  EXPECT_EQ(updates, before);
  EXPECT_TRUE(fs::exists(fFolder.File("keep")));
  EXPECT_FALSE(fs::exists(fFolder.File("renamed")));
}

TEST_F(ShellTree, ARenameStopsWhenItsNodeIsGone) {
  MakeFolder("old");
  auto tree = MakeTree();
  TKivShellTreeNode* node = ChildNamed(*tree, tree->RootNode(), "old");
  ASSERT_TRUE(node);
  int operations = 0;
  // The application's handler drops the node in the middle of the rename's steps.
  tree->OnOperation = [&](TKivShellTree& pTree, TKivShellOperations pOperations, const std::vector<std::string>& pFiles,
                          const std::string& pDestination) {
    ++operations;
    EXPECT_TRUE(pOperations.Contains(TKivShellOperation::sopRename));
    EXPECT_EQ(pFiles, std::vector<std::string>{fFolder.File("old")});
    EXPECT_EQ(pDestination, fFolder.File("new"));
    pTree.DeleteShellNode(node);
  };
  tree->OnNewText(node->Row(), 0, "new");
  EXPECT_TRUE(PumpUntil([&] { return operations == 1; }));
  EXPECT_TRUE(fs::exists(fFolder.File("new")));
  EXPECT_EQ(Captions(*tree, tree->RootNode()), std::vector<std::string>{});
}

namespace {

// 0 when the locked folder shows as unreadable: no children, the locked look, and listing it
// again does not turn it into an empty folder.
int CheckUnreadable(const std::string& pRoot) {
  TKivShellTree tree;
  tree.SetAutomaticRefresh(false);
  tree.SetRootedAtFileSystemFolder(pRoot);
  tree.CreateRoots();
  TKivShellTreeNode* root = tree.RootNode();
  if (!root) return 2;
  TKivShellTreeNode* locked = ChildNamed(tree, root, "locked");
  TKivShellTreeNode* open = ChildNamed(tree, root, "open");
  if (!locked || !open) return 3;
  tree.Expand(open);
  if (open->Unreadable || tree.ChildrenOf(open).size() != 1) return 4;
  tree.Expand(locked);
  if (!locked->Unreadable) return 5;
  if (!tree.ChildrenOf(locked).empty()) return 6;
  if (tree.OnGetHint(locked->Row(), 0).find("Permission denied") == std::string::npos) return 7;
  tree.RefreshNode(root, true, true);
  locked = ChildNamed(tree, root, "locked");
  if (!locked) return 8;
  tree.Expand(locked);
  if (!locked->Unreadable) return 9;
  return 0;
}

} // namespace

TEST_F(ShellTree, AFolderThatMayNotBeReadShowsAsLocked) {
  // Root reads everything: an unprivileged user meets the lock, in a tree it can reach. A fresh
  // run of this binary is that user: a child forked from a process with worker threads could
  // inherit a lock one of them held.
  const bool root = geteuid() == 0;
  test::TTempDir reachable("kiv-shelltree-locked",
                           root && !test::OthersMayPass(fs::temp_directory_path()) ? "/tmp" : "");
  ASSERT_TRUE(reachable.Valid());
  fs::create_directories(reachable.File("locked/secret"));
  fs::create_directories(reachable.File("open/inside"));
  ASSERT_EQ(chmod(reachable.File("locked").c_str(), 0), 0);
  if (!root) {
    EXPECT_EQ(CheckUnreadable(reachable.Path()), 0);
    return;
  }
  ASSERT_EQ(chmod(reachable.Path().c_str(), 0755), 0);
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=ShellTree.AFolderThatMayNotBeReadShowsAsLocked";
  // Opened while still root: the folders above the binary (a private build folder) need not let
  // the other user pass.
  const int exe = open(self.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(exe, 0) << self;
  std::string program = self;
  char* arguments[] = {program.data(), filter.data(), nullptr};
  // The run's own TMPDIR may be one only root may enter: the other user's folders lie beside the
  // tree it reaches.
  const std::string temporary = fs::path(reachable.Path()).parent_path().string();
  test::TTempDir sanitizer("kiv-shelltree-sanitizer", temporary);
  ASSERT_EQ(chmod(sanitizer.Path().c_str(), 0755), 0);
  const std::string folders = test::FoldersForUser(sanitizer.Path(), 65534, 65534);
  ASSERT_FALSE(folders.empty());
  pid_t pid = fork();
  if (pid == 0) {
    test::ShareSanitizerSuppressions(sanitizer.Path());
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    setenv("KIV_SHELLTREE_LOCKED_ROOT", reachable.Path().c_str(), 1);
    test::UseFoldersOf(folders);
    fexecve(exe, arguments, environ);
    _exit(11);
  }
  close(exe);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ShellTree, KeysRunTheItemsCommandsAndTellTheHandlersTheyCameFromTheKeyboard) {
  MakeFolder("doomed/inner");
  MakeFolder("kept");
  test::TTempDir data{"kiv-shelltree-data"};
  const char* saved = std::getenv("XDG_DATA_HOME");
  const std::string savedData = saved ? saved : "";
  TShellNamespace::ReloadLocations([&] { setenv("XDG_DATA_HOME", data.Path().c_str(), 1); });
  std::vector<std::string> clipboard;
  bool cut = false;
  TCorvanel::SetFileClipboardWriter([&](const std::vector<std::string>& pPaths, bool pCut) {
    clipboard = pPaths;
    cut = pCut;
    return true;
  });
  auto tree = MakeTree();
  std::vector<TCommandSource> sources;
  bool refuse = false;
  tree->OnBeforeCommand = [&](TBeforeCommandEventArgs& pArgs) {
    sources.push_back(pArgs.fCommandSource);
    pArgs.fCancel = refuse;
  };
  auto key = [&](int pKey, Qt::KeyboardModifiers pMods = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, pKey, pMods);
    QApplication::sendEvent(tree.get(), &press);
  };
  TKivShellTreeNode* doomed = ChildNamed(*tree, tree->RootNode(), "doomed");
  ASSERT_TRUE(doomed);
  tree->SetSelected(doomed);

  // Copy and cut put the folder on the clipboard as a file, for a file manager to paste.
  key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clipboard, std::vector<std::string>{fFolder.File("doomed")});
  EXPECT_FALSE(cut);
  key(Qt::Key_X, Qt::ControlModifier);
  EXPECT_TRUE(cut);
  EXPECT_TRUE(doomed->Cut);

  // Refused, Delete leaves the folder; allowed, it asks, No keeps it, and Yes sends it to the
  // Trash and its node leaves.
  auto user = Make<kiv::testing::TRecordingPresentation>();
  user->Answer = mrNo;
  TDialog::SetPresentation(user);
  refuse = true;
  key(Qt::Key_Delete);
  EXPECT_TRUE(fs::exists(fFolder.File("doomed")));
  refuse = false;
  key(Qt::Key_Delete);
  ASSERT_EQ(user->Shown.size(), 1u);
  EXPECT_NE(user->Shown[0].find("doomed"), std::string::npos) << user->Shown[0];
  EXPECT_NE(user->Shown[0].find("to the Trash"), std::string::npos) << user->Shown[0];
  EXPECT_TRUE(fs::exists(fFolder.File("doomed")));
  user->Answer = mrYes;
  key(Qt::Key_Delete);
  TDialog::SetPresentation(nullptr);
  EXPECT_FALSE(fs::exists(fFolder.File("doomed")));
  EXPECT_TRUE(fs::exists(data.File("Trash/files/doomed/inner")));
  EXPECT_TRUE(PumpUntil([&] { return Captions(*tree, tree->RootNode()) == std::vector<std::string>{"kept"}; }));
  EXPECT_EQ(sources, std::vector<TCommandSource>(5, TCommandSource::Keyboard));

  TCorvanel::SetFileClipboardWriter(nullptr);
  TShellNamespace::ReloadLocations([&] {
    if (savedData.empty()) unsetenv("XDG_DATA_HOME");
    else setenv("XDG_DATA_HOME", savedData.c_str(), 1);
  });
}
