// The summary of a file operation run: how many files were done and how large they were, the
// files that failed with their errors (a list opened on demand) and the run's log.
#pragma once

#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"

#include <QDialog>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QFrame;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace kiv {

class TSummaryDialog : public QDialog {
public:
  using TPathErrors = std::vector<std::pair<std::string, std::string>>;

  TSummaryDialog(QWidget* pParent = nullptr);

  // Shows the dialog modally; nothing without user interface. An empty title is the program's.
  static void ShowSummary(const THierarchicalObjects& pSuccessfulItems, const TPathErrors& pPathErrors, const std::string& pTitle,
                          const std::string& pMessageText, const std::string& pLogFileName);
  // Tests act on the dialog once it is shown.
  static std::function<void(TSummaryDialog& pDialog)> OnShown;
  // Opens the log with its program; tests replace it.
  static std::function<void(const std::string& pFileName)> OpenLogFile;

  void SetContents(const THierarchicalObjects& pSuccessfulItems, const TPathErrors& pPathErrors, const std::string& pMessageText,
                   const std::string& pLogFileName);
  // The second button: the error list first when there is one, then the log.
  void ShowMore();

  QLabel* MessageLabel() const noexcept { return fMessageLabel; }
  QLabel* AdditionalInfoLabel() const noexcept { return fAdditionalInfoLabel; }
  QFrame* AdditionalInfoPanel() const noexcept { return fAdditionalInfoPanel; }
  QFrame* ListPanel() const noexcept { return fListPanel; }
  QTreeWidget* ErrorListView() const noexcept { return fErrorList; }
  QPushButton* ShowLogButton() const noexcept { return fShowLogButton; }
  QLabel* SuccessIcon() const noexcept { return fSuccessIcon; }

protected:
  void showEvent(QShowEvent* pEvent) override;

private:
  void RefreshTexts();

  std::string fLogFileName;
  std::string fMessage;
  int fErrorCount = 0;
  bool fHasSuccessfulItems = false;
  QLabel* fSuccessIcon;
  QLabel* fMessageLabel;
  QFrame* fAdditionalInfoPanel;
  QLabel* fFailIcon;
  QLabel* fAdditionalInfoLabel;
  QFrame* fListPanel;
  QTreeWidget* fErrorList;
  QPushButton* fOK;
  QPushButton* fShowLogButton;
};

} // namespace kiv
