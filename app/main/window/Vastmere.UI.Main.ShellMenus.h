// The submenus that a menu on files and folders gains from the desktop: "New" (a folder, an empty
// file and the user's templates, made in the folder the menu is for) and "Open with" (the programs
// whose desktop entries take the file's type), for ZIP archives "Extract here", and "Save as" for
// an item that is no file of its own (a message in a mail store).
#pragma once

#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"

#include <functional>
#include <string>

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
  static constexpr const char* SaveAsName = "SaveAsEntry";
  // The verb of the root operations that write an item to the file named as the destination.
  static constexpr const char* SaveAsVerb = "saveas";
  // Asks for the file "Save as" writes (pFile holds the proposed one); false when cancelled.
  // Tests answer it; without it the file dialog asks.
  static void SetSaveAsPrompt(std::function<bool(std::string& pFile)> pPrompt);
};

} // namespace kiv
