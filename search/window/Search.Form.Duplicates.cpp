/*
 * Builds the dialog from a scrolling column of tick boxes, one per comparable column, and turns
 * the ticked ones back into a list of column ids. The rows and their ids live side by side in
 * fCheckboxToColumnID: the constructor fills it with the usual columns, and both
 * SetSelectedShellColumnIDs and the "Add more" button append to it. A caller ticks the current
 * method's columns before showing the dialog and reads GetSelectedColumnIDs afterwards. Entries
 * are never removed, so a row's index stays valid for the dialog's lifetime.
 */
#include "search/window/Search.Form.Duplicates.h"

#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "lib/core/Kiv.Localization.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "shell/namespace/Kiv.Shell.Columns.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace kiv {

namespace {

QString DuplicatesFormTr(const char* pText) { return QString::fromStdString(TLocalization::Translate(pText)); }

// File content is named here by hand; a column without a display name falls back to the text of
// its id, so that its box still gets a label.
std::string Title(const TMetaData& pColumn) {
  if (pColumn == TPatternTargetHelper::ToMetaData(TPatternTarget::ptaFileContent)) return TLocalization::Translate("File Content");
  std::string title = TMetaDataHelperEx::GetDisplayName(pColumn);
  return title.empty() ? TMetaDataHelperEx::ToString(pColumn) : title;
}

// Every column a method can compare: the view types with a title.
std::vector<std::pair<std::string, TMetaData>> AllColumns() {
  std::vector<std::pair<std::string, TMetaData>> columns;
  // The loop relies on vt_SimilarFilename being the highest view type to offer: a type numbered
  // after it would not appear in the picker. Types without a display name are left out.
  for (int type = 0; type <= static_cast<int>(TViewType::vt_SimilarFilename); ++type) {
    TMetaData column = TMetaDataHelper::FromViewType(static_cast<TViewType>(type));
    std::string title = TMetaDataHelperEx::GetDisplayName(column);
    if (!title.empty()) columns.emplace_back(title, column);
  }
  std::sort(columns.begin(), columns.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return columns;
}

} // namespace

// One hook for all instances, empty unless something sets it.
std::function<void(TDuplicatesForm&)> TDuplicatesForm::OnShown;

TDuplicatesForm::TDuplicatesForm(QWidget* pParent) : QDialog(pParent) {
  setObjectName("DuplicatesForm");
  setWindowTitle(DuplicatesFormTr("Comparison method"));
  auto* layout = new QVBoxLayout(this);
  auto* intro = new QLabel(DuplicatesFormTr("Files are duplicates when they agree in all ticked columns:"), this);
  intro->setWordWrap(true);
  layout->addWidget(intro);
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName("ScrollBox");
  scroll->setWidgetResizable(true);
  auto* content = new QWidget(scroll);
  content->setObjectName("ContentFlowPanel");
  fContent = new QVBoxLayout(content);
  fContent->setSpacing(2);
  scroll->setWidget(content);
  layout->addWidget(scroll, 1);
  fAddColumnButton = new QPushButton(DuplicatesFormTr("Add more"), content);
  fAddColumnButton->setObjectName("AddColumnButton");
  connect(fAddColumnButton, &QPushButton::clicked, this, [this] { AddMoreRow(); });
  // The button has to be in the layout before the first AddRow, which takes its parent widget and
  // its position from it. The stretch below keeps the rows together at the top when there are few.
  fContent->addWidget(fAddColumnButton, 0, Qt::AlignLeft);
  fContent->addStretch(1);
  const TMetaData defaults[] = {TPatternTargetHelper::ToMetaData(TPatternTarget::ptaFileContent),
                                TMetaDataHelper::FromViewType(TViewType::vt_Name),
                                TMetaDataHelper::FromViewType(TViewType::vt_NameWithoutExtension),
                                TMetaDataHelper::FromViewType(TViewType::vt_SimilarFilename),
                                TMetaDataHelper::FromViewType(TViewType::vt_Size),
                                TMetaDataHelper::FromViewType(TViewType::vt_LastChange),
                                TMetaDataHelper::FromViewType(TViewType::vt_CreationDate),
                                TMetaDataHelper::FromViewType(TViewType::vt_OfficeLastSaveDate),
                                TShellColumns::Media_Duration()};
  // The usual columns start unticked; the caller's method is ticked later through
  // SetSelectedShellColumnIDs.
  for (const TMetaData& column : defaults) AddRow(column, false);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  fOK = new QPushButton(DuplicatesFormTr("&OK"), this);
  fOK->setObjectName("CloseButton");
  fOK->setDefault(true);
  connect(fOK, &QPushButton::clicked, this, [this] { accept(); });
  auto* cancel = new QPushButton(DuplicatesFormTr("&Cancel"), this);
  cancel->setObjectName("CancelButton");
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
  buttons->addWidget(fOK);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  resize(360, 420);
}

// Adds the row without looking for an existing one with the same column; SetSelectedShellColumnIDs
// makes that check before it calls.
QCheckBox* TDuplicatesForm::AddRow(const TMetaData& pColumn, bool pTicked) {
  auto* box = new QCheckBox(QString::fromStdString(Title(pColumn)), fAddColumnButton->parentWidget());
  box->setChecked(pTicked);
  box->setMinimumHeight(24);
  // The rows stay above "Add more".
  fContent->insertWidget(fContent->indexOf(fAddColumnButton), box);
  fCheckboxToColumnID.emplace_back(box, pColumn);
  return box;
}

QComboBox* TDuplicatesForm::AddMoreRow() {
  QWidget* parent = fAddColumnButton->parentWidget();
  auto* row = new QWidget(parent);
  auto* rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(0, 0, 0, 0);
  auto* box = new QCheckBox(row);
  box->setChecked(true);
  box->setFixedWidth(16 + 4);
  auto* picker = new QComboBox(row);
  picker->setObjectName("ColumnSearchComboBox");
  picker->setEditable(true);
  // Typed text only serves to find a column; it must not become an entry of the list.
  picker->setInsertPolicy(QComboBox::NoInsert);
  // The empty first entry is the current one at the start, which matches the empty id stored for
  // the row below.
  picker->addItem(QString());
  for (const auto& [title, column] : AllColumns()) picker->addItem(QString::fromStdString(title));
  rowLayout->addWidget(box);
  rowLayout->addWidget(picker, 1);
  fContent->insertWidget(fContent->indexOf(fAddColumnButton), row);
  fCheckboxToColumnID.emplace_back(box, TMetaData{});
  // The handler keeps the index and not a reference to the entry, because a later row can make the
  // vector reallocate.
  const size_t index = fCheckboxToColumnID.size() - 1;
  connect(picker, &QComboBox::currentTextChanged, this, [this, index](const QString& pText) {
    // The whole title has to match, ignoring case: "size" finds a column titled "Size", while
    // "siz" sets the row back to the empty id, so a half-typed name selects nothing.
    TMetaData found{};
    for (const auto& [title, column] : AllColumns())
      if (QString::fromStdString(title).compare(pText, Qt::CaseInsensitive) == 0) found = column;
    fCheckboxToColumnID[index].second = found;
  });
  return picker;
}

// Only adds ticks: boxes that are ticked already and not named in pColumns stay ticked. A row made
// with "Add more" is found too once its column has been picked.
void TDuplicatesForm::SetSelectedShellColumnIDs(const TMetaDataArray& pColumns) {
  for (const TMetaData& column : pColumns) {
    auto found = std::find_if(fCheckboxToColumnID.begin(), fCheckboxToColumnID.end(),
                              [&](const auto& pEntry) { return pEntry.second == column; });
    if (found != fCheckboxToColumnID.end())
      found->first->setChecked(true);
    else
      AddRow(column, true);
  }
}

// A ticked "Add more" row without a picked column still holds the empty id and is passed over.
TMetaDataArray TDuplicatesForm::GetSelectedColumnIDs() const {
  TMetaDataArray columns;
  for (const auto& [box, column] : fCheckboxToColumnID)
    if (box->isChecked() && !(column == TMetaData{})) columns.push_back(column);
  return columns;
}

std::vector<QCheckBox*> TDuplicatesForm::CheckBoxes() const {
  std::vector<QCheckBox*> boxes;
  for (const auto& entry : fCheckboxToColumnID) boxes.push_back(entry.first);
  return boxes;
}

std::string TDuplicatesForm::Caption(const TMetaDataArray& pColumns) {
  std::string caption;
  for (const TMetaData& column : pColumns) caption += (caption.empty() ? "" : " + ") + Title(column);
  return caption;
}

// Qt's own handling comes first, so the hook gets the dialog after it. It runs on each show, not
// just the first.
void TDuplicatesForm::showEvent(QShowEvent* pEvent) {
  QDialog::showEvent(pEvent);
  if (OnShown) OnShown(*this);
}

} // namespace kiv
