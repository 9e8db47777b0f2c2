#include "sources/mail/Kiv.Mail.RootOperations.h"

#include "lib/core/Kiv.ByteStreams.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/settings/Kiv.IO.Files.Temporary.h"
#include "model/Kiv.RaziRovorAzidodovir.Roots.h"
#include "shell/namespace/KivShellProcess.h"
#include "sources/mail/Kiv.Enumerators.Mail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace kiv {

namespace {

using A = TShellAction;
using H = THierarchicalObjectType;

bool IsVerb(const TShellCommand& pCommand, const char* pVerb) {
  return pCommand.fCommand == A::saUnknown && SameText(pCommand.fVerb, pVerb);
}

std::string RootPath(const std::string& pPath) {
  TMailPath path;
  return TMailPath::TryParse(pPath, path) ? path.AsPath() : pPath;
}

// The item's content, read when the stream is opened.
class TMailItemContent : public TInterfacedObject, public virtual IStream {
public:
  explicit TMailItemContent(std::string pPath) : fPath(std::move(pPath)) {}
  std::unique_ptr<TStream> OpenStream() override {
    return std::make_unique<TBytesStream>(std::string_view(TMailRootOperations::ContentOf(fPath)));
  }

private:
  std::string fPath;
};

void WriteAll(int pFd, const std::string& pContent, const std::string& pPath) {
  size_t done = 0;
  while (done < pContent.size()) {
    ssize_t written = ::write(pFd, pContent.data() + done, pContent.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const int error = written < 0 ? errno : EIO;
      ::close(pFd);
      ::unlink(pPath.c_str());
      throw EOSError::FromErrno(error, pPath);
    }
    done += static_cast<size_t>(written);
  }
  if (::fsync(pFd) != 0 || ::close(pFd) != 0) {
    const int error = errno;
    ::unlink(pPath.c_str());
    throw EOSError::FromErrno(error, pPath);
  }
}

std::string ExtensionOf(const std::string& pName) {
  size_t dot = pName.rfind('.');
  if (dot == std::string::npos || dot == 0 || pName.size() - dot > 16) return {};
  std::string extension = pName.substr(dot);
  for (char c : extension)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')) return {};
  return extension;
}

} // namespace

TMailRoot::TMailRoot(IScanRoots* pOwner, const Ref<IHierarchicalEnumerator>& pRootEnumerator, const std::string& pPath)
    : TCustomRoot(pOwner, pRootEnumerator, RootPath(pPath)) {
  SetPathDelimiter('/');
  TRootStates states{TRootState::rsUnixPaths};
  TMailPath path;
  const bool parsed = TMailPath::TryParse(pPath, path);
  if (parsed && path.Folder.empty()) states.Include(TRootState::rsIsTopLevel);
  IncludeStates(states);
  // A store scanned is one opened before: "outlook://*" lists it from now on.
  if (parsed && !path.File.empty() && TMailStore::HasStoreExtension(path.File)) TMailRecentStores::Add(path.File);
}

Ref<IStringEqualityComparer> TMailRoot::GetPathComparer() { return TUnixRootComparer::Instance(); }

TMailRootOperations::TMailRootOperations(Ref<IHierarchicalRoot> pRoot) : TBaseRootOperations(std::move(pRoot)) {}

std::string TMailRootOperations::GetCommandCaption(TShellAction pAction) {
  if (pAction == A::saDefault) return "Open";
  return TBaseRootOperations::GetCommandCaption(pAction);
}

bool TMailRootOperations::IsCommandSupported(const TShellCommand& pCommand, const Ref<IHierarchicalObject>& pObject) {
  // Without an object: whether the root offers the command at all.
  const bool item = !pObject || pObject->GetHierarchicalObjectType() == H::htFile;
  switch (pCommand.fCommand) {
  case A::saCopyPath: return true;
  case A::saDefault:
  case A::saOpen: return item;
  default: return item && IsVerb(pCommand, SaveAsVerb);
  }
}

std::string TMailRootOperations::ContentOf(const std::string& pFullPath) {
  TMailPath path;
  if (!TMailPath::TryParse(pFullPath, path) || path.File.empty() || path.Folder.empty())
    throw EMailStoreError("\"" + pFullPath + "\" names no item of a mail store.", 1);
  return TMailStore::Open(path.File)->ReadContent(path.Folder);
}

std::string TMailRootOperations::WritePrivateCopy(const std::string& pContent, const std::string& pName) {
  // A new file of the user's private temporary folder, 0600, removed when the program ends.
  const std::string path = TTemporaryFiles::Get(ExtensionOf(pName));
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw EOSError::FromErrno(errno, path);
  ::fchmod(fd, 0600);
  WriteAll(fd, pContent, path);
  return path;
}

void TMailRootOperations::SaveContent(const std::string& pContent, const std::string& pTarget) {
  if (pTarget.empty() || pTarget.back() == '/') throw EOSError::FromErrno(EISDIR, pTarget);
  struct stat info {};
  if (::lstat(pTarget.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
    throw EOSError::FromErrno(S_ISDIR(info.st_mode) ? EISDIR : EEXIST, pTarget,
                              "is no regular file; nothing was written");
  const size_t slash = pTarget.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : pTarget.substr(0, slash);
  std::string temporary = (folder == "/" ? "" : folder) + "/.vastmere-save-XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) throw EOSError::FromErrno(errno, folder);
  // The user's umask decides who may read it; never executable.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  WriteAll(fd, pContent, temporary);
  if (::rename(temporary.c_str(), pTarget.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    throw EOSError::FromErrno(error, pTarget);
  }
}

void TMailRootOperations::ExecuteCommand(const Ref<IHierarchicalObject>& pObject, const TShellCommand& pCommand) {
  const A action = pCommand.fCommand;
  if (action == A::saCopyPath || !pObject) {
    TBaseRootOperations::ExecuteCommand(pObject, pCommand);
    return;
  }
  const bool item = pObject->GetHierarchicalObjectType() == H::htFile;
  if ((action == A::saDefault || action == A::saOpen) && item) {
    const std::string path = PathOfObject(pObject);
    const std::string copy = WritePrivateCopy(ContentOf(path), path.substr(path.find_last_of('/') + 1));
    if (!shelldetail::ShellLaunch({"xdg-open", copy}, {}))
      throw EOSError("\"xdg-open\" could not be started for " + copy, ENOENT);
    return;
  }
  if (IsVerb(pCommand, SaveAsVerb) && item) {
    SaveContent(ContentOf(PathOfObject(pObject)), pCommand.Destination);
    return;
  }
  switch (action) {
  case A::saDelete:
  case A::saDeleteNoUndo:
  case A::saRename:
  case A::saCut:
  case A::saPaste:
  case A::saCreateNewFolder: throw EInvalidOperation(pCommand.ToString(false) + ": " + ReadOnlyMessage);
  default: break;
  }
  if (IsVerb(pCommand, DisplayVerb)) throw EInvalidOperation(ReadOnlyMessage);
  TBaseRootOperations::ExecuteCommand(pObject, pCommand);
}

Ref<IStream> TMailRootOperations::GetStream(const Ref<IHierarchicalObject>& pObject, TStreamRetrieval) {
  if (!pObject || pObject->GetHierarchicalObjectType() != H::htFile) return nullptr;
  return Make<TMailItemContent>(PathOfObject(pObject));
}

} // namespace kiv
