// The navigation link between shell controls that show the same place: a control that
// navigates, selects, filters, refreshes or goes up tells the link, which passes it on to the
// other linked controls and keeps one navigation history for all of them.
#pragma once

#include "shell/namespace/Kiv.Shell.Types.h"
#include "shell/namespace/KivSelectionList.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kiv {

class TKivShellLink;

class IKivShellHistory : public virtual IInterface {
public:
  // Nil when the position is negative.
  virtual Ref<IItemIdList> GetCurrentItemIdList() = 0;
  virtual int32_t GetCount() = 0;
  // -1 when the history is empty.
  virtual int32_t GetPosition() = 0;
  virtual void SetPosition(int32_t pPosition) = 0;
  virtual void Add(const Ref<IItemIdList>& pItem) = 0;
  virtual void Clear() = 0;
  virtual bool IsMovePossible(int32_t pDelta) = 0;
  virtual void MoveBack(uint8_t pSteps) = 0;
  virtual void MoveForward(uint8_t pSteps) = 0;
};

enum class TRefreshLevel : uint8_t { rfFull, rfSmart, rfCheckboxes };

// What a linkable shell control implements.
class IKivShellControl : public virtual IInterface {
public:
  virtual void SetShellLink(TKivShellLink* pLink) = 0;
  virtual TKivShellLink* GetShellLink() = 0;
  virtual void LinkedPathChanged(const Ref<IItemIdList>& pFolder) = 0;
  virtual void LinkedFileChanged(const Ref<IItemIdList>& pFolder, const Ref<IItemIdList>& pFile) = 0;
  virtual void SelectAll() = 0;
  virtual void Refresh(TRefreshLevel pLevel, const Ref<IItemIdList>& pItem) = 0;
  // True when the control moved up.
  virtual bool GoUp() = 0;
};

class IKivMultiSelectShellControl : public virtual IKivShellControl {
public:
  virtual std::vector<Ref<IItemIdList>> GetSelectedElements() = 0;
};

class IKivSupportsFilter : public virtual IInterface {
public:
  virtual void LinkedFilterChanged(const std::string& pFilter) = 0;
};

// The shared history: item-id lists with a current position.
class TPidlHistory : public TInterfacedObject, public virtual IKivShellHistory {
public:
  Ref<IItemIdList> GetCurrentItemIdList() override;
  int32_t GetCount() override { return static_cast<int32_t>(fItems.size()); }
  int32_t GetPosition() override { return fItems.empty() ? -1 : fPosition; }
  void SetPosition(int32_t pPosition) override { fPosition = pPosition; }
  void Add(const Ref<IItemIdList>& pItem) override;
  void Clear() override;
  bool IsMovePossible(int32_t pDelta) override;
  void MoveBack(uint8_t pSteps) override;
  void MoveForward(uint8_t pSteps) override;
  // The entry's path as the program shows it.
  std::string GetPaths(int32_t pIndex);

private:
  std::vector<Ref<IItemIdList>> fItems;
  int32_t fPosition = -1;
};

// The base of the library's non-visual components: owned by a form, never counted.
class TKivBaseComponent : public virtual IInterface {
public:
  virtual ~TKivBaseComponent() = default;
  int32_t _AddRef() noexcept override { return -1; }
  int32_t _Release() noexcept override { return -1; }
  virtual bool GetEnabled() const { return fEnabled; }
  virtual void SetEnabled(bool pValue) { fEnabled = pValue; }
  // The class name, " V" and the library's version.
  std::string Version() const;
  virtual std::string ComponentClassName() const { return "TKivBaseComponent"; }

protected:
  bool fEnabled = true;
};

class TKivShellLink : public TKivBaseComponent, public virtual IKivShellHistory {
public:
  using TNavigationPendingEvent = std::function<void(void* pSender, const Ref<IItemIdList>& pFolder, bool& pCancel)>;

  TKivShellLink();
  // Detaches the linked controls, the last first.
  ~TKivShellLink() override;
  TKivShellLink(const TKivShellLink&) = delete;
  TKivShellLink& operator=(const TKivShellLink&) = delete;
  std::string ComponentClassName() const override { return "TKivShellLink"; }

  TItemIdListEvent OnChange;
  TItemIdListEvent OnSelectionChanged;
  TNavigationPendingEvent OnNavigating;
  bool ShowParentFolderItem = true;

  void RegisterShellControl(IKivShellControl* pControl);
  void UnregisterShellControl(IKivShellControl* pControl);

  void PathChanged(IKivShellControl* pSender, const Ref<IItemIdList>& pFolder);
  void FileChanged(IKivShellControl* pSender, const Ref<IItemIdList>& pFolder, const Ref<IItemIdList>& pFile);
  void FilterChanged(IKivShellControl* pSender, const std::string& pFilter);
  void SelectAll(IKivShellControl* pSender = nullptr);
  void Refresh(IKivShellControl* pSender, TRefreshLevel pLevel, const Ref<IItemIdList>& pItem);
  void Refresh(TRefreshLevel pLevel) { Refresh(nullptr, pLevel, nullptr); }
  void GoUp(IKivShellControl* pSender = nullptr);
  bool CanNavigate(void* pSender, const Ref<IItemIdList>& pFolder);

  // ---- IKivShellHistory ----
  Ref<IItemIdList> GetCurrentItemIdList() override { return fHistory->GetCurrentItemIdList(); }
  int32_t GetCount() override { return fHistory->GetCount(); }
  int32_t GetPosition() override { return fHistory->GetPosition(); }
  // Ignored when negative.
  void SetPosition(int32_t pPosition) override;
  // Ignored while a history move propagates.
  void Add(const Ref<IItemIdList>& pItem) override;
  // The current folder stays as the only entry.
  void Clear() override;
  bool IsMovePossible(int32_t pDelta) override;
  void MoveBack(uint8_t pSteps) override;
  void MoveForward(uint8_t pSteps) override;

  Ref<IItemIdList> GetCurrentFolderItemIdList() { return GetCurrentItemIdList(); }
  Ref<IItemIdList> CurrentFile() const { return fCurrentFileItemIdList; }
  Ref<IKivShellHistory> History() const { return fHistory; }
  const std::vector<IKivShellControl*>& Controls() const { return fKivShellControlList; }
  // The check-box selection the linked controls share; the link owns it.
  TKivSelectionList& GetSelectionList() { return *fSelectionList; }
  void SetSelectionList(std::unique_ptr<TKivSelectionList> pList) { fSelectionList = std::move(pList); }

private:
  void Move(int32_t pDelta, uint8_t pSteps);
  template <class F> void WithLinkDisabled(F pAction);

  std::vector<IKivShellControl*> fKivShellControlList;
  std::unique_ptr<TKivSelectionList> fSelectionList;
  Ref<IItemIdList> fCurrentFileItemIdList;
  Ref<IItemIdList> fCurrentFolderItemIdList;
  Ref<IItemIdList> fLastCheckedFolder;
  bool fLastAccessCheckResult = false;
  Ref<IKivShellHistory> fHistory;
  bool fIsMoving = false;
};

} // namespace kiv
