/*
 * Reads saved scan reports in XML, plain or inside a ZIP archive, back into scan roots with their
 * folder trees. Parser callbacks drive a state machine: the end of a Path element creates the
 * root, a Folder element opens a node, later elements collect values for that node, and its end
 * tag merges statistics into the parent. Values read for the open node wait in fPending and are
 * flushed before sizes are added, before a child is opened and when the node ends. Report date and
 * version must come before Path, since creating the root uses both. A failing element is counted
 * and skipped, while a fatal error or a cancellation ends the run and drops the root.
 */
#include "history/Vastmere.XML.Parser.h"
#include "lib/io/Kiv.ZipUtils.h"

#include "model/Kiv.AssocSizeArray.h"
#include "lib/core/Kiv.ByteStreams.h"
#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "lib/core/Kiv.Exceptions.h"
#include "model/Kiv.FileAge.h"
#include "lib/core/Kiv.Format.h"
#include "model/Kiv.Hierarchical.Data.h"
#include "history/Kiv.Hierarchical.Exporting.XML.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.Messages.MessageManager.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "expressions/Kiv.PatternMatchingEx.h"
#include "lib/core/Kiv.Progress.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "model/Kiv.RaziRovorAzidodovir.Root.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/concurrency/Kiv.Threading.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "model/Kiv.SizeData.h"
#include "columns/Kiv.ViewTypes.Columns.h"
#include "lib/settings/Kiv.XMLUtils.h"
#include "scan/engine/Vastmere.Custom.Folder.h"


#include <algorithm>
#include <cctype>
#include <charconv>
#include <ctime>
#include <filesystem>

namespace kiv {

namespace {

using V = TViewType;
using H = THierarchicalObjectType;
using F = TFolderState;

TMetaData XmlParserVT(V pViewType) { return TMetaDataHelper::FromViewType(pViewType); }
TMetaData XmlParserRootInfo(uint32_t pPid) { return XMLScanRootInfoColumn(pPid); }
TMetaData XmlParserVolumeInfo(uint32_t pPid) { return XMLScanVolumeColumn(pPid); }

// Compares without regard to case, which is how tags and attribute values are matched throughout.
// The casts to unsigned char are needed because std::tolower is undefined for negative char
// values, which bytes above 127 may be.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string XmlParserTrim(std::string_view pText) {
  size_t b = 0, e = pText.size();
  while (b < e && std::isspace(static_cast<unsigned char>(pText[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(pText[e - 1]))) --e;
  return std::string(pText.substr(b, e - b));
}

// Accepts the text only when the whole of it is one number in the range of int64_t: " +42 " gives
// 42, while "12abc", an empty text and an overflowing number give false. For "12abc" pValue
// already holds 12 by then, so use it only after true.
bool TryInt64(std::string_view pText, int64_t& pValue) {
  std::string text = XmlParserTrim(pText);
  // std::from_chars takes a minus sign but no plus sign, so a leading plus is removed first.
  if (!text.empty() && text[0] == '+') text.erase(0, 1);
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pValue);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

int64_t Int64Or(std::string_view pText, int64_t pDefault) {
  int64_t value;
  return TryInt64(pText, value) ? value : pDefault;
}

int64_t Int64OrRaise(const std::string& pText) {
  int64_t value;
  if (!TryInt64(pText, value)) throw EConvertError("'" + pText + "' is not a valid integer value");
  return value;
}

// The run-time library's Boolean texts: numbers (0 false, anything else true), True/False.
bool TryBool(std::string_view pText, bool& pValue) {
  std::string text = XmlParserTrim(pText);
  int64_t number;
  // Numbers are tried before words, so "-1" and "2" both count as true. An empty text is neither,
  // and the method then returns false with pValue untouched.
  if (TryInt64(text, number)) {
    pValue = number != 0;
    return true;
  }
  if (SameName(text, "true")) return pValue = true, true;
  if (SameName(text, "false")) return pValue = false, true;
  return false;
}

bool BoolOrRaise(const std::string& pText) {
  bool value;
  if (!TryBool(pText, value)) throw EConvertError("'" + pText + "' is not a valid boolean value");
  return value;
}

// Values come back as the writer had them before it made them fit for XML (control characters
// and bytes that are no UTF-8, as file names may hold them).
std::string XmlParserAttribute(const TSAXAttributes& pAttributes, std::string_view pName, std::string pDefault = {}) {
  std::string value;
  return pAttributes.TryGetValueFromQName(pName, value) ? DecodeXmlText(value) : pDefault;
}

// Copies the attributes in document order with their values decoded, in the form the CreateFromXML
// and ReadFromXML readers take.
TXMLSAXAttributes ToPairs(const TSAXAttributes& pAttributes) {
  TXMLSAXAttributes pairs;
  for (size_t i = 0; i < pAttributes.GetLength(); ++i)
    pairs.emplace_back(pAttributes.GetQName(i), DecodeXmlText(pAttributes.GetValue(i)));
  return pairs;
}

// The lower 32 bits of a number (an unreadable text is 0).
uint32_t Low32(const TSAXAttributes& pAttributes, std::string_view pName) {
  return static_cast<uint32_t>(Int64Or(XmlParserAttribute(pAttributes, pName), 0));
}

// Joins two halves of 32 bits: High "1" and Low "0" give 4294967296. Both halves are cut to 32
// bits without sign, so a low half written as "-1" becomes 0xFFFFFFFF and cannot spill into the
// high half. A missing half counts as 0.
uint64_t XmlParserFileTimeOf(const TSAXAttributes& pAttributes, std::string_view pLow, std::string_view pHigh) {
  return (static_cast<uint64_t>(Low32(pAttributes, pHigh)) << 32) | Low32(pAttributes, pLow);
}

constexpr uint64_t UnixEpochFileTime = 116444736000000000ULL;
// What the paths of a saved scan's folders may add up to beyond the paths its text holds.
constexpr uint64_t MaxUnwrittenPathBytes = 256ull << 20;

// Moves the start from 1970 to 1601 and the unit from seconds to 100 nanoseconds: 0 seconds give
// 116444736000000000. Results of zero or below become 0, the value the date readers here also
// return for a text they cannot read.
uint64_t UnixToFileTime(int64_t pSeconds, int64_t pHundredNs) {
  int64_t value = (pSeconds + 11644473600LL) * 10000000LL + pHundredNs;
  return value > 0 ? static_cast<uint64_t>(value) : 0;
}

// xs:dateTime: the zone when given, else local time; 0 for a text that does not convert.
uint64_t ParseDateISO(const std::string& pText) {
  std::string text = XmlParserTrim(pText);
  tm parts{};
  const char* rest = strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &parts);
  if (!rest) return 0;
  int64_t fraction = 0;
  if (*rest == '.') {
    ++rest;
    int digits = 0;
    while (std::isdigit(static_cast<unsigned char>(*rest))) {
      // The fraction is brought to seven digits, the number of 100 nanosecond steps in a second:
      // ".5" becomes 5000000. Digits after the seventh are passed over but must still be consumed,
      // because the zone is expected right behind them.
      if (digits < 7) fraction = fraction * 10 + (*rest - '0'), ++digits;
      ++rest;
    }
    while (digits++ < 7) fraction *= 10;
  }
  int64_t seconds;
  if (*rest == 'Z' || *rest == '+' || *rest == '-') {
    int offset = 0;
    if (*rest != 'Z') {
      int hours = 0, minutes = 0;
      if (std::sscanf(rest + 1, "%2d:%2d", &hours, &minutes) != 2) return 0;
      // The offset is how far the written time is ahead of UTC, so it is subtracted below: 12:00
      // with "+02:00" gives 7200 seconds and ends as 10:00 UTC.
      offset = (hours * 60 + minutes) * 60 * (*rest == '-' ? -1 : 1);
    }
    seconds = static_cast<int64_t>(timegm(&parts)) - offset;
  } else if (*rest == '\0') {
    // With -1, mktime works out itself whether daylight saving time applied on that date; the zero
    // from the initialisation would claim that it did not.
    parts.tm_isdst = -1;
    seconds = static_cast<int64_t>(mktime(&parts));
  } else {
    return 0;
  }
  return UnixToFileTime(seconds, fraction);
}

// A date and time in the forms the program's locales write; 0 when none fits.
uint64_t ParseLocaleDate(const std::string& pText) {
  // The separators decide the order of day and month: "03.04.2024 10:00:00" is the third of April,
  // "03/04/2024 10:00:00" the fourth of March. The first format that fits wins.
  static const char* const formats[] = {"%Y-%m-%d %H:%M:%S", "%d.%m.%Y %H:%M:%S", "%m/%d/%Y %H:%M:%S", "%Y-%m-%d %H:%M",
                                        "%d.%m.%Y %H:%M",    "%m/%d/%Y %I:%M:%S %p", "%Y-%m-%d",       "%d.%m.%Y"};
  std::string text = XmlParserTrim(pText);
  for (const char* format : formats) {
    tm parts{};
    const char* rest = strptime(text.c_str(), format, &parts);
    // A format has to use up the whole text. "1/2/2024 3:04:05 PM" also begins like the 24 hour
    // form, but the " PM" left over sends it on to the format that reads it.
    if (!rest || *rest != '\0') continue;
    parts.tm_isdst = -1;
    return UnixToFileTime(static_cast<int64_t>(mktime(&parts)), 0);
  }
  return 0;
}

// The first entry of an archive that is not a folder, read as it is inflated.
class TZipEntryStream : public TStream {
public:
  // False when the file is no sound ZIP archive or holds no file entry.
  bool Open(const std::string& pArchive) {
    TKivZipFile archive(pArchive);
    try {
      const std::shared_ptr<const TZipDirectory> directory = archive.GetDirectory();
      for (const TZipDirectoryEntry& entry : directory->Entries)
        if (!entry.Folder && entry.Index >= 0) {
          // Takes the first file entry in directory order; later entries are not looked at. Read
          // uses this stream without checking it, so it may be called only after Open returned
          // true.
          fEntry = archive.OpenStream(entry.Path);
          return fEntry != nullptr;
        }
    } catch (const EOSError&) {
      return false;
    }
    return false;
  }
  int64_t Read(void* pBuffer, int64_t pCount) override {
    try {
      return fEntry->Read(pBuffer, pCount);
    } catch (const EOSError& e) {
      // Errors of the archive are passed on as an input error that names the archive entry as the
      // place of the failure.
      throw EInOutError("Could not read the archive entry: " + e.Message());
    }
  }

private:
  std::unique_ptr<TStream> fEntry;
};

// The sizes of a SizeData element, as a node takes them in (its folder count comes from its
// children).
class TImportedSizes : public TInterfacedObject, public virtual IMetaDataFormatter {
public:
  TImportedSizes(int64_t pSize, int64_t pAllocated, int64_t pFiles, int64_t pCompression)
      : fSize(pSize), fAllocated(pAllocated), fFiles(pFiles), fCompression(pCompression) {}
  std::string GetFormattedString(const TShellColumnId& pColumn) override { return std::to_string(GetPlainValue(pColumn)); }
  // Answers for size, allocated, files and compression state; any other column gives 0, so a
  // folder count asked for here is 0 too.
  int64_t GetPlainValue(const TShellColumnId& pColumn) override {
    if (pColumn == XmlParserVT(V::vt_Size)) return fSize;
    if (pColumn == XmlParserVT(V::vt_Allocated)) return fAllocated;
    if (pColumn == XmlParserVT(V::vt_Files)) return fFiles;
    if (pColumn == TKivColumns::CompressionState()) return fCompression;
    return 0;
  }

private:
  int64_t fSize, fAllocated, fFiles, fCompression;
};

// Columns that ReadFolderValue recognises but does not store, such as the path length or the
// percentage; their text in the report is skipped.
bool IsComputedColumn(V pViewType) {
  switch (pViewType) {
  case V::vt_DirLevel: case V::vt_AverageFileSize: case V::vt_CompressionRate: case V::vt_PathLength:
  case V::vt_PathWithoutName: case V::vt_DisplayPathWithoutName: case V::vt_Percent: case V::vt_Title:
  case V::vt_CurrentDate: case V::vt_Annotation: return true;
  default: return false;
  }
}

// Drops trailing separators of both kinds first, so "/home/user/" gives "user" and not an empty
// name. A path made only of separators gives an empty text.
std::string LastPathPart(std::string pPath) {
  while (!pPath.empty() && (pPath.back() == '/' || pPath.back() == '\\')) pPath.pop_back();
  size_t slash = pPath.find_last_of("/\\");
  return slash == std::string::npos ? pPath : pPath.substr(slash + 1);
}

} // namespace

// ---- TVMXMLParser --------------------------------------------------------------------------

TVMXMLParser::TVMXMLParser() {
  // The callbacks go through the virtual methods, so a derived reader's overrides receive the
  // events. They hold a plain this pointer and are therefore valid only as long as this object
  // lives.
  SetOnCharacters([this](const std::string& pChars) { HandleCharacters(pChars); });
  SetOnStartDocument([this] { HandleStartDocument(); });
  SetOnEndDocument([this] { HandleEndDocument(); });
  SetOnStartElement([this](const std::string&, const std::string&, const std::string& pQName, const TSAXAttributes& pA) {
    StartElement(pQName, pA);
  });
  SetOnEndElement([this](const std::string&, const std::string&, const std::string& pQName) { EndElement(pQName); });
}

TVMXMLParser::~TVMXMLParser() = default;

// Runs the whole document through the callbacks and returns the root they left in fCurrentObject,
// which is null after the reader was terminated. Failures caught here do not reach the caller as
// exceptions but as fLastErrorMessage, which has to be checked beside the result.
Ref<IHierarchicalRoot> TVMXMLParser::Parse(const std::string& pFileName) {
  fXMLFileName = pFileName;
  if (!HasXMLReader()) CreateXMLReader();
  try {
    TZipEntryStream archive;
    // Both conditions are needed: a file that is merely named like an archive but cannot be opened
    // as one is still parsed as plain XML.
    if (XMLScanIsZipFileName(pFileName) && archive.Open(pFileName)) {
      TxmlParserMS::Parse(archive);
    } else {
      TxmlParserMS::Parse(pFileName);
    }
  } catch (const EOleException& e) {
    // A message set during parsing is more exact than the exception that follows it, so it is
    // kept. After the reader was terminated fIgnoreErrors is set, and the aborted parse is not
    // reported as a second error.
    if (!fIgnoreErrors && fLastErrorMessage.empty()) {
      std::string m1 = Format(LoadResString("Could not parse XML file \"%s\""), {fXMLFileName});
      std::string message = LastError().ErrorMessage.empty() ? std::string(e.what()) : LastError().ErrorMessage;
      if (LastError().ErrorCode == xmlErrorNoRootElement)
        fLastErrorMessage = message;
      else
        fLastErrorMessage = Format("%s: %s", {m1, message}) + "\r\n" +
                            Format("%s: %d", {LoadResString("Error Code"), LastError().ErrorCode}) + "\r\n" +
                            Format("%s%d; %s%d", {LoadResString("Line: "), LastError().Line, LoadResString("Column: "),
                                                  LastError().Column});
    }
  }
  ReleaseXMLReader();
  // Well formed XML without any Root element would otherwise come back as a null root with no
  // reason. A cancelled run stays without a message.
  if (!fRootDetected && fLastErrorMessage.empty() && !fCanceledByUser)
    fLastErrorMessage = Format(LoadResString("No report information found in the XML file \"%s\"."), {fXMLFileName});
  return fCurrentObject;
}

// Errors that are not fatal are passed over. Once the run is terminated further errors are ignored
// too, so the first message is the one that stays.
void TVMXMLParser::HandleError(const TXMLError& pError) {
  if (!pError.FatalError || fTerminated) return;
  fLastErrorMessage = Format("%s: %s", {Format(LoadResString("Could not parse XML file \"%s\""), {fXMLFileName}),
                                        pError.ErrorMessage}) +
                      "\r\n" + Format("%s%d; %s%d", {LoadResString("Line: "), pError.Line, LoadResString("Column: "), pError.Column});
  // False keeps this apart from a cancellation by the user, for which ReadRootFromXMLFile returns
  // without showing any message.
  Terminate(false);
}

bool TVMXMLParser::IsTerminated() { return fTerminated; }

void TVMXMLParser::Terminate(bool pCanceledByUser) {
  fTerminated = true;
  fCanceledByUser = pCanceledByUser;
  CloseProgress();
}

void TVMXMLParser::Finish() {
  fTerminated = true;
  CloseProgress();
  fCurrentObject = nullptr;
}

// Closes the progress control only if the flag is set, which StartProgress does when it shows the
// control. Clearing the flag makes repeated calls harmless, as the end of Root, the end of the
// document and Finish may all come here.
void TVMXMLParser::CloseProgress() {
  if (fCloseProgressOnTerminate && fProgressControl) fProgressControl->Close();
  fCloseProgressOnTerminate = false;
}

void TVMXMLParser::HandleCharacters(const std::string& strChars) {
  if (fTerminated) return;
  // Every chunk is kept: the parser may split one text at its entities, and a blank between two
  // of them belongs to the text.
  fCurrentTagContent += strChars;
}

// Text of nothing but white space, such as the indentation between child elements, counts as
// empty. Any other text keeps its outer blanks, because they may belong to a file name.
std::string TVMXMLParser::TagContent() const {
  bool blank = std::all_of(fCurrentTagContent.begin(), fCurrentTagContent.end(),
                           [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
  return blank ? std::string() : DecodeXmlText(fCurrentTagContent);
}

void TVMXMLParser::HandleStartDocument() {
  fInFolderTag = fCanceledByUser = fTerminated = fRootDetected = fVirtualRootDetected = false;
  // A report without an IsFullExport element counts as complete; only an explicit false leads to
  // the warning about limited depth.
  fReportIsFullExport = true;
  fLastErrorMessage.clear();
  fCurrentFolder = nullptr;
  fCurrentTagContent.clear();
  fElementErrors.clear();
  fElementErrorCount = 0;
}

void TVMXMLParser::HandleEndDocument() { CloseProgress(); }

// Counts each failure, but keeps and logs just the first MaxKeptElementErrors, so a badly damaged
// file can flood neither the memory nor the message log. ElementErrorCount may thus be larger than
// the list of texts.
void TVMXMLParser::HandleElementException(const std::string& pMessage) {
  ++fElementErrorCount;
  if (fElementErrors.size() >= MaxKeptElementErrors) return;
  fElementErrors.push_back(pMessage);
  TMessageManager::Write(Format("TVMXMLParser.Parse: \"%s\": %s", {fXMLFileName, pMessage}), TMessageLevel::mlError, "XML");
}

// ---- TVMXMLReader --------------------------------------------------------------------------

struct TVMXMLReader::TPendingValues {
  // Collects name, path, dates and attributes of the open node, so that ApplyPendingValues can
  // hand them over in one assignment.
  Ref<THierarchicalObject> Source = Make<THierarchicalObject>(nullptr);
  bool HasName = false;
};

// Without a control from the caller, the main thread gets one with a modal dialog and any other
// thread gets the plain one from NewProgressControl.
TVMXMLReader::TVMXMLReader(Ref<IScanRoots> pRoots, Ref<IKivProgressControl> pProgressControl)
    : fRoots(std::move(pRoots)) {
  fProgressControl = std::move(pProgressControl);
  if (!fProgressControl)
    fProgressControl = IsMainThread()
                           ? NewProgressControlForUnit(TProgressDialogOptions{TProgressDialogOption::pdModal,
                                                                              TProgressDialogOption::pdAutoTime,
                                                                              TProgressDialogOption::pdNoMinimize},
                                                       {}, nullptr)
                           : NewProgressControl();
}

TVMXMLReader::~TVMXMLReader() { Finish(); }

// The resolved path is used for the progress caption; the parse itself opens the name as it was
// given. If the path cannot be resolved, the given name serves for both.
Ref<IHierarchicalRoot> TVMXMLReader::Parse(const std::string& pFileName) {
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(pFileName, error);
  fFileName = error ? pFileName : canonical.string();
  return TVMXMLParser::Parse(pFileName);
}

Ref<IHierarchicalRoot> TVMXMLReader::ReadRootFromXMLFile(const Ref<IScanRoots>& pRoots, const std::string& pFileName,
                                                         std::string* pErrorMessage, std::string* pLimitedDepthWarning) {
  Ref<TVMXMLReader> reader = Make<TVMXMLReader>(pRoots);
  Ref<IHierarchicalRoot> root = reader->Parse(pFileName);
  if (pErrorMessage) pErrorMessage->clear();
  if (pLimitedDepthWarning) pLimitedDepthWarning->clear();
  // Cancellation is tested before the message, so a user who stopped the import is not shown an
  // error. The caller sees null and, if it passed a string, an empty message.
  if (reader->CanceledByUser()) return nullptr;
  if (!reader->LastErrorMessage().empty()) {
    if (pErrorMessage)
      *pErrorMessage = reader->LastErrorMessage();
    else
      TDialog::ShowError(TDialog::EscapeText(reader->LastErrorMessage()), TKivDialogType::dtError,
                         TKivDialogButtons{TKivDialogButton::dbOk}, TKivDialogResult::drOk);
    return nullptr;
  }
  // Failed elements do not make the import fail: the root is still returned. A caller that passes
  // pErrorMessage gets no notice of them, as that string stays empty in this case.
  if (reader->ElementErrorCount() > 0 && !pErrorMessage) {
    // One notice for the whole file, however many of its elements failed.
    std::string text = Format(LoadResString("%d elements of the XML file \"%s\" could not be read:"),
                              {static_cast<int64_t>(reader->ElementErrorCount()), pFileName});
    for (const std::string& message : reader->ElementErrors()) text += "\r\n" + message;
    if (reader->ElementErrorCount() > reader->ElementErrors().size()) text += "\r\n...";
    TDialog::Show(TDialog::EscapeText(text), TKivDialogType::dtWarning, TKivDialogButtons{TKivDialogButton::dbOk},
                  TKivDialogResult::drOk);
  }
  if (!reader->ReportIsFullExport()) {
    std::string warning =
        Format(LoadResString("The XML file \"%s\" includes information for directories limited to a certain directory level."),
               {pFileName}) +
        "\r\n\r\n" + LoadResString("Only the information of included directories will be shown.");
    if (pLimitedDepthWarning)
      *pLimitedDepthWarning = warning;
    else
      TDialog::Show(TDialog::EscapeText(warning), TKivDialogType::dtWarning, TKivDialogButtons{TKivDialogButton::dbOk},
                    TKivDialogResult::drOk);
  }
  return root;
}

// Takes one or more file names separated by semicolons; a name that itself holds a semicolon must
// stand in double quotes. The callback is called once for every name that is not blank, with a
// null root when the file could not be read.
void TVMXMLReader::LoadFromFile(const std::string& pPath, const Ref<IScanRoots>& pRoots,
                                const TFileLoadedEvent& pOnLoaded) {
  if (IsMainThread()) {
    // The call queues itself and returns at once, so the files are not yet loaded when the caller
    // goes on. The arguments are captured by value because they must outlive this call. The queued
    // run has to take place off the main thread, or it would only queue itself again.
    TDelayedProcedure::CreateAndQueue([pPath, pRoots, pOnLoaded] { LoadFromFile(pPath, pRoots, pOnLoaded); }, 0, true,
                                      nullptr);
    return;
  }
  for (const std::string& name : ParseDelimitedText(pPath, U';', U'"')) {
    if (name.find_first_not_of(" \t") == std::string::npos) continue;
    Ref<IHierarchicalRoot> root = ReadRootFromXMLFile(pRoots, name);
    if (pOnLoaded) pOnLoaded(name, root);
  }
}

// Besides the own flag, a cancellation requested on the root being filled counts. StartElement and
// EndElement ask this first, so the rest of the document then passes without effect.
bool TVMXMLReader::IsTerminated() {
  if (fTerminated) return true;
  if (Ref<ICancellationIndicator> indicator = Query<ICancellationIndicator>(fCurrentObject))
    return indicator->IsCancellationRequested();
  return false;
}

// Ends the run early and gives up the root, so Parse returns null. It can be called in the middle
// of an element, which is why callers must expect fCurrentObject to be null afterwards.
void TVMXMLReader::Terminate(bool pCanceledByUser) {
  TVMXMLParser::Terminate(pCanceledByUser);
  fIgnoreErrors = true;
  // Has to come before fCurrentObject is cleared, because SetRootValue writes nothing without a
  // root.
  SetRootValue("Terminated", "");
  fCurrentObject = nullptr;
  fOnBeforeFolderRead = nullptr;
  fPatternsToRoot = false;
}

void TVMXMLReader::Finish() {
  TVMXMLParser::Finish();
  fOnBeforeFolderRead = nullptr;
  fPatternsToRoot = false;
}

void TVMXMLReader::HandleStartDocument() {
  TVMXMLParser::HandleStartDocument();
  fTopFiles = nullptr;
  // A Folder element counts as a child until AddRoot has made a root; AddRoot then turns this off
  // for the one element that describes the root folder itself.
  fNeedToAddFolder = true;
  fXMLReportDate = 0;
  fPending.reset();
  fCurrentPatterns = nullptr;
  fCurrentPathPatterns.reset();
  fPathLengths.clear();
  fRootPathLength = 0;
  fPathBytes = fPathTextBytes = 0;
}

// Handles what is known from the opening tag and its attributes. The order of the tests matters:
// values of the open folder are tried first, and only what they do not claim is read as structure
// or as part of the root.
void TVMXMLReader::StartElement(const std::string& pName, const TSAXAttributes& pAttributes) {
  if (IsTerminated()) return;
  fCurrentTagContent.clear();
  try {
    // The first distribution of a root also defines its age classes, which are given to the root
    // before any figures are added. There is no return here: the same element is then read again
    // below as the open folder's own distribution.
    if (SameName(pName, "FileAgeDistribution") && !fFileAges && fCurrentObject) {
      fFileAges = TFileAges::CreateFromXML(ToPairs(pAttributes));
      if (Ref<IFileAgeProvider> provider = Query<IFileAgeProvider>(fCurrentObject)) provider->SetFileAges(fFileAges);
    }
    if (fCurrentFolder && ReadFolderStartValue(pName, pAttributes)) return;
    if (SameName(pName, "Folder")) {
      if (fNeedToAddFolder) {
        AddFolder(pAttributes);
      } else {
        // This is the Folder element of the root itself. Its node already exists as
        // fCurrentFolder, so no child is made and only the flag is set back; the next Folder is a
        // real child.
        fNeedToAddFolder = true;
        fInFolderTag = false;
      }
      // After a child was added fCurrentFolder is that child, so this applies to the root's own
      // Folder element: the root stops initializing once its tree begins. The test for
      // fCurrentObject also covers a cancellation inside AddFolder, which clears it.
      if (fCurrentFolder && fCurrentFolder->GetFolderState().Contains(F::fsIsRoot) && fCurrentObject &&
          fCurrentObject->GetState().Contains(TRootState::rsInitializing))
        ChangeRootState(*fCurrentObject, {}, {TRootState::rsInitializing});
    } else if (SameName(pName, "TExtensionSizeArray") || SameName(pName, "TUserSizeArray")) {
      if (!fCurrentFolder)
        throw EUnknownValueException(Format(LoadResString("Folder not Assigned at begin of '%s' Node"), {pName}));
      Ref<IDistributionProvider> provider = QueryObject<IDistributionProvider>(fCurrentFolder);
      fCurrentSizeArray = !provider ? nullptr
                          : SameName(pName, "TUserSizeArray") ? provider->GetUserSizeArray()
                                                               : provider->GetExtensionSizeArray();
    } else if (SameName(pName, "ExcludePatterns") || SameName(pName, "IncludePatterns")) {
      fCurrentPathPatterns = std::make_unique<std::vector<std::string>>();
    } else if (SameName(pName, "TPatternList")) {
      bool matchesAll = false;
      TryBool(XmlParserAttribute(pAttributes, "EmptyPatternListMatchesAll", "0"), matchesAll);
      fCurrentPatterns = Make<TPatternList>(matchesAll, TPatternType::ptyInclude, false);
    } else if (SameName(pName, "Pattern") && fCurrentPatterns) {
      // An element counts as part of a pattern list only while one is open. The texts inside
      // ExcludePatterns and IncludePatterns use the same tag name, apart from case, and are taken
      // at their end tag instead.
      if (Ref<TCustomPattern> pattern = TCustomPattern::CreateForXML(ToPairs(pAttributes)))
        fCurrentPatterns->Add(Ref<IPattern>(pattern));
    } else if (SameName(pName, "Root")) {
      // A Root without a type, or with the type "TRoot", is treated as a file system root.
      std::string type = XmlParserAttribute(pAttributes, "Type", "TFileSystemRoot");
      if (SameName(type, "TRoot")) type = "TFileSystemRoot";
      DetectRootType(type);
      // Only the header of a grouping root may have an empty Path; for other roots EndElement ends
      // the import with an error.
      fInVirtualRootHeader = SameName(type, "TVirtualRoot");
      fRootDetected = true;
    } else if (SameName(pName, "TTopSizeFileList")) {
      BeginTopFiles(pAttributes);
    } else if (SameName(pName, "TopFile")) {
      AddTopFile(pAttributes);
    } else if (SameName(pName, "DoCreateFileAges")) {
      // An element without attributes means date type 1, and so does one that lacks just this
      // attribute. A value that is no number raises and is reported as a failed element.
      int64_t dateType = pAttributes.GetLength() == 0
                             ? 1
                             : Int64OrRaise(XmlParserAttribute(pAttributes, "FileAgesDateType", "1"));
      if (fCurrentObject) {
        SetRootColumn(XmlParserRootInfo(104), TVariant(static_cast<long long>(dateType)));
        fCurrentFolder = fCurrentObject->GetHierarchicalObject();
      }
    } else if (SameName(pName, "Item") && fCurrentSizeArray) {
      std::string name;
      if (!pAttributes.TryGetValueFromQName("name", name)) return;
      Ref<TSizeData> sizes = Make<TSizeData>();
      sizes->ReadFromXML(ToPairs(pAttributes));
      // Tested before the array is touched, so a refused item adds nothing to the totals.
      if (sizes->GetSize() < 0 || sizes->GetAllocated() < 0 || sizes->GetFiles() < 0)
        throw EConvertError(Format("Item \"%s\": a count or size below zero was left out", {DecodeXmlText(name)}));
      Ref<IBasicSizeData> entry = fCurrentSizeArray->GetItem(name);
      if (entry) entry->AddSizes(sizes);
    }
  } catch (const Exception& e) {
    // An error costs only the element that raised it; the parser goes on with the next one.
    HandleElementException(e.Message());
  } catch (const std::exception& e) {
    HandleElementException(e.what());
  }
}

// Reads elements that carry their data in attributes and belong to the open folder. True means the
// element is dealt with, even when the node had no place for the value, so StartElement must not
// interpret it again.
bool TVMXMLReader::ReadFolderStartValue(const std::string& pName, const TSAXAttributes& pAttributes) {
  if (SameName(pName, "LastAccessDate") || SameName(pName, "LastChangeDate") || SameName(pName, "CreationDate")) {
    if (!fPending) fPending = std::make_unique<TPendingValues>();
    V column = SameName(pName, "LastAccessDate")   ? V::vt_LastAccess
               : SameName(pName, "LastChangeDate") ? V::vt_LastChange
                                                   : V::vt_CreationDate;
    fPending->Source->SetValue(XmlParserVT(column), TVariant::FileTime(XmlParserFileTimeOf(pAttributes, "Low", "High")));
    return true;
  }
  if (SameName(pName, "SizeData")) {
    // Name, path, dates and attributes read so far go into the node first; the sizes are added to
    // it afterwards.
    ApplyPendingValues();
    // A count or size below zero is no total: it is reported and left out.
    auto amount = [&](std::string_view pAttribute) {
      // Missing or unreadable text counts as 0 without a report, while "-5" is reported and then
      // counted as 0. The other amounts of the element are still used.
      int64_t value = Int64Or(XmlParserAttribute(pAttributes, pAttribute), 0);
      if (value >= 0) return value;
      HandleElementException(Format("SizeData: %s=\"%d\" is below zero and was left out", {std::string(pAttribute), value}));
      return int64_t{0};
    };
    int64_t size = amount("Size"), allocated = amount("Allocated"), files = amount("Files");
    // A file holds its own two sizes; there is nothing to add them to.
    if (fCurrentFolder->GetHierarchicalObjectType() == H::htFile) {
      if (Ref<IViewTypeSetter> setter = QueryObject<IViewTypeSetter>(fCurrentFolder)) {
        setter->SetValue(XmlParserVT(V::vt_Size), TVariant(static_cast<long long>(size)));
        setter->SetValue(XmlParserVT(V::vt_Allocated), TVariant(static_cast<long long>(allocated)));
      }
      return true;
    }
    // The folder count is not taken from the report: it grows from the children, through
    // CreateChild and FinishFolder.
    fCurrentFolder->AddSizes(Make<TImportedSizes>(size, allocated, files, Int64Or(XmlParserAttribute(pAttributes, "Compression"), 0)),
                             TMetaDataArray{XmlParserVT(V::vt_Folders)});
    return true;
  }
  if (SameName(pName, "FileAgeDistribution")) {
    Ref<IDistributionProvider> provider = QueryObject<IDistributionProvider>(fCurrentFolder);
    Ref<IFileAgeDistribution> distribution = provider ? provider->GetFileAgeDistribution(nullptr, TDateType::dtNone) : nullptr;
    if (distribution) {
      // A leaf may carry more than one: they add up like the size arrays.
      Ref<TFileAgeDistribution> read = TFileAgeDistribution::CreateFromXML(distribution->GetFileAges(), ToPairs(pAttributes));
      distribution->AddDistribution(Ref<IFileAgeDistribution>(read));
    }
    return true;
  }
  return false;
}

// Writes the collected values into the open node and does nothing when there are none. It may be
// called several times for one node, since values that arrive later start a new collection.
void TVMXMLReader::ApplyPendingValues() {
  if (!fPending || !fCurrentFolder) return;
  // Taking the collection out of the member first ensures that it is applied once, even if the
  // assignment raises.
  std::unique_ptr<TPendingValues> pending = std::move(fPending);
  // A file without the attribute column keeps the node's own (a folder keeps its folder bit).
  if (pending->Source->GetAttributes().IsUnset())
    pending->Source->SetValue(XmlParserVT(V::vt_Attributes), TVariant(static_cast<long long>(fCurrentFolder->GetAttributes().Value)));
  fCurrentFolder->AssignFrom(Ref<IHierarchicalBase>(pending->Source));
}

// Opens a node for a Folder element below the root. The real creation is done by
// fOnBeforeFolderRead, which AddRoot sets; without a root no node appears.
void TVMXMLReader::AddFolder(const TSAXAttributes& pAttributes) {
  // The open node is about to become the parent. CreateChild replaces fPending, so values of the
  // parent that were not yet applied would be lost.
  ApplyPendingValues();
  // IsFilesNode is decisive: with "1" the node is a collection of files, whatever IsFile says.
  // Without it, a node becomes a file if IsFile is set or if its parent is such a collection, and
  // otherwise a folder.
  H type = BoolOrRaise(XmlParserAttribute(pAttributes, "IsFilesNode", "0")) ? H::htFileCollection : H::htFolder;
  // The entries of a "[Files]" node are files, and so is what a file marks as one.
  if (type == H::htFolder &&
      (BoolOrRaise(XmlParserAttribute(pAttributes, "IsFile", "0")) ||
       (fCurrentFolder && fCurrentFolder->GetHierarchicalObjectType() == H::htFileCollection)))
    type = H::htFile;
  std::string path = XmlParserAttribute(pAttributes, "fullpath");
  if (type == H::htFolder && fProgressControl) {
    // Cancellation is looked at and progress counted per folder, not for files or file
    // collections. After Terminate the root is gone, so no node may be created.
    if (fProgressControl->IsCancellationRequested()) {
      Terminate(true);
      return;
    }
    fProgressControl->StepIt(1, {}, {});
  }
  // A node's statistics come from its child folders, but a node of files keeps its own.
  if (fInFolderTag && type != H::htFile)
    if (Ref<IDistributionProvider> provider = QueryObject<IDistributionProvider>(fCurrentFolder)) {
      // A folder's statistics are rebuilt from its children.
      if (Ref<ICustomAssocSizeArray> a = provider->GetExtensionSizeArray()) a->Clear();
      if (Ref<ICustomAssocSizeArray> a = provider->GetUserSizeArray()) a->Clear();
    }
  if (fOnBeforeFolderRead) fOnBeforeFolderRead(fCurrentFolder, path, type);
  // True from an opening tag until the next closing one, so the clearing above happens for the
  // first child only. When the second child of a folder opens, the flag is false and the figures
  // merged from the first child stay.
  fInFolderTag = true;
}

// Makes the child of the open node and, through the reference, puts it in the place of pFolder, so
// the elements that follow fill the child. A missing parent raises before anything is changed.
void TVMXMLReader::CreateChild(Ref<IHierarchicalElement>& pFolder, const std::string& pFolderPath, H pObjectType) {
  Ref<IFolderData> parent = Query<IFolderData>(pFolder);
  if (!parent) throw EUnknownValueException(Format(LoadResString("Folder not Assigned at begin of '%s' Node"), {"Folder"}));
  Ref<IFolderData> child = TCustomFolderData::CreateChild(nullptr, fCurrentObject.Get(), pObjectType, nullptr);
  child->ChangeFolderStatesInterlocked(GetNewFolderStates(), {});
  // Counted in the parent only; the parent gets the child's own folder count when the child is
  // complete (FinishFolder), so that a deep file does not walk every ancestor for every folder.
  if (auto* node = dynamic_cast<TCustomFolderData*>(parent.Get())) {
    child->SetParentFolder(parent, false);
    node->AddChildLocally(child);
  } else {
    child->SetParentFolder(parent, true);
  }
  // The new node starts with the length of its parent's path. For a file collection this is final,
  // as it adds no part to the path; for other nodes CountPathOfNewFolder below replaces it.
  const size_t parentLength = fPathLengths.empty() ? fRootPathLength : fPathLengths.back();
  fPathLengths.push_back(parentLength);
  fPathBytes += parentLength;
  fPathTextBytes += pFolderPath.size();
  fPending = std::make_unique<TPendingValues>();
  if (!pFolderPath.empty()) fPending->Source->SetValue(XmlParserVT(V::vt_FullPath), TVariant(pFolderPath));
  if (pObjectType != H::htFileCollection) {
    fPending->Source->SetName(LastPathPart(pFolderPath));
    fPending->HasName = true;
  }
  pFolder = child;
  // Must follow the change of pFolder, because the method looks at fCurrentFolder, which is
  // already the new node here.
  if (pObjectType != H::htFileCollection) CountPathOfNewFolder(LastPathPart(pFolderPath).size());
}

// Sets the path length of the open node and keeps the running total over the nodes read so far.
// Under the root "/data", whose length counts as 6 with the separator, a folder "a" gets 6 + 1 + 1
// = 8.
void TVMXMLReader::CountPathOfNewFolder(size_t pNameLength) {
  if (fPathLengths.empty() || !fCurrentFolder || fCurrentFolder->GetFolderState().Contains(F::fsIsRoot)) return;
  const size_t parentLength = fPathLengths.size() > 1 ? fPathLengths[fPathLengths.size() - 2] : fRootPathLength;
  // The old length is taken out before the new one is added, as this runs again when a Name
  // element corrects the name. If "a" becomes "abc", 8 turns into 10 and the total grows by 2.
  fPathBytes -= fPathLengths.back();
  fPathLengths.back() = parentLength + pNameLength + 1;
  fPathBytes += fPathLengths.back();
  // Nested folders without a fullpath cost little text, but their paths grow with the square of
  // the depth: one letter names nested about 16,400 deep add up to some 268 million bytes. Paths
  // written in the file raise the limit by their own length, so a large but ordinary report is not
  // stopped.
  if (fPathBytes > fPathTextBytes + MaxUnwrittenPathBytes && !IsTerminated()) {
    fLastErrorMessage = Format(LoadResString("The XML file \"%s\" nests its folders deeper than their paths can be "
                                             "written: they would take more than %s."),
                               {fXMLFileName, std::to_string((fPathTextBytes + MaxUnwrittenPathBytes) >> 20) + " MB"});
    Terminate(false);
  }
}

// The scanning state lasts until FinishFolder removes it; the import mark is not removed here.
TFolderStates TVMXMLReader::GetNewFolderStates() { return {F::fsScanning, F::fsIsXMLImport}; }

// Handles elements whose value is their text, and closes folders, lists and roots. As in
// StartElement, the open folder is asked first and the root last.
void TVMXMLReader::EndElement(const std::string& pName) {
  if (IsTerminated()) {
    fCurrentTagContent.clear();
    return;
  }
  // Taken over and cleared before anything else, so that neither an early return nor an exception
  // leaves this text to be joined with that of the next element.
  std::string text = TagContent();
  fCurrentTagContent.clear();
  try {
    if (fCurrentFolder && ReadFolderValue(pName, text)) return;
    if (SameName(pName, "Path")) {
      if (fRootDetected && text.empty() && !fInVirtualRootHeader) {
        // Without a path there is no root to fill; an empty message would read as "cancelled".
        fLastErrorMessage = Format(LoadResString("The XML file \"%s\" does not name the scanned path."), {fXMLFileName});
        Terminate(false);
      } else if (fRootDetected) {
        // AddRoot has no parameter and reads the path from this member, so the text is put back
        // for the call.
        fCurrentTagContent = text;
        AddRoot();
        fCurrentTagContent.clear();
      }
    } else if (SameName(pName, "Folder")) {
      // An end tag with no open node is an error of this element, not of the whole file.
      if (!fCurrentFolder)
        throw EUnknownValueException(Format(LoadResString("Folder not Assigned at end of '%s' Node"), {"Folder"}));
      FinishFolder();
    } else if (SameName(pName, "pattern") && fCurrentPathPatterns) {
      fCurrentPathPatterns->push_back(text);
    } else if ((SameName(pName, "ExcludePatterns") || SameName(pName, "IncludePatterns")) && fCurrentPathPatterns) {
      std::unique_ptr<std::vector<std::string>> texts = std::move(fCurrentPathPatterns);
      bool exclude = SameName(pName, "ExcludePatterns");
      Ref<TPatternList> list = TPatternList::CreateFor(exclude ? std::vector<std::string>{} : *texts,
                                                       exclude ? *texts : std::vector<std::string>{});
      // Patterns are passed on only after a root was created; lists that come earlier are read and
      // dropped.
      if (fPatternsToRoot) PatternsRead(Ref<IPatterns>(list));
    } else if (SameName(pName, "TPatternList")) {
      Ref<IPatterns> patterns = std::move(fCurrentPatterns);
      if (patterns && fPatternsToRoot) PatternsRead(patterns);
    } else if (SameName(pName, "TPatternList") || SameName(pName, "IncludePatterns") ||
               SameName(pName, "ExcludePatterns") || SameName(pName, "pattern") || SameName(pName, "Pattern")) {
    } else if (SameName(pName, "IsFullExport")) {
      bool value;
      // A text that is no Boolean counts as a full export, like a missing element.
      fReportIsFullExport = TryBool(text, value) ? value : true;
    } else if (SameName(pName, "FoldersCount")) {
      // The smallest value marks a count not yet read, so only the first FoldersCount starts the
      // progress display. An unreadable one is stored as -1, which makes StartProgress ask the
      // folder itself.
      if (fFoldersCount == std::numeric_limits<int64_t>::min()) {
        fFoldersCount = Int64Or(text, -1);
        StartProgress();
      }
    } else if (SameName(pName, "Date") || SameName(pName, "DateISO")) {
      ReadReportDate(pName, text);
    } else if (SameName(pName, "Root")) {
      SetRootValue("Root", "");
      FinishRoot();
      CloseProgress();
    } else if (SameName(pName, "Title")) {
      SetRootValue("Title", XMLScanHTMLDecode(text));
    } else if (SameName(pName, "Version")) {
      // Only the part before the first blank is the version number: "9.0.2 x" is parsed as
      // "9.0.2". It has to be known before Path ends, as it decides how the path is decoded.
      fLastSeenVersion = TVersion::Parse(text.substr(0, text.find(' ')));
    } else if (SameName(pName, "TExtensionSizeArray") || SameName(pName, "TUserSizeArray")) {
      // Items outside an open array are ignored from here on.
      fCurrentSizeArray = nullptr;
    } else if (!SameName(pName, "Item") && !SameName(pName, "TopFile") && !SameName(pName, "TTopSizeFileList")) {
      // Tags not handled above are offered to the root, which stores unknown names as attributes.
      SetRootValue(pName, text);
    }
  } catch (const Exception& e) {
    HandleElementException(e.Message());
  } catch (const std::exception& e) {
    HandleElementException(e.what());
  }
}

// Reads the text elements of the open folder. False means the tag is no folder value and
// EndElement goes on with it; true is also returned for values that are deliberately dropped.
bool TVMXMLReader::ReadFolderValue(const std::string& pTagName, const std::string& pText) {
  if (SameName(pTagName, "Attributes")) {
    int64_t value = Int64Or(pText, 0);
    // Converted directly, -1 would set all 32 attribute bits. It is stored as the top bit alone
    // instead.
    uint32_t word = value == -1 ? 0x80000000u : static_cast<uint32_t>(value);
    // The folder bit is added whatever the report says, so a folder with missing or wrong
    // attributes is still recognised as one.
    if (fCurrentFolder->GetHierarchicalObjectType() == H::htFolder) word |= 0x10;
    if (!fPending) fPending = std::make_unique<TPendingValues>();
    fPending->Source->SetValue(XmlParserVT(V::vt_Attributes), TVariant(static_cast<long long>(word)));
    return true;
  }
  if (SameName(pTagName, XMLScanErrorCodeTag)) {
    int64_t code = Int64OrRaise(pText);
    if (code != 0)
      if (Ref<IViewTypeSetter> setter = QueryObject<IViewTypeSetter>(fCurrentFolder))
        setter->SetValue(XmlParserVT(V::vt_ErrorCode), TVariant(static_cast<long long>(code)));
    return true;
  }
  if (SameName(pTagName, "FolderState")) {
    // Only the mark for long paths is taken from the saved state; the other bits are ignored,
    // since the import sets the node's states itself.
    int64_t bits = Int64OrRaise(pText);
    if (bits & (1 << static_cast<int>(F::fsContainsLongPaths)))
      fCurrentFolder->ChangeFolderStatesInterlocked({F::fsContainsLongPaths}, {});
    return true;
  }
  TShellColumnId column;
  if (!TColumn::GetViewTypeByXMLTagName(pTagName, column)) return false;
  V viewType = static_cast<V>(column.PropertyId);
  // Claimed but not stored. Returning false would let the text end up as an attribute of the root.
  if (IsComputedColumn(viewType)) return true;
  if (viewType == V::vt_Name) {
    if (!fPending) fPending = std::make_unique<TPendingValues>();
    // An empty name does not overwrite the one CreateChild took from the path.
    if (!pText.empty()) {
      fPending->Source->SetName(pText);
      if (fCurrentFolder->GetHierarchicalObjectType() == H::htFolder) CountPathOfNewFolder(pText.size());
    }
    fPending->HasName = fPending->HasName || !pText.empty();
    return true;
  }
  // The text goes in as it is, together with its column; a node without the setter interface is
  // written directly.
  if (Ref<IViewTypeSetter> setter = QueryObject<IViewTypeSetter>(fCurrentFolder)) setter->SetValue(column, TVariant(pText));
  else if (auto* object = dynamic_cast<TBaseHierarchicalObject*>(fCurrentFolder.Get())) object->SetValue(column, TVariant(pText));
  return true;
}

// Completes the open node, merges it into its parent and makes the parent the open node again.
// Children close before their parents, so the figures passed upward here are already complete.
void TVMXMLReader::FinishFolder() {
  ApplyPendingValues();
  Ref<IFolderData> folder = Query<IFolderData>(fCurrentFolder);
  Ref<IFolderData> parent = folder ? folder->GetParentFolder() : nullptr;
  if (auto* node = dynamic_cast<TCustomFolderData*>(parent.Get());
      node && folder->GetHierarchicalObjectType() == H::htFolder &&
      !(fCurrentObject && fCurrentObject->GetState().Contains(TRootState::rsImported)))
    node->AddFoldersLocally(folder->GetPlainValue(XmlParserVT(V::vt_Folders)));
  if (parent) {
    Ref<IDistributionProvider> mine = QueryObject<IDistributionProvider>(fCurrentFolder);
    Ref<IDistributionProvider> theirs = QueryObject<IDistributionProvider>(parent);
    if (mine && theirs) {
      // This adds the child's figures to arrays that AddFolder emptied when the first child was
      // opened, so the parent's own written figures are not counted twice.
      Ref<ICustomAssocSizeArray> from = mine->GetExtensionSizeArray(), to = theirs->GetExtensionSizeArray();
      if (from && to) to->AddArray(from);
      from = mine->GetUserSizeArray();
      to = theirs->GetUserSizeArray();
      if (from && to) to->AddArray(from);
      Ref<IFileAgeDistribution> own = mine->GetFileAgeDistribution(nullptr, TDateType::dtNone);
      Ref<IFileAgeDistribution> above = theirs->GetFileAgeDistribution(nullptr, TDateType::dtNone);
      if (own && above) above->AddDistribution(own);
    }
  }
  fCurrentFolder->ChangeFolderStatesInterlocked({}, {F::fsScanning});
  // The root has no entry in this list, as AddRoot empties it and CreateChild adds one per child.
  // So only nodes with a parent remove one.
  if (parent && !fPathLengths.empty()) fPathLengths.pop_back();
  // Null after the root folder itself; folder values are then no longer looked for until the next
  // root.
  fCurrentFolder = parent;
  fInFolderTag = false;
}

// Creates the root for the path in fCurrentTagContent and prepares the reader for its tree. An
// empty path, as a grouping root may have, changes nothing.
void TVMXMLReader::AddRoot() {
  if (fCurrentTagContent.empty()) return;
  if (!IsMainThread()) {
    // The root is made on the main thread. Parsing may go on only after that, because EndElement
    // clears the path text right after the call and the next elements need the new root.
    TMainThreadQueue::Synchronize([this] { AddRoot(); });
    return;
  }
  std::string path = fCurrentTagContent;
  ShowProgressCaption(path);
  path = DecodedRootPath(path);
  fCurrentObject = fRoots ? fRoots->CreateRootIfNotExists(BuildProtocolString(path), true) : nullptr;
  if (!fCurrentObject) throw EInvalidOperation("The scan root \"" + path + "\" could not be created");
  if (Ref<IVastmereRoot> root = Query<IVastmereRoot>(fCurrentObject)) root->SetAttributeValue("IsPreviousState", TVariant(true));
  // The date must have been read before Path; otherwise 0 is written here and not corrected later.
  SetRootColumn(XmlParserRootInfo(5), TVariant::FileTime(fXMLReportDate));
  ChangeRootState(*fCurrentObject, {TRootState::rsScanning}, {});
  fCurrentFolder = fCurrentObject->GetHierarchicalObject();
  fPathLengths.clear();
  // The one added is the separator between the root path and the first folder name.
  fRootPathLength = path.size() + 1;
  // The root folder is filled like a scanned one: no "[Files]" node appears while it is.
  if (fCurrentFolder) fCurrentFolder->ChangeFolderStatesInterlocked({F::fsScanning}, {});
  fRootDetected = true;
  // Lets the next distribution define the age classes anew, so several roots in one file do not
  // share those of the first.
  fFileAges = nullptr;
  fOnBeforeFolderRead = [this](Ref<IHierarchicalElement>& pFolder, const std::string& pPath, H pType) {
    CreateChild(pFolder, pPath, pType);
  };
  fPatternsToRoot = true;
  // The next Folder element describes this root and must not create a child.
  fNeedToAddFolder = false;
}

bool TVMXMLReader::SameTagName(std::string_view pName, std::string_view pOther) { return SameName(pName, pOther); }

bool TVMXMLReader::TryReadBoolean(std::string_view pText, bool& pValue) { return TryBool(pText, pValue); }

// Paths are HTML decoded only for reports of version 9.0.2 or later. For older reports, and for
// those with no valid version before the path, the text is taken literally, so a folder really
// named "a&amp;b" keeps its name.
std::string TVMXMLReader::DecodedRootPath(const std::string& pText) const {
  if (fLastSeenVersion.IsValid() && fLastSeenVersion >= TVersion::Create(9, 0, 2, 0)) return XMLScanHTMLDecode(pText);
  return pText;
}

void TVMXMLReader::PatternsRead(const Ref<IPatterns>& pPatterns) {
  if (!pPatterns || !fCurrentObject) return;
  if (Ref<IPatterns> filter = Query<IPatterns>(fCurrentObject)) filter->AddRange(pPatterns, false);
}

// Moves the root from scanning to finished and decides whether it counts as live, meaning that its
// path exists on this machine now.
void TVMXMLReader::FinishRoot() {
  if (!fCurrentObject) return;
  TRootStates states = fCurrentObject->GetState();
  states = states + TRootStates{TRootState::rsScanFinished};
  states = states - TRootStates{TRootState::rsScanning};
  // Only a local path is looked at (one stat, no waiting): a share, a remote source or a disk
  // image named by the file is never reached out to.
  std::string path = fCurrentObject->GetPath();
  // The prefix is 7 characters long and has to go before the test for a leading slash:
  // "dsmxml:/data" is looked up as "/data".
  if (path.rfind("dsmxml:", 0) == 0) path.erase(0, 7);
  std::error_code error;
  // "/data" is tested on the disk, while "//server/share" and "C:\\data" fail the text tests, and
  // the short circuit keeps them from reaching the file system. An error of the lookup counts as
  // not reachable.
  bool reachable = !path.empty() && path[0] == '/' && path.rfind("//", 0) != 0 && std::filesystem::exists(path, error);
  states = reachable ? states + TRootStates{TRootState::rsLive} : states - TRootStates{TRootState::rsLive};
  fCurrentObject->SetState(states);
}

void TVMXMLReader::SetRootColumn(const TMetaData& pColumn, const TVariant& pValue) {
  if (!fCurrentObject) return;
  if (Ref<IViewTypeSetter> setter = Query<IViewTypeSetter>(fCurrentObject)) setter->SetValue(pColumn, pValue);
}

// Sorts a header value into its root column, and stores unknown names as attributes of the root.
// Does nothing without a root, so values standing before Path are dropped. Byte counts that are no
// numbers raise, which the caller reports as a failed element.
void TVMXMLReader::SetRootValue(const std::string& pName, const std::string& pValue) {
  if (!fCurrentObject) return;
  if (SameName(pName, "FileAgesDateType")) {
    SetRootColumn(XmlParserRootInfo(104), TVariant(pValue));
  } else if (SameName(pName, "BytesPerCluster")) {
    SetRootColumn(XmlParserRootInfo(1), TVariant(static_cast<long long>(Int64OrRaise(pValue))));
  } else if (SameName(pName, "TotalBytesOnDrive") || SameName(pName, "UsedBytesOnDrive")) {
    SetRootColumn(XmlParserVolumeInfo(3), TVariant(static_cast<long long>(Int64OrRaise(pValue))));
  } else if (SameName(pName, "FreeBytesOnDrive")) {
    SetRootColumn(XmlParserVolumeInfo(2), TVariant(static_cast<long long>(Int64OrRaise(pValue))));
  } else if (SameName(pName, "ExcludedObjects")) {
    SetRootColumn(XmlParserRootInfo(102), TVariant(static_cast<long long>(static_cast<int32_t>(Int64Or(pValue, 0)))));
  } else if (SameName(pName, "Title")) {
    SetRootColumn(XmlParserVT(V::vt_Title), TVariant(pValue));
  } else if (Ref<IVastmereRoot> root = Query<IVastmereRoot>(fCurrentObject)) {
    root->SetAttributeValue(pName, TVariant(pValue));
  }
}

// Both forms write the same member, so if a report has Date and DateISO, the one that comes last
// counts.
void TVMXMLReader::ReadReportDate(const std::string& pName, const std::string& pText) {
  fXMLReportDate = SameName(pName, "Date") ? ParseLocaleDate(pText) : ParseDateISO(pText);
}

// Concerns grouped reports only. It changes the program's global options, so the grouping stays
// switched on after the import.
void TVMXMLReader::DetectRootType(const std::string& pTypeName) {
  if (!SameName(pTypeName, "TVirtualRoot")) return;
  fVirtualRootDetected = true;
  // The grouped scans are shown grouped again.
  if (auto* options = dynamic_cast<TKIVVedoZaredGlobalOptions*>(TKivGlobalOptions::Instance().Get()))
    options->SetGroupScans(true);
}

void TVMXMLReader::BeginTopFiles(const TSAXAttributes&) { fTopFiles = XMLScanTopSizeList(fCurrentObject); }

// Adds one entry to the list of largest files. Entries are skipped when there is no root or list,
// and when the size is missing, zero or negative.
void TVMXMLReader::AddTopFile(const TSAXAttributes& pAttributes) {
  if (!fCurrentObject || !fTopFiles) return;
  int64_t size;
  std::string text;
  if (pAttributes.TryGetValueFromQName("Size", text)) {
    size = Int64Or(text, 0);
  } else {
    // Without a Size attribute the size comes in two halves: SizeHigh "1" with SizeLow "0" is
    // 4294967296 bytes.
    size = static_cast<int64_t>((static_cast<uint64_t>(Low32(pAttributes, "SizeHigh")) << 32) | Low32(pAttributes, "SizeLow"));
  }
  if (size <= 0) return;
  // A missing allocated size is taken to be the file size, while an unreadable one counts as 0.
  int64_t allocated = pAttributes.TryGetValueFromQName("Allocated", text) ? Int64Or(text, 0) : size;
  int64_t attributes = Int64Or(XmlParserAttribute(pAttributes, "FileAttributes"), 0);
  uint32_t word = attributes == -1 ? 0x80000000u : static_cast<uint32_t>(attributes);
  Ref<THierarchicalObject> file = Make<THierarchicalObject>(fCurrentObject.Get());
  file->SetValue(XmlParserVT(V::vt_Name), TVariant(XmlParserAttribute(pAttributes, "name")));
  std::string folder = XmlParserAttribute(pAttributes, "Path");
  if (!folder.empty()) file->SetValue(XmlParserVT(V::vt_PathWithoutName), TVariant(folder));
  file->SetValue(XmlParserVT(V::vt_Size), TVariant(static_cast<long long>(size)));
  file->SetValue(XmlParserVT(V::vt_Allocated), TVariant(static_cast<long long>(allocated)));
  file->SetValue(XmlParserVT(V::vt_Attributes), TVariant(static_cast<long long>(word)));
  file->SetValue(XmlParserVT(V::vt_LastChange), TVariant::FileTime(XmlParserFileTimeOf(pAttributes, "LastChangeLow", "LastChangeHigh")));
  file->SetValue(XmlParserVT(V::vt_LastAccess), TVariant::FileTime(XmlParserFileTimeOf(pAttributes, "LastAccessLow", "LastAccessHigh")));
  // Unlike the two dates above, this one is a single number and not two halves; anything not above
  // zero becomes 0.
  int64_t creation = Int64Or(XmlParserAttribute(pAttributes, "CreationDate"), 0);
  file->SetValue(XmlParserVT(V::vt_CreationDate), TVariant::FileTime(creation > 0 ? static_cast<uint64_t>(creation) : 0));
  fTopFiles->Add(Ref<IHierarchicalObject>(file), false);
}

void TVMXMLReader::StartProgress() {
  if (!fProgressControl) return;
  int64_t count = fFoldersCount;
  if (count < 0 && fCurrentFolder) count = fCurrentFolder->GetPlainValue(XmlParserVT(V::vt_Folders));
  // Keeps the maximum within the range of int and at least 10: a count of 3 gives 10, and
  // 5,000,000,000 gives 2147483647.
  fProgressControl->SetMax(static_cast<int>(std::clamp<int64_t>(count, 10, std::numeric_limits<int>::max())));
  ShowProgressCaption(fFileName);
  fProgressControl->Show();
  // Tells CloseProgress that the control was shown here and has to be closed at the end.
  fCloseProgressOnTerminate = true;
}

void TVMXMLReader::ShowProgressCaption(const std::string& pPath) {
  if (!fProgressControl) return;
  std::string caption = GetApplicationTitle() + " - " + LoadResString("Reading XML file");
  if (!pPath.empty()) caption += " - \"" + pPath + "\"";
  fProgressControl->SetCaption(caption);
}

} // namespace kiv
