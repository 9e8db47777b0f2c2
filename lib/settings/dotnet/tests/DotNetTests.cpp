/*
 * Checks how error texts of .NET helpers become native exceptions and how the object factory finds
 * its classes and modules. TDotNetException::Create splits a text into type, message and call
 * stack, RaiseDotNetException turns the type into a native class, and the factory raises that same
 * form when a helper call fails after an error was recorded on the calling thread. The last test
 * follows a helper error into the crash report file. Registry, event log writer and crash report
 * settings are static, so the tests put them back before they end.
 */
#include "lib/settings/Kiv.CrashReports.h"
#include "lib/settings/dotnet/Kiv.DotNetException.h"
#include "lib/settings/dotnet/Kiv.DotNetObjectFactory.h"
#include "lib/core/Kiv.EventLog.h"
#include "lib/core/Kiv.SysUtils.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <thread>

namespace kiv {
namespace {

class IBarChart : public virtual IInterface {};
class TBarChart : public TInterfacedObject, public virtual IBarChart {};

// The type is the last part of the dotted name before the colon, and the message ends at the first
// line break, so "System.IO.FileNotFoundException: Could not find file 'x'.\r\n   at ..." gives
// FileNotFoundException without the trace. A bracketed code after the name is dropped. A text that
// names no exception keeps an empty type and is the message as a whole, and an
// SmtpCommandException gets a fixed message instead of the server's answer.
TEST(DotNetException, ParsesTheTypeAndTheMessage) {
  struct Case {
    const char* Text;
    const char* Type;
    const char* Message;
  };
  const Case cases[] = {
      {"System.IO.FileNotFoundException: Could not find file 'x'.\r\n   at System.IO.File.Open()", "FileNotFoundException",
       "Could not find file 'x'."},
      {"System.AggregateException (0x80004005): One or more errors\r\n", "AggregateException", "One or more errors"},
      {"ICorRuntimeHost.Start() failed. Error: -2147467259", "", "ICorRuntimeHost.Start() failed. Error: -2147467259"},
      {"MailKit.Net.Smtp.SmtpCommandException: 5.7.0 Authentication Required - gsmtp", "SmtpCommandException",
       "An SMTP command failed. Please check the connection and authentication settings."},
  };
  for (const auto& c : cases) {
    TDotNetException r = TDotNetException::Create(c.Text, "Kiv.Mail", "");
    EXPECT_EQ(r.FType, c.Type) << c.Text;
    EXPECT_EQ(r.FMessage, c.Message) << c.Text;
    // The call stack holds the complete input, so nothing that the parsing cuts from the message
    // is lost.
    EXPECT_EQ(r.FCallStack, c.Text);
  }
  // Only the message matters here: the type is read from the brackets inside it, again without its
  // namespace.
  TDotNetException aggregate = TDotNetException::Create("x", "", "");
  aggregate.FMessage = "One or more errors (System.Net.Http.HttpRequestException: refused)";
  EXPECT_EQ(TDotNetException::FirstAggregatedExceptionType(aggregate), "HttpRequestException");
}

// Catching by reference also accepts classes derived from E, and any other exception counts as
// false rather than ending the test.
template <class E>
bool Raises(const TDotNetException& pRecord) {
  try {
    pRecord.RaiseDotNetException();
  } catch (const E&) {
    return true;
  } catch (...) {
  }
  return false;
}

TEST(DotNetException, MapsToNativeExceptions) {
  auto record = [](const char* pType) {
    TDotNetException r;
    r.FType = pType;
    r.FMessage = "details";
    return r;
  };
  // The type name is matched without regard to case.
  EXPECT_TRUE(Raises<EFileNotFoundException>(record("filenotfoundexception")));
  EXPECT_TRUE(Raises<EDirectoryNotFoundException>(record("DirectoryNotFoundException")));
  EXPECT_TRUE(Raises<EArgumentOutOfRangeException>(record("ArgumentOutOfRangeException")));
  EXPECT_TRUE(Raises<EAccessViolation>(record("NullReferenceException")));
  EXPECT_TRUE(Raises<EOutOfMemory>(record("OutOfMemoryException")));
  EXPECT_TRUE(Raises<EDotNetException>(record("SocketException")));
  // An unmapped type is still raised, as the general EDotNetException; HasNativeMapping is how a
  // caller tells the two cases apart beforehand.
  EXPECT_FALSE(record("SocketException").HasNativeMapping());
  try {
    record("AuthenticationException").RaiseDotNetException();
    ADD_FAILURE();
  } catch (const EOSError& e) {
    // Both sign-in and access errors arrive as EOSError, so the code is what separates them: 1244
    // here, 5 for UnauthorizedAccessException below.
    EXPECT_EQ(e.ErrorCode, 1244u);
    EXPECT_STREQ(e.what(), "details");
  }
  try {
    record("UnauthorizedAccessException").RaiseDotNetException();
    ADD_FAILURE();
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, 5u);
  }
}

TEST(DotNetObjectFactory, CreatesRegisteredHelpersAndMapsTheirErrors) {
  TDotNetObjectFactory::ResetForTests();
  EXPECT_EQ(TDotNetObjectFactory::GetClassName<IBarChart>(), "BarChart");
  // A name without the leading "I" comes back unchanged.
  EXPECT_EQ(TDotNetObjectFactory::ClassNameOf("Chart"), "Chart");
  TDotNetObjectFactory::RegisterClass("BarChart", [] { return Ref<IInterface>(Make<TBarChart>()); });
  EXPECT_TRUE(TDotNetObjectFactory::CreateDotNetObject("BarChart"));
  EXPECT_THROW(TDotNetObjectFactory::CreateDotNetObject("PieChart"), EOleSysError);

  std::vector<std::string> eventLog;
  TWindowsEventLog::SetWriter([&](int, const std::string&, const std::string& pText) { eventLog.push_back(pText); });
  TDotNetObjectFactory::RegisterAssembly("Kiv.Charts");
  // Registered as "Kiv.Charts" and loaded as "kiv.charts": module names ignore case too.
  EXPECT_NO_THROW(TDotNetObjectFactory::LoadAssembly("kiv.charts"));
  try {
    TDotNetObjectFactory::LoadAssembly("Kiv.Missing.dll");
    ADD_FAILURE();
  } catch (const EKIVRequiredFileNotFoundException& e) {
    EXPECT_NE(std::string(e.what()).find(TSystem::GetExecutingDir() + "Kiv.Missing.dll"), std::string::npos);
  }
  // One entry for registration, the good load and the failed load together, so a load that
  // succeeds adds nothing to the log.
  EXPECT_EQ(eventLog.size(), 1u);
  // The writer holds a reference to the local vector and must be gone before the test returns.
  TWindowsEventLog::SetWriter(nullptr);

  // A helper error recorded on this thread turns a failed helper call into its native form; one
  // recorded on another thread does not.
  std::thread([] {
    TDotNetException::AddException(TDotNetException::Create("System.InvalidCastException: wrong\r\n", "", ""));
  }).join();
  EXPECT_THROW(TDotNetObjectFactory::CreateDotNetObject("PieChart"), EOleSysError);
  TDotNetException::AddException(TDotNetException::Create("System.InvalidCastException: wrong\r\n", "", ""));
  EXPECT_THROW(TDotNetObjectFactory::CreateDotNetObject("PieChart"), EInvalidCast);
  TDotNetException stored;
  // The raise above left the record in place. Reading with true returns it and removes it, which
  // is why the next read finds nothing; a record left behind would change how later failed helper
  // calls on this thread are raised.
  EXPECT_TRUE(TDotNetException::GetLastException(stored, true));
  EXPECT_FALSE(TDotNetException::GetLastException(stored, false));
  TDotNetObjectFactory::ResetForTests();
}

TEST(DotNetObjectFactory, HelperErrorsReachTheCrashReports) {
  std::string report = testing::TempDir() + "kiv-dotnet-report.jer";
  TCrashReports::SetBugReportFilePath(report);
  // An empty sink and an empty writer keep this made-up error out of the real counts and the event
  // log.
  TCrashReports::SetEventSink([](const std::string&, int32_t) {});
  TWindowsEventLog::SetWriter([](int, const std::string&, const std::string&) {});
  TDotNetObjectFactory::ReportHelperException(
      TDotNetException::Create("System.Net.Mail.SmtpException: relay denied\r\n   at Send()", "Kiv.Mail", ""));
  TWindowsEventLog::SetWriter(nullptr);
  TCrashReports::SetEventSink(nullptr);
  TCrashReports::SetBugReportFilePath({});
  std::ifstream in(report);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find(".Net Error Message: relay denied"), std::string::npos) << text;
  // The report carries the parsed parts: the short type name, and the message without its trace
  // line.
  EXPECT_NE(text.find(".Net Exception Type: SmtpException"), std::string::npos);
  std::remove(report.c_str());
}

} // namespace
} // namespace kiv
