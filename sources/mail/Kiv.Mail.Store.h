// A PST or OST mail store file read through libpff, never written: its folders, messages and
// attachments as a tree of named entries, a message as an Internet message (.eml) and an
// attachment as its own bytes. The file is opened read-only; one store object serves every scan
// and operation on the file, and its lock keeps the library to one caller at a time.
#pragma once

#include "lib/core/Kiv.Exceptions.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kiv {

// What a store cannot give: a file that is no store, damaged or truncated, a folder or item that
// cannot be read. The message names the file and what failed.
class EMailStoreError : public EOSError {
public:
  using EOSError::EOSError;
};

enum class TMailEntryKind : uint8_t {
  Folder,
  // A message with attachments: a folder holding the message itself and its attachments.
  MessageWithAttachments,
  Message,
  Attachment
};

struct TMailEntry {
  TMailEntryKind Kind = TMailEntryKind::Folder;
  // Unique among the entries of its folder; never holds "/" or NUL, never "." or "..".
  std::string Name;
  int64_t Size = 0;
  // FILETIME values (100 ns since 1601), 0 when the store has none.
  uint64_t Created = 0;
  uint64_t Modified = 0;
  uint64_t Sent = 0;
  uint64_t Received = 0;
  std::string Subject;
  std::string SenderName;
  std::string SenderAddress;
  std::string To;
  std::string Cc;
  std::string MessageClass;
  int32_t AttachmentCount = 0;
  std::string AttachmentNames;
  // Messages and folders: the library's item identifier.
  uint32_t Identifier = 0;
  bool IsFolder() const noexcept {
    return Kind == TMailEntryKind::Folder || Kind == TMailEntryKind::MessageWithAttachments;
  }
};

// The readable part of a folder, and what could not be read of it.
struct TMailListing {
  std::vector<TMailEntry> Entries;
  std::vector<std::string> Errors;
};

class TMailStore {
public:
  // The store of the file, shared while anyone holds it; EMailStoreError when the file cannot be
  // opened as a store.
  static std::shared_ptr<TMailStore> Open(const std::string& pFilePath);
  // A ".pst" or ".ost" name, in any letter case.
  static bool HasStoreExtension(const std::string& pPath);
  // The library's version text, and whether it is at least the one this program was built
  // with (parts compared as numbers). Checked once per process (the source's registration does it
  // at start), the answer kept: EMailStoreError on every call when too old.
  static std::string LibraryVersion();
  static bool IsVersionAtLeast(const std::string& pVersion, const std::string& pMinimum);
  static void CheckLibraryVersion();
  // A name a file may have: no "/", "\", NUL or control characters, not empty, "." or "..".
  static std::string CleanName(const std::string& pName, const std::string& pFallback);

  ~TMailStore();
  TMailStore(const TMailStore&) = delete;
  TMailStore& operator=(const TMailStore&) = delete;

  const std::string& FilePath() const noexcept { return fFilePath; }
  // The entries below the folder path (names from the root down; empty for the store's top).
  // EMailStoreError when the path names nothing of the store or cannot be read at all.
  TMailListing List(const std::vector<std::string>& pPath);
  // The entry the path names; EMailStoreError when there is none.
  TMailEntry Find(const std::vector<std::string>& pPath);
  // A message (or the message of a MessageWithAttachments) as an Internet message; an attachment
  // as its bytes (an attached message as an Internet message too).
  std::string ReadContent(const std::vector<std::string>& pPath);

private:
  explicit TMailStore(std::string pFilePath);
  struct TImpl;
  std::unique_ptr<TImpl> fImpl;
  std::string fFilePath;
  std::mutex fLock;
};

} // namespace kiv
