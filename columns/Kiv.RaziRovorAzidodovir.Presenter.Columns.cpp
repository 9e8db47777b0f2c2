/*
 * Reads and writes column sets keyed by presenter GUID through the dictionary's hooks for keys and
 * values. The value hook gets the key already read, because the defaults of the new set depend on
 * the presenter.
 */
#include "columns/Kiv.RaziRovorAzidodovir.Presenter.Columns.h"

#include "columns/Kiv.ViewTypes.Columns.h"

namespace kiv {

TPresenterColumnsDictionary::TPresenterColumnsDictionary(bool pClearBeforeReading)
    : TSerializableDictionary<TGUID, Ref<IViewTypeColumns>>(pClearBeforeReading) {}

bool TPresenterColumnsDictionary::ReadKey(const std::string& pName, TGUID& pKey, IOptionsReaderWriter& pReader) {
  std::string text;
  if (!pReader.ReadString(pName, text)) return false;
  pKey = TPresenterIDHelper::StrToGUID(text);
  return true;
}

bool TPresenterColumnsDictionary::ReadValue(const std::string& pName, const TGUID& pKey, Ref<IViewTypeColumns>& pValue,
                                            IOptionsReaderWriter& pReader) {
  // The set offers no columns of its own, so stored items are added by the read instead of being
  // merged into existing columns.
  Ref<TViewTypeListColumns> columns =
      TViewTypeListColumns::CreateInstance({}, TViewTypeListColumns::GetDefaultColumnsForPresenter(pKey));
  // Handed out before the read, so the caller holds the set even when nothing could be read.
  pValue = columns;
  return columns->ReadProperties(pReader, pName);
}

void TPresenterColumnsDictionary::WriteKey(const std::string& pName, const TGUID& pKey, IOptionsReaderWriter& pWriter) {
  pWriter.WriteString(pName, pKey.ToString());
}

void TPresenterColumnsDictionary::WriteValue(const std::string& pName, const Ref<IViewTypeColumns>& pValue,
                                             IOptionsReaderWriter& pWriter) {
  // A set that cannot store itself is written as a copy that can.
  Ref<IKIVSerializable> serializable = Query<IKIVSerializable>(pValue);
  if (!serializable && pValue) serializable = TViewTypeColumns::CreateCopy(pValue);
  // A null value writes nothing.
  if (serializable) serializable->WriteProperties(pWriter, pName);
}

} // namespace kiv
