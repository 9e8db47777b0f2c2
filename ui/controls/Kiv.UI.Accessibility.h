// Finds a user-interface element by walking the accessibility tree of a window: from the window's
// own element along a path of names (one a level, "*" for any), then below it for an element of a
// given name with a visible rectangle. For elements that have no widget of their own to ask.
#pragma once

#include <QRect>

#include <string>
#include <vector>

class QAccessibleInterface;
class QWidget;

namespace kiv {

struct TAccessibilityElement {
  std::string Name;
  std::string Value;
  std::string Description;
  // Screen coordinates.
  QRect Dimension;

  void Empty() { *this = {}; }
  bool IsEmpty() const { return Name.empty() && Dimension.isEmpty(); }
};

// The element's name, value, description and screen rectangle.
TAccessibilityElement ReadAccessibilityElement(QAccessibleInterface* pObject);

// The first element named pName (tried without access-key ampersands, then without an access key
// in round brackets, then as given) below the path pPath[0..pLastPathIndex] (-1: no path) from
// pRoot, each element on the way having a non-empty rectangle; an empty element when none.
TAccessibilityElement FindAccessibilityElement(QAccessibleInterface* pRoot, const std::string& pName,
                                               const std::vector<std::string>& pPath, int pLastPathIndex);
// The same from a window's accessible object.
TAccessibilityElement FindAccessibilityElement(QWidget* pWindow, const std::string& pName,
                                               const std::vector<std::string>& pPath, int pLastPathIndex);

} // namespace kiv
