// A channel for testers and support: with the program started with -DEBUGMODE, Ctrl+Shift+Alt+C
// in the main window reads a list of commands from the clipboard and, once the user agreed to
// that run, executes them in order. The text is "EngageMacroPasteExecution;Command arg;...";
// any other clipboard text does nothing. Waits are capped, so that no text can hang the window.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kiv {

class TMainForm;

class TClipBoardCommandHandler {
public:
  using TProcedure = std::function<void(const std::string& pPart)>;
  static constexpr const char* ActivationWord = "EngageMacroPasteExecution";
  // "Sleep" waits at most this long.
  static constexpr int MaxSleepMilliseconds = 10000;

  virtual ~TClipBoardCommandHandler() = default;

  void RegisterCommand(const std::string& pName, TProcedure pProcedure);
  // The part is the command, alone or followed by one blank (letter case ignored).
  static bool IsCommand(const std::string& pText, const std::string& pName);
  // The first word of the trimmed part in upper case.
  static std::string GetCommandName(const std::string& pText);
  // The part without the command word at its very start, trimmed.
  static std::string ArgumentOf(const std::string& pPart, const std::string& pName);
  // The commands of a text that starts with the activation word and has at least one command;
  // none for any other text.
  static std::vector<std::string> CommandsOf(const std::string& pText);
  // The commands in order; an unknown one raises EInvalidArgumentValue with the part, and what
  // follows it does not run.
  void Run(const std::string& pText);

protected:
  virtual void InitializeCommands() = 0;

private:
  std::map<std::string, TProcedure> fCommands;
};

// The commands every program of the family offers: ShowDialog, TriggerTelemetryEvent,
// DebugTelemetry, SendTelemetryData (telemetry is not collected: logged only), Sleep,
// MaskFreezeReports and SetClipboard.
class TDSMClipBoardCommandHandler : public TClipBoardCommandHandler {
protected:
  void InitializeCommands() override;
};

// With the window's own: ResetOptions, ClearRoots, StartScan, ClearAllFilters, HidePopups and the
// details list's columns (EnableAllDetailColumns, EnableAllKivDetailColumns, SetDetailColumns).
class TVMPClipBoardCommandHandler : public TDSMClipBoardCommandHandler {
public:
  explicit TVMPClipBoardCommandHandler(TMainForm& pForm) : fForm(pForm) {}
  // Reads the clipboard and, when it holds commands and the user agrees, runs them.
  static void CheckCommands(TMainForm& pForm);

protected:
  void InitializeCommands() override;

private:
  TMainForm& fForm;
};

// The window's trigger (Ctrl+Shift+Alt+C), only when the program was started with -DEBUGMODE.
void AddClipBoardCommands(TMainForm& pForm);

} // namespace kiv
