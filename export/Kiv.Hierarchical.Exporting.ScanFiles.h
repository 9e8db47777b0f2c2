// The XML and SQLite scan-file writers of the history reached as export masters ("xml",
// "xml.zip", "sqlite"): the root's tree with the medium's columns and the export's level,
// folders always included.
#pragma once

#include "export/Kiv.Hierarchical.Exporting.h"

namespace kiv {

// The writers walk the tree themselves; the export only hands them the root, columns and level.
class TScanFileExport : public TFileExport {
public:
  using TFileExport::TFileExport;
  void PerformExport(const TExportSettings& pExportSettings) override;
  // False when the last export was cancelled (the writers then leave no file).
  bool Written() const noexcept { return fWritten; }

protected:
  void ProcessNode(const Ref<IInterface>&, TRowPosition, const Ref<IViewTypeColumns>&,
                   const Ref<IViewModelProvider>&) override {}
  virtual bool WriteFile(const Ref<IHierarchicalElement>& pRoot, const TMetaDataArray& pColumns,
                         const TRecursionLevel& pLevel) = 0;

private:
  bool fWritten = false;
};

class TXMLScanFileExport : public TScanFileExport {
public:
  using TScanFileExport::TScanFileExport;
  TMediaType MediaType() const override { return TMediaType::cmXML; }

protected:
  bool WriteFile(const Ref<IHierarchicalElement>& pRoot, const TMetaDataArray& pColumns,
                 const TRecursionLevel& pLevel) override;
};

class TSQLiteScanFileExport : public TScanFileExport {
public:
  using TScanFileExport::TScanFileExport;
  TMediaType MediaType() const override { return TMediaType::cmSQLite; }

protected:
  bool WriteFile(const Ref<IHierarchicalElement>& pRoot, const TMetaDataArray& pColumns,
                 const TRecursionLevel& pLevel) override;
};

} // namespace kiv
