// The directory tree of the main window: one top node per root of the window's collection, the
// folders of each below it, largest first, created when a node is expanded. While a scan runs
// Refresh brings new folders in and repaints the sizes; the window calls it from its timer.
#pragma once

#include "Kiv.RaziRovorAzidodovir.Interfaces.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kiv {

class TVirtualStringTreeEx;
class IScanRoots;
struct TVirtualNode;

// The sub-items of a folder as the size tree holds them now; pFoldersOnly leaves out the files
// node.
std::vector<Ref<IHierarchicalElement>> SubItemsOf(const Ref<IHierarchicalElement>& pElement, bool pFoldersOnly);

class TMainDirectoryTree {
public:
  using TSelectEvent = std::function<void(const Ref<IHierarchicalElement>& pElement)>;
  TMainDirectoryTree(TVirtualStringTreeEx* pView, Ref<IScanRoots> pRoots, TSelectEvent pOnSelect);
  ~TMainDirectoryTree();

  // Takes in roots added or removed since the last call, new folders under expanded nodes, and
  // repaints the texts.
  void Refresh();
  // Whether a root is shown whose top folder did not exist yet (its initialisation still runs).
  bool AwaitsRootFolders() const;
  // The element of the focused node, or none.
  Ref<IHierarchicalElement> GetSelectedElement() const;
  // Selects the node of the element when it is shown (its parents expanded as needed).
  bool Select(const Ref<IHierarchicalElement>& pElement);
  // Texts of the shown nodes in tree order, indented by two blanks per level (tests, logs).
  std::vector<std::string> ShownTexts() const;
  // Lets go of the view's events and nodes.
  void Dispose();

private:
  struct TState;
  std::unique_ptr<TState> fState;
};

} // namespace kiv
