// The simple wildcard pattern list of the options (names and paths to include or exclude) and
// the shell-style mask matcher it shares with the file filters.
//
// Mask rules (MatchesMask):
// - the whole text must match; "*" matches any run of characters, path delimiters included; "?"
//   matches exactly one character; letters compare ignoring case (Unicode simple folding);
// - a mask that ends in ".*" also matches when the text ends where that ".*" begins, so
//   "readme.*" matches "readme" and "readme.txt", and "*.*" matches every text, names without a
//   dot included ("*.*.*" likewise);
// - any other "." is literal: "*." matches only texts that end in "."; MatchesWildcardSpec adds
//   the special case of the mask "*." alone (names without any dot).
// A mask list holds several masks separated by ";"; leading blanks of a mask are ignored, empty
// masks are skipped, and the list matches when any of its masks does.
#pragma once

#include "lib/core/Kiv.PatternMatching.Interfaces.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

bool MatchesMask(std::string_view pText, std::string_view pMask);
bool MatchesMaskList(std::string_view pText, std::string_view pMaskList);
// The shell's multi-mask match, with "*." alone meaning "no dot at all".
bool MatchesWildcardSpec(std::string_view pText, std::string_view pMask);

// Masks split, folded and ready for repeated matching.
class TCompiledMaskList {
public:
  TCompiledMaskList() = default;
  explicit TCompiledMaskList(std::string_view pMaskList) { AddList(pMaskList); }
  void AddList(std::string_view pMaskList);
  void AddMask(std::string_view pMask);
  bool Matches(std::string_view pText) const;
  bool Empty() const noexcept { return fMasks.empty(); }

private:
  struct TMask {
    std::u32string Plain; // the mask to match as it is
    std::u32string Alternative; // a second form that also matches (the trailing ".*" rule), or empty
    bool HasAlternative = false;
  };
  std::vector<TMask> fMasks;
};

// A sorted list of wildcard masks (case-insensitive, duplicates ignored). An entry starting with
// "<||" is inactive: the marker stays part of its text, so it never matches a real name.
class TCustomPatterns {
public:
  static constexpr std::string_view UncheckedPrefix = "<||";
  static constexpr char Delimiter = ';';

  explicit TCustomPatterns(std::string pName = {}, bool pEmptyPatternsMatchAll = false);
  TCustomPatterns(const TCustomPatterns& pSource, bool pExcludeUnchecked);
  explicit TCustomPatterns(const std::vector<std::string>& pSource);
  TCustomPatterns(const TCustomPatterns&) = delete;
  TCustomPatterns& operator=(const TCustomPatterns&) = delete;
  virtual ~TCustomPatterns();

  // The string list.
  int Count() const noexcept { return static_cast<int>(fItems.size()); }
  const std::string& operator[](int pIndex) const { return fItems.at(static_cast<size_t>(pIndex)); }
  const std::vector<std::string>& Strings() const noexcept { return fItems; }
  // Adds in sorted position; an entry already present (ignoring case) is not added again and its
  // index is returned. An empty text is not added and the count is returned.
  int Add(std::string_view pText);
  void Delete(int pIndex);
  void Clear();
  // Index of the entry ignoring case, -1 when absent.
  int IndexOf(std::string_view pText) const;
  // The entries joined by ";"; an entry holding ";" or a double quote is quoted.
  std::string DelimitedText() const;
  void SetDelimitedText(std::string_view pText);
  std::function<void()> OnChange;

  const std::string& Name() const noexcept { return fName; }
  void SetName(std::string pName) { fName = std::move(pName); }
  bool EmptyPatternsMatchAll() const noexcept { return fEmptyPatternsMatchAll; }
  void SetEmptyPatternsMatchAll(bool pValue);
  bool MatchesAll() const noexcept { return fMatchesAll; }
  bool MatchesNothing() const noexcept { return fMatchesNothing; }
  // The entries delimited by blanks (an entry holding a blank is quoted).
  std::string SpaceText() const;
  // Active entries joined by ";".
  std::string DelimitedTextNoUnchecked() const;

  // Same count, same EmptyPatternsMatchAll and every entry found in the other (names ignored).
  bool Equals(const TCustomPatterns* pOther) const;
  virtual void Assign(const TCustomPatterns& pSource);
  void Assign(const std::vector<std::string>& pSource);
  void AssignWithoutUnchecked(const TCustomPatterns& pSource);
  // Fills the list from a text separated by ",", ";" or "#9"; see the implementation for blanks.
  void AssignFromString(std::string_view pText);
  // The first entry, in list order, that MatchesWildcardSpec accepts; empty when none.
  std::string GetMatchingPattern(std::string_view pText) const;
  static bool PatternIsUnchecked(std::string_view pPattern);

protected:
  virtual void ResetCache() {}
  void Changed();

private:
  std::string QuotedText(char pDelimiter) const;
  void UpdateFlags();

  std::vector<std::string> fItems;
  std::string fName;
  bool fEmptyPatternsMatchAll = false;
  bool fMatchesAll = false;
  bool fMatchesNothing = true;
};

class TPatterns : public TCustomPatterns {
public:
  explicit TPatterns(std::string pName = {}, bool pEmptyPatternsMatchAll = false);
  TPatterns(const TCustomPatterns& pSource, bool pExcludeUnchecked);
  ~TPatterns() override;

  bool AutoWildcard() const noexcept { return fAutoWildcard; }
  void SetAutoWildcard(bool pValue);

  void Assign(const TCustomPatterns& pSource) override;
  using TCustomPatterns::Assign;
  // Safe from several threads at once while the list does not change.
  bool Matches(std::string_view pText) const;
  // The mask list used for matching, ";" separated (built on demand).
  std::string ConvertedPatterns() const;

protected:
  void ResetCache() override;

private:
  struct TCache {
    std::string Text;
    TCompiledMaskList Masks;
  };
  const TCache& Cache() const;

  bool fAutoWildcard = true;
  mutable std::mutex fCacheLock;
  mutable std::atomic<const TCache*> fCache{nullptr};
  mutable std::unique_ptr<TCache> fCacheOwner;
};

} // namespace kiv
