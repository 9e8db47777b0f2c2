// The settings of every output medium (screen, Excel, text, printer, HTML, CSV, XML, mail, touch
// view, PDF, SQLite): what it includes and how deep, separators, headers, units, hyperlinks, the
// views it takes and the print margins. The product options keep one set of all eleven and store
// it with themselves.
#pragma once

#include "lib/core/Kiv.Interfaces.Options.h"
#include "model/Kiv.Presenter.Interfaces.h"
#include "lib/core/Kiv.RTTIUtils.h"
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace kiv {

enum class TListSeparatorType : uint8_t { lsDefault, lsSemicolon, lsComma, lsTab, lsSpace, lsPipe };
enum class THeaderSetting : uint8_t { ColumnHeaders, SummaryInformation };
using THeaderSettings = TSet<THeaderSetting>;
enum class THyperLinkExportType : uint8_t { hetNotClickable, hetClickable, hetClickableAndColorized };

class TListSeparatorTypeHelper {
public:
  TListSeparatorTypeHelper() = delete;
  // EUnknownEnumException outside the enumeration.
  static std::string ToCaption(TListSeparatorType pValue);
  // Empty for lsDefault.
  static std::string ToSeparator(TListSeparatorType pValue);
};

// The separator of the user's CSV files: "," where numbers use "." as decimal mark, else ";".
std::string LocaleListSeparator();

// The size options of the program that the screen medium shares; the product options install
// theirs. Without them the screen reads the process-wide size format and changes nothing.
struct TMediaGlobalSizeOptions {
  std::function<TSizeFormat()> GetSizeFormat;
  std::function<void(TSizeUnit)> SetSizeUnit;
  std::function<void(bool)> SetIncludeUnits;
};
void SetMediaGlobalSizeOptions(TMediaGlobalSizeOptions pOptions);

class TMediaSettings : public TInterfacedObject {
public:
  struct TRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    bool operator==(const TRect&) const = default;
    static void DeclareFields(TRttiRecordBuilder<TRect>& r) {
      r.Field("Left", &TRect::Left).Field("Top", &TRect::Top).Field("Right", &TRect::Right).Field("Bottom", &TRect::Bottom);
    }
  };

  // The defaults of the medium; EUnknownEnumException for a medium outside the enumeration.
  explicit TMediaSettings(TMediaType pMediaType);
  // Same medium, every stored setting copied.
  explicit TMediaSettings(const TMediaSettings& pSource);

  void Assign(const TMediaSettings& pSource);

  TMediaType GetMediaType() const noexcept { return fMediaType; }
  std::string GetListSeparator() const;
  void SetListSeparator(const std::string& pText);
  TListSeparatorType GetListSeparatorEnum() const noexcept { return fListSeparator; }
  void SetListSeparatorEnum(TListSeparatorType pValue) { fListSeparator = pValue; }
  TSizeFormat GetSizeFormat() const;
  TSizeUnit GetSizeUnit() const;
  void SetSizeUnit(TSizeUnit pValue);
  bool GetIncludeUnits() const;
  void SetIncludeUnits(bool pValue);
  bool UsePlainByteValues() const { return GetSizeUnit() == TSizeUnit::suByte && !GetIncludeUnits(); }
  bool IncludeExpandedOnly() const noexcept { return fRecursionLevel.IncludeExpandedOnly; }
  void SetIncludeExpandedOnly(bool pValue) { fRecursionLevel.IncludeExpandedOnly = pValue; }
  THierarchicalObjectTypes IncludedObjectTypes() const noexcept { return fRecursionLevel.HierarchicalObjectTypes; }
  void SetIncludedObjectTypes(THierarchicalObjectTypes pValue) { fRecursionLevel.HierarchicalObjectTypes = pValue; }
  THeaderSettings GetHeaderSettings() const noexcept { return fHeaderSettings; }
  void SetHeaderSettings(THeaderSettings pValue) { fHeaderSettings = pValue; }
  bool IncludeHeader() const noexcept { return fHeaderSettings.Contains(THeaderSetting::SummaryInformation); }
  // The CSV medium switches its column headers along with the summary.
  void SetIncludeHeader(bool pValue);
  THyperLinkExportType GetUseHyperLinks() const noexcept { return fUseHyperLinks; }
  void SetUseHyperLinks(THyperLinkExportType pValue) { fUseHyperLinks = pValue; }
  bool GetAppendtoFiles() const noexcept { return fAppendtoFiles; }
  void SetAppendtoFiles(bool pValue) { fAppendtoFiles = pValue; }
  bool GetExpandableReport() const noexcept { return fExpandableReport; }
  void SetExpandableReport(bool pValue) { fExpandableReport = pValue; }
  bool GetUseDetailsViewColumns() const noexcept { return fUseDetailsViewColumns; }
  void SetUseDetailsViewColumns(bool pValue) { fUseDetailsViewColumns = pValue; }
  const TPresenterIDs& GetPresenterIDs() const noexcept { return fPresenterIDs; }
  // Without the directory tree a depth-bound level exports no tree levels (-1).
  void SetPresenterIDs(const TPresenterIDs& pValue);
  bool GetUseBoldTextAndColors() const noexcept { return fUseBoldTextAndColors; }
  void SetUseBoldTextAndColors(bool pValue) { fUseBoldTextAndColors = pValue; }
  const TRect& GetPrintMargins() const noexcept { return fPrintMargins; }
  void SetPrintMargins(const TRect& pValue) { fPrintMargins = pValue; }
  const TRecursionLevel& GetRecursionLevel() const noexcept { return fRecursionLevel; }
  void SetRecursionLevel(const TRecursionLevel& pValue) { fRecursionLevel = pValue; }

  // The directory tree ("Scantree") and the folders pie chart ("PieChart").
  static const TPresenterID& ScantreePresenterID();
  static const TPresenterID& PieChartPresenterID();

  static void DeclareProperties(TRttiClassBuilder<TMediaSettings>& c);
  std::string ClassName() const { return "TMediaSettings"; }

private:
  TMediaType fMediaType;
  std::string fDefaultSeperator;
  TListSeparatorType fListSeparator = TListSeparatorType::lsDefault;
  THeaderSettings fHeaderSettings;
  bool fIncludeUnits = true;
  TSizeUnit fSizeUnit = TSizeUnit::suDefault;
  THyperLinkExportType fUseHyperLinks = THyperLinkExportType::hetClickable;
  bool fAppendtoFiles = true;
  bool fExpandableReport = false;
  bool fUseDetailsViewColumns = false;
  TPresenterIDs fPresenterIDs;
  bool fUseBoldTextAndColors = false;
  TRect fPrintMargins;
  TRecursionLevel fRecursionLevel;
};

class IMediaOptions : public virtual IInterface {
public:
  static constexpr TGUID IID{0x77AB336A, 0x04FB, 0x4A36, {0xAD, 0x8E, 0x39, 0xBD, 0x94, 0xA8, 0xE6, 0xCB}};
  // Every medium has its settings.
  virtual Ref<TMediaSettings> GetItem(TMediaType pMediaType) = 0;
  virtual int32_t GetCount() = 0;
  // Each medium takes the values of pOther's.
  virtual void Assign(const Ref<IMediaOptions>& pOther) = 0;
  virtual Ref<TMediaSettings> GetSettingsForFileFilter(TFileFilter pFilter) = 0;
};

class TMediaOptions : public TInterfacedObject, public virtual IMediaOptions, public virtual IKIVSerializable {
public:
  TMediaOptions();

  Ref<TMediaSettings> GetItem(TMediaType pMediaType) override;
  int32_t GetCount() override { return static_cast<int32_t>(fSettings.size()); }
  void Assign(const Ref<IMediaOptions>& pOther) override;
  Ref<TMediaSettings> GetSettingsForFileFilter(TFileFilter pFilter) override;

  // "Item" children with "Key" (the medium's ordinal) and "Value" (its settings); keys outside
  // the enumeration are skipped.
  bool ReadProperties(IOptionsReaderWriter& pReader, const std::string& pPrefix) override;
  void WriteProperties(IOptionsReaderWriter& pWriter, const std::string& pPrefix) override;

  std::string ClassName() const { return "TMediaOptions"; }

private:
  std::array<Ref<TMediaSettings>, kMediaCount> fSettings;
};

Ref<IMediaOptions> CreateDefaultMediaOptions();

} // namespace kiv
