// The flags the folder list's items and the tree's nodes share, the colours of compressed and
// encrypted items, and the check-box pictures per selection state that both draw.
#include "shell/controls/Kiv.Shell.Items.h"
#include "shell/controls/Kiv.Shell.List.h"
#include "shell/controls/Kiv.Shell.SelectionStateImages.h"
#include "lib/core/Kiv.MainThread.h"
#include "shell/controls/Kiv.Shell.Tree.h"
#include "testsupport/Kiv.Test.Pictures.h"
#include "testsupport/Kiv.Test.TempDir.h"
#include "ui/controls/Kiv.UI.ImageList.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QStyle>
#include <QStyleOptionViewItem>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace kiv;
namespace fs = std::filesystem;
namespace {
using ItemFlag = TKivShellItemFlag;
using ShowOption = TKivShellShowOption;
using State = TKivSelectionState;
} // namespace

// Covers what the folder list and the tree have in common: item flags, text colours and check-box
// pictures. Flags and colours are tested first as plain values, then on a list filled from a real
// folder, where painting and file notifications work on the same items. The picture tests compare
// images pixel by pixel, first from the image list itself and then as grabbed from a list on
// screen. Work that arrives through the event loop has to be pumped before its result can be
// checked.
TEST(ShellItems, FlagsKeepTheirBitPositions) {
  // A set with one flag has the mask 1 shifted by the flag's position, so position 3 gives 8 and
  // position 8 gives 256. Inserting a flag before one of these would move its bit.
  EXPECT_EQ(TKivShellItemFlags{ItemFlag::sitIsFolder}.Mask(), 1u << 0);
  EXPECT_EQ(TKivShellItemFlags{ItemFlag::sitIsSlow}.Mask(), 1u << 3);
  EXPECT_EQ(TKivShellItemFlags{ItemFlag::sitIsRoot}.Mask(), 1u << 4);
  EXPECT_EQ(TKivShellItemFlags{ItemFlag::sitCustomCaption}.Mask(), 1u << 7);
  EXPECT_EQ(TKivShellItemFlags{ItemFlag::sitDummy}.Mask(), 1u << 8);
}

TEST(ShellItems, CompressedBlueEncryptedGreenAndEncryptedWins) {
  // A default QColor is invalid and means that the item gets no colour of its own.
  const QColor blue(0, 0, 255), green(0, 128, 0), none;
  const struct {
    TKivShellItemFlags Flags;
    TKivShellShowOptions Options;
    QColor Expected;
  } cases[] = {
      {{ItemFlag::sitCompressed}, {ShowOption::soColorCompressed}, blue},
      {{ItemFlag::sitEncrypted}, {ShowOption::soColorEncrypted}, green},
      {{ItemFlag::sitCompressed, ItemFlag::sitEncrypted}, {ShowOption::soColorCompressed, ShowOption::soColorEncrypted}, green},
      {{ItemFlag::sitCompressed, ItemFlag::sitEncrypted}, {ShowOption::soColorCompressed}, blue},
      {{ItemFlag::sitCompressed}, {ShowOption::soColorEncrypted}, none},
      {{}, {ShowOption::soColorCompressed, ShowOption::soColorEncrypted}, none},
  };
  // Green wins just while its option is on: an item with both flags and soColorCompressed alone is
  // blue, and a flag whose option is off gives no colour.
  for (const auto& c : cases) EXPECT_EQ(ShellItemTextColor(c.Flags, c.Options), c.Expected);
}

TEST(ShellItems, FolderListItemsCarryTheirFlagsAndColours) {
  test::TTempDir root("kiv-shellitems");
  ASSERT_TRUE(root.Valid());
  fs::create_directories(root.File("sub"));
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // list reads the folder.
  std::ofstream(root.File("file.txt")) << "x";
  TKivShellList list;
  // Read, extended and written back, so the list's other options stay as they were. Without
  // soColorEncrypted the green checked at the end would not appear.
  TKivShellShowOptions options = list.GetShowOptions();
  options.Include(ShowOption::soColorEncrypted);
  list.SetShowOptions(options);
  list.SetPath(root.Path());
  TKivShellListItem* folder = list.FindItemByName("sub");
  TKivShellListItem* file = list.FindItemByName("file.txt");
  ASSERT_TRUE(folder && file);
  EXPECT_TRUE(folder->IsFolder());
  EXPECT_FALSE(file->IsFolder());

  QStyleOptionViewItem plain;
  list.OnPaintText(file->Node, 0, plain);
  // Painting has the attributes read. The encrypted flag is added after this first paint, so the
  // second one must use the flag as it stands and not clear it by reading again.
  EXPECT_TRUE(file->AttributesRead);
  EXPECT_NE(plain.palette.color(QPalette::Text), QColor(0, 128, 0));
  EXPECT_FALSE(file->Flags.Contains(ItemFlag::sitCustomCaption));
  // What the file system reports as encrypted is drawn green.
  file->Flags.Include(ItemFlag::sitEncrypted);
  // A fresh option, so the colour found in it can come just from the second paint.
  QStyleOptionViewItem encrypted;
  list.OnPaintText(file->Node, 0, encrypted);
  EXPECT_EQ(encrypted.palette.color(QPalette::Text), QColor(0, 128, 0));
}

TEST(ShellItems, ACaptionAHandlerChoseSurvivesTheItemsRefresh) {
  test::TTempDir root("kiv-shellcaption");
  ASSERT_TRUE(root.Valid());
  std::ofstream(root.File("chosen.txt")) << "x";
  std::ofstream(root.File("plain.txt")) << "x";
  TKivShellList list;
  // Set before SetPath, which is what adds the items. The handler changes the caption and touches
  // no flag; the list has to notice the change and set sitCustomCaption itself.
  list.OnAddItem = [](TKivShellList&, TKivShellListItem& pItem, bool&) {
    if (pItem.Name == "chosen.txt") pItem.Caption = "Chosen by the handler";
  };
  list.SetPath(root.Path());
  TKivShellListItem* chosen = list.FindItemByName("chosen.txt");
  TKivShellListItem* plain = list.FindItemByName("plain.txt");
  ASSERT_TRUE(chosen && plain);
  EXPECT_TRUE(chosen->Flags.Contains(ItemFlag::sitCustomCaption));
  EXPECT_FALSE(plain->Flags.Contains(ItemFlag::sitCustomCaption));
  // A mark to wait for: when the caption is "plain.txt" again, the refresh has reached this row.
  plain->Caption = "stale";
  // Both files change: the rows are refreshed by the notifications, the plain one's caption formed again.
  std::ofstream(root.File("chosen.txt")) << "changed";
  std::ofstream(root.File("plain.txt")) << "changed";
  // Notifications may pass through the main thread queue as well as Qt's events, so both are run
  // until the caption is back or ten seconds are over.
  EXPECT_TRUE(TMainThreadQueue::PumpUntil(
      [&] {
        QCoreApplication::processEvents();
        return plain->Caption == "plain.txt";
      },
      std::chrono::milliseconds(10000)));
  // The chosen file was written first, and its caption is looked at once the plain row has been
  // refreshed.
  EXPECT_EQ(chosen->Caption, "Chosen by the handler");
}

TEST(SelectionStateImages, FivePicturesInTheOrderOfTheStates) {
  QWidget owner;
  // The pictures are square, with the larger of the style's two indicator measures as their side:
  // an indicator of 13 by 16 would give 16 by 16.
  const int side = std::max(owner.style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, &owner),
                            owner.style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, &owner));
  TKivSelectionStateImageList images(owner);
  EXPECT_EQ(images.ImageSize(), QSize(side, side));
  // The second argument widens the picture and leaves its height alone.
  EXPECT_EQ(TKivSelectionStateImageList(owner, 4).ImageSize(), QSize(side + 4, side));
  EXPECT_FALSE(images.IsStaleFor(owner));

  auto picture = [&](State pState) { return images.Image(pState).toImage(); };
  const QImage unused = picture(State::ssUnused);
  // A single pixel that is not fully transparent turns this false for good.
  bool transparent = true;
  for (int y = 0; y < unused.height(); ++y)
    for (int x = 0; x < unused.width(); ++x) transparent = transparent && qAlpha(unused.pixel(x, y)) == 0;
  EXPECT_TRUE(transparent);
  // Checked and unchecked differ, and a box that cannot be changed looks other than one that can.
  EXPECT_NE(picture(State::ssChecked), picture(State::ssUnChecked));
  EXPECT_NE(picture(State::ssChecked), picture(State::ssGrayed));
  EXPECT_NE(picture(State::ssUnChecked), picture(State::ssDisabled));
  EXPECT_NE(picture(State::ssGrayed), picture(State::ssDisabled));
}

TEST(SelectionStateImages, FolderListDrawsItsBoxesWithThem) {
  test::TTempDir root("kiv-stateimages");
  ASSERT_TRUE(root.Valid());
  std::ofstream(root.File("a.txt")) << "a";
  std::ofstream(root.File("b.txt")) << "b";
  TKivShellList list;
  list.resize(500, 200);
  list.SetCheckMode(TKivCheckMode::Simple);
  list.SetCheckboxes(true);
  // The pictures exist once the check boxes are switched on, and they are gone again when the
  // boxes are switched off at the end.
  ASSERT_NE(list.StateImages(), nullptr);
  list.SetPath(root.Path());
  TKivShellListItem* b = list.FindItemByName("b.txt");
  ASSERT_TRUE(b);
  list.show();
  QApplication::processEvents();

  // The style draws both as the same empty box; the pictures tell the one that cannot change.
  auto box = [&](TKivShellListItem* pItem) {
    // The state is written straight into the item, so the row has to be marked for repainting and
    // the events run before the picture is taken.
    list.InvalidateItem(pItem);
    QApplication::processEvents();
    const QImage shot = list.viewport()->grab().toImage();
    QStyleOptionViewItem option;
    option.initFrom(list.viewport());
    option.rect = list.visualRect(list.IndexOf(pItem->Node));
    // Without this feature the style lays the row out with no box, and the rectangle asked for
    // below would be of no use.
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QRect rect = list.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, &list);
    // The grab is in device pixels and the rectangle in logical ones: at a ratio of 2, a box 16
    // wide at x = 4 is copied 32 wide from x = 8.
    return shot.copy(QRect(rect.topLeft() * shot.devicePixelRatio(), rect.size() * shot.devicePixelRatio()))
        .convertToFormat(QImage::Format_RGB32);
  };
  // One row (the other is the current one, tinted): the style draws both states as the same empty
  // box, the pictures tell the one that cannot change.
  b->CheckState = State::ssUnChecked;
  const QImage unchecked = box(b);
  b->CheckState = State::ssDisabled;
  EXPECT_NE(box(b), unchecked);
  b->CheckState = State::ssChecked;
  const QImage checked = box(b);
  EXPECT_NE(checked, unchecked);
  b->CheckState = State::ssGrayed;
  EXPECT_NE(box(b), checked);
  b->CheckState = State::ssUnChecked;
  // Back in the first state the box must match the first picture exactly, which shows that the
  // differences above come from the state and not from the repainting.
  EXPECT_EQ(box(b), unchecked);

  list.SetCheckboxes(false);
  EXPECT_EQ(list.StateImages(), nullptr);
}

TEST(SelectionStateImages, Screenshot) {
  if (const char* why = test::WhyNoPictures(); *why) GTEST_SKIP() << why;
  TKivIcons::InitializeTheme();
  test::TTempDir root("kiv-checkstates");
  ASSERT_TRUE(root.Valid());
  for (const char* folder : {"Projects/Budget", "Projects/Photos", "Projects/Reports", "Music", "Videos"})
    fs::create_directories(root.File(folder));
  for (const char* file : {"Projects/plan.odt", "Projects/notes.txt", "Projects/cover.png", "Projects/data.csv"})
    std::ofstream(root.File(file)) << "x";
  QWidget window;
  window.resize(1280, 720);
  auto* layout = new QHBoxLayout(&window);
  // Declared after the window and so destroyed before it, while the tree lives on as the window's
  // child. That is why the tree is detached from the link at the end.
  TKivShellLink link;
  auto* tree = new TKivShellTree(&window);
  // The root folder is set before CreateRoots, which builds the top node that RootNode returns
  // below.
  tree->SetRootedAtFileSystemFolder(root.Path());
  tree->CreateRoots();
  tree->SetShellLink(&link);
  tree->SetCheckboxes(true);
  auto* list = new TKivShellList(&window);
  list->SetCheckMode(TKivCheckMode::Simple);
  list->SetCheckboxes(true);
  layout->addWidget(tree, 1);
  layout->addWidget(list, 3);
  window.show();
  TKivShellTreeNode* top = tree->RootNode();
  ASSERT_TRUE(top);
  // Each level is expanded before its children are searched, first the top node and then Projects.
  tree->Expand(top);
  TKivShellTreeNode* projects = nullptr;
  for (TKivShellTreeNode* node : tree->ChildrenOf(top))
    if (node->Caption() == "Projects") projects = node;
  ASSERT_TRUE(projects);
  tree->Expand(projects);
  // One folder ticked: the folders above it are partly ticked.
  for (TKivShellTreeNode* node : tree->ChildrenOf(projects))
    if (node->Caption() == "Photos") tree->ToggleCheck(node);
  // Projects turns grey because one of its three folders is ticked. The outcome is not asserted:
  // after five seconds the picture is taken with whatever state the tree shows.
  TMainThreadQueue::PumpUntil(
      [&] {
        QCoreApplication::processEvents();
        return projects->CheckState() == State::ssGrayed;
      },
      std::chrono::milliseconds(5000));
  list->SetPath(root.File("Projects"));
  const std::pair<const char*, State> states[] = {{"plan.odt", State::ssChecked},   {"notes.txt", State::ssUnChecked},
                                                  {"cover.png", State::ssDisabled}, {"data.csv", State::ssGrayed},
                                                  {"Photos", State::ssChecked}};
  // Sets the states directly to have each kind of box in the picture; a name the list does not
  // hold is passed over.
  for (const auto& [name, state] : states)
    if (TKivShellListItem* item = list->FindItemByName(name)) {
      item->CheckState = state;
      list->InvalidateItem(item);
    }
  test::SavePicture(window, "shell-check-states.png");
  // Must come before the function ends, because the link goes before the window and its tree.
  tree->SetShellLink(nullptr);
}
