// The launcher's menu of the program: every argument of an action's Exec line quoted as the
// Desktop Entry Specification asks (read back word for word); the program's own launcher only for
// an installed copy whose entry the desktop does not see, and only with the user's yes; then it
// lists the recent scans, starts them with -SCAN, and passes desktop-file-validate.
#include "app/main/window/tests/MainWindowTestSupport.h"
#include "testsupport/Kiv.Test.FixtureTree.h"

#include "ui/controls/Kiv.JumpList.h"
#include "testsupport/Kiv.Test.Run.h"
#include "options/Vastmere.Options.h"
#include "app/main/window/Vastmere.Presenter.JumpList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

using namespace kiv;
using namespace kiv::window_test;
using namespace kiv::scan_test;
using namespace std::chrono_literals;

namespace {

// An Exec value read back as a launcher does: string escapes first, then the quoting rules.
std::vector<std::string> ExecWords(const std::string& pValue) {
  std::string unescaped;
  for (size_t i = 0; i < pValue.size(); ++i) {
    if (pValue[i] == '\\' && i + 1 < pValue.size() && pValue[i + 1] == '\\') ++i;
    unescaped += pValue[i];
  }
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, any = false;
  for (size_t i = 0; i < unescaped.size(); ++i) {
    const char c = unescaped[i];
    if (c == '%' && i + 1 < unescaped.size() && unescaped[i + 1] == '%') {
      word += unescaped[++i];
    } else if (quoted) {
      if (c == '\\' && i + 1 < unescaped.size()) word += unescaped[++i];
      else if (c == '"') quoted = false;
      else word += c;
    } else if (c == '"') {
      quoted = any = true;
    } else if (c == ' ') {
      if (any || !word.empty()) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word += c;
    }
  }
  if (any || !word.empty()) words.push_back(word);
  return words;
}

std::string ReadText(const std::string& pPath) {
  std::ifstream in(pPath);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The Exec value of the action named pName; empty when there is none.
std::string ExecOfAction(const std::string& pText, const std::string& pName) {
  const size_t name = pText.find("\nName=" + pName + "\n");
  if (name == std::string::npos) return {};
  const size_t exec = pText.find("\nExec=", name);
  const size_t end = pText.find('\n', exec + 1);
  return pText.substr(exec + 6, end - exec - 6);
}

TEST(JumpList, EveryArgumentIsOneWordOfTheExecLine) {
  struct TCase {
    std::string Argument;
    std::string Quoted;
  } cases[] = {
      {"/srv/data", "/srv/data"},
      {"/home/anna/two words", "\"/home/anna/two words\""},
      {"a\"b$c`d\\e", "\"a\\\"b\\$c\\`d\\\\e\""},
      {"100%", "100%%"},
      {"%f", "%%f"},
      {"it's;here&there|(x)", "\"it's;here&there|(x)\""},
      {"", "\"\""},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(TKivJumpList::QuoteExecArgument(c.Argument), c.Quoted) << c.Argument;
    TKivJumpList::UpdateCategory("Test", {TKivJumpListItem{"Entry", "/opt/my tools/vastmere", {"-SCAN", c.Argument}, {}, 0}});
    const std::string exec = ExecOfAction(TKivJumpList::DesktopEntryText(), "Entry");
    EXPECT_EQ(ExecWords(exec), (std::vector<std::string>{"/opt/my tools/vastmere", "-SCAN", c.Argument})) << exec;
  }
  // A path with a line break cannot be one: its entry is left out.
  TKivJumpList::UpdateCategory("Test", {TKivJumpListItem{"Entry", "/usr/bin/vastmere", {"-SCAN", "/a\nb"}, {}, 0}});
  EXPECT_EQ(TKivJumpList::DesktopEntryText().find("Name=Entry"), std::string::npos);
  TKivJumpList::ClearJumpList();
}

TEST(JumpList, TheBudgetSharesTheEntriesBetweenScansAndSearches) {
  struct TCase {
    int Paths, Searches, ShownPaths, ShownSearches;
  } cases[] = {{2, 1, 2, 1}, {8, 8, 5, 5}, {2, 8, 2, 7}, {8, 3, 6, 3}};
  for (const TCase& c : cases) {
    int paths = -1, searches = -1;
    TJumpListPresenter::ShownNumbers(c.Paths, c.Searches, paths, searches);
    EXPECT_EQ(paths, c.ShownPaths) << c.Paths << " " << c.Searches;
    EXPECT_EQ(searches, c.ShownSearches) << c.Paths << " " << c.Searches;
  }
}

// The environment of one test, given back at its end.
class TScopedEnvironment {
public:
  TScopedEnvironment(const char* pName, const std::string& pValue) : fName(pName) {
    if (const char* saved = std::getenv(pName)) fSaved = saved;
    setenv(pName, pValue.c_str(), 1);
  }
  ~TScopedEnvironment() {
    if (fSaved) setenv(fName, fSaved->c_str(), 1);
    else unsetenv(fName);
  }

private:
  const char* fName;
  std::optional<std::string> fSaved;
};

void Write(const std::string& pPath, const std::string& pText) {
  std::filesystem::create_directories(std::filesystem::path(pPath).parent_path());
  std::ofstream(pPath) << pText;
}

// The program's own launcher only where the installed one is out of the desktop's sight, and never
// in place of an entry that is not the program's own.
TEST(JumpList, OnlyAnInstalledCopyWhoseEntryTheDesktopDoesNotSeeKeepsALauncher) {
  TFixtureTree tree;
  const TScopedEnvironment data("XDG_DATA_HOME", tree.Path() + "/home-data");
  const TScopedEnvironment dirs("XDG_DATA_DIRS", tree.Path() + "/system");
  const std::string entry = "[Desktop Entry]\nType=Application\nName=Vastmere\nExec=vastmere\n";
  Write(tree.Path() + "/opt/bin/vastmere", "");
  Write(tree.Path() + "/opt/share/applications/vastmere.desktop", entry);
  Write(tree.Path() + "/build/app/main/vastmere", "");
  Write(tree.Path() + "/build/bin/vastmere", "");
  Write(tree.Path() + "/build/bin/CMakeCache.txt", "");
  Write(tree.Path() + "/build/share/applications/vastmere.desktop", entry);
  Write(tree.Path() + "/usr/bin/vastmere", "");
  Write(tree.Path() + "/usr/share/applications/vastmere.desktop", entry);
  struct TCase {
    const char* Program;
    const char* UserEntry; // nullptr: none
    bool SystemEntry;
    bool Supported;
  } cases[] = {
      {"/opt/bin/vastmere", nullptr, false, true},         {"/opt/bin/vastmere", "own", false, true},
      {"/opt/bin/vastmere", "installed", false, false},    {"/opt/bin/vastmere", nullptr, true, false},
      {"/build/app/main/vastmere", nullptr, false, false}, {"/build/bin/vastmere", nullptr, false, false},
      {"/usr/bin/vastmere", nullptr, true, false},
  };
  const std::string user = TKivJumpList::DesktopFilePath();
  for (const TCase& c : cases) {
    std::filesystem::remove(user);
    std::filesystem::remove_all(tree.Path() + "/system");
    if (c.SystemEntry) Write(tree.Path() + "/system/applications/vastmere.desktop", entry);
    if (c.UserEntry) {
      TKivJumpList::UpdateCategory("Test", {TKivJumpListItem{"Entry", "/opt/bin/vastmere", {"-SCAN", "/srv"}, {}, 0}});
      Write(user, std::string(c.UserEntry) == "own" ? TKivJumpList::DesktopEntryText() : entry);
    }
    const std::string program = tree.Path() + c.Program;
    EXPECT_EQ(TKivJumpList::IsJumpListSupported(program), c.Supported)
        << c.Program << " " << (c.UserEntry ? c.UserEntry : "-") << " " << c.SystemEntry;
    // An entry that is not the program's own is neither rewritten nor removed.
    if (c.UserEntry && std::string(c.UserEntry) == "installed") {
      TKivJumpList::UpdateCategory("Test", {TKivJumpListItem{"Other", program, {}, {}, 0}});
      TKivJumpList::ClearJumpList();
      EXPECT_EQ(ReadText(user), entry);
    }
  }
  TKivJumpList::ClearJumpList();
}

// A copy in a build folder keeps no launcher, even after scans; an installed copy keeps one only
// once the user has said yes, with both scans and the search window's entries, and it validates.
TEST(JumpList, AfterTwoScansTheLauncherOffersBothOnlyWithTheUsersYes) {
  TFixtureTree tree;
  tree.Dir("two words");
  tree.File("two words/a.txt", 100);
  tree.Dir("cost $5 & 100%");
  tree.File("cost $5 & 100%/b.txt", 200);
  const std::string first = tree.At("two words"), second = tree.At("cost $5 & 100%");
  const TScopedEnvironment data("XDG_DATA_HOME", tree.Path() + "/home-data");
  const TScopedEnvironment dirs("XDG_DATA_DIRS", tree.Path() + "/system");
  Ref<TGlobalOptions> options = TGlobalOptions::Instance();
  const TContextMenuEntries chosen = options->GetContextMenuEntries();
  options->SetContextMenuEntries({TContextMenuEntry::Main, TContextMenuEntry::FileSearch});
  options->ClearRecentlyScannedPaths();
  const std::string file = TKivJumpList::DesktopFilePath();
  std::filesystem::remove(file);
  {
    TMainForm form;
    for (const std::string& path : {first, second}) {
      form.ScanPaths({path});
      Ref<IHierarchicalRoot> root;
      ASSERT_TRUE(PumpUntil([&] {
        root = form.Roots()->FindRootByPath(path + "/");
        return root && Idle(root);
      }));
    }
    form.close();
  }
  EXPECT_FALSE(std::filesystem::exists(file)) << "the test program lies in a build folder";

  const std::string program = tree.Path() + "/opt/bin/vastmere";
  Write(program, "");
  Write(tree.Path() + "/opt/share/applications/vastmere.desktop", "[Desktop Entry]\n");
  auto update = [&](bool pWanted) {
    options->SetContextMenuEntries(pWanted ? TContextMenuEntries{TContextMenuEntry::Main}
                                           : TContextMenuEntries{TContextMenuEntry::None});
    Ref<TJumpListPresenter> presenter = Make<TJumpListPresenter>();
    presenter->Executable = program;
    presenter->UpdateJumpList();
    return presenter;
  };
  Ref<TJumpListPresenter> refused = update(false);
  EXPECT_EQ(refused->State(), TJumpListState::Disabled);
  EXPECT_FALSE(std::filesystem::exists(file));
  Ref<TJumpListPresenter> presenter = update(true);
  EXPECT_EQ(presenter->State(), TJumpListState::Full);
  EXPECT_TRUE(PumpUntil(
      [&] {
        const std::string text = ReadText(file);
        return text.find(first) != std::string::npos && text.find("Scan " + second) != std::string::npos;
      },
      10s))
      << ReadText(file);
  const std::string text = ReadText(file);
  for (const std::string& path : {first, second}) {
    std::vector<std::string> words = ExecWords(ExecOfAction(text, "Scan " + path + "/"));
    if (words.empty()) words = ExecWords(ExecOfAction(text, "Scan " + path));
    ASSERT_EQ(words.size(), 3u) << text;
    EXPECT_EQ(words[0], program);
    EXPECT_EQ(words[1], "-SCAN");
    EXPECT_EQ(std::filesystem::path(words[2]).lexically_normal(), std::filesystem::path(path + "/").lexically_normal());
  }
  EXPECT_FALSE(ExecOfAction(text, "Find Files").empty());
  EXPECT_FALSE(ExecOfAction(text, "Analyze Disk Space").empty());
  // The scans come before the search window's entries.
  EXPECT_LT(text.find("Name=Scan "), text.find("Name=Find Files"));
  ASSERT_TRUE(std::filesystem::exists("/usr/bin/desktop-file-validate"))
      << "desktop-file-validate (desktop-file-utils) is missing";
  EXPECT_TRUE(test::RunProgram({"desktop-file-validate", file})) << text;
  // A no taken back removes the program's own launcher.
  update(false);
  EXPECT_FALSE(std::filesystem::exists(file));
  options->ClearRecentlyScannedPaths();
  options->SetContextMenuEntries(chosen);
}

} // namespace
