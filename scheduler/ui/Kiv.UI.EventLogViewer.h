// The program's entries in the system log, read back and listed newest first, with the whole
// text of the selected one; the journal can still be opened in a terminal from here.
#pragma once

#include <QDialog>

#include <string>

class QLabel;
class QPlainTextEdit;
class QTreeWidget;

namespace kiv {

class TEventLogViewer : public QDialog {
public:
  // pSource: the sources whose entries are shown, separated by ";" (empty: the program's own).
  explicit TEventLogViewer(QWidget* pParent, std::string pSource = {});
  // Reads the entries again.
  void Refresh();
  QTreeWidget* EntriesList() const { return fList; }

private:
  void ShowSelected();
  std::string fSource;
  QTreeWidget* fList;
  QPlainTextEdit* fDetails;
  QLabel* fEmpty;
};

} // namespace kiv
