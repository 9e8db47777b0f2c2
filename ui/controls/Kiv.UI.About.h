// The about box: a borderless dark window with the program's icon, a logo, the product name, the
// version (and optionally the bitness), a marker when a newer version is known, the copyright
// line, the libraries the program uses and links to the maker's pages, each with a menu to copy
// or open its address. The splash screen is a variant of the same window.
#pragma once

#include "ui/controls/Kiv.Actions.Program.h"

#include <QDialog>
#include <QPointer>

#include <string>

class QLabel;
class QMenu;

namespace kiv {

class TKivAboutForm : public QDialog {
public:
  explicit TKivAboutForm(QWidget* pOwner = nullptr);

  const std::string& GetProductHomeLinkUrl() const { return fProductHomeLinkUrl; }
  // Shows the product page link exactly when the address is not empty.
  void SetProductHomeLinkUrl(const std::string& pUrl);
  bool GetShowBitness() const { return fShowBitness; }
  void SetShowBitness(bool pValue);
  // The address of the link whose menu was opened last.
  const std::string& LastLinkTarget() const { return fLastLinkTarget; }
  // What the links' menu does with the last link.
  void CopyLastLink();
  void OpenLastLink();
  // Opens the link's menu for the named link ("WWW", "ProductHomeLink", "Support", "Contact").
  void PrepareLinkMenu(const std::string& pLinkName);
  QMenu* LinkPopupMenu() const { return fLinkPopupMenu; }

  // Lays the controls out.
  virtual void ArrangeControls();

  // The libraries named in the box: Qt, and those the program adds at start.
  static void RegisterLibrary(const std::string& pName, const std::string& pVersion);
  static std::string LibrariesText();
  // The operating system and the computer, one a line.
  static std::string SystemText();
  // The licences of the program and of the libraries, as HTML; the "Licences" link shows it.
  static std::string LicencesHtml();

protected:
  void keyPressEvent(QKeyEvent* pEvent) override;
  void paintEvent(QPaintEvent* pEvent) override;
  void showEvent(QShowEvent* pEvent) override;
  void mousePressEvent(QMouseEvent* pEvent) override;
  void mouseMoveEvent(QMouseEvent* pEvent) override;
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

  QLabel* Label(const char* pName) const;
  int S(int pValue) const;

  // The event filter sees events while the form is built, before every label is made.
  QLabel* fAboutLabel = nullptr;
  QLabel* fLogo = nullptr;
  QLabel* fProgramIcon = nullptr;
  QLabel* fProductNameLabel = nullptr;
  QLabel* fVersionLabel = nullptr;
  QLabel* fOutDatedLabel = nullptr;
  QLabel* fBitnessLabel = nullptr;
  // The system the program runs on, as the system queries tell it.
  QLabel* fSystemLabel = nullptr;
  QLabel* fCopyright = nullptr;
  QLabel* fLibraries = nullptr;
  QLabel* fLicences = nullptr;
  QLabel* fWWW = nullptr;
  QLabel* fProductHomeLink = nullptr;
  QLabel* fSupport = nullptr;
  QLabel* fContact = nullptr;
  QLabel* fClosePanel = nullptr;
  QLabel* fCloseImage = nullptr;

private:
  QLabel* AddLabel(const char* pName, int pLeft, int pTop, const QString& pText);
  QLabel* AddLink(const char* pName, int pLeft, int pTop, const QString& pText);
  std::string LinkAddress(const QObject* pLink) const;

  QMenu* fLinkPopupMenu = nullptr;
  std::string fProductHomeLinkUrl;
  std::string fLastLinkTarget;
  std::string fLastLinkOpenCommand;
  bool fShowBitness = false;
  QPoint fDragStart;
  bool fDragging = false;
};

// Shows the about form modally.
class TKivAboutBox : public QObject {
public:
  explicit TKivAboutBox(QObject* pOwner = nullptr) : QObject(pOwner) {}
  std::string ProductHomeUrl;
  bool ShowBitness = false;
  void Execute();
  // The form while it is shown (tests look at it), else null.
  static TKivAboutForm* ShownForm();
};

class TAboutAction : public TKivCustomAction {
public:
  explicit TAboutAction(QObject* pOwner = nullptr);
  TKivAboutBox* AboutBox() const { return fAboutBox.data(); }
  bool GetShowBitness() const { return fShowBitness; }
  void SetShowBitness(bool pValue);
  bool Execute() override;

private:
  void CreateAboutBox();
  QPointer<TKivAboutBox> fAboutBox;
  bool fShowBitness = false;
};

} // namespace kiv
