/*
 * Turns a path text into the enumerator that reads it, by splitting off a wildcard part and
 * offering the rest to the registered source classes until one answers. The class list, the
 * pattern list factory and the web service hosts share one process-wide registry behind a
 * reader-writer lock. Callers get copies of what the registry holds, so sources and pattern
 * factories run with the lock released and may call back into the factory. Classes have to be
 * registered before the first path is asked for, since an empty list ends in
 * ENotSupportedException.
 */
#include "scan/enumerators/Kiv.Enumerators.Factory.h"

#include "lib/core/Kiv.Debug.h"
#include "scan/enumerators/Kiv.Enumerators.Filter.h"
#include "lib/io/Kiv.PathUtils.h"
#include "lib/core/Kiv.PatternMatching.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.StringUtils.Matching.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.TypeNames.h"

#include <mutex>
#include <shared_mutex>

namespace kiv {

namespace {

// One lock guards the other three members. It is not recursive, so code that holds it must not
// call a function that takes it again.
struct TRegistry {
  std::shared_mutex Lock;
  std::vector<THierarchicalEnumeratorClass> Classes;
  THierarchicalEnumeratorFactory::TPatternListFactory PatternListFactory;
  TWebServiceHosts Hosts;
};

// Built on first use, so a registration that runs during static initialisation finds a finished
// registry whatever the order of the translation units.
TRegistry& Registry() {
  static TRegistry registry;
  return registry;
}

// The last octet may hold "*" and "?", so that an address range reaches the IPv4 range source whole.
constexpr std::string_view IPv4Pattern =
    "^(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.){3}(?:25[0-5\\?\\*]|2[0-4\\?][0-9\\?\\*]|[01\\?]?[0-9\\?][0-9\\?\\*]"
    "|[012]\\*|\\*?|\\?)$";

// Include and exclude masks matched against the entry's name with the shell's mask rules.
class TWildcardNamePatterns : public TInterfacedObject, public virtual IPatterns {
public:
  // Both lists may be empty; an empty text adds nothing to its list.
  TWildcardNamePatterns(std::string_view pInclude, std::string_view pExclude) {
    AddStrings(pInclude, TPatternType::ptyInclude);
    AddStrings(pExclude, TPatternType::ptyExclude);
  }

  // Folders in the path play no part: masks see the text after the last delimiter.
  bool Matches(std::string_view pPath) override { return MatchesName(TPath::ExtractFileName(pPath)); }
  bool Matches(const Ref<IScannedItem>& pItem, bool) override { return pItem && MatchesName(pItem->GetObjectName()); }
  Ref<IPattern> GetMatchingPattern(const Ref<IScannedItem>&) override { return nullptr; }
  bool MatchesAll() override { return fInclude.empty() && fExclude.empty(); }
  void Add(const Ref<IPattern>& pPattern) override {
    if (!pPattern) throw EArgumentNilException("pPattern");
    Add(pPattern->GetPattern(), pPattern->GetTarget(), pPattern->GetPatternType(), pPattern->PatternClass());
  }
  // The lists hold nothing but mask text, so another pattern class is refused rather than silently
  // matched as a mask.
  void Add(std::string_view pText, const TMetaData&, TPatternType pPatternType, TPatternClass pPatternClass) override {
    if (pPatternClass != TPatternClass::pcWildcard)
      throw ENotSupportedException("Only wildcard patterns can filter a wildcard path.");
    AddStrings(pText, pPatternType);
  }
  // Masks of one kind are joined into a single specification: "*.txt" followed by "*.log" gives
  // "*.txt;*.log". The separator is added between two texts, not before the first, so no empty
  // mask arises here.
  void AddStrings(std::string_view pText, TPatternType pPatternType) override {
    std::string& list = pPatternType == TPatternType::ptyInclude ? fInclude : fExclude;
    if (pText.empty()) return;
    if (!list.empty()) list += ';';
    list += pText;
  }
  void AddStrings(const std::vector<std::string>& pStrings, TPatternType pPatternType) override {
    for (const std::string& text : pStrings) AddStrings(text, pPatternType);
  }
  void Assign(const Ref<IPatterns>& pSource, bool pActiveOnly) override {
    Clear();
    AddRange(pSource, pActiveOnly);
  }
  void AddRange(const Ref<IPatterns>& pSource, bool) override {
    if (!pSource) return;
    for (const Ref<IPattern>& pattern : pSource->GetEnumerator()) Add(pattern);
  }
  void Clear() override {
    fInclude.clear();
    fExclude.clear();
  }
  bool Equal(const Ref<IPatterns>& pPatterns, bool) override {
    auto* other = dynamic_cast<TWildcardNamePatterns*>(pPatterns.Get());
    return other && other->fInclude == fInclude && other->fExclude == fExclude;
  }
  bool Contains(const TMetaDataArray&, TPatternTypes pPatternTypes) override {
    return (pPatternTypes.Contains(TPatternType::ptyInclude) && !fInclude.empty()) ||
           (pPatternTypes.Contains(TPatternType::ptyExclude) && !fExclude.empty());
  }
  bool StopTraversing(const Ref<IScannedItem>&) override { return false; }
  // Counts the joined lists, not the masks in them: "*.txt;*.log" without excludes gives 1.
  int Count(bool) override { return (fInclude.empty() ? 0 : 1) + (fExclude.empty() ? 0 : 1); }
  std::vector<Ref<IPattern>> GetEnumerator() override { return {}; }
  std::string ToString(const TPatternsToStringRepresentationOptions&) override {
    return fExclude.empty() ? fInclude : fInclude + "|" + fExclude;
  }
  Ref<IFilterExpression> ToExpression() override {
    throw ENotSupportedException("A wildcard path has no filter expression.");
  }

private:
  // An empty include list accepts any name, and an exclude match outweighs an include match. With
  // include "*.txt" and exclude "a*", "b.txt" passes and "a.txt" does not.
  bool MatchesName(std::string_view pName) const {
    return (fInclude.empty() || MatchesWildcardSpec(pName, fInclude)) &&
           (fExclude.empty() || !MatchesWildcardSpec(pName, fExclude));
  }

  std::string fInclude;
  std::string fExclude;
};

// The reference is needed so that typeid sees the object's dynamic class. The argument must not be
// none.
std::string ClassNameOf(const Ref<IHierarchicalEnumerator>& pEnumerator) {
  IHierarchicalEnumerator& object = *pEnumerator;
  return DemangledTypeName(typeid(object));
}

// The folder part and the wildcard part of a path as the factory splits it.
std::string SplitPath(const std::string& pPath, std::string& pWildcardPart) {
  // Cleared first because the early returns below leave the path whole and must report no wildcard
  // part.
  pWildcardPart.clear();
  std::string trimmed = ExcludeAllTrailingText(ExcludeAllLeadingText(pPath, "\\"), "\\");
  // Tested before the wildcard split, which would otherwise cut "192.168.1.*" into a folder and a
  // mask. The surrounding backslashes are removed for the test alone; the path goes back as it was
  // given.
  if (IsRegExMatch(IPv4Pattern, trimmed)) return pPath;
  if (TScanTargetUrl::IsURL(pPath)) {
    TScanTargetUrl url;
    // These addresses go to their source unsplit, so a "?" or "*" in them is not taken for a mask.
    if (TScanTargetUrl::TryParse(pPath, url) &&
        (SameText(url.Host, TWebServiceHosts::Get().GoogleDriveHost) ||
         (url.Path == "//" && SameText(url.Protocol, "gdrive"))))
      return pPath;
    try {
      return TScanTargetUrl::SplitPathWithWildCards(pPath, pWildcardPart);
    } catch (const EConvertError& e) {
      // The conversion error becomes the exception type callers expect for an unusable path, with
      // the original kept as its inner exception.
      ENotSupportedException error(e.Message());
      error.SetInnerException(std::current_exception());
      throw error;
    }
  }
  return TPath::SplitPathWithWildcards(pPath, pWildcardPart);
}

} // namespace

Ref<IHierarchicalEnumerator> THierarchicalEnumeratorFactory::CreateForPath(const std::string& pPath,
                                                                           const THierarchicalEnumeratorOptions& pOptions,
                                                                           bool pHandleWildcards) {
  if (pPath.empty()) throw EInvalidArgumentValue("pPath", pPath, "Path may not be empty");
  std::string wildcardPart;
  std::string path = SplitPath(pPath, wildcardPart);

  // The same path variable is offered to successive classes, so a rewrite by one is seen by the
  // next. The loop runs over a copy of the list, which lets a source call the factory again while
  // it is being asked.
  for (const THierarchicalEnumeratorClass& enumeratorClass : GetRegisteredEnumerators()) {
    Ref<IHierarchicalEnumerator> enumerator = enumeratorClass.CreateForPath(path, pOptions);
    if (!enumerator) continue;
    if (TDebug::IsActive())
      TDebug::Log("Matching Enumerator for path: " + enumeratorClass.Name + " (" + ClassNameOf(enumerator) + ")");
    if (pHandleWildcards && ContainsWildcards(wildcardPart) && wildcardPart != "*")
      return Make<TFileFilterEnumerator>(enumerator, CreatePatternList(wildcardPart, {}));
    return enumerator;
  }
  if (TDebug::IsActive()) TDebug::Log("No enumerator found for given path: " + pPath);
  // The message names the path as the caller gave it, not the split or rewritten text.
  throw ENotSupportedException(FormatPlaceholders1(LoadResString("This path type is not supported: {0}"), pPath));
}

void THierarchicalEnumeratorFactory::RegisterEnumerator(THierarchicalEnumeratorClass pEnumeratorClass,
                                                        bool pPriorityHigh) {
  TRegistry& registry = Registry();
  std::unique_lock lock(registry.Lock);
  // Among high-priority classes the one registered last is asked first: A low, then B high, then C
  // high gives the order C, B, A.
  if (pPriorityHigh) registry.Classes.insert(registry.Classes.begin(), std::move(pEnumeratorClass));
  else registry.Classes.push_back(std::move(pEnumeratorClass));
}

void THierarchicalEnumeratorFactory::GetKnownEnumeratorsProtocols(std::vector<std::string>& pList) {
  pList.clear();
  for (const THierarchicalEnumeratorClass& enumeratorClass : GetRegisteredEnumerators()) {
    std::string prefix = enumeratorClass.ProtocolPrefix();
    bool known = false;
    // A linear search keeps the probe order of the list, which a sorted set would lose.
    for (const std::string& p : pList) known = known || p == prefix;
    if (!known) pList.push_back(std::move(prefix));
  }
}

std::vector<std::string> THierarchicalEnumeratorFactory::GetKnownEnumeratorsProtocols() {
  std::vector<std::string> list;
  GetKnownEnumeratorsProtocols(list);
  return list;
}

std::vector<THierarchicalEnumeratorClass> THierarchicalEnumeratorFactory::GetRegisteredEnumerators() {
  TRegistry& registry = Registry();
  std::shared_lock lock(registry.Lock);
  // The copy is made before the lock is released, so a later registration does not disturb a
  // caller that is still iterating.
  return registry.Classes;
}

void THierarchicalEnumeratorFactory::UnregisterAll() {
  TRegistry& registry = Registry();
  std::unique_lock lock(registry.Lock);
  // The pattern list factory and the hosts stay as they were set.
  registry.Classes.clear();
}

void THierarchicalEnumeratorFactory::SetPatternListFactory(TPatternListFactory pFactory) {
  TRegistry& registry = Registry();
  std::unique_lock lock(registry.Lock);
  registry.PatternListFactory = std::move(pFactory);
}

Ref<IPatterns> THierarchicalEnumeratorFactory::CreatePatternList(std::string_view pInclude, std::string_view pExclude) {
  // The function is copied under the lock and called after its release, so an installed factory
  // may itself use the registry.
  TPatternListFactory factory;
  {
    TRegistry& registry = Registry();
    std::shared_lock lock(registry.Lock);
    factory = registry.PatternListFactory;
  }
  if (factory) return factory(pInclude, pExclude);
  return Make<TWildcardNamePatterns>(pInclude, pExclude);
}

TWebServiceHosts TWebServiceHosts::Get() {
  TRegistry& registry = Registry();
  std::shared_lock lock(registry.Lock);
  return registry.Hosts;
}

void TWebServiceHosts::Set(TWebServiceHosts pHosts) {
  TRegistry& registry = Registry();
  std::unique_lock lock(registry.Lock);
  registry.Hosts = std::move(pHosts);
}

std::string GetPrefixFromUrl(const TScanTargetUrl& pUrl) {
  if (!TextStartsWith(pUrl.Protocol, "http")) return pUrl.Protocol;
  TWebServiceHosts hosts = TWebServiceHosts::Get();
  // The default domains begin with a dot, so "team.sharepoint.com" matches and a bare
  // "sharepoint.com" does not. These tests come before the general one, which is left with hosts
  // that belong to none of the services.
  if (TextEndsWith(pUrl.Host, hosts.AzureBlobDomain)) return "azureblob:";
  if (TextEndsWith(pUrl.Host, hosts.SharePointDomain)) return "sharepoint:";
  if (SameText(pUrl.Host, hosts.GoogleDriveHost)) return "gdrive:";
  return TScanTargetUrl::LooksLikeWebDavOrHTTP(pUrl.AsUrl()) ? "webdav:" : "sharepoint:";
}

bool IsFileSystemObject(IMetaDataFormatter* pItem) {
  // No item counts as not being a file-system object.
  if (!pItem) return false;
  std::string prefix = pItem->GetFormattedString(TMetaDataHelper::FromViewType(TViewType::vt_ProtocolPrefix));
  return SameText(prefix, "file:") || SameText(prefix, "webdav:") || SameText(prefix, "vdisk:");
}

} // namespace kiv
