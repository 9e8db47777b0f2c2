/*
 * Finds the manual page for a widget or command and shows it. ShowFor asks TopicOf for a topic,
 * which climbs the widget tree against a table of names; Show then has PageOf turn the topic into
 * a file and loads it in a single reused window, or hands its file address to the desktop when the
 * web view is missing. The folder is shared under a lock, while the window pointer has none and
 * relies on calls coming from the GUI thread.
 */
#include "ui/web/Kiv.UI.Manual.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.SysUtils.h"
#include "ui/controls/Kiv.UI.Form.h"
#include "ui/controls/Kiv.UI.Html.h"
#include "ui/controls/Kiv.UI.UrlOpener.h"
#include "ui/web/Kiv.UI.Edge.Helper.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEngineView>

#include <filesystem>
#include <map>
#include <mutex>

namespace kiv {

namespace {

namespace fs = std::filesystem;

// Guards gFolder alone; gWindow is read and replaced without it.
std::mutex gManualLock;
std::string gFolder;
// Turns null by itself when the window is destroyed, be it by its close button, by its parent
// dialog or by Show, so no code has to reset it.
QPointer<TKivManualWindow> gWindow;

// Widget names and help keywords with a page of their own.
const std::map<std::string, std::string>& Topics() {
  // Keys are compared exactly, case included. A value must consist of a to z and '-' only, or
  // PageOf rejects it and shows the contents page.
  static const std::map<std::string, std::string> topics = {{"DirectoryTree", "tree"},
                                                            {"LeftPanel", "tree"},
                                                            {"DetailsSheet", "lists"},
                                                            {"DetailsList", "lists"},
                                                            {"ExtensionsSheet", "lists"},
                                                            {"UsersSheet", "lists"},
                                                            {"TopFilesSheet", "lists"},
                                                            {"FileAgeSheet", "lists"},
                                                            {"PreviewPanel", "lists"},
                                                            {"TreemapSheet", "treemap"},
                                                            {"Treemap", "treemap"},
                                                            {"ChartSheet", "charts"},
                                                            {"HistorySheet", "history"},
                                                            {"SearchForm", "search"},
                                                            {"SearchOptionsForm", "search"},
                                                            {"DuplicatesForm", "duplicates"},
                                                            {"SchedulerForm", "scheduler"},
                                                            {"OptionDlg", "options"},
                                                            {"FileOperationsDialog", "fileops"},
                                                            {"RenamerDialog", "fileops"},
                                                            {"renamedialog", "fileops"},
                                                            {"move_checked_files", "fileops"},
                                                            {"SearchResultExport", "export"},
                                                            {"scantarget", "sources"},
                                                            {"ScanTargetPopup", "sources"},
                                                            {"FolderComboPanel", "sources"}};
  return topics;
}

// Climbs from the widget to its outermost parent and returns the first match, so the nearest named
// part wins; on each level the help keyword goes before the object name. An unnamed child of
// "DirectoryTree" finds nothing on the first turn and "tree" on the second. A null widget gives an
// empty text.
std::string TopicOfWidget(const QWidget* pWidget) {
  for (const QWidget* w = pWidget; w; w = w->parentWidget()) {
    for (const std::string& name : {TKIVForm::GetHelpKeyword(w), w->objectName().toStdString()}) {
      if (auto found = Topics().find(name); found != Topics().end()) return found->second;
    }
    // The main window's own parts without a page: the card shown.
    if (auto* tabs = w->findChild<QTabWidget*>("PageControl", Qt::FindDirectChildrenOnly);
        tabs || w->objectName() == "MainForm") {
      // Only the main window is searched to any depth; elsewhere the tabs must be a direct child.
      // Starting from the tab control itself, the match comes one turn later, when its parent
      // finds it as a child.
      if (!tabs) tabs = w->findChild<QTabWidget*>("PageControl");
      if (tabs && tabs->currentWidget())
        if (auto found = Topics().find(tabs->currentWidget()->objectName().toStdString()); found != Topics().end())
          return found->second;
    }
  }
  return {};
}

// The error_code overload makes a missing or unreadable path count as false instead of throwing.
bool Exists(const std::string& pPath) {
  std::error_code ec;
  return fs::is_regular_file(pPath, ec);
}

} // namespace

// Qt::Window keeps this a window of its own even with a parent, which then decides ownership and
// stacking rather than placement.
TKivManualWindow::TKivManualWindow(QWidget* pParent) : QWidget(pParent, Qt::Window) {
  setObjectName("ManualWindow");
  // Closing destroys the window, so the next Show builds a new one with an empty history.
  setAttribute(Qt::WA_DeleteOnClose);
  resize(900, 640);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* bar = new QToolBar(this);
  bar->setObjectName("ManualToolBar");
  layout->addWidget(bar);
  auto* content = new QWidget(this);
  layout->addWidget(content, 1);
  TWebPagePolicy policy;
  // Read once: a window that is already open keeps this folder after a later SetFolder.
  policy.LocalRoot = TKivManual::Folder();
  policy.JavaScript = false;
  // No address yet; Show calls ShowPage right after construction.
  fView = TKivWebView::CreateWebViewControl(content, {}, policy);
  fView->setObjectName("ManualView");
  QAction* back = bar->addAction(QIcon::fromTheme("go-previous"), tr("Back"), fView, &QWebEngineView::back);
  back->setShortcut(QKeySequence::Back);
  QAction* forward = bar->addAction(QIcon::fromTheme("go-next"), tr("Forward"), fView, &QWebEngineView::forward);
  forward->setShortcut(QKeySequence::Forward);
  bar->addAction(QIcon::fromTheme("go-home"), tr("Contents"), this, [this] { ShowPage(TKivManual::PageOf("index")); });
  bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  // The history is asked again at each address change, as Back and Forward themselves alter what
  // both buttons can do.
  auto update = [this, back, forward] {
    back->setEnabled(fView->history()->canGoBack());
    forward->setEnabled(fView->history()->canGoForward());
  };
  connect(fView, &QWebEngineView::urlChanged, this, update);
  connect(fView, &QWebEngineView::titleChanged, this,
          [this](const QString& pTitle) { setWindowTitle(pTitle.isEmpty() ? tr("Vastmere manual") : pTitle); });
  setWindowTitle(tr("Vastmere manual"));
  // No address has changed yet, so this first call disables both buttons for the empty history.
  update();
}

void TKivManualWindow::ShowPage(const std::string& pFile) {
  // fromLocalFile takes the text as a path, so a '#' or '%' in a folder name is not read as part
  // of an address.
  fView->setUrl(QUrl::fromLocalFile(QString::fromStdString(pFile)));
}

void TKivManual::SetFolder(std::string pFolder) {
  std::lock_guard lock(gManualLock);
  gFolder = std::move(pFolder);
}

std::string TKivManual::Folder() {
  {
    // The copy to return is made while the lock is held; the lookups below run without it.
    std::lock_guard lock(gManualLock);
    if (!gFolder.empty()) return gFolder;
  }
  // Installed beside the package's other documents; a program in its build folder has a copy beside it.
  if (std::string index = InstalledDocument("manual/index.html"); !index.empty())
    return fs::path(index).parent_path().string();
  // Last resort, returned whether or not the folder exists; IsInstalled makes that check.
  return (fs::path(TSystem::GetExecutingDir()) / "manual").string();
}

bool TKivManual::IsInstalled() { return Exists((fs::path(Folder()) / "index.html").string()); }

std::string TKivManual::TopicOf(const QObject* pComponent) {
  // Tested before the widgets: "index" is not in the table, and a command that asks for the
  // contents would otherwise get the page of the focused widget.
  if (pComponent && TKIVForm::GetHelpKeyword(pComponent) == "index") return "index";
  const QWidget* widget = qobject_cast<const QWidget*>(pComponent);
  // A menu command is no widget, so the cast gives null and the focus decides.
  if (!widget) widget = QApplication::focusWidget();
  std::string topic = TopicOfWidget(widget);
  // Skipped when the focused widget was the one just searched. The active window comes next, and
  // "index" ends the chain.
  if (topic.empty() && widget != QApplication::focusWidget()) topic = TopicOfWidget(QApplication::focusWidget());
  if (topic.empty()) topic = TopicOfWidget(QApplication::activeWindow());
  return topic.empty() ? "index" : topic;
}

std::string TKivManual::PageOf(const std::string& pTopic) {
  const fs::path folder(Folder());
  // Topics are page names of the table above: letters only, never a path.
  bool plain = !pTopic.empty();
  // One other character spoils the whole topic: "../tree" fails at its first '.', so index.html is
  // used and the path cannot leave the folder.
  for (char c : pTopic) plain = plain && ((c >= 'a' && c <= 'z') || c == '-');
  const std::string page = (folder / ((plain ? pTopic : std::string("index")) + ".html")).string();
  return Exists(page) ? page : (folder / "index.html").string();
}

bool TKivManual::Show(const std::string& pTopic) {
  if (!IsInstalled()) return false;
  const std::string page = PageOf(pTopic);
  if (!TKivWebView::IsWebViewAvailable())
    return TUrlLauncher::Open(
        QUrl::fromLocalFile(QString::fromStdString(page)).toString(QUrl::FullyEncoded).toStdString());
  // Over a modal dialog the window belongs to the dialog, or the dialog would keep the user out of it.
  QWidget* modal = QApplication::activeModalWidget();
  // A plain delete empties gWindow at once, so the next test creates the replacement. With a
  // window opened from the main window and a dialog now modal, the parents are null and the
  // dialog, which differ.
  if (gWindow && gWindow->parentWidget() != modal) delete gWindow.data();
  if (!gWindow) {
    gWindow = new TKivManualWindow(modal);
    // Its page must go before the web profile, which ends with the application.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, gWindow, [] { delete gWindow.data(); });
  }
  gWindow->ShowPage(page);
  // A reused window may be minimised behind others or merely covered; show alone would not bring
  // it forward.
  gWindow->show();
  gWindow->raise();
  gWindow->activateWindow();
  return true;
}

bool TKivManual::ShowFor(const QObject* pComponent) { return Show(TopicOf(pComponent)); }

TKivManualWindow* TKivManual::Window() { return gWindow; }

} // namespace kiv
