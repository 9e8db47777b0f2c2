// The logging facade of library code: one operation per message level, and a richer exception
// text that names the caller, carries the call stack and, for errors that come back from the
// interop layer, the interop exception's own description. Every operation ends in one
// WriteToHandlers of the process-wide message manager; each handler applies its own filter.
#pragma once

#include "lib/core/Kiv.Messages.MessageManager.h"

#include <exception>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kiv {

class TCommonMessageManager : public TMessageManager {
public:
  TCommonMessageManager() = delete;

  // Makes the exception text of every message-manager write the text of this facade.
  static void Install();

  // For an interop error the stored interop exception's text (empty when none is stored);
  // otherwise class name, ": ", message and a blank, then CR LF and the caller's stack line, and
  // for an exception a blank and the whole call stack, each line ended by CR LF.
  static std::string GetExceptionText(const std::exception* pException);
  // The text of the most recent interop exception, left in its store; empty when there is none.
  static void SetInteropExceptionTextProvider(std::function<std::string()> pProvider);

  using TMessageManager::Write;
  static void Write(const std::exception& pException, std::string_view pCategory = {});
  static void Write(std::string_view pMessage, const std::exception* pException, std::string_view pCategory = {});
  static void Write(std::string_view pMessage, std::initializer_list<TFormatArg> pParameters,
                    const std::exception* pException, std::string_view pCategory = {});

  static void WriteDebug(std::string_view pMessage, std::string_view pCategory = {});
  static void WriteDebug(std::string_view pMessage, std::initializer_list<TFormatArg> pParameters,
                         std::string_view pCategory = {});
  static void WriteDebug(const std::exception& pException, std::string_view pCategory = {});
  // An empty message logs the exception's own message.
  static void WriteDebug(std::string_view pMessage, const std::exception& pException, std::string_view pCategory = {});
  static void WriteDebug(std::string_view pMessage, std::initializer_list<TFormatArg> pParameters,
                         const std::exception& pException, std::string_view pCategory = {});

  static void WriteDetail(std::string_view pMessage, std::string_view pCategory = {});
  static void WriteDetail(std::string_view pMessage, std::initializer_list<TFormatArg> pParameters,
                          std::string_view pCategory = {});
  static void WriteInformation(std::string_view pMessage, std::string_view pCategory = {});
  static void WriteInformation(std::string_view pMessage, std::initializer_list<TFormatArg> pParameters,
                               std::string_view pCategory = {});
  static void WriteWarning(std::string_view pMessage, std::string_view pCategory = {});
  static void WriteWarning(std::string_view pMessage, std::initializer_list<TFormatArg> pParameters,
                           std::string_view pCategory = {});

  static void WriteError(std::string_view pMessage, std::string_view pCategory = {});
  static void WriteError(std::string_view pMessage, std::initializer_list<TFormatArg> pParameters,
                         std::string_view pCategory = {});
  static void WriteError(const std::exception& pException, std::string_view pCategory = {});
  static void WriteError(std::string_view pMessage, const std::exception& pException, std::string_view pCategory = {});
  static void WriteError(std::string_view pMessage, std::initializer_list<TFormatArg> pParameters,
                         const std::exception& pException, std::string_view pCategory = {});
};

} // namespace kiv
