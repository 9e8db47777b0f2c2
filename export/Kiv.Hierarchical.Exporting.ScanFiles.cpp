/*
 * Hands a scanned tree to the XML or SQLite writer instead of walking its nodes, and registers the
 * export masters under their keys. PerformExport gathers root, column ids and level, then calls
 * the WriteFile of the concrete class, whose result Written returns.
 */
#include "export/Kiv.Hierarchical.Exporting.ScanFiles.h"

#include "lib/core/Kiv.Exceptions.h"
#include "history/Kiv.Hierarchical.Exporting.SQLite.h"
#include "history/Kiv.Hierarchical.Exporting.XML.h"
#include "lib/settings/Kiv.ServiceLocator.h"

namespace kiv {

void TScanFileExport::PerformExport(const TExportSettings& pExportSettings) {
  // Holds the root for the whole call, so it can't be released while the writer walks its tree.
  Ref<IHierarchicalRoot> keepRoot;
  if (auto object = pExportSettings.HierarchicalObject()) keepRoot = object->GetRoot();
  fExportSettings = pExportSettings;
  if (!fWasInitialized) Initialize();
  auto root = QueryObject<IHierarchicalElement>(fExportSettings.RootFolder);
  if (!root) throw EInvalidOperation("A scan file is written from a scanned folder only.");
  Ref<IViewTypeColumns> columns;
  GetTreeColumns(columns);
  TMetaDataArray ids;
  // The writers take metadata ids and not columns, so the visible ones are reduced to ids in their
  // order.
  for (const auto& column : VisibleColumns(columns, MediaType())) ids.push_back(column->GetMetaData());
  fWritten = WriteFile(root, ids, GetRecursionLevelWithFolders(true));
}

bool TXMLScanFileExport::WriteFile(const Ref<IHierarchicalElement>& pRoot, const TMetaDataArray& pColumns,
                                   const TRecursionLevel& pLevel) {
  TXMLExportOptions options;
  options.Columns = pColumns;
  options.RecursionLevel = pLevel;
  options.ProgressControl = fExportSettings.Progress;
  return TCustomXMLExport::ExportToFile(pRoot, fFilePath, options);
}

bool TSQLiteScanFileExport::WriteFile(const Ref<IHierarchicalElement>& pRoot, const TMetaDataArray& pColumns,
                                      const TRecursionLevel& pLevel) {
  return ExportToSQLite(pRoot, fFilePath, pColumns, fExportSettings.Progress, pLevel);
}

void RegisterTextExportMasters();
void RegisterHTMLExportMasters();
void RegisterExcelExportMasters();
void RegisterEmailExportMasters();

// Must run before a master is resolved by key. Both XML keys share one class, which gets nothing
// but the path and passes it on to the writer.
void RegisterExportMasters() {
  RegisterTextExportMasters();
  RegisterHTMLExportMasters();
  RegisterExcelExportMasters();
  RegisterEmailExportMasters();
  TKivGlobalContainer::RegisterType<IExportMaster, TXMLScanFileExport, std::string>("xml");
  TKivGlobalContainer::RegisterType<IExportMaster, TXMLScanFileExport, std::string>("xml.zip");
  TKivGlobalContainer::RegisterType<IExportMaster, TSQLiteScanFileExport, std::string>("sqlite");
}

// Resolution has to supply the arguments a type was registered with, hence the extra empty string
// for workbooks.
Ref<IExportMaster> ResolveExportMaster(const std::string& pKey, const std::string& pFilePath) {
  // The workbook exporters also take the sheet name; none here lets them choose one.
  if (pKey == "xlsx" || pKey == "xls" || pKey == "xlsm")
    return TKivGlobalContainer::Resolve<IExportMaster>(pKey, pFilePath, std::string());
  return TKivGlobalContainer::Resolve<IExportMaster>(pKey, pFilePath);
}

} // namespace kiv
