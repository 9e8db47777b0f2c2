#include "Vastmere.Options.h"

#include "Kiv.Generics.Serializable.h"
#include "Kiv.Shell.Columns.h"
#include "Kiv.SysUtils.h"

namespace kiv {

namespace {

struct TDefaultColumn {
  TShellColumnId Column;
  uint64_t HiddenMediaMask;
};

TShellColumnId VT(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

// In the default column order; each column exists on every medium and is hidden on the media of
// its mask (bit i for the medium of ordinal i).
const std::vector<TDefaultColumn>& DefaultColumns() {
  using V = TViewType;
  static const std::vector<TDefaultColumn> columns = {
      {VT(V::vt_Name), 38},
      {VT(V::vt_DisplayPath), 793},
      {VT(V::vt_Size), 0},
      {VT(V::vt_Allocated), 0},
      {VT(V::vt_Files), 0},
      {VT(V::vt_Folders), 1024},
      {VT(V::vt_SizeChange), 2047},
      {VT(V::vt_SizeChangePercent), 2047},
      {VT(V::vt_Percent), 1088},
      {VT(V::vt_LastChange), 0},
      {VT(V::vt_LastAccess), 0},
      {VT(V::vt_CompressionRate), 2047},
      {VT(V::vt_Owner), 1790},
      {VT(V::vt_Permissions), 2047},
      {VT(V::vt_InheritPermissions), 2047},
      {VT(V::vt_OwnPermissions), 2047},
      {VT(V::vt_Attributes), 959},
      {VT(V::vt_FileType), 2047},
      {VT(V::vt_CreationDate), 959},
      {VT(V::vt_DisplayPathWithoutName), 2047},
      {VT(V::vt_Cost), 2047},
      {VT(V::vt_Version), 2047},
      {VT(V::vt_OfficeAuthor), 2047},
      {VT(V::vt_MD5), 2047},
      {VT(V::vt_SHA256), 2047},
      {VT(V::vt_Extension), 2047},
      {VT(V::vt_PathLength), 2047},
      {VT(V::vt_ADS), 2047},
      {TShellColumns::FreeSize(), 2047},
      {VT(V::vt_Description), 2047},
  };
  return columns;
}

} // namespace

TColumns::TColumns(TMediaTypes pMediaTypes) : TViewTypeColumns(pMediaTypes) {}

bool TColumns::LocaleIsMetric() { return TSystem::CurrentLocaleIsMetric(); }

void TColumns::InitializeColumns(bool pForce) {
  if (GetCount() > 0) {
    if (!pForce) return;
    ClearColumns();
  }
  int32_t index = 0;
  for (const TDefaultColumn& entry : DefaultColumns()) {
    AddColumnWithDefaults(entry.Column, index, TMediaTypes::FromMask(entry.HiddenMediaMask), TMediaTypes{}, false);
    if (entry.Column == VT(TViewType::vt_Name) && !LocaleIsMetric())
      if (Ref<IColumnSettings> printer = SettingsOf(GetColumn(entry.Column), TMediaType::cmPrinter))
        printer->SetWidth(printer->GetWidth() + 22);
  }
  fHiddenAtStartup = {VT(TViewType::vt_SizeChange), VT(TViewType::vt_SizeChangePercent)};
}

TColumnInfo TColumns::GetColumnInfo(const Ref<IColumn>& pColumn) { return TViewTypeColumns::GetColumnInfo(pColumn); }

bool TColumns::ReadProperties(IOptionsReaderWriter& pReader, const std::string& pPrefix) {
  if (!pPrefix.empty() && !pReader.MoveToChildSection(pPrefix, TCreationOption::coNever)) return false;
  bool result;
  {
    detail::TReturnToParentSection leavePrefix(pReader, !pPrefix.empty());
    result = TViewTypeColumns::ReadProperties(pReader, "");
  }
  Ref<IColumn> size;
  if (pReader.GetLastReadAppVersion() < 7.1 && TryGetValue(VT(TViewType::vt_Size), size)) {
    Ref<IColumnSettings> sizeText = SettingsOf(size, TMediaType::cmText);
    if (sizeText && sizeText->GetWidth() > 80) {
      for (Ref<IColumn> column : Ref<IViewTypeColumns>(this)) {
        for (TMediaType m : {TMediaType::cmText, TMediaType::cmCSV}) {
          if (!fMediaTypes.IsEmpty() && !fMediaTypes.Contains(m)) continue;
          if (Ref<IColumnSettings> settings = SettingsOf(column, m)) settings->SetWidth(settings->GetWidth() / 8);
        }
      }
    }
  }
  return result;
}

} // namespace kiv
