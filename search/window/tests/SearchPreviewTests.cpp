// The search window's preview pane over a real folder: a content search's hits are marked in the
// preview of the selected result and scrolled to, the pane follows the selection, and hiding it
// empties it.
#include "testsupport/Kiv.Test.Search.h"
#include "search/window/tests/SearchWindowTestSupport.h"

#include "shell/preview/Kiv.Shell.DetailsPane.h"
#include "testsupport/Kiv.Test.Pictures.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "lib/io/Kiv.ZipUtils.h"
#include "ui/ribbon/Kiv.UI.Ribbon.Markup.h"
#include "ui/ribbon/Kiv.UI.Ribbon.h"
#include "ui/controls/Kiv.UI.ToggleControlAction.h"
#include "search/window/Search.Window.Preview.h"
#include "search/window/Search.Window.Ribbon.h"
#include "search/window/Search.Window.h"

#include <QAbstractButton>
#include <QAction>
#include <QTextBlock>

#include <cstdlib>
#include <fstream>

using namespace kiv;
using namespace kiv::search_test;

namespace {

// Runs real searches over three small text files in a temporary folder and checks what the preview
// pane makes of the selected result. A test opens the pane through its toggle action, starts a
// search, pumps events until the results are in, then selects a row by name. Search and preview
// both finish after the calls that start them return, so the tests wait for a condition before
// they read results, text or marks. The files' wording matters, because the expected hit positions
// are counted from it.
class SearchPreview : public ::testing::Test {
protected:
  void SetUp() override {
    PrepareSearchWindowOptions();
    // The hits sit far below the first screen, so that showing them needs scrolling.
    std::string text;
    for (int line = 0; line < 400; ++line) text += "line " + std::to_string(line) + " of the ledger\n";
    // The hit line begins where the text so far ends, and its first invoice follows the four
    // characters of "the ". The text is plain ASCII, so byte counts and character positions agree.
    fFirstHit = static_cast<int32_t>(text.size()) + 4;
    text += "the invoice 42 and the invoice 43\n";
    Write("ledger.txt", text);
    Write("letter.txt", "dear reader, here is invoice 7\n");
    Write("other.txt", "nothing to see\n");
  }
  void Write(const std::string& pName, const std::string& pText) {
    // Binary mode keeps line ends as they are, so the counted positions hold. The temporary stream
    // closes at the end of the statement, so the file is complete on return.
    std::ofstream(fTemp.Path() + "/" + pName, std::ios::binary) << pText;
  }
  std::string Root() { return fTemp.Path(); }
  // Walks the top-level rows and compares the first column; returns null if no row has that name.
  PVirtualNode Row(TSearchForm& pWindow, const std::string& pName) {
    TVirtualStringTreeEx* view = pWindow.ResultView();
    for (PVirtualNode node = view->GetFirst(); node; node = view->GetNextSibling(node))
      if (pWindow.ResultList()->GetCellText(node, 0) == pName) return node;
    return nullptr;
  }
  // Clears the selection first, so that the pane has a single result to follow. The row must
  // already be there, so the tests wait for the search results before calling this.
  void Select(TSearchForm& pWindow, const std::string& pName) {
    TVirtualStringTreeEx* view = pWindow.ResultView();
    view->ClearSelection();
    view->SetSelected(Row(pWindow, pName), true);
  }
  // Null while the preview shows nothing or uses a widget of another kind, so callers test it
  // before use.
  static THighlightableRichEdit* Text(TDetailsPane* pPane) {
    return dynamic_cast<THighlightableRichEdit*>(pPane->Preview()->GetHandlerWidget());
  }
  // Waits until the pane has switched to the given file and has marks. The path is part of the
  // condition, because marks of the file selected before could otherwise pass for the new ones.
  static bool MarksShown(TDetailsPane* pPane, const std::string& pPath) {
    return Pump([&] {
      THighlightableRichEdit* text = Text(pPane);
      return pPane->GetPath() == pPath && text && !text->MarkedHits().empty();
    });
  }

  test::TTempDir fTemp{"kiv-search-preview"};
  int32_t fFirstHit = 0;
};

} // namespace

TEST_F(SearchPreview, AContentSearchsHitsAreMarkedInThePreviewOfTheSelectedResult) {
  // Hits are given as start and length, counted from the first invoice in the ledger and not from
  // the start of the file.
  struct TCase {
    const char* Query;
    std::vector<TTextHit> LedgerHits;
  };
  // In "the invoice 42 and the invoice 43" the second invoice starts 19 characters after the
  // first. The plain word is 7 long; the pattern also takes the space and one digit, which makes
  // 9.
  const TCase cases[] = {
      {"content:invoice", {{0, 7}, {19, 7}}},
      {"content:~inv.ice.[0-9]", {{0, 9}, {19, 9}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Query);
    TSearchForm window;
    window.resize(1100, 700);
    window.show();
    QAction* toggle = window.Action("TogglePreviewPaneAction");
    ASSERT_TRUE(toggle);
    ASSERT_TRUE(toggle->isCheckable());
    // Whatever an earlier run left in the options: hidden, then opened.
    toggle->setChecked(false);
    toggle->trigger();
    TSearchWindowPreview* preview = window.Preview();
    ASSERT_TRUE(preview->IsShown());
    // The panel may get its width only after events have run, so this waits for it.
    EXPECT_TRUE(Pump([&] { return preview->Panel()->width() > 100; })) << preview->Panel()->width();

    window.SetSearchPath(Root());
    window.SetSearchText(c.Query);
    ASSERT_TRUE(window.StartSearch());
    // Two results are expected, because other.txt does not contain the word.
    ASSERT_TRUE(Pump([&] { return !window.IsSearching() && ResultNames(window).size() == 2; }));
    EXPECT_EQ(ResultNames(window), (std::vector<std::string>{"ledger.txt", "letter.txt"}));

    TDetailsPane* pane = preview->Pane();
    Select(window, "ledger.txt");
    ASSERT_TRUE(MarksShown(pane, Root() + "/ledger.txt"));
    THighlightableRichEdit* text = Text(pane);
    std::vector<TTextHit> expected = c.LedgerHits;
    // Turns the relative starts into positions in the whole file.
    for (TTextHit& hit : expected) hit.Start += fFirstHit;
    EXPECT_EQ(text->MarkedHits(), expected);
    // Scrolled to the first hit: its line is in view.
    EXPECT_EQ(text->textCursor().position(), fFirstHit);
    // With 400 lines before it and counting from zero, this is block 400.
    const int line = text->document()->findBlock(fFirstHit).blockNumber();
    EXPECT_GE(text->LastVisibleLine(), line);
    // The top left corner gives the first line in view. Together with the check above, this places
    // the hit's line between the first and the last visible one.
    EXPECT_LE(text->cursorForPosition(QPoint(1, 1)).blockNumber(), line);

    // The next selection shows its own hits.
    Select(window, "letter.txt");
    ASSERT_TRUE(MarksShown(pane, Root() + "/letter.txt"));
    EXPECT_EQ(Text(pane)->MarkedHits().size(), 1u);
    // "dear reader, here is " is 21 characters long, so the hit starts at position 21.
    EXPECT_EQ(Text(pane)->MarkedHits().front().Start, 21);

    // Hidden, the pane lets go of the file.
    toggle->trigger();
    EXPECT_FALSE(preview->IsShown());
    // The pane may drop its file a little after it is hidden, so the empty path is waited for.
    EXPECT_TRUE(Pump([&] { return pane->GetPath().empty(); }));
  }
}

TEST_F(SearchPreview, ANameSearchShowsTheFileWithoutMarks) {
  TSearchForm window;
  window.show();
  window.Action("TogglePreviewPaneAction")->setChecked(true);
  window.SetSearchPath(Root());
  window.SetSearchText("other");
  ASSERT_TRUE(window.StartSearch());
  ASSERT_TRUE(Pump([&] { return !window.IsSearching() && ResultNames(window).size() == 1; }));
  Select(window, "other.txt");
  TDetailsPane* pane = window.Preview()->Pane();
  // Waiting for the text itself shows that the file has loaded, so the missing marks below are not
  // just a preview that is still on its way.
  ASSERT_TRUE(Pump([&] { return Text(pane) && Text(pane)->Text() == "nothing to see\n"; }));
  EXPECT_TRUE(Text(pane)->MarkedHits().empty());
  EXPECT_EQ(pane->GetHeaderText(), Root() + "/other.txt");
}

// The View tab's "Preview pane" is the toggle: a click shows the pane, another hides it.
TEST_F(SearchPreview, TheRibbonsViewTabShowsAndHidesThePane) {
  TSearchForm window;
  window.show();
  ASSERT_TRUE(Pump([&] { return window.isVisible(); }));
  QAction* toggle = window.Action("TogglePreviewPaneAction");
  // A hidden pane is the known start, so that the first click shows it and the second hides it.
  toggle->setChecked(false);
  TRibbonMarkupElement element;
  ASSERT_TRUE(SearchRibbonMarkup().TryGetItemByName("TogglePreviewPaneAction", element));
  TSearchWindowRibbon* installed = TSearchWindowRibbon::Of(window);
  ASSERT_TRUE(installed && installed->Ribbon());
  TKivRibbon& ribbon = *installed->Ribbon();
  // Waits until the ribbon's command is tied to the window's own toggle action; a click on the
  // button before that would prove nothing.
  ASSERT_TRUE(Pump([&] { return ribbon.Command(element.ID) && ribbon.Command(element.ID)->Action == toggle; }));
  ASSERT_TRUE(SearchRibbonMarkup().TryGetItemByName("ViewTab", element));
  // The button can't become visible until its tab is the selected one.
  ribbon.SelectTab(element.ID);
  // The lookup of the tab overwrote element, so the command is looked up again.
  ASSERT_TRUE(SearchRibbonMarkup().TryGetItemByName("TogglePreviewPaneAction", element));
  auto* button = qobject_cast<QAbstractButton*>(ribbon.CommandWidget(element.ID));
  ASSERT_TRUE(button);
  ASSERT_TRUE(Pump([&] { return button->isVisible(); }));
  button->click();
  EXPECT_TRUE(window.Preview()->IsShown());
  EXPECT_TRUE(toggle->isChecked());
  button->click();
  EXPECT_FALSE(window.Preview()->IsShown());
}

// An entry the search found inside an archive is shown from a copy of its bytes.
TEST_F(SearchPreview, AnEntryFoundInsideAnArchiveIsShown) {
  test::TTempDir source{"kiv-search-preview-zip"};
  std::ofstream(source.Path() + "/minutes.txt", std::ios::binary) << "minutes of the invoice meeting\n";
  // The source file lies in a folder of its own, outside the searched one. Otherwise the search
  // for its name would find the loose file as well as the entry.
  ASSERT_TRUE(ZipFiles({source.Path() + "/minutes.txt"}, Root() + "/meetings.zip", false, false));
  WindowOptions().SetTraverseContainerFiles(true);
  // Resets the shared option in a destructor, which also runs when a failed ASSERT leaves the test
  // early.
  struct TRestore {
    ~TRestore() { WindowOptions().SetTraverseContainerFiles(false); }
  } restore;
  TSearchForm window;
  window.show();
  window.Action("TogglePreviewPaneAction")->setChecked(true);
  window.SetSearchPath(Root());
  window.SetSearchText("minutes");
  ASSERT_TRUE(window.StartSearch());
  ASSERT_TRUE(Pump([&] { return !window.IsSearching() && ResultNames(window).size() == 1; }));
  Select(window, "minutes.txt");
  TDetailsPane* pane = window.Preview()->Pane();
  ASSERT_TRUE(Pump([&] { return Text(pane) && Text(pane)->Text() == "minutes of the invoice meeting\n"; }));
  // An entry's path is the archive's path followed by the entry's name.
  EXPECT_EQ(pane->GetPath(), Root() + "/meetings.zip/minutes.txt");
  EXPECT_TRUE(Query<TArchiveEntryPreviewHandler>(pane->Preview()->GetActiveHandler()));
}

// A picture for people of the pane beside the results of a content search; run by
// docs/screenshot-search-preview.sh, skipped elsewhere.
TEST_F(SearchPreview, Pictures) {
  if (*test::WhyNoPictures()) GTEST_SKIP() << test::WhyNoPictures();
  TSearchForm window;
  window.resize(1240, 660);
  window.move(20, 20);
  window.show();
  QAction* toggle = window.Action("TogglePreviewPaneAction");
  // Switched off first, so that the trigger below opens the pane whatever state the options left
  // it in.
  toggle->setChecked(false);
  toggle->trigger();
  window.SetSearchPath(Root());
  window.SetSearchText("content:invoice");
  ASSERT_TRUE(window.StartSearch());
  ASSERT_TRUE(Pump([&] { return !window.IsSearching() && ResultNames(window).size() == 2; }));
  // Wide enough to read the lines.
  window.Preview()->ToggleAction()->SetControlWidth(520);
  Select(window, "ledger.txt");
  // The marks have to be there before the picture is taken, since they are what it should show.
  ASSERT_TRUE(MarksShown(window.Preview()->Pane(), Root() + "/ledger.txt"));
  test::Settle(700);
  // The window draws itself into the picture, so nothing is copied from the screen. A failed save
  // returns false and fails the test.
  EXPECT_TRUE(window.grab().save(QString::fromUtf8(std::getenv("KIV_SCREENSHOT_DIR")) + "/search-window-preview-pane.png"));
}
