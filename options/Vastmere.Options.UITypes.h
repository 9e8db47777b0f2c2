// User-interface levels: each level is a set of user-interface options, one per group of
// commands, buttons or behaviours it switches on. The main window and its dialogs ask the current
// set whether an option is contained.
#pragma once

#include "lib/core/Kiv.Core.h"
#include "lib/concurrency/Kiv.Interfaces.Collections.h"
#include "lib/core/Kiv.Interfaces.Options.h"
#include "lib/core/Kiv.Sets.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kiv {

// Persisted and stored in the registry by the value name.
enum class TUILevel : uint8_t { Restricted, Simple, Normal, Expert, Custom };

// Value names are persisted as text, misspellings included.
enum class TUIOption : uint8_t {
  ShowStartAsAdminOnScanError,
  ShowExpertOptionsCheckBox,
  ShowTaskScheduler,
  AllowDragDrop,
  AllowRenaming,
  ShowUserStatistics,
  ShowUnaccessableFolders,
  ShowExplorerContextMenuForRoots,
  ShowExplorerContextMenuInCharts,
  ShowVastmereContextMenu,
  PerformDefaultActionsOnFiles,
  ShowDecompressionActions,
  ShowBrowseDialogForAllTargets,
  ShowStartAsAdminButton,
  ShowUninstallSoftwareButton,
  ShowConnectNetworkDriveButton,
  ShowSystemSettingsButton,
  ShowCheckForUpdateButton,
  ShowDriveList,
  ShowStartFileSearch,
  AllowExports,
  AllowSelectNewScanTarget,
  ShowBrowseDialogOnStartUp,
  AllowDeleteHistoryPoints,
  AllowRelocateHistory,
  AllowClearHistory,
  ShowThreadOptions,
  ShowFolderDateCalculationOptions,
  ShowViewExpertOptions,
  ShowExpandFilesOption,
  ShowFormatSettingsForExports,
  ShowAdditionalSettingsForExports,
  ShowOpenCommandLineButton,
  ShowOverviewToolbar,
  AllowChangeOwner,
  ShowCompareActions
};
using TUIOptions = TSet<TUIOption>;

// A user's explicit choice that overrides an option of the level.
enum class TUserSelectionState : uint8_t { UseDefault, Enabled, Disabled };

class IUIOptions : public virtual ISimpleSet<TUIOption> {
public:
  virtual int32_t GetCount() = 0;
  virtual void Clear() = 0;
  // Same members, order irrelevant.
  virtual bool SetEquals(const Ref<IUIOptions>& pOther) = 0;
  virtual TUIOptions ToSet() = 0;
  // The first level (Restricted to Custom) whose set equals this one; Custom when none does.
  virtual TUILevel UILevelOfSet() = 0;
};

class TUIOptionSet : public TInterfacedObject, public virtual IUIOptions, public virtual IKIVSerializable {
public:
  TUIOptionSet() = default;
  explicit TUIOptionSet(TUIOptions pOptions) : fOptions(pOptions) {}

  Ref<IEnumerator<TUIOption>> GetEnumerator() override;
  void Add(const TUIOption& pElement) override { fOptions.Include(pElement); }
  void Remove(const TUIOption& pElement) override { fOptions.Exclude(pElement); }
  bool Contains(const TUIOption& pElement) override { return fOptions.Contains(pElement); }
  int32_t GetCount() override { return fOptions.Count(); }
  void Clear() override { fOptions = {}; }
  bool SetEquals(const Ref<IUIOptions>& pOther) override { return pOther && pOther->ToSet() == fOptions; }
  TUIOptions ToSet() override { return fOptions; }
  TUILevel UILevelOfSet() override;

  // The set of a level other than Custom is stored by its level alone ("UILevel"); a Custom set
  // also by one "Item" per option.
  void WriteProperties(IOptionsReaderWriter& pWriter, const std::string& pPrefix) override;
  // False, and nothing changed, when the section pPrefix does not exist. A stored level other
  // than Custom gives that level's current set; files without a level are brought up to date.
  // A name that is no option or level raises EConvertError.
  bool ReadProperties(IOptionsReaderWriter& pReader, const std::string& pPrefix) override;

  std::string ClassName() const override { return "TUIOptionSet"; }

private:
  TUIOptions fOptions;
};

TUIOptions UIOptionsOfLevel(TUILevel pLevel);
// A new set filled with the options of the level.
Ref<IUIOptions> GetUIOptionsForLevel(TUILevel pLevel);
// The one shared set of Restricted, made on first use; callers do not change it.
Ref<IUIOptions> RestrictedUIOptions();

// The value name; EUnknownEnumException for a value outside the enumeration.
std::string UILevelToString(TUILevel pLevel);
// The level whose name equals the text exactly (letter case counts); false and Custom otherwise.
bool TryStringToUILevel(std::string_view pText, TUILevel& pLevel);

} // namespace kiv
