// The search window over a real folder: a search fills the result list and its summary, the
// filter bar narrows the rows and keeps their check marks, the matches are highlighted, the
// status bar tells the counts, and the main window's starter opens the window.
#include "testsupport/Kiv.Test.Search.h"
#include "search/window/tests/SearchWindowTestSupport.h"

#include "presenters/views/Kiv.Presenter.SearchList.h"
#include "presenters/views/Kiv.Presenter.SearchStatus.h"
#include "model/Kiv.RaziRovorAzidodovir.Lists.h"
#include "model/Kiv.RaziRovorAzidodovir.Roots.h"
#include "expressions/Kiv.Search.Syntax.Colorizing.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "testsupport/Kiv.Test.Pictures.h"
#include "ui/frames/filterbar/Kiv.UI.FilterPanelManager.h"
#include "ui/frames/filterbar/Kiv.UI.Filters.h"
#include "export/ui/Kiv.UI.ProgressBar.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/frames/search/Kiv.UI.CustomStyleDropdown.h"
#include "ui/frames/search/Kiv.UI.PathSelectionPanel.h"
#include "ui/controls/Kiv.UI.Statusbar.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "search/window/Search.Window.ResultCommands.h"
#include "search/window/Search.Window.h"
#include "presenters/lists/Kiv.UI.VirtualTreeThumbnailView.h"
#include "history/Vastmere.Ncdu.Json.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cstdlib>

using namespace kiv;
using namespace kiv::search_test;

namespace {

// Turns a view type into the column id that the filter bar, the highlighter and the items'
// formatted text are addressed by in the tests below.
TShellColumnId Col(TViewType pType) { return TMetaDataHelper::FromViewType(pType); }

// Gives each test a fresh folder of six small files and the helpers to search it and read the
// window back. The sizes differ, so that a sum tells which files went into it: the four names
// containing "iso" in either case make 3000 + 5000 + 20 + 7000 = 15020 bytes, while notes.txt and
// readme.md stay out of that search.
class SearchWindow : public ::testing::Test {
protected:
  void SetUp() override {
    // The options are reached through shared instances and not through the fixture, so they are
    // set again before every test; otherwise a value changed by one test would carry over to the
    // next.
    PrepareSearchWindowOptions();
    // The expected texts count in plain bytes, such as "15,020 Bytes". Setting the unit here also
    // undoes the automatic unit that the picture test switches to.
    WindowOptions().SetSizeUnit(TSizeUnit::suByte);
    WriteFile(Root() + "/disc.iso", 3000);
    WriteFile(Root() + "/media/film.ISO", 5000);
    WriteFile(Root() + "/media/notes.txt", 10);
    WriteFile(Root() + "/media/iso-notes.txt", 20);
    WriteFile(Root() + "/backup/old.iso", 7000);
    WriteFile(Root() + "/readme.md", 40);
  }
  std::string Root() { return fTemp.Path(); }

  // The names come back sorted, so comparisons don't depend on the order in which rows arrive. The
  // sort is by byte value, and the expected lists have to be written in that order.
  std::vector<std::string> Names(TSearchForm& pWindow) { return ResultNames(pWindow); }
  // Finds the top-level row whose first column shows exactly this name, case included. The result
  // is null when the row hasn't arrived yet or is filtered out, so callers first wait until the
  // expected names are in the list.
  PVirtualNode Row(TSearchForm& pWindow, const std::string& pName) {
    TVirtualStringTreeEx* view = pWindow.ResultView();
    for (PVirtualNode node = view->GetFirst(); node; node = view->GetNextSibling(node))
      if (pWindow.ResultList()->GetCellText(node, 0) == pName) return node;
    return nullptr;
  }
  // The rows of the view in the mark state, counted by the view itself.
  int32_t RowsIn(TSearchForm& pWindow, TMarkState pState) {
    // Walks the rows one by one instead of asking the summary, which gives an independent number
    // to hold the summary against. A state other than all, checked or selected counts as zero.
    int32_t rows = 0;
    TVirtualStringTreeEx* view = pWindow.ResultView();
    for (PVirtualNode node = view->GetFirst(); node; node = view->GetNextSibling(node))
      if (pState == TMarkState::ms_All || (pState == TMarkState::ms_Checked && view->Checked(node)) ||
          (pState == TMarkState::ms_Selected && view->IsSelected(node)))
        ++rows;
    return rows;
  }
  // Reads a status bar panel by its index: 0 holds the found counter, 1 the checked or selected
  // count, 2 the errors and 3 the state of the search.
  std::string Panel(TSearchForm& pWindow, int pIndex) {
    return pWindow.StatusPresenter()->StatusBar()->Panel(pIndex).GetText();
  }
  // False when the window refuses the start or the search doesn't end within Pump's limit. True
  // says that the search is over, not that its rows are in the list, which is why callers pump a
  // second time for the names or the row count.
  bool RunSearch(TSearchForm& pWindow, const std::string& pText) {
    pWindow.SetSearchPath(Root());
    pWindow.SetSearchText(pText);
    if (!pWindow.StartSearch()) return false;
    return Pump([&] { return !pWindow.IsSearching(); });
  }

  // A member, so it exists before SetUp writes into it and outlives the window, which is a local
  // of the test body.
  test::TTempDir fTemp{"kiv-search-window"};
};

} // namespace

// Takes one window through a whole session: search, check, filter, clear the filter, highlight,
// search again. The steps build on each other, since the marks set at the start are the ones
// looked for after filtering.
TEST_F(SearchWindow, ASearchFillsTheListTheFilterBarNarrowsItAndKeepsTheCheckMarks) {
  TSearchForm window;
  window.show();
  ASSERT_TRUE(RunSearch(window, "iso"));
  const std::vector<std::string> all{"disc.iso", "film.ISO", "iso-notes.txt", "old.iso"};
  ASSERT_TRUE(Pump([&] { return Names(window) == all; })) << Names(window).size();

  // The summary counts exactly the rows by mark state.
  window.ResultView()->SetChecked(Row(window, "disc.iso"), true);
  // The two checked rows are picked so that the later "*.iso" filter hides one of them and keeps
  // the other.
  window.ResultView()->SetChecked(Row(window, "iso-notes.txt"), true);
  window.ResultView()->SetSelected(Row(window, "film.ISO"), true);
  Ref<ISearchResultSummary> summary = window.ResultList()->GetResultSummary();
  for (TMarkState state : {TMarkState::ms_All, TMarkState::ms_Checked, TMarkState::ms_Selected})
    EXPECT_EQ(summary->NumberOfItems(state), RowsIn(window, state)) << static_cast<int>(state);
  // All four hits: 3000 + 5000 + 20 + 7000. The checked ones below are disc.iso and iso-notes.txt,
  // 3000 + 20.
  EXPECT_EQ(summary->SizeOfItems(TMarkState::ms_All), 15020);
  EXPECT_EQ(summary->SizeOfItems(TMarkState::ms_Checked), 3020);

  // "*.iso" in the name filter keeps the images, whatever the case of the extension.
  window.ResultList()->ShowFilterPanel();
  TFilterPanelManager* bar = window.ResultList()->GetFilterPanelManager();
  ASSERT_TRUE(bar);
  TMultiFilterPanel::SetFilterText(bar->ControlOf(Col(TViewType::vt_Name)), "*.iso");
  // The filter takes effect while events are processed, so the shorter list is waited for before
  // anything is counted.
  ASSERT_TRUE(Pump([&] { return Names(window) == std::vector<std::string>{"disc.iso", "film.ISO", "old.iso"}; }))
      << Names(window).size();
  // The summary is fetched anew after filtering. It covers the visible rows: of the two checked
  // ones iso-notes.txt is hidden, which leaves one.
  summary = window.ResultList()->GetResultSummary();
  EXPECT_EQ(summary->NumberOfItems(TMarkState::ms_All), 3);
  EXPECT_EQ(summary->NumberOfItems(TMarkState::ms_Checked), 1);
  EXPECT_TRUE(window.ResultView()->Checked(Row(window, "disc.iso")));

  // The filter cleared, the hidden row is back with its mark.
  TMultiFilterPanel::SetFilterText(bar->ControlOf(Col(TViewType::vt_Name)), "");
  ASSERT_TRUE(Pump([&] { return Names(window) == all; }));
  EXPECT_TRUE(window.ResultView()->Checked(Row(window, "iso-notes.txt")));
  // A row that was never checked must not gain a mark on its way out of the list and back;
  // together with the count of two below, this shows that the marks returned to the right rows.
  EXPECT_FALSE(window.ResultView()->Checked(Row(window, "old.iso")));
  EXPECT_EQ(window.ResultList()->GetResultSummary()->NumberOfItems(TMarkState::ms_Checked), 2);

  // The search's own condition is highlighted in the names.
  Ref<IExpression> expression = window.ResultList()->GetSearchExpression();
  ASSERT_TRUE(expression);
  auto provider = Make<THighlightingProvider>(expression);
  // Looks the item up by name in the result list and asks the provider for its matches in the name
  // column. A name that isn't in the list would leave the item null, so it is called with known
  // hits.
  auto positions = [&](const std::string& pName) {
    Ref<IMetaDataFormatter> item;
    for (const Ref<IHierarchicalObject>& found : window.ResultList()->GetResultList()->ToArray())
      if (found->GetObjectName() == pName) item = Ref<IMetaDataFormatter>(found);
    return provider->GetHighlightPositions(item, Col(TViewType::vt_Name)).Positions;
  };
  using TPairs = std::vector<std::pair<int32_t, int32_t>>;
  // Each pair is a zero-based start and a length: in "disc.iso" the match begins after the five
  // characters "disc.", hence 5 and 3.
  EXPECT_EQ(positions("disc.iso"), (TPairs{{5, 3}}));
  EXPECT_EQ(positions("iso-notes.txt"), (TPairs{{0, 3}}));

  // A new search clears the filter bar's input.
  TMultiFilterPanel::SetFilterText(bar->ControlOf(Col(TViewType::vt_Name)), "*.txt");
  // The filter has to be in force before the next search starts, or its removal would prove
  // nothing.
  ASSERT_TRUE(Pump([&] { return Names(window) == std::vector<std::string>{"iso-notes.txt"}; }));
  ASSERT_TRUE(RunSearch(window, "notes"));
  ASSERT_TRUE(Pump([&] { return Names(window) == std::vector<std::string>{"iso-notes.txt", "notes.txt"}; }))
      << Names(window).size();
  // The names alone can't show that the filter is gone, because both hits of "notes" end in .txt
  // and would pass "*.txt" too. The bar's missing expression settles it.
  EXPECT_FALSE(bar->Expression());
}

// The result list as tiles: the parts of each caption that the search matched are marked, as
// in the rows, until highlighting is switched off. KIV_SCREENSHOT_DIR under Xvfb also saves a
// picture of the window (docs/screenshot-tiles.sh).
TEST_F(SearchWindow, TheTilesMarkTheSearchsMatchesInTheirCaptions) {
  TSearchForm window;
  // The marks are counted from pixels of the grabbed viewport, so the window has to be large
  // enough for all four tiles to lie inside it.
  window.resize(1280, 720);
  window.move(0, 0);
  window.show();
  ASSERT_TRUE(RunSearch(window, "iso"));
  ASSERT_TRUE(Pump([&] { return Names(window).size() == 4; }));
  window.ResultList()->SetThumbnailMode(TThumbnailMode::large);
  TVirtualThumbnailView* tiles = window.ResultList()->GetThumbnailView();
  ASSERT_TRUE(tiles && tiles->isVisible());
  // The pixels are counted on unselected tiles, so that a selection's own colours don't enter into
  // the count.
  window.ResultView()->ClearSelection();
  // The marks' yellow in the caption of a tile: the band below its picture.
  auto marked = [&](const std::string& pName) {
    tiles->viewport()->repaint();
    const QImage shown = tiles->viewport()->grab().toImage();
    const QRect tile = tiles->TileRect(Row(window, pName));
    int count = 0;
    // Starts a few pixels below the picture, which keeps the picture's own colours out of the
    // count; the rest of the tile's height is the caption.
    for (int y = tile.top() + tiles->ThumbnailSize() + 6; y <= tile.bottom(); ++y)
      for (int x = tile.left(); x <= tile.right(); ++x) {
        const QColor pixel(shown.pixel(x, y));
        // Strong red and green with weaker blue is yellow. White fails on its blue of 255 and
        // black text on its red of 0, so neither background nor letters are counted.
        if (pixel.red() > 200 && pixel.green() > 180 && pixel.blue() < 190) ++count;
      }
    return count;
  };
  EXPECT_EQ(tiles->GetHighlighting(), THighlight::hlDefault);
  // The threshold of 20 pixels asks for a real patch of colour in each caption without depending
  // on the font's exact widths.
  for (const char* name : {"disc.iso", "film.ISO", "iso-notes.txt", "old.iso"}) EXPECT_GT(marked(name), 20) << name;
  // The picture is an extra: without the variable, or on another platform than xcb, the test still
  // checks the marks in full.
  if (const char* dir = std::getenv("KIV_SCREENSHOT_DIR"); dir && QGuiApplication::platformName() == "xcb") {
    window.ResultView()->SetSelected(Row(window, "film.ISO"), true);
    test::Settle(700);
    EXPECT_TRUE(window.grab().save(QString::fromUtf8(dir) + "/tiles-search-highlights.png"));
    // Takes back the selection made for the picture, so that the counts below meet the same state
    // as those above.
    window.ResultView()->ClearSelection();
  }
  window.ResultList()->SetHighlighting(THighlight::hlNone);
  EXPECT_EQ(tiles->GetHighlighting(), THighlight::hlNone);
  // Exactly zero here proves that the yellow counted before came from the highlighting and from
  // nothing else in the caption.
  for (const char* name : {"disc.iso", "film.ISO", "iso-notes.txt", "old.iso"}) EXPECT_EQ(marked(name), 0) << name;
  window.ResultList()->SetHighlighting(THighlight::hlDefault);
  window.ResultList()->SetThumbnailMode(TThumbnailMode::disabled);
}

// Holds the panels' texts and widths against known rows: the found counter, the checked or
// selected count, the end message and the error link.
TEST_F(SearchWindow, TheStatusBarTellsTheCounts) {
  TSearchForm window;
  window.show();
  ASSERT_TRUE(RunSearch(window, "iso"));
  ASSERT_TRUE(Pump([&] { return Names(window).size() == 4; }));
  TKivBaseSearchStatusPresenter& status = *window.StatusPresenter();
  // The found counter follows the rows on its own, also when they arrive after the search ended.
  ASSERT_TRUE(Pump([&] { return Panel(window, 0) == " 4 objects found (15,020 Bytes)"; })) << Panel(window, 0);
  // The rows to check and to select, and the text the second panel must then show; an empty text
  // stands for a panel folded to no width.
  struct TCase {
    std::vector<const char*> Checked;
    std::vector<const char*> Selected;
    std::string Second;
  };
  // A single selected row isn't reported, two are (3000 + 7000 = 10,000 bytes). A checked row is
  // reported from the first one on and takes the panel over from the selection: film.ISO checked
  // beside two selected rows gives its 5,000 bytes.
  const std::vector<TCase> cases = {
      {{}, {}, ""},
      {{}, {"disc.iso"}, ""},
      {{}, {"disc.iso", "old.iso"}, "2 objects selected (10,000 Bytes)"},
      {{"film.ISO"}, {"disc.iso", "old.iso"}, "1 objects checked (5,000 Bytes)"},
      {{"film.ISO", "iso-notes.txt"}, {}, "2 objects checked (5,020 Bytes)"},
  };
  for (const TCase& c : cases) {
    TVirtualStringTreeEx* view = window.ResultView();
    // Selection and check marks are independent states of a row, so both are wiped before a case
    // sets its own; otherwise the rows of the previous case would be counted again.
    view->ClearSelection();
    for (PVirtualNode node = view->GetFirst(); node; node = view->GetNextSibling(node)) view->SetChecked(node, false);
    for (const char* name : c.Checked) view->SetChecked(Row(window, name), true);
    for (const char* name : c.Selected) view->SetSelected(Row(window, name), true);
    // Refreshes the panels at once, so the texts can be compared without waiting for the status
    // bar's own update.
    status.UpdateAllPanels();
    EXPECT_EQ(Panel(window, 0), " 4 objects found (15,020 Bytes)");
    EXPECT_EQ(Panel(window, 1), c.Second) << c.Checked.size() << " checked, " << c.Selected.size() << " selected";
    // An empty panel must take no room at all, while a filled one gets at least its default width.
    if (c.Second.empty()) EXPECT_EQ(status.StatusBar()->Panel(1).GetWidth(), 0);
    else EXPECT_GE(status.StatusBar()->Panel(1).GetWidth(), status.GetDefaultPanelWidth(1));
  }
  EXPECT_EQ(Panel(window, 3), "Search finished");

  // No errors: no error panel; the first one makes it a link with the count.
  EXPECT_EQ(status.StatusBar()->Panel(2).GetWidth(), 0);
  // The errors come as an observable list: the presenter is given it while empty and has to notice
  // the later addition by itself. What the entry is doesn't matter here, so a search hit serves as
  // the error.
  Ref<THierarchicalObjectList> errors = TObservableConcurrentList<Ref<IHierarchicalObject>>::CreateList();
  status.SetScanErrors(errors);
  errors->Add(window.ResultList()->GetResultList()->ToArray().front());
  // The panel follows the addition while events are processed, hence the wait instead of a direct
  // comparison.
  ASSERT_TRUE(Pump([&] { return Panel(window, 2) == "1 Errors"; })) << Panel(window, 2);
  EXPECT_TRUE(status.StatusBar()->Panel(2).IsLink());
  EXPECT_EQ(status.StatusBar()->Panel(2).GetWidth(), status.GetDefaultPanelWidth(2));
  // Taking the list away folds the panel at once, with no pumping between the two lines.
  status.SetScanErrors(nullptr);
  EXPECT_EQ(status.StatusBar()->Panel(2).GetWidth(), 0);
}

// Runs a conditional removal with the status bar as its progress control and cancels from inside
// the callback, then checks that the result list, the rows and the summary agree on what is left.
TEST_F(SearchWindow, CancellingTheStatusBarsProgressStopsALongRemoval) {
  for (int i = 0; i < 200; ++i) WriteFile(Root() + "/many/n" + std::to_string(i) + ".dat", 1);
  TSearchForm window;
  window.show();
  ASSERT_TRUE(RunSearch(window, "dat"));
  ASSERT_TRUE(Pump([&] { return Names(window).size() == 200; })) << Names(window).size();
  TKivBaseSearchStatusPresenter& status = *window.StatusPresenter();
  // The removal is an interface that the result list is queried for; a null answer ends the test
  // here instead of at the call.
  auto removable = Query<IDeleteConditional>(window.ResultList()->GetResultList());
  ASSERT_TRUE(removable);
  status.Show();
  status.SetMax(200);
  EXPECT_TRUE(status.ProgressBar()->isVisible());
  int asked = 0;
  removable->DeleteConditional(
      [&](const Ref<IHierarchicalObject>&) {
        // The tenth call cancels and still returns true, so that item is removed as well: the
        // removal looks at the cancellation between items, which gives 200 - 10 = 190.
        if (++asked == 10) status.Cancel();
        return true;
      },
      Ref<IKivProgressControl>(&status));
  EXPECT_TRUE(status.IsCancellationRequested());
  EXPECT_EQ(asked, 10) << "the removal ends with the cancellation";
  EXPECT_EQ(window.ResultList()->GetResultList()->GetCount(), 190);
  // The result list has shrunk already; the rows in the view follow through the event loop and
  // have to be waited for.
  ASSERT_TRUE(Pump([&] { return Names(window).size() == 190; }));
  EXPECT_EQ(window.ResultList()->GetResultSummary()->NumberOfItems(TMarkState::ms_All), 190);
  status.Show();
  EXPECT_FALSE(status.IsCancellationRequested()) << "shown again, the bar is no longer cancelled";
  status.Close();
  EXPECT_FALSE(status.ProgressBar()->isVisible());
}

// The commands that act on every list's rows (the command line's file operation among them)
// walk them through the lists' own interface: last row first, under a wait cursor, with the
// status bar's bar counting the rows and its cancel ending the walk over every list.
TEST_F(SearchWindow, TheListsRowsAreWalkedWithTheStatusBarsProgressUntilCancelled) {
  for (int i = 0; i < 12; ++i) WriteFile(Root() + "/walk/w" + std::to_string(i) + ".dat", 1);
  TSearchForm window;
  window.show();
  ASSERT_TRUE(RunSearch(window, "dat"));
  ASSERT_TRUE(Pump([&] { return Names(window).size() == 12; })) << Names(window).size();
  TKivBaseSearchStatusPresenter& status = *window.StatusPresenter();
  Ref<IKivProgressControl> progress(static_cast<IKivProgressControl*>(&status));
  const TCursor before = GetScreenCursor();
  std::vector<std::string> walked;
  // Stays true as long as every call so far saw the wait cursor; one call without it makes the
  // value false for good.
  bool waited = true;
  status.Show();
  // The maximum starts at zero, so the 12 found after the walk can only have been set by the walk
  // itself.
  status.SetMax(0);
  window.IterateItems(
      [&](const Ref<IMetaDataFormatter>& pItem, bool&) {
        walked.push_back(pItem->GetFormattedString(Col(TViewType::vt_Name)));
        waited = waited && GetScreenCursor() == crHourGlass;
      },
      {}, TMarkState::ms_All, TListRowKind::nkLeaves, progress);
  EXPECT_EQ(walked.size(), 12u);
  EXPECT_EQ(walked.front(), window.ResultList()->GetCellText(window.ResultView()->GetLast(), 0)) << "the last row comes first";
  EXPECT_TRUE(waited);
  // The walk has to put back the cursor it found, not merely some default one.
  EXPECT_EQ(GetScreenCursor(), before);
  EXPECT_EQ(status.GetMax(), 12);

  // Cancelled at the fifth row, the walk ends there.
  walked.clear();
  // The callback's stop flag is left unnamed here: the walk ends through the progress control
  // alone. The row during which the cancel comes is still handed out, so five are walked and not
  // four.
  window.IterateItems(
      [&](const Ref<IMetaDataFormatter>& pItem, bool&) {
        walked.push_back(pItem->GetFormattedString(Col(TViewType::vt_Name)));
        if (walked.size() == 5) status.Cancel();
      },
      {}, TMarkState::ms_All, TListRowKind::nkLeaves, progress);
  EXPECT_EQ(walked.size(), 5u);
  status.Close();

  // A callback's stop ends it as well, also without a progress.
  walked.clear();
  // No progress is passed, so the earlier cancel plays no part. The flag is false for the first
  // two rows and true at the third, where the walk stops; the list of the duplicate search, which
  // never ran, adds nothing.
  window.IterateItems(
      [&](const Ref<IMetaDataFormatter>& pItem, bool& pStop) {
        walked.push_back(pItem->GetFormattedString(Col(TViewType::vt_Name)));
        pStop = walked.size() == 3;
      },
      {TSearchIDs::BasicSearch(), TSearchIDs::DuplicatesSearch()}, TMarkState::ms_All, TListRowKind::nkLeaves);
  EXPECT_EQ(walked.size(), 3u);
}

// Tests the limit on both sides: one row over it, and exactly at it. The same rows then go through
// the window's own Copy action, which takes another way to the same refusal.
TEST_F(SearchWindow, CopyAndCutOfMoreThanTenThousandRowsAreRefusedWithAMessage) {
  // The loop includes the limit itself, so it writes one file more than may be copied: 10,001.
  // Integer division puts a thousand into each folder, and row10000 ends up alone in d10.
  for (int i = 0; i <= TKivBaseSearchListPresenter::MaxCopiedRows; ++i)
    WriteFile(Root() + "/bulk/d" + std::to_string(i / 1000) + "/row" + std::to_string(i) + ".bin", 1);
  TSearchForm window;
  window.show();
  ASSERT_TRUE(RunSearch(window, "row"));
  TVirtualStringTreeEx* view = window.ResultView();
  // Waits on the number of rows instead of the names, because collecting and sorting 10,001 names
  // at each turn of the pump would be slow.
  ASSERT_TRUE(Pump([&] { return view->GetRootNodeCount() == 10001u; })) << view->GetRootNodeCount();
  std::vector<TShellAction> run;
  // Records the commands that get past the list's own checks; a refused one leaves the record
  // empty.
  window.ResultList()->OnCommand = [&](const TShellCommand& pCommand) { run.push_back(pCommand.fCommand); };
  auto presentation = Make<TRecordingPresentation>();
  // Messages go to a recorder, so that no dialog waits for a click. The presentation is set for
  // all dialogs and therefore has to be taken back at the end of the test.
  TDialog::SetPresentation(Ref<IDialogPresentation>(presentation.Get()));
  struct TCase {
    TShellAction Action;
    bool AllRows; // else one row fewer: exactly 10,000
    bool ReadOnly;
    bool Runs;
  };
  // Copy and cut are refused over the limit and copy passes at exactly 10,000. Deleting knows no
  // such limit, but read-only mode holds it back, and does so without a message.
  const std::vector<TCase> cases = {
      {TShellAction::saCopy, true, false, false}, {TShellAction::saCut, true, false, false},
      {TShellAction::saCopy, false, false, true}, {TShellAction::saDelete, true, false, true},
      {TShellAction::saDelete, true, true, false},
  };
  for (const TCase& c : cases) {
    run.clear();
    // The recorder keeps its messages from case to case, so each case compares with the number it
    // started from.
    const size_t messages = presentation->Shown().size();
    view->SelectAll();
    if (!c.AllRows) view->SetSelected(view->GetFirst(), false);
    WindowOptions().SetReadOnlyMode(c.ReadOnly);
    window.ResultList()->InvokeCommandOnSelected(TShellCommand(c.Action));
    // Read-only mode is a shared option, so it is switched off right after the command and before
    // anything is compared.
    WindowOptions().SetReadOnlyMode(false);
    EXPECT_EQ(run.size(), c.Runs ? 1u : 0u) << static_cast<int>(c.Action) << " " << view->SelectedCount();
    // A message is due when the number of rows was the reason, not when read-only mode was.
    const bool refusedCopy = !c.Runs && !c.ReadOnly;
    EXPECT_EQ(presentation->Shown().size(), messages + (refusedCopy ? 1u : 0u));
  }
  EXPECT_TRUE(presentation->AnyContains("More than 10,000 objects are selected"));
  // The window's own Copy command refuses them the same way and leaves the clipboard alone.
  QApplication::clipboard()->setText("kept");
  const size_t before = presentation->Shown().size();
  view->SelectAll();
  // A disabled QAction ignores trigger(), so the actions are first brought up to date with the new
  // selection.
  window.ResultCommands()->UpdateActions();
  window.ResultCommands()->Action("ShellCopyAction")->trigger();
  EXPECT_EQ(presentation->Shown().size(), before + 1);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "kept");
  TDialog::SetPresentation(nullptr);
}

// Leaves out first the path, then the text, and expects a different message for each. Afterwards a
// real search is run and cleared again.
TEST_F(SearchWindow, AStartNeedsAPathAndSomethingToSearchForAndClearEmptiesTheList) {
  TSearchForm window;
  window.show();
  auto presentation = Make<TRecordingPresentation>();
  TDialog::SetPresentation(Ref<IDialogPresentation>(presentation.Get()));
  window.SetSearchText("iso");
  EXPECT_FALSE(window.StartSearch());
  EXPECT_TRUE(presentation->AnyContains("No available path for searching was checked."));
  // The basic search options are shared between the tests, and an expression left there could
  // still count as something to search for. Dropping it makes the start truly empty.
  TFileSearchOptions::Instance()->GetBasicSearchOptions()->SetExpressionTree(nullptr);
  window.SetSearchPath(Root());
  window.SetSearchText("");
  EXPECT_FALSE(window.StartSearch());
  EXPECT_TRUE(presentation->AnyContains("Search Configuration Incomplete."));
  // Both refusals are recorded by now, so the dialogs' normal presentation is back before a real
  // search runs.
  TDialog::SetPresentation(nullptr);

  ASSERT_TRUE(RunSearch(window, "iso"));
  ASSERT_TRUE(Pump([&] { return Names(window).size() == 4; }));
  auto* clear = window.findChild<QPushButton*>("ClearButton");
  ASSERT_TRUE(clear && clear->isEnabled());
  clear->click();
  // The list is empty as soon as the click returns, without pumping; the counter in the status bar
  // further down follows later and is waited for.
  EXPECT_TRUE(Names(window).empty());
  // Clearing drops the search itself from the container, not only the rows that showed its
  // results.
  EXPECT_FALSE(TSearchContainer::Instance()->GetSearch(TSearchIDs::BasicSearch()));
  EXPECT_EQ(window.ResultList()->GetResultSummary()->NumberOfItems(TMarkState::ms_All), 0);
  ASSERT_TRUE(Pump([&] { return Panel(window, 0) == " 0 objects found (0 Bytes)"; })) << Panel(window, 0);
  EXPECT_FALSE(clear->isEnabled());
}

TEST_F(SearchWindow, StopEndsARunningSearch) {
  // Many files over 30 folders give the search enough work for the stop to catch it while it still
  // runs.
  for (int i = 0; i < 3000; ++i) WriteFile(Root() + "/deep/d" + std::to_string(i % 30) + "/f" + std::to_string(i) + ".dat", 1);
  TSearchForm window;
  window.show();
  window.SetSearchPath(Root());
  window.SetSearchText("dat");
  ASSERT_TRUE(window.StartSearch());
  auto* stop = window.findChild<QPushButton*>("StopButton");
  auto* start = window.findChild<QPushButton*>("StartButton");
  // Ends on either outcome, so a search that is over before the button was ever seen enabled
  // doesn't keep the test waiting for the whole limit.
  ASSERT_TRUE(Pump([&] { return stop->isEnabled() || !window.IsSearching(); }));
  // How fast the disk is decides whether there is anything left to stop. A search that was quicker
  // is no failure, so the test is skipped.
  if (!window.IsSearching()) GTEST_SKIP() << "the search ended before it could be stopped";
  EXPECT_FALSE(start->isEnabled());
  stop->click();
  // The start button is part of the condition because the window enables it when it handles the
  // end of the search, which may come after the search itself has stopped.
  ASSERT_TRUE(Pump([&] { return !window.IsSearching() && start->isEnabled(); }));
  EXPECT_FALSE(stop->isEnabled());
  EXPECT_EQ(Panel(window, 3), "Search stopped");
  EXPECT_FALSE(window.StatusPresenter()->ProgressBar()->isVisible());
}

TEST_F(SearchWindow, TheMainWindowsStarterOpensTheWindowAndRunsTheSearch) {
  // Registers the starter that is resolved from the global container two lines on; the test
  // reaches the window through that interface, as a caller outside the window would.
  RegisterFileSearchWindow();
  Ref<IFileSearchStarter> starter;
  ASSERT_TRUE(TKivGlobalContainer::TryResolve<IFileSearchStarter>(starter));
  Ref<TVMPFileMatchOptions> definition(Make<TVMPFileMatchOptions>(false));
  definition->SetExpressionTree(Query("old"));
  Ref<IHierarchicalElement> none;
  // With false as the last argument the search isn't begun by the starter: the test first sets a
  // path and then starts it. The scan file test passes true and makes no such call.
  starter->StartFileSearch(none, Ref<IFileMatchOptions>(definition.Get()), TSearchIDs::BasicSearch(), false);
  // A QPointer turns null when its object is destroyed, which is how the end of the test sees that
  // closing the window also deletes it.
  QPointer<TSearchForm> window = FileSearchWindow();
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->isVisible());
  window->SetSearchPath(Root());
  ASSERT_TRUE(window->StartSearch());
  ASSERT_TRUE(Pump([&] { return !window->IsSearching() && Names(*window) == std::vector<std::string>{"old.iso"}; }));
  // A second start reuses the window.
  starter->StartFileSearch(none, nullptr, TSearchIDs::BasicSearch(), false);
  EXPECT_EQ(FileSearchWindow(), window.data());
  window->close();
  ASSERT_TRUE(Pump([&] { return !window; }));
}

// A folder of an opened scan file (a server's, not on this disk) is searched in its tree: the
// starter gives the window the scan's path, and the hits are the files the file names.
TEST_F(SearchWindow, TheStarterSearchesTheTreeOfAnOpenedScanFile) {
  RegisterFileSearchWindow();
  // The container outlives a single test, so the type is registered only if nobody has done so
  // before.
  if (!TKivGlobalContainer::IsRegistered<IScanRoots>()) TKivGlobalContainer::RegisterType<IScanRoots, TDSMCustomRoots>().AsSingleton();
  Ref<IScanRoots> roots = TKivGlobalContainer::Resolve<IScanRoots>();
  // The search engine's fixture: this folder's test data lies in search/window/tests/data.
  const char* data = std::getenv("KIV_TEST_DATA");
  // Both ways climb three levels to the search folder: from search/window/tests/data, or from this
  // source file in search/window/tests. The variable must not end in a slash, since parent_path()
  // would then use up one step on the slash alone.
  const fs::path search = data ? fs::path(data).parent_path().parent_path().parent_path() : fs::path(__FILE__).parent_path().parent_path().parent_path();
  std::ifstream in(search / "engine" / "tests" / "data" / "server-scan.json");
  // A file that can't be opened yields an empty text and no error at this point; the check of the
  // root below is where the test would stop.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string error;
  Ref<IHierarchicalRoot> root = TNcduJsonReader::ReadRootFromText(roots, text, "server-scan.json", error);
  ASSERT_TRUE(root) << error;
  Ref<IFileSearchStarter> starter;
  ASSERT_TRUE(TKivGlobalContainer::TryResolve<IFileSearchStarter>(starter));
  Ref<TVMPFileMatchOptions> definition(Make<TVMPFileMatchOptions>(false));
  definition->SetExpressionTree(Query("*.log"));
  starter->StartFileSearch(root->GetHierarchicalObject(), Ref<IFileMatchOptions>(definition.Get()), TSearchIDs::BasicSearch(), true);
  QPointer<TSearchForm> window = FileSearchWindow();
  ASSERT_TRUE(window);
  // The prefix marks a path inside an opened scan, and the rest is the folder as the scan file
  // names it.
  EXPECT_EQ(window->GetSearchPath(), "dsmxml:/srv/vastmere-not-on-this-disk");
  ASSERT_TRUE(Pump([&] { return !window->IsSearching() && Names(*window) == std::vector<std::string>{"app.log", "old.log"}; }))
      << ::testing::PrintToString(Names(*window));
  window->close();
  ASSERT_TRUE(Pump([&] { return !window; }));
  // The roots are a singleton, so the one added here is removed to keep it from later tests.
  roots->Remove(root);
}

// Pictures for people of the window during and after a search of a generated tree, the list
// filtered by "*.iso" with its matches highlighted; run by docs/screenshot-search-window.sh,
// skipped elsewhere.
TEST_F(SearchWindow, Pictures) {
  // The function returns a C string; if its first character isn't the terminator there is a reason
  // against pictures, and that reason becomes the skip message.
  if (*test::WhyNoPictures()) GTEST_SKIP() << test::WhyNoPictures();
  const char* dir = std::getenv("KIV_SCREENSHOT_DIR");
  const char* kinds[] = {"iso", "txt", "log", "jpg", "mkv"};
  // Writes 60 x 250 = 15,000 files. The ending rotates with file and folder number, so every
  // folder holds 50 of each kind and "*.iso" later keeps 60 x 50 = 3,000. The sizes are computed,
  // not random, so the pictures look alike from run to run: file 1 in folder 1 has 7919 + 104729 =
  // 112,648 bytes.
  for (int folder = 0; folder < 60; ++folder)
    for (int i = 0; i < 250; ++i)
      WriteFile(Root() + "/projects/part" + std::to_string(folder) + "/image-" + std::to_string(i) + "." + kinds[(i + folder) % 5],
                static_cast<size_t>((i * 7919 + folder * 104729) % 200000));
  WindowOptions().SetSizeUnit(TSizeUnit::suAuto);
  TSearchForm window;
  window.resize(1240, 660);
  window.move(20, 20);
  window.show();
  window.SetSearchPath(Root());
  window.SetSearchText("image");
  ASSERT_TRUE(window.StartSearch());
  auto save = [&](const char* pName) { EXPECT_TRUE(window.grab().save(QString::fromUtf8(dir) + "/" + pName)); };
  // The picture of a running search is taken if more than 500 rows are there while it still runs.
  // If the search ends sooner, this picture is left out and the test goes on.
  if (Pump([&] { return !window.IsSearching() || window.ResultView()->GetRootNodeCount() > 500; }) && window.IsSearching()) {
    window.StatusPresenter()->UpdateAllPanels();
    save("search-window-running.png");
  }
  ASSERT_TRUE(Pump([&] { return !window.IsSearching(); }));
  ASSERT_TRUE(Pump([&] { return window.ResultView()->GetRootNodeCount() == 15000; }));
  window.ResultList()->ShowFilterPanel();
  TFilterPanelManager* bar = window.ResultList()->GetFilterPanelManager();
  ASSERT_TRUE(bar);
  TMultiFilterPanel::SetFilterText(bar->ControlOf(Col(TViewType::vt_Name)), "*.iso");
  ASSERT_TRUE(Pump([&] { return window.ResultView()->GetRootNodeCount() == 3000; }));
  TVirtualStringTreeEx* view = window.ResultView();
  int n = 0;
  // Marks the first six rows for show: rows 0, 2 and 4 are checked, 3 and 4 selected, so row 4
  // shows both states at once.
  for (PVirtualNode node = view->GetFirst(); node && n < 6; node = view->GetNextSibling(node), ++n) {
    if (n % 2 == 0) view->SetChecked(node, true);
    if (n == 3 || n == 4) view->SetSelected(node, true);
  }
  window.StatusPresenter()->UpdateAllPanels();
  test::Settle(700);
  save("search-window.png");
}

// Drives the window through its widgets, by clicks and key presses, where the other tests set path
// and text directly. This covers the path panel, the Enter key and the suggestions of the search
// box.
TEST_F(SearchWindow, EnterInTheSearchBoxSearchesTheTickedPathsAndTheTextJoinsTheHistory) {
  // The history is shared between the tests; emptied first, it can be expected to hold exactly the
  // one text typed below.
  TFileSearchOptions::Instance()->GetBasicSearchHistory()->Clear();
  TSearchForm window;
  window.show();
  TKivPathSelectionPanel* panel = window.PathPanel();
  // The leading minus adds the root as an entry without a tick, so at first the two subfolders are
  // the paths to search.
  panel->AddPaths({Root() + "/media", Root() + "/backup", "-" + Root()});
  // Ticking the root and unticking it again leaves two paths to search.
  QCheckBox* root = panel->Entry(Root())->findChild<QCheckBox*>();
  root->click();
  root->click();
  // The paths come back with backup before media, although they were added the other way round.
  EXPECT_EQ(window.GetSearchPaths(), (std::vector<std::string>{Root() + "/backup", Root() + "/media"}));

  TKivCustomStyleDropdown* box = window.SearchBox();
  box->EditField()->setFocus();
  QTest::keyClicks(box->EditField(), "iso");
  QTest::keyClick(box->EditField(), Qt::Key_Return);
  // disc.iso lies directly in the root; its absence shows that the unticked root wasn't searched
  // along with its subfolders.
  const std::vector<std::string> found{"film.ISO", "iso-notes.txt", "old.iso"};
  ASSERT_TRUE(Pump([&] { return !window.IsSearching() && Names(window) == found; })) << Names(window).size();

  EXPECT_EQ(box->Items(), std::vector<std::string>{"iso"});
  box->SetText("");
  // A capital "I" still offers the stored "iso", so suggestions are matched without regard to
  // case.
  QTest::keyClicks(box->EditField(), "I");
  EXPECT_EQ(box->ListEntries(), std::vector<std::string>{"iso"});
  // Down moves into the suggestions and Return takes the entry, which replaces the typed "I" by
  // "iso".
  QTest::keyClick(box->EditField(), Qt::Key_Down);
  QTest::keyClick(box->EditField(), Qt::Key_Return);
  EXPECT_EQ(box->Text(), "iso");
  // Any search set off by the second Return is waited for, so the window isn't destroyed in the
  // middle of it.
  ASSERT_TRUE(Pump([&] { return !window.IsSearching(); }));
}

// Checks the status text first on a search whose state is set by hand, then on a real one, where
// the number of threads has to be caught while it runs.
TEST_F(SearchWindow, TheStatusBarTellsWhatARunningSearchDoesAndHowManyThreadsWork) {
  TSearchForm window;
  Ref<ISearch> idle = TKivGlobalContainer::Resolve<ISearch>();
  auto status = Query<IHasStatusInformation>(idle);
  ASSERT_TRUE(status);
  status->SetStatusInformation("Looking at /srv");
  // A search that isn't running gives an empty text, even though it holds a status message.
  EXPECT_EQ(RunningSearchStatusText(idle), "");
  // Running without a busy thread: its own report alone.
  idle->SetState(TSearchState::ssSearching);
  EXPECT_EQ(RunningSearchStatusText(idle), "Looking at /srv");
  idle->SetState(TSearchState::ssFinished);

  // The 6,000 files are there to keep the search busy long enough for its threads to be seen at
  // work.
  for (int i = 0; i < 6000; ++i) WriteFile(Root() + "/deep/d" + std::to_string(i % 40) + "/f" + std::to_string(i) + ".dat", 1);
  window.show();
  window.SetSearchPath(Root());
  window.SetSearchText("dat");
  ASSERT_TRUE(window.StartSearch());
  Ref<ISearch> running = TSearchContainer::Instance()->GetSearch(TSearchIDs::BasicSearch());
  // Once true it stays true, so a single sighting during the pumping is enough, even if the
  // threads are idle at the next look.
  bool counted = false;
  ASSERT_TRUE(Pump([&] {
    // What the status bar shows at its next refresh, or has shown already.
    counted = counted || RunningSearchStatusText(running).find(" thread(s) running     ") != std::string::npos ||
              Panel(window, 3).find(" thread(s) running     ") != std::string::npos;
    return counted || !window.IsSearching();
  }));
  // A search that was too quick to be observed says nothing about the text, so the test is skipped
  // instead of failed.
  if (!counted) GTEST_SKIP() << "the search ended before its threads were counted";
  ASSERT_TRUE(Pump([&] { return !window.IsSearching(); }));
  EXPECT_EQ(Panel(window, 3), "Search finished");
}

// Types each query key by key and checks two readings of it: how the search box colours its
// pieces, and which files it finds.
TEST_F(SearchWindow, ATypedQueryIsColouredPieceByPieceAndFindsWhatItSays) {
  using C = TQueryColors;
  const TColor property = C::clGreen, op = C::RGB(204, 76, 76), conjunction = C::RGB(50, 112, 187),
               marker = C::clFuchsia, red = C::clRed;
  struct TPart {
    std::string Text;
    TColor Color;
    bool Bold;
  };
  struct TCase {
    // A query, the coloured pieces expected in their order, and the files expected. An empty list
    // of files means that the query isn't run at all.
    std::string Query;
    std::vector<TPart> Coloured; // the pieces not in the text colour of plain values
    std::vector<std::string> Found;
  };
  // The sizes in the fixture decide the hits: old.iso has 7000 bytes and passes ">5KB", while
  // "<30" lets the two notes files through with 10 and 20 bytes and drops readme.md with its 40.
  const std::vector<TCase> cases = {
      {"name:old size:>5KB", {{"name:", property, false}, {"size:", property, false}, {">", op, false}}, {"old.iso"}},
      {"ext:iso OR ext:md",
       {{"ext:", property, false}, {"OR", conjunction, true}, {"ext:", property, false}},
       {"disc.iso", "film.ISO", "old.iso", "readme.md"}},
      {"(notes OR readme) size:<30",
       {{"(", marker, true},
        {"OR", conjunction, true},
        {")", marker, true},
        {"size:", property, false},
        {"<", op, false}},
       {"iso-notes.txt", "notes.txt"}},
      // A keyword without its value, and the conjunction after it, stand out in red.
      {"name: OR ext:iso", {{"name:", red, false}, {"OR", red, true}, {"ext:", property, false}}, {}},
      // An ISO date is read; a date that no reading makes one is red.
      {"modified:>2000-01-01 ext:iso",
       {{"modified:", property, false}, {">", op, false}, {"ext:", property, false}},
       {"disc.iso", "film.ISO", "old.iso"}},
      {"modified:<2000-13-01", {{"modified:", property, false}, {"<", op, false}, {"2000-13-01", red, false}}, {}},
  };
  TSearchForm window;
  window.show();
  window.SetSearchPath(Root());
  TKivCustomStyleDropdown* box = window.SearchBox();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Query);
    // The box still holds the previous query, and typed keys would be added to it.
    box->SetText("");
    box->EditField()->setFocus();
    QTest::keyClicks(box->EditField(), QString::fromStdString(c.Query));
    std::string joined, dump;
    std::vector<TPart> coloured;
    // The edit field's mapping cuts the text into pieces with a style each. Pieces in the normal
    // text colour and blank ones are left out of the comparison, and the rest are trimmed, so the
    // table needs no spaces.
    for (const auto& [text, style] : box->EditField()->GetCustomStyleMapping()(box->Text())) {
      joined += text;
      dump += "[" + text + "]";
      const std::string trimmed = QString::fromStdString(text).trimmed().toStdString();
      if (style.FontColor != C::clWindowText && !trimmed.empty())
        coloured.push_back({trimmed, style.FontColor, style.FontStyle.Contains(TFontStyle::fsBold)});
    }
    // Put together again, the pieces must give the query exactly: the colouring may neither lose
    // nor repeat a character.
    EXPECT_EQ(joined, c.Query);
    // Stops the test on a difference, because the loop below uses one index for both lists.
    ASSERT_EQ(coloured.size(), c.Coloured.size()) << dump;
    for (size_t i = 0; i < coloured.size(); ++i) {
      EXPECT_EQ(coloured[i].Text, c.Coloured[i].Text) << dump;
      EXPECT_EQ(coloured[i].Color, c.Coloured[i].Color) << coloured[i].Text;
      EXPECT_EQ(coloured[i].Bold, c.Coloured[i].Bold) << coloured[i].Text;
    }
    // Queries with red pieces are checked for their colours alone; running them is left to the
    // test that follows.
    if (c.Found.empty()) continue;
    QTest::keyClick(box->EditField(), Qt::Key_Return);
    ASSERT_TRUE(Pump([&] { return !window.IsSearching() && Names(window) == c.Found; })) << Names(window).size();
  }
}

// A refused query starts nothing and tells why.
TEST_F(SearchWindow, AQueryWithADateThatIsNoneIsRefusedWithItsReason) {
  TSearchForm window;
  window.SetSearchPath(Root());
  // There is no thirteenth month. The same text with month 12 is accepted further down, so the
  // date is the one thing that decides.
  window.SetSearchText("modified:<2000-13-01");
  EXPECT_FALSE(window.StartSearch());
  EXPECT_NE(window.QueryError().find("\"2000-13-01\" is not a date"), std::string::npos) << window.QueryError();
  window.SetSearchText("modified:<2000-12-01");
  EXPECT_TRUE(window.StartSearch());
  // An accepted query has to clear the reason left behind by the refused one.
  EXPECT_TRUE(window.QueryError().empty());
  // Waits for the window to have handled the end, not just for the search to be over, before the
  // window goes out of scope.
  ASSERT_TRUE(Pump([&] { return SearchEnded(window); }));
}

// The window comes back as it was closed: maximised, and at its last normal size once restored.
TEST_F(SearchWindow, TheWindowReopensMaximisedOrAtItsLastSize) {
  // The window's placement is kept under the registry root, so the test points that to a folder of
  // its own; saved placements from elsewhere neither influence it nor get overwritten.
  test::TTempDir registry("kiv-search-placement");
  const char* saved = std::getenv("KIV_REGISTRY_ROOT");
  // The value is copied because setenv may invalidate the pointer from getenv. That pointer is
  // used later merely to tell whether the variable was set at all.
  const std::string previous = saved ? saved : "";
  ::setenv("KIV_REGISTRY_ROOT", registry.Path().c_str(), 1);
  {
    TSearchForm window;
    window.show();
    window.resize(820, 540);
    // The normal size has to be in effect before the window is maximised, since it is the size
    // expected back later. The wait is limited to five seconds and its result is ignored; a window
    // that didn't follow shows up in the checks of the next blocks.
    Pump([&] { return window.size() == QSize(820, 540); }, std::chrono::seconds(5));
    window.showMaximized();
    Pump([&] { return window.isMaximized(); }, std::chrono::seconds(5));
    window.close();
  }
  {
    TSearchForm window;
    window.show();
    // The second window comes up maximised, and restoring it must give the size from before
    // maximising, which this window never had itself.
    EXPECT_TRUE(window.windowState() & Qt::WindowMaximized);
    window.showNormal();
    Pump([&] { return !window.isMaximized(); }, std::chrono::seconds(5));
    EXPECT_EQ(window.size(), QSize(820, 540));
    // Closed in its normal state this time, so the third window has to open unmaximised at 820 x
    // 540.
    window.close();
  }
  {
    TSearchForm window;
    window.show();
    EXPECT_FALSE(window.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(window.size(), QSize(820, 540));
  }
  // Puts the environment back for the tests that follow. A variable that wasn't set is removed
  // again, as setting it to an empty text wouldn't be the same.
  if (saved) ::setenv("KIV_REGISTRY_ROOT", previous.c_str(), 1);
  else ::unsetenv("KIV_REGISTRY_ROOT");
}
