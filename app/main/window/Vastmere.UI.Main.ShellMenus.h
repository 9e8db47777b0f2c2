// The submenus that a menu on files and folders gains from the desktop: "New" (a folder, an empty
// file and the user's templates, made in the folder the menu is for) and "Open with" (the programs
// whose desktop entries take the file's type), and for ZIP archives "Extract here".
#pragma once

#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"

class QMenu;
class QWidget;

namespace kiv {

class TMainForm;

class TShellSubmenus {
public:
  TShellSubmenus() = delete;

  // "Open with" after the open entry and "New" after the new-folder entry, for pObjects.
  static void AddTo(TMainForm& pForm, QMenu& pMenu, const THierarchicalObjects& pObjects);
  // The "New" submenu alone, for the folder named (or the one shown); null where nothing can be made.
  static QMenu* NewMenu(TMainForm& pForm, QWidget* pParent, const THierarchicalObjects& pFolder);

  static constexpr const char* NewMenuName = "NewFileMenu";
  static constexpr const char* OpenWithMenuName = "OpenWithMenu";
  static constexpr const char* ExtractHereName = "ExtractHereEntry";
};

} // namespace kiv
