// The catalogue of the expression builder: the kinds of condition a row offers (caption, column,
// operators, defaults, offered values and the class of the condition made from them), the
// operator objects whose caption is their identity, the order in which a type list shows the
// kinds, and the configuration that tells rows which kinds they offer. Main thread only.
#pragma once

#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "expressions/Kiv.Expressions.Interfaces.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kiv {

enum class TAvailableExpressions : uint8_t { AFew, Some, Many, All, Simple };

using TExpressionTypes = std::vector<Ref<IExpressionType>>;
using TOperators = std::vector<Ref<IOperator>>;

template <class T>
class TGenericOperatorWrapper : public TInterfacedObject, public virtual IOperator {
public:
  explicit TGenericOperatorWrapper(T pOperator) : fValue(pOperator) {}
  T Value() const noexcept { return fValue; }

protected:
  T fValue;
};

// Captions are computed on each call, so they follow the language of the user interface.
class TOperatorWrapper : public TGenericOperatorWrapper<TOperator> {
public:
  using TGenericOperatorWrapper::TGenericOperatorWrapper;
  std::string GetCaption() override;
};
class TStringOperatorWrapper : public TGenericOperatorWrapper<TStringOperator> {
public:
  using TGenericOperatorWrapper::TGenericOperatorWrapper;
  std::string GetCaption() override;
};
class TBinaryOperatorWrapper : public TGenericOperatorWrapper<TBinaryOperator> {
public:
  using TGenericOperatorWrapper::TGenericOperatorWrapper;
  std::string GetCaption() override;
};
class TAttributesOperatorWrapper : public TGenericOperatorWrapper<TAttributesOperator> {
public:
  using TGenericOperatorWrapper::TGenericOperatorWrapper;
  std::string GetCaption() override;
};
class TAccessOperatorWrapper : public TGenericOperatorWrapper<TAccessOperator> {
public:
  using TGenericOperatorWrapper::TGenericOperatorWrapper;
  std::string GetCaption() override;
};

// Two operators are the same operator when their captions are equal (ordinal); neither may be nil.
class TOperatorEqualityComparer {
public:
  static bool Equals(const Ref<IOperator>& pLeft, const Ref<IOperator>& pRight);
};

class TExpressionType : public TInterfacedObject, public virtual IExpressionType {
public:
  TExpressionType(const TRttiClass* pExpressionClass, std::string pDisplayName, TOperators pOperators,
                  std::vector<std::string> pValues, Ref<IOperator> pDefaultOperator, std::string pDefaultValue);

  std::string GetDisplayName() override { return fDisplayName; }
  TOperators GetOperators() override { return fOperators; }
  Ref<IOperator> GetDefaultOperator() override { return fDefaultOperator; }
  TVariant GetDefaultValue() override { return TVariant(fDefaultValue); }
  std::vector<std::string> GetValues() override { return fValues; }
  const TRttiClass* GetExpressionClass() override { return fExpressionClass; }
  // The same class and captions equal in ASCII letters without regard to case; columns are not compared.
  bool Equals(const Ref<IExpressionType>& pExpressionType) override;

  const std::string& DefaultValueText() const noexcept { return fDefaultValue; }
  // The entry a new row starts with: a column entry for the Name column.
  static bool IsDefault(const Ref<IExpressionType>& pExpressionType);

protected:
  std::string fDisplayName;
  TOperators fOperators;
  Ref<IOperator> fDefaultOperator;
  std::string fDefaultValue;
  std::vector<std::string> fValues;
  const TRttiClass* fExpressionClass;
};

class TExpressionTypeMetaData : public TExpressionType, public virtual IMetaDataExpressionType {
public:
  // The caption is the column's title, fixed now.
  TExpressionTypeMetaData(const TRttiClass* pExpressionClass, const TShellColumnId& pMetaData, TOperators pOperators,
                          std::vector<std::string> pValues, Ref<IOperator> pDefaultOperator, std::string pDefaultValue);
  TShellColumnId GetMetaData() override { return fMetaData; }

protected:
  TShellColumnId fMetaData;
};

class TExpressionTypeMetaDataString : public TExpressionTypeMetaData, public virtual IRefreshable {
public:
  TExpressionTypeMetaDataString(const TShellColumnId& pMetaData, Ref<IOperator> pDefaultOperator);
  // The twelve text operators, positive ones first.
  static TOperators GetStringOperators();
  void Refresh() override;

protected:
  TExpressionTypeMetaDataString(const TRttiClass* pExpressionClass, const TShellColumnId& pMetaData,
                                TOperators pOperators, Ref<IOperator> pDefaultOperator);
};

class TExpressionTypeParentFolderName : public TExpressionTypeMetaData {
public:
  explicit TExpressionTypeParentFolderName(bool pAnyParent);
};

class TExpressionTypeFileGroup : public TExpressionTypeMetaData, public virtual IRefreshable {
public:
  TExpressionTypeFileGroup();
  // The names of the current file-type groups; the built-in ones when no provider answers.
  static std::vector<std::string> GroupNames();
  void Refresh() override;
};

class TExpressionTypeFileContent : public TExpressionTypeMetaData {
public:
  TExpressionTypeFileContent();
};

class TExpressionTypeMetaDataTimespan : public TExpressionTypeMetaData {
public:
  explicit TExpressionTypeMetaDataTimespan(const TShellColumnId& pMetaData);
};

class TExpressionTypeMetaDataSize : public TExpressionTypeMetaData {
public:
  explicit TExpressionTypeMetaDataSize(const TShellColumnId& pMetaData);
  static TOperators GetNumericOperators();
};

class TExpressionTypeMetaDataNumber : public TExpressionTypeMetaData {
public:
  TExpressionTypeMetaDataNumber(const TShellColumnId& pMetaData, Ref<IOperator> pDefaultOperator,
                                std::string pDefaultValue);
};

class TExpressionTypeMetaDataRecursionLevel : public TExpressionTypeMetaData {
public:
  explicit TExpressionTypeMetaDataRecursionLevel(const TShellColumnId& pMetaData);
};

class TExpressionTypeAttributes : public TExpressionTypeMetaData {
public:
  TExpressionTypeAttributes();
};

class TExpressionTypePermissions : public TExpressionTypeMetaData {
public:
  TExpressionTypePermissions();
};

// A fixed condition: no operators, no value.
class TExpressionTypeStatic : public TExpressionType {
public:
  TExpressionTypeStatic(const TRttiClass* pExpressionClass, std::string pDisplayName);
};

class TExpressionTypeAndOr : public TExpressionTypeStatic {
public:
  using TExpressionTypeStatic::TExpressionTypeStatic;
};

// "More filter types...": the row offers the columns of the catalogue instead.
class TExpressionTypeOther : public TExpressionTypeStatic {
public:
  TExpressionTypeOther();
};

// A separator line in the type list.
class TExpressionTypeDummy : public TExpressionType {
public:
  TExpressionTypeDummy();
  static const std::string& SeparatorText();
};
class TExpressionTypeSeparator1 : public TExpressionTypeDummy {};
class TExpressionTypeSeparator2 : public TExpressionTypeDummy {};

// Ordinary entries by caption, then the first separator, "More filter types...", the second
// separator and the And/Or entries.
class TExpressionTypeComparer {
public:
  int Compare(const Ref<IExpressionType>& pLeft, const Ref<IExpressionType>& pRight) const;
  bool operator()(const Ref<IExpressionType>& pLeft, const Ref<IExpressionType>& pRight) const {
    return Compare(pLeft, pRight) < 0;
  }
  static int Rank(const Ref<IExpressionType>& pType);
};

class TExpressionPanelConfiguration;

// The list of a configuration: every change recomputes its captions and default entry.
class TExpressionTypeList {
public:
  explicit TExpressionTypeList(TExpressionPanelConfiguration& pOwner) : fOwner(pOwner) {}
  int Count() const { return static_cast<int>(fItems.size()); }
  const Ref<IExpressionType>& operator[](int pIndex) const { return fItems.at(static_cast<size_t>(pIndex)); }
  const TExpressionTypes& Items() const noexcept { return fItems; }
  void Add(const Ref<IExpressionType>& pType);
  void AddRange(const TExpressionTypes& pTypes);
  void Insert(int pIndex, const Ref<IExpressionType>& pType);
  void Clear();
  void Sort();
  int IndexOf(const Ref<IExpressionType>& pType) const;

private:
  void Changed();
  TExpressionPanelConfiguration& fOwner;
  TExpressionTypes fItems;
};

class IExpressionPanelConfiguration : public virtual IInterface {
public:
  using TChangeHandler = std::function<void(void* pSender)>;
  // A handler users call after they changed the list; the configuration never calls it itself.
  virtual int AddOnChange(TChangeHandler pHandler) = 0;
  virtual void RemoveOnChange(int pToken) = 0;
  virtual void NotifyChange(void* pSender) = 0;
  virtual int GetDefaultExpressionTypeIndex() = 0;
  virtual void SetDefaultExpressionTypeIndex(int pValue) = 0;
  virtual TExpressionTypeList& SupportedExpressionTypes() = 0;
  virtual std::vector<std::string> GetSupportedExpressionTypesDisplayNames() = 0;
};

class TExpressionPanelConfiguration : public TInterfacedObject, public virtual IExpressionPanelConfiguration {
public:
  explicit TExpressionPanelConfiguration(const TExpressionTypes& pSupportedExpressionTypes = {});

  int AddOnChange(TChangeHandler pHandler) override;
  void RemoveOnChange(int pToken) override;
  void NotifyChange(void* pSender) override;
  int GetDefaultExpressionTypeIndex() override { return fDefaultExpressionTypeIndex; }
  void SetDefaultExpressionTypeIndex(int pValue) override { fDefaultExpressionTypeIndex = pValue; }
  TExpressionTypeList& SupportedExpressionTypes() override { return fSupportedExpressionTypes; }
  std::vector<std::string> GetSupportedExpressionTypesDisplayNames() override { return fExpressionTypeDisplayNames; }

private:
  friend class TExpressionTypeList;
  void UpdateDisplayNames();

  std::vector<std::string> fExpressionTypeDisplayNames;
  TExpressionTypeList fSupportedExpressionTypes{*this};
  std::map<int, TChangeHandler> fOnChange;
  int fNextToken = 1;
  int fDefaultExpressionTypeIndex = 0;
};

// The sets a builder offers; And/Or and All are built once per process, the others anew.
class TExpressionTypeSets {
public:
  TExpressionTypeSets() = delete;
  static const TExpressionTypes& AndOrExpressionTypes();
  static TExpressionTypes AFewExpressionTypes();
  static TExpressionTypes SomeExpressionTypes();
  static TExpressionTypes ManyExpressionTypes();
  // The reference catalogue against which loaded expressions are matched.
  static const TExpressionTypes& AllExpressionTypes();
  static TExpressionTypes SimpleExpressionTypes();
  static TExpressionTypes ForSet(TAvailableExpressions pSet);
  // A number, date or text entry for a column the user picked or a loaded condition names.
  static Ref<IExpressionType> CreateExpressionTypeForColumn(const TShellColumnId& pColumn);
};

} // namespace kiv
