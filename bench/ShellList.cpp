// The folder list beside its peers: a full refresh of a folder of many entries timed against
// `find DIR -maxdepth 1 | wc -l`, and the time from a file's creation to its row (in the model
// and laid out in the view) timed against the moment `inotifywait -m DIR` prints the creation,
// both sides asleep until it comes. Each is run for a number of rounds and the medians and
// their ratio are printed.
//
// Usage: bench_ShellList [FOLDER [ENTRIES [ROUNDS [NOTICES]]]]
//        (defaults: a folder in TMPDIR, 100000 entries, 11 refreshes, 21 created files)
#include "lib/core/Kiv.MainThread.h"
#include "shell/controls/Kiv.Shell.List.h"
#include "ui/controls/Kiv.UI.MainThread.Qt.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace kiv;
namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

namespace {

// Between two created files, on both sides.
constexpr std::chrono::milliseconds kPause{20};

double Median(std::vector<double> pValues) {
  std::sort(pValues.begin(), pValues.end());
  return pValues[pValues.size() / 2];
}

double Ms(TClock::time_point pStart) { return std::chrono::duration<double, std::milli>(TClock::now() - pStart).count(); }

void Fill(const std::string& pFolder, int pEntries) {
  fs::create_directories(pFolder);
  int present = 0;
  for (const auto& entry : fs::directory_iterator(pFolder)) {
    (void)entry;
    ++present;
  }
  for (int i = present; i < pEntries; ++i) {
    const std::string path = pFolder + "/entry" + std::to_string(i) + (i % 10 == 0 ? "" : ".txt");
    if (i % 100 == 0) fs::create_directory(path);
    else close(open(path.c_str(), O_WRONLY | O_CREAT, 0644));
  }
}

// The peer's whole run: the folder's name is an argument of the shell, never part of its text.
double TimeFind(const std::string& pFolder) {
  const auto start = TClock::now();
  pid_t child = fork();
  if (child == 0) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(127);
    execl("/bin/sh", "sh", "-c", "find \"$1\" -maxdepth 1 | wc -l", "sh", pFolder.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return Ms(start);
}

void Pump() {
  TMainThreadQueue::CheckSynchronize(std::chrono::milliseconds(0));
  QApplication::processEvents();
}

// Waits as a program's event loop does, asleep until something comes, as the peer waits in read:
// a loop that never sleeps keeps its core busy, so the notifier's thread is woken on another,
// idle one, which costs a wake-up the peer does not pay.
void WaitForEvents() {
  TMainThreadQueue::CheckSynchronize(std::chrono::milliseconds(0));
  QApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// From the file's creation to its row in the list's model and laid out in its view; pArrived: to
// the notice reaching the list.
double TimeListNotice(TKivShellList& pList, const std::string& pFolder, int pRound, double& pArrived) {
  const std::string name = "notice-list-" + std::to_string(pRound);
  const auto start = TClock::now();
  pArrived = -1;
  pList.OnShellNotification = [&](TKivShellList&, TNotificationEvent, const Ref<IItemIdList>&, const Ref<IItemIdList>&,
                                  bool&) {
    if (pArrived < 0) pArrived = Ms(start);
  };
  // Wakes the wait now and then, so a notice that never comes ends the round.
  QTimer guard;
  guard.start(100);
  close(open((pFolder + "/" + name).c_str(), O_WRONLY | O_CREAT, 0644));
  TKivShellListItem* row = nullptr;
  while (!(row = pList.FindItemByName(name))) {
    WaitForEvents();
    if (Ms(start) > 10000) return -1;
  }
  // The row counts once the view has laid it out, as inotifywait's line counts once written:
  // asking for the row's place makes the view finish a layout it has put off.
  if (pList.visualRect(pList.IndexOf(row->Node)).isEmpty()) return -1;
  pList.OnShellNotification = nullptr;
  const double ms = Ms(start);
  // The list paints the new row before the next file comes, as a list left alone would, idle
  // between files as long as the peer.
  QEventLoop idle;
  QTimer::singleShot(kPause, &idle, &QEventLoop::quit);
  idle.exec();
  return ms;
}

// From the file's creation to inotifywait's line about it.
std::vector<double> TimeInotifyWait(const std::string& pFolder, int pRounds) {
  std::vector<double> times;
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return times;
  pid_t child = fork();
  if (child == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    execlp("inotifywait", "inotifywait", "-m", "-e", "create", pFolder.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  // Ready once it says its watches are set.
  std::string said;
  char buffer[4096];
  while (said.find("Watches established") == std::string::npos) {
    const ssize_t n = read(err[0], buffer, sizeof buffer);
    if (n <= 0) break;
    said.append(buffer, static_cast<size_t>(n));
  }
  for (int round = 0; round < pRounds; ++round) {
    const std::string name = "notice-peer-" + std::to_string(round);
    const auto start = TClock::now();
    close(open((pFolder + "/" + name).c_str(), O_WRONLY | O_CREAT, 0644));
    std::string line;
    while (line.find(name) == std::string::npos) {
      const ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, static_cast<size_t>(n));
    }
    times.push_back(Ms(start));
    std::this_thread::sleep_for(kPause);
  }
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  close(out[0]);
  close(err[0]);
  return times;
}

void RemoveNotices(const std::string& pFolder) {
  for (const auto& entry : fs::directory_iterator(pFolder))
    if (entry.path().filename().string().starts_with("notice-")) fs::remove(entry.path());
}

} // namespace

int main(int argc, char** argv) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string folder = argc > 1 ? argv[1] : std::string(tmp ? tmp : "/tmp") + "/kiv-bench-shelllist";
  const int entries = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100000;
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 11;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  SetMainThread();
  QApplication application(argc, argv);
  TQtMainThreadBinding::Install();
  Fill(folder, entries);
  RemoveNotices(folder);

  TKivShellList list;
  list.resize(800, 600);
  list.SetPath(folder);
  list.show();
  Pump();
  TimeFind(folder);
  std::vector<double> refreshes, finds;
  for (int i = 0; i < rounds; ++i) {
    const auto start = TClock::now();
    list.FullRefresh();
    Pump();
    refreshes.push_back(Ms(start));
    finds.push_back(TimeFind(folder));
  }
  const double refresh = Median(refreshes), find = Median(finds);
  std::printf("full refresh: rows %d  rounds %d  list median %.2f ms  find|wc median %.2f ms  ratio %.2f\n",
              list.ItemCount(), rounds, refresh, find, refresh / find);

  const int notices = argc > 4 ? std::max(1, std::atoi(argv[4])) : 21;
  std::vector<double> listTimes, arrivals;
  for (int i = 0; i < notices; ++i) {
    double arrived = -1;
    const double ms = TimeListNotice(list, folder, i, arrived);
    if (ms >= 0) listTimes.push_back(ms);
    if (arrived >= 0) arrivals.push_back(arrived);
  }
  const std::vector<double> peerTimes = TimeInotifyWait(folder, notices);
  RemoveNotices(folder);
  if (listTimes.empty() || peerTimes.empty()) {
    std::printf("notice: no figures (list %zu, inotifywait %zu)\n", listTimes.size(), peerTimes.size());
    return 1;
  }
  const double noticeList = Median(listTimes), noticePeer = Median(peerTimes);
  std::printf("created-file notice: rows %d  rounds %d  list median %.3f ms (notice reached the list at %.3f ms)  "
              "inotifywait -m median %.3f ms  ratio %.2f\n",
              list.ItemCount(), notices, noticeList, arrivals.empty() ? -1.0 : Median(arrivals), noticePeer,
              noticeList / noticePeer);
  return 0;
}
