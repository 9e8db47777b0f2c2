#include "scan/engine/Kiv.RaziRovorAzidodovir.ObjectSelection.h"

#include "expressions/Kiv.Expressions.Strings.h"
#include "lib/io/Kiv.PathUtils.h"

#include <string_view>

namespace kiv {

namespace {

TMetaData VT(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

char DelimiterOf(IHierarchicalObject& pObject, const std::string& pPath) {
  const std::string delimiter = pObject.GetFormattedString(VT(TViewType::vt_PathDelimiter));
  return delimiter.empty() ? TPath::GetPathDelimiter(pPath) : delimiter.front();
}

Ref<IExpression> PathCondition(std::string pValue, TStringOperator pOperator, bool pCaseSensitive) {
  return Make<TStringExpression>(TStringExpressionParameters::Create(
      std::move(pValue), pOperator, VT(TViewType::vt_DisplayPath), false, false, pCaseSensitive));
}

// The text with every character that has a meaning in regular expressions escaped.
std::string RegExLiteral(std::string_view pText) {
  std::string result;
  result.reserve(pText.size() * 2);
  for (char c : pText) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) result += '\\';
    result += c;
  }
  return result;
}

} // namespace

Ref<IExpression> CreateObjectSelectionExpression(const Ref<IHierarchicalObject>& pObject) {
  if (!pObject) return nullptr;
  switch (pObject->GetHierarchicalObjectType()) {
  case THierarchicalObjectType::htFolder:
  case THierarchicalObjectType::htFile: {
    std::string path = pObject->GetFormattedString(VT(TViewType::vt_DisplayPath));
    // "/" alone stays: without it the condition would be empty and match nothing.
    if (path.size() > 1 && path.back() == DelimiterOf(*pObject, path)) path.pop_back();
    // The condition on paths compares native paths exactly already.
    return PathCondition(std::move(path), TStringOperator::Equals, false);
  }
  case THierarchicalObjectType::htFileCollection: {
    std::string folder = pObject->GetFullPath();
    const char d = DelimiterOf(*pObject, folder);
    if (folder.empty() || folder.back() != d) folder += d;
    const std::string other = "[^" + RegExLiteral(std::string_view(&d, 1)) + "]*";
    // Anchored at the start, so that a folder of the same name elsewhere is not taken along.
    return PathCondition("^" + RegExLiteral(folder) + other + "\\." + other + "$", TStringOperator::MatchesRegEx,
                         d == '/');
  }
  }
  return nullptr;
}

Ref<IExpression> CreateBranchSelectionExpression(const Ref<IHierarchicalObject>& pObject) {
  if (!pObject || pObject->GetHierarchicalObjectType() != THierarchicalObjectType::htFolder)
    return CreateObjectSelectionExpression(pObject);
  std::string path = pObject->GetFormattedString(VT(TViewType::vt_DisplayPath));
  const char d = DelimiterOf(*pObject, path);
  if (path.size() > 1 && path.back() == d) path.pop_back();
  // The end is left open on purpose: a path that has this start has it below any folder too, so
  // the negated condition can rule out the branch from its top.
  return PathCondition("^" + RegExLiteral(path) + "(" + RegExLiteral(std::string_view(&d, 1)) + "|$)",
                       TStringOperator::MatchesRegEx, d == '/');
}

} // namespace kiv
