/*
 * Drives the command line parser through registration, parameters and firing of moments, and
 * compares what the handlers logged. A test registers switches with the moments they run at, sets
 * the parameters and fires a moment; the parser then runs the matching switches and hands files,
 * folders and unknown texts to separate handlers. Errors end in an exception with an exit code, in
 * a handler that may accept them, or, for late registrations, in the process exit code. The order
 * of log entries is part of what is checked.
 */
#include "lib/settings/Kiv.CommandLineParser.h"
#include "lib/concurrency/Kiv.Thread.h"

#include "testsupport/Kiv.Test.Settings.h"

using namespace kiv;
using kiv::testing::TSettingsTest;

namespace {
using TM = TTimeMoment;
using VE = TValueExpected;
} // namespace

// Holds the parser and a log shared by the switch handlers and the handler for unknown parameters,
// so one comparison covers both what ran and in which order.
class SettingsCommandLine : public TSettingsTest {
protected:
  void SetUp() override {
    TSettingsTest::SetUp();
    fParser = TKivCommandLineParser::Construct();
  }
  void Params(std::vector<std::string> pParams) {
    // The program's path takes index 0, so the first parameter of a test has index 1; the numbers
    // after "@" in the log count this way.
    pParams.insert(pParams.begin(), "/usr/bin/program");
    fParser->SetParams(pParams);
  }
  // Records each run of a switch as "name=value" and the unknown parameters as "?text@index".
  TParameterCommand Record() {
    // The handler captures the fixture, not the item, so one Record() serves any number of
    // switches. Children are added as " +name=value" after the parent's own value.
    return [this](const Ref<ICommandLineItem>& pItem) {
      std::string s = pItem->GetParameter() + "=" + pItem->GetValue();
      for (const auto& child : pItem->GetChildren()) s += " +" + child->GetParameter() + "=" + child->GetValue();
      fLog.push_back(s);
    };
  }
  void RecordUnknown() {
    fParser->SetOnParameterNotKnown([this](const std::string& p, int i) { fLog.push_back("?" + p + "@" + std::to_string(i)); });
  }
  // Returns 0 when nothing is thrown. The result of FireMoment is dropped, so an error that a
  // handler accepted or that was only returned does not show here.
  int CriticalExitCode(TM pMoment) {
    try {
      fParser->FireMoment(pMoment);
    } catch (const ECommandLineParserCriticalException& e) {
      fLastMessage = e.Message();
      return e.ExitCode();
    }
    return 0;
  }
  Ref<TKivCommandLineParser> fParser;
  std::vector<std::string> fLog;
  std::string fLastMessage;
};

TEST_F(SettingsCommandLine, SwitchForms) {
  fParser->RegisterCmdLineSwitch("USERNAME", Record(), {TM::tmInitialize}, VE::veYes);
  // The accepted forms are one or two dashes in any case. The values "a" and "b" are used up by
  // their switches, so the unknown ones start at index 5: no dash, a slash, and a name that merely
  // begins with a known one.
  Params({"-USERNAME", "a", "--username", "b", "USERNAME", "/USERNAME", "-UserNameX"});
  RecordUnknown();
  EXPECT_EQ(fParser->FireMoment(TM::tmInitialize), 0);
  EXPECT_EQ(fLog, (std::vector<std::string>{"USERNAME=a", "USERNAME=b", "?USERNAME@5", "?/USERNAME@6", "?-UserNameX@7"}));
}

TEST_F(SettingsCommandLine, RegistrationPriorities) {
  fParser->RegisterCmdLineSwitch("X", [this](const Ref<ICommandLineItem>&) { fLog.push_back("first"); }, {TM::tmInitialize});
  fParser->RegisterCmdLineSwitch("x", [this](const Ref<ICommandLineItem>&) { fLog.push_back("second"); }, {TM::tmInitialize});
  // The last argument registers with low priority: this handler neither replaces the existing one
  // nor causes a second report, whereas "x" above replaced "X" with a report because both had the
  // same priority.
  fParser->RegisterCmdLineSwitch("X", [this](const Ref<ICommandLineItem>&) { fLog.push_back("low"); }, {TM::tmInitialize},
                                 VE::veNo, true, nullptr, true);
  EXPECT_EQ(CountReports(TSettingsReportKind::srkDebug), 1);
  EXPECT_TRUE(HasReport(TSettingsReportKind::srkDebug, "was already registered with same priority."));
  Params({"-x"});
  fParser->FireMoment(TM::tmInitialize);
  EXPECT_EQ(fLog, std::vector<std::string>{"second"});
  // A switch without a moment could not run at any time and is refused.
  EXPECT_THROW(fParser->RegisterCmdLineSwitch("Y", Record(), {}), EInvalidArgumentValue);
}

TEST_F(SettingsCommandLine, MomentsFireOnceAndInOrder) {
  fParser->RegisterCmdLineSwitch("I", Record(), {TM::tmInitialize});
  fParser->RegisterCmdLineSwitch("C", Record(), {TM::tmCreate});
  fParser->RegisterCmdLineSwitch("S", Record(), {TM::tmShow, TM::tmFinalize});
  Params({"-S", "-C", "-I"});
  EXPECT_EQ(fParser->FireMoment(TM::tmShow), 0);
  EXPECT_EQ(fLog, (std::vector<std::string>{"I=", "C=", "S="}));
  // Create was already made up for by Show, so firing it now runs nothing and the log stays at
  // three entries.
  EXPECT_EQ(fParser->FireMoment(TM::tmCreate), 0);
  EXPECT_EQ(fLog.size(), 3u);
  // Being used is a matter of registration, not of firing: S names Finalize, which has not been
  // fired yet.
  EXPECT_TRUE(fParser->IsTimeMomentUsed(TM::tmFinalize));
  EXPECT_FALSE(fParser->IsTimeMomentUsed(TM::tmHide));
  // New parameters allow the moments again.
  Params({"-I"});
  fParser->FireMoment(TM::tmInitialize);
  EXPECT_EQ(fLog.size(), 4u);
}

TEST_F(SettingsCommandLine, ValuesAndQuoting) {
  fParser->RegisterCmdLineSwitch("V", Record(), {TM::tmInitialize}, VE::veYes);
  fParser->RegisterCmdLineSwitch("O", Record(), {TM::tmInitialize}, VE::veOptional);
  fParser->RegisterCmdLineSwitch("N", Record(), {TM::tmInitialize}, VE::veNo);
  // Outer quotes are removed from "a b" and "x", but an empty pair stays as two quote characters,
  // which keeps it apart from a missing value. The first -O is followed by a switch and so gets no
  // value; -N takes none, which leaves "path" at index 7 as unknown.
  Params({"-V", "\"a b\"", "-V", "\"\"", "-O", "-N", "path", "-O", "/tmp/x", "-V", "\"x\""});
  RecordUnknown();
  fParser->FireMoment(TM::tmInitialize);
  EXPECT_EQ(fLog, (std::vector<std::string>{"V=a b", "V=\"\"", "O=", "N=", "?path@7", "O=/tmp/x", "V=x"}));
}

TEST_F(SettingsCommandLine, CriticalErrorsAndExitCodes) {
  fParser->RegisterCmdLineSwitch("Parent", Record(), {TM::tmInitialize});
  // The false after the value rule means that the switch may not stand alone: without a parent
  // before it, it is an error.
  fParser->RegisterCmdLineSwitch("Child", Record(), {TM::tmInitialize}, VE::veNo, false);
  fParser->RegisterCmdLineSwitch("Mandatory", Record(), {TM::tmCreate}, VE::veYes);
  fParser->RegisterCmdLineSwitch("Checked", Record(), {TM::tmInitialize}, VE::veYes, true,
                                 [](const Ref<ICommandLineItem>& i) { return i->GetValue() == "ok"; });
  // Code 87 is for a child without a parent, 160 for a missing or refused value. Typographic
  // quotes get a message of their own instead of the general one for a failed check, since the
  // checker would only see a text other than "ok".
  struct {
    std::vector<std::string> params;
    int exitCode;
    std::string message;
  } cases[] = {
      {{"-Child"}, 87, "Child-switch without parent detected: Child"},
      {{"-Mandatory"}, 160, "Mandatory value missing"},
      {{"-Checked", "bad"}, 160, "Commandline arguments invalid for parameter:\"Checked\""},
      {{"-Checked", "\xE2\x80\x9Eok\xE2\x80\x9C"}, 160, "Unsupported quotation marks: \xE2\x80\x9Eok\xE2\x80\x9C"},
      {{"-Checked", "ok"}, 0, ""},
  };
  for (const auto& c : cases) {
    Params(c.params);
    // The message is written only when an exception arrives, so the last case would otherwise
    // still see the text of the one before.
    fLastMessage.clear();
    // A mandatory value is missing also while another moment is fired.
    EXPECT_EQ(CriticalExitCode(TM::tmInitialize), c.exitCode) << c.params[0];
    EXPECT_EQ(fLastMessage, c.message);
  }
}

TEST_F(SettingsCommandLine, CriticalErrorHandler) {
  fParser->RegisterCmdLineSwitch("Child", Record(), {TM::tmInitialize}, VE::veNo, false);
  fParser->RegisterCmdLineSwitch("After", Record(), {TM::tmInitialize});
  Params({"-Child", "-After"});
  std::vector<int> codes;
  fParser->SetOnCriticalException([&](const Ref<ICommandLineItem>& pItem, const std::string&, int pCode, bool& pHandled) {
    EXPECT_EQ(pItem->GetParameter(), "Child");
    codes.push_back(pCode);
    // Accepting the error lets the run go on: FireMoment returns 0 and the next switch, After,
    // still runs.
    pHandled = true;
  });
  EXPECT_EQ(fParser->FireMoment(TM::tmInitialize), 0);
  EXPECT_EQ(codes, std::vector<int>{87});
  EXPECT_EQ(fLog, std::vector<std::string>{"After="});

  Params({"-Child", "-After"});
  // In a terminating program the same error stops the run: the code 87 is returned and After does
  // not run a second time.
  SetApplicationTerminated(true);
  int result = fParser->FireMoment(TM::tmInitialize);
  // Put back before the checks, so that no later test sees a terminating program.
  SetApplicationTerminated(false);
  EXPECT_EQ(result, 87);
  EXPECT_EQ(fLog.size(), 1u);
}

// Children are collected into the parent that precedes them, in their order and with repeats.
// Their own handlers do not run, which is why the log has entries for Scan alone. The second Scan
// starts with an empty list, hence the counts 3 and 0.
TEST_F(SettingsCommandLine, ChildSwitchesBelongToTheirParent) {
  std::vector<size_t> childCounts;
  fParser->RegisterCmdLineSwitch("Scan", [&](const Ref<ICommandLineItem>& pItem) {
    childCounts.push_back(pItem->GetChildren().size());
    Record()(pItem);
  }, {TM::tmCreate}, VE::veOptional);
  fParser->RegisterCmdLineSwitch("Depth", Record(), {TM::tmCreate}, VE::veYes, false);
  fParser->RegisterCmdLineSwitch("Fast", Record(), {TM::tmCreate}, VE::veNo, false);
  std::string folder = Path("data");
  // A path after the children is no value of the parent: it goes to the folder handler.
  Params({"-Scan", "-Depth", "3", "-Fast", "-Depth", "4", folder, "-Scan"});
  std::vector<std::string> folders;
  // Every firing hands the non-switches on: the handler is set for the moment it cares about.
  fParser->FireMoment(TM::tmInitialize);
  fParser->SetOnFolderFound([&](const std::string& p, int) { folders.push_back(p); });
  fParser->FireMoment(TM::tmCreate);
  EXPECT_EQ(fLog, (std::vector<std::string>{"Scan= +Depth=3 +Fast= +Depth=4", "Scan="}));
  EXPECT_EQ(childCounts, (std::vector<size_t>{3, 0}));
  EXPECT_EQ(folders, std::vector<std::string>{folder});
}

TEST_F(SettingsCommandLine, UnusedOptionalValuesAreHandedOn) {
  // The handler declares its optional value unused after it has already received it; the parser
  // then treats that text as a parameter of its own and reports the file with its original index
  // 2.
  fParser->RegisterCmdLineSwitch("Open", [](const Ref<ICommandLineItem>& pItem) { pItem->SetWasOptionalValueUsed(false); },
                                 {TM::tmInitialize}, VE::veOptional);
  std::string file = Path("data/file.txt");
  WriteFile(file, "x");
  std::vector<std::string> files;
  fParser->SetOnFileFound([&](const std::string& p, int i) { files.push_back(p + "@" + std::to_string(i)); });
  Params({"-Open", file});
  fParser->FireMoment(TM::tmInitialize);
  EXPECT_EQ(files, std::vector<std::string>{file + "@2"});
}

TEST_F(SettingsCommandLine, IgnoredAndReservedParameters) {
  fParser->RegisterParametersToIgnore({"SaveSettings", "ForgetSettings"}, false);
  // With true the ignored switch also swallows the parameter after it, so "de" disappears; "kept"
  // after -savesettings is reported because that list was registered with false.
  fParser->RegisterParametersToIgnore({"Language"}, true);
  fParser->RegisterCmdLineSwitch("language", Record(), {TM::tmInitialize});
  EXPECT_TRUE(HasReport(TSettingsReportKind::srkDebug, "was already registered as an ignorable switch."));
  fParser->RegisterCmdLineSwitch("Known", Record(), {TM::tmInitialize});
  // The clash on Known turns down the whole list, so Later is not ignored and shows up as unknown
  // at index 8.
  fParser->RegisterParametersToIgnore({"Known", "Later"}, false);
  EXPECT_TRUE(HasReport(TSettingsReportKind::srkDebug, "was already registered as a normal switch."));
  RecordUnknown();
  // Parameters beginning with -KIV_ are skipped together with a following value, such as the 5.
  // This prefix is case-sensitive, unlike switch names: -kiv_x is reported.
  Params({"-savesettings", "kept", "--LANGUAGE", "de", "-KIV_Tool", "5", "-KIV_Other", "-Later", "-kiv_x", "-Known"});
  fParser->FireMoment(TM::tmInitialize);
  EXPECT_EQ(fLog, (std::vector<std::string>{"?kept@2", "?-Later@8", "?-kiv_x@9", "Known="}));
}

TEST_F(SettingsCommandLine, LateRegistrationRunsAtOnce) {
  Params({"-Late", "v1", "-Other", "-Late", "v2"});
  fParser->FireMoment(TM::tmCreate);
  // Initialize has already passed with Create, so the handler runs during registration, once for
  // each of the two occurrences. Show is still to come, so the first registration of Other runs
  // nothing.
  fParser->RegisterCmdLineSwitch("Late", Record(), {TM::tmInitialize}, VE::veYes);
  EXPECT_EQ(fLog, (std::vector<std::string>{"Late=v1", "Late=v2"}));
  fParser->RegisterCmdLineSwitch("Other", Record(), {TM::tmShow});
  EXPECT_EQ(fLog.size(), 2u);
  TKivCommandLineParser::SetProcessExitCode(0);
  // An error found during registration reaches the caller as the process exit code and not as an
  // exception; here it is a child without a parent.
  fParser->RegisterCmdLineSwitch("Other", Record(), {TM::tmInitialize}, VE::veNo, false);
  EXPECT_EQ(TKivCommandLineParser::GetProcessExitCode(), 87);
  // The exit code is static and would otherwise outlast this test.
  TKivCommandLineParser::SetProcessExitCode(0);
}

// A plain word, a path that does not exist and an unknown switch: without handlers none of them is
// an error, and the result stays 0.
TEST_F(SettingsCommandLine, NoHandlersMeansSilence) {
  Params({"junk", "/no/such/path", "-unknown"});
  EXPECT_EQ(fParser->FireMoment(TM::tmFinalize), 0);
  EXPECT_TRUE(fLog.empty());
}
