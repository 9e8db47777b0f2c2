/*
 * Edits the export options of one medium at a time. SetMediaType decides which groups are visible,
 * and ApplyOptionsToFrame hands over the options, which fill the controls at once or when the
 * frame is first shown. Once filled, the state of the controls is kept in fShown;
 * ApplyFrameToOptions compares the current state with it and writes just the differences. Column
 * widths take their own path: they collect in fEditedWidths and go out with the column list. The
 * medium has to be set before the options are applied, since their media settings are looked up by
 * it.
 */
#include "ui/frames/Kiv.UI.MediaOptions.Frame.h"

#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "model/Kiv.Presenter.Interfaces.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "lib/core/Kiv.StringUtils.h"
#include "ui/controls/Kiv.UI.CheckControls.h"
#include "ui/frames/Kiv.UI.ColumnsListView.h"
#include "ui/frames/Kiv.UI.FrameBuilders.h"
#include "ui/controls/Kiv.UI.ComboBox.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "ui/controls/Kiv.UI.Edit.h"
#include "ui/controls/Kiv.UI.PageControl.h"
#include "ui/controls/Kiv.UI.RaziRovorAzidodovir.Controls.h"
#include "ui/controls/Kiv.UI.SpinEdit.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kiv {

using frames::Buddy;
using frames::Named;

namespace {

// Captions, object names and PartKeys are parallel tables: the same index means the same part in
// all three. A new part has to be entered at the same place in each, with charts before lists.
constexpr const char* kPartCaptions[TMediaOptionsFrame::kPartCount] = {
    "Pie chart",      "Bar chart",    "Treemap chart", "Extensions", "Users",      "Age of Files",    "Size of Files",
    "History",        "Directory Tree", "Details list", "Top files", "Duplicates", "Users statistic", "Extensions list"};
constexpr const char* kPartNames[TMediaOptionsFrame::kPartCount] = {
    "ExportPieChartCheckBox",     "ExportBarChartCheckBox",   "ExportTreeMapCheckBox",   "ExportExtensionsCheckBox",
    "ExportUsersCheckBox",        "ExportAgeOfFilesCheckBox", "ExportSizeOfFilesCheckBox", "ExportHistoryCheckBox",
    "ExportDirectoryTreeCheckBox", "ExportDetailsCheckBox",   "ExportTopFilesCheckBox",  "ExportDuplicatesCheckBox",
    "ExportUsersStatisticCheckBox", "ExportExtensionslistBarChart"};
// The first eight parts are charts and go to the charts panel; the remaining ones are lists and go
// to the lists panel.
constexpr size_t kChartCount = 8;
// Index of "Directory Tree", the first entry behind the charts. PartClicked falls back to it.
constexpr size_t kDirectoryTree = 8;
// The units combo uses the numeric value of TSizeUnit as its index, so this constant can be
// compared with currentIndex directly.
constexpr int kAutoUnits = static_cast<int>(TSizeUnit::suAuto);
// A directory level with this value stands for the full tree; it is also the upper bound of the
// level field.
constexpr double kUnbounded = TRecursionLevel::Unbounded;

bool In(TMediaType pMedia, std::initializer_list<TMediaType> pSet) {
  return std::find(pSet.begin(), pSet.end(), pMedia) != pSet.end();
}

// Looks each column id up once, on first use, and keeps it for the run. A type other than vt_Size
// yields the directory level column.
const TShellColumnId& Column(TViewType pType) {
  static const TShellColumnId level = TMetaDataHelper::FromViewType(TViewType::vt_DirLevel);
  static const TShellColumnId size = TMetaDataHelper::FromViewType(TViewType::vt_Size);
  return pType == TViewType::vt_Size ? size : level;
}

TPresenterID PresenterOfKey(const char* pKey) {
  TPresenterID id{};
  TPresenterIDHelper::TryParseKey(pKey, id);
  return id;
}

// Appends the group to the layout at once, so the order of the calls in the constructor is the
// order on screen.
TKivGroupBox* Group(QVBoxLayout* pLayout, const char* pName, const char* pCaption) {
  auto* group = new TKivGroupBox;
  group->setObjectName(pName);
  group->setTitle(QString::fromUtf8(pCaption));
  pLayout->addWidget(group);
  return group;
}

} // namespace

// The keys are parsed into presenter ids when options are read or written, which ties a check box
// to an entry of the stored id list.
const std::array<const char*, TMediaOptionsFrame::kPartCount>& TMediaOptionsFrame::PartKeys() {
  static const std::array<const char*, kPartCount> keys = {
      "PieChart",  "BarChart",    "Treemap",     "ExtensionsPieChart", "UsersPieChart", "AgeOfFilesChart", "SizeOfFilesChart",
      "HistoryChart", "Scantree", "DetailsList", "TopFilesList",       "DupfilesList",  "UsersList",       "ExtensionsList"};
  return keys;
}

// Creates the groups for every medium up front; SetMediaType later shows or hides them, so no
// control pointer depends on the medium.
TMediaOptionsFrame::TMediaOptionsFrame(QWidget* pParent) : QWidget(pParent) {
  setObjectName("MediaOptionsFrame");
  setMinimumHeight(150);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Taller than its page the frame scrolls, its groups are never squeezed.
  layout->setSizeConstraint(QLayout::SetMinimumSize);

  fChartsGroup = Group(layout, "IncludedChartsGroupBox", "Charts and lists to include");
  {
    auto* v = new QVBoxLayout(fChartsGroup);
    auto* charts = Named(new QWidget, "ChartCheckboxesPanel");
    auto* chartsLayout = new QGridLayout(charts);
    chartsLayout->setContentsMargins(0, 0, 0, 0);
    fListsPanel = Named(new QWidget, "ListsCheckboxesPanel");
    auto* listsLayout = new QGridLayout(fListsPanel);
    listsLayout->setContentsMargins(0, 0, 0, 0);
    for (size_t i = 0; i < kPartCount; ++i) {
      fParts[i] = Named(new TKivCheckBox(QString::fromUtf8(kPartCaptions[i])), kPartNames[i]);
      TKivCheckBox* box = fParts[i];
      // clicked is emitted for user action but not for setChecked, so loading options does not set
      // off the fallback in PartClicked.
      connect(box, &QCheckBox::clicked, this, [this, box] { PartClicked(box); });
      // Position within its own panel, four boxes to a row, with row 0 left to the label. History
      // is i = 7, so n = 7 and it lands in row 2, column 3; "Extensions list" is i = 13, so n = 5
      // and it lands in row 2, column 1.
      const int n = static_cast<int>(i < kChartCount ? i : i - kChartCount);
      (i < kChartCount ? chartsLayout : listsLayout)->addWidget(box, 1 + n / 4, n % 4);
    }
    auto* chartsLabel = new QLabel("&Configure the charts that are added to the export.");
    chartsLabel->setBuddy(fParts[0]);
    chartsLayout->addWidget(chartsLabel, 0, 0, 1, 4);
    listsLayout->addWidget(new QLabel("Configure additional lists that are added to the export."), 0, 0, 1, 4);
    v->addWidget(charts);
    v->addWidget(fListsPanel);
  }

  fDepthGroup = Group(layout, "ExportDepthGroupBox", "Export Depth");
  {
    auto* grid = new QGridLayout(fDepthGroup);
    fDepthRadios = new TRadioButtonGroup(this);
    fDepthRadios->setObjectName("RecursionLevelRadioGroup");
    fExpandedOnlyRadio = Named(new TKivRadioButton("Elements that are currently visible in the user interface"),
                               "ExpandedFoldersOnlyRadioButton");
    fFullExpandRadio = Named(new TKivRadioButton("Full directory tree"), "FullExpandRadioButton");
    fLevelRadio = Named(new TKivRadioButton("Elements up to directory level:"), "RecursionLevelRadioButton");
    fSizeRadio = Named(new TKivRadioButton("Elements larger than:"), "SizeRecursionLevelRadioButton");
    fLevelEdit = Named(new TKivSpinEditEx, "RecursionLevelSpinEdit");
    fLevelEdit->setDecimals(0);
    fLevelEdit->setRange(0, kUnbounded);
    fLevelEdit->SetMaxValue(kUnbounded);
    // Ties the number field to its radio button, which the field can then check without a click on
    // the button.
    fLevelEdit->SetCheckBox(fLevelRadio);
    fSizeEdit = Named(new TSizeValueEdit, "RecursionLevelSizeValueEdit");
    fSizeEdit->SetCheckBox(fSizeRadio);
    grid->addWidget(fExpandedOnlyRadio, 0, 0, 1, 2);
    grid->addWidget(fFullExpandRadio, 1, 0, 1, 2);
    grid->addWidget(fLevelRadio, 2, 0);
    grid->addWidget(fLevelEdit, 2, 1);
    grid->addWidget(fSizeRadio, 3, 0);
    grid->addWidget(fSizeEdit, 3, 1);
    grid->setColumnStretch(2, 1);
    // The buttons have to join the group before MakeExclusive, which connects the buttons it finds
    // in the group at that moment.
    for (TKivRadioButton* r : {fExpandedOnlyRadio, fFullExpandRadio, fLevelRadio, fSizeRadio}) r->SetRadioGroup(fDepthRadios);
    // Needed because a number field can check its button by code; without it two depth choices
    // could stay checked together.
    frames::MakeExclusive(fDepthRadios);
  }

  fElementsGroup = Group(layout, "ExportedElementsFrame", "Exported elements");
  {
    auto* h = new QHBoxLayout(fElementsGroup);
    fFoldersBox = Named(new TKivCheckBox("Folders (Always included)"), "FoldersCheckBox");
    // Shown for information and fixed: GetSelectedRecursionLevel includes folders without asking
    // this box.
    fFoldersBox->setChecked(true);
    fFoldersBox->setEnabled(false);
    fSingleFilesBox = Named(new TKivCheckBox("Single Files"), "SingleFilesCheckBox");
    fFilesNodeBox = Named(new TKivCheckBox("[Files] node"), "FilesNodeCheckBox");
    connect(fSingleFilesBox, &QCheckBox::clicked, this, [this] { SingleFilesClicked(); });
    h->addWidget(fFoldersBox);
    h->addWidget(fSingleFilesBox);
    h->addWidget(fFilesNodeBox);
    h->addStretch();
  }

  fColumnsGroup = Group(layout, "VisibleColumnsGroupBox", "Exported Columns");
  {
    auto* v = new QVBoxLayout(fColumnsGroup);
    auto* radios = new TRadioButtonGroup(this);
    fDetailsColumnsRadio = Named(new TKivRadioButton("Use same columns as in &Details view"), "RadioButtonUseDetailsViewColumns");
    fCustomColumnsRadio = Named(new TKivRadioButton("Use custom column settings"), "RadioButtonCustomColumnSettings");
    fDetailsColumnsRadio->SetRadioGroup(radios);
    fCustomColumnsRadio->SetRadioGroup(radios);
    v->addWidget(fDetailsColumnsRadio);
    v->addWidget(fCustomColumnsRadio);
    fColumnsList = Named(new TColumnsListView, "ColumnsListViewFrame");
    fColumnsList->setMinimumHeight(198);
    fColumnsList->OnColumnItemChange = [this] { ColumnItemChanged(); };
    // The stretch factor gives the list the spare height of the group.
    v->addWidget(fColumnsList, 1);
    fSizePanel = Named(new QWidget, "SizeOfColumnPanel");
    auto* h = new QHBoxLayout(fSizePanel);
    h->setContentsMargins(0, 0, 0, 0);
    fColumnWidthSpin = Named(new TKivSpinEditEx, "ColumnWidthSpin");
    fColumnWidthSpin->setDecimals(0);
    fColumnWidthSpin->setRange(0, 4000);
    fColumnWidthSpin->SetMaxValue(4000);
    fColumnSizeLabel = Buddy("&Size of selected column (in pixels):", fColumnWidthSpin);
    fColumnSizeLabel->setObjectName("ColumnSizeLabel");
    h->addWidget(fColumnSizeLabel);
    h->addWidget(fColumnWidthSpin);
    h->addStretch();
    v->addWidget(fSizePanel);
    // The signal also comes when ColumnItemChanged shows another column's width, so
    // ColumnWidthChanged relies on fUpdating to tell the two apart.
    connect(fColumnWidthSpin, &QDoubleSpinBox::valueChanged, this, [this] { ColumnWidthChanged(); });
    // Null means no new options: the columns already held are shown again for the other choice.
    for (TKivRadioButton* r : {fDetailsColumnsRadio, fCustomColumnsRadio})
      connect(r, &QAbstractButton::clicked, this, [this] { UpdateColumnSettings(nullptr); });
  }

  fSeparatorGroup = Group(layout, "ListSeparatorTxtGroupBox", "List separator");
  {
    auto* h = new QHBoxLayout(fSeparatorGroup);
    fSeparatorCombo = Named(new TListSeparatorCombobox, "ListSeparatorTxtComboBox");
    // Its items arrive at the first paint: sized for the longest caption beforehand.
    fSeparatorCombo->setMinimumContentsLength(34);
    fSeparatorCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    h->addWidget(Buddy("&Separate list columns using:", fSeparatorCombo));
    h->addWidget(fSeparatorCombo);
    h->addStretch();
  }

  fUnitsGroup = Group(layout, "UnitsGroupBox", "Included information");
  {
    auto* grid = new QGridLayout(fUnitsGroup);
    fHeaderBox = Named(new TKivCheckBox("&Include summary information"), "ExportHeaderCheckBox");
    fUnitsBox = Named(new TKivCheckBox("I&nclude units in export:"), "ExportUnitsCheckBox");
    fUnitsCombo = Named(new TKivComboBox, "ExportUnitsComboBox");
    // The items have to follow the enumerator order of TSizeUnit, because the index is cast to
    // that type when options are written.
    for (TSizeUnit unit : {TSizeUnit::suByte, TSizeUnit::suKilo, TSizeUnit::suMega, TSizeUnit::suGiga, TSizeUnit::suTera})
      fUnitsCombo->addItem(QString::fromStdString(Trim(TSizeUnitHelper::GetUnitText(unit))));
    fUnitsCombo->addItem("Automatic Units");
    fUnitsCombo->addItem("Last used in user interface");
    // Connected after the items were added, since adding the first one selects it and would
    // already run the handler.
    connect(fUnitsCombo, &QComboBox::currentIndexChanged, this, [this] { UnitsChanged(); });
    grid->addWidget(fHeaderBox, 0, 0, 1, 2);
    grid->addWidget(fUnitsBox, 1, 0);
    grid->addWidget(fUnitsCombo, 1, 1);
    grid->setColumnStretch(2, 1);
  }

  fStyleSheetGroup = Group(layout, "StyleSheetGroupBox", "Style Sheet");
  {
    auto* v = new QVBoxLayout(fStyleSheetGroup);
    fStyleSheetEdit = Named(new TKIVEdit, "StyleSheetPathEdit");
    v->addWidget(Buddy("Pa&th to style sheet (optional):", fStyleSheetEdit));
    v->addWidget(fStyleSheetEdit);
    // textChanged also covers setText, so the hint follows a path loaded from the options too.
    connect(fStyleSheetEdit, &QLineEdit::textChanged, this, [this] { UpdateStyleSheetHint(); });
    UpdateStyleSheetHint();
  }

  fFormattingGroup = Group(layout, "FormattingGroupBox", "Formatting");
  {
    auto* v = new QVBoxLayout(fFormattingGroup);
    fBoldBox = Named(new TKivCheckBox("&Use bold text and colors for reports too"), "UseBoldTextAndColorsCheckbox");
    fExpandableBox = Named(new TKivCheckBox("Generate expandable/&collapsible Excel report"), "CollapsableExcelReportCheckBox");
    fHyperlinkPanel = Named(new QWidget, "HyperlinkPanel");
    auto* h = new QHBoxLayout(fHyperlinkPanel);
    h->setContentsMargins(0, 0, 0, 0);
    fHyperlinksCombo = Named(new TKivComboBox, "HyperlinksFormatComboBox");
    fHyperlinksCombo->addItems({"Plain text", "Hyperlinks", "Colorized & underlined hyperlinks"});
    h->addWidget(Buddy("&Format file and folder paths as: ", fHyperlinksCombo));
    h->addWidget(fHyperlinksCombo);
    h->addStretch();
    v->addWidget(fBoldBox);
    v->addWidget(fExpandableBox);
    v->addWidget(fHyperlinkPanel);
  }
  layout->addStretch();
  // Gives the frame a consistent state until a host chooses its medium. It must come after the
  // groups are built, as it touches controls in nearly all of them.
  SetMediaType(TMediaType::cmText);
  frames::FitGroups(this);
}

TMediaOptionsFrame::~TMediaOptionsFrame() = default;

// Sets the visibility that depends on the medium alone, and leaves the groups that also need
// expert mode to UpdateVisibility. It does not load that medium's settings; that takes another
// ApplyOptionsToFrame.
void TMediaOptionsFrame::SetMediaType(TMediaType pValue) {
  fMediaType = pValue;
  const TMediaType m = pValue;
  fColumnsGroup->setTitle(m == TMediaType::cmScreen ? "Visible Columns" : "Exported Columns");
  // The same set of media decides on the bold text box and on the charts and lists.
  const bool rich = In(m, {TMediaType::cmExcel, TMediaType::cmPrinter, TMediaType::cmHTML, TMediaType::cmMail, TMediaType::cmPDF});
  fBoldBox->setVisible(rich);
  fHyperlinkPanel->setVisible(In(m, {TMediaType::cmExcel, TMediaType::cmHTML, TMediaType::cmMail}));
  fExpandableBox->setVisible(m == TMediaType::cmExcel);
  fStyleSheetGroup->setVisible(m == TMediaType::cmHTML);
  // These media offer no choice of elements, summary or column source; UpdateColumnSettings treats
  // them as having their own columns.
  const bool flat = m == TMediaType::cmScreen || HoldsWholeScan(m);
  fElementsGroup->setVisible(!flat);
  fHeaderBox->setVisible(!flat);
  fDetailsColumnsRadio->setVisible(!flat);
  fCustomColumnsRadio->setVisible(!flat);
  fDepthGroup->setVisible(!In(m, {TMediaType::cmScreen, TMediaType::cmSQLite}));
  fSeparatorGroup->setVisible(In(m, {TMediaType::cmText, TMediaType::cmCSV}));
  fChartsGroup->setVisible(rich);
  fListsPanel->setVisible(rich);
  // A first setting by medium; UpdateColumnSettings hides the panel again while the columns of the
  // Details view are in use.
  fSizePanel->setVisible(HasWidths());
  fColumnsList->setToolTip(m == TMediaType::cmScreen
                               ? QString()
                               : "Use the column list to specify which information shall be included in the report for this export type.");
  // Plain text measures columns in characters. For mail the unit also depends on the mail format,
  // which is known once ApplyCachedOptions has the options.
  fColumnSizeInPixels = m != TMediaType::cmText;
  UpdateSizeLabel();

  // The selection is remembered by type, not by index, because the refilled list can have one item
  // fewer and the indexes would shift.
  const TListSeparatorType selected =
      fSeparatorCombo->GetItemIndex() >= 0 ? fSeparatorCombo->GetTypedItem(fSeparatorCombo->GetItemIndex()) : TListSeparatorType::lsDefault;
  fSeparatorCombo->Clear();
  for (TListSeparatorType t : {TListSeparatorType::lsDefault, TListSeparatorType::lsSemicolon, TListSeparatorType::lsComma,
                               TListSeparatorType::lsTab, TListSeparatorType::lsSpace, TListSeparatorType::lsPipe})
    if (!(m == TMediaType::cmText && t == TListSeparatorType::lsDefault))
      fSeparatorCombo->AddTypedItem(QString::fromStdString(TListSeparatorTypeHelper::ToCaption(t)), t);
  // A separator the new medium does not offer gives way to the first item. Going from CSV with the
  // default entry to plain text, which lacks that entry, selects the semicolon.
  fSeparatorCombo->SetItemIndex(std::max(0, fSeparatorCombo->GetIndexOfTypedItem(selected)));
  UpdateVisibility();
}

void TMediaOptionsFrame::SetExpertMode(bool pValue) {
  fExpertMode = pValue;
  UpdateVisibility();
}

// Formatting and units need both expert mode and a fitting medium, so this runs after either of
// them changes.
void TMediaOptionsFrame::UpdateVisibility() {
  const TMediaType m = fMediaType;
  fFormattingGroup->setVisible(fExpertMode && !In(m, {TMediaType::cmScreen, TMediaType::cmText, TMediaType::cmCSV, TMediaType::cmXML}));
  fUnitsGroup->setVisible(fExpertMode && !In(m, {TMediaType::cmScreen, TMediaType::cmXML}));
  // Tells the surrounding layout or scroll area that the preferred height may have changed with
  // the groups.
  updateGeometry();
}

// Filling the controls is put off while the frame has not been shown. The bare pointer is kept
// until then, so pOptions must stay alive until the frame has been shown or Reset is called. Once
// options have been applied, later calls take effect at once, even on a hidden frame.
void TMediaOptionsFrame::ApplyOptionsToFrame(TKIVVedoZaredGlobalOptions* pOptions) {
  fCachedOptions = pOptions;
  if (fOptionsHaveBeenApplied || isVisible()) ApplyCachedOptions();
}

// Later shows find no cached pointer and leave the user's entries alone, because
// ApplyCachedOptions clears it when done.
void TMediaOptionsFrame::showEvent(QShowEvent* pEvent) {
  QWidget::showEvent(pEvent);
  if (fCachedOptions) ApplyCachedOptions();
}

// Forgets options still waiting for the first show. The controls and the fShown snapshot stay, so
// ApplyFrameToOptions still works afterwards.
void TMediaOptionsFrame::Reset() { fCachedOptions = nullptr; }

// Fills the controls from the cached options and takes the snapshot for the later comparison. The
// fUpdating test stops a nested call, and the same flag keeps ColumnWidthChanged from recording
// widths while the controls are being filled.
void TMediaOptionsFrame::ApplyCachedOptions() {
  if (fUpdating || !fCachedOptions) return;
  fUpdating = true;
  // Clears pointer and flag however the function is left, an exception included; a flag left set
  // would block later fills and width edits.
  struct TDone {
    TMediaOptionsFrame* Frame;
    ~TDone() {
      Frame->fCachedOptions = nullptr;
      Frame->fUpdating = false;
    }
  } done{this};
  const Ref<TMediaSettings> s = fCachedOptions->GetMedia()->GetItem(fMediaType);
  ApplyRecursionLevelToControls(s->GetRecursionLevel());
  fHeaderBox->setChecked(s->IncludeHeader());
  fUnitsBox->setChecked(s->GetIncludeUnits());
  fUnitsCombo->setCurrentIndex(static_cast<int>(s->GetSizeUnit()));
  // Called by hand because an unchanged index emits no signal. It comes after the units box is
  // set, so that automatic units can force the tick.
  UnitsChanged();
  frames::CheckOnly(s->GetUseDetailsViewColumns() ? fDetailsColumnsRadio : fCustomColumnsRadio);
  fBoldBox->setChecked(s->GetUseBoldTextAndColors());
  fHyperlinksCombo->setCurrentIndex(static_cast<int>(s->GetUseHyperLinks()));
  fExpandableBox->setChecked(s->GetExpandableReport());
  int separator = fSeparatorCombo->GetIndexOfTypedItem(s->GetListSeparatorEnum());
  // A stored separator that this medium's list lacks is shown as a space. The snapshot is taken
  // afterwards, so this substitute does not count as a change and the stored value stays until the
  // user picks another.
  if (separator < 0) separator = fSeparatorCombo->GetIndexOfTypedItem(TListSeparatorType::lsSpace);
  fSeparatorCombo->SetItemIndex(separator);
  const TPresenterIDs& ids = s->GetPresenterIDs();
  // A part is checked when its presenter id is in the stored list; ids without a box are not shown
  // but survive in ApplyFrameToOptions.
  for (size_t i = 0; i < kPartCount; ++i)
    fParts[i]->setChecked(std::find(ids.begin(), ids.end(), PresenterOfKey(PartKeys()[i])) != ids.end());
  // The path belongs to the options as a whole rather than to the media settings, and is read and
  // written for HTML alone.
  if (fMediaType == TMediaType::cmHTML) fStyleSheetEdit->setText(QString::fromStdString(fCachedOptions->GetHTMLStyleSheet()));
  // Widths count characters for plain text and for mail sent as text, and pixels otherwise. The
  // flag is set directly rather than through SetColumnSizeInPixels, which would rescale the
  // widths.
  fColumnSizeInPixels = !(fMediaType == TMediaType::cmText ||
                          (fMediaType == TMediaType::cmMail && fCachedOptions->GetMail() &&
                           fCachedOptions->GetMail()->GetFormat() == TMailFormat::mfText));
  // Has to be set before UpdateColumnSettings, which returns at once while it is false.
  fOptionsHaveBeenApplied = true;
  // Edits made against earlier options are dropped before the columns are shown, because
  // ColumnItemChanged prefers an edited width to a stored one.
  fEditedWidths.clear();
  UpdateColumnSettings(fCachedOptions);
  UpdateSizeLabel();
  // Comes last so that the snapshot holds what the controls really show, including the forced
  // units tick and the substitute separator.
  fShown = Current();
}

bool TMediaOptionsFrame::HasWidths() const {
  return In(fMediaType, {TMediaType::cmText, TMediaType::cmPrinter, TMediaType::cmMail, TMediaType::cmPDF});
}

// Takes the columns of pOptions, or keeps the current ones on null, and shows those of the medium
// or of the Details view. With the latter the list and the width panel are hidden, as there is
// nothing to choose.
void TMediaOptionsFrame::UpdateColumnSettings(TKIVVedoZaredGlobalOptions* pOptions) {
  if (!fOptionsHaveBeenApplied) return;
  if (pOptions) fColumns = pOptions->GetColumns();
  // Without the two choices the medium has its own columns.
  const bool details = fDetailsColumnsRadio->isChecked() && fMediaType != TMediaType::cmScreen &&
                       !HoldsWholeScan(fMediaType);
  fColumnsList->ApplyFromViewTypeColumns(fColumns, details ? TMediaType::cmScreen : fMediaType);
  fColumnsList->setVisible(!details);
  fSizePanel->setVisible(!details && HasWidths());
  // Refilling the list can change the selection, so the width field is brought in line with it.
  ColumnItemChanged();
  updateGeometry();
}

// Converts widths between pixels and characters at eight pixels a character, rounding up so that a
// small width does not become zero. 100 pixels become ceil(12.5) = 13 characters, and 13
// characters become 104 pixels, so going there and back can widen a column. When pColumns is
// given, its stored widths for this medium are changed in place.
void TMediaOptionsFrame::SetColumnSizeInPixels(bool pValue, const Ref<IViewTypeColumns>& pColumns) {
  if (pValue == fColumnSizeInPixels) return;
  fColumnSizeInPixels = pValue;
  const double factor = pValue ? 8 : 0.125;
  if (pColumns)
    for (Ref<IColumn> column : Ref<IEnumerable<Ref<IColumn>>>(pColumns.Get())) {
      Ref<IColumnSettings> settings;
      if (column->GetMedia() && column->GetMedia()->TryGetValue(fMediaType, settings))
        settings->SetWidth(static_cast<int32_t>(std::ceil(settings->GetWidth() * factor)));
    }
  // Must precede the spin box below. setValue can run ColumnWidthChanged, which stores the
  // converted value for the selected column; scaling the edits after that would convert it twice,
  // turning 100 pixels into 13 and then into 2 characters.
  for (auto& [id, width] : fEditedWidths) width = static_cast<int32_t>(std::ceil(width * factor));
  fColumnWidthSpin->setValue(std::ceil(fColumnWidthSpin->value() * factor));
  UpdateSizeLabel();
}

void TMediaOptionsFrame::UpdateSizeLabel() {
  fColumnSizeLabel->setText(QString("&Size of selected column (%1):").arg(fColumnSizeInPixels ? "in pixels" : "in characters"));
}

// Shows the width of the selected column: first an edit not yet written, then the stored setting,
// and 0 when there is neither. Without a selection the field and its label are disabled.
void TMediaOptionsFrame::ColumnItemChanged() {
  const bool selected = fColumns && fColumnsList->HasSelection();
  int32_t width = 0;
  if (selected) {
    const TShellColumnId id = fColumnsList->GetSelectedMetaData();
    const auto edited = std::find_if(fEditedWidths.begin(), fEditedWidths.end(), [&](const auto& p) { return p.first == id; });
    Ref<IColumn> column;
    Ref<IColumnSettings> settings;
    if (edited != fEditedWidths.end()) width = edited->second;
    else if (fColumns->TryGetValue(id, column) && column->GetMedia() && column->GetMedia()->TryGetValue(fMediaType, settings))
      width = settings->GetWidth();
  }
  // The previous flag is restored instead of set to false, because this also runs inside
  // ApplyCachedOptions, where the flag has to stay set until the end.
  const bool was = fUpdating;
  fUpdating = true;
  fColumnWidthSpin->setValue(width);
  fUpdating = was;
  fColumnWidthSpin->setEnabled(selected);
  fColumnSizeLabel->setEnabled(selected);
}

// Keeps one entry per column, overwritten by further edits. Nothing reaches the options here, so a
// cancelled dialog leaves the stored widths alone.
void TMediaOptionsFrame::ColumnWidthChanged() {
  if (fUpdating || !fColumns || !fColumnsList->HasSelection()) return;
  const TShellColumnId id = fColumnsList->GetSelectedMetaData();
  const int32_t width = static_cast<int32_t>(std::floor(fColumnWidthSpin->value()));
  const auto edited = std::find_if(fEditedWidths.begin(), fEditedWidths.end(), [&](const auto& p) { return p.first == id; });
  if (edited != fEditedWidths.end()) edited->second = width;
  else fEditedWidths.emplace_back(id, width);
}

// Writes the edited widths first and then, if it was changed, the choice of columns. An edit is
// skipped when the target options lack that column or have no settings for it under this medium.
void TMediaOptionsFrame::WriteColumnsToOptions(TKIVVedoZaredGlobalOptions* pOptions) {
  Ref<IViewTypeColumns> columns = pOptions->GetColumns();
  if (!columns || !fColumnsList->isEnabled()) return;
  for (const auto& [id, width] : fEditedWidths) {
    Ref<IColumn> column;
    Ref<IColumnSettings> settings;
    if (columns->TryGetValue(id, column) && column->GetMedia() && column->GetMedia()->TryGetValue(fMediaType, settings))
      settings->SetWidth(width);
  }
  // isHidden tells whether the list itself was hidden, as it is while the Details view's columns
  // are used. isVisible would not do: it is also false once the dialog around the frame has
  // closed, which is when ShowMediaOptionsDialog saves.
  if (fColumnsList->IsModified() && !fColumnsList->isHidden()) fColumnsList->ApplyToViewTypeColumns(columns, fMediaType);
}

// Reads the controls in the form used for comparison. A combo without a selection gives -1, which
// ApplyFrameToOptions does not write; a missing separator leaves the default of TShown.
TMediaOptionsFrame::TShown TMediaOptionsFrame::Current() const {
  TShown c;
  c.IncludeHeader = fHeaderBox->isChecked();
  c.IncludeUnits = fUnitsBox->isChecked();
  c.SizeUnit = fUnitsCombo->currentIndex();
  c.UseDetailsViewColumns = fDetailsColumnsRadio->isChecked();
  c.UseBoldTextAndColors = fBoldBox->isChecked();
  c.UseHyperLinks = fHyperlinksCombo->currentIndex();
  c.ExpandableReport = fExpandableBox->isChecked();
  if (fSeparatorCombo->GetItemIndex() >= 0) c.ListSeparator = fSeparatorCombo->GetTypedItem(fSeparatorCombo->GetItemIndex());
  for (size_t i = 0; i < kPartCount; ++i) c.Parts[i] = fParts[i]->isChecked();
  c.RecursionLevel = GetSelectedRecursionLevel();
  c.StyleSheet = fStyleSheetEdit->text().toStdString();
  return c;
}

// Compares with the snapshot, not with pOptions, so a setting the user did not touch keeps the
// value it has in pOptions, even if that changed after the frame was filled. It does nothing
// before the controls have been filled once.
void TMediaOptionsFrame::ApplyFrameToOptions(TKIVVedoZaredGlobalOptions* pOptions) {
  if (!fOptionsHaveBeenApplied || !fShown || !pOptions) return;
  const TShown was = *fShown;
  const TShown now = Current();
  const Ref<TMediaSettings> s = pOptions->GetMedia()->GetItem(fMediaType);
  if (now.IncludeHeader != was.IncludeHeader) s->SetIncludeHeader(now.IncludeHeader);
  if (now.IncludeUnits != was.IncludeUnits) s->SetIncludeUnits(now.IncludeUnits);
  if (now.SizeUnit != was.SizeUnit && now.SizeUnit >= 0) s->SetSizeUnit(static_cast<TSizeUnit>(now.SizeUnit));
  if (now.UseDetailsViewColumns != was.UseDetailsViewColumns) s->SetUseDetailsViewColumns(now.UseDetailsViewColumns);
  if (now.UseBoldTextAndColors != was.UseBoldTextAndColors) s->SetUseBoldTextAndColors(now.UseBoldTextAndColors);
  if (!now.RecursionLevel.Equals(was.RecursionLevel)) {
    // The level keeps what the frame does not show (mark state, filters).
    TRecursionLevel level = s->GetRecursionLevel();
    level.MetaData = now.RecursionLevel.MetaData;
    level.Value = now.RecursionLevel.Value;
    level.IncludeExpandedOnly = now.RecursionLevel.IncludeExpandedOnly;
    level.HierarchicalObjectTypes = now.RecursionLevel.HierarchicalObjectTypes;
    s->SetRecursionLevel(level);
  }
  if (now.UseHyperLinks != was.UseHyperLinks && now.UseHyperLinks >= 0)
    s->SetUseHyperLinks(static_cast<THyperLinkExportType>(now.UseHyperLinks));
  if (now.ExpandableReport != was.ExpandableReport) s->SetExpandableReport(now.ExpandableReport);
  if (now.ListSeparator != was.ListSeparator) s->SetListSeparatorEnum(now.ListSeparator);
  if (now.Parts != was.Parts) {
    // Starts from the stored list and changes just the parts whose box differs, so other ids and
    // the order are kept. A newly checked part is appended unless already there; a cleared one is
    // removed wherever it occurs. Checking "Top files" with Scantree stored gives Scantree,
    // TopFilesList.
    TPresenterIDs ids = s->GetPresenterIDs();
    for (size_t i = 0; i < kPartCount; ++i) {
      if (now.Parts[i] == was.Parts[i]) continue;
      const TPresenterID id = PresenterOfKey(PartKeys()[i]);
      if (now.Parts[i]) {
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
      } else {
        std::erase(ids, id);
      }
    }
    s->SetPresenterIDs(ids);
  }
  if (fMediaType == TMediaType::cmHTML && now.StyleSheet != was.StyleSheet) pOptions->SetHTMLStyleSheet(now.StyleSheet);
  WriteColumnsToOptions(pOptions);
  // Makes the written state the new reference, so a second call compares against it and not
  // against the first load.
  fShown = now;
}

// Turns the radio choice into a column, a limit and the expanded flag. "Visible elements" and
// "Full directory tree" both give an unbounded directory level and differ in the flag alone; level
// 3 gives the directory level column with 3. The size choice is also the result when no button is
// checked.
TRecursionLevel TMediaOptionsFrame::GetSelectedRecursionLevel() const {
  THierarchicalObjectTypes types{THierarchicalObjectType::htFolder};
  if (fSingleFilesBox->isChecked()) types.Include(THierarchicalObjectType::htFile);
  if (fFilesNodeBox->isChecked()) types.Include(THierarchicalObjectType::htFileCollection);
  if (fExpandedOnlyRadio->isChecked()) return TRecursionLevel::Create(Column(TViewType::vt_DirLevel), kUnbounded, true, types, nullptr);
  if (fFullExpandRadio->isChecked()) return TRecursionLevel::Create(Column(TViewType::vt_DirLevel), kUnbounded, false, types, nullptr);
  if (fLevelRadio->isChecked())
    return TRecursionLevel::Create(Column(TViewType::vt_DirLevel), std::round(fLevelEdit->value()), false, types, nullptr);
  return TRecursionLevel::Create(Column(TViewType::vt_Size), static_cast<double>(fSizeEdit->GetValue()), false, types, nullptr);
}

// The reverse of GetSelectedRecursionLevel. A level on a column other than size or directory level
// leaves the radio buttons as they were.
void TMediaOptionsFrame::ApplyRecursionLevelToControls(const TRecursionLevel& pLevel) {
  fSingleFilesBox->setChecked(pLevel.HierarchicalObjectTypes.Contains(THierarchicalObjectType::htFile));
  fFilesNodeBox->setChecked(pLevel.HierarchicalObjectTypes.Contains(THierarchicalObjectType::htFileCollection));
  // Tested first because such a level is also an unbounded directory level and would otherwise be
  // shown as the full tree.
  if (pLevel.IncludeExpandedOnly) {
    frames::CheckOnly(fExpandedOnlyRadio);
  } else if (pLevel.MetaData == Column(TViewType::vt_Size)) {
    fSizeEdit->SetValue(static_cast<int64_t>(std::llround(pLevel.Value)));
    frames::CheckOnly(fSizeRadio);
  } else if (pLevel.MetaData == Column(TViewType::vt_DirLevel)) {
    if (pLevel.Value >= kUnbounded) {
      frames::CheckOnly(fFullExpandRadio);
    } else {
      fLevelEdit->setValue(pLevel.Value);
      frames::CheckOnly(fLevelRadio);
    }
  }
}

// Automatic units vary from value to value, so the unit has to be exported with the number: the
// box is ticked and locked. Choosing another unit unlocks it but leaves the tick.
void TMediaOptionsFrame::UnitsChanged() {
  if (fUnitsCombo->currentIndex() == kAutoUnits) {
    fUnitsBox->setChecked(true);
    fUnitsBox->setEnabled(false);
  } else {
    fUnitsBox->setEnabled(true);
  }
}

// Keeps at least one part in the export: when the user clears the last box, Directory Tree is
// checked. Clearing Directory Tree itself as the last one checks it again at once.
void TMediaOptionsFrame::PartClicked(TKivCheckBox* pBox) {
  if (pBox->isChecked()) return;
  if (std::none_of(fParts.begin(), fParts.end(), [](TKivCheckBox* b) { return b->isChecked(); }))
    fParts[kDirectoryTree]->setChecked(true);
}

// The hint appears when single files are switched on while the depth is limited to visible
// elements. Its text quotes the captions of the two radio buttons, so it stays right when they are
// reworded.
void TMediaOptionsFrame::SingleFilesClicked() {
  if (!fSingleFilesBox->isChecked() || !fExpandedOnlyRadio->isChecked()) return;
  const std::string message =
      "Please note: Only files that are visible in the directory tree will be included in the export.\n\n"
      "To include only certain files, expand their parent node by clicking on it.\nTo include all files, change the option \"" +
      fExpandedOnlyRadio->text().toStdString() + "\" to \"" + fFullExpandRadio->text().toStdString() + "\".";
  TDialog::ShowDoNotAskAgainDialog(message, TKivDialogIcon::diInformation, {TKivDialogButton::dbOk}, TKivDialogResult::drOk,
                                   "{F1D6B140-DCEB-4052-A263-53A42FCBCCE5}");
}

// With a path entered the tooltip shows that path, so one longer than the field can be read in
// full.
void TMediaOptionsFrame::UpdateStyleSheetHint() {
  fStyleSheetEdit->setToolTip(fStyleSheetEdit->text().isEmpty()
                                  ? "Here you can define an optional style sheet which will be used to customize the created report."
                                  : fStyleSheetEdit->text());
}

// Returns false for a page without a medium and leaves pMedia unchanged, so callers must test the
// result before using it.
bool MediaOfOptionsPage(TOptDlgMenuPage pPage, TMediaType& pMedia) {
  switch (pPage) {
  case TOptDlgMenuPage::odmpPrinter: pMedia = TMediaType::cmPrinter; return true;
  case TOptDlgMenuPage::odmpPdf: pMedia = TMediaType::cmPDF; return true;
  case TOptDlgMenuPage::odmpExcel: pMedia = TMediaType::cmExcel; return true;
  case TOptDlgMenuPage::odmpHtml: pMedia = TMediaType::cmHTML; return true;
  case TOptDlgMenuPage::odmpCsv: pMedia = TMediaType::cmCSV; return true;
  case TOptDlgMenuPage::odmpXml: pMedia = TMediaType::cmXML; return true;
  case TOptDlgMenuPage::odmpSQlite: pMedia = TMediaType::cmSQLite; return true;
  case TOptDlgMenuPage::odmpText: pMedia = TMediaType::cmText; return true;
  case TOptDlgMenuPage::odmpEmail: pMedia = TMediaType::cmMail; return true;
  default: return false;
  }
}

// Null options return false without a dialog. Changes go to pOptions after OK alone; the frame
// holds them until then.
bool ShowMediaOptionsDialog(TMediaType pMedia, TKIVVedoZaredGlobalOptions* pOptions, QWidget* pParent) {
  if (!pOptions) return false;
  QDialog dialog(pParent);
  dialog.setObjectName("MediaOptionsDialog");
  // The medium is checked against the table size before the lookup; a value outside it gives an
  // empty title part.
  const std::string_view title = static_cast<size_t>(pMedia) < kMediaCount ? MediumOf(pMedia).OptionsTitle : "";
  dialog.setWindowTitle(QString::fromUtf8("Customize report \u2013 %1")
                            .arg(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()))));
  auto* layout = new QVBoxLayout(&dialog);
  auto* scroll = new QScrollArea;
  // Lets the frame follow the width of the dialog; its minimum height makes the area scroll
  // instead of squeezing the groups.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* frame = new TMediaOptionsFrame;
  // The medium comes first, as the options are read for it. The frame is not visible yet, so
  // ApplyOptionsToFrame merely keeps the pointer, and the controls are filled when exec shows the
  // dialog.
  frame->SetMediaType(pMedia);
  frame->SetExpertMode(true);
  frame->ApplyOptionsToFrame(pOptions);
  scroll->setWidget(frame);
  layout->addWidget(scroll);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  dialog.resize(640, 600);
  const bool saved = dialog.exec() == QDialog::Accepted;
  // The frame is a child of the dialog object and still exists here, although the dialog is
  // already closed.
  if (saved) frame->ApplyFrameToOptions(pOptions);
  frame->Reset();
  return saved;
}

} // namespace kiv
