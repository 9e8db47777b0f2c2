#include "lib/core/Kiv.RTTIUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kiv;

namespace {

enum class TRttiColour { rcRed, rcGreen, rcBlue };

struct TRttiPoint {
  int32_t X = 0;
  int32_t Y = 0;
  static void DeclareFields(TRttiRecordBuilder<TRttiPoint>& r) { r.Field("X", &TRttiPoint::X).Field("Y", &TRttiPoint::Y); }
};

class TRttiBase : public TInterfacedObject {
public:
  int32_t fCount = 1;
  std::string fPath;
  std::string fSecret;
  static void DeclareProperties(TRttiClassBuilder<TRttiBase>& c) {
    c.Property("Count", &TRttiBase::fCount).Default(7);
    c.Property("Path", &TRttiBase::fPath).With<TKIVPathAttribute>();
    c.Property("Secret", &TRttiBase::fSecret).With<TKIVEncryptAttribute>(0x12345u);
  }
};

class TRttiDerived : public TRttiBase {
public:
  TRttiColour fColour = TRttiColour::rcGreen;
  TSet<TRttiColour> fColours{TRttiColour::rcRed, TRttiColour::rcBlue};
  TRttiPoint fPoint{3, 4};
  std::vector<int32_t> fNumbers{1, 2};
  Ref<TRttiBase> fChild;
  double fRatio = 0.5;
  double GetRatio() const { return fRatio; }
  void SetRatio(double v) { fRatio = v; }
  static void DeclareProperties(TRttiClassBuilder<TRttiDerived>& c) {
    c.Property("Colour", &TRttiDerived::fColour);
    c.Property("Colours", &TRttiDerived::fColours);
    c.Property("Point", &TRttiDerived::fPoint);
    c.Property("Numbers", &TRttiDerived::fNumbers);
    c.Property("Child", &TRttiDerived::fChild);
    c.Property("Ratio", &TRttiDerived::GetRatio, &TRttiDerived::SetRatio);
    // Redeclared: replaces the parent's property at its place.
    c.Property("Count", &TRttiDerived::fCount).Stored(false);
  }
};

// Registered, but only for its table: never made from a name.
class TRttiNotCreatable : public TInterfacedObject {};
class TRttiUnregisteredChild : public TRttiDerived {};

KIV_REGISTER_CREATABLE_CLASS(TRttiBase, void);
KIV_REGISTER_CLASS(TRttiNotCreatable, void);
static const TRttiClass& kDerivedClass =
    RegisterRttiClass<TRttiDerived, TRttiBase>(TRttiClassOptions().Creatable().InUnit("Kiv.RttiTests"));

} // namespace

TEST(RttiUtils, CreateInstanceByQualifiedName) {
  Ref<IInterface> o = TRTTI::CreateInstance("Kiv.RttiTests.TRttiDerived");
  EXPECT_TRUE(dynamic_cast<TRttiDerived*>(o.Get()) != nullptr);
  // A class declared in a unit is found only with the unit's name.
  try {
    TRTTI::CreateInstance("TRttiDerived");
    FAIL();
  } catch (const EInvalidArgumentValue& e) {
    EXPECT_NE(std::string(e.what()).find("Could not find class type with the given name. Note: Unit name has to be included!"),
              std::string::npos);
  }
  EXPECT_TRUE(TRTTI::CreateInstance("TRttiBase"));
  try {
    TRTTI::CreateInstance("TRttiNotCreatable");
    FAIL();
  } catch (const EInvalidArgumentValue& e) {
    EXPECT_STREQ(e.what(), "RTTI type \"TRttiNotCreatable\" does not offer parameterless constructor.");
  }
}

TEST(RttiUtils, PropertyTableOrderAndLookup) {
  std::vector<std::string> names;
  for (const TRttiProperty* p : kDerivedClass.GetProperties()) names.push_back(p->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"Count", "Path", "Secret", "Colour", "Colours", "Point", "Numbers", "Child",
                                             "Ratio"}));
  auto o = Make<TRttiDerived>();
  EXPECT_FALSE(kDerivedClass.FindProperty("count")->IsStored(o.Get()));
  EXPECT_TRUE(kDerivedClass.FindProperty("PATH")->IsStored(o.Get()));
  // An object of an unregistered subclass is described by its nearest registered class.
  auto child = Make<TRttiUnregisteredChild>();
  EXPECT_EQ(TRttiRegistry::FindClassOf(child.Get()), &kDerivedClass);
}

TEST(RttiUtils, ValuesOfEveryKindRoundTrip) {
  auto o = Make<TRttiDerived>();
  o->fChild = Make<TRttiBase>();
  auto get = [&](const char* name) { return TRTTI::GetPropertyValue(o.Get(), name); };
  EXPECT_EQ(get("Colour").AsOrdinal(), 1);
  EXPECT_EQ(get("Colours").AsOrdinal(), 5);
  EXPECT_EQ(get("Point").Elements().size(), 2u);
  EXPECT_EQ(get("Numbers").Elements()[1].AsOrdinal(), 2);
  EXPECT_EQ(get("Child").AsInterface().Get(), static_cast<IInterface*>(o->fChild.Get()));
  EXPECT_DOUBLE_EQ(get("Ratio").AsExtended(), 0.5);

  auto other = Make<TRttiDerived>();
  for (const TRttiProperty* p : kDerivedClass.GetProperties()) p->SetValue(other.Get(), p->GetValue(o.Get()));
  other->fPoint.X = 0;
  kDerivedClass.FindProperty("Point")->SetValue(other.Get(), get("Point"));
  EXPECT_EQ(other->fPoint.X, 3);
  EXPECT_EQ(other->fColours, (TSet<TRttiColour>{TRttiColour::rcRed, TRttiColour::rcBlue}));
  EXPECT_EQ(other->fChild, o->fChild);

  // The redeclared Count has no default; the base class's has.
  other->fCount = 0;
  TRTTI::ApplyDefaultValues(other.Get());
  EXPECT_EQ(other->fCount, 0);
  auto base = Make<TRttiBase>();
  TRTTI::ApplyDefaultValues(base.Get());
  EXPECT_EQ(base->fCount, 7);
}

TEST(RttiUtils, StringForms) {
  auto o = Make<TRttiDerived>();
  EXPECT_EQ(TRTTI::GetPropertyValue(o.Get(), "NoSuchProperty").IsEmpty(), true);
  EXPECT_EQ(TRTTI::GetStringFromValue(TRTTI::GetPropertyValue(o.Get(), "NoSuchProperty")), "");
  EXPECT_EQ(TRTTI::GetPropertyValue(o.Get(), "Colour").ToString(), "rcGreen");
  EXPECT_EQ(TRTTI::GetPropertyValue(o.Get(), "Colours").ToString(), "[rcRed,rcBlue]");
  EXPECT_EQ(TRTTI::GetPropertyValue(o.Get(), "Point").ToString(), "TRttiPoint");
  EXPECT_EQ(TValue::From(true).ToString(), "True");
  TRTTI::RegisterValueRenderer("TRttiPoint", [](const TValue& v) {
    return std::to_string(v.Elements()[0].AsOrdinal()) + "x" + std::to_string(v.Elements()[1].AsOrdinal());
  });
  EXPECT_EQ(TRTTI::GetPropertyValue(o.Get(), "Point").ToString(), "3x4");
}

TEST(RttiUtils, AttributeLookups) {
  EXPECT_TRUE(TRTTI::PropertyHasAttribute<TKIVPathAttribute>(&kDerivedClass, "Path"));
  // The exact class counts: a path attribute is no read-only path attribute here.
  EXPECT_FALSE(TRTTI::PropertyHasAttribute<TKIVPathReadOnlyAttribute>(&kDerivedClass, "Path"));
  EXPECT_FALSE(TRTTI::PropertyHasAttribute<TKIVPathAttribute>(&kDerivedClass, "Missing"));
  // A derived attribute class counts for the value lookup.
  EXPECT_EQ(TRTTI::GetPropertyAttributeValue<TKIVValueAttribute<uint32_t>>(&kDerivedClass, "Secret"), 0x12345u);
  EXPECT_EQ(TRTTI::GetPropertyAttributeValue<TKIVValueAttribute<uint32_t>>(&kDerivedClass, "Path"), 0u);
  auto o = Make<TRttiDerived>();
  EXPECT_EQ(TRTTI::GetAttributeValue<TKIVEncryptAttribute>(o.Get(), "Secret"), 0x2345u);
}

TEST(RttiUtils, FloatTextForms) {
  struct {
    double value;
    const char* text;
  } cases[] = {{2, "2"},          {9.51, "9.51"},         {-0.25, "-0.25"},        {1e20, "1E20"},
               {1.5e-7, "1.5E-7"}, {0.00001, "0.00001"},  {123456789012345, "123456789012345"},
               {1e15, "1E15"},    {0.1 + 0.2, "0.30000000000000004"}};
  for (const auto& c : cases) {
    EXPECT_EQ(FloatToOptionText(c.value), c.text);
    double back = 0;
    ASSERT_TRUE(TryOptionTextToFloat(c.text, back)) << c.text;
    EXPECT_EQ(back, c.value) << c.text;
  }
  double v = 0;
  EXPECT_TRUE(TryOptionTextToFloat(" 1.5 ", v));
  EXPECT_TRUE(TryOptionTextToFloat("INF", v) && std::isinf(v));
  for (const char* bad : {"", "1,5", "abc", "1.5x", "--1", "0x10"}) EXPECT_FALSE(TryOptionTextToFloat(bad, v)) << bad;
}

TEST(RttiUtils, GuidValues) {
  TGUID g;
  ASSERT_TRUE(TGUID::TryParse("{0d152f90-a31e-4091-ad70-7d027a7cbb81}", g));
  TValue v = TValue::From(g);
  EXPECT_EQ(v.AsString(), "{0D152F90-A31E-4091-AD70-7D027A7CBB81}");
  EXPECT_TRUE(v.AsType<TGUID>() == g);
  EXPECT_THROW((TValue(v.TypeInfo(), std::string("{nonsense}")).AsType<TGUID>()), EConvertError);
}
