// The file services the core itself needs (attributes, last-access dates, windowed reading),
// answered on this platform. The file library above the core builds on the same rules.
#pragma once

#include "lib/core/Kiv.Core.h"
#include "lib/core/Kiv.Interfaces.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

// File attribute bits in the program's vocabulary.
namespace faAttr {
constexpr uint32_t ReadOnly = 0x1, Hidden = 0x2, Directory = 0x10, Archive = 0x20, Normal = 0x80,
                   SparseFile = 0x200, ReparsePoint = 0x400, Compressed = 0x800, Encrypted = 0x4000;
constexpr uint32_t Invalid = 0xFFFFFFFFu;
} // namespace faAttr

// Attributes of the entry itself (a symbolic link is not followed): directory; read-only when
// the owner lacks write; hidden for a leading dot; sparse when fewer bytes are allocated than the
// size; reparse point for a symbolic link or mount point; compressed and encrypted from the file
// system. False when the entry cannot be read.
bool GetFileAttributesOf(std::string_view pPath, uint32_t& pAttributes);
// True for an existing entry that is not a directory (links followed).
bool FileExists(std::string_view pPath);

// 100-ns units since 1601-01-01 UTC from Unix seconds and nanoseconds, and back.
uint64_t UnixTimeToFileTime(int64_t pSeconds, int64_t pNanoseconds) noexcept;
void FileTimeToUnixTime(uint64_t pFileTime, int64_t& pSeconds, int64_t& pNanoseconds) noexcept;
// Last-access date of an entry; EOSError when it cannot be read.
uint64_t GetFileLastAccessTime(std::string_view pPath);
// Sets only the last-access date; EOSError on failure.
void SetFileLastAccessTime(std::string_view pPath, uint64_t pFileTime);

// Parts of a path in its own form: the last part, the extension with its dot ("" when none) and
// the folder without a trailing delimiter.
std::string PathExtractFileName(std::string_view pPath);
std::string PathExtractFileExt(std::string_view pPath);
std::string PathExtractDir(std::string_view pPath);
// True when both paths have the same parent folder (compared as SamePath does).
bool InSameFolder(std::string_view pFirst, std::string_view pSecond);
// True for a POSIX path, a drive path and a UNC path that names this computer ("\\<host name>\"
// or "\\LOCALHOST\", ignoring case, after removing a long-path prefix); false for UNC paths of
// other computers and bare server names.
bool IsLocalUNCPath(std::string_view pPath);

// Opens a file for reading without updating its last-access time where the system lets the
// caller ask for that. Returns the descriptor; EOSError when it cannot be opened.
int OpenFileForReading(std::string_view pPath);

// A read-only window onto a file, moved through it window by window.
class IFileWindowReader : public virtual IInterface {
public:
  virtual bool Eof() const = 0;
  virtual bool Cancelled() const = 0;
  virtual const uint8_t* Data() const = 0;
  // Bytes in the current window (less than the window size at the end of the file).
  virtual uint64_t ActualLength() const = 0;
  virtual uint64_t WindowSize() const = 0;
  virtual uint64_t Position() const = 0;
  // Loads the window at pPosition; past the end of the file the end flag is set instead.
  virtual void SetPosition(uint64_t pPosition) = 0;
};

// The window is read with pread, not mapped: a file that shrinks while it is read gives a short
// window or the end flag instead of a bus error. EOSError for an empty file, as a mapping fails.
class TFileWindowReader : public TInterfacedObject, public virtual IFileWindowReader {
public:
  TFileWindowReader(std::string_view pPath, uint64_t pWindowSize,
                            Ref<ICancellationIndicator> pCancellation = nullptr);
  ~TFileWindowReader() override;

  bool Eof() const override { return fEof; }
  bool Cancelled() const override;
  const uint8_t* Data() const override { return fBuffer.data(); }
  uint64_t ActualLength() const override { return fLength; }
  uint64_t WindowSize() const override { return fWindowSize; }
  uint64_t Position() const override { return fPosition; }
  void SetPosition(uint64_t pPosition) override;

private:
  std::string fPath;
  int fFd = -1;
  uint64_t fWindowSize;
  uint64_t fPosition = 0;
  uint64_t fLength = 0;
  bool fEof = false;
  std::vector<uint8_t> fBuffer;
  Ref<ICancellationIndicator> fCancellation;
};

} // namespace kiv
