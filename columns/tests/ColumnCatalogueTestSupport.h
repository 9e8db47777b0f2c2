// Fixtures of the column catalogue tests: scan roots whose root folder carries extension and
// owner statistics and whose root keeps file-age bounds, the open roots as the scan-roots service
// hands them out, and a columns mapper installed as the options' numbering.
#pragma once

#include "testsupport/Kiv.Test.TempDir.h"
#include "columns/tests/ColumnsTestSupport.h"

#include "model/Kiv.FileAge.h"
#include "model/Kiv.Hierarchical.Data.Options.h"
#include "model/Kiv.Hierarchical.Data.h"
#include "model/Kiv.RaziRovorAzidodovir.ColumnInfoProvider.h"
#include "columns/Kiv.RaziRovorAzidodovir.ColumnManager.h"
#include "columns/Kiv.RaziRovorAzidodovir.ColumnsMapper.h"
#include "model/Kiv.RaziRovorAzidodovir.SizeArrays.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "model/Vastmere.Interfaces.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace kiv::columns_test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TTempFolder {
public:
  const std::string& Path() const { return fFolder.Path(); }

private:
  test::TTempDir fFolder{"kiv-columns"};
};

// A root folder with the two size arrays of a scan; either may be missing.
class TStatisticsFolder : public TContainerHierarchicalElement, public virtual IDistributionProvider {
public:
  // The root is taken as a plain pointer because TStatisticsRoot makes its folder inside its own
  // constructor, where it passes this.
  explicit TStatisticsFolder(IHierarchicalRoot* pRoot) : TContainerHierarchicalElement(pRoot, nullptr) {}

  // These three stay null until the root's matching With call fills them, and the getters below
  // pass that null on, which is how a test gets a folder with a statistic missing.
  Ref<ICustomAssocSizeArray> Extensions;
  Ref<ICustomAssocSizeArray> Users;
  Ref<IFileAgeDistribution> FileAges;

  THierarchicalObjectType GetHierarchicalObjectType() override { return THierarchicalObjectType::htFolder; }
  std::string GetFormattedString(const TShellColumnId&) override { return {}; }
  int64_t GetPlainValue(const TShellColumnId&) override { return TPlainValue::None; }
  Ref<IHierarchicalElement> GetSubFolder(const std::string&, bool, THierarchicalObjectType) override { return nullptr; }
  bool ChangeFolderStatesInterlocked(TFolderStates pInclude, TFolderStates pExclude) override {
    return ExchangeFolderStates(pInclude, pExclude);
  }
  // An empty enumerator rather than null, so a loop over the folder's children simply ends at
  // once.
  Ref<IEnumerator<Ref<IHierarchicalElement>>> GetEnumerator() override {
    return Make<TEmptyEnumerator<Ref<IHierarchicalElement>>>();
  }

  // Ignores the ages and the date type asked for: the answer is the distribution built in
  // WithFileAges, or null when that was not called.
  Ref<IFileAgeDistribution> GetFileAgeDistribution(const Ref<IFileAges>&, TDateType) override { return FileAges; }
  Ref<ICustomAssocSizeArray> GetExtensionSizeArray() override { return Extensions; }
  Ref<ICustomAssocSizeArray> GetUserSizeArray() override { return Users; }
};

class TStatisticsRoot : public TInterfacedObject, public virtual IHierarchicalRoot, public virtual IFileAgeProvider {
public:
  // The folder exists as soon as the root does, so the With calls can write into it without a
  // check.
  explicit TStatisticsRoot(std::string pPath = "/data") : fPath(std::move(pPath)) {
    fFolder = Make<TStatisticsFolder>(this);
  }
  // Lets go of the folder in the destructor's body, while the root's other members still exist.
  ~TStatisticsRoot() override { fFolder = nullptr; }

  // Sizes by key; a key of size 0 is in the array but holds nothing.
  TStatisticsRoot& WithExtensions(const std::vector<std::pair<std::string, int64_t>>& pKeys) {
    // A second call replaces the whole array instead of adding to it. Returning the root lets a
    // test chain the calls.
    fFolder->Extensions = Filled(Make<TExtensionSizeArray>(), pKeys);
    return *this;
  }
  TStatisticsRoot& WithUsers(const std::vector<std::pair<std::string, int64_t>>& pKeys) {
    fFolder->Users = Filled(Make<TUserSizeArray>(), pKeys);
    return *this;
  }
  TStatisticsRoot& WithFileAges(std::vector<int64_t> pBounds) {
    // The same ages object serves the root and the folder's distribution, so the bounds seen
    // through GetFileAges match those the distribution was made from.
    Ages = Make<TFileAges>(pBounds);
    fFolder->FileAges = TFileAgeDistribution::Construct(Ages);
    return *this;
  }
  Ref<TStatisticsFolder> Folder() { return fFolder; }

  Ref<IFileAges> Ages;

  std::string GetFormattedString(const TShellColumnId&) override { return {}; }
  int64_t GetPlainValue(const TShellColumnId&) override { return TPlainValue::None; }
  // Enumerating and searching both answer null, so code under test can use this root for its
  // folder and statistics but not to walk a tree.
  Ref<IHierarchicalEnumerator> CreateRootEnumerator(THierarchicalEnumeratorFlags,
                                                    const Ref<IHierarchicalElement>&) override {
    return nullptr;
  }
  Ref<IHierarchicalObject> FindElementByPath(const std::string&, bool, THierarchicalObjectTypes,
                                             const Ref<IHierarchicalElement>&) override {
    return nullptr;
  }
  std::string GetPath() override { return fPath; }
  Ref<IHierarchicalElement> GetHierarchicalObject() override { return fFolder; }
  TRootStates GetState() override { return fStates; }
  void SetState(TRootStates pStates) override { fStates = pStates; }
  std::string GetRootClassName() override { return "TStatisticsRoot"; }
  // Does nothing: the statistics come from the With calls, so a scan neither fills nor clears
  // them.
  void Scan() override {}
  std::string ToString() override { return fPath; }
  void Dispose() override {}

  Ref<IFileAges> GetFileAges() override { return Ages; }
  // Replaces the root's ages alone. The folder keeps the distribution made from the earlier bounds
  // until WithFileAges runs again.
  void SetFileAges(const Ref<IFileAges>& pAges) override { Ages = pAges; }

private:
  // A template, so that the extension and the user array can both be filled here and come back
  // under their common interface.
  template <class T>
  static Ref<ICustomAssocSizeArray> Filled(Ref<T> pArray, const std::vector<std::pair<std::string, int64_t>>& pKeys) {
    for (const auto& [key, size] : pKeys) {
      // For the pairs ("txt", 10) and ("log", 0) this calls AddValues("txt", 10, 10, 1) and then
      // GetItem("log"), which is what puts the key without a size into the array.
      if (size) pArray->AddValues(key, size, size, 1);
      else pArray->GetItem(key);
    }
    return pArray;
  }

  std::string fPath;
  TRootStates fStates;
  Ref<TStatisticsFolder> fFolder;
};

// The roots the scan-roots service of the container hands out.
inline std::vector<Ref<IHierarchicalRoot>>& OpenRoots() {
  // One list for the whole process, shared by the tests and by TOpenRoots. It outlives a test,
  // which is why the fixture empties it both before and after each one.
  static std::vector<Ref<IHierarchicalRoot>> roots;
  return roots;
}

// Keeps no list of its own. The container holds it as a singleton across tests, and it still sees
// the current roots because each call goes through OpenRoots.
class TOpenRoots : public TInterfacedObject, public virtual IScanRoots {
public:
  Ref<IEnumerator<Ref<IHierarchicalRoot>>> GetEnumerator() override {
    return Make<TDeletionSafeEnumerator<Ref<IHierarchicalRoot>>>(OpenRoots());
  }
  // Erases each entry equal to pRoot and does nothing when there is none. Add does not look for
  // duplicates, so a root added twice is counted twice until it is removed.
  void Remove(const Ref<IHierarchicalRoot>& pRoot) override { std::erase(OpenRoots(), pRoot); }
  void Add(const Ref<IHierarchicalRoot>& pRoot) override { OpenRoots().push_back(pRoot); }
  Ref<IHierarchicalRoot> CreateRootIfNotExists(const std::string&, bool) override { return nullptr; }
  Ref<IHierarchicalRoot> FindRootByPath(const std::string&) override { return nullptr; }
  int32_t Count() override { return static_cast<int32_t>(OpenRoots().size()); }
  // The test for an empty list is needed because front() on an empty vector is undefined.
  Ref<IHierarchicalRoot> First() override { return OpenRoots().empty() ? nullptr : OpenRoots().front(); }
};

// The model names statistics columns through the options' numbering, as the options do.
class TMapperDataOptions : public THierarchicalDataOptions {
public:
  // Writes pName only when it returns true. A missing mapper and an empty key both count as an id
  // without a custom name.
  bool TryGetCustomColumnName(uint32_t pPropertyId, std::string& pName) override {
    Ref<TColumnsMapper> mapper = GetCustomColumnsMapper();
    std::string key = mapper ? mapper->GetKey(static_cast<int32_t>(pPropertyId)) : std::string();
    if (key.empty()) return false;
    pName = key;
    return true;
  }
};

class ColumnCatalogueTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The initialiser of a static local runs once per process, so the registrations are made
    // before the first test and not repeated for the later ones.
    static const bool registered = [] {
      RegisterColumnInfoProviders();
      TKivGlobalContainer::RegisterType<IScanRoots, TOpenRoots>().AsSingleton();
      return true;
    }();
    (void)registered;
    // A new mapper for each test, so numbers given out in one test do not carry over into the
    // next.
    Mapper = Make<TColumnsMapper>();
    // The lambda holds its own reference, so the provider hands out the very object the test
    // reaches through Mapper and keeps it alive until TearDown replaces the provider.
    SetCustomColumnsMapperProvider([m = Mapper] { return m; });
    auto options = Make<TMapperDataOptions>();
    // The ages are set before the options are installed, so code that asks for the options never
    // meets them without ages.
    options->FileAges = TFileAges::ConstructDefault();
    SetHierarchicalDataOptions(options);
    OpenRoots().clear();
  }
  void TearDown() override {
    // Roots, mapper provider and options are global. Left in place, they would keep this test's
    // objects alive and show them to whatever runs next.
    OpenRoots().clear();
    SetCustomColumnsMapperProvider(nullptr);
    SetHierarchicalDataOptions(nullptr);
  }

  Ref<TColumnsMapper> Mapper;
};

// Returns a pointer into pList, or null when the id is absent. It is valid only while the list
// lives and is not changed, so do not keep the result of a call on a temporary list.
inline const TCanonicalColumnInfo* Find(const TColumnInfoArray& pList, const TShellColumnId& pId) {
  auto it = std::find_if(pList.begin(), pList.end(), [&](const TCanonicalColumnInfo& i) { return i.ColumnID == pId; });
  return it == pList.end() ? nullptr : &*it;
}

// Captions need not be unique; the first match in list order wins. The pointer has the same
// lifetime as the one from Find.
inline const TCanonicalColumnInfo* FindByCaption(const TColumnInfoArray& pList, const std::string& pCaption) {
  auto it =
      std::find_if(pList.begin(), pList.end(), [&](const TCanonicalColumnInfo& i) { return i.Caption == pCaption; });
  return it == pList.end() ? nullptr : &*it;
}

// Keeps the order and any repeats of pTypes, so a test can compare the sequence of types as well
// as their presence.
inline std::vector<TGUID> TypeIds(const TColumnTypes& pTypes) {
  std::vector<TGUID> ids;
  for (const TColumnType& t : pTypes) ids.push_back(t.ID);
  return ids;
}

// Null when the type is absent; otherwise a pointer into pTypes, bound to that list's lifetime.
inline const TColumnType* FindType(const TColumnTypes& pTypes, const TGUID& pId) {
  auto it = std::find_if(pTypes.begin(), pTypes.end(), [&](const TColumnType& t) { return t.ID == pId; });
  return it == pTypes.end() ? nullptr : &*it;
}

} // namespace kiv::columns_test
