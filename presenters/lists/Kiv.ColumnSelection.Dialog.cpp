/*
 * Shows a column catalogue as a tree of check boxes under category headings and gives back the
 * ticks. The searcher holds the entries and their checked state; the tree is only a view that Fill
 * rebuilds from it on every search and registration. Each row carries the index of its entry, and
 * a tick is written to that entry at once, so the state outlives the rows. Execute runs the whole
 * course: register the columns of each type, show the window, and apply the result after OK.
 */
#include "presenters/lists/Kiv.ColumnSelection.Dialog.h"

#include "columns/Kiv.ColumnManager.Interfaces.h"
#include "lib/core/Kiv.Resources.h"
#include "ui/controls/Kiv.Shell.Controls.SearchEdit.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <map>

namespace kiv {

namespace {

constexpr int cItemRole = Qt::UserRole + 1;

QString Q(const std::string& pText) { return QString::fromStdString(pText); }

} // namespace

struct TColumnSelectionDialog::TPrivate {
  TColumnInfoSearcher Searcher;
  // Owns the widgets below through Qt's parent relation; the dialog's destructor deletes it.
  QDialog* Form = nullptr;
  TKivSearchEdit* SearchEdit = nullptr;
  QTreeWidget* List = nullptr;
  QLabel* EmptyMessage = nullptr;

  void Fill() {
    const std::string text = SearchEdit->text().toStdString();
    // These are positions in Searcher.Items(), not in the filtered result. If a search yields 4
    // and 9, the second row stores 9 and its tick goes to Items()[9].
    std::vector<size_t> shown = Searcher.Search(text);
    // Building rows changes items too. Blocking the signals keeps the itemChanged handler for the
    // user's ticks.
    QSignalBlocker block(List);
    List->clear();
    std::map<std::string, QTreeWidgetItem*> headings;
    for (size_t index : shown) {
      TColumnInfoSearchBoxItem& entry = Searcher.Items()[index];
      // A reference to the map's slot: a new category starts as null and is filled below, so later
      // entries find the same heading.
      QTreeWidgetItem*& heading = headings[entry.GetCategory()];
      if (!heading) {
        heading = new QTreeWidgetItem(List, QStringList(Q(entry.GetCategory())));
        // Neither selectable nor checkable, and given no index, so the itemChanged handler passes
        // over it.
        heading->setFlags(Qt::ItemIsEnabled);
        QFont bold = heading->font(0);
        bold.setBold(true);
        heading->setFont(0, bold);
        // Open when it is the first heading in the tree, when there is search text, or when the
        // category's first shown entry asks for it.
        heading->setExpanded(List->topLevelItemCount() == 1 || !text.empty() || entry.IsGroupExpanded());
      }
      auto* item = new QTreeWidgetItem(heading, QStringList(Q(entry.GetCaption())));
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
      item->setCheckState(0, entry.GetChecked() ? Qt::Checked : Qt::Unchecked);
      item->setToolTip(0, Q(entry.GetHint()));
      item->setData(0, cItemRole, static_cast<qulonglong>(index));
    }
    EmptyMessage->setVisible(shown.empty());
    List->setVisible(!shown.empty());
  }
};

TColumnSelectionDialog::TColumnSelectionDialog(QWidget* pOwner) : d(std::make_unique<TPrivate>()) {
  d->Form = new QDialog(pOwner);
  d->Form->setObjectName("ColumnSelectionDialog");
  d->Form->setWindowTitle(Q(LoadResString("Select visible columns")));
  d->Form->resize(420, 520);
  auto* layout = new QVBoxLayout(d->Form);
  d->SearchEdit = new TKivSearchEdit(d->Form);
  d->SearchEdit->setObjectName("SearchEdit");
  d->SearchEdit->setPlaceholderText(Q(LoadResString("Search for columns")));
  d->SearchEdit->setToolTip(d->SearchEdit->placeholderText());
  // The list follows a pause in typing; the clear button and Escape empty the search.
  d->SearchEdit->OnInvokeSearch = [this](TKivSearchEdit*, const std::string&) { d->Fill(); };
  // Clearing must come first, because Fill reads the text from the edit itself.
  d->SearchEdit->OnReset = [this](TKivSearchEdit* pSender) {
    pSender->clear();
    d->Fill();
  };
  layout->addWidget(d->SearchEdit);
  d->List = new QTreeWidget(d->Form);
  d->List->setObjectName("ColumnList");
  d->List->setHeaderHidden(true);
  d->List->setRootIsDecorated(true);
  d->List->setUniformRowHeights(true);
  layout->addWidget(d->List, 1);
  d->EmptyMessage = new QLabel(Q(LoadResString("No column found that matches your search")), d->Form);
  d->EmptyMessage->setObjectName("EmptyListMessage");
  d->EmptyMessage->setAlignment(Qt::AlignCenter);
  d->EmptyMessage->setEnabled(false);
  d->EmptyMessage->hide();
  layout->addWidget(d->EmptyMessage, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, d->Form);
  buttons->setObjectName("Buttons");
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, d->Form, [this] { d->Form->done(1); });
  // QDialog's own reject, as on Escape, ends with 0 instead of 2. Execute therefore tests for 1
  // and treats the rest as cancelled.
  QObject::connect(buttons, &QDialogButtonBox::rejected, d->Form, [this] { d->Form->done(2); });
  QObject::connect(d->List, &QTreeWidget::itemChanged, d->Form, [this](QTreeWidgetItem* pItem, int) {
    QVariant index = pItem->data(0, cItemRole);
    if (!index.isValid()) return;
    d->Searcher.Items()[index.toULongLong()].SetChecked(pItem->checkState(0) == Qt::Checked);
  });
  // Needs the edit, the list and the message label, so it runs once all of them exist.
  d->Fill();
}

// Runs before d is released, so the callbacks that go through d never outlive it.
TColumnSelectionDialog::~TColumnSelectionDialog() { delete d->Form; }

void TColumnSelectionDialog::RegisterColumns(const TColumnInfoArray& pColumns, const TColumnType& pColType) {
  d->Searcher.RegisterColumns(pColumns, pColType);
  d->Fill();
}

// Centres on the window of the owner given to the constructor; the argument is not used. Blocks
// until the form is closed.
int TColumnSelectionDialog::ShowModal(QWidget*) {
  if (QWidget* owner = d->Form->parentWidget()) {
    QRect frame = owner->window()->geometry();
    d->Form->move(frame.center() - d->Form->rect().center());
  }
  return d->Form->exec();
}

// Read from the searcher, not from the tree, which may show only part of the columns.
TColumnInfoArray TColumnSelectionDialog::GetColumns() const { return d->Searcher.GetColumns(); }

QDialog* TColumnSelectionDialog::Form() const { return d->Form; }

bool TColumnSelectionDialog::Execute(QWidget* pOwner, IColumnManager& pManager) {
  TColumnSelectionDialog dialog(pOwner);
  for (const TColumnType& type : pManager.GetColumnTypes()) dialog.RegisterColumns(pManager.GetColumns(type), type);
  if (dialog.ShowModal(pOwner) != 1) return false;
  return pManager.ApplyChanges(dialog.GetColumns());
}

} // namespace kiv
