/*
 * Pins down the small value types of the treemap: sort order, reset state, flags, colour tables,
 * colour arithmetic and the lighting settings. Each test builds its own objects and shares no
 * state with the others, so they can run in any order. Many expectations are exact numbers, so a
 * change to a default, a range or a rounding step shows up here.
 */
#include "charts/Kiv.Treemap.Types.h"

#include "lib/core/Kiv.Exceptions.h"

#include <gtest/gtest.h>

using namespace kiv;

namespace {

TSortArrayElement Element(int64_t pValue, std::string pCaption) {
  TSortArrayElement e;
  e.Data.Value = pValue;
  e.Data.Caption = std::move(pCaption);
  return e;
}

// Has no behaviour of its own: it only gives the test an object whose address can be compared
// after Initialize.
class TToken : public TInterfacedObject {};

} // namespace

TEST(TreemapTypes, CompareOrdersByValueThenCaptionIgnoringCase) {
  struct TCase {
    int64_t a;
    const char* ca;
    int64_t b;
    const char* cb;
    // 1 means that the first element comes before the second, -1 that it comes after; 10 against 5
    // gives 1 because larger values lead.
    int32_t expected;
  };
  const TCase cases[] = {
      {10, "x", 5, "x", 1},      {5, "x", 10, "x", -1},       // larger values first
      {7, "alpha", 7, "Beta", 1}, {7, "beta", 7, "ALPHA", -1}, // equal values: ascending caption, case ignored
      {7, "Same", 7, "sAME", 0},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(Element(c.a, c.ca).Compare(Element(c.b, c.cb)), c.expected) << c.ca << " vs " << c.cb;
  TSortArrayElement self = Element(3, "self");
  EXPECT_EQ(self.Compare(self), 0);
}

TEST(TreemapTypes, InitializeKeepsTheDataSourcesReference) {
  TTreemapItem item;
  item.Value = 5;
  item.Caption = "c";
  item.HasChildren = true;
  item.ID = 9;
  item.Color = 0x123456;
  item.BrushStyle = TBrushStyle::bsCross;
  item.BrushBkColor = 0x654321;
  Ref<TToken> token = Make<TToken>();
  item.InterfaceReference = Ref<IInterface>(token.Get());
  item.Initialize();
  EXPECT_EQ(item.Value, 0);
  EXPECT_EQ(item.Caption, "");
  EXPECT_FALSE(item.HasChildren);
  EXPECT_EQ(item.ID, -2);
  EXPECT_EQ(item.Color, 0);
  EXPECT_EQ(item.BrushStyle, TBrushStyle::bsSolid);
  EXPECT_EQ(item.BrushBkColor, 0);
  EXPECT_EQ(item.InterfaceReference.Get(), static_cast<IInterface*>(token.Get()));

  THintData hint;
  hint.ParentID = 4;
  hint.Index = 2;
  hint.HintPath = "\\a";
  hint.Layer = 3;
  hint.HierarchyRects.push_back(TRect{0, 0, 1, 1});
  hint.Initialize();
  EXPECT_EQ(hint.ParentID, 0);
  EXPECT_EQ(hint.Index, -1);
  EXPECT_EQ(hint.HintPath, "");
  EXPECT_EQ(hint.Layer, 0);
  EXPECT_TRUE(hint.HierarchyRects.empty());
  EXPECT_EQ(hint.TreemapItem.ID, -2);
}

TEST(TreemapTypes, SetTreemapFlagReportsOnlyChanges) {
  TTreemapFlags flags = DefaultTreemapFlags;
  EXPECT_FALSE(SetTreemapFlag(flags, TTreemapFlag::tmfShowRoot, true));
  EXPECT_EQ(flags, DefaultTreemapFlags);
  EXPECT_TRUE(SetTreemapFlag(flags, TTreemapFlag::tmfShowRoot, false));
  // 0x1943E has nine bits set: the ten flags of the starting set, listed below, less tmfShowRoot.
  EXPECT_EQ(flags.Bits(), 0x1943Eu);
  EXPECT_TRUE(SetTreemapFlag(flags, TTreemapFlag::tmfTerminateOutdatedWorker, true));
  EXPECT_EQ(flags.Bits(), 0x1943Eu | (1u << 18));
  // The starting set names exactly these flags.
  const TTreemapFlags named{TTreemapFlag::tmfShowRoot,          TTreemapFlag::tmfShowLeafCaptions,
                            TTreemapFlag::tmfShowNonLeafCaptions, TTreemapFlag::tmfHighlightCellBorders,
                            TTreemapFlag::tmfParents,           TTreemapFlag::tmfShowLeafs,
                            TTreemapFlag::tmfCacheInvalid,      TTreemapFlag::tmfShowHint,
                            TTreemapFlag::tmfKeepOrientation,   TTreemapFlag::tmfPaintConcurrent};
  EXPECT_EQ(named, DefaultTreemapFlags);
}

TEST(TreemapTypes, ColourSchemes) {
  using S = TTreemapColorScheme;
  EXPECT_EQ(TTreemapColorSchemeHelper::GetCaption(S::DefaultV7), "Default (Blue)");
  EXPECT_EQ(TTreemapColorSchemeHelper::GetCaption(S::Default), "Default (Blue)");
  EXPECT_EQ(TTreemapColorSchemeHelper::GetColors(S::DefaultV7), TTreemapColorSchemeHelper::GetColors(S::Default));
  struct TCase {
    S scheme;
    const char* caption;
    size_t count;
    TColor first, last;
  };
  const TCase cases[] = {
      {S::Default, "Default (Blue)", 10, TTreemapColors::RGB(49, 124, 240), TTreemapColors::RGB(193, 255, 240)},
      {S::DefaultV5, "Red theme", 16, TTreemapColors::RGB(212, 78, 78), TTreemapColors::RGB(255, 251, 240)},
      {S::DefaultV6, "Dark turquoise", 16, TTreemapColors::RGB(71, 41, 167), TTreemapColors::RGB(255, 144, 0)},
      {S::HighContrast, "High contrast", 8, TTreemapColors::RGB(235, 122, 122), TTreemapColors::RGB(235, 122, 207)},
      {S::GrayTones, "Gray tones", 10, TTreemapColors::RGB(73, 73, 73), TTreemapColors::RGB(208, 208, 208)},
      {S::TouchUI, "Dark blue", 10, TTreemapColors::RGB(18, 44, 83), TTreemapColors::RGB(143, 184, 249)},
  };
  for (const TCase& c : cases) {
    auto colors = TTreemapColorSchemeHelper::GetColors(c.scheme);
    EXPECT_EQ(TTreemapColorSchemeHelper::GetCaption(c.scheme), c.caption);
    // An assertion that ends the test, because front and back must not be read from an empty list.
    ASSERT_EQ(colors.size(), c.count) << c.caption;
    EXPECT_EQ(colors.front(), c.first) << c.caption;
    EXPECT_EQ(colors.back(), c.last) << c.caption;
    // 0x00BBGGRR
    EXPECT_EQ(TTreemapColors::Red(colors.front()), TTreemapColors::Red(c.first));
  }
  // The cushion colours do not follow the scheme: all three give 16 entries with the same first
  // and last colour.
  for (S s : {S::Default, S::DefaultV6, S::TouchUI}) {
    auto cushion = TTreemapColorSchemeHelper::GetCushionColors(s);
    ASSERT_EQ(cushion.size(), 16u);
    EXPECT_EQ(cushion.front(), TTreemapColors::RGB(0, 38, 255));
    EXPECT_EQ(cushion.back(), TTreemapColors::RGB(255, 255, 255));
  }
  // Red lies in the lowest byte: 1, 2, 3 gives 0x03 for blue, 0x02 for green and 0x01 for red.
  EXPECT_EQ(TTreemapColors::RGB(1, 2, 3), 0x030201);
}

TEST(TreemapTypes, ColourListWrapsAroundAndRefusesReadsWhenEmpty) {
  TTreemapColorList list({1, 2, 3});
  EXPECT_EQ(list[0], 1);
  // Index 4 in a list of three wraps to 4 mod 3 = 1, which holds 2.
  EXPECT_EQ(list[4], 2);
  // Index -2 reads position 2, which holds 3; counted back from the end it would be position 1 and
  // give 2.
  EXPECT_EQ(list[-2], 3);
  TTreemapColorList empty;
  // The exception is caught by hand so that its message can be checked as well; FAIL leaves the
  // test at once.
  try {
    (void)empty[0];
    FAIL() << "an empty list was read";
  } catch (const EArgumentOutOfRangeException& e) {
    EXPECT_NE(std::string(e.what()).find(" is empty"), std::string::npos);
  }
}

TEST(TreemapTypes, ReducedColourMovesTowardsContrast) {
  // Grey value 160 is still dark; 161 is light.
  EXPECT_TRUE(TTreemapColors::IsDark(TTreemapColors::RGB(160, 160, 160)));
  EXPECT_FALSE(TTreemapColors::IsDark(TTreemapColors::RGB(161, 161, 161)));
  // The step is the share of 255, rounded: 0.12 * 255 = 30.6 gives 31, added because the colour is
  // dark. 10 and 20 become 41 and 51, and 250 stops at 255.
  EXPECT_EQ(TTreemapColors::GetReducedColor(TTreemapColors::RGB(10, 20, 250), 0.12), TTreemapColors::RGB(41, 51, 255));
  // A light colour loses the step instead: 0.1 * 255 = 25.5 gives 26, so 200 becomes 174 and 20
  // stops at 0.
  EXPECT_EQ(TTreemapColors::GetReducedColor(TTreemapColors::RGB(200, 200, 20), 0.1), TTreemapColors::RGB(174, 174, 0));
}

TEST(TreemapTypes, PhongPropertiesHoldRangesAndNotifyOnlyOnChange) {
  Ref<TPhongProperties> p = Make<TPhongProperties>();
  EXPECT_EQ(p->GetPhongLightVectorZ(), 1.0f);
  EXPECT_EQ(p->GetPhongViewVectorZ(), 1.0f);
  EXPECT_EQ(p->GetPhongDiffuseCoeff(), 20);
  EXPECT_EQ(p->GetPhongAmbientCoeff(), 35);
  EXPECT_EQ(p->GetPhongSpecularCoeff(), 45);
  EXPECT_EQ(p->GetPhongShininess(), 3);
  EXPECT_EQ(p->GetPhongDiffuseColorR(), 1);
  EXPECT_EQ(p->GetPhongDiffuseColorG(), 0);
  EXPECT_EQ(p->GetPhongSpecularColorB(), 1);
  EXPECT_TRUE(p->GetPhongDifferentLayerColors());

  int changes = 0;
  TPhongProperties* sender = nullptr;
  p->SetOnChange([&](TPhongProperties* s) {
    ++changes;
    sender = s;
  });
  // A value out of range is held at the nearest bound: 5 becomes 1 here and -3 becomes 0 below.
  // Either still counts as a change, since the held value differs from the one before.
  p->SetPhongLightVectorX(5);
  EXPECT_EQ(p->GetPhongLightVectorX(), 1.0f);
  p->SetPhongAmbientCoeff(-3);
  EXPECT_EQ(p->GetPhongAmbientCoeff(), 0);
  p->SetPhongShininess(1000);
  EXPECT_EQ(p->GetPhongShininess(), 1000);
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(sender, p.Get());
  // Setting the values already held must not call the handler, so the count stays at 3.
  p->SetPhongShininess(1000);
  p->SetPhongAmbientCoeff(0);
  p->SetPhongDifferentLayerColors(true);
  EXPECT_EQ(changes, 3);

  Ref<TPhongProperties> other = Make<TPhongProperties>();
  other->SetPhongLightVectorY(-0.5f);
  other->SetPhongDiffuseCoeff(90);
  p->Assign(*other);
  // X was 1 and is 0 now, yet the count below is still 3: Assign does not report the change.
  EXPECT_EQ(p->GetPhongLightVectorX(), 0.0f);
  EXPECT_EQ(p->GetPhongLightVectorY(), -0.5f);
  EXPECT_EQ(p->GetPhongDiffuseCoeff(), 20); // only the light vector is copied
  EXPECT_EQ(changes, 3);
}
