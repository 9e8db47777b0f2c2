/*
 * Carries out shell commands on the items of a scanned archive. ExecuteCommand passes copy-path
 * and unsupported commands to the base class and the others to the ZIP service that GetService
 * finds through the root, so the archive is changed only by that service. After a rename, a delete
 * or a new folder below an object the root is notified; an exception from the service skips that
 * notice. Objects are tied to the archive by their full path, which Open, CheckIfValid and
 * GetStream turn into an entry name at the time of the call.
 */
#include "sources/zip/Kiv.Zip.RootOperations.h"

#include "lib/core/Kiv.Process.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "lib/io/Kiv.ZipDirectory.h"
#include "lib/settings/Kiv.IO.Files.Temporary.h"
#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"

#include <cstdlib>

namespace kiv {

namespace {

using A = TShellAction;
using H = THierarchicalObjectType;

// Opened by the desktop, these may start a program rather than show a document.
constexpr std::string_view cRunnableExtensions[] = {
    ".desktop", ".sh",  ".bash", ".zsh", ".csh", ".ksh", ".fish",     ".py",  ".pl",
    ".rb",      ".php", ".js",   ".jar", ".run", ".bin", ".appimage", ".exe", ".msi",
    ".com",     ".bat", ".cmd",  ".ps1", ".vbs", ".wsf", ".deb",      ".rpm", ".flatpakref"};

// A temporary copy of an entry, held by the stream until it is read.
class TZipEntryContent : public TInterfacedObject, public virtual IStream {
public:
  TZipEntryContent(Ref<IKivZipFile> pArchive, std::string pEntry)
      : fArchive(std::move(pArchive)), fEntry(std::move(pEntry)) {}
  std::unique_ptr<TStream> OpenStream() override { return fArchive->OpenStream(fEntry); }

private:
  // Holding the archive by reference lets the content outlive the operations object that made it;
  // the entry is not opened before OpenStream is called.
  Ref<IKivZipFile> fArchive;
  std::string fEntry;
};

std::string NewTemporaryFolder() {
  // GetSysTempPath has to end in a slash, as the name is appended directly. mkdtemp replaces the
  // X's in place, so after the call the string holds the real folder name, and the folder is open
  // to its owner only.
  std::string pattern = TTemporaryFiles::GetSysTempPath() + "zip-XXXXXX";
  if (!mkdtemp(pattern.data())) throw EOSError::FromErrno(errno, pattern);
  // The copies are for programs the user opens them with, for as long as this program runs.
  TTemporaryFiles::DeleteAtExit(pattern);
  return pattern;
}

} // namespace

TZipOperations::TZipOperations(Ref<IHierarchicalRoot> pRoot) : TBaseRootOperations(std::move(pRoot)) {}

bool TZipOperations::MightRun(std::string_view pName, uint32_t pUnixMode) {
  // The file type is tested first because folders usually carry execute bits too. Mode 0100755
  // gives 0100000 for the type and 0111 for the bits, so it counts; 0100644 has no execute bit and
  // 0040755 is a folder, so both go on to the test by name.
  if ((pUnixMode & 0170000) == 0100000 && (pUnixMode & 0111) != 0) return true;
  const std::string name = LowerCaseText(pName);
  for (std::string_view extension : cRunnableExtensions)
    if (name.size() > extension.size() && name.ends_with(extension)) return true;
  return false;
}

Ref<IZipStorageService> TZipOperations::GetService() {
  Ref<IRemoteStorageService> service;
  if (auto provider = Query<IRemoteStorageServiceProvider>(fRoot)) service = provider->GetRemoteStorageService();
  Ref<IZipStorageService> zip = Query<IZipStorageService>(service);
  if (!zip) throw EInvalidOperation(LoadResString("A ZipStorageService is required to perform operations."));
  return zip;
}

bool TZipOperations::IsCommandSupported(const TShellCommand& pCommand, const Ref<IHierarchicalObject>& pObject) {
  // No object stands for the archive's top and is treated as a folder, so a new folder can be made
  // there, while open and copy need a real object.
  const H type = pObject ? pObject->GetHierarchicalObjectType() : H::htFolder;
  switch (pCommand.fCommand) {
  case A::saCopyPath: return true;
  case A::saDefault:
  case A::saOpen: return pObject && type == H::htFile;
  case A::saCopy: return pObject && (type == H::htFile || type == H::htFolder) && !pCommand.Destination.empty();
  case A::saDelete:
  case A::saDeleteNoUndo:
  case A::saRename: return !pObject || type == H::htFile || type == H::htFolder;
  case A::saCreateNewFolder: return !pObject || type == H::htFolder || type == H::htFileCollection;
  default: return false;
  }
}

void TZipOperations::Open(const Ref<IHierarchicalObject>& pObject) {
  Ref<IZipStorageService> service = GetService();
  const std::string entry = TZipStorageService::EntryOf(pObject->GetFullPath());
  // This shared pointer must live until the end of the method: item refers into its entries, and
  // the archive may drop its own copy while the dialog is shown.
  const std::shared_ptr<const TZipDirectory> directory = service->GetZipFile()->GetDirectory();
  const int64_t index = directory->Find(entry);
  if (index < 0) throw EOSError(GetErrorMessage(2) + " " + pObject->GetFullPath(), 2);
  const TZipDirectoryEntry& item = directory->Entries[static_cast<size_t>(index)];
  // Preset to the answer that opens one file, so an entry that raises no question takes the same
  // path as one the user agreed to.
  TModalResult choice = OpenAnywayResult;
  if (MightRun(item.Name(), item.UnixMode())) {
    TTaskDialogProperties dialog = TTaskDialogProperties::Warning(
        LoadResString("ZIP-compressed folder"),
        FormatPlaceholders1(LoadResString("\"{0}\" is a program, a script or a launcher. Opened, it may run with your "
                                          "rights, and it may need other files of the archive. Extract all files "
                                          "first, or open only this file?"),
                            std::string(item.Name())));
    dialog.DialogCaption = LoadResString("ZIP-compressed folder");
    dialog.CommonButtons = {TKivDialogButton::dbCancel};
    dialog.CustomButtons()->Add(LoadResString("Extract files"), ExtractFilesResult);
    dialog.CustomButtons()->Add(LoadResString("Open this file only"), OpenAnywayResult);
    dialog.DefaultButton = mrCancel;
    choice = TDialog::ShowTaskDialog(dialog);
  }
  // Cancel or any other answer ends here, before a temporary folder is made.
  if (choice != ExtractFilesResult && choice != OpenAnywayResult) return;
  const std::string folder = NewTemporaryFolder();
  std::string target;
  if (choice == ExtractFilesResult) {
    service->ExtractFiles(folder, "*");
    // A full extraction keeps the archive's folders, so "bin/tool" is found at folder/bin/tool; a
    // single entry is put directly into the folder as folder/tool.
    target = folder + "/" + item.Path;
  } else {
    target = folder + "/" + std::string(item.Name());
    service->ExtractEntry(item.Path, target);
    chmod(target.c_str(), 0444);
  }
  // Handed to the desktop's handler for its type: never started as a program here.
  if (!TProcess::Start("xdg-open", {target}, false, folder))
    throw EOSError(FormatPlaceholders1(LoadResString("\"xdg-open\" could not be started for {0}"), target), 2);
}

void TZipOperations::ExecuteCommand(const Ref<IHierarchicalObject>& pObject, const TShellCommand& pCommand) {
  // Has to come before the support check: that check also rejects a file as parent, but would hand
  // the command to the base class instead of giving this message.
  if (pCommand.fCommand == A::saCreateNewFolder && pObject && pObject->GetHierarchicalObjectType() == H::htFile)
    throw EInvalidOperation(LoadResString("Creating a subfolder of a file is not possible."));
  if (pCommand.fCommand == A::saCopyPath || !IsCommandSupported(pCommand, pObject)) {
    TBaseRootOperations::ExecuteCommand(pObject, pCommand);
    return;
  }
  Ref<IZipStorageService> service = GetService();
  switch (pCommand.fCommand) {
  case A::saDefault:
  case A::saOpen: Open(pObject); return;
  case A::saCopy: service->Copy(pObject->GetFullPath(), pCommand.Destination); return;
  case A::saRename:
    service->Rename(pObject, pCommand.Destination);
    // Sent only after the service has saved the change, so a failed rename is not announced.
    NotifyViaRoot(pObject, TElementOperation::tvoChanged);
    return;
  case A::saCreateNewFolder:
    if (pCommand.Destination.empty()) throw EInvalidOperation(LoadResString("A folder needs a name."));
    service->CreateSubFolder(pCommand.Destination, pObject);
    if (pObject) NotifyViaRoot(pObject, TElementOperation::tvoChanged);
    return;
  case A::saDelete:
  case A::saDeleteNoUndo:
    service->Delete(pObject, true);
    NotifyViaRoot(pObject, TElementOperation::tvoRemove);
    return;
  default: TBaseRootOperations::ExecuteCommand(pObject, pCommand);
  }
}

bool TZipOperations::CheckIfValid(const Ref<IHierarchicalObject>& pObject) {
  if (!TBaseRootOperations::CheckIfValid(pObject)) return false;
  if (!pObject) return true;
  std::shared_ptr<const TZipDirectory> directory;
  // Kept outside the try block, so a root without a ZIP service raises its exception instead of
  // making the object look invalid.
  Ref<IZipStorageService> service = GetService();
  try {
    directory = service->GetZipFile()->GetDirectory();
  } catch (const EOSError& e) {
    // Only code 13, an archive that is missing, damaged or no ZIP file, means "not valid"; other
    // errors, such as a failed read, reach the caller.
    if (e.ErrorCode == 13) return false;
    throw;
  }
  std::string path = pObject->GetFullPath();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // The archive's own path names no entry, so it is accepted here, before the empty-entry test
  // below would reject it.
  if (path == service->GetZipPath()) return true;
  const std::string entry = TZipStorageService::EntryOf(path);
  // An object that left the tree has no path any more.
  if (entry.empty()) return false;
  // The trailing slash was cut off above, but folders are listed with one: "docs" is tried first,
  // then "docs/".
  return directory->Find(entry) >= 0 || directory->Find(entry + "/") >= 0;
}

Ref<IStream> TZipOperations::GetStream(const Ref<IHierarchicalObject>& pObject, TStreamRetrieval) {
  if (!pObject || pObject->GetHierarchicalObjectType() != H::htFile) return nullptr;
  return Make<TZipEntryContent>(GetService()->GetZipFile(), TZipStorageService::EntryOf(pObject->GetFullPath()));
}

} // namespace kiv
