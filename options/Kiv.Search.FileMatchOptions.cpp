/*
 * Holds one search as the user edits it, the keyed list of custom searches, the template list's
 * item factory and the wrapper for the global exclude filter. A search keeps its filter tree as
 * the first child of a container expression: the setter wraps the tree, the getter unwraps it, and
 * only the container is registered as a property. Copying a search goes through Assign, which
 * clones the tree where it can and makes new path lists. The keyed list builds on this to copy its
 * entries, and keeps them in insertion order when it writes and reads them.
 */
#include "options/Kiv.Search.FileMatchOptions.h"

#include "lib/core/Kiv.Exceptions.h"

#include <algorithm>

namespace kiv {

namespace {

const TGUID& AdvancedSearchID() {
  static const TGUID id = TPresenterIDHelper::StrToGUID("{E65978EA-DA70-4A3E-AE99-30B358532CA5}");
  return id;
}

// An expression that offers no ICloneable is shared, so source and copy then hold the same node.
Ref<IExpression> CloneOrShare(const Ref<IExpression>& pExpression) {
  if (auto cloneable = Query<ICloneable<Ref<IExpression>>>(pExpression)) return cloneable->Clone();
  return pExpression;
}

Ref<IExpression> NewContainer() { return Ref<IExpression>(Make<TContainerExpression>().Get()); }

// Null for a null reference or a node that is not a TMultiExpression; the pointer is borrowed and
// lives only as long as the reference.
TMultiExpression* AsMulti(const Ref<IExpression>& pExpression) { return dynamic_cast<TMultiExpression*>(pExpression.Get()); }

} // namespace

// ---- TVMPFileMatchOptions ---------------------------------------------------------------------

TVMPFileMatchOptions::TVMPFileMatchOptions(bool pForgetSettings) {
  Reset();
  fForgetSettings = pForgetSettings;
}

// Delegates first, so the defaults from Reset are in place and remain when pSource is null.
TVMPFileMatchOptions::TVMPFileMatchOptions(const Ref<IFileMatchOptions>& pSource) : TVMPFileMatchOptions(false) {
  Assign(pSource);
}

void TVMPFileMatchOptions::Reset() {
  fFilesAndFolders = TFilesFolders::ffFilesOnly;
  fTopmostMatchesOnly = false;
  fPersistedExpressionTree = NewContainer();
  fSearchPaths = Make<TSearchPathList>(std::vector<std::string>{"C:\\"});
  fInactiveSearchPaths = Make<TSearchPathList>();
}

Ref<IExpression> TVMPFileMatchOptions::GetExpressionTree() {
  TMultiExpression* container = AsMulti(fPersistedExpressionTree);
  if (!container) return fPersistedExpressionTree;
  // This getter can change the object: an empty container gets an empty AND, so callers always
  // find a root to add conditions to.
  if (container->GetCount() == 0) container->Add(Ref<IExpression>(Make<TExpressionAnd>().Get()));
  return container->SubExpressions().front();
}

// A null value leaves the container empty; the next GetExpressionTree then puts an empty AND into
// it.
void TVMPFileMatchOptions::SetExpressionTree(const Ref<IExpression>& pValue) {
  Ref<IExpression> container = NewContainer();
  if (pValue) AsMulti(container)->Add(pValue);
  fPersistedExpressionTree = container;
}

// Stores the value as the container itself, without wrapping. GetExpressionTree returns only the
// first child of a multi expression passed here, so an edited tree belongs in SetExpressionTree.
void TVMPFileMatchOptions::SetPersistedExpressionTree(const Ref<IExpression>& pValue) {
  fPersistedExpressionTree = pValue ? pValue : NewContainer();
}

void TVMPFileMatchOptions::Assign(const Ref<IFileMatchOptions>& pSource) {
  // The cast yields the interface pointer of this object, so that self-assignment is recognised;
  // it and a null source change nothing.
  if (!pSource || pSource.Get() == static_cast<IFileMatchOptions*>(this)) return;
  fFilesAndFolders = pSource->GetFilesAndFolders();
  fTopmostMatchesOnly = pSource->GetTopmostMatchesOnly();
  fForgetSettings = pSource->GetForgetSettings();
  SetExpressionTree(CloneOrShare(pSource->GetExpressionTree()));
  fTitle = pSource->GetTitle();
  // New list objects, so that later edits to the paths do not reach the source.
  fSearchPaths = Make<TSearchPathList>(pSource->GetSearchPaths()->Items());
  fInactiveSearchPaths = Make<TSearchPathList>(pSource->GetInactiveSearchPaths()->Items());
}

void TVMPFileMatchOptions::Assign(IInterface* pSource) {
  Ref<IFileMatchOptions> source = Query<IFileMatchOptions>(Ref<IInterface>(pSource));
  if (!source) throw EConvertError("Cannot assign " + (pSource ? RttiClassNameOf(pSource) : std::string("nil")) +
                                   " to a TVMPFileMatchOptions");
  Assign(source);
}

// Looks only at the root: an AND without children is empty, while a single condition or an AND
// holding an empty OR is not.
bool TVMPFileMatchOptions::IsEmpty() {
  Ref<IExpression> tree = GetExpressionTree();
  if (!tree) return true;
  Ref<IMultiExpression> multi = Query<IMultiExpression>(tree);
  return multi && AsMulti(tree) && AsMulti(tree)->GetCount() == 0;
}

void TVMPFileMatchOptions::DeclareProperties(TRttiClassBuilder<TVMPFileMatchOptions>& c) {
  using T = TVMPFileMatchOptions;
  c.Property("FilesAndFolders", &T::GetFilesAndFolders, &T::SetFilesAndFolders);
  c.Property("Title", &T::GetTitle, &T::SetTitle);
  c.Property("PersistedExpressionTree", &T::GetPersistedExpressionTree, &T::SetPersistedExpressionTree);
  c.Property("TopmostMatchesOnly", &T::GetTopmostMatchesOnly, &T::SetTopmostMatchesOnly);
  c.Property("ForgetSettings", &T::GetForgetSettings, &T::SetForgetSettings);
  // Has no setter; the accessor hands out the list object itself.
  c.ReadOnlyProperty("SearchPaths", [](T& o) { return o.fSearchPaths; });
}

KIV_REGISTER_CREATABLE_CLASS(TVMPFileMatchOptions, void);

// ---- TVMPFileMatchOptionsList -----------------------------------------------------------------

bool TVMPFileMatchOptionsList::ContainsKey(const TGUID& pKey) const { return static_cast<bool>(TryGetValue(pKey)); }

// Linear search in insertion order; null when no entry has the key, which ContainsKey turns into
// false.
Ref<IFileMatchOptions> TVMPFileMatchOptionsList::TryGetValue(const TGUID& pKey) const {
  for (const auto& [key, value] : fEntries)
    if (key == pKey) return value;
  return nullptr;
}

void TVMPFileMatchOptionsList::Add(const TGUID& pKey, const Ref<IFileMatchOptions>& pValue) {
  if (ContainsKey(pKey)) throw EArgumentException("Duplicates not allowed");
  fEntries.emplace_back(pKey, pValue);
}

void TVMPFileMatchOptionsList::AddOrSetValue(const TGUID& pKey, const Ref<IFileMatchOptions>& pValue) {
  for (auto& entry : fEntries)
    if (entry.first == pKey) {
      // Replaces the value in place, so the entry keeps its position in the list.
      entry.second = pValue;
      return;
    }
  fEntries.emplace_back(pKey, pValue);
}

void TVMPFileMatchOptionsList::Remove(const TGUID& pKey) {
  std::erase_if(fEntries, [&](const TEntry& e) { return e.first == pKey; });
}

void TVMPFileMatchOptionsList::Assign(const TVMPFileMatchOptionsList& pSource) {
  if (&pSource == this) return;
  // Copies are built aside and moved in at the end, so an exception while copying leaves the
  // present entries as they were.
  std::vector<TEntry> copies;
  for (const auto& [key, value] : pSource.fEntries)
    copies.emplace_back(key, Ref<IFileMatchOptions>(Make<TVMPFileMatchOptions>(value).Get()));
  fEntries = std::move(copies);
}

void TVMPFileMatchOptionsList::WriteProperties(IOptionsReaderWriter& pWriter, const std::string& pSection) {
  detail::WriteItemSections(pWriter, pSection, ClassName(), fEntries, [&](const TEntry& entry) {
    pWriter.WriteString("Key", TPresenterIDHelper::GUIDToStr(entry.first));
    WriteObjectToOptions(entry.second.Get(), pWriter, std::string());
  });
}

bool TVMPFileMatchOptionsList::ReadProperties(IOptionsReaderWriter& pReader, const std::string& pSection) {
  bool result = false;
  bool sawKeyless = false;
  detail::ReadChildSections(
      pReader, pSection, [this] { fEntries.clear(); },
      [&] {
        std::string keyText;
        TGUID key;
        if (pReader.ReadString("Key", keyText)) {
          key = TPresenterIDHelper::StrToGUID(keyText);
        } else {
          // For two sections without a key, the first gets the fixed advanced search id and the
          // second a new GUID. The flag lives outside the callback so that it spans all sections.
          key = sawKeyless ? TPresenterIDHelper::NewGUID() : AdvancedSearchID();
          sawKeyless = true;
        }
        // A key that is already in the list is read into its existing entry, so repeated keys do
        // not create a second one.
        Ref<IFileMatchOptions> entry = TryGetValue(key);
        if (!entry) {
          entry = Ref<IFileMatchOptions>(Make<TVMPFileMatchOptions>(false).Get());
          fEntries.emplace_back(key, entry);
        }
        // The compound assignment still reads each section after the result has become true.
        result |= ReadObjectFromOptions(entry.Get(), pReader, std::string());
      });
  return result;
}

// ---- TTemplatesList ---------------------------------------------------------------------------

Ref<IFileMatchOptions> TTemplatesList::CreateItem() { return Ref<IFileMatchOptions>(Make<TVMPFileMatchOptions>(false).Get()); }

// ---- TGlobalExcludeExpression -----------------------------------------------------------------

TGlobalExcludeExpression::TGlobalExcludeExpression(const Ref<IExpression>& pExpression) {
  // Add has to come first, since Flatten works on the children already present.
  Add(pExpression);
  Flatten(true);
}

// Ignores the sub-results and gives one fixed reason. It reads as "have not matched" because the
// wrapped filter is negated: a match here means that nothing was excluded.
Ref<IMatchResult> TGlobalExcludeExpression::CreateMatchResult(const TMatchResults&) {
  return Make<TMatchResult>(TMatchResultValue::Match, "Global (exclude) filters have not matched");
}

// A fixed cost of 4 replaces the cost computed by the AND when folder paths are tested.
int32_t TGlobalExcludeExpression::GetCost() { return ChecksFolderPaths() ? 4 : TExpressionAnd::GetCost(); }

} // namespace kiv
