#include "search/engine/Search.Settings.h"

#include "options/Search.Options.Window.h"
#include "options/Vastmere.Options.h"

#include <algorithm>

namespace kiv {

namespace {

TGlobalSearchOptions* SearchWindowOptions() {
  return dynamic_cast<TGlobalSearchOptions*>(TKivGlobalOptions::Instance().Get());
}

Ref<TGlobalOptions> MainOptions() {
  if (Ref<TGlobalOptions> main = TGlobalSearchOptions::GetMainOptions()) return main;
  return Ref<TGlobalOptions>(dynamic_cast<TGlobalOptions*>(TKivGlobalOptions::Instance().Get()));
}

} // namespace

TSearchGlobalSettings TSearchGlobalSettings::Current() {
  TSearchGlobalSettings settings;
  settings.MaximumThreads = std::max<int32_t>(1, TGlobalOptions::DefaultMaxThreadCount());
  Ref<TGlobalOptions> main = MainOptions();
  TGlobalSearchOptions* search = SearchWindowOptions();
  if (search) {
    settings.InheritThreadOptions = search->GetInheritThreadOptions();
    settings.MaximumThreads = search->GetMaximumThreads();
    settings.ThreadPriority = search->GetThreadPriority();
    settings.TraverseContainerFiles = search->GetTraverseContainerFiles();
    settings.DoNotDownloadOfflineFiles = search->GetDoNotDownloadOfflineFiles();
    settings.FolderDateBasedOnFilesOnly = search->GetFolderDateBasedOnFilesOnly();
    settings.TrackHardLinksAndADS = search->GetTrackHardLinksAndADS();
    settings.EnumeratorFlags = THierarchicalEnumeratorFlags::FromMask(search->GetHierarchicalEnumeratorOptions());
  }
  if (main) {
    if (!search || settings.InheritThreadOptions) {
      settings.MaximumThreads = main->GetMaximumThreads();
      settings.ThreadPriority = main->GetThreadPriority();
    }
    settings.DisableRightsElevation = main->GetDisableRightsElevation();
    settings.UseLegacyEnumerator = main->GetUseLegacyEnumerator();
    if (!search) {
      settings.TraverseContainerFiles = main->GetTraverseContainerFiles();
      settings.FolderDateBasedOnFilesOnly = main->GetFolderDateBasedOnFilesOnly();
      settings.EnumeratorFlags = THierarchicalEnumeratorFlags::FromMask(main->GetHierarchicalEnumeratorOptions());
    }
  }
  settings.MaximumThreads = std::max<int32_t>(1, settings.MaximumThreads);
  return settings;
}

TEstimatedItemCountDictionary* TSearchGlobalSettings::EstimatedItemCount() {
  TGlobalSearchOptions* search = SearchWindowOptions();
  return search ? search->GetEstimatedItemCount().Get() : nullptr;
}

} // namespace kiv
