/*
 * Checks the list of filter entries against a written-out table, against the run-time class
 * registry and inside the panel configuration that holds such a list. The entries come from
 * TExpressionTypeSets, whose full catalogue and And/Or pair are shared objects, so the tests pick
 * entries by position and compare some of them by address. Small helpers turn operators, type ids
 * and column kinds into values that compare directly with the expected ones. The last test swaps
 * the process-wide source of file groups and clears it again before its checks, because the file
 * group entry takes its names from there.
 */
#include "expressions/Kiv.Expressions.Content.h"
#include "expressions/Kiv.Expressions.Helper.h"
#include "expressions/Kiv.Expressions.MetaData.h"
#include "expressions/Kiv.Expressions.Permissions.h"
#include "expressions/Kiv.Expressions.Strings.h"
#include "ui/frames/expressions/Kiv.Expressions.Types.h"
#include "expressions/Kiv.FileTypeGroups.h"
#include "lib/settings/Kiv.ServiceLocator.h"

#include <gtest/gtest.h>

#include <set>
#include <typeinfo>

namespace kiv {
namespace {

using V = TViewType;

// Class descriptors are compared by address in these tests, so a type has to lead to the same
// registry object on each lookup.
const TRttiClass* ClassOf(const std::type_info& pType) { return TRttiRegistry::FindClass(pType); }
// Some entries belong to a view column and others to a pattern target. Both helpers return the
// same id type, which lets one field of the expected table hold either kind.
TShellColumnId ViewCol(V pViewType) { return TViewTypeHelper::ToMetaData(pViewType); }
TShellColumnId TargetCol(TPatternTarget pTarget) { return TPatternTargetHelper::ToMetaData(pTarget); }

// Keeps the order of the operators, so comparing the result with a literal list also checks the
// sequence in which an entry offers them.
std::vector<std::string> Captions(const TOperators& pOperators) {
  std::vector<std::string> result;
  for (const auto& op : pOperators) result.push_back(op->GetCaption());
  return result;
}
std::vector<std::string> Names(const TExpressionTypes& pTypes) {
  std::vector<std::string> result;
  for (const auto& t : pTypes) result.push_back(t->GetDisplayName());
  return result;
}

// Six affirmative captions followed by six negated ones. The two halves do not mirror each other:
// "equals" is fourth in the first half, while "does not equal" opens the second. Vectors compare
// position by position, so a reordered operator list fails as surely as a missing one.
const std::vector<std::string> kText{"starts with",
                                     "contains",
                                     "ends with",
                                     "equals",
                                     "matches pattern",
                                     "matches Regular Expression",
                                     "does not equal",
                                     "does not start with",
                                     "does not contain",
                                     "does not end with",
                                     "does not match pattern",
                                     "does not match Regular Expression"};
const std::vector<std::string> kNumeric{"<", "<=", "=", ">", ">=", "!="};
// The caption of both separator rows. The sorted list further down is compared with it too, so its
// length has to match the library's separator exactly.
const std::string kDashes = "\u2014\u2014\u2014\u2014\u2014\u2014\u2014\u2014\u2014\u2014\u2014\u2014\u2014";

// The whole catalogue in construction order: caption, class, column, operators, default
// operator, default value.
TEST(ExpressionTypes, TheCatalogueListsTheTwentySevenEntriesInOrder) {
  // A null Class stands for an entry that creates no condition, such as a separator. An invalid
  // Column means the entry must not offer IMetaDataExpressionType at all. An empty DefaultOperator
  // stands for a null operator, not for an operator with an empty caption.
  struct TRow {
    std::string Caption;
    const std::type_info* Class;
    TShellColumnId Column;
    std::vector<std::string> Operators;
    std::string DefaultOperator;
    std::string DefaultValue;
  };
  const std::vector<std::string> isIsNot{"Is", "Is not"};
  // Left default-constructed on purpose: the loop below expects TShellColumnIdHelper::IsValid to
  // reject it, and thereby the entry to have no column.
  const TShellColumnId none;
  // Row positions matter beyond the loop, since the checks after it address File Group as 7 and
  // Attributes as 11. The File Group default is read from GroupNames() rather than written out, so
  // the table follows whichever groups are in force, but front() needs at least one group to
  // exist.
  const std::vector<TRow> rows{
      {"Name", &typeid(TStringExpression), ViewCol(V::vt_Name), kText, "contains", ""},
      {"Path", &typeid(TStringExpression), ViewCol(V::vt_DisplayPath), kText, "starts with", ""},
      {"Owner", &typeid(TStringExpression), ViewCol(V::vt_Owner), kText, "equals", ""},
      {"Any Parent Folder Name", &typeid(TParentFolderNameExpression),
       TargetCol(TPatternTarget::ptaAnyParentFolderName), kText, "equals", ""},
      {"Parent Folder Name", &typeid(TParentFolderNameExpression), TargetCol(TPatternTarget::ptaParentFolderName),
       kText, "equals", ""},
      {"And", &typeid(TExpressionAnd), none, {}, "", ""},
      {"Or", &typeid(TExpressionOr), none, {}, "", ""},
      {"File Group", &typeid(TFileTypeGroupExpression), TargetCol(TPatternTarget::ptaFileType),
       {"equals", "does not equal"}, "equals", TExpressionTypeFileGroup::GroupNames().front()},
      {"Creation Date", &typeid(TTimespanExpression), ViewCol(V::vt_CreationDate), isIsNot, "", ""},
      {"Last Modified", &typeid(TTimespanExpression), ViewCol(V::vt_LastChange), isIsNot, "", ""},
      {"Last Accessed", &typeid(TTimespanExpression), ViewCol(V::vt_LastAccess), isIsNot, "", ""},
      {"Attributes", &typeid(TAttributeExpression), ViewCol(V::vt_Attributes), {"Set", "Not set"}, "", ""},
      {"File Extension", &typeid(TStringExpression), ViewCol(V::vt_Extension), kText, "equals", ""},
      {"Size", &typeid(TSizeExpression), ViewCol(V::vt_Size), kNumeric, ">", "52428800"},
      {"Allocated", &typeid(TSizeExpression), ViewCol(V::vt_Allocated), kNumeric, ">", "52428800"},
      {"Path Length", &typeid(TNumericExpression), ViewCol(V::vt_PathLength), kNumeric, ">=", "255"},
      {"Hardlinks", &typeid(TNumericExpression), ViewCol(V::vt_Hardlinks), kNumeric, ">=", "2"},
      {"Files", &typeid(TNumericExpression), ViewCol(V::vt_Files), kNumeric, "=", "0"},
      {"Folders", &typeid(TNumericExpression), ViewCol(V::vt_Folders), kNumeric, "=", "0"},
      {"Dir Level (Relative)", &typeid(TRecursionLevelExpression), ViewCol(V::vt_DirLevel), kNumeric, "<=", "1"},
      {"Dir Level", &typeid(TRecursionLevelExpression), ViewCol(V::vt_DirLevelAbsolute), kNumeric, "<=", "1"},
      {"File Content", &typeid(TFileContentExpression), TargetCol(TPatternTarget::ptaFileContent),
       {"contains", "does not contain", "matches Regular Expression", "does not match Regular Expression"}, "", ""},
      {"Is invalid shortcut", &typeid(TInvalidShortcutExpression), none, {}, "", ""},
      {"Permissions", &typeid(TPermissionExpression), ViewCol(V::vt_Permissions),
       {"Access allowed", "Access denied", "No effective access", "Access allowed or denied"}, "", ""},
      {kDashes, nullptr, none, {}, "", ""},
      {"More filter types...", nullptr, none, {}, "", ""},
      {kDashes, nullptr, none, {}, "", ""},
  };
  const TExpressionTypes& all = TExpressionTypeSets::AllExpressionTypes();
  // This has to be an ASSERT: the loop indexes the catalogue with the row number, and a shorter
  // catalogue would be read past its end.
  ASSERT_EQ(all.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    // Adds the caption to each failure message of this round, as the line number alone would not
    // tell which of the rows failed.
    SCOPED_TRACE(rows[i].Caption);
    const Ref<IExpressionType>& entry = all[i];
    EXPECT_EQ(entry->GetDisplayName(), rows[i].Caption);
    EXPECT_EQ(entry->GetExpressionClass(), rows[i].Class ? ClassOf(*rows[i].Class) : nullptr);
    // The query yields null for an entry without a column. Comparing that with the validity of the
    // expected column catches both errors, a missing column and an unexpected one. And, for
    // example, must give null, while Name must give an object whose column is vt_Name.
    Ref<IMetaDataExpressionType> meta = Query<IMetaDataExpressionType>(entry);
    EXPECT_EQ(static_cast<bool>(meta), TShellColumnIdHelper::IsValid(rows[i].Column));
    if (meta) {
      EXPECT_EQ(meta->GetMetaData(), rows[i].Column);
    }
    EXPECT_EQ(Captions(entry->GetOperators()), rows[i].Operators);
    // The null check comes first because entries such as Owner have a default operator while
    // Attributes has none, although it does offer operators.
    EXPECT_EQ(entry->GetDefaultOperator() ? entry->GetDefaultOperator()->GetCaption() : "", rows[i].DefaultOperator);
    EXPECT_EQ(entry->GetDefaultValue().AsString(), rows[i].DefaultValue);
  }
  // Entries with a fixed choice of values must list them in the order of their source, so whole
  // vectors are compared.
  EXPECT_EQ(all[11]->GetValues(), TAttributesHelper::GetAllNames());
  EXPECT_EQ(all[7]->GetValues(), TExpressionTypeFileGroup::GroupNames());
  // Equal addresses show that the catalogue is one lasting object, which is what makes holding it
  // by reference, as above, possible.
  EXPECT_EQ(&all, &TExpressionTypeSets::AllExpressionTypes());
}

// Every condition class the library can create is offered by an entry, except the fixed
// conditions of the scan options; every entry's condition is made by the library's factory
// functions from its defaults, as the class the entry names.
TEST(ExpressionTypes, TheCatalogueCoversTheLibrarysConditionClasses) {
  const TExpressionTypes& all = TExpressionTypeSets::AllExpressionTypes();
  // A set, because several entries share a class: Name, Path, Owner and File Extension all add
  // TStringExpression just once.
  std::set<const TRttiClass*> offered;
  for (const auto& entry : all)
    if (entry->GetExpressionClass()) offered.insert(entry->GetExpressionClass());
  // A new creatable condition class makes this test fail until it gets an entry in the catalogue
  // or is named here.
  const std::set<const TRttiClass*> notOffered{ClassOf(typeid(TSkipOfflineFilesExpression)),
                                               ClassOf(typeid(TFilesAndFoldersExpression)),
                                               ClassOf(typeid(TContainerExpression))};
  const TRttiClass* base = ClassOf(typeid(TBaseExpression));
  int conditions = 0;
  for (const TRttiClass* cls : TRttiRegistry::GetClasses()) {
    // Classes that cannot be created, such as abstract bases, need no entry and are not counted.
    if (!cls->InheritsFrom(base) || !cls->IsCreatable()) continue;
    // Counted before the exclusion is looked up, so the total includes the three classes that no
    // entry offers.
    ++conditions;
    if (notOffered.count(cls)) continue;
    EXPECT_TRUE(offered.count(cls)) << cls->Name() << " is offered by no entry";
  }
  // Guards against an empty pass: had the registry few or no classes, the loop above would check
  // nothing and still succeed.
  EXPECT_GE(conditions, 14);

  for (const auto& entry : all) {
    const TRttiClass* cls = entry->GetExpressionClass();
    // Separators and the "More filter types..." row have no class, so there is no condition to
    // make from them.
    if (!cls) continue;
    SCOPED_TRACE(entry->GetDisplayName());
    EXPECT_TRUE(cls->InheritsFrom(base));
    Ref<IOperator> op = entry->GetDefaultOperator();
    // An entry without a default operator falls back to its first one: File Content uses
    // "contains", Permissions "Access allowed". And and Or offer no operators, so the factory
    // receives a null one.
    if (!op && !entry->GetOperators().empty()) op = entry->GetOperators().front();
    const std::string value = entry->GetDefaultValue().AsString();
    Ref<IExpression> made;
    // The factory depends on the class, and numeric classes need their default as a number. Path
    // Length turns "255" into 255 and passes it with ">="; an empty default becomes 0, because
    // std::stoll throws on an empty string. The separate equality test covers TNumericExpression
    // itself, whether or not InheritsFrom counts a class as its own descendant.
    if (cls->InheritsFrom(ClassOf(typeid(TNumericExpression))) || cls == ClassOf(typeid(TNumericExpression)))
      made = CreateNumericExpression(entry, op, value.empty() ? 0 : std::stoll(value));
    else if (cls == ClassOf(typeid(TTimespanExpression)))
      made = CreateTimespanExpression(entry, false, TTimespan::Unrestricted());
    else if (cls == ClassOf(typeid(TPermissionExpression)))
      made = CreatePermissionExpression(entry, op, TPermissionSetting::Create("root", TAclInheritance::aiAll, 1));
    else
      made = CreateExpression(entry, op, {}, value);
    // Stops here on a null result, since the next line looks up the class of the object itself.
    ASSERT_TRUE(made);
    // Looks at the object's actual class, so a factory that returned a base class or a sibling
    // would be noticed.
    EXPECT_EQ(TRttiRegistry::FindClassOf(made.Get()), cls);
  }
}

TEST(ExpressionTypes, TheSetsHoldTheirEntriesAndSortAsTheTypeListShowsThem) {
  // The sizes pin the three sets, so adding or dropping an entry has to be a deliberate change
  // here as well.
  EXPECT_EQ(TExpressionTypeSets::AFewExpressionTypes().size(), 7u);
  EXPECT_EQ(TExpressionTypeSets::SomeExpressionTypes().size(), 12u);
  EXPECT_EQ(TExpressionTypeSets::ManyExpressionTypes().size(), 21u);
  // The And/Or pair is one pair per process.
  EXPECT_EQ(TExpressionTypeSets::SomeExpressionTypes()[5].Get(), TExpressionTypeSets::AndOrExpressionTypes()[0].Get());
  EXPECT_EQ(TExpressionTypeSets::AllExpressionTypes()[6].Get(), TExpressionTypeSets::AndOrExpressionTypes()[1].Get());
  // Outside the shared And/Or pair, each call makes new entries. Both temporary lists live until
  // the end of the statement, so the second entry cannot land on the freed address of the first.
  EXPECT_NE(TExpressionTypeSets::SomeExpressionTypes()[0].Get(), TExpressionTypeSets::SomeExpressionTypes()[0].Get());

  TExpressionPanelConfiguration configuration(TExpressionTypeSets::SimpleExpressionTypes());
  // Sorts the configuration's own list in place. The expected result has the captions in
  // alphabetical order, then the "More filter types..." row between its separators, and And and Or
  // at the very end.
  configuration.SupportedExpressionTypes().Sort();
  EXPECT_EQ(configuration.GetSupportedExpressionTypesDisplayNames(),
            (std::vector<std::string>{"File Content", "File Extension", "File Group", "Last Modified", "Name", "Path",
                                      "Path Length", "Permissions", "Size", kDashes, "More filter types...", kDashes,
                                      "And", "Or"}));
  // The index refers to the sorted list, where Name comes after File Content, File Extension, File
  // Group and Last Modified.
  EXPECT_EQ(configuration.GetDefaultExpressionTypeIndex(), 4);
}

TEST(ExpressionTypes, EntriesCompareByClassAndCaptionAndTheNameColumnIsTheDefault) {
  Ref<IExpressionType> name1 = TExpressionTypeSets::SomeExpressionTypes()[0];
  Ref<IExpressionType> name2 = TExpressionTypeSets::SimpleExpressionTypes()[7];
  // The entry was picked by position, so its caption is confirmed before the comparison relies on
  // it.
  ASSERT_EQ(name2->GetDisplayName(), "Name");
  EXPECT_TRUE(name1->Equals(name2));
  Ref<IExpressionType> path = TExpressionTypeSets::SomeExpressionTypes()[1];
  EXPECT_FALSE(name1->Equals(path));
  // Another column whose caption differs only in case counts as the same entry.
  auto lower = Make<TExpressionType>(name1->GetExpressionClass(), "NAME", TOperators{}, std::vector<std::string>{},
                                     nullptr, std::string());
  // The entry made above has no operators, no values and no default, so class and caption alone
  // must be enough for the match.
  EXPECT_TRUE(name1->Equals(Ref<IExpressionType>(lower.Get())));
  EXPECT_FALSE(TExpressionType::IsDefault(path));
  // A null entry is an allowed argument and is simply not the default one.
  EXPECT_FALSE(TExpressionType::IsDefault(nullptr));
  EXPECT_TRUE(TExpressionType::IsDefault(
      Make<TExpressionTypeMetaDataString>(ViewCol(V::vt_Name), Make<TStringOperatorWrapper>(TStringOperator::Equals))));

  // Two separately made wrappers must be equal, so the comparer looks at the wrapped operator and
  // not at the object's address.
  EXPECT_TRUE(TOperatorEqualityComparer::Equals(Make<TStringOperatorWrapper>(TStringOperator::Contains),
                                                Make<TStringOperatorWrapper>(TStringOperator::Contains)));
  EXPECT_FALSE(TOperatorEqualityComparer::Equals(Make<TStringOperatorWrapper>(TStringOperator::Equals),
                                                 Make<TBinaryOperatorWrapper>(TBinaryOperator::IsYes)));
}

TEST(ExpressionTypes, TheConfigurationFollowsEveryChangeOfItsList) {
  TExpressionPanelConfiguration empty;
  EXPECT_TRUE(empty.GetSupportedExpressionTypesDisplayNames().empty());
  // Index 0 is also the answer for an empty list, so a caller has to check for entries before
  // using it.
  EXPECT_EQ(empty.GetDefaultExpressionTypeIndex(), 0);

  TExpressionTypes some = TExpressionTypeSets::SomeExpressionTypes();
  // The Name entry, some[0], is left out at first, so the default index falls back to 0.
  TExpressionPanelConfiguration configuration({some[1], some[2], some[3], some[7], some[8]});
  EXPECT_EQ(configuration.GetDefaultExpressionTypeIndex(), 0);
  // Inserting Name before the fourth element moves the default index from 0 to 3. The
  // configuration was not told about the change, so index and captions must follow the list by
  // themselves.
  configuration.SupportedExpressionTypes().Insert(3, some[0]);
  EXPECT_EQ(configuration.GetDefaultExpressionTypeIndex(), 3);
  EXPECT_EQ(configuration.GetSupportedExpressionTypesDisplayNames()[3], "Name");
  int calls = 0;
  // The token identifies this handler when it is removed. The handler counts through a reference,
  // so the counter has to outlive the registration.
  const int token = configuration.AddOnChange([&](void*) { ++calls; });
  configuration.SupportedExpressionTypes().Clear();
  EXPECT_EQ(calls, 0) << "the configuration never raises its event itself";
  configuration.NotifyChange(nullptr);
  configuration.RemoveOnChange(token);
  configuration.NotifyChange(nullptr);
  // One call out of two notifications: the first ran while the handler was registered, the second
  // after its removal.
  EXPECT_EQ(calls, 1);
}

TEST(ExpressionTypes, WithoutFileGroupsTheGroupEntryOffersNothing) {
  // Order matters here. The empty source must be in place and the container built before the entry
  // is constructed, because the entry reads the group names at that point.
  TDSMFileTypeGroupsProvider::SetCurrentFileTypeGroupsSource([] { return Ref<IFileTypeGroups>(Make<TFileTypeGroups>()); });
  RegisterFileTypeGroupsProvider();
  TKivGlobalContainer::Build();
  TExpressionTypeFileGroup entry;
  // Clearing the source before the checks shows that the entry keeps what it read when
  // constructed, since its values must still be empty. It also keeps the empty groups from
  // reaching code that runs later in the same process.
  TDSMFileTypeGroupsProvider::SetCurrentFileTypeGroupsSource({});
  EXPECT_TRUE(entry.GetValues().empty());
  EXPECT_EQ(entry.GetDefaultValue().AsString(), "");
  // Refresh reads the groups again, now without a source set by the test.
  entry.Refresh();
  EXPECT_FALSE(entry.GetValues().empty()) << "the built-in groups serve when the options set none";
}

} // namespace
} // namespace kiv
