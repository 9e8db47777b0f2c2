#include "Kiv.UI.PathSelectionPanel.h"

#include "Kiv.Clipboard.h"
#include "Kiv.Exceptions.h"
#include "Kiv.Format.h"
#include "Kiv.Localization.h"
#include "Kiv.Net.URL.h"
#include "Kiv.Shell.Services.h"
#include "Kiv.UI.Controls.h"
#include "Kiv.UI.CustomStyleEdit.h"
#include "Kiv.UI.Dialogs.h"
#include "Kiv.UI.ImageList.h"
#include "KivControls.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFrame>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <fstream>

namespace kiv {

namespace {

std::string T(const char* pText) { return TLocalization::Translate(pText); }
QString QT(const char* pText) { return QString::fromStdString(TLocalization::Translate(pText)); }

constexpr int kMaxRecentPaths = 32;
constexpr int kLabelMaxWidth = 300;

void ShowPanelError(const std::string& pMessage) {
  TDialog::ShowError(pMessage, TKivDialogType::dtError, {TKivDialogButton::dbClose}, TKivDialogResult::drClose);
}

std::vector<std::string> ReadLines(const std::string& pFileName) {
  std::vector<std::string> lines;
  std::ifstream in(pFileName, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (lines.empty() && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

} // namespace

TPathLabelEx::TPathLabelEx(QWidget* pParent) : TKivPathLabel(pParent) {
  ExecuteOnDblClick = false;
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
}

void TPathLabelEx::ChangeChecked(bool pValue) {
  if (Checked() == pValue) return;
  SetChecked(pValue);
  if (OnCheckStateChanged) OnCheckStateChanged();
}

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
  fContentPanel->installEventFilter(this);

  fEllipsis = new QPushButton(">", this);
  fEllipsis->setObjectName("EllipsisButton");
  fEllipsis->setFocusPolicy(Qt::NoFocus);
  fEllipsis->setFlat(true);
  fEllipsis->hide();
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
  addShortcut->setShortcut(QKeySequence(Qt::CTRL | Qt::KeypadModifier | Qt::Key_Plus));
  addShortcut->setShortcutContext(Qt::WindowShortcut);
  QObject::connect(addShortcut, &QAction::triggered, this, [this] { BrowseForPath(); });
  QWidget::addAction(addShortcut);

  fRemovePathLabelButton = new QToolButton(fContentPanel);
  fRemovePathLabelButton->setObjectName("remove_pathlabel_button");
  fRemovePathLabelButton->setAutoRaise(true);
  fRemovePathLabelButton->setIcon(TKivIcons::Get("window-close", QStyle::SP_TitleBarCloseButton));
  fRemovePathLabelButton->setToolTip(QT("Remove"));
  fRemovePathLabelButton->setCursor(Qt::ArrowCursor);
  fRemovePathLabelButton->setFocusPolicy(Qt::NoFocus);
  fRemovePathLabelButton->hide();
  QObject::connect(fRemovePathLabelButton, &QToolButton::clicked, this, [this] {
    if (!fRemoveTarget) return;
    const std::string path = fRemoveTarget->Path();
    fRemovePathLabelButton->hide();
    DeletePathFromPanel(path);
  });

  fEditPanel = new TKivCustomStyleEdit(fContentPanel);
  fEditPanel->setObjectName("PathEdit");
  fEditPanel->setPlaceholderText(QT("Enter a path to search in"));
  fEditPanel->hide();
  fEditPanel->installEventFilter(this);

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
  QObject::connect(clear, &QAction::triggered, this, [this] {
    Clear();
    RaiseChange();
  });

  fDropFiles = Make<TKivDropFiles>(this);
  fDropFiles->OnDragOver = [](QPoint, TKivDropEffect& pEffect) { pEffect = TKivDropEffect::deMove; };
  fDropFiles->OnDrop = [this](TKivDropFiles* pSender, QPoint, TKivDropEffect) { AddPaths(pSender->DroppedFiles()); };
  LayoutPathLabels();
}

TKivPathSelectionPanel::~TKivPathSelectionPanel() {
  fDestroying = true;
  fSuppressChangeEvents = true;
  CloseOverflowPopup();
}

bool TKivPathSelectionPanel::IsValidPath(const std::string& pPath) {
  if (TURL::IsURL(pPath) || pPath.rfind("::{", 0) == 0 || pPath.rfind("\\\\", 0) == 0) return true;
  // The drive-letter rule speaks of the other system's form only: a colon is an ordinary
  // character of a path that begins with "/".
  const size_t colon = pPath.find(':');
  if (colon != std::string::npos && pPath[0] != '/') {
    const unsigned char first = static_cast<unsigned char>(pPath[0]);
    if (colon != 1 || !((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z'))) return false;
  }
  return std::none_of(pPath.begin(), pPath.end(), [](char c) {
    return c == '"' || c == '*' || c == '<' || c == '>' || c == '?' || c == '|' || static_cast<unsigned char>(c) < 32;
  });
}

void TKivPathSelectionPanel::AddPath(const std::string& pPath, bool pChecked) {
  if (pPath.empty()) return;
  std::string path = pPath;
  path.erase(std::remove(path.begin(), path.end(), '"'), path.end());
  if (path.empty()) return;
  if (!IsValidPath(path)) {
    ShowPanelError(Format(T("The path \"%s\" is not valid."), {path}));
    return;
  }
  AddPathLabel(path, pChecked);
}

void TKivPathSelectionPanel::AddPaths(const std::vector<std::string>& pPaths) {
  for (const std::string& path : pPaths) {
    if (!path.empty() && path[0] == '-')
      AddPath(path.substr(1), false);
    else
      AddPath(path, true);
  }
}

TPathLabelEx* TKivPathSelectionPanel::Entry(const std::string& pPath) const {
  for (TPathLabelEx* entry : fEntries)
    if (SamePath(entry->Path(), pPath)) return entry;
  return nullptr;
}

void TKivPathSelectionPanel::AddPathLabel(const std::string& pPath, bool pChecked) {
  if (TPathLabelEx* existing = Entry(pPath)) {
    existing->ChangeChecked(pChecked);
    return;
  }
  // After every entry that sorts before the new path.
  size_t index = 0;
  const QString key = QString::fromStdString(pPath);
  for (size_t i = 0; i < fEntries.size(); ++i)
    if (QString::localeAwareCompare(key, QString::fromStdString(fEntries[i]->Path())) > 0) index = i + 1;
  TPathLabelEx* label = CreatePathLabel(fContentPanel, pPath, pChecked);
  fEntries.insert(fEntries.begin() + static_cast<std::ptrdiff_t>(index), label);
  label->OnCheckStateChanged = [this] {
    if (!fSuppressChangeEvents) RaiseChange();
  };
  // Tab order follows the row.
  for (size_t i = 1; i < fEntries.size(); ++i) QWidget::setTabOrder(fEntries[i - 1], fEntries[i]);
  if (!fEntries.empty()) QWidget::setTabOrder(fEntries.back(), fAddNewButton);
  fRecentPaths.erase(std::remove(fRecentPaths.begin(), fRecentPaths.end(), pPath), fRecentPaths.end());
  fRecentPaths.insert(fRecentPaths.begin(), pPath);
  if (fRecentPaths.size() > kMaxRecentPaths) fRecentPaths.resize(kMaxRecentPaths);
  LayoutPathLabels();
  if (pChecked) RaiseChange();
  if (OnAddPath) OnAddPath(pPath);
}

TPathLabelEx* TKivPathSelectionPanel::CreatePathLabel(QWidget* pContainer, const std::string& pPath, bool pChecked) {
  auto* label = new TPathLabelEx(pContainer);
  label->setObjectName("PathLabel");
  label->SetShowCheckbox(true);
  label->SetChecked(pChecked);
  label->SetDisplayType(IsRootDirectory(pPath) ? TDisplayType::dtDisplayName : TDisplayType::dtAuto);
  label->SetPath(pPath);
  const int text = label->fontMetrics().horizontalAdvance(QString::fromStdString(pPath));
  // Room for the check box and the icon beside the text.
  label->resize(std::clamp(text + ScaleByPPI(label, 64), ScaleByPPI(label, 100), ScaleByPPI(label, kLabelMaxWidth)),
                fContentPanel->height() > 0 ? fContentPanel->height() : ScaleByPPI(label, 26));
  label->installEventFilter(this);
  label->show();
  return label;
}

void TKivPathSelectionPanel::DeletePathFromPanel(const std::string& pPath) {
  if (fDestroying) return;
  auto it = std::find_if(fEntries.begin(), fEntries.end(), [&](TPathLabelEx* e) { return SamePath(e->Path(), pPath); });
  if (it == fEntries.end()) return;
  TPathLabelEx* entry = *it;
  if (fEditedLabel == entry) EndEdit(true);
  if (fRemoveTarget == entry) {
    fRemoveTarget = nullptr;
    fRemovePathLabelButton->hide();
  }
  // Unchecking first tells the owner that a checked path went.
  entry->ChangeChecked(false);
  fEntries.erase(it);
  entry->removeEventFilter(this);
  entry->hide();
  entry->deleteLater();
  LayoutPathLabels();
  update();
}

void TKivPathSelectionPanel::Clear() {
  const std::vector<std::string> paths = GetPathsInPanel(TMarkState::ms_All);
  for (const std::string& path : paths) DeletePathFromPanel(path);
}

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

void TKivPathSelectionPanel::RaiseChange() {
  if (!fSuppressChangeEvents && OnChange) OnChange();
}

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
  AddPaths(ReadLines(file));
}

// ---- layout ----------------------------------------------------------------------------------

void TKivPathSelectionPanel::resizeEvent(QResizeEvent* pEvent) {
  TKivRoundablePanel::resizeEvent(pEvent);
  if (fOverflowPopup) CloseOverflowPopup();
  LayoutPathLabels();
}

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
    if (entry == fEditedLabel) {
      entry->hide();
    } else {
      entry->setVisible(i < shown);
    }
    if (i < shown) {
      x += ScaleByPPI(this, 4);
      entry->setGeometry(x, 0, entry->width(), h);
      if (entry == fEditedLabel) fEditPanel->setGeometry(x, 0, entry->width(), h);
      x += entry->width() + ScaleByPPI(this, 12);
    }
  }
  if (fEditPanel->isVisible() && !fEditedLabel) {
    fEditPanel->setGeometry(x + ScaleByPPI(this, 4), 0, ScaleByPPI(this, 200), h);
    x += ScaleByPPI(this, 216);
  }
  fAddNewButton->setGeometry(x + addLeft, (h - fAddNewButton->height()) / 2, fAddNewButton->width(), fAddNewButton->height());
  fAddNewButton->show();
  fEllipsis->setVisible(overflow);
  fEllipsis->setGeometry(area.right() + 1 - ellipsisWidth, area.top(), ellipsisWidth, h);
}

void TKivPathSelectionPanel::PlaceRemoveButton(TPathLabelEx* pLabel) {
  if (IsEditing() || !pLabel || !pLabel->isVisible() || pLabel->parentWidget() != fContentPanel) {
    fRemovePathLabelButton->hide();
    fRemoveTarget = nullptr;
    return;
  }
  fRemoveTarget = pLabel;
  const int size = ScaleByPPI(this, 12);
  fRemovePathLabelButton->setGeometry(pLabel->geometry().right() + 1, pLabel->geometry().top() + ScaleByPPI(this, 1), size, size);
  fRemovePathLabelButton->show();
  fRemovePathLabelButton->raise();
}

// ---- overflow ----------------------------------------------------------------------------------

void TKivPathSelectionPanel::ShowOverflowPopup() {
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
    if (entry->isVisible() || entry == fEditedLabel) continue;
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
    copy->OnCheckStateChanged = [this, copy, path] {
      if (TPathLabelEx* original = Entry(path)) original->ChangeChecked(copy->Checked());
    };
    auto* remove = new QToolButton(row);
    remove->setAutoRaise(true);
    remove->setIcon(TKivIcons::Get("window-close", QStyle::SP_TitleBarCloseButton));
    remove->setToolTip(QT("Remove"));
    QObject::connect(remove, &QToolButton::clicked, this, [this, row, path] {
      DeletePathFromPanel(path);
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
  const int height = std::min(rows * (ScaleByPPI(this, 26) + 2) + ScaleByPPI(this, 18), ScaleByPPI(this, 300));
  const QPoint at = fEllipsis->mapToGlobal(QPoint(fEllipsis->width() - width, fEllipsis->height()));
  fOverflowPopup->setGeometry(at.x(), at.y(), width, height);
  fOverflowPopup->show();
}

void TKivPathSelectionPanel::CloseOverflowPopup() {
  if (!fOverflowPopup) return;
  QPointer<QFrame> popup = fOverflowPopup;
  fOverflowPopup = nullptr;
  fOverflowList = nullptr;
  popup->hide();
  popup->deleteLater();
}

std::vector<TPathLabelEx*> TKivPathSelectionPanel::OverflowEntries() const {
  std::vector<TPathLabelEx*> copies;
  if (!fOverflowPopup) return copies;
  for (TPathLabelEx* copy : fOverflowPopup->findChildren<TPathLabelEx*>("OverflowPathLabel"))
    if (!copy->parentWidget()->property("removed").toBool()) copies.push_back(copy);
  return copies;
}

// ---- editing -----------------------------------------------------------------------------------

bool TKivPathSelectionPanel::IsEditing() const { return !fEditPanel->isHidden(); }

void TKivPathSelectionPanel::EditPath(TPathLabelEx* pLabel) {
  if (IsEditing()) EndEdit(false);
  if (pLabel && pLabel->ReadOnly) return;
  fEditedLabel = pLabel;
  fRemovePathLabelButton->hide();
  fEditPanel->setText(pLabel ? QString::fromStdString(pLabel->Path()) : QString());
  fEditPanel->show();
  LayoutPathLabels();
  fEditPanel->raise();
  fEditPanel->selectAll();
  fEditPanel->setFocus();
}

void TKivPathSelectionPanel::EndEdit(bool pRestore) {
  if (!IsEditing()) return;
  TPathLabelEx* label = fEditedLabel;
  const std::string typed = fEditPanel->text().trimmed().toStdString();
  fEditedLabel = nullptr;
  fEditPanel->hide();
  if (!pRestore) {
    if (label) {
      const std::string old = label->Path();
      const bool checked = label->Checked();
      if (typed.empty()) {
        DeletePathFromPanel(old);
      } else if (typed != old && IsValidPath(typed)) {
        // The edited path replaces the old one, with its check state.
        fSuppressChangeEvents = true;
        DeletePathFromPanel(old);
        fSuppressChangeEvents = false;
        AddPath(typed, checked);
        if (!checked) RaiseChange();
      } else if (typed != old) {
        AddPath(typed, checked);
      }
    } else if (!typed.empty()) {
      AddPath(typed, true);
    }
  }
  LayoutPathLabels();
}

// ---- input -------------------------------------------------------------------------------------

void TKivPathSelectionPanel::PathLabelClick(TPathLabelEx* pLabel) {
  if (OnPathLabelClicked && OnPathLabelClicked(pLabel)) return;
  EditPath(pLabel);
}

bool TKivPathSelectionPanel::PathLabelKey(TPathLabelEx* pLabel, int pKey, Qt::KeyboardModifiers pShift) {
  if ((pKey == Qt::Key_Return || pKey == Qt::Key_Enter) && (pShift & Qt::ControlModifier)) {
    EditPath(pLabel);
    return true;
  }
  if (pKey == Qt::Key_F2 || pKey == Qt::Key_F4) {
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
  if (pWatched == fEditPanel) {
    if (pEvent->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(pEvent)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        EndEdit(false);
        return true;
      }
      if (key == Qt::Key_Escape) {
        EndEdit(true);
        return true;
      }
    } else if (pEvent->type() == QEvent::FocusOut && static_cast<QFocusEvent*>(pEvent)->reason() != Qt::PopupFocusReason) {
      EndEdit(false);
    }
    return false;
  }
  if (pWatched == fContentPanel && pEvent->type() == QEvent::MouseButtonPress) {
    if (static_cast<QMouseEvent*>(pEvent)->button() == Qt::LeftButton) EditPath(nullptr);
    return true;
  }
  auto* label = dynamic_cast<TPathLabelEx*>(pWatched);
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
