// An action that carries a value of its own type; its handlers receive the action itself.
#pragma once

#include <QAction>
#include <QActionGroup>

#include <functional>

namespace kiv {

template <class T>
class TKivAction : public QAction {
public:
  using TKivActionEvent = std::function<void(TKivAction<T>& Sender)>;

  explicit TKivAction(QObject* pOwner = nullptr) : QAction(pOwner), fValue{} {
    QObject::connect(this, &QAction::triggered, this, [this] { Execute(); });
  }

  const T& GetValue() const { return fValue; }
  void SetValue(T pValue) { fValue = std::move(pValue); }
  // Checking on execution.
  bool GetAutoCheck() const { return isCheckable(); }
  void SetAutoCheck(bool pValue) { setCheckable(pValue); }
  // Checkable actions of one non-zero group index exclude each other.
  int GetGroupIndex() const { return fGroupIndex; }
  void SetGroupIndex(int pValue);
  TKivActionEvent GetOnExecute() const { return fOnExecute; }
  void SetOnExecute(TKivActionEvent pHandler) { fOnExecute = std::move(pHandler); }
  TKivActionEvent GetOnUpdate() const { return fOnUpdate; }
  void SetOnUpdate(TKivActionEvent pHandler) { fOnUpdate = std::move(pHandler); }

  // Runs the execute handler; false without one.
  bool Execute() {
    if (!fOnExecute) return false;
    fOnExecute(*this);
    return true;
  }
  // Runs the update handler (enabling, checking); false without one.
  bool Update() {
    if (!fOnUpdate) return false;
    fOnUpdate(*this);
    return true;
  }

private:
  T fValue;
  int fGroupIndex = 0;
  TKivActionEvent fOnExecute;
  TKivActionEvent fOnUpdate;
};

template <class T>
void TKivAction<T>::SetGroupIndex(int pValue) {
  fGroupIndex = pValue;
  QObject* owner = parent();
  if (actionGroup()) actionGroup()->removeAction(this);
  if (pValue == 0 || !owner) return;
  // One exclusive group per owner and index, found among the owner's children.
  QString name = QStringLiteral("kivActionGroup%1").arg(pValue);
  auto* group = owner->findChild<QActionGroup*>(name, Qt::FindDirectChildrenOnly);
  if (!group) {
    group = new QActionGroup(owner);
    group->setObjectName(name);
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
  }
  group->addAction(this);
}

} // namespace kiv
