// The Filter page of the options dialog: the scans' filter in an expression builder (what the
// options file and the FILTER and EXCLUDE switches set as well) and whether empty folders are
// hidden.
#pragma once

class QCheckBox;
class QWidget;

namespace kiv {

class TExpressionBuilder;
class TGlobalOptions;

class TScanFilterPage {
public:
  // Fills pBody, a page of the dialog.
  explicit TScanFilterPage(QWidget* pBody);
  void Read(TGlobalOptions& pOptions);
  void Store(TGlobalOptions& pOptions);
  TExpressionBuilder* Builder() const { return fBuilder; }

private:
  TExpressionBuilder* fBuilder;
  QCheckBox* fHideEmptyFolders;
};

} // namespace kiv
