// The operation log of a file operation and the locked line writer under the undo script.
//
// A log is one line per event: date, time, operation, source, destination and information, each
// followed by the separator (a blank in a text log, the locale's list separator in a ".csv"
// log), and one separator more. Every work item of an operation writes to the same log; whole
// lines are written under a lock, and the open log holds an exclusive flock, so that another
// operation (or another process) meeting it writes to a substitute name instead.
#pragma once

#include "lib/core/Kiv.Core.h"
#include "fileops/engine/types/Kiv.RaziRovorAzidodovir.FileOperationOptions.h"

#include <mutex>
#include <string>

namespace kiv {

class IKivFileOperationLogFile : public virtual IInterface {
public:
  virtual void WriteEntry(bool pWithTime, const std::string& pOperation, const std::string& pSource,
                          const std::string& pDestination, const std::string& pInformation) = 0;
};

class IFileOperationLogFile : public virtual IKivFileOperationLogFile {
public:
  virtual void WriteStart(const TFileOperationOptions& pOptions) = 0;
  virtual void WriteHeader() = 0;
  virtual void WriteCancelled(const std::string& pText) = 0;
  virtual void WriteSummary(const std::string& pAffectedSize, int32_t pAffectedCount, int32_t pFailedCount) = 0;
  virtual void WriteFinished() = 0;
  virtual void Dispose() = 0;
};

class TTextLog : public TInterfacedObject, public virtual IFileOperationLogFile {
public:
  // pFilename becomes the name actually used (a substitute when the file is in use). Raises
  // EOSError when the file cannot be opened or is no regular file.
  TTextLog(std::string& pFilename, bool pAppend);
  ~TTextLog() override;

  void WriteEntry(bool pWithTime, const std::string& pOperation, const std::string& pSource,
                  const std::string& pDestination, const std::string& pInformation) override;
  void WriteStart(const TFileOperationOptions& pOptions) override;
  void WriteHeader() override;
  void WriteCancelled(const std::string& pText) override;
  void WriteSummary(const std::string& pAffectedSize, int32_t pAffectedCount, int32_t pFailedCount) override;
  void WriteFinished() override;
  void Dispose() override;

  // The bytes written.
  int32_t WriteLogLine(const std::string& pText, bool pWithTime);
  const std::string& ListSeparator() const noexcept { return fListSeparator; }

  // pInitialName, or, when a file of that name is held by another writer, a free name with
  // today's date ("ops(19.12.2026).txt", then "ops(19.12.2026)_2.txt"); the user is told.
  static std::string GetUnusedFileName(const std::string& pInitialName, bool pLogFile);
  // Whether another writer holds the file (its exclusive lock cannot be taken).
  static bool IsFileInUse(const std::string& pFileName);

protected:
  // A field as the line shows it.
  virtual std::string Field(const std::string& pText) const { return pText; }

  std::string fListSeparator = " ";

private:
  std::mutex fLock;
  int fHandle = -1;
};

// The same log with the locale's list separator; a field holding the separator, a quote or a
// line break is quoted, so that the file reads back as the same fields.
class TCSVLog : public TTextLog {
public:
  TCSVLog(std::string& pFilename, bool pAppend);

protected:
  std::string Field(const std::string& pText) const override;
};

// Opens the log an operation asks for: placeholders expanded, its folder made, ".csv" as CSV,
// always appended to. A failure asks whether to go on without a log (pGoOn false: give up).
Ref<IFileOperationLogFile> OpenOperationLog(const TFileOperationOptions& pOptions, bool& pGoOn);

// Appends UTF-8 lines to a file; each line is one locked write. The file keeps an exclusive
// flock while it is open.
class TConcurrentStreamWriter : public TInterfacedObject {
public:
  explicit TConcurrentStreamWriter(const std::string& pFileName);
  ~TConcurrentStreamWriter() override;

  void WriteLine();
  void WriteLine(const std::string& pText);
  bool GetAutoFlush() const noexcept { return fAutoFlush; }
  void SetAutoFlush(bool pValue) noexcept { fAutoFlush = pValue; }
  virtual void Dispose();

private:
  void FlushLocked();

  std::mutex fLock;
  int fHandle = -1;
  std::string fBuffer;
  bool fAutoFlush = true;
};

} // namespace kiv
