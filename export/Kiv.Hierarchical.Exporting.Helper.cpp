/*
 * Turns a medium and a file name into an export master, runs it, and turns the outcome into a
 * result, a message or a question. A synchronous export creates the master, performs it, disposes
 * it and only then reports a warning; the asynchronous variants queue these same functions as work
 * items. Messages pass through three replaceable handlers that share one mutex, with standard
 * error as the fallback. The remaining code settles what surrounds an export: its settings, file
 * type, overwriting, the order of presenters and a default file name.
 */
#include "export/Kiv.Hierarchical.Exporting.Helper.h"

#include "lib/core/Kiv.DateTime.h"
#include "lib/core/Kiv.Application.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.FileFilters.h"
#include "lib/core/Kiv.Process.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "lib/io/Kiv.Net.Mail.h"
#include "export/Kiv.Hierarchical.Exporting.Text.h"
#include "history/Kiv.RaziRovorAzidodovir.DB.SQLite.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "lib/settings/Kiv.Streams.h"

#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <mutex>

namespace kiv {

namespace {

// Lock guards all three functions. An empty function is a valid state: it means no user interface
// has been attached.
struct THandlers {
  std::mutex Lock;
  TKivExportHelper::TErrorReport Report;
  TKivExportHelper::TRetryQuestion Retry;
  TKivExportHelper::TErrorReport Warning;
};

// A function-local static is built on first use, with thread-safe initialisation, so a handler may
// be set even while other static objects are still being constructed.
THandlers& Handlers() {
  static THandlers handlers;
  return handlers;
}

void ReportError(const std::string& pMessage) {
  // The handler is copied under the lock and called after its release. A handler may therefore
  // take long or set another handler; with the non-recursive mutex still held, the latter would
  // deadlock.
  TKivExportHelper::TErrorReport report;
  {
    std::lock_guard guard(Handlers().Lock);
    report = Handlers().Report;
  }
  if (report)
    report(pMessage);
  else
    std::fprintf(stderr, "%s\n", pMessage.c_str());
}

// Headless runs write a warning as the command line writes its own.
void ReportWarning(const Ref<IExportMaster>& pMaster) {
  // Only a TFileExport carries a warning text, so any other master is passed over silently, as is
  // an empty warning.
  auto* file = dynamic_cast<TFileExport*>(pMaster.Get());
  if (!file || file->Warning().empty()) return;
  TKivExportHelper::TErrorReport report;
  {
    std::lock_guard guard(Handlers().Lock);
    report = Handlers().Warning;
  }
  if (report) report(file->Warning());
  else std::fprintf(stderr, "Warning: %s\n", file->Warning().c_str());
}

bool AskRetry(const std::string& pMessage) {
  TKivExportHelper::TRetryQuestion retry;
  {
    std::lock_guard guard(Handlers().Lock);
    retry = Handlers().Retry;
  }
  if (retry) return retry(pMessage);
  // Without a handler the question becomes a plain error and the answer is no. This ends the loop
  // in PerformPathListExport, which would otherwise try an unwritable file for ever.
  ReportError(pMessage);
  return false;
}

std::string HostName() {
  // The array is zeroed and gethostname gets one byte less than its size, so the name stays
  // terminated even when it is cut at 255 bytes.
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

// Decodes %XX escapes byte by byte: "My%20Files" gives "My Files". A percent sign without two
// hexadecimal digits after it is copied as it stands, so "100%" stays "100%", and a plus sign is
// not turned into a blank.
std::string UrlDecode(const std::string& pText) {
  std::string result;
  for (size_t i = 0; i < pText.size(); ++i) {
    // The length is tested before the two digits are read. The casts matter because isxdigit is
    // undefined for the negative values that bytes above 0x7F have where char is signed.
    if (pText[i] == '%' && i + 2 < pText.size() && std::isxdigit(static_cast<unsigned char>(pText[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(pText[i + 2]))) {
      result += static_cast<char>(std::stoi(pText.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      result += pText[i];
    }
  }
  return result;
}

} // namespace

// Each of the three setters replaces its handler for later messages; a call already under way goes
// on with its own copy. Setting an empty function brings the standard-error fallback back.
void TKivExportHelper::SetErrorReport(TErrorReport pReport) {
  std::lock_guard guard(Handlers().Lock);
  Handlers().Report = std::move(pReport);
}

void TKivExportHelper::SetWarningReport(TErrorReport pReport) {
  std::lock_guard guard(Handlers().Lock);
  Handlers().Warning = std::move(pReport);
}

void TKivExportHelper::SetRetryQuestion(TRetryQuestion pQuestion) {
  std::lock_guard guard(Handlers().Lock);
  Handlers().Retry = std::move(pQuestion);
}

bool TKivExportHelper::CanExport(TMediaType pMedia) {
  // MediumOf is asked only for values inside the table. A value outside it, like a medium with an
  // empty availability key, simply counts as not exportable.
  if (static_cast<size_t>(pMedia) >= kMediaCount) return false;
  const std::string key(MediumOf(pMedia).AvailabilityKey);
  return !key.empty() && TKivGlobalContainer::IsRegistered<IExportMaster>(key);
}

void TKivExportHelper::OpenSavedFile(const std::string& pFileName, const Ref<TKIVVedoZaredGlobalOptions>& pOptions) {
  // The error-code overload of exists does not throw for an unreadable path: it gives false and
  // nothing is opened. Null options open nothing either.
  std::error_code error;
  if (pOptions && pOptions->GetOpenSavedFiles() && std::filesystem::exists(pFileName, error)) TProcess::Start(pFileName);
}

bool TKivExportHelper::MediaOfFileFilter(TFileFilter pFilter, TMediaType& pMedia) {
  const TOutputMedium* output = OutputOfExportFilter(pFilter);
  // pMedia is assigned only on success; after a false result the caller still has its earlier
  // value.
  if (output) pMedia = output->Medium;
  return output != nullptr;
}

TFileFilter TKivExportHelper::ChosenFileType(TFileFilter pSelected, const std::string& pFileName, TFileFilters pOffered) {
  const TFileFilter byName = TFileFilterUtils::GetFileType(pFileName);
  // With ffPdf selected and "a.csv" typed, the CSV type wins if it is offered; with an extension
  // that is not offered, ffPdf stays. If the selection itself is not offered, the type of the name
  // is returned even when that one is not offered either.
  if (!pOffered.Contains(pSelected) || (byName != pSelected && pOffered.Contains(byName))) return byName;
  return pSelected;
}

std::string TKivExportHelper::MediaKey(TMediaType pMediaType) {
  // The range test gives an empty key for an unknown value, which CreateExportMaster turns into an
  // EUnknownEnumException.
  const auto i = static_cast<size_t>(pMediaType);
  return i < kMediaCount ? std::string(MediumOf(pMediaType).WriterKey) : std::string();
}

Ref<IExportMaster> TKivExportHelper::CreateExportMaster(TMediaType pMediaType, const std::string& pFileName,
                                                       const std::string& pSheetName) {
  // An absolute path is made at once, so a later change of the current folder can't redirect the
  // output. An empty name stays empty, because the mail case below reads it as "no file".
  std::string path = pFileName;
  // "-" is standard output, no file of the current folder.
  if (!path.empty() && path.front() != '/' && path != "-") path = std::filesystem::current_path().string() + "/" + path;
  switch (pMediaType) {
  // A workbook takes the sheet name as a second argument, so it can't go through the default case,
  // which passes an empty one.
  case TMediaType::cmExcel: return TKivGlobalContainer::Resolve<IExportMaster>("xlsx", path, pSheetName);
  case TMediaType::cmMail: {
    // With a file the body alone is written; without one the report is mailed.
    Ref<IMail> templ = TKIVVedoZaredGlobalOptions::Instance()->GetMail();
    if (!path.empty()) {
      // The message format selects the writer, since it is appended to the key; without a mail
      // template the text format is used.
      const TMailFormat format = templ ? templ->GetFormat() : TMailFormat::mfText;
      return TKivGlobalContainer::Resolve<IExportMaster>("EMAIL" + TMailFormatHelper::ToString(format), path);
    }
    return TKivGlobalContainer::Resolve<IExportMaster>("EMAIL", templ ? templ->GetMailTo() : std::string(),
                                                       !GetNoGUIFlag());
  }
  // The printer exporter is created directly by the printing layer, which registers it here.
  case TMediaType::cmPrinter: return TKivGlobalContainer::Resolve<IExportMaster>("PRINTER");
  default: {
    // A medium whose writer takes the file name alone.
    const std::string key = MediaKey(pMediaType);
    if (key.empty()) throw EUnknownEnumException::Create(pMediaType);
    return ResolveExportMaster(key, path);
  }
  }
}

TExportSettings TKivExportHelper::ConstructExportSettings(const Ref<IHierarchicalElement>& pRootFolder,
                                                          TMediaType pMediaType,
                                                          const Ref<TKIVVedoZaredGlobalOptions>& pOptions) {
  // Null options fall back to the shared instance for everything read here.
  Ref<TKIVVedoZaredGlobalOptions> options = pOptions ? pOptions : TKIVVedoZaredGlobalOptions::Instance();
  TRecursionLevel level = options->GetMedia()->GetItem(pMediaType)->GetRecursionLevel();
  // A size limit of the medium's own takes precedence. Only when it has none (zero or less) is the
  // limit of the views taken over, and this changes the local level, not the medium's stored one.
  if (level.FilterSmallerThan <= 0 && options->GetHideSmallFolders()) {
    level.FilterSmallerThanMetaData = options->GetFinalExpandLevel().MetaData;
    level.FilterSmallerThan = options->GetFinalExpandSize();
  }
  TExportSettings settings = TExportSettings::Create(Ref<IInterface>(pRootFolder.Get()), level);
  // The options go in as they were given, so null stays null; PerformPathListExport then falls
  // back to the shared instance by itself.
  settings.Options = pOptions;
  return settings;
}

bool TKivExportHelper::PerformExport(const Ref<IHierarchicalElement>&, const std::string& pFileName,
                                     TMediaType pMediaType, const TExportSettings& pExportSettings) {
  // The master is created outside the try block: a failure here leaves nothing to dispose and
  // passes to the caller unreported. The unnamed folder parameter is not used, as the settings
  // carry the root.
  Ref<IExportMaster> master = CreateExportMaster(pMediaType, pFileName, pExportSettings.SheetName);
  // Used after a failure only. It swallows a second error raised by Dispose, so that the first
  // one, which tells the cause, is the one reported or rethrown.
  auto dispose = [&] {
    try {
      master->Dispose();
    } catch (...) {
    }
  };
  try {
    master->PerformExport(pExportSettings);
    // Disposed inside the try block, so that an error raised while finishing the file counts as a
    // failed export too. Success and warnings are told only after this.
    master->Dispose();
    ReportWarning(master);
    return true;
  } catch (const EStreamError& e) {
    dispose();
    ReportError("An error occurred while exporting to file: " + pFileName + "\r\n" + e.what());
  } catch (const EOSError& e) {
    dispose();
    ReportError("An error occurred while exporting to file: " + pFileName + "\r\n" + e.what());
  } catch (const EFDDBEngineException& e) {
    dispose();
    ReportError("An error occurred while exporting to file: " + pFileName + "\r\n" + e.what());
  } catch (...) {
    dispose();
    throw;
  }
  return false;
}

Ref<IWorkItem> TKivExportHelper::PerformExportAsync(const Ref<IHierarchicalElement>& pRootFolder,
                                                    const std::string& pFileName, TMediaType pMediaType,
                                                    const TExportSettings& pExportSettings) {
  // Everything is captured by value, because the work may run after the caller has returned. The
  // boolean result is dropped, so a failure shows only through the error handler, which is then
  // called from the queued work.
  return TAsyncProcedure::CreateAndQueue(
      [pRootFolder, pFileName, pMediaType, pExportSettings] {
        PerformExport(pRootFolder, pFileName, pMediaType, pExportSettings);
      },
      pExportSettings.Progress);
}

bool TKivExportHelper::PerformPathListExport(const std::string& pFileName, TMediaType,
                                             const TExportSettings& pExportSettings) {
  Ref<TKIVVedoZaredGlobalOptions> options =
      pExportSettings.Options ? pExportSettings.Options : TKIVVedoZaredGlobalOptions::Instance();
  for (;;) {
    // Each attempt needs a new master, since the one before it was disposed. Duplicate groups are
    // kept only when exactly one presenter is exported; with none or several the list is flat.
    auto master = Make<TPathListExport>(pFileName,
                                        options->GetSaveDuplicatesWithGroups() && pExportSettings.Presenter.size() == 1);
    try {
      master->PerformExport(pExportSettings);
      master->Dispose();
      ReportWarning(Ref<IExportMaster>(master));
      return true;
    } catch (const EFCreateError&) {
      // The master lets go before the question is asked, so it is not kept open while the user
      // deals with the file. Only EFCreateError leads to a retry; any other error is rethrown.
      master->Dispose();
      if (!AskRetry(Format("The file \"%s\" could not be written. It may be locked by another application. Please "
                           "close any application that might have this file open, then click \"Retry\", or choose a "
                           "different file name to save to another location.",
                           {pFileName})))
        return false;
    } catch (...) {
      master->Dispose();
      throw;
    }
  }
}

TFileExistsUserSelection TKivExportHelper::ShowAppendOverrideDialog(const std::string& pFileName) {
  static const std::string kUniqueId = "{A0B9CDBA-11F4-42EE-85B5-A22C0A3F1085}";
  // The chosen value is also what gets stored as the remembered answer, so changing these numbers
  // would change the meaning of answers already stored.
  constexpr TModalResult kAppend = 100, kReplace = 101;
  Ref<IDoNotAskAgainList> list = TDialog::GetDoNotAskAgainList();
  const TFileFilter type = TFileFilterUtils::GetFileType(pFileName);
  // Collects the types that can't take a second report. The picture and document types are listed
  // here; the scan files come from the media table, so a new whole-scan medium is covered without
  // a change here.
  TFileFilters whole = {TFileFilter::ffRtf, TFileFilter::ffPng, TFileFilter::ffJpeg,
                        TFileFilter::ffBmp, TFileFilter::ffGif, TFileFilter::ffPdf};
  // A saved scan is always written whole, the scan file of ncdu too.
  for (const TOutputMedium& row : OutputMedia())
    if (row.Holds.Contains(TMediumContent::mcWholeScan)) {
      whole.Include(row.SaveFilter);
      for (TFileFilter filter : row.ExportFilters)
        if (filter != TFileFilter::ffUndefined) whole.Include(filter);
    }
  whole.Include(NcduScanFormat().SaveFilter);
  const bool appendable = !whole.Contains(type);
  TModalResult result = mrNone;
  // A remembered Replace applies to all types and skips the dialog, since only a remembered Append
  // is checked against the type below.
  const bool remembered = list && list->TryGetValue(kUniqueId, result);
  // A remembered Append holds for the files that take a second report; the others are asked,
  // never replaced unasked, and the answer given for the appendable ones stays.
  const bool ask = !remembered || (result == kAppend && !appendable);
  if (ask) {
    // A workbook is appended to without a question. The test stands inside this branch, so a
    // remembered Replace still overwrites a workbook.
    if (type == TFileFilter::ffExcelOpen || type == TFileFilter::ffExcelSave) return TFileExistsUserSelection::Append;
    const std::string name = std::filesystem::path(pFileName).filename().string();
    std::string text = Format(LoadResString("The file \"%s\" already exists."), {name});
    TTaskDialogProperties p = TTaskDialogProperties::Minimal(
        LoadResString(appendable ? "Append to file?" : "Overwrite the existing file?"), std::string());
    if (appendable) {
      text += " " + LoadResString("Would you like to append the result list to this file?");
      p.CustomButtons()->Add(LoadResString("Append"), LoadResString("Append the result list to the existing file."), kAppend);
    }
    p.MessageText = TDialog::EscapeText(text);
    p.CustomButtons()->Add(LoadResString("Replace"), LoadResString("Replace the content of the existing file."), kReplace);
    // Task dialogs have no Abort button of their own: Cancel keeps the file.
    p.CommonButtons = {TKivDialogButton::dbCancel};
    // Nothing is replaced unless the user chose it.
    p.DefaultButton = appendable ? kAppend : mrCancel;
    p.DialogCaption = LoadResString("Warning");
    p.IconType = TKivDialogIcon::diWarning;
    if (!remembered) {
      p.CheckBoxMessage = LoadResString("&Do not show again");
      p.CheckState = false;
    }
    result = TDialog::ShowTaskDialog(p);
    // Cancel is never remembered; otherwise later exports to existing files would be dropped
    // without a word.
    if (!remembered && p.CheckState && list && (result == kAppend || result == kReplace))
      list->AddOrSetValue(kUniqueId, result);
  }
  switch (result) {
  // Append is never returned for a type that can't take it. This and the default case make Abort
  // the answer for anything that is not a clear choice.
  case kAppend: return appendable ? TFileExistsUserSelection::Append : TFileExistsUserSelection::Abort;
  case kReplace: return TFileExistsUserSelection::Overwrite;
  default: return TFileExistsUserSelection::Abort;
  }
}

bool TKivExportHelper::ShowScanIsStillRunningWarning(const std::string& pUniqueId) {
  constexpr TModalResult kExportAnyway = 100, kCancel = 101;
  TTaskDialogProperties p = TTaskDialogProperties::Minimal(
      LoadResString("Export might be incomplete"),
      LoadResString("It is not recommended to perform an export before scanning is finished."));
  p.IconType = TKivDialogIcon::diWarning;
  p.CustomButtons()->Add(LoadResString("Export anyway (not recommended)"), LoadResString("The resulting file might be incomplete."),
                         kExportAnyway);
  p.CustomButtons()->Add(LoadResString("Cancel"), LoadResString("Try again after scan has finished."), kCancel);
  p.CommonButtons = {TKivDialogButton::dbCancel};
  p.DefaultButton = kCancel;
  // Closing the dialog, Cancel and any other result mean no; only the explicit button lets the
  // export go on.
  return TDialog::ShowDoNotAskAgainDialog(p, pUniqueId, {}) == kExportAnyway;
}

bool TKivExportHelper::ConfirmExportIfScanRunning(const Ref<IHierarchicalElement>& pFolder) {
  Ref<IHierarchicalObject> object = Query<IHierarchicalObject>(pFolder);
  Ref<IHierarchicalRoot> root = object ? object->GetRoot() : nullptr;
  // A folder whose root can't be found is treated like a running scan: the question is asked
  // rather than the export taken as complete.
  if (root && !root->GetState().Contains(TRootState::rsScanning)) return true;
  return ShowScanIsStillRunningWarning("{173FAEF1-0EFF-40E3-915A-F4BE281BDC8F}");
}

// GetPresentersSorted uses this list twice: to hold these keys back from the chart and list
// passes, and to put them in order at the end.
const std::vector<std::string>& TKivExportHelper::ExtensionAndUserViewOrder() {
  static const std::vector<std::string> order = {"ExtensionsBarChart", "ExtensionsMap", "ExtensionsPieChart",
                                                 "ExtensionsList",     "UsersBarChart", "UsersMap",
                                                 "UsersPieChart",      "UsersList"};
  return order;
}

std::vector<Ref<IInterface>> TKivExportHelper::GetPresentersSorted(
    const std::vector<std::string>& pKeys, const std::function<Ref<IInterface>(const std::string&)>& pLookup,
    const std::function<bool(const Ref<IInterface>&)>& pIsChart) {
  const std::vector<std::string>& last = ExtensionAndUserViewOrder();
  // Walks the found presenters once for each class, so the order of pKeys is kept within a class.
  // Given "UsersList", a tree, a chart and "ExtensionsMap", the result is the chart, the tree,
  // "ExtensionsMap", "UsersList".
  auto isLast = [&](const std::string& pKey) { return std::find(last.begin(), last.end(), pKey) != last.end(); };
  auto has = [&](const std::string& pKey) { return std::find(pKeys.begin(), pKeys.end(), pKey) != pKeys.end(); };
  auto isTree = [](const Ref<IInterface>& p) { return Query<IDirectoryTreeBasePresenter>(p).Get() != nullptr; };
  auto isList = [&](const Ref<IInterface>& p) { return !isTree(p) && Query<IExportInformationProvider>(p).Get() != nullptr; };
  std::vector<std::pair<std::string, Ref<IInterface>>> found;
  // Each key is looked up once and its presenter kept, so all later passes judge the same object;
  // keys without a presenter drop out here.
  for (const std::string& key : pKeys)
    if (Ref<IInterface> presenter = pLookup(key)) found.emplace_back(key, presenter);
  std::vector<Ref<IInterface>> result;
  for (const auto& [key, p] : found)
    if (!isLast(key) && !isTree(p) && !isList(p) && pIsChart(p)) result.push_back(p);
  // A tree is taken here even when its key belongs to the last group; the final pass leaves trees
  // out, so it isn't added twice.
  for (const auto& [key, p] : found)
    if (isTree(p)) result.push_back(p);
  for (const auto& [key, p] : found)
    if (!isLast(key) && isList(p)) result.push_back(p);
  // The outer loop follows the fixed list and not pKeys, which gives the order. The break adds a
  // presenter once even if its key was asked for twice.
  for (const std::string& key : last)
    if (has(key))
      for (const auto& [k, p] : found)
        if (k == key && !isTree(p)) {
          result.push_back(p);
          break;
        }
  return result;
}

void TKivExportHelper::PerformPathListExportAsync(const std::string& pFileName, TMediaType pMediaType,
                                                  const TExportSettings& pExportSettings,
                                                  std::function<void(bool pWritten)> pDone) {
  TAsyncProcedure::CreateAndQueue(
      [pFileName, pMediaType, pExportSettings, pDone = std::move(pDone)] {
        // A retry question is asked from this work item as well. If the export throws, pDone is
        // not called.
        const bool written = PerformPathListExport(pFileName, pMediaType, pExportSettings);
        if (pDone) pDone(written);
      },
      pExportSettings.Progress);
}

std::string TKivExportHelper::GetFileNameFromScanPath(const std::string& pPath, const std::string& pPresenterTitle) {
  // Returned without the cleaning at the end; the time is written with hyphens, as colons would be
  // among the characters removed there.
  if (pPath.empty()) return "All_Scans_Export_" + FormatDateTime("yyyy-mm-dd_hh-nn-ss", Now());
  std::string path = pPath;
  std::string result;
  std::string host;
  const size_t scheme = path.find("://");
  if (scheme != std::string::npos) {
    const size_t start = scheme + 3;
    const size_t end = path.find('/', start);
    host = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Drops a user part, so "user@server" gives "server" and no login reaches the file name. The
    // last @ counts, because the user part may hold one itself.
    if (const size_t at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
    // A scheme with an empty host means this machine, so its own name is used as for a plain path.
    result = host.empty() ? HostName() : host;
    path = end == std::string::npos ? std::string() : path.substr(end);
  } else {
    result = HostName();
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // For a root such as "/" nothing follows the slash, the name stays empty and the host stands
  // alone. From "/data/My%20Files/" on "server" comes "server_My Files".
  const size_t slash = path.find_last_of('/');
  std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  // Decoded after the split, so that an escaped slash within the name isn't taken for a separator;
  // the cleaning below removes it.
  std::string name = UrlDecode(last);
  if (name.size() > 50) {
    // Fifty characters, never half of one.
    size_t bytes = 0;
    for (int chars = 0; bytes < name.size() && chars < 50; ++chars) {
      // Takes one lead byte and then its continuation bytes (10xxxxxx) as one character: sixty
      // two-byte letters, 120 bytes, are cut to 100 bytes.
      ++bytes;
      while (bytes < name.size() && (static_cast<unsigned char>(name[bytes]) & 0xC0) == 0x80) ++bytes;
    }
    name.resize(bytes);
  }
  if (!name.empty()) result += "_" + name;
  if (!pPresenterTitle.empty()) result += "_" + pPresenterTitle;
  // Cleans host, folder and title together; a host with a port, "server:8080", becomes
  // "server8080".
  std::string clean;
  for (char c : result)
    if (std::string_view("/\\*<>?:|\"").find(c) == std::string_view::npos) clean += c;
  return clean;
}

} // namespace kiv
