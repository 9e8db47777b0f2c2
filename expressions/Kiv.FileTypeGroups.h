// Named groups of file-name patterns ("Audio", "Images", ...) by which files are classified, the
// built-in list, and the provider through which conditions and patterns reach the user's list.
#pragma once

#include "lib/core/Kiv.Core.h"
#include "lib/core/Kiv.Interfaces.h"
#include "lib/core/Kiv.Interfaces.Options.h"
#include "lib/core/Kiv.PatternMatching.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

class IFileTypeGroup : public virtual IInterface {
public:
  virtual std::string GetCaption() = 0;
  virtual void SetCaption(const std::string& pCaption) = 0;
  virtual std::string GetDescription() = 0;
  virtual void SetDescription(const std::string& pDescription) = 0;
  virtual void ResetSystemIconIndex() = 0;
  // The catch-all group: its patterns hold "*".
  virtual bool IsFallbackGroup() = 0;
  virtual int32_t GetSystemIconIndex() = 0;
  virtual std::string GetExtensionForIcon() = 0;
  // Owned by the group; changing it changes the group.
  virtual TPatterns& GetPatterns() = 0;
};

class IFileTypeGroups : public virtual IInterface {
public:
  virtual int Count() = 0;
  // A negative index reads the item at its absolute value.
  virtual Ref<IFileTypeGroup> GetItem(int pIndex) = 0;
  virtual void Add(const Ref<IFileTypeGroup>& pGroup) = 0;
  virtual void Insert(int pIndex, const Ref<IFileTypeGroup>& pGroup) = 0;
  virtual void Delete(int pIndex) = 0;
  virtual void Clear() = 0;
  virtual int IndexOf(const Ref<IFileTypeGroup>& pGroup) = 0;
  virtual std::vector<Ref<IFileTypeGroup>> GetEnumerator() = 0;
  // Before the last group, so that the catch-all group stays last.
  virtual void AddGroup(const Ref<IFileTypeGroup>& pGroup) = 0;
  virtual Ref<IFileTypeGroup> FindByCaption(std::string_view pCaption) = 0;
  // The first group whose patterns match the text; 0 when none does.
  virtual int IndexOfMatchingGroup(std::string_view pText) = 0;
  // New, independent groups with the source's values.
  virtual void Assign(const Ref<IFileTypeGroups>& pSource) = 0;
  virtual bool Equals(const Ref<IFileTypeGroups>& pOther) = 0;
};

class IFileTypeGroupsProvider : public virtual IInterface {
public:
  virtual Ref<IFileTypeGroups> CurrentFileTypeGroups() = 0;
};

class TFileTypeGroup : public TInterfacedObject, public virtual IFileTypeGroup {
public:
  // The patterns text is split at ";" and ","; empty entries are dropped.
  TFileTypeGroup(const std::string& pCaption, std::string_view pPatterns, std::string pDescription,
                 std::string pExtensionForIcon);

  std::string GetCaption() override { return fPatterns.Name(); }
  void SetCaption(const std::string& pCaption) override { fPatterns.SetName(pCaption); }
  std::string GetDescription() override { return fDescription; }
  void SetDescription(const std::string& pDescription) override { fDescription = pDescription; }
  void ResetSystemIconIndex() override { fSystemIconIndex = -1; }
  bool IsFallbackGroup() override { return fPatterns.IndexOf("*") >= 0; }
  int32_t GetSystemIconIndex() override;
  std::string GetExtensionForIcon() override { return fExtensionForIcon; }
  TPatterns& GetPatterns() override { return fPatterns; }

  // The small system icon of a path form ("*.wav"), and the unknown-file icon; set by the user
  // interface. Without them every group shows the unknown-file icon 0.
  static void SetIconSource(std::function<int32_t(const std::string&)> pIndexFromPathByExt,
                            std::function<int32_t()> pUnknownFileIconNumber);

private:
  std::string fDescription;
  int32_t fSystemIconIndex = -1;
  std::string fExtensionForIcon;
  TPatterns fPatterns;
};

class TFileTypeGroups : public TInterfacedObject, public virtual IFileTypeGroups, public virtual IKIVSerializable {
public:
  using TComparer = std::function<bool(const Ref<IFileTypeGroup>&, const Ref<IFileTypeGroup>&)>;
  // Without a comparer two entries are equal only when they are the same object.
  explicit TFileTypeGroups(TComparer pComparer = {});

  void Add(const std::string& pCaption, std::string_view pPatterns, const std::string& pDescription,
           const std::string& pExtensionForIcon);

  int Count() override { return static_cast<int>(fItems.size()); }
  Ref<IFileTypeGroup> GetItem(int pIndex) override;
  void Add(const Ref<IFileTypeGroup>& pGroup) override { fItems.push_back(pGroup); }
  void Insert(int pIndex, const Ref<IFileTypeGroup>& pGroup) override;
  void Delete(int pIndex) override;
  void Clear() override { fItems.clear(); }
  int IndexOf(const Ref<IFileTypeGroup>& pGroup) override;
  std::vector<Ref<IFileTypeGroup>> GetEnumerator() override { return fItems; }
  void AddGroup(const Ref<IFileTypeGroup>& pGroup) override;
  Ref<IFileTypeGroup> FindByCaption(std::string_view pCaption) override;
  int IndexOfMatchingGroup(std::string_view pText) override;
  void Assign(const Ref<IFileTypeGroups>& pSource) override;
  bool Equals(const Ref<IFileTypeGroups>& pOther) override;
  // Both lists hold groups of the same captions, descriptions, icon extensions and patterns in
  // the same order (two empty lists too).
  static bool SameContent(const Ref<IFileTypeGroups>& pLeft, const Ref<IFileTypeGroups>& pRight);

  void WriteProperties(IOptionsReaderWriter& pWriter, const std::string& pPrefix) override;
  bool ReadProperties(IOptionsReaderWriter& pReader, const std::string& pPrefix) override;

protected:
  virtual std::string ObjectType() const { return "TFileTypeGroups"; }

private:
  bool Same(const Ref<IFileTypeGroup>& pLeft, const Ref<IFileTypeGroup>& pRight) const;

  TComparer fComparer;
  std::vector<Ref<IFileTypeGroup>> fItems;
};

// Filled with the built-in groups; the catch-all "Miscellaneous Files" is last.
class TStandardFileTypes : public TFileTypeGroups {
public:
  explicit TStandardFileTypes(TComparer pComparer = {});

protected:
  std::string ObjectType() const override { return "TStandardFileTypes"; }
};

// Hands out the options' list; until the options set one, the built-in list.
class TDSMFileTypeGroupsProvider : public TInterfacedObject, public virtual IFileTypeGroupsProvider {
public:
  Ref<IFileTypeGroups> CurrentFileTypeGroups() override;
  // The options call this with their list when they are initialised.
  static void SetCurrentFileTypeGroupsSource(std::function<Ref<IFileTypeGroups>()> pSource);
};

// Registers TDSMFileTypeGroupsProvider as the IFileTypeGroupsProvider of the container.
void RegisterFileTypeGroupsProvider();

} // namespace kiv
