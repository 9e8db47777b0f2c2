// Rich text in the look of the surrounding form: a label that shows an HTML fragment with the
// form's font and colours, and a window that shows such a text (licences, the change log).
// Nothing is fetched to show it: images and style sheets that the text names are not loaded, and
// links open only when clicked.
#pragma once

#include <QDialog>
#include <QTextBrowser>

#include <functional>
#include <string>

namespace kiv {

class THtmlLabel : public QTextBrowser {
public:
  // The link and whether the right button was used.
  using TOnUrlClickEvent = std::function<void(const std::string& pUrl, bool pIsRightClick)>;

  explicit THtmlLabel(QWidget* pParent = nullptr);

  const std::string& Text() const { return fText; }
  void SetText(const std::string& pValue);
  bool SingleLine() const { return fSingleLine; }
  void SetSingleLine(bool pValue);
  bool AutoScrollBars() const { return fAutoScrollBars; }
  void SetAutoScrollBars(bool pValue);
  void SetOnUrlClick(TOnUrlClickEvent pHandler) { fOnUrlClick = std::move(pHandler); }

  // The document the label shows: a text that is a document already stays as it is; a fragment
  // is wrapped into one whose style sheet carries the font, its pixel height and the colours.
  std::string Document() const;
  static std::string BuildDocument(const std::string& pText, const QFont& pFont, const QColor& pBackground,
                                   const QColor& pForeground, bool pSingleLine, bool pAutoScrollBars);

  // A click on pUrl as the label handles it: the handler when set, else web and mail addresses
  // open at once, another address after the user agreed; what is no address does nothing.
  void LinkClicked(const std::string& pUrl);

  QVariant loadResource(int pType, const QUrl& pName) override;

protected:
  void changeEvent(QEvent* pEvent) override;
  void contextMenuEvent(QContextMenuEvent* pEvent) override;

private:
  void Rebuild();
  std::string fText;
  bool fSingleLine = false;
  bool fAutoScrollBars = true;
  bool fRebuilding = false;
  TOnUrlClickEvent fOnUrlClick;
};

// The program's documents as its package installs them ("copyright", "changelog.gz"): below the
// program's folder in share/doc, else in the system's documentation folder; empty when none is.
std::string InstalledDocument(const std::string& pName);
// The document's text (a ".gz" file unpacked by gzip); empty when it is not installed.
std::string ReadInstalledDocument(const std::string& pName);
// Tests keep the documents in a folder of their own; empty restores the search.
void SetInstalledDocumentFolder(std::string pFolder);

// A window with an HTML text and a close button.
class THtmlTextForm : public QDialog {
public:
  THtmlTextForm(const std::string& pCaption, const std::string& pHtml, QWidget* pOwner = nullptr);
  THtmlLabel* Label() const { return fLabel; }
  // Shows the text modally.
  static void Show(const std::string& pCaption, const std::string& pHtml, QWidget* pOwner = nullptr);
  // The window while Show runs (tests look at it), else null.
  static THtmlTextForm* ShownForm();

private:
  THtmlLabel* fLabel;
};

} // namespace kiv
