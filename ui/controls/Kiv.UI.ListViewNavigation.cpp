/*
 * Shows a list of entries under group headings and switches a tab control to the page of the
 * chosen entry. Entries report changes through their collection to the bar, whose Update throws
 * all rows away and builds them again. Two numberings matter throughout: an entry index counts
 * hidden entries too, while a row index counts visible entries in entry order and leaves out
 * headings. Selection by the user arrives in RowSelectionChanged and calls the handler; selection
 * by code goes through SetSelectedItemIndex, which changes the page without calling it. fUpdating
 * holds back rebuilds and fLoading holds back selection while Loaded adds entries for the pages.
 */
#include "ui/controls/Kiv.UI.ListViewNavigation.h"

#include "lib/core/Kiv.Exceptions.h"
#include "ui/controls/Kiv.UI.Controls.h"

#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTabWidget>

#include <algorithm>

namespace kiv {

namespace {

// Update stores these on the list items, and the delegate and NeededWidth read them back; they lie
// above UserRole so that they don't meet Qt's own roles.
constexpr int cHeadingRole = Qt::UserRole + 1;
constexpr int cIndentRole = Qt::UserRole + 2;

std::string Trimmed(const std::string& pText) {
  size_t first = pText.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  size_t last = pText.find_last_not_of(" \t\r\n");
  return pText.substr(first, last - first + 1);
}

// Headings: the text two points larger, then a rule to the right edge.
class THeadingDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* pPainter, const QStyleOptionViewItem& pOption, const QModelIndex& pIndex) const override {
    if (!pIndex.data(cHeadingRole).toBool()) {
      QStyleOptionViewItem option(pOption);
      // Works on a copy of the option, as the one passed in is const. An indent of 1 moves the row
      // 8 pixels to the right.
      option.rect.adjust(pIndex.data(cIndentRole).toInt() * 8, 0, 0, 0);
      QStyledItemDelegate::paint(pPainter, option, pIndex);
      return;
    }
    const QWidget* widget = pOption.widget;
    QFont font = pOption.font;
    // The factor 0.75 turns pixels at 96 per inch into points: an unscaled 2 adds 1.5 points.
    font.setPointSizeF(font.pointSizeF() + ScaleByPPI(widget, 2) * 0.75);
    QFontMetrics metrics(font);
    QString text = pIndex.data(Qt::DisplayRole).toString();
    // The view uses one painter for all rows, so the heading's font and pen must not leak into the
    // next one. The base paint is not called, so a heading shows no selection or hover background.
    pPainter->save();
    pPainter->setFont(font);
    pPainter->setPen(pOption.palette.color(QPalette::WindowText));
    QRect rect = pOption.rect;
    pPainter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    int textEnd = rect.left() + metrics.horizontalAdvance(text);
    int y = rect.top() + metrics.height() / 2;
    pPainter->setPen(pOption.palette.color(QPalette::Mid));
    // The rule starts behind the measured text and keeps the same scaled gap of 6 at both ends.
    pPainter->drawLine(textEnd + ScaleByPPI(widget, 6), y, rect.right() - ScaleByPPI(widget, 6), y);
    pPainter->restore();
  }
  QSize sizeHint(const QStyleOptionViewItem& pOption, const QModelIndex& pIndex) const override {
    QSize size = QStyledItemDelegate::sizeHint(pOption, pIndex);
    if (pIndex.data(cHeadingRole).toBool()) size.setHeight(size.height() + ScaleByPPI(pOption.widget, 8));
    return size;
  }
};

} // namespace

// ---- Entries ---------------------------------------------------------------------------------

void TNavigationItem::Changed() {
  if (fCollection) fCollection->Changed();
}

void TNavigationItem::SetCaption(const std::string& pCaption) {
  // The stored caption has exactly one leading blank: "Scan " and "  Scan" both become " Scan".
  // Code that compares captions must allow for it.
  fCaption = " " + Trimmed(pCaption);
  Changed();
}

void TNavigationItem::SetGroupIndex(int pIndex) {
  fGroupIndex = pIndex;
  Changed();
}

void TNavigationItem::SetImageIndex(int pIndex) {
  fImageIndex = pIndex;
  Changed();
}

void TNavigationItem::SetVisible(bool pVisible) {
  // Hiding an entry moves the row index of the visible ones after it, while their entry index
  // stays.
  fVisible = pVisible;
  Changed();
}

QWidget* TNavigationItem::GetFocusControl() {
  // The page is looked up by object name on first use and then remembered, so an entry can name a
  // page before the tab control has it. A failed search is not remembered and runs again on the
  // next call.
  if (fFocusControl) return fFocusControl;
  if (!fCollection || !fCollection->Owner()) return nullptr;
  QTabWidget* pages = fCollection->Owner()->GetPageControl();
  if (!pages) return nullptr;
  for (int i = 0; i < pages->count(); ++i)
    if (pages->widget(i)->objectName().toStdString() == fFocusControlName) return fFocusControl = pages->widget(i);
  return nullptr;
}

void TNavigationItem::SetFocusControl(QWidget* pPage) {
  fFocusControl = pPage;
  // The name is copied now, so the page needs its object name beforehand; Find and
  // ContainsFocusControl compare names, not pointers. No rebuild follows, because the rows don't
  // show the page.
  fFocusControlName = pPage ? pPage->objectName().toStdString() : std::string();
}

void TNavigationItem::SetFocusControlName(const std::string& pName) {
  if (pName == fFocusControlName) return;
  fFocusControlName = pName;
  // Drops the remembered page so that the next GetFocusControl searches by the new name. Setting
  // the same name again returns early and keeps it.
  fFocusControl = nullptr;
}

TNavigationItem* TNavigationItems::Add() { return Insert(Count()); }

TNavigationItem* TNavigationItems::Insert(int pIndex) {
  // Positions outside the list are moved to its nearest end, so Insert(-5) puts the entry first.
  pIndex = std::clamp(pIndex, 0, Count());
  // Each entry is allocated on its own, so pointers to entries stay valid when the vector grows.
  // The rebuild below already shows the new entry, still with its default values.
  fItems.insert(fItems.begin() + pIndex, std::make_unique<TNavigationItem>(this));
  Changed();
  return fItems[pIndex].get();
}

TNavigationItem* TNavigationItems::GetItem(int pIndex) const {
  if (pIndex < 0 || pIndex >= Count()) throw EInvalidArgumentValue("List index out of bounds (" + std::to_string(pIndex) + ")");
  return fItems[pIndex].get();
}

TNavigationItem* TNavigationItems::GetVisibleItem(int pIndex) const {
  if (pIndex < 0) return nullptr;
  for (const auto& item : fItems)
    if (item->GetVisible() && pIndex-- == 0) return item.get();
  return nullptr;
}

bool TNavigationItems::ContainsFocusControl(const std::string& pFocusControlName) const {
  return std::any_of(fItems.begin(), fItems.end(),
                     [&](const auto& pItem) { return pItem->GetFocusControlName() == pFocusControlName; });
}

TNavigationItem* TNavigationItems::Find(const QWidget* pPage) const {
  if (!pPage) return nullptr;
  std::string name = pPage->objectName().toStdString();
  for (const auto& item : fItems)
    if (item->GetFocusControlName() == name) return item.get();
  return nullptr;
}

int TNavigationItems::IndexOf(const TNavigationItem* pItem) const {
  for (int i = 0; i < Count(); ++i)
    if (fItems[i].get() == pItem) return i;
  return -1;
}

void TNavigationItems::Changed() {
  if (fOwner) fOwner->Update();
}

// ---- The bar ---------------------------------------------------------------------------------

TListViewNavigation::TListViewNavigation(QWidget* pParent)
    : QListWidget(pParent), fMenuItems(std::make_unique<TNavigationItems>(this)) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // A view does not take ownership of its delegate; the parent given here deletes it.
  setItemDelegate(new THeadingDelegate(this));
  connect(this, &QListWidget::itemSelectionChanged, this, [this] { RowSelectionChanged(); });
}

TListViewNavigation::~TListViewNavigation() {
  // The connection would otherwise last until the QObject base is destroyed, when the members that
  // RowSelectionChanged reads are already gone.
  disconnect(this, &QListWidget::itemSelectionChanged, this, nullptr);
}

void TListViewNavigation::AddGroup(const TNavigationGroup& pGroup) {
  // The position in this vector is the number that an entry's group index refers to, so the order
  // of the AddGroup calls matters.
  fMenuGroups.push_back(pGroup);
  Update();
}

void TListViewNavigation::Loaded() {
  fLoading = true;
  if (fPageControl) {
    for (int i = 0; i < fPageControl->count(); ++i) {
      QWidget* page = fPageControl->widget(i);
      // Pages that already have an entry keep it. Since names decide, two pages with the same
      // object name get a single entry.
      if (fMenuItems->ContainsFocusControl(page->objectName().toStdString())) continue;
      fUpdating = true; // one rebuild at the end
      TNavigationItem* item = fMenuItems->Add();
      item->SetCaption(fPageControl->tabText(i).toStdString());
      item->SetFocusControl(page);
      fUpdating = false;
    }
  }
  if (fMenuGroups.empty()) fMenuGroups.push_back(TNavigationGroup{});
  // Must be reset before Update, whose closing SetSelectedItemIndex does nothing while fLoading is
  // set, and no row would be selected.
  fLoading = false;
  Update();
  if (fAutoWidth) AdjustWidth();
}

QListWidgetItem* TListViewNavigation::HeadingItem(int pGroup) const {
  // Null also for a known group that has no visible entry, as Update makes no heading for it.
  return pGroup >= 0 && pGroup < static_cast<int>(fHeadings.size()) ? fHeadings[pGroup] : nullptr;
}

QListWidgetItem* TListViewNavigation::RowItem(int pRow) const {
  return pRow >= 0 && pRow < static_cast<int>(fRows.size()) ? fRows[pRow] : nullptr;
}

void TListViewNavigation::Update() {
  // Stops a rebuild from starting inside another one, and lets Loaded add several entries with one
  // rebuild.
  if (fUpdating) return;
  fUpdating = true;
  // Read before clear(), which deletes the items that fRows points to.
  int selected = std::max(GetSelectedItemIndex(), 0);
  {
    // Keeps the signals of clear() from reaching handlers while fRows still holds deleted items.
    QSignalBlocker quiet(this);
    clear();
    fRows.clear();
    fHeadings.assign(fMenuGroups.size(), nullptr);
    std::vector<std::pair<int, TNavigationItem*>> shown;
    for (int i = 0; i < fMenuItems->Count(); ++i)
      if (TNavigationItem* item = fMenuItems->GetItem(i); item->GetVisible()) shown.emplace_back(i, item);
    fRows.resize(shown.size(), nullptr);
    // Creating the item with the list as parent appends it, so the order of the calls is the order
    // on screen, whereas pRow stays in entry order. With X in group 1 and Y in group 0, the screen
    // shows Y before X, but fRows[0] is X. An image index outside fImages leaves the row without
    // an icon.
    auto addRow = [&](size_t pRow, TNavigationItem* pItem) {
      auto* row = new QListWidgetItem(QString::fromStdString(pItem->GetCaption()), this);
      row->setData(cIndentRole, 1);
      int image = pItem->GetImageIndex();
      if (image >= 0 && image < static_cast<int>(fImages.size())) row->setIcon(fImages[image]);
      fRows[pRow] = row;
    };
    // Grouped display: each heading, then its entries in entry order; entries of no known group last.
    for (size_t g = 0; g < fMenuGroups.size(); ++g) {
      bool any = std::any_of(shown.begin(), shown.end(),
                             [&](const auto& pShown) { return pShown.second->GetGroupIndex() == static_cast<int>(g); });
      if (!any) continue;
      auto* heading = new QListWidgetItem(QString::fromStdString(fMenuGroups[g].Caption), this);
      heading->setData(cHeadingRole, true);
      // Without the selectable flag a heading cannot become the selection, which
      // GetSelectedItemIndex would not find in fRows.
      heading->setFlags(Qt::ItemIsEnabled);
      fHeadings[g] = heading;
      for (size_t r = 0; r < shown.size(); ++r)
        if (shown[r].second->GetGroupIndex() == static_cast<int>(g)) addRow(r, shown[r].second);
    }
    for (size_t r = 0; r < shown.size(); ++r)
      if (!fRows[r]) addRow(r, shown[r].second);
  }
  fUpdating = false;
  if (fAutoWidth) AdjustWidth();
  if (!fRows.empty()) SetSelectedItemIndex(std::min(selected, fMenuItems->Count() - 1));
}

int TListViewNavigation::GetSelectedItemIndex() const {
  for (size_t r = 0; r < fRows.size(); ++r)
    if (fRows[r]->isSelected()) return static_cast<int>(r);
  return -1;
}

void TListViewNavigation::SetSelectedItemIndex(int pIndex) {
  if (fLoading) return;
  if (pIndex >= fMenuItems->Count())
    throw EInvalidArgumentValue("Not a valid item index. Ensure the specified item exists and is visible.");
  int row = 0;
  // Converts the entry index into a row by counting the visible entries before it: with A, hidden
  // B and C, index 2 gives row 1. A hidden index leads to the next visible entry, or to none when
  // there is no later one; a negative index gives the first row.
  for (int i = 0; i < pIndex; ++i) row += fMenuItems->GetItem(i)->GetVisible() ? 1 : 0;
  QListWidgetItem* item = RowItem(row);
  if (!item) return;
  {
    // Keeps RowSelectionChanged, and with it OnSelectMenuItem, from running for a selection made
    // by code; the page is therefore switched directly below.
    QSignalBlocker quiet(this);
    setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
  }
  viewport()->update();
  scrollToItem(item, EnsureVisible);
  ShowPage(fMenuItems->GetVisibleItem(row));
}

void TListViewNavigation::ShowPage(TNavigationItem* pItem) {
  if (!pItem) return;
  QWidget* page = pItem->GetFocusControl();
  if (!page) return;
  // The remembered widget need not be a page of this tab control, so it is looked up before
  // switching.
  if (auto* pages = fPageControl; pages && pages->indexOf(page) >= 0) pages->setCurrentWidget(page);
}

void TListViewNavigation::RowSelectionChanged() {
  if (fUpdating) return;
  int row = GetSelectedItemIndex();
  if (row >= 0) {
    if (TNavigationItem* item = fMenuItems->GetVisibleItem(row)) {
      // The handler runs before the page changes and must leave the entry alive, because ShowPage
      // uses it afterwards.
      if (OnSelectMenuItem) OnSelectMenuItem(this, item, true);
      if (!fLoading) ShowPage(item);
    }
    return;
  }
  // Never left without a selection: the active page's entry, or the first one.
  ExecuteLater(this, [this] {
    // Tested again because a row may have been selected, or the entries removed, since the call
    // was queued.
    if (GetSelectedItemIndex() >= 0 || fMenuItems->Count() == 0) return;
    int index = fPageControl && fPageControl->currentIndex() >= 0 ? fPageControl->currentIndex() : 0;
    SetSelectedItemIndex(std::min(index, fMenuItems->Count() - 1));
  });
}

int TListViewNavigation::NeededWidth() const {
  int imageWidth = fImages.empty() ? 0 : iconSize().width();
  int needed = 0;
  for (QListWidgetItem* row : fRows) {
    int indent = row->data(cIndentRole).toInt();
    // With 16 pixel icons, indent 1 and a text of 80 pixels, an unscaled row needs 16 * 2 + 10 +
    // 80 = 122. Headings are not in fRows and so don't count.
    needed = std::max(needed, imageWidth * (indent + 1) + ScaleByPPI(this, 10) + fontMetrics().horizontalAdvance(row->text()));
  }
  // Room for the scroll bar is added only when there are rows; without them the result stays 0 and
  // AdjustWidth leaves the size alone.
  if (needed > 0) needed += ScaleByPPI(this, style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this));
  return needed;
}

void TListViewNavigation::AdjustWidth() {
  int needed = NeededWidth();
  if (needed <= 0) return;
  // The parent changes by the same difference as the bar and has to go first, since width() must
  // still be the old value: from 150 to 180, a parent of 400 becomes 430.
  if (fFillsParent && parentWidget()) parentWidget()->resize(parentWidget()->width() + needed - width(), parentWidget()->height());
  resize(needed, height());
}

} // namespace kiv
