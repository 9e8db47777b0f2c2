// Which words of the command line are switches and when the window opens.
#include "app/main/window/Vastmere.Startup.h"

#include <gtest/gtest.h>

#include <map>

using namespace kiv;

// Two tables of cases pin down how the command line is read at startup. The first runs one word at
// a time through the rewriting of slash switches, where a word that is not a known switch must
// come back unchanged, because it may be an absolute path. The second asks for the window decision
// with a made-up environment, handed over as a lookup function, so the outcome does not depend on
// the display the tests run under.
TEST(Startup, ALeadingSlashIsASwitchOnlyForAKnownNameWithoutFurtherSlash) {
  struct TCase {
    const char* Argument;
    // The spelling after the slash is kept even though the name matches in either case: "/nogui"
    // becomes "-nogui", not "-NOGUI".
    const char* Result;
  } cases[] = {
      {"/NOGUI", "-NOGUI"},           {"/nogui", "-nogui"},       {"/MaximumThreads", "-MaximumThreads"},
      {"/SaveSettings", "-SaveSettings"}, {"/home", "/home"},     {"/tmp/tree", "/tmp/tree"},
      {"/NOGUI/", "/NOGUI/"},         {"/NOGUI/x", "/NOGUI/x"},   {"/", "/"},
      {"-NOGUI", "-NOGUI"},           {"relative", "relative"},
      // An attached value may hold any character; the name before it decides.
      {"/PASSWORD=se/cret", "-PASSWORD=se/cret"}, {"/password:x", "-password:x"},
      {"/MaximumThreads=4", "-MaximumThreads=4"}, {"/tmp:x", "/tmp:x"}, {"/NOGUI/x=1", "/NOGUI/x=1"},
      {"/Bogus=1", "/Bogus=1"},
  };
  for (const TCase& c : cases) {
    // The program name goes first, as in argv, so the word under test is at index 1 of the result.
    std::vector<std::string> result =
        TStartup::NormalizeSlashSwitches({"vastmere", c.Argument}, TStartup::IsKnownSwitchOrOption);
    // at() throws if the word was dropped, so a shortened result fails the test instead of reading
    // past the end.
    EXPECT_EQ(result.at(1), c.Result) << c.Argument;
    EXPECT_EQ(result.at(0), "vastmere");
  }
}

TEST(Startup, TheWindowOpensOnADisplayUnlessTheRunIsUnattended) {
  using TEnv = std::map<std::string, std::string>;
  struct TCase {
    // A variable left out here is looked up as null, while {"DISPLAY", ""} yields an empty string;
    // both must count as having no display.
    TEnv Environment;
    std::vector<std::string> Arguments;
    bool Window;
  } cases[] = {
      {{}, {}, false},
      {{{"DISPLAY", ""}}, {}, false},
      {{{"DISPLAY", ":0"}}, {}, true},
      {{{"WAYLAND_DISPLAY", "wayland-0"}}, {}, true},
      {{{"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "offscreen"}}, {}, false},
      {{{"DISPLAY", ":0"}}, {"/tmp/tree"}, true},
      {{{"DISPLAY", ":0"}}, {"-MaximumThreads", "4", "/tmp/tree"}, true},
      {{{"DISPLAY", ":0"}}, {"-NOGUI"}, false},
      {{{"DISPLAY", ":0"}}, {"-embedding"}, false},
      {{{"DISPLAY", ":0"}}, {"/tmp/tree", "-xml", "/tmp/out.xml"}, false},
      // The window writes the reports and mails of the targets it scans.
      {{{"DISPLAY", ":0"}}, {"/tmp/tree", "-CSV", "/tmp/out.csv"}, true},
      {{{"DISPLAY", ":0"}}, {"/tmp/tree", "-EMAIL", "a@b", "-EXCEL"}, true},
      {{{"DISPLAY", ":0"}}, {"/tmp/tree", "-CSV", "/tmp/out.csv", "-NOGUI"}, false},
      {{{"DISPLAY", ":0"}}, {"-CSV", "/tmp/out.csv"}, false},
      {{{"DISPLAY", ":0"}}, {"/tmp/tree", "-CSV", "/tmp/out.csv", "-TREEMAP", "/tmp/t.png"}, false},
      // A saved scan alone opens in the window; named with an export, it is exported without one.
      {{{"DISPLAY", ":0"}}, {"-OPEN", "/tmp/scan.xml"}, true},
      {{{"DISPLAY", ":0"}}, {"-open", "/tmp/scan.xml", "-SORTBY", "Name", "-EXPAND", "2"}, true},
      {{{"DISPLAY", ":0"}}, {"/tmp/scan.xml"}, true},
      {{{"DISPLAY", ":0"}}, {"-OPEN", "/tmp/scan.xml", "-CSV", "/tmp/out.csv"}, false},
      {{{"DISPLAY", ":0"}}, {"-CSV", "/tmp/out.csv", "-OPEN", "/tmp/scan.xml"}, false},
      {{{"DISPLAY", ":0"}}, {"-OPEN", "/tmp/scan.xml", "-PIECHART", "/tmp/pie.png"}, false},
      {{{"DISPLAY", ":0"}}, {"-OPEN", "/tmp/scan.xml", "-NOGUI"}, false},
      {{{"DISPLAY", ":0"}}, {"-version"}, true},
      // The file-search window, whose "-SCAN" names the folder to search.
      {{{"DISPLAY", ":0"}}, {"-SEARCH:Start", "-NOSPLASH", "-SCAN", "/tmp/a \"b"}, true},
      {{{"DISPLAY", ":0"}}, {"-search"}, true},
      {{{"DISPLAY", ":0"}}, {"-SEARCH", "-NOGUI"}, false},
      {{}, {"-SEARCH"}, false},
  };
  for (const TCase& c : cases) {
    // These arguments skip the slash rewriting, so the rows write their switches with a dash
    // already.
    std::vector<std::string> args = {"vastmere"};
    args.insert(args.end(), c.Arguments.begin(), c.Arguments.end());
    // The returned pointer refers to text held by the case's own map, which outlives the call.
    auto env = [&](const char* pName) -> const char* {
      auto found = c.Environment.find(pName);
      return found == c.Environment.end() ? nullptr : found->second.c_str();
    };
    // The rows have no names, so a failure is identified by its arguments followed by its
    // variables, such as "-NOGUI DISPLAY=:0 ".
    std::string shown;
    for (const auto& a : c.Arguments) shown += a + " ";
    for (const auto& [k, v] : c.Environment) shown += k + "=" + v + " ";
    EXPECT_EQ(TStartup::ShouldOpenMainWindow(args, env), c.Window) << shown;
  }
}
