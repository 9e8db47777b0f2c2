// Fills the drive list with this machine's volumes (every row with its space) and times it beside
// `df -B1` over the same mounts, run by the program as a child each round. Prints the rows, the
// median of the fills and of df's runs and their ratio.
//
// Usage: bench_DriveList [ROUNDS]                 (default 11)
//        bench_DriveList --mount FOLDER COUNT     (as root: COUNT tmpfs of 8 MiB below FOLDER)
//        bench_DriveList --unmount FOLDER         (unmounts what --mount mounted there)
#include "lib/core/Kiv.MainThread.h"
#include "shell/controls/Kiv.Shell.DriveList.h"
#include "ui/controls/Kiv.UI.MainThread.Qt.h"

#include <QApplication>

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace kiv;
namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

namespace {

int Mount(const std::string& pFolder, int pCount) {
  for (int i = 0; i < pCount; ++i) {
    const std::string path = pFolder + "/m" + std::to_string(i);
    fs::create_directories(path);
    if (mount("tmpfs", path.c_str(), "tmpfs", 0, "size=8m") != 0) {
      std::perror(path.c_str());
      return 1;
    }
  }
  return 0;
}

int Unmount(const std::string& pFolder) {
  for (const auto& entry : fs::directory_iterator(pFolder))
    if (entry.path().filename().string().starts_with("m")) umount2(entry.path().c_str(), MNT_DETACH);
  return 0;
}

double Median(std::vector<double> pValues) {
  std::sort(pValues.begin(), pValues.end());
  return pValues[pValues.size() / 2];
}

// df's whole run, its output thrown away.
double TimeDf() {
  const auto start = TClock::now();
  pid_t child = fork();
  if (child == 0) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(127);
    execlp("df", "df", "-B1", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
}

// From an empty list to every row's answer.
double TimeFill(size_t& pRows) {
  const auto start = TClock::now();
  TKivDriveList list;
  list.SetDefaultUpdateInterval(0);
  list.FillDriveList();
  while (list.IsPopulating()) {
    TMainThreadQueue::CheckSynchronize(std::chrono::milliseconds(1));
    QApplication::processEvents();
  }
  const double ms = std::chrono::duration<double, std::milli>(TClock::now() - start).count();
  pRows = list.DriveItems().size();
  return ms;
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--mount") return Mount(argv[2], std::atoi(argv[3]));
  if (argc == 3 && std::string(argv[1]) == "--unmount") return Unmount(argv[2]);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  SetMainThread();
  QApplication application(argc, argv);
  TQtMainThreadBinding::Install();
  size_t rows = 0;
  TimeFill(rows);
  TimeDf();
  std::vector<double> fills, dfs;
  for (int i = 0; i < rounds; ++i) {
    fills.push_back(TimeFill(rows));
    dfs.push_back(TimeDf());
  }
  const double fill = Median(fills), df = Median(dfs);
  std::printf("rows %zu  rounds %d  fill median %.2f ms  df -B1 median %.2f ms  ratio %.2f\n", rows, rounds, fill, df,
              fill / df);
  return 0;
}
