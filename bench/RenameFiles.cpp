// Renames the files of one folder by one regular expression as the bulk renamer does (objects
// made from the paths as the command line makes them, the names computed by the run itself, every
// step through the root operations with their checks), and prints the wall time and the count
// of renamed and refused files. With "preview" it shows the renamer's window on the offscreen
// platform over the folder's files and prints how long the main thread was held at a time
// while the preview of one rule was computed.
//
// Usage: bench_RenameFiles rename FOLDER PATTERN REPLACEMENT
//        bench_RenameFiles preview FOLDER
#include "scan/enumerators/Kiv.Enumerators.FileSystem.h"
#include "fileops/rename/Kiv.FileOperations.BulkRename.h"
#include "model/Kiv.Hierarchical.Data.h"
#include "lib/core/Kiv.MainThread.h"
#include "model/Kiv.RaziRovorAzidodovir.Roots.h"
#include "ui/controls/Kiv.UI.MainThread.Qt.h"
#include "fileops/rename/ui/Kiv.UI.RenameDialog.h"
#include "scan/engine/Vastmere.FileSystem.Root.h"
#include "scan/engine/Vastmere.FileSystem.RootOperations.h"
#include "options/Vastmere.Options.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using namespace kiv;

namespace {

std::vector<std::string> FilesOf(const std::string& pFolder) {
  std::vector<std::string> paths;
  if (DIR* dir = opendir(pFolder.c_str())) {
    while (dirent* entry = readdir(dir))
      if (entry->d_type == DT_REG) paths.push_back(pFolder + "/" + entry->d_name);
    closedir(dir);
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

int Rename(const std::string& pFolder, const std::string& pPattern, const std::string& pReplacement) {
  auto roots = Make<TDSMCustomRoots>();
  THierarchicalObjects items;
  const auto start = std::chrono::steady_clock::now();
  for (const std::string& path : FilesOf(pFolder))
    items.push_back(TBulkRename::ObjectForPath(path, Ref<IScanRoots>(roots), false));
  std::vector<TRenameOutcome> outcomes = TBulkRename::Execute(
      items, {TRenamingConfiguration::CreateReplaceRuleConfiguration(pPattern, pReplacement, TRenamingScope::FileNameAndExtension,
                                                                     true, true)});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  size_t renamed = 0, refused = 0;
  for (const TRenameOutcome& o : outcomes) {
    if (o.Renamed()) ++renamed;
    if (o.Code) ++refused;
  }
  std::printf("rename: %zu files, %zu renamed, %zu refused, %.3f s\n", items.size(), renamed, refused, seconds);
  roots->Dispose();
  return refused ? 1 : 0;
}

int Preview(int argc, char** argv, const std::string& pFolder) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  TQtMainThreadBinding::Install();
  std::vector<std::string> paths = FilesOf(pFolder);
  TRenamerDialog dialog;
  dialog.show();
  QApplication::processEvents();
  dialog.LoadPaths(paths);
  // The list's first layout and paint of all rows is the load's, not the preview's.
  for (QElapsedTimer settle; !settle.isValid() || settle.elapsed() < 1000;) {
    if (!settle.isValid()) settle.start();
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    TMainThreadQueue::CheckSynchronize();
  }
  // What is held is measured from the first request on: each event the loop handles while the
  // preview is computed, and the request itself.
  QElapsedTimer request;
  request.start();
  dialog.EditSearchFor->setText("o");
  const qint64 requestMs = request.elapsed();
  qint64 longest = 0;
  QElapsedTimer total;
  total.start();
  for (int round = 0; round < 2; ++round) {
    if (round == 1) {
      request.restart();
      dialog.EditReplaceWith->setText("b");
      longest = std::max<qint64>(longest, request.elapsed());
    }
    QElapsedTimer waited;
    waited.start();
    for (;;) {
      QElapsedTimer step;
      step.start();
      QApplication::processEvents(QEventLoop::AllEvents, 5);
      TMainThreadQueue::CheckSynchronize();
      longest = std::max<qint64>(longest, step.elapsed());
      const TRenameOutcome* last = dialog.PreviewOf(dialog.Items().back());
      if (last && (round == 0 || last->NewName.find('b') != std::string::npos)) break;
      if (waited.elapsed() > 120000) {
        std::fprintf(stderr, "preview: no result after two minutes\n");
        return 1;
      }
    }
  }
  std::printf("preview: %zu names, request %lld ms, longest main-thread step %lld ms, both previews %.3f s\n", paths.size(),
              static_cast<long long>(requestMs), static_cast<long long>(longest), total.elapsed() / 1000.0);
  dialog.close();
  TQtMainThreadBinding::Uninstall();
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (!(mode == "rename" && argc == 5) && !(mode == "preview" && argc == 3)) {
    std::fprintf(stderr, "usage: bench_RenameFiles rename FOLDER PATTERN REPLACEMENT\n"
                         "       bench_RenameFiles preview FOLDER\n");
    return 2;
  }
  SetMainThread();
  const char* temp = std::getenv("TMPDIR");
  Ref<TGlobalOptions> options = Make<TGlobalOptions>(TGlobalOptionsConfig::Create(
      std::string(temp && *temp ? temp : "/tmp") + "/bench-rename-options.xml", TSaveBeforeDestroy::sbdNever, 0, false));
  RegisterFileSystemEnumerators();
  RegisterFileSystemRoots();
  RegisterFileSystemRootOperations();
  if (mode == "rename") return Rename(argv[2], argv[3], argv[4]);
  return Preview(argc, argv, argv[2]);
}
