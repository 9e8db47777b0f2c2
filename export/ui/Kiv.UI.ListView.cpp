/*
 * Extends QTreeWidget with sorting by header click, columns that can be hidden, settings kept in
 * the registry and a message for the empty list, and sends lists to the clipboard, a printer, text
 * files or Excel sheets. Sort column and direction are the shared state: clicks and loaded
 * settings change them, UpdateSortArrow shows them and Resort orders the rows by them. Rows made
 * by Add compare through CompareTexts. The exports work on plain QTreeWidget lists, reading only
 * top-level rows and using the column widths on screen to decide what is left out.
 */
#include "export/ui/Kiv.UI.ListView.h"

#include "lib/core/Kiv.Application.h"
#include "lib/core/Kiv.DateTime.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/io/Kiv.IO.Files.h"
#include "platform/registry/Kiv.Platform.Registry.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "lib/settings/Kiv.Streams.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "export/Kiv.XLSReadWrite.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QPrinter>

#include <cstring>
#include <memory>

namespace kiv {

namespace {

std::string Text(const QString& pText) { return pText.toStdString(); }
// The size is passed along, so text with a zero character inside is converted whole.
QString QText(const std::string& pText) { return QString::fromUtf8(pText.data(), static_cast<qsizetype>(pText.size())); }

// The date rule of the comparison: a date with the date separator twice (or once at the end), a
// time with the time separator; the parsed value counts only when it is not 0.
bool AsDate(const std::string& pText, TDateTime& pValue) {
  const auto settings = GetLocaleFormatSettings();
  const size_t separators = CountSubString(pText, settings.DateSeparator);
  // With "." as date separator "1.5" is no date, as its only dot is not at the end, while
  // "1.2.2024" goes on to be parsed.
  const bool date = !settings.DateSeparator.empty() &&
                    (separators >= 2 || (separators == 1 && pText.size() >= settings.DateSeparator.size() &&
                                         pText.compare(pText.size() - settings.DateSeparator.size(), std::string::npos,
                                                       settings.DateSeparator) == 0));
  const bool time = !settings.TimeSeparator.empty() && pText.find(settings.TimeSeparator) != std::string::npos;
  if (!date && !time) return false;
  // A failed parse must not leave a stray value behind, as 0 is what marks the text as no date.
  if (!TryStrToDateTime(pText, pValue, settings)) pValue = 0;
  return pValue != 0;
}

class TListViewItem : public QTreeWidgetItem {
public:
  using QTreeWidgetItem::QTreeWidgetItem;
  // Called by Qt while sortItems runs, when sortColumn() is the column being sorted. An item
  // outside a list compares by its first column.
  bool operator<(const QTreeWidgetItem& pOther) const override {
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    return TListViewEx::CompareTexts(Text(text(column)), Text(pOther.text(column))) < 0;
  }
};

// Hidden columns count as 0 wide, so the width limits of the exports leave them out.
int32_t ColumnWidth(QTreeWidget* pList, int pColumn) {
  return pList->isColumnHidden(pColumn) ? 0 : pList->columnWidth(pColumn);
}

std::string RowLimitText(int32_t pMaximum) {
  return "The Number of rows in the Excel sheet exceeds the limit of " + std::to_string(pMaximum) +
         " rows supported in this file format.";
}

} // namespace

// ---- TListViewEx ---------------------------------------------------------------------------

TListViewEx::TListViewEx(QWidget* pParent) : QTreeWidget(pParent) {
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setAllColumnsShowFocus(true);
  header()->setSectionsClickable(true);
  // As narrow as the user drags a column; below 3 pixels the text exports leave it out.
  header()->setMinimumSectionSize(0);
  header()->setSortIndicatorShown(false);
  header()->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(header(), &QHeaderView::sectionClicked, this, [this](int pColumn) { ColumnClicked(pColumn); });
  connect(header(), &QHeaderView::customContextMenuRequested, this,
          [this](const QPoint& pPoint) { ColumnHeaderMenu()->popup(header()->mapToGlobal(pPoint)); });
  connect(header(), &QHeaderView::sectionResized, this, [this](int pColumn, int, int pNewSize) {
    if (OnColumnResize) OnColumnResize(this, pColumn, pNewSize);
  });
}

TListViewEx::~TListViewEx() {
  // The header and columns still exist here, as the QTreeWidget part is destroyed only after this
  // body; SaveSettings reads them.
  if (fAutoSaveSettings) {
    try {
      SaveSettings();
    } catch (const Exception&) {
      // Settings that cannot be written are not worth failing the window's end for.
    }
  }
}

void TListViewEx::SetEmptyListMessage(std::string pMessage) {
  fEmptyListMessage = std::move(pMessage);
  // The message is painted in paintEvent, so a repaint is needed for it to show.
  viewport()->update();
}

void TListViewEx::ColumnClicked(int pColumn) {
  // Only a click on the column already sorted ascending turns the order round. Clicks on columns
  // 2, 2, 2 and 0 give ascending, descending, ascending, ascending.
  const bool again = fSortDirection == TListSortDirection::sdAscending && pColumn == fSortColumn;
  const TListSortDirection direction = again ? TListSortDirection::sdDescending : TListSortDirection::sdAscending;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  if (fSortDirection != direction) {
    fSortDirection = direction;
    // SetSortColumn returns at once for an unchanged column, so the same column is sorted again
    // here. For another column the direction is already set when SetSortColumn sorts, and the rows
    // are sorted just once.
    if (pColumn == fSortColumn && fAutoResort) Resort();
  }
  SetSortColumn(pColumn);
  UpdateSortArrow();
  QApplication::restoreOverrideCursor();
}

void TListViewEx::SetSortColumn(int32_t pValue) {
  if (pValue == fSortColumn) return;
  // Kept even when the list has no such column; the sort is then left out, here and in Resort.
  fSortColumn = pValue;
  UpdateSortArrow();
  if (pValue >= 0 && pValue < columnCount() && fSortDirection != TListSortDirection::sdNone && fAutoResort) Resort();
}

void TListViewEx::SetSortDirection(TListSortDirection pValue) {
  if (pValue == fSortDirection) return;
  fSortDirection = pValue;
  UpdateSortArrow();
  // Without a direction the rows stay in the order they have; only the arrow goes.
  if (pValue != TListSortDirection::sdNone && fAutoResort) Resort();
}

void TListViewEx::UpdateSortArrow() {
  const bool shown = fSortColumn >= 0 && fSortDirection != TListSortDirection::sdNone;
  header()->setSortIndicatorShown(shown);
  if (shown)
    header()->setSortIndicator(fSortColumn, fSortDirection == TListSortDirection::sdAscending ? Qt::AscendingOrder
                                                                                               : Qt::DescendingOrder);
}

void TListViewEx::Resort() {
  // A stored column may lie outside the list, for example one loaded from settings, and must not
  // reach sortItems.
  if (fSortColumn < 0 || fSortColumn >= columnCount() || fSortDirection == TListSortDirection::sdNone) return;
  // Sorts the present rows once. Add does not call Resort, so later rows wait for the next sort.
  sortItems(fSortColumn, fSortDirection == TListSortDirection::sdAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

// Compares as dates, then as numbers, then as text; a kind counts only when both sides can be read
// as it. "9" comes before "10" as a number, though as text it would come after. The units of
// numbers are parsed but not compared.
int TListViewEx::CompareTexts(const std::string& pLeft, const std::string& pRight) {
  auto sign = [](auto a, auto b) { return a < b ? -1 : (b < a ? 1 : 0); };
  TDateTime a = 0, b = 0;
  if (AsDate(pLeft, a) && AsDate(pRight, b)) return sign(a, b);
  double x = 0, y = 0;
  std::string unit;
  if (TryStrToFloatWithUnit(pLeft, x, unit) && TryStrToFloatWithUnit(pRight, y, unit)) return sign(x, y);
  const int c = QString::localeAwareCompare(QText(pLeft), QText(pRight));
  // localeAwareCompare promises only the sign, so the result is brought to -1, 0 or 1 like the
  // other kinds.
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

void TListViewEx::CheckAll() {
  // In Qt, setting a check state also gives a check box to a row that had none.
  for (int i = 0; i < topLevelItemCount(); ++i) topLevelItem(i)->setCheckState(0, Qt::Checked);
}

void TListViewEx::UncheckAll() {
  for (int i = 0; i < topLevelItemCount(); ++i) topLevelItem(i)->setCheckState(0, Qt::Unchecked);
}

QTreeWidgetItem* TListViewEx::Add(const std::string& pString, bool pChecked) {
  QTreeWidgetItem* item = nullptr;
  // Without duplicates a row whose first column has exactly this text is used again: it gets the
  // new check state and is returned instead of a new row.
  if (!fAllowDuplicates) {
    const auto found = findItems(QText(pString), Qt::MatchExactly, 0);
    if (!found.isEmpty()) item = found.front();
  }
  if (!item) {
    // The constructor appends the row to the list, which then owns it. The type matters: a plain
    // QTreeWidgetItem would not sort through CompareTexts.
    item = new TListViewItem(this);
    item->setText(0, QText(pString));
  }
  item->setCheckState(0, pChecked ? Qt::Checked : Qt::Unchecked);
  return item;
}

void TListViewEx::Add(const std::vector<std::string>& pStrings, bool pChecked) {
  for (const auto& text : pStrings) Add(text, pChecked);
}

std::string TListViewEx::SettingsKey() const {
  // The object name is part of the key, so lists with the same name share their settings.
  return "Software\\Kiv Software\\" + TProductInfo::ProductName() + "\\" + Text(objectName());
}

void TListViewEx::SetAutoSaveSettings(bool pValue) {
  fAutoSaveSettings = pValue;
  // Loads at once, and only for the columns that exist now, so the columns must be set up before
  // this is switched on.
  if (pValue) LoadSettings();
}

void TListViewEx::LoadSettings() {
  TRegistry registry;
  registry.SetRootKey(HKEY::HKEY_CURRENT_USER);
  const std::string key = SettingsKey();
  // A value that is missing, unreadable or no number yields the default, which the callers below
  // set to the present state of the list.
  auto read = [&](const std::string& pName, int32_t pDefault) {
    try {
      if (!registry.ValueExists(pName)) return pDefault;
      return static_cast<int32_t>(StrToIntDef(registry.ReadString(pName), pDefault));
    } catch (const Exception&) {
      return pDefault;
    }
  };
  if (!registry.OpenKeyReadOnly(key)) return;
  const int32_t column = read("SortColumn", fSortColumn);
  const int32_t order = read("SortOrder", static_cast<int32_t>(fSortDirection));
  registry.CloseKey();
  for (int i = 0; i < columnCount(); ++i) {
    if (!registry.OpenKeyReadOnly(key + "\\ListColumn" + std::to_string(i))) continue;
    const int32_t width = read("Width", columnWidth(i));
    // A column saved while hidden has width 0 and comes back 0 wide rather than hidden.
    // ColumnHeaderMenu treats both alike and shows it unchecked.
    if (width >= 0) setColumnWidth(i, width);
    registry.CloseKey();
  }
  // Checked before the cast, so a damaged setting keeps the present direction.
  if (order >= 0 && order <= 2) SetSortDirection(static_cast<TListSortDirection>(order));
  SetSortColumn(column);
}

void TListViewEx::SaveSettings() {
  TRegistry registry;
  registry.SetRootKey(HKEY::HKEY_CURRENT_USER);
  const std::string key = SettingsKey();
  if (!registry.OpenKey(key, true)) return;
  // Numbers are written as strings because LoadSettings reads them with ReadString.
  registry.WriteString("SortColumn", std::to_string(fSortColumn));
  registry.WriteString("SortOrder", std::to_string(static_cast<int>(fSortDirection)));
  registry.CloseKey();
  for (int i = 0; i < columnCount(); ++i) {
    // A column whose key cannot be opened is skipped and the others are still saved.
    if (!registry.OpenKey(key + "\\ListColumn" + std::to_string(i), true)) continue;
    registry.WriteString("Width", std::to_string(ColumnWidth(this, i)));
    registry.CloseKey();
  }
}

void TListViewEx::SetColumnVisible(int32_t pColumn, bool pVisible) {
  if (pColumn < 0 || pColumn >= columnCount()) return;
  TColumnExInfo& info = fColumnsWidth[pColumn];
  if (!pVisible) {
    // The width has to be noted before hiding. A column that is already hidden or 0 wide keeps the
    // width noted earlier.
    if (!isColumnHidden(pColumn) && columnWidth(pColumn) > 0) info.Width = columnWidth(pColumn);
    info.Visible = false;
    setColumnHidden(pColumn, true);
    return;
  }
  info.Visible = true;
  setColumnHidden(pColumn, false);
  // A column never seen before comes back as wide as its caption.
  const int width = info.Width > 0 ? info.Width : fontMetrics().horizontalAdvance(headerItem()->text(pColumn)) + 12;
  setColumnWidth(pColumn, width);
  info.Width = width;
}

QMenu* TListViewEx::ColumnHeaderMenu() {
  // Each call frees the previous menu, so a returned pointer is good only until the next call.
  delete fColumnHeaderMenu;
  fColumnHeaderMenu = new QMenu(this);
  for (int i = 0; i < columnCount(); ++i)
    if (ColumnWidth(this, i) != 0) {
      auto& info = fColumnsWidth[i];
      // Notes the widths the user has dragged, so that a column hidden from this menu can return
      // at that width.
      info.Width = columnWidth(i);
      info.Visible = true;
    }
  for (int i = 0; i < columnCount(); ++i) {
    QAction* action = fColumnHeaderMenu->addAction(headerItem()->text(i));
    action->setCheckable(true);
    // A column dragged to 0 is unchecked as well; checking it calls SetColumnVisible, which
    // restores the noted width.
    action->setChecked(ColumnWidth(this, i) != 0);
    action->setData(i);
    connect(action, &QAction::triggered, this, [this, i](bool pChecked) { SetColumnVisible(i, pChecked); });
  }
  return fColumnHeaderMenu;
}

void TListViewEx::paintEvent(QPaintEvent* pEvent) {
  QTreeWidget::paintEvent(pEvent);
  if (topLevelItemCount() > 0 || fEmptyListMessage.empty()) return;
  // The rows are painted on the viewport, not on the widget itself, so the message must go there
  // too, after the base has painted.
  QPainter painter(viewport());
  painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
  const QRect area(5, 0, viewport()->width() - 10, viewport()->height());
  painter.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, QText(fEmptyListMessage));
}

// ---- Actions -------------------------------------------------------------------------------

TListViewAction::TListViewAction(QObject* pParent) : QAction(pParent) {}

void TListViewAction::SetListView(QTreeWidget* pListView) {
  // The old connection is cut first; otherwise the end of an earlier list would clear the pointer
  // to the new one.
  QObject::disconnect(fDestroyed);
  fListView = pListView;
  if (pListView) fDestroyed = connect(pListView, &QObject::destroyed, this, [this] { fListView = nullptr; });
}

void TListViewAction::UpdateTarget(QTreeWidget* pTarget) {
  // A list already set stays the target, and pTarget is ignored.
  if (fListView) {
    setEnabled(true);
    return;
  }
  const bool enabled = pTarget && pTarget->topLevelItemCount() > 0;
  setEnabled(enabled);
  // The list found here is kept, so later calls return above until it is destroyed or replaced.
  SetListView(enabled ? pTarget : nullptr);
}

TListViewExport::TListViewExport(QObject* pParent) : TListViewAction(pParent) {
  setText("&Copy list to clipboard");
  setToolTip("Copy the contents of the list to the clipboard.");
}

std::string TListViewExport::Text() const { return GetListViewText(fListView, fIncludeHeader, fSeparator, fQuote); }

TListViewCopy::TListViewCopy(QObject* pParent) : TListViewExport(pParent) {
  connect(this, &QAction::triggered, this, [this] { ExecuteTarget(fListView); });
}

void TListViewCopy::ExecuteTarget(QTreeWidget* pTarget) {
  // pTarget is taken only when no list is set yet; otherwise the list already set is copied.
  if (pTarget && !fListView) SetListView(pTarget);
  if (!fListView) return;
  // Text() is the member inherited from TListViewExport, which hides the helper of the same name
  // in this file.
  QGuiApplication::clipboard()->setText(QText(Text()));
}

TListViewPrint::TListViewPrint(QObject* pParent) : TListViewAction(pParent) {
  setText("&Print List");
  setToolTip("Print the contents of this list.");
  connect(this, &QAction::triggered, this, [this] { ExecuteTarget(fListView); });
}

void TListViewPrint::ExecuteTarget(QTreeWidget* pTarget, QPrinter* pPrinter) {
  if (!pTarget) return;
  // Runs before the list is read, so a handler can still change what is printed.
  if (OnBeforePrint) OnBeforePrint(pTarget);
  // Holds the default printer made for a caller that passes none, until printing is done.
  std::unique_ptr<QPrinter> own;
  if (!pPrinter) {
    own = std::make_unique<QPrinter>();
    pPrinter = own.get();
  }
  PrintListView(pTarget, fFontHeight, fHeader, *pPrinter);
}

void TListViewPrint::PrintListView(QTreeWidget* pListView, int32_t pFontHeight, const std::string& pHeaderLine,
                                   QPrinter& pPrinter) {
  pPrinter.setDocName(QText(TProductInfo::ProductName()));
  QPainter painter;
  if (!painter.begin(&pPrinter)) {
    TDialog::ShowError("The print job could not be started.", TKivDialogType::dtError,
                       TKivDialogButtons{TKivDialogButton::dbOk}, TKivDialogResult::drOk);
    return;
  }
  // Tenths of a millimetre, y downwards from the top of the page.
  const double scale = pPrinter.resolution() / 254.0;
  // From here on coordinates are tenths of a millimetre at any resolution. At 600 dots per inch
  // one unit is about 2.36 dots.
  painter.scale(scale, scale);
  const QRectF pageRect = pPrinter.pageRect(QPrinter::DevicePixel);
  const int pageHeight = static_cast<int>(pageRect.height() / scale) - 100;
  const int pageWidth = static_cast<int>(pageRect.width() / scale);
  auto font = [&](int pHeight, bool pBold) {
    QFont f("Arial");
    // Pixels are scaled units here, so a height of 40 prints as 4 mm.
    f.setPixelSize(pHeight);
    f.setBold(pBold);
    painter.setFont(f);
  };
  auto out = [&](int pX, int pY, int pWidth, const QString& pText, Qt::Alignment pAlign) {
    QString text = pText;
    text.replace("&", "&&");
    // Measured in the painter's current font, so font() has to be called before out(). Text wider
    // than its column is cut and ends in an ellipsis.
    const QString shown = painter.fontMetrics().elidedText(pText, Qt::ElideRight, pWidth);
    painter.drawText(QRect(pX, pY, pWidth, painter.fontMetrics().height()), static_cast<int>(pAlign | Qt::AlignTop),
                     shown);
  };
  int page = 1;
  int y = 100;
  // With a font height of 30 the title is 45 high and moves y on by 50, while a row takes 33.
  const int titleHeight = pFontHeight + pFontHeight / 2;
  font(titleHeight, true);
  out(0, y, pageWidth, QText(pHeaderLine), Qt::AlignHCenter);
  y += titleHeight + titleHeight / 8;
  const int lineHeight = pFontHeight + pFontHeight / 8;
  // Draws the captions and the line below them at y, then leaves y at the first row and the font
  // regular for the rows. Each page starts with it.
  auto columns = [&] {
    font(pFontHeight, true);
    int x = 200;
    for (int c = 0; c < pListView->columnCount(); ++c) {
      const int width = ColumnWidth(pListView, c);
      // The row loop below uses the same limit and the same steps; the two must agree, or cells no
      // longer stand under their captions.
      if (width <= 5) continue;
      out(x, y, 3 * width, pListView->headerItem()->text(c),
          static_cast<Qt::Alignment>(pListView->headerItem()->textAlignment(c)) & Qt::AlignHorizontal_Mask);
      // One pixel on screen becomes 0.3 mm on paper: a column of 100 pixels is 300 units wide, and
      // the next one starts 340 further on.
      x += 3 * width + 40;
    }
    painter.drawLine(160, y + lineHeight - 1, x, y + lineHeight - 1);
    font(pFontHeight, false);
    y += lineHeight + 10;
  };
  auto footer = [&] {
    out(200, pageHeight - 100, pageWidth, "Page " + QString::number(page), Qt::AlignLeft);
    out(0, pageHeight - 100, pageWidth - 200, QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat),
        Qt::AlignRight);
  };
  columns();
  for (int i = 0; i < pListView->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = pListView->topLevelItem(i);
    // The first row stays where columns() left y.
    if (i > 0) y += lineHeight;
    // The footer stands 100 units above pageHeight, so rows stop earlier. With a pageHeight of
    // 2700 the footer is at 2600 and no row starts below 2520.
    if (y > pageHeight - 180) {
      // Drawn before the page changes, while page still has the number of the one being finished.
      footer();
      pPrinter.newPage();
      ++page;
      y = 100;
      columns();
    }
    int x = 200;
    for (int c = 0; c < pListView->columnCount(); ++c) {
      const int width = ColumnWidth(pListView, c);
      if (width <= 5) continue;
      // A row with fewer cells than the list has columns ends here; its first cell is drawn in any
      // case.
      if (c > 0 && item->columnCount() <= c) break;
      QString text = item->text(c);
      // Cells after the first are printed only up to a zero character, if they contain one.
      if (c > 0) text = text.left(text.indexOf(QChar(0)) < 0 ? text.size() : text.indexOf(QChar(0)));
      out(x, y, 3 * width, text, static_cast<Qt::Alignment>(item->textAlignment(c)) & Qt::AlignHorizontal_Mask);
      x += 3 * width + 40;
    }
  }
  // No page break follows the last page, so its footer is drawn here, before the painter ends the
  // job.
  footer();
  painter.end();
}

// ---- Text and files ------------------------------------------------------------------------

std::string GetListViewText(QTreeWidget* pListView, bool pIncludeHeader, const std::string& pSeparator,
                            const std::string& pQuote) {
  // An action without a list gets an empty text.
  if (!pListView) return {};
  std::string text;
  const int columns = pListView->columnCount();
  // The limit differs between outputs: text drops columns below 3 pixels, print those up to 5,
  // Excel only those at 0.
  auto leftOut = [&](int c) { return ColumnWidth(pListView, c) < 3; };
  if (pIncludeHeader) {
    bool first = true;
    for (int c = 0; c < columns; ++c) {
      if (leftOut(c)) continue;
      if (!first) text += pSeparator;
      first = false;
      // With ";" as separator and "'" as quote the captions Name and Size give 'Name';'Size'.
      text += pQuote + Text(pListView->headerItem()->text(c)) + pQuote;
    }
    text += "\n";
  }
  for (int i = 0; i < pListView->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = pListView->topLevelItem(i);
    for (int c = 0; c < columns; ++c) {
      if (leftOut(c)) continue;
      if (c == 0) text += pQuote + Text(item->text(0)) + pQuote;
      else if (c < item->columnCount()) text += pSeparator + pQuote + Text(item->text(c)) + pQuote;
    }
    text += "\n";
  }
  return text;
}

bool ExportListViewToExcel(QTreeWidget* pListView, const std::string& pFileName, bool pIncludeHeader, bool pSelectedOnly,
                           const Ref<IKivProgressControl>& pProgress, bool pShowMessages, bool pCheckedOnly,
                           int32_t pDecimals, int32_t pPlainTextColumn, const std::string& pSheetName) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Its destructor runs on every way out, cancelling and exceptions included, so the wait cursor
  // and the progress window never stay behind.
  struct TRestore {
    const Ref<IKivProgressControl>& Progress;
    ~TRestore() {
      QApplication::restoreOverrideCursor();
      if (Progress) {
        Progress->Close();
        Progress->SetMax(0);
      }
    }
  } restore{pProgress};
  auto fail = [&](const std::string& pMessage) {
    if (pShowMessages)
      TDialog::ShowError(pMessage, TKivDialogType::dtError, TKivDialogButtons{TKivDialogButton::dbOk},
                         TKivDialogResult::drOk);
  };
  try {
    auto workbook = TKivXLSReadWrite::CreateForFile(pFileName, {}, false);
    TKivXLSWorkSheet* sheet = workbook->AddSheetWithUniqueName(pSheetName);
    sheet->SetPrintFitToPageWidth(true);
    if (pProgress) {
      // One step more than there are rows, so the bar is not full while the file still has to be
      // written.
      pProgress->SetMax(pListView->topLevelItemCount() + 1);
      pProgress->Show();
    }
    // The format belongs to the class, not to this workbook, so it is set anew before cells are
    // converted.
    TKivXLSReadWrite::TextCellSizeFormat().Decimals = pDecimals;
    int32_t row = 0;
    const int columns = pListView->columnCount();
    if (pIncludeHeader) {
      for (int c = 0; c < columns; ++c) sheet->SetText(c, 0, Text(pListView->headerItem()->text(c)));
      if (columns > 0) sheet->SetColumnHeaderFormat({0, 0, columns - 1, 0});
      row = 1;
    }
    for (int i = 0; i < pListView->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = pListView->topLevelItem(i);
      // Rows left out do not advance row, so the sheet has no gaps.
      if (pSelectedOnly && !item->isSelected()) continue;
      if (pCheckedOnly && item->checkState(0) != Qt::Checked) continue;
      // A column 0 wide is not filled but keeps its place, so the cells stay under the captions
      // written above. Only pPlainTextColumn is passed on as plain text.
      for (int c = 0; c < columns && c < item->columnCount(); ++c)
        if (ColumnWidth(pListView, c) > 0)
          sheet->Text2Cell(Text(item->text(c)), c, row, c == pPlainTextColumn, THyperLinkExportType::hetNotClickable);
      if (pProgress) {
        // Cancelling returns before Write and shows no message.
        if (pProgress->IsCancellationRequested()) return false;
        pProgress->StepIt(1, {}, {});
      }
      // The limit depends on the file format, so it is asked of the workbook. Reaching it also
      // ends the export before Write.
      if (++row >= workbook->GetMaxRowCount()) {
        fail(RowLimitText(workbook->GetMaxRowCount()));
        return false;
      }
    }
    sheet->AutoWidthCols(0, columns);
    workbook->Write();
    return true;
  } catch (const Exception& e) {
    const std::string message = "An error occurred while writing to the file: \"" + pFileName +
                                "\".\r\nPlease ensure that the file is closed.\r\n\r\n" + e.what();
    // With messages off the caller gets the text as an exception; with messages on the user sees
    // it and the caller gets false.
    if (!pShowMessages) throw EWriteError(message);
    fail(message);
    return false;
  }
}

uint32_t ExportListViewToFile(QTreeWidget* pListView, const std::string& pFileName, bool pAppend, bool pIncludeHeader,
                              const std::string& pSeparator, const std::string& pQuote, bool pSelectedOnly,
                              const Ref<IKivProgressControl>& pProgress, const std::string& pSheetName,
                              bool pCheckedOnly) {
  // The locale's list separator: "," where numbers use "." for decimals, else ";".
  const std::string separator = !pSeparator.empty()                           ? pSeparator
                                : GetLocaleFormatSettings().DecimalSeparator == ',' ? std::string(";")
                                                                                    : std::string(",");
  try {
    // The file name picks the route. The Excel route uses selection, check marks, progress and
    // sheet name, the text route separator, quote and pAppend.
    if (TFile::IsExcelFile(pFileName)) {
      // Messages are shown only when the program runs with a GUI. Numbers get two decimals, and
      // column 0 is kept as plain text.
      if (!ExportListViewToExcel(pListView, pFileName, pIncludeHeader, pSelectedOnly, pProgress, !GetNoGUIFlag(),
                                 pCheckedOnly, 2, 0, pSheetName))
        return 87;
      return 0;
    }
    TFile::WriteAllText(pFileName, GetListViewText(pListView, pIncludeHeader, separator, pQuote), pAppend);
    return 0;
  } catch (const EOSError& e) {
    TDialog::ShowError(e);
    // An exception without a code must not return 0, which callers read as success.
    return e.ErrorCode ? e.ErrorCode : 5;
  }
}

} // namespace kiv
