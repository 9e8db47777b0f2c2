/*
 * Turns menu commands into actions whose triggered signal ends in the virtual Execute. The
 * address-based ones store their target through SetUrl, and the base Execute hands it to the URL
 * launcher; some subclasses first try another way, such as an installed document or a viewer.
 * UpdateTarget recomputes whether a command is enabled or visible and has to be called again when
 * the state behind it changes. The feedback viewer, the update check and the executable path are
 * process-wide values under one lock, copied out before use so that no callback runs while it is
 * held.
 */
#include "ui/controls/Kiv.Actions.Program.h"

#include "lib/settings/Kiv.ApplicationHelper.h"
#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.Localization.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.StringUtils.Matching.h"
#include "lib/core/Kiv.SysUtils.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "ui/controls/Kiv.UI.HelpDisplay.h"
#include "ui/controls/Kiv.UI.Html.h"
#include "ui/controls/Kiv.UI.UrlOpener.h"

#include <QCoreApplication>
#include <QKeySequence>

#include <filesystem>
#include <mutex>

namespace kiv {

namespace {

std::string Tr(const char* pText) { return TLocalization::Translate(pText); }
QString QTr(const char* pText) { return QString::fromStdString(Tr(pText)); }

// Translates at the moment of the call, so a later language change does not alter texts already
// set.
void SetTexts(QAction* pAction, const char* pCaption, const char* pHint) {
  pAction->setText(QTr(pCaption));
  pAction->setToolTip(QTr(pHint));
  pAction->setStatusTip(QTr(pHint));
}

// An empty address stays empty, so a missing page does not turn into "/".
std::string WithSlash(std::string pAddress) {
  if (!pAddress.empty() && pAddress.back() != '/') pAddress += '/';
  return pAddress;
}

// A page of the product's site; empty while the site is not configured, so nothing opens.
std::string ProductSitePage(const char* pPath) {
  std::string page = ProductInfo().ProductPage();
  return page.empty() ? std::string() : page + pPath;
}

// Guards gExecutablePath, gUpdateCheck and gFeedbackViewer. It is not recursive, so code that
// holds it must not call one of the setters.
std::mutex gActionLock;
std::string gExecutablePath;
std::function<void()> gUpdateCheck;

} // namespace

// Execute is looked up when the signal arrives, so the subclass's override runs. Its result is
// dropped here: a command that returns false has to tell the user itself.
TKivCustomAction::TKivCustomAction(QObject* pOwner) : QAction(pOwner) {
  QObject::connect(this, &QAction::triggered, this, [this] {
    try {
      Execute();
    } catch (const std::exception& e) {
      // Exceptions must not cross Qt's event loop.
      TDebug::LogException(e);
    }
  });
}

void TKivCustomURLAction::SetUrl(const std::string& pUrl) {
  // Completed to the encrypted scheme: every site that answers "www." today serves https.
  fUrl = TextStartsWith(pUrl, "www") ? "https://" + pUrl : pUrl;
  // Fills the caption just when there is none. Subclasses therefore set their texts before their
  // first SetUrl, and later address changes leave the caption alone.
  if (text().isEmpty()) setText(QString::fromStdString(Format(Tr("&Open %s"), {fUrl})));
}

// Addresses of up to five characters, the empty one included, count as no target.
void TKivCustomURLAction::UpdateTarget() { setEnabled(fUrl.size() > 5); }

bool TKivCustomURLAction::Execute() { return TUrlLauncher::Open(fUrl); }

TShowChangesAction::TShowChangesAction(QObject* pOwner) : TKivCustomURLAction(pOwner) {
  SetTexts(this, "&What is new?", "Show changes that were introduced in the most recent updates.");
  SetUrl(ProductSitePage("/changes.shtml"));
}

void TShowChangesAction::UpdateTarget() {
  TKivCustomURLAction::UpdateTarget();
  // Looks for the installed change log just when the address alone does not enable the action.
  if (!isEnabled()) setEnabled(!InstalledDocument("changelog.gz").empty());
}

bool TShowChangesAction::Execute() {
  // Uses the same length limit as UpdateTarget, so an address that enables the action is also the
  // one opened.
  if (GetUrl().size() > 5) return TKivCustomURLAction::Execute();
  const std::string log = ReadInstalledDocument("changelog.gz");
  if (log.empty()) return false;
  // The log is plain text: escaping keeps "<" and "&" visible, and "pre" keeps its line breaks. A
  // parent that is not a widget gives a null owner.
  THtmlTextForm::Show(Tr("What is new?"),
                      "<pre>" + QString::fromStdString(log).toHtmlEscaped().toStdString() + "</pre>",
                      qobject_cast<QWidget*>(parent()));
  return true;
}

TGiveFeedbackAction::TGiveFeedbackAction(QObject* pOwner) : TKivCustomURLAction(pOwner) {
  SetTexts(this, "Feature Voting",
           "Navigate to our feedback platform. You can vote for new features, tell us what you like and what you "
           "don't like.");
  SetUrl(ProductSitePage("/voting.shtml"));
}

namespace {
TGiveFeedbackAction::TPageViewer gFeedbackViewer;
} // namespace

void TGiveFeedbackAction::SetPageViewer(TPageViewer pViewer) {
  std::lock_guard lock(gActionLock);
  gFeedbackViewer = std::move(pViewer);
}

bool TGiveFeedbackAction::Execute() {
  TPageViewer viewer;
  {
    std::lock_guard lock(gActionLock);
    // The copy lets the viewer run without the lock, so it may stay open long or call
    // SetPageViewer itself.
    viewer = gFeedbackViewer;
  }
  if (!viewer || GetUrl().empty()) return TKivCustomURLAction::Execute();
  return viewer(GetUrl(), GetApplicationTitle());
}

TShowKnowledgeBaseAction::TShowKnowledgeBaseAction(QObject* pOwner) : TKivCustomURLAction(pOwner) {
  SetTexts(this, "&Frequently Asked Questions", "Show Frequently Asked Questions (FAQ).");
  SetUrl(ProductInfo().KnowledgeBasePage());
  // The handler captures this object, so the token must be kept until the destructor removes it.
  fLanguageToken = TLocalization::GetOnChange().Add([this](void*, const std::string&) { UpdateAddress(); });
}

// Without this, a language change after the action's end would call into a destroyed object.
TShowKnowledgeBaseAction::~TShowKnowledgeBaseAction() { TLocalization::GetOnChange().Remove(fLanguageToken); }

void TShowKnowledgeBaseAction::SetArticleID(const std::string& pValue) {
  fArticleId = pValue;
  UpdateAddress();
}

// Without an article the address is the general page. With article "12" it is the base address, a
// slash and "12"; an empty base leaves the whole address empty, so that "/12" is not taken for a
// target.
void TShowKnowledgeBaseAction::UpdateAddress() {
  if (fArticleId.empty()) {
    SetUrl(ProductInfo().KnowledgeBasePage());
    return;
  }
  std::string base = ProductInfo().KivKnowledgeBaseURL();
  SetUrl(base.empty() ? std::string() : base + "/" + fArticleId);
}

bool TShowKnowledgeBaseAction::Execute() {
  // Rebuilds the address just before opening, so product information that changed since the last
  // update is used.
  UpdateAddress();
  return TKivCustomURLAction::Execute();
}

TRunAsAdminAction::TRunAsAdminAction(QObject* pOwner) : TKivCustomAction(pOwner) {
  std::string title = TProductInfo::ProductName();
  setText(QString::fromStdString(Format(Tr("Start %s as root"), {title})));
  setToolTip(QString::fromStdString(Format(Tr("Start %s again and request admin privileges for it"), {title})));
  // Decided once at construction, since this class has no UpdateTarget of its own.
  setVisible(!TSystem::IsAdministrator());
}

bool TRunAsAdminAction::Execute() {
  if (TKivApplication::Restart(true, {})) return true;
  ReportRestartFailure();
  return false;
}

void TRunAsAdminAction::ReportRestartFailure() {
  std::string text = TKivApplication::LastRestartFailure();
  // No recorded reason means no dialog; Execute still returns false.
  if (text.empty()) return;
  TDialog::ShowError(TProductInfo::ProductName(), text, TKivDialogType::dtWarning, {TKivDialogButton::dbOk},
                     TKivDialogResult::drOk, {});
}

TShowHelpAction::TShowHelpAction(QObject* pOwner) : TKivCustomAction(pOwner) {
  SetTexts(this, "Show &help", "Open the product help for this software.");
}

bool TShowHelpAction::Execute() {
  // A portable copy opens the help page by its address, others go through the help display.
  if (TSystem::IsPortable()) return TUrlLauncher::Open(WithSlash(ProductInfo().HelpPage()));
  return THelpDisplay::ShowHelpForComponent(this);
}

TShowPDFHelpAction::TShowPDFHelpAction(QObject* pOwner) : TKivCustomAction(pOwner) {
  SetTexts(this, "Show &PDF manual", "Open the PDF manual of this software.");
}

void TShowPDFHelpAction::SetExecutablePath(std::string pPath) {
  std::lock_guard lock(gActionLock);
  gExecutablePath = std::move(pPath);
}

// Builds the name without checking that the file exists; Execute finds that out. A program
// "/opt/app/tool" gives "/opt/app/tool.PDF", or "/opt/app/tool_de.PDF" in German.
std::string TShowPDFHelpAction::ManualFileName() {
  std::string exe;
  {
    std::lock_guard lock(gActionLock);
    exe = gExecutablePath;
  }
  if (exe.empty()) {
    std::error_code ec;
    // The link names the running program's file. The error_code form returns an empty path on
    // failure and does not throw.
    exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  }
  std::string name = std::filesystem::path(exe).replace_extension(".PDF").string();
  std::string lang = TLocalization::GetCurrentLanguage();
  // Matches "de" and regional forms such as "de_AT"; the underscore keeps other codes that begin
  // with "de" out.
  if (lang == "de" || lang.starts_with("de_"))
    name = StringReplace(name, ".PDF", "_de.PDF", TReplaceFlags{TReplaceFlag::rfReplaceAll, TReplaceFlag::rfIgnoreCase});
  return name;
}

bool TShowPDFHelpAction::Execute() {
  try {
    return TUrlLauncher::OpenFile(ManualFileName());
  } catch (const EFileNotFoundException&) {
    // Falls back to the manual below the help page just when the local file is missing; other
    // exceptions go on to the caller. Without a help page nothing is opened.
    std::string manual = ProductInfo().HelpPage();
    if (manual.empty()) return false;
    return TUrlLauncher::Open(WithSlash(manual) + "PDF/" + TProductInfo::ProductName() + ".pdf");
  }
}

TCheckForUpdateAction::TCheckForUpdateAction(QObject* pOwner) : TKivCustomAction(pOwner) {
  SetTexts(this, "Check for &updates", "Look for a newer version of this software.");
  // Sets the visibility from the start; inside a constructor the call reaches this class's own
  // UpdateTarget.
  UpdateTarget();
}

// Existing actions keep their visibility until their next UpdateTarget. An empty function takes
// the check away again.
void TCheckForUpdateAction::SetUpdateCheck(std::function<void()> pCheck) {
  std::lock_guard lock(gActionLock);
  gUpdateCheck = std::move(pCheck);
}

void TCheckForUpdateAction::UpdateTarget() {
  std::lock_guard lock(gActionLock);
  setVisible(static_cast<bool>(gUpdateCheck));
}

bool TCheckForUpdateAction::Execute() {
  std::function<void()> check;
  {
    std::lock_guard lock(gActionLock);
    // Run from a copy outside the lock, so the check may itself call SetUpdateCheck or
    // UpdateTarget without a deadlock.
    check = gUpdateCheck;
  }
  if (!check) return false;
  check();
  return true;
}

void TActionHelper::AddShortcut(QAction* pAction, const std::string&, const QKeySequence& pShortcut) {
  QList<QKeySequence> shortcuts = pAction->shortcuts();
  if (shortcuts.isEmpty()) {
    pAction->setShortcut(pShortcut);
    return;
  }
  // setShortcuts replaces the whole list, so the new key is added to a copy of the present one. A
  // key already there is not added twice.
  if (!shortcuts.contains(pShortcut)) shortcuts.append(pShortcut);
  pAction->setShortcuts(shortcuts);
}

} // namespace kiv
