/*
 * Renders one export three times, as formatted text, HTML and CSV, and puts the results on the
 * clipboard as one set. Execute queues BuildFormats as a work item and hands its outcome, through
 * shared texts and a shared flag, to a completion step that fills the clipboard and closes the
 * progress display.
 */
#include "export/ui/Kiv.Hierarchical.Exporting.Clipboard.h"

#include "export/Kiv.Hierarchical.Exporting.HTML.h"
#include "export/Kiv.Hierarchical.Exporting.Text.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/concurrency/Kiv.Threading.h"

#include <memory>

namespace kiv {

namespace {

template <class T>
TFileStreamExport::TFactory FactoryOf() {
  // The new exporter is wrapped again as its base type, so that the lambda has the return type
  // TFactory asks for whatever T is.
  return [](const std::string& pFileName) { return Ref<TFileStreamExport>(Make<T>(pFileName).Get()); };
}

} // namespace

TClipboardFormats TClipboardTextExport::BuildFormats(const TExportSettings& pExportSettings,
                                                     const TFileStreamExport::TFilterPredicate& pFilterProc) {
  auto& progress = pExportSettings.Progress;
  if (progress) {
    bool counting = true;
    TDefaultHierarchicalViewModelProvider rows;
    const int64_t count = rows.CountRows(pExportSettings.HierarchicalObject(), pExportSettings, counting);
    // The maximum is twice the row count, so 1000 rows give 2000; the product is clamped in 64
    // bits before it is narrowed to int.
    progress->SetMax(static_cast<int>(std::min<int64_t>(2 * count, INT32_MAX)));
  }
  TClipboardFormats formats;
  formats.emplace_back("CF_Text", TFileStreamExport::GetReportAsString(FactoryOf<TFormattedTextExport>(), pExportSettings,
                                                                       pFilterProc));
  formats.emplace_back("HTML Format", TFileStreamExport::GetReportAsString(FactoryOf<TClipboardHTMLExport>(),
                                                                           pExportSettings, pFilterProc));
  formats.emplace_back("CSV", TFileStreamExport::GetReportAsString(FactoryOf<TCSVExport>(), pExportSettings, pFilterProc));
  return formats;
}

Ref<IWorkItem> TClipboardTextExport::Execute(const TExportSettings& pExportSettings,
                                             TFileStreamExport::TFilterPredicate pFilterProc) {
  TExportSettings settings = pExportSettings;
  // With the dummy in place the completion step can call Close without a null test.
  if (!settings.Progress) settings.Progress = Make<TDummyProgressControl>();
  settings.Progress->SetCaption(TProductInfo::ProductName() + " " + LoadResString("Clipboard") + " " +
                                LoadResString("Export"));
  auto formats = std::make_shared<TClipboardFormats>();
  // Set only after the last text is built, so an exception in BuildFormats leaves it false and the
  // clipboard untouched.
  auto ready = std::make_shared<bool>(false);
  return TAsyncProcedure::CreateAndQueue(
      [settings, filter = std::move(pFilterProc), formats, ready] {
        *formats = BuildFormats(settings, filter);
        *ready = true;
      },
      nullptr,
      // The clipboard belongs to the main thread; it takes the three texts only when all exist.
      [settings, formats, ready] {
        if (*ready)
          if (TClipboard* clipboard = GetClipboardSafe(true)) CopyToClipboardWithRetry(*clipboard, {}, formats.get());
        settings.Progress->Close();
      });
}

} // namespace kiv
