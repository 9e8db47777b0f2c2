// The manual: HTML pages installed with the program (share/doc/vastmere/manual, or "manual"
// beside a program run from its build folder), one page per view and dialog. The page of the
// part of a window that has the focus is found by the widgets' names and help keywords. Pages open
// in the program's manual window (a web view that keeps to the manual's folder, without scripts;
// links to the web go to the browser), or in the browser where the web view is missing.
// Main thread only.
#pragma once

#include <QWidget>

#include <string>

class QObject;
class QWebEngineView;

namespace kiv {

class TKivManualWindow : public QWidget {
public:
  explicit TKivManualWindow(QWidget* pParent = nullptr);
  QWebEngineView* View() const noexcept { return fView; }
  void ShowPage(const std::string& pFile);

private:
  QWebEngineView* fView = nullptr;
};

class TKivManual {
public:
  TKivManual() = delete;

  // The manual's folder; tests set their own, an empty text restores the default.
  static void SetFolder(std::string pFolder);
  static std::string Folder();
  static bool IsInstalled();
  // The topic (a page's name without ".html") of the widget, its parents, or the current card of
  // the main window; "index" when none has a page of its own.
  static std::string TopicOf(const QObject* pComponent);
  // The file of the topic's page; the contents page for a topic without one.
  static std::string PageOf(const std::string& pTopic);
  // Opens the topic's page; false when the manual is not installed or could not be opened.
  static bool Show(const std::string& pTopic);
  // The page of the focused part of the window (pComponent is the command that asked, or a widget).
  static bool ShowFor(const QObject* pComponent);
  // The manual's window while it is open.
  static TKivManualWindow* Window();
};

} // namespace kiv
