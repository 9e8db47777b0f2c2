// The main window's options dialog: pages in the groups View, Scan, Export and System edit a copy
// of the program's options, which OK or Apply write back and save; and the provider through which
// the window reaches it.
#pragma once

#include "Kiv.UI.Options.Form.h"

#include <memory>

class QCheckBox;
class QComboBox;
class QRadioButton;
class QSpinBox;

namespace kiv {

class TDateFormatComboBox;
class TFileAgesEditor;
class TGlobalOptions;
class IScanRoots;
class TScanFilterPage;

class TOptionDlg : public TKivOptionDlg {
public:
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

protected:
  void Save() override;

private:
  void StoreInto(TGlobalOptions& pOptions);
  Ref<IScanRoots> ScanRoots() const;
  void BuildDisplayPage();
  void BuildAgeOfFilesPage();

  Ref<TGlobalOptions> fOptions;
  Ref<TGlobalOptions> fCurrentGlobalOptions;
  bool fDoRescan = false;
  int fDisplayPosition = -1;
  int fAgeOfFilesPosition = -1;

  QRadioButton* fDarkTheme = nullptr;
  QRadioButton* fLightTheme = nullptr;
  QRadioButton* fAutoTheme = nullptr;
  QCheckBox* fCompressed = nullptr;
  QCheckBox* fColorLongPaths = nullptr;
  QSpinBox* fLongPathLength = nullptr;
  TDateFormatComboBox* fDateFormat = nullptr;
  QCheckBox* fAgeStatistics = nullptr;
  QComboBox* fAgeDateType = nullptr;
  QWidget* fIntervalGroup = nullptr;
  TFileAgesEditor* fFileAgesEditor = nullptr;
  std::unique_ptr<TScanFilterPage> fFilterPage;
  int fFilterPosition = -1;
};

class TOptionsDialogProvider : public TInterfacedObject, public virtual IOptionsUIProvider {
public:
  Ref<IOptionsUI> GetOptionsUI() override;
};

} // namespace kiv
