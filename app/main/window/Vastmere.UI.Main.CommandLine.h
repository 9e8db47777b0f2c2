// The command line of a run with the main window: the switch loop reads it with the window's
// options and roots before the window exists, so that the window opens with the sort column, the
// filters and the targets it names; once the window is shown, the saved scans it names ("-OPEN"
// or as targets) are opened, the scans are expanded as "-EXPAND" asks and titled as "-TITLE"
// asks, and what the loop reported is shown. The exports and mails it names are written after the
// targets' scans; with the option CloseAfterExport the window then closes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kiv {

class TMainForm;
class TCommandLineHandler;

class TWindowCommandLine {
public:
  // pParams: index 0 is the program's path.
  explicit TWindowCommandLine(const std::vector<std::string>& pParams);
  ~TWindowCommandLine();

  // The paths to scan, in the order given.
  const std::vector<std::string>& Targets() const;
  // With the window shown; the window keeps what it needs.
  void Apply(TMainForm& pForm);
  // Once the window has closed: the exports and mails still at work end first.
  void Finish();

private:
  std::unique_ptr<TCommandLineHandler> fHandler;
  // The scan-finished step that runs the exports and mails of the targets.
  int32_t fPostScanRegistration = 0;
  // The window's scans of the targets, known once the window is shown (main thread only).
  struct TTargetScans;
  std::shared_ptr<TTargetScans> fTargetScans;
  std::vector<std::pair<bool, std::string>> fMessages; // is an error, text
};

} // namespace kiv
