// The customer's own Entra ID application registration that the SharePoint Online and OneDrive
// sign-in uses: its application (client) id and redirect URI. The frame shows and takes over the
// two values as they are; it does not check them.
#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;

namespace kiv {

class TKIVVedoZaredGlobalOptions;

class TAzureConfigFrame : public QWidget {
public:
  explicit TAzureConfigFrame(QWidget* pParent = nullptr);

  void ApplyOptionsToFrame(TKIVVedoZaredGlobalOptions& pOptions);
  // Stores both texts, empty ones too; a value left as it was is not written again.
  void ApplyFrameToOptions(TKIVVedoZaredGlobalOptions& pOptions);

  QLineEdit* ApplicationIDEdit() const { return fApplicationID; }
  QLineEdit* RedirectURIEdit() const { return fRedirectURI; }

private:
  QLineEdit* fApplicationID;
  QLineEdit* fRedirectURI;
};

} // namespace kiv
