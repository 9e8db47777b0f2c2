#include "expressions/Kiv.FileGroupPattern.h"

#include "expressions/Kiv.FileTypeGroups.h"
#include "lib/settings/Kiv.ServiceLocator.h"

namespace kiv {

TFileGroupPattern::TFileGroupPattern() {
  fTarget = TPatternTargetHelper::ToMetaData(TPatternTarget::ptaFileType);
}

TFileGroupPattern::TFileGroupPattern(std::string_view pGroupName, TPatternType pPatternType) {
  SetValues(pGroupName, TPatternTargetHelper::ToMetaData(TPatternTarget::ptaFileType), pPatternType);
}

void TFileGroupPattern::UpdateMembers() {
  TWildcardPattern::UpdateMembers();
  fValid = Validate();
}

bool TFileGroupPattern::Validate() {
  Ref<IFileTypeGroupsProvider> provider;
  Ref<IFileTypeGroups> groups;
  if (TKivGlobalContainer::TryResolve<IFileTypeGroupsProvider>(provider) && provider)
    groups = provider->CurrentFileTypeGroups();
  Ref<IFileTypeGroup> group;
  if (groups)
    for (const auto& candidate : groups->GetEnumerator())
      if (SameText(candidate->GetCaption(), fPattern)) {
        group = candidate;
        break;
      }
  if (!group) {
    fLastValidationErrorMessage = "No file group found matching \"" + fPattern + "\"";
    return false;
  }
  std::string specs;
  for (const auto& entry : group->GetPatterns().Strings()) {
    if (!specs.empty()) specs += ';';
    specs += entry;
  }
  SetConvertedPattern(specs);
  fLastValidationErrorMessage.clear();
  return true;
}

} // namespace kiv
