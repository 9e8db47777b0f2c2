// The navigation bar on the left of the options dialogs: page names under group headings, each
// entry bound to one page of a tab widget. Selecting an entry shows its page, and the bar keeps
// exactly one entry selected. Headings are drawn as a larger text followed by a horizontal rule.
// Main thread only.
#pragma once

#include "lib/core/Kiv.Core.h"

#include <QListWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QTabWidget;

namespace kiv {

class TListViewNavigation;
class TNavigationItems;

class TNavigationItem {
public:
  explicit TNavigationItem(TNavigationItems* pCollection) : fCollection(pCollection) {}

  // Stored trimmed with one blank in front.
  const std::string& GetCaption() const noexcept { return fCaption; }
  void SetCaption(const std::string& pCaption);
  int GetGroupIndex() const noexcept { return fGroupIndex; }
  void SetGroupIndex(int pIndex);
  int GetImageIndex() const noexcept { return fImageIndex; }
  void SetImageIndex(int pIndex);
  bool GetVisible() const noexcept { return fVisible; }
  void SetVisible(bool pVisible);
  // The page, found by its object name among the tab widget's pages when not known yet.
  QWidget* GetFocusControl();
  void SetFocusControl(QWidget* pPage);
  const std::string& GetFocusControlName() const noexcept { return fFocusControlName; }
  void SetFocusControlName(const std::string& pName);
  // Copies only the caption.
  void Assign(const TNavigationItem& pSource) { SetCaption(pSource.fCaption); }
  std::string GetDisplayName() const { return fCaption; }

private:
  void Changed();

  TNavigationItems* fCollection;
  std::string fCaption;
  int fGroupIndex = 0;
  int fImageIndex = -1;
  QWidget* fFocusControl = nullptr;
  std::string fFocusControlName;
  bool fVisible = true;
};

class TNavigationItems {
public:
  explicit TNavigationItems(TListViewNavigation* pOwner) : fOwner(pOwner) {}

  TNavigationItem* Add();
  TNavigationItem* Insert(int pIndex);
  int Count() const noexcept { return static_cast<int>(fItems.size()); }
  TNavigationItem* GetItem(int pIndex) const;
  // The pIndex-th visible entry counting from 0, or null.
  TNavigationItem* GetVisibleItem(int pIndex) const;
  bool ContainsFocusControl(const std::string& pFocusControlName) const;
  TNavigationItem* Find(const QWidget* pPage) const;
  int IndexOf(const TNavigationItem* pItem) const;
  TListViewNavigation* Owner() const noexcept { return fOwner; }
  void Changed();

private:
  TListViewNavigation* fOwner;
  std::vector<std::unique_ptr<TNavigationItem>> fItems;
};

struct TNavigationGroup {
  std::string Caption;
  int GroupIndex = 0;
  // Shown by the hosting dialog in its header while an entry of the group is selected.
  std::string Description;
};

class TListViewNavigation : public QListWidget {
public:
  explicit TListViewNavigation(QWidget* pParent = nullptr);
  ~TListViewNavigation() override;

  QTabWidget* GetPageControl() const noexcept { return fPageControl; }
  void SetPageControl(QTabWidget* pPageControl) { fPageControl = pPageControl; }
  TNavigationItems& MenuItems() noexcept { return *fMenuItems; }
  // The groups; entries refer to a group by its position. Call Update after changing them.
  std::vector<TNavigationGroup>& MenuGroups() noexcept { return fMenuGroups; }
  void AddGroup(const TNavigationGroup& pGroup);
  std::vector<QIcon>& Images() noexcept { return fImages; }
  bool GetAutoWidth() const noexcept { return fAutoWidth; }
  void SetAutoWidth(bool pAutoWidth) { fAutoWidth = pAutoWidth; }
  // The bar fills its parent: an automatic width grows or shrinks the parent by the same amount.
  void SetFillsParent(bool pFills) { fFillsParent = pFills; }

  std::function<void(TListViewNavigation* pSender, TNavigationItem* pItem, bool pSelected)> OnSelectMenuItem;

  // Entries for the pages no entry refers to yet, a group when there is none, then the rows.
  void Loaded();
  // Rebuilds groups and rows from the collections, keeping the selected row index.
  void Update();
  int GetSelectedItemIndex() const;
  // pIndex counts every entry, shown or hidden.
  void SetSelectedItemIndex(int pIndex);
  void AdjustWidth();
  int NeededWidth() const;
  // The heading row of a group, or null.
  QListWidgetItem* HeadingItem(int pGroup) const;
  QListWidgetItem* RowItem(int pRow) const;

private:
  void RowSelectionChanged();
  void ShowPage(TNavigationItem* pItem);

  QTabWidget* fPageControl = nullptr;
  std::unique_ptr<TNavigationItems> fMenuItems;
  std::vector<TNavigationGroup> fMenuGroups;
  std::vector<QIcon> fImages;
  // The shown entries' rows in entry order; the list shows them grouped.
  std::vector<QListWidgetItem*> fRows;
  std::vector<QListWidgetItem*> fHeadings;
  bool fAutoWidth = false;
  bool fFillsParent = false;
  bool fLoading = false;
  bool fUpdating = false;
};

} // namespace kiv
