// The parts of a displayed name or path that the active search expression matched, boxed in
// translucent yellow behind the text. Positions are found once per object, column and expression
// and kept until another expression is set. Main thread only.
#pragma once

#include "expressions/Kiv.Expressions.Interfaces.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h" // THighlight
#include "shell/namespace/Kiv.Shell.Types.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QPainter;
class QRect;

namespace kiv {

// Pairs of start and length in characters (UTF-16 units) of the cell text, in the order found;
// overlaps are kept.
struct THighlightPositions {
  std::vector<std::pair<int32_t, int32_t>> Positions;
  void AddHighlight(int32_t pStart, int32_t pLength) { Positions.emplace_back(pStart, pLength); }
  void Combine(const THighlightPositions& pOther) {
    Positions.insert(Positions.end(), pOther.Positions.begin(), pOther.Positions.end());
  }
  void Empty() { Positions.clear(); }
  bool IsEmpty() const noexcept { return Positions.empty(); }
};


class IHighLightable : public virtual IInterface {
public:
  virtual void SetHighlighting(THighlight pValue) = 0;
  virtual THighlight GetHighlighting() = 0;
};

class IHighlightProvider : public virtual IInterface {
public:
  virtual void SetExpression(const Ref<IExpression>& pExpression) = 0;
  // After the cell text was drawn in pDrawRect with the painter's font.
  virtual void DrawHighlighted(const Ref<IMetaDataFormatter>& pObject, const TShellColumnId& pMetaData,
                               QPainter& pCanvas, const QRect& pDrawRect) = 0;
  virtual THighlightPositions GetHighlightPositions(const Ref<IMetaDataFormatter>& pObject,
                                                    const TShellColumnId& pMetaData) = 0;
};

class THighlightingProvider : public TInterfacedObject, public virtual IHighlightProvider {
public:
  explicit THighlightingProvider(Ref<IExpression> pExpression);
  ~THighlightingProvider() override;

  void SetExpression(const Ref<IExpression>& pExpression) override;
  // At most the first five matches get a box.
  void DrawHighlighted(const Ref<IMetaDataFormatter>& pObject, const TShellColumnId& pMetaData, QPainter& pCanvas,
                       const QRect& pDrawRect) override;
  THighlightPositions GetHighlightPositions(const Ref<IMetaDataFormatter>& pObject,
                                            const TShellColumnId& pMetaData) override;

  // Every match of pRegEx in pText, ignoring case and never empty; with pWholeWord only those
  // that start and end on word boundaries. An invalid expression matches nothing.
  static THighlightPositions FindMatches(const std::string& pText, const std::string& pRegEx, bool pWholeWord);
  // The backtracking steps and nesting depth one match may take.
  static constexpr uint32_t MatchLimit = 100000;
  static constexpr uint32_t DepthLimit = 5000;
  // Objects whose positions are kept; the next one empties the cache.
  static constexpr size_t MaxCachedObjects = 20000;
  // The column in which a condition on pColumn is highlighted.
  static TShellColumnId MapColumn(const TShellColumnId& pColumn);
  size_t CachedObjectCount() const;

private:
  struct TCache;
  Ref<IExpression> fExpression;
  std::unique_ptr<TCache> fHighlightCache;
};

} // namespace kiv
