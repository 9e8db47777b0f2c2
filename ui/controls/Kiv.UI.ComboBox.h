// The program's combo boxes: the standard one with the edit's input rule, a red frame for an
// invalid text and a minimum width of its open list; one with images; a drop-down of check boxes
// whose text lists the checked items ("Heading: a, b") and can be typed to check them; and typed
// combo boxes that carry a value beside each caption. Main thread only.
#pragma once

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Exceptions.h"
#include "ui/controls/Kiv.UI.Panel.h"
#include "ui/controls/Kiv.UI.PopupForms.h"

#include <QComboBox>
#include <QMap>
#include <QSet>

#include <deque>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace kiv {

class TKIVEdit;
class TKivCheckGroup;

class TKivComboBox : public QComboBox {
public:
  explicit TKivComboBox(QWidget* pParent = nullptr);

  // An editable box types into a TKIVEdit, so it shares the edit's input rule.
  void SetEditable(bool pValue);
  TKIVEdit* Edit() const;
  const QString& GetValidChars() const { return fValidChars; }
  void SetValidChars(const QString& pValue);
  void SetCharacterReplacement(QChar pChar, const QString& pText);
  bool IsValidChar(QChar pChar) const;

  // The mouse wheel changes the selection also while the list is closed; otherwise it scrolls
  // what is around the box.
  bool Scrollable = false;
  bool GetIsInvalid() const { return fIsInvalid; }
  void SetIsInvalid(bool pValue);
  // Marks the box invalid whenever its text is none of its items (case ignored).
  bool AutoValidate = false;
  // 96-dpi pixels: the open list is at least this wide.
  int MinWidth = 250;
  bool IsDroppedDown() const { return fIsDroppedDown; }
  bool Focused() const;
  // Runs before the list opens, so that it can be filled when wanted.
  std::function<void()> OnDropDown;

  void showPopup() override;
  void hidePopup() override;

protected:
  // Appends the captions with their data (as user data) to the list in one insertion.
  void AppendItems(const std::vector<std::pair<QString, size_t>>& pItems);
  void keyPressEvent(QKeyEvent* pEvent) override;
  void wheelEvent(QWheelEvent* pEvent) override;
  void paintEvent(QPaintEvent* pEvent) override;
  void focusInEvent(QFocusEvent* pEvent) override;
  void focusOutEvent(QFocusEvent* pEvent) override;

private:
  void Validate();
  QString fValidChars;
  QMap<QChar, QString> fCharacterReplacementMap;
  bool fIsInvalid = false;
  bool fIsDroppedDown = false;
};

// With images; shows more items at once, in rows at least 1.44 times the height of an "M" and as
// high as the images.
class TKivComboBoxEx : public TKivComboBox {
public:
  explicit TKivComboBoxEx(QWidget* pParent = nullptr);
};

// The drop-down form of the check-list combo box: a check list filling it. Enter, Escape and
// Alt+Up close it.
class TAutoHideCheckList : public TKivAutoHideForm {
public:
  explicit TAutoHideCheckList(QWidget* pOwner = nullptr);
  TKivCheckGroup* CheckListBox() const { return fCheckListBox; }

protected:
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
  TKivCheckGroup* fCheckListBox;
};

class TCheckListCombobox : public TKivPopupPanel<TAutoHideCheckList> {
public:
  explicit TCheckListCombobox(QWidget* pParent = nullptr);

  void SetItems(const QStringList& pItems);
  QStringList Items() const;
  bool GetChecked(int pIndex) const;
  // Rebuilds the text, which fires OnChange.
  void SetChecked(int pIndex, bool pValue);
  TKivCheckGroup* CheckList() const;
  std::function<void(TCheckListCombobox* pSender)> OnChange;

  // The text of the checked items: each group name with ": " where the group changes, the items
  // separated by ", ".
  void UpdateText();
  // Checks the items the text names; an item of a named group only in that group.
  void ApplyTextToChecks();

protected:
  void PopupShow() override;
  void CaptionChange() override;

private:
  int fUpdating = 0;
};

// A combo box whose items carry a value of type T. Items added before the box is first painted are
// kept aside and handed to the list in one go when it is, which keeps filling a large list cheap.
template <class T>
class TComboBox : public TKivComboBox {
public:
  explicit TComboBox(QWidget* pParent = nullptr) : TKivComboBox(pParent) {}

  // While cached, a repeated caption raises with debug logging active, else gets the prefix
  // "DUPLICATE_"; afterwards repetitions are added as they come.
  void AddTypedItem(const QString& pCaption, const T& pValue) {
    fValues.push_back(pValue);
    const size_t slot = fValues.size() - 1;
    if (!fCached) {
      addItem(pCaption, QVariant::fromValue<qulonglong>(slot));
      return;
    }
    QString caption = pCaption;
    while (fCachedCaptions.contains(caption)) {
      if (TDebug::IsActive()) {
        fValues.pop_back();
        throw EInvalidArgumentValue("Duplicate entries are not allowed");
      }
      caption = "DUPLICATE_" + caption;
    }
    fCachedCaptions.insert(caption);
    fCache.emplace_back(caption, slot);
  }
  void Clear() {
    clear();
    fCache.clear();
    fCachedCaptions.clear();
    fCachedIndex = -1;
  }
  void Delete(int pIndex) {
    if (!fCached) {
      removeItem(pIndex);
      return;
    }
    if (pIndex < 0 || pIndex >= static_cast<int>(fCache.size())) return;
    fCachedCaptions.remove(fCache[static_cast<size_t>(pIndex)].first);
    fCache.erase(fCache.begin() + pIndex);
  }
  QStringList Captions() const {
    QStringList result;
    if (fCached)
      for (const auto& [caption, slot] : fCache) result.push_back(caption);
    else
      for (int i = 0; i < count(); ++i) result.push_back(itemText(i));
    return result;
  }
  int IndexOf(const QString& pCaption) const {
    return fCached ? CachedIndexOf(pCaption, Qt::CaseInsensitive) : findText(pCaption, Qt::MatchFixedString);
  }
  T GetTypedItem(int pIndex) const {
    if (fCached) return fValues.at(fCache.at(static_cast<size_t>(pIndex)).second);
    return fValues.at(static_cast<size_t>(itemData(pIndex).toULongLong()));
  }
  int GetIndexOfTypedItem(const T& pValue, std::function<bool(const T&, const T&)> pEquals = {}) const {
    for (int i = 0; i < ItemCount(); ++i) {
      const T item = GetTypedItem(i);
      if (pEquals ? pEquals(item, pValue) : item == pValue) return i;
    }
    return -1;
  }
  bool IsSelected(const T& pValue) const { return GetItemIndex() == GetIndexOfTypedItem(pValue); }
  int ItemCount() const { return fCached ? static_cast<int>(fCache.size()) : count(); }
  QString GetText() const { return fCached ? fCachedText : currentText(); }
  void SetText(const QString& pText) {
    if (!fCached) {
      SetNativeText(pText);
      return;
    }
    fCachedText = pText;
    fCachedIndex = IndexOf(pText);
  }
  int GetItemIndex() const { return fCached ? fCachedIndex : currentIndex(); }
  void SetItemIndex(int pIndex) {
    if (!fCached) {
      setCurrentIndex(pIndex);
      return;
    }
    fCachedIndex = pIndex;
    if (pIndex >= 0 && pIndex < static_cast<int>(fCache.size())) fCachedText = fCache[static_cast<size_t>(pIndex)].first;
  }
  bool IsCached() const { return fCached; }
  void showPopup() override {
    FlushCachedItems();
    TKivComboBox::showPopup();
  }

protected:
  void paintEvent(QPaintEvent* pEvent) override {
    FlushCachedItems();
    TKivComboBox::paintEvent(pEvent);
  }
  void FlushCachedItems() {
    if (!fCached || fCache.empty() || fFlushing) return;
    fFlushing = true;
    std::vector<std::pair<QString, size_t>> cache;
    cache.swap(fCache);
    fCachedCaptions.clear();
    fCached = false;
    {
      QSignalBlocker block(this);
      AppendItems(cache);
      // The first item added is not a choice of the user's.
      setCurrentIndex(-1);
    }
    fFlushing = false;
    if (fCachedIndex < 0) {
      if (!fCachedText.isEmpty()) SetNativeText(fCachedText);
    } else {
      setCurrentIndex(fCachedIndex);
    }
  }

private:
  int CachedIndexOf(const QString& pCaption, Qt::CaseSensitivity pCase) const {
    for (size_t i = 0; i < fCache.size(); ++i)
      if (fCache[i].first.compare(pCaption, pCase) == 0) return static_cast<int>(i);
    return -1;
  }
  void SetNativeText(const QString& pText) {
    const int index = findText(pText, Qt::MatchFixedString);
    if (index >= 0) {
      setCurrentIndex(index);
    } else if (isEditable()) {
      setCurrentIndex(-1);
      setEditText(pText);
    }
  }

  std::deque<T> fValues;
  std::vector<std::pair<QString, size_t>> fCache;
  // The cache's captions, for the test of repetitions.
  QSet<QString> fCachedCaptions;
  bool fCached = true;
  bool fFlushing = false;
  int fCachedIndex = -1;
  QString fCachedText;
};

// A combo box over an enumeration: each item keeps its value's ordinal.
template <class T>
class TTypedComboBox : public TKivComboBox {
public:
  using TConvertTypeToStringFunction = std::function<QString(T)>;
  explicit TTypedComboBox(QWidget* pParent = nullptr) : TKivComboBox(pParent) {}

  int AddTypedItem(T pValue, const TConvertTypeToStringFunction& pConvert) {
    static_assert(std::is_enum_v<T> || std::is_integral_v<T>, "Generic type has to be an ordinal type.");
    addItem(pConvert(pValue), QVariant::fromValue<qlonglong>(static_cast<qlonglong>(pValue)));
    return count() - 1;
  }
  int GetIndexOfTypedItem(T pValue) const {
    for (int i = 0; i < count(); ++i)
      if (itemData(i).toLongLong() == static_cast<qlonglong>(pValue)) return i;
    return -1;
  }
  int64_t GetTypedItemOrdinalValue(int pIndex) const {
    if (pIndex < 0 || pIndex >= count())
      throw EInvalidArgumentValue("pIndex", std::to_string(pIndex), "Index not valid.");
    return itemData(pIndex).toLongLong();
  }
  bool IsSelected(T pValue) const { return currentIndex() == GetIndexOfTypedItem(pValue); }
};

} // namespace kiv
