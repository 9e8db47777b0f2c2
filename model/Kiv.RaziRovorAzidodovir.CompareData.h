// What a comparing root knows of the scan it is compared with: the compare root, the element that
// stands for its own root element, the forwarding observer, the path and the date; the
// translation of paths between two roots, the placeholders that show items which exist only in
// the compared scan, and the step that completes a comparison.
#pragma once

#include "lib/core/Kiv.DateUtils.h"
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"

#include <functional>
#include <string>

namespace kiv {

struct TCompareData {
  TScanCompareType CompareType = TScanCompareType::sctUnknown;
  Ref<IHierarchicalElement> fCompareStartNode;
  Ref<IHierarchicalRoot> CompareRoot;
  // Attached to CompareRoot on behalf of the comparing root; none when none was attached.
  Ref<IObserver<Ref<IHierarchicalObject>>> CompareObserver;
  std::string Path;
  TKivFileTime Date;

  // pObservingRoot (may be none) is told every notification of pCompareRoot through an observer
  // that keeps no reference to it. The start node gets fsCreatedForComparison and fsIsRoot.
  static TCompareData Create(const Ref<IHierarchicalRoot>& pCompareRoot, const Ref<IHierarchicalRoot>& pObservingRoot,
                             const std::string& pPath, TScanCompareType pCompareType, TKivFileTime pDate);
  // A start element built by the caller; its vt_Name becomes pPath.
  static TCompareData Create(const Ref<IHierarchicalElement>& pCompareStartFolder,
                             const Ref<IHierarchicalRoot>& pObservingRoot, const std::string& pPath,
                             TScanCompareType pCompareType, TKivFileTime pDate);

  Ref<IHierarchicalElement> CompareStartNode() const;
  // The compared items are on a disk and can be asked for current values.
  bool CanQueryLiveData() const {
    return CompareType == TScanCompareType::sctSnapshot || CompareType == TScanCompareType::sctPath;
  }
  bool IsEmpty() const { return !CompareRoot && !fCompareStartNode && Path.empty(); }
  // Ends the comparison: detaches the observer, disposes a caller-built start node and a compare
  // root opened only for this comparison. CompareType stays.
  void Reset();
};

// The path in targetRoot that stands for pPath of sourceRoot. EInvalidOperation for a path outside
// the source root when the two roots' paths differ; the path unchanged when they are the same.
std::string TranslatePathToCompareRoot(const std::string& pPath, const Ref<IHierarchicalRoot>& pSourceRoot,
                                       const Ref<IHierarchicalRoot>& pTargetRoot);

class THierarchicalElementsHelper {
public:
  THierarchicalElementsHelper() = delete;
  using TDummyPredicate = std::function<bool(const Ref<IHierarchicalElement>& pElement, bool pValue)>;
  // Placeholders (fsIsDummyForComparison) under pFolder for the children of pCompareFolder that
  // have no counterpart by name (ignoring case); once per folder (fsDummySubFoldersAdded). Single
  // files get placeholders only when both roots are live or imported. True when the folder was
  // filled now.
  static bool EnsureDummyFolderForCompare(const Ref<IHierarchicalElement>& pFolder,
                                          const Ref<IHierarchicalElement>& pCompareFolder,
                                          const TDummyPredicate& pPredicate = nullptr);
};

class TXMLParseHelper {
public:
  TXMLParseHelper() = delete;
  static std::string BuildProtocolString(const std::string& pPath) { return "dsmxml:" + pPath; }
  // Without a leading "dsmxml:" (any case).
  static std::string ParseXMLProtocol(const std::string& pProtocol);
  // Completes the comparison of pRoot once its compare root is complete: rsCompared, placeholders
  // under the root element, rsComparing cleared and tvoFinished to the views (also when adding
  // the placeholders fails).
  static void AfterCompareRoot(const Ref<IHierarchicalRoot>& pRoot);
};

} // namespace kiv
