/*
 * Matches names and paths against wildcard masks and maintains the sorted, case-insensitive lists
 * such masks come from. Texts and masks are folded to lower-case code points; AddMask brings a
 * mask into one or two plain forms, and MatchFolded tries them in turn. Changes to the entries of
 * a TCustomPatterns go through Changed(), which recomputes the match-all and match-nothing flags,
 * drops the cache and then calls OnChange. TPatterns answers from those flags when it can, and
 * otherwise compiles its entries on first use into a cache that threads share until the next
 * change.
 */
#include "lib/core/Kiv.PatternMatching.h"

#include "lib/core/Kiv.Shell.Services.h"
#include "lib/core/Kiv.StringUtils.h"

#include <algorithm>

namespace kiv {

namespace {

// Yields one element per code point, so "?" counts characters and not bytes: "ä" is two bytes in
// UTF-8 but one element here. Pure ASCII skips the decoding and reuses the capacity of pOut.
void FoldInto(std::string_view pText, std::u32string& pOut) {
  pOut.clear();
  bool ascii = true;
  for (char c : pText) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    for (char c : pText) pOut.push_back(static_cast<char32_t>(c >= 'A' && c <= 'Z' ? c + 32 : c));
    return;
  }
  pOut = Utf8ToCodePoints(pText);
  for (char32_t& c : pOut) c = LowerCaseChar(c);
}

std::u32string Folded(std::string_view pText) {
  std::u32string s;
  FoldInto(pText, s);
  return s;
}

// Whole-text match of "*" and "?" by the usual backtracking over the last star.
bool MatchFolded(const std::u32string& t, const std::u32string& m) {
  // star is the last "*" met in the mask, mark the text position where its run currently ends. For
  // "abc" against "*c" the star first takes nothing, then "a", then "ab", after which "c" matches.
  // Going back to the last star is enough, because an earlier one has already left the longest
  // possible rest.
  size_t i = 0, j = 0, star = std::u32string::npos, mark = 0;
  while (i < t.size()) {
    if (j < m.size() && m[j] == U'*') {
      star = j++;
      mark = i;
    } else if (j < m.size() && (m[j] == U'?' || m[j] == t[i])) {
      ++i;
      ++j;
    } else if (star != std::u32string::npos) {
      j = star + 1;
      i = ++mark;
    } else {
      return false;
    }
  }
  while (j < m.size() && m[j] == U'*') ++j;
  // Stars left over when the text ends match an empty run; anything else left over means the text
  // was too short.
  return j == m.size();
}

// Case-insensitive order of the list (code points after folding).
int CompareEntries(std::string_view a, std::string_view b) {
  std::u32string fa = Folded(a), fb = Folded(b);
  return fa.compare(fb);
}

// A blank-free token counts as a pattern when it has a wildcard or a dot.
bool LooksLikePattern(std::string_view pToken) {
  return pToken.find_first_of("*?.") != std::string_view::npos;
}

} // namespace

// Examples: "readme.*" is stored as "readme" plus the alternative "readme.*"; in "*.*" the loop
// takes off ".*" and then the lone "*", which leaves the single mask "*".
void TCompiledMaskList::AddMask(std::string_view pMask) {
  // Only leading blanks go; a blank at the end stays part of the mask. A mask that is empty or all
  // blanks adds nothing.
  size_t lead = pMask.find_first_not_of(' ');
  if (lead == std::string_view::npos) return;
  std::u32string m = Folded(pMask.substr(lead));
  // Split off a tail made only of "*" and ".*": a lone "*" in it matches anything after the
  // rest; ".*" groups alone make the tail optional.
  size_t end = m.size();
  bool loneStar = false, dotStar = false;
  while (end > 0) {
    if (end >= 2 && m[end - 1] == U'*' && m[end - 2] == U'.') {
      end -= 2;
      dotStar = true;
    } else if (m[end - 1] == U'*') {
      --end;
      loneStar = true;
    } else {
      break;
    }
  }
  TMask mask;
  if (loneStar) {
    mask.Plain = m.substr(0, end) + U"*";
  } else if (dotStar) {
    mask.Plain = m.substr(0, end);
    mask.Alternative = m.substr(0, end) + U".*";
    mask.HasAlternative = true;
  } else {
    mask.Plain = std::move(m);
  }
  fMasks.push_back(std::move(mask));
}

void TCompiledMaskList::AddList(std::string_view pMaskList) {
  size_t start = 0;
  // The bound includes the size, so the piece after a final ";" is visited as well. It is empty,
  // and AddMask drops it: "a;;b;" gives two masks.
  while (start <= pMaskList.size()) {
    size_t p = pMaskList.find(';', start);
    if (p == std::string_view::npos) p = pMaskList.size();
    AddMask(pMaskList.substr(start, p - start));
    start = p + 1;
  }
}

bool TCompiledMaskList::Matches(std::string_view pText) const {
  // A list without masks matches nothing, not everything.
  if (fMasks.empty()) return false;
  // Reused per thread: matching runs once per scanned name.
  thread_local std::u32string t;
  FoldInto(pText, t);
  for (const auto& m : fMasks) {
    if (MatchFolded(t, m.Plain)) return true;
    if (m.HasAlternative && MatchFolded(t, m.Alternative)) return true;
  }
  return false;
}

// Compiles the mask anew on each call, so repeated tests are better served by a TCompiledMaskList.
// A ";" is an ordinary character here, since AddMask does not split.
bool MatchesMask(std::string_view pText, std::string_view pMask) {
  TCompiledMaskList list;
  list.AddMask(pMask);
  return list.Matches(pText);
}

bool MatchesMaskList(std::string_view pText, std::string_view pMaskList) {
  return TCompiledMaskList(pMaskList).Matches(pText);
}

bool MatchesWildcardSpec(std::string_view pText, std::string_view pMask) {
  // With "*." the name "Makefile" matches for having no dot and "name." through the ordinary mask,
  // while "a.b" fails both tests.
  if (pMask == "*.") return pText.find('.') == std::string_view::npos || MatchesMask(pText, pMask);
  return MatchesMaskList(pText, pMask);
}

// ---- TCustomPatterns ---------------------------------------------------------------------------

TCustomPatterns::TCustomPatterns(std::string pName, bool pEmptyPatternsMatchAll) : fName(std::move(pName)) {
  SetEmptyPatternsMatchAll(pEmptyPatternsMatchAll);
  fMatchesAll = pEmptyPatternsMatchAll;
}

// A virtual call during construction stays in this class, so Assign here is never an override.
// TPatterns copies in the body of its own constructor for that reason.
TCustomPatterns::TCustomPatterns(const TCustomPatterns& pSource, bool pExcludeUnchecked) : TCustomPatterns() {
  if (pExcludeUnchecked) AssignWithoutUnchecked(pSource);
  else Assign(pSource);
}

TCustomPatterns::TCustomPatterns(const std::vector<std::string>& pSource) : TCustomPatterns() { Assign(pSource); }

TCustomPatterns::~TCustomPatterns() = default;

bool TCustomPatterns::PatternIsUnchecked(std::string_view pPattern) {
  return TextStartsWith(pPattern, UncheckedPrefix);
}

int TCustomPatterns::IndexOf(std::string_view pText) const {
  for (size_t i = 0; i < fItems.size(); ++i)
    if (SameText(fItems[i], pText)) return static_cast<int>(i);
  return -1;
}

int TCustomPatterns::Add(std::string_view pText) {
  if (pText.empty()) return Count();
  // The binary search relies on fItems being ordered by CompareEntries. Code that fills fItems
  // without Add must keep that order, as AssignFromString does by sorting on the same folded form.
  auto pos = std::lower_bound(fItems.begin(), fItems.end(), pText,
                              [](const std::string& a, std::string_view b) { return CompareEntries(a, b) < 0; });
  if (pos != fItems.end() && CompareEntries(*pos, pText) == 0) return static_cast<int>(pos - fItems.begin());
  int index = IndexOf(pText);
  if (index >= 0) return index; // equal ignoring case but folded differently
  pos = fItems.insert(pos, std::string(pText));
  Changed();
  return static_cast<int>(pos - fItems.begin());
}

void TCustomPatterns::Delete(int pIndex) {
  if (pIndex < 0 || pIndex >= Count())
    throw EArgumentOutOfRangeException("List index out of bounds (" + std::to_string(pIndex) + ")");
  fItems.erase(fItems.begin() + pIndex);
  Changed();
}

void TCustomPatterns::Clear() {
  if (fItems.empty()) return;
  fItems.clear();
  Changed();
}

std::string TCustomPatterns::QuotedText(char pDelimiter) const {
  std::string r;
  for (size_t i = 0; i < fItems.size(); ++i) {
    if (i) r += pDelimiter;
    const std::string& s = fItems[i];
    if (s.find(pDelimiter) != std::string::npos || s.find('"') != std::string::npos) r += EnsureQuoted(s, '"');
    else r += s;
  }
  return r;
}

std::string TCustomPatterns::DelimitedText() const { return QuotedText(Delimiter); }

// Add calls Changed for each entry it inserts; the last call here covers a text without entries,
// so OnChange runs at least once.
void TCustomPatterns::SetDelimitedText(std::string_view pText) {
  auto items = ParseDelimitedText(pText, Delimiter, '"');
  fItems.clear();
  for (auto& item : items) Add(item);
  Changed();
}

std::string TCustomPatterns::SpaceText() const { return QuotedText(' '); }

std::string TCustomPatterns::DelimitedTextNoUnchecked() const {
  std::string r;
  for (const auto& s : fItems) {
    if (PatternIsUnchecked(s)) continue;
    // Entries are never empty, so an empty r reliably means that no active entry has been written
    // yet. Unlike DelimitedText, nothing is quoted.
    if (!r.empty()) r += Delimiter;
    r += s;
  }
  return r;
}

void TCustomPatterns::UpdateFlags() {
  // all_of is true for an empty range, so an empty list counts as inactive too. With
  // fEmptyPatternsMatchAll set, a list that is empty or holds only unchecked entries matches
  // everything; without it, only the empty list is flagged as matching nothing.
  bool allInactive = std::all_of(fItems.begin(), fItems.end(), [](const std::string& s) { return PatternIsUnchecked(s); });
  fMatchesAll = (fItems.size() == 1 && fItems[0] == "*") || (allInactive && fEmptyPatternsMatchAll);
  fMatchesNothing = fItems.empty() && !fEmptyPatternsMatchAll;
}

void TCustomPatterns::SetEmptyPatternsMatchAll(bool pValue) {
  fEmptyPatternsMatchAll = pValue;
  // Recomputed in full, so a list of only inactive entries follows the new setting at once.
  UpdateFlags();
}

// Flags and cache are renewed before OnChange, so a handler that queries the list already gets
// answers for the new entries.
void TCustomPatterns::Changed() {
  UpdateFlags();
  ResetCache();
  if (OnChange) OnChange();
}

bool TCustomPatterns::Equals(const TCustomPatterns* pOther) const {
  if (!pOther) return false;
  if (pOther->Count() != Count() || pOther->fEmptyPatternsMatchAll != fEmptyPatternsMatchAll) return false;
  // One direction is enough: the counts are equal and Add admits no entry twice, so finding each
  // entry in the other list means both hold the same ones.
  return std::all_of(fItems.begin(), fItems.end(), [&](const std::string& s) { return pOther->IndexOf(s) >= 0; });
}

void TCustomPatterns::Assign(const TCustomPatterns& pSource) {
  if (&pSource == this || pSource.Equals(this)) return;
  fName = pSource.fName;
  fEmptyPatternsMatchAll = pSource.fEmptyPatternsMatchAll;
  fItems = pSource.fItems;
  Changed();
}

void TCustomPatterns::Assign(const std::vector<std::string>& pSource) {
  fItems.clear();
  for (const auto& s : pSource) Add(s);
  Changed();
}

// The kept entries are gathered in a local list first, so pSource may be this very object.
void TCustomPatterns::AssignWithoutUnchecked(const TCustomPatterns& pSource) {
  std::vector<std::string> items;
  for (const auto& s : pSource.fItems)
    if (!PatternIsUnchecked(s)) items.push_back(s);
  fName = pSource.fName;
  fEmptyPatternsMatchAll = pSource.fEmptyPatternsMatchAll;
  fItems = std::move(items);
  Changed();
}

void TCustomPatterns::AssignFromString(std::string_view pText) {
  const char ls = Delimiter;
  std::string text(pText);
  for (char& c : text)
    if (c == ',' || c == ';') c = ls;
  ReplaceAll(text, "#9", std::string(1, ls));
  if (text.find(ls) == std::string::npos) {
    // Without separators, blanks split only when every blank-separated token is itself a
    // pattern: "*.tmp *.bak" gives two entries, "Program Files" stays one.
    std::vector<std::string> tokens;
    SplitTrimmed(tokens, text, " ", true);
    if (tokens.size() > 1 && std::all_of(tokens.begin(), tokens.end(), LooksLikePattern))
      for (char& c : text)
        if (c == ' ') c = ls;
  }
  // The added separator closes the last entry, so the find in the loop always succeeds and p + 1
  // stays within the text.
  text = Trim(text) + ls;
  std::vector<std::string> items;
  while (!text.empty()) {
    size_t p = text.find(ls);
    std::string item = text.substr(0, p);
    if (!item.empty()) items.push_back(std::move(item));
    text = TrimLeft(std::string_view(text).substr(p + 1));
  }
  fItems.clear();
  if (std::all_of(items.begin(), items.end(), [](const std::string& pItem) { return IsAscii(pItem); })) {
    // ASCII texts equal ignoring case are exactly those that fold alike: sorted by their folded
    // forms, the first of each stays, as adding them one by one keeps it. The options hold lists
    // of hundreds of extensions, which one by one took a search of the list for each.
    std::vector<std::pair<std::u32string, size_t>> keys;
    keys.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) keys.emplace_back(Folded(items[i]), i);
    // Stability keeps equal keys in input order. From "*.TMP;*.bak;*.tmp" the keys sort to entries
    // 1, 0, 2; entry 2 repeats the key before it, which leaves "*.bak" and "*.TMP".
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    fItems.reserve(keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
      if (i == 0 || keys[i].first != keys[i - 1].first) fItems.push_back(std::move(items[keys[i].second]));
  } else {
    // Beyond ASCII, two texts can be equal for SameText and still fold differently. Add checks for
    // that, comparing sorted neighbours would not.
    for (const auto& item : items) Add(item);
  }
  Changed();
}

// Tests the entries as written, without the expansion and the folder forms that TPatterns adds in
// Cache().
std::string TCustomPatterns::GetMatchingPattern(std::string_view pText) const {
  for (const auto& s : fItems)
    if (MatchesWildcardSpec(pText, s)) return s;
  return {};
}

// ---- TPatterns ---------------------------------------------------------------------------------

TPatterns::TPatterns(std::string pName, bool pEmptyPatternsMatchAll)
    : TCustomPatterns(std::move(pName), pEmptyPatternsMatchAll) {}

TPatterns::TPatterns(const TCustomPatterns& pSource, bool pExcludeUnchecked) {
  // Copied here because AssignWithoutUnchecked does not carry this setting over.
  if (auto* p = dynamic_cast<const TPatterns*>(&pSource)) fAutoWildcard = p->fAutoWildcard;
  if (pExcludeUnchecked) AssignWithoutUnchecked(pSource);
  else Assign(pSource);
}

TPatterns::~TPatterns() = default;

void TPatterns::SetAutoWildcard(bool pValue) {
  if (fAutoWildcard == pValue) return;
  fAutoWildcard = pValue;
  ResetCache();
}

void TPatterns::Assign(const TCustomPatterns& pSource) {
  if (auto* p = dynamic_cast<const TPatterns*>(&pSource)) {
    if (p == this || (p->Equals(this) && p->fAutoWildcard == fAutoWildcard)) return;
    // Has to happen before the base call, which returns early when the entries are equal; a
    // difference in this setting alone would otherwise be lost.
    SetAutoWildcard(p->fAutoWildcard);
  }
  TCustomPatterns::Assign(pSource);
}

void TPatterns::ResetCache() {
  std::lock_guard lock(fCacheLock);
  // The pointer is cleared before its owner, so fCache never points at a deleted cache. A
  // reference handed out by Cache() ends here, which is why the list must not change while other
  // threads match.
  fCache.store(nullptr);
  fCacheOwner.reset();
}

const TPatterns::TCache& TPatterns::Cache() const {
  // The acquire pairs with the release store at the end: a thread that sees the pointer also sees
  // the finished masks, and later calls need no lock.
  if (const TCache* c = fCache.load(std::memory_order_acquire)) return *c;
  std::lock_guard lock(fCacheLock);
  // Another thread may have built the cache while this one waited for the lock.
  if (const TCache* c = fCache.load(std::memory_order_relaxed)) return *c;
  auto cache = std::make_unique<TCache>();
  auto add = [&](const std::string& mask) {
    if (!cache->Text.empty()) cache->Text += ';';
    cache->Text += mask;
    cache->Masks.AddMask(mask);
  };
  for (const auto& entry : Strings()) {
    std::string m = ExpandEnvironmentStringsEx(ExtendWildcardMask(entry));
    add(m);
    // If m is "obj", five masks result. They accept "obj", "src/obj" and "src/obj/a.o", but not
    // "src/object".
    if (fAutoWildcard && !ContainsWildcards(m)) {
      // A bare name also matches that name as a folder on a path and as a path's last part, in
      // both path forms.
      add("*\\" + m + "\\*");
      add("*\\" + m);
      add("*/" + m + "/*");
      add("*/" + m);
    }
  }
  fCacheOwner = std::move(cache);
  fCache.store(fCacheOwner.get(), std::memory_order_release);
  return *fCacheOwner;
}

bool TPatterns::Matches(std::string_view pText) const {
  // Both flags answer without building the cache.
  if (MatchesAll()) return true;
  if (MatchesNothing()) return false;
  return Cache().Masks.Matches(pText);
}

std::string TPatterns::ConvertedPatterns() const { return Cache().Text; }

} // namespace kiv
