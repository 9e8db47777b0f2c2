// The modal "Azure Application Registration" dialog: the Entra ID application id and redirect URI
// that the SharePoint Online sign-in in the browser uses, taken over into the options on Ok.
#pragma once

#include <QDialog>

namespace kiv {

class TAzureConfigFrame;

class TAzureFrame : public QDialog {
public:
  explicit TAzureFrame(QWidget* pParent = nullptr);
  TAzureConfigFrame* Frame() const { return fFrame; }
  void accept() override;

protected:
  void keyReleaseEvent(QKeyEvent* pEvent) override;

private:
  TAzureConfigFrame* fFrame;
};

} // namespace kiv
