// Errors of the program's helper objects (charts, mail, sign-in) and their mapping to the native
// exceptions the rest of the program handles. A helper that fails records what went wrong; the
// call that reached it then raises the mapped exception instead of a bare helper-call error.
#pragma once

#include "lib/core/Kiv.Exceptions.h"

#include <functional>
#include <string>
#include <string_view>

namespace kiv {

KIV_DECLARE_EXCEPTION(EDirectoryNotFoundException, Exception)
KIV_DECLARE_EXCEPTION(EAccessViolation, Exception)
KIV_DECLARE_EXCEPTION(EOutOfMemory, Exception)

struct TDotNetException {
  std::string FType;            // short type name ("FileNotFoundException"), empty when none
  std::string FMessage;         // the message line
  std::string FCallStack;       // the whole text as received
  std::string FNativeCallStack; // the program's stack when the record was made
  std::string FSourceDLL;
  std::string FHelpLink;

  // Parses "Namespace.TypeName: message" from the first line of pMsg.
  static TDotNetException Create(std::string_view pMsg, std::string_view pSourceDLL, std::string_view pHelpLink);
  EDotNetException CreateEDotNetException() const;
  bool HasNativeMapping() const;
  [[noreturn]] void RaiseDotNetException() const;
  std::string ToString() const;
  // The short type of the first inner exception of an aggregate ("...Outer: ...Inner: ...").
  static std::string FirstAggregatedExceptionType(const TDotNetException& pException);

  // The last helper error of the calling thread (a thread's error is never mapped onto another
  // thread's call).
  static void AddException(const TDotNetException& pException);
  static bool GetLastException(TDotNetException& pException, bool pRemoveIfExists);

  // Runs a call into a helper object: a helper-call error (EOleSysError) becomes the mapped
  // exception when the helper recorded one.
  static void DoSafeCall(const std::function<void()>& pDelegate);
};

} // namespace kiv
