// The search window's options dialog: the three option objects it edits change only on OK (or
// Apply), a renamed template keeps its new title only then, and a change after a search asks
// whether to run it again.
#include "SearchTestSupport.h"
#include "SearchWindowTestSupport.h"

#include "Kiv.Test.DialogRecorder.h"
#include "Kiv.Test.Pictures.h"
#include "Kiv.UI.CustomStyleDropdown.h"
#include "Kiv.UI.PathSelectionPanel.h"
#include "Kiv.UI.StringListView.h"
#include "Kiv.UI.VirtualTree.h"
#include "Search.Options.Window.h"
#include "Search.UI.Options.h"
#include "Search.Window.h"
#include "Vastmere.Options.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace kiv;
using namespace kiv::search_test;

namespace {

// Answers the next text prompt with pText.
void AnswerPrompt(const std::string& pText) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, pText] {
    QWidget* prompt = QApplication::activeModalWidget();
    if (!prompt || dynamic_cast<TSearchOptionsForm*>(prompt)) return;
    auto* edit = prompt->findChild<QLineEdit*>();
    if (!edit) return;
    timer->stop();
    timer->deleteLater();
    edit->setText(QString::fromStdString(pText));
    static_cast<QDialog*>(prompt)->accept();
  });
  timer->start();
}

template <class T> T* Control(TSearchOptionsForm& pDialog, const char* pName) {
  T* control = pDialog.findChild<T*>(pName);
  EXPECT_TRUE(control) << pName;
  return control;
}

class SearchOptionsDialog : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureSources();
    fProduct = Make<TGlobalOptions>();
    fProduct->SetSaveOptionsBeforeDestroy(TSaveBeforeDestroy::sbdNever);
    TGlobalSearchOptions::SetMainOptions(fProduct);
    WindowOptions().SetAutoCheckResults(false);
    WindowOptions().SetTraverseContainerFiles(false);
    fProduct->SetColorForCompressed(false);
    Ref<TFileSearchOptions> files = TFileSearchOptions::Instance();
    files->SetFollowReparsePoints(false);
    files->GetTemplates()->Clear();
    files->CreateDefaultTemplates();
  }
  void TearDown() override { TGlobalSearchOptions::SetMainOptions(nullptr); }

  Ref<TGlobalOptions> fProduct;
};

} // namespace

TEST_F(SearchOptionsDialog, TheThreeCopiesReachTheirOptionsOnlyOnOk) {
  const std::string first = TFileSearchOptions::Instance()->GetTemplates()->Items().at(0)->GetTitle();
  for (const bool ok : {false, true}) {
    TSearchForm window;
    window.show();
    std::vector<std::string> titles;
    WhenShown([&](TSearchOptionsForm& pDialog) {
      Control<QCheckBox>(pDialog, "CheckResultsByDefaultCheckBox")->setChecked(true);
      Control<QCheckBox>(pDialog, "FollowLinksCheckBox")->setChecked(true);
      Control<QCheckBox>(pDialog, "CompressedCheckBox")->setChecked(true);
      // Nothing reaches the options while the dialog is open.
      EXPECT_FALSE(WindowOptions().GetAutoCheckResults());
      EXPECT_FALSE(TFileSearchOptions::Instance()->GetFollowReparsePoints());
      EXPECT_FALSE(fProduct->GetColorForCompressed());
      TVirtualStringTreeEx* list = pDialog.TemplatesList()->ListView();
      list->SetSelected(list->RootNode()->Children.at(0), true);
      AnswerPrompt("Renamed");
      pDialog.RenameSelectedTemplate();
      titles = pDialog.TemplateTitles();
      (ok ? pDialog.OKBtn() : pDialog.CancelBtn())->click();
    });
    EXPECT_EQ(window.ShowOptions(), ok);
    ASSERT_FALSE(titles.empty());
    EXPECT_EQ(titles.front(), "Renamed");
    EXPECT_EQ(WindowOptions().GetAutoCheckResults(), ok);
    EXPECT_EQ(TFileSearchOptions::Instance()->GetFollowReparsePoints(), ok);
    EXPECT_EQ(fProduct->GetColorForCompressed(), ok);
    EXPECT_EQ(TFileSearchOptions::Instance()->GetTemplates()->Items().at(0)->GetTitle(), ok ? "Renamed" : first);
  }
}

TEST_F(SearchOptionsDialog, DeletedAndMovedTemplatesKeepTheListsOrderOnOk) {
  const std::vector<Ref<IFileMatchOptions>> before = TFileSearchOptions::Instance()->GetTemplates()->Items();
  ASSERT_GE(before.size(), 3u);
  const std::string a = before[0]->GetTitle(), b = before[1]->GetTitle(), c = before[2]->GetTitle();
  TSearchForm window;
  window.show();
  WhenShown([&](TSearchOptionsForm& pDialog) {
    TVirtualStringTreeEx* list = pDialog.TemplatesList()->ListView();
    list->SetSelected(list->RootNode()->Children.at(0), true);
    pDialog.TemplatesList()->ButtonDelete()->click();
    list->ClearSelection();
    list->SetSelected(list->RootNode()->Children.at(1), true);
    pDialog.TemplatesList()->UpdateButtons();
    pDialog.TemplatesList()->MoveUpButton()->click();
    pDialog.OKBtn()->click();
  });
  EXPECT_TRUE(window.ShowOptions());
  const auto& after = TFileSearchOptions::Instance()->GetTemplates()->Items();
  ASSERT_EQ(after.size(), before.size() - 1);
  EXPECT_EQ(after[0]->GetTitle(), c);
  EXPECT_EQ(after[1]->GetTitle(), b);
  EXPECT_NE(after[0]->GetTitle(), a);
}

// Pictures for people of the search box with its suggestions, the path panel with its overflow
// list and the options dialog's templates page; run by docs/screenshot-search-inputs.sh, skipped
// elsewhere.
TEST_F(SearchOptionsDialog, Pictures) {
  if (*test::WhyNoPictures()) GTEST_SKIP() << test::WhyNoPictures();
  const char* dir = std::getenv("KIV_SCREENSHOT_DIR");
  for (const char* text : {"size:>10MB", "ext:iso OR ext:img", "name:report", "name:holiday ext:jpg", "notes"})
    TFileSearchOptions::Instance()->GetBasicSearchHistory()->Add(text);
  TSearchForm window;
  window.resize(900, 420);
  window.move(20, 20);
  window.show();
  TKivPathSelectionPanel* panel = window.PathPanel();
  panel->AddPaths({"/home/ada/Documents", "/srv/media/films", "-/var/backups", "/home/ada/Pictures/holiday", "/mnt/archive/2024",
                   "/opt/projects"});
  test::Settle(300);
  // The screen around the window: the suggestion list and the overflow list are windows of their own.
  auto shoot = [&](const char* pFile, int pHeight) {
    test::Settle(500);
    const QRect r = window.frameGeometry();
    QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), pHeight).save(QString(dir) + "/" + pFile);
  };
  TKivCustomStyleDropdown* box = window.SearchBox();
  box->EditField()->setFocus();
  QTest::keyClicks(box->EditField(), "n");
  shoot("search-inputs-box.png", 260);
  QTest::keyClick(box->EditField(), Qt::Key_Escape);
  box->SetText("name:report OR (size:>10MB ext:pdf)");
  panel->EllipsisButton()->click();
  shoot("search-inputs-panel.png", 300);
  panel->CloseOverflowPopup();
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(panel->Entries().front(), &enter);
  shoot("search-inputs-panel-remove.png", 120);
  panel->EditPath(panel->Entries().front());
  shoot("search-inputs-edit.png", 320);
  panel->EndEdit(true);
  panel->CloseOverflowPopup();
  WhenShown([&](TSearchOptionsForm& pDialog) {
    pDialog.resize(900, 560);
    pDialog.SelectOptionsPage(3);
    test::SavePicture(pDialog, "search-options-templates.png");
    pDialog.SelectOptionsPage(0);
    test::SavePicture(pDialog, "search-options-engine.png");
    pDialog.CancelBtn()->click();
  });
  window.ShowOptions();
}

TEST_F(SearchOptionsDialog, OnlyAChangeThatNeedsItAfterASearchAsksToRunTheSearchAgain) {
  test::TTempDir tree("kiv-search-options");
  WriteFile(tree.File("a.iso"), 10);
  struct TCase {
    bool Searched;
    const char* Changed;
    bool Asked;
  } cases[] = {
      {false, "FollowLinksCheckBox", false},
      {true, "CheckResultsByDefaultCheckBox", false},
      {true, "FollowLinksCheckBox", true},
  };
  for (const TCase& c : cases) {
    TFileSearchOptions::Instance()->SetFollowReparsePoints(false);
    WindowOptions().SetAutoCheckResults(false);
    kiv::testing::TDialogRecorder dialogs;
    dialogs->Answer = mrCustomButtonBase;
    TSearchForm window;
    window.show();
    if (c.Searched) {
      window.SetSearchPath(tree.Path());
      window.SetSearchText("iso");
      ASSERT_TRUE(window.StartSearch());
      ASSERT_TRUE(Pump([&] { return !window.IsSearching(); }));
    }
    WhenShown([&](TSearchOptionsForm& pDialog) {
      Control<QCheckBox>(pDialog, c.Changed)->setChecked(true);
      pDialog.OKBtn()->click();
    });
    EXPECT_TRUE(window.ShowOptions());
    const bool asked = std::any_of(dialogs->Shown.begin(), dialogs->Shown.end(),
                                   [](const std::string& pShown) { return pShown.find("Run search again?") != std::string::npos; });
    EXPECT_EQ(asked, c.Asked) << c.Changed << " " << c.Searched;
    EXPECT_EQ(window.OptionsProvider()->Form()->RunSearchAgain(), c.Asked);
    // The options were written before the question.
    EXPECT_TRUE(c.Changed != std::string("FollowLinksCheckBox") || TFileSearchOptions::Instance()->GetFollowReparsePoints());
    ASSERT_TRUE(Pump([&] { return !window.IsSearching(); }));
  }
  TFileSearchOptions::Instance()->SetFollowReparsePoints(false);
}
