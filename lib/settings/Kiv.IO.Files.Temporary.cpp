/*
 * Creates temporary files and folders and sees to their removal. The Get overloads build a name,
 * reserve it by creating an empty file exclusively, and try again when the name is taken. Paths
 * the program must delete itself go on one process-wide list guarded by a mutex, which is emptied
 * on request or when the list object is destroyed at normal exit. A TTemporaryFile stays off that
 * list and removes its own file in Dispose.
 */
#include "lib/settings/Kiv.IO.Files.Temporary.h"

#include "lib/core/Kiv.Files.h"
#include "lib/settings/Kiv.Settings.Diagnostics.h"
#include "lib/settings/Kiv.Settings.Files.h"
#include "lib/core/Kiv.StringUtils.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <linux/magic.h>
#include <mutex>
#include <random>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace kiv {

namespace {

class TExitList {
public:
  ~TExitList() { DeleteAll(); }
  void Add(const std::string& pPath) {
    std::lock_guard<std::mutex> guard(fLock);
    fPaths.push_back(pPath);
  }
  void DeleteAll() noexcept {
    std::vector<std::string> paths;
    {
      std::lock_guard<std::mutex> guard(fLock);
      // The list is swapped out under the lock and worked off after its release, so Add in another
      // thread does not wait for the disk. A path added meanwhile stays for the next call.
      paths.swap(fPaths);
    }
    for (const auto& path : paths) {
      std::error_code ec;
      struct stat st {};
      // lstat does not follow links, so a link to a folder is itself unlinked and the folder
      // behind it keeps its content. Failures are ignored, such as a file already gone with its
      // folder.
      if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        std::filesystem::remove_all(path, ec);
      else
        ::unlink(path.c_str());
    }
  }

private:
  std::mutex fLock;
  std::vector<std::string> fPaths;
};

TExitList& ExitList() {
  static TExitList list;
  return list;
}

uint32_t RandomNumber() {
  uint32_t v = 0;
  if (::getrandom(&v, sizeof v, 0) != static_cast<ssize_t>(sizeof v)) {
    static std::mutex lock;
    static std::mt19937 gen{std::random_device{}()};
    std::lock_guard<std::mutex> guard(lock);
    v = gen();
  }
  // Gives 0 to 2147483646; 4294967295, for example, becomes 1.
  return v % 2147483647u;
}

// Creates the file exclusively; false when the name is taken.
bool CreateExclusively(const std::string& pPath) {
  int fd = ::open(pPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    // Only a taken name lets the callers' loops go on; other errors are thrown, as a retry could
    // repeat them forever.
    if (errno == EEXIST) return false;
    throw EOSError::FromErrno(errno, pPath);
  }
  ::close(fd);
  return true;
}

std::string NormalizedExtension(const std::string& pExtension) {
  if (!pExtension.empty() && pExtension[0] != '.') return "." + pExtension;
  return pExtension;
}

std::string NewTemporaryFile(const std::string& pExtension, TTemporaryFilesOptions pOptions) {
  std::string folder;
  if (pOptions.Contains(TTemporaryFilesOption::ForExecution)) {
    try {
      folder = settings_files::AppDataPath(true);
    } catch (const EOSError&) {
      // Without the option the second call takes the other branch, so the recursion ends after one
      // step.
      pOptions.Exclude(TTemporaryFilesOption::ForExecution);
      return NewTemporaryFile(pExtension, pOptions);
    }
  } else {
    folder = TTemporaryFiles::GetSysTempPath();
  }
  std::string ext = NormalizedExtension(pExtension);
  for (;;) {
    auto tick = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now().time_since_epoch())
                    .count();
    // The numbers run together, so thread 12, tick 345, random 6 and thread 1, tick 2345, random 6
    // both give kiv_123456; uniqueness rests on the exclusive creation.
    std::string path = folder + "kiv_" + std::to_string(::syscall(SYS_gettid)) + std::to_string(tick) +
                       std::to_string(RandomNumber()) + ext;
    if (CreateExclusively(path)) return path;
  }
}

// Files on a memory file system are gone after a restart.
bool IsClearedAtRestart(const std::string& pPath) {
  struct statfs fs {};
  return ::statfs(pPath.c_str(), &fs) == 0 && fs.f_type == TMPFS_MAGIC;
}

} // namespace

std::string TTemporaryFiles::GetSysTempPath() { return TKivFile::PrivateTempFolder(); }

std::string TTemporaryFiles::Get(const std::string& pExtension, TTemporaryFilesOptions pOptions) {
  std::string path = NewTemporaryFile(pExtension, pOptions);
  if (!pOptions.Contains(TTemporaryFilesOption::DeleteOnRestart)) {
    ExitList().Add(path);
  } else if (!IsClearedAtRestart(path)) {
    LogEventError(FormatPlaceholders1("File \"{0}\" could not be flagged as delete after reboot.", path) + "\r\n" +
                  FormatPlaceholders2("{0}: {1}.", "Error", SysErrorMessage(50)));
  }
  return path;
}

std::string TTemporaryFiles::Get(TFileFilter pFileType, TTemporaryFilesOptions pOptions) {
  return Get(GetFileFilterExtension(pFileType), pOptions);
}

std::string TTemporaryFiles::Get(TFileFilter pFileType, const std::string& pFileNamePrefix, bool pUseUniqueFolder) {
  std::string folder = GetSysTempPath();
  if (pUseUniqueFolder) {
    std::string unique = folder + "kiv_XXXXXX";
    // mkdtemp replaces the six X in place, so unique then holds the real folder name.
    if (!::mkdtemp(unique.data())) throw EOSError::FromErrno(errno, folder);
    ExitList().Add(unique);
    folder = unique + "/";
  }
  std::string wanted = folder + pFileNamePrefix + NormalizedExtension(GetFileFilterExtension(pFileType));
  for (;;) {
    std::string path = settings_files::GetUniqueFileName(wanted);
    // Another process may take the name between its choice and its creation, hence the new
    // attempt.
    if (CreateExclusively(path)) {
      ExitList().Add(path);
      return path;
    }
  }
}

void TTemporaryFiles::DeleteAtExit(const std::string& pPath) { ExitList().Add(pPath); }

void TTemporaryFiles::DeleteExitList() { ExitList().DeleteAll(); }

Ref<ITemporaryFile> TTemporaryFile::Construct(const std::string& pExtension) {
  return Make<TTemporaryFile>(NewTemporaryFile(pExtension, {}));
}

void TTemporaryFile::Dispose() {
  fStream.reset();
  // The stream is closed first. The flag keeps a second call from deleting a file that has since
  // taken the same name.
  if (!fDisposed && !fFilePath.empty()) ::unlink(fFilePath.c_str());
  fDisposed = true;
}

TKivFileStream& TTemporaryFile::Stream() {
  if (!fStream) fStream = std::make_unique<TKivFileStream>(fFilePath, static_cast<uint16_t>(fmOpenReadWrite | fmShareDenyNone));
  return *fStream;
}

} // namespace kiv
