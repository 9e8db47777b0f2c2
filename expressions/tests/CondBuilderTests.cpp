#include "expressions/tests/CondTestSupport.h"
#include "expressions/Kiv.Expressions.Content.h"
#include "expressions/Kiv.Expressions.Helper.h"
#include "expressions/Kiv.Expressions.Permissions.h"

#include <gtest/gtest.h>

#include <typeinfo>

namespace kiv {
namespace {

using namespace kiv::testing;
using S = TStringOperator;
using O = TStringOperatorOption;
using V = TViewType;

// One entry of the builder's catalogue: a kind of condition on a column.
class TCatalogueEntry : public TInterfacedObject, public virtual IMetaDataExpressionType {
public:
  // The builder sees the condition class as registry metadata, so the C++ type is looked up in
  // TRttiRegistry here.
  TCatalogueEntry(std::string pName, const std::type_info& pClass, TShellColumnId pColumn)
      : fName(std::move(pName)), fClass(TRttiRegistry::FindClass(pClass)), fColumn(pColumn) {}
  std::string GetDisplayName() override { return fName; }
  // The operator and value lists stay empty because the tests hand operator and value to the
  // builder directly.
  std::vector<Ref<IOperator>> GetOperators() override { return {}; }
  Ref<IOperator> GetDefaultOperator() override { return nullptr; }
  TVariant GetDefaultValue() override { return {}; }
  std::vector<std::string> GetValues() override { return {}; }
  const TRttiClass* GetExpressionClass() override { return fClass; }
  // Two entries are equal only when they are the same object, even if name, class and column
  // agree.
  bool Equals(const Ref<IExpressionType>& pExpressionType) override { return pExpressionType.Get() == this; }
  TShellColumnId GetMetaData() override { return fColumn; }

private:
  std::string fName;
  const TRttiClass* fClass;
  TShellColumnId fColumn;
};

// An operator known by nothing but its caption, which forces the builder to recognise it from the
// text.
class TCaption : public TInterfacedObject, public virtual IOperator {
public:
  explicit TCaption(std::string pCaption) : fCaption(std::move(pCaption)) {}
  std::string GetCaption() override { return fCaption; }

private:
  std::string fCaption;
};

// T serves only for its typeid; no condition of that type is created here.
template <class T>
Ref<IExpressionType> Entry(const char* pName, TShellColumnId pColumn = ViewCol(V::vt_Name)) {
  return Make<TCatalogueEntry>(pName, typeid(T), pColumn);
}
Ref<IOperator> Op(std::string pCaption) { return Make<TCaption>(std::move(pCaption)); }

TEST(CondBuilder, TextRows) {
  // The two content entries share one class and differ in the column, and the column decides about
  // case: both rows pass CaseSensitive, but only the one on ptaFileContent comes out
  // case-sensitive.
  auto caseInsensitiveContent =
      Entry<TFileContentExpression>("Content", TargetCol(TPatternTarget::ptaFileContentCaseInsensitive));
  auto content = Entry<TFileContentExpression>("Content (case)", TargetCol(TPatternTarget::ptaFileContent));
  const struct {
    Ref<IExpressionType> Type;
    // A null operator and an unknown caption both end as Equals.
    Ref<IOperator> Operator;
    // Options count only where the condition supports them: the name row passes CaseSensitive and
    // WholeWord and gets neither, while the content row keeps WholeWord.
    TStringOperatorOptions Options;
    // The class expected of the result, which may differ from the entry's: the
    // TPermissionChangeExpression entry yields a plain TStringExpression.
    const std::type_info& Class;
    S Expected;
    bool CaseSensitive;
    bool WholeWord;
  } rows[] = {
      {Entry<TStringExpression>("Name"),
       nullptr,
       {O::CaseSensitive, O::WholeWord},
       typeid(TStringExpression),
       S::Equals,
       false,
       false},
      {Entry<TStringExpression>("Name"),
       Op(StringOperatorToCaption(S::NotEndsWith)),
       {},
       typeid(TStringExpression),
       S::NotEndsWith,
       false,
       false},
      {Entry<TStringExpression>("Name"), Op("no such caption"), {}, typeid(TStringExpression), S::Equals, false, false},
      {caseInsensitiveContent,
       Op(StringOperatorToCaption(S::Contains)),
       {O::CaseSensitive, O::WholeWord},
       typeid(TFileContentExpression),
       S::Contains,
       false,
       true},
      {content,
       Op(StringOperatorToCaption(S::NotContains)),
       {O::CaseSensitive},
       typeid(TFileContentExpression),
       S::NotContains,
       true,
       false},
      {Entry<TFileTypeGroupExpression>("Group", TargetCol(TPatternTarget::ptaFileType)),
       Op(StringOperatorToCaption(S::NotEquals)),
       {},
       typeid(TFileTypeGroupExpression),
       S::NotEquals,
       false,
       false},
      {Entry<TParentFolderNameExpression>("Parent", TargetCol(TPatternTarget::ptaAnyParentFolderName)),
       nullptr,
       {},
       typeid(TParentFolderNameExpression),
       S::Equals,
       false,
       false},
      {Entry<TPermissionChangeExpression>("Added", ViewCol(V::vt_Name)),
       nullptr,
       {},
       typeid(TStringExpression),
       S::Equals,
       false,
       false},
  };
  for (const auto& r : rows) {
    Ref<IExpression> e = CreateExpression(r.Type, r.Operator, r.Options, "abc");
    ASSERT_TRUE(e);
    // typeid of the dereferenced pointer compares the exact class; the cast below would also
    // accept a derived one.
    EXPECT_EQ(typeid(*e.Get()), r.Class) << r.Type->GetDisplayName();
    auto* text = dynamic_cast<TStringExpression*>(e.Get());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->GetOperator(), r.Expected) << r.Type->GetDisplayName();
    EXPECT_EQ(text->GetCaseSensitive(), r.CaseSensitive) << r.Type->GetDisplayName();
    EXPECT_EQ(text->GetWholeWordOnly(), r.WholeWord) << r.Type->GetDisplayName();
    // A negative operator such as NotEndsWith stays an operator and does not set the negation flag
    // as well.
    EXPECT_FALSE(text->GetNegated());
    EXPECT_EQ(text->GetValue(), "abc");
  }
  // Index 6, counted from zero, is the parent folder row; a row inserted before it moves this
  // index.
  Ref<IExpression> parent = CreateExpression(rows[6].Type, nullptr, {}, "bin");
  EXPECT_TRUE(dynamic_cast<TParentFolderNameExpression*>(parent.Get())->IsAnyParent());
}

TEST(CondBuilder, GroupAttributeAndLinkRows) {
  EXPECT_TRUE(dynamic_cast<TExpressionAnd*>(CreateExpression(Entry<TExpressionAnd>("AND"), nullptr, {}, "").Get()));
  EXPECT_TRUE(dynamic_cast<TExpressionOr*>(CreateExpression(Entry<TExpressionOr>("OR"), nullptr, {}, "").Get()));
  // A new group starts without any sub-conditions.
  EXPECT_EQ(Query<IMultiExpression>(CreateExpression(Entry<TExpressionOr>("OR"), nullptr, {}, ""))->GetCount(), 0);

  auto attributes = Entry<TAttributeExpression>("Attributes", ViewCol(V::vt_Attributes));
  auto names = TAttributesHelper::GetAllNames();
  // The unknown name in the middle is dropped without an error, so the set equals the one made
  // from the first and last name alone.
  Ref<IExpression> set = CreateExpression(attributes, Op(AttributesOperatorToCaption(TAttributesOperator::IsSet)), {},
                                          names[0] + ", no such attribute, " + names[1]);
  auto* a = dynamic_cast<TAttributeExpression*>(set.Get());
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->GetNegated());
  EXPECT_EQ(a->GetAttributeSet(), TAttributesHelper::FromNames(names[0] + ", " + names[1]));
  // The upper-cased caption shows that captions are matched without regard to case. IsNotSet has
  // no operator of its own in the result and appears as negation.
  Ref<IExpression> notSet = CreateExpression(
      attributes, Op(UpperCaseText(AttributesOperatorToCaption(TAttributesOperator::IsNotSet))), {}, names[0]);
  EXPECT_TRUE(Query<INegatable>(notSet)->GetNegated());

  EXPECT_TRUE(dynamic_cast<TInvalidShortcutExpression*>(
      CreateExpression(Entry<TInvalidShortcutExpression>("Broken link"), nullptr, {}, "").Get()));
  // Permission rows need a TPermissionSetting and cannot be built from text; the message ends with
  // the entry's display name.
  try {
    CreateExpression(Entry<TPermissionExpression>("Permissions"), nullptr, {}, "x");
    ADD_FAILURE() << "a permission row was built as text";
  } catch (const ENotSupportedException& e) {
    EXPECT_EQ(e.Message(), "Expression type not supported in this configuration: Permissions");
  }
}

TEST(CondBuilder, NumericDateAndPermissionRows) {
  const struct {
    Ref<IExpressionType> Type;
    const std::type_info& Class;
  } numeric[] = {
      {Entry<TSizeExpression>("Size", ViewCol(V::vt_Size)), typeid(TSizeExpression)},
      {Entry<TRecursionLevelExpression>("Level", ViewCol(V::vt_DirLevel)), typeid(TRecursionLevelExpression)},
      {Entry<TNumericExpression>("Files", ViewCol(V::vt_Files)), typeid(TNumericExpression)},
  };
  // The operator is given as the sign ">=", and the entry's column must arrive in the condition
  // unchanged.
  for (const auto& n : numeric) {
    Ref<IExpression> e = CreateNumericExpression(n.Type, Op(">="), 42);
    EXPECT_EQ(typeid(*e.Get()), n.Class);
    auto number = Query<INumberExpression>(e);
    EXPECT_EQ(number->GetOperator(), TOperator::LargerOrEqual);
    EXPECT_EQ(number->GetValue(), 42);
    EXPECT_EQ(Query<IMetaDataExpression>(e)->GetMetaData(), Query<IMetaDataExpressionType>(n.Type)->GetMetaData());
  }
  // A class that does not fit throws here, whereas the timespan and permission builders return
  // null for the same mistake.
  EXPECT_THROW(CreateNumericExpression(Entry<TStringExpression>("Name"), Op("="), 1), ENotSupportedException);

  TTimespan span = TTimespan::Create(0, 7, TDateValue::dvDays, false);
  Ref<IExpression> date =
      CreateTimespanExpression(Entry<TTimespanExpression>("Changed", ViewCol(V::vt_LastChange)), true, span);
  ASSERT_TRUE(date);
  EXPECT_TRUE(Query<ITimespanExpression>(date)->GetNegated());
  EXPECT_EQ(CreateTimespanExpression(Entry<TStringExpression>("Name"), false, span), nullptr);

  auto permissions = Entry<TPermissionExpression>("Permissions", ViewCol(V::vt_Permissions));
  const TPermissionSetting setting = TPermissionSetting::Create("daemon", TAclInheritance::aiAll, 1);
  using T = TAccessElementType;
  // One caption can stand for several access types: the combined text selects allowed and denied
  // together. The upper-cased row must be recognised too.
  const struct {
    std::string Caption;
    TAccessElementTypes Expected;
  } captions[] = {
      {"Access allowed or denied", {T::aetAccessAllowed, T::aetAccessDenied}},
      {TAccessElementTypeHelper::ToString(T::aetAccessAllowed), {T::aetAccessAllowed}},
      {UpperCaseText(TAccessElementTypeHelper::ToString(T::aetAccessDenied)), {T::aetAccessDenied}},
      {TAccessElementTypeHelper::ToString(T::aetNoEffectiveAccess), {T::aetNoEffectiveAccess}},
  };
  for (const auto& c : captions) {
    Ref<IExpression> e = CreatePermissionExpression(permissions, Op(c.Caption), setting);
    auto* p = dynamic_cast<TPermissionExpression*>(e.Get());
    ASSERT_TRUE(p) << c.Caption;
    EXPECT_EQ(p->GetAccessTypes(), c.Expected) << c.Caption;
    EXPECT_TRUE(p->GetIncludeParentGroups());
    EXPECT_EQ(p->GetValue().Username, "daemon");
  }
  // Null, not an exception, tells the caller that the entry is no permission condition.
  EXPECT_EQ(CreatePermissionExpression(Entry<TStringExpression>("Name"), Op("x"), setting), nullptr);
}

} // namespace
} // namespace kiv
