// Small helpers of the column model's tests: an option store in memory and short column ids.
#pragma once

#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "columns/Kiv.ViewTypes.Columns.h"
#include "lib/settings/Kiv.XMLUtils.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv::columns_test {

inline TShellColumnId VT(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

// A store in memory whose document element is "Root".
inline Ref<TXMLOptionsReaderWriter> NewStore() {
  return Make<TXMLOptionsReaderWriter>("", "Root", false, false, 0, false);
}

// A store loaded from XML text whose document element is "Root"; pAppVersion > 0 is stored and
// read as the program version of the file.
inline Ref<TXMLOptionsReaderWriter> StoreFromXML(const std::string& pXML, double pAppVersion = 0) {
  auto store = NewStore();
  store->Assign(pXML);
  double read = 0;
  if (pAppVersion > 0) store->WriteFloat("AppVersion", pAppVersion, true);
  store->ReadFloat("AppVersion", read, true);
  return store;
}

inline std::string StoredXML(TXMLOptionsReaderWriter& pStore) { return pStore.GetXMLString(false, ""); }

inline Ref<IColumnSettings> Settings(const Ref<IViewTypeColumns>& pSet, TViewType pViewType, TMediaType pMedia) {
  return pSet->GetColumn(VT(pViewType))->GetMedia()->GetItem(pMedia);
}

} // namespace kiv::columns_test
