#include "fileops/engine/types/Kiv.RaziRovorAzidodovir.FileOperationOptions.h"

#include "lib/settings/Kiv.DataProtection.h"
#include "lib/core/Kiv.Debug.h"
#include "lib/settings/Kiv.OptionsSerializer.h"

#include <string_view>

namespace kiv {

namespace {

// Offset and length of the password in "scheme://user:password@host/..."; false when the text
// carries none.
bool FindUrlPassword(std::string_view pUrl, size_t& pOffset, size_t& pLength) {
  size_t scheme = pUrl.find("://");
  if (scheme == std::string_view::npos) return false;
  size_t start = scheme + 3;
  size_t end = pUrl.find_first_of("/?#", start);
  std::string_view authority = pUrl.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return false;
  size_t colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos || colon + 1 == at) return false;
  pOffset = start + colon + 1;
  pLength = at - colon - 1;
  return true;
}

// The characters of the protected form that a URL's user information may not hold.
std::string EscapeProtected(std::string_view pText) {
  std::string result;
  for (char c : pText) {
    switch (c) {
    case '+': result += "%2B"; break;
    case '/': result += "%2F"; break;
    case '=': result += "%3D"; break;
    default: result += c;
    }
  }
  return result;
}

std::string UnescapeProtected(std::string_view pText) {
  std::string result;
  for (size_t i = 0; i < pText.size(); ++i) {
    std::string_view rest = pText.substr(i, 3);
    if (rest == "%2B" || rest == "%2b") result += '+';
    else if (rest == "%2F" || rest == "%2f") result += '/';
    else if (rest == "%3D" || rest == "%3d") result += '=';
    else {
      result += pText[i];
      continue;
    }
    i += 2;
  }
  return result;
}

} // namespace

TFileOperationOptions& TFileOperationOptions::Create(const std::string& pDestination, TFileOperationType pOperationType,
                                                     TFileOperationFlags pFlags,
                                                     TFileCollisionBehavior pCollisionBehaviour,
                                                     int32_t pPreserveDirLevel) {
  Destination = pDestination;
  DestinationRoot = nullptr;
  OperationType = pOperationType;
  Flags = pFlags;
  CollisionBehavior = pCollisionBehaviour;
  PreserveDirLevel = pPreserveDirLevel;
  CreateLogFile = false;
  CreateUndoScript = false;
  LogFileName.clear();
  UndoScriptName.clear();
  OriginalDestination.clear();
  DeduplicationRefDrive.clear();
  UseSymLinksForOtherDrives = false;
  DeduplicationLinkType = TLinkType::ltNone;
  DeduplicationAllowDifferentOwnership = false;
  return *this;
}

TFileOperationOptions TFileOperationOptions::NoOperation() {
  TFileOperationOptions result;
  result.Create({}, TFileOperationType::NoOperation, {}, TFileCollisionBehavior::KeepExisting, 0);
  return result;
}

TLinkType TFileOperationOptions::GetLinkType() const {
  if (Flags.Contains(TFileOperationFlag::CreateShortCuts)) return TLinkType::ltShortCut;
  if (Flags.Contains(TFileOperationFlag::CreateLinks)) return TLinkType::ltAuto;
  return TLinkType::ltNone;
}

bool TFileOperationOptions::HasSealedUrlPassword(const std::string& pUrl) {
  size_t offset = 0;
  size_t length = 0;
  return FindUrlPassword(pUrl, offset, length) &&
         TDataProtection::IsProtected(UnescapeProtected(std::string_view(pUrl).substr(offset, length)));
}

std::string TFileOperationOptions::SealUrlPassword(const std::string& pUrl) {
  std::string result = pUrl;
  size_t offset = 0;
  size_t length = 0;
  // Sealing twice would hand the sealed text to the server as the password.
  if (FindUrlPassword(pUrl, offset, length) && !HasSealedUrlPassword(pUrl))
    result.replace(offset, length, EscapeProtected(GetOptionsCryptProvider()->Encrypt(pUrl.substr(offset, length))));
  return result;
}

std::string TFileOperationOptions::OpenUrlPassword(const std::string& pUrl) {
  std::string result = pUrl;
  size_t offset = 0;
  size_t length = 0;
  if (!HasSealedUrlPassword(pUrl) || !FindUrlPassword(pUrl, offset, length)) return result;
  result.replace(offset, length,
                 GetOptionsCryptProvider()->Decrypt(UnescapeProtected(std::string_view(pUrl).substr(offset, length))));
  return result;
}

std::string TFileOperationOptions::StripUrlCredentials(const std::string& pUrl, bool pKeepUserName) {
  size_t scheme = pUrl.find("://");
  if (scheme == std::string::npos) return pUrl;
  size_t start = scheme + 3;
  size_t end = pUrl.find_first_of("/?#", start);
  if (end == std::string::npos) end = pUrl.size();
  size_t at = pUrl.rfind('@', end);
  if (at == std::string::npos || at < start) return pUrl;
  std::string user = pUrl.substr(start, at - start);
  user = user.substr(0, user.find(':'));
  std::string result = pUrl.substr(0, start);
  if (pKeepUserName && !user.empty()) result += user + "@";
  return result + pUrl.substr(at + 1);
}

TFileOperationOptions TFileOperationOptions::ToStoredForm() const {
  TFileOperationOptions stored = *this;
  stored.Destination = SealUrlPassword(Destination);
  return stored;
}

TFileOperationOptions TFileOperationOptions::FromStoredForm(const TFileOperationOptions& pStored) {
  TFileOperationOptions result = pStored;
  try {
    result.Destination = OpenUrlPassword(pStored.Destination);
  } catch (const EOSError& e) {
    // Another user's or another machine's secret: the destination is kept without it.
    TDebug::LogMessageAndException("The password of the last file-operation destination cannot be read.", &e);
    size_t offset = 0;
    size_t length = 0;
    if (FindUrlPassword(pStored.Destination, offset, length)) result.Destination.erase(offset - 1, length + 1);
  }
  return result;
}

void TFileOperationOptions::DeclareFields(TRttiRecordBuilder<TFileOperationOptions>& b) {
  using R = TFileOperationOptions;
  b.Field("Destination", &R::Destination)
      .Field("OperationType", &R::OperationType)
      .Field("Flags", &R::Flags)
      .Field("ExtendedProtocols", &R::ExtendedProtocols)
      .Field("CollisionBehavior", &R::CollisionBehavior)
      .Field("LockIsNeeded", &R::LockIsNeeded)
      .Field("PreserveDirLevel", &R::PreserveDirLevel)
      .Field("CreateLogFile", &R::CreateLogFile)
      .Field("CreateUndoScript", &R::CreateUndoScript)
      .Field("UseSymLinksForOtherDrives", &R::UseSymLinksForOtherDrives)
      .Field("DeduplicationLinkType", &R::DeduplicationLinkType)
      .Field("DeduplicationRefDrive", &R::DeduplicationRefDrive)
      .Field("DeduplicationAllowDifferentOwnership", &R::DeduplicationAllowDifferentOwnership)
      .Field("LogFileName", &R::LogFileName)
      .Field("UndoScriptName", &R::UndoScriptName)
      .Field("OriginalDestination", &R::OriginalDestination);
}

} // namespace kiv
