// The user-interface level in the main window: each option of the level's set shows the commands,
// cards and controls it governs, and hides and disables them when the set lacks it. The level is
// applied when the window is made, whenever the options change and whenever the set differs from
// the one applied (the options dialog, the first-start question, "-UILevel"). A command the level
// hides stays hidden however another part of the window updates it, and comes back as it was
// when the level shows it again. At the Restricted level (also what "-RESTRICTED" gives) nothing
// in the window changes files or runs programs, as in read-only mode.
#pragma once

#include "options/Vastmere.Options.UITypes.h"

#include <QObject>

#include <map>
#include <memory>
#include <string>

class QAction;

namespace kiv {

class TGlobalOptions;
class TMainForm;
struct TShellCommand;

class TMainWindowUILevel : public QObject {
public:
  // pScanPathsGivenOnStartup: the window scans paths of the command line, so that the level may
  // take away the choice of another target.
  static TMainWindowUILevel& Install(TMainForm& pForm, bool pScanPathsGivenOnStartup);
  static TMainWindowUILevel* Of(TMainForm& pForm);
  ~TMainWindowUILevel() override;

  // The set of the options' level now (the Restricted set in restricted mode).
  static TUIOptions CurrentOptions();
  // Whether the set is that of the Restricted level.
  static bool IsRestricted(TUIOptions pOptions);
  // Whether a file command may be shown and run: read-only mode and the Restricted level leave
  // only those that change nothing.
  static bool PermitsFileCommand(const TShellCommand& pCommand);
  // Whether the scan overview stands beside the folder box: the user's choice, else the level's.
  static bool OverviewPanelShown(TGlobalOptions* pOptions);

  // Applies the set to the window now.
  void Apply(TUIOptions pOptions);
  // False for a command the applied level hides; true for every other.
  bool Shows(const std::string& pAction) const;
  static bool Shows(TMainForm& pForm, const std::string& pAction);

private:
  TMainWindowUILevel(TMainForm& pForm, bool pScanPathsGivenOnStartup);
  // Run last of the window's updaters: what the level hides is kept hidden and disabled.
  void Enforce();

  struct TPrivate;
  std::unique_ptr<TPrivate> d;
};

} // namespace kiv
