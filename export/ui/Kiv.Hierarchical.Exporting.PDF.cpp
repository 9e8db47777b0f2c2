#include "export/ui/Kiv.Hierarchical.Exporting.PDF.h"

#include "export/ui/Kiv.Hierarchical.Exporting.Printer.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Files.h"
#include "export/Kiv.GlobalResource.h"
#include "lib/settings/Kiv.ServiceLocator.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QFile>

#include <cstdlib>
#include <memory>
#include <mutex>


namespace kiv {

struct TPDFExport::TDocument {
  // Declared first, so that it goes last: the file is closed before its temporary is removed.
  std::unique_ptr<TOutputFile> Output;
  QFile File;
  std::unique_ptr<QPdfWriter> Writer;
  QPainter Painter;
  int32_t Pages = 0;
};

TPDFExport::TPDFExport(std::string pFilePath, bool pShowPrintDialog)
    : TCanvasExport(pShowPrintDialog), fFilePath(std::move(pFilePath)) {}

TPDFExport::~TPDFExport() = default;

namespace {
std::mutex gDocumentsLock;
} // namespace

std::unordered_map<std::string, std::shared_ptr<TPDFExport::TDocument>>& TPDFExport::OpenDocuments() {
  static std::unordered_map<std::string, std::shared_ptr<TDocument>> documents;
  return documents;
}

void TPDFExport::Initialize() {
  TCanvasExport::Initialize();
  std::lock_guard<std::mutex> lock(gDocumentsLock);
  if (auto open = OpenDocuments().find(fFilePath); open != OpenDocuments().end()) {
    // An earlier report of this run continues here, on a page of its own.
    fDocument = open->second;
    fDocument->Writer->newPage();
    ++fDocument->Pages;
    fFirstPagePrinted = true;
  } else {
    fDocument = OpenDocument();
    OpenDocuments()[fFilePath] = fDocument;
  }
  AttachDevice(&fDocument->Painter, fDocument->Writer.get());
  fOnNewPage = [this] {
    fDocument->Writer->newPage();
    ++fDocument->Pages;
  };
}

std::shared_ptr<TPDFExport::TDocument> TPDFExport::OpenDocument() {
  auto document = std::make_shared<TDocument>();
  document->Output = std::make_unique<TOutputFile>(fFilePath, false, 0666, true);
  document->File.setFileName(QString::fromStdString(document->Output->WorkPath()));
  if (!document->File.open(QIODevice::WriteOnly))
    throw EOSError(document->File.errorString().toStdString() + ": " + fFilePath, 5);
  document->Writer = std::make_unique<QPdfWriter>(&document->File);
  QPdfWriter& writer = *document->Writer;
  writer.setResolution(254);
  writer.setCreator(QCoreApplication::applicationName());
  // The writer takes the document information when the document starts.
  writer.setTitle(QString::fromStdString(GetExportTitleLine()));
  const bool metric = QLocale::system().measurementSystem() == QLocale::MetricSystem;
  writer.setPageSize(QPageSize(metric ? QPageSize::A4 : QPageSize::Letter));
  writer.setPageOrientation(Options()->GetOrientationLandscape() ? QPageLayout::Landscape : QPageLayout::Portrait);
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  if (!document->Painter.begin(&writer))
    throw EOSError("The PDF document cannot be started: " + fFilePath, 5);
  document->Pages = 1;
  return document;
}

void TPDFExport::Discard() {
  std::lock_guard<std::mutex> lock(gDocumentsLock);
  if (auto open = OpenDocuments().find(fFilePath); open != OpenDocuments().end() && open->second == fDocument)
    OpenDocuments().erase(open);
  fDocument.reset(); // the temporary is removed, the target stays as it was
}

int32_t TPDFExport::GetPageNumber() { return fDocument ? fDocument->Pages : 1; }

void TPDFExport::SetDocumentTitle(const std::string& pTitle) {
  if (fDocument) fDocument->Writer->setTitle(QString::fromStdString(pTitle));
}

void TPDFExport::PerformExport(const TExportSettings& pExportSettings) {
  try {
    TCanvasExport::PerformExport(pExportSettings);
  } catch (...) {
    Discard();
    throw;
  }
  if (!fDocument) return;
  const bool stopped = pExportSettings.Progress && pExportSettings.Progress->IsCancellationRequested() &&
                       fToPage == 2147483647;
  if (stopped) {
    Discard();
    return;
  }
  fFinishOnDispose = true;
}

void TPDFExport::Dispose() {
  TCanvasExport::Dispose();
  if (!fFinishOnDispose || !fDocument) return;
  fFinishOnDispose = false;
  // Other exports of the run still to write to this path: the document waits for them.
  if (MediaSettings()->GetAppendtoFiles() && TGlobalResourceReferences::Instance()->GetReferenceCount(fFilePath) > 0) {
    fDocument.reset();
    return;
  }
  std::shared_ptr<TDocument> document = fDocument;
  Discard();
  document->Painter.end();
  document->File.close();
  if (document->File.error() != QFileDevice::NoError)
    throw EOSError(document->File.errorString().toStdString() + ": " + fFilePath, 5);
  document->Output->Commit();
}

namespace {

std::unique_ptr<QApplication>& HeadlessApplication() {
  static std::unique_ptr<QApplication> application;
  return application;
}

} // namespace

// Named in the printer export as well, which must not wait for an answer nobody can give.
constexpr const char* HeadlessProperty = "kivHeadless";

void EnsureHeadlessApplication() {
  // Pages are drawn with the fonts of the GUI layer, and the views that reports show are widgets;
  // the headless program has no application object of its own, so it gets one on the offscreen
  // platform that never shows a window (nor needs a display).
  if (!QCoreApplication::instance()) {
    // A platform named for a display that is not there would end the program.
    const bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    setenv("QT_QPA_PLATFORM", "offscreen", display ? 0 : 1);
    static int argc = 1;
    static char name[] = "vastmere";
    static char* argv[] = {name, nullptr};
    HeadlessApplication() = std::make_unique<QApplication>(argc, argv);
    // Its widgets draw views into files; nobody sees a dialog it would show.
    HeadlessApplication()->setProperty(HeadlessProperty, true);
  }
}

void RegisterPrintExportMasters() {
  EnsureHeadlessApplication();
  if (!TKivGlobalContainer::IsRegistered<IExportMaster>("pdf"))
    TKivGlobalContainer::RegisterType<IExportMaster, TPDFExport, std::string>("pdf");
  if (!TKivGlobalContainer::IsRegistered<IExportMaster>("PRINTER"))
    TKivGlobalContainer::RegisterType<IExportMaster, TPrinterExport>("PRINTER");
}

void EndHeadlessApplication() { HeadlessApplication().reset(); }

} // namespace kiv
