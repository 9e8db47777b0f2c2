// The System group's Context Menu page: the program's entries in the file managers' context
// menus. OK writes or removes exactly the files of the entries switched on or off.
#include "lib/core/Kiv.SysUtils.h"
#include "ui/controls/Kiv.UI.ListViewNavigation.h"
#include "options/Vastmere.Options.h"
#include "app/main/window/Vastmere.UI.Options.h"
#include "ui/controls/Kiv.UI.Options.Layout.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>

namespace kiv {

namespace {

class TContextMenuPage : public TOptionsPage {
public:
  QGroupBox* Group = nullptr;
  QCheckBox* Main = nullptr;
  QCheckBox* FileSearch = nullptr;
  TNavigationItem* Item = nullptr;

  void Read(TGlobalOptions& pOptions) override {
    const TContextMenuEntries read = pOptions.GetContextMenuEntries();
    Main->setChecked(read.Contains(TContextMenuEntry::Main));
    FileSearch->setChecked(read.Contains(TContextMenuEntry::FileSearch));
    // A restricted program keeps the menus as the administrator set them.
    const bool restricted = pOptions.GetRestrictedMode() || pOptions.UILevelOptions()->UILevelOfSet() == TUILevel::Restricted;
    if (Item) Item->SetVisible(!restricted);
    // A portable copy writes nothing into the user's folders.
    Group->setEnabled(!TSystem::IsPortable());
  }
  void Store(TGlobalOptions& pOptions) override {
    TContextMenuEntries entries{TContextMenuEntry::None};
    if (Main->isChecked()) entries.Include(TContextMenuEntry::Main);
    if (FileSearch->isChecked()) entries.Include(TContextMenuEntry::FileSearch);
    // The program's own options write the files of a set that differs from the one written.
    pOptions.SetContextMenuEntries(entries);
  }
};

} // namespace

void TOptionDlg::BuildContextMenuPage() {
  using namespace options_layout;
  QWidget* body = AddPage("SystemContextMenuSheet", "Context Menu", gSystem);
  auto page = std::make_unique<TContextMenuPage>();
  page->Group = AddGroup(body, "ContextMenuGroupBox", "File Manager Context Menu");
  page->Main = Add(page->Group, new QCheckBox("Show &Vastmere in the file managers' context menus"),
                   "ContextMenuCheckbox");
  page->FileSearch =
      Add(page->Group, new QCheckBox("Show Vastmere &File Search in the file managers' context menus"),
          "ContextMenuFileSearchCheckbox");
  auto* note =
      Add(page->Group,
          new QLabel("For the current user: Caja, Nautilus with its actions extension, Dolphin and Nemo. Off until "
                     "you switch them on; with either on, an installed copy whose launcher the desktop does "
                     "not list keeps your recent scans in a launcher of its own."),
          "ContextMenuFileManagersLabel");
  note->setWordWrap(true);
  page->Item = ListViewNavigation()->MenuItems().GetItem(ListViewNavigation()->MenuItems().Count() - 1);
  EndPage(body);
  AddOptionsPage(TOptDlgMenuPage::odmpContextMenu, std::move(page));
}

} // namespace kiv
