/*
 * Turns a shell target into an enumerator and reads the values of its items from shell properties.
 * CreateForPath parses the text into an item-id list, then either hands the target to the factory
 * or wraps the list in a TShellEnumerator. The browser is created by the first Next, and the
 * property getters ask whichever item GetCurrentItemIdList returns, so their answers move with the
 * browser. Reset drops the browser, after which those getters describe the enumerated folder again
 * until Next is called. RegisterShellEnumerator makes the class known to the factory.
 */
#include "sources/shell/Kiv.Enumerators.Shell.h"

#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "scan/enumerators/Kiv.Enumerators.TargetUrl.h"
#include "lib/settings/Kiv.GlobalOptions.Common.h"
#include "lib/io/Kiv.PathUtils.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "shell/namespace/Kiv.Shell.Platform.Namespace.h"
#include "lib/core/Kiv.StringUtils.h"
#include "shell/namespace/KivItemIdList.h"
#include "shell/namespace/KivShellBrowser.h"

#include <sys/stat.h>

namespace kiv {

namespace {

// {A2D3665D-67FB-4EF0-BD8E-BB58150487DF}, the identifier of IItemIdList.
const TGUID& ItemIdListInterfaceId() {
  static const TGUID id = GuidOf("{A2D3665D-67FB-4EF0-BD8E-BB58150487DF}");
  return id;
}

// A local date-time property as a file time; the unset date when it holds no date.
TKivFileTime LocalDateOf(const TShellPropertyValue& pValue) {
  if (pValue.IsNull() || pValue.IsEmpty()) return {};
  TDateTime local = pValue.ToLocalDateTime();
  return local == TDateTime(0) ? TKivFileTime() : TKivFileTime::FromLocalDateTime(local);
}

// Follows symbolic links, so a link to a folder counts as a folder. A failed stat gives false,
// whatever the reason.
bool FolderExists(const std::string& pPath) {
  struct stat st {};
  return ::stat(pPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ThisPCDisplayName() { return TKivItemIdList::SpecialFolderDisplayPath(TKivShellFolder::SF_DRIVES); }

} // namespace

// The main-thread test is made once, while the enumerator is constructed. A later Next on another
// thread still uses the stored answer.
TShellEnumerator::TShellEnumerator(Ref<IItemIdList> pItemIdList, const THierarchicalEnumeratorOptions& pOptions)
    : TShellEnumerator(std::move(pItemIdList), pOptions,
                       IsMainThread() && !pOptions.Flags.Contains(THierarchicalEnumeratorFlag::heoNoRecursive)) {}

TShellEnumerator::TShellEnumerator(Ref<IItemIdList> pItemIdList, const THierarchicalEnumeratorOptions& pOptions,
                                   bool pPromptForPasswords)
    : TBaseHierarchicalEnumerator(pOptions), fItemIdList(std::move(pItemIdList)), fPromptForPasswords(pPromptForPasswords) {}

// Defined here because the header only forward-declares TCorvanel, and the unique_ptr needs the
// complete type to delete it.
TShellEnumerator::~TShellEnumerator() = default;

TMetaData TShellEnumerator::ItemIdListColumn() { return InterfaceQueryColumn(ItemIdListInterfaceId()); }

TShellColumnId TShellEnumerator::AllocatedSizeProperty() {
  static const TShellColumnId column{GuidOf("{B725F130-47EF-101A-A5F1-02608C9EEBAC}"), 18};
  return column;
}

// Tries the forms of pPath in order: URL, "shell:" text, bare parsing name. A null result means
// the target is not taken by this class; a non-null one may still be another source's enumerator,
// since items with a rooted path go back to the factory.
Ref<IHierarchicalEnumerator> TShellEnumerator::CreateForPath(std::string& pPath, const THierarchicalEnumeratorOptions& pOptions) {
  Ref<IItemIdList> item;
  bool isUrl = TScanTargetUrl::IsURL(pPath);
  if (isUrl) {
    TScanTargetUrl url;
    // A URL that does not parse, or that carries another protocol, is declined before the shell
    // parser sees it.
    if (!TScanTargetUrl::TryParse(pPath, url) || !SameText(url.Protocol, ProtocolPrefix())) return nullptr;
    // The factory hands URLs on in their URL form, which puts a "/" before a parsing name.
    std::string name = TScanTargetUrl::StripProtocol(pPath);
    size_t slashes = name.find_first_not_of('/');
    // Slashes are removed only when "::" follows them. "/::{X}" has its first other character at 1
    // and becomes "::{X}", while "/home/a" keeps its slash because "ho" follows.
    if (slashes != std::string::npos && slashes > 0 && name.compare(slashes, 2, "::") == 0) name.erase(0, slashes);
    item = TKivItemIdList::Parse(name);
  } else if (TextStartsWith(pPath, "shell:")) {
    item = TKivItemIdList::Parse(pPath.substr(6));
  } else {
    // Rooted paths are declined before parsing, with one exception: the network root, two
    // backslashes and a star, goes on to the parser.
    if (TPath::IsRooted(pPath) && pPath != "\\\\*") return nullptr;
    item = TKivItemIdList::Parse(pPath);
  }
  if (TItemIdListHelper::IsNullOrInvalid(item)) {
    // Below This PC a target that is not there now may come back (a volume mounted later).
    if (item && TextStartsWith(pPath, ThisPCDisplayName() + "\\")) return Make<TShellEnumerator>(item, pOptions);
    return nullptr;
  }
  // This comes after the validity test because the item's own path decides who scans it. The
  // factory receives this local string, so a change it makes there does not reach the caller's
  // pPath.
  std::string fileSystemPath = item->Path();
  if (!fileSystemPath.empty() && TPath::IsRooted(fileSystemPath))
    return THierarchicalEnumeratorFactory::CreateForPath(fileSystemPath, pOptions, true);
  if (item->IsSpecialFolder(TKivShellFolder::SF_NETWORK))
    return THierarchicalEnumeratorFactory::CreateForPath("\\\\*", pOptions, true);
  // Items below the Internet folder are declined only when the target was not written as a URL; a
  // URL of this protocol has already shown that the shell is meant.
  if (!isUrl && TKivItemIdList::IsParentOf(TKivShellFolder::SF_INTERNET, item, true)) return nullptr;
  // Passes the prompting choice explicitly, so the main-thread and heoNoRecursive test of the
  // two-argument constructor does not apply to enumerators made here.
  return Make<TShellEnumerator>(item, pOptions, !TKIVCommonGlobalOptions::NoGUIMode());
}

void TShellEnumerator::CreateBrowser() {
  auto browser = std::make_unique<TCorvanel>();
  // Set before the folder is bound, so that errors raised by the binding already follow the
  // choice.
  browser->ShowErrorMessages = fPromptForPasswords;
  browser->SetFolderIdList(fItemIdList);
  // Stored only after the folder was set. If SetFolderIdList throws, fCorvanel stays empty and the
  // next call to Next tries the binding again.
  fCorvanel = std::move(browser);
}

bool TShellEnumerator::Next() {
  if (!fCorvanel) CreateBrowser();
  return fCorvanel->Next();
}

void TShellEnumerator::Reset(THierarchicalEnumeratorFlags pFlags) {
  // Without this the next Next would go on from the old position; with no browser it builds a new
  // one from fItemIdList.
  fCorvanel.reset();
  TBaseHierarchicalEnumerator::Reset(pFlags);
}

Ref<IItemIdList> TShellEnumerator::GetCurrentItemIdList() {
  // HasObject guards the time before the first item, when the browser exists but has no current
  // object to ask.
  if (fCorvanel && fCorvanel->HasObject()) return fCorvanel->AbsoluteItemIdList();
  return fItemIdList;
}

TShellPropertyValue TShellEnumerator::Property(const TShellColumnId& pColumn) {
  Ref<IItemIdList> item = GetCurrentItemIdList();
  return item ? item->GetPropertyValue(pColumn) : TShellPropertyValue();
}

// Chooses by the item's path. With a path, only a real directory gets an enumerator, and the
// factory picks its source; without one, the item is walked by another TShellEnumerator. Before
// the first Next the item is the enumerated folder itself.
Ref<IHierarchicalEnumerator> TShellEnumerator::GetChildHierarchicalEnumerator() {
  Ref<IItemIdList> item = GetCurrentItemIdList();
  if (!item) return nullptr;
  std::string path = item->Path();
  if (!path.empty()) {
    // Files that the shell shows as folders (archives) are not descended into.
    if (!FolderExists(path)) return nullptr;
    return THierarchicalEnumeratorFactory::CreateForPath(path, GetOptions(), true);
  }
  // Nested shell folders get false and so do not ask for passwords, even when the enumerator above
  // them does.
  return Make<TShellEnumerator>(item, GetOptions(), false);
}

std::string TShellEnumerator::GetObjectName() { return fCorvanel && fCorvanel->HasObject() ? fCorvanel->GetShellObjectName(true) : std::string(); }

std::string TShellEnumerator::GetFullPath() {
  Ref<IItemIdList> item = GetCurrentItemIdList();
  return item ? item->DisplayPath() : std::string();
}

std::string TShellEnumerator::GetEnumeratedPath() { return fItemIdList ? fItemIdList->DisplayPath() : std::string(); }

// Asks the browser only, so it is false before the first Next although GetCurrentItemIdList
// already gives the enumerated folder.
bool TShellEnumerator::IsFolder() { return fCorvanel && fCorvanel->HasObject() && fCorvanel->IsFolder(); }

TAttributes TShellEnumerator::GetAttributes() {
  TShellPropertyValue value = Property(TShellColumns::Attributes());
  TAttributes attributes(0);
  if (!value.IsNull() && !value.IsEmpty()) {
    attributes = TAttributesHelper::FromVariant(value.ToVariant());
    // Unset attributes are returned as they are; going on would add the Directory flag and make
    // them look known.
    if (attributes.IsUnset()) return attributes;
  } else {
    // Virtual items have no file attributes: they come from the shell's flags.
    Ref<IItemIdList> item = GetCurrentItemIdList();
    if (item && item->HasAttributes(sfAttr::Link)) attributes.Include(TAttributes::ReparsePoint);
    if (fCorvanel && fCorvanel->HasObject() && fCorvanel->IsHidden()) attributes.Include(TAttributes::Hidden);
  }
  // Applies to both branches, so a folder carries Directory whether its flags came from the
  // property or from the shell.
  if (IsFolder()) attributes.Include(TAttributes::Directory);
  return attributes;
}

int64_t TShellEnumerator::GetSize() {
  // Folders count as 0, except those whose name ends in ".zip": the shell may show an archive as a
  // folder, yet it has a size. A folder "Docs" gives 0, while "a.zip" goes on to the Size
  // property.
  if (IsFolder() && !TextEndsWith(GetObjectName(), ".zip")) return 0;
  TShellPropertyValue value = Property(TShellColumns::Size());
  if (value.IsNull() || value.IsEmpty()) return 0;
  try {
    return value.ToVariant().AsInt64();
  } catch (const EVariantError&) {
    // A value that cannot be read as a number counts as 0, so one odd item does not stop the scan.
    return 0;
  }
}

// Falls back on GetSize when the property is missing or not numeric, so a plain folder without the
// property ends at 0 here too.
int64_t TShellEnumerator::GetAllocated() {
  TShellPropertyValue value = Property(AllocatedSizeProperty());
  if (value.IsNull() || value.IsEmpty()) return GetSize();
  try {
    return value.ToVariant().AsInt64();
  } catch (const EVariantError&) {
    return GetSize();
  }
}

TKivFileTime TShellEnumerator::GetLastChangeDate() { return LocalDateOf(Property(TShellColumns::WriteTime())); }

TKivFileTime TShellEnumerator::GetCreationDate() { return LocalDateOf(Property(TShellColumns::CreateTime())); }

TMetaDataArray TShellEnumerator::GetSupportedMetaData() {
  return {TMetaDataHelper::FromViewType(TViewType::vt_FullPath), ItemIdListColumn()};
}

void RegisterShellEnumerator() {
  // Answers the item-id list column for two kinds of object: an enumerator gives its current item,
  // and other objects answer only if they implement IItemIdList themselves. The rest yield a null
  // reference.
  TBaseVariantMetaDataProvider::RegisterInterfaceQuery(ItemIdListInterfaceId(), [](IInterface* pObject) -> Ref<IInterface> {
    if (auto* shell = dynamic_cast<TShellEnumerator*>(pObject)) return Ref<IInterface>(shell->GetCurrentItemIdList().Get());
    return Ref<IInterface>(dynamic_cast<IItemIdList*>(pObject));
  });
  THierarchicalEnumeratorFactory::RegisterEnumerator(THierarchicalEnumeratorClass::Of<TShellEnumerator>("TShellEnumerator"), true);
}

} // namespace kiv
