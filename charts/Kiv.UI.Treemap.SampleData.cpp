/*
 * Serves a fixed sample tree to a treemap job. The constructor turns a flat table into nodes, and
 * the handlers answer a job's questions by position in that table: a child's position is its
 * parent's start index plus the child's index. One shared instance is created on demand, with its
 * pointer guarded by a lock, and is freed at program end.
 */
#include "charts/Kiv.UI.Treemap.SampleData.h"

#include <mutex>

namespace kiv {

namespace {

// A node's children are the Childs rows from ChildStartIndex on: row 0 owns rows 1 to 10, row 1
// owns rows 11 and 12.
struct TRow {
  int32_t ID, Size, Childs, ChildStartIndex;
  const char* Caption;
};

// Row order matters: inserting or moving a row breaks the start indexes. The first column is not
// used for lookups.
constexpr TRow kSample[] = {
    {0, 800, 10, 1, "directory"}, {1, 400, 2, 11, "directory"}, {24, 50, 0, 0, ".exe"},
    {25, 50, 0, 0, ".dll"},       {26, 50, 2, 13, "directory"}, {29, 150, 4, 15, "directory"},
    {42, 30, 0, 0, ".mp3"},       {43, 20, 0, 0, ".exe"},       {44, 10, 0, 0, ".dpr"},
    {45, 15, 0, 0, ".res"},       {46, 25, 0, 0, ".dll"},       {2, 100, 2, 19, "directory"},
    {5, 300, 2, 21, "directory"}, {27, 25, 0, 0, ".pas"},       {28, 25, 0, 0, ".res"},
    {30, 20, 0, 0, ".xml"},       {31, 70, 8, 23, "directory"}, {40, 30, 0, 0, ".lib"},
    {41, 30, 0, 0, ".vcd"},       {3, 30, 0, 0, ".mp3"},        {4, 70, 0, 0, ".exe"},
    {6, 150, 0, 0, ".txt"},       {7, 150, 9, 31, "directory"}, {32, 5, 0, 0, ".dpr"},
    {33, 3, 0, 0, ".gif"},        {34, 4, 0, 0, ".tiff"},       {35, 3, 0, 0, ".jpg"},
    {36, 30, 0, 0, ".bmp"},       {37, 10, 0, 0, ".png"},       {38, 2, 0, 0, ".vcd"},
    {39, 13, 0, 0, ".avi"},       {8, 5, 0, 0, ".dll"},         {9, 10, 0, 0, ".xml"},
    {10, 3, 0, 0, ".mp3"},        {11, 40, 7, 40, "directory"}, {19, 30, 0, 0, ".exe"},
    {20, 2, 0, 0, ".res"},        {21, 1, 0, 0, ".dpr"},        {22, 4, 0, 0, ".sys"},
    {23, 55, 0, 0, ".vcd"},       {12, 1, 0, 0, ".txt"},        {13, 2, 0, 0, ".dpr"},
    {14, 10, 0, 0, ".res"},       {15, 3, 0, 0, ".avi"},        {16, 4, 0, 0, ".mp3"},
    {17, 15, 0, 0, ".bmp"},       {18, 5, 0, 0, ".jpg"},
};

// Guards the pointer only; a reference from EnsureInstance dangles after FreeInstance.
std::mutex gInstanceLock;
TInitSampleData* gInstance = nullptr;

// Frees the instance when the program ends.
struct TInstanceKeeper {
  // The keeper is declared after the lock and so destroyed before it, which lets FreeInstance
  // still take the lock.
  ~TInstanceKeeper() { TInitSampleData::FreeInstance(); }
} gKeeper;

} // namespace

TInitSampleData::TInitSampleData() {
  fData.reserve(std::size(kSample));
  for (const TRow& r : kSample)
    fData.push_back(std::make_unique<TSampleData>(r.ID, r.Size, r.Childs, r.ChildStartIndex, r.Caption));
}

const TSampleData* TInitSampleData::Find(TTreemapElementID pPosition) const {
  return pPosition >= 0 && pPosition < Count() ? fData[static_cast<size_t>(pPosition)].get() : nullptr;
}

void TInitSampleData::GetSampleData(void*, TTreemapElementID ParentID, int32_t Index, TTreemapElementID,
                                    ITreeMapWorkItem*, TTreemapItem& TreemapData) const {
  // Index -1 asks for the root whatever the parent. Otherwise parent 1 with index 1 gives 1 + 11 =
  // 12, the directory of size 300.
  TTreemapElementID position = 0;
  if (Index != -1) {
    const TSampleData* parent = Find(ParentID);
    if (!parent) return;
    position = Index + parent->ChildStartIndex();
  }
  const TSampleData* node = Find(position);
  // An unknown position leaves the item as the job prepared it.
  if (!node) return;
  TreemapData.Value = node->Size();
  TreemapData.Caption = node->Caption();
  TreemapData.HasChildren = node->HasChildren();
  // The job hands this position back as ParentID when it asks for the children.
  TreemapData.ID = position;
}

void TInitSampleData::GetSampleChildCount(void*, TTreemapElementID ParentID, ITreeMapWorkItem*,
                                          int32_t& ChildCount) const {
  const TSampleData* node = Find(ParentID);
  ChildCount = node ? node->Childs() : 0;
}

void TInitSampleData::GetSampleImageIndex(void*, const TTreemapItem& pTreemapData, ITreeMapWorkItem*,
                                          int32_t& pImageIndex) const {
  // A negative index means no icon.
  pImageIndex = pTreemapData.Caption == "directory" ? 73 : -1;
}

TInitSampleData* TInitSampleData::Instance() {
  std::lock_guard g(gInstanceLock);
  return gInstance;
}

TInitSampleData& TInitSampleData::EnsureInstance() {
  std::lock_guard g(gInstanceLock);
  if (!gInstance) gInstance = new TInitSampleData();
  return *gInstance;
}

void TInitSampleData::FreeInstance() {
  std::lock_guard g(gInstanceLock);
  // Deleting null does nothing, so repeated calls are harmless, and EnsureInstance can create a
  // new instance later.
  delete gInstance;
  gInstance = nullptr;
}

} // namespace kiv
