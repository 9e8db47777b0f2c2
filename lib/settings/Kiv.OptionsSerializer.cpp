#include "lib/settings/Kiv.OptionsSerializer.h"

#include "lib/settings/Kiv.DataProtection.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "lib/settings/Kiv.Settings.Diagnostics.h"
#include "lib/settings/Kiv.Settings.Files.h"
#include "lib/settings/Kiv.Streams.h"
#include "lib/core/Kiv.StringUtils.h"


namespace kiv {

namespace {

bool IsDeprecated(const TRttiProperty* pProperty) {
  return TRTTI::FindAttribute<TKIVDeprecatedAttribute>(pProperty, true) != nullptr;
}

// The object's class, or nullptr for an object without property table.
const TRttiClass* OptionsSerializerClassOf(IInterface* pObject) { return pObject ? TRttiRegistry::FindClassOf(pObject) : nullptr; }

std::string ProtectText(IOptionsReaderWriter& pWriter, const std::string& pName, const std::string& pText,
                        bool& pKeepStored) {
  pKeepStored = false;
  if (pText.empty()) {
    std::string stored;
    if (pWriter.ReadString(pName, stored) && TDataProtection::IsProtected(stored)) {
      try {
        GetOptionsCryptProvider()->Decrypt(stored);
      } catch (const EOSError&) {
        // The secret could not be opened when it was read: keep it rather than store it empty.
        pKeepStored = true;
        return stored;
      }
    }
  }
  return GetOptionsCryptProvider()->Encrypt(pText);
}

std::string UnprotectText(const std::string& pStored, uint16_t pLegacyKey, const std::string& pName) {
  if (TDataProtection::IsProtected(pStored)) {
    try {
      return GetOptionsCryptProvider()->Decrypt(pStored);
    } catch (const EOSError& e) {
      LogEventWarning("The protected setting \"" + pName + "\" could not be deciphered and reads as empty; " +
                      "it is kept in the settings file as it is. " + e.Message());
      return {};
    }
  }
  std::string bytes = UnscrambleHexText(pStored, pLegacyKey, {LegacyScrambleC1, LegacyScrambleC2});
  return TTextEncoding::ANSI().GetString(bytes);
}

void WriteString(IOptionsReaderWriter& pWriter, const std::string& pText, IInterface* pInstance,
                 const std::string& pName) {
  if (!pInstance) {
    pWriter.WriteString(pName, pText);
    return;
  }
  if (TRTTI::HasAttribute<TKIVPathAttribute>(pInstance, pName)) {
    pWriter.WriteString(pName, settings_files::NormalizeSpecialFolder(pText));
  } else if (TRTTI::HasAttribute<TKIVEncryptAttribute>(pInstance, pName)) {
    bool keep = false;
    std::string stored = ProtectText(pWriter, pName, pText, keep);
    if (!keep) pWriter.WriteString(pName, stored);
  } else {
    pWriter.WriteString(pName, pText);
  }
}

bool ReadString(IOptionsReaderWriter& pReader, IInterface* pInstance, const std::string& pName, std::string& pText) {
  if (!pReader.ReadString(pName, pText)) return false;
  if (!pInstance) return true;
  if (TRTTI::HasAttribute<TKIVPathReadOnlyAttribute>(pInstance, pName) ||
      TRTTI::HasAttribute<TKIVPathAttribute>(pInstance, pName)) {
    pText = settings_files::ExpandSpecialFolder(pText);
  } else if (TRTTI::HasAttribute<TKIVEncryptAttribute>(pInstance, pName)) {
    pText = UnprotectText(pText, TRTTI::GetAttributeValue<TKIVEncryptAttribute>(pInstance, pName), pName);
  }
  return true;
}

// Takes a value read: it becomes pValue, and the property's value when it can be set.
bool Take(TValue& pValue, TValue pRead, const TRttiProperty* pProperty, IInterface* pInstance) {
  pValue = std::move(pRead);
  if (pProperty && pInstance && pProperty->IsWritable()) pProperty->SetValue(pInstance, pValue);
  return true;
}

int64_t EnumCount(const TRttiType* pType) { return static_cast<int64_t>(pType->EnumNames.size()); }

// A new object of the class stored in the current section, when that class is registered as
// creatable and is of the expected type.
Ref<IInterface> CreateStoredObject(IOptionsReaderWriter& pReader, const TRttiType* pExpected) {
  std::string className = pReader.ReadObjectType();
  if (className == "noClassname") return nullptr;
  const TRttiClass* cls = TRttiRegistry::FindClassByName(className);
  if (!cls) {
    LogSettingsDebug("TKivGlobalOptions.FindPersitentClass: Class " + className + " not found");
    return nullptr;
  }
  if (!cls->IsCreatable()) return nullptr;
  Ref<IInterface> object = TRTTI::CreateInstance(cls);
  if (pExpected && pExpected->IsInstanceOf && !pExpected->IsInstanceOf(object.Get())) return nullptr;
  return object;
}

bool ReadStoredObject(IOptionsReaderWriter& pReader, const TRttiType* pExpected, const TRttiProperty* pProperty,
                      TValue& pValue, IInterface* pInstance, const std::string& pName) {
  TOptionsSection section(pReader);
  if (!section.Enter(pName, TCreationOption::coNever)) return false;
  Ref<IInterface> object;
  try {
    object = CreateStoredObject(pReader, pExpected);
  } catch (const EInvalidArgumentValue&) {
    return false;
  }
  if (!object) return false;
  ReadObjectFromOptions(object.Get(), pReader, {});
  section.Leave();
  return Take(pValue, TValue(pExpected ? pExpected : TRttiRegistry::FindClassOf(object.Get())->TypeInfo(), object),
              pProperty, pInstance);
}

bool ReadCollection(IOptionsReaderWriter& pReader, const TRttiType* pType, const TRttiProperty* pProperty,
                    TValue& pValue, IInterface* pInstance, const std::string& pName) {
  TOptionsSection section(pReader);
  if (!section.Enter(pName, TCreationOption::coNever)) return false;
  TValue current = pProperty && pInstance ? pProperty->GetValue(pInstance) : pValue;
  TValue::TElements items = pReader.GetClearCollectionsOnReading() ? TValue::TElements{} : current.Elements();
  const TRttiType* itemType = pType->ElementType;
  bool result = false;
  if (pReader.MoveToFirstChild()) {
    size_t index = 0;
    do {
      if (index < items.size()) {
        if (IInterface* item = items[index].AsInterface().Get()) result |= ReadObjectFromOptions(item, pReader, {});
      } else {
        Ref<IInterface> item = CreateStoredObject(pReader, itemType);
        if (!item) {
          const TRttiClass* itemClass = itemType->GetClass();
          if (itemClass && itemClass->IsCreatable()) item = TRTTI::CreateInstance(itemClass);
        }
        if (item) {
          result |= ReadObjectFromOptions(item.Get(), pReader, {});
          items.push_back(TValue(itemType, item));
        }
      }
      ++index;
    } while (pReader.MoveToNextSibling());
    pReader.MoveToParentSection();
  }
  section.Leave();
  Take(pValue, TValue(pType, std::move(items)), pProperty, pInstance);
  return result;
}

bool ReadDynArray(IOptionsReaderWriter& pReader, const TRttiType* pType, const TRttiProperty* pProperty,
                  TValue& pValue, IInterface* pInstance, const std::string& pName) {
  TOptionsSection section(pReader);
  if (!section.Enter(pName, TCreationOption::coNever)) return false;
  TValue::TElements elements;
  if (pReader.MoveToFirstChild()) {
    do {
      TValue element;
      if (!ReadOptionValue(pReader, pType->ElementType, nullptr, element, nullptr, {})) element = TValue();
      elements.push_back(std::move(element));
    } while (pReader.MoveToNextSibling());
    pReader.MoveToParentSection();
  }
  section.Leave();
  return Take(pValue, TValue(pType, std::move(elements)), pProperty, pInstance);
}

bool ReadRecord(IOptionsReaderWriter& pReader, const TRttiType* pType, const TRttiProperty* pProperty, TValue& pValue,
                IInterface* pInstance, const std::string& pName) {
  TValue current = pProperty && pInstance && pProperty->IsReadable() ? pProperty->GetValue(pInstance) : pValue;
  if (SameText(pType->Name, "TGUID")) {
    std::string text;
    TGUID guid;
    if (!pReader.ReadString(pName, text) || !TGUID::TryParse(text, guid)) return false;
    return Take(pValue, TValue::From(guid), pProperty, pInstance);
  }
  // Reading creates nothing: a record that is not stored keeps its value.
  TOptionsSection section(pReader);
  if (!section.Enter(pName, TCreationOption::coNever)) return false;
  TValue::TElements fields = current.Elements();
  fields.resize(pType->Fields.size());
  for (size_t i = 0; i < pType->Fields.size(); ++i) {
    TValue field = fields[i];
    if (ReadOptionValue(pReader, pType->Fields[i].FieldType, nullptr, field, nullptr, pType->Fields[i].Name))
      fields[i] = std::move(field);
  }
  section.Leave();
  return Take(pValue, TValue(pType, std::move(fields)), pProperty, pInstance);
}

} // namespace

// ---- Crypt provider ---------------------------------------------------------------------------

Ref<ICryptProvider> GetOptionsCryptProvider() {
  Ref<ICryptProvider> provider;
  if (TKivGlobalContainer::TryResolve<ICryptProvider>(provider)) return provider;
  static const Ref<ICryptProvider> dataProtection = Make<TDataProtectionCryptProvider>();
  return dataProtection;
}

// ---- Published properties ---------------------------------------------------------------------

void TKIVSerializableObject::WriteProperties(IOptionsReaderWriter& pWriter, const std::string& pPrefix) {
  WritePublishedProperties(this, pWriter, pPrefix);
}

bool TKIVSerializableObject::ReadProperties(IOptionsReaderWriter& pReader, const std::string& pPrefix) {
  return ReadPublishedProperties(this, pReader, pPrefix);
}

void WritePublishedProperties(IInterface* pObject, IOptionsReaderWriter& pWriter, const std::string& pPrefix) {
  const TRttiClass* cls = OptionsSerializerClassOf(pObject);
  if (!cls) return;
  TOptionsSection section(pWriter);
  if (!section.Enter(pPrefix, TCreationOption::coIfNotExists)) return;
  pWriter.WriteObjectType(RttiClassNameOf(pObject));
  for (const TRttiProperty* p : cls->GetProperties()) {
    if (IsDeprecated(p) || !p->IsStored(pObject))
      pWriter.DeleteOption(p->Name());
    else if (p->IsReadable())
      WriteOptionValue(pWriter, p, p->PropertyType(), p->GetValue(pObject), pObject, p->Name());
  }
}

bool ReadPublishedProperties(IInterface* pObject, IOptionsReaderWriter& pReader, const std::string& pPrefix) {
  const TRttiClass* cls = OptionsSerializerClassOf(pObject);
  if (!cls) return false;
  TOptionsSection section(pReader);
  if (!section.Enter(pPrefix, TCreationOption::coNever)) return false;
  bool result = false;
  for (const TRttiProperty* p : cls->GetProperties()) {
    if (!p->IsReadable()) continue;
    TValue value;
    result |= ReadOptionValue(pReader, p->PropertyType(), p, value, pObject, p->Name());
  }
  return result;
}

void WriteObjectToOptions(IInterface* pObject, IOptionsReaderWriter& pWriter, const std::string& pName) {
  if (!pObject) return;
  if (auto* serializable = dynamic_cast<IKIVSerializable*>(pObject))
    serializable->WriteProperties(pWriter, pName);
  else
    WritePublishedProperties(pObject, pWriter, pName);
}

bool ReadObjectFromOptions(IInterface* pObject, IOptionsReaderWriter& pReader, const std::string& pName) {
  if (!pObject) return false;
  if (auto* serializable = dynamic_cast<IKIVSerializable*>(pObject)) return serializable->ReadProperties(pReader, pName);
  return ReadPublishedProperties(pObject, pReader, pName);
}

// ---- One value --------------------------------------------------------------------------------

void WriteOptionValue(IOptionsReaderWriter& pWriter, const TRttiProperty* pProperty, const TRttiType* pType,
                      const TValue& pValue, IInterface* pInstance, const std::string& pName) {
  const TRttiType* type = pType ? pType : pValue.TypeInfo();
  if (!type || pValue.IsEmpty()) return;
  switch (type->Kind) {
  case TTypeKind::tkInteger:
  case TTypeKind::tkChar:
  case TTypeKind::tkWChar:
    pWriter.WriteInteger(pName, static_cast<int32_t>(static_cast<uint32_t>(pValue.AsOrdinal())));
    break;
  case TTypeKind::tkEnumeration:
    if (TRTTI::PropertyIsBoolean(pProperty ? pProperty->PropertyType() : type))
      pWriter.WriteBool(pName, pValue.AsBoolean());
    else
      pWriter.WriteInteger(pName, static_cast<int32_t>(pValue.AsOrdinal()));
    break;
  case TTypeKind::tkFloat:
    pWriter.WriteFloat(pName, pValue.AsExtended(), false);
    break;
  case TTypeKind::tkString:
    WriteString(pWriter, pValue.AsString(), pInstance, pName);
    break;
  case TTypeKind::tkSet:
    pWriter.WriteInteger(pName, static_cast<int32_t>(static_cast<uint32_t>(pValue.AsOrdinal())));
    break;
  case TTypeKind::tkInt64:
    pWriter.WriteString(pName, std::to_string(pValue.AsOrdinal()));
    break;
  case TTypeKind::tkClass: {
    TOptionsSection section(pWriter);
    if (section.Enter(pName, TCreationOption::coIfNotExists))
      WriteObjectToOptions(pValue.AsInterface().Get(), pWriter, {});
    break;
  }
  case TTypeKind::tkInterface: {
    TOptionsSection section(pWriter);
    IInterface* object = pValue.AsInterface().Get();
    if (!section.Enter(pName, TCreationOption::coIfNotExists) || !object) break;
    WriteObjectToOptions(object, pWriter, {});
    break;
  }
  case TTypeKind::tkDynArray: {
    TOptionsSection section(pWriter);
    if (!section.Enter(pName, TCreationOption::coIfNotExists)) break;
    pWriter.EraseCurrentSection();
    const TRttiType* elementType = type->ElementType;
    for (const TValue& element : pValue.Elements()) {
      if (!pWriter.MoveToChildSection("Item", TCreationOption::coAlways)) break;
      TTypeKind kind = elementType ? elementType->Kind : TTypeKind::tkUnknown;
      if (kind == TTypeKind::tkClass || kind == TTypeKind::tkInterface || kind == TTypeKind::tkUnknown) {
        pWriter.MoveToParentSection();
        break;
      }
      WriteOptionValue(pWriter, nullptr, elementType, element, nullptr, {});
      pWriter.MoveToParentSection();
    }
    break;
  }
  case TTypeKind::tkRecord: {
    if (SameText(type->Name, "TGUID")) {
      pWriter.WriteString(pName, pValue.AsString());
      break;
    }
    TOptionsSection section(pWriter);
    if (!section.Enter(pName, TCreationOption::coIfNotExists)) break;
    const auto& fields = pValue.Elements();
    for (size_t i = 0; i < type->Fields.size() && i < fields.size(); ++i)
      WriteOptionValue(pWriter, nullptr, type->Fields[i].FieldType, fields[i], nullptr, type->Fields[i].Name);
    break;
  }
  case TTypeKind::tkStringList: {
    TOptionsSection section(pWriter);
    if (!section.Enter(pName, TCreationOption::coIfNotExists)) break;
    std::vector<std::string> strings;
    for (const TValue& s : pValue.Elements()) strings.push_back(s.AsString());
    pWriter.WriteStrings(strings);
    break;
  }
  case TTypeKind::tkCollection: {
    TOptionsSection section(pWriter);
    if (!section.Enter(pName, TCreationOption::coIfNotExists)) break;
    pWriter.EraseCurrentSection();
    pWriter.WriteObjectType(type->CollectionClassName);
    for (const TValue& item : pValue.Elements()) {
      if (!pWriter.MoveToChildSection("Item", TCreationOption::coAlways)) break;
      WriteObjectToOptions(item.AsInterface().Get(), pWriter, {});
      pWriter.MoveToParentSection();
    }
    break;
  }
  default:
    break;
  }
}

bool ReadOptionValue(IOptionsReaderWriter& pReader, const TRttiType* pType, const TRttiProperty* pProperty,
                     TValue& pValue, IInterface* pInstance, const std::string& pName) {
  if (!pType) return ReadStoredObject(pReader, nullptr, pProperty, pValue, pInstance, pName);
  switch (pType->Kind) {
  case TTypeKind::tkInteger:
  case TTypeKind::tkChar:
  case TTypeKind::tkWChar: {
    int32_t v = 0;
    if (!pReader.ReadInteger(pName, v)) return false;
    bool isUnsigned = pType->Kind != TTypeKind::tkInteger || pType->Name == "Cardinal";
    int64_t ordinal = isUnsigned ? static_cast<int64_t>(static_cast<uint32_t>(v)) : v;
    if (pType->Kind == TTypeKind::tkWChar) ordinal &= 0xFFFF;
    if (pType->Kind == TTypeKind::tkChar) ordinal &= 0xFF;
    return Take(pValue, TValue(pType, ordinal), pProperty, pInstance);
  }
  case TTypeKind::tkEnumeration: {
    if (TRTTI::PropertyIsBoolean(pType)) {
      bool b = false;
      if (!pReader.ReadBool(pName, b)) return false;
      return Take(pValue, TValue(pType, static_cast<int64_t>(b)), pProperty, pInstance);
    }
    int32_t v = 0;
    if (!pReader.ReadInteger(pName, v)) return false;
    // An ordinal that names no value would put an invalid state into the object.
    if (v < 0 || v >= EnumCount(pType)) return false;
    return Take(pValue, TValue(pType, static_cast<int64_t>(v)), pProperty, pInstance);
  }
  case TTypeKind::tkFloat: {
    double d = 0;
    if (!pReader.ReadFloat(pName, d, false)) return false;
    return Take(pValue, TValue(pType, d), pProperty, pInstance);
  }
  case TTypeKind::tkSet: {
    int32_t v = 0;
    if (!pReader.ReadInteger(pName, v)) return false;
    uint64_t mask = static_cast<uint32_t>(v);
    if (pType->ElementType && pType->ElementType->EnumNames.size() < 64)
      mask &= (uint64_t(1) << pType->ElementType->EnumNames.size()) - 1;
    return Take(pValue, TValue(pType, static_cast<int64_t>(mask)), pProperty, pInstance);
  }
  case TTypeKind::tkInt64: {
    int64_t v = 0;
    if (!pReader.ReadInt64(pName, v)) return false;
    return Take(pValue, TValue(pType, v), pProperty, pInstance);
  }
  case TTypeKind::tkString: {
    std::string s;
    if (!ReadString(pReader, pInstance, pName, s)) return false;
    return Take(pValue, TValue(pType, std::move(s)), pProperty, pInstance);
  }
  case TTypeKind::tkClass: {
    Ref<IInterface> existing =
        (pProperty && pInstance && pProperty->IsReadable()) ? pProperty->GetValue(pInstance).AsInterface() : pValue.AsInterface();
    if (existing) {
      TOptionsSection section(pReader);
      if (!section.Enter(pName, TCreationOption::coNever)) return false;
      ReadObjectFromOptions(existing.Get(), pReader, {});
      return true;
    }
    return ReadStoredObject(pReader, pType, pProperty, pValue, pInstance, pName);
  }
  case TTypeKind::tkInterface: {
    TOptionsSection section(pReader);
    if (!section.Enter(pName, TCreationOption::coNever)) return false;
    Ref<IInterface> current =
        (pProperty && pInstance && pProperty->IsReadable()) ? pProperty->GetValue(pInstance).AsInterface() : pValue.AsInterface();
    if (current) ReadObjectFromOptions(current.Get(), pReader, {});
    return true;
  }
  case TTypeKind::tkDynArray:
    return ReadDynArray(pReader, pType, pProperty, pValue, pInstance, pName);
  case TTypeKind::tkRecord:
    return ReadRecord(pReader, pType, pProperty, pValue, pInstance, pName);
  case TTypeKind::tkStringList: {
    TOptionsSection section(pReader);
    if (!section.Enter(pName, TCreationOption::coNever)) return false;
    std::vector<std::string> strings;
    bool read = pReader.ReadStrings(strings);
    section.Leave();
    TValue::TElements items;
    for (auto& s : strings) items.push_back(TValue::From(s));
    Take(pValue, TValue(pType, std::move(items)), pProperty, pInstance);
    return read;
  }
  case TTypeKind::tkCollection:
    return ReadCollection(pReader, pType, pProperty, pValue, pInstance, pName);
  default:
    return true;
  }
}

bool ReadNamedProperty(IInterface* pObject, IOptionsReaderWriter& pReader, const std::string& pPropertyName) {
  const TRttiClass* cls = OptionsSerializerClassOf(pObject);
  const TRttiProperty* p = cls ? cls->FindProperty(pPropertyName) : nullptr;
  if (!p) return false;
  TValue value;
  return ReadOptionValue(pReader, p->PropertyType(), p, value, pObject, p->Name());
}

// ---- Copying ----------------------------------------------------------------------------------

void AssignPublishedProperties(IInterface* pDestination, IInterface* pSource, bool pRaiseExceptionIfNoPropertyMatched) {
  const TRttiClass* destClass = OptionsSerializerClassOf(pDestination);
  const TRttiClass* sourceClass = OptionsSerializerClassOf(pSource);
  if (!destClass || !pSource) return;
  bool matched = false;
  for (const TRttiProperty* dest : destClass->GetProperties()) {
    if (!dest->IsReadable() || IsDeprecated(dest)) continue;
    const TRttiProperty* source = sourceClass ? sourceClass->FindProperty(dest->Name()) : nullptr;
    if (!source) continue;
    matched = true;
    if (!source->IsReadable()) continue;
    try {
      TValue value = source->GetValue(pSource);
      TTypeKind kind = dest->PropertyType()->Kind;
      if (kind != value.Kind()) continue;
      if (kind == TTypeKind::tkClass || kind == TTypeKind::tkInterface) {
        IInterface* destObject = dest->GetValue(pDestination).AsInterface().Get();
        IInterface* sourceObject = value.AsInterface().Get();
        if (destObject && sourceObject && destObject != sourceObject)
          AssignPublishedProperties(destObject, sourceObject, false);
        continue;
      }
      if (dest->IsWritable() && dest->PropertyType()->Name == value.TypeInfo()->Name) dest->SetValue(pDestination, value);
    } catch (const Exception&) {
      // A property that cannot take the value is skipped; the others are copied.
    }
  }
  if (pRaiseExceptionIfNoPropertyMatched && !matched)
    throw EInvalidArgumentValue("pSource", RttiClassNameOf(pSource),
                                "Passed source did not match any properties of this object.");
}

std::string GetPersistentName(IInterface* pObject) {
  if (auto* named = dynamic_cast<IPersistentName*>(pObject)) {
    std::string name = named->GetNamePath();
    if (!name.empty()) return name;
  }
  return RttiClassNameOf(pObject);
}

} // namespace kiv
