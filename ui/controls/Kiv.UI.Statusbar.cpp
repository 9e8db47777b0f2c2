#include "ui/controls/Kiv.UI.Statusbar.h"

#include "lib/core/Kiv.Exceptions.h"
#include "ui/controls/Kiv.GraphicsUtils.h"
#include "lib/core/Kiv.StringUtils.h"
#include "ui/controls/Kiv.UI.Controls.h"

#include <QHelpEvent>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <QToolTip>

#include <algorithm>
#include <vector>

namespace kiv {

// ---- TKivStatusPanel ------------------------------------------------------------------------------

void TKivStatusPanel::ChangeText(const std::string& pText) {
  if (fIndex == 0 && !pText.empty() && pText.front() != ' ')
    SetText(" " + pText);
  else
    SetText(pText);
}

void TKivStatusPanel::SetText(const std::string& pText) {
  if (pText == fText) return;
  fText = pText;
  Changed(fAutoWidth);
}

void TKivStatusPanel::SetClickHandler(std::function<void(TKivStatusPanel&)> pHandler, int pImageIndex, bool pFormatAsLink) {
  const bool link = pFormatAsLink && pHandler;
  fOnClick = std::move(pHandler);
  fImageIndex = pImageIndex;
  if (link) {
    fFontColor = LinkColor;
    fUnderline = true;
    fParentFont = false;
    fCursor = Qt::PointingHandCursor;
    fText = Trim(fText);
  } else {
    fFontColor = QColor();
    fUnderline = false;
    fParentFont = true;
    fCursor = Qt::ArrowCursor;
  }
  Changed(true);
}

void TKivStatusPanel::Reset() {
  fHint.clear();
  fCursor = Qt::ArrowCursor;
  fImageIndex = -1;
  fParentFont = true;
  fProgress = -1.0;
  SetClickHandler(nullptr, -1, true);
}

void TKivStatusPanel::Click() {
  if (fOnClick) fOnClick(*this);
}

void TKivStatusPanel::SetImageIndex(int pValue) {
  if (pValue == fImageIndex) return;
  fImageIndex = pValue;
  Changed(true);
}

void TKivStatusPanel::SetHint(const std::string& pValue) {
  if (pValue == fHint) return;
  fHint = pValue;
  Changed(false);
}

void TKivStatusPanel::SetParentFont(bool pValue) {
  if (pValue == fParentFont) return;
  fParentFont = pValue;
  if (pValue) {
    fFontColor = QColor();
    fUnderline = false;
  }
  Changed(true);
}

void TKivStatusPanel::SetAlignment(Qt::Alignment pValue) {
  fAlignment = pValue;
  Changed(false);
}

void TKivStatusPanel::SetProgress(double pValue) {
  if (pValue == fProgress) return;
  fProgress = pValue;
  Changed(true);
}

void TKivStatusPanel::SetWidth(int pValue) {
  if (fAutoSize || fAutoWidth) return;
  pValue = std::clamp(pValue, fMinWidth, std::max(fMinWidth, fMaxWidth));
  if (pValue == fWidth) return;
  fWidth = pValue;
  Changed(true);
}

void TKivStatusPanel::SetAutoSize(bool pValue) {
  if (pValue == fAutoSize) return;
  fAutoSize = pValue;
  if (pValue)
    fAutoWidth = false;
  else
    fWidth = std::clamp(fWidth, fMinWidth, std::max(fMinWidth, fMaxWidth));
  Changed(true);
}

void TKivStatusPanel::SetAutoWidth(bool pValue) {
  if (pValue == fAutoWidth) return;
  fAutoWidth = pValue;
  if (pValue) fAutoSize = false;
  Changed(true);
}

void TKivStatusPanel::SetMinWidth(int pValue) {
  fMinWidth = pValue;
  if (!fAutoSize && fWidth < pValue) fWidth = pValue;
  Changed(true);
}

void TKivStatusPanel::SetMaxWidth(int pValue) {
  fMaxWidth = pValue;
  if (!fAutoSize && fWidth > pValue) fWidth = pValue;
  Changed(true);
}

void TKivStatusPanel::SetIndent(int pValue) {
  if (pValue == fIndent) return;
  fIndent = pValue;
  Changed(fAutoWidth);
}

void TKivStatusPanel::SetControl(QWidget* pControl) {
  if (pControl == fControl) return;
  if (pControl)
    for (int i = 0; i < fBar->PanelCount(); ++i)
      if (fBar->Panel(i).fControl == pControl) fBar->Panel(i).fControl = nullptr;
  fControl = pControl;
  if (pControl) {
    pControl->setParent(fBar);
    pControl->show();
  }
  Changed(true);
}

void TKivStatusPanel::Changed(bool pAll) { fBar->PanelChanged(*this, pAll); }

// ---- TKivStatusBar ------------------------------------------------------------------------------

struct TKivStatusBar::TImpl {
  std::vector<std::unique_ptr<TKivStatusPanel>> Panels;
  std::vector<QRect> Rects;
  int MousePanel = -1;
};

TKivStatusBar::TKivStatusBar(QWidget* pParent) : QWidget(pParent), fImpl(std::make_unique<TImpl>()) {
  setObjectName("StatusBar");
  setMouseTracking(true);
  setAutoFillBackground(false);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

TKivStatusBar::~TKivStatusBar() = default;

TKivStatusPanel& TKivStatusBar::AddPanel() {
  fImpl->Panels.push_back(std::make_unique<TKivStatusPanel>(*this, PanelCount()));
  UpdatePanels();
  return *fImpl->Panels.back();
}

int TKivStatusBar::PanelCount() const { return static_cast<int>(fImpl->Panels.size()); }

TKivStatusPanel& TKivStatusBar::Panel(int pIndex) {
  if (pIndex < 0 || pIndex >= PanelCount()) throw EArgumentOutOfRangeException("Panel index out of range.");
  return *fImpl->Panels[static_cast<size_t>(pIndex)];
}

const TKivStatusPanel& TKivStatusBar::Panel(int pIndex) const {
  return const_cast<TKivStatusBar*>(this)->Panel(pIndex);
}

QSize TKivStatusBar::sizeHint() const { return {200, ScaleByPPI(this, 26)}; }

int TKivStatusBar::AutoWidthOf(const TKivStatusPanel& pPanel) const {
  QFont font = this->font();
  font.setUnderline(pPanel.fUnderline);
  int width = QFontMetrics(font).horizontalAdvance(QString::fromStdString(pPanel.fText));
  width += (pPanel.fIndent + 1) * ScaleByPPI(this, 25);
  if (Images && pPanel.fImageIndex >= 0) {
    QIcon icon = Images(pPanel.fImageIndex);
    if (!icon.isNull()) width += ScaleByPPI(this, 16) + ScaleByPPI(this, 10);
  }
  if (width < pPanel.fMinWidth) return pPanel.fMinWidth;
  if (width > pPanel.fMaxWidth) return pPanel.fMaxWidth;
  return width;
}

void TKivStatusBar::UpdatePanels() {
  const int count = std::min(PanelCount(), TKivStatusPanel::MaxLaidOutPanels);
  int available = width();
  int autoSized = 0;
  for (int i = 0; i < count; ++i) {
    TKivStatusPanel& panel = *fImpl->Panels[static_cast<size_t>(i)];
    if (panel.fAutoSize) {
      ++autoSized;
      continue;
    }
    if (panel.fAutoWidth) panel.fWidth = AutoWidthOf(panel);
    available -= panel.fWidth;
  }
  if (autoSized > 0) {
    const int share = std::max(0, available / autoSized);
    for (int i = 0; i < count; ++i)
      if (fImpl->Panels[static_cast<size_t>(i)]->fAutoSize) fImpl->Panels[static_cast<size_t>(i)]->fWidth = share;
  }
  fImpl->Rects.assign(static_cast<size_t>(PanelCount()), QRect());
  int x = 0;
  for (int i = 0; i < count; ++i) {
    TKivStatusPanel& panel = *fImpl->Panels[static_cast<size_t>(i)];
    // The last laid-out panel reaches to the bar's right end.
    const int w = i == count - 1 ? std::max(0, width() - x) : panel.fWidth;
    fImpl->Rects[static_cast<size_t>(i)] = QRect(x, 0, w, height());
    x += panel.fWidth;
  }
  for (int i = 0; i < PanelCount(); ++i) {
    TKivStatusPanel& panel = *fImpl->Panels[static_cast<size_t>(i)];
    if (!panel.fControl) continue;
    QRect r = fImpl->Rects[static_cast<size_t>(i)];
    if (r.isEmpty()) {
      panel.fControl->hide();
      continue;
    }
    const int border = ScaleByPPI(this, 2);
    panel.fControl->setGeometry(r.adjusted(border, border, -border, -border));
  }
  update();
}

QRect TKivStatusBar::PanelRect(int pIndex) const {
  if (pIndex < 0 || static_cast<size_t>(pIndex) >= fImpl->Rects.size()) return {};
  return fImpl->Rects[static_cast<size_t>(pIndex)];
}

int TKivStatusBar::PanelAt(const QPoint& pPoint) const {
  for (size_t i = 0; i < fImpl->Rects.size(); ++i)
    if (fImpl->Rects[i].contains(pPoint)) return static_cast<int>(i);
  return -1;
}

std::string TKivStatusBar::HintAt(const QPoint& pPoint) const {
  const int index = PanelAt(pPoint);
  if (index >= 0 && !Panel(index).fHint.empty()) return Panel(index).fHint;
  return fBarHint;
}

void TKivStatusBar::PanelChanged(TKivStatusPanel& pPanel, bool pAll) {
  if (pAll || pPanel.fAutoWidth)
    UpdatePanels();
  else
    update(PanelRect(pPanel.fIndex));
}

void TKivStatusBar::DrawPanel(QPainter& pPainter, TKivStatusPanel& pPanel, const QRect& pRect) {
  if (pPanel.IsOwnerDrawn() && OnDrawPanel) {
    OnDrawPanel(*this, pPanel, pPainter, pRect);
    return;
  }
  QRect textRect = pRect.adjusted(ScaleByPPI(this, 4), 0, -ScaleByPPI(this, 4), 0);
  if (pPanel.fProgress >= 0) {
    const double fraction = std::min(1.0, pPanel.fProgress);
    QRect bar = pRect.adjusted(1, ScaleByPPI(this, 3), -2, -ScaleByPPI(this, 3));
    pPainter.fillRect(QRect(bar.left(), bar.top(), static_cast<int>(bar.width() * fraction), bar.height()),
                      QColor(67, 164, 237));
  }
  if (Images && pPanel.fImageIndex >= 0) {
    QIcon icon = Images(pPanel.fImageIndex);
    if (!icon.isNull()) {
      const int size = ScaleByPPI(this, 16);
      const int middle = pRect.top() + pRect.height() / 2;
      icon.paint(&pPainter, QRect(pRect.left() + ScaleByPPI(this, 2), middle - size / 2, size, size));
      textRect.setLeft(pRect.left() + ScaleByPPI(this, 2) + size + ScaleByPPI(this, 4));
    }
  }
  QFont font = this->font();
  font.setUnderline(pPanel.fUnderline);
  const QColor* color = pPanel.fFontColor.isValid() ? &pPanel.fFontColor : nullptr;
  TAlignment alignment = TAlignment::taLeftJustify;
  if (pPanel.fAlignment & Qt::AlignHCenter) alignment = TAlignment::taCenter;
  if (pPanel.fAlignment & Qt::AlignRight) alignment = TAlignment::taRightJustify;
  DrawStyledText(pPainter, this, pPanel.fText, textRect, alignment, &font, color);
}

void TKivStatusBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Window));
  // Between the background and the text, so the lines show in light and dark palettes alike.
  const QColor back = palette().color(QPalette::Window), text = palette().color(QPalette::WindowText);
  const QColor line((back.red() * 7 + text.red() * 3) / 10, (back.green() * 7 + text.green() * 3) / 10,
                    (back.blue() * 7 + text.blue() * 3) / 10);
  painter.setPen(line);
  painter.drawLine(0, 0, width(), 0);
  for (int i = 0; i < PanelCount(); ++i) {
    QRect r = PanelRect(i);
    if (r.isEmpty()) continue;
    painter.save();
    painter.setClipRect(r);
    DrawPanel(painter, *fImpl->Panels[static_cast<size_t>(i)], r);
    painter.restore();
    // A separator after each panel but the last.
    if (i + 1 < std::min(PanelCount(), TKivStatusPanel::MaxLaidOutPanels) && r.width() > 0) {
      painter.setPen(line);
      painter.drawLine(r.right(), r.top() + ScaleByPPI(this, 4), r.right(), r.bottom() - ScaleByPPI(this, 4));
    }
  }
}

void TKivStatusBar::resizeEvent(QResizeEvent* pEvent) {
  QWidget::resizeEvent(pEvent);
  UpdatePanels();
}

void TKivStatusBar::UpdateCursor(const QPoint& pPoint) {
  const int index = PanelAt(pPoint);
  if (index != fImpl->MousePanel) QToolTip::hideText();
  fImpl->MousePanel = index;
  Qt::CursorShape shape = index >= 0 ? Panel(index).fCursor : Qt::ArrowCursor;
  if (cursor().shape() != shape) setCursor(shape);
}

void TKivStatusBar::mouseMoveEvent(QMouseEvent* pEvent) {
  UpdateCursor(pEvent->position().toPoint());
  QWidget::mouseMoveEvent(pEvent);
}

void TKivStatusBar::mouseReleaseEvent(QMouseEvent* pEvent) {
  if (pEvent->button() == Qt::LeftButton) {
    const int index = PanelAt(pEvent->position().toPoint());
    if (index >= 0 && Panel(index).HasClickHandler())
      Panel(index).Click();
    else if (OnClick)
      OnClick();
  }
  QWidget::mouseReleaseEvent(pEvent);
}

void TKivStatusBar::leaveEvent(QEvent* pEvent) {
  fImpl->MousePanel = -1;
  QWidget::leaveEvent(pEvent);
}

bool TKivStatusBar::event(QEvent* pEvent) {
  if (pEvent->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(pEvent);
    std::string hint = HintAt(help->pos());
    if (hint.empty())
      QToolTip::hideText();
    else
      QToolTip::showText(help->globalPos(), QString::fromStdString(hint), this, PanelRect(PanelAt(help->pos())));
    return true;
  }
  return QWidget::event(pEvent);
}

void TKivStatusBar::changeEvent(QEvent* pEvent) {
  if (pEvent->type() == QEvent::FontChange || pEvent->type() == QEvent::StyleChange) UpdatePanels();
  QWidget::changeEvent(pEvent);
}

} // namespace kiv
