#include "lib/core/Kiv.RTTIUtils.h"

#include "lib/core/Kiv.StringUtils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <unordered_map>

namespace kiv {

namespace {

std::string FoldedKey(std::string_view s) { return LowerCaseText(s); }

const TValue::TElements& NoElements() {
  static const TValue::TElements empty;
  return empty;
}

} // namespace

// ---- Types -------------------------------------------------------------------------------------

namespace detail {

const TRttiType* OrdinalType(TTypeKind pKind, const char* pName) {
  static std::mutex lock;
  static std::map<std::string, TRttiType> types;
  std::lock_guard<std::mutex> guard(lock);
  auto it = types.find(pName);
  if (it == types.end()) {
    TRttiType t;
    t.Kind = pKind;
    t.Name = pName;
    it = types.emplace(pName, std::move(t)).first;
  }
  return &it->second;
}

TRttiType MakeEnumType(std::string pName, const std::string_view* pNames, size_t pCount) {
  TRttiType t;
  t.Kind = TTypeKind::tkEnumeration;
  t.Name = std::move(pName);
  for (size_t i = 0; i < pCount; ++i) t.EnumNames.emplace_back(pNames[i]);
  return t;
}

const TRttiType* StringListType() {
  static const TRttiType type = [] {
    TRttiType t;
    t.Kind = TTypeKind::tkStringList;
    t.Name = "TStringList";
    t.ElementType = TRttiTypeOf<std::string>::Get();
    return t;
  }();
  return &type;
}

TRttiType MakeCollectionType(const TRttiType* pItemType, std::string pClassName) {
  TRttiType t;
  t.Kind = TTypeKind::tkCollection;
  t.Name = pClassName;
  t.CollectionClassName = std::move(pClassName);
  t.ElementType = pItemType;
  return t;
}

} // namespace detail

const TRttiType* TRttiTypeOf<bool>::Get() {
  static const TRttiType type = [] {
    TRttiType t;
    t.Kind = TTypeKind::tkEnumeration;
    t.Name = "Boolean";
    t.EnumNames = {"False", "True"};
    return t;
  }();
  return &type;
}

const TRttiType* TRttiTypeOf<double>::Get() { return detail::OrdinalType(TTypeKind::tkFloat, "Double"); }
const TRttiType* TRttiTypeOf<float>::Get() { return detail::OrdinalType(TTypeKind::tkFloat, "Single"); }
const TRttiType* TRttiTypeOf<std::string>::Get() { return detail::OrdinalType(TTypeKind::tkString, "string"); }

const TRttiType* TRttiTypeOf<TGUID>::Get() {
  static const TRttiType type = [] {
    TRttiType t;
    t.Kind = TTypeKind::tkRecord;
    t.Name = "TGUID";
    return t;
  }();
  return &type;
}

TGUID TRttiTypeOf<TGUID>::FromValue(const TValue& v) {
  TGUID g;
  if (!v.AsString().empty() && !TGUID::TryParse(v.AsString(), g))
    throw EConvertError("'" + v.AsString() + "' is not a valid GUID value");
  return g;
}

bool TRttiType::IsOrdinal() const noexcept {
  switch (Kind) {
  case TTypeKind::tkInteger:
  case TTypeKind::tkChar:
  case TTypeKind::tkWChar:
  case TTypeKind::tkEnumeration:
  case TTypeKind::tkSet:
  case TTypeKind::tkInt64:
    return true;
  default:
    return false;
  }
}

std::string TRttiType::OrdinalName(int64_t pOrdinal) const {
  if (pOrdinal >= 0 && static_cast<uint64_t>(pOrdinal) < EnumNames.size()) {
    const std::string& n = EnumNames[static_cast<size_t>(pOrdinal)];
    if (!n.empty()) return n;
  }
  return std::to_string(pOrdinal);
}

bool TRttiType::TryOrdinalOf(std::string_view pName, int64_t& pOrdinal) const {
  for (size_t i = 0; i < EnumNames.size(); ++i)
    if (!EnumNames[i].empty() && SameText(EnumNames[i], pName)) {
      pOrdinal = static_cast<int64_t>(i);
      return true;
    }
  return false;
}

const TRttiClass* TRttiType::GetClass() const { return CppType ? TRttiRegistry::FindClass(*CppType) : nullptr; }

// ---- Values ------------------------------------------------------------------------------------

TTypeKind TValue::Kind() const noexcept { return fType ? fType->Kind : TTypeKind::tkUnknown; }

int64_t TValue::AsOrdinal() const {
  if (auto* v = std::get_if<int64_t>(&fData)) return *v;
  throw EInvalidCast("Invalid class typecast");
}

double TValue::AsExtended() const {
  if (auto* d = std::get_if<double>(&fData)) return *d;
  if (auto* v = std::get_if<int64_t>(&fData)) return static_cast<double>(*v);
  throw EInvalidCast("Invalid class typecast");
}

const std::string& TValue::AsString() const {
  if (auto* s = std::get_if<std::string>(&fData)) return *s;
  throw EInvalidCast("Invalid class typecast");
}

const Ref<IInterface>& TValue::AsInterface() const {
  static const Ref<IInterface> none;
  if (auto* r = std::get_if<Ref<IInterface>>(&fData)) return *r;
  if (std::holds_alternative<std::monostate>(fData)) return none;
  throw EInvalidCast("Invalid class typecast");
}

const TValue::TElements& TValue::Elements() const {
  if (auto* e = std::get_if<TElements>(&fData)) return *e;
  if (std::holds_alternative<std::monostate>(fData)) return NoElements();
  throw EInvalidCast("Invalid class typecast");
}

TValue::TElements& TValue::Elements() {
  if (std::holds_alternative<std::monostate>(fData)) fData = TElements{};
  if (auto* e = std::get_if<TElements>(&fData)) return *e;
  throw EInvalidCast("Invalid class typecast");
}

std::string TValue::ToString() const { return TRTTI::GetStringFromValue(*this); }

std::string TCustomAttribute::ClassName() const { return DemangledTypeName(typeid(*this)); }

// ---- Properties --------------------------------------------------------------------------------

bool TRttiProperty::IsStored(IInterface* pInstance) const { return !fStored || fStored(pInstance); }

TValue TRttiProperty::GetValue(IInterface* pInstance) const {
  if (!fGetter) throw EInvalidOperation("Property " + fName + " is write-only");
  return fGetter(pInstance);
}

void TRttiProperty::SetValue(IInterface* pInstance, const TValue& pValue) const {
  if (!fSetter) throw EInvalidOperation("Property " + fName + " is read-only");
  fSetter(pInstance, pValue);
}

// ---- Classes -----------------------------------------------------------------------------------

std::string TRttiClass::QualifiedName() const { return fUnitName.empty() ? fName : fUnitName + "." + fName; }

const TRttiClass* TRttiClass::Parent() const { return fParentType ? TRttiRegistry::FindClass(*fParentType) : nullptr; }

bool TRttiClass::InheritsFrom(const TRttiClass* pClass) const {
  for (const TRttiClass* c = this; c; c = c->Parent())
    if (c == pClass) return true;
  return false;
}

bool TRttiClass::IsInstance(IInterface* pObject) const {
  return pObject && fType && fType->IsInstanceOf && fType->IsInstanceOf(pObject);
}

TRttiProperty& TRttiClass::AddProperty(TRttiProperty pProperty) {
  fOwnProperties.push_back(std::make_unique<TRttiProperty>(std::move(pProperty)));
  return *fOwnProperties.back();
}

TRttiType& TRttiClass::AddOwnedType(TRttiType pType) {
  fOwnedTypes.push_back(std::make_unique<TRttiType>(std::move(pType)));
  return *fOwnedTypes.back();
}

void TRttiClass::EnsureBuilt() const {
  std::call_once(fBuilt, [this] {
    if (const TRttiClass* parent = Parent()) fAllProperties = parent->GetProperties();
    if (fDeclare) fDeclare(const_cast<TRttiClass&>(*this));
    for (const auto& own : fOwnProperties) {
      bool replaced = false;
      for (auto& p : fAllProperties)
        if (SameText(p->Name(), own->Name())) {
          p = own.get();
          replaced = true;
          break;
        }
      if (!replaced) fAllProperties.push_back(own.get());
    }
    for (const TRttiProperty* p : fAllProperties) {
      fAsciiNames = fAsciiNames && IsAscii(p->Name());
      fByLowerName.emplace_back(LowerCaseText(p->Name()), p);
    }
    std::stable_sort(fByLowerName.begin(), fByLowerName.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  });
}

const std::vector<const TRttiProperty*>& TRttiClass::GetProperties() const {
  EnsureBuilt();
  return fAllProperties;
}

// Options are read and written property by property, each found by its name: among ASCII names a
// binary search finds exactly what comparing with each one ignoring case finds.
const TRttiProperty* TRttiClass::FindProperty(std::string_view pName) const {
  const std::vector<const TRttiProperty*>& all = GetProperties();
  if (!fAsciiNames || !IsAscii(pName)) {
    for (const TRttiProperty* p : all)
      if (SameText(p->Name(), pName)) return p;
    return nullptr;
  }
  const std::string key = LowerCaseText(pName);
  auto at = std::lower_bound(fByLowerName.begin(), fByLowerName.end(), key,
                             [](const auto& pEntry, const std::string& pKey) { return pEntry.first < pKey; });
  return at != fByLowerName.end() && at->first == key ? at->second : nullptr;
}

// ---- Registry ----------------------------------------------------------------------------------

namespace {
struct TRegistryData {
  std::mutex Lock;
  std::vector<std::unique_ptr<TRttiClass>> Classes;
  std::unordered_map<std::type_index, TRttiClass*> ByType;
  std::unordered_map<std::type_index, const TRttiClass*> ByDerivedType;
};

TRegistryData& Registry() {
  static TRegistryData data;
  return data;
}
} // namespace

const TRttiClass& TRttiRegistry::Register(TRttiClassRegistration pRegistration) {
  TRegistryData& r = Registry();
  std::lock_guard<std::mutex> guard(r.Lock);
  auto it = r.ByType.find(pRegistration.CppType);
  if (it != r.ByType.end()) return *it->second;
  auto c = std::make_unique<TRttiClass>();
  c->fName = std::move(pRegistration.Name);
  c->fUnitName = std::move(pRegistration.UnitName);
  c->fCppType = pRegistration.CppType;
  c->fParentType = pRegistration.ParentType;
  c->fType = pRegistration.Type;
  c->fFactory = std::move(pRegistration.Factory);
  c->fDeclare = std::move(pRegistration.Declare);
  TRttiClass* raw = c.get();
  r.Classes.push_back(std::move(c));
  r.ByType.emplace(raw->fCppType, raw);
  r.ByDerivedType.clear();
  return *raw;
}

const TRttiClass* TRttiRegistry::FindClass(std::type_index pType) {
  TRegistryData& r = Registry();
  std::lock_guard<std::mutex> guard(r.Lock);
  auto it = r.ByType.find(pType);
  return it == r.ByType.end() ? nullptr : it->second;
}

const TRttiClass* TRttiRegistry::FindClassOf(IInterface* pObject) {
  if (!pObject) return nullptr;
  std::type_index type(typeid(*pObject));
  if (const TRttiClass* exact = FindClass(type)) return exact;
  TRegistryData& r = Registry();
  {
    std::lock_guard<std::mutex> guard(r.Lock);
    auto it = r.ByDerivedType.find(type);
    if (it != r.ByDerivedType.end()) return it->second;
  }
  const TRttiClass* best = nullptr;
  for (const TRttiClass* c : GetClasses())
    if (c->IsInstance(pObject) && (!best || c->InheritsFrom(best))) best = c;
  std::lock_guard<std::mutex> guard(r.Lock);
  r.ByDerivedType[type] = best;
  return best;
}

const TRttiClass* TRttiRegistry::FindClassByName(std::string_view pName) {
  for (const TRttiClass* c : GetClasses())
    if (SameText(c->Name(), pName)) return c;
  return nullptr;
}

const TRttiClass* TRttiRegistry::FindClassByQualifiedName(std::string_view pQualifiedName) {
  for (const TRttiClass* c : GetClasses())
    if (SameText(c->QualifiedName(), pQualifiedName)) return c;
  return nullptr;
}

std::vector<const TRttiClass*> TRttiRegistry::GetClasses() {
  TRegistryData& r = Registry();
  std::lock_guard<std::mutex> guard(r.Lock);
  std::vector<const TRttiClass*> result;
  result.reserve(r.Classes.size());
  for (const auto& c : r.Classes) result.push_back(c.get());
  return result;
}

std::string RttiClassNameOf(IInterface* pObject) {
  if (!pObject) return {};
  if (const TRttiClass* c = TRttiRegistry::FindClass(typeid(*pObject))) return c->Name();
  return DemangledTypeName(typeid(*pObject));
}

// ---- TRTTI -------------------------------------------------------------------------------------

bool TRTTI::PropertyIsBoolean(const TRttiProperty* pProperty) {
  return pProperty && PropertyIsBoolean(pProperty->PropertyType());
}

bool TRTTI::PropertyIsBoolean(const TRttiType* pType) { return pType && SameText(pType->Name, "Boolean"); }

Ref<IInterface> TRTTI::CreateInstance(const TRttiClass* pClass) {
  if (!pClass) throw EArgumentNilException("pClass");
  if (!pClass->IsCreatable())
    throw EInvalidArgumentValue("RTTI type \"" + pClass->Name() + "\" does not offer parameterless constructor.");
  return pClass->fFactory();
}

Ref<IInterface> TRTTI::CreateInstance(std::string_view pFullClassName) {
  const TRttiClass* c = TRttiRegistry::FindClassByQualifiedName(pFullClassName);
  if (!c)
    throw EInvalidArgumentValue("pFullClassName", pFullClassName,
                                "Could not find class type with the given name. Note: Unit name has to be included!");
  return CreateInstance(c);
}

TValue TRTTI::GetPropertyValue(IInterface* pObject, std::string_view pPropertyName) {
  const TRttiClass* c = TRttiRegistry::FindClassOf(pObject);
  const TRttiProperty* p = c ? c->FindProperty(pPropertyName) : nullptr;
  if (!p || !p->IsReadable()) return {};
  return p->GetValue(pObject);
}

namespace {
struct TRenderers {
  std::mutex Lock;
  std::unordered_map<std::string, TValueRenderer> ByType;
};
TRenderers& Renderers() {
  static TRenderers r;
  return r;
}

std::string CodePointText(int64_t pCode) {
  auto c = static_cast<uint32_t>(pCode);
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}
} // namespace

void TRTTI::RegisterValueRenderer(std::string pTypeName, TValueRenderer pRenderer) {
  TRenderers& r = Renderers();
  std::lock_guard<std::mutex> guard(r.Lock);
  r.ByType[FoldedKey(pTypeName)] = std::move(pRenderer);
}

std::string TRTTI::GetStringFromValue(const TValue& pValue) {
  const TRttiType* type = pValue.TypeInfo();
  if (!type) return {};
  TValueRenderer renderer;
  {
    TRenderers& r = Renderers();
    std::lock_guard<std::mutex> guard(r.Lock);
    auto it = r.ByType.find(FoldedKey(type->Name));
    if (it != r.ByType.end()) renderer = it->second;
  }
  if (renderer) return renderer(pValue);
  switch (type->Kind) {
  case TTypeKind::tkInteger:
  case TTypeKind::tkInt64:
    return std::to_string(pValue.AsOrdinal());
  case TTypeKind::tkChar:
  case TTypeKind::tkWChar:
    return CodePointText(pValue.AsOrdinal());
  case TTypeKind::tkEnumeration:
    return type->OrdinalName(pValue.AsOrdinal());
  case TTypeKind::tkFloat:
    return FloatToOptionText(pValue.AsExtended());
  case TTypeKind::tkString:
    return pValue.AsString();
  case TTypeKind::tkSet: {
    std::string s = "[";
    auto mask = static_cast<uint64_t>(pValue.AsOrdinal());
    bool first = true;
    for (int i = 0; i < 64; ++i)
      if (mask & (uint64_t(1) << i)) {
        if (!first) s += ",";
        s += type->ElementType ? type->ElementType->OrdinalName(i) : std::to_string(i);
        first = false;
      }
    return s + "]";
  }
  case TTypeKind::tkRecord:
    return type->Name;
  case TTypeKind::tkClass:
  case TTypeKind::tkInterface: {
    IInterface* p = pValue.AsInterface().Get();
    return p ? "(" + RttiClassNameOf(p) + ")" : "(nil)";
  }
  case TTypeKind::tkDynArray:
    return "(dynamic array)";
  default:
    return "(" + type->Name + ")";
  }
}

void TRTTI::ApplyDefaultValues(IInterface* pObject) {
  const TRttiClass* c = TRttiRegistry::FindClassOf(pObject);
  if (!c) return;
  for (const TRttiProperty* p : c->GetProperties())
    if (p->HasDefault() && p->IsWritable()) p->SetValue(pObject, p->DefaultValue());
}

// ---- Float text --------------------------------------------------------------------------------

std::string FloatToOptionText(double pValue) {
  if (std::isnan(pValue)) return "NAN";
  if (std::isinf(pValue)) return pValue < 0 ? "-INF" : "INF";
  if (pValue == 0) return "0";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, pValue, std::chars_format::scientific);
  std::string s(buf, res.ptr);
  bool negative = s[0] == '-';
  if (negative) s.erase(0, 1);
  size_t e = s.find('e');
  int exponent = std::atoi(s.c_str() + e + 1);
  std::string digits;
  for (size_t i = 0; i < e; ++i)
    if (s[i] != '.') digits += s[i];
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out;
  if (exponent < -5 || exponent >= 15) {
    out = digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += "E" + std::to_string(exponent);
  } else {
    int point = exponent + 1;
    if (point <= 0) {
      out = "0." + std::string(static_cast<size_t>(-point), '0') + digits;
    } else if (static_cast<size_t>(point) >= digits.size()) {
      out = digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
    } else {
      out = digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
    }
  }
  return negative ? "-" + out : out;
}

bool TryOptionTextToFloat(std::string_view pText, double& pValue) {
  while (!pText.empty() && static_cast<unsigned char>(pText.front()) <= ' ') pText.remove_prefix(1);
  while (!pText.empty() && static_cast<unsigned char>(pText.back()) <= ' ') pText.remove_suffix(1);
  bool negative = false;
  if (!pText.empty() && (pText.front() == '+' || pText.front() == '-')) {
    negative = pText.front() == '-';
    pText.remove_prefix(1);
  }
  if (pText.empty() || pText.front() == '+' || pText.front() == '-') return false;
  double v = 0;
  if (SameText(pText, "INF")) {
    v = HUGE_VAL;
  } else if (SameText(pText, "NAN")) {
    v = std::nan("");
  } else {
    if (!((pText.front() >= '0' && pText.front() <= '9') || pText.front() == '.')) return false;
    auto res = std::from_chars(pText.data(), pText.data() + pText.size(), v, std::chars_format::general);
    if (res.ec != std::errc() || res.ptr != pText.data() + pText.size()) return false;
  }
  pValue = negative ? -v : v;
  return true;
}

} // namespace kiv
