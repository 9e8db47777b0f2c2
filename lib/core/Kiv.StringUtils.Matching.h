// The matching and comparison half of Kiv.StringUtils: regular-expression shortcuts, wildcard
// patterns, containment and character tests, and the shared case-insensitive comparer.
//
// Regular expressions are PCRE2 in UTF-8 mode. Offsets and lengths of matches are byte offsets
// into the UTF-8 subject (0-based, npos for none). A subject that is not valid UTF-8 is still
// searched; its invalid bytes never match. Line breaks for "^", "$" and "." are CR, LF and CR LF.
// A pattern that does not compile raises ERegularExpressionError.
#pragma once

#include "lib/core/Kiv.Core.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.StringUtils.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

KIV_DECLARE_EXCEPTION(ERegularExpressionError, Exception)

// ---- Regular expressions ---------------------------------------------------------------------

enum class TRegExOption : uint8_t {
  roIgnoreCase,
  roMultiLine,  // "^" and "$" also match at line breaks
  roSingleLine, // "." also matches line breaks
  roCompiled,   // machine-code compiled, for patterns that match many texts
};
using TRegExOptions = TFlagSet<TRegExOption>;

struct TRegExMatch {
  // Offset and length of each group, 0 being the whole match; npos offset for a group that did
  // not take part.
  std::vector<std::pair<size_t, size_t>> Groups;
  size_t Offset() const noexcept { return Groups.empty() ? std::string::npos : Groups[0].first; }
  size_t Length() const noexcept { return Groups.empty() ? 0 : Groups[0].second; }
};

// A compiled pattern. Matching keeps no state in the object, so one TRegEx may be used from
// several threads at once.
class TRegEx {
public:
  explicit TRegEx(std::string_view pPattern, TRegExOptions pOptions = {});
  TRegEx(TRegEx&&) noexcept;
  TRegEx& operator=(TRegEx&&) noexcept;
  ~TRegEx();

  bool IsMatch(std::string_view pText) const;
  // The first match at or after pStart; false when there is none.
  bool Match(std::string_view pText, TRegExMatch& pMatch, size_t pStart = 0) const;
  // Every match replaced; "$1", "${1}", "${name}" refer to groups, "$$" is a dollar sign; a
  // group that did not take part, or does not exist, inserts nothing.
  std::string Replace(std::string_view pText, std::string_view pReplacement) const;
  // Number of capturing groups.
  uint32_t GroupCount() const;

private:
  struct TImpl;
  std::unique_ptr<TImpl> fImpl;
};

// The following ignore case.
bool IsRegExMatch(std::string_view pPattern, std::string_view pText);
// Offset of the first match and its length in bytes; npos and npos when nothing matches.
size_t RegExPos(std::string_view pPattern, std::string_view pText, size_t& pLength);
// Group pGroupIndex of the first match (0 = whole match); empty when there is no match, no such
// group, or the group did not take part.
std::string ExtractRegExGroup(std::string_view pPattern, std::string_view pText, int pGroupIndex);
// Every match replaced, "^" and "$" matching at line breaks; pSingleLine lets "." match line
// breaks; case is ignored unless pCaseSensitive. Replacement syntax as TRegEx::Replace.
std::string RegExReplace(std::string_view pText, std::string_view pPattern, std::string_view pReplacement,
                         bool pSingleLine, bool pCaseSensitive);

// ---- Wildcards -------------------------------------------------------------------------------

// An unanchored regular expression for a "*"/"?" pattern.
std::string WildcardToRegEx(std::string_view pPattern);
bool ContainsWildcards(std::string_view pText);
bool StartsWithWildcard(std::string_view pText);
std::string TextBeforeWildcard(std::string_view pText);

// ---- Containment and character tests ---------------------------------------------------------

bool CharInText(std::string_view pText, char32_t pChar);
bool ContainsAnyChar(std::string_view pText, std::string_view pChars);
// pInvalid receives the first character not in pAllowed, U+0000 on success; an empty text fails.
bool ContainsOnlyChars(std::string_view pText, std::string_view pAllowed, char32_t& pInvalid);
// An empty pSubText is never contained.
bool ContainsText(std::string_view pText, std::string_view pSubText, bool pIgnoreCase);
// Offset of pSubText at or after pOffset, ASCII letters compared without case; npos when absent.
size_t PosText(std::string_view pText, std::string_view pSubText, size_t pOffset = 0);
// Backslash + slash, or two backslashes, anywhere in the text.
bool ContainsPathDelimiter(std::string_view pText);
// "%s" or "%d" followed by a blank or enclosed in double quotes (ignoring case).
bool ContainsFormatPlaceholder(std::string_view pText);
bool IsSeparatorChar(char32_t pChar, bool pWithPunctuation);
// Whether the text survives a round trip through the Western ANSI code page (Windows-1252).
bool IsAnsiCompatible(std::string_view pText);

// ---- Equality --------------------------------------------------------------------------------
// Case-insensitive here means the fixed table: A-Z, U+00C0-U+00DE (not U+00D7) and U+008A,
// U+008C, U+008E, U+009F fold to lower case; every other character compares exactly. It does
// not depend on the locale.

enum TTextsEqualFlags : unsigned {
  teIgnoreCase = 1, // compare with the fixed table
  teUnquote = 2,    // remove enclosing double quotes from both first
};
bool TextsEqual(std::string_view pLeft, std::string_view pRight, unsigned pFlags);
bool StringsEqual(std::string_view pLeft, std::string_view pRight, bool pIgnoreCase);
// A hash equal for texts that StringsEqual(..., true) finds equal.
size_t IStringHashCode(std::string_view pText) noexcept;

// For standard containers keyed by texts compared with the fixed table.
struct TIStringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return IStringHashCode(s); }
};
struct TIStringEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return StringsEqual(a, b, true); }
};

// ---- The shared comparer ---------------------------------------------------------------------

class IStringEqualityComparer : public virtual IInterface {
public:
  virtual bool Equals(std::string_view pLeft, std::string_view pRight) const = 0;
  virtual size_t GetHashCode(std::string_view pValue) const = 0;
};

// Equality ignoring case by the fixed table, applied to normalized keys; a subclass changes what
// counts as equal by overriding NormalizeKey. Immutable, so usable from any thread.
class TConcurrentIStringComparer : public TInterfacedObject, public virtual IStringEqualityComparer {
public:
  TConcurrentIStringComparer() = default;

  // The process-wide comparer, created on first use; every caller gets the same object.
  static Ref<IStringEqualityComparer> Instance();

  bool Equals(std::string_view pLeft, std::string_view pRight) const override;
  size_t GetHashCode(std::string_view pValue) const override;

protected:
  // The key as compared: pKey itself here. An override that changes the key writes it to
  // pBuffer and returns a view of it.
  virtual std::string_view NormalizeKey(std::string_view pKey, std::string& pBuffer) const;
};

} // namespace kiv
