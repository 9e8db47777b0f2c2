/*
 * Checks the way of a context-menu entry from the settings through the menu files to the started
 * program. The fixture points the registry, the data folder and the runtime folder at a temporary
 * folder, so the tests write real keys and files without touching the user's own. Small readers
 * for key files and Exec lines play the file manager's part, and the launcher mode is called
 * directly with the words they yield. The last test swaps the process starter for a recorder,
 * while the one before it starts a real script.
 */
#include "explorer/Kiv.Explorer.Commands.h"
#include "explorer/Kiv.Explorer.FileManagers.h"
#include "lib/core/Kiv.Process.h"
#include "testsupport/Kiv.Test.TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kiv::testing {

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty text, so a comparison with expected content fails
// without an exception.
std::string ReadFile(const std::string& pPath) {
  std::ifstream in(pPath, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The value of a key in a key file, with the key file's escapes undone.
std::string KeyValue(const std::string& pText, const std::string& pKey) {
  // The first line with the key decides, whichever group it stands in. A key that is absent gives
  // the same empty result as an empty value, which the submenu checks rely on.
  std::istringstream in(pText);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(pKey + "=", 0) != 0) continue;
    std::string value;
    for (size_t i = pKey.size() + 1; i < line.size(); ++i) {
      // A backslash at the very end of the line has nothing to escape and is kept as it is.
      if (line[i] != '\\' || i + 1 == line.size()) {
        value += line[i];
        continue;
      }
      const char next = line[++i];
      // An escaped backslash falls through to the last case and stands for itself.
      value += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
    }
    return value;
  }
  return {};
}

// The program and arguments an Exec value starts for the selected files, as the desktop-entry
// format lays down: blanks separate, double quotes group with \" \` \$ \\ escaped, %F gives each
// file an argument of its own, %% a percent sign.
std::vector<std::string> ExpandExec(const std::string& pExec, const std::vector<std::string>& pFiles) {
  std::vector<std::string> argv;
  std::string current;
  // Tells an argument that is empty but quoted from no argument at all: "" yields one, two blanks
  // in a row yield none.
  bool any = false;
  for (size_t i = 0; i < pExec.size(); ++i) {
    const char c = pExec[i];
    if (c == ' ') {
      if (any) argv.push_back(current);
      current.clear();
      any = false;
    } else if (c == '"') {
      any = true;
      for (++i; i < pExec.size() && pExec[i] != '"'; ++i) {
        // Steps over the escaping character, so the line after adds the character it protects; a
        // backslash before anything else is taken literally.
        if (pExec[i] == '\\' && i + 1 < pExec.size() && std::string("\"`$\\").find(pExec[i + 1]) != std::string::npos) ++i;
        else if (pExec[i] == '%' && i + 1 < pExec.size() && pExec[i + 1] == '%') ++i;
        current += pExec[i];
      }
    } else if (c == '%' && i + 1 < pExec.size() && pExec[i + 1] == 'F' && !any) {
      ++i;
      // The paths go in as whole arguments and are not scanned again, so blanks, quotes or percent
      // signs in them keep their plain meaning.
      argv.insert(argv.end(), pFiles.begin(), pFiles.end());
      while (i + 1 < pExec.size() && pExec[i + 1] != ' ') ++i;
      any = false;
    } else if (c == '%' && i + 1 < pExec.size() && pExec[i + 1] == '%') {
      current += '%';
      ++i;
      any = true;
    } else {
      current += c;
      any = true;
    }
  }
  // The last argument has no blank after it to end it.
  if (any) argv.push_back(current);
  return argv;
}

std::vector<std::string> SplitAtNul(const std::string& pText) {
  std::vector<std::string> parts;
  // Each part needs its closing NUL: "a", NUL, "b", NUL gives two parts, while text after the last
  // NUL is dropped. A cut-off list therefore shows up as a difference.
  for (size_t start = 0, end; (end = pText.find('\0', start)) != std::string::npos; start = end + 1)
    parts.push_back(pText.substr(start, end - start));
  return parts;
}

// Without further arguments the entry belongs to the main command class and takes any number of
// items.
TContextMenuData Entry(std::string pName, std::string pCaption, std::string pParams, std::string pGUID = cMainCommandClassID,
                       std::string pSelectionType = {}) {
  TContextMenuData data;
  data.CommandName = std::move(pName);
  data.Caption = std::move(pCaption);
  data.CommandGUID = std::move(pGUID);
  data.CommandLineParams = std::move(pParams);
  data.SelectionType = std::move(pSelectionType);
  return data;
}

// The text alone cannot tell an empty value from an absent one; pExists does.
std::string RegistryValue(const std::string& pKey, const std::string& pName, bool* pExists = nullptr) {
  TRegistry registry(KEY_READ);
  registry.SetRootKey(HKEY::HKEY_CURRENT_USER);
  TRegistryValue value;
  const bool exists = registry.OpenKeyReadOnly("\\" + pKey) && registry.ReadValue(pName, value);
  if (pExists) *pExists = exists;
  return value.Data;
}

} // namespace

// Gives each test its own registry, data and runtime folders and puts the environment back
// afterwards.
class ContextMenuTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* name : {"XDG_DATA_HOME", "KIV_REGISTRY_ROOT", "XDG_RUNTIME_DIR"}) {
      const char* value = std::getenv(name);
      // An unset variable is remembered as nullopt, so that TearDown removes it again and does not
      // leave it set to an empty string.
      fSaved[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    fs::create_directories(fTemp.File("data"));
    fs::create_directories(fTemp.File("runtime"));
    ::chmod(fTemp.File("runtime").c_str(), 0700);
    ::setenv("XDG_DATA_HOME", fTemp.File("data").c_str(), 1);
    ::setenv("KIV_REGISTRY_ROOT", fTemp.File("registry").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", fTemp.File("runtime").c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : fSaved) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  std::string Key(const std::string& pName) { return TExplorerCommandFactory::RegKey("Vastmere") + "\\" + pName; }
  void Write(const TContextMenuData& pData, const std::string& pProgram = "/opt/vastmere") {
    TExplorerCommandFactory::RegisterContextMenuEntry(true, "Vastmere", pProgram, pData);
  }
  // The five entries the options write.
  void WriteProductEntries(const std::string& pProgram) {
    Write(Entry("Vastmere", "Scan with Vastmere", "-SCAN \"%1\""), pProgram);
    Write(Entry("Vastmere_fs", "Custom file search", "-SEARCH -TABS CustomSearch -SCAN \"%1\""), pProgram);
    Write(Entry("Vastmere_Basic", "Basic file search", "-SEARCH -TABS \"Basic Search\" -SCAN \"%1\""), pProgram);
    Write(Entry("Vastmere_Duplicate", "Search for duplicate files", "-SEARCH:Start -TABS \"Duplicate Search\" -SCAN \"%1\""),
          pProgram);
    Write(Entry("Vastmere_Rename", "Rename files", "-RENAMER -IMPORT \"%1\"", cRenameCommandClassID, "2"), pProgram);
  }
  // Names are relative to pFolder, so they compare with expected sets whatever the temporary path
  // is. A folder that does not exist gives an empty set.
  std::set<std::string> FilesBelow(const std::string& pFolder) {
    std::set<std::string> files;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(pFolder, error))
      if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), pFolder).string());
    return files;
  }

  // Made before SetUp and destroyed after TearDown, so the environment no longer points into the
  // folder when it goes.
  kiv::test::TTempDir fTemp{"kiv-context-menu"};
  std::map<std::string, std::optional<std::string>> fSaved;
};

// Follows two entries through writing, writing again and removal, one with a selection type and
// one with as few values as possible.
TEST_F(ContextMenuTest, EntryKeysFollowTheLayoutAndGoAgain) {
  Write(Entry("Vastmere_Rename", "Rename files", "-RENAMER -IMPORT \"%1\"", cRenameCommandClassID, "2"));
  Write(Entry("Plain", "Plain", ""));
  const std::string verb = "Software\\Classes\\Folder\\shell\\Vastmere_Rename";
  // The product key and the classic verb have to hold the same values, so one set of checks runs
  // on both.
  for (const std::string& key : {Key("Vastmere_Rename"), verb}) {
    EXPECT_EQ(RegistryValue(key, ""), "Rename files");
    EXPECT_EQ(RegistryValue(key, "Icon"), "/opt/vastmere,0");
    EXPECT_EQ(RegistryValue(key + "\\command", ""), "\"/opt/vastmere\" -RENAMER -IMPORT \"%1\"");
    EXPECT_EQ(RegistryValue(key + "\\command", "GUID"), cRenameCommandClassID);
    EXPECT_EQ(RegistryValue(key + "\\command", "SelectionType"), "2");
  }
  const std::string appliesTo = RegistryValue(verb, "AppliesTo");
  // The five conditions take 63, 68, 68, 61 and 34 characters, counting the joining " AND " of the
  // last four, which makes 294. A blank lost between the joined literals would change the sum.
  EXPECT_EQ(appliesTo.size(), 294u);
  EXPECT_EQ(appliesTo.rfind("System.ParsingName:<>\"::{645FF040-5081-101B-9F08-00AA002F954E}\" AND ", 0), 0u) << appliesTo;
  // Starts as true so that the false below can only come from the call.
  bool exists = true;
  RegistryValue(Key("Plain") + "\\command", "SelectionType", &exists);
  EXPECT_FALSE(exists);
  // The blank after the quoted program stays although no parameters follow.
  EXPECT_EQ(RegistryValue(Key("Plain") + "\\command", ""), "\"/opt/vastmere\" ");

  // Twice leaves one entry.
  Write(Entry("Plain", "Plain again", ""));
  // "Plain" counts once although it was written twice, and "Vastmere_Rename" belongs to the other
  // class.
  EXPECT_EQ(TCustomExplorerCommandGroup::AllSubCommands(TExplorerCommandFactory::Main()).size(), 1u);
  EXPECT_TRUE(TExplorerCommandFactory::HasContextMenuEntry("Vastmere", Entry("Plain", "", "")));

  // "Never" was not written at all; removing it has to pass without an exception.
  for (const char* name : {"Vastmere_Rename", "Plain", "Never"})
    TExplorerCommandFactory::RegisterContextMenuEntry(false, "Vastmere", "/opt/vastmere", Entry(name, "", ""));
  EXPECT_FALSE(TExplorerCommandFactory::HasContextMenuEntry("Vastmere", Entry("Plain", "", "")));
  TRegistry registry(KEY_READ);
  EXPECT_FALSE(registry.KeyExists("\\" + verb));
  ASSERT_TRUE(registry.OpenKeyReadOnly("\\" + TExplorerCommandFactory::RegKey("Vastmere")));
  // The product's menu key itself stays behind, but with no entry below it.
  EXPECT_TRUE(registry.GetKeyNames().empty());
}

// Covers both filters at once, the command class and the selection type, and then the titles that
// follow from the number of entries left.
TEST_F(ContextMenuTest, GroupsListTheEntriesOfTheirClassThatFitTheSelection) {
  Write(Entry("Any", "Any", "-SCAN \"%1\""));
  // An entry with an empty class ID is listed as well, with the main commands.
  Write(Entry("NoClass", "No class", "-SCAN", ""));
  Write(Entry("One", "One", "-SCAN", cMainCommandClassID, "1"));
  Write(Entry("Several", "Several", "-RENAMER -IMPORT \"%1\"", cRenameCommandClassID, "2"));
  auto names = [](const std::vector<std::unique_ptr<TCustomExplorerCommand>>& pCommands) {
    // A set makes the comparison independent of the order in which the registry lists its keys.
    std::set<std::string> result;
    for (const auto& command : pCommands) result.insert(command->Name());
    return result;
  };
  struct TCase {
    const TExplorerCommandFactory& Factory;
    size_t Count;
    std::set<std::string> Expected;
  };
  const TCase cases[] = {
      {TExplorerCommandFactory::Main(), 1, {"Any", "NoClass", "One"}},
      {TExplorerCommandFactory::Main(), 3, {"Any", "NoClass"}},
      {TExplorerCommandFactory::Rename(), 1, {}},
      {TExplorerCommandFactory::Rename(), 2, {"Several"}},
  };
  for (const TCase& c : cases) {
    // The list is built once per group, so each case needs a group of its own.
    TCustomExplorerCommandGroup group(c.Factory);
    EXPECT_EQ(names(group.LoadSubCommands(c.Count)), c.Expected) << c.Factory.ClassName() << " " << c.Count;
    // The first call decides for the life of the group.
    EXPECT_EQ(names(group.LoadSubCommands(c.Count == 1 ? 5 : 1)), c.Expected);
  }
  TCustomExplorerCommandGroup rename(TExplorerCommandFactory::Rename());
  // One entry fits two items here, so its own caption is the title. For the main group below,
  // three entries fit a single item and the product name stands in for them.
  EXPECT_EQ(rename.GetTitle({"/a", "/b"}), "Several");
  TCustomExplorerCommandGroup main(TExplorerCommandFactory::Main());
  EXPECT_EQ(main.GetTitle({"/a"}), "Vastmere");
}

TEST_F(ContextMenuTest, CommandsReadProgramSwitchesAndTitle) {
  // The blank and the hyphen in the path would mislead a reader that cut the program off at the
  // first blank or the first dash. The title holds a lone percent sign and "%d" to show that
  // nothing but "%s" is replaced.
  Write(Entry("Search", "Search %s for 100% %d", "-SEARCH -TABS \"Basic Search\" -SCAN \"%1\""), "/opt/my tools-2/vastmere");
  TCustomExplorerCommand command("Search", TExplorerCommandFactory::Main());
  EXPECT_EQ(command.Command(), "/opt/my tools-2/vastmere");
  // The closing "%1" is gone, since the selected paths take its place.
  EXPECT_EQ(command.Params(), "-SEARCH -TABS \"Basic Search\" -SCAN");
  EXPECT_EQ(command.Icon(), "/opt/my tools-2/vastmere,0");
  // "/data/music" has 11 characters and stays whole; the second path has 22, over the limit of 20,
  // and shrinks to its name. The third has 23 and ends in a slash, yet still gives "data". Without
  // a selection "%s" becomes nothing, which leaves two blanks.
  const std::pair<std::vector<std::string>, std::string> titles[] = {
      {{"/data/music"}, "Search /data/music for 100% %d"},
      {{"/data/a folder of 21 c", "/x"}, "Search a folder of 21 c for 100% %d"},
      {{"/srv/archive/2024/data/"}, "Search data for 100% %d"},
      {{}, "Search  for 100% %d"},
  };
  for (const auto& [selection, title] : titles) EXPECT_EQ(command.GetTitle(selection), title);
  std::vector<std::string> arguments;
  ASSERT_TRUE(command.Arguments({"/a b", "/srv/x"}, arguments));
  // The quotes around "Basic Search" group the words and do not reach the program, and both paths
  // come last as separate arguments.
  EXPECT_EQ(arguments, (std::vector<std::string>{"-SEARCH", "-TABS", "Basic Search", "-SCAN", "/a b", "/srv/x"}));

  // A value longer than 255 characters reads as empty.
  Write(Entry("Long", std::string(256, 'x'), "-SCAN"));
  // 256 characters is the shortest length over the limit.
  EXPECT_EQ(TCustomExplorerCommand("Long", TExplorerCommandFactory::Main()).Title(), "");
}

// Runs the written files past the desktop-entry validator and then compares the keys in which the
// three formats differ.
TEST_F(ContextMenuTest, MenuFilesOfEveryFileManagerPassTheValidator) {
  // Without the tool the test fails rather than passes, because the checks below would find no
  // error lines to object to.
  ASSERT_EQ(std::system("command -v desktop-file-validate >/dev/null"), 0) << "desktop-file-validate (desktop-file-utils) is missing";
  WriteProductEntries("/opt/my $tools/vastmere");
  TFileManagerMenus::Refresh("/opt/my $tools/vastmere");
  const std::string data = fTemp.File("data") + "/";
  std::set<std::string> expected;
  for (const char* name : {"Vastmere", "Vastmere_fs", "Vastmere_Basic", "Vastmere_Duplicate", "Vastmere_Rename"})
    for (const std::string& file : TFileManagerMenus::EntryFiles(name)) expected.insert(fs::relative(file, data).string());
  // Five entries with three files each make 15, and a stray temporary file would show up here as
  // well.
  EXPECT_EQ(FilesBelow(data), expected);

  // Dolphin's and the desktop entries' own keys pass as they are; of the actions format and of
  // Nemo's only the keys and types of their own formats are flagged.
  const std::vector<std::string> ownKeys = {"\"Action\" for key \"Type\"", "key \"Profiles\"", "key \"Tooltip\"",
                                            "group \"X-Action-Profile default\""};
  for (const std::string& relative : expected) {
    std::string file = data + relative;
    const bool nemo = relative.find(".nemo_action") != std::string::npos;
    if (nemo) {
      // Nemo's group holds the keys of a desktop entry besides its own.
      std::string text = ReadFile(file);
      // The 26 characters are the group line with its line break, 14, and the "Active=true" line
      // with its own, 12.
      text.replace(text.find("[Nemo Action]\nActive=true\n"), 26, "[Desktop Entry]\nType=Application\n");
      for (const char* own : {"Selection=", "Extensions=", "Icon-Name="}) {
        size_t at = text.find(own);
        // Erases the whole line with its line break. If the key were not there, erase would throw,
        // so a lost key also ends the test.
        text.erase(at, text.find('\n', at) + 1 - at);
      }
      // The copy lies outside the data folder, so the later listing does not see it, and its name
      // ends in .desktop because the validator asks for that.
      file = fTemp.File("nemo-as-entry.desktop");
      std::ofstream(file) << text;
    }
    const std::string output = fTemp.File("validate.txt");
    std::system(("desktop-file-validate '" + file + "' >'" + output + "' 2>&1").c_str());
    std::istringstream lines(ReadFile(output));
    for (std::string line; std::getline(lines, line);) {
      bool own = false;
      // The exceptions hold just for files below file-manager/; the same message about a Dolphin
      // or Nemo file still fails the test.
      for (const std::string& key : ownKeys) own |= relative.rfind("file-manager/", 0) == 0 && line.find(key) != std::string::npos;
      // Lines without the word "error", such as hints and warnings, are let through.
      EXPECT_TRUE(own || line.find("error") == std::string::npos) << relative << ": " << line;
    }
  }
  for (const char* name : {"Vastmere", "Vastmere_Rename"}) {
    struct stat info {};
    ASSERT_EQ(::stat(TFileManagerMenus::EntryFiles(name)[1].c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u) << name;
  }
  // The four main entries share a submenu; the rename entry shows as itself, for several items.
  EXPECT_EQ(KeyValue(ReadFile(TFileManagerMenus::EntryFiles("Vastmere_fs")[1]), "X-KDE-Submenu"), "Vastmere");
  // The only entry of its class, which is why the next check expects no submenu.
  const std::vector<std::string> rename = TFileManagerMenus::EntryFiles("Vastmere_Rename");
  EXPECT_EQ(KeyValue(ReadFile(rename[1]), "X-KDE-Submenu"), "");
  EXPECT_EQ(KeyValue(ReadFile(rename[1]), "X-KDE-MinNumberOfUrls"), "2");
  // The file reads "SelectionCount=>1"; KeyValue cuts after the first equals sign and leaves the
  // comparison.
  EXPECT_EQ(KeyValue(ReadFile(rename[0]), "SelectionCount"), ">1");
  EXPECT_EQ(KeyValue(ReadFile(rename[2]), "Selection"), "m");
  // The renamer takes files as well as folders; the scans and searches take folders.
  struct TTypes {
    const char* Name;
    const char* Actions;
    const char* Dolphin;
    const char* Nemo;
  } types[] = {{"Vastmere", "inode/directory;", "inode/directory;", "dir;"},
               {"Vastmere_fs", "inode/directory;", "inode/directory;", "dir;"},
               {"Vastmere_Basic", "inode/directory;", "inode/directory;", "dir;"},
               {"Vastmere_Duplicate", "inode/directory;", "inode/directory;", "dir;"},
               {"Vastmere_Rename", "all/all;", "application/octet-stream;inode/directory;", "any;"}};
  // Compares the types of one entry across the three files, since each format spells them in its
  // own way.
  for (const TTypes& t : types) {
    const std::vector<std::string> files = TFileManagerMenus::EntryFiles(t.Name);
    EXPECT_EQ(KeyValue(ReadFile(files[0]), "MimeTypes"), t.Actions) << t.Name;
    EXPECT_EQ(KeyValue(ReadFile(files[1]), "MimeType"), t.Dolphin) << t.Name;
    EXPECT_EQ(KeyValue(ReadFile(files[2]), "Extensions"), t.Nemo) << t.Name;
  }

  // With one entry left of its class the submenu goes; removed entries leave no file.
  for (const char* name : {"Vastmere_fs", "Vastmere_Basic", "Vastmere_Duplicate", "Vastmere_Rename"}) {
    // Both steps are needed: the first takes the entry out of the settings, the second deletes its
    // files, which Refresh would leave in place.
    TExplorerCommandFactory::RegisterContextMenuEntry(false, "Vastmere", "/opt/vastmere", Entry(name, "", ""));
    TFileManagerMenus::RemoveEntryFiles(name);
  }
  // The remaining entry now has another program and no companions, so its files differ from the
  // old ones and are written again.
  TFileManagerMenus::Refresh("/opt/vastmere");
  std::set<std::string> left;
  for (const std::string& file : TFileManagerMenus::EntryFiles("Vastmere")) left.insert(fs::relative(file, data).string());
  EXPECT_EQ(FilesBelow(data), left);
  EXPECT_EQ(KeyValue(ReadFile(TFileManagerMenus::EntryFiles("Vastmere")[1]), "X-KDE-Submenu"), "");
}

// Sends awkward paths through the whole chain: menu file, Exec expansion, launcher mode and the
// program it starts, which must receive them unchanged except that a relative path becomes
// absolute.
TEST_F(ContextMenuTest, ExecLineStartsTheProgramOnExactlyTheSelectedPaths) {
  const std::string folder = fTemp.Path();
  // The selection ends with a relative path, which resolves against the working folder.
  ASSERT_EQ(::chdir(folder.c_str()), 0);
  // The names hold what one of the layers could misread: blanks, quotes, shell substitutions, a
  // line break, a leading dash, bytes that are not UTF-8, backslashes and field codes.
  const std::vector<std::string> names = {"with blank", "quote\"d 'x'", "cost $HOME `id`", "line\nbreak", "-leading",
                                          std::string("bytes \xff\xfe"), "back\\slash %F %%"};
  std::vector<std::string> selection;
  for (const std::string& name : names) {
    fs::create_directories(folder + "/" + name);
    selection.push_back(folder + "/" + name);
  }
  selection.push_back("-leading");
  std::vector<std::string> expected = selection;
  // The launcher hands the relative path on as an absolute one, so its leading dash cannot be
  // taken for a switch.
  expected.back() = folder + "/-leading";

  // The program the entries start records its arguments, one NUL after each.
  const std::string recorder = fTemp.File("record");
  // The script writes to a side file and renames it when done, so the waiting loop below cannot
  // read a half-written record.
  std::ofstream(recorder) << "#!/bin/sh\nfor a; do printf '%s\\0' \"$a\"; done > \"$0.part\"\nmv \"$0.part\" \"$0.out\"\n";
  ::chmod(recorder.c_str(), 0755);
  WriteProductEntries(recorder);
  // Stands in the Exec lines alone and is not started. The script is what the entries in the
  // settings name, and so what the launcher mode runs.
  const std::string launcher = "/opt/my $tools/100% vastmere";
  TFileManagerMenus::Refresh(launcher);

  for (const char* entry : {"Vastmere", "Vastmere_Rename"}) {
    std::vector<std::string> execs;
    for (const std::string& file : TFileManagerMenus::EntryFiles(entry)) execs.push_back(KeyValue(ReadFile(file), "Exec"));
    // The three formats share one Exec value, so expanding the first one covers them.
    ASSERT_EQ(execs[1], execs[0]);
    ASSERT_EQ(execs[2], execs[0]);
    const std::vector<std::string> argv = ExpandExec(execs[0], selection);
    ASSERT_GE(argv.size(), 3u) << execs[0];
    EXPECT_EQ(argv[0], launcher);
    EXPECT_EQ(argv[1], "-CONTEXTMENUCOMMAND");
    // Position 2 holds the entry's name, which the launcher call below puts to use; the paths
    // start at 3.
    EXPECT_EQ(std::vector<std::string>(argv.begin() + 3, argv.end()), selection);

    // Clears the record of the round before, which would otherwise end the waiting at once.
    fs::remove(recorder + ".out");
    ASSERT_EQ(RunContextMenuCommand(std::vector<std::string>(argv.begin() + 2, argv.end())), 0);
    // The script runs as a process of its own, so its record may come later than the launcher's
    // return. The loop waits up to 2000 times 10 ms, or 20 seconds.
    for (int i = 0; i < 2000 && !fs::exists(recorder + ".out"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::vector<std::string> started = SplitAtNul(ReadFile(recorder + ".out"));
    if (std::string(entry) == "Vastmere") {
      // This entry does not import its paths, so they arrive directly after its switch.
      std::vector<std::string> scan = {"-SCAN"};
      scan.insert(scan.end(), expected.begin(), expected.end());
      EXPECT_EQ(started, scan);
      continue;
    }
    // The two switches and the name of the list; the paths themselves are in the file.
    ASSERT_EQ(started.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(started.begin(), started.begin() + 2), (std::vector<std::string>{"-RENAMER", "-IMPORT"}));
    const std::string list = started[2];
    EXPECT_EQ(fs::path(list).parent_path(), fs::path(fTemp.File("runtime")));
    EXPECT_TRUE(TPathListFile::IsHandedOver(list));
    struct stat info {};
    ASSERT_EQ(::lstat(list.c_str(), &info), 0);
    // The list names the user's files, so nobody else may read it.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(SplitAtNul(ReadFile(list)), expected);
  }
  // Leaves the temporary folder before it is deleted.
  ASSERT_EQ(::chdir("/"), 0);
}

// Covers the launcher's refusals, the paths that look like switches and the test for handed-over
// lists.
TEST_F(ContextMenuTest, LauncherRefusesWhatTheEntryDoesNotTake) {
  WriteProductEntries("/nonexistent/vastmere");
  std::vector<std::vector<std::string>> started;
  // Takes the place of the real process start and reports success, so the program in the entries
  // need not exist.
  TProcess::SetStarter([&](const std::vector<std::string>& pArgv, bool, const std::string&) {
    started.push_back(pArgv);
    return true;
  });
  // The rename entry takes two items or more. The next two calls name an unknown entry and no
  // entry at all.
  EXPECT_EQ(RunContextMenuCommand({"Vastmere_Rename", "/one"}), 1);
  EXPECT_EQ(RunContextMenuCommand({"Unknown", "/one"}), 1);
  EXPECT_EQ(RunContextMenuCommand({}), 1);
  EXPECT_TRUE(started.empty());
  // Names two words as switches of the started program, so that just the paths spelled like these
  // are rewritten.
  TCustomExplorerCommand::SetSwitchNameTest([](const std::string& pName) { return pName == "SCAN" || pName == "NOGUI"; });
  EXPECT_EQ(RunContextMenuCommand({"Vastmere", "/SCAN", "/", "/home", "/NOGUI=1"}), 0);
  // Both hooks are static and would carry over into later tests.
  TCustomExplorerCommand::SetSwitchNameTest(nullptr);
  TProcess::SetStarter(nullptr);
  // A top folder named like a switch stays a path for the started program.
  ASSERT_EQ(started.size(), 1u);
  // "/SCAN" becomes "/./SCAN", the same folder in a spelling that is no switch. "/NOGUI=1" shows
  // that the part before the equals sign is what counts, while "/" and "/home" match no switch and
  // stay as they are.
  EXPECT_EQ(started[0], (std::vector<std::string>{"/nonexistent/vastmere", "-SCAN", "/./SCAN", "/", "/home", "/./NOGUI=1"}));

  // A list of another name, or a link in its place, is not the launcher's.
  const std::string runtime = fTemp.File("runtime");
  // "user" has four characters where the names from Create end in six.
  std::ofstream(runtime + "/vastmere-paths-user") << "x";
  std::ofstream(runtime + "/other.txt") << "x";
  // The link's name fits the pattern with its six characters, so it can only be refused for being
  // a link.
  fs::create_symlink(runtime + "/other.txt", runtime + "/vastmere-paths-LINKED");
  for (const char* name : {"vastmere-paths-user", "vastmere-paths-LINKED", "other.txt"})
    EXPECT_FALSE(TPathListFile::IsHandedOver(runtime + "/" + name)) << name;
}

} // namespace kiv::testing
