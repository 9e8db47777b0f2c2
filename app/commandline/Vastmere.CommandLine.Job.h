// The unattended run: the command line's switches, then each target scanned in turn and the
// registered exports written after each scan, or the exports of an opened scan file; the exit
// code tells how it went. SIGINT and SIGTERM stop the scan and the export that runs, leave no
// output file behind and end the run with 130 or 143.
#pragma once

#include "lib/core/Kiv.Core.h"

#include <functional>
#include <string>
#include <vector>

namespace kiv {

class TGlobalOptions;

class TCommandLineJob {
public:
  TCommandLineJob() = delete;

  // pParams: index 0 is the program's path. The options are this run's: they are never saved.
  static int Run(const std::vector<std::string>& pParams, const Ref<TGlobalOptions>& pOptions);

  // Whether the parameters ask for an unattended run (targets, scan files or exports) rather
  // than only setting options or asking for help.
  static bool IsUnattendedRun(const std::vector<std::string>& pParams);

  // SIGINT and SIGTERM then only set a flag that the run polls.
  static void InstallSignalHandlers();
  // The signal received, 0 for none.
  static int PendingSignal() noexcept;
  static void ResetSignal() noexcept;

  // A scan target as a root's path: a relative local path is taken from the current folder and a
  // folder ends with "/"; a URL and a network name ("\\server\share", "\\*", "\\10.0.0.*") keep
  // their form.
  static std::string ScanTargetPath(std::string pPath);

  // The switches of the command line, one a line, for the help text.
  static std::string HelpText();

  // Writes the drive list to the file; false with the reason when that failed. The program sets
  // the window's export of its drive list; without one "-EXPORTDRIVELIST" is not available.
  using TDriveListWriter = std::function<bool(const std::string& pFile, std::string& pError)>;
  static void SetDriveListWriter(TDriveListWriter pWriter);
};

} // namespace kiv
