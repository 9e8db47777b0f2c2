/*
 * Checks that FindAccessibilityElement follows a path of names and returns the name, value and
 * rectangle of a visible element below it. The first test walks a tree of fake elements, where
 * hidden and equally named ones are easy to place. The second searches a real Qt window and
 * compares the result with the button's place on the screen.
 */
#include "ui/controls/Kiv.UI.Accessibility.h"

#include <QAccessible>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace kiv;

namespace {

// A tree of named rectangles standing in for a window's accessible objects.
class TFakeElement : public QAccessibleInterface {
public:
  TFakeElement(std::string pName, QRect pRect, TFakeElement* pParent = nullptr)
      : fName(std::move(pName)), fRect(pRect), fParent(pParent) {}
  // The parent owns the child; the returned pointer stays valid while the vector grows, since only
  // the unique_ptr moves.
  TFakeElement* Add(std::string pName, QRect pRect) {
    fChildren.push_back(std::make_unique<TFakeElement>(std::move(pName), pRect, this));
    return fChildren.back().get();
  }

  bool isValid() const override { return true; }
  QObject* object() const override { return nullptr; }
  // A stub, like indexOfChild: the fake tree can be explored only through child, childCount and
  // parent.
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override { return fParent; }
  QAccessibleInterface* child(int pIndex) const override {
    return pIndex >= 0 && pIndex < static_cast<int>(fChildren.size()) ? fChildren[static_cast<size_t>(pIndex)].get() : nullptr;
  }
  int childCount() const override { return static_cast<int>(fChildren.size()); }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text pText) const override {
    // Value differs from Name on purpose, so a mix-up of the two shows in the test.
    return pText == QAccessible::Name ? QString::fromStdString(fName) : pText == QAccessible::Value ? "value of " + QString::fromStdString(fName) : QString();
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override { return fRect; }
  QAccessible::Role role() const override { return QAccessible::Client; }
  // No state flag is ever set, so an empty rectangle is the only sign that a fake element is
  // hidden.
  QAccessible::State state() const override { return {}; }

private:
  std::string fName;
  QRect fRect;
  TFakeElement* fParent;
  std::vector<std::unique_ptr<TFakeElement>> fChildren;
};

} // namespace

TEST(AccessibilityWalk, FollowsThePathAndTakesOnlyVisibleElementsBelowIt) {
  const QRect r(10, 10, 50, 20);
  TFakeElement window("Main", QRect(0, 0, 800, 600));
  TFakeElement* dock = window.Add("Dock", QRect(0, 0, 800, 100));
  // Added before the visible "Save": a walk that took the first equal name would return an empty
  // rectangle instead of r.
  dock->Add("Save", QRect()); // hidden: passed over
  TFakeElement* group = dock->Add("Group", QRect(0, 0, 400, 100));
  group->Add("Save", r);
  group->Add("Open", QRect(100, 10, 50, 20));
  window.Add("Options", QRect(0, 200, 50, 20));
  window.Add("Fish & Chips", QRect(0, 300, 50, 20));
  TFakeElement* hiddenPanel = window.Add("Panel", QRect());
  // Has a rectangle of its own, so only its hidden parent can keep it from being found.
  hiddenPanel->Add("Deep", QRect(0, 400, 10, 10));

  struct TCase {
    const char* Name;
    std::vector<std::string> Path;
    // Index of the last level in Path: 1 for {"Main", "Dock"}, -1 for an empty path.
    int Last;
    // An empty rectangle means that nothing may be found.
    QRect Expected;
  };
  const TCase cases[] = {
      {"&Save", {"Main", "Dock"}, 1, r},                       // ampersand removed, hidden twin skipped
      {"Save", {"Main", "*"}, 1, r},                           // any name at a level
      {"Save", {"Other"}, 0, QRect()},                         // the window's own name differs
      {"Dock", {"Main", "Dock"}, 1, QRect()},                  // within the path, not below it
      {"Options (&O)", {"Main"}, 0, QRect(0, 200, 50, 20)},    // without the bracketed key, second try
      {"Options", {}, -1, QRect(0, 200, 50, 20)},              // no path: anything below the start
      {"Fish && Chips", {"Main"}, 0, QRect(0, 300, 50, 20)},   // a doubled ampersand stands for one
      {"Deep", {"Main"}, 0, QRect()},                          // below an element without a rectangle
  };
  for (const TCase& c : cases)
    EXPECT_EQ(FindAccessibilityElement(&window, c.Name, c.Path, c.Last).Dimension, c.Expected) << c.Name;
  // A path of three levels, and the one case that checks the texts returned besides the rectangle.
  TAccessibilityElement found = FindAccessibilityElement(&window, "Open", {"Main", "Dock", "Group"}, 2);
  EXPECT_EQ(found.Name, "Open");
  EXPECT_EQ(found.Value, "value of Open");
}

TEST(AccessibilityWalk, FindsAButtonOfARealWindowAtItsScreenRectangle) {
  QWidget window;
  window.setWindowTitle("Walk");
  auto* layout = new QVBoxLayout(&window);
  // Same label as the visible button and first in the layout, so the search has to pass over it.
  auto* hidden = new QPushButton("&Apply", &window);
  layout->addWidget(hidden);
  // Hidden explicitly before the window is shown; Qt then leaves it hidden when show brings up the
  // other children.
  hidden->hide();
  auto* button = new QPushButton("&Apply", &window);
  layout->addWidget(button);
  window.show();
  // Screen positions are dependable only once the window is exposed; ASSERT ends the test here if
  // that does not happen.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  TAccessibilityElement found = FindAccessibilityElement(&window, "&Apply", {"Walk"}, 0);
  // The ampersand that marks the shortcut key is not part of the name found.
  EXPECT_EQ(found.Name, "Apply");
  // The element's rectangle is in screen coordinates, while the button's own position is relative
  // to its window, hence mapToGlobal.
  EXPECT_EQ(found.Dimension, QRect(button->mapToGlobal(QPoint(0, 0)), button->size()));
}
