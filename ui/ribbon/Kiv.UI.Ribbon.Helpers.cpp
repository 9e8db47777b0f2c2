/*
 * Places popup forms beside the ribbon command that opens them, and lets a byte size be edited
 * through a number box and a unit list. For a popup, the command's rectangle on the screen is
 * looked up, a place within the work area is computed from it, and the form is shown a little
 * later. The size editor keeps a value pending until both its controls are attached, then splits
 * it into number and unit, and a shared flag keeps its own changes from being reported as user
 * input. The remaining functions answer small questions about ribbon, printer and menus.
 */
#include "ui/ribbon/Kiv.UI.Ribbon.Helpers.h"

#include "lib/core/Kiv.StringUtils.h"
#include "ui/controls/Kiv.UI.Accessibility.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.PopupForms.h"
#include "ui/core/Kiv.UI.Printers.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDoubleSpinBox>
#include <QGuiApplication>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace kiv {

// ---- popup trigger ---------------------------------------------------------------------------

TKivRibbonPopupTrigger::TKivRibbonPopupTrigger(TKivAutoHideForm* pPopup) : fTarget(pPopup) {}

TKivRibbonPopupTrigger::~TKivRibbonPopupTrigger() = default;

void TKivRibbonPopupTrigger::SetRibbonCommand(TKivRibbon* pRibbon, TKivRibbonCommand* pCommand) {
  fRibbon = pRibbon;
  fCommand = pCommand;
  if (fTarget && fRibbon && fCommand)
    if (QWidget* control = fRibbon->CommandWidget(fCommand->ID)) {
      auto& triggers = fTarget->TriggerControls();
      // The same command may be set again, and its control must not be listed twice.
      if (std::find(triggers.begin(), triggers.end(), QPointer<QWidget>(control)) == triggers.end())
        triggers.emplace_back(control);
    }
  Position();
}

void TKivRibbonPopupTrigger::SetAlignment(Qt::Alignment pAlignment) {
  if (fAlignment == pAlignment) return;
  fAlignment = pAlignment;
  if (fCommand) Position();
}

// Works on plain rectangles only. With an anchor at left 100 and 50 wide and a popup 200 wide,
// left alignment gives 100, right alignment gives 150, and neither centres it at 100 - (200 - 50)
// / 2 = 25.
QRect TKivRibbonPopupTrigger::Placement(const QRect& pAnchor, const QSize& pPopupSize, Qt::Alignment pAlignment,
                                        const QRect& pWorkArea) {
  QRect popup(QPoint(0, 0), pPopupSize);
  int left = pAnchor.left();
  if (pAlignment & Qt::AlignRight) left = pAnchor.left() + pAnchor.width();
  else if (!(pAlignment & Qt::AlignLeft)) left = pAnchor.left() - (pPopupSize.width() - pAnchor.width()) / 2;
  popup.moveTopLeft(QPoint(left, pAnchor.top() + pAnchor.height()));
  // QRect::right() and bottom() lie one pixel short of the real edge, so the edges are computed
  // from position and size.
  const int workRight = pWorkArea.left() + pWorkArea.width();
  const int workBottom = pWorkArea.top() + pWorkArea.height();
  // The right edge is corrected before the left, so a popup wider than the work area keeps its
  // left side in view.
  if (popup.left() + popup.width() > workRight) popup.moveLeft(workRight - popup.width());
  if (popup.left() < pWorkArea.left()) popup.moveLeft(pWorkArea.left());
  // With no room below, the popup goes above the anchor. If that is too high as well, the next
  // line holds it at the top, where it may cover the anchor.
  if (popup.top() + popup.height() > workBottom) popup.moveTop(pAnchor.top() - popup.height());
  if (popup.top() < pWorkArea.top()) popup.moveTop(pWorkArea.top());
  return popup;
}

QRect TKivRibbonPopupTrigger::Anchor() const {
  // Stands in when the command has no place on the screen. The height of 32 puts the popup that
  // far below the pointer, as Placement starts at the anchor's lower edge.
  const QRect atMouse(QCursor::pos(), QSize(1, 32));
  if (!fRibbon || fRibbon->Minimized() || !fCommand) return atMouse;
  // The command's control as assistive technologies see it: the element of its caption on the
  // ribbon's shown page, found in the accessibility tree below the ribbon's pages (not among
  // its tabs, which may bear the same captions).
  const std::string caption = fCommand->Action ? fCommand->Action->iconText().toStdString() : fCommand->Label;
  TAccessibilityElement found = FindAccessibilityElement(fRibbon, caption, {"*", "Ribbon"}, 1);
  if (found.Dimension.isEmpty()) return atMouse;
  return found.Dimension;
}

void TKivRibbonPopupTrigger::Position() {
  if (!fTarget || !fCommand) return;
  const QRect anchor = Anchor();
  QScreen* screen = QGuiApplication::screenAt(anchor.center());
  // The centre may lie on no screen at all. Without even a primary screen, a square of 1048576
  // pixels stands in as the work area.
  if (!screen) screen = QGuiApplication::primaryScreen();
  const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1 << 20, 1 << 20);
  fTarget->move(Placement(anchor, fTarget->size(), fAlignment, work).topLeft());
}

void TKivRibbonPopupTrigger::ShowPopup() {
  if (!fTarget) return;
  QPointer<TKivAutoHideForm> target = fTarget;
  // The form may be gone by the time this runs, so a guarded pointer is tested first. The position
  // is worked out then too, from where the command is at that moment.
  ExecuteLater(fTarget, [this, target] {
    if (!target) return;
    Position();
    target->show();
    target->raise();
    target->activateWindow();
  });
}

bool TKivRibbonPopupTrigger::PopupShowing() const { return fTarget && fTarget->isVisible(); }

// ---- spinner and drop-down -------------------------------------------------------------------

TRibbonSpinEditCombo::TRibbonSpinEditCombo() = default;

TRibbonSpinEditCombo::~TRibbonSpinEditCombo() {
  // The handlers capture this object but are tied to the widgets, which can live longer, so they
  // have to be cut here.
  for (auto& c : fComboConnections) QObject::disconnect(c);
  for (auto& c : fSpinConnections) QObject::disconnect(c);
}

void TRibbonSpinEditCombo::SetComboBox(TKivRibbonCommand* pCommand) {
  // Detaching keeps the current value as pending, so it survives a change of control. This must
  // come before the member is replaced, while both controls can still be read.
  if (!pCommand && IsInitialized() && fTempValue < 0) fTempValue = GetValue();
  for (auto& c : fComboConnections) QObject::disconnect(c);
  fComboConnections.clear();
  fComboBox = pCommand && pCommand->ComboBox ? pCommand : nullptr;
  if (!fComboBox) return;
  QComboBox* combo = fComboBox->ComboBox;
  fComboConnections.push_back(QObject::connect(combo, qOverload<int>(&QComboBox::activated), combo, [this](int) {
    if (!fSetting && fOnUserInput) fOnUserInput();
  }));
  // The units have to be in the list before a pending value is set, because SetValue chooses among
  // the entries it finds there.
  InitializeComboValues();
  if (fSpinEdit && fTempValue >= 0) SetValue(fTempValue);
  ApplyHint();
}

void TRibbonSpinEditCombo::SetSpinEdit(TKivRibbonCommand* pCommand) {
  if (!pCommand && IsInitialized() && fTempValue < 0) fTempValue = GetValue();
  for (auto& c : fSpinConnections) QObject::disconnect(c);
  fSpinConnections.clear();
  fSpinEdit = pCommand && pCommand->SpinBox ? pCommand : nullptr;
  if (!fSpinEdit) return;
  QDoubleSpinBox* spin = fSpinEdit->SpinBox;
  spin->setDecimals(0);
  // Wide enough for "1024", the largest number a unit shows before the next one takes over.
  spin->setMinimumWidth(spin->fontMetrics().horizontalAdvance("1024") + 40);
  fSpinConnections.push_back(
      QObject::connect(spin, &QDoubleSpinBox::editingFinished, spin, [this] {
        if (!fSetting && fOnUserInput) fOnUserInput();
      }));
  // This signal also comes when SetValue changes the number, and the flag keeps that from being
  // reported as input.
  fSpinConnections.push_back(QObject::connect(spin, qOverload<double>(&QDoubleSpinBox::valueChanged), spin, [this, spin](double) {
    // Arrow clicks and the wheel report at once; typing waits for the end of the edit.
    if (!fSetting && !spin->hasFocus() && fOnUserInput) fOnUserInput();
  }));
  ApplyHint();
  if (fComboBox && fTempValue >= 0) SetValue(fTempValue);
}

bool TRibbonSpinEditCombo::Enabled() const {
  return fComboBox && fSpinEdit && fComboBox->ComboBox->isEnabled() && fSpinEdit->SpinBox->isEnabled();
}

void TRibbonSpinEditCombo::SetEnabled(bool pValue) {
  if (fComboBox) fComboBox->ComboBox->setEnabled(pValue);
  if (fSpinEdit) fSpinEdit->SpinBox->setEnabled(pValue);
}

void TRibbonSpinEditCombo::SetCaption(const std::string& pValue) {
  fCaption = pValue;
  if (fSpinEdit) fSpinEdit->SpinBox->setAccessibleName(QString::fromStdString(pValue));
}

void TRibbonSpinEditCombo::SetHint(const std::string& pValue) {
  fHint = pValue;
  ApplyHint();
}

void TRibbonSpinEditCombo::ApplyHint() {
  // No hint set leaves the tooltips alone, whereas an empty one clears them.
  if (!fHint) return;
  if (fComboBox) fComboBox->ComboBox->setToolTip(QString::fromStdString(*fHint));
  if (fSpinEdit) fSpinEdit->SpinBox->setToolTip(QString::fromStdString(*fHint));
}

TRibbonSizeValueEdit::~TRibbonSizeValueEdit() = default;

void TRibbonSizeValueEdit::InitializeComboValues() {
  QComboBox* combo = fComboBox->ComboBox;
  fSetting = true;
  combo->clear();
  // The order matters, as an entry's index is used as the power of 1024: 0 for bytes, 1 for KB, 2
  // for MB, 3 for GB.
  for (const char* unit : {" Bytes", " KB", " MB", " GB"}) combo->addItem(QString::fromStdString(Trim(unit)));
  combo->setCurrentIndex(0);
  fSetting = false;
}

// Picks the largest unit that divides the value without remainder, so nothing is rounded: 2097152
// becomes 2 MB, while 1536 leaves 512 over from a KB and stays 1536 Bytes.
void TRibbonSizeValueEdit::SetValue(int64_t pValue) {
  if (!IsInitialized()) {
    fTempValue = pValue;
    return;
  }
  QComboBox* combo = fComboBox->ComboBox;
  int unit = 0;
  // Zero divides by every unit and would come out as 0 GB, so it is kept in bytes.
  if (pValue != 0)
    for (int u = combo->count() - 1; u >= 0; --u) {
      const int64_t factor = int64_t{1} << (10 * u);
      if (pValue % factor == 0) {
        unit = u;
        break;
      }
    }
  fSetting = true;
  fSpinEdit->SpinBox->setValue(static_cast<double>(pValue / (int64_t{1} << (10 * unit))));
  combo->setCurrentIndex(unit);
  fSetting = false;
  // A negative number means that nothing is pending, and from here on GetValue reads the controls.
  fTempValue = -1;
}

int64_t TRibbonSizeValueEdit::GetValue() {
  if (fTempValue >= 0 || !IsInitialized()) return fTempValue;
  // A list with no selection reports -1, which counts as bytes. A 3 with KB selected gives 3 *
  // 1024 = 3072.
  const int unit = std::max(0, fComboBox->ComboBox->currentIndex());
  return std::llround(fSpinEdit->SpinBox->value() * std::pow(1024.0, unit));
}

// ---- the rest --------------------------------------------------------------------------------

bool IsCurrentlyDisplayed(TKivRibbon* pRibbon, int32_t pCommandID) {
  if (!pRibbon) return false;
  TKivRibbonCommand* command = pRibbon->Command(pCommandID);
  if (!command) return false;
  QComboBox* combo = command->ComboBox;
  // A list with no entries, or with an empty first one, has nothing to show yet and counts as not
  // displayed.
  if (combo && (combo->count() == 0 || combo->itemText(0).isEmpty())) return false;
  QWidget* window = pRibbon->window();
  return window && window->isActiveWindow() && pRibbon->isVisible() && pRibbon->IsCommandShown(pCommandID);
}

void SetRibbonRecentItems(TKivRibbon* pRibbon, int32_t pCommandID, const std::vector<std::string>& pItems) {
  if (pRibbon) pRibbon->SetRecentItems(pCommandID, std::vector<std::string>(pItems.begin(), pItems.end()));
}

bool ExecuteFilePrintSetup(QWidget* pOwner) {
  if (!TPrinterUtils::CheckPrinterAvailable(true)) return false;
  // The shared dialog: the printer chosen here is the one the reports print on.
  // It lives as long as the program and so has no parent window; it is modal to the application.
  QPrintDialog& dialog = TPrinterUtils::PrintDialog();
  Q_UNUSED(pOwner);
  dialog.setWindowModality(Qt::ApplicationModal);
  return dialog.exec() == QDialog::Accepted;
}

// Searches depth first, testing an item before its submenu, so with duplicate tags the first in
// menu order wins. An item without a submenu passes null down, which ends that branch.
QAction* FindMenuItemByTag(QMenu* pMenu, int pTag) {
  if (!pMenu) return nullptr;
  for (QAction* item : pMenu->actions()) {
    QVariant tag = item->property("kivTag");
    // A missing property converts to 0, so without the validity test a search for tag 0 would hit
    // the first untagged item.
    if (tag.isValid() && tag.toInt() == pTag) return item;
    if (QAction* found = FindMenuItemByTag(item->menu(), pTag)) return found;
  }
  return nullptr;
}

} // namespace kiv
