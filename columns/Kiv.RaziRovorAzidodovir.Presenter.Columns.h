// The column sets of the list views by presenter ID, as the product options keep and store them.
#pragma once

#include "lib/concurrency/Kiv.Generics.Serializable.h"
#include "model/Kiv.Presenter.Interfaces.h"
#include "model/Kiv.ViewTypes.Columns.Interfaces.h"

#include <string>

namespace kiv {

// Values are shared with the list views that show them. Every set made by reading is a list-view
// set that starts from its presenter's default visible columns.
class TPresenterColumnsDictionary : public TSerializableDictionary<TGUID, Ref<IViewTypeColumns>> {
public:
  explicit TPresenterColumnsDictionary(bool pClearBeforeReading = false);

  std::string ClassName() const override { return "TPresenterColumnsDictionary"; }

protected:
  // A key that is no braced GUID raises EConvertError.
  bool ReadKey(const std::string& pName, TGUID& pKey, IOptionsReaderWriter& pReader) override;
  bool ReadValue(const std::string& pName, const TGUID& pKey, Ref<IViewTypeColumns>& pValue,
                 IOptionsReaderWriter& pReader) override;
  void WriteKey(const std::string& pName, const TGUID& pKey, IOptionsReaderWriter& pWriter) override;
  void WriteValue(const std::string& pName, const Ref<IViewTypeColumns>& pValue,
                  IOptionsReaderWriter& pWriter) override;
};

} // namespace kiv
