// Navigation entries and the bars that hold them: a clickable tile with a caption, an image, a
// check box, a "NEW" marker, a progress bar and a small badge, that shows the page, card or control
// it points to; the vertical, scrollable bar that stacks such tiles and that the user widens by
// dragging its right edge; and the card panel that uses a strip of tiles as its tabs.
#pragma once

#include "ui/controls/Kiv.GraphicsUtils.h"
#include "ui/controls/Kiv.UI.Panel.h"

#include <QPointer>
#include <QStackedWidget>
#include <QWidget>

#include <functional>
#include <string>

class QCheckBox;
class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace kiv {

class TKivImageCollection;
class TNavigationResizeStrip;

enum class TNavigationPanelMode : uint8_t { Button, Tab, LeftTab };

class TNavigationPanel : public QWidget {
public:
  explicit TNavigationPanel(QWidget* pParent = nullptr);

  TNavigationPanelMode GetMode() const { return fMode; }
  void SetMode(TNavigationPanelMode pValue);
  bool GetSelected() const { return fSelected; }
  void SetSelected(bool pValue);
  bool GetActivated() const { return fActivated; }
  void SetActivated(bool pValue);
  bool IsHot() const { return fHot; }
  // Set without firing the check box's click.
  bool GetChecked() const;
  void SetChecked(bool pValue);
  bool GetShowCheckbox() const { return fShowCheckbox; }
  void SetShowCheckbox(bool pValue);
  bool NewFeature = false;
  // The label's text, or the widget's own when the label's is empty.
  std::string GetCaption() const;
  void SetCaption(const std::string& pValue);
  const std::string& GetHighlightText() const { return fHighlightText; }
  void SetHighlightText(const std::string& pValue);
  // A page of a tab widget, a card of a card panel or any widget: what a click shows.
  QPointer<QWidget> FocusControl;
  bool Editable = false;
  std::function<void(TNavigationPanel* pSender)> OnEditCaption;
  std::function<void(TNavigationPanel* pSender)> OnClick;
  std::function<void(TNavigationPanel* pSender, Qt::MouseButton pButton)> OnMouseDown;
  int GetImageIndex() const { return fImageIndex; }
  void SetImageIndex(int pValue);
  TKivImageCollection* GetImageList() const { return fImageList; }
  void SetImageList(TKivImageCollection* pValue, int pImageSize = 32);
  int ImageSize() const { return fImageSize; }
  bool GetImageLeft() const { return fImageLeft; }
  void SetImageLeft(bool pValue);
  bool GetAutoWidth() const { return fAutoWidth; }
  void SetAutoWidth(bool pValue);
  TColor Color = clWindow;

  // The click action: nothing when deactivated; else the focus, the focus control shown (its page
  // or card made the active one), then OnClick.
  void Click();
  // The rename prompt; true when the user confirmed.
  bool EditCaption();
  void SetInProgress(bool pValue);
  bool InProgress() const { return fProgress != nullptr; }
  // The automatic width, when it is on.
  void ApplyAutoWidth();
  int AutoWidthValue() const;

  // What the painting uses, as colours on screen.
  QColor AccentColor() const;
  QColor BackgroundColor() const;
  QColor FrameColor() const;
  // The badge's rectangle (empty without a badge text).
  QRect BadgeRect() const;
  QCheckBox* Checkbox() const { return fCheckbox; }
  QLabel* CaptionLabel() const { return fLabel; }
  QLabel* NewFeatureLabel() const { return fNewFeatureLabel; }
  QProgressBar* ProgressBar() const { return fProgress; }
  QWidget* MainPanel() const { return fMainPanel; }

protected:
  void paintEvent(QPaintEvent* pEvent) override;
  void mousePressEvent(QMouseEvent* pEvent) override;
  void keyPressEvent(QKeyEvent* pEvent) override;
  void enterEvent(QEnterEvent* pEvent) override;
  void leaveEvent(QEvent* pEvent) override;
  void focusInEvent(QFocusEvent* pEvent) override;
  void focusOutEvent(QFocusEvent* pEvent) override;
  void changeEvent(QEvent* pEvent) override;
  bool event(QEvent* pEvent) override;
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
  bool HasFocusInside() const;
  void UpdateMnemonic();
  void PlaceNewFeatureLabel();
  void PlaceProgress();
  TNavigationPanelMode fMode = TNavigationPanelMode::Button;
  bool fSelected = false;
  bool fActivated = true;
  bool fHot = false;
  bool fShowCheckbox = true;
  bool fImageLeft = false;
  bool fAutoWidth = false;
  int fImageIndex = 0;
  TKivImageCollection* fImageList = nullptr;
  int fImageSize = 32;
  std::string fHighlightText;
  int fOldMarginRight = -1;
  int fShortcutId = 0;
  QWidget* fMainPanel = nullptr;
  QLabel* fLabel = nullptr;
  QLabel* fNewFeatureLabel = nullptr;
  QCheckBox* fCheckbox = nullptr;
  QProgressBar* fProgress = nullptr;
};

// The vertical bar of navigation entries; its scroll bar stands on the left, and dragging the
// strip along its right edge (S(8) wide) sets its width.
class TNavigationArea : public TCompositedScrollBox {
public:
  explicit TNavigationArea(QWidget* pParent = nullptr);

  TColor GradientColor = 0xF7F6F5;
  TColor RightBorderColor = clActiveBorder;
  int GetSpacing() const;
  void SetSpacing(int pValue);
  void AddControl(QWidget* pControl);
  int GetControlIndex(QWidget* pControl) const;
  // pIndex is held to the last position.
  void SetControlIndex(QWidget* pControl, int pIndex);
  int ControlCount() const;
  QWidget* Control(int pIndex) const;
  QWidget* ContentPanel() const { return fContentPanel; }
  // The strip's rectangle in the area's coordinates.
  QRect ResizeStripRect() const;
  // How often the entries were re-aligned after the scroll bar appeared.
  int RealignCount() const { return fRealignCount; }

protected:
  void resizeEvent(QResizeEvent* pEvent) override;
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
  friend class TNavigationResizeStrip;
  QWidget* fContentPanel = nullptr;
  QVBoxLayout* fContentLayout = nullptr;
  TNavigationResizeStrip* fStrip = nullptr;
  bool fScrollBarVisible = false;
  int fRealignCount = 0;
};

class TKivCardPanel;

class TKivCard : public QWidget {
public:
  explicit TKivCard(TKivCardPanel* pPanel = nullptr);
  TKivCardPanel* CardPanel() const;
  int CardIndex() const;
  std::string Caption;

protected:
  void resizeEvent(QResizeEvent* pEvent) override;
};

// Cards one at a time inside a painted, optionally rounded frame; the navigation entries of
// TabPanel act as its tabs: the entry whose focus control is the active card is selected and its
// lower edge joins the card's frame.
class TKivCardPanel : public QWidget {
public:
  explicit TKivCardPanel(QWidget* pParent = nullptr);

  TPanelStyle GetStyle() const { return fStyle; }
  void SetStyle(TPanelStyle pValue);
  TPanelBorderStyle GetBorderStyle() const { return fBorderStyle; }
  void SetBorderStyle(TPanelBorderStyle pValue);
  TColor Color = clWindow;
  QPointer<QWidget> TabPanel;
  std::function<void(TKivCardPanel* pSender, TKivCard* pPrevCard, TKivCard* pNextCard)> OnCardChange;

  TKivCard* CreateNewCard(const std::string& pCaption = {});
  void AddCard(TKivCard* pCard);
  void DeleteCard(TKivCard* pCard);
  int CardCount() const;
  TKivCard* Card(int pIndex) const;
  int IndexOf(const TKivCard* pCard) const;
  TKivCard* GetActiveCard() const;
  void SetActiveCard(TKivCard* pCard);
  int GetActiveCardIndex() const;
  void SetActiveCardIndex(int pIndex);
  void NextCard();
  void PreviousCard();
  // The x range, in the panel's coordinates, of the selected entry of TabPanel; empty when none.
  QRect SelectedTabSpan() const;

protected:
  void paintEvent(QPaintEvent* pEvent) override;
  void resizeEvent(QResizeEvent* pEvent) override;

private:
  void CardChanged(TKivCard* pPrevious, TKivCard* pNext);
  void ApplyMargins();
  TPanelStyle fStyle = TPanelStyle::Rounded;
  TPanelBorderStyle fBorderStyle = TPanelBorderStyle::bsSingle;
  QStackedWidget* fStack = nullptr;
  QPointer<TKivCard> fLastCard;
};

} // namespace kiv
