/*
 * Paints a dark banner and places its icon and white labels by hand, without a Qt layout. The
 * shared base creates the child widgets and routes resize and show events to HeaderPanelResize and
 * font changes to InitializeFonts, which the two frames supply. Label heights are measured from
 * the fonts, so each constructor sets the fonts before any layout runs. Fonts and positions are
 * 96-dpi values passed through ScaleByPPI, while the frame heights are set as they stand.
 */
#include "ui/controls/Kiv.UI.DialogHeader.h"

#include "ui/controls/Kiv.GraphicsUtils.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.ImageList.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kiv {

namespace {

// Blue 48, green 46, red 37.
const QColor HeaderColor = ToQColor(3157541);

// A fixed icon painted smooth at its size.
class THeaderIcon : public QWidget {
public:
  explicit THeaderIcon(QWidget* pParent) : QWidget(pParent), fIcon(TKivIcons::ProgramIcon()) {}
  void SetIcon(const QIcon& pIcon) {
    fIcon = pIcon;
    update();
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    fIcon.paint(&painter, rect());
  }

private:
  QIcon fIcon;
};

// The text is a placeholder until the host sets its own, and it counts as non-empty in the layout.
// Word wrap is what lets heightForWidth give a real height.
QLabel* WhiteLabel(QWidget* pParent) {
  auto* label = new QLabel("%s", pParent);
  label->setWordWrap(true);
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, Qt::white);
  label->setPalette(p);
  return label;
}

// Font of the frame, white, with a character height of pPixels at 96 dpi.
void ApplyFont(QWidget* pFrame, QLabel* pLabel, int pPixels, bool pBold) {
  QFont f = pFrame->font();
  f.setPixelSize(ScaleByPPI(pFrame, pPixels));
  if (pBold) f.setBold(true);
  pLabel->setFont(f);
}

// An empty label takes no height, so whatever stands below it moves up.
int LabelHeight(QLabel* pLabel, int pWidth) {
  return pLabel->text().isEmpty() ? 0 : std::max(pLabel->heightForWidth(pWidth), pLabel->sizeHint().height());
}

} // namespace

// InitializeFonts is not called here, because a virtual call in a base constructor would not reach
// the derived frame; each frame's constructor calls it. fImage must stay a THeaderIcon, since the
// centred frame casts it back.
TDialogHeaderBase::TDialogHeaderBase(QWidget* pParent)
    : QWidget(pParent), fTitle(WhiteLabel(this)), fDescription(WhiteLabel(this)), fImage(new THeaderIcon(this)) {
  fTitle->setObjectName("HeaderTitleLabel");
  fDescription->setObjectName("HeaderDescriptionLabel");
  fImage->setObjectName("HeaderImage");
}

void TDialogHeaderBase::resizeEvent(QResizeEvent* pEvent) {
  QWidget::resizeEvent(pEvent);
  HeaderPanelResize();
}

// Setting a label's text does not lay the frame out again, so texts the host set before showing
// are measured here.
void TDialogHeaderBase::showEvent(QShowEvent* pEvent) {
  QWidget::showEvent(pEvent);
  HeaderPanelResize();
}

void TDialogHeaderBase::changeEvent(QEvent* pEvent) {
  QWidget::changeEvent(pEvent);
  if (pEvent->type() == QEvent::FontChange) InitializeFonts();
}

void TDialogHeaderBase::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), HeaderColor);
}

// ---- strip ---------------------------------------------------------------------------------------

TDialogHeaderFrame::TDialogHeaderFrame(QWidget* pParent) : TDialogHeaderBase(pParent) {
  resize(720, 90);
  setMaximumHeight(90);
  setMinimumHeight(90);
  InitializeFonts();
}

void TDialogHeaderFrame::InitializeFonts() {
  ApplyFont(this, fTitle, 16, true);
  fDescription->setFont(font());
}

// At 96 dpi and 720 pixels wide the text gets 720 - 150 - 30 = 540 pixels. A title 20 high starts
// at 10 with its description at 10 + 20 + 15 = 45; without a description it starts at (90 - 20) /
// 2 = 35.
void TDialogHeaderFrame::HeaderPanelResize() {
  int left = ScaleByPPI(this, 150), right = ScaleByPPI(this, 30);
  int textWidth = std::max(0, width() - left - right);
  int titleHeight = LabelHeight(fTitle, textWidth);
  int top = ScaleByPPI(this, 10);
  if (fDescription->text().isEmpty()) top = std::max(0, static_cast<int>(std::lround((height() - titleHeight) / 2.0)));
  fTitle->setGeometry(left, top, textWidth, titleHeight);
  fDescription->setVisible(!fDescription->text().isEmpty());
  fDescription->setGeometry(left, top + titleHeight + ScaleByPPI(this, 15), textWidth, LabelHeight(fDescription, textWidth));
  fImage->setGeometry(ScaleByPPI(this, 42), ScaleByPPI(this, 12), ScaleByPPI(this, 64), ScaleByPPI(this, 64));
}

// ---- centred banner ------------------------------------------------------------------------------

TCenteredDialogHeaderFrame::TCenteredDialogHeaderFrame(QWidget* pParent)
    : TDialogHeaderBase(pParent), fProductName(WhiteLabel(this)) {
  fTitle->setAlignment(Qt::AlignCenter);
  fTitle->setTextFormat(Qt::PlainText);
  fDescription->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  fProductName->setAlignment(Qt::AlignCenter);
  fProductName->setWordWrap(false);
  resize(720, 180);
  setMaximumHeight(180);
  setMinimumHeight(180);
  InitializeFonts();
}

void TCenteredDialogHeaderFrame::SetAdditionalProductInfos(TAdditionalProductInfos pValue) {
  fAdditionalProductInfos = pValue;
  InitializeFonts();
}

void TCenteredDialogHeaderFrame::SetIconResourceName(const std::string& pValue) {
  fIconResourceName = pValue;
  if (!pValue.empty()) static_cast<THeaderIcon*>(fImage)->SetIcon(TKivIcons::Get(pValue));
}

void TCenteredDialogHeaderFrame::InitializeFonts() {
  // A nested call while the fonts are being set returns at once. CenterIconRow comes last because
  // it measures the new name in its new font.
  if (fInFontChange) return;
  fInFontChange = true;
  ApplyFont(this, fTitle, 30, true);
  ApplyFont(this, fDescription, 20, false);
  fProductName->setText(QString::fromStdString(ProductInfo().ProductName(fAdditionalProductInfos)));
  ApplyFont(this, fProductName, 28, true);
  fProductName->adjustSize();
  if (!fIconResourceName.empty()) static_cast<THeaderIcon*>(fImage)->SetIcon(TKivIcons::Get(fIconResourceName));
  fInFontChange = false;
  CenterIconRow();
}

// Centres icon, gap and name as one group. At 96 dpi, 720 wide with a name of 200, left is (720 -
// 200 - 64 - 12) / 2 = 222 and the name starts at 298. In a narrow frame left stops at 0 and the
// name is cut to the width that remains.
void TCenteredDialogHeaderFrame::CenterIconRow() {
  int rowHeight = ScaleByPPI(this, 90);
  int icon = ScaleByPPI(this, 64);
  int gap = ScaleByPPI(this, 12);
  int nameWidth = fProductName->sizeHint().width();
  int left = std::max(0, static_cast<int>(std::lround((width() - nameWidth - icon - gap) / 2.0)));
  fImage->setGeometry(left, (rowHeight - icon) / 2, icon, icon);
  fProductName->setGeometry(left + icon + gap, 0, std::min(nameWidth, std::max(0, width() - left - icon - gap)),
                            rowHeight);
}

void TCenteredDialogHeaderFrame::HeaderPanelResize() {
  int rowHeight = ScaleByPPI(this, 90);
  int titleHeight = LabelHeight(fTitle, width());
  fTitle->setGeometry(0, rowHeight, width(), titleHeight);
  fDescription->setVisible(!fDescription->text().isEmpty());
  fDescription->setGeometry(0, rowHeight + titleHeight, width(), LabelHeight(fDescription, width()));
  CenterIconRow();
}

} // namespace kiv
