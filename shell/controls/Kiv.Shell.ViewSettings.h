// The per-folder view state of a shell list: the columns it shows (in order, with their widths),
// the sort column and direction, and the grouping, icon-size and view-mode values kept beside
// them. Four keepers: none (the defaults every time, the sort in memory), one slot per special
// folder in memory, and a file of property bags in the program's settings folder, per folder or
// per special folder (all plain folders sharing the temporary folder's bag). Main thread only.
#pragma once

#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "columns/Kiv.Shell.ColumnProvider.h"
#include "shell/namespace/Kiv.Shell.Types.h"
#include "columns/Kiv.ViewTypes.Columns.h"

#include <sys/types.h>

#include <array>
#include <exception>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

enum class TKivPersistViewSettings : uint8_t { None, Temporary, Persistent, PersistentSpecialFolder };
enum class TKivPropertyBagViewTemplate : uint8_t { Generic, Documents, Pictures, Music, Videos };
enum class TKivPropertyBagLocation : uint8_t { UserDefaults, SystemDefaults };

// The shell's sort record: a column and a direction (1 ascending, -1 descending, 0 none).
struct TKivSortColumn {
  TShellColumnId Key;
  int32_t Direction = 0;
  bool operator==(const TKivSortColumn&) const = default;
};

// One entry of the stored column list.
struct TKivShellColumnPersistedInfo {
  TShellColumnId ShellColumn;
  uint32_t Width = 0;
};

// The folder kind whose slot and defaults a folder uses: plain folders are SF_FILESYSTEMFOLDER.
TKivShellFolder ShellFolderKindOf(const Ref<IItemIdList>& pFolder);


// The stored forms. The readers refuse (false) what is damaged or foreign: a wrong signature,
// version or entry size, a count the bytes cannot hold, a sort direction other than -1, 0, 1.
class TKivViewStateBlobs {
public:
  static constexpr uint32_t ColInfoSignature = 0xFDDFDFFD;
  static constexpr size_t HeaderSize = 24;
  static constexpr size_t EntrySize = 24;

  static std::string EncodeColumns(const std::vector<TColumnInfo>& pColumns);
  static bool DecodeColumns(std::string_view pBlob, std::vector<TKivShellColumnPersistedInfo>& pColumns);
  static std::string EncodeSort(const TKivSortColumn& pSort);
  static bool DecodeSort(std::string_view pBlob, TKivSortColumn& pSort);
};

// Which stored value a view mode writes: "Mode", "LogicalViewMode" and "Vid" per view-mode code
// (0 large icons, 1 small icons, 2 list, 3 details, 4 thumbnails, 5 tiles, 6 content, 7 none).
struct TKivViewModeValues {
  int32_t Mode;
  int32_t LogicalViewMode;
  const char* Vid;
};
TKivViewModeValues ViewModeValues(uint8_t pCode);
// The view-mode code of a stored "Mode" (values outside 0 to 8 give 0).
uint8_t ViewModeFromStored(int32_t pMode);

std::string ViewTemplateName(TKivPropertyBagViewTemplate pTemplate);
// The shell's folder-type identifier with braces.
std::string ViewTemplateFolderType(TKivPropertyBagViewTemplate pTemplate);
// Case-sensitive; an unknown name gives Generic.
TKivPropertyBagViewTemplate ViewTemplateFromName(std::string_view pName);

// A value of a property bag: an integer, a Boolean, a text or a stream of bytes.
struct TKivBagValue {
  enum class TKind : uint8_t { Integer = 1, Boolean = 2, Text = 3, Stream = 4 };
  TKind Kind = TKind::Integer;
  std::string Data;

  static TKivBagValue FromInteger(int32_t pValue);
  static TKivBagValue FromBoolean(bool pValue);
  static TKivBagValue FromText(std::string pText);
  static TKivBagValue FromStream(std::string pBytes);
  // False when the value is of another kind or malformed.
  bool AsInteger(int32_t& pValue) const;
  bool AsBoolean(bool& pValue) const;
};

// The file of property bags: bag name to named values. Read again when the file changed on disk;
// every write reads the file, changes the one value and replaces the file through TOutputFile, so
// that another list's (or process's) bags survive and a failed write leaves the old file. A file
// that is not one of these, or damaged, reads as empty (and the next write replaces it); one that
// cannot be read, or is no regular file, reads as empty and is never written (EOSError).
class TKivViewStateStore {
public:
  explicit TKivViewStateStore(std::string pFile);
  // The store of the program's settings folder ("ViewStates" in it).
  static std::shared_ptr<TKivViewStateStore> Default();
  // Replaces what Default gives (tests); null goes back to the settings folder's file.
  static void SetDefault(std::shared_ptr<TKivViewStateStore> pStore);

  const std::string& File() const noexcept { return fFile; }
  bool HasBag(const std::string& pBag);
  bool Read(const std::string& pBag, const std::string& pName, TKivBagValue& pValue);
  // Raises EOSError when the file cannot be written.
  void Write(const std::string& pBag, const std::string& pName, const TKivBagValue& pValue);
  // A bag that exists, even empty (the shell makes a folder's bag when it is opened).
  void CreateBag(const std::string& pBag);
  // Writes between these reach the file once, at the last EndUpdate (also when one raised).
  void BeginUpdate() noexcept { ++fUpdating; }
  void EndUpdate();
  struct TUpdate {
    explicit TUpdate(TKivViewStateStore& pStore) : Store(pStore) { Store.BeginUpdate(); }
    // A failed save raises, unless another error is already on its way out.
    ~TUpdate() noexcept(false) {
      if (std::uncaught_exceptions() <= Exceptions) {
        Store.EndUpdate();
        return;
      }
      try {
        Store.EndUpdate();
      } catch (...) {
      }
    }
    TKivViewStateStore& Store;
    int Exceptions = std::uncaught_exceptions();
  };

  using TBags = std::map<std::string, std::map<std::string, TKivBagValue>>;
  static std::string Serialize(const TBags& pBags);
  static bool Parse(std::string_view pBytes, TBags& pBags);

private:
  void Reload();
  void Save();
  std::string fFile;
  TBags fBags;
  // The file as last read: size, change time and inode; a difference means read again.
  std::array<int64_t, 4> fStamp{-1, -1, -1, -1};
  bool fUnreadable = false;
  int fUpdating = 0;
  bool fDirty = false;
};

class IKivViewSettings : public virtual IInterface {
public:
  static constexpr TGUID IID = GuidOf("{DA1446F3-7660-4B1B-A943-FD0D74FC6BB5}");

  virtual int32_t GetFolderFlags() = 0;
  virtual TShellColumnId GetGroupBy() = 0;
  virtual bool GetGroupByDirection() = 0;
  virtual bool GetGroupView() = 0;
  virtual int32_t GetIconSize() = 0;
  virtual TKivSortColumn GetSortColumn() = 0;
  virtual uint8_t GetViewMode() = 0;
  virtual void SetFolderFlags(int32_t pValue) = 0;
  virtual void SetGroupBy(const TShellColumnId& pValue) = 0;
  virtual void SetGroupByDirection(bool pValue) = 0;
  virtual void SetGroupView(bool pValue) = 0;
  virtual void SetIconSize(int32_t pValue) = 0;
  virtual void SetSortColumn(const TKivSortColumn& pValue) = 0;
  virtual TShellColumnId GetSortColumnId() = 0;
  virtual void SetSortColumnId(const TShellColumnId& pId) = 0;
  virtual int8_t GetSortDirection() = 0;
  // 1 or -1; EArgumentException "Unsupported sort order" for any other value.
  virtual void SetSortDirection(int8_t pDirection) = 0;
  virtual void SetViewMode(uint8_t pCode) = 0;
  // Makes a folder current; pName names its property bag ("Shell" when empty).
  virtual bool Open(const Ref<IItemIdList>& pFolder, const std::string& pName) = 0;
  // The columns to show, in order, with their widths.
  virtual std::vector<TColumnInfo> ReadColumnInfo() = 0;
  virtual void WriteColumnInfo(const std::vector<TColumnInfo>& pColumns) = 0;
};

class TKivBaseViewSettings : public TInterfacedObject, public virtual IKivViewSettings {
public:
  // Without a provider the shell's column provider describes the columns.
  explicit TKivBaseViewSettings(Ref<IKivShellColumnProvider> pProvider = nullptr);

  int32_t GetFolderFlags() override { return 0; }
  TShellColumnId GetGroupBy() override { return {}; }
  bool GetGroupByDirection() override { return false; }
  bool GetGroupView() override { return false; }
  int32_t GetIconSize() override { return 0; }
  TKivSortColumn GetSortColumn() override { return {}; }
  uint8_t GetViewMode() override { return 7; }
  void SetFolderFlags(int32_t) override {}
  void SetGroupBy(const TShellColumnId&) override {}
  void SetGroupByDirection(bool) override {}
  void SetGroupView(bool) override {}
  void SetIconSize(int32_t) override {}
  void SetSortColumn(const TKivSortColumn&) override {}
  void SetViewMode(uint8_t) override {}
  TShellColumnId GetSortColumnId() override { return GetSortColumn().Key; }
  void SetSortColumnId(const TShellColumnId& pId) override;
  int8_t GetSortDirection() override { return GetSortColumn().Direction == -1 ? -1 : 1; }
  void SetSortDirection(int8_t pDirection) override;
  bool Open(const Ref<IItemIdList>& pFolder, const std::string& pName) override;
  std::vector<TColumnInfo> ReadColumnInfo() override;
  void WriteColumnInfo(const std::vector<TColumnInfo>&) override {}

  const Ref<IItemIdList>& Folder() const noexcept { return fFolderIdList; }
  // The element of shell index 0 moved to the front, those before it one place back; unchanged
  // without one.
  static void NameColumnFirst(std::vector<TColumnInfo>& pColumns);

protected:
  static TKivSortColumn NameAscending();
  Ref<IKivShellColumnProvider> fColumnProvider;
  Ref<IItemIdList> fFolderIdList;
};

class TNoPersistViewSettings : public TKivBaseViewSettings {
public:
  using TKivBaseViewSettings::TKivBaseViewSettings;
  bool Open(const Ref<IItemIdList>& pFolder, const std::string& pName) override;
  TKivSortColumn GetSortColumn() override { return fSortColumn; }
  void SetSortColumn(const TKivSortColumn& pValue) override { fSortColumn = pValue; }

private:
  TKivSortColumn fSortColumn;
};

class TPerSpecialFolderViewSettings : public TKivBaseViewSettings {
public:
  using TKivBaseViewSettings::TKivBaseViewSettings;
  bool Open(const Ref<IItemIdList>& pFolder, const std::string& pName) override;
  TKivSortColumn GetSortColumn() override;
  void SetSortColumn(const TKivSortColumn& pValue) override;
  std::vector<TColumnInfo> ReadColumnInfo() override;
  void WriteColumnInfo(const std::vector<TColumnInfo>& pColumns) override;

private:
  bool TablesUsed();
  bool IsZipFolder();
  TKivShellFolder fSpecialFolder = TKivShellFolder::SF_UNKNOWN;
  std::array<TKivSortColumn, KivShellFolderCount> fSortColumns{};
  std::array<std::vector<TColumnInfo>, KivShellFolderCount> fColumns;
  TKivSortColumn fZipSortOrder = NameAscending();
};

class TKivCustomViewStatePropertyBag : public TKivBaseViewSettings {
public:
  explicit TKivCustomViewStatePropertyBag(std::shared_ptr<TKivViewStateStore> pStore = nullptr,
                                          Ref<IKivShellColumnProvider> pProvider = nullptr);

  int32_t GetFolderFlags() override { return ReadInteger("FFlags", 0); }
  TShellColumnId GetGroupBy() override;
  bool GetGroupByDirection() override { return ReadBoolean("GroupByDirection", false); }
  bool GetGroupView() override { return ReadBoolean("GroupView", false); }
  int32_t GetIconSize() override { return ReadInteger("IconSize", 0); }
  TKivSortColumn GetSortColumn() override;
  uint8_t GetViewMode() override { return ViewModeFromStored(ReadInteger("Mode", 4)); }
  void SetFolderFlags(int32_t pValue) override { Write("FFlags", TKivBagValue::FromInteger(pValue)); }
  void SetGroupBy(const TShellColumnId& pValue) override;
  void SetGroupByDirection(bool pValue) override { Write("GroupByDirection", TKivBagValue::FromBoolean(pValue)); }
  void SetGroupView(bool pValue) override { Write("GroupView", TKivBagValue::FromBoolean(pValue)); }
  void SetIconSize(int32_t pValue) override { Write("IconSize", TKivBagValue::FromInteger(pValue)); }
  void SetSortColumn(const TKivSortColumn& pValue) override;
  void SetViewMode(uint8_t pCode) override;
  bool Open(const Ref<IItemIdList>& pFolder, const std::string& pName) override;
  // The defaults bag of a location; forgets the folder.
  bool Open(TKivPropertyBagLocation pLocation, const std::string& pName);
  std::vector<TColumnInfo> ReadColumnInfo() override;
  void WriteColumnInfo(const std::vector<TColumnInfo>& pColumns) override;

  // The bag open now (empty when none) and the folder's key in the store.
  const std::string& OpenBag() const noexcept { return fBag; }
  static std::string FolderKey(const Ref<IItemIdList>& pFolder);
  TKivPropertyBagViewTemplate ViewTemplate() const noexcept { return fViewTemplate; }

protected:
  int32_t ReadInteger(const char* pName, int32_t pDefault);
  bool ReadBoolean(const char* pName, bool pDefault);
  // Raises EInvalidOperation "Cannot write settings: No property bag was opened yet" without a bag.
  void Write(const char* pName, const TKivBagValue& pValue);

  std::shared_ptr<TKivViewStateStore> fStore;
  TKivPropertyBagViewTemplate fViewTemplate = TKivPropertyBagViewTemplate::Generic;
  std::string fName;
  std::string fBag;
};

class TKivViewSettingsPropertyBag : public TKivCustomViewStatePropertyBag {
public:
  explicit TKivViewSettingsPropertyBag(bool pPerSpecialFolder, std::shared_ptr<TKivViewStateStore> pStore = nullptr,
                                       Ref<IKivShellColumnProvider> pProvider = nullptr)
      : TKivCustomViewStatePropertyBag(std::move(pStore), std::move(pProvider)), fPerSpecialFolder(pPerSpecialFolder) {}
  using TKivCustomViewStatePropertyBag::Open;
  bool Open(const Ref<IItemIdList>& pFolder, const std::string& pName) override;

private:
  bool fPerSpecialFolder;
};

// The keeper a list's PersistViewSettings names.
Ref<IKivViewSettings> CreateViewSettings(TKivPersistViewSettings pPersist, Ref<IKivShellColumnProvider> pProvider,
                                         std::shared_ptr<TKivViewStateStore> pStore = nullptr);

} // namespace kiv
