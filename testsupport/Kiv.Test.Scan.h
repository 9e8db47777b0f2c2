// Scan roots for the engine and life-cycle tests: a root over a scripted in-memory source, the
// settings a test chooses, and a wait for the end of a scan that does not depend on timing.
#pragma once

#include "testsupport/Kiv.Test.ScriptedEnumerator.h"
#include "testsupport/Kiv.Test.Nodes.h"
#include "scan/engine/Vastmere.Custom.Root.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kiv::scan_test {

using testing::TScriptedEnumerator;
using testing::TScriptedItem;

inline TMetaData VT(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

// Installs the settings for the test's roots and takes them back afterwards.
class TSettingsScope {
public:
  explicit TSettingsScope(TScanSettings pSettings) {
    TCustomRoot::SetSettingsProvider([pSettings] { return pSettings; });
  }
  ~TSettingsScope() { TCustomRoot::SetSettingsProvider(nullptr); }
};

// Every statistic on, no filter, top list of pTopFiles.
inline TScanSettings AllStatistics(int32_t pTopFiles = 10, int32_t pThreads = 4) {
  TScanSettings settings;
  settings.MaximumThreads = pThreads;
  settings.GroupUsers = true;
  settings.GroupExtensions = true;
  settings.FileAgeStatistics = true;
  settings.NumberOfTopFiles = pTopFiles;
  return settings;
}

// Tells when a full scan of a root has run its post-scan steps. The finished roots are held, so
// that none of them is freed while the waiter lives and a new root made at its address is never
// taken for it. A scan that ends while the waiter goes away reports to the state it shares.
class TScanWaiter {
public:
  TScanWaiter() : fState(std::make_shared<TState>()) {
    fId = TPostScanActions::Register([state = fState](const Ref<IHierarchicalRoot>& pRoot) {
      std::lock_guard<std::mutex> lock(state->Lock);
      state->Finished.push_back(pRoot);
      state->Changed.notify_all();
    });
  }
  ~TScanWaiter() {
    TPostScanActions::Unregister(fId);
    std::vector<Ref<IHierarchicalRoot>> finished;
    std::lock_guard<std::mutex> lock(fState->Lock);
    finished.swap(fState->Finished);
  }
  TScanWaiter(const TScanWaiter&) = delete;
  TScanWaiter& operator=(const TScanWaiter&) = delete;

  // False when the scan did not end within a minute (a hang, not a slow machine).
  bool WaitFor(IHierarchicalRoot* pRoot) {
    std::unique_lock<std::mutex> lock(fState->Lock);
    return fState->Changed.wait_for(lock, std::chrono::minutes(1), [&] { return fState->Contains(pRoot); });
  }
  bool Finished(IHierarchicalRoot* pRoot) {
    std::lock_guard<std::mutex> lock(fState->Lock);
    return fState->Contains(pRoot);
  }
  // Lets go of a finished root, for a test that needs its last reference elsewhere.
  void Release(IHierarchicalRoot* pRoot) {
    std::vector<Ref<IHierarchicalRoot>> released;
    std::lock_guard<std::mutex> lock(fState->Lock);
    auto held = std::stable_partition(fState->Finished.begin(), fState->Finished.end(),
                                      [&](const Ref<IHierarchicalRoot>& pDone) { return pDone.Get() != pRoot; });
    released.assign(std::make_move_iterator(held), std::make_move_iterator(fState->Finished.end()));
    fState->Finished.erase(held, fState->Finished.end());
  }

private:
  struct TState {
    std::mutex Lock;
    std::condition_variable Changed;
    std::vector<Ref<IHierarchicalRoot>> Finished;
    bool Contains(IHierarchicalRoot* pRoot) const {
      return std::any_of(Finished.begin(), Finished.end(), [&](const Ref<IHierarchicalRoot>& pDone) { return pDone.Get() == pRoot; });
    }
  };

  std::shared_ptr<TState> fState;
  int32_t fId;
};

// Polls a root's states until the condition holds; false after a minute.
template <class F>
bool WaitUntil(F&& pCondition) {
  for (int i = 0; i < 60000; ++i) {
    if (pCondition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return pCondition();
}

// A scan root whose enumerators list a scripted tree below "/s".
class TScriptedRoot : public TCustomRoot {
public:
  using TMakeEnumerator = std::function<Ref<IHierarchicalEnumerator>()>;

  explicit TScriptedRoot(std::vector<TScriptedItem> pItems, IScanRoots* pOwner = nullptr)
      : TScriptedRoot(
            [items = std::make_shared<const std::vector<TScriptedItem>>(std::move(pItems))]() -> Ref<IHierarchicalEnumerator> {
              return Make<TScriptedEnumerator>("/s", items);
            },
            pOwner) {}
  TScriptedRoot(TMakeEnumerator pMake, IScanRoots* pOwner) : TCustomRoot(pOwner, nullptr, "/s"), fMake(std::move(pMake)) {}

  Ref<IHierarchicalEnumerator> CreateRootEnumerator(THierarchicalEnumeratorFlags, const Ref<IHierarchicalElement>&) override {
    return fMake ? fMake() : nullptr;
  }

private:
  TMakeEnumerator fMake;
};

// A scripted source whose listings wait at a gate until the test opens it.
struct TGate {
  std::mutex Lock;
  std::condition_variable Changed;
  bool Open = false;
  std::atomic<int> Waiting{0};
  void Pass() {
    std::unique_lock<std::mutex> lock(Lock);
    ++Waiting;
    Changed.wait(lock, [&] { return Open; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(Lock);
    Open = true;
    Changed.notify_all();
  }
};

class TGatedEnumerator : public TScriptedEnumerator {
public:
  TGatedEnumerator(std::string pPath, std::shared_ptr<const TItems> pItems, std::shared_ptr<TGate> pGate)
      : TScriptedEnumerator(std::move(pPath), std::move(pItems)), fGate(std::move(pGate)) {}
  bool Next() override {
    if (fFolderPath != "/s") fGate->Pass();
    return TScriptedEnumerator::Next();
  }

protected:
  Ref<IHierarchicalEnumerator> MakeChild(std::string pFolderPath, std::shared_ptr<const TItems> pItems) override {
    return Make<TGatedEnumerator>(std::move(pFolderPath), std::move(pItems), fGate);
  }

private:
  std::shared_ptr<TGate> fGate;
};

inline Ref<TCustomFolderData> AsNode(const Ref<IHierarchicalElement>& pElement) {
  return Ref<TCustomFolderData>(dynamic_cast<TCustomFolderData*>(pElement.Get()));
}

inline Ref<TCustomFolderData> Child(const Ref<IHierarchicalElement>& pParent, const std::string& pName) {
  Ref<IHierarchicalElement> child = pParent->GetSubFolder(pName, false, THierarchicalObjectType::htFolder);
  return AsNode(child);
}

// The scanned file pName of pFolder (its files node's, where the folder keeps one).
inline Ref<IHierarchicalObject> FileOf(const Ref<IHierarchicalElement>& pFolder, const std::string& pName) {
  (void)AsNode(pFolder)->GetEnumeratorFiltered(TRecursionLevel::AllFiles())->GetValue();
  Ref<IHierarchicalElement> holder = pFolder;
  if (Ref<IFolderData> files = AsNode(pFolder)->GetFilesNode()) holder = Query<IHierarchicalElement>(files);
  return Query<IHierarchicalObject>(holder->GetSubFolder(pName, false, THierarchicalObjectType::htFile));
}

using nodes_test::TotalsOf;
using nodes_test::TTotalsView;
inline TTotalsView TotalsOf(IHierarchicalElement& pElement) { return TotalsOf(dynamic_cast<IFolderData&>(pElement)); }

// A scanned root that is disposed at the end of the test.
template <class TRoot>
struct TRootHolder {
  Ref<TRoot> Root;
  explicit TRootHolder(Ref<TRoot> pRoot) : Root(std::move(pRoot)) {}
  ~TRootHolder() { Root->Dispose(); }
  TRoot* operator->() const { return Root.Get(); }
};

} // namespace kiv::scan_test
