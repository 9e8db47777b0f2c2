// The program's own buttons: a flat tool button with an optional rounded face, a help button that
// toggles a balloon beside itself, and a large touch button made of a picture and a caption.
#pragma once

#include "ui/controls/Kiv.GraphicsUtils.h"
#include "ui/controls/Kiv.UI.ButtonEx.h"
#include "ui/controls/Kiv.UI.Panel.h"

#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <string>

class QAction;
class QLabel;
class QTimer;

namespace kiv {

class TKivImageCollection;
class TValidationStateImage;

class TKivSpeedButton : public QToolButton {
public:
  explicit TKivSpeedButton(QWidget* pParent = nullptr);
  TPanelStyle GetStyle() const { return fStyle; }
  void SetStyle(TPanelStyle pValue);
  // A flat button for the action without text, placed right of the buttons pParent holds.
  static TKivSpeedButton* CreateForAction(QAction* pAction, QWidget* pParent);

protected:
  void paintEvent(QPaintEvent* pEvent) override;

private:
  TPanelStyle fStyle = TPanelStyle::Normal;
};

enum class THintPosition : uint8_t { Above, Below, Left, Right };

// A balloon beside a control, kept on the work area of its screen.
class TKivBalloonHint : public QWidget {
public:
  TKivBalloonHint(QWidget* pOwner, QWidget* pControl);

  THintPosition GetPosition() const { return fPosition; }
  void SetPosition(THintPosition pValue) { fPosition = pValue; }
  int GetMargin() const { return fMargin; }
  void SetMargin(int pValue) { fMargin = pValue; }
  // Wraps the text at this many characters; 0 does not wrap.
  int GetMaxColumnSize() const { return fMaxColumnSize; }
  void SetMaxColumnSize(int pValue) { fMaxColumnSize = pValue; }
  void SetDescription(const std::string& pText) { fDescription = pText; }
  const std::string& GetDescription() const { return fDescription; }
  // Milliseconds until the balloon hides itself; 0 keeps it.
  void SetHideAfter(int pMilliseconds) { fHideAfter = pMilliseconds; }
  int GetHideAfter() const { return fHideAfter; }

  void ShowHint(QWidget* pControl);
  // The text shown, wrapped.
  QString ShownText() const;

  // Where a balloon of pSize goes beside a control (both in screen coordinates; pParent is the
  // control's parent), kept inside pWorkArea.
  static QRect PlaceBeside(const QRect& pControl, const QRect& pParent, const QSize& pSize, THintPosition pPosition,
                           int pMargin, const QRect& pWorkArea);

private:
  QWidget* fControl;
  QLabel* fLabel;
  QTimer* fTimer;
  THintPosition fPosition = THintPosition::Above;
  int fMargin = 3;
  int fMaxColumnSize = 0;
  int fHideAfter = 0;
  std::string fDescription;
};

class TKivBalloonHelpButton : public TKivSpeedButton {
public:
  explicit TKivBalloonHelpButton(QWidget* pParent = nullptr);

  std::string BalloonHelpText;
  THintPosition BalloonHelpPosition = THintPosition::Right;
  // 96-dpi pixels.
  int BallonHelpMargin = 0;
  int BalloonHelpMaxWidth = 0;
  int BalloonHelpDuration = 30000;
  std::function<void(TKivBalloonHelpButton* pSender)> BeforeOnClick;

  void CloseBalloonHelp();
  TKivBalloonHint* Balloon() const { return fBalloon; }

private:
  void Clicked();
  TKivBalloonHint* fBalloon;
};

// A touch-friendly button: a picture above (or beside) a caption, with hot and checked colours and
// an optional action it follows.
class TTouchImageButton : public QWidget {
public:
  explicit TTouchImageButton(QWidget* pParent = nullptr);

  QString GetCaption() const;
  void SetCaption(const QString& pValue);
  TKivImageCollection* GetImageList() const;
  void SetImageList(TKivImageCollection* pValue);
  int GetImageIndex() const { return fImageIndex; }
  void SetImageIndex(int pValue);
  // The picture shown while checked; -1 shows the normal one.
  int GetHotImageIndex() const { return fHotImageIndex; }
  void SetHotImageIndex(int pValue);
  // The picture the image part shows now.
  int GetShownImageIndex() const;
  bool GetChecked() const { return fChecked; }
  void SetChecked(bool pValue);
  bool IsHot() const { return fHot; }
  QColor GetHotColor() const { return fHotColor; }
  void SetHotColor(const QColor& pValue);
  QColor GetCheckedColor() const { return fCheckedColor; }
  void SetCheckedColor(const QColor& pValue);
  // The colour painted behind picture and caption now.
  QColor BackgroundColor() const;
  TImageAlignment GetImagePosition() const { return fImagePosition; }
  void SetImagePosition(TImageAlignment pValue);
  // 96-dpi pixels; 0 takes the button's size.
  int GetImageWidth() const { return fImageWidth; }
  void SetImageWidth(int pValue);
  int GetImageHeight() const { return fImageHeight; }
  void SetImageHeight(int pValue);
  bool GetShowCaption() const { return fShowCaption; }
  void SetShowCaption(bool pValue);
  bool GetWordWrap() const;
  void SetWordWrap(bool pValue);
  bool GetRounded() const { return fRounded; }
  void SetRounded(bool pValue);
  // A transparent button paints no background: what lies beneath it (its parent, or a sibling it
  // is laid over) shows through, also after that widget repaints.
  bool GetTransparent() const { return fTransparent; }
  void SetTransparent(bool pValue);
  // Visible while the picture or the caption is.
  bool IsButtonVisible() const;
  void SetButtonVisible(bool pValue);
  void SetHint(const QString& pValue);
  // True when hidden, or when the caption's width fits beside the label's left edge.
  bool CaptionFitsButton() const;

  // Caption, checked state, visibility and hint follow the action; a disabled action hides the
  // button. Without an OnClick a click focuses the button and triggers the action.
  void SetAction(QAction* pAction);
  QAction* GetAction() const { return fAction; }

  std::function<void(TTouchImageButton* pSender)> OnClick;
  std::function<void(TTouchImageButton* pSender)> OnChangeVisibility;
  std::function<void(TTouchImageButton* pSender)> OnSetBounds;

  QWidget* ImagePart() const;
  QLabel* CaptionLabel() const { return fLabel; }

protected:
  void resizeEvent(QResizeEvent* pEvent) override;
  void moveEvent(QMoveEvent* pEvent) override;
  void paintEvent(QPaintEvent* pEvent) override;
  void enterEvent(QEnterEvent* pEvent) override;
  void leaveEvent(QEvent* pEvent) override;
  void focusInEvent(QFocusEvent* pEvent) override;
  void focusOutEvent(QFocusEvent* pEvent) override;
  void mouseReleaseEvent(QMouseEvent* pEvent) override;
  void keyPressEvent(QKeyEvent* pEvent) override;

private:
  void Arrange();
  void UpdateColors();
  void SetHot(bool pValue);
  void ActionChanged();
  void Click();

  TValidationStateImage* fImage;
  QLabel* fLabel;
  bool fChecked = false;
  bool fHot = false;
  bool fShowCaption = true;
  bool fRounded = false;
  bool fTransparent = false;
  bool fVisible = true;
  int fImageIndex = -1;
  int fHotImageIndex = -1;
  QColor fHotColor;
  QColor fCheckedColor;
  TImageAlignment fImagePosition = TImageAlignment::iaTop;
  int fImageWidth = 0;
  int fImageHeight = 0;
  QPointer<QAction> fAction;
};

} // namespace kiv
