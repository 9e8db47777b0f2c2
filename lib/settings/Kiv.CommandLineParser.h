// The process-wide registry of command-line switches and the life-cycle moments at which they
// are evaluated. Switches are written "-NAME" or "--NAME" and compared ignoring letter case; a
// parameter that begins with "/" is a path. Parameters that are no switch (folders, files, shell
// items) go to the handlers the windows install.
#pragma once

#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Interfaces.h"
#include "lib/core/Kiv.Sets.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiv {

enum class TTimeMoment : uint8_t { tmInitialize, tmCreate, tmShow, tmHide, tmDestroy, tmFinalize };
using TTimeMoments = TSet<TTimeMoment>;

enum class TValueExpected : uint8_t { veYes, veNo, veOptional };

class ECommandLineParserException : public Exception {
public:
  using Exception::Exception;
};

class ECommandLineParserCriticalException : public ECommandLineParserException {
public:
  ECommandLineParserCriticalException(std::string pMessage, int pExitCode)
      : ECommandLineParserException(std::move(pMessage)), fExitCode(pExitCode) {}
  int ExitCode() const noexcept { return fExitCode; }

private:
  int fExitCode;
};

class ICommandLineItem;
using TCommandLineItems = std::vector<Ref<ICommandLineItem>>;
using TParameterCommand = std::function<void(const Ref<ICommandLineItem>& pItem)>;
using TValidateEvent = std::function<bool(const Ref<ICommandLineItem>& pItem)>;
using TCommandLineEvent = std::function<void(const std::string& pParameter, int pIndex)>;
using TItemIdListFoundEvent =
    std::function<void(const std::string& pParameter, int pIndex, const Ref<IInterface>& pItemIdList)>;
using TCommandLineParserCriticalExceptionEvent = std::function<void(
    const Ref<ICommandLineItem>& pItem, const std::string& pMessage, int pExitCode, bool& pHandled)>;
// Turns a parameter into a shell item-id list; nullptr when it names no shell item.
using TItemIdListParser = std::function<Ref<IInterface>(const std::string& pParameter)>;

class ICommandLineItem : public virtual IInterface {
public:
  virtual TTimeMoments GetTimeMoments() = 0;
  virtual std::string GetParameter() = 0;
  virtual std::string GetValue() = 0;
  virtual int GetPosition() = 0;
  virtual TValueExpected GetHasValue() = 0;
  virtual bool GetIsParent() = 0;
  virtual TCommandLineItems& GetChildren() = 0;
  virtual TParameterCommand GetCommand() = 0;
  virtual bool GetWasOptionalValueUsed() = 0;
  virtual TValidateEvent GetValidate() = 0;
  virtual bool GetIsLowPriority() = 0;
  virtual void SetTimeMoments(TTimeMoments pValue) = 0;
  virtual void SetParameter(const std::string& pValue) = 0;
  virtual void SetValue(const std::string& pValue) = 0;
  virtual void SetPosition(int pValue) = 0;
  virtual void SetHasValue(TValueExpected pValue) = 0;
  virtual void SetIsParent(bool pValue) = 0;
  virtual void SetChildren(TCommandLineItems pValue) = 0;
  virtual void SetCommand(TParameterCommand pValue) = 0;
  virtual void SetWasOptionalValueUsed(bool pValue) = 0;
  virtual void SetValidate(TValidateEvent pValue) = 0;
  virtual void SetIsLowPriority(bool pValue) = 0;
};

class TCommandLineItem : public TInterfacedObject, public virtual ICommandLineItem {
public:
  TCommandLineItem(TTimeMoments pTimeMoments, std::string pParameter, TValueExpected pHasValue, bool pIsParent,
                   TParameterCommand pCommand, TValidateEvent pValidate, bool pIsLowPriority);

  TTimeMoments GetTimeMoments() override { return fTimeMoments; }
  std::string GetParameter() override { return fParameter; }
  std::string GetValue() override { return fValue; }
  int GetPosition() override { return fPosition; }
  TValueExpected GetHasValue() override { return fHasValue; }
  bool GetIsParent() override { return fIsParent; }
  TCommandLineItems& GetChildren() override { return fChildren; }
  TParameterCommand GetCommand() override { return fCommand; }
  bool GetWasOptionalValueUsed() override { return fWasOptionalValueUsed; }
  TValidateEvent GetValidate() override { return fValidate; }
  bool GetIsLowPriority() override { return fIsLowPriority; }
  void SetTimeMoments(TTimeMoments pValue) override { fTimeMoments = pValue; }
  void SetParameter(const std::string& pValue) override { fParameter = pValue; }
  void SetValue(const std::string& pValue) override { fValue = pValue; }
  void SetPosition(int pValue) override { fPosition = pValue; }
  void SetHasValue(TValueExpected pValue) override { fHasValue = pValue; }
  void SetIsParent(bool pValue) override { fIsParent = pValue; }
  void SetChildren(TCommandLineItems pValue) override { fChildren = std::move(pValue); }
  void SetCommand(TParameterCommand pValue) override { fCommand = std::move(pValue); }
  void SetWasOptionalValueUsed(bool pValue) override { fWasOptionalValueUsed = pValue; }
  void SetValidate(TValidateEvent pValue) override { fValidate = std::move(pValue); }
  void SetIsLowPriority(bool pValue) override { fIsLowPriority = pValue; }

private:
  TTimeMoments fTimeMoments;
  std::string fParameter;
  std::string fValue;
  int fPosition = -1;
  TValueExpected fHasValue;
  bool fIsParent;
  TCommandLineItems fChildren;
  TParameterCommand fCommand;
  bool fWasOptionalValueUsed = true;
  TValidateEvent fValidate;
  bool fIsLowPriority;
};

class IKivCommandLineParser : public virtual IInterface {
public:
  virtual void RegisterCmdLineSwitch(const std::string& pParameter, TParameterCommand pCommand,
                                     TTimeMoments pTimeMoments, TValueExpected pHasValue = TValueExpected::veNo,
                                     bool pIsParent = true, TValidateEvent pValidate = nullptr,
                                     bool pIsLowPriority = false) = 0;
  virtual void RegisterCmdLineSwitch(const std::vector<std::string>& pParameters, TParameterCommand pCommand,
                                     TTimeMoments pTimeMoments, TValueExpected pHasValue = TValueExpected::veNo,
                                     bool pIsParent = true, TValidateEvent pValidate = nullptr,
                                     bool pIsLowPriority = false) = 0;
  virtual void RegisterParametersToIgnore(const std::vector<std::string>& pParameters, bool pAlsoIgnoreValues) = 0;
  // Index 0 is the program path and never examined.
  virtual void SetParams(const std::vector<std::string>& pParams) = 0;
  // 0, or the exit code of a critical error after which the application was told to end.
  virtual int FireMoment(TTimeMoment pTimeMoment) = 0;
  virtual void SetOnParameterNotKnown(TCommandLineEvent pEvent) = 0;
  virtual void SetOnFileFound(TCommandLineEvent pEvent) = 0;
  virtual void SetOnFolderFound(TCommandLineEvent pEvent) = 0;
  virtual void SetOnItemIdListFound(TItemIdListFoundEvent pEvent) = 0;
  virtual std::string GetSwitchIndicators() = 0;
  virtual void SetSwitchIndicators(const std::string& pIndicators) = 0;
  virtual void SetOnCriticalException(TCommandLineParserCriticalExceptionEvent pEvent) = 0;
};

class TKivCommandLineParser : public TInterfacedObject, public virtual IKivCommandLineParser {
public:
  // The process-wide parser over the process's parameters, made on first use.
  static Ref<TKivCommandLineParser> GetInstance();
  // A separate parser (no process parameters).
  static Ref<TKivCommandLineParser> Construct();
  // Program end: fires tmFinalize when a switch uses it, then releases the instance.
  static void FinalizeInstance();
  // The exit code that late-evaluated switches set on a critical error; 0 until then.
  static int GetProcessExitCode() noexcept;
  static void SetProcessExitCode(int pExitCode) noexcept;
  // Installed by the shell library so that parameters can be recognised as shell items.
  static void SetItemIdListParser(TItemIdListParser pParser);

  void RegisterCmdLineSwitch(const std::string& pParameter, TParameterCommand pCommand, TTimeMoments pTimeMoments,
                             TValueExpected pHasValue = TValueExpected::veNo, bool pIsParent = true,
                             TValidateEvent pValidate = nullptr, bool pIsLowPriority = false) override;
  void RegisterCmdLineSwitch(const std::vector<std::string>& pParameters, TParameterCommand pCommand,
                             TTimeMoments pTimeMoments, TValueExpected pHasValue = TValueExpected::veNo,
                             bool pIsParent = true, TValidateEvent pValidate = nullptr,
                             bool pIsLowPriority = false) override;
  void RegisterParametersToIgnore(const std::vector<std::string>& pParameters, bool pAlsoIgnoreValues) override;
  void SetParams(const std::vector<std::string>& pParams) override;
  int FireMoment(TTimeMoment pTimeMoment) override;
  void SetOnParameterNotKnown(TCommandLineEvent pEvent) override { fOnInvalidParameter = std::move(pEvent); }
  void SetOnFileFound(TCommandLineEvent pEvent) override { fOnFileFound = std::move(pEvent); }
  void SetOnFolderFound(TCommandLineEvent pEvent) override { fOnFolderFound = std::move(pEvent); }
  void SetOnItemIdListFound(TItemIdListFoundEvent pEvent) override { fOnItemIdListFound = std::move(pEvent); }
  std::string GetSwitchIndicators() override { return fSwitchIndicators; }
  void SetSwitchIndicators(const std::string& pIndicators) override { fSwitchIndicators = pIndicators; }
  void SetOnCriticalException(TCommandLineParserCriticalExceptionEvent pEvent) override {
    fOnCriticalException = std::move(pEvent);
  }
  bool IsTimeMomentUsed(TTimeMoment pTimeMoment);

  // A number, or any text that does not begin with a switch indicator.
  bool IsValue(const std::string& pParameter) const;

private:
  TKivCommandLineParser() = default;
  friend Ref<TKivCommandLineParser> MakeCommandLineParser();

  Ref<ICommandLineItem> FindItem(const std::string& pParameter) const;
  Ref<ICommandLineItem> FindItemByName(const std::string& pName) const;
  // The switch name of a parameter ("-x" and "--x" give "x"); empty when it is none.
  std::string SwitchName(const std::string& pParameter) const;
  bool IsIgnoredParameter(const std::string& pParameter) const;
  bool IsReservedSwitch(const std::string& pParameter) const;
  bool ValueFollows(const Ref<ICommandLineItem>& pItem, size_t pIndex) const;
  std::string GetParameterValue(const Ref<ICommandLineItem>& pItem, const std::string& pParameter) const;
  // Takes the value after the switch at pIndex - 1 when the value rule finds one; returns the
  // index after what it took.
  size_t TakeValue(const Ref<ICommandLineItem>& pItem, size_t pIndex);
  size_t CollectChildSwitches(const Ref<ICommandLineItem>& pParent, size_t pIndex);
  void HandleUnknownParameter(const std::string& pParameter, size_t pIndex);
  void ReturnUnusedOptionalValue(const Ref<ICommandLineItem>& pItem);
  void RunItem(const Ref<ICommandLineItem>& pItem);
  void ResetItem(const Ref<ICommandLineItem>& pItem);
  void EvaluateLate(const Ref<ICommandLineItem>& pItem);

  TCommandLineEvent fOnInvalidParameter;
  TCommandLineParserCriticalExceptionEvent fOnCriticalException;
  TCommandLineEvent fOnFolderFound;
  TCommandLineEvent fOnFileFound;
  TItemIdListFoundEvent fOnItemIdListFound;
  std::string fSwitchIndicators = "-";
  std::vector<std::string> fParams;
  std::optional<TTimeMoment> fLastTimeMoment;
  TCommandLineItems fList;
  std::vector<std::string> fParametersToIgnore;
};

} // namespace kiv
