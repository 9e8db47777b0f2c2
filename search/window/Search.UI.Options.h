// The file-search window's options dialog: it edits private copies of the search-window options,
// the file-search settings with their templates and the product options the two windows share;
// OK or Apply hands the copies back and writes them, Cancel drops every edit since the last Apply.
// And the provider through which the window reaches it.
#pragma once

#include "lib/core/Kiv.Interfaces.h"
#include "lib/core/Kiv.Shell.Services.h"
#include "ui/controls/Kiv.UI.Options.Form.h"

#include <cstdint>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QGroupBox;
class QLineEdit;
class QMenu;
class QRadioButton;
class QSpinBox;

namespace kiv {

class IFileMatchOptions;
class TExpressionBuilder;
class TFileSearchOptions;
class TGlobalOptions;
class TGlobalSearchOptions;
class TKivStringListView;
class TAzureConfigFrame;
class TEmailFrame;
class TFileGroupsEditFrame;
enum class TUILevel : uint8_t;

class TSearchOptionsForm : public TKivOptionDlg {
public:
  enum TGroup { gGeneral, gPersonalize, gOther };
  // The navigation positions of the pages.
  enum TPage { pSearchEngine, pExcludeFilter, pExport, pEmail, pView, pFileGroups, pTemplates, pApplication };

  // pCheckIfSearchWasExecuted: whether the window has run a search (only then a change may ask
  // to run it again).
  explicit TSearchOptionsForm(std::function<bool()> pCheckIfSearchWasExecuted = {});
  ~TSearchOptionsForm() override;

  int ShowModalAt(int pPageIndex) override;
  bool HasPage(TOptDlgMenuPage) const override { return false; }

  // The copies while the dialog is shown; null otherwise.
  TGlobalSearchOptions* SearchCopy() const { return fCurrentGlobalSearchOptions.Get(); }
  TFileSearchOptions* FileSearchCopy() const { return fCurrentFileSearchOptions.Get(); }
  TGlobalOptions* ProductCopy() const { return fCurrentGlobalOptions.Get(); }
  // The user chose to run the search again on the last OK or Apply.
  bool RunSearchAgain() const noexcept { return fRunSearchAgain; }
  TKivStringListView* TemplatesList() const noexcept { return fTemplates; }
  // The titles of the templates as the list shows them.
  std::vector<std::string> TemplateTitles() const;
  void RenameSelectedTemplate();
  void ResetTemplates();
  // The visibility of the level's pages and groups (a click on an application-mode button also
  // gives the product copy that level's option set).
  void ApplyLevelVisibility(TUILevel pLevel);

  // The options the dialog edits: the window's, else these (tests put their own in).
  static void SetEditedSearchOptions(const Ref<TGlobalSearchOptions>& pOptions);

protected:
  void Save() override;

private:
  void CreateCopies();
  void ReadOptions();
  void FillTemplates();
  void DeleteSelectedTemplates();
  void BuildSearchEnginePage();
  void BuildFilterPage();
  void BuildViewPage();
  void BuildTemplatesPage();
  void BuildExportPage();
  void BuildEmailPage();
  void BuildFileGroupsPage();
  void BuildApplicationPage();
  void BuildThreadGroup(QWidget* pBody);
  // A box of the Exclude Filter page: the filter applies to the search with that id.
  void AddFilterTarget(const char* pName, const std::string& pCaption, const TGUID& pID, bool pCustom);
  void ReadThreadSettings(bool pInherit);
  void ApplicationModeClicked(TUILevel pLevel);
  void StoreMail();
  QCheckBox* Bind(QWidget* pGroup, const char* pName, const char* pCaption, std::function<bool()> pRead,
                  std::function<void(bool)> pWrite);
  // Two radio buttons for one choice: pRead answers true for the second.
  void BindChoice(QGroupBox* pGroup, const char* pFirstName, const char* pFirstCaption, const char* pSecondName,
                  const char* pSecondCaption, std::function<bool()> pRead, std::function<void(bool)> pWrite);
  // Controls hidden at the simple levels, and those shown only to experts.
  QWidget* NotSimple(QWidget* pControl);
  QWidget* ExpertOnly(QWidget* pControl);

  std::function<bool()> fCheckIfSearchWasExecuted;
  Ref<TGlobalOptions> fCurrentGlobalOptions;
  Ref<TGlobalSearchOptions> fCurrentGlobalSearchOptions;
  Ref<TFileSearchOptions> fCurrentFileSearchOptions;
  // The templates in list order; the list's nodes point into it.
  std::vector<Ref<IFileMatchOptions>> fTemplateItems;
  std::vector<std::function<void()>> fReaders;
  std::vector<QWidget*> fNotSimple;
  std::vector<QWidget*> fExpertOnly;
  // Reading the options into the controls writes nothing back.
  bool fReading = false;
  QGroupBox* fApplicationMode = nullptr;
  QRadioButton* fSimpleMode = nullptr;
  QRadioButton* fNormalMode = nullptr;
  QRadioButton* fExpertMode = nullptr;
  QRadioButton* fInheritThreads = nullptr;
  QRadioButton* fCustomThreads = nullptr;
  std::vector<QWidget*> fInheritedThreadControls;
  std::vector<QWidget*> fCustomThreadControls;
  QComboBox* fPriority = nullptr;
  QComboBox* fCustomPriority = nullptr;
  QSpinBox* fMaximumThreads = nullptr;
  QSpinBox* fCustomMaximumThreads = nullptr;
  TAzureConfigFrame* fAzure = nullptr;
  TEmailFrame* fEmail = nullptr;
  TFileGroupsEditFrame* fFileGroups = nullptr;
  QRadioButton* fLoadSavedSettings = nullptr;
  QLineEdit* fSavedSettingsPath = nullptr;
  QGroupBox* fContextMenuGroup = nullptr;
  QCheckBox* fStatistics = nullptr;
  QComboBox* fLanguage = nullptr;
  struct TFilterTarget {
    QCheckBox* Box;
    TGUID ID;
    bool Custom;
  };
  QHBoxLayout* fFilterTargets = nullptr;
  std::vector<TFilterTarget> fFilterTargetBoxes;
  TExpressionBuilder* fExcludeBuilder = nullptr;
  TKivStringListView* fTemplates = nullptr;
  QMenu* fTemplatesMenu = nullptr;
  bool fRunSearchAgain = false;
};

class TSearchOptionsDialogProvider : public TInterfacedObject, public virtual IEmailPage, public virtual IOptionsUIProvider {
public:
  explicit TSearchOptionsDialogProvider(std::function<bool()> pCheckIfSearchWasExecuted = {})
      : fCheckIfSearchWasExecuted(std::move(pCheckIfSearchWasExecuted)) {}
  Ref<IOptionsUI> GetOptionsUI() override;
  // The dialog on its Email page.
  void ShowEmailPage() override;
  TSearchOptionsForm* Form() const { return fForm.Get(); }

private:
  std::function<bool()> fCheckIfSearchWasExecuted;
  Ref<TSearchOptionsForm> fForm;
};

// The search-window options of this process: those the options dialog edits while it is open,
// else the window's own, else the process-wide options when they are the search window's.
Ref<TGlobalSearchOptions> SearchWindowGlobalOptions();

} // namespace kiv
