// Check boxes and radio buttons that size themselves to their caption, a radio-button group that
// makes buttons in different containers act as one set with arrow keys between them, and a check
// list with group rows whose item height follows the pixels per inch. Main thread only.
#pragma once

#include <QCheckBox>
#include <QListWidget>
#include <QPointer>
#include <QRadioButton>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace kiv {

// A button whose width follows its caption: the text's width plus room for the box.
template <class TButton>
class TAutoSizeButton : public TButton {
public:
  using TButton::TButton;

  bool GetAutoSize() const { return fAutoSize; }
  // True measures again; false only stores it.
  void SetAutoSize(bool pValue) {
    fAutoSize = pValue;
    if (pValue) Measure();
  }
  // A different caption measures again.
  void SetCaption(const QString& pCaption) {
    if (pCaption == this->text()) return;
    this->setText(pCaption);
    Measure();
  }
  QSize sizeHint() const override {
    QSize hint = TButton::sizeHint();
    if (fAutoSize && fMeasuredWidth > 0) hint.setWidth(std::max(hint.width(), fMeasuredWidth));
    return hint;
  }

protected:
  void Measure();

private:
  bool fAutoSize = true;
  int fMeasuredWidth = -1;
};

class TKivCheckBox : public TAutoSizeButton<QCheckBox> {
public:
  explicit TKivCheckBox(QWidget* pParent = nullptr) : TAutoSizeButton(pParent) {}
  TKivCheckBox(const QString& pCaption, QWidget* pParent = nullptr);

  // The state changes without clicked or toggled firing.
  void SetCheckedWithoutClick(bool pChecked);
};

class TRadioButtonGroup;

class TKivRadioButton : public TAutoSizeButton<QRadioButton> {
public:
  explicit TKivRadioButton(QWidget* pParent = nullptr);
  TKivRadioButton(const QString& pCaption, QWidget* pParent = nullptr);
  ~TKivRadioButton() override;

  TRadioButtonGroup* GetRadioGroup() const { return fRadioGroup; }
  // Leaves the old group, joins the new one.
  void SetRadioGroup(TRadioButtonGroup* pGroup);
  // The button's own click handler; a group runs it after unchecking the others.
  std::function<void(TKivRadioButton* pSender)> OnClick;

protected:
  void keyPressEvent(QKeyEvent* pEvent) override;
  void changeEvent(QEvent* pEvent) override;

private:
  friend class TRadioButtonGroup;
  void Clicked();
  QPointer<TRadioButtonGroup> fRadioGroup;
};

// Radio buttons anywhere on a form that behave as one set. The order (top first, then left, by
// screen position) is taken when a button is added.
class TRadioButtonGroup : public QObject {
public:
  explicit TRadioButtonGroup(QObject* pOwner = nullptr);
  ~TRadioButtonGroup() override;

  void Add(TKivRadioButton* pButton);
  void Remove(TKivRadioButton* pButton);
  int Count() const { return static_cast<int>(fRadioButtons.size()); }
  TKivRadioButton* GetItem(int pIndex) const { return fRadioButtons.at(static_cast<size_t>(pIndex)); }
  const std::vector<TKivRadioButton*>& Buttons() const { return fRadioButtons; }
  // Negative, zero or positive by screen position.
  static int Compare(const QWidget* pLeft, const QWidget* pRight);

private:
  friend class TKivRadioButton;
  void ButtonClicked(TKivRadioButton* pButton);
  // The next (or previous) visible button after pFrom, wrapping around.
  TKivRadioButton* Neighbour(TKivRadioButton* pFrom, bool pForward) const;
  std::vector<TKivRadioButton*> fRadioButtons;
};

// A list of check boxes; an item whose text starts with GroupPrefix is a group row, shown as a
// heading without check box.
class TKivCheckGroup : public QListWidget {
public:
  explicit TKivCheckGroup(QWidget* pParent = nullptr);

  static constexpr const char* GroupPrefix = "//";
  // 96-dpi pixels; the rows get the value at the list's pixels per inch.
  int GetItemHeight() const { return fUnscaledItemHeight; }
  void SetItemHeight(int pValue);
  // The rows' height on screen now.
  int ScaledItemHeight() const;
  // Applies the item height again (after a change of pixels per inch).
  void ChangeScale();

  void SetItems(const QStringList& pItems);
  QStringList Items() const;
  bool IsGroup(int pIndex) const;
  bool GetChecked(int pIndex) const;
  void SetChecked(int pIndex, bool pValue);
  // A click on a row toggles its check.
  bool ToggleOnClick = true;
  // After a check changed, by the user or by SetChecked.
  std::function<void(TKivCheckGroup* pSender)> OnChange;

protected:
  void mouseReleaseEvent(QMouseEvent* pEvent) override;

private:
  void Decorate(QListWidgetItem* pItem);
  int fUnscaledItemHeight = 24;
  bool fSettingItems = false;
};

} // namespace kiv
