// The texts of quota cells from the figures a volume gives, and a read from the kernel.
#include "ui/controls/Kiv.Quota.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

using namespace kiv;
using Q = TQuotaViewType;
using R = TQuotaReadResult;

TEST(Quota, CellTextsFollowTheFiguresAndWhatTheVolumeAnswered) {
  const TSizeFormat bytes = TSizeFormat::Plain();
  // The order is usage, threshold, limit: the cases below read 500, 800 and 1000 back through the
  // matching views.
  const TUserQuotaValues set{500, 800, 1000};
  const TUserQuotaValues noLimit{500, -1, -1};
  // Zero stands for no limit just as -1 does; both must come out as "unlimited".
  const TUserQuotaValues softOnly{500, 800, 0};
  struct TCase {
    R Result;
    TUserQuotaValues Values;
    Q View;
    const char* Text;
  };
  for (const TCase& c : {
           TCase{R::qrOk, set, Q::qvUsage, "500"},
           TCase{R::qrOk, set, Q::qvThreshold, "800"},
           TCase{R::qrOk, set, Q::qvLimit, "1000"},
           TCase{R::qrOk, set, Q::qvRelative, "50%"},
           TCase{R::qrOk, set, Q::qvUsageRelative, "500  (50%)"},
           // Halves round to even.
           TCase{R::qrOk, {125, 800, 1000}, Q::qvRelative, "12%"},
           TCase{R::qrOk, noLimit, Q::qvLimit, "unlimited"},
           TCase{R::qrOk, noLimit, Q::qvThreshold, "unlimited"},
           TCase{R::qrOk, softOnly, Q::qvLimit, "unlimited"},
           TCase{R::qrOk, noLimit, Q::qvUsageRelative, "500  (0%)"},
           // A hard limit without a soft one still limits.
           TCase{R::qrOk, {500, -1, 1000}, Q::qvLimit, "1000"},
           TCase{R::qrNotAvailable, set, Q::qvUsage, "not available"},
           TCase{R::qrUnknownUser, set, Q::qvLimit, "unknown"},
           TCase{R::qrAccessDenied, set, Q::qvUsageRelative, "access denied"},
       }) {
    // The percentage is usage against the hard limit, not the threshold: 500 of 1000 is 50%, and
    // 125 of 1000 is 12.5, shown as 12%. Without a limit it is 0%, so nothing is divided by zero.
    // For results other than qrOk the text comes from the result alone and the figures are
    // ignored.
    EXPECT_EQ(TQuota::FormatQuota(c.Result, c.Values, c.View, bytes), c.Text)
        << static_cast<int>(c.Result) << " " << static_cast<int>(c.View);
  }
}

TEST(Quota, TheKernelIsAskedForKnownUsersOnly) {
  TUserQuotaValues values;
  EXPECT_EQ(TQuota::ReadQuota("no-such-user-of-this-test", "/tmp", values), R::qrUnknownUser);
  const passwd* me = getpwuid(getuid());
  // A user id can lack an entry in the password database, and the pointer is dereferenced below,
  // so the test has to stop here.
  ASSERT_NE(me, nullptr);
  // Most test machines keep no quota; where one is kept its usage is a byte count.
  const R result = TQuota::ReadQuota(me->pw_name, "/tmp", values);
  EXPECT_TRUE(result == R::qrOk || result == R::qrNotAvailable) << static_cast<int>(result);
  if (result == R::qrOk) {
    EXPECT_GE(values.Usage, 0);
  }
  EXPECT_EQ(TQuota::ReadQuota(me->pw_name, "/no/such/folder/of/this/test", values), R::qrNotAvailable);
}

TEST(Quota, AVolumesAnswerIsKeptForAWhile) {
  int reads = 0;
  // The replacement reader counts its calls and answers with fixed figures, so the outcome does
  // not depend on the machine's volumes.
  TQuota::SetReader([&](const std::string& pUser, const std::string&, TUserQuotaValues& pValues) {
    ++reads;
    pValues = {2048, -1, 4096};
    return pUser == "alice" ? R::qrOk : R::qrUnknownUser;
  });
  const TSizeFormat bytes = TSizeFormat::Plain();
  EXPECT_EQ(TQuota::GetUserQuota("alice", "/tmp", Q::qvUsageRelative, bytes), "2048  (50%)");
  EXPECT_EQ(TQuota::GetUserQuota("alice", "/tmp", Q::qvLimit, bytes), "4096");
  EXPECT_EQ(TQuota::GetUserQuota("bob", "/tmp", Q::qvLimit, bytes), "unknown");
  // Three questions cost two reads: alice's second text is formed from the figures already kept,
  // although it asks for another view, while bob needs a read of his own.
  EXPECT_EQ(reads, 2);
  // The reader captures a local by reference, so it must be gone before the test returns.
  TQuota::SetReader(nullptr);
}
