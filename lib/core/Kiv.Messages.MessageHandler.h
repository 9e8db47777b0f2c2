// What a log handler is: the message levels, the level and category filter every handler
// applies, and the string handler that turns a message into one line of a configurable format.
#pragma once

#include "lib/core/Kiv.Core.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

// Ordered: a lower value is more important. A handler's level is the least important level it
// still writes; mlSilent as a handler's level writes nothing.
enum class TMessageLevel : uint8_t { mlSilent, mlError, mlWarning, mlInformation, mlDetail, mlDebug };

using TStringList = std::vector<std::string>;

class IMessageHandler : public virtual IInterface {
public:
  // A copy of the handler's categories; an empty list accepts every category.
  virtual TStringList GetCategories() = 0;
  virtual TMessageLevel GetMessageLevel() = 0;
  // The lines are copied, replacing the old list.
  virtual void SetCategories(const TStringList& pCategories) = 0;
  virtual void SetMessageLevel(TMessageLevel pMessageLevel) = 0;
  virtual void Write(const std::string& pMessage, const std::string& pExceptionText, TMessageLevel pMessageLevel,
                     const std::string& pCategory) = 0;
};

class IStringMessageHandler : public virtual IMessageHandler {
public:
  virtual std::string GetMessageFormat() = 0;
  virtual void SetMessageFormat(const std::string& pMessageFormat) = 0;
};

class TAbstractMessageHandler : public TInterfacedObject, public virtual IMessageHandler {
public:
  TStringList GetCategories() override;
  TMessageLevel GetMessageLevel() override { return fMessageLevel.load(); }
  void SetCategories(const TStringList& pCategories) override;
  void SetMessageLevel(TMessageLevel pMessageLevel) override { fMessageLevel.store(pMessageLevel); }
  // Drops messages less important than the handler's level and, when categories are set,
  // messages of other categories (compared ignoring case); passes the rest to DoWrite.
  void Write(const std::string& pMessage, const std::string& pExceptionText, TMessageLevel pMessageLevel,
             const std::string& pCategory) override;

protected:
  virtual void DoWrite(const std::string& pMessage, const std::string& pExceptionText, TMessageLevel pMessageLevel,
                       const std::string& pCategory) = 0;

  // Level and categories change on the main thread while writers on other threads read them.
  std::atomic<TMessageLevel> fMessageLevel{TMessageLevel::mlSilent};
  std::mutex fCategoriesLock;
  TStringList fCategories;
};

class TAbstractStringMessageHandler : public TAbstractMessageHandler, public virtual IStringMessageHandler {
public:
  static constexpr std::string_view DefaultMessageFormat = "%DATE%T%TIME% -- %MESSAGELEVEL% [%CATEGORY%] %MESSAGE%";

  std::string GetMessageFormat() override;
  void SetMessageFormat(const std::string& pMessageFormat) override;

  // The four-letter tag of a level; empty outside the levels.
  static std::string GetLevelTag(TMessageLevel pLevel);

protected:
  // The finished line without a line break: the exception text alone for an empty message,
  // otherwise the format with its placeholders filled, then a blank and the exception text.
  std::string FormatLine(const std::string& pMessage, const std::string& pExceptionText, TMessageLevel pLevel,
                         const std::string& pCategory);

  std::mutex fFormatLock;
  std::string fMessageFormat{DefaultMessageFormat};
};

} // namespace kiv
