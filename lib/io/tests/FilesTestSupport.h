// Temporary folders and small fixture builders for the file, link and drive tests.
#pragma once

#include "testsupport/Kiv.Test.TempDir.h"
#include "lib/core/Kiv.Exceptions.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kiv::testing {

// A fresh folder below TMPDIR (or /tmp), removed with everything in it at the end.
class TTempFolder {
public:
  explicit TTempFolder(const std::string& pBase = {}) : fFolder("kiv-files", pBase) {}
  bool Valid() const { return fFolder.Valid(); }
  const std::string& Path() const { return fFolder.Path(); }
  std::string operator/(const std::string& pName) const { return fFolder.File(pName); }

private:
  test::TTempDir fFolder;
};

// A test with a temporary folder of its own; P(name) is a path inside it.
class TFolderTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(fTemp.Valid()); }
  std::string P(const std::string& pName) const { return fTemp / pName; }
  TTempFolder fTemp;
};

// The code of the EOSError that pCall raises; 0 when it raises none.
inline uint32_t RaisedCode(const std::function<void()>& pCall) {
  try {
    pCall();
  } catch (const EOSError& e) {
    return e.ErrorCode;
  }
  return 0;
}

inline void WriteFile(const std::string& pPath, const std::string& pContent) {
  FILE* f = fopen(pPath.c_str(), "wb");
  ASSERT_NE(f, nullptr) << pPath;
  fwrite(pContent.data(), 1, pContent.size(), f);
  fclose(f);
}

// A file with a hole: pSize bytes of which only the last pTail are written.
inline void WriteSparseFile(const std::string& pPath, off_t pSize, const std::string& pTail) {
  int fd = open(pPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, pSize), 0);
  ASSERT_EQ(pwrite(fd, pTail.data(), pTail.size(), pSize - static_cast<off_t>(pTail.size())),
            static_cast<ssize_t>(pTail.size()));
  close(fd);
}

// The standard output of a command; the test is skipped when the command is missing.
inline bool RunCommand(const std::string& pCommand, std::string& pOutput) {
  pOutput.clear();
  FILE* p = popen((pCommand + " 2>/dev/null").c_str(), "r");
  if (!p) return false;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) pOutput.append(buffer, n);
  return pclose(p) == 0;
}

inline std::string ReadFileText(const std::string& pPath) {
  std::string text;
  if (FILE* f = fopen(pPath.c_str(), "rb")) {
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    fclose(f);
  }
  return text;
}

// The entry itself exists (a dangling link counts).
inline bool EntryExists(const std::string& pPath) {
  struct stat st {};
  return lstat(pPath.c_str(), &st) == 0;
}

inline std::string Quoted(const std::string& pText) {
  std::string q = "'";
  for (char c : pText) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Builds a chain of folders below pBase whose full path is longer than PATH_MAX, with
// descriptor-relative calls only; returns the deepest folder's path.
inline std::string MakeDeepFolder(const std::string& pBase, size_t pMinimumLength = PATH_MAX + 200) {
  std::string name(200, 'd');
  std::string path = pBase;
  int dir = open(pBase.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int level = 0; path.size() <= pMinimumLength && dir >= 0; ++level) {
    std::string part = name + std::to_string(level);
    mkdirat(dir, part.c_str(), 0755);
    int next = openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(dir);
    dir = next;
    path += "/" + part;
  }
  if (dir >= 0) close(dir);
  return path;
}

// Opens the parent of a deep path by descriptor: the caller closes it.
inline int OpenDeepParent(const std::string& pPath, std::string& pName) {
  size_t slash = pPath.rfind('/');
  pName = pPath.substr(slash + 1);
  std::string parent = pPath.substr(0, slash);
  int dir = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  size_t start = 1;
  while (dir >= 0 && start < parent.size()) {
    size_t end = parent.find('/', start);
    if (end == std::string::npos) end = parent.size();
    std::string part = parent.substr(start, end - start);
    int next = openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(dir);
    dir = next;
    start = end + 1;
  }
  return dir;
}

} // namespace kiv::testing
