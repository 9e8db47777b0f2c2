#include "lib/core/Kiv.Progress.h"

#include "lib/core/Kiv.Application.h"

#include <utility>

namespace kiv {

TProgressDialogStrings TProgressDialogStrings::Create(std::string pCaption, std::string pUpperLine,
                                                      std::string pLowerLine, std::string pUnitString,
                                                      std::string pFooter) {
  TProgressDialogStrings s;
  s.Caption = std::move(pCaption);
  s.UnitString = std::move(pUnitString);
  s.UpperLine = std::move(pUpperLine);
  s.LowerLine = std::move(pLowerLine);
  s.Footer = std::move(pFooter);
  return s;
}

bool TDummyProgressControl::IsCancellationRequested() { return fCancelled.load(); }

// The maximum is kept in 64 bits and read back as its low 32 bits.
int TDummyProgressControl::GetMax() { return static_cast<int32_t>(static_cast<uint64_t>(fMax.load())); }

std::string TDummyProgressControl::GetCaption() {
  std::lock_guard g(fCaptionLock);
  return fCaption;
}

void TDummyProgressControl::SetMax(int pMax) { fMax.store(pMax); }

void TDummyProgressControl::SetCaption(const std::string& pCaption) {
  std::lock_guard g(fCaptionLock);
  fCaption = pCaption;
}

void TDummyProgressControl::SetPosition(int pPosition) { fPosition.store(pPosition); }

void TDummyProgressControl::SetMarquee(bool) {}

bool TDummyProgressControl::GetMarquee() { return false; }

void TDummyProgressControl::StepIt(int pDelta, const std::string&, const std::string&) { StepBy(pDelta); }

void TDummyProgressControl::StepIt() { StepBy(1); }

void TDummyProgressControl::StepBy(int pDelta) { fPosition.fetch_add(pDelta); }

void TDummyProgressControl::Show() {
  fPosition.store(0);
  fCancelled.store(false);
}

void TDummyProgressControl::Close() {}

void TDummyProgressControl::Cancel() { fCancelled.store(true); }

bool TDummyProgressControl::IsCancelled() { return fCancelled.load(); }

int64_t TDummyProgressControl::GetPosition() { return fPosition.load(); }

namespace {

std::mutex gCreatorLock;

TProgressControlCreator& Creator() {
  static TProgressControlCreator c;
  return c;
}

} // namespace

void SetProgressControlCreator(TProgressControlCreator pCreator) {
  std::lock_guard g(gCreatorLock);
  Creator() = std::move(pCreator);
}

bool HasProgressControlCreator() {
  std::lock_guard g(gCreatorLock);
  return static_cast<bool>(Creator());
}

Ref<IKivProgressControl> NewProgressControl() {
  return NewProgressControlForUnit(DefaultProgressDialogOptions, {}, nullptr);
}

Ref<IKivProgressControl> NewProgressControlForUnit(TProgressDialogOptions pOptions, const std::string& pItemUnit,
                                                   TProgressParentControl pParent) {
  TProgressDialogStrings strings;
  strings.UnitString = pItemUnit;
  return NewProgressControlWithStrings(pOptions, strings, pParent);
}

Ref<IKivProgressControl> NewProgressControlWithStrings(TProgressDialogOptions pOptions,
                                                       const TProgressDialogStrings& pStrings,
                                                       TProgressParentControl pParent) {
  if (!GetNoGUIFlag()) {
    TProgressControlCreator creator;
    {
      std::lock_guard g(gCreatorLock);
      creator = Creator();
    }
    // Called outside the lock: the creator may itself ask for progress controls.
    if (creator) {
      if (Ref<IKivProgressControl> control = creator(pOptions, pStrings, pParent)) return control;
    }
  }
  return Make<TDummyProgressControl>();
}

} // namespace kiv
