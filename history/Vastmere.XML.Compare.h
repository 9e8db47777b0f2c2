// Comparison of a scanned root with a saved scan: the reader loads only the scan of the file
// whose path matches the root (or each grouped scan's counterpart), builds it as a hidden
// comparison source and at the scan's end asks the root to compare itself with it.
//
// A file whose scans all have other paths is never compared silently: the user is asked first
// (the answer without user interface is no), and a comparison made that way is marked so that it
// is not recorded in the root's history.
#pragma once

#include "history/Vastmere.XML.Parser.h"

#include <cstdint>
#include <string>

namespace kiv {

// Added to the compare type handed to IVastmereRoot::CompareWithRoot: the source is a scan of
// another path, shown but never recorded in the root's scan history.
inline constexpr uint32_t ScanCompareNotForHistory = 0x100;

class IKIVXMLComparer : public virtual IKIVXMLParser {
public:
  // The scanned root that the scan being read (or the last one read) was matched to.
  virtual Ref<IHierarchicalRoot> GetCurrentCompareRoot() = 0;
};

class TVMXMLCompareReader : public TVMXMLReader, public virtual IKIVXMLComparer {
public:
  TVMXMLCompareReader(Ref<IScanRoots> pRoots, Ref<IHierarchicalRoot> pRootToCompareWith, bool pMatchWithFirstRoot,
                      Ref<IKivProgressControl> pProgressControl = nullptr);
  ~TVMXMLCompareReader() override;

  Ref<IHierarchicalRoot> Parse(const std::string& pFileName) override;
  Ref<IHierarchicalRoot> GetCurrentCompareRoot() override { return fCurrentCompareRoot; }

  // How many comparisons the file started, and the path of its first scan (empty: none).
  int ComparisonsStarted() const noexcept { return fComparisonsStarted; }
  const std::string& FirstScanPath() const noexcept { return fFirstScanPath; }

  // True when a comparison was started. An empty name raises EArgumentException; errors of the
  // file are shown (or handed back in pErrorMessage, when given) and give false.
  static bool CompareWithXMLFile(const std::string& pFileName, const Ref<IScanRoots>& pRoots,
                                 const Ref<IHierarchicalRoot>& pRootToCompareWith, std::string* pErrorMessage = nullptr);
  // A folder or an SQLite file is compared by path, anything else as a saved scan; then the
  // question how size changes are shown. Failures go to the default exception handling.
  static void CompareXMLDoc(const Ref<IHierarchicalRoot>& pRoot, const std::string& pCompareXMLFileName,
                            const Ref<IScanRoots>& pRoots);
  // Asks (unless told not to ask again, and never without user interface) and applies the choice
  // to the size-change columns. True when the question was asked.
  static bool ShowSizeChangesAfterCompare();

protected:
  void Terminate(bool pCanceledByUser) override;
  void DetectRootType(const std::string& pTypeName) override;
  void AddRoot() override;
  void StartElement(const std::string& pName, const TSAXAttributes& pAttributes) override;
  void EndElement(const std::string& pName) override;
  void FinishRoot() override;
  void SetRootValue(const std::string& pName, const std::string& pValue) override;
  void BeginTopFiles(const TSAXAttributes&) override {}
  void AddTopFile(const TSAXAttributes&) override {}
  bool ReadFolderValue(const std::string& pTagName, const std::string& pText) override;
  TFolderStates GetNewFolderStates() override;
  void PatternsRead(const Ref<IPatterns>&) override {}

  Ref<IHierarchicalRoot> FindCompareRoot(const std::string& pPath);

private:
  bool fSkipTagsTillNextRootTag = true;
  bool fMatchWithFirstRoot = false;
  // The scan being read was matched by its position, not by its path.
  bool fMatchedByPosition = false;
  // The Root element being read is the virtual root that groups the file's scans.
  bool fReadingVirtualRoot = false;
  int fComparisonsStarted = 0;
  std::string fFirstScanPath;
  Ref<IHierarchicalRoot> fCurrentCompareRoot;
  Ref<IHierarchicalRoot> fCompareRoot;
};

} // namespace kiv
