// Pictures of the pattern editors as users see them, taken under Xvfb by
// docs/screenshot-pattern-editor.sh: the grid, the preview over a small tree and the flat list.
#include "expressions/Kiv.PatternMatchingEx.h"
#include "testsupport/Kiv.Test.TempDir.h"
#include "fileops/dialogs/patterns/Kiv.UI.PatternManager.h"
#include "fileops/dialogs/patterns/Kiv.UI.PatternManagerEx.h"
#include "fileops/dialogs/patterns/Kiv.UI.PatternPreview.h"
#include "testsupport/Kiv.Test.Pictures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace kiv {
namespace {

using test::SavePicture;
using test::Settle;

TEST(PatternPictures, Pictures) {
  // The reason is a C string that is empty when pictures can be taken, so its first character
  // decides whether the test is skipped.
  if (*test::WhyNoPictures()) GTEST_SKIP() << test::WhyNoPictures();
  auto list = Make<TPatternList>(false, TPatternType::ptyInclude, false);
  for (const char* entry : {"(-)*.tmp", "(-)/home/*/.cache/*", "<||*.bak", "(+)/\\.(log|old)$/i", "(+)*.iso", "(-)*~",
                            "(-)*/node_modules/*", "(+)*.mkv", "(+)*.mp4", "<||(-)\"Thumbs.db\"", "(+)/var/lib/docker/*"})
    list->Add(entry, TPatternType::ptyInclude);
  {
    QWidget window;
    window.setWindowTitle("Please configure the patterns here:");
    auto* layout = new QVBoxLayout(&window);
    // The layout hands the manager to the window, which deletes it at the end of the block.
    auto* manager = new TPatternManagerEx;
    manager->SetShowLines(true);
    manager->Assign(Ref<IPatterns>(list.Get()));
    layout->addWidget(manager);
    window.resize(760, 360);
    window.show();
    Settle(300);
    // Selecting the row from code is followed by an explicit UpdateButtons, so the buttons in the
    // picture match the selection.
    manager->GetPatternGridPanel(1)->SetSelected(true);
    manager->UpdateButtons();
    SavePicture(window, "pattern-editor-grid.png");
  }
  {
    // A home of its own, so that the tree shows the generated folders and nothing of this machine.
    test::TTempDir home{"kiv-pictures"};
    for (const char* folder : {"Documents/archive", "Documents/music", "Downloads", "Pictures"})
      std::filesystem::create_directories(home.File(folder));
    for (const char* name : {"notes.txt", "report.txt", "photo.jpg", "setup.iso", "readme.md"})
      home.Write(std::string("Documents/") + name, "x");
    const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    // HOME changes before the form is built and goes back after it has closed. The form is
    // declared after the temporary folder and is therefore destroyed first, while the folder it
    // displays still exists.
    setenv("HOME", home.Path().c_str(), 1);
    TPatternPreviewForm form;
    // With this pattern the two .txt files in Documents are the ones that match; the other files
    // and the folders are there for contrast.
    form.AddPattern(Make<TWildcardPattern>("*.txt", TPatternTargetHelper::ToMetaData(TPatternTarget::ptaFileName),
                                           TPatternType::ptyInclude));
    form.show();
    // Lets pending events run before a folder is selected in the tree.
    Settle(300);
    form.SelectFolder(home.File("Documents"));
    SavePicture(form, "pattern-editor-preview.png");
    form.done(mrCancel);
    setenv("HOME", oldHome.c_str(), 1);
  }
  {
    QWidget window;
    window.setWindowTitle("Patterns");
    auto* layout = new QVBoxLayout(&window);
    auto* patterns = new TKivPatternManager;
    patterns->Assign({"*.tmp", "<||*.bak", "/var/cache/*", "*/node_modules/*"});
    patterns->SetSelected(2, true);
    layout->addWidget(patterns);
    window.resize(460, 240);
    window.show();
    SavePicture(window, "pattern-editor-list.png");
  }
}

} // namespace
} // namespace kiv
