/*
 * Builds the About dialog in code, with its texts, links and licence page, and the action that
 * opens it. The constructor creates the controls at provisional places, has the form translated
 * and then calls ArrangeControls, which sets the final places from measured sizes and so must run
 * again when a size or visibility changes. Clicks on the labels arrive in the form's eventFilter,
 * where LinkAddress maps a link to its URL. The list of libraries is shared by the whole process
 * and read and written under gLibraryLock.
 */
#include "ui/controls/Kiv.UI.About.h"

#include "ui/controls/Kiv.Clipboard.h"
#include "lib/settings/Kiv.GlobalOptions.h"
#include "ui/controls/Kiv.GraphicsUtils.h"
#include "lib/core/Kiv.Localization.h"
#include "lib/io/Kiv.Net.Wmi.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.Html.h"
#include "ui/controls/Kiv.UI.ImageList.h"
#include "ui/controls/Kiv.UI.UrlOpener.h"
#include "ui/core/Kiv.Localization.Qt.h"

#include <QContextMenuEvent>
#include <QDateTime>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QtGlobal>

#include <mutex>
#include <utility>
#include <vector>

namespace kiv {

namespace {

const QColor BackgroundColor(0x25, 0x2E, 0x30);
const QColor FrameColor(0x7A, 0x84, 0x85);
const QColor CloseColor(0x00, 0xA6, 0x4A);
const QColor CloseHotColor(0x00, 0x99, 0x45);

QString AboutQTr(const char* pText) { return QString::fromStdString(TLocalization::Translate(pText)); }

std::mutex gLibraryLock;
std::vector<std::pair<std::string, std::string>> gLibraries;
QPointer<TKivAboutForm> gAboutShownForm;

// The address without its scheme and "//".
std::string WithoutScheme(const std::string& pUrl) {
  // Three characters are skipped for the separator; text without it comes back unchanged.
  size_t pos = pUrl.find("://");
  return pos == std::string::npos ? pUrl : pUrl.substr(pos + 3);
}

void SetBackground(QWidget* pWidget, const QColor& pColor) {
  // A child widget does not paint its own background by default, so without this the Window colour
  // set below would not show.
  pWidget->setAutoFillBackground(true);
  QPalette palette = pWidget->palette();
  palette.setColor(QPalette::Window, pColor);
  pWidget->setPalette(palette);
}

std::string CopyrightLine() {
  QFileInfo exe(QStringLiteral("/proc/self/exe"));
  // The year comes from the executable's modification date, so it does not advance with the
  // calendar. /proc/self/exe is a link and its target supplies the date; an empty target falls
  // back to the link itself, and a missing /proc entry to the current year.
  int year = exe.exists() ? exe.symLinkTarget().isEmpty() ? exe.lastModified().date().year()
                                                          : QFileInfo(exe.symLinkTarget()).lastModified().date().year()
                          : QDate::currentDate().year();
  return "Copyright \u00A9 " + std::to_string(year) + " " + TProductInfo::ProductName();
}

// The logo: the product name in small capitals on a strip of 200 x 24 at 96 dpi.
QPixmap LogoPixmap(const QWidget* pForm) {
  // Drawn larger than it is shown: ArrangeControls gives the label 100 x 11 units, and its scaled
  // contents shrink the pixmap to that.
  int width = ScaleByPPI(pForm, 200), height = ScaleByPPI(pForm, 24);
  QPixmap pixmap(width, height);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QFont font = pForm->font();
  // Three quarters of the strip's height: 24 pixels give an 18-pixel font.
  font.setPixelSize(height * 3 / 4);
  font.setBold(true);
  font.setCapitalization(QFont::SmallCaps);
  font.setLetterSpacing(QFont::PercentageSpacing, 115);
  painter.setFont(font);
  painter.setPen(QColor(0xC8, 0xD0, 0xD1));
  painter.drawText(pixmap.rect(), Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(TProductInfo::ProductName()));
  return pixmap;
}

// The close glyph: a cross, brighter while hot.
QPixmap ClosePixmap(const QWidget* pForm, bool pHot) {
  int size = ScaleByPPI(pForm, 16);
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(pHot ? Qt::white : QColor(0xA0, 0xA8, 0xA9), ScaleByPPI(pForm, 2)));
  // At 16 pixels the margin is 3, so the strokes run between 3 and 13 and their thick ends stay
  // inside the pixmap.
  int m = size / 5;
  painter.drawLine(m, m, size - m, size - m);
  painter.drawLine(size - m, m, m, size - m);
  return pixmap;
}

} // namespace

std::string TKivAboutForm::SystemText() {
  TSystemFacts facts = TSystemFacts::Query();
  std::string text = facts.OperatingSystem;
  // The line break is added only after a first line, so a computer name without a system name does
  // not start with an empty line.
  if (!facts.Computer.empty())
    text += (text.empty() ? "" : "\n") + facts.Computer +
            (facts.VirtualMachine ? " (" + TLocalization::Translate("virtual machine") + ")" : std::string());
  return text;
}

void TKivAboutForm::RegisterLibrary(const std::string& pName, const std::string& pVersion) {
  std::lock_guard lock(gLibraryLock);
  // A name registered again gets the new version in its old place, so the list holds no duplicates
  // and keeps the order of first registration.
  for (auto& [name, version] : gLibraries)
    if (name == pName) {
      version = pVersion;
      return;
    }
  gLibraries.emplace_back(pName, pVersion);
}

std::string TKivAboutForm::LibrariesText() {
  // qVersion gives the version of the Qt library loaded at run time, which can differ from the one
  // compiled against.
  std::string text = TLocalization::Translate("Uses") + " Qt " + qVersion();
  std::lock_guard lock(gLibraryLock);
  for (const auto& [name, version] : gLibraries) text += ", " + name + (version.empty() ? "" : " " + version);
  return text;
}

std::string TKivAboutForm::LicencesHtml() {
  // Names, versions and the licence are plain text; escaping keeps a "<" or "&" in them from being
  // read as markup.
  auto escaped = [](const std::string& pText) { return QString::fromStdString(pText).toHtmlEscaped().toStdString(); };
  const std::string product = TProductInfo::ProductName();
  std::string html = "<h3>" + escaped(product) + "</h3><p>" + escaped(CopyrightLine()) + "</p>";
  // An empty result leaves the licence block out, and the rest of the page is still built.
  if (std::string licence = ReadInstalledDocument("copyright"); !licence.empty()) html += "<pre>" + escaped(licence) + "</pre>";
  html += "<h3>" + escaped(TLocalization::Translate("Libraries")) + "</h3><ul>";
  html += "<li>Qt " + std::string(qVersion()) + ": " +
          escaped(TLocalization::Translate("GNU Lesser General Public License, version 3")) +
          " (<a href=\"https://www.gnu.org/licenses/lgpl-3.0.html\">https://www.gnu.org/licenses/lgpl-3.0.html</a>)</li>";
  {
    // The block limits the lock to the loop that reads the list.
    std::lock_guard lock(gLibraryLock);
    for (const auto& [name, version] : gLibraries)
      html += "<li>" + escaped(name + (version.empty() ? "" : " " + version)) + "</li>";
  }
  return html + "</ul>";
}

int TKivAboutForm::S(int pValue) const { return ScaleByPPI(this, pValue); }

// Creates a child label owned by the form. Positions are in unscaled units that S converts for the
// form's display, and pName is the key by which Label finds it again. There is no layout, so
// adjustSize has to fit the label to its text.
QLabel* TKivAboutForm::AddLabel(const char* pName, int pLeft, int pTop, const QString& pText) {
  auto* label = new QLabel(pText, this);
  label->setObjectName(pName);
  label->move(S(pLeft), S(pTop));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, Qt::white);
  label->setPalette(palette);
  label->adjustSize();
  return label;
}

QLabel* TKivAboutForm::AddLink(const char* pName, int pLeft, int pTop, const QString& pText) {
  QLabel* link = AddLabel(pName, pLeft, pTop, pText);
  QFont font = link->font();
  font.setUnderline(true);
  link->setFont(font);
  // Fits the label again, because the underlined font was set after AddLabel had measured it.
  link->adjustSize();
  link->setCursor(Qt::PointingHandCursor);
  link->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(link, &QWidget::customContextMenuRequested, this, [this, link](const QPoint& pPos) {
    // The menu is shared by the links and its actions work on the stored target, so the target
    // must be set before the menu pops up.
    PrepareLinkMenu(link->objectName().toStdString());
    fLinkPopupMenu->popup(link->mapToGlobal(pPos));
  });
  link->installEventFilter(this);
  return link;
}

QLabel* TKivAboutForm::Label(const char* pName) const { return findChild<QLabel*>(pName); }

TKivAboutForm::TKivAboutForm(QWidget* pOwner) : QDialog(pOwner) {
  setObjectName("KivAboutForm");
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  QFont font = this->font();
  // Set before any label is added, because the labels inherit the form's font and are measured
  // with it.
  font.setPixelSize(S(14));
  setFont(font);
  setFixedSize(S(600), S(448));
  SetBackground(this, BackgroundColor);
  setWindowTitle(QString::fromStdString(TProductInfo::ProductName()));

  std::string product = TProductInfo::ProductName();
  fAboutLabel = AddLabel("AboutLabel", 32, 30, QString::fromStdString(Format(TLocalization::Translate("About %s"), {product})));
  fLogo = AddLabel("Logo", 32, 65, {});
  fLogo->setPixmap(LogoPixmap(this));
  fLogo->setScaledContents(true);
  fProgramIcon = AddLabel("ProgramIcon", 32, 103, {});
  fProgramIcon->setPixmap(TKivIcons::Pixmap(TKivIcons::ProgramIcon(), S(102), devicePixelRatioF(), false));
  fProgramIcon->resize(S(102), S(102));
  fProductNameLabel = AddLabel("ProductNameLabel", 163, 115, QString::fromStdString(product));
  QFont bold = fProductNameLabel->font();
  bold.setBold(true);
  bold.setPointSize(21);
  fProductNameLabel->setFont(bold);
  fProductNameLabel->setMaximumWidth(S(408));
  fProductNameLabel->adjustSize();
  fVersionLabel =
      AddLabel("VersionLabel", 163, 150, QString::fromStdString(Format(TLocalization::Translate("Version %s"), {TProductInfo::GetFileVersion()})));
  fOutDatedLabel = AddLabel("OutDatedLabel", 312, 150, AboutQTr("OUTDATED"));
  fBitnessLabel = AddLabel("BitnessLabel", 163, 175, {});
  fBitnessLabel->hide();
  fSystemLabel = AddLabel("SystemLabel", 163, 200, QString::fromStdString(SystemText()));
  fSystemLabel->setWordWrap(true);
  // The width is fixed before adjustSize so that the height follows from the wrapped lines.
  // Starting at 163, a width of 408 ends at 571 of the form's 600 units.
  fSystemLabel->setFixedWidth(S(408));
  fSystemLabel->adjustSize();
  fCopyright = AddLabel("Copyright", 32, 322, QString::fromStdString(CopyrightLine()));
  fLibraries = AddLabel("LibrariesLabel", 32, 298, QString::fromStdString(LibrariesText()));
  // Not made with AddLink: it opens a text form and has no address, so the menu for copying or
  // opening a URL does not apply.
  fLicences = AddLabel("LicencesLink", 32, 298, AboutQTr("Licences"));
  QFont underlined = fLicences->font();
  underlined.setUnderline(true);
  fLicences->setFont(underlined);
  fLicences->adjustSize();
  fLicences->setCursor(Qt::PointingHandCursor);
  fLicences->installEventFilter(this);
  fWWW = AddLink("WWW", 32, 346, QString::fromStdString(WithoutScheme(ProductInfo().KivHomeURL())));
  fProductHomeLink = AddLink("ProductHomeLink", 199, 346, AboutQTr("Product Page"));
  fProductHomeLink->hide();
  fSupport = AddLink("Support", 417, 346, AboutQTr("Support"));
  fContact = AddLink("Contact", 481, 346, AboutQTr("Contact"));
  fClosePanel = AddLabel("ClosePanel", 32, 390, AboutQTr("Close"));
  fClosePanel->setAlignment(Qt::AlignCenter);
  fClosePanel->resize(S(106), S(27));
  QFont closeFont = fClosePanel->font();
  closeFont.setBold(true);
  fClosePanel->setFont(closeFont);
  SetBackground(fClosePanel, CloseColor);
  fClosePanel->setCursor(Qt::PointingHandCursor);
  fClosePanel->installEventFilter(this);
  fCloseImage = AddLabel("CloseImage", 561, 33, {});
  fCloseImage->setPixmap(ClosePixmap(this, false));
  fCloseImage->resize(S(16), S(16));
  fCloseImage->installEventFilter(this);

  fLinkPopupMenu = new QMenu(this);
  fLinkPopupMenu->setObjectName("LinkPopupMenu");
  QAction* copy = fLinkPopupMenu->addAction(AboutQTr("Copy URL"));
  copy->setObjectName("CopyURL1");
  QObject::connect(copy, &QAction::triggered, this, [this] { CopyLastLink(); });
  QAction* open = fLinkPopupMenu->addAction(AboutQTr("Open URL"));
  open->setObjectName("OpenURL1");
  QObject::connect(open, &QAction::triggered, this, [this] { OpenLastLink(); });

  // Runs when the controls and the menu exist, and before ArrangeControls, which measures widths
  // that a translated text can change.
  TQtTranslation::TranslateComponent(this);
  ArrangeControls();
}

void TKivAboutForm::SetProductHomeLinkUrl(const std::string& pUrl) {
  fProductHomeLinkUrl = pUrl;
  // Changes the visibility without a new layout; in Execute the call of SetShowBitness that
  // follows rearranges the links.
  fProductHomeLink->setVisible(!pUrl.empty());
}

void TKivAboutForm::SetShowBitness(bool pValue) {
  fShowBitness = pValue;
  fBitnessLabel->setVisible(pValue);
  if (pValue) {
    // The text is set and measured before ArrangeControls runs, as the system label is placed
    // below the bottom of this one.
    fBitnessLabel->setText(QString::fromStdString(TProductInfo::Bitness()));
    fBitnessLabel->adjustSize();
  }
  ArrangeControls();
}

// Each control is placed from the one before it (logo, icon, product name, version, bitness,
// system text), so the order of the moves matters: a control moved too early would use the old
// place of its predecessor.
void TKivAboutForm::ArrangeControls() {
  auto bottom = [](const QWidget* w) { return w->y() + w->height(); };
  auto right = [](const QWidget* w) { return w->x() + w->width(); };
  // isVisible would be false for all controls until the form is shown, so the label is asked for
  // its visibility relative to the form.
  fLogo->move(fLogo->x(), fAboutLabel->isVisibleTo(this) ? bottom(fAboutLabel) + S(27) : S(30));
  fLogo->resize(S(100), S(11));
  fCloseImage->resize(S(13), S(12));
  fProgramIcon->move(fProgramIcon->x(), bottom(fLogo) + S(20));
  fProductNameLabel->move(fProductNameLabel->x(), fProgramIcon->y() + S(10));
  fVersionLabel->move(fVersionLabel->x(), bottom(fProductNameLabel) + S(3));
  fBitnessLabel->move(fBitnessLabel->x(), bottom(fVersionLabel) + S(2));
  fSystemLabel->move(fSystemLabel->x(), (fBitnessLabel->isHidden() ? bottom(fVersionLabel) : bottom(fBitnessLabel)) + S(12));
  Ref<TKivGlobalOptions> options = TKivGlobalOptions::Instance();
  // Without an options object the version does not count as outdated.
  bool outdated = options && options->SoftwareIsOutDated();
  fOutDatedLabel->setVisible(outdated);
  if (outdated) {
    QFont font = fOutDatedLabel->font();
    font.setBold(true);
    fOutDatedLabel->setFont(font);
    fOutDatedLabel->adjustSize();
    fOutDatedLabel->move(right(fVersionLabel) + S(10), fVersionLabel->y());
  }
  // The row is 536 units wide, the form's 600 less 32 on each side. The libraries get what the
  // licence link and a gap of 10 leave: with a link of 60 units that is 466.
  fLibraries->setMaximumWidth(S(536) - fLicences->width() - S(10));
  fLibraries->adjustSize();
  fLicences->move(right(fLibraries) + S(10), fLibraries->y());
  // The links follow one another from the right edge of the home link, each 10 units after the
  // last one not hidden, so a hidden product link leaves no hole.
  int x = right(fWWW) + S(10);
  for (QLabel* link : {fProductHomeLink, fSupport, fContact}) {
    // Hidden links are left out while the form is not shown yet, too.
    if (link->isHidden()) continue;
    link->move(x, link->y());
    x += link->width() + S(10);
  }
}

// Compares object identity, not names. An object that is none of the four links gives an empty
// string, which eventFilter relies on to let its events pass.
std::string TKivAboutForm::LinkAddress(const QObject* pLink) const {
  if (pLink == fWWW) return ProductInfo().KivHomeURL();
  if (pLink == fProductHomeLink) return fProductHomeLinkUrl;
  if (pLink == fSupport) return ProductInfo().KnowledgeBasePage();
  if (pLink == fContact) return ProductInfo().KivSupportURL();
  return {};
}

void TKivAboutForm::PrepareLinkMenu(const std::string& pLinkName) {
  QLabel* link = Label(pLinkName.c_str());
  // A name that finds no label clears the target, so the menu cannot act on the link used before.
  fLastLinkTarget = link ? LinkAddress(link) : std::string();
  fLastLinkOpenCommand = fLastLinkTarget;
}

void TKivAboutForm::CopyLastLink() {
  if (TClipboard* clipboard = GetClipboardSafe(true)) clipboard->SetAsText(fLastLinkTarget);
}

void TKivAboutForm::OpenLastLink() { TUrlLauncher::Open(fLastLinkOpenCommand); }

bool TKivAboutForm::eventFilter(QObject* pWatched, QEvent* pEvent) {
  // Acts on the release of the left button; the right button is left to the context menu of the
  // links.
  if (pEvent->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(pEvent)->button() == Qt::LeftButton) {
    if (pWatched == fClosePanel || pWatched == fCloseImage) {
      close();
      return true;
    }
    if (pWatched == fLicences) {
      // The page is built at each click, so it includes libraries registered after the form was
      // created.
      THtmlTextForm::Show(TLocalization::Translate("Licences"), LicencesHtml(), this);
      return true;
    }
    if (std::string address = LinkAddress(pWatched); !address.empty() || pWatched == fProductHomeLink) {
      TUrlLauncher::Open(address);
      return true;
    }
  }
  // Hover events change the look alone and are not consumed; they go on to the base filter below.
  if (pWatched == fClosePanel && (pEvent->type() == QEvent::Enter || pEvent->type() == QEvent::Leave))
    SetBackground(fClosePanel, pEvent->type() == QEvent::Enter ? CloseHotColor : CloseColor);
  if (pWatched == fCloseImage && (pEvent->type() == QEvent::Enter || pEvent->type() == QEvent::Leave))
    fCloseImage->setPixmap(ClosePixmap(this, pEvent->type() == QEvent::Enter));
  return QDialog::eventFilter(pWatched, pEvent);
}

void TKivAboutForm::keyPressEvent(QKeyEvent* pEvent) {
  // The form has no push button that Enter could trigger, so Enter closes it just as Escape does.
  if (pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter || pEvent->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QDialog::keyPressEvent(pEvent);
}

void TKivAboutForm::showEvent(QShowEvent* pEvent) {
  QDialog::showEvent(pEvent);
  SetRoundedWindowRegion(fClosePanel, 6);
}

// The top strip moves the window, as a caption would.
void TKivAboutForm::mousePressEvent(QMouseEvent* pEvent) {
  fDragging = pEvent->button() == Qt::LeftButton && pEvent->position().y() < 30;
  // Keeps the offset from the window's corner to the pointer. Pressed at (500, 310) with the
  // window at (400, 300) it is (100, 10), and moving the pointer to (520, 330) puts the window at
  // (420, 320).
  if (fDragging) fDragStart = pEvent->globalPosition().toPoint() - frameGeometry().topLeft();
  QDialog::mousePressEvent(pEvent);
}

void TKivAboutForm::mouseMoveEvent(QMouseEvent* pEvent) {
  // The release is not handled, so fDragging keeps its value until the next press; the test of the
  // held button is what ends the drag.
  if (fDragging && (pEvent->buttons() & Qt::LeftButton)) move(pEvent->globalPosition().toPoint() - fDragStart);
  QDialog::mouseMoveEvent(pEvent);
}

void TKivAboutForm::paintEvent(QPaintEvent* pEvent) {
  QDialog::paintEvent(pEvent);
  QPainter painter(this);
  painter.setPen(QPen(FrameColor, S(1), Qt::SolidLine));
  // Taken from the icon's present place, so the line follows when ArrangeControls moves the icon.
  int y = fProgramIcon->y() + fProgramIcon->height() + S(25);
  painter.drawLine(fProgramIcon->x(), y, fProgramIcon->x() + fProgramIcon->width(), y);
  // drawRect with a one-pixel pen reaches one pixel beyond the given width and height, so one is
  // taken off each to keep the right and bottom edges inside.
  painter.drawRect(0, 0, width() - 1, height() - 1);
}

// ---- TKivAboutBox and TAboutAction ---------------------------------------------------------

TKivAboutForm* TKivAboutBox::ShownForm() { return gAboutShownForm.data(); }

void TKivAboutBox::Execute() {
  // The form lives on the stack for the length of the modal exec, and the pointer behind ShownForm
  // is set just for that time. A parent that is not a widget makes the cast null, and the form
  // then has no owner.
  TKivAboutForm form(qobject_cast<QWidget*>(parent()));
  // The box's own URL wins over the product's. The visibility set here is taken into the layout by
  // SetShowBitness on the next line.
  form.SetProductHomeLinkUrl(ProductHomeUrl.empty() ? ProductInfo().ProductPage() : ProductHomeUrl);
  form.SetShowBitness(ShowBitness);
  gAboutShownForm = &form;
  form.exec();
  gAboutShownForm = nullptr;
}

TAboutAction::TAboutAction(QObject* pOwner) : TKivCustomAction(pOwner) {
  setText(AboutQTr("&About..."));
  CreateAboutBox();
  setEnabled(true);
}

void TAboutAction::CreateAboutBox() {
  fAboutBox = new TKivAboutBox(this);
  fAboutBox->setObjectName("KivAboutBox");
  // Carries the action's setting over, so a replacement box shows the same as the one before.
  fAboutBox->ShowBitness = fShowBitness;
  // A box freed while the action lives on is replaced.
  QObject::connect(fAboutBox, &QObject::destroyed, this, [this] {
    if (!signalsBlocked()) CreateAboutBox();
  });
}

void TAboutAction::SetShowBitness(bool pValue) {
  fShowBitness = pValue;
  // Kept in the action as well as in the box, because CreateAboutBox reads it from the action for
  // a new box.
  if (fAboutBox) fAboutBox->ShowBitness = pValue;
}

bool TAboutAction::Execute() {
  if (!fAboutBox) CreateAboutBox();
  fAboutBox->Execute();
  return true;
}

} // namespace kiv
