/*
 * Keeps one set of export settings per output medium and loads, saves and copies these sets as a
 * group. TMediaOptions owns a TMediaSettings object for each medium, which starts with defaults
 * chosen by its medium and can then be changed by setters or by reading stored properties. The
 * screen medium differs from the rest: its size unit and unit display come from program-wide
 * callbacks held here behind a mutex. Those callbacks are installed with
 * SetMediaGlobalSizeOptions; without them, reads fall back to GetSizeDataFormat and writes stay
 * local.
 */
#include "model/Kiv.Hierarchical.Exporting.Settings.h"

#include "lib/core/Kiv.Exceptions.h"
#include "expressions/Kiv.Expressions.h"
#include "lib/concurrency/Kiv.Generics.Serializable.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "lib/settings/Kiv.OptionsSerializer.h"
#include "lib/core/Kiv.Resources.h"
#include "model/Kiv.SizeData.h"

#include <clocale>
#include <mutex>

namespace kiv {

namespace {

// A function-local static is created on first use, so other static objects may call this during
// program start without depending on initialisation order.
std::mutex& GlobalsLock() {
  static std::mutex lock;
  return lock;
}

// Returns a live reference, so the caller must hold GlobalsLock for as long as it uses the result.
// CurrentGlobals and SetMediaGlobalSizeOptions do so.
TMediaGlobalSizeOptions& Globals() {
  static TMediaGlobalSizeOptions globals;
  return globals;
}

// Hands out a copy made under the lock. Callers then invoke the callbacks with the lock released,
// so a callback may itself call SetMediaGlobalSizeOptions; std::mutex is not recursive and would
// otherwise deadlock.
TMediaGlobalSizeOptions CurrentGlobals() {
  std::lock_guard guard(GlobalsLock());
  return Globals();
}

TSizeFormat GlobalSizeFormat() {
  TMediaGlobalSizeOptions globals = CurrentGlobals();
  return globals.GetSizeFormat ? globals.GetSizeFormat() : GetSizeDataFormat();
}

// The stored form of a recursion level; the view that a level may ask is not stored.
struct TStoredRecursionLevel {
  // A metadata key is stored as its two parts, format id and property id, and ToLevel joins them
  // again.
  TStoredPropertyKey MetaData;
  double Value = 0;
  bool IncludeExpandedOnly = false;
  bool IncludeInitializedOnly = false;
  TMarkState MarkState = TMarkState::ms_All;
  THierarchicalObjectTypes HierarchicalObjectTypes;
  int64_t FilterSmallerThan = 0;
  TStoredPropertyKey FilterSmallerThanMetaData;
  bool FlatListOnly = false;

  // The strings identify the fields in the stored form, so changing one breaks the match with
  // settings saved under the former name. A new field must be added here, in From and in ToLevel,
  // or it is lost on a save and load.
  static void DeclareFields(TRttiRecordBuilder<TStoredRecursionLevel>& r) {
    using R = TStoredRecursionLevel;
    r.Field("MetaData", &R::MetaData)
        .Field("Value", &R::Value)
        .Field("IncludeExpandedOnly", &R::IncludeExpandedOnly)
        .Field("IncludeInitializedOnly", &R::IncludeInitializedOnly)
        .Field("MarkState", &R::MarkState)
        .Field("HierarchicalObjectTypes", &R::HierarchicalObjectTypes)
        .Field("FilterSmallerThan", &R::FilterSmallerThan)
        .Field("FilterSmallerThanMetaData", &R::FilterSmallerThanMetaData)
        .Field("FlatListOnly", &R::FlatListOnly);
  }

  static TStoredRecursionLevel From(const TRecursionLevel& pLevel) {
    TStoredRecursionLevel r;
    r.MetaData = {pLevel.MetaData.FormatId, pLevel.MetaData.PropertyId};
    r.Value = pLevel.Value;
    r.IncludeExpandedOnly = pLevel.IncludeExpandedOnly;
    r.IncludeInitializedOnly = pLevel.IncludeInitializedOnly;
    r.MarkState = pLevel.MarkState;
    r.HierarchicalObjectTypes = pLevel.HierarchicalObjectTypes;
    r.FilterSmallerThan = pLevel.FilterSmallerThan;
    r.FilterSmallerThanMetaData = {pLevel.FilterSmallerThanMetaData.FormatId, pLevel.FilterSmallerThanMetaData.PropertyId};
    r.FlatListOnly = pLevel.FlatListOnly;
    return r;
  }

  // Builds on a default TRecursionLevel, so the view to query is not filled in here. The
  // RecursionLevel property setter in DeclareProperties puts it back from the live object.
  TRecursionLevel ToLevel() const {
    TRecursionLevel level;
    level.MetaData = {MetaData.fmtid, MetaData.pid};
    level.Value = Value;
    level.IncludeExpandedOnly = IncludeExpandedOnly;
    level.IncludeInitializedOnly = IncludeInitializedOnly;
    level.MarkState = MarkState;
    level.HierarchicalObjectTypes = HierarchicalObjectTypes;
    level.FilterSmallerThan = FilterSmallerThan;
    level.FilterSmallerThanMetaData = {FilterSmallerThanMetaData.fmtid, FilterSmallerThanMetaData.pid};
    level.FlatListOnly = FlatListOnly;
    return level;
  }
};

// The media count as an int, used as the exclusive upper bound for array indexes, loops and stored
// keys.
constexpr int cMediaCount = static_cast<int>(kMediaCount);

} // namespace

// Picks a list separator that cannot clash with the decimal point of the current C locale. With
// "." the result is ",", while with "," it is ";", so a value such as 3,14 stays in one CSV
// column. A missing locale record or decimal point counts as ".".
std::string LocaleListSeparator() {
  const std::lconv* conv = std::localeconv();
  const bool decimalPoint = !conv || !conv->decimal_point || std::string(conv->decimal_point) == ".";
  return decimalPoint ? "," : ";";
}

void SetMediaGlobalSizeOptions(TMediaGlobalSizeOptions pOptions) {
  std::lock_guard guard(GlobalsLock());
  Globals() = std::move(pOptions);
}

// ---- Separators ------------------------------------------------------------------------------

std::string TListSeparatorTypeHelper::ToCaption(TListSeparatorType pValue) {
  using enum TListSeparatorType;
  switch (pValue) {
    case lsDefault: return LoadResString("Default (System regional settings)");
    case lsSemicolon: return LoadResString("Semicolon");
    case lsComma: return LoadResString("Comma");
    case lsTab: return LoadResString("Tabulator");
    case lsSpace: return LoadResString("Space");
    case lsPipe: return LoadResString("Pipe Symbol");
  }
  // Reached only when the value matches no enumerator, for instance after a cast from an arbitrary
  // integer.
  throw EUnknownEnumException::Create(pValue);
}

std::string TListSeparatorTypeHelper::ToSeparator(TListSeparatorType pValue) {
  using enum TListSeparatorType;
  switch (pValue) {
    // The default has no text of its own here because it depends on the medium. GetListSeparator
    // handles that case before it would call this function.
    case lsDefault: return {};
    case lsSemicolon: return ";";
    case lsComma: return ",";
    case lsTab: return "\t";
    case lsSpace: return " ";
    case lsPipe: return "|";
  }
  throw EUnknownEnumException::Create(pValue);
}

// ---- One medium ------------------------------------------------------------------------------

namespace {

TPresenterID PresenterOfKey(std::string_view pKey) {
  TPresenterID result;
  TPresenterIDHelper::TryParseKey(pKey, result);
  return result;
}

} // namespace

// The key is parsed once, on the first call, and the returned reference stays valid until the
// program ends.
const TPresenterID& TMediaSettings::ScantreePresenterID() {
  static const TPresenterID id = PresenterOfKey("Scantree");
  return id;
}

const TPresenterID& TMediaSettings::PieChartPresenterID() {
  static const TPresenterID id = PresenterOfKey("PieChart");
  return id;
}

TMediaSettings::TMediaSettings(TMediaType pMediaType) : fMediaType(pMediaType) {
  using enum TMediaType;
  if (static_cast<int>(pMediaType) >= cMediaCount) throw EUnknownEnumException::Create(pMediaType);
  // Create replaces the whole level, so the changes to IncludeExpandedOnly and, for SQLite, to the
  // object types must come after it.
  fRecursionLevel = TRecursionLevel::Create(TMetaDataHelper::FromViewType(TViewType::vt_DirLevel), 2147483647.0, false,
                                            {THierarchicalObjectType::htFolder, THierarchicalObjectType::htFileCollection},
                                            nullptr);
  fRecursionLevel.IncludeExpandedOnly = pMediaType != cmScreen && pMediaType != cmHTML && pMediaType != cmXML &&
                                        pMediaType != cmSQLite;
  fUseDetailsViewColumns = pMediaType != cmScreen && !HoldsWholeScan(pMediaType);
  fHeaderSettings = {THeaderSetting::ColumnHeaders, THeaderSetting::SummaryInformation};
  fSizeUnit = TSizeUnit::suDefault;
  fIncludeUnits = true;
  fUseHyperLinks = THyperLinkExportType::hetClickable;
  fExpandableReport = pMediaType == cmHTML;
  fPresenterIDs = {ScantreePresenterID()};
  if (pMediaType == cmPrinter || pMediaType == cmHTML || pMediaType == cmPDF) fPresenterIDs.push_back(PieChartPresenterID());
  fAppendtoFiles = true;
  fPrintMargins = {100, 100, 100, 100};
  fListSeparator = TListSeparatorType::lsDefault;
  // Since fListSeparator starts as lsDefault, the text chosen here is what GetListSeparator
  // returns until a separator is set. For CSV the locale is read once, at construction, so a later
  // locale change does not reach existing objects.
  switch (pMediaType) {
    case cmText:
    case cmMail: fDefaultSeperator = " "; break;
    case cmHTML: fDefaultSeperator = "</td><td>"; break;
    case cmCSV: fDefaultSeperator = LocaleListSeparator(); break;
    case cmXML:
    case cmSQLite: fDefaultSeperator = "\r\n"; break;
    default: fDefaultSeperator = "\t"; break;
  }
  // SQLite works with single files in place of the file collections that the other media start
  // with.
  if (pMediaType == cmSQLite)
    fRecursionLevel.HierarchicalObjectTypes = {THierarchicalObjectType::htFolder, THierarchicalObjectType::htFile};
}

// The medium and the default separator are initialised here because Assign leaves both alone. The
// base class is default-constructed, so none of its state is taken from the source.
TMediaSettings::TMediaSettings(const TMediaSettings& pSource)
    : TInterfacedObject(), fMediaType(pSource.fMediaType), fDefaultSeperator(pSource.fDefaultSeperator) {
  Assign(pSource);
}

// Copies the choices but not the medium or its default separator text, so settings can be passed
// between different media. A CSV target left on lsDefault still uses its own separator after
// taking over HTML settings. A new member must be added here, or copies will miss it.
void TMediaSettings::Assign(const TMediaSettings& pSource) {
  if (&pSource == this) return;
  fHeaderSettings = pSource.fHeaderSettings;
  fIncludeUnits = pSource.fIncludeUnits;
  fSizeUnit = pSource.fSizeUnit;
  fUseHyperLinks = pSource.fUseHyperLinks;
  fAppendtoFiles = pSource.fAppendtoFiles;
  fExpandableReport = pSource.fExpandableReport;
  fListSeparator = pSource.fListSeparator;
  fUseDetailsViewColumns = pSource.fUseDetailsViewColumns;
  fPresenterIDs = pSource.fPresenterIDs;
  fUseBoldTextAndColors = pSource.fUseBoldTextAndColors;
  fPrintMargins = pSource.fPrintMargins;
  fRecursionLevel = pSource.fRecursionLevel;
}

std::string TMediaSettings::GetListSeparator() const {
  return fListSeparator == TListSeparatorType::lsDefault ? fDefaultSeperator
                                                         : TListSeparatorTypeHelper::ToSeparator(fListSeparator);
}

// Stores free text as the default separator and resets the enum, because GetListSeparator looks at
// that text only for lsDefault. After lsPipe, setting "::" therefore yields "::" and no longer
// "|".
void TMediaSettings::SetListSeparator(const std::string& pText) {
  fListSeparator = TListSeparatorType::lsDefault;
  fDefaultSeperator = pText;
}

// For the screen the program-wide unit wins and fSizeUnit is ignored.
TSizeUnit TMediaSettings::GetSizeUnit() const {
  return fMediaType == TMediaType::cmScreen ? GlobalSizeFormat().SizeUnit : fSizeUnit;
}

void TMediaSettings::SetSizeUnit(TSizeUnit pValue) {
  fSizeUnit = pValue;
  if (fMediaType != TMediaType::cmScreen) return;
  // Choosing the default on the screen leaves the program-wide unit unchanged and records its
  // present value in the field. Any other unit is passed on to the program through the callback,
  // if one is installed.
  if (pValue == TSizeUnit::suDefault) {
    fSizeUnit = GlobalSizeFormat().SizeUnit;
  } else if (TMediaGlobalSizeOptions globals = CurrentGlobals(); globals.SetSizeUnit) {
    globals.SetSizeUnit(pValue);
  }
}

bool TMediaSettings::GetIncludeUnits() const {
  return fMediaType == TMediaType::cmScreen ? GlobalSizeFormat().IncludeUnit == TIncludeUnit::iuSizeValues : fIncludeUnits;
}

// The field is updated for every medium, but for the screen GetIncludeUnits reads the global
// format, so there the change takes effect through the callback.
void TMediaSettings::SetIncludeUnits(bool pValue) {
  fIncludeUnits = pValue;
  if (fMediaType != TMediaType::cmScreen) return;
  if (TMediaGlobalSizeOptions globals = CurrentGlobals(); globals.SetIncludeUnits) globals.SetIncludeUnits(pValue);
}

// Starts from the global format and overrides only the unit and its display, so the remaining
// format settings stay shared with the program.
TSizeFormat TMediaSettings::GetSizeFormat() const {
  TSizeFormat format = GlobalSizeFormat();
  if (fMediaType == TMediaType::cmScreen) return format;
  const TSizeUnit global = format.SizeUnit;
  const bool units = GetIncludeUnits();
  format.IncludeUnit = units ? TIncludeUnit::iuSizeValues : TIncludeUnit::iuNoUnit;
  const TSizeUnit own = GetSizeUnit();
  // The medium's own unit comes first. If it is suDefault, the global unit stays, except that
  // suAuto without unit names becomes suByte: automatic scaling could show 5 KB and 5 MB both as a
  // bare 5. With units shown, suAuto is kept.
  if (own != TSizeUnit::suDefault)
    format.SizeUnit = own;
  else if (!units && global == TSizeUnit::suAuto)
    format.SizeUnit = TSizeUnit::suByte;
  return format;
}

void TMediaSettings::SetIncludeHeader(bool pValue) {
  if (pValue)
    fHeaderSettings.Include(THeaderSetting::SummaryInformation);
  else
    fHeaderSettings.Exclude(THeaderSetting::SummaryInformation);
  // For CSV the column headers follow the summary switch, while other media keep their column
  // header choice.
  if (fMediaType != TMediaType::cmCSV) return;
  if (pValue)
    fHeaderSettings.Include(THeaderSetting::ColumnHeaders);
  else
    fHeaderSettings.Exclude(THeaderSetting::ColumnHeaders);
}

void TMediaSettings::SetPresenterIDs(const TPresenterIDs& pValue) {
  fPresenterIDs = pValue;
  // A finite directory depth belongs to the Scantree presenter. If the new list lacks that
  // presenter, a depth of 3, say, is replaced by -1; levels based on other metadata, or at or
  // above Unbounded, stay as they are. The old depth does not return when Scantree is added again.
  const bool depthBound = fRecursionLevel.MetaData == TMetaDataHelper::FromViewType(TViewType::vt_DirLevel) &&
                          fRecursionLevel.Value < TRecursionLevel::Unbounded;
  if (depthBound && !TPresenterIDsHelper::Contains(fPresenterIDs, ScantreePresenterID())) fRecursionLevel.Value = -1;
}

// Several properties access the fields directly instead of the public accessors. Loading thus does
// not change the program-wide units through the callbacks, and setting PresenterIDs does not
// rewrite a recursion level through SetPresenterIDs, whichever of the two is read first.
void TMediaSettings::DeclareProperties(TRttiClassBuilder<TMediaSettings>& c) {
  using T = TMediaSettings;
  c.Property("HeaderSettings", &T::GetHeaderSettings, &T::SetHeaderSettings)
      .Default(THeaderSettings{THeaderSetting::ColumnHeaders, THeaderSetting::SummaryInformation});
  // The screen shares the program's unit display, so only the other media keep their own.
  c.Property(
       "IncludeUnits", [](T& o) { return o.fIncludeUnits; }, [](T& o, bool v) { o.fIncludeUnits = v; })
      .Stored([](T& o) { return o.fMediaType != TMediaType::cmScreen; });
  c.Property(
      "SizeUnit", [](T& o) { return o.fSizeUnit; }, [](T& o, TSizeUnit v) { o.fSizeUnit = v; });
  c.Property("UseHyperLinks", &T::GetUseHyperLinks, &T::SetUseHyperLinks)
      .Default(THyperLinkExportType::hetClickableAndColorized);
  c.Property("AppendtoFiles", &T::GetAppendtoFiles, &T::SetAppendtoFiles);
  c.Property("ExpandableReport", &T::GetExpandableReport, &T::SetExpandableReport);
  c.Property("ListSeparatorEnum", &T::GetListSeparatorEnum, &T::SetListSeparatorEnum);
  c.Property("UseDetailsViewColumns", &T::GetUseDetailsViewColumns, &T::SetUseDetailsViewColumns);
  c.Property(
      "PresenterIDs", [](T& o) { return o.fPresenterIDs; }, [](T& o, const TPresenterIDs& v) { o.fPresenterIDs = v; });
  c.Property("UseBoldTextAndColors", &T::GetUseBoldTextAndColors, &T::SetUseBoldTextAndColors);
  c.Property("PrintMargins", &T::GetPrintMargins, &T::SetPrintMargins);
  c.Property(
      "RecursionLevel", [](T& o) { return TStoredRecursionLevel::From(o.fRecursionLevel); },
      [](T& o, const TStoredRecursionLevel& v) {
        TRecursionLevel level = v.ToLevel();
        // The stored form has no view, so the current one is carried over before the level is
        // replaced; otherwise loading would drop it.
        level.QueryablePresenter = o.fRecursionLevel.QueryablePresenter;
        o.fRecursionLevel = level;
      });
}

// ---- All media -------------------------------------------------------------------------------

TMediaOptions::TMediaOptions() {
  // Fills every slot in enum order, so the array index equals the media type. The other methods
  // rely on this and on no slot being null.
  for (int m = 0; m < cMediaCount; ++m) fSettings[m] = Make<TMediaSettings>(static_cast<TMediaType>(m));
}

// Returns the shared object, not a copy, so changes made through it apply to these options.
Ref<TMediaSettings> TMediaOptions::GetItem(TMediaType pMediaType) {
  const int index = static_cast<int>(pMediaType);
  if (index >= cMediaCount) throw EUnknownEnumException::Create(pMediaType);
  return fSettings[index];
}

// Copies values into the existing objects instead of swapping them, so references obtained earlier
// from GetItem stay attached and see the new values. A null source or the object itself changes
// nothing, and a medium the source lacks keeps its settings.
void TMediaOptions::Assign(const Ref<IMediaOptions>& pOther) {
  if (!pOther || pOther.Get() == static_cast<IMediaOptions*>(this)) return;
  for (int m = 0; m < cMediaCount; ++m)
    if (Ref<TMediaSettings> other = pOther->GetItem(static_cast<TMediaType>(m))) fSettings[m]->Assign(*other);
}

Ref<TMediaSettings> TMediaOptions::GetSettingsForFileFilter(TFileFilter pFilter) {
  using enum TFileFilter;
  switch (pFilter) {
    case ffHtml: return GetItem(TMediaType::cmHTML);
    case ffCsv: return GetItem(TMediaType::cmCSV);
    case ffxmlZippedSave:
    case ffXmlZippedOpen:
    case ffXml: return GetItem(TMediaType::cmXML);
    case ffExcelSave: return GetItem(TMediaType::cmExcel);
    case ffSQLite: return GetItem(TMediaType::cmSQLite);
    // Filters without a case of their own share the plain text settings instead of raising an
    // error.
    default: return GetItem(TMediaType::cmText);
  }
}

void TMediaOptions::WriteProperties(IOptionsReaderWriter& pWriter, const std::string& pPrefix) {
  detail::WriteItemSections(pWriter, pPrefix, ClassName(), fSettings, [&](const Ref<TMediaSettings>& pSettings) {
    // The numeric media type identifies the section, so renumbering the enum would assign saved
    // settings to the wrong medium.
    pWriter.WriteInteger("Key", static_cast<int32_t>(pSettings->GetMediaType()));
    WritePublishedProperties(pSettings.Get(), pWriter, "Value");
  });
}

// Returns true once any section with a key is found, even if that key is out of range and its
// values are skipped. Sections are matched by key, not position, and media without a section keep
// their current settings.
bool TMediaOptions::ReadProperties(IOptionsReaderWriter& pReader, const std::string& pPrefix) {
  bool result = false;
  detail::ReadChildSections(
      pReader, pPrefix, [] {},
      [&] {
        // The key is range-checked before it indexes fSettings, since stored data may name a
        // medium that does not exist here.
        int32_t key = -1;
        if (!pReader.ReadInteger("Key", key)) return;
        result = true;
        if (key < 0 || key >= cMediaCount) return;
        result |= ReadPublishedProperties(fSettings[key].Get(), pReader, "Value");
      });
  return result;
}

Ref<IMediaOptions> CreateDefaultMediaOptions() { return Make<TMediaOptions>(); }

KIV_REGISTER_CLASS(TMediaSettings, void);
KIV_REGISTER_CLASS(TMediaOptions, void);

} // namespace kiv
