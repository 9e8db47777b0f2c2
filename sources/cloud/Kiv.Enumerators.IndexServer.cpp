/*
 * Puts a file search to an index service over HTTPS and presents the JSON answer as an enumerator
 * of hits. CreateForSearch takes the options to CreateEnumerator, which brings the path into UNC
 * form, sends the request through PostSearch and hands the answer to the constructor; Next then
 * steps through the hits the base class gathers from "/hits". The flags at the top are shared by
 * all threads: a timed-out search clears gReachable and queues RunHealthCheck, and PostSearch
 * sends nothing while the flag is clear. An empty string from PostSearch stands for no answer and
 * becomes a null enumerator.
 */
#include "sources/cloud/Kiv.Enumerators.IndexServer.h"

#include "lib/concurrency/Kiv.Threading.h"
#include "lib/core/Kiv.Application.h"
#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "lib/core/Kiv.Shell.Services.h"
#include "lib/io/Kiv.PathUtils.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "options/Search.Options.Window.h"
#include "options/Vastmere.Options.h"
#include "sources/cloud/Kiv.RESTUtils.h"

#include <atomic>
#include <strings.h>
#include <chrono>
#include <thread>

namespace kiv {

namespace {

// Written by failing searches and by the health check on any thread.
std::atomic<bool> gReachable{true};
// True from the moment a check is queued until RunHealthCheck ends, so the time spent waiting in
// the queue counts as running too.
std::atomic<bool> gHealthCheckRunning{false};
std::atomic<int32_t> gHealthCheckInterval{5000};

std::string ServiceURL(const std::string& pServerName, int32_t pPort, const std::string& pPath) {
  // An IPv6 address stands in brackets.
  const std::string host =
      pServerName.find(':') != std::string::npos && pServerName.front() != '[' ? "[" + pServerName + "]" : pServerName;
  return "https://" + host + ":" + std::to_string(pPort) + pPath;
}

// "smb://server/share/folder" as the service names it: "\\server\share\folder".
std::string ShareAddressToUNC(std::string pPath) {
  if (pPath.size() < 6 || strncasecmp(pPath.c_str(), "smb://", 6) != 0) return pPath;
  std::string unc = "\\\\" + pPath.substr(6);
  for (char& c : unc)
    if (c == '/') c = '\\';
  while (unc.size() > 2 && unc.back() == '\\') unc.pop_back();
  return unc;
}

void LogRESTException(const ERESTException& pError) {
  TDebug::Log("ERESTException trying to create TIndexServerEnumerator: " + pError.Message());
  // The details of the response exist only on ERequestError; for other REST errors the message is
  // all there is to log.
  if (const auto* request = dynamic_cast<const ERequestError*>(&pError)) {
    TDebug::Log("ERequestError.ResponseContent: " + request->ResponseContent());
    TDebug::Log("ERequestError.StatusText: " + request->StatusText());
    TDebug::Log("ERequestError.StatusCode: " + std::to_string(request->StatusCode()));
  }
}

// Sleeps pMilliseconds in short steps; false once the program is ending.
bool Pause(int32_t pMilliseconds) {
  // The short steps let the program's end be noticed within about 100 ms instead of after the
  // whole wait. A wait of 250 ms sleeps 100, 100 and 50; zero or less does not sleep at all.
  for (int32_t waited = 0; waited < pMilliseconds; waited += 100) {
    if (TApplicationHelper::IsTerminated()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int32_t>(100, pMilliseconds - waited)));
  }
  return !TApplicationHelper::IsTerminated();
}

// Runs on a queued task and asks "/healthz" until the flag is set again, by its own success or by
// SetReachable, or the program ends. ERequestError has to be caught before the more general
// ERESTException, or the 503 case would never be reached.
void RunHealthCheck() {
  while (!gReachable && !TApplicationHelper::IsTerminated()) {
    // Read afresh in each round, so a server, port or certificate changed in the options is used
    // by the next attempt, and switching the service off ends the loop.
    const TIndexServerSettings settings = TIndexServerSettings::FromOptions();
    if (!settings.UseIndexServer || settings.ServerName.empty() || settings.Port < 1) break;
    try {
      TKivRESTUtils::GetDataFromREST(ServiceURL(settings.ServerName, settings.Port, "/healthz"), 0, 0,
                                     settings.CertificateThumbprint);
      gReachable = true;
    } catch (const ERequestError& e) {
      // Busy, but there.
      if (e.StatusCode() == 503) gReachable = true;
      else TDebug::Log("Health check of the index server failed: " + e.Message());
    } catch (const ERESTException& e) {
      TDebug::Log("Health check of the index server failed: " + e.Message());
    } catch (const ECertValidationException& e) {
      TDebug::Log("Health check of the index server failed: " + e.Message());
    }
    if (!gReachable && !Pause(gHealthCheckInterval)) break;
  }
  gHealthCheckRunning = false;
}

void QueueHealthCheck() {
  // One check at a time: it ends as soon as the service answers.
  if (gHealthCheckRunning.exchange(true)) return;
  TAsyncProcedure::CreateAndQueue(RunHealthCheck);
}

// Only a time-out makes later searches skip the service. After another error, such as a status
// 500, just this search falls back and the next one asks the service again.
void HandleRESTException(const ERESTException& pError) {
  LogRESTException(pError);
  const auto* request = dynamic_cast<const ERequestError*>(&pError);
  if (request && request->TimedOut()) {
    // Has to be cleared before the check is queued: RunHealthCheck loops only while the flag is
    // false and would otherwise end at once.
    gReachable = false;
    QueueHealthCheck();
  }
  TDebug::Log("Switching back to regular Quillseek search method.");
}

// Returns the raw answer, or an empty string when the service is switched off, counts as
// unreachable or fails. Server and port come from the caller, while the time-out and the
// certificate fingerprint come from the current options.
std::string PostSearch(const std::string& pServerName, int32_t pPort, const std::string& pUNCPath,
                       const std::string& pSearchText, bool pSearchFiles, bool pSearchFolders,
                       const Ref<ICancellationIndicator>& pCancellationIndicator) {
  const TIndexServerSettings settings = TIndexServerSettings::FromOptions();
  if (!settings.UseIndexServer || !gReachable) return {};
  // These argument errors are raised outside the try block, so they reach the caller instead of
  // becoming an empty answer. They are checked only after the test above, so a switched-off
  // service hides them.
  if (pServerName.empty()) throw EInvalidArgumentValue("Invalid value for pServerName");
  if (pPort == 0) throw EInvalidArgumentValue("Invalid value for pPort: " + std::to_string(pPort));
  if (pUNCPath.empty()) throw EInvalidArgumentValue("Invalid value for pSearchPath");
  if (pSearchText.empty()) throw EInvalidArgumentValue("Invalid value for pSearchText");
  const std::string url = ServiceURL(pServerName, pPort, "/api/v1/search");
  const std::string body = TIndexServerEnumerator::SearchBody(pUNCPath, pSearchText, pSearchFiles, pSearchFolders);
  TDebug::Log("Search Query POST URL: " + url);
  TDebug::Log("Search Query JSON Body: " + body);
  try {
    std::string answer = TKivRESTUtils::PostJSONToREST(url, body, 10000, settings.RequestReadTimeout, true,
                                                       settings.CertificateThumbprint, "gzip", pCancellationIndicator);
    TDebug::Log("End TKivRESTUtils.PostJSONToREST. URL: " + url);
    return answer;
  } catch (const ERESTException& e) {
    HandleRESTException(e);
  } catch (const ECertValidationException& e) {
    TDebug::Log("ECertValidationException trying to create TIndexServerEnumerator: " + e.Message());
    TDebug::Log("Switching back to regular Quillseek search method.");
  }
  return {};
}

} // namespace

TIndexServerSettings TIndexServerSettings::FromOptions() {
  TIndexServerSettings settings;
  // The reference is kept in instance for the whole function because the casts below yield plain
  // pointers into the object it holds.
  Ref<TKivGlobalOptions> instance = TKivGlobalOptions::Instance();
  // The search window's own options keep no index server: the product's options, beside them,
  // do.
  if (dynamic_cast<TGlobalSearchOptions*>(instance.Get()))
    if (Ref<TGlobalOptions> product = TGlobalSearchOptions::GetMainOptions())
      instance = Ref<TKivGlobalOptions>(product);
  // With options of another type the defaults stay, and since UseIndexServer is false by default,
  // no search is sent.
  if (auto* options = dynamic_cast<TKIVVedoZaredGlobalOptions*>(instance.Get())) {
    settings.UseIndexServer = options->GetUseIndexServer();
    settings.ServerName = options->GetIndexServerName();
    settings.Port = options->GetIndexServerPort();
    settings.CertificateThumbprint = options->GetIndexServerCertificateThumbprint();
    // Zero or a negative time-out counts as not set and leaves the default of 30000.
    if (options->GetIndexServerRequestReadTimeout() > 0)
      settings.RequestReadTimeout = options->GetIndexServerRequestReadTimeout();
  }
  return settings;
}

// GetPlainValue recognises the column by comparing with this value and answers it from the whole
// answer, not from a hit.
TMetaData TIndexServerEnumerator::TotalResultsColumn() {
  static constexpr TGUID format{0xEE078ABBu, 0xE874, 0x41A0, {0x8C, 0x36, 0x0A, 0x0B, 0x1F, 0x75, 0x61, 0x84}};
  return TMetaData{format, 7};
}

// The base class gets a null pointer first because fAnswer, a member of this class, is not yet
// constructed when the base is. Parsing runs with exceptions off, so broken JSON gives a discarded
// value.
TIndexServerEnumerator::TIndexServerEnumerator(const std::string& pJSONString, Ref<IExpression> pExcludeExpression,
                                               std::string pSearchPath, std::string pOriginalPath)
    : TKivJSONEnumerator(nullptr), fAnswer(nlohmann::json::parse(pJSONString, nullptr, false)),
      fSearchPath(std::move(pSearchPath)), fOriginalPath(std::move(pOriginalPath)),
      fExcludeExpression(std::move(pExcludeExpression)) {
  // A discarded value is no object either, so broken JSON and a valid array such as "[]" both end
  // here.
  if (!fAnswer.is_object()) throw EInvalidCast("The answer is no JSON object.");
  // Put in place of the share path, which has no trailing delimiter either.
  while (fOriginalPath.size() > 1 && (fOriginalPath.back() == '/' || fOriginalPath.back() == '\\'))
    fOriginalPath.pop_back();
  // Must happen before the first call that needs the results, because the base class gathers them
  // once and keeps what it found. Pointing at a member also meets the base's demand that the
  // document outlive the enumerator.
  fJSONToEnumerate = &fAnswer;
}

TIndexServerEnumerator::~TIndexServerEnumerator() {
  // Counts the hits Next handed out, so those dropped by the expression or never stepped to are
  // missing from the number.
  TDebug::Log("---- Result recieved from the indexing server: " + std::to_string(fResultCounter) + " Results. ---");
}

std::string TIndexServerEnumerator::SearchBody(const std::string& pUNCPath, const std::string& pSearchText,
                                               bool pSearchFiles, bool pSearchFolders) {
  // Both flags give "Files,Folders", one flag gives its word alone, and neither gives an empty
  // text.
  std::string type;
  if (pSearchFiles) type = "Files";
  if (pSearchFolders) type += type.empty() ? "Folders" : ",Folders";
  // The filter is JSON already; a text that is not goes as a JSON text rather than breaking the
  // request.
  nlohmann::json query = nlohmann::json::parse(pSearchText, nullptr, false);
  // The filter {"a":1} is embedded as an object, while the bare word report fails to parse and
  // goes out as the string "report".
  if (query.is_discarded()) query = pSearchText;
  nlohmann::json body = nlohmann::json::object();
  body["searchPath"] = pUNCPath;
  body["searchType"] = type;
  body["query"] = std::move(query);
  return body.dump();
}

Ref<IHierarchicalEnumerator> TIndexServerEnumerator::CreateForSearch(
    const Ref<IExpression>& pSearchExpression, const Ref<IExpression>& pExcludeExpression, const std::string& pPath,
    bool pSearchFiles, bool pSearchFolders, const Ref<ICancellationIndicator>& pCancellationIndicator) {
  const TIndexServerSettings settings = TIndexServerSettings::FromOptions();
  // An incomplete configuration is answered with null here, before PostSearch could raise its
  // argument errors for an empty server name or port 0.
  if (!settings.UseIndexServer || settings.ServerName.empty() || settings.Port == 0 || !pSearchExpression)
    return nullptr;
  return CreateEnumerator(settings.ServerName, settings.Port, pPath, pSearchExpression->ToJSONFilter(),
                          pExcludeExpression, pSearchFiles, pSearchFolders, pCancellationIndicator);
}

Ref<IHierarchicalEnumerator> TIndexServerEnumerator::CreateEnumerator(
    const std::string& pServerName, int32_t pPort, const std::string& pSearchPath, const std::string& pSearchText,
    const Ref<IExpression>& pExcludeExpression, bool pSearchFiles, bool pSearchFolders,
    const Ref<ICancellationIndicator>& pCancellationIndicator) {
  const std::string unc = ShareAddressToUNC(TPath::ToUNC(pSearchPath, true));
  // rfind with position 0 tests the prefix only. Whatever does not start with "\\" after the
  // conversion is treated as local, and nothing about it is sent.
  if (unc.empty() || unc.rfind("\\\\", 0) != 0) {
    TDebug::Log("The request to the index server is prevented for the local path " + pSearchPath);
    return nullptr;
  }
  const std::string answer =
      PostSearch(pServerName, pPort, unc, pSearchText, pSearchFiles, pSearchFolders, pCancellationIndicator);
  if (answer.empty()) return nullptr;
  TDebug::Log("Start TIndexServerEnumerator.Create.");
  try {
    // Left empty when both spellings mean the same path, which tells GetFormattedString that there
    // is nothing to replace.
    const std::string original = SamePath(unc, pSearchPath) ? std::string() : pSearchPath;
    Ref<IHierarchicalEnumerator> enumerator(Make<TIndexServerEnumerator>(answer, pExcludeExpression, unc, original));
    TDebug::Log("End TIndexServerEnumerator.Create.");
    return enumerator;
  } catch (const EInvalidCast& e) {
    TDebug::Log("EInvalidcast trying to create TIndexServerEnumerator: " + e.Message());
    TDebug::Log("Result is not a JSON object: " + answer);
    TDebug::Log("Switching back to regular Quillseek search method.");
    return nullptr;
  }
}

// Asks the service even while it counts as unreachable, and a time-out here is only logged: it
// neither clears gReachable nor queues a health check. On false the list is empty; an empty array
// from the service gives true with an empty list.
bool TIndexServerEnumerator::GetIndexedPaths(std::vector<std::string>& pIndexedPaths) {
  pIndexedPaths.clear();
  const TIndexServerSettings settings = TIndexServerSettings::FromOptions();
  if (!settings.UseIndexServer || settings.ServerName.empty() || settings.Port < 1) return false;
  try {
    const std::string text = TKivRESTUtils::GetDataFromREST(
        ServiceURL(settings.ServerName, settings.Port, "/api/v1/index"), 5000, 5000, settings.CertificateThumbprint);
    const nlohmann::json answer = nlohmann::json::parse(text, nullptr, false);
    if (!answer.is_array()) {
      TDebug::Log("The index server's list of indexed paths is no JSON array: " + text);
      return false;
    }
    for (const nlohmann::json& entry : answer) {
      // Malformed entries are skipped without failing the call. The contains test must come first,
      // since operator[] on a constant JSON object requires the key to exist.
      if (!entry.is_object() || !entry.contains("scanPath") || !entry["scanPath"].is_string()) continue;
      std::string path = entry["scanPath"].get<std::string>();
      if (!path.empty() && path.back() == '\\') path.pop_back();
      if (!path.empty()) pIndexedPaths.push_back(std::move(path));
    }
    return true;
  } catch (const ERESTException& e) {
    LogRESTException(e);
  } catch (const ECertValidationException& e) {
    TDebug::Log("The index server's certificate was refused: " + e.Message());
  }
  return false;
}

bool TIndexServerEnumerator::IsReachable() { return gReachable; }
// Changes the flag only and queues no check; a check already running ends once it sees true.
void TIndexServerEnumerator::SetReachable(bool pValue) { gReachable = pValue; }
// A pause already under way keeps its old length; the new value counts from the next one.
void TIndexServerEnumerator::SetHealthCheckInterval(int32_t pMilliseconds) { gHealthCheckInterval = pMilliseconds; }

// Here the hit itself is the record, without the nested objects the base class expects. The
// exception is caught in GetResultList and ends the list, so of an object, a number and another
// object only the first is kept.
nlohmann::json TIndexServerEnumerator::ExtractResult(const nlohmann::json& pHit) {
  if (!pHit.is_object()) throw nlohmann::json::type_error::create(302, "a hit is no JSON object", &pHit);
  return pHit;
}

// Names only the columns whose field differs from the shared table; the rest, such as "size", come
// from there. The lookup in a hit is case-sensitive, so the spelling must match the answer
// exactly.
std::string TIndexServerEnumerator::GetFieldName(const TMetaData& pColumn) {
  if (pColumn == Column(TViewType::vt_Name)) return "name";
  if (pColumn == Column(TViewType::vt_CreationDate)) return "creationDate";
  if (pColumn == Column(TViewType::vt_LastChange)) return "lastChange";
  if (pColumn == Column(TViewType::vt_Owner)) return "owner";
  return TKivJSONEnumerator::GetFieldName(pColumn);
}

std::string TIndexServerEnumerator::GetPathDelimiter() {
  return fSearchPath.rfind("\\\\", 0) == 0 ? "\\" : TKivJSONEnumerator::GetPathDelimiter();
}

std::string TIndexServerEnumerator::GetFormattedString(const TMetaData& pViewType) {
  std::string text = TKivJSONEnumerator::GetFormattedString(pViewType);
  // The test for an empty fSearchPath also keeps the loop below finite, because an empty text is
  // found at every position without moving on.
  if (pViewType != Column(TViewType::vt_PathWithoutName) || fOriginalPath.empty() || fSearchPath.empty()) return text;
  // The folders as the user gave the search path: the mount's own form, with its delimiter.
  std::string shown;
  const bool native = fOriginalPath.front() == '/' || fOriginalPath.find("://") != std::string::npos;
  // Replaces each occurrence of the share path. With "\\nas\data" given as "/mnt/data", the text
  // "\\nas\data\docs" first yields "/mnt/data", then the rest "\docs" from position 10, and the
  // slash conversion makes it "/mnt/data/docs".
  for (size_t at = 0;;) {
    const size_t found = text.find(fSearchPath, at);
    shown += text.substr(at, found == std::string::npos ? std::string::npos : found - at);
    if (found == std::string::npos) break;
    shown += fOriginalPath;
    at = found + fSearchPath.size();
  }
  if (native)
    for (char& c : shown)
      if (c == '\\') c = '/';
  return shown;
}

int64_t TIndexServerEnumerator::GetPlainValue(const TMetaData& pViewType) {
  if (pViewType == TotalResultsColumn()) {
    // The total stands beside the hits at the top of the answer, so it can be read before the
    // first Next. If it is missing or not an integer, the base class answers.
    auto total = fAnswer.find("total");
    int64_t number = 0;
    if (total != fAnswer.end() && ReadsAsInteger(*total, number)) return number;
  }
  return TKivJSONEnumerator::GetPlainValue(pViewType);
}

bool TIndexServerEnumerator::Next() {
  while (TKivJSONEnumerator::Next()) {
    if (fExcludeExpression) {
      // The base has already moved to the hit, so the expression reads that hit's columns through
      // this object. Only a result of Match lets the hit through; a missing result or another
      // value skips it.
      Ref<IMatchResult> result = fExcludeExpression->Matches(*this);
      if (!result || result->Value() != TMatchResultValue::Match) continue;
    }
    ++fResultCounter;
    return true;
  }
  return false;
}

std::string TIndexServerEnumerator::GetFullPath() {
  // Reads the raw field on purpose: GetFormattedString falls back to GetParentPath, which calls
  // this method, and would recurse without end for a hit lacking the folder field. The path
  // therefore also keeps the share's form rather than the user's.
  const std::string folder = FieldText(Column(TViewType::vt_PathWithoutName));
  if (!folder.empty()) return IncludeTrailingPathDelimiter(folder) + GetObjectName();
  return TKivJSONEnumerator::GetFullPath();
}

TAttributes TIndexServerEnumerator::GetAttributes() {
  int64_t value = 0;
  const nlohmann::json* field = Field(Column(TViewType::vt_Attributes));
  if (!field || !ReadsAsInteger(*field, value)) return TAttributes();
  const auto bits = static_cast<uint32_t>(value);
  // Both -1 and 4294967295 in the answer become 0xFFFFFFFF after the cast and mean unset
  // attributes; a missing or unreadable field gives the default value instead.
  return bits == 0xFFFFFFFFu ? TAttributes::Unset() : TAttributes(bits);
}

bool TIndexServerEnumerator::IsFolder() {
  // Decided by the extension text alone, without looking at the attributes: an empty text means a
  // folder.
  return TKivJSONEnumerator::GetFormattedString(Column(TViewType::vt_Extension)).empty();
}

TKivFileTime TIndexServerEnumerator::GetLastAccessDate() { return FieldDate(Column(TViewType::vt_LastAccess)); }
TKivFileTime TIndexServerEnumerator::GetLastChangeDate() { return FieldDate(Column(TViewType::vt_LastChange)); }
TKivFileTime TIndexServerEnumerator::GetCreationDate() { return FieldDate(Column(TViewType::vt_CreationDate)); }
std::string TIndexServerEnumerator::GetOwner() { return FieldText(Column(TViewType::vt_Owner)); }

TMetaDataArray TIndexServerEnumerator::GetSupportedMetaData() {
  // A column added here also needs a name from GetFieldName, or Field finds nothing for it.
  return {Column(TViewType::vt_Owner), Column(TViewType::vt_Hardlinks), Column(TViewType::vt_MD5),
          Column(TViewType::vt_FileType)};
}

} // namespace kiv
