/*
 * Sorts files into age intervals and sums size, allocated bytes and file count for each interval.
 * An ascending list of bounds in days is turned into file-time starts for one reference day, and a
 * file's time is compared with those starts to pick its bucket. Changing the list raises its
 * version; a distribution compares that with the version its starts were computed from and brings
 * buckets and starts in line before it adds anything. The counters are atomic, so adding needs
 * only the read lock, while exchanging the bucket array or the starts needs the write lock. A
 * distribution keeps its reference day until it is cleared or given a list again. Lists travel as
 * text in the options, and counts as XML attributes.
 */
#include "model/Kiv.FileAge.h"

#include "lib/core/Kiv.DateTime.h"
#include "lib/core/Kiv.DateUtils.h"
#include "lib/core/Kiv.EventLog.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Format.h"
#include "lib/concurrency/Kiv.Generics.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.StringUtils.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>

namespace kiv {

namespace {

using V = TViewType;

TShellColumnId FileAgeViewColumn(V pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

std::string ConvertErrorText(std::string_view pText) { return "'" + std::string(pText) + "' is not a valid integer value"; }

// The strict way to read a number, used for XML: a malformed text throws and ends the reading.
// ParseValues, used for option texts, logs the same message and goes on with the next item.
int64_t FileAgeParseInteger(std::string_view pText) {
  int64_t value = 0;
  if (!TryXMLTextToInt64(pText, value)) throw EConvertError(ConvertErrorText(pText));
  return value;
}

[[noreturn]] void RaiseListIndexError(int32_t pIndex) {
  throw EArgumentOutOfRangeException(Format("List index out of bounds (%d)", {pIndex}));
}

// Day numbers (days since 30 December 1899) of the first and the last day a file time can show.
constexpr double FirstFileTimeDay = -109205;
// With these two days FileTimeLimit is (2958465 + 1 + 109205) = 3067671 days of 864000000000
// file-time ticks each, which is well within 64 bits.
constexpr double LastDateTimeDay = 2958465;
// 10000-01-01 00:00 UTC as a file time: later times have no local date.
constexpr uint64_t FileTimeLimit = uint64_t(LastDateTimeDay + 1 - FirstFileTimeDay) * 864000000000ull;

// The palette of the intervals, newest to oldest: red and green parts, blue is 0.
constexpr std::array<std::array<uint8_t, 2>, 21> AgePalette{{{0, 208},   {32, 208},  {64, 208},  {87, 208},  {112, 208},
                                                             {128, 208}, {144, 208}, {160, 216}, {176, 224}, {200, 224},
                                                             {224, 224}, {224, 200}, {224, 176}, {224, 152}, {224, 128},
                                                             {224, 112}, {224, 96},  {224, 80},  {224, 64},  {224, 32},
                                                             {224, 0}}};

// Guards gToday. gHasToday repeats outside the lock whether a provider is set, so that the usual
// call, without one, takes no lock.
std::mutex gTodayLock;
std::function<double()> gToday;
std::atomic<bool> gHasToday{false};

double CurrentToday() {
  if (gHasToday.load(std::memory_order_acquire)) {
    // The provider is copied under the lock and called after its release, so it may take its time
    // or set another provider itself without blocking on gTodayLock.
    std::function<double()> provider;
    {
      std::lock_guard<std::mutex> lock(gTodayLock);
      provider = gToday;
    }
    // The provider may have been removed between the test of the flag and the lock; the copy is
    // then empty and the clock is used.
    if (provider) return provider();
  }
  // Asked for every new folder node: the local date is worked out again once a second of the
  // program's clock, per thread.
  thread_local int64_t second = std::numeric_limits<int64_t>::min();
  thread_local double today = 0;
  int64_t now = std::chrono::duration_cast<std::chrono::seconds>(CurrentTime().time_since_epoch()).count();
  // The starting value of second matches no real clock reading, so the first call on each thread
  // works out the date. After midnight a thread goes on with the old date for less than a second
  // of the clock.
  if (now != second) {
    today = Today();
    second = now;
  }
  return today;
}

// "1 day", "2 weeks", ...: the bound in the unit that expresses it best.
std::string BoundText(int64_t pDays) {
  // Indexed by the numeric value of TDateValue, so the order here must stay that of the
  // enumeration.
  static constexpr const char* Singular[] = {"day", "week", "month", "year"};
  // Bounds are 64-bit but the split into units takes 32 bits: a larger bound is shown as
  // 2147483647 days instead of wrapping to a wrong, possibly negative number.
  auto days = static_cast<int32_t>(std::clamp<int64_t>(pDays, std::numeric_limits<int32_t>::min(),
                                                       std::numeric_limits<int32_t>::max()));
  TDateValue unit = TDateValue::dvDays;
  int32_t count = SplitDaysIntoUnit(days, unit);
  std::string word = count == 1 ? LoadResString(Singular[static_cast<size_t>(unit)]) : DateValueToString(unit);
  return Format("%d %s", {count, word});
}

} // namespace

// ---- TIntegerList ----------------------------------------------------------------------------

TIntegerList::TIntegerList(const std::vector<int64_t>& pValues) { TIntegerList::Assign(pValues); }

// Sorting here is what the binary searches in Add and GetIndexForDays and the descending starts in
// GetBounds rely on. The version rises even when the new values equal the old ones; distributions
// then merely fetch their starts again.
void TIntegerList::Replace(std::vector<int64_t> pValues) {
  std::stable_sort(pValues.begin(), pValues.end());
  if (!fAllowDuplicates) pValues.erase(std::unique(pValues.begin(), pValues.end()), pValues.end());
  fValues = std::move(pValues);
  fVersion.fetch_add(1, std::memory_order_release);
}

std::vector<int64_t> TIntegerList::ParseValues(const std::string& pValue) {
  std::vector<int64_t> values;
  for (const std::string& item : ParseDelimitedText(pValue, U';', U'"')) {
    int64_t value = 0;
    if (TryXMLTextToInt64(item, value)) values.push_back(value);
    else TWindowsEventLog::LogError(ConvertErrorText(item), TWindowsEventLog::EVENTLOG_ERROR_TYPE);
  }
  return values;
}

// A text without a single number empties the list here; TFileAges overrides this to refuse such a
// text.
void TIntegerList::SetAsString(const std::string& pValue) { Replace(ParseValues(pValue)); }

// The values 1, 7 and 30 give "1;7;30", which ParseValues reads back to the same list. An empty
// list gives an empty text.
std::string TIntegerList::GetAsString() {
  std::string text;
  for (int64_t value : fValues) {
    if (!text.empty()) text += ';';
    text += std::to_string(value);
  }
  return text;
}

void TIntegerList::Add(int64_t pValue) {
  // A refused duplicate returns before the version changes, so nothing that was computed from the
  // list becomes stale.
  if (!fAllowDuplicates && std::binary_search(fValues.begin(), fValues.end(), pValue)) return;
  // Inserting at the upper bound keeps the order without another sort; an equal value goes behind
  // those already there.
  fValues.insert(std::upper_bound(fValues.begin(), fValues.end(), pValue), pValue);
  fVersion.fetch_add(1, std::memory_order_release);
}

void TIntegerList::Assign(const std::vector<int64_t>& pValues) { Replace(pValues); }

int32_t TIntegerList::GetCount() { return static_cast<int32_t>(fValues.size()); }

int64_t TIntegerList::GetItem(int32_t pIndex) {
  if (pIndex < 0 || pIndex >= GetCount()) RaiseListIndexError(pIndex);
  return fValues[static_cast<size_t>(pIndex)];
}

// ---- TDistributionList -----------------------------------------------------------------------

void TDistributionList::Assign(const std::vector<int64_t>& pValues) {
  // The result is empty exactly when the sequence is: refuse it before anything changes.
  if (pValues.empty())
    throw EInvalidArgumentValue(Format(
        "TDistributionList.Assign: Count of list is lower 1 (%d) after assign from given enumerable", {0}));
  // Own values are taken over first, with their repetitions, and then each new value once. A list
  // of 1, 7, 7 assigned 7, 30, 30 becomes 7, 7, 30. The constructor from a vector does not come
  // through here and keeps repeated values.
  std::vector<int64_t> values;
  for (int64_t own : fValues)
    if (std::find(pValues.begin(), pValues.end(), own) != pValues.end()) values.push_back(own);
  for (int64_t value : pValues)
    if (std::find(values.begin(), values.end(), value) == values.end()) values.push_back(value);
  Replace(std::move(values));
}

void TDistributionList::WriteProperties(IOptionsReaderWriter& pWriter, const std::string& pPrefix) {
  // An empty prefix means the section the writer already stands in. Otherwise the move into the
  // child section is undone at the end, so the caller finds the writer where it was.
  if (!pPrefix.empty()) pWriter.MoveToChildSection(pPrefix, TCreationOption::coIfNotExists);
  pWriter.WriteString("AsString", GetAsString());
  if (!pPrefix.empty()) pWriter.MoveToParentSection();
}

bool TDistributionList::ReadProperties(IOptionsReaderWriter& pReader, const std::string& pPrefix) {
  if (!pPrefix.empty() && !pReader.MoveToChildSection(pPrefix, TCreationOption::coNever)) return false;
  std::string text;
  bool found = pReader.ReadString("AsString", text);
  // Back to the parent before the text is applied: SetAsString may throw, and the reader must not
  // be left in the child section then.
  if (!pPrefix.empty()) pReader.MoveToParentSection();
  if (found) SetAsString(text);
  return found;
}

// ---- TFileAgeBounds --------------------------------------------------------------------------

int32_t TFileAgeBounds::IndexOf(uint64_t pFileTime) const noexcept {
  // A time of 0 or one beyond the limit has no place among the starts and gets the interval that
  // GetBounds worked out for it.
  if (pFileTime == 0 || pFileTime >= FileTimeLimit) return UnsetIndex;
  auto count = static_cast<int32_t>(Starts.size());
  // The starts run from newest to oldest, so the first one not later than the file time is the
  // right one. With bounds 1, 7 and 30 and D as today's midnight they are D-1, D-7 and D-30: a
  // file of D-2 fails the first, passes the second and gets index 1. A time exactly on a start
  // belongs to that interval, and a time in the future lands in interval 0.
  for (int32_t i = 0; i < count; ++i)
    if (pFileTime >= Starts[static_cast<size_t>(i)]) return i;
  // Older than every start: the last interval takes it whatever its bound. Without any starts this
  // would be -1, which is why AddFileTime returns early when there are no buckets.
  return count - 1;
}

// ---- TFileAges -------------------------------------------------------------------------------

TFileAges::TFileAges(const std::vector<int64_t>& pValues) : TDistributionList(pValues) {}

// The last default bound, 2147483647 days, reaches back before the first possible file time, so
// its start becomes 0 and the interval takes everything older than 730 days.
Ref<TFileAges> TFileAges::ConstructDefault() {
  return Make<TFileAges>(std::vector<int64_t>(std::begin(DefaultBounds), std::end(DefaultBounds)));
}

// No source gives an empty list, but a source without bounds makes Assign throw. The copy has a
// version and cached starts of its own, so later changes to one list do not reach the other.
Ref<TFileAges> TFileAges::ConstructCopy(const Ref<IFileAges>& pSource) {
  auto copy = Make<TFileAges>();
  if (pSource) copy->Assign(TDeletionSafeEnumerator<int64_t>::CreateEnumerable(pSource->GetEnumerator()));
  return copy;
}

Ref<TFileAges> TFileAges::CreateFromXML(const TXMLSAXAttributes& pAttributes) {
  std::vector<int64_t> bounds;
  for (const auto& [name, value] : pAttributes) {
    if (!TextStartsWith(name, "Days_")) continue;
    // The bound is in the attribute's name and its value, the file count, is ignored here:
    // Days_30="12" yields 30. A name whose rest is no number throws EConvertError.
    bounds.push_back(FileAgeParseInteger(std::string_view(name).substr(name.find('_') + 1)));
  }
  if (bounds.empty())
    throw EInvalidArgumentValue("TFileAges.CreateFromXML: Given XML attributes did not contain any FileAge info");
  return Make<TFileAges>(bounds);
}

void TFileAges::SetAsString(const std::string& pValue) {
  std::vector<int64_t> values = ParseValues(pValue);
  if (values.empty())
    throw EInvalidArgumentValue(
        Format("TFileAges.SetAsString: Given string (\"%s\") conatins no parsable data.", {pValue}));
  Replace(std::move(values));
}

bool TFileAges::EqualsTo(const Ref<IEnumerable<int64_t>>& pOther) {
  if (!pOther) return false;
  // Compares the whole sequence in order, so the same bounds delivered in another order count as
  // different.
  return TDeletionSafeEnumerator<int64_t>::CreateEnumerable(pOther->GetEnumerator()) == fValues;
}

std::string TFileAges::GetCaption(int32_t pIndex) {
  // GetItem also checks the index, which the direct access to fValues below depends on.
  int64_t bound = GetItem(pIndex);
  if (pIndex == 0) return BoundText(bound);
  std::string previous = BoundText(fValues[static_cast<size_t>(pIndex) - 1]);
  // The last interval is open: with bounds 1, 7 and 30 it is captioned "> " and the text for 7,
  // and its own bound 30 does not appear. A list of one interval has been answered above and shows
  // its bound.
  if (pIndex == GetCount() - 1) return "> " + previous;
  return previous + " - " + BoundText(bound);
}

int32_t TFileAges::GetColor(int32_t pIndex) {
  if (pIndex < 0 || pIndex >= GetCount()) RaiseListIndexError(pIndex);
  // Lists of 42 or more intervals would reach one past the palette: the oldest colour it is.
  auto position = static_cast<size_t>(std::nearbyint(static_cast<double>(pIndex) / GetCount() * 21.0));
  // The index is spread over the palette in proportion to the count. Of 7 intervals, index 3 gives
  // 3 / 7 * 21 = 9, the entry {200, 224}, and the last, index 6, gives 18, the entry {224, 64}; so
  // short lists stop before pure red.
  const auto& entry = AgePalette[std::min<size_t>(position, AgePalette.size() - 1)];
  // Red goes into the lowest byte and green into the next: {200, 224} becomes 200 + 224 * 256 =
  // 57544.
  return static_cast<int32_t>(entry[0]) | (static_cast<int32_t>(entry[1]) << 8);
}

double TFileAges::GetDate(int32_t pIndex) {
  if (pIndex < 0) return Now();
  double date = CurrentToday() - static_cast<double>(GetItem(pIndex));
  // The default bound of 2147483647 days ends up here, as subtracting it from any present-day date
  // is negative.
  return date < 0 ? 0 : date;
}

int32_t TFileAges::GetIndexForDays(int64_t pDays) {
  // Finds the first bound not below pDays, so a bound itself belongs to its own interval: with 1,
  // 7 and 30, 7 days give index 1, 8 days give 2 and 100 days give 2 as well. An empty list gives
  // -1.
  auto it = std::lower_bound(fValues.begin(), fValues.end(), pDays);
  if (it == fValues.end()) return GetCount() - 1;
  return static_cast<int32_t>(it - fValues.begin());
}

Ref<IEnumerator<int64_t>> TFileAges::GetEnumerator() { return Make<TDeletionSafeEnumerator<int64_t>>(fValues); }

std::shared_ptr<const TFileAgeBounds> TFileAges::GetBounds(double pToday) {
  // Read before the values: should the list change during the computation, the result carries the
  // older version and is computed again at the next request, instead of passing for current.
  uint64_t version = Version();
  // Every new distribution asks: the answer that stands is shared under a read lock.
  {
    TReadLock lock(fBoundsLock);
    if (fBounds && fBounds->Today == pToday && fBounds->Version == version) return fBounds;
  }
  TWriteLock lock(fBoundsLock);
  // Asked again because another thread may have computed the same starts while this one waited for
  // the write lock.
  if (fBounds && fBounds->Today == pToday && fBounds->Version == version) return fBounds;
  // A new object each time, not an update of the old one: distributions of an earlier day or list
  // version still hold that one and read it without fBoundsLock.
  auto bounds = std::make_shared<TFileAgeBounds>();
  bounds->Today = pToday;
  bounds->Version = version;
  for (int64_t bound : fValues) {
    double start = pToday - static_cast<double>(bound);
    uint64_t fileTime;
    // A start of 0 lets every set file time in, while the highest value lets none in. The latter
    // is for negative bounds, whose start lies in the future.
    if (start < FirstFileTimeDay) fileTime = 0;
    else if (start > LastDateTimeDay) fileTime = std::numeric_limits<uint64_t>::max();
    else {
      fileTime = TKivFileTime::FromLocalDateTime(start).Date;
      // A 0 from the conversion would open the interval to every file. That suits a start in the
      // past, but an interval that begins today or later must stay closed.
      if (fileTime == 0 && start >= pToday) fileTime = std::numeric_limits<uint64_t>::max();
    }
    bounds->Starts.push_back(fileTime);
  }
  // A date that cannot be converted counts as day 0, so its age is the whole reference date.
  auto first = std::find_if(fValues.begin(), fValues.end(), [pToday](int64_t b) { return static_cast<double>(b) >= pToday; });
  // With reference date 45000 and the default bounds, 2147483647 is the first one not below it, so
  // files without a usable date go to index 6. If no bound is that large, the last interval takes
  // them.
  bounds->UnsetIndex = first == fValues.end() ? GetCount() - 1 : static_cast<int32_t>(first - fValues.begin());
  fBounds = std::move(bounds);
  return fBounds;
}

std::string GetDateTypeCaption(TDateType pDateType) {
  switch (pDateType) {
  case TDateType::dtLastAccess: return LoadResString("Last Accessed Date");
  case TDateType::dtLastChange: return LoadResString("Last Modified Date");
  case TDateType::dtCreation: return LoadResString("Creation Date");
  case TDateType::dtLastSave: return LoadResString("Last Save Date");
  default: return {};
  }
}

// ---- TFileAgeDistribution --------------------------------------------------------------------

void TFileAgeDistribution::SetTodayProvider(std::function<double()> pProvider) {
  std::lock_guard<std::mutex> lock(gTodayLock);
  // The flag is set before the function, but a reader that sees it must still take gTodayLock, and
  // so gets the function only after it has been stored.
  gHasToday.store(static_cast<bool>(pProvider), std::memory_order_release);
  gToday = std::move(pProvider);
}

TFileAgeDistribution::TFileAgeDistribution(const Ref<IFileAges>& pFileAges) { SetFileAges(pFileAges); }

Ref<TFileAgeDistribution> TFileAgeDistribution::Create(const Ref<IFileAgeDistribution>& pAssignFrom) {
  if (!pAssignFrom) throw EArgumentNilException("pAssignFrom");
  // The new distribution holds the list that the source returns, not a copy of it, and its
  // reference date is the current day. The counts are then added by index and stay in their
  // intervals even if the source was made on an earlier day.
  auto distribution = Make<TFileAgeDistribution>(pAssignFrom->GetFileAges());
  distribution->AddDistribution(pAssignFrom);
  return distribution;
}

Ref<TFileAgeDistribution> TFileAgeDistribution::CreateFromXML(const Ref<IFileAges>& pFileAges,
                                                              const TXMLSAXAttributes& pAttributes) {
  auto distribution = Make<TFileAgeDistribution>(pFileAges);
  distribution->ReadFromXML(pAttributes);
  return distribution;
}

Ref<TFileAgeDistribution> TFileAgeDistribution::Construct(const Ref<IFileAges>& pFileAges) {
  return pFileAges ? Make<TFileAgeDistribution>(pFileAges) : nullptr;
}

Ref<IFileAges> TFileAgeDistribution::GetFileAges() {
  TReadLock lock(fLock);
  return fFileAges;
}

void TFileAgeDistribution::SetFileAges(const Ref<IFileAges>& pAges) {
  if (!pAges) throw EInvalidArgumentValue("TFileAgeDistribution.SetFileAges: Given IFileAges is nil.");
  // List and count are checked before the lock and before any change, so a refused list leaves the
  // distribution as it was.
  int32_t count = pAges->GetCount();
  if (count < 1)
    throw EInvalidArgumentValue(Format(
        "TFileAgeDistribution.SetFileAges: Count of given IFileAges is lower 1 (%d), which is not allowed.", {count}));
  // Declared outside the locked block so that the previous list, if this was its last reference,
  // is destroyed after the write lock is released.
  Ref<IFileAges> old;
  {
    TWriteLock lock(fLock);
    old = std::exchange(fFileAges, pAges);
    // A plain pointer without a reference of its own: it is valid because fFileAges holds the same
    // object, so the two must be changed together. It is null for another implementation of
    // IFileAges.
    fFileAgesImpl = dynamic_cast<TFileAges*>(pAges.Get());
    RebuildLocked(true);
  }
}

// Needs the write lock and a list. With pResetDate the day is taken anew and the buckets start at
// zero. Without it the day stays, and so do the counts as long as the number of intervals is the
// same; a different number starts with empty buckets.
void TFileAgeDistribution::RebuildLocked(bool pResetDate) {
  if (pResetDate) fNow = CurrentToday();
  int32_t count = fFileAges ? fFileAges->GetCount() : 0;
  if (pResetDate || count != fBucketCount) {
    fBuckets = count > 0 ? std::make_unique<TSizeCounters[]>(static_cast<size_t>(count)) : nullptr;
    fBucketCount = count;
  }
  if (fFileAgesImpl) fBounds = fFileAgesImpl->GetBounds(fNow);
  else {
    // A list of another kind: the starts are computed here.
    auto own = Make<TFileAges>(TDeletionSafeEnumerator<int64_t>::CreateEnumerable(fFileAges->GetEnumerator()));
    // The temporary list goes away at the end of the block, but the starts live on through the
    // shared pointer.
    fBounds = own->GetBounds(fNow);
  }
}

// Takes fLock itself, possibly for writing, so callers run it before they take their own read
// lock. The common case, nothing changed, costs only a read lock.
void TFileAgeDistribution::EnsureBuckets() {
  {
    TReadLock lock(fLock);
    if (!fFileAges) return;
    bool current = fFileAgesImpl ? fBounds->Version == fFileAgesImpl->Version() && fBucketCount == fFileAges->GetCount()
                                 : fBucketCount == fFileAges->GetCount();
    if (current) return;
  }
  TWriteLock lock(fLock);
  // If another thread has rebuilt in the meantime, doing it again loses nothing: the count now
  // matches, so the buckets are kept.
  if (fFileAges) RebuildLocked(false);
}

void TFileAgeDistribution::Clear() {
  TWriteLock lock(fLock);
  if (fFileAges) RebuildLocked(true);
}

double TFileAgeDistribution::GetReferenceDate() {
  TReadLock lock(fLock);
  return fNow;
}

bool TFileAgeDistribution::IsEmpty() {
  TReadLock lock(fLock);
  if (!fFileAges) return true;
  for (int32_t i = 0; i < fBucketCount; ++i)
    if (!fBuckets[static_cast<size_t>(i)].IsZero()) return false;
  return true;
}

int32_t TFileAgeDistribution::GetCount() {
  EnsureBuckets();
  TReadLock lock(fLock);
  return fBucketCount;
}

std::vector<TFileAgeDistribution::TCounts> TFileAgeDistribution::Counts() {
  std::vector<TCounts> counts;
  TReadLock lock(fLock);
  counts.reserve(static_cast<size_t>(fBucketCount));
  // Adding files also holds just the read lock, so a copy made during a scan can contain a file's
  // size but not yet its count. Each single number is whole.
  for (int32_t i = 0; i < fBucketCount; ++i) {
    const TSizeCounters& b = fBuckets[static_cast<size_t>(i)];
    counts.push_back({b.Size.load(std::memory_order_relaxed), b.Allocated.load(std::memory_order_relaxed),
                      b.Files.load(std::memory_order_relaxed)});
  }
  return counts;
}

std::vector<Ref<IBasicSizeData>> TFileAgeDistribution::ToArray() {
  std::vector<Ref<IBasicSizeData>> buckets;
  // Counts has released the lock by the time the loop runs, so the objects are created without
  // holding up the scan.
  for (const TCounts& c : Counts()) {
    auto bucket = Make<TBasicSizeData>(int64_t(0));
    bucket->SetSize(c.Size);
    bucket->SetAllocated(c.Allocated);
    bucket->SetFiles(c.Files);
    buckets.emplace_back(bucket);
  }
  return buckets;
}

Ref<IBasicSizeData> TFileAgeDistribution::GetItem(int32_t pIndex) {
  EnsureBuckets();
  // Copies all buckets to return one; a loop over the intervals is cheaper with a single ToArray.
  // The index is checked against this copy, so a change of the list in between cannot invalidate
  // it.
  std::vector<Ref<IBasicSizeData>> buckets = ToArray();
  if (pIndex < 0 || static_cast<size_t>(pIndex) >= buckets.size()) RaiseListIndexError(pIndex);
  return buckets[static_cast<size_t>(pIndex)];
}

// Buckets are added by index; a distribution on a list of another length adds only the
// intervals both have.
void TFileAgeDistribution::Merge(const Ref<IFileAgeDistribution>& pOther, int pSign) {
  if (!pOther) return;
  EnsureBuckets();
  std::vector<TCounts> counts;
  if (auto* other = dynamic_cast<TFileAgeDistribution*>(pOther.Get())) {
    // A distribution minus itself is empty. Clear also renews the reference date, which an
    // ordinary subtraction leaves alone.
    if (other == this && pSign < 0) {
      Clear();
      return;
    }
    // The other's counts are copied out under its lock before this one's lock is taken. The two
    // locks are not held together, so two threads merging in opposite directions cannot block each
    // other, and adding a distribution to itself doubles it.
    counts = other->Counts();
  } else {
    for (const auto& bucket : pOther->ToArray())
      counts.push_back({bucket->GetSize(), bucket->GetAllocated(), bucket->GetFiles()});
  }
  ApplyCounts(counts, pSign);
}

void TFileAgeDistribution::MergeCounts(const std::vector<TCounts>& pCounts, int pSign) {
  EnsureBuckets();
  ApplyCounts(pCounts, pSign);
}

void TFileAgeDistribution::AddToBucket(size_t pIndex, const TCounts& pCounts) {
  EnsureBuckets();
  TReadLock lock(fLock);
  // The index is compared under the lock that protects the array, because the list may have shrunk
  // since EnsureBuckets.
  if (pIndex < static_cast<size_t>(fBucketCount)) fBuckets[pIndex].Add(pCounts.Size, pCounts.Allocated, pCounts.Files);
}

void TFileAgeDistribution::ApplyCounts(const std::vector<TCounts>& pCounts, int pSign) {
  // The read lock keeps the array from being exchanged; the additions themselves are atomic.
  // EnsureBuckets must have run before, as this does not check for a changed list.
  TReadLock lock(fLock);
  size_t n = std::min(pCounts.size(), static_cast<size_t>(fBucketCount));
  for (size_t i = 0; i < n; ++i)
    fBuckets[i].Add(pSign * pCounts[i].Size, pSign * pCounts[i].Allocated, pSign * pCounts[i].Files);
}

void TFileAgeDistribution::AddDistribution(const Ref<IFileAgeDistribution>& pOther) { Merge(pOther, 1); }

void TFileAgeDistribution::SubDistribution(const Ref<IFileAgeDistribution>& pOther) { Merge(pOther, -1); }

void TFileAgeDistribution::Assign(const Ref<IFileAgeDistribution>& pOther) {
  // Without this test SetFileAges would empty the buckets before they could be read.
  if (pOther.Get() == static_cast<IFileAgeDistribution*>(this)) return;
  // For no source SetFileAges throws, and the present list and counts stay.
  SetFileAges(pOther ? pOther->GetFileAges() : nullptr);
  AddDistribution(pOther);
}

void TFileAgeDistribution::AddFileTime(TKivFileTime pDate, int64_t pSize, int64_t pAllocated, int64_t pFiles) {
  // The check and the addition must happen under the same lock, yet the rebuild needs the write
  // lock. So a stale state means releasing the lock, rebuilding and checking again, as the list
  // may have changed once more by then.
  for (;;) {
    {
      TReadLock lock(fLock);
      if (!fFileAges || fBucketCount == 0) return;
      // Only TFileAges has a version to compare; a list of another kind is taken as current.
      bool current = fFileAgesImpl ? fBounds->Version == fFileAgesImpl->Version() : true;
      if (current && fBucketCount == static_cast<int32_t>(fBounds->Starts.size())) {
        // The starts belong to the distribution's reference day, so files added after midnight are
        // still measured against the day on which the scan's distribution began.
        int32_t index = fBounds->IndexOf(pDate.Date);
        fBuckets[static_cast<size_t>(index)].Add(pSize, pAllocated, pFiles);
        return;
      }
    }
    EnsureBuckets();
  }
}

void TFileAgeDistribution::AddFile(const Ref<IHierarchicalBase>& pItem, TDateType pDateType) {
  AddFile(pItem, pDateType, nullptr);
}

void TFileAgeDistribution::AddFile(const Ref<IHierarchicalBase>& pItem, TDateType pDateType,
                                   const Ref<IBasicSizeData>& pSizeData) {
  TKivFileTime date;
  switch (pDateType) {
  case TDateType::dtLastAccess: date = pItem->GetLastAccessDate(); break;
  case TDateType::dtLastChange: date = pItem->GetLastChangeDate(); break;
  case TDateType::dtCreation: {
    int64_t value = pItem->GetPlainValue(FileAgeViewColumn(V::vt_CreationDate));
    // A creation date of 0 or less becomes 0, the unset time, which IndexOf sends to UnsetIndex. A
    // negative value cast directly would turn into a huge file time.
    date = TKivFileTime(value > 0 ? static_cast<uint64_t>(value) : 0);
    break;
  }
  default: throw EUnknownEnumException::Create(pDateType);
  }
  if (pSizeData)
    AddFileTime(date, pSizeData->GetSize(), pSizeData->GetAllocated(), pSizeData->GetFiles());
  else
    AddFileTime(date, pItem->GetPlainValue(FileAgeViewColumn(V::vt_Size)), pItem->GetPlainValue(FileAgeViewColumn(V::vt_Allocated)),
                pItem->GetPlainValue(FileAgeViewColumn(V::vt_Files)));
}

void TFileAgeDistribution::ReadFromXML(const TXMLSAXAttributes& pAttributes) {
  EnsureBuckets();
  // Fetched before the read lock below, because GetFileAges takes the same lock.
  Ref<IFileAges> ages = GetFileAges();
  if (!ages) return;
  TReadLock lock(fLock);
  if (fBucketCount == 0) return;
  // The bucket of the latest "Days_" attribute. "Size_" and "Allocated_" go there without their
  // own number being read, so each must follow its "Days_", the order in which WriteToXML adds
  // them. Intervals that no attribute names keep their counts.
  size_t current = 0;
  auto slot = [this, &current]() -> TSizeCounters& { return fBuckets[current]; };
  for (const auto& [name, value] : pAttributes) {
    if (TextStartsWith(name, "Days_")) {
      int64_t days = FileAgeParseInteger(std::string_view(name).substr(name.find('_') + 1));
      int64_t files = FileAgeParseInteger(value);
      // The stored bounds need not be those of the list: with 1, 7 and 30, "Days_8" goes to index
      // 2. If two stored bounds meet in one interval the later values replace the earlier. The
      // clamp keeps the index inside the buckets should the list have changed since EnsureBuckets.
      current = static_cast<size_t>(std::clamp<int32_t>(ages->GetIndexForDays(days), 0, fBucketCount - 1));
      slot().Files.store(files, std::memory_order_relaxed);
    } else if (TextStartsWith(name, "Size_")) {
      int64_t size = FileAgeParseInteger(value);
      slot().Size.store(size, std::memory_order_relaxed);
      // Data without an allocated size uses the size in its place. An "Allocated_" attribute that
      // follows overwrites this, even with 0.
      if (slot().Allocated.load(std::memory_order_relaxed) == 0) slot().Allocated.store(size, std::memory_order_relaxed);
    } else if (TextStartsWith(name, "Allocated_")) {
      slot().Allocated.store(FileAgeParseInteger(value), std::memory_order_relaxed);
    }
  }
}

void TFileAgeDistribution::WriteToXML(TXMLFileStream& pXMLStream, const std::string& pName) {
  Ref<IFileAges> ages = GetFileAges();
  if (!ages || IsEmpty()) return;
  std::vector<TCounts> counts = Counts();
  TXMLAttributes attributes;
  for (size_t i = 0; i < counts.size(); ++i) {
    std::string bound = std::to_string(ages->GetItem(static_cast<int32_t>(i)));
    // "Days_" carries the file count, not a number of days: 3 files in the interval with bound 7
    // give Days_7="3". Intervals without files are written too, so that TFileAges::CreateFromXML
    // finds every bound of the list again.
    attributes.AddAttribute("Days_" + bound, std::to_string(counts[i].Files));
    attributes.AddAttribute("Size_" + bound, std::to_string(counts[i].Size));
    attributes.AddAttribute("Allocated_" + bound, std::to_string(counts[i].Allocated));
  }
  pXMLStream.AddElement(pName, &attributes);
}

} // namespace kiv
