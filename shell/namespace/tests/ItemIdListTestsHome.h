// A home folder of its own for a test: HOME and the XDG variables point into a fresh folder that
// holds the usual user directories, and the shell's caches start afresh before and after.
#pragma once

#include "shell/namespace/Kiv.Shell.Platform.Namespace.h"
#include "shell/namespace/KivItemIdList.h"
#include "shell/namespace/tests/TempFolder.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class TShellTestHome {
public:
  TShellTestHome() {
    for (const char* name : kVariables) {
      const char* v = getenv(name);
      fSaved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
      unsetenv(name);
    }
    setenv("HOME", Home().c_str(), 1);
    setenv("XDG_CONFIG_HOME", Path(".config").c_str(), 1);
    setenv("XDG_DATA_HOME", Path(".local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", Path(".cache").c_str(), 1);
    for (const char* dir : {"Desktop", "Docs", "Downloads", "Music", "Pictures", "Videos", "Templates", ".config",
                            ".local/share/Trash/files", ".cache"})
      MakeDir(dir);
    // Documents live in a folder of another name, as user-dirs.dirs may say.
    WriteUserDirs("XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
    Reset();
  }
  TShellTestHome(const TShellTestHome&) = delete;
  TShellTestHome& operator=(const TShellTestHome&) = delete;
  ~TShellTestHome() {
    for (auto& [name, value] : fSaved) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    Reset();
  }

  std::string Home() const { return fFolder.Path(); }
  std::string Path(const std::string& pRelative) const { return fFolder.Path(pRelative); }
  void MakeDir(const std::string& pRelative) const { std::filesystem::create_directories(Path(pRelative)); }
  // Creates the folders on the way as well.
  void MakeFile(const std::string& pRelative, const std::string& pContent = "x") const {
    std::filesystem::create_directories(std::filesystem::path(Path(pRelative)).parent_path());
    fFolder.MakeFile(pRelative, pContent);
  }
  void WriteUserDirs(const std::string& pContent) const {
    std::ofstream(Path(".config/user-dirs.dirs")) << pContent;
    Reset();
  }
  // The caches forget what they learnt from the environment.
  static void Reset() {
    kiv::TShellNamespace::SetVolumeProvider(nullptr);
    kiv::TKivItemIdList::ReleaseSpecialFolderCache();
  }

private:
  static constexpr const char* kVariables[] = {"HOME",
                                               "XDG_CONFIG_HOME",
                                               "XDG_DATA_HOME",
                                               "XDG_CACHE_HOME",
                                               "XDG_DESKTOP_DIR",
                                               "XDG_DOCUMENTS_DIR",
                                               "XDG_DOWNLOAD_DIR",
                                               "XDG_MUSIC_DIR",
                                               "XDG_PICTURES_DIR",
                                               "XDG_VIDEOS_DIR",
                                               "XDG_TEMPLATES_DIR"};
  TTempFolder fFolder;
  std::vector<std::pair<std::string, std::optional<std::string>>> fSaved;
};
