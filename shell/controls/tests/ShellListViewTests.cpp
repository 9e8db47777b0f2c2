// The base shell list view over real files: columns hidden and shown with their widths kept per
// folder kind, the check modes, sorting with the header's arrows, rename through the item's own
// rename (an existing name refused), drag data as a file list, drop effects, and thumbnails.
#include "ui/controls/Kiv.Clipboard.h"
#include "lib/core/Kiv.MainThread.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "shell/controls/Kiv.Shell.ListView.h"
#include "shell/namespace/Kiv.Shell.Thumbnails.h"
#include "testsupport/Kiv.Test.DialogRecorder.h"
#include "testsupport/Kiv.Test.Pictures.h"
#include "testsupport/Kiv.Test.TempDir.h"
#include "shell/namespace/KivSelectionList.h"

#include <QApplication>
#include <QImage>
#include <QUrl>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

using namespace kiv;
using namespace std::chrono_literals;

namespace {

// Drives a small list view subclass through its own calls, its Qt model and synthetic mouse and
// drag events, then reads the outcome from the rows, the header and the disk. The fixture gives
// each test a fresh temporary folder and a fresh view. AddFile puts a path in each row, and size
// cells and size sorting later pass that path to the file system, so the file must exist by then.
// Columns are addressed by id or by position: 0 name, 1 size, 2 length. The thumbnail cache folder
// and the drop menu chooser are set through static calls that outlast a test, so the tests that
// set them clear them at their end.
const TShellColumnId kSize = TShellColumns::Size();
const TShellColumnId kOwn = TShellColumns::CreateCustomId(7);

// Rows of files with a size column and one of the list's own (the name's length).
class TFileRowsView : public TKivBaseShellListView {
public:
  // The order of these calls fixes the positions that CellText, CompareItems and the tests use.
  // The widths 80 and 70 are the defaults the column test expects wherever nothing else is
  // remembered.
  TFileRowsView() {
    AddShellColumn({TShellColumns::Name(), "Name", 120});
    AddShellColumn({kSize, "Size", 80, TVTAlignment::taRightJustify, 12});
    AddShellColumn({kOwn, "Length", 70});
  }
  // The view takes ownership of the item; the pointer returned only borrows it and lets a test
  // read the row's state later.
  TKivCheckableListItem* AddFile(const std::string& pPath) {
    auto item = std::make_unique<TKivCheckableListItem>();
    item->Path = pPath;
    item->Caption = std::filesystem::path(pPath).filename().string();
    // Taken before the move below, which leaves the unique_ptr empty.
    TKivCheckableListItem* row = item.get();
    AddItem(std::move(item));
    return row;
  }

protected:
  // The size is read from the disk at each call and nothing is cached; file_size throws when the
  // path does not exist. Other columns get the caption's length, so "a.txt" shows 5.
  std::string CellText(TKivCheckableListItem& pItem, int pColumn) override {
    if (pColumn == 1) return std::to_string(std::filesystem::file_size(pItem.Path));
    return std::to_string(pItem.Caption.size());
  }
  // Gives the ascending order only. The sort direction is not looked at here, so the view itself
  // has to turn the result round for a reversed sort.
  int CompareItems(TKivCheckableListItem& pFirst, TKivCheckableListItem& pSecond, int pColumn) override {
    if (pColumn != 1) return TKivBaseShellListView::CompareItems(pFirst, pSecond, pColumn);
    auto a = std::filesystem::file_size(pFirst.Path), b = std::filesystem::file_size(pSecond.Path);
    // Compared and not subtracted, because the sizes are unsigned: 5 - 30 would wrap to a huge
    // positive number.
    return a < b ? -1 : a > b ? 1 : 0;
  }
};

class ShellListView : public ::testing::Test {
protected:
  // Declared before the view and so destroyed after it: the files are still there for as long as
  // the view lives.
  test::TTempDir fFolder{"kiv-listview"};
  TFileRowsView fView;

  // The content is pSize bytes of filler, so a test picks the number that the size column shows
  // and sorts by.
  std::string File(const std::string& pName, size_t pSize) { return fFolder.Write(pName, std::string(pSize, 'x')); }
  // Lists the captions in the order of Items(), which is where the tests look for the effect of a
  // sort.
  std::vector<std::string> Captions() {
    std::vector<std::string> captions;
    for (TKivCheckableListItem* item : fView.Items()) captions.push_back(item->Caption);
    return captions;
  }
};

TEST_F(ShellListView, HiddenColumnsComeBackWithTheirWidthsPerFolderKind) {
  fView.SetColumnWidth(1, 150);
  // The result is a code, not a position: -1 for a column just hidden, -3 for one already hidden,
  // -2 for Name, which is refused.
  EXPECT_EQ(fView.HideShellColumn(kSize), -1);
  EXPECT_FALSE(fView.IsColumnVisible(kSize));
  EXPECT_EQ(fView.HideShellColumn(kSize), -3) << "nothing left to hide";
  EXPECT_EQ(fView.HideShellColumn(TShellColumns::Name()), -2) << "the Name column stays";
  EXPECT_GE(fView.ShowShellColumn(kSize), 0);
  // The width of 150 set before hiding comes back, not the default of 80.
  EXPECT_EQ(fView.GetColumnWidth(1), 150);

  // Another kind of folder has a memory of its own; coming back restores the first one's.
  fView.SetColumnWidth(1, 140);
  fView.HideShellColumn(kOwn);
  // This kind has not been used yet, so it starts with every column visible at its default width,
  // although the first kind has just left size at 140 and the length column hidden.
  fView.SetFolderKind(TKivShellFolder::SF_DRIVES);
  EXPECT_TRUE(fView.IsColumnVisible(kOwn));
  EXPECT_EQ(fView.GetColumnWidth(1), 80);
  fView.SetColumnWidth(2, 55);
  fView.SetFolderKind(TKivShellFolder::SF_FILESYSTEMFOLDER);
  EXPECT_EQ(fView.GetColumnWidth(1), 140);
  EXPECT_FALSE(fView.IsColumnVisible(kOwn));
  fView.ShowShellColumn(kOwn);
  // The 55 set a moment ago belongs to the drives; this kind never changed the length column and
  // gets the default.
  EXPECT_EQ(fView.GetColumnWidth(2), 70);
  fView.SetFolderKind(TKivShellFolder::SF_DRIVES);
  EXPECT_EQ(fView.GetColumnWidth(2), 55);
  // Clears the memory of the current kind only: the length column falls from 55 to 70 here, while
  // the other kind keeps its 140.
  fView.ResetColumnWidths();
  EXPECT_EQ(fView.GetColumnWidth(2), 70) << "forgotten: the default width";
  fView.SetFolderKind(TKivShellFolder::SF_FILESYSTEMFOLDER);
  EXPECT_EQ(fView.GetColumnWidth(1), 140) << "the other kind still remembers";
}

TEST_F(ShellListView, TheHeaderMenuShowsAndHidesColumns) {
  // Built without a parent, so the unique_ptr is the menu's only owner.
  std::unique_ptr<QMenu> menu(fView.BuildHeaderMenu(nullptr));
  // The columns, a separator and the column chooser.
  ASSERT_EQ(menu->actions().size(), 5);
  // Actions 0 to 2 are the columns in their order and 3 is the separator, which leaves 4 for the
  // chooser.
  EXPECT_EQ(menu->actions()[4]->objectName(), "AdditionalColumns");
  EXPECT_FALSE(menu->actions()[0]->isEnabled()) << "Name cannot be hidden";
  EXPECT_TRUE(menu->actions()[1]->isChecked());
  std::vector<std::pair<TShellColumnId, TKivShellColumnChange>> changes;
  fView.OnAfterShellColumnChanged = [&](TKivBaseShellListView&, const TShellColumnId& pId, TKivShellColumnChange pChange) {
    changes.emplace_back(pId, pChange);
  };
  // Triggering a checked column's action hides it, and the handler above records that one change.
  menu->actions()[1]->trigger();
  EXPECT_FALSE(fView.IsColumnVisible(kSize));
  // The menu is built anew so that its check marks show the columns as they are now; reset deletes
  // the previous one.
  menu.reset(fView.BuildHeaderMenu(nullptr));
  EXPECT_FALSE(menu->actions()[1]->isChecked()) << "a hidden column stays in the menu";
  // A vetoed change changes nothing.
  fView.OnBeforeShellColumnChanged = [](TKivBaseShellListView&, const TShellColumnId&, TKivShellColumnChange, bool& pAllow) {
    pAllow = false;
  };
  // Unvetoed, this would bring the size column back. The handler clears pAllow, so the column
  // stays hidden and the after-change handler is not called, which is why one change is still the
  // total below.
  menu->actions()[1]->trigger();
  EXPECT_FALSE(fView.IsColumnVisible(kSize));
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].second, TKivShellColumnChange::scRemoved);
}

// The modes are tried one after another on the same three rows, so each part starts from what the
// last one left. The selection is cleared between parts, because selected rows influence what a
// check does.
TEST_F(ShellListView, CheckModes) {
  const std::string folder = fFolder.Path() + "/sub";
  std::filesystem::create_directories(folder);
  auto* a = fView.AddFile(File("a.txt", 1));
  auto* b = fView.AddFile(File("b.txt", 2));
  // A folder with two files below it: only such a row can be partly in the selection and show the
  // grayed state.
  auto* sub = fView.AddFile(folder);
  fFolder.Write("sub/inner.txt", "x");
  fFolder.Write("sub/other.txt", "y");
  EXPECT_EQ(a->CheckState, TKivSelectionState::ssUnused) << "no check boxes yet";
  // Without check boxes a toggle is ignored and the state stays ssUnused, which is not the same as
  // ssUnChecked.
  fView.ToggleItemCheck(*a);
  EXPECT_EQ(a->CheckState, TKivSelectionState::ssUnused);

  // Simple: each row holds its own state.
  fView.SetCheckMode(TKivCheckMode::Simple);
  EXPECT_TRUE(fView.GetCheckboxes());
  fView.ToggleItemCheck(*a);
  EXPECT_EQ(a->CheckState, TKivSelectionState::ssChecked);
  EXPECT_EQ(b->CheckState, TKivSelectionState::ssUnChecked);
  EXPECT_EQ(fView.CheckedPaths(), std::vector<std::string>{a->Path});
  // A click on one of several selected rows checks them all.
  fView.SetSelected(a->Node, true);
  fView.SetSelected(b->Node, true);
  // Setting the check state through the model is how a click on the box arrives. Row a is already
  // checked, so the change shows on b.
  fView.model()->setData(fView.IndexOf(b->Node), Qt::Checked, Qt::CheckStateRole);
  EXPECT_EQ(fView.CheckedPaths(), (std::vector<std::string>{a->Path, b->Path}));
  // Unchecking b takes a along, since both are still selected.
  fView.model()->setData(fView.IndexOf(b->Node), Qt::Unchecked, Qt::CheckStateRole);
  EXPECT_EQ(a->CheckState, TKivSelectionState::ssUnChecked);
  EXPECT_EQ(b->CheckState, TKivSelectionState::ssUnChecked);
  EXPECT_EQ(fView.model()->data(fView.IndexOf(a->Node), Qt::CheckStateRole).toInt(), Qt::Unchecked);
  fView.ClearSelection();

  // AutoCheckSelect: the selection and the checks go together.
  fView.SetCheckMode(TKivCheckMode::AutoCheckSelect);
  // Starts the mode with no row checked, so that the checks below come from the selection alone.
  fView.SetItemsChecked(false, false);
  fView.SetSelected(sub->Node, true);
  EXPECT_EQ(sub->CheckState, TKivSelectionState::ssChecked);
  fView.SetSelected(sub->Node, false);
  EXPECT_EQ(sub->CheckState, TKivSelectionState::ssUnChecked);
  // The link also works the other way round: checking a row selects it.
  fView.SetItemChecked(*a, true);
  EXPECT_TRUE(fView.IsSelected(a->Node));
  fView.ClearSelection();

  // SelectionList: the shared selection decides, and says when part of a folder is in it.
  TKivSelectionList selection;
  fView.SetCheckMode(TKivCheckMode::SelectionList);
  fView.SetSelectionList(&selection);
  EXPECT_EQ(a->CheckState, TKivSelectionState::ssUnChecked) << "read from the empty selection";
  std::vector<std::string> reported;
  fView.OnCheckStateChanged = [&](TKivBaseShellListView&, TKivCheckableListItem& pItem, TKivSelectionState) {
    reported.push_back(pItem.Caption);
  };
  // The check is stored in the shared selection as the row's path, and the handler is told about
  // this one row.
  fView.SetItemChecked(*b, true);
  EXPECT_EQ(selection.Paths(), std::vector<std::string>{b->Path});
  EXPECT_EQ(b->CheckState, TKivSelectionState::ssChecked);
  EXPECT_EQ(reported, std::vector<std::string>{"b.txt"});
  selection.AddPathToSelection(folder + "/inner.txt");
  // The path went straight into the selection, past the view, so the rows have to read their
  // states again. Only inner.txt of the folder's two files is selected, hence ssGrayed.
  fView.RefreshCheckStates();
  EXPECT_EQ(sub->CheckState, TKivSelectionState::ssGrayed);
  // Takes out b's path alone; the entry below the folder stays.
  fView.SetItemChecked(*b, false);
  EXPECT_EQ(selection.Paths(), std::vector<std::string>{folder + "/inner.txt"});

  fView.SetCheckMode(TKivCheckMode::None);
  EXPECT_FALSE(fView.GetCheckboxes());
}

// The sizes run against the names (a 200, b 30, c 5), so sorting by name and by size give opposite
// orders and cannot be mistaken for each other.
TEST_F(ShellListView, HeaderClicksSortWithArrows) {
  fView.AddFile(File("b.txt", 30));
  fView.AddFile(File("a.txt", 200));
  fView.AddFile(File("c.txt", 5));
  // The columns need 120 + 80 + 70 = 270 pixels, so every header section lies inside the view and
  // can be clicked.
  fView.resize(400, 200);
  fView.show();
  auto click = [&](int pSection) {
    QHeaderView* header = fView.header();
    // The click goes to the header's viewport, which receives the mouse, 5 pixels inside the
    // section's left edge and halfway down.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(pSection) + 5, header->height() / 2));
  };
  click(0);
  EXPECT_EQ(Captions(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
  EXPECT_TRUE(fView.Header()->ShowsSortGlyph(0, true));
  click(1);
  EXPECT_EQ(Captions(), (std::vector<std::string>{"c.txt", "b.txt", "a.txt"})) << "by size";
  EXPECT_EQ(fView.SortedBy(), kSize);
  EXPECT_TRUE(fView.Header()->ShowsSortGlyph(1, true));
  EXPECT_FALSE(fView.Header()->ShowsSortGlyph(0, true) || fView.Header()->ShowsSortGlyph(0, false));
  click(1);
  // Largest first gives the same captions as sorting by name, so the flag and the arrow are what
  // prove that the size order was reversed.
  EXPECT_TRUE(fView.ReverseSortOrder());
  EXPECT_EQ(Captions(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
  EXPECT_TRUE(fView.Header()->ShowsSortGlyph(1, false));
  // A new row takes its place in the order.
  fView.AddFile(File("d.txt", 100));
  // By falling size: 200, 100, 30, 5. Sorted by name, or simply appended, d.txt would be last.
  EXPECT_EQ(Captions(), (std::vector<std::string>{"a.txt", "d.txt", "b.txt", "c.txt"}));
}

TEST_F(ShellListView, RenameRefusesAnExistingName) {
  auto* a = fView.AddFile(File("report.final.txt", 3));
  // This file has no row, so the refusal must come from looking at the disk. Its 4 bytes against
  // the other's 3 would show an overwrite.
  File("taken.txt", 4);
  std::string error;
  EXPECT_FALSE(fView.RenameItem(*a, "taken.txt", error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(a->Caption, "report.final.txt");
  EXPECT_EQ(std::filesystem::file_size(fFolder.File("taken.txt")), 4u) << "the other file is untouched";
  EXPECT_TRUE(std::filesystem::exists(fFolder.File("report.final.txt")));

  std::vector<std::string> renamed;
  // The handler gets the old path in the file list and the new path as the destination.
  fView.OnOperation = [&](TKivBaseShellListView&, TKivShellOperations pOperations, const std::vector<std::string>& pFiles,
                          const std::string& pDestination) {
    EXPECT_TRUE(pOperations.Contains(TKivShellOperation::sopRename));
    renamed = {pFiles.front(), pDestination};
  };
  ASSERT_TRUE(fView.RenameItem(*a, "summary.txt", error)) << error;
  EXPECT_EQ(a->Path, fFolder.File("summary.txt"));
  EXPECT_TRUE(std::filesystem::exists(a->Path));
  EXPECT_EQ(renamed, (std::vector<std::string>{fFolder.File("report.final.txt"), a->Path}));

  // Through the editor, a refused name is said and the file stays.
  kiv::testing::TDialogRecorder dialogs;
  // The editor's way in has no error text to return, so the refusal goes to a dialog, which the
  // recorder counts.
  fView.OnNewText(a->Node, 0, "taken.txt");
  ASSERT_EQ(dialogs->Shown.size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(fFolder.File("summary.txt")));

  // The length counts the characters before the last dot: "report.final" has 12. In ".profile"
  // nothing stands before the dot, giving 0, and "README" has no dot at all, giving -1.
  struct TCase {
    const char* Name;
    int Length; // -1: the editor's selection is left as it is
  } cases[] = {{"report.final.txt", 12}, {".profile", 0}, {"README", -1}};
  for (const TCase& c : cases) EXPECT_EQ(TKivBaseShellListView::NameSelection(c.Name).second, c.Length) << c.Name;
}

TEST_F(ShellListView, DraggedRowsAreAFileList) {
  auto* a = fView.AddFile(File("one file.txt", 1));
  auto* b = fView.AddFile(File("two.txt", 1));
  fView.SetSelected(a->Node, true);
  fView.SetSelected(b->Node, true);
  QMimeData data;
  // The data is built from the selected rows, here both of them.
  ASSERT_TRUE(fView.OnCreateDataObject(data));
  const std::string uris = data.data(MimeUriList).toStdString();
  // URLs escape a blank or a letter outside ASCII, in the names and in the folder above them.
  const auto url = [&](const char* pName) {
    return QUrl::fromLocalFile(QString::fromStdString(fFolder.Path() + "/" + pName)).toEncoded().toStdString();
  };
  // Checks the helper itself before it serves as the expected value: "/one%20file.txt" is 15
  // characters long, with the blank as %20.
  EXPECT_EQ(url("one file.txt").substr(url("one file.txt").size() - 15), "/one%20file.txt");
  // Each URL ends in CR LF, the last one included.
  EXPECT_EQ(uris, url("one file.txt") + "\r\n" + url("two.txt") + "\r\n");
  EXPECT_EQ(data.data(MimeGnomeCopiedFiles).toStdString().substr(0, 5), "copy\n");
  EXPECT_EQ(data.urls().size(), 2);

  QMimeData cut;
  TKivBaseShellListView::FillFileListData(cut, {a->Path}, TKivDropEffect::deMove);
  // This format starts with a line holding the verb, "cut" for a move and "copy" otherwise in this
  // test, and has no line break after the last URL.
  EXPECT_EQ(cut.data(MimeGnomeCopiedFiles).toStdString(), "cut\n" + url("one file.txt"));

  fView.SetAllowedDragEffects({TKivDropEffect::deNone});
  EXPECT_FALSE(fView.OnDragAllowed(a->Node));
}

TEST_F(ShellListView, ADropHasOneEffect) {
  // With deDefault the keys choose: none copies, Shift moves, Ctrl with Shift links. With only
  // deMove allowed a plain drop moves, but Ctrl gives deNone and does not fall back to the move.
  struct TCase {
    Qt::KeyboardModifiers Keys;
    TKivDropEffects Allowed;
    TKivDropEffect Expected;
  } cases[] = {
      {Qt::NoModifier, {TKivDropEffect::deDefault}, TKivDropEffect::deCopy},
      {Qt::ShiftModifier, {TKivDropEffect::deDefault}, TKivDropEffect::deMove},
      {Qt::ControlModifier | Qt::ShiftModifier, {TKivDropEffect::deDefault}, TKivDropEffect::deLink},
      {Qt::NoModifier, {TKivDropEffect::deMove}, TKivDropEffect::deMove},
      {Qt::ControlModifier, {TKivDropEffect::deMove}, TKivDropEffect::deNone},
      {Qt::NoModifier, {TKivDropEffect::deNone}, TKivDropEffect::deNone},
  };
  for (const TCase& c : cases) {
    // A new view for each case, because what the setter stores depends on the value held before.
    TFileRowsView view;
    // The default is deDefault; assigning it again would take it away.
    if (c.Allowed != TKivDropEffects{TKivDropEffect::deDefault}) view.SetAllowedDropEffects(c.Allowed);
    EXPECT_EQ(view.DropEffectFor(c.Keys, Qt::LeftButton), c.Expected);
  }
  // deNone from deDefault gives deNone; then deNone and copy give copy alone.
  fView.SetAllowedDropEffects({TKivDropEffect::deNone});
  EXPECT_EQ(fView.GetAllowedDropEffects(), TKivDropEffects{TKivDropEffect::deNone});
  // Passed while deNone is held: deNone drops out and copy remains, so what is read back differs
  // from what was passed.
  fView.SetAllowedDropEffects({TKivDropEffect::deNone, TKivDropEffect::deCopy});
  EXPECT_EQ(fView.GetAllowedDropEffects(), TKivDropEffects{TKivDropEffect::deCopy});

  // The right button asks: Move, Copy, Link, and Cancel gives none.
  fView.SetAllowedDropEffects({TKivDropEffect::deDefault});
  std::vector<TKivDropEffect> offered;
  TKivDropEffect answer = TKivDropEffect::deLink;
  // Stands in for the popup menu, which would wait for a user. It captures locals by reference, so
  // changing answer later changes the reply of the next call.
  TKivBaseShellListView::SetDropMenuChooser([&](const std::vector<TKivDropEffect>& pOffered) {
    offered = pOffered;
    return answer;
  });
  EXPECT_EQ(fView.DropEffectFor(Qt::NoModifier, Qt::RightButton), TKivDropEffect::deLink);
  // The order counts as well, since it is the order in which the choices are offered.
  EXPECT_EQ(offered, (std::vector<TKivDropEffect>{TKivDropEffect::deMove, TKivDropEffect::deCopy, TKivDropEffect::deLink}));
  answer = TKivDropEffect::deNone;
  EXPECT_EQ(fView.DropEffectFor(Qt::NoModifier, Qt::RightButton), TKivDropEffect::deNone);

  // A right-button drop of a file reaches the list with the chosen effect.
  answer = TKivDropEffect::deMove;
  std::vector<std::string> dropped;
  TKivDropEffect effect = TKivDropEffect::deDefault;
  fView.OnDropFiles = [&](TKivBaseShellListView&, const std::vector<std::string>& pFiles, TKivDropEffect pEffect,
                          TKivCheckableListItem*) {
    dropped = pFiles;
    effect = pEffect;
  };
  QMimeData data;
  const std::string file = File("dropped.txt", 1);
  // The data says copy while the chooser answers move, so the deMove expected below can only come
  // from the choice.
  TKivBaseShellListView::FillFileListData(data, {file}, TKivDropEffect::deCopy);
  fView.resize(300, 200);
  fView.show();
  // Qt hands a drop only to the widget that took the drag's entry.
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data, Qt::RightButton,
                        Qt::NoModifier);
  QApplication::sendEvent(fView.viewport(), &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data, Qt::RightButton,
                  Qt::NoModifier);
  QApplication::sendEvent(fView.viewport(), &drop);
  EXPECT_EQ(dropped, std::vector<std::string>{file});
  EXPECT_EQ(effect, TKivDropEffect::deMove);
  // The chooser is held statically and refers to offered and answer, so it is removed while both
  // still exist.
  TKivBaseShellListView::SetDropMenuChooser(nullptr);
}

TEST_F(ShellListView, ThumbnailsKeepTheirBottomEdgeAndAreCentred) {
  auto* a = fView.AddFile(File("a.txt", 1));
  // Each picture fills the 96 pixel square in one direction only, which leaves 96 - 60 = 36 pixels
  // over in the other.
  QImage wide(96, 60, QImage::Format_RGB32), tall(60, 96, QImage::Format_RGB32);
  wide.fill(Qt::red);
  tall.fill(Qt::blue);
  // The part of the square that the picture does not cover has the list's base colour.
  const QRgb window = fView.palette().color(QPalette::Base).rgb();
  fView.SetThumbnailBitmap(wide, *a);
  QImage shown = fView.ThumbnailOf(*a).toImage();
  ASSERT_EQ(shown.size(), QSize(96, 96));
  // All 36 spare rows lie above the picture: row 35 is still background, row 36 is the first of
  // the picture and row 95 the last.
  EXPECT_EQ(shown.pixel(48, 35), window);
  EXPECT_EQ(shown.pixel(48, 36), QColor(Qt::red).rgb());
  EXPECT_EQ(shown.pixel(48, 95), QColor(Qt::red).rgb());
  fView.SetThumbnailBitmap(tall, *a);
  shown = fView.ThumbnailOf(*a).toImage();
  // Sideways the spare pixels are halved: 18 on the left, the picture from column 18 to 77, and
  // background again from 78.
  EXPECT_EQ(shown.pixel(17, 50), window);
  EXPECT_EQ(shown.pixel(18, 50), QColor(Qt::blue).rgb());
  EXPECT_EQ(shown.pixel(77, 50), QColor(Qt::blue).rgb());
  EXPECT_EQ(shown.pixel(78, 50), window);
}

TEST_F(ShellListView, ThumbnailModeShowsPicturesOfTheFiles) {
  // A cache folder of its own keeps the test from finding pictures that an earlier run stored.
  test::TTempDir cache{"kiv-thumbs"};
  TKivThumbnailExtractor::SetCacheFolder(cache.File("thumbnails"));
  QImage picture(64, 32, QImage::Format_RGB32);
  picture.fill(QColor(0, 200, 0));
  const std::string png = fFolder.File("green.png");
  ASSERT_TRUE(picture.save(QString::fromStdString(png), "PNG"));
  auto* row = fView.AddFile(png);
  auto* text = fView.AddFile(File("notes.txt", 10));
  // Kept from before the switch, to show that leaving thumbnail mode restores the row height.
  const int plain = fView.GetDefaultNodeHeight();
  fView.SetThumbnails(true);
  EXPECT_EQ(fView.iconSize(), QSize(96, 96));
  EXPECT_GT(fView.GetDefaultNodeHeight(), 96);
  // The view is not shown and paints nothing, so the test itself asks for the images; the answers
  // come later.
  fView.OnGetImage(row->Node, 0);
  fView.OnGetImage(text->Node, 0);
  // Pumps the main thread's queue until both answers are in: a picture for the PNG and the mark -3
  // for the text file. After 10 seconds without them the test fails.
  ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return !fView.ThumbnailOf(*row).isNull() && text->ThumbnailIndex == -3; }, 10s));
  const QImage shown = fView.ThumbnailOf(*row).toImage();
  EXPECT_EQ(shown.size(), QSize(96, 96));
  // The point lies in the picture whether it keeps its 32 rows (64 to 95) or is scaled to the full
  // width (48 to 95). PNG is lossless, so the green is exactly 200.
  EXPECT_EQ(QColor(shown.pixel(48, 90)).green(), 200) << "the picture at the bottom";
  fView.OnGetImage(text->Node, 0);
  EXPECT_EQ(text->ThumbnailIndex, -3) << "a file without a picture keeps its icon and is not asked again";
  EXPECT_TRUE(fView.ThumbnailOf(*text).isNull());
  fView.SetThumbnails(false);
  EXPECT_EQ(fView.GetDefaultNodeHeight(), plain);
  // The row height of the options: 32 pixels at 96 DPI.
  fView.SetLineHeight(32);
  // Adding 0.5 before the cast rounds to the nearest pixel: 96 DPI gives 32, 120 DPI gives 40.
  EXPECT_EQ(fView.GetDefaultNodeHeight(), static_cast<int>(32 * fView.logicalDpiY() / 96.0 + 0.5));
  TKivThumbnailExtractor::SetCacheFolder({});
}

// A list with check boxes and thumbnails for people: run by docs/screenshot-shell-list.sh under
// Xvfb, skipped elsewhere.
TEST_F(ShellListView, Screenshot) {
  // The pointer alone decides nothing: the first character is tested, and a text that is not empty
  // is the reason for skipping.
  if (const char* why = test::WhyNoPictures(); *why) GTEST_SKIP() << why;
  test::TTempDir cache{"kiv-thumbs"};
  TKivThumbnailExtractor::SetCacheFolder(cache.File("thumbnails"));
  const std::pair<const char*, QColor> pictures[] = {
      {"sunset.png", QColor(230, 120, 40)}, {"sea.png", QColor(40, 110, 200)}, {"meadow.png", QColor(60, 170, 70)}};
  for (const auto& [name, colour] : pictures) {
    QImage picture(160, 100, QImage::Format_RGB32);
    picture.fill(colour);
    QPainter painter(&picture);
    painter.setBrush(colour.lighter(150));
    painter.drawEllipse(20, 15, 70, 70);
    // The painter has to be finished before the image is saved.
    painter.end();
    picture.save(QString::fromStdString(fFolder.File(name)), "PNG");
    fView.AddFile(fFolder.File(name));
  }
  fView.AddFile(File("notes.txt", 1200));
  fView.SetCheckMode(TKivCheckMode::Simple);
  fView.SetThumbnails(true);
  // Two of the four rows are checked, so the picture shows both states of the box.
  fView.SetItemChecked(*fView.Items()[1], true);
  fView.SetItemChecked(*fView.Items()[3], true);
  fView.resize(520, 460);
  fView.show();
  // Waits for the third row's thumbnail, for 10 seconds at most, before the picture is taken.
  TMainThreadQueue::PumpUntil([&] { return !fView.ThumbnailOf(*fView.Items()[2]).isNull(); }, 10s);
  test::SavePicture(fView, "shell-list-thumbnails.png");
  TKivThumbnailExtractor::SetCacheFolder({});
}

} // namespace
