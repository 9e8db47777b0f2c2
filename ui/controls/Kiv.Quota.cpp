/*
 * Reads a user's block quota and turns it into the text of a cell. GetUserQuota looks for a recent
 * answer in a cache keyed by volume and user; on a miss it calls the installed reader, or
 * ReadQuota when there is none, stores the answer and hands it to FormatQuota. One mutex guards
 * the reader and the cache, but is not held while a quota is being read.
 */
#include "ui/controls/Kiv.Quota.h"

#include "shell/namespace/Corvanel.h"
#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.Localization.h"

#include <chrono>
#include <cmath>
#include <map>
#include <mutex>

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/quota.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kiv {

namespace {

struct TCached {
  TQuotaReadResult Result;
  TUserQuotaValues Values;
  std::chrono::steady_clock::time_point Read;
};

std::mutex gQuotaLock;
TQuota::TReader gReader;
std::map<std::string, TCached> gCache;
constexpr auto kTimeToLive = std::chrono::minutes(5);

std::string QuotaTr(std::string_view pText) { return TLocalization::Translate(pText); }

std::string SizeText(int64_t pValue, const TSizeFormat& pSizeFormat) {
  return pSizeFormat.SizeUnit == TSizeUnit::suAuto ? FormatByteSize(pValue, false) : pSizeFormat.Format(pValue);
}

} // namespace

// Fills pValues only on qrOk; on other results the caller's values stay as they were.
TQuotaReadResult TQuota::ReadQuota(const std::string& pUser, const std::string& pPath, TUserQuotaValues& pValues) {
  passwd entry{};
  passwd* found = nullptr;
  std::string buffer(16384, '\0');
  if (getpwnam_r(pUser.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
    return TQuotaReadResult::qrUnknownUser;
  // O_NONBLOCK keeps the open from waiting when the path is a FIFO, and O_CLOEXEC keeps the
  // descriptor out of programs started meanwhile.
  const int fd = open(pPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return TQuotaReadResult::qrNotAvailable;
  dqblk quota{};
#ifdef SYS_quotactl_fd
  // The descriptor names the file system, so its block device need not be found first.
  const long result = syscall(SYS_quotactl_fd, fd, QCMD(Q_GETQUOTA, USRQUOTA), found->pw_uid, &quota);
#else
  errno = ENOSYS;
  const long result = -1;
#endif
  // Saved before close, which may overwrite errno.
  const int error = errno;
  close(fd);
  if (result != 0) return error == EPERM || error == EACCES ? TQuotaReadResult::qrAccessDenied : TQuotaReadResult::qrNotAvailable;
  // Block limits count in 1 KiB units.
  pValues.Usage = static_cast<int64_t>(quota.dqb_curspace);
  // A limit of 0 blocks means none and becomes -1; 2048 blocks become 2097152 bytes. The usage
  // above is already in bytes.
  pValues.Threshold = quota.dqb_bsoftlimit ? static_cast<int64_t>(quota.dqb_bsoftlimit) * 1024 : -1;
  pValues.Limit = quota.dqb_bhardlimit ? static_cast<int64_t>(quota.dqb_bhardlimit) * 1024 : -1;
  return TQuotaReadResult::qrOk;
}

void TQuota::SetReader(TReader pReader) {
  std::lock_guard lock(gQuotaLock);
  gReader = std::move(pReader);
  // Answers of the former reader would otherwise be served until they expire.
  gCache.clear();
}

std::string TQuota::FormatQuota(TQuotaReadResult pResult, const TUserQuotaValues& pValues, TQuotaViewType pQuotaView,
                                const TSizeFormat& pSizeFormat) {
  switch (pResult) {
  case TQuotaReadResult::qrNotAvailable: return QuotaTr("not available");
  case TQuotaReadResult::qrUnknownUser: return QuotaTr("unknown");
  case TQuotaReadResult::qrAccessDenied: return QuotaTr("access denied");
  case TQuotaReadResult::qrOk: break;
  }
  // Also guards the division below against a limit of zero.
  const bool noLimit = pValues.Limit == 0 || pValues.Limit == -1;
  // Each by its own figure: a hard limit without a soft one is common here.
  if ((pQuotaView == TQuotaViewType::qvLimit && noLimit) ||
      (pQuotaView == TQuotaViewType::qvThreshold && pValues.Threshold == -1))
    return QuotaTr("unlimited");
  // 512 MiB of 2 GiB gives 25. Halves go to the even number in the default rounding mode, so 1 of
  // 8 bytes gives 12. Without a limit the share is 0.
  const int64_t percent =
      pValues.Usage == 0 || noLimit
          ? 0
          : static_cast<int64_t>(std::nearbyint(static_cast<double>(pValues.Usage) / static_cast<double>(pValues.Limit) * 100.0));
  switch (pQuotaView) {
  case TQuotaViewType::qvUsage: return SizeText(pValues.Usage, pSizeFormat);
  case TQuotaViewType::qvThreshold: return SizeText(pValues.Threshold, pSizeFormat);
  case TQuotaViewType::qvLimit: return SizeText(pValues.Limit, pSizeFormat);
  case TQuotaViewType::qvRelative: return std::to_string(percent) + "%";
  case TQuotaViewType::qvUsageRelative:
    return Format("%s  (%d%%)", {pSizeFormat.Format(pValues.Usage), static_cast<int32_t>(percent)});
  }
  return {};
}

std::string TQuota::GetUserQuota(const std::string& pUser, const std::string& pDrive, TQuotaViewType pQuotaView,
                                 const TSizeFormat& pSizeFormat) {
  struct stat info {};
  // Paths on one volume share an entry through the device number; a path that cannot be examined
  // stands for itself.
  const std::string volume = stat(pDrive.c_str(), &info) == 0 ? std::to_string(info.st_dev) : pDrive;
  const std::string key = volume + '\n' + pUser;
  const auto now = std::chrono::steady_clock::now();
  TReader reader;
  {
    std::lock_guard lock(gQuotaLock);
    auto found = gCache.find(key);
    if (found != gCache.end() && now - found->second.Read < kTimeToLive)
      return FormatQuota(found->second.Result, found->second.Values, pQuotaView, pSizeFormat);
    // Copied so that the read runs outside the lock and a slow volume does not hold up other
    // cells. Two threads missing the same key may both read; the later store stays.
    reader = gReader;
  }
  TUserQuotaValues values;
  const TQuotaReadResult result = reader ? reader(pUser, pDrive, values) : ReadQuota(pUser, pDrive, values);
  {
    std::lock_guard lock(gQuotaLock);
    // Failures are kept too, so an unavailable quota is not asked for again with each cell. The
    // age counts from before the read.
    gCache[key] = TCached{result, values, now};
  }
  return FormatQuota(result, values, pQuotaView, pSizeFormat);
}

} // namespace kiv
