// The row of filter controls of the filter bar: one control per list column, side by side, each
// as wide as its column. The kind of control follows the column (text, offered values, check
// list, folder paths, date interval); every change is reported with the column, the text and,
// for a date interval, its start and end as UTC file times (-1 otherwise). A control that holds a
// value shows a stronger border; one whose input cannot be read is framed red with the reason as
// its hint. Main thread only.
#pragma once

#include "lib/core/Kiv.Shell.Services.h"
#include "ui/controls/Kiv.UI.Panel.h"

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QHBoxLayout;
class QToolButton;

namespace kiv {

class TKivCustomStyleEdit;

// A rounded panel around a borderless styled edit.
class TWrappedEdit : public TKivRoundablePanel {
public:
  explicit TWrappedEdit(QWidget* pParent = nullptr);
  TKivCustomStyleEdit* Edit() const { return fEdit; }
  QString Text() const;
  void SetText(const QString& pText);
  void SetTextHint(const QString& pText);
  std::function<void(TWrappedEdit* pSender)> OnChange;

private:
  TKivCustomStyleEdit* fEdit;
};

class TMultiFilterPanel : public QWidget {
public:
  using TFilterEvent = std::function<void(const TShellColumnId& pColumn, const std::string& pText, int64_t pValue1, int64_t pValue2)>;
  using TGetAvailableFiltersEvent = std::function<std::vector<std::string>(const TShellColumnId& pColumn)>;

  explicit TMultiFilterPanel(QWidget* pParent = nullptr);

  // Creates, maps and appends the control of a column.
  QWidget* AddFilterPanel(const TShellColumnId& pMetaData, bool pCollectValues, bool pMultiSelect);
  void RemoveFilterPanel(const TShellColumnId& pMetaData);
  QWidget* GetFilterPanelFromIndex(int pIndex) const;
  int FilterPanelCount() const;
  QWidget* FilterPanelOf(const TShellColumnId& pMetaData) const;
  void MoveFilterPanel(QWidget* pControl, int pIndex);
  // Empties every control without reporting.
  void ClearUserInput();
  void ClearAllFilters();
  // A red frame and the reason as hint; an empty reason takes the mark away.
  void SetInputError(QWidget* pControl, const std::string& pReason);
  bool HasInputError(QWidget* pControl) const;
  static bool HasFilterValue(QWidget* pControl);
  // The control's own input line (for typing into it), or null.
  static QWidget* InputOf(QWidget* pControl);
  // Sets a text control's text as the user would type it (reports the change).
  static void SetFilterText(QWidget* pControl, const QString& pText);

  TFilterEvent OnFilterChanged;
  TGetAvailableFiltersEvent OnGetAvailableFilterValues;
  // The column whose control the user last turned to; nil when none.
  const TShellColumnId* CurrentColumn() const;
  // The button that empties the control under the mouse.
  QToolButton* ClearFilterButton() const { return fClearFilterButton; }

protected:
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
  void FilterPanelChange(QWidget* pControl);
  void FilterDropDown(QWidget* pControl);
  void UpdateFilterPanelColors(QWidget* pControl);
  void ShowClearButtonFor(QWidget* pControl);
  void ClearFilter(QWidget* pControl);
  void Track(QWidget* pControl);

  QHBoxLayout* fLayout;
  std::vector<std::pair<QWidget*, TShellColumnId>> fFilterPanelToMetaDataMapper;
  QToolButton* fClearFilterButton;
  QWidget* fClearTarget = nullptr;
  QWidget* fCurrentControl = nullptr;
};

} // namespace kiv
