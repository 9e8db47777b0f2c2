/*
 * Turns what is entered in a list's filter controls into one combined condition and tests rows
 * against it. A control's change reaches UpdateFilterExpression, which has CreateFilterExpression
 * build the column's condition, stores it and lets RebuildExpression join the stored ones; a
 * single-shot timer then reports the change. The receiver applies the result with Matches or
 * FilterRows. Rebuilding, filtering, closing and destruction raise a shared generation counter,
 * and a worker's result is handed over only while the counter still holds the number its run
 * started with. The bar's widgets and its timer hang under one panel, which the destructor
 * deletes.
 */
#include "ui/frames/filterbar/Kiv.UI.FilterPanelManager.h"

#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "lib/core/Kiv.Exceptions.h"
#include "expressions/Kiv.Expressions.MetaData.h"
#include "expressions/Kiv.Expressions.Permissions.h"
#include "expressions/Kiv.Expressions.Strings.h"
#include "expressions/Kiv.Expressions.h"
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.StringUtils.Matching.h"
#include "lib/core/Kiv.StringUtils.h"
#include "ui/controls/Kiv.UI.Buttons.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/frames/filterbar/Kiv.UI.Filters.h"
#include "ui/controls/Kiv.UI.ImageList.h"
#include "ui/controls/Kiv.UI.Panel.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <regex>
#include <set>
#include <typeinfo>

namespace kiv {

namespace {

using V = TViewType;

TShellColumnId Col(V pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

// Each character of pSeparators separates on its own, so ",/" cuts at a comma and at a slash.
// Empty parts are kept ("a,,b" gives "a", "", "b") and parts are not trimmed; callers do both.
// Without separators the text comes back whole as a single part.
std::vector<std::string> Split(const std::string& pText, const std::string& pSeparators) {
  std::vector<std::string> parts;
  if (pSeparators.empty()) {
    parts.push_back(pText);
    return parts;
  }
  size_t start = 0;
  // Runs one step past the last character so that the end of the text closes the final part; an
  // empty text therefore gives one empty part.
  for (size_t i = 0; i <= pText.size(); ++i)
    if (i == pText.size() || pSeparators.find(pText[i]) != std::string::npos) {
      parts.push_back(pText.substr(start, i - start));
      start = i + 1;
    }
  return parts;
}

Ref<IExpression> SizeCondition(const TShellColumnId& pColumn, TOperator pOperator, int64_t pSize) {
  return Ref<IExpression>(Make<TSizeExpression>(pColumn, pOperator, pSize, false));
}

// The upper bound is excluded, so neighbouring size classes share a limit without overlapping:
// 1048576 bytes is outside "Small" and inside "Medium".
Ref<IExpression> SizeRange(const TShellColumnId& pColumn, TOperator pLowerOperator, int64_t pLower, int64_t pUpper) {
  return SizeCondition(pColumn, pLowerOperator, pLower)->AndWith(SizeCondition(pColumn, TOperator::Smaller, pUpper));
}

Ref<IExpression> TextCondition(const TShellColumnId& pColumn, const std::string& pValue, TStringOperator pOperator) {
  return Ref<IExpression>(Make<TStringExpression>(TStringExpressionParameters::Create(pValue, pOperator, pColumn, false, false, false)));
}

} // namespace

// Shared so that a refilter's completion can hold it weakly: when the lock fails, the bar is gone
// and nothing of it may be touched.
struct TFilterPanelManager::TAlive {
  // Raised with every change of the input: a refilter of an older generation is dropped.
  std::atomic<uint64_t> Generation{0};
};

// TryParseSizeExpression addresses these entries by index and compares their exact text, so a
// change of order or number here has to be made there as well.
const std::vector<std::string>& TFilterPanelManager::SizeClasses() {
  static const std::vector<std::string> classes{"Empty (0 Bytes)",     "Very Small (0-16 KB)", "Small (16 KB-1 MB)",
                                                "Medium (1-128 MB)",   "Large (128 MB-1 GB)",  "Very Large (>1 GB)"};
  return classes;
}

bool TFilterPanelManager::IsSizeColumn(const TShellColumnId& pMetaData) {
  return pMetaData == Col(V::vt_Size) || pMetaData == Col(V::vt_Allocated);
}

bool TFilterPanelManager::IsDateColumn(const TShellColumnId& pMetaData) {
  for (V v : {V::vt_LastChange, V::vt_LastAccess, V::vt_CreationDate, V::vt_CurrentDate, V::vt_OfficeLastSaveDate})
    if (pMetaData == Col(v)) return true;
  // Columns outside the view types are recognised as dates by their display type.
  return !TMetaDataHelper::IsViewType(pMetaData) && pMetaData.GetDisplayType() == 3;
}

const TMetaDataArray& TFilterPanelManager::GetMultiSelectMetaData() {
  static const TMetaDataArray columns{Col(V::vt_Permissions), TKivColumns::PermissionAdded(), TKivColumns::PermissionRemoved(),
                                      TKivColumns::UserGroup(), Col(V::vt_Attributes)};
  return columns;
}

// Null has two meanings: with pError untouched there is no filter, with pError filled the input
// could not be read. UpdateFilterExpression relies on that difference to choose between removing a
// condition and keeping it.
Ref<IExpression> TFilterPanelManager::TryParseSizeExpression(const TShellColumnId& pMetaData, const std::string& pFilterString,
                                                             std::string* pError) {
  if (pFilterString.empty() || SameText(pFilterString, "No filter")) return nullptr;
  const std::vector<std::string>& classes = SizeClasses();
  constexpr int64_t KB16 = 16384, MB1 = 1048576, MB128 = 134217728, GB1 = 1073741824;
  if (pFilterString == classes[0]) return SizeCondition(pMetaData, TOperator::Equal, 0);
  // The lower bound is excluded in this class alone, which leaves 0 bytes to the "Empty" class.
  if (pFilterString == classes[1]) return SizeRange(pMetaData, TOperator::Larger, 0, KB16);
  if (pFilterString == classes[2]) return SizeRange(pMetaData, TOperator::LargerOrEqual, KB16, MB1);
  if (pFilterString == classes[3]) return SizeRange(pMetaData, TOperator::LargerOrEqual, MB1, MB128);
  if (pFilterString == classes[4]) return SizeRange(pMetaData, TOperator::LargerOrEqual, MB128, GB1);
  if (pFilterString == classes[5]) return SizeCondition(pMetaData, TOperator::LargerOrEqual, GB1);
  // The whole text must match. Group 1 takes the operator, group 2 the number with its unit: "<500
  // kb" gives "<" and "500 kb", while "500 kb" fails for lack of an operator. It is static so that
  // the expression is compiled once.
  static const std::regex pattern(R"(^(>=|<=|>|<|=|!=)\s*([0-9]+(?:[.,][0-9]+)?\s*[KMGT]?(?:B|Bytes|Byte)?)$)",
                                  std::regex::icase | std::regex::ECMAScript);
  const std::string text = Trim(pFilterString);
  std::smatch match;
  if (!std::regex_match(text, match, pattern)) {
    if (pError) *pError = LoadResString("Type an operator and a size, for example >= 2 GB or < 500 KB");
    return nullptr;
  }
  static const std::pair<const char*, TOperator> operators[] = {{"<", TOperator::Smaller},     {"<=", TOperator::SmallerOrEqual},
                                                                 {"=", TOperator::Equal},       {">", TOperator::Larger},
                                                                 {">=", TOperator::LargerOrEqual}, {"!=", TOperator::NotEqual}};
  // The starting value is always replaced, because the pattern lets through just the six operators
  // of the table.
  TOperator op = TOperator::Equal;
  for (const auto& [caption, value] : operators)
    if (match[1].str() == caption) op = value;
  // The pattern checks the form only; the conversion may still refuse the number, and its message
  // then becomes the reason shown at the control.
  try {
    const int64_t size = StrToSizeWithUnit(Trim(match[2].str()), false);
    return SizeCondition(pMetaData, op, size);
  } catch (const EConvertError& e) {
    if (pError) *pError = e.Message();
    return nullptr;
  }
}

// The order of the branches decides: size and date columns are taken out first, and the plain text
// condition is what remains. Only the size branch can fill pError, so a null from the date branch
// counts as "no condition" and not as unreadable input.
Ref<IExpression> TFilterPanelManager::CreateFilterExpression(const TShellColumnId& pMetaData, const std::string& pFilterString,
                                                             int64_t pFilterValue1, int64_t pFilterValue2, std::string* pError) {
  if (IsSizeColumn(pMetaData)) return TryParseSizeExpression(pMetaData, pFilterString, pError);
  if (IsDateColumn(pMetaData)) {
    // Both ends of the span are needed. The test also has to precede the casts below, since a
    // negative value such as -1 would turn into a huge unsigned file time.
    if (pFilterValue1 < 0 || pFilterValue2 < 0) return nullptr;
    const TTimespan span = TTimespan::Create(TKivFileTime(static_cast<uint64_t>(pFilterValue1)).ToLocalDateTime(),
                                             TKivFileTime(static_cast<uint64_t>(pFilterValue2)).ToLocalDateTime());
    return Ref<IExpression>(Make<TTimespanExpression>(span, pMetaData, false));
  }
  if (pMetaData == TKivColumns::PermissionAdded() || pMetaData == TKivColumns::PermissionRemoved() ||
      pMetaData == TKivColumns::UserGroup())
    return Ref<IExpression>(
        Make<TPermissionChangeExpression>(TStringExpressionParameters::Create(pFilterString, TStringOperator::Contains, pMetaData, false, false, false)));
  if (pMetaData == Col(V::vt_Attributes))
    return Ref<IExpression>(Make<TAttributeExpression>(TAttributesHelper::FromNames(pFilterString), false));
  // A first value of 0 or more tells the popup's setting from a plain list of names. This branch
  // must stay ahead of the general one for the same column, which would otherwise take the account
  // name as text. The clamp keeps the cast within 0 to 2, so a second value of -1 becomes 0.
  if (pMetaData == Col(V::vt_Permissions) && pFilterValue1 >= 0) {
    // From the permissions popup: the account, its rights and the inheritance.
    const TPermissionSetting setting = TPermissionSetting::Create(
        pFilterString, static_cast<TAclInheritance>(std::clamp<int64_t>(pFilterValue2, 0, 2)),
        static_cast<TAccessRights>(pFilterValue1));
    return Ref<IExpression>(
        Make<TPermissionExpression>(setting, TAccessElementTypes{TAccessElementType::aetAccessAllowed}, true));
  }
  if (pMetaData == Col(V::vt_Permissions)) {
    // Starts from an empty OR and adds one equality per name: "Read, Write" matches a value equal
    // to "Read" or to "Write". Trimming removes the blank after the comma, which would defeat the
    // comparison.
    Ref<IExpression> result(Make<TExpressionOr>());
    for (const std::string& part : Split(pFilterString, ","))
      result = result->OrWith(TextCondition(pMetaData, Trim(part), TStringOperator::Equals));
    return result;
  }
  // Wildcards switch from a substring search to a pattern match.
  return TextCondition(pMetaData, pFilterString, ContainsWildcards(pFilterString) ? TStringOperator::Matches : TStringOperator::Contains);
}

std::function<bool(QWidget*, Ref<IExpression>&)> TFilterPanelManager::AdvancedFilter;

void TFilterPanelManager::EditAdvanced() {
  if (!AdvancedFilter) return;
  // The editor works on a separate reference, so cancelling leaves fExpression and the columns'
  // conditions as they are.
  Ref<IExpression> condition = fExpression;
  if (!AdvancedFilter(fRoundablePanel, condition)) return;
  // The editor showed the bar's whole condition: what it gives back takes the columns' place.
  fFilterPanel->ClearUserInput();
  // Comes after the controls are emptied, so that a notification or column condition which the
  // emptying may cause is dropped as well. The change is reported directly at the end, without the
  // timer's delay.
  fUpdateTimer->stop();
  fExpressionsPerMetaData.clear();
  // Null and an empty condition are stored alike as null, so RebuildExpression and the button's
  // state need to test for null only.
  fAdvancedExpression = condition && !condition->IsEmpty() ? condition : nullptr;
  RebuildExpression();
  ShowAdvancedState();
  if (OnFilterExpressionChanged) OnFilterExpressionChanged();
}

void TFilterPanelManager::ShowAdvancedState() {
  // The button exists only if AdvancedFilter was set when the bar was constructed.
  if (!fAdvancedButton) return;
  fAdvancedButton->setChecked(fAdvancedExpression != nullptr);
  std::string hint = LoadResString("Edit the filter of this list in the filter editor; the scans stay as they are");
  if (fAdvancedExpression) hint += "\n" + LoadResString("Shown") + ": " + fAdvancedExpression->ToString();
  fAdvancedButton->setToolTip(QString::fromStdString(hint));
}

namespace {

using TGroupingRow = IParent<Ref<IBasicSizeData>>;

// Whether rows of this class group rows. A refilter asks it for every row that fails, and a
// cross cast behind virtual bases searches the class graph: the answers for the last few classes
// are kept per thread (a folder's rows mix folders, files and its "[Files]" row).
bool IsGroupingRow(IMetaDataFormatter& pRow) {
  struct TKnown {
    const std::type_info* Type = nullptr;
    bool Grouping = false;
  };
  static constexpr size_t cKept = 4;
  thread_local TKnown known[cKept];
  thread_local size_t next = 0;
  // Through a reference to a polymorphic object, typeid yields the class of the actual row, not
  // the interface's.
  const std::type_info& type = typeid(pRow);
  // Comparing addresses is enough: if one class had two type_info objects, that would merely cost
  // another cast. Unfilled entries hold null and match nothing.
  for (const TKnown& k : known)
    if (k.Type == &type) return k.Grouping;
  const bool grouping = dynamic_cast<TGroupingRow*>(&pRow) != nullptr;
  known[next] = {&type, grouping};
  // The slots are reused in turn, so a fifth class overwrites the one stored first.
  next = (next + 1) % cKept;
  return grouping;
}

// The members of a row that groups rows (a file type's extensions, a group's users), else none.
std::vector<Ref<IBasicSizeData>> MembersOf(IMetaDataFormatter& pRow) {
  // The cast to a reference below throws for a row that is no parent, so this test has to come
  // first.
  if (!IsGroupingRow(pRow)) return {};
  return dynamic_cast<TGroupingRow&>(pRow).GetChildren();
}

// A missing result counts as a failure, as does every value other than Match.
bool Passes(IExpression& pExpression, IMetaDataFormatter& pRow) {
  Ref<IMatchResult> result = pExpression.Matches(pRow);
  return result && result->Value() == TMatchResultValue::Match;
}

} // namespace

// Searches depth first and stops at the first hit. The whole condition is put to one row at a
// time: with "name contains a" AND "size > 1 GB", a group whose members each meet just one half
// does not pass.
bool TFilterPanelManager::PassesWithMembers(IExpression& pExpression, IMetaDataFormatter& pRow) {
  if (Passes(pExpression, pRow)) return true;
  for (const Ref<IBasicSizeData>& member : MembersOf(pRow))
    if (member && PassesWithMembers(pExpression, *member)) return true;
  return false;
}

TFilterPanelManager::TFilterPanelManager(QWidget* pList, std::vector<TFilterColumn> pColumns, TMetaDataArray pMetaDataWithCollectedValues)
    : fAlive(std::make_shared<TAlive>()), fColumns(std::move(pColumns)),
      fMetaDataWithCollectedValues(std::move(pMetaDataWithCollectedValues)) {
  QWidget* parent = pList->parentWidget();
  fRoundablePanel = new TKivRoundablePanel(parent);
  fRoundablePanel->setObjectName("FilterBar");
  // Stays hidden until the last line of the constructor, when all controls are in place.
  fRoundablePanel->setVisible(false);
  fRoundablePanel->setAutoFillBackground(true);
  fRoundablePanel->setBackgroundRole(QPalette::Button);
  fRoundablePanel->setFixedHeight(ScaleByPPI(pList, 34));
  auto* layout = new QHBoxLayout(fRoundablePanel);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(3);
  fFilterScrollBox = new QScrollArea(fRoundablePanel);
  fFilterScrollBox->setFrameShape(QFrame::NoFrame);
  fFilterScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  fFilterScrollBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  fFilterScrollBox->setWidgetResizable(false);
  fFilterScrollBox->setBackgroundRole(QPalette::Button);
  fFilterPanel = new TMultiFilterPanel;
  fFilterPanel->setBackgroundRole(QPalette::Button);
  fFilterScrollBox->setWidget(fFilterPanel);
  layout->addWidget(fFilterScrollBox, 1);
  fXButton = new QToolButton(fRoundablePanel);
  fXButton->setObjectName("FilterBarCloseButton");
  fXButton->setAutoRaise(true);
  fXButton->setIcon(TKivIcons::Get("kiv-close"));
  fXButton->setToolTip(QString::fromStdString(LoadResString("Close the filter bar")));
  fXButton->setFixedSize(ScaleByPPI(pList, 26), ScaleByPPI(pList, 26));
  // AdvancedFilter is looked at here once, so it must be set before a bar is created for the
  // button to appear.
  if (AdvancedFilter) {
    fAdvancedButton = new QToolButton(fRoundablePanel);
    fAdvancedButton->setObjectName("FilterBarAdvancedButton");
    fAdvancedButton->setAutoRaise(true);
    fAdvancedButton->setText(QString::fromStdString(LoadResString("Advanced...")));
    // Checked while the editor's condition filters the list.
    fAdvancedButton->setCheckable(true);
    fAdvancedButton->setFixedHeight(ScaleByPPI(pList, 26));
    layout->addWidget(fAdvancedButton);
    QObject::connect(fAdvancedButton, &QToolButton::clicked, fRoundablePanel, [this] {
      // A click has already toggled the checkable button. This sets it back to the real state
      // before the editor opens, so a cancelled edit leaves it right.
      ShowAdvancedState();
      EditAdvanced();
    });
    ShowAdvancedState();
  }
  layout->addWidget(fXButton);
  QObject::connect(fXButton, &QToolButton::clicked, fRoundablePanel, [this] { XButtonClick(); });
  // The callbacks are set before the first control is added at the end of the constructor. They
  // capture this, which works because the destructor deletes the panel and, with it, the controls
  // that call them.
  fFilterPanel->OnGetAvailableFilterValues = [this](const TShellColumnId& pColumn) { return GetAvailableFilterValues(pColumn); };
  fFilterPanel->OnFilterChanged = [this](const TShellColumnId& pColumn, const std::string& pText, int64_t pValue1, int64_t pValue2) {
    UpdateFilterExpression(pColumn, pText, pValue1, pValue2);
  };
  fUpdateTimer = new QTimer(fRoundablePanel);
  fUpdateTimer->setSingleShot(true);
  // Every accepted change restarts the interval: changes at 0, 200 and 400 ms lead to a single
  // notification at about 900 ms.
  fUpdateTimer->setInterval(500);
  QObject::connect(fUpdateTimer, &QTimer::timeout, fRoundablePanel, [this] { UpdateTimerTimer(); });

  // Above the list: in the parent's box layout, else over the list's top.
  if (auto* box = parent ? qobject_cast<QBoxLayout*>(parent->layout()) : nullptr) {
    // Inserting at the list's own index moves the list one place down. An index of -1 means that
    // the list is not directly in this layout; the bar then goes to the front.
    const int index = box->indexOf(pList);
    box->insertWidget(index < 0 ? 0 : index, fRoundablePanel);
  } else {
    fRoundablePanel->setGeometry(pList->x(), pList->y(), pList->width(), fRoundablePanel->height());
  }
  for (const TFilterColumn& column : fColumns) AddSubPanelForMetaData(column.Column, column.Width);
  fRoundablePanel->setVisible(true);
}

TFilterPanelManager::~TFilterPanelManager() {
  // The counter and the token come before the deletion, so a running refilter stops early. The
  // QPointer is null if the parent has already deleted the panel, and deleting null does nothing.
  fAlive->Generation.fetch_add(1);
  if (fRefilterToken) fRefilterToken->Cancel();
  delete fRoundablePanel.data();
}

QWidget* TFilterPanelManager::GetMainPanel() const { return fRoundablePanel.data(); }

QWidget* TFilterPanelManager::ControlOf(const TShellColumnId& pMetaData) const { return fFilterPanel->FilterPanelOf(pMetaData); }

bool TFilterPanelManager::IsNotificationPending() const { return fUpdateTimer->isActive(); }

void TFilterPanelManager::AddSubPanelForMetaData(const TShellColumnId& pMetaData, int pColumnWidth) {
  const TMetaDataArray& multi = GetMultiSelectMetaData();
  const bool multiSelect = std::find(multi.begin(), multi.end(), pMetaData) != multi.end();
  const bool collect = IsSizeColumn(pMetaData) || std::find(fMetaDataWithCollectedValues.begin(), fMetaDataWithCollectedValues.end(),
                                                            pMetaData) != fMetaDataWithCollectedValues.end();
  QWidget* control = fFilterPanel->AddFilterPanel(pMetaData, collect, multiSelect);
  // A negative width leaves the sizing to the caller: ApplyColumnLayout passes -1 and sets the
  // width itself once the control has its place.
  if (pColumnWidth >= 0) {
    // The controls line up under the header's columns.
    const int gap = fFilterPanel->FilterPanelCount() == 1 ? 3 + fFilterScrollBox->x() : 5;
    control->setFixedWidth(std::max(pColumnWidth - gap, 20));
  }
  fFilterPanel->adjustSize();
}

void TFilterPanelManager::ApplyColumnLayout(const std::vector<TFilterColumn>& pColumns) {
  // Set only when a hidden column had a condition. Moving or resizing columns thus neither
  // rebuilds the expression nor makes the list filter again.
  bool removed = false;
  for (const TFilterColumn& old : fColumns)
    if (std::none_of(pColumns.begin(), pColumns.end(), [&](const TFilterColumn& c) { return c.Column == old.Column; })) {
      fFilterPanel->RemoveFilterPanel(old.Column);
      auto it = std::find_if(fExpressionsPerMetaData.begin(), fExpressionsPerMetaData.end(),
                             [&](const auto& pEntry) { return pEntry.first == old.Column; });
      if (it != fExpressionsPerMetaData.end()) {
        fExpressionsPerMetaData.erase(it);
        removed = true;
      }
    }
  fColumns = pColumns;
  // Works from left to right, so the places before i are final when control i is moved. Columns
  // without a control get one on the way.
  for (size_t i = 0; i < fColumns.size(); ++i) {
    QWidget* control = fFilterPanel->FilterPanelOf(fColumns[i].Column);
    if (!control) {
      AddSubPanelForMetaData(fColumns[i].Column, -1);
      control = fFilterPanel->FilterPanelOf(fColumns[i].Column);
    }
    fFilterPanel->MoveFilterPanel(control, static_cast<int>(i));
    const int gap = i == 0 ? 3 + fFilterScrollBox->x() : 5;
    control->setFixedWidth(std::max(fColumns[i].Width - gap, 20));
  }
  fFilterPanel->adjustSize();
  if (removed) {
    RebuildExpression();
    fUpdateTimer->start();
  }
}

void TFilterPanelManager::ApplyColumns(const std::vector<TFilterColumn>& pColumns) {
  ClearUserInput();
  fFilterPanel->ClearAllFilters();
  // With no old columns to compare, ApplyColumnLayout removes nothing, creates a control for each
  // new column and starts no notification.
  fColumns.clear();
  ApplyColumnLayout(pColumns);
}

void TFilterPanelManager::ScrollTo(int pX) { fFilterScrollBox->horizontalScrollBar()->setValue(pX); }

void TFilterPanelManager::FocusFirstItem() {
  if (QWidget* first = fFilterPanel->GetFilterPanelFromIndex(0))
    if (first->isEnabled()) TMultiFilterPanel::InputOf(first)->setFocus(Qt::OtherFocusReason);
}

void TFilterPanelManager::ClearUserInput() {
  fUpdateTimer->stop();
  fExpression = nullptr;
  fExpressionsPerMetaData.clear();
  fAdvancedExpression = nullptr;
  fFilterPanel->ClearUserInput();
  ShowAdvancedState();
}

// Asks relative to the parent, so a bar that is shown inside a hidden window or tab still counts
// as visible.
bool TFilterPanelManager::IsPanelVisible() const { return fRoundablePanel->isVisibleTo(fRoundablePanel->parentWidget()); }

void TFilterPanelManager::SetIsPanelVisible(bool pValue) {
  if (IsPanelVisible() == pValue) return;
  fRoundablePanel->setVisible(pValue);
  if (!pValue) ClearUserInput();
}

void TFilterPanelManager::XButtonClick() {
  // Hiding clears the input first, so Expression is already null when the two callbacks run.
  SetIsPanelVisible(false);
  // ClearUserInput does not touch the counter; raising it here keeps a refilter that is still
  // running from delivering rows of the old condition.
  fAlive->Generation.fetch_add(1);
  if (OnFilterExpressionChanged) OnFilterExpressionChanged();
  if (OnFilterPanelClosed) OnFilterPanelClosed();
}

void TFilterPanelManager::UpdateTimerTimer() {
  fUpdateTimer->stop();
  if (OnFilterExpressionChanged) OnFilterExpressionChanged();
}

void TFilterPanelManager::UpdateFilterExpression(const TShellColumnId& pMetaData, const std::string& pFilterString,
                                                 int64_t pFilterValue1, int64_t pFilterValue2) {
  auto it = std::find_if(fExpressionsPerMetaData.begin(), fExpressionsPerMetaData.end(),
                         [&](const auto& pEntry) { return pEntry.first == pMetaData; });
  QWidget* control = fFilterPanel->FilterPanelOf(pMetaData);
  Ref<IExpression> condition;
  // A value of -1 stands for "not given". A date span may come with empty text, so the values
  // count as input of their own.
  if (!(pFilterString.empty() || SameText(pFilterString, "No filter")) || pFilterValue1 != -1 || pFilterValue2 != -1) {
    std::string error;
    condition = CreateFilterExpression(pMetaData, pFilterString, pFilterValue1, pFilterValue2, &error);
    fFilterPanel->SetInputError(control, error);
    // What cannot be read leaves the column's condition as it was.
    if (!error.empty()) return;
  } else {
    fFilterPanel->SetInputError(control, {});
  }
  // A condition replaces the column's old one in place or is appended. Null without an error
  // removes it.
  if (condition) {
    if (it != fExpressionsPerMetaData.end())
      it->second = condition;
    else
      fExpressionsPerMetaData.emplace_back(pMetaData, condition);
  } else if (it != fExpressionsPerMetaData.end()) {
    fExpressionsPerMetaData.erase(it);
  }
  RebuildExpression();
  fUpdateTimer->stop();
  fUpdateTimer->start();
}

void TFilterPanelManager::RebuildExpression() {
  // A running refilter matches against a condition that is no longer the user's.
  fAlive->Generation.fetch_add(1);
  // Cancelling lets the worker stop early; the raised counter also catches a result that is
  // already finished and on its way back.
  if (fRefilterToken) fRefilterToken->Cancel();
  // No condition at all is expressed as null, not as an empty AND.
  if (fExpressionsPerMetaData.empty() && !fAdvancedExpression) {
    fExpression = nullptr;
    return;
  }
  Ref<IExpression> combined(Make<TExpressionAnd>());
  for (const auto& entry : fExpressionsPerMetaData) combined = combined->AndWith(entry.second);
  // The editor's condition emptied the columns when it was taken over. Input made in them
  // afterwards narrows it further.
  if (fAdvancedExpression) combined = combined->AndWith(fAdvancedExpression);
  fExpression = combined;
}

bool TFilterPanelManager::Matches(IMetaDataFormatter& pRow) const {
  return !fExpression || fExpression->IsEmpty() || PassesWithMembers(*fExpression, pRow);
}

bool TFilterPanelManager::MatchesItself(IMetaDataFormatter& pRow) const {
  return !fExpression || fExpression->IsEmpty() || Passes(*fExpression, pRow);
}

// The work item is null before the first worker run and after a list was handled directly, which
// both mean "not running".
bool TFilterPanelManager::IsRefiltering() const { return fRefilter && !IsFinalStatus(fRefilter->GetStatus()); }

void TFilterPanelManager::FilterRows(TRows pRows, std::function<void(TRows pKept)> pDone) {
  // fetch_add returns the old value, so adding 1 gives this run its own number: from 4 the counter
  // goes to 5, and 5 is kept for the comparison at the end.
  const uint64_t generation = fAlive->Generation.fetch_add(1) + 1;
  if (fRefilterToken) fRefilterToken->Cancel();
  fRefilter = nullptr;
  // The worker keeps this reference, so it goes on with the condition it was given even if
  // fExpression is replaced meanwhile.
  Ref<IExpression> expression = fExpression;
  // Without a condition the rows go back unchanged. Here and for short lists pDone runs before
  // FilterRows returns, so a caller must be ready for it inside the call.
  if (!expression || expression->IsEmpty()) {
    pDone(std::move(pRows));
    return;
  }
  // Exactly 20000 rows are still handled here; 20001 go to the worker.
  if (pRows.size() <= AsyncRefilterThreshold) {
    TRows kept;
    for (const Ref<IMetaDataFormatter>& row : pRows)
      if (row && Matches(*row)) kept.push_back(row);
    pDone(std::move(kept));
    return;
  }
  Ref<ICancellationToken> token = TCancellationToken::Construct<TCancellationToken>();
  fRefilterToken = token;
  // The worker reads rows and fills kept, and the completion moves kept out. Shared ownership
  // keeps both alive without the bar.
  auto rows = std::make_shared<TRows>(std::move(pRows));
  auto kept = std::make_shared<TRows>();
  std::weak_ptr<TAlive> alive = fAlive;
  fRefilter = TAsyncProcedure::CreateAndQueue(
      [rows, kept, expression, token] {
        // A quarter is only a starting guess that saves reallocations; the vector grows beyond it
        // when more rows pass.
        kept->reserve(rows->size() / 4);
        size_t i = 0;
        for (const Ref<IMetaDataFormatter>& row : *rows) {
          // The token is asked once per 1024 rows, which keeps the loop cheap. Returning here
          // leaves kept incomplete, but the completion sees the same cancelled token and discards
          // it.
          if ((++i & 1023) == 0 && token->IsCancellationRequested()) return;
          if (row && PassesWithMembers(*expression, *row)) kept->push_back(row);
        }
      },
      Ref<ICancellationIndicator>(token),
      [alive, generation, token, kept, done = std::move(pDone)] {
        std::shared_ptr<TAlive> owner = alive.lock();
        // The counter is checked besides the token because XButtonClick raises it without
        // cancelling.
        if (!owner || token->IsCancellationRequested() || owner->Generation.load() != generation) return;
        done(std::move(*kept));
      });
}

std::vector<std::string> TFilterPanelManager::GetAvailableFilterValues(const TShellColumnId& pMetaData) {
  if (IsSizeColumn(pMetaData)) return SizeClasses();
  if (pMetaData == Col(V::vt_Attributes)) return TAttributesHelper::GetAllNames();
  if (pMetaData == TKivColumns::PermissionAdded() || pMetaData == TKivColumns::PermissionRemoved()) {
    static const char* const names[] = {"List folder / read data",     "Create files / write data",   "Create folders / append data",
                                        "Read extended attributes",    "Write extended attributes",   "Traverse folder / execute file",
                                        "Delete subfolders and files", "Read attributes",             "Write attributes",
                                        "Delete",                      "Read permissions",            "Change permissions",
                                        "Take ownership",              "Full control",                "Execute",
                                        "Write",                       "Read"};
    std::vector<std::string> values;
    // Both headings are followed by the same 17 names, which makes 36 entries. The leading "//"
    // marks an entry as a heading, as in CollectValues.
    for (const char* heading : {"Access allowed", "Access denied"}) {
      values.push_back("//" + LoadResString(heading));
      for (const char* name : names) values.push_back(LoadResString(name));
    }
    return values;
  }
  // The columns above have fixed lists; from here on the values come from the rows, or from none
  // when OnGetViewModel is not set.
  TRows rows = OnGetViewModel ? OnGetViewModel() : TRows();
  if (pMetaData == TKivColumns::UserGroup()) return CollectValues(rows, pMetaData, ",/");
  if (std::find(fMetaDataWithCollectedValues.begin(), fMetaDataWithCollectedValues.end(), pMetaData) != fMetaDataWithCollectedValues.end()) {
    std::vector<std::string> values{LoadResString("No filter")};
    // Without separators a value containing commas is kept in one piece.
    for (std::string& value : CollectValues(rows, pMetaData, {})) values.push_back(std::move(value));
    return values;
  }
  return {};
}

std::vector<std::string> TFilterPanelManager::CollectValues(const TRows& pRows, const TShellColumnId& pMetaData,
                                                            const std::string& pSeparators) {
  // A path filter offers folders.
  const TShellColumnId column = pMetaData == Col(V::vt_DisplayPath) ? Col(V::vt_DisplayPathWithoutName) : pMetaData;
  // Map and set sort the values and drop duplicates across all rows. The unnamed group sorts
  // first, so its values come before any heading.
  std::map<std::string, std::set<std::string>> groups;
  auto addRow = [&](IMetaDataFormatter& pRow) {
    // A heading holds for the parts after it within the same row. "Read: users, guests" split at
    // commas puts both names under "Read" and yields "//Read", "guests", "users".
    std::string group;
    for (const std::string& raw : Split(pRow.GetFormattedString(column), pSeparators)) {
      std::string part = Trim(raw);
      if (part.empty()) continue;
      const size_t colon = part.find(": ");
      if (colon != std::string::npos) {
        group = part.substr(0, colon);
        part = Trim(part.substr(colon + 2));
      }
      if (!part.empty()) groups[group].insert(part);
    }
  };
  std::function<void(IMetaDataFormatter&)> addWithMembers = [&](IMetaDataFormatter& pRow) {
    addRow(pRow);
    for (const Ref<IBasicSizeData>& member : MembersOf(pRow))
      if (member) addWithMembers(*member);
  };
  for (const Ref<IMetaDataFormatter>& row : pRows) {
    if (!row) continue;
    // A file group adds the values of its direct children only, not its own; other rows add their
    // own value and then those of their members at every depth.
    if (auto fileGroup = Query<IFileGroup>(row)) {
      for (const Ref<IHierarchicalObject>& member : fileGroup->GetChildren())
        if (auto formatter = Query<IMetaDataFormatter>(member)) addRow(*formatter);
    } else {
      addWithMembers(*row);
    }
  }
  std::vector<std::string> values;
  for (const auto& [name, set] : groups) {
    if (!name.empty()) values.push_back("//" + name);
    values.insert(values.end(), set.begin(), set.end());
  }
  return values;
}

} // namespace kiv
