/*
 * Builds the dialog and keeps one current target in step with the page shown, the path edit and
 * the Scan Now button. Changes on a page run UserInputChanged, which reads the active card and
 * turns its choice into the target; SetScanTarget goes the other way and picks and fills the card
 * that fits a URL. Typed text takes this second way too, so a flag keeps the edit from being
 * rewritten while it is typed in. Scan Now checks the target, lets a remote page settle its login,
 * and accepts; done() then stores the suggested marks. The owner's protocol lists take effect when
 * the pages are evaluated, on showing the dialog or setting a target.
 */
#include "app/main/scantarget/Kiv.UI.ScanTargetPopup.h"

#include "app/main/scantarget/Kiv.UI.ScanTargetDirectoryPage.h"
#include "app/main/scantarget/Kiv.UI.ScanTargetRemotePages.h"

#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "shell/controls/Kiv.Shell.DriveList.h"
#include "shell/controls/Kiv.Shell.FileList.h"
#include "shell/controls/Kiv.Shell.Tree.h"
#include "app/main/scantarget/Kiv.UI.ScanTargetPages.h"
#include "shell/controls/KivShellBreadCrumbBar.h"

#include "lib/io/Kiv.IO.Drive.h"
#include "lib/io/Kiv.IO.MountTable.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "ui/controls/Kiv.UI.NavigationPanel.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.Edit.h"
#include "shell/namespace/KivShellBrowser.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.UI.Dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace kiv {

namespace {

// Blanks and tabs at both ends go before a path is taken.
std::string Trimmed(const std::string& pText) { return TrimChars(pText, " \t", true, true); }

// The comparison ignores case, so "FILE" and "file" both count, while an empty protocol does not.
// The lambda takes unsigned char because tolower is undefined for negative char values.
bool IsFileProtocol(const std::string& pProtocol) {
  std::string p = pProtocol;
  std::transform(p.begin(), p.end(), p.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return p == "file";
}

TURL FileURL(const std::string& pPath) {
  TURL url = TURL::Empty();
  url.Assign(pPath);
  return url;
}

} // namespace

// The widgets here are plain pointers owned by their Qt parents. Suggested and Remote are not
// widgets of the form and go with this struct, which is destroyed before the form's base class
// deletes its child widgets, so their cards still exist at that moment.
struct TScanTargetPopup::TPrivate {
  TScanTargetPopup* Form = nullptr;
  QLabel* Title = nullptr;
  TNavigationArea* Navigation = nullptr;
  TNavigationPanel* DrivesEntry = nullptr;
  TNavigationPanel* DirectoryEntry = nullptr;
  TKivCardPanel* Content = nullptr;
  TKivCard* CardDrives = nullptr;
  TKivCard* CardDirectory = nullptr;
  TNavigationPanel* SuggestedEntry = nullptr;
  TKivCard* CardSuggested = nullptr;
  std::unique_ptr<TSuggestedPathsPage> Suggested;
  std::unique_ptr<TScanTargetRemotePages> Remote;
  std::map<std::string, std::string> DisabledProtocols;
  TKivDriveList* Drives = nullptr;
  // The link holds the folders ticked in the tree.
  TKivShellLink Link;
  TScanTargetDirectoryPage* DirectoryPage = nullptr;
  TKivShellTree* Tree = nullptr;
  QWidget* URLPanel = nullptr;
  QLineEdit* URLEdit = nullptr;
  QCheckBox* ShowAtStart = nullptr;
  QPushButton* ScanNow = nullptr;
  std::vector<std::string> VisibleProtocols;
  // The one current target. UserInputChanged rewrites it from the active card, so code that
  // switches cards and wants its own URL kept has to assign it again afterwards.
  TURL Selected = TURL::Empty();
  // True while typed text is being turned into a target. RefreshURLEdit then leaves the edit
  // alone, and a nested textEdited returns at once.
  bool Updating = false;

  void Build();
  // The registered sources, restricted to the visible ones when the owner names any.
  std::vector<std::string> OfferedProtocols() const {
    std::vector<std::string> offered;
    for (const std::string& protocol : THierarchicalEnumeratorFactory::GetKnownEnumeratorsProtocols())
      if (VisibleProtocols.empty() ||
          std::find(VisibleProtocols.begin(), VisibleProtocols.end(), protocol) != VisibleProtocols.end())
        offered.push_back(protocol);
    return offered;
  }
  // The target from the page shown.
  void UserInputChanged();
  // Why Confirm cannot take the target; empty when it can.
  std::string Refusal() const;
  // The "Selected path:" edit shows the target, unless the user is typing there.
  void RefreshURLEdit();
  void SelectFolder(const std::string& pPath);
  // The folders ticked in the tree, in the list's order.
  std::vector<std::string> TickedFolders() const;
  // The entry fields start as null and are filled one after another in Build, and Remote is null
  // until its constructor has returned, so callers check an entry before using it.
  std::vector<TNavigationPanel*> AllEntries() const {
    std::vector<TNavigationPanel*> entries = {DrivesEntry, DirectoryEntry, SuggestedEntry};
    if (Remote) entries.insert(entries.end(), Remote->Entries().begin(), Remote->Entries().end());
    return entries;
  }
  // Finds the entry by the card stored in its FocusControl, so a card switched in code marks the
  // right entry just as a click does.
  void MarkEntry(TKivCard* pCard) {
    for (TNavigationPanel* entry : AllEntries())
      if (entry) entry->SetSelected(entry->FocusControl == pCard);
  }
  // A remote or cloud page's source is registered (and the owner lets the dialog offer it).
  bool SourceOffered(const std::string& pPrefix) const {
    const std::vector<std::string> known = THierarchicalEnumeratorFactory::GetKnownEnumeratorsProtocols();
    return std::find(known.begin(), known.end(), pPrefix) != known.end() &&
           (VisibleProtocols.empty() ||
            std::find(VisibleProtocols.begin(), VisibleProtocols.end(), pPrefix) != VisibleProtocols.end());
  }
  // Shows the entries of the pages offered, deactivates the disabled ones.
  void EvaluatePages();
  bool Offered(const std::string& pKey) const;
  // The Drives page's selected drive; empty when none.
  std::string SelectedDrive() const;
};

// The order matters: the handlers set here reach Remote, URLPanel, URLEdit and ScanNow, so the
// first card is activated at the very end, when these all exist.
void TScanTargetPopup::TPrivate::Build() {
  auto* layout = new QVBoxLayout(Form);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* top = new QWidget(Form);
  top->setObjectName("TopPanel");
  auto* topLayout = new QHBoxLayout(top);
  topLayout->setContentsMargins(12, 9, 12, 9);
  Title = new QLabel(top);
  Title->setObjectName("TitleLabel");
  QFont font = Title->font();
  font.setPixelSize(ScaleByPPI(Form, 16));
  Title->setFont(font);
  topLayout->addWidget(Title);
  layout->addWidget(top);

  auto* middle = new QWidget(Form);
  middle->setObjectName("MiddlePanel");
  auto* middleLayout = new QHBoxLayout(middle);
  middleLayout->setContentsMargins(0, 0, 0, 0);
  middleLayout->setSpacing(0);
  Navigation = new TNavigationArea(middle);
  Navigation->setObjectName("NavigationArea");
  Navigation->setFixedWidth(ScaleByPPI(Form, 120));
  Content = new TKivCardPanel(middle);
  Content->setObjectName("ContentPanel");
  CardDrives = Content->CreateNewCard("Drives");
  CardDrives->setObjectName("CardDrives");
  CardDirectory = Content->CreateNewCard("Directory");
  CardDirectory->setObjectName("CardDirectory");

  // Makes one navigation entry and ties it to its card through FocusControl, the field MarkEntry
  // compares. The click handler captures the struct and not this local lambda, so it stays valid
  // after Build returns.
  auto entry = [this](const char* pName, const char* pCaption, TKivCard* pCard) {
    auto* panel = new TNavigationPanel(Navigation);
    panel->setObjectName(pName);
    panel->SetShowCheckbox(false);
    panel->SetCaption(pCaption);
    panel->FocusControl = pCard;
    panel->OnClick = [this](TNavigationPanel* pSender) {
      for (TNavigationPanel* entry : AllEntries())
        if (entry) entry->SetSelected(entry == pSender);
    };
    Navigation->AddControl(panel);
    return panel;
  };
  // The entries' labels show their captions as written, so they carry no mnemonic sign.
  DrivesEntry = entry("NavigationPanelDrives", "Drives   ", CardDrives);
  DirectoryEntry = entry("NavigationPanelDirectory", "Directory   ", CardDirectory);
  CardSuggested = Content->CreateNewCard("Suggested");
  CardSuggested->setObjectName("CardSuggested");
  SuggestedEntry = entry("NavigationPanelSuggested", "Suggested   ", CardSuggested);
  // Shown once the page is offered.
  SuggestedEntry->hide();
  // Creates the page without paths. EvaluatePages loads them once the page is offered.
  Suggested = std::make_unique<TSuggestedPathsPage>(CardSuggested);
  // The first callback holds a reference to the local lambda above, so it may be called only while
  // Build runs. The second captures the struct and can be called later, whenever a field of a
  // remote page changes.
  Remote = std::make_unique<TScanTargetRemotePages>(
      Content,
      [&entry](const char* pName, const char* pCaption, TKivCard* pCard) { return entry(pName, pCaption, pCard); },
      [this] { UserInputChanged(); });

  auto* drivesLayout = new QVBoxLayout(CardDrives);
  drivesLayout->setContentsMargins(6, 6, 6, 6);
  Drives = CreateScanTargetDriveList(CardDrives);
  drivesLayout->addWidget(Drives);
  QObject::connect(Drives->selectionModel(), &QItemSelectionModel::selectionChanged, Form, [this] { UserInputChanged(); });
  // A double click beside the rows or on a check box returns false and starts nothing. Otherwise
  // it goes through the button's click(), which does nothing while the button is disabled, so the
  // same checks apply as for a normal click.
  Drives->OnDoubleClick = [this](PVirtualNode pHit, bool pOnCheckBox) {
    if (!Drives->ItemOf(pHit) || pOnCheckBox) return false;
    Form->ScanNowButton()->click();
    return true;
  };

  auto* directoryLayout = new QVBoxLayout(CardDirectory);
  directoryLayout->setContentsMargins(6, 6, 6, 6);
  // The page gets the same Link that TickedFolders reads, which is how ticks in the tree reach the
  // target.
  DirectoryPage = new TScanTargetDirectoryPage(CardDirectory, Link);
  Tree = DirectoryPage->Tree();
  DirectoryPage->Prepare(OfferedProtocols());
  directoryLayout->addWidget(DirectoryPage);
  Tree->OnSelectionChanged2 = [this](TKivShellTree&, const Ref<IItemIdList>&) { UserInputChanged(); };
  Tree->OnTreeNodeCheckStateChanged = [this](TKivShellTree&, TKivShellTreeNode&, TKivSelectionState) {
    UserInputChanged();
  };
  QObject::connect(Tree, &QTreeView::doubleClicked, Form, [this](const QModelIndex&) { Form->ScanNowButton()->click(); });
  // The URL panel's visibility is set before UserInputChanged because RefreshURLEdit skips a
  // hidden panel. In the other order, going from the Suggested page to Drives would leave the old
  // text in the edit. A remote page is likewise entered before its fields are read.
  Content->OnCardChange = [this](TKivCardPanel*, TKivCard*, TKivCard* pNext) {
    MarkEntry(pNext);
    if (Remote->Owns(pNext)) Remote->Entered(pNext);
    URLPanel->setVisible(pNext != CardSuggested);
    UserInputChanged();
  };
  middleLayout->addWidget(Navigation);
  middleLayout->addWidget(Content, 1);
  layout->addWidget(middle, 1);

  auto* pathPanel = new QWidget(Form);
  pathPanel->setObjectName("PathPanel");
  auto* pathLayout = new QHBoxLayout(pathPanel);
  pathLayout->setContentsMargins(12, 6, 12, 6);
  URLPanel = new QWidget(pathPanel);
  URLPanel->setObjectName("ScanTargetURLPanel");
  auto* urlLayout = new QHBoxLayout(URLPanel);
  urlLayout->setContentsMargins(0, 0, 0, 0);
  auto* urlLabel = new QLabel("Selected path:", URLPanel);
  URLEdit = new TKIVEdit(URLPanel);
  URLEdit->setObjectName("ScanTargetURLEdit");
  urlLabel->setBuddy(URLEdit);
  urlLayout->addWidget(urlLabel);
  urlLayout->addWidget(URLEdit, 1);
  pathLayout->addWidget(URLPanel);
  layout->addWidget(pathPanel);
  // The drop-down offers folders only: a file beside a typed folder with the same beginning
  // ("t200k.log" beside "t200k") is never put in its place. A folder picked there counts as typed.
  TShellControlHelper::EnableAutoComplete(URLEdit, {TKivShellAutoCompleteOption::acoFolderOnly});
  QCompleter* completer = URLEdit->completer();
  // A completer puts the picked text in with setText, which does not emit textEdited, so the
  // signal is sent by hand. The overload has to be named because activated also exists for a model
  // index.
  QObject::connect(completer, qOverload<const QString&>(&QCompleter::activated), Form,
                   [this](const QString& pText) { Q_EMIT URLEdit->textEdited(pText); });
  // Listens to textEdited and not textChanged, so the text RefreshURLEdit writes does not come
  // back as user input. Text that does not parse as a URL, or parses to an empty one, is taken as
  // a path. Updating stays set during SetScanTarget, since the card switch in it would otherwise
  // rewrite the text under the cursor, and it is cleared on an exception too, or later typing
  // would be ignored.
  QObject::connect(URLEdit, &QLineEdit::textEdited, Form, [this](const QString& pText) {
    if (Updating) return;
    Updating = true;
    try {
      TURL url;
      std::string text = pText.toStdString();
      if (!TURL::TryParse(text, url) || url.IsEmpty()) url = FileURL(text);
      Form->SetScanTarget(url);
    } catch (...) {
      Updating = false;
      throw;
    }
    Updating = false;
  });

  auto* buttons = new QWidget(Form);
  buttons->setObjectName("ButtonPanel");
  auto* buttonLayout = new QHBoxLayout(buttons);
  buttonLayout->setContentsMargins(12, 6, 12, 9);
  ShowAtStart = new QCheckBox("Show at application start", buttons);
  ShowAtStart->setObjectName("ShowAtStartCheckbox");
  ShowAtStart->setChecked(true);
  ShowAtStart->setToolTip("This dialog will not be shown on startup, when the first run wizard is also shown on startup");
  ScanNow = new QPushButton("Scan Now", buttons);
  ScanNow->setObjectName("ScanNowButton");
  ScanNow->setDefault(true);
  buttonLayout->addWidget(ShowAtStart);
  buttonLayout->addStretch(1);
  buttonLayout->addWidget(ScanNow);
  layout->addWidget(buttons);
  // Double clicks and the Enter key end up here as well. The steps build on one another: trim the
  // input, read the target again, refuse or go on, hand over the login, then accept. A refusal
  // returns before anything is handed over.
  QObject::connect(ScanNow, &QPushButton::clicked, Form, [this] {
    // A path typed with blanks around it is taken without them.
    const std::string typed = URLEdit->text().toStdString(), trimmed = Trimmed(typed);
    // setText alone would leave the target with the blanks in it, so textEdited is sent to parse
    // the text again: " /data " becomes "/data" in the edit and in the target.
    if (trimmed != typed) {
      URLEdit->setText(QString::fromStdString(trimmed));
      Q_EMIT URLEdit->textEdited(URLEdit->text());
    }
    // A target that cannot be scanned keeps the dialog open and says why.
    TKivCard* card = Content->GetActiveCard();
    // The target was built from the fields before they were trimmed, so the page is read again
    // before Refusal judges it.
    if (Remote->Owns(card)) {
      Remote->TrimFields(card);
      UserInputChanged();
    }
    std::string refusal = Refusal();
    // Asked only when nothing else is refused, so the user sees one message at a time.
    if (refusal.empty() && Remote->Owns(card)) {
      refusal = Remote->RefuseInsecureLogin(card, Selected);
      RefreshURLEdit();
    }
    if (!refusal.empty()) {
      TDialog::Show(refusal, TKivDialogType::dtWarning, {TKivDialogButton::dbClose}, TKivDialogResult::drClose);
      return;
    }
    // The password, key or token goes to the login store; the target carries none.
    if (Remote->Owns(card)) Selected = Remote->Confirm(card, Selected);
    // accept() ends in the overridden done() with Accepted, which tells the remote pages and
    // stores the suggested marks before the dialog closes.
    Form->setResult(QDialog::Accepted);
    Form->accept();
  });

  Content->SetActiveCard(CardDrives);
  MarkEntry(CardDrives);
}

// Returns the message to show, or an empty text to let the scan start. The Suggested page is let
// through whatever is ticked, and a remote page is judged by its own fields, before the checks
// that apply to drives and folders.
std::string TScanTargetPopup::TPrivate::Refusal() const {
  if (Content->GetActiveCard() == CardSuggested) return {};
  if (Remote->Owns(Content->GetActiveCard())) {
    if (!Remote->CanScan(Content->GetActiveCard(), Selected))
      return LoadResString("Fill in the fields of the page first.");
    return {};
  }
  if (Selected.IsEmpty()) return LoadResString("Choose a drive or a folder to scan first.");
  // Only file targets can be looked up on disk here; a target of another protocol passes without
  // that check.
  if (!IsFileProtocol(Selected.Protocol)) return {};
  // Several ticked folders go as one text; each was a folder of the tree.
  if (TickedFolders().size() > 1) return {};
  // QFileInfo follows symbolic links: a link to a folder counts as a folder, and a link whose
  // target is gone is reported as not existing.
  const QFileInfo target(QString::fromStdString(Selected.Path));
  if (!target.exists()) return FormatPlaceholders1(LoadResString("The folder \"{0}\" does not exist."), Selected.Path);
  if (!target.isDir() && !TScanTargetDirectoryPage::IsScanFile(Selected.Path, OfferedProtocols()))
    return FormatPlaceholders1(
        LoadResString("\"{0}\" is a file. Choose a folder, or a disk image or SQLite file to read as a scan."),
        Selected.Path);
  return {};
}

// Works out the target from the active card and then brings the edit and the button in line with
// it. The URL starts empty and stays so when the card has no choice, such as no selected drive.
void TScanTargetPopup::TPrivate::UserInputChanged() {
  TURL url = TURL::Empty();
  TKivCard* card = Content->GetActiveCard();
  if (card == CardDrives) {
    if (const std::string drive = SelectedDrive(); !drive.empty()) url = FileURL(drive);
  } else if (card == CardSuggested) {
    url = FileURL(TSuggestedPathsPage::TargetText());
  } else if (card == CardDirectory) {
    // Ticks go before the selected row. One ticked folder is the target itself, several are joined
    // into one text, and only without ticks does the row selected in the tree count.
    std::vector<std::string> ticked = TickedFolders();
    if (ticked.size() == 1) {
      url = FileURL(ticked.front());
    } else if (ticked.size() > 1) {
      // Several folders go as one text that the folder box and the scan split again.
      TKivPathList list;
      for (const std::string& path : ticked) list.Add(path);
      url = FileURL(list.GetDelimitedText());
    } else if (TKivShellTreeNode* node = Tree->Selected(); node && !node->FullPath().empty()) {
      // A selected link is replaced by the folder it points to: with "/home/data" linking to
      // "/mnt/data", the target is "/mnt/data". Ticked folders are taken as they are.
      QFileInfo info(QString::fromStdString(node->FullPath()));
      url = FileURL((info.isSymLink() ? info.symLinkTarget() : info.filePath()).toStdString());
    }
  } else if (Remote->Owns(card)) {
    url = Remote->PageToURL(card, URLEdit->text().toStdString());
  }
  // Port 0 means that no special port was given. With sftp, the usual port 22 becomes 0, while
  // 2222 stays in the target.
  if (url.IsEmpty() || IsFileProtocol(url.Protocol) || TURL::IsDefaultPort(url.Protocol, url.Port)) url.Port = 0;
  // A typed path that no page shows stays the target.
  if (!url.IsEmpty() || !URLEdit->hasFocus()) Selected = url;
  RefreshURLEdit();
  // The Suggested page keeps the button enabled even with nothing ticked, a remote page decides by
  // its fields, and the other pages need a target.
  ScanNow->setEnabled(Remote->Owns(card) ? Remote->CanScan(card, Selected)
                                         : !Selected.IsEmpty() || card == CardSuggested);
}

// The suggested page is no registered source, so its key is answered from the options: without
// options or without a suggested list it is not offered. Other keys go to SourceOffered.
bool TScanTargetPopup::TPrivate::Offered(const std::string& pKey) const {
  if (pKey != "suggested:") return SourceOffered(pKey);
  // The pages there: the suggested paths of the options.
  Ref<TKIVVedoZaredGlobalOptions> options = TKIVVedoZaredGlobalOptions::Instance();
  const bool there = pKey == "suggested:" && options && options->GetSuggestedPaths();
  return there && (VisibleProtocols.empty() ||
                   std::find(VisibleProtocols.begin(), VisibleProtocols.end(), pKey) != VisibleProtocols.end());
}

// Runs whenever a target is set or the dialog is shown, because the owner fills the protocol lists
// after the constructor has run. It therefore has to bear repeated calls.
void TScanTargetPopup::TPrivate::EvaluatePages() {
  Remote->Evaluate([this](const std::string& pPrefix) { return SourceOffered(pPrefix); }, DisabledProtocols);
  if (auto it = DisabledProtocols.find("suggested:"); it != DisabledProtocols.end()) {
    SuggestedEntry->SetActivated(false);
    SuggestedEntry->setToolTip(QString::fromStdString(it->second));
  }
  if (Offered("suggested:")) {
    SuggestedEntry->show();
    // Loads once only: a second Load would replace the working copy and lose the marks the user
    // has changed since.
    if (!Suggested->Loaded()) {
      Ref<TKIVVedoZaredGlobalOptions> options = TKIVVedoZaredGlobalOptions::Instance();
      Suggested->Load(options ? options->GetSuggestedPaths() : nullptr);
    }
  }
}

// When several rows are selected, the first one counts. SetScanTarget clears the selection for
// this reason before it selects its drive.
std::string TScanTargetPopup::TPrivate::SelectedDrive() const {
  std::vector<TKivCheckableListItem*> selected = Drives->SelectedItems();
  return selected.empty() ? std::string() : selected.front()->Path;
}

// Leaves the edit alone while typed text is processed, while it has the focus, and while its panel
// is hidden. File targets show as a plain path; others pass through StripCredentials for display,
// and Selected itself is not changed.
void TScanTargetPopup::TPrivate::RefreshURLEdit() {
  if (Updating || URLEdit->hasFocus() || URLPanel->isHidden()) return;
  std::string text = IsFileProtocol(Selected.Protocol) ? Selected.Path
                                                       : TURL::StripCredentials(Selected.AsUrl());
  URLEdit->setText(QString::fromStdString(text));
  URLEdit->end(false);
}

void TScanTargetPopup::TPrivate::SelectFolder(const std::string& pPath) {
  Tree->GotoFolderIdList(TKivItemIdList::Parse(pPath), 0);
}

std::vector<std::string> TScanTargetPopup::TPrivate::TickedFolders() const {
  std::vector<std::string> folders;
  for (std::string path : const_cast<TKivShellLink&>(Link).GetSelectionList().Paths()) {
    // A folder ticked whole is kept as the folder followed by "/*".
    if (path.size() > 2 && path.ends_with("/*")) path.resize(path.size() - 2);
    if (std::find(folders.begin(), folders.end(), path) == folders.end()) folders.push_back(path);
  }
  return folders;
}

// Form has to be set before Build, which uses it as the parent of the widgets. The closing
// UserInputChanged gives the target, the edit and the button their first state.
TScanTargetPopup::TScanTargetPopup(QWidget* pParent) : TKIVForm(pParent), d(std::make_unique<TPrivate>()) {
  d->Form = this;
  setObjectName("ScanTargetPopup");
  setWindowTitle("Scan selection");
  resize(ScaleByPPI(this, 597), ScaleByPPI(this, 476));
  setMinimumSize(ScaleByPPI(this, 400), ScaleByPPI(this, 200));
  SetHelpKeyword(this, "scantarget");
  SetHelpContext(this, 16);
  d->Build();
  d->UserInputChanged();
}

// Defined here because the unique_ptr needs the complete TPrivate to delete it, and the header
// only declares that struct.
TScanTargetPopup::~TScanTargetPopup() = default;

TURL TScanTargetPopup::GetScanTarget() const { return d->Selected; }

// Switches to the page that fits the URL. A drive or folder keeps the given URL as the target,
// while a remote page's target is read back from its fields. A URL with no page of its own still
// becomes the target, and the card shown stays.
void TScanTargetPopup::SetScanTarget(const TURL& pURL) {
  if (pURL.Protocol.empty()) return;
  d->Selected = pURL;
  // Comes before a card is chosen, so the suggested paths are loaded and the entries are shown by
  // the time their page opens.
  d->EvaluatePages();
  if (IsFileProtocol(pURL.Protocol) && !pURL.Path.empty()) {
    std::string path = pURL.Path;
    const bool drive = TDrive::IsDriveRoot(path, false) || path == "/";
    if (TSuggestedPathsPage::IsTargetText(path)) {
      if (d->Offered("suggested:")) d->Content->SetActiveCard(d->CardSuggested);
      d->Selected = FileURL(TSuggestedPathsPage::TargetText());
      d->RefreshURLEdit();
      d->ScanNow->setEnabled(true);
      return;
    }
    if (drive) {
      d->Content->SetActiveCard(d->CardDrives);
      TKivDriveListItem* found = d->Drives->DriveItem(path);
      // A drive missing from the list gets a row of its own, so it can be selected like the
      // others.
      if (!found) found = d->Drives->Add(path);
      if (found && found->Node) {
        d->Drives->ClearSelection();
        d->Drives->SetSelected(found->Node, true);
        d->Drives->SetFocusedNode(found->Node);
      }
    } else {
      d->Content->SetActiveCard(d->CardDirectory);
      d->SelectFolder(path);
    }
    // Activating the card and selecting the row or folder can run UserInputChanged, which
    // overwrites Selected with what the page shows. The caller's URL is therefore put back.
    d->Selected = pURL;
  } else if (TKivCard* card = d->Remote->CardFor(pURL)) {
    if (d->Content->GetActiveCard() != card) d->Content->SetActiveCard(card);
    // The page is filled first and then read back, so the target is what the fields express and
    // the button follows the page's own check.
    d->Remote->URLToPage(pURL);
    d->UserInputChanged();
    return;
  }
  d->RefreshURLEdit();
  d->ScanNow->setEnabled(!d->Selected.IsEmpty());
}

bool TScanTargetPopup::ShouldSaveCredentials() const {
  return d->Remote->ShouldSaveCredentials(d->Content->GetActiveCard());
}

void TScanTargetPopup::SetScanTargetSharepoint(const TURL& pURL) {
  d->EvaluatePages();
  // The SharePoint page whatever the address looks like: the browser hands only SharePoint ones here.
  if (TKivCard* card = d->Remote->CardFor(TURL::Create("sharepoint://host"))) {
    d->Content->SetActiveCard(card);
    d->Remote->SetScanTargetSharepoint(pURL);
    d->UserInputChanged();
  }
}

std::vector<std::string>& TScanTargetPopup::VisibleProtocols() { return d->VisibleProtocols; }
std::map<std::string, std::string>& TScanTargetPopup::DisabledProtocols() { return d->DisabledProtocols; }
bool TScanTargetPopup::IsPageOffered(const std::string& pProtocolKey) const { return d->Offered(pProtocolKey); }

void TScanTargetPopup::SetHideZipFiles(bool pValue) {
  // Reads the current options and changes just this one, so the tree's other show options stay as
  // they are.
  TKivShellShowOptions show = d->Tree->GetShowOptions();
  if (pValue) show.Include(TKivShellShowOption::soHideZips);
  else show.Exclude(TKivShellShowOption::soHideZips);
  d->Tree->SetShowOptions(show);
}

// Accepting, cancelling and closing all pass through here. Remote pages are told in either case,
// but marks are stored only on acceptance, and only if they were loaded and their entry is not
// hidden. The base call comes last because it closes the dialog and reports the result, so the
// marks are already stored when the owner goes on.
void TScanTargetPopup::done(int pResult) {
  d->Remote->Closing(d->Content->GetActiveCard(), pResult == QDialog::Accepted);
  // Cancelling keeps the stored marks as they were.
  Ref<TKIVVedoZaredGlobalOptions> options = TKIVVedoZaredGlobalOptions::Instance();
  if (pResult == QDialog::Accepted && options && d->Suggested->Loaded() && d->SuggestedEntry->isVisibleTo(this))
    d->Suggested->Store(options->GetSuggestedPaths());
  TKIVForm::done(pResult);
}

// A mount point listed twice is kept once. The stable sort keeps the mount table's order among
// paths of equal length: "/mnt/b", "/", "/mnt/a" becomes "/", "/mnt/b", "/mnt/a".
std::vector<std::string> TScanTargetPopup::DrivePaths() {
  std::vector<std::string> paths;
  for (const TMountEntry& volume : TMountTable::GetVolumes())
    if (std::find(paths.begin(), paths.end(), volume.MountPoint) == paths.end()) paths.push_back(volume.MountPoint);
  std::stable_sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
  return paths;
}

QLabel* TScanTargetPopup::TitleLabel() const { return d->Title; }
QCheckBox* TScanTargetPopup::ShowAtStartCheckbox() const { return d->ShowAtStart; }
QPushButton* TScanTargetPopup::ScanNowButton() const { return d->ScanNow; }
QLineEdit* TScanTargetPopup::ScanTargetURLEdit() const { return d->URLEdit; }
TKivDriveList* TScanTargetPopup::DriveList() const { return d->Drives; }
TKivShellTree* TScanTargetPopup::FileSystemShellTree() const { return d->Tree; }
TKivShellBreadCrumbBar* TScanTargetPopup::FileSystemBreadCrumbBar() const { return d->DirectoryPage->BreadCrumbBar(); }
TKivFileList* TScanTargetPopup::SuggestedFileList() const { return d->Suggested->List(); }
TNavigationArea* TScanTargetPopup::NavigationArea() const { return d->Navigation; }

// The result can be empty: when nothing is ticked on the Suggested page, or when there is no
// target.
std::vector<TURL> TScanTargetPopup::GetScanTargets() const {
  if (d->Content->GetActiveCard() == d->CardSuggested) {
    std::vector<TURL> targets;
    for (const std::string& path : d->Suggested->CheckedPaths()) targets.push_back(FileURL(path));
    return targets;
  }
  std::vector<std::string> ticked = d->Content->GetActiveCard() == d->CardDirectory ? d->TickedFolders()
                                                                                      : std::vector<std::string>();
  // With one ticked folder, Selected already holds it. With two or more, Selected holds their
  // joined text, which is no single path, so a URL is built for each folder instead.
  if (ticked.size() < 2) return d->Selected.IsEmpty() ? std::vector<TURL>{} : std::vector<TURL>{d->Selected};
  std::vector<TURL> targets;
  for (const std::string& path : ticked) targets.push_back(FileURL(path));
  return targets;
}
TKivCardPanel* TScanTargetPopup::ContentPanel() const { return d->Content; }

void TScanTargetPopup::showEvent(QShowEvent* pEvent) {
  d->EvaluatePages();
  TKIVForm::showEvent(pEvent);
  // The list of the page shown takes the focus, its first entry selected.
  TKivCard* card = d->Content->GetActiveCard();
  // The focus goes to the list and not to the path edit, because RefreshURLEdit skips an edit that
  // has the focus and the target would not appear in it.
  if (card == d->CardDrives || card == d->CardSuggested) {
    TKivBaseShellListView* list = card == d->CardDrives ? static_cast<TKivBaseShellListView*>(d->Drives)
                                                        : d->Suggested->List();
    list->setFocus();
    // A drive preset through SetScanTarget is already selected and is kept. Otherwise the first
    // row is selected, which on the Drives page makes it the target.
    if (list->SelectedItems().empty() && !list->IsEmpty()) {
      TKivCheckableListItem* first = list->Items().front();
      list->SetSelected(first->Node, true);
      list->SetFocusedNode(first->Node);
    }
  } else {
    d->Tree->setFocus();
  }
}

void TScanTargetPopup::keyPressEvent(QKeyEvent* pEvent) {
  // The page is read once more before the click, so the target is up to date. The key is taken
  // even while the button is disabled, so the base class does not act on it.
  if (pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter) {
    if (d->ScanNow->isEnabled()) {
      d->UserInputChanged();
      d->ScanNow->click();
    }
    pEvent->accept();
    return;
  }
  if (pEvent->key() == Qt::Key_Escape) {
    // reject() reaches done() without Accepted, so the stored suggested marks stay as they were.
    reject();
    pEvent->accept();
    return;
  }
  TKIVForm::keyPressEvent(pEvent);
}

} // namespace kiv
