#include "lib/io/Kiv.ZipUtils.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Files.h"
#include "lib/core/Kiv.Format.h"
#include "lib/io/Kiv.IO.Directory.h"
#include "lib/io/Kiv.IO.Files.h"
#include "lib/io/Kiv.PathUtils.h"
#include "shell/namespace/Kiv.Shell.Errors.h"
#include "lib/core/Kiv.StringUtils.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <fnmatch.h>
#include <ftw.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

namespace kiv {

namespace {

constexpr uint8_t cZipHostUnix = 3;
constexpr uint32_t cInvalidData = 13;
constexpr uint32_t cOpenFailed = 110;
constexpr uint32_t cFileTooLarge = 223;
constexpr uint32_t cNotAuthenticated = 1244;
// The level of zip and of most tools; the library's own default (0) is the slowest, 9.
constexpr zip_uint32_t cDeflateLevel = 6;
constexpr int64_t cMaxPlainZipSize = 4294967295LL;

std::string Quoted(std::string_view pText) { return "\"" + std::string(pText) + "\""; }

std::string ArchiveError(zip_t* pArchive) {
  const char* text = pArchive ? zip_strerror(pArchive) : nullptr;
  return text ? text : "unknown error";
}

std::string OpenErrorText(int pCode) {
  zip_error_t error;
  zip_error_init_with_code(&error, pCode);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

class TArchive {
public:
  explicit TArchive(zip_t* pArchive) noexcept : fArchive(pArchive) {}
  ~TArchive() {
    if (fArchive) zip_discard(fArchive);
  }
  TArchive(const TArchive&) = delete;
  TArchive& operator=(const TArchive&) = delete;
  zip_t* Get() const noexcept { return fArchive; }

private:
  zip_t* fArchive;
};

zip_t* OpenForReading(const std::string& pPath) {
  int code = 0;
  zip_t* archive = zip_open(pPath.c_str(), ZIP_RDONLY, &code);
  if (!archive) throw EOSError(OpenErrorText(code) + " " + Quoted(pPath), cOpenFailed);
  return archive;
}

// Why an entry of the archive could not be opened, as an error the rest of the program knows: an
// encrypted entry (its password is never asked for) and an unknown method are told apart from a
// damaged archive.
[[noreturn]] void ThrowEntryError(zip_t* pArchive, const std::string& pEntryName) {
  switch (zip_error_code_zip(zip_get_error(pArchive))) {
  case ZIP_ER_NOPASSWD:
  case ZIP_ER_WRONGPASSWD:
    throw EOSError("The entry " + Quoted(pEntryName) + " is encrypted and cannot be read without its password.",
                   cNotAuthenticated);
  case ZIP_ER_COMPNOTSUPP:
  case ZIP_ER_ENCRNOTSUPP:
    throw EOSError("The following file could not be accessed because the compression method of the ZIP file is "
                   "unsupported: " + pEntryName,
                   cInvalidData);
  default: throw EOSError(ArchiveError(pArchive) + " " + Quoted(pEntryName), cInvalidData);
  }
}

// Saving deflates entry after entry, and the compressor's buffers of each (128 KiB pieces) would
// come from fresh memory maps, every page faulted in and cleared again: a third of the time of
// an archive of many small files. They are kept in the heap instead, for the whole process.
void KeepCompressorBuffersInHeap() {
  static std::once_flag once;
  std::call_once(once, [] {
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_TRIM_THRESHOLD, 32 << 20);
  });
}

bool IsEncryptedEntry(zip_t* pArchive, zip_uint64_t pIndex) {
  zip_stat_t status;
  zip_stat_init(&status);
  return zip_stat_index(pArchive, pIndex, 0, &status) == 0 && (status.valid & ZIP_STAT_ENCRYPTION_METHOD) &&
         status.encryption_method != ZIP_EM_NONE;
}

// Every entry name is checked before anything is written.
void CheckEntries(zip_t* pArchive, const std::string& pZipPath) {
  const zip_int64_t count = zip_get_num_entries(pArchive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(pArchive, static_cast<zip_uint64_t>(i), 0);
    if (!name || !IsSafeZipEntryName(name) || IsZipLinkEntry(pArchive, static_cast<zip_uint64_t>(i)))
      throw EOSError("The archive " + Quoted(pZipPath) + " holds an entry that leads outside the target folder: " +
                         Quoted(name ? name : ""),
                     cInvalidData);
  }
}

// The entry written as pName in the folder pFolder (a descriptor): into a new file there, opened
// without following links, and renamed over pName once complete. What is there and is no file
// (a folder, a link, a device, a pipe) is left as it is.
void ExtractEntryAt(zip_t* pArchive, zip_uint64_t pIndex, int pFolder, const std::string& pName,
                    const std::string& pEntryName) {
  struct stat existing {};
  if (fstatat(pFolder, pName.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(existing.st_mode))
    throw EOSError("The target of " + Quoted(pEntryName) + " exists and is no file.", 183);
  zip_file_t* entry = zip_fopen_index(pArchive, pIndex, 0);
  if (!entry) ThrowEntryError(pArchive, pEntryName);
  std::string temporary;
  int fd = -1;
  for (int n = 0; fd < 0 && n < 1000; ++n) {
    temporary = ".kiv-unzip-" + std::to_string(getpid()) + "-" + std::to_string(n);
    fd = openat(pFolder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    const int error = errno;
    zip_fclose(entry);
    throw EOSError::FromErrno(error, pEntryName);
  }
  char buffer[65536];
  zip_int64_t count = 0;
  int writeError = 0;
  while ((count = zip_fread(entry, buffer, sizeof buffer)) > 0) {
    if (write(fd, buffer, static_cast<size_t>(count)) != count) {
      writeError = errno ? errno : EIO;
      break;
    }
  }
  std::string readError = count < 0 ? std::string(zip_file_strerror(entry)) : std::string();
  zip_fclose(entry);
  fchmod(fd, 0644);
  if (close(fd) != 0 && writeError == 0) writeError = errno;
  if (count < 0 || writeError != 0 || renameat(pFolder, temporary.c_str(), pFolder, pName.c_str()) != 0) {
    const int renameError = errno;
    unlinkat(pFolder, temporary.c_str(), 0);
    if (count < 0) throw EOSError(readError + " " + Quoted(pEntryName), cInvalidData);
    throw EOSError::FromErrno(writeError ? writeError : renameError, pEntryName);
  }
}

class TDescriptor {
public:
  explicit TDescriptor(int pFd) noexcept : fFd(pFd) {}
  ~TDescriptor() {
    if (fFd >= 0) close(fFd);
  }
  TDescriptor(const TDescriptor&) = delete;
  TDescriptor& operator=(const TDescriptor&) = delete;
  int Get() const noexcept { return fFd; }
  void Reset(int pFd) noexcept {
    if (fFd >= 0) close(fFd);
    fFd = pFd;
  }

private:
  int fFd;
};

// The entry written to a new file beside pTarget and renamed over it once complete.
void ExtractEntry(zip_t* pArchive, zip_uint64_t pIndex, const std::string& pTarget, const std::string& pEntryName) {
  const size_t slash = pTarget.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : pTarget.substr(0, slash);
  TDescriptor dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() < 0) throw EOSError::FromErrno(errno, pTarget);
  ExtractEntryAt(pArchive, pIndex, dir.Get(), pTarget.substr(slash + 1), pEntryName);
}

// The parts of an entry name between its "/"; empty parts dropped.
std::vector<std::string> NameParts(const std::string& pName) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < pName.size()) {
    size_t end = pName.find('/', start);
    if (end == std::string::npos) end = pName.size();
    if (end > start) parts.push_back(pName.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string SlashedName(std::string_view pName) {
  std::string name(pName);
  for (char& c : name)
    if (c == '\\') c = '/';
  return name;
}

std::string Join(const std::string& pFolder, const std::string& pName) {
  return pFolder.empty() || pFolder.back() == '/' ? pFolder + pName : pFolder + "/" + pName;
}

std::string LastPart(const std::string& pName) {
  size_t p = pName.find_last_of("/\\");
  return p == std::string::npos ? pName : pName.substr(p + 1);
}

// The entry's bytes equal the file's; the library checks the entry's CRC as it reads it to its end.
bool EntryMatchesFileIn(zip_t* pArchive, const std::string& pEntryName, const std::string& pFilePath) {
  zip_file_t* entry = zip_fopen(pArchive, pEntryName.c_str(), 0);
  if (!entry) return false;
  int fd = open(pFilePath.c_str(), O_RDONLY | O_CLOEXEC);
  bool same = fd >= 0;
  std::vector<char> a(65536), b(65536);
  while (same) {
    zip_int64_t n = zip_fread(entry, a.data(), a.size());
    if (n < 0) {
      same = false;
      break;
    }
    ssize_t got = 0;
    while (got < n) {
      ssize_t m = read(fd, b.data() + got, static_cast<size_t>(n - got));
      if (m <= 0) break;
      got += m;
    }
    if (got != n || std::memcmp(a.data(), b.data(), static_cast<size_t>(n)) != 0) {
      same = false;
      break;
    }
    if (n == 0) {
      char extra;
      same = read(fd, &extra, 1) == 0;
      break;
    }
  }
  if (fd >= 0) close(fd);
  zip_fclose(entry);
  return same;
}

bool EntryMatchesFile(const std::string& pZipPath, const std::string& pEntryName, const std::string& pFilePath) {
  int code = 0;
  TArchive archive(zip_open(pZipPath.c_str(), ZIP_RDONLY, &code));
  return archive.Get() && EntryMatchesFileIn(archive.Get(), pEntryName, pFilePath);
}

// The archive is written to a temporary beside pZipPath.
std::string TemporaryBeside(const std::string& pPath) {
  std::string pattern = pPath + ".kiv-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) throw EOSError::FromErrno(errno, pPath);
  close(fd);
  return name.data();
}

// A stream over one entry; the archive stays open while the stream lives.
class TZipEntryStream : public TStream {
public:
  TZipEntryStream(zip_t* pArchive, zip_file_t* pEntry) : fArchive(pArchive), fEntry(pEntry) {}
  ~TZipEntryStream() override {
    zip_fclose(fEntry);
    zip_discard(fArchive);
  }
  int64_t Read(void* pBuffer, int64_t pCount) override {
    zip_int64_t n = zip_fread(fEntry, pBuffer, static_cast<zip_uint64_t>(pCount));
    if (n < 0) throw EOSError(zip_file_strerror(fEntry), cInvalidData);
    return n;
  }

private:
  zip_t* fArchive;
  zip_file_t* fEntry;
};

std::string ZipParentOf(const std::string& pPath) {
  const size_t slash = pPath.find_last_of('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : pPath.substr(0, slash);
}

std::string ZipNameOf(const std::string& pPath) { return pPath.substr(pPath.find_last_of('/') + 1); }

struct TZipWalk {
  zip_t* Archive = nullptr;
  size_t NameStart = 0;
  std::string Error;
};
thread_local TZipWalk* gZip = nullptr;

int AddZipEntry(const char* pPath, const struct stat* pStat, int pType, struct FTW*) {
  TZipWalk& walk = *gZip;
  std::string name = std::string(pPath).substr(walk.NameStart);
  zip_int64_t index = -1;
  if (pType == FTW_D) {
    index = zip_dir_add(walk.Archive, name.c_str(), ZIP_FL_ENC_UTF_8);
  } else if (pType == FTW_SL) {
    // A link stays a link, as unzip restores it; its target is not followed.
    std::string target(static_cast<size_t>(pStat->st_size) + 1, '\0');
    ssize_t length = readlink(pPath, target.data(), target.size());
    if (length < 0) {
      walk.Error = EOSError::FromErrno(errno, pPath).Message();
      return 1;
    }
    target.resize(static_cast<size_t>(length));
    // The archive frees its copy of the target.
    char* copy = static_cast<char*>(malloc(target.size() + 1));
    memcpy(copy, target.c_str(), target.size() + 1);
    zip_source_t* source = zip_source_buffer(walk.Archive, copy, target.size(), 1);
    index = source ? zip_file_add(walk.Archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0 && source) zip_source_free(source);
    if (index >= 0)
      zip_file_set_external_attributes(walk.Archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
  } else if (pType == FTW_F && S_ISREG(pStat->st_mode)) {
    zip_source_t* source = zip_source_file(walk.Archive, pPath, 0, -1);
    index = source ? zip_file_add(walk.Archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0 && source) zip_source_free(source);
    if (index >= 0)
      zip_file_set_external_attributes(walk.Archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(pStat->st_mode) << 16);
  } else if (pType == FTW_F) {
    // Devices, sockets and pipes have no content to keep.
    return 0;
  } else {
    walk.Error = EOSError::FromErrno(EACCES, pPath).Message();
    return 1;
  }
  if (index < 0) {
    walk.Error = Format("%s: %s", {std::string(pPath), std::string(zip_strerror(walk.Archive))});
    return 1;
  }
  return 0;
}

} // namespace

void ZipTree(std::string_view pPathView, std::string_view pArchiveView) {
  const std::string pPath(pPathView), pArchive(pArchiveView);
  std::string temporary = ZipParentOf(pArchive) + "/." + ZipNameOf(pArchive) + ".part" + std::to_string(getpid());
  int code = 0;
  zip_t* archive = zip_open(temporary.c_str(), ZIP_CREATE | ZIP_EXCL, &code);
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw EOSError(Format("The archive \"%s\" could not be made: %s", {pArchive, text}), 82);
  }
  TZipWalk walk{archive, ZipParentOf(pPath).size() + (ZipParentOf(pPath) == "/" ? 0 : 1), {}};
  gZip = &walk;
  KeepCompressorBuffersInHeap();
  int walked = nftw(pPath.c_str(), AddZipEntry, 16, FTW_PHYS);
  gZip = nullptr;
  if (walked != 0) {
    zip_discard(archive);
    unlink(temporary.c_str());
    throw EOSError(Format("The archive \"%s\" was not made: %s", {pArchive, walk.Error}), 82);
  }
  if (zip_close(archive) != 0) {
    std::string text = zip_strerror(archive);
    zip_discard(archive);
    unlink(temporary.c_str());
    throw EOSError(Format("The archive \"%s\" was not made: %s", {pArchive, text}), 82);
  }
  if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, pArchive.c_str(), RENAME_NOREPLACE) != 0) {
    int saved = errno;
    unlink(temporary.c_str());
    throw EOSError::FromErrno(saved, pArchive);
  }
}

bool IsSafeZipEntryName(std::string_view pName) {
  if (pName.empty() || pName[0] == '/' || pName[0] == '\\') return false;
  if (pName.size() > 1 && pName[1] == ':') return false;
  size_t start = 0;
  while (start <= pName.size()) {
    size_t end = pName.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = pName.size();
    if (pName.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

bool IsZipLinkEntry(zip_t* pArchive, uint64_t pIndex) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(pArchive, pIndex, 0, &system, &attributes) != 0) return false;
  return system == cZipHostUnix && ((attributes >> 16) & 0170000) == 0120000;
}

bool ZipFiles(const std::vector<std::string>& pFilePaths, std::string_view pZipPath, bool pKeepFolders,
              bool pReplaceDriveCharacters) {
  const std::string zipPath(pZipPath);
  const std::string temporary = TemporaryBeside(zipPath);
  int code = 0;
  zip_t* archive = zip_open(temporary.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!archive) {
    unlink(temporary.c_str());
    throw EOSError(OpenErrorText(code) + " " + Quoted(zipPath), cOpenFailed);
  }
  for (const std::string& file : pFilePaths) {
    std::string name = pKeepFolders ? (pReplaceDriveCharacters ? TPath::RemoveDriveIndicatorChar(file)
                                                               : TPath::ExtractFullPathWithoutDrive(file))
                                    : TPath::ExtractFileName(file);
    for (char& c : name)
      if (c == '\\') c = '/';
    while (!name.empty() && name.front() == '/') name.erase(0, 1);
    zip_source_t* source = zip_source_file(archive, file.c_str(), 0, 0);
    zip_int64_t index = source ? zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
      if (source) zip_source_free(source);
      continue;
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, cDeflateLevel);
  }
  const bool complete = zip_get_num_entries(archive, 0) == static_cast<zip_int64_t>(pFilePaths.size());
  KeepCompressorBuffersInHeap();
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    unlink(temporary.c_str());
    return false;
  }
  struct stat st {};
  if (stat(temporary.c_str(), &st) != 0 || st.st_size == 0) {
    // The library writes nothing for an archive without entries; an empty archive is still one.
    static const char emptyZip[22] = {0x50, 0x4b, 0x05, 0x06};
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool written = fd >= 0 && write(fd, emptyZip, sizeof emptyZip) == static_cast<ssize_t>(sizeof emptyZip);
    if (fd >= 0) close(fd);
    if (!written) {
      unlink(temporary.c_str());
      return false;
    }
  }
  if (rename(temporary.c_str(), zipPath.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return complete;
}

void ExtractAllFromZip(std::string_view pZipPath, std::string_view pTargetFolder, bool pCreateSubfolders) {
  const std::string zipPath(pZipPath), target(pTargetFolder);
  TArchive archive(OpenForReading(zipPath));
  CheckEntries(archive.Get(), zipPath);
  CreateFolderPath(target);
  const zip_int64_t count = zip_get_num_entries(archive.Get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    std::string name = zip_get_name(archive.Get(), static_cast<zip_uint64_t>(i), 0);
    for (char& c : name)
      if (c == '\\') c = '/';
    const bool folder = !name.empty() && name.back() == '/';
    if (!pCreateSubfolders) {
      if (!folder) ExtractEntry(archive.Get(), static_cast<zip_uint64_t>(i), Join(target, LastPart(name)), name);
      continue;
    }
    std::string path = Join(target, name);
    if (folder) {
      CreateFolderPath(path);
      continue;
    }
    size_t slash = name.rfind('/');
    if (slash != std::string::npos) CreateFolderPath(Join(target, name.substr(0, slash)));
    ExtractEntry(archive.Get(), static_cast<zip_uint64_t>(i), path, name);
  }
}

std::string ExtractFileFromZip(std::string_view pZipPath, std::string_view pTargetFolder, std::string_view pEntryName,
                               bool pKeepFolders) {
  const std::string zipPath(pZipPath), target(pTargetFolder);
  TArchive archive(OpenForReading(zipPath));
  CheckEntries(archive.Get(), zipPath);
  if (!FolderExists(target)) CreateFolderPath(target);
  const zip_int64_t count = zip_get_num_entries(archive.Get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(archive.Get(), static_cast<zip_uint64_t>(i), 0);
    if (!raw) continue;
    std::string name = raw;
    if (!name.empty() && name.back() == '/') continue;
    if (!SameText(LastPart(name), pEntryName)) continue;
    std::string path;
    if (pKeepFolders) {
      std::string local = name;
      for (char& c : local)
        if (c == '\\') c = '/';
      path = Join(target, local);
      size_t slash = local.rfind('/');
      if (slash != std::string::npos) CreateFolderPath(Join(target, local.substr(0, slash)));
    } else {
      path = Join(target, std::string(pEntryName));
    }
    ExtractEntry(archive.Get(), static_cast<zip_uint64_t>(i), path, name);
    return path;
  }
  throw EOSError(GetErrorMessage(2) + " " + Quoted(pEntryName), 2);
}

std::unique_ptr<TStream> OpenZipEntryStream(std::string_view pPath) {
  if (!IsZipFilePath(pPath)) return nullptr;
  Ref<IKivZipFile> zip = TKivZipFileRegistry::ResolveZipFile({}, GetZipFilePath(pPath));
  return zip ? zip->OpenStream(GetPathInZipFile(pPath)) : nullptr;
}

bool ZipSingleFile(std::string_view pSourceFile, std::string_view pZipFile) {
  if (Ref<IKivZipFile> zip = TKivZipFileRegistry::ResolveZipFile({}, std::string(pZipFile))) {
    zip->AddFile(pSourceFile, TPath::ExtractFileName(pSourceFile));
    zip->Dispose();
    return true;
  }
  if (TFile::GetSize(pSourceFile) > cMaxPlainZipSize)
    throw EInvalidOperation("Files > 4GB can not be zipped using this method.");
  return ZipFiles({std::string(pSourceFile)}, pZipFile, false, false);
}

bool MoveFileIntoZip(std::string_view pSourceFile, std::string_view pZipFile) {
  const std::string source(pSourceFile);
  const std::string zipPath = pZipFile.empty() ? source + ".zip" : std::string(pZipFile);
  const std::string temporary = TemporaryBeside(zipPath);
  unlink(temporary.c_str());
  bool zipped = false;
  try {
    zipped = ZipSingleFile(source, temporary) && EntryMatchesFile(temporary, TPath::ExtractFileName(source), source);
  } catch (...) {
    unlink(temporary.c_str());
    throw;
  }
  if (!zipped || rename(temporary.c_str(), zipPath.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return TFile::TryDelete(source, false) == 0;
}

std::vector<TZipMemoryEntry> ReadZipEntries(std::string_view pZipPath, uint64_t pMaxTotalSize) {
  const std::string zipPath(pZipPath);
  TArchive archive(OpenForReading(zipPath));
  CheckEntries(archive.Get(), zipPath);
  std::vector<TZipMemoryEntry> entries;
  uint64_t total = 0;
  const zip_int64_t count = zip_get_num_entries(archive.Get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive.Get(), index, 0, &st) != 0 || !st.name)
      throw EOSError(ArchiveError(archive.Get()) + " " + Quoted(zipPath), cInvalidData);
    std::string name = st.name;
    if (!name.empty() && name.back() == '/') continue;
    // The declared size is only a hint; the bytes read are what is counted.
    zip_file_t* file = zip_fopen_index(archive.Get(), index, 0);
    if (!file) throw EOSError(ArchiveError(archive.Get()) + " " + Quoted(name), cInvalidData);
    TZipMemoryEntry entry{std::move(name), {}};
    char buffer[65536];
    zip_int64_t n = 0;
    bool tooLarge = false;
    while ((n = zip_fread(file, buffer, sizeof buffer)) > 0) {
      total += static_cast<uint64_t>(n);
      if (total > pMaxTotalSize) {
        tooLarge = true;
        break;
      }
      entry.Data.append(buffer, static_cast<size_t>(n));
    }
    std::string error = n < 0 ? std::string(zip_file_strerror(file)) : std::string();
    zip_fclose(file);
    if (tooLarge) throw EOSError("The archive " + Quoted(zipPath) + " is too large to be read.", cInvalidData);
    if (n < 0) throw EOSError(error + " " + Quoted(entry.Name), cInvalidData);
    entries.push_back(std::move(entry));
  }
  return entries;
}

void WriteZipEntries(std::string_view pZipPath, const std::vector<TZipMemoryEntry>& pEntries) {
  const std::string zipPath(pZipPath);
  TOutputFile output(zipPath, false, 0666, true);
  const std::string temporary = output.WorkPath();
  int code = 0;
  zip_t* archive = zip_open(temporary.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!archive) throw EOSError(OpenErrorText(code) + " " + Quoted(zipPath), cOpenFailed);
  auto fail = [&](const std::string& pWhat) {
    std::string error = ArchiveError(archive);
    zip_discard(archive);
    throw EOSError(error + " " + Quoted(pWhat), cInvalidData);
  };
  auto add = [&](const TZipMemoryEntry& pEntry) {
    // The entries outlive the archive until zip_close, so the buffers are not copied.
    zip_source_t* source = nullptr;
    if (pEntry.SourceFd < 0) {
      source = zip_source_buffer(archive, pEntry.Data.data(), pEntry.Data.size(), 0);
    } else {
      // The library closes the stream with the source; the caller's descriptor stays open.
      const int fd = dup(pEntry.SourceFd);
      FILE* file = fd < 0 ? nullptr : fdopen(fd, "rb");
      if (!file && fd >= 0) close(fd);
      source = file ? zip_source_filep(archive, file, 0, -1) : nullptr;
      if (!source && file) fclose(file);
    }
    zip_int64_t index = source ? zip_file_add(archive, pEntry.Name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
      if (source) zip_source_free(source);
      fail(pEntry.Name);
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, cDeflateLevel);
    // A file would lend the entry its own mode (a temporary's 0600); it gets the buffers' one.
    if (pEntry.SourceFd >= 0)
      zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(S_IFREG | 0666) << 16);
  };
  for (const auto& entry : pEntries) add(entry);
  KeepCompressorBuffersInHeap();
  if (zip_close(archive) != 0) fail(zipPath);
  output.Commit();
}

// ---- TZipBytesArchive ----------------------------------------------------------------------

TZipBytesArchive::TZipBytesArchive(const std::string& pBytes) {
  zip_error_t error;
  zip_error_init(&error);
  if (zip_source_t* source = zip_source_buffer_create(pBytes.data(), pBytes.size(), 0, &error)) {
    fArchive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!fArchive) zip_source_free(source);
  }
  zip_error_fini(&error);
}

TZipBytesArchive::~TZipBytesArchive() {
  if (fArchive) zip_discard(fArchive);
}

bool TZipBytesArchive::Has(const std::string& pName) const {
  return fArchive && zip_name_locate(fArchive, pName.c_str(), 0) >= 0;
}

std::vector<std::string> TZipBytesArchive::Names() const {
  std::vector<std::string> names;
  if (!fArchive) return names;
  const zip_int64_t count = zip_get_num_entries(fArchive, 0);
  for (zip_int64_t i = 0; i < count; ++i)
    if (const char* name = zip_get_name(fArchive, static_cast<zip_uint64_t>(i), 0)) names.emplace_back(name);
  return names;
}

std::string TZipBytesArchive::Read(const std::string& pName, uint64_t pMaxSize) const {
  zip_stat_t status;
  zip_stat_init(&status);
  if (!fArchive || zip_stat(fArchive, pName.c_str(), 0, &status) != 0)
    throw EOSError(GetErrorMessage(2) + " " + Quoted(pName), 2);
  if ((status.valid & ZIP_STAT_SIZE) && status.size > pMaxSize)
    throw EOSError("The entry " + Quoted(pName) + " is too large.", cFileTooLarge);
  zip_file_t* file = zip_fopen(fArchive, pName.c_str(), 0);
  if (!file) ThrowEntryError(fArchive, pName);
  std::string bytes;
  char buffer[65536];
  zip_int64_t n = 0;
  while ((n = zip_fread(file, buffer, sizeof buffer)) > 0) {
    bytes.append(buffer, static_cast<size_t>(n));
    if (bytes.size() > pMaxSize) break;
  }
  zip_fclose(file);
  if (n < 0 || bytes.size() > pMaxSize) throw EOSError("The entry " + Quoted(pName) + " cannot be read.", cInvalidData);
  return bytes;
}

// ---- TKivZipFile ---------------------------------------------------------------------------

TKivZipFile::TKivZipFile(std::string pZipFilePath) : fPath(std::move(pZipFilePath)) {}

TKivZipFile::~TKivZipFile() {
  if (fArchive) zip_discard(fArchive);
  ReleaseSources();
}

zip_t* TKivZipFile::Archive(bool pForWriting) {
  if (fArchive && fWriting == pForWriting) return fArchive;
  if (fArchive) Dispose();
  if (pForWriting) {
    std::lock_guard lock(fDirectoryLock);
    fDirectory.reset();
  }
  int code = 0;
  fArchive = zip_open(fPath.c_str(), pForWriting ? ZIP_CREATE : ZIP_RDONLY, &code);
  if (!fArchive) throw EOSError(OpenErrorText(code) + " " + Quoted(fPath), cOpenFailed);
  fWriting = pForWriting;
  return fArchive;
}

void TKivZipFile::Dispose() {
  {
    std::lock_guard lock(fDirectoryLock);
    fDirectory.reset();
  }
  if (!fArchive) return;
  zip_t* archive = fArchive;
  fArchive = nullptr;
  if (!fWriting) {
    zip_discard(archive);
    ReleaseSources();
    return;
  }
  KeepCompressorBuffersInHeap();
  if (zip_close(archive) != 0) {
    std::string error = ArchiveError(archive);
    zip_discard(archive);
    ReleaseSources();
    throw EOSError(error + " " + Quoted(fPath), cInvalidData);
  }
  ReleaseSources();
}

std::shared_ptr<const TZipDirectory> TKivZipFile::GetDirectory() {
  {
    std::lock_guard lock(fDirectoryLock);
    if (fDirectory) return fDirectory;
  }
  // Changes not yet saved are part of what is read.
  if (fArchive && fWriting) Dispose();
  std::shared_ptr<const TZipDirectory> directory = ReadZipDirectory(fPath);
  std::lock_guard lock(fDirectoryLock);
  if (!fDirectory) fDirectory = std::move(directory);
  return fDirectory;
}

void TKivZipFile::ExtractEntry(std::string_view pEntryPath, std::string_view pLocalFile) {
  zip_t* archive = Current();
  const std::string name = SlashedName(pEntryPath);
  const zip_int64_t index = zip_name_locate(archive, name.c_str(), 0);
  if (index < 0 || name.empty() || name.back() == '/') throw EOSError(GetErrorMessage(2) + " " + Quoted(name), 2);
  if (!IsSafeZipEntryName(name) || IsZipLinkEntry(archive, static_cast<zip_uint64_t>(index)))
    throw EOSError("The archive " + Quoted(fPath) +
                       " holds an entry that leads outside the target folder: " + Quoted(name),
                   cInvalidData);
  const std::string target(pLocalFile);
  const size_t slash = target.rfind('/');
  if (slash != std::string::npos && slash > 0) CreateFolderPath(target.substr(0, slash));
  kiv::ExtractEntry(archive, static_cast<zip_uint64_t>(index), target, name);
}

void TKivZipFile::ReleaseSources() {
  for (zip_t* source : fSources) zip_discard(source);
  fSources.clear();
}

std::unique_ptr<TStream> TKivZipFile::OpenStream(std::string_view pEntryPath) {
  // Each stream holds an archive of its own, so it outlives this object and other streams.
  int code = 0;
  zip_t* archive = zip_open(fPath.c_str(), ZIP_RDONLY, &code);
  if (!archive) throw EOSError(OpenErrorText(code) + " " + Quoted(fPath), cOpenFailed);
  const std::string name(pEntryPath);
  zip_file_t* entry = zip_fopen(archive, name.c_str(), 0);
  if (!entry) {
    const bool missing = zip_name_locate(archive, name.c_str(), 0) < 0;
    TArchive discarded(archive);
    if (missing) return nullptr;
    ThrowEntryError(archive, name);
  }
  return std::make_unique<TZipEntryStream>(archive, entry);
}

void TKivZipFile::AddFile(std::string_view pFilePath, std::string_view pEntryName) {
  struct stat status {};
  if (stat(std::string(pFilePath).c_str(), &status) != 0) {
    const int error = errno;
    if (IsZipFilePath(pFilePath)) {
      AddFromZip(GetZipFilePath(pFilePath), GetPathInZipFile(pFilePath), pEntryName);
      return;
    }
    // The file is read only when the archive is saved, and one that cannot be read then fails the
    // whole archive: a missing file (a dangling link) is refused here, by itself.
    throw EOSError::FromErrno(error, std::string(pFilePath));
  }
  if (!S_ISREG(status.st_mode)) throw EOSError("Not a regular file: " + Quoted(pFilePath), cInvalidData);
  zip_t* archive = Archive(true);
  zip_source_t* source = zip_source_file(archive, std::string(pFilePath).c_str(), 0, 0);
  zip_int64_t index =
      source ? zip_file_add(archive, std::string(pEntryName).c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) : -1;
  if (index < 0) {
    if (source) zip_source_free(source);
    throw EOSError(ArchiveError(archive) + " " + Quoted(pFilePath), cInvalidData);
  }
  zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, cDeflateLevel);
}

zip_t* TKivZipFile::Current() {
  if (fArchive) return fArchive;
  struct stat status {};
  // A path without a file is a new archive, made on the first change.
  return Archive(stat(fPath.c_str(), &status) != 0);
}

std::vector<std::string> TKivZipFile::GetFileNames() {
  zip_t* archive = Current();
  std::vector<std::string> names;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i)
    if (const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0)) names.push_back(SlashedName(name));
  std::set<std::string> seen(names.begin(), names.end());
  const size_t own = names.size();
  for (size_t i = 0; i < own; ++i) {
    const std::vector<std::string> parts = NameParts(names[i]);
    std::string folder;
    for (size_t p = 0; p + 1 < parts.size(); ++p) {
      folder += parts[p] + "/";
      if (seen.insert(folder).second) names.push_back(folder);
    }
  }
  return names;
}

bool TKivZipFile::IsFolderByName(std::string_view pName) {
  const int64_t index = FindFile(pName);
  // A name the archive does not hold is a folder its names only imply.
  if (index < 0) return true;
  if (!pName.empty() && (pName.back() == '/' || pName.back() == '\\')) return true;
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(Current(), static_cast<zip_uint64_t>(index), 0, &system, &attributes) != 0)
    return false;
  return (attributes & 0x10) != 0 || (system == cZipHostUnix && ((attributes >> 16) & 0170000) == 0040000);
}

int64_t TKivZipFile::FindFile(std::string_view pName) {
  return zip_name_locate(Current(), SlashedName(pName).c_str(), 0);
}

int64_t TKivZipFile::GetModificationTime(std::string_view pName) {
  zip_t* archive = Current();
  const std::string name = SlashedName(pName);
  zip_stat_t status;
  zip_stat_init(&status);
  if (zip_stat(archive, name.c_str(), 0, &status) == 0) return status.valid & ZIP_STAT_MTIME ? status.mtime : -1;
  // A folder the names only imply has the date of the newest entry below it.
  const std::string folder = name.empty() || name.back() == '/' ? name : name + "/";
  int64_t newest = -1;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count && !folder.empty(); ++i) {
    zip_stat_init(&status);
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &status) != 0 || !status.name ||
        !(status.valid & ZIP_STAT_MTIME) || !SlashedName(status.name).starts_with(folder))
      continue;
    newest = std::max<int64_t>(newest, status.mtime);
  }
  return newest;
}

std::string TKivZipFile::GetFileComment(std::string_view pName) {
  zip_t* archive = Current();
  const zip_int64_t index = zip_name_locate(archive, SlashedName(pName).c_str(), 0);
  if (index < 0) return {};
  zip_uint32_t length = 0;
  const char* comment = zip_file_get_comment(archive, static_cast<zip_uint64_t>(index), &length, 0);
  return comment ? std::string(comment, length) : std::string();
}

void TKivZipFile::AddFromZip(std::string_view pSourceZip, std::string_view pSourceEntry, std::string_view pTargetEntry) {
  const std::string sourceZip(pSourceZip);
  struct stat own {}, other {};
  // From this very archive: what is saved is what is copied.
  if (stat(fPath.c_str(), &own) == 0 && stat(sourceZip.c_str(), &other) == 0 && own.st_dev == other.st_dev &&
      own.st_ino == other.st_ino)
    Dispose();
  zip_t* source = OpenForReading(sourceZip);
  fSources.push_back(source);
  std::string entry = SlashedName(pSourceEntry);
  while (!entry.empty() && entry.back() == '/') entry.pop_back();
  std::string target = SlashedName(pTargetEntry);
  while (!target.empty() && target.back() == '/') target.pop_back();
  if (target.empty()) target = LastPart(entry);
  const zip_int64_t exact = zip_name_locate(source, entry.c_str(), 0);
  // A folder: its own entry, or the names below it, which may only imply it.
  const bool folder = exact < 0;
  const std::string prefix = entry.empty() ? std::string() : entry + "/";
  std::vector<std::pair<zip_uint64_t, std::string>> copies;
  const zip_int64_t count = zip_get_num_entries(source, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(source, static_cast<zip_uint64_t>(i), 0);
    if (!raw) continue;
    const std::string name = SlashedName(raw);
    if (folder ? !name.starts_with(prefix) : i != exact) continue;
    const std::string copy = folder ? target + "/" + name.substr(prefix.size()) : target;
    if (!IsSafeZipEntryName(copy) || IsZipLinkEntry(source, static_cast<zip_uint64_t>(i)))
      throw EOSError("The archive " + Quoted(sourceZip) + " holds an entry that leads outside its folder: " + Quoted(name),
                     cInvalidData);
    // The encrypted bytes would be copied without what it takes to read them.
    if (IsEncryptedEntry(source, static_cast<zip_uint64_t>(i)))
      throw EOSError("The entry " + Quoted(name) + " is encrypted and cannot be read without its password.",
                     cNotAuthenticated);
    copies.emplace_back(static_cast<zip_uint64_t>(i), copy);
  }
  if (copies.empty()) throw EOSError(GetErrorMessage(2) + " " + Quoted(sourceZip + "/" + entry), 2);
  if (folder) AddFolder(target, {});
  zip_t* archive = Archive(true);
  for (const auto& [index, name] : copies) {
    if (name.back() == '/') {
      AddFolder(name, {});
      continue;
    }
    // The compressed bytes as they are: nothing is inflated, held in memory or compressed again.
    zip_source_t* data = zip_source_zip(archive, source, index, ZIP_FL_COMPRESSED, 0, 0);
    const zip_int64_t added = data ? zip_file_add(archive, name.c_str(), data, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) : -1;
    if (added < 0) {
      if (data) zip_source_free(data);
      throw EOSError(ArchiveError(archive) + " " + Quoted(name), cInvalidData);
    }
    // Its own method, named: left to the default, stored data would be deflated anew.
    zip_stat_t status;
    zip_stat_init(&status);
    if (zip_stat_index(source, index, 0, &status) == 0 && (status.valid & ZIP_STAT_COMP_METHOD))
      zip_set_file_compression(archive, static_cast<zip_uint64_t>(added), static_cast<zip_int32_t>(status.comp_method), 0);
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(source, index, 0, &system, &attributes) == 0)
      zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(added), 0, system, attributes);
    zip_uint32_t length = 0;
    if (const char* comment = zip_file_get_comment(source, index, &length, 0); comment && length > 0)
      zip_file_set_comment(archive, static_cast<zip_uint64_t>(added), comment, static_cast<zip_uint16_t>(length), 0);
  }
}

void TKivZipFile::AddFolder(std::string_view pName, std::string_view pParent) {
  std::string path = SlashedName(pParent);
  if (!path.empty() && path.back() != '/') path += '/';
  path += SlashedName(pName);
  if (!IsSafeZipEntryName(path)) throw EOSError("Invalid folder name " + Quoted(path), 123);
  zip_t* archive = Archive(true);
  std::string level;
  for (const std::string& part : NameParts(path)) {
    level += part + "/";
    if (zip_name_locate(archive, level.c_str(), 0) >= 0) continue;
    const zip_int64_t index = zip_dir_add(archive, level.c_str(), ZIP_FL_ENC_UTF_8);
    if (index < 0) throw EOSError(ArchiveError(archive) + " " + Quoted(level), cInvalidData);
    zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, cZipHostUnix, (040755u << 16) | 0x10);
  }
}

void TKivZipFile::Delete(std::string_view pEntryPath) {
  const std::string path = SlashedName(pEntryPath);
  zip_t* archive = Archive(true);
  const bool folder = !path.empty() && path.back() == '/';
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
    if (!raw) continue;
    const std::string name = SlashedName(raw);
    if (name == path || (folder && name.starts_with(path))) zip_delete(archive, static_cast<zip_uint64_t>(i));
  }
}

void TKivZipFile::Rename(std::string_view pEntryPath, std::string_view pNewName) {
  const std::string path = SlashedName(pEntryPath);
  std::string newName = SlashedName(pNewName);
  while (!newName.empty() && newName.back() == '/') newName.pop_back();
  if (newName.empty() || newName == "." || newName == ".." || newName.find('/') != std::string::npos)
    throw EOSError(Quoted(newName) + " is not a valid name.", 123);
  const bool folder = !path.empty() && path.back() == '/';
  std::string base = folder ? path.substr(0, path.size() - 1) : path;
  const std::string newPath = base.substr(0, base.rfind('/') + 1) + newName + (folder ? "/" : "");
  if (newPath == path) return;
  zip_t* archive = Archive(true);
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  // A file and a folder of one name cannot both be extracted.
  const std::string stem = folder ? newPath.substr(0, newPath.size() - 1) : newPath;
  std::vector<std::pair<zip_uint64_t, std::string>> renames;
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
    if (!raw) continue;
    const std::string name = SlashedName(raw);
    if (name == stem || name.starts_with(stem + "/"))
      throw EOSError(GetErrorMessage(183) + " " + Quoted(newPath), 183);
    if (name == path || (folder && name.starts_with(path)))
      renames.emplace_back(static_cast<zip_uint64_t>(i), newPath + name.substr(path.size()));
  }
  if (renames.empty()) throw EOSError(GetErrorMessage(2) + " " + Quoted(path), 2);
  for (const auto& [index, name] : renames)
    if (zip_file_rename(archive, index, name.c_str(), ZIP_FL_ENC_UTF_8) != 0)
      throw EOSError(ArchiveError(archive) + " " + Quoted(name), cInvalidData);
}

void TKivZipFile::Extract(std::string_view pTargetFolder, std::string_view pMask) {
  zip_t* archive = Current();
  CheckEntries(archive, fPath);
  const std::string target(pTargetFolder), mask(pMask);
  const zip_int64_t entries = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < entries; ++i) {
    const char* raw = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
    if (raw && (mask.empty() || fnmatch(mask.c_str(), SlashedName(raw).c_str(), 0) == 0) &&
        IsEncryptedEntry(archive, static_cast<zip_uint64_t>(i)))
      throw EOSError("The entry " + Quoted(raw) + " is encrypted and cannot be read without its password.",
                     cNotAuthenticated);
  }
  CreateFolderPath(target);
  TDescriptor root(open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.Get() < 0) throw EOSError::FromErrno(errno, target);
  std::set<std::string> written;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
    if (!raw) continue;
    const std::string name = SlashedName(raw);
    if (!mask.empty() && fnmatch(mask.c_str(), name.c_str(), 0) != 0) continue;
    if (!written.insert(name).second) continue;
    const bool folder = name.back() == '/';
    const std::vector<std::string> parts = NameParts(name);
    if (parts.empty()) continue;
    TDescriptor dir(dup(root.Get()));
    const size_t folders = folder ? parts.size() : parts.size() - 1;
    for (size_t p = 0; p < folders; ++p) {
      if (mkdirat(dir.Get(), parts[p].c_str(), 0755) != 0 && errno != EEXIST) throw EOSError::FromErrno(errno, name);
      const int next = openat(dir.Get(), parts[p].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (next < 0) throw EOSError::FromErrno(errno, name);
      dir.Reset(next);
    }
    if (!folder) ExtractEntryAt(archive, static_cast<zip_uint64_t>(i), dir.Get(), parts.back(), name);
  }
}

std::vector<std::string> TKivZipFile::EntriesDifferingFromFiles(
    const std::vector<std::pair<std::string, std::string>>& pEntries) {
  std::vector<std::string> differing;
  int code = 0;
  TArchive archive(zip_open(fPath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
  for (const auto& [name, file] : pEntries)
    if (!archive.Get() || !EntryMatchesFileIn(archive.Get(), name, file)) differing.push_back(name);
  return differing;
}

void TKivZipFile::Register() {
  TKivZipFileRegistry::Register([](const std::string& pPath) { return Ref<IKivZipFile>(Make<TKivZipFile>(pPath)); });
}

} // namespace kiv
