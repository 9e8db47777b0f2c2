#include "app/main/window/Vastmere.Startup.h"
#include "app/main/window/Vastmere.Dependencies.Config.h"
#include "app/main/window/Vastmere.UI.Options.h"

#include "lib/core/Kiv.CommandLine.h"
#include "presenters/views/Kiv.Presenter.ObjectListWindow.h"
#include "lib/core/Kiv.RTTIUtils.h"
#include "model/Kiv.RaziRovorAzidodovir.Roots.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "lib/core/Kiv.StringUtils.h"
#include "app/main/scantarget/Kiv.UI.ScanTargetBrowser.h"
#include "app/commandline/Vastmere.CommandLine.Job.h"
#include "app/commandline/Vastmere.CommandLine.h"
#include "options/Vastmere.Options.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <typeindex>

namespace kiv {

namespace {

// Switches read by the start-up itself and by the parts that look them up where they use them.
constexpr std::array kProgramSwitches = {
    "help", "h", "?", "version", "NOGUI", "EMBEDDING", "INSTALL", "UNINSTALL", "TRACKTHREADPOOLEXHAUSTION",
    "INSTALLCERTIFICATE", "SetAdminFlag", "SaveSettings", "ForgetSettings", "USERNAME", "PASSWORD",
    "ENCRYPTEDPASSWORD", "SHORTDATEFORMAT", "DEBUGLOG", "DEBUGMODE", "NOSPLASH", "ShowScanDialog", "UIStyle",
    "SHOWWIZARD", "LOADSCAN", "RENAMER", "IMPORT", "SEARCH", "Search:Start", "Search:Internet", "SCAN"};

bool IsPlainTarget(const std::vector<std::string>& pArguments, size_t pIndex) {
  return !TCommandLine::IsSwitch(pArguments[pIndex]);
}

} // namespace

std::vector<std::string> TStartup::NormalizeSlashSwitches(const std::vector<std::string>& pArguments,
                                                          const std::function<bool(const std::string&)>& pIsKnown) {
  std::vector<std::string> result = pArguments;
  for (size_t i = 1; i < result.size(); ++i) {
    const std::string& a = result[i];
    if (a.size() < 2 || a[0] != '/') continue;
    // "/NAME=value" and "/NAME:value" are switches too; the value may hold any character.
    const size_t value = a.find_first_of("=:");
    std::string name = a.substr(1, value == std::string::npos ? std::string::npos : value - 1);
    if (name.find('/') != std::string::npos) continue;
    if (pIsKnown(name)) result[i] = "-" + a.substr(1);
  }
  return result;
}

bool TStartup::IsKnownSwitchOrOption(const std::string& pName) {
  if (pName.empty()) return false;
  for (const char* s : kProgramSwitches)
    if (SameText(pName, s)) return true;
  for (const std::string& s : TCommandLineHandler::KnownSwitches())
    if (SameText(pName, s)) return true;
  const TRttiClass* options = TRttiRegistry::FindClass(typeid(TGlobalOptions));
  return options && options->FindProperty(pName) != nullptr;
}

bool TStartup::ShouldOpenMainWindow(const std::vector<std::string>& pArguments,
                                    const std::function<const char*(const char*)>& pGetEnv) {
  auto set = [&](const char* pName) {
    const char* v = pGetEnv(pName);
    return v && *v;
  };
  const char* platform = pGetEnv("QT_QPA_PLATFORM");
  bool offscreen = platform && (std::strncmp(platform, "offscreen", 9) == 0 || std::strncmp(platform, "minimal", 7) == 0);
  bool display = !offscreen && (set("DISPLAY") || set("WAYLAND_DISPLAY") || (platform && *platform));
  if (!display) return false;
  std::string name;
  for (size_t i = 1; i < pArguments.size(); ++i)
    if (TCommandLine::IsSwitch(pArguments[i], &name) && (SameText(name, "NOGUI") || SameText(name, "EMBEDDING")))
      return false;
  // The file-search window is a window of its own, whatever else the command line holds.
  for (size_t i = 1; i < pArguments.size(); ++i)
    if (TCommandLine::IsSwitch(pArguments[i], &name) &&
        (SameText(name, "SEARCH") || SameText(name, "Search:Start") || SameText(name, "Search:Internet")))
      return true;
  // Targets and saved scans ("-OPEN file") alone are the window's to scan and show, and the
  // window writes the reports and mails of its scanned targets once they are done; what else the
  // unattended run takes for work (a saved scan's exports, scan files, views) keeps the program
  // headless.
  static const char* const windowExports[] = {"EXCEL", "PDF", "TEXT", "SAVE", "CSV", "HTML", "EMAIL"};
  bool opens = false;
  bool targets = false;
  for (size_t i = 1; i < pArguments.size(); ++i) {
    if (TCommandLine::IsSwitch(pArguments[i], &name) && SameText(name, "OPEN")) opens = true;
    if (IsPlainTarget(pArguments, i) && !(i > 1 && TCommandLine::IsSwitch(pArguments[i - 1]))) targets = true;
  }
  std::vector<std::string> withoutTargets;
  for (size_t i = 0; i < pArguments.size(); ++i) {
    if (i > 0 && TCommandLine::IsSwitch(pArguments[i], &name) && SameText(name, "OPEN")) {
      if (i + 1 < pArguments.size() && !TCommandLine::IsSwitch(pArguments[i + 1])) ++i;
      continue;
    }
    if (i > 0 && targets && !opens && TCommandLine::IsSwitch(pArguments[i], &name) &&
        std::any_of(std::begin(windowExports), std::end(windowExports),
                    [&](const char* pExport) { return SameText(name, pExport); })) {
      if (i + 1 < pArguments.size() && !TCommandLine::IsSwitch(pArguments[i + 1])) ++i;
      continue;
    }
    bool valueOfSwitch = i > 1 && TCommandLine::IsSwitch(pArguments[i - 1]);
    if (i == 0 || !IsPlainTarget(pArguments, i) || valueOfSwitch) withoutTargets.push_back(pArguments[i]);
  }
  return !TCommandLineJob::IsUnattendedRun(withoutTargets);
}

bool TStartup::StartHasItsJob(const std::vector<std::string>& pArguments) {
  // Switches that are a job of their own, besides the exports and scan files the unattended run
  // knows.
  static const char* const jobs[] = {
      "NOGUI",   "EMBEDDING", "RUNTASK",           "CONTEXTMENUCOMMAND", "RENAMER",          "IMPORT",
      "INSTALL", "UNINSTALL", "REMOVECONTEXTMENU", "REGISTERPACKAGE",    "UNREGISTERPACKAGE"};
  // Targets alone, and the saved scans the window opens, are a plain start.
  static const char* const plain[] = {"SCAN", "SCANDEFAULT", "OPEN"};
  std::vector<std::string> rest;
  std::string name;
  for (size_t i = 0; i < pArguments.size(); ++i) {
    if (i == 0) {
      rest.push_back(pArguments[i]);
      continue;
    }
    if (!TCommandLine::IsSwitch(pArguments[i], &name)) {
      if (i > 1 && TCommandLine::IsSwitch(pArguments[i - 1])) rest.push_back(pArguments[i]);
      continue;
    }
    if (std::any_of(std::begin(jobs), std::end(jobs), [&](const char* pJob) { return SameText(name, pJob); }))
      return true;
    if (std::any_of(std::begin(plain), std::end(plain), [&](const char* pPlain) { return SameText(name, pPlain); })) {
      if (i + 1 < pArguments.size() && !TCommandLine::IsSwitch(pArguments[i + 1])) ++i;
      continue;
    }
    rest.push_back(pArguments[i]);
  }
  return TCommandLineJob::IsUnattendedRun(rest);
}

void TStartup::RegisterServices() {
  static std::once_flag once;
  std::call_once(once, [] {
    TKivGlobalContainer::RegisterType<IScanRoots, TDSMCustomRoots>().AsSingleton();
    TKivGlobalContainer::RegisterType<IOptionsUIProvider, TOptionsDialogProvider>().AsSingleton();
    RegisterObjectListWindow();
    RegisterScanTargetBrowser();
    RegisterExpressionBuilderColumns();
    RegisterFileTypeNames();
    TKivGlobalContainer::Build();
  });
}

} // namespace kiv
