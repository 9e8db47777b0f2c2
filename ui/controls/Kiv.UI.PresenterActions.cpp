/*
 * Finds the presenter an action works on each time it is needed and, for the exclude command,
 * turns that presenter's selection into a state and an operation on the scan roots. The lookup
 * climbs from the action's owners to a window with a presenter manager and goes from there, by id,
 * to the presenter; a missing link yields null. Update and execution both query the presenter
 * afresh, so no selection is kept between them.
 */
#include "ui/controls/Kiv.UI.PresenterActions.h"

#include "lib/core/Kiv.Exceptions.h"

namespace kiv {

TPresenterID TKivCustomPresenterAction::GetPresenterID() {
  // The handler gets a copy, so the stored id is unchanged by what it puts in.
  TPresenterID id = fPresenterID;
  if (OnGetViewType) OnGetViewType(this, id);
  return id;
}

IPresenterManagerOwner* TKivCustomPresenterAction::OwningForm() const {
  for (QObject* owner = parent(); owner; owner = owner->parent())
    if (auto* form = dynamic_cast<IPresenterManagerOwner*>(owner)) return form;
  return nullptr;
}

Ref<IInterface> TKivCustomPresenterAction::PresenterOf(const TPresenterID& pID) const {
  IPresenterManagerOwner* form = OwningForm();
  Ref<IPresenterManager<Ref<IHierarchicalElement>>> manager = form ? form->PresenterManager() : nullptr;
  return manager ? Ref<IInterface>(manager->GetPresenter(pID)) : nullptr;
}

// ---- TKivExcludeAction ------------------------------------------------------------------------

TKivExcludeAction::TKivExcludeAction(QObject* pOwner, bool pPermanently)
    : TKivCustomPresenterAction(pOwner), fPermanently(!pPermanently) {
  // fPermanently starts as the opposite of the wanted value, because SetPermanently returns early
  // on an equal one and the texts would stay unset.
  SetPermanently(pPermanently);
}

void TKivExcludeAction::SetPermanently(bool pValue) {
  if (pValue == fPermanently) return;
  fPermanently = pValue;
  setText(pValue ? "Permanently exclude selected item(s)" : "Temporarily exclude selected item(s)");
  const QString hint = pValue ? "Exclude the selected folder from the current and all future scans."
                              : "Remove the selected folder(s) but do not delete them from the file system.";
  setToolTip(hint);
  setStatusTip(hint);
}

TKivExcludeAction::TState TKivExcludeAction::StateOf(const THierarchicalObjects& pSelection) {
  TState result;
  if (pSelection.empty()) return result;
  for (const Ref<IHierarchicalObject>& object : pSelection) {
    if (!object) return result;
    if (Ref<IHierarchicalRoot> root = object->GetRoot()) {
      if (root->GetState().Contains(TRootState::rsInitializing)) return result;
      // The two references have different interface types, so both are brought to
      // IHierarchicalElement before their addresses are compared.
      if (root->GetHierarchicalObject().Get() == dynamic_cast<IHierarchicalElement*>(object.Get())) return result;
      // Offered only where it can be done, rather than failing once chosen.
      if (!Query<IExcludable<IHierarchicalObject>>(root)) return result;
    }
    // A file collection also hides the command, unless an object before it in the selection has
    // already ended the loop.
    if (object->GetHierarchicalObjectType() == THierarchicalObjectType::htFileCollection) {
      result.Visible = false;
      return result;
    }
  }
  result.Enabled = true;
  return result;
}

void TKivExcludeAction::UpdateTarget() {
  Ref<IFolderSelectable> selectable = SupportsPresenterInterface<IFolderSelectable>();
  TState state = selectable ? StateOf(selectable->GetSelectedHierarchicalObjects()) : TState{};
  setEnabled(state.Enabled);
  setVisible(state.Visible);
}

bool TKivExcludeAction::Execute() {
  Ref<IFolderSelectable> selectable = SupportsPresenterInterface<IFolderSelectable>();
  if (!selectable) return false;
  for (const Ref<IHierarchicalObject>& object : selectable->GetSelectedHierarchicalObjects()) {
    Ref<IHierarchicalRoot> root = object ? object->GetRoot() : nullptr;
    if (!root) continue;
    Ref<IExcludable<IHierarchicalObject>> excludable = Query<IExcludable<IHierarchicalObject>>(root);
    if (!excludable) throw EInvalidCast("The scan of \"" + root->GetPath() + "\" cannot exclude folders.");
    excludable->Exclude(object, fPermanently);
  }
  return true;
}

} // namespace kiv
