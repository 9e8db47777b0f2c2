// The treemap cells that have no node of their own in the size tree (file-type groups,
// extensions, owners, the free space and the drive frame), the table that turns cell IDs into
// objects, and the presenter's job, which carries a map and a table of its own while it lays out
// on a worker.
#pragma once

#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"
#include "charts/Kiv.UI.Treemap.Worker.h"

#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kiv {

class ITreeMapElement : public virtual IInterface {
public:
  // The size-tree element whose statistics the cell shows.
  virtual Ref<IHierarchicalElement> HierarchicalElement() = 0;
  virtual int64_t GetValue() = 0;
  virtual std::string GetCaption() = 0;
  virtual TColor GetColor() = 0;
  virtual int32_t GetChildCount() = 0;
  // The files the cell stands for, as patterns separated by ";".
  virtual std::string GetFilterString() = 0;
  virtual void SetValue(int64_t pValue) = 0;
  virtual void SetCaption(const std::string& pValue) = 0;
  virtual void SetColor(TColor pValue) = 0;
  virtual void SetChildCount(int32_t pValue) = 0;
  virtual void SetFilterString(const std::string& pValue) = 0;
};

// The kinds of cell, told apart by a query.
class ITreeMapElementExtensionGroup : public virtual ITreeMapElement {};
class ITreeMapElementExtension : public virtual ITreeMapElement {};
class ITreeMapElementUser : public virtual ITreeMapElement {};
class ITreeMapElementFreeSpace : public virtual ITreeMapElement {};

// The drive frame is a plain element.
class TTreeMapElement : public TInterfacedObject, public virtual ITreeMapElement {
public:
  explicit TTreeMapElement(Ref<IHierarchicalElement> pHierarchicalElement)
      : fHierarchicalElement(std::move(pHierarchicalElement)) {}

  Ref<IHierarchicalElement> HierarchicalElement() override { return fHierarchicalElement; }
  int64_t GetValue() override { return fValue; }
  std::string GetCaption() override { return fCaption; }
  TColor GetColor() override { return fColor; }
  int32_t GetChildCount() override { return fChildCount; }
  std::string GetFilterString() override { return fFilterString; }
  void SetValue(int64_t pValue) override { fValue = pValue; }
  void SetCaption(const std::string& pValue) override { fCaption = pValue; }
  void SetColor(TColor pValue) override { fColor = pValue; }
  void SetChildCount(int32_t pValue) override { fChildCount = pValue; }
  void SetFilterString(const std::string& pValue) override { fFilterString = pValue; }

  // The icon of the cell: the size-tree element's own, else the generic file icon (the
  // extension "."); -1 for none.
  virtual int32_t GetImage(TImageKind pImageKind);
  // The icon index of an extension (with its dot) in the program's icon list; -1 when unknown.
  static std::function<int32_t(const std::string& pExtension)> ExtensionImageIndex;

protected:
  Ref<IHierarchicalElement> fHierarchicalElement;
  int32_t fChildCount = 0;
  int64_t fValue = 0;
  std::string fCaption;
  TColor fColor = 0;
  std::string fFilterString;
};

class TTreemapElementExtension : public TTreeMapElement, public virtual ITreeMapElementExtension {
public:
  // The caption starts with "*", so that the key the presenter appends follows an asterisk.
  explicit TTreemapElementExtension(Ref<IHierarchicalElement> pHierarchicalElement);
  int32_t GetImage(TImageKind pImageKind) override;
};

class TTreemapElementExtensionGroup : public TTreeMapElement, public virtual ITreeMapElementExtensionGroup {
public:
  using TTreeMapElement::TTreeMapElement;
  // The icon of the first extension's group in the file-type groups; -1 without one.
  int32_t GetImage(TImageKind pImageKind) override;
  static std::function<int32_t(const std::string& pExtension)> GroupImageIndex;
};

class TTreemapElementFreeSpace : public TTreeMapElement, public virtual ITreeMapElementFreeSpace {
public:
  using TTreeMapElement::TTreeMapElement;
  int32_t GetImage(TImageKind) override { return -1; }
};

class TTreemapElementUser : public TTreeMapElement, public virtual ITreeMapElementUser {
public:
  using TTreeMapElement::TTreeMapElement;
  int32_t GetImage(TImageKind) override { return -1; }
};

// Cell IDs are handles, not addresses: the table holds a counted reference to every object it
// named, so an ID kept after its job (a hint, a double click, a drag) never dangles, and an ID
// it never issued resolves to nothing. Handles start at 16; the control reserves -2, -1 and 0.
class TTreemapHandleTable : public TInterfacedObject {
public:
  TTreemapElementID Handle(const Ref<IInterface>& pObject);
  Ref<IInterface> Resolve(TTreemapElementID pID);
  size_t Count();

private:
  std::mutex fLock;
  std::unordered_map<IInterface*, TTreemapElementID> fIDs;
  std::unordered_map<TTreemapElementID, Ref<IInterface>> fObjects;
  TTreemapElementID fNext = 16;
};

// Key (parent ID, child index) to the cell's object.
class TTreemapAdditionalElements : public TInterfacedObject {
public:
  Ref<IInterface> Find(TTreemapElementID pParent, int32_t pIndex) const;
  void Set(TTreemapElementID pParent, int32_t pIndex, const Ref<IInterface>& pObject);
  bool Contains(TTreemapElementID pParent, int32_t pIndex) const { return fItems.count({pParent, pIndex}) > 0; }
  void Clear() { fItems.clear(); }
  size_t Count() const { return fItems.size(); }

private:
  std::map<std::pair<TTreemapElementID, int32_t>, Ref<IInterface>> fItems;
};

// What the presenter needs of a job that lays out on a worker: its own map, handles, options,
// shown element and legend data, which the presenter adopts when the job is taken over.
class THierarchicalTreemapWorkItem : public TTreemapWorkItem {
public:
  using TTreemapWorkItem::TTreemapWorkItem;
  std::string ClassName() const override { return "THierarchicalTreemapWorkItem"; }

  // Created empty on the first call.
  Ref<TTreemapAdditionalElements> AdditionalElements();
  Ref<TTreemapHandleTable> Handles();
  void SetHandles(Ref<TTreemapHandleTable> pHandles) { fHandles = std::move(pHandles); }
  TTreeMapAdditionalOptions AdditionalOptions() const { return fAdditionalOptions; }
  void SetAdditionalOptions(TTreeMapAdditionalOptions v) { fAdditionalOptions = v; }
  Ref<IHierarchicalElement> CurrentHierarchicalElement() const { return fCurrentHierarchicalElement; }
  void SetCurrentHierarchicalElement(Ref<IHierarchicalElement> v) { fCurrentHierarchicalElement = std::move(v); }
  Ref<ICustomAssocSizeArray> LegendData() const { return fLegendData; }
  void SetLegendData(Ref<ICustomAssocSizeArray> v) { fLegendData = std::move(v); }
  // The sub-items a parent had when this job first asked (indexes stay valid while a scan adds).
  std::unordered_map<TTreemapElementID, std::vector<Ref<IHierarchicalElement>>>& ChildSnapshots() {
    return fChildSnapshots;
  }
  // The key order of the legend (the option ViewMode).
  TShellColumnId LegendSortColumn;

protected:
  // Fills the legend from the legend data, unless the content is already there.
  void PrepareLegend() override;

private:
  Ref<TTreemapAdditionalElements> fAdditionalElements;
  Ref<TTreemapHandleTable> fHandles;
  TTreeMapAdditionalOptions fAdditionalOptions;
  Ref<IHierarchicalElement> fCurrentHierarchicalElement;
  Ref<ICustomAssocSizeArray> fLegendData;
  std::unordered_map<TTreemapElementID, std::vector<Ref<IHierarchicalElement>>> fChildSnapshots;
};

// The legend entries of a size array: its keys in the order of the column, each with its colour.
// Keys are looked up in lower case unless pKeysAsStored.
TLegendContent LegendOfSizeArray(const Ref<ICustomAssocSizeArray>& pSizeArray, const TShellColumnId& pSortBy,
                                 bool pKeysAsStored);

} // namespace kiv
