// The window that shows a web page when the web view cannot: the page is fetched (the server's
// certificate checked as every download of the program is) and its HTML shown in an HTML label;
// a failed fetch shows "Error: " and why. Its links open in the desktop's browser, and only web
// and mail addresses do. Main thread only; the fetch runs on a thread of its own.
#pragma once

#include <QDialog>

#include <string>

namespace kiv {

class THtmlLabel;

class TKivWebFallback : public QDialog {
public:
  explicit TKivWebFallback(QWidget* pOwner = nullptr);
  THtmlLabel* Label() const noexcept { return fLabel; }
  // Starts the fetch; the label shows the body (UTF-8) or the error once it is done.
  void Load(const std::string& pURL);
  bool Loading() const noexcept { return fLoading; }

  // The window without owner: a modal one is freed after it closes, a modeless one when closed.
  static TKivWebFallback* CreateDialog(const std::string& pURL, const std::string& pCaption, bool pShowModal);

private:
  THtmlLabel* fLabel = nullptr;
  bool fLoading = false;
};

} // namespace kiv
