/*
 * Holds an XML document in memory as a tree of option sections and reads and writes typed values
 * at a cursor, fCurrentXMLNode. Loading fills the tree from the file, the Move methods shift the
 * cursor, and the Read and Write methods convert between values and the text of elements below it.
 * A null cursor stands for the root, which is created on first use. Changed values reach the file
 * when EnsureWriteSettings is called. A load that fails sets fOpenFailed, and saving is then
 * refused so that the unread file is not overwritten. Objects are turned into XML text and back by
 * the same class, used without a file name.
 */
#include "lib/settings/Kiv.OptionsSerializer.h"
#include "lib/io/Kiv.PathUtils.h"
#include "lib/core/Kiv.SysUtils.h"
#include "lib/settings/Kiv.Settings.Diagnostics.h"
#include "lib/core/Kiv.Files.h"
#include "lib/io/Kiv.IO.Directory.h"
#include "lib/core/Kiv.IO.Services.h"
#include "lib/settings/Kiv.Settings.Files.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/settings/Kiv.XMLUtils.h"

#include <libxml/tree.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv {

namespace {

using D = TKIVXMLDomElement;

// Gives SetXMLFileName a non-zero stamp when the file has no change time.
int64_t NowNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

} // namespace

// The file is read here already, and with pExclusiveUsage its lock is held from here on. A failed
// open is reported, not thrown, and leaves an empty document. fUseCDATA starts as the opposite of
// pXMLIndent, as the two exclude each other.
TXMLOptionsReaderWriter::TXMLOptionsReaderWriter(std::string pXMLFileName, std::string pRootTagName,
                                                 bool pExclusiveUsage, bool pRaiseFileReadWriteError,
                                                 int32_t pNumberOfBackupFiles, bool pXMLIndent,
                                                 bool pKeepUnreadableFile)
    : fXMLFileName(std::move(pXMLFileName)), fRootTagName(std::move(pRootTagName)), fXMLIndent(pXMLIndent),
      fNumberOfBackupFiles(pNumberOfBackupFiles), fUseCDATA(!pXMLIndent), fExclusiveUsage(pExclusiveUsage),
      fRaiseFileWriteError(pRaiseFileReadWriteError), fKeepUnreadableFile(pKeepUnreadableFile) {
  // Used when RootNode has to create a root; the root of a loaded file keeps its own name.
  if (fRootTagName.empty()) fRootTagName = "TXMLOptionsReaderWriter";
  InitializeDocument();
}

// Changes not yet written are dropped: destruction closes the locked descriptor but does not save.
TXMLOptionsReaderWriter::~TXMLOptionsReaderWriter() { ReleaseExclusiveLock(); }

// Shared by the constructor and Assign, so Assign also puts this default handler back in place of
// one set by a caller.
void TXMLOptionsReaderWriter::InitializeDocument() {
  fClearCollectionsOnReading = false;
  // fXMLFileName is read when an error occurs, so the message names the file in use at that time,
  // also after SetXMLFileName.
  fOnConvertException = [this](IOptionsReaderWriter*, const std::string& pPropertyName, const std::exception& e) {
    LogEventError(Format("Error while reading settings from configuration file \"%s\".", {fXMLFileName}) + "\r\n" +
                  e.what() + "\r\n" + "Property name: " + pPropertyName);
  };
  LoadDocument();
}

void TXMLOptionsReaderWriter::ReleaseExclusiveLock() {
  // The flock lock ends with the descriptor that holds it. The value -1 means none is held, so
  // repeated calls do nothing.
  if (fXMLStream >= 0) ::close(fXMLStream);
  fXMLStream = -1;
}

// Resets all load state first; the cursor must go along with the document because it points into
// that tree. A missing file is no error: the document stays empty, fOpenFailed stays false and a
// later save creates the file.
void TXMLOptionsReaderWriter::LoadDocument() {
  fXMLDOMDocument = nullptr;
  fCurrentXMLNode = nullptr;
  fXMLFileLastChange = 0;
  fLastXMLParseError.clear();
  fOpenFailed = false;
  ReleaseExclusiveLock();
  fXMLDOMDocument = D::CreateDOMDocumentSecure();
  if (!fXMLDOMDocument || fXMLFileName.empty() || !FileExists(fXMLFileName)) return;
  std::string bytes;
  try {
    int fd = ::open(fXMLFileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw EOSError::FromErrno(errno, fXMLFileName);
    // The lock is taken before reading, so the content is read under it. LOCK_NB makes a file
    // locked elsewhere fail at once instead of blocking the caller.
    if (fExclusiveUsage && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      throw EOSError::CreateWithPath(32, fXMLFileName);
    }
    // An EInOutError counts as unreadable content, and KeepUnreadableFile decides whether a save
    // may replace the file. Other exceptions go to the outer handler, which blocks saving. Both
    // ways close the descriptor first.
    try {
      bytes = settings_files::ReadWholeDescriptor(fd, fXMLFileName, MaxXMLFileSize);
    } catch (const EInOutError& e) {
      ::close(fd);
      fLastXMLParseError = e.Message();
      KeepUnreadableFile(fLastXMLParseError);
      return;
    } catch (...) {
      ::close(fd);
      throw;
    }
    // For exclusive use the descriptor stays open after reading, since closing it would give up
    // the lock.
    if (fExclusiveUsage)
      fXMLStream = fd;
    else
      ::close(fd);
  } catch (const Exception& e) {
    ReportSettingsEvent(TSettingsReportKind::srkUserError,
                        Format("An error occurred while opening file \"%s\".", {fXMLFileName}) + e.Message());
    fOpenFailed = true;
    return;
  }
  // An empty file has nothing to preserve: no copy is made and the next save may replace it.
  if (bytes.empty()) {
    fLastXMLParseError = "The file is empty.";
    return;
  }
  std::string error;
  if (!fXMLDOMDocument->LoadFromBytes(bytes, error)) {
    fLastXMLParseError = error;
    KeepUnreadableFile(error);
  }
}

namespace {

// The content of the regular file pPath itself (a link is refused), with its mode.
std::string ReadOwnFile(const std::string& pPath, mode_t& pMode) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; the type check
  // below then refuses it.
  int fd = ::open(pPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) throw EOSError::FromErrno(errno, pPath);
  try {
    struct stat st {};
    // Asking the descriptor and not the path ties type and mode to the very file that is read,
    // even if the name is replaced meanwhile.
    if (::fstat(fd, &st) != 0) throw EOSError::FromErrno(errno, pPath);
    if (!S_ISREG(st.st_mode))
      throw EOSError::CreateWithMessageCodeAndPath("The file is not a regular file.", 5, pPath);
    // Keeps the permission bits only: a st_mode of 0100640 gives 0640.
    pMode = st.st_mode & 0777;
    // Twice the bound LoadDocument passes, which leaves room to copy a file that was too large to
    // load.
    std::string content = settings_files::ReadWholeDescriptor(fd, pPath, MaxXMLFileSize * 2);
    ::close(fd);
    return content;
  } catch (...) {
    ::close(fd);
    throw;
  }
}

// A new file pPath with pContent and pMode; false when the name is taken.
bool CreateCopy(const std::string& pPath, const std::string& pContent, mode_t pMode) {
  // O_CREAT with O_EXCL tests for the name and creates the file in one step, so an existing file
  // is never overwritten.
  int fd = ::open(pPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, pMode);
  if (fd < 0 && errno == EEXIST) return false;
  if (fd < 0) throw EOSError::FromErrno(errno, pPath);
  std::string_view rest(pContent);
  // write may take fewer bytes than offered: if 4096 of 10000 are taken, the next round offers the
  // remaining 5904. An interrupted call is repeated.
  while (!rest.empty()) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first because close and unlink may change errno. The partial copy is removed, so it
      // cannot pass for a complete one.
      int error = errno;
      ::close(fd);
      ::unlink(pPath.c_str());
      throw EOSError::FromErrno(error, pPath);
    }
    rest.remove_prefix(static_cast<size_t>(n));
  }
  // The umask may have taken bits away, never added any: the copy is as private as its source.
  if (::fchmod(fd, pMode) != 0 || ::fsync(fd) != 0 || ::close(fd) != 0) {
    int error = errno;
    ::unlink(pPath.c_str());
    throw EOSError::FromErrno(error, pPath);
  }
  // Reached only after fsync succeeded; the caller relies on this copy when it lets the next save
  // replace the original.
  return true;
}

} // namespace

// Decides what the next save may do. Without fKeepUnreadableFile the error is reported and saving
// is blocked. With it, the file is copied and saving stays allowed, unless the copy fails.
void TXMLOptionsReaderWriter::KeepUnreadableFile(const std::string& pReason) {
  if (!fKeepUnreadableFile) {
    fOpenFailed = true;
    ReportSettingsEvent(TSettingsReportKind::srkUserError,
                        Format("The settings file \"%s\" could not be read: %s", {fXMLFileName, pReason}));
    return;
  }
  try {
    // Beside the file and as private as it is; a link, a device or a FIFO is not copied.
    mode_t mode = 0600;
    // Read again from disk, because after a failed read LoadDocument has no bytes to hand over.
    const std::string content = ReadOwnFile(fXMLFileName, mode);
    std::string copy = fXMLFileName + ".corrupt";
    // Tries "x.xml.corrupt", then "x.xml.corrupt1", "x.xml.corrupt2" and so on, until a name is
    // free or a kept file has the same content. An error in either helper leaves the loop and
    // blocks saving.
    for (int i = 1; !CreateCopy(copy, content, mode); ++i) {
      // The same content kept earlier needs no second copy.
      mode_t keptMode = 0;
      // Returning here leaves fOpenFailed false, so saving is allowed, and loading the same
      // damaged file repeatedly does not pile up copies.
      if (ReadOwnFile(copy, keptMode) == content) return;
      copy = fXMLFileName + ".corrupt" + std::to_string(i);
    }
    LogEventWarning(Format("The settings file \"%s\" could not be read (%s). It was kept as \"%s\"; the next save "
                           "writes a new file.",
                           {fXMLFileName, pReason, copy}));
  } catch (const Exception& e) {
    // Without a copy the file must not be replaced.
    fOpenFailed = true;
    LogEventWarning(Format("The settings file \"%s\" could not be read (%s) nor kept: %s. It is left unchanged.",
                           {fXMLFileName, pReason, e.Message()}));
  }
}

// Initialises fully first: with a file name set, the file is loaded (and locked for exclusive use)
// before the string takes the place of its content.
void TXMLOptionsReaderWriter::Assign(std::string_view pXMLString) {
  InitializeDocument();
  if (!fXMLDOMDocument) return;
  std::string error;
  fXMLDOMDocument->LoadFromText(pXMLString, error);
  // A null cursor makes the next access start at the root of the new tree.
  fCurrentXMLNode = nullptr;
}

// Returns the first element below the root, not the root itself. For a root R holding A, which
// holds B, an empty pTagName gives A and "B" gives the B inside A.
std::string TXMLOptionsReaderWriter::GetXMLString(bool pLineBreak, const std::string& pTagName) {
  TXMLNode* root = fXMLDOMDocument ? fXMLDOMDocument->Root() : nullptr;
  TXMLNode* first = root ? root->children : nullptr;
  while (first && first->type != XML_ELEMENT_NODE) first = first->next;
  if (first && !pTagName.empty()) first = D::GetSubNode(pTagName, first, fXMLDOMDocument.Get(), false);
  return TXMLDocument::NodeToText(first, pLineBreak);
}

void TXMLOptionsReaderWriter::SetXMLFileName(const std::string& pValue) {
  if (pValue == fXMLFileName) return;
  std::string folder = settings_files::ExtractFilePath(pValue);
  try {
    if (!folder.empty()) CreateFolderPath(folder);
  } catch (const EOSError& e) {
    // Only logged, since SaveDocument tries to create the folder again and reports a failure
    // there.
    LogSettingsDebug(e.Message());
  }
  fXMLFileName = pValue;
  int64_t changed = settings_files::FileChangeTime(pValue);
  // Zero counts as no change time. The current time replaces it, as zero could equal the stored
  // stamp and the load would be skipped.
  if (changed == 0) changed = NowNanoseconds();
  if (changed != fXMLFileLastChange) {
    LoadDocument();
    // Must follow LoadDocument, which sets the stamp to 0.
    fXMLFileLastChange = changed;
  }
}

// Switching indentation on switches CDATA off; switching it off leaves CDATA as it is. SetUseCDATA
// mirrors this.
void TXMLOptionsReaderWriter::SetXMLIndent(bool pValue) {
  fXMLIndent = pValue;
  if (pValue) fUseCDATA = false;
}

void TXMLOptionsReaderWriter::SetUseCDATA(bool pValue) {
  fUseCDATA = pValue;
  if (pValue) fXMLIndent = false;
}

bool TXMLOptionsReaderWriter::GetRemoteConnected() {
  if (fXMLFileName.empty()) return false;
  return !SameText(TPath::GetServerName(fXMLFileName),
                   TSystem::GetComputerName(TComputerNameFormat::ComputerNameDnsHostname));
}

// ---- Saving -----------------------------------------------------------------------------------

void TXMLOptionsReaderWriter::EnsureWriteSettings(bool pBackUpIfNeeded) {
  // Without a file name the document lives in memory only.
  if (fXMLFileName.empty()) return;
  SaveDocument(pBackUpIfNeeded);
}

void TXMLOptionsReaderWriter::SaveDocument(bool pBackUpIfNeeded) {
  if (!fXMLDOMDocument) return;
  // Throws or only logs, depending on fRaiseFileWriteError, so a caller must still return after
  // it.
  auto fail = [this](const std::string& pMessage, uint32_t pCode) {
    if (fRaiseFileWriteError) throw EOleSysError(pMessage, static_cast<int32_t>(pCode));
    LogEventWarning(pMessage);
  };
  // The flag holds until the next LoadDocument.
  if (fOpenFailed) {
    fail(Format("An error occurred while saving file \"%s\".", {fXMLFileName}) +
             " The file could not be read when it was loaded and is left as it is.",
         32);
    return;
  }
  ReleaseExclusiveLock();
  // A document without root would not read back: the file always gets its root element.
  RootNode();
  if (pBackUpIfNeeded && fNumberOfBackupFiles > 0) {
    // The backup comes before the write because it needs the old content. Its failure is logged
    // and does not stop the save.
    try {
      TKivFile::Backup(fXMLFileName, fNumberOfBackupFiles);
    } catch (const EOSError& e) {
      LogSettingsDebug(FormatPlaceholders2("Failed to backup xml file \"{0}\". Error message: {1}", fXMLFileName,
                                           e.Message()));
    }
  }
  // The folder may still be absent here: the constructor creates none, and SetXMLFileName merely
  // logs a failure.
  std::string folder = settings_files::ExtractFilePath(fXMLFileName);
  try {
    if (!folder.empty()) CreateFolderPath(folder);
  } catch (const EOSError& e) {
    std::string first = FormatPlaceholders1("Error during directory creation: \"{0}\".", folder);
    std::string last = FormatPlaceholders1("XML file path: \"{0}\"", fXMLFileName);
    if (fRaiseFileWriteError) throw EOleSysError(first + " " + e.Message() + " " + last, static_cast<int32_t>(e.ErrorCode));
    LogEventWarning(first + "\r\n" + e.Message() + "\r\n" + last);
    return;
  }
  try {
    settings_files::WriteFileAtomically(fXMLFileName, fXMLDOMDocument->ToText(fXMLIndent));
    // The write itself changes the file's time, so the stamp is taken anew.
    fXMLFileLastChange = settings_files::FileChangeTime(fXMLFileName);
  } catch (const EOSError& e) {
    fail(Format("An error occurred while saving file \"%s\".", {fXMLFileName}) + e.Message(), e.ErrorCode);
  }
}

// ---- Sections ---------------------------------------------------------------------------------

TXMLNode* TXMLOptionsReaderWriter::RootNode() {
  if (!fXMLDOMDocument) return nullptr;
  TXMLNode* root = fXMLDOMDocument->Root();
  if (!root) {
    root = fXMLDOMDocument->CreateElement(fRootTagName);
    fXMLDOMDocument->SetRoot(root);
  }
  return root;
}

// Stores the root in the cursor, which after this is no longer null; MoveToSimpleChild treats the
// two states differently.
TXMLNode* TXMLOptionsReaderWriter::Section() {
  if (!fCurrentXMLNode) fCurrentXMLNode = RootNode();
  return fCurrentXMLNode;
}

bool TXMLOptionsReaderWriter::MoveToChildSection(const std::string& pSectionName, TCreationOption pCreationOptions) {
  if (!fXMLDOMDocument || pSectionName.empty()) return false;
  // Resolves a path part by part: "A\B" moves to A, then to B below it. When B cannot be reached
  // the result is false and the cursor stays on A. The creation option applies to each part.
  size_t slash = pSectionName.find('\\');
  if (slash != std::string::npos) {
    if (!MoveToChildSection(pSectionName.substr(0, slash), pCreationOptions)) return false;
    return MoveToChildSection(pSectionName.substr(slash + 1), pCreationOptions);
  }
  return MoveToSimpleChild(pSectionName, pCreationOptions);
}

bool TXMLOptionsReaderWriter::MoveToSimpleChild(const std::string& pName, TCreationOption pCreationOptions) {
  // While the cursor is unset, a name equal to the root's selects the root itself and not a child.
  // coAlways skips this, as it has to add a new element.
  if (!fCurrentXMLNode && pCreationOptions != TCreationOption::coAlways) {
    TXMLNode* root = RootNode();
    if (D::NameIs(root, pName)) {
      fCurrentXMLNode = root;
      return true;
    }
  }
  TXMLNode* section = Section();
  TXMLNode* child;
  // Appends without searching, so several children may share a name; WriteStrings needs that for
  // its items. The tree owns the new node.
  if (pCreationOptions == TCreationOption::coAlways)
    child = xmlAddChild(section, fXMLDOMDocument->CreateElement(pName));
  else
    child = D::GetSubNode(pName, section, fXMLDOMDocument.Get(), pCreationOptions == TCreationOption::coIfNotExists);
  // On failure the cursor keeps its place.
  if (!child) return false;
  fCurrentXMLNode = child;
  return true;
}

bool TXMLOptionsReaderWriter::MoveToFirstChild() {
  TXMLNode* section = Section();
  if (!section) return false;
  TXMLNode* child = section->children;
  while (child && child->type == XML_TEXT_NODE && xmlIsBlankNode(child)) child = child->next;
  // The text of a value, such as "5", is no section, so a plain option has no first child.
  if (!child || child->type != XML_ELEMENT_NODE) return false;
  fCurrentXMLNode = child;
  return true;
}

bool TXMLOptionsReaderWriter::MoveToNextSibling() {
  TXMLNode* section = Section();
  if (!section) return false;
  // Only elements are sections; text, comments and instructions between them are passed over.
  TXMLNode* next = section->next;
  while (next && next->type != XML_ELEMENT_NODE) next = next->next;
  // The cursor stays on the last sibling, so after a loop over siblings MoveToParentSection still
  // leads to their parent.
  if (!next) return false;
  fCurrentXMLNode = next;
  return true;
}

void TXMLOptionsReaderWriter::MoveToParentSection() {
  if (!fCurrentXMLNode) return;
  TXMLNode* parent = fCurrentXMLNode->parent;
  // The root's parent is the document, not an element, so moving up from the root resets the
  // cursor to null, which means the root again.
  fCurrentXMLNode = (!parent || parent->type != XML_ELEMENT_NODE) ? nullptr : parent;
}

// Sets the root explicitly, so the next move searches below it without comparing the root's own
// name.
void TXMLOptionsReaderWriter::MoveToFirstLevelSection() { fCurrentXMLNode = RootNode(); }

bool TXMLOptionsReaderWriter::SectionExists(const std::string& pSectionName) {
  // An empty name means the current section.
  if (pSectionName.empty()) return true;
  return D::GetSubNode(pSectionName, Section(), fXMLDOMDocument.Get(), false) != nullptr;
}

void TXMLOptionsReaderWriter::EraseCurrentSection() { D::RemoveChildNodes(Section()); }

void TXMLOptionsReaderWriter::DeleteOption(const std::string& pVarName) { D::RemoveLastChild(Section(), pVarName); }

void TXMLOptionsReaderWriter::WriteObjectType(const std::string& pType) { D::SetAttribute(Section(), "Type", pType); }

std::string TXMLOptionsReaderWriter::ReadObjectType() {
  std::string type;
  if (!D::ReadAttribute(Section(), "Type", type)) return "noClassname";
  return type;
}

std::string TXMLOptionsReaderWriter::ReadCurrentName() { return D::NodeName(Section()); }

// ---- Values -----------------------------------------------------------------------------------

TXMLNode* TXMLOptionsReaderWriter::ValueNode(const std::string& pVarName, bool pCreate) {
  TXMLNode* section = Section();
  if (!section) return nullptr;
  // An empty name addresses the section's own text, which is how WriteStrings fills each item.
  if (pVarName.empty()) return section;
  return D::GetSubNode(pVarName, section, fXMLDOMDocument.Get(), pCreate);
}

// Returns false and leaves pText alone when the element is missing; an element that exists but is
// empty gives true.
bool TXMLOptionsReaderWriter::ReadText(const std::string& pVarName, std::string& pText) {
  TXMLNode* node = ValueNode(pVarName, false);
  if (!node) return false;
  pText = D::NodeText(node);
  return true;
}

void TXMLOptionsReaderWriter::WriteText(const std::string& pVarName, const std::string& pText, bool pMayUseCDATA) {
  // A CDATA section replaces the element's content too: appending would join an old and a
  // new value when an existing file is written again.
  D::SetNodeText(ValueNode(pVarName, true), fXMLDOMDocument.Get(), pText, pMayUseCDATA && fUseCDATA);
}

// Hands the exception to the handler as an object without throwing it, so reading goes on with the
// next option.
void TXMLOptionsReaderWriter::ConversionFailed(const std::string& pVarName, const std::exception& pException) {
  if (fOnConvertException) fOnConvertException(this, pVarName, pException);
}

// A missing option gives false silently, an unreadable one also calls the handler. In both cases
// pValue is false, so only the result tells a stored "False" from no value.
bool TXMLOptionsReaderWriter::ReadBool(const std::string& pVarName, bool& pValue) {
  pValue = false;
  std::string text;
  if (!ReadText(pVarName, text)) return false;
  if (TryXMLTextToBool(text, pValue)) return true;
  pValue = false;
  ConversionFailed(pVarName, EConvertError("'" + text + "' is not a valid boolean value"));
  return false;
}

bool TXMLOptionsReaderWriter::ReadInteger(const std::string& pVarName, int32_t& pValue) {
  pValue = 0;
  std::string text;
  if (!ReadText(pVarName, text)) return false;
  int64_t v = 0;
  // Parsed with 64 bits and then checked, so 2147483648 is reported as invalid and not cut to a
  // negative number; pValue stays 0.
  if (TryXMLTextToInt64(text, v) && v >= INT32_MIN && v <= INT32_MAX) {
    pValue = static_cast<int32_t>(v);
    return true;
  }
  ConversionFailed(pVarName, EConvertError("'" + text + "' is not a valid integer value"));
  return false;
}

bool TXMLOptionsReaderWriter::ReadInt64(const std::string& pVarName, int64_t& pValue) {
  pValue = 0;
  std::string text;
  if (!ReadText(pVarName, text)) return false;
  if (TryXMLTextToInt64(text, pValue)) return true;
  // Clears whatever the failed conversion may have left.
  pValue = 0;
  ConversionFailed(pVarName, EConvertError("'" + text + "' is not a valid integer value"));
  return false;
}

bool TXMLOptionsReaderWriter::ReadFloat(const std::string& pVarName, double& pValue, bool pReadFromMetaData) {
  pValue = 0;
  std::string text;
  // With pReadFromMetaData the value is an attribute of the current section, as WriteFloat stores
  // it with pWriteToMetaData; both sides must use the same choice.
  bool found = pReadFromMetaData ? D::ReadAttribute(Section(), pVarName, text) : ReadText(pVarName, text);
  bool converted = found && TryOptionTextToFloat(text, pValue);
  if (found && !converted) {
    pValue = 0;
    ConversionFailed(pVarName, EConvertError("'" + text + "' is not a valid floating point value"));
    return false;
  }
  // Remembers the version read; when the option is missing, 0.0 replaces the value of an earlier
  // read.
  if (SameText(pVarName, "AppVersion")) fLastReadAppVersion = converted ? pValue : 0.0;
  return converted;
}

bool TXMLOptionsReaderWriter::ReadString(const std::string& pVarName, std::string& pValue) {
  pValue.clear();
  return ReadText(pVarName, pValue);
}

bool TXMLOptionsReaderWriter::ReadStrings(std::vector<std::string>& pStrings) {
  return D::ReadStrings(pStrings, Section(), fXMLDOMDocument.Get());
}

void TXMLOptionsReaderWriter::WriteBool(const std::string& pVarName, bool pValue) {
  WriteText(pVarName, pValue ? "True" : "False", false);
}

void TXMLOptionsReaderWriter::WriteInteger(const std::string& pVarName, int32_t pValue) {
  WriteText(pVarName, std::to_string(pValue), false);
}

void TXMLOptionsReaderWriter::WriteInt64(const std::string& pVarName, int64_t pValue) {
  WriteText(pVarName, std::to_string(pValue), false);
}

void TXMLOptionsReaderWriter::WriteFloat(const std::string& pVarName, double pValue, bool pWriteToMetaData) {
  if (pWriteToMetaData)
    D::SetAttribute(Section(), pVarName, FloatToOptionText(pValue));
  else
    WriteText(pVarName, FloatToOptionText(pValue), false);
}

void TXMLOptionsReaderWriter::WriteString(const std::string& pVarName, const std::string& pValue) {
  WriteText(pVarName, ReplaceInvisibleChars(pValue, "?"), true);
}

void TXMLOptionsReaderWriter::WriteStrings(const std::vector<std::string>& pStrings) {
  // Clears the old items first, since the loop only appends and they would otherwise remain in
  // front of the new ones.
  EraseCurrentSection();
  WriteObjectType("TStringList");
  for (const std::string& s : pStrings) {
    // coAlways gives every string its own element: "a" and "b" become two "Item" elements, where a
    // search by name could find the first one again.
    if (!MoveToChildSection("Item", TCreationOption::coAlways)) return;
    WriteString({}, s);
    // Without the step back the next item would be nested inside this one.
    MoveToParentSection();
  }
}

// ---- Objects as XML text ----------------------------------------------------------------------

std::string TKIVXMLDomElement::GetXMLStringByObject(IInterface* pObject, const std::string& pObjectName,
                                                    bool pLineBreak, bool pUseCDDATA) {
  auto writer = Make<TXMLOptionsReaderWriter>(std::string(), std::string(), false, false, 1, true);
  // CDATA is used only for text without line breaks, because SetUseCDATA switches indentation off.
  if (pUseCDDATA && !pLineBreak) writer->SetUseCDATA(true);
  WriteObjectToOptions(pObject, *writer, pObjectName);
  writer->EnsureWriteSettings(false);
  // Yields the element below the writer's own root, so the generated root name does not appear in
  // the text.
  return writer->GetXMLString(pLineBreak, {});
}

void TKIVXMLDomElement::GetObjectByXMLString(IInterface* pObject, std::string_view pXMLString) {
  auto reader = Make<TXMLOptionsReaderWriter>(std::string(), std::string(), false, false, 1, true);
  reader->Assign(pXMLString);
  // Text from GetXMLStringByObject has the object's element as its root, where the cursor starts
  // after Assign, so no section name is passed.
  ReadObjectFromOptions(pObject, *reader, {});
}

} // namespace kiv
