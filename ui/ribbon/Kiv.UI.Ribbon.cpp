/*
 * Builds a ribbon from an XML layout and keeps its tabs, menus, key tips and quick access row in
 * step with the program's actions. LoadLayout clears the old layout, Parse turns the XML into a
 * flat tree of controls and one command per identifier, Build makes the widgets, and commands are
 * bound to actions by name. UpdateControls is then the pass that refreshes everything: visibility
 * first, then buttons and menus, then the tab bar, quick access and page widths. SetResourceName
 * and SetActionList belong before LoadLayout, LoadSettings after it.
 */
#include "ui/ribbon/Kiv.UI.Ribbon.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Files.h"
#include "lib/core/Kiv.StringUtils.h"
#include "ui/controls/Kiv.UI.ImageList.h"
#include "ui/ribbon/Kiv.UI.Ribbon.Markup.h"

#include <QAction>
#include <QActionEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QApplication>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QBuffer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QShortcut>
#include <QDoubleSpinBox>
#include <QStackedWidget>
#include <QTabBar>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>
#include <set>

namespace kiv {

namespace {

constexpr int cLargeIcon = 32;
constexpr int cSmallIcon = 16;
// Small controls are stacked up to this many to a column; a fourth one starts the next column.
constexpr int cSmallRows = 3;
// Fixed height of the page strip in pixels; FitStrip adds to it only when a page has to scroll.
constexpr int cPageHeight = 96;
// Contextual tabs are told apart from the others by colour.
const QColor cContextColor(0x1E, 0x6F, 0xB8);

// Maps an XML element name, letter case included, to its kind. For an unknown name the returned
// rcButton is a mere filler, so the caller has to look at pKnown first.
TRibbonControlKind KindOfElement(const QStringView& pName, bool& pKnown) {
  static const std::map<QString, TRibbonControlKind> kinds = {
      {"Tab", TRibbonControlKind::rcTab},
      {"ContextualTabGroup", TRibbonControlKind::rcContextualTabGroup},
      {"Group", TRibbonControlKind::rcGroup},
      {"Button", TRibbonControlKind::rcButton},
      {"SplitButton", TRibbonControlKind::rcSplitButton},
      {"DropDown", TRibbonControlKind::rcDropDown},
      {"MenuGroup", TRibbonControlKind::rcMenuGroup},
      {"Spinner", TRibbonControlKind::rcSpinner},
      {"ComboBox", TRibbonControlKind::rcComboBox},
      {"RecentItems", TRibbonControlKind::rcRecentItems},
      {"ApplicationMenu", TRibbonControlKind::rcApplicationMenu},
      {"QuickAccessToolbar", TRibbonControlKind::rcQuickAccessToolbar},
      {"HelpButton", TRibbonControlKind::rcHelpButton},
      {"ColorAnchor", TRibbonControlKind::rcColorAnchor}};
  auto found = kinds.find(pName.toString());
  pKnown = found != kinds.end();
  return pKnown ? found->second : TRibbonControlKind::rcButton;
}

// Which elements may stand inside which.
bool MayContain(TRibbonControlKind pParent, TRibbonControlKind pChild, bool pParentIsRoot) {
  using K = TRibbonControlKind;
  // Directly under the root element pParent carries no meaning and is not looked at.
  if (pParentIsRoot)
    return pChild == K::rcTab || pChild == K::rcContextualTabGroup || pChild == K::rcApplicationMenu ||
           pChild == K::rcQuickAccessToolbar || pChild == K::rcHelpButton;
  switch (pParent) {
    case K::rcContextualTabGroup: return pChild == K::rcTab;
    case K::rcTab: return pChild == K::rcGroup;
    case K::rcGroup:
      return pChild == K::rcButton || pChild == K::rcSplitButton || pChild == K::rcDropDown || pChild == K::rcSpinner ||
             pChild == K::rcComboBox || pChild == K::rcColorAnchor;
    case K::rcSplitButton:
    case K::rcDropDown:
    case K::rcApplicationMenu:
      return pChild == K::rcButton || pChild == K::rcMenuGroup || pChild == K::rcRecentItems ||
             pChild == K::rcSplitButton || pChild == K::rcDropDown;
    case K::rcMenuGroup: return pChild == K::rcButton || pChild == K::rcSplitButton || pChild == K::rcDropDown;
    case K::rcQuickAccessToolbar: return pChild == K::rcButton;
    // The remaining kinds, such as buttons, spinners and combo boxes, are leaves: an element
    // nested in one of them makes Parse reject the layout.
    default: return false;
  }
}

// A ribbon button: follows its action like any tool button, and keeps the layout's fallback icon
// and the two-line caption of a large button.
class TRibbonButton : public QToolButton {
public:
  TRibbonButton(bool pLarge, QIcon pFallback, QWidget* pParent)
      : QToolButton(pParent), fLarge(pLarge), fFallback(std::move(pFallback)) {
    setAutoRaise(true);
    // A click leaves the keyboard focus where it was, so a command acts on the control the user
    // was working in.
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(pLarge ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonTextBesideIcon);
    setIconSize(QSize(pLarge ? cLargeIcon : cSmallIcon, pLarge ? cLargeIcon : cSmallIcon));
    // Never squeezed below their captions: a page that does not fit scrolls instead.
    setSizePolicy(QSizePolicy::Minimum, pLarge ? QSizePolicy::Expanding : QSizePolicy::Fixed);
  }
  void SetLabel(const QString& pText) {
    fLabel = pText;
    Adjust();
  }
  bool IsLarge() const { return fLarge; }
  // Icon only, where the page is short of room.
  void SetCompact(bool pCompact) {
    const Qt::ToolButtonStyle style =
        pCompact ? Qt::ToolButtonIconOnly : fLarge ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonTextBesideIcon;
    // Set only on a real change, since a new style makes the button ask for a new layout.
    if (toolButtonStyle() != style) setToolButtonStyle(style);
    // Once the caption is gone the tooltip has to name the button. The line break of a large
    // caption and the access key mark are taken out, so "Paste\n&Special" becomes "Paste Special".
    if (pCompact && toolTip().isEmpty()) setToolTip(QString(text()).replace('\n', ' ').remove('&'));
  }
  // Smaller still: a large button's icon at the small buttons' size.
  void SetSmallIcon(bool pSmall) {
    // Small buttons have the small icon already.
    if (!fLarge) return;
    const int size = pSmall ? cSmallIcon : cLargeIcon;
    if (iconSize().width() != size) setIconSize(QSize(size, size));
  }
  // Derives text, accessible name and icon from the default action, or from the label when there
  // is none. It has to run after each setDefaultAction, which puts the action's own unbroken text
  // and icon on the button.
  void Adjust() {
    // iconText is the action's text without access key and trailing dots, unless the action sets
    // one of its own: "&Open..." gives "Open".
    QString text = defaultAction() ? defaultAction()->iconText() : fLabel;
    if (fLarge) text = BreakAtMiddleBlank(text);
    if (this->text() != text) setText(text);
    // Read out (and found by the accessibility walk) on one line, without access keys.
    const QString name = QString(text).replace('\n', ' ').replace(QRegularExpression("&([^&]|&)"), "\\1");
    if (accessibleName() != name) setAccessibleName(name);
    // The layout's icon steps in only while the action brings none; an action that gets an icon
    // later wins.
    if ((!defaultAction() || defaultAction()->icon().isNull()) && !fFallback.isNull()) setIcon(fFallback);
  }

protected:
  void actionEvent(QActionEvent* pEvent) override {
    // The base class copies the changed action's text and icon onto the button, so Adjust has to
    // follow it to restore the line break and the fallback icon.
    QToolButton::actionEvent(pEvent);
    if (pEvent->type() == QEvent::ActionChanged && pEvent->action() == defaultAction()) Adjust();
  }

private:
  bool fLarge;
  QIcon fFallback;
  QString fLabel;
};

// A ribbon tab's page. When its groups do not fit the width, the groups from the right give up
// their buttons' captions (the tooltips keep them), the small ones first, so that the page fits
// without a scrollbar that would hide the groups' captions.
class TRibbonPageArea : public QScrollArea {
public:
  using QScrollArea::QScrollArea;
  // Starts from full captions and large icons and takes them away step by step until the page's
  // minimum width fits the viewport. Starting afresh lets captions come back when the window
  // grows.
  void Fit() {
    QWidget* page = widget();
    // Changing buttons and layouts in here can resize the area, which would call Fit again from
    // resizeEvent; the flag ends that recursion.
    if (!page || fFitting) return;
    // Fitted again only when the room or the shown buttons changed: the window asks often.
    QString key = QString::number(viewport()->width());
    for (TRibbonButton* b : page->findChildren<TRibbonButton*>())
      key += (b->isHidden() ? QStringLiteral("|-") : QStringLiteral("|+")) + b->text();
    if (key == fFittedFor) {
      // The buttons are still right, but this page may have become the current one since, and the
      // strip's height follows the current page.
      FitStrip();
      return;
    }
    fFittedFor = key;
    fFitting = true;
    std::vector<std::vector<TRibbonButton*>> small;
    std::vector<std::vector<TRibbonButton*>> large;
    for (QFrame* group : page->findChildren<QFrame*>(QString(), Qt::FindDirectChildrenOnly)) {
      // Only group frames carry this property; the separator lines between them are frames as well
      // and are passed over.
      if (!group->property("kivRibbonCommand").isValid()) continue;
      small.emplace_back();
      large.emplace_back();
      for (TRibbonButton* b : group->findChildren<TRibbonButton*>()) {
        (b->IsLarge() ? large.back() : small.back()).push_back(b);
        // Back to the full look first, so that the measuring below does not start from an earlier,
        // narrower state.
        b->SetCompact(false);
        b->SetSmallIcon(false);
      }
    }
    const int room = viewport()->width();
    // The layouts learn of the buttons' new sizes only from a later event: asked afresh here.
    auto fits = [&] {
      for (QFrame* group : page->findChildren<QFrame*>(QString(), Qt::FindDirectChildrenOnly))
        if (QLayout* layout = group->layout()) {
          layout->invalidate();
          layout->activate();
        }
      page->layout()->invalidate();
      page->layout()->activate();
      return page->layout()->minimumSize().width() <= room;
    };
    // With groups A, B and C the small buttons lose their captions in C, then B, then A, and after
    // that the large ones in the same order. The width is measured before each group, so the loop
    // stops as soon as the page fits.
    for (auto* level : {&small, &large})
      for (size_t g = level->size(); g-- > 0 && !fits();)
        for (TRibbonButton* b : (*level)[g]) b->SetCompact(true);
    // The last resort before scrolling: the icons of the large buttons shrink from 32 to 16
    // pixels, again from the right.
    for (size_t g = large.size(); g-- > 0 && !fits();)
      for (TRibbonButton* b : large[g]) b->SetSmallIcon(true);
    // True when even the smallest look is too wide; FitStrip then makes room for the scrollbar.
    fOverflow = !fits();
    FitStrip();
    fFitting = false;
  }

protected:
  void resizeEvent(QResizeEvent* pEvent) override {
    QScrollArea::resizeEvent(pEvent);
    Fit();
  }
  void showEvent(QShowEvent* pEvent) override {
    QScrollArea::showEvent(pEvent);
    Fit();
  }

private:
  // Narrower still, the page scrolls: the strip grows by the scrollbar so that the captions stay.
  void FitStrip() {
    // The pages share one strip, so only the page being shown may set its height. Hidden pages get
    // their turn when showEvent runs Fit.
    if (auto* pages = qobject_cast<QStackedWidget*>(parentWidget()); pages && pages->currentWidget() == this)
      pages->setFixedHeight(cPageHeight + (fOverflow ? horizontalScrollBar()->sizeHint().height() : 0));
  }
  bool fFitting = false;
  bool fOverflow = false;
  QString fFittedFor;
};

// One element of the layout. The elements form a tree kept in one vector, joined by indices rather
// than pointers, because the vector still grows while Parse links them. A command may stand in
// several places and then has several of these.
struct TControl {
  int32_t Command = 0;
  TRibbonControlKind Kind = TRibbonControlKind::rcButton;
  // Bit mask of the application modes the control belongs to, bit n for mode n. The default 1
  // means mode 0.
  uint32_t Modes = 1;
  // Name of a command or action that has to be visible for this control to be visible; empty for
  // no such condition.
  std::string VisibleWith;
  bool Large = false;
  QIcon Icon;
  // Index in Controls, or -1 for an element directly under the root.
  int Parent = -1;
  std::vector<int> Children;
  QWidget* Widget = nullptr; // on the ribbon: button, spinner, combo box, group frame, tab page
  QMenu* Menu = nullptr;     // of split buttons, drop-downs, the application menu and recent items
  // The control's own result from the last ComputeVisible. It can be true below a hidden parent,
  // so IsCommandShown walks up the parents as well.
  bool Visible = false;
  // Command identifier of the enclosing contextual group. 0 stands for an ordinary tab.
  int32_t ContextGroup = 0;  // of tabs
};

} // namespace

struct TKivRibbon::TPrivate {
  TKivRibbon* Self = nullptr;
  std::string ResourceName;
  TRibbonMarkupElementList* Table = nullptr;
  std::function<std::vector<QAction*>()> ActionList;
  std::function<void(TKivRibbonCommand&)> OnCommandCreate;
  std::function<void(TKivRibbonCommand&)> OnCommandDestroy;
  // One entry per identifier, however many controls show it. The commands are held by pointer, so
  // pointers from Command stay valid until the next Clear.
  std::map<int32_t, std::unique_ptr<TKivRibbonCommand>> Commands;
  std::vector<TControl> Controls;
  std::vector<int> Tabs;           // control indices, layout order (contextual ones included)
  std::vector<int32_t> Contexts;   // contextual tab groups, layout order
  std::map<int32_t, TContextAvailability> Availability;
  // Compared with the newly computed tabs, so that the bar is rebuilt only when its set or order
  // of tabs changed.
  std::vector<int> TabsInBar;      // the tabs the bar shows now
  uint32_t Modes = 1;
  bool Minimized = false;
  // The chosen commands, including those without an action, which get no button until they have
  // one.
  std::vector<int32_t> QuickAccess;
  std::map<int32_t, std::vector<std::string>> Recent;
  std::string SettingsFile;
  bool AutoPreserve = false;
  // Set while UpdateControls runs; a nested call returns at once.
  bool Updating = false;

  QWidget* TopRow = nullptr;
  QHBoxLayout* QuickAccessLayout = nullptr;
  QToolButton* ApplicationButton = nullptr;
  QMenu* ApplicationMenu = nullptr;
  QTabBar* Bar = nullptr;
  QToolButton* HelpButton = nullptr;
  QToolButton* MinimizeButton = nullptr;
  QStackedWidget* Pages = nullptr;
  int ApplicationMenuControl = -1;
  std::vector<QToolButton*> QuickAccessButtons;
  // The identifiers and actions the present buttons were made from, kept for comparison with the
  // next state.
  std::vector<std::pair<int32_t, QAction*>> QuickAccessShown;
  // Commands whose creation handler bound them; binding by name leaves them alone.
  std::set<int32_t> HandlerBound;

  // The actions by their names folded, in the list's order: made once for a pass that binds every
  // command by name, which asked the whole list again for each of several hundred commands.
  mutable std::optional<std::unordered_map<std::string, std::vector<QAction*>>> ActionIndex;
  // Keeps the index alive for one scope. Only the outermost scope that built it drops it again, so
  // nested use does not pull the index away from its caller. Beyond that scope the index would go
  // stale as actions come, go or are renamed.
  struct TIndexedActions {
    const TPrivate& D;
    bool Owner = false;
    explicit TIndexedActions(const TPrivate& pD) : D(pD) {
      if (D.ActionIndex || !D.ActionList) return;
      Owner = true;
      D.IndexActions();
    }
    ~TIndexedActions() {
      if (Owner) D.ActionIndex.reset();
    }
    TIndexedActions(const TIndexedActions&) = delete;
    TIndexedActions& operator=(const TIndexedActions&) = delete;
  };
  // Rebuilds the index from the current list, replacing an existing one. Actions with the same
  // folded name keep the list's order, so the first match is the same as in a plain search.
  void IndexActions() const {
    ActionIndex.emplace();
    for (QAction* a : ActionList())
      if (a) (*ActionIndex)[LowerCaseText(a->objectName().toStdString())].push_back(a);
  }
  QAction* FindAction(const std::string& pName) const {
    if (!ActionList || pName.empty()) return nullptr;
    // Outside an indexing scope the list is searched directly, at a cost that grows with its
    // length.
    if (!ActionIndex) {
      for (QAction* a : ActionList())
        if (a && SameText(a->objectName().toStdString(), pName)) return a;
      return nullptr;
    }
    if (auto found = ActionIndex->find(LowerCaseText(pName)); found != ActionIndex->end())
      for (QAction* a : found->second)
        if (SameText(a->objectName().toStdString(), pName)) return a;
    if (IsAscii(pName)) return nullptr;
    // Beyond ASCII, lower case and the comparison ignoring case may fold apart: the list decides.
    for (QAction* a : ActionList())
      if (a && SameText(a->objectName().toStdString(), pName)) return a;
    return nullptr;
  }
  // Text of a command for tabs, groups and menus: the action's text if it has any, else the
  // layout's label, else the command's name. An unknown identifier gives an empty text.
  QString Caption(int32_t pID) const {
    TKivRibbonCommand* c = Self->Command(pID);
    if (!c) return {};
    if (c->Action && !c->Action->text().isEmpty()) return c->Action->iconText();
    return QString::fromStdString(c->Label.empty() ? c->Name : c->Label);
  }
  bool HasAction(int32_t pID) const {
    TKivRibbonCommand* c = Self->Command(pID);
    return c && c->Action;
  }

  void Clear();
  bool Parse(const QByteArray& pXml, std::string& pError);
  void Build();
  QWidget* BuildGroup(int pGroup, QWidget* pPage);
  QWidget* BuildControl(int pControl, QWidget* pParent);
  void FillMenu(QMenu* pMenu, int pControl);
  void FillRecentMenu(int pControl);
  bool ComputeVisible(int pControl);
  void UpdateBar();
  void UpdateQuickAccess();
  void Preserve();
  void AddContextMenu(QWidget* pWidget, int32_t pCommand);

  // 0: no key tips; 1: on the tabs; 2: on the selected tab's commands.
  int KeyTipLevel = 0;
  bool AltAlone = false;
  struct TKeyTip {
    QString Text;
    QPointer<QWidget> Target;
    std::function<void()> Run;
    QPointer<QLabel> Label;
  };
  std::vector<TKeyTip> KeyTips;
  void ShowKeyTipLevel(int pLevel);
  void ClearKeyTips();
  bool TypeKeyTip(const QString& pText);
};

void TKivRibbon::TPrivate::Clear() {
  // The handler is called while the command objects still exist; they are released further down.
  for (auto& [id, command] : Commands)
    if (OnCommandDestroy) OnCommandDestroy(*command);
  for (TControl& c : Controls) delete c.Menu;
  // Pages go through the event loop, so a control on them that is still inside one of its own
  // signals is not destroyed under it. The buttons, frames and spinners are children of the pages
  // and go along.
  for (int tab : Tabs)
    if (QWidget* page = Controls[static_cast<size_t>(tab)].Widget) page->deleteLater();
  Controls.clear();
  Tabs.clear();
  Contexts.clear();
  Availability.clear();
  TabsInBar.clear();
  QuickAccessShown.clear();
  Commands.clear();
  ApplicationMenuControl = -1;
  if (Bar) {
    // Each removal can change the current tab. With signals blocked the page switching does not
    // run for tabs whose controls are already gone.
    const bool blocked = Bar->blockSignals(true);
    while (Bar->count() > 0) Bar->removeTab(0);
    Bar->blockSignals(blocked);
  }
  ApplicationMenu->clear();
}

// Reads the layout into Controls, Tabs, Contexts and Commands without making widgets. It stops at
// the first error with a message in pError and leaves what was read so far, which LoadLayout then
// clears away.
bool TKivRibbon::TPrivate::Parse(const QByteArray& pXml, std::string& pError) {
  QXmlStreamReader xml(pXml);
  // Indices of the open elements, innermost last. The root is entered as -1, which thereby becomes
  // the Parent of the top-level controls.
  std::vector<int> stack;
  bool sawRoot = false;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement()) {
      if (!sawRoot) {
        if (xml.name() != QLatin1String("Ribbon")) {
          pError = "The ribbon layout must begin with the element Ribbon.";
          return false;
        }
        sawRoot = true;
        stack.push_back(-1);
        continue;
      }
      bool known = false;
      TRibbonControlKind kind = KindOfElement(xml.name(), known);
      // An end tag pops one entry, so the back of the stack is the element that encloses this one.
      const int parent = stack.back();
      if (!known || !MayContain(parent < 0 ? kind : Controls[static_cast<size_t>(parent)].Kind, kind, parent < 0)) {
        pError = "The ribbon layout has the element " + xml.name().toString().toStdString() + " in a wrong place (line " +
                 std::to_string(xml.lineNumber()) + ").";
        return false;
      }
      const QXmlStreamAttributes attributes = xml.attributes();
      const std::string name = attributes.value("Command").toString().toStdString();
      TRibbonMarkupElement element;
      // The layout names commands, the rest of the ribbon works with identifiers; the table
      // translates. Without a table the very first command is refused, hence SetResourceName
      // before loading.
      if (!Table || !Table->TryGetItemByName(name, element)) {
        pError = "The ribbon layout names the command \"" + name + "\", which the command table " + ResourceName +
                 " lacks (line " + std::to_string(xml.lineNumber()) + ").";
        return false;
      }
      TControl control;
      control.Command = element.ID;
      control.Kind = kind;
      control.Parent = parent;
      control.Large = attributes.value("Size") == QLatin1String("Large");
      control.VisibleWith = attributes.value("VisibleWith").toString().toStdString();
      if (attributes.hasAttribute("Icon")) control.Icon = TKivIcons::Get(attributes.value("Icon").toString().toStdString());
      if (attributes.hasAttribute("Modes")) {
        // The attribute replaces the default mask. "0 2" gives binary 101, which is 5; a present
        // but empty attribute leaves 0, which matches no mode and hides the control in all of
        // them.
        control.Modes = 0;
        for (const QString& m : attributes.value("Modes").toString().split(' ', Qt::SkipEmptyParts)) {
          bool ok = false;
          const int mode = m.toInt(&ok);
          // The mask has 32 bits, so 31 is the highest mode that can be shifted into it.
          if (!ok || mode < 0 || mode > 31) {
            pError = "The ribbon layout has the mode \"" + m.toStdString() + "\" (line " +
                     std::to_string(xml.lineNumber()) + ").";
            return false;
          }
          control.Modes |= 1u << mode;
        }
      }
      if (kind == TRibbonControlKind::rcTab && parent >= 0)
        control.ContextGroup = Controls[static_cast<size_t>(parent)].Command;
      // The first element of a command fixes its Kind; later ones share the object. A later Label
      // still replaces an earlier one.
      auto& command = Commands[element.ID];
      if (!command) {
        command = std::make_unique<TKivRibbonCommand>();
        command->ID = element.ID;
        command->Name = element.Name;
        command->Kind = kind;
      }
      if (attributes.hasAttribute("Label")) command->Label = attributes.value("Label").toString().toStdString();
      // The index the control is about to get. References into Controls do not outlive the
      // push_back that follows, so the parent is looked up again by index.
      const int index = static_cast<int>(Controls.size());
      Controls.push_back(std::move(control));
      if (parent >= 0) {
        Controls[static_cast<size_t>(parent)].Children.push_back(index);
        auto& siblings = Commands[Controls[static_cast<size_t>(parent)].Command]->Children;
        // A command listed twice under the same parent command is entered among its children once.
        if (std::find(siblings.begin(), siblings.end(), element.ID) == siblings.end()) siblings.push_back(element.ID);
      }
      if (kind == TRibbonControlKind::rcTab) Tabs.push_back(index);
      if (kind == TRibbonControlKind::rcContextualTabGroup) {
        Contexts.push_back(element.ID);
        // Contextual tabs start out hidden until SetContextAvailability says otherwise.
        Availability[element.ID] = TContextAvailability::caNotAvailable;
      }
      if (kind == TRibbonControlKind::rcApplicationMenu) ApplicationMenuControl = index;
      // A toolbar in the layout replaces the former list of quick access commands; a layout
      // without one leaves that list as it is.
      if (kind == TRibbonControlKind::rcQuickAccessToolbar) QuickAccess.clear();
      if (parent >= 0 && Controls[static_cast<size_t>(parent)].Kind == TRibbonControlKind::rcQuickAccessToolbar)
        QuickAccess.push_back(element.ID);
      stack.push_back(index);
    } else if (xml.isEndElement()) {
      // Start and end tags balance, the root's -1 included.
      if (!stack.empty()) stack.pop_back();
    }
  }
  // The reader also reports its end after an error, so leaving the loop does not yet mean the
  // whole layout was read.
  if (xml.hasError()) {
    pError = "The ribbon layout cannot be read: " + xml.errorString().toStdString() + " (line " +
             std::to_string(xml.lineNumber()) + ").";
    return false;
  }
  if (!sawRoot) {
    pError = "The ribbon layout is empty.";
    return false;
  }
  return true;
}

void TKivRibbon::TPrivate::AddContextMenu(QWidget* pWidget, int32_t pCommand) {
  // The menu is made anew for each request, so its entries reflect the state at that moment. The
  // connection has the widget as its context and ends with it.
  pWidget->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(pWidget, &QWidget::customContextMenuRequested, pWidget, [this, pWidget, pCommand](const QPoint& p) {
    QMenu menu;
    const bool inQuickAccess = std::find(QuickAccess.begin(), QuickAccess.end(), pCommand) != QuickAccess.end();
    QAction* quick = menu.addAction(inQuickAccess ? "Remove from Quick Access Toolbar" : "Add to Quick Access Toolbar");
    // UpdateQuickAccess leaves out commands without an action, so adding one would show nothing.
    quick->setEnabled(HasAction(pCommand));
    QAction* minimize = menu.addAction("Minimize the Ribbon");
    minimize->setCheckable(true);
    minimize->setChecked(Minimized);
    // Null when the menu is dismissed, which matches neither entry below.
    QAction* chosen = menu.exec(pWidget->mapToGlobal(p));
    if (chosen == quick) {
      if (inQuickAccess) Self->RemoveFromQuickAccess(pCommand);
      else Self->AddToQuickAccess(pCommand);
    } else if (chosen == minimize) {
      Self->SetMinimized(!Minimized);
    }
  });
}

// Makes the widget for one control of a group and records it in the control. Texts, actions and
// menu entries are left to UpdateControls.
QWidget* TKivRibbon::TPrivate::BuildControl(int pControl, QWidget* pParent) {
  TControl& c = Controls[static_cast<size_t>(pControl)];
  TKivRibbonCommand* command = Self->Command(c.Command);
  using K = TRibbonControlKind;
  switch (c.Kind) {
    case K::rcSpinner: {
      auto* spin = new QDoubleSpinBox(pParent);
      spin->setObjectName(QString::fromStdString(command->Name));
      spin->setDecimals(0);
      // A double holds whole numbers exactly up to about 9.007e15, so within this range and
      // without decimals no value is rounded.
      spin->setRange(0, 1e15);
      spin->setMaximumWidth(110);
      spin->setFocusPolicy(Qt::StrongFocus);
      // Code that holds the command reaches the editor through this pointer. If the command stands
      // in the layout twice, the spinner built last is the one recorded.
      command->SpinBox = spin;
      c.Widget = spin;
      return spin;
    }
    case K::rcComboBox: {
      auto* combo = new QComboBox(pParent);
      combo->setObjectName(QString::fromStdString(command->Name));
      combo->setMaximumWidth(110);
      command->ComboBox = combo;
      c.Widget = combo;
      return combo;
    }
    default: break;
  }
  auto* button = new TRibbonButton(c.Large, c.Icon, pParent);
  button->setObjectName(QString::fromStdString(command->Name));
  button->setProperty("kivRibbonCommand", c.Command);
  c.Widget = button;
  if (c.Kind == K::rcSplitButton || c.Kind == K::rcDropDown) {
    c.Menu = new QMenu(button);
    button->setMenu(c.Menu);
    // A split button runs its default action on a click and opens the menu from its arrow; a
    // drop-down has no action of its own and opens the menu at once.
    button->setPopupMode(c.Kind == K::rcSplitButton ? QToolButton::MenuButtonPopup : QToolButton::InstantPopup);
  }
  AddContextMenu(button, c.Command);
  return button;
}

// Lays the group's controls out from left to right: a large one takes the full height, small ones
// fill columns of three. One large and four small controls give the large one, a column of three
// and a column of one. The caption stays empty until UpdateControls sets it.
QWidget* TKivRibbon::TPrivate::BuildGroup(int pGroup, QWidget* pPage) {
  TControl& g = Controls[static_cast<size_t>(pGroup)];
  auto* frame = new QFrame(pPage);
  frame->setObjectName(QString::fromStdString(Self->Command(g.Command)->Name));
  // Marks the frame as a group; Fit looks for this property to tell groups from separators.
  frame->setProperty("kivRibbonCommand", g.Command);
  auto* outer = new QVBoxLayout(frame);
  outer->setContentsMargins(4, 2, 4, 1);
  outer->setSpacing(0);
  auto* body = new QHBoxLayout;
  body->setSpacing(2);
  body->setContentsMargins(0, 0, 0, 0);
  outer->addLayout(body, 1);
  QVBoxLayout* column = nullptr;
  int row = 0;
  for (int child : g.Children) {
    TControl& c = Controls[static_cast<size_t>(child)];
    QWidget* w = BuildControl(child, frame);
    if (c.Large) {
      // The stretch pushes a column that is not full to the top. Ending the column here also keeps
      // small controls after a large one from landing to its left.
      if (column) column->addStretch(1);
      column = nullptr;
      body->addWidget(w);
      continue;
    }
    // A new column starts after a large control, at the beginning, or when the current one has
    // three rows.
    if (!column || row == cSmallRows) {
      if (column) column->addStretch(1);
      column = new QVBoxLayout;
      column->setSpacing(0);
      column->setContentsMargins(0, 0, 0, 0);
      body->addLayout(column);
      row = 0;
    }
    column->addWidget(w, 0, Qt::AlignLeft);
    ++row;
  }
  if (column) column->addStretch(1);
  auto* caption = new QLabel(frame);
  // UpdateControls finds the label by this name to set the group's text, so the two have to agree.
  caption->setObjectName("GroupCaption");
  caption->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
  QPalette p = caption->palette();
  p.setColor(QPalette::WindowText, p.color(QPalette::Disabled, QPalette::WindowText));
  caption->setPalette(p);
  outer->addWidget(caption);
  g.Widget = frame;
  return frame;
}

// Makes one scrolling page per tab, hidden behind the stack until its tab is selected. Runs once
// after Parse, when Controls no longer grows and references into it hold.
void TKivRibbon::TPrivate::Build() {
  for (int tab : Tabs) {
    TControl& t = Controls[static_cast<size_t>(tab)];
    auto* scroll = new TRibbonPageArea(Pages);
    scroll->setObjectName(QString::fromStdString(Self->Command(t.Command)->Name));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* page = new QWidget(scroll);
    page->setObjectName("RibbonPageContent");
    page->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(0);
    for (int group : t.Children) {
      row->addWidget(BuildGroup(group, page));
      // Each group is followed directly by its separator. UpdateControls counts on that position
      // when it hides a group together with its line.
      auto* line = new QFrame(page);
      line->setFrameShape(QFrame::VLine);
      line->setFrameShadow(QFrame::Sunken);
      line->setObjectName("GroupSeparator");
      row->addWidget(line);
    }
    row->addStretch(1);
    scroll->setWidget(page);
    t.Widget = scroll;
    Pages->addWidget(scroll);
  }
  for (size_t i = 0; i < Controls.size(); ++i)
    if (Controls[i].Kind == TRibbonControlKind::rcHelpButton) {
      // The help button belongs to the top row and outlives layouts; a layout merely lends it a
      // command.
      Controls[i].Widget = HelpButton;
      HelpButton->setProperty("kivRibbonCommand", Controls[i].Command);
    }
}

// Refills the submenu of recent items. Does nothing while FillMenu has not made the menu yet; the
// texts wait in Recent until then.
void TKivRibbon::TPrivate::FillRecentMenu(int pControl) {
  TControl& c = Controls[static_cast<size_t>(pControl)];
  if (!c.Menu) return;
  c.Menu->clear();
  TKivRibbonCommand* command = Self->Command(c.Command);
  const std::vector<std::string>& items = Recent[c.Command];
  for (size_t i = 0; i < items.size(); ++i) {
    QString text = QString::fromStdString(items[i]);
    // The first nine items get their number as access key: "notes.txt" in first place becomes "&1
    // notes.txt". Passing both texts to a single arg call keeps a "%2" inside a file name from
    // being taken for a placeholder.
    QAction* item = c.Menu->addAction(QStringLiteral("&%1 %2").arg(i < 9 ? QString::number(i + 1) : QString(), text));
    QObject::connect(item, &QAction::triggered, Self, [command, text] {
      if (!command->Action) return;
      // One action serves all the items, so the chosen text travels in its data and has to be
      // there before the trigger.
      command->Action->setData(text);
      command->Action->trigger();
    });
  }
  c.Menu->setEnabled(!items.empty());
}

// Appends the visible children of a control to a menu and goes down into groups and submenus. The
// caller clears the menu first, otherwise entries would pile up with each update.
void TKivRibbon::TPrivate::FillMenu(QMenu* pMenu, int pControl) {
  using K = TRibbonControlKind;
  for (int child : Controls[static_cast<size_t>(pControl)].Children) {
    TControl& c = Controls[static_cast<size_t>(child)];
    // Computed afresh rather than read from Visible. A button that passes has an action, so the
    // pointer added below is not null.
    if (!ComputeVisible(child)) continue;
    TKivRibbonCommand* command = Self->Command(c.Command);
    switch (c.Kind) {
      case K::rcButton:
        pMenu->addAction(command->Action);
        break;
      case K::rcMenuGroup:
        pMenu->addSection(Caption(c.Command));
        // A menu group has no menu of its own: its commands go into the same menu below a section
        // heading.
        FillMenu(pMenu, child);
        break;
      case K::rcRecentItems:
        // Made once without a parent and used again on later fills; Clear or the destructor
        // deletes it.
        if (!c.Menu) c.Menu = new QMenu;
        c.Menu->setTitle(Caption(c.Command));
        c.Menu->setObjectName(QString::fromStdString(command->Name));
        pMenu->addMenu(c.Menu);
        FillRecentMenu(child);
        break;
      case K::rcSplitButton:
      case K::rcDropDown: {
        QMenu* sub = pMenu->addMenu(c.Icon, Caption(c.Command));
        sub->setObjectName(QString::fromStdString(command->Name));
        FillMenu(sub, child);
        break;
      }
      default: break;
    }
  }
}

// Works out whether a control is visible by itself and stores it in Visible. Modes and VisibleWith
// are asked first; then leaves follow their action and containers need at least one visible child.
// A button without an action is hidden, and so a group with nothing but such buttons disappears
// too.
bool TKivRibbon::TPrivate::ComputeVisible(int pControl) {
  TControl& c = Controls[static_cast<size_t>(pControl)];
  using K = TRibbonControlKind;
  bool visible = (c.Modes & Modes) != 0;
  if (visible && !c.VisibleWith.empty()) {
    // A command of that name comes first, even when it has no action, which hides the control.
    // Only if there is no such command is the action list searched.
    TKivRibbonCommand* with = Self->CommandByName(c.VisibleWith);
    QAction* action = with ? with->Action : FindAction(c.VisibleWith);
    visible = action && action->isVisible();
  }
  if (visible) {
    TKivRibbonCommand* command = Self->Command(c.Command);
    switch (c.Kind) {
      case K::rcButton:
      case K::rcColorAnchor:
      case K::rcHelpButton:
      case K::rcRecentItems: visible = command->Action && command->Action->isVisible(); break;
      case K::rcSpinner:
      // The editors need no action: once mode and VisibleWith allow it, they are shown.
      case K::rcComboBox: visible = true; break;
      default: {
        bool any = false;
        // The recursive call stands left of the "or" on purpose. The other way round it would be
        // skipped after the first visible child, and the later children would keep an old Visible.
        for (int child : c.Children) any = ComputeVisible(child) || any;
        visible = any;
        break;
      }
    }
  } else {
    // The children are still computed, so that their own Visible is up to date although the parent
    // is hidden.
    for (int child : c.Children) ComputeVisible(child);
  }
  c.Visible = visible;
  return visible;
}

// Brings the bar in line with the visible tabs and the available contextual groups, keeps the
// selection where possible and shows the matching page. It reads Visible, so ComputeVisible has to
// have run before.
void TKivRibbon::TPrivate::UpdateBar() {
  std::vector<int> tabs;
  for (int tab : Tabs) {
    const TControl& t = Controls[static_cast<size_t>(tab)];
    if (!t.Visible) continue;
    if (t.ContextGroup && Availability[t.ContextGroup] == TContextAvailability::caNotAvailable) continue;
    tabs.push_back(tab);
  }
  // Contextual tabs stand after the others.
  std::stable_partition(tabs.begin(), tabs.end(), [this](int t) { return Controls[static_cast<size_t>(t)].ContextGroup == 0; });
  // Read before the tabs are removed, since the removal changes the current index.
  const int32_t selected = Self->SelectedTab();
  const bool blocked = Bar->blockSignals(true);
  if (tabs != TabsInBar) {
    while (Bar->count() > 0) Bar->removeTab(0);
    for (int tab : tabs) {
      const TControl& t = Controls[static_cast<size_t>(tab)];
      const int index = Bar->addTab(Caption(t.Command));
      Bar->setTabData(index, t.Command);
      if (t.ContextGroup) {
        Bar->setTabTextColor(index, cContextColor);
        Bar->setTabToolTip(index, Caption(t.ContextGroup));
      }
    }
    TabsInBar = tabs;
    // Falls back to the first tab when the selected one has gone. If 10, 20 and 30 were shown with
    // 30 selected and 20 disappears, 30 is found again at index 1; if 30 itself disappears, 10 is
    // selected.
    int restore = 0;
    for (int i = 0; i < Bar->count(); ++i)
      if (Bar->tabData(i).toInt() == selected) restore = i;
    // An empty bar has no current tab, which Qt expresses as -1.
    Bar->setCurrentIndex(Bar->count() ? restore : -1);
  } else {
    // Same tabs, but an action may have changed its text.
    for (int i = 0; i < Bar->count(); ++i) Bar->setTabText(i, Caption(Bar->tabData(i).toInt()));
  }
  Bar->blockSignals(blocked);
  // The bar's signals were blocked above, so its handler did not switch the page and it has to be
  // done here.
  const int current = Bar->currentIndex();
  if (current >= 0) {
    for (int tab : Tabs)
      if (Controls[static_cast<size_t>(tab)].Command == Bar->tabData(current).toInt())
        Pages->setCurrentWidget(Controls[static_cast<size_t>(tab)].Widget);
  }
  Pages->setVisible(!Minimized && Bar->count() > 0);
}

void TKivRibbon::TPrivate::UpdateQuickAccess() {
  std::vector<std::pair<int32_t, QAction*>> shown;
  // Commands unknown to this layout or without an action are passed over, yet remain in
  // QuickAccess.
  for (int32_t id : QuickAccess)
    if (TKivRibbonCommand* command = Self->Command(id); command && command->Action) shown.emplace_back(id, command->Action);
  // Update passes are frequent; the buttons are remade only when a command or its action changed.
  if (shown == QuickAccessShown) return;
  QuickAccessShown = shown;
  // The button asking for its own removal is still in its signal: it goes once that returns.
  for (QToolButton* b : QuickAccessButtons) {
    b->hide();
    QuickAccessLayout->removeWidget(b);
    b->deleteLater();
  }
  QuickAccessButtons.clear();
  for (auto [id, action] : shown) {
    TKivRibbonCommand* command = Self->Command(id);
    QIcon fallback;
    // If several controls of the command have an icon, the last one in the layout is taken.
    for (const TControl& c : Controls)
      if (c.Command == id && !c.Icon.isNull()) fallback = c.Icon;
    auto* b = new TRibbonButton(false, fallback, TopRow);
    b->setObjectName(QString::fromStdString("QuickAccess" + command->Name));
    b->setDefaultAction(action);
    b->Adjust();
    // Asked after Adjust, which may have put in the fallback icon. Without either icon the button
    // shows its text instead of a blank.
    b->setToolButtonStyle(b->icon().isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
    b->setProperty("kivRibbonCommand", id);
    AddContextMenu(b, id);
    QuickAccessLayout->addWidget(b);
    QuickAccessButtons.push_back(b);
  }
}

// Writes the settings after a change by the user, if that is switched on. A failure is logged and
// goes no further, so minimising the ribbon still works when the file cannot be written.
void TKivRibbon::TPrivate::Preserve() {
  if (!AutoPreserve || SettingsFile.empty()) return;
  try {
    Self->SaveSettings();
  } catch (const std::exception& e) {
    TDebug::LogException(e);
  }
}

// Makes the parts that do not depend on a layout: the top row with application button, quick
// access, tab bar, help and minimise buttons, and the stack of pages below. Tabs, pages and
// commands come with LoadLayout.
TKivRibbon::TKivRibbon(QWidget* pParent) : QWidget(pParent), d(std::make_unique<TPrivate>()) {
  d->Self = this;
  setObjectName("Ribbon");
  setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  d->TopRow = new QWidget(this);
  d->TopRow->setObjectName("RibbonTopRow");
  auto* top = new QHBoxLayout(d->TopRow);
  top->setContentsMargins(2, 2, 2, 0);
  top->setSpacing(2);
  d->ApplicationButton = new QToolButton(d->TopRow);
  d->ApplicationButton->setObjectName("ApplicationMenuButton");
  d->ApplicationButton->setText("File");
  d->ApplicationButton->setPopupMode(QToolButton::InstantPopup);
  d->ApplicationButton->setFocusPolicy(Qt::NoFocus);
  d->ApplicationButton->setStyleSheet(
      "QToolButton { background: #1E6FB8; color: white; border: none; padding: 4px 14px; font-weight: bold; }"
      "QToolButton::menu-indicator { image: none; width: 0px; }"
      "QToolButton:hover { background: #2B80CC; }");
  d->ApplicationMenu = new QMenu(d->ApplicationButton);
  d->ApplicationMenu->setObjectName("ApplicationMenu");
  d->ApplicationButton->setMenu(d->ApplicationMenu);
  top->addWidget(d->ApplicationButton);
  // Empty at first; UpdateQuickAccess adds and removes the buttons.
  d->QuickAccessLayout = new QHBoxLayout;
  d->QuickAccessLayout->setSpacing(0);
  top->addLayout(d->QuickAccessLayout);
  d->Bar = new QTabBar(d->TopRow);
  d->Bar->setObjectName("RibbonTabs");
  d->Bar->setDrawBase(false);
  d->Bar->setExpanding(false);
  d->Bar->setFocusPolicy(Qt::NoFocus);
  d->Bar->installEventFilter(this);
  // Alt and the key tips' letters reach the ribbon wherever the focus is in its window.
  qApp->installEventFilter(this);
  top->addWidget(d->Bar, 1, Qt::AlignBottom);
  d->HelpButton = new QToolButton(d->TopRow);
  d->HelpButton->setObjectName("RibbonHelpButton");
  d->HelpButton->setAutoRaise(true);
  d->HelpButton->setFocusPolicy(Qt::NoFocus);
  d->HelpButton->setIcon(TKivIcons::Get("help-browser"));
  // Stays hidden unless a layout has a help button whose action is visible.
  d->HelpButton->hide();
  top->addWidget(d->HelpButton);
  d->MinimizeButton = new QToolButton(d->TopRow);
  d->MinimizeButton->setObjectName("RibbonMinimizeButton");
  d->MinimizeButton->setAutoRaise(true);
  d->MinimizeButton->setFocusPolicy(Qt::NoFocus);
  d->MinimizeButton->setArrowType(Qt::UpArrow);
  d->MinimizeButton->setToolTip("Minimize the Ribbon (Ctrl+F1)");
  connect(d->MinimizeButton, &QToolButton::clicked, this, [this] { SetMinimized(!d->Minimized); });
  top->addWidget(d->MinimizeButton);
  layout->addWidget(d->TopRow);
  auto* toggle = new QShortcut(QKeySequence("Ctrl+F1"), this);
  // Works with the focus anywhere in the window, not just on the ribbon.
  toggle->setContext(Qt::WindowShortcut);
  connect(toggle, &QShortcut::activated, this, [this] { SetMinimized(!d->Minimized); });

  d->Pages = new QStackedWidget(this);
  d->Pages->setObjectName("RibbonPages");
  // The element below which the commands' controls are looked for by their captions.
  d->Pages->setAccessibleName("Ribbon");
  d->Pages->setFixedHeight(cPageHeight);
  d->Pages->setAutoFillBackground(true);
  QPalette p = d->Pages->palette();
  p.setColor(QPalette::Window, p.color(QPalette::Base));
  d->Pages->setPalette(p);
  layout->addWidget(d->Pages);
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  layout->addWidget(line);

  connect(d->Bar, &QTabBar::currentChanged, this, [this](int pIndex) {
    // The index is -1 when the last tab goes; there is no page to show then.
    if (pIndex < 0) return;
    const int32_t id = d->Bar->tabData(pIndex).toInt();
    for (int tab : d->Tabs)
      if (d->Controls[static_cast<size_t>(tab)].Command == id) d->Pages->setCurrentWidget(d->Controls[static_cast<size_t>(tab)].Widget);
  });
}

TKivRibbon::~TKivRibbon() {
  // The commands are still alive here; they go with d after this body.
  if (d->OnCommandDestroy)
    for (auto& [id, command] : d->Commands) d->OnCommandDestroy(*command);
  // The recent items menus have no parent, so nothing else would delete them. The other menus are
  // children of their buttons.
  for (TControl& c : d->Controls)
    if (c.Kind == TRibbonControlKind::rcRecentItems) delete c.Menu;
}

void TKivRibbon::SetResourceName(const std::string& pResourceName) {
  d->ResourceName = pResourceName;
  // Looked up once, now: a table registered under this name later is not noticed until the name is
  // set again.
  d->Table = TRibbonMarkupElementList::LookupListByResourceName(pResourceName);
}
const std::string& TKivRibbon::ResourceName() const { return d->ResourceName; }
// The function is kept, not its result, and is asked again for each search or index, so it should
// return the list as it is at that time.
void TKivRibbon::SetActionList(std::function<std::vector<QAction*>()> pActions) { d->ActionList = std::move(pActions); }
void TKivRibbon::SetOnCommandCreate(std::function<void(TKivRibbonCommand&)> pHandler) {
  d->OnCommandCreate = std::move(pHandler);
}
void TKivRibbon::SetOnCommandDestroy(std::function<void(TKivRibbonCommand&)> pHandler) {
  d->OnCommandDestroy = std::move(pHandler);
}

// Replaces the layout. The old one is cleared before the new one is parsed, so after a failure the
// ribbon has no commands rather than the former ones. The creation handler runs once per command,
// after the widgets exist, and can therefore use the command's spinner or combo box.
bool TKivRibbon::LoadLayout(const QByteArray& pXml, std::string* pError) {
  d->Clear();
  std::string error;
  if (!d->Parse(pXml, error)) {
    d->Controls.clear();
    d->Tabs.clear();
    d->Contexts.clear();
    d->Commands.clear();
    d->ApplicationMenuControl = -1;
    TDebug::Log("TKivRibbon.LoadLayout: " + error);
    if (pError) *pError = error;
    return false;
  }
  d->Build();
  d->HandlerBound.clear();
  {
    TPrivate::TIndexedActions indexed(*d);
    for (auto& [id, command] : d->Commands) {
      QAction* byName = d->FindAction(command->Name);
      // Set before the handler is called, which can thus see the action found by name and keep or
      // replace it.
      command->Action = byName;
      if (d->OnCommandCreate) d->OnCommandCreate(*command);
      // A handler that leaves the action alone, or sets the same one, does not count as binding;
      // Rebind goes on looking such a command up by name.
      if (command->Action == byName) continue;
      d->HandlerBound.insert(id);
      // The handler may have added actions that later commands find by name.
      if (d->ActionIndex) d->IndexActions();
    }
  }
  // After the binding, because visibility, texts and menus all depend on the actions.
  UpdateControls();
  return true;
}

// Looks the actions up by name again, for use when the action list has changed. A command whose
// action is no longer listed loses it and is hidden by the update.
void TKivRibbon::Rebind() {
  {
    TPrivate::TIndexedActions indexed(*d);
    for (auto& [id, command] : d->Commands) {
      if (d->HandlerBound.count(id)) continue;
      command->Action = d->FindAction(command->Name);
    }
  }
  UpdateControls();
}

// Refreshes the whole ribbon from the current state of the actions. A call that arrives while one
// is running is dropped, not queued.
void TKivRibbon::UpdateControls() {
  if (d->Updating) return;
  d->Updating = true;
  using K = TRibbonControlKind;
  {
    TPrivate::TIndexedActions indexed(*d);
    // Only the top-level controls are started here; ComputeVisible reaches the rest through their
    // children.
    for (size_t i = 0; i < d->Controls.size(); ++i)
      if (d->Controls[i].Parent < 0) d->ComputeVisible(static_cast<int>(i));
  }
  for (size_t i = 0; i < d->Controls.size(); ++i) {
    TControl& c = d->Controls[i];
    TKivRibbonCommand* command = Command(c.Command);
    switch (c.Kind) {
      case K::rcButton:
      case K::rcColorAnchor:
      case K::rcSplitButton:
      case K::rcDropDown:
      case K::rcHelpButton: {
        auto* button = qobject_cast<QToolButton*>(c.Widget);
        // Controls that live in a menu have no widget of their own; FillMenu takes care of them.
        if (!button) break;
        // Menus of the ribbon's own buttons only (the application menu is filled below).
        const bool onRibbon = c.Parent >= 0 && d->Controls[static_cast<size_t>(c.Parent)].Kind == K::rcGroup;
        if (c.Kind == K::rcSplitButton && c.Menu) {
          c.Menu->clear();
          d->FillMenu(c.Menu, static_cast<int>(i));
          // A click on a split button runs its first visible direct button. If the first child is
          // hidden and the second is not, the second becomes the default; entries inside a menu
          // group are not considered.
          QAction* first = nullptr;
          for (int child : c.Children)
            if (d->Controls[static_cast<size_t>(child)].Visible && d->Controls[static_cast<size_t>(child)].Kind == K::rcButton) {
              first = Command(d->Controls[static_cast<size_t>(child)].Command)->Action;
              break;
            }
          if (button->defaultAction() != first) {
            button->setDefaultAction(first);
            // Set again after the action, so that the button keeps the ribbon's menu and its arrow
            // whatever the new action brings along.
            button->setMenu(c.Menu);
            button->setPopupMode(QToolButton::MenuButtonPopup);
          }
          // Only BuildControl gives a split button or drop-down a Menu, and the widget it makes
          // there is a TRibbonButton, which is what the cast relies on.
          static_cast<TRibbonButton*>(button)->Adjust();
        } else if (c.Kind == K::rcDropDown && c.Menu) {
          c.Menu->clear();
          d->FillMenu(c.Menu, static_cast<int>(i));
          static_cast<TRibbonButton*>(button)->SetLabel(d->Caption(c.Command));
        } else if (command->Action && button->defaultAction() != command->Action) {
          button->setDefaultAction(command->Action);
          // The help button is a plain tool button and comes through here as well, hence the
          // checked cast.
          if (auto* rb = dynamic_cast<TRibbonButton*>(button)) rb->Adjust();
        } else if (!command->Action) {
          if (auto* rb = dynamic_cast<TRibbonButton*>(button)) rb->SetLabel(d->Caption(c.Command));
        }
        if (onRibbon || c.Kind == K::rcHelpButton) button->setVisible(c.Visible);
        break;
      }
      case K::rcSpinner:
      case K::rcComboBox:
        if (c.Widget) c.Widget->setVisible(c.Visible);
        break;
      case K::rcGroup:
        if (c.Widget) {
          c.Widget->setVisible(c.Visible);
          if (auto* caption = c.Widget->findChild<QLabel*>("GroupCaption")) caption->setText(d->Caption(c.Command));
          // The separator after the group goes with it.
          if (auto* layout = c.Widget->parentWidget() ? c.Widget->parentWidget()->layout() : nullptr) {
            // Build places the separator directly after its group, so it is the next item in the
            // page's layout.
            int at = layout->indexOf(c.Widget);
            if (at >= 0 && at + 1 < layout->count())
              if (QWidget* line = layout->itemAt(at + 1)->widget()) line->setVisible(c.Visible);
          }
        }
        break;
      default: break;
    }
  }
  // Filled anew on each pass, because entries may have appeared, vanished or changed their order.
  d->ApplicationMenu->clear();
  if (d->ApplicationMenuControl >= 0) {
    const TControl& m = d->Controls[static_cast<size_t>(d->ApplicationMenuControl)];
    d->FillMenu(d->ApplicationMenu, d->ApplicationMenuControl);
    // The button reads "File" unless the menu's command has an action to take a caption from; a
    // label in the layout alone does not change it.
    d->ApplicationButton->setText(d->HasAction(m.Command) ? d->Caption(m.Command) : QString("File"));
  }
  d->ApplicationButton->setVisible(d->ApplicationMenuControl >= 0 && !d->ApplicationMenu->isEmpty());
  // The bar comes after the visibility pass it reads from, and before the fitting below, which
  // needs to know the current page.
  d->UpdateBar();
  d->UpdateQuickAccess();
  // Shown or hidden commands change what a page needs.
  for (int tab : d->Tabs)
    if (auto* page = dynamic_cast<TRibbonPageArea*>(d->Controls[static_cast<size_t>(tab)].Widget)) page->Fit();
  d->Updating = false;
}

// Null for an identifier the layout does not use.
TKivRibbonCommand* TKivRibbon::Command(int32_t pID) const {
  auto found = d->Commands.find(pID);
  return found == d->Commands.end() ? nullptr : found->second.get();
}

TKivRibbonCommand* TKivRibbon::CommandByName(const std::string& pName) const {
  for (auto& [id, command] : d->Commands)
    if (SameText(command->Name, pName)) return command.get();
  return nullptr;
}

std::vector<int32_t> TKivRibbon::CommandIDs() const {
  std::vector<int32_t> ids;
  for (auto& [id, command] : d->Commands) ids.push_back(id);
  return ids;
}

QWidget* TKivRibbon::CommandWidget(int32_t pID) const {
  // The first control in layout order that has a widget. A command that appears only in menus
  // gives null.
  for (const TControl& c : d->Controls)
    if (c.Command == pID && c.Widget) return c.Widget;
  return nullptr;
}

// True if at least one control of the command can be reached: it and its parents are visible, and
// its tab is in the bar or the application button is shown. A minimised ribbon makes no
// difference, and neither does which tab is selected.
bool TKivRibbon::IsCommandShown(int32_t pID) const {
  for (size_t i = 0; i < d->Controls.size(); ++i) {
    const TControl& c = d->Controls[i];
    if (c.Command != pID || !c.Visible) continue;
    // Up to its tab, which must be in the bar.
    int at = static_cast<int>(i);
    bool shown = true;
    // From the control itself up to the top level, whose Parent is -1.
    while (at >= 0) {
      const TControl& p = d->Controls[static_cast<size_t>(at)];
      if (!p.Visible) shown = false;
      if (p.Kind == TRibbonControlKind::rcTab)
        shown = shown && std::find(d->TabsInBar.begin(), d->TabsInBar.end(), at) != d->TabsInBar.end();
      if (p.Kind == TRibbonControlKind::rcApplicationMenu) shown = shown && d->ApplicationButton->isVisibleTo(this);
      at = p.Parent;
    }
    if (shown) return true;
  }
  return false;
}

uint32_t TKivRibbon::ApplicationModes() const { return d->Modes; }
void TKivRibbon::SetApplicationModes(uint32_t pModes) {
  if (d->Modes == pModes) return;
  d->Modes = pModes;
  UpdateControls();
}

std::vector<int32_t> TKivRibbon::ContextualTabGroups() const { return d->Contexts; }

TContextAvailability TKivRibbon::ContextAvailability(int32_t pGroupID) const {
  auto found = d->Availability.find(pGroupID);
  return found == d->Availability.end() ? TContextAvailability::caNotAvailable : found->second;
}

// Shows or hides the tabs of a contextual group; an unknown group is ignored. Making it active
// also selects its first tab in the bar, while merely available tabs appear without taking over
// the selection.
void TKivRibbon::SetContextAvailability(int32_t pGroupID, TContextAvailability pAvailability) {
  auto found = d->Availability.find(pGroupID);
  if (found == d->Availability.end()) return;
  // Only one group is active: activating this one leaves the others available.
  if (pAvailability == TContextAvailability::caActive)
    for (auto& [id, a] : d->Availability)
      if (id != pGroupID && a == TContextAvailability::caActive) a = TContextAvailability::caAvailable;
  found->second = pAvailability;
  // Before the search for the tab, which may only now have entered the bar.
  d->UpdateBar();
  if (pAvailability != TContextAvailability::caActive) return;
  for (int i = 0; i < d->Bar->count(); ++i) {
    const int32_t tab = d->Bar->tabData(i).toInt();
    for (int t : d->Tabs)
      if (d->Controls[static_cast<size_t>(t)].Command == tab && d->Controls[static_cast<size_t>(t)].ContextGroup == pGroupID) {
        // Signals are not blocked here, so the bar's handler switches the page.
        d->Bar->setCurrentIndex(i);
        return;
      }
  }
}

std::vector<int32_t> TKivRibbon::VisibleTabs() const {
  std::vector<int32_t> tabs;
  for (int i = 0; i < d->Bar->count(); ++i) tabs.push_back(d->Bar->tabData(i).toInt());
  return tabs;
}

// 0 when the bar is empty.
int32_t TKivRibbon::SelectedTab() const {
  const int current = d->Bar->currentIndex();
  return current < 0 ? 0 : d->Bar->tabData(current).toInt();
}

// A tab that is not in the bar leaves the selection unchanged.
void TKivRibbon::SelectTab(int32_t pTabID) {
  for (int i = 0; i < d->Bar->count(); ++i)
    if (d->Bar->tabData(i).toInt() == pTabID) d->Bar->setCurrentIndex(i);
}

QTabBar* TKivRibbon::TabBar() const { return d->Bar; }
QMenu* TKivRibbon::ApplicationMenu() const { return d->ApplicationMenu; }

void TKivRibbon::SetCornerWidget(QWidget* pWidget) {
  if (!pWidget) return;
  auto* top = static_cast<QHBoxLayout*>(d->TopRow->layout());
  pWidget->setParent(d->TopRow);
  // Goes directly to the left of the help button. The tab bar takes the spare width, so the widget
  // ends up at the right side.
  top->insertWidget(top->indexOf(d->HelpButton), pWidget, 0, Qt::AlignVCenter);
}

bool TKivRibbon::Minimized() const { return d->Minimized; }
void TKivRibbon::SetMinimized(bool pValue) {
  // An unchanged value neither touches the widgets nor writes the settings.
  if (d->Minimized == pValue) return;
  d->Minimized = pValue;
  d->MinimizeButton->setArrowType(pValue ? Qt::DownArrow : Qt::UpArrow);
  d->MinimizeButton->setToolTip(pValue ? "Expand the Ribbon (Ctrl+F1)" : "Minimize the Ribbon (Ctrl+F1)");
  d->Pages->setVisible(!pValue && d->Bar->count() > 0);
  d->Preserve();
}

std::vector<int32_t> TKivRibbon::QuickAccessCommands() const { return d->QuickAccess; }

void TKivRibbon::AddToQuickAccess(int32_t pID) {
  // Unknown commands and duplicates are ignored, so a command has at most one button in the row.
  if (!Command(pID) || std::find(d->QuickAccess.begin(), d->QuickAccess.end(), pID) != d->QuickAccess.end()) return;
  d->QuickAccess.push_back(pID);
  d->UpdateQuickAccess();
  d->Preserve();
}

void TKivRibbon::RemoveFromQuickAccess(int32_t pID) {
  auto found = std::find(d->QuickAccess.begin(), d->QuickAccess.end(), pID);
  if (found == d->QuickAccess.end()) return;
  d->QuickAccess.erase(found);
  d->UpdateQuickAccess();
  d->Preserve();
}

void TKivRibbon::SetRecentItems(int32_t pID, const std::vector<std::string>& pItems) {
  // Kept even if no control shows the command yet; a menu made later is filled from here.
  d->Recent[pID] = pItems;
  for (size_t i = 0; i < d->Controls.size(); ++i)
    if (d->Controls[i].Command == pID && d->Controls[i].Kind == TRibbonControlKind::rcRecentItems)
      d->FillRecentMenu(static_cast<int>(i));
}

std::vector<std::string> TKivRibbon::RecentItems(int32_t pID) const {
  auto found = d->Recent.find(pID);
  return found == d->Recent.end() ? std::vector<std::string>() : found->second;
}

// Only remembers the name. An empty one switches loading and saving off.
void TKivRibbon::SetSettingsFileName(const std::string& pFileName) { d->SettingsFile = pFileName; }
const std::string& TKivRibbon::SettingsFileName() const { return d->SettingsFile; }
void TKivRibbon::SetAutoPreserveState(bool pValue) { d->AutoPreserve = pValue; }

// Reads the minimised state and the quick access commands. Nothing is applied before the whole
// file has been read without error, so a damaged file changes nothing. The names are looked up
// among the current commands, so the layout has to be loaded first.
bool TKivRibbon::LoadSettings() {
  QFile file(QString::fromStdString(d->SettingsFile));
  if (d->SettingsFile.empty() || !file.open(QIODevice::ReadOnly)) return false;
  QXmlStreamReader xml(&file);
  bool minimized = false;
  bool sawQuickAccess = false;
  std::vector<int32_t> quick;
  if (!xml.readNextStartElement() || xml.name() != QLatin1String("RibbonOptions")) {
    TDebug::Log("TKivRibbon.LoadSettings: " + d->SettingsFile + " holds no ribbon options");
    return false;
  }
  while (xml.readNextStartElement()) {
    if (xml.name() == QLatin1String("Minimized")) {
      minimized = xml.readElementText().trimmed() == QLatin1String("true");
    } else if (xml.name() == QLatin1String("QuickAccessToolbar")) {
      sawQuickAccess = true;
      while (xml.readNextStartElement()) {
        // Names outlive identifiers: a later layout may number its commands differently.
        if (xml.name() == QLatin1String("Command"))
          if (TKivRibbonCommand* c = CommandByName(xml.attributes().value("Name").toString().toStdString()))
            if (std::find(quick.begin(), quick.end(), c->ID) == quick.end()) quick.push_back(c->ID);
        // Needed for the Command element too: reading its attributes does not move past its end.
        xml.skipCurrentElement();
      }
    } else {
      xml.skipCurrentElement();
    }
  }
  if (xml.hasError()) {
    TDebug::Log("TKivRibbon.LoadSettings: " + d->SettingsFile + ": " + xml.errorString().toStdString());
    return false;
  }
  const bool preserve = d->AutoPreserve;
  // SetMinimized would otherwise write the file at once, with the old quick access list still in
  // place, while the settings are being applied.
  d->AutoPreserve = false;
  SetMinimized(minimized);
  // A file without that element leaves the layout's own choice; an empty element clears the row.
  if (sawQuickAccess) {
    d->QuickAccess = quick;
    d->UpdateQuickAccess();
  }
  d->AutoPreserve = preserve;
  return true;
}

// Writes the state to the settings file and throws EInOutError when that fails; Preserve catches
// it for the automatic saving.
void TKivRibbon::SaveSettings() {
  if (d->SettingsFile.empty()) return;
  // The options folder may not exist yet on a first run.
  QDir().mkpath(QFileInfo(QString::fromStdString(d->SettingsFile)).absolutePath());
  // Made in memory and written as every option file is (aside and renamed, links checked).
  QByteArray bytes;
  QBuffer file(&bytes);
  file.open(QIODevice::WriteOnly);
  QXmlStreamWriter xml(&file);
  xml.setAutoFormatting(true);
  xml.writeStartDocument();
  xml.writeStartElement("RibbonOptions");
  xml.writeTextElement("Minimized", d->Minimized ? "true" : "false");
  xml.writeStartElement("QuickAccessToolbar");
  // Only commands of the current layout are written. The identifier goes in as well, but
  // LoadSettings goes by the name.
  for (int32_t id : d->QuickAccess)
    if (TKivRibbonCommand* c = Command(id)) {
      xml.writeStartElement("Command");
      xml.writeAttribute("Id", QString::number(id));
      xml.writeAttribute("Name", QString::fromStdString(c->Name));
      xml.writeEndElement();
    }
  xml.writeEndElement();
  xml.writeEndElement();
  xml.writeEndDocument();
  if (xml.hasError()) throw EInOutError("The ribbon options cannot be written to " + d->SettingsFile);
  try {
    TOutputFile::Replace(d->SettingsFile, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
  } catch (const EOSError& e) {
    throw EInOutError("The ribbon options cannot be written to " + d->SettingsFile + ": " + e.Message());
  }
}

// ---- Key tips ----------------------------------------------------------------------------------

namespace {

// The letters a caption offers for its key tip, best first: its accelerator, the first letter of
// each word, then every other letter or digit.
std::vector<QString> KeyTipCandidates(const QString& pCaption) {
  // "Save &As" gives A, S, V, E: first the marked letter, then the word beginnings S and A, of
  // which A is already there, then the remaining letters.
  std::vector<QString> result;
  auto add = [&](QChar pChar) {
    if (!pChar.isLetterOrNumber()) return;
    QString tip = QString(pChar).toUpper();
    if (std::find(result.begin(), result.end(), tip) == result.end()) result.push_back(tip);
  };
  const int amp = static_cast<int>(pCaption.indexOf('&'));
  // A doubled mark stands for the character itself and names no access key.
  if (amp >= 0 && amp + 1 < pCaption.size() && pCaption[amp + 1] != '&') add(pCaption[amp + 1]);
  QString plain = pCaption;
  plain.remove('&');
  for (int i = 0; i < plain.size(); ++i)
    if (i == 0 || plain[i - 1].isSpace()) add(plain[i]);
  for (QChar c : plain) add(c);
  return result;
}

} // namespace

void TKivRibbon::TPrivate::ClearKeyTips() {
  // A label may already be gone with its parent; the QPointer is null then and the delete does
  // nothing.
  for (TKeyTip& tip : KeyTips) delete tip.Label.data();
  KeyTips.clear();
}

// Replaces the shown tips by those of a level: 0 removes them, 1 labels the application button and
// the tabs, 2 the controls on the current page. It first collects what wants a tip, then hands out
// the letters, then places the labels.
void TKivRibbon::TPrivate::ShowKeyTipLevel(int pLevel) {
  ClearKeyTips();
  KeyTipLevel = pLevel;
  if (pLevel == 0) return;
  struct TWanted {
    QString Fixed;
    QString Caption;
    QWidget* Target;
    std::function<void()> Run;
    int Tab = -1;
  };
  std::vector<TWanted> wanted;
  if (pLevel == 1) {
    // An application button without anything to open gets no tip.
    if (ApplicationButton->isVisibleTo(Self) && ApplicationButton->menu())
      wanted.push_back({{}, ApplicationButton->text(), ApplicationButton, [this] {
                          ShowKeyTipLevel(0);
                          ApplicationButton->showMenu();
                        }});
    for (int i = 0; i < Bar->count(); ++i) {
      const int32_t id = Bar->tabData(i).toInt();
      TKivRibbonCommand* command = Self->Command(id);
      wanted.push_back({command ? QString::fromStdString(command->KeyTip) : QString(), Bar->tabText(i), Bar, [this, id] {
                          // The page has to be visible before its controls can be labelled, so the
                          // ribbon is expanded and the tab selected before level 2 is shown.
                          Self->SetMinimized(false);
                          Self->SelectTab(id);
                          ShowKeyTipLevel(2);
                        }, i});
    }
  } else {
    QWidget* page = Pages->currentWidget();
    for (const TControl& c : Controls) {
      using K = TRibbonControlKind;
      // Controls of other pages and hidden ones would only use up letters.
      if (!c.Widget || !c.Visible || !page || !page->isAncestorOf(c.Widget) || !c.Widget->isVisibleTo(Self)) continue;
      if (c.Kind != K::rcButton && c.Kind != K::rcSplitButton && c.Kind != K::rcDropDown && c.Kind != K::rcComboBox &&
          c.Kind != K::rcSpinner)
        continue;
      TKivRibbonCommand* command = Self->Command(c.Command);
      const QString caption = command && command->Action ? command->Action->text() : Caption(c.Command);
      // The widget can vanish while the tips are up, for instance through a new layout, so the
      // action holds a guarded pointer and checks it when run.
      QPointer<QWidget> widget = c.Widget;
      wanted.push_back({command ? QString::fromStdString(command->KeyTip) : QString(), caption, c.Widget, [this, widget] {
                          // The tips go before the command runs, which may open a menu or a
                          // dialog.
                          ShowKeyTipLevel(0);
                          if (!widget || !widget->isEnabled()) return;
                          if (auto* button = qobject_cast<QToolButton*>(widget.data())) {
                            if (button->menu() && button->popupMode() == QToolButton::InstantPopup)
                              button->showMenu();
                            else
                              button->click();
                          } else if (auto* box = widget->findChild<QComboBox*>(); box || qobject_cast<QComboBox*>(widget.data())) {
                            if (!box) box = qobject_cast<QComboBox*>(widget.data());
                            box->setFocus(Qt::ShortcutFocusReason);
                            box->showPopup();
                          } else {
                            widget->setFocus(Qt::ShortcutFocusReason);
                          }
                        }});
    }
  }
  // Fixed tips first; the rest take the first free letter of their caption.
  std::set<QString> taken;
  // All the fixed tips are reserved before the first letter is given out, so a caption earlier in
  // the row cannot take a letter that a later control has fixed.
  for (const TWanted& w : wanted)
    if (!w.Fixed.isEmpty()) taken.insert(w.Fixed.toUpper());
  for (size_t i = 0; i < wanted.size(); ++i) {
    const TWanted& w = wanted[i];
    QString text = w.Fixed.toUpper();
    if (text.isEmpty()) {
      for (const QString& candidate : KeyTipCandidates(w.Caption))
        if (!taken.count(candidate)) {
          text = candidate;
          break;
        }
      // When the letters of the caption are used up, a free digit from 1 to 9 is taken; if none is
      // left, the control goes without a tip.
      for (int n = 1; text.isEmpty() && n <= 9; ++n)
        if (!taken.count(QString::number(n))) text = QString::number(n);
      if (text.isEmpty()) continue;
      taken.insert(text);
    }
    auto* label = new QLabel(text, Self);
    label->setObjectName("RibbonKeyTip");
    // Clicks pass through to the button beneath the label.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setStyleSheet("QLabel { background: palette(tool-tip-base); color: palette(tool-tip-text); "
                         "border: 1px solid palette(mid); border-radius: 2px; padding: 0px 2px; font-size: 8pt; font-weight: bold; }");
    label->adjustSize();
    // Below the middle of a tab or button, inside the ribbon.
    const QRect area = w.Tab >= 0 ? Bar->tabRect(w.Tab) : w.Target->rect();
    // Small buttons have their caption beside: the tip sits at their left end.
    const bool small = w.Tab < 0 && w.Target->height() < 40;
    QPoint at = w.Target->mapTo(Self, QPoint(small ? area.left() : area.center().x(), area.bottom()));
    // The label's middle lies on the lower edge of its target, half of it covering the button. On
    // a small button its left end is lined up with the button's.
    at -= QPoint(small ? 0 : label->width() / 2, label->height() / 2);
    // Kept inside the ribbon; the inner max keeps the upper bound from falling below 0, which
    // clamp does not allow, when the ribbon is smaller than the label.
    at.setX(std::clamp(at.x(), 0, std::max(0, Self->width() - label->width())));
    at.setY(std::clamp(at.y(), 0, std::max(0, Self->height() - label->height())));
    label->move(at);
    label->raise();
    label->show();
    KeyTips.push_back({text, w.Target, w.Run, label});
  }
}

bool TKivRibbon::TPrivate::TypeKeyTip(const QString& pText) {
  const QString typed = pText.toUpper();
  for (const TKeyTip& tip : KeyTips)
    if (tip.Text == typed) {
      // A copy, because running it calls ShowKeyTipLevel, which clears KeyTips and with it the
      // function that is being executed.
      std::function<void()> run = tip.Run;
      run();
      return true;
    }
  return false;
}

void TKivRibbon::ShowKeyTips() { d->ShowKeyTipLevel(1); }
void TKivRibbon::HideKeyTips() { d->ShowKeyTipLevel(0); }
bool TKivRibbon::KeyTipsShown() const { return d->KeyTipLevel > 0; }

std::vector<std::pair<std::string, QWidget*>> TKivRibbon::ShownKeyTips() const {
  std::vector<std::pair<std::string, QWidget*>> tips;
  // The target is null if the widget has been destroyed meanwhile.
  for (const auto& tip : d->KeyTips) tips.emplace_back(tip.Text.toStdString(), tip.Target.data());
  return tips;
}

// Sees the events of the whole application, since it is installed on it, and of the tab bar a
// second time. The first part handles Alt and the key tips for widgets of the ribbon's own window;
// the second the mouse on the tab bar.
bool TKivRibbon::eventFilter(QObject* pWatched, QEvent* pEvent) {
  const QEvent::Type type = pEvent->type();
  if (type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride ||
      type == QEvent::MouseButtonPress || type == QEvent::WindowDeactivate) {
    auto* widget = qobject_cast<QWidget*>(pWatched);
    // Other windows, such as dialogs, keep their keys, and a hidden ribbon shows no tips.
    if (widget && widget->window() == window() && isVisible()) {
      auto* key = dynamic_cast<QKeyEvent*>(pEvent);
      if (type == QEvent::MouseButtonPress || type == QEvent::WindowDeactivate) {
        // A click or a change of window between pressing and releasing Alt means that Alt was not
        // meant for the tips.
        d->AltAlone = false;
        if (d->KeyTipLevel) HideKeyTips();
      } else if (key->key() == Qt::Key_Alt) {
        // Alt pressed along with Ctrl or Shift does not count, and repeats while it is held do not
        // start anew.
        if (type == QEvent::KeyPress && !key->isAutoRepeat()) d->AltAlone = (key->modifiers() & ~Qt::AltModifier) == Qt::NoModifier;
        // The flag is cleared as it is read, so one press toggles the tips at most once.
        if (type == QEvent::KeyRelease && std::exchange(d->AltAlone, false)) {
          d->KeyTipLevel ? HideKeyTips() : ShowKeyTips();
          return true;
        }
      } else if (type != QEvent::KeyRelease) {
        // Another key while Alt is down makes it a combination such as Alt+F4, and the release
        // then shows no tips.
        d->AltAlone = false;
        if (d->KeyTipLevel) {
          // The tips take the keys while they are up, shortcuts included.
          if (type == QEvent::ShortcutOverride) {
            // Accepting the override keeps Qt from firing a shortcut for this key; it then arrives
            // as an ordinary key press and is handled below.
            pEvent->accept();
            return true;
          }
          if (key->key() == Qt::Key_Escape)
            d->ShowKeyTipLevel(d->KeyTipLevel - 1);
          else if (!key->text().isEmpty())
            d->TypeKeyTip(key->text());
          // A key that matches no tip is swallowed too, so that it does not end up as text in the
          // focused editor.
          return true;
        }
      }
    }
  }
  if (pWatched == d->Bar) {
    if (pEvent->type() == QEvent::MouseButtonDblClick) {
      SetMinimized(!d->Minimized);
      // Has to be consumed: passed on, the same event would come back through the filter on the
      // bar and toggle the ribbon a second time.
      return true;
    }
    if (pEvent->type() == QEvent::MouseButtonPress && d->Minimized) {
      // A tab clicked while minimised opens the ribbon again.
      SetMinimized(false);
    }
    if (pEvent->type() == QEvent::ContextMenu) {
      QMenu menu;
      QAction* minimize = menu.addAction("Minimize the Ribbon");
      minimize->setCheckable(true);
      minimize->setChecked(d->Minimized);
      if (menu.exec(static_cast<QContextMenuEvent*>(pEvent)->globalPos()) == minimize) SetMinimized(!d->Minimized);
      return true;
    }
  }
  return QWidget::eventFilter(pWatched, pEvent);
}

// Splits a caption in two lines at the blank nearest its middle. "Find and Replace" has 16
// characters and blanks at 4 and 8; 8 is the middle, so it becomes "Find and" over "Replace".
QString BreakAtMiddleBlank(const QString& pText) {
  // Short captions stay on one line, and one that already has a break is not broken again, so
  // repeated calls change nothing.
  if (pText.size() < 10 || pText.contains('\n')) return pText;
  const int middle = static_cast<int>(pText.size() / 2);
  // No blank found yet. Of two equally near blanks the left one is kept, as only a smaller
  // distance replaces it.
  int best = -1;
  for (int i = 0; i < pText.size(); ++i)
    if (pText[i] == ' ' && (best < 0 || std::abs(i - middle) < std::abs(best - middle))) best = i;
  if (best < 0) return pText;
  QString result = pText;
  // The blank is replaced, not added to, so the length stays the same.
  result[best] = '\n';
  return result;
}

} // namespace kiv
