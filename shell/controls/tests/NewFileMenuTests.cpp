// The "New" submenu's entries from a templates folder that user-dirs.dirs names, and the files
// they create in a real folder: free names, the template's content, nothing replaced.
#include "lib/core/Kiv.Exceptions.h"
#include "shell/controls/Kiv.Shell.NewFileMenu.h"
#include "shell/namespace/Kiv.Shell.Platform.Namespace.h"
#include "testsupport/Kiv.Test.TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace kiv;

namespace {

namespace fs = std::filesystem;

// Runs TKivNewFileMenu on real files below a temporary folder. The fixture points the
// configuration at that folder and fills a templates folder; the tests take an entry from Entries,
// hand it to FreeName or CreateIn with a target folder, and read the outcome back from disk. Each
// test has its own fixture object, but the process environment is shared, so what a test changes
// there has to be put back.
std::string Content(const std::string& pPath) {
  std::ifstream in(pPath, std::ios::binary);
  std::stringstream text;
  // A file that cannot be opened gives the same empty string as an empty file.
  text << in.rdbuf();
  return text.str();
}

} // namespace

class NewFileMenu : public ::testing::Test {
protected:
  void SetUp() override {
    // Copied into a string because the pointer from getenv may not survive the setenv below. An
    // unset variable is kept as an empty text, which TearDown turns back into unset.
    fSavedConfig = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    TShellNamespace::ReloadLocations([&] {
      setenv("XDG_CONFIG_HOME", fHome.File("config").c_str(), 1);
      unsetenv("XDG_TEMPLATES_DIR");
    });
    // Written after ReloadLocations has returned, so the tests rely on this file being read later
    // than the reload.
    fHome.Write("config/user-dirs.dirs", "XDG_TEMPLATES_DIR=\"" + fHome.File("Vorlagen") + "\"\n");
    fHome.Write("Vorlagen/Letter.odt", "odt bytes");
    fHome.Write("Vorlagen/Notes.txt", "template text\n");
    // The dot file, the "~" backup and the subfolder are there to be left out: the first test
    // expects Letter and Notes as the sole templates.
    fHome.Write("Vorlagen/.hidden.txt", "x");
    fHome.Write("Vorlagen/Notes.txt~", "backup");
    fs::create_directories(fHome.File("Vorlagen/subfolder"));
    fs::create_directories(fHome.File("target"));
  }
  void TearDown() override {
    TShellNamespace::ReloadLocations([&] {
      if (fSavedConfig.empty()) unsetenv("XDG_CONFIG_HOME");
      else setenv("XDG_CONFIG_HOME", fSavedConfig.c_str(), 1);
    });
  }
  // A missing name is recorded as a failure without ending the test, which goes on with an item
  // that has neither extension nor template.
  static TKivNewFileMenuItem Entry(const std::string& pName) {
    for (const TKivNewFileMenuItem& item : TKivNewFileMenu::Entries())
      if (item.getName() == pName) return item;
    ADD_FAILURE() << pName;
    return {pName, "", ""};
  }

  test::TTempDir fHome{"kiv-newfile"};
  std::string fSavedConfig;
};


TEST_F(NewFileMenu, TheEntriesAreTheEmptyFileThenTheTemplatesByName) {
  std::vector<std::string> names;
  for (const TKivNewFileMenuItem& item : TKivNewFileMenu::Entries())
    names.push_back(item.getName() + "|" + item.getExtension() + "|" + fs::path(item.getTemplate()).filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"New file||", "Letter|.odt|Letter.odt", "Notes|.txt|Notes.txt"}));
  // A templates folder that is the home folder offers no templates.
  const char* savedHome = std::getenv("HOME");
  std::string home = savedHome ? savedHome : "";
  // The configuration still names the same templates folder; just HOME moves onto it, so the one
  // entry left is the empty file.
  TShellNamespace::ReloadLocations([&] { setenv("HOME", fHome.File("Vorlagen").c_str(), 1); });
  EXPECT_EQ(TKivNewFileMenu::Entries().size(), 1u);
  // TearDown restores XDG_CONFIG_HOME alone, so HOME has to be put back here.
  TShellNamespace::ReloadLocations([&] { setenv("HOME", home.c_str(), 1); });
}

TEST_F(NewFileMenu, ANewFileTakesTheFirstFreeNameAndNeverReplacesAnything) {
  const std::string folder = fHome.File("target");
  const TKivNewFileMenuItem notes = Entry("Notes");
  struct TCase {
    const char* Present;
    const char* Created;
  };
  // What is in the folder before (a folder of the name counts too) and the name the file gets.
  const TCase cases[] = {{"", "Notes.txt"},
                         {"Notes.txt", "Notes (1).txt"},
                         {"Notes.txt/,Notes (1).txt", "Notes (2).txt"},
                         {"Notes.txt,Notes (1).txt,Notes (2).txt,Notes (3).txt", "Notes (4).txt"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Present);
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::stringstream present(c.Present);
    // An empty list gives no names at all, so the first case starts from an empty folder and
    // back() is not called on an empty name.
    for (std::string name; std::getline(present, name, ',');) {
      if (name.back() == '/')
        fs::create_directories(folder + "/" + name);
      else
        std::ofstream(folder + "/" + name) << "mine";
    }
    // Asked before CreateIn, which takes the name: afterwards FreeName would have to answer with
    // the next one.
    EXPECT_EQ(TKivNewFileMenu::FreeName(folder, notes), folder + "/" + c.Created);
    EXPECT_EQ(TKivNewFileMenu::CreateIn(folder, notes), folder + "/" + c.Created);
    EXPECT_EQ(Content(folder + "/" + c.Created), "template text\n");
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().filename() != c.Created && entry.is_regular_file()) {
        EXPECT_EQ(Content(entry.path()), "mine");
      }
  }
  // With all five names taken nothing is made and nothing is left behind.
  const size_t before = std::distance(fs::directory_iterator(folder), fs::directory_iterator());
  EXPECT_TRUE(TKivNewFileMenu::FreeName(folder, notes).empty());
  EXPECT_THROW(TKivNewFileMenu::CreateIn(folder, notes), EOSError);
  EXPECT_EQ(static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator())), before);
}

TEST_F(NewFileMenu, AnEmptyFileAndFailuresLeaveNothingBehind) {
  const std::string folder = fHome.File("target");
  const TKivNewFileMenuItem empty = TKivNewFileMenu::Entries().front();
  EXPECT_EQ(TKivNewFileMenu::CreateIn(folder, empty), folder + "/New file");
  EXPECT_EQ(TKivNewFileMenu::CreateIn(folder, empty), folder + "/New file (1)");
  EXPECT_EQ(fs::file_size(folder + "/New file (1)"), 0u);
  // A template that went away and a folder that does not exist are errors.
  TKivNewFileMenuItem gone("Gone", ".txt", fHome.File("Vorlagen/Gone.txt"));
  EXPECT_THROW(TKivNewFileMenu::CreateIn(folder, gone), EOSError);
  EXPECT_THROW(TKivNewFileMenu::CreateIn(fHome.File("missing"), Entry("Letter")), EOSError);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // A directory iterator promises no order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"New file", "New file (1)"}));
}
