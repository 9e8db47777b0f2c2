// The System group's Application page: what the program scans when it starts without a path, and
// whether anonymous usage statistics may be collected.
#include "shell/namespace/KivSelectionList.h"
#include "options/Vastmere.Options.h"
#include "app/main/window/Vastmere.UI.Options.h"
#include "ui/controls/Kiv.UI.Options.Layout.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include <array>

namespace kiv {

namespace {

// Three radio buttons choose the start behaviour, and the path edits matter only for the third.
// Store therefore leaves the stored paths alone when another button is checked.
class TApplicationPage : public TOptionsPage {
public:
  QRadioButton* Nothing = nullptr;
  QRadioButton* LastPaths = nullptr;
  QRadioButton* SpecifiedPaths = nullptr;
  // The array's size drives the loops in this class and in BuildApplicationPage, whose list of
  // object names must have as many entries.
  std::array<QLineEdit*, 5> Paths{};
  QCheckBox* Statistics = nullptr;

  void Read(TGlobalOptions& pOptions) override {
    switch (pOptions.GetStartupBehaviour()) {
    case TStartupBehaviour::sbLastPaths: LastPaths->setChecked(true); break;
    case TStartupBehaviour::sbSpecifiedPaths: {
      SpecifiedPaths->setChecked(true);
      const std::vector<std::string> paths = pOptions.StartupPaths().ToVector();
      // Surplus edits are cleared: with two stored paths, the third to fifth become empty. Of
      // seven stored paths, the first five are shown.
      for (size_t i = 0; i < Paths.size(); ++i) Paths[i]->setText(i < paths.size() ? QString::fromStdString(paths[i]) : QString());
      break;
    }
    default: Nothing->setChecked(true);
    }
    // Needed besides the toggled connections, since checking a button that is already checked
    // emits no signal.
    EnablePaths();
    Statistics->setChecked(pOptions.GetSendAnonymousUserStatistics());
  }
  void Store(TGlobalOptions& pOptions) override {
    if (SpecifiedPaths->isChecked()) {
      // Paths beyond the five shown stay only while none of the shown is edited.
      std::vector<std::string> paths;
      // Empty edits are skipped, so gaps close: paths in the first and third edit are stored as
      // first and second.
      for (QLineEdit* edit : Paths)
        if (!edit->text().trimmed().isEmpty()) paths.push_back(edit->text().trimmed().toStdString());
      const std::vector<std::string> stored = pOptions.StartupPaths().ToVector();
      // Reads the old behaviour, so this has to run before SetStartupBehaviour below. Under
      // another behaviour Read did not fill the edits, and the list is then rewritten from them.
      // With seven stored paths, the first five are compared.
      const bool same = pOptions.GetStartupBehaviour() == TStartupBehaviour::sbSpecifiedPaths &&
                        std::vector<std::string>(stored.begin(), stored.begin() + std::min(stored.size(), Paths.size())) == paths;
      if (!same) {
        pOptions.StartupPaths().Clear();
        pOptions.StartupPaths().AddStrings(paths);
      }
    }
    pOptions.SetStartupBehaviour(SpecifiedPaths->isChecked() ? TStartupBehaviour::sbSpecifiedPaths
                                 : LastPaths->isChecked()    ? TStartupBehaviour::sbLastPaths
                                                             : TStartupBehaviour::sbNothing);
    if (pOptions.GetSendAnonymousUserStatistics() != Statistics->isChecked())
      pOptions.SetSendAnonymousUserStatistics(Statistics->isChecked());
  }
  void EnablePaths() {
    // Disabled edits keep their text, so switching the choice back and forth loses nothing.
    for (QLineEdit* edit : Paths) edit->setEnabled(SpecifiedPaths->isChecked());
  }
};

} // namespace

void TOptionDlg::BuildApplicationPage() {
  using namespace options_layout;
  QWidget* body = AddPage("SystemStartSheet", "Application", gSystem);
  auto page = std::make_unique<TApplicationPage>();
  QGroupBox* start = AddGroup(body, "ActionAtStartGroupBox", "Action at Application Start");
  Add(start, new QLabel("When starting the application without a path to scan, then"), "LabelApplicationStartDescription");
  page->Nothing = Add(start, new QRadioButton("&Do nothing"), "StartupRadioButtonDoNothing");
  page->LastPaths = Add(start, new QRadioButton("&Scan the same paths as last time"), "StartupRadioButtonScanLast");
  page->SpecifiedPaths = Add(start, new QRadioButton("Always scan these &paths:"), "StartupRadioButtonSpecifiedPaths");
  // Checked before the signals are connected, so EnablePaths does not run yet; Read calls it
  // later.
  page->Nothing->setChecked(true);
  const char* names[] = {"StartupPath1", "StartupPath2", "StartupPath3", "StartupPath4", "StartupPath5"};
  for (size_t i = 0; i < page->Paths.size(); ++i) {
    QHBoxLayout* row = AddRow(start, 20);
    auto* edit = new QLineEdit(row->parentWidget());
    edit->setObjectName(names[i]);
    edit->setPlaceholderText("/path/to/folder");
    row->addWidget(edit);
    page->Paths[i] = edit;
  }
  // Taken before the page is moved away below. The move hands over ownership but leaves the object
  // at its address, so the lambdas can go on using this pointer while the page lives.
  TApplicationPage* own = page.get();
  // One click toggles two buttons, the old and the new one, and EnablePaths runs for both. It
  // looks at the current state only, so the repetition does no harm.
  for (QRadioButton* radio : {page->Nothing, page->LastPaths, page->SpecifiedPaths})
    connect(radio, &QRadioButton::toggled, this, [own] { own->EnablePaths(); });
  QGroupBox* statistics = AddGroup(body, "InAppStatisticsGroupBox", "Statistics");
  page->Statistics =
      Add(statistics, new QCheckBox("&Allow the collection of anonymous usage statistics"), "InAppStatisticsCheckBox");
  EndPage(body);
  AddOptionsPage(TOptDlgMenuPage::odmpStart, std::move(page));
}

} // namespace kiv
