#include "app/wizard/Kiv.UI.WizardStepIndicator.h"

#include "ui/controls/Kiv.UI.Controls.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace kiv {

namespace {

const QColor kAccent(80, 134, 175);
const QColor kGrey(235, 235, 235);
const QColor kGreyText(184, 184, 184);

} // namespace

TWizardStepIndicator::TWizardStepIndicator(QWidget* pParent) : QWidget(pParent) {
  setObjectName("WizardStepIndicator");
  resize(100, S(85));
  setMinimumHeight(S(85));
}

int TWizardStepIndicator::S(int pValue) const { return ScaleByPPI(this, pValue); }
int TWizardStepIndicator::SlotWidth() const { return S(115); }

void TWizardStepIndicator::AddSteps(const std::vector<Ref<IWizardElement>>& pSteps) {
  fSteps.insert(fSteps.end(), pSteps.begin(), pSteps.end());
  StepsChanged();
}

void TWizardStepIndicator::InsertSteps(const std::vector<Ref<IWizardElement>>& pSteps, int pPosition) {
  if (fSteps.empty()) {
    fSteps = pSteps;
  } else {
    const int at = std::clamp(pPosition, 0, static_cast<int>(fSteps.size()));
    fSteps.insert(fSteps.begin() + at, pSteps.begin(), pSteps.end());
  }
  StepsChanged();
}

void TWizardStepIndicator::RemoveStep(const Ref<IWizardElement>& pStep) {
  auto found = std::find_if(fSteps.begin(), fSteps.end(), [&](const Ref<IWizardElement>& e) { return e.Get() == pStep.Get(); });
  if (found != fSteps.end()) fSteps.erase(found);
  StepsChanged();
}

void TWizardStepIndicator::SetActiveStepIndex(int pValue) {
  if (pValue == fActiveStepIndex) return;
  fActiveStepIndex = pValue;
  update();
}

void TWizardStepIndicator::SetAutoSize(bool pValue) {
  fAutoSize = pValue;
  StepsChanged();
}

void TWizardStepIndicator::StepsChanged() {
  if (fAutoSize) {
    const int width = static_cast<int>(fSteps.size()) * SlotWidth();
    setMinimumWidth(width);
    resize(width, height());
  }
  update();
}

void TWizardStepIndicator::paintEvent(QPaintEvent*) {
  ++fPaintCount;
  QPainter painter(this);
  const int y = S(20), diameter = S(40), count = static_cast<int>(fSteps.size());
  QFont font = this->font();
  font.setPixelSize(S(10));
  painter.setFont(font);
  // In order: a step's drawing covers the end of the previous one's outgoing connector.
  for (int i = 0; i < count; ++i) {
    const bool current = i == fActiveStepIndex;
    const QColor shape = current ? kAccent : kGrey;
    const QColor caption = current ? kAccent : kGreyText;
    const int slotLeft = i * SlotWidth();
    const int circleLeft = slotLeft + S(38), circleRight = circleLeft + diameter;
    QPen connector(shape, S(4), Qt::SolidLine, Qt::FlatCap);
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (i > 0) {
      painter.setPen(connector);
      painter.drawLine(slotLeft, y, circleLeft + S(3), y);
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(shape);
    painter.drawEllipse(QRect(circleLeft, 0, diameter, diameter));
    if (i < fActiveStepIndex) {
      const int a = S(10), x1 = circleLeft + S(10);
      painter.setPen(QPen(Qt::white, S(4), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      painter.setBrush(Qt::NoBrush);
      const QPoint mark[] = {{x1, y}, {x1 + a, y + a}, {x1 + S(20), y - a}};
      painter.drawPolyline(mark, 3);
    }
    painter.setPen(caption);
    const int top = diameter + S(3);
    // Inside its own slot with a gap to each neighbour: long captions wrap, never run together.
    const QRect text(slotLeft + S(4), top, SlotWidth() - 2 * S(4), height() - top);
    painter.drawText(text, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, QString::fromStdString(fSteps[static_cast<size_t>(i)]->GetTitle()));
    if (i < count - 1) {
      painter.setRenderHint(QPainter::Antialiasing, false);
      painter.setPen(connector);
      painter.drawLine(circleRight, y, circleRight + S(38), y);
    }
  }
}

} // namespace kiv
