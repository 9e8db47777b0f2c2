// The dialog that composes a comparison method of the duplicate search: a ticked box per column
// the files must agree in, the usual columns listed at first and any other column added below
// with "Add more".
#pragma once

#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"

#include <QDialog>

#include <functional>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QPushButton;
class QVBoxLayout;

namespace kiv {

class TDuplicatesForm : public QDialog {
public:
  explicit TDuplicatesForm(QWidget* pParent = nullptr);

  // Ticks the box of each column, adding a ticked row for a column not listed yet.
  void SetSelectedShellColumnIDs(const TMetaDataArray& pColumns);
  // The ticked columns in the order their rows were made.
  TMetaDataArray GetSelectedColumnIDs() const;
  // A ticked row whose column is picked from all columns; the picker, for tests.
  QComboBox* AddMoreRow();
  std::vector<QCheckBox*> CheckBoxes() const;
  QPushButton* OKButton() const noexcept { return fOK; }
  // The custom entry of the comparison-method box.
  static const char* CustomEntryCaption() { return "Select a custom combination..."; }
  // The columns of a method as one line ("File Content + Size").
  static std::string Caption(const TMetaDataArray& pColumns);
  // Tests act on the dialog once it is shown.
  static std::function<void(TDuplicatesForm& pForm)> OnShown;

protected:
  void showEvent(QShowEvent* pEvent) override;

private:
  QCheckBox* AddRow(const TMetaData& pColumn, bool pTicked);

  // In creation order; an "Add more" row holds the empty id until a column is picked.
  std::vector<std::pair<QCheckBox*, TMetaData>> fCheckboxToColumnID;
  QVBoxLayout* fContent;
  QPushButton* fAddColumnButton;
  QPushButton* fOK;
};

} // namespace kiv
