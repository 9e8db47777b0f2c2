// Run-time type information for stored objects: property tables, typed values, the registry of
// classes (the only classes that may be created from a class name read from a file), and the
// attributes that change how a property is stored.
//
// An option class declares its published properties in a static member
//
//   static void DeclareProperties(TRttiClassBuilder<TMyOptions>& c) {
//     c.Property("MaximumThreads", &TMyOptions::fMaximumThreads).Default(8);
//     c.Property("Language", &TMyOptions::GetLanguage, &TMyOptions::SetLanguage);
//     c.Property("Password", &TMyOptions::fPassword).With<TKIVEncryptAttribute>(0x3A1Cu);
//     c.Property("OldName", &TMyOptions::fOld).With<TKIVDeprecatedAttribute>();
//     c.StringList("RecentFiles", &TMyOptions::fRecentFiles);
//     c.Collection<TColumn>("Columns", &TMyOptions::fColumns, "TColumns");
//   }
//
// and registers the class once in its .cpp file:
//
//   KIV_REGISTER_CLASS(TMyOptions, TKIVSerializableObject);             // table only
//   KIV_REGISTER_CREATABLE_CLASS(TColumn, void);                        // may be made from "Type"
//
// Properties of the parent class come first. A property's C++ type decides its kind: integers,
// bool, char16_t, double, std::string, enumerations (names from TypeNames), TSet<E>, TGUID,
// records with a static DeclareFields(TRttiRecordBuilder<R>&), std::vector<E> (a dynamic array),
// Ref<T> (an object, or an interface when T is no TInterfacedObject). String lists and
// collections are declared with their own builder calls.
#pragma once

#include "lib/core/Kiv.Core.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Sets.h"
#include "lib/core/Kiv.Shell.Services.h"
#include "lib/core/Kiv.TypeNames.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <variant>
#include <vector>

namespace kiv {

enum class TTypeKind : uint8_t {
  tkUnknown,
  tkInteger,
  tkChar,
  tkEnumeration,
  tkFloat,
  tkString,
  tkSet,
  tkClass,
  tkMethod,
  tkWChar,
  tkVariant,
  tkArray,
  tkRecord,
  tkInterface,
  tkInt64,
  tkDynArray,
  tkPointer,
  // Stored like the class library's string lists and collections.
  tkStringList,
  tkCollection,
};

class TRttiType;
class TRttiProperty;
class TRttiClass;

// ---- Values ------------------------------------------------------------------------------------

// A value together with its run-time type. Ordinal kinds (integers, characters, enumerations,
// Booleans, sets as their mask) keep an int64; floats a double; strings and GUIDs (braced
// text) a string; objects and interfaces a reference; arrays, string lists, collections and
// records (one element per field, in field order) a list of values.
class TValue {
public:
  using TElements = std::vector<TValue>;

  TValue() noexcept = default;
  TValue(const TRttiType* pType, int64_t pOrdinal) : fType(pType), fData(pOrdinal) {}
  TValue(const TRttiType* pType, double pValue) : fType(pType), fData(pValue) {}
  TValue(const TRttiType* pType, std::string pValue) : fType(pType), fData(std::move(pValue)) {}
  TValue(const TRttiType* pType, Ref<IInterface> pValue) : fType(pType), fData(std::move(pValue)) {}
  TValue(const TRttiType* pType, TElements pValue) : fType(pType), fData(std::move(pValue)) {}

  template <class T>
  static TValue From(const T& pValue);
  // Raises EInvalidCast when the value does not hold that kind.
  template <class T>
  T AsType() const;

  bool IsEmpty() const noexcept { return fType == nullptr; }
  const TRttiType* TypeInfo() const noexcept { return fType; }
  TTypeKind Kind() const noexcept;

  int64_t AsOrdinal() const;
  bool AsBoolean() const { return AsOrdinal() != 0; }
  double AsExtended() const;
  const std::string& AsString() const;
  const Ref<IInterface>& AsInterface() const;
  const TElements& Elements() const;
  TElements& Elements();

  // The text of TRTTI::GetStringFromValue.
  std::string ToString() const;

private:
  const TRttiType* fType = nullptr;
  std::variant<std::monostate, int64_t, double, std::string, Ref<IInterface>, TElements> fData;
};

struct TRttiField {
  std::string Name;
  const TRttiType* FieldType = nullptr;
};

class TRttiType {
public:
  TTypeKind Kind = TTypeKind::tkUnknown;
  std::string Name;
  // Enumerations: the identifiers by ordinal.
  std::vector<std::string> EnumNames;
  // Sets (the enumeration), arrays, string lists (string) and collections (the item class).
  const TRttiType* ElementType = nullptr;
  // Records.
  std::vector<TRttiField> Fields;
  // Classes and interfaces: the C++ type and the test whether an object is one.
  std::optional<std::type_index> CppType;
  std::function<bool(IInterface*)> IsInstanceOf;
  // Collections: the class name stored with the collection.
  std::string CollectionClassName;

  bool IsOrdinal() const noexcept;
  // The identifier of an enumeration value; the number as text when it names none.
  std::string OrdinalName(int64_t pOrdinal) const;
  bool TryOrdinalOf(std::string_view pName, int64_t& pOrdinal) const;
  // The registered class of a class type, or of an interface type's objects; nullptr when none.
  const TRttiClass* GetClass() const;
};

// ---- Attributes --------------------------------------------------------------------------------

class TCustomAttribute {
public:
  virtual ~TCustomAttribute() = default;
  std::string ClassName() const;
};

template <class T>
class TKIVValueAttribute : public TCustomAttribute {
public:
  explicit TKIVValueAttribute(T pValue) : fValue(pValue) {}
  T Value() const noexcept { return fValue; }
  T fValue;
};

// The string holds a secret; stored protected. The low 16 bits of the value are the key of
// the legacy stored form, which is only ever read.
class TKIVEncryptAttribute : public TKIVValueAttribute<uint32_t> {
public:
  explicit TKIVEncryptAttribute(uint32_t pValue) : TKIVValueAttribute<uint32_t>(pValue) {}
};

// The string is a path: special-folder placeholders are expanded when read, stored as it is.
class TKIVPathReadOnlyAttribute : public TCustomAttribute {};
// The same, and a leading special folder is written as its placeholder.
class TKIVPathAttribute : public TKIVPathReadOnlyAttribute {};
// No longer stored: removed from the store on writing, skipped on copying and validation.
class TKIVDeprecatedAttribute : public TCustomAttribute {};

using TAttributeList = std::vector<std::shared_ptr<const TCustomAttribute>>;

// ---- Properties and classes -------------------------------------------------------------------

class TRttiProperty {
public:
  using TGetter = std::function<TValue(IInterface*)>;
  using TSetter = std::function<void(IInterface*, const TValue&)>;
  using TStoredTest = std::function<bool(IInterface*)>;

  TRttiProperty(std::string pName, const TRttiType* pType, TGetter pGetter, TSetter pSetter)
      : fName(std::move(pName)), fType(pType), fGetter(std::move(pGetter)), fSetter(std::move(pSetter)) {}

  const std::string& Name() const noexcept { return fName; }
  const TRttiType* PropertyType() const noexcept { return fType; }
  bool IsReadable() const noexcept { return static_cast<bool>(fGetter); }
  bool IsWritable() const noexcept { return static_cast<bool>(fSetter); }
  bool IsStored(IInterface* pInstance) const;
  // Raise EInvalidOperation for a property without getter or setter, EInvalidCast for an
  // object of another class or a value of another kind.
  TValue GetValue(IInterface* pInstance) const;
  void SetValue(IInterface* pInstance, const TValue& pValue) const;
  const TAttributeList& GetAttributes() const noexcept { return fAttributes; }
  bool HasDefault() const noexcept { return !fDefault.IsEmpty(); }
  const TValue& DefaultValue() const noexcept { return fDefault; }

  void AddAttribute(std::shared_ptr<const TCustomAttribute> pAttribute) { fAttributes.push_back(std::move(pAttribute)); }
  void SetStoredTest(TStoredTest pTest) { fStored = std::move(pTest); }
  void SetDefault(TValue pValue) { fDefault = std::move(pValue); }

private:
  std::string fName;
  const TRttiType* fType;
  TGetter fGetter;
  TSetter fSetter;
  TStoredTest fStored;
  TAttributeList fAttributes;
  TValue fDefault;
};

using TRttiFactory = std::function<Ref<IInterface>()>;

class TRttiClass {
public:
  const std::string& Name() const noexcept { return fName; }
  const std::string& UnitName() const noexcept { return fUnitName; }
  // The unit name, ".", the class name; the class name alone without a unit.
  std::string QualifiedName() const;
  const TRttiClass* Parent() const;
  const TRttiType* TypeInfo() const noexcept { return fType; }
  std::type_index CppType() const noexcept { return fCppType; }
  bool IsCreatable() const noexcept { return static_cast<bool>(fFactory); }
  bool InheritsFrom(const TRttiClass* pClass) const;
  bool IsInstance(IInterface* pObject) const;
  // The published properties, the parent's first; a redeclared name replaces the parent's.
  const std::vector<const TRttiProperty*>& GetProperties() const;
  // Case-insensitive lookup.
  const TRttiProperty* FindProperty(std::string_view pName) const;

  // Used by TRttiClassBuilder while the table is declared.
  TRttiProperty& AddProperty(TRttiProperty pProperty);
  TRttiType& AddOwnedType(TRttiType pType);

private:
  friend class TRttiRegistry;
  friend class TRTTI;
  std::string fName;
  std::string fUnitName;
  std::type_index fCppType = typeid(void);
  std::optional<std::type_index> fParentType;
  const TRttiType* fType = nullptr;
  TRttiFactory fFactory;
  std::function<void(TRttiClass&)> fDeclare;

  void EnsureBuilt() const;
  mutable std::once_flag fBuilt;
  mutable std::vector<std::unique_ptr<TRttiProperty>> fOwnProperties;
  mutable std::vector<std::unique_ptr<TRttiType>> fOwnedTypes;
  mutable std::vector<const TRttiProperty*> fAllProperties;
  // The properties by their names in ASCII lower case, in their order for equal names; searched
  // by FindProperty while every name is ASCII.
  mutable std::vector<std::pair<std::string, const TRttiProperty*>> fByLowerName;
  mutable bool fAsciiNames = true;
};

struct TRttiClassRegistration {
  std::type_index CppType = typeid(void);
  std::optional<std::type_index> ParentType;
  std::string Name;
  std::string UnitName;
  const TRttiType* Type = nullptr;
  TRttiFactory Factory;
  std::function<void(TRttiClass&)> Declare;
};

// The registered classes. Lookups by name ignore letter case.
class TRttiRegistry {
public:
  static const TRttiClass& Register(TRttiClassRegistration pRegistration);
  static const TRttiClass* FindClass(std::type_index pType);
  // The class of an object: its own registered class, else its most derived registered base.
  static const TRttiClass* FindClassOf(IInterface* pObject);
  static const TRttiClass* FindClassByName(std::string_view pName);
  // "Unit.TClass", or the bare class name for a class registered without unit.
  static const TRttiClass* FindClassByQualifiedName(std::string_view pQualifiedName);
  static std::vector<const TRttiClass*> GetClasses();
};

// The stored class name of an object: its registered name, or its C++ class name.
std::string RttiClassNameOf(IInterface* pObject);

// ---- Types of C++ values ----------------------------------------------------------------------

template <class T>
struct TRttiTypeOf;

namespace detail {
const TRttiType* OrdinalType(TTypeKind pKind, const char* pName);
TRttiType MakeEnumType(std::string pName, const std::string_view* pNames, size_t pCount);

template <class T, class I>
struct TOrdinalTraits {
  static TValue ToValue(T v) { return TValue(TRttiTypeOf<T>::Get(), static_cast<int64_t>(static_cast<I>(v))); }
  static T FromValue(const TValue& v) { return static_cast<T>(static_cast<I>(v.AsOrdinal())); }
};
} // namespace detail

#define KIV_RTTI_ORDINAL(CppType, Kind, TypeNameText)                                                 \
  template <>                                                                                      \
  struct TRttiTypeOf<CppType> : detail::TOrdinalTraits<CppType, CppType> {                         \
    static const TRttiType* Get() { return detail::OrdinalType(TTypeKind::Kind, TypeNameText); }   \
  };

KIV_RTTI_ORDINAL(int32_t, tkInteger, "Integer")
KIV_RTTI_ORDINAL(uint32_t, tkInteger, "Cardinal")
KIV_RTTI_ORDINAL(int16_t, tkInteger, "SmallInt")
KIV_RTTI_ORDINAL(uint16_t, tkInteger, "Word")
KIV_RTTI_ORDINAL(uint8_t, tkInteger, "Byte")
KIV_RTTI_ORDINAL(int64_t, tkInt64, "Int64")
KIV_RTTI_ORDINAL(char, tkChar, "AnsiChar")
KIV_RTTI_ORDINAL(char16_t, tkWChar, "Char")
#undef KIV_RTTI_ORDINAL

template <>
struct TRttiTypeOf<bool> {
  static const TRttiType* Get();
  static TValue ToValue(bool v) { return TValue(Get(), static_cast<int64_t>(v)); }
  static bool FromValue(const TValue& v) { return v.AsOrdinal() != 0; }
};

template <>
struct TRttiTypeOf<double> {
  static const TRttiType* Get();
  static TValue ToValue(double v) { return TValue(Get(), v); }
  static double FromValue(const TValue& v) { return v.AsExtended(); }
};

template <>
struct TRttiTypeOf<float> {
  static const TRttiType* Get();
  static TValue ToValue(float v) { return TValue(Get(), static_cast<double>(v)); }
  static float FromValue(const TValue& v) { return static_cast<float>(v.AsExtended()); }
};

template <>
struct TRttiTypeOf<std::string> {
  static const TRttiType* Get();
  static TValue ToValue(const std::string& v) { return TValue(Get(), v); }
  static std::string FromValue(const TValue& v) { return v.AsString(); }
};

template <>
struct TRttiTypeOf<TGUID> {
  static const TRttiType* Get();
  static TValue ToValue(const TGUID& v) { return TValue(Get(), v.ToString()); }
  // Raises EConvertError for a text that is no GUID.
  static TGUID FromValue(const TValue& v);
};

template <class E>
  requires std::is_enum_v<E>
struct TRttiTypeOf<E> : detail::TOrdinalTraits<E, std::underlying_type_t<E>> {
  static const TRttiType* Get() {
    static const TRttiType type = [] {
      constexpr auto table = EnumNameTable<E>();
      size_t count = table.size();
      while (count > 0 && table[count - 1].empty()) --count;
      return detail::MakeEnumType(std::string(TypeName<E>()), table.data(), count);
    }();
    return &type;
  }
};

template <class E>
struct TRttiTypeOf<TSet<E>> {
  static const TRttiType* Get() {
    static const TRttiType type = [] {
      TRttiType t;
      t.Kind = TTypeKind::tkSet;
      t.Name = std::string(TypeName<TSet<E>>());
      t.ElementType = TRttiTypeOf<E>::Get();
      return t;
    }();
    return &type;
  }
  static TValue ToValue(TSet<E> v) { return TValue(Get(), static_cast<int64_t>(v.Mask())); }
  static TSet<E> FromValue(const TValue& v) { return TSet<E>::FromMask(static_cast<uint64_t>(v.AsOrdinal())); }
};

template <class E>
struct TRttiTypeOf<std::vector<E>> {
  static const TRttiType* Get() {
    static const TRttiType type = [] {
      TRttiType t;
      t.Kind = TTypeKind::tkDynArray;
      t.ElementType = TRttiTypeOf<E>::Get();
      t.Name = "TArray<" + t.ElementType->Name + ">";
      return t;
    }();
    return &type;
  }
  static TValue ToValue(const std::vector<E>& v) {
    TValue::TElements elements;
    elements.reserve(v.size());
    for (const auto& e : v) elements.push_back(TRttiTypeOf<E>::ToValue(e));
    return TValue(Get(), std::move(elements));
  }
  static std::vector<E> FromValue(const TValue& v) {
    std::vector<E> result;
    result.reserve(v.Elements().size());
    for (const auto& e : v.Elements()) result.push_back(e.IsEmpty() ? E{} : TRttiTypeOf<E>::FromValue(e));
    return result;
  }
};

namespace detail {
template <class T>
TRttiType MakeObjectType() {
  TRttiType t;
  t.Kind = std::is_base_of_v<TInterfacedObject, T> ? TTypeKind::tkClass : TTypeKind::tkInterface;
  t.Name = std::string(TypeName<T>());
  t.CppType = std::type_index(typeid(T));
  t.IsInstanceOf = [](IInterface* p) { return dynamic_cast<T*>(p) != nullptr; };
  return t;
}
} // namespace detail

template <class T>
struct TRttiTypeOf<Ref<T>> {
  static const TRttiType* Get() {
    static const TRttiType type = detail::MakeObjectType<T>();
    return &type;
  }
  static TValue ToValue(const Ref<T>& v) {
    return TValue(Get(), Ref<IInterface>(v ? static_cast<IInterface*>(v.Get()) : nullptr));
  }
  static Ref<T> FromValue(const TValue& v) { return Query<T>(v.AsInterface()); }
};

template <class R>
class TRttiRecordBuilder;

template <class R>
concept CRttiRecord = requires(TRttiRecordBuilder<R>& b) { R::DeclareFields(b); };

template <class R>
class TRttiRecordBuilder {
public:
  using TGet = std::function<TValue(const R&)>;
  using TSet_ = std::function<void(R&, const TValue&)>;

  template <class V>
  TRttiRecordBuilder& Field(std::string pName, V R::*pMember) {
    fType.Fields.push_back({std::move(pName), TRttiTypeOf<V>::Get()});
    fGetters.push_back([pMember](const R& r) { return TRttiTypeOf<V>::ToValue(r.*pMember); });
    fSetters.push_back([pMember](R& r, const TValue& v) { r.*pMember = TRttiTypeOf<V>::FromValue(v); });
    return *this;
  }

  TRttiType fType;
  std::vector<TGet> fGetters;
  std::vector<TSet_> fSetters;
};

template <class R>
  requires CRttiRecord<R>
struct TRttiTypeOf<R> {
  static const TRttiRecordBuilder<R>& Info() {
    static const TRttiRecordBuilder<R> info = [] {
      TRttiRecordBuilder<R> b;
      b.fType.Kind = TTypeKind::tkRecord;
      b.fType.Name = std::string(TypeName<R>());
      R::DeclareFields(b);
      return b;
    }();
    return info;
  }
  static const TRttiType* Get() { return &Info().fType; }
  static TValue ToValue(const R& v) {
    TValue::TElements fields;
    for (const auto& get : Info().fGetters) fields.push_back(get(v));
    return TValue(Get(), std::move(fields));
  }
  static R FromValue(const TValue& v) {
    R r{};
    const auto& setters = Info().fSetters;
    const auto& fields = v.Elements();
    for (size_t i = 0; i < setters.size() && i < fields.size(); ++i)
      if (!fields[i].IsEmpty()) setters[i](r, fields[i]);
    return r;
  }
};

template <class T>
TValue TValue::From(const T& pValue) {
  return TRttiTypeOf<T>::ToValue(pValue);
}

template <class T>
T TValue::AsType() const {
  return TRttiTypeOf<T>::FromValue(*this);
}

// ---- Declaring a class's properties ----------------------------------------------------------

namespace detail {
template <class T>
T& InstanceAs(IInterface* p) {
  T* o = dynamic_cast<T*>(p);
  if (!o) throw EInvalidCast("The object is no " + std::string(TypeName<T>()));
  return *o;
}
const TRttiType* StringListType();
TRttiType MakeCollectionType(const TRttiType* pItemType, std::string pClassName);
} // namespace detail

template <class T, class V>
class TRttiPropertyBuilder {
public:
  explicit TRttiPropertyBuilder(TRttiProperty& pProperty) : fProperty(pProperty) {}

  template <class A, class... Args>
  TRttiPropertyBuilder& With(Args&&... pArgs) {
    fProperty.AddAttribute(std::make_shared<const A>(std::forward<Args>(pArgs)...));
    return *this;
  }
  TRttiPropertyBuilder& Stored(bool pStored) {
    fProperty.SetStoredTest([pStored](IInterface*) { return pStored; });
    return *this;
  }
  // A member function or callable of the object that tells whether the property is stored.
  template <class F>
    requires std::is_invocable_r_v<bool, F, T&>
  TRttiPropertyBuilder& Stored(F pTest) {
    fProperty.SetStoredTest([pTest](IInterface* p) { return std::invoke(pTest, detail::InstanceAs<T>(p)); });
    return *this;
  }
  TRttiPropertyBuilder& Default(const V& pValue) {
    fProperty.SetDefault(TRttiTypeOf<V>::ToValue(pValue));
    return *this;
  }

private:
  TRttiProperty& fProperty;
};

template <class T>
class TRttiClassBuilder {
public:
  explicit TRttiClassBuilder(TRttiClass& pClass) : fClass(pClass) {}

  // A field of T or of one of its bases, read and written directly.
  template <class V, class C>
    requires std::is_base_of_v<C, T>
  TRttiPropertyBuilder<T, V> Property(std::string pName, V C::*pField) {
    return Add<V>(
        std::move(pName), [pField](IInterface* p) { return TRttiTypeOf<V>::ToValue(detail::InstanceAs<T>(p).*pField); },
        [pField](IInterface* p, const TValue& v) { detail::InstanceAs<T>(p).*pField = TRttiTypeOf<V>::FromValue(v); },
        TRttiTypeOf<V>::Get());
  }

  // Getter and setter: member functions of T, or callables taking T&.
  template <class G, class S, class V = std::remove_cvref_t<std::invoke_result_t<G, T&>>>
  TRttiPropertyBuilder<T, V> Property(std::string pName, G pGetter, S pSetter) {
    return Add<V>(
        std::move(pName),
        [pGetter](IInterface* p) { return TRttiTypeOf<V>::ToValue(std::invoke(pGetter, detail::InstanceAs<T>(p))); },
        [pSetter](IInterface* p, const TValue& v) {
          std::invoke(pSetter, detail::InstanceAs<T>(p), TRttiTypeOf<V>::FromValue(v));
        },
        TRttiTypeOf<V>::Get());
  }

  template <class G, class V = std::remove_cvref_t<std::invoke_result_t<G, T&>>>
  TRttiPropertyBuilder<T, V> ReadOnlyProperty(std::string pName, G pGetter) {
    return Add<V>(
        std::move(pName),
        [pGetter](IInterface* p) { return TRttiTypeOf<V>::ToValue(std::invoke(pGetter, detail::InstanceAs<T>(p))); },
        nullptr, TRttiTypeOf<V>::Get());
  }

  // A string list: stored with the class name "TStringList" and one "Item" per string.
  TRttiPropertyBuilder<T, std::vector<std::string>> StringList(std::string pName,
                                                               std::vector<std::string> T::*pField) {
    using V = std::vector<std::string>;
    const TRttiType* type = detail::StringListType();
    return Add<V>(
        std::move(pName),
        [pField, type](IInterface* p) {
          TValue v = TRttiTypeOf<V>::ToValue(detail::InstanceAs<T>(p).*pField);
          return TValue(type, std::move(v.Elements()));
        },
        [pField](IInterface* p, const TValue& v) { detail::InstanceAs<T>(p).*pField = TRttiTypeOf<V>::FromValue(v); },
        type);
  }

  // A collection of objects derived from TItem, stored with pClassName and one "Item" per
  // object. New items are made from their stored class, or as TItem when that is creatable.
  template <class TItem>
  TRttiPropertyBuilder<T, std::vector<Ref<TItem>>> Collection(std::string pName, std::vector<Ref<TItem>> T::*pField,
                                                              std::string pClassName = "TCollection") {
    using V = std::vector<Ref<TItem>>;
    const TRttiType* type =
        &fClass.AddOwnedType(detail::MakeCollectionType(TRttiTypeOf<Ref<TItem>>::Get(), std::move(pClassName)));
    return Add<V>(
        std::move(pName),
        [pField, type](IInterface* p) {
          TValue v = TRttiTypeOf<V>::ToValue(detail::InstanceAs<T>(p).*pField);
          return TValue(type, std::move(v.Elements()));
        },
        [pField](IInterface* p, const TValue& v) { detail::InstanceAs<T>(p).*pField = TRttiTypeOf<V>::FromValue(v); },
        type);
  }

private:
  template <class V>
  TRttiPropertyBuilder<T, V> Add(std::string pName, TRttiProperty::TGetter pGetter, TRttiProperty::TSetter pSetter,
                                 const TRttiType* pType) {
    TRttiProperty& p = fClass.AddProperty(TRttiProperty(std::move(pName), pType, std::move(pGetter), std::move(pSetter)));
    return TRttiPropertyBuilder<T, V>(p);
  }
  TRttiClass& fClass;
};

struct TRttiClassOptions {
  // Whether an object of the class may be made from its stored class name.
  bool fCreatable = false;
  // The stored class name; the C++ class name when empty.
  std::string fName;
  std::string fUnitName;

  TRttiClassOptions& Creatable(bool pCreatable = true) {
    fCreatable = pCreatable;
    return *this;
  }
  TRttiClassOptions& Named(std::string pName) {
    fName = std::move(pName);
    return *this;
  }
  TRttiClassOptions& InUnit(std::string pUnitName) {
    fUnitName = std::move(pUnitName);
    return *this;
  }
};

template <class T, class TParent = void>
const TRttiClass& RegisterRttiClass(TRttiClassOptions pOptions = {}) {
  static_assert(std::is_base_of_v<IInterface, T>, "registered classes are counted objects");
  TRttiClassRegistration r;
  r.CppType = typeid(T);
  if constexpr (!std::is_void_v<TParent>) {
    static_assert(std::is_base_of_v<TParent, T>, "the parent must be a base class");
    r.ParentType = std::type_index(typeid(TParent));
  }
  r.Name = pOptions.fName.empty() ? std::string(TypeName<T>()) : pOptions.fName;
  r.UnitName = std::move(pOptions.fUnitName);
  r.Type = TRttiTypeOf<Ref<T>>::Get();
  if (pOptions.fCreatable) {
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
      r.Factory = [] { return Ref<IInterface>(static_cast<IInterface*>(Make<T>().Get())); };
    } else {
      throw EInvalidArgumentValue("RTTI type \"" + r.Name + "\" does not offer parameterless constructor.");
    }
  }
  if constexpr (requires(TRttiClassBuilder<T>& b) { T::DeclareProperties(b); }) {
    r.Declare = [](TRttiClass& c) {
      TRttiClassBuilder<T> b(c);
      T::DeclareProperties(b);
    };
  }
  return TRttiRegistry::Register(std::move(r));
}

#define KIV_RTTI_CONCAT_(a, b) a##b
#define KIV_RTTI_CONCAT(a, b) KIV_RTTI_CONCAT_(a, b)
#define KIV_REGISTER_CLASS(T, TParent)                                                              \
  static const ::kiv::TRttiClass& KIV_RTTI_CONCAT(kivRttiClass_, __LINE__) = ::kiv::RegisterRttiClass<T, TParent>()
#define KIV_REGISTER_CREATABLE_CLASS(T, TParent)                                                    \
  static const ::kiv::TRttiClass& KIV_RTTI_CONCAT(kivRttiClass_, __LINE__) =                         \
      ::kiv::RegisterRttiClass<T, TParent>(::kiv::TRttiClassOptions().Creatable())

// ---- TRTTI -----------------------------------------------------------------------------------

// A view of the registered types.
class TRttiContext {
public:
  const TRttiClass* GetType(IInterface* pObject) const { return TRttiRegistry::FindClassOf(pObject); }
  const TRttiClass* FindType(std::string_view pQualifiedName) const {
    return TRttiRegistry::FindClassByQualifiedName(pQualifiedName);
  }
  std::vector<const TRttiClass*> GetTypes() const { return TRttiRegistry::GetClasses(); }
};

using TValueRenderer = std::function<std::string(const TValue&)>;

class TRTTI {
public:
  static TRttiContext Context() { return {}; }
  static bool PropertyIsBoolean(const TRttiProperty* pProperty);
  static bool PropertyIsBoolean(const TRttiType* pType);
  // Raises EInvalidArgumentValue for a class that may not be created (no parameterless
  // constructor, or not registered as creatable).
  static Ref<IInterface> CreateInstance(const TRttiClass* pClass);
  static Ref<IInterface> CreateInstance(std::string_view pFullClassName);
  static TValue GetPropertyValue(IInterface* pObject, std::string_view pPropertyName);
  static std::string GetStringFromValue(const TValue& pValue);
  // Renders values of a named type (file times, attribute sets) for GetStringFromValue; the
  // units that define such types install their renderer.
  static void RegisterValueRenderer(std::string pTypeName, TValueRenderer pRenderer);

  // The first attribute of the property whose class is exactly A (a derived attribute class
  // does not count).
  template <class A>
  static const A* GetPropertyAttribute(const TRttiClass* pClass, std::string_view pPropertyName) {
    return FindAttribute<A>(pClass ? pClass->FindProperty(pPropertyName) : nullptr, true);
  }
  template <class A>
  static bool PropertyHasAttribute(const TRttiClass* pClass, std::string_view pPropertyName) {
    return GetPropertyAttribute<A>(pClass, pPropertyName) != nullptr;
  }
  // fValue of the first attribute that is an A or derives from A; 0 when there is none.
  template <class A>
  static uint32_t GetPropertyAttributeValue(const TRttiClass* pClass, std::string_view pPropertyName) {
    if (auto* a = FindAttribute<A>(pClass ? pClass->FindProperty(pPropertyName) : nullptr, false))
      if (auto* v = dynamic_cast<const TKIVValueAttribute<uint32_t>*>(a)) return v->fValue;
    return 0;
  }

  // The same looked up on an object's class.
  template <class A>
  static const A* GetAttribute(IInterface* pInstance, std::string_view pPropertyName) {
    return GetPropertyAttribute<A>(TRttiRegistry::FindClassOf(pInstance), pPropertyName);
  }
  template <class A>
  static bool HasAttribute(IInterface* pInstance, std::string_view pPropertyName) {
    return GetAttribute<A>(pInstance, pPropertyName) != nullptr;
  }
  // The low 16 bits of the value, as the stored forms use it.
  template <class A>
  static uint16_t GetAttributeValue(IInterface* pInstance, std::string_view pPropertyName) {
    return static_cast<uint16_t>(GetPropertyAttributeValue<A>(TRttiRegistry::FindClassOf(pInstance), pPropertyName));
  }

  template <class A>
  static const A* FindAttribute(const TRttiProperty* pProperty, bool pExactClass) {
    if (!pProperty) return nullptr;
    for (const auto& attr : pProperty->GetAttributes()) {
      const TCustomAttribute& a = *attr;
      if (pExactClass ? typeid(a) == typeid(A) : dynamic_cast<const A*>(&a) != nullptr)
        return static_cast<const A*>(attr.get());
    }
    return nullptr;
  }

  // Sets every property with a declared default to that default.
  static void ApplyDefaultValues(IInterface* pObject);
};

// The float text of option files: shortest form that reads back to the same number, "." as
// the decimal separator, scientific notation outside 1E-5 .. 1E15 ("1E20", "1.5E-7").
std::string FloatToOptionText(double pValue);
// Reads that form and any plain decimal or scientific text with "."; blanks around allowed.
bool TryOptionTextToFloat(std::string_view pText, double& pValue);

} // namespace kiv
