/*
 * Translates full paths and tree objects into entry names and applies file operations to one
 * archive, which is opened on first use and then kept. A change to this archive takes three steps:
 * work out the entry name, change the archive object, call Save; when one of the first two throws,
 * Save is not reached. Copy chooses between this archive, another archive and a local path by
 * looking at its destination. Folder entries end in a slash and file entries do not, which is why
 * names are checked in both forms before something is added.
 */
#include "sources/zip/Kiv.Zip.StorageService.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/io/Kiv.IO.Directory.h"
#include "lib/io/Kiv.ZipDirectory.h"
#include "lib/io/Kiv.ZipUtils.h"
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"
#include "shell/namespace/Kiv.Shell.Errors.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace kiv {

namespace {

// TZipOperations::CheckIfValid compares against 13 to recognise an unusable archive, so the two
// must stay in step.
constexpr uint32_t cNotAZipFile = 13, cFileExists = 80;

std::string Quote(std::string_view pText) { return "\"" + std::string(pText) + "\""; }

// Keeps at least one character, so "/" stays "/". The constructor and Copy both trim this way,
// which makes their archive paths comparable as plain strings.
std::string TrimmedZipPath(std::string pPath) {
  while (pPath.size() > 1 && (pPath.back() == '/' || pPath.back() == '\\')) pPath.pop_back();
  return pPath;
}

bool IsFolderObject(const Ref<IHierarchicalObject>& pObject) {
  return pObject && pObject->GetHierarchicalObjectType() == THierarchicalObjectType::htFolder;
}

// Trims first, so "/tmp/pics/" gives "pics" and not an empty name.
std::string LastName(const std::string& pPath) {
  std::string path = TrimmedZipPath(pPath);
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool Exists(const std::string& pPath) {
  struct stat status {};
  // lstat does not follow links, so a dangling link also counts as existing and is not written
  // over.
  return lstat(pPath.c_str(), &status) == 0;
}

// A local file or folder tree into the archive below pEntry; links are refused rather than
// followed, as an archive cannot hold what they point to safely.
void AddTree(IKivZipFile& pArchive, const std::string& pLocal, const std::string& pEntry) {
  struct stat status {};
  if (lstat(pLocal.c_str(), &status) != 0) throw EOSError::FromErrno(errno, pLocal);
  if (S_ISDIR(status.st_mode)) {
    // The folder gets an entry of its own, so an empty one is kept too.
    pArchive.AddFolder(pEntry, {});
    std::error_code error;
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(pLocal, error))
      names.push_back(item.path().filename().string());
    if (error) throw EOSError::FromErrno(error.value(), pLocal);
    // The names were collected beforehand, so no directory handle stays open during the recursion.
    for (const std::string& name : names) AddTree(pArchive, pLocal + "/" + name, pEntry + "/" + name);
    return;
  }
  if (!S_ISREG(status.st_mode)) throw EOSError("Not a regular file: " + Quote(pLocal), cNotAZipFile);
  pArchive.AddFile(pLocal, pEntry);
}

} // namespace

TZipStorageService::TZipStorageService(const std::string& pZipPath)
    : TBaseRemoteStorageService(pZipPath), fZipPath(TrimmedZipPath(pZipPath)) {}

void TZipStorageService::PerformAuthAttempt(const TURL&) {}

Ref<IKivZipFile> TZipStorageService::GetZipFile() {
  // The lock covers both the check and the opening, so two threads asking at once get the same
  // archive object. A failure stores nothing, and the next call tries again.
  std::lock_guard lock(fZipFileLock);
  if (fKivZipFile) return fKivZipFile;
  if (!IsZipFilePath(fZipPath))
    throw EOSError(Quote(fZipPath) + " is no ZIP archive, or it cannot be read.", cNotAZipFile);
  // An archive object supplied by the registry takes precedence; the built-in class is used when
  // there is none.
  Ref<IKivZipFile> archive = TKivZipFileRegistry::ResolveZipFile({}, fZipPath);
  fKivZipFile = archive ? archive : Ref<IKivZipFile>(Make<TKivZipFile>(fZipPath));
  return fKivZipFile;
}

std::string TZipStorageService::EntryOf(const std::string& pFullPath) {
  std::string entry = GetPathInZipFile(pFullPath);
  while (!entry.empty() && entry.back() == '/') entry.pop_back();
  return entry;
}

std::string TZipStorageService::EntryOfObject(const Ref<IHierarchicalObject>& pObject) {
  if (!pObject) return {};
  std::string entry = EntryOf(pObject->GetFullPath());
  // An empty name stays empty even for a folder, since Delete and Rename recognise the archive
  // itself by that. A folder "a/b" becomes "a/b/".
  return IsFolderObject(pObject) && !entry.empty() ? entry + "/" : entry;
}

// The disposed object stays in fKivZipFile and is used again by later calls, which read the
// directory anew.
void TZipStorageService::Save() { GetZipFile()->Dispose(); }

void TZipStorageService::Delete(const Ref<IHierarchicalObject>& pObject, bool) {
  const std::string entry = EntryOfObject(pObject);
  if (entry.empty()) throw EInvalidOperation("The archive itself is not deleted from inside it.");
  GetZipFile()->Delete(entry);
  Save();
}

void TZipStorageService::Upload(const std::string& pLocalPath, const Ref<IHierarchicalObject>& pTargetFolder,
                                uint32_t) {
  // With no target folder the item goes to the top of the archive. "/tmp/pics/" uploaded into
  // "docs" becomes "docs/pics".
  std::string target = EntryOf(pTargetFolder ? pTargetFolder->GetFullPath() : fZipPath);
  target = (target.empty() ? std::string() : target + "/") + LastName(pLocalPath);
  if (GetZipFile()->GetDirectory()->Find(target) >= 0 || GetZipFile()->GetDirectory()->Find(target + "/") >= 0)
    throw EOSError(GetErrorMessage(cFileExists) + " " + Quote(fZipPath + "/" + target), cFileExists);
  AddTree(*GetZipFile(), TrimmedZipPath(pLocalPath), target);
  Save();
}

void TZipStorageService::Download(const Ref<IHierarchicalObject>& pObject, const std::string& pLocalPath) {
  ExtractEntry(EntryOfObject(pObject), pLocalPath);
  if (chmod(pLocalPath.c_str(), 0444) != 0) throw EOSError::FromErrno(errno, pLocalPath);
}

void TZipStorageService::Copy(const std::string& pSourcePath, const std::string& pDestinationPath) {
  const std::string source = EntryOf(pSourcePath);
  const std::string targetZip = TrimmedZipPath(GetZipFilePath(pDestinationPath));
  // Empty when the destination does not run through a ZIP file. Otherwise it decides the route:
  // the same path stays in this archive, while another ZIP file, or one not there yet, takes the
  // next branch. If something else exists under that name, the destination is treated as a local
  // path.
  if (!targetZip.empty() && targetZip == fZipPath) {
    GetZipFile()->AddFile(pSourcePath, EntryOf(pDestinationPath));
    Save();
    return;
  }
  if (!targetZip.empty() && (IsZipFilePath(targetZip) || !Exists(targetZip))) {
    const size_t slash = targetZip.rfind('/');
    // For "/out/new.zip/in/x.txt" this makes "/out"; the "in" part is a folder inside the archive.
    if (slash != std::string::npos && slash > 0) CreateFolderPath(targetZip.substr(0, slash));
    Ref<IKivZipFile> other = TKivZipFileRegistry::ResolveZipFile({}, targetZip);
    if (!other) other = Make<TKivZipFile>(targetZip);
    // AddFromZip is called on the concrete class, so an archive of another class from the registry
    // cannot be used here.
    auto* target = dynamic_cast<TKivZipFile*>(other.Get());
    if (!target) throw ENotSupportedException("Copying between archives needs the program's own ZIP support.");
    target->AddFromZip(fZipPath, source, EntryOf(pDestinationPath));
    // Disposing saves the other archive.
    other->Dispose();
    return;
  }
  const std::string destination = TrimmedZipPath(pDestinationPath);
  if (Exists(destination)) throw EOSError(GetErrorMessage(cFileExists) + " " + Quote(destination), cFileExists);
  const int64_t index = GetZipFile()->GetDirectory()->Find(source);
  if (index >= 0 && !GetZipFile()->GetDirectory()->Entries[static_cast<size_t>(index)].Folder) {
    ExtractEntry(source, destination);
    return;
  }
  // A folder: extracted whole beside the destination, then moved there in one step.
  const size_t slash = destination.rfind('/');
  // "out" gives ".", "/out" gives "/" and "/x/out" gives "/x".
  const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : destination.substr(0, slash);
  CreateFolderPath(parent);
  // The temporary folder lies in the destination's parent because rename works only within one
  // file system.
  std::string pattern = parent + "/.kiv-unzip-XXXXXX";
  if (!mkdtemp(pattern.data())) throw EOSError::FromErrno(errno, parent);
  try {
    GetZipFile()->Extract(pattern, source + "/*");
    // Extraction keeps the path inside the archive: for source "a/b" the folder arrives as
    // pattern/a/b, and only that last part is moved.
    if (rename((pattern + "/" + source).c_str(), destination.c_str()) != 0)
      throw EOSError::FromErrno(errno, destination);
  } catch (...) {
    std::error_code ignored;
    // The overload with an error code does not throw, so a failed clean-up cannot replace the
    // error being passed on.
    std::filesystem::remove_all(pattern, ignored);
    throw;
  }
  std::error_code ignored;
  std::filesystem::remove_all(pattern, ignored);
}

void TZipStorageService::CreateFolder(const std::string& pParentPath, const std::string& pName, const std::string&) {
  GetZipFile()->AddFolder(pName, EntryOf(pParentPath));
  Save();
}

void TZipStorageService::CreateSubFolder(const std::string& pFolderName, const Ref<IHierarchicalObject>& pParent) {
  GetZipFile()->AddFolder(pFolderName, EntryOf(pParent ? pParent->GetFullPath() : fZipPath));
  Save();
}

void TZipStorageService::Rename(const Ref<IHierarchicalObject>& pObject, const std::string& pNewName) {
  const std::string entry = EntryOfObject(pObject);
  if (entry.empty()) throw EInvalidOperation("The archive itself is not renamed from inside it.");
  GetZipFile()->Rename(entry, pNewName);
  Save();
  // Done last, so the object shows the new name only once the archive is saved; its entry name
  // above was worked out from the old path.
  if (auto setter = QueryObject<IViewTypeSetter>(pObject))
    setter->SetValue(TMetaDataHelper::FromViewType(TViewType::vt_Name), TVariant(pNewName));
}

void TZipStorageService::ExtractFiles(const std::string& pTargetFolder, const std::string& pMask) {
  GetZipFile()->Extract(pTargetFolder, pMask == "*" ? std::string() : pMask);
}

void TZipStorageService::ExtractEntry(const std::string& pEntryName, const std::string& pLocalFileName) {
  GetZipFile()->ExtractEntry(pEntryName, pLocalFileName);
}

} // namespace kiv
