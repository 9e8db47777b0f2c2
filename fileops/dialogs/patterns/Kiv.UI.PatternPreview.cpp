/*
 * Shows in a modal dialog which files and folders one pattern matches, green for a match and red
 * otherwise, while the pattern can still be edited. ShowPreview hands a row's pattern to the form
 * and takes the edited one back on OK. Row 0 of the embedded grid is the source of the pattern: a
 * change there runs through Recolor to ColorItems, which stores a colour in the items that
 * OnPaintText reads later. The folder tree reads the disk as nodes open, and its selected folder
 * fills the list beside it; typed paths go to a separate list.
 */
#include "fileops/dialogs/patterns/Kiv.UI.PatternPreview.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/settings/Kiv.GlobalOptions.h"
#include "expressions/Kiv.PatternMatchingEx.h"
#include "lib/core/Kiv.Shell.PathUtils.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "fileops/dialogs/patterns/Kiv.UI.PatternManagerEx.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

namespace kiv {

namespace fs = std::filesystem;

const QColor TPatternPreviewForm::PassColor(0, 128, 0);
const QColor TPatternPreviewForm::FailColor(255, 0, 0);

// The data behind a node of the tree and both lists, owned by that node. Color starts as
// FailColor, so an entry not yet matched looks like one that fails. SubFolders is used by tree
// nodes: a child node finds its name there by its index.
struct TPatternPreviewForm::TItem {
  std::string Path;
  QColor Color = TPatternPreviewForm::FailColor;
  std::vector<std::string> SubFolders;
};

namespace {

// Adds a slash just where one is needed: "/" and "etc" give "/etc", "/home" and "u" give
// "/home/u". With an empty name the result ends in a slash, which SelectFolder uses as a prefix.
std::string JoinPath(const std::string& pFolder, const std::string& pName) {
  return pFolder.empty() || pFolder.back() == '/' ? pFolder + pName : pFolder + "/" + pName;
}

// The root is returned as it is, because the text after its last slash would be empty.
std::string NameOf(const std::string& pPath) {
  if (pPath == "/") return pPath;
  const size_t slash = pPath.find_last_of('/');
  return slash == std::string::npos ? pPath : pPath.substr(slash + 1);
}

// Sorted names of a folder's entries; unreadable folders have none.
std::vector<std::string> EntriesOf(const std::string& pFolder, bool pFoldersOnly) {
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code overloads keep a failing folder from throwing. An error in the middle ends the
  // loop and the names read so far are kept.
  for (fs::directory_iterator it(pFolder, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code typeError;
    // is_directory follows links, so linked folders are ruled out separately; a link to a parent
    // folder would otherwise let the tree be expanded without end.
    if (pFoldersOnly && !(it->is_directory(typeError) && !it->is_symlink(typeError))) continue;
    names.push_back(it->path().filename().string());
  }
  // Compared as QString, so that letter case is ignored beyond ASCII too.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) < 0;
  });
  return names;
}

} // namespace

// ---- The row's preview ------------------------------------------------------------------------

void TPatternGridPanel::ShowPreview() {
  // A row that was never painted has no controls yet, so they are built before its caption and
  // pattern are read.
  Initialize();
  const std::string caption = TargetCaption();
  if (caption == TPatternTargetHelper::GetTitle(TPatternTarget::ptaFileContent) ||
      caption == TPatternTargetHelper::GetTitle(TPatternTarget::ptaFileContentCaseInsensitive)) {
    if (TDialog::Show("Searching in file content is slow.",
                      "It is not recommended to use the preview function when matching against file contents.\r\n"
                      "Do you want to continue anyway?",
                      TKivDialogType::dtWarning, {TKivDialogButton::dbYes, TKivDialogButton::dbNo},
                      TKivDialogResult::drNo) != TKivDialogResult::drYes)
      return;
  }
  // An empty row, or one that cannot make a pattern, opens no preview.
  Ref<IPattern> pattern = GetPattern();
  if (!pattern) return;
  TPatternPreviewForm form;
  // The row's own targets replace the default set from the form's constructor before the pattern
  // is loaded.
  form.PatternManager()->SetAvailableTargets(*fAvailablePatternTargets);
  form.PatternManager()->ApplyOptimalWidth();
  form.AddPattern(pattern);
  if (form.ShowModal() != mrOk) return;
  // OK is accepted with an empty row as well; no pattern comes back then and the calling row keeps
  // its old one.
  if (Ref<IPattern> edited = form.GetPattern()) {
    AssignPattern(edited);
    DoChange();
  }
}

// ---- Form -------------------------------------------------------------------------------------

TPatternPreviewForm::TPatternPreviewForm(QWidget* pOwner) : TKIVForm(pOwner) {
  setObjectName("PatternPreviewForm");
  setWindowTitle("Pattern Preview");
  resize(900, 560);
  setMinimumSize(500, 400);

  fPatternManager = new TPatternManagerEx(this);
  fPatternManager->setObjectName("PatternManager");
  fPatternManager->SetShowBottomButtons(false);
  fPatternManager->EnablePopupMenu = false;
  fPatternManager->SetHighlightSelectedPatterns(false);
  fPatternManager->SetDefaultPatternTarget(TPatternTarget::ptaFileName);
  fPatternManager->SetAvailablePatternTargets({TPatternTarget::ptaFileName, TPatternTarget::ptaFullPath,
                                               TPatternTarget::ptaOwner, TPatternTarget::ptaParentFolderName,
                                               TPatternTarget::ptaAnyParentFolderName});
  fPatternManager->SetOptionalColumns({TOptionalColumn::hcAction, TOptionalColumn::hcPatternType});
  fPatternManager->SetInsertEmptyPanel(true);
  fPatternManager->setFixedHeight(95);
  fPatternManager->setMinimumWidth(420);
  // Connected after the settings above, because Recolor reaches the tree and the lists, which are
  // created further down.
  fPatternManager->OnChange = [this](TPatternManagerEx*) { Recolor(); };

  fPageControl = new QTabWidget(this);
  fPageControl->setObjectName("PageControl");
  auto* explorer = new QSplitter(Qt::Horizontal);
  explorer->setObjectName("Explorer");
  fShellTree = new TVirtualStringTreeEx;
  fShellTree->setObjectName("KivShellTree");
  fShellList = new TVirtualStringTreeEx;
  fShellList->setObjectName("KivShellList");
  explorer->addWidget(fShellTree);
  explorer->addWidget(fShellList);
  explorer->setSizes({232, 600});
  fPageControl->addTab(explorer, "&File manager view");

  auto* listPage = new QWidget;
  listPage->setObjectName("List");
  fFileList = new TVirtualStringTreeEx;
  fFileList->setObjectName("KivFileList");
  fPathEdit = new QLineEdit;
  fPathEdit->setObjectName("PathEdit");
  fPathEdit->setPlaceholderText("/path/to/a/file");
  fAddButton = new QPushButton("Add to List");
  fAddButton->setObjectName("AddButton");
  fAddButton->setEnabled(false);
  auto* pathRow = new QHBoxLayout;
  pathRow->addWidget(fPathEdit, 1);
  pathRow->addWidget(fAddButton);
  auto* listLayout = new QVBoxLayout(listPage);
  listLayout->addWidget(fFileList, 1);
  listLayout->addLayout(pathRow);
  fPageControl->addTab(listPage, "&List of Paths");

  auto* buttons = new QDialogButtonBox;
  buttons->setObjectName("ButtonPanel");
  QPushButton* ok = buttons->addButton("&OK", QDialogButtonBox::AcceptRole);
  ok->setObjectName("OKButton");
  ok->setDefault(true);
  buttons->addButton("&Cancel", QDialogButtonBox::RejectRole)->setObjectName("CancelButton");
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { done(mrOk); });
  connect(buttons, &QDialogButtonBox::rejected, this, [this] { done(mrCancel); });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(fPatternManager);
  layout->addWidget(fPageControl, 1);
  layout->addWidget(buttons);

  SetUpTree();
  SetUpList(fShellList);
  SetUpList(fFileList);
  fShellList->AddColumn("Name", 400);
  fFileList->AddColumn("Path", 600);
  connect(fPathEdit, &QLineEdit::textChanged, this, [this] { fAddButton->setEnabled(!Trim(fPathEdit->text().toStdString()).empty()); });
  connect(fPathEdit, &QLineEdit::returnPressed, this, [this] { AddButtonClick(); });
  connect(fAddButton, &QPushButton::clicked, this, [this] { AddButtonClick(); });
  fFileList->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(fFileList, &QWidget::customContextMenuRequested, this, [this](const QPoint& pPoint) {
    auto* menu = new QMenu(this);
    menu->setObjectName("FileListPopupMenu");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction("Delete Selected", this, [this] { DeleteSelectedPaths(); })->setObjectName("DeleteSelectedMenuItem");
    menu->addAction("Clear", this, [this] { ClearPaths(); })->setObjectName("ClearMenuItem");
    menu->popup(fFileList->viewport()->mapToGlobal(pPoint));
  });
  fFileList->installEventFilter(this);
}

// Qt would delete the child widgets in the QWidget destructor, after the members of this class are
// gone, although the callbacks of the lists hold a pointer to the form. Deleting the pages here
// avoids that.
TPatternPreviewForm::~TPatternPreviewForm() {
  // The lists free their rows' items through OnFreeNode while they go.
  delete fPageControl;
}

void TPatternPreviewForm::SetUpList(TVirtualStringTreeEx* pList) {
  pList->SetOptions(toFullRowSelect | toMultiSelect | hoVisible);
  // The list of typed paths shows "/tmp/a.txt" in full, the other two show "a.txt".
  pList->OnGetText = [this, pList](TVirtualNode* pNode, int) {
    const std::string& path = static_cast<TItem*>(pNode->Data)->Path;
    return pList == fFileList ? path : NameOf(path);
  };
  // The node's Data is an untyped pointer to a TItem made with new, and this is where it is
  // deleted. Code that attaches an item must also set vsFreeCallRequired on the node, as the
  // places below do.
  pList->OnFreeNode = [](TVirtualNode* pNode) {
    delete static_cast<TItem*>(pNode->Data);
    pNode->Data = nullptr;
  };
  pList->OnPaintText = [](TVirtualNode* pNode, int, QStyleOptionViewItem& pOption) {
    // Both palette roles are set, so that a selected row keeps its match colour.
    if (auto* item = static_cast<TItem*>(pNode->Data)) {
      pOption.palette.setColor(QPalette::Text, item->Color);
      pOption.palette.setColor(QPalette::HighlightedText, item->Color);
    }
  };
}

void TPatternPreviewForm::SetUpTree() {
  SetUpList(fShellTree);
  // Set after SetUpList and without toMultiSelect, since the list beside the tree shows the
  // content of one folder.
  fShellTree->SetOptions(toFullRowSelect | toShowRoot);
  fShellTree->AddColumn("Folder", 300);
  // Reads the subfolders when the children of a node are asked for. The names stay in the item,
  // because OnInitNode builds each child from them later.
  fShellTree->OnInitChildren = [](TVirtualNode* pNode) {
    auto* item = static_cast<TItem*>(pNode->Data);
    item->SubFolders = EntriesOf(item->Path, true);
    return static_cast<uint32_t>(item->SubFolders.size());
  };
  fShellTree->OnInitNode = [this](TVirtualNode* pParent, TVirtualNode* pNode, uint8_t& pStates) {
    // The top-level nodes are added with their item and are skipped here. A child gets its path
    // from its index: under "/" with SubFolders "bin" and "etc", child 1 becomes "/etc".
    if (!pNode->Data && pParent) {
      auto* parent = static_cast<TItem*>(pParent->Data);
      auto* item = new TItem{JoinPath(parent->Path, parent->SubFolders.at(pNode->Index))};
      fShellTree->SetNodeData(pNode, item);
      pNode->States |= vsFreeCallRequired;
    }
    // Every folder is announced as having children without looking at the disk; OnInitChildren
    // supplies the real count later.
    pStates |= ivsHasChildren;
  };
  // Items made by the expansion still have the initial FailColor, so the tree is coloured again.
  fShellTree->OnExpanded = [this](TVirtualNode*) { ColorItems(fShellTree); };
  fShellTree->OnSelectionChanged = [this] { FillShellList(); };
  TVirtualNode* root = fShellTree->AddChild(nullptr, new TItem{"/"});
  root->States |= vsFreeCallRequired;
  // The home folder becomes a second top-level node, unless HOME is unset, empty or the root
  // itself.
  if (const char* home = std::getenv("HOME"); home && *home && std::string(home) != "/") {
    TVirtualNode* homeNode = fShellTree->AddChild(nullptr, new TItem{home});
    homeNode->States |= vsFreeCallRequired;
  }
}

std::string TPatternPreviewForm::SelectedFolder() const {
  std::vector<TVirtualNode*> selected = fShellTree->GetSelectedNodes();
  return selected.empty() ? std::string() : static_cast<TItem*>(selected.front()->Data)->Path;
}

// Selects the folder in the tree, opening its parents on the way. An empty or relative path, or
// one that is no folder, returns false and leaves the selection alone.
bool TPatternPreviewForm::SelectFolder(const std::string& pPath) {
  std::error_code ec;
  if (pPath.empty() || pPath.front() != '/' || !fs::is_directory(pPath, ec)) return false;
  // Resolves "." and ".." in the text alone: "/usr/../etc/" becomes "/etc/", and the loop below
  // cuts the last slash but keeps a lone "/".
  std::string path = fs::path(pPath).lexically_normal().string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // The deepest top-level folder the path lies in: the home folder before "/".
  TVirtualNode* node = nullptr;
  for (TVirtualNode* top = fShellTree->GetFirst(); top; top = fShellTree->GetNextSibling(top)) {
    const std::string& topPath = static_cast<TItem*>(top->Data)->Path;
    // The prefix is compared with its slash, so "/home/u2" does not count as lying in "/home/u".
    // The longest matching top-level path wins.
    if ((path == topPath || TextStartsWith(path, JoinPath(topPath, ""))) &&
        (!node || topPath.size() > static_cast<TItem*>(node->Data)->Path.size()))
      node = top;
  }
  if (!node) return false;
  // What is left below the chosen node: "/home/u/docs" under "/home/u" leaves "/docs", and the
  // top-level folder itself leaves nothing.
  std::string rest = path.substr(std::min(path.size(), static_cast<TItem*>(node->Data)->Path.size()));
  std::vector<std::string> parts;
  SplitTrimmed(parts, rest, "/", true);
  for (const std::string& part : parts) {
    // Children exist once their parent is expanded, and each must be initialised before its Data
    // is read in the loop below.
    fShellTree->SetExpanded(node, true);
    TVirtualNode* found = nullptr;
    for (TVirtualNode* child : node->Children) {
      fShellTree->EnsureInitialized(child);
      if (NameOf(static_cast<TItem*>(child->Data)->Path) == part) {
        found = child;
        break;
      }
    }
    // A part that the tree does not list, such as a linked folder, ends the descent. The deepest
    // folder found so far is then selected and the result is still true.
    if (!found) break;
    node = found;
  }
  fShellTree->ClearSelection();
  fShellTree->SetSelected(node, true);
  fShellTree->SetFocusedNode(node);
  fShellTree->ScrollIntoView(node);
  FillShellList();
  return true;
}

// Lists files, folders and links of the selected folder. The old rows go first, so without a
// selection the list ends up empty.
void TPatternPreviewForm::FillShellList() {
  fShellList->Clear();
  const std::string folder = SelectedFolder();
  if (folder.empty()) return;
  fShellList->BeginUpdate();
  for (const std::string& name : EntriesOf(folder, false)) {
    TVirtualNode* node = fShellList->AddChild(nullptr, new TItem{JoinPath(folder, name)});
    node->States |= vsFreeCallRequired;
  }
  fShellList->EndUpdate();
  ColorItems(fShellList);
}

std::string TPatternPreviewForm::PathOf(TVirtualStringTreeEx*, TVirtualNode* pNode) const {
  return pNode && pNode->Data ? static_cast<TItem*>(pNode->Data)->Path : std::string();
}

QColor TPatternPreviewForm::ColorOf(TVirtualStringTreeEx*, TVirtualNode* pNode) const {
  return pNode && pNode->Data ? static_cast<TItem*>(pNode->Data)->Color : QColor();
}

void TPatternPreviewForm::ColorItems(TVirtualStringTreeEx* pList) {
  // Without a row in the grid there is nothing to match against, and the colours stay as they are.
  if (!fPatternManager->GetPatternGridPanel(0)) return;
  Ref<IPattern> pattern = GetPattern();
  for (TVirtualNode* node = pList->GetFirst(); node; node = pList->GetNext(node)) {
    auto* item = static_cast<TItem*>(node->Data);
    // Tree nodes that have not been initialised carry no item yet; they are coloured when their
    // parent is expanded.
    if (!item) continue;
    try {
      // With no pattern, as for an empty row, each item gets FailColor.
      item->Color = pattern && pattern->Matches(item->Path, true) ? PassColor : FailColor;
    } catch (const EOSError&) {
      // An entry that cannot be read keeps its colour.
    }
  }
  // The colours are read while painting, so changing the items shows nothing until the viewport is
  // repainted.
  pList->viewport()->update();
}

void TPatternPreviewForm::Recolor() {
  ColorItems(fShellTree);
  ColorItems(fShellList);
  ColorItems(fFileList);
}

Ref<IPattern> TPatternPreviewForm::GetPattern() {
  TPatternGridPanel* row = fPatternManager->GetPatternGridPanel(0);
  return row ? row->GetPattern() : nullptr;
}

// A pattern that does not implement IValidate counts as valid. Otherwise its error message is
// shown and the caller must stop on false.
bool TPatternPreviewForm::ValidOrShowError(const Ref<IPattern>& pPattern) {
  auto* validate = dynamic_cast<IValidate*>(pPattern.Get());
  if (!validate || validate->IsValid()) return true;
  TDialog::ShowError("Pattern Preview", "The given pattern is not valid:\r\n\r\n" + validate->ErrorMessage(),
                     TKivDialogType::dtError, {TKivDialogButton::dbClose}, TKivDialogResult::drClose, {});
  return false;
}

void TPatternPreviewForm::AddPattern(const Ref<IPattern>& pPattern) {
  if (!pPattern || !ValidOrShowError(pPattern)) return;
  auto list = Make<TPatternList>(false, TPatternType::ptyInclude, false);
  list->Add(pPattern);
  fPatternManager->Assign(Ref<IPatterns>(list.Get()));
  // Rows are built lazily, so the row's controls are created now instead of at its first painting.
  if (TPatternGridPanel* row = fPatternManager->GetPatternGridPanel(0)) row->Initialize();
  const std::string text = pPattern->GetPattern();
  if (pPattern->GetTarget() == TPatternTargetHelper::ToMetaData(TPatternTarget::ptaFullPath) && !text.empty() &&
      text.front() == '/') {
    // The folder part: the text up to the first element with a wildcard.
    std::string folder;
    std::vector<std::string> parts;
    SplitTrimmed(parts, text, "/", true);
    for (const std::string& part : parts) {
      if (part.find_first_of("*?") != std::string::npos) break;
      folder += "/" + part;
    }
    SelectFolder(folder.empty() ? "/" : folder);
  }
  Recolor();
}

// Adds the path as typed, without checking that it exists or is already listed.
void TPatternPreviewForm::AddButtonClick() {
  std::string path = Trim(fPathEdit->text().toStdString());
  // Quotes around a pasted path are removed. The length check keeps a single quote character from
  // counting as both the opening and the closing one.
  if (path.size() >= 2 && path.front() == '"' && path.back() == '"') path = path.substr(1, path.size() - 2);
  // One trailing slash is cut, so "/tmp/a/" becomes "/tmp/a", while "/" remains.
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty()) return;
  TVirtualNode* node = fFileList->AddChild(nullptr, new TItem{path});
  node->States |= vsFreeCallRequired;
  ColorItems(fFileList);
}

void TPatternPreviewForm::DeleteSelectedPaths() {
  for (TVirtualNode* node : fFileList->GetSelectedNodes()) fFileList->DeleteNode(node);
}

void TPatternPreviewForm::ClearPaths() { fFileList->Clear(); }

void TPatternPreviewForm::showEvent(QShowEvent* pEvent) {
  TKIVForm::showEvent(pEvent);
  // A folder already chosen by AddPattern takes precedence over the stored one. Otherwise "/" is
  // selected first, as the fallback when no folder is stored or the stored one no longer exists.
  if (SelectedFolder().empty()) {
    SelectFolder("/");
    if (Ref<TKivGlobalOptions> options = TKivGlobalOptions::Instance())
      SelectFolder(options->ReadString(SelectedFolderKey, SelectedFolder()));
  }
  // Switched off as the form appears and on again in done, so each way of closing must pass
  // through done.
  TPatternGridPanel::PreviewEnabled = false;
  Recolor();
}

void TPatternPreviewForm::done(int pResult) {
  if (pResult == mrOk) {
    Ref<IPattern> pattern = GetPattern();
    // An invalid pattern keeps the form open on OK, with previews still disabled. Cancel skips
    // this check.
    if (pattern && !ValidOrShowError(pattern)) return;
  }
  TPatternGridPanel::PreviewEnabled = true;
  // The folder is remembered after Cancel as well as OK, and showEvent reads it back from the same
  // key.
  if (Ref<TKivGlobalOptions> options = TKivGlobalOptions::Instance())
    if (!SelectedFolder().empty()) options->WriteString(SelectedFolderKey, SelectedFolder());
  TKIVForm::done(pResult);
}

} // namespace kiv
