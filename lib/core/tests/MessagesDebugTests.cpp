/*
 * Runs the debug log from the command line to the finished file and compares the text byte for
 * byte or line by line. Start sets the arguments and initializes TDebug, which picks the log path
 * and writes four opening lines before the first message. The settings of TDebug, TMessageManager,
 * TCommandLine and TProductInfo are shared by the whole process, so the fixture sets them before
 * each test and resets them afterwards. Time, home folder, product version and system name are
 * fixed, which lets the tests spell out whole lines and file names.
 */
#include "lib/core/Kiv.CommandLine.h"
#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Messages.MessageManager.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.Utils.Debug.h"

#include "lib/core/tests/MessagesTestSupport.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

using namespace kiv;
using namespace kiv::logtest;

namespace {

// Splits at CR LF and drops the breaks. Text after the last break still counts as a line, but a
// closing break adds no empty one: "a\r\nb" gives two lines, "a\r\n" gives one and an empty text
// none.
std::vector<std::string> Lines(const std::string& pText) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t p; (p = pText.find("\r\n", start)) != std::string::npos; start = p + 2)
    lines.push_back(pText.substr(start, p - start));
  if (start < pText.size()) lines.push_back(pText.substr(start));
  return lines;
}

class TDescribed : public TInterfacedObject, public virtual IHasDebugInfo {
public:
  // The level is part of the text, so the log line shows which level the caller asked for.
  std::string GetDebugInfo(int pLevel) override { return "pidl of level " + std::to_string(pLevel); }
};

} // namespace

class MessagesDebugLog : public ::testing::Test {
protected:
  TLogEnvironment fEnvironment;
  const TTempFolder& fTemp = fEnvironment.Temp;
  // The time is that of the stopped clock in fEnvironment, which runs in UTC here. The brackets
  // are empty because debug lines carry no category.
  const std::string fPrefix = "2026-03-01T14:05:09 -- DBUG [] ";

  void SetUp() override {
    // An earlier test may have left a handler or a registration behind, so both go before the new
    // settings are made. fEnvironment is built before SetUp runs, so HOME already points into the
    // temporary folder.
    TDebug::Finalize();
    TMessageManager::Clear();
    SetApplicationTitle("Vastmere");
    TProductInfo::SetProductName("Vastmere");
    TProductInfo::SetEdition("");
    TProductInfo::SetFileVersionProvider([] { return std::string("1.2.3.4"); });
    TDebug::SetOSVersionProvider([] { return std::string("TestOS 1"); });
  }
  void TearDown() override {
    // Finalize comes first because it may still write the closing line. The temporary folder
    // exists at this point, as fEnvironment is destroyed only after TearDown.
    TDebug::Finalize();
    TMessageManager::Clear();
    TCommandLine::SetArguments({});
    TProductInfo::SetProductName("");
    TProductInfo::SetFileVersionProvider(nullptr);
    TDebug::SetOSVersionProvider(nullptr);
    TDebug::SetChangeCallback(nullptr);
    TDebug::SetThreadPoolExhaustionTimeoutSetter(nullptr);
  }
  void Start(std::vector<std::string> pArguments) {
    // The program's own path has to come first, as in argv; the log repeats it in its command
    // line.
    pArguments.insert(pArguments.begin(), "/opt/vastmere/vastmere");
    TCommandLine::SetArguments(pArguments);
    TDebug::Initialize();
  }
  std::string DefaultFile() const { return fTemp.File("Desktop/Vastmere Debug Logs/Vastmere-V1.2.3.4-DebugLog.txt"); }
  // The messages of the log, without date, time and tag.
  std::vector<std::string> Messages(const std::string& pPath) const {
    std::vector<std::string> out;
    for (auto& line : Lines(ReadFile(pPath))) {
      // rfind with position 0 can only match at the start, so this is a "starts with" test.
      EXPECT_EQ(line.rfind(fPrefix, 0), 0u) << line;
      // substr throws when the start lies beyond the end, so a line shorter than the prefix is cut
      // at its own length and gives an empty message.
      out.push_back(line.substr(std::min(line.size(), fPrefix.size())));
    }
    return out;
  }
};

TEST_F(MessagesDebugLog, SwitchWithoutPathWritesToTheDesktopWithOpeningAndClosingLines) {
  Start({"-DEBUGLOG"});
  EXPECT_TRUE(TDebug::IsActive());
  TDebug::Log("hello");
  EXPECT_EQ(TDebug::GetHandler()->GetFilePath(), DefaultFile());
  TDebug::Finalize();
  EXPECT_FALSE(TDebug::GetHandler());
  EXPECT_EQ(ReadFile(DefaultFile()), fPrefix + "Kiv.Debug.TDebug.Create: ACTIVE via CmdLineSwitch\r\n" + fPrefix +
                                         "Application title: Vastmere\r\n" + fPrefix +
                                         "Application version: 1.2.3.4 64 Bit Edition on TestOS 1\r\n" + fPrefix +
                                         "Command line: /opt/vastmere/vastmere -DEBUGLOG\r\n" + fPrefix + "hello\r\n" +
                                         fPrefix + "Debug Log Terminated\r\n");
}

TEST_F(MessagesDebugLog, WhereTheLogGoes) {
  WriteFile(fTemp.File(".config/user-dirs.dirs"), "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
  const std::string generated = "Vastmere-V1.2.3.4-DebugLog.txt";
  // A path counts only when it directly follows the switch: after -NOGUI it is ignored, and
  // -DEBUGLOG without a path wins over a -DEBUGMODE that has one. A path ending in ".txt" is the
  // file itself. Any other path here is a folder that receives the generated name, and "upper.TXT"
  // is one of these because the ending is compared with its case.
  struct Case {
    std::vector<std::string> arguments;
    std::string file;
  } cases[] = {
      {{"-DEBUGLOG"}, fTemp.File("Schreibtisch/Vastmere Debug Logs/" + generated)},
      {{"-DEBUGLOG", fTemp.File("given.txt")}, fTemp.File("given.txt")},
      {{"--debugmode", fTemp.File("folder")}, fTemp.File("folder/" + generated)},
      {{"-DEBUGLOG", fTemp.File("upper.TXT")}, fTemp.File("upper.TXT/" + generated)},
      {{"-DEBUGLOG", "-NOGUI", fTemp.File("path")}, fTemp.File("Schreibtisch/Vastmere Debug Logs/" + generated)},
      {{"-DEBUGLOG", "-DEBUGMODE", fTemp.File("mode.txt")}, fTemp.File("Schreibtisch/Vastmere Debug Logs/" + generated)},
      {{"-DEBUGMODE", fTemp.File("mode.txt")}, fTemp.File("mode.txt")},
  };
  for (const auto& c : cases) {
    Start(c.arguments);
    TDebug::Log("line");
    EXPECT_EQ(TDebug::GetHandler()->GetFilePath(), c.file) << c.arguments.back();
    EXPECT_TRUE(std::filesystem::exists(c.file)) << c.file;
    // Closes this case's log, so that the next Start chooses its path afresh.
    TDebug::Finalize();
  }
  // Characters that cannot be in a file name are replaced in the generated parts.
  TProductInfo::SetProductName("Vast/mere");
  TProductInfo::SetEdition("Pro");
  Start({"-DEBUGLOG"});
  EXPECT_EQ(TDebug::GetDefaultLogPath(),
            fTemp.File("Schreibtisch/Vast_mere Pro Debug Logs/Vast_mere Pro-V1.2.3.4-DebugLog.txt"));
}

TEST_F(MessagesDebugLog, SecretsAreMaskedInTheLoggedCommandLine) {
  TCommandLine::RegisterSecretSwitch("TOKEN");
  // Covers a value in the next argument, a value joined with "=" and a switch registered only by
  // this test. The joined form is logged with a space instead of "=", and an argument that
  // contains a space is logged in quotes.
  Start({"-DEBUGLOG", "-USERNAME", "bob", "-PASSWORD", "hunter2", "--encryptedpassword=abc123", "-TOKEN", "t0k",
         "/data/My Files"});
  TDebug::Log("x");
  const std::string log = ReadFile(DefaultFile());
  EXPECT_NE(log.find("Command line: /opt/vastmere/vastmere -DEBUGLOG -USERNAME bob -PASSWORD ******** "
                     "--encryptedpassword ******** -TOKEN ******** \"/data/My Files\"\r\n"),
            std::string::npos)
      << log;
  for (const char* secret : {"hunter2", "abc123", "t0k"}) EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

TEST_F(MessagesDebugLog, EverySpellingOfASecretSwitchIsMasked) {
  // The start-up turns a known "/NAME" into "-NAME"; these are the forms that reach the log
  // without it, and the forms after it.
  Start({"-DEBUGLOG", "-USERNAME", "bob", "/PASSWORD=pw1secret", "/password:pw2secret", "/ENCRYPTEDPASSWORD",
         "pw3secret", "-PASSWORD:pw4secret", "--Password", "pw5secret", "/tmp/a:b"});
  TDebug::Log("x");
  const std::string log = ReadFile(DefaultFile());
  for (const char* secret : {"pw1secret", "pw2secret", "pw3secret", "pw4secret", "pw5secret"})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << "\n" << log;
  EXPECT_NE(log.find("/PASSWORD=********"), std::string::npos) << log;
  EXPECT_NE(log.find("/tmp/a:b"), std::string::npos) << "a path is no secret\n" << log;
}

TEST_F(MessagesDebugLog, IndentationIsAppliedAroundTheLine) {
  Start({"-DEBUGLOG"});
  TDebug::Log("a", 2);
  TDebug::Log("b", 2);
  TDebug::Log("c", -2);
  TDebug::Log("d");
  TDebug::Log("e", 50);
  TDebug::Log("f", -100);
  TDebug::Log("g");
  auto lines = Messages(DefaultFile());
  // Four opening lines and the seven written here; the comparison below skips the first four.
  ASSERT_EQ(lines.size(), 11u);
  // A positive step takes effect before its line and a negative one after it. "a" is written at 2
  // and "b" at 4; "c" still stands at 4 and then goes back, so "d" is at 2. Adding 50 for "e"
  // shows only 20 blanks, the upper limit, and the -100 of "f" ends at 0 rather than below it, so
  // "g" has no indentation.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 4, lines.end()),
            (std::vector<std::string>{"  a", "    b", "    c", "  d", std::string(20, ' ') + "e",
                                      std::string(20, ' ') + "f", "g"}));
}

TEST_F(MessagesDebugLog, SwitchingOnAndOffAtRunTime) {
  std::vector<bool> changes;
  TDebug::SetChangeCallback([&](bool on) { changes.push_back(on); });
  // Without the switch nothing is created, neither handler nor file, and the callback is not
  // called: the first entry in changes comes from SetDebugLogEnabled.
  Start({});
  EXPECT_FALSE(TDebug::IsActive());
  TDebug::Log("not written");
  EXPECT_FALSE(TDebug::GetHandler());
  EXPECT_FALSE(std::filesystem::exists(DefaultFile()));

  TDebug::SetDebugLogEnabled(true);
  TDebug::Log("on");
  TDebug::SetDebugLogEnabled(true); // no change, no call
  TDebug::SetDebugLogEnabled(false);
  TDebug::Log("off");
  TMessageManager::Write("direct", TMessageLevel::mlError); // the handler stays registered, silent
  EXPECT_EQ(changes, (std::vector<bool>{true, false}));
  auto lines = Messages(DefaultFile());
  // The four opening lines and "on". Neither "off" nor the direct write has reached the file, and
  // switching off adds no closing line.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines.back(), "on");
}

TEST_F(MessagesDebugLog, ExceptionsAndThreadTaggedLines) {
  Start({"-DEBUGLOG"});
  EConvertError error("bad number");
  TDebug::LogMessageAndException("while reading", &error);
  TDebugLog::LogHResult("open", static_cast<int32_t>(0x80070005));
  auto described = Make<TDescribed>();
  TDebugLog::LogMessage("enumerating", described.Get());
  TDebugLog::LogException("copy", error);
  TDebugLog::LogDebugMessage("ignored");
  const std::string log = ReadFile(DefaultFile());
  // Exception and message form one entry with a single prefix, so the second line has none. That
  // is why this test searches the raw text instead of calling Messages, which expects a prefix on
  // every line.
  EXPECT_NE(log.find(fPrefix + "EConvertError: bad number\r\nwhile reading\r\n"), std::string::npos) << log;
  const std::string thread = "Thread " + std::to_string(gettid()) + ": ";
  // Only the low 16 bits of the result are logged: 0x80070005 gives 5.
  EXPECT_NE(log.find(fPrefix + thread + "open: 5\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(fPrefix + thread + "enumerating Internal data: pidl of level 0\r\n"), std::string::npos);
  EXPECT_NE(log.find(fPrefix + thread + "copy: bad number\r\n"), std::string::npos);
  EXPECT_EQ(log.find("ignored"), std::string::npos);
}

TEST_F(MessagesDebugLog, TrackThreadPoolExhaustionSetsTheTimeout) {
  uint32_t timeout = 0;
  // Set before Start, so that it is in place for both initializing calls.
  TDebug::SetThreadPoolExhaustionTimeoutSetter([&](uint32_t ms) { timeout = ms; });
  Start({"-DEBUGLOG", "-TRACKTHREADPOOLEXHAUSTION"});
  TDebug::EnsureInitialized();
  EXPECT_EQ(timeout, 15000u);
}
