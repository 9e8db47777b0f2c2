/*
 * Holds the process-wide custom icon hook and converts drop effects between sets and drag-and-drop
 * bits. HasCustomization runs the handler on one shared argument object and GetCustomization
 * copies that object out, so the two calls belong together: another question in between replaces
 * the answer.
 */
#include "shell/namespace/Kiv.Shell.Controls.Types.h"

namespace kiv {

namespace {

// Built on first use, so a handler can be set even while other static objects are still being
// initialised.
TCustomizeIconEvent& Handler() {
  static TCustomizeIconEvent handler;
  return handler;
}

TCustomizeIconEventArgs& SharedArgs() {
  static TCustomizeIconEventArgs args;
  return args;
}

constexpr uint32_t kNone = 0, kCopy = 1, kMove = 2, kLink = 4;

void AssignExclusive(TKivDropEffects pCurrent, TKivDropEffects& pNew, TKivDropEffect pMember) {
  // With {deCopy} current, a new {deCopy, deNone} becomes {deNone}. With {deNone} current, the
  // same new set becomes {deCopy}.
  if (pNew.Contains(pMember) && !pCurrent.Contains(pMember))
    pNew = {pMember};
  else if (pNew.Contains(pMember) && pCurrent.Contains(pMember))
    pNew.Exclude(pMember);
}

} // namespace

void TGlobalCustomIconHandler::SetOnGetCustomIconForPath(TCustomizeIconEvent pHandler) {
  Handler() = std::move(pHandler);
}

bool TGlobalCustomIconHandler::HasCustomization(void* pSender, const std::string& pPath) {
  TCustomizeIconEventArgs& args = SharedArgs();
  // Cleared before the handler test, so an earlier path's icon or caption cannot show up for this
  // one.
  args = TCustomizeIconEventArgs();
  if (!Handler()) return false;
  Handler()(pSender, pPath, args);
  return args.fCustomized;
}

TCustomizeIconEventArgs TGlobalCustomIconHandler::GetCustomization() { return SharedArgs(); }

TKivDropEffect ToKivDropEffect(uint32_t pDropEffect) {
  switch (pDropEffect) {
  case kNone: return TKivDropEffect::deNone;
  case kCopy: return TKivDropEffect::deCopy;
  case kMove: return TKivDropEffect::deMove;
  case kLink: return TKivDropEffect::deLink;
  // Combined bits end here: copy and move together (3) give deDefault, which ToDropEffect turns
  // into copy (1).
  default: return TKivDropEffect::deDefault;
  }
}

uint32_t ToDropEffect(TKivDropEffect pEffect) {
  switch (pEffect) {
  case TKivDropEffect::deMove: return kMove;
  case TKivDropEffect::deLink: return kLink;
  case TKivDropEffect::deNone: return kNone;
  default: return kCopy;
  }
}

uint32_t DropEffectsToMask(TKivDropEffects pEffects) {
  // Tested first, so deDefault gives 7 even in a set that also holds deNone.
  if (pEffects.Contains(TKivDropEffect::deDefault)) return kCopy | kMove | kLink;
  if (pEffects.Contains(TKivDropEffect::deNone)) return kNone;
  uint32_t mask = 0;
  for (TKivDropEffect e : {TKivDropEffect::deCopy, TKivDropEffect::deMove, TKivDropEffect::deLink})
    if (pEffects.Contains(e)) mask |= ToDropEffect(e);
  return mask;
}

void AssignDropEffects(TKivDropEffects& pCurrent, TKivDropEffects pNew) {
  // If both members are newly added, deNone wins, because it has already removed deDefault before
  // the next call.
  AssignExclusive(pCurrent, pNew, TKivDropEffect::deNone);
  AssignExclusive(pCurrent, pNew, TKivDropEffect::deDefault);
  pCurrent = pNew;
}

} // namespace kiv
