// The search window's command line read into a window: the switches passed over, the searches,
// paths and exports it chooses, and its edge cases as a table.
#include "testsupport/Kiv.Test.Search.h"
#include "search/window/tests/SearchWindowTestSupport.h"

#include "lib/core/Kiv.Application.h"
#include "presenters/views/Kiv.Presenter.SearchList.h"
#include "ui/frames/search/Kiv.UI.CustomStyleDropdown.h"
#include "ui/controls/Kiv.UI.NavigationPanel.h"
#include "ui/frames/search/Kiv.UI.PathSelectionPanel.h"
#include "search/window/Search.CommandLine.h"
#include "search/window/Search.Window.CustomSearches.h"
#include "search/window/Search.Window.Export.h"
#include "search/window/Search.Window.ResultCommands.h"
#include "search/window/Search.Window.h"

#include <fstream>

using namespace kiv;
using namespace kiv::search_test;

namespace {

class SearchCommandLine : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureSources();
    fPresentation = Make<TRecordingPresentation>();
    TDialog::SetPresentation(Ref<IDialogPresentation>(fPresentation.Get()));
    fs::create_directories(Root() + "/a");
    fs::create_directories(Root() + "/b");
  }
  void TearDown() override {
    TDialog::SetPresentation(nullptr);
    SetNoGUIFlag(false);
    WindowOptions().SetCloseAfterExport(false);
  }
  std::string Root() { return fTemp.Path(); }
  // "@name" stands for the file or folder of that name in the test's folder.
  std::vector<std::string> Expand(std::vector<std::string> pArguments) {
    for (std::string& argument : pArguments)
      if (argument.starts_with("@")) argument = Root() + "/" + argument.substr(1);
    return pArguments;
  }
  std::vector<std::string> Args(std::vector<std::string> pArguments) {
    pArguments.insert(pArguments.begin(), "vastmere");
    return Expand(std::move(pArguments));
  }

  test::TTempDir fTemp{"kiv-search-command-line"};
  Ref<TRecordingPresentation> fPresentation;
};

TEST_F(SearchCommandLine, SwitchesReadElsewhereArePassedOver) {
  TSearchForm window;
  struct TCase {
    std::vector<std::string> Arguments;
    int Skipped;
  };
  for (const TCase& c : std::vector<TCase>{{{"-NOGUI"}, 1},
                                           {{"--SaveSettings"}, 1},
                                           {{"-ForgetSettings"}, 1},
                                           {{"-SEARCH", "Start"}, 2},
                                           {{"-SEARCH"}, 1},
                                           {{"-TITLE", "x"}, 2},
                                           {{"-PASSWORD", "-"}, 2},
                                           {{"-DEBUGLOG", "log.txt"}, 2},
                                           {{"-DEBUGLOG", "-NOGUI"}, 1},
                                           {{"-DEBUGLOG"}, 1},
                                           {{"-DELETE"}, 1},
                                           {{"-MOVETO", "/x"}, 2},
                                           {{"-CSV", "out.csv"}, 0},
                                           {{"/NOGUI"}, 0}}) {
    TSearchCommandLine line(window, Args(c.Arguments));
    EXPECT_EQ(line.GetSkippedParameterCount(1), c.Skipped) << c.Arguments.front();
  }
}

TEST_F(SearchCommandLine, EdgeCasesOfTheSwitchTable) {
  using M = TMediaType;
  const TGUID basic = TSearchIDs::BasicSearch();
  const TGUID duplicates = TSearchIDs::DuplicatesSearch();
  struct TCase {
    std::vector<std::string> Arguments;
    std::vector<TGUID> Searches;
    std::vector<std::string> Paths;
    std::vector<TSearchCommandLine::TExport> Exports;
    int ExitCode;
    const char* Told;
  };
  const std::vector<TCase> cases = {
      // A caption of one argument and a key, then an export that is still registered.
      {{"-TABS", "Basic Search", "DuplicatesSearch", "-EXCEL", "@r.xlsx"}, {basic, duplicates}, {}, {{M::cmExcel, "@r.xlsx"}}, 0, nullptr},
      // "-CSV" is the value of -CLOSEAFTEREXPORT; the file after it is a path.
      {{"-CLOSEAFTEREXPORT", "-CSV", "@r.csv"}, {basic}, {"@r.csv"}, {}, 0, nullptr},
      // -SCAN takes the folders up to the next switch, which is passed over.
      {{"-SCAN", "@a", "@b", "-NOGUI"}, {basic}, {"@a", "@b"}, {}, 0, nullptr},
      // A leading "/" is a path.
      {{"@a", "-TABS", "DuplicatesSearch"}, {duplicates}, {"@a"}, {}, 0, nullptr},
      // A one-letter argument is no path.
      {{"x"}, {basic}, {}, {}, 1, "Unknown Command line option: x"},
      // A switch for the program's own use and its value.
      {{"-KIV_Internal", "1", "-TABS", "DuplicatesSearch"}, {duplicates}, {}, {}, 0, nullptr},
      // An export switch followed by a folder writes nothing (and says so on the standard error:
      // the switch makes the run one without user interface).
      {{"-CSV", "@a"}, {basic}, {"@a"}, {}, 1, nullptr},
      // Text to a name that ends in .csv is CSV.
      {{"-TEXT", "@r.csv", "-SAVE", "@r.txt"}, {basic}, {}, {{M::cmCSV, "@r.csv"}, {M::cmText, "@r.txt"}}, 0, nullptr},
      // An option that does not exist is told, the run goes on.
      {{"-NoSuchOption", "3", "-TABS", "DuplicatesSearch"}, {duplicates}, {}, {}, 1, "NoSuchOption"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Arguments.front());
    TSearchForm window;
    TSearchCommandLine line(window, Args(c.Arguments));
    EXPECT_TRUE(line.Handle());
    EXPECT_EQ(line.EnabledSearchTypes(), c.Searches);
    EXPECT_EQ(line.Paths(), Expand(c.Paths));
    std::vector<TSearchCommandLine::TExport> exports = c.Exports;
    for (auto& item : exports) item.File = Root() + "/" + item.File.substr(1);
    EXPECT_EQ(line.Exports(), exports);
    EXPECT_EQ(line.ExitCode(), c.ExitCode);
    if (c.Told) {
      EXPECT_TRUE(fPresentation->AnyContains(c.Told)) << c.Told;
    }
    EXPECT_EQ(window.IsDuplicatesSearchShown(), c.Searches.front() == duplicates);
    SetNoGUIFlag(false);
  }
}

TEST_F(SearchCommandLine, MailAndFileOperationEdgeCases) {
  const TGUID basic = TSearchIDs::BasicSearch();
  const TGUID duplicates = TSearchIDs::DuplicatesSearch();
  using F = TFileOperationType;
  struct TCase {
    std::vector<std::string> Arguments;
    std::vector<TGUID> Searches;
    std::vector<TGUID> Mailed;
    F Operation;
    // One file of each duplicate group stays unchecked.
    bool KeepOneDuplicate;
  };
  const std::vector<TCase> cases = {
      // The mail covers the searches enabled when it was read, not those enabled later.
      {{"-EMAIL", "a@example.org", "-TABS", "DuplicatesSearch"}, {duplicates}, {basic}, F::NoOperation, false},
      {{"-TABS", "DuplicatesSearch", "-EMAIL", "a@example.org", "-FILTER", "*.iso"}, {basic}, {duplicates}, F::NoOperation, false},
      {{"-TABS", "DuplicatesSearch", "-RECYCLE"}, {duplicates}, {}, F::DeleteOperation, true},
      {{"-TABS", "DuplicatesSearch", "-DELETE"}, {duplicates}, {}, F::DeleteNoUndoOperation, true},
      {{"-TABS", "DuplicatesSearch", "-MOVE", "@a"}, {duplicates}, {}, F::MoveOperation, true},
      // A copy leaves every file where it is.
      {{"-TABS", "DuplicatesSearch", "-COPY", "@a"}, {duplicates}, {}, F::CopyOperation, false},
      // A file-operation key's value is no path.
      {{"-COPY", "@a", "@b"}, {basic}, {}, F::CopyOperation, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Arguments.front() + " " + c.Arguments[1] + " " + c.Arguments[2]);
    TFileSearchOptions::Instance()->SetEnsureOneUncheckedDuplicate(false);
    TSearchForm window;
    TSearchCommandLine line(window, Args(c.Arguments));
    EXPECT_TRUE(line.Handle());
    EXPECT_EQ(line.EnabledSearchTypes(), c.Searches);
    EXPECT_EQ(line.MailedSearchTypes(), c.Mailed);
    EXPECT_EQ(line.FileOperation().OperationType, c.Operation);
    if (c.Operation == F::CopyOperation) {
      EXPECT_EQ(line.FileOperation().Destination, Root() + "/a");
      EXPECT_EQ(line.Paths(), Expand(c.Arguments.back() == "@b" ? std::vector<std::string>{"@b"} : std::vector<std::string>{}));
    }
    EXPECT_EQ(line.Unattended(), c.Operation != F::NoOperation || !c.Mailed.empty());
    EXPECT_EQ(TFileSearchOptions::Instance()->GetEnsureOneUncheckedDuplicate(), c.KeepOneDuplicate);
    EXPECT_EQ(line.ExitCode(), 0);
    SetNoGUIFlag(false);
  }
  TFileSearchOptions::Instance()->SetEnsureOneUncheckedDuplicate(false);
  WindowOptions().SetAutoCheckResults(false);
  TKIVVedoZaredGlobalOptions::Instance()->SetAutoCheckResults(false);
}

TEST_F(SearchCommandLine, PathsFilterAndPathListReachTheWindow) {
  const std::string list = Root() + "/paths.txt";
  std::ofstream(list) << Root() << "/a\r\n" << Root() << "/b\n";
  TSearchForm window;
  TSearchCommandLine line(window, Args({"-SCAN", "@paths.txt", "-FILTER", "*.iso"}));
  ASSERT_TRUE(line.Handle());
  EXPECT_EQ(window.PathPanel()->GetPathsInPanel(TMarkState::ms_Checked), (std::vector<std::string>{Root() + "/a", Root() + "/b"}));
  EXPECT_EQ(window.SearchBox()->Text(), "*.iso");
  EXPECT_FALSE(line.StartRequested());
  // A missing list ends the run before any search.
  TSearchForm other;
  TSearchCommandLine missing(other, Args({"-SEARCH", "Start", "-SCAN", "@none.csv"}));
  EXPECT_FALSE(missing.Handle());
  EXPECT_TRUE(fPresentation->AnyContains("File not found: " + Root() + "/none.csv"));
  EXPECT_TRUE(missing.StartRequested());
}

// With a window, -IMPORT shows the list's paths at once in a search of their own, and nothing
// starts; a list that is not there is told.
TEST_F(SearchCommandLine, TheImportedPathListFillsASearchOfItsOwnInTheWindow) {
  std::ofstream(Root() + "/a/one.txt") << "1\n";
  std::ofstream(Root() + "/list.txt") << Root() << "/a/one.txt\n" << Root() << "/b\n";
  TSearchForm window;
  TSearchCommandLine line(window, Args({"-SEARCH", "Start", "-IMPORT", "@list.txt"}));
  ASSERT_TRUE(line.Handle());
  EXPECT_FALSE(line.StartRequested());
  EXPECT_FALSE(window.IsSearching());
  const TGUID shown = window.ShownSearchType();
  ASSERT_TRUE(window.CustomSearches()->Panel(shown));
  EXPECT_EQ(window.CustomSearches()->Panel(shown)->GetCaption(), "list.txt");
  EXPECT_TRUE(window.GetSearchTypeEnabled(shown));
  EXPECT_EQ(window.ShownList()->GetResultSummary()->NumberOfItems(TMarkState::ms_All), 2);
  TSearchForm other;
  TSearchCommandLine missing(other, Args({"-SEARCH", "-IMPORT", "@none.txt"}));
  missing.Handle();
  EXPECT_TRUE(fPresentation->AnyContains("File not found: " + Root() + "/none.txt"));
  EXPECT_TRUE(other.ResultCommands()->Export()->ImportedIDs().empty());
}

} // namespace
