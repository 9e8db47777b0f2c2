// The file helpers the core's log needs: guarded deletes, sizes, numbered backups and text writes
// that create missing folders. Errors are the program's operating-system errors (EOSError).
#pragma once

#include "lib/core/Kiv.Exceptions.h"

#include <sys/types.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

class TKivFile {
public:
  static constexpr int64_t UnsetSize = std::numeric_limits<int64_t>::min();

  // 0, or the error code instead of raising (2 when the file does not exist). With pForce a
  // refused delete is tried again after giving the owner write permission.
  static uint32_t TryDelete(const std::string& pPath, bool pForce);
  // The size in bytes; a failure raises EOSError, or gives UnsetSize when pRaise is false.
  static int64_t GetSize(const std::string& pPath, bool pRaise);
  // Keeps at most pCount numbered copies "<path without extension>.bak<n><extension>", copy 0
  // being the newest: drops copy pCount-1, moves the gap-free copies k to k+1 from the highest
  // down and copies the file to copy 0. EOSError with code 2 when the file does not exist.
  static void Backup(const std::string& pPath, int pCount);
  // Writes UTF-8 without a byte-order mark, creating missing folders. Appending an empty text does
  // nothing at all; a replaced file goes through TOutputFile. A new file gets pNewFileMode.
  static void WriteAllText(const std::string& pPath, std::string_view pText, bool pAppend,
                           mode_t pNewFileMode = 0666);
  // Copies over an existing target through TOutputFile; a new target gets the source's mode.
  static void CopyFile(const std::string& pSource, const std::string& pTarget);
  // The mkstemp pattern of a temporary in pTarget's folder that later takes its name: short
  // (".vm-XXXXXX"), so that a target whose name is near the limit still gets one.
  static std::string TemporarySiblingPattern(const std::string& pTarget);
  // $TMPDIR when it is an absolute path, else "/tmp"; without a trailing delimiter.
  static std::string SystemTempFolder();
  // The user's private temporary folder ($TMPDIR/kiv-<uid>/, a real folder of the user, 0700)
  // with a trailing delimiter; when another user holds that name the process makes one of its own.
  static std::string PrivateTempFolder();
};

// An output the rules of shared folders keep from being written; its message says why.
KIV_DECLARE_EXCEPTION(EOutputRefused, EOSError)

// Every file the program writes, for the user or for itself, goes through here. A regular file, or
// a name not taken yet, is written to a temporary beside it that takes its name once complete, so
// that a failure leaves the old file as it was. A symbolic link is followed to the file it names,
// which is then replaced that way, but only as the kernel's fs.protected_symlinks rule allows
// whatever the machine sets (see FollowLinks); in a sticky folder that others may write, an
// existing regular file of another user who does not own the folder is refused as well. A device, FIFO or socket, "-" (standard output) and a regular
// file of another user are written in place: those are never renamed, backed up or rotated.
// While a temporary exists a note in the private temporary folder names it and its process, so
// that one a killed process left behind is removed at a later start. Errors are EOSError with the
// target's path.
class TOutputFile {
public:
  // pNewMode is the mode of a new file (the umask applies); an existing one keeps its mode.
  // With pAppend the old content stays in front. With pByName the writer opens WorkPath() itself
  // (SQLite, archives); a target written in place then gets a private temporary in the temporary
  // folder, copied into it by Commit.
  TOutputFile(std::string pTarget, bool pAppend = false, mode_t pNewMode = 0666, bool pByName = false);
  ~TOutputFile();
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;

  const std::string& Target() const noexcept { return fTarget; }
  // The file the bytes end up in: the target after its links.
  const std::string& Destination() const noexcept { return fDestination; }
  bool InPlace() const noexcept { return fInPlace; }
  // Where the writer writes: -1 with pByName.
  int Descriptor() const noexcept { return fFd; }
  // The temporary; empty when the bytes go straight to the target.
  const std::string& WorkPath() const noexcept { return fTemporary; }

  // The whole new content of pTarget in one go, as a writer that draws it in memory has it; the
  // target's folder must exist.
  static void Replace(const std::string& pTarget, std::string_view pData, mode_t pNewMode = 0666);

  void Write(std::string_view pData);
  // Puts the content in place; the temporary is gone afterwards, also when this raises.
  void Commit();
  // Removes the temporary; a file written in place keeps what it got.
  void Discard() noexcept;

  // Whether pPath itself (not a link's target) is a regular file of this user: only such a file
  // may be renamed, rotated, backed up or deleted in the program's own housekeeping.
  static bool IsOwnRegularFile(const std::string& pPath);
  // pPath after the symbolic links on its way, the last one possibly dangling; pPath when there
  // is none. A link in a sticky folder that everyone may write is followed only when it belongs
  // to the user or to the folder's owner; any other raises EOSError ("Refusing to write through
  // the symbolic link ...") and nothing is written. A descriptor's link in /proc (/dev/stdout's)
  // is left to the kernel: that output is written in place.
  static std::string FollowLinks(const std::string& pPath);
  // Opens pPath to write to it where it is (a log that is appended to, say): its links followed
  // as FollowLinks allows, the resolved name not followed again, another user's regular file in a
  // shared sticky folder refused. pFlags are open()'s; O_CLOEXEC and O_NOCTTY are added.
  static int OpenInPlace(const std::string& pPath, int pFlags, mode_t pNewMode);
  // Removes the temporaries (and SQLite's side files of them) that processes of this user which
  // are gone left behind, as their notes in the private temporary folder name them: only files
  // of this user that are still the very file the note names. The removed temporaries' paths.
  static std::vector<std::string> RemoveStaleTemporaries();

private:
  void ForgetTemporary() noexcept;
  int InPlaceFlags() const noexcept;
  std::string fTarget, fDestination, fTemporary, fNote;
  int fFd = -1;
  bool fInPlace = false, fAppend = false, fStandardOutput = false, fCommitted = false, fByKernel = false;
  mode_t fMode = 0;
};

class TKivPath {
public:
  static std::string ExtractFullPathWithoutExtension(std::string_view pPath);
  // Control characters replaced; the path's delimiters stay.
  static std::string GetValidFilePath(std::string_view pPath, char pReplacement);
  // Control characters and "/" replaced, for one name inside a path.
  static std::string GetValidFileName(std::string_view pName, char pReplacement);
  // An absolute path with "." and ".." resolved as text; empty stays empty.
  static std::string ExpandFileName(std::string_view pPath);
  // A path given on the command line: a relative local path is taken from the current folder
  // (the one the program was started in), "." and ".." resolved; an absolute path, a URL and a
  // network name ("\\server\share") keep their form.
  static std::string CommandLinePath(std::string pPath);
};

} // namespace kiv
