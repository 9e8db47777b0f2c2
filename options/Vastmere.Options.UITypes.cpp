/*
 * Turns user-interface levels into option sets, finds the level a set stands for, and stores and
 * reads such sets. The constants hold only what a level adds to the one below it, and the order of
 * the enumeration decides what is added up. Writing and reading both lean on the comparison of a
 * set with the sets of the levels, so a change to one constant also changes how stored sets are
 * recognised.
 */
#include "options/Vastmere.Options.UITypes.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Format.h"
#include "lib/concurrency/Kiv.Generics.Serializable.h"
#include "lib/settings/Kiv.OptionsSerializer.h"
#include "lib/core/Kiv.TypeNames.h"

#include <vector>

namespace kiv {

namespace {

using enum TUIOption;

constexpr TUIOptions kSimpleOptions{ShowBrowseDialogOnStartUp, AllowSelectNewScanTarget, ShowDriveList,
                                    AllowRenaming,             ShowCheckForUpdateButton, PerformDefaultActionsOnFiles,
                                    AllowExports,              ShowStartFileSearch};

constexpr TUIOptions kNormalOptions{
    ShowStartAsAdminOnScanError,   ShowExpertOptionsCheckBox,       ShowTaskScheduler,
    ShowUserStatistics,            AllowDragDrop,                   ShowUnaccessableFolders,
    ShowExplorerContextMenuForRoots, ShowExplorerContextMenuInCharts, ShowVastmereContextMenu,
    ShowDecompressionActions,      ShowBrowseDialogForAllTargets,   ShowStartAsAdminButton,
    ShowUninstallSoftwareButton,   ShowConnectNetworkDriveButton,   ShowSystemSettingsButton,
    AllowDeleteHistoryPoints,      AllowRelocateHistory,            AllowClearHistory,
    ShowOpenCommandLineButton,     ShowOverviewToolbar,             AllowChangeOwner,
    ShowCompareActions};

constexpr TUIOptions kExpertOptions{ShowThreadOptions,     ShowFolderDateCalculationOptions, ShowViewExpertOptions,
                                    ShowExpandFilesOption, ShowFormatSettingsForExports,     ShowAdditionalSettingsForExports};

constexpr TUILevel kLevels[] = {TUILevel::Restricted, TUILevel::Simple, TUILevel::Normal, TUILevel::Expert,
                                TUILevel::Custom};

std::vector<TUIOption> Members(TUIOptions pOptions) {
  std::vector<TUIOption> members;
  // The bound is the last enumerator. An option appended after ShowCompareActions must move it, or
  // it is neither enumerated nor written to a file.
  for (int i = 0; i <= static_cast<int>(ShowCompareActions); ++i)
    if (pOptions.Contains(static_cast<TUIOption>(i))) members.push_back(static_cast<TUIOption>(i));
  return members;
}

TUILevel LevelOf(TUIOptions pOptions) {
  // Expert adds up to all 36 options (8 + 22 + 6), and Custom yields the same full set. As Expert
  // is tried first, a full set counts as Expert.
  for (TUILevel level : kLevels)
    if (UIOptionsOfLevel(level) == pOptions) return level;
  return TUILevel::Custom;
}

template <class E>
E ParseStoredName(const std::string& pText) {
  E value{};
  if (!TryParseEnum(pText, value))
    throw EConvertError(Format("\"%s\" is no value of %s.", {pText, std::string(TypeName<E>())}));
  return value;
}

} // namespace

TUIOptions UIOptionsOfLevel(TUILevel pLevel) {
  TUIOptions result;
  // Restricted is no subset of Simple: its one option, ShowOverviewToolbar, comes back only with
  // Normal.
  if (pLevel == TUILevel::Restricted) result.Include(ShowOverviewToolbar);
  if (pLevel >= TUILevel::Simple) result = result + kSimpleOptions;
  if (pLevel >= TUILevel::Normal) result = result + kNormalOptions;
  if (pLevel >= TUILevel::Expert) result = result + kExpertOptions;
  return result;
}

Ref<IUIOptions> GetUIOptionsForLevel(TUILevel pLevel) { return Make<TUIOptionSet>(UIOptionsOfLevel(pLevel)); }

Ref<IUIOptions> RestrictedUIOptions() {
  static const Ref<IUIOptions> restricted = GetUIOptionsForLevel(TUILevel::Restricted);
  return restricted;
}

std::string UILevelToString(TUILevel pLevel) {
  switch (pLevel) {
    case TUILevel::Restricted:
    case TUILevel::Simple:
    case TUILevel::Normal:
    case TUILevel::Expert:
    case TUILevel::Custom:
      return std::string(EnumName(pLevel));
  }
  throw EUnknownEnumException::Create(pLevel);
}

bool TryStringToUILevel(std::string_view pText, TUILevel& pLevel) {
  for (TUILevel level : kLevels) {
    if (EnumName(level) == pText) {
      pLevel = level;
      return true;
    }
  }
  pLevel = TUILevel::Custom;
  return false;
}

Ref<IEnumerator<TUIOption>> TUIOptionSet::GetEnumerator() {
  // The members are copied into a vector first, so a loop may add or remove options of this set
  // while it runs.
  return Make<TDeletionSafeEnumerator<TUIOption>>(Members(fOptions));
}

TUILevel TUIOptionSet::UILevelOfSet() { return LevelOf(fOptions); }

void TUIOptionSet::WriteProperties(IOptionsReaderWriter& pWriter, const std::string& pPrefix) {
  TOptionsSection section(pWriter);
  if (!section.Enter(pPrefix, TCreationOption::coIfNotExists))
    throw EInvalidOperation(Format("The section \"%s\" cannot be written.", {pPrefix}));
  // Without this the items of an earlier Custom set would stay beside the new content.
  pWriter.EraseCurrentSection();
  pWriter.WriteObjectType(ClassName());
  TUILevel level = UILevelOfSet();
  if (level == TUILevel::Custom) {
    for (TUIOption option : Members(fOptions)) {
      TOptionsSection item(pWriter);
      item.Enter("Item", TCreationOption::coAlways);
      pWriter.WriteString({}, std::string(EnumName(option)));
    }
  }
  pWriter.WriteString("UILevel", UILevelToString(level));
}

bool TUIOptionSet::ReadProperties(IOptionsReaderWriter& pReader, const std::string& pPrefix) {
  TOptionsSection section(pReader);
  if (!section.Enter(pPrefix, TCreationOption::coNever)) return false;
  // Items and level are gathered in locals and fOptions is assigned after the last child, so an
  // unknown name that raises halfway leaves the set as it was.
  TUIOptions items;
  bool hasLevel = false;
  TUILevel storedLevel = TUILevel::Custom;
  if (pReader.MoveToFirstChild()) {
    detail::TReturnToParentSection leaveChildren(pReader, true);
    do {
      std::string name = pReader.ReadCurrentName();
      std::string text;
      if (name == "Item") {
        pReader.ReadString({}, text);
        items.Include(ParseStoredName<TUIOption>(text));
      } else if (name == "UILevel") {
        pReader.ReadString({}, text);
        storedLevel = ParseStoredName<TUILevel>(text);
        hasLevel = true;
      }
    } while (pReader.MoveToNextSibling());
  }
  section.Leave();

  if (hasLevel && storedLevel != TUILevel::Custom) {
    // The stored items are ignored, so that the sets follow the program version.
    fOptions = UIOptionsOfLevel(storedLevel);
    return true;
  }
  fOptions = items;
  // A set stored as Custom with its level is taken as it stands; only files without a level are
  // adjusted. An old Simple set of 7 options matches no level until ShowStartFileSearch makes it
  // 8. An old Normal set of 27 is still Custom after that trial, gets the three newer options and,
  // at 30, equals Normal again.
  if (!hasLevel) {
    // Files of older versions knew neither the file search of the simple level nor the newer
    // options of a custom set.
    if (LevelOf(fOptions) == TUILevel::Custom) {
      TUIOptions withSearch = fOptions;
      withSearch.Include(ShowStartFileSearch);
      if (LevelOf(withSearch) == TUILevel::Simple) fOptions = withSearch;
    }
    if (LevelOf(fOptions) == TUILevel::Custom) {
      fOptions.Include(ShowOverviewToolbar);
      fOptions.Include(AllowChangeOwner);
      fOptions.Include(ShowCompareActions);
    }
  }
  return true;
}

} // namespace kiv
