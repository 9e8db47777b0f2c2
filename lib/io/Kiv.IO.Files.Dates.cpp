// The three dates of a file: reading, writing with retries, touching.
#include "lib/io/Kiv.IO.Files.h"

#include "lib/core/Kiv.DateTime.h"
#include "lib/io/Kiv.IO.Directory.h"
#include "lib/io/Kiv.IO.Native.h"
#include "lib/core/Kiv.IO.Services.h"
#include "lib/core/Kiv.Messages.MessageManager.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.SysUtils.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

namespace kiv {

namespace {

TKivFileTime DatesFromTimestamp(const statx_timestamp& t) { return TKivFileTime(FileTimeOf(t)); }

// NTFS creation times are 100-ns units since 1601, stored little-endian: the program's own unit.
TKivFileTime ReadNtfsCreationTime(const TNativePath& pPath) {
  uint8_t bytes[8];
  // Any result but a full eight bytes, a failed read included, counts as no creation time and
  // gives a default date.
  if (GetExtendedAttribute(pPath, NtfsCreationTimeAttribute, bytes, sizeof bytes) != sizeof bytes) return {};
  uint64_t v = 0;
  // Goes from the last byte to the first, so the highest byte ends up on top: 00 80 3E D5 DE B1 9D
  // 01 becomes 0x019DB1DED53E8000, the start of 1970.
  for (int i = 7; i >= 0; --i) v = (v << 8) | bytes[i];
  return TKivFileTime(v);
}

void WriteNtfsCreationTime(const TNativePath& pPath, TKivFileTime pTime) {
  uint8_t bytes[8];
  uint64_t v = pTime.ToUInt64();
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(v >> (8 * i));
  // Other file systems keep their birth time to themselves; that is no failure of the write.
  setxattr(pPath.Reachable().c_str(), NtfsCreationTimeAttribute, bytes, sizeof bytes, 0);
}

// Makes one attempt and hands failures back as an error code, 0 for success, so that
// ApplyFileDates can choose between a retry and an exception.
uint32_t WriteDatesOnce(std::string_view pPath, const TFileDates& pDates, bool pCreateIfMissing) {
  TNativePath path(pPath);
  if (!path.IsValid()) return path.Error();
  struct statx st {};
  bool exists = StatxOf(path, true, STATX_TYPE, st);
  if (!exists && pCreateIfMissing) {
    std::string folder = PathExtractDir(path.Path());
    if (!folder.empty()) CreateFolderPath(folder);
    // Without O_TRUNC or O_EXCL, a file that appeared since the check is opened and keeps its
    // content. O_NONBLOCK stops the open from hanging on a pipe that has no reader.
    int fd = openat(path.Dir(), path.Name(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) return path.ErrorOf(errno);
    close(fd);
  } else if (!exists) {
    // errno still belongs to StatxOf here; a call placed in between could overwrite it.
    return path.ErrorOf(errno);
  }
  if (pDates.Creation.IsValid()) WriteNtfsCreationTime(path, pDates.Creation);
  // A tv_nsec of UTIME_OMIT tells utimensat to leave that date alone, so one of the two can be
  // written without the other. With both omitted there is nothing left to do.
  timespec times[2] = {TimespecOf(pDates.LastAccess.ToUInt64()), TimespecOf(pDates.LastChange.ToUInt64())};
  if (times[0].tv_nsec == UTIME_OMIT && times[1].tv_nsec == UTIME_OMIT) return 0;
  // Flags of 0 make utimensat follow a symbolic link, so the target gets the dates.
  // CopyDatesToLink has its own call for dating the link itself.
  if (utimensat(path.Dir(), path.Name(), times, 0) != 0) return path.ErrorOf(errno);
  return 0;
}

uint32_t DatesRandomSleepMs() {
  // One generator per thread, because std::mt19937 may not be shared between threads without a
  // lock.
  thread_local std::mt19937 generator(std::random_device{}());
  // Gives 500 to 1499 ms; the random part keeps two waiting callers from retrying in step.
  return 500 + std::uniform_int_distribution<uint32_t>(0, 999)(generator);
}

} // namespace

TFileDates TFileDates::Create(TKivFileTime pLastAccess, TKivFileTime pLastChange, TKivFileTime pCreation) {
  return TFileDates{pLastAccess, pLastChange, pCreation};
}

TKivFileTime TFileDates::GetDate(const TShellColumnId& pColumnId) const {
  // Property numbers mean something only within the view columns, so a foreign column with an
  // equal number must not reach the switch.
  if (!TMetaDataHelper::IsViewType(pColumnId)) return {};
  switch (static_cast<TViewType>(pColumnId.PropertyId)) {
  case TViewType::vt_LastAccess: return LastAccess;
  case TViewType::vt_LastChange: return LastChange;
  case TViewType::vt_CreationDate: return Creation;
  default: return {};
  }
}

bool TFileDates::HasAnyValidFileDate() const noexcept {
  return LastAccess.IsValid() || LastChange.IsValid() || Creation.IsValid();
}

void InitFileDates(TFileDates& pDates) noexcept { pDates = TFileDates{}; }

TFileDates TFile::GetFileTimes(std::string_view pPath) {
  TNativePath path(pPath);
  struct statx st {};
  if (!StatxOf(path, false, STATX_ATIME | STATX_MTIME | STATX_BTIME, st))
    throw EOSError::CreateWithPath(path.ErrorOf(errno), pPath);
  TFileDates dates;
  dates.LastAccess = DatesFromTimestamp(st.stx_atime);
  dates.LastChange = DatesFromTimestamp(st.stx_mtime);
  // stx_mask tells whether the file system really supplied a birth time; stx_btime must not be
  // used without that bit.
  dates.Creation = (st.stx_mask & STATX_BTIME) ? DatesFromTimestamp(st.stx_btime) : ReadNtfsCreationTime(path);
  return dates;
}

TFileDates TFile::TryGetFileTimes(std::string_view pPath) {
  try {
    return GetFileTimes(pPath);
  } catch (const EOSError&) {
    return TFileDates{};
  }
}

TKivFileTime TFile::GetDate(std::string_view pPath, const TShellColumnId& pColumnId) {
  return GetFileTimes(pPath).GetDate(pColumnId);
}

// pRetryCount counts the tries after the first: 2 allows three attempts, with 1000 to 2998 ms of
// sleep in between on the calling thread. Only error 32 is retried; other codes throw at once.
void TFile::ApplyFileDates(std::string_view pPath, const TFileDates& pDates, bool pCreateIfMissing, int pRetryCount) {
  for (;;) {
    uint32_t error = WriteDatesOnce(pPath, pDates, pCreateIfMissing);
    if (error == 0) return;
    if (error != 32 || pRetryCount <= 0) throw EOSError::CreateWithPath(error, pPath);
    TMessageManager::Write(FormatPlaceholders2("ERROR_SHARING_VIOLATION for file \"{0}\" while trying to set time "
                                               "stamps. Start a retry with random sleep (retry count {1})",
                                               pPath, std::to_string(pRetryCount)),
                           TMessageLevel::mlDebug);
    std::this_thread::sleep_for(std::chrono::milliseconds(DatesRandomSleepMs()));
    --pRetryCount;
  }
}

bool TFile::TryApplyFileDates(std::string_view pPath, const TFileDates& pDates, int pRetryCount) {
  try {
    // Passing false means a missing file is not created but ends in a false result.
    ApplyFileDates(pPath, pDates, false, pRetryCount);
    return true;
  } catch (const EOSError&) {
    return false;
  }
}

void TFile::SetFileDates(std::string_view pPath, TKivFileTime pFileTime, uint32_t pDateFlags, bool pCreateIfMissing) {
  // Dates whose flag is not set keep their default value, which WriteDatesOnce has to skip as
  // invalid.
  TFileDates dates;
  if (pDateFlags & FileDate::LastAccess) dates.LastAccess = pFileTime;
  if (pDateFlags & FileDate::LastChange) dates.LastChange = pFileTime;
  if (pDateFlags & FileDate::Creation) dates.Creation = pFileTime;
  ApplyFileDates(pPath, dates, pCreateIfMissing, 0);
}

void TFile::Touch(std::string_view pPath, bool pLastAccessOnly) {
  auto since = CurrentTime().time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  // Only the part below a full second is passed as nanoseconds: 1.5 s gives 1 and 500000000.
  auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds);
  TKivFileTime now(UnixTimeToFileTime(seconds.count(), nanoseconds.count()));
  SetFileDates(pPath, now, pLastAccessOnly ? FileDate::LastAccess : FileDate::LastAccess | FileDate::LastChange, true);
}

TKivFileTime TFile::GetExecutableDate() {
  static std::mutex lock;
  static std::optional<TKivFileTime> cached;
  {
    // The lock is released before the file is read, so two first callers may both read the date;
    // each then stores its own result under the lock.
    std::lock_guard guard(lock);
    if (cached) return *cached;
  }
  TKivFileTime date;
  try {
    date = GetDate(TSystem::GetExecutingFile(), TMetaDataHelper::FromViewType(TViewType::vt_LastChange));
  } catch (const EOSError&) {
    // A failure is not cached, so the next call tries again.
    return {};
  }
  std::lock_guard guard(lock);
  cached = date;
  return date;
}

} // namespace kiv
