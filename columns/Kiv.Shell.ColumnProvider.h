// The shell columns of a folder and of the property catalogue, as the column catalogue lists them.
// This platform's shell describes every property of its catalogue for any folder it can open, so
// a folder's columns are the catalogue's properties.
#pragma once

#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "shell/namespace/Kiv.Shell.Types.h"

namespace kiv {

class IKivShellColumnProvider : public virtual IInterface {
public:
  static constexpr TGUID IID = GuidOf("{4A0CBBC3-F704-4B0C-8D70-5490438BB2C3}");

  // Every column the folder knows with pAll, else those it shows by default; none for an item
  // that is no folder. May raise.
  virtual TMetaDataArray GetColumns(const Ref<IItemIdList>& pFolder, bool pAll) = 0;
  virtual TColumnInfo GetColumnInfo(const Ref<IItemIdList>& pFolder, const TShellColumnId& pColumn) = 0;
};

class TKivShellColumnProvider : public TInterfacedObject, public virtual IKivShellColumnProvider {
public:
  TMetaDataArray GetColumns(const Ref<IItemIdList>& pFolder, bool pAll) override;
  TColumnInfo GetColumnInfo(const Ref<IItemIdList>& pFolder, const TShellColumnId& pColumn) override;

  // The catalogue's description of a property; an empty title for ids it does not know.
  static TColumnInfo GetColumnInfoFromPropertySystem(const TShellColumnId& pColumn);
  // Every property of the catalogue, in its order.
  static TMetaDataArray GetProperties();
};

} // namespace kiv
