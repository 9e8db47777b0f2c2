/*
 * Checks which files and folders the pattern preview colours as passing or failing, over a small
 * tree written anew for each test. A pattern reaches the form through AddPattern or through the
 * editors of its first row, SelectFolder chooses what is listed, and ColorsOf reads the rows back
 * by file name. While a form is shown, the static flag TPatternGridPanel::PreviewEnabled is off,
 * so a test that shows one has to close it again. Later tests cover typed paths, refused patterns,
 * the way back into the calling row and the remembered folder.
 */
#include "lib/settings/Kiv.GlobalOptions.h"
#include "expressions/Kiv.PatternMatchingEx.h"
#include "testsupport/Kiv.Test.TempDir.h"
#include "fileops/dialogs/patterns/Kiv.UI.PatternManagerEx.h"
#include "fileops/dialogs/patterns/Kiv.UI.PatternPreview.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "testsupport/Kiv.Test.ModalDriver.h"
#include "testsupport/Kiv.Test.DialogRecorder.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace kiv {
namespace {

using TColors = std::map<std::string, std::string>;

// A colour that is neither of the two comes back in its "#rrggbb" form, so a failed comparison
// shows what was really used.
std::string Name(const QColor& pColor) {
  if (pColor == TPatternPreviewForm::PassColor) return "green";
  if (pColor == TPatternPreviewForm::FailColor) return "red";
  return pColor.name().toStdString();
}

// Keyed by the last part of the path, so row order does not matter. Two rows with the same file
// name would share one entry, which the folders used here avoid.
TColors ColorsOf(TPatternPreviewForm& pForm, TVirtualStringTreeEx* pList) {
  TColors colors;
  for (TVirtualNode* n = pList->GetFirst(); n; n = pList->GetNext(n))
    colors[std::filesystem::path(pForm.PathOf(pList, n)).filename().string()] = Name(pForm.ColorOf(pList, n));
  return colors;
}

Ref<IPattern> Wildcard(const std::string& pText, TPatternTarget pTarget, TPatternType pType) {
  return Make<TWildcardPattern>(pText, TPatternTargetHelper::ToMetaData(pTarget), pType);
}

class PatternPreview : public ::testing::Test {
protected:
  void SetUp() override {
    fDir.Write("a.txt", "a");
    fDir.Write("b.log", "b");
    std::filesystem::create_directories(fDir.File("sub/deeper"));
    fDir.Write("sub/c.txt", "c");
  }
  test::TTempDir fDir{"kiv-preview"};
};

TEST_F(PatternPreview, ColoursEntriesByTheirPattern) {
  struct TCase {
    const char* Name;
    Ref<IPattern> Pattern;
    TColors Expected;
  };
  // An include pattern colours its matches green and the rest red; an exclude pattern turns that
  // round, so "*.txt" makes a.txt red and b.log green. A file name target does not match the
  // folder "sub", while an object name target does.
  const TCase cases[] = {
      {"include names", Wildcard("*.txt", TPatternTarget::ptaFileName, TPatternType::ptyInclude),
       {{"a.txt", "green"}, {"b.log", "red"}, {"sub", "red"}}},
      {"exclude names", Wildcard("*.txt", TPatternTarget::ptaFileName, TPatternType::ptyExclude),
       {{"a.txt", "red"}, {"b.log", "green"}, {"sub", "green"}}},
      {"folders by name", Wildcard("su*", TPatternTarget::ptaObjectName, TPatternType::ptyInclude),
       {{"a.txt", "red"}, {"b.log", "red"}, {"sub", "green"}}},
  };
  for (const TCase& c : cases) {
    TPatternPreviewForm form;
    form.AddPattern(c.Pattern);
    ASSERT_TRUE(form.SelectFolder(fDir.Path())) << fDir.Path();
    EXPECT_EQ(form.SelectedFolder(), fDir.Path());
    EXPECT_EQ(ColorsOf(form, form.ShellList()), c.Expected) << c.Name;
  }
}

TEST_F(PatternPreview, AnEmptyRowColoursAllRedAndEditsRecolour) {
  TPatternPreviewForm form;
  ASSERT_TRUE(form.SelectFolder(fDir.Path()));
  // The row holds no pattern yet, and without one no entry passes.
  form.Recolor();
  EXPECT_EQ(ColorsOf(form, form.ShellList()), (TColors{{"a.txt", "red"}, {"b.log", "red"}, {"sub", "red"}}));
  TPatternGridPanel* row = form.PatternManager()->GetPatternGridPanel(0);
  ASSERT_NE(row, nullptr);
  // The row is initialised before its editors are used, here and in the other tests that reach
  // into a row.
  row->Initialize();
  EXPECT_EQ(row->TargetCaption(), "File Name");
  row->PatternEdit()->setText("*.log");
  // QLineEdit::setText does not send textEdited, so the signal that typing would cause is emitted
  // by hand. The form must recolour without another call.
  emit row->PatternEdit()->textEdited(row->PatternEdit()->text());
  EXPECT_EQ(ColorsOf(form, form.ShellList()), (TColors{{"a.txt", "red"}, {"b.log", "green"}, {"sub", "red"}}));
  EXPECT_NE(form.GetPattern(), nullptr);
}

TEST_F(PatternPreview, ARootedPathPatternOpensTheTreeBeforeItsWildcard) {
  TPatternPreviewForm form;
  form.AddPattern(Wildcard(fDir.File("sub") + "/*.txt", TPatternTarget::ptaFullPath, TPatternType::ptyInclude));
  EXPECT_EQ(form.SelectedFolder(), fDir.File("sub"));
  EXPECT_EQ(ColorsOf(form, form.ShellList()), (TColors{{"c.txt", "green"}, {"deeper", "red"}}));
  // The tree's own rows are coloured too: the folders are no "*.txt".
  bool sawSub = false;
  for (TVirtualNode* n = form.ShellTree()->GetFirst(); n; n = form.ShellTree()->GetNext(n))
    if (form.PathOf(form.ShellTree(), n) == fDir.File("sub")) {
      sawSub = true;
      EXPECT_EQ(Name(form.ColorOf(form.ShellTree(), n)), "red");
    }
  // Without this check the test would also pass if the tree had no row for "sub" at all.
  EXPECT_TRUE(sawSub);
}

TEST_F(PatternPreview, TypedPathsAreListedAndColoured) {
  TPatternPreviewForm form;
  form.AddPattern(Wildcard("*.txt", TPatternTarget::ptaFileName, TPatternType::ptyInclude));
  EXPECT_FALSE(form.AddButton()->isEnabled());
  // Surrounding quotes are removed from a typed path, and the slash at the end of the second path
  // is dropped too, as the compared paths show.
  form.PathEdit()->setText(QString::fromStdString("\"" + fDir.File("a.txt") + "\""));
  EXPECT_TRUE(form.AddButton()->isEnabled());
  form.AddButton()->click();
  form.PathEdit()->setText(QString::fromStdString(fDir.File("sub") + "/"));
  form.AddButtonClick();
  std::vector<std::string> paths;
  for (TVirtualNode* n = form.FileList()->GetFirst(); n; n = form.FileList()->GetNext(n))
    paths.push_back(form.PathOf(form.FileList(), n));
  EXPECT_EQ(paths, (std::vector<std::string>{fDir.File("a.txt"), fDir.File("sub")}));
  EXPECT_EQ(ColorsOf(form, form.FileList()), (TColors{{"a.txt", "green"}, {"sub", "red"}}));
  // Selecting the first row and deleting it leaves one path; ClearPaths then removes the rest
  // without a selection.
  form.FileList()->SetSelected(form.FileList()->GetFirst(), true);
  form.DeleteSelectedPaths();
  EXPECT_EQ(form.FileList()->GetRootNodeCount(), 1u);
  form.ClearPaths();
  EXPECT_EQ(form.FileList()->GetRootNodeCount(), 0u);
}

TEST_F(PatternPreview, InvalidPatternsAreRefusedAndOkStaysOpen) {
  testing::TDialogRecorder dialogs;
  TPatternPreviewForm form;
  // The open bracket makes the expression invalid, so AddPattern shows a message and the form ends
  // up without a pattern.
  form.AddPattern(Make<TRegExPattern>("([a-", TPatternTargetHelper::ToMetaData(TPatternTarget::ptaFileName),
                                      TPatternType::ptyInclude));
  ASSERT_EQ(dialogs->Shown.size(), 1u);
  EXPECT_NE(dialogs->Shown[0].find("The given pattern is not valid:"), std::string::npos) << dialogs->Shown[0];
  EXPECT_EQ(form.GetPattern(), nullptr);
  TPatternGridPanel* row = form.PatternManager()->GetPatternGridPanel(0);
  row->Initialize();
  // The combo box lists the classes in the order of the enum, so the enum value serves as the
  // index.
  row->PatternClassComboBox()->setCurrentIndex(static_cast<int>(TPatternClass::pcRegEx));
  row->PatternEdit()->setText("([a-");
  form.show();
  // OK checks the row again, shows a second message and leaves the form open. Cancel closes it
  // without that check and switches PreviewEnabled back on.
  form.done(mrOk);
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(dialogs->Shown.size(), 2u);
  EXPECT_FALSE(TPatternGridPanel::PreviewEnabled);
  form.done(mrCancel);
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(TPatternGridPanel::PreviewEnabled);
}

TEST_F(PatternPreview, TheRowTakesThePatternEditedInThePreview) {
  TPatternManagerEx manager;
  auto list = Make<TPatternList>(false, TPatternType::ptyInclude, false);
  list->Add(Wildcard("*.txt", TPatternTarget::ptaObjectName, TPatternType::ptyInclude));
  manager.Assign(Ref<IPatterns>(list.Get()));
  TPatternGridPanel* row = manager.GetPatternGridPanel(0);
  row->Initialize();
  // Starts as true so that the test fails if the driver never ran.
  bool nested = true;
  testing::TModalDriver driver([&nested](QWidget* pWindow) {
    auto* form = dynamic_cast<TPatternPreviewForm*>(pWindow);
    ASSERT_NE(form, nullptr);
    // A double click inside the preview opens no second one.
    nested = TPatternGridPanel::PreviewEnabled;
    TPatternGridPanel* inner = form->PatternManager()->GetPatternGridPanel(0);
    inner->Initialize();
    EXPECT_EQ(inner->PatternEdit()->text(), "*.txt");
    inner->PatternEdit()->setText("*.md");
    testing::Find<QPushButton>(pWindow, "OKButton")->click();
  });
  // Returns after the driver has pressed OK; the text edited inside must then stand in the outer
  // row.
  row->ShowPreview();
  EXPECT_FALSE(nested);
  EXPECT_EQ(row->PatternEdit()->text(), "*.md");
  EXPECT_TRUE(TPatternGridPanel::PreviewEnabled);
}

TEST_F(PatternPreview, ContentTargetsAskFirst) {
  testing::TDialogRecorder dialogs;
  // The answer is no, so a single question is expected and no preview; accordingly no driver is
  // installed to close one.
  dialogs->Answer = mrNo;
  TPatternManagerEx manager;
  auto list = Make<TPatternList>(false, TPatternType::ptyInclude, false);
  list->Add(Make<TExactPattern>("word", TPatternTargetHelper::ToMetaData(TPatternTarget::ptaFileContent),
                                TPatternType::ptyInclude));
  manager.Assign(Ref<IPatterns>(list.Get()));
  manager.GetPatternGridPanel(0)->ShowPreview();
  ASSERT_EQ(dialogs->Shown.size(), 1u);
  EXPECT_NE(dialogs->Shown[0].find("Searching in file content is slow."), std::string::npos) << dialogs->Shown[0];
}

} // namespace
} // namespace kiv

namespace kiv {
namespace {

TEST_F(PatternPreview, TheTreesFolderIsKeptForTheNextPreview) {
  // A file of its own each time: what one run remembers must not meet the next.
  test::TTempDir settings{"kiv-options"};
  // Creating the options also makes them the global instance, which the next check confirms; the
  // form finds its stored folder there.
  auto options = Make<TKivGlobalOptions>(
      nullptr, TGlobalOptionsConfig::Create(settings.File("PreviewOptions.xml"), TSaveBeforeDestroy::sbdNever, 0, false));
  ASSERT_EQ(TKivGlobalOptions::Instance().Get(), options.Get());
  {
    // The first form is closed and destroyed before the second one is made, so the folder can pass
    // between them through the options alone.
    TPatternPreviewForm form;
    form.show();
    ASSERT_TRUE(form.SelectFolder(fDir.File("sub")));
    form.done(mrCancel);
  }
  EXPECT_EQ(options->ReadString(TPatternPreviewForm::SelectedFolderKey, ""), fDir.File("sub"));
  TPatternPreviewForm again;
  // No folder is selected here: showing the form is enough to bring the stored one back.
  again.show();
  EXPECT_EQ(again.SelectedFolder(), fDir.File("sub"));
  again.done(mrCancel);
}

} // namespace
} // namespace kiv
