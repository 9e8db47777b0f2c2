#include "Kiv.UI.ExpressionBuilder.h"

#include "Kiv.Exceptions.h"
#include "Kiv.GlobalOptions.h"
#include "Kiv.Expressions.Content.h"
#include "Kiv.Expressions.Helper.h"
#include "Kiv.Expressions.MetaData.h"
#include "Kiv.Expressions.Permissions.h"
#include "Kiv.Expressions.Strings.h"
#include "Kiv.Resources.h"
#include "Kiv.StringUtils.h"
#include "Kiv.UI.ComboBox.h"
#include "Kiv.UI.Controls.h"
#include "Kiv.UI.Dialogs.h"
#include "Kiv.UI.ExpressionBuilder.Controls.h"
#include "Kiv.UI.IntervalPicker.h"
#include "Kiv.UI.SpinEdit.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <typeinfo>

namespace kiv {

Ref<IColumnManager> TExpressionBuilder::ColumnManager;
std::function<bool(QWidget*, const Ref<IColumnManager>&, TShellColumnId&)> TExpressionBuilder::ColumnChooser;

// The value of a permission condition: the account, with the rights and inheritance it had.
class TPermissionValueEdit : public QLineEdit {
public:
  explicit TPermissionValueEdit(QWidget* pParent) : QLineEdit(pParent) {
    setObjectName("PermissionValueEdit");
    setPlaceholderText("User or group");
  }
  TPermissionSetting GetValue() const {
    TPermissionSetting value = fValue;
    value.Username = text().toStdString();
    return value;
  }
  void SetValue(const TPermissionSetting& pValue) {
    fValue = pValue;
    setText(QString::fromStdString(pValue.Username));
  }

private:
  TPermissionSetting fValue;
};

namespace {

template <class T>
const TRttiClass* ClassOf() {
  return TRttiRegistry::FindClass(typeid(T));
}

template <class T>
bool Derives(const TRttiClass* pClass) {
  const TRttiClass* base = ClassOf<T>();
  return pClass && base && (pClass == base || pClass->InheritsFrom(base));
}

QColor FromBgr(uint32_t pColor) { return QColor(pColor & 0xFF, (pColor >> 8) & 0xFF, (pColor >> 16) & 0xFF); }

bool IsDark(const QWidget* pWidget) { return pWidget->palette().color(QPalette::Window).lightness() < 128; }

QColor SelectionColor(const QWidget* pWidget) {
  QColor c = pWidget->palette().color(QPalette::Highlight);
  c.setAlpha(70);
  return c;
}

// The shared widths are 96-dpi values for the classic dialog font, whose characters average 5
// pixels; the controls take them in proportion to their own font, so that captions fit alike.
double WidthFactor(const QWidget* pWidget) {
  return std::max(1.0, QFontMetricsF(pWidget->font()).averageCharWidth() / 5.0);
}
int Scaled(const QWidget* pWidget, int pValue) { return static_cast<int>(std::lround(pValue * WidthFactor(pWidget))); }
int Unscaled(const QWidget* pWidget, int pValue) { return static_cast<int>(std::lround(pValue / WidthFactor(pWidget))); }

constexpr int kFirstRows = 20;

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
  setObjectName("ExpressionPanel");
  fLayout = new QHBoxLayout(this);
  fLayout->setContentsMargins(3, 3, 3, 3);
  fLayout->setSpacing(3);
  fLayout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setMinimumHeight(32);
  setMinimumWidth(pPanelSizeInformation.ExpressionTypeWidth + pPanelSizeInformation.OperatorWidth +
                  pPanelSizeInformation.ValueWidth + 66);
  setMouseTracking(true);
  setContextMenuPolicy(Qt::DefaultContextMenu);
}

TExpressionPanel::~TExpressionPanel() { SetExpressionPanelConfiguration(nullptr); }

void TExpressionPanel::SetExpressionPanelConfiguration(const Ref<IExpressionPanelConfiguration>& pValue) {
  if (pValue.Get() == fConfiguration.Get()) return;
  if (fConfiguration) fConfiguration->RemoveOnChange(fConfigurationToken);
  fConfiguration = pValue;
  fConfigurationToken = 0;
  if (fConfiguration)
    fConfigurationToken = fConfiguration->AddOnChange([this](void* pSender) {
      if (pSender != this && fExpressionTypeSelection) LoadExpressionTypes();
    });
  if (fExpressionTypeSelection) LoadExpressionTypes();
}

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
    background = IsDark(this) ? palette().color(QPalette::Window) : FromBgr(0x00F7F6F5);
    border = IsDark(this) ? QColor(Qt::gray) : FromBgr(0x00F7F6F5).darker(114);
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
  if (fDragPosition >= 0) {
    const int left = fExpressionTypeSelection ? fExpressionTypeSelection->x() : 0;
    painter.fillRect(QRect(left, fDragPosition, width() - left, 2), Qt::black);
  }
}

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

void TExpressionPanel::CreateSubControls() {
  if (fSubControlsInitialized) return;
  if (ShowCheckbox) {
    fCheckbox = new QCheckBox(this);
    fCheckbox->setObjectName("EnableCheckBox");
    fCheckbox->setChecked(fActive);
    fCheckbox->setVisible(fSelected);
    fLayout->insertWidget(0, fCheckbox, 0, Qt::AlignTop);
    QObject::connect(fCheckbox, &QCheckBox::clicked, this, [this](bool pOn) { SetActive(pOn); });
  }
  fExpressionTypeSelection = new TExpressionTypeSelector(this);
  fExpressionTypeSelection->hide();
  fLayout->addWidget(fExpressionTypeSelection, 0, Qt::AlignTop);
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
  fSubControlsInitialized = true;
  UpdateSubControls();
  fLastSelectedExpressionType = fExpressionTypeSelection->SelectedComboItem();
  if (fCachedExpression) ApplyCachedExpression();
  UpdateActiveAppearance();
  UpdateValidityMark();
}

void TExpressionPanel::LoadExpressionTypes() {
  if (!fExpressionTypeSelection || !fConfiguration) return;
  Ref<IExpressionType> current = fExpressionTypeSelection->SelectedComboItem();
  fExpressionTypeSelection->Clear();
  TExpressionTypeList& list = fConfiguration->SupportedExpressionTypes();
  if (current) {
    bool listed = false;
    for (const auto& item : list.Items())
      if (item->GetDisplayName() == current->GetDisplayName()) listed = true;
    if (!listed) list.Add(current);
  }
  fExpressionTypeSelection->AddItems(list.Items(), fConfiguration->GetSupportedExpressionTypesDisplayNames());
  QSignalBlocker block(fExpressionTypeSelection);
  if (current) fExpressionTypeSelection->setCurrentIndex(fExpressionTypeSelection->IndexOfComboItem(current));
  else {
    const int index = fConfiguration->GetDefaultExpressionTypeIndex();
    fExpressionTypeSelection->setCurrentIndex(index >= 0 && index < list.Count() ? index : (list.Count() ? 0 : -1));
  }
  fExpressionTypeSelection->setMaxVisibleItems(std::max(1, list.Count()));
}

void TExpressionPanel::ExpressionTypeSelectionChange() {
  if (!fExpressionTypeSelection || fExpressionTypeSelection->IsDroppedDown()) return;
  fExpressionTypeSelection->setToolTip(fExpressionTypeSelection->currentText());
  Ref<IExpressionType> entry = fExpressionTypeSelection->SelectedComboItem();
  if (entry && dynamic_cast<TExpressionTypeOther*>(entry.Get())) {
    {
      QSignalBlocker block(fExpressionTypeSelection);
      fExpressionTypeSelection->setCurrentIndex(-1);
    }
    if (fBuilder->GetAvailableExpressions() == TAvailableExpressions::All) {
      SelectOtherExpressionType();
    } else {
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
  if (entry && entry->GetDisplayName() == TExpressionTypeDummy::SeparatorText()) {
    RestoreLastExpressionType();
    return;
  }
  // The user replaces a condition the row could not show by one of its own.
  if (entry && fUnsupportedExpression) {
    fUnsupportedExpression = nullptr;
    fLastSelectedExpressionType = nullptr;
  }
  if (entry.Get() != fLastSelectedExpressionType.Get()) UpdateSubControls();
  DoChange();
  if (entry) fLastSelectedExpressionType = entry;
}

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
  fConfiguration->NotifyChange(this);
  LoadExpressionTypes();
  fExpressionTypeSelection->SetSelectedComboItem(created);
}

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

void TExpressionPanel::UpdateSubControls() {
  if (!fSubControlsInitialized || !fExpressionTypeSelection) return;
  Ref<IExpressionType> entry = fExpressionTypeSelection->SelectedComboItem();
  if (!entry) return;
  const bool group = Derives<TMultiExpression>(entry->GetExpressionClass());
  if (!group && fChildPanelArea) MakeConditionPanel();
  else if (group && !fChildPanelArea) MakeGroupPanel();
  else if (!group) MakeConditionPanel();
  CreateOperatorSelection(entry);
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

void TExpressionPanel::MakeGroupPanel() {
  if (fChildPanelArea) return;
  fIsMultiExpressionPanel = true;
  if (fExpressionTypeSelection) {
    const QFontMetrics metrics(fExpressionTypeSelection->font());
    const int width = std::max(metrics.horizontalAdvance(QString::fromStdString(LoadResString("And"))),
                               metrics.horizontalAdvance(QString::fromStdString(LoadResString("Or")))) + 32;
    fExpressionTypeSelection->setFixedWidth(width);
  }
  if (fOperatorSelection) {
    delete fOperatorSelection;
    fOperatorSelection = nullptr;
  }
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
  fAddNewButton->setIcon(QIcon::fromTheme("list-add"));
  fAddNewButton->setFlat(true);
  fAddNewButton->setFocusPolicy(Qt::TabFocus);
  fChildLayout->addWidget(fAddNewButton, 0, Qt::AlignLeft);
  QObject::connect(fAddNewButton, &QPushButton::clicked, this, [this] {
    if (OnAddNewButtonClicked) OnAddNewButtonClicked(this);
  });
  update();
}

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
  if (pType->GetExpressionClass() == ClassOf<TFileContentExpression>())
    fOperatorSelection->AddOptions({TStringOperatorOption::CaseSensitive, TStringOperatorOption::WholeWord});
}

void TExpressionPanel::CreateValueSelection(const Ref<IExpressionType>& pType) {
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
    fPermissionValueSelection = new TPermissionValueEdit(this);
    editor = fPermissionValueSelection;
    break;
  }
  }
  fCurrentValueSelection = editor;
  if (editor) {
    editor->hide();
    editor->setFixedWidth(Scaled(this, fPanelSizeInformation.ValueWidth));
    editor->setFixedHeight(fExpressionTypeSelection->sizeHint().height());
    const int at = fOperatorSelection ? fLayout->indexOf(fOperatorSelection) + 1
                                      : fLayout->indexOf(fExpressionTypeSelection) + 1;
    fLayout->insertWidget(at, editor, 0, Qt::AlignTop);
  }
  if (fErrorLabel && fLayout->indexOf(fErrorLabel) < 0) fLayout->addWidget(fErrorLabel, 1, Qt::AlignVCenter);
}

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
  UpdateRegExValidation();
  UpdateValidityMark();
  DoChange();
}

void TExpressionPanel::DoChange() {
  if (OnChange && !fCachedExpression && fUpdating == 0) OnChange(this);
}

std::string TExpressionPanel::ValidationError() {
  if (!fSubControlsInitialized) return {};
  if (fExpressionTypeSelection->SelectedComboItem() == nullptr) return LoadResString("Choose a kind of filter.");
  if (fOperatorSelection && !fOperatorSelection->IsRecognised())
    return FormatPlaceholders1(LoadResString("\"{0}\" is no operator of this filter."), fOperatorSelection->GetText());
  if (fOperatorSelection && !fOperatorSelection->GetSelectedOperator()) return LoadResString("Choose an operator.");
  if (fComboboxValueSelection && fComboboxValueSelection->currentIndex() < 0)
    return LoadResString("Choose one of the offered values.");
  if (fTextValueSelection && fTextValueSelection->GetAutoValidateRegEx() && !fTextValueSelection->IsValid()) {
    const std::string detail = fTextValueSelection->toolTip().toStdString();
    return detail.empty() ? LoadResString("The value is no valid regular expression.") : detail;
  }
  return {};
}

bool TExpressionPanel::IsValid() {
  if (!fSubControlsInitialized) return static_cast<bool>(fCachedExpression);
  if (fUnsupportedExpression) return true;
  if (fExpressionTypeSelection->IsDroppedDown()) return false;
  return ValidationError().empty();
}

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

Ref<IExpression> TExpressionPanel::GetExpression() {
  if (fCachedExpression) return fCachedExpression;
  if (fUnsupportedExpression) return fUnsupportedExpression;
  if (!IsValid()) return nullptr;
  Ref<IOperator> op = fOperatorSelection ? fOperatorSelection->GetSelectedOperator() : nullptr;
  const TStringOperatorOptions options = fOperatorSelection ? fOperatorSelection->GetSelectedOptions()
                                                            : TStringOperatorOptions{};
  Ref<IExpressionType> entry = fExpressionTypeSelection->SelectedComboItem();
  Ref<IExpression> result;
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
  if (Ref<IMultiExpression> multi = Query<IMultiExpression>(result))
    for (TExpressionPanel* child : ChildPanels())
      if (child->IsValid())
        if (Ref<IExpression> sub = child->GetExpression()) multi->Add(sub);
  result->SetActive(fActive);
  return result;
}

void TExpressionPanel::SetExpression(const Ref<IExpression>& pExpression) {
  fCachedExpression = pExpression;
  if (fSubControlsInitialized) ApplyCachedExpression();
}

bool TExpressionPanel::IsMultiExpressionPanel() const {
  if (fSubControlsInitialized) return fIsMultiExpressionPanel;
  return fCachedExpression && Query<IMultiExpression>(fCachedExpression);
}

void TExpressionPanel::EnsureExpressionTypeSupported(const Ref<IExpressionType>& pType) {
  if (!fConfiguration) return;
  TExpressionTypeList& list = fConfiguration->SupportedExpressionTypes();
  for (const auto& item : list.Items())
    if (item->Equals(pType)) return;
  list.Add(pType);
  fConfiguration->NotifyChange(this);
  LoadExpressionTypes();
}

void TExpressionPanel::SetOperatorCaption(const std::string& pCaption, TStringOperatorOptions pOptions) {
  if (!fOperatorSelection) return;
  fOperatorSelection->SetText(pCaption);
  fOperatorSelection->ApplyOptions(pOptions);
  OperatorSelectionChange();
}

void TExpressionPanel::ApplyCachedExpression() {
  if (!fCachedExpression) return;
  Ref<IExpression> expression = fCachedExpression;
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
    if (!entry) entry = TExpressionTypeSets::CreateExpressionTypeForColumn(meta->GetMetaData());
    if (Query<IStringExpression>(expression) && !Derives<TStringExpression>(entry->GetExpressionClass()))
      entry = Make<TExpressionTypeMetaDataString>(meta->GetMetaData(), nullptr);
  } else if (Query<IPermissionsExpression>(expression)) {
    for (const auto& item : all)
      if (item->GetExpressionClass() == ClassOf<TPermissionExpression>()) entry = item;
  }
  if (!entry)
    throw ENotSupportedException("Expression type is not supported in the current configuration: " +
                                 expression->ToXMLString());
  EnsureExpressionTypeSupported(entry);
  fExpressionTypeSelection->SetSelectedComboItem(entry);
  Ref<INegatable> negatable = Query<INegatable>(expression);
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
  ChangeActive(expression->GetActive(), false);
  UpdateValidityMark();
}

// ---- Groups ---------------------------------------------------------------------------------

TExpressionPanel* TExpressionPanel::GetParentPanel() const {
  QWidget* area = parentWidget();
  return area ? dynamic_cast<TExpressionPanel*>(area->parentWidget()) : nullptr;
}

void TExpressionPanel::AddChildPanel(TExpressionPanel* pChildPanel) {
  CreateSubControls();
  MakeGroupPanel();
  pChildPanel->fLevel = fLevel + 1;
  fChildLayout->insertWidget(fChildLayout->indexOf(fAddNewButton), pChildPanel, 0, Qt::AlignLeft);
  if (pChildPanel->Active() != fActive) CheckActiveState();
}

void TExpressionPanel::RemoveChildPanel(TExpressionPanel* pChildPanel) {
  if (!fChildLayout) return;
  fChildLayout->removeWidget(pChildPanel);
  pChildPanel->setParent(nullptr);
  pChildPanel->fLevel = -1;
  if (ChildPanelCount() == 0) SetActive(true);
  else if (pChildPanel->Active() == fActive) CheckActiveState();
}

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

void TExpressionPanel::CheckActiveState() {
  const auto children = ChildPanels();
  bool any = children.empty();
  for (TExpressionPanel* child : children) any = any || child->Active();
  ChangeActive(any, false);
}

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
  if (pValue && OnSelect) OnSelect(this);
  update();
}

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
  if (pEvent->button() != Qt::LeftButton) return;
  if (!IsMultiExpressionPanel())
    fResizingSubControl = CheckMouseOverResizeArea(pEvent->position().toPoint().x(), pEvent->position().toPoint().y());
  if (!fResizingSubControl && OnClicked) OnClicked(this, pEvent->modifiers());
  pEvent->accept();
}

void TExpressionPanel::mouseMoveEvent(QMouseEvent* pEvent) {
  QWidget::mouseMoveEvent(pEvent);
  if (fIsMultiExpressionPanel) return;
  const QPoint at = pEvent->position().toPoint();
  if (!fResizingSubControl) {
    setCursor(CheckMouseOverResizeArea(at.x(), at.y()) ? Qt::SplitHCursor : Qt::PointingHandCursor);
    return;
  }
  const int minimum = fResizingSubControl == fCurrentValueSelection ? 75 : 50;
  fResizingSubControl->setFixedWidth(std::max(minimum, at.x() - fResizingSubControl->x()));
}

void TExpressionPanel::mouseReleaseEvent(QMouseEvent* pEvent) {
  QWidget::mouseReleaseEvent(pEvent);
  if (pEvent->button() != Qt::LeftButton) return;
  if (fResizingSubControl) {
    TPanelSizeInformation size = fPanelSizeInformation;
    size.ExpressionTypeWidth = Unscaled(this, fExpressionTypeSelection->width());
    if (fOperatorSelection) size.OperatorWidth = Unscaled(this, fOperatorSelection->width());
    if (fCurrentValueSelection) size.ValueWidth = Unscaled(this, fCurrentValueSelection->width());
    fPanelSizeInformation = size;
    if (OnPanelSizeInformationChanged) OnPanelSizeInformationChanged(this, size);
  }
  fResizingSubControl = nullptr;
}

void TExpressionPanel::SetPanelSizeInformation(const TPanelSizeInformation& pValue) {
  fPanelSizeInformation = pValue;
  if (fIsMultiExpressionPanel || !fSubControlsInitialized) return;
  if (pValue.ExpressionTypeWidth > 0) fExpressionTypeSelection->setFixedWidth(Scaled(this, pValue.ExpressionTypeWidth));
  if (fOperatorSelection && pValue.OperatorWidth > 0) fOperatorSelection->setFixedWidth(Scaled(this, pValue.OperatorWidth));
  if (fCurrentValueSelection && pValue.ValueWidth > 0)
    fCurrentValueSelection->setFixedWidth(Scaled(this, pValue.ValueWidth));
}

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

  // Changed options may change what rows offer (the file groups): every row reads its entry again.
  if (Ref<TKivGlobalOptions> options = TKivGlobalOptions::Instance()) {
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
  delete fScrollBox->takeWidget();
}

void TExpressionBuilder::CreateActions() {
  auto make = [this](const char* pName, const std::string& pCaption, const std::string& pHint, const char* pIcon,
                     QKeySequence pKey, std::function<void()> pExecute) {
    auto* action = new QAction(QIcon::fromTheme(pIcon), QString::fromStdString(pCaption), this);
    action->setObjectName(pName);
    action->setToolTip(QString::fromStdString(pHint));
    action->setStatusTip(QString::fromStdString(pHint));
    if (!pKey.isEmpty()) {
      action->setShortcut(pKey);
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
                           PreparePopupMenu();
                           fAddNewAction->setVisible(false);
                           fDeleteAction->setVisible(false);
                           fPopupMenu->exec(fButtonPanel->mapToGlobal(QPoint(fButtonPanel->width() - 25, 25)));
                           fAddNewAction->setVisible(true);
                           fDeleteAction->setVisible(true);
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
           "edit-copy", {}, [this] { CopyToClipboard(); });
  fPasteFromClipboardAction =
      make("PasteFromClipboardAction", LoadResString("Paste from clipboard"),
           LoadResString("Pastes filters from an XML string representation in the clipboard"), "edit-paste", {},
           [this] { PasteFromClipboard(); });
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
  fPopupMenu->addAction(fNegateAction);
  QObject::connect(fPopupMenu, &QMenu::aboutToShow, this, [this] { PreparePopupMenu(); });
  setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(this, &QWidget::customContextMenuRequested, this,
                   [this](const QPoint& pAt) { fPopupMenu->popup(mapToGlobal(pAt)); });
}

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

void TExpressionBuilder::SetAvailableExpressions(TAvailableExpressions pValue) {
  if (fSetChosen && pValue == fAvailableExpressions) return;
  Ref<IExpression> tree = fRootExpressionPanel ? GetExpressionTree() : nullptr;
  fAvailableExpressions = pValue;
  fSetChosen = true;
  TExpressionTypeList& list = fExpressionPanelConfiguration->SupportedExpressionTypes();
  list.Clear();
  list.AddRange(TExpressionTypeSets::ForSet(pValue));
  list.Sort();
  if (!fRootExpressionPanel) return;
  fExpressionPanelConfiguration->NotifyChange(this);
  if (!IsUpdating()) ShowExpressionTree(tree);
}

TExpressionPanel* TExpressionBuilder::AddExpressionPanel(TExpressionPanel* pParent) {
  auto* panel = new TExpressionPanel(this, fPanelSizeInformation);
  panel->OnChange = [this](TExpressionPanel*) { RowChanged(); };
  panel->OnClicked = [this](TExpressionPanel* pPanel, Qt::KeyboardModifiers pModifiers) {
    PanelClicked(pPanel, pModifiers);
  };
  panel->OnAddNewButtonClicked = [this](TExpressionPanel* pPanel) {
    ClearSelection();
    pPanel->SetSelected(false);
    TExpressionPanel* row = AddExpressionPanel(pPanel);
    row->Initialize();
    RowChanged();
  };
  panel->OnPanelSizeInformationChanged = [this](TExpressionPanel*, const TPanelSizeInformation& pValue) {
    ApplyPanelSizeInformation(pValue);
  };
  panel->ShowCheckbox = ShowCheckboxes;
  if (pParent) {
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

void TExpressionBuilder::ApplyPanelSizeInformation(const TPanelSizeInformation& pValue) {
  fPanelSizeInformation = pValue;
  ForEachPanel(fRootExpressionPanel, [&](TExpressionPanel* p) { p->SetPanelSizeInformation(pValue); });
}

void TExpressionBuilder::RowChanged() {
  if (OnChange && !IsUpdating()) OnChange(this);
}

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

TExpressionPanel* TExpressionBuilder::GetInsertionParent() const {
  const auto selected = GetSelectedPanels();
  if (selected.empty()) return fRootExpressionPanel;
  TExpressionPanel* first = selected.front();
  if (first == fRootExpressionPanel || first->IsMultiExpressionPanel()) return first;
  return first->GetParentPanel() ? first->GetParentPanel() : fRootExpressionPanel;
}

void TExpressionBuilder::PanelClicked(TExpressionPanel* pPanel, Qt::KeyboardModifiers pModifiers) {
  if (pModifiers & Qt::ControlModifier) {
    pPanel->SetSelected(!pPanel->Selected());
  } else if ((pModifiers & Qt::ShiftModifier) && fLastClickedPanel &&
             fLastClickedPanel->GetParentPanel() == pPanel->GetParentPanel() && pPanel->GetParentPanel()) {
    ClearSelection();
    const int a = fLastClickedPanel->Index(), b = pPanel->Index();
    const auto siblings = pPanel->GetParentPanel()->ChildPanels();
    for (int i = std::min(a, b); i <= std::max(a, b); ++i) siblings[static_cast<size_t>(i)]->SetSelected(true);
    return;
  } else {
    ClearSelection();
    pPanel->SetSelected(true);
  }
  fLastClickedPanel = pPanel;
  setFocus();
}

void TExpressionBuilder::DeletePanel(TExpressionPanel* pPanel) {
  const auto children = pPanel->ChildPanels();
  for (TExpressionPanel* child : children) DeletePanel(child);
  if (pPanel == fRootExpressionPanel) return;
  if (TExpressionPanel* parent = pPanel->GetParentPanel()) parent->RemoveChildPanel(pPanel);
  if (fLastClickedPanel == pPanel) fLastClickedPanel = nullptr;
  delete pPanel;
}

Ref<IExpression> TExpressionBuilder::GetExpressionTree() {
  Ref<IExpression> result = fRootExpressionPanel->GetExpression();
  if (Ref<IMultiExpression> multi = Query<IMultiExpression>(result)) multi->Flatten(false);
  return result;
}

void TExpressionBuilder::SetExpressionTree(const Ref<IExpression>& pTree) { ShowExpressionTree(pTree); }

void TExpressionBuilder::ShowExpressionTree(const Ref<IExpression>& pTree) {
  Ref<IExpression> current = GetExpressionTree();
  if (current && pTree && current->Equals(pTree)) return;
  Ref<IExpression> shown = pTree;
  if (shown && !Query<IMultiExpression>(shown)) {
    Ref<IExpression> group(Make<TExpressionAnd>().Get());
    shown = group->AndWith(pTree);
  }
  DeletePanel(fRootExpressionPanel);
  if (shown) FillPanelFromExpression(shown, fRootExpressionPanel);
  else {
    BeginUpdate();
    fRootExpressionPanel->SetExpression(Ref<IExpression>(Make<TExpressionAnd>().Get()));
    AddExpressionPanel(fRootExpressionPanel)->Initialize();
    EndUpdate();
  }
}

void TExpressionBuilder::LoadInto(const Ref<IExpression>& pExpression, TExpressionPanel* pPanel) {
  pPanel->SetExpression(pExpression);
  if (Ref<IMultiExpression> multi = Query<IMultiExpression>(pExpression)) {
    auto* group = dynamic_cast<TMultiExpression*>(multi.Get());
    const TExpressions subs = group ? group->SubExpressions() : TExpressions{};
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

void TExpressionBuilder::FillPanelFromExpression(const Ref<IExpression>& pExpression, TExpressionPanel* pPanel) {
  BeginUpdate();
  setUpdatesEnabled(false);
  try {
    // The group rows show at once; they pass their own expression on to nothing but their type.
    LoadInto(pExpression, pPanel);
    pPanel->Initialize();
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

// ---- Editing commands -----------------------------------------------------------------------

void TExpressionBuilder::AddNew() {
  TExpressionPanel* parent = GetInsertionParent();
  TExpressionPanel* row = AddExpressionPanel(parent);
  row->Initialize();
  RowChanged();
}

void TExpressionBuilder::DeleteSelected() {
  const auto selected = GetSelectedPanels();
  TExpressionPanel* parent = selected.empty() ? nullptr : selected.front()->GetParentPanel();
  for (TExpressionPanel* panel : selected) DeletePanel(panel);
  if (parent && parent != fRootExpressionPanel && parent->ChildPanelCount() == 0) {
    parent->SetSelected(true);
  } else if (fRootExpressionPanel->ChildPanelCount() == 0) {
    BeginUpdate();
    AddExpressionPanel(fRootExpressionPanel)->Initialize();
    EndUpdate();
  }
  RowChanged();
}

void TExpressionBuilder::MoveSelected(int pDelta) {
  auto selected = GetSelectedPanels();
  if (selected.empty() || selected.front() == fRootExpressionPanel) return;
  if (pDelta > 0) std::reverse(selected.begin(), selected.end());
  for (TExpressionPanel* panel : selected) panel->SetIndex(panel->Index() + pDelta);
  RowChanged();
}

void TExpressionBuilder::Combine(bool pAnd) {
  auto selected = GetSelectedPanels();
  if (selected.empty() || selected.front() == fRootExpressionPanel) {
    AddNew();
    return;
  }
  TExpressionPanel* parent = selected.front()->GetParentPanel();
  const int at = selected.front()->Index();
  Ref<IExpression> group(pAnd ? static_cast<IExpression*>(Make<TExpressionAnd>().Get())
                              : static_cast<IExpression*>(Make<TExpressionOr>().Get()));
  auto* multi = dynamic_cast<TMultiExpression*>(group.Get());
  for (TExpressionPanel* panel : selected)
    if (Ref<IExpression> e = panel->GetExpression()) multi->Add(e);
  for (TExpressionPanel* panel : selected) DeletePanel(panel);
  BeginUpdate();
  TExpressionPanel* row = AddExpressionPanel(parent);
  FillPanelFromExpression(group, row);
  TExpressionPanel* fresh = AddExpressionPanel(row);
  fresh->Initialize();
  row->SetIndex(at);
  EndUpdate();
  ClearSelection();
  fresh->SetSelected(true);
  RowChanged();
}

void TExpressionBuilder::ToggleActive() {
  auto selected = GetSelectedPanels();
  if (selected.empty()) selected = {fRootExpressionPanel};
  const bool value = !selected.front()->Active();
  for (TExpressionPanel* panel : selected) panel->SetActive(value);
  RowChanged();
}

void TExpressionBuilder::NegateSelected() {
  auto selected = GetSelectedPanels();
  if (selected.empty()) selected = {fRootExpressionPanel};
  if (selected.front() == fRootExpressionPanel) {
    ShowExpressionTree(TExpressionHelper::CreateNegated(GetExpressionTree()));
    RowChanged();
    return;
  }
  for (TExpressionPanel* panel : selected) {
    Ref<IExpression> e = panel->GetExpression();
    if (!e) continue;
    TExpressionPanel* parent = panel->GetParentPanel();
    const int at = panel->Index();
    DeletePanel(panel);
    BeginUpdate();
    TExpressionPanel* row = AddExpressionPanel(parent);
    FillPanelFromExpression(TExpressionHelper::CreateNegated(e), row);
    row->SetIndex(at);
    EndUpdate();
    row->SetSelected(true);
  }
  RowChanged();
}

void TExpressionBuilder::CopyToClipboard() {
  auto selected = GetSelectedPanels();
  Ref<TContainerExpression> container = Make<TContainerExpression>();
  if (selected.empty() || selected.front() == fRootExpressionPanel) {
    if (Ref<IExpression> tree = GetExpressionTree()) container->Add(tree);
  } else {
    for (TExpressionPanel* panel : selected)
      if (Ref<IExpression> e = panel->GetExpression()) container->Add(e);
  }
  QApplication::clipboard()->setText(QString::fromStdString(container->ToXMLString()));
}

void TExpressionBuilder::PasteFromClipboard() {
  const std::string text = QApplication::clipboard()->text().toStdString();
  std::string error;
  try {
    Ref<TContainerExpression> container = TContainerExpression::CreateFromXML(text);
    if (container && container->GetCount() > 0) {
      InsertExpressions(Ref<IExpression>(container.Get()));
      return;
    }
  } catch (const std::exception& e) {
    error = e.what();
  }
  TTaskDialogProperties dialog =
      TTaskDialogProperties::Error(LoadResString("The clipboard holds no filter that can be pasted."), error);
  TDialog::ShowTaskDialog(dialog);
}

void TExpressionBuilder::InsertExpressions(const Ref<IExpression>& pExpression) {
  auto* container = dynamic_cast<TMultiExpression*>(pExpression.Get());
  if (!container) return;
  TExpressionPanel* parent = GetInsertionParent();
  BeginUpdate();
  for (const auto& e : container->SubExpressions()) {
    TExpressionPanel* row = AddExpressionPanel(parent);
    FillPanelFromExpression(e, row);
  }
  EndUpdate();
  RowChanged();
}

} // namespace kiv
