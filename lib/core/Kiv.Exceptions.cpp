/*
 * Turns error codes and caught exceptions into readable text and builds the messages of the
 * exception classes. Codes follow one Win32-style vocabulary: Win32ErrorFromErrno maps a system
 * call's errno into it, and SysErrorMessage turns a code into words, through the C library where
 * ErrnoOfCode knows an errno. EOSError::BuildMessage puts the caller's text and path around those
 * words, while RaiseAsOSError wraps some other error classes in an EOSError that keeps the
 * original as inner exception.
 */
#include "lib/core/Kiv.Exceptions.h"

#include "lib/core/Kiv.Resources.h"

#include <cerrno>
#include <cstring>
#include <typeinfo>
#include <unordered_map>

namespace kiv {

// typeid on a polymorphic object yields its dynamic type, so derived classes report their own
// names without overriding this.
std::string Exception::ClassName() const { return DemangledTypeName(typeid(*this)); }

std::string ExceptionClassName(const std::exception& e) { return DemangledTypeName(typeid(e)); }

// An exception_ptr can only be inspected by rethrowing it. Null gives an empty name, and a thrown
// value that is no std::exception gives the general name "Exception".
std::string ExceptionClassName(std::exception_ptr p) {
  if (!p) return {};
  try {
    std::rethrow_exception(p);
  } catch (const std::exception& e) {
    return ExceptionClassName(e);
  } catch (...) {
    return "Exception";
  }
}

std::string ExceptionMessage(std::exception_ptr p) {
  if (!p) return {};
  try {
    std::rethrow_exception(p);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown exception";
  }
}

namespace {

// The errno value a code of the program's error vocabulary stands for; 0 for a code none stands for.
int ErrnoOfCode(uint32_t pCode) {
  // Codes may share an errno, so the mapping cannot be undone: 39 and 112 both become ENOSPC,
  // while Win32ErrorFromErrno turns ENOSPC into 112. The result 0 sends SysErrorMessage on to its
  // own table.
  switch (pCode) {
  case 2:
  case 3: return ENOENT;
  case 5:
  case 65: return EACCES;
  case 6: return EBADF;
  case 8:
  case 14:
  case 1450: return ENOMEM;
  case 15:
  case 1167: return ENXIO;
  case 17: return EXDEV;
  case 19: return EROFS;
  case 23:
  case 1117:
  case 1392: return EIO;
  case 32:
  case 33:
  case 170: return EBUSY;
  case 39:
  case 112: return ENOSPC;
  case 50: return ENOTSUP;
  case 53: return ENETUNREACH;
  case 64: return ECONNRESET;
  case 80:
  case 183: return EEXIST;
  case 87:
  case 123:
  case 161: return EINVAL;
  case 111:
  case 206: return ENAMETOOLONG;
  case 145: return ENOTEMPTY;
  case 223: return EFBIG;
  case 267: return ENOTDIR;
  case 336: return EISDIR;
  case 1223: return ECANCELED;
  case 1460: return ETIMEDOUT;
  case 1921: return ELOOP;
  default: return 0;
  }
}

} // namespace

// Tries the errno text, the table, the code wrapped in an HRESULT, and last a generic sentence.
// For 0x80070005 the first two find nothing, the upper half matches, and the call repeats with 5,
// which reads as EACCES. It repeats once at most, since a masked code has a zero upper half.
std::string SysErrorMessage(uint32_t pCode) {
  // The C library's words, as the tools of this system print them ("No space left on device").
  if (int error = ErrnoOfCode(pCode)) return std::strerror(error);
  // Codes that ErrnoOfCode translates do not get this far, so an entry for one of them would have
  // no effect.
  static const std::unordered_map<uint32_t, const char*> texts = {
      {0, "The operation completed successfully."},
      {1, "Incorrect function."},
      {4, "The system cannot open the file."},
      {13, "The data is invalid."},
      {16, "The directory cannot be removed."},
      {18, "There are no more files."},
      {21, "The device is not ready."},
      {38, "Reached the end of the file."},
      {59, "An unexpected network error occurred."},
      {67, "The network name cannot be found."},
      {68, "The name limit for the local computer network adapter card was exceeded."},
      {82, "The directory or file cannot be created."},
      {110, "The system cannot open the device or file specified."},
      {122, "The data area passed to a system call is too small."},
      {127, "The specified procedure could not be found."},
      {1006, "The volume for a file has been externally altered so that the opened file is no longer valid."},
      {1326, "The user name or password is incorrect."},
      {1244, "The target refused the login, or needs one and none was given (-USERNAME and -PASSWORD give one to "
             "a run without a window)."},
      {1332, "No mapping between account names and security IDs was done."},
      {1337, "The security ID structure is invalid."},
      {2221, "The user name could not be found."},
      {4390, "The file or directory is not a symbolic link."},
      {1920, "The file cannot be accessed by the system."},
      {12002, "The operation timed out"},
      {12005, "The URL is invalid"},
      {12006, "The URL does not use a recognized protocol"},
      {12007, "The server name or address could not be resolved"},
      {12029, "A connection with the server could not be established"},
      {12030, "The connection with the server was terminated abnormally"},
      {12031, "The connection with the server was reset"},
      {12152, "The server returned an invalid or unrecognized response"},
      {0x80004001u, "Not implemented"},
      {0x80004002u, "No such interface supported"},
      {0x80004004u, "Operation aborted"},
      {0x80004005u, "Unspecified error"},
      {0x8000FFFFu, "Catastrophic failure"},
      {0x80310000u, "This volume is locked by disk encryption. Unlock it first."},
  };
  auto it = texts.find(pCode);
  if (it != texts.end()) return it->second;
  // An HRESULT that wraps a system error reads as that error.
  if ((pCode & 0xFFFF0000u) == 0x80070000u) return SysErrorMessage(pCode & 0xFFFF);
  return "System Error.  Code: " + std::to_string(pCode) + ".";
}

// The code chosen here decides the words shown later, and the round trip loses detail:
// ECONNREFUSED becomes 64, which SysErrorMessage reads as ECONNRESET. EOSError::FromErrno leaves
// pParentMissing false, so its ENOENT gives 2.
uint32_t Win32ErrorFromErrno(int pErrno, bool pParentMissing) {
  switch (pErrno) {
  case 0: return 0;
  case ENOENT: return pParentMissing ? 3 : 2;
  case ENOTDIR: return 3;
  case EACCES:
  case EPERM: return 5;
  case EBADF: return 6;
  case ENOMEM: return 8;
  case EEXIST: return 183;
  case ENOTEMPTY: return 145;
  case EBUSY:
  case ETXTBSY: return 32;
  case EXDEV: return 17;
  case ENOSPC:
  case EDQUOT: return 112;
  case ENAMETOOLONG: return 206;
  case ELOOP: return 1921;
  case EROFS: return 19;
  case EINVAL: return 87;
  case ENOTSUP: return 50;
  case EIO: return 1117;
  case EISDIR: return 5;
  case ETIMEDOUT: return 1460;
  case ENXIO:
  case ENODEV: return 1167;
  case EHOSTUNREACH:
  case ENETUNREACH: return 53;
  case ECONNREFUSED:
  case ECONNRESET: return 64;
  case ECANCELED: return 1223;
  case EFBIG: return 223;
  // An errno without a case is reported like EIO, so a failure does not turn into 0, the code for
  // success.
  default: return 1117;
  }
}

std::string LinuxErrorText(uint32_t pCode) { return SysErrorMessage(pCode); }

// Message "Copy failed", code 5 and path "/a" give "Copy failed Permission denied: /a". An empty
// message or path drops its separator too.
std::string EOSError::BuildMessage(std::string_view pMessage, uint32_t pCode, std::string_view pPath) {
  std::string s;
  if (!pMessage.empty()) {
    s = std::string(pMessage) + " " + SysErrorMessage(pCode);
  } else {
    s = SysErrorMessage(pCode);
  }
  if (!pPath.empty()) s += ": " + std::string(pPath);
  return s;
}

std::string GetOSErrorText(EOSError& e) {
  // The text is stored in the caller's exception, so later readers of e see it as well. Codes 0
  // and 1 leave an empty message empty.
  if (e.Message().empty() && e.ErrorCode > 1) e.SetMessage(SysErrorMessage(e.ErrorCode));
  std::string marker = LoadResString("Path") + ":";
  const std::string& m = e.Message();
  auto p = m.find(marker);
  return p == std::string::npos ? m : m.substr(0, p);
}

// pException must not be null, as std::rethrow_exception requires an exception. The rethrow lets
// the catch clauses sort by class, and each ends in wrap, which always throws. An EOSError matches
// no clause and passes through with its own code.
void RaiseAsOSError(std::exception_ptr pException, uint32_t pCode) {
  auto wrap = [&](std::string msg, uint32_t code) {
    EOSError err(std::move(msg), code);
    err.SetInnerException(pException);
    throw err;
  };
  try {
    std::rethrow_exception(pException);
  } catch (const EPrinter& e) {
    wrap(LoadResString("Printer Error") + ": " + e.Message(), pCode);
  } catch (const ENetworkError& e) {
    wrap(e.Message(), pCode);
  } catch (const EConvertError& e) {
    wrap(e.Message(), pCode);
  } catch (const EFileNotFoundException& e) {
    // The class fixes the code from here on and pCode is ignored: 2 for a missing file, 5 for
    // EInOutError.
    wrap(e.Message(), 2);
  } catch (const EInOutError& e) {
    wrap(e.Message(), 5);
  }
  // any other exception left the try block rethrown as it was
  std::rethrow_exception(pException);
}

EKIVTestException::EKIVTestException()
    : Exception(LoadResString("This is a test Exception of") + " " + GetApplicationTitle()) {}

namespace {
// Replaces the first %s by hand, so percent signs in a file name are not read as placeholders. A
// translation without %s comes back without the name.
std::string WithFileName(std::string_view pResource, std::string_view pFileName) {
  std::string m = LoadResString(pResource);
  auto p = m.find("%s");
  if (p != std::string::npos) m.replace(p, 2, pFileName);
  return m;
}
} // namespace

EKIVRequiredFileNotFoundException::EKIVRequiredFileNotFoundException(std::string_view pFileName)
    : EFileNotFoundException(WithFileName("File not found: %s", pFileName)) {}

// The base class makes the standard handler treat this as an expected failure, and RaiseAsOSError
// gives it code 2.
EKIVRequiredFileCorruptedException::EKIVRequiredFileCorruptedException(std::string_view pFileName)
    : EFileNotFoundException(WithFileName("The file could not be validated: %s", pFileName)) {}

EInvalidArgumentValue::EInvalidArgumentValue(std::string_view pParameterName, std::string_view pParameterValue,
                                             std::string_view pError)
    : EInvalidOperation(std::string()) {
  std::string name(pParameterName);
  // Both must be empty for this wording. Name "Size" with only the error "missing" gives: The
  // parameter Size was invalid: ""     (missing).
  if (pParameterValue.empty() && pError.empty()) {
    SetMessage("The parameter " + name + " must not be empty.");
  } else {
    std::string m = "The parameter " + name + " was invalid: \"" + std::string(pParameterValue) + "\"";
    if (!pError.empty()) m += "     (" + std::string(pError) + ")";
    SetMessage(m);
  }
}

EArgumentNilException::EArgumentNilException(std::string_view pParamName)
    : EInvalidArgumentValue("The parameter \"" + std::string(pParamName) + "\" was not assigned.") {}

std::string EUnknownEnumException::BuildMessage(std::string_view pTypeName, std::string_view pValueText) {
  return "Unexpected flag found for enum type " + std::string(pTypeName) + ": " + std::string(pValueText);
}

EDotNetException::EDotNetException(std::string pMsg, std::string pType, std::string pCallStack,
                                   std::string pOriginalCallStack, std::string pSource, std::string pHelpLink)
    : Exception(pMsg), FType(pType), FCallStack(pCallStack), FSourceDLL(std::move(pSource)),
      FHelpLink(std::move(pHelpLink)), fOriginalCallStack(pOriginalCallStack) {
  // The constructor copies these parameters into the members instead of moving them because they
  // are still needed here. what() returns pMsg alone, not this longer report.
  FExceptionMessage = pMsg + "\r\nException Type: \r\n" + pType + "\r\nCallstack: \r\n" + pCallStack + "\r\n\r\n" +
                      pOriginalCallStack;
}

} // namespace kiv
