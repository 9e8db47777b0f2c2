// The handler that appends formatted lines to a log file and keeps the file's size in check:
// once per run, at the first line, an oversized file is backed up (numbered copies) and restarted.
#pragma once

#include "lib/core/Kiv.Messages.MessageHandler.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace kiv {

enum class TFileMessageHandlerModes : uint8_t { fmhmAppend, fmhmOverwrite };

class IFileMessageHandler : public virtual IStringMessageHandler {
public:
  virtual TFileMessageHandlerModes GetAppend() = 0;
  virtual std::string GetFilePath() = 0;
  virtual int32_t GetMaxBakFileCount() = 0;
  virtual int32_t GetMaxFileSize() = 0;
  virtual bool GetPrintHeader() = 0;
  virtual void SetAppend(TFileMessageHandlerModes pAppend) = 0;
  // Expanded to a full path; another path than the current one starts a new file run.
  virtual void SetFilePath(const std::string& pFilePath) = 0;
  // Negative counts are stored as 0.
  virtual void SetMaxBakFileCount(int32_t pMaxBakFileCount) = 0;
  // In MiB; values below 1 are stored as 1.
  virtual void SetMaxFileSize(int32_t pMaxSizeInMB) = 0;
  virtual void SetPrintHeader(bool pPrintHeader) = 0;
};

class TFileMessageHandler : public TAbstractStringMessageHandler, public virtual IFileMessageHandler {
public:
  static constexpr const char* DefaultFileName = "KIVSoftware.log";

  // The file "KIVSoftware.log" in the user's Documents folder, overwritten in each run, 50 MiB,
  // no backups, with a header line.
  TFileMessageHandler();

  TFileMessageHandlerModes GetAppend() override;
  std::string GetFilePath() override;
  int32_t GetMaxBakFileCount() override;
  int32_t GetMaxFileSize() override;
  bool GetPrintHeader() override;
  void SetAppend(TFileMessageHandlerModes pAppend) override;
  void SetFilePath(const std::string& pFilePath) override;
  void SetMaxBakFileCount(int32_t pMaxBakFileCount) override;
  void SetMaxFileSize(int32_t pMaxSizeInMB) override;
  void SetPrintHeader(bool pPrintHeader) override;

protected:
  // Appends one line (CR LF) as UTF-8; a file error goes to the console's error output and the
  // line is dropped, nothing is raised.
  void DoWrite(const std::string& pMessage, const std::string& pExceptionText, TMessageLevel pMessageLevel,
               const std::string& pCategory) override;

private:
  void OpenFile();
  void CheckFileSize();

  std::mutex fFileLock;
  TFileMessageHandlerModes fAppend = TFileMessageHandlerModes::fmhmOverwrite;
  bool fFileClosed = true;
  // A link the rules of shared folders refuse stays refused: said once, then the lines are dropped.
  bool fRefused = false;
  std::string fFilePath;
  int32_t fMaxBakFileCount = 0;
  int32_t fMaxFileSize = 50;
  bool fPrintHeader = true;
};

} // namespace kiv
