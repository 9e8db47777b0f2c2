// The shell control helper's completion of typed paths (by its sources) and the file names it
// reads from the clipboard, over a real temporary tree.
#include "ui/controls/Kiv.Clipboard.h"
#include "testsupport/Kiv.Test.TempDir.h"
#include "ui/controls/Kiv.UI.Edit.h"
#include "shell/namespace/KivShellBrowser.h"

#include <QLineEdit>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace kiv;

namespace {

using AC = TKivShellAutoCompleteOption;

// Holds the clipboard in memory: Read returns whatever the test put in Contents, or the last thing
// written.
class THelperClipboard : public IClipboardBackend {
public:
  TMimeContents Contents;
  TMimeContents Read() override { return Contents; }
  void Write(const TMimeContents& pContents) override { Contents = pContents; }
};

} // namespace

TEST(ShellControlHelper, TheSourcesDecideWhatACompletionOffers) {
  test::TTempDir tree("kiv-helper-completion");
  ASSERT_TRUE(tree.Valid());
  // The folder and the file share the stem "notes", so only their kind decides which is offered.
  std::filesystem::create_directories(tree.Path() + "/notes");
  std::ofstream(tree.Path() + "/notes.txt") << "x";
  const QString root = QString::fromStdString(tree.Path()) + "/";
  struct TCase {
    TKivShellAutoCompleteOptions Options;
    bool Completes;
    QStringList Offered;
  } cases[] = {
      {{}, false, {}},
      {{AC::acoFolderOnly}, true, {root + "notes/"}},
      {{AC::acoFileSystem, AC::acoFolderOnly}, true, {root + "notes/"}},
      {{AC::acoFileSystem}, true, {root + "notes/", root + "notes.txt"}},
      {{AC::acoURL}, false, {}},
  };
  // One edit serves all cases in turn, so the last case, acoURL, also shows that a completer set
  // by the case before it is gone again.
  QLineEdit edit;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Offered.join(",").toStdString());
    EXPECT_EQ(TShellControlHelper::EnableAutoComplete(&edit, c.Options), c.Completes);
    auto* completer = dynamic_cast<TFolderCompleter*>(edit.completer());
    ASSERT_EQ(completer != nullptr, c.Completes);
    if (completer) {
      // The completer's own Files flag is passed on, so the entries reflect what the options
      // turned into.
      EXPECT_EQ(TFolderCompleter::Entries(root, false, completer->Files), c.Offered);
    }
  }
}

TEST(ShellControlHelper, ReadsTheFilesOnTheClipboard) {
  // The test keeps its own pointer, so it can change Contents after handing the backend over.
  auto clipboard = std::make_shared<THelperClipboard>();
  SetClipboardBackend(clipboard);
  // Two entries ended by CRLF: %20 is decoded to a space, and the final line break adds no empty
  // third name.
  clipboard->Contents = {{"text/uri-list", "file:///tmp/a%20b.txt\r\nfile:///tmp/c\r\n"}};
  EXPECT_EQ(TShellControlHelper::GetFilenamesFromClipboard(), (std::vector<std::string>{"/tmp/a b.txt", "/tmp/c"}));
  clipboard->Contents = {{"text/plain", "no files here"}};
  EXPECT_TRUE(TShellControlHelper::GetFilenamesFromClipboard().empty());
  // Takes the test's backend out again so that later tests do not read its contents.
  SetClipboardBackend(nullptr);
}
