/*
 * Turns a help request into a page address and opens it through TUrlLauncher. ShowHelpForComponent
 * finds a context number or keyword for an object, and InvokeHelp sends these in turn through
 * ApplicationHelp to the form that HelpForm picks. The form's HandleHelpCommand leads back to
 * THelpDisplay::HandleHelpCommand, which tries the local manual with a search index, then the
 * older local one, then the online manual. A false result lets InvokeHelp try its next, less
 * specific request. The program folder, the callbacks and the repeat guard are globals shared
 * under gHelpLock.
 */
#include "ui/controls/Kiv.UI.HelpDisplay.h"

#include "lib/core/Kiv.SysUtils.h"
#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Localization.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "lib/core/Kiv.StringUtils.h"
#include "ui/controls/Kiv.UI.Form.h"
#include "ui/controls/Kiv.UI.FormAssistant.h"
#include "ui/controls/Kiv.UI.UrlOpener.h"

#include <QAction>
#include <QApplication>
#include <QTabWidget>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <mutex>

namespace kiv {

namespace {

namespace fs = std::filesystem;

// Guards the globals below. It is not recursive, so the callbacks are copied out under it and
// called after it is released; one that called a setter here would otherwise deadlock.
std::mutex gHelpLock;
std::string gProgramFolder;
THelpDisplay::TOnlineProbe gOnlineProbe;
THelpDisplay::TTickSource gTickSource;
THelpDisplay::TManualViewer gManualViewer;
// The repeat guard: the last request and when it was served.
std::string gLastRequest;
uint64_t gLastTick = 0;
// A flag of its own, because 0 is a valid tick and cannot mean "no request yet".
bool gHasLast = false;

uint64_t HelpTicks() {
  THelpDisplay::TTickSource source;
  {
    std::lock_guard lock(gHelpLock);
    source = gTickSource;
  }
  if (source) return source();
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// A path that cannot be checked counts as missing; the error_code overload keeps a file system
// error from throwing.
bool Exists(const std::string& pPath) {
  std::error_code ec;
  return fs::exists(pPath, ec);
}

// The first two letters of the language in upper case: "de-DE" gives "DE", so the folder is
// "HELP_DE".
std::string LanguageLetters() {
  std::string lang = TLocalization::GetCurrentLanguage().substr(0, 2);
  return UpperCaseText(lang);
}

std::string Join(const std::string& pFolder, const std::string& pName) {
  return (fs::path(pFolder) / pName).string();
}

// A file address for the page; a "#" in the topic becomes the fragment and "?" the query, every
// other character of the topic is encoded, so a topic cannot change what is opened.
std::string FileAddress(const std::string& pFile, const std::string& pQuery, const std::string& pFragment) {
  // fromLocalFile takes the whole text as a path, so a "#" in a folder name is written as "%23"
  // and does not start a fragment.
  QUrl url = QUrl::fromLocalFile(QString::fromStdString(pFile));
  if (!pQuery.empty()) url.setQuery(QString::fromStdString(pQuery));
  if (!pFragment.empty()) url.setFragment(QString::fromStdString(pFragment));
  return url.toString(QUrl::FullyEncoded).toStdString();
}

bool IsTextCommand(uint32_t pCommand) { return pCommand == HELP_PARTIALKEY || pCommand == HELP_COMMAND; }

} // namespace

void THelpDisplay::SetProgramFolder(std::string pFolder) {
  std::lock_guard lock(gHelpLock);
  gProgramFolder = std::move(pFolder);
}

std::string THelpDisplay::ProgramFolder() {
  {
    std::lock_guard lock(gHelpLock);
    if (!gProgramFolder.empty()) return gProgramFolder;
  }
  return TSystem::GetDataDir();
}

std::string THelpDisplay::HelpFolder() {
  std::string base = ProgramFolder();
  std::string local = Join(base, "HELP_" + LanguageLetters());
  if (Exists(Join(local, "index.html"))) return local;
  std::string english = Join(base, "HELP_EN");
  if (Exists(Join(english, "index.html"))) return english;
  // The last choice is returned unchecked, so the folder may not exist; HandleHelpCommand tests
  // for the files it needs.
  return Join(base, "HELP");
}

// Keeps the same folder order as HelpFolder; the two must agree, as HandleHelpCommand falls from
// one to the other. The last path is again unchecked.
std::string THelpDisplay::HelpIndexFile() {
  std::string base = ProgramFolder();
  for (const std::string& folder : {"HELP_" + LanguageLetters(), std::string("HELP_EN")}) {
    std::string index = Join(Join(base, folder), "index.html");
    if (Exists(index)) return index;
  }
  return Join(Join(base, "HELP"), "index.html");
}

void THelpDisplay::SetOnlineProbe(TOnlineProbe pProbe) {
  std::lock_guard lock(gHelpLock);
  gOnlineProbe = std::move(pProbe);
}

void THelpDisplay::SetManualViewer(TManualViewer pViewer) {
  std::lock_guard lock(gHelpLock);
  gManualViewer = std::move(pViewer);
}

void THelpDisplay::SetTickSource(TTickSource pSource) {
  std::lock_guard lock(gHelpLock);
  gTickSource = std::move(pSource);
}

void THelpDisplay::ResetRepeatGuard() {
  std::lock_guard lock(gHelpLock);
  gHasLast = false;
  gLastRequest.clear();
  gLastTick = 0;
}

bool THelpDisplay::HandleHelpCommand(uint32_t pCommand, int64_t pContext, const std::string& pTopic) {
  // The context commands become one, so the repeat guard sees the same request whichever of them
  // was sent.
  if (pCommand == HELP_CONTEXT || pCommand == HELP_CONTEXTPOPUP) pCommand = HH_HELP_CONTEXT;
  bool text = IsTextCommand(pCommand);
  // Context 42 becomes "?contextid=42"; zero or a negative number gives an empty topic, which
  // means the start page.
  std::string topic = text ? pTopic : pContext > 0 ? "?contextid=" + std::to_string(pContext) : std::string();

  // The same request twice within a second (F1 held, or handled by two windows) opens one page.
  std::string request = std::to_string(pCommand) + "\n" + topic;
  uint64_t now = HelpTicks();
  {
    std::lock_guard lock(gHelpLock);
    // Counts as served, so InvokeHelp does not go on to another page. After a request at tick 5000
    // the same one is swallowed at 5999 and accepted at 6000; a swallowed repeat does not move the
    // tick. Should the clock step back, the unsigned difference gets huge and the request is
    // accepted.
    if (gHasLast && gLastRequest == request && now - gLastTick < 1000) return true;
    gHasLast = true;
    gLastRequest = request;
    gLastTick = now;
  }

  std::string folder = HelpFolder();
  if (Exists(Join(folder, "searchindex.js"))) {
    // This manual is addressed by page name, not by number; false makes InvokeHelp try the keyword
    // next.
    if (pCommand == HH_HELP_CONTEXT) return false;
    if (text) {
      std::string page = "index.html", fragment;
      // A topic with "#" must bring its own extension: "setup.html#disk" opens "setup.html" at
      // "disk", while plain "setup" gets ".html" added. An empty topic stays on index.html.
      if (size_t hash = topic.find('#'); hash != std::string::npos) {
        page = topic.substr(0, hash);
        fragment = topic.substr(hash + 1);
      } else if (!topic.empty()) {
        page = topic + ".html";
      }
      std::string address = FileAddress(Join(folder, page), {}, fragment);
      TDebug::Log("Opening help with default app: " + address);
      return TUrlLauncher::Open(address);
    }
  }

  std::string index = HelpIndexFile();
  if (Exists(index)) {
    std::string query, fragment;
    // The older manual has one entry page: "?contextid=42" becomes its query, a keyword its
    // fragment.
    if (!topic.empty() && topic[0] == '?') query = topic.substr(1);
    else if (!topic.empty()) fragment = topic;
    return TUrlLauncher::Open(FileAddress(index, query, fragment));
  }

  std::string manual = ProductInfo().HelpPage();
  if (manual.empty()) return false;
  TOnlineProbe probe;
  {
    std::lock_guard lock(gHelpLock);
    probe = gOnlineProbe;
  }
  // Without a probe this is false and nothing is asked over the network.
  bool online = probe && probe(manual + "searchindex.js");
  // An online manual with a search index takes topic texts, any other takes context numbers; the
  // rest is refused.
  if (online ? !text : pCommand != HH_HELP_CONTEXT) return false;
  // "#" stays unencoded so that it still starts the fragment: "a b#c" becomes "a%20b#c". A context
  // topic is already a query and is appended as it is.
  std::string suffix = text ? QUrl::toPercentEncoding(QString::fromStdString(topic), "#").toStdString() : topic;
  return TUrlLauncher::Open(manual + suffix);
}

bool THelpDisplay::ApplicationHelp(uint32_t pCommand, int64_t pContext, const std::string& pTopic) {
  TKIVForm* form = TFormAssistant::HelpForm();
  if (!form) return false;
  bool callHelp = false;
  return form->HandleHelpCommand(pCommand, pContext, pTopic, callHelp);
}

// Each step runs only when the one before returned false, from the most specific request to the
// start page.
bool THelpDisplay::InvokeHelp(int pContext, const std::string& pKeyword) {
  bool handled = false;
  if (pContext > 0) handled = ApplicationHelp(HELP_CONTEXT, pContext, {});
  if (!handled && !pKeyword.empty()) handled = ApplicationHelp(HELP_PARTIALKEY, 0, pKeyword);
  if (!handled) handled = ApplicationHelp(0, 0, {});
  return handled;
}

bool THelpDisplay::ShowHelpForComponent(QObject* pComponent) {
  TManualViewer viewer;
  {
    std::lock_guard lock(gHelpLock);
    viewer = gManualViewer;
  }
  // Asked before the help file check, so a viewer that shows a page also works for a project
  // without a help file.
  if (viewer && viewer(pComponent)) return true;
  if (ProductInfo().HelpFile().empty()) throw EInvalidOperation("There is no help file set for this project");
  int context = 0;
  std::string keyword;
  QObject* current = pComponent;
  QWidget* focused = QApplication::focusWidget();
  if (auto* action = qobject_cast<QAction*>(current)) {
    context = TKIVForm::GetHelpContext(action);
    keyword = TKIVForm::GetHelpKeyword(action);
    // An action without help of its own says nothing about the place it was used in, so the search
    // moves to the focused widget, or to the open page when that is a tab widget.
    if (context <= 0 && keyword.empty()) {
      if (auto* tabs = qobject_cast<QTabWidget*>(focused); tabs && tabs->currentWidget()) current = tabs->currentWidget();
      else current = focused;
    }
  }
  if (context <= 0 && keyword.empty()) {
    // A widget without help takes its parents'.
    for (auto* widget = qobject_cast<QWidget*>(current); widget; widget = widget->parentWidget()) {
      context = TKIVForm::GetHelpContext(widget);
      keyword = TKIVForm::GetHelpKeyword(widget);
      if (context > 0 || !keyword.empty()) break;
    }
  }
  // Reached when the parents had nothing, or when the object is not a widget and the loop above
  // never ran.
  if (context <= 0 && keyword.empty() && focused) {
    context = TKIVForm::GetHelpContext(focused);
    keyword = TKIVForm::GetHelpKeyword(focused);
  }
  return InvokeHelp(context, keyword);
}

bool TKIVForm::HandleHelpCommand(uint32_t pCommand, int64_t pContext, const std::string& pTopic, bool& pCallHelp) {
  pCallHelp = false;
  return THelpDisplay::HandleHelpCommand(pCommand, pContext, pTopic);
}

// Without a sender the form itself is the starting point.
void TKIVForm::ShowHelp(QObject* pSender) { THelpDisplay::ShowHelpForComponent(pSender ? pSender : this); }

} // namespace kiv
