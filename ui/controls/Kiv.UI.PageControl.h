// A page control whose change event also follows pages set in code and which shows highlighted
// pages' tabs in bold; a group box whose height follows its content, with a modern header line and
// an optional help button; and a size grip for windows without a sizing border.
#pragma once

#include <QGroupBox>
#include <QPixmap>
#include <QPointer>
#include <QSizeGrip>
#include <QTabWidget>

#include <functional>

class QPushButton;

namespace kiv {

class TKivPageControl : public QTabWidget {
public:
  explicit TKivPageControl(QWidget* pParent = nullptr);

  QWidget* GetActivePage() const { return currentWidget(); }
  // A page other than the current one changes the page and fires OnChange; the current page again
  // fires nothing, nor does any change while loading.
  void SetActivePage(QWidget* pPage);
  void SetActivePageIndex(int pIndex);
  bool Loading = false;
  std::function<void(TKivPageControl* pSender)> OnChange;

  // A highlighted page's tab text is bold.
  void SetHighlighted(int pIndex, bool pValue);
  bool IsHighlighted(int pIndex) const;
  // Image 0 of the page's image index counts as none.
  void SetPageImageIndex(int pIndex, int pImageIndex, const QIcon& pIcon);
  // A tab face of that size drawn by the style: the selected face when active.
  QPixmap GetTabAsBitmap(int pWidth, int pHeight, bool pActive) const;
};

enum class TShowButtonMode : uint8_t { Never, OnMouseOver, Always };

class TKivGroupBox : public QGroupBox {
public:
  explicit TKivGroupBox(QWidget* pParent = nullptr);

  bool GetAutoSize() const { return fAutoSize; }
  void SetAutoSize(bool pValue);
  // Negative: character height in pixels at 96 dpi.
  int HeaderFontHeight = -16;
  bool UseModernStyle = true;
  TShowButtonMode GetShowInfoButtonMode() const { return fShowInfoButtonMode; }
  void SetShowInfoButtonMode(TShowButtonMode pValue);
  bool GetShowHelpButton() const { return fShowInfoButtonMode != TShowButtonMode::Never; }
  void SetShowHelpButton(bool pValue);
  std::function<bool(TKivGroupBox* pSender)> OnCanShowHelpButton;
  // Without it, a click on the help button shows the help of the button's form.
  std::function<void(TKivGroupBox* pSender)> OnInfoButtonClick;
  // Takes the focus and, with a tab stop and children, hands it on: back to the widget before the
  // group box when it comes from inside (as with Shift+Tab), else to the topmost child that can
  // take it. Tabbing onto the group box does the same.
  void SetFocus();
  // Enables every widget inside, the group box keeps its own state.
  void SetChildControlsEnabled(bool pValue);
  QPushButton* HelpButton() const { return fHelpButton; }
  int PaddingBottom = 0;
  // Height = bottom of the lowest visible child + PaddingBottom.
  void AdjustHeight();
  QFont HeaderFont() const;
  QSize HeaderSize() const;

protected:
  void paintEvent(QPaintEvent* pEvent) override;
  void resizeEvent(QResizeEvent* pEvent) override;
  void enterEvent(QEnterEvent* pEvent) override;
  void leaveEvent(QEvent* pEvent) override;
  bool event(QEvent* pEvent) override;
  void focusInEvent(QFocusEvent* pEvent) override;

private:
  void PlaceHelpButton();
  void PassFocusOn(bool pFromInside);
  bool fAutoSize = true;
  TShowButtonMode fShowInfoButtonMode = TShowButtonMode::Never;
  QPointer<QPushButton> fHelpButton;
  bool fAdjusting = false;
};

// A 19 x 19 grip in the bottom-right corner of the window it resizes.
class TResizerGrip : public QSizeGrip {
public:
  explicit TResizerGrip(QWidget* pParent = nullptr);
  QWidget* GetResizeComponent() const { return fResizeComponent; }
  // Places the grip in the window's corner when it has no parent yet, and raises it.
  void SetResizeComponent(QWidget* pValue);

private:
  QPointer<QWidget> fResizeComponent;
};

} // namespace kiv
