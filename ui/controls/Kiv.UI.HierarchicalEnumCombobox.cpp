/*
 * Fills a combo box with custom entries followed by names read from an enumerator on a worker.
 * FillItems rebuilds the list from fCustomItems and the cached fNames, and calls StartEnumeration
 * while the names are unread. The worker collects them and posts them back to Enumerated, which
 * caches and appends them. The generation number ties a result to its run, and the flags stop a
 * second run or a nested fill.
 */
#include "ui/controls/Kiv.UI.HierarchicalEnumCombobox.h"

#include "sources/directory/Kiv.Enumerators.ActiveDirectory.h"
#include "lib/io/Kiv.Network.h"
#include "lib/concurrency/Kiv.Threading.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.Edit.h"

#include <QLineEdit>
#include <QShowEvent>

#include <mutex>

namespace kiv {

namespace {

// Enumerations of all these boxes run one after the other.
std::mutex gFillLock;

} // namespace

// The returned pointer leads into the vector, so it holds only until the next addition or Clear.
const TKivComboExItems::TItem* TKivComboExItems::AddItem(const QString& pCaption, int pImageIndex) {
  if (OnBeforeAddItem && !OnBeforeAddItem(pCaption, pImageIndex)) return nullptr;
  fItems.push_back({pCaption, pImageIndex});
  // The handler gets a copy, because it may add entries itself and so move the vector's storage.
  const TItem item = fItems.back();
  if (OnAfterAddItem) OnAfterAddItem(item);
  return &fItems.back();
}

THierarchicalEnumeratorCombobox::THierarchicalEnumeratorCombobox(QWidget* pParent)
    : TKivComboBoxEx(pParent), fAlive(std::make_shared<bool>(true)) {
  fCustomItems.OnBeforeAddItem = [this](const QString& pCaption, int pImageIndex) {
    return DoBeforeAddItem(pCaption, pImageIndex);
  };
  fCustomItems.OnAfterAddItem = [this](const TKivComboExItems::TItem& pItem) { DoAfterAddItem(pItem); };
  SetEditable(true);
  // Without this the combo box would insert the typed text itself on Enter, beside the custom
  // entry.
  setInsertPolicy(QComboBox::NoInsert);
  // The end of editing: a typed name becomes a custom entry.
  connect(lineEdit(), &QLineEdit::editingFinished, this, [this] {
    // The text may equal a listed name, as after a plain choice; DoBeforeAddItem then vetoes it
    // and nothing changes.
    const QString text = currentText().trimmed();
    if (!text.isEmpty()) fCustomItems.AddItem(text, 0);
  });
}

THierarchicalEnumeratorCombobox::~THierarchicalEnumeratorCombobox() { *fAlive = false; }

void THierarchicalEnumeratorCombobox::SetEnumerator(Ref<IHierarchicalEnumerator> pEnumerator) {
  fEnumerator = std::move(pEnumerator);
  fNamesRead = false;
  fNames.clear();
}

// The flag does not count, so one EndUpdate ends several BeginUpdate calls.
void THierarchicalEnumeratorCombobox::EndUpdate() {
  fUpdating = false;
  FillItems();
}

int THierarchicalEnumeratorCombobox::FindFirstItem(const QString& pCaption) const {
  for (int i = 0; i < count(); ++i)
    if (itemText(i).compare(pCaption, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

// Compares with what the box shows, names as well as custom entries: "Anna" is refused while
// "anna" is listed.
bool THierarchicalEnumeratorCombobox::DoBeforeAddItem(const QString& pCaption, int) { return FindFirstItem(pCaption) < 0; }

void THierarchicalEnumeratorCombobox::DoAfterAddItem(const TKivComboExItems::TItem& pItem) {
  // The fill comes first, since it clears the box and selects entry 0. During an update the new
  // entry is not in the box yet, so nothing gets selected.
  if (!fUpdating) FillItems();
  const int index = FindFirstItem(pItem.Caption);
  if (index >= 0) setCurrentIndex(index);
}

void THierarchicalEnumeratorCombobox::AddCustomItems() {
  for (const TKivComboExItems::TItem& item : fCustomItems.Items()) addItem(item.Caption);
}

void THierarchicalEnumeratorCombobox::AddNames() {
  for (const std::string& name : fNames) addItem(QString::fromStdString(name));
}

void THierarchicalEnumeratorCombobox::FillItems() {
  if (fAddingObjects || !isEnabled() || isHidden()) return;
  fAddingObjects = true;
  {
    // Clearing and refilling would otherwise report a change of selection for steps the user did
    // not take.
    QSignalBlocker block(this);
    clear();
    AddCustomItems();
    AddNames();
    if (count() > 0) setCurrentIndex(0);
  }
  fAddingObjects = false;
  // An empty result also sets fNamesRead, so a directory without names is not asked at every fill.
  if (!fNamesRead && !fEnumerating) StartEnumeration();
}

void THierarchicalEnumeratorCombobox::StartEnumeration() {
  if (!fEnumerator) fEnumerator = GetEnumerator();
  if (!fEnumerator) return;
  fEnumerating = true;
  const uint64_t generation = ++fGeneration;
  std::weak_ptr<bool> alive = fAlive;
  QPointer<THierarchicalEnumeratorCombobox> self(this);
  // The worker's own reference keeps the enumerator alive when the box is destroyed or given
  // another one meanwhile.
  Ref<IHierarchicalEnumerator> enumerator = fEnumerator;
  TDelayedProcedure::CreateAndQueue(
      [alive, self, generation, enumerator] {
        std::vector<std::string> names;
        // After an exception the names read so far are still delivered.
        try {
          std::lock_guard lock(gFillLock);
          enumerator->Reset(KeepCurrentFlags);
          while (enumerator->Next()) names.push_back(enumerator->GetObjectName());
        } catch (const std::exception& e) {
          TDebug::LogException(e);
        }
        // Posted after a failure too; otherwise fEnumerating would stay set and no later fill
        // could start a run.
        ExecuteLater(nullptr, [alive, self, generation, names] {
          // The box may have been destroyed while the worker ran; fAlive goes with it, which
          // expires the weak pointer.
          if (alive.expired() || !self) return;
          self->Enumerated(generation, names);
        });
      },
      nullptr);
}

void THierarchicalEnumeratorCombobox::Enumerated(uint64_t pGeneration, const std::vector<std::string>& pNames) {
  if (pGeneration != fGeneration) return;
  fEnumerating = false;
  fNamesRead = true;
  fNames = pNames;
  // What the user typed or chose meanwhile stays.
  const int index = currentIndex();
  const QString text = currentText();
  {
    QSignalBlocker block(this);
    // Appended without clearing, because a refill would drop the user's text and selection.
    AddNames();
    if (index < 0 && text.isEmpty() && count() > 0) setCurrentIndex(0);
  }
  if (OnEnumerated) OnEnumerated(this);
}

void THierarchicalEnumeratorCombobox::showEvent(QShowEvent* pEvent) {
  TKivComboBoxEx::showEvent(pEvent);
  // Later shows keep the list and the choice. A first show during an update fills nothing;
  // EndUpdate does that then.
  if (fShownOnce) return;
  fShownOnce = true;
  if (!fUpdating) FillItems();
}

TDomainUserCombobox::TDomainUserCombobox(QWidget* pParent) : THierarchicalEnumeratorCombobox(pParent) {}

// StartEnumeration stores the result, so the domain is looked up once unless SetEnumerator
// replaces the enumerator.
Ref<IHierarchicalEnumerator> TDomainUserCombobox::GetEnumerator() {
  // The domain this computer is joined to; a local account has no domain of its own to search.
  std::string domain = TNetwork::IsPartOfDomain(std::string()) ? TNetwork::GetMachineDomainName(std::string()) : std::string();
  return Ref<IHierarchicalEnumerator>(Make<TUserAccountEnumerator>(domain, 10000));
}

} // namespace kiv
