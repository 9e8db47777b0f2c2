// The thumbnail view of the window's lists on a folder of pictures: the toggle shows the rows as
// tiles with the desktop's cached thumbnails (the type's icon for files without one), Ctrl+wheel
// zooms, the mode of each list is kept in the options, and F2 renames a tile on disk.
#include "app/main/window/tests/MainWindowTestSupport.h"
#include "testsupport/Kiv.Test.FixtureTree.h"
#include "testsupport/Kiv.Test.Manifest.h"

#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "shell/controls/Kiv.Shell.ThumbnailMaker.h"
#include "shell/namespace/Kiv.Shell.Thumbnails.h"
#include "ui/controls/Kiv.UI.Buttons.h"
#include "ui/frames/filterbar/Kiv.UI.Filters.h"
#include "ui/controls/Kiv.UI.RaziRovorAzidodovir.Controls.h"
#include "export/ui/Kiv.UI.ThumbnailView.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "presenters/lists/Kiv.UI.VirtualTreeThumbnailView.h"
#include "options/Vastmere.Options.h"
#include "app/main/window/Vastmere.UI.Main.h"

#include <QBuffer>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QClipboard>
#include <QMimeData>
#include <QCryptographicHash>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

using namespace kiv;
using namespace kiv::window_test;
using namespace kiv::scan_test;
using namespace std::chrono_literals;
using TState = TVirtualThumbnailView::TThumbnailState;

namespace {

namespace fs = std::filesystem;

class ThumbnailsWindow : public ::testing::Test {
protected:
  void SetUp() override {
    fTree.Dir("pictures");
    Picture("pictures/red.png", Qt::blue);
    Picture("pictures/green.png", Qt::blue);
    Picture("pictures/plain.png", Qt::blue);
    fTree.File("pictures/notes.txt", 300);
    fSavedCache = getenv("XDG_CACHE_HOME") ? getenv("XDG_CACHE_HOME") : "";
    fCache.Dir("thumbnails");
    fCache.Dir("thumbnails/normal");
    SetEnvironment("XDG_CACHE_HOME", fCache.Path());
    TKivThumbnailExtractor::SetCacheFolder("");
    // What the desktop's thumbnailers left for two of the three pictures.
    Cached("pictures/red.png", Qt::red);
    Cached("pictures/green.png", Qt::green);
    TGlobalOptions::Instance()->WriteInteger("ActiveCard", 0);
  }
  void TearDown() override {
    SetEnvironment("XDG_CACHE_HOME", fSavedCache);
  }

  void Picture(const std::string& pName, Qt::GlobalColor pColor) {
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(pColor);
    ASSERT_TRUE(image.save(QString::fromStdString(fTree.At(pName)), "PNG"));
  }
  // Named as the desktop names them: the MD5 of the file's URI; valid for the recorded mtime.
  void Cached(const std::string& pName, Qt::GlobalColor pColor) {
    const std::string path = fTree.At(pName);
    const QByteArray uri = "file://" + QUrl::toPercentEncoding(QString::fromStdString(path), "/");
    const QString md5 = QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex();
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    QImage thumbnail(128, 96, QImage::Format_RGB32);
    thumbnail.fill(pColor);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(thumbnail.save(&buffer, "PNG"));
    // Plain tEXt chunks after the header, as thumbnailers write them (Qt compresses long texts).
    const QByteArray texts = TextChunk("Thumb::URI", uri) + TextChunk("Thumb::MTime", QByteArray::number(static_cast<long long>(status.st_mtime)));
    png.insert(8 + 25, texts);
    QFile file(QString::fromStdString(fCache.At("thumbnails/normal")) + "/" + md5 + ".png");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(png);
  }
  static QByteArray TextChunk(const QByteArray& pKey, const QByteArray& pValue) {
    const QByteArray body = "tEXt" + pKey + '\0' + pValue;
    uint32_t crc = 0xFFFFFFFFu;
    for (char byte : body) {
      crc ^= static_cast<unsigned char>(byte);
      for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    auto bigEndian = [](uint32_t pValue) {
      QByteArray bytes(4, '\0');
      for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(pValue >> (24 - 8 * i));
      return bytes;
    };
    return bigEndian(static_cast<uint32_t>(body.size() - 4)) + body + bigEndian(crc);
  }

  std::unique_ptr<TMainForm> Open() {
    auto form = OpenWindowOn(fTree.Path() + "/");
    EXPECT_TRUE(form->CurrentRoot());
    return form;
  }
  static TVirtualStringTreeEx* Details(TMainForm& pForm) { return pForm.findChild<TVirtualStringTreeEx*>("DetailsList"); }
  static TVirtualThumbnailView* Tiles(TVirtualStringTreeEx* pList) { return pList->findChild<TVirtualThumbnailView*>("ThumbnailView"); }
  static TKivThumbnailToggleButton* Toggle(TVirtualStringTreeEx* pList) {
    return pList->parentWidget()->findChild<TKivThumbnailToggleButton*>("ThumbnailToggleButton", Qt::FindDirectChildrenOnly);
  }
  static bool ShowPictures(TMainForm& pForm) {
    Ref<IHierarchicalElement> folder = TopSubFolder(pForm, "pictures");
    return PumpUntil([&] {
      if (pForm.CurrentNode().Get() != folder.Get()) pForm.PresenterManager()->SetCurrentHierarchicalObject(folder);
      return Texts(Details(pForm), 0).size() == 4;
    }, 20s);
  }
  static PVirtualNode Row(TVirtualStringTreeEx* pList, const std::string& pName) {
    std::vector<std::string> texts = Texts(pList, 0);
    for (size_t i = 0; i < texts.size(); ++i)
      if (texts[i] == pName) return pList->NodeOf(pList->model()->index(static_cast<int>(i), 0));
    return nullptr;
  }
  static void CtrlWheel(QWidget* pTarget, int pDelta) {
    const QPointF at(20, 20);
    QWheelEvent wheel(at, pTarget->mapToGlobal(at), QPoint(), QPoint(0, pDelta), Qt::NoButton, Qt::ControlModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(pTarget, &wheel);
  }
  static std::vector<int32_t> StoredModes() {
    std::vector<int32_t> modes;
    for (const auto& pair : Ref<IEnumerable<TPair<TGUID, int32_t>>>(TKIVVedoZaredGlobalOptions::Instance()->GetThumbnailModes().Get()))
      modes.push_back(pair.Value);
    std::sort(modes.begin(), modes.end());
    return modes;
  }

  TFixtureTree fTree;
  TFixtureTree fCache;
  std::string fSavedCache;
};

} // namespace

TEST_F(ThumbnailsWindow, TheDetailsListShowsAFolderOfPicturesAsTilesZoomsAndRenames) {
  const size_t storedBefore = StoredModes().size();
  {
    auto form = Open();
    ASSERT_TRUE(ShowPictures(*form));
    TVirtualStringTreeEx* details = Details(*form);
    TKivThumbnailToggleButton* toggle = Toggle(details);
    ASSERT_TRUE(toggle);
    EXPECT_TRUE(toggle->isVisible());
    // The top-files list has its own toggle.
    auto* pages = form->findChild<QTabWidget*>("PageControl");
    pages->setCurrentWidget(form->findChild<QWidget*>("TopFilesSheet"));
    auto* topFiles = form->findChild<TVirtualStringTreeEx*>("TopFilesList");
    EXPECT_TRUE(PumpUntil([&] { return Toggle(topFiles) && Toggle(topFiles)->isVisible(); }, 10s));
    pages->setCurrentIndex(0);
    ASSERT_TRUE(PumpUntil([&] { return details->isVisible(); }, 10s));

    toggle->RightButton()->click();
    TVirtualThumbnailView* tiles = Tiles(details);
    ASSERT_TRUE(tiles);
    EXPECT_TRUE(tiles->isVisible());
    EXPECT_EQ(tiles->GetThumbnailMode(), TThumbnailMode::large);
    EXPECT_EQ(tiles->gridSize().width(), TVirtualThumbnailView::CellWidth(TThumbnailMode::large));
    EXPECT_TRUE(toggle->RightButton()->isChecked());
    EXPECT_FALSE(toggle->LeftButton()->isChecked());
    // Cached pictures are shown, a picture the cache lacks is made, a text file gets its type's icon.
    const std::vector<std::pair<std::string, TState>> expected{
        {"red.png", TState::tsPicture}, {"green.png", TState::tsPicture}, {"plain.png", TState::tsPicture}, {"notes.txt", TState::tsIcon}};
    auto states = [&] {
      std::vector<std::pair<std::string, TState>> now;
      for (const auto& [name, state] : expected) now.emplace_back(name, tiles->GetThumbnailState(Row(details, name)));
      return now;
    };
    ASSERT_TRUE(PumpUntil([&] { return states() == expected; }, 20s)) << ::testing::PrintToString(states());
    QImage shown = tiles->viewport()->grab().toImage();
    const QRect red = tiles->TileRect(Row(details, "red.png"));
    const QRect green = tiles->TileRect(Row(details, "green.png"));
    const int middle = 4 + tiles->ThumbnailSize() / 2;
    EXPECT_EQ(QColor(shown.pixel(red.center().x(), red.top() + middle)), QColor(Qt::red));
    EXPECT_EQ(QColor(shown.pixel(green.center().x(), green.top() + middle)), QColor(Qt::green));
    const QRect made = tiles->TileRect(Row(details, "plain.png"));
    EXPECT_EQ(QColor(shown.pixel(made.center().x(), made.top() + middle)), QColor(Qt::blue));
    // What was made went into the cache, for the desktop's other programs too.
    EXPECT_TRUE(fs::exists(TKivThumbnailExtractor::CacheFile(fTree.At("pictures/plain.png"), TKivThumbnailMaker::SizeFolderFor(tiles->ThumbnailSize()).first)));
    std::vector<int32_t> modes = StoredModes();
    EXPECT_EQ(modes.size(), storedBefore + 1);
    EXPECT_NE(std::find(modes.begin(), modes.end(), int32_t(TThumbnailMode::large)), modes.end());

    // Ctrl+wheel: up to the largest tiles and no further, down through every size to the list.
    CtrlWheel(tiles->viewport(), 120);
    EXPECT_TRUE(PumpUntil([&] { return tiles->GetThumbnailMode() == TThumbnailMode::veryLarge; }, 5s));
    CtrlWheel(tiles->viewport(), 120);
    PumpUntil([] { return false; }, 0ms);
    EXPECT_EQ(tiles->GetThumbnailMode(), TThumbnailMode::veryLarge);
    EXPECT_EQ(tiles->gridSize().width(), TVirtualThumbnailView::CellWidth(TThumbnailMode::veryLarge));
    for (TThumbnailMode mode : {TThumbnailMode::large, TThumbnailMode::medium, TThumbnailMode::small, TThumbnailMode::verySmall}) {
      CtrlWheel(tiles->viewport(), -120);
      EXPECT_TRUE(PumpUntil([&] { return tiles->GetThumbnailMode() == mode; }, 5s)) << int(mode);
    }
    CtrlWheel(tiles->viewport(), -120);
    EXPECT_TRUE(PumpUntil([&] { return tiles->GetThumbnailMode() == TThumbnailMode::disabled; }, 5s));
    EXPECT_FALSE(tiles->isVisible());
    // From the list's rows Ctrl+wheel brings the smallest tiles back.
    CtrlWheel(details->viewport(), 120);
    EXPECT_TRUE(PumpUntil([&] { return tiles->isVisible() && tiles->GetThumbnailMode() == TThumbnailMode::verySmall; }, 5s));
    CtrlWheel(tiles->viewport(), 120);
    EXPECT_TRUE(PumpUntil([&] { return tiles->GetThumbnailMode() == TThumbnailMode::small; }, 5s));

    // F2 on a tile opens the rename box on its name; Enter renames the file on disk.
    details->ClearSelection();
    PVirtualNode plain = Row(details, "plain.png");
    details->SetSelected(plain, true);
    details->SetFocusedNode(plain);
    form->activateWindow();
    tiles->setFocus();
    QTest::keyClick(tiles, Qt::Key_F2);
    TRenameCaption* box = tiles->GetRenamer();
    ASSERT_TRUE(box);
    ASSERT_TRUE(PumpUntil([&] { return box->Visible(); }, 5s));
    EXPECT_EQ(box->Edit()->text().toStdString(), "plain.png");
    EXPECT_EQ(box->Edit()->selectedText().toStdString(), "plain");
    box->Edit()->setText("renamed.png");
    QTest::keyClick(box->Edit(), Qt::Key_Return);
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(fTree.At("pictures/renamed.png")); }, 20s));
    EXPECT_FALSE(fs::exists(fTree.At("pictures/plain.png")));
    EXPECT_TRUE(PumpUntil([&] { return Row(details, "renamed.png") != nullptr; }, 20s)) << ::testing::PrintToString(Texts(details, 0));

    // The list's keys act on the tiles' selection: Ctrl+C puts the file on the clipboard.
    details->ClearSelection();
    details->SetSelected(Row(details, "red.png"), true);
    tiles->setFocus();
    // The copy runs as an operation of the engine: the clipboard fills once it has ended.
    QApplication::clipboard()->clear();
    QTest::keyClick(tiles, Qt::Key_C, Qt::ControlModifier);
    const QMimeData* clip = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (clip = QApplication::clipboard()->mimeData()) && clip->hasUrls(); }, 20s));
    EXPECT_EQ(clip->urls().value(0).toLocalFile().toStdString(), fTree.At("pictures/red.png"));

    // With the list's check boxes shown, a click on a tile's box ticks the row and a second click
    // clears it.
    form->Action("DetailsShowCheckboxes")->trigger();
    PVirtualNode tile = Row(details, "green.png");
    ASSERT_TRUE(PumpUntil([&] { return details->model()->index(0, 0).data(Qt::CheckStateRole).isValid(); }, 5s));
    tiles->viewport()->update();
    PumpUntil([] { return false; }, 100ms);
    const QPoint checkBox = tiles->CheckRect(tiles->TileRect(tile)).center();
    QTest::mouseClick(tiles->viewport(), Qt::LeftButton, {}, checkBox);
    EXPECT_EQ(details->GetCheckState(tile), TCheckState::csCheckedNormal);
    QTest::mouseClick(tiles->viewport(), Qt::LeftButton, {}, checkBox);
    EXPECT_EQ(details->GetCheckState(tile), TCheckState::csUncheckedNormal);
    // A click beside the box selects the tile, as before, and ticks nothing.
    QTest::mouseClick(tiles->viewport(), Qt::LeftButton, {}, tiles->TileRect(Row(details, "red.png")).center());
    EXPECT_TRUE(details->IsSelected(Row(details, "red.png")));
    EXPECT_EQ(details->GetCheckState(Row(details, "red.png")), TCheckState::csUncheckedNormal);
    form->Action("DetailsShowCheckboxes")->trigger();
    form->close();
  }
  // The next window shows the list as it was left: small tiles.
  auto form = Open();
  ASSERT_TRUE(ShowPictures(*form));
  TVirtualStringTreeEx* details = Details(*form);
  EXPECT_TRUE(PumpUntil([&] { return Tiles(details) && Tiles(details)->isVisible(); }, 10s));
  ASSERT_TRUE(Tiles(details));
  EXPECT_EQ(Tiles(details)->GetThumbnailMode(), TThumbnailMode::small);
  Toggle(details)->LeftButton()->click();
  EXPECT_FALSE(Tiles(details)->isVisible());
  form->close();
}

// Ctrl+F on the tiles opens the list's filter bar; the tiles show only the rows that pass it.
TEST_F(ThumbnailsWindow, TheFilterBarNarrowsTheTiles) {
  auto form = Open();
  ASSERT_TRUE(ShowPictures(*form));
  TVirtualStringTreeEx* details = Details(*form);
  Toggle(details)->RightButton()->click();
  TVirtualThumbnailView* tiles = Tiles(details);
  ASSERT_TRUE(tiles && tiles->isVisible());
  auto tileCount = [&] { return tiles->model()->rowCount(tiles->rootIndex()); };
  EXPECT_EQ(tileCount(), 4);
  form->activateWindow();
  tiles->setFocus();
  QTest::keyClick(tiles, Qt::Key_F, Qt::ControlModifier);
  auto* bar = form->findChild<QWidget*>("FilterBar");
  ASSERT_TRUE(bar);
  ASSERT_TRUE(PumpUntil([&] { return bar->isVisible(); }, 5s));
  auto* row = dynamic_cast<TMultiFilterPanel*>(bar->findChild<QWidget*>("MultiFilterPanel"));
  ASSERT_TRUE(row);
  QWidget* name = row->GetFilterPanelFromIndex(0);
  ASSERT_TRUE(name);
  QTest::keyClicks(TMultiFilterPanel::InputOf(name), "*.png");
  EXPECT_TRUE(PumpUntil([&] { return tileCount() == 3; }, 20s)) << tileCount();
  EXPECT_TRUE(tiles->isVisible());
  EXPECT_EQ(Row(details, "notes.txt"), nullptr);
  // The tiles of what is left still get their pictures.
  EXPECT_TRUE(PumpUntil([&] { return tiles->GetThumbnailState(Row(details, "red.png")) == TState::tsPicture; }, 20s));
  bar->findChild<QToolButton*>("FilterBarCloseButton")->click();
  EXPECT_TRUE(PumpUntil([&] { return tileCount() == 4; }, 20s));
  Toggle(details)->LeftButton()->click();
  form->close();
}

// A folder's tile takes files dropped from another program or from the tiles themselves as
// copies, whatever the keys held; other tiles, other URLs and a folder onto itself are refused
// and change nothing. The tiles drag their files as a URL list.
TEST_F(ThumbnailsWindow, AFoldersTileTakesDropsAsCopiesAndTheTilesDragTheirFiles) {
  fTree.Dir("drops");
  fTree.Dir("drops/album");
  fTree.File("drops/notes.txt", 700);
  fTree.Dir("elsewhere");
  fTree.File("elsewhere/one.bin", 1000);
  fTree.File("elsewhere/two.bin", 2000);
  auto form = Open();
  ASSERT_TRUE(ShowTopSubFolder(*form, "drops", 2));
  TVirtualStringTreeEx* details = Details(*form);
  Toggle(details)->RightButton()->click();
  TVirtualThumbnailView* tiles = Tiles(details);
  ASSERT_TRUE(tiles && tiles->isVisible());

  auto urls = [&](std::vector<std::string> pPaths) {
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> list;
    for (const std::string& path : pPaths)
      list.push_back(path.find("://") != std::string::npos
                         ? QUrl(QString::fromStdString(path))
                         : QUrl::fromLocalFile(QString::fromStdString(fTree.At(path))));
    data->setUrls(list);
    return data;
  };
  // Enter, move and drop over the middle of a tile, as the system delivers a drag; the drop's answer.
  auto drop = [&](const QMimeData& pData, const std::string& pTile, Qt::KeyboardModifiers pKeys) {
    const QPoint at = tiles->TileRect(Row(details, pTile)).center();
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QDragEnterEvent enter(at, offered, &pData, Qt::LeftButton, pKeys);
    QApplication::sendEvent(tiles->viewport(), &enter);
    QDragMoveEvent move(at, offered, &pData, Qt::LeftButton, pKeys);
    QApplication::sendEvent(tiles->viewport(), &move);
    QDropEvent event(at, offered, &pData, Qt::NoButton, pKeys);
    QApplication::sendEvent(tiles->viewport(), &event);
    return event.isAccepted() ? event.dropAction() : Qt::IgnoreAction;
  };
  const test::TManifest before = test::ManifestOf(fTree.Path());
  auto line = [&](const std::string& pPath) { return before.at(pPath); };

  struct TCase {
    const char* Name;
    std::vector<std::string> Urls;
    std::string Tile;
    Qt::KeyboardModifiers Keys;
    // What the folder holds afterwards beside what it held.
    std::vector<std::pair<std::string, std::string>> Added;
  };
  const std::vector<TCase> cases{
      {"a file of another program",
       {"elsewhere/one.bin"},
       "album",
       Qt::NoModifier,
       {{"drops/album/one.bin", line("elsewhere/one.bin")}}},
      {"Shift, which would move, copies",
       {"elsewhere/two.bin"},
       "album",
       Qt::ShiftModifier,
       {{"drops/album/two.bin", line("elsewhere/two.bin")}}},
      {"Ctrl+Shift, which would link, copies",
       {"drops/notes.txt"},
       "album",
       Qt::ControlModifier | Qt::ShiftModifier,
       {{"drops/album/notes.txt", line("drops/notes.txt")}}},
      {"onto a file's tile", {"elsewhere/one.bin"}, "notes.txt", Qt::NoModifier, {}},
      {"a URL of the web", {"https://example.org/one.bin"}, "album", Qt::NoModifier, {}},
      {"a folder onto itself", {"drops/album"}, "album", Qt::NoModifier, {}},
  };
  test::TManifest expected = before;
  for (const TCase& c : cases) {
    std::unique_ptr<QMimeData> data = urls(c.Urls);
    const Qt::DropAction action = drop(*data, c.Tile, c.Keys);
    EXPECT_EQ(action, c.Added.empty() ? Qt::IgnoreAction : Qt::CopyAction) << c.Name;
    for (const auto& added : c.Added) {
      const auto& path = added.first;
      const auto& entry = added.second;
      expected[path] = entry;
      EXPECT_TRUE(PumpUntil([&] { return test::ManifestLine(fTree.At(path)) == entry; }, 20s))
          << c.Name << ": " << path;
    }
    EXPECT_EQ(test::ManifestOf(fTree.Path()), expected) << c.Name;
  }

  // A drag from the tiles carries the selected files as a URL list, for other programs too.
  details->ClearSelection();
  details->SetSelected(Row(details, "notes.txt"), true);
  std::unique_ptr<QMimeData> dragged(tiles->CreateDragData());
  ASSERT_TRUE(dragged);
  EXPECT_TRUE(dragged->hasFormat("text/uri-list"));
  ASSERT_EQ(dragged->urls().size(), 1);
  EXPECT_EQ(dragged->urls().front().toLocalFile().toStdString(), fTree.At("drops/notes.txt"));
  // Dropped on the folder's tile it is copied there once more, under a free name.
  EXPECT_EQ(drop(*dragged, "album", Qt::NoModifier), Qt::CopyAction);
  EXPECT_TRUE(PumpUntil([&] { return test::ManifestOf(fTree.At("drops/album")).size() == 4; }, 20s));
  // The source stays as it was.
  EXPECT_EQ(test::ManifestLine(fTree.At("drops/notes.txt")), line("drops/notes.txt"));
  // In restricted mode nothing is dragged.
  TGlobalOptions::Instance()->SetRestrictedMode(true);
  EXPECT_FALSE(std::unique_ptr<QMimeData>(tiles->CreateDragData()));
  TGlobalOptions::Instance()->SetRestrictedMode(false);
  Toggle(details)->LeftButton()->click();
  form->close();
}

// A picture of the tiles at 1280x720; run by docs/screenshot-thumbnails.sh.
TEST_F(ThumbnailsWindow, Screenshots) {
  const char* dir = std::getenv("KIV_SCREENSHOT_DIR");
  if (!dir || QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "set KIV_SCREENSHOT_DIR and run under Xvfb";
  auto form = Open();
  form->move(0, 0);
  ASSERT_TRUE(ShowPictures(*form));
  TVirtualStringTreeEx* details = Details(*form);
  Toggle(details)->RightButton()->click();
  TVirtualThumbnailView* tiles = Tiles(details);
  ASSERT_TRUE(tiles);
  ASSERT_TRUE(PumpUntil([&] { return tiles->GetThumbnailState(Row(details, "red.png")) == TState::tsPicture; }, 20s));
  details->SetSelected(Row(details, "green.png"), true);
  PumpUntil([] { return false; }, 700ms);
  EXPECT_TRUE(form->grab().save(QString::fromStdString(std::string(dir) + "/thumbnails-details.png")));
  // The filter bar over the tiles, narrowed to the pictures.
  form->activateWindow();
  tiles->setFocus();
  QTest::keyClick(tiles, Qt::Key_F, Qt::ControlModifier);
  auto* bar = form->findChild<QWidget*>("FilterBar");
  ASSERT_TRUE(bar);
  auto* row = dynamic_cast<TMultiFilterPanel*>(bar->findChild<QWidget*>("MultiFilterPanel"));
  ASSERT_TRUE(row && row->GetFilterPanelFromIndex(0));
  QTest::keyClicks(TMultiFilterPanel::InputOf(row->GetFilterPanelFromIndex(0)), "*.png");
  ASSERT_TRUE(PumpUntil([&] { return tiles->model()->rowCount(tiles->rootIndex()) == 3; }, 20s));
  details->SetSelected(Row(details, "green.png"), true);
  PumpUntil([] { return false; }, 700ms);
  EXPECT_TRUE(form->grab().save(QString::fromStdString(std::string(dir) + "/filter-bar-thumbnails.png")));
  bar->findChild<QToolButton*>("FilterBarCloseButton")->click();
  Toggle(details)->LeftButton()->click();
  form->close();
}
