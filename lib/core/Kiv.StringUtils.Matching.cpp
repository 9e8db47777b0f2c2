/*
 * Wraps PCRE2 for searching and replacing in UTF-8 text, turns "*"/"?" masks into patterns, tests
 * texts for characters, and compares and hashes texts with a fixed case table. The free
 * regular-expression functions fetch their compiled pattern from a per-thread cache and then run
 * it through TRegEx. StringsEqual and IStringHashCode both fold through TableFold and have to stay
 * in step, since texts found equal must hash equally. The shared comparer builds on these two and
 * is published through one atomic pointer.
 */
#include "lib/core/Kiv.StringUtils.Matching.h"

// Must stand before the include: pcre2.h maps its generic names to the 8-bit functions by this
// macro.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>

namespace kiv {

// ---- Regular expressions ---------------------------------------------------------------------

namespace {

// A default-constructed string_view has a null data pointer; the empty literal gives PCRE2 a valid
// address to go with length 0.
inline PCRE2_SPTR Subject(std::string_view s) noexcept {
  return reinterpret_cast<PCRE2_SPTR>(s.data() ? s.data() : "");
}

std::string PcreMessage(int pCode) {
  PCRE2_UCHAR buffer[256];
  int n = pcre2_get_error_message(pCode, buffer, sizeof buffer);
  // A negative result means an unknown code or a message that did not fit; the number is reported
  // then.
  return n < 0 ? "error " + std::to_string(pCode) : std::string(reinterpret_cast<const char*>(buffer));
}

// Frees the match block on every way out of Match and IsMatch, the throws included.
struct TMatchDataDeleter {
  void operator()(pcre2_match_data* p) const noexcept { pcre2_match_data_free(p); }
};
using TMatchData = std::unique_ptr<pcre2_match_data, TMatchDataDeleter>;

} // namespace

struct TRegEx::TImpl {
  pcre2_code* Code = nullptr;
  // Code is still null when compilation failed and the constructor throws; pcre2_code_free ignores
  // null.
  ~TImpl() { pcre2_code_free(Code); }
};

TRegEx::TRegEx(std::string_view pPattern, TRegExOptions pOptions) : fImpl(std::make_unique<TImpl>()) {
  // With PCRE2_MATCH_INVALID_UTF a subject with broken UTF-8 is searched around the bad bytes;
  // without it pcre2_match would return an error for such a text.
  uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
  if (pOptions.Contains(TRegExOption::roIgnoreCase)) options |= PCRE2_CASELESS;
  if (pOptions.Contains(TRegExOption::roMultiLine)) options |= PCRE2_MULTILINE;
  if (pOptions.Contains(TRegExOption::roSingleLine)) options |= PCRE2_DOTALL;
  pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
  // The compiled pattern remembers the newline rule, so the context can be freed right after
  // pcre2_compile.
  pcre2_set_newline(context, PCRE2_NEWLINE_ANYCRLF);
  int error = 0;
  PCRE2_SIZE offset = 0;
  fImpl->Code = pcre2_compile(Subject(pPattern), pPattern.size(), options, &error, &offset, context);
  pcre2_compile_context_free(context);
  if (!fImpl->Code)
    throw ERegularExpressionError(Format("Error in regular expression at offset %d: %s",
                                         {static_cast<uint64_t>(offset), PcreMessage(error)}));
  // The result is ignored on purpose of fallback: without machine code pcre2_match interprets the
  // pattern, with the same matches.
  if (pOptions.Contains(TRegExOption::roCompiled)) pcre2_jit_compile(fImpl->Code, PCRE2_JIT_COMPLETE);
}

// Defaulted here because unique_ptr needs the complete TImpl to delete it. A moved-from TRegEx has
// a null fImpl, so it may only be assigned to or destroyed.
TRegEx::TRegEx(TRegEx&&) noexcept = default;
TRegEx& TRegEx::operator=(TRegEx&&) noexcept = default;
TRegEx::~TRegEx() = default;

// Counts the capturing groups without the whole match: "(a)(b)?" gives 2, and Match adds 1 for
// group 0.
uint32_t TRegEx::GroupCount() const {
  uint32_t n = 0;
  pcre2_pattern_info(fImpl->Code, PCRE2_INFO_CAPTURECOUNT, &n);
  return n;
}

bool TRegEx::Match(std::string_view pText, TRegExMatch& pMatch, size_t pStart) const {
  pMatch.Groups.clear();
  // A start equal to the size is allowed, as a pattern may match the empty text at the end. The
  // subject is passed whole, so "^" and lookbehind see what precedes pStart and the offsets refer
  // to pText.
  if (pStart > pText.size()) return false;
  TMatchData data(pcre2_match_data_create_from_pattern(fImpl->Code, nullptr));
  if (!data) throw ERegularExpressionError("Out of memory for a regular expression match");
  int rc = pcre2_match(fImpl->Code, Subject(pText), pText.size(), pStart, 0, data.get(), nullptr);
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  if (rc < 0) throw ERegularExpressionError(PcreMessage(rc));
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.get());
  // Walks the groups of the pattern, not the count in rc, which stops at the last group that took
  // part. "(a)|(b)" on "a" gives rc 2, yet three entries are stored, the third with offset npos.
  const uint32_t groups = GroupCount() + 1;
  pMatch.Groups.reserve(groups);
  for (uint32_t i = 0; i < groups; ++i) {
    // An end before the start, possible with "\K" in a lookahead, is stored as length 0 instead of
    // wrapping around.
    if (ov[2 * i] == PCRE2_UNSET) pMatch.Groups.emplace_back(std::string::npos, 0);
    else pMatch.Groups.emplace_back(ov[2 * i], ov[2 * i + 1] > ov[2 * i] ? ov[2 * i + 1] - ov[2 * i] : 0);
  }
  return true;
}

bool TRegEx::IsMatch(std::string_view pText) const {
  // One offset pair is enough for a yes or no. With more groups than pairs pcre2_match returns 0,
  // which counts as a match below.
  TMatchData data(pcre2_match_data_create(1, nullptr));
  if (!data) throw ERegularExpressionError("Out of memory for a regular expression match");
  int rc = pcre2_match(fImpl->Code, Subject(pText), pText.size(), 0, 0, data.get(), nullptr);
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  if (rc < 0) throw ERegularExpressionError(PcreMessage(rc));
  return true;
}

std::string TRegEx::Replace(std::string_view pText, std::string_view pReplacement) const {
  // The overflow flag makes PCRE2 work out the full length when the buffer is too small. The last
  // two flags together let unset and unknown groups insert nothing.
  const uint32_t options = PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH | PCRE2_SUBSTITUTE_UNSET_EMPTY |
                           PCRE2_SUBSTITUTE_UNKNOWN_UNSET;
  // A first guess of one and a half times the text plus 64: 100 bytes get 214. If that is too
  // small, the second attempt uses the size PCRE2 asked for.
  std::string out(pText.size() + pText.size() / 2 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    // In: the buffer size. Out: the result's length without its closing zero on success, or the
    // size needed including that zero on PCRE2_ERROR_NOMEMORY.
    PCRE2_SIZE length = out.size();
    int rc = pcre2_substitute(fImpl->Code, Subject(pText), pText.size(), 0, options, nullptr, nullptr,
                              Subject(pReplacement), pReplacement.size(),
                              reinterpret_cast<PCRE2_UCHAR*>(out.data()), &length);
    if (rc >= 0) {
      out.resize(length);
      return out;
    }
    if (rc != PCRE2_ERROR_NOMEMORY) throw ERegularExpressionError(PcreMessage(rc));
    out.assign(length, '\0');
  }
  throw ERegularExpressionError(PcreMessage(PCRE2_ERROR_NOMEMORY));
}

namespace {

// The free functions compile the same few patterns again and again (a filter per line of a
// file, a rule per name); a small per-thread cache spares that.
const TRegEx& CachedRegEx(std::string_view pPattern, TRegExOptions pOptions) {
  // RegEx is optional because TRegEx has no default constructor; a slot without a value is unused.
  struct TEntry {
    std::string Pattern;
    TRegExOptions Options;
    std::optional<TRegEx> RegEx;
  };
  // One cache per thread needs no lock. The returned reference lasts until its slot is refilled,
  // at the latest after eight more compilations on this thread, so use it at once.
  thread_local std::array<TEntry, 8> cache;
  thread_local size_t next = 0;
  for (auto& e : cache)
    if (e.RegEx && e.Options == pOptions && e.Pattern == pPattern) return *e.RegEx;
  // Compiled before a slot is touched: when the pattern raises, the cache and next are unchanged.
  // Slots are refilled in turn, so the ninth different pattern replaces the first.
  TRegEx compiled(pPattern, pOptions);
  TEntry& slot = cache[next];
  next = (next + 1) % cache.size();
  slot.Pattern.assign(pPattern);
  slot.Options = pOptions;
  slot.RegEx = std::move(compiled);
  return *slot.RegEx;
}

} // namespace

bool IsRegExMatch(std::string_view pPattern, std::string_view pText) {
  return CachedRegEx(pPattern, {TRegExOption::roIgnoreCase}).IsMatch(pText);
}

// A match of the empty text gives a valid offset with length 0, so test for npos, not for a zero
// length.
size_t RegExPos(std::string_view pPattern, std::string_view pText, size_t& pLength) {
  TRegExMatch m;
  if (!CachedRegEx(pPattern, {TRegExOption::roIgnoreCase}).Match(pText, m)) {
    pLength = std::string::npos;
    return std::string::npos;
  }
  pLength = m.Length();
  return m.Offset();
}

std::string ExtractRegExGroup(std::string_view pPattern, std::string_view pText, int pGroupIndex) {
  // Fetched before the index is checked, so a pattern that does not compile raises even for a
  // negative index.
  const TRegEx& re = CachedRegEx(pPattern, {TRegExOption::roIgnoreCase});
  TRegExMatch m;
  if (pGroupIndex < 0 || !re.Match(pText, m)) return {};
  const auto i = static_cast<size_t>(pGroupIndex);
  if (i >= m.Groups.size() || m.Groups[i].first == std::string::npos) return {};
  return std::string(pText.substr(m.Groups[i].first, m.Groups[i].second));
}

std::string RegExReplace(std::string_view pText, std::string_view pPattern, std::string_view pReplacement,
                         bool pSingleLine, bool pCaseSensitive) {
  // The option set is part of the cache key: the same pattern with other flags takes its own slot.
  TRegExOptions options{TRegExOption::roMultiLine};
  if (pSingleLine) options.Include(TRegExOption::roSingleLine);
  if (!pCaseSensitive) options.Include(TRegExOption::roIgnoreCase);
  return CachedRegEx(pPattern, options).Replace(pText, pReplacement);
}

// ---- Wildcards -------------------------------------------------------------------------------

std::string WildcardToRegEx(std::string_view pPattern) {
  // "a*.txt" becomes "a.*\.txt", which also finds "xa1.txt.bak" because nothing anchors it. No
  // character grows to more than twice its size, so the reserve is enough.
  std::string out;
  out.reserve(pPattern.size() * 2);
  for (size_t i = 0; i < pPattern.size(); ++i) {
    const char c = pPattern[i];
    switch (c) {
    case '*': out += ".*"; break;
    case '?': out += '.'; break;
    // In PCRE2 a backslash before a character that is neither letter nor digit stands for that
    // character, so escaping ones without special meaning does no harm.
    case '$':
    case '&':
    case '(':
    case ')':
    case '+':
    case '-':
    case '.':
    case '<':
    case '>':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '{':
    case '|':
    case '}':
    case '/':
      out += '\\';
      out += c;
      break;
    case '\0': out += "\\0"; break;
    case '\r':
      if (i + 1 < pPattern.size() && pPattern[i + 1] == '\n') {
        out += "\\r\\n";
        ++i;
      } else {
        out += c;
      }
      break;
    default: out += c;
    }
  }
  return out;
}

bool ContainsWildcards(std::string_view pText) { return pText.find_first_of("*?") != std::string_view::npos; }

bool StartsWithWildcard(std::string_view pText) { return !pText.empty() && (pText[0] == '*' || pText[0] == '?'); }

// Without a wildcard find_first_of gives npos and substr returns the whole text.
std::string TextBeforeWildcard(std::string_view pText) { return std::string(pText.substr(0, pText.find_first_of("*?"))); }

// ---- Containment and character tests ---------------------------------------------------------

namespace {

std::u32string CharsOf(std::string_view s) {
  // Invalid bytes keep their identity so that they only match themselves.
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    // Kept because decoding moves i on. A stray byte E9 becomes 0x1100E9 and so differs from a
    // properly encoded U+00E9.
    size_t at = i;
    bool valid;
    char32_t c = NextUtf8Char(s, i, &valid);
    out += valid ? c : 0x110000 + static_cast<unsigned char>(s[at]);
  }
  return out;
}

} // namespace

bool CharInText(std::string_view pText, char32_t pChar) { return CharsOf(pText).find(pChar) != std::u32string::npos; }

// Compares whole characters: U+00E9 and U+00E3 share the UTF-8 lead byte C3, which a search by
// bytes would take for a hit.
bool ContainsAnyChar(std::string_view pText, std::string_view pChars) {
  const std::u32string chars = CharsOf(pChars);
  for (char32_t c : CharsOf(pText))
    if (chars.find(c) != std::u32string::npos) return true;
  return false;
}

bool ContainsOnlyChars(std::string_view pText, std::string_view pAllowed, char32_t& pInvalid) {
  pInvalid = 0;
  if (pText.empty()) return false;
  const std::u32string allowed = CharsOf(pAllowed);
  for (char32_t c : CharsOf(pText)) {
    if (allowed.find(c) == std::u32string::npos) {
      // Marked invalid bytes lie outside Unicode, so they are reported as U+FFFD.
      pInvalid = c >= 0x110000 ? 0xFFFD : c;
      return false;
    }
  }
  return true;
}

bool ContainsText(std::string_view pText, std::string_view pSubText, bool pIgnoreCase) {
  if (pSubText.empty()) return false;
  // FindText folds by LowerCaseChar, which covers more letters than the fixed table of
  // StringsEqual.
  if (pIgnoreCase) return FindText(pText, pSubText) != std::string::npos;
  return pText.find(pSubText) != std::string_view::npos;
}

size_t PosText(std::string_view pText, std::string_view pSubText, size_t pOffset) {
  if (pSubText.empty() || pOffset >= pText.size()) return std::string::npos;
  // Changes ASCII letters only and keeps every byte's position, so pOffset and the result hold for
  // pText. Other bytes must match exactly.
  auto upper = [](std::string_view s) {
    std::string u(s);
    for (auto& c : u)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return u;
  };
  return upper(pText).find(upper(pSubText), pOffset);
}

bool ContainsPathDelimiter(std::string_view pText) {
  return pText.find("\\/") != std::string_view::npos || pText.find("\\\\") != std::string_view::npos;
}

bool ContainsFormatPlaceholder(std::string_view pText) {
  for (std::string_view p : {"%s ", "%d ", "\"%s\"", "\"%d\""})
    if (FindText(pText, p) != std::string::npos) return true;
  return false;
}

bool IsSeparatorChar(char32_t pChar, bool pWithPunctuation) {
  switch (pChar) {
  case 0:
  case '\t':
  case '\n':
  case '\r':
  case ' ': return true;
  default: break;
  }
  // "+" and "=" are left out of the punctuation, so they do not separate.
  if (!pWithPunctuation || pChar == '+' || pChar == '=') return false;
  return (pChar >= 0x21 && pChar <= 0x2F) || (pChar >= 0x3A && pChar <= 0x40) || (pChar >= 0x5B && pChar <= 0x60) ||
         (pChar >= 0x7B && pChar <= 0x7E);
}

bool IsAnsiCompatible(std::string_view pText) {
  // Characters of Windows-1252 outside Latin-1, and the five unassigned bytes that map to
  // themselves.
  static constexpr char32_t kExtra[] = {0x20AC, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6,
                                        0x2030, 0x0160, 0x2039, 0x0152, 0x017D, 0x2018, 0x2019, 0x201C,
                                        0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A,
                                        0x0153, 0x017E, 0x0178, 0x0081, 0x008D, 0x008F, 0x0090, 0x009D};
  for (size_t i = 0; i < pText.size();) {
    bool valid;
    char32_t c = NextUtf8Char(pText, i, &valid);
    if (!valid) return false;
    // These characters have the same number in Windows-1252. The range between needs the table:
    // U+20AC passes, U+0080 does not.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) continue;
    if (std::find(std::begin(kExtra), std::end(kExtra), c) == std::end(kExtra)) return false;
  }
  return true;
}

// ---- Equality --------------------------------------------------------------------------------

namespace {

// Each result needs as many UTF-8 bytes as its input, which StringsEqual relies on when it
// compares sizes first. U+00D7 has no lower-case partner and stays.
constexpr char32_t TableFold(char32_t c) noexcept {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  switch (c) {
  case 0x8A: return 0x9A;
  case 0x8C: return 0x9C;
  case 0x8E: return 0x9E;
  case 0x9F: return 0xFF;
  default: return c;
  }
}

// Lead bytes C2 and C3 cover U+0080 to U+00FF, as far as the table reaches. The bounds test comes
// before s[i + 1] is read.
inline bool IsTwoByteLatin1(std::string_view s, size_t i) noexcept {
  const auto c = static_cast<unsigned char>(s[i]);
  return (c == 0xC2 || c == 0xC3) && i + 1 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80;
}

} // namespace

bool StringsEqual(std::string_view pLeft, std::string_view pRight, bool pIgnoreCase) {
  if (!pIgnoreCase) return pLeft == pRight;
  // The fold keeps every character's UTF-8 length, so texts of different sizes differ.
  if (pLeft.size() != pRight.size()) return false;
  for (size_t i = 0; i < pLeft.size();) {
    const auto a = static_cast<unsigned char>(pLeft[i]);
    const auto b = static_cast<unsigned char>(pRight[i]);
    if (a < 0x80 && b < 0x80) {
      if (TableFold(a) != TableFold(b)) return false;
      ++i;
      continue;
    }
    const bool la = IsTwoByteLatin1(pLeft, i), lb = IsTwoByteLatin1(pRight, i);
    if (la && lb) {
      // Decodes the two bytes: C3 89 gives (3 << 6) | 9 = 0xC9, which folds to 0xE9 and so equals
      // C3 A9.
      const char32_t ca = ((a & 0x1F) << 6) | (pLeft[i + 1] & 0x3F);
      const char32_t cb = ((b & 0x1F) << 6) | (pRight[i + 1] & 0x3F);
      if (TableFold(ca) != TableFold(cb)) return false;
      i += 2;
      continue;
    }
    // Longer characters and stray bytes are compared byte by byte and must be identical.
    if (la || lb || a != b) return false;
    ++i;
  }
  return true;
}

size_t IStringHashCode(std::string_view pText) noexcept {
  // FNV-1a over the folded bytes.
  uint64_t h = 14695981039346656037ull;
  auto feed = [&h](unsigned char b) {
    h ^= b;
    h *= 1099511628211ull;
  };
  for (size_t i = 0; i < pText.size();) {
    const auto c = static_cast<unsigned char>(pText[i]);
    if (c < 0x80) {
      feed(static_cast<unsigned char>(TableFold(c)));
      ++i;
    } else if (IsTwoByteLatin1(pText, i)) {
      // The folded character is encoded again before hashing, so C3 89 and C3 A9 both feed C3 A9.
      const char32_t f = TableFold(((c & 0x1F) << 6) | (pText[i + 1] & 0x3F));
      feed(static_cast<unsigned char>(0xC0 | (f >> 6)));
      feed(static_cast<unsigned char>(0x80 | (f & 0x3F)));
      i += 2;
    } else {
      feed(c);
      ++i;
    }
  }
  return static_cast<size_t>(h);
}

bool TextsEqual(std::string_view pLeft, std::string_view pRight, unsigned pFlags) {
  const bool ignoreCase = (pFlags & teIgnoreCase) != 0;
  // Unquote leaves texts under three UTF-16 units alone, so two bare quotes do not equal the empty
  // text.
  if (pFlags & teUnquote) return StringsEqual(Unquote(pLeft, '"'), Unquote(pRight, '"'), ignoreCase);
  return StringsEqual(pLeft, pRight, ignoreCase);
}

// ---- The shared comparer ---------------------------------------------------------------------

namespace {

// Owns one reference, given back by the object below when the process ends.
std::atomic<IStringEqualityComparer*> gSharedComparer{nullptr};

struct TSharedComparerRelease {
  ~TSharedComparerRelease() {
    if (IStringEqualityComparer* p = gSharedComparer.exchange(nullptr)) p->_Release();
  }
} gSharedComparerRelease;

} // namespace

Ref<IStringEqualityComparer> TConcurrentIStringComparer::Instance() {
  // The acquire load pairs with the exchange below, so another thread sees the comparer fully
  // constructed.
  if (IStringEqualityComparer* p = gSharedComparer.load(std::memory_order_acquire)) return Ref<IStringEqualityComparer>(p);
  Ref<IStringEqualityComparer> created = Make<TConcurrentIStringComparer>();
  IStringEqualityComparer* expected = nullptr;
  // When two threads create at once, one exchange succeeds; the other thread finds the winner in
  // expected and drops its own object.
  if (gSharedComparer.compare_exchange_strong(expected, created.Get(), std::memory_order_acq_rel,
                                              std::memory_order_acquire)) {
    // The class variable keeps the reference that was created; the caller gets one more.
    return Ref<IStringEqualityComparer>(created.Detach());
  }
  return Ref<IStringEqualityComparer>(expected);
}

std::string_view TConcurrentIStringComparer::NormalizeKey(std::string_view pKey, std::string&) const { return pKey; }

bool TConcurrentIStringComparer::Equals(std::string_view pLeft, std::string_view pRight) const {
  // Two buffers, because both normalized views must stay valid during the comparison.
  std::string bufferLeft, bufferRight;
  return StringsEqual(NormalizeKey(pLeft, bufferLeft), NormalizeKey(pRight, bufferRight), true);
}

size_t TConcurrentIStringComparer::GetHashCode(std::string_view pValue) const {
  std::string buffer;
  // Normalizes as Equals does, so an overridden NormalizeKey changes hash and equality together.
  return IStringHashCode(NormalizeKey(pValue, buffer));
}

} // namespace kiv
