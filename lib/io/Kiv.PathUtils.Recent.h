// The texts a box or dialog remembers: a bounded list with the time of each text's last use, and
// its variant for paths, which keeps canonical paths and records a new local path only when it
// exists. Both are stored in option files (object type, then one "Item" section per entry with
// "Path" and "TimeStamp") and cloned with their class.
#pragma once

#include "lib/core/Kiv.DateTime.h"
#include "lib/concurrency/Kiv.Interfaces.Collections.h"
#include "lib/core/Kiv.Interfaces.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kiv {

// {F79301AC-4A34-463B-8DA7-38459CCA2361}
class IRecentlyUsedStrings : public virtual IInterface {
public:
  // Entries beyond the new bound go at once, the oldest first.
  virtual void SetMaxEntries(int pValue) = 0;
  virtual int GetMaxEntries() = 0;
  virtual void Add(const std::string& pString) = 0;
  virtual void Delete(const std::string& pString) = 0;
  virtual void Clear() = 0;
  // A snapshot, newest first; equal times in the order the texts were first added.
  virtual Ref<IEnumerator<std::string>> GetEnumerator() = 0;
  virtual std::string GetOldest() = 0;
  virtual std::string GetNewest() = 0;
  virtual int Count() = 0;
};

class TRecentlyUsedStrings : public TInterfacedObject,
                             public virtual IRecentlyUsedStrings,
                             public virtual IKIVSerializable,
                             public virtual ICloneable<Ref<IRecentlyUsedStrings>> {
public:
  explicit TRecentlyUsedStrings(int pMaxEntries);
  TRecentlyUsedStrings(const TRecentlyUsedStrings& pSource);

  void SetMaxEntries(int pValue) override;
  int GetMaxEntries() override { return fMaxEntries; }
  void Add(const std::string& pString) override;
  void Delete(const std::string& pString) override;
  void Clear() override { fPathList.clear(); }
  Ref<IEnumerator<std::string>> GetEnumerator() override;
  std::string GetOldest() override;
  std::string GetNewest() override;
  int Count() override { return static_cast<int>(fPathList.size()); }
  Ref<IRecentlyUsedStrings> Clone() override;

  // The entries of the source with their times, in its order; the bound stays.
  void Assign(TRecentlyUsedStrings& pSource);
  // Adds the text or gives it the time; nothing for an empty text.
  virtual void AddWithTimeStamp(const std::string& pString, TDateTime pTimeStamp);
  void WriteProperties(IOptionsReaderWriter& pWriter, const std::string& pPrefix) override;
  bool ReadProperties(IOptionsReaderWriter& pReader, const std::string& pPrefix) override;

  // The clock of new entries (local time as an OLE date); tests put another in its place.
  static void SetClock(std::function<TDateTime()> pClock);

protected:
  static TDateTime CurrentTime();
  virtual std::string ObjectType() const { return "TRecentlyUsedStrings"; }
  // The index of the text, ignoring case; -1 when absent.
  int IndexOf(const std::string& pString) const;
  void RemoveBeyondBound();

  int fMaxEntries;
  std::vector<std::pair<std::string, TDateTime>> fPathList;
};

class TRecentlyUsedPaths : public TRecentlyUsedStrings {
public:
  using TRecentlyUsedStrings::TRecentlyUsedStrings;

  // The canonical path; an existing file is also told to the recent-documents sink.
  void Add(const std::string& pString) override;
  void Delete(const std::string& pString) override;
  // A path used within the last minute is recorded only when it is remote, holds a wildcard or
  // exists; older ones (read back from a file) always.
  void AddWithTimeStamp(const std::string& pString, TDateTime pTimeStamp) override;
  Ref<IRecentlyUsedStrings> Clone() override;

  // Where files used are reported (the desktop's list of recent documents); none by default.
  static void SetRecentDocumentSink(std::function<void(const std::string&)> pSink);

protected:
  std::string ObjectType() const override { return "TRecentlyUsedPaths"; }
};

} // namespace kiv
