/*
 * Reads files through TReadOnlyMemoryMappedFile, which shows one window of a file at a time, and
 * checks where each window lies, how large it is and when the end is reached. Sizes are multiples
 * of the allocation granularity asked from the system, so the numbers hold whatever its page size
 * is. Further tests cover rejected arguments, files that are empty, missing or cut short while
 * open, and the cancellation that a reader passes on.
 */
#include "lib/io/tests/FilesTestSupport.h"
#include "lib/io/Kiv.IO.Files.h"
#include "lib/io/Kiv.MemoryMappedFile.h"
#include "lib/core/Kiv.SysUtils.h"
#include "lib/concurrency/Kiv.Threading.h"

#include <gtest/gtest.h>

using namespace kiv;
using kiv::testing::TTempFolder;

namespace {

class FilesMemoryMappedTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fTemp.Valid());
    fGranularity = TSystem::GetMemoryAllocationGranularity();
  }
  // A file whose byte i is i modulo 251, so every window can be checked for its place.
  std::string MakeFile(const std::string& pName, size_t pSize) {
    std::string data(pSize, '\0');
    // 251 is odd while page sizes are powers of two, so the pattern does not repeat from page to
    // page: byte 4096 holds 80, not 0. A window mapped at the wrong page is therefore noticed.
    for (size_t i = 0; i < pSize; ++i) data[i] = static_cast<char>(i % 251);
    std::string path = fTemp / pName;
    kiv::testing::WriteFile(path, data);
    return path;
  }
  Ref<TReadOnlyMemoryMappedFile> Open(const std::string& pPath, uint32_t pWindow,
                                      Ref<ICancellationIndicator> pCancel = nullptr) {
    return Make<TReadOnlyMemoryMappedFile>(TFileHandle::Construct(pPath), pWindow, std::move(pCancel));
  }
  TTempFolder fTemp;
  // Replaced in SetUp by the system's value.
  uint32_t fGranularity = 4096;
};

// Gives an empty text when nothing is raised, so comparing with the expected message also catches
// a missing exception. Other exception types pass through and fail the test.
std::string InvalidArgumentMessage(const std::function<void()>& pCall) {
  try {
    pCall();
  } catch (const EInvalidArgumentValue& e) {
    return e.Message();
  }
  return {};
}

} // namespace

TEST_F(FilesMemoryMappedTest, ReadsTheFileWindowByWindow) {
  // 70 and 32 units, as 70 MiB read in 32 MiB windows.
  uint32_t window = 32 * fGranularity;
  std::string path = MakeFile("data", 70 * fGranularity);
  Ref<TReadOnlyMemoryMappedFile> file = Open(path, window);
  EXPECT_EQ(file->GetSize(), 70 * int64_t(fGranularity));
  EXPECT_TRUE(file->GetReadOnly());
  std::vector<uint32_t> windows;
  int64_t offset = 0;
  while (!file->GetEOF()) {
    const uint8_t* p = file->GetWindowPointer();
    ASSERT_EQ(file->GetWindowPosition(), offset);
    // Samples every 997th byte to keep the loop short; the position in the file is the window's
    // offset plus i.
    for (uint32_t i = 0; i < file->GetActualWindowSize(); i += 997)
      ASSERT_EQ(p[i], static_cast<uint8_t>((offset + i) % 251));
    // The actual size can be smaller than the requested one. Windows start at 0, 32 and 64 units,
    // and the last has only 70 - 64 = 6 left. The next step reaches or passes the end, which sets
    // EOF and ends the loop.
    windows.push_back(file->GetActualWindowSize());
    offset += file->GetWindowSize();
    file->SetWindowPosition(file->GetWindowPosition() + file->GetWindowSize());
  }
  EXPECT_EQ(windows, (std::vector<uint32_t>{window, window, 6 * fGranularity}));
}

TEST_F(FilesMemoryMappedTest, PositionsFollowTheAllocationGranularity) {
  std::string path = MakeFile("data", 4 * fGranularity);
  int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  THandleStream stream(fd);
  // The 3 is the start offset, and false leaves the stream with the caller.
  auto file = Make<TReadOnlyMemoryMappedFile>(&stream, fGranularity, 3, false);
  EXPECT_EQ(file->GetWindowPosition(), 0) << "a preamble of 3 is aligned down";
  EXPECT_EQ(file->GetWindowPointer()[0], 0);

  file->SetWindowPosition(fGranularity + 10);
  EXPECT_EQ(file->GetWindowPosition(), fGranularity);
  // From here on an unaligned offset is refused instead of rounded down; 1000 is no multiple of
  // the granularity.
  file->SetAutoAlignOffset(false);
  EXPECT_EQ(InvalidArgumentMessage([&] { file->SetWindowPosition(1000); }),
            "The parameter fOffset was invalid: \"1000\"     (The offset must be a multiple of the allocation "
            "granularity. You maybe want to set AutoAlignOffset to true.)");
  // The file has 4 units, so a window of 5 is rejected.
  EXPECT_EQ(InvalidArgumentMessage([&] { file->SetWindowSize(5 * fGranularity); }),
            "The parameter pNewWindowSize was invalid: \"" + std::to_string(5 * fGranularity) +
                "\"     (Window size larger than file.)");

  // A position past the end is no error: it is cut back to the file size. 100 units are aligned,
  // so the check switched on above does not object.
  file->SetWindowPosition(100 * fGranularity);
  EXPECT_TRUE(file->GetEOF());
  EXPECT_EQ(file->GetWindowPosition(), file->GetSize());
  // Dropping the only reference destroys the reader first; fcntl would return -1 if that had
  // closed the descriptor.
  file = nullptr;
  EXPECT_EQ(fcntl(fd, F_GETFD), 0) << "a stream the reader does not own stays open";
  close(fd);
}

TEST_F(FilesMemoryMappedTest, EmptyMissingAndShrinkingFiles) {
  std::string empty = fTemp / "empty";
  kiv::testing::WriteFile(empty, "");
  try {
    // The constructor itself raises, since a mapping of zero bytes is not possible.
    Open(empty, fGranularity);
    FAIL() << "an empty file was windowed";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, 1006u);
    EXPECT_EQ(TFile::GetSize(empty), 0) << "callers tell an empty file by its size";
  }
  try {
    Open(fTemp / "missing", fGranularity);
    FAIL() << "a missing file was windowed";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, 2u);
  }

  std::string path = MakeFile("shrinks", 8 * fGranularity);
  Ref<TReadOnlyMemoryMappedFile> file = Open(path, 4 * fGranularity);
  // The file shrinks from 8 to 5 units behind the open reader. At position 4 just one unit is
  // left, and touching mapped pages beyond the end would raise SIGBUS, so the reader must go by
  // the current size and not the one it opened with.
  ASSERT_EQ(truncate(path.c_str(), 5 * fGranularity), 0);
  file->SetWindowPosition(4 * fGranularity);
  EXPECT_FALSE(file->GetEOF());
  EXPECT_EQ(file->GetActualWindowSize(), fGranularity) << "a short window, not a crash";
  file->SetWindowPosition(8 * fGranularity);
  EXPECT_TRUE(file->GetEOF());
}

TEST_F(FilesMemoryMappedTest, ReadersAskTheCancellationBetweenWindows) {
  std::string path = MakeFile("data", 2 * fGranularity);
  Ref<ICancellationToken> token = TCancellationToken::Construct();
  // The reader holds the token only as an indicator: it reports the cancelled state when asked,
  // and the caller decides to stop. Without a token the answer is false.
  Ref<TReadOnlyMemoryMappedFile> file = Open(path, fGranularity, Ref<ICancellationIndicator>(token));
  EXPECT_FALSE(file->IsCancellationRequested());
  token->Cancel();
  EXPECT_TRUE(file->IsCancellationRequested());
  EXPECT_FALSE(Open(path, fGranularity)->IsCancellationRequested());
}
