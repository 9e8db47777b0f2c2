// A fixed sample tree of 47 nodes served to treemap jobs, so a control shows a picture without a
// data source.
#pragma once

#include "charts/Kiv.Treemap.Types.h"

#include <memory>
#include <string>
#include <vector>

namespace kiv {

class TSampleData {
public:
  TSampleData(int32_t pID, int32_t pSize, int32_t pChilds, int32_t pChildStartIndex, std::string pCaption)
      : fID(pID), fSize(pSize), fChilds(pChilds), fCaption(std::move(pCaption)), fChildStartIndex(pChildStartIndex),
        fHasChildren(pChilds > 0) {}

  int32_t ID() const noexcept { return fID; }
  int32_t Size() const noexcept { return fSize; }
  int32_t Childs() const noexcept { return fChilds; }
  void SetChilds(int32_t pValue) noexcept { fChilds = pValue; }
  const std::string& Caption() const noexcept { return fCaption; }
  int32_t ChildStartIndex() const noexcept { return fChildStartIndex; }
  int32_t ImageIndex() const noexcept { return 1; }
  bool HasChildren() const noexcept { return fHasChildren; }

private:
  int32_t fID, fSize, fChilds;
  std::string fCaption;
  int32_t fChildStartIndex;
  bool fHasChildren;
};

// The element ID handed to the treemap is a node's position in the table; the root is 0.
class TInitSampleData {
public:
  TInitSampleData();

  // The three handlers of a job's data events.
  void GetSampleData(void* Sender, TTreemapElementID ParentID, int32_t Index, TTreemapElementID PreviousElementID,
                     ITreeMapWorkItem* pWorkItem, TTreemapItem& TreemapData) const;
  void GetSampleChildCount(void* Sender, TTreemapElementID ParentID, ITreeMapWorkItem* pWorkItem,
                           int32_t& ChildCount) const;
  void GetSampleImageIndex(void* Sender, const TTreemapItem& pTreemapData, ITreeMapWorkItem* pWorkItem,
                           int32_t& pImageIndex) const;

  int32_t Count() const noexcept { return static_cast<int32_t>(fData.size()); }
  const TSampleData& Node(int32_t pPosition) const { return *fData.at(static_cast<size_t>(pPosition)); }

  // The process-wide instance a control in design state creates once.
  static TInitSampleData* Instance();
  static TInitSampleData& EnsureInstance();
  static void FreeInstance();

private:
  const TSampleData* Find(TTreemapElementID pPosition) const;
  std::vector<std::unique_ptr<TSampleData>> fData;
};

} // namespace kiv
