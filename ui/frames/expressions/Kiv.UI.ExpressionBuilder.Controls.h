// The three input controls of a builder row: the type selector over catalogue entries, the
// operator selector (the operators of the entry and, for file content, the text options, shown
// and typed as "contains (Case sensitive, Whole word)") and the value edit that frames an invalid
// regular expression in red. Main thread only.
#pragma once

#include "ui/frames/expressions/Kiv.Expressions.Types.h"
#include "ui/controls/Kiv.UI.ComboBox.h"
#include "ui/controls/Kiv.UI.Validators.h"

#include <QWidget>

#include <functional>
#include <vector>

class QLineEdit;
class QMenu;
class QToolButton;

namespace kiv {

class TExpressionTypeSelector : public TKivComboBox {
public:
  explicit TExpressionTypeSelector(QWidget* pParent = nullptr);

  void AddItem(const Ref<IExpressionType>& pComboItem);
  // pDisplayNames parallel to pComboItems.
  void AddItems(const TExpressionTypes& pComboItems, const std::vector<std::string>& pDisplayNames);
  void Clear();
  const TExpressionTypes& ComboItems() const noexcept { return fComboItems; }
  // Nil when nothing is selected.
  Ref<IExpressionType> SelectedComboItem() const;
  // The same object, or the same caption (ASCII case ignored) and class; an entry not listed
  // clears the selection. The change notification runs in every case.
  void SetSelectedComboItem(const Ref<IExpressionType>& pValue);
  int IndexOfComboItem(const Ref<IExpressionType>& pValue) const;
  // Raised when the user picks an entry and by every write of the selection.
  std::function<void()> OnChange;
  std::function<void()> OnCloseUp;

  void hidePopup() override;

private:
  TExpressionTypes fComboItems;
};

class TExpressionOperatorSelector : public QWidget {
public:
  explicit TExpressionOperatorSelector(QWidget* pParent = nullptr);

  void AddOperator(const Ref<IOperator>& pOperator);
  void AddOption(TStringOperatorOption pOption);
  void AddOptions(TStringOperatorOptions pOptions);
  void Clear();
  // The operator of the same caption; the first one for nil or none.
  void SetSelectedOperator(const Ref<IOperator>& pOperator);
  Ref<IOperator> GetSelectedOperator() const { return fSelectedOperator; }
  TStringOperatorOptions GetSelectedOptions() const;
  void ApplyOptions(TStringOperatorOptions pCheckedOptions);
  const TOperators& Operators() const noexcept { return fOperators; }
  const std::vector<TStringOperatorOption>& Options() const noexcept { return fOptions; }

  std::string GetText() const;
  // As typed by the user: selects what the text names and frames it red when it names nothing.
  void SetText(const std::string& pText);
  // False after a text that did not name an operator and options.
  bool IsRecognised() const { return fRecognised; }
  // Raised after every rewrite of the text.
  std::function<void()> OnChange;
  QLineEdit* CaptionEdit() const { return fEdit; }
  QMenu* Menu() const { return fMenu; }
  void ShowMenu();

private:
  void UpdateText();
  void ParseText();
  bool TryParseText(const std::string& pText, Ref<IOperator>& pOperator, TStringOperatorOptions& pOptions) const;
  void RebuildMenu();
  void SetRecognised(bool pValue);

  TOperators fOperators;
  std::vector<TStringOperatorOption> fOptions;
  TStringOperatorOptions fChecked;
  Ref<IOperator> fSelectedOperator;
  QLineEdit* fEdit;
  QToolButton* fButton;
  QMenu* fMenu;
  int fUpdating = 0;
  bool fRecognised = true;
};

// The value of a text condition; validates itself as a regular expression while asked to.
class TExpressionEdit : public TRegExEdit {
public:
  explicit TExpressionEdit(QWidget* pParent = nullptr);
};

} // namespace kiv
