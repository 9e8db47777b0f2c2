#include "model/Kiv.PathNavigationList.h"
#include "model/Kiv.StyleSettings.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

std::vector<std::string> Items(const TPathNavigationList& pList) {
  std::vector<std::string> r;
  for (int32_t i = 0; i < pList.GetCount(); ++i) r.push_back(pList.GetItem(i));
  return r;
}

TEST(PathNavigationList, RepeatedVisitsAreNotRecorded) {
  TPathNavigationList list;
  list.Add("/data/a");
  list.Add("/data/a/");
  list.Add("");
  list.Add("C:\\Data");
  list.Add("c:\\data\\");
  list.Add("/data/A"); // local paths keep their case
  EXPECT_EQ((std::vector<std::string>{"/data/a", "C:\\Data", "/data/A"}), Items(list));
  EXPECT_EQ(2, list.GetNavigationIndex());
}

TEST(PathNavigationList, GoingBackAndAddingDropsTheForwardHistory) {
  TPathNavigationList list;
  for (const char* p : {"/1", "/2", "/3", "/4"}) list.Add(p);
  EXPECT_FALSE(list.CanNavigate(true));
  EXPECT_EQ("/3", list.Navigate(false));
  list.Add("/3"); // the selection change of the step itself
  EXPECT_EQ("/2", list.Navigate(false));
  list.Add("/2");
  list.Add("/new");
  EXPECT_EQ((std::vector<std::string>{"/1", "/2", "/new"}), Items(list));
  EXPECT_FALSE(list.CanNavigate(true));
  EXPECT_EQ("", list.Navigate(true));
  EXPECT_EQ(2, list.GetNavigationIndex());
}

TEST(PathNavigationList, NavigatorSkipsRejectedPaths) {
  TPathNavigationList list;
  for (const char* p : {"/1", "/gone", "/3"}) list.Add(p);
  std::vector<std::string> asked;
  EXPECT_TRUE(list.Navigate([&](const std::string& p) { asked.push_back(p); return p != "/gone"; }, false));
  EXPECT_EQ((std::vector<std::string>{"/gone", "/1"}), asked);
  EXPECT_EQ(0, list.GetNavigationIndex());
  list.Add("/1");

  EXPECT_FALSE(list.Navigate([](const std::string&) { return false; }, true));
  EXPECT_EQ(2, list.GetNavigationIndex());
  // Nothing was shown, so the next visit is a real one.
  list.Add("/visit");
  EXPECT_EQ(4, list.GetCount());
}

TEST(PathNavigationList, RemoveMovesThePositionWithTheEntries) {
  TPathNavigationList list;
  for (const char* p : {"/a/1", "/a/2", "/b", "/a/3"}) list.Add(p);
  list.Navigate(false);
  list.Navigate(false);
  list.Add("/a/2");
  ASSERT_EQ(1, list.GetNavigationIndex());
  list.Remove("/a");
  EXPECT_EQ((std::vector<std::string>{"/b"}), Items(list));
  EXPECT_EQ(-1, list.GetNavigationIndex());
  EXPECT_TRUE(list.CanNavigate(true));
  EXPECT_EQ("/b", list.Navigate(true));

  TPathNavigationList windows;
  for (const char* p : {"C:\\Data\\x", "/c:/data"}) windows.Add(p);
  windows.Remove("c:\\data");
  EXPECT_EQ((std::vector<std::string>{"/c:/data"}), Items(windows));
}

TEST(PathNavigationList, HintsNameTheTarget) {
  TPathNavigationList list;
  EXPECT_EQ("Navigation in this direction is not possible", list.GetNavigationHint(false));
  const std::string longPath = "/home/someone/projects/a-rather-long-name/subfolder/";
  for (std::string p : {std::string("C:\\"), longPath, longPath + "*.*", std::string("/short")}) list.Add(p);
  EXPECT_EQ("Back to \"[Files]\"", list.GetNavigationHint(false));
  list.Navigate(false);
  list.Add(longPath + "*.*");
  EXPECT_EQ("Back to \"subfolder\"", list.GetNavigationHint(false));
  EXPECT_EQ("Forward to \"/short\"", list.GetNavigationHint(true));
  list.Navigate(false);
  list.Add(longPath);
  EXPECT_EQ("Back to \"C:\\\"", list.GetNavigationHint(false));
}

class TFakeCanvas : public IStyleCanvas {
public:
  TColor Font = 0x123456, Brush = 0x654321;
  TFontStyles Style{TFontStyle::fsItalic};
  TColor GetFontColor() const override { return Font; }
  void SetFontColor(TColor c) override { Font = c; }
  TFontStyles GetFontStyle() const override { return Style; }
  void SetFontStyle(TFontStyles s) override { Style = s; }
  TColor GetBrushColor() const override { return Brush; }
  void SetBrushColor(TColor c) override { Brush = c; }
};

TEST(StyleSettings, FromCanvasKeepsSystemSelectionColours) {
  TFakeCanvas canvas;
  TCustomStyleSettings s = TCustomStyleSettings::CreateFromCanvas(&canvas);
  EXPECT_EQ(0x123456, s.FontColor);
  EXPECT_EQ(TFontStyles{TFontStyle::fsItalic}, s.FontStyleSelected);
  EXPECT_EQ(clWindow, s.FontColorSelected);
  EXPECT_EQ(clHighlight, s.BackGroundColorSelected);
  EXPECT_EQ(clGrayText, s.FontColorTextHint);

  TCustomStyleSettings plain = TCustomStyleSettings::CreateFromCanvas(nullptr);
  plain.ApplyToCanvas(canvas);
  EXPECT_EQ(clBlack, canvas.Font);
  EXPECT_EQ(clWhite, canvas.Brush);
  EXPECT_TRUE(canvas.Style.IsEmpty());
  EXPECT_EQ(clWindow, plain.FontColorSelected);
}

} // namespace
} // namespace kiv
