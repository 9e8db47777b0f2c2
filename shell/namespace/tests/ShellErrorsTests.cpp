/*
 * Checks how failure codes turn into exceptions and readable text. An ECorvanelError builds its
 * message from a code or a text, optionally followed by debug text taken from an object, and
 * ShellOleCheck raises one for a failed HRESULT. Separate checks map errno values to Windows error
 * codes and those codes to text, and confirm that the last error is kept per thread.
 */
#include "shell/namespace/Kiv.Shell.Errors.h"
#include "lib/core/Kiv.Utils.Debug.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

using namespace kiv;

namespace {

// Answers differently for level 0 and other levels, so finding "path=/a" in a message proves that
// the exception asked for level 0.
class TDescribed : public TInterfacedObject, public virtual IHasDebugInfo {
public:
  std::string GetDebugInfo(int pLevel) override { return pLevel == 0 ? "path=/a" : "verbose"; }
};

// Offers no debug information, so messages built with it must come out without the "Internal data"
// part.
class TPlain : public TInterfacedObject {};

// Returns the code carried by the raised exception and checks on the way that the message is the
// code's text, a space and the caller's context. If nothing is raised, the failure is recorded and
// 0 is returned.
uint32_t CodeOf(HRESULT pResult) {
  try {
    ShellOleCheck(pResult, "while opening");
  } catch (const ECorvanelError& e) {
    EXPECT_EQ(e.Message(), GetErrorMessage(e.ErrorCode) + " while opening");
    return e.ErrorCode;
  }
  ADD_FAILURE() << "no error raised";
  return 0;
}

} // namespace

TEST(ShellErrors, MessageOfCodeAndText) {
  ECorvanelError e(5, "while opening");
  EXPECT_EQ(e.Message(), "Permission denied while opening");
  EXPECT_EQ(e.ErrorCode, 5u);
  EXPECT_EQ(ECorvanelError(5).Message(), "Permission denied");

  // The signed argument is negative, yet the stored code keeps the same 32 bits as an unsigned
  // value. A code without a known text is shown in hexadecimal.
  ECorvanelError hr(static_cast<int32_t>(0x8FFF1234u));
  EXPECT_EQ(hr.ErrorCode, 0x8FFF1234u);
  EXPECT_EQ(hr.Message(), "Error Code 0x8FFF1234");

  ECorvanelError plain(std::string("Corvanel Components: Cannot open Shell!"));
  EXPECT_EQ(plain.ErrorCode, 0u);
  EXPECT_EQ(plain.Message(), "Corvanel Components: Cannot open Shell!");
  // Handlers that catch EOSError must also receive this type.
  EXPECT_NE(dynamic_cast<const EOSError*>(&plain), nullptr);
}

TEST(ShellErrors, MessageWithTheDebugTextOfAnObject) {
  Ref<IInterface> described = Make<TDescribed>();
  Ref<IInterface> plain = Make<TPlain>();
  EXPECT_EQ(ECorvanelError("Cannot bind", described).Message(), "Cannot bind Internal data: path=/a");
  EXPECT_EQ(ECorvanelError("Cannot bind", plain).Message(), "Cannot bind");
  EXPECT_EQ(ECorvanelError("Cannot bind", Ref<IInterface>()).Message(), "Cannot bind");

  // The coded form has two spaces before "Internal data" where the text form has one. The
  // comparison is exact, so changing how the parts are joined breaks it.
  ECorvanelError coded(3u, described);
  EXPECT_EQ(coded.ErrorCode, 3u);
  EXPECT_EQ(coded.Message(), "No such file or directory  Internal data: path=/a");
  EXPECT_EQ(ECorvanelError(3u, plain).Message(), "No such file or directory");
}

TEST(ShellErrors, ShellOleCheckReportsWrappedCodesByTheirLowWord) {
  // Success is decided by the sign bit, not by equality with S_OK: S_FALSE is 1 and 0x7FFFFFFF is
  // the largest non-negative value.
  EXPECT_NO_THROW(ShellOleCheck(S_OK));
  EXPECT_NO_THROW(ShellOleCheck(S_FALSE));
  EXPECT_NO_THROW(ShellOleCheck(0x7FFFFFFF));
  struct TCase {
    uint32_t Result, Code;
  };
  // Results starting with 0x8007 wrap a Windows code in their low word: 0x80070057 gives 0x57,
  // which is 87. The unwrapping ends at 12175 (0x2F8F), so 0x80072F90 keeps its full value, as do
  // the results shown with other high words.
  for (const auto& c : std::vector<TCase>{{0x80070057u, 87},
                                          {0x80070002u, 2},
                                          {0x80072F8Fu, 12175},
                                          {0x80040000u, 0x80040000u},
                                          {0x80040001u, 0x80040001u},
                                          {0x80072F90u, 0x80072F90u},
                                          {0x80004005u, 0x80004005u},
                                          {0x8000FFFFu, 0x8000FFFFu}})
    EXPECT_EQ(CodeOf(static_cast<HRESULT>(c.Result)), c.Code) << std::hex << c.Result;
}

TEST(ShellErrors, ErrnoToCodeToText) {
  struct TCase {
    int Errno;
    bool ParentMissing;
    uint32_t Code;
    std::string Text;
  };
  // ENOENT splits into 2 or 3 depending on whether the parent is missing, though both read the
  // same. EACCES and EPERM merge into 5, so the original errno cannot be recovered from the code.
  for (const auto& c : std::vector<TCase>{{ENOENT, false, 2, "No such file or directory"},
                                          {ENOENT, true, 3, "No such file or directory"},
                                          {EACCES, false, 5, "Permission denied"},
                                          {EPERM, false, 5, "Permission denied"},
                                          {EEXIST, false, 183, "File exists"},
                                          {ENOTEMPTY, false, 145, "Directory not empty"},
                                          {EBUSY, false, 32, "Device or resource busy"},
                                          {EXDEV, false, 17, "Invalid cross-device link"},
                                          {ENOSPC, false, 112, "No space left on device"},
                                          {ENAMETOOLONG, false, 206, "File name too long"},
                                          {ELOOP, false, 1921, "Too many levels of symbolic links"},
                                          {EROFS, false, 19, "Read-only file system"},
                                          {EINVAL, false, 87, "Invalid argument"},
                                          {ENOTSUP, false, 50, "Operation not supported"},
                                          {EIO, false, 1117, "Input/output error"}}) {
    uint32_t code = Win32ErrorFromErrno(c.Errno, c.ParentMissing);
    EXPECT_EQ(code, c.Code) << c.Errno;
    EXPECT_EQ(GetErrorMessage(code), c.Text) << c.Errno;
  }
  EXPECT_EQ(GetErrorMessage(0xDEADBEEFu), "Error Code 0xDEADBEEF");
}

TEST(ShellErrors, LastOSErrorBelongsToTheCallingThread) {
  SetLastOSError(5);
  // Starts at 99 so that the 0 expected below must have come from the thread. Joining before the
  // check guarantees that the write is finished.
  uint32_t seen = 99;
  std::thread([&] { seen = GetLastOSError(); }).join();
  EXPECT_EQ(seen, 0u);
  EXPECT_EQ(GetLastOSError(), 5u);
  // Clears the value, which would otherwise stay set for later tests run on this thread.
  SetLastOSError(0);
}
