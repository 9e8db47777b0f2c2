/*
 * Keeps a process-wide registry of creators by class name and of known assembly paths, and creates
 * helper objects from it. Classes and assemblies must be registered before CreateDotNetObject or
 * LoadAssembly asks for them. Failures reported by helpers are stored for the calling thread,
 * where DoSafeCall finds them, and go to the crash handler.
 */
#include "lib/settings/dotnet/Kiv.DotNetObjectFactory.h"

#include "lib/settings/Kiv.CrashReports.h"
#include "lib/core/Kiv.Debug.h"
#include "lib/settings/dotnet/Kiv.DotNetException.h"
#include "lib/core/Kiv.EventLog.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.SysUtils.h"

#include <map>
#include <mutex>
#include <set>

namespace kiv {

namespace {
struct TRegistry {
  std::mutex lock;
  std::map<std::string, TDotNetObjectFactory::TCreator, std::less<>> classes;
  std::set<std::string, std::less<>> assemblies;
};
TRegistry& Registry() {
  // Never deleted, so the registry still exists for calls made from static destructors at program
  // exit.
  static auto* r = new TRegistry;
  return *r;
}
constexpr int32_t kClassNotRegistered = static_cast<int32_t>(0x80040154);
} // namespace

void TDotNetObjectFactory::RegisterClass(const std::string& pClassName, TCreator pCreator) {
  std::lock_guard g(Registry().lock);
  Registry().classes[pClassName] = std::move(pCreator);
}

void TDotNetObjectFactory::RegisterAssembly(const std::string& pAssemblyPath) {
  std::lock_guard g(Registry().lock);
  // Stored in lower case; LoadAssembly folds its argument the same way, so letter case does not
  // matter.
  Registry().assemblies.insert(LowerCaseText(pAssemblyPath));
}

// Loads nothing itself: it only checks that the path was registered. The path is compared as
// passed, while the full path serves the log and the exception, so registration must use the same
// relative form.
void TDotNetObjectFactory::LoadAssembly(const std::string& pAssemblyPath, bool) {
  std::string fullPath = TSystem::GetExecutingDir() + pAssemblyPath;
  TDebug::Log("Trying to load: " + fullPath);
  bool known;
  {
    std::lock_guard g(Registry().lock);
    known = Registry().assemblies.count(LowerCaseText(pAssemblyPath)) != 0;
  }
  if (!known) {
    EKIVRequiredFileNotFoundException e(fullPath);
    std::string text = "Failed to load .NET assembly " + pAssemblyPath + ": " + ExceptionClassName(e) + ": " + e.what();
    TDebug::Log(text);
    TWindowsEventLog::LogError(text, TWindowsEventLog::EVENTLOG_ERROR_TYPE);
    throw e;
  }
}

Ref<IInterface> TDotNetObjectFactory::CreateDotNetObject(const std::string& pClassName) {
  // The creator is copied under the lock and run after its release; std::mutex is not recursive,
  // so a creator that calls the factory again would otherwise deadlock.
  TCreator creator;
  {
    std::lock_guard g(Registry().lock);
    auto it = Registry().classes.find(pClassName);
    if (it != Registry().classes.end()) creator = it->second;
  }
  Ref<IInterface> result;
  TDotNetException::DoSafeCall([&] {
    // Thrown inside DoSafeCall so that an unknown class takes the same path as a creator that
    // fails with EOleSysError.
    if (!creator) throw EOleSysError("Class not registered: " + pClassName, kClassNotRegistered);
    result = creator();
  });
  return result;
}

std::string TDotNetObjectFactory::ClassNameOf(const std::string& pInterfaceName) {
  return !pInterfaceName.empty() && pInterfaceName[0] == 'I' ? pInterfaceName.substr(1) : pInterfaceName;
}

bool TDotNetObjectFactory::ReportHelperException(const TDotNetException& pException) {
  // Stored before the crash handler runs, so the record is already in place while the report is
  // handled.
  TDotNetException::AddException(pException);
  EDotNetException e = pException.CreateEDotNetException();
  TCrashInfo info;
  info.ClassName = "EDotNetException";
  info.Message = e.what();
  info.CallStack = pException.FNativeCallStack;
  info.HelperErrorMessage = pException.FMessage;
  info.HelperExceptionType = pException.FType;
  info.HelperCallStack = pException.FCallStack;
  return TCrashReports::ExceptionHandler(info).Handled;
}

void TDotNetObjectFactory::ResetForTests() {
  std::lock_guard g(Registry().lock);
  Registry().classes.clear();
  Registry().assemblies.clear();
}

} // namespace kiv
