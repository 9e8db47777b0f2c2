/*
 * Edits a tree of filter conditions as nested rows, a row being either a condition (type,
 * operator, value) or an And/Or group that holds further rows. The builder keeps the root row, the
 * selection, the commands and a one-step undo; a row makes its own controls and converts between
 * them and an expression. A loaded expression waits in its row until the controls exist, which
 * happens on the first paint or through Initialize, and reading the tree makes a group collect the
 * expressions of its children. Both classes count running updates and report changes only outside
 * them. Commands that edit rows call RememberForUndo first.
 */
#include "ui/frames/expressions/Kiv.UI.ExpressionBuilder.h"

#include "lib/core/Kiv.Exceptions.h"
#include "expressions/Kiv.Expressions.h"
#include "lib/settings/Kiv.XMLUtils.h"
#include "ui/controls/Kiv.UI.Dialogs.Input.h"
#include "lib/core/Kiv.Progress.h"
#include "lib/io/Kiv.PathUtils.h"
#include "lib/io/Kiv.IO.Files.h"
#include "lib/core/Kiv.Files.h"
#include "lib/core/Kiv.Debug.h"
#include "lib/settings/Kiv.GlobalOptions.h"
#include "expressions/Kiv.Expressions.Content.h"
#include "expressions/Kiv.Expressions.Helper.h"
#include "expressions/Kiv.Expressions.MetaData.h"
#include "expressions/Kiv.Expressions.Permissions.h"
#include "expressions/Kiv.Expressions.Strings.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.StringUtils.h"
#include "ui/controls/Kiv.UI.ComboBox.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "ui/frames/expressions/Kiv.UI.ExpressionBuilder.Controls.h"
#include "ui/controls/Kiv.UI.ImageList.h"
#include "ui/frames/filterbar/Kiv.UI.IntervalPicker.h"
#include "ui/frames/filterbar/Kiv.UI.PermissionsPopup.h"
#include "ui/controls/Kiv.UI.SpinEdit.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QDrag>
#include <QPointer>
#include <QTimer>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <sys/stat.h>

#include <algorithm>
#include <typeinfo>

namespace kiv {

// Both statics are supplied from outside. While either is unset, SelectOtherExpressionType offers
// no column and puts the previous type back.
Ref<IColumnManager> TExpressionBuilder::ColumnManager;
std::function<bool(QWidget*, const Ref<IColumnManager>&, TShellColumnId&)> TExpressionBuilder::ColumnChooser;

namespace {

template <class T>
const TRttiClass* ExpressionBuilderClassOf() {
  return TRttiRegistry::FindClass(typeid(T));
}

// True for T itself and for its descendants. A missing class on either side gives false, so an
// entry without an expression class belongs to no kind.
template <class T>
bool Derives(const TRttiClass* pClass) {
  const TRttiClass* base = ExpressionBuilderClassOf<T>();
  return pClass && base && (pClass == base || pClass->InheritsFrom(base));
}

// The lowest byte is red: 0x00F7F6F5 gives red 245, green 246 and blue 247.
QColor FromBgr(uint32_t pColor) { return QColor(pColor & 0xFF, (pColor >> 8) & 0xFF, (pColor >> 16) & 0xFF); }

bool BuilderIsDark(const QWidget* pWidget) { return pWidget->palette().color(QPalette::Window).lightness() < 128; }

// An alpha of 70 out of 255 lets the frame and background painted before it show through, which
// paintEvent relies on when it fills the whole row.
QColor SelectionColor(const QWidget* pWidget) {
  QColor c = pWidget->palette().color(QPalette::Highlight);
  c.setAlpha(70);
  return c;
}

// The shared widths are 96-dpi values for the classic dialog font, whose characters average 5
// pixels; the controls take them in proportion to their own font, so that captions fit alike.
double WidthFactor(const QWidget* pWidget) {
  // Never below 1, so a small font does not shrink the controls: an average width of 7 gives 1.4,
  // while 4 would give 0.8 and is raised to 1.
  return std::max(1.0, QFontMetricsF(pWidget->font()).averageCharWidth() / 5.0);
}
int Scaled(const QWidget* pWidget, int pValue) { return static_cast<int>(std::lround(pValue * WidthFactor(pWidget))); }
// The inverse of Scaled, used to store a dragged width independently of the font: at a factor of
// 1.4 a stored 100 is shown as 140 pixels, and 140 pixels are stored as 100 again.
int Unscaled(const QWidget* pWidget, int pValue) { return static_cast<int>(std::lround(pValue / WidthFactor(pWidget))); }

// The number of rows FillPanelFromExpression builds at once. Rows beyond it get their controls
// when they are first painted, which keeps the loading of a long filter short.
constexpr int kFirstRows = 20;


// Whether a modifier is held now (a focus change carries none of its own).
bool Held(Qt::KeyboardModifier pModifier) { return QGuiApplication::queryKeyboardModifiers() & pModifier; }

// The search starts at the widget itself and goes outwards, so a control in a nested row yields
// that row and not the group around it. Null when the widget lies in no row.
TExpressionPanel* RowOf(QWidget* pWidget) {
  for (QWidget* w = pWidget; w; w = w->parentWidget())
    if (auto* row = dynamic_cast<TExpressionPanel*>(w)) return row;
  return nullptr;
}

// A row counts as inside itself. CanDrop depends on this to refuse a drop onto one of the moved
// rows.
bool IsInside(const TExpressionPanel* pPanel, const TExpressionPanel* pAncestor) {
  for (const TExpressionPanel* p = pPanel; p; p = p->GetParentPanel())
    if (p == pAncestor) return true;
  return false;
}


// Empty text, text that starts with no number and a number out of range all give 0. Text after a
// leading number is ignored, so "12abc" gives 12.
int64_t Int64Def(const std::string& pText) {
  try {
    return pText.empty() ? 0 : std::stoll(pText);
  } catch (const std::exception&) {
    return 0;
  }
}

} // namespace

// ---- Row ------------------------------------------------------------------------------------

TExpressionPanel::TExpressionPanel(TExpressionBuilder* pOwner, const TPanelSizeInformation& pPanelSizeInformation)
    : QWidget(nullptr), fBuilder(pOwner), fPanelSizeInformation(pPanelSizeInformation) {
  // The constructor makes a bare shell with a layout and no controls, so that a tree of many rows
  // is cheap to create. CreateSubControls adds the controls later.
  setObjectName("ExpressionPanel");
  fLayout = new QHBoxLayout(this);
  fLayout->setContentsMargins(3, 3, 3, 3);
  fLayout->setSpacing(3);
  fLayout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The minimum size gives the empty shell an area to be painted, and the first paint is what
  // requests its controls.
  setMinimumHeight(32);
  setMinimumWidth(pPanelSizeInformation.ExpressionTypeWidth + pPanelSizeInformation.OperatorWidth +
                  pPanelSizeInformation.ValueWidth + 66);
  setMouseTracking(true);
  setContextMenuPolicy(Qt::DefaultContextMenu);
  // A click focuses the row through the selection, after the modifiers are seen.
  setFocusPolicy(Qt::TabFocus);
  setAcceptDrops(true);
}

// The configuration is shared between rows and holds a callback that captures this row, so the
// subscription must end before the row is gone.
TExpressionPanel::~TExpressionPanel() { SetExpressionPanelConfiguration(nullptr); }

// Moves the subscription from the old configuration to the new one; the old token has to be used
// before fConfiguration is overwritten, as it belongs to the old object. A row without controls
// only stores the value, and CreateSubControls loads the list from it later.
void TExpressionPanel::SetExpressionPanelConfiguration(const Ref<IExpressionPanelConfiguration>& pValue) {
  if (pValue.Get() == fConfiguration.Get()) return;
  if (fConfiguration) fConfiguration->RemoveOnChange(fConfigurationToken);
  fConfiguration = pValue;
  fConfigurationToken = 0;
  if (fConfiguration)
    fConfigurationToken = fConfiguration->AddOnChange([this](void* pSender) {
      // A row that changed the shared list itself passes itself as the sender and is skipped here,
      // because it reloads its list on its own right after NotifyChange.
      if (pSender != this && fExpressionTypeSelection) LoadExpressionTypes();
    });
  if (fExpressionTypeSelection) LoadExpressionTypes();
}

// Until the controls exist, painting only asks for them. Child widgets are not created inside a
// paint event but from a queued call, and fInitializeQueued keeps repeated paints from queueing a
// second one. During an update nothing is drawn.
void TExpressionPanel::paintEvent(QPaintEvent* pEvent) {
  if (fUpdating > 0) return;
  if (!fSubControlsInitialized) {
    if (!fInitializeQueued) {
      fInitializeQueued = true;
      ExecuteLater(this, [this] { Initialize(); });
    }
    return;
  }
  QWidget::paintEvent(pEvent);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QColor background = palette().color(QPalette::Window);
  QColor border = palette().color(QPalette::Mid);
  if (fIsMultiExpressionPanel) {
    background = BuilderIsDark(this) ? palette().color(QPalette::Window) : FromBgr(0x00F7F6F5);
    border = BuilderIsDark(this) ? QColor(Qt::gray) : FromBgr(0x00F7F6F5).darker(114);
  }
  painter.setPen(fIsMultiExpressionPanel ? QPen(border) : Qt::NoPen);
  painter.setBrush(background);
  painter.drawRoundedRect(frame, 4, 4);
  if (fSelected) painter.fillRect(rect(), SelectionColor(this));
  if (fMarkedInvalid) {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 0, 0), 1));
    painter.drawRoundedRect(frame, 4, 4);
  }
  // The marker position is a y coordinate at which 0 is valid (the top edge), so no marker is
  // expressed by -1. The line starts at the type selector and leaves the checkbox column free.
  if (fDragPosition >= 0) {
    const int left = fExpressionTypeSelection ? fExpressionTypeSelection->x() : 0;
    painter.fillRect(QRect(left, fDragPosition, width() - left, 2), Qt::black);
  }
}

// Makes the controls once; a later call returns at once. The raised fUpdating keeps DoChange
// silent while the controls are filled, and it must come down again on an exception too, otherwise
// the row would neither paint nor report a change any more.
void TExpressionPanel::Initialize() {
  fInitializeQueued = false;
  if (fSubControlsInitialized || fUpdating > 0) return;
  ++fUpdating;
  try {
    CreateSubControls();
  } catch (...) {
    --fUpdating;
    throw;
  }
  --fUpdating;
  update();
  if (parentWidget()) ExecuteLater(parentWidget(), [w = parentWidget()] { w->update(); });
}

// Walks the descendants from top to bottom, a row before its children, and builds at most pAmount
// of them. Rows that already have controls do not use up the amount: with 3 rows built and an
// amount of 20, up to 20 further rows are built.
void TExpressionPanel::InitializeSomeChildPanels(int pAmount) {
  int left = pAmount;
  std::function<void(TExpressionPanel*)> walk = [&](TExpressionPanel* pPanel) {
    for (TExpressionPanel* child : pPanel->ChildPanels()) {
      if (left <= 0) return;
      if (!child->fSubControlsInitialized) {
        child->Initialize();
        --left;
      }
      walk(child);
    }
  };
  walk(this);
}

// Builds the controls and then brings them in line with the pending expression. The order matters:
// the type list is loaded first, then the controls for the selected type are made, and only then
// can ApplyCachedExpression fill them.
void TExpressionPanel::CreateSubControls() {
  if (fSubControlsInitialized) return;
  if (ShowCheckbox) {
    fCheckbox = new QCheckBox(this);
    fCheckbox->setObjectName("EnableCheckBox");
    fCheckbox->setChecked(fActive);
    // The checkbox is visible only while the row is selected; SetSelected shows and hides it
    // afterwards.
    fCheckbox->setVisible(fSelected);
    fLayout->insertWidget(0, fCheckbox, 0, Qt::AlignTop);
    QObject::connect(fCheckbox, &QCheckBox::clicked, this, [this](bool pOn) { SetActive(pOn); });
  }
  fExpressionTypeSelection = new TExpressionTypeSelector(this);
  fExpressionTypeSelection->hide();
  fLayout->addWidget(fExpressionTypeSelection, 0, Qt::AlignTop);
  // A provisional value. UpdateSubControls settles it from the selected type, through
  // MakeGroupPanel or MakeConditionPanel.
  fIsMultiExpressionPanel = true;
  fExpressionTypeSelection->setFixedWidth(Scaled(this, fPanelSizeInformation.ExpressionTypeWidth));
  fExpressionTypeSelection->OnChange = [this] { ExpressionTypeSelectionChange(); };
  fExpressionTypeSelection->OnCloseUp = [this] { ExpressionTypeSelectionChange(); };
  fExpressionTypeSelection->AutoValidate = true;
  fExpressionTypeSelection->setContextMenuPolicy(Qt::PreventContextMenu);
  fErrorLabel = new QLabel(this);
  fErrorLabel->setObjectName("ExpressionErrorLabel");
  fErrorLabel->setStyleSheet("color: rgb(220,0,0);");
  fErrorLabel->hide();
  LoadExpressionTypes();
  // UpdateSubControls returns without doing anything until this flag is set, so it is set once the
  // type selector and the error label exist and before that call.
  fSubControlsInitialized = true;
  UpdateSubControls();
  // Recorded after UpdateSubControls, which takes an empty last type as the sign that the value
  // editor has to be built in any case.
  fLastSelectedExpressionType = fExpressionTypeSelection->SelectedComboItem();
  if (fCachedExpression) ApplyCachedExpression();
  UpdateActiveAppearance();
  UpdateValidityMark();
}

// Refills the type selector from the shared configuration and keeps the selected type, compared by
// display name. Without a selection the default entry of the configuration is chosen.
void TExpressionPanel::LoadExpressionTypes() {
  if (!fExpressionTypeSelection || !fConfiguration) return;
  Ref<IExpressionType> current = fExpressionTypeSelection->SelectedComboItem();
  fExpressionTypeSelection->Clear();
  TExpressionTypeList& list = fConfiguration->SupportedExpressionTypes();
  if (current) {
    bool listed = false;
    // A selected type that the list no longer holds, for example after a change to a smaller set,
    // is put back into it so that the row keeps its type. The list belongs to the configuration,
    // so the other rows that use it can offer the entry as well.
    for (const auto& item : list.Items())
      if (item->GetDisplayName() == current->GetDisplayName()) listed = true;
    // Among the fields, not after "And" and "Or".
    if (!listed) {
      list.Add(current);
      list.Sort();
    }
  }
  fExpressionTypeSelection->AddItems(list.Items(), fConfiguration->GetSupportedExpressionTypesDisplayNames());
  // Restoring the selection is no choice of the user, so the signals of the selector are held back
  // while the index is written.
  QSignalBlocker block(fExpressionTypeSelection);
  if (current) fExpressionTypeSelection->setCurrentIndex(fExpressionTypeSelection->IndexOfComboItem(current));
  else {
    const int index = fConfiguration->GetDefaultExpressionTypeIndex();
    // A default index outside the list falls back to the first entry, and an empty list to no
    // selection: an index of 5 with 3 entries becomes 0.
    fExpressionTypeSelection->setCurrentIndex(index >= 0 && index < list.Count() ? index : (list.Count() ? 0 : -1));
  }
  fExpressionTypeSelection->setMaxVisibleItems(std::max(1, list.Count()));
}

// Runs both on a change and when the list closes. While the list is open it returns, so moving
// through the entries does not rebuild the row with each step; the closing then handles the final
// entry. An entry can be a type, a separator or the command that offers further types.
void TExpressionPanel::ExpressionTypeSelectionChange() {
  if (!fExpressionTypeSelection || fExpressionTypeSelection->IsDroppedDown()) return;
  fExpressionTypeSelection->setToolTip(fExpressionTypeSelection->currentText());
  Ref<IExpressionType> entry = fExpressionTypeSelection->SelectedComboItem();
  // This entry is a command and not a type, so the selection is taken off it first. With the full
  // set already in use it opens the column chooser; with a smaller set it switches to the full one
  // and opens the list again.
  if (entry && dynamic_cast<TExpressionTypeOther*>(entry.Get())) {
    {
      QSignalBlocker block(fExpressionTypeSelection);
      fExpressionTypeSelection->setCurrentIndex(-1);
    }
    if (fBuilder->GetAvailableExpressions() == TAvailableExpressions::All) {
      SelectOtherExpressionType();
    } else {
      // The update keeps SetAvailableExpressions from showing the tree anew, which could delete
      // this very row while its own handler is still running.
      fBuilder->BeginUpdate();
      try {
        fBuilder->SetAvailableExpressions(TAvailableExpressions::All);
      } catch (...) {
        fBuilder->EndUpdate();
        throw;
      }
      fBuilder->EndUpdate();
      RestoreLastExpressionType();
      fExpressionTypeSelection->showPopup();
    }
    return;
  }
  // A separator cannot be chosen, so the selection goes back to the type before it.
  if (entry && entry->GetDisplayName() == TExpressionTypeDummy::SeparatorText()) {
    RestoreLastExpressionType();
    return;
  }
  // The user replaces a condition the row could not show by one of its own.
  if (entry && fUnsupportedExpression) {
    fUnsupportedExpression = nullptr;
    // Without a last type UpdateSubControls builds a fresh value editor even if the kind of editor
    // stays the same, and the comparison below is sure to see a difference.
    fLastSelectedExpressionType = nullptr;
  }
  // Compared as objects: choosing the same entry again leaves the operator and the value alone.
  if (entry.Get() != fLastSelectedExpressionType.Get()) UpdateSubControls();
  DoChange();
  if (entry) fLastSelectedExpressionType = entry;
}

// Goes back to the type before a refused choice, or to the first default type when the row has had
// none. The blocked signals keep this from entering ExpressionTypeSelectionChange again.
void TExpressionPanel::RestoreLastExpressionType() {
  Ref<IExpressionType> target = fLastSelectedExpressionType;
  if (!target)
    for (const auto& item : fExpressionTypeSelection->ComboItems())
      if (TExpressionType::IsDefault(item)) {
        target = item;
        break;
      }
  QSignalBlocker block(fExpressionTypeSelection);
  fExpressionTypeSelection->setCurrentIndex(fExpressionTypeSelection->IndexOfComboItem(target));
}

// Lets the user pick a column and makes it the type of this row. A cancelled choice restores the
// previous type, and a column that is already listed is selected instead of being added twice.
void TExpressionPanel::SelectOtherExpressionType() {
  TShellColumnId column;
  Ref<IColumnManager> columns = TExpressionBuilder::ColumnManager;
  if (!TExpressionBuilder::ColumnChooser || !columns ||
      !TExpressionBuilder::ColumnChooser(window(), columns, column)) {
    RestoreLastExpressionType();
    return;
  }
  Ref<IExpressionType> created = TExpressionTypeSets::CreateExpressionTypeForColumn(column);
  TExpressionTypeList& list = fConfiguration->SupportedExpressionTypes();
  // A new type goes before the TExpressionTypeSeparator2 entry, or to the end of the list when
  // there is no such entry.
  int insertAt = list.Count();
  for (int i = 0; i < list.Count(); ++i) {
    if (dynamic_cast<TExpressionTypeSeparator2*>(list[i].Get())) insertAt = i;
    if (Ref<IMetaDataExpressionType> meta = Query<IMetaDataExpressionType>(list[i]);
        meta && meta->GetMetaData() == column) {
      fExpressionTypeSelection->SetSelectedComboItem(list[i]);
      return;
    }
  }
  list.Insert(insertAt, created);
  // The other rows reload through the notification. This row is skipped there and must reload
  // itself before it can select the new entry, since an entry that is not listed would clear the
  // selection.
  fConfiguration->NotifyChange(this);
  LoadExpressionTypes();
  fExpressionTypeSelection->SetSelectedComboItem(created);
}

// Chooses the value editor from the expression class of the type. The first match wins, so where
// one of these classes derives from another the more special one has to be tested first. Groups
// and types with no matching class get no editor.
TExpressionPanel::TEditorKind TExpressionPanel::KindOf(const Ref<IExpressionType>& pType) {
  const TRttiClass* cls = pType ? pType->GetExpressionClass() : nullptr;
  if (Derives<TMultiExpression>(cls)) return TEditorKind::None;
  if (Derives<TTimespanExpression>(cls)) return TEditorKind::Date;
  if (Derives<TSizeExpression>(cls)) return TEditorKind::Size;
  if (Derives<TNumericExpression>(cls)) return TEditorKind::Number;
  if (Derives<TAttributeExpression>(cls)) return TEditorKind::CheckList;
  if (Derives<TFileTypeGroupExpression>(cls)) return TEditorKind::Combo;
  if (Derives<TPermissionExpression>(cls)) return TEditorKind::Permissions;
  if (Derives<TMetaDataExpression>(cls)) return TEditorKind::Text;
  return TEditorKind::None;
}

// Rebuilds the row for the selected type: first as group or condition, then the operators, then
// the value. The operator selector has to come before the value editor, which takes its place in
// the layout from it.
void TExpressionPanel::UpdateSubControls() {
  if (!fSubControlsInitialized || !fExpressionTypeSelection) return;
  Ref<IExpressionType> entry = fExpressionTypeSelection->SelectedComboItem();
  if (!entry) return;
  const bool group = Derives<TMultiExpression>(entry->GetExpressionClass());
  // A condition that was a group loses its child rows, and a group without a child area gets one.
  // A condition that stays a condition still passes through MakeConditionPanel, which clears the
  // provisional group flag and sets the width of the type selector.
  if (!group && fChildPanelArea) MakeConditionPanel();
  else if (group && !fChildPanelArea) MakeGroupPanel();
  else if (!group) MakeConditionPanel();
  CreateOperatorSelection(entry);
  // The editor survives a change between types of the same kind, so a text typed for one text
  // field is still there after switching to another. The operator, in contrast, is set to the
  // default of the new type.
  if (!fLastSelectedExpressionType || KindOf(entry) != fCurrentKind) CreateValueSelection(entry);
  if (fOperatorSelection) {
    fOperatorSelection->SetSelectedOperator(entry->GetDefaultOperator());
    fOperatorSelection->setToolTip(QString::fromStdString(fOperatorSelection->GetText()));
  }
  UpdateRegExValidation();
  fExpressionTypeSelection->show();
  if (fOperatorSelection) fOperatorSelection->show();
  if (fCurrentValueSelection) fCurrentValueSelection->show();
  UpdateValidityMark();
}

// Turns the row into a group: the operator and the value go, and an area for child rows with the
// "Add new" button comes. A row that already has the area is left alone, which lets AddChildPanel
// call this for each child.
void TExpressionPanel::MakeGroupPanel() {
  if (fChildPanelArea) return;
  fIsMultiExpressionPanel = true;
  if (fExpressionTypeSelection) {
    const QFontMetrics metrics(fExpressionTypeSelection->font());
    // The selector of a group has to fit only the two translated words, so its width follows the
    // longer one: words of 24 and 15 pixels give 56 with the 32 pixels added for the rest of the
    // control.
    const int width = std::max(metrics.horizontalAdvance(QString::fromStdString(LoadResString("And"))),
                               metrics.horizontalAdvance(QString::fromStdString(LoadResString("Or")))) + 32;
    fExpressionTypeSelection->setFixedWidth(width);
  }
  if (fOperatorSelection) {
    delete fOperatorSelection;
    fOperatorSelection = nullptr;
  }
  // Called without a type, this deletes the value editor and clears the pointers to it.
  CreateValueSelection(nullptr);
  fErrorLabel->hide();
  fChildPanelArea = new QWidget(this);
  fChildPanelArea->setObjectName("ChildPanelArea");
  fChildLayout = new QVBoxLayout(fChildPanelArea);
  fChildLayout->setContentsMargins(9, 0, 6, 0);
  fChildLayout->setSpacing(3);
  fChildLayout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  fLayout->addWidget(fChildPanelArea, 1);
  fAddNewButton = new QPushButton(QString::fromStdString(LoadResString("Add new")), fChildPanelArea);
  fAddNewButton->setObjectName("AddNewButton");
  fAddNewButton->setIcon(TKivIcons::Get("list-add"));
  fAddNewButton->setFlat(true);
  fAddNewButton->setFocusPolicy(Qt::TabFocus);
  // The button stays the last item of the child layout. AddChildPanel inserts before it, and
  // ChildPanels leaves it out because it is no row.
  fChildLayout->addWidget(fAddNewButton, 0, Qt::AlignLeft);
  QObject::connect(fAddNewButton, &QPushButton::clicked, this, [this] {
    if (OnAddNewButtonClicked) OnAddNewButtonClicked(this);
  });
  update();
}

// Turns the row into a condition; the child rows of a former group are lost. They are deleted
// through the builder and not just with their area, because the builder holds pointers to rows
// that it has to clear. Deleting the area then takes the layout and the button with it, so their
// pointers are cleared too.
void TExpressionPanel::MakeConditionPanel() {
  if (fChildPanelArea) {
    for (TExpressionPanel* child : ChildPanels()) fBuilder->DeletePanel(child);
    delete fChildPanelArea;
    fChildPanelArea = nullptr;
    fChildLayout = nullptr;
    fAddNewButton = nullptr;
  }
  fIsMultiExpressionPanel = false;
  if (fExpressionTypeSelection) fExpressionTypeSelection->setFixedWidth(Scaled(this, fPanelSizeInformation.ExpressionTypeWidth));
  update();
}

// Fills the operator selector for the type and removes it when the type has no operators. An
// existing selector is emptied and used again, so it keeps its place and the width it was given.
void TExpressionPanel::CreateOperatorSelection(const Ref<IExpressionType>& pType) {
  const TOperators operators = pType ? pType->GetOperators() : TOperators{};
  if (operators.empty()) {
    delete fOperatorSelection;
    fOperatorSelection = nullptr;
    return;
  }
  if (fOperatorSelection) {
    fOperatorSelection->Clear();
  } else {
    fOperatorSelection = new TExpressionOperatorSelector(this);
    fOperatorSelection->setFixedWidth(Scaled(this, fPanelSizeInformation.OperatorWidth));
    fOperatorSelection->setFixedHeight(fExpressionTypeSelection->sizeHint().height());
    const int at = fLayout->indexOf(fExpressionTypeSelection) + 1;
    fLayout->insertWidget(at, fOperatorSelection, 0, Qt::AlignTop);
    fOperatorSelection->OnChange = [this] { OperatorSelectionChange(); };
  }
  for (const auto& op : operators) fOperatorSelection->AddOperator(op);
  // The class is compared exactly, so a type derived from the file content expression would not
  // get the two text options.
  if (pType->GetExpressionClass() == ExpressionBuilderClassOf<TFileContentExpression>())
    fOperatorSelection->AddOptions({TStringOperatorOption::CaseSensitive, TStringOperatorOption::WholeWord});
}

// Replaces the value editor. At most one of the typed pointers is set afterwards, and it points to
// the same widget as fCurrentValueSelection; GetExpression tells by it which kind of value to
// read. Default values are written before the change handlers are connected, so they are not
// reported as edits.
void TExpressionPanel::CreateValueSelection(const Ref<IExpressionType>& pType) {
  // The typed pointers refer to this same widget, so one delete is enough, but all of them have to
  // be cleared together or one would be left dangling.
  delete fCurrentValueSelection;
  fCurrentValueSelection = nullptr;
  fTextValueSelection = nullptr;
  fComboboxValueSelection = nullptr;
  fNumericValueSelection = nullptr;
  fSizeValueSelection = nullptr;
  fDateValueSelection = nullptr;
  fChecklistValueSelection = nullptr;
  fPermissionValueSelection = nullptr;
  fCurrentKind = pType ? KindOf(pType) : TEditorKind::None;
  const std::string defaultValue = pType ? pType->GetDefaultValue().AsString() : std::string();
  const auto changed = [this] { DoChange(); };
  QWidget* editor = nullptr;
  switch (fCurrentKind) {
  case TEditorKind::None: break;
  case TEditorKind::Text: {
    fTextValueSelection = new TExpressionEdit(this);
    if (!defaultValue.empty()) fTextValueSelection->setText(QString::fromStdString(defaultValue));
    QObject::connect(fTextValueSelection, &QLineEdit::textChanged, this, [this] {
      UpdateValidityMark();
      DoChange();
    });
    editor = fTextValueSelection;
    break;
  }
  case TEditorKind::Number: {
    fNumericValueSelection = new TKivSpinEditEx(this);
    fNumericValueSelection->setObjectName("NumericValueEdit");
    fNumericValueSelection->setDecimals(0);
    // The spin box works with double values, which hold each whole number exactly up to 2 to the
    // power of 53, about 9.007e15. The range ends just below that.
    fNumericValueSelection->setRange(-9.0e15, 9.0e15);
    fNumericValueSelection->setValue(StrToIntDef(defaultValue, 0));
    QObject::connect(fNumericValueSelection, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, changed);
    editor = fNumericValueSelection;
    break;
  }
  case TEditorKind::Size: {
    fSizeValueSelection = new TSizeValueEdit(this);
    fSizeValueSelection->setObjectName("SizeValueEdit");
    fSizeValueSelection->SetValue(Int64Def(defaultValue));
    fSizeValueSelection->OnChange = [this](TCustomInt64Edit*) { DoChange(); };
    editor = fSizeValueSelection;
    break;
  }
  case TEditorKind::Date: {
    // A date type with a default value is refused with an exception, since there is no code that
    // would turn the text into a time span.
    if (!defaultValue.empty()) throw ENotImplemented("Default Values are not supported for Timespan Expressions yet");
    fDateValueSelection = new TKivIntervalPickerPanel(this);
    fDateValueSelection->setObjectName("DateValuePicker");
    // A row offers the weeks, months and years, the rolling period and the manual interval.
    for (TIntervalDefinition hidden : {TIntervalDefinition::FullRange, TIntervalDefinition::ThisDay,
                                       TIntervalDefinition::Yesterday})
      if (QRadioButton* choice = fDateValueSelection->Popup()->Choice(hidden)) choice->hide();
    fDateValueSelection->OnChange = [this](TKivIntervalPickerPanel*) { DoChange(); };
    editor = fDateValueSelection;
    break;
  }
  case TEditorKind::CheckList: {
    fChecklistValueSelection = new TCheckListCombobox(this);
    fChecklistValueSelection->setObjectName("CheckListValueEdit");
    QStringList items;
    for (const auto& value : pType->GetValues()) items << QString::fromStdString(value);
    fChecklistValueSelection->SetItems(items);
    if (!defaultValue.empty()) fChecklistValueSelection->SetText(defaultValue);
    fChecklistValueSelection->OnChange = [this](TCheckListCombobox*) { DoChange(); };
    editor = fChecklistValueSelection;
    break;
  }
  case TEditorKind::Combo: {
    fComboboxValueSelection = new TKivComboBox(this);
    fComboboxValueSelection->setObjectName("ComboValueEdit");
    fComboboxValueSelection->AutoValidate = true;
    for (const auto& value : pType->GetValues()) fComboboxValueSelection->addItem(QString::fromStdString(value));
    // Without a default the first value is selected, if there is one. A default that is not among
    // the values gives -1, no selection, which ValidationError then reports.
    fComboboxValueSelection->setCurrentIndex(
        defaultValue.empty() ? (fComboboxValueSelection->count() ? 0 : -1)
                             : fComboboxValueSelection->findText(QString::fromStdString(defaultValue)));
    QObject::connect(fComboboxValueSelection, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] {
      UpdateValidityMark();
      DoChange();
    });
    editor = fComboboxValueSelection;
    break;
  }
  case TEditorKind::Permissions: {
    fPermissionValueSelection = new TPermissionsPanel(this);
    fPermissionValueSelection->setObjectName("PermissionValueEdit");
    fPermissionValueSelection->OnChange = [this](TPermissionsPanel*) { DoChange(); };
    editor = fPermissionValueSelection;
    break;
  }
  }
  fCurrentValueSelection = editor;
  if (editor) {
    editor->hide();
    editor->setFixedWidth(Scaled(this, fPanelSizeInformation.ValueWidth));
    editor->setFixedHeight(fExpressionTypeSelection->sizeHint().height());
    // The editor follows the operator selector, or the type selector where the type has no
    // operators. The index is looked up each time because the checkbox may or may not stand in
    // front.
    const int at = fOperatorSelection ? fLayout->indexOf(fOperatorSelection) + 1
                                      : fLayout->indexOf(fExpressionTypeSelection) + 1;
    fLayout->insertWidget(at, editor, 0, Qt::AlignTop);
  }
  // The label enters the layout only once, however often the editor is replaced, and takes the
  // rest of the width for its message.
  if (fErrorLabel && fLayout->indexOf(fErrorLabel) < 0) fLayout->addWidget(fErrorLabel, 1, Qt::AlignVCenter);
}

// Switches the check of the text editor on for the two regular expression operators and off for
// the others: "a(b" is a fine value for a plain text comparison but an incomplete regular
// expression.
void TExpressionPanel::UpdateRegExValidation() {
  if (!fTextValueSelection) return;
  bool regEx = false;
  if (fOperatorSelection && fOperatorSelection->GetSelectedOperator()) {
    const std::string caption = fOperatorSelection->GetSelectedOperator()->GetCaption();
    regEx = caption == StringOperatorToCaption(TStringOperator::MatchesRegEx) ||
            caption == StringOperatorToCaption(TStringOperator::NotMatchesRegEx);
  }
  fTextValueSelection->SetAutoValidateRegEx(regEx);
}

void TExpressionPanel::OperatorSelectionChange() {
  if (fOperatorSelection && fOperatorSelection->GetSelectedOperator())
    fOperatorSelection->setToolTip(QString::fromStdString(fOperatorSelection->GetText()));
  // The check has to follow the new operator before the mark is computed, as ValidationError looks
  // at the regular expression only while the check is on.
  UpdateRegExValidation();
  UpdateValidityMark();
  DoChange();
}

// The one place where a row reports a change. It stays silent while an expression still waits to
// be applied and while the controls are being built, so loading a filter does not look like an
// edit.
void TExpressionPanel::DoChange() {
  if (OnChange && !fCachedExpression && fUpdating == 0) OnChange(this);
}

// Returns the first reason why the row cannot give an expression, or an empty text when there is
// none. The tests go from left to right through the row, so a missing type is named before a wrong
// operator or value.
std::string TExpressionPanel::ValidationError() {
  if (!fSubControlsInitialized) return {};
  if (fExpressionTypeSelection->SelectedComboItem() == nullptr) return LoadResString("Choose a kind of filter.");
  if (fOperatorSelection && !fOperatorSelection->IsRecognised())
    return FormatPlaceholders1(LoadResString("\"{0}\" is no operator of this filter."), fOperatorSelection->GetText());
  if (fOperatorSelection && !fOperatorSelection->GetSelectedOperator()) return LoadResString("Choose an operator.");
  if (fComboboxValueSelection && fComboboxValueSelection->currentIndex() < 0)
    return LoadResString("Choose one of the offered values.");
  if (fTextValueSelection && fTextValueSelection->GetAutoValidateRegEx() && !fTextValueSelection->IsValid()) {
    // The tool tip of the editor is used as the detailed message; only when it is empty does the
    // general text appear.
    const std::string detail = fTextValueSelection->toolTip().toStdString();
    return detail.empty() ? LoadResString("The value is no valid regular expression.") : detail;
  }
  return {};
}

// A row without controls is valid when it holds an expression, and a condition kept as it is
// counts as valid since it is handed back unchanged. While the type list is open the row is
// invalid, because its type is not settled yet.
bool TExpressionPanel::IsValid() {
  if (!fSubControlsInitialized) return static_cast<bool>(fCachedExpression);
  if (fUnsupportedExpression) return true;
  if (fExpressionTypeSelection->IsDroppedDown()) return false;
  return ValidationError().empty();
}

// Shows the current error in the label, the tool tips and the red frame, or clears all of them. A
// group is not marked for itself; its child rows carry their own marks.
void TExpressionPanel::UpdateValidityMark() {
  if (!fSubControlsInitialized || !fErrorLabel) return;
  const std::string error =
      fUnsupportedExpression ? fUnsupportedError : fIsMultiExpressionPanel ? std::string() : ValidationError();
  fMarkedInvalid = !error.empty();
  fErrorLabel->setText(QString::fromStdString(error));
  fErrorLabel->setToolTip(QString::fromStdString(error));
  fErrorLabel->setVisible(fMarkedInvalid);
  setToolTip(QString::fromStdString(error));
  update();
}

// Reads the row back as an expression. An expression still waiting for the controls comes first
// and is returned as the same object, then a condition kept unchanged, and only then are the
// controls read. Null means that the row is not complete.
Ref<IExpression> TExpressionPanel::GetExpression() {
  if (fCachedExpression) return fCachedExpression;
  if (fUnsupportedExpression) return fUnsupportedExpression;
  if (!IsValid()) return nullptr;
  Ref<IOperator> op = fOperatorSelection ? fOperatorSelection->GetSelectedOperator() : nullptr;
  const TStringOperatorOptions options = fOperatorSelection ? fOperatorSelection->GetSelectedOptions()
                                                            : TStringOperatorOptions{};
  Ref<IExpressionType> entry = fExpressionTypeSelection->SelectedComboItem();
  Ref<IExpression> result;
  // The branches test which typed editor exists. With none, as for a group or a fixed condition,
  // the expression is made from the type alone and has neither operator nor value.
  if (fTextValueSelection)
    result = CreateExpression(entry, op, options, fTextValueSelection->text().toStdString());
  else if (fNumericValueSelection)
    result = CreateNumericExpression(entry, op, static_cast<int64_t>(std::llround(fNumericValueSelection->value())));
  else if (fSizeValueSelection)
    result = CreateNumericExpression(entry, op, fSizeValueSelection->GetValue());
  else if (fDateValueSelection)
    result = CreateTimespanExpression(
        entry, op && SameText(op->GetCaption(), BinaryOperatorToCaption(TBinaryOperator::IsNot)),
        fDateValueSelection->GetTimespan());
  else if (fComboboxValueSelection)
    result = CreateExpression(entry, op, {}, fComboboxValueSelection->currentText().toStdString());
  else if (fChecklistValueSelection)
    result = CreateExpression(entry, op, {}, fChecklistValueSelection->GetText());
  else if (fPermissionValueSelection)
    result = CreatePermissionExpression(entry, op, fPermissionValueSelection->GetValue());
  else
    result = CreateExpression(entry, nullptr, {}, std::string());
  if (!result) return nullptr;
  // Child rows that are incomplete are left out, so one unfinished row does not make the whole
  // group unreadable. Disabled rows are included and carry their inactive state with them.
  if (Ref<IMultiExpression> multi = Query<IMultiExpression>(result))
    for (TExpressionPanel* child : ChildPanels())
      if (child->IsValid())
        if (Ref<IExpression> sub = child->GetExpression()) multi->Add(sub);
  result->SetActive(fActive);
  return result;
}

// Stores the expression and applies it at once only if the controls exist. Until then
// GetExpression returns the stored object, so a large tree can be read without building its rows.
void TExpressionPanel::SetExpression(const Ref<IExpression>& pExpression) {
  fCachedExpression = pExpression;
  if (fSubControlsInitialized) ApplyCachedExpression();
}

// Before the controls exist the answer comes from the waiting expression, so the builder can treat
// unbuilt rows correctly during loading and selection.
bool TExpressionPanel::IsMultiExpressionPanel() const {
  if (fSubControlsInitialized) return fIsMultiExpressionPanel;
  return fCachedExpression && Query<IMultiExpression>(fCachedExpression);
}

// Adds a type that a loaded expression needs but the shared list lacks. The list is sorted again,
// the other rows learn of it through the notification, and this row reloads itself since it is the
// sender.
void TExpressionPanel::EnsureExpressionTypeSupported(const Ref<IExpressionType>& pType) {
  if (!fConfiguration) return;
  TExpressionTypeList& list = fConfiguration->SupportedExpressionTypes();
  for (const auto& item : list.Items())
    if (item->Equals(pType)) return;
  list.Add(pType);
  list.Sort();
  fConfiguration->NotifyChange(this);
  LoadExpressionTypes();
}

// The caption goes in first because it selects the operator the options belong to. The check for
// regular expressions and the mark are then updated for the final state.
void TExpressionPanel::SetOperatorCaption(const std::string& pCaption, TStringOperatorOptions pOptions) {
  if (!fOperatorSelection) return;
  fOperatorSelection->SetText(pCaption);
  fOperatorSelection->ApplyOptions(pOptions);
  OperatorSelectionChange();
}

// Fills the controls from the waiting expression: finds the type entry for it, selects that entry,
// which creates the matching editors, and then writes value, operator and active state into them.
void TExpressionPanel::ApplyCachedExpression() {
  if (!fCachedExpression) return;
  Ref<IExpression> expression = fCachedExpression;
  // Clears the waiting expression on every way out, exceptions included. Until then it stays set
  // on purpose, because DoChange is silent as long as it is there and the writes below would
  // otherwise count as edits; the local reference keeps the object alive.
  struct TDrop {
    TExpressionPanel* Panel;
    ~TDrop() { Panel->fCachedExpression = nullptr; }
  } drop{this};
  IExpression* raw = expression.Get();
  const TRttiClass* cls = TRttiRegistry::FindClassOf(raw);
  Ref<IExpressionType> entry;
  const auto& all = TExpressionBuilder::AllExpressionTypes();
  // A condition of a kind no entry offers (one of the fixed scan conditions, or from a file) is
  // kept as it is: the row says so and hands it back unchanged.
  bool offered = false;
  for (const auto& item : all) offered = offered || (cls && item->GetExpressionClass() == cls);
  // The row loses its visible operator and value and has no selected type. GetExpression returns
  // the kept object until the user chooses a type.
  if (!offered) {
    fUnsupportedExpression = expression;
    fUnsupportedError = FormatPlaceholders1(LoadResString("This filter cannot be edited here and is kept as it is: {0}"),
                                            expression->ToString());
    {
      QSignalBlocker block(fExpressionTypeSelection);
      fExpressionTypeSelection->setCurrentIndex(-1);
    }
    if (fOperatorSelection) fOperatorSelection->hide();
    if (fCurrentValueSelection) fCurrentValueSelection->hide();
    ChangeActive(expression->GetActive(), false);
    UpdateValidityMark();
    return;
  }
  // Groups and fixed conditions carry no column, so the class alone decides. For a group the
  // And/Or entries are searched first, and the general list fills in only when they gave nothing.
  if (Query<IStaticExpression>(expression) || Query<IMultiExpression>(expression)) {
    if (Query<IMultiExpression>(expression))
      for (const auto& item : TExpressionTypeSets::AndOrExpressionTypes())
        if (item->GetExpressionClass() == cls) entry = item;
    for (const auto& item : all)
      if (!entry && item->GetExpressionClass() == cls) entry = item;
  } else if (Ref<IMetaDataExpression> meta = Query<IMetaDataExpression>(expression)) {
    for (const auto& item : all)
      if (Ref<IMetaDataExpressionType> m = Query<IMetaDataExpressionType>(item);
          m && item->GetExpressionClass() == cls && m->GetMetaData() == meta->GetMetaData()) {
        entry = item;
        break;
      }
    // A column that no entry covers gets an entry made for it, so a filter from elsewhere can
    // still be shown. EnsureExpressionTypeSupported then puts it into the list.
    if (!entry) entry = TExpressionTypeSets::CreateExpressionTypeForColumn(meta->GetMetaData());
    // A text condition on a column whose entry is not a text type gets a text entry for that
    // column; otherwise the row would have an editor that cannot take its value.
    if (Query<IStringExpression>(expression) && !Derives<TStringExpression>(entry->GetExpressionClass()))
      entry = Make<TExpressionTypeMetaDataString>(meta->GetMetaData(), nullptr);
  } else if (Query<IPermissionsExpression>(expression)) {
    for (const auto& item : all)
      if (item->GetExpressionClass() == ExpressionBuilderClassOf<TPermissionExpression>()) entry = item;
  }
  if (!entry)
    throw ENotSupportedException("Expression type is not supported in the current configuration: " +
                                 expression->ToXMLString());
  // The entry has to be in the list before it is selected, since selecting an unlisted one clears
  // the selection.
  EnsureExpressionTypeSupported(entry);
  fExpressionTypeSelection->SetSelectedComboItem(entry);
  Ref<INegatable> negatable = Query<INegatable>(expression);
  // The row has no control for a negation of its own. The flag is therefore folded into the
  // operator shown, by taking the negated operator or its "not" form.
  const bool negated = negatable && negatable->GetNegated();
  if (!Query<IMultiExpression>(expression) && !Query<IStaticExpression>(expression)) {
    if (Ref<ITimespanExpression> span = Query<ITimespanExpression>(expression)) {
      if (fDateValueSelection) {
        fDateValueSelection->SetTimespan(span->GetValue());
        SetOperatorCaption(BinaryOperatorToCaption(span->GetNegated() ? TBinaryOperator::IsNot : TBinaryOperator::IsYes), {});
      }
    } else if (Ref<INumberExpression> number = Query<INumberExpression>(expression)) {
      if (fNumericValueSelection) fNumericValueSelection->setValue(static_cast<double>(number->GetValue()));
      else if (fSizeValueSelection) fSizeValueSelection->SetValue(number->GetValue());
      // The operator is written only if an editor took the number, so a row without such an editor
      // does not show an operator with no value.
      if (fNumericValueSelection || fSizeValueSelection)
        SetOperatorCaption(
            NumericOperatorToString(negated ? NegateOperator(number->GetOperator()) : number->GetOperator()), {});
    } else if (Ref<IValueListExpression> list = Query<IValueListExpression>(expression)) {
      if (fChecklistValueSelection) {
        fChecklistValueSelection->SetText(list->GetValueList());
        SetOperatorCaption(
            AttributesOperatorToCaption(list->GetNegated() ? TAttributesOperator::IsNotSet : TAttributesOperator::IsSet),
            {});
      }
    } else if (Ref<IStringExpression> text = Query<IStringExpression>(expression)) {
      // A value the list does not offer leaves the box without a selection, and the row is then
      // marked with the request to choose one.
      if (fComboboxValueSelection)
        fComboboxValueSelection->setCurrentIndex(
            fComboboxValueSelection->findText(QString::fromStdString(text->GetValue())));
      else if (fTextValueSelection)
        fTextValueSelection->setText(QString::fromStdString(text->GetValue()));
      SetOperatorCaption(
          StringOperatorToCaption(negated ? NegateStringOperator(text->GetOperator()) : text->GetOperator()),
          text->GetOptions());
    } else if (auto* permission = dynamic_cast<TPermissionExpression*>(raw)) {
      if (fPermissionValueSelection) fPermissionValueSelection->SetValue(permission->GetValue());
      using A = TAccessElementType;
      const TAccessElementTypes types = permission->GetAccessTypes();
      // The starting value covers any combination of access types that is not exactly one of the
      // three tested below.
      TAccessOperator op = TAccessOperator::AllowedOrDenied;
      if (types == TAccessElementTypes{A::aetAccessAllowed}) op = TAccessOperator::Allowed;
      else if (types == TAccessElementTypes{A::aetAccessDenied}) op = TAccessOperator::Denied;
      else if (types == TAccessElementTypes{A::aetNoEffectiveAccess}) op = TAccessOperator::EffectivelyDenied;
      SetOperatorCaption(AccessOperatorToCaption(op), {});
    } else {
      throw ENotSupportedException("Expression type is not supported in the current configuration: " +
                                   expression->ToXMLString());
    }
  }
  // The state is not passed on to child rows, as each of them brings its own from its expression.
  ChangeActive(expression->GetActive(), false);
  UpdateValidityMark();
}

// ---- Groups ---------------------------------------------------------------------------------

TExpressionPanel* TExpressionPanel::GetParentPanel() const {
  // A child row lies in the area of its group, so the group is two widgets up. The root row and a
  // row taken out of its group have no such ancestor and give null.
  QWidget* area = parentWidget();
  return area ? dynamic_cast<TExpressionPanel*>(area->parentWidget()) : nullptr;
}

// Takes a row in as the last child. The controls of the group are made first if needed, since the
// child layout and the button in front of which the row is inserted must exist.
void TExpressionPanel::AddChildPanel(TExpressionPanel* pChildPanel) {
  CreateSubControls();
  MakeGroupPanel();
  pChildPanel->fLevel = fLevel + 1;
  fChildLayout->insertWidget(fChildLayout->indexOf(fAddNewButton), pChildPanel, 0, Qt::AlignLeft);
  // A child in the same state as the group cannot change it, so only a differing one makes the
  // group compute its state again.
  if (pChildPanel->Active() != fActive) CheckActiveState();
}

// Takes the row out without deleting it. It has no parent afterwards and Qt hides it, so the
// caller either deletes it or adds it to another group and calls show.
void TExpressionPanel::RemoveChildPanel(TExpressionPanel* pChildPanel) {
  if (!fChildLayout) return;
  fChildLayout->removeWidget(pChildPanel);
  pChildPanel->setParent(nullptr);
  pChildPanel->fLevel = -1;
  // A group without rows counts as active. Otherwise only a removed row that shared the state of
  // the group can have been the reason for it, as the last active row of an active group is.
  if (ChildPanelCount() == 0) SetActive(true);
  else if (pChildPanel->Active() == fActive) CheckActiveState();
}

// Returns the rows in the order shown. The result is a copy, so callers may delete or move rows
// while they go through it.
std::vector<TExpressionPanel*> TExpressionPanel::ChildPanels() const {
  std::vector<TExpressionPanel*> result;
  if (!fChildLayout) return result;
  for (int i = 0; i < fChildLayout->count(); ++i)
    if (auto* panel = dynamic_cast<TExpressionPanel*>(fChildLayout->itemAt(i)->widget())) result.push_back(panel);
  return result;
}

int TExpressionPanel::ChildPanelCount() const { return static_cast<int>(ChildPanels().size()); }

int TExpressionPanel::Index() const {
  TExpressionPanel* parent = GetParentPanel();
  if (!parent) return 0;
  const auto siblings = parent->ChildPanels();
  return static_cast<int>(std::find(siblings.begin(), siblings.end(), this) - siblings.begin());
}

// Moves the row among its siblings; the index counts with the row already taken out. With 3 rows
// an index of 5 becomes 2, which after the removal is the place just before the "Add new" button.
void TExpressionPanel::SetIndex(int pIndex) {
  TExpressionPanel* parent = GetParentPanel();
  if (!parent) return;
  const int count = parent->ChildPanelCount();
  pIndex = std::clamp(pIndex, 0, count - 1);
  parent->fChildLayout->removeWidget(this);
  parent->fChildLayout->insertWidget(pIndex, this, 0, Qt::AlignLeft);
}

// ---- Active state and selection -------------------------------------------------------------

void TExpressionPanel::ChangeActive(bool pValue, bool pPropagate) {
  // Sets the state, lets the group above follow and, if asked, passes it down. While fUpdating is
  // raised, children that report back find this row busy and do not make it compute its state
  // again halfway through.
  if (pValue == fActive) return;
  fActive = pValue;
  UpdateActiveAppearance();
  if (fUpdating > 0) return;
  ++fUpdating;
  TExpressionPanel* parent = GetParentPanel();
  if (parent && parent->fUpdating == 0) parent->CheckActiveState();
  if (pPropagate)
    for (TExpressionPanel* child : ChildPanels()) child->SetActive(pValue);
  --fUpdating;
}

// A group is active when at least one child is, or when it has none. The result is not passed
// down, otherwise one enabled row would enable its disabled siblings.
void TExpressionPanel::CheckActiveState() {
  const auto children = ChildPanels();
  bool any = children.empty();
  for (TExpressionPanel* child : children) any = any || child->Active();
  ChangeActive(any, false);
}

// Disabled rows are struck out and locked, but the checkbox is not among the locked controls, so
// the row can be enabled again. It reports through the clicked signal, which setChecked does not
// raise, so no loop arises.
void TExpressionPanel::UpdateActiveAppearance() {
  QFont f = font();
  f.setStrikeOut(!fActive);
  for (QWidget* w : {static_cast<QWidget*>(fExpressionTypeSelection), static_cast<QWidget*>(fOperatorSelection),
                     fCurrentValueSelection})
    if (w) {
      w->setFont(f);
      w->setEnabled(fActive);
    }
  if (fCheckbox) fCheckbox->setChecked(fActive);
}

// Selecting a group selects all rows below it, while deselecting affects just the row itself;
// ClearSelection therefore visits every row.
void TExpressionPanel::SetSelected(bool pValue) {
  if (pValue == fSelected) return;
  fSelected = pValue;
  if (fChildPanelArea) {
    fChildPanelArea->setAutoFillBackground(pValue);
    QPalette palette = fChildPanelArea->palette();
    palette.setColor(QPalette::Window, pValue ? SelectionColor(this) : palette.color(QPalette::Base));
    fChildPanelArea->setPalette(palette);
  }
  if (pValue)
    for (TExpressionPanel* child : ChildPanels()) child->SetSelected(true);
  if (fCheckbox) fCheckbox->setVisible(fSelected);
  // Raised after the children have raised theirs, so the group and not its last child ends up as
  // the last clicked row in the builder.
  if (pValue && OnSelect) OnSelect(this);
  update();
}

// In a group the marker stands below the last child, in a condition at the nearer edge: in a row
// 32 pixels high, y 16 gives the top edge and y 17 gives 30, the two lines at the bottom.
void TExpressionPanel::UpdateDragMarker(TDragMarkerState pState, int pY) {
  if (pState == TDragMarkerState::DragLeave) {
    fDragPosition = -1;
  } else if (fIsMultiExpressionPanel && fChildPanelArea) {
    const auto children = ChildPanels();
    fDragPosition = children.empty() ? 0 : fChildPanelArea->y() + children.back()->geometry().bottom();
  } else {
    fDragPosition = pY <= height() / 2 ? 0 : height() - 2;
  }
  update();
}

// ---- Resizing the controls ------------------------------------------------------------------

QWidget* TExpressionPanel::CheckMouseOverResizeArea(int pX, int) {
  // Finds the control whose right edge is less than 10 pixels away: an edge at 120 reacts from 111
  // to 129. The controls are tested from left to right, and the first missing one ends the search.
  if (fIsMultiExpressionPanel || !fSubControlsInitialized) return nullptr;
  for (QWidget* w : {static_cast<QWidget*>(fExpressionTypeSelection), static_cast<QWidget*>(fOperatorSelection),
                     fCurrentValueSelection}) {
    if (!w) break;
    if (std::abs(w->geometry().right() + 1 - pX) < 10) return w;
  }
  return nullptr;
}

void TExpressionPanel::mousePressEvent(QMouseEvent* pEvent) {
  QWidget::mousePressEvent(pEvent);
  fPressed = pEvent->button() == Qt::LeftButton;
  fPressPosition = pEvent->position().toPoint();
  if (pEvent->button() == Qt::LeftButton && !IsMultiExpressionPanel())
    fResizingSubControl = CheckMouseOverResizeArea(fPressPosition.x(), fPressPosition.y());
  // A press on a resize edge belongs to the width of the control and must not change the
  // selection.
  if (!fResizingSubControl) fBuilder->PanelMouseDown(this, pEvent->button(), pEvent->modifiers());
  pEvent->accept();
}

void TExpressionPanel::mouseMoveEvent(QMouseEvent* pEvent) {
  QWidget::mouseMoveEvent(pEvent);
  const QPoint at = pEvent->position().toPoint();
  if (fPressed && !fResizingSubControl && pEvent->buttons() == Qt::LeftButton &&
      pEvent->modifiers() == Qt::NoModifier &&
      (at - fPressPosition).manhattanLength() >= QApplication::startDragDistance()) {
    // Cleared before the drag starts, because StartDrag returns only when the drag is over and one
    // press must not start a second one.
    fPressed = false;
    fBuilder->StartDrag(this);
    return;
  }
  if (fIsMultiExpressionPanel) return;
  if (!fResizingSubControl) {
    setCursor(CheckMouseOverResizeArea(at.x(), at.y()) ? Qt::SplitHCursor : Qt::PointingHandCursor);
    return;
  }
  // The width follows the pointer, measured from the left edge of the control: a pointer at 200
  // over a control that starts at 120 gives 80. Below 75 for the value and 50 for the others it
  // stops shrinking.
  const int minimum = fResizingSubControl == fCurrentValueSelection ? 75 : 50;
  fResizingSubControl->setFixedWidth(std::max(minimum, at.x() - fResizingSubControl->x()));
}

void TExpressionPanel::mouseReleaseEvent(QMouseEvent* pEvent) {
  QWidget::mouseReleaseEvent(pEvent);
  fPressed = false;
  if (pEvent->button() != Qt::LeftButton) return;
  if (fResizingSubControl) {
    // Starts from the known widths, so a control this row does not have keeps its old width for
    // the other rows. The builder receives the result and applies it to all rows.
    TPanelSizeInformation size = fPanelSizeInformation;
    size.ExpressionTypeWidth = Unscaled(this, fExpressionTypeSelection->width());
    if (fOperatorSelection) size.OperatorWidth = Unscaled(this, fOperatorSelection->width());
    if (fCurrentValueSelection) size.ValueWidth = Unscaled(this, fCurrentValueSelection->width());
    fPanelSizeInformation = size;
    if (OnPanelSizeInformationChanged) OnPanelSizeInformationChanged(this, size);
  } else {
    fBuilder->PanelMouseUp(this, pEvent->button(), pEvent->modifiers());
  }
  fResizingSubControl = nullptr;
}

void TExpressionPanel::contextMenuEvent(QContextMenuEvent* pEvent) {
  pEvent->accept();
  fBuilder->PopupMenuAt(pEvent->globalPos(), true);
}

void TExpressionPanel::keyPressEvent(QKeyEvent* pEvent) {
  if (pEvent->key() == Qt::Key_A && pEvent->modifiers() == Qt::ControlModifier) {
    fBuilder->SelectAllSubPanels(this);
    pEvent->accept();
    return;
  }
  QWidget::keyPressEvent(pEvent);
}

void TExpressionPanel::enterEvent(QEnterEvent* pEvent) {
  QWidget::enterEvent(pEvent);
  fBuilder->PanelMouseEnter(this);
}

void TExpressionPanel::leaveEvent(QEvent* pEvent) {
  QWidget::leaveEvent(pEvent);
  // Checked from the event loop, when the pointer may have arrived on the small toolbar, which
  // then stays. With the builder as the context object the call is dropped if the builder is
  // destroyed first.
  QMetaObject::invokeMethod(fBuilder, [b = fBuilder] { b->UpdateContextualPanelVisibility(); }, Qt::QueuedConnection);
}

namespace {
const char* const kRowsMimeType = "application/x-kiv-expression-rows";
}

void TExpressionPanel::dragEnterEvent(QDragEnterEvent* pEvent) { dragMoveEvent(pEvent); }

void TExpressionPanel::dragMoveEvent(QDragMoveEvent* pEvent) {
  // The data holds the address of the builder that started the drag, so rows of another builder in
  // the program are refused.
  if (!pEvent->mimeData()->hasFormat(kRowsMimeType) ||
      pEvent->mimeData()->data(kRowsMimeType) != QByteArray::number(reinterpret_cast<quintptr>(fBuilder))) {
    pEvent->ignore();
    return;
  }
  fBuilder->PanelDragOver(this, pEvent);
}

void TExpressionPanel::dragLeaveEvent(QDragLeaveEvent* pEvent) {
  QWidget::dragLeaveEvent(pEvent);
  fBuilder->ClearDragMarker();
}

void TExpressionPanel::dropEvent(QDropEvent* pEvent) {
  fBuilder->ClearDragMarker();
  if (!pEvent->mimeData()->hasFormat(kRowsMimeType) ||
      pEvent->mimeData()->data(kRowsMimeType) != QByteArray::number(reinterpret_cast<quintptr>(fBuilder)) ||
      !fBuilder->CanDrop(this)) {
    pEvent->ignore();
    return;
  }
  pEvent->acceptProposedAction();
  // The position is copied because the event does not outlive this handler, while the drop itself
  // is carried out later.
  const int y = pEvent->position().toPoint().y();
  // The drop is handled once the drag has ended.
  QMetaObject::invokeMethod(fBuilder, [b = fBuilder, target = QPointer<TExpressionPanel>(this), y] {
    // The row may have been deleted in the meantime; the QPointer is then null and nothing is
    // moved.
    if (target) b->DropSelectedPanels(target, y);
  }, Qt::QueuedConnection);
}

// The widths are stored in any case, so a row without controls uses them when it builds them. A
// width of 0 or less leaves the control as it is.
void TExpressionPanel::SetPanelSizeInformation(const TPanelSizeInformation& pValue) {
  fPanelSizeInformation = pValue;
  if (fIsMultiExpressionPanel || !fSubControlsInitialized) return;
  if (pValue.ExpressionTypeWidth > 0) fExpressionTypeSelection->setFixedWidth(Scaled(this, pValue.ExpressionTypeWidth));
  if (fOperatorSelection && pValue.OperatorWidth > 0) fOperatorSelection->setFixedWidth(Scaled(this, pValue.OperatorWidth));
  if (fCurrentValueSelection && pValue.ValueWidth > 0)
    fCurrentValueSelection->setFixedWidth(Scaled(this, pValue.ValueWidth));
}

// Reads the offered values again and keeps the selected position; where the list has become too
// short, as for position 4 in a list of now 3, nothing stays selected. The signals are blocked, so
// this does not count as an edit.
void TExpressionPanel::Refresh() {
  if (!fSubControlsInitialized) return;
  Ref<IExpressionType> entry = fExpressionTypeSelection->SelectedComboItem();
  if (Ref<IRefreshable> refreshable = Query<IRefreshable>(entry)) refreshable->Refresh();
  if (fComboboxValueSelection && entry) {
    const int index = fComboboxValueSelection->currentIndex();
    QSignalBlocker block(fComboboxValueSelection);
    fComboboxValueSelection->clear();
    for (const auto& value : entry->GetValues()) fComboboxValueSelection->addItem(QString::fromStdString(value));
    fComboboxValueSelection->setCurrentIndex(index < fComboboxValueSelection->count() ? index : -1);
  }
}

std::string TExpressionPanel::ToString() const {
  std::string text = "TExpressionPanel (";
  if (fExpressionTypeSelection) text += fExpressionTypeSelection->currentText().toStdString();
  if (fOperatorSelection) text += " " + fOperatorSelection->GetText();
  if (fTextValueSelection) text += " " + fTextValueSelection->text().toStdString();
  return text + ")";
}

// ---- Builder --------------------------------------------------------------------------------

TExpressionBuilder::TExpressionBuilder(QWidget* pParent) : QWidget(pParent) {
  setObjectName("ExpressionBuilder");
  fAndOrExpressionPanelConfiguration = Make<TExpressionPanelConfiguration>(TExpressionTypeSets::AndOrExpressionTypes());
  fExpressionPanelConfiguration = Make<TExpressionPanelConfiguration>();
  // There is no root row yet, so this only fills the type list. The separate flag fSetChosen lets
  // this first call through even if the value equals the one the field starts with.
  SetAvailableExpressions(TAvailableExpressions::Simple);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  fScrollBox = new QScrollArea(this);
  fScrollBox->setObjectName("ExpressionScrollBox");
  fScrollBox->setFrameShape(QFrame::NoFrame);
  fScrollBox->setWidgetResizable(true);
  layout->addWidget(fScrollBox);
  fContentGroupBox = new QGroupBox(QString::fromStdString(fCaption));
  fContentGroupBox->setObjectName("ContentGroupBox");
  fContentLayout = new QVBoxLayout(fContentGroupBox);
  fContentLayout->setContentsMargins(3, 6, 3, 3);
  fContentLayout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  fScrollBox->setWidget(fContentGroupBox);

  fButtonPanel = new QWidget(this);
  fButtonPanel->setObjectName("ButtonPanel");
  auto* buttons = new QHBoxLayout(fButtonPanel);
  buttons->setContentsMargins(1, 1, 1, 1);
  buttons->setSpacing(0);

  // Outside an update AddExpressionPanel would select each new row, and neither the actions nor
  // the contextual toolbar exist at this point.
  BeginUpdate();
  fRootExpressionPanel = AddExpressionPanel(nullptr);
  AddExpressionPanel(fRootExpressionPanel);
  EndUpdate();

  CreateActions();
  for (QAction* action : {fAddNewAction, fDeleteAction, fMoveUpAction, fMoveDownAction, fShowMenuAction}) {
    auto* button = new QToolButton(fButtonPanel);
    button->setDefaultAction(action);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setFixedSize(25, 25);
    button->setObjectName(action->objectName() + "Button");
    // Without a themed image the button shows an arrow, never a clipped caption.
    if (action->icon().isNull()) button->setArrowType(Qt::DownArrow);
    buttons->addWidget(button);
  }
  fButtonPanel->adjustSize();
  fButtonPanel->raise();

  // The toolbar floats over the rows and is in no layout; PlaceContextualPanel moves it to the row
  // it belongs to.
  fContextualOperationsPanel = new QWidget(this);
  fContextualOperationsPanel->setObjectName("ContextualOperationsPanel");
  auto* contextual = new QHBoxLayout(fContextualOperationsPanel);
  contextual->setContentsMargins(1, 1, 1, 1);
  contextual->setSpacing(0);
  for (QAction* action : {fContextualDeleteAction, fContextualMoreAction}) {
    auto* button = new QToolButton(fContextualOperationsPanel);
    button->setDefaultAction(action);
    button->setAutoRaise(true);
    button->setFixedSize(ScaleByPPI(this, 25), ScaleByPPI(this, 25));
    button->setObjectName(action->objectName() + "Button");
    if (action->icon().isNull()) button->setArrowType(action == fContextualMoreAction ? Qt::DownArrow : Qt::LeftArrow);
    contextual->addWidget(button);
  }
  fContextualOperationsPanel->hide();
  // The filter sees the pointer leave the toolbar and sees presses on the empty area around the
  // rows, neither of which reaches the builder itself.
  fContextualOperationsPanel->installEventFilter(this);
  fContentGroupBox->installEventFilter(this);
  fScrollBox->viewport()->installEventFilter(this);
  // A row that takes the focus (by a click into its controls, or Tab) becomes the selection.
  QObject::connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* pNow) {
    // The signal covers the whole application, so widgets outside this builder are ignored. During
    // an update rows are moved or deleted, and the focus jumping between them must not change the
    // selection.
    if (!pNow || !isAncestorOf(pNow) || IsUpdating()) return;
    if (TExpressionPanel* row = RowOf(pNow)) PanelEnter(row);
  });

  // Changed options may change what rows offer (the file groups): every row reads its entry again.
  if (Ref<TKivGlobalOptions> options = TKivGlobalOptions::Instance()) {
    // The address is kept only for comparison, so that the destructor removes the token from the
    // same options object it was registered with.
    fOptions = options.Get();
    fOptionsToken = options->OnChange().Add([this](TKivGlobalOptions*, TUpdateLevel) {
      QMetaObject::invokeMethod(
          this, [this] { ForEachPanel(fRootExpressionPanel, [](TExpressionPanel* p) { p->Refresh(); }); },
          Qt::QueuedConnection);
    });
  }
}

TExpressionBuilder::~TExpressionBuilder() {
  if (Ref<TKivGlobalOptions> options = TKivGlobalOptions::Instance(); options && options.Get() == fOptions)
    options->OnChange().Remove(fOptionsToken);
  // Rows unsubscribe from the configurations while both still exist.
  fRootExpressionPanel = nullptr;
  // takeWidget hands the content over to the caller, so all rows are deleted here. Left to the Qt
  // base class they would be deleted after the members of the builder, the configurations among
  // them, are gone.
  delete fScrollBox->takeWidget();
}

// Creates the commands, which are shared by the button panel, the contextual toolbar, the popup
// menu and the shortcuts, so a change to one action shows in all places that use it.
void TExpressionBuilder::CreateActions() {
  auto make = [this](const char* pName, const std::string& pCaption, const std::string& pHint, const char* pIcon,
                     QKeySequence pKey, std::function<void()> pExecute) {
    auto* action = new QAction(*pIcon ? TKivIcons::Get(pIcon) : QIcon(), QString::fromStdString(pCaption), this);
    action->setObjectName(pName);
    action->setToolTip(QString::fromStdString(pHint));
    action->setStatusTip(QString::fromStdString(pHint));
    if (!pKey.isEmpty()) {
      action->setShortcut(pKey);
      // The shortcut works while the focus is in the builder or one of its children. For that the
      // action must belong to the builder widget, which addAction below ensures.
      action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    }
    addAction(action);
    QObject::connect(action, &QAction::triggered, this, [pExecute] { pExecute(); });
    return action;
  };
  fActivateDeactivateAction = make("ActivateDeactivateAction", LoadResString("Disable"),
                                   LoadResString("Enable/Disable the currently selected filter"), "", {},
                                   [this] { ToggleActive(); });
  fAddNewAction = make("AddNewAction", LoadResString("Add"), LoadResString("Add a new filter."), "list-add",
                       QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Plus)), [this] { AddNew(); });
  fDeleteAction = make("DeleteAction", LoadResString("Delete"), LoadResString("Remove the currently selected filter."),
                       "list-remove", QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Minus)),
                       [this] { DeleteSelected(); });
  fMoveUpAction = make("MoveUpAction", LoadResString("Move up"),
                       LoadResString("Move the currently selected filter up in the list."), "go-up",
                       QKeySequence(Qt::CTRL | Qt::Key_Up), [this] { MoveSelected(-1); });
  fMoveDownAction = make("MoveDownAction", LoadResString("Move down"),
                         LoadResString("Move the currently selected filter down in the list."), "go-down",
                         QKeySequence(Qt::CTRL | Qt::Key_Down), [this] { MoveSelected(1); });
  fShowMenuAction = make("ShowMenuAction", LoadResString("More"), LoadResString("Show more options"), "application-menu", {},
                         [this] {
                           QWidget* button = fButtonPanel->findChild<QWidget*>("ShowMenuActionButton");
                           PopupMenuAt(button ? button->mapToGlobal(QPoint(0, button->height()))
                                              : fButtonPanel->mapToGlobal(QPoint(fButtonPanel->width() - 25, 25)),
                                       false);
                         });
  fAddAndExpressionAction =
      make("AddAndExpressionAction", LoadResString("Combine via \"And\""),
           LoadResString("Add a new filter that is combined with the currently selected filter via \"And\"."), "", {},
           [this] { Combine(true); });
  fAddOrExpressionAction =
      make("AddOrExpressionAction", LoadResString("Combine via \"Or\""),
           LoadResString("Add a new filter that is combined with the currently selected filter via \"Or\"."), "", {},
           [this] { Combine(false); });
  fCopyToClipboardAction =
      make("CopyToClipboardAction", LoadResString("Copy to clipboard"),
           LoadResString("Copies an XML string representation of the currently selected filters to the clipboard."),
           "edit-copy", QKeySequence(Qt::CTRL | Qt::Key_C), [this] { CopyToClipboard(); });
  fPasteFromClipboardAction =
      make("PasteFromClipboardAction", LoadResString("Paste from clipboard"),
           LoadResString("Pastes filters from an XML string representation in the clipboard"), "edit-paste",
           QKeySequence(Qt::CTRL | Qt::Key_V), [this] { PasteFromClipboard(); });
  fExportAction = make("ExportAction", LoadResString("Export to file"),
                       LoadResString("Export the current filters into an XML file"), "document-save-as", {},
                       [this] { ExportToFile(); });
  fImportAction = make("ImportAction", LoadResString("Import from file"),
                       LoadResString("Import filters from a previously exported XML file, or a text file that contains "
                                     "a list of paths and/or names"),
                       "document-open", {}, [this] { ImportFromFileActionExecute(); });
  fUndoAction = make("UndoAction", LoadResString("Undo"), LoadResString("Takes back the last change of the filters."),
                     "edit-undo", QKeySequence(Qt::CTRL | Qt::Key_Z), [this] { Undo(); });
  // Undo stays disabled until RememberForUndo has stored a tree.
  fUndoAction->setEnabled(false);
  fContextualDeleteAction = make("ContextualDeleteAction", LoadResString("Delete"),
                                 LoadResString("Remove the currently selected filter."), "list-remove", {}, [this] {
                                   if (!fContextualPanel) return;
                                   // The general command works on the selection, so the row under
                                   // the toolbar is made the only selected one first.
                                   ClearSelection();
                                   fContextualPanel->SetSelected(true);
                                   DeleteSelected();
                                 });
  fContextualMoreAction = make("ContextualMoreAction", LoadResString("More"), LoadResString("Show more options"),
                               "application-menu", {}, [this] {
                                 if (!fContextualPanel) return;
                                 // The row is held in a local variable because a change of the
                                 // selection can place the toolbar anew and so write
                                 // fContextualPanel.
                                 TExpressionPanel* row = fContextualPanel;
                                 ClearSelection();
                                 row->SetSelected(true);
                                 PopupMenuAt(fContextualOperationsPanel->mapToGlobal(
                                                 QPoint(fContextualOperationsPanel->width() - ScaleByPPI(this, 25),
                                                        fContextualOperationsPanel->height())),
                                             false);
                               });
  fNegateAction = make("NegateAction", LoadResString("Negate"),
                       LoadResString("Inverts the selected filters, equivalent to a logical \"NOT\" operation."), "",
                       {}, [this] { NegateSelected(); });

  fPopupMenu = new QMenu(this);
  fPopupMenu->setObjectName("ExpressionBuilderPopupMenu");
  fPopupMenu->addAction(fAddNewAction);
  fPopupMenu->addAction(fDeleteAction);
  fPopupMenu->addAction(fAddAndExpressionAction);
  fPopupMenu->addAction(fAddOrExpressionAction);
  fPopupMenu->addSeparator();
  fPopupMenu->addAction(fActivateDeactivateAction);
  fPopupMenu->addSeparator();
  fPopupMenu->addAction(fCopyToClipboardAction);
  fPopupMenu->addAction(fPasteFromClipboardAction);
  fPopupMenu->addAction(fImportAction);
  fPopupMenu->addAction(fExportAction);
  fPopupMenu->addAction(fNegateAction);
  fPopupMenu->addSeparator();
  fPopupMenu->addAction(fUndoAction);
  QObject::connect(fPopupMenu, &QMenu::aboutToShow, this, [this] { PreparePopupMenu(); });
  setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(this, &QWidget::customContextMenuRequested, this,
                   [this](const QPoint& pAt) { PopupMenuAt(mapToGlobal(pAt), true); });
  // The Delete key deletes rows wherever a text field does not take it for itself.
  fDeleteAction->setShortcuts({QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Minus)),
                               QKeySequence(Qt::Key_Delete)});
}

// With nothing selected the root row is selected, so the commands of the menu act on the whole
// filter. The caption follows the first selected row, the same one ToggleActive takes its new
// state from.
void TExpressionBuilder::PreparePopupMenu() {
  auto selected = GetSelectedPanels();
  if (selected.empty()) {
    fRootExpressionPanel->SetSelected(true);
    selected = {fRootExpressionPanel};
  }
  fActivateDeactivateAction->setText(
      QString::fromStdString(LoadResString(selected.front()->Active() ? "Disable" : "Enable")));
}

void TExpressionBuilder::resizeEvent(QResizeEvent* pEvent) {
  QWidget::resizeEvent(pEvent);
  PlaceButtonPanel();
}

// The panel lies over the scroll area in the upper right corner and is in no layout, so it has to
// be placed again with each resize and raised above the rows.
void TExpressionBuilder::PlaceButtonPanel() {
  fButtonPanel->adjustSize();
  fButtonPanel->move(width() - fButtonPanel->width() - 2, 1);
  fButtonPanel->raise();
}

void TExpressionBuilder::keyPressEvent(QKeyEvent* pEvent) { QWidget::keyPressEvent(pEvent); }

void TExpressionBuilder::SetCaption(const std::string& pValue) {
  fCaption = pValue;
  fContentGroupBox->setTitle(QString::fromStdString(pValue));
}

// Exchanges the set of types the rows offer and then shows the same filter with it. Calling it
// with the set already in use does nothing.
void TExpressionBuilder::SetAvailableExpressions(TAvailableExpressions pValue) {
  if (fSetChosen && pValue == fAvailableExpressions) return;
  // Read before the list changes, because the notification below makes the rows reload their
  // selectors.
  Ref<IExpression> tree = fRootExpressionPanel ? GetExpressionTree() : nullptr;
  fAvailableExpressions = pValue;
  fSetChosen = true;
  TExpressionTypeList& list = fExpressionPanelConfiguration->SupportedExpressionTypes();
  list.Clear();
  list.AddRange(TExpressionTypeSets::ForSet(pValue));
  list.Sort();
  if (!fRootExpressionPanel) return;
  // The sender is the builder and not a row, so no row takes the change for its own and skips it.
  fExpressionPanelConfiguration->NotifyChange(this);
  // During an update the rows stay as they are; ExpressionTypeSelectionChange counts on this, as
  // it is called from one of them.
  if (!IsUpdating()) ShowExpressionTree(tree);
}

// Creates a row, connects it to the builder and puts it at the end of pParent, or makes it the
// root when pParent is null. The row has no controls yet: callers that need them at once call
// Initialize, the others leave it to the first paint.
TExpressionPanel* TExpressionBuilder::AddExpressionPanel(TExpressionPanel* pParent) {
  auto* panel = new TExpressionPanel(this, fPanelSizeInformation);
  panel->OnChange = [this](TExpressionPanel* pPanel) {
    // A row switched to "And" or "Or" gets its first operand at once.
    if (!IsUpdating() && pPanel->IsMultiExpressionPanel() && pPanel->ChildPanelCount() == 0) {
      // Within the update the new operand is neither selected nor reported on its own; the
      // RowChanged below reports the whole step once.
      BeginUpdate();
      AddExpressionPanel(pPanel)->Initialize();
      EndUpdate();
    }
    RowChanged();
  };
  panel->OnSelect = [this](TExpressionPanel* pPanel) { PanelSelected(pPanel); };
  panel->OnAddNewButtonClicked = [this](TExpressionPanel* pPanel) {
    RememberForUndo();
    ClearSelection();
    TExpressionPanel* row = AddExpressionPanel(pPanel);
    row->Initialize();
    row->setFocus();
    RowChanged();
  };
  panel->OnPanelSizeInformationChanged = [this](TExpressionPanel*, const TPanelSizeInformation& pValue) {
    ApplyPanelSizeInformation(pValue);
  };
  // Set before the controls exist, because CreateSubControls reads it to decide whether a checkbox
  // is made.
  panel->ShowCheckbox = ShowCheckboxes;
  if (pParent) {
    // A new row starts with the full list of types. As soon as it gets a child it changes to the
    // And/Or list, so a group with rows offers only those two kinds.
    panel->SetExpressionPanelConfiguration(fExpressionPanelConfiguration);
    pParent->SetExpressionPanelConfiguration(fAndOrExpressionPanelConfiguration);
    pParent->AddChildPanel(panel);
  } else {
    panel->SetExpressionPanelConfiguration(fAndOrExpressionPanelConfiguration);
    fContentLayout->addWidget(panel, 0, Qt::AlignLeft | Qt::AlignTop);
  }
  if (!IsUpdating()) {
    ClearSelection();
    panel->SetSelected(true);
  }
  return panel;
}

// Remembers the widths for rows created later and gives them to all existing ones, which keeps the
// columns of the rows aligned.
void TExpressionBuilder::ApplyPanelSizeInformation(const TPanelSizeInformation& pValue) {
  fPanelSizeInformation = pValue;
  ForEachPanel(fRootExpressionPanel, [&](TExpressionPanel* p) { p->SetPanelSizeInformation(pValue); });
}

void TExpressionBuilder::RowChanged() {
  if (OnChange && !IsUpdating()) OnChange(this);
}

// Visits the children before the row itself and goes through a copy of each child list. A null row
// is skipped, as during destruction, when the root is already cleared.
void TExpressionBuilder::ForEachPanel(TExpressionPanel* pPanel, const std::function<void(TExpressionPanel*)>& pProc) {
  if (!pPanel) return;
  for (TExpressionPanel* child : pPanel->ChildPanels()) ForEachPanel(child, pProc);
  pProc(pPanel);
}

int TExpressionBuilder::GetMaxLevel() const {
  int level = 0;
  ForEachPanel(fRootExpressionPanel, [&](TExpressionPanel* p) { level = std::max(level, p->Level()); });
  return level;
}

void TExpressionBuilder::ClearSelection() {
  ForEachPanel(fRootExpressionPanel, [](TExpressionPanel* p) { p->SetSelected(false); });
}

// Returns the topmost selected rows, all from one group: the root alone if it is selected, else
// the selected rows of the first group that has any, with a level searched before the ones below
// it. With a group and its two rows selected the result is just the group, so commands do not
// treat the two rows twice.
std::vector<TExpressionPanel*> TExpressionBuilder::GetSelectedPanels() const {
  if (fRootExpressionPanel->Selected()) return {fRootExpressionPanel};
  std::function<std::vector<TExpressionPanel*>(TExpressionPanel*)> search = [&](TExpressionPanel* pGroup) {
    std::vector<TExpressionPanel*> result;
    const auto children = pGroup->ChildPanels();
    for (TExpressionPanel* child : children)
      if (child->Selected()) result.push_back(child);
    if (!result.empty()) return result;
    for (TExpressionPanel* child : children) {
      result = search(child);
      if (!result.empty()) return result;
    }
    return result;
  };
  return search(fRootExpressionPanel);
}

// A selected group takes new rows into itself, a selected condition gets them as siblings, and
// without a selection they go to the root.
TExpressionPanel* TExpressionBuilder::GetInsertionParent() const {
  const auto selected = GetSelectedPanels();
  if (selected.empty()) return fRootExpressionPanel;
  TExpressionPanel* first = selected.front();
  if (first == fRootExpressionPanel || first->IsMultiExpressionPanel()) return first;
  return first->GetParentPanel() ? first->GetParentPanel() : fRootExpressionPanel;
}

// Deletes a row with all rows below it. For the root only the children go, since the builder needs
// the root row for its whole life.
void TExpressionBuilder::DeletePanel(TExpressionPanel* pPanel) {
  const auto children = pPanel->ChildPanels();
  for (TExpressionPanel* child : children) DeletePanel(child);
  if (pPanel == fRootExpressionPanel) return;
  if (TExpressionPanel* parent = pPanel->GetParentPanel()) parent->RemoveChildPanel(pPanel);
  // The pointers to the row are cleared before it is deleted, as later clicks, drags and the
  // toolbar would otherwise use a dead object.
  if (fLastClickedPanel == pPanel) fLastClickedPanel = nullptr;
  if (fDraggedOver == pPanel) fDraggedOver = nullptr;
  if (fContextualOperationsPanel) fContextualOperationsPanel->hide();
  fContextualPanel = nullptr;
  delete pPanel;
}

Ref<IExpression> TExpressionBuilder::GetExpressionTree() {
  Ref<IExpression> result = fRootExpressionPanel->GetExpression();
  // The group is flattened before it is handed out, so callers do not necessarily get the exact
  // nesting of the rows.
  if (Ref<IMultiExpression> multi = Query<IMultiExpression>(result)) multi->Flatten(false);
  return result;
}

void TExpressionBuilder::SetExpressionTree(const Ref<IExpression>& pTree) { ShowExpressionTree(pTree); }

// Replaces all rows by those of the given tree. A tree equal to the current one changes nothing,
// which keeps the focus, the selection and rows the user is working on.
void TExpressionBuilder::ShowExpressionTree(const Ref<IExpression>& pTree) {
  Ref<IExpression> current = GetExpressionTree();
  if (current && pTree && current->Equals(pTree)) return;
  Ref<IExpression> shown = pTree;
  // The root row is a group, so a single condition is wrapped into an And before it is shown.
  if (shown && !Query<IMultiExpression>(shown)) {
    Ref<IExpression> group(Make<TExpressionAnd>().Get());
    shown = group->AndWith(pTree);
  }
  DeletePanel(fRootExpressionPanel);
  if (shown) FillPanelFromExpression(shown, fRootExpressionPanel);
  else {
    // An empty filter is shown as an And with one empty row, so there is something to fill in. The
    // update keeps this from being reported or selected.
    BeginUpdate();
    fRootExpressionPanel->SetExpression(Ref<IExpression>(Make<TExpressionAnd>().Get()));
    AddExpressionPanel(fRootExpressionPanel)->Initialize();
    EndUpdate();
  }
}

// Gives the expression to the row and creates a row for each operand, level by level. Adding a
// child builds the controls of its group, while a condition only stores its expression until it is
// painted or initialised.
void TExpressionBuilder::LoadInto(const Ref<IExpression>& pExpression, TExpressionPanel* pPanel) {
  pPanel->SetExpression(pExpression);
  if (Ref<IMultiExpression> multi = Query<IMultiExpression>(pExpression)) {
    auto* group = dynamic_cast<TMultiExpression*>(multi.Get());
    const TExpressions subs = group ? group->SubExpressions() : TExpressions{};
    // Only the root gets an empty row when its group has no operands; an empty group further down
    // is shown without rows.
    if (!subs.empty() || pPanel != fRootExpressionPanel) {
      for (const auto& sub : subs) {
        TExpressionPanel* child = AddExpressionPanel(pPanel);
        LoadInto(sub, child);
      }
    } else {
      AddExpressionPanel(fRootExpressionPanel)->Initialize();
    }
  }
}

// Loads an expression into a row without reporting changes and without painting the steps between.
// Both states are restored on an exception too, or the builder would stay frozen and silent.
void TExpressionBuilder::FillPanelFromExpression(const Ref<IExpression>& pExpression, TExpressionPanel* pPanel) {
  BeginUpdate();
  setUpdatesEnabled(false);
  try {
    // The group rows show at once; they pass their own expression on to nothing but their type.
    LoadInto(pExpression, pPanel);
    pPanel->Initialize();
    // Groups that got no child still lack their controls here and receive them now, since the
    // frame of a group is part of the structure shown.
    ForEachPanel(pPanel, [](TExpressionPanel* p) {
      if (p->IsMultiExpressionPanel()) p->Initialize();
    });
    pPanel->InitializeSomeChildPanels(kFirstRows);
  } catch (...) {
    setUpdatesEnabled(true);
    EndUpdate();
    throw;
  }
  setUpdatesEnabled(true);
  EndUpdate();
}

// ---- Selection ------------------------------------------------------------------------------


void TExpressionBuilder::PanelMouseDown(TExpressionPanel* pPanel, Qt::MouseButton pButton,
                                        Qt::KeyboardModifiers pModifiers) {
  // A right click with nothing selected takes the row under the pointer, so the menu that follows
  // acts on it. An existing selection is kept.
  if (pButton != Qt::LeftButton && GetSelectedPanels().empty()) {
    pPanel->SetSelected(true);
    pPanel->setFocus();
  }
  // A selection holds rows of one group only.
  ForEachPanel(fRootExpressionPanel, [&](TExpressionPanel* p) {
    // Rows from other groups are deselected, except those that contain the clicked row or lie
    // inside it. The anchor is cleared along with them, so a later Shift click does not reach back
    // to another group.
    if (p->Selected() && p->GetParentPanel() != pPanel->GetParentPanel() && !IsInside(pPanel, p) &&
        !IsInside(p, pPanel)) {
      p->SetSelected(false);
      fLastClickedPanel = nullptr;
    }
  });
  if (pButton != Qt::LeftButton) return;
  if (pModifiers & Qt::ControlModifier) {
    pPanel->SetSelected(!pPanel->Selected());
    if (pPanel->Selected()) pPanel->setFocus();
  } else if ((pModifiers & Qt::ShiftModifier) && fLastClickedPanel) {
    if (pPanel != fLastClickedPanel && pPanel->GetParentPanel() &&
        fLastClickedPanel->GetParentPanel() == pPanel->GetParentPanel()) {
      // SelectRange selects rows, and each selection overwrites fLastClickedPanel. The anchor is
      // therefore saved and put back, so the next Shift click extends from the same row.
      TExpressionPanel* anchor = fLastClickedPanel;
      SelectRange(pPanel->GetParentPanel(), anchor->Selected(), pPanel->Index(), anchor->Index());
      fLastClickedPanel = anchor;
    }
  } else if (!pPanel->Selected()) {
    ClearSelection();
    pPanel->SetSelected(true);
    pPanel->setFocus();
  }
}

// A plain release reduces the selection to the clicked row. PanelMouseDown leaves a row that is
// already selected alone, so several selected rows can be dragged by any of them; the reduction
// happens only when no drag took place.
void TExpressionBuilder::PanelMouseUp(TExpressionPanel* pPanel, Qt::MouseButton pButton,
                                      Qt::KeyboardModifiers pModifiers) {
  if (pButton != Qt::LeftButton || (pModifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) ||
      !pPanel->Selected())
    return;
  ClearSelection();
  pPanel->SetSelected(true);
  pPanel->setFocus();
}

// Rows between the two positions get pValue and the other rows of the group the opposite. From 1
// to 3 in a group of 5, true selects rows 1, 2 and 3 and deselects 0 and 4; the order of pA and pB
// does not matter.
void TExpressionBuilder::SelectRange(TExpressionPanel* pGroup, bool pValue, int pA, int pB) {
  const int low = std::min(pA, pB), high = std::max(pA, pB);
  for (TExpressionPanel* child : pGroup->ChildPanels()) {
    const int index = child->Index();
    child->SetSelected(index >= low && index <= high ? pValue : !pValue);
  }
}

void TExpressionBuilder::PanelEnter(TExpressionPanel* pPanel) {
  if (!Held(Qt::ControlModifier) && !Held(Qt::ShiftModifier)) {
    // The focus moving into one row of a larger selection must not reduce it, otherwise a command
    // for several rows would find only one.
    if (pPanel->Selected() && GetSelectedPanels().size() > 1) return;
    ClearSelection();
  }
  pPanel->SetSelected(true);
}

// Makes the row the anchor for Shift clicks and places the toolbar beside it. The root and groups
// with rows get no toolbar, as their right side is taken up by the child rows.
void TExpressionBuilder::PanelSelected(TExpressionPanel* pPanel) {
  fLastClickedPanel = pPanel;
  if (pPanel != fRootExpressionPanel && !(pPanel->IsMultiExpressionPanel() && pPanel->ChildPanelCount() > 0))
    PlaceContextualPanel(pPanel);
}

// Selects the row's whole group, itself and its siblings with all rows below them. The root has no
// siblings, so its own children are selected.
void TExpressionBuilder::SelectAllSubPanels(TExpressionPanel* pPanel) {
  TExpressionPanel* group = pPanel->GetParentPanel() ? pPanel->GetParentPanel() : pPanel;
  for (TExpressionPanel* child : group->ChildPanels())
    ForEachPanel(child, [](TExpressionPanel* p) { p->SetSelected(true); });
}

void TExpressionBuilder::mousePressEvent(QMouseEvent* pEvent) {
  QWidget::mousePressEvent(pEvent);
  ClearSelection();
  setFocus();
}

bool TExpressionBuilder::eventFilter(QObject* pWatched, QEvent* pEvent) {
  if (pEvent->type() == QEvent::MouseButtonPress && (pWatched == fContentGroupBox || pWatched == fScrollBox->viewport())) {
    ClearSelection();
    setFocus();
  } else if (pEvent->type() == QEvent::Leave && pWatched == fContextualOperationsPanel) {
    QMetaObject::invokeMethod(this, [this] { UpdateContextualPanelVisibility(); }, Qt::QueuedConnection);
  }
  // The event is only watched: the widget it was meant for still receives it.
  return QWidget::eventFilter(pWatched, pEvent);
}

// ---- Contextual toolbar and menu ------------------------------------------------------------

void TExpressionBuilder::PanelMouseEnter(TExpressionPanel* pPanel) {
  if (pPanel == fRootExpressionPanel || (pPanel->IsMultiExpressionPanel() && pPanel->ChildPanelCount() > 0)) return;
  fContextualMoreAction->setVisible(!pPanel->IsMultiExpressionPanel());
  PlaceContextualPanel(pPanel);
}

void TExpressionBuilder::PlaceContextualPanel(TExpressionPanel* pPanel) {
  fContextualPanel = pPanel;
  if (!pPanel || !fContextualOperationsPanel) return;
  // The position of the row is converted into coordinates of the builder, because the toolbar is a
  // child of the builder and the row may lie several groups deep in the scroll area.
  const QPoint origin = pPanel->mapTo(this, QPoint(0, 0));
  QWidget* last = pPanel->ValueEditor() ? pPanel->ValueEditor()
                  : pPanel->OperatorSelector() ? static_cast<QWidget*>(pPanel->OperatorSelector())
                                               : static_cast<QWidget*>(pPanel->TypeSelector());
  // The toolbar stands 6 scaled pixels behind the last control. A row without controls has no such
  // edge, so the place is estimated from the widths the controls will get.
  const int left = last ? last->geometry().right() + ScaleByPPI(this, 6)
                        : Scaled(this, fPanelSizeInformation.ExpressionTypeWidth + fPanelSizeInformation.OperatorWidth +
                                           fPanelSizeInformation.ValueWidth + 13);
  fContextualOperationsPanel->adjustSize();
  fContextualOperationsPanel->move(origin.x() + left,
                                   origin.y() + (pPanel->height() - fContextualOperationsPanel->height()) / 2);
  fContextualOperationsPanel->show();
  fContextualOperationsPanel->raise();
}

// Looks at where the pointer is now and hides the toolbar only if it is over neither the toolbar
// nor its row. Moving from the row to the toolbar thus keeps it open.
void TExpressionBuilder::UpdateContextualPanelVisibility() {
  if (!fContextualOperationsPanel || !fContextualOperationsPanel->isVisible()) return;
  const QPoint at = QCursor::pos();
  const bool overPanel = fContextualOperationsPanel->rect().contains(fContextualOperationsPanel->mapFromGlobal(at));
  const bool overRow = fContextualPanel && fContextualPanel->rect().contains(fContextualPanel->mapFromGlobal(at));
  if (!overPanel && !overRow) fContextualOperationsPanel->hide();
}

// The two actions are hidden for this menu only. exec returns when the menu has closed, and they
// must be visible again then because the button panel uses the same actions.
void TExpressionBuilder::PopupMenuAt(const QPoint& pAt, bool pShowAddAndDelete) {
  fAddNewAction->setVisible(pShowAddAndDelete);
  fDeleteAction->setVisible(pShowAddAndDelete);
  fPopupMenu->exec(pAt);
  fAddNewAction->setVisible(true);
  fDeleteAction->setVisible(true);
}

// ---- Editing commands -----------------------------------------------------------------------

void TExpressionBuilder::RememberForUndo() {
  fUndoTree = GetExpressionTree();
  fHasUndo = true;
  fUndoAction->setEnabled(true);
}

void TExpressionBuilder::Undo() {
  if (!fHasUndo) return;
  // Kept in a local variable because the member is overwritten with the present state before the
  // old one is shown.
  Ref<IExpression> before = fUndoTree;
  // Undo again brings the edit back.
  fUndoTree = GetExpressionTree();
  DeletePanel(fRootExpressionPanel);
  if (before) FillPanelFromExpression(before, fRootExpressionPanel);
  // With nothing to restore, the root gets an empty row again.
  if (fRootExpressionPanel->ChildPanelCount() == 0) {
    BeginUpdate();
    fRootExpressionPanel->SetExpression(Ref<IExpression>(Make<TExpressionAnd>().Get()));
    AddExpressionPanel(fRootExpressionPanel)->Initialize();
    EndUpdate();
  }
  RowChanged();
}

void TExpressionBuilder::AddNew() {
  RememberForUndo();
  // The place is worked out before the row is created, because AddExpressionPanel clears the
  // selection and selects the new row.
  TExpressionPanel* parent = GetInsertionParent();
  const auto selected = GetSelectedPanels();
  TExpressionPanel* first = selected.empty() ? nullptr : selected.front();
  TExpressionPanel* row = AddExpressionPanel(parent);
  // Behind a selected condition, so after index 2 comes 3; in a selected group, or in the root
  // when nothing is selected, the new row goes to the top.
  row->SetIndex(first && first != parent ? first->Index() + 1 : 0);
  row->Initialize();
  ClearSelection();
  row->SetSelected(true);
  row->setFocus();
  RowChanged();
}

void TExpressionBuilder::DeleteSelected() {
  const auto selected = GetSelectedPanels();
  if (selected.empty()) return;
  RememberForUndo();
  setUpdatesEnabled(false);
  try {
    // The selected rows lie in one group and none contains another, so no row is deleted twice. If
    // the root is selected, all of its rows are deleted and the root remains.
    for (TExpressionPanel* panel : selected) DeletePanel(panel);
  } catch (...) {
    setUpdatesEnabled(true);
    throw;
  }
  setUpdatesEnabled(true);
  // The root is not left without a row, so the user can go on with an empty one.
  if (fRootExpressionPanel->ChildPanelCount() == 0) {
    BeginUpdate();
    AddExpressionPanel(fRootExpressionPanel)->Initialize();
    EndUpdate();
  }
  RowChanged();
}

void TExpressionBuilder::MoveSelected(int pDelta) {
  auto selected = GetSelectedPanels();
  if (selected.empty() || selected.front() == fRootExpressionPanel) return;
  RememberForUndo();
  // Moving down starts with the last row. With b and c of a, b, c, d selected, moving b first
  // would swap it with c, and moving c would swap them back; from the end both advance and the
  // result is a, d, b, c.
  if (pDelta > 0) std::reverse(selected.begin(), selected.end());
  for (TExpressionPanel* panel : selected) {
    const int count = panel->GetParentPanel() ? panel->GetParentPanel()->ChildPanelCount() : 1;
    // A row at the end of its group stays there; the move does not carry it into another group.
    panel->SetIndex(pDelta < 0 ? std::max(0, panel->Index() - 1) : std::min(panel->Index() + 1, count - 1));
  }
  RowChanged();
}

// Puts the selected rows into a new And or Or group. For the root the whole filter becomes an
// operand of the new root operator; otherwise the new group takes the place of the first selected
// row.
void TExpressionBuilder::Combine(bool pAnd) {
  auto selected = GetSelectedPanels();
  if (selected.empty()) return;
  RememberForUndo();
  Ref<IExpression> group(pAnd ? static_cast<IExpression*>(Make<TExpressionAnd>().Get())
                              : static_cast<IExpression*>(Make<TExpressionOr>().Get()));
  if (selected.front() == fRootExpressionPanel) {
    // The former tree becomes the single operand of a root with the new operator.
    Ref<IExpression> old = fRootExpressionPanel->GetExpression();
    // Listed before the holder is added, so that the holder is not among the rows moved into it.
    const auto children = fRootExpressionPanel->ChildPanels();
    BeginUpdate();
    TExpressionPanel* holder = AddExpressionPanel(fRootExpressionPanel);
    // The holder takes the old operator; the rows move into it.
    holder->SetExpression(old ? old : Ref<IExpression>(Make<TExpressionAnd>().Get()));
    holder->Initialize();
    for (TExpressionPanel* child : children) {
      fRootExpressionPanel->RemoveChildPanel(child);
      holder->AddChildPanel(child);
      child->show();
    }
    // The root already has its controls, so the new operator is applied at once. Its rows are not
    // touched by this, as applying an expression does not create child rows.
    fRootExpressionPanel->SetExpression(group);
    EndUpdate();
    ClearSelection();
    RowChanged();
    return;
  }
  TExpressionPanel* parent = selected.front()->GetParentPanel();
  // Read before the rows leave the group, when the first one still has its place.
  const int index = selected.front()->Index();
  BeginUpdate();
  TExpressionPanel* row = AddExpressionPanel(parent);
  row->SetExpression(group);
  row->Initialize();
  for (TExpressionPanel* panel : selected) {
    parent->RemoveChildPanel(panel);
    row->AddChildPanel(panel);
    panel->show();
  }
  row->SetIndex(index);
  TExpressionPanel* fresh = nullptr;
  // A single row needs a partner to be combined with, so it gets an empty one, which is then
  // selected and focused for input. Two or more rows are operands enough.
  if (selected.size() < 2) {
    fresh = AddExpressionPanel(row);
    fresh->Initialize();
  }
  EndUpdate();
  ClearSelection();
  if (fresh) {
    fresh->SetSelected(true);
    fresh->setFocus();
  } else {
    row->SetSelected(true);
  }
  RowChanged();
}

void TExpressionBuilder::ToggleActive() {
  auto selected = GetSelectedPanels();
  if (selected.empty()) return;
  RememberForUndo();
  // All selected rows take the opposite of the state of the first, so a mixed selection ends up
  // uniform and is not inverted row by row.
  const bool value = !selected.front()->Active();
  for (TExpressionPanel* panel : selected) panel->SetActive(value);
  // SetSelected ignores a value that is already set, so each row is deselected first to run the
  // steps of a selection again.
  for (TExpressionPanel* panel : selected) {
    panel->SetSelected(false);
    panel->SetSelected(true);
  }
  RowChanged();
}

// Replaces each selected row by its negation, or the whole filter when nothing is selected. A row
// that is not complete has no expression to negate and is left as it is.
void TExpressionBuilder::NegateSelected() {
  auto selected = GetSelectedPanels();
  if (selected.empty()) selected = {fRootExpressionPanel};
  RememberForUndo();
  for (TExpressionPanel* panel : selected) {
    Ref<IExpression> e = panel->GetExpression();
    if (!e) continue;
    Ref<IExpression> negated = TExpressionHelper::CreateNegated(e);
    // Loading a group adds rows to those already there, so the old ones have to go first or the
    // group would hold both.
    if (Query<IMultiExpression>(negated))
      for (TExpressionPanel* child : panel->ChildPanels()) DeletePanel(child);
    FillPanelFromExpression(negated, panel);
    panel->SetSelected(true);
  }
  RowChanged();
}

// ---- Drag and drop --------------------------------------------------------------------------

void TExpressionBuilder::StartDrag(TExpressionPanel* pPanel) {
  // The root cannot be dragged, and a selected row that is being resized blocks the drag.
  const auto selected = GetSelectedPanels();
  if (selected.empty() || fRootExpressionPanel->Selected()) return;
  for (TExpressionPanel* panel : selected)
    if (panel->IsResizing()) return;
  auto* drag = new QDrag(pPanel);
  drag->setMimeData(CreateRowsMimeData());
  drag->setPixmap(pPanel->grab().scaledToWidth(std::min(pPanel->width(), 320)));
  drag->exec(Qt::MoveAction);
  // The drag may have ended over a row, whose marker would otherwise stay visible.
  ClearDragMarker();
}

QMimeData* TExpressionBuilder::CreateRowsMimeData() const {
  auto* data = new QMimeData;
  // The data only names the builder. The rows themselves are taken from the selection when the
  // drop is carried out.
  data->setData(kRowsMimeType, QByteArray::number(reinterpret_cast<quintptr>(this)));
  return data;
}

// A condition is its own target, and so is a group within its upper 32 pixels. Further down in a
// group the pointer may be in the narrow gap between two rows, which belongs to the group; probing
// a few pixels higher finds the row above the gap.
TExpressionPanel* TExpressionBuilder::DropTargetAt(TExpressionPanel* pTarget, const QPoint& pAt) const {
  if (pAt.y() <= 32 || !pTarget->IsMultiExpressionPanel()) return pTarget;
  // Between two rows of a group: the row just above the pointer.
  const QPoint probe = pTarget->mapToGlobal(pAt - QPoint(0, 3 + ScaleByPPI(pTarget, 3)));
  for (TExpressionPanel* child : pTarget->ChildPanels())
    if (QRect(child->mapToGlobal(QPoint(0, 0)), child->size()).contains(probe)) return child;
  return pTarget;
}

// Refuses to move the root, and refuses a target that is a moved row or lies inside one, since a
// group would then become a part of itself.
bool TExpressionBuilder::CanDrop(TExpressionPanel* pTarget) const {
  const auto moved = GetSelectedPanels();
  if (!pTarget || moved.empty()) return false;
  for (TExpressionPanel* panel : moved)
    if (panel == fRootExpressionPanel || IsInside(pTarget, panel)) return false;
  return true;
}

void TExpressionBuilder::PanelDragOver(TExpressionPanel* pSender, QDragMoveEvent* pEvent) {
  const QPoint at = pEvent->position().toPoint();
  // The old marker is removed before the target is determined, so at most one row shows a marker
  // even when the pointer changes rows.
  if (fDraggedOver) fDraggedOver->UpdateDragMarker(TDragMarkerState::DragLeave, 0);
  fDraggedOver = DropTargetAt(pSender, at);
  if (!CanDrop(fDraggedOver)) {
    pEvent->ignore();
    return;
  }
  pEvent->acceptProposedAction();
  // The event counts from the row that received it, while the marker needs the height within the
  // target, which may be a child of that row.
  fDraggedOver->UpdateDragMarker(TDragMarkerState::DragMove, fDraggedOver->mapFrom(pSender, at).y());
}

void TExpressionBuilder::ClearDragMarker() {
  if (fDraggedOver) fDraggedOver->UpdateDragMarker(TDragMarkerState::DragLeave, 0);
  fDraggedOver = nullptr;
}

void TExpressionBuilder::DropSelectedPanels(TExpressionPanel* pTarget, int pY) {
  if (!CanDrop(pTarget)) return;
  const auto moved = GetSelectedPanels();
  TExpressionPanel* destination;
  int position;
  // A group takes the rows in at its start or end, depending on the half in which they are
  // dropped. For a condition the same halves mean before or after it in its own group: with index
  // 2 and a height of 32, y 10 gives 2 and y 20 gives 3.
  if (pTarget->IsMultiExpressionPanel()) {
    destination = pTarget;
    position = pY <= pTarget->height() / 2 ? 0 : pTarget->ChildPanelCount();
  } else {
    destination = pTarget->GetParentPanel();
    position = pY <= pTarget->height() / 2 ? pTarget->Index() : pTarget->Index() + 1;
  }
  if (!destination) return;
  RememberForUndo();
  // The place among the rows that stay.
  const auto children = destination->ChildPanels();
  for (int i = 0; i < std::min<int>(position, static_cast<int>(children.size())); ++i)
    if (std::find(moved.begin(), moved.end(), children[static_cast<size_t>(i)]) != moved.end()) --position;
  // The focus leaving the moved rows must not take the selection with it.
  BeginUpdate();
  // All moved rows are taken out before the first is put back, so while they are inserted one
  // after the other the group holds only rows that stay or have arrived.
  for (TExpressionPanel* panel : moved)
    if (TExpressionPanel* group = panel->GetParentPanel()) group->RemoveChildPanel(panel);
  int index = position;
  for (TExpressionPanel* panel : moved) {
    destination->AddChildPanel(panel);
    panel->SetIndex(index++);
    panel->show();
  }
  EndUpdate();
  ClearSelection();
  for (TExpressionPanel* panel : moved) panel->SetSelected(true);
  RowChanged();
}

// ---- Transfer -------------------------------------------------------------------------------

void TExpressionBuilder::CopyToClipboard() {
  auto selected = GetSelectedPanels();
  if (selected.empty()) selected = {fRootExpressionPanel};
  // The container holds the selected rows side by side, so several rows can be copied without an
  // operator between them. ImportXmlString reads the same form.
  Ref<TContainerExpression> container = Make<TContainerExpression>();
  for (TExpressionPanel* panel : selected) {
    Ref<IExpression> e = panel == fRootExpressionPanel ? GetExpressionTree() : panel->GetExpression();
    // A row that cannot be read yet is not copied rather than copied as nothing.
    if (!e) {
      TDialog::ShowError(LoadResString("A selected filter is not complete and cannot be copied."),
                         TKivDialogType::dtError, TKivDialogButtons{TKivDialogButton::dbClose}, TKivDialogResult::drClose);
      return;
    }
    container->Add(e);
  }
  QApplication::clipboard()->setText(QString::fromStdString(container->ToXMLString()));
}

void TExpressionBuilder::PasteFromClipboard() {
  const std::string text = QApplication::clipboard()->text().toStdString();
  // The first 21 characters are just enough for the longer mark, which is exactly that long, and
  // lower case makes the test ignore the case of the tag. Text with neither beginning is taken as
  // a list of names, one per line.
  const std::string start = LowerCaseText(TrimLeft(text).substr(0, 21));
  if (start.starts_with("<?xml") || start.starts_with("<tcontainerexpression"))
    ImportXmlString(text, true);
  else
    ImportTextLines(text, true);
}

void TExpressionBuilder::ShowImportError() {
  TDialog::ShowError(LoadResString("Error reading file. Filters could not be imported."), TKivDialogType::dtError,
                     TKivDialogButtons{TKivDialogButton::dbClose}, TKivDialogResult::drClose);
}

// Reads filters from XML and either inserts them at the selection or shows them in place of the
// present ones. Everything that can be refused is tested before RememberForUndo, so a failed or
// declined import leaves the rows and the stored undo step alone.
bool TExpressionBuilder::ImportXmlString(const std::string& pText, bool pPaste) {
  std::string error;
  Ref<TContainerExpression> container = TContainerExpression::ReadFromXML(pText, error);
  if (!container) {
    TDialog::ShowError(LoadResString("Error reading file. Filters could not be imported."),
                       TDialog::EscapeText(error), TKivDialogType::dtError,
                       TKivDialogButtons{TKivDialogButton::dbClose}, TKivDialogResult::drClose, {});
    return false;
  }
  if (container->GetCount() == 0) {
    ShowImportError();
    return false;
  }
  if (TExpressionHelper::CountExpressions(Ref<IExpression>(container.Get())) > LargeImport && !ConfirmLargeImport())
    return false;
  RememberForUndo();
  if (pPaste) {
    InsertExpressions(Ref<IExpression>(container.Get()), GetInsertionParent());
  } else {
    for (const auto& item : container->SubExpressions()) ShowExpressionTree(item);
    RowChanged();
  }
  return true;
}

namespace {

// lstat looks at the entry itself, so a symbolic link whose target is missing still counts as
// existing. Any failure, such as a missing permission on the way, counts as nothing there.
bool NamesSomething(const std::string& pLine) {
  struct stat st {};
  return ::lstat(pLine.c_str(), &st) == 0;
}

// A line that names a path is compared with the item's path as it stands: where the pattern
// syntax would read something into it (alternatives, variables, the date, or "*" and "?" in a
// name that holds them), it must equal the path. Only a line that names nothing is a pattern: of
// the full path when it starts at the root, else of the name.
Ref<IExpression> LineCondition(const std::string& pLine) {
  // Take "/data/a*b": if it exists, the star is part of a name and the path must be equal. If
  // nothing has that name, the star alone does not demand equality, and the line becomes a pattern
  // for the full path.
  const bool rooted = TPath::IsRooted(pLine);
  const bool existing = rooted && NamesSomething(pLine);
  const bool path = existing || TPath::IsPath(pLine);
  const bool equal = existing ? pLine.find_first_of("*?<>|\";%$[") != std::string::npos
                              : path && pLine.find_first_of(";%$[") != std::string::npos;
  return Ref<IExpression>(
      Make<TStringExpression>(
          TStringExpressionParameters::Create(
              pLine, equal ? TStringOperator::Equals : TStringOperator::Matches,
              TViewTypeHelper::ToMetaData(path || rooted ? TViewType::vt_DisplayPath : TViewType::vt_Name), false,
              false, false))
          .Get());
}

// A line ends at CR, LF or the pair CR LF, which counts once. A break at the very end adds no
// empty line, while an empty line in the middle is kept and later skipped by ImportTextLines.
std::vector<std::string> SplitLines(const std::string& pText) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < pText.size(); ++i) {
    if (pText[i] != '\r' && pText[i] != '\n') continue;
    lines.push_back(pText.substr(start, i - start));
    if (pText[i] == '\r' && i + 1 < pText.size() && pText[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < pText.size()) lines.push_back(pText.substr(start));
  return lines;
}

} // namespace

// Turns each line that is not empty into a condition and joins them with Or, so an item passes
// when it fits any of the lines. The limit for the warning counts all lines, the empty ones
// included.
bool TExpressionBuilder::ImportTextLines(const std::string& pText, bool pPaste) {
  const std::vector<std::string> lines = SplitLines(pText);
  if (static_cast<int>(lines.size()) > LargeImport && !ConfirmLargeImport()) return false;
  if (lines.empty()) {
    ShowImportError();
    return false;
  }
  RememberForUndo();
  Ref<IExpression> group(Make<TExpressionOr>().Get());
  for (const std::string& line : lines)
    if (!line.empty()) group->OrWith(LineCondition(line));
  if (pPaste) {
    // InsertExpressions works through the operands of a container, so the group is wrapped in one.
    // It can then decide whether the Or is kept as a row or dissolved into a target that is an Or
    // itself.
    Ref<TContainerExpression> container = Make<TContainerExpression>();
    container->Add(group);
    InsertExpressions(Ref<IExpression>(container.Get()), GetInsertionParent());
  } else {
    ShowExpressionTree(group);
    RowChanged();
  }
  return true;
}

void TExpressionBuilder::InsertExpressions(const Ref<IExpression>& pContainer, TExpressionPanel* pTarget) {
  auto* container = dynamic_cast<TMultiExpression*>(pContainer.Get());
  if (!container || !pTarget) return;
  Ref<IKivProgressControl> progress = CreateLoadProgress();
  progress->SetMax(container->GetCount());
  progress->Show();
  // Read before any row is added, as it serves to compare the operator of the target with that of
  // the inserted groups.
  Ref<IExpression> targetExpression = pTarget->GetExpression();
  const auto before = pTarget->ChildPanels();
  BeginUpdate();
  try {
    for (const auto& item : container->SubExpressions()) {
      // A cancelled load keeps the rows inserted so far; Undo can take them back, as the callers
      // stored the tree before.
      if (progress->IsCancellationRequested()) break;
      auto* group = dynamic_cast<TMultiExpression*>(item.Get());
      // A group with the operator of the target is dissolved into it: an And of 3 conditions
      // pasted into an And gives 3 rows, pasted into an Or it gives one And row with 3 rows
      // inside.
      if (group && targetExpression && TBaseExpression::HaveSameType(item.Get(), targetExpression.Get())) {
        // The total grows by the operands found: one group with 3 operands raises it from 1 to 4,
        // which matches three steps for the operands and one for the group.
        progress->SetMax(progress->GetMax() + group->GetCount());
        for (const auto& sub : group->SubExpressions()) {
          if (progress->IsCancellationRequested()) break;
          FillPanelFromExpression(sub, AddExpressionPanel(pTarget));
          progress->StepIt(1, {}, {});
        }
      } else {
        FillPanelFromExpression(item, AddExpressionPanel(pTarget));
      }
      progress->StepIt(1, {}, {});
    }
  } catch (...) {
    // The update and the progress window are ended before the exception goes on, otherwise the
    // builder would report no further changes and the window would stay open.
    EndUpdate();
    progress->Close();
    throw;
  }
  EndUpdate();
  progress->Close();
  // An empty row the paste went into is not kept beside the pasted ones.
  for (TExpressionPanel* child : before) {
    // Only conditions that were there before the insertion are looked at, and the last remaining
    // row of the target is kept even if it is empty.
    if (child->IsMultiExpressionPanel() || pTarget->ChildPanelCount() < 2) continue;
    Ref<IExpression> e = child->GetExpression();
    if (!e || e->IsEmpty()) DeletePanel(child);
  }
  RowChanged();
}

bool TExpressionBuilder::ConfirmLargeImport() {
  TTaskDialogProperties dialog = TTaskDialogProperties::Question(
      LoadResString("Loading filters"),
      LoadResString("Importing a larger number of filter entries may cause noticeable delays and limited "
                    "responsiveness of the user interface. "));
  dialog.IconType = TKivDialogIcon::diWarning;
  dialog.CommonButtons = {};
  dialog.CustomButtons()->Clear();
  dialog.CustomButtons()->Add(TKivDialogButton::dbContinue);
  dialog.CustomButtons()->Add(TKivDialogButton::dbCancel);
  dialog.DefaultButton = mrContinue;
  // Anything but the Continue button, so also closing the dialog, counts as a refusal.
  return TDialog::ShowTaskDialog(dialog) == mrContinue;
}

Ref<IKivProgressControl> TExpressionBuilder::CreateLoadProgress() {
  return NewProgressControlWithStrings(
      TProgressDialogOptions{TProgressDialogOption::pdModal, TProgressDialogOption::pdAutoTime,
                             TProgressDialogOption::pdNoMinimize},
      TProgressDialogStrings::Create(LoadResString("Loading filters"), {}, {}, LoadResString("filters"), {}));
}

// Uses the same container form that ImportXmlString reads. If the root gives no expression, the
// container is written empty.
std::string TExpressionBuilder::ExportText() {
  Ref<TContainerExpression> container = Make<TContainerExpression>();
  if (Ref<IExpression> tree = GetExpressionTree()) container->Add(tree);
  return container->ToXMLString();
}

void TExpressionBuilder::ExportToFileName(const std::string& pFileName) {
  TOutputFile file(pFileName);
  try {
    file.Write(ExportText());
    // Committed only after the whole text has been written; on a failure the output is discarded
    // and the exception passed on to the caller, which shows it.
    file.Commit();
  } catch (...) {
    file.Discard();
    throw;
  }
}

void TExpressionBuilder::ExportToFile() {
  const std::string name = TInputQuery::PromptForFileNames(
      TFileFilters{TFileFilter::ffAllFiles, TFileFilter::ffText, TFileFilter::ffXml}, TFileFilter::ffXml, {},
      TFileDialogOptions{TFileDialogOption::fdoOverWritePrompt}, true, {});
  // An empty name means that no file was chosen.
  if (name.empty()) return;
  try {
    ExportToFileName(name);
  } catch (const std::exception& e) {
    TDialog::ShowError(e);
  }
}

// Reads the file and imports it in place of the present filter. A failure on the way is logged and
// shown and leaves the content empty, so it ends like an empty file, with false and the rows
// unchanged.
bool TExpressionBuilder::ImportFromFileName(const std::string& pFileName) {
  std::string content;
  try {
    struct stat status {};
    // stat follows symbolic links, so a link to a regular file is accepted and the size tested is
    // that of the target.
    if (::stat(pFileName.c_str(), &status) != 0) throw EOSError::FromErrno(errno, pFileName);
    // Nothing but a file of a size a filter can have is read: no device, FIFO or huge file.
    if (!S_ISREG(status.st_mode) || static_cast<uint64_t>(status.st_size) > MaxXMLFileSize)
      throw EInvalidArgumentValue("pFileName", pFileName, LoadResString("The file is no filter file."));
    content = TFile::ReadAllText(pFileName);
  } catch (const std::exception& e) {
    TDebug::LogException(e);
    TDialog::ShowError(e);
    content.clear();
  }
  if (content.empty()) {
    ShowImportError();
    return false;
  }
  // Here the extension decides how the text is read, whereas a paste has to judge by the beginning
  // of the text.
  if (TFile::HasExtension(pFileName, ".xml")) return ImportXmlString(content, false);
  return ImportTextLines(content, false);
}

void TExpressionBuilder::ImportFromFileActionExecute() {
  TKivSaveDialogProperties properties = TKivSaveDialogProperties::Create(
      LoadResString("Open"), TFileFilters{TFileFilter::ffAllFiles, TFileFilter::ffText, TFileFilter::ffXml},
      TFileFilter::ffXml);
  if (!TKIVCheckBoxOpenDialog::ShowCheckBoxDialog(this, properties, nullptr)) return;
  ImportFromFileName(properties.FileName);
}

} // namespace kiv
