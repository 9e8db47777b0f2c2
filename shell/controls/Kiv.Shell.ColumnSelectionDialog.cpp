/*
 * Lets the user choose columns from a list that can be filtered. PopulateColumns fills the master
 * list All, and ApplyFilter rebuilds the visible rows from it, each row carrying its index into
 * All. Ticks are written back to All at once, so they survive filtering, and OkClick reads All
 * rather than the widget. SelectedColumns is both input and output: Execute takes the initial
 * ticks from it and then empties it until OK fills it again.
 */
#include "shell/controls/Kiv.Shell.ColumnSelectionDialog.h"

#include "lib/core/Kiv.Resources.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "ui/controls/Kiv.Shell.Controls.SearchEdit.h"
#include "lib/core/Kiv.StringUtils.h"
#include "shell/namespace/KivShellBrowser.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace kiv {

namespace {

// Holds a row's index into All, since filtering and sorting make row numbers differ from it.
constexpr int cEntryRole = Qt::UserRole + 1;

QString ColumnText(const std::string& pText) { return QString::fromStdString(pText); }

} // namespace

struct TKivShellColumnSelectionDialog::TPrivate {
  struct TEntry {
    TShellColumnId Id;
    std::string Title;
    bool Checked = false;
  };
  std::vector<TEntry> All;
  std::vector<std::pair<TShellColumnId, std::string>> Custom;
  std::string Filter;
  // True while ApplyFilter rebuilds the rows, so that itemChanged ignores the changes made by the
  // code itself.
  bool Updating = false;
  QDialog* Form = nullptr;
  QLabel* PromptLabel = nullptr;
  TKivSearchEdit* FilterEdit = nullptr;
  QListWidget* List = nullptr;

  bool Matches(const TEntry& pEntry) const {
    if (Filter.empty()) return true;
    const QString filter = ColumnText(Filter).toUpper();
    if (ColumnText(pEntry.Title).toUpper().contains(filter)) return true;
    // Identifiers are searched only when the filter contains a dot; other text is matched against
    // captions alone.
    return Filter.find('.') != std::string::npos &&
           ColumnText(TShellColumnIdHelper::ToString(pEntry.Id)).toUpper().contains(filter);
  }
};

TKivShellColumnSelectionDialog::TKivShellColumnSelectionDialog(QWidget* pOwner) : d(std::make_unique<TPrivate>()) {
  Title = Prompt = LoadResString("Select columns...");
  d->Form = new QDialog(pOwner);
  d->Form->setObjectName("ShellColumnSelectionDialog");
  d->Form->resize(343, 426);
  auto* layout = new QVBoxLayout(d->Form);
  d->PromptLabel = new QLabel(d->Form);
  layout->addWidget(d->PromptLabel);
  d->FilterEdit = new TKivSearchEdit(d->Form);
  d->FilterEdit->setObjectName("FilterEdit");
  d->FilterEdit->OnInvokeSearch = [this](TKivSearchEdit*, const std::string& pQuery) {
    ApplyFilter(Trim(pQuery));
  };
  d->FilterEdit->OnReset = [this](TKivSearchEdit* pSender) {
    pSender->clear();
    ApplyFilter({});
  };
  layout->addWidget(d->FilterEdit);
  d->List = new QListWidget(d->Form);
  d->List->setObjectName("ColumnList");
  d->List->setMinimumHeight(335);
  layout->addWidget(d->List, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, d->Form);
  buttons->button(QDialogButtonBox::Ok)->setText(ColumnText(LoadResString("OK")));
  buttons->button(QDialogButtonBox::Cancel)->setText(ColumnText(LoadResString("Cancel")));
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, d->Form, [this] { OkClick(); });
  QObject::connect(buttons, &QDialogButtonBox::rejected, d->Form, [this] { Cancel(); });
  QObject::connect(d->List, &QListWidget::itemChanged, d->Form, [this](QListWidgetItem* pItem) {
    if (d->Updating) return;
    TPrivate::TEntry& entry = d->All.at(pItem->data(cEntryRole).toULongLong());
    const bool checked = pItem->checkState() == Qt::Checked;
    // The Name column cannot be taken away.
    if (entry.Id == TShellColumns::Name() && !checked) {
      // Blocks the signal so that restoring the tick does not call this handler again. The entry
      // in All was never changed.
      QSignalBlocker block(d->List);
      pItem->setCheckState(Qt::Checked);
      return;
    }
    entry.Checked = checked;
  });
}

TKivShellColumnSelectionDialog::~TKivShellColumnSelectionDialog() { delete d->Form; }

QDialog* TKivShellColumnSelectionDialog::Form() const { return d->Form; }

// The result is the position among the custom columns, not a row of the list. The column shows up
// at the next PopulateColumns, so add it before Execute.
int TKivShellColumnSelectionDialog::AddCustomColumn(const TShellColumnId& pId, const std::string& pCaption) {
  d->Custom.emplace_back(pId, pCaption);
  return static_cast<int>(d->Custom.size()) - 1;
}

void TKivShellColumnSelectionDialog::PopulateColumns() {
  d->All.clear();
  auto add = [this](const TShellColumnId& pId, const std::string& pTitle) {
    // Name starts ticked even if the caller did not select it.
    const bool checked = pId == TShellColumns::Name() ||
                         std::find(SelectedColumns.begin(), SelectedColumns.end(), pId) != SelectedColumns.end();
    d->All.push_back({pId, pTitle, checked});
  };
  // Every folder of this system offers the file system's columns.
  for (const TKivShellColumn& column : TCorvanel::FileSystemColumns()) {
    std::string caption = LoadResString(column.Title);
    if (caption.empty()) continue;
    bool hide = false;
    // A handler can leave the column out by setting hide. Custom columns below are added without
    // this question.
    if (OnColumnsAdd) OnColumnsAdd(*this, column.Id, caption, hide);
    if (!hide) add(column.Id, caption);
  }
  for (const auto& [id, caption] : d->Custom) add(id, caption);
  if (OnAdditionalColumnsAdd) {
    TShellColumnId id = TShellColumns::Invalid();
    std::string caption;
    bool finished = false;
    // Each call delivers one column, and the one delivered together with finished is still added:
    // a handler with three columns sets finished on its third call. The loop ends only when it
    // does so.
    while (!finished) {
      OnAdditionalColumnsAdd(*this, id, caption, finished);
      add(id, caption);
    }
  }
  ApplyFilter({});
  // Must come after the columns are added, because add reads the initial ticks from
  // SelectedColumns.
  SelectedColumns.clear();
  DeselectedColumns.clear();
}

void TKivShellColumnSelectionDialog::ApplyFilter(const std::string& pText) {
  d->Filter = pText;
  std::vector<size_t> shown;
  for (size_t i = 0; i < d->All.size(); ++i)
    if (d->Matches(d->All[i])) shown.push_back(i);
  // Ticked ones first in their order, then the rest by caption.
  std::stable_sort(shown.begin(), shown.end(), [this](size_t a, size_t b) {
    const auto &x = d->All[a], &y = d->All[b];
    // Two ticked entries compare as equal, so the stable sort keeps their order in All. Name
    // (ticked), Type, Size (ticked), Date is listed as Name, Size, Date, Type.
    if (MultiSelect && (x.Checked || y.Checked)) return x.Checked && !y.Checked;
    return ColumnText(x.Title).compare(ColumnText(y.Title), Qt::CaseInsensitive) < 0;
  });
  // Without this, setData would fire itemChanged before the row has a check state, which reads as
  // unticked and would wipe the tick in All.
  d->Updating = true;
  d->List->clear();
  for (size_t index : shown) {
    auto* item = new QListWidgetItem(ColumnText(d->All[index].Title), d->List);
    item->setData(cEntryRole, static_cast<qulonglong>(index));
    // In single selection rows get no check box; the current row is the choice.
    if (MultiSelect) {
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
      item->setCheckState(d->All[index].Checked ? Qt::Checked : Qt::Unchecked);
    }
  }
  d->Updating = false;
}

// Covers only the rows that pass the filter, in display order.
std::vector<std::pair<std::string, bool>> TKivShellColumnSelectionDialog::ListedColumns() const {
  std::vector<std::pair<std::string, bool>> listed;
  for (int i = 0; i < d->List->count(); ++i) {
    const QListWidgetItem* item = d->List->item(i);
    listed.emplace_back(item->text().toStdString(), item->checkState() == Qt::Checked);
  }
  return listed;
}

bool TKivShellColumnSelectionDialog::SetListedChecked(const std::string& pCaption, bool pChecked) {
  for (int i = 0; i < d->List->count(); ++i) {
    QListWidgetItem* item = d->List->item(i);
    if (item->text().toStdString() != pCaption) continue;
    // Goes through the itemChanged handler like a click. Unticking Name is therefore undone there,
    // and the comparison below returns false.
    item->setCheckState(pChecked ? Qt::Checked : Qt::Unchecked);
    return (item->checkState() == Qt::Checked) == pChecked;
  }
  return false;
}

void TKivShellColumnSelectionDialog::OkClick() {
  SelectedColumns.clear();
  DeselectedColumns.clear();
  if (MultiSelect) {
    // Covers entries hidden by the filter too, in the order of All rather than that of the rows.
    for (const TPrivate::TEntry& entry : d->All) (entry.Checked ? SelectedColumns : DeselectedColumns).push_back(entry.Id);
  } else if (QListWidgetItem* item = d->List->currentItem()) {
    SelectedColumns.push_back(d->All.at(item->data(cEntryRole).toULongLong()).Id);
  }
  d->Form->done(QDialog::Accepted);
}

void TKivShellColumnSelectionDialog::Cancel() {
  // The caller's initial selection is not restored, so a caller that needs it after Cancel must
  // keep a copy.
  SelectedColumns.clear();
  d->Form->done(QDialog::Rejected);
}

void TKivShellColumnSelectionDialog::InitializeDialog() {
  // Title and Prompt are read on each run, so changes made after construction take effect.
  d->Form->setWindowTitle(ColumnText(Title));
  d->PromptLabel->setText(ColumnText(Prompt));
  d->FilterEdit->clear();
  PopulateColumns();
}

bool TKivShellColumnSelectionDialog::Execute() {
  InitializeDialog();
  // For an owner window of 800 by 600 at (100, 100) and a form of 343 by 426, this is (499, 399) -
  // (171, 212) = (328, 187).
  if (QWidget* owner = d->Form->parentWidget()) d->Form->move(owner->window()->geometry().center() - d->Form->rect().center());
  return d->Form->exec() == QDialog::Accepted;
}

} // namespace kiv
