// The program's ribbon: a strip of tabs, each a row of captioned groups of large and small
// command buttons, split buttons and drop-downs, plus contextual tabs that follow what the window
// shows, the application menu, the quick-access toolbar and a minimised state.
//
// The ribbon is built from an XML layout that names its commands; the command table of the
// layout's resource name (Kiv.UI.Ribbon.Markup.h) gives each name its identifier. Every command
// binds by name (letter case ignored, the first one in the list's order) to an action of the
// window's action list: the button then shows the action's caption, hint, icon, enabled and checked
// state and runs the action. A button whose action does not exist is hidden, and so are groups
// and tabs left without a visible command. Tabs, groups and menu headers take their captions from
// actions of the same name as well (actions that are never visible themselves).
//
// Application modes: every layout element may name the modes it belongs to ("Modes", numbers 0 to
// 31; without it, mode 0); it is offered only while one of them is set.
//
// Layout elements: Ribbon > ApplicationMenu, QuickAccessToolbar, HelpButton, Tab,
// ContextualTabGroup > Tab; Tab > Group > Button, SplitButton, DropDown, Spinner, ComboBox,
// ColorAnchor; SplitButton, DropDown, ApplicationMenu > Button, MenuGroup, RecentItems, SplitButton;
// MenuGroup > Button. Attributes: Command (a name of the table), Size ("Large" or "Small"),
// Icon (a theme icon name used when the action has none), Label (for commands without an action),
// Modes, VisibleWith (a command whose action must exist for this element to show).
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QComboBox;
class QMenu;
class QDoubleSpinBox;
class QTabBar;

namespace kiv {

enum class TRibbonControlKind : uint8_t {
  rcTab, rcContextualTabGroup, rcGroup, rcButton, rcSplitButton, rcDropDown, rcMenuGroup, rcSpinner, rcComboBox,
  rcRecentItems, rcApplicationMenu, rcQuickAccessToolbar, rcHelpButton, rcColorAnchor
};

// Of a contextual tab group.
enum class TContextAvailability : uint8_t { caNotAvailable, caAvailable, caActive };

// A command of the layout, created once when the layout is loaded.
struct TKivRibbonCommand {
  int32_t ID = 0;
  std::string Name;
  TRibbonControlKind Kind = TRibbonControlKind::rcButton;
  // The layout's own label, shown while no action gives a caption.
  std::string Label;
  // The action that serves the command; a command-creation handler may bind another one.
  QAction* Action = nullptr;
  // Set for spinners and combo boxes.
  QDoubleSpinBox* SpinBox = nullptr;
  QComboBox* ComboBox = nullptr;
  // The commands of a tab, group, split button, drop-down or menu group, in layout order.
  std::vector<int32_t> Children;
  // The key tip shown on the command while Alt's tips are up; empty: one from its caption.
  std::string KeyTip;
};

class TKivRibbon : public QWidget {
public:
  explicit TKivRibbon(QWidget* pParent = nullptr);
  ~TKivRibbon() override;

  // The command table the layout's names are looked up in ("MAIN" for the main window).
  void SetResourceName(const std::string& pResourceName);
  const std::string& ResourceName() const;
  // The actions commands bind to, asked again by Rebind.
  void SetActionList(std::function<std::vector<QAction*>()> pActions);
  // Run for each command after its binding by name, when the layout is loaded; may bind
  // commands that have no action of their name.
  void SetOnCommandCreate(std::function<void(TKivRibbonCommand&)> pHandler);
  // Run for each command before the ribbon lets go of it.
  void SetOnCommandDestroy(std::function<void(TKivRibbonCommand&)> pHandler);

  // Builds the ribbon from the layout. False with a message (and the ribbon left empty) when the
  // layout does not parse, names a command the table lacks or nests elements wrongly.
  bool LoadLayout(const QByteArray& pXml, std::string* pError = nullptr);
  // Binds every command again by name; for actions added after the layout was loaded.
  void Rebind();
  // Visibility, captions and states from the actions again.
  void UpdateControls();

  TKivRibbonCommand* Command(int32_t pID) const;
  TKivRibbonCommand* CommandByName(const std::string& pName) const;
  std::vector<int32_t> CommandIDs() const;
  // The first control showing the command, or nullptr.
  QWidget* CommandWidget(int32_t pID) const;
  // Whether a control of the command is on the ribbon now: its tab is available and it is shown.
  bool IsCommandShown(int32_t pID) const;

  uint32_t ApplicationModes() const;
  void SetApplicationModes(uint32_t pModes);

  // The contextual tab groups in layout order.
  std::vector<int32_t> ContextualTabGroups() const;
  TContextAvailability ContextAvailability(int32_t pGroupID) const;
  // Active also selects the group's first tab. An identifier without a group changes nothing.
  void SetContextAvailability(int32_t pGroupID, TContextAvailability pAvailability);

  // The tabs offered now (command identifiers, contextual ones last) and the selected one.
  std::vector<int32_t> VisibleTabs() const;
  int32_t SelectedTab() const;
  void SelectTab(int32_t pTabID);
  QTabBar* TabBar() const;
  QMenu* ApplicationMenu() const;
  // A widget of the window's own at the right end of the tab row (a search box), before the help
  // and minimise buttons; the ribbon takes it as its child.
  void SetCornerWidget(QWidget* pWidget);

  bool Minimized() const;
  void SetMinimized(bool pValue);

  // The commands of the quick-access toolbar, left to right.
  std::vector<int32_t> QuickAccessCommands() const;
  void AddToQuickAccess(int32_t pID);
  void RemoveFromQuickAccess(int32_t pID);

  // The items of a recent-items command; choosing one runs the command's action with the item's
  // text as its data.
  void SetRecentItems(int32_t pID, const std::vector<std::string>& pItems);
  std::vector<std::string> RecentItems(int32_t pID) const;

  // The file of the ribbon's own state (minimised, quick-access toolbar). With auto-preserve set,
  // every change of that state is written at once.
  void SetSettingsFileName(const std::string& pFileName);
  const std::string& SettingsFileName() const;
  void SetAutoPreserveState(bool pValue);
  // False, and nothing changed, when the file is missing or cannot be read.
  bool LoadSettings();
  // Written to a temporary file that then replaces the old one; EInOutError when that fails.
  void SaveSettings();

  // Key tips: Alt pressed and released alone in the ribbon's window shows a letter on every tab
  // (and on the application button); typing one opens its tab and shows the letters of the tab's
  // commands, typing one of those runs the command or opens its menu. Escape steps back, Alt, a
  // click or another window hides them.
  void ShowKeyTips();
  void HideKeyTips();
  bool KeyTipsShown() const;
  // The tips shown now with the controls they stand on.
  std::vector<std::pair<std::string, QWidget*>> ShownKeyTips() const;

protected:
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
  struct TPrivate;
  std::unique_ptr<TPrivate> d;
};

// The text broken at the blank nearest its middle (captions of ten characters or more that are
// not broken yet); as the ribbon's large buttons show theirs.
QString BreakAtMiddleBlank(const QString& pText);

} // namespace kiv
