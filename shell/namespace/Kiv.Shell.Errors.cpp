/*
 * Builds the error texts of the namespace library and turns failing result codes into exceptions.
 * The constructors join a system text or plain message with the debug text of an object that
 * offers one, and ShellOleCheck picks the code to raise. The last-error value is a plain variable
 * that callers set and read themselves.
 */
#include "shell/namespace/Kiv.Shell.Errors.h"

#include "lib/core/Kiv.Utils.Debug.h"

namespace kiv {

namespace {

// One value per thread, so a failure on one thread can't overwrite what another is about to read.
thread_local uint32_t tLastOSError = 0;

std::string DebugText(const Ref<IInterface>& pObject) {
  // Level 0 is the normal detail.
  Ref<IHasDebugInfo> info = Query<IHasDebugInfo>(pObject);
  return info ? info->GetDebugInfo(0) : std::string();
}

std::string CodeMessage(uint32_t pErrorCode, std::string_view pMessage) {
  std::string text = SysErrorMessageEx(pErrorCode);
  if (!pMessage.empty()) {
    text += ' ';
    text += pMessage;
  }
  return text;
}

} // namespace

ECorvanelError::ECorvanelError(uint32_t pErrorCode, std::string_view pMessage)
    : EOSError(CodeMessage(pErrorCode, pMessage), pErrorCode) {}

ECorvanelError::ECorvanelError(std::string_view pMessage, const Ref<IInterface>& pHasDebugInfo)
    : EOSError(std::string(pMessage), 0) {
  if (Supports<IHasDebugInfo>(pHasDebugInfo)) SetMessage(Message() + " Internal data: " + DebugText(pHasDebugInfo));
}

ECorvanelError::ECorvanelError(uint32_t pErrorCode, const Ref<IInterface>& pHasDebugInfo)
    : ECorvanelError(pErrorCode, Supports<IHasDebugInfo>(pHasDebugInfo)
                                     ? " Internal data: " + DebugText(pHasDebugInfo)
                                     : std::string()) {}

void ShellOleCheck(HRESULT pResult, std::string_view pMessage) {
  if (Succeeded(pResult)) return;
  uint32_t low = static_cast<uint32_t>(pResult) & 0xFFFFu;
  // 0x80070002 has low bits 2 and raises code 2; E_NOTIMPL has 0x4001, which is 16385, and is
  // raised whole.
  if (low >= 2 && low <= 12175) throw ECorvanelError(low, pMessage);
  throw ECorvanelError(static_cast<uint32_t>(pResult), pMessage);
}

uint32_t GetLastOSError() noexcept { return tLastOSError; }

void SetLastOSError(uint32_t pErrorCode) noexcept { tLastOSError = pErrorCode; }

} // namespace kiv
