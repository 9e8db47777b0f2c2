// The XML scan file reader: a streaming content handler that builds a root of the root
// collection from a saved scan, plain or zipped, keeping only the current element's text.
//
// Files come from outside: the parser goes to no network and substitutes no entities, element
// errors are counted and only the first few kept, and the paths named inside a file are never
// probed except for a plain local path (no remote shares, no disk images).
#pragma once

#include "history/KIV.XML.VedoZaredParser.h"
#include "history/Kiv.XML.Parser.h"
#include "lib/core/Kiv.PatternMatching.Interfaces.h"
#include "lib/core/Kiv.Version.h"
#include "model/Vastmere.Interfaces.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

class IFileAges;

// The base of the scan-file readers: error handling, termination and the text of the element.
class TVMXMLParser : public TxmlParserMS, public virtual IKIVXMLParser, public virtual ICancellationIndicator {
public:
  // Errors of element handling beyond this many are counted, not kept.
  static constexpr size_t MaxKeptElementErrors = 20;

  TVMXMLParser();
  ~TVMXMLParser() override;

  Ref<IHierarchicalRoot> Parse(const std::string& pFileName) override;
  bool CanceledByUser() override { return fCanceledByUser; }
  bool VirtualRootDetected() override { return fVirtualRootDetected; }
  bool ReportIsFullExport() override { return fReportIsFullExport; }
  std::string LastErrorMessage() override { return fLastErrorMessage; }
  bool IsCancellationRequested() override { return IsTerminated(); }

  // The messages of the element errors kept, and how many there were in all.
  const std::vector<std::string>& ElementErrors() const noexcept { return fElementErrors; }
  size_t ElementErrorCount() const noexcept { return fElementErrorCount; }

protected:
  void HandleError(const TXMLError& pError) override;
  virtual bool IsTerminated();
  virtual void Terminate(bool pCanceledByUser);
  virtual void Finish();
  virtual void HandleCharacters(const std::string& strChars);
  virtual void HandleStartDocument();
  virtual void HandleEndDocument();
  virtual void StartElement(const std::string& pName, const TSAXAttributes& pAttributes) = 0;
  virtual void EndElement(const std::string& pName) = 0;
  // An exception of element handling: kept (up to the cap) and reading goes on.
  void HandleElementException(const std::string& pMessage);
  void CloseProgress();
  // The element's text; empty when it is only white space.
  std::string TagContent() const;

  bool fCanceledByUser = false;
  std::string fXMLFileName;
  bool fTerminated = false;
  std::string fCurrentTagContent;
  bool fInFolderTag = false;
  bool fIgnoreErrors = false;
  bool fReportIsFullExport = true;
  bool fRootDetected = false;
  bool fVirtualRootDetected = false;
  std::string fLastErrorMessage;
  Ref<IHierarchicalElement> fCurrentFolder;
  Ref<ICustomAssocSizeArray> fCurrentSizeArray;
  Ref<IHierarchicalRoot> fCurrentObject;
  Ref<IKivProgressControl> fProgressControl;
  bool fCloseProgressOnTerminate = false;
  TVersion fLastSeenVersion = TVersion::Invalid();

private:
  std::vector<std::string> fElementErrors;
  size_t fElementErrorCount = 0;
};

using TFindFolderEvent = std::function<void(Ref<IHierarchicalElement>& pFolder, const std::string& pFolderPath,
                                            THierarchicalObjectType pObjectType)>;

class TVMXMLReader : public TVMXMLParser {
public:
  // The collection creates the "dsmxml:" root; without a progress control the reader asks the
  // factory for one (the silent control without user interface).
  explicit TVMXMLReader(Ref<IScanRoots> pRoots, Ref<IKivProgressControl> pProgressControl = nullptr);
  ~TVMXMLReader() override;

  Ref<IHierarchicalRoot> Parse(const std::string& pFileName) override;

  // The root of the file, or none with the reason in pErrorMessage (empty when the user
  // cancelled). pLimitedDepthWarning gets the warning for a file of a limited-depth export.
  // Without the pointer the message or warning is shown in a dialog instead.
  static Ref<IHierarchicalRoot> ReadRootFromXMLFile(const Ref<IScanRoots>& pRoots, const std::string& pFileName,
                                                    std::string* pErrorMessage = nullptr,
                                                    std::string* pLimitedDepthWarning = nullptr);

  // Called for each file of a load with the root it gave (none when it failed or was cancelled);
  // the list of recently used files follows the result through it.
  using TFileLoadedEvent = std::function<void(const std::string& pFileName, const Ref<IHierarchicalRoot>& pRoot)>;
  // The files of pPath, separated by ";" (double quotes group a name holding ";"), one after the
  // other on a worker thread; from the main thread the call returns at once. Failures are shown.
  static void LoadFromFile(const std::string& pPath, const Ref<IScanRoots>& pRoots,
                           const TFileLoadedEvent& pOnLoaded = nullptr);

  // "dsmxml:" and the path: the path a loaded scan gets in the root collection.
  static std::string BuildProtocolString(const std::string& pPath) { return "dsmxml:" + pPath; }

protected:
  void Terminate(bool pCanceledByUser) override;
  void Finish() override;
  bool IsTerminated() override;
  void HandleStartDocument() override;
  void StartElement(const std::string& pName, const TSAXAttributes& pAttributes) override;
  void EndElement(const std::string& pName) override;

  virtual void DetectRootType(const std::string& pTypeName);
  virtual void AddRoot();
  virtual void FinishRoot();
  virtual void SetRootValue(const std::string& pName, const std::string& pValue);
  virtual void BeginTopFiles(const TSAXAttributes& pAttributes);
  virtual void AddTopFile(const TSAXAttributes& pAttributes);
  virtual bool ReadFolderValue(const std::string& pTagName, const std::string& pText);
  virtual void CreateChild(Ref<IHierarchicalElement>& pFolder, const std::string& pFolderPath,
                           THierarchicalObjectType pObjectType);
  virtual TFolderStates GetNewFolderStates();

  // Element names compare ignoring case; Booleans as the run-time library reads them ("-1", "0",
  // "True", "False"; any other number is true).
  static bool SameTagName(std::string_view pName, std::string_view pOther);
  static bool TryReadBoolean(std::string_view pText, bool& pValue);

  // A pattern list of the file, read to its end: added to the filter of the root being built.
  virtual void PatternsRead(const Ref<IPatterns>& pPatterns);

  void ReadReportDate(const std::string& pName, const std::string& pText);
  void ShowProgressCaption(const std::string& pPath);
  void SetRootColumn(const TMetaData& pColumn, const TVariant& pValue);
  // The root's path as the file holds it, HTML-decoded when the writing version encoded it.
  std::string DecodedRootPath(const std::string& pText) const;

  Ref<ITopSizeList> fTopFiles;
  Ref<IFileAges> fFileAges;
  int64_t fFoldersCount = std::numeric_limits<int64_t>::min();
  std::string fFileName;
  Ref<IScanRoots> fRoots;
  uint64_t fXMLReportDate = 0;
  bool fNeedToAddFolder = true;
  TFindFolderEvent fOnBeforeFolderRead;
  // Set by AddRoot: where the pattern lists of the root being built go.
  bool fPatternsToRoot = false;
  // Between the start of a virtual root and its first grouped scan, whose path may be empty.
  bool fInVirtualRootHeader = false;

private:
  struct TPendingValues;

  bool ReadFolderStartValue(const std::string& pName, const TSAXAttributes& pAttributes);
  void AddFolder(const TSAXAttributes& pAttributes);
  void FinishFolder();
  // Counts the path of the folder just created with a name of that length; a file whose paths
  // add up to far more than it spells out is refused.
  void CountPathOfNewFolder(size_t pNameLength);
  void ApplyPendingValues();
  void StartProgress();

  // The pattern list being read (TPatternList) and the texts of an older include or exclude list.
  Ref<IPatterns> fCurrentPatterns;
  std::unique_ptr<std::vector<std::string>> fCurrentPathPatterns;
  // Name, attributes and dates of the node being filled, handed to it in one step.
  std::unique_ptr<TPendingValues> fPending;
  // The lengths of the paths of the open folders, and what all folders' paths add up to against
  // the paths the file itself spells out: nested names cost the exports quadratic room.
  std::vector<size_t> fPathLengths;
  size_t fRootPathLength = 0;
  uint64_t fPathBytes = 0;
  uint64_t fPathTextBytes = 0;
};

} // namespace kiv
