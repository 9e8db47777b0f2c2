/*
 * Builds the entries of a "New" submenu and creates the chosen file. Entries turns each usable
 * template into a name, an extension and a source path, and CreateIn takes one of these items and
 * tries its numbered names in turn. FreeName only reports which name looks free. CreateIn does not
 * rely on it, but lets the kernel refuse a taken name, so a file that appears in between is not
 * overwritten.
 */
#include "shell/controls/Kiv.Shell.NewFileMenu.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Files.h"
#include "lib/core/Kiv.KnownFolders.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>

namespace kiv {

namespace {

namespace fs = std::filesystem;

// Uses lstat, so a dangling symbolic link still counts as a taken name. Errors other than ENOENT
// count as taken too: a name that cannot be checked is not offered.
bool Exists(const std::string& pPath) {
  struct stat st {};
  return lstat(pPath.c_str(), &st) == 0 || errno != ENOENT;
}

// The number goes before the extension: "Letter" with ".odt" and number 2 gives "Letter (2).odt",
// and number 0 gives plain "Letter.odt".
std::string Candidate(const std::string& pFolder, const TKivNewFileMenuItem& pItem, int pNumber) {
  std::string name = pItem.getName();
  if (pNumber > 0) name += " (" + std::to_string(pNumber) + ")";
  return pFolder + "/" + name + pItem.getExtension();
}

// Shared by FreeName and CreateIn so that both try the same five names, numbers 0 to 4.
constexpr int kLastNumber = 4;

// The mode a new file gets from the process's umask, read without changing it.
mode_t NewFileMode() {
  // The umask call can only read the mask by setting it, which for a moment would affect files
  // created by other threads. With a mask of 0022 the result is 0666 & ~0022 = 0644, also the
  // fallback when the line is not found.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0) return 0666 & ~static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  return 0644;
}

// Owns one descriptor and closes it on each way out, exceptions included. Release hands it over,
// for a caller that must see the result of close itself.
class TFd {
public:
  explicit TFd(int pFd) : fFd(pFd) {}
  ~TFd() {
    if (fFd >= 0) close(fFd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const noexcept { return fFd; }
  int Release() noexcept { return std::exchange(fFd, -1); }

private:
  int fFd;
};

// Copies from the current offsets until end of file. Read errors carry the source path and write
// errors the target path, so the message names the right file.
void CopyContent(int pFrom, int pTo, const std::string& pSource, const std::string& pTarget) {
  char buffer[65536];
  for (;;) {
    ssize_t got = read(pFrom, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw EOSError::FromErrno(errno, pSource);
    if (got == 0) return;
    // write may take fewer bytes than offered, so the rest is offered again from where it stopped.
    for (ssize_t done = 0; done < got;) {
      ssize_t put = write(pTo, buffer + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) throw EOSError::FromErrno(errno, pTarget);
      done += put;
    }
  }
}

} // namespace

TKivNewFileMenuItem::TKivNewFileMenuItem(std::string pName, std::string pExtension, std::string pTemplate)
    : fName(std::move(pName)), fExtension(std::move(pExtension)), fTemplate(std::move(pTemplate)) {}

std::string TKivNewFileMenu::TemplatesFolder() {
  std::string folder = GetSpecialFolderPath(TSpecialFolder::sfTemplates);
  const char* home = std::getenv("HOME");
  // The error_code form does not throw: a folder that does not exist compares as not equivalent
  // and is returned as it is.
  std::error_code error;
  // user-dirs.dirs points a directory it does not want at the home folder.
  if (folder.empty() || (home && *home && fs::equivalent(folder, home, error))) return {};
  return folder;
}

std::vector<TKivNewFileMenuItem> TKivNewFileMenu::Entries() {
  std::vector<TKivNewFileMenuItem> entries{{EmptyFileName, "", ""}};
  const std::string folder = TemplatesFolder();
  if (folder.empty()) return entries;
  std::vector<TKivNewFileMenuItem> templates;
  std::error_code error;
  // A folder that cannot be opened gives no templates, and an error midway ends the loop with
  // those found so far.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.front() == '.' || name.back() == '~') continue;
    std::error_code statError;
    if (!fs::is_regular_file(it->path(), statError)) continue;
    // Only the last dot splits: "notes.tar.gz" becomes "notes.tar" and ".gz", so a second copy is
    // named "notes.tar (1).gz".
    const size_t dot = name.find_last_of('.');
    if (dot == 0 || dot == std::string::npos)
      templates.emplace_back(name, "", it->path().string());
    else
      templates.emplace_back(name.substr(0, dot), name.substr(dot), it->path().string());
  }
  // Compares whole file names byte by byte, so capitals sort before small letters.
  std::sort(templates.begin(), templates.end(), [](const TKivNewFileMenuItem& pLeft, const TKivNewFileMenuItem& pRight) {
    return pLeft.getName() + pLeft.getExtension() < pRight.getName() + pRight.getExtension();
  });
  entries.insert(entries.end(), templates.begin(), templates.end());
  return entries;
}

std::string TKivNewFileMenu::FreeName(const std::string& pFolder, const TKivNewFileMenuItem& pItem) {
  for (int number = 0; number <= kLastNumber; ++number) {
    std::string path = Candidate(pFolder, pItem, number);
    if (!Exists(path)) return path;
  }
  return {};
}

std::string TKivNewFileMenu::CreateIn(const std::string& pFolder, const TKivNewFileMenuItem& pItem) {
  const mode_t mode = NewFileMode();
  if (pItem.getTemplate().empty()) {
    for (int number = 0; number <= kLastNumber; ++number) {
      std::string path = Candidate(pFolder, pItem, number);
      // O_EXCL makes the check and the creation one step: an existing name, even a link, fails
      // with EEXIST and the loop goes on to the next number.
      int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
      if (fd >= 0) {
        close(fd);
        return path;
      }
      if (errno != EEXIST) throw EOSError::FromErrno(errno, path);
    }
    throw EOSError("File already exists", Win32ErrorFromErrno(EEXIST));
  }
  // The copy is complete in a temporary beside the new name before it takes that name.
  TFd source(open(pItem.getTemplate().c_str(), O_RDONLY | O_CLOEXEC));
  if (source.Get() < 0) throw EOSError::FromErrno(errno, pItem.getTemplate());
  struct stat st {};
  if (fstat(source.Get(), &st) != 0 || !S_ISREG(st.st_mode)) throw EOSError::FromErrno(errno ? errno : EINVAL, pItem.getTemplate());
  std::string first = Candidate(pFolder, pItem, 0);
  std::string pattern = TKivFile::TemporarySiblingPattern(first);
  // mkstemp writes the name it chose into pattern, which from here on is the temporary's real
  // path.
  TFd temporary(mkstemp(pattern.data()));
  if (temporary.Get() < 0) throw EOSError::FromErrno(errno, first);
  try {
    CopyContent(source.Get(), temporary.Get(), pItem.getTemplate(), first);
    // mkstemp creates the file readable by its owner only, so the usual mode is set here. The data
    // is flushed before the rename makes the file visible under its final name.
    if (fchmod(temporary.Get(), mode) != 0 || fsync(temporary.Get()) != 0) throw EOSError::FromErrno(errno, first);
    // Closed by hand because close can still report a write error. Release comes first, so the
    // destructor does not close the descriptor a second time.
    if (close(temporary.Release()) != 0) throw EOSError::FromErrno(errno, first);
    for (int number = 0; number <= kLastNumber; ++number) {
      std::string path = Candidate(pFolder, pItem, number);
      // RENAME_NOREPLACE fails with EEXIST where a plain rename would silently replace the file.
      if (renameat2(AT_FDCWD, pattern.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return path;
      if (errno != EEXIST) throw EOSError::FromErrno(errno, path);
    }
    throw EOSError("File already exists", Win32ErrorFromErrno(EEXIST));
  } catch (...) {
    // Reached only while the temporary still has its own name, since a successful rename returns
    // at once.
    unlink(pattern.c_str());
    throw;
  }
}

} // namespace kiv
