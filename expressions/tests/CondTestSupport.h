// A scanned item for the condition tests: the pattern tests' item with attributes, a source and
// column texts that a test sets, and the temporary folder of the system tests.
#pragma once

#include "expressions/Kiv.Expressions.Interfaces.h"
#include "expressions/tests/PatternsTestSupport.h"
#include "testsupport/Kiv.Test.SystemTempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kiv::testing {

inline TShellColumnId ViewCol(TViewType pViewType) { return TViewTypeHelper::ToMetaData(pViewType); }
inline TShellColumnId TargetCol(TPatternTarget pTarget) { return TPatternTargetHelper::ToMetaData(pTarget); }

class TCondItem : public TPatternTestItem {
public:
  TCondItem(std::string pFullPath, bool pFolder)
      : TPatternTestItem(pFullPath, pFolder, "alice"), fFullPath(pFullPath) {}

  // Texts that a test sets win over the built-in answers, and of two entries for the same column
  // the first counts. A column that nothing here handles goes to the base item.
  std::string GetFormattedString(const TShellColumnId& pColumn) override {
    for (const auto& [column, text] : Texts)
      if (column == pColumn) return text;
    // The folder keeps its closing slash: "/a/b.txt" has its last slash at index 2, so the first 3
    // characters, "/a/", come back. A path without a slash gives an empty text, because npos + 1
    // wraps to 0.
    if (pColumn == ViewCol(TViewType::vt_PathWithoutName) || pColumn == ViewCol(TViewType::vt_DisplayPathWithoutName))
      return fFullPath.substr(0, fFullPath.rfind('/') + 1);
    if (pColumn == ViewCol(TViewType::vt_ProtocolPrefix)) return Protocol;
    return TPatternTestItem::GetFormattedString(pColumn);
  }
  TAttributes GetAttributes() override {
    // The folder bit is added to a copy, so it follows IsFolder() and a test sets just the other
    // bits in Attributes.
    TAttributes a(Attributes);
    if (IsFolder()) a.Include(TAttributes::Directory);
    return a;
  }

  uint32_t Attributes = 0;
  std::string Protocol = "file:";
  std::vector<std::pair<TShellColumnId, std::string>> Texts;

private:
  std::string fFullPath;
};

inline Ref<TCondItem> FileItem(std::string pPath) { return Make<TCondItem>(std::move(pPath), false); }
inline Ref<TCondItem> FolderItem(std::string pPath) { return Make<TCondItem>(std::move(pPath), true); }

// The result of Matches is dereferenced at once, so the expression has to return one.
inline TMatchResultValue AnswerFor(IExpression& pExpression, IScannedItem& pItem) {
  return pExpression.Matches(pItem)->Value();
}

using TCondTempDir = kiv::test::TTempDir;

} // namespace kiv::testing
