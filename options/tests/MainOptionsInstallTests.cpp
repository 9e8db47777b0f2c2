#include "testsupport/Kiv.Test.MainOptions.h"

#include "testsupport/Kiv.Test.SharedFolder.h"

#include "explorer/Kiv.Explorer.Commands.h"
#include "explorer/Kiv.Explorer.FileManagers.h"
#include "lib/core/Kiv.Process.h"
#include "lib/settings/Kiv.RegUtils.h"

#include "lib/core/Kiv.Progress.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace kiv::testing {

namespace {

// Gives the bare names directly inside a folder, without descending. A folder that does not exist
// sets the error code and yields an empty set, so an empty result proves that no file was written,
// not that the folder was made.
std::set<std::string> FilesIn(const std::string& pFolder) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(pFolder, error)) names.insert(entry.path().filename());
  return names;
}

} // namespace

// Writes real menu files under the test root and compares them as sets of full paths. An
// unexpected extra file therefore fails a test just as a missing one does.
class MainOptionsContextMenuTest : public TMainOptionsTest {
protected:
  // The program's options as the global instance.
  Ref<TGlobalOptions> GlobalOptions() {
    // Assigning the global instance matters: only then does setting the entries write menu files.
    // A copy that is not the global instance just stores the value, as
    // CopiesAndForgetSettingsOnlyStore shows.
    Ref<TGlobalOptions> options = NewMainOptions();
    options->AssignToGlobalInstance();
    return options;
  }
  // Every file below the user's data folder.
  std::set<std::string> DataFiles() {
    std::set<std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(fRoot + "/data", error))
      if (entry.is_regular_file()) files.insert(entry.path().string());
    return files;
  }
  // The menu files of the entries.
  std::set<std::string> FilesOf(std::initializer_list<const char*> pEntries) {
    // One entry owns several files, so the expected set is the union over the entries. EntryFiles
    // returns full paths, which is why they compare directly with DataFiles.
    std::set<std::string> files;
    for (const char* entry : pEntries)
      for (const std::string& file : TFileManagerMenus::EntryFiles(entry)) files.insert(file);
    return files;
  }
};

// Walks one options object through Main, FileSearch, None, nothing chosen and install. The order
// matters, because each call must also remove the files that the previous choice left.
TEST_F(MainOptionsContextMenuTest, EntriesOfTheGlobalInstanceAreWrittenAndRemoved) {
  Ref<TGlobalOptions> options = GlobalOptions();
  using enum TContextMenuEntry;
  options->SetContextMenuEntries({Main});
  EXPECT_EQ(DataFiles(), FilesOf({"Vastmere"}));
  EXPECT_TRUE(TFileManagerActions::MenuItemRegistered(TGlobalOptions::ContextMenuVerbs()[0].first, {}));

  // None next to a real entry is dropped: {None, FileSearch} is stored as {FileSearch}. That one
  // entry stands for four menu entries, and the file of Main has to go.
  options->SetContextMenuEntries({None, FileSearch});
  EXPECT_EQ(options->GetContextMenuEntries(), TContextMenuEntries{FileSearch});
  EXPECT_EQ(DataFiles(), FilesOf({"Vastmere_fs", "Vastmere_Basic", "Vastmere_Duplicate", "Vastmere_Rename"}));
  EXPECT_FALSE(TFileManagerActions::MenuItemRegistered(TGlobalOptions::ContextMenuVerbs()[0].first, {}));
  // The file managers start the launcher on every selected folder; the renamer gets them as a list.
  const std::string rename = ReadFile(TFileManagerMenus::EntryFiles("Vastmere_Rename")[0]);
  // %F is the desktop entry code for a list of files, where %f would pass a single one. The line
  // break in the searched text makes sure that nothing follows it on the line.
  EXPECT_NE(rename.find("\"-CONTEXTMENUCOMMAND\" \"Vastmere_Rename\" %F\n"), std::string::npos) << rename;
  TCustomExplorerCommand command("Vastmere_Rename", TExplorerCommandFactory::Rename());
  EXPECT_EQ(command.Params(), "-RENAMER -IMPORT");
  EXPECT_EQ(command.SelectionType(), "2");

  // None on its own is kept as a choice. It is not the same as the empty set below, which means
  // that no choice has been made.
  options->SetContextMenuEntries({None});
  EXPECT_EQ(options->GetContextMenuEntries(), TContextMenuEntries{None});
  EXPECT_TRUE(DataFiles().empty());

  // Nothing chosen yet writes nothing; the install step takes it for every entry.
  options->SetContextMenuEntries({});
  EXPECT_TRUE(options->GetContextMenuEntries().IsEmpty());
  EXPECT_TRUE(DataFiles().empty());
  SetCommandLine({"-INSTALL"});
  options->SetContextMenuEntries({});
  // The parentheses around the set are needed: without them the preprocessor would split the macro
  // arguments at the comma inside the braces.
  EXPECT_EQ(options->GetContextMenuEntries(), (TContextMenuEntries{Main, FileSearch}));
  EXPECT_EQ(DataFiles(), FilesOf({"Vastmere", "Vastmere_fs", "Vastmere_Basic", "Vastmere_Duplicate", "Vastmere_Rename"}));
}

// Deletes a menu file behind the options' back and uses it as a probe: it comes back only if the
// setter really writes.
TEST_F(MainOptionsContextMenuTest, SameEntriesTouchNothingUnlessInstalling) {
  Ref<TGlobalOptions> options = GlobalOptions();
  options->SetContextMenuEntries({TContextMenuEntry::Main});
  std::filesystem::remove(ActionsFolder() + "Vastmere.desktop");
  // The stored set is already {Main}, so the setter leaves the files alone and the deleted one
  // stays away.
  options->SetContextMenuEntries({TContextMenuEntry::Main});
  EXPECT_FALSE(std::filesystem::exists(ActionsFolder() + "Vastmere.desktop"));

  // With the install switch the same set is written again, which lets an installation restore menu
  // files that were lost.
  SetCommandLine({"-INSTALL"});
  options->SetContextMenuEntries({TContextMenuEntry::Main});
  EXPECT_TRUE(std::filesystem::exists(ActionsFolder() + "Vastmere.desktop"));
}

// A menu file made again where a link stands replaces the link: what it pointed to stays as it was.
TEST_F(MainOptionsContextMenuTest, AMenuFileThatIsALinkIsReplacedNotWrittenThrough) {
  Ref<TGlobalOptions> options = GlobalOptions();
  options->SetContextMenuEntries({TContextMenuEntry::Main});
  const std::string menu = TFileManagerMenus::EntryFiles("Vastmere")[1];
  const std::string made = ReadFile(menu);
  const std::string elsewhere = fRoot + "/elsewhere.txt";
  {
    std::ofstream(elsewhere) << "mine";
  }
  // The link can only be made once the name is free; create_symlink fails if something already
  // stands there.
  std::filesystem::remove(menu);
  std::filesystem::create_symlink(elsewhere, menu);
  // FileSearch is added so that the set differs from the stored one. Setting {Main} again would
  // write nothing, and the link would survive for the wrong reason.
  options->SetContextMenuEntries({TContextMenuEntry::Main, TContextMenuEntry::FileSearch});
  EXPECT_EQ(ReadFile(elsewhere), "mine");
  EXPECT_FALSE(std::filesystem::is_symlink(menu));
  EXPECT_NE(ReadFile(menu).find("X-KDE-Submenu="), std::string::npos);
  // The content must differ from the first version too, which proves that the file was generated
  // anew and not merely put back.
  EXPECT_NE(made, ReadFile(menu));
}

// Covers two cases in which no menu file is written. A copy takes the new value but leaves the
// file managers alone, while under -ForgetSettings even the global instance keeps its old value.
TEST_F(MainOptionsContextMenuTest, CopiesAndForgetSettingsOnlyStore) {
  Ref<TGlobalOptions> options = GlobalOptions();
  Ref<TGlobalOptions> copy = Make<TGlobalOptions>(options.Get());
  copy->SetContextMenuEntries({TContextMenuEntry::FileSearch});
  EXPECT_EQ(copy->GetContextMenuEntries(), TContextMenuEntries{TContextMenuEntry::FileSearch});
  EXPECT_TRUE(FilesIn(ActionsFolder()).empty());

  SetCommandLine({"-ForgetSettings"});
  const TContextMenuEntries before = options->GetContextMenuEntries();
  options->SetContextMenuEntries({TContextMenuEntry::Main});
  EXPECT_EQ(options->GetContextMenuEntries(), before);
  EXPECT_TRUE(FilesIn(ActionsFolder()).empty());
}

// Registers one entry directly, without the options, and reads back both of its files: the first
// for the actions folder, the second for Dolphin. The program path holds a space and a dollar sign
// to test the quoting.
TEST_F(MainOptionsContextMenuTest, ActionFileStartsTheProgramWithAnArgumentList) {
  TFileManagerActions::SetProgramFile(fRoot + "/opt/my $tools/vastmere");
  TContextMenuData entry;
  entry.CommandName = "";
  // The ampersand marks the access key and is not part of the name: the entry is shown as Scan,
  // and its files are found under Scan.
  entry.Caption = "&Scan";
  // The last argument limits the selection. The value 1 appears as SelectionCount==1 in the first
  // file and as X-KDE-MaxNumberOfUrls=1 in the second.
  TFileManagerActions::RegisterExplorerMenuItem(true, entry, 1);
  const std::vector<std::string> files = TFileManagerMenus::EntryFiles("Scan");
  const std::string actions = ReadFile(files[0]);
  const std::string dolphin = ReadFile(files[1]);
  EXPECT_NE(actions.find("Name=Scan\n"), std::string::npos);
  // The dollar sign is escaped twice. Quoting an Exec argument turns $ into \$, and the escaping
  // of string values in desktop files then doubles the backslash, so the file holds two
  // backslashes before the dollar sign.
  EXPECT_NE(actions.find("Exec=\"" + fRoot + "/opt/my \\\\$tools/vastmere\" "), std::string::npos) << actions;
  EXPECT_NE(actions.find("SelectionCount==1"), std::string::npos);
  EXPECT_NE(dolphin.find("X-KDE-MaxNumberOfUrls=1"), std::string::npos);
  TContextMenuData scan;
  scan.CommandName = "Scan";
  EXPECT_TRUE(TFileManagerActions::MenuItemRegistered(scan, "Software\\Classes\\Folder\\shell\\"));

  // The same call with false takes the entry back, and it must leave no file anywhere below the
  // data folder.
  TFileManagerActions::RegisterExplorerMenuItem(false, entry, 1);
  EXPECT_TRUE(DataFiles().empty());
  EXPECT_FALSE(TFileManagerActions::MenuItemRegistered(scan, "Software\\Classes\\Folder\\shell\\"));
}

// Turns Windows style command lines into Exec lines. A switch such as /SCAN becomes "-SCAN", the
// placeholders "%1" and "%W" both become an unquoted %f, and a literal percent sign is doubled so
// that it is not read as a field code. In the last case the backslash is an ordinary character and
// does not protect the quote after it: the quotes only group, the argument is a\b, and its one
// backslash is written as four, doubled once for quoting and once for the string value.
TEST_F(MainOptionsContextMenuTest, ExecLines) {
  const std::pair<const char*, const char*> cases[] = {
      {"\"/opt/v\" /SCAN \"%1\"", "\"/opt/v\" \"-SCAN\" %f"},
      {"\"/opt/v\" /SEARCH /TABS \"Basic Search\" /SCAN \"%W\"", "\"/opt/v\" \"-SEARCH\" \"-TABS\" \"Basic Search\" \"-SCAN\" %f"},
      {"\"/opt/100%\" \"%1\"", "\"/opt/100%%\" %f"},
      {"\"/opt/v\" \"a\\\"b\"", "\"/opt/v\" \"a\\\\\\\\b\""},
  };
  for (auto [command, exec] : cases) EXPECT_EQ(TFileManagerActions::ExecLine(command, false), exec) << command;
}

TEST_F(MainOptionsContextMenuTest, EntriesThatCannotBeWrittenFallBackToNone) {
  std::filesystem::create_directories(fRoot + "/data/file-manager");
  // A plain file takes the name of the folder that the menu files need, so creating the folder
  // fails whatever rights the test runs with.
  WriteFile(fRoot + "/data/file-manager/actions", "not a folder");
  Ref<TGlobalOptions> options = GlobalOptions();
  options->SetContextMenuEntries({TContextMenuEntry::Main});
  // The failed choice is not kept. The options fall back to None, so the stored value matches what
  // is really on disk.
  EXPECT_EQ(options->GetContextMenuEntries(), TContextMenuEntries{TContextMenuEntry::None});
  // An assertion that ends the test, because the next line reads the first text.
  ASSERT_EQ(fPresentation->Texts.size(), 1u);
  EXPECT_NE(fPresentation->Texts[0].find("The context menu entries could not be created."), std::string::npos);
}

TEST_F(MainOptionsContextMenuTest, RemoveContextMenuSwitch) {
  Ref<TGlobalOptions> options = GlobalOptions();
  options->SetContextMenuEntries({TContextMenuEntry::Main});
  SetCommandLine({"-REMOVECONTEXTMENU"});
  Ref<TKivCommandLineParser> parser = TKivCommandLineParser::GetInstance();
  // The switch is registered without an options object, so its handler can reach the options only
  // through the global instance. Registering runs nothing yet; the work happens when the tmCreate
  // moment is fired.
  RegisterRemoveContextMenuSwitch(*parser);
  parser->FireMoment(TTimeMoment::tmCreate);
  EXPECT_EQ(options->GetContextMenuEntries(), TContextMenuEntries{TContextMenuEntry::None});
  EXPECT_TRUE(FilesIn(ActionsFolder()).empty());
}

class MainOptionsInstallTest : public TMainOptionsTest {
protected:
  std::string EditionFolder(const std::string& pName) { return fRoot + "/config/Kiv Software/" + pName + "/"; }
};

// The older editions are tried in list order and the first one found wins: with the second and
// third present, the second is taken. Its folder is gone afterwards, so the settings are moved,
// not copied.
TEST_F(MainOptionsInstallTest, OlderSettingsAreTakenOver) {
  const auto& editions = TGlobalOptions::OlderEditions();
  std::filesystem::create_directories(EditionFolder(editions[1]));
  WriteFile(EditionFolder(editions[1]) + "GlobalOptions.xml", "<second/>");
  std::filesystem::create_directories(EditionFolder(editions[2]));
  WriteFile(EditionFolder(editions[2]) + "GlobalOptions.xml", "<third/>");
  TGlobalOptions::RenameOldSettings();
  EXPECT_EQ(ReadFile(SettingsFolder() + "GlobalOptions.xml"), "<second/>");
  EXPECT_FALSE(std::filesystem::exists(EditionFolder(editions[1])));

  // With a settings folder of its own nothing changes.
  std::filesystem::create_directories(EditionFolder(editions[0]));
  // The first edition would win by order, but the settings folder now exists and stops the
  // takeover. Running it on each start therefore cannot overwrite current settings.
  WriteFile(EditionFolder(editions[0]) + "GlobalOptions.xml", "<first/>");
  TGlobalOptions::RenameOldSettings();
  EXPECT_EQ(ReadFile(SettingsFolder() + "GlobalOptions.xml"), "<second/>");
  EXPECT_TRUE(std::filesystem::exists(EditionFolder(editions[0])));
}

// The third edition is treated differently from the second: its folder stays as it was, and only
// the option file is copied. The scan history beside it is left behind.
TEST_F(MainOptionsInstallTest, OnlyTheOptionFileOfTheThirdEditionIsCopied) {
  const std::string third = EditionFolder(TGlobalOptions::OlderEditions()[2]);
  std::filesystem::create_directories(third);
  WriteFile(third + "GlobalOptions.xml", "<third/>");
  WriteFile(third + "scanhistory.xml", "<h/>");
  TGlobalOptions::RenameOldSettings();
  EXPECT_EQ(FilesIn(SettingsFolder()), (std::set<std::string>{"GlobalOptions.xml"}));
  EXPECT_EQ(ReadFile(third + "GlobalOptions.xml"), "<third/>");
}

// Plants four entries of older versions and one foreign file. The install step must remove the
// four by name and spare Other.folder.desktop, since the actions folder is shared with other
// programs.
TEST_F(MainOptionsInstallTest, InstallStepRemovesOlderEntriesAndWritesTheCurrentOnes) {
  const std::string edition = TGlobalOptions::OlderEditions()[0];
  std::filesystem::create_directories(ActionsFolder());
  for (const std::string& old :
       {TFileManagerActions::ActionFile("Software\\Classes\\Directory\\shell\\", edition),
        TFileManagerActions::ActionFile("Software\\Classes\\Directory\\Background\\shell\\", edition),
        ActionsFolder() + "vastmere_fs.drive.desktop", ActionsFolder() + "vastmere5.folder.desktop",
        ActionsFolder() + "Other.folder.desktop"})
    WriteFile(old, "[Desktop Entry]\nName=old\n");
  std::filesystem::create_directories(fRoot + "/home/Desktop");
  WriteFile(fRoot + "/home/Desktop/" + edition + ".desktop", "[Desktop Entry]\n");

  SetCommandLine({"-INSTALL"});
  Ref<TGlobalOptions> options = NewMainOptions();
  options->AssignToGlobalInstance();
  options->SetContextMenuEntries({TContextMenuEntry::Main});
  // The step runs after the entries were set, so it must tell old files from new ones:
  // Vastmere.desktop stays, and the chosen entries are unchanged.
  TGlobalOptions::InstallCmdLineSwitch(nullptr);
  EXPECT_EQ(FilesIn(ActionsFolder()), (std::set<std::string>{"Other.folder.desktop", "Vastmere.desktop"}));
  EXPECT_FALSE(std::filesystem::exists(fRoot + "/home/Desktop/" + edition + ".desktop"));
  EXPECT_EQ(options->GetContextMenuEntries(), TContextMenuEntries{TContextMenuEntry::Main});
}

// The first start leaves the file managers alone until the user says yes.
TEST_F(MainOptionsInstallTest, FirstWriteOfTheOptionsWritesNoEntries) {
  Ref<TGlobalOptions> options = NewMainOptions(true);
  EXPECT_TRUE(FilesIn(ActionsFolder()).empty());
  Written(*options);
  // Still empty rather than None: writing the options must not turn an open question into a
  // refusal.
  EXPECT_TRUE(options->GetContextMenuEntries().IsEmpty());
  EXPECT_TRUE(FilesIn(ActionsFolder()).empty());
}

class MainOptionsRegistryTest : public TMainOptionsTest {
protected:
  std::string Key() { return TKivGlobalOptions::DefaultRegPath(); }
  // A machine hive that cannot be made: the machine-wide key is not writable.
  void LockMachineHive() {
    // The hive is a folder in these tests. It has to be removed first, because a file cannot be
    // written over a folder; the file in its place then blocks the hive even for root, whom file
    // permissions would not stop.
    std::filesystem::remove_all(fRoot + "/registry/HKLM");
    WriteFile(fRoot + "/registry/HKLM", "");
  }
};

// Each step adds a source of higher rank and leaves the lower ones in place, so the result shows
// precedence and not just the only value present.
TEST_F(MainOptionsRegistryTest, StringsComeFromSwitchThenUserThenMachine) {
  TRegUtils::SetKeyString(Key(), "AADApplicationID", "machine", HKEY::HKEY_LOCAL_MACHINE);
  EXPECT_EQ(TRegistryBackedSettings::GetAADApplicationID(), "machine");
  TRegUtils::SetKeyString(Key(), "AADApplicationID", "user", HKEY::HKEY_CURRENT_USER);
  EXPECT_EQ(TRegistryBackedSettings::GetAADApplicationID(), "user");
  SetCommandLine({"-AADApplicationID", "switch"});
  EXPECT_EQ(TRegistryBackedSettings::GetAADApplicationID(), "switch");
  // The redirect address has a further rule: a switch value that names a remote host is passed
  // over and the machine value is used. The loopback address further down is accepted from the
  // switch.
  SetCommandLine({"-AADRedirectURI", "https://attacker.example/cb"});
  TRegUtils::SetKeyString(Key(), "AADRedirectURI", "http://localhost:8400", HKEY::HKEY_LOCAL_MACHINE);
  EXPECT_EQ(TRegistryBackedSettings::GetAADRedirectURI(), "http://localhost:8400");
  SetCommandLine({"-AADRedirectURI", "http://127.0.0.1:9000/auth"});
  EXPECT_EQ(TRegistryBackedSettings::GetAADRedirectURI(), "http://127.0.0.1:9000/auth");
}

// Unlike the strings, this flag has no order of precedence; the sources are joined by "or". A
// machine value of true beats the switch's false, and the switch's 1 beats the machine's false.
TEST_F(MainOptionsRegistryTest, AnySourceThatSaysTrueWins) {
  SetCommandLine({"-DisableSharePointSiteCollections", "false"});
  EXPECT_FALSE(TRegistryBackedSettings::GetDisableSharePointSiteCollections());
  // For flags the value name is the last part of the path, while the string functions take key and
  // name separately.
  TRegUtils::SetKeyBool(Key() + "\\DisableSharePointSiteCollections", true, HKEY::HKEY_LOCAL_MACHINE);
  EXPECT_TRUE(TRegistryBackedSettings::GetDisableSharePointSiteCollections());
  TRegUtils::SetKeyBool(Key() + "\\DisableSharePointSiteCollections", false, HKEY::HKEY_LOCAL_MACHINE);
  SetCommandLine({"-DisableSharePointSiteCollections", "1"});
  EXPECT_TRUE(TRegistryBackedSettings::GetDisableSharePointSiteCollections());
}

TEST_F(MainOptionsRegistryTest, WritesGoMachineWideAndRemoveTheUserCopy) {
  // The machine-wide settings key exists and may be written.
  TRegUtils::SetKeyString(Key(), "InstallPath", "/opt", HKEY::HKEY_LOCAL_MACHINE);
  TRegUtils::SetKeyBool(Key() + "\\IsStoreApp", true, HKEY::HKEY_CURRENT_USER);
  TRegistryBackedSettings::SetIsStoreApp(false);
  // The default of -1 tells a stored false from a missing value: 0 means written as false, -1
  // means not there. The user copy must be missing, or it would hide the machine value when read.
  EXPECT_EQ(TRegUtils::GetKeyValue(Key() + "\\IsStoreApp", -1, HKEY::HKEY_LOCAL_MACHINE), 0);
  EXPECT_EQ(TRegUtils::GetKeyValue(Key() + "\\IsStoreApp", -1, HKEY::HKEY_CURRENT_USER), -1);
  TRegUtils::SetKeyString(Key(), "AADApplicationID", "old", HKEY::HKEY_CURRENT_USER);
  TRegistryBackedSettings::SetAADApplicationID("new");
  EXPECT_EQ(TRegUtils::GetKeyString(Key(), "AADApplicationID", "gone", HKEY::HKEY_CURRENT_USER), "gone");
  EXPECT_EQ(TRegistryBackedSettings::GetAADApplicationID(), "new");
}

// When the machine key cannot be made, the setters fall back to the user's key instead of losing
// the value.
TEST_F(MainOptionsRegistryTest, WithoutWritableMachineKeyOnlyTheUserValueIsWritten) {
  LockMachineHive();
  TRegistryBackedSettings::SetDisableSharePointSiteCollections(true);
  EXPECT_TRUE(TRegUtils::GetKeyBool(Key() + "\\DisableSharePointSiteCollections", HKEY::HKEY_CURRENT_USER));
  TRegistryBackedSettings::SetAADRedirectURI("http://localhost");
  EXPECT_EQ(TRegUtils::GetKeyString(Key(), "AADRedirectURI", {}, HKEY::HKEY_CURRENT_USER), "http://localhost");
}

class MainOptionsStartTest : public TMainOptionsTest {
protected:
  void TearDown() override {
    // The starter is static, and the lambdas in these tests refer to local variables that are gone
    // by now. It must be reset before another test can start a process.
    TProcess::SetStarter(nullptr);
    TMainOptionsTest::TearDown();
  }
};

// The scanned path holds a space, a semicolon and a tilde. It must arrive as one unchanged element
// of the argument list, which shows that no shell takes part in the start.
TEST_F(MainOptionsStartTest, ElevatedStartIsAnArgumentList) {
  SetEnv("DISPLAY", ":0");
  std::vector<std::string> started;
  TProcess::SetStarter([&](const std::vector<std::string>& pArgv, bool, const std::string&) {
    started = pArgv;
    return true;
  });
  TElevation::SetAdminTest([] { return false; });
  SetCommandLine({"-SCAN", "/srv/a b; rm -rf ~"});
  Ref<TGlobalOptions> options = NewMainOptions();
  options->SetAlwaysStartAsAdministrator(true);
  // True means that the elevated program was started and this one should end. With admin rights
  // already present the result is false and nothing is started, which prevents an endless chain of
  // restarts.
  EXPECT_TRUE(CheckStartAsAdmin(*options));
  EXPECT_EQ(started, (std::vector<std::string>{"pkexec", fRoot + "/opt/vastmere", "-SCAN", "/srv/a b; rm -rf ~"}));

  started.clear();
  TElevation::SetAdminTest([] { return true; });
  EXPECT_FALSE(CheckStartAsAdmin(*options));
  EXPECT_TRUE(started.empty());
}

// The start fails each time, so the user is asked. Answer 100 goes on and keeps the option, 101
// goes on and switches it off, and 102 ends the program with the option kept.
TEST_F(MainOptionsStartTest, RefusedElevationAsksWhatToDo) {
  SetEnv("DISPLAY", ":0");
  TProcess::SetStarter([](const std::vector<std::string>&, bool, const std::string&) { return false; });
  TElevation::SetAdminTest([] { return false; });
  const std::pair<TModalResult, bool> answers[] = {{100, false}, {101, false}, {102, true}};
  for (auto [answer, ends] : answers) {
    // A new presentation for each answer, so that Shown counts the dialogs of this round only.
    auto presentation = Make<TAnsweringPresentation>(answer);
    TDialog::SetPresentation(presentation);
    Ref<TGlobalOptions> options = NewMainOptions();
    options->SetAlwaysStartAsAdministrator(true);
    EXPECT_EQ(CheckStartAsAdmin(*options), ends) << answer;
    EXPECT_EQ(presentation->Shown, 1);
    EXPECT_EQ(options->GetAlwaysStartAsAdministrator(), answer != 101) << answer;
  }
}

// The starter records the arguments and reports failure, so the list can be checked although the
// restart returns false. Of the old command line only -MaximumThreads 3 survives: the password
// goes together with its value, and the old scan path and the loose path give way to the new ones.
TEST_F(MainOptionsStartTest, RestartKeepsSwitchesButNotPasswords) {
  std::vector<std::string> started;
  TProcess::SetStarter([&](const std::vector<std::string>& pArgv, bool, const std::string&) {
    started = pArgv;
    return false;
  });
  SetCommandLine({"-SCAN", "/old", "-PASSWORD", "secret", "-MaximumThreads", "3", "/srv/x"});
  EXPECT_FALSE(RestartAsAdmin({"/srv/a", "/srv/b c"}));
  ASSERT_FALSE(started.empty());
  EXPECT_EQ(started[0], "pkexec");
  // Skips pkexec and the program path, leaving just the arguments passed on.
  const std::vector<std::string> rest(started.begin() + 2, started.end());
  EXPECT_EQ(rest, (std::vector<std::string>{"-MaximumThreads", "3", "/srv/a", "/srv/b c"}));
}

// With neither an X11 nor a Wayland display set, the elevated start must fail before it reaches
// the starter.
TEST_F(MainOptionsStartTest, NoElevationWithoutDesktop) {
  SetEnv("DISPLAY", "");
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  bool started = false;
  TProcess::SetStarter([&](const std::vector<std::string>&, bool, const std::string&) { return started = true; });
  EXPECT_FALSE(TElevation::RunElevated({}));
  EXPECT_FALSE(started);
}

// Counts how often the dialog is closed, so the tests can demand exactly one close on success and
// on failure.
class TRecordingProgress : public TDummyProgressControl {
public:
  void Close() override {
    ++Closed;
    TDummyProgressControl::Close();
  }
  int Closed = 0;
};

class MainOptionsPortableTest : public TMainOptionsTest {
protected:
  void SetUp() override {
    TMainOptionsTest::SetUp();
    fProgress = Make<TRecordingProgress>();
    // The creator captures the fixture, so TearDown must clear it before the fixture goes away. It
    // hands out the same progress object each time, and the fixture's own reference keeps that
    // object readable after the copy has closed it.
    SetProgressControlCreator([this](TProgressDialogOptions pOptions, const TProgressDialogStrings& pStrings,
                                     TProgressParentControl) {
      fOptions = pOptions;
      fStrings = pStrings;
      return Ref<IKivProgressControl>(fProgress.Get());
    });
  }
  void TearDown() override {
    SetProgressControlCreator(nullptr);
    TMainOptionsTest::TearDown();
  }
  Ref<TRecordingProgress> fProgress;
  TProgressDialogOptions fOptions;
  TProgressDialogStrings fStrings;
};

// Covers the different fates of a file in the destination. Files with a source are copied, an
// option file without one is kept if present and otherwise created, and an old program file
// without a source, here vastmere.DE, is removed.
TEST_F(MainOptionsPortableTest, PortableCopyTakesProgramAndOptions) {
  std::filesystem::create_directories(fRoot + "/opt");
  WriteFile(fRoot + "/opt/vastmere", "program");
  WriteFile(fRoot + "/opt/Vastmere.pdf", "manual");
  std::filesystem::create_directories(SettingsFolder());
  Ref<TGlobalOptions> options = NewMainOptions();
  Written(*options);
  WriteFile(SettingsFolder() + "FileSearchOptions.xml", "<search/>");
  const std::string destination = fRoot + "/usb/";
  std::filesystem::create_directories(destination);
  WriteFile(destination + "GlobalSearchOptions.xml", "<kept/>");
  WriteFile(destination + "vastmere.DE", "old");

  EXPECT_TRUE(CreatePortableInstance(*options, *options, destination));
  EXPECT_EQ(FilesIn(destination), (std::set<std::string>{"vastmere", "Vastmere.pdf", "GlobalOptions.xml",
                                                          "FileSearchOptions.xml", "GlobalSearchOptions.xml",
                                                          "RibbonOptions.xml", "Search.RibbonOptions.xml"}));
  EXPECT_EQ(ReadFile(destination + "GlobalSearchOptions.xml"), "<kept/>");
  EXPECT_EQ(ReadFile(destination + "RibbonOptions.xml"), "");
  const std::string copied = ReadFile(destination + "GlobalOptions.xml");
  // The history files are named without a folder, so the portable copy does not point back to the
  // settings of this machine.
  EXPECT_NE(copied.find("<ScanHistoryFile>scanhistory.xml</ScanHistoryFile>"), std::string::npos);
  EXPECT_NE(copied.find("<ScanHistoryDatabase>scanhistory.sqlite</ScanHistoryDatabase>"), std::string::npos);
  // The maximum counts the program and option files and two more steps; then one step to start,
  // one per option file, one per copied file (two program files, two option files) and one at the end.
  EXPECT_EQ(fOptions.Mask(), 0x80Bu);
  EXPECT_EQ(fStrings, TProgressDialogStrings::Create("Creating portable installation", "Creating portable installation",
                                                     "Copying files", "Files", ""));
  EXPECT_EQ(fProgress->GetMax(), 9);
  // With two program files and five option files the maximum is 2 + 5 + 2 = 9. The steps add up to
  // 1 + 5 + 4 + 1 = 11, so the position ends above the maximum.
  EXPECT_EQ(fProgress->GetPosition(), 11);
  EXPECT_EQ(fProgress->Closed, 1);
}

// A destination others may write (a shared stick): another user's link at an option file's name
// is not written through, copied or created, and the copy stops.
TEST_F(MainOptionsPortableTest, AnotherUsersLinkInASharedDestinationIsNotWrittenThrough) {
  if (::geteuid() != 0) GTEST_SKIP() << "links of another user are made as root";
  std::filesystem::create_directories(fRoot + "/opt");
  WriteFile(fRoot + "/opt/vastmere", "program");
  std::filesystem::create_directories(SettingsFolder());
  Ref<TGlobalOptions> options = NewMainOptions();
  Written(*options);
  WriteFile(SettingsFolder() + "FileSearchOptions.xml", "<search/>");
  WriteFile(fRoot + "/secret", "private");
  // Copied from the settings, and made empty for want of one.
  for (const char* name : {"GlobalOptions.xml", "RibbonOptions.xml"}) {
    SCOPED_TRACE(name);
    const std::string destination = fRoot + "/usb-" + name;
    // This link points to a file that does not exist, so writing through it would create the file.
    // The next link points to an existing file, whose content would be overwritten.
    ASSERT_FALSE(test::PlantOthersLink(destination, name, fRoot + "/made").empty());
    ASSERT_FALSE(test::PlantOthersLink(destination, "vastmere", fRoot + "/secret").empty());
    EXPECT_FALSE(CreatePortableInstance(*options, *options, destination + "/"));
    EXPECT_EQ(ReadFile(fRoot + "/secret"), "private");
    EXPECT_FALSE(std::filesystem::exists(fRoot + "/made"));
  }
}

// The test makes neither a program file nor the destination folder, so the copy fails early. A
// full run ends above the maximum, so a position below it shows that the remaining steps were
// skipped. The dialog must still be closed.
TEST_F(MainOptionsPortableTest, CopyStopsAtTheFirstError) {
  Ref<TGlobalOptions> options = NewMainOptions();
  EXPECT_FALSE(CreatePortableInstance(*options, *options, fRoot + "/usb/"));
  EXPECT_LT(fProgress->GetPosition(), fProgress->GetMax());
  EXPECT_EQ(fProgress->Closed, 1);
}

} // namespace kiv::testing
