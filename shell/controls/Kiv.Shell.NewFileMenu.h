// The entries of a folder's "New" submenu: an empty file, then one per file of the user's
// templates folder (XDG_TEMPLATES_DIR), each created in the folder under a free name.
#pragma once

#include <string>
#include <vector>

namespace kiv {

class TKivNewFileMenuItem {
public:
  TKivNewFileMenuItem(std::string pName, std::string pExtension, std::string pTemplate);

  // The type name shown, also the new file's name before its extension.
  const std::string& getName() const noexcept { return fName; }
  // With its dot (".odt"), empty for none.
  const std::string& getExtension() const noexcept { return fExtension; }
  // Full path of the template file, empty for an empty file.
  const std::string& getTemplate() const noexcept { return fTemplate; }

private:
  std::string fName;
  std::string fExtension;
  std::string fTemplate;
};

class TKivNewFileMenu {
public:
  TKivNewFileMenu() = delete;

  // The empty file first, then the templates folder's regular files (hidden ones and backups
  // left out) by name. A templates folder that is the home folder itself offers none.
  static std::vector<TKivNewFileMenuItem> Entries();
  static std::string TemplatesFolder();

  // The name tried first, then "name (1)" to "name (4)", each with the extension: the first for
  // which nothing of that name exists in the folder; empty when all five are taken.
  static std::string FreeName(const std::string& pFolder, const TKivNewFileMenuItem& pItem);
  // Creates the file (a copy of the template, or empty) in the folder under a free name and
  // returns its path. Never replaces anything: a name taken meanwhile moves on to the next one.
  // EOSError when the folder refuses or the template cannot be read, "File already exists" when
  // every name is taken; nothing is left behind either way.
  static std::string CreateIn(const std::string& pFolder, const TKivNewFileMenuItem& pItem);

  static constexpr const char* EmptyFileCaption = "Empty file";
  static constexpr const char* EmptyFileName = "New file";
};

} // namespace kiv
