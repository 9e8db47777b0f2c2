/*
 * Kills a child process in the middle of its writes and checks from the parent that the database
 * is still whole. The child writes in an endless loop and sends one byte through a pipe after each
 * finished round. The parent waits for 20 bytes, sends SIGKILL and then inspects the file with
 * SQL.
 */
#include "history/tests/HistoryTestSupport.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kiv::historytest {

using DB = THistoryDatabaseReaderWriter;

class HistoryCrash : public HistoryFixture {};

// A process killed in the middle of recording scans leaves the last committed history.
TEST_F(HistoryCrash, KilledWriterLeavesAReadableDatabase) {
  DB::CreateHistoryDatabase(Database());
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  constexpr int Confirmed = 20;
  constexpr int Batch = 40;
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    THistoryDataPairs batch;
    for (int j = 0; j < Batch; ++j) batch.push_back({"/batch" + std::to_string(j % 5), Point(30000 + j, j)});
    for (int i = 0;; ++i) {
      try {
        // The version "1.0" marks these rows. Batch rows get a NULL version, which is how the
        // check for whole batches tells the two kinds apart.
        DB::WriteRootHistoryData(Database(), "/root" + std::to_string(i % 7), Point(40000 + i, i, -1, "*.tmp"), "1.0",
                                 i % 3);
        DB::WriteHistoryDataList(Database(), batch, nullptr);
      } catch (...) {
        ::_exit(2);
      }
      char done = 1;
      if (::write(ready[1], &done, 1) != 1) ::_exit(3);
    }
  }
  ::close(ready[1]);
  int confirmed = 0;
  char byte;
  while (confirmed < Confirmed && ::read(ready[0], &byte, 1) == 1) ++confirmed;
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(ready[0]);
  ASSERT_EQ(confirmed, Confirmed);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended on its own with " << status;

  EXPECT_EQ(Sql(Database(), "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(Sql(Database(), "PRAGMA foreign_key_check"), "");
  int scans = DB::GetNumberOfScans(Database());
  EXPECT_GE(scans, Confirmed);
  // Each scan is whole: its root exists and its filter only when objects were excluded.
  EXPECT_EQ(Sql(Database(), "SELECT COUNT(*) FROM SCANS s LEFT JOIN ROOTS r ON r.ID = s.ROOT_ID WHERE r.ID IS NULL "
                            "OR (s.EXCLUDED_OBJECTS IS NULL) <> (s.PATTERN_ID IS NULL)"),
            "0");
  // A list is written whole or not at all.
  EXPECT_EQ(std::stoi(Sql(Database(), "SELECT COUNT(*) FROM SCANS WHERE VERSION IS NULL")) % Batch, 0);
  // An empty version is stored as NULL, so this write has to follow the batch count above; one
  // more NULL row would leave a remainder of 1.
  DB::WriteRootHistoryData(Database(), "/after", Point(50000, 1), "", 0);
  EXPECT_EQ(DB::GetNumberOfScans(Database()), scans + 1);
}

} // namespace kiv::historytest
