// How the work of a scan, of writing its XML file and of loading a saved scan grows with the depth
// of the tree: a chain of nested folders against as many sibling folders under one folder, each
// folder holding one small file. Prints the wall time of each step; a linear engine scans the
// chain in about the time of the siblings. The chain is scanned with the native lister and with
// the file-system lister (the legacy one), and walked by `du -s` and `find -type f` for scale.
//
// Usage: bench_DepthScan [--folders N] [--load-levels M] [--threads T] [--dir FOLDER] [--scan-only]
//   N folders in each tree (10000), a synthetic saved scan of M levels to load (12000; the reader
//   refuses a file whose nested paths add up to far more than it holds, which a chain of much
//   deeper one-letter names without its paths does), T scan
//   threads (the default of the options), FOLDER to build the trees in ($TMPDIR or /tmp).
//   --scan-only skips the XML files, whose folder paths make them grow with the square of the depth.
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "scan/enumerators/Kiv.Enumerators.FileSystem.h"
#include "scan/enumerators/Kiv.Enumerators.NTApi.h"
#include "history/Kiv.Hierarchical.Exporting.XML.h"
#include "lib/core/Kiv.Progress.h"
#include "model/Kiv.RaziRovorAzidodovir.Roots.h"
#include "scan/engine/Vastmere.Custom.Root.h"
#include "scan/engine/Vastmere.FileSystem.Root.h"
#include "history/Vastmere.XML.Parser.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

extern char** environ;

using namespace kiv;

namespace {

using TClock = std::chrono::steady_clock;

double SecondsSince(TClock::time_point pStart) {
  return std::chrono::duration<double>(TClock::now() - pStart).count();
}

[[noreturn]] void Fail(const std::string& pWhat) {
  std::fprintf(stderr, "bench_DepthScan: %s: %s\n", pWhat.c_str(), std::strerror(errno));
  std::exit(1);
}

void WriteSmallFile(int pFolder, const char* pName) {
  int fd = ::openat(pFolder, pName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, "data", 4) != 4) Fail(pName);
  ::close(fd);
}

// pTop/d/d/.../d, each level with the file f; built through descriptors, as the path soon
// outgrows what the system takes in one call.
void MakeChain(const std::string& pTop, int pLevels) {
  if (::mkdir(pTop.c_str(), 0755) != 0) Fail(pTop);
  int fd = ::open(pTop.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < pLevels; ++i) {
    if (::mkdirat(fd, "d", 0755) != 0) Fail("mkdirat");
    int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (next < 0) Fail("openat");
    ::close(fd);
    fd = next;
    WriteSmallFile(fd, "f");
  }
  ::close(fd);
}

void RemoveChain(const std::string& pTop, int pLevels) {
  int fd = ::open(pTop.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < pLevels && fd >= 0; ++i) {
    int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
  }
  for (int i = 0; i < pLevels && fd >= 0; ++i) {
    ::unlinkat(fd, "f", 0);
    int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = up;
    if (fd >= 0) ::unlinkat(fd, "d", AT_REMOVEDIR);
  }
  if (fd >= 0) ::close(fd);
  ::rmdir(pTop.c_str());
}

void MakeSiblings(const std::string& pTop, int pCount) {
  if (::mkdir(pTop.c_str(), 0755) != 0) Fail(pTop);
  int top = ::open(pTop.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < pCount; ++i) {
    std::string name = "s" + std::to_string(i);
    if (::mkdirat(top, name.c_str(), 0755) != 0) Fail("mkdirat");
    int fd = ::openat(top, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    WriteSmallFile(fd, "f");
    ::close(fd);
  }
  ::close(top);
}

void RemoveSiblings(const std::string& pTop, int pCount) {
  int top = ::open(pTop.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < pCount; ++i) {
    std::string name = "s" + std::to_string(i);
    int fd = ::openat(top, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      ::unlinkat(fd, "f", 0);
      ::close(fd);
    }
    ::unlinkat(top, name.c_str(), AT_REMOVEDIR);
  }
  ::close(top);
  ::rmdir(pTop.c_str());
}

struct TScanResult {
  double Seconds = 0;
  int64_t Folders = 0;
  int64_t Files = 0;
  Ref<TCustomRoot> Root;
};

TScanResult ScanTree(const std::string& pPath, const TScanSettings& pSettings) {
  std::mutex lock;
  std::condition_variable changed;
  bool finished = false;
  int32_t action = TPostScanActions::Register([&](const Ref<IHierarchicalRoot>&) {
    std::lock_guard<std::mutex> guard(lock);
    finished = true;
    changed.notify_all();
  });
  TScanResult result;
  auto start = TClock::now();
  std::string path = pPath + "/";
  Ref<IHierarchicalEnumerator> enumerator = THierarchicalEnumeratorFactory::CreateForPath(
      path, THierarchicalEnumeratorOptions::Create(pSettings.EnumeratorFlags, nullptr), true);
  result.Root = Make<TCustomRoot>(nullptr, enumerator, path);
  result.Root->Scan();
  {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return finished; });
  }
  result.Seconds = SecondsSince(start);
  TPostScanActions::Unregister(action);
  Ref<IHierarchicalElement> folder = result.Root->GetHierarchicalObject();
  result.Folders = folder->GetPlainValue(TMetaDataHelper::FromViewType(TViewType::vt_Folders));
  result.Files = folder->GetPlainValue(TMetaDataHelper::FromViewType(TViewType::vt_Files));
  return result;
}

// The wall time of a command run with its output thrown away; negative when it could not run or
// failed.
double TimeCommand(std::vector<std::string> pArguments) {
  std::vector<char*> argv;
  for (std::string& argument : pArguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  auto start = TClock::now();
  pid_t pid = 0;
  int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return SecondsSince(start);
}

void PrintPeer(const char* pLabel, double pSeconds, double pNative, double pFileSystem) {
  if (pSeconds < 0) std::printf("%s did not run\n", pLabel);
  else if (pSeconds > 0)
    std::printf("%s %.3f s (scan of the chain / this: native lister %.2f, file-system lister %.2f)\n", pLabel, pSeconds,
                pNative / pSeconds, pFileSystem / pSeconds);
}

double WriteXml(const Ref<TCustomRoot>& pRoot, const std::string& pFile) {
  TXMLExportOptions options;
  options.Columns = {TMetaDataHelper::FromViewType(TViewType::vt_Name),
                     TMetaDataHelper::FromViewType(TViewType::vt_Size)};
  auto start = TClock::now();
  TCustomXMLExport::ExportToFile(pRoot->GetHierarchicalObject(), pFile, options);
  return SecondsSince(start);
}

// A saved scan of a chain of pLevels folders with one file of 4 bytes in each, written without
// the full path of each folder (which would make the file grow with the square of the depth).
void WriteSyntheticChain(const std::string& pFile, const std::string& pScannedPath, int pLevels) {
  std::ofstream out(pFile, std::ios::binary);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Root Type=\"TFileSystemRoot\">"
      << "<Version>10.0.0 (10.0.0)</Version><Path>" << pScannedPath << "</Path><FoldersCount>" << pLevels
      << "</FoldersCount><IsFullExport>-1</IsFullExport>\r\n";
  out << "<Folder IsFilesNode=\"0\"><FolderState>0</FolderState><SizeData Size=\"" << 4LL * pLevels
      << "\" Allocated=\"" << 4096LL * pLevels << "\" Files=\"" << pLevels << "\"/>\r\n";
  for (int i = 1; i < pLevels; ++i) {
    int64_t below = pLevels - i;
    out << "<Folder IsFilesNode=\"0\"><Name>d</Name><FolderState>0</FolderState><SizeData Size=\"" << 4 * below
        << "\" Allocated=\"" << 4096 * below << "\" Files=\"" << below << "\"/>\r\n";
  }
  for (int i = 0; i < pLevels; ++i) out << "</Folder>";
  out << "\r\n</Root>\r\n";
}

struct TLoadResult {
  double Seconds = 0;
  int64_t Folders = -1;
  std::string Error;
};

TLoadResult LoadXml(const std::string& pFile) {
  Ref<TDSMCustomRoots> roots = Make<TDSMCustomRoots>();
  TLoadResult result;
  auto start = TClock::now();
  Ref<TVMXMLReader> reader = Make<TVMXMLReader>(Ref<IScanRoots>(roots), NewProgressControl());
  Ref<IHierarchicalRoot> root = reader->Parse(pFile);
  result.Seconds = SecondsSince(start);
  result.Error = reader->LastErrorMessage();
  if (root) result.Folders = root->GetHierarchicalObject()->GetPlainValue(TMetaDataHelper::FromViewType(TViewType::vt_Folders));
  roots->Dispose();
  return result;
}

} // namespace

int main(int argc, char** argv) {
  int folders = 10000, loadLevels = 12000, threads = 0;
  bool scanOnly = false;
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && *tmp ? tmp : "/tmp";
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    if (option == "--scan-only") {
      scanOnly = true;
      continue;
    }
    if (i + 1 >= argc) option.clear();
    if (option == "--folders") folders = std::atoi(argv[++i]);
    else if (option == "--load-levels") loadLevels = std::atoi(argv[++i]);
    else if (option == "--threads") threads = std::atoi(argv[++i]);
    else if (option == "--dir") base = argv[++i];
    else {
      std::fprintf(stderr, "usage: bench_DepthScan [--folders N] [--load-levels M] [--threads T] [--dir FOLDER] [--scan-only]\n");
      return 2;
    }
  }
  std::string work = base + "/bench-depth-" + std::to_string(::getpid());
  if (::mkdir(work.c_str(), 0755) != 0) Fail(work);

  TScanSettings settings;
  if (threads > 0) settings.MaximumThreads = threads;
  TCustomRoot::SetSettingsProvider([settings] { return settings; });
  RegisterNTApiEnumerator();
  RegisterFileSystemEnumerators();
  RegisterFileSystemRoots();

  std::string chain = work + "/chain", siblings = work + "/siblings";
  MakeChain(chain, folders);
  MakeSiblings(siblings, folders);

  TScanResult flat = ScanTree(siblings, settings);
  TScanResult deep = ScanTree(chain, settings);
  std::printf("folders per tree: %d\n", folders);
  std::printf("scan siblings: %.3f s (%lld folders, %lld files)\n", flat.Seconds, static_cast<long long>(flat.Folders),
              static_cast<long long>(flat.Files));
  std::printf("scan chain:    %.3f s (%lld folders, %lld files)\n", deep.Seconds, static_cast<long long>(deep.Folders),
              static_cast<long long>(deep.Files));
  std::printf("chain / siblings: %.2f\n", flat.Seconds > 0 ? deep.Seconds / flat.Seconds : 0.0);
  double deepLegacySeconds = 0;
  {
    TScanSettings legacy = settings;
    legacy.EnumeratorFlags.Include(THierarchicalEnumeratorFlag::heoLegacy);
    // The root makes its lister from the settings the provider gives.
    TCustomRoot::SetSettingsProvider([legacy] { return legacy; });
    TScanResult flatLegacy = ScanTree(siblings, legacy);
    TScanResult deepLegacy = ScanTree(chain, legacy);
    TCustomRoot::SetSettingsProvider([settings] { return settings; });
    std::printf("file-system lister: scan siblings %.3f s, scan chain %.3f s (%lld folders, %lld files), chain / siblings: %.2f\n",
                flatLegacy.Seconds, deepLegacy.Seconds, static_cast<long long>(deepLegacy.Folders),
                static_cast<long long>(deepLegacy.Files),
                flatLegacy.Seconds > 0 ? deepLegacy.Seconds / flatLegacy.Seconds : 0.0);
    deepLegacySeconds = deepLegacy.Seconds;
    flatLegacy.Root->Dispose();
    deepLegacy.Root->Dispose();
  }
  PrintPeer("du -s chain:", TimeCommand({"du", "-s", chain}), deep.Seconds, deepLegacySeconds);
  PrintPeer("find chain -type f:", TimeCommand({"find", chain, "-type", "f"}), deep.Seconds, deepLegacySeconds);
  if (scanOnly) {
    flat.Root->Dispose();
    deep.Root->Dispose();
    flat.Root = nullptr;
    deep.Root = nullptr;
    RemoveChain(chain, folders);
    RemoveSiblings(siblings, folders);
    ::rmdir(work.c_str());
    return 0;
  }

  std::printf("write XML siblings: %.3f s\n", WriteXml(flat.Root, work + "/siblings.xml"));
  std::printf("write XML chain:    %.3f s\n", WriteXml(deep.Root, work + "/chain.xml"));
  flat.Root->Dispose();
  deep.Root->Dispose();
  flat.Root = nullptr;
  deep.Root = nullptr;

  TLoadResult loadedFlat = LoadXml(work + "/siblings.xml");
  TLoadResult loadedDeep = LoadXml(work + "/chain.xml");
  std::printf("load XML siblings: %.3f s (%lld folders)%s\n", loadedFlat.Seconds,
              static_cast<long long>(loadedFlat.Folders), loadedFlat.Error.c_str());
  std::printf("load XML chain:    %.3f s (%lld folders)%s\n", loadedDeep.Seconds,
              static_cast<long long>(loadedDeep.Folders), loadedDeep.Error.c_str());

  if (loadLevels > 0) {
    std::string file = work + "/synthetic.xml";
    WriteSyntheticChain(file, work, loadLevels);
    TLoadResult synthetic = LoadXml(file);
    std::printf("load saved chain of %d levels: %.3f s (%lld folders)%s\n", loadLevels, synthetic.Seconds,
                static_cast<long long>(synthetic.Folders), synthetic.Error.c_str());
    ::unlink(file.c_str());
  }

  RemoveChain(chain, folders);
  RemoveSiblings(siblings, folders);
  ::unlink((work + "/siblings.xml").c_str());
  ::unlink((work + "/chain.xml").c_str());
  ::rmdir(work.c_str());
  return 0;
}
