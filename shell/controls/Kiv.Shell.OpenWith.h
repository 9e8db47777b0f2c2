// The programs that say they open a MIME type, from their desktop entries: the defaults and the
// associations of mimeapps.list, defaults.list and mimeinfo.cache in $XDG_DATA_HOME and
// $XDG_DATA_DIRS (in that order), and their command lines for a set of files.
#pragma once

#include <string>
#include <vector>

namespace kiv {

struct TKivDesktopApplication {
  // The desktop file id ("org.gnome.gedit.desktop").
  std::string Id;
  std::string Name;
  std::string Exec;
  std::string Icon;
  std::string DesktopFile;
};

class TKivOpenWith {
public:
  TKivOpenWith() = delete;

  // The MIME type of a path as the icons get it: by its name's globs, "inode/directory" for a folder.
  static std::string MimeTypeOf(const std::string& pPath);
  // The default first, then the others, each once, then those of the types it is a kind of
  // (text/x-csrc: text/plain's); hidden entries, entries whose TryExec is not found and entries
  // without Exec left out.
  static std::vector<TKivDesktopApplication> ApplicationsFor(const std::string& pMimeType);
  // The Exec line split by the desktop-entry quoting rules, %f and %u one file (the first), %F and
  // %U all files (local paths for %f/%F, file URIs for %u/%U), "%%" a percent sign, every other
  // field code dropped. Empty for a line that does not parse.
  static std::vector<std::string> CommandLine(const TKivDesktopApplication& pApplication,
                                              const std::vector<std::string>& pFiles);
  // One start per file when the program takes a single file, one for all otherwise; the program is
  // started with an argument vector, never through a shell. False when a start failed.
  static bool Open(const TKivDesktopApplication& pApplication, const std::vector<std::string>& pFiles);
};

} // namespace kiv
