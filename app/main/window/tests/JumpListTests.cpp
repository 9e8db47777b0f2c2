// The launcher's menu of the program: every argument of an action's Exec line quoted as the
// Desktop Entry Specification asks (read back word for word), and after two scans in the window
// the desktop entry lists both, starts them with -SCAN, and passes desktop-file-validate.
#include "app/main/window/tests/MainWindowTestSupport.h"
#include "testsupport/Kiv.Test.FixtureTree.h"

#include "ui/controls/Kiv.JumpList.h"
#include "testsupport/Kiv.Test.Run.h"
#include "options/Vastmere.Options.h"
#include "app/main/window/Vastmere.Presenter.JumpList.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

TEST(JumpList, AfterTwoScansTheLauncherOffersBothAndTheEntryValidates) {
  TFixtureTree tree;
  tree.Dir("two words");
  tree.File("two words/a.txt", 100);
  tree.Dir("cost $5 & 100%");
  tree.File("cost $5 & 100%/b.txt", 200);
  const std::string first = tree.At("two words"), second = tree.At("cost $5 & 100%");
  Ref<TGlobalOptions> options = TGlobalOptions::Instance();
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
    EXPECT_TRUE(PumpUntil([&] {
      const std::string text = ReadText(file);
      return text.find(first) != std::string::npos && text.find("Scan " + second) != std::string::npos;
    }, 10s)) << ReadText(file);
    form.close();
  }
  const std::string text = ReadText(file);
  const std::string program = QCoreApplication::applicationFilePath().toStdString();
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
  if (!std::filesystem::exists("/usr/bin/desktop-file-validate")) GTEST_SKIP() << "desktop-file-utils missing";
  EXPECT_TRUE(test::RunProgram({"desktop-file-validate", file})) << text;
  options->ClearRecentlyScannedPaths();
}

} // namespace
