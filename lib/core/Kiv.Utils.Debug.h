// Thread-tagged debug lines of the shell components, written through the debug log.
#pragma once

#include "lib/core/Kiv.Core.h"

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace kiv {

// Shell types that can describe their internal state for the debug log.
class IHasDebugInfo : public virtual IInterface {
public:
  virtual std::string GetDebugInfo(int pLevel) = 0;
};

class TDebugLog {
public:
  // "Thread %d: %s: %s" with the thread id, the message and the exception's message.
  static void LogException(std::string_view msg, const std::exception& pException, IInterface* pDebugObject = nullptr);
  // "Thread %d: %s: %d" with the low 16 bits of the code.
  static void LogHResult(std::string_view msg, int32_t hRes, IInterface* pDebugObject = nullptr);
  // "Thread %d: %s".
  static void LogMessage(std::string_view msg, IInterface* pDebugObject = nullptr);
  static void LogDebugMessage(std::string_view, IInterface* = nullptr) {}
  static void LogDebugVerboseMessage(std::string_view, IInterface* = nullptr) {}
};

} // namespace kiv
