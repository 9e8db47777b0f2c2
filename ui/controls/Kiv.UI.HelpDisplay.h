// Where the help comes from: a local HTML manual with a search index (one folder per language
// beside the program), an older local HTML manual, else the online manual whose address is a
// setting (the product's manual site). Pages open in the desktop's browser.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class QObject;

namespace kiv {

class THelpDisplay {
public:
  THelpDisplay() = delete;

  // The folder the help folders are looked for in (the program's folder by default); tests set
  // their own, an empty text restores the default.
  static void SetProgramFolder(std::string pFolder);
  static std::string ProgramFolder();
  // "HELP_" + LL when it holds "index.html", else "HELP_EN" when that does, else "HELP".
  static std::string HelpFolder();
  static std::string HelpIndexFile();

  // Whether the online manual answers (status 200) for the address; without an HTTP client
  // nothing answers. Tests and the program put their check in place.
  using TOnlineProbe = std::function<bool(const std::string& pUrl)>;
  static void SetOnlineProbe(TOnlineProbe pProbe);
  // The milliseconds clock of the repeat guard (monotonic by default).
  using TTickSource = std::function<uint64_t()>;
  static void SetTickSource(TTickSource pSource);
  // Forgets the last request, so the next one is never taken for a repeat.
  static void ResetRepeatGuard();

  // One help request: a context number (HELP_CONTEXT, HELP_CONTEXTPOPUP, HH_HELP_CONTEXT) or a
  // topic text (HELP_COMMAND, HELP_PARTIALKEY); true when it was served.
  static bool HandleHelpCommand(uint32_t pCommand, int64_t pContext, const std::string& pTopic);
  // The installed manual's viewer, asked first for the object's help: true when it showed a
  // page. The program puts its own in place; empty removes it.
  using TManualViewer = std::function<bool(QObject* pComponent)>;
  static void SetManualViewer(TManualViewer pViewer);
  // The help context or keyword of the object (else of its parents, else of the focused widget)
  // sent to the application's help; EInvalidOperation without a help file, false when no help
  // could be opened (none installed, no online manual set).
  static bool ShowHelpForComponent(QObject* pComponent);
  // Context first, then the keyword, then the default topic.
  static bool InvokeHelp(int pContext, const std::string& pKeyword);
  // The request as the application's help handler receives it: the form the assistant chose
  // serves it; false without one.
  static bool ApplicationHelp(uint32_t pCommand, int64_t pContext, const std::string& pTopic);
};

} // namespace kiv
