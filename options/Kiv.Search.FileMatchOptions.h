// One search as the user edits and stores it (title, filter tree, search paths, file/folder
// restriction, topmost flag), the list of custom searches by id, the template list, the compiled
// search handed to the search engine, and the wrapper of the global exclude filter.
#pragma once

#include "expressions/Kiv.Expressions.h"
#include "lib/concurrency/Kiv.Generics.Serializable.h"
#include "lib/settings/Kiv.OptionsSerializer.h"
#include "model/Kiv.Presenter.Interfaces.h"
#include "shell/namespace/Kiv.Shell.Types.h"

#include <string>
#include <utility>
#include <vector>

namespace kiv {

// The search paths of a search, stored as "TSerializableList<System.string>".
class TSearchPathList : public TSerializableList<std::string> {
public:
  TSearchPathList() = default;
  explicit TSearchPathList(const std::vector<std::string>& pPaths) { fItems = pPaths; }
  const std::vector<std::string>& Items() const noexcept { return fItems; }
  std::string ClassName() const override { return "TSerializableList<System.string>"; }
};

// {D3E2AE1E-2ADD-49E1-920E-9AA6FBD3011F}
class IFileMatchOptions : public virtual IInterface {
public:
  virtual Ref<IExpression> GetExpressionTree() = 0;
  virtual std::string GetTitle() = 0;
  virtual bool GetTopmostMatchesOnly() = 0;
  virtual bool GetForgetSettings() = 0;
  virtual TFilesFolders GetFilesAndFolders() = 0;
  virtual Ref<TSearchPathList> GetSearchPaths() = 0;
  virtual Ref<TSearchPathList> GetInactiveSearchPaths() = 0;
  virtual void SetExpressionTree(const Ref<IExpression>& pValue) = 0;
  virtual void SetTitle(const std::string& pValue) = 0;
  virtual void SetTopmostMatchesOnly(bool pValue) = 0;
  virtual void SetForgetSettings(bool pValue) = 0;
  virtual void SetFilesAndFolders(TFilesFolders pValue) = 0;
  virtual void Assign(const Ref<IFileMatchOptions>& pSource) = 0;
  virtual bool IsEmpty() = 0;
};

class TVMPFileMatchOptions : public TKIVSerializableObject, public virtual IFileMatchOptions {
public:
  explicit TVMPFileMatchOptions(bool pForgetSettings = false);
  // A copy of the source that owns its tree and its path lists, so that editing a search made
  // from a template leaves the template as it is.
  explicit TVMPFileMatchOptions(const Ref<IFileMatchOptions>& pSource);

  void Reset();

  Ref<IExpression> GetExpressionTree() override;
  void SetExpressionTree(const Ref<IExpression>& pValue) override;
  std::string GetTitle() override { return fTitle; }
  void SetTitle(const std::string& pValue) override { fTitle = pValue; }
  bool GetTopmostMatchesOnly() override { return fTopmostMatchesOnly; }
  void SetTopmostMatchesOnly(bool pValue) override { fTopmostMatchesOnly = pValue; }
  bool GetForgetSettings() override { return fForgetSettings; }
  void SetForgetSettings(bool pValue) override { fForgetSettings = pValue; }
  TFilesFolders GetFilesAndFolders() override { return fFilesAndFolders; }
  void SetFilesAndFolders(TFilesFolders pValue) override { fFilesAndFolders = pValue; }
  Ref<TSearchPathList> GetSearchPaths() override { return fSearchPaths; }
  Ref<TSearchPathList> GetInactiveSearchPaths() override { return fInactiveSearchPaths; }
  const Ref<IExpression>& GetPersistedExpressionTree() const noexcept { return fPersistedExpressionTree; }
  void SetPersistedExpressionTree(const Ref<IExpression>& pValue);
  void Assign(const Ref<IFileMatchOptions>& pSource) override;
  // EConvertError "Cannot assign" when the source is no search.
  void Assign(IInterface* pSource);
  bool IsEmpty() override;

  static void DeclareProperties(TRttiClassBuilder<TVMPFileMatchOptions>& c);
  std::string ClassName() const override { return "TVMPFileMatchOptions"; }

private:
  bool fForgetSettings = false;
  std::string fTitle;
  bool fTopmostMatchesOnly = false;
  TFilesFolders fFilesAndFolders = TFilesFolders::ffFilesOnly;
  Ref<IExpression> fPersistedExpressionTree;
  Ref<TSearchPathList> fSearchPaths;
  Ref<TSearchPathList> fInactiveSearchPaths;
};

// {466AB238-6AB7-499B-83E7-06622B8EB10D}
// The custom searches by id, in the order they were added.
class TVMPFileMatchOptionsList : public TInterfacedObject, public virtual IKIVSerializable {
public:
  using TEntry = std::pair<TGUID, Ref<IFileMatchOptions>>;

  int32_t GetCount() const noexcept { return static_cast<int32_t>(fEntries.size()); }
  const std::vector<TEntry>& Entries() const noexcept { return fEntries; }
  bool ContainsKey(const TGUID& pKey) const;
  Ref<IFileMatchOptions> TryGetValue(const TGUID& pKey) const;
  // EListError when the key is already there.
  void Add(const TGUID& pKey, const Ref<IFileMatchOptions>& pValue);
  void AddOrSetValue(const TGUID& pKey, const Ref<IFileMatchOptions>& pValue);
  void Remove(const TGUID& pKey);
  void Clear() { fEntries.clear(); }
  // Copies of the source's entries under the same keys.
  void Assign(const TVMPFileMatchOptionsList& pSource);

  void WriteProperties(IOptionsReaderWriter& pWriter, const std::string& pSection) override;
  // A section without "Key" belongs to the advanced search; a second such section gets an id of
  // its own instead of overwriting the first. A "Key" that is no GUID raises EConvertError.
  bool ReadProperties(IOptionsReaderWriter& pReader, const std::string& pSection) override;
  std::string ClassName() const override { return "TVMPFileMatchOptionsList"; }

private:
  std::vector<TEntry> fEntries;
};

// The saved and predefined search templates.
class TTemplatesList : public TSerializableList<Ref<IFileMatchOptions>> {
public:
  const std::vector<Ref<IFileMatchOptions>>& Items() const noexcept { return fItems; }
  void Delete(int32_t pIndex) { fItems.erase(fItems.begin() + pIndex); }
  std::string ClassName() const override { return "TTemplatesList"; }

protected:
  Ref<IFileMatchOptions> CreateItem() override;
};

// One compiled search.
struct TSearchDefinition {
  TGUID SearchID;
  Ref<IExpression> ExpressionTree;
  bool TopmostMatchesOnly = false;

  static TSearchDefinition Create(const TGUID& pSearchID, const Ref<IExpression>& pExpressionTree,
                                  bool pTopmostMatchesOnly) {
    return {pSearchID, pExpressionTree, pTopmostMatchesOnly};
  }
};

// The negated global exclude filter inside a search tree: one reason for users instead of the
// reasons of every excluded pattern, and evaluated early when it tests folder paths.
class TGlobalExcludeExpression : public TExpressionAnd {
public:
  explicit TGlobalExcludeExpression(const Ref<IExpression>& pExpression);
  Ref<IMatchResult> CreateMatchResult(const TMatchResults& pSubResults) override;
  int32_t GetCost() override;
};

} // namespace kiv
