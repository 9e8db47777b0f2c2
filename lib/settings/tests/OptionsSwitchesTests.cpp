/*
 * Checks how command line text becomes switch values, option settings and a supplied logon. The
 * tests of the lookup functions hand over their own line, as one string or as a split vector, and
 * compare what comes back. Tests that go through the parser first replace the process's command
 * line with SetCommandLine, then fetch a parser, register switches on it and fire a moment, in
 * that order. The supplied user, the locale settings and the termination flag outlive such a run,
 * so they are put back for the tests that follow.
 */
#include "lib/settings/Kiv.CommandLineParser.Switches.h"
#include "lib/settings/Kiv.DataProtection.h"
#include "lib/core/Kiv.DateTime.h"
#include "lib/settings/Kiv.ServiceLocator.h"

#include "testsupport/Kiv.Test.Options.h"

#include <sys/stat.h>

using namespace kiv;
using namespace kiv::testing;

namespace {

using S = TKivCommandLineSwitches;

class TSwitchesTest : public TOptionsTest {
protected:
  void TearDown() override {
    // A logon taken from one test's command line is held statically, so without this a later
    // GetSuppliedUser could still find it.
    S::ClearSuppliedUser();
    TOptionsTest::TearDown();
  }

  // The standard switches on a parser of the test's command line; the exit code of the moment,
  // or of the critical error that left it.
  int FireStandardSwitches() {
    // Fetched on each call, after the test has set its line; the switches must be registered
    // before the moment fires, or there is nothing for it to run.
    Ref<TKivCommandLineParser> parser = TKivCommandLineParser::GetInstance();
    S::RegisterStandardSwitches(*parser);
    try {
      return parser->FireMoment(TTimeMoment::tmInitialize);
    } catch (const ECommandLineParserCriticalException& e) {
      // The refusals tested here share exit code 160, so the text is what tells them apart.
      fCriticalMessage = e.Message();
      return e.ExitCode();
    }
  }

  // Written only when a critical error is caught; after a successful run it still holds the text
  // of an earlier failure.
  std::string fCriticalMessage;
};

TEST_F(TSwitchesTest, ASwitchIsFoundInEitherDashFormAndAnyCaseButNeverAsAPath) {
  // "/INSTALL" is in the line but must not match, with or without its slash: a leading slash marks
  // a path here. "de" is a value and "NOGU" only part of a switch, so neither is found.
  const std::vector<std::string> line = {"vastmere", "-nogui", "--Language", "de", "/INSTALL", "-"};
  struct TCase {
    std::string Switch;
    bool Found;
  } cases[] = {
      {"NOGUI", true}, {"-NOGUI", true}, {"--NOGUI", true}, {"language", true}, {"-LANGUAGE", true},
      {"INSTALL", false}, {"/INSTALL", false}, {"de", false}, {"NOGU", false},
  };
  for (const auto& c : cases) EXPECT_EQ(S::FindSwitch(c.Switch, line), c.Found) << c.Switch;
  EXPECT_TRUE(S::FindSwitch("NOGUI", std::string_view("x.exe -NoGui \"a b\"")));
  EXPECT_TRUE(S::FindSwitches({"SCAN", "NOGUI"}, "x -nogui"));
  EXPECT_FALSE(S::FindSwitches({"SCAN"}, "x -nogui"));
}

// "-1" is accepted as a value although it starts with a dash, while "-NOGUI" is the next switch
// and leaves the result empty. Quotes around a value are removed, but an empty pair comes back as
// the two quote characters. When a switch occurs twice, the first one counts.
TEST_F(TSwitchesTest, TheValueAfterASwitch) {
  struct TCase {
    std::string Line;
    std::string Value;
  } cases[] = {
      {"x -Threads -1", "-1"},
      {"x -Threads -NOGUI", ""},
      {"x -Threads", ""},
      {"x -Threads \"C:\\Program Files\\a\"", "C:\\Program Files\\a"},
      {"x -Threads \"a\"", "a"},
      {"x -Threads \"\"", "\"\""},
      {"x -Threads  two   -Threads one", "two"},
      {"x -Other 1", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(S::FindPathAfterSwitch("Threads", c.Line), c.Value) << c.Line;
  // With false as the last argument the following entry is returned even if it looks like a
  // switch.
  EXPECT_EQ(S::FindParameterAfterSwitch("A", {"x", "-A", "-B"}, 0, false), "-B");
  // An empty entry is passed over, so the value is "v" and not the empty string before it.
  EXPECT_EQ(S::FindPathAfterSwitch("A", std::vector<std::string>{"x", "-A", "", "v"}), "v");
}

TEST_F(TSwitchesTest, EveryValueUpToTheNextSwitch) {
  // Collecting stops at -NOGUI, so "/e" is left out although it is a path too.
  EXPECT_EQ(S::FindPathsAfterSwitch("SCAN", "x -SCAN /a  \"/b c\" /d -NOGUI /e"),
            (std::vector<std::string>{"/a", "/b c", "/d"}));
  EXPECT_TRUE(S::FindPathsAfterSwitch("SCAN", "x /a /b").empty());
}

TEST_F(TSwitchesTest, BooleanAndIntegerValues) {
  struct TCase {
    std::string Line;
    bool Found;
    bool Value;
  } cases[] = {
      {"x -Flag FALSE", true, false}, {"x -Flag 0", true, false}, {"x -Flag True", true, true},
      {"x -Flag 1", true, true},      {"x -Flag", false, true},   {"x -Flag -Other", false, true},
      {"x -Flag yes", false, true},
  };
  for (const auto& c : cases) {
    // Starts as true so that the rows without a usable value, such as "yes", show that the
    // variable is left alone when the function returns false.
    bool value = true;
    EXPECT_EQ(S::FindBooleanValueAfterSwitch("Flag", value, c.Line), c.Found) << c.Line;
    EXPECT_EQ(value, c.Value) << c.Line;
  }
  int32_t n = 7;
  EXPECT_TRUE(S::FindIntegerValueAfterSwitch("N", n, "x -N -12"));
  EXPECT_EQ(n, -12);
  // 3000000000 is above 2147483647, the largest int32_t, and 1.5 is no integer; both are refused
  // and n keeps the -12 read before.
  EXPECT_FALSE(S::FindIntegerValueAfterSwitch("N", n, "x -N 3000000000"));
  EXPECT_FALSE(S::FindIntegerValueAfterSwitch("N", n, "x -N 1.5"));
  EXPECT_EQ(n, -12);
}

TEST_F(TSwitchesTest, WhatCountsAsAValue) {
  struct TCase {
    std::string Text;
    // A leading dash is accepted only before a whole number: "-1" is a value, "-1.5" is not.
    bool Value;
  } cases[] = {{"", false}, {"-1", true}, {"-x", false}, {"-1.5", false}, {"/path", true}, {"4", true}, {"-", false}};
  for (const auto& c : cases) EXPECT_EQ(S::IsValue(c.Text), c.Value) << c.Text;
}

TEST_F(TSwitchesTest, AnOptionSwitchSetsItsOptionAndTellsWhatItConsumed) {
  // The calls below are not given this object, yet they set its values, so it has to exist before
  // the first of them.
  auto options = Make<TTestGlobalOptions>(false);
  struct TCase {
    std::string Param, Value;
    // 2 means the switch and its value were used, 1 the switch alone, 0 that nothing was applied.
    // "--Flag" followed by a path yields 1: the flag becomes true and the path is left for others.
    int Consumed;
  } cases[] = {
      {"-MaximumThreads", "4", 2},
      {"--Flag", "/some/path", 1},
      {"/Flag", "1", 0},
      {"Flag", "1", 0},
      {"-KIV_Internal", "5", 2},
      {"-KIV_Internal", "-x", 1},
      {"-Mode", "mdSafe", 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(S::TryApplyCommandLineOptionToGlobalOptions(c.Param, c.Value), c.Consumed) << c.Param << " " << c.Value;
  EXPECT_EQ(options->GetMaximumThreads(), 4);
  EXPECT_TRUE(options->fFlag);
  EXPECT_EQ(options->fMode, TTestMode::mdSafe);
  // The rows that returned 0 were passed over silently: a parameter without a leading dash is not
  // reported as an unknown option.
  EXPECT_TRUE(fPresentation->Texts.empty());
  EXPECT_EQ(GetExitCode(), 0u);

  // An option that cannot take the value is reported with the value the user wrote.
  EXPECT_EQ(S::TryApplyCommandLineOptionToGlobalOptions("-MaximumThreads", "many"), 0);
  EXPECT_EQ(S::TryApplyCommandLineOptionToGlobalOptions("-Unknown", ""), 0);
  EXPECT_EQ(fPresentation->Texts, (std::vector<std::string>{
                                      "Unable to convert \"many\" to a valid value of for \"MaximumThreads\".",
                                      "The given property \"Unknown\" does not exist",
                                  }));
  EXPECT_EQ(GetExitCode(), 1u);
  // This option cannot be set from the command line: the call returns 0 and the path stays empty.
  EXPECT_EQ(S::TryApplyCommandLineOptionToGlobalOptions("-LastDownloadedInstallerFullPath", "/etc/passwd"), 0);
  EXPECT_TRUE(options->GetLastDownloadedInstallerFullPath().empty());

  SetCommandLine({"-MaximumThreads", "6", "-Flag"});
  // The overload with an index reads the process's command line, where the first parameter has
  // index 1. Adding the result gives the next index: 1 + 2 = 3, 3 + 1 = 4, and 4 is past the end,
  // which yields 0.
  EXPECT_EQ(S::TryApplyCommandLineOptionToGlobalOptions(1), 2);
  EXPECT_EQ(S::TryApplyCommandLineOptionToGlobalOptions(3), 1);
  EXPECT_EQ(S::TryApplyCommandLineOptionToGlobalOptions(4), 0);
  EXPECT_EQ(options->GetMaximumThreads(), 6);
  options->SetSaveOptionsBeforeDestroy(TSaveBeforeDestroy::sbdNever);
}

TEST_F(TSwitchesTest, OptionsRegisteredAsSwitchesAreSetAtCreation) {
  auto options = Make<TTestGlobalOptions>(false);
  SetCommandLine({"-Title", "from the switch", "-MaximumThreads", "3"});
  Ref<TKivCommandLineParser> parser = TKivCommandLineParser::GetInstance();
  S::RegisterGlobalOptionsProperties(*parser, options);
  EXPECT_EQ(parser->FireMoment(TTimeMoment::tmCreate), 0);
  EXPECT_EQ(options->fTitle, "from the switch");
  EXPECT_EQ(options->GetMaximumThreads(), 3);

  SetCommandLine({"-MaximumThreads", "many"});
  parser = TKivCommandLineParser::GetInstance();
  S::RegisterGlobalOptionsProperties(*parser, options);
  // Through the parser a value that cannot be converted is thrown to the caller, whereas the
  // direct call in the test above returns 0 and shows a message.
  EXPECT_THROW(parser->FireMoment(TTimeMoment::tmCreate), EUnknownValueException);
  options->SetSaveOptionsBeforeDestroy(TSaveBeforeDestroy::sbdNever);
}

TEST_F(TSwitchesTest, TheRestartLineKeepsOtherSwitchesWithOneValueAndDropsPaths) {
  // -SCAN is named in the filter and goes together with its path. -Export keeps one value, so
  // "/home/b", the second one after it, is dropped.
  std::vector<std::string> params = {"-SCAN", "/home/a", "-Export", "/tmp/out.csv", "/home/b"};
  EXPECT_EQ(S::GetFilteredCommandLineWithoutPaths("-SCAN;", &params),
            (std::vector<std::string>{"-Export", "/tmp/out.csv"}));
  std::vector<std::string> withBlanks = {"--export", "/tmp/a b.csv", "-Limit", "-1"};
  EXPECT_EQ(S::GetFilteredCommandLineWithoutPaths("SCAN;", &withBlanks), withBlanks);
}

TEST_F(TSwitchesTest, ALogonNeedsAUserNameAndAtMostOnePassword) {
  struct TCase {
    std::vector<std::string> Line;
    std::string Message;
  } cases[] = {
      {{"-PASSWORD", "x"},
       "You must not call command line parameter /PASSWORD without defining a user name via /USERNAME parameter "
       "before"},
      {{"-ENCRYPTEDPASSWORD", "x"},
       "You must not call command line parameter /ENCRYPTEDPASSWORD without defining a user name via /USERNAME "
       "parameter before"},
      {{"-USERNAME", ""}, "You must not pass an empty string as value of /USERNAME parameter."},
  };
  for (const auto& c : cases) {
    SetCommandLine(c.Line);
    // Cleared for each row, since a run that throws nothing would leave the previous row's message
    // to be compared.
    fCriticalMessage.clear();
    EXPECT_EQ(FireStandardSwitches(), 160) << c.Message;
    EXPECT_EQ(fCriticalMessage, c.Message);
  }
  std::string user, password;
  // None of the refused lines may leave a user behind.
  EXPECT_FALSE(S::GetSuppliedUser(user, password));
}

TEST_F(TSwitchesTest, ThePasswordComesFromTheLineAFileOrTheInstallationsCipher) {
  SetCommandLine({"-USERNAME", "bob", "-PASSWORD", "hunter2"});
  EXPECT_EQ(FireStandardSwitches(), 0);
  std::string user, password;
  ASSERT_TRUE(S::GetSuppliedUser(user, password));
  EXPECT_EQ(user, "bob");
  EXPECT_EQ(password, "hunter2");

  std::string file = Path("password.txt");
  WriteFile(file, "from file\nsecond line\n");
  ::chmod(file.c_str(), 0600);
  // The "@" makes the rest a file name, and only the first line of that file becomes the password.
  SetCommandLine({"-USERNAME", "eve", "-PASSWORD", "@" + file});
  EXPECT_EQ(FireStandardSwitches(), 0);
  ASSERT_TRUE(S::GetSuppliedUser(user, password));
  EXPECT_EQ(password, "from file");
  EXPECT_EQ(TCommandLine::GetLoggableCommandLine().find(file), std::string::npos);

  ::chmod(file.c_str(), 0644);
  // Eve's logon from the successful run would otherwise still be there and hide whether the
  // refused run stored one.
  S::ClearSuppliedUser();
  SetCommandLine({"-USERNAME", "eve", "-PASSWORD", "@" + file});
  EXPECT_EQ(FireStandardSwitches(), 160);
  EXPECT_NE(fCriticalMessage.find("(mode 0600)"), std::string::npos);
  EXPECT_FALSE(S::GetSuppliedUser(user, password));

  // The container keeps registrations for the rest of the process: the case without a provider
  // runs first.
  SetCommandLine({"-USERNAME", "bob", "-ENCRYPTEDPASSWORD", "x"});
  // When the tests are repeated in one process the provider is already registered, and this case
  // can no longer be checked.
  if (!TKivGlobalContainer::IsRegistered<ICryptProvider>()) {
    EXPECT_EQ(FireStandardSwitches(), 160);
    EXPECT_EQ(fCriticalMessage, "Command line parameter /ENCRYPTEDPASSWORD was given but no Crypt Provider registered.");
    TKivGlobalContainer::RegisterType<ICryptProvider, TDataProtectionCryptProvider>();
  }
  SetCommandLine({"-USERNAME", "bob", "-ENCRYPTEDPASSWORD", TDataProtection::Protect("s3cret")});
  EXPECT_EQ(FireStandardSwitches(), 0);
  ASSERT_TRUE(S::GetSuppliedUser(user, password));
  EXPECT_EQ(password, "s3cret");
  // "x" was not made by Protect, yet the error reported is the one about the combination.
  SetCommandLine({"-USERNAME", "bob", "-ENCRYPTEDPASSWORD", "x", "-PASSWORD", "y"});
  EXPECT_EQ(FireStandardSwitches(), 160);
  EXPECT_EQ(fCriticalMessage, "You must not call command line parameter /ENCRYPTEDPASSWORD in combination with /PASSWORD");
}

TEST_F(TSwitchesTest, TheShortDateFormatSwitchSetsFormatAndSeparator) {
  // The settings are shared by the process. The checks below are EXPECTs, which do not leave the
  // test on failure, so the restoring line is still reached.
  TLocaleFormatSettings saved = GetLocaleFormatSettings();
  SetCommandLine({"-SHORTDATEFORMAT", "dd.mm.yyyy"});
  EXPECT_EQ(FireStandardSwitches(), 0);
  EXPECT_EQ(GetLocaleFormatSettings().DateSeparator, ".");
  EXPECT_NE(GetLocaleFormatSettings().ShortDateFormat, saved.ShortDateFormat);
  SetLocaleFormatSettings(saved);
}

TEST_F(TSwitchesTest, SetAdminFlagEndsTheProgramWithoutItsMainForm) {
  SetCommandLine({"-SETADMINFLAG", Path("Vastmere.lnk")});
  EXPECT_EQ(FireStandardSwitches(), 0);
  EXPECT_FALSE(TKivApplication::GetShowMainForm());
  EXPECT_TRUE(TKivApplication::IsTerminated());
  // Both flags are reset, or later tests in this process would run in an application that counts
  // as terminated.
  SetApplicationTerminated(false);
  TApplicationHelper::SetTerminated(false);
}

} // namespace
