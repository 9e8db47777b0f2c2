// Entry point of the program. Without a window system it runs as a command-line job.
#include "Kiv.Core.h"
#include "Kiv.Debug.h"
#include "Kiv.Exceptions.h"
#include "Kiv.Localization.h"
#include "Kiv.Resources.h"
#include "Kiv.SysUtils.h"
#include "Kiv.Thread.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 87;    // ERROR_INVALID_PARAMETER, the program's code for bad switches
constexpr int kExitAborted = 2;     // start-up refused; the reason is on stderr

void PrintVersion() { std::printf("Vastmere %s\n", KIV_VERSION); }

void PrintHelp() {
  std::printf(
      "Usage: vastmere [switches] [paths]\n"
      "\n"
      "Analyses and manages disk space.\n"
      "\n"
      "Switches (written -NAME or --NAME, case is ignored):\n"
      "  -help       show this text\n"
      "  -version    show the program's version\n");
}

// A switch starts with '-' or '--'; a leading '/' always means a path.
bool IsSwitch(const std::string& pArg, std::string& pName) {
  if (pArg.size() < 2 || pArg[0] != '-') return false;
  pName = pArg.substr(pArg[1] == '-' ? 2 : 1);
  for (auto& c : pName) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return !pName.empty();
}

} // namespace

static int Run(const std::vector<std::string>& args) {
  try {
    kiv::TSystem::EnsureMinOSSupport();
    kiv::TDebug::Initialize();
    kiv::TLocalization::Initialize();
    for (const auto& a : args) {
      std::string name;
      if (!IsSwitch(a, name)) continue;
      if (name == "version") {
        PrintVersion();
        return kExitOk;
      }
      if (name == "help" || name == "h" || name == "?") {
        PrintHelp();
        return kExitOk;
      }
      std::fprintf(stderr, "Unknown switch: %s\n", a.c_str());
      return kExitUsage;
    }
    PrintVersion();
    PrintHelp();
    return kExitOk;
  } catch (const kiv::EAbort&) {
    return kExitAborted;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", kiv::ExceptionClassName(e).c_str(), e.what());
    return 1;
  }
}

int main(int argc, char** argv) {
  kiv::InitializeCore();
  kiv::SetApplicationTitle("Vastmere");
  int rc = Run(std::vector<std::string>(argv + 1, argv + argc));
  kiv::SetApplicationTerminated(true);
  return rc;
}
