/*
 * Finds the parts of a cell's text that the search expression matched and paints boxes over them.
 * GetHighlightPositions collects the active text conditions whose column MapColumn sends to the
 * asked one, turns each into a regular expression and gathers the ranges FindMatches returns.
 * Results are cached per object and column until another expression is set or the cache is full,
 * and DrawHighlighted turns them into pixels. Matching works on UTF-8 bytes, while the stored
 * positions count UTF-16 units as QString does.
 */
#include "export/ui/Kiv.UI.Highlighting.h"

#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "expressions/Kiv.Expressions.h"
#include "expressions/Kiv.Expressions.Strings.h"
#include "expressions/Kiv.FileTypeGroups.h"
#include "lib/core/Kiv.Format.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.StringUtils.Matching.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QRect>

#include <cmath>
#include <unordered_map>

namespace kiv {

namespace {

using V = TViewType;
using P = TPatternTarget;
using S = TStringOperator;

TShellColumnId View(V pType) { return TMetaDataHelper::FromViewType(pType); }
TShellColumnId Target(P pTarget) { return TPatternTargetHelper::ToMetaData(pTarget); }

// One condition copied out of the expression tree. Column is the condition's own column, not the
// mapped one, because ExpressionPositions still has to tell extensions and parent folders apart.
struct TCondition {
  std::string Value;
  S Operator = S::Equals;
  TShellColumnId Column;
  bool WholeWord = false;
};

// Depends on the declaration order of TStringOperator: whatever stands at or after NotEquals
// counts as negated.
bool IsNegated(S pOperator) { return pOperator >= S::NotEquals; }

// Blank, control separators and ASCII punctuation except "+" and "=".
bool IsSeparator(unsigned char c) {
  if (c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ') return true;
  if (c == '+' || c == '=') return false;
  // Bytes from 0x80 up belong to multi-byte UTF-8 characters and count as parts of words.
  return c < 0x80 && std::ispunct(c);
}

// Fixed pieces between stars become alternatives; a piece not preceded (followed) by a star is
// anchored to the start (end). Empty pieces are left out, as they could only match emptily.
std::string WildcardHighlightRegEx(const std::string& pPattern) {
  if (pPattern.find('*') == std::string::npos) return WildcardToRegEx(pPattern);
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    size_t star = pPattern.find('*', start);
    // Empty pieces must be kept in this list, as the index tells which piece is anchored. "ab*cd"
    // anchors "ab" to the start and "cd" to the end; "ab*" has an empty last piece, so "ab" gets
    // no end anchor.
    pieces.push_back(pPattern.substr(start, star == std::string::npos ? std::string::npos : star - start));
    if (star == std::string::npos) break;
    start = star + 1;
  }
  std::string result;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i].empty()) continue;
    std::string piece = WildcardToRegEx(pieces[i]);
    if (i == 0) piece = "^" + piece;
    if (i + 1 == pieces.size()) piece += "$";
    if (!result.empty()) result += "|";
    result += piece;
  }
  // Empty for a pattern of stars alone, which FindMatches treats as no match.
  return result;
}

std::string WithoutWildcards(const std::string& pValue) {
  std::string out;
  for (char c : pValue)
    if (c != '*' && c != '?') out += c;
  return out;
}

THighlightPositions ExpressionPositions(const TCondition& pCondition, IMetaDataFormatter& pObject) {
  S op = pCondition.Operator;
  TShellColumnId column = pCondition.Column;
  bool wholeWord = pCondition.WholeWord;
  // Conditions on parent folders are looked up in the displayed path, and whatever their operator
  // was, their value is read as a wildcard pattern.
  if (column == Target(P::ptaParentFolderName) || column == Target(P::ptaAnyParentFolderName)) {
    column = View(V::vt_DisplayPathWithoutName);
    op = IsNegated(op) ? S::NotMatches : S::Matches;
  }
  // What a negated condition rules out is not in the text, so there is nothing to mark.
  if (IsNegated(op)) return {};
  const std::string text = pObject.GetFormattedString(column);
  std::string regEx;
  switch (op) {
  case S::MatchesRegEx: regEx = pCondition.Value; break;
  case S::Matches:
    regEx = WildcardHighlightRegEx(pCondition.Value);
    // A fixed piece beside a star may end inside a word: "rep*" should mark "rep" in "report",
    // which the whole-word check would drop.
    if (pCondition.Value.find('*') != std::string::npos) wholeWord = false;
    break;
  default:
    regEx = WildcardToRegEx(WithoutWildcards(pCondition.Value));
    // Left empty without an anchor, so that FindMatches returns at once.
    if (regEx.empty()) break;
    if (op == S::StartsWith) regEx = "^" + regEx;
    if (op == S::EndsWith) regEx += "$";
    break;
  }
  THighlightPositions result = THighlightingProvider::FindMatches(text, regEx, wholeWord);
  if (pCondition.Column == View(V::vt_Extension)) {
    // The match was found in the extension alone but is shown in the whole name. After a name part
    // "report", 6 units long, a match at 1 moves to 7.
    const auto shift = static_cast<int32_t>(Utf16Length(pObject.GetFormattedString(View(V::vt_NameWithoutExtension))));
    for (auto& [start, length] : result.Positions) start += shift;
  }
  return result;
}

// Null when no provider is registered; conditions on file types then mark nothing.
Ref<IFileTypeGroups> CurrentGroups() {
  Ref<IFileTypeGroupsProvider> provider;
  if (TKivGlobalContainer::TryResolve<IFileTypeGroupsProvider>(provider) && provider)
    return provider->CurrentFileTypeGroups();
  return nullptr;
}

} // namespace

struct THighlightingProvider::TCache {
  struct TEntry {
    Ref<IMetaDataFormatter> Object; // keeps the address from being reused by another object
    // Columns without matches are stored as well, so they are not searched again at every repaint.
    std::vector<std::pair<TShellColumnId, THighlightPositions>> Columns;
  };
  std::unordered_map<IMetaDataFormatter*, TEntry> Entries;
};

THighlightingProvider::THighlightingProvider(Ref<IExpression> pExpression) : fExpression(std::move(pExpression)) {}

THighlightingProvider::~THighlightingProvider() = default;

void THighlightingProvider::SetExpression(const Ref<IExpression>& pExpression) {
  // Compares the object, not its content: setting the same object again keeps the cached
  // positions.
  if (pExpression.Get() == fExpression.Get()) return;
  fExpression = pExpression;
  if (fHighlightCache) fHighlightCache->Entries.clear();
}

size_t THighlightingProvider::CachedObjectCount() const { return fHighlightCache ? fHighlightCache->Entries.size() : 0; }

// GetHighlightPositions maps the condition's column this way but compares the asked column as it
// is. A condition on a file type or an extension thus shows up when vt_Name is asked for.
TShellColumnId THighlightingProvider::MapColumn(const TShellColumnId& pColumn) {
  if (pColumn == Target(P::ptaObjectName) || pColumn == Target(P::ptaFolderName) ||
      pColumn == Target(P::ptaFileName) || pColumn == Target(P::ptaFileType) || pColumn == View(V::vt_Extension))
    return View(V::vt_Name);
  if (pColumn == Target(P::ptaParentFolderName) || pColumn == Target(P::ptaAnyParentFolderName) ||
      pColumn == View(V::vt_DisplayPath))
    return View(V::vt_DisplayPathWithoutName);
  if (pColumn == Target(P::ptaFileContent)) return Target(P::ptaFileContentCaseInsensitive);
  return pColumn;
}

THighlightPositions THighlightingProvider::FindMatches(const std::string& pText, const std::string& pRegEx,
                                                       bool pWholeWord) {
  THighlightPositions result;
  if (pRegEx.empty()) return result;
  std::unique_ptr<TRegEx> regEx;
  try {
    // A user's expression runs while the list paints: its backtracking is bounded, and one that
    // exceeds the bound highlights what it found until then.
    regEx = std::make_unique<TRegEx>(Format("(*LIMIT_MATCH=%d)(*LIMIT_DEPTH=%d)(*NOTEMPTY)",
                                            {static_cast<int64_t>(MatchLimit), static_cast<int64_t>(DepthLimit)}) +
                                         pRegEx,
                                     TRegExOptions{TRegExOption::roIgnoreCase});
  } catch (const Exception&) {
    return result;
  }
  const auto at = [&](size_t i) { return static_cast<unsigned char>(pText[i]); };
  TRegExMatch match;
  size_t from = 0;
  for (;;) {
    try {
      if (from > pText.size() || !regEx->Match(pText, match, from)) break;
    } catch (const Exception&) {
      break;
    }
    const size_t start = match.Offset();
    const size_t end = start + match.Length();
    // Set before the whole-word check, whose continue relies on it. Stepping at least one byte
    // keeps the loop from standing still.
    from = end > start ? end : start + 1;
    if (pWholeWord) {
      // An edge is accepted at the end of the text, next to a separator, or when the match's own
      // edge character is one. In "my report", "my" passes, while "port" fails because an "e"
      // stands before it.
      const bool startOk = start == 0 || IsSeparator(at(start)) || IsSeparator(at(start - 1));
      const bool endOk = end == pText.size() || IsSeparator(at(end - 1)) || IsSeparator(at(end));
      if (!startOk || !endOk) continue;
    }
    // In "é1" the "1" is at byte 2 but at UTF-16 index 1, as "é" takes two bytes and one unit.
    const auto first = static_cast<int32_t>(Utf8OffsetToUtf16Index(pText, start));
    const auto last = static_cast<int32_t>(Utf8OffsetToUtf16Index(pText, end));
    result.AddHighlight(first, last - first);
  }
  return result;
}

THighlightPositions THighlightingProvider::GetHighlightPositions(const Ref<IMetaDataFormatter>& pObject,
                                                                 const TShellColumnId& pMetaData) {
  if (!pObject) return {};
  if (fHighlightCache) {
    auto entry = fHighlightCache->Entries.find(pObject.Get());
    if (entry != fHighlightCache->Entries.end())
      for (const auto& [column, positions] : entry->second.Columns)
        if (column == pMetaData) return positions;
  }
  std::vector<TCondition> conditions;
  if (fExpression) {
    // Conditions are taken one at a time, without regard to how the expression joins them, so each
    // one that matches is marked.
    TExpressionHelper::Traverse(fExpression, [&](const Ref<IExpression>& pExpression) {
      if (!pExpression || !pExpression->GetActive()) return;
      auto metaData = Query<IMetaDataExpression>(pExpression);
      auto text = Query<IStringExpression>(pExpression);
      if (!metaData || !text) return;
      const TShellColumnId column = metaData->GetMetaData();
      if (MapColumn(column) != pMetaData) return;
      // A negated condition keeps its operator but means the opposite.
      auto* plain = dynamic_cast<TStringExpression*>(pExpression.Get());
      const S op = plain ? plain->EffectiveOperator() : text->GetOperator();
      if (column == Target(P::ptaFileType)) {
        Ref<IFileTypeGroups> groups = CurrentGroups();
        // The value of a file type condition is a group's caption. The group's patterns stand in
        // for it as wildcard conditions on the name; an unknown group or a negated condition adds
        // none.
        Ref<IFileTypeGroup> group = groups ? groups->FindByCaption(text->GetValue()) : nullptr;
        if (!group || IsNegated(op)) return;
        for (const std::string& pattern : group->GetPatterns().Strings())
          conditions.push_back({pattern, S::Matches, View(V::vt_Name), false});
        return;
      }
      conditions.push_back({text->GetValue(), op, column, text->GetWholeWordOnly()});
    });
  }
  THighlightPositions result;
  for (const TCondition& condition : conditions) result.Combine(ExpressionPositions(condition, *pObject));
  if (!fHighlightCache) fHighlightCache = std::make_unique<TCache>();
  // Long result lists scrolled through would otherwise keep every row's positions.
  if (fHighlightCache->Entries.size() >= MaxCachedObjects && !fHighlightCache->Entries.contains(pObject.Get()))
    fHighlightCache->Entries.clear();
  TCache::TEntry& entry = fHighlightCache->Entries[pObject.Get()];
  entry.Object = pObject;
  entry.Columns.emplace_back(pMetaData, result);
  return result;
}

void THighlightingProvider::DrawHighlighted(const Ref<IMetaDataFormatter>& pObject, const TShellColumnId& pMetaData,
                                            QPainter& pCanvas, const QRect& pDrawRect) {
  const THighlightPositions positions = GetHighlightPositions(pObject, pMetaData);
  if (positions.IsEmpty()) return;
  const QString text = QString::fromStdString(pObject->GetFormattedString(pMetaData));
  const QFontMetrics metrics = pCanvas.fontMetrics();
  pCanvas.save();
  pCanvas.setRenderHint(QPainter::Antialiasing, true);
  // Drawn over the finished text, so the fill is translucent to keep the letters readable.
  pCanvas.setBrush(QColor(0xFF, 0xDD, 0x00, 100));
  pCanvas.setPen(QPen(QColor(0xFF, 0xDD, 0x00, 190), 1));
  constexpr size_t MaxBoxes = 5;
  for (size_t i = 0; i < positions.Positions.size() && i < MaxBoxes; ++i) {
    const auto [start, length] = positions.Positions[i];
    const QString part = text.mid(start, length);
    // The width of the text before the match gives the left edge, which is right only while the
    // painter still has the font the cell was drawn with.
    const int x = pDrawRect.left() + metrics.horizontalAdvance(text.left(start));
    const int w = metrics.horizontalAdvance(part);
    const int h = metrics.height();
    // Centres the box in the row: a row 20 high and a font 15 high give 2.5, rounded to the even
    // 2.
    const int y = pDrawRect.top() + static_cast<int>(std::nearbyint(pDrawRect.height() / 2.0 - h / 2.0));
    pCanvas.drawRoundedRect(QRectF(x - 1, y - 1, w, h), 2, 2);
  }
  pCanvas.restore();
}

} // namespace kiv
