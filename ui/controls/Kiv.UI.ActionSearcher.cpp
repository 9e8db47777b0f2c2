/*
 * Keeps a list of searchable entries, made from actions and from the controls of a form, and
 * filters it by a query. RegisterAction and RegisterControls append to the list in call order, and
 * GetMatchingItems returns its hits in that same order. Action entries read their caption and
 * state from the QAction when asked, whereas control entries take caption and category once, on
 * construction. Registering the same form twice would list its controls twice.
 */
#include "ui/controls/Kiv.UI.ActionSearcher.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.StringUtils.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>

#include <algorithm>

namespace kiv {

namespace {

// The tab widget whose page the widget is, or null.
QTabWidget* TabWidgetOfPage(const QWidget* pWidget) {
  // QTabWidget keeps its pages in an inner QStackedWidget, so the tab widget is the page's
  // grandparent, not its parent.
  QWidget* stack = pWidget ? pWidget->parentWidget() : nullptr;
  if (!qobject_cast<QStackedWidget*>(stack)) return nullptr;
  auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget());
  return tabs && tabs->indexOf(const_cast<QWidget*>(pWidget)) >= 0 ? tabs : nullptr;
}

// What a user reads as the caption of a container or control.
std::string RawCaption(const QWidget* pWidget) {
  // Tested first because a page may itself be a group box or another captioned widget, while the
  // user sees the text of its tab.
  if (QTabWidget* tabs = TabWidgetOfPage(pWidget))
    return tabs->tabText(tabs->indexOf(const_cast<QWidget*>(pWidget))).toStdString();
  if (auto* box = qobject_cast<const QGroupBox*>(pWidget)) return box->title().toStdString();
  if (auto* button = qobject_cast<const QAbstractButton*>(pWidget)) return button->text().toStdString();
  if (auto* label = qobject_cast<const QLabel*>(pWidget)) return label->text().toStdString();
  if (pWidget->isWindow()) return pWidget->windowTitle().toStdString();
  return {};
}

} // namespace

// ---- TActionItem ------------------------------------------------------------------------------

TActionItem::TActionItem(QAction* pAction, std::string pCategory, std::function<void()> pUpdate, QAction* pOwner)
    : fAction(pAction), fOwner(pOwner), fCategory(StripCaption(pCategory)), fUpdate(std::move(pUpdate)) {}

void TActionItem::Execute() {
  if (fAction) fAction->trigger();
}
void TActionItem::Update() {
  if (fUpdate) fUpdate();
}
void TActionItem::SetChecked(bool pValue) {
  TBaseActionSearcherItem::SetChecked(pValue);
  if (fAction) fAction->setChecked(pValue);
}
// The owner action, where given, also decides: an entry whose owner is disabled or hidden counts
// as disabled or hidden too.
bool TActionItem::GetEnabled() { return fAction && fAction->isEnabled() && (!fOwner || fOwner->isEnabled()); }
bool TActionItem::GetVisible() { return fAction && fAction->isVisible() && (!fOwner || fOwner->isVisible()); }
bool TActionItem::GetChecked() { return fAction && fAction->isChecked(); }
QKeySequence TActionItem::GetShortCut() { return fAction ? fAction->shortcut() : QKeySequence(); }

std::string TActionItem::GetCaption() {
  if (!fAction) return {};
  std::string caption = StripCaption(fAction->text().toStdString());
  // The shortcut becomes part of the searched text, so an entry showing "(Ctrl+S)" is found by
  // typing "ctrl+s".
  if (!fAction->shortcut().isEmpty())
    caption += " (" + fAction->shortcut().toString(QKeySequence::NativeText).toStdString() + ")";
  return caption;
}

std::string TActionItem::GetHint() {
  if (!fAction) return {};
  QString hint = fAction->statusTip();
  // QAction derives a tool tip from its text when none is set, so an action without tips still
  // gives a hint.
  return (hint.isEmpty() ? fAction->toolTip() : hint).toStdString();
}

// ---- TControlItem -----------------------------------------------------------------------------

bool TControlItem::IsSupported(const QWidget* pControl) {
  if (!pControl) return false;
  if (qobject_cast<const QCheckBox*>(pControl) || qobject_cast<const QRadioButton*>(pControl)) return true;
  if (TabWidgetOfPage(pControl)) return true;
  // A label qualifies only with a buddy, because Execute goes to the buddy and not to the label.
  auto* label = qobject_cast<const QLabel*>(pControl);
  return label && label->buddy();
}

std::string TControlItem::CaptionOf(const QWidget* pControl) {
  std::string caption = StripCaption(RawCaption(pControl));
  // "Width:" becomes "Width"; only one colon is removed.
  if (!caption.empty() && caption.back() == ':') caption.pop_back();
  return caption;
}

TControlItem::TControlItem(QWidget* pControl, TExecuteItemProcedure pProc) : fControl(pControl), fProc(std::move(pProc)) {
  // Callers have to ask IsSupported first, as RegisterControls does.
  if (!IsSupported(pControl)) throw ENotImplemented("Unsupported TControl type given.");
  fCaption = CaptionOf(pControl);
  // The captions of the enclosing containers up to the window, outermost first.
  std::vector<std::string> path;
  // The loop includes the window itself and then stops. Widgets without a caption, such as the
  // stack inside a tab widget, add nothing, so a result may read "Settings > View > Colours".
  for (QWidget* up = pControl->parentWidget(); up; up = up->isWindow() ? nullptr : up->parentWidget())
    if (std::string c = StripCaption(RawCaption(up)); !c.empty()) path.insert(path.begin(), c);
  for (const std::string& part : path) fCategory += (fCategory.empty() ? "" : " > ") + part;
}

void TControlItem::Execute() {
  QWidget* target = fControl;
  if (auto* label = qobject_cast<QLabel*>(target)) target = label->buddy();
  if (fProc) fProc(target);
}

// A page counts as visible even while another tab hides it. isHidden() looks only at the control's
// own flag, so controls on a page that is not in front are still found.
bool TControlItem::GetVisible() { return fControl && (TabWidgetOfPage(fControl) || !fControl->isHidden()); }
std::string TControlItem::GetHint() { return fControl ? fControl->toolTip().toStdString() : std::string(); }

// ---- TActionSearcher --------------------------------------------------------------------------

void TActionSearcher::RegisterAction(QAction* pAction, const std::string& pCategory, std::function<void()> pUpdate,
                                     QAction* pOwner) {
  if (pAction) fItems.push_back(std::make_shared<TActionItem>(pAction, pCategory, std::move(pUpdate), pOwner));
}

void TActionSearcher::RegisterControls(QWidget* pForm, const TExecuteItemProcedure& pProc) {
  std::function<void(QWidget*)> walk = [&](QWidget* pWidget) {
    // The widget is added before the test for hidden ones: a hidden check box is indexed and left
    // out later by GetVisible, so it can turn up once it is shown. What lies inside a hidden
    // container is never reached. The form itself is exempt from that test, as it may not be shown
    // yet.
    if (TControlItem::IsSupported(pWidget)) fItems.push_back(std::make_shared<TControlItem>(pWidget, pProc));
    // Containers hidden on purpose keep their controls out of the index; pages are walked.
    if (pWidget != pForm && pWidget->isHidden() && !TabWidgetOfPage(pWidget)) return;
    // Pages in their order (a stack keeps its children in stacking order instead).
    std::vector<QWidget*> children;
    if (auto* stack = qobject_cast<QStackedWidget*>(pWidget))
      for (int i = 0; i < stack->count(); ++i) children.push_back(stack->widget(i));
    // Adds the remaining child widgets, skipping pages already taken from the stack and child
    // windows such as dialogs.
    for (QObject* child : pWidget->children())
      if (auto* w = qobject_cast<QWidget*>(child);
          w && !w->isWindow() && std::find(children.begin(), children.end(), w) == children.end())
        children.push_back(w);
    for (QWidget* w : children) walk(w);
  };
  if (pForm) walk(pForm);
}

bool TActionSearcher::TextMatches(const std::string& pField, const std::string& pQuery) {
  // An empty query matches even an empty field, so this test must come first.
  if (pQuery.empty()) return true;
  if (pField.empty()) return false;
  return LowerCaseText(pField).find(LowerCaseText(pQuery)) != std::string::npos;
}

TActionSearcherItems TActionSearcher::GetMatchingItems(const std::string& pQuery) const {
  auto pass = [&](bool pWithHint) {
    TActionSearcherItems result;
    for (const TActionSearcherItemPtr& item : fItems) {
      const bool match = pQuery.empty() || (pWithHint && TextMatches(item->GetHint(), pQuery)) ||
                         TextMatches(item->GetCaption(), pQuery) || TextMatches(item->GetCategory(), pQuery);
      if (!match) continue;
      // Update runs only for matches, and before GetVisible, because it may change whether the
      // action is visible. The match itself was made on the caption from before the update.
      item->Update();
      if (item->GetVisible()) result.push_back(item);
    }
    return result;
  };
  TActionSearcherItems result = pass(false);
  // Hints are searched only when captions and categories give fewer than three entries: two hits
  // start the wider pass, three do not. Its result replaces the first one, which avoids duplicates
  // and keeps the order of registration.
  if (result.size() < 3) result = pass(true);
  return result;
}

} // namespace kiv
