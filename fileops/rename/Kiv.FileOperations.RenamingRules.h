// The rules of the bulk renamer: each turns one name into another (replace plain text or a regular
// expression, insert text or a running number, delete text or a range, change the case) on the
// name without its extension, the whole name or the extension alone. A rule is rebuilt from its
// flat configuration and gives it back. One rule object serves one name at a time.
#pragma once

#include "lib/core/Kiv.Core.h"
#include "lib/core/Kiv.Exceptions.h"
#include "fileops/engine/types/Kiv.RaziRovorAzidodovir.RenamingRules.h"

#include <memory>
#include <string>
#include <vector>

namespace kiv {

KIV_DECLARE_EXCEPTION(EInvalidOpException, Exception)

class IRenamingRule : public virtual IInterface {
public:
  virtual void Assign(const Ref<IRenamingRule>& pSource) = 0;
  virtual std::string Apply(const std::string& pName) = 0;
  virtual std::string ToString() = 0;
  virtual void SetActive(bool pActive) = 0;
  virtual bool IsActive() = 0;
  virtual TRenamingConfiguration GetConfiguration() = 0;
};

class TBaseRenamingRule : public TInterfacedObject, public virtual IRenamingRule {
public:
  explicit TBaseRenamingRule(TRenamingScope pScope) : fScope(pScope) {}
  void Assign(const Ref<IRenamingRule>& pSource) override;
  void SetActive(bool pActive) override { fActive = pActive; }
  bool IsActive() override { return fActive; }
  TRenamingScope GetScope() const noexcept { return fScope; }
  // The message of the regular expression that does not compile (or hit its limits on the last
  // name); empty for every other rule.
  virtual std::string GetError() { return {}; }

  // The name's extension without its dot: after the last "." (not a leading one), at most 32
  // characters; empty when there is none.
  static std::string ExtensionOf(const std::string& pName);

protected:
  // The part of the name the scope works on; the rest is remembered for RestoreScope.
  std::string SplitScope(const std::string& pName);
  std::string RestoreScope(const std::string& pChanged);
  // " (" + the scope's caption + ")".
  std::string ScopeSuffix() const;

  bool fActive = true;
  TRenamingScope fScope;
  std::string fFileNameToRestore;
  std::string fExtensionToRestore;
};

// A compiled pattern with bounded matching (match, depth and heap limits) and no empty
// matches: a pattern that backtracks without end gives up instead of holding its thread.
class TRenamingRegEx {
public:
  explicit TRenamingRegEx(const std::string& pPattern);
  ~TRenamingRegEx();
  TRenamingRegEx(const TRenamingRegEx&) = delete;
  TRenamingRegEx& operator=(const TRenamingRegEx&) = delete;
  // Empty when the pattern compiled.
  const std::string& CompileError() const noexcept { return fError; }
  // Every match replaced (PCRE2's "$1", "${name}" references); ERegularExpressionError on a
  // failed match (limits) or a bad pattern.
  std::string Replace(const std::string& pText, const std::string& pReplacement) const;

  static constexpr uint32_t MatchLimit = 1'000'000;
  static constexpr uint32_t DepthLimit = 10'000;
  static constexpr uint32_t HeapLimitKiB = 20 * 1024;

private:
  struct TImpl;
  std::unique_ptr<TImpl> fImpl;
  std::string fError;
};

class TReplaceRule : public TBaseRenamingRule {
public:
  TReplaceRule(const std::string& pReplaceSource, const std::string& pReplaceDest, TRenamingScope pScope);
  void Assign(const Ref<IRenamingRule>& pSource) override;
  std::string Apply(const std::string& pName) override;
  TRenamingConfiguration GetConfiguration() override;
  std::string ToString() override;

protected:
  void SetReplaceSource(const std::string& pText);
  void SetReplaceDest(const std::string& pText);
  std::string fReplaceSource;
  std::string fReplaceDest;
};

class TReplaceRuleRegEx : public TReplaceRule {
public:
  TReplaceRuleRegEx(const std::string& pPattern, const std::string& pReplaceDest, TRenamingScope pScope);
  ~TReplaceRuleRegEx() override;
  std::string Apply(const std::string& pName) override;
  TRenamingConfiguration GetConfiguration() override;
  std::string ToString() override;
  std::string GetError() override;

private:
  const TRenamingRegEx& RegEx();
  std::unique_ptr<TRenamingRegEx> fRegEx;
  std::string fCompiledPattern;
  std::string fLastError;
};

class TInsertRule : public TBaseRenamingRule {
public:
  TInsertRule(const std::string& pInsertText, int32_t pAtPosition, bool pInsertFromLeft, TRenamingScope pScope);
  void Assign(const Ref<IRenamingRule>& pSource) override;
  std::string Apply(const std::string& pName) override;
  TRenamingConfiguration GetConfiguration() override;
  std::string ToString() override;

  // "as prefix", "as suffix", "at position {0}", "at position {0} from the right".
  static std::string GetPositionText(int32_t pPosition, bool pFromLeft);
  // pText put into pWorking at the 1-based position, counted from the left or the right.
  static std::string InsertAt(const std::string& pWorking, const std::string& pText, int32_t pPosition, bool pFromLeft);

protected:
  std::string fInsertText;
  bool fInsertFromLeft;
  int32_t fAtPosition;
};

class TSequencerRule : public TInsertRule, public virtual IUpdatable {
public:
  TSequencerRule(int32_t pStartValue, int32_t pAtPosition, int32_t pPadLength, bool pInsertFromLeft, TRenamingScope pScope);
  void Assign(const Ref<IRenamingRule>& pSource) override;
  // EInvalidOpException outside BeginUpdate/EndUpdate.
  std::string Apply(const std::string& pName) override;
  TRenamingConfiguration GetConfiguration() override;
  std::string ToString() override;
  void BeginUpdate() override { fCurrentCounter = 0; }
  void EndUpdate() override { fCurrentCounter = -1; }
  bool IsUpdating() override { return fCurrentCounter >= 0; }

private:
  int32_t fStartValue;
  int32_t fPadLength;
  int32_t fCurrentCounter = -1;
};

class TDeleteRule : public TBaseRenamingRule {
public:
  // Deletes text: plain items separated by ";" (quoted items may hold one), or every match of a
  // pattern.
  TDeleteRule(const std::string& pRemoveText, bool pUseRegEx, TRenamingScope pScope);
  // Deletes pDeleteLength characters from the 1-based pStartPosition.
  TDeleteRule(int32_t pStartPosition, int32_t pDeleteLength, bool pDeleteFromLeft, TRenamingScope pScope);
  ~TDeleteRule() override;
  void Assign(const Ref<IRenamingRule>& pSource) override;
  std::string Apply(const std::string& pName) override;
  TRenamingConfiguration GetConfiguration() override;
  std::string ToString() override;
  std::string GetError() override;

  // The ";"-separated items; double quotes keep a ";" inside an item and are removed.
  static std::vector<std::string> SplitItems(const std::string& pText);

private:
  bool fUseRegEx = false;
  std::string fRemoveText;
  int32_t fStartPosition = 0;
  int32_t fDeleteLength = 0;
  bool fDeleteFromLeft = true;
  std::unique_ptr<TRenamingRegEx> fRegEx;
  std::string fCompiledPattern;
  std::string fLastError;
};

class TUpperLowercaseRule : public TBaseRenamingRule {
public:
  TUpperLowercaseRule(TCaseMode pMode, TRenamingScope pScope);
  void Assign(const Ref<IRenamingRule>& pSource) override;
  std::string Apply(const std::string& pName) override;
  TRenamingConfiguration GetConfiguration() override;
  std::string ToString() override;

private:
  TCaseMode fMode;
};

using TRenamingRules = std::vector<Ref<IRenamingRule>>;

// The rule a configuration describes, with its active state. EConvertError for a sequence whose
// start value is no number, EUnknownEnumException for an unknown rule type.
Ref<IRenamingRule> CreateRule(const TRenamingConfiguration& pConfiguration);
// The rules of the configurations, in their order.
TRenamingRules CreateRules(const TRenamingConfigurations& pConfigurations);
TRenamingConfigurations ConfigurationsOf(const TRenamingRules& pRules);

// The name through every active rule in order, each working on the previous one's result.
std::string ApplyRules(const TRenamingRules& pRules, const std::string& pName);
// BeginUpdate or EndUpdate on every rule that numbers, so that numbers run over a whole batch.
void BeginRulesUpdate(const TRenamingRules& pRules);
void EndRulesUpdate(const TRenamingRules& pRules);
// The first error of a rule (its bad expression), empty when there is none.
std::string RuleError(const Ref<IRenamingRule>& pRule);

// A sequence's start value from its text; EConvertError "'%s' is not a valid integer value".
int32_t SequenceStartValue(const std::string& pText);

} // namespace kiv
