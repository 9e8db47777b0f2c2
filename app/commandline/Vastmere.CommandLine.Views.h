// The views of the main window for a run that has no window: the charts and the treemap give
// pictures, the statistics lists rows. Drawing them needs the user-interface layer, so the
// program registers the provider (offscreen when there is no display); without one a view export
// fails and says so.
#pragma once

#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"

#include <functional>
#include <string>

namespace kiv {

class TGlobalOptions;

class ICommandLineViews : public virtual IInterface {
public:
  // The presenter of a presenter key ("PieChart", "TopFilesList" ...) showing pElement: an
  // IImageFileExportable or an IExportInformationProvider; none when no view has that key.
  virtual Ref<IInterface> GetView(const std::string& pKey, const Ref<IHierarchicalElement>& pElement) = 0;
  // Frees the views, on the thread that made them.
  virtual void Release() = 0;
};

class TCommandLineViews {
public:
  using TFactory = std::function<Ref<ICommandLineViews>(const Ref<TGlobalOptions>& pOptions)>;
  TCommandLineViews() = delete;
  static void SetFactory(TFactory pFactory);
  // None without a registered provider.
  static Ref<ICommandLineViews> Create(const Ref<TGlobalOptions>& pOptions);
};

} // namespace kiv
