// The search box: a styled one-line edit with a suggestion list below it, filled from the owner's
// list of texts (all of them from the drop-down button, Up or Down; those beginning with the text
// being typed while AutoSuggest is on), a delete-text button, a bookmark button and an optional
// image button on the left. Main thread only.
#pragma once

#include "ui/frames/filterbar/Kiv.UI.CustomStyleEdit.h"
#include "ui/controls/Kiv.UI.Panel.h"
#include "ui/controls/Kiv.UI.PopupForms.h"

#include <QToolButton>

#include <functional>
#include <string>
#include <vector>

class QListWidget;

namespace kiv {

// The borderless list the box drops down.
class TKivListBoxPopup : public TKivAutoHideForm {
public:
  explicit TKivListBoxPopup(QWidget* pOwner = nullptr);
  QListWidget* Dropdown() const noexcept { return fDropdown; }

protected:
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
  QListWidget* fDropdown;
  QPoint fOldPosition;
};

// A flat button that draws only its image.
class TKivCustomStyleDropdownButton : public QToolButton {
public:
  explicit TKivCustomStyleDropdownButton(QWidget* pParent = nullptr);

protected:
  void paintEvent(QPaintEvent* pEvent) override;
};

class TKivBookmarkButton : public TKivCustomStyleDropdownButton {
public:
  explicit TKivBookmarkButton(QWidget* pParent = nullptr);
  bool IsBookmark() const noexcept { return fIsBookmark; }
  void SetIsBookmark(bool pValue);

protected:
  void changeEvent(QEvent* pEvent) override;

private:
  void UpdateBookmarkImages();
  bool fIsBookmark = false;
};

class TKivCustomStyleDropdown : public TKivPopupPanel<TKivListBoxPopup> {
public:
  explicit TKivCustomStyleDropdown(QWidget* pParent = nullptr);
  ~TKivCustomStyleDropdown() override;

  // All suggestions in the owner's order.
  const std::vector<std::string>& Items() const noexcept { return fItems; }
  void SetItems(std::vector<std::string> pItems) { fItems = std::move(pItems); }
  int Add(const std::string& pString);
  // The highlighted entry of the list; -1 when none.
  int ItemIndex() const;
  // The entries the list holds now.
  std::vector<std::string> ListEntries() const;
  bool IsListShown() const;

  std::string Text() const;
  void SetText(const std::string& pText);
  bool AutoSuggest = false;
  bool GetAutoSelect() const noexcept { return fAutoSelect; }
  void SetAutoSelect(bool pValue) { fAutoSelect = pValue; }
  std::string GetTextHint() const;
  void SetTextHint(const std::string& pHint);
  void SetTextHintShowFocused(bool pValue);
  int DropDownCount() const noexcept { return fListCount; }
  void SetDropDownCount(int pValue) { fListCount = pValue; }

  bool ShowComboButton() const;
  void SetShowComboButton(bool pValue);
  bool ShowBookmarkButton() const;
  void SetShowBookmarkButton(bool pValue);
  bool ShowLeftButton() const;
  void SetShowLeftButton(bool pValue);
  bool ShowDeleteTextButton() const;
  void SetShowDeleteTextButton(bool pValue);
  // An icon name for light styles, and one for dark styles (empty: the light one).
  void SetLeftButtonImage(const std::string& pLight, const std::string& pDark = {});

  TKivCustomStyleEdit* EditField() const noexcept { return fEdit; }
  TKivBookmarkButton* BookmarkButton() const noexcept { return fBookmarkButton; }
  TKivCustomStyleDropdownButton* DeleteTextButton() const noexcept { return fDeleteTextButton; }
  TKivCustomStyleDropdownButton* LeftButton() const noexcept { return fLeftButton; }
  void SetCustomStyleMapping(TStringCustomStyleMappingFunction pMapping);

  // An entry was taken from the list (mouse, Enter).
  std::function<void(QObject* pSender)> OnClick;
  std::function<void(QObject* pSender)> OnComboButtonClick;
  std::function<void(QObject* pSender)> OnDeleteTextButtonClick;
  std::function<void(QObject* pSender)> OnBookmarkButtonClick;
  std::function<void(QObject* pSender)> OnLeftButtonClick;
  std::function<void(QObject* pSender)> OnTextChange;
  // Every key of the edit after the box's own handling; a key set to 0 was swallowed.
  std::function<void(QObject* pSender, int& pKey, Qt::KeyboardModifiers pShift)> OnKeyDown;

  // Fills the list from all items and opens it, or closes it when open.
  void ComboButtonClick(QObject* pSender);
  void DropDown() override;
  void setFocus();

protected:
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
  void resizeEvent(QResizeEvent* pEvent) override;
  void mousePressEvent(QMouseEvent* pEvent) override;
  void changeEvent(QEvent* pEvent) override;
  void PopupHide() override;

private:
  QListWidget* List() const;
  void ShowSuggestionList();
  void CloseSuggestionList();
  // False when the key was swallowed.
  bool EditKeyDown(QKeyEvent* pEvent);
  bool EditKeyPress(QKeyEvent* pEvent);
  void DropdownEditChange();
  void DropdownClick(QObject* pSender);
  void DeleteTextButtonClick();
  void UpdateButtonLayout();
  void UpdateLeftButtonImage();
  void FillList(const std::function<bool(const std::string&)>& pTake);

  TKivCustomStyleEdit* fEdit;
  TKivBookmarkButton* fBookmarkButton;
  TKivCustomStyleDropdownButton* fLeftButton;
  TKivCustomStyleDropdownButton* fDeleteTextButton;
  std::vector<std::string> fItems;
  std::string fLeftImage, fLeftImageDark;
  int fListCount = 5;
  bool fAutoSelect = false;
  bool fIsArrowDown = false;
  bool fListEnd = false;
  bool fDestroying = false;
};

} // namespace kiv
