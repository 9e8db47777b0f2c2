// The progress display of long operations as the engine sees it: the options and texts a caller
// asks for, the silent control, and the factory functions that hand out a control.
//
// The core has no window of its own. The user interface registers a creator for its progress
// dialog; without one, or while the no-user-interface flag is set, every factory function gives
// the silent control, so an unattended run never shows or waits for anything.
#pragma once

#include "lib/core/Kiv.Interfaces.h"
#include "lib/core/Kiv.Sets.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace kiv {

// Ordinals are the bit numbers of the options mask: pdModal is 1, pdShowImmediately 2048.
enum class TProgressDialogOption : uint8_t {
  pdModal = 0,
  pdAutoTime = 1,
  pdNoTime = 2,
  pdNoMinimize = 3,
  pdNoProgressBar = 4,
  pdMarquee = 5,
  pdNoCancel = 6,
  pdShowImmediately = 11,
  pdNoAutoText = 12,
  pdCloseOnCancel = 13,
  pdNoModalHook = 14,
};
using TProgressDialogOptions = TSet<TProgressDialogOption>;

// What NewProgressControl asks for: automatic time line, no minimise button (mask 10).
inline constexpr TProgressDialogOptions DefaultProgressDialogOptions =
    TProgressDialogOptions{TProgressDialogOption::pdAutoTime, TProgressDialogOption::pdNoMinimize};

struct TProgressDialogStrings {
  std::string Caption;
  std::string UnitString;
  std::string UpperLine;
  std::string LowerLine;
  std::string Footer;

  // The unit comes fourth, after the two lines.
  static TProgressDialogStrings Create(std::string pCaption, std::string pUpperLine, std::string pLowerLine,
                                       std::string pUnitString, std::string pFooter);
  bool operator==(const TProgressDialogStrings&) const = default;
};

// The parent control of a dialog, opaque here: the user interface passes its own widget, and
// nullptr lets the dialog choose the main window.
using TProgressParentControl = void*;

// Counts steps and remembers cancellation; shows nothing. Safe to use from any thread.
class TDummyProgressControl : public TInterfacedObject, public virtual IKivProgressControl {
public:
  bool IsCancellationRequested() override;
  int GetMax() override;
  std::string GetCaption() override;
  void SetMax(int pMax) override;
  void SetCaption(const std::string& pCaption) override;
  void SetPosition(int pPosition) override;
  // An endless display has no meaning here: the request is ignored and GetMarquee stays false.
  void SetMarquee(bool pMarquee) override;
  bool GetMarquee() override;
  // The lines are not kept.
  void StepIt(int pDelta, const std::string& pLine1, const std::string& pLine2) override;
  void StepIt();
  void StepBy(int pDelta);
  // A new display request starts at position 0 and not cancelled.
  void Show() override;
  void Close() override;
  void Cancel() override;
  bool IsCancelled();
  int64_t GetPosition();

private:
  std::atomic<int64_t> fPosition{0};
  std::atomic<int64_t> fMax{0};
  std::atomic<bool> fCancelled{false};
  std::mutex fCaptionLock;
  std::string fCaption;
};

// Creates the user interface's progress dialog: sets the parent (the main window when none is
// given), the options, the show delay and the unit, then the strings' non-empty caption (through
// SetCaption), lines and footer.
using TProgressControlCreator = std::function<Ref<IKivProgressControl>(
    TProgressDialogOptions pOptions, const TProgressDialogStrings& pStrings, TProgressParentControl pParent)>;

// An empty creator restores the silent control.
void SetProgressControlCreator(TProgressControlCreator pCreator);
bool HasProgressControlCreator();

// NewProgressControlForUnit with the default options, no unit and no parent.
Ref<IKivProgressControl> NewProgressControl();
// NewProgressControlWithStrings with strings that hold only the unit.
Ref<IKivProgressControl> NewProgressControlForUnit(TProgressDialogOptions pOptions, const std::string& pItemUnit,
                                                   TProgressParentControl pParent = nullptr);
// The silent control without user interface (or before one registered its creator), else the
// registered dialog; never nullptr.
Ref<IKivProgressControl> NewProgressControlWithStrings(TProgressDialogOptions pOptions,
                                                       const TProgressDialogStrings& pStrings,
                                                       TProgressParentControl pParent = nullptr);

} // namespace kiv
