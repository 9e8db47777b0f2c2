#include "lib/core/Kiv.Utils.Debug.h"

#include "lib/core/Kiv.Debug.h"

#include <unistd.h>

namespace kiv {

namespace {

// The message with " Internal data: " and the object's own description, when it has one.
std::string WithDebugInfo(std::string_view pMessage, IInterface* pDebugObject) {
  std::string text(pMessage);
  if (auto* info = dynamic_cast<IHasDebugInfo*>(pDebugObject)) text += " Internal data: " + info->GetDebugInfo(0);
  return text;
}

int64_t ThreadId() { return static_cast<int64_t>(gettid()); }

} // namespace

void TDebugLog::LogException(std::string_view msg, const std::exception& pException, IInterface* pDebugObject) {
  if (!TDebug::IsActive()) return;
  TDebug::LogFormat("Thread %d: %s: %s", {ThreadId(), WithDebugInfo(msg, pDebugObject), std::string(pException.what())});
}

void TDebugLog::LogHResult(std::string_view msg, int32_t hRes, IInterface* pDebugObject) {
  if (!TDebug::IsActive()) return;
  TDebug::LogFormat("Thread %d: %s: %d",
                    {ThreadId(), WithDebugInfo(msg, pDebugObject), static_cast<int64_t>(static_cast<uint32_t>(hRes) & 0xFFFF)});
}

void TDebugLog::LogMessage(std::string_view msg, IInterface* pDebugObject) {
  if (!TDebug::IsActive()) return;
  TDebug::LogFormat("Thread %d: %s", {ThreadId(), WithDebugInfo(msg, pDebugObject)});
}

} // namespace kiv
