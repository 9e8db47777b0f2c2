// Dictionaries and a list that store themselves in the settings: one section per container whose
// object type is the class name, with one "Item" child section per entry.
#pragma once

#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.GUID.h"
#include "lib/concurrency/Kiv.Generics.h"
#include "lib/core/Kiv.Interfaces.Options.h"

#include <exception>
#include <functional>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <vector>

namespace kiv {

// Receives the warnings of the self-storing containers (a key that a settings file holds twice)
// until they are routed to the message manager; without a hook they go to stderr.
using TGenericsLogHook = std::function<void(const std::string& pMessage)>;
void SetGenericsLogHook(TGenericsLogHook pHook);

namespace detail {

void GenericsLogWarnings(const std::vector<std::string>& pMessages);

// Moves the reader/writer back to the parent section on every way out of a scope; an error on
// the way out after an earlier error does not hide the earlier one.
class TReturnToParentSection {
public:
  TReturnToParentSection(IOptionsReaderWriter& pReaderWriter, bool pActive) noexcept
      : fReaderWriter(pReaderWriter), fActive(pActive), fPendingExceptions(std::uncaught_exceptions()) {}
  TReturnToParentSection(const TReturnToParentSection&) = delete;
  TReturnToParentSection& operator=(const TReturnToParentSection&) = delete;
  ~TReturnToParentSection() noexcept(false);

private:
  IOptionsReaderWriter& fReaderWriter;
  bool fActive;
  int fPendingExceptions;
};

// Enters a child section for writing; a writer that cannot open it raises instead of letting the
// caller write into (and erase) the section it is in.
void EnterSection(IOptionsReaderWriter& pWriter, const std::string& pSectionName, TCreationOption pCreationOption);

// Reads the child sections of the section pPrefix (the current section when empty): false, and
// nothing done, when that section does not exist.
template <class FFound, class FChild>
bool ReadChildSections(IOptionsReaderWriter& pReader, const std::string& pPrefix, FFound&& pOnSectionFound,
                       FChild&& pOnChild) {
  if (!pPrefix.empty() && !pReader.MoveToChildSection(pPrefix, TCreationOption::coNever)) return false;
  TReturnToParentSection leavePrefix(pReader, !pPrefix.empty());
  pOnSectionFound();
  if (pReader.MoveToFirstChild()) {
    TReturnToParentSection leaveChildren(pReader, true);
    do pOnChild();
    while (pReader.MoveToNextSibling());
  }
  return true;
}

// Writes the section pPrefix (the current section when empty) afresh: erased, the class name as
// its object type, then one new "Item" child per element.
template <class TRange, class FItem>
void WriteItemSections(IOptionsReaderWriter& pWriter, const std::string& pPrefix, const std::string& pClassName,
                       const TRange& pItems, FItem&& pWriteItem) {
  if (!pPrefix.empty()) EnterSection(pWriter, pPrefix, TCreationOption::coIfNotExists);
  TReturnToParentSection leavePrefix(pWriter, !pPrefix.empty());
  pWriter.EraseCurrentSection();
  pWriter.WriteObjectType(pClassName);
  for (const auto& item : pItems) {
    EnterSection(pWriter, "Item", TCreationOption::coAlways);
    TReturnToParentSection leaveItem(pWriter, true);
    pWriteItem(item);
  }
}

inline bool ReadSetting(IOptionsReaderWriter& r, const std::string& pName, std::string& v) { return r.ReadString(pName, v); }
inline bool ReadSetting(IOptionsReaderWriter& r, const std::string& pName, int32_t& v) { return r.ReadInteger(pName, v); }
inline bool ReadSetting(IOptionsReaderWriter& r, const std::string& pName, int64_t& v) { return r.ReadInt64(pName, v); }
inline bool ReadSetting(IOptionsReaderWriter& r, const std::string& pName, bool& v) { return r.ReadBool(pName, v); }
// A text that is not a GUID raises EConvertError.
bool ReadSetting(IOptionsReaderWriter& r, const std::string& pName, TGUID& v);

inline void WriteSetting(IOptionsReaderWriter& w, const std::string& pName, const std::string& v) { w.WriteString(pName, v); }
inline void WriteSetting(IOptionsReaderWriter& w, const std::string& pName, int32_t v) { w.WriteInteger(pName, v); }
inline void WriteSetting(IOptionsReaderWriter& w, const std::string& pName, int64_t v) { w.WriteInt64(pName, v); }
inline void WriteSetting(IOptionsReaderWriter& w, const std::string& pName, bool v) { w.WriteBool(pName, v); }
inline void WriteSetting(IOptionsReaderWriter& w, const std::string& pName, const TGUID& v) {
  w.WriteString(pName, v.ToString());
}

template <class K>
std::string KeyText(const K& pKey) {
  if constexpr (std::is_convertible_v<const K&, std::string>) return pKey;
  else if constexpr (std::is_same_v<K, TGUID>) return pKey.ToString();
  else if constexpr (std::is_arithmetic_v<K>) return std::to_string(pKey);
  else return "(" + std::string(TypeName<K>()) + ")";
}

[[noreturn]] void RaiseElementNotStorable(std::string_view pTypeName);

// One element of a self-storing list in its own section, under no value name: plain values
// through the typed operations, objects through their own IKIVSerializable.
template <class T>
bool ReadListElement(IOptionsReaderWriter& pReader, T& pItem) {
  if constexpr (requires { ReadSetting(pReader, std::string(), pItem); }) {
    return ReadSetting(pReader, std::string(), pItem);
  } else {
    Ref<IKIVSerializable> element;
    if constexpr (IsRef<T>::value) element = Query<IKIVSerializable>(pItem);
    if (!element) RaiseElementNotStorable(TypeName<T>());
    return element->ReadProperties(pReader, std::string());
  }
}

template <class T>
void WriteListElement(IOptionsReaderWriter& pWriter, const T& pItem) {
  if constexpr (requires { WriteSetting(pWriter, std::string(), pItem); }) {
    WriteSetting(pWriter, std::string(), pItem);
  } else {
    Ref<IKIVSerializable> element;
    if constexpr (IsRef<T>::value) element = Query<IKIVSerializable>(pItem);
    if (!element) RaiseElementNotStorable(TypeName<T>());
    element->WriteProperties(pWriter, std::string());
  }
}

// Keys compared as paths: one trailing "\" or "/" ignored, letter case ignored for Windows-form
// paths ("X:..." and "\\...") while native paths compare exactly.
Ref<IEqualityComparer<std::string>> CreatePathKeyComparer();

} // namespace detail

// The reading and writing of dictionary entries, shared by the plain and the concurrent variant.
template <class K, class V>
class TDictionarySerialization {
protected:
  virtual ~TDictionarySerialization() = default;

  virtual bool ReadKey(const std::string& pName, K& pKey, IOptionsReaderWriter& pReader) = 0;
  virtual bool ReadValue(const std::string& pName, const K& pKey, V& pValue, IOptionsReaderWriter& pReader) = 0;
  virtual void WriteKey(const std::string& pName, const K& pKey, IOptionsReaderWriter& pWriter) = 0;
  virtual void WriteValue(const std::string& pName, const V& pValue, IOptionsReaderWriter& pWriter) = 0;

  // Children lacking a key or a value are skipped. A key that the section holds twice takes the
  // later value and gives a warning for the log, instead of ending the reading of the settings.
  bool ReadEntries(THashMap<K, V>& pMap, bool pClearBeforeReading, IOptionsReaderWriter& pReader,
                   const std::string& pPrefix, const std::string& pClassName, std::vector<std::string>& pWarnings) {
    bool added = false;
    std::unordered_set<K, detail::THashAdapter<K>, detail::TEqualAdapter<K>> seen(0, pMap.Map().hash_function(),
                                                                                 pMap.Map().key_eq());
    detail::ReadChildSections(
        pReader, pPrefix,
        [&] {
          if (pClearBeforeReading) pMap.Clear();
        },
        [&] {
          K key{};
          V value{};
          if (!ReadKey("Key", key, pReader) || !ReadValue("Value", key, value, pReader)) return;
          if (!seen.insert(key).second)
            pWarnings.push_back(Format("The settings of %s hold the key \"%s\" more than once; the last value is used.",
                                       {pClassName, detail::KeyText(key)}));
          pMap.AddOrSetValue(key, value);
          added = true;
        });
    return added;
  }

  void WriteEntries(const THashMap<K, V>& pMap, IOptionsReaderWriter& pWriter, const std::string& pPrefix,
                    const std::string& pClassName) {
    detail::WriteItemSections(pWriter, pPrefix, pClassName, pMap, [&](const auto& pair) {
      WriteKey("Key", pair.first, pWriter);
      WriteValue("Value", pair.second, pWriter);
    });
  }
};

// A dictionary without a lock that stores itself in the settings; subclasses say how keys and
// values are stored.
template <class K, class V>
class TSerializableDictionary : public TInterfacedObject,
                                public virtual ISimpleDictionary<K, V>,
                                public virtual IKIVSerializable,
                                protected TDictionarySerialization<K, V> {
public:
  explicit TSerializableDictionary(bool pClearBeforeReading = false) : fClearBeforeReading(pClearBeforeReading) {}
  TSerializableDictionary(Ref<IEqualityComparer<K>> pComparer, bool pClearBeforeReading)
      : fDictionary(0, std::move(pComparer)), fClearBeforeReading(pClearBeforeReading) {}

  Ref<IEnumerator<TPair<K, V>>> GetEnumerator() override {
    return Make<TDeletionSafeEnumerator<TPair<K, V>>>(fDictionary.Pairs());
  }
  bool TryGetValue(const K& pKey, V& pValue) override { return fDictionary.TryGetValue(pKey, pValue); }
  bool ContainsKey(const K& pKey) override { return fDictionary.ContainsKey(pKey); }
  Ref<IEnumerator<K>> GetKeys() override { return Make<TDeletionSafeEnumerator<K>>(fDictionary.Keys()); }
  int32_t GetCount() override { return fDictionary.Count(); }
  void Add(const K& pKey, const V& pValue) override { fDictionary.Add(pKey, pValue); }
  void AddOrSetValue(const K& pKey, const V& pValue) override { fDictionary.AddOrSetValue(pKey, pValue); }
  void Remove(const K& pKey) override { fDictionary.Remove(pKey); }
  void Clear() override { fDictionary.Clear(); }

  // True when at least one entry was read; a missing section changes nothing.
  bool ReadProperties(IOptionsReaderWriter& pReader, const std::string& pPrefix) override {
    std::vector<std::string> warnings;
    bool read = this->ReadEntries(fDictionary, fClearBeforeReading, pReader, pPrefix, this->ClassName(), warnings);
    detail::GenericsLogWarnings(warnings);
    return read;
  }
  void WriteProperties(IOptionsReaderWriter& pWriter, const std::string& pPrefix) override {
    this->WriteEntries(fDictionary, pWriter, pPrefix, ClassName());
  }

protected:
  THashMap<K, V> fDictionary;
  bool fClearBeforeReading;
};

// Keys and values stored through the reader/writer's typed operations.
template <class K, class V>
class TSerializableTypedDictionary : public TSerializableDictionary<K, V> {
public:
  using TSerializableDictionary<K, V>::TSerializableDictionary;

protected:
  bool ReadKey(const std::string& pName, K& pKey, IOptionsReaderWriter& pReader) override {
    return detail::ReadSetting(pReader, pName, pKey);
  }
  bool ReadValue(const std::string& pName, const K&, V& pValue, IOptionsReaderWriter& pReader) override {
    return detail::ReadSetting(pReader, pName, pValue);
  }
  void WriteKey(const std::string& pName, const K& pKey, IOptionsReaderWriter& pWriter) override {
    detail::WriteSetting(pWriter, pName, pKey);
  }
  void WriteValue(const std::string& pName, const V& pValue, IOptionsReaderWriter& pWriter) override {
    detail::WriteSetting(pWriter, pName, pValue);
  }
};

class TSerializableStringIntDictionary : public TSerializableTypedDictionary<std::string, int32_t> {
public:
  using TSerializableTypedDictionary::TSerializableTypedDictionary;
};

class TSerializableIntStringDictionary : public TSerializableTypedDictionary<int32_t, std::string> {
public:
  using TSerializableTypedDictionary::TSerializableTypedDictionary;
};

class TSerializableStringBooleanDictionary : public TSerializableTypedDictionary<std::string, bool> {
public:
  using TSerializableTypedDictionary::TSerializableTypedDictionary;
};

// GUID keys in their braced upper-case text form.
class TSerializableGUIDIntegerDictionary : public TSerializableTypedDictionary<TGUID, int32_t> {
public:
  using TSerializableTypedDictionary::TSerializableTypedDictionary;
};

// Paths with a check mark; keys compare as paths, so "C:\Data" and "c:\data\" are one key.
class TCheckablePathsDictionary : public TSerializableStringBooleanDictionary, public virtual ICheckablePaths {
public:
  explicit TCheckablePathsDictionary(bool pClearBeforeReading = false);

  // In the dictionary's enumeration order.
  std::vector<std::string> GetCheckedPaths() override;
  std::vector<std::string> GetUncheckedPaths() override;

private:
  std::vector<std::string> ListPaths(bool pChecked);
};

// The thread-safe variant: a read or write holds the write lock from start to end, and what is
// read goes to the inner map directly, so observers of a subclass hear nothing of it.
template <class K, class V>
class TConcurrentSerializableDictionary : public TConcurrentDictionary<K, V>,
                                          public virtual IKIVSerializable,
                                          protected TDictionarySerialization<K, V> {
public:
  explicit TConcurrentSerializableDictionary(bool pClearBeforeReading = false)
      : TConcurrentDictionary<K, V>(0, nullptr), fClearBeforeReading(pClearBeforeReading) {}

  bool ReadProperties(IOptionsReaderWriter& pReader, const std::string& pPrefix) override {
    std::vector<std::string> warnings;
    bool read;
    {
      TWriteLock lock(this->fLock);
      try {
        read = this->ReadEntries(this->fDictionary, fClearBeforeReading, pReader, pPrefix, this->ClassName(), warnings);
      } catch (...) {
        this->SyncCount();
        throw;
      }
      this->SyncCount();
    }
    detail::GenericsLogWarnings(warnings);
    return read;
  }
  void WriteProperties(IOptionsReaderWriter& pWriter, const std::string& pPrefix) override {
    TWriteLock lock(this->fLock);
    this->WriteEntries(this->fDictionary, pWriter, pPrefix, this->ClassName());
  }

  // Replaces the content with the pairs of pValue, in its order. A key that pValue holds twice
  // raises the duplicate-key error and leaves the content as it was.
  void Assign(const Ref<IEnumerable<TPair<K, V>>>& pValue) {
    THashMap<K, V> content;
    {
      TReadLock lock(this->fLock);
      content = this->fDictionary.CloneEmpty();
    }
    for (auto&& pair : pValue) content.Add(pair.Key, pair.Value);
    TWriteLock lock(this->fLock);
    this->fDictionary.Swap(content);
    this->SyncCount();
  }

protected:
  bool fClearBeforeReading;
};

// A list that stores itself in the settings, one "Item" section per element.
template <class T>
class TSerializableList : public TInterfacedObject, public virtual ISimpleList<T>, public virtual IKIVSerializable {
public:
  Ref<IEnumerator<T>> GetEnumerator() override { return Make<TDeletionSafeEnumerator<T>>(fItems); }
  T GetItem(int32_t pIndex) override { return fItems[CheckedIndex(pIndex)]; }
  void SetItem(int32_t pIndex, const T& pValue) override { fItems[CheckedIndex(pIndex)] = pValue; }
  int32_t GetCount() override { return static_cast<int32_t>(fItems.size()); }
  int32_t Add(const T& pItem) override {
    fItems.push_back(pItem);
    return GetCount() - 1;
  }
  int32_t Remove(const T& pItem) override {
    for (size_t i = 0; i < fItems.size(); ++i) {
      if (detail::DefaultEquals(fItems[i], pItem)) {
        fItems.erase(fItems.begin() + static_cast<std::ptrdiff_t>(i));
        return static_cast<int32_t>(i);
      }
    }
    return -1;
  }
  void Clear() { fItems.clear(); }

  // A missing section gives false and changes nothing; otherwise the list is emptied and filled
  // with one element per child section, and the result is true even when there is none.
  bool ReadProperties(IOptionsReaderWriter& pReader, const std::string& pPrefix) override {
    return detail::ReadChildSections(
        pReader, pPrefix, [this] { fItems.clear(); },
        [&] {
          T item = CreateItem();
          detail::ReadListElement(pReader, item);
          fItems.push_back(std::move(item));
        });
  }
  void WriteProperties(IOptionsReaderWriter& pWriter, const std::string& pPrefix) override {
    detail::WriteItemSections(pWriter, pPrefix, ClassName(), fItems,
                              [&](const T& item) { detail::WriteListElement(pWriter, item); });
  }

protected:
  // A new element to read into; subclasses of object lists create a real object.
  virtual T CreateItem() { return T{}; }

  std::vector<T> fItems;

private:
  size_t CheckedIndex(int32_t pIndex) const {
    if (pIndex < 0 || static_cast<size_t>(pIndex) >= fItems.size())
      detail::RaiseIndexError(pIndex, ClassName(), static_cast<int32_t>(fItems.size()));
    return static_cast<size_t>(pIndex);
  }
};

} // namespace kiv
