// A modeless find dialog: the text to find, "Match case" and "Whole word"; "Find Next" hands them
// to OnFind and leaves the dialog open for the next match.
#pragma once

#include <QDialog>

#include <functional>
#include <string>

class QCheckBox;
class QPushButton;

namespace kiv {

class TKivSearchEdit;

class TFindDialog : public QDialog {
public:
  explicit TFindDialog(QWidget* pParent = nullptr);

  std::string FindText() const;
  void SetFindText(const std::string& pText);
  bool MatchCase() const;
  bool WholeWord() const;
  // Shows the dialog, or raises it when it is open.
  void Execute();

  std::function<void()> OnFind;

private:
  void Find();

  TKivSearchEdit* fText = nullptr;
  QCheckBox* fMatchCase = nullptr;
  QCheckBox* fWholeWord = nullptr;
  QPushButton* fFindNext = nullptr;
};

} // namespace kiv
