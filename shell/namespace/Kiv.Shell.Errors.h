// How the shell namespace library reports failures: its error class, the check that turns a
// failing result code into it, and the calling thread's last operating-system error.
#pragma once

#include "lib/core/Kiv.Core.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Shell.Services.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kiv {

// A COM-style result code: negative means failure; the low 16 bits of a failure that wraps a
// system error are that error.
using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

constexpr bool Succeeded(HRESULT pResult) noexcept { return pResult >= 0; }
constexpr bool Failed(HRESULT pResult) noexcept { return pResult < 0; }

// The message text of an error code (the same as SysErrorMessageEx).
inline std::string GetErrorMessage(uint32_t pErrorCode) { return SysErrorMessageEx(pErrorCode); }

class ECorvanelError : public EOSError {
public:
  // The system text of the code, then one blank and pMessage when it is not empty.
  ECorvanelError(uint32_t pErrorCode, std::string_view pMessage = {});
  // An HRESULT is kept with the same bit pattern.
  ECorvanelError(int32_t pErrorCode, std::string_view pMessage = {})
      : ECorvanelError(static_cast<uint32_t>(pErrorCode), pMessage) {}
  // A plain message; ErrorCode stays 0.
  explicit ECorvanelError(std::string pMessage) : EOSError(std::move(pMessage), 0) {}
  // The message, then " Internal data: " and the object's debug text when it has one.
  ECorvanelError(std::string_view pMessage, const Ref<IInterface>& pHasDebugInfo);
  ECorvanelError(uint32_t pErrorCode, const Ref<IInterface>& pHasDebugInfo);
};

// Returns for a succeeded result, else raises ECorvanelError: by the low 16 bits when they hold a
// system or internet error code (2 to 12175), else by the whole result.
void ShellOleCheck(HRESULT pResult, std::string_view pMessage = {});

// The calling thread's last operating-system error in the program's vocabulary (0 after
// success), left by the drive routines for their callers.
uint32_t GetLastOSError() noexcept;
void SetLastOSError(uint32_t pErrorCode) noexcept;

} // namespace kiv
