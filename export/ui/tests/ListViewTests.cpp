// The list view: sorting, saved settings, the column menu, the empty message, and its copy, print
// and file export actions.

#include "testsupport/Kiv.Test.TempDir.h"
#include "lib/core/Kiv.Application.h"
#include "lib/core/Kiv.DateTime.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/settings/Kiv.Streams.h"
#include "platform/registry/Kiv.Platform.Registry.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "export/ui/Kiv.UI.ListView.h"
#include "export/Kiv.XLSReadWrite.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QPrinter>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace kiv;

namespace {

// Tests of the list view and its export actions, run mostly against one three-row table whose
// cells mix numbers with units, percentages, dates and plain text. Fill builds that table,
// Captions turns the current row order into a vector that a test can compare, and ReadAll loads
// what an action wrote into a temporary folder. Results are checked where they land: in the
// registry, on the clipboard, in rendered pixels, in a PDF, and in workbooks and text files read
// back. Locale settings, the product name and the no-GUI flag are global, so tests set them before
// the calls that depend on them.
struct TTemp {
  test::TTempDir Folder{"kiv-listview"};
  // Members are initialised in declaration order, so Folder must stay above Path, which reads it.
  std::string Path = Folder.Path() + "/";
};

// Binary mode keeps the bytes as written, which the PDF checks need. A file that can't be opened
// gives an empty string, so a missing output shows up as a failed comparison in the caller.
std::string ReadAll(const std::string& pPath) {
  std::ifstream in(pPath, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Drive, Size, Free, Date: the drive list's kind of content.
void Fill(TListViewEx& pList) {
  pList.setColumnCount(4);
  pList.setHeaderLabels({"Drive", "Size", "Free", "Checked"});
  const char* rows[][4] = {{"/data", "900 MB", "12.5 %", "03/05/2024"},
                           {"/home", "2,500 KB", "50 %", "12/24/2023"},
                           {"/srv", "1 GB", "n/a", "01/02/2025"}};
  for (auto& row : rows) {
    QTreeWidgetItem* item = pList.Add(row[0], false);
    for (int c = 1; c < 4; ++c) item->setText(c, row[c]);
  }
  // Equal widths well above the narrow limit keep every column in the output until a test shrinks
  // one. They also differ from the 123 that the settings test stores, so a restored width can be
  // told from this one.
  for (int c = 0; c < 4; ++c) pList.setColumnWidth(c, 80);
}

std::vector<std::string> Captions(TListViewEx& pList) {
  std::vector<std::string> result;
  for (int i = 0; i < pList.topLevelItemCount(); ++i) result.push_back(pList.topLevelItem(i)->text(0).toStdString());
  return result;
}

} // namespace

TEST(ListViewEx, ColumnClicksSortAscendingThenDescendingByNumberDateOrText) {
  SetLocaleFormatSettings(TLocaleFormatSettings{});
  TListViewEx list;
  Fill(list);
  EXPECT_EQ(list.GetSortColumn(), -1);
  // Emits the header's own signal, so the sort runs through the click handler without mouse events
  // or a visible window.
  auto click = [&](int c) { emit list.header()->sectionClicked(c); };
  click(1);
  EXPECT_EQ(list.GetSortDirection(), TListSortDirection::sdAscending);
  // The number alone counts: 2,500 KB after 900 MB.
  EXPECT_EQ(Captions(list), (std::vector<std::string>{"/srv", "/data", "/home"}));
  // A second click on the same column turns the direction round; a click on another column, as
  // below, starts ascending again.
  click(1);
  EXPECT_EQ(list.GetSortDirection(), TListSortDirection::sdDescending);
  EXPECT_EQ(Captions(list), (std::vector<std::string>{"/home", "/data", "/srv"}));
  click(3);
  EXPECT_EQ(list.GetSortDirection(), TListSortDirection::sdAscending);
  // Proves that dates are compared as dates: as plain texts, 01/02/2025 would come first and
  // 12/24/2023 last.
  EXPECT_EQ(Captions(list), (std::vector<std::string>{"/home", "/data", "/srv"}));
  EXPECT_TRUE(list.header()->isSortIndicatorShown());
  EXPECT_EQ(list.header()->sortIndicatorSection(), 3);
  // One text that is no number: the texts compare.
  EXPECT_LT(TListViewEx::CompareTexts("10 %", "n/a"), 0);
  EXPECT_GT(TListViewEx::CompareTexts("b", "a"), 0);
}

TEST(ListViewEx, AddKeepsOneItemPerCaptionAndChecksInBulk) {
  TListViewEx list;
  list.setColumnCount(1);
  QTreeWidgetItem* first = list.Add("/data", false);
  // With duplicates off, adding a known caption returns the existing item and still applies the
  // new check state.
  EXPECT_EQ(list.Add("/data", true), first);
  EXPECT_EQ(first->checkState(0), Qt::Checked);
  list.SetAllowDuplicates(true);
  EXPECT_NE(list.Add("/data", false), first);
  list.CheckAll();
  EXPECT_EQ(list.topLevelItem(1)->checkState(0), Qt::Checked);
  list.UncheckAll();
  EXPECT_EQ(first->checkState(0), Qt::Unchecked);
}

TEST(ListViewEx, SettingsAreKeptUnderTheListsNameAndColumnsComeBackWithTheirWidth) {
  TProductInfo::SetProductName("ListTest");
  {
    // The block destroys the list before the registry is read, so the checks hold whether values
    // are written on each change or at destruction.
    TListViewEx list;
    list.setObjectName("DriveList");
    Fill(list);
    list.SetAutoSaveSettings(true);
    list.setColumnWidth(2, 123);
    list.SetSortDirection(TListSortDirection::sdDescending);
    list.SetSortColumn(1);
  }
  TRegistry registry;
  registry.SetRootKey(HKEY::HKEY_CURRENT_USER);
  ASSERT_TRUE(registry.OpenKeyReadOnly("Software\\Kiv Software\\ListTest\\DriveList"));
  EXPECT_EQ(registry.ReadString("SortColumn"), "1");
  EXPECT_EQ(registry.ReadString("SortOrder"), "2");
  registry.CloseKey();
  // Each column has a subkey numbered by its index, here the column set to 123 above.
  ASSERT_TRUE(registry.OpenKeyReadOnly("Software\\Kiv Software\\ListTest\\DriveList\\ListColumn2"));
  EXPECT_EQ(registry.ReadString("Width"), "123");
  registry.CloseKey();

  TListViewEx again;
  again.setObjectName("DriveList");
  Fill(again);
  // Switching this on loads the stored values, so the name that selects the key and the columns
  // that receive the widths must be set first.
  again.SetAutoSaveSettings(true);
  EXPECT_EQ(again.columnWidth(2), 123);
  EXPECT_EQ(again.GetSortColumn(), 1);
  EXPECT_EQ(again.GetSortDirection(), TListSortDirection::sdDescending);
  EXPECT_EQ(Captions(again), (std::vector<std::string>{"/home", "/data", "/srv"}));

  // The header menu hides a column and brings it back as wide as it was.
  QMenu* menu = again.ColumnHeaderMenu();
  ASSERT_EQ(menu->actions().size(), 4);
  EXPECT_TRUE(menu->actions()[2]->isChecked());
  menu->actions()[2]->trigger();
  EXPECT_TRUE(again.isColumnHidden(2));
  // The menu is fetched again because its check marks have to reflect the column that was just
  // hidden.
  menu = again.ColumnHeaderMenu();
  EXPECT_FALSE(menu->actions()[2]->isChecked());
  menu->actions()[2]->trigger();
  EXPECT_FALSE(again.isColumnHidden(2));
  EXPECT_EQ(again.columnWidth(2), 123);
}

TEST(ListViewEx, AnEmptyListShowsItsMessage) {
  TListViewEx list;
  list.setColumnCount(1);
  list.resize(300, 120);
  list.show();
  const QImage plain = list.viewport()->grab().toImage();
  list.SetEmptyListMessage("No drives found");
  const QImage withMessage = list.viewport()->grab().toImage();
  int changed = 0;
  // Compares only the top left corner, where the message is drawn. The area has to stay inside the
  // viewport of the 300 by 120 list, or pixel() would read out of range.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 150; ++x) changed += plain.pixel(x, y) != withMessage.pixel(x, y);
  EXPECT_GT(changed, 20);
  list.Add("/data", false);
  const QImage withItem = list.viewport()->grab().toImage();
  EXPECT_NE(withItem, withMessage);
}

TEST(ListViewActions, CopyGivesTabSeparatedLinesWithoutNarrowColumns) {
  TListViewEx list;
  Fill(list);
  // A column 2 wide is not hidden, yet it is left out of the text: "Free" is missing from every
  // line below.
  list.setColumnWidth(2, 2);
  TListViewCopy copy;
  copy.ExecuteTarget(&list);
  const std::string expected = "Drive\tSize\tChecked\n/data\t900 MB\t03/05/2024\n/home\t2,500 KB\t12/24/2023\n"
                               "/srv\t1 GB\t01/02/2025\n";
  EXPECT_EQ(copy.Text(), expected);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), expected);
  // False drops the heading line; the separator and quote given here are applied to every cell.
  EXPECT_EQ(GetListViewText(&list, false, ";", "\""), "\"/data\";\"900 MB\";\"03/05/2024\"\n\"/home\";\"2,500 KB\";"
                                                      "\"12/24/2023\"\n\"/srv\";\"1 GB\";\"01/02/2025\"\n");
  TListViewAction idle;
  idle.UpdateTarget(&list);
  EXPECT_TRUE(idle.isEnabled());
  EXPECT_EQ(idle.GetListView(), &list);
}

TEST(ListViewActions, PrintWritesPagesWithTitleAndFooter) {
  TTemp temp;
  TListViewEx list;
  list.setColumnCount(2);
  list.setHeaderLabels({"Name", "Size"});
  for (int i = 0; i < 120; ++i) list.Add("item " + std::to_string(i), false)->setText(1, QString::number(i));
  list.setColumnWidth(0, 100);
  list.setColumnWidth(1, 60);
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(temp.Path + "list.pdf"));
  TListViewPrint print;
  print.SetHeader("Drive list");
  bool asked = false;
  print.OnBeforePrint = [&](QTreeWidget*) { asked = true; };
  print.ExecuteTarget(&list, &printer);
  EXPECT_TRUE(asked);
  const std::string pdf = ReadAll(temp.Path + "list.pdf");
  ASSERT_EQ(pdf.substr(0, 4), "%PDF");
  // 120 rows of 38 units on pages of about 2,870: more than one page.
  size_t pages = 0;
  // The line break after "Page" keeps the "/Type /Pages" tree node out of the count. The loop
  // below tries a space instead, for a writer that puts the entries on one line.
  for (size_t at = 0; (at = pdf.find("/Type /Page\n", at)) != std::string::npos; ++at) ++pages;
  if (pages == 0)
    for (size_t at = 0; (at = pdf.find("/Type /Page ", at)) != std::string::npos; ++at) ++pages;
  EXPECT_GE(pages, 2u);
  // The text checks run only where pdftotext is installed; "item 119" is the last row, so finding
  // it shows that printing reached the end.
  if (std::system("command -v pdftotext >/dev/null 2>&1") == 0) {
    ASSERT_EQ(std::system(("pdftotext '" + temp.Path + "list.pdf' '" + temp.Path + "list.txt'").c_str()), 0);
    const std::string text = ReadAll(temp.Path + "list.txt");
    EXPECT_NE(text.find("Drive list"), std::string::npos);
    EXPECT_NE(text.find("Page 1"), std::string::npos);
    EXPECT_NE(text.find("Page 2"), std::string::npos);
    EXPECT_NE(text.find("item 119"), std::string::npos);
  }
}

TEST(ListViewActions, ExportsWriteWorkbooksAndTextFiles) {
  SetLocaleFormatSettings(TLocaleFormatSettings{});
  TTemp temp;
  TListViewEx list;
  Fill(list);
  const std::string book = temp.Path + "drives.xlsx";
  EXPECT_EQ(ExportListViewToFile(&list, book, false, true, {}, {}, false, nullptr, "Drives", false), 0u);
  // A second export keeps the first sheet and adds one of its own.
  EXPECT_EQ(ExportListViewToFile(&list, book, false, true, {}, {}, false, nullptr, "Drives", false), 0u);
  auto read = TKivXLSReadWrite::CreateForFile(book, "", false);
  ASSERT_EQ(read->GetSheetCount(), 2);
  EXPECT_EQ(read->GetSheet(1)->GetName(), "Drives");
  // Sheet names must be unique within a workbook, so one of the two carries a suffix after "Drives
  // ".
  EXPECT_EQ(read->GetSheet(0)->GetName().substr(0, 7), "Drives ");
  TKivXLSWorkSheet* sheet = read->GetSheet(1);
  // Cells are addressed by column, then row, and row 0 holds the headings.
  EXPECT_EQ(sheet->GetCellText(0, 0), "Drive");
  EXPECT_EQ(sheet->GetCellText(0, 1), "/data");
  EXPECT_EQ(sheet->GetCellType(1, 1), TXLSCellType::xctNumber);
  EXPECT_DOUBLE_EQ(sheet->GetCellNumber(1, 1), 900);
  // A percentage is stored as a fraction: "12.5 %" becomes 0.125, while "900 MB" above keeps its
  // number without the unit.
  EXPECT_DOUBLE_EQ(sheet->GetCellNumber(2, 1), 0.125);
  EXPECT_EQ(sheet->GetCellText(2, 3), "n/a");
  EXPECT_DOUBLE_EQ(sheet->GetCellNumber(3, 1), EncodeDate(2024, 3, 5));

  // Text files: the locale's list separator, appended with pAppend.
  const std::string csv = temp.Path + "drives.csv";
  list.topLevelItem(1)->setSelected(true);
  EXPECT_EQ(ExportListViewToFile(&list, csv, false, false, {}, {}, true, nullptr, {}, false), 0u);
  EXPECT_EQ(ExportListViewToFile(&list, csv, true, false, {}, "\"", false, nullptr, {}, false), 0u);
  const std::string text = ReadAll(csv);
  EXPECT_EQ(text.substr(0, text.find("\n")), "/data,900 MB,12.5 %,03/05/2024");
  // Three rows from each of the two calls make six lines, so the second call added to the file and
  // selecting /home did not narrow the output.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6);
  // The legacy format is refused and no file is left; without a user interface the error is raised.
  SetNoGUIFlag(true);
  EXPECT_THROW(ExportListViewToFile(&list, temp.Path + "old.xls", false, true, {}, {}, false, nullptr, {}, false),
               EWriteError);
  // The flag is global and would otherwise carry over into later tests; EXPECT_THROW catches the
  // exception, so this line is reached.
  SetNoGUIFlag(false);
  EXPECT_FALSE(std::filesystem::exists(temp.Path + "old.xls"));
}
