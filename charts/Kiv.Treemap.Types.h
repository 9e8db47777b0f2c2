// The treemap's shared vocabulary: cells, laid-out elements, hints, drawing settings, colour
// schemes, Phong lighting and the events through which a job asks for its data.
#pragma once

#include "lib/core/Kiv.Core.h"
#include "lib/concurrency/Kiv.Threading.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <mutex>
#include <vector>

class QImage;
class QPainter;

namespace kiv {

// 0x00BBGGRR, as everywhere in the program.
using TColor = int32_t;


// Nearest integer, ties to even (the rounding of every drawing length).
inline int32_t RoundInt(double pValue) noexcept { return static_cast<int32_t>(std::lrint(pValue)); }

struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

// Right and bottom are exclusive.
struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;

  int32_t Width() const noexcept { return Right - Left; }
  int32_t Height() const noexcept { return Bottom - Top; }
  bool IsEmpty() const noexcept { return Right <= Left || Bottom <= Top; }
  bool Contains(TPoint p) const noexcept { return p.X >= Left && p.X < Right && p.Y >= Top && p.Y < Bottom; }
  bool IntersectsWith(const TRect& o) const noexcept {
    return Left < o.Right && o.Left < Right && Top < o.Bottom && o.Top < Bottom;
  }
  friend bool operator==(const TRect&, const TRect&) = default;
};

// The small colour arithmetic the cells need (kept here, so the engine needs no widget library).
struct TTreemapColors {
  static constexpr TColor RGB(int pRed, int pGreen, int pBlue) noexcept {
    return static_cast<TColor>((pRed & 0xFF) | ((pGreen & 0xFF) << 8) | ((pBlue & 0xFF) << 16));
  }
  static constexpr int Red(TColor c) noexcept { return c & 0xFF; }
  static constexpr int Green(TColor c) noexcept { return (c >> 8) & 0xFF; }
  static constexpr int Blue(TColor c) noexcept { return (c >> 16) & 0xFF; }
  static constexpr TColor Black = 0;
  static constexpr TColor White = 0x00FFFFFF;
  // Perceived grey value round(sqrt(0.299 r² + 0.587 g² + 0.114 b²)) at most 160.
  static bool IsDark(TColor pColor) noexcept;
  // Every channel moved by Round(factor * 255): lighter for a dark colour, darker for a light one.
  static TColor GetReducedColor(TColor pColor, double pFactor) noexcept;
};

// A list of colours whose reads wrap around: item n is item |n| mod Count.
class TTreemapColorList {
public:
  TTreemapColorList() = default;
  explicit TTreemapColorList(std::vector<TColor> pItems) : fItems(std::move(pItems)) {}

  // EArgumentOutOfRangeException when the list is empty.
  TColor operator[](int64_t pIndex) const;
  int32_t Count() const noexcept { return static_cast<int32_t>(fItems.size()); }
  void Add(TColor pColor) { fItems.push_back(pColor); }
  void Clear() noexcept { fItems.clear(); }
  const std::vector<TColor>& Items() const noexcept { return fItems; }
  friend bool operator==(const TTreemapColorList&, const TTreemapColorList&) = default;

private:
  std::vector<TColor> fItems;
};

using TTreemapElementID = int64_t;
constexpr TTreemapElementID NoTreemapElement = -2;

enum class TBrushStyle : uint8_t { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };

// One cell as the data source describes it.
struct TTreemapItem {
  int64_t Value = 0;
  std::string Caption;
  bool HasChildren = false;
  TTreemapElementID ID = NoTreemapElement;
  TColor Color = 0;
  TBrushStyle BrushStyle = TBrushStyle::bsSolid;
  TColor BrushBkColor = 0;
  // The data source's own object; the treemap never reads it.
  Ref<IInterface> InterfaceReference;

  void Assign(const TTreemapItem& pValue) { *this = pValue; }
  // Keeps InterfaceReference.
  void Initialize();
};

// Memory for one laid-out element tree: handed out in large blocks and given back all at once.
// Large blocks ask for huge pages, since first touching a million cells page by page costs more
// than laying them out.
class TTreemapArena {
public:
  TTreemapArena() = default;
  TTreemapArena(const TTreemapArena&) = delete;
  TTreemapArena& operator=(const TTreemapArena&) = delete;
  // Hands its blocks to a process-wide cache (up to MaxCachedBytes) for the next tree.
  ~TTreemapArena();
  void* Allocate(size_t pSize, size_t pAlignment);

  static constexpr size_t MaxCachedBytes = 256u * 1024 * 1024;
  // Frees the cached blocks (when no treemap is shown any more).
  static void ReleaseCachedBlocks();

private:
  std::vector<std::pair<void*, size_t>> fBlocks;
  char* fNext = nullptr;
  size_t fLeft = 0;
  size_t fBlockSize = 64 * 1024;
};

// Allocates from an arena when it has one (deallocation is then a no-op), else from the heap.
// Copies of a container go to the heap, so a copied tree does not depend on the arena.
template <class T> struct TTreemapAllocator {
  using value_type = T;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  using is_always_equal = std::false_type;

  TTreemapAllocator() noexcept = default;
  explicit TTreemapAllocator(TTreemapArena* pArena) noexcept : fArena(pArena) {}
  template <class U> TTreemapAllocator(const TTreemapAllocator<U>& o) noexcept : fArena(o.fArena) {}

  T* allocate(size_t n) {
    return static_cast<T*>(fArena ? fArena->Allocate(n * sizeof(T), alignof(T)) : ::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, size_t) noexcept {
    if (!fArena) ::operator delete(p);
  }
  TTreemapAllocator select_on_container_copy_construction() const noexcept { return {}; }
  template <class U> bool operator==(const TTreemapAllocator<U>& o) const noexcept { return fArena == o.fArena; }

  TTreemapArena* fArena = nullptr;
};

struct TSortArrayElement;
using TSortArray = std::vector<TSortArrayElement, TTreemapAllocator<TSortArrayElement>>;

// One node of the laid-out element tree.
struct TSortArrayElement {
  int32_t TreemapItemIndex = 0;
  TTreemapItem Data;
  float TempWidth = 0, TempHeight = 0;
  float Width = 0, Height = 0;
  float X = 0, Y = 0;
  float TotalSizeToIndex = 0;
  TSortArray Children;

  void Assign(const TSortArrayElement& pValue) { *this = pValue; }
  // Sign of the value difference; equal values compare by caption ignoring case, reversed, so the
  // descending order puts larger values first and equal ones in ascending caption order.
  int32_t Compare(const TSortArrayElement& pValue) const;
};

using THierarchyRects = std::vector<TRect>;

struct THintData {
  TTreemapItem TreemapItem;
  TTreemapElementID ParentID = 0;
  // -1 when the hint names the parent itself.
  int32_t Index = -1;
  std::string HintPath;
  int32_t Layer = 0;
  THierarchyRects HierarchyRects;

  void Assign(const THintData& pValue) { *this = pValue; }
  void Initialize();
};

enum class TTextMode : uint8_t { tmCutOff, tmDontShow, tmShowPossible };

enum class TPaintAlgorithm : uint8_t { paStandard, paCushion, paBevelStyle, paCushionPhong };

inline bool IsCushionAlgorithm(TPaintAlgorithm a) noexcept {
  return a == TPaintAlgorithm::paCushion || a == TPaintAlgorithm::paCushionPhong;
}

enum class TTreemapColorScheme : uint8_t { Default, DefaultV5, DefaultV6, DefaultV7, HighContrast, GrayTones, TouchUI };

enum class TTreemapFlag : uint8_t {
  tmfShowRoot,
  tmfShowLeafCaptions,
  tmfShowNonLeafCaptions,
  tmfHighlightCellBorders,
  tmfParents,
  tmfShowLeafs,
  tmfLegend,
  tmfIsPainting,
  tmfHotTrackRectangles,
  tmfSpacePressed,
  tmfCacheInvalid,
  tmfOLEDragDrop,
  tmfShowHint,
  tmfScrollOnMouseMove,
  tmfPerformDragOnMouseMove,
  tmfKeepOrientation,
  tmfPaintConcurrent,
  tmfExporting,
  tmfTerminateOutdatedWorker,
};

// Flag n in bit n.
class TTreemapFlags {
public:
  constexpr TTreemapFlags() noexcept = default;
  constexpr explicit TTreemapFlags(uint32_t pBits) noexcept : fBits(pBits) {}
  constexpr TTreemapFlags(std::initializer_list<TTreemapFlag> pFlags) noexcept {
    for (TTreemapFlag f : pFlags) Include(f);
  }

  constexpr bool Contains(TTreemapFlag f) const noexcept { return (fBits >> static_cast<unsigned>(f)) & 1u; }
  constexpr void Include(TTreemapFlag f) noexcept { fBits |= 1u << static_cast<unsigned>(f); }
  constexpr void Exclude(TTreemapFlag f) noexcept { fBits &= ~(1u << static_cast<unsigned>(f)); }
  constexpr uint32_t Bits() const noexcept { return fBits; }
  friend constexpr bool operator==(TTreemapFlags, TTreemapFlags) = default;

private:
  uint32_t fBits = 0;
};

// The control's starting set.
constexpr TTreemapFlags DefaultTreemapFlags{0x1943Fu};

// False, changing nothing, when the flag's membership already equals pValue.
bool SetTreemapFlag(TTreemapFlags& Flags, TTreemapFlag Flag, bool Value);

struct TTreemapColorSchemeHelper {
  // Index 0 is the root's colour, index n that of layer n.
  static std::vector<TColor> GetColors(TTreemapColorScheme pScheme);
  // The same 16 colours for every scheme.
  static std::vector<TColor> GetCushionColors(TTreemapColorScheme pScheme);
  static std::string GetCaption(TTreemapColorScheme pScheme);
};

// The lighting of the Phong cushions. The control owns one and every job reads the same one, so
// the values are kept in atomics.
class TPhongProperties : public TInterfacedObject {
public:
  using TChangeEvent = std::function<void(TPhongProperties* pSender)>;

  TPhongProperties();

  float GetPhongLightVectorX() const noexcept { return fLight[0].load(); }
  float GetPhongLightVectorY() const noexcept { return fLight[1].load(); }
  float GetPhongLightVectorZ() const noexcept { return fLight[2].load(); }
  float GetPhongViewVectorX() const noexcept { return fView[0].load(); }
  float GetPhongViewVectorY() const noexcept { return fView[1].load(); }
  float GetPhongViewVectorZ() const noexcept { return fView[2].load(); }
  int32_t GetPhongDiffuseCoeff() const noexcept { return fDiffuseCoeff.load(); }
  int32_t GetPhongAmbientCoeff() const noexcept { return fAmbientCoeff.load(); }
  int32_t GetPhongSpecularCoeff() const noexcept { return fSpecularCoeff.load(); }
  int32_t GetPhongShininess() const noexcept { return fShininess.load(); }
  int32_t GetPhongDiffuseColorR() const noexcept { return fDiffuse[0].load(); }
  int32_t GetPhongDiffuseColorG() const noexcept { return fDiffuse[1].load(); }
  int32_t GetPhongDiffuseColorB() const noexcept { return fDiffuse[2].load(); }
  int32_t GetPhongAmbientColorR() const noexcept { return fAmbient[0].load(); }
  int32_t GetPhongAmbientColorG() const noexcept { return fAmbient[1].load(); }
  int32_t GetPhongAmbientColorB() const noexcept { return fAmbient[2].load(); }
  int32_t GetPhongSpecularColorR() const noexcept { return fSpecular[0].load(); }
  int32_t GetPhongSpecularColorG() const noexcept { return fSpecular[1].load(); }
  int32_t GetPhongSpecularColorB() const noexcept { return fSpecular[2].load(); }
  bool GetPhongDifferentLayerColors() const noexcept { return fDifferentLayerColors.load(); }

  // Vector components are held in -1..1, percentages in 0..100; an unchanged value does nothing.
  void SetPhongLightVectorX(float v) { SetVector(fLight[0], v); }
  void SetPhongLightVectorY(float v) { SetVector(fLight[1], v); }
  void SetPhongLightVectorZ(float v) { SetVector(fLight[2], v); }
  void SetPhongViewVectorX(float v) { SetVector(fView[0], v); }
  void SetPhongViewVectorY(float v) { SetVector(fView[1], v); }
  void SetPhongViewVectorZ(float v) { SetVector(fView[2], v); }
  void SetPhongDiffuseCoeff(int32_t v) { SetPercent(fDiffuseCoeff, v); }
  void SetPhongAmbientCoeff(int32_t v) { SetPercent(fAmbientCoeff, v); }
  void SetPhongSpecularCoeff(int32_t v) { SetPercent(fSpecularCoeff, v); }
  void SetPhongShininess(int32_t v) { SetPlain(fShininess, v); }
  void SetPhongDiffuseColorR(int32_t v) { SetPercent(fDiffuse[0], v); }
  void SetPhongDiffuseColorG(int32_t v) { SetPercent(fDiffuse[1], v); }
  void SetPhongDiffuseColorB(int32_t v) { SetPercent(fDiffuse[2], v); }
  void SetPhongAmbientColorR(int32_t v) { SetPercent(fAmbient[0], v); }
  void SetPhongAmbientColorG(int32_t v) { SetPercent(fAmbient[1], v); }
  void SetPhongAmbientColorB(int32_t v) { SetPercent(fAmbient[2], v); }
  void SetPhongSpecularColorR(int32_t v) { SetPercent(fSpecular[0], v); }
  void SetPhongSpecularColorG(int32_t v) { SetPercent(fSpecular[1], v); }
  void SetPhongSpecularColorB(int32_t v) { SetPercent(fSpecular[2], v); }
  void SetPhongDifferentLayerColors(bool v) { SetPlain(fDifferentLayerColors, v); }

  TChangeEvent GetOnChange() const { return fOnChange; }
  void SetOnChange(TChangeEvent pEvent) { fOnChange = std::move(pEvent); }

  // Copies the light vector only, without a change notice.
  void Assign(const TPhongProperties& Source);

protected:
  virtual void Changed();

private:
  void SetVector(std::atomic<float>& pField, float pValue);
  void SetPercent(std::atomic<int32_t>& pField, int32_t pValue);
  template <class T> void SetPlain(std::atomic<T>& pField, T pValue) {
    if (pField.load() == pValue) return;
    pField.store(pValue);
    Changed();
  }

  std::atomic<float> fLight[3];
  std::atomic<float> fView[3];
  std::atomic<int32_t> fDiffuseCoeff{20}, fAmbientCoeff{35}, fSpecularCoeff{45}, fShininess{3};
  std::atomic<int32_t> fDiffuse[3], fAmbient[3], fSpecular[3];
  std::atomic<bool> fDifferentLayerColors{true};
  TChangeEvent fOnChange;
};

// A job's images: equal-sized icons drawn by index.
class TTreemapImageList : public TInterfacedObject {
public:
  TTreemapImageList(int32_t pWidth, int32_t pHeight) : fWidth(pWidth), fHeight(pHeight) {}
  virtual ~TTreemapImageList() override;
  int32_t Width() const noexcept { return fWidth; }
  int32_t Height() const noexcept { return fHeight; }
  int32_t Count() const;
  // Scaled to the list's size; the new index. Images may be added while jobs read the list.
  int32_t Add(const QImage& pImage);
  // Lives as long as the list.
  const QImage* Image(int32_t pIndex) const;

private:
  int32_t fWidth, fHeight;
  mutable std::mutex fLock;
  std::vector<QImage*> fImages;
};

class ITreeMapWorkItem;

// A list of (colour, text) pairs for the legend.
using TLegendContent = std::vector<std::pair<TColor, std::string>>;

using TTreemapGetChildDataEvent =
    std::function<void(void* Sender, TTreemapElementID ParentID, int32_t Index, TTreemapElementID PreviousElementID,
                       ITreeMapWorkItem* pWorkItem, TTreemapItem& TreemapData)>;
using TTreemapGetChildCountEvent =
    std::function<void(void* Sender, TTreemapElementID ParentID, ITreeMapWorkItem* pWorkItem, int32_t& ChildCount)>;
using TTreemapGetImageIndexEvent = std::function<void(void* Sender, const TTreemapItem& pTreemapData,
                                                      ITreeMapWorkItem* pWorkItem, int32_t& pImageIndex)>;
using TTreemapOnAfterDrawItemEvent = std::function<void(void* Sender, QPainter& ACanvas, const TRect& ARect,
                                                        const TTreemapItem& Data, ITreeMapWorkItem* pWorkItem)>;
using TTreemapOnGetCurrentLogicalTime =
    std::function<void(void* pSender, int64_t& pLatestLogicalTime, int64_t& pCurrentLogicalTime)>;
using TTreemapCheckHighlightEvent = std::function<void(const TSortArrayElement& pElement, bool& pResult)>;
// For the control.
using TTreemapOnDragLeaveEvent = std::function<void(void* Sender)>;
using TTreemapOnAfterDrawEvent = std::function<void(void* Sender, QPainter& ACanvas)>;
using TTreemapGetHintEvent = std::function<void(void* Sender, TTreemapElementID ElementID, std::string& HintText)>;
using TTreemapGetHintEventExt = std::function<void(void* Sender, TTreemapElementID ElementID,
                                                   TTreemapElementID ParentID, int32_t Index, std::string& HintText)>;
using TTreemapOnBeforeSaveEvent = std::function<void(void* pSender, std::string& pFilePath, bool& pDoSave)>;
using TTreemapOnNewWorkItemEvent = std::function<void(void* pSender, ITreeMapWorkItem* pWorkItem)>;
using TTreemapOnWorkItemDoneEvent = std::function<void(void* pSender, ITreeMapWorkItem* pWorkItem)>;

// Read access to a job.
class ITreeMapWorkItem : public virtual IWorkItem {
public:
  virtual TPoint GetScrollOffset() = 0;
  virtual int32_t GetDeepestLayer() = 0;
  virtual int32_t GetCanvasPPI() = 0;
  virtual TSortArrayElement GetCachedElementsRoot() = 0;
  virtual QImage* GetClientBitmap() = 0;
  virtual QImage* GetLegendBitmap() = 0;
  virtual int64_t GetLogicalTime() = 0;
  virtual TRect GetZoomRect() = 0;
  virtual TRect GetLegendRect() = 0;
  virtual TRect GetClientRect() = 0;
  virtual TTreemapFlags GetFlags() = 0;
};

class ITreemapSchemeable : public virtual IInterface {
public:
  virtual void SetColorScheme(TTreemapColorScheme pScheme) = 0;
  virtual bool IsSchemeActive(TTreemapColorScheme pScheme) = 0;
};

} // namespace kiv
