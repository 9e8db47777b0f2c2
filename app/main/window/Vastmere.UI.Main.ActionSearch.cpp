/*
 * Builds the index of the command search box and places the box in the main window. AddFindOption
 * wires the box; its OnInitialize handler asks MainWindowSearchEntries for the commands, ribbon
 * first and each action once, and then adds the entries of their menus. A window without a ribbon
 * keeps the box hidden, but the shortcut is still added.
 */
#include "app/main/window/Vastmere.UI.Main.ActionSearch.h"

#include "lib/core/Kiv.StringUtils.h"
#include "ui/controls/Kiv.UI.ActionSearchBox.h"
#include "ui/ribbon/Kiv.UI.Ribbon.h"
#include "app/main/window/Vastmere.UI.Main.Ribbon.h"
#include "app/main/window/Vastmere.UI.Main.h"

#include <QAction>
#include <QMenu>

#include <map>
#include <set>

namespace kiv {

namespace {

constexpr const char* cOtherCommands = "Other commands";

// Falls back step by step: the action's text, the ribbon label, then "File" for an application
// menu. The result can still be empty.
std::string CaptionOfCommand(const TKivRibbonCommand& pCommand) {
  std::string caption = pCommand.Action ? StripCaption(pCommand.Action->text().toStdString()) : std::string();
  if (caption.empty()) caption = StripCaption(pCommand.Label);
  if (caption.empty() && pCommand.Kind == TRibbonControlKind::rcApplicationMenu) caption = "File";
  return caption;
}

} // namespace

std::vector<std::pair<QAction*, std::string>> MainWindowSearchEntries(TMainForm& pForm) {
  std::vector<std::pair<QAction*, std::string>> entries;
  std::set<QAction*> seen;
  // The ribbon's commands first, each under the captions of its tab, group and menu.
  if (TMainWindowRibbon* ribbon = TMainWindowRibbon::Of(pForm); ribbon && ribbon->Ribbon()) {
    TKivRibbon* r = ribbon->Ribbon();
    // Maps child to parent. emplace keeps the first entry, so a command placed in two groups is
    // filed under the one CommandIDs names first.
    std::map<int32_t, int32_t> parents;
    for (int32_t id : r->CommandIDs())
      for (int32_t child : r->Command(id)->Children) parents.emplace(child, id);
    for (int32_t id : r->CommandIDs()) {
      TKivRibbonCommand* command = r->Command(id);
      if (!command->Action || !command->Children.empty() || seen.count(command->Action)) continue;
      std::string category;
      // Climbs towards the top and puts each caption in front: group "Chart", then tab "View",
      // gives "View > Chart". A contextual tab group adds no caption, but the climb goes on above
      // it.
      for (auto up = parents.find(id); up != parents.end(); up = parents.find(up->second)) {
        const TKivRibbonCommand* parent = r->Command(up->second);
        if (parent->Kind == TRibbonControlKind::rcContextualTabGroup) continue;
        if (std::string caption = CaptionOfCommand(*parent); !caption.empty())
          category = caption + (category.empty() ? "" : " > " + category);
      }
      seen.insert(command->Action);
      entries.emplace_back(command->Action, category.empty() ? cOtherCommands : category);
    }
  }
  // The window's commands that only menus and keys reach.
  for (QAction* action : pForm.Actions())
    if (!seen.count(action)) {
      seen.insert(action);
      entries.emplace_back(action, cOtherCommands);
    }
  return entries;
}

TActionSearchBox* AddFindOption(TMainForm& pForm) {
  TMainForm* form = &pForm;
  auto* box = new TActionSearchBox(form);
  if (TMainWindowRibbon* ribbon = TMainWindowRibbon::Of(pForm); ribbon && ribbon->Ribbon())
    ribbon->Ribbon()->SetCornerWidget(box);
  else
    box->hide();
  // The keys work wherever the focus is in the window, with or without the ribbon.
  form->addAction(box->ShortcutAction());
  // Refreshes the actions' states before each search, so the results don't show outdated ones.
  box->PopupForm()->OnBeforeSearch = [form] { form->UpdateActions(); };
  box->OnInitialize = [form](TActionSearchBox& pBox) {
    TActionSearcher& searcher = pBox.PopupForm()->ActionSearcher();
    for (auto& [action, category] : MainWindowSearchEntries(*form)) {
      // The box's own shortcut would only lead back to the box.
      if (action == pBox.ShortcutAction()) continue;
      searcher.RegisterAction(action, category);
      // The entries of a command's menu (the colour schemes, ...), under the command.
      if (QMenu* menu = action->menu())
        for (QAction* item : menu->actions())
          if (!item->isSeparator() && !item->menu())
            searcher.RegisterAction(item, category + " > " + StripCaption(action->text().toStdString()), {}, action);
    }
  };
  return box;
}

} // namespace kiv
