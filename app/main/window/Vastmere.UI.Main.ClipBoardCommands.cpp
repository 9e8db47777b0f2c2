#include "app/main/window/Vastmere.UI.Main.ClipBoardCommands.h"

#include "lib/core/Kiv.CommandLine.h"
#include "lib/core/Kiv.Debug.h"
#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "lib/core/Kiv.ExceptionLog.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "presenters/views/Kiv.Presenter.Details.h"
#include "columns/Kiv.RaziRovorAzidodovir.ColumnManager.h"
#include "model/Kiv.RaziRovorAzidodovir.Roots.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "options/Vastmere.Options.h"
#include "app/main/window/Vastmere.UI.Main.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeySequence>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <cctype>
#include <sstream>

namespace kiv {

namespace {

using TElement = Ref<IHierarchicalElement>;

std::string Upper(std::string pText) {
  for (char& c : pText) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return pText;
}

std::string ClipBoardTrimmed(const std::string& pText) {
  size_t begin = 0, end = pText.size();
  while (begin < end && static_cast<unsigned char>(pText[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(pText[end - 1]) <= ' ') --end;
  return pText.substr(begin, end - begin);
}

bool StartsWithText(const std::string& pText, const std::string& pPrefix) {
  return pText.size() >= pPrefix.size() && Upper(pText.substr(0, pPrefix.size())) == Upper(pPrefix);
}

bool ToInt(const std::string& pText, int64_t& pValue) {
  try {
    size_t used = 0;
    pValue = std::stoll(pText, &used);
    return used == pText.size() && !pText.empty();
  } catch (...) {
    return false;
  }
}

std::vector<std::string> Split(const std::string& pText, char pSeparator) {
  std::vector<std::string> parts;
  std::stringstream stream(pText);
  std::string part;
  while (std::getline(stream, part, pSeparator))
    if (!part.empty()) parts.push_back(part);
  return parts;
}

} // namespace

void TClipBoardCommandHandler::RegisterCommand(const std::string& pName, TProcedure pProcedure) {
  fCommands[GetCommandName(pName)] = std::move(pProcedure);
}

bool TClipBoardCommandHandler::IsCommand(const std::string& pText, const std::string& pName) {
  return Upper(pText) == Upper(pName) || StartsWithText(pText, pName + " ");
}

std::string TClipBoardCommandHandler::GetCommandName(const std::string& pText) {
  std::stringstream words(ClipBoardTrimmed(pText));
  std::string first;
  words >> first;
  return Upper(first);
}

std::string TClipBoardCommandHandler::ArgumentOf(const std::string& pPart, const std::string& pName) {
  return ClipBoardTrimmed(StartsWithText(pPart, pName) ? pPart.substr(pName.size()) : pPart);
}

std::vector<std::string> TClipBoardCommandHandler::CommandsOf(const std::string& pText) {
  std::vector<std::string> parts = Split(pText, ';');
  if (parts.size() < 2 || !IsCommand(parts.front(), ActivationWord)) return {};
  std::vector<std::string> commands;
  for (const std::string& part : parts)
    if (!IsCommand(part, ActivationWord)) commands.push_back(part);
  return commands;
}

void TClipBoardCommandHandler::Run(const std::string& pText) {
  if (fCommands.empty()) InitializeCommands();
  for (const std::string& part : CommandsOf(pText)) {
    auto found = fCommands.find(GetCommandName(part));
    if (found == fCommands.end()) throw EInvalidArgumentValue(part);
    TDebug::Log("Clipboard command: " + part);
    found->second(part);
  }
}

void TDSMClipBoardCommandHandler::InitializeCommands() {
  RegisterCommand("ShowDialog", [](const std::string& pPart) {
    TDialog::Show(ArgumentOf(pPart, "ShowDialog"), TKivDialogType::dtInformation, {TKivDialogButton::dbOk},
                  TKivDialogResult::drOk);
  });
  // The program sends no telemetry; the events are only written to the log.
  RegisterCommand("TriggerTelemetryEvent", [](const std::string& pPart) {
    std::vector<std::string> pieces = Split(ArgumentOf(pPart, "TriggerTelemetryEvent"), ':');
    int64_t value = 1;
    if (pieces.size() < 2 || !ToInt(ClipBoardTrimmed(pieces[1]), value)) value = 1;
    TDebug::Log("Telemetry event (not sent): " + (pieces.empty() ? std::string() : pieces[0]) + " = " + std::to_string(value));
  });
  RegisterCommand("DebugTelemetry", [](const std::string&) {});
  RegisterCommand("SendTelemetryData", [](const std::string&) {});
  RegisterCommand("Sleep", [](const std::string& pPart) {
    int64_t milliseconds = 1000;
    if (!ToInt(ArgumentOf(pPart, "Sleep"), milliseconds)) milliseconds = 1000;
    milliseconds = std::clamp<int64_t>(milliseconds, 0, MaxSleepMilliseconds);
    QThread::msleep(static_cast<unsigned long>(milliseconds));
  });
  RegisterCommand("MaskFreezeReports", [](const std::string& pPart) {
    if (ArgumentOf(pPart, "MaskFreezeReports").find("True") != std::string::npos)
      TExceptionLogUtils::BeginMaskFreezeReports();
    else
      TExceptionLogUtils::EndMaskFreezeReports();
  });
  RegisterCommand("SetClipboard", [](const std::string& pPart) {
    const QString text = QString::fromStdString(ArgumentOf(pPart, "SetClipboard"));
    QClipboard* clipboard = QApplication::clipboard();
    for (int attempt = 0; clipboard && attempt < 10; ++attempt) {
      clipboard->setText(text);
      if (clipboard->text().trimmed() == text.trimmed()) return;
      QThread::msleep(50);
    }
    TDebug::Log("SetClipboard: the clipboard did not take the text");
  });
}

namespace {

// The details list's columns visible as pVisible says, over its catalogue of columns.
void SetDetailColumns(TMainForm& pForm, const std::function<bool(const TCanonicalColumnInfo&, const TColumnType&)>& pVisible) {
  Ref<TGlobalOptions> options = TGlobalOptions::Instance();
  if (!options || !options->GetColumns()) return;
  TMetaDataArray catalogue;
  if (Ref<IPresenterManager<TElement>> manager = pForm.PresenterManager())
    if (auto* details = dynamic_cast<TKivDetailsListPresenter*>(
            manager->GetPresenter(PresenterIDOfKey(TKivDetailsListPresenter::DetailsListID)).Get()))
      catalogue = details->GetDefaultAvailableMetaData();
  for (const TMetaData& column : TKivDetailsListPresenter::GetAdditionallyAvailableMetaData()) catalogue.push_back(column);
  auto manager = Make<TColumnManager>(nullptr, catalogue, options->GetColumns(), TMediaType::cmScreen);
  TColumnInfoArray wanted;
  for (const TColumnType& type : manager->GetColumnTypes())
    for (TCanonicalColumnInfo column : manager->GetColumns(type)) {
      column.Visible = pVisible(column, type);
      wanted.push_back(column);
    }
  if (!manager->ApplyChanges(wanted)) return;
  if (Ref<IPresenterManager<TElement>> presenters = pForm.PresenterManager()) {
    if (auto* details = dynamic_cast<TKivVedoZaredListPresenter*>(
            presenters->GetPresenter(PresenterIDOfKey(TKivDetailsListPresenter::DetailsListID)).Get()))
      details->SetViewTypeColumns(options->GetColumns());
    presenters->UpdatePresenter(PresenterIDOfKey(TKivDetailsListPresenter::DetailsListID), pForm.CurrentNode(),
                                TUpdateLevel::ualFull);
  }
}

} // namespace

void TVMPClipBoardCommandHandler::InitializeCommands() {
  TDSMClipBoardCommandHandler::InitializeCommands();
  TMainForm* form = &fForm;
  RegisterCommand("ResetOptions", [](const std::string&) {
    if (Ref<TGlobalOptions> options = TGlobalOptions::Instance()) options->ResetToFactorySettings();
  });
  RegisterCommand("ClearRoots", [form](const std::string&) {
    Ref<IScanRoots> roots = form->Roots();
    for (int guard = 0; roots && roots->Count() > 0 && guard < 10000; ++guard)
      if (Ref<IHierarchicalRoot> first = roots->First()) first->Dispose();
  });
  RegisterCommand("StartScan", [form](const std::string& pPart) {
    const std::string path = ArgumentOf(pPart, "StartScan");
    if (!path.empty()) form->ScanPaths({path});
    form->ActivateViewState(PresenterIDOfKey("Scantree"));
  });
  RegisterCommand("ClearAllFilters", [](const std::string&) {
    Ref<TGlobalOptions> options = TGlobalOptions::Instance();
    if (!options) return;
    if (options->GetPatterns()) options->GetPatterns()->Clear();
    options->SetExpression(nullptr);
  });
  RegisterCommand("HidePopups", [](const std::string&) {
    if (Ref<TGlobalOptions> options = TGlobalOptions::Instance()) options->SetTooltipStyle(TTooltipStlye::TruncatedLabels);
  });
  RegisterCommand("EnableAllDetailColumns", [form](const std::string&) {
    SetDetailColumns(*form, [](const TCanonicalColumnInfo&, const TColumnType&) { return true; });
  });
  RegisterCommand("EnableAllKivDetailColumns", [form](const std::string&) {
    SetDetailColumns(*form, [](const TCanonicalColumnInfo& pColumn, const TColumnType& pType) {
      return pType.ID == PRODUCT_COLUMN_FMTID || pColumn.ColumnID.FormatId == PRODUCT_COLUMN_FMTID ||
             pColumn.ColumnID.FormatId == ADDITIONAL_COLUMN_FMTID;
    });
  });
  RegisterCommand("SetDetailColumns", [form](const std::string& pPart) {
    std::vector<TShellColumnId> listed;
    for (const std::string& key : Split(ArgumentOf(pPart, "SetDetailColumns"), ',')) {
      TMetaData column;
      if (TMetaDataHelperEx::TryParse(ClipBoardTrimmed(key), column)) listed.push_back(column);
    }
    SetDetailColumns(*form, [&listed](const TCanonicalColumnInfo& pColumn, const TColumnType&) {
      return std::find(listed.begin(), listed.end(), pColumn.ColumnID) != listed.end();
    });
  });
}

void TVMPClipBoardCommandHandler::CheckCommands(TMainForm& pForm) {
  QClipboard* clipboard = QApplication::clipboard();
  const std::string text = clipboard ? clipboard->text().toStdString() : std::string();
  const std::vector<std::string> commands = CommandsOf(text);
  if (commands.empty()) return;
  std::string listed;
  for (const std::string& command : commands) listed += "\n" + command;
  // Any program can put text on the clipboard: nothing runs without the user's agreement.
  if (TDialog::Show("Run these commands from the clipboard?" + listed, TKivDialogType::dtConfirmation,
                    {TKivDialogButton::dbYes, TKivDialogButton::dbNo}, TKivDialogResult::drNo) != TKivDialogResult::drYes)
    return;
  TVMPClipBoardCommandHandler handler(pForm);
  try {
    handler.Run(text);
  } catch (const std::exception& e) {
    TDialog::ShowError(e);
  }
}

void AddClipBoardCommands(TMainForm& pForm) {
  if (!TCommandLine::FindSwitch("DEBUGMODE")) return;
  QPointer<TMainForm> form(&pForm);
  pForm.AddCommand("ClipboardCommandsAction", "Run clipboard commands", "Runs the commands on the clipboard.",
                   QKeySequence("Ctrl+Shift+Alt+C"), [form] {
                     if (form) TVMPClipBoardCommandHandler::CheckCommands(*form);
                   });
}

} // namespace kiv
