/*
 * Shows progress on a bar and mirrors it to the taskbar entry. Setters, steps and visibility
 * events all end in UpdateTaskbar, which works out a fraction and sends it when it differs from
 * the last one. The taskbar entry is reached through one shared instance, so the bar remembers
 * whether it has put progress there. Steps leave the marquee first and paint at once.
 */
#include "export/ui/Kiv.UI.ProgressBar.h"

#include "lib/settings/Kiv.ApplicationHelper.h"
#include "ui/controls/Kiv.UI.TaskbarProgress.h"


namespace kiv {

TKivProgressBar::TKivProgressBar(QWidget* pParent) : QProgressBar(pParent) {
  setObjectName("KivProgressBar");
  setRange(0, 100);
  setValue(0);
  setTextVisible(false);
}

TKivProgressBar::~TKivProgressBar() {
  // Clears the shared entry only if this bar's progress is still on it.
  if (fTaskbarFraction >= 0) TTaskbarProgress::Instance().Clear();
}

std::string TKivProgressBar::GetCaption() { return toolTip().toStdString(); }

void TKivProgressBar::SetCaption(const std::string& pCaption) { setToolTip(QString::fromStdString(pCaption)); }

void TKivProgressBar::SetMax(int pMax) {
  fSavedMax = pMax;
  // During a marquee the range must stay empty, so the new maximum waits until the marquee ends.
  if (!fMarquee) setMaximum(pMax);
  UpdateTaskbar();
}

void TKivProgressBar::SetPosition(int pPosition) {
  setValue(pPosition);
  UpdateTaskbar();
}

void TKivProgressBar::SetMarquee(bool pMarquee) {
  // Entering twice would otherwise save the marquee's own maximum of 0 and lose the real one.
  if (pMarquee == fMarquee) return;
  fMarquee = pMarquee;
  // Qt animates a bar whose range is empty.
  if (pMarquee) {
    fSavedMax = maximum();
    setRange(0, 0);
  } else {
    setRange(0, fSavedMax);
  }
  UpdateTaskbar();
}

void TKivProgressBar::LeaveMarquee() {
  if (fMarquee) SetMarquee(false);
}

void TKivProgressBar::Repaint() {
  UpdateTaskbar();
  repaint();
  TKivApplication::ProcessPaintMessages();
}

void TKivProgressBar::StepBy(int pDelta) {
  LeaveMarquee();
  setValue(std::min(maximum(), std::max(minimum(), value() + pDelta)));
  Repaint();
}

void TKivProgressBar::StepIt() {
  LeaveMarquee();
  // With a range of 0 to 100 and a step of 7, 98 gives 105, which wraps to 0 + (105 - 100 - 1) =
  // 4.
  int next = value() + fStep;
  // A stepping bar wraps round when it passes its end, as the native control does.
  if (next > maximum()) next = minimum() + (next - maximum() - 1);
  setValue(next);
  Repaint();
}

void TKivProgressBar::StepIt(int pDelta, const std::string&, const std::string&) { StepBy(pDelta); }

void TKivProgressBar::Show() {
  fCancelled = false;
  setVisible(true);
  UpdateTaskbar();
}

void TKivProgressBar::Close() {
  SetPosition(0);
  setVisible(false);
  UpdateTaskbar();
}

void TKivProgressBar::RemoveBorder() {
  const bool wasVisible = isVisible();
  setVisible(false);
  setStyleSheet("QProgressBar { border: none; }");
  setVisible(wasVisible);
}

void TKivProgressBar::SetShowInTaskbar(bool pValue) {
  fShowInTaskbar = pValue;
  UpdateTaskbar();
}

void TKivProgressBar::UpdateTaskbar() {
  // Negative means no progress on the entry, which also holds for a marquee. A value of 25 in 0 to
  // 200 gives 0.125.
  double fraction = -1;
  if (fShowInTaskbar && isVisible()) {
    if (fMarquee)
      fraction = -1;
    else if (maximum() > minimum())
      fraction = double(value() - minimum()) / double(maximum() - minimum());
    else
      fraction = 0;
  }
  if (fraction == fTaskbarFraction) return;
  const bool hadProgress = fTaskbarFraction >= 0;
  fTaskbarFraction = fraction;
  if (fraction >= 0)
    TTaskbarProgress::Instance().SetProgress(fraction);
  else if (hadProgress)
    TTaskbarProgress::Instance().Clear();
}

void TKivProgressBar::showEvent(QShowEvent* pEvent) {
  QProgressBar::showEvent(pEvent);
  UpdateTaskbar();
}

// A bar hidden along with its window gets this event without a call to Close.
void TKivProgressBar::hideEvent(QHideEvent* pEvent) {
  QProgressBar::hideEvent(pEvent);
  UpdateTaskbar();
}

void TKivProgressBar::moveEvent(QMoveEvent* pEvent) {
  QProgressBar::moveEvent(pEvent);
  UpdateTaskbar();
}

} // namespace kiv
