// The undo script of a move or copy: a POSIX sh script that moves every moved file back and
// removes every copy. Each path is single-quoted, which keeps every byte but the quote itself
// (written '\''), line breaks included, so a command may span lines; a file is moved back only
// with "mv -n" (an item that took the old name meanwhile is kept), a copy is removed only while it
// still equals its source. Each entry is written to the file as it is made. Several operations
// may append to one script, each as a section of its own.
#pragma once

#include "fileops/engine/Kiv.FileOperations.Logs.h"
#include "lib/io/Kiv.IO.Files.h"

#include <string>

namespace kiv {

class IUndoStreamWriter : public virtual IInterface {
public:
  virtual void AddTitle() = 0;
  virtual void AddHeader() = 0;
  virtual void AddFooter() = 0;
  // The copy pDestination of pSource goes, while it is still equal to pSource.
  virtual void WriteDeleteOperation(const std::string& pDestination, const std::string& pSource) = 0;
  // The file moved from pSource to pDestination goes back; pLinkType is the link left at pSource.
  virtual void WriteMoveOperation(const std::string& pSource, const std::string& pDestination, TLinkType pLinkType) = 0;
  // A folder the move took away is made again.
  virtual void WriteFolderOperation(const std::string& pSource) = 0;
  virtual void DisposeWriter() = 0;
};

class TFileOperationsUndoStreamWriter : public TConcurrentStreamWriter, public virtual IUndoStreamWriter {
public:
  // pOperation names the operation the script undoes in its title ("move", "copy").
  explicit TFileOperationsUndoStreamWriter(const std::string& pFileName, std::string pOperation = "move")
      : TConcurrentStreamWriter(pFileName), fOperation(std::move(pOperation)) {}

  void AddTitle() override;
  void AddHeader() override;
  void AddFooter() override;
  void WriteDeleteOperation(const std::string& pDestination, const std::string& pSource) override;
  void WriteMoveOperation(const std::string& pSource, const std::string& pDestination, TLinkType pLinkType) override;
  void WriteFolderOperation(const std::string& pSource) override;
  void DisposeWriter() override { Dispose(); }

  // 'text' with every ' written as '\''.
  static std::string Quote(const std::string& pText);

private:
  std::string fOperation;
};

// Opens the undo script a move or copy asks for; an existing script is appended to or replaced
// as the user answers. pGoOn false: the user gave the operation up.
Ref<IUndoStreamWriter> OpenUndoScript(const TFileOperationOptions& pOptions, bool& pGoOn);

} // namespace kiv
