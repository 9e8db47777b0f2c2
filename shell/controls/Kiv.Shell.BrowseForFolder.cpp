/*
 * Runs a modal folder chooser that Execute builds anew on each call. Changes in the tree update
 * fItemIdList and the edit box; pressing OK gathers either the typed path or the tree's selection,
 * and after exec that list becomes the result. While the dialog runs, fDialog and fForm point at
 * objects on Execute's stack, which is how the other methods and the callbacks reach it. The item
 * last accepted is shared by all instances through a static guarded by a mutex.
 */
#include "shell/controls/Kiv.Shell.BrowseForFolder.h"

#include <QAbstractItemView>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTreeView>
#include <QVBoxLayout>

#include <filesystem>
#include <mutex>
#include <system_error>

namespace kiv {

namespace {

std::mutex gLastLock;
// Does not lock by itself: callers must hold gLastLock while they use the returned reference.
Ref<IItemIdList>& LastChosen() {
  static Ref<IItemIdList> last;
  return last;
}

bool Exists(const std::string& pPath, bool pFilesToo) {
  // The error_code overload reports failures without throwing, so an unreadable or missing path
  // simply counts as not existing. Links are followed, so a link to a folder passes as a folder.
  std::error_code error;
  const auto status = std::filesystem::status(pPath, error);
  if (error) return false;
  return std::filesystem::is_directory(status) || (pFilesToo && std::filesystem::exists(status));
}

} // namespace

struct TKivBaseBrowseDialog::TForm {
  QDialog* Dialog = nullptr;
  QTreeView* Tree = nullptr;
  QFileSystemModel* Model = nullptr;
  QLineEdit* Edit = nullptr;
  QLabel* Message = nullptr;
  QPushButton* Ok = nullptr;
  // The text last copied from the tree into the edit box. OK compares against it to tell typed
  // text from text that merely mirrors the selection.
  std::string ShownInEdit;
};

TKivBaseBrowseDialog::TKivBaseBrowseDialog(QWidget* pOwner)
    : fOwner(pOwner), fOptions{TKivBrowseFlag::bfNewDialogStyle, TKivBrowseFlag::bfEditBox},
      fItemIdList(LastChosenFolder()) {}

TKivBaseBrowseDialog::~TKivBaseBrowseDialog() = default;

const char* TKivBaseBrowseDialog::Version() { return "TKivBrowseForFolder V12.4.2.937"; }

Ref<IItemIdList> TKivBaseBrowseDialog::LastChosenFolder() {
  std::lock_guard lock(gLastLock);
  return LastChosen();
}

void TKivBaseBrowseDialog::SetLastChosenFolder(Ref<IItemIdList> pValue) {
  std::lock_guard lock(gLastLock);
  LastChosen() = std::move(pValue);
}

void TKivBaseBrowseDialog::SetOptions(TKivBrowseFlags pValue) {
  using F = TKivBrowseFlag;
  // The outcome depends on the options in force before the call. If they had the edit box, leaving
  // it out drops the new style too; if not, the box is added. Passing only bfNewDialogStyle to a
  // fresh object therefore gives an empty set, and passing it again gives the new style with the
  // box.
  if (pValue.Contains(F::bfNewDialogStyle) && !pValue.Contains(F::bfEditBox)) {
    if (fOptions.Contains(F::bfEditBox)) pValue.Exclude(F::bfNewDialogStyle);
    else pValue.Include(F::bfEditBox);
  }
  // Runs last, so an edit box added above stays even though the new style is removed here.
  if (pValue.Contains(F::bfBrowseForComputer)) pValue.Exclude(F::bfNewDialogStyle);
  fOptions = pValue;
}

std::string TKivBaseBrowseDialog::Path() const { return fItemIdList ? fItemIdList->Path() : std::string(); }

void TKivBaseBrowseDialog::SetPath(const std::string& pPath) {
  // An empty path clears the item, which makes Execute start at the last chosen folder.
  fItemIdList = pPath.empty() ? nullptr : TKivItemIdList::Parse(pPath);
  // A path that parses to an invalid item is replaced by one that CreateInvalid makes from the
  // same text.
  if (fItemIdList && fItemIdList->IsInvalid()) fItemIdList = TKivItemIdList::CreateInvalid(pPath);
}

std::vector<std::string> TKivBaseBrowseDialog::Paths() const {
  std::vector<std::string> paths;
  for (const Ref<IItemIdList>& item : fItemIdLists)
    if (item) paths.push_back(item->Path());
  return paths;
}

void TKivBaseBrowseDialog::SetOKButtonEnabled(bool pValue) {
  fOKButtonEnabled = pValue;
  // The value is kept in the field in any case; the button itself can be reached only while a form
  // is registered.
  if (fForm && fForm->Ok) fForm->Ok->setEnabled(pValue);
}

// Without a handler the dialog may close; a handler keeps it open by setting its argument to
// false.
bool TKivBaseBrowseDialog::DoOkButtonClicked() {
  bool canClose = true;
  if (OnOkButtonClicked) OnOkButtonClicked(canClose);
  return canClose;
}

bool TKivBaseBrowseDialog::Execute() { return Execute(fOwner); }

bool TKivBaseBrowseDialog::Execute(QWidget* pParent) {
  using F = TKivBrowseFlag;
  const bool files = fOptions.Contains(F::bfBrowseIncludeFiles);
  const bool several = fOptions.Contains(F::bfAllowMultiSelect);
  const bool invalidAllowed = fOptions.Contains(F::bfReturnInvalidPath);

  QDialog dialog(pParent ? pParent->window() : nullptr);
  TForm form;
  form.Dialog = &dialog;
  dialog.setObjectName("BrowseForFolderDialog");
  dialog.setWindowTitle(QString::fromStdString(WindowTitle.empty() ? std::string("Browse for folder") : WindowTitle));
  dialog.resize(460, 520);
  auto* layout = new QVBoxLayout(&dialog);
  auto* title = new QLabel(QString::fromStdString(Title), &dialog);
  title->setObjectName("TitleLabel");
  title->setWordWrap(true);
  title->setVisible(!Title.empty());
  layout->addWidget(title);

  form.Model = new QFileSystemModel(&dialog);
  QDir::Filters filter = QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives;
  if (files) filter |= QDir::Files;
  if (fOptions.Contains(F::bfForceHiddenFolders)) filter |= QDir::Hidden;
  form.Model->setFilter(filter);
  form.Model->setReadOnly(true);
  // A root that is missing or is a file is ignored, and the tree then covers the whole machine.
  const bool rooted = !fRootedAtFileSystemFolder.empty() && Exists(fRootedAtFileSystemFolder, false);
  const QString root = rooted ? QString::fromStdString(fRootedAtFileSystemFolder) : QStringLiteral("/");
  form.Model->setRootPath(root);
  form.Tree = new QTreeView(&dialog);
  form.Tree->setObjectName("FolderTree");
  form.Tree->setModel(form.Model);
  form.Tree->setHeaderHidden(true);
  // Only the name column is of use here, so the model's other columns are hidden.
  for (int column = 1; column < form.Model->columnCount(); ++column) form.Tree->hideColumn(column);
  form.Tree->setUniformRowHeights(true);
  form.Tree->setSelectionMode(several ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
  // A rooted tree shows the root folder itself as its top entry.
  form.Tree->setRootIndex(rooted ? form.Model->index(root).parent() : QModelIndex());
  layout->addWidget(form.Tree, 1);

  if (fOptions.Contains(F::bfEditBox)) {
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(files ? "&Path:" : "&Folder:", &dialog);
    form.Edit = new QLineEdit(&dialog);
    form.Edit->setObjectName("PathEdit");
    label->setBuddy(form.Edit);
    row->addWidget(label);
    row->addWidget(form.Edit, 1);
    layout->addLayout(row);
  }
  form.Message = new QLabel(&dialog);
  form.Message->setObjectName("Message");
  form.Message->setWordWrap(true);
  form.Message->hide();
  layout->addWidget(form.Message);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  buttons->setObjectName("Buttons");
  form.Ok = buttons->button(QDialogButtonBox::Ok);
  if (!DialogButtonCaption.empty()) form.Ok->setText(QString::fromStdString(DialogButtonCaption));
  layout->addWidget(buttons);

  auto selectedPaths = [&form] {
    std::vector<std::string> paths;
    QModelIndexList rows = form.Tree->selectionModel()->selectedRows(0);
    // selectedRows promises no tree order, so rows are sorted by their position on screen. Rows
    // with equal positions, such as those not laid out, fall back to their row number.
    std::sort(rows.begin(), rows.end(), [&form](const QModelIndex& a, const QModelIndex& b) {
      return form.Tree->visualRect(a).top() < form.Tree->visualRect(b).top() ||
             (form.Tree->visualRect(a).top() == form.Tree->visualRect(b).top() && a.row() < b.row());
    });
    for (const QModelIndex& index : rows) paths.push_back(form.Model->filePath(index).toStdString());
    return paths;
  };
  // Connected to both the selection and the current-row signal, so one click can run it, and
  // OnChange, twice.
  auto selectionChanged = [this, &form, selectedPaths] {
    const QModelIndex current = form.Tree->currentIndex();
    const std::string path = current.isValid() ? form.Model->filePath(current).toStdString() : std::string();
    // Kept up to date while the dialog is open, so an OnChange handler can read Path(). An empty
    // path leaves the previous item in place.
    if (!path.empty()) fItemIdList = TKivItemIdList::Parse(path);
    if (form.Edit) {
      form.ShownInEdit = path;
      form.Edit->setText(QString::fromStdString(path));
    }
    form.Message->hide();
    SetOKButtonEnabled(!selectedPaths().empty() || (form.Edit && !form.Edit->text().isEmpty()));
    if (OnChange) OnChange();
  };
  QObject::connect(form.Tree->selectionModel(), &QItemSelectionModel::selectionChanged, &dialog, selectionChanged);
  QObject::connect(form.Tree->selectionModel(), &QItemSelectionModel::currentChanged, &dialog, selectionChanged);
  // textEdited fires for the user's edits but not for setText, so filling the box from the tree
  // does not come through here.
  if (form.Edit)
    QObject::connect(form.Edit, &QLineEdit::textEdited, &dialog, [this, &form] {
      form.Message->hide();
      SetOKButtonEnabled(!form.Edit->text().trimmed().isEmpty());
    });

  std::vector<Ref<IItemIdList>> chosen;
  bool typedInvalid = false;
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
    // OK can be pressed again after a refusal, so results of the earlier attempt must go first.
    chosen.clear();
    typedInvalid = false;
    const std::string typed = form.Edit ? form.Edit->text().trimmed().toStdString() : std::string();
    // Unchanged text means the tree decides. With two folders selected the box shows just the
    // current one, yet both are returned.
    if (form.Edit && !typed.empty() && typed != form.ShownInEdit) {
      // A typed path wins over the selection in the tree.
      if (Exists(typed, files)) {
        chosen.push_back(TKivItemIdList::Parse(typed));
      } else if (invalidAllowed) {
        chosen.push_back(TKivItemIdList::CreateInvalid(typed));
        typedInvalid = true;
      } else {
        form.Message->setText(QString::fromStdString("The folder \"" + typed + "\" does not exist."));
        form.Message->show();
        return;
      }
    } else {
      for (const std::string& path : selectedPaths()) chosen.push_back(TKivItemIdList::Parse(path));
    }
    // Drops null items, so that the results hold none and Execute can use the first one directly.
    chosen.erase(std::remove_if(chosen.begin(), chosen.end(), [](const Ref<IItemIdList>& p) { return !p; }), chosen.end());
    // OnOkButtonClicked is asked last, so it runs only when there is something to return.
    // Returning without accept() leaves the dialog open.
    if (chosen.empty() || !fOKButtonEnabled || !DoOkButtonClicked()) return;
    dialog.accept();
  });

  // The start folder: the item given, else the last chosen one, shown selected and in view.
  const std::string start = Path().empty() && LastChosenFolder() ? LastChosenFolder()->Path() : Path();
  if (!start.empty() && Exists(start, files)) {
    const QModelIndex index = form.Model->index(QString::fromStdString(start));
    if (index.isValid()) {
      // The selection signals are already connected, so this also fills the edit box and fires
      // OnChange, before OnShow.
      form.Tree->setCurrentIndex(index);
      form.Tree->expand(index);
      form.Tree->scrollTo(index, QAbstractItemView::PositionAtCenter);
      // The folders above it are listed on the model's thread: it is brought into view again as
      // each of them arrives.
      const QPersistentModelIndex start(index);
      // A persistent index follows its row while the model inserts and sorts entries, where a
      // plain index would go stale. It turns invalid if the row is removed.
      QObject::connect(form.Model, &QFileSystemModel::directoryLoaded, &dialog, [&form, start](const QString&) {
        if (start.isValid()) form.Tree->scrollTo(start, QAbstractItemView::PositionAtCenter);
      });
    }
  } else if (form.Edit && !start.empty()) {
    // ShownInEdit stays empty here, so OK checks this text like a typed path.
    form.Edit->setText(QString::fromStdString(start));
  }
  SetOKButtonEnabled(!selectedPaths().empty() || (form.Edit && !form.Edit->text().isEmpty()));
  if (form.Edit) form.Edit->setFocus();
  else form.Tree->setFocus();

  // Both values must be positive; 100 and 0 still centres the dialog.
  if (DialogLeft > 0 && DialogTop > 0) {
    dialog.move(DialogLeft, DialogTop);
  } else if (QScreen* screen = pParent ? pParent->screen() : QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // On an area 1920 wide starting at 0, a dialog 460 wide gets left = 960 - 230 = 730.
    dialog.move(area.left() + area.width() / 2 - dialog.width() / 2, area.top() + area.height() / 2 - dialog.height() / 2);
  }

  // Set before OnShow so that the handler can use Dialog(), and cleared right after exec because
  // both objects end with this call.
  fDialog = &dialog;
  fForm = &form;
  if (OnShow) OnShow();
  const bool accepted = dialog.exec() == QDialog::Accepted;
  fDialog = nullptr;
  fForm = nullptr;
  if (accepted) {
    fItemIdLists = chosen;
    // front() needs a non-empty list, which the OK handler checks before it accepts.
    fItemIdList = chosen.front();
    // An invalid typed path is not remembered, so the next browser does not start from it.
    if (!typedInvalid) SetLastChosenFolder(fItemIdList);
  } else {
    // Cancelling also discards what SetPath or a selection had stored, so Path() is empty
    // afterwards.
    fItemIdList = nullptr;
    fItemIdLists.clear();
  }
  // Runs after the results are stored or cleared, so the handler sees the final state.
  if (OnClose) OnClose();
  return accepted;
}

} // namespace kiv
