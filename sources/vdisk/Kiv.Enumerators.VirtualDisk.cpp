#include "sources/vdisk/Kiv.Enumerators.VirtualDisk.h"

#include "lib/core/Kiv.StringUtils.h"
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "scan/enumerators/ntfs/Kiv.Enumerators.NTFS.h"
#include "scan/enumerators/ntfs/Kiv.NTFS.FileSystem.h"
#include "scan/engine/Vastmere.FileSystem.Root.h"
#include "lib/settings/Kiv.ServiceLocator.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

namespace kiv {

namespace {

using V = TViewType;
TMetaData DiskVT(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

// A general failure: the scan shows the message itself, which says more than a system error's
// text would.
constexpr uint32_t ErrorDiskStructure = 1;

EOSError DiskError(const std::string& pMessage) { return EOSError(pMessage, ErrorDiskStructure); }

TKivFileTime TimeOf(const struct timespec& pTime) {
  return TKivFileTime::FromUnixTime(pTime.tv_sec, uint32_t(pTime.tv_nsec));
}

// A volume of the image as the MFT reader reads it.
class TVolumeRangeReader : public TInterfacedObject, public virtual IMftVolumeReader {
public:
  // pOffset and pLength are bytes within the image. The shared pointer keeps the image open for as
  // long as this reader is held, even after the listing that made it opens another.
  TVolumeRangeReader(std::shared_ptr<TDiskImage> pDisk, int64_t pOffset, int64_t pLength)
      : fDisk(std::move(pDisk)), fOffset(pOffset), fLength(pLength) {}
  int64_t GetLength() override { return fLength; }
  bool ReadAt(int64_t pOffset, size_t pLength, uint8_t* pBuffer) override {
    // Compares with the space left instead of adding offset and length, which could overflow. With
    // fLength 1000, 200 bytes at 900 are refused because only 100 remain; without this check the
    // read would run into the next partition.
    if (pOffset < 0 || pOffset > fLength || static_cast<int64_t>(pLength) > fLength - pOffset) return false;
    return fDisk->Read(fOffset + pOffset, pLength, pBuffer);
  }

private:
  std::shared_ptr<TDiskImage> fDisk;
  int64_t fOffset, fLength;
};

// Stands for a volume that cannot be listed: its folder shows the reason.
class TVolumeErrorEnumerator : public TPathNotFoundEnumerator {
public:
  TVolumeErrorEnumerator(std::string pPath, std::string pMessage, uint32_t pCode)
      : TPathNotFoundEnumerator(std::move(pPath), pCode), fMessage(std::move(pMessage)) {}
  // Throws on every call, so the volume shows as an error and is never mistaken for an empty
  // folder.
  bool Next() override { throw EOSError(fMessage, fErrorCode); }
  std::string GetProtocolPrefix() override { return TVirtualDiskEnumerator::ProtocolPrefix(); }

private:
  std::string fMessage;
};

// ---- ISO 9660 volumes through libarchive --------------------------------------------------------

struct TTreeEntry {
  // One path component without slashes; empty for the top folder.
  std::string Name;
  bool Folder = false;
  // Stays 0 for folders, hard links and anything else that is not a regular file.
  int64_t Size = 0;
  TKivFileTime Modified, Accessed, Created;
  // Indexes into TTree::Entries. Pointers would dangle, since that vector moves its entries as it
  // grows.
  std::vector<size_t> Children;
};

struct TTree {
  // Entry 0 is the volume's top folder.
  std::vector<TTreeEntry> Entries;
};

// State shared by the three libarchive callbacks. Position counts from the start of the volume,
// not of the image, and the callbacks keep it between 0 and Length. Buffer is reused, so a block
// handed out lasts only until the next read.
struct TArchiveSource {
  std::shared_ptr<TDiskImage> Disk;
  int64_t Offset = 0, Length = 0, Position = 0;
  std::vector<uint8_t> Buffer = std::vector<uint8_t>(64 * 1024);
};

la_ssize_t ArchiveRead(struct archive* pArchive, void* pData, const void** pBuffer) {
  auto* source = static_cast<TArchiveSource*>(pData);
  int64_t left = source->Length - source->Position;
  // A volume of 100000 bytes is delivered as 65536, then 34464, then 0, which libarchive takes as
  // the end of the data.
  size_t chunk = size_t(std::clamp<int64_t>(left, 0, int64_t(source->Buffer.size())));
  if (chunk == 0) return 0;
  if (!source->Disk->Read(source->Offset + source->Position, chunk, source->Buffer.data())) {
    // Puts the image's own reason into the archive, where the fail helper of ReadIsoTree picks it
    // up. Position has not moved at this point.
    archive_set_error(pArchive, EIO, "%s", source->Disk->LastError().c_str());
    return -1;
  }
  source->Position += int64_t(chunk);
  *pBuffer = source->Buffer.data();
  return la_ssize_t(chunk);
}

la_int64_t ArchiveSeek(struct archive*, void* pData, la_int64_t pOffset, int pWhence) {
  auto* source = static_cast<TArchiveSource*>(pData);
  // Whatever is neither SEEK_SET nor SEEK_CUR counts from the end: with Length 10240, an offset of
  // -2048 leads to 8192.
  int64_t base = pWhence == SEEK_SET ? 0 : pWhence == SEEK_CUR ? source->Position : source->Length;
  int64_t target = base + pOffset;
  // The end itself is a valid target, where the next read returns 0. A refused seek leaves
  // Position as it was.
  if (target < 0 || target > source->Length) return ARCHIVE_FATAL;
  source->Position = target;
  return target;
}

// May skip less than was asked, and nothing for a negative request; libarchive reads past whatever
// remains.
la_int64_t ArchiveSkip(struct archive*, void* pData, la_int64_t pRequest) {
  auto* source = static_cast<TArchiveSource*>(pData);
  int64_t step = std::clamp<int64_t>(pRequest, 0, source->Length - source->Position);
  source->Position += step;
  return step;
}

// Drops empty and "." parts, so "./docs//a.txt" gives "docs" and "a.txt". ".." is kept on purpose,
// so that the caller can recognise such a name and leave it out.
std::vector<std::string> SplitEntryName(std::string_view pName) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= pName.size()) {
    size_t end = std::min(pName.find('/', start), pName.size());
    std::string_view part = pName.substr(start, end - start);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
  }
  return parts;
}

// The files and folders of the ISO 9660 volume; EOSError when libarchive cannot read it.
std::shared_ptr<const TTree> ReadIsoTree(std::shared_ptr<TDiskImage> pDisk, int64_t pOffset, int64_t pLength,
                                         const std::string& pPath) {
  // Declared before the archive so that it is destroyed after it: libarchive holds a plain pointer
  // to this local until it is freed.
  TArchiveSource source{std::move(pDisk), pOffset, pLength, 0};
  std::unique_ptr<struct archive, int (*)(struct archive*)> archive(archive_read_new(), archive_read_free);
  archive_read_support_format_iso9660(archive.get());
  archive_read_set_callback_data(archive.get(), &source);
  archive_read_set_read_callback(archive.get(), ArchiveRead);
  archive_read_set_seek_callback(archive.get(), ArchiveSeek);
  archive_read_set_skip_callback(archive.get(), ArchiveSkip);
  // Only builds the error; the caller throws it. The reason is copied into the message while the
  // archive still exists, and a general text replaces it when libarchive gives none.
  auto fail = [&](const char* pWhat) {
    const char* reason = archive_error_string(archive.get());
    return DiskError(std::string(pWhat) + " " + pPath + ": " + (reason ? reason : "damaged ISO 9660 volume"));
  };
  if (archive_read_open1(archive.get()) != ARCHIVE_OK) throw fail("Cannot open the ISO 9660 volume");
  auto tree = std::make_shared<TTree>();
  // The top folder must exist first, because folderOf starts every path at index 0.
  tree->Entries.emplace_back().Folder = true;
  // Maps a folder's path, each part followed by "/", to its index in Entries. The empty path is
  // the top folder.
  std::map<std::string, size_t> folders{{std::string(), 0}};
  // Returns the index of the folder named by the first pCount parts and creates the levels not
  // seen yet. For "docs", "a", "x.txt" with a count of 2 in an empty tree it adds "docs/" as 1 and
  // "docs/a/" as 2, and returns 2. A file can thus come before its folder's own entry, which later
  // finds the same index and fills in the times.
  auto folderOf = [&](const std::vector<std::string>& pParts, size_t pCount) {
    size_t parent = 0;
    std::string path;
    for (size_t i = 0; i < pCount; ++i) {
      path += pParts[i] + "/";
      // The current size is the index the new folder is about to get; for a known path emplace
      // ignores it and returns the stored one.
      auto [found, added] = folders.emplace(path, tree->Entries.size());
      if (added) {
        TTreeEntry& folder = tree->Entries.emplace_back();
        folder.Name = pParts[i];
        folder.Folder = true;
        tree->Entries[parent].Children.push_back(found->second);
      }
      parent = found->second;
    }
    return parent;
  };
  struct archive_entry* entry = nullptr;
  for (;;) {
    int status = archive_read_next_header(archive.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    // Only a fatal status ends the reading with an error. An entry that comes with a mere warning
    // is still listed.
    if (status == ARCHIVE_FATAL) throw fail("Cannot read the ISO 9660 volume");
    if (status == ARCHIVE_RETRY) continue;
    // Falls back to the name as stored when it cannot be given as UTF-8, so the entry is not lost.
    const char* rawName = archive_entry_pathname_utf8(entry);
    if (!rawName) rawName = archive_entry_pathname(entry);
    // An entry for the top folder itself, such as ".", leaves no parts and is passed over, as
    // entry 0 already stands for it.
    std::vector<std::string> parts = SplitEntryName(rawName ? rawName : "");
    // A name that climbs out of the volume is not listed.
    if (parts.empty() || std::find(parts.begin(), parts.end(), "..") != parts.end()) continue;
    bool folder = archive_entry_filetype(entry) == AE_IFDIR;
    size_t index = folder ? folderOf(parts, parts.size()) : tree->Entries.size();
    if (!folder) {
      size_t parent = folderOf(parts, parts.size() - 1);
      // Taken again because folderOf may just have added parent folders, and the size read earlier
      // would then be the index of one of them.
      index = tree->Entries.size();
      TTreeEntry& file = tree->Entries.emplace_back();
      file.Name = parts.back();
      // A second name of the same data (a hard link) takes no space of its own.
      if (archive_entry_filetype(entry) == AE_IFREG && !archive_entry_hardlink(entry))
        file.Size = archive_entry_size(entry);
      tree->Entries[parent].Children.push_back(index);
    }
    // The reference is taken only now, when this round adds no more entries; one taken earlier
    // could dangle after the vector grew.
    TTreeEntry& item = tree->Entries[index];
    if (archive_entry_mtime_is_set(entry))
      item.Modified = TKivFileTime::FromUnixTime(archive_entry_mtime(entry), uint32_t(archive_entry_mtime_nsec(entry)));
    // Without an access time the modification time stands in, whereas a missing creation time
    // simply stays unset.
    item.Accessed = archive_entry_atime_is_set(entry) ? TKivFileTime::FromUnixTime(archive_entry_atime(entry), 0)
                                                      : item.Modified;
    if (archive_entry_birthtime_is_set(entry))
      item.Created = TKivFileTime::FromUnixTime(archive_entry_birthtime(entry), 0);
  }
  return tree;
}

// Lists one folder of a finished tree. Parent and child listings share the same constant tree, so
// each can outlive the other. fPath has to end in "/", because names are appended to it directly.
class TTreeEnumerator : public TBaseHierarchicalEnumerator {
public:
  TTreeEnumerator(std::shared_ptr<const TTree> pTree, size_t pFolder, std::string pPath,
                  const THierarchicalEnumeratorOptions& pOptions)
      : TBaseHierarchicalEnumerator(pOptions), fTree(std::move(pTree)), fFolder(pFolder), fPath(std::move(pPath)) {}

  std::string GetEnumeratedPath() override { return fPath; }
  std::string GetPathDelimiter() override { return "/"; }
  std::string GetProtocolPrefix() override { return TVirtualDiskEnumerator::ProtocolPrefix(); }
  // The first call only starts the listing at position 0, later ones move on. The position stops
  // at the number of children, so calls after the end keep returning false.
  bool Next() override {
    if (!fStarted) fStarted = true;
    else if (fPosition < Children().size()) ++fPosition;
    return Current() != nullptr;
  }
  void Reset(THierarchicalEnumeratorFlags pFlags) override {
    TBaseHierarchicalEnumerator::Reset(pFlags);
    fStarted = false;
    fPosition = 0;
  }
  Ref<IHierarchicalEnumerator> GetChildHierarchicalEnumerator() override {
    const TTreeEntry* entry = Current();
    if (!entry || !entry->Folder) return nullptr;
    // The full path of a folder ends in "/", as the child listing expects of its own path.
    return Make<TTreeEnumerator>(fTree, Children()[fPosition], GetFullPath(), GetOptions());
  }
  std::string GetObjectName() override {
    const TTreeEntry* entry = Current();
    return entry ? entry->Name : std::string();
  }
  std::string GetFullPath() override {
    const TTreeEntry* entry = Current();
    return entry ? fPath + entry->Name + (entry->Folder ? "/" : "") : std::string();
  }
  TAttributes GetAttributes() override {
    const TTreeEntry* entry = Current();
    if (!entry) return TAttributes::Unset();
    TAttributes attributes;
    attributes.Include(TAttributes::ReadOnly);
    attributes.Include(entry->Folder ? TAttributes::Directory : TAttributes::Archive);
    return attributes;
  }
  bool IsFolder() override {
    const TTreeEntry* entry = Current();
    return entry && entry->Folder;
  }
  int64_t GetSize() override {
    const TTreeEntry* entry = Current();
    return entry ? entry->Size : 0;
  }
  // Files on a disc take whole 2048-byte sectors.
  int64_t GetAllocated() override { return (GetSize() + 2047) / 2048 * 2048; }
  TKivFileTime GetLastAccessDate() override {
    const TTreeEntry* entry = Current();
    return entry ? entry->Accessed : TKivFileTime();
  }
  TKivFileTime GetLastChangeDate() override {
    const TTreeEntry* entry = Current();
    return entry ? entry->Modified : TKivFileTime();
  }
  TKivFileTime GetCreationDate() override {
    const TTreeEntry* entry = Current();
    return entry ? entry->Created : TKivFileTime();
  }
  std::string GetFormattedString(const TMetaData& pViewType) override {
    // Answered from the folder's path alone, so it also works while there is no current entry.
    if (pViewType == DiskVT(V::vt_PathWithoutName)) return fPath;
    if (pViewType == DiskVT(V::vt_FullPath)) return GetFullPath();
    if (pViewType == DiskVT(V::vt_Name)) return GetObjectName();
    return TBaseHierarchicalEnumerator::GetFormattedString(pViewType);
  }

private:
  const std::vector<size_t>& Children() const { return fTree->Entries[fFolder].Children; }
  // Null before the first Next and after the last entry; the getters depend on this for their
  // empty answers. The pointer stays valid because the tree no longer changes.
  const TTreeEntry* Current() const {
    if (!fStarted || fPosition >= Children().size()) return nullptr;
    return &fTree->Entries[Children()[fPosition]];
  }

  std::shared_ptr<const TTree> fTree;
  size_t fFolder;
  std::string fPath;
  size_t fPosition = 0;
  bool fStarted = false;
};

// ---- the scan root ------------------------------------------------------------------------------

// A file-system root whose errors never offer a restart with administrator rights: an image is
// read with the user's own rights, and more rights would not make a damaged image readable.
class TVirtualDiskRoot : public TFileSystemRoot {
public:
  TVirtualDiskRoot(IScanRoots* pOwner, const Ref<IHierarchicalEnumerator>& pRootEnumerator, const std::string& pPath)
      : TFileSystemRoot(pOwner, pRootEnumerator, ExcludeAllTrailingText(pPath, "/")) {}
  // Deliberately skips the direct base class and calls the version one level above it.
  void HandleError(const Ref<IHierarchicalObject>& pItem) override { TCustomFileSystemRoot::HandleError(pItem); }
};

// "Partition 3" or "Volume", then anything.
bool IsVolumePath(const std::string& pInside) {
  std::string first = pInside.substr(0, pInside.find('/'));
  if (first == "Volume") return true;
  // At least one digit and nothing else must follow: "Partition 12/docs" passes, while "Partition
  // " and "Partition 1a" do not. The accepted names must stay in step with VolumeName.
  const std::string prefix = "Partition ";
  return first.size() > prefix.size() && first.compare(0, prefix.size(), prefix) == 0 &&
         first.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
}

// A partition table, a VHD or VHDX signature or an ISO 9660 volume descriptor.
bool LooksLikeDiskImage(const std::string& pPath) {
  // A read that fails counts as no match, and an image error thrown on the way means no.
  try {
    TImageFileBytes bytes(pPath);
    uint8_t head[512], tail[8], iso[5];
    if (bytes.Read(0, 8, head) && std::memcmp(head, "vhdxfile", 8) == 0) return true;
    // A VHD has its signature in the footer, the last 512 bytes. The size check keeps the offset
    // from going below zero.
    if (bytes.Size() >= 512 && bytes.Read(bytes.Size() - 512, 8, tail) && std::memcmp(tail, "conectix", 8) == 0)
      return true;
    if (bytes.Read(0, 512, head) && head[510] == 0x55 && head[511] == 0xAA) return true;
    // Volume descriptors start at sector 16, and the identifier follows a type byte: 16 * 2048 + 1
    // = 0x8001.
    return bytes.Read(0x8001, 5, iso) && std::memcmp(iso, "CD001", 5) == 0;
  } catch (const EVirtualDiskError&) {
    return false;
  }
}

// Makes the path one shell word for the commands in UnsupportedMessage. A quote inside closes the
// text, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string ShellQuoted(const std::string& pText) {
  std::string out = "'";
  for (char c : pText) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

} // namespace

// ---- TVirtualDiskEnumerator ---------------------------------------------------------------------

TVirtualDiskEnumerator::TVirtualDiskEnumerator(std::string pPath, const THierarchicalEnumeratorOptions& pOptions)
    : TBaseHierarchicalEnumerator(pOptions), fPath(std::move(pPath)) {}

TVirtualDiskEnumerator::~TVirtualDiskEnumerator() {
  // The reader is passed along with the path because another listing of the same image may have
  // registered its own there. The cached volume data goes only when no reader is left for the
  // path, so the lookup has to follow the unregistering.
  for (const auto& [path, reader] : fRegistered) {
    UnregisterMftVolumeReader(path, reader);
    // The volume data kept for the path holds the image open.
    if (!FindMftVolumeReader(path)) TMftVolumeInformationCache::RemoveMftVolumeInformation(path + "/");
  }
}

// Judges the name alone, so a folder called "x.iso" passes too; CreateForPath therefore also asks
// for a regular file.
bool TVirtualDiskEnumerator::HasImageExtension(std::string_view pPath) {
  for (const char* extension : {".vhd", ".vhdx", ".iso"})
    if (TextEndsWith(pPath, extension)) return true;
  return false;
}

// Null means the path is not for this source. With the prefix even a missing file gets an
// enumerator, whose first Next then raises the error. pPath itself is left unchanged.
Ref<IHierarchicalEnumerator> TVirtualDiskEnumerator::CreateForPath(std::string& pPath,
                                                                   const THierarchicalEnumeratorOptions& pOptions) {
  std::string path = pPath;
  bool prefixed = TextStartsWith(path, ProtocolPrefix());
  if (prefixed) {
    path.erase(0, ProtocolPrefix().size());
    // "vdisk:///disk.img" and "vdisk:/disk.img" name the same file.
    while (path.size() > 1 && path[0] == '/' && path[1] == '/') path.erase(0, 1);
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty()) return nullptr;
  std::error_code error;
  // Resolves "." and ".." in the text before the search for the image cuts the path at its
  // slashes. If no absolute path can be made, the path is used as given.
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (!error) path = absolute.lexically_normal().string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // A folder inside an image ("/x/disk.vhdx/Partition 1/docs", as a refresh of that folder asks
  // for it): the image is the nearest parent that is a file.
  std::string image = path, inside;
  struct stat st {};
  // Moves the last component from image to inside until something exists. For "/x/d.vhd/Partition
  // 1/docs" two rounds leave image "/x/d.vhd" and inside "Partition 1/docs". Other errors, such as
  // a denied access, end the search at once.
  while (stat(image.c_str(), &st) != 0 && (errno == ENOTDIR || errno == ENOENT)) {
    size_t slash = image.rfind('/');
    // Nothing on the way up exists, so the whole path is taken as the image again.
    if (slash == std::string::npos || slash == 0) {
      image = path;
      inside.clear();
      break;
    }
    inside = image.substr(slash + 1) + (inside.empty() ? "" : "/" + inside);
    image.resize(slash);
  }
  bool isFile = stat(image.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  // The nearest existing parent is not a regular file, as with "/x/gone/a" where "/x" is a folder.
  // The path is then just a missing one and not a place inside an image.
  if (!inside.empty() && !isFile) {
    image = path;
    inside.clear();
    isFile = false;
  }
  // Without the prefix an image is known by its extension; below one (a raw image's volume, which
  // a refresh of that folder names without the prefix) also by its content.
  if (!prefixed && (!isFile || !(HasImageExtension(image) ||
                                 (!inside.empty() && IsVolumePath(inside) && LooksLikeDiskImage(image)))))
    return nullptr;
  auto disk = Make<TVirtualDiskEnumerator>(std::move(image), pOptions);
  if (inside.empty()) return disk;
  return disk->OpenFolder(inside);
}

// Walks down from the list of volumes one name at a time, matching exactly, including case. The
// object must already be held by a Ref, since the walk starts with one to itself.
Ref<IHierarchicalEnumerator> TVirtualDiskEnumerator::OpenFolder(const std::string& pInside) {
  Ref<IHierarchicalEnumerator> current(this);
  std::string reached = fPath;
  size_t start = 0;
  while (start < pInside.size()) {
    size_t end = std::min(pInside.find('/', start), pInside.size());
    std::string name = pInside.substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;
    Ref<IHierarchicalEnumerator> child;
    // Next may throw here, for an unreadable image or for a volume that cannot be listed when a
    // folder below it is wanted. The error goes on to the caller.
    while (!child && current->Next())
      if (current->IsFolder() && current->GetObjectName() == name) child = current->GetChildHierarchicalEnumerator();
    reached += "/" + name;
    // reached ends with the first name that was not found, so the error points at that level and
    // not at the whole path.
    if (!child) return Make<TPathNotFoundEnumerator>(reached, 3);
    current = child;
  }
  // An NTFS volume's listing was read from its MFT when it was made: it needs no registration
  // of its partition after this listing goes.
  return current;
}

void TVirtualDiskEnumerator::Open() {
  // Set before anything can throw: after a failed open, further calls of Next return false over an
  // empty list, and only Reset leads to another attempt.
  fOpened = true;
  fVolumes.clear();
  fDisk.reset();
  std::shared_ptr<TImageBytes> bytes;
  try {
    bytes = std::make_shared<TImageFileBytes>(fPath);
    // The times of the image file later serve as those of its volumes; if they cannot be had they
    // are zeroed, and the listing goes on.
    if (stat(fPath.c_str(), &fImageStat) != 0) fImageStat = {};
  } catch (const EVirtualDiskError&) {
    // The fallback keeps the error from carrying code 0, which would read as success.
    throw EOSError::FromErrno(errno ? errno : EINVAL, fPath);
  }
  // Kept apart from the opening above: a failure there is reported with the system's error, one
  // here with a message about the contents of the image.
  try {
    fDisk = std::shared_ptr<TDiskImage>(TDiskImage::Open(std::move(bytes)));
    fVolumes = ReadDiskVolumes(*fDisk);
  } catch (const EVirtualDiskError& e) {
    throw DiskError("Cannot read the disk image " + fPath + ": " + e.what());
  }
}

// The image is opened here and not in the constructor, so creating a listing costs no reading and
// errors appear when it is scanned.
bool TVirtualDiskEnumerator::Next() {
  if (!fOpened) Open();
  if (!fStarted) fStarted = true;
  else if (fPosition < fVolumes.size()) ++fPosition;
  return Current() != nullptr;
}

// Clearing fOpened makes the next Next read the image afresh. Readers registered by an earlier
// pass stay so until the destructor.
void TVirtualDiskEnumerator::Reset(THierarchicalEnumeratorFlags pFlags) {
  TBaseHierarchicalEnumerator::Reset(pFlags);
  fOpened = false;
  fStarted = false;
  fPosition = 0;
}

// The pointer goes into fVolumes and is valid only until the image is opened again.
const TDiskVolume* TVirtualDiskEnumerator::Current() const {
  return fStarted && fPosition < fVolumes.size() ? &fVolumes[fPosition] : nullptr;
}

// OpenFolder finds a volume by this name and IsVolumePath recognises its form, so a change here
// has to be made there as well.
std::string TVirtualDiskEnumerator::VolumeName(const TDiskVolume& pVolume) const {
  return pVolume.Number == 0 ? std::string("Volume") : "Partition " + std::to_string(pVolume.Number);
}

std::string TVirtualDiskEnumerator::GetObjectName() {
  const TDiskVolume* volume = Current();
  return volume ? VolumeName(*volume) : std::string();
}

// The closing slash matters: listings below a volume append names directly to this path.
std::string TVirtualDiskEnumerator::GetFullPath() {
  const TDiskVolume* volume = Current();
  return volume ? fPath + "/" + VolumeName(*volume) + "/" : std::string();
}

TAttributes TVirtualDiskEnumerator::GetAttributes() {
  if (!Current()) return TAttributes::Unset();
  TAttributes attributes;
  attributes.Include(TAttributes::Directory);
  return attributes;
}

bool TVirtualDiskEnumerator::IsFolder() { return Current() != nullptr; }

TKivFileTime TVirtualDiskEnumerator::GetLastAccessDate() {
  return Current() ? TimeOf(fImageStat.st_atim) : TKivFileTime();
}
TKivFileTime TVirtualDiskEnumerator::GetLastChangeDate() {
  return Current() ? TimeOf(fImageStat.st_mtim) : TKivFileTime();
}
TKivFileTime TVirtualDiskEnumerator::GetCreationDate() { return TKivFileTime(); }

std::string TVirtualDiskEnumerator::GetFormattedString(const TMetaData& pViewType) {
  // With the prefix, so that a listing made again from this path is this source's whatever the
  // image's extension.
  if (pViewType == DiskVT(V::vt_PathWithoutName)) return ProtocolPrefix() + fPath + "/";
  // Has no prefix, which is why CreateForPath must be able to recognise a volume of an image
  // without a known extension by its content.
  if (pViewType == DiskVT(V::vt_FullPath)) return GetFullPath();
  if (pViewType == DiskVT(V::vt_Name)) return GetObjectName();
  return TBaseHierarchicalEnumerator::GetFormattedString(pViewType);
}

std::string TVirtualDiskEnumerator::UnsupportedMessage(const TDiskVolume& pVolume) const {
  using F = TVolumeFileSystem;
  std::string name = VolumeName(pVolume);
  // Empty volumes and swap space return early, as mounting them would show no files.
  if (pVolume.FileSystem == F::Empty) return name + " of " + fPath + " holds no file system";
  if (pVolume.FileSystem == F::Swap) return name + " of " + fPath + " is swap space and holds no files";
  std::string what = pVolume.FileSystem == F::Unknown ? std::string("The file system of ") + name + " is not known"
                                                      : FileSystemName(pVolume.FileSystem) + " file system";
  std::string how;
  // A raw image can be loop-mounted at the volume's byte offset: one at 1048576 gives
  // "ro,loop,offset=1048576". The other formats wrap the disk in a container, so qemu-nbd has to
  // present it as a device first.
  if (fDisk->Format() == TDiskImageFormat::Raw) {
    how = "mount -o ro,loop" + (pVolume.Offset ? ",offset=" + std::to_string(pVolume.Offset) : std::string()) + " " +
          ShellQuoted(fPath) + " <folder>";
  } else {
    // Partition 3 becomes /dev/nbd0p3; a file system that fills the image is the device itself.
    std::string device = "/dev/nbd0" + (pVolume.Number ? "p" + std::to_string(pVolume.Number) : std::string());
    how =
        "qemu-nbd --read-only --connect=/dev/nbd0 " + ShellQuoted(fPath) + ", then mount -o ro " + device + " <folder>";
  }
  return what + ": mount it read-only (" + how + ") and scan the mount point";
}

Ref<IHierarchicalEnumerator> TVirtualDiskEnumerator::GetChildHierarchicalEnumerator() {
  const TDiskVolume* volume = Current();
  if (!volume) return nullptr;
  std::string path = GetFullPath();
  // The error was recorded when the volumes were read, so nothing more is tried on this one.
  if (!volume->Error.empty())
    return Make<TVolumeErrorEnumerator>(path, "Cannot read " + fPath + ": " + volume->Error, ErrorDiskStructure);
  try {
    switch (volume->FileSystem) {
    case TVolumeFileSystem::NTFS: {
      // Registered without the closing slash; the destructor adds it again to clear the cached
      // volume data.
      std::string key = ExcludeAllTrailingText(path, "/");
      Ref<IMftVolumeReader> reader = Make<TVolumeRangeReader>(fDisk, volume->Offset, volume->Length);
      // Has to come before the MFT listing is made, because that is given only a path and reaches
      // the image through the registered reader.
      RegisterMftVolumeReader(key, reader);
      // Recorded at once, so the destructor also unregisters the reader when making the listing
      // fails.
      fRegistered.emplace_back(key, reader);
      try {
        return Make<THierarchicalMftEnumerator>(path, GetOptions());
      } catch (const EOSError& e) {
        // Adds the reason the image gave for a failed read, if any, to the more general message of
        // the MFT reader.
        std::string why = fDisk->LastError();
        throw EOSError(e.Message() + (why.empty() ? std::string() : " (" + why + ")"), ErrorDiskStructure);
      }
    }
    case TVolumeFileSystem::ISO9660:
      // Reads the names of the whole volume up front; index 0 is the top folder of the tree.
      return Make<TTreeEnumerator>(ReadIsoTree(fDisk, volume->Offset, volume->Length, path), 0, path, GetOptions());
    default: return Make<TVolumeErrorEnumerator>(path, UnsupportedMessage(*volume), ErrorDiskStructure);
    }
  } catch (const EOSError& e) {
    // Turns the failure into a listing that raises it later, so the walk over the remaining
    // volumes is not cut short here.
    return Make<TVolumeErrorEnumerator>(path, e.Message(), e.ErrorCode);
  }
}

void RegisterVirtualDiskEnumerator() {
  THierarchicalEnumeratorFactory::RegisterEnumerator(
      THierarchicalEnumeratorClass::Of<TVirtualDiskEnumerator>("TVirtualDiskEnumerator"), true);
  // The root is stored under the same prefix that the listings declared here return from
  // GetProtocolPrefix.
  TKivGlobalContainer::RegisterType<IHierarchicalRoot, TVirtualDiskRoot, IScanRoots*, Ref<IHierarchicalEnumerator>,
                                    std::string>(TVirtualDiskEnumerator::ProtocolPrefix());
}

} // namespace kiv
