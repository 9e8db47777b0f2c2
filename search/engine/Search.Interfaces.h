// What the parts of the file search share: the enumerations of the duplicate check commands and
// the interfaces through which the search run, its work items, the importer and the search
// window reach each other.
#pragma once

#include "lib/core/Kiv.HashUtils.h"
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"
#include "model/Kiv.RaziRovorAzidodovir.Search.h"

#include <functional>
#include <string>

namespace kiv {

class TFileSearchOptions;

enum class TCheckAmount : uint8_t { allBut, only, uncheck };
enum class TCheckSpecification : uint8_t { newest, oldest, first, last };

// The search window: the result-list presenter of a search id, made with the title when there is
// none; the id gets a fresh, empty result list.
class IPresenterProvider : public virtual IInterface {
public:
  virtual Ref<IInterface> ProvidePresenter(const TGUID& pPresenterID, const std::string& pTitle) = 0;
};

class IDuplicatesGroupGenerator : public virtual IInterface {
public:
  using TNewDuplicateAdded = std::function<void(const Ref<IHierarchicalObject>& pGroup)>;
  virtual void Add(const Ref<IHierarchicalObject>& pFileData, const TMD5Hash& pHash) = 0;
  virtual TNewDuplicateAdded GetOnNewDuplicateAdded() = 0;
  virtual void SetOnNewDuplicateAdded(TNewDuplicateAdded pHandler) = 0;
};

class IHashCalculator : public virtual IInterface {
public:
  virtual TMD5Hash CalculateHash(const Ref<IHierarchicalObject>& pObject) = 0;
};

class IItemProcessor : public virtual IInterface {
public:
  virtual THierarchicalObjects GetProcessedFiles() = 0;
};

class IImportWorkItem : public virtual IInterface {
public:
  virtual TGUID GetPresenterID() = 0;
};

class ISearchWorkItem : public virtual IInterface {
public:
  // The top-level search path the item belongs to.
  virtual std::string GetPath() = 0;
  virtual TItemCount GetNumberOfProcessedItems() = 0;
};

// A file-search run as its work items and post-passes see it.
class IVMPSearch : public virtual ISearch {
public:
  // From search id to the candidates of a post-pass; reading an id creates its list.
  virtual Ref<TSearchResultLists> CandidatesLists() = 0;
  // None before the first start.
  virtual Ref<TFileSearchOptions> GetSearchOptions() = 0;
};

} // namespace kiv
