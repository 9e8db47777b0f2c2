/*
 * Keeps a text once, ignoring case, with the time of its last use; newest, oldest and the sorted
 * snapshot are worked out from the times on demand. New entries pass through the virtual
 * AddWithTimeStamp, whether they come from Add, Assign or a stored section, so the path variant
 * can decline them. Add and SetMaxEntries trim the list to its bound. The clock and the document
 * sink are process-wide hooks behind one lock.
 */
#include "lib/io/Kiv.PathUtils.Recent.h"

#include "shell/namespace/Corvanel.h"
#include "lib/concurrency/Kiv.Generics.h"
#include "lib/io/Kiv.IO.Directory.h"
#include "lib/io/Kiv.IO.Files.h"
#include "lib/core/Kiv.Interfaces.Options.h"
#include "lib/io/Kiv.PathUtils.h"
#include "lib/core/Kiv.StringUtils.h"

#include <algorithm>
#include <mutex>

namespace kiv {

namespace {

// TDateTime counts in days, and a day has 1440 minutes.
constexpr TDateTime cOneMinute = 1.0 / 1440.0;

// Guards both hooks below. They are copied under the lock and called after its release, so a hook
// may itself set a hook without a deadlock.
std::mutex gHooksLock;
std::function<TDateTime()> gClock;
std::function<void(const std::string&)> gRecentDocumentSink;

} // namespace

TRecentlyUsedStrings::TRecentlyUsedStrings(int pMaxEntries) : fMaxEntries(pMaxEntries) {
  // A negative bound would turn into a huge size_t, hence the floor of 0.
  fPathList.reserve(static_cast<size_t>(std::max(pMaxEntries, 0)));
}

TRecentlyUsedStrings::TRecentlyUsedStrings(const TRecentlyUsedStrings& pSource)
    : TInterfacedObject(), fMaxEntries(pSource.fMaxEntries), fPathList(pSource.fPathList) {}

void TRecentlyUsedStrings::SetClock(std::function<TDateTime()> pClock) {
  std::lock_guard lock(gHooksLock);
  gClock = std::move(pClock);
}

TDateTime TRecentlyUsedStrings::CurrentTime() {
  std::function<TDateTime()> clock;
  {
    std::lock_guard lock(gHooksLock);
    clock = gClock;
  }
  return clock ? clock() : Now();
}

int TRecentlyUsedStrings::IndexOf(const std::string& pString) const {
  for (size_t i = 0; i < fPathList.size(); ++i)
    if (SameText(fPathList[i].first, pString)) return static_cast<int>(i);
  return -1;
}

void TRecentlyUsedStrings::RemoveBeyondBound() {
  // A bound of 0 or less empties the list, and the second test then ends the loop. With a bound of
  // 2 and the times 5, 3 and 9, the entry with 3 goes.
  while (Count() > fMaxEntries && Count() > 0) {
    int index = IndexOf(GetOldest());
    fPathList.erase(fPathList.begin() + index);
  }
}

void TRecentlyUsedStrings::SetMaxEntries(int pValue) {
  fMaxEntries = pValue;
  RemoveBeyondBound();
}

void TRecentlyUsedStrings::AddWithTimeStamp(const std::string& pString, TDateTime pTimeStamp) {
  if (pString.empty()) return;
  int index = IndexOf(pString);
  if (index >= 0)
    fPathList[static_cast<size_t>(index)].second = pTimeStamp;
  else
    fPathList.emplace_back(pString, pTimeStamp);
}

void TRecentlyUsedStrings::Add(const std::string& pString) {
  int index = IndexOf(pString);
  if (index >= 0)
    fPathList[static_cast<size_t>(index)].second = CurrentTime();
  else
    AddWithTimeStamp(pString, CurrentTime());
  RemoveBeyondBound();
}

void TRecentlyUsedStrings::Delete(const std::string& pString) {
  int index = IndexOf(pString);
  if (index >= 0) fPathList.erase(fPathList.begin() + index);
}

Ref<IEnumerator<std::string>> TRecentlyUsedStrings::GetEnumerator() {
  std::vector<std::pair<std::string, TDateTime>> sorted = fPathList;
  // Sorting a copy lets callers add or delete while they enumerate; the stable sort keeps list
  // order among equal times.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::string> texts;
  texts.reserve(sorted.size());
  for (auto& entry : sorted) texts.push_back(std::move(entry.first));
  return Ref<IEnumerator<std::string>>(Make<TDeletionSafeEnumerator<std::string>>(std::move(texts)));
}

std::string TRecentlyUsedStrings::GetOldest() {
  const std::pair<std::string, TDateTime>* oldest = nullptr;
  // The strict comparison keeps the first of several equal times, so the text added earlier is
  // dropped earlier.
  for (const auto& entry : fPathList)
    if (!oldest || entry.second < oldest->second) oldest = &entry;
  return oldest ? oldest->first : std::string();
}

std::string TRecentlyUsedStrings::GetNewest() {
  const std::pair<std::string, TDateTime>* newest = nullptr;
  // Times of 0 or less do not count as a use; a list of nothing else yields an empty text.
  for (const auto& entry : fPathList)
    if (entry.second > 0 && (!newest || entry.second > newest->second)) newest = &entry;
  return newest ? newest->first : std::string();
}

Ref<IRecentlyUsedStrings> TRecentlyUsedStrings::Clone() {
  return Ref<IRecentlyUsedStrings>(Make<TRecentlyUsedStrings>(*this));
}

void TRecentlyUsedStrings::Assign(TRecentlyUsedStrings& pSource) {
  fPathList.clear();
  for (const auto& [text, time] : pSource.fPathList) AddWithTimeStamp(text, time);
}

void TRecentlyUsedStrings::WriteProperties(IOptionsReaderWriter& pWriter, const std::string& pPrefix) {
  if (!pPrefix.empty()) pWriter.MoveToChildSection(pPrefix, TCreationOption::coIfNotExists);
  // Without this, entries deleted since the last write would be read back.
  pWriter.EraseCurrentSection();
  pWriter.WriteObjectType(ObjectType());
  for (const auto& [text, time] : fPathList) {
    pWriter.MoveToChildSection("Item", TCreationOption::coAlways);
    pWriter.WriteString("Path", text);
    pWriter.WriteFloat("TimeStamp", time, false);
    pWriter.MoveToParentSection();
  }
  if (!pPrefix.empty()) pWriter.MoveToParentSection();
}

bool TRecentlyUsedStrings::ReadProperties(IOptionsReaderWriter& pReader, const std::string& pPrefix) {
  // A missing prefix section leaves the present entries untouched. Past this point they are
  // replaced, even when no item can be read and the result is false.
  if (!pPrefix.empty() && !pReader.MoveToChildSection(pPrefix, TCreationOption::coNever)) return false;
  Clear();
  bool result = false;
  if (pReader.MoveToFirstChild()) {
    do {
      std::string text;
      double time = 0;
      if (pReader.ReadString("Path", text) && pReader.ReadFloat("TimeStamp", time, false)) {
        AddWithTimeStamp(text, time);
        result = true;
      }
    } while (pReader.MoveToNextSibling());
    pReader.MoveToParentSection();
  }
  if (!pPrefix.empty()) pReader.MoveToParentSection();
  return result;
}

// ---- TRecentlyUsedPaths ------------------------------------------------------------------------

void TRecentlyUsedPaths::SetRecentDocumentSink(std::function<void(const std::string&)> pSink) {
  std::lock_guard lock(gHooksLock);
  gRecentDocumentSink = std::move(pSink);
}

void TRecentlyUsedPaths::Add(const std::string& pString) {
  const std::string path = TPath::MakeCanonic(pString);
  if (TFile::Exists(path)) {
    std::function<void(const std::string&)> sink;
    {
      std::lock_guard lock(gHooksLock);
      sink = gRecentDocumentSink;
    }
    if (sink) sink(path);
  }
  // A path already listed gets its new time without a check for existence; a new one still has to
  // pass AddWithTimeStamp below.
  TRecentlyUsedStrings::Add(path);
}

void TRecentlyUsedPaths::Delete(const std::string& pString) { TRecentlyUsedStrings::Delete(TPath::MakeCanonic(pString)); }

void TRecentlyUsedPaths::AddWithTimeStamp(const std::string& pString, TDateTime pTimeStamp) {
  // The tests that touch the file system come last, so remote paths and patterns cause no lookup
  // here. At 12:00:00 a stamp of 11:59:30 is checked, one of 11:58:00 is not.
  if (pTimeStamp > CurrentTime() - cOneMinute && !IsRemotePath(pString) &&
      pString.find_first_of("*?") == std::string::npos && !FolderExists(pString) && !TFile::Exists(pString))
    return;
  TRecentlyUsedStrings::AddWithTimeStamp(pString, pTimeStamp);
}

Ref<IRecentlyUsedStrings> TRecentlyUsedPaths::Clone() {
  return Ref<IRecentlyUsedStrings>(Make<TRecentlyUsedPaths>(*this));
}

} // namespace kiv
