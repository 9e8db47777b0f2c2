/*
 * Checks when TFileMessageHandler starts, continues or rotates its file, using real files in a
 * temporary home folder. A handler decides this at the first line it writes to a path, and that
 * decision holds until the path changes, so the tests make a new handler wherever they need a new
 * run. The size limit counts in MiB. The last tests cover the file helpers and a path that cannot
 * be written, where the error goes to the console and not to the caller.
 */
#include "lib/core/Kiv.Console.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Files.h"
#include "lib/core/Kiv.Messages.FileMessageHandler.h"
#include "lib/core/Kiv.KnownFolders.h"

#include "lib/core/tests/MessagesTestSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace kiv;
using namespace kiv::logtest;

namespace {

// 64 bits wide, so that products such as 3 * 1024 * MiB, which is 3221225472, do not overflow an
// int.
constexpr int64_t MiB = 1 << 20;

// ftruncate sets the length without writing the data, which makes files of several GiB cheap. A
// failed ASSERT returns from this helper only, not from the test that called it.
void MakeSparseFile(const std::string& pPath, int64_t pSize) {
  int fd = ::open(pPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, pSize), 0);
  ::close(fd);
}

} // namespace

class MessagesFile : public ::testing::Test {
protected:
  TLogEnvironment fEnvironment;
  const TTempFolder& fTemp = fEnvironment.Temp;
  const std::string fLine = "2026-03-01T14:05:09 -- INFO [Scan] done\r\n";

  Ref<TFileMessageHandler> Handler(const std::string& pPath, TFileMessageHandlerModes pMode, bool pHeader) {
    auto h = Make<TFileMessageHandler>();
    h->SetFilePath(pPath);
    h->SetAppend(pMode);
    h->SetPrintHeader(pHeader);
    // A new handler is silent, so without this the information lines of WriteLine would be
    // dropped.
    h->SetMessageLevel(TMessageLevel::mlDebug);
    return h;
  }
  static void WriteLine(const Ref<TFileMessageHandler>& pHandler) {
    pHandler->Write("done", "", TMessageLevel::mlInformation, "Scan");
  }
};

TEST_F(MessagesFile, DefaultsAndSetterRules) {
  auto h = Make<TFileMessageHandler>();
  EXPECT_EQ(h->GetFilePath(), fTemp.File("Documents/KIVSoftware.log"));
  EXPECT_EQ(h->GetAppend(), TFileMessageHandlerModes::fmhmOverwrite);
  EXPECT_EQ(h->GetMaxFileSize(), 50);
  EXPECT_EQ(h->GetMaxBakFileCount(), 0);
  EXPECT_TRUE(h->GetPrintHeader());
  EXPECT_EQ(h->GetMessageLevel(), TMessageLevel::mlSilent);
  // Values below the range are raised to its lower end: 0 backups and 1 MiB.
  h->SetMaxBakFileCount(-3);
  h->SetMaxFileSize(0);
  EXPECT_EQ(h->GetMaxBakFileCount(), 0);
  EXPECT_EQ(h->GetMaxFileSize(), 1);
  h->SetFilePath(fTemp.File("a/../b/./c.log"));
  EXPECT_EQ(h->GetFilePath(), fTemp.File("b/c.log"));

  WriteFile(fTemp.File(".config/user-dirs.dirs"), "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  // The new handler finds the folder just configured, so the setting is read again and not kept
  // from the first one. The file names no desktop, so that folder keeps its default.
  EXPECT_EQ(Make<TFileMessageHandler>()->GetFilePath(), fTemp.File("Dokumente/KIVSoftware.log"));
  EXPECT_EQ(GetSpecialFolderPath(TSpecialFolder::sfDesktop), fTemp.File("Desktop"));
}

TEST_F(MessagesFile, OverwriteModeStartsEachRunWithTheHeader) {
  const std::string path = fTemp.File("logs/run.log");
  auto first = Handler(path, TFileMessageHandlerModes::fmhmOverwrite, true);
  WriteLine(first);
  WriteLine(first);
  const std::string header = "%DATE%T%TIME% -- %MESSAGELEVEL% [%CATEGORY%] %MESSAGE%\r\n";
  EXPECT_EQ(ReadFile(path), header + fLine + fLine);
  auto second = Handler(path, TFileMessageHandlerModes::fmhmOverwrite, true);
  WriteLine(second);
  // One line and not three: the first write of the new handler has emptied the file.
  EXPECT_EQ(ReadFile(path), header + fLine);
  // The same path again changes nothing; another path and back starts a new run.
  second->SetFilePath(path);
  WriteLine(second);
  EXPECT_EQ(ReadFile(path), header + fLine + fLine);
  // Nothing is written to other.log; the change of path alone ends the run.
  second->SetFilePath(fTemp.File("other.log"));
  second->SetFilePath(path);
  WriteLine(second);
  EXPECT_EQ(ReadFile(path), header + fLine);
}

TEST_F(MessagesFile, AppendModeWritesTheHeaderOnlyToANewFile) {
  const std::string path = fTemp.File("append.log");
  WriteLine(Handler(path, TFileMessageHandlerModes::fmhmAppend, true));
  WriteLine(Handler(path, TFileMessageHandlerModes::fmhmAppend, true));
  EXPECT_EQ(ReadFile(path), "%DATE%T%TIME% -- %MESSAGELEVEL% [%CATEGORY%] %MESSAGE%\r\n" + fLine + fLine);
  auto h = Handler(path, TFileMessageHandlerModes::fmhmAppend, false);
  h->Write("", "", TMessageLevel::mlError, ""); // an empty line writes only its line break
  EXPECT_EQ(ReadFile(path), "%DATE%T%TIME% -- %MESSAGELEVEL% [%CATEGORY%] %MESSAGE%\r\n" + fLine + fLine + "\r\n");
}

TEST_F(MessagesFile, SizeLimitIsCheckedAtTheFirstLineOfARun) {
  struct Case {
    int64_t size;
    bool restarted;
  } cases[] = {{50 * MiB, true}, {50 * MiB - 1, false}};
  for (const auto& c : cases) {
    const std::string path = fTemp.File("debug.txt");
    MakeSparseFile(path, c.size);
    auto h = Handler(path, TFileMessageHandlerModes::fmhmAppend, false);
    WriteLine(h);
    WriteLine(h); // within the run the file is not checked again
    // The limit itself already counts as full: 52428800 bytes start the file again, one byte less
    // does not. In the second case the first line, 41 bytes long, takes the file past the limit,
    // and the second is still appended. With no backups allowed, the old content is dropped and no
    // bak0 file appears.
    EXPECT_EQ(TKivFile::GetSize(path, true), (c.restarted ? 0 : c.size) + 2 * static_cast<int64_t>(fLine.size()))
        << c.size;
    EXPECT_FALSE(std::filesystem::exists(fTemp.File("debug.bak0.txt")));
  }
}

TEST_F(MessagesFile, LimitsBeyond2GiBDoNotWrap) {
  const std::string path = fTemp.File("big.log");
  MakeSparseFile(path, 3 * 1024 * MiB);
  auto h = Handler(path, TFileMessageHandlerModes::fmhmAppend, false);
  // 4096 MiB is 2 to the power of 32, which would become 0 in a 32-bit number, and then any file
  // would look full. The 3 GiB file is below the real limit and must be continued.
  h->SetMaxFileSize(4096);
  WriteLine(h);
  EXPECT_EQ(TKivFile::GetSize(path, true), 3 * 1024 * MiB + static_cast<int64_t>(fLine.size()));
}

TEST_F(MessagesFile, RotationKeepsNumberedBackups) {
  const std::string path = fTemp.File("KIVSoftware.log");
  WriteFile(fTemp.File("KIVSoftware.bak0.log"), "zero");
  WriteFile(fTemp.File("KIVSoftware.bak1.log"), "one");
  MakeSparseFile(path, MiB);
  auto h = Handler(path, TFileMessageHandlerModes::fmhmAppend, false);
  h->SetMaxFileSize(1);
  h->SetMaxBakFileCount(3);
  WriteLine(h);
  // Each copy has moved up by one number and the full file has become bak0, so the lowest number
  // is the newest copy.
  EXPECT_EQ(ReadFile(path), fLine);
  EXPECT_EQ(TKivFile::GetSize(fTemp.File("KIVSoftware.bak0.log"), true), MiB);
  EXPECT_EQ(ReadFile(fTemp.File("KIVSoftware.bak1.log")), "zero");
  EXPECT_EQ(ReadFile(fTemp.File("KIVSoftware.bak2.log")), "one");

  // A full set: the oldest copy goes, never more than three are kept.
  MakeSparseFile(path, MiB);
  // Before this run bak0 is the 1 MiB file, bak1 is "zero" and bak2 is "one". Moving up pushes
  // "one" out.
  auto again = Handler(path, TFileMessageHandlerModes::fmhmAppend, false);
  again->SetMaxFileSize(1);
  again->SetMaxBakFileCount(3);
  WriteLine(again);
  EXPECT_EQ(ReadFile(fTemp.File("KIVSoftware.bak2.log")), "zero");
  EXPECT_EQ(TKivFile::GetSize(fTemp.File("KIVSoftware.bak1.log"), true), MiB);
  EXPECT_FALSE(std::filesystem::exists(fTemp.File("KIVSoftware.bak3.log")));
}

TEST_F(MessagesFile, BackupOfAMissingFileFails) {
  try {
    TKivFile::Backup(fTemp.File("missing.log"), 2);
    // Reached only when Backup does not throw, which would otherwise pass unnoticed.
    FAIL();
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, 2u);
  }
  EXPECT_EQ(TKivFile::TryDelete(fTemp.File("missing.log"), true), 2u);
  EXPECT_EQ(TKivFile::GetSize(fTemp.File("missing.log"), false), TKivFile::UnsetSize);
}

TEST_F(MessagesFile, WriteErrorsGoToTheConsoleAndNothingIsRaised) {
  WriteFile(fTemp.File("blocker"), "a file where a folder should be");
  const std::string path = fTemp.File("blocker/log.txt");
  int err[2];
  ASSERT_EQ(::pipe(err), 0);
  // A pipe stands in for the error output. The short message fits into its buffer, so the write
  // does not wait for the read further down.
  TConsole::SetDescriptors(STDOUT_FILENO, err[1]);
  auto h = Handler(path, TFileMessageHandlerModes::fmhmAppend, false);
  EXPECT_NO_THROW(WriteLine(h));
  // Put back before the pipe is closed, so that the console is not left with a closed descriptor.
  TConsole::SetDescriptors(STDOUT_FILENO, STDERR_FILENO);
  ::close(err[1]);
  char buf[512] = {};
  ssize_t n = ::read(err[0], buf, sizeof buf - 1);
  ::close(err[0]);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(n)),
            "No such file or directory. Path: \"" + path + "\"  (Error Code 3)\n");
}
