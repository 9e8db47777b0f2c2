/*
 * Compares an already loaded scan root with the scans stored in an export file. XML is streamed
 * through the inherited reader, which skips content until a scan's path fits the target; that scan
 * is then built as a separate source root, and at its end the target is told to compare itself
 * with it. Source, target and the skip flag are shared by the parser callbacks, so their order
 * matters: the path must be known before folders are read. If no path fits, a second pass may pair
 * by position once the user agrees. Ncdu files, directories and databases take other routes, and a
 * last step decides how size changes are shown.
 */
#include "history/Vastmere.XML.Compare.h"

#include "lib/core/Kiv.Application.h"
#include "lib/core/Kiv.DateTime.h"
#include "lib/core/Kiv.Exceptions.Handler.h"
#include "lib/core/Kiv.Format.h"
#include "history/Kiv.Hierarchical.Exporting.XML.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "model/Kiv.Presenter.Interfaces.h"
#include "columns/Kiv.RaziRovorAzidodovir.Presenter.Columns.h"
#include "model/Kiv.RaziRovorAzidodovir.Root.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.Shell.Services.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "history/Vastmere.Ncdu.Json.h"
#include "options/Vastmere.Options.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace kiv {

namespace {

using V = TViewType;
using R = TRootState;

// Button results of the question in ShowSizeChangesAfterCompare. Any other answer, such as closing
// the dialog, matches none of them and selects no display.
constexpr TModalResult ShowInTree = 100, ShowInColumns = 101, ShowBoth = 102;

// The scan path of a root: its full-path column, else the path it was created with.
std::string ScanPathOf(const Ref<IHierarchicalRoot>& pRoot) {
  std::string path = pRoot->GetFormattedString(TMetaDataHelper::FromViewType(V::vt_FullPath));
  return path.empty() ? pRoot->GetPath() : path;
}

// A null root is accepted because Terminate can run before any scan has found its target.
void ChangeStates(const Ref<IHierarchicalRoot>& pRoot, TRootStates pInclude, TRootStates pExclude) {
  if (pRoot) ChangeRootState(*pRoot, pInclude, pExclude);
}

bool EndsWithNoCase(std::string_view pText, std::string_view pSuffix) {
  // The length test must come first, or the start position would lie before the text. For
  // "A.SQLite" and ".sqlite", 8 >= 7 holds and the comparison starts at index 1. The casts to
  // unsigned char keep bytes above 127 from reaching tolower as negative values, which is
  // undefined.
  return pText.size() >= pSuffix.size() &&
         std::equal(pSuffix.begin(), pSuffix.end(), pText.end() - static_cast<std::ptrdiff_t>(pSuffix.size()),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); });
}

// A caller that passes a string gets the message there and no dialog opens; with null the user
// sees it at once. The dialog text is escaped because messages contain file names and paths.
void ReportFailure(const std::string& pMessage, std::string* pErrorMessage) {
  if (pErrorMessage)
    *pErrorMessage = pMessage;
  else
    TDialog::Show(TDialog::EscapeText(pMessage), TKivDialogType::dtError, TKivDialogButtons{TKivDialogButton::dbOk},
                  TKivDialogResult::drOk);
}

// The column visible on the screen medium of a list's set, added to the set when it lacks it.
void ShowOnScreen(const Ref<IViewTypeColumns>& pColumns, V pViewType) {
  TShellColumnId column = TMetaDataHelper::FromViewType(pViewType);
  Ref<IColumn> found;
  if (!pColumns->TryGetValue(column, found)) {
    // Collects all media except the screen, so that adding the column for the screen passes the
    // others separately to AddColumn.
    TMediaTypes hidden;
    for (TMediaType m : AllMedia())
      if (m != TMediaType::cmScreen) hidden = hidden + TMediaTypes{m};
    pColumns->AddColumn(column, hidden);
    // The column is looked up again after adding, since the steps below need the object itself; if
    // the set still lacks it, nothing is changed.
    if (!pColumns->TryGetValue(column, found)) return;
  }
  Ref<IColumnSettings> settings;
  if (found && found->GetMedia() && found->GetMedia()->TryGetValue(TMediaType::cmScreen, settings) && settings)
    settings->SetVisible(true);
}

} // namespace

// pMatchWithFirstRoot permits the first scan of the file to be paired with a single target even if
// their paths differ. CompareWithXMLFile sets it only for the pass the user has agreed to.
TVMXMLCompareReader::TVMXMLCompareReader(Ref<IScanRoots> pRoots, Ref<IHierarchicalRoot> pRootToCompareWith,
                                         bool pMatchWithFirstRoot, Ref<IKivProgressControl> pProgressControl)
    : TVMXMLReader(std::move(pRoots), std::move(pProgressControl)),
      fMatchWithFirstRoot(pMatchWithFirstRoot),
      fCompareRoot(std::move(pRootToCompareWith)) {
  fCurrentObject = nullptr;
}

TVMXMLCompareReader::~TVMXMLCompareReader() = default;

// Refuses a busy target before reading anything: the result is null and the reason is left in
// fLastErrorMessage. Otherwise the base reader does the parsing and calls back into the overrides
// below.
Ref<IHierarchicalRoot> TVMXMLCompareReader::Parse(const std::string& pFileName) {
  if (fCompareRoot) {
    TRootStates states = fCompareRoot->GetState();
    if (states.Contains(R::rsInitializing) || states.Contains(R::rsScanning) || states.Contains(R::rsComparing)) {
      fLastErrorMessage = LoadResString("This operation is not allowed during an active scan.") + "\r\n" +
                          Format(LoadResString("\"%s\" currently scanning."), {ScanPathOf(fCompareRoot)}) + "\r\n" +
                          LoadResString("Please wait until the scan is finished.");
      fCurrentObject = nullptr;
      Terminate(false);
      return nullptr;
    }
  }
  try {
    return TVMXMLReader::Parse(pFileName);
  } catch (...) {
    // Terminate has to run before the references are dropped, because it removes the comparing
    // state from fCurrentCompareRoot; with that already null, the target would keep the state.
    Terminate(false);
    fCurrentCompareRoot = nullptr;
    fCompareRoot = nullptr;
    fRoots = nullptr;
    throw;
  }
}

void TVMXMLCompareReader::Terminate(bool pCanceledByUser) {
  ChangeStates(fCurrentCompareRoot, {}, {R::rsComparing});
  TVMXMLReader::Terminate(pCanceledByUser);
}

void TVMXMLCompareReader::DetectRootType(const std::string& pTypeName) {
  // The grouping of scans stays as it is; the reader sets the flag again right after.
  fRootDetected = false;
  // Remembered for AddRoot, which must not treat the path in the virtual root's header as a scan.
  fReadingVirtualRoot = SameTagName(pTypeName, "TVirtualRoot");
}

void TVMXMLCompareReader::StartElement(const std::string& pName, const TSAXAttributes& pAttributes) {
  if (IsTerminated()) return;
  // Cleared at every start tag, so the text seen at an end tag does not include what stood before
  // the element.
  fCurrentTagContent.clear();
  // While skipping, only a new Root gets through to the base reader; folders of an unmatched scan
  // therefore create nothing.
  if (fSkipTagsTillNextRootTag && !SameTagName(pName, "Root")) return;
  TVMXMLReader::StartElement(pName, pAttributes);
}

void TVMXMLCompareReader::EndElement(const std::string& pName) {
  if (IsTerminated()) {
    fCurrentTagContent.clear();
    return;
  }
  std::string text = TagContent();
  // Path is let through even while skipping, since it is what decides whether the scan matches.
  // Date and version are picked up too, as they may precede the path; all other text is dropped.
  if (fSkipTagsTillNextRootTag && !SameTagName(pName, "Path")) {
    if (SameTagName(pName, "Date") || SameTagName(pName, "DateISO")) {
      ReadReportDate(pName, text);
    } else if (SameTagName(pName, "Version")) {
      // Needed before the path: it decides whether the path is HTML-decoded for matching.
      fLastSeenVersion = TVersion::Parse(text.substr(0, text.find(' ')));
    }
    fCurrentTagContent.clear();
    return;
  }
  bool value = false;
  // Only a readable false refuses the file; a missing tag or an unreadable value passes. A source
  // cut off at some level would lack folders that the target has, and the comparison would count
  // them as differences.
  if (SameTagName(pName, "IsFullExport") && TryReadBoolean(text, value) && !value) {
    fLastErrorMessage =
        Format(LoadResString("The XML file \"%s\" includes information for directories limited to a certain directory level."),
               {fXMLFileName}) +
        "\r\n\r\n" + LoadResString("Only exports of the full directory tree can be used for comparison.") + " " +
        LoadResString("To get a full export, activate the option \"Tools > Options > Export > XML > Full directory tree\".");
    fCurrentTagContent.clear();
    Terminate(false);
    return;
  }
  // Here a readable true refuses the file. As above, the message is set before Terminate, and
  // CompareWithXMLFile reports it after Parse returns.
  if (SameTagName(pName, "IsCompared") && TryReadBoolean(text, value) && value) {
    fLastErrorMessage = Format(LoadResString("The XML file \"%s\" contains data of a previous comparison."), {fXMLFileName}) +
                        "\r\n\r\n" + LoadResString("Exports containing comparison data cannot be used for a second comparison.");
    fCurrentTagContent.clear();
    Terminate(false);
    return;
  }
  TVMXMLReader::EndElement(pName);
}

void TVMXMLCompareReader::AddRoot() {
  if (fCurrentTagContent.empty()) return;
  // Roots are created on the main thread. The call repeats itself there and waits, so the tag text
  // must still be untouched at this point; it is copied and cleared only below.
  if (!IsMainThread()) {
    TMainThreadQueue::Synchronize([this] { AddRoot(); });
    return;
  }
  std::string text = fCurrentTagContent;
  fCurrentTagContent.clear();
  std::string path = DecodedRootPath(text);
  fRootDetected = true;
  // The header of the virtual root is no scan of its own.
  if (fReadingVirtualRoot) {
    fSkipTagsTillNextRootTag = true;
    return;
  }
  // Kept even when nothing matches: CompareWithXMLFile offers this path to the user, and an empty
  // one tells it that the file held no scan.
  if (fFirstScanPath.empty()) fFirstScanPath = path;
  fMatchedByPosition = false;
  fCurrentCompareRoot = FindCompareRoot(path);
  fSkipTagsTillNextRootTag = !fCurrentCompareRoot;
  // Pairing by position is spent after the first lookup. With scans of C: and D: in the file and
  // E: as target, C: is paired and D: is skipped because its path differs.
  fMatchWithFirstRoot = false;
  if (!fCurrentCompareRoot) return;

  ShowProgressCaption(text);
  fCurrentObject = fRoots ? fRoots->CreateRootIfNotExists(BuildProtocolString(path), false) : nullptr;
  if (!fCurrentObject) {
    // Target and skip flag are reset before raising, so no target is left waiting for a source
    // that does not exist.
    fCurrentCompareRoot = nullptr;
    fSkipTagsTillNextRootTag = true;
    throw EInvalidOperation("The comparison source \"" + path + "\" could not be created");
  }
  if (Ref<IVastmereRoot> root = Query<IVastmereRoot>(fCurrentObject)) root->SetAttributeValue("IsPreviousState", TVariant(true));
  SetRootColumn(XMLScanRootInfoColumn(5), TVariant::FileTime(fXMLReportDate));
  // The source counts as scanning while its folders are read; FinishRoot exchanges this for the
  // finished state.
  ChangeStates(fCurrentObject, {R::rsCreatedForComparison, R::rsScanning}, {});
  fCurrentFolder = fCurrentObject->GetHierarchicalObject();
  if (fCurrentFolder) fCurrentFolder->ChangeFolderStatesInterlocked({TFolderState::fsScanning}, {});
  fFileAges = nullptr;
  fOnBeforeFolderRead = [this](Ref<IHierarchicalElement>& pFolder, const std::string& pPath, THierarchicalObjectType pType) {
    CreateChild(pFolder, pPath, pType);
  };
  fNeedToAddFolder = false;
}

// Finds the target for one scan of the file, or null to have it skipped. A single target may also
// be paired by position; a group is searched by path alone.
Ref<IHierarchicalRoot> TVMXMLCompareReader::FindCompareRoot(const std::string& pPath) {
  if (!fCompareRoot) return nullptr;
  Ref<IRootEnumerable> group = Query<IRootEnumerable>(fCompareRoot);
  if (!group) {
    if (SamePath(ScanPathOf(fCompareRoot), pPath)) return fCompareRoot;
    if (!fMatchWithFirstRoot) return nullptr;
    // Tells FinishRoot to keep this comparison out of the history, as the two paths differ.
    fMatchedByPosition = true;
    return fCompareRoot;
  }
  std::vector<Ref<IHierarchicalRoot>> roots;
  Ref<IEnumerator<Ref<IHierarchicalRoot>>> it = group->GetEnumerator();
  while (it && it->MoveNext())
    if (Ref<IHierarchicalRoot> root = it->GetCurrent()) roots.push_back(root);
  // Roots not yet compared first, and among those the ones that are no earlier state.
  std::stable_sort(roots.begin(), roots.end(), [](const Ref<IHierarchicalRoot>& a, const Ref<IHierarchicalRoot>& b) {
    TRootStates sa = a->GetState(), sb = b->GetState();
    // Gives 0 for a fresh root, 1 for an earlier state, 2 for a compared root and 3 for both. Of
    // two roots with the same path, the one ranked 0 is taken before the one ranked 2; equal ranks
    // keep the group's order.
    auto rank = [](TRootStates s) { return (s.Contains(R::rsCompared) ? 2 : 0) + (s.Contains(R::rsPreviousState) ? 1 : 0); };
    return rank(sa) < rank(sb);
  });
  for (const Ref<IHierarchicalRoot>& root : roots)
    if (SamePath(ScanPathOf(root), pPath)) return root;
  return nullptr;
}

void TVMXMLCompareReader::FinishRoot() {
  // The local reference keeps the source alive during the comparison while the reader already lets
  // go of it, ready for the next scan.
  Ref<IHierarchicalRoot> source = std::move(fCurrentObject);
  fCurrentObject = nullptr;
  // The source must be marked finished before CompareWithRoot receives it.
  ChangeStates(source, {R::rsScanFinished}, {R::rsScanning});
  if (source && fCurrentCompareRoot)
    if (Ref<IVastmereRoot> target = Query<IVastmereRoot>(fCurrentCompareRoot)) {
      uint32_t flags = static_cast<uint32_t>(TScanCompareType::sctXML);
      if (fMatchedByPosition) flags |= ScanCompareNotForHistory;
      target->CompareWithRoot(source, flags, Now());
      // This count is how CompareWithXMLFile learns that a path matched; without a source or
      // target it stays as it was.
      ++fComparisonsStarted;
    }
  // The next scan of the file is skipped until its path matches.
  fSkipTagsTillNextRootTag = true;
}

// Other root values of the file are ignored. A scan marked as terminated is incomplete, so the
// target also loses its compared state.
void TVMXMLCompareReader::SetRootValue(const std::string& pName, const std::string&) {
  if (!SameTagName(pName, "Terminated")) return;
  ChangeStates(fCurrentCompareRoot, {}, {R::rsCompared});
  // The source read so far is ended like any root whose reading stopped.
  if (Ref<IVastmereRoot> source = Query<IVastmereRoot>(fCurrentObject)) source->SetAttributeValue("Terminated", TVariant(std::string()));
}

// Only the name is taken from a folder's values; other tags return false without reaching the base
// reader.
bool TVMXMLCompareReader::ReadFolderValue(const std::string& pTagName, const std::string& pText) {
  if (!SameTagName(pTagName, "Name")) return false;
  return TVMXMLReader::ReadFolderValue(pTagName, pText);
}

TFolderStates TVMXMLCompareReader::GetNewFolderStates() {
  return {TFolderState::fsScanning, TFolderState::fsIsXMLImport, TFolderState::fsCreatedForComparison};
}

// True means that at least one comparison was started. False comes with a message for a refused
// file, but without one when the user cancelled; an empty file name raises.
bool TVMXMLCompareReader::CompareWithXMLFile(const std::string& pFileName, const Ref<IScanRoots>& pRoots,
                                             const Ref<IHierarchicalRoot>& pRootToCompareWith, std::string* pErrorMessage) {
  if (pErrorMessage) pErrorMessage->clear();
  if (pFileName.empty()) throw EArgumentException("The given file path must not be empty");
  if (IsNcduScanFileName(pFileName)) {
    std::string error;
    if (TNcduJsonReader::CompareWithFile(pFileName, pRoots, pRootToCompareWith, error)) return true;
    // An empty error means the user cancelled the reading, which needs no message.
    if (!error.empty()) ReportFailure(error, pErrorMessage);
    return false;
  }
  Ref<TVMXMLCompareReader> reader = Make<TVMXMLCompareReader>(pRoots, pRootToCompareWith, false);
  reader->Parse(pFileName);
  // Tested before the count, so a file refused at a later scan returns false even if an earlier
  // scan had already started a comparison.
  if (!reader->LastErrorMessage().empty()) {
    ReportFailure(reader->LastErrorMessage(), pErrorMessage);
    return false;
  }
  if (reader->CanceledByUser()) return false;
  if (reader->ComparisonsStarted() > 0) return true;
  // Grouped scans are only ever compared with the scans of their own paths.
  if (reader->FirstScanPath().empty() || !pRootToCompareWith || Query<IRootEnumerable>(pRootToCompareWith)) return false;

  // The file holds scans of other paths only: comparing with one of them is the user's choice,
  // never a silent one.
  std::string mismatch = Format(LoadResString("The XML file \"%s\" holds no scan of \"%s\"."),
                                {pFileName, ScanPathOf(pRootToCompareWith)});
  std::string question =
      Format(LoadResString("Compare with its scan of \"%s\" instead? This comparison is not recorded in the scan history."),
             {reader->FirstScanPath()});
  if (TDialog::Show(TDialog::EscapeText(mismatch), TDialog::EscapeText(question), TKivDialogType::dtConfirmation,
                    TKivDialogButtons{TKivDialogButton::dbYes, TKivDialogButton::dbNo},
                    TKivDialogResult::drNo) != TKivDialogResult::drYes) {
    // Only the caller's string is filled here; without one, nothing more is shown, since the
    // question has just told the user of the mismatch.
    if (pErrorMessage) *pErrorMessage = mismatch;
    return false;
  }
  // A fresh reader starts the file again from the beginning, this time with pairing by position
  // allowed.
  Ref<TVMXMLCompareReader> second = Make<TVMXMLCompareReader>(pRoots, pRootToCompareWith, true);
  second->Parse(pFileName);
  if (second->CanceledByUser()) return false;
  return second->ComparisonsStarted() > 0;
}

void TVMXMLCompareReader::CompareXMLDoc(const Ref<IHierarchicalRoot>& pRoot, const std::string& pCompareXMLFileName,
                                        const Ref<IScanRoots>& pRoots) {
  std::error_code error;
  // The error_code overload makes a missing or unreadable path count as no directory instead of
  // raising.
  if (std::filesystem::is_directory(pCompareXMLFileName, error) || EndsWithNoCase(pCompareXMLFileName, ".sqlite")) {
    if (Ref<IVastmereRoot> root = Query<IVastmereRoot>(pRoot))
      root->CompareWithPath(pCompareXMLFileName, static_cast<uint32_t>(TScanCompareType::sctPath), Now());
    ShowSizeChangesAfterCompare();
    return;
  }
  TExceptionHandler::HandleDefaultExceptions(
      [&] {
        // No error string is passed, so refusals appear as dialogs; exceptions go to the default
        // handler.
        if (CompareWithXMLFile(pCompareXMLFileName, pRoots, pRoot)) ShowSizeChangesAfterCompare();
      },
      {}, TMessageLevel::mlError);
}

// Returns whether the question was asked, not whether anything became visible. The stored choice
// is applied even when no question appears.
bool TVMXMLCompareReader::ShowSizeChangesAfterCompare() {
  using C = TVisibleChangeAfterCompare;
  auto* options = dynamic_cast<TGlobalOptions*>(TKivGlobalOptions::Instance().Get());
  if (!options) return false;
  bool asked = false;
  if (!GetNoGUIFlag() && options->AskForVisibleChangesAfterCompare()) {
    std::string application = GetApplicationTitle();
    TTaskDialogProperties dialog =
        TTaskDialogProperties::Create(Format(LoadResString("How shall %s show size changes?"), {application}));
    dialog.MessageText = Format(
        LoadResString("%s offers several options to visualize size changes. Please decide where to show these values."),
        {application});
    dialog.DialogCaption = LoadResString("Question");
    dialog.IconType = TKivDialogIcon::diQuestion;
    dialog.CheckBoxMessage = LoadResString("&Do not show again");
    Ref<IKivDialogCustomButtons> buttons = dialog.CustomButtons();
    buttons->Add(LoadResString("Show in tree"),
                 LoadResString("Show size changes directly in the tree (as a prefix of the folder names)."), ShowInTree);
    buttons->Add(LoadResString("Show in columns"),
                 LoadResString("Activate columns to show size changes in \"Details\", \"Extensions\", and \"Users\"."),
                 ShowInColumns);
    buttons->Add(LoadResString("Show both"), LoadResString("Show size changes in tree and activate columns."), ShowBoth);
    TVisibleChangesAfterCompare current = options->GetCompareAdjustView();
    // The sets are compared as a whole: both flags preselect "Show both", columns alone preselect
    // the columns, and anything else, including an empty set, falls back to the tree.
    dialog.DefaultButton = current == TVisibleChangesAfterCompare{C::cacGrowthInTree, C::cacGrowthColumns} ? ShowBoth
                           : current == TVisibleChangesAfterCompare{C::cacGrowthColumns}                  ? ShowInColumns
                                                                                                          : ShowInTree;
    TModalResult answer = TDialog::ShowTaskDialog(dialog);
    TVisibleChangesAfterCompare chosen = answer == ShowInTree      ? TVisibleChangesAfterCompare{C::cacGrowthInTree}
                                         : answer == ShowInColumns ? TVisibleChangesAfterCompare{C::cacGrowthColumns}
                                         : answer == ShowBoth ? TVisibleChangesAfterCompare{C::cacGrowthInTree, C::cacGrowthColumns}
                                                              : TVisibleChangesAfterCompare{};
    // Added after the choice, so "do not show again" is kept even if no display was selected.
    if (dialog.CheckState) chosen = chosen + TVisibleChangesAfterCompare{C::cacDoNotAskAgain};
    options->SetCompareAdjustView(chosen);
    asked = true;
  }
  // Reads the stored setting back, so a new answer and one from an earlier comparison are applied
  // in the same way. The tree display needs no columns.
  if (options->GetCompareAdjustView().Contains(C::cacGrowthColumns)) {
    if (Ref<IViewTypeColumns> details = options->GetColumns()) details->ShowComparisonColumns(TMediaTypes{TMediaType::cmScreen});
    if (const Ref<TPresenterColumnsDictionary>& lists = options->GetListPresenterColumns())
      for (const char* key : {"ExtensionsList", "UsersList"}) {
        TPresenterID id;
        Ref<IViewTypeColumns> columns;
        // An unknown key or a list without columns is passed over, so the other list still gets
        // its columns.
        if (!TPresenterIDHelper::TryParseKey(key, id) || !lists->TryGetValue(id, columns) || !columns) continue;
        ShowOnScreen(columns, V::vt_SizeChange);
        ShowOnScreen(columns, V::vt_SizeChangePercent);
      }
    // Announced once, after all column sets have been changed.
    options->Changed(TUpdateLevel::ualConfigChanged);
  }
  return asked;
}

} // namespace kiv
