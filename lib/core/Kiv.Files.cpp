#include "Kiv.Files.h"

#include "Kiv.Exceptions.h"
#include "Kiv.IO.Services.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <vector>

namespace kiv {

namespace {

void WriteAll(int pFd, std::string_view pData, const std::string& pPath) {
  while (!pData.empty()) {
    ssize_t n = ::write(pFd, pData.data(), pData.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(pFd);
      throw EOSError::FromErrno(err, pPath);
    }
    pData.remove_prefix(static_cast<size_t>(n));
  }
}

void CreateParentFolders(const std::string& pPath) {
  std::filesystem::path parent = std::filesystem::path(pPath).parent_path();
  if (parent.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(parent, ec);
  if (ec) throw EOSError::FromErrno(ec.value(), parent.string());
}

// A new file beside pTarget that replaces it once complete.
int CreateTemporaryBeside(const std::string& pTarget, std::string& pTempPath) {
  pTempPath = TKivFile::TemporarySiblingPattern(pTarget);
  std::vector<char> name(pTempPath.begin(), pTempPath.end());
  name.push_back('\0');
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) throw EOSError::FromErrno(errno, pTarget);
  pTempPath.assign(name.data());
  fchmod(fd, 0644);
  return fd;
}

void CommitTemporary(int pFd, const std::string& pTempPath, const std::string& pTarget) {
  if (::close(pFd) != 0 || ::rename(pTempPath.c_str(), pTarget.c_str()) != 0) {
    int err = errno;
    ::unlink(pTempPath.c_str());
    throw EOSError::FromErrno(err, pTarget);
  }
}

// The process's file-creation mask, read without changing it.
mode_t ProcessUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  return 022;
}

} // namespace

std::string TKivFile::ReserveTemporarySibling(const std::string& pTarget) {
  std::string pattern = TemporarySiblingPattern(pTarget);
  int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) throw EOSError::FromErrno(errno, pTarget);
  fchmod(fd, 0666 & ~ProcessUmask());
  ::close(fd);
  return pattern;
}

std::string TKivFile::TemporarySiblingPattern(const std::string& pTarget) {
  size_t slash = pTarget.find_last_of('/');
  if (slash == std::string::npos) return ".vm-XXXXXX";
  return pTarget.substr(0, slash + 1) + ".vm-XXXXXX";
}

uint32_t TKivFile::TryDelete(const std::string& pPath, bool pForce) {
  if (::unlink(pPath.c_str()) == 0) return 0;
  uint32_t code = Win32ErrorFromErrno(errno);
  if (pForce && code == 5) {
    struct stat st {};
    if (::stat(pPath.c_str(), &st) == 0 && ::chmod(pPath.c_str(), st.st_mode | S_IWUSR) == 0 &&
        ::unlink(pPath.c_str()) == 0)
      return 0;
  }
  return code;
}

int64_t TKivFile::GetSize(const std::string& pPath, bool pRaise) {
  struct stat st {};
  if (::stat(pPath.c_str(), &st) != 0) {
    if (pRaise) throw EOSError::FromErrno(errno, pPath);
    return UnsetSize;
  }
  return static_cast<int64_t>(st.st_size);
}

void TKivFile::CopyFile(const std::string& pSource, const std::string& pTarget) {
  int in = ::open(pSource.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) throw EOSError::FromErrno(errno, pSource);
  std::string temp;
  int out = -1;
  try {
    out = CreateTemporaryBeside(pTarget, temp);
    std::vector<char> buf(1 << 16);
    for (;;) {
      ssize_t n = ::read(in, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        int err = errno;
        ::close(out);
        throw EOSError::FromErrno(err, pSource);
      }
      if (n == 0) break;
      WriteAll(out, std::string_view(buf.data(), static_cast<size_t>(n)), pTarget);
    }
    ::close(in);
    in = -1;
    CommitTemporary(out, temp, pTarget);
  } catch (...) {
    if (in >= 0) ::close(in);
    if (!temp.empty()) ::unlink(temp.c_str());
    throw;
  }
}

void TKivFile::Backup(const std::string& pPath, int pCount) {
  if (!FileExists(pPath)) throw EOSError::CreateWithPath(2, pPath);
  if (pCount <= 0) return;
  std::string ext = PathExtractFileExt(pPath);
  std::string stem = pPath.substr(0, pPath.size() - ext.size());
  auto copyName = [&](int k) { return stem + ".bak" + std::to_string(k) + ext; };
  TryDelete(copyName(pCount - 1), false);
  int present = 0;
  while (present < pCount && FileExists(copyName(present))) ++present;
  if (pCount > 1) {
    for (int k = present - 1; k >= 0; --k)
      if (::rename(copyName(k).c_str(), copyName(k + 1).c_str()) != 0) throw EOSError::FromErrno(errno, copyName(k));
  }
  CopyFile(pPath, copyName(0));
}

void TKivFile::WriteAllText(const std::string& pPath, std::string_view pText, bool pAppend) {
  if (pAppend && pText.empty()) return;
  CreateParentFolders(pPath);
  if (pAppend) {
    int fd = ::open(pPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) throw EOSError::FromErrno(errno, pPath);
    WriteAll(fd, pText, pPath);
    if (::close(fd) != 0) throw EOSError::FromErrno(errno, pPath);
    return;
  }
  std::string temp;
  int fd = CreateTemporaryBeside(pPath, temp);
  try {
    WriteAll(fd, pText, pPath);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  CommitTemporary(fd, temp, pPath);
}

std::string TKivPath::ExtractFullPathWithoutExtension(std::string_view pPath) {
  return std::string(pPath.substr(0, pPath.size() - PathExtractFileExt(pPath).size()));
}

std::string TKivPath::GetValidFilePath(std::string_view pPath, char pReplacement) {
  std::string out(pPath);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = pReplacement;
  return out;
}

std::string TKivPath::GetValidFileName(std::string_view pName, char pReplacement) {
  std::string out = GetValidFilePath(pName, pReplacement);
  for (char& c : out)
    if (c == '/') c = pReplacement;
  return out;
}

std::string TKivPath::ExpandFileName(std::string_view pPath) {
  if (pPath.empty()) return {};
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(pPath), ec);
  if (ec) p = std::filesystem::path(pPath);
  std::string s = p.lexically_normal().string();
  if (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

} // namespace kiv
