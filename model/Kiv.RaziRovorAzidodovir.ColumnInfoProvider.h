// Title, width and alignment of the columns the shell cannot describe: the statistics columns by
// file-type group, extension, owner and file age, and the root columns. The column model finds a
// provider in the dependency container under "IColumnInfoProvider" followed by the braced format
// id of the column's family.
#pragma once

#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"

namespace kiv {

// Right-aligned, 85 pixels, titled with the custom columns mapper's name of the property id.
class TBaseColumInfoProvider : public TInterfacedObject, public virtual IColumnInfoProvider {
public:
  void GetColumnInfo(const TMetaData& pColumn, TColumnInfo& pColumnInfo) override;
  // Whether the column model also offers the percent variants of the column.
  static bool ShouldIncludeRelativeViewType(const TMetaData& pColumn);
};

class TExtensionGroupColumInfoProvider : public TBaseColumInfoProvider,
                                         public virtual IValueValidator<TShellColumnId> {
public:
  // ENotImplemented.
  std::string ErrorMessage() override;
  // Whether a file-type group bears the mapper's name of the validated column.
  bool IsValid() override;
  void SetValue(const TShellColumnId& pValue) override { fValidatorElement = pValue; }
  TShellColumnId GetValue() override { return fValidatorElement; }

private:
  TShellColumnId fValidatorElement;
};

// The mapper's name with "*" in front.
class TExtensionColumInfoProvider : public TBaseColumInfoProvider {
public:
  void GetColumnInfo(const TMetaData& pColumn, TColumnInfo& pColumnInfo) override;
};

class TUserColumInfoProvider : public TBaseColumInfoProvider {};

class TFileAgesColumInfoProvider : public TInterfacedObject, public virtual IColumnInfoProvider {
public:
  void GetColumnInfo(const TMetaData& pColumn, TColumnInfo& pColumnInfo) override;
  // Titled with the caption of the interval into which the property id (a day count) falls.
  static void GetColumnInfoForFileAges(const TMetaData& pColumn, const Ref<IFileAges>& pFileAges,
                                       TColumnInfo& pColumnInfo);
};

class TRootColumnInfoProvider : public TBaseColumInfoProvider {
public:
  void GetColumnInfo(const TMetaData& pColumn, TColumnInfo& pColumnInfo) override;
};

// Enters every provider above in the dependency container; the program calls it once at start-up.
void RegisterColumnInfoProviders();

} // namespace kiv
