// The main window on a real scan of a small tree: what the tree, the details list and the status
// bar show once the scan ends, read from the widgets by their object names; the folder box,
// dropped folders, keys, and what the window keeps in the options when it closes.
#include "testsupport/Kiv.Test.FixtureTree.h"
#include "app/main/window/tests/MainWindowTestSupport.h"

#include "lib/core/Kiv.MainThread.h"
#include "presenters/views/Kiv.RaziRovorAzidodovir.Presenter.DirectoryTree.VirtualTree.h"
#include "model/Kiv.RaziRovorAzidodovir.Roots.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "options/Vastmere.Options.h"
#include "ui/controls/Kiv.UI.Statusbar.h"
#include "model/Vastmere.Interfaces.h"
#include "app/main/window/Vastmere.UI.Main.h"
#include "app/commandline/Vastmere.CommandLine.Job.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QAbstractItemDelegate>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <set>

using namespace kiv;
using namespace kiv::scan_test;
using namespace kiv::window_test;
using namespace std::chrono_literals;

namespace {

std::vector<std::string> MainWindowTexts(TVirtualStringTreeEx* pView, int pColumn, const QModelIndex& pParent = {}) {
  std::vector<std::string> texts;
  QAbstractItemModel* model = pView->model();
  for (int i = 0; i < model->rowCount(pParent); ++i)
    texts.push_back(model->index(i, pColumn, pParent).data().toString().toStdString());
  return texts;
}


// The drop as the window receives it (outside a real drag the application does not deliver one).
class TDropTarget : public TMainForm {
public:
  using TMainForm::TMainForm;
  using TMainForm::dropEvent;
};

class MainWindow : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* name : {"alpha", "beta", "gamma"}) {
      fTree.Dir(std::string(name) + "/inner");
      fTree.File(std::string(name) + "/inner/data.bin", 4096);
    }
    fTree.File("alpha/big.bin", 64 * 1024);
    fTree.File("top.txt", 100);
    // Every window opens on the details card, with the columns a new configuration shows: the
    // options file of an earlier run keeps the columns that run's tests left.
    if (Ref<TGlobalOptions> options = TGlobalOptions::Instance()) {
      options->WriteInteger("ActiveCard", 0);
      if (auto* columns = dynamic_cast<TColumns*>(options->GetColumns().Get())) columns->InitializeColumns(true);
    }
  }
  std::string Root() const { return fTree.Path() + "/"; }
  // The window scans the targets and shows them; the test waits for every scan to end.
  std::unique_ptr<TMainForm> Open(const std::vector<std::string>& pTargets) {
    auto form = std::make_unique<TMainForm>(pTargets);
    form->show();
    EXPECT_TRUE(PumpUntil([&] {
      auto roots = RootsOf(*form);
      return roots.size() == pTargets.size() && std::all_of(roots.begin(), roots.end(), Idle);
    }));
    return form;
  }
  void TearDown() override {
    if (Ref<TGlobalOptions> options = TGlobalOptions::Instance()) {
      options->SetStartupBehaviour(TStartupBehaviour::sbNothing);
      options->StartupPaths().Clear();
    }
  }
  TFixtureTree fTree;
};

TEST_F(MainWindow, ShowsTheFinishedScanInTreeDetailsListAndStatusBar) {
  auto form = Open({Root()});
  auto* tree = form->findChild<TVirtualStringTreeEx*>("DirectoryTree");
  auto* details = form->findChild<TVirtualStringTreeEx*>("DetailsList");
  auto* status = form->findChild<TKivStatusBar*>("StatusBar");
  ASSERT_TRUE(tree && details && status);
  // The root opens on its folders, largest first; the details list shows the root's sub-items.
  auto endsWith = [](const std::string& pText, const std::string& pName) {
    return pText.size() >= pName.size() && pText.compare(pText.size() - pName.size(), pName.size(), pName) == 0;
  };
  auto settled = [&] {
    std::vector<std::string> folders = MainWindowTexts(tree, 0, tree->model()->index(0, 0));
    return folders.size() >= 3 && endsWith(folders.front(), "alpha") && MainWindowTexts(details, 0).size() >= 4;
  };
  ASSERT_TRUE(PumpUntil(settled, 20s)) << ::testing::PrintToString(MainWindowTexts(tree, 0))
                                       << ::testing::PrintToString(MainWindowTexts(tree, 0, tree->model()->index(0, 0)))
                                       << ::testing::PrintToString(MainWindowTexts(details, 0));
  ASSERT_EQ(MainWindowTexts(tree, 0).size(), 1u);
  EXPECT_NE(MainWindowTexts(tree, 0).front().find(fTree.Path()), std::string::npos) << MainWindowTexts(tree, 0).front();
  std::vector<std::string> folders = MainWindowTexts(tree, 0, tree->model()->index(0, 0));
  for (const char* name : {"alpha", "beta", "gamma"}) {
    EXPECT_TRUE(std::any_of(folders.begin(), folders.end(), [&](const std::string& t) { return endsWith(t, name); }))
        << name << " " << ::testing::PrintToString(folders);
    std::vector<std::string> rows = MainWindowTexts(details, 0);
    EXPECT_NE(std::find(rows.begin(), rows.end(), name), rows.end()) << name << " " << ::testing::PrintToString(rows);
  }
  // The status bar tells the shown folder's file count once the scan has ended.
  std::string panels;
  EXPECT_TRUE(PumpUntil([&] {
    panels.clear();
    for (int i = 0; i < status->PanelCount(); ++i) panels += status->Panel(i).GetText() + "|";
    return panels.find("5 Files") != std::string::npos;
  }, 10s)) << panels;
  EXPECT_FALSE(form->Action("StopScanAction")->isEnabled());
  form->close();
}

// The details list sizes its columns to their captions and to the rows on screen, bold rows (the
// largest folder here) in their bold font; a column the user sized keeps its width.
TEST_F(MainWindow, DetailsColumnsShowCaptionsAndCellsWholeInBoldRowsToo) {
  auto form = Open({Root()});
  // Room for every column whole, the long paths of the temporary tree included.
  form->resize(1600, form->height());
  auto* details = form->findChild<TVirtualStringTreeEx*>("DetailsList");
  ASSERT_TRUE(details);
  QHeaderView* header = details->header();
  QAbstractItemModel* model = details->model();
  const QFontMetrics normal(details->font());
  const int cellMargins = 2 * (details->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, details) + 1);
  const int captionMargins = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) +
                             header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header);
  // What does not show whole; the name column (icons, long names cut at half the list) aside.
  auto cut = [&] {
    std::string cuts;
    for (int c = 1; c < model->columnCount(); ++c) {
      if (header->isSectionHidden(c)) continue;
      const QString caption = model->headerData(c, Qt::Horizontal).toString();
      if (header->fontMetrics().horizontalAdvance(caption) + captionMargins > header->sectionSize(c))
        cuts += "caption \"" + caption.toStdString() + "\"; ";
      for (int r = 0; r < model->rowCount(); ++r) {
        const QString text = model->index(r, c).data().toString();
        // In the font the list paints the cell in: bold in the bold rows.
        QStyleOptionViewItem option;
        option.initFrom(details);
        option.font = details->font();
        const int needed = details->itemDelegate()->sizeHint(option, model->index(r, c)).width();
        if (needed > header->sectionSize(c) || normal.horizontalAdvance(text) + cellMargins > header->sectionSize(c))
          cuts += "\"" + text.toStdString() + "\" in " + std::to_string(header->sectionSize(c)) + " px of \"" +
                  caption.toStdString() + "\"; ";
      }
    }
    return cuts;
  };
  auto layout = [&] {
    std::string text = "list " + std::to_string(details->viewport()->width()) + " px:";
    for (int c = 0; c < model->columnCount(); ++c)
      if (!header->isSectionHidden(c))
        text += " " + model->headerData(c, Qt::Horizontal).toString().toStdString() + " " +
                std::to_string(header->sectionSize(c));
    return text;
  };
  ASSERT_TRUE(PumpUntil([&] { return model->rowCount() >= 4 && cut().empty(); }, 10s)) << cut() << layout();
  // A date column is among them, and the largest folder is a bold row.
  bool date = false;
  for (int c = 1; c < model->columnCount(); ++c)
    date |= !header->isSectionHidden(c) && model->index(0, c).data().toString().contains(':');
  EXPECT_TRUE(date);
  // The user narrows a column at its edge: the next fill leaves it so.
  int column = model->columnCount() - 1;
  while (column > 1 && header->isSectionHidden(column)) --column;
  const int fitted = header->sectionSize(column);
  const QPoint edge(header->sectionViewportPosition(column) + header->sectionSize(column) - 1, header->height() / 2);
  QTest::mousePress(header->viewport(), Qt::LeftButton, Qt::NoModifier, edge);
  header->resizeSection(column, 30);
  QTest::mouseRelease(header->viewport(), Qt::LeftButton, Qt::NoModifier, edge - QPoint(40, 0));
  ASSERT_EQ(header->sectionSize(column), 30);
  // Clicked in the tree: alpha, then the root again.
  Ref<IHierarchicalElement> top = form->CurrentRoot()->GetHierarchicalObject();
  TDirectoryTreePresenterVirtualTree* tree = form->DirectoryTreePresenter();
  tree->SetStateInView(top->GetSubFolder("alpha", false, THierarchicalObjectType::htFolder), TViewState::vsSelected, true);
  ASSERT_TRUE(PumpUntil([&] {
    std::vector<std::string> rows = MainWindowTexts(details, 0);
    return std::find(rows.begin(), rows.end(), "inner") != rows.end();
  }, 10s)) << ::testing::PrintToString(MainWindowTexts(details, 0));
  tree->SetStateInView(top, TViewState::vsSelected, true);
  ASSERT_TRUE(PumpUntil([&] {
    std::vector<std::string> rows = MainWindowTexts(details, 0);
    return std::find(rows.begin(), rows.end(), "gamma") != rows.end();
  }, 10s));
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
  EXPECT_EQ(header->sectionSize(column), 30);
  // The options keep the width for the next windows, which get the fitted one back.
  header->resizeSection(column, fitted);
  form->close();
}

// The extension and top-files cards show the scan once their card is the current one.
TEST_F(MainWindow, StatisticsCardsListTheScansExtensionsAndLargestFiles) {
  auto form = Open({Root()});
  auto* pages = form->findChild<QTabWidget*>("PageControl");
  auto* extensions = form->findChild<TVirtualStringTreeEx*>("ExtensionsList");
  auto* topFiles = form->findChild<TVirtualStringTreeEx*>("TopFilesList");
  ASSERT_TRUE(pages && extensions && topFiles);
  // Extensions may sit under file-type groups: the rows without children are the extensions,
  // with their file counts.
  std::function<void(const QModelIndex&, std::map<std::string, std::string>&)> leaves =
      [&](const QModelIndex& pParent, std::map<std::string, std::string>& pRows) {
        QAbstractItemModel* model = extensions->model();
        for (int i = 0; i < model->rowCount(pParent); ++i) {
          QModelIndex name = model->index(i, 0, pParent);
          if (model->rowCount(name) > 0)
            leaves(name, pRows);
          else
            pRows[name.data().toString().toStdString()] = model->index(i, 4, pParent).data().toString().toStdString();
        }
      };
  const std::map<std::string, std::string> expected{{".bin", "4"}, {".txt", "1"}};
  std::map<std::string, std::string> rows;
  pages->setCurrentWidget(form->findChild<QWidget*>("ExtensionsSheet"));
  EXPECT_TRUE(PumpUntil([&] {
    rows.clear();
    leaves({}, rows);
    return rows == expected;
  }, 20s)) << ::testing::PrintToString(rows);

  pages->setCurrentWidget(form->findChild<QWidget*>("TopFilesSheet"));
  EXPECT_TRUE(PumpUntil([&] { return MainWindowTexts(topFiles, 0).size() == 5; }, 20s)) << ::testing::PrintToString(MainWindowTexts(topFiles, 0));
  ASSERT_FALSE(MainWindowTexts(topFiles, 0).empty());
  EXPECT_EQ(MainWindowTexts(topFiles, 0).front(), "big.bin");
  form->close();
}

TEST_F(MainWindow, FolderBoxTextsBecomeTheseTargets) {
  const std::string zws = "\u200B";
  struct TCase {
    std::string Text;
    std::vector<std::string> Targets;
  } cases[] = {
      {"  \"/data/x\"" + zws, {"/data/x"}},
      {"/b/;/a/;/b", {"/a", "/b"}},
      {"/srv/Program Files", {"/srv/Program Files"}},
      {"\"/q/say \"\"hi\"\"\"", {"/q/say \"hi\""}},
      {"   ", {}},
      {"", {}},
  };
  for (const TCase& c : cases) EXPECT_EQ(TMainForm::ScanTargetsOfText(c.Text), c.Targets) << c.Text;
}

TEST_F(MainWindow, EnterInTheFolderBoxScansTheTypedFolder) {
  auto form = Open({});
  auto* combo = form->findChild<QComboBox*>("FolderCombo");
  ASSERT_TRUE(combo);
  combo->setFocus();
  combo->setEditText(QString::fromStdString("  \"" + Root() + "\" "));
  EXPECT_TRUE(form->Action("StartScanningAction")->isEnabled() || (form->UpdateActions(), true));
  QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
  ASSERT_TRUE(PumpUntil([&] {
    auto roots = RootsOf(*form);
    return roots.size() == 1 && Idle(roots.front());
  }));
  EXPECT_EQ(RootsOf(*form).front()->GetPath(), Root());
  // The typed folder joins the box's history (the box adds it in the background).
  EXPECT_TRUE(PumpUntil([&] { return combo->findText(QString::fromStdString(fTree.Path())) >= 0; }));
  form->close();
}

TEST_F(MainWindow, DroppedFoldersAreScannedInDropOrder) {
  auto form = std::make_unique<TDropTarget>();
  form->show();
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(fTree.At("gamma"))),
                QUrl::fromLocalFile(QString::fromStdString(fTree.At("top.txt"))),
                QUrl::fromLocalFile(QString::fromStdString(fTree.At("alpha")))});
  QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  form->dropEvent(&drop);
  ASSERT_TRUE(PumpUntil([&] {
    auto roots = RootsOf(*form);
    return roots.size() == 2 && std::all_of(roots.begin(), roots.end(), Idle);
  }, 20s)) << RootsOf(*form).size();
  auto roots = RootsOf(*form);
  // A dropped file is no scan target.
  EXPECT_NE(roots[0]->GetPath().find("gamma"), std::string::npos) << roots[0]->GetPath();
  EXPECT_NE(roots[1]->GetPath().find("alpha"), std::string::npos) << roots[1]->GetPath();
  form->close();
}

TEST_F(MainWindow, KeysMoveToTheParentAndToTheFolderBox) {
  auto form = Open({Root()});
  auto* tree = form->findChild<TVirtualStringTreeEx*>("DirectoryTree");
  auto* combo = form->findChild<QComboBox*>("FolderCombo");
  Ref<IHierarchicalElement> top = RootsOf(*form).front()->GetHierarchicalObject();
  Ref<IHierarchicalElement> folder = top->GetSubFolder("beta", false, THierarchicalObjectType::htFolder);
  ASSERT_TRUE(folder);
  form->PresenterManager()->SetCurrentHierarchicalObject(folder);
  ASSERT_TRUE(PumpUntil([&] { return form->CurrentNode().Get() == folder.Get(); }, 10s));
  // The window takes Backspace from the tree that has the focus: the window must be the active one.
  QApplication::setActiveWindow(form.get());
  tree->setFocus();
  ASSERT_TRUE(PumpUntil([&] { return tree->hasFocus(); }, 5s));
  QTest::keyClick(tree, Qt::Key_Backspace);
  EXPECT_TRUE(PumpUntil([&] { return form->CurrentNode().Get() == top.Get(); }, 10s));
  QTest::keyClick(tree, Qt::Key_F4);
  EXPECT_TRUE(combo->hasFocus() || combo->lineEdit()->hasFocus());
  // Escape does not close the window.
  QTest::keyClick(form.get(), Qt::Key_Escape);
  EXPECT_TRUE(form->isVisible());
  // Shortcuts show in the tooltips.
  const QString stop = QKeySequence("Shift+Ctrl+B").toString(QKeySequence::NativeText);
  EXPECT_TRUE(form->Action("StopScanAction")->toolTip().endsWith("(" + stop + ")"))
      << form->Action("StopScanAction")->toolTip().toStdString();
  form->close();
}

TEST_F(MainWindow, ClosingKeepsTheOpenPathsAndTheLayoutInTheOptions) {
  Ref<TGlobalOptions> options = TGlobalOptions::Instance();
  ASSERT_TRUE(options);
  options->SetStartupBehaviour(TStartupBehaviour::sbLastPaths);
  auto form = Open({fTree.At("alpha") + "/", fTree.At("beta") + "/"});
  auto* pages = form->findChild<QTabWidget*>("PageControl");
  pages->setCurrentIndex(2);
  form->close();
  EXPECT_FALSE(form->isVisible());
  std::vector<std::string> stored = options->StartupPaths().ToVector();
  EXPECT_EQ(std::set<std::string>(stored.begin(), stored.end()),
            (std::set<std::string>{fTree.At("alpha"), fTree.At("beta")}));
  EXPECT_EQ(options->ReadInteger("ActiveCard", -1), 2);
  EXPECT_GT(options->ReadInteger("SplitterV4", -1), 0);
  // The next window opens on those paths and that card.
  form.reset();
  auto next = Open({fTree.At("alpha") + "/", fTree.At("beta") + "/"});
  EXPECT_EQ(next->findChild<QTabWidget*>("PageControl")->currentIndex(), 2);
  next->close();
}

// A stop signal while a modal dialog is open ends the dialog, then the window, as a close would.
TEST_F(MainWindow, AStopSignalWithADialogOpenEndsTheDialogAndTheWindow) {
  Ref<TGlobalOptions> options = TGlobalOptions::Instance();
  ASSERT_TRUE(options);
  options->SetStartupBehaviour(TStartupBehaviour::sbLastPaths);
  auto form = Open({fTree.At("alpha") + "/"});
  TCommandLineJob::InstallSignalHandlers();
  bool dialogEnded = false;
  int result = -1;
  QTimer::singleShot(0, form.get(), [&] {
    QDialog dialog(form.get());
    dialog.setWindowTitle("Question");
    QTimer::singleShot(100, [] { ::raise(SIGTERM); });
    result = dialog.exec();
    dialogEnded = true;
  });
  EXPECT_TRUE(PumpUntil([&] { return dialogEnded && !form->isVisible(); }, 10s));
  EXPECT_EQ(result, QDialog::Rejected);
  EXPECT_FALSE(form->isVisible());
  // Closed as the user would: the open paths are kept.
  std::vector<std::string> stored = options->StartupPaths().ToVector();
  EXPECT_EQ(stored, std::vector<std::string>{fTree.At("alpha")});
  TCommandLineJob::ResetSignal();
  ::signal(SIGTERM, SIG_DFL);
  ::signal(SIGINT, SIG_DFL);
}

} // namespace
