// Column settings, columns and the column sets of views, with their persisted form in the option
// file and the XML tag names of the product's own columns.
#pragma once

#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "model/Kiv.Presenter.Interfaces.h"
#include "model/Kiv.ViewTypes.Columns.Interfaces.h"

#include <array>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace kiv {

// The product options install the medium whose settings the screen shows (their option
// DefaultScreenMediaType); without a provider, or with an empty one, it is the screen.
using TDefaultScreenMediaTypeProvider = std::function<TMediaType()>;
void SetDefaultScreenMediaTypeProvider(TDefaultScreenMediaTypeProvider pProvider);

// The description of a column that no catalogue knows: width 100, left-aligned, hidden.
TColumnInfo DefaultColumnInfo();

// The mask of all media; an empty mask stands for it.
inline constexpr uint64_t AllMediaTypesMask = kAllMediaMask;
inline constexpr int MediaTypeCount = static_cast<int>(kMediaCount);

// The media of a mask in ascending order, all of them for the empty mask.
std::vector<TMediaType> MediaTypesOf(TMediaTypes pMediaTypes);

class TColumnSettings : public TInterfacedObject,
                        public virtual ICloneable<Ref<IColumnSettings>>,
                        public virtual IKIVSerializable,
                        public virtual IColumnSettings {
public:
  // From the unknown column's description for the screen.
  TColumnSettings();
  // Hidden unless visible by default; printer and PDF widths twice the description's.
  TColumnSettings(const TColumnInfo& pColumnInfo, TMediaType pMedia);
  explicit TColumnSettings(const Ref<IColumnSettings>& pSource);

  bool GetVisible() override { return fVisible; }
  void SetVisible(bool pValue) override { fVisible = pValue; }
  int32_t GetOrder() override { return fOrder; }
  void SetOrder(int32_t pValue) override { fOrder = pValue; }
  bool GetFixed() override { return fFixed; }
  void SetFixed(bool pValue) override { fFixed = pValue; }
  int32_t GetWidth() override { return fWidth; }
  void SetWidth(int32_t pValue) override { fWidth = pValue; }
  int32_t GetScaledWidth(int32_t pPPI) override;
  void SetScaledWidth(int32_t pWidth, int32_t pPPI) override;

  Ref<IColumnSettings> Clone() override;
  void WriteProperties(IOptionsReaderWriter& pWriter, const std::string& pPrefix) override;
  // True when at least one of the four values was present; missing ones become false or 0.
  bool ReadProperties(IOptionsReaderWriter& pReader, const std::string& pPrefix) override;

  std::string ClassName() const override { return "TColumnSettings"; }

private:
  bool fVisible = false;
  int32_t fWidth = 0;
  int32_t fOrder = 0;
  bool fFixed = false;
};

class TColumnInfoCollection : public TInterfacedObject,
                              public virtual IKIVSerializable,
                              public virtual IColumnInfoCollection {
public:
  TColumnInfoCollection() = default;
  // Settings for every medium of the mask (all eleven when it is empty).
  TColumnInfoCollection(const TColumnInfo& pColumnInfo, TMediaTypes pMediaTypes);
  explicit TColumnInfoCollection(const Ref<IColumnInfoCollection>& pSource);

  Ref<IEnumerator<TPair<TMediaType, Ref<IColumnSettings>>>> GetEnumerator() override;
  bool TryGetValue(const TMediaType& pKey, Ref<IColumnSettings>& pValue) override;
  bool ContainsKey(const TMediaType& pKey) override;
  Ref<IEnumerator<TMediaType>> GetKeys() override;
  int32_t GetCount() override;
  Ref<IColumnSettings> GetItem(const TMediaType& pKey) override;
  void Assign(const Ref<IColumnInfoCollection>& pSource) override;
  bool IsVisibleInAnyMedia() override;
  void AddDefault(TMediaType pMedia) override;

  // The held media in ascending order, one "Item" each; the k-th stored item belongs to the k-th
  // held medium, further items are ignored.
  void WriteProperties(IOptionsReaderWriter& pWriter, const std::string& pPrefix) override;
  bool ReadProperties(IOptionsReaderWriter& pReader, const std::string& pPrefix) override;

  std::string ClassName() const override { return "TColumnInfoCollection"; }

private:
  std::map<TMediaType, Ref<IColumnSettings>> fDictionary;
};

class TColumn : public TInterfacedObject,
                public virtual ICloneable<Ref<IColumn>>,
                public virtual IKIVSerializable,
                public virtual IColumn {
public:
  // From the column's description; the name column is fixed on the screen.
  TColumn(const TShellColumnId& pMetaData, TMediaTypes pMediaTypes);
  // The name column with the unknown column's description: what a stored column is read into.
  explicit TColumn(TMediaTypes pMediaTypes);
  explicit TColumn(const Ref<IColumn>& pSource);

  TAlignment GetAlignment() override { return fAlignment; }
  void SetAlignment(TAlignment pValue) override { fAlignment = pValue; }
  Ref<IColumnInfoCollection> GetMedia() override { return fMedia; }
  void SetMedia(const Ref<IColumnInfoCollection>& pValue) override { fMedia = pValue; }
  TShellColumnId GetMetaData() override { return fMetaData; }
  void SetMetaData(const TShellColumnId& pValue) override { fMetaData = pValue; }
  bool GetSanitizeWhenHidden() override { return fSanitizeWhenHidden; }
  void SetSanitizeWhenHidden(bool pValue) override { fSanitizeWhenHidden = pValue; }
  void AddMedia(TMediaType pMedia) override;
  void Assign(const Ref<IColumn>& pSource) override;
  std::string GetCaption() override;

  Ref<IColumn> Clone() override;
  void WriteProperties(IOptionsReaderWriter& pWriter, const std::string& pPrefix) override;
  bool ReadProperties(IOptionsReaderWriter& pReader, const std::string& pPrefix) override;

  std::string ClassName() const override { return "TColumn"; }

  // The tag of a product column in the XML scan file; EInvalidArgumentValue for "pMetaData" for
  // other columns and for product columns without a tag.
  static std::string MetaDataToXMLTagName(const TShellColumnId& pMetaData);
  // The tags read back, ignoring ASCII case; false (and the name column) for any other tag.
  static bool GetViewTypeByXMLTagName(const std::string& pTagName, TShellColumnId& pViewType);

private:
  TAlignment fAlignment = TAlignment::taLeftJustify;
  Ref<IColumnInfoCollection> fMedia;
  TShellColumnId fMetaData;
  bool fSanitizeWhenHidden = false;
};

class TViewTypeColumns;

// Walks a list of column ids as it was when the enumerator was made; an id the set no longer
// holds gives none.
class TViewTypeColumnsEnumerator : public TInterfacedObject,
                                   public virtual IEnumerable<Ref<IColumn>>,
                                   public virtual IEnumerator<Ref<IColumn>> {
public:
  TViewTypeColumnsEnumerator(Ref<TViewTypeColumns> pColumns, TMetaDataArray pColumnsOrder);

  Ref<IColumn> GetCurrent() override;
  bool MoveNext() override;
  Ref<IEnumerator<Ref<IColumn>>> GetEnumerator() override { return Ref<IEnumerator<Ref<IColumn>>>(this); }

private:
  Ref<TViewTypeColumns> fColumns;
  TMetaDataArray fColumnsOrder;
  int32_t fCurrentIndex = -1;
};

class TViewTypeColumns : public TInterfacedObject,
                         public virtual ISanitize,
                         public virtual IKIVSerializable,
                         public virtual IViewTypeColumns {
public:
  // A set of the class T filled with its defaults; an empty mask means all media.
  template <class T = TViewTypeColumns, class... TArgs>
  static Ref<T> Create(TArgs&&... pArgs) {
    Ref<T> set = Make<T>(std::forward<TArgs>(pArgs)...);
    set->InitializeColumns(false);
    set->InitSortOptions();
    return set;
  }
  // A set of the class T with the source's media and a copy of its columns; default sorting.
  template <class T = TViewTypeColumns>
  static Ref<T> CreateCopy(const Ref<IViewTypeColumns>& pSource) {
    Ref<T> set = Create<T>(pSource->GetMediaTypes());
    set->Assign(pSource);
    return set;
  }

  explicit TViewTypeColumns(TMediaTypes pMediaTypes = {});

  // IViewTypeColumns
  Ref<IEnumerator<Ref<IColumn>>> GetEnumerator() override;
  int32_t GetVisibleCount(TMediaType pMedia) override;
  Ref<IColumnSettings> GetVisibleColumnSettings(TMediaType pMedia, int32_t pPosition) override;
  void ShowComparisonColumns(TMediaTypes pMediaTypes) override;
  // Fills the default columns; none in this class.
  void InitializeColumns(bool pForce) override;
  void ResetVisibleOrder() override;
  void Assign(const Ref<IViewTypeColumns>& pSource) override;
  void AddColumn(const TShellColumnId& pColumn, TMediaTypes pHiddenMediaTypes) override;
  void MergeFrom(const Ref<IViewTypeColumns>& pSource) override;
  Ref<IEnumerable<Ref<IColumn>>> GetVisibleEnumerator(TMediaType pMedia) override;
  TMediaTypes GetMediaTypes() override { return fMediaTypes; }
  int32_t GetCount() override { return static_cast<int32_t>(fColumns.size()); }
  bool TryGetValue(const TShellColumnId& pColumn, Ref<IColumn>& pValue) override;
  Ref<IColumn> GetColumn(const TShellColumnId& pColumn) override;
  TMetaDataArray GetColumnIndexAll() override { return fColumnIndexAll; }
  TColumnSortSettings GetSortOptions(TMediaType pMedia) override;
  void SetSortOptions(TMediaType pMedia, const TColumnSortSettings& pValue) override;
  // The mapper the user-interface layer registered for IUIListViewTypeColumnsMapper, made for
  // this set.
  Ref<IUIListViewTypeColumnsMapper> GetMapper() override;

  // Removes user-added columns hidden everywhere and columns whose family rejects their id, then
  // repairs the orders.
  void Sanitize() override;

  void WriteProperties(IOptionsReaderWriter& pWriter, const std::string& pPrefix) override;
  // Refuses (false, nothing changed) a set stored by a program more than one major version
  // older; keeps the set's columns and adds stored columns it does not know. A stored set that
  // raises (a column id or sort column that is no GUID) leaves the set as it was.
  bool ReadProperties(IOptionsReaderWriter& pReader, const std::string& pPrefix) override;

  // The description of a column, by the column catalogue.
  virtual TColumnInfo GetColumnInfo(const Ref<IColumn>& pColumn);
  // The medium the options show on the screen; the screen without options.
  virtual TMediaType DefaultMediaType();

  // Gives every column default settings for one more medium; a set of all media has it already.
  void AddMediaType(TMediaType pMedia);
  // Removes the columns and closes the gaps they leave in the orders of every medium.
  void RemoveColumns(const TMetaDataArray& pColumns);
  // Makes the orders of every medium a permutation of 0 .. n-1, keeping their sequence.
  void NormalizeOrders();
  void InitSortOptions();
  TMetaDataArray GetHiddenAtStartup() const { return fHiddenAtStartup; }

  std::string ClassName() const override { return "TViewTypeColumns"; }

protected:
  // Adds a column the set does not hold yet with default settings at position pIndex (the
  // current count) and advances pIndex; an id the set holds is left alone.
  void AddColumnWithDefaults(const TShellColumnId& pColumn, int32_t& pIndex, TMediaTypes pHiddenMediaTypes,
                             TMediaTypes pMediaTypes, bool pSanitizeWhenHidden);
  void ApplyDefaultWidth(const Ref<IColumn>& pColumn, TMediaType pMedia);
  void ClearColumns();
  // The settings of the column on the medium, or none.
  static Ref<IColumnSettings> SettingsOf(const Ref<IColumn>& pColumn, TMediaType pMedia);

  TMediaType fCurrentColumnOrderMediaType = TMediaType::cmScreen;
  TMetaDataArray fColumnOrderVisible;
  TMetaDataArray fHiddenAtStartup;
  std::array<TColumnSortSettings, MediaTypeCount> fSortOptions;
  TMetaDataArray fColumnIndexAll;
  TMediaTypes fMediaTypes;

private:
  void BuildVisibleOrder(TMediaType pMedia);
  void OrderMissingColumns(const TMetaDataArray& pLoaded, int32_t pLastPosition);
  void HideOnDefaultMedium(const Ref<IColumn>& pColumn);
  // The reader stands in the set's first child section.
  bool ReadColumnItems(IOptionsReaderWriter& pReader);
  void ReadSortOptions(IOptionsReaderWriter& pReader);

  std::unordered_map<TShellColumnId, Ref<IColumn>, TMetaDataHash> fColumns;
};

// The column set of a list view: the columns it offers and those visible by default, on the
// screen only.
class TViewTypeListColumns : public TViewTypeColumns {
public:
  TViewTypeListColumns(const TMetaDataArray& pAllColumns, const TMetaDataArray& pVisibleColumns);

  // Repeated and invalid ids are dropped from both lists.
  static Ref<TViewTypeListColumns> CreateInstance(const TMetaDataArray& pAllColumns,
                                                  const TMetaDataArray& pVisibleColumns);
  // All visible below 4 columns; from 4 on only those among the default columns.
  static Ref<TViewTypeListColumns> CreateFromColumns(const TMetaDataArray& pColumns);
  static TMetaDataArray GetDefaultColumns();
  static TMetaDataArray GetDefaultColumnsForPresenter(const TPresenterID& pPresenterID);

  void InitializeColumns(bool pForce) override;
  TMediaType DefaultMediaType() override { return TMediaType::cmScreen; }

  std::string ClassName() const override { return "TViewTypeListColumns"; }

private:
  TMetaDataArray fVisibleColumns;
};

} // namespace kiv
