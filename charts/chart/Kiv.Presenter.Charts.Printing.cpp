/*
 * Prints a single page holding an export header, a centred picture and a footer. The picture comes
 * from a caller's callback, which writes it to a temporary PNG that is read back and painted below
 * the header. Cancelling the setup gives false; a missing or unreadable picture still leaves a
 * page with header and footer and gives true.
 */
#include "charts/chart/Kiv.Presenter.Charts.Printing.h"

#include "lib/core/Kiv.Exceptions.h"
#include "export/ui/Kiv.Hierarchical.Exporting.Printer.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryFile>

namespace kiv {

namespace {

class TViewPagePrinter : public TBasePrinterExport {
public:
  explicit TViewPagePrinter(bool pShowPrintDialog) : TBasePrinterExport(pShowPrintDialog) {}
  ~TViewPagePrinter() override { Dispose(); }

  bool PrintPage(const Ref<IHierarchicalElement>& pHeaderElement, const TWriteViewPicture& pWritePicture,
                 Ref<TKIVVedoZaredGlobalOptions> pOptions) {
    fExportSettings = TExportSettings::Create(Ref<IInterface>(pHeaderElement.Get()), TRecursionLevel::Full());
    fExportSettings.Options = std::move(pOptions);
    try {
      // Only EAbort counts as a cancel; other exceptions reach the caller.
      Initialize();
    } catch (const EAbort&) {
      return false;
    }
    const TExportHeaderStrings strings = CompileHeaderStrings(Ref<IInterface>(pHeaderElement.Get()));
    const int32_t top = DrawExportHeader(strings, Margins().Top);
    const int32_t width = fPageWidth;
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/kiv-XXXXXX.png"));
    if (width > 0 && pWritePicture && file.open()) {
      // Closing keeps the file on disk, so the callback can write to it by name; it is deleted
      // when `file` leaves scope.
      file.close();
      // A page width of 1000 asks for 750; a picture that wide gets 125 on each side.
      if (pWritePicture(file.fileName().toStdString(), width * 3 / 4)) {
        const QImage image(file.fileName());
        if (!image.isNull())
          fPainter->drawImage(QRect((width - image.width()) / 2 + fLeftOffset, top, image.width(), image.height()), image);
      }
    }
    fFooterText = strings.HeaderLine + " - " + strings.ExportTimeInfo;
    DrawFooter();
    return true;
  }

protected:
  int32_t GetPageNumber() override { return -1; }
};

} // namespace

bool PrintViewPage(bool pShowPrintDialog, const Ref<IHierarchicalElement>& pHeaderElement,
                   const TWriteViewPicture& pWritePicture, Ref<TKIVVedoZaredGlobalOptions> pOptions) {
  auto printer = Make<TViewPagePrinter>(pShowPrintDialog);
  return printer->PrintPage(pHeaderElement, pWritePicture, std::move(pOptions));
}

} // namespace kiv
