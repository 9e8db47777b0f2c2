// A combo box listing the names an enumerator yields, after custom entries of the owner's; a name
// typed into its edit becomes such an entry. The names are read on a worker (a directory may take
// seconds to answer) and added when they arrive; the box stays usable meanwhile. The user combo
// box lists the accounts of this system and of its domain and takes no custom entries.
#pragma once

#include "ui/controls/Kiv.UI.ComboBox.h"

#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kiv {

// The custom entries, with a veto before and a notification after each addition.
class TKivComboExItems {
public:
  struct TItem {
    QString Caption;
    int ImageIndex = 0;
  };
  // False vetoes the addition.
  std::function<bool(const QString& pCaption, int pImageIndex)> OnBeforeAddItem;
  std::function<void(const TItem& pItem)> OnAfterAddItem;

  // Null when vetoed.
  const TItem* AddItem(const QString& pCaption, int pImageIndex = 0);
  const std::vector<TItem>& Items() const { return fItems; }
  int Count() const { return static_cast<int>(fItems.size()); }
  void Clear() { fItems.clear(); }

private:
  std::vector<TItem> fItems;
};

class THierarchicalEnumeratorCombobox : public TKivComboBoxEx {
public:
  explicit THierarchicalEnumeratorCombobox(QWidget* pParent = nullptr);
  ~THierarchicalEnumeratorCombobox() override;

  TKivComboExItems& CustomItems() { return fCustomItems; }
  // The stored enumerator; a new one from GetEnumerator is stored at the first fill.
  Ref<IHierarchicalEnumerator> Enumerator() const { return fEnumerator; }
  // Stored; the names are read again at the next fill.
  void SetEnumerator(Ref<IHierarchicalEnumerator> pEnumerator);
  void BeginUpdate() { fUpdating = true; }
  // Fills the box again.
  void EndUpdate();
  // The first entry of that caption, case ignored; -1 for none.
  int FindFirstItem(const QString& pCaption) const;
  // Shows the custom entries and the names read so far; reads them when that has not been done.
  // Nothing while the box is disabled or hidden.
  void FillItems();
  // Whether the names are being read now.
  bool Enumerating() const { return fEnumerating; }
  // After the names arrived and were added.
  std::function<void(THierarchicalEnumeratorCombobox* pSender)> OnEnumerated;

protected:
  virtual bool DoBeforeAddItem(const QString& pCaption, int pImageIndex);
  virtual void DoAfterAddItem(const TKivComboExItems::TItem& pItem);
  virtual void AddCustomItems();
  // Runs on the main thread; the enumerator it makes is used on a worker.
  virtual Ref<IHierarchicalEnumerator> GetEnumerator() = 0;
  void showEvent(QShowEvent* pEvent) override;

private:
  void StartEnumeration();
  void Enumerated(uint64_t pGeneration, const std::vector<std::string>& pNames);
  void AddNames();

  TKivComboExItems fCustomItems;
  Ref<IHierarchicalEnumerator> fEnumerator;
  std::vector<std::string> fNames;
  bool fNamesRead = false;
  bool fEnumerating = false;
  bool fUpdating = false;
  bool fAddingObjects = false;
  bool fShownOnce = false;
  uint64_t fGeneration = 0;
  std::shared_ptr<bool> fAlive;
};

// The accounts a file's owner can be: this system's users and its domain's.
class TDomainUserCombobox : public THierarchicalEnumeratorCombobox {
public:
  explicit TDomainUserCombobox(QWidget* pParent = nullptr);

protected:
  bool DoBeforeAddItem(const QString&, int) override { return false; }
  void DoAfterAddItem(const TKivComboExItems::TItem&) override {}
  void AddCustomItems() override {}
  Ref<IHierarchicalEnumerator> GetEnumerator() override;
};

} // namespace kiv
