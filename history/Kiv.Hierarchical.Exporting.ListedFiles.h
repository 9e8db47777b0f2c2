// The files of a live scan are not kept in its tree: an export that writes them asks each folder
// to list them from the disk again. Two helpers serve every walk that does so (the reports and
// the scan files): the read-ahead lists the folders the walk will reach next in parallel on the
// worker pool while the walk writes in its own order, and the check counts what each folder
// lists against what the scan counted there, so that a report whose files changed since the
// scan says so instead of disagreeing with itself. A scan opened from its file lists what the
// file holds: one saved without its files is told apart from one whose files changed.
#pragma once

#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kiv {

using TChildrenFuture = Ref<IFuture<Ref<IEnumerator<Ref<IHierarchicalElement>>>>>;

// A folder's children as a walk asked for them, with the files the scan counted there when the
// check applies (else -1), taken before the listing could recount the folder.
struct TFolderListing {
  TChildrenFuture Children;
  int64_t Counted = -1;
};

class TListedFilesCheck {
public:
  // Applies to a live scan of its own source (not imported, not compared) and to a scan opened
  // from its file, when the level takes files.
  TListedFilesCheck(const Ref<IHierarchicalElement>& pStart, const TRecursionLevel& pLevel);

  bool Applies() const noexcept { return fApplies; }
  // The children of pElement are the files listed again: a "[Files]" node, or a folder without
  // sub-folders. False when the check does not apply.
  bool ListsFiles(IHierarchicalElement& pElement) const;
  // What the scan counted in pElement, to be taken before its files are listed; -1 when the
  // element lists no files.
  int64_t Counted(IHierarchicalElement& pElement) const;
  // pListed files came of a listing whose count was pCounted (nothing for -1).
  void Compare(IHierarchicalElement& pElement, int64_t pCounted, int64_t pListed);

  int64_t ChangedFolders() const noexcept { return fChangedFolders; }
  // Folders of a scan opened from its file that counted files the file does not hold.
  int64_t FoldersSavedWithoutFiles() const noexcept { return fSavedWithoutFiles; }
  // The warning that the scan was saved without its files, so that pFilePath lists its folders
  // only; empty when every folder listed its files.
  std::string SavedWithoutFilesMessage(const std::string& pFilePath) const;
  // The message naming the first folders that differed, with the file that holds them as they
  // are now; empty when none did.
  std::string ChangedFoldersMessage(const std::string& pFilePath) const;
  // EInvalidOperation with that message when a folder differed.
  void Check(const std::string& pFilePath) const;

private:
  bool fApplies = false;
  int64_t fChangedFolders = 0;
  int64_t fSavedWithoutFiles = 0;
  std::string fScanPath;
  std::vector<std::string> fChangedPaths;
};

// Reads the folders' listings ahead of a pre-order walk. It follows the walk's order with a walk
// of its own over the folders (which the tree holds), and requests the listing of every element
// whose children are files as soon as it comes within reach: its files are filled on the worker
// pool while the walk is still writing the rows before it. At most pFilesAhead files are held
// ahead (at least one folder's). Used on the walk's thread only.
class TFolderFilesReadAhead {
public:
  // The listing of an element as the walk requests it.
  using TRequest = std::function<TFolderListing(const Ref<IHierarchicalElement>& pElement)>;
  // The children of an element, in the walk's order, that the walk descends into; called only
  // for elements that do not list files.
  using TFolders = std::function<std::vector<Ref<IHierarchicalElement>>(const Ref<IHierarchicalElement>& pElement)>;
  // Whether the element's children are files (the listings worth reading ahead).
  using TListsFiles = std::function<bool(const Ref<IHierarchicalElement>& pElement)>;

  TFolderFilesReadAhead(const Ref<IHierarchicalElement>& pStart, TFolders pFolders, TListsFiles pListsFiles,
                        TRequest pRequest, int64_t pFilesAhead = DefaultFilesAhead());
  TFolderFilesReadAhead(const TFolderFilesReadAhead&) = delete;
  TFolderFilesReadAhead& operator=(const TFolderFilesReadAhead&) = delete;

  // The listing of pElement: the one read ahead, or one requested now. Listings read ahead of
  // elements the walk passed by are dropped; one requested again keeps the count taken first.
  TFolderListing Take(const Ref<IHierarchicalElement>& pElement);

  // How many listings were requested ahead and taken from there (tests).
  int64_t TakenAhead() const noexcept { return fTakenAhead; }

  static int64_t DefaultFilesAhead();

private:
  struct TAhead {
    Ref<IHierarchicalElement> Element;
    TFolderListing Listing;
    int64_t Files = 0;
  };
  struct TLevel {
    std::vector<Ref<IHierarchicalElement>> Items;
    size_t Index = 0;
  };

  void TopUp();

  TFolders fFolders;
  TListsFiles fListsFiles;
  TRequest fRequest;
  const int64_t fFilesAhead;
  std::vector<TLevel> fStack;
  std::deque<TAhead> fAhead;
  std::unordered_map<IHierarchicalElement*, size_t> fQueued;
  // Elements whose listing was dropped, held, with the count taken before that listing.
  std::unordered_map<IHierarchicalElement*, std::pair<Ref<IHierarchicalElement>, int64_t>> fPassed;
  int64_t fFilesQueued = 0;
  int64_t fTakenAhead = 0;
};

} // namespace kiv
