/*
 * Writes the program's debug lines through one process-wide state object. A log call asks
 * IsActive, which reads the command line on first use, then EnsureInitialized, which builds and
 * registers the file handler, and then hands the indented line to TMessageManager at level
 * mlDebug. The atomics are read without the lock; the handler, the default path and the callbacks
 * are touched under it. The mutex is not recursive, so functions that lock must not be called
 * while it is held.
 */
#include "lib/core/Kiv.Debug.h"

#include "lib/core/Kiv.CommandLine.h"
#include "lib/core/Kiv.DateTime.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Files.h"
#include "lib/core/Kiv.IO.Services.h"
#include "lib/core/Kiv.Messages.MessageManager.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.Shell.PathUtils.h"
#include "lib/core/Kiv.KnownFolders.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.SysUtils.h"

#include <execinfo.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace kiv {

namespace {

constexpr const char* kLineBreak = "\r\n";

struct TDebugState {
  std::mutex lock;
  std::atomic<bool> initialized{false};
  std::atomic<bool> active{false};
  std::atomic<int> indentation{0};
  Ref<IFileMessageHandler> handler;
  std::string defaultPath;
  std::function<void(bool)> changeCallback;
  std::function<void(uint32_t)> exhaustionSetter;
  bool exhaustionPending = false;
  std::function<std::string()> osVersion;
};

// Never destroyed: the closing line is written while the program's statics go away.
TDebugState& DebugState() {
  static TDebugState* s = new TDebugState;
  return *s;
}

// Its one static instance lives in Initialize, so the log is closed at normal program exit without
// a call from main.
struct TDebugFinalization {
  ~TDebugFinalization() { TDebug::Finalize(); }
};

std::string OSVersionDescription() {
  return TSystem::GetOSName() + " (Linux " + TSystem::GetOSVersion().ToString() + ")";
}

std::string LogFileName() {
  return TKivPath::GetValidFileName(TDebug::GetBaseName() + "-V" + TProductInfo::GetFileVersion() + "-DebugLog.txt",
                                    '_');
}

std::string ChooseLogPath() {
  // DEBUGLOG wins: when it is present, a path after DEBUGMODE is not looked at, and a missing path
  // means the default one.
  std::string given = TCommandLine::FindSwitch("DEBUGLOG") ? TCommandLine::FindPathAfterSwitch("DEBUGLOG")
                                                           : TCommandLine::FindPathAfterSwitch("DEBUGMODE");
  if (given.empty()) return TDebug::GetDefaultLogPath();
  // An existing file that is no folder (a FIFO, /dev/stdout) is the log itself.
  std::error_code error;
  // The error_code overloads do not throw. /tmp/run.txt is taken as the file itself, while a
  // folder or a missing /tmp/logs gets the log file's name appended.
  if (PathExtractFileExt(given) == ".txt" ||
      (std::filesystem::exists(given, error) && !std::filesystem::is_directory(given, error)))
    return TKivPath::GetValidFilePath(given, '_');
  return TKivPath::GetValidFilePath(TPathUtils::Combine(given, LogFileName()), '_');
}

void AddIndentation(std::atomic<int>& pIndentation, int pChange) {
  int current = pIndentation.load();
  int next;
  // A failed exchange reloads current, so the clamp is worked out again on the other thread's
  // value: 19 with +3 gives 20, 1 with -2 gives 0.
  do {
    next = std::clamp(current + pChange, 0, TDebug::MaxIndentation);
  } while (!pIndentation.compare_exchange_weak(current, next));
}

} // namespace

void TDebug::Initialize() {
  auto& s = DebugState();
  std::lock_guard g(s.lock);
  // What the closing line needs is made before the finalisation object, so it outlives it.
  TMessageManager::GetInstance();
  (void)GetApplicationTitle();
  (void)GetLocaleFormatSettings();
  (void)CurrentTime();
  bool active = TCommandLine::FindSwitch("DEBUGLOG") || TCommandLine::FindSwitch("DEBUGMODE");
  static TDebugFinalization finalization;
  s.active.store(active);
  s.defaultPath.clear();
  s.indentation.store(0);
  s.initialized.store(true);
}

void TDebug::Finalize() {
  auto& s = DebugState();
  if (!s.initialized.load()) return;
  // The closing line has to come before logging is switched off, since Log drops text while
  // inactive; if nothing was logged so far, this call creates the log first.
  if (s.active.load()) LogMessageAndException("Debug Log Terminated", nullptr, 0);
  SetDebugLogEnabled(false);
  Ref<IFileMessageHandler> handler;
  {
    std::lock_guard g(s.lock);
    handler = std::move(s.handler);
    s.defaultPath.clear();
    s.initialized.store(false);
  }
  if (handler) TMessageManager::Deregister(handler);
}

bool TDebug::IsActive() {
  auto& s = DebugState();
  if (!s.initialized.load()) Initialize();
  return s.active.load();
}

void TDebug::EnsureInitialized() {
  auto& s = DebugState();
  if (!s.initialized.load()) Initialize();
  {
    std::lock_guard g(s.lock);
    if (s.handler) return;
    if (TCommandLine::FindSwitch("TRACKTHREADPOOLEXHAUSTION")) {
      // The setter runs while the lock is held, so it must not call back into code here that
      // locks. With no setter yet, the request waits for SetThreadPoolExhaustionTimeoutSetter.
      if (s.exhaustionSetter)
        s.exhaustionSetter(15000);
      else
        s.exhaustionPending = true;
    }
  }
  // Outside the lock: the default path asks for the base name and the Desktop folder.
  std::string path = ChooseLogPath();
  Ref<TFileMessageHandler> handler = Make<TFileMessageHandler>();
  handler->SetPrintHeader(false);
  handler->SetAppend(TFileMessageHandlerModes::fmhmAppend);
  handler->SetFilePath(path);
  handler->SetMaxBakFileCount(0);
  // Silent until it is registered; the level goes up afterwards, and only when logging is active.
  handler->SetMessageLevel(TMessageLevel::mlSilent);
  {
    std::lock_guard g(s.lock);
    if (s.handler) return; // another thread was first
    // Stored before the Log calls below: they re-enter EnsureInitialized, which returns at once
    // because a handler exists.
    s.handler = handler;
  }
  TMessageManager::Enregister(handler);
  if (s.active.load()) handler->SetMessageLevel(TMessageLevel::mlDebug);

  std::function<std::string()> osVersion;
  {
    std::lock_guard g(s.lock);
    // The provider is called on a copy without the lock, so it may itself write to the log.
    osVersion = s.osVersion;
  }
  Log("Kiv.Debug.TDebug.Create: ACTIVE via CmdLineSwitch");
  LogFormat("Application title: %s", {GetApplicationTitle()});
  LogFormat("Application version: %s %s on %s", {TProductInfo::GetFileVersion(), TProductInfo::Bitness(),
                                                   osVersion ? osVersion() : OSVersionDescription()});
  LogFormat("Command line: %s", {TCommandLine::GetLoggableCommandLine()});
}

void TDebug::Log(std::string_view pText, int pIndentationChange) {
  auto& s = DebugState();
  if (!IsActive()) return;
  EnsureInitialized();
  // An increase counts for this line and a decrease from the next one on: at 2, a change of +2
  // writes 4 spaces, and a later -2 still writes 4 before going back to 2.
  if (pIndentationChange > 0) AddIndentation(s.indentation, pIndentationChange);
  std::string line(static_cast<size_t>(s.indentation.load()), ' ');
  line += pText;
  if (pIndentationChange < 0) AddIndentation(s.indentation, pIndentationChange);
  TMessageManager::Write(line, TMessageLevel::mlDebug, "");
}

void TDebug::LogFormat(std::string_view pFormat, std::initializer_list<TFormatArg> pArguments,
                       int pIndentationChange) {
  if (!IsActive()) return;
  Log(Format(pFormat, pArguments), pIndentationChange);
}

void TDebug::LogException(const std::exception& pException) { LogMessageAndException("", &pException, 0); }

void TDebug::LogMessageAndException(std::string_view pText, const std::exception* pException,
                                    int pIndentationChange) {
  if (!IsActive()) return;
  std::string line(pText);
  if (pException) {
    line = ExceptionClassName(*pException) + ": " + pException->what() + kLineBreak + line;
    std::string stack = GetCallStackText();
    if (!stack.empty()) {
      // With an empty text, as from LogException, the line already ends in a break, so no blank
      // line appears before the stack.
      if (!TextEndsWith(line, kLineBreak)) line += kLineBreak;
      line += stack;
    }
  }
  Log(line, pIndentationChange);
}

void TDebug::SetDebugLogEnabled(bool pValue) {
  auto& s = DebugState();
  if (!s.initialized.load()) Initialize();
  // The exchange lets just one of several racing callers see the change; setting the value it
  // already has does nothing, not even the callback.
  if (s.active.exchange(pValue) == pValue) return;
  std::function<void(bool)> callback;
  Ref<IFileMessageHandler> handler;
  {
    std::lock_guard g(s.lock);
    callback = s.changeCallback;
    handler = s.handler;
  }
  if (handler) handler->SetMessageLevel(pValue ? TMessageLevel::mlDebug : TMessageLevel::mlSilent);
  if (callback) callback(pValue);
}

Ref<IFileMessageHandler> TDebug::GetHandler() {
  std::lock_guard g(DebugState().lock);
  return DebugState().handler;
}

std::string TDebug::GetDefaultLogPath() {
  auto& s = DebugState();
  {
    std::lock_guard g(s.lock);
    if (!s.defaultPath.empty()) return s.defaultPath;
  }
  std::string desktop = GetSpecialFolderPath(TSpecialFolder::sfDesktop);
  if (desktop.empty()) desktop = TKivPath::ExpandFileName(".");
  std::string folder = TKivPath::GetValidFileName(GetBaseName() + " Debug Logs", '_');
  std::string path = TKivPath::GetValidFilePath(TPathUtils::Combine(TPathUtils::Combine(desktop, folder), LogFileName()), '_');
  // The path was built without the lock, so another thread may have stored one meanwhile; the
  // first one stays, and callers get the same path until Initialize or Finalize clears it.
  std::lock_guard g(s.lock);
  if (s.defaultPath.empty()) s.defaultPath = path;
  return s.defaultPath;
}

std::string TDebug::GetBaseName() {
  std::string base = TProductInfo::ProductName(true);
  if (!base.empty()) return base;
  std::string file = PathExtractFileName(TSystem::GetExecutingFile());
  return file.substr(0, file.size() - PathExtractFileExt(file).size());
}

int TDebug::GetIndentation() { return DebugState().indentation.load(); }

void TDebug::SetChangeCallback(std::function<void(bool)> pCallback) {
  std::lock_guard g(DebugState().lock);
  DebugState().changeCallback = std::move(pCallback);
}

void TDebug::SetThreadPoolExhaustionTimeoutSetter(std::function<void(uint32_t)> pSetter) {
  auto& s = DebugState();
  std::lock_guard g(s.lock);
  s.exhaustionSetter = std::move(pSetter);
  // Answers a request EnsureInitialized made before a setter existed; clearing the flag keeps a
  // later setter from being called for it again.
  if (s.exhaustionPending && s.exhaustionSetter) {
    s.exhaustionPending = false;
    s.exhaustionSetter(15000);
  }
}

void TDebug::SetOSVersionProvider(std::function<std::string()> pProvider) {
  std::lock_guard g(DebugState().lock);
  DebugState().osVersion = std::move(pProvider);
}

std::string GetCallStackText() {
  void* frames[64];
  int count = backtrace(frames, 64);
  // backtrace_symbols returns one malloc block holding pointers and strings, so a single free
  // releases it; null means it failed.
  std::unique_ptr<char*, void (*)(void*)> symbols(backtrace_symbols(frames, count), std::free);
  if (!symbols) return {};
  std::string text;
  for (int i = 1; i < count; ++i) { // frame 0 is this function
    if (!text.empty()) text += kLineBreak;
    text += symbols.get()[i];
  }
  return text;
}

} // namespace kiv
