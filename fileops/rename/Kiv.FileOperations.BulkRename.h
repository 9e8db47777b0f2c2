// Renaming a list of files and folders by a rule set. The new names are computed from the names
// the objects have when the run starts; a name that is no name, too long, taken by an object
// outside the list or shared by two items of one folder is refused for that item alone. Nothing
// is renamed over an existing object; items that take each other's names (chains, swaps) pass
// through temporary names in their own folder, which a journal in the program's folder records
// before any item takes one, so that a run that is killed loses no name. Every step goes through
// the objects' root operations, which check the object on disk against what the scan saw. Main thread.
#pragma once

#include "fileops/rename/Kiv.FileOperations.RenamingRules.h"
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"
#include "model/Vastmere.Interfaces.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiv {

// The result of one item: Code 0 for success (or nothing to do), else the system's error code;
// Message is the reason in words when the code alone does not say it.
struct TRenameOutcome {
  uint32_t Code = 0;
  std::string OldName;
  std::string NewName;
  std::string Message;
  bool Renamed() const noexcept { return Code == 0 && OldName != NewName; }
  // Message, else the system's text for the code; empty on success.
  std::string Text() const;
};

// An item as the planner sees it: its folder (with a trailing "/") and its current name.
struct TRenameCandidate {
  std::string Folder;
  std::string Name;
  static TRenameCandidate Of(const Ref<IHierarchicalObject>& pObject);
  std::string Path() const { return Folder + Name; }
};

class TBulkRename {
public:
  // The longest name the file systems take, in bytes.
  static constexpr size_t MaxNameLength = 255;
  static constexpr uint32_t InvalidName = 123;
  static constexpr uint32_t NameTooLong = 206;
  static constexpr uint32_t AlreadyExists = 183;
  static constexpr uint32_t NotOffered = 120;
  static constexpr uint32_t Cancelled = 1223;

  // Why pName cannot be a name (empty, "/" or NUL inside, "." or ".."), or 0.
  static uint32_t NameRefusal(const std::string& pName, std::string* pMessage = nullptr);

  // The new name of each item under the rules (the first item getting a sequence's start value)
  // with its refusal; Code 0 where the item can be renamed or keeps its name. pCancelled is asked
  // now and then; when it answers true the rest is left out (the result is shorter).
  static std::vector<TRenameOutcome> Plan(const std::vector<TRenameCandidate>& pItems, const TRenamingRules& pRules,
                                          const std::function<bool()>& pCancelled = {});
  // The same for names given already (an undo).
  static std::vector<TRenameOutcome> PlanNames(const std::vector<TRenameCandidate>& pItems,
                                               const std::vector<std::string>& pNewNames,
                                               const std::function<bool()>& pCancelled = {});

  // The object of a path as the command line, added files and drops give them, resolved through
  // the roots; it knows whether it is a folder. A caller whose listing of the folder told that
  // already (the entry's type) gives it in pFolder, and the entry is not read again.
  static Ref<IHierarchicalObject> ObjectForPath(const std::string& pPath, const Ref<IScanRoots>& pRoots,
                                                std::optional<bool> pFolder = std::nullopt);

  // Told before each step with the item's index and its old name; answers true to stop (the
  // items not yet begun keep their names and get the code Cancelled).
  using TStepEvent = std::function<bool(size_t pIndex, const std::string& pOldName)>;

  // Renames every item by the rules, which this computes itself from the current names.
  static std::vector<TRenameOutcome> Execute(const THierarchicalObjects& pItems, const TRenamingConfigurations& pRules,
                                             const TStepEvent& pOnStep = {});
  // Gives each item the name of pNewNames at its index (an undo puts back the old names).
  static std::vector<TRenameOutcome> RenameTo(const THierarchicalObjects& pItems, const std::vector<std::string>& pNewNames,
                                              const TStepEvent& pOnStep = {});

  // A run that was killed left items under temporary names; its journal has their names. Each
  // takes its new name, else its old one, never over another item; what can take neither stays
  // recorded. The journals of runs that go on are left alone.
  struct TRecovery {
    std::vector<std::string> Restored;
    // The temporary paths still parked, each with its old name.
    std::vector<std::string> Left;
    // The journals kept for them.
    std::vector<std::string> Journals;
  };
  static TRecovery ResolveInterruptedRuns();

private:
  static std::vector<TRenameOutcome> Run(const THierarchicalObjects& pItems, std::vector<TRenameOutcome> pPlan,
                                         const TStepEvent& pOnStep);
};

} // namespace kiv
