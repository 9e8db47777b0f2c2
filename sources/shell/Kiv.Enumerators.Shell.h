// Folders of the shell namespace that have no file-system path of their own (This PC with its
// volumes, the Trash, Quick Access), walked through the shell browser with every value read from
// the item's properties. A shell item that turns out to be a file-system folder, or the Network
// folder, is handed to the factory, so file-system folders are always scanned by the file-system
// sources and the network root by the network-computer source.
#pragma once

#include "scan/enumerators/Kiv.Enumerators.Base.h"
#include "shell/namespace/Kiv.Shell.Types.h"

#include <memory>
#include <string>

namespace kiv {

class TCorvanel;

class TShellEnumerator : public TBaseHierarchicalEnumerator, public virtual ISingleThreaded {
public:
  // Shell dialogs (errors, sign-ins) may appear only on the main thread and without heoNoRecursive.
  TShellEnumerator(Ref<IItemIdList> pItemIdList, const THierarchicalEnumeratorOptions& pOptions);
  TShellEnumerator(Ref<IItemIdList> pItemIdList, const THierarchicalEnumeratorOptions& pOptions, bool pPromptForPasswords);
  ~TShellEnumerator() override;

  // "shell:" and a parsing name, or a parsing name without it ("::{GUID}\..."); rooted file-system
  // paths belong to other sources.
  static Ref<IHierarchicalEnumerator> CreateForPath(std::string& pPath, const THierarchicalEnumeratorOptions& pOptions);
  static std::string ProtocolPrefix() { return "shell"; }
  std::string GetProtocolPrefix() override { return ProtocolPrefix(); }

  // The first call binds the folder; one that cannot be bound raises the browser's error.
  bool Next() override;
  void Reset(THierarchicalEnumeratorFlags pFlags) override;
  Ref<IHierarchicalEnumerator> GetChildHierarchicalEnumerator() override;
  std::string GetObjectName() override;
  std::string GetFullPath() override;
  std::string GetEnumeratedPath() override;
  bool IsFolder() override;
  TAttributes GetAttributes() override;
  int64_t GetSize() override;
  int64_t GetAllocated() override;
  TKivFileTime GetLastChangeDate() override;
  TKivFileTime GetCreationDate() override;
  TMetaDataArray GetSupportedMetaData() override;

  // The current item; the enumerated folder before the first Next.
  Ref<IItemIdList> GetCurrentItemIdList();
  bool GetPromptForPasswords() const { return fPromptForPasswords; }

  // The column through which an item's IItemIdList is asked for.
  static TMetaData ItemIdListColumn();
  // The property of the bytes an item takes on its storage.
  static TShellColumnId AllocatedSizeProperty();

private:
  void CreateBrowser();
  TShellPropertyValue Property(const TShellColumnId& pColumn);

  std::unique_ptr<TCorvanel> fCorvanel;
  Ref<IItemIdList> fItemIdList;
  bool fPromptForPasswords;
};

void RegisterShellEnumerator();

} // namespace kiv
