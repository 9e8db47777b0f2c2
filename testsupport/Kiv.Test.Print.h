// What the page-drawing tests share: the options of a report with name, size and files columns
// on one medium, a scanned fixture tree long enough for several pages, and the poppler tools.
#pragma once

#include "testsupport/Kiv.Test.RealScan.h"
#include "testsupport/Kiv.Test.Export.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace kiv::printtest {

using namespace kiv::exporttest;

class TTreePresenter : public TInterfacedObject, public virtual IDirectoryTreeBasePresenter {};

inline std::string RunTool(const std::string& pCommand) {
  std::string output;
  FILE* pipe = popen(pCommand.c_str(), "r");
  if (!pipe) return output;
  std::array<char, 4096> buffer{};
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), n);
  pclose(pipe);
  return output;
}

inline int PageCount(const std::string& pPdf) {
  const std::string info = RunTool("pdfinfo '" + pPdf + "'");
  const size_t at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
}

inline Ref<TTestOptions> ReportOptions(TMediaType pMedia) {
  auto options = MakeOptions({{TViewType::vt_Name, 300}, {TViewType::vt_Size, 100}, {TViewType::vt_Files, 80}});
  int32_t order = 0;
  for (TViewType type : {TViewType::vt_Name, TViewType::vt_Size, TViewType::vt_Files}) {
    Ref<IColumnSettings> settings;
    if (options->Columns->GetColumn(VT(type))->GetMedia()->TryGetValue(pMedia, settings)) {
      settings->SetVisible(true);
      settings->SetWidth(type == TViewType::vt_Name ? 300 : 100);
      settings->SetOrder(order++);
    }
  }
  options->Columns->ResetVisibleOrder();
  auto media = options->GetMedia()->GetItem(pMedia);
  media->SetAppendtoFiles(false);
  media->SetHeaderSettings({THeaderSetting::ColumnHeaders, THeaderSetting::SummaryInformation});
  options->Columns->SetSortOptions(pMedia, TColumnSortSettings::Create(VT(TViewType::vt_Name)));
  return options;
}

// The small tree and pFolders more folders of one file each below "many".
inline void MakeLongTree(const std::string& pTop, int pFolders) {
  realscan::MakeSmallTree(pTop);
  for (int i = 0; i < pFolders; ++i) {
    const std::string folder = pTop + "many/folder" + std::to_string(1000 + i);
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/f.dat") << std::string(10 + i, 'x');
  }
}

} // namespace kiv::printtest
