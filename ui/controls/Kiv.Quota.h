// A user's disk quota on the volume of a path, as the text of a list cell: the usage (with its
// share of the limit), the warning threshold (the soft limit) or the limit (the hard limit) of
// the user's block quota. The kernel's quota call stands in for the volume's quota control; the
// answers of a volume and user are kept for five minutes.
#pragma once

#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"

#include <cstdint>
#include <functional>
#include <string>

namespace kiv {

enum class TQuotaViewType : uint8_t { qvUsage, qvThreshold, qvLimit, qvRelative, qvUsageRelative };

// What a quota read gave: the figures only with qrOk.
enum class TQuotaReadResult : uint8_t { qrOk, qrNotAvailable, qrUnknownUser, qrAccessDenied };

struct TUserQuotaValues {
  int64_t Usage = 0;
  int64_t Threshold = -1; // -1: none
  int64_t Limit = -1;     // -1 or 0: none
};

class TQuota {
public:
  using TReader = std::function<TQuotaReadResult(const std::string& pUser, const std::string& pPath, TUserQuotaValues& pValues)>;

  TQuota() = delete;
  // "not available" where the volume keeps no quota, "unknown" for a name that is no user,
  // "access denied" when the user's quota may not be read, "unlimited" for a threshold or limit
  // that is not set.
  static std::string GetUserQuota(const std::string& pUser, const std::string& pDrive, TQuotaViewType pQuotaView,
                                  const TSizeFormat& pSizeFormat);
  static std::string FormatQuota(TQuotaReadResult pResult, const TUserQuotaValues& pValues, TQuotaViewType pQuotaView,
                                 const TSizeFormat& pSizeFormat);
  // The kernel's answer for the user's block quota on the file system of the path.
  static TQuotaReadResult ReadQuota(const std::string& pUser, const std::string& pPath, TUserQuotaValues& pValues);
  // Tests replace the reader (none: the kernel's); the cache is emptied.
  static void SetReader(TReader pReader);
};

} // namespace kiv
