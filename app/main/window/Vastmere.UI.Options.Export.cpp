// The Export group's pages: one medium's report settings on each, the printer's and the PDF's
// margins and orientation, the Excel report's default file and the e-mail settings with the
// choice of mail body.
#include "ui/frames/Kiv.UI.MailFrame.h"
#include "ui/frames/Kiv.UI.MediaOptions.Frame.h"
#include "export/ui/Kiv.UI.PageSetupFrame.h"
#include "ui/core/Kiv.UI.Printers.h"
#include "options/Vastmere.Options.h"
#include "app/main/window/Vastmere.UI.Options.h"
#include "ui/controls/Kiv.UI.Options.Layout.h"

#include <QLabel>
#include <QLineEdit>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cmath>

namespace kiv {

namespace {

// Binds one medium's options frame to the dialog's Read and Store. The derived pages call these
// base versions first and then handle the controls that lie outside the frame.
class TMediaPage : public TOptionsPage {
public:
  explicit TMediaPage(TMediaOptionsFrame* pFrame) : Frame(pFrame) {}
  void Read(TGlobalOptions& pOptions) override {
    // The call is virtual: on the e-mail page it also runs that page's FormatChanged, before the
    // mail frame has read the options.
    ExpertModeChanged(pOptions.IsExpertMode());
    Frame->ApplyOptionsToFrame(&pOptions);
  }
  void Store(TGlobalOptions& pOptions) override { Frame->ApplyFrameToOptions(&pOptions); }
  // The SQLite report has nothing for experts.
  void ExpertModeChanged(bool pExpert) override {
    if (Frame->GetMediaType() != TMediaType::cmSQLite) Frame->SetExpertMode(pExpert);
  }

  // Not deleted here: BuildExportPages puts the frame into the layout of the page's body, which
  // makes it a child widget there.
  TMediaOptionsFrame* Frame;
};

// Margins of a medium, with the orientation of the printer or of the PDF report.
class TPageSetupPage : public TMediaPage {
public:
  TPageSetupPage(TMediaOptionsFrame* pFrame, TPageSetupFrame* pSetup) : TMediaPage(pFrame), Setup(pSetup) {}
  // Shows the stored margins and the orientation, then notes what the controls show so that Store
  // can tell a user's change from an untouched value.
  void Read(TGlobalOptions& pOptions) override {
    TMediaPage::Read(pOptions);
    const TMediaSettings::TRect m = pOptions.MediaSettings(Frame->GetMediaType())->GetPrintMargins();
    Setup->SetMarginLeft(m.Left);
    Setup->SetMarginTop(m.Top);
    Setup->SetMarginRight(m.Right);
    Setup->SetMarginBottom(m.Bottom);
    Setup->SetOrientation(Landscape(pOptions) ? TPrinterOrientation::poLandscape : TPrinterOrientation::poPortrait);
    // Read back from the edits instead of copied from m. If an edit capped a stored 500 at 300,
    // the note holds 300, Store finds 300 again and the stored 500 survives.
    fShownMargins = Margins();
    fShownOrientation = Setup->GetOrientation();
  }
  void Store(TGlobalOptions& pOptions) override {
    TMediaPage::Store(pOptions);
    const TMediaSettings::TRect now = Margins();
    // Margins the user left alone keep their stored value, also one the edits cannot show.
    if (!(now == fShownMargins)) pOptions.MediaSettings(Frame->GetMediaType())->SetPrintMargins(now);
    const bool landscape = Setup->GetOrientation() == TPrinterOrientation::poLandscape;
    // Written only when changed on this page, so an orientation that was set elsewhere since Read
    // is not overwritten with the old one. The PDF's goes to the options, the printer's directly
    // to the shared printer object.
    if (Setup->GetOrientation() != fShownOrientation) {
      if (Frame->GetMediaType() == TMediaType::cmPDF) pOptions.SetOrientationLandscape(landscape);
      else TPrinterUtils::Printer().setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    }
    // The notes move on to what was just handled, so a second Store without a Read in between
    // writes only newer changes.
    fShownMargins = now;
    fShownOrientation = Setup->GetOrientation();
  }

  TPageSetupFrame* Setup;

private:
  // Only the PDF report has its orientation in the options. For the printer page the current
  // layout of the shared printer counts.
  bool Landscape(TGlobalOptions& pOptions) const {
    if (Frame->GetMediaType() == TMediaType::cmPDF) return pOptions.GetOrientationLandscape();
    return TPrinterUtils::Printer().pageLayout().orientation() == QPageLayout::Landscape;
  }
  TMediaSettings::TRect Margins() const {
    // Rounds to the whole numbers that are stored, halves away from zero: 12.5 gives 13. An edit
    // from 12 to 12.4 gives 12 both times and so counts as no change.
    auto round = [](double pValue) { return static_cast<int32_t>(std::lround(pValue)); };
    return {round(Setup->GetMarginLeft()), round(Setup->GetMarginTop()), round(Setup->GetMarginRight()),
            round(Setup->GetMarginBottom())};
  }
  // What the controls showed after the last Read or Store, in rounded form; Store compares with
  // these two and not with the stored options.
  TMediaSettings::TRect fShownMargins;
  TPrinterOrientation fShownOrientation = TPrinterOrientation::poPortrait;
};

class TExcelPage : public TMediaPage {
public:
  TExcelPage(TMediaOptionsFrame* pFrame, QLineEdit* pTarget) : TMediaPage(pFrame), Target(pTarget) {}
  void Read(TGlobalOptions& pOptions) override {
    TMediaPage::Read(pOptions);
    Target->setText(QString::fromStdString(pOptions.GetDefaultExcelExportFileW()));
  }
  void Store(TGlobalOptions& pOptions) override {
    TMediaPage::Store(pOptions);
    // Surrounding spaces are dropped, so an edit with nothing but spaces stores an empty path.
    pOptions.SetDefaultExcelExportFileW(Target->text().trimmed().toStdString());
  }
  QLineEdit* Target;
};

// Joins the medium's frame with the mail settings and the choice of mail body. The mail's format
// decides which parts of the medium's frame are visible, so changes in the mail frame come back
// here through a callback.
class TEmailPage : public TMediaPage {
public:
  TEmailPage(TMediaOptionsFrame* pFrame, TEmailFrame* pMail, QRadioButton* pInBody, QRadioButton* pAttach)
      : TMediaPage(pFrame), Mail(pMail), InBody(pInBody), Attach(pAttach) {
    // The callback captures this page, so the page has to exist for as long as the mail frame can
    // report changes.
    Mail->OnPropertyChanged = [this] { FormatChanged(); };
  }
  void Read(TGlobalOptions& pOptions) override {
    // Set before the base Read, which reaches FormatChanged through ExpertModeChanged. The pointer
    // is kept after this call for later edits, so the options object must outlive them.
    fOptions = &pOptions;
    TMediaPage::Read(pOptions);
    Mail->ReadOptions(pOptions);
    (pOptions.GetUseSimpleMailBody() ? Attach : InBody)->setChecked(true);
  }
  void Store(TGlobalOptions& pOptions) override {
    TMediaPage::Store(pOptions);
    // Settings the frame cannot take stop nothing else; the mail export says what is missing.
    std::string ignored;
    Mail->TryApplySettings(ignored);
    Mail->WriteOptions(pOptions);
    // Attach stands for true and InBody for false, the same mapping as in Read.
    pOptions.SetUseSimpleMailBody(Attach->isChecked());
  }
  void ExpertModeChanged(bool pExpert) override {
    TMediaPage::ExpertModeChanged(pExpert);
    // Kept because a later change of the mail format calls FormatChanged without an expert flag.
    // It must be set before the call below, which reads it.
    fExpert = pExpert;
    FormatChanged();
  }
  // An HTML mail measures its columns in pixels and may be formatted, a text mail in characters.
  void FormatChanged() {
    // Without a mail object there is no format to go by, and the frame stays as it is.
    if (!Mail->GetMail()) return;
    const bool html = Mail->GetMail()->GetFormat() == TMailFormat::mfHtml;
    // Needs both conditions: an expert with a text mail does not see the group, nor does a
    // non-expert with an HTML mail. The lookup goes by object name, so renaming the group box in
    // the frame breaks it.
    Frame->findChild<QWidget*>("FormattingGroupBox")->setVisible(fExpert && html);
    // Only while the user edits: the options shown are those the dialog edits now.
    if (fOptions && Mail->isVisible()) Frame->SetColumnSizeInPixels(html, fOptions->GetColumns());
  }
  TEmailFrame* Mail;
  QRadioButton* InBody;
  QRadioButton* Attach;

private:
  // Null until the first Read; until then FormatChanged leaves the column sizes alone.
  TGlobalOptions* fOptions = nullptr;
  bool fExpert = false;
};

} // namespace

// Builds one page per table row: the body, the medium's frame, the extra controls that the medium
// needs, and the page object that moves their values. The order of the addWidget and AddGroup
// calls is the order from top to bottom.
void TOptionDlg::BuildExportPages() {
  using namespace options_layout;
  struct TExportPage {
    TOptDlgMenuPage Page;
    const char* Sheet;
    const char* Frame;
    TMediaType Media;
  };
  const TExportPage pages[] = {
      {TOptDlgMenuPage::odmpPrinter, "ExportPrinterSheet", "ExportPrinterFrame", TMediaType::cmPrinter},
      {TOptDlgMenuPage::odmpPdf, "ExportPdfSheet", "ExportPdfFrame", TMediaType::cmPDF},
      {TOptDlgMenuPage::odmpExcel, "ExportExcelSheet", "ExportExcelFrame", TMediaType::cmExcel},
      {TOptDlgMenuPage::odmpHtml, "ExportHtmlSheet", "ExportHtmlFrame", TMediaType::cmHTML},
      {TOptDlgMenuPage::odmpCsv, "ExportCsvSheet", "ExportCsvFrame", TMediaType::cmCSV},
      {TOptDlgMenuPage::odmpSQlite, "SQLiteSheet", "ExportSQLiteFrame", TMediaType::cmSQLite},
      {TOptDlgMenuPage::odmpText, "ExportTextSheet", "ExportTextFrame", TMediaType::cmText},
      {TOptDlgMenuPage::odmpEmail, "ExportEmailSheet", "ExportEmailFrame", TMediaType::cmMail},
  };
  for (const TExportPage& p : pages) {
    // The page is named as the medium's caption.
    QWidget* body = AddPage(p.Sheet, MediumOf(p.Media).Caption, gExport);
    // The unchecked cast relies on AddPage giving the body a QVBoxLayout.
    auto* layout = static_cast<QVBoxLayout*>(body->layout());
    auto* frame = new TMediaOptionsFrame;
    frame->setObjectName(p.Frame);
    // Set before the page object exists, since the pages ask the frame for its medium to pick the
    // settings they read and write.
    frame->SetMediaType(p.Media);
    // The program finds no duplicates yet, and the size-of-files chart is never exported.
    frame->findChild<QWidget*>("ExportDuplicatesCheckBox")->hide();
    frame->findChild<QWidget*>("ExportSizeOfFilesCheckBox")->hide();
    std::unique_ptr<TOptionsPage> page;
    switch (p.Media) {
    case TMediaType::cmPrinter:
    case TMediaType::cmPDF: {
      if (p.Media == TMediaType::cmPrinter) {
        QGroupBox* setup = AddGroup(body, "PrintSetupGroupBox", "Setup");
        auto* button = Add(setup, new QPushButton("&Print Setup..."), "PrintSetupButton");
        button->setToolTip("Change printer settings.");
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(button, &QPushButton::clicked, this, [] { TPrinterUtils::PrintDialog().exec(); });
      }
      auto* setup = new TPageSetupFrame;
      setup->setObjectName(p.Media == TMediaType::cmPrinter ? "PrinterPageSetupFrame" : "PdfPageSetupFrame");
      // Added before the medium's frame, so margins and orientation stand above the report
      // settings; the Excel page puts its extra group below instead.
      layout->addWidget(setup);
      page = std::make_unique<TPageSetupPage>(frame, setup);
      layout->addWidget(frame);
      break;
    }
    case TMediaType::cmExcel: {
      layout->addWidget(frame);
      QGroupBox* target = AddGroup(body, "ExcelDefaultTargetGroupBox", "Default Target File");
      auto* label = Add(target, new QLabel("&Path of the default target file:"), "ExcelDefaultTargetLabel");
      auto* edit = Add(target, new QLineEdit, "ExcelDefaultTargetPathEdit");
      label->setBuddy(edit);
      auto hint = [edit] {
        edit->setToolTip(edit->text().isEmpty() ? "Here you can specify a file into which exported data should be written by default."
                                                : edit->text());
      };
      // The tooltip repeats the path, which may be longer than the edit is wide. With the edit as
      // context, the connection ends when the edit is destroyed.
      connect(edit, &QLineEdit::textChanged, edit, hint);
      // Called once by hand because textChanged is not emitted for the initial empty text.
      hint();
      page = std::make_unique<TExcelPage>(frame, edit);
      break;
    }
    case TMediaType::cmMail: {
      auto* mail = new TEmailFrame;
      mail->setObjectName("EmailFrame");
      layout->addWidget(mail);
      QGroupBox* bodyGroup = AddGroup(body, "EmailBodyGroupBox", "Email body");
      auto* inBody = Add(bodyGroup, new QRadioButton("Include results in mail &body"), "ShowReportsInMailBodyRadioButton");
      auto* attach = Add(bodyGroup, new QRadioButton("Attac&h a report with the results"), "AttachReportsRadioButton");
      inBody->setChecked(true);
      layout->addWidget(frame);
      page = std::make_unique<TEmailPage>(frame, mail, inBody, attach);
      break;
    }
    // HTML, CSV, SQLite and text have nothing beyond the medium's frame.
    default:
      layout->addWidget(frame);
      page = std::make_unique<TMediaPage>(frame);
    }
    // The stretch has to come last, below all groups, to keep them together at the top.
    EndPage(body);
    AddOptionsPage(p.Page, std::move(page));
  }
}

} // namespace kiv
