// The contract of the program's pattern lists. The extended pattern list (include and exclude
// markers, regular expressions, exact texts) implements these interfaces; the simple wildcard
// list TPatterns lives in Kiv.PatternMatching.
#pragma once

#include "lib/core/Kiv.Core.h"
#include "lib/core/Kiv.Shell.Services.h"
#include "lib/core/Kiv.StringUtils.h"

#include <string>
#include <string_view>
#include <vector>

namespace kiv {

enum class TPatternType : uint8_t { ptyInclude, ptyExclude };
using TPatternTypes = TFlagSet<TPatternType>;

// Chosen apart from TPatternType: Add takes one value of each, so an include or an exclude pattern
// can be asked for in all three classes.
enum class TPatternClass : uint8_t { pcWildcard, pcRegEx, pcExact };

// A scanned item as the patterns see it; declared with the enumerators.
class IScannedItem;
// A filter expression; declared with the expressions.
class IFilterExpression;

// Controls the text form of a pattern list.
struct TPatternsToStringRepresentationOptions {
  bool fActivePatternsOnly = true;
  // Default() leaves this set and the target array empty, and its contract reads that as "no
  // restriction". An implementation of ToString must therefore not take an empty set as "no type
  // allowed".
  TPatternTypes fIncludedPatternTypes;
  TMetaDataArray fIncludedPatternTargets;
  bool fAddUncheckedPrefixForInactivePatterns = false;
  std::string fDelimiter = "; ";

  // The target list and the delimiter arrive by value and are moved on, so the options own both
  // and keep no tie to the caller's data.
  static TPatternsToStringRepresentationOptions Create(bool pActiveOnly, TPatternTypes pIncludedPatternTypes,
                                                       TMetaDataArray pIncludedPatternTargets,
                                                       std::string pDelimiter, bool pAddUncheckedPrefix) {
    // The initialiser follows the order of the fields, not of the parameters: the prefix flag
    // comes before the delimiter here. Whoever reorders the fields must change this line too;
    // exchanging the two bool fields would still compile and silently swap their meaning.
    return {pActiveOnly, pIncludedPatternTypes, std::move(pIncludedPatternTargets), pAddUncheckedPrefix,
            std::move(pDelimiter)};
  }
  // Active patterns only, no type or target restriction, "; " between patterns, no prefix.
  static TPatternsToStringRepresentationOptions Default() { return {}; }

  bool ActivePatternsOnly() const { return fActivePatternsOnly; }
  TPatternTypes IncludedPatternTypes() const { return fIncludedPatternTypes; }
  // Refers into this object, as Delimiter() does. A caller that needs the list after the options
  // are gone has to copy it.
  const TMetaDataArray& IncludedPatternTargets() const { return fIncludedPatternTargets; }
  const std::string& Delimiter() const { return fDelimiter; }
  bool AddUncheckedPrefixForInactivePatterns() const { return fAddUncheckedPrefixForInactivePatterns; }
};

class IPattern : public virtual IInterface {
public:
  virtual bool Equals(const Ref<IPattern>& pPattern, bool pConsiderActive) = 0;
  // The two Matches overloads belong together: a class that overrides just one of them hides the
  // other from callers that use the class itself instead of the interface.
  virtual bool Matches(std::string_view pPath, bool pConsiderPatternType) = 0;
  virtual bool Matches(const Ref<IScannedItem>& pItem, bool pConsiderPatternType) = 0;
  virtual bool MatchesAll() = 0;
  virtual bool FullPathCanBeReached(std::string_view pFullPath) = 0;
  virtual std::string ToString() = 0;
  virtual std::string ClassType() = 0;
  virtual std::string GetPattern() = 0;
  virtual TMetaData GetTarget() = 0;
  virtual TPatternType GetPatternType() = 0;
  virtual TPatternClass PatternClass() = 0;
  virtual bool GetActive() = 0;
  virtual Ref<IFilterExpression> ToExpression() = 0;
  virtual void Assign(const Ref<IPattern>& pSource) = 0;
  virtual void SetPattern(std::string_view pPattern) = 0;
  virtual void SetTarget(const TMetaData& pTarget) = 0;
  virtual void SetPatternType(TPatternType pPatternType) = 0;
  virtual void SetActive(bool pActive) = 0;
};

class IPatterns : public virtual IInterface {
public:
  virtual bool Matches(std::string_view pPath) = 0;
  virtual bool Matches(const Ref<IScannedItem>& pItem, bool pTraversingFullHierarchy) = 0;
  virtual Ref<IPattern> GetMatchingPattern(const Ref<IScannedItem>& pItem) = 0;
  virtual bool MatchesAll() = 0;
  virtual void Add(const Ref<IPattern>& pPattern) = 0;
  virtual void Add(std::string_view pText, const TMetaData& pTarget, TPatternType pPatternType,
                   TPatternClass pPatternClass) = 0;
  virtual void AddStrings(std::string_view pText, TPatternType pPatternType) = 0;
  virtual void AddStrings(const std::vector<std::string>& pStrings, TPatternType pPatternType) = 0;
  virtual void Assign(const Ref<IPatterns>& pSource, bool pActiveOnly) = 0;
  virtual void AddRange(const Ref<IPatterns>& pSource, bool pActiveOnly) = 0;
  virtual void Clear() = 0;
  virtual bool Equal(const Ref<IPatterns>& pPatterns, bool pActiveOnly) = 0;
  virtual bool Contains(const TMetaDataArray& pTargets, TPatternTypes pPatternTypes) = 0;
  virtual bool StopTraversing(const Ref<IScannedItem>& pItem) = 0;
  virtual int Count(bool pActiveOnly) = 0;
  // The vector is returned by value, so a loop over it keeps valid iterators even when its body
  // calls Add or Clear on the list. The references in it hold their patterns for as long as the
  // vector exists.
  virtual std::vector<Ref<IPattern>> GetEnumerator() = 0;
  virtual std::string ToString(const TPatternsToStringRepresentationOptions& pOptions) = 0;
  virtual Ref<IFilterExpression> ToExpression() = 0;
};

} // namespace kiv
