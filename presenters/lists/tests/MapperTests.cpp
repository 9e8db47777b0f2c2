// The model-to-node mapper and the shared handlers on a real virtual tree control, offscreen.
#include "testsupport/Kiv.Test.Objects.h"

#include "ui/controls/Kiv.GraphicsUtils.h"
#include "presenters/lists/Kiv.Presenter.Lists.h"
#include "lib/core/Kiv.MainThread.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

using namespace kiv;
using namespace kiv::objects_test;

namespace {

// Records the commands in the order they arrive. It reports a selection of 0 throughout, so
// shortcuts that need a selection can only pass by looking at the tree's own.
class TCommandTarget : public TInterfacedObject, public virtual IUICommandInvokable {
public:
  std::vector<TShellAction> Commands;
  void InvokeCommandOnSelected(const TShellCommand& pCommand) override { Commands.push_back(pCommand.fCommand); }
  int32_t GetSelectedCount() override { return 0; }
  void ShowContextMenu() override {}
};

class MapperTest : public ::testing::Test {
protected:
  void SetUp() override {
    fOptions = Make<TKIVVedoZaredGlobalOptions>();
    fOptions->AssignToGlobalInstance();
    fTree = std::make_unique<TVirtualStringTreeEx>();
    fRoot = Make<TTestRoot>();
  }
  // The mapper hooks into the tree's OnFreeNode, so it is released while the tree still exists.
  void TearDown() override {
    fMapper = nullptr;
    fTree.reset();
  }
  Ref<IMetaDataFormatter> Element(const std::string& pName) {
    return Ref<IMetaDataFormatter>(Make<TTestElement>(fRoot.Get(), nullptr, pName));
  }
  // Does by hand what a presenter would: node, reference in the node, then map entry. The test
  // must have made fMapper first, as SetUp leaves it null.
  PVirtualNode Show(const Ref<IMetaDataFormatter>& pElement) {
    PVirtualNode node = fTree->AddChild(nullptr);
    fTree->SetNodeRef(node, pElement);
    fMapper->Add(pElement, node);
    return node;
  }

  Ref<TKIVVedoZaredGlobalOptions> fOptions;
  std::unique_ptr<TVirtualStringTreeEx> fTree;
  Ref<TTestRoot> fRoot;
  Ref<TFolderDataTreeNodeMapper<IMetaDataFormatter>> fMapper;
};

} // namespace

TEST_F(MapperTest, EntriesLiveExactlyAsLongAsTheirNodes) {
  fMapper = Make<TFolderDataTreeNodeMapper<IMetaDataFormatter>>(fTree.get());
  auto a = Element("a"), b = Element("b");
  PVirtualNode nodeA = Show(a);
  Show(b);
  // Another interface reference to the same object finds the same node.
  PVirtualNode found = nullptr;
  // Query returns a reference of another interface type, whose pointer value may differ, so the
  // lookup has to go by object identity and not by the raw pointer.
  ASSERT_TRUE(fMapper->TryGetValue(Ref<IMetaDataFormatter>(Query<IHierarchicalObject>(a)), found));
  EXPECT_EQ(found, nodeA);
  // Only the control is told to delete. The mapper learns of it through its hook and drops the
  // entry for "a" by itself.
  fTree->DeleteNode(nodeA);
  EXPECT_FALSE(fMapper->ContainsKey(a));
  EXPECT_TRUE(fMapper->ContainsKey(b));
  EXPECT_EQ(fMapper->GetCount(), 1);
  // Reset takes the nodes along with the entries: the row of "b" was still in the tree and is gone
  // afterwards.
  fMapper->Reset();
  EXPECT_EQ(fMapper->GetCount(), 0);
  EXPECT_EQ(fTree->GetRootNodeCount(), 0u);
}

TEST_F(MapperTest, ResetOfAnEmptyMapLeavesTheControlAndASecondHookIsRefused) {
  fMapper = Make<TFolderDataTreeNodeMapper<IMetaDataFormatter>>(fTree.get());
  fTree->AddChild(nullptr);
  // The node was added without a map entry. With nothing mapped, Reset must not clear the control,
  // so this row stays.
  fMapper->Reset();
  EXPECT_EQ(fTree->GetRootNodeCount(), 1u);
  // OnFreeNode is a single handler slot. A second mapper on the same tree would displace the first
  // and leave its entries behind when nodes go, hence the exception. Dispose frees the slot again.
  EXPECT_THROW(Make<TFolderDataTreeNodeMapper<IMetaDataFormatter>>(fTree.get()), EInvalidOperation);
  fMapper->Dispose();
  EXPECT_FALSE(fTree->OnFreeNode);
}

TEST_F(MapperTest, ViewStatesComeFromTheControl) {
  fMapper = Make<TFolderDataTreeNodeMapper<IMetaDataFormatter>>(fTree.get());
  auto shown = Element("shown"), hidden = Element("hidden"), absent = Element("absent");
  PVirtualNode node = Show(shown);
  PVirtualNode hiddenNode = Show(hidden);
  fTree->SetFiltered(hiddenNode, true);
  fTree->SetCheckType(node, TCheckType::ctCheckBox);
  fTree->SetCheckState(node, TCheckState::csCheckedNormal);
  fTree->SetSelected(node, true);
  using S = TViewState;
  EXPECT_TRUE(fMapper->GetStateInView(shown, S::vsSelected));
  EXPECT_TRUE(fMapper->GetStateInView(shown, S::vsChecked));
  EXPECT_FALSE(fMapper->GetStateInView(shown, S::vsExpanded));
  // A filtered row still counts as visible here: the filter is kept apart from the node's own
  // visible state.
  EXPECT_TRUE(fMapper->GetStateInView(hidden, S::vsVisible));
  fTree->SetCheckType(hiddenNode, TCheckType::ctCheckBox);
  // A check mark that is disabled does not count as checked, unlike csCheckedNormal above.
  fTree->SetCheckState(hiddenNode, TCheckState::csCheckedDisabled);
  EXPECT_FALSE(fMapper->GetStateInView(hidden, S::vsChecked));
  // An element without a node is expandable and nothing else.
  EXPECT_TRUE(fMapper->GetStateInView(absent, S::vsExpandable));
  for (S s : {S::vsSelected, S::vsExpanded, S::vsVisible, S::vsChecked, S::vsInitialized})
    EXPECT_FALSE(fMapper->GetStateInView(absent, s));
}

TEST_F(MapperTest, ShortcutsReachTheCommandTarget) {
  fMapper = Make<TFolderDataTreeNodeMapper<IMetaDataFormatter>>(fTree.get());
  auto target = Make<TCommandTarget>();
  auto events = Make<TVTCommonEvents>(fTree.get(), target.Get(), nullptr);
  using A = TShellAction;
  // Paste needs no selection; the others do.
  EXPECT_TRUE(events->KeyDown(Qt::Key_V, Qt::ControlModifier));
  // No row is selected yet, so copy and delete are refused and leave no entry in Commands.
  EXPECT_FALSE(events->KeyDown(Qt::Key_C, Qt::ControlModifier));
  EXPECT_FALSE(events->KeyDown(Qt::Key_Delete, Qt::NoModifier));
  fTree->SetSelected(Show(Element("file.txt")), true);
  EXPECT_TRUE(events->KeyDown(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier));
  EXPECT_TRUE(events->KeyDown(Qt::Key_Delete, Qt::ShiftModifier));
  EXPECT_TRUE(events->KeyDown(Qt::Key_Delete, Qt::NoModifier));
  EXPECT_TRUE(events->KeyDown(Qt::Key_Return, Qt::AltModifier));
  EXPECT_TRUE(events->KeyDown(Qt::Key_Return, Qt::AltModifier | Qt::ShiftModifier));
  // One entry for each accepted key, in order: Ctrl+V, Ctrl+Shift+C, Shift+Delete, Delete,
  // Alt+Return, Alt+Shift+Return. Shift turns delete into the variant without undo and properties
  // into the default command.
  EXPECT_EQ(target->Commands,
            (std::vector<A>{A::saPaste, A::saCopy, A::saDeleteNoUndo, A::saDelete, A::saProperties, A::saDefault}));
  target->Commands.clear();
  // Read-only mode leaves opening and properties; deleting, cutting, copying the files, pasting
  // and renaming reach nothing.
  fOptions->SetReadOnlyMode(true);
  EXPECT_FALSE(events->KeyDown(Qt::Key_Delete, Qt::NoModifier));
  EXPECT_FALSE(events->KeyDown(Qt::Key_Delete, Qt::ShiftModifier));
  EXPECT_FALSE(events->KeyDown(Qt::Key_X, Qt::ControlModifier));
  EXPECT_FALSE(events->KeyDown(Qt::Key_C, Qt::ControlModifier));
  EXPECT_FALSE(events->KeyDown(Qt::Key_F2, Qt::NoModifier));
  // The result is left unchecked, since a key may be consumed without effect; the Commands
  // comparison below shows that no paste got through.
  events->KeyDown(Qt::Key_V, Qt::ControlModifier);
  EXPECT_TRUE(events->KeyDown(Qt::Key_Return, Qt::AltModifier));
  EXPECT_EQ(target->Commands, std::vector<A>{A::saProperties});
  // Read-only mode refuses editing for any row, so it has to be off before the check on the root
  // row can prove anything.
  fOptions->SetReadOnlyMode(false);
  // Roots are never renamed in place; incremental search ignores case and compares the typed part.
  auto root = Make<TTestElement>(fRoot.Get(), nullptr, "Documents");
  root->ChangeFolderStatesInterlocked({TFolderState::fsIsRoot}, {});
  PVirtualNode rootNode = Show(Ref<IMetaDataFormatter>(root));
  EXPECT_FALSE(events->Editing(rootNode, 0));
  // The result reads like a comparison, with 0 for a match: "docum" equals the first five letters
  // of "Documents" without regard to case, while "dz" already differs at its second letter.
  EXPECT_EQ(events->IncrementalSearch(rootNode, "docum"), 0);
  EXPECT_NE(events->IncrementalSearch(rootNode, "dz"), 0);
  events->Dispose();
}

TEST_F(MapperTest, RenamingAFileSelectsItsNameWithoutTheExtension) {
  fMapper = Make<TFolderDataTreeNodeMapper<IMetaDataFormatter>>(fTree.get());
  auto target = Make<TCommandTarget>();
  auto events = Make<TVTCommonEvents>(fTree.get(), target.Get(), nullptr);
  // Makes an element with a given attributes value, which decides how much of the name gets
  // selected. 16 selects the whole name, so "photos.d" keeps its dot; 32 and -1 stop before the
  // last dot, so "report.2024.txt" gives "report.2024".
  auto element = [&](const std::string& pName, int64_t pAttributes) {
    auto e = Make<TTestElement>(fRoot.Get(), nullptr, pName);
    e->PlainValues.emplace_back(TMetaDataHelper::FromViewType(TViewType::vt_Attributes), pAttributes);
    return Ref<IMetaDataFormatter>(e);
  };
  fTree->OnGetText = [&](PVirtualNode pNode, int) {
    return Query<IHierarchicalBase>(fTree->GetNodeRef<IInterface>(pNode))->GetFormattedString(
        TMetaDataHelper::FromViewType(TViewType::vt_Name));
  };
  PVirtualNode file = Show(element("report.2024.txt", 32));
  PVirtualNode folder = Show(element("photos.d", 16));
  PVirtualNode unknown = Show(element("notes.md", -1));
  QWidget parent;
  parent.show();
  struct TCase {
    PVirtualNode Node;
    std::string Selected;
  };
  // The editor starts with the name, whatever the row showed.
  for (TCase c : {TCase{file, "report.2024"}, TCase{folder, "photos.d"}, TCase{unknown, "notes"}}) {
    // The test owns the editor although it has a parent widget; it is deleted at the end of each
    // round, before the parent goes.
    std::unique_ptr<QWidget> editor(events->CreateEditor(c.Node, 0, &parent));
    auto* edit = qobject_cast<QLineEdit*>(editor.get());
    ASSERT_TRUE(edit) << fTree->OnGetText(c.Node, 0);
    edit->setText("shown text");
    edit->show();
    // Name and selection are set some time after the editor is created, even over the text put in
    // above, so the test polls for up to about a second.
    for (int i = 0; i < 100 && edit->selectedText().toStdString() != c.Selected; ++i) QTest::qWait(10);
    EXPECT_EQ(edit->selectedText().toStdString(), c.Selected) << edit->text().toStdString();
  }
  // Through the view, as F2 opens it (the test root has no operations that would allow it).
  events->OnCanRename = [](const Ref<IHierarchicalObject>&) { return true; };
  fTree->SetOption(toEditable, true);
  fTree->resize(300, 200);
  fTree->show();
  QApplication::setActiveWindow(fTree.get());
  fTree->SetSelected(file, true);
  EXPECT_TRUE(events->KeyDown(Qt::Key_F2, Qt::NoModifier));
  // The edit starts once a worker has answered that the name may change.
  QLineEdit* edit = nullptr;
  // CheckSynchronize brings the worker's answer to the main thread and qWait lets Qt create the
  // editor; without both the edit never appears. The limit is about 10 seconds.
  for (int i = 0; i < 1000 && !(edit = fTree->viewport()->findChild<QLineEdit*>()); ++i) {
    TMainThreadQueue::CheckSynchronize();
    QTest::qWait(10);
  }
  ASSERT_NE(edit, nullptr);
  for (int i = 0; i < 100 && edit->selectedText() != "report.2024"; ++i) QTest::qWait(10);
  EXPECT_EQ(edit->selectedText().toStdString(), "report.2024");
  // The open editor is closed and the focus returned, so that the next F2 starts from the tree and
  // not from inside an edit.
  fTree->closePersistentEditor(fTree->IndexOf(file));
  fTree->setFocus();
  // F2 on several rows goes to the bulk renamer with all of them.
  THierarchicalObjects renamed;
  events->OnBulkRename = [&](const THierarchicalObjects& pObjects) { renamed = pObjects; };
  // The file row is still selected from the single rename, so adding this one makes two, and the
  // bulk handler gets both.
  fTree->SetSelected(unknown, true);
  EXPECT_TRUE(events->KeyDown(Qt::Key_F2, Qt::NoModifier));
  EXPECT_EQ(renamed.size(), 2u);
  events->Dispose();
}

TEST_F(MapperTest, BeforeThePopupMenuColumnFitsIncludeCaptionsOnlyForAnEmptyListOrByOption) {
  fMapper = Make<TFolderDataTreeNodeMapper<IMetaDataFormatter>>(fTree.get());
  auto target = Make<TCommandTarget>();
  auto events = Make<TVTCommonEvents>(fTree.get(), target.Get(), nullptr);
  // sendEvent returns only after the handlers have run, so the option read next is what they left
  // behind.
  auto menu = [&] {
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), fTree->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(fTree.get(), &event);
    return fTree->HasOption(hoAutoResizeInclCaption);
  };
  fOptions->SetIncludeColumnHeaderWhenResizing(false);
  // Starting from off proves that the handler turns the option on for the empty list. With one row
  // it must turn it off again, and with the user's option set, on once more.
  fTree->SetOption(hoAutoResizeInclCaption, false);
  EXPECT_TRUE(menu()) << "empty";
  Show(Element("a.txt"));
  EXPECT_FALSE(menu());
  fOptions->SetIncludeColumnHeaderWhenResizing(true);
  EXPECT_TRUE(menu());
  // The options are saved when the binary ends.
  fOptions->SetIncludeColumnHeaderWhenResizing(false);
  events->Dispose();
}

TEST_F(MapperTest, ADoubleClickRunsTheDefaultCommandOnlyOnALeafRow) {
  fMapper = Make<TFolderDataTreeNodeMapper<IMetaDataFormatter>>(fTree.get());
  auto target = Make<TCommandTarget>();
  auto events = Make<TVTCommonEvents>(fTree.get(), target.Get(), nullptr);
  fTree->resize(300, 200);
  fTree->show();
  PVirtualNode leaf = Show(Element("a.txt"));
  PVirtualNode parentRow = Show(Element("group"));
  // The row is only marked as having children and no child node is added, so the mark alone keeps
  // the command from running.
  fTree->SetHasChildren(parentRow, true);
  auto doubleClick = [&](PVirtualNode pNode) {
    // The row's rectangle is in viewport coordinates and exists only once the tree is laid out,
    // which is why it was sized and shown first.
    QPoint point = pNode ? fTree->visualRect(fTree->IndexOf(pNode)).center() : QPoint(150, 190);
    QTest::mouseDClick(fTree->viewport(), Qt::LeftButton, Qt::NoModifier, point);
  };
  fTree->SetSelected(leaf, true);
  doubleClick(leaf);
  EXPECT_EQ(target->Commands, std::vector<TShellAction>{TShellAction::saDefault});
  target->Commands.clear();
  fTree->ClearSelection();
  fTree->SetSelected(parentRow, true);
  doubleClick(parentRow);
  EXPECT_TRUE(target->Commands.empty()) << "a row with children runs nothing";
  events->Dispose();
  // The same click on the leaf row ran a command above; after Dispose it must not.
  doubleClick(leaf);
  EXPECT_TRUE(target->Commands.empty()) << "no handler after Dispose";
}

TEST_F(MapperTest, StripedRowsAlternateTheBaseColourWithALightenedScrollBarColour) {
  const TColor window = ColorToRGB(static_cast<TColor>(0xFF000000u));
  // The track is darker than the window, so that the lightened stripe stays below white.
  const TColor track = GetScrollBarColor();
  // Qt's darker(120) divides the brightness by 1.2.
  EXPECT_EQ(track, FromQColor(ToQColor(window).darker(120)));
  EXPECT_LT(TColorHelper::Luminance(track), TColorHelper::Luminance(window));
  auto lighter = [&](int pStep) { return TColorHelper::IncreaseRgbValues(track, pStep, pStep, pStep); };
  // Even rows return the given base colour unchanged. Odd rows ignore it and derive their colour
  // from the scroll bar track, lightened by 38 per channel in the light style and by 10 in the
  // dark one.
  EXPECT_EQ(GetAlternatingRowColor(0, 0x123456), 0x123456);
  EXPECT_EQ(GetAlternatingRowColor(2, 0x123456), 0x123456);
  fOptions->SetUIStyle(TUIStyle::Light);
  EXPECT_EQ(GetAlternatingRowColor(1, 0x123456), lighter(38));
  fOptions->SetUIStyle(TUIStyle::Dark);
  EXPECT_EQ(GetAlternatingRowColor(1, 0x123456), lighter(10));
}

// Dark text gets 178 added to each channel, light text gets 178 taken away, with 0 as the floor:
// (100, 200, 250) becomes (0, 22, 72). The direction is chosen once for the whole colour, or the
// channel of 100 would have gone up.
TEST(RowColors, DisabledRowsAreDimmedTowardsTheMiddle) {
  struct TCase {
    QColor Text, Dimmed;
  } cases[] = {{QColor(0, 0, 0), QColor(178, 178, 178)},
               {QColor(20, 40, 60), QColor(198, 218, 238)},
               {QColor(255, 255, 255), QColor(77, 77, 77)},
               {QColor(100, 200, 250), QColor(0, 22, 72)}};
  for (const TCase& c : cases) EXPECT_EQ(GetDimmedTextColor(c.Text), c.Dimmed) << c.Text.name().toStdString();
}

TEST_F(MapperTest, ADragCarriesTheSelectedFilesAndRenamingAsksTheRoot) {
  fMapper = Make<TFolderDataTreeNodeMapper<IMetaDataFormatter>>(fTree.get());
  auto target = Make<TCommandTarget>();
  auto events = Make<TVTCommonEvents>(fTree.get(), target.Get(), nullptr);
  auto file = Element("file.txt");
  PVirtualNode node = Show(file);
  QMimeData empty;
  EXPECT_FALSE(events->CreateDataObject(empty)) << "nothing selected";
  fTree->SetSelected(node, true);
  QModelIndex index = fTree->IndexOf(node);
  EXPECT_TRUE(fTree->model()->flags(index).testFlag(Qt::ItemIsDragEnabled));
  // Qt leaves the returned object to the caller, hence the unique_ptr.
  std::unique_ptr<QMimeData> data(fTree->model()->mimeData({index}));
  ASSERT_TRUE(data);
  ASSERT_EQ(data->urls().size(), 1);
  EXPECT_EQ(data->urls().front().toLocalFile().toStdString(), Query<IHierarchicalObject>(file)->GetFullPath());
  std::function<void(bool)> modes[] = {[&](bool pOn) { fOptions->SetReadOnlyMode(pOn); },
                                       [&](bool pOn) { fOptions->SetRestrictedMode(pOn); }};
  // Each mode is switched off before the next one is tried, so each has to block the drag and the
  // edit on its own.
  for (const auto& restrict : modes) {
    restrict(true);
    std::unique_ptr<QMimeData> none(fTree->model()->mimeData({index}));
    EXPECT_FALSE(none) << "no drag in restricted or read-only mode";
    EXPECT_FALSE(events->Editing(node, 0));
    restrict(false);
  }
  // The test root offers no operations, so its elements may not be renamed; a check of the
  // presenter's own answers instead. The answer comes from a worker: the view never waits for it,
  // and the edit starts once it allows the rename.
  fTree->SetOption(toEditable, true);
  fTree->resize(300, 200);
  fTree->show();
  auto editing = [&] {
    // Waits for up to about a second. The refused case uses the full time, since only waiting it
    // out can show that no edit starts.
    for (int i = 0; i < 100 && !fTree->IsEditing(); ++i) {
      TMainThreadQueue::CheckSynchronize();
      QTest::qWait(10);
    }
    return fTree->IsEditing();
  };
  fTree->edit(index);
  EXPECT_FALSE(editing());
  // Both sides are references of the same interface type, so comparing the raw pointers compares
  // the objects.
  events->OnCanRename = [&](const Ref<IHierarchicalObject>& pObject) { return pObject.Get() == Query<IHierarchicalObject>(file).Get(); };
  // Editing says no at first even though the rename is allowed, because the answer is still with
  // the worker. Once it arrives the edit is started again, which the next check waits for.
  EXPECT_FALSE(events->Editing(node, 0));
  EXPECT_TRUE(editing());
  events->Dispose();
}
