/*
 * Looks up an element in an accessibility tree by name and returns a plain copy of its texts and
 * rectangle. The widget overload fetches the window's accessible object and passes it to the other
 * overload, which tries up to three spellings of the name. Each spelling starts a new depth-first
 * search at the root, and the first hit ends the lookup.
 */
#include "ui/controls/Kiv.UI.Accessibility.h"

#include <QAccessible>
#include <QRegularExpression>
#include <QWidget>

namespace kiv {

namespace {

bool Visible(const QRect& pRect) { return pRect.width() > 0 && pRect.height() > 0; }

// pDepth is 0 at the root, so pPath[0] is compared with the root itself. Only elements deeper than
// pLastPathIndex can match pName. pResult is overwritten even on failure and counts only when true
// is returned.
bool Search(QAccessibleInterface* pObject, const std::string& pName, const std::vector<std::string>& pPath,
            int pLastPathIndex, int pDepth, TAccessibilityElement& pResult) {
  if (!pObject || !pObject->isValid() || pName.empty()) return false;
  pResult = ReadAccessibilityElement(pObject);
  const QRect own = pResult.Dimension;
  if (pDepth <= pLastPathIndex) {
    const std::string& step = pPath[static_cast<size_t>(pDepth)];
    if (step != "*" && step != pResult.Name) return false;
  } else if (pResult.Name == pName && Visible(own)) {
    return true;
  }
  const int count = pObject->childCount();
  for (int i = 0; i < count; ++i) {
    TAccessibilityElement child;
    // A hit below an element without a visible rectangle is dropped, and the next sibling is
    // tried.
    if (Search(pObject->child(i), pName, pPath, pLastPathIndex, pDepth + 1, child) && Visible(own)) {
      pResult = child;
      return true;
    }
  }
  return false;
}

std::string Trimmed(const QString& pText) { return pText.trimmed().toStdString(); }

} // namespace

TAccessibilityElement ReadAccessibilityElement(QAccessibleInterface* pObject) {
  TAccessibilityElement element;
  if (!pObject || !pObject->isValid()) return element;
  element.Name = pObject->text(QAccessible::Name).toStdString();
  element.Value = pObject->text(QAccessible::Value).toStdString();
  element.Description = pObject->text(QAccessible::Description).toStdString();
  element.Dimension = pObject->rect();
  return element;
}

TAccessibilityElement FindAccessibilityElement(QAccessibleInterface* pRoot, const std::string& pName,
                                               const std::vector<std::string>& pPath, int pLastPathIndex) {
  // Keeps the index inside pPath: 5 with two names becomes 1, and an empty path gives -1.
  const int last = std::min(pLastPathIndex, static_cast<int>(pPath.size()) - 1);
  const QString name = QString::fromStdString(pName);
  static const QRegularExpression ampersand("&([a-zA-Z&])"), bracketed("\\(&[a-zA-Z]\\)");
  // "Open (&O)" is tried as "Open (O)", then as "Open", then unchanged.
  for (const std::string& candidate : {Trimmed(QString(name).replace(ampersand, "\\1")),
                                       Trimmed(QString(name).replace(bracketed, QString())), pName}) {
    TAccessibilityElement found;
    if (Search(pRoot, candidate, pPath, last, 0, found)) return found;
  }
  return {};
}

TAccessibilityElement FindAccessibilityElement(QWidget* pWindow, const std::string& pName,
                                               const std::vector<std::string>& pPath, int pLastPathIndex) {
  return FindAccessibilityElement(pWindow ? QAccessible::queryAccessibleInterface(pWindow) : nullptr, pName, pPath,
                                  pLastPathIndex);
}

} // namespace kiv
