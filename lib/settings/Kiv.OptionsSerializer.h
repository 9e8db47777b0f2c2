// Writes and reads objects into an IOptionsReaderWriter by walking their property tables: one
// element per property, by the kind of its value; objects, arrays, records, string lists and
// collections nest into sections. Objects that know better store themselves (IKIVSerializable).
//
// Strings with TKIVPathAttribute are stored with special-folder placeholders; strings with
// TKIVEncryptAttribute are stored protected ("$1$DP$..."). A protected text that cannot be
// opened reads as empty, is reported, and is left in the store as it was when the property is
// written back still empty, so the secret is not lost by a save.
#pragma once

#include "lib/core/Kiv.Interfaces.Options.h"
#include "lib/core/Kiv.RTTIUtils.h"

#include <string>

namespace kiv {

// An object whose stored name is its own, not its class name (the options object's name).
class IPersistentName : public virtual IInterface {
public:
  virtual std::string GetNamePath() = 0;
};

// A counted object that stores its published properties; derived classes override the two
// operations for a layout of their own.
class TKIVSerializableObject : public TInterfacedObject, public virtual IKIVSerializable {
public:
  void WriteProperties(IOptionsReaderWriter& pWriter, const std::string& pPrefix) override;
  bool ReadProperties(IOptionsReaderWriter& pReader, const std::string& pPrefix) override;
};

void WritePublishedProperties(IInterface* pObject, IOptionsReaderWriter& pWriter, const std::string& pPrefix);
// True when at least one value was read; missing values keep the properties' values.
bool ReadPublishedProperties(IInterface* pObject, IOptionsReaderWriter& pReader, const std::string& pPrefix);

void WriteObjectToOptions(IInterface* pObject, IOptionsReaderWriter& pWriter, const std::string& pName);
bool ReadObjectFromOptions(IInterface* pObject, IOptionsReaderWriter& pReader, const std::string& pName);

// One value under pName (the current section itself for an empty name). pProperty and
// pInstance may be empty; the attribute rules apply only with pInstance. On reading, an empty
// pType means an object whose class is stored ("Type").
void WriteOptionValue(IOptionsReaderWriter& pWriter, const TRttiProperty* pProperty, const TRttiType* pType,
                      const TValue& pValue, IInterface* pInstance, const std::string& pName);
bool ReadOptionValue(IOptionsReaderWriter& pReader, const TRttiType* pType, const TRttiProperty* pProperty,
                     TValue& pValue, IInterface* pInstance, const std::string& pName);

bool ReadNamedProperty(IInterface* pObject, IOptionsReaderWriter& pReader, const std::string& pPropertyName);

// Copies the published properties that both objects have; with pRaiseExceptionIfNoPropertyMatched
// raises EInvalidArgumentValue when no name matched.
void AssignPublishedProperties(IInterface* pDestination, IInterface* pSource, bool pRaiseExceptionIfNoPropertyMatched);

// The name under which an object is stored when no name is given.
std::string GetPersistentName(IInterface* pObject);

// The provider of protected strings: the ICryptProvider of the dependency container, else this
// installation's data protection.
Ref<ICryptProvider> GetOptionsCryptProvider();

// The multipliers of the legacy scrambled form of protected strings (read only).
constexpr uint16_t LegacyScrambleC1 = 52845;
constexpr uint16_t LegacyScrambleC2 = 22719;

// Enters a section (level by level for a name with "\") and leaves exactly the levels it
// entered, also when an exception passes. An empty name stays in the current section.
class TOptionsSection {
public:
  explicit TOptionsSection(IOptionsReaderWriter& pRW) : fRW(pRW) {}
  TOptionsSection(const TOptionsSection&) = delete;
  TOptionsSection& operator=(const TOptionsSection&) = delete;
  ~TOptionsSection() { Leave(); }

  bool Enter(const std::string& pName, TCreationOption pOption) {
    if (pName.empty()) return true;
    size_t start = 0;
    for (;;) {
      size_t end = pName.find('\\', start);
      std::string part = pName.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (!part.empty()) {
        if (!fRW.MoveToChildSection(part, pOption)) return false;
        ++fLevels;
      }
      if (end == std::string::npos) return true;
      start = end + 1;
    }
  }
  void Leave() noexcept {
    for (; fLevels > 0; --fLevels) {
      try {
        fRW.MoveToParentSection();
      } catch (...) {
        // Leaving must not hide the error that is on its way out.
      }
    }
  }

private:
  IOptionsReaderWriter& fRW;
  int fLevels = 0;
};

} // namespace kiv
