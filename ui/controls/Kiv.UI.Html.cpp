/*
 * Shows HTML text in a label or a modal window and finds the documents installed with the program.
 * THtmlLabel wraps its text in a page with the font and colours of its parent and rebuilds that
 * page whenever the text, a display option, the font or the palette changes. A clicked link goes
 * to the owner's handler if there is one, else through a scheme check to TUrlLauncher.
 * THtmlTextForm puts such a label above a Close button. InstalledDocument looks through a list of
 * folders, and ReadInstalledDocument returns the text of what it found.
 */
#include "ui/controls/Kiv.UI.Html.h"

#include "lib/core/Kiv.Format.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "lib/core/Kiv.Localization.h"
#include "lib/core/Kiv.Process.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "lib/core/Kiv.Shell.PathUtils.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.SysUtils.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "ui/controls/Kiv.UI.UrlOpener.h"

#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFontInfo>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

namespace kiv {

namespace {

// Set while Show runs. The form lives on Show's stack, and the QPointer becomes null by itself if
// an exception destroys the form early.
QPointer<THtmlTextForm> gShownForm;

std::string HexColor(const QColor& pColor) {
  // Seven characters and the closing zero: red 255, green 128, blue 0 gives "#FF8000". The alpha
  // value is dropped.
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", pColor.red(), pColor.green(), pColor.blue());
  return text;
}

// The scheme of an address, in lower case; empty when there is none.
std::string SchemeOf(const std::string& pUrl) {
  size_t colon = pUrl.find(':');
  return colon == std::string::npos ? std::string() : LowerCaseText(pUrl.substr(0, colon));
}

std::mutex gDocumentLock;
std::string gDocumentFolder;

} // namespace

void SetInstalledDocumentFolder(std::string pFolder) {
  std::lock_guard lock(gDocumentLock);
  gDocumentFolder = std::move(pFolder);
}

std::string InstalledDocument(const std::string& pName) {
  std::vector<std::string> folders;
  {
    std::lock_guard lock(gDocumentLock);
    // A folder that was set replaces the default places; they are not searched as well.
    if (!gDocumentFolder.empty()) folders.push_back(gDocumentFolder + "/");
  }
  if (folders.empty()) {
    const std::string package = LowerCaseText(TProductInfo::ProductName());
    folders = {TSystem::GetExecutingDir() + "../share/doc/" + package + "/", "/usr/share/doc/" + package + "/"};
  }
  // The first regular file wins, so a copy beside the program comes before the system's. A folder
  // that cannot be read is passed over without an exception.
  for (const std::string& folder : folders) {
    std::error_code error;
    // Name and folder are simply joined, so each folder in the list must end with a slash.
    if (std::filesystem::is_regular_file(folder + pName, error)) return folder + pName;
  }
  return {};
}

std::string ReadInstalledDocument(const std::string& pName) {
  const std::string path = InstalledDocument(pName);
  if (path.empty()) return {};
  // Packed documents are unpacked by the gzip program, which writes to its output and leaves the
  // file as it is.
  if (path.ends_with(".gz")) return TProcess::StartAndReturnOutput("gzip", {"-dc", path});
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // At most 1 MiB (1,048,576 bytes) of a plain file is returned. An unreadable file gives an empty
  // text, the same as a missing one.
  return text.substr(0, 1024 * 1024);
}

THtmlLabel::THtmlLabel(QWidget* pParent) : QTextBrowser(pParent) {
  setFrameShape(QFrame::NoFrame);
  // Keeps the browser from replacing the text with the link's target; a click then only emits
  // anchorClicked, which leads to LinkClicked.
  setOpenLinks(false);
  setOpenExternalLinks(false);
  // Links work by mouse and keyboard, but the text cannot be selected, as in a label.
  setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  viewport()->setCursor(Qt::ArrowCursor);
  viewport()->setAutoFillBackground(false);
  setAutoFillBackground(false);
  setSearchPaths({});
  QObject::connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& pUrl) {
    LinkClicked(pUrl.toString().toStdString());
  });
  // When the mouse leaves a link the signal comes with an empty address, which clears the tool
  // tip.
  QObject::connect(this, qOverload<const QUrl&>(&QTextBrowser::highlighted), this,
                   [this](const QUrl& pUrl) { setToolTip(pUrl.toString()); });
  Rebuild();
}

void THtmlLabel::SetText(const std::string& pValue) {
  if (pValue == fText) return;
  fText = pValue;
  Rebuild();
}

void THtmlLabel::SetSingleLine(bool pValue) {
  if (pValue == fSingleLine) return;
  fSingleLine = pValue;
  // Needed beside the nowrap style that BuildDocument adds, because the widget wraps lines by its
  // own mode.
  setLineWrapMode(pValue ? QTextEdit::NoWrap : QTextEdit::WidgetWidth);
  Rebuild();
}

void THtmlLabel::SetAutoScrollBars(bool pValue) {
  if (pValue == fAutoScrollBars) return;
  fAutoScrollBars = pValue;
  const Qt::ScrollBarPolicy policy = pValue ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
  setVerticalScrollBarPolicy(policy);
  setHorizontalScrollBarPolicy(policy);
  Rebuild();
}

std::string THtmlLabel::BuildDocument(const std::string& pText, const QFont& pFont, const QColor& pBackground,
                                      const QColor& pForeground, bool pSingleLine, bool pAutoScrollBars) {
  // A text that is already a whole page is returned unchanged, so the font, the colours and both
  // options have no effect on it.
  if (pText.find("<html>") != std::string::npos || pText.find("<html lang=") != std::string::npos) return pText;
  std::string document = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html;charset=UTF-8\"><style>";
  document += "body {margin: 0px; padding: 0px; background-color: " + HexColor(pBackground) + ";";
  document += "font-family: " + pFont.family().toStdString() + ";";
  document += "color: " + HexColor(pForeground) + ";";
  // QFontInfo gives the pixel size really used; QFont's own pixelSize is -1 for a font set in
  // points.
  document += "font-size: " + std::to_string(QFontInfo(pFont).pixelSize()) + "px;";
  if (pSingleLine) document += "white-space: nowrap;";
  if (!pAutoScrollBars) document += "overflow: hidden;";
  // The text goes in as markup, so a caller with plain text has to escape "<" and "&" first.
  document += "}</style></head><body>" + pText + "</body></html>";
  return document;
}

std::string THtmlLabel::Document() const {
  // The colours and the font of the surroundings: the parent's, where there is one.
  const QWidget* source = parentWidget() ? parentWidget() : this;
  return BuildDocument(fText, source->font(), source->palette().color(QPalette::Window),
                       source->palette().color(QPalette::WindowText), fSingleLine, fAutoScrollBars);
}

void THtmlLabel::Rebuild() {
  // setPalette below raises a palette change, and changeEvent answers that with Rebuild; without
  // the flag the two would call each other.
  if (fRebuilding) return;
  fRebuilding = true;
  QPalette palette = this->palette();
  const QWidget* source = parentWidget() ? parentWidget() : this;
  // A text widget paints its background with Base, not Window, so the parent's window colour is
  // copied there to make the label blend in.
  palette.setColor(QPalette::Base, source->palette().color(QPalette::Window));
  palette.setColor(QPalette::Text, source->palette().color(QPalette::WindowText));
  setPalette(palette);
  setHtml(QString::fromStdString(Document()));
  fRebuilding = false;
}

void THtmlLabel::changeEvent(QEvent* pEvent) {
  QTextBrowser::changeEvent(pEvent);
  // Also follows a change passed down from the parent, such as a switch to a dark theme.
  if (pEvent->type() == QEvent::FontChange || pEvent->type() == QEvent::PaletteChange) Rebuild();
}

// Nothing the text names is loaded: no image, style sheet or page, from the network or a file.
QVariant THtmlLabel::loadResource(int, const QUrl&) { return {}; }

void THtmlLabel::LinkClicked(const std::string& pUrl) {
  // The handler takes over completely: it gets the link before the address check and the question.
  // False marks a click, true a context menu request.
  if (fOnUrlClick) {
    fOnUrlClick(pUrl, false);
    return;
  }
  if (!TPathUtils::IsURL(pUrl)) return;
  const std::string scheme = SchemeOf(pUrl);
  if (scheme != "http" && scheme != "https" && scheme != "mailto") {
    const std::string question = Format(TLocalization::Translate("Open the address \"%s\"?"), {pUrl});
    if (TDialog::Show(question, TKivDialogType::dtConfirmation, {TKivDialogButton::dbYes, TKivDialogButton::dbNo},
                      TKivDialogResult::drNo) != TKivDialogResult::drYes)
      return;
  }
  TUrlLauncher::Open(pUrl);
}

void THtmlLabel::contextMenuEvent(QContextMenuEvent* pEvent) {
  const std::string link = anchorAt(pEvent->pos()).toStdString();
  // Away from a link, or without a handler, the browser's normal menu appears.
  if (fOnUrlClick && TPathUtils::IsURL(link)) {
    fOnUrlClick(link, true);
    return;
  }
  QTextBrowser::contextMenuEvent(pEvent);
}

// ---- THtmlTextForm --------------------------------------------------------------------------

THtmlTextForm::THtmlTextForm(const std::string& pCaption, const std::string& pHtml, QWidget* pOwner)
    : QDialog(pOwner), fLabel(nullptr) {
  setObjectName("HtmlTextForm");
  setWindowTitle(QString::fromStdString(pCaption));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(ScaleByPPI(this, 12), ScaleByPPI(this, 12), ScaleByPPI(this, 12), ScaleByPPI(this, 9));
  fLabel = new THtmlLabel(this);
  fLabel->setObjectName("HtmlLabel");
  fLabel->SetText(pHtml);
  // The stretch of 1 gives the label all extra height; the buttons keep theirs.
  layout->addWidget(fLabel, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  buttons->button(QDialogButtonBox::Close)->setText(QString::fromStdString(TLocalization::Translate("Close")));
  // Close has the reject role, so the button box emits rejected rather than accepted.
  QObject::connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  // A quarter of the screen wide and a third high, as the page windows, but never below a
  // readable size.
  QSize room = screen() ? screen()->availableSize() : QSize(1280, 720);
  // Unscaled, 1920 x 1080 available gives 480 + 160 = 640 by 360 + 120 = 480. With 1280 x 720 the
  // sums are 480 and 360, so the minimum of 520 by 420 applies.
  resize(std::max(ScaleByPPI(this, 520), room.width() / 4 + ScaleByPPI(this, 160)),
         std::max(ScaleByPPI(this, 420), room.height() / 3 + ScaleByPPI(this, 120)));
}

THtmlTextForm* THtmlTextForm::ShownForm() { return gShownForm.data(); }

void THtmlTextForm::Show(const std::string& pCaption, const std::string& pHtml, QWidget* pOwner) {
  THtmlTextForm form(pCaption, pHtml, pOwner);
  gShownForm = &form;
  // Blocks until the window is closed, while events are still handled; ShownForm returns the form
  // during this time.
  form.exec();
  gShownForm = nullptr;
}

} // namespace kiv
