// The program-level commands every main window offers: the help, the PDF manual, the frequently
// asked questions, the list of changes, the feedback platform, the restart with administrator
// rights and the update check. Addresses open in the desktop's browser.
#pragma once

#include <QAction>

#include <functional>
#include <string>

class QKeySequence;

namespace kiv {

class TKivCustomAction : public QAction {
public:
  explicit TKivCustomAction(QObject* pOwner = nullptr);
  // Enabling and visibility for the current state.
  virtual void UpdateTarget() {}
  // Runs the command; false when it could not be done.
  virtual bool Execute() { return true; }
};

class TKivCustomURLAction : public TKivCustomAction {
public:
  explicit TKivCustomURLAction(QObject* pOwner = nullptr) : TKivCustomAction(pOwner) {}
  const std::string& GetUrl() const { return fUrl; }
  // An address beginning with "www" gets "https://" in front; an action without a caption is
  // captioned "&Open " and the address.
  void SetUrl(const std::string& pUrl);
  void UpdateTarget() override;
  bool Execute() override;

private:
  std::string fUrl;
};

// The change-log page of the product's site; without a site, the change log the package
// installed, in a text window.
class TShowChangesAction : public TKivCustomURLAction {
public:
  explicit TShowChangesAction(QObject* pOwner = nullptr);
  void UpdateTarget() override;
  bool Execute() override;
};

// The feedback page: in the program's web view dialog where the program has put one in place,
// else in the browser.
class TGiveFeedbackAction : public TKivCustomURLAction {
public:
  explicit TGiveFeedbackAction(QObject* pOwner = nullptr);
  bool Execute() override;
  using TPageViewer = std::function<bool(const std::string& pUrl, const std::string& pCaption)>;
  static void SetPageViewer(TPageViewer pViewer);
};

class TShowKnowledgeBaseAction : public TKivCustomURLAction {
public:
  explicit TShowKnowledgeBaseAction(QObject* pOwner = nullptr);
  ~TShowKnowledgeBaseAction() override;
  const std::string& GetArticleID() const { return fArticleId; }
  void SetArticleID(const std::string& pValue);
  bool Execute() override;

private:
  void UpdateAddress();
  std::string fArticleId;
  int fLanguageToken = 0;
};

class TRunAsAdminAction : public TKivCustomAction {
public:
  explicit TRunAsAdminAction(QObject* pOwner = nullptr);
  bool Execute() override;
  // Tells the user why the last restart with root rights did not happen; the session goes on.
  static void ReportRestartFailure();
};

class TShowHelpAction : public TKivCustomAction {
public:
  explicit TShowHelpAction(QObject* pOwner = nullptr);
  bool Execute() override;
};

class TShowPDFHelpAction : public TKivCustomAction {
public:
  explicit TShowPDFHelpAction(QObject* pOwner = nullptr);
  bool Execute() override;
  // The manual beside the program: the program's path with ".PDF" ("_de.PDF" for German).
  static std::string ManualFileName();
  // The program's path the manual is looked for beside; empty restores the running program's.
  static void SetExecutablePath(std::string pPath);
};

// Checks for a newer version through the check that the start-up code installs; hidden while
// none is installed.
class TCheckForUpdateAction : public TKivCustomAction {
public:
  explicit TCheckForUpdateAction(QObject* pOwner = nullptr);
  void UpdateTarget() override;
  bool Execute() override;
  static void SetUpdateCheck(std::function<void()> pCheck);
};

class TActionHelper {
public:
  TActionHelper() = delete;
  // The shortcut becomes the action's first when it has none, else one more.
  static void AddShortcut(QAction* pAction, const std::string& pDisplayText, const QKeySequence& pShortcut);
};

} // namespace kiv
