// The path label's middle shortening from a table of paths and widths (ten pixels a UTF-16 unit,
// and the real font of a label one pixel too narrow), and the path edit's filter and browse rules.
#include "shell/controls/Kiv.Shell.PathLabel.h"
#include "testsupport/Kiv.Test.TempDir.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <filesystem>

using namespace kiv;

// Checks the text rules of TKivPathLabel and TKivPathEdit. ShortenDisplayPath takes its measuring
// function as a parameter, so the first test can work out exact results without a font, while the
// second one resizes a real label around the width its path needs. The edit's tests set filter,
// mode and path and ask for a verdict, then follow one browse click through its callbacks, which
// replace the dialog and count what is reported.
TEST(PathLabel, ShorteningKeepsTheFirstFoldersThatFitAndTheLastPartAndMarksEveryCut) {
  const auto tenPerUnit = [](const QString& pText) { return static_cast<int>(pText.size()) * 10; };
  struct TCase {
    const char* Text;
    int Limit;
    const char* Expected;
  };
  // At 200 pixels "/home/../report.txt" has 19 units, so 190 pixels, and fits; keeping "user/" as
  // well would make 24 units, or 240. A text of exactly the limit fits too: "averyve..." is 10
  // units for 100 pixels. The kept single character goes past the limit, as "a..." needs 40 of 35
  // pixels.
  const std::vector<TCase> cases = {
      {"/home/user/docs/report.txt", 300, "/home/user/docs/report.txt"},
      {"/home/user/docs/report.txt", 200, "/home/../report.txt"},
      {"/home/user/docs/report.txt", 140, "/home/user/..."}, // not even "/" fits before the last part
      {"C:\\Users\\ann\\file.txt", 150, "C:\\..\\file.txt"},
      {"/home/user/docs/", 120, "/../docs/"},                // a trailing delimiter stays with the last part
      {"/home/user/a-very-long-file-name.txt", 150, "/home/user/a..."}, // the last part alone is too wide
      {"averyveryverylongname", 100, "averyve..."},          // no delimiter: cut at the end
      {"abcdef", 35, "a..."},                                  // a single character stays
      {"ab", 0, "..."},                                        // or nothing but the dots
  };
  for (const TCase& c : cases) {
    const QString result = TKivPathLabel::ShortenDisplayPath(QString::fromUtf8(c.Text), c.Limit, tenPerUnit);
    EXPECT_EQ(result.toStdString(), c.Expected) << c.Text << " in " << c.Limit;
    if (result != QString::fromUtf8(c.Text)) {
      EXPECT_TRUE(result.contains("..")) << "a cut is always marked";
    }
  }
  // Characters outside the basic plane count two units and are never split.
  const QString faces = QString::fromUtf8("\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80");
  // Five faces are 10 units, or 100 pixels. One face and the dots take 50 of the 60 pixels; two
  // faces would need 70, and filling the limit exactly would cut the second face in half.
  const QString cut = TKivPathLabel::ShortenDisplayPath(faces, 60, tenPerUnit);
  EXPECT_EQ(cut, QString::fromUtf8("\xF0\x9F\x98\x80..."));
  // Half of a surrogate pair would make the string invalid UTF-16.
  EXPECT_TRUE(cut.isValidUtf16());
}

TEST(PathLabel, ALabelJustWideEnoughShowsThePathAndOnePixelLessShortensItWithThePathAsHint) {
  TKivPathLabel label;
  // Without the icon the text has the label's width to itself, apart from the 2 pixels added
  // below.
  label.SetShowIcon(false);
  label.show();
  const std::string path = "/srv/archive/2024/projects/budget/summary.ods";
  label.SetPath(path);
  const int whole = QFontMetrics(label.font()).horizontalAdvance(QString::fromStdString(path)) + 2;
  label.resize(whole, 20);
  EXPECT_EQ(label.Caption().toStdString(), path);
  EXPECT_TRUE(label.toolTip().isEmpty());
  // The smallest possible shortage has to bring both the shortened caption and the hint, so the
  // two must switch at the same width.
  label.resize(whole - 1, 20);
  EXPECT_NE(label.Caption().toStdString(), path);
  EXPECT_TRUE(label.Caption().startsWith("/srv/")) << label.Caption().toStdString();
  EXPECT_TRUE(label.Caption().endsWith("../summary.ods")) << label.Caption().toStdString();
  EXPECT_EQ(label.toolTip().toStdString(), path);
  label.SetDisplayType(TDisplayType::dtDisplayName);
  EXPECT_EQ(label.Caption().toStdString(), "summary.ods") << "the name of an item that cannot be resolved";
}

TEST(PathEdit, TheFilterCheckTakesTheMasksOfEveryPairAndALoneLastElement) {
  TKivPathEdit edit;
  struct TCase {
    const char* Filter;
    const char* Text;
    bool FolderMode, Expected;
  };
  // "*.*" also takes a name without a dot, as syslog shows. An empty filter takes the text it is
  // given, while an empty text fails "*.csv". A folder path passes "*.csv" in folder mode and
  // fails it in file mode.
  const std::vector<TCase> cases = {
      {"Text files|*.txt;*.log|All files|*.*", "/var/log/syslog.log", false, true},
      {"Text files|*.txt;*.log|All files|*.*", "/var/log/syslog", false, true},
      {"Text files|*.txt;*.log", "/var/log/syslog.gz", false, false},
      {"*.csv", "/tmp/a.csv", false, true},
      {"*.csv", "/tmp/a.txt", false, false},
      {"", "/tmp/anything", false, true},
      {"*.csv", "", false, false},
      {"*.csv", "/tmp/folder/", true, true},
      {"*.csv", "/tmp/folder/", false, false},
  };
  for (const TCase& c : cases) {
    // The edit is reused, so each case sets filter, mode and path before it asks, and nothing is
    // left over from the case before.
    edit.FileFilter = c.Filter;
    edit.SetFolderMode(c.FolderMode);
    edit.SetPath(c.Text);
    EXPECT_EQ(edit.CheckFilter(), c.Expected) << c.Filter << " / " << c.Text;
  }
}

TEST(PathEdit, BrowsingSetsThePathUnlessTheOwnerStopsItAndTheSameTextInAnotherCaseChangesNothing) {
  test::TTempDir tree("kiv-path-edit");
  std::filesystem::create_directories(tree.File("chosen"));
  TKivPathEdit edit;
  edit.SetFolderMode(true);
  int changes = 0, clicks = 0, dialogs = 0;
  edit.OnChange = [&] { ++changes; };
  edit.OnClick = [&] { ++clicks; };
  // Called in place of the dialog: pPath comes in as the starting folder and goes out as the
  // choice, and true means that one was made.
  edit.BrowseForFolder = [&](std::string& pPath) {
    ++dialogs;
    EXPECT_EQ(pPath, tree.Path()) << "the dialog starts at the initial path of an empty edit";
    pPath = tree.File("chosen");
    return true;
  };
  edit.InitialDialogPath = tree.Path();
  EXPECT_FALSE(edit.IsValidPath());
  edit.BrowseClick();
  EXPECT_EQ(edit.Path(), tree.File("chosen"));
  EXPECT_TRUE(edit.IsValidPath());
  EXPECT_EQ(changes, 1);
  edit.SetPath(tree.File("CHOSEN"));
  EXPECT_EQ(changes, 1) << "another letter case is the same text";
  edit.SetFolderMode(false);
  EXPECT_FALSE(edit.IsValidPath()) << "a folder is no file";

  // The owner's veto goes through the reference parameter; OnClick still counts this click, so
  // clicks reaches 2 while dialogs stays at 1.
  edit.OnButtonClick = [](bool& pAllowOpen) { pAllowOpen = false; };
  edit.BrowseClick();
  EXPECT_EQ(clicks, 2) << "the click is reported first";
  EXPECT_EQ(dialogs, 1) << "the owner stopped the dialog";
}
