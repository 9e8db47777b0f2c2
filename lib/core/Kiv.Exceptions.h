// The program's exception classes and the builders of operating-system errors.
#pragma once

#include "lib/core/Kiv.TypeNames.h"

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <type_traits>

namespace kiv {

class Exception : public std::exception {
public:
  explicit Exception(std::string pMessage = {}) : fMessage(std::move(pMessage)) {}
  Exception(const Exception&) = default;
  Exception& operator=(const Exception&) = default;
  ~Exception() override = default;

  const std::string& Message() const noexcept { return fMessage; }
  void SetMessage(std::string pMessage) { fMessage = std::move(pMessage); }
  const char* what() const noexcept override { return fMessage.c_str(); }
  // The declared class name, e.g. "EInvalidArgumentValue".
  std::string ClassName() const;

  std::exception_ptr InnerException() const noexcept { return fInner; }
  void SetInnerException(std::exception_ptr p) noexcept { fInner = std::move(p); }

private:
  std::string fMessage;
  std::exception_ptr fInner;
};

// Declared class name and message of any caught exception.
std::string ExceptionClassName(const std::exception& e);
std::string ExceptionClassName(std::exception_ptr p);
std::string ExceptionMessage(std::exception_ptr p);

#define KIV_DECLARE_EXCEPTION(Name, Base)                                                          \
  class Name : public Base {                                                                       \
  public:                                                                                          \
    using Base::Base;                                                                              \
  };

// Classes the run-time library would supply.
KIV_DECLARE_EXCEPTION(EInvalidOperation, Exception)
KIV_DECLARE_EXCEPTION(EArgumentException, Exception)
KIV_DECLARE_EXCEPTION(EArgumentOutOfRangeException, EArgumentException)
KIV_DECLARE_EXCEPTION(EConvertError, Exception)
KIV_DECLARE_EXCEPTION(EInvalidCast, Exception)
KIV_DECLARE_EXCEPTION(ENotSupportedException, Exception)
KIV_DECLARE_EXCEPTION(EAbort, Exception)
KIV_DECLARE_EXCEPTION(EPrinter, Exception)
KIV_DECLARE_EXCEPTION(ENetworkError, Exception)
KIV_DECLARE_EXCEPTION(EFileNotFoundException, Exception)
KIV_DECLARE_EXCEPTION(EInOutError, Exception)

// The text of a code of the program's error vocabulary: the C library's text (strerror) of the
// errno value the code stands for ("No space left on device" for 112), else a text of its own.
std::string SysErrorMessage(uint32_t pCode);
// Win32 code for an errno value; ENOENT maps to 3 when the parent folder is missing.
uint32_t Win32ErrorFromErrno(int pErrno, bool pParentMissing = false);
// The same text as SysErrorMessage ("Permission denied" for 5), kept for its callers.
std::string LinuxErrorText(uint32_t pCode);

class EOSError : public Exception {
public:
  explicit EOSError(std::string pMessage = {}, uint32_t pCode = 0)
      : Exception(std::move(pMessage)), ErrorCode(pCode) {}

  uint32_t ErrorCode;

  template <class E = EOSError>
  static E CreateWithMessageCodeAndPath(std::string_view pMessage, uint32_t pCode, std::string_view pPath) {
    static_assert(std::is_base_of_v<EOSError, E>);
    return E(BuildMessage(pMessage, pCode, pPath), pCode);
  }
  template <class E = EOSError>
  static E CreateWithPath(uint32_t pCode, std::string_view pPath) {
    return CreateWithMessageCodeAndPath<E>({}, pCode, pPath);
  }
  // Only the low 16 bits count, so an HRESULT that wraps a system error yields that error.
  template <class E = EOSError>
  static E CreateWithCode(uint32_t pCode) {
    return CreateWithPath<E>(pCode & 0xFFFF, {});
  }
  template <class E = EOSError>
  static E CreateWithMessage(std::string_view pMessage, uint32_t pCode) {
    if (pMessage.empty()) return CreateWithPath<E>(pCode, {});
    return E(std::string(pMessage), pCode);
  }
  // From the calling thread's errno after a failed system call on pPath.
  template <class E = EOSError>
  static E FromErrno(int pErrno, std::string_view pPath = {}, std::string_view pMessage = {}) {
    return CreateWithMessageCodeAndPath<E>(pMessage, Win32ErrorFromErrno(pErrno), pPath);
  }

  static std::string BuildMessage(std::string_view pMessage, uint32_t pCode, std::string_view pPath);
};

// The message of an operating-system error without its trailing path.
std::string GetOSErrorText(EOSError& e);

// Re-raises network, printer, conversion, file-not-found and input/output errors as EOSError
// with the caught exception as inner exception; anything else is raised again unchanged.
[[noreturn]] void RaiseAsOSError(std::exception_ptr pException, uint32_t pCode);

class EOleSysError : public Exception {
public:
  EOleSysError(std::string pMessage, int32_t pErrorCode, int pHelpContext = 0)
      : Exception(std::move(pMessage)), ErrorCode(pErrorCode), HelpContext(pHelpContext) {}
  int32_t ErrorCode;
  int HelpContext;
};

class EKIVTestException : public Exception {
public:
  EKIVTestException();
};

class EKIVRequiredFileNotFoundException : public EFileNotFoundException {
public:
  explicit EKIVRequiredFileNotFoundException(std::string_view pFileName);
};

class EKIVRequiredFileCorruptedException : public EFileNotFoundException {
public:
  explicit EKIVRequiredFileCorruptedException(std::string_view pFileName);
};

KIV_DECLARE_EXCEPTION(EInsufficientNetFrameworkError, EOleSysError)

class EInvalidArgumentValue : public EInvalidOperation {
public:
  explicit EInvalidArgumentValue(std::string pMessage) : EInvalidOperation(std::move(pMessage)) {}
  EInvalidArgumentValue(std::string_view pParameterName, std::string_view pParameterValue, std::string_view pError);
};

KIV_DECLARE_EXCEPTION(EInvalidMailSettings, EInvalidArgumentValue)

class EArgumentNilException : public EInvalidArgumentValue {
public:
  explicit EArgumentNilException(std::string_view pParamName);
};

class ENotImplemented : public Exception {
public:
  ENotImplemented() : Exception("Not implemented.") {}
  using Exception::Exception;
};

class EUnknownEnumException : public EInvalidOperation {
public:
  using EInvalidOperation::EInvalidOperation;

  // For the default branch of a case distinction: "Unexpected flag found for enum type %s: %s".
  template <class T>
  static EUnknownEnumException Create(const T& pValue) {
    std::string valueText;
    if constexpr (std::is_enum_v<T>) {
      std::string_view name = EnumName(pValue);
      valueText = name.empty() ? std::to_string(static_cast<long long>(pValue)) : std::string(name);
    } else {
      (void)pValue;
      valueText = "Supplied value was not an enum!";
    }
    return EUnknownEnumException(BuildMessage(TypeName<T>(), valueText));
  }

  static std::string BuildMessage(std::string_view pTypeName, std::string_view pValueText);
};

KIV_DECLARE_EXCEPTION(EUnknownValueException, EInvalidOperation)

class EDotNetException : public Exception {
public:
  EDotNetException(std::string pMsg, std::string pType, std::string pCallStack, std::string pOriginalCallStack,
                   std::string pSource, std::string pHelpLink);
  std::string FType;
  std::string FExceptionMessage;
  std::string FCallStack;
  std::string FSourceDLL;
  std::string FHelpLink;
  std::string fOriginalCallStack;
};

KIV_DECLARE_EXCEPTION(EThresholdError, EOSError)
KIV_DECLARE_EXCEPTION(EApplicationTerminated, EInvalidOperation)
KIV_DECLARE_EXCEPTION(EFileSecurityError, EOSError)
KIV_DECLARE_EXCEPTION(EFileSecurityRecieveError, EFileSecurityError)
KIV_DECLARE_EXCEPTION(EFileSecurityApplyError, EFileSecurityError)

} // namespace kiv
