#include "history/Vastmere.History.Document.h"

#include "lib/core/Kiv.Files.h"
#include "expressions/Kiv.Expressions.Interfaces.h"
#include "lib/core/Kiv.Format.h"
#include "lib/io/Kiv.IO.Directory.h"
#include "lib/io/Kiv.IO.Files.h"
#include "lib/io/Kiv.PathUtils.h"
#include "expressions/Kiv.PatternMatchingEx.h"
#include "lib/core/Kiv.Progress.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "lib/settings/Kiv.Settings.Files.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.Version.h"
#include "lib/settings/Kiv.XMLUtils.h"
#include "scan/engine/Vastmere.Custom.Root.h"
#include "history/Vastmere.DB.SQLiteDatabase.h"
#include "options/Vastmere.History.Backup.h"
#include "history/Vastmere.History.Options.h"

#include <libxml/tree.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

namespace kiv {

namespace {

using DB = THistoryDatabaseReaderWriter;

const TKivDialogButtons CloseButton{TKivDialogButton::dbClose};

void ShowHistoryError(const std::string& pMessage) {
  TDialog::ShowError(pMessage, TKivDialogType::dtError, CloseButton, TKivDialogResult::drClose);
}

bool RootIsDisposed(const Ref<IHierarchicalRoot>& pRoot) {
  return !pRoot || pRoot->GetState().Contains(TRootState::rsDisposed);
}

std::string HistoryDatabaseOption() { return GetScanHistoryOptions()->GetScanHistoryDatabase(); }

[[noreturn]] void RaiseHistoryException(const Exception& pError) {
  EHistoryException error(pError.Message(), HistoryDatabaseOption());
  error.SetInnerException(std::current_exception());
  throw error;
}

std::string_view Trim(std::string_view pText) {
  while (!pText.empty() && std::isspace(static_cast<unsigned char>(pText.front()))) pText.remove_prefix(1);
  while (!pText.empty() && std::isspace(static_cast<unsigned char>(pText.back()))) pText.remove_suffix(1);
  return pText;
}

bool TryParseDouble(std::string_view pText, double& pValue) {
  pText = Trim(pText);
  double value = 0;
  auto [end, ec] = std::from_chars(pText.data(), pText.data() + pText.size(), value, std::chars_format::general);
  if (pText.empty() || ec != std::errc() || end != pText.data() + pText.size() || !std::isfinite(value)) return false;
  pValue = value;
  return true;
}

bool TryParseInt64(std::string_view pText, int64_t& pValue) {
  pText = Trim(pText);
  int64_t value = 0;
  auto [end, ec] = std::from_chars(pText.data(), pText.data() + pText.size(), value);
  if (pText.empty() || ec != std::errc() || end != pText.data() + pText.size()) return false;
  pValue = value;
  return true;
}

std::string Attribute(TXMLNode* pNode, const char* pName) {
  xmlChar* value = xmlGetProp(pNode, reinterpret_cast<const xmlChar*>(pName));
  if (!value) return {};
  std::string result(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return result;
}

int64_t Int64Attribute(TXMLNode* pNode, const char* pName) {
  int64_t value = 0;
  return TryParseInt64(Attribute(pNode, pName), value) ? value : 0;
}

template <class F>
void ForEachElement(TXMLNode* pParent, F&& pVisit) {
  for (TXMLNode* child = pParent->children; child; child = child->next)
    if (child->type == XML_ELEMENT_NODE) pVisit(child);
}

Ref<IHistoryData> ReadScanElement(TXMLNode* pScan) {
  TDateTime date = 0;
  int64_t freeSpace = 0;
  Ref<TSizeData> size;
  auto patterns = Make<TPatternList>(false, TPatternType::ptyInclude, false);
  ForEachElement(pScan, [&](TXMLNode* child) {
    if (TKIVXMLDomElement::NameIs(child, "Date")) {
      TryParseDouble(TKIVXMLDomElement::NodeText(child), date);
    } else if (TKIVXMLDomElement::NameIs(child, "Freespace")) {
      TryParseInt64(TKIVXMLDomElement::NodeText(child), freeSpace);
    } else if (TKIVXMLDomElement::NameIs(child, "SizeData")) {
      size = Make<TSizeData>(int64_t(0));
      size->SetSize(Int64Attribute(child, "Size"));
      size->SetAllocated(Int64Attribute(child, "Allocated"));
      size->SetFiles(Int64Attribute(child, "Files"));
    } else if (TKIVXMLDomElement::NameIs(child, "ExcludePatterns") ||
               TKIVXMLDomElement::NameIs(child, "IncludePatterns")) {
      TPatternType type = TKIVXMLDomElement::NameIs(child, "ExcludePatterns") ? TPatternType::ptyExclude
                                                                              : TPatternType::ptyInclude;
      ForEachElement(child, [&](TXMLNode* pattern) {
        std::string text = TKIVXMLDomElement::NodeText(pattern);
        if (!Trim(text).empty()) patterns->Add(std::string_view(text), type);
      });
    }
  });
  Ref<IMetaDataFormatter> sizeSource;
  if (size) sizeSource = Ref<IMetaDataFormatter>(static_cast<ISizeData*>(size.Get()));
  return Ref<IHistoryData>(
      Make<THistoryData>(-1, date, freeSpace, THistoryDocument::PatternsText(*patterns), sizeSource));
}

std::mutex gFileChooserLock;
THistoryDocument::TFileChooser gFileChooser;

bool ChooseFile(const TKivSaveDialogProperties& pProperties, bool pSave, std::string& pFileName) {
  THistoryDocument::TFileChooser chooser;
  {
    std::lock_guard<std::mutex> lock(gFileChooserLock);
    chooser = gFileChooser;
  }
  pFileName.clear();
  return chooser && chooser(pProperties, pSave, pFileName) && !pFileName.empty();
}

void InitProgress(const Ref<IKivProgressControl>& pProgress, int pCount, const std::string& pCaption) {
  if (!pProgress) return;
  pProgress->SetCaption(pCaption);
  if (pCount > 0) pProgress->SetMax(pCount);
}

// The history tells which paths were scanned and how large they are: unless it is shared on
// purpose, the file, its log and its folder are the user's alone.
void MakePrivate(const std::string& pDatabase) {
  std::string folder = TPath::GetParentFolder(pDatabase);
  if (!folder.empty() && !FolderExists(folder)) settings_files::CreatePrivateFolder(folder);
  int fd = ::open(pDatabase.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  for (const std::string& file : {pDatabase, pDatabase + "-wal", pDatabase + "-shm",
                                  TPath::ReplaceFileExtension(pDatabase, ".bak")}) {
    struct stat st {};
    if (TOutputFile::IsOwnRegularFile(file) && ::stat(file.c_str(), &st) == 0 && (st.st_mode & 077) != 0)
      ::chmod(file.c_str(), st.st_mode & 0700);
  }
}

void BackupDatabase(const std::string& pSource, const std::string& pTarget) {
  std::string folder = TPath::GetParentFolder(pTarget);
  if (!folder.empty()) CreateFolderPath(folder);
  CopyHistoryDatabase(pSource, pTarget);
}

} // namespace

// ---- TRootHistoryDictionary ----------------------------------------------------------------

TRootHistoryDictionary::TRootHistoryDictionary(Ref<THistoryDocumentLink> pOwner)
    : TConcurrentDictionary<Ref<IHierarchicalRoot>, Ref<IHistoryDataList>>(0, GetComparer()),
      fOwner(std::move(pOwner)) {}

Ref<IEqualityComparer<Ref<IHierarchicalRoot>>> TRootHistoryDictionary::GetComparer() {
  return TEqualityComparer<Ref<IHierarchicalRoot>>::Construct(
      [](const Ref<IHierarchicalRoot>& pLeft, const Ref<IHierarchicalRoot>& pRight) {
        if (!pLeft || !pRight) return pLeft == pRight;
        if (!SamePath(pLeft->GetPath(), pRight->GetPath())) return false;
        if (GetScanHistoryOptions()->GetChartHistoryIgnoreExcludePattern()) return true;
        Ref<IPatterns> left = Query<IPatterns>(pLeft);
        Ref<IPatterns> right = Query<IPatterns>(pRight);
        if (!left || !right) return !left && !right;
        return left->Equal(right, true);
      },
      // Equality is decided by path and filter, which no cheap hash can follow.
      [](const Ref<IHierarchicalRoot>&) { return size_t(1); });
}

bool TRootHistoryDictionary::TryGetValue(const Ref<IHierarchicalRoot>& pKey, Ref<IHistoryDataList>& pValue) {
  for (int attempt = 0;; ++attempt) {
    if (TConcurrentDictionary::TryGetValue(pKey, pValue)) return true;
    pValue = Ref<IHistoryDataList>(Make<THistoryDataList>(pKey, fOwner));
    try {
      Add(pKey, pValue);
      return false;
    } catch (const EArgumentException&) {
      // Another thread added the root meanwhile: hand out its list.
      if (attempt > 0) throw;
    }
  }
}

// ---- THistoryDocument ----------------------------------------------------------------------

THistoryDocument::THistoryDocument(Ref<IWorkerThreadPool> pWorkerPool)
    : fLink(Make<THistoryDocumentLink>(static_cast<IHistoryDocument*>(this))),
      fRootHistoryDictionary(Make<TRootHistoryDictionary>(fLink)),
      fObservable(Make<TObservable<int32_t>>()),
      fWorkerPool(std::move(pWorkerPool)) {}

void THistoryDocument::BeforeDestruction() {
  fLink->Clear();
  TDisposableObject::BeforeDestruction();
}

void THistoryDocument::BeginRead() { fSaveToHistorySynchronizer.lock(); }
void THistoryDocument::EndRead() { fSaveToHistorySynchronizer.unlock(); }
bool THistoryDocument::BeginWrite() {
  fSaveToHistorySynchronizer.lock();
  return true;
}
void THistoryDocument::EndWrite() { fSaveToHistorySynchronizer.unlock(); }

template <class F>
void THistoryDocument::Locked(F&& pWork) {
  std::lock_guard<std::recursive_mutex> lock(fSaveToHistorySynchronizer);
  pWork();
}

Ref<IRootHistoryDictionary> THistoryDocument::GetRootHistoryDictionary() {
  std::lock_guard<std::mutex> lock(fFieldsLock);
  return Ref<IRootHistoryDictionary>(fRootHistoryDictionary.Get());
}

Ref<IHistoryDataList> THistoryDocument::GetHistoryList(const Ref<IHierarchicalRoot>& pRoot) {
  Ref<IHistoryDataList> list;
  if (Ref<IRootHistoryDictionary> dictionary = GetRootHistoryDictionary()) dictionary->TryGetValue(pRoot, list);
  if (!list) throw EInvalidOperation("The history document was disposed.");
  return list;
}

void THistoryDocument::DeleteHistoryPoint(const Ref<IHistoryData>& pPoint, const Ref<IHierarchicalRoot>& pRoot) {
  if (RootIsDisposed(pRoot) || !pPoint || pPoint->GetTagIndex() < 0) return;
  DeleteScan(pPoint->GetTagIndex());
  Invalidate(pRoot);
}

Ref<IHistoryData> THistoryDocument::GetHistoryData(int32_t pIndex, const Ref<IHierarchicalRoot>& pRoot) {
  if (RootIsDisposed(pRoot)) return nullptr;
  Ref<IHistoryDataList> list = GetHistoryList(pRoot);
  list->EnsureLoaded();
  return list->GetItem(pIndex);
}

int32_t THistoryDocument::GetHistoryCount(const Ref<IHierarchicalRoot>& pRoot) {
  if (!pRoot) {
    Ref<IRootHistoryDictionary> dictionary = GetRootHistoryDictionary();
    return dictionary ? dictionary->GetCount() : 0;
  }
  if (RootIsDisposed(pRoot)) return -1;
  Ref<IHistoryDataList> list = GetHistoryList(pRoot);
  list->EnsureLoaded();
  return list->GetCount();
}

void THistoryDocument::PurgeHistory(TDateTime pDate, const Ref<IHierarchicalRoot>& pRoot) {
  if (RootIsDisposed(pRoot)) return;
  Ref<IHistoryDataList> list = GetHistoryList(pRoot);
  list->EnsureLoaded();
  std::vector<Ref<IHistoryData>> points = list->ToArray();
  if (points.empty()) return;
  std::vector<int64_t> ids;
  for (auto it = points.rbegin(); it != points.rend(); ++it)
    if ((*it)->GetDate() < pDate && (*it)->GetTagIndex() >= 0) ids.push_back((*it)->GetTagIndex());
  DeleteScans(ids);
  Invalidate(pRoot);
}

void THistoryDocument::Invalidate(const Ref<IHierarchicalRoot>& pRoot) {
  if (!pRoot) {
    if (Ref<IRootHistoryDictionary> dictionary = GetRootHistoryDictionary())
      for (const auto& pair : dictionary)
        if (pair.Value) pair.Value->Invalidate();
    return;
  }
  if (RootIsDisposed(pRoot)) return;
  GetHistoryList(pRoot)->Invalidate();
}

Ref<IHistoryData> THistoryDocument::GetLatestHistoryData(const Ref<IHierarchicalRoot>& pRoot) {
  if (RootIsDisposed(pRoot)) return nullptr;
  return GetHistoryList(pRoot)->GetLast();
}

bool THistoryDocument::ContainsDate(const Ref<IHierarchicalRoot>& pRoot, TDateTime pDate) {
  if (RootIsDisposed(pRoot)) return false;
  return GetHistoryList(pRoot)->ContainsDate(pDate);
}

void THistoryDocument::DeleteScans(const std::vector<int64_t>& pIDs) {
  Locked([&] {
    for (int64_t id : pIDs) DeleteScan(id);
  });
}

void THistoryDocument::DeleteScan(int64_t pID) {
  try {
    std::string file = GetSQLiteHistoryDatabase();
    Locked([&] { DB::DeleteHistoryData(file, pID); });
  } catch (const EFDDBEngineException& e) {
    if (!HandleDatabaseError(e)) RaiseHistoryException(e);
  }
}

bool THistoryDocument::HandleDatabaseError(const std::exception& pError) {
  const auto* error = dynamic_cast<const EFDDBEngineException*>(&pError);
  if (!error || error->Kind != TFDCommandExceptionKind::ekOther) return false;
  const std::string& message = error->Message();
  const char* suffix = " You can change the location under \"History\" > \"Manage history data\" > \"Change storage location\".";
  if (message.find("readonly") != std::string::npos || message.find("unable to open") != std::string::npos) {
    TDialog::ShowDoNotAskAgainDialog(
        LoadResString(std::string("Please note, that the history can not be saved, because of missing access rights on "
                                  "the history file location.") + suffix),
        "UserHasNoWriteAccessForHistoryFileID", TKivDialogIcon::diInformation);
    return true;
  }
  if (message.find("disk is full") != std::string::npos) {
    TDialog::ShowDoNotAskAgainDialog(
        LoadResString(std::string("Please note, that the history can not be saved, because of insufficient disk space "
                                  "on the history file location.") + suffix),
        "MissingVedoZaredForHistoryFileID", TKivDialogIcon::diInformation);
    return true;
  }
  return false;
}

// ---- Preparing the database ----------------------------------------------------------------

std::string THistoryDocument::GetSQLiteHistoryDatabase() {
  PrepareDatabase();
  return HistoryDatabaseOption();
}

void THistoryDocument::PrepareDatabase() {
  Ref<IScanHistoryOptions> options = GetScanHistoryOptions();
  std::string database = options->GetScanHistoryDatabase();
  const bool shared = options->GetShareHistoryDatabase();
  // SQLite follows links by itself: one at the database's name is checked first, as for every output.
  if (!database.empty()) {
    try {
      TOutputFile::FollowLinks(database);
    } catch (const EOSError& e) {
      throw EHistoryException(e.Message(), database);
    }
  }
  auto create = [this, shared](const std::string& pFileName) {
    try {
      Locked([&] {
        if (!shared) MakePrivate(pFileName);
        DB::CreateHistoryDatabase(pFileName);
      });
    } catch (const EFDDBEngineException&) {
      throw;
    } catch (const EDatabaseError&) {
      throw;
    } catch (const EOSError& e) {
      ShowHistoryError(EHistoryException(e.Message(), HistoryDatabaseOption()).Message());
    }
  };
  try {
    if (TFile::Exists(database)) {
      Locked([&] {
        if (fCheckedDatabase != database) {
          RecoverDamagedDatabase(database);
          if (!shared) MakePrivate(database);
          fCheckedDatabase = database;
        }
        if (!DB::CheckTableStructure(database)) DB::CreateHistoryDatabase(database);
      });
      return;
    }
    std::string xmlFile = options->GetScanHistoryFile();
    std::string converted = xmlFile.empty() ? std::string() : TPath::ReplaceFileExtension(xmlFile, ".sqlite");
    // Once converted, the XML history stays as it was: converting it again would file its scans a
    // second time and take the history away from the location the user chose since.
    if (!xmlFile.empty() && TFile::Exists(xmlFile) && !TFile::Exists(converted)) {
      options->SetScanHistoryDatabase(converted);
      options->SetShareHistoryDatabase(options->GetShareHistoryFile());
      create(converted);
      THistoryDataPairs pairs;
      if (TryReadAllHistoryData(xmlFile, pairs))
        Locked([&] { DB::WriteHistoryDataList(converted, pairs, nullptr); });
      return;
    }
    create(database);
  } catch (const EFDDBEngineException& e) {
    if (!HandleDatabaseError(e)) RaiseHistoryException(e);
  } catch (const EDatabaseError& e) {
    RaiseHistoryException(e);
  }
}

void THistoryDocument::RecoverDamagedDatabase(const std::string& pDatabase) {
  std::string problem;
  try {
    problem = CheckHistoryDatabase(pDatabase);
  } catch (const EInOutError&) {
    return; // not the content: the use of the file reports it
  }
  if (problem.empty()) return;
  // Another user's file, a link or a device is not moved: the user has to look at it.
  if (!TOutputFile::IsOwnRegularFile(pDatabase))
    throw EHistoryException("The scan history is damaged (" + problem + ") and is not a file of this user.", pDatabase);
  std::string kept = pDatabase + ".corrupt";
  for (int i = 1; TFile::Exists(kept); ++i) kept = pDatabase + ".corrupt" + std::to_string(i);
  if (::rename(pDatabase.c_str(), kept.c_str()) != 0) throw EOSError::FromErrno(errno, pDatabase);
  // The log belongs to the damaged file; the index of shared memory is rebuilt from nothing.
  ::rename((pDatabase + "-wal").c_str(), (kept + "-wal").c_str());
  ::unlink((pDatabase + "-shm").c_str());
  const std::string backup = TPath::ReplaceFileExtension(pDatabase, ".bak");
  std::string message;
  try {
    if (!TFile::Exists(backup)) throw EInOutError("There is no backup.");
    CopyHistoryDatabase(backup, pDatabase);
    if (!DB::CheckTableStructure(pDatabase)) {
      ::unlink(pDatabase.c_str());
      throw EInOutError("The backup holds no history.");
    }
    message = Format("The scan history \"%s\" was damaged (%s). It was restored from its backup \"%s\"; the "
                     "damaged file was kept as \"%s\".",
                     {pDatabase, problem, backup, kept});
  } catch (const Exception& e) {
    message = Format("The scan history \"%s\" was damaged (%s) and could not be restored from a backup (%s). A new "
                     "history was started; the damaged file was kept as \"%s\".",
                     {pDatabase, problem, e.Message(), kept});
  }
  TDialog::Show(message, TKivDialogType::dtWarning, CloseButton, TKivDialogResult::drClose);
}

// ---- Recording scans -----------------------------------------------------------------------

bool THistoryDocument::CanWriteToHistory(const Ref<IHierarchicalRoot>& pRoot, std::string& pReason) {
  pReason.clear();
  Ref<IHierarchicalElement> element = pRoot ? pRoot->GetHierarchicalObject() : nullptr;
  if (element && element->GetFolderState().Contains(TFolderState::fsRemoving)) {
    pReason = LoadResString("Scan was removed by user");
    return false;
  }
  return true;
}

void THistoryDocument::WriteToHistory(const Ref<IHierarchicalRoot>& pRoot, const Ref<IMetaDataFormatter>& pSizeSource) {
  WriteToHistory(pRoot, pSizeSource, Now());
}

void THistoryDocument::WriteToHistory(const Ref<IHierarchicalRoot>& pRoot, const Ref<IMetaDataFormatter>& pSizeSource,
                                      TDateTime pDate) {
  if (RootIsDisposed(pRoot)) return;
  RecordScan(CreateScanRecord(pRoot, pSizeSource, pDate));
}

THistoryScanRecord THistoryDocument::CreateScanRecord(const Ref<IHierarchicalRoot>& pRoot,
                                                      const Ref<IMetaDataFormatter>& pSizeSource, TDateTime pDate) {
  THistoryScanRecord record;
  std::string patterns;
  if (Ref<IExpression> expression = Query<IExpression>(pRoot)) patterns = expression->ToDisplayString();
  int64_t freeSpace = pRoot->GetPlainValue(TShellColumns::Volume_FreeSpace());
  if (freeSpace == TPlainValue::None) freeSpace = 0;
  int64_t excluded = GetExcludedObjects(pRoot);
  record.RootPath = pRoot->GetPath();
  record.ExcludedObjects = static_cast<int32_t>(std::clamp<int64_t>(excluded, -1, INT32_MAX));
  record.Data = Ref<IHistoryData>(Make<THistoryData>(-1, pDate, freeSpace, patterns, pSizeSource));
  return record;
}

void THistoryDocument::RecordScan(const THistoryScanRecord& pRecord) {
  std::string option = HistoryDatabaseOption();
  if (option.empty() || TPath::GetParentFolder(option).empty()) {
    fWriteFailed = true;
    ShowHistoryError(Format(LoadResString("The scan result could not be added to the history: %s"),
                            {LoadResString("The path seems to be empty") + option}));
    return;
  }
  try {
    // The preparation takes the lock itself and shows its notices without holding it.
    std::string file = GetSQLiteHistoryDatabase();
    Locked([&] {
      DB::WriteRootHistoryData(file, pRecord.RootPath, pRecord.Data,
                               TVersion::GetFileInfo(TFileInfoKey::fiFileVersion, ""), pRecord.ExcludedObjects);
    });
  } catch (const EFDDBEngineException& e) {
    fWriteFailed = true;
    // The lock is released here, so the main thread can read the history while the notice shows.
    if (!HandleDatabaseError(e)) ShowHistoryError(EHistoryException(e.Message(), HistoryDatabaseOption()).Message());
  } catch (const EHistoryException& e) {
    fWriteFailed = true;
    ShowHistoryError(e.Message());
  } catch (const Exception& e) {
    fWriteFailed = true;
    ShowHistoryError(EHistoryException(e.Message(), HistoryDatabaseOption()).Message());
  }
}

void THistoryDocument::QueueWriteToHistory(const Ref<IHierarchicalRoot>& pRoot, TScanCompareType pCompareType) {
  TRootStates state = pRoot->GetState();
  if (state.Contains(TRootState::rsScanning) || state.Contains(TRootState::rsTerminated)) return;
  std::string reason;
  if (!CanWriteToHistory(pRoot, reason)) return;
  auto item = Ref<IWorkItem>(Make<TWriteToHistoryWorkItem>(pRoot, Ref<IHistoryDocument>(this), pCompareType));
  {
    std::lock_guard<std::mutex> lock(fFieldsLock);
    std::erase_if(fPendingWrites, [](const Ref<IWorkItem>& w) { return IsFinalStatus(w->GetStatus()); });
    fPendingWrites.push_back(item);
  }
  Ref<IWorkerThreadPool> pool = fWorkerPool ? fWorkerPool : TWorkerPool::GlobalInstance();
  pool->AddWorkItem(item, TPriority::Normal);
}

void THistoryDocument::WaitForPendingWrites() {
  std::vector<Ref<IWorkItem>> pending;
  {
    std::lock_guard<std::mutex> lock(fFieldsLock);
    pending = fPendingWrites;
  }
  for (const Ref<IWorkItem>& item : pending) item->WaitFor();
  std::lock_guard<std::mutex> lock(fFieldsLock);
  std::erase_if(fPendingWrites, [](const Ref<IWorkItem>& w) { return IsFinalStatus(w->GetStatus()); });
}

void THistoryDocument::ReceiveNotification(const Ref<IHierarchicalRoot>& pRoot, TElementOperation pOperation) {
  if (!pRoot) return;
  Ref<IRootHistoryDictionary> dictionary = GetRootHistoryDictionary();
  if (!dictionary) return;
  if (pOperation == TElementOperation::tvoRemove) {
    dictionary->Remove(pRoot);
  } else if (pOperation == TElementOperation::tvoFinished) {
    TRootStates state = pRoot->GetState();
    if (state.Contains(TRootState::rsDisposed) || state.Contains(TRootState::rsVirtualRoot)) return;
    QueueWriteToHistory(pRoot, state.Contains(TRootState::rsCompared) ? TScanCompareType::sctPath
                                                                       : TScanCompareType::sctUnknown);
    Ref<IHistoryDataList> list;
    if (dictionary->TryGetValue(pRoot, list)) list->Invalidate();
  }
}

// ---- Observers -----------------------------------------------------------------------------

void THistoryDocument::Attach(const Ref<IObserver<int32_t>>& pObserver) {
  if (Ref<TObservable<int32_t>> observable = Observable()) observable->Attach(pObserver);
}

void THistoryDocument::Detach(const Ref<IObserver<int32_t>>& pObserver) {
  if (Ref<TObservable<int32_t>> observable = Observable()) observable->Detach(pObserver);
}

void THistoryDocument::Notify(const int32_t& pIndex, TElementOperation pOperation) {
  if (Ref<TObservable<int32_t>> observable = Observable()) observable->Notify(pIndex, pOperation);
}

Ref<TObservable<int32_t>> THistoryDocument::Observable() {
  std::lock_guard<std::mutex> lock(fFieldsLock);
  return fObservable;
}

void THistoryDocument::Dispose() {
  Ref<TObservable<int32_t>> observable;
  Ref<TRootHistoryDictionary> dictionary;
  std::vector<Ref<IWorkItem>> pending;
  {
    std::lock_guard<std::mutex> lock(fFieldsLock);
    observable = std::move(fObservable);
    dictionary = std::move(fRootHistoryDictionary);
    // The items hold the document; letting go of them ends that cycle.
    pending.swap(fPendingWrites);
  }
  if (observable) observable->Dispose();
  // The lists hold the document; emptying the dictionary ends that cycle.
  if (dictionary) dictionary->Clear();
}

// ---- XML history file ----------------------------------------------------------------------

std::string THistoryDocument::PatternsText(TPatternList& pPatterns) {
  if (pPatterns.Count(true) == 0) return {};
  // The filter's display text, the key under which scans with this filter are read back.
  Ref<IExpression> expression = Query<IExpression>(pPatterns.ToExpression());
  return expression ? expression->ToDisplayString() : std::string();
}

bool THistoryDocument::TryReadAllHistoryData(const std::string& pXMLFileName, THistoryDataPairs& pAllHistoryData) {
  pAllHistoryData.clear();
  Ref<TXMLDocument> document;
  try {
    document = TXMLUtils::ReadXMLDocumentFromFile(pXMLFileName, true);
  } catch (const std::exception&) {
    return false;
  }
  TXMLNode* root = document ? document->Root() : nullptr;
  if (!root || !TKIVXMLDomElement::NameIs(root, "SCANS")) return false;
  THistoryDataPairs pairs;
  ForEachElement(root, [&](TXMLNode* scan) { pairs.emplace_back(Attribute(scan, "path"), ReadScanElement(scan)); });
  pAllHistoryData = std::move(pairs);
  return true;
}

// ---- Import and export ---------------------------------------------------------------------

bool THistoryDocument::ImportFile(const std::string& pFileName, std::string& pMessage) {
  pMessage.clear();
  Ref<IKivProgressControl> progress = NewProgressControlForUnit(
      TProgressDialogOptions{TProgressDialogOption::pdModal, TProgressDialogOption::pdAutoTime,
                             TProgressDialogOption::pdNoMinimize},
      "");
  std::string extension = LowerCaseText(TPath::ExtractFileExtension(pFileName, 32));
  std::string caption = LoadResString("History Data Import");
  if (DB::IsSameFile(pFileName, HistoryDatabaseOption())) {
    pMessage = LoadResString("The file is the current history database itself.");
    return false;
  }
  try {
    if (extension == ".xml") {
      THistoryDataPairs pairs;
      if (!TryReadAllHistoryData(pFileName, pairs)) {
        pMessage = LoadResString("The XML document does not contain history data.");
        return false;
      }
      InitProgress(progress, static_cast<int>(pairs.size()), caption);
      std::string file = GetSQLiteHistoryDatabase();
      Locked([&] { DB::WriteHistoryDataList(file, pairs, progress); });
    } else if (extension == ".sqlite") {
      InitProgress(progress, 1, caption);
      std::string file = GetSQLiteHistoryDatabase();
      Locked([&] { DB::ImportDataFromTo(pFileName, file, progress); });
    } else {
      pMessage = LoadResString("Only SQLite (.sqlite) and XML (.xml) history files can be imported.");
      return false;
    }
  } catch (const ENotAHistoryDatabase& e) {
    pMessage = e.Message();
    return false;
  } catch (const EFDDBEngineException& e) {
    if (HandleDatabaseError(e)) return true;
    RaiseHistoryException(e);
  } catch (const EDatabaseError& e) {
    RaiseHistoryException(e);
  }
  Invalidate(nullptr);
  Notify(-1, TElementOperation::tvoChanged);
  return true;
}

void THistoryDocument::SetFileChooser(TFileChooser pChooser) {
  std::lock_guard<std::mutex> lock(gFileChooserLock);
  gFileChooser = std::move(pChooser);
}

void THistoryDocument::ImportHistoryFile(const Ref<IHistoryDocument>& pHistoryDocument) {
  if (!pHistoryDocument) throw EArgumentNilException("pHistoryDocument");
  TKivSaveDialogProperties properties = TKivSaveDialogProperties::Create(
      LoadResString("Select an SQLite or XML file to import history data from"),
      TFileFilters{TFileFilter::ffAllFiles, TFileFilter::ffXml, TFileFilter::ffSQLite}, TFileFilter::ffSQLite);
  std::string fileName;
  if (!ChooseFile(properties, false, fileName)) return;
  std::string message;
  if (!pHistoryDocument->ImportFile(fileName, message))
    ShowHistoryError(LoadResString("History file could not be imported.") + "\r\n\r\n" + message);
}

void THistoryDocument::ExportHistoryFile(bool pApplyToGlobalOptions) {
  TKivSaveDialogProperties properties = TKivSaveDialogProperties::Create(
      pApplyToGlobalOptions ? LoadResString("Select a new location for the history data file")
                            : LoadResString("Select a location to export history data file to"),
      TFileFilters{TFileFilter::ffAllFiles, TFileFilter::ffSQLite}, TFileFilter::ffSQLite);
  std::string target;
  if (!ChooseFile(properties, true, target)) return;
  Ref<IHistoryDocument> document;
  TKivGlobalContainer::TryResolve<IHistoryDocument>(document);
  ExportHistoryDatabase(target, pApplyToGlobalOptions, document);
}

bool THistoryDocument::ExportHistoryDatabase(const std::string& pTarget, bool pApplyToGlobalOptions,
                                             const Ref<IHistoryDocument>& pHistoryDocument) {
  if (pTarget.empty()) throw EInvalidArgumentValue("pTarget", pTarget, "The target file must not be empty.");
  Ref<IScanHistoryOptions> options = GetScanHistoryOptions();
  std::string source = options->GetScanHistoryDatabase();
  if (TFile::Exists(source) && !DB::IsSameFile(source, pTarget)) {
    if (TFile::Exists(pTarget) &&
        TDialog::Show(Format(LoadResString("The file \"%s\" exists already. Do you want to replace it?"),
                             {TDialog::EscapeText(pTarget)}),
                      TKivDialogType::dtConfirmation, TKivDialogButtons{TKivDialogButton::dbYes, TKivDialogButton::dbNo},
                      TKivDialogResult::drNo) != TKivDialogResult::drYes)
      return false;
    try {
      if (pHistoryDocument) pHistoryDocument->BeginWrite();
      try {
        BackupDatabase(source, pTarget);
      } catch (...) {
        if (pHistoryDocument) pHistoryDocument->EndWrite();
        throw;
      }
      if (pHistoryDocument) pHistoryDocument->EndWrite();
    } catch (const EOSError& e) {
      TDialog::ShowError(e.ErrorCode, e.Message());
      return false;
    } catch (const EDatabaseError& e) {
      ShowHistoryError(e.Message());
      return false;
    } catch (const EInOutError& e) {
      ShowHistoryError(e.Message());
      return false;
    }
  }
  if (pApplyToGlobalOptions) {
    options->SetScanHistoryDatabase(pTarget);
    if (pHistoryDocument) pHistoryDocument->Invalidate(nullptr);
  }
  return true;
}

// ---- TWriteToHistoryWorkItem ---------------------------------------------------------------

TWriteToHistoryWorkItem::TWriteToHistoryWorkItem(Ref<IHierarchicalRoot> pRoot, Ref<IHistoryDocument> pHistoryDocument,
                                                 TScanCompareType pCompareType)
    : TBasicWorkItem(Query<ICancellationIndicator>(pRoot)), fRoot(std::move(pRoot)),
      fHistoryDocument(std::move(pHistoryDocument)), fCompareType(pCompareType) {}

void TWriteToHistoryWorkItem::DoWork() {
  struct TReleaseRoot {
    Ref<IHierarchicalRoot>& Root;
    ~TReleaseRoot() { Root = nullptr; }
  } release{fRoot};
  while (GetStatus() == TTaskStatus::Paused) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (GetStatus() == TTaskStatus::Canceled || !fRoot) return;
  if (fCompareType == TScanCompareType::sctUnknown) {
    Ref<IHierarchicalElement> element = fRoot->GetHierarchicalObject();
    fHistoryDocument->WriteToHistory(fRoot, Ref<IMetaDataFormatter>(element.Get()));
    return;
  }
  Ref<IHistoryComparisonSource> comparison = Query<IHistoryComparisonSource>(fRoot);
  if (!comparison) return;
  TDateTime date = comparison->GetComparedScanDate().ToLocalDateTime();
  if (fHistoryDocument->ContainsDate(fRoot, date)) return;
  fHistoryDocument->WriteToHistory(fRoot, comparison->GetCompareStartNode(), date);
}

void TWriteToHistoryWorkItem::DoWorkDone() {
  if (Ref<IHistoryElementIndexObservable> observable = Query<IHistoryElementIndexObservable>(fHistoryDocument))
    observable->Notify(-1, TElementOperation::tvoChanged);
}

void RegisterHistoryDocument() {
  TKivGlobalContainer::RegisterType<IHistoryDocument, THistoryDocument>().AsSingleton();
  TCustomRoot::SetLastScanFilesLookup(LastScanFilesFromHistory);
}

bool LastScanFilesFromHistory(const Ref<IHierarchicalRoot>& pRoot, int64_t& pFiles) {
  Ref<IHistoryDocument> document;
  if (!pRoot || !TKivGlobalContainer::TryResolve<IHistoryDocument>(document) || !document) return false;
  Ref<IHistoryData> latest = document->GetLatestHistoryData(pRoot);
  if (!latest) return false;
  Ref<ISizeData> size = latest->GetSizeData();
  if (!size) return false;
  pFiles = size->GetFiles();
  return true;
}

} // namespace kiv
