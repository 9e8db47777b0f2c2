// The lines above an exported or printed page, shared by the canvas exports and the page painters.
#pragma once

#include <string>
#include <vector>

namespace kiv {

struct TExportHeaderStrings {
  std::string TitleLine;
  std::string VersionInfo;
  std::string ExportTimeInfo;
  std::string HeaderLine;
  std::string DriveInformation;
  std::string FolderInformation;

  // Title, version, export time, header line, then the drive or else the folder information.
  std::vector<std::string> ToHeaderStringsList() const;
};

} // namespace kiv
