// The small value types and interfaces that the shell namespace library, the shell controls and
// the data model exchange: column identifiers, shell actions and commands, property values, the
// special folders and the item-id list interfaces.
#pragma once

#include "lib/core/Kiv.Core.h"
#include "lib/core/Kiv.DateTime.h"
#include "lib/core/Kiv.DateUtils.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Sets.h"
#include "lib/core/Kiv.Shell.Services.h"
#include "lib/core/Kiv.Utils.Debug.h"
#include "lib/core/Kiv.Variant.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

KIV_DECLARE_EXCEPTION(EInvalidArgument, EArgumentException)

// A GUID from its braced text at compile time; a malformed text does not compile.
constexpr TGUID GuidOf(std::string_view pText) {
  if (pText.size() != 38 || pText.front() != '{' || pText.back() != '}')
    throw std::invalid_argument("GUID text must be braced");
  auto hex = [](char c) -> uint32_t {
    if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<uint32_t>(c - 'A' + 10);
    throw std::invalid_argument("GUID text holds a non-hex digit");
  };
  uint8_t bytes[16]{};
  size_t b = 0;
  for (size_t i = 1; i + 1 < pText.size();) {
    if (pText[i] == '-') {
      ++i;
      continue;
    }
    if (b == 16) throw std::invalid_argument("GUID text is too long");
    bytes[b++] = static_cast<uint8_t>(hex(pText[i]) * 16 + hex(pText[i + 1]));
    i += 2;
  }
  if (b != 16) throw std::invalid_argument("GUID text is too short");
  TGUID g;
  g.D1 = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
  g.D2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
  g.D3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) g.D4[i] = bytes[8 + i];
  return g;
}

// ---- Column identifiers ----------------------------------------------------------------------

using TShellColumnIdArray = std::vector<TShellColumnId>;

// The text forms and descriptions of a column identifier, answered by the property catalogue.
class TShellColumnIdHelper {
public:
  // A canonical property name ("System.Size"); the exact name first, then ignoring case. The
  // invalid identifier when no property bears the name.
  static TShellColumnId FromString(std::string_view pText);
  // The canonical name; empty for identifiers the catalogue does not know (the own columns).
  static std::string ToString(const TShellColumnId& pColumnId);
  static std::string DisplayName(const TShellColumnId& pColumnId);
  // 0 string, 1 number, 2 Boolean, 3 date-time, 4 enumerated; 255 for the invalid identifier
  // and for identifiers without a description.
  static uint8_t GetDisplayType(const TShellColumnId& pColumnId);
  // Only the format GUID counts.
  static bool IsValid(const TShellColumnId& pColumnId) noexcept { return !(pColumnId.FormatId == TGUID{}); }
  static uint32_t GetPid(const TShellColumnId& pColumnId) noexcept { return pColumnId.PropertyId; }
  static void SetPid(TShellColumnId& pColumnId, uint32_t pPid) noexcept { pColumnId.PropertyId = pPid; }
};

// ---- Enumerations ----------------------------------------------------------------------------

enum class TShellAction : uint8_t {
  saDefault, saOpen, saExplore, saCopy, saCut, saPaste, saDelete, saRename, saProperties, saCopyPath, saPinToHome,
  saCreateNewFolder, saOpenCommandPrompt, saDeleteNoUndo, saBdeUnlock, saOpenWith, saGoUp, saUnknown
};
using TShellActions = TSet<TShellAction>;

enum class TOperationOption : uint8_t {
  soAllowUndo, soFilesOnly, soNoConfirmation, soNoConfirmMkDir, soNoErrorUI, soRenameCollision, soSilent,
  soSimpleProgress, soAsync, soKeepNewer
};
using TOperationOptions = TSet<TOperationOption>;

enum class TKivShellOperation : uint8_t {
  sopCopy, sopMove, sopDrag, sopDrop, sopCut, sopPaste, sopDelete, sopRemove, sopAdd, sopRename
};
using TKivShellOperations = TSet<TKivShellOperation>;

enum class TItemIdListComparison : uint8_t { ilcDisplay, ilcExact };

enum class TItemIdListDisplayNameFormat : uint8_t {
  dnfNormal, dnfInFolder, dnfPath, dnfPhysicalPath, dnfRelativeForAddressBar, dnfRelativeParsing, dnfAbsoluteParsing,
  dnfForExplorer, dnfPreferPhysical
};

enum class TItemIdListInfoLevel : uint8_t { Normal, Verbose };

enum class TFilesFolders : uint8_t { ffFilesOnly, ffFoldersOnly, ffFilesAndFolders };

enum class TKivShellFolder : uint8_t {
  SF_FILESYSTEMFOLDER, SF_BITBUCKET, SF_CONTROLS, SF_DESKTOP, SF_DESKTOPDIRECTORY, SF_DRIVES, SF_FONTS, SF_NETHOOD,
  SF_NETWORK, SF_PERSONAL, SF_PRINTERS, SF_PROGRAMS, SF_RECENT, SF_SENDTO, SF_STARTMENU, SF_STARTUP, SF_TEMPLATES,
  SF_FAVORITES, SF_COMMON_STARTMENU, SF_COMMON_STARTUP, SF_COMMON_DESKTOPDIRECTORY, SF_APPDATA, SF_PRINTHOOD,
  SF_COMMON_FAVORITES, SF_INTERNET_CACHE, SF_COOKIES, SF_HISTORY, SF_COMMON_PROGRAMS, SF_ALTSTARTUP, SF_COMMON_APPDATA,
  SF_COMMON_DOCUMENTS, SF_INTERNET, SF_LOCAL_APPDATA, SF_MYPICTURES, SF_PROGRAM_FILES, SF_SYSTEM,
  SF_PROGRAM_FILES_COMMON, SF_WINDOWS, SF_PROGRAM_FILESX86, SF_PROGRAM_FILES_COMMONX86, SF_SYSTEMX86, SF_MY_MUSIC,
  SF_MY_VIDEOS, SF_LIBRARIES, SF_LIBRARY_DOCUMENTS, SF_LIBRARY_PICTURES, SF_LIBRARY_MUSIC, SF_LIBRARY_VIDEOS,
  SF_LIBRARY_PUBLIC, SF_PROFILE, SF_HOME_GROUP, SF_LINKS, SF_QUICKACCESS, SF_DOWNLOADS, SF_ONEDRIVE, SF_QUICKLAUNCH,
  SF_UNKNOWN, SF_INVALID
};
using TKivShellFolders = TSet<TKivShellFolder>;
constexpr int KivShellFolderCount = static_cast<int>(TKivShellFolder::SF_INVALID) + 1;
static_assert(KivShellFolderCount == 58);

// ---- Shell actions and commands --------------------------------------------------------------

class TShellActionHelper {
public:
  // "DELETE" for both delete actions; EInvalidOperation for saUnknown.
  static std::string ToVerb(TShellAction pAction);
  // The translated menu caption; without pKeepAccelerator every "&" is removed.
  static std::string ToCaption(TShellAction pAction, bool pKeepAccelerator);
  // The first action from saDefault to saGoUp whose caption (with accelerators) or verb equals
  // the text ignoring case; EInvalidCast when none does.
  static TShellAction FromString(std::string_view pText);
  static bool Equals(TShellAction pAction, std::string_view pText);
};

struct TShellCommand {
  TShellAction fCommand = TShellAction::saDefault;
  // The verb sent to a context menu; filled from the action when it is needed.
  std::string fVerb;
  // A target folder or a name: the new folder's name for saCreateNewFolder, the working folder
  // for saDefault and saOpen.
  std::string Destination;
  TOperationOptions OperationOptions;

  TShellCommand() = default;
  TShellCommand(TShellAction pAction) : TShellCommand(Create(pAction, {})) {}
  // A free verb; the action it names, saUnknown when it names none.
  TShellCommand(std::string_view pVerb);
  TShellCommand(const char* pVerb) : TShellCommand(std::string_view(pVerb ? pVerb : "")) {}

  static TShellCommand Create(TShellAction pAction, std::string pDestination);
  static TOperationOptions DefaultOptions() {
    return {TOperationOption::soAllowUndo, TOperationOption::soNoConfirmMkDir, TOperationOption::soAsync};
  }

  operator TShellAction() const noexcept { return fCommand; }

  // The verb, from the action when none was set.
  std::string ToCommand() const;
  // saUnknown: the verb with "_" turned into blanks, "&" in front with pWithAccelerator; any
  // other action: its caption.
  std::string ToString(bool pWithAccelerator) const;

  // Left saUnknown: the verbs compare ignoring case; otherwise the actions compare. The left
  // side decides, so the test is not symmetric.
  bool Equals(const TShellCommand& pOther) const;
  bool Equals(std::string_view pVerb) const;
  bool operator==(const TShellCommand& pOther) const { return Equals(pOther); }
  bool operator==(std::string_view pVerb) const { return Equals(pVerb); }
  bool operator==(const char* pVerb) const { return Equals(std::string_view(pVerb ? pVerb : "")); }
  bool operator==(TShellAction pAction) const noexcept { return fCommand == pAction; }
  bool In(TShellActions pActions) const noexcept { return pActions.Contains(fCommand); }
};

// ---- Property values -------------------------------------------------------------------------

// A shell property value. A date read from the file system is a UTC file time; a date entered
// by a user is a local date-time.
struct TShellPropertyValue {
  TVariant FPropertyVariant;

  TShellPropertyValue() = default;
  // Values a property cannot hold (references) become Null.
  static TShellPropertyValue FromVariant(const TVariant& pValue);
  static TShellPropertyValue CreateNull() { return FromVariant(TVariant::Null()); }
  static TShellPropertyValue CreateEmpty() { return {}; }
  bool IsNull() const noexcept { return FPropertyVariant.IsNull(); }
  bool IsEmpty() const noexcept { return FPropertyVariant.IsEmpty(); }

  // A UTC file time becomes a date (still UTC); everything else as it is.
  TVariant ToVariant() const;
  // The value as a date-time number; a UTC file time is turned into local time; 0 when the value
  // is no number.
  TDateTime ToDateTime() const;
  TDateTime ToLocalDateTime() const { return ToDateTime(); }
  // The value as UTC: a local date is converted, a file time is taken as it is.
  TDateTime ToFileDateTime() const;

  // 0 when equal; Empty sorts before Null, Null before values; texts compare ignoring case.
  int CompareTo(const TShellPropertyValue& pOther) const;
  bool operator==(const TShellPropertyValue& pOther) const { return CompareTo(pOther) == 0; }

  // The value as text; empty when it has none.
  std::string ToString() const;
};

// Local and UTC date-times of the current time-zone rules; an input that cannot be converted
// comes back unchanged.
TKivFileTime LocalDateTimeToFileTime(TDateTime pLocal);
TDateTime LocalToUniversalDateTime(TDateTime pLocal);
TDateTime UniversalToLocalDateTime(TDateTime pUniversal);

// ---- Item-id lists and their companions ------------------------------------------------------

// One item of the namespace is a list of item ids below the desktop (the empty list). See
// Kiv.Shell.Platform.Namespace.h for their form.
using TShellIdList = std::vector<std::string>;
using TShellIdListPtr = std::shared_ptr<const TShellIdList>;

class IShellItem;
class IItemIdList;

class ICommandInvokable : public virtual IInterface {
public:
  virtual void InvokeCommand(const TShellCommand& pCommand) = 0;
};

class IUICommandInvokable : public virtual IInterface {
public:
  virtual void InvokeCommandOnSelected(const TShellCommand& pCommand) = 0;
  // Non-zero when the view has a selection.
  virtual int32_t GetSelectedCount() = 0;
  virtual void ShowContextMenu() = 0;
};

class ITemporaryFile : public virtual IInterface {
public:
  // The path of the temporary copy of a file.
  virtual std::string GetTemporaryFilePath() = 0;
};

class IMetaDataFormatter : public virtual IInterface {
public:
  virtual std::string GetFormattedString(const TShellColumnId& pColumn) = 0;
  virtual int64_t GetPlainValue(const TShellColumnId& pColumn) = 0;
};

class IVariantMetaDataProvider : public virtual IInterface {
public:
  virtual TVariant GetVariantValue(const TShellColumnId& pColumn) = 0;
};

// The ordered set of item-id lists of the item-id list collection.
class IItemIdListCollection : public virtual ICommandInvokable {};

using TItemIdListEvent = std::function<void(void* pSender, const Ref<IItemIdList>& pItem)>;

class IItemIdList : public virtual ICommandInvokable {
public:
  // This list followed by pOther; this list itself for a nil pOther.
  virtual Ref<IItemIdList> Concat(const Ref<IItemIdList>& pOther) = 0;
  // The first pFragments item ids; EInvalidArgument for a negative count.
  virtual Ref<IItemIdList> GetStartItemIdList(int32_t pFragments) = 0;
  // Without the last item id; ECorvanelError for an invalid list and for the desktop.
  virtual Ref<IItemIdList> GetParent() = 0;
  // The last item id alone, a relative list.
  virtual Ref<IItemIdList> GetLastPart() = 0;
  virtual bool Equals(const Ref<IItemIdList>& pOther, TItemIdListComparison pComparison) = 0;
  virtual int32_t CompareTo(const Ref<IItemIdList>& pOther, TItemIdListComparison pComparison) = 0;
  // The item ids, resolved when needed; nil when they cannot be.
  virtual TShellIdListPtr WindowsPointer() = 0;
  virtual std::string Path() = 0;
  virtual int32_t Depth() = 0;
  virtual bool IsInvalid() = 0;
  virtual TKivShellFolder SpecialFolder() = 0;
  virtual bool IsSpecialFolder(TKivShellFolder pFolder) = 0;
  virtual std::string DisplayName(TItemIdListDisplayNameFormat pFormat) = 0;
  virtual std::string Name() = 0;
  virtual std::string DisplayPath() = 0;
  virtual Ref<IItemIdList> LinkTarget() = 0;
  virtual Ref<IShellItem> ShellItem() = 0;
  virtual bool IsParentOf(const Ref<IItemIdList>& pChild, bool pAcceptsEquals, TItemIdListComparison pComparison) = 0;
  virtual bool IsFolder() = 0;
  virtual bool IsAbsolute() = 0;
  virtual bool IsSlow() = 0;
  virtual bool IsResolved() = 0;
  // True when any of the requested attributes (sfAttr bits) is set.
  virtual bool HasAttributes(uint32_t pMask) = 0;
  virtual bool Reload() = 0;
  virtual TShellPropertyValue GetPropertyValue(const TShellColumnId& pColumn) = 0;
  virtual std::string GetShellInformation(const TShellColumnIdArray& pColumns, int32_t pHigh, bool pFirstOnly) = 0;
  virtual void SetPropertyValue(const TShellColumnId& pColumn, const TShellPropertyValue& pValue) = 0;
  virtual Ref<IItemIdList> CreateNewFolder(const std::string& pName) = 0;
  virtual void Rename(const std::string& pNewName, intptr_t pWindowHandle, bool pUpdatePidl) = 0;
};

} // namespace kiv
