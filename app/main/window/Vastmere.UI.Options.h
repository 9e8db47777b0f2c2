// The main window's options dialog: pages in the groups View, Scan, Export and System edit a copy
// of the program's options, which OK or Apply write back and save; and the provider through which
// the window reaches it.
#pragma once

#include "expressions/Kiv.Expressions.Interfaces.h"
#include "lib/core/Kiv.Interfaces.h"
#include "ui/controls/Kiv.UI.Options.Form.h"
#include "options/Vastmere.Options.UITypes.h"

#include <memory>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLineEdit;
class QLabel;
class QRadioButton;
class QSlider;
class QSpinBox;

namespace kiv {

class IExpression;
class TDateFormatComboBox;
class TFileAgesEditor;
class TGlobalOptions;
class IScanRoots;
class TScanFilterPage;

// A page kept in a file of its own: shows the edited copy in its controls and stores them back.
class TOptionsPage {
public:
  virtual ~TOptionsPage() = default;
  virtual void Read(TGlobalOptions& pOptions) = 0;
  virtual void Store(TGlobalOptions& pOptions) = 0;
  // The application mode chosen on the Display page: groups for experts show or hide at once.
  virtual void ExpertModeChanged(bool /*pExpert*/) {}
};

class TOptionDlg : public TKivOptionDlg {
public:
  // The navigation groups, in their order.
  enum TGroup { gView, gScan, gExport, gSystem };

  // pOptions: the options edited and saved; without them the program's.
  explicit TOptionDlg(const Ref<TGlobalOptions>& pOptions = nullptr);
  ~TOptionDlg() override;

  int ShowModalAt(int pPageIndex) override;
  bool HasPage(TOptDlgMenuPage pPage) const override { return PositionOfPage(pPage) >= 0; }
  // The navigation position of a page identifier; -1 for pages this program has not.
  int PositionOfPage(TOptDlgMenuPage pPage) const;
  // Makes a fresh copy of the options and shows it in the controls (done on every showing).
  void ReadOptions();
  bool DoRescan() const { return fDoRescan; }
  // Asks whether open scans are refreshed for edited options, unless the user chose an answer for
  // good (kept in pEdited). True for a refresh.
  static bool AskForRescan(TGlobalOptions& pEdited);

protected:
  void Save() override;

private:
  void StoreInto(TGlobalOptions& pOptions);
  Ref<IScanRoots> ScanRoots() const;
  void BuildDisplayPage();
  void BuildAgeOfFilesPage();
  // Pages in files of their own (Vastmere.UI.Options.*.cpp).
  void BuildDirectoryTreePage();
  void BuildFileGroupsPage();
  void BuildChartsPage();
  void BuildTopFilesPage();
  void BuildScanGeneralPage();
  void BuildExportPages();
  void BuildApplicationPage();
  void BuildContextMenuPage();
  void BuildDirectoryServicePage();
  void AddOptionsPage(TOptDlgMenuPage pPage, std::unique_ptr<TOptionsPage> pOwn);
  void ApplicationModeClicked(TUILevel pLevel);
  void UpdateBoldFactorRange();
  void BuildSearchBox();
  // The pages and controls whose text holds pText: the navigation keeps only their pages, the
  // first page of them shows and its matching controls are framed. An empty text shows every page.
  void FindSetting(const QString& pText, bool pNext);
  // The wheel over a drop-down, number or slider without focus scrolls the page instead.
  void KeepWheelForThePage();

  Ref<TGlobalOptions> fOptions;
  Ref<TGlobalOptions> fCurrentGlobalOptions;
  bool fDoRescan = false;
  int fDisplayPosition = -1;
  int fAgeOfFilesPosition = -1;
  std::vector<std::pair<TOptDlgMenuPage, int>> fPagePositions;
  std::vector<std::unique_ptr<TOptionsPage>> fOwnPages;

  QGroupBox* fApplicationMode = nullptr;
  QRadioButton* fSimpleMode = nullptr;
  QRadioButton* fNormalMode = nullptr;
  QRadioButton* fExpertMode = nullptr;
  QCheckBox* fCompactLineHeight = nullptr;
  QSpinBox* fBoldFactor = nullptr;
  QComboBox* fBoldFactorType = nullptr;
  QComboBox* fUsernameFormat = nullptr;
  QDoubleSpinBox* fCostPerGB = nullptr;
  QLineEdit* fCostUnit = nullptr;
  QGroupBox* fDisplayExpertGroup = nullptr;
  QCheckBox* fUpdateRightPane = nullptr;
  QCheckBox* fIconsOnExtension = nullptr;
  QCheckBox* fDragDrop = nullptr;
  QRadioButton* fDarkTheme = nullptr;
  QRadioButton* fLightTheme = nullptr;
  QRadioButton* fAutoTheme = nullptr;
  QCheckBox* fCompressed = nullptr;
  QCheckBox* fColorLongPaths = nullptr;
  QSpinBox* fLongPathLength = nullptr;
  QComboBox* fLanguage = nullptr;
  QSpinBox* fRecentPaths = nullptr;
  QSlider* fRefreshInterval = nullptr;
  QLineEdit* fSearch = nullptr;
  QLabel* fSearchResult = nullptr;
  std::vector<int> fSearchHidden;
  int fSearchMatch = -1;
  QObject* fWheelFilter = nullptr;
  TDateFormatComboBox* fDateFormat = nullptr;
  QCheckBox* fAgeStatistics = nullptr;
  QComboBox* fAgeDateType = nullptr;
  QWidget* fIntervalGroup = nullptr;
  TFileAgesEditor* fFileAgesEditor = nullptr;
  std::unique_ptr<TScanFilterPage> fFilterPage;
  int fFilterPosition = -1;
};

class TOptionsDialogProvider : public TInterfacedObject,
                               public virtual IPrintSetupPage,
                               public virtual IEmailPage,
                               public virtual IOptionsUIProvider {
public:
  Ref<IOptionsUI> GetOptionsUI() override;
  // The Printer page, where the margins and orientation of printed reports are set.
  void ShowPrintSetupPage() override;
  void ShowEmailPage() override;
};

} // namespace kiv
