// A small element tree serving a treemap job through its data events, and job set-ups.
#pragma once

#include "charts/Kiv.UI.Treemap.Worker.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace kiv::treemap_test {

// Keeps its nodes in one vector where a node's ID is its index, so a lookup needs no search. The
// handlers that Attach installs read the nodes on demand and record what was asked for, which lets
// a test check how a job fetched its data.
class TTestTree {
public:
  struct TNode {
    std::string Caption;
    int64_t Value = 0;
    bool HasChildren = false;
    TColor Color = -1; // -1: keep the layer colour
    std::vector<TTreemapElementID> Children;
  };

  // The root has ID 1.
  explicit TTestTree(int64_t pRootValue, std::string pCaption = "root") {
    // Index 0 is a filler, so the root lands at index 1 and the first Add returns 2.
    fNodes.push_back({});
    fNodes.push_back({std::move(pCaption), pRootValue, false, -1, {}});
  }
  TTreemapElementID Add(TTreemapElementID pParent, std::string pCaption, int64_t pValue, TColor pColor = -1) {
    fNodes.push_back({std::move(pCaption), pValue, false, pColor, {}});
    TTreemapElementID id = static_cast<TTreemapElementID>(fNodes.size() - 1);
    // Children are kept as IDs and not as pointers, because push_back may move the nodes.
    fNodes[static_cast<size_t>(pParent)].Children.push_back(id);
    fNodes[static_cast<size_t>(pParent)].HasChildren = true;
    return id;
  }
  // Values a list of leaves under a parent.
  void AddLeaves(TTreemapElementID pParent, const std::vector<int64_t>& pValues, const std::string& pPrefix = "c") {
    for (size_t i = 0; i < pValues.size(); ++i) Add(pParent, pPrefix + std::to_string(i), pValues[i]);
  }
  // The reference holds until the next Add, which may move the vector's storage. The ID is not
  // range-checked.
  TNode& Node(TTreemapElementID id) { return fNodes[static_cast<size_t>(id)]; }

  // The handlers capture this tree's address, so the tree must outlive the job's use of them.
  void Attach(TTreemapWorkItem& pJob) {
    pJob.SetOnGetChildData([this](void*, TTreemapElementID parent, int32_t index, TTreemapElementID previous,
                                  ITreeMapWorkItem*, TTreemapItem& data) {
      // Index -1 asks for the root itself and leaves the parent unread; other indexes count from 0
      // within the parent's Children.
      TTreemapElementID id = index == -1 ? 1 : fNodes[static_cast<size_t>(parent)].Children[static_cast<size_t>(index)];
      Previous.push_back(previous);
      const TNode& n = fNodes[static_cast<size_t>(id)];
      data.Value = n.Value;
      data.Caption = n.Caption;
      data.HasChildren = n.HasChildren;
      data.ID = id;
      if (n.Color != -1) data.Color = n.Color;
      ++Fetches;
      // Runs last, so the hook sees Fetches with this fetch already counted: 2 during the second
      // one.
      if (OnFetch) OnFetch(id);
    });
    pJob.SetOnGetChildCount([this](void*, TTreemapElementID parent, ITreeMapWorkItem*, int32_t& count) {
      count = static_cast<int32_t>(fNodes[static_cast<size_t>(parent)].Children.size());
    });
  }

  std::atomic<int32_t> Fetches{0};
  std::vector<TTreemapElementID> Previous;
  std::function<void(TTreemapElementID)> OnFetch;

private:
  std::vector<TNode> fNodes;
};

// A size in pixels, unlike one in points, does not vary with the screen's resolution.
inline QFont TestFont() {
  QFont f("DejaVu Sans");
  f.setPixelSize(11);
  return f;
}

// A job over the rectangle (0, 0, w, h) with the bare geometry: no frames, paddings or bevels.
inline Ref<TTreemapWorkItem> NewLayoutJob(TTestTree& pTree, int32_t w, int32_t h,
                                          TTreemapFlags pFlags = {TTreemapFlag::tmfShowLeafs}) {
  Ref<TTreemapWorkItem> job = Make<TTreemapWorkItem>();
  pTree.Attach(*job);
  job->SetZoomRect(TRect{0, 0, w, h});
  job->SetClientRect(TRect{0, 0, w, h});
  job->SetFlags(pFlags);
  job->SetPaintAlgorithm(TPaintAlgorithm::paStandard);
  job->SetPadding(0);
  job->SetLayerDependentPadding(0);
  job->SetBorder(0);
  job->SetBevelWidth(0);
  job->SetFont(TestFont());
  job->SetColors(TTreemapColorList(TTreemapColorSchemeHelper::GetColors(TTreemapColorScheme::Default)));
  return job;
}

// Rounds the edges and not the width, so neighbours keep a common edge. Two elements 10.4 wide at
// 0 and 10.4 span 0 to 10 and 10 to 21.
inline TRect RectOf(const TSortArrayElement& e) {
  return TRect{RoundInt(e.X), RoundInt(e.Y), RoundInt(e.X + e.Width), RoundInt(e.Y + e.Height)};
}

// Searches depth first and returns the first match, parents before their children; of several
// equal captions the earliest in that order wins. The pointer refers into pRoot's tree, and null
// means not found.
inline const TSortArrayElement* FindElement(const TSortArrayElement& pRoot, const std::string& pCaption) {
  if (pRoot.Data.Caption == pCaption) return &pRoot;
  for (const TSortArrayElement& c : pRoot.Children)
    if (const TSortArrayElement* f = FindElement(c, pCaption)) return f;
  return nullptr;
}

// Drops the alpha byte, so the result compares directly with Rgb().
inline uint32_t PixelAt(const QImage& pImage, int x, int y) { return pImage.pixel(x, y) & 0xFFFFFFu; }
// Red goes into the high byte: parts 0x12, 0x34 and 0x56 give 0x123456.
inline uint32_t Rgb(TColor c) {
  return (uint32_t(TTreemapColors::Red(c)) << 16) | (uint32_t(TTreemapColors::Green(c)) << 8) | uint32_t(TTreemapColors::Blue(c));
}

} // namespace kiv::treemap_test
