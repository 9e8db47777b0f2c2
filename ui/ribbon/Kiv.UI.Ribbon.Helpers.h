// Small pieces the windows use with their ribbon: a popup form opened under a ribbon button, one
// size value edited through a ribbon spinner and a unit drop-down, the question whether a
// drop-down's items are on screen, recent items, the printer set-up and a menu search by tag.
#pragma once

#include "ui/ribbon/Kiv.UI.Ribbon.h"

#include <QPointer>
#include <QRect>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QWidget;

namespace kiv {

class TKivAutoHideForm;

// Opens a popup form under (or beside) the ribbon control of a command.
class TKivRibbonPopupTrigger {
public:
  // The popup's own show and close handling stays as it was.
  explicit TKivRibbonPopupTrigger(TKivAutoHideForm* pPopup);
  ~TKivRibbonPopupTrigger();

  TKivRibbonCommand* RibbonCommand() const { return fCommand; }
  // The ribbon button of the command keeps the popup open while the mouse is over it.
  void SetRibbonCommand(TKivRibbon* pRibbon, TKivRibbonCommand* pCommand);
  Qt::Alignment Alignment() const { return fAlignment; }
  // Qt::AlignHCenter (the default), Qt::AlignLeft or Qt::AlignRight.
  void SetAlignment(Qt::Alignment pAlignment);
  // Places and shows the popup later on the main thread.
  void ShowPopup();
  bool PopupShowing() const;
  // Places the popup at its anchor now.
  void Position();

  // Where a popup of that size goes for an anchor rectangle on the screen: centred under it, from
  // its left edge, or from its right edge; kept on the work area, above the anchor when it would
  // pass the bottom.
  static QRect Placement(const QRect& pAnchor, const QSize& pPopupSize, Qt::Alignment pAlignment, const QRect& pWorkArea);
  // The anchor: the command's control as the accessibility walk finds it by its caption, or a strip
  // at the mouse cursor while the ribbon is minimised or the control is not on screen.
  QRect Anchor() const;

private:
  QPointer<TKivAutoHideForm> fTarget;
  QPointer<TKivRibbon> fRibbon;
  TKivRibbonCommand* fCommand = nullptr;
  Qt::Alignment fAlignment = Qt::AlignHCenter;
};

// One Int64 value shown by a ribbon spinner and a ribbon drop-down together; either may be bound
// first, and a value set before both are bound is shown once they are.
class TRibbonSpinEditCombo {
public:
  TRibbonSpinEditCombo();
  virtual ~TRibbonSpinEditCombo();

  int64_t Value() { return GetValue(); }
  void SetValueTo(int64_t pValue) { SetValue(pValue); }
  TKivRibbonCommand* ComboBox() const { return fComboBox; }
  // Null detaches the drop-down; the value is kept for the next binding.
  void SetComboBox(TKivRibbonCommand* pCommand);
  TKivRibbonCommand* SpinEdit() const { return fSpinEdit; }
  void SetSpinEdit(TKivRibbonCommand* pCommand);
  bool Enabled() const;
  void SetEnabled(bool pValue);
  std::optional<std::string> Caption() const { return fCaption; }
  void SetCaption(const std::string& pValue);
  std::optional<std::string> Hint() const { return fHint; }
  void SetHint(const std::string& pValue);
  // Called when the user changes the number or the unit.
  void SetOnUserInput(std::function<void()> pHandler) { fOnUserInput = std::move(pHandler); }
  bool IsInitialized() const { return fComboBox && fSpinEdit; }

protected:
  virtual void InitializeComboValues() = 0;
  virtual void SetValue(int64_t pValue) = 0;
  virtual int64_t GetValue() = 0;
  void ApplyHint();

  TKivRibbonCommand* fComboBox = nullptr;
  TKivRibbonCommand* fSpinEdit = nullptr;
  std::function<void()> fOnUserInput;
  std::optional<std::string> fCaption;
  std::optional<std::string> fHint;
  // -1: no value waiting for the controls.
  int64_t fTempValue = -1;
  bool fSetting = false;

private:
  std::vector<QMetaObject::Connection> fComboConnections;
  std::vector<QMetaObject::Connection> fSpinConnections;
};

// A size in bytes as a number and one of the units Bytes, KB, MB, GB.
class TRibbonSizeValueEdit : public TRibbonSpinEditCombo {
public:
  ~TRibbonSizeValueEdit() override;

protected:
  void InitializeComboValues() override;
  void SetValue(int64_t pValue) override;
  int64_t GetValue() override;
};

// Whether the drop-down of the command is on screen now with its items: it has a first item with
// a label, its window is the active one and the ribbon shows the command.
bool IsCurrentlyDisplayed(TKivRibbon* pRibbon, int32_t pCommandID);

// The texts become the recent items of the command, in their order.
void SetRibbonRecentItems(TKivRibbon* pRibbon, int32_t pCommandID, const std::vector<std::string>& pItems);

// The printer set-up (the program's shared print dialog), once a printer is available (otherwise
// the reason is shown). True when the user confirmed.
bool ExecuteFilePrintSetup(QWidget* pOwner);

// The first action below the menu, depth first, whose "kivTag" property equals the tag; the
// actions of a submenu are searched before the menu goes on. Nullptr when none has it.
QAction* FindMenuItemByTag(QMenu* pMenu, int pTag);

} // namespace kiv
