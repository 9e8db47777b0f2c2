// The Excel medium ("xlsx", "xlsm"; "xls" resolves here too and is refused): one sheet per
// exported list with typed cells (numbers, dates, links), number formats that carry the size
// unit, and collapsed row groups that follow the tree. A list longer than a sheet continues on
// further sheets. With the medium's AppendtoFiles the workbook is read and extended; it is
// written when the exporter is disposed after a successful export, and a failed export leaves
// the file as it was.
#pragma once

#include "export/Kiv.Hierarchical.Exporting.h"
#include "export/Kiv.XLSReadWrite.h"

#include <memory>
#include <vector>

namespace kiv {

class TExcelExport : public TFileExport {
public:
  explicit TExcelExport(std::string pFileName, std::string pSheetName = {});
  ~TExcelExport() override;

  void Dispose() override;
  void PerformExport(const TExportSettings& pExportSettings) override;
  TMediaType MediaType() const override { return TMediaType::cmExcel; }
  // The format's row limit of the sheets written; lowered by tests to reach it.
  void SetMaxRowCount(int32_t pValue) noexcept { fMaxRowCount = pValue; }

protected:
  void Initialize() override;
  void BeginChildren(const Ref<IInterface>& pElement, TRowPosition pPosition) override;
  void EndChildren(const Ref<IInterface>& pElement, TRowPosition pPosition) override;
  void BeginList(const Ref<IViewTypeColumns>& pColumns, const Ref<IViewModelProvider>& pViewModelProvider) override;
  void EndList(const Ref<IViewTypeColumns>& pColumns) override;
  void ProcessNode(const Ref<IInterface>& pElement, TRowPosition pPosition, const Ref<IViewTypeColumns>& pColumns,
                   const Ref<IViewModelProvider>& pViewModelProvider) override;
  void ExportPresenter(const Ref<IInterface>& pPresenter) override;

private:
  void SelectSheet(const std::string& pFallbackName, const Ref<IViewModelProvider>& pViewModelProvider);
  void WriteReportHeader(const Ref<IViewModelProvider>& pViewModelProvider);
  void WriteColumnHeader(const Ref<IViewTypeColumns>& pColumns);
  void WriteCell(const Ref<IInterface>& pElement, const Ref<IColumn>& pColumn, int32_t pColumnIndex,
                 const Ref<IViewModelProvider>& pViewModelProvider);

  std::string fSheetName;
  std::unique_ptr<TKivXLSReadWrite> fExcelFile;
  TKivXLSWorkSheet* fCurrentSheet = nullptr;
  int32_t fCurrentRow = 0;
  TSizeFormat fSizeFormat;
  TDateFormat fDateFormat = TDateFormat::dfDateTimeShort;
  int64_t fStartFolderLevel = 0;
  int32_t fMaxGroupLevel = 6;
  bool fCombinedRoot = false;
  std::vector<int32_t> fRowGroupsStartRows;
  bool fMaxRowCountExceeded = false;
  bool fFailed = false;
  int32_t fListCount = 0;
  int32_t fMaxRowCount = 0;
};

} // namespace kiv
