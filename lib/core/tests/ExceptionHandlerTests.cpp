#include "lib/core/Kiv.Exceptions.Handler.h"

#include "lib/core/Kiv.Application.h"
#include "lib/core/Kiv.Exceptions.h"

#include "lib/core/tests/DialogsTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

using namespace kiv;
using namespace kiv::dialogtest;

namespace {

class ExceptionHandlerFixture : public DialogsFixture {};

KIV_DECLARE_EXCEPTION(EArchiveTestError, Exception)

} // namespace

TEST_F(ExceptionHandlerFixture, CancelledByTheUserIsSwallowedSilently) {
  for (uint32_t code : {1223u, 0x80270000u, 0x80270001u}) {
    EXPECT_TRUE(TExceptionHandler::HandleDefaultExceptions([code] { throw EOSError("cancelled", code); })) << code;
  }
  EXPECT_TRUE(EventLog.empty());
  EXPECT_TRUE(Log->Messages.empty());
  EXPECT_EQ(GetExitCode(), 0u) << "a cancellation is no failure";
}

TEST_F(ExceptionHandlerFixture, ProgrammingErrorsReachTheCaller) {
  EXPECT_THROW(TExceptionHandler::HandleDefaultExceptions([] { throw std::out_of_range("index 7"); }),
               std::out_of_range);
  EXPECT_THROW(TExceptionHandler::HandleDefaultExceptions([] { throw EInvalidOperation("bug"); }), EInvalidOperation);
  EXPECT_THROW(TExceptionHandler::HandleDefaultExceptions([] { throw 42; }), int);
  try {
    TExceptionHandler::HandleDefaultExceptions([] { throw EArgumentException("exact"); });
  } catch (const EArgumentException& e) {
    EXPECT_STREQ(e.what(), "exact") << "raised again unchanged";
  }
  EXPECT_FALSE(TExceptionHandler::HandleDefaultExceptions([] {}));
  EXPECT_TRUE(EventLog.empty());
  EXPECT_EQ(GetExitCode(), 0u);
}

TEST_F(ExceptionHandlerFixture, EmptyMessageWithoutAdditionalTextIsRaisedAgain) {
  EXPECT_THROW(TExceptionHandler::HandleDefaultExceptions([] { throw EOSError("", 5); }), EOSError);
  EXPECT_TRUE(TExceptionHandler::HandleDefaultExceptions([] { throw EOSError("", 5); }, "While copying"));
  ASSERT_EQ(EventLog.size(), 1u);
  EXPECT_EQ(EventLog[0].Text, AsLogged("While copying"));
}

TEST_F(ExceptionHandlerFixture, ExitCodesWithoutUserInterface) {
  struct TCase {
    const char* Name;
    std::function<void()> Fail;
    uint32_t ExitCode;
    int ProcessStatus;
  } cases[] = {
      {"access denied", [] { throw EOSError("Access is denied.", 5); }, 5, 5},
      {"code above 255 keeps its number", [] { throw EOSError("I/O device error", 1117); }, 1117, 1117 & 0xFF},
      {"a multiple of 256 still fails", [] { throw EOSError("odd", 512); }, 512, 1},
      {"system error without a code", [] { throw EOSError("unknown", 0); }, 1, 1},
      {"file not found", [] { throw EKIVRequiredFileNotFoundException("a.dll"); }, 1, 1},
      {"printer", [] { throw EPrinter("out of paper"); }, 1, 1},
      {"COM", [] { throw EOleSysError("Class not registered", static_cast<int32_t>(0x80040154)); }, 1, 1},
  };
  for (const auto& c : cases) {
    SetExitCode(0);
    EXPECT_TRUE(TExceptionHandler::HandleDefaultExceptions(c.Fail)) << c.Name;
    EXPECT_EQ(GetExitCode(), c.ExitCode) << c.Name;
    EXPECT_EQ(GetProcessExitStatus(), c.ProcessStatus) << c.Name;
  }
  EXPECT_EQ(EventLog.size(), std::size(cases)) << "each failure shown by the headless dialog";
}

TEST_F(ExceptionHandlerFixture, WithUserInterfaceTheExitCodeStays) {
  auto ui = UseUserInterface();
  EXPECT_TRUE(TExceptionHandler::HandleDefaultExceptions([] { throw EOSError("Access is denied.", 5); }, "Saving"));
  EXPECT_EQ(GetExitCode(), 0u);
  ASSERT_EQ(ui->Shown.size(), 1u);
  EXPECT_EQ(ui->Shown[0].Text.at(0).Text, "Saving\r\nAccess is denied.");
  EXPECT_EQ(ui->Shown[0].MainIcon, 2);
  EXPECT_THAT(ui->Shown[0].CommonButtons, ::testing::ElementsAre(mrClose));
}

TEST_F(ExceptionHandlerFixture, PrinterErrorsNamePrinter) {
  auto ui = UseUserInterface();
  EXPECT_TRUE(TExceptionHandler::DefaultExceptionHandler(EPrinter("Printer is offline")));
  ASSERT_EQ(ui->Shown.size(), 1u);
  EXPECT_EQ(ui->Shown[0].Text.at(0).Text, "Printer Error: Printer is offline");
}

TEST_F(ExceptionHandlerFixture, SilentLevelOnlyLogs) {
  auto ui = UseUserInterface();
  Log->Messages.clear();
  EXPECT_TRUE(TExceptionHandler::HandleDefaultExceptions([] { throw EOSError("Disk full", 112); }, "Export failed",
                                                         TMessageLevel::mlSilent));
  EXPECT_TRUE(ui->Shown.empty());
  EXPECT_TRUE(EventLog.empty());
  ASSERT_EQ(Log->Messages.size(), 2u);
  EXPECT_EQ(Log->Messages[0].Message, "Export failed");
  EXPECT_EQ(Log->Messages[0].Level, TMessageLevel::mlError);
  EXPECT_EQ(Log->Messages[1].Message, "Disk full");
  EXPECT_EQ(Log->Messages[1].ExceptionText, "EOSError: Disk full");
  EXPECT_EQ(Log->Messages[1].Level, TMessageLevel::mlError);
}

TEST_F(ExceptionHandlerFixture, RegisteredFailureClassesAreExpected) {
  EXPECT_THROW(TExceptionHandler::HandleDefaultExceptions([] { throw EArchiveTestError("bad zip"); }),
               EArchiveTestError);
  TExceptionHandler::RegisterExpectedException<EArchiveTestError>();
  EXPECT_TRUE(TExceptionHandler::HandleDefaultExceptions([] { throw EArchiveTestError("bad zip"); }));
  EXPECT_EQ(GetExitCode(), 1u);
}
