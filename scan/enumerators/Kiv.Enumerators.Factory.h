// Picks the scan source for a path typed by the user, stored in a history, named on the command
// line or handed over by another part of the program. Sources register their class at start-up;
// the classes are asked in list order and the first that accepts the path makes the enumerator.
// A trailing wildcard part ("/data/*.txt") becomes a filter around the enumerator of its folder.
//
// Start-up registers in this sequence, which gives the probe order of the sources:
// RegisterNTApiEnumerator (high), RegisterMixedFileSystemEnumerator (high: whole NTFS volumes read
// through their MFT go before the native lister), the shell's registration (high), then
// RegisterFileSystemEnumerators (file system low, drives low, WebDAV high), then the network
// sources. Registration happens on the main thread before any scan; afterwards the list is only
// read, from any thread.
#pragma once

#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "scan/enumerators/Kiv.Enumerators.TargetUrl.h"
#include "lib/core/Kiv.PatternMatching.Interfaces.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

// A registered source: its name and its two class-level operations. CreateForPath may rewrite
// the path it is given (later classes see the rewritten text) and answers none when the source
// does not handle the path.
struct THierarchicalEnumeratorClass {
  using TCreateForPath =
      std::function<Ref<IHierarchicalEnumerator>(std::string& pPath, const THierarchicalEnumeratorOptions& pOptions)>;

  std::string Name;
  TCreateForPath CreateForPath;
  std::function<std::string()> ProtocolPrefix;

  // A class with the static members CreateForPath and ProtocolPrefix.
  template <class T>
  static THierarchicalEnumeratorClass Of(std::string pName) {
    return {std::move(pName), &T::CreateForPath, &T::ProtocolPrefix};
  }
};

class THierarchicalEnumeratorFactory {
public:
  THierarchicalEnumeratorFactory() = delete;

  // Never none. EInvalidArgumentValue for an empty path; ENotSupportedException when no source
  // takes the path or a URL cannot be split. A wildcard part other than "*" alone filters the
  // entries of the enumerator when pHandleWildcards is set.
  static Ref<IHierarchicalEnumerator> CreateForPath(const std::string& pPath,
                                                    const THierarchicalEnumeratorOptions& pOptions,
                                                    bool pHandleWildcards);
  // High priority inserts at the front, low appends; a class registered twice is asked twice.
  static void RegisterEnumerator(THierarchicalEnumeratorClass pEnumeratorClass, bool pPriorityHigh);
  // The distinct prefixes in probe order (the first occurrence wins); the list is cleared first.
  static void GetKnownEnumeratorsProtocols(std::vector<std::string>& pList);
  static std::vector<std::string> GetKnownEnumeratorsProtocols();
  // The registered classes in probe order.
  static std::vector<THierarchicalEnumeratorClass> GetRegisteredEnumerators();
  // Empties the registry (the end of the program, and tests that build their own).
  static void UnregisterAll();

  // Makes the include pattern list of a wildcard part (";"-separated include and exclude pattern
  // texts). The expression library installs its pattern lists here; until then a wildcard part
  // is matched against the entry names with the shell's mask rules.
  using TPatternListFactory = std::function<Ref<IPatterns>(std::string_view pInclude, std::string_view pExclude)>;
  static void SetPatternListFactory(TPatternListFactory pFactory);
  static Ref<IPatterns> CreatePatternList(std::string_view pInclude, std::string_view pExclude);
};

// The hosts of the web services whose URLs belong to sources of their own.
struct TWebServiceHosts {
  std::string GoogleDriveHost = "drive.google.com";
  std::string SharePointDomain = ".sharepoint.com";
  std::string AzureBlobDomain = ".blob.core.windows.net";

  static TWebServiceHosts Get();
  static void Set(TWebServiceHosts pHosts);
};

// The prefix of the source a URL belongs to.
std::string GetPrefixFromUrl(const TScanTargetUrl& pUrl);
// True when the item came from a file-system source ("file:", "webdav:", "vdisk:").
bool IsFileSystemObject(IMetaDataFormatter* pItem);

} // namespace kiv
