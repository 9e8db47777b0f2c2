// The program's context-menu entries as data in the settings: one entry key per command below
// the product's "ContextMenu" key, each with its caption, icon and command, and the command class
// whose menu lists it. The file managers' menu files are made from these keys.
#pragma once

#include "platform/registry/Kiv.Platform.Registry.h"

#include <string>

namespace kiv {

// One entry of the program in the context menus.
struct TContextMenuData {
  std::string CommandName;
  std::string Caption;
  std::string CommandGUID;
  std::string CommandLineParams;
  std::string SelectionType;
  bool Windows11Only = false;
};

// The two command classes: the main commands and the rename command.
inline constexpr const char* cMainCommandClassID = "{466C7845-95E3-4349-8AB9-F8F16CC856F2}";
inline constexpr const char* cRenameCommandClassID = "{466C7845-95E3-4349-8AB9-F8F16CC856F4}";
inline constexpr const char* cMainCommandClassName = "Vastmere.Main";
inline constexpr const char* cRenameCommandClassName = "Vastmere.Rename";

class TExplorerCommandFactory {
public:
  TExplorerCommandFactory(std::string pGUID, std::string pClassName, std::string pProductName, bool pIsMainFactory);

  const std::string& ClassID() const { return fClassID; }
  const std::string& ClassName() const { return fClassName; }
  const std::string& ProductName() const { return fProductName; }
  bool MainFactory() const { return fMainFactory; }
  std::string GetRegKey() const { return RegKey(fProductName); }

  // The two command classes of the product.
  static const TExplorerCommandFactory& Main();
  static const TExplorerCommandFactory& Rename();

  // "SOFTWARE\Kiv Software\<product>\ContextMenu".
  static std::string RegKey(const std::string& pProductName);
  // The folder condition of the classic verb key.
  static std::string AppliesTo();
  static bool HasContextMenuEntry(const std::string& pProductName, const TContextMenuData& pMenuData,
                                  HKEY pRootKey = HKEY::HKEY_CURRENT_USER);
  // Writes the entry (pInstall) or removes it. A value that cannot be written raises
  // ERegistryException "Error creating the file manager menu entry"; removal reports nothing.
  static void RegisterContextMenuEntry(bool pInstall, const std::string& pProductName, const std::string& pAppPath,
                                       const TContextMenuData& pMenuData, HKEY pRootKey = HKEY::HKEY_CURRENT_USER);

private:
  std::string fClassID;
  std::string fClassName;
  std::string fProductName;
  bool fMainFactory = false;
};

} // namespace kiv
