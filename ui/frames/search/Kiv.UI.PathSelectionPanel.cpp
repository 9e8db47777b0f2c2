/*
 * Keeps a row of checkable path labels sorted by locale, lets the user add, edit, remove and
 * import paths, and reports changes through callbacks. Additions pass through AddPath, which
 * cleans and checks the text, then AddPathLabel, which merges or inserts the label and lays out
 * the row; labels that do not fit are mirrored in a popup. Editing swaps the row for a line edit
 * with a suggestion list, whose existence is the editing flag. Typed text goes to a background
 * directory search through a locked shared state, and its result returns by the main-thread queue.
 */
#include "ui/frames/search/Kiv.UI.PathSelectionPanel.h"

#include "ui/controls/Kiv.Clipboard.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.Localization.h"
#include "lib/io/Kiv.Net.URL.h"
#include "lib/core/Kiv.Shell.Services.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/frames/filterbar/Kiv.UI.CustomStyleEdit.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "ui/controls/Kiv.UI.ImageList.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/concurrency/Kiv.ThreadUtils.h"
#include "ui/controls/KivControls.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFrame>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace kiv {

namespace {

std::string T(const char* pText) { return TLocalization::Translate(pText); }
QString QT(const char* pText) { return QString::fromStdString(TLocalization::Translate(pText)); }

// Upper bound of fRecentPaths, the list offered as suggestions before anything is typed.
constexpr int kMaxRecentPaths = 32;
constexpr int kLabelMaxWidth = 300;

void ShowPanelError(const std::string& pMessage) {
  TDialog::ShowError(pMessage, TKivDialogType::dtError, {TKivDialogButton::dbClose}, TKivDialogResult::drClose);
}

// Reads a text file into its non-empty lines and returns an empty list when the file cannot be
// opened. Binary mode leaves carriage returns in place, so they are cut by hand: "/home\r\n" gives
// "/home".
std::vector<std::string> ReadLines(const std::string& pFileName) {
  std::vector<std::string> lines;
  std::ifstream in(pFileName, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The UTF-8 byte order mark is looked for only until a first line has been kept. Left in
    // place, it would become part of the first path.
    if (lines.empty() && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

} // namespace

// Strong focus lets a label be reached by Tab and by click, which the F2, Delete and Ctrl+Enter
// handling in PathLabelKey depends on.
TPathLabelEx::TPathLabelEx(QWidget* pParent) : TKivPathLabel(pParent) {
  ExecuteOnDblClick = false;
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
}

// Sets the check state and notifies only on a real change, so setting the same value twice raises
// one event. Code that wants no notification calls SetChecked directly, as CreatePathLabel does.
void TPathLabelEx::ChangeChecked(bool pValue) {
  if (Checked() == pValue) return;
  SetChecked(pValue);
  if (OnCheckStateChanged) OnCheckStateChanged();
}

// What the completion worker may touch. Lock guards Text, which the main thread writes and the
// worker reads; Panel is read only in the queued callback and is null once the panel is being
// destroyed.
struct TKivPathSelectionPanel::TShared {
  std::mutex Lock;
  std::string Text;
  TKivPathSelectionPanel* Panel = nullptr;
};

TKivPathSelectionPanel::TKivPathSelectionPanel(QWidget* pParent) : TKivRoundablePanel(pParent) {
  setObjectName("PathSelectionPanel");
  DrawFocusedState = true;
  SetStyle(TPanelStyle::Normal);
  setCursor(Qt::IBeamCursor);
  setMinimumHeight(ScaleByPPI(this, 32));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

  fContentPanel = new QWidget(this);
  fContentPanel->setObjectName("ContentPanel");
  fContentPanel->setCursor(Qt::IBeamCursor);
  // The content widget covers most of the panel, so clicks on its empty space arrive there and are
  // picked up in eventFilter.
  fContentPanel->installEventFilter(this);

  fEllipsis = new QPushButton(">", this);
  fEllipsis->setObjectName("EllipsisButton");
  fEllipsis->setFocusPolicy(Qt::NoFocus);
  fEllipsis->setFlat(true);
  fEllipsis->hide();
  // Editing has to end before the popup is built: while the content panel is hidden none of its
  // labels is visible, and ShowOverflowPopup would list them all as overflowing.
  QObject::connect(fEllipsis, &QPushButton::clicked, this, [this] {
    if (IsEditing()) EndEdit(true);
    if (fOverflowPopup)
      CloseOverflowPopup();
    else
      ShowOverflowPopup();
  });

  fAddNewButton = new QPushButton(TKivIcons::Get("list-add"), QT("&Add search path"), fContentPanel);
  fAddNewButton->setObjectName("add_new_button");
  fAddNewButton->setToolTip(QT("Opens a dialog that allows to select a new path."));
  fAddNewButton->setFlat(true);
  fAddNewButton->setCursor(Qt::ArrowCursor);
  QObject::connect(fAddNewButton, &QPushButton::clicked, this, [this] { BrowseForPath(); });
  auto* addShortcut = new QAction(this);
  // The keypad modifier limits this to the plus key of the number pad. Its window-wide context
  // makes it work wherever the focus is in the window, unlike F4 below, which needs the focus
  // inside the panel.
  addShortcut->setShortcut(QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Plus)));
  addShortcut->setShortcutContext(Qt::WindowShortcut);
  QObject::connect(addShortcut, &QAction::triggered, this, [this] { BrowseForPath(); });
  QWidget::addAction(addShortcut);
  auto* editShortcut = new QAction(this);
  editShortcut->setObjectName("EditNewPathAction");
  editShortcut->setShortcut(QKeySequence(Qt::Key_F4));
  editShortcut->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  QObject::connect(editShortcut, &QAction::triggered, this, [this] {
    if (!IsEditing()) EditPath(nullptr);
  });
  QWidget::addAction(editShortcut);

  fRemovePathLabelButton = new QToolButton(fContentPanel);
  fRemovePathLabelButton->setObjectName("remove_pathlabel_button");
  fRemovePathLabelButton->setAutoRaise(true);
  fRemovePathLabelButton->setIcon(TKivIcons::Get("window-close", QStyle::SP_TitleBarCloseButton));
  fRemovePathLabelButton->setToolTip(QT("Remove"));
  fRemovePathLabelButton->setCursor(Qt::ArrowCursor);
  fRemovePathLabelButton->setFocusPolicy(Qt::NoFocus);
  fRemovePathLabelButton->hide();
  // The path is copied before anything else because DeletePathFromPanel resets fRemoveTarget when
  // that label goes.
  QObject::connect(fRemovePathLabelButton, &QToolButton::clicked, this, [this] {
    if (!fRemoveTarget) return;
    const std::string path = fRemoveTarget->Path();
    fRemovePathLabelButton->hide();
    DeletePathFromPanel(path);
  });

  fEditPanel = new TKivCustomStyleEdit(this);
  fEditPanel->setObjectName("PathEdit");
  fEditPanel->setPlaceholderText(QT("Example: /home/"));
  fEditPanel->TextHintShowFocused = true;
  fEditPanel->setClearButtonEnabled(true);
  fEditPanel->hide();
  // Needed for Enter, Escape and the arrow keys, and for noticing that the edit has lost the
  // focus.
  fEditPanel->installEventFilter(this);
  QObject::connect(fEditPanel, &QLineEdit::textChanged, this, [this] { EditPanelChange(); });

  // The worker sees the typed text and the panel only through the shared state; a panel that
  // has gone takes no result.
  fShared = std::make_shared<TShared>();
  fShared->Panel = this;
  // A weak pointer, so a pending search does not keep the state alive after the panel has released
  // it.
  std::weak_ptr<TShared> shared = fShared;
  fEditChangeUpdateAggregator = Make<TUpdateAggregator>(
      [shared] {
        std::string text;
        if (std::shared_ptr<TShared> s = shared.lock()) {
          // The lock covers only the copy of the text. The directory search that follows can be
          // slow and would otherwise block typing, since EditPanelChange takes the same lock on
          // the main thread.
          std::lock_guard lock(s->Lock);
          text = s->Text;
        } else {
          return;
        }
        std::vector<std::string> paths = GetAutoCompletePaths(text);
        // The widgets belong to the main thread, so the result is handed over there. Both the
        // state and its Panel pointer are tested again, because the panel may have gone during the
        // search.
        TMainThreadQueue::Queue([shared, paths] {
          if (std::shared_ptr<TShared> alive = shared.lock())
            if (alive->Panel) alive->Panel->AutoCompleted(paths);
        });
      },
      true, 200, true);

  fPanelPopupMenu = new QMenu(this);
  QAction* clipboard = fPanelPopupMenu->addAction(QT("Import paths from clipboard"));
  clipboard->setObjectName("ImportPathsFromClipboardAction");
  clipboard->setStatusTip(QT("Import all paths currently contained in the clipboard into the list."));
  QObject::connect(clipboard, &QAction::triggered, this, [this] { ImportFromClipboard(); });
  QAction* file = fPanelPopupMenu->addAction(QT("Import paths from file..."));
  file->setObjectName("ImportPathsFromFileAction");
  file->setStatusTip(QT("Opens a text file with paths and adds them to the list."));
  QObject::connect(file, &QAction::triggered, this, [this] { ImportFromFile(); });
  fPanelPopupMenu->addSeparator();
  QAction* clear = fPanelPopupMenu->addAction(QT("&Clear search paths"));
  clear->setObjectName("ClearSearchPathsAction");
  clear->setStatusTip(QT("Removes all paths from the panel"));
  // Clear raises a change for each checked path it removes; the extra call also tells the owner
  // when only unchecked paths were removed.
  QObject::connect(clear, &QAction::triggered, this, [this] {
    Clear();
    RaiseChange();
  });

  fDropFiles = Make<TKivDropFiles>(this);
  fDropFiles->OnDragOver = [](QPoint, TKivDropEffect& pEffect) { pEffect = TKivDropEffect::deMove; };
  fDropFiles->OnDrop = [this](TKivDropFiles* pSender, QPoint, TKivDropEffect) { AddPaths(pSender->DroppedFiles()); };
  LayoutPathLabels();
}

// Order matters. The flags first turn DeletePathFromPanel and RaiseChange into no-ops, then the
// aggregator is disposed of and Panel is cleared so that results still queued find nothing to
// call. The suggestion list is deleted by hand because its parent is the window, not this panel.
TKivPathSelectionPanel::~TKivPathSelectionPanel() {
  fDestroying = true;
  fSuppressChangeEvents = true;
  fEditChangeUpdateAggregator->Dispose();
  fShared->Panel = nullptr;
  CloseOverflowPopup();
  delete fSuggestions.data();
}

// Judges the form of a path only and never looks at the disk. URLs, "::{" names and paths with two
// leading backslashes are accepted without the character check below.
bool TKivPathSelectionPanel::IsValidPath(const std::string& pPath) {
  if (TURL::IsURL(pPath) || pPath.rfind("::{", 0) == 0 || pPath.rfind("\\\\", 0) == 0) return true;
  // The drive-letter rule speaks of the other system's form only: a colon is an ordinary
  // character of a path that begins with "/".
  const size_t colon = pPath.find(':');
  // An empty path has no colon, so pPath[0] is not read for it. "C:\data" passes with the colon at
  // index 1 after a letter, "ab:c" fails with it at index 2, and "/a:b" skips the rule.
  if (colon != std::string::npos && pPath[0] != '/') {
    const unsigned char first = static_cast<unsigned char>(pPath[0]);
    if (colon != 1 || !((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z'))) return false;
  }
  // The cast matters for UTF-8: where char is signed, the bytes of non-ASCII letters are negative
  // and would count as control characters below 32.
  return std::none_of(pPath.begin(), pPath.end(), [](char c) {
    return c == '"' || c == '*' || c == '<' || c == '>' || c == '?' || c == '|' || static_cast<unsigned char>(c) < 32;
  });
}

// The entry point for a single path from a dialog, an import, a drop or the edit. Empty input is
// ignored silently, while a malformed path is reported and not added.
void TKivPathSelectionPanel::AddPath(const std::string& pPath, bool pChecked) {
  if (pPath.empty()) return;
  std::string path = pPath;
  // Quotes go before the check, since IsValidPath rejects them. A pasted "/my files" in quotes is
  // thus accepted, and a text of quotes alone counts as empty.
  path.erase(std::remove(path.begin(), path.end(), '"'), path.end());
  if (path.empty()) return;
  if (!IsValidPath(path)) {
    ShowPanelError(Format(T("The path \"%s\" is not valid."), {path}));
    return;
  }
  AddPathLabel(path, pChecked);
}

// A leading minus marks a path that is added unchecked: "-/tmp" adds /tmp without its check mark.
// A lone "-" leaves an empty path, which AddPath ignores.
void TKivPathSelectionPanel::AddPaths(const std::vector<std::string>& pPaths) {
  for (const std::string& path : pPaths) {
    if (!path.empty() && path[0] == '-')
      AddPath(path.substr(1), false);
    else
      AddPath(path, true);
  }
}

// Looks the path up with SamePath rather than by plain text, the same test DeletePathFromPanel
// uses, so both agree on what a duplicate is. Returns null when there is none.
TPathLabelEx* TKivPathSelectionPanel::Entry(const std::string& pPath) const {
  for (TPathLabelEx* entry : fEntries)
    if (SamePath(entry->Path(), pPath)) return entry;
  return nullptr;
}

// Keeps one label per path. For a path already present only the check state is taken over: no
// label is made, the recent list stays as it is and OnAddPath is not called.
void TKivPathSelectionPanel::AddPathLabel(const std::string& pPath, bool pChecked) {
  if (TPathLabelEx* existing = Entry(pPath)) {
    existing->ChangeChecked(pChecked);
    return;
  }
  // After every entry that sorts before the new path.
  size_t index = 0;
  const QString key = QString::fromStdString(pPath);
  // The scan runs to the end and keeps the position after the last entry that sorts lower. With /a
  // and /c present, /b compares greater than /a only, so the index is 1 and it lands between them.
  for (size_t i = 0; i < fEntries.size(); ++i)
    if (QString::localeAwareCompare(key, QString::fromStdString(fEntries[i]->Path())) > 0) index = i + 1;
  TPathLabelEx* label = CreatePathLabel(fContentPanel, pPath, pChecked);
  fEntries.insert(fEntries.begin() + static_cast<std::ptrdiff_t>(index), label);
  // Attached after CreatePathLabel has set the initial state, so creating the label raises nothing
  // by itself; the RaiseChange below does that for a checked path.
  label->OnCheckStateChanged = [this] {
    if (!fSuppressChangeEvents) RaiseChange();
  };
  // Tab order follows the row.
  for (size_t i = 1; i < fEntries.size(); ++i) QWidget::setTabOrder(fEntries[i - 1], fEntries[i]);
  if (!fEntries.empty()) QWidget::setTabOrder(fEntries.back(), fAddNewButton);
  // Moves the path to the front of the recent list, newest first. The earlier copy is removed
  // first so it is not offered twice, and the oldest entry drops off beyond the limit.
  fRecentPaths.erase(std::remove(fRecentPaths.begin(), fRecentPaths.end(), pPath), fRecentPaths.end());
  fRecentPaths.insert(fRecentPaths.begin(), pPath);
  if (fRecentPaths.size() > kMaxRecentPaths) fRecentPaths.resize(kMaxRecentPaths);
  LayoutPathLabels();
  // An unchecked path raises no change. OnAddPath comes for either kind and ignores
  // fSuppressChangeEvents, so it also fires when EndEdit puts an edited path back.
  if (pChecked) RaiseChange();
  if (OnAddPath) OnAddPath(pPath);
}

// Builds a label with its state set but not yet entered in fEntries; AddPathLabel does that and
// decides its place. The width set here is kept by LayoutPathLabels, which changes only position
// and height.
TPathLabelEx* TKivPathSelectionPanel::CreatePathLabel(QWidget* pContainer, const std::string& pPath, bool pChecked) {
  auto* label = new TPathLabelEx(pContainer);
  label->setObjectName("PathLabel");
  label->SetShowCheckbox(true);
  label->SetChecked(pChecked);
  label->SetDisplayType(IsRootDirectory(pPath) ? TDisplayType::dtDisplayName : TDisplayType::dtAuto);
  label->SetPath(pPath);
  // The width is the text plus 64, held between 100 and 300 before scaling: a text of 20 gives 84,
  // raised to 100, one of 150 gives 214, and one of 400 is cut to 300.
  const int text = label->fontMetrics().horizontalAdvance(QString::fromStdString(pPath));
  // Room for the check box and the icon beside the text.
  label->resize(std::clamp(text + ScaleByPPI(label, 64), ScaleByPPI(label, 100), ScaleByPPI(label, kLabelMaxWidth)),
                fContentPanel->height() > 0 ? fContentPanel->height() : ScaleByPPI(label, 26));
  // Clicks, keys and hovering on the label are handled by the panel, in eventFilter.
  label->installEventFilter(this);
  label->show();
  return label;
}

// Removes the label of a path; an unknown path does nothing. A change is raised only if the entry
// was checked, since the removal is reported by unchecking it.
void TKivPathSelectionPanel::DeletePathFromPanel(const std::string& pPath) {
  if (fDestroying) return;
  auto it = std::find_if(fEntries.begin(), fEntries.end(), [&](TPathLabelEx* e) { return SamePath(e->Path(), pPath); });
  if (it == fEntries.end()) return;
  TPathLabelEx* entry = *it;
  // The remove button must not keep pointing at a label that is about to be destroyed.
  if (fRemoveTarget == entry) {
    fRemoveTarget = nullptr;
    fRemovePathLabelButton->hide();
  }
  // Unchecking first tells the owner that a checked path went.
  entry->ChangeChecked(false);
  fEntries.erase(it);
  entry->removeEventFilter(this);
  entry->hide();
  // Deferred because the call can come from an event of this very label, such as the Delete key,
  // and the label has to outlive that handler.
  entry->deleteLater();
  LayoutPathLabels();
  update();
}

void TKivPathSelectionPanel::Clear() {
  // Works on a copy of the paths, because each removal changes fEntries and would upset a loop
  // over it.
  const std::vector<std::string> paths = GetPathsInPanel(TMarkState::ms_All);
  for (const std::string& path : paths) DeletePathFromPanel(path);
}

// Returns the paths in row order, including those that are hidden for lack of room.
std::vector<std::string> TKivPathSelectionPanel::GetPathsInPanel(TMarkState pMarkState) const {
  std::vector<std::string> paths;
  for (TPathLabelEx* entry : fEntries) {
    if (pMarkState == TMarkState::ms_All)
      paths.push_back(entry->Path());
    else if (pMarkState == TMarkState::ms_Checked) {
      if (entry->Checked()) paths.push_back(entry->Path());
    } else if (pMarkState == TMarkState::ms_UnChecked) {
      if (!entry->Checked()) paths.push_back(entry->Path());
    } else {
      throw ENotImplemented("The given mark state could not be handled");
    }
  }
  return paths;
}

// The gate to OnChange. EditPath and EndEdit close it while they take out or put back the edited
// path, which is no change for the owner.
void TKivPathSelectionPanel::RaiseChange() {
  if (!fSuppressChangeEvents && OnChange) OnChange();
}

// A BrowseForLocation callback, when set, replaces the system dialog. An empty result means
// nothing was chosen.
void TKivPathSelectionPanel::BrowseForPath() {
  std::string path;
  if (BrowseForLocation)
    path = BrowseForLocation();
  else
    path = QFileDialog::getExistingDirectory(this, QT("Select a search location")).toStdString();
  if (path.empty()) return;
  AddPath(path, true);
}

void TKivPathSelectionPanel::ImportFromClipboard() {
  std::vector<std::string> paths;
  // A clipboard that cannot be had leaves the list empty and ends in the same message as one
  // without paths.
  if (TClipboard* clipboard = GetClipboardSafe(true)) paths = GetPathsFromClipboard(*clipboard);
  if (paths.empty()) {
    ShowPanelError(T("Clipboard does not contain any valid paths."));
    return;
  }
  AddPaths(paths);
}

void TKivPathSelectionPanel::ImportFromFile() {
  std::string file;
  if (ChooseImportFile)
    file = ChooseImportFile();
  else
    file = QFileDialog::getOpenFileName(this, QT("Importing path list from file"), {},
                                        QT("Text files") + " (*.txt);;" + QT("CSV files") + " (*.csv);;" + QT("All files") + " (*)")
               .toStdString();
  if (file.empty()) return;
  // Lines follow the rules of AddPaths, so a file can mark a path as unchecked with a leading
  // minus.
  AddPaths(ReadLines(file));
}

// ---- layout ----------------------------------------------------------------------------------

void TKivPathSelectionPanel::resizeEvent(QResizeEvent* pEvent) {
  TKivRoundablePanel::resizeEvent(pEvent);
  if (fOverflowPopup) CloseOverflowPopup();
  // Handed to ExecuteLater because ending the edit swaps widgets and lays out the row again, which
  // is kept out of the resize event. EndEdit checks for itself whether editing is still on.
  if (IsEditing())
    ExecuteLater(this, [this] { EndEdit(true); });
  LayoutPathLabels();
}

// Places the whole row and must run after any change to fEntries, the panel size or the editing
// state. Labels and the add button use coordinates of fContentPanel; the edit and the ">" button
// use those of the panel.
void TKivPathSelectionPanel::LayoutPathLabels() {
  const QRect area = ClientArea().adjusted(2, 2, -2, -2);
  const int ellipsisWidth = ScaleByPPI(this, 30);
  fContentPanel->setGeometry(area);
  const int h = area.height();
  const int addLeft = ScaleByPPI(this, 20);
  fAddNewButton->adjustSize();
  const int addWidth = fAddNewButton->width() + addLeft;
  // With the ">" button the row is narrower; decide once with and once without it.
  auto fits = [&](int pLimit) {
    // Counts the leading labels that fit, each with 4 in front and 12 behind. Unscaled, three
    // labels of 100 need 116 each: a limit of 250 takes two, so there is overflow, and the second
    // pass with 30 less, 220, takes one.
    int x = 0;
    size_t shown = 0;
    for (TPathLabelEx* entry : fEntries) {
      const int w = entry->width() + ScaleByPPI(this, 4) + ScaleByPPI(this, 12);
      if (x + w >= pLimit) break;
      x += w;
      ++shown;
    }
    return shown;
  };
  size_t shown = fits(area.width() - addWidth);
  const bool overflow = shown < fEntries.size();
  if (overflow) shown = fits(area.width() - addWidth - ellipsisWidth);
  int x = 0;
  for (size_t i = 0; i < fEntries.size(); ++i) {
    TPathLabelEx* entry = fEntries[i];
    // Visibility also serves as the record of what overflowed: ShowOverflowPopup lists the labels
    // hidden here.
    entry->setVisible(i < shown);
    if (i < shown) {
      x += ScaleByPPI(this, 4);
      entry->setGeometry(x, 0, entry->width(), h);
      x += entry->width() + ScaleByPPI(this, 12);
    }
  }
  // While editing, the edit takes the row.
  fEditPanel->setGeometry(area.adjusted(0, 0, overflow ? -ellipsisWidth : 0, 0));
  // Follows the last shown label. Both passes above already set aside its width and left gap, so
  // it does not run under the ">" button while there is room for it at all.
  fAddNewButton->setGeometry(x + addLeft, (h - fAddNewButton->height()) / 2, fAddNewButton->width(), fAddNewButton->height());
  fAddNewButton->show();
  fEllipsis->setVisible(overflow);
  // QRect::right() is the last column inside the rectangle, hence the 1 added to get the true
  // edge.
  fEllipsis->setGeometry(area.right() + 1 - ellipsisWidth, area.top(), ellipsisWidth, h);
}

// Shows the single shared remove button beside the label under the mouse, and remembers that label
// as the target of the click. Any label that cannot take it hides the button and clears the
// target.
void TKivPathSelectionPanel::PlaceRemoveButton(TPathLabelEx* pLabel) {
  if (IsEditing() || !pLabel || !pLabel->isVisible() || pLabel->parentWidget() != fContentPanel) {
    fRemovePathLabelButton->hide();
    fRemoveTarget = nullptr;
    return;
  }
  fRemoveTarget = pLabel;
  const int size = ScaleByPPI(this, 12);
  // The button fills the gap of 12 that LayoutPathLabels leaves after each label, so it does not
  // cover the next one.
  fRemovePathLabelButton->setGeometry(pLabel->geometry().right() + 1, pLabel->geometry().top() + ScaleByPPI(this, 1), size, size);
  fRemovePathLabelButton->show();
  fRemovePathLabelButton->raise();
}

// ---- overflow ----------------------------------------------------------------------------------

void TKivPathSelectionPanel::ShowOverflowPopup() {
  // Builds the popup anew each time from the labels that are hidden at this moment. Its rows hold
  // copies; the originals stay in fEntries and remain the real state.
  if (fOverflowPopup || !window()) return;
  fOverflowPopup = new QFrame(this, Qt::Popup);
  fOverflowPopup->setObjectName("OverflowPathsPopupPanel");
  fOverflowPopup->setFrameShape(QFrame::StyledPanel);
  fOverflowPopup->setAttribute(Qt::WA_DeleteOnClose);
  auto* outer = new QVBoxLayout(fOverflowPopup);
  outer->setContentsMargins(2, 2, 2, 2);
  auto* scroll = new QScrollArea(fOverflowPopup);
  outer->addWidget(scroll);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto* list = new QWidget(scroll);
  list->setObjectName("OverflowPathsStackPanel");
  fOverflowList = new QVBoxLayout(list);
  fOverflowList->setContentsMargins(2, 2, 2, 2);
  fOverflowList->setSpacing(2);
  for (TPathLabelEx* entry : fEntries) {
    if (entry->isVisible()) continue;
    const std::string path = entry->Path();
    auto* row = new QWidget(list);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    auto* copy = new TPathLabelEx(row);
    copy->setObjectName("OverflowPathLabel");
    copy->SetShowCheckbox(true);
    copy->SetChecked(entry->Checked());
    copy->SetDisplayType(IsRootDirectory(path) ? TDisplayType::dtDisplayName : TDisplayType::dtAuto);
    copy->SetPath(path);
    copy->setFixedHeight(ScaleByPPI(this, 26));
    // The original is looked up by path instead of being captured, because it may be removed while
    // the popup is open. Its own ChangeChecked then raises the change.
    copy->OnCheckStateChanged = [this, copy, path] {
      if (TPathLabelEx* original = Entry(path)) original->ChangeChecked(copy->Checked());
    };
    auto* remove = new QToolButton(row);
    remove->setAutoRaise(true);
    remove->setIcon(TKivIcons::Get("window-close", QStyle::SP_TitleBarCloseButton));
    remove->setToolTip(QT("Remove"));
    QObject::connect(remove, &QToolButton::clicked, this, [this, row, path] {
      DeletePathFromPanel(path);
      // deleteLater leaves the row among the popup's children for a while. The mark lets
      // OverflowEntries skip it, so the test below sees at once that the last row went.
      row->setProperty("removed", true);
      row->hide();
      row->deleteLater();
      if (fOverflowPopup && OverflowEntries().empty()) CloseOverflowPopup();
    });
    rowLayout->addWidget(copy, 1);
    rowLayout->addWidget(remove);
    fOverflowList->addWidget(row);
  }
  fOverflowList->addStretch(1);
  scroll->setWidget(list);
  const int width = ScaleByPPI(this, 300);
  const int rows = static_cast<int>(OverflowEntries().size());
  // Each row takes 26 plus 2, and 18 more go to the margins, up to a limit of 300. Unscaled, 3
  // rows give 102, while 11 rows would need 326 and scroll within 300.
  const int height = std::min(rows * (ScaleByPPI(this, 26) + 2) + ScaleByPPI(this, 18), ScaleByPPI(this, 300));
  // The negative offset lines up the right edge of the popup with that of the ">" button, so it
  // opens to the left.
  const QPoint at = fEllipsis->mapToGlobal(QPoint(fEllipsis->width() - width, fEllipsis->height()));
  fOverflowPopup->setGeometry(at.x(), at.y(), width, height);
  fOverflowPopup->show();
}

void TKivPathSelectionPanel::CloseOverflowPopup() {
  if (!fOverflowPopup) return;
  QPointer<QFrame> popup = fOverflowPopup;
  // The members are cleared before hiding, so code run by the hide already finds no popup.
  // Deletion is deferred because a remove button inside the popup can be what closes it.
  fOverflowPopup = nullptr;
  fOverflowList = nullptr;
  popup->hide();
  popup->deleteLater();
}

// The copies whose rows have not been removed; empty when no popup is open.
std::vector<TPathLabelEx*> TKivPathSelectionPanel::OverflowEntries() const {
  std::vector<TPathLabelEx*> copies;
  if (!fOverflowPopup) return copies;
  for (TPathLabelEx* copy : fOverflowPopup->findChildren<TPathLabelEx*>("OverflowPathLabel"))
    if (!copy->parentWidget()->property("removed").toBool()) copies.push_back(copy);
  return copies;
}

// ---- editing -----------------------------------------------------------------------------------

bool TKivPathSelectionPanel::IsEditing() const { return !fSuggestions.isNull(); }

// Null outside editing, as the list lives from EditPath to EndEdit.
QListWidget* TKivPathSelectionPanel::SuggestionList() const { return fSuggestions.data(); }

// Lists the folders that could complete the typed text. It runs on the worker, so it must not
// touch the panel or its widgets. Texts shorter than two characters give nothing.
std::vector<std::string> TKivPathSelectionPanel::GetAutoCompletePaths(const std::string& pText) {
  std::vector<std::string> paths;
  if (pText.size() < 2) return paths;
  const size_t slash = pText.rfind('/');
  std::string folder, partial;
  // Splits at the last slash: "/home/al" searches "/home/" for names beginning with "al". With the
  // slash at the start or the end the text is taken as a folder itself, so "/home" and "/home/"
  // both list all folders of "/home/".
  if (slash != std::string::npos && slash != 0 && slash + 1 != pText.size()) {
    folder = pText.substr(0, slash + 1);
    partial = pText.substr(slash + 1);
  } else {
    folder = pText.back() == '/' ? pText : pText + "/";
  }
  // The error_code overloads keep file system errors from throwing on the worker; a failure simply
  // yields the entries found so far.
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return paths;
  const QString prefix = QString::fromStdString(partial);
  for (std::filesystem::directory_iterator it(folder, std::filesystem::directory_options::skip_permission_denied, error), end;
       !error && it != end; it.increment(error)) {
    // A separate error code, so one entry whose type cannot be read is skipped without ending the
    // loop.
    std::error_code kind;
    if (!it->is_directory(kind)) continue;
    const std::string name = it->path().filename().string();
    if (!partial.empty() && !QString::fromStdString(name).startsWith(prefix, Qt::CaseInsensitive)) continue;
    paths.push_back(folder + name);
  }
  return paths;
}

std::vector<std::string> TKivPathSelectionPanel::Suggestions() const {
  std::vector<std::string> paths;
  if (fSuggestions)
    for (int i = 0; i < fSuggestions->count(); ++i) paths.push_back(fSuggestions->item(i)->text().toStdString());
  return paths;
}

// Starts editing the label's path, or a new path when pLabel is null. Does nothing while editing
// is already on or when the label is read-only.
void TKivPathSelectionPanel::EditPath(TPathLabelEx* pLabel) {
  if (IsEditing()) return;
  if (pLabel && pLabel->ReadOnly) return;
  CloseOverflowPopup();
  fRemovePathLabelButton->hide();
  fRemoveTarget = nullptr;
  // The list hangs below the panel in its window.
  fSuggestions = new QListWidget(window());
  fSuggestions->setObjectName("SuggestionsPopup");
  fSuggestions->setFocusPolicy(Qt::NoFocus);
  fSuggestions->setFrameShape(QFrame::Box);
  // The text is copied because the item dies with the list, and the work is put off so that the
  // list is not taken down inside its own click signal.
  QObject::connect(fSuggestions, &QListWidget::itemClicked, this, [this](QListWidgetItem* pItem) {
    const std::string path = pItem->text().toStdString();
    ExecuteLater(this, [this, path] { SuggestedPathClicked(path); });
  });
  // Saved before the label is removed; EndEdit(true) later puts the path back from here. Empty
  // means there is nothing to restore.
  fPathBeforeEdit = pLabel ? pLabel->Path() : std::string();
  // Covers two effects: taking the label out for editing is not reported as a change, and filling
  // the edit does not start a completion search.
  fSuppressChangeEvents = true;
  if (pLabel) DeletePathFromPanel(fPathBeforeEdit);
  fEditPanel->setText(QString::fromStdString(fPathBeforeEdit));
  fSuppressChangeEvents = false;
  fAutoCompletePaths.clear();
  fContentPanel->hide();
  fEditPanel->show();
  LayoutPathLabels();
  fEditPanel->raise();
  fEditPanel->selectAll();
  fEditPanel->setFocus();
  UpdateSuggestions();
  fSuggestions->show();
  fSuggestions->raise();
}

// Ends editing and brings the row back. With pRestore the path from before the edit returns to the
// row; callers that commit another text clear fPathBeforeEdit and pass false.
void TKivPathSelectionPanel::EndEdit(bool pRestore) {
  if (!IsEditing()) return;
  if (pRestore && !fPathBeforeEdit.empty()) {
    fSuppressChangeEvents = true;
    AddPath(fPathBeforeEdit, true);
    fSuppressChangeEvents = false;
  }
  fAutoCompletePaths.clear();
  QListWidget* list = fSuggestions;
  // From here IsEditing() is false. Hiding the edit below makes it lose the focus, and the focus
  // branch of eventFilter must not end the edit a second time.
  fSuggestions = nullptr;
  list->hide();
  list->deleteLater();
  fPathBeforeEdit.clear();
  fContentPanel->show();
  fSuppressChangeEvents = true;
  fEditPanel->clear();
  fSuppressChangeEvents = false;
  fEditPanel->hide();
  LayoutPathLabels();
}

// Passes the trimmed text to the worker. It has to be stored before Execute, or the search could
// read the previous text. Text set by the panel itself is kept out by the suppress flag.
void TKivPathSelectionPanel::EditPanelChange() {
  if (fSuppressChangeEvents || !IsEditing()) return;
  const std::string text = fEditPanel->text().trimmed().toStdString();
  if (text.empty()) return;
  {
    std::lock_guard lock(fShared->Lock);
    fShared->Text = text;
  }
  fEditChangeUpdateAggregator->Execute();
}

// Takes a search result on the main thread. A result arriving after editing ended is dropped, and
// an unchanged one leaves the list alone, so its selected row survives.
void TKivPathSelectionPanel::AutoCompleted(const std::vector<std::string>& pPaths) {
  if (!IsEditing() || pPaths == fAutoCompletePaths) return;
  fAutoCompletePaths = pPaths;
  UpdateSuggestions();
}

void TKivPathSelectionPanel::UpdateSuggestions() {
  if (!fSuggestions) return;
  fSuggestions->clear();
  // Until the text differs from the one editing began with, the recent paths are offered; after
  // that, the completions found for it.
  const bool typed = !fEditPanel->text().trimmed().isEmpty() && fEditPanel->text() != QString::fromStdString(fPathBeforeEdit);
  for (const std::string& path : typed ? fAutoCompletePaths : fRecentPaths) fSuggestions->addItem(QString::fromStdString(path));
  // sizeHintForRow gives -1 for an empty list, so the font height serves as a lower bound. With
  // rows of 20, 5 entries give a height of 106, and 16 would need 326 and are held to 310
  // unscaled.
  const int row = std::max(fSuggestions->sizeHintForRow(0), fontMetrics().height() + 4);
  const int height = std::min(ScaleByPPI(this, 310), row * fSuggestions->count() + 6);
  // The list is a child of the window, so the panel's lower left corner is converted to window
  // coordinates.
  const QPoint at = mapTo(window(), QPoint(0, this->height()));
  fSuggestions->setGeometry(at.x(), at.y(), width(), height);
  fSuggestions->setVisible(fSuggestions->count() > 0);
}

// Selects a row and shows its text in the edit; pRow must be a valid row. The change is
// suppressed, as a new search would replace the list the user is stepping through.
void TKivPathSelectionPanel::SelectSuggestion(int pRow) {
  if (!fSuggestions || fSuggestions->count() == 0) return;
  fSuggestions->setCurrentRow(pRow);
  fSuppressChangeEvents = true;
  fEditPanel->setText(fSuggestions->item(pRow)->text());
  fSuppressChangeEvents = false;
  fSuggestions->scrollToItem(fSuggestions->item(pRow));
  ExecuteLater(this, [this] { fEditPanel->end(false); });
}

// The old path is cleared first, so the clicked one takes its place. Editing is tested again
// because this call arrives delayed.
void TKivPathSelectionPanel::SuggestedPathClicked(const std::string& pPath) {
  if (!IsEditing()) return;
  fPathBeforeEdit.clear();
  AddPath(pPath, true);
  EndEdit(false);
}

// Returns true for keys it has used up, which keeps them from the line edit.
bool TKivPathSelectionPanel::EditPanelKeyPress(int pKey) {
  if (pKey == Qt::Key_Return || pKey == Qt::Key_Enter) {
    const std::string text = fEditPanel->text().trimmed().toStdString();
    // An unchanged text goes back through the restore path, so Enter on an untouched entry raises
    // no change, whereas a different text goes through AddPath and does.
    if (!fPathBeforeEdit.empty() && SamePath(text, fPathBeforeEdit)) {
      EndEdit(true);
    } else {
      // An empty text drops the edited entry; an invalid one is told and drops it too.
      fPathBeforeEdit.clear();
      if (!text.empty()) AddPath(text, true);
      EndEdit(false);
    }
    return true;
  }
  if (pKey == Qt::Key_Escape) {
    EndEdit(true);
    return true;
  }
  if ((pKey == Qt::Key_Down || pKey == Qt::Key_Up) && fSuggestions && fSuggestions->count() > 0) {
    const int count = fSuggestions->count();
    const int current = fSuggestions->currentRow();
    int next = 0;
    // Wraps at both ends: with 3 rows, Down from 2 gives 3 % 3 = 0, and Up from 0 gives (0 - 1 +
    // 3) % 3 = 2. Adding count avoids a negative remainder. With no row selected, either key
    // starts at row 0.
    if (current >= 0) next = pKey == Qt::Key_Down ? (current + 1) % count : (current - 1 + count) % count;
    SelectSuggestion(next);
    return true;
  }
  return false;
}

// ---- input -------------------------------------------------------------------------------------

void TKivPathSelectionPanel::PathLabelClick(TPathLabelEx* pLabel) {
  // A handler that returns true has dealt with the click, and the label is then not opened for
  // editing.
  if (OnPathLabelClicked && OnPathLabelClicked(pLabel)) return;
  EditPath(pLabel);
}

// Plain Enter is left unused here; only Ctrl+Enter and F2 open the editor. True means the key was
// used.
bool TKivPathSelectionPanel::PathLabelKey(TPathLabelEx* pLabel, int pKey, Qt::KeyboardModifiers pShift) {
  if ((pKey == Qt::Key_Return || pKey == Qt::Key_Enter) && (pShift & Qt::ControlModifier)) {
    EditPath(pLabel);
    return true;
  }
  if (pKey == Qt::Key_F2) {
    EditPath(pLabel);
    return true;
  }
  if (pKey == Qt::Key_Delete) {
    DeletePathFromPanel(pLabel->Path());
    return true;
  }
  return false;
}

void TKivPathSelectionPanel::mousePressEvent(QMouseEvent* pEvent) {
  TKivRoundablePanel::mousePressEvent(pEvent);
  if (pEvent->button() == Qt::LeftButton) EditPath(nullptr);
}

void TKivPathSelectionPanel::contextMenuEvent(QContextMenuEvent* pEvent) {
  fPanelPopupMenu->popup(pEvent->globalPos());
  pEvent->accept();
}

bool TKivPathSelectionPanel::eventFilter(QObject* pWatched, QEvent* pEvent) {
  // Events of the edit are settled here and do not reach the base class filter.
  if (pWatched == fEditPanel) {
    if (pEvent->type() == QEvent::KeyPress && IsEditing())
      return EditPanelKeyPress(static_cast<QKeyEvent*>(pEvent)->key());
    // Leaving the edit puts back what was there.
    if (pEvent->type() == QEvent::FocusOut && static_cast<QFocusEvent*>(pEvent)->reason() != Qt::PopupFocusReason && IsEditing())
      ExecuteLater(this, [this] {
        // Tested again when the delayed call runs, so an edit that has regained the focus stays
        // open. A popup such as the edit's own context menu is excluded beforehand by its focus
        // reason.
        if (!fEditPanel->hasFocus()) EndEdit(true);
      });
    return false;
  }
  if (pWatched == fContentPanel && pEvent->type() == QEvent::MouseButtonPress) {
    if (static_cast<QMouseEvent*>(pEvent)->button() == Qt::LeftButton) EditPath(nullptr);
    // Presses of the other buttons are used up too; without this the press would travel on to the
    // panel's mousePressEvent.
    return true;
  }
  auto* label = dynamic_cast<TPathLabelEx*>(pWatched);
  // Only labels in the row are handled; the copies in the overflow popup have another parent.
  if (label && label->parentWidget() == fContentPanel) {
    switch (pEvent->type()) {
    case QEvent::MouseButtonRelease:
      if (static_cast<QMouseEvent*>(pEvent)->button() == Qt::LeftButton) {
        PathLabelClick(label);
        return true;
      }
      break;
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(pEvent);
      if (PathLabelKey(label, key->key(), key->modifiers())) return true;
      break;
    }
    // The event is passed on after the button has been placed, so the label still gets its own
    // hover handling.
    case QEvent::Enter:
      PlaceRemoveButton(label);
      break;
    default:
      break;
    }
  }
  return TKivRoundablePanel::eventFilter(pWatched, pEvent);
}

} // namespace kiv
