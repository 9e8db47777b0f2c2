/*
 * Builds the group with the two edit fields and a help link, and moves the texts between the
 * fields and the options. The host calls ApplyOptionsToFrame once to load the fields and
 * ApplyFrameToOptions when the user confirms. In between, the edits themselves hold the values; no
 * copy is kept and nothing is validated.
 */
#include "ui/frames/Kiv.UI.AzureConfigurationFrame.h"

#include "lib/core/Kiv.ProductInfo.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "ui/frames/Kiv.UI.FrameBuilders.h"
#include "ui/controls/Kiv.UI.HelpDisplay.h"
#include "ui/controls/Kiv.UI.PageControl.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace kiv {

TAzureConfigFrame::TAzureConfigFrame(QWidget* pParent) : QWidget(pParent) {
  setObjectName("AzureConfigFrame");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* group = new TKivGroupBox(this);
  group->setObjectName("GroupBox");
  group->setTitle("Sharepoint online - Multi factor authentication");
  layout->addWidget(group);
  auto* grid = new QGridLayout(group);
  grid->setColumnMinimumWidth(0, 120);
  grid->setColumnStretch(1, 1);
  auto* idLabel = new QLabel("Application ID:", group);
  idLabel->setObjectName("ApplicationIDLabel");
  fApplicationID = new QLineEdit(group);
  fApplicationID->setObjectName("ApplicationIDEdit");
  fApplicationID->setPlaceholderText("xxxxxxxx-yyyy-xxxx-yyyy-xxxxxxxxxxxx");
  idLabel->setBuddy(fApplicationID);
  auto* uriLabel = new QLabel("Redirect URI:", group);
  uriLabel->setObjectName("RedirectURILabel");
  fRedirectURI = new QLineEdit(group);
  fRedirectURI->setObjectName("RedirectURIEdit");
  fRedirectURI->setToolTip(
      "Enter the redirect URI that is configured in your Azure application registration for certificate-based "
      "authentication.\nUser-based authentication needs no entry here, but the registration still needs a redirect URI "
      "in the broker format \"ms-appx-web://microsoft.aad.brokerplugin/{client_id}\".\nPut your real client id in place "
      "of \"{client_id}\".");
  uriLabel->setBuddy(fRedirectURI);
  auto* info = new QLabel("Need help with your Entra ID configuration?<br>Click <a href=\"help\">here</a> for additional "
                          "information.",
                          group);
  info->setObjectName("LinkLabelFurtherInfo");
  info->setTextFormat(Qt::RichText);
  // The link opens the manual's page, whatever its address says.
  connect(info, &QLabel::linkActivated, this, [] { THelpDisplay::InvokeHelp(650, "azure-ad-configuration"); });
  grid->addWidget(idLabel, 0, 0);
  grid->addWidget(fApplicationID, 0, 1);
  grid->addWidget(uriLabel, 1, 0);
  grid->addWidget(fRedirectURI, 1, 1);
  grid->addWidget(info, 2, 0, 1, 2);
  frames::FitGroups(this);
  // Only the left and right margins are replaced. Top and bottom are read back from the grid, so
  // this line must follow FitGroups to keep the values in force after it.
  grid->setContentsMargins(15, grid->contentsMargins().top(), 30, grid->contentsMargins().bottom());
}

void TAzureConfigFrame::ApplyOptionsToFrame(TKIVVedoZaredGlobalOptions& pOptions) {
  // The placeholder is just a hint made of the product name followed by "://auth". With an empty
  // stored URI the user sees it greyed in the field, but text() stays empty, so
  // ApplyFrameToOptions does not store the hint as if it had been typed.
  fRedirectURI->setPlaceholderText(QString::fromStdString(TProductInfo::ProductName() + "://auth"));
  fApplicationID->setText(QString::fromStdString(pOptions.GetAADApplicationID()));
  fRedirectURI->setText(QString::fromStdString(pOptions.GetAADRedirectURI()));
}

void TAzureConfigFrame::ApplyFrameToOptions(TKIVVedoZaredGlobalOptions& pOptions) {
  // Both are kept in the settings at once: only an edit is written.
  const std::string id = fApplicationID->text().toStdString();
  const std::string uri = fRedirectURI->text().toStdString();
  // Each value is compared with the stored one on its own, so editing only the redirect URI calls
  // only that setter. Clearing a field counts as an edit: the empty text differs from the stored
  // one and is written.
  if (pOptions.GetAADApplicationID() != id) pOptions.SetAADApplicationID(id);
  if (pOptions.GetAADRedirectURI() != uri) pOptions.SetAADRedirectURI(uri);
}

} // namespace kiv
