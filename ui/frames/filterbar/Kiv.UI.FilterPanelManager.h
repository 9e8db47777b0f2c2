// The filter bar above a list: a strip with one filter control per visible column, whose inputs
// become one condition per column, ANDed into the condition every row must match. The presenter
// hears of a new condition 500 ms after the last change, rebuilds its rows with Matches (or
// FilterRows, which runs the matches on a worker for long lists and drops a run the next change
// overtakes) and gives the list its room back when the bar is closed.
//
// Input that cannot be read (a size without an operator, a decimal size) marks its control with
// the reason and keeps the column's previous condition.
//
// Threads: the bar lives on the main thread; FilterRows matches on a worker against the condition
// it was given, and hands the result back on the main thread.
#pragma once

#include "expressions/Kiv.Expressions.Interfaces.h"
#include "lib/core/Kiv.Shell.Services.h"
#include "lib/concurrency/Kiv.Threading.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QTimer;
class QWidget;
class QScrollArea;
class QToolButton;

namespace kiv {

class IExpression;
class IMetaDataFormatter;
class TKivRoundablePanel;
class TMultiFilterPanel;

// A column of the list as the screen shows it: its id and its width in pixels.
struct TFilterColumn {
  TShellColumnId Column;
  int Width = 100;
};

class TFilterPanelManager {
public:
  using TRows = std::vector<Ref<IMetaDataFormatter>>;
  using TGetViewModelEvent = std::function<TRows()>;

  // Lists of more rows than this are refiltered on a worker.
  static constexpr size_t AsyncRefilterThreshold = 20000;

  // The bar is placed above pList in its parent (into the parent's box layout when it has one).
  TFilterPanelManager(QWidget* pList, std::vector<TFilterColumn> pColumns, TMetaDataArray pMetaDataWithCollectedValues);
  ~TFilterPanelManager();
  TFilterPanelManager(const TFilterPanelManager&) = delete;
  TFilterPanelManager& operator=(const TFilterPanelManager&) = delete;

  // The combined condition; null while no column has one.
  Ref<IExpression> Expression() const { return fExpression; }
  // A row that groups rows (IParent of IBasicSizeData) passes when it or one of its members does.
  bool Matches(IMetaDataFormatter& pRow) const;
  // The row alone, without its members.
  bool MatchesItself(IMetaDataFormatter& pRow) const;
  // The test of a refilter: the row, or one of the members of a row that groups rows, passes.
  static bool PassesWithMembers(IExpression& pExpression, IMetaDataFormatter& pRow);
  // Every row that passes, in order: at once for short lists, else from a worker; pDone runs on
  // the main thread, and not at all when a later change of the input or another FilterRows
  // overtakes the run.
  void FilterRows(TRows pRows, std::function<void(TRows pKept)> pDone);
  bool IsRefiltering() const;

  // Stores, replaces or removes the column's condition, rebuilds Expression and restarts the
  // notification timer. Input that cannot be read keeps the column's condition and marks its
  // control.
  void UpdateFilterExpression(const TShellColumnId& pMetaData, const std::string& pFilterString, int64_t pFilterValue1,
                              int64_t pFilterValue2);
  // The size syntax: a size class, or an operator and a size with an optional unit (megabytes
  // without one); null when there is none. pError gets the reason for input that is not one.
  static Ref<IExpression> TryParseSizeExpression(const TShellColumnId& pMetaData, const std::string& pFilterString,
                                                 std::string* pError = nullptr);
  // A column's input as its condition (null: none). pError gets the reason when the input cannot
  // be read; the result is null then.
  static Ref<IExpression> CreateFilterExpression(const TShellColumnId& pMetaData, const std::string& pFilterString,
                                                 int64_t pFilterValue1, int64_t pFilterValue2, std::string* pError = nullptr);
  static const std::vector<std::string>& SizeClasses();
  static bool IsSizeColumn(const TShellColumnId& pMetaData);
  static bool IsDateColumn(const TShellColumnId& pMetaData);
  static const TMetaDataArray& GetMultiSelectMetaData();

  // The visible columns changed (shown, hidden, moved, resized): controls of hidden columns go
  // with their conditions, new columns get controls, all take their column's place and width.
  void ApplyColumnLayout(const std::vector<TFilterColumn>& pColumns);
  // A new column set: all input is dropped and the row is rebuilt empty.
  void ApplyColumns(const std::vector<TFilterColumn>& pColumns);
  // The horizontal scroll position of the list.
  void ScrollTo(int pX);
  void FocusFirstItem();
  // Drops all conditions and empties every control, without notification.
  void ClearUserInput();
  bool IsPanelVisible() const;
  // Hiding clears all input.
  void SetIsPanelVisible(bool pValue);
  // The values a column's drop-down offers.
  std::vector<std::string> GetAvailableFilterValues(const TShellColumnId& pMetaData);
  // Values of the rows for a column, the members of grouping rows included: groups ("Heading:
  // value") become headings "//Heading".
  static std::vector<std::string> CollectValues(const TRows& pRows, const TShellColumnId& pMetaData,
                                                const std::string& pSeparators);

  QWidget* GetMainPanel() const;
  TMultiFilterPanel* FilterPanel() const { return fFilterPanel; }
  QWidget* ControlOf(const TShellColumnId& pMetaData) const;
  QToolButton* CloseButton() const { return fXButton; }
  bool IsNotificationPending() const;

  // Opens the full filter editor on the bar's condition and gives back what the user made of it,
  // true on OK; set by the program. Without it the bar offers no "Advanced..." button. What it
  // gives back filters this list only, in place of the columns' inputs, until the bar is closed.
  static std::function<bool(QWidget* pParent, Ref<IExpression>& pCondition)> AdvancedFilter;
  QToolButton* AdvancedButton() const { return fAdvancedButton; }
  // The condition the filter editor gave the bar; nil when there is none.
  Ref<IExpression> AdvancedExpression() const { return fAdvancedExpression; }

  std::function<void()> OnFilterExpressionChanged;
  std::function<void()> OnFilterPanelClosed;
  TGetViewModelEvent OnGetViewModel;

private:
  void AddSubPanelForMetaData(const TShellColumnId& pMetaData, int pColumnWidth);
  void RebuildExpression();
  void XButtonClick();
  void UpdateTimerTimer();
  void EditAdvanced();
  void ShowAdvancedState();

  struct TAlive;
  std::shared_ptr<TAlive> fAlive;
  // Owned by the list's parent too: it may be gone before the bar.
  QPointer<TKivRoundablePanel> fRoundablePanel;
  QScrollArea* fFilterScrollBox;
  TMultiFilterPanel* fFilterPanel;
  QToolButton* fXButton;
  QToolButton* fAdvancedButton = nullptr;
  QTimer* fUpdateTimer;
  std::vector<TFilterColumn> fColumns;
  TMetaDataArray fMetaDataWithCollectedValues;
  Ref<IExpression> fExpression;
  std::vector<std::pair<TShellColumnId, Ref<IExpression>>> fExpressionsPerMetaData;
  Ref<IExpression> fAdvancedExpression;
  Ref<ICancellationToken> fRefilterToken;
  Ref<IWorkItem> fRefilter;
};

} // namespace kiv
