/*
 * Builds a row of filter controls and turns what is entered in them into calls of OnFilterChanged.
 * AddFilterPanel picks the kind of control and hooks its change callback to FilterPanelChange,
 * which finds the column in fFilterPanelToMetaDataMapper and reports a text and two numbers. The
 * other way round, FilterDropDown fetches values to offer through OnGetAvailableFilterValues when
 * a list opens or a path control gets the focus. The mapper keeps the order of creation and the
 * layout the order on screen, so their indexes must not be mixed. eventFilter watches the controls
 * to track the current one and to place the single shared clear button.
 */
#include "ui/frames/filterbar/Kiv.UI.Filters.h"

#include "lib/core/Kiv.DateUtils.h"
#include "ui/controls/Kiv.GraphicsUtils.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "lib/core/Kiv.Resources.h"
#include "ui/controls/Kiv.UI.ComboBox.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/frames/filterbar/Kiv.UI.CustomStyleEdit.h"
#include "ui/controls/Kiv.UI.Edit.h"
#include "ui/controls/Kiv.UI.ImageList.h"
#include "ui/frames/filterbar/Kiv.UI.IntervalPicker.h"
#include "ui/frames/filterbar/Kiv.UI.PermissionsPopup.h"
#include "ui/controls/Kiv.UI.PathSuggestionPanel.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>

namespace kiv {

namespace {

constexpr int kControlHeight = 23;
// Name of the dynamic property that holds the error reason on the control itself, so the mark
// disappears with the control and needs no bookkeeping here.
const char* const kInputError = "kivInputError";

// For a view-type column the switch alone decides: both of its outcomes return, so the display
// type is asked for other columns only.
bool IsDateColumn(const TShellColumnId& pColumn) {
  if (TMetaDataHelper::IsViewType(pColumn)) {
    switch (static_cast<TViewType>(pColumn.PropertyId)) {
    case TViewType::vt_LastChange:
    case TViewType::vt_LastAccess:
    case TViewType::vt_CreationDate:
    case TViewType::vt_CurrentDate:
    case TViewType::vt_OfficeLastSaveDate: return true;
    default: return false;
    }
  }
  return pColumn.GetDisplayType() == 3;
}

// Tries the known control types in turn. An interval picker is not among them and yields an empty
// string, which is why HasFilterValue and FilterPanelChange ask it directly.
QString TextOf(QWidget* pControl) {
  if (auto* permissions = dynamic_cast<TPermissionsPanel*>(pControl))
    return permissions->HasValue() ? QString::fromStdString(permissions->GetValue().ToString()) : QString();
  if (auto* edit = dynamic_cast<TWrappedEdit*>(pControl)) return edit->Text();
  if (auto* combo = dynamic_cast<TKivComboBox*>(pControl)) return combo->currentText();
  if (auto* check = dynamic_cast<TCheckListCombobox*>(pControl)) return QString::fromStdString(check->GetText());
  if (auto* path = dynamic_cast<TPathSuggestionPanel*>(pControl)) return path->GetText();
  return {};
}

} // namespace

TWrappedEdit::TWrappedEdit(QWidget* pParent) : TKivRoundablePanel(pParent), fEdit(new TKivCustomStyleEdit(this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addWidget(fEdit);
  fEdit->setFrame(false);
  setFocusProxy(fEdit);
  // textChanged also fires when SetText changes the text from code, so a text set by the program
  // is reported like a typed one. Setting the text that is already there reports nothing.
  QObject::connect(fEdit, &QLineEdit::textChanged, this, [this] {
    if (OnChange) OnChange(this);
  });
}

QString TWrappedEdit::Text() const { return fEdit->text(); }
void TWrappedEdit::SetText(const QString& pText) { fEdit->setText(pText); }
void TWrappedEdit::SetTextHint(const QString& pText) { fEdit->setPlaceholderText(pText); }

TMultiFilterPanel::TMultiFilterPanel(QWidget* pParent) : QWidget(pParent), fLayout(new QHBoxLayout(this)) {
  setObjectName("MultiFilterPanel");
  fLayout->setContentsMargins(0, 0, 0, 0);
  fLayout->setSpacing(5);
  // The stretch stays the last layout item and takes up the spare width. The layout therefore
  // holds one item more than there are controls, and the index checks below rely on count() - 1.
  fLayout->addStretch(1);
  // One button serves the whole row. It is a child of the panel but not in the layout, so
  // ShowClearButtonFor can lay it over whichever control is under the mouse.
  fClearFilterButton = new QToolButton(this);
  fClearFilterButton->setObjectName("clear_filter_button");
  fClearFilterButton->setAutoRaise(true);
  fClearFilterButton->setIcon(TKivIcons::Get("kiv-close"));
  fClearFilterButton->setToolTip(QString::fromStdString(LoadResString("Clear this filter")));
  fClearFilterButton->setFixedSize(16, 16);
  fClearFilterButton->setVisible(false);
  QObject::connect(fClearFilterButton, &QToolButton::clicked, this, [this] {
    if (fClearTarget) ClearFilter(fClearTarget);
  });
}

// Enter and focus events go to the inner widget concerned, not just to the outer control, so the
// descendants are watched too. Children created after this call are not covered, hence the call
// comes once the control is complete.
void TMultiFilterPanel::Track(QWidget* pControl) {
  pControl->installEventFilter(this);
  for (QWidget* child : pControl->findChildren<QWidget*>()) child->installEventFilter(this);
}

// The order of the tests sets the priority: a date or permissions column gets its own control
// whatever the two flags say, and pMultiSelect wins over pCollectValues. With both flags false the
// result is a plain edit; folder suggestions need pCollectValues without pMultiSelect. Columns are
// not checked for duplicates, and the lookups by column return the first match.
QWidget* TMultiFilterPanel::AddFilterPanel(const TShellColumnId& pMetaData, bool pCollectValues, bool pMultiSelect) {
  const QString hint = QString::fromStdString(LoadResString("No filter"));
  QWidget* control = nullptr;
  if (IsDateColumn(pMetaData)) {
    auto* date = new TKivIntervalPickerPanel(this);
    date->Popup()->NothingSelectedCaption = LoadResString("No filter");
    // Set before OnChange is hooked up, because setting a timespan reports a change and the
    // starting state is not one.
    date->SetTimespan(TTimespan::Unrestricted());
    date->OnChange = [this](TKivIntervalPickerPanel* pSender) { FilterPanelChange(pSender); };
    control = date;
  } else if (pMetaData == TMetaDataHelper::FromViewType(TViewType::vt_Permissions)) {
    // Who may do what with an item: chosen in the permissions popup.
    auto* permissions = new TPermissionsPanel(this);
    permissions->Optional = true;
    permissions->ClearValue();
    permissions->SetTextHint(hint.toStdString());
    permissions->OnChange = [this](TPermissionsPanel* pSender) { FilterPanelChange(pSender); };
    control = permissions;
  } else if (pMultiSelect) {
    auto* check = new TCheckListCombobox(this);
    check->SetTextHint(hint.toStdString());
    check->Popup()->resize(std::max(check->width(), 200), ScaleByPPI(check, 300));
    check->OnChange = [this](TCheckListCombobox* pSender) { FilterPanelChange(pSender); };
    // The values are fetched when the popup opens, so adding a filter costs no query.
    check->OnPopupShow = [this](TKivPopupPanelBase* pSender) { FilterDropDown(pSender); };
    control = check;
  } else if (!pCollectValues) {
    auto* edit = new TWrappedEdit(this);
    edit->SetTextHint(hint);
    edit->DrawFocusedState = true;
    edit->OnChange = [this](TWrappedEdit* pSender) { FilterPanelChange(pSender); };
    control = edit;
  } else if (pMetaData == TMetaDataHelper::FromViewType(TViewType::vt_DisplayPathWithoutName)) {
    auto* path = new TPathSuggestionPanel(this);
    path->Edit()->setPlaceholderText(hint);
    path->OnChange = [this](TPathSuggestionPanel* pSender) { FilterPanelChange(pSender); };
    control = path;
  } else {
    auto* combo = new TKivComboBox(this);
    combo->SetEditable(true);
    // By default Qt adds the typed text to the list when Enter is pressed; the list is to hold
    // offered values only.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->lineEdit()->setPlaceholderText(hint);
    combo->setMaximumHeight(kControlHeight);
    // Typing keeps what is typed: no completion from the offered values replaces it.
    combo->setCompleter(nullptr);
    combo->OnDropDown = [this, combo] { FilterDropDown(combo); };
    // Fires for typing, for picking an item and for setEditText, so these ways of changing the
    // text share one report.
    QObject::connect(combo, &QComboBox::editTextChanged, this, [this, combo] { FilterPanelChange(combo); });
    control = combo;
  }
  control->setFixedHeight(ScaleByPPI(this, kControlHeight));
  control->setMinimumWidth(0);
  control->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // From here on FilterPanelChange and FilterDropDown can find the column; for a control without
  // an entry they end without a call to the owner.
  fFilterPanelToMetaDataMapper.emplace_back(control, pMetaData);
  // Before the stretch at the end.
  fLayout->insertWidget(fLayout->count() - 1, control);
  control->show();
  Track(control);
  UpdateFilterPanelColors(control);
  return control;
}

int TMultiFilterPanel::FilterPanelCount() const { return static_cast<int>(fFilterPanelToMetaDataMapper.size()); }

// pIndex is the position on screen, not the order of creation. With three controls the layout
// counts four items, so 0 to 2 are valid and 3, the stretch, gives null.
QWidget* TMultiFilterPanel::GetFilterPanelFromIndex(int pIndex) const {
  if (pIndex < 0 || pIndex >= fLayout->count() - 1) return nullptr;
  QLayoutItem* item = fLayout->itemAt(pIndex);
  return item ? item->widget() : nullptr;
}

QWidget* TMultiFilterPanel::FilterPanelOf(const TShellColumnId& pMetaData) const {
  for (const auto& [control, column] : fFilterPanelToMetaDataMapper)
    if (column == pMetaData) return control;
  return nullptr;
}

// Changes the order on screen and leaves the mapper alone. pIndex is the final position, counted
// after the control is taken out: moving A to 2 in A B C leaves B C, then gives B C A. It must not
// be negative, since Qt reads that as the end, behind the stretch.
void TMultiFilterPanel::MoveFilterPanel(QWidget* pControl, int pIndex) {
  const int current = fLayout->indexOf(pControl);
  if (current < 0 || current == pIndex || pIndex >= fLayout->count() - 1) return;
  fLayout->removeWidget(pControl);
  fLayout->insertWidget(pIndex, pControl);
}

// Takes the control out without reporting a change. The stored pointers to it are dropped before
// it goes, and deletion is left to the event loop because the call may come from one of the
// control's own signals; hiding it makes it vanish at once.
void TMultiFilterPanel::RemoveFilterPanel(const TShellColumnId& pMetaData) {
  auto it = std::find_if(fFilterPanelToMetaDataMapper.begin(), fFilterPanelToMetaDataMapper.end(),
                         [&](const auto& pEntry) { return pEntry.second == pMetaData; });
  if (it == fFilterPanelToMetaDataMapper.end()) return;
  QWidget* control = it->first;
  // pMetaData must not be read after this line: ClearAllFilters passes a reference to the very
  // entry that is erased.
  fFilterPanelToMetaDataMapper.erase(it);
  if (fClearTarget == control) ShowClearButtonFor(nullptr);
  if (fCurrentControl == control) fCurrentControl = nullptr;
  fLayout->removeWidget(control);
  control->hide();
  control->deleteLater();
}

// Removes the controls themselves, whereas ClearUserInput keeps them and empties them. The loop
// ends because each call erases an entry.
void TMultiFilterPanel::ClearAllFilters() {
  while (!fFilterPanelToMetaDataMapper.empty()) RemoveFilterPanel(fFilterPanelToMetaDataMapper.front().second);
}

// Takes the handler out for the duration, so the change callbacks fired by the setters end at the
// first line of FilterPanelChange. A moved-from std::function may still hold something, hence the
// explicit null. The handler is put back at the end.
void TMultiFilterPanel::ClearUserInput() {
  const TFilterEvent keep = std::move(OnFilterChanged);
  OnFilterChanged = nullptr;
  for (const auto& entry : fFilterPanelToMetaDataMapper) {
    QWidget* control = entry.first;
    if (auto* edit = dynamic_cast<TWrappedEdit*>(control)) edit->SetText({});
    else if (auto* combo = dynamic_cast<TKivComboBox*>(control)) combo->clear();
    else if (auto* check = dynamic_cast<TCheckListCombobox*>(control)) {
      check->SetText({});
      // An empty item list makes FilterDropDown fetch the values again when the popup is next
      // opened.
      check->SetItems({});
    } else if (auto* date = dynamic_cast<TKivIntervalPickerPanel*>(control)) date->SetTimespan(TTimespan::Unrestricted());
    else if (auto* path = dynamic_cast<TPathSuggestionPanel*>(control)) path->SetText({});
    else if (auto* permissions = dynamic_cast<TPermissionsPanel*>(control)) permissions->ClearValue();
    // FilterPanelChange did nothing while the handler was out, so the error mark, the hint and the
    // colors are brought up to date here.
    SetInputError(control, {});
    UpdateFilterPanelColors(control);
  }
  OnFilterChanged = keep;
}

// An interval picker is judged by its chosen interval, the other kinds by whether they have text.
bool TMultiFilterPanel::HasFilterValue(QWidget* pControl) {
  if (auto* date = dynamic_cast<TKivIntervalPickerPanel*>(pControl)) return date->HasFilterValue();
  return !TextOf(pControl).isEmpty();
}

// Interval pickers and permissions panels fall through and come back as themselves; a null control
// gives null.
QWidget* TMultiFilterPanel::InputOf(QWidget* pControl) {
  if (auto* edit = dynamic_cast<TWrappedEdit*>(pControl)) return edit->Edit();
  if (auto* combo = dynamic_cast<TKivComboBox*>(pControl)) return combo->lineEdit();
  if (auto* check = dynamic_cast<TCheckListCombobox*>(pControl)) return check->CaptionEdit();
  if (auto* path = dynamic_cast<TPathSuggestionPanel*>(pControl)) return path->Edit();
  return pControl;
}

// Interval pickers and permissions panels take no free text and are left unchanged.
void TMultiFilterPanel::SetFilterText(QWidget* pControl, const QString& pText) {
  if (auto* edit = dynamic_cast<TWrappedEdit*>(pControl)) edit->SetText(pText);
  else if (auto* combo = dynamic_cast<TKivComboBox*>(pControl)) combo->setEditText(pText);
  else if (auto* check = dynamic_cast<TCheckListCombobox*>(pControl)) check->SetText(pText.toStdString());
  else if (auto* path = dynamic_cast<TPathSuggestionPanel*>(pControl)) path->SetText(pText);
}

// Collects what the control holds and reports it under its column. Both values stay -1 unless a
// permission or an interval supplies them, so an emptied control reports an empty text with -1 and
// -1. Without a handler the hint and colors are not refreshed either.
void TMultiFilterPanel::FilterPanelChange(QWidget* pControl) {
  if (!OnFilterChanged) return;
  std::string text;
  int64_t value1 = -1, value2 = -1;
  if (auto* permissions = dynamic_cast<TPermissionsPanel*>(pControl)) {
    // The account, with the rights and the inheritance as the two values.
    if (permissions->HasValue()) {
      const TPermissionSetting setting = permissions->GetValue();
      text = setting.Username;
      value1 = setting.AccessRights;
      value2 = static_cast<int64_t>(setting.Inheritance);
    }
  } else if (auto* date = dynamic_cast<TKivIntervalPickerPanel*>(pControl)) {
    if (date->HasFilterValue()) {
      const TTimespan span = date->GetTimespan();
      value1 = static_cast<int64_t>(span.GetTimespanStart().ToUInt64());
      value2 = static_cast<int64_t>(span.GetTimespanEnd().ToUInt64());
      text = date->Popup()->GetIntervalCaption();
    }
  } else {
    text = TextOf(pControl).toStdString();
  }
  // While an error is marked, the hint shows its reason and must not be replaced by the text.
  if (!HasInputError(pControl)) pControl->setToolTip(QString::fromStdString(text));
  UpdateFilterPanelColors(pControl);
  auto it = std::find_if(fFilterPanelToMetaDataMapper.begin(), fFilterPanelToMetaDataMapper.end(),
                         [&](const auto& pEntry) { return pEntry.first == pControl; });
  if (it == fFilterPanelToMetaDataMapper.end()) return;
  // A copy, because the handler may add or remove controls, which would invalidate the iterator
  // and a reference into the mapper.
  const TShellColumnId column = it->second;
  OnFilterChanged(column, text, value1, value2);
}

// Called when a combo box or check list opens and when a path control gets the focus. Combo boxes
// and paths are refilled on each call. A check list that got no values stays empty and so asks
// again next time.
void TMultiFilterPanel::FilterDropDown(QWidget* pControl) {
  if (!OnGetAvailableFilterValues) return;
  auto it = std::find_if(fFilterPanelToMetaDataMapper.begin(), fFilterPanelToMetaDataMapper.end(),
                         [&](const auto& pEntry) { return pEntry.first == pControl; });
  if (it == fFilterPanelToMetaDataMapper.end()) return;
  if (auto* check = dynamic_cast<TCheckListCombobox*>(pControl)) {
    // A check list is filled once.
    if (!check->Items().isEmpty()) return;
    // The text is kept across the change of items and then carried over to the checks of the new
    // ones.
    const std::string text = check->GetText();
    QStringList items;
    for (const std::string& value : OnGetAvailableFilterValues(it->second)) items << QString::fromStdString(value);
    check->SetItems(items);
    check->SetText(text);
    check->ApplyTextToChecks();
    return;
  }
  const std::vector<std::string> values = OnGetAvailableFilterValues(it->second);
  if (auto* combo = dynamic_cast<TKivComboBox*>(pControl)) {
    const QString text = combo->currentText();
    // Refilling changes the edit text on the way; unblocked, merely opening the list would report
    // filter changes.
    const QSignalBlocker block(combo);
    combo->clear();
    for (const std::string& value : values) combo->addItem(QString::fromStdString(value));
    // Qt selects the first item added to an empty combo box and writes it into the edit, so the
    // user's text has to be put back.
    combo->setEditText(text);
  } else if (auto* path = dynamic_cast<TPathSuggestionPanel*>(pControl)) {
    path->SetAutoCompletePaths(values);
  }
}

void TMultiFilterPanel::UpdateFilterPanelColors(QWidget* pControl) {
  const bool error = HasInputError(pControl);
  // An error outranks a value: a control with unreadable text is red, not window text color.
  // TColor has red in its low byte, so 0x0000FF is red.
  const TColor border = error ? static_cast<TColor>(0x0000FF) : HasFilterValue(pControl) ? clWindowText : clActiveBorder;
  if (auto* panel = dynamic_cast<TKivRoundablePanel*>(pControl)) panel->SetBorderColor(border);
  if (auto* combo = dynamic_cast<TKivComboBox*>(pControl)) {
    combo->SetIsInvalid(error);
    QFont font = combo->font();
    font.setBold(HasFilterValue(pControl));
    combo->setFont(font);
  }
}

// The property is written first because UpdateFilterPanelColors reads it back through
// HasInputError. An empty reason turns the hint back into the control's text.
void TMultiFilterPanel::SetInputError(QWidget* pControl, const std::string& pReason) {
  if (!pControl) return;
  pControl->setProperty(kInputError, QString::fromStdString(pReason));
  pControl->setToolTip(QString::fromStdString(pReason.empty() ? TextOf(pControl).toStdString() : pReason));
  UpdateFilterPanelColors(pControl);
}

// A property that was never set reads as an empty string, so a new control counts as free of
// errors.
bool TMultiFilterPanel::HasInputError(QWidget* pControl) const {
  return pControl && !pControl->property(kInputError).toString().isEmpty();
}

void TMultiFilterPanel::ShowClearButtonFor(QWidget* pControl) {
  fClearTarget = pControl;
  if (!pControl) {
    fClearFilterButton->hide();
    return;
  }
  // Left of a drop-down button, else at the right end of the control.
  const bool dropDown = dynamic_cast<TKivComboBox*>(pControl) || dynamic_cast<TKivPopupPanelBase*>(pControl);
  const int margin = ScaleByPPI(this, 2) + (dropDown ? ScaleByPPI(this, 16) : 0);
  const QRect r = pControl->geometry();
  // QRect::right() is x + width - 1, hence the + 1. Unscaled, a control at x 100 and 120 wide ends
  // at 220: the 16 wide button goes to 202, or to 186 beside a drop-down button. In a height of 23
  // it sits 3 below the top.
  fClearFilterButton->move(r.right() + 1 - fClearFilterButton->width() - margin, r.top() + (r.height() - fClearFilterButton->height()) / 2);
  fClearFilterButton->show();
  fClearFilterButton->raise();
}

// Empties one control on behalf of the clear button; the control stays in the row.
void TMultiFilterPanel::ClearFilter(QWidget* pControl) {
  if (auto* date = dynamic_cast<TKivIntervalPickerPanel*>(pControl)) {
    date->SetTimespan(TTimespan::Unrestricted());
  } else if (auto* combo = dynamic_cast<TKivComboBox*>(pControl)) {
    // Keeps its items.
    combo->setEditText({});
  } else if (auto* permissions = dynamic_cast<TPermissionsPanel*>(pControl)) {
    permissions->ClearValue();
    // This branch reports the change itself, while the others leave that to the control's change
    // callback.
    FilterPanelChange(pControl);
  } else {
    SetFilterText(pControl, {});
  }
  // The control has nothing left to clear, so the button goes without waiting for the mouse to
  // move.
  ShowClearButtonFor(nullptr);
}

// The pointer leads into the mapper and holds only until a control is added or removed.
const TShellColumnId* TMultiFilterPanel::CurrentColumn() const {
  for (const auto& entry : fFilterPanelToMetaDataMapper)
    if (entry.first == fCurrentControl) return &entry.second;
  return nullptr;
}

// Observes and passes the events on to the base class, so the controls still get them. A watched
// widget may be an inner child, so the owning control is found through isAncestorOf.
bool TMultiFilterPanel::eventFilter(QObject* pWatched, QEvent* pEvent) {
  if (pEvent->type() == QEvent::FocusIn || pEvent->type() == QEvent::MouseButtonPress)
    for (const auto& entry : fFilterPanelToMetaDataMapper)
      if (auto* widget = qobject_cast<QWidget*>(pWatched); widget == entry.first || entry.first->isAncestorOf(widget))
        fCurrentControl = entry.first;
  if (pEvent->type() == QEvent::FocusIn)
    for (const auto& entry : fFilterPanelToMetaDataMapper)
      if (auto* path = dynamic_cast<TPathSuggestionPanel*>(entry.first);
          path && (pWatched == path || path->isAncestorOf(qobject_cast<QWidget*>(pWatched)))) {
        // The path filter suggests the folders of the rows the list has now.
        FilterDropDown(path);
        break;
      }
  if (pEvent->type() == QEvent::Enter || pEvent->type() == QEvent::MouseMove || pEvent->type() == QEvent::HoverMove) {
    auto* widget = qobject_cast<QWidget*>(pWatched);
    for (const auto& entry : fFilterPanelToMetaDataMapper)
      if (widget && (widget == entry.first || entry.first->isAncestorOf(widget))) {
        // The first 20 pixels of a control never show the button.
        const QPoint at = entry.first->mapFromGlobal(QCursor::pos());
        // The cursor position is mapped to the control because the event may belong to a child
        // with other coordinates. Unscaled, a control of 120 by 23 accepts x from 20 to 129 and y
        // from -3 to 25, a small margin around its edge.
        const bool inside = at.x() >= ScaleByPPI(this, 20) && entry.first->rect().adjusted(0, -3, 10, 3).contains(at);
        ShowClearButtonFor(inside && HasFilterValue(entry.first) ? entry.first : nullptr);
        break;
      }
  } else if (pEvent->type() == QEvent::Leave && pWatched != fClearFilterButton) {
    // Moving onto the button leaves the control below it, and moving between inner widgets leaves
    // one of them. In both cases the button has to stay, or it could not be clicked.
    if (!fClearFilterButton->underMouse() && fClearTarget && !fClearTarget->underMouse()) ShowClearButtonFor(nullptr);
  }
  return QWidget::eventFilter(pWatched, pEvent);
}

} // namespace kiv
