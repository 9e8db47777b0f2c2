// Zipping and unzipping files. Extraction takes no entry that could land outside the target
// folder: names with a ".." part, absolute names, drive names and symbolic links refuse the whole
// archive before anything is written. Archives and extracted files are written beside their
// place and renamed once complete.
#pragma once

#include "lib/core/Kiv.ByteStreams.h"
#include "lib/io/Kiv.Zip.Interfaces.h"
#include "lib/io/Kiv.ZipDirectory.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct zip;

namespace kiv {

// A relative name without ".." parts.
bool IsSafeZipEntryName(std::string_view pName);
// The entry was stored from a symbolic link (Unix host, link mode).
bool IsZipLinkEntry(struct zip* pArchive, uint64_t pIndex);

// True when every file became an entry: with pKeepFolders under its path without the drive
// ("X\a\f.txt" with pReplaceDriveCharacters, else "a/f.txt"), otherwise under its name.
bool ZipFiles(const std::vector<std::string>& pFilePaths, std::string_view pZipPath, bool pKeepFolders,
              bool pReplaceDriveCharacters);
// EOSError 13 for an archive with an unsafe entry; errors of the archive pass as EOSError.
void ExtractAllFromZip(std::string_view pZipPath, std::string_view pTargetFolder, bool pCreateSubfolders);
// The first entry (archive order) whose name part is pEntryName, ignoring case; the extracted
// file's path. EOSError 110 when the archive cannot be opened, 13 when the entry cannot be read
// or is unsafe, 2 when there is none.
std::string ExtractFileFromZip(std::string_view pZipPath, std::string_view pTargetFolder, std::string_view pEntryName,
                               bool pKeepFolders);
// The file or folder (everything below it) as an archive, named from the folder that holds it:
// folders as folder entries, symbolic links as links (not followed), files with their modes;
// devices, sockets and pipes are left out. Written beside pZipPath and renamed there only when
// complete, never over an archive of that name; EOSError 82 when it cannot be made.
void ZipTree(std::string_view pPath, std::string_view pZipPath);
// Through the registered implementation; nullptr when the path names no entry of a ZIP file.
std::unique_ptr<TStream> OpenZipEntryStream(std::string_view pPath);
// Through the registered implementation, else ZipFiles (EInvalidOperation above 4 GiB - 1).
bool ZipSingleFile(std::string_view pSourceFile, std::string_view pZipFile);
// Zips the file into pZipFile (the file's path + ".zip" when empty), compares the entry with the
// file and only then deletes the file. An existing archive is replaced only by a complete one.
bool MoveFileIntoZip(std::string_view pSourceFile, std::string_view pZipFile = {});

// An archive held in memory, for packages (Office Open XML) that are read and rewritten whole.
struct TZipMemoryEntry {
  std::string Name;
  std::string Data;
  // When not -1, the entry's bytes are those of this open file from its start instead of Data
  // (a part too large to hold in memory); the caller keeps it open until the archive is written.
  int SourceFd = -1;
};
// Every file entry in archive order (folder entries left out). EOSError 110 when the archive
// cannot be opened, 13 for an unsafe name, an entry that cannot be read, or an entry or a total
// beyond pMaxTotalSize (a package that would not fit in memory, or a ZIP bomb).
std::vector<TZipMemoryEntry> ReadZipEntries(std::string_view pZipPath, uint64_t pMaxTotalSize);
// Writes the entries, deflated and in their order, to a file beside pZipPath and renames it over
// pZipPath once complete; EOSError when that fails, and pZipPath stays as it was.
void WriteZipEntries(std::string_view pZipPath, const std::vector<TZipMemoryEntry>& pEntries);

// An archive held as bytes by the caller (a document package handed over as its content); the
// bytes must outlive the object. A damaged archive leaves it closed.
class TZipBytesArchive {
public:
  explicit TZipBytesArchive(const std::string& pBytes);
  ~TZipBytesArchive();
  TZipBytesArchive(const TZipBytesArchive&) = delete;
  TZipBytesArchive& operator=(const TZipBytesArchive&) = delete;

  bool IsOpen() const noexcept { return fArchive != nullptr; }
  bool Has(const std::string& pName) const;
  // Every entry name in archive order.
  std::vector<std::string> Names() const;
  // The entry's bytes: EOSError 2 without it, 223 when it is larger than pMaxSize, 13 when it is
  // damaged.
  std::string Read(const std::string& pName, uint64_t pMaxSize) const;

private:
  struct zip* fArchive = nullptr;
};

// The registrable implementation over libzip.
class TKivZipFile : public TInterfacedObject, public virtual IKivZipFile {
public:
  explicit TKivZipFile(std::string pZipFilePath);
  ~TKivZipFile() override;
  void Dispose() override;
  std::unique_ptr<TStream> OpenStream(std::string_view pEntryPath) override;
  // A path that does not exist and runs through a ZIP file ("/a/b.zip/inner/f.txt") is copied
  // from that archive (AddFromZip).
  void AddFile(std::string_view pFilePath, std::string_view pEntryName) override;

  // Every entry name in archive order, then each folder the names only imply, once: an archive
  // holding only "a/b/c.txt" lists "a/b/c.txt", "a/" and "a/b/". Folder names end in "/".
  std::vector<std::string> GetFileNames();
  // A folder entry, and any name the archive does not hold (a folder its names imply); false for
  // a file entry.
  bool IsFolderByName(std::string_view pName);
  // The first entry of exactly that name; -1 when there is none.
  int64_t FindFile(std::string_view pName);
  // The entry's modification time in seconds since 1970; for a folder the names only imply, that
  // of the newest entry below it; -1 without either.
  int64_t GetModificationTime(std::string_view pName);
  // The entry's own comment; empty without one and for a folder the names only imply.
  std::string GetFileComment(std::string_view pName);
  // The entry pSourceEntry of the archive pSourceZip (which may be this one) as pTargetEntry here;
  // a folder (an entry of its own or implied) with everything below it, under pTargetEntry/. The
  // compressed bytes are copied as they are, with the attributes and the comment. EOSError 2
  // without the entry, 1244 for an encrypted one, 13 for a name that could leave its folder.
  void AddFromZip(std::string_view pSourceZip, std::string_view pSourceEntry, std::string_view pTargetEntry);
  std::shared_ptr<const TZipDirectory> GetDirectory() override;
  void ExtractEntry(std::string_view pEntryPath, std::string_view pLocalFile) override;
  // A folder entry ("parent/name/", directory bit set) for each level the archive lacks.
  void AddFolder(std::string_view pName, std::string_view pParent) override;
  // The entry of exactly that name; for a folder ("docs/") everything below it too. Names are
  // never matched by their beginning alone: "doc" leaves "docs/" and "document.txt".
  void Delete(std::string_view pEntryPath) override;
  // Gives the entry (a folder: it and everything below it) the new last name, in its folder.
  // EOSError 183 when the new name is taken, 2 when there is no such entry.
  void Rename(std::string_view pEntryPath, std::string_view pNewName) override;
  // The entries whose names match pMask (fnmatch; empty: all) below pTargetFolder, folders made.
  // Nothing is written when an entry could leave the folder ("..", absolute names, links); every
  // file is opened below the folder without following links, written beside its place and
  // renamed. Of two entries of one name the first is extracted, as a lookup finds it.
  void Extract(std::string_view pTargetFolder, std::string_view pMask = {}) override;
  // The names (of pEntries: entry name, file path) whose entries, read back from the saved
  // archive with their CRCs checked, differ from their files now; all of them when the archive
  // cannot be read.
  std::vector<std::string> EntriesDifferingFromFiles(const std::vector<std::pair<std::string, std::string>>& pEntries);
  // Makes it the default implementation.
  static void Register();

private:
  struct zip* Archive(bool pForWriting);
  // The open archive, else the file read (a new archive when there is no file).
  struct zip* Current();
  void ReleaseSources();
  std::string fPath;
  struct zip* fArchive = nullptr;
  // The archives entries are copied from, open until this one is saved.
  std::vector<struct zip*> fSources;
  bool fWriting = false;
  std::mutex fDirectoryLock;
  std::shared_ptr<const TZipDirectory> fDirectory;
};

} // namespace kiv
