#include "lib/settings/Kiv.CommandLineParser.h"

#include "lib/core/Kiv.CommandLine.h"

#include "lib/settings/Kiv.Settings.Diagnostics.h"
#include "lib/core/Kiv.Files.h"
#include "lib/io/Kiv.IO.Directory.h"
#include "lib/core/Kiv.IO.Services.h"
#include "lib/settings/Kiv.Settings.Files.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/concurrency/Kiv.Thread.h"

#include <atomic>
#include <mutex>

namespace kiv {

namespace {

std::mutex gInstanceLock;
Ref<TKivCommandLineParser> gInstance;
std::atomic<int> gProcessExitCode{0};
std::mutex gItemIdListParserLock;
TItemIdListParser gItemIdListParser;

constexpr int kErrorInvalidParameter = 87;
constexpr int kErrorBadArguments = 160;
constexpr const char* kIgnorableValueSuffix = " %ignorablevalue%";

bool HasTypographicQuotes(const std::string& pText) {
  static const std::string quotes[] = {"\xE2\x80\x9E", "\xE2\x80\x9C", "\xE2\x80\x9D"};
  bool starts = false, ends = false;
  for (const auto& q : quotes) {
    starts |= pText.rfind(q, 0) == 0;
    ends |= pText.size() >= q.size() && pText.compare(pText.size() - q.size(), q.size(), q) == 0;
  }
  return starts && ends;
}

std::string WithoutLeadingIndicators(const std::string& pName) {
  size_t i = 0;
  while (i < pName.size() && (pName[i] == '/' || pName[i] == '-')) ++i;
  return pName.substr(i);
}

} // namespace

TCommandLineItem::TCommandLineItem(TTimeMoments pTimeMoments, std::string pParameter, TValueExpected pHasValue,
                                   bool pIsParent, TParameterCommand pCommand, TValidateEvent pValidate,
                                   bool pIsLowPriority)
    : fTimeMoments(pTimeMoments), fParameter(std::move(pParameter)), fHasValue(pHasValue), fIsParent(pIsParent),
      fCommand(std::move(pCommand)), fValidate(std::move(pValidate)), fIsLowPriority(pIsLowPriority) {}

Ref<TKivCommandLineParser> MakeCommandLineParser() {
  auto* p = new TKivCommandLineParser();
  Ref<TKivCommandLineParser> r(p);
  p->AfterConstruction();
  return r;
}

Ref<TKivCommandLineParser> TKivCommandLineParser::GetInstance() {
  std::lock_guard<std::mutex> guard(gInstanceLock);
  if (!gInstance) {
    gInstance = MakeCommandLineParser();
    gInstance->SetParams(TCommandLine::GetArguments());
  }
  return gInstance;
}

Ref<TKivCommandLineParser> TKivCommandLineParser::Construct() { return MakeCommandLineParser(); }

void TKivCommandLineParser::FinalizeInstance() {
  Ref<TKivCommandLineParser> instance;
  {
    std::lock_guard<std::mutex> guard(gInstanceLock);
    instance = std::move(gInstance);
  }
  if (instance && instance->IsTimeMomentUsed(TTimeMoment::tmFinalize)) instance->FireMoment(TTimeMoment::tmFinalize);
}

int TKivCommandLineParser::GetProcessExitCode() noexcept { return gProcessExitCode.load(); }
void TKivCommandLineParser::SetProcessExitCode(int pExitCode) noexcept { gProcessExitCode.store(pExitCode); }

void TKivCommandLineParser::SetItemIdListParser(TItemIdListParser pParser) {
  std::lock_guard<std::mutex> guard(gItemIdListParserLock);
  gItemIdListParser = std::move(pParser);
}

// ---- Recognising parameters -------------------------------------------------------------------

std::string TKivCommandLineParser::SwitchName(const std::string& pParameter) const {
  if (pParameter.empty() || fSwitchIndicators.find(pParameter[0]) == std::string::npos) return {};
  std::string rest = pParameter.substr(1);
  if (pParameter[0] == '-' && !rest.empty() && rest[0] == '-') rest.erase(0, 1);
  return rest;
}

Ref<ICommandLineItem> TKivCommandLineParser::FindItem(const std::string& pParameter) const {
  std::string name = SwitchName(pParameter);
  return name.empty() ? nullptr : FindItemByName(name);
}

Ref<ICommandLineItem> TKivCommandLineParser::FindItemByName(const std::string& pName) const {
  for (const auto& item : fList)
    if (SameText(item->GetParameter(), pName)) return item;
  return nullptr;
}

bool TKivCommandLineParser::IsIgnoredParameter(const std::string& pParameter) const {
  std::string name = SwitchName(pParameter);
  if (name.empty()) return false;
  std::string lower = LowerCaseText(name);
  for (const auto& ignored : fParametersToIgnore)
    if (ignored == lower) return true;
  return false;
}

bool TKivCommandLineParser::IsReservedSwitch(const std::string& pParameter) const {
  return SwitchName(pParameter).rfind("KIV_", 0) == 0;
}

bool TKivCommandLineParser::IsValue(const std::string& pParameter) const {
  if (pParameter.empty()) return true;
  double number = 0;
  if (TryStrToFloat(pParameter, number)) return true;
  return fSwitchIndicators.find(pParameter[0]) == std::string::npos;
}

bool TKivCommandLineParser::IsTimeMomentUsed(TTimeMoment pTimeMoment) {
  for (const auto& item : fList)
    if (item->GetTimeMoments().Contains(pTimeMoment)) return true;
  return false;
}

// ---- Registration -----------------------------------------------------------------------------

void TKivCommandLineParser::RegisterCmdLineSwitch(const std::string& pParameter, TParameterCommand pCommand,
                                                  TTimeMoments pTimeMoments, TValueExpected pHasValue, bool pIsParent,
                                                  TValidateEvent pValidate, bool pIsLowPriority) {
  std::string name = WithoutLeadingIndicators(pParameter);
  if (IsIgnoredParameter("-" + name)) {
    LogSettingsDebug("Parameter " + pParameter + " was already registered as an ignorable switch. " +
                     "It cannot be registered as a normal switch again.");
    return;
  }
  if (pTimeMoments.IsEmpty())
    throw EInvalidArgumentValue("pTimeMoments", "[]",
                                "A registered parameter needs a moment it should be evaluated. To ignore a parameter, "
                                "use RegisterParametersToIgnore");
  if (Ref<ICommandLineItem> existing = FindItemByName(name)) {
    if (pIsLowPriority && !existing->GetIsLowPriority()) return;
    if (pIsLowPriority == existing->GetIsLowPriority())
      LogSettingsDebug("Parameter " + pParameter + " was already registered with same priority. " +
                       "Will now register new handler!");
    std::erase(fList, existing);
  }
  Ref<ICommandLineItem> item = Make<TCommandLineItem>(pTimeMoments, name, pHasValue, pIsParent, std::move(pCommand),
                                                      std::move(pValidate), pIsLowPriority);
  fList.push_back(item);
  if (fLastTimeMoment && static_cast<int>(*fLastTimeMoment) >= pTimeMoments.LowestOrdinal()) EvaluateLate(item);
}

void TKivCommandLineParser::RegisterCmdLineSwitch(const std::vector<std::string>& pParameters,
                                                  TParameterCommand pCommand, TTimeMoments pTimeMoments,
                                                  TValueExpected pHasValue, bool pIsParent, TValidateEvent pValidate,
                                                  bool pIsLowPriority) {
  for (const auto& p : pParameters)
    RegisterCmdLineSwitch(p, pCommand, pTimeMoments, pHasValue, pIsParent, pValidate, pIsLowPriority);
}

void TKivCommandLineParser::RegisterParametersToIgnore(const std::vector<std::string>& pParameters,
                                                       bool pAlsoIgnoreValues) {
  for (const auto& p : pParameters) {
    std::string name = WithoutLeadingIndicators(p);
    if (FindItemByName(name)) {
      LogSettingsDebug("Parameter " + p + " was already registered as a normal switch. " +
                       "It cannot be registered as an ignorable switch again.");
      return;
    }
    std::string lower = LowerCaseText(name);
    fParametersToIgnore.push_back(lower);
    if (pAlsoIgnoreValues) fParametersToIgnore.push_back(lower + kIgnorableValueSuffix);
  }
}

void TKivCommandLineParser::SetParams(const std::vector<std::string>& pParams) {
  fParams = TCommandLine::SplitAttachedValues(pParams);
  if (fParams.empty()) fParams.emplace_back();
  fLastTimeMoment.reset();
}

// ---- Values and children ----------------------------------------------------------------------

bool TKivCommandLineParser::ValueFollows(const Ref<ICommandLineItem>& pItem, size_t pIndex) const {
  if (pItem->GetHasValue() == TValueExpected::veNo) return false;
  bool follows = pIndex < fParams.size() && !FindItem(fParams[pIndex]) && !IsIgnoredParameter(fParams[pIndex]);
  if (!follows && pItem->GetHasValue() == TValueExpected::veYes)
    throw ECommandLineParserCriticalException("Mandatory value missing", kErrorBadArguments);
  return follows;
}

std::string TKivCommandLineParser::GetParameterValue(const Ref<ICommandLineItem>& pItem,
                                                     const std::string& pParameter) const {
  if (HasTypographicQuotes(pParameter))
    throw ECommandLineParserCriticalException(
        TCommandLine::IsSecretSwitch(pItem->GetParameter())
            ? "Unsupported quotation marks in the value of -" + pItem->GetParameter()
            : "Unsupported quotation marks: " + pParameter,
        kErrorBadArguments);
  if (Utf16Length(pParameter) >= 3 && pParameter.front() == '"' && pParameter.back() == '"')
    return pParameter.substr(1, pParameter.size() - 2);
  return pParameter;
}

size_t TKivCommandLineParser::TakeValue(const Ref<ICommandLineItem>& pItem, size_t pIndex) {
  if (!ValueFollows(pItem, pIndex)) return pIndex;
  std::string value = GetParameterValue(pItem, fParams[pIndex]);
  pItem->SetValue(value);
  return value.empty() ? pIndex : pIndex + 1;
}

size_t TKivCommandLineParser::CollectChildSwitches(const Ref<ICommandLineItem>& pParent, size_t pIndex) {
  while (pIndex < fParams.size()) {
    Ref<ICommandLineItem> child = FindItem(fParams[pIndex]);
    if (!child || child->GetIsParent()) break;
    if (child->GetPosition() != -1)
      child = Make<TCommandLineItem>(child->GetTimeMoments(), child->GetParameter(), child->GetHasValue(), false,
                                     child->GetCommand(), nullptr, false);
    child->SetPosition(static_cast<int>(pIndex));
    pIndex = TakeValue(child, pIndex + 1);
    pParent->GetChildren().push_back(child);
  }
  return pIndex;
}

void TKivCommandLineParser::ResetItem(const Ref<ICommandLineItem>& pItem) {
  if (!pItem) return;
  pItem->SetValue({});
  pItem->SetPosition(-1);
  pItem->SetWasOptionalValueUsed(true);
  if (pItem->GetIsParent()) {
    for (const auto& child : pItem->GetChildren()) {
      child->SetValue({});
      child->SetPosition(-1);
      child->SetWasOptionalValueUsed(true);
    }
    pItem->GetChildren().clear();
  }
}

void TKivCommandLineParser::ReturnUnusedOptionalValue(const Ref<ICommandLineItem>& pItem) {
  auto handBack = [this](const Ref<ICommandLineItem>& item) {
    if (item->GetHasValue() == TValueExpected::veOptional && !item->GetValue().empty() &&
        !item->GetWasOptionalValueUsed())
      HandleUnknownParameter(item->GetValue(), static_cast<size_t>(item->GetPosition() + 1));
  };
  handBack(pItem);
  if (pItem->GetIsParent())
    for (const auto& child : TCommandLineItems(pItem->GetChildren())) handBack(child);
}

void TKivCommandLineParser::RunItem(const Ref<ICommandLineItem>& pItem) {
  if (TValidateEvent validate = pItem->GetValidate(); validate && !validate(pItem))
    throw ECommandLineParserCriticalException(
        "Commandline arguments invalid for parameter:\"" + pItem->GetParameter() + "\"", kErrorBadArguments);
  if (TParameterCommand command = pItem->GetCommand()) command(pItem);
  ReturnUnusedOptionalValue(pItem);
}

void TKivCommandLineParser::HandleUnknownParameter(const std::string& pParameter, size_t pIndex) {
  if (IsIgnoredParameter(pParameter) || IsReservedSwitch(pParameter)) return;
  if (pIndex > 1 && pIndex - 1 < fParams.size()) {
    const std::string& previous = fParams[pIndex - 1];
    std::string previousName = SwitchName(previous);
    if (!previousName.empty()) {
      std::string lower = LowerCaseText(previousName) + kIgnorableValueSuffix;
      for (const auto& ignored : fParametersToIgnore)
        if (ignored == lower) return;
    }
    if (IsReservedSwitch(previous) && IsValue(pParameter)) return;
  }
  int index = static_cast<int>(pIndex);
  if (fOnFolderFound && FolderExists(pParameter)) {
    fOnFolderFound(pParameter, index);
    return;
  }
  if (fOnFileFound && FileExists(pParameter)) {
    fOnFileFound(pParameter, index);
    return;
  }
  if (fOnItemIdListFound) {
    TItemIdListParser parser;
    {
      std::lock_guard<std::mutex> guard(gItemIdListParserLock);
      parser = gItemIdListParser;
    }
    Ref<IInterface> list = parser ? parser(pParameter) : nullptr;
    if (list) {
      fOnItemIdListFound(pParameter, index, list);
      return;
    }
  }
  if (fOnInvalidParameter) fOnInvalidParameter(pParameter, index);
}

// ---- Firing -----------------------------------------------------------------------------------

int TKivCommandLineParser::FireMoment(TTimeMoment pTimeMoment) {
  auto ordinal = static_cast<int>(pTimeMoment);
  if (ordinal > 0) {
    auto previous = static_cast<TTimeMoment>(ordinal - 1);
    if (!fLastTimeMoment || *fLastTimeMoment < previous)
      if (int result = FireMoment(previous); result != 0) return result;
  }
  if (fLastTimeMoment && pTimeMoment <= *fLastTimeMoment) return 0;
  fLastTimeMoment = pTimeMoment;
  // A handler may register switches or change the list: walk a stable copy of the parameters.
  const std::vector<std::string> params = fParams;
  size_t i = 1;
  while (i < params.size()) {
    Ref<ICommandLineItem> item;
    size_t next = i + 1;
    try {
      item = FindItem(params[i]);
      if (item) {
        item->SetPosition(static_cast<int>(i));
        if (item->GetTimeMoments().Contains(pTimeMoment)) {
          if (!item->GetIsParent())
            throw ECommandLineParserCriticalException("Child-switch without parent detected: " + item->GetParameter(),
                                                      kErrorInvalidParameter);
          next = TakeValue(item, i + 1);
          next = CollectChildSwitches(item, next);
          RunItem(item);
        } else {
          next = TakeValue(item, i + 1);
          item->SetValue({});
        }
      } else {
        HandleUnknownParameter(params[i], i);
      }
    } catch (const ECommandLineParserCriticalException& e) {
      LogSettingsMessageError(e.Message());
      if (!fOnCriticalException) {
        ResetItem(item);
        throw;
      }
      bool handled = false;
      fOnCriticalException(item, e.Message(), e.ExitCode(), handled);
      if (IsApplicationTerminated()) {
        ResetItem(item);
        return e.ExitCode();
      }
      if (!handled) {
        ResetItem(item);
        throw;
      }
    } catch (const ECommandLineParserException& e) {
      LogSettingsMessageError(e.Message());
    } catch (...) {
      ResetItem(item);
      throw;
    }
    ResetItem(item);
    i = std::max(next, i + 1);
  }
  fOnInvalidParameter = nullptr;
  return 0;
}

void TKivCommandLineParser::EvaluateLate(const Ref<ICommandLineItem>& pItem) {
  const std::vector<std::string> params = fParams;
  for (size_t i = 1; i < params.size(); ++i) {
    if (FindItem(params[i]) != pItem) continue;
    try {
      pItem->SetPosition(static_cast<int>(i));
      size_t next = TakeValue(pItem, i + 1);
      if (!pItem->GetIsParent())
        throw ECommandLineParserCriticalException("Child-switches are not allowed in TimeMoment tmInitialize",
                                                  kErrorInvalidParameter);
      RunItem(pItem);
      if (next > i + 1) i = next - 1;
    } catch (const ECommandLineParserCriticalException& e) {
      LogSettingsMessageError(e.Message());
      SetProcessExitCode(e.ExitCode());
      ResetItem(pItem);
      return;
    } catch (const ECommandLineParserException& e) {
      LogSettingsMessageError(e.Message());
    }
    ResetItem(pItem);
  }
}

} // namespace kiv
