// How windows reach the options dialog: a provider hands out the options user interface, which
// shows itself, or shows itself on one of its pages.
#pragma once

#include "lib/core/Kiv.Core.h"

#include <cstdint>

namespace kiv {

// clang-format off
enum class TOptDlgMenuPage : uint8_t {
  odmpView, odmpDirectoryTree, odmpFileGroups, odmpAgeOfFiles, odmpCharts, odmpTopFiles, odmpScan, odmpFilter,
  odmpPrinter, odmpPdf, odmpExcel, odmpHtml, odmpCsv, odmpXml, odmpSQlite, odmpText, odmpEmail, odmpStart,
  odmpContextMenu, odmpDirectoryService
};
// clang-format on

class IOptionsUI : public virtual IInterface {
public:
  // True when the user confirmed the dialog.
  virtual bool Show() = 0;
  virtual bool Show(TOptDlgMenuPage pPage) = 0;
  // False for a page the dialog does not have (yet): callers keep their own editor for it.
  virtual bool HasPage(TOptDlgMenuPage pPage) const = 0;
};

class IOptionsUIProvider : public virtual IInterface {
public:
  virtual Ref<IOptionsUI> GetOptionsUI() = 0;
};

} // namespace kiv
