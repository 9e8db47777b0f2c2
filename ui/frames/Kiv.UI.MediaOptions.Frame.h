// The report settings of one output medium: the charts and lists a report holds, how deep the tree
// goes and which objects it takes, the column mode, list separator, units, summary and formatting.
// The frame fills from the options when it is first shown and writes back only what the user
// changed, so a page the user never opened, or opened and left alone, keeps what is stored.
#pragma once

#include "model/Kiv.Hierarchical.Exporting.Settings.h"
#include "ui/controls/Kiv.UI.Interfaces.h"
#include "model/Kiv.ViewTypes.Columns.Interfaces.h"

#include <QWidget>

#include <array>
#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QScrollArea;

namespace kiv {

class TKIVVedoZaredGlobalOptions;
class TKivCheckBox;
class TKivRadioButton;
class TRadioButtonGroup;
class TKivSpinEditEx;
class TSizeValueEdit;
class TKivGroupBox;
class TKIVEdit;
class TKivComboBox;
class TColumnsListView;
template <class T>
class TComboBox;
using TListSeparatorCombobox = TComboBox<TListSeparatorType>;

class TMediaOptionsFrame : public QWidget {
public:
  static constexpr size_t kPartCount = 14;

  explicit TMediaOptionsFrame(QWidget* pParent = nullptr);
  ~TMediaOptionsFrame() override;

  TMediaType GetMediaType() const { return fMediaType; }
  void SetMediaType(TMediaType pValue);
  bool GetExpertMode() const { return fExpertMode; }
  void SetExpertMode(bool pValue);

  // Kept until the frame is first shown; applied at once when it shows options already.
  void ApplyOptionsToFrame(TKIVVedoZaredGlobalOptions* pOptions);
  // Writes the controls the user changed into the medium's settings; nothing for a frame that
  // never showed options.
  void ApplyFrameToOptions(TKIVVedoZaredGlobalOptions* pOptions);
  void Reset();
  bool OptionsHaveBeenApplied() const { return fOptionsHaveBeenApplied; }

  TRecursionLevel GetSelectedRecursionLevel() const;
  void ApplyRecursionLevelToControls(const TRecursionLevel& pRecursionLevel);

  // Fills the column chooser from pOptions' columns for the chosen column mode.
  void UpdateColumnSettings(TKIVVedoZaredGlobalOptions* pOptions);
  // Switches the width unit; with pColumns their widths for this medium are converted too.
  void SetColumnSizeInPixels(bool pValue, const Ref<IViewTypeColumns>& pColumns);
  bool GetColumnSizeInPixels() const { return fColumnSizeInPixels; }
  TColumnsListView* ColumnsList() const { return fColumnsList; }

  // The presenter key of each chart and list box, in the order they are read and written.
  static const std::array<const char*, kPartCount>& PartKeys();

protected:
  void showEvent(QShowEvent* pEvent) override;

private:
  struct TShown {
    bool IncludeHeader = false;
    bool IncludeUnits = false;
    int SizeUnit = 0;
    bool UseDetailsViewColumns = false;
    bool UseBoldTextAndColors = false;
    int UseHyperLinks = 0;
    bool ExpandableReport = false;
    TListSeparatorType ListSeparator = TListSeparatorType::lsDefault;
    std::array<bool, kPartCount> Parts{};
    TRecursionLevel RecursionLevel;
    std::string StyleSheet;
  };
  TShown Current() const;
  void ApplyCachedOptions();
  void UpdateVisibility();
  void UnitsChanged();
  void PartClicked(TKivCheckBox* pBox);
  void SingleFilesClicked();
  void UpdateStyleSheetHint();
  void ColumnItemChanged();
  void ColumnWidthChanged();
  void WriteColumnsToOptions(TKIVVedoZaredGlobalOptions* pOptions);
  void UpdateSizeLabel();
  bool HasWidths() const;

  TMediaType fMediaType = TMediaType::cmText;
  bool fExpertMode = false;
  TKIVVedoZaredGlobalOptions* fCachedOptions = nullptr;
  bool fOptionsHaveBeenApplied = false;
  bool fUpdating = false;
  std::optional<TShown> fShown;

  TKivGroupBox* fChartsGroup;
  QWidget* fListsPanel;
  std::array<TKivCheckBox*, kPartCount> fParts{};
  TKivGroupBox* fDepthGroup;
  TRadioButtonGroup* fDepthRadios;
  TKivRadioButton* fExpandedOnlyRadio;
  TKivRadioButton* fFullExpandRadio;
  TKivRadioButton* fLevelRadio;
  TKivRadioButton* fSizeRadio;
  TKivSpinEditEx* fLevelEdit;
  TSizeValueEdit* fSizeEdit;
  TKivGroupBox* fElementsGroup;
  TKivCheckBox* fFoldersBox;
  TKivCheckBox* fSingleFilesBox;
  TKivCheckBox* fFilesNodeBox;
  TKivGroupBox* fColumnsGroup;
  TKivRadioButton* fDetailsColumnsRadio;
  TKivRadioButton* fCustomColumnsRadio;
  TKivGroupBox* fSeparatorGroup;
  TListSeparatorCombobox* fSeparatorCombo;
  TKivGroupBox* fUnitsGroup;
  TKivCheckBox* fHeaderBox;
  TKivCheckBox* fUnitsBox;
  TKivComboBox* fUnitsCombo;
  TKivGroupBox* fStyleSheetGroup;
  TKIVEdit* fStyleSheetEdit;
  TKivGroupBox* fFormattingGroup;
  TKivCheckBox* fBoldBox;
  TKivCheckBox* fExpandableBox;
  QWidget* fHyperlinkPanel;
  TKivComboBox* fHyperlinksCombo;
  TColumnsListView* fColumnsList;
  QWidget* fSizePanel;
  QLabel* fColumnSizeLabel;
  TKivSpinEditEx* fColumnWidthSpin;
  bool fColumnSizeInPixels = true;
  // The column set shown (the options' own), and widths the user typed, written on save.
  Ref<IViewTypeColumns> fColumns;
  std::vector<std::pair<TShellColumnId, int32_t>> fEditedWidths;
};

// The medium an options page edits; false for a page that edits no medium.
bool MediaOfOptionsPage(TOptDlgMenuPage pPage, TMediaType& pMedia);

// The medium's frame in a dialog of its own over pOptions; true when the user saved. The options
// get only what the user changed.
bool ShowMediaOptionsDialog(TMediaType pMedia, TKIVVedoZaredGlobalOptions* pOptions, QWidget* pParent = nullptr);

} // namespace kiv
