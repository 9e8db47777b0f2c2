/*
 * Keeps the context-menu entries as registry keys, looks them up and removes them again. An entry
 * is written twice with the same values: below the product key, where HasContextMenuEntry looks,
 * and as a classic verb, which also gets the folder condition. Removal walks the keys of both
 * places from the leaves up. The two factories are shared constants that tie a command class to
 * the product whose name forms the key path.
 */
#include "explorer/Kiv.Explorer.ContextMenu.h"

#include "lib/core/Kiv.Debug.h"

namespace kiv {

namespace {

constexpr const char* cCreateError = "Error creating the file manager menu entry";

// Opening the command subkey makes it the current key, so the values after it land there and not
// beside the caption. With the program /opt/vastmere and the parameters -SCAN "%1" the command
// reads "/opt/vastmere" -SCAN "%1"; empty parameters leave a blank at its end.
void WriteValues(TRegistry& pRegistry, const std::string& pKey, const std::string& pAppPath,
                 const TContextMenuData& pData) {
  if (!pRegistry.OpenKey("\\" + pKey, true)) throw ERegistryException(cCreateError, pRegistry.LastError());
  pRegistry.WriteString("", pData.Caption);
  pRegistry.WriteString("Icon", pAppPath + ",0");
  if (!pRegistry.OpenKey("\\" + pKey + "\\command", true)) throw ERegistryException(cCreateError, pRegistry.LastError());
  pRegistry.WriteString("", "\"" + pAppPath + "\" " + pData.CommandLineParams);
  pRegistry.WriteString("GUID", pData.CommandGUID);
  if (!pData.SelectionType.empty()) pRegistry.WriteString("SelectionType", pData.SelectionType);
}

std::string ClassicVerbKey(const std::string& pCommandName) { return "Software\\Classes\\Folder\\shell\\" + pCommandName; }

} // namespace

TExplorerCommandFactory::TExplorerCommandFactory(std::string pGUID, std::string pClassName, std::string pProductName,
                                                 bool pIsMainFactory)
    : fClassID(std::move(pGUID)), fClassName(std::move(pClassName)), fProductName(std::move(pProductName)),
      fMainFactory(pIsMainFactory) {
  TDebug::Log("Initialize: " + fClassName);
}

// Built on the first call, so the tables of other files can take its address while the program's
// statics are still being set up.
const TExplorerCommandFactory& TExplorerCommandFactory::Main() {
  static const TExplorerCommandFactory factory(cMainCommandClassID, cMainCommandClassName, "Vastmere", true);
  return factory;
}

const TExplorerCommandFactory& TExplorerCommandFactory::Rename() {
  static const TExplorerCommandFactory factory(cRenameCommandClassID, cRenameCommandClassName, "Vastmere", false);
  return factory;
}

std::string TExplorerCommandFactory::RegKey(const std::string& pProductName) {
  return "SOFTWARE\\Kiv Software\\" + pProductName + "\\ContextMenu";
}

std::string TExplorerCommandFactory::AppliesTo() {
  return "System.ParsingName:<>\"::{645FF040-5081-101B-9F08-00AA002F954E}\""
         " AND System.ParsingName:<>\"::{679f85cb-0220-4080-b29b-5540cc05aab6}\""
         " AND System.ParsingPath:~!\"::{26EE0668-A00A-44D7-9371-BEB064C98683}\""
         " AND System.IsFolder:=System.StructuredQueryType.Boolean#True"
         " AND System.ItemType:<>\"Directory\"";
}

bool TExplorerCommandFactory::HasContextMenuEntry(const std::string& pProductName, const TContextMenuData& pMenuData,
                                                  HKEY pRootKey) {
  // A registry that raises an error counts as having no such entry.
  try {
    TRegistry registry(KEY_READ);
    registry.SetRootKey(pRootKey);
    return registry.OpenKeyReadOnly("\\" + RegKey(pProductName) + "\\" + pMenuData.CommandName + "\\");
  } catch (const Exception&) {
    return false;
  }
}

void TExplorerCommandFactory::RegisterContextMenuEntry(bool pInstall, const std::string& pProductName,
                                                       const std::string& pAppPath, const TContextMenuData& pMenuData,
                                                       HKEY pRootKey) {
  const std::string entryKey = RegKey(pProductName) + "\\" + pMenuData.CommandName;
  const std::string verbKey = ClassicVerbKey(pMenuData.CommandName);
  TRegistry registry;
  registry.SetRootKey(pRootKey);
  if (!pInstall) {
    // Subkeys go before their parents, and each deletion has its own handler, so one key that is
    // already gone does not keep the other three.
    for (const std::string& key : {entryKey + "\\command", entryKey, verbKey + "\\command", verbKey}) {
      try {
        registry.DeleteKey("\\" + key);
      } catch (const Exception&) {
      }
    }
    return;
  }
  try {
    WriteValues(registry, entryKey, pAppPath, pMenuData);
    // No system here has the newer menu that reads only the product key: the classic verb follows.
    WriteValues(registry, verbKey, pAppPath, pMenuData);
    // WriteValues leaves the command subkey open; without this step the condition would be written
    // there.
    if (!registry.OpenKey("\\" + verbKey, true)) throw ERegistryException(cCreateError, registry.LastError());
    registry.WriteString("AppliesTo", AppliesTo());
  } catch (const ERegistryException& e) {
    // The detailed message goes to the log alone; the caller gets the fixed text with the original
    // error code.
    TDebug::Log("RegisterContextMenuEntry: " + e.Message());
    throw ERegistryException(cCreateError, e.ErrorCode);
  }
}

} // namespace kiv
