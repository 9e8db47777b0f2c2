/*
 * Asks for one location through the registered browser or, failing that, Qt's directory dialog;
 * both routes end in one string that stays empty on cancel, so the closing steps need not know
 * which ran.
 */
#include "search/window/Search.Window.Locations.h"

#include "lib/core/Kiv.Localization.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "app/main/scantarget/Kiv.UI.ScanTargetBrowser.h"

#include <QFileDialog>

namespace kiv {

std::string BrowseSearchLocation(QWidget* pParent) {
  Ref<TKIVVedoZaredGlobalOptions> options = TKIVVedoZaredGlobalOptions::Instance();
  std::string path;
  Ref<IScanTargetBrowser> browser;
  // A lookup that succeeds but yields null also falls through to the Qt dialog, because the branch
  // dereferences browser.
  if (TKivGlobalContainer::TryResolve<IScanTargetBrowser>(browser) && browser) {
    TScanTargetBrowserProperties properties;
    properties.DialogTitle = TLocalization::Translate("Search location selection");
    properties.HeaderTitle = TLocalization::Translate("Select a search location");
    if (options) {
      properties.VisibleProtocols = options->GetSupportedProtocols();
      // The remembered path is passed here, not as Browse's first argument, so a cancel can't come
      // back looking like a choice of it.
      properties.InitialURL = options->GetLastSelectedPath();
    }
    // Asked from an empty location, a cancelled browser answers an empty one.
    const TURL chosen = browser->Browse(TURL(), properties);
    // A URL's password stays out of the search paths and the remembered location.
    if (!chosen.IsEmpty()) path = TScanTargetPopupBrowser::ScanPathOf(chosen);
  } else {
    const QString start = options ? QString::fromStdString(options->GetLastSelectedPath()) : QString();
    // Qt returns a null string on cancel, which becomes an empty path.
    path = QFileDialog::getExistingDirectory(pParent, QString::fromStdString(TLocalization::Translate("Select a search location")), start)
               .toStdString();
  }
  // The test for empty keeps a cancel from erasing the remembered location.
  if (!path.empty() && options) options->SetLastSelectedPath(path);
  return path;
}

} // namespace kiv
