#include "ui/controls/Kiv.UI.ThemeButton.h"

#include "ui/controls/Kiv.UI.ImageList.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>

namespace kiv {

TThemeButton::TThemeButton(QWidget* pOwner) : QWidget(pOwner) {
  setAttribute(Qt::WA_Hover);
  setMouseTracking(true);
}

void TThemeButton::SetElement(TThemeButtonElement pElement) {
  fElement = pElement;
  update();
}

void TThemeButton::SetUseSystemStyle(bool pValue) {
  fUseSystemStyle = pValue;
  update();
}

void TThemeButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!autoFillBackground()) painter.fillRect(rect(), palette().color(backgroundRole()));
  QStyle* style = this->style();
  if (fUseSystemStyle) {
    static QStyle* system = QStyleFactory::create(QStyleFactory::keys().value(0, "Fusion"));
    if (system) style = system;
  }
  QStyleOptionButton option;
  option.initFrom(this);
  option.rect = rect();
  option.state &= ~(QStyle::State_MouseOver | QStyle::State_Sunken | QStyle::State_On | QStyle::State_Raised);
  switch (fState) {
    case TThemeButtonState::bsNormal: option.state |= QStyle::State_Raised; break;
    case TThemeButtonState::bsHot: option.state |= QStyle::State_Raised | QStyle::State_MouseOver; break;
    case TThemeButtonState::bsPressed: option.state |= QStyle::State_Sunken | QStyle::State_On; break;
  }
  switch (fElement) {
    case TThemeButtonElement::Button: style->drawPrimitive(QStyle::PE_PanelButtonCommand, &option, &painter, this); break;
    case TThemeButtonElement::ToolButton:
      style->drawPrimitive(QStyle::PE_PanelButtonTool, &option, &painter, this);
      break;
    case TThemeButtonElement::DropDownArrow: {
      if (fState != TThemeButtonState::bsNormal) style->drawPrimitive(QStyle::PE_PanelButtonTool, &option, &painter, this);
      QStyleOption arrow = option;
      int side = std::min(width(), height()) / 2;
      arrow.rect = QRect(0, 0, side, side);
      arrow.rect.moveCenter(rect().center());
      style->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrow, &painter, this);
      break;
    }
  }
}

void TThemeButton::mousePressEvent(QMouseEvent* pEvent) {
  if (pEvent->button() != Qt::LeftButton) return;
  fState = fState == TThemeButtonState::bsPressed ? TThemeButtonState::bsHot : TThemeButtonState::bsPressed;
  update();
  if (fIsToggleButton && OnClick) OnClick();
}

void TThemeButton::mouseReleaseEvent(QMouseEvent* pEvent) {
  if (pEvent->button() != Qt::LeftButton) return;
  if (fIsToggleButton && fState == TThemeButtonState::bsPressed) return;
  bool wasPressed = fState == TThemeButtonState::bsPressed;
  fState = TThemeButtonState::bsHot;
  update();
  if (!fIsToggleButton && wasPressed && rect().contains(pEvent->position().toPoint()) && OnClick) OnClick();
}

void TThemeButton::enterEvent(QEnterEvent*) {
  if (fState == TThemeButtonState::bsNormal) {
    fState = TThemeButtonState::bsHot;
    update();
  }
}

void TThemeButton::leaveEvent(QEvent*) {
  if (fState == TThemeButtonState::bsNormal || (fIsToggleButton && fState == TThemeButtonState::bsPressed)) return;
  fState = TThemeButtonState::bsNormal;
  update();
}

// ---- product icon ----------------------------------------------------------------------------------

TProductIcon::TProductIcon(QWidget* pOwner) : QLabel(pOwner) {
  setAlignment(Qt::AlignCenter);
  LoadIcon();
}

void TProductIcon::SetResourceName(const std::string& pName) {
  fResourceName = pName;
  LoadIcon();
}

void TProductIcon::LoadIcon() {
  QIcon icon = fResourceName == "MAINICON" ? TKivIcons::ProgramIcon() : TKivIcons::Get(fResourceName);
  if (icon.isNull() || width() <= 0 || height() <= 0) return;
  setPixmap(icon.pixmap(size(), devicePixelRatioF()));
}

void TProductIcon::resizeEvent(QResizeEvent* pEvent) {
  QLabel::resizeEvent(pEvent);
  LoadIcon();
}

void TProductIcon::changeEvent(QEvent* pEvent) {
  QLabel::changeEvent(pEvent);
  if (pEvent->type() == QEvent::ScreenChangeInternal) LoadIcon();
}

} // namespace kiv
