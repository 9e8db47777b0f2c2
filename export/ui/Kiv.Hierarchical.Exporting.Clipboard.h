// Copies an export to the clipboard as plain text (the formatted text report), HTML (the
// clipboard table) and CSV at once, so that a text editor, a word processor and a spreadsheet
// each get a fitting form. The three texts are the reports the file exporters write.
#pragma once

#include "ui/controls/Kiv.Clipboard.h"
#include "export/Kiv.Hierarchical.Exporting.h"

namespace kiv {

class TClipboardTextExport {
public:
  TClipboardTextExport() = delete;

  // Builds the three texts on the global worker pool and puts them on the clipboard together on
  // the main thread; returns at once. A failure leaves the clipboard as it was.
  static Ref<IWorkItem> Execute(const TExportSettings& pExportSettings,
                                TFileStreamExport::TFilterPredicate pFilterProc = nullptr);
  // The three ("CF_Text", "HTML Format", "CSV") pairs, in that order.
  static TClipboardFormats BuildFormats(const TExportSettings& pExportSettings,
                                        const TFileStreamExport::TFilterPredicate& pFilterProc);
};

} // namespace kiv
