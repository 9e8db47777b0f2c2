/*
 * Builds the treemap's colours, cell defaults, arena memory, Phong settings and icon list. An
 * arena carves cell memory out of growing blocks; when it is destroyed, its blocks go to one
 * mutex-guarded, process-wide cache, where a later arena looks before asking the heap. Phong
 * setters store a limited value first and then notify the listener, while readers load atomics
 * without a lock. The image list owns its icons and guards only its vector, so images are prepared
 * before the lock is taken.
 */
#include "charts/Kiv.Treemap.Types.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Localization.h"

#include <QImage>

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace kiv {

// Green weighs most: pure green gives about 195 and counts as light, while pure red gives about
// 139 and counts as dark.
bool TTreemapColors::IsDark(TColor pColor) noexcept {
  double r = TTreemapColors::Red(pColor), g = TTreemapColors::Green(pColor), b = TTreemapColors::Blue(pColor);
  return RoundInt(std::sqrt(0.299 * r * r + 0.587 * g * g + 0.114 * b * b)) <= 160;
}

// With factor 0.2, d is 51; (49, 124, 240) has grey value 128, so it is dark and becomes (100,
// 175, 255), blue being clamped from 291. A negative factor reverses the direction.
TColor TTreemapColors::GetReducedColor(TColor pColor, double pFactor) noexcept {
  int d = RoundInt(pFactor * 255);
  if (!IsDark(pColor)) d = -d;
  auto ch = [d](int v) { return std::clamp(v + d, 0, 255); };
  return TTreemapColors::RGB(ch(TTreemapColors::Red(pColor)), ch(TTreemapColors::Green(pColor)), ch(TTreemapColors::Blue(pColor)));
}

// Negative indexes mirror rather than count from the end: with 10 colours, both -12 and 12 read
// item 2.
TColor TTreemapColorList::operator[](int64_t pIndex) const {
  if (fItems.empty()) throw EArgumentOutOfRangeException("TTreemapColorList is empty");
  return fItems[static_cast<size_t>(std::llabs(pIndex) % static_cast<int64_t>(fItems.size()))];
}

namespace {

constexpr size_t kHugePage = 2 * 1024 * 1024;

// Blocks of finished trees, kept for the next job so that its cells land on memory that is
// already mapped (a control lays out one tree after the other).
class TArenaBlockCache {
public:
  ~TArenaBlockCache() { Release(); }
  void* Take(size_t pSize) {
    std::lock_guard g(fLock);
    // Only an exact size fits. Arenas grow through the same sequence of sizes, so the blocks of
    // one tree tend to match the requests of the next.
    for (size_t i = 0; i < fBlocks.size(); ++i)
      if (fBlocks[i].first == pSize) {
        void* b = fBlocks[i].second;
        fRetained -= pSize;
        // Order carries no meaning here, so the last entry fills the gap instead of shifting the
        // rest. The pointer has to be read out before this overwrites it.
        fBlocks[i] = fBlocks.back();
        fBlocks.pop_back();
        return b;
      }
    return nullptr;
  }
  void Give(void* pBlock, size_t pSize) {
    {
      std::lock_guard g(fLock);
      if (fRetained + pSize <= TTreemapArena::MaxCachedBytes) {
        fBlocks.emplace_back(pSize, pBlock);
        fRetained += pSize;
        return;
      }
    }
    // Reached when keeping the block would exceed the limit; the lock is already released, so
    // other threads need not wait for the heap.
    std::free(pBlock);
  }
  void Release() {
    std::lock_guard g(fLock);
    for (auto& [size, block] : fBlocks) std::free(block);
    fBlocks.clear();
    fRetained = 0;
  }

private:
  std::mutex fLock;
  std::vector<std::pair<size_t, void*>> fBlocks;
  size_t fRetained = 0;
};

TArenaBlockCache& BlockCache() {
  static TArenaBlockCache cache;
  return cache;
}

} // namespace

// Runs no destructors for objects placed in the blocks. They must be gone by now, since another
// arena may reuse the memory at once.
TTreemapArena::~TTreemapArena() {
  for (auto& [block, size] : fBlocks) BlockCache().Give(block, size);
}

void TTreemapArena::ReleaseCachedBlocks() { BlockCache().Release(); }

// Bumps a pointer through the current block and takes no lock, so an arena serves one thread at a
// time. If the padded request doesn't fit, the rest of the block is left unused and a new one
// starts.
void* TTreemapArena::Allocate(size_t pSize, size_t pAlignment) {
  // Bytes up to the next aligned address: an address ending 4 past a multiple of 8 needs 4 for
  // alignment 8, an aligned one needs 0.
  size_t pad = fNext ? (pAlignment - reinterpret_cast<uintptr_t>(fNext) % pAlignment) % pAlignment : 0;
  if (!fNext || pad + pSize > fLeft) {
    // Adding the alignment leaves room for any padding. A 3 MiB request on a fresh arena exceeds
    // the 64 KiB default and is rounded up to 4 MiB.
    size_t size = std::max(fBlockSize, pSize + pAlignment);
    const bool huge = size >= kHugePage;
    // aligned_alloc takes only sizes that are a multiple of the alignment.
    const size_t unit = huge ? kHugePage : alignof(std::max_align_t);
    size = (size + unit - 1) / unit * unit;
    void* block = BlockCache().Take(size);
    if (!block) {
      block = std::aligned_alloc(unit, size);
      if (!block) throw std::bad_alloc();
      // Only advice to the kernel: the block works the same if it is refused, so the result isn't
      // checked.
      if (huge) madvise(block, size, MADV_HUGEPAGE);
    }
    fBlocks.emplace_back(block, size);
    fNext = static_cast<char*>(block);
    fLeft = size;
    // Doubles from 64 KiB up to 64 MiB, whatever size an oversized request just took.
    fBlockSize = std::min<size_t>(fBlockSize * 2, 64 * 1024 * 1024);
    pad = (pAlignment - reinterpret_cast<uintptr_t>(fNext) % pAlignment) % pAlignment;
  }
  char* p = fNext + pad;
  fNext = p + pSize;
  fLeft -= pad + pSize;
  return p;
}

void TTreemapItem::Initialize() {
  Value = 0;
  Caption.clear();
  HasChildren = false;
  ID = NoTreemapElement;
  Color = 0;
  BrushStyle = TBrushStyle::bsSolid;
  BrushBkColor = Color;
}

namespace {

// Case-insensitive for ASCII letters only, like the run-time library's text comparison.
int CompareTextAscii(const std::string& a, const std::string& b) noexcept {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Unsigned bytes make non-ASCII characters sort after ASCII instead of turning negative.
    int ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
    if (ca >= 'a' && ca <= 'z') ca -= 32;
    if (cb >= 'a' && cb <= 'z') cb -= 32;
    if (ca != cb) return ca - cb;
  }
  return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

} // namespace

int32_t TSortArrayElement::Compare(const TSortArrayElement& pValue) const {
  // Compared rather than subtracted, because a 64-bit difference may not fit the 32-bit result.
  if (Data.Value != pValue.Data.Value) return Data.Value > pValue.Data.Value ? 1 : -1;
  // For equal values, "Apple" against "banana" gives c = -1 and returns 1, which places Apple
  // first in descending order.
  int c = CompareTextAscii(Data.Caption, pValue.Data.Caption);
  return c < 0 ? 1 : c > 0 ? -1 : 0;
}

void THintData::Initialize() {
  // Leaves the item's InterfaceReference in place, so a reused hint still holds the previous
  // cell's object.
  TreemapItem.Initialize();
  ParentID = 0;
  Index = -1;
  HintPath.clear();
  Layer = 0;
  HierarchyRects.clear();
}

bool SetTreemapFlag(TTreemapFlags& Flags, TTreemapFlag Flag, bool Value) {
  if (Flags.Contains(Flag) == Value) return false;
  if (Value) Flags.Include(Flag);
  else Flags.Exclude(Flag);
  return true;
}

namespace {

struct TRgb {
  int r, g, b;
};

std::vector<TColor> ToColors(std::initializer_list<TRgb> pList) {
  std::vector<TColor> out;
  out.reserve(pList.size());
  for (const TRgb& c : pList) out.push_back(TTreemapColors::RGB(c.r, c.g, c.b));
  return out;
}

} // namespace

// Lists differ in length, from 8 to 16 colours, so callers must go by the returned size.
std::vector<TColor> TTreemapColorSchemeHelper::GetColors(TTreemapColorScheme pScheme) {
  switch (pScheme) {
  case TTreemapColorScheme::DefaultV5:
    return ToColors({{212, 78, 78}, {244, 79, 79}, {247, 148, 29}, {255, 210, 0}, {255, 255, 0}, {252, 246, 162},
                     {192, 194, 154}, {199, 186, 0}, {128, 144, 0}, {34, 160, 68}, {192, 220, 192}, {213, 229, 171},
                     {192, 192, 192}, {160, 160, 164}, {128, 128, 128}, {255, 251, 240}});
  case TTreemapColorScheme::DefaultV6:
    return ToColors({{71, 41, 167}, {51, 51, 255}, {18, 64, 171}, {11, 98, 164}, {0, 151, 153}, {0, 175, 100},
                     {0, 204, 0}, {103, 227, 0}, {159, 238, 0}, {204, 246, 0}, {251, 254, 0}, {255, 232, 0},
                     {255, 211, 0}, {255, 191, 0}, {255, 170, 0}, {255, 144, 0}});
  case TTreemapColorScheme::HighContrast:
    return ToColors({{235, 122, 122}, {235, 206, 122}, {178, 235, 122}, {122, 235, 149}, {122, 235, 234},
                     {122, 150, 235}, {177, 122, 235}, {235, 122, 207}});
  case TTreemapColorScheme::GrayTones:
    return ToColors({{73, 73, 73}, {88, 88, 88}, {103, 103, 103}, {118, 118, 118}, {133, 133, 133}, {148, 148, 148},
                     {163, 163, 163}, {178, 178, 178}, {193, 193, 193}, {208, 208, 208}});
  case TTreemapColorScheme::TouchUI:
    return ToColors({{18, 44, 83}, {27, 56, 101}, {36, 69, 119}, {47, 83, 138}, {60, 97, 156}, {74, 113, 175},
                     {89, 130, 193}, {106, 147, 212}, {124, 165, 230}, {143, 184, 249}});
  // Default and DefaultV7 both end here.
  default:
    return ToColors({{49, 124, 240}, {65, 140, 240}, {81, 156, 240}, {97, 172, 240}, {113, 188, 240}, {129, 204, 240},
                     {145, 220, 240}, {161, 236, 240}, {177, 252, 240}, {193, 255, 240}});
  }
}

std::vector<TColor> TTreemapColorSchemeHelper::GetCushionColors(TTreemapColorScheme) {
  return ToColors({{0, 38, 255}, {0, 148, 255}, {0, 255, 255}, {0, 255, 144}, {0, 255, 33}, {182, 255, 0},
                   {255, 216, 0}, {255, 106, 0}, {255, 0, 0}, {255, 0, 110}, {255, 0, 220}, {178, 0, 255},
                   {161, 127, 255}, {127, 146, 255}, {72, 0, 255}, {255, 255, 255}});
}

std::string TTreemapColorSchemeHelper::GetCaption(TTreemapColorScheme pScheme) {
  switch (pScheme) {
  case TTreemapColorScheme::DefaultV5: return TLocalization::Translate("Red theme");
  case TTreemapColorScheme::DefaultV6: return TLocalization::Translate("Dark turquoise");
  case TTreemapColorScheme::HighContrast: return TLocalization::Translate("High contrast");
  case TTreemapColorScheme::GrayTones: return TLocalization::Translate("Gray tones");
  case TTreemapColorScheme::TouchUI: return TLocalization::Translate("Dark blue");
  default: return TLocalization::Translate("Default (Blue)");
  }
}

// Light and view both point along Z, diffuse and ambient start as pure red, specular as white.
// Storing directly avoids a change notice.
TPhongProperties::TPhongProperties() {
  for (int i = 0; i < 3; ++i) {
    fLight[i].store(i == 2 ? 1.0f : 0.0f);
    fView[i].store(i == 2 ? 1.0f : 0.0f);
    fDiffuse[i].store(i == 0 ? 1 : 0);
    fAmbient[i].store(i == 0 ? 1 : 0);
    fSpecular[i].store(1);
  }
}

void TPhongProperties::Assign(const TPhongProperties& Source) {
  for (int i = 0; i < 3; ++i) fLight[i].store(Source.fLight[i].load());
}

void TPhongProperties::Changed() {
  if (fOnChange) fOnChange(this);
}

void TPhongProperties::SetVector(std::atomic<float>& pField, float pValue) {
  if (pField.load() == pValue) return;
  pField.store(std::clamp(pValue, -1.0f, 1.0f));
  Changed();
}

void TPhongProperties::SetPercent(std::atomic<int32_t>& pField, int32_t pValue) {
  if (pField.load() == pValue) return;
  pField.store(std::clamp(pValue, 0, 100));
  Changed();
}

TTreemapImageList::~TTreemapImageList() {
  for (QImage* i : fImages) delete i;
}

int32_t TTreemapImageList::Count() const {
  std::lock_guard lock(fLock);
  return static_cast<int32_t>(fImages.size());
}

int32_t TTreemapImageList::Add(const QImage& pImage) {
  // Scaling ignores the aspect ratio, so a 32x16 image in a 16x16 list is squeezed horizontally.
  auto* image = new QImage(pImage.size() == QSize(fWidth, fHeight)
                               ? pImage.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                               : pImage.scaled(fWidth, fHeight).convertToFormat(QImage::Format_ARGB32_Premultiplied));
  std::lock_guard lock(fLock);
  fImages.push_back(image);
  // Read under the same lock as the push, so a concurrent Add can't shift the index.
  return static_cast<int32_t>(fImages.size() - 1);
}

// The pointer stays valid after unlocking: growth of the vector moves pointers, not images, and no
// method removes one. An index out of range gives null.
const QImage* TTreemapImageList::Image(int32_t pIndex) const {
  std::lock_guard lock(fLock);
  return pIndex >= 0 && static_cast<size_t>(pIndex) < fImages.size() ? fImages[static_cast<size_t>(pIndex)] : nullptr;
}

} // namespace kiv
