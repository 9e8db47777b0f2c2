// The writing side of the SharePoint storage service: delete or recycle, uploads (a stub, then the
// content in one request or in chunks of an upload session), downloads to a temporary name beside
// the target, copies within a host, folders, dates, rename and move. Every request goes through
// the request layer of the service; file contents are read and written as they travel.
#include "sources/sharepoint/Kiv.Enumerators.Sharepoint.h"
#include "sources/sharepoint/Kiv.Enumerators.SharePointStorageService.h"

#include "lib/core/Kiv.ByteStreams.h"
#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.IO.Services.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/io/Kiv.IO.Directory.h"
#include "model/Kiv.Hierarchical.Data.h"
#include "sources/cloud/Kiv.Cloud.LocalFile.h"
#include "sources/cloud/Kiv.HTTPStatus.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <regex>

namespace kiv {

namespace {

using nlohmann::json;

constexpr int64_t cChunkSize = 8388608;
std::atomic<int64_t> gChunkedFrom{262144000};

constexpr const char* cFileExists = "<m:code>-2130575257, Microsoft.SharePoint.SPException</m:code>";
constexpr const char* cBlankHint = "<m:code>-2130575245, Microsoft.SharePoint.SPException</m:code>";
const TURLCompareOptions cWithoutCredentials{TURLCompareOption::IgnoreCredentials};

std::string SlashEnded(std::string pURL) {
  if (pURL.empty() || pURL.back() != '/') pURL += '/';
  return pURL;
}

std::string TrimmedPath(std::string pPath) {
  while (pPath.size() > 1 && pPath.back() == '/') pPath.pop_back();
  return pPath.empty() ? "/" : pPath;
}

std::string ParentOf(const std::string& pPath) {
  const size_t slash = pPath.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : pPath.substr(0, slash);
}

std::string LastOf(const std::string& pPath) {
  const size_t slash = pPath.rfind('/');
  return slash == std::string::npos ? pPath : pPath.substr(slash + 1);
}

// The URL of a server item, normalised, without query and trailing "/".
TURL ItemURL(const std::string& pText) {
  TURL url = TURL::TrimBrowserURL(TURL::Create(pText));
  url.Params.clear();
  url.Path = TrimmedPath(url.Path);
  return url;
}

TURL WithPath(TURL pURL, const std::string& pPath) {
  pURL.Path = pPath;
  return pURL;
}

bool IsFile(const Ref<IHierarchicalObject>& pObject) {
  return pObject->GetHierarchicalObjectType() == THierarchicalObjectType::htFile;
}

std::string DoubledQuotes(const std::string& pText) {
  std::string result;
  for (char c : pText) {
    result += c;
    if (c == '\'') result += '\'';
  }
  return result;
}

// A target path inside a MoveTo address.
std::string MoveTarget(const std::string& pPath) {
  std::string encoded = TURL::EncodePath(DoubledQuotes(pPath), "&+");
  if (!encoded.empty() && encoded.back() == '/') encoded.pop_back();
  return encoded;
}

std::string NewGuid() {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  const uint64_t high = random(), low = random();
  char text[37];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%04X-%012llX", static_cast<unsigned>(high >> 32),
                static_cast<unsigned>((high >> 16) & 0xFFFF), static_cast<unsigned>(high & 0xFFFF),
                static_cast<unsigned>(low >> 48), static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFULL));
  return text;
}

std::string UTCText(std::time_t pTime) {
  std::tm when{};
  gmtime_r(&pTime, &when);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &when);
  return text;
}

// Creation (birth where the file system keeps it, else the last change) and last change.
bool LocalDates(const std::string& pPath, std::time_t& pCreated, std::time_t& pModified) {
  struct statx info {};
  if (pPath.empty() || statx(AT_FDCWD, pPath.c_str(), 0, STATX_MTIME | STATX_BTIME, &info) != 0) return false;
  pModified = info.stx_mtime.tv_sec;
  pCreated = (info.stx_mask & STATX_BTIME) ? info.stx_btime.tv_sec : pModified;
  return true;
}

std::string JSONText(const json& pValue) { return pValue.dump(-1, ' ', true); }

std::string UploadErrorMessage(const std::string& pBody) {
  TSharePointXml answer(pBody);
  std::string message = answer.Root() ? answer.Text("//m:message") : std::string();
  if (pBody.find(cBlankHint) != std::string::npos)
    message += ". The filename may also not start or end with a blank character, like a space.";
  return message;
}

// The downloaded copy behind a stream, gone with the stream.
class TTemporaryFileStream : public TStream {
public:
  explicit TTemporaryFileStream(int pFile) : fFile(pFile) {}
  ~TTemporaryFileStream() override { close(fFile); }
  int64_t Read(void* pBuffer, int64_t pCount) override {
    for (;;) {
      const ssize_t n = read(fFile, pBuffer, static_cast<size_t>(pCount));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw EOSError::FromErrno(errno);
      return n;
    }
  }

private:
  int fFile;
};

// An open file that is no longer named anywhere: it goes when it is closed.
int AnonymousFile() {
  const char* folder = std::getenv("TMPDIR");
  std::string name = std::string(folder && *folder ? folder : "/tmp") + "/kiv-sharepoint-XXXXXX";
  const int file = mkstemp(name.data());
  if (file < 0) throw EOSError::FromErrno(errno, name);
  unlink(name.c_str());
  return file;
}

class TSharePointContent : public TInterfacedObject, public virtual IStream {
public:
  TSharePointContent(Ref<TSharePointStorageService> pService, Ref<IHierarchicalObject> pObject)
      : fService(std::move(pService)), fObject(std::move(pObject)) {}
  std::unique_ptr<TStream> OpenStream() override {
    const int file = AnonymousFile();
    auto stream = std::make_unique<TTemporaryFileStream>(file);
    fService->DownloadToStream(fObject, WriteAllSink(file));
    if (lseek(file, 0, SEEK_SET) != 0) throw EOSError::FromErrno(errno);
    return stream;
  }

private:
  Ref<TSharePointStorageService> fService;
  Ref<IHierarchicalObject> fObject;
};

class TOpenFile {
public:
  explicit TOpenFile(int pFile) : fFile(pFile) {}
  ~TOpenFile() {
    if (fFile >= 0) close(fFile);
  }
  int Get() const { return fFile; }

private:
  int fFile;
};

} // namespace

void TSharePointStorageService::SetChunkedUploadThreshold(int64_t pBytes) { gChunkedFrom.store(pBytes); }

void TSharePointStorageService::ForgetListItems() {
  std::lock_guard lock(fListLock);
  fLists.clear();
}

// ---- Delete ----------------------------------------------------------------------------------------------

void TSharePointStorageService::Delete(const Ref<IHierarchicalObject>& pObject, bool pNoUndo) {
  if (!pObject) return;
  Authenticate(false);
  const TURL url = ItemURL(pObject->GetFullPath());
  const bool folder = !IsFile(pObject);
  if (url.Path == "/") return;
  const std::string web = GetWebFullURL(folder ? url : WithPath(url, ParentOf(url.Path)));
  const std::string request =
      Base(web) + GetServerRelativeAccessor(url.Path, folder) + (pNoUndo ? std::string() : std::string("/recycle()"));
  std::unique_ptr<TCloudHTTP> client = CreateHTTPClient(request);
  client->SetHeader("IF-MATCH", "*");
  client->SetHeader("X-HTTP-Method", "DELETE");
  const std::string body = ExecuteRequest(UseParameterAlias(request), true, *client, 0, {});
  RaiseHTTPStatusError(client->StatusCode(), client->StatusText(), body);
  ForgetListItems();
}

// ---- Uploads ---------------------------------------------------------------------------------------------

void TSharePointStorageService::Upload(const std::string& pLocalPath, const Ref<IHierarchicalObject>& pTargetFolder,
                                       uint32_t pOptions) {
  if (!pTargetFolder) throw EArgumentException("No folder was given for the upload.");
  Authenticate(false);
  const std::string folder = pTargetFolder->GetFullPath();
  TDebug::Log("Uploading file from: \"" + pLocalPath + "\" to \"" + TURL::StripCredentials(folder) + "\"");
  TOpenFile file(open(pLocalPath.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.Get() < 0) throw EOSError::CreateWithMessage(std::strerror(errno) + std::string(": ") + pLocalPath, 110);
  struct stat info {};
  if (fstat(file.Get(), &info) != 0) throw EOSError::FromErrno(errno, pLocalPath);
  const std::string name = LastOf(pLocalPath);
  if (name.empty()) throw EArgumentException("No file name was provided for the upload.");
  const bool keepDates = (pOptions & cUploadKeepDates) != 0;
  std::time_t folderCreated = 0, folderModified = 0;
  bool folderDates = false;
  if (keepDates) {
    ForceFolder(folder, ParentOf(pLocalPath));
    folderDates = ReadFolderDates(folder, folderCreated, folderModified);
  }
  UploadStream(file.Get(), info.st_size, folder, name, (pOptions & cUploadReplaceExisting) != 0);
  std::time_t created = 0, modified = 0;
  if (!keepDates || !LocalDates(pLocalPath, created, modified)) return;
  SetElementDates(SlashEnded(folder) + name, created, modified, false);
  // The new file changed its folder: the folder gets back the dates it had before.
  if (folderDates) {
    try {
      SetElementDates(folder, folderCreated, folderModified, true);
    } catch (const EOSError& e) {
      TDebug::Log("SharePoint: the dates of " + TURL::StripCredentials(folder) + " stay as they are: " + e.what());
    }
  }
}

bool TSharePointStorageService::ReadFolderDates(const std::string& pFolderURL, std::time_t& pCreated,
                                                std::time_t& pModified) {
  auto seconds = [](TKivFileTime pTime) {
    int64_t value = 0, nanoseconds = 0;
    FileTimeToUnixTime(pTime.Date, value, nanoseconds);
    return static_cast<std::time_t>(value);
  };
  try {
    Ref<TSharepointEnumerator> folder = TSharepointEnumerator::CreateForSingleElement(
        ItemURL(pFolderURL), THierarchicalEnumeratorOptions(), Ref<TSharePointStorageService>(this));
    if (!folder->Next() || !folder->GetCreationDate().IsValid() || !folder->GetLastChangeDate().IsValid()) return false;
    pCreated = seconds(folder->GetCreationDate());
    pModified = seconds(folder->GetLastChangeDate());
    return true;
  } catch (const EOSError& e) {
    TDebug::Log("SharePoint: the dates of " + TURL::StripCredentials(pFolderURL) + " could not be read: " + e.what());
    return false;
  }
}

void TSharePointStorageService::UploadStream(int pFile, int64_t pSize, const std::string& pFolderURL,
                                             const std::string& pFileName, bool pReplace) {
  const TURL folder = ItemURL(pFolderURL);
  const std::string web = GetWebFullURL(folder);
  TDebug::Log("Uploading stream to \"" + TURL::StripCredentials(pFolderURL) + "\", Filename: \"" + pFileName +
              "\", Size: " + std::to_string(pSize));
  const std::string base = Base(web);
  std::unique_ptr<TCloudHTTP> client = CreateHTTPClient(base);
  client->ConnectionTimeout = 300000;
  client->ResponseTimeout = 0;
  const std::string stub = base + GetServerRelativeAccessor(folder.Path, true) +
                           "/Files/AddStubUsingPath(decodedurl='" +
                           TURL::EncodePathWithoutLeadingDelim(DoubledQuotes(pFileName), "&+") + "',overwrite=false)";
  std::string body = ExecuteRequest(UseParameterAlias(stub), true, *client, 0, {});
  if (client->StatusCode() == 404) {
    ForceFolder(folder.AsUrl(), {});
    body = ExecuteRequest(UseParameterAlias(stub), true, *client, 0, {});
  }
  const std::string filePath = (folder.Path == "/" ? std::string() : folder.Path) + "/" + pFileName;
  const int32_t status = client->StatusCode();
  const bool existed = status == 400 && body.find(cFileExists) != std::string::npos;
  // The stub never overwrites, and neither does the content unless the caller chose to replace.
  if (existed && !pReplace) throw EOSError::CreateWithMessage("The file exists already: " + filePath, 183);
  if (status >= 400 && !existed) {
    TSharePointXml answer(body);
    const bool odata = answer.Root() && answer.SelectOne("//m:error");
    if ((status == 401 || status == 500) && odata) RaiseHTTPStatusError(400, UploadErrorMessage(body));
    RaiseHTTPStatusError(status, client->StatusText(), body);
  }
  TDebug::Log("Uploading stream: Folder path and file do exist");
  const std::string fileBase = base + GetServerRelativeAccessor(filePath, false);
  try {
    if (pSize >= gChunkedFrom.load()) UploadInChunks(pFile, pSize, fileBase, *client);
    else UploadInOneRequest(pFile, pSize, fileBase, *client);
    if (client->StatusCode() >= 400) {
      TDebug::Log("Upload failed with code " + std::to_string(client->StatusCode()) + ": " + client->StatusText());
      RaiseHTTPStatusError(client->StatusCode(), client->StatusText());
    }
    // Only a size the server confirms counts: a move deletes its source after this returns.
    TSharePointXml answer(HttpGet(fileBase + "?$select=Length"));
    const std::string length = answer.Root() ? answer.Text("//d:Length") : std::string();
    if (length != std::to_string(pSize))
      throw EOSError::CreateWithMessage("The server did not confirm the size of " + filePath + " (" +
                                            std::to_string(pSize) + " bytes sent, " +
                                            (length.empty() ? std::string("none") : length) + " reported).",
                                        1);
  } catch (...) {
    // The empty stub of a new file would stay as a half file.
    if (!existed) {
      try {
        std::unique_ptr<TCloudHTTP> remover = CreateHTTPClient(fileBase);
        remover->SetHeader("IF-MATCH", "*");
        remover->SetHeader("X-HTTP-Method", "DELETE");
        ExecuteRequest(UseParameterAlias(fileBase), true, *remover, 0, {});
      } catch (const std::exception& e) {
        TDebug::LogMessageAndException("The unfinished upload could not be removed", &e);
      }
    }
    throw;
  }
  ForgetListItems();
}

void TSharePointStorageService::UploadInOneRequest(int pFile, int64_t pSize, const std::string& pFileBase,
                                                   TCloudHTTP& pClient) {
  pClient.SetHeader("X-HTTP-Method", "PUT");
  TRequestBody body;
  body.File = pFile;
  body.Size = pSize;
  ExecuteRequest(UseParameterAlias(pFileBase + "/$value"), true, pClient, 0, {}, &body);
  pClient.SetHeader("X-HTTP-Method", {});
}

void TSharePointStorageService::UploadInChunks(int pFile, int64_t pSize, const std::string& pFileBase,
                                               TCloudHTTP& pClient) {
  const std::string id = NewGuid();
  int64_t position = 0;
  auto send = [&](const std::string& pMethod, int64_t pCount) {
    TRequestBody body;
    body.File = pFile;
    body.Offset = position;
    body.Size = pCount;
    const std::string answer =
        ExecuteRequest(UseParameterAlias(pFileBase + "/" + pMethod), true, pClient, 0, {}, &body);
    const int32_t status = pClient.StatusCode();
    if (status > 399) {
      TDebug::Log("Upload failed with code " + std::to_string(status) + ": " + pClient.StatusText() + " - " + answer);
      RaiseHTTPStatusError(status, pClient.StatusText(), answer);
    }
    position += pCount;
    return answer;
  };
  auto offsetOf = [&](const std::string& pAnswer) {
    static const std::regex number(R"RE(>(\d+)</d:.*Upload>)RE", std::regex::icase);
    std::smatch match;
    if (!std::regex_search(pAnswer, match, number))
      throw EConvertError("The upload session gave no offset: " + pAnswer.substr(0, 200));
    const int64_t offset = std::stoll(match[1].str());
    // Whatever the server holds must be what was sent, or the file would come out wrong.
    if (offset != position)
      throw EOSError::CreateWithMessage("The server holds " + std::to_string(offset) + " bytes of the upload, " +
                                            std::to_string(position) + " were sent.",
                                        1);
    return std::to_string(offset);
  };
  try {
    int64_t count = std::min(pSize, cChunkSize);
    TDebug::Log("Uploading first chunk. Size: " + std::to_string(count));
    std::string offset = offsetOf(send("startupload(uploadId=guid'" + id + "')", count));
    for (count = std::min(pSize - position, cChunkSize); count == cChunkSize;
         count = std::min(pSize - position, cChunkSize)) {
      TDebug::Log("Uploading next chunk. Size: " + std::to_string(count));
      offset = offsetOf(send("continueupload(uploadId=guid'" + id + "',fileOffset=" + offset + ")", count));
    }
    TDebug::Log("Uploading final chunk. Size: " + std::to_string(count));
    send("finishupload(uploadId=guid'" + id + "',fileOffset=" + offset + ")", count);
  } catch (const Exception& e) {
    if (!dynamic_cast<const EConvertError*>(&e) && !dynamic_cast<const EOSError*>(&e) &&
        !dynamic_cast<const ENetException*>(&e))
      throw;
    try {
      TRequestBody none;
      std::unique_ptr<TCloudHTTP> cancel = CreateHTTPClient(pFileBase);
      ExecuteRequest(UseParameterAlias(pFileBase + "/cancelupload(uploadId=guid'" + id + "')"), true, *cancel, 0, {},
                     &none);
    } catch (const std::exception& cancelError) {
      TDebug::LogMessageAndException("The upload session could not be cancelled", &cancelError);
    }
    throw;
  }
}

// ---- Downloads -------------------------------------------------------------------------------------------

void TSharePointStorageService::Download(const Ref<IHierarchicalObject>& pObject, const std::string& pLocalPath) {
  Authenticate(false);
  WriteLocalFileThroughTemporary(pLocalPath, [&](const TBodySink& pSink) { DownloadToStream(pObject, pSink); });
}

void TSharePointStorageService::DownloadToStream(const Ref<IHierarchicalObject>& pObject,
                                                 const std::function<bool(const char*, size_t)>& pSink) {
  Authenticate(false);
  const TURL url = ItemURL(pObject->GetFullPath());
  const std::string web = GetWebFullURL(WithPath(url, ParentOf(url.Path)));
  const std::string request = Base(web) + GetServerRelativeAccessor(url.Path, false) + "/$value";
  std::unique_ptr<TCloudHTTP> client = CreateHTTPClient(request);
  client->ResponseTimeout = 0;
  client->BodySink = pSink;
  const std::string body = ExecuteRequest(request, false, *client, 0, {});
  RaiseHTTPStatusError(client->StatusCode(), client->StatusText(), body);
}

Ref<IStream> TSharePointStorageService::GetStream(const Ref<IHierarchicalObject>& pObject) {
  return Make<TSharePointContent>(Ref<TSharePointStorageService>(this), pObject);
}

// ---- Copy ------------------------------------------------------------------------------------------------

void TSharePointStorageService::Copy(const std::string& pSourcePath, const std::string& pDestinationPath) {
  const TURL source = ItemURL(pSourcePath), target = ItemURL(pDestinationPath);
  if (source.Host != target.Host)
    throw EOSError::CreateWithMessage("Moving files between different hosts is not yet possible. Please create a "
                                      "local copy of the data first.",
                                      1);
  Authenticate(false);
  // Through a file of no name instead of memory, so that a large file fits.
  TOpenFile file(AnonymousFile());
  Ref<IHierarchicalObject> object(Make<THierarchicalBaseDummy>(pSourcePath, nullptr, nullptr));
  DownloadToStream(object, WriteAllSink(file.Get()));
  struct stat info {};
  if (fstat(file.Get(), &info) != 0) throw EOSError::FromErrno(errno);
  TURL folder = target;
  folder.Path = ParentOf(target.Path);
  UploadStream(file.Get(), info.st_size, folder.AsUrl(), LastOf(target.Path), true);
}

// ---- Folders and dates -----------------------------------------------------------------------------------

void TSharePointStorageService::CreateFolder(const std::string& pParentPath, const std::string& pName,
                                             const std::string& pTemplatePath) {
  Authenticate(false);
  const TURL parent = ItemURL(pParentPath);
  const std::string web = GetWebFullURL(parent);
  const std::string path = (parent.Path == "/" ? std::string() : parent.Path) + "/" + pName;
  const std::string request = Base(web) + "folders";
  std::unique_ptr<TCloudHTTP> client = CreateHTTPClient(request);
  client->SetHeader("Content-Type", "application/json;odata=verbose");
  TRequestBody body;
  body.Text = JSONText({{"__metadata", {{"type", "SP.Folder"}}}, {"ServerRelativeUrl", path}});
  const std::string answer = ExecuteRequest(UseParameterAlias(request), true, *client, 0, {}, &body);
  RaiseHTTPStatusError(client->StatusCode(), client->StatusText(), answer);
  std::time_t created = 0, modified = 0;
  if (LocalDates(pTemplatePath, created, modified))
    SetElementDates(WithPath(parent, path).AsUrl(), created, modified, true);
}

void TSharePointStorageService::ForceFolder(const std::string& pFolderURL, const std::string& pLocalFolder) {
  const TURL folder = ItemURL(pFolderURL);
  if (folder.Path == "/") return;
  const std::string parent = WithPath(folder, ParentOf(folder.Path)).AsUrl();
  try {
    CreateFolder(parent, LastOf(folder.Path), pLocalFolder);
  } catch (const EOSError& e) {
    if (e.ErrorCode != 2 || ParentOf(folder.Path) == "/") throw;
    ForceFolder(parent, pLocalFolder.empty() ? std::string() : ParentOf(pLocalFolder));
    CreateFolder(parent, LastOf(folder.Path), pLocalFolder);
  }
}

void TSharePointStorageService::SetElementDates(const std::string& pElementURL, std::time_t pCreated,
                                                std::time_t pModified, bool pIsFolder) {
  const TURL element = ItemURL(pElementURL);
  const std::string web = GetWebFullURL(WithPath(element, ParentOf(element.Path)));
  const std::string request =
      Base(web) + GetServerRelativeAccessor(element.Path, pIsFolder) + "/ListItemAllFields/ValidateUpdateListItem";
  std::unique_ptr<TCloudHTTP> client = CreateHTTPClient(request);
  client->SetHeader("Content-Type", "application/json;odata=verbose");
  // In UTC, so that the dates hold whatever zones the site and this machine are in.
  TRequestBody body;
  body.Text = JSONText({{"formValues", json::array({{{"FieldName", "Created"}, {"FieldValue", UTCText(pCreated)}},
                                                    {{"FieldName", "Modified"}, {"FieldValue", UTCText(pModified)}}})},
                        {"bNewDocumentUpdate", false}});
  const std::string answer = ExecuteRequest(request, true, *client, 0, {}, &body);
  RaiseHTTPStatusError(client->StatusCode(), client->StatusText(), answer);
}

// ---- Rename and move -------------------------------------------------------------------------------------

void TSharePointStorageService::Rename(const Ref<IHierarchicalObject>& pObject, const std::string& pNewName) {
  if (!pObject || pObject->GetObjectName() == pNewName) return;
  Authenticate(false);
  const TURL url = ItemURL(pObject->GetFullPath());
  const bool file = IsFile(pObject);
  const std::string web = GetWebFullURL(file ? WithPath(url, ParentOf(url.Path)) : url);
  const std::string item = Base(web) + GetServerRelativeAccessor(url.Path, !file);
  std::string shownName = pNewName;
  if (pNewName.find('/') != std::string::npos) {
    std::string target = pNewName;
    TURL asURL;
    if (TURL::IsURL(pNewName) && TURL::TryParse(pNewName, asURL)) target = asURL.Path;
    target = TrimmedPath(target);
    ForceFolder(WithPath(url, ParentOf(target)).AsUrl(), {});
    HttpPost(item + "/MoveTo(newurl='" + MoveTarget(target) + "')");
    shownName = LastOf(target);
  } else {
    try {
      const std::string listItem = item + "/ListItemAllFields";
      TSharePointXml answer(HttpGet(listItem + "?$select=category"));
      const std::string type =
          answer.Root() ? TSharePointXml::AttributeOf(answer.SelectOne("//default:category"), "term") : std::string();
      if (type.empty())
        throw EOSError::CreateWithMessage(
            pObject->GetObjectName() + " can not be renamed, as it is not part of a list.", 1);
      std::unique_ptr<TCloudHTTP> client = CreateHTTPClient(listItem);
      client->SetHeader("Content-Type", "application/json;odata=verbose");
      client->SetHeader("IF-MATCH", "*");
      client->SetHeader("X-HTTP-Method", "MERGE");
      TRequestBody body;
      body.Text = JSONText({{"__metadata", {{"type", type}}}, {"Title", pNewName}, {"FileLeafRef", pNewName}});
      const std::string result = ExecuteRequest(listItem, true, *client, 0, {}, &body);
      RaiseHTTPStatusError(client->StatusCode(), client->StatusText(), result);
    } catch (const EOSError& e) {
      TDebug::Log("SharePoint: renaming through the list failed, moving instead: " + std::string(e.what()));
      HttpPost(item + "/MoveTo(newurl='" + MoveTarget(ParentOf(url.Path) + "/" + pNewName) + "')");
    }
  }
  ForgetListItems();
  if (auto setter = QueryObject<IViewTypeSetter>(pObject))
    setter->SetValue(TMetaDataHelper::FromViewType(TViewType::vt_Name), TVariant(shownName));
}

// ---- Existence -------------------------------------------------------------------------------------------

bool TSharePointStorageService::ElementExists(const TURL& pURL, bool pIsFolder) {
  try {
    Authenticate(false);
    TURL url = pURL;
    url.Params.clear();
    url.Path = TrimmedPath(url.Path);
    const std::string web = GetWebFullURL(pIsFolder ? url : WithPath(url, ParentOf(url.Path)));
    TSharePointXml answer(HttpGet(Base(web) + GetServerRelativeAccessor(url.Path, pIsFolder)));
    if (!answer.Root()) return false;
    TXmlNode exists = answer.SelectOne("//d:Exists");
    return exists && TSharePointXml::TextOf(exists) == "true";
  } catch (const EOSError& e) {
    if (e.ErrorCode == 2 || e.ErrorCode == cErrorCancelled) return false;
    TDebug::Log("Considering element as valid, even though error occurred: " + std::string(e.what()) +
                " Object: " + pURL.AsUrl(cWithoutCredentials));
    return true;
  }
}

bool TSharePointStorageService::ObjectExists(const Ref<IHierarchicalObject>& pObject) {
  return pObject && ElementExists(ItemURL(pObject->GetFullPath()), !IsFile(pObject));
}

// ---- The root's commands ---------------------------------------------------------------------------------

namespace {

Ref<TSharePointStorageService> ServiceOf(const Ref<IHierarchicalRoot>& pRoot) {
  Ref<IRemoteStorageServiceProvider> provider = Query<IRemoteStorageServiceProvider>(pRoot);
  if (!provider) return nullptr;
  return Ref<TSharePointStorageService>(
      dynamic_cast<TSharePointStorageService*>(provider->GetRemoteStorageService().Get()));
}

// A sign-in that failed or was cancelled leaves the root no longer live, so that its commands
// are not offered on a site the program cannot reach.
template <class TCall>
auto SignedIn(const Ref<IHierarchicalRoot>& pRoot, TCall pCall) {
  try {
    return pCall();
  } catch (const EOSError& e) {
    if (pRoot && (e.ErrorCode == cErrorCancelled || e.ErrorCode == cErrorNotAuthenticated)) {
      TRootStates states = pRoot->GetState();
      states.Exclude(TRootState::rsLive);
      pRoot->SetState(states);
    }
    throw;
  }
}

bool IsScanTop(const Ref<IHierarchicalObject>& pObject) {
  auto element = Query<IHierarchicalElement>(pObject);
  return element && !element->GetParent();
}

} // namespace

bool TSharepointOperations::IsWriteCommandSupported(const TShellCommand& pCommand,
                                                    const Ref<IHierarchicalObject>& pObject) {
  using A = TShellAction;
  const THierarchicalObjectType type = pObject ? pObject->GetHierarchicalObjectType()
                                               : THierarchicalObjectType::htFolder;
  const bool item = pObject && (type == THierarchicalObjectType::htFile || type == THierarchicalObjectType::htFolder);
  switch (pCommand.fCommand) {
  case A::saCopy:
  case A::saCut: return pObject != nullptr;
  // The site has a recycle bin; the scanned site itself stays.
  case A::saDelete:
  case A::saDeleteNoUndo: return !pObject || (item && !IsScanTop(pObject));
  case A::saRename:
    return (!pObject || type != THierarchicalObjectType::htFileCollection) && !(pObject && IsScanTop(pObject));
  case A::saCreateNewFolder:
  case A::saPaste:
    return !pObject || type == THierarchicalObjectType::htFolder ||
           (pCommand.fCommand == A::saCreateNewFolder && type == THierarchicalObjectType::htFileCollection);
  default: return false;
  }
}

bool TSharepointOperations::ExecuteWriteCommand(const Ref<IHierarchicalObject>& pObject,
                                                const TShellCommand& pCommand) {
  using A = TShellAction;
  const A action = pCommand.fCommand;
  const bool changes = action == A::saDelete || action == A::saDeleteNoUndo || action == A::saRename ||
                       action == A::saCreateNewFolder || (action == A::saCopy && !pCommand.Destination.empty());
  if (!changes || !pObject) return false;
  Ref<TSharePointStorageService> service = ServiceOf(fRoot);
  if (!service) throw EInvalidOperation("A ISharePointStorageService is required to perform operations.");
  if (!IsRootLive())
    throw EInvalidOperation(pCommand.ToString(false) + ": the scan shows a saved state, not the site as it is.");
  SignedIn(fRoot, [&] { service->Authenticate(false); });
  switch (action) {
  case A::saDelete:
  case A::saDeleteNoUndo:
    // Without the user's choice of deleting for good, items go to the site's recycle bin.
    service->Delete(pObject, action == A::saDeleteNoUndo);
    NotifyViaRoot(pObject, TElementOperation::tvoRemove);
    return true;
  case A::saRename:
    if (pCommand.Destination.empty()) throw EOSError::CreateWithPath(123, pCommand.Destination);
    service->Rename(pObject, pCommand.Destination);
    NotifyViaRoot(pObject, pCommand.Destination.find('/') != std::string::npos ? TElementOperation::tvoRemove
                                                                               : TElementOperation::tvoChanged);
    return true;
  case A::saCreateNewFolder:
    if (pObject->GetHierarchicalObjectType() == THierarchicalObjectType::htFile)
      throw EInvalidOperation("Creating a subfolder of a file is not possible.");
    if (pCommand.Destination.empty()) throw EInvalidOperation("A folder needs a name.");
    service->CreateFolder(pObject->GetFullPath(), pCommand.Destination, {});
    NotifyViaRoot(pObject, TElementOperation::tvoChanged);
    return true;
  case A::saCopy:
    // Within the site's host on the server; anywhere else a download.
    if (TURL::IsURL(pCommand.Destination) && !TextStartsWith(pCommand.Destination, "file:"))
      service->Copy(pObject->GetFullPath(), pCommand.Destination);
    else service->Download(pObject, pCommand.Destination);
    return true;
  default: return false;
  }
}

bool TSharepointOperations::CheckIfValid(const Ref<IHierarchicalObject>& pObject) {
  if (Ref<TSharePointStorageService> service = ServiceOf(fRoot))
    return SignedIn(fRoot, [&] { return service->ObjectExists(pObject); });
  return TBaseRootOperations::CheckIfValid(pObject);
}

Ref<IStream> TSharepointOperations::GetStream(const Ref<IHierarchicalObject>& pObject, TStreamRetrieval pOptions) {
  Ref<TSharePointStorageService> service = ServiceOf(fRoot);
  if (!service || !pObject || pObject->GetHierarchicalObjectType() != THierarchicalObjectType::htFile) return nullptr;
  // Previews do not fetch large files.
  if (pOptions == TStreamRetrieval::NoRecall &&
      pObject->GetPlainValue(TMetaDataHelper::FromViewType(TViewType::vt_Size)) > 1048576)
    return nullptr;
  SignedIn(fRoot, [&] { service->Authenticate(false); });
  return service->GetStream(pObject);
}

} // namespace kiv
