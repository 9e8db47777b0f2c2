// A progress bar that long operations take as their progress control: steps or a marquee, the
// same fraction on the program's launcher entry, repaints while the caller keeps the main thread
// busy, and a cancellation flag that a Cancel button or the caller sets. Main thread only.
#pragma once

#include "lib/core/Kiv.Interfaces.h"

#include <QProgressBar>

namespace kiv {

class TKivProgressBar : public QProgressBar, public virtual IKivProgressControl {
public:
  explicit TKivProgressBar(QWidget* pParent = nullptr);
  ~TKivProgressBar() override;

  // Owned by its parent widget, as every control; references do not keep it alive.
  int32_t _AddRef() noexcept override { return -1; }
  int32_t _Release() noexcept override { return -1; }

  bool IsCancellationRequested() override { return fCancelled; }
  int GetMax() override { return maximum(); }
  // Kept as the bar's tooltip.
  std::string GetCaption() override;
  void SetMax(int pMax) override;
  void SetCaption(const std::string& pCaption) override;
  void SetPosition(int pPosition) override;
  // On: an animation without a known end; off: steps again.
  void SetMarquee(bool pMarquee) override;
  bool GetMarquee() override { return fMarquee; }
  // The text lines of a progress window have no place on a bar.
  void StepIt(int pDelta, const std::string& pLine1, const std::string& pLine2) override;
  // Visible, with an earlier cancellation cleared.
  void Show() override;
  // Hidden and empty, so that a reused bar starts at 0.
  void Close() override;
  void Cancel() override { fCancelled = true; }

  // Both leave the marquee, mirror the new position and repaint at once.
  void StepBy(int pDelta);
  void StepIt();
  void SetStep(int pStep) { fStep = pStep; }
  void RemoveBorder();
  bool GetShowInTaskbar() const { return fShowInTaskbar; }
  // Switched off, the launcher entry loses its progress at once.
  void SetShowInTaskbar(bool pValue);
  // The launcher entry's progress follows the bar: hidden bar or no taskbar mirror clears it.
  void UpdateTaskbar();
  // What UpdateTaskbar last sent: a fraction 0..1, negative for none (tests).
  double TaskbarFraction() const { return fTaskbarFraction; }

protected:
  void showEvent(QShowEvent* pEvent) override;
  void hideEvent(QHideEvent* pEvent) override;
  void moveEvent(QMoveEvent* pEvent) override;

private:
  void LeaveMarquee();
  void Repaint();

  bool fCancelled = false;
  bool fMarquee = false;
  bool fShowInTaskbar = true;
  int fStep = 1;
  int fSavedMax = 100;
  double fTaskbarFraction = -1;
};

} // namespace kiv
