#include "presenters/views/Kiv.Presenter.Options.h"

#include "model/Kiv.Presenter.Manager.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "ui/controls/Kiv.UI.RaziRovorAzidodovir.h"

namespace kiv {

void InstallProgramPresenterOptions() {
  SetPresenterOptionsProvider([] {
    TPresenterOptions options;
    try {
      if (Ref<TKivGlobalOptions> global = TKivGlobalOptions::Instance()) options.NoGUI = global->NOGUI();
    } catch (const Exception&) {
      // No command-line options in this process.
    }
    if (Ref<TKIVVedoZaredGlobalOptions> program = TKIVVedoZaredGlobalOptions::Instance()) {
      options.AllowDragDrop = program->AllowDragDrop();
      // A drop moves or copies files into the folder: read-only mode refuses it as it refuses a paste.
      options.RestrictedMode = program->GetRestrictedMode() || !TReadOnlyMode::Permits(TShellCommand(TShellAction::saPaste));
    }
    options.WarnForSystemFolders = [](const std::vector<Ref<IInterface>>& pItems) {
      std::vector<Ref<IHierarchicalObject>> objects;
      for (const Ref<IInterface>& item : pItems)
        if (auto object = Query<IHierarchicalObject>(item)) objects.push_back(object);
      return objects.empty() || TDSMDialog::WarnForSystemFolders(objects, TFileOperationType::MoveOperation);
    };
    return options;
  });
}

} // namespace kiv
