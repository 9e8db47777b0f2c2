/*
 * Builds and evaluates a tree of filter conditions, in which AND and OR groups hold single
 * conditions or further groups. An item goes down the tree through Matches; each condition answers
 * with a match, no match, or a never match that also rules out what lies below, and the groups
 * combine these answers. A group keeps its full list and, derived from it, the list of active and
 * non-empty parts that matching walks, so changes to the full list must refresh the derived one.
 * Flatten merges nested groups and puts cheap conditions first. Trees are stored as nested "Item"
 * elements and read back through class names, which have to be registered before the lookup.
 */
#include "expressions/Kiv.Expressions.h"

#include "lib/core/Kiv.Debug.h"
#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "expressions/Kiv.Expressions.Content.h"
#include "expressions/Kiv.Expressions.MetaData.h"
#include "expressions/Kiv.Expressions.Permissions.h"
#include "lib/core/Kiv.Format.h"
#include "lib/concurrency/Kiv.Generics.h"
#include "lib/settings/Kiv.OptionsSerializer.h"
#include "expressions/Kiv.FileGroupPattern.h"
#include "expressions/Kiv.PatternMatchingEx.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/settings/Kiv.XMLUtils.h"

#include <libxml/tree.h>

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace kiv {

namespace {

// The two shared results live for the whole process and are handed out from every worker
// thread, so they keep no count that all those threads would contend on.
class TSharedMatchResult final : public TMatchResult {
public:
  using TMatchResult::TMatchResult;
  // The constant count never reaches zero, so a reference that goes out of scope cannot delete the
  // shared instance.
  int32_t _AddRef() noexcept override { return 1; }
  int32_t _Release() noexcept override { return 1; }
};

// Throws instead of returning nil, so callers may use the copy without a check.
Ref<IExpression> CloneExpression(const Ref<IExpression>& pExpression) {
  Ref<ICloneable<Ref<IExpression>>> cloneable = Query<ICloneable<Ref<IExpression>>>(pExpression);
  if (!cloneable) throw EInvalidCast("Interface not supported");
  return cloneable->Clone();
}

// Gives a borrowed pointer, valid while the reference is held, and null for a single condition as
// well as for a nil reference.
TMultiExpression* AsMulti(const Ref<IExpression>& pExpression) {
  return dynamic_cast<TMultiExpression*>(pExpression.Get());
}

// Enters sections level by level (a name may hold "\") and leaves exactly those levels, also
// when an exception passes.
class TSectionGuard {
public:
  explicit TSectionGuard(IOptionsReaderWriter& pRW) : fRW(pRW) {}
  TSectionGuard(const TSectionGuard&) = delete;
  TSectionGuard& operator=(const TSectionGuard&) = delete;
  ~TSectionGuard() {
    for (; fLevels > 0; --fLevels) {
      try {
        fRW.MoveToParentSection();
      } catch (...) {
        // Leaving must not hide the error on its way out.
      }
    }
  }

  // Enters "A\B" as two levels, first A, then B, and skips empty parts. An empty name enters
  // nothing and succeeds, which leaves the caller on the current element. When a level cannot be
  // entered, the ones already entered stay counted and the destructor leaves them.
  bool Enter(const std::string& pName, TCreationOption pOption) {
    size_t start = 0;
    // The bound includes the size itself: after a trailing "\" start equals the size, where substr
    // gives an empty part rather than throwing.
    while (start <= pName.size() && !pName.empty()) {
      size_t end = pName.find('\\', start);
      std::string part = pName.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (!part.empty()) {
        if (!fRW.MoveToChildSection(part, pOption)) return false;
        // Counted after the move has succeeded, since the destructor goes up one level per count.
        ++fLevels;
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return true;
  }
  // A level the caller entered itself (MoveToFirstChild).
  void Entered() noexcept { ++fLevels; }

private:
  IOptionsReaderWriter& fRW;
  // Levels still to be left; the destructor counts it down to zero.
  int fLevels = 0;
};

void RegisterExpressionClasses();

// Resolves a stored class name for ReadItem and CheckStoredItems, so both accept the same names.
// It registers first because a lookup may come before the static initialization below has run.
const TRttiClass* FindExpressionClass(const std::string& pClassName) {
  RegisterExpressionClasses();
  const TRttiClass* cls = TRttiRegistry::FindClassByName(pClassName);
  if (!cls) {
    TDebug::Log("TKivGlobalOptions.FindPersitentClass: Class " + pClassName + " not found");
    return nullptr;
  }
  // Only expressions may come to life from a stored class name.
  static const TRttiClass* const base = TRttiRegistry::FindClass(typeid(TBaseExpression));
  // Two separate hurdles: TMultiExpression is an expression but not creatable, while
  // TWildcardPattern is creatable but no expression. Both end as nil.
  if (!cls->IsCreatable() || !cls->InheritsFrom(base)) return nullptr;
  return cls;
}

// The current "Item" element as a new expression; nil when it cannot be read.
Ref<IExpression> ReadItem(IOptionsReaderWriter& pReader) {
  // Must be called while the reader stands on the element. Failures come back as nil, so one bad
  // entry costs its group that entry and not the whole tree.
  const TRttiClass* cls = FindExpressionClass(pReader.ReadObjectType());
  if (!cls) return nullptr;
  try {
    Ref<IInterface> object = TRTTI::CreateInstance(cls);
    Ref<IExpression> expression = Query<IExpression>(object);
    Ref<IKIVSerializable> serializable = Query<IKIVSerializable>(object);
    // The empty section name makes a group read in place, from the element the reader already
    // stands on. A group that reads no entry at all returns False and is dropped here.
    if (!expression || !serializable || !serializable->ReadProperties(pReader, {})) return nullptr;
    return expression;
  } catch (const Exception& e) {
    TDebug::LogMessageAndException("An expression could not be read and is skipped.", &e);
    return nullptr;
  }
}

// Halves to even, as the costs are defined.
int32_t RoundCost(double pSum) { return static_cast<int32_t>(std::nearbyint(pSum)); }

template <class F>
bool AnyAnswers(const TExpressions& pExpressions, F pTest) {
  // Stops at the first yes. An empty list answers False, and so does a sub-expression without the
  // interface.
  for (const auto& e : pExpressions)
    if (auto meta = Query<IExpressionMetaInformation>(e); meta && pTest(*meta)) return true;
  return false;
}

// A sub-expression without the interface counts as False.
template <class F>
bool AllAnswer(const TExpressions& pExpressions, F pTest) {
  // Stops at the first no; an empty list answers True.
  for (const auto& e : pExpressions) {
    auto meta = Query<IExpressionMetaInformation>(e);
    if (!meta || !pTest(*meta)) return false;
  }
  return true;
}

void RegisterExpressionClasses() {
  // A function-local static runs its initializer once, even with several threads arriving
  // together, so calling this before every lookup costs next to nothing.
  static const bool registered = [] {
    RegisterRttiClass<TBaseExpression>();
    RegisterRttiClass<TNegatableExpression, TBaseExpression>();
    RegisterRttiClass<TMetaDataExpression, TNegatableExpression>();
    RegisterRttiClass<TMultiExpression, TBaseExpression>();
    // The classes that stored trees may name; nothing else is made from a stored class name.
    auto creatable = [] { return TRttiClassOptions().Creatable(); };
    RegisterRttiClass<TExpressionAnd, TMultiExpression>(creatable());
    RegisterRttiClass<TExpressionOr, TMultiExpression>(creatable());
    RegisterRttiClass<TStringExpression, TMetaDataExpression>(creatable());
    RegisterRttiClass<TTimespanExpression, TMetaDataExpression>(creatable());
    RegisterRttiClass<TSizeExpression, TNumericExpression>(creatable());
    RegisterRttiClass<TRecursionLevelExpression, TNumericExpression>(creatable());
    RegisterRttiClass<TNumericExpression, TMetaDataExpression>(creatable());
    RegisterRttiClass<TAttributeExpression, TMetaDataExpression>(creatable());
    RegisterRttiClass<TSkipOfflineFilesExpression, TAttributeExpression>(creatable());
    RegisterRttiClass<TFilesAndFoldersExpression, TAttributeExpression>(creatable());
    RegisterRttiClass<TFileTypeGroupExpression, TStringExpression>(creatable());
    RegisterRttiClass<TFileContentExpression, TStringExpression>(creatable());
    RegisterRttiClass<TInvalidShortcutExpression, TNegatableExpression>(creatable());
    RegisterRttiClass<TParentFolderNameExpression, TStringExpression>(creatable());
    RegisterRttiClass<TPermissionExpression, TBaseExpression>(creatable());
    // Known to the class queries of the builder, never made from a stored name.
    RegisterRttiClass<TPermissionChangeExpression, TStringExpression>();
    // The pattern classes, made from their stored names by the pattern readers only.
    RegisterRttiClass<TCustomPattern>();
    RegisterRttiClass<TWildcardPattern, TCustomPattern>(creatable());
    RegisterRttiClass<TRegExPattern, TCustomPattern>(creatable());
    RegisterRttiClass<TExactPattern, TCustomPattern>(creatable());
    RegisterRttiClass<TFileGroupPattern, TWildcardPattern>(creatable());
    return true;
  }();
  (void)registered;
}

// Also registers during static initialization, for lookups that ask the registry directly instead
// of going through FindExpressionClass.
const bool kClassesRegistered = (RegisterExpressionClasses(), true);

} // namespace

// ---- Match results ----------------------------------------------------------------------------

Ref<IMatchResult> TMatchResult::NoMatch() {
  // Created on the first call and deliberately not deleted, so worker threads can still hold it
  // while the process shuts down. The text is loaded that one time.
  static TSharedMatchResult* const instance = new TSharedMatchResult(TMatchResultValue::NoMatch, LoadResString("No match"));
  return Ref<IMatchResult>(instance);
}

// Carries the same text as NoMatch; the difference lies in the value, which tells the caller that
// nothing below the item can match either.
Ref<IMatchResult> TMatchResult::NeverMatch() {
  static TSharedMatchResult* const instance =
      new TSharedMatchResult(TMatchResultValue::NeverMatch, LoadResString("No match"));
  return Ref<IMatchResult>(instance);
}

// The message stays empty here. Matching makes many of these results and few are ever displayed,
// so ToString joins the texts when asked.
TAndMatchResult::TAndMatchResult(TMatchResults pSubResults)
    : TMatchResult(TMatchResultValue::Match, std::string()), fSubMatchResults(std::move(pSubResults)) {}

std::string TAndMatchResult::ToString() {
  // One result may be shared by many items and threads, so the text is built under a once flag. If
  // building throws, the flag stays unset and the next call tries again.
  std::call_once(fMessageBuilt, [this] {
    // Without this test an empty list would be read at index 0 below.
    if (!fMessage.empty() || fSubMatchResults.empty()) return;
    constexpr size_t listed = 5;
    std::string message = fSubMatchResults[0]->ToString();
    // Lists at most five reasons. With seven sub-results the first five are joined by AND and the
    // text ends with "and 2 more".
    for (size_t i = 1; i < fSubMatchResults.size() && i < listed; ++i)
      message = FormatPlaceholders2(LoadResString("{0} AND {1}"), message, fSubMatchResults[i]->ToString());
    if (fSubMatchResults.size() > listed)
      message = FormatPlaceholders2(LoadResString("{0} and {1} more"), message,
                                    std::to_string(fSubMatchResults.size() - listed));
    fMessage = std::move(message);
  });
  return fMessage;
}

TChildMatchReason::TChildMatchReason(const std::string& pParentMessage)
    : TMatchResult(Format(LoadResString("A parent folder has matched. (%s)"), {pParentMessage})) {}

// ---- TBaseExpression --------------------------------------------------------------------------

std::string TBaseExpression::ToString() { return ClassName(); }

void TBaseExpression::SetActive(bool pValue) { fActive = pValue; }

// Callers must go on with the returned expression, as this one is merely handed to Combine as a
// part. TExpressionAnd overrides this to extend itself instead.
Ref<IExpression> TBaseExpression::AndWith(const Ref<IExpression>& pExpression) {
  return TExpressionAnd::Combine({Ref<IExpression>(this), pExpression});
}

Ref<IExpression> TBaseExpression::OrWith(const Ref<IExpression>& pExpression) {
  return TExpressionOr::Combine({Ref<IExpression>(this), pExpression});
}

std::string TBaseExpression::ToXMLString() {
  // The document's root holds the expression's own element, named after its class.
  std::string name = RttiClassNameOf(this);
  Ref<TXMLOptionsReaderWriter> rw = Make<TXMLOptionsReaderWriter>(std::string(), name, false, true, 0, true);
  rw->MoveToFirstLevelSection();
  WriteProperties(*rw, name);
  return rw->GetXMLString(true, {});
}

// The type test comes first because it also rejects nil, which makes the call on pExpression
// valid. The overrides call this one first and rely on that.
bool TBaseExpression::Equals(const Ref<IExpression>& pExpression) {
  return HaveSameType(this, pExpression.Get()) && fActive == pExpression->GetActive();
}

std::string TBaseExpression::ClassType() { return RttiClassNameOf(this); }

// Covers the properties that the classes declare in DeclareProperties. Groups override both
// directions, since their content is a list.
void TBaseExpression::WriteProperties(IOptionsReaderWriter& pWriter, const std::string& pSection) {
  WritePublishedProperties(this, pWriter, pSection);
}

bool TBaseExpression::ReadProperties(IOptionsReaderWriter& pReader, const std::string& pSection) {
  return ReadPublishedProperties(this, pReader, pSection);
}

// Compares the exact dynamic types: a TSizeExpression is not of the same type as a
// TNumericExpression. Nil on either side, or on both, gives False.
bool TBaseExpression::HaveSameType(IExpression* pExpression1, IExpression* pExpression2) {
  return pExpression1 && pExpression2 && typeid(*pExpression1) == typeid(*pExpression2);
}

void TBaseExpression::DeclareProperties(TRttiClassBuilder<TBaseExpression>& c) {
  c.Property("Active", &TBaseExpression::GetActive, &TBaseExpression::SetActive);
}

// A formatter that is no hierarchical item counts as not being a folder.
bool TBaseExpression::IsFolder(IMetaDataFormatter& pItem) {
  auto* item = dynamic_cast<IHierarchicalBase*>(&pItem);
  return item && item->IsFolder();
}

// Items without attributes give 0, so any test of a single bit, as in IsOffline, answers False for
// them.
uint32_t TBaseExpression::GetAttributes(IMetaDataFormatter& pItem) {
  auto* item = dynamic_cast<IHierarchicalBase*>(&pItem);
  return item ? item->GetAttributes().Value : 0;
}

bool TBaseExpression::IsOffline(IMetaDataFormatter& pItem) { return (GetAttributes(pItem) & 0x1000u) != 0; }

// ---- TNegatableExpression ---------------------------------------------------------------------

bool TNegatableExpression::Negate() {
  // The return value is the new state, not a sign of success; calling this twice restores the
  // condition.
  fNegateCondition = !fNegateCondition;
  return fNegateCondition;
}

bool TNegatableExpression::Equals(const Ref<IExpression>& pExpression) {
  if (!TBaseExpression::Equals(pExpression)) return false;
  Ref<INegatable> other = Query<INegatable>(pExpression);
  return other && other->GetNegated() == fNegateCondition;
}

void TNegatableExpression::DeclareProperties(TRttiClassBuilder<TNegatableExpression>& c) {
  // The setter writes the flag directly. Going through Negate would toggle it, and in a class such
  // as TStringExpression would invert the operator instead.
  c.Property("Negated", &TNegatableExpression::GetNegated,
             [](TNegatableExpression& e, bool pValue) { e.fNegateCondition = pValue; });
}

// ---- TMetaDataExpression ----------------------------------------------------------------------

bool TMetaDataExpression::NeedsExtendedFileInfo() {
  return fMetaData == TViewTypeHelper::ToMetaData(TViewType::vt_Hardlinks);
}

// Answers by column alone, whatever the value compared with. A column that is no view type answers
// False.
bool TMetaDataExpression::DependsOnFolderContent() {
  TViewType v;
  if (!TMetaDataHelperEx::AsViewType(fMetaData, v)) return false;
  switch (v) {
  case TViewType::vt_Size:
  case TViewType::vt_Allocated:
  case TViewType::vt_Files:
  case TViewType::vt_Folders:
  case TViewType::vt_LastChange:
  case TViewType::vt_LastAccess:
  case TViewType::vt_CreationDate: return true;
  default: return false;
  }
}

// Depends on the column alone, so two conditions on the same column tie here and keep their order
// in Flatten, unless a class overrides the cost.
int32_t TMetaDataExpression::GetCost() { return TPatternComparer::GetPatternTargetCost(fMetaData); }

bool TMetaDataExpression::Equals(const Ref<IExpression>& pExpression) {
  if (!TNegatableExpression::Equals(pExpression)) return false;
  Ref<IMetaDataExpression> other = Query<IMetaDataExpression>(pExpression);
  return other && other->GetMetaData() == fMetaData;
}

// Hands out one result object for every item this condition matches. TExpressionAnd::Matches
// compares these objects by address, so making a new one per item would defeat its cache. When two
// threads arrive together, both return the one that was published.
Ref<IMatchResult> TMetaDataExpression::GetMatchResult() {
  if (IMatchResult* result = fMatchResult.Peek()) return Ref<IMatchResult>(result);
  return fMatchResult.Publish(Make<TMatchResult>(ToLocalizedString()));
}

void TMetaDataExpression::DeclareProperties(TRttiClassBuilder<TMetaDataExpression>& c) {
  c.Property(
      "MetaData", [](TMetaDataExpression& e) { return TStoredColumnId::From(e.fMetaData); },
      [](TMetaDataExpression& e, const TStoredColumnId& pValue) { e.fMetaData = pValue.ToColumnId(); });
}

// Zero means equal cost, not equal expressions. Neither side may be nil, and the cost is computed
// anew on each call, which for a group walks its parts.
int TExpressionComparer::Compare(const Ref<IExpression>& pLeft, const Ref<IExpression>& pRight) {
  int32_t left = pLeft->GetCost();
  int32_t right = pRight->GetCost();
  return left < right ? -1 : (left > right ? 1 : 0);
}

// ---- TMultiExpression -------------------------------------------------------------------------

void TMultiExpression::Flatten(bool pSort) {
  // Turns AND(a, AND(b, c), OR(d, e)) into AND(a, b, c, OR(d, e)).
  TExpressions flat;
  flat.reserve(fSubExpressions.size());
  for (const auto& sub : fSubExpressions) {
    TMultiExpression* multi = AsMulti(sub);
    if (!multi) {
      flat.push_back(sub);
      continue;
    }
    // Empty groups are dropped here and do not come back into the list.
    if (multi->GetCount() == 0) continue;
    // The inner group is flattened first, so its list is already flat when it is taken over and
    // one level of copying is enough.
    multi->Flatten(pSort);
    // Only a group of the very same type may be dissolved; taking the parts of an OR into an AND
    // would change what matches.
    if (HaveSameType(this, sub.Get()))
      flat.insert(flat.end(), multi->fSubExpressions.begin(), multi->fSubExpressions.end());
    else
      flat.push_back(sub);
  }
  if (pSort) {
    // Each cost is computed once before sorting, because the cost of a group is a walk through its
    // parts and a comparison would repeat it many times.
    std::vector<std::pair<int32_t, Ref<IExpression>>> costed;
    costed.reserve(flat.size());
    // std::move is just a cast here; GetCost has returned before the new pair takes over the
    // reference.
    for (auto& e : flat) costed.emplace_back(e->GetCost(), std::move(e));
    // Cheap conditions come first so that an AND can often stop before a costly one. The stable
    // sort keeps the given order among equals: costs 34, 5, 5 become 5, 5, 34 with the two fives
    // as they were.
    std::stable_sort(costed.begin(), costed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    flat.clear();
    for (auto& [cost, e] : costed) flat.push_back(std::move(e));
  }
  fSubExpressions = std::move(flat);
  // Matching walks the active list, which would otherwise keep the old order and the dissolved
  // groups.
  UpdateActiveSubExpressions();
}

// Nil is refused here, so the other methods can use the entries without testing them.
void TMultiExpression::Add(const Ref<IExpression>& pExpression) {
  if (!pExpression)
    throw EInvalidArgumentValue("pExpression", "Null", "You cannot add null values as subexpression.");
  fSubExpressions.push_back(pExpression);
  // Appending keeps both lists in the same order without a rebuild per part. The test is made now:
  // a group added while still empty stays out of the active list until that is rebuilt, so fill a
  // group before adding it.
  if (pExpression->GetActive() && !pExpression->IsEmpty()) fActiveSubExpressions.push_back(pExpression);
}

// Removes by identity. An equal copy stays, while the same object added twice goes both times.
void TMultiExpression::Remove(const Ref<IExpression>& pExpression) {
  std::erase_if(fSubExpressions, [&](const Ref<IExpression>& e) { return e == pExpression; });
  UpdateActiveSubExpressions();
}

void TMultiExpression::Clear() {
  fSubExpressions.clear();
  UpdateActiveSubExpressions();
}

// Has to follow any change to the list. It is also what picks up a sub-expression whose own state
// changed after it was added.
void TMultiExpression::UpdateActiveSubExpressions() {
  fActiveSubExpressions.clear();
  for (const auto& e : fSubExpressions)
    if (e && e->GetActive() && !e->IsEmpty()) fActiveSubExpressions.push_back(e);
}

void TMultiExpression::SetActive(bool pValue) {
  // With an unchanged value the sub-expressions keep their individual states. Otherwise they all
  // take the new value, so switching a group off and on again also activates a part that had been
  // off by itself.
  if (pValue == fActive) return;
  fActive = pValue;
  for (const auto& e : fSubExpressions) e->SetActive(pValue);
  UpdateActiveSubExpressions();
}

// Looks at inactive sub-expressions too, and a group without any is empty.
bool TMultiExpression::IsEmpty() {
  return std::all_of(fSubExpressions.begin(), fSubExpressions.end(), [](const auto& e) { return e->IsEmpty(); });
}

// The order counts: AND(a, b) does not equal AND(b, a).
bool TMultiExpression::Equals(const Ref<IExpression>& pExpression) {
  if (!TBaseExpression::Equals(pExpression)) return false;
  TMultiExpression* other = AsMulti(pExpression);
  if (!other || other->fSubExpressions.size() != fSubExpressions.size()) return false;
  for (size_t i = 0; i < fSubExpressions.size(); ++i)
    if (!fSubExpressions[i]->Equals(other->fSubExpressions[i])) return false;
  return true;
}

Ref<IEnumerator<Ref<IExpression>>> TMultiExpression::GetEnumerator() {
  return Make<TDeletionSafeEnumerator<Ref<IExpression>>>(fSubExpressions);
}

// One cancelled sub-expression is enough; those without a token are passed over.
bool TMultiExpression::IsCancellationRequested() {
  for (const auto& e : fSubExpressions)
    if (auto token = Query<ICancellationToken>(e); token && token->IsCancellationRequested()) return true;
  return false;
}

void TMultiExpression::Cancel() {
  for (const auto& e : fSubExpressions)
    if (auto token = Query<ICancellationToken>(e)) token->Cancel();
}

void TMultiExpression::WriteProperties(IOptionsReaderWriter& pWriter, const std::string& pSection) {
  TSectionGuard section(pWriter);
  if (!section.Enter(pSection, TCreationOption::coIfNotExists)) return;
  // Removes the entries of an earlier save, which would otherwise remain beside the new ones when
  // the list has become shorter.
  pWriter.EraseCurrentSection();
  pWriter.WriteObjectType(RttiClassNameOf(this));
  for (const auto& e : fSubExpressions) {
    // The inner guard leaves the element at the end of each round, so the next "Item" becomes a
    // sibling and not a child.
    TSectionGuard item(pWriter);
    if (!item.Enter("Item", TCreationOption::coAlways)) continue;
    if (auto* serializable = dynamic_cast<IKIVSerializable*>(e.Get())) serializable->WriteProperties(pWriter, {});
  }
}

// Returns True when at least one entry was read. Entries that cannot be read are skipped, so True
// does not mean the tree is complete; TContainerExpression::ReadFromXML counts to find that out.
bool TMultiExpression::ReadProperties(IOptionsReaderWriter& pReader, const std::string& pSection) {
  TSectionGuard section(pReader);
  if (!section.Enter(pSection, TCreationOption::coNever)) return false;
  // Comes after the section was found, so a missing section leaves the present list as it was.
  Clear();
  if (!pReader.MoveToFirstChild()) return false;
  // MoveToFirstChild went down one more level, which the guard must know about to end up where it
  // began.
  section.Entered();
  bool read = false;
  do {
    // A prefix test, so numbered names such as "Item2" are accepted as well.
    if (!pReader.ReadCurrentName().starts_with("Item")) continue;
    if (Ref<IExpression> e = ReadItem(pReader)) {
      Add(e);
      read = true;
    }
  } while (pReader.MoveToNextSibling());
  return read;
}

Ref<IExpression> TMultiExpression::CloneOf(const Ref<IExpression>& pExpression) { return CloneExpression(pExpression); }

std::string TMultiExpression::JoinToStrings(const std::string& pResourceWord) {
  std::string separator = " " + UpperCaseText(LoadResString(pResourceWord)) + " ";
  return JoinStrings(ActiveTexts([](IExpression& e) { return e.ToString(); }, false), separator);
}

std::string TMultiExpression::JoinDisplayStrings(const std::string& pOperatorWord) {
  // Sorted by text, so the display does not depend on the cost order that Flatten made. The
  // lower-case key decides first and the text itself breaks ties: "b" and "A" give "A AND b".
  std::vector<std::pair<std::string, std::string>> keyed;
  for (const auto& e : fActiveSubExpressions) {
    std::string text = e->ToDisplayString();
    // The brackets keep an inner group together, as in "(x OR y) AND z". They are added before the
    // key is made and so take part in the sorting.
    if (TMultiExpression* multi = AsMulti(e); multi && multi->GetCount() > 0) text = "(" + text + ")";
    // A stored key: the order must not depend on the user's locale.
    keyed.emplace_back(LowerCaseText(text), std::move(text));
  }
  std::sort(keyed.begin(), keyed.end());
  std::vector<std::string> texts;
  for (auto& [key, text] : keyed) texts.push_back(std::move(text));
  return JoinStrings(texts, " " + pOperatorWord + " ");
}

std::string TMultiExpression::JoinSearchQueries(const std::string& pOperatorWord) {
  std::string joined =
      JoinStrings(ActiveTexts([](IExpression& e) { return e.ToSearchQuery(); }, true), " " + pOperatorWord + " ");
  // Brackets are set even around a single query, but not around nothing, since "()" would be left
  // in the outer query.
  return joined.empty() ? joined : "(" + joined + ")";
}

std::string TMultiExpression::JoinGoogleDriveQueries(const std::string& pOperatorWord) {
  std::string joined = JoinStrings(ActiveTexts([](IExpression& e) { return e.ToGoogleDriveQuery(); }, true),
                                   " " + pOperatorWord + " ");
  // The number of active sub-expressions decides on the brackets, not the number of queries they
  // yield.
  return !joined.empty() && GetActiveCount() > 1 ? "(" + joined + ")" : joined;
}

std::string TMultiExpression::JoinJSONFilters(const std::string& pKey) {
  if (fActiveSubExpressions.empty()) return {};
  // A single filter is passed on bare; two become { "and": [ a,b ] } with the key "and".
  if (fActiveSubExpressions.size() == 1) return fActiveSubExpressions.front()->ToJSONFilter();
  std::string joined = JoinStrings(ActiveTexts([](IExpression& e) { return e.ToJSONFilter(); }, true), ",");
  return joined.empty() ? joined : "{ \"" + pKey + "\": [ " + joined + " ] }";
}

// ---- TExpressionAnd ---------------------------------------------------------------------------

Ref<IExpression> TExpressionAnd::AndWith(const Ref<IExpression>& pExpression) {
  // Extends this very group and returns it, so other holders of the group see the new part too.
  // Nil is ignored.
  if (pExpression) Add(pExpression);
  return Ref<IExpression>(this);
}

void TExpressionAnd::Add(const Ref<IExpression>& pExpression) {
  TMultiExpression::Add(pExpression);
  // Only the new part can bring an "or": the tree is not walked again for each part (thousands
  // of terms or -FILTER switches would make that quadratic).
  fCachedMatchResult.Reset();
  // Once False it stays so while adding, and only a check of the whole tree can set it again. An
  // OR hands out the result of whichever part matched, which differs from item to item, so a kept
  // result would seldom fit.
  if (fAllowCache) fAllowCache = !HoldsOr(pExpression);
}

void TExpressionAnd::Remove(const Ref<IExpression>& pExpression) {
  TMultiExpression::Remove(pExpression);
  ListChanged();
}

void TExpressionAnd::Clear() {
  TMultiExpression::Clear();
  ListChanged();
}

void TExpressionAnd::Flatten(bool pSort) {
  TMultiExpression::Flatten(pSort);
  if (!pSort) return;
  // The cached result lists the reasons in the old order; the next match makes a new one.
  fCachedMatchResult.Reset();
  fAllowCache = CheckIfCacheAllowed();
}

// Taking parts away may remove the last OR, which only a walk through the whole tree can tell.
void TExpressionAnd::ListChanged() {
  fCachedMatchResult.Reset();
  fAllowCache = CheckIfCacheAllowed();
}

// Stops at the first sub-expression that does not match. A never match is passed on so that the
// caller can skip what lies below, but one further back goes unseen when an earlier part already
// answered with no match.
Ref<IMatchResult> TExpressionAnd::Matches(IMetaDataFormatter& pHierarchicalBase) {
  // The cached result serves every item that matched through the very same sub-results (leaves
  // hand out one result each); an item whose sub-results differ gets a result of its own.
  TCachedResult* cache = fAllowCache ? fCachedMatchResult.Peek() : nullptr;
  // Assumes the kept result fits until a sub-result differs. While it does, nothing is collected,
  // so a matching item usually costs no allocation.
  bool sameAsCache = cache != nullptr;
  size_t matched = 0;
  TMatchResults collected;
  // The list is walked without a lock, so it must not be changed while other threads are matching.
  for (const auto& sub : fActiveSubExpressions) {
    // The active list reflects an earlier moment; a condition that has become empty since is
    // skipped here.
    if (sub->IsEmpty()) continue;
    Ref<IMatchResult> result = sub->Matches(pHierarchicalBase);
    switch (result->Value()) {
    case TMatchResultValue::Match:
      if (sameAsCache) {
        if (matched < cache->SubResults.size() && cache->SubResults[matched].Get() == result.Get()) {
          ++matched;
          continue;
        }
        sameAsCache = false;
        // Fills in the part confirmed so far. With a kept list of r1, r2 and an item giving r1, x,
        // this copies r1 and x is appended below.
        collected.assign(cache->SubResults.begin(), cache->SubResults.begin() + static_cast<ptrdiff_t>(matched));
      }
      collected.push_back(std::move(result));
      ++matched;
      break;
    case TMatchResultValue::NeverMatch: return result;
    default: return TMatchResult::NoMatch();
    }
  }
  // A group with nothing to test matches nothing, rather than everything.
  if (matched == 0) return TMatchResult::NoMatch();
  if (sameAsCache) {
    // All sub-results agreed, but the kept list may be longer if a sub-expression has become empty
    // since. Then just the matching front part counts.
    if (matched == cache->SubResults.size()) return cache->Result;
    collected.assign(cache->SubResults.begin(), cache->SubResults.begin() + static_cast<ptrdiff_t>(matched));
  }
  Ref<IMatchResult> result = CreateMatchResult(collected);
  // A kept result that did not fit this item is not replaced, so items with varying reasons do not
  // keep pushing each other out.
  if (!fAllowCache || cache) return result;
  // A thread that lost the race takes the winner's result when it stands for the same reasons.
  Ref<TCachedResult> stored = fCachedMatchResult.Publish(Make<TCachedResult>(result, collected));
  return stored->SubResults == collected ? stored->Result : result;
}

Ref<IMatchResult> TExpressionAnd::CreateMatchResult(const TMatchResults& pSubResults) {
  return Make<TAndMatchResult>(pSubResults);
}

// An estimate: a later part is reached only if the ones before it matched, so its cost counts
// less. The weights are 1, 0.51, 0.23, 0.03 and then 0. Costs of 10 and 20 give 10 + 10.3, rounded
// to 20.
int32_t TExpressionAnd::GetCost() {
  bool checksFolderPaths = ChecksFolderPaths();
  double sum = 0;
  int position = 0;
  for (const auto& e : fSubExpressions) {
    if (e->GetActive()) {
      // Without the lower bound the weight would turn negative from the fifth position on and
      // later parts would make the group look cheaper.
      double weight = std::max(0.0, 1.0 - 0.7 * std::log(position + 1.0));
      sum += e->GetCost() * weight;
      // Applied to the running sum per active part, so early parts are reduced repeatedly. Costs
      // of 10 and 20 give (10 * 0.8 + 10.3) * 0.8, rounded to 15.
      if (checksFolderPaths) sum *= 0.8;
    }
    // Inactive parts use up a position too and so lower the weight of those behind them.
    ++position;
  }
  return RoundCost(sum);
}

std::string TExpressionAnd::ToString() { return JoinToStrings("And"); }
std::string TExpressionAnd::ToDisplayString() { return JoinDisplayStrings("AND"); }
std::string TExpressionAnd::ToSearchQuery() { return JoinSearchQueries("AND"); }
std::string TExpressionAnd::ToGoogleDriveQuery() { return JoinGoogleDriveQueries("and"); }
std::string TExpressionAnd::ToJSONFilter() { return JoinJSONFilters("and"); }

bool TExpressionAnd::ChecksFolderPaths() {
  return AnyAnswers(fSubExpressions, [](IExpressionMetaInformation& m) { return m.ChecksFolderPaths(); });
}

// One part that matches files only is enough, as an item has to satisfy all parts. For an OR all
// active parts must say so.
bool TExpressionAnd::MatchesFilesOnly() {
  return AnyAnswers(fActiveSubExpressions, [](IExpressionMetaInformation& m) { return m.MatchesFilesOnly(); });
}

bool TExpressionAnd::DependsOnFolderContent() {
  // No folder can match such a group, so values that depend on a folder's content do not matter to
  // it.
  if (MatchesFilesOnly()) return false;
  return AnyAnswers(fActiveSubExpressions, [](IExpressionMetaInformation& m) { return m.DependsOnFolderContent(); });
}

bool TExpressionAnd::NeedsExtendedFileInfo() {
  return AnyAnswers(fActiveSubExpressions, [](IExpressionMetaInformation& m) { return m.NeedsExtendedFileInfo(); });
}

// Looks at the expression itself and everything below it, inactive parts included. The walk cannot
// be ended early; the flag just saves the remaining casts.
bool TExpressionAnd::HoldsOr(const Ref<IExpression>& pExpression) {
  bool found = false;
  TExpressionHelper::Traverse(pExpression, [&](const Ref<IExpression>& e) {
    if (!found && dynamic_cast<TExpressionOr*>(e.Get())) found = true;
  });
  return found;
}

bool TExpressionAnd::CheckIfCacheAllowed() { return !HoldsOr(Ref<IExpression>(this)); }

// ---- TExpressionOr ----------------------------------------------------------------------------

Ref<IExpression> TExpressionOr::OrWith(const Ref<IExpression>& pExpression) {
  if (pExpression) Add(pExpression);
  return Ref<IExpression>(this);
}

// Returns the result of the first matching part as it is, so the reason shown is that part's own.
Ref<IMatchResult> TExpressionOr::Matches(IMetaDataFormatter& pHierarchicalBase) {
  // With three sub-expressions, three never matches rule out what lies below; two of them and a
  // plain no match do not.
  int32_t neverMatches = 0;
  for (const auto& sub : fActiveSubExpressions) {
    if (sub->IsEmpty()) continue;
    Ref<IMatchResult> result = sub->Matches(pHierarchicalBase);
    TMatchResultValue value = result->Value();
    if (value == TMatchResultValue::Match) return result;
    if (value == TMatchResultValue::NeverMatch) ++neverMatches;
  }
  // An inactive or empty sub-expression keeps the OR from ruling out what lies below.
  return neverMatches == GetCount() ? TMatchResult::NeverMatch() : TMatchResult::NoMatch();
}

// The weights fall more slowly than for an AND, since an OR goes on to the next part as long as
// nothing matches: 1, 0.86, 0.78. Costs of 10 and 20 give 27. Inactive parts use up no position
// here.
int32_t TExpressionOr::GetCost() {
  double sum = 0;
  int position = 0;
  for (const auto& e : fActiveSubExpressions) sum += e->GetCost() * (1.0 - 0.2 * std::log(1.0 + position++));
  return RoundCost(sum);
}

std::string TExpressionOr::ToString() { return JoinToStrings("Or"); }
std::string TExpressionOr::ToDisplayString() { return JoinDisplayStrings("OR"); }
std::string TExpressionOr::ToSearchQuery() { return JoinSearchQueries("OR"); }
std::string TExpressionOr::ToGoogleDriveQuery() { return JoinGoogleDriveQueries("or"); }
std::string TExpressionOr::ToJSONFilter() { return JoinJSONFilters("or"); }

// All parts must check paths, because one that does not could still match by other means.
bool TExpressionOr::ChecksFolderPaths() {
  return AllAnswer(fActiveSubExpressions, [](IExpressionMetaInformation& m) { return m.ChecksFolderPaths(); });
}

bool TExpressionOr::MatchesFilesOnly() {
  return AllAnswer(fActiveSubExpressions, [](IExpressionMetaInformation& m) { return m.MatchesFilesOnly(); });
}

// One part is enough, as it alone can decide the match.
bool TExpressionOr::DependsOnFolderContent() {
  return AnyAnswers(fActiveSubExpressions, [](IExpressionMetaInformation& m) { return m.DependsOnFolderContent(); });
}

bool TExpressionOr::NeedsExtendedFileInfo() {
  return AnyAnswers(fActiveSubExpressions, [](IExpressionMetaInformation& m) { return m.NeedsExtendedFileInfo(); });
}

// ---- TContainerExpression ---------------------------------------------------------------------

Ref<TContainerExpression> TContainerExpression::CreateFromXML(const std::string& pXML) {
  // The lenient way of reading: a failure is logged and the container comes back with whatever was
  // read, possibly nothing, but not as nil.
  Ref<TContainerExpression> container = Make<TContainerExpression>();
  std::string name = RttiClassNameOf(container.Get());
  // Parsed in memory by the safe reader: no entities, no document types, no network, size cap.
  Ref<TXMLOptionsReaderWriter> rw = Make<TXMLOptionsReaderWriter>(std::string(), name, false, false, 0, true);
  rw->Assign(pXML);
  if (!container->ReadProperties(*rw, name)) TDebug::Log("No filter could be read from the XML text.");
  return container;
}

namespace {

// Counts the entries below a group element, refusing any that names a class no expression has.
bool CheckStoredItems(const TXMLNode* pGroup, int& pItems, std::string& pError) {
  // Counts the way Traverse visits, so the two numbers can be compared: a group counts itself and
  // its entries. A single condition beside an AND of two gives 1 + 3 = 4.
  static const TRttiClass* const multi = TRttiRegistry::FindClass(typeid(TMultiExpression));
  for (const TXMLNode* node = pGroup->children; node; node = node->next) {
    if (node->type != XML_ELEMENT_NODE || !TKIVXMLDomElement::NodeName(node).starts_with("Item")) continue;
    std::string type;
    TKIVXMLDomElement::ReadAttribute(node, "Type", type);
    const TRttiClass* cls = FindExpressionClass(type);
    if (!cls) {
      pError = FormatPlaceholders1(LoadResString("\"{0}\" is no kind of filter."), type);
      return false;
    }
    if (cls->InheritsFrom(multi)) {
      // Counted apart from pItems, because the group itself is added only when it holds entries.
      int inner = 0;
      if (!CheckStoredItems(node, inner, pError)) return false;
      // A group without entries is not stored as one, so it is not missed either.
      if (inner > 0) pItems += inner + 1;
    } else {
      ++pItems;
    }
  }
  return true;
}

} // namespace

// The strict way of reading: it yields the complete tree, or nil with the reason in pError. The
// text is parsed twice, first to check class names and count entries, then to build the
// expressions.
Ref<TContainerExpression> TContainerExpression::ReadFromXML(const std::string& pXML, std::string& pError) {
  pError.clear();
  const std::string name = RttiClassNameOf(Make<TContainerExpression>().Get());
  Ref<TXMLDocument> document = Make<TXMLDocument>();
  if (!document->LoadFromText(pXML, pError)) return nullptr;
  const TXMLNode* root = document->Root();
  if (!root || !TKIVXMLDomElement::NameIs(root, name)) {
    pError = FormatPlaceholders1(LoadResString("The text holds no {0} element."), name);
    return nullptr;
  }
  int items = 0;
  if (!CheckStoredItems(root, items, pError)) return nullptr;
  Ref<TContainerExpression> container = CreateFromXML(pXML);
  // Starts at -1 because Traverse visits the container first, which is no stored entry: four
  // entries make five visits and end at 4.
  int read = -1;
  TExpressionHelper::Traverse(Ref<IExpression>(container.Get()), [&](const Ref<IExpression>&) { ++read; });
  // Catches entries of a known class whose properties could not be read. With three of four read,
  // the message says that 1 of 4 failed.
  if (read != items) {
    pError = Format(LoadResString("%d of %d filters could not be read."), {items - read, items});
    return nullptr;
  }
  return container;
}

Ref<IMatchResult> TContainerExpression::Matches(IMetaDataFormatter&) {
  throw EInvalidOperation("This expression must only be used for persisting sub expressions. It must never be used "
                          "for actual expression matching.");
}

// The texts are run together without a separator, and inactive expressions are included.
std::string TContainerExpression::ToDisplayString() {
  std::string text;
  for (const auto& e : fSubExpressions) text += e->ToDisplayString();
  return text;
}

std::string TContainerExpression::ToSearchQuery() {
  throw EInvalidOperation("This expression must only be used for persisting sub expressions.");
}

std::string TContainerExpression::ToGoogleDriveQuery() {
  throw EInvalidOperation("This expression must only be used for persisting sub expressions.");
}

std::string TContainerExpression::ToJSONFilter() {
  throw EInvalidOperation("This expression must only be used for persisting sub expressions.");
}

// ---- TExpressionHelper ------------------------------------------------------------------------

void TExpressionHelper::Traverse(const Ref<IExpression>& pExpression, const TExpressionVisitor& pVisitor) {
  // Visits a group before its parts, and inactive expressions as well, so visitors test for nil
  // and for Active themselves.
  pVisitor(pExpression);
  auto enumerable = Query<IEnumerable<Ref<IExpression>>>(pExpression);
  if (!enumerable) return;
  Ref<IEnumerator<Ref<IExpression>>> children = enumerable->GetEnumerator();
  while (children->MoveNext()) Traverse(children->GetCurrent(), pVisitor);
}

// Builds a new tree and leaves the given one unchanged, as single conditions are copied before
// they are negated. Groups follow De Morgan's rule: the negation of AND(a, b) is OR(not a, not b).
Ref<IExpression> TExpressionHelper::CreateNegated(const Ref<IExpression>& pExpression) {
  if (!pExpression) return nullptr;
  Ref<IExpression> result;
  if (dynamic_cast<TExpressionAnd*>(pExpression.Get())) {
    result = Make<TExpressionOr>();
  } else if (dynamic_cast<TExpressionOr*>(pExpression.Get())) {
    result = Make<TExpressionAnd>();
  } else {
    result = CloneExpression(pExpression);
    if (Ref<INegatable> negatable = Query<INegatable>(result)) negatable->Negate();
  }
  if (auto enumerable = Query<IEnumerable<Ref<IExpression>>>(pExpression)) {
    Ref<IMultiExpression> multi = Query<IMultiExpression>(result);
    // The children can only go into a result that is a group itself.
    if (!multi) throw EInvalidCast("Interface not supported");
    Ref<IEnumerator<Ref<IExpression>>> children = enumerable->GetEnumerator();
    while (children->MoveNext()) multi->Add(CreateNegated(children->GetCurrent()));
  }
  return result;
}

// Replaces a date condition by OR(folders only, date), so folders pass and files must still meet
// the date: AND(size, date) becomes AND(size, OR(folders only, date)). Nested groups are changed
// in place.
void TExpressionHelper::ExemptFoldersFromDateConditions(const Ref<IExpression>& pExpression) {
  TMultiExpression* multi = AsMulti(pExpression);
  // A single condition has no list in which it could be replaced, so a lone date condition at the
  // top stays as it is.
  if (!multi) return;
  TExpressions rewritten;
  for (const auto& sub : TExpressions(multi->SubExpressions())) {
    // A switched-off date condition stays as it is: wrapped, its OR would drop every file.
    if (Supports<ITimespanExpression>(sub) && sub->GetActive())
      rewritten.push_back(Make<TFilesAndFoldersExpression>(TFilesFolders::ffFoldersOnly)->OrWith(sub));
    else {
      if (AsMulti(sub)) ExemptFoldersFromDateConditions(sub);
      rewritten.push_back(sub);
    }
  }
  // Refilling through Add renews the active list and lets an AND notice the new OR, which forbids
  // its kept result.
  multi->Clear();
  for (const auto& e : rewritten) multi->Add(e);
}

bool TExpressionHelper::IsFileContentSearchActive(const Ref<IExpression>& pExpression) {
  static const TShellColumnId content = TPatternTargetHelper::ToMetaData(TPatternTarget::ptaFileContent);
  static const TShellColumnId contentIgnoringCase =
      TPatternTargetHelper::ToMetaData(TPatternTarget::ptaFileContentCaseInsensitive);
  bool active = false;
  Traverse(pExpression, [&](const Ref<IExpression>& e) {
    // Tests the expression's own flag, not that of the groups around it;
    // TMultiExpression::SetActive passes a change on to the parts.
    if (!e || !e->GetActive()) return;
    if (auto meta = Query<IMetaDataExpression>(e)) {
      TShellColumnId column = meta->GetMetaData();
      if (column == content || column == contentIgnoringCase) active = true;
    }
  });
  return active;
}

bool TExpressionHelper::IsActiveAndNotEmpty(const Ref<IExpression>& pExpression) {
  if (!pExpression) return false;
  // The active list leaves out empty parts, so a group of nothing but blank conditions answers
  // False.
  if (auto multi = Query<IMultiExpression>(pExpression)) return multi->GetActive() && multi->GetActiveCount() > 0;
  return pExpression->GetActive();
}

// Lists each column once, in the order of first appearance in the tree.
TMetaDataArray TExpressionHelper::GetUsedMetaData(const Ref<IExpression>& pExpression) {
  TMetaDataArray columns;
  auto add = [&](const TShellColumnId& pColumn) {
    if (std::find(columns.begin(), columns.end(), pColumn) == columns.end()) columns.push_back(pColumn);
  };
  Traverse(pExpression, [&](const Ref<IExpression>& e) {
    if (!e || !e->GetActive()) return;
    if (auto meta = Query<IMetaDataExpression>(e)) add(meta->GetMetaData());
    // A permission condition is recognized by its interface and stands for the permissions column.
    if (Supports<IPermissionsExpression>(e)) add(TViewTypeHelper::ToMetaData(TViewType::vt_Permissions));
  });
  return columns;
}

// Groups are walked but not counted: AND(a, OR(b, c)) gives 3, and 2 when c is switched off.
int32_t TExpressionHelper::CountExpressions(const Ref<IExpression>& pExpression) {
  int32_t count = 0;
  Traverse(pExpression, [&](const Ref<IExpression>& e) {
    if (e && !Supports<IMultiExpression>(e) && e->GetActive() && !e->IsEmpty()) ++count;
  });
  return count;
}

} // namespace kiv
