// The helpers of lists and tiles: the progress bar handed to long operations, the box that
// renames an object in place through its root, and the boxes behind the matched parts of names.
#include "testsupport/Kiv.Test.FileSystemSources.h"
#include "testsupport/Kiv.Test.FixtureTree.h"
#include "testsupport/Kiv.Test.Scan.h"

#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "expressions/Kiv.Expressions.Content.h"
#include "expressions/Kiv.Expressions.h"
#include "expressions/Kiv.Expressions.Strings.h"
#include "expressions/Kiv.FileTypeGroups.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "lib/core/Kiv.MainThread.h"
#include "export/ui/Kiv.UI.Highlighting.h"
#include "export/ui/Kiv.UI.ProgressBar.h"
#include "export/ui/Kiv.UI.ThumbnailView.h"
#include "scan/engine/Vastmere.FileSystem.RootOperations.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

using namespace kiv;
using namespace kiv::scan_test;
using V = TViewType;
using S = TStringOperator;
using H = THierarchicalObjectType;

namespace {

TShellColumnId View(V pType) { return TMetaDataHelper::FromViewType(pType); }

// Runs the main thread's queue and Qt's events until pDone or a few seconds passed.
template <class F>
bool PumpUntil(F pDone) {
  // At most 500 rounds, each giving the queue up to 10 ms, which makes about five seconds. The
  // condition is tested before each round and once more at the end, so a result from the last
  // round still counts.
  for (int i = 0; i < 500 && !pDone(); ++i) {
    QCoreApplication::processEvents();
    TMainThreadQueue::CheckSynchronize(std::chrono::milliseconds(10));
  }
  return pDone();
}

// Lets queued reports that should not come arrive if they were sent.
void Settle() {
  // The absence of a report cannot be waited for, so this runs a fixed number of rounds instead of
  // ending on a condition.
  for (int i = 0; i < 20; ++i) {
    QCoreApplication::processEvents();
    TMainThreadQueue::CheckSynchronize(std::chrono::milliseconds(5));
  }
}

// sendEvent delivers directly, so the widget has handled the key by the time this returns.
// Whatever the handler queued still needs the main thread's queue to run.
void Press(QWidget* pTarget, int pKey) {
  QKeyEvent press(QEvent::KeyPress, pKey, Qt::NoModifier);
  QApplication::sendEvent(pTarget, &press);
}

void Deactivate(QWidget* pWindow) {
  QEvent event(QEvent::WindowDeactivate);
  QApplication::sendEvent(pWindow, &event);
}

// A row with fixed texts for the highlighting tests. A column that is not listed gives an empty
// text, and Texts is public so that a test can change a cell after it was queried.
class TCell : public TInterfacedObject, public virtual IMetaDataFormatter {
public:
  std::string GetFormattedString(const TShellColumnId& pColumn) override {
    for (const auto& [column, text] : Texts)
      if (column == pColumn) return text;
    return {};
  }
  int64_t GetPlainValue(const TShellColumnId&) override { return 0; }
  std::vector<std::pair<TShellColumnId, std::string>> Texts;
};

Ref<TCell> Cell(const TShellColumnId& pColumn, std::string pText) {
  auto cell = Make<TCell>();
  cell->Texts.emplace_back(pColumn, std::move(pText));
  return cell;
}

// The two flags come in another order here than in the parameters' Create, which takes the
// negation first. Keep the swap in mind when adding a flag, since both are bool and a mix-up would
// compile.
Ref<IExpression> Condition(std::string pValue, S pOperator, const TShellColumnId& pColumn, bool pWholeWord = false,
                           bool pNegated = false) {
  return Make<TStringExpression>(
      TStringExpressionParameters::Create(std::move(pValue), pOperator, pColumn, pNegated, pWholeWord, false));
}

using TPairs = std::vector<std::pair<int32_t, int32_t>>;

// Makes a new provider for each call, so no cached positions carry over from one case to the next.
TPairs PositionsOf(const Ref<IExpression>& pExpression, const Ref<IMetaDataFormatter>& pCell,
                   const TShellColumnId& pColumn) {
  return Make<THighlightingProvider>(pExpression)->GetHighlightPositions(pCell, pColumn).Positions;
}

} // namespace

// ---- Progress bar --------------------------------------------------------------------------

TEST(ProgressBar, StepsLeaveTheMarqueeAndTheLauncherEntryShowsTheSameFraction) {
  TKivProgressBar bar;
  IKivProgressControl& control = bar;
  control.SetMax(20);
  control.Show();
  control.SetMarquee(true);
  EXPECT_TRUE(control.GetMarquee());
  EXPECT_LT(bar.TaskbarFraction(), 0) << "a marquee has no fraction";
  // A real step ends the marquee. 5 of the maximum of 20 gives the fraction 0.25 checked below,
  // which also shows that the step starts from 0.
  control.StepIt(5, "ignored", "");
  EXPECT_FALSE(control.GetMarquee());
  EXPECT_EQ(bar.value(), 5);
  EXPECT_EQ(control.GetMax(), 20) << "the maximum survives the marquee";
  EXPECT_DOUBLE_EQ(bar.TaskbarFraction(), 0.25);

  bar.SetShowInTaskbar(false);
  EXPECT_LT(bar.TaskbarFraction(), 0) << "switched off, the launcher entry loses the progress at once";

  control.SetCaption("Exporting");
  EXPECT_EQ(bar.toolTip().toStdString(), "Exporting");
  EXPECT_EQ(control.GetCaption(), "Exporting");
}

TEST(ProgressBar, ShowClearsACancellationAndCloseEmptiesTheBar) {
  TKivProgressBar bar;
  IKivProgressControl& control = bar;
  control.Show();
  control.SetPosition(60);
  // Cancelling just records the request. The bar stays on screen until the running operation
  // notices it and its caller closes the bar.
  control.Cancel();
  EXPECT_TRUE(control.IsCancellationRequested());
  EXPECT_TRUE(bar.isVisible()) << "the caller closes a cancelled bar";
  control.Close();
  EXPECT_FALSE(bar.isVisible());
  EXPECT_EQ(bar.value(), 0);
  EXPECT_LT(bar.TaskbarFraction(), 0);
  control.Show();
  EXPECT_FALSE(control.IsCancellationRequested());
  // Without an argument the bar advances by one. The value 1 shows that Close dropped the earlier
  // position of 60, which would otherwise give 61.
  bar.StepIt();
  EXPECT_EQ(bar.value(), 1) << "a reused bar starts empty";
}

// ---- Rename box ----------------------------------------------------------------------------

TEST(RenameCaption, SelectsTheNameWithoutItsLastExtension) {
  // Lengths count UTF-16 units, as Qt's selection does: "archive.tar" is 11, and the emoji before
  // ".png" is 2. A leading dot starts no extension, so ".bashrc" is selected whole with 7, while
  // the trailing dot of "a." is left out.
  const std::vector<std::pair<std::string, int>> cases = {
      {"archive.tar.gz", 11}, {"noext", 5}, {".bashrc", 7}, {"a.", 1}, {"Ünïcödé.txt", 7}, {"😀.png", 2}, {"", 0}};
  for (const auto& [name, length] : cases) EXPECT_EQ(TRenameCaption::SelectionLength(name), length) << name;

  TRenameCaption box;
  box.Show("archive.tar.gz", 40, 40, 200, nullptr);
  EXPECT_TRUE(box.Visible());
  EXPECT_EQ(box.Edit()->selectedText().toStdString(), "archive.tar");
  EXPECT_EQ(box.ProxyWindow()->width(), 200);
  box.Close();
}

// Each case opens a new box, types a name and ends the edit in one way. The checks follow the
// order of events: the box is hidden at once, the report arrives later through the queue, and
// further triggers on the hidden box add nothing.
TEST(RenameCaption, EnterOrFocusLossReportOnceEscapeNever) {
  struct TCase {
    const char* Name;
    std::function<void(TRenameCaption&)> Commit;
    std::vector<std::string> Expected;
  };
  const std::vector<TCase> cases = {
      {"Enter", [](TRenameCaption& b) { Press(b.Edit(), Qt::Key_Return); }, {"new.txt"}},
      {"keypad Enter", [](TRenameCaption& b) { Press(b.Edit(), Qt::Key_Enter); }, {"new.txt"}},
      {"focus loss", [](TRenameCaption& b) { Deactivate(b.ProxyWindow()); }, {"new.txt"}},
      {"Escape", [](TRenameCaption& b) { Press(b.Edit(), Qt::Key_Escape); }, {}},
      {"Close", [](TRenameCaption& b) { b.Close(); }, {}},
  };
  for (const TCase& c : cases) {
    TRenameCaption box;
    std::vector<std::string> reported;
    // The procedure refers to the local vector, so the queue has to be settled before the loop
    // body ends.
    box.Show("old.txt", 10, 10, 150, [&](const std::string& pName) { reported.push_back(pName); });
    box.Edit()->setText("new.txt");
    c.Commit(box);
    EXPECT_FALSE(box.Visible()) << c.Name;
    EXPECT_TRUE(reported.empty()) << c.Name << ": reported only after the box closed and the event was handled";
    // A later focus change or Enter on the hidden box reports nothing more.
    Deactivate(box.ProxyWindow());
    // A second commit on a box that is already closed. For Enter and focus loss it must not report
    // twice, and for Escape and Close it must not bring back the abandoned name.
    box.ExecuteAndClose();
    // Cases that expect no report skip this wait, which would otherwise run to its time limit. The
    // Settle below gives a stray or second report the chance to show up.
    if (!c.Expected.empty()) {
      EXPECT_TRUE(PumpUntil([&] { return !reported.empty(); })) << c.Name;
    }
    Settle();
    EXPECT_EQ(reported, c.Expected) << c.Name;
  }

  // A box without a procedure must still close on Enter, with nothing to call.
  TRenameCaption withoutProcedure;
  withoutProcedure.Show("a.txt", 0, 0, 100, nullptr);
  Press(withoutProcedure.Edit(), Qt::Key_Return);
  Settle();
  EXPECT_FALSE(withoutProcedure.Visible());
}

// Builds a real folder with three files, scans it and keeps the scanned element of each file, so
// that the tests can rename through the root and then compare with the disk. The files must exist
// before the scan, and the elements are looked up after the folder's files were enumerated.
class RenameInPlaceTest : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterFileSystemRootOperations();
    fTree.Dir("docs");
    std::ofstream(fTree.At("docs/report.txt")) << "quarterly";
    std::ofstream(fTree.At("docs/taken.txt")) << "other";
    std::ofstream(fTree.At("docs/moving.txt")) << "v1";
    fRoot = ScannedLocalRoot(fTree.Path(), fWaiter);
    auto docs = Ref<TCustomFolderData>(dynamic_cast<TCustomFolderData*>(
        AsNode(fRoot->GetHierarchicalObject())->GetSubFolder("docs", false, H::htFolder).Get()));
    (void)docs->GetEnumeratorFiltered(TRecursionLevel::AllFiles())->GetValue();
    for (const char* name : {"report.txt", "taken.txt", "moving.txt"})
      fFiles[name] = docs->GetSubFolder(name, false, H::htFile);
  }
  void TearDown() override { fRoot->Dispose(); }

  // Types pNewName into a box over the file and presses Enter; the rename runs once reported.
  void Rename(const std::string& pFile, const std::string& pNewName) {
    // The box is local, so Settle runs before it goes out of scope and the queued report is
    // handled while the box still exists. The rename itself may end later; callers that expect one
    // wait for the result on disk.
    TRenameCaption box;
    RenameInPlace(box, fFiles[pFile], 20, 20, 180);
    EXPECT_EQ(box.Edit()->text().toStdString(), pFile);
    box.Edit()->setText(QString::fromStdString(pNewName));
    Press(box.Edit(), Qt::Key_Return);
    Settle();
  }
  bool Exists(const std::string& pName) { return std::filesystem::exists(fTree.At("docs/" + pName)); }

  // Members are built in this order and destroyed in reverse. The settings are therefore in place
  // before SetUp scans, and the folder on disk outlives the root and the elements that refer to
  // it.
  TFixtureTree fTree;
  TSettingsScope fSettings{AllStatistics(3)};
  TScanWaiter fWaiter;
  Ref<TCustomRoot> fRoot;
  std::map<std::string, Ref<IHierarchicalElement>> fFiles;
};

TEST_F(RenameInPlaceTest, RenamesTheFileOnDiskThroughItsRoot) {
  Rename("report.txt", "summary.txt");
  EXPECT_TRUE(PumpUntil([&] { return Exists("summary.txt"); }));
  EXPECT_FALSE(Exists("report.txt"));
  // Reading the old content under the new name shows that the file itself was renamed rather than
  // an empty one created.
  std::ifstream in(fTree.At("docs/summary.txt"));
  std::string content;
  in >> content;
  EXPECT_EQ(content, "quarterly");
}

TEST_F(RenameInPlaceTest, RefusedNamesLeaveEveryFileAsItWas) {
  Rename("report.txt", "taken.txt");  // never over another file
  Rename("report.txt", "../out.txt"); // never out of its folder
  Rename("report.txt", "");
  // Changed on disk since the scan: the root will not act on what the user has not seen.
  std::ofstream(fTree.At("docs/moving.txt"), std::ios::app) << " and more";
  // The append above closed its stream at the end of its statement, so the file has already grown
  // from 2 to 11 bytes when the rename is asked for and no longer matches the scan.
  Rename("moving.txt", "moved.txt");
  // One more round for a rename that runs late, since the checks below are about things that must
  // not have happened.
  Settle();
  for (const char* name : {"report.txt", "taken.txt", "moving.txt"}) EXPECT_TRUE(Exists(name)) << name;
  EXPECT_FALSE(Exists("moved.txt"));
  EXPECT_FALSE(std::filesystem::exists(fTree.At("out.txt")));
  // The name "taken.txt" would also exist after an overwrite, so its content is checked as well.
  std::ifstream in(fTree.At("docs/taken.txt"));
  std::string content;
  in >> content;
  EXPECT_EQ(content, "other");
}

// ---- Match highlighting --------------------------------------------------------------------

TEST(Highlighting, MarksExactlyTheMatchedCharacters) {
  struct TCase {
    const char* Name;
    std::string Value;
    S Operator;
    std::string Text;
    // Pairs of start and length in UTF-16 units, in the order in which the parts appear in the
    // text.
    TPairs Expected;
    bool WholeWord = false;
  };
  // Wildcard patterns mark their literal pieces, not the text a star covers: "foo*bar" on
  // "foo-bar-foo-bar" takes the "foo" at 0 and the "bar" at 12 and leaves the inner ones. Question
  // marks do belong to the marked part, so "a?c" marks three characters. The regular expression
  // "x*" on "axxbx" also matches emptily, but just the parts with a length remain, {1, 2} and {4,
  // 1}. The runaway cases need a long run of "a" before a character that prevents the match.
  const std::vector<TCase> cases = {
      {"contains ignores case", "rep", S::Contains, "Report.txt", {{0, 3}}},
      {"every occurrence", "o", S::Contains, "foo.doc", {{1, 1}, {2, 1}, {5, 1}}},
      {"star in front", "*.txt", S::Matches, "Report.txt", {{6, 4}}},
      {"star in front needs the end", "*.txt", S::Matches, "a.txt.bak", {}},
      {"pieces anchored to the ends", "foo*bar", S::Matches, "foo-bar-foo-bar", {{0, 3}, {12, 3}}},
      {"star at the end", "foo*", S::Matches, "foofoo", {{0, 3}}},
      {"question marks anywhere", "a?c", S::Matches, "xxabcyyazc", {{2, 3}, {7, 3}}},
      {"stars only", "**", S::Matches, "anything", {}},
      {"equals is searched anywhere", "port", S::Equals, "Report", {{2, 4}}},
      {"wildcards dropped from plain values", "r*e?p", S::Contains, "Rep", {{0, 3}}},
      {"starts with", "re", S::StartsWith, "rere", {{0, 2}}},
      {"ends with", "re", S::EndsWith, "rere", {{2, 2}}},
      {"regular expression", "\\d+", S::MatchesRegEx, "a12b345", {{1, 2}, {4, 3}}},
      {"regular expression never empty", "x*", S::MatchesRegEx, "axxbx", {{1, 2}, {4, 1}}},
      {"invalid regular expression", "([", S::MatchesRegEx, "([", {}},
      {"runaway backtracking ends at the bound", "(a|aa)+$", S::MatchesRegEx, std::string(60, 'a') + "!", {}},
      {"matches before a runaway are kept", "b|(a|aa)+$", S::MatchesRegEx, "b" + std::string(60, 'a') + "!", {{0, 1}}},
      {"special characters are literal", "a+b(1)", S::Contains, "xa+b(1)", {{1, 6}}},
      {"negated operator", "rep", S::NotContains, "Report.txt", {}},
      {"whole word inside a word", "port", S::Contains, "Report", {}, true},
      {"whole word on separators", "port", S::Contains, "my port.txt", {{3, 4}}, true},
      {"plus is no separator", "port", S::Contains, "a+port", {}, true},
      {"whole word dropped with stars", "*port*", S::Matches, "Report", {{2, 4}}, true},
      {"multi-byte letters count once", "é", S::Contains, "Café Crème.txt", {{3, 1}}},
      {"case of accented letters", "CRÈME", S::Contains, "Café Crème.txt", {{5, 5}}},
      {"after a multi-byte letter", "txt", S::Contains, "Crème.txt", {{6, 3}}},
      {"characters beyond 16 bits count two", "x", S::Contains, "😀x😀x", {{2, 1}, {5, 1}}},
      {"wildcard over multi-byte letters", "*ü?e*", S::Matches, "Grüße", {{2, 3}}},
  };
  for (const TCase& c : cases) {
    Ref<IExpression> condition = Condition(c.Value, c.Operator, View(V::vt_Name), c.WholeWord);
    EXPECT_EQ(PositionsOf(condition, Cell(View(V::vt_Name), c.Text), View(V::vt_Name)), c.Expected) << c.Name;
  }
}

TEST(Highlighting, TakesTheConditionsOfTheDrawnColumnFromTheWholeTree) {
  // The texts agree with one another as those of a real file would, because a condition on the
  // extension has to be placed within the full name.
  auto cell = Make<TCell>();
  cell->Texts = {{View(V::vt_Name), "notes.txt"},
                 {View(V::vt_NameWithoutExtension), "notes"},
                 {View(V::vt_Extension), ".txt"},
                 {View(V::vt_DisplayPathWithoutName), "/home/ann/projects/"},
                 {View(V::vt_Owner), "ann"}};
  auto tree = Make<TExpressionAnd>();
  tree->Add(Condition("not", S::Contains, View(V::vt_Name)));
  tree->Add(Condition("tx", S::Contains, View(V::vt_Extension))); // shown in the name column
  // If it were active, "es" would add {3, 2} to the name's positions.
  auto inactive = Condition("es", S::Contains, View(V::vt_Name));
  inactive->SetActive(false);
  tree->Add(inactive);
  tree->Add(Condition("s", S::Contains, View(V::vt_Name), false, true)); // negated by its flag
  auto parent = Make<TParentFolderNameExpression>("*proj*", S::Matches, false, false);
  tree->Add(parent);
  tree->Add(Condition("ann", S::Contains, View(V::vt_Owner)));

  auto provider = Make<THighlightingProvider>(tree);
  // "not" gives {0, 3}. "tx" sits at 1 in ".txt" and moves by the 5 characters of "notes" to {6,
  // 2}. The inactive and the negated condition add nothing.
  EXPECT_EQ(provider->GetHighlightPositions(cell, View(V::vt_Name)).Positions, (TPairs{{0, 3}, {6, 2}}));
  EXPECT_EQ(provider->GetHighlightPositions(cell, View(V::vt_DisplayPathWithoutName)).Positions, (TPairs{{10, 4}}))
      << "a parent-folder condition marks the path";
  EXPECT_EQ(provider->GetHighlightPositions(cell, View(V::vt_Owner)).Positions, (TPairs{{0, 3}}));
  EXPECT_TRUE(provider->GetHighlightPositions(cell, View(V::vt_Size)).IsEmpty());
}

namespace {

// Provides one known group in place of the configured ones, so the expected marks do not depend on
// settings.
class TPictureGroups : public TInterfacedObject, public virtual IFileTypeGroupsProvider {
public:
  Ref<IFileTypeGroups> CurrentFileTypeGroups() override {
    auto groups = Make<TFileTypeGroups>();
    groups->Add(Make<TFileTypeGroup>("Pictures", "*.jpg;*.png", "", "jpg"));
    return groups;
  }
};

} // namespace

TEST(Highlighting, AFileTypeGroupMarksWhatItsPatternsMatchInTheName) {
  TKivGlobalContainer::RegisterType<IFileTypeGroupsProvider, TPictureGroups>();
  auto provider = Make<THighlightingProvider>(Make<TFileTypeGroupExpression>("Pictures", S::Equals, false));
  // "Holiday" has 7 characters, so "*.png" marks the 4 characters from 7 on, whatever their case.
  EXPECT_EQ(provider->GetHighlightPositions(Cell(View(V::vt_Name), "Holiday.PNG"), View(V::vt_Name)).Positions,
            (TPairs{{7, 4}}));
  // A negated group has no part of the name to show, and an unknown group has no patterns; both
  // must give an empty result rather than fail.
  provider->SetExpression(Make<TFileTypeGroupExpression>("Pictures", S::NotEquals, false));
  EXPECT_TRUE(provider->GetHighlightPositions(Cell(View(V::vt_Name), "Holiday.png"), View(V::vt_Name)).IsEmpty());
  provider->SetExpression(Make<TFileTypeGroupExpression>("No such group", S::Equals, false));
  EXPECT_TRUE(provider->GetHighlightPositions(Cell(View(V::vt_Name), "Holiday.png"), View(V::vt_Name)).IsEmpty());
  // The registration is shared by the whole process. Without this step later tests would still get
  // the picture group.
  RegisterFileTypeGroupsProvider();
}

TEST(Highlighting, PositionsAreKeptUntilAnotherExpressionIsSet) {
  Ref<IExpression> first = Condition("a", S::Contains, View(V::vt_Name));
  auto cell = Cell(View(V::vt_Name), "banana");
  auto provider = Make<THighlightingProvider>(first);
  EXPECT_EQ(provider->GetHighlightPositions(cell, View(V::vt_Name)).Positions.size(), 3u);
  // Changes the text behind the provider's back. The old count of 3 can then come only from the
  // cache, as a new search would find one "a".
  cell->Texts[0].second = "a";
  EXPECT_EQ(provider->GetHighlightPositions(cell, View(V::vt_Name)).Positions.size(), 3u) << "from the cache";
  provider->SetExpression(first);
  EXPECT_EQ(provider->CachedObjectCount(), 1u) << "the same expression keeps the cache";
  // Same value, operator and column, but another object. The cache is dropped because the
  // expression is compared by identity and not by content.
  provider->SetExpression(Condition("a", S::Contains, View(V::vt_Name)));
  EXPECT_EQ(provider->CachedObjectCount(), 0u);
  EXPECT_EQ(provider->GetHighlightPositions(cell, View(V::vt_Name)).Positions, (TPairs{{0, 1}}));
}

TEST(Highlighting, TheCacheKeepsABoundedNumberOfObjects) {
  auto provider = Make<THighlightingProvider>(Condition("a", S::Contains, View(V::vt_Name)));
  // Runs one pass more than the bound, each with a new cell. The last one finds the cache full,
  // which empties it, so that cell alone remains.
  for (size_t i = 0; i <= THighlightingProvider::MaxCachedObjects; ++i) {
    EXPECT_EQ(provider->GetHighlightPositions(Cell(View(V::vt_Name), "banana"), View(V::vt_Name)).Positions.size(), 3u);
    ASSERT_LE(provider->CachedObjectCount(), THighlightingProvider::MaxCachedObjects);
  }
  EXPECT_EQ(provider->CachedObjectCount(), 1u) << "the object past the bound started a new cache";
}

namespace {

// The columns of the image in which the middle row shows the boxes' yellow.
std::vector<std::pair<int, int>> YellowRuns(const QImage& pImage) {
  // Each run is half open: the first yellow column and the first column after it.
  std::vector<std::pair<int, int>> runs;
  const int y = pImage.height() / 2;
  int start = -1;
  // Goes one step past the last column. There yellow is false without a pixel being read, which
  // closes a run that touches the right edge.
  for (int x = 0; x <= pImage.width(); ++x) {
    const bool yellow = x < pImage.width() && [&] {
      QColor c = pImage.pixelColor(x, y);
      // White has a blue value of 255 and black has low red and green, so neither the background
      // nor the text counts as yellow.
      return c.red() > 200 && c.green() > 200 && c.blue() < 190;
    }();
    if (yellow && start < 0) start = x;
    if (!yellow && start >= 0) {
      runs.emplace_back(start, x);
      start = -1;
    }
  }
  return runs;
}

// Without the text, the glyphs do not break the boxes' runs.
QImage DrawCell(THighlightingProvider& pProvider, const Ref<IMetaDataFormatter>& pCell, const QFont& pFont,
                bool pWithText = true, int pWidth = 400) {
  QImage image(pWidth, 24, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(pFont);
  // The cell starts 4 pixels in from the left; the expected box positions below add the same 4.
  const QRect rect(4, 0, pWidth - 8, 24);
  painter.setPen(Qt::black);
  if (pWithText)
    painter.drawText(rect, Qt::AlignVCenter | Qt::AlignLeft,
                   QString::fromStdString(pCell->GetFormattedString(View(V::vt_Name))));
  pProvider.DrawHighlighted(pCell, View(V::vt_Name), painter, rect);
  return image;
}

} // namespace

TEST(Highlighting, BoxesSitBehindTheMatchedPartsAtMostFive) {
  QFont font = QApplication::font();
  // A fixed pixel size, and metrics taken from the same font the cell is painted with, keep the
  // measured and the drawn widths comparable.
  font.setPixelSize(13);
  const QFontMetrics metrics(font);

  auto report = Cell(View(V::vt_Name), "Quarterly Réport.txt");
  auto provider = Make<THighlightingProvider>(Condition("*réport*", S::Matches, View(V::vt_Name)));
  const auto runs = YellowRuns(DrawCell(*provider, report, font, false));
  ASSERT_FALSE(runs.empty());
  const int start = 4 + metrics.horizontalAdvance("Quarterly ");
  // A box begins one pixel before its text. The tolerance of 2 absorbs rounding and the softened
  // edges of the drawing.
  EXPECT_NEAR(runs.front().first, start - 1, 2);
  EXPECT_NEAR(runs.back().second, start - 1 + metrics.horizontalAdvance("Réport"), 2);

  // The wide gaps keep neighbouring boxes from merging into one run, so that runs can be counted
  // as boxes.
  auto sevenMatches = Cell(View(V::vt_Name), "a    a    a    a    a    a    a");
  provider->SetExpression(Condition("a", S::Contains, View(V::vt_Name)));
  // The search still reports all seven matches. The limit of five applies to the drawing alone,
  // which is why both numbers are checked.
  EXPECT_EQ(provider->GetHighlightPositions(sevenMatches, View(V::vt_Name)).Positions.size(), 7u);
  EXPECT_EQ(YellowRuns(DrawCell(*provider, sevenMatches, font, false)).size(), 5u);

  provider->SetExpression(Condition("a", S::NotContains, View(V::vt_Name)));
  EXPECT_TRUE(YellowRuns(DrawCell(*provider, sevenMatches, font, false)).empty());
}
