#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Interfaces.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace kiv;

namespace {
enum class THashType { ht_unknown, ht_MD5, ht_SHA256 };
struct TSomeRecord {
  int x;
};
} // namespace

TEST(Exceptions, InvalidArgumentValueMessages) {
  EXPECT_STREQ(EInvalidArgumentValue("pPath", "", "").what(), "The parameter pPath must not be empty.");
  EXPECT_STREQ(EInvalidArgumentValue("pPath", "X", "Y").what(), "The parameter pPath was invalid: \"X\"     (Y)");
  EXPECT_STREQ(EInvalidArgumentValue("pPath", "X", "").what(), "The parameter pPath was invalid: \"X\"");
  EXPECT_STREQ(EArgumentNilException("pRoot").what(), "The parameter \"pRoot\" was not assigned.");
  EXPECT_STREQ(ENotImplemented().what(), "Not implemented.");
  EXPECT_STREQ(EKIVRequiredFileNotFoundException("/opt/x.so").what(), "File not found: /opt/x.so");
}

TEST(Exceptions, ClassNamesAndHierarchy) {
  EArgumentNilException e("p");
  EXPECT_EQ(e.ClassName(), "EArgumentNilException");
  const EInvalidOperation& base = e;
  EXPECT_EQ(ExceptionClassName(base), "EArgumentNilException");
  EXPECT_TRUE(dynamic_cast<const EInvalidArgumentValue*>(&base) != nullptr);
}

TEST(Exceptions, UnknownEnum) {
  EXPECT_STREQ(EUnknownEnumException::Create(THashType::ht_unknown).what(),
               "Unexpected flag found for enum type THashType: ht_unknown");
  EXPECT_STREQ(EUnknownEnumException::Create(TElementOperation::tvoFinished).what(),
               "Unexpected flag found for enum type TElementOperation: tvoFinished");
  EXPECT_STREQ(EUnknownEnumException::Create(TSomeRecord{1}).what(),
               "Unexpected flag found for enum type TSomeRecord: Supplied value was not an enum!");
  EXPECT_STREQ(EUnknownEnumException::Create(static_cast<THashType>(9)).what(),
               "Unexpected flag found for enum type THashType: 9");
}

TEST(Exceptions, OperatingSystemErrors) {
  EOSError c = EOSError::CreateWithCode(0x80070005);
  EXPECT_EQ(c.ErrorCode, 5u);
  EXPECT_EQ(c.Message(), "Permission denied");

  EOSError p = EOSError::CreateWithMessageCodeAndPath("", 2, "/tmp/a.txt");
  EXPECT_EQ(p.Message(), "No such file or directory: /tmp/a.txt");
  EXPECT_EQ(p.ErrorCode, 2u);

  EOSError m = EOSError::CreateWithMessageCodeAndPath("Opening failed.", 5, "");
  EXPECT_EQ(m.Message(), "Opening failed. Permission denied");

  EXPECT_EQ(EOSError::CreateWithMessage("As is", 32).Message(), "As is");
  EXPECT_EQ(EOSError::CreateWithMessage("", 32).Message(), "Device or resource busy");

  auto sec = EOSError::CreateWithPath<EFileSecurityRecieveError>(5, "/etc/shadow");
  EXPECT_EQ(sec.ClassName(), "EFileSecurityRecieveError");
  EXPECT_EQ(sec.ErrorCode, 5u);

  EOSError withPath("Access is denied. Path: \"/x\"", 5);
  EXPECT_EQ(GetOSErrorText(withPath), "Access is denied. ");
  EOSError empty("", 3);
  EXPECT_EQ(GetOSErrorText(empty), "No such file or directory");
}

TEST(Exceptions, ErrnoToWin32) {
  struct {
    int err;
    bool parentMissing;
    uint32_t code;
  } cases[] = {{ENOENT, false, 2}, {ENOENT, true, 3}, {EACCES, false, 5}, {EPERM, false, 5},
               {EEXIST, false, 183}, {ENOTEMPTY, false, 145}, {EBUSY, false, 32}, {EXDEV, false, 17},
               {ENOSPC, false, 112}, {ENAMETOOLONG, false, 206}, {ELOOP, false, 1921}, {EROFS, false, 19},
               {EINVAL, false, 87}, {ENOTSUP, false, 50}, {EIO, false, 1117}};
  for (const auto& c : cases) EXPECT_EQ(Win32ErrorFromErrno(c.err, c.parentMissing), c.code) << c.err;
  EXPECT_EQ(EOSError::FromErrno(EACCES, "/root/x").Message(), "Permission denied: /root/x");
}

TEST(Exceptions, RaiseAsOSError) {
  auto raised = [](auto e, uint32_t code) -> EOSError {
    try {
      RaiseAsOSError(std::make_exception_ptr(e), code);
    } catch (const EOSError& os) {
      return os;
    }
    return EOSError("not converted", 0);
  };
  EOSError fnf = raised(EFileNotFoundException("gone"), 99);
  EXPECT_EQ(fnf.ErrorCode, 2u);
  EXPECT_EQ(fnf.Message(), "gone");
  EXPECT_TRUE(fnf.InnerException() != nullptr);
  EXPECT_EQ(raised(EInOutError("io"), 99).ErrorCode, 5u);
  EXPECT_EQ(raised(EPrinter("jammed"), 7).Message(), "Printer Error: jammed");
  EXPECT_EQ(raised(EConvertError("bad"), 7).ErrorCode, 7u);

  EXPECT_THROW(RaiseAsOSError(std::make_exception_ptr(EAbort("stop")), 1), EAbort);
}
