// The one door to the program's helper objects (charts, mail, sign-in): they are native classes
// registered here under the names the callers ask for, and helper modules registered by name. No
// runtime is hosted; an unknown module is a missing required file, an unknown class a failed
// helper call.
#pragma once

#include "lib/core/Kiv.Core.h"
#include "lib/core/Kiv.TypeNames.h"

#include <functional>
#include <string>

namespace kiv {

struct TDotNetException;

class TDotNetObjectFactory {
public:
  TDotNetObjectFactory() = delete;

  using TCreator = std::function<Ref<IInterface>()>;
  static void RegisterClass(const std::string& pClassName, TCreator pCreator);
  static void RegisterAssembly(const std::string& pAssemblyPath);

  // pAssemblyPath is relative to the program's folder. Raises EKIVRequiredFileNotFoundException
  // with the full path for a module the program does not carry.
  static void LoadAssembly(const std::string& pAssemblyPath, bool pIsThirdPartySigned = false);
  // Raises EOleSysError (class not registered) for an unknown name; an error the helper recorded
  // on this thread is raised in its mapped form instead.
  static Ref<IInterface> CreateDotNetObject(const std::string& pClassName);

  // The class that implements an interface: its name without the leading "I".
  template <class I>
  static std::string GetClassName() {
    return ClassNameOf(std::string(TypeName<I>()));
  }
  static std::string ClassNameOf(const std::string& pInterfaceName);

  // An error raised on a helper's own thread: recorded for that thread and handed to the crash
  // reports as a continuable exception. Returns the crash reports' answer.
  static bool ReportHelperException(const TDotNetException& pException);

  static void ResetForTests();
};

} // namespace kiv
