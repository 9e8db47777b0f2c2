// The programs offered for a file's type from desktop entries in data folders of a test, and the
// argument vectors they are started with.
#include "shell/controls/Kiv.Shell.OpenWith.h"
#include "shell/namespace/Kiv.Shell.Platform.Namespace.h"
#include "testsupport/Kiv.Test.TempDir.h"
#include "shell/namespace/KivShellBrowser.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace kiv;

// Checks how TKivOpenWith finds programs and builds their command lines. The fixture lays out one
// user data folder, two system data folders and a configuration folder, and points the XDG
// variables at them; ApplicationsFor then has to merge their desktop entries, caches, defaults and
// removals into one ordered list. CommandLine and Open are given applications built in place, so
// they do not depend on those files. The launcher and the environment belong to the whole process,
// and TearDown resets both.
class OpenWith : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME"})
      fSaved.emplace_back(name, std::getenv(name) ? std::getenv(name) : "");
    TShellNamespace::ReloadLocations([&] {
      setenv("XDG_DATA_HOME", fRoot.File("home").c_str(), 1);
      setenv("XDG_DATA_DIRS", (fRoot.File("one") + ":" + fRoot.File("two")).c_str(), 1);
      setenv("XDG_CONFIG_HOME", fRoot.File("config").c_str(), 1);
    });
    // The extra lines go before the action group, so they belong to the main entry. The action's
    // Name=Other must not replace the program's name.
    auto app = [this](const std::string& pPath, const std::string& pName, const std::string& pExtra = {}) {
      fRoot.Write(pPath, "[Desktop Entry]\nType=Application\nName=" + pName + "\nExec=" + pName + " %f\n" + pExtra +
                             "[Desktop Action x]\nName=Other\n");
    };
    app("home/applications/viewer.desktop", "viewer");
    app("one/applications/editor.desktop", "editor");
    // Same Id as the entry in folder "one", which is listed earlier in XDG_DATA_DIRS, so the name
    // "shadowed" must not turn up.
    app("two/applications/editor.desktop", "shadowed");
    // An entry in a subfolder has the folder in its Id, joined by a dash: vendor/paint.desktop is
    // vendor-paint.desktop in the cache below.
    app("two/applications/vendor/paint.desktop", "paint");
    app("two/applications/hidden.desktop", "hidden", "Hidden=true\n");
    app("two/applications/absent.desktop", "absent", "TryExec=/nonexistent/program\n");
    app("two/applications/dropped.desktop", "dropped");
    fRoot.Write("one/applications/mimeinfo.cache", "[MIME Cache]\nimage/png=editor.desktop;hidden.desktop;\n");
    fRoot.Write("two/applications/mimeinfo.cache",
                "[MIME Cache]\nimage/png=vendor-paint.desktop;absent.desktop;editor.desktop;dropped.desktop;\n");
    fRoot.Write("two/applications/defaults.list", "[Default Applications]\nimage/png=viewer.desktop\n");
    fRoot.Write("config/mimeapps.list", "[Removed Associations]\nimage/png=dropped.desktop;\n");
  }
  void TearDown() override {
    TShellNamespace::ReloadLocations([&] {
      for (const auto& [name, value] : fSaved)
        if (value.empty()) unsetenv(name.c_str());
        else setenv(name.c_str(), value.c_str(), 1);
    });
    // The last test's launcher refers to a local variable of that test, so it must not stay set
    // after the test ends.
    TCorvanel::SetLauncher(nullptr);
  }

  test::TTempDir fRoot{"kiv-openwith"};
  std::vector<std::pair<std::string, std::string>> fSaved;
};


TEST_F(OpenWith, TheDefaultComesFirstThenTheCachesInDataFolderOrder) {
  std::vector<std::string> names;
  for (const TKivDesktopApplication& application : TKivOpenWith::ApplicationsFor("image/png"))
    names.push_back(application.Id + "=" + application.Name);
  // The first data folder's entry wins; hidden, missing programs and removed associations are left out.
  EXPECT_EQ(names, (std::vector<std::string>{"viewer.desktop=viewer", "editor.desktop=editor", "vendor-paint.desktop=paint"}));
  EXPECT_TRUE(TKivOpenWith::ApplicationsFor("application/x-unknown-to-all").empty());
  // A kind of PNG gets its own programs first, then those of PNG; every text type those of plain text.
  fRoot.Write("one/mime/subclasses", "image/x-apng image/png\n");
  // Replaces the folder's earlier cache without another ReloadLocations, so the next lookup has to
  // notice the changed file.
  fRoot.Write("one/applications/mimeinfo.cache", "[MIME Cache]\nimage/png=editor.desktop;\nimage/x-apng=paint.desktop;\ntext/plain=viewer.desktop;\n");
  fRoot.Write("one/applications/paint.desktop", "[Desktop Entry]\nType=Application\nName=apng\nExec=apng %f\n");
  names.clear();
  for (const TKivDesktopApplication& application : TKivOpenWith::ApplicationsFor("image/x-apng")) names.push_back(application.Id);
  // The type's own paint.desktop comes first, then the PNG list in its order: the default, folder
  // "one", folder "two".
  EXPECT_EQ(names, (std::vector<std::string>{"paint.desktop", "viewer.desktop", "editor.desktop", "vendor-paint.desktop"}));
  // Asserted because front() on an empty vector is undefined. No cache names text/x-csrc, so
  // viewer.desktop can come just from text/plain.
  ASSERT_FALSE(TKivOpenWith::ApplicationsFor("text/x-csrc").empty());
  EXPECT_EQ(TKivOpenWith::ApplicationsFor("text/x-csrc").front().Id, "viewer.desktop");
  EXPECT_EQ(TKivOpenWith::MimeTypeOf(fRoot.Path()), "inode/directory");
}

TEST_F(OpenWith, TheExecLineBecomesAnArgumentVector) {
  struct TCase {
    const char* Exec;
    std::vector<std::string> Argv;
  };
  // The blank and the semicolon would split a line given to a shell; here each path has to stay
  // one argument.
  const std::vector<std::string> files = {"/tmp/a b.png", "/tmp/c;rm -rf.png"};
  // %f and %u take the first file, %F and %U take both, and the u forms become percent-encoded
  // file URLs. In these rows %i, %c and %k leave no argument, %% gives one percent sign, a line
  // without a file code gets no file, and an unclosed quote gives an empty vector.
  const TCase cases[] = {
      {"gimp %f", {"gimp", "/tmp/a b.png"}},
      {"gimp %F", {"gimp", "/tmp/a b.png", "/tmp/c;rm -rf.png"}},
      {"gimp %U", {"gimp", "file:///tmp/a%20b.png", "file:///tmp/c%3Brm%20-rf.png"}},
      {"gimp --file=%u", {"gimp", "--file=file:///tmp/a%20b.png"}},
      {"\"/opt/my app/run\" %i %c %k --x %F", {"/opt/my app/run", "--x", "/tmp/a b.png", "/tmp/c;rm -rf.png"}},
      {"sh -c \"echo \\\"\\$1\\\"\" 100%% %f", {"sh", "-c", "echo \"$1\"", "100%", "/tmp/a b.png"}},
      {"viewer", {"viewer"}},
      {"broken \"quote", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Exec);
    EXPECT_EQ(TKivOpenWith::CommandLine({"x.desktop", "x", c.Exec, "", ""}, files), c.Argv);
  }
}

TEST_F(OpenWith, AProgramForOneFileStartsOncePerFile) {
  std::vector<std::vector<std::string>> started;
  // Records each argument vector and reports success, so no program is started.
  TCorvanel::SetLauncher([&](const std::vector<std::string>& pArgv, const std::string&) {
    started.push_back(pArgv);
    return true;
  });
  EXPECT_TRUE(TKivOpenWith::Open({"x.desktop", "x", "view %f", "", ""}, {"/a", "/b"}));
  EXPECT_TRUE(TKivOpenWith::Open({"x.desktop", "x", "view %F", "", ""}, {"/a", "/b"}));
  // Two files give two starts with %f but a single start holding both with %F, three in all.
  EXPECT_EQ(started, (std::vector<std::vector<std::string>>{{"view", "/a"}, {"view", "/b"}, {"view", "/a", "/b"}}));
  // The Exec line cannot be split into arguments, and Open reports that as false.
  EXPECT_FALSE(TKivOpenWith::Open({"x.desktop", "x", "\"unclosed", "", ""}, {"/a"}));
}
