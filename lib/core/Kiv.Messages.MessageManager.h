// The program's one logging hub: a process-wide registry of message handlers and the entry point
// through which every part of the program writes log messages. Writers use the class-side
// operations and never hold an instance.
#pragma once

#include "lib/core/Kiv.Core.h"
#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.Messages.MessageHandler.h"

#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

class IMessageManager : public virtual IInterface {
public:
  virtual void ClearHandlers() = 0;
  // Removes the first registration of that handler; nothing when it is absent.
  virtual void DeregisterHandler(const Ref<IMessageHandler>& pLogger) = 0;
  // Appends; a handler registered twice writes every message twice.
  virtual void EnregisterHandler(const Ref<IMessageHandler>& pLogger) = 0;
  virtual void OverwriteHandlersCategories(const TStringList& pCategories) = 0;
  virtual void OverwriteHandlersMessageLevel(TMessageLevel pMessageLevel) = 0;
  virtual void WriteToHandlers(const std::string& pMessage, const std::string& pExceptionText,
                               TMessageLevel pMessageLevel, const std::string& pCategory) = 0;
};

class TMessageManager : public TInterfacedObject, public virtual IMessageManager {
public:
  // The shared instance, created on first use (safe from several threads at once).
  static Ref<IMessageManager> GetInstance();
  // Drops the shared instance and with it the registered handlers (program end).
  static void ReleaseInstance();

  static void Clear();
  static void Enregister(const Ref<IMessageHandler>& pLogger);
  static void Deregister(const Ref<IMessageHandler>& pLogger);
  // Off the main thread these are queued to the main thread and return at once.
  static void OverwriteCategories(const TStringList& pCategories);
  static void OverwriteMessageLevel(TMessageLevel pMessageLevel);

  // Class name, ": " and message; for a COM-style error the code follows. Empty without one.
  static std::string GetExceptionText(const std::exception* pException);
  // The derived manager of the application services describes exceptions its own way (with the
  // call stack); an empty function restores the plain text.
  using TExceptionTextFunction = std::function<std::string(const std::exception*)>;
  static void SetExceptionTextFunction(TExceptionTextFunction pFunction);

  static void Write(std::string_view pMessage, TMessageLevel pMessageLevel, std::string_view pCategory = {});
  // Always at mlDebug. An empty message is replaced by the exception's own message; then the
  // exception must be given (EArgumentNilException otherwise).
  static void Write(std::string_view pMessage, const std::exception* pException, std::string_view pCategory = {});
  // A format that does not fit its parameters raises EConvertError and writes nothing.
  static void Write(std::string_view pMessage, std::initializer_list<TFormatArg> pParameters,
                    TMessageLevel pMessageLevel, std::string_view pCategory = {});
  static void Write(std::string_view pMessage, std::initializer_list<TFormatArg> pParameters,
                    const std::exception* pException, std::string_view pCategory = {});

  void ClearHandlers() override;
  void DeregisterHandler(const Ref<IMessageHandler>& pLogger) override;
  void EnregisterHandler(const Ref<IMessageHandler>& pLogger) override;
  void OverwriteHandlersCategories(const TStringList& pCategories) override;
  void OverwriteHandlersMessageLevel(TMessageLevel pMessageLevel) override;
  // One message at a time to every handler, under the write lock; returns at once, without the
  // lock, when no handler is registered. A handler's exception reaches the writer.
  void WriteToHandlers(const std::string& pMessage, const std::string& pExceptionText, TMessageLevel pMessageLevel,
                       const std::string& pCategory) override;

  size_t HandlerCount();

private:
  using THandlerList = std::vector<Ref<IMessageHandler>>;
  // Registration publishes a new list, so writers on other threads keep iterating the list they
  // took even while handlers come and go.
  std::shared_ptr<const THandlerList> Handlers();
  void Publish(std::shared_ptr<const THandlerList> pList);

  std::mutex fRegistryLock;
  std::shared_ptr<const THandlerList> fHandlers = std::make_shared<THandlerList>();
  std::mutex fWriteLock;
};

} // namespace kiv
