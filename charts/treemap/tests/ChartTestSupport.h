// A small element tree that feeds a treemap control, and helpers that render a control offscreen.
#pragma once

#include "lib/core/Kiv.MainThread.h"
#include "testsupport/Kiv.Test.Treemap.h"
#include "charts/treemap/Kiv.UI.Treemap.Chart.h"
#include "charts/Kiv.UI.Treemap.Worker.h"

#include <QCoreApplication>
#include <QFont>
#include <QImage>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace kiv::treemap_test {

// Read-only once attached, so jobs may read it from workers. The root has ID 1.
class TChartTree {
public:
  struct TNode {
    std::string Caption;
    int64_t Value = 0;
    TColor Color = -1; // -1: the layer colour
    std::vector<TTreemapElementID> Children;
  };

  explicit TChartTree(int64_t pRootValue, std::string pCaption = "root") {
    fNodes.push_back({});
    fNodes.push_back({std::move(pCaption), pRootValue, -1, {}});
  }
  TTreemapElementID Add(TTreemapElementID pParent, std::string pCaption, int64_t pValue, TColor pColor = -1) {
    fNodes.push_back({std::move(pCaption), pValue, pColor, {}});
    const auto id = static_cast<TTreemapElementID>(fNodes.size() - 1);
    fNodes[static_cast<size_t>(pParent)].Children.push_back(id);
    return id;
  }
  const TNode& Node(TTreemapElementID id) const { return fNodes[static_cast<size_t>(id)]; }

  void Fill(TTreemapElementID pParent, int32_t pIndex, TTreemapItem& pData) const {
    const TTreemapElementID id = pIndex == -1 ? 1 : Node(pParent).Children[static_cast<size_t>(pIndex)];
    const TNode& n = Node(id);
    pData.Value = n.Value;
    pData.Caption = n.Caption;
    pData.HasChildren = !n.Children.empty();
    pData.ID = id;
    if (n.Color != -1) pData.Color = n.Color;
  }
  void Attach(TCustomTreemapChart& pChart) const {
    pChart.OnGetChildData = [this](void*, TTreemapElementID pParent, int32_t pIndex, TTreemapElementID,
                                   ITreeMapWorkItem*, TTreemapItem& pData) { Fill(pParent, pIndex, pData); };
    pChart.OnGetChildCount = [this](void*, TTreemapElementID pParent, ITreeMapWorkItem*, int32_t& pCount) {
      pCount = static_cast<int32_t>(Node(pParent).Children.size());
    };
  }

private:
  std::vector<TNode> fNodes;
};

// Flat cells without frames, paddings or captions: each cell is one colour.
inline void PlainLook(TCustomTreemapChart& c) {
  c.setFont(TestFont());
  c.SetPaintAlgorithm(TPaintAlgorithm::paStandard);
  c.SetPadding(0);
  c.SetLayerDependentPadding(0);
  c.SetBorder(0);
  c.SetBevelWidth(0);
  c.SetShowLeafCaptions(false);
  c.SetShowNonLeafCaptions(false);
  c.SetHighlightCellBorders(false);
}

// Waits until every job the control started has been taken over (or dropped, once disposed).
inline bool WaitForJobs(TCustomTreemapChart& c) {
  return TMainThreadQueue::PumpUntil(
      [&] {
        QCoreApplication::processEvents();
        return c.LatestLogicalTime() == c.CurrentLogicalTime();
      },
      std::chrono::seconds(30));
}

// Paints (which starts a job when the picture is outdated), waits for it and grabs the picture.
inline QImage Render(TCustomTreemapChart& c) {
  (void)c.grab();
  EXPECT_TRUE(WaitForJobs(c));
  EXPECT_FALSE(c.CacheInvalid());
  return c.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace kiv::treemap_test
