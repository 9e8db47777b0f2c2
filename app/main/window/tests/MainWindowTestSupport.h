// What the main window's tests share: the roots of a window, whether a root is done, and the
// event loop pumped until something holds.
#pragma once

#include "lib/core/Kiv.MainThread.h"
#include "testsupport/Kiv.Test.Wait.h"
#include "lib/concurrency/Kiv.Threading.h"
#include "lib/concurrency/ThreadPool.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "options/Vastmere.FileSearch.Starter.h"
#include "app/main/window/Vastmere.UI.Main.FileCommands.h"
#include "app/main/window/Vastmere.UI.Main.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kiv::window_test {

inline std::vector<Ref<IHierarchicalRoot>> RootsOf(TMainForm& pForm) {
  std::vector<Ref<IHierarchicalRoot>> roots;
  for (auto e = pForm.Roots()->GetEnumerator(); e && e->MoveNext();) roots.push_back(e->GetCurrent());
  return roots;
}

inline bool Idle(const Ref<IHierarchicalRoot>& pRoot) {
  TRootStates s = pRoot->GetState();
  return !s.Contains(TRootState::rsInitializing) && !s.Contains(TRootState::rsScanning) &&
         !s.Contains(TRootState::rsComparing);
}

inline bool PumpUntil(const std::function<bool()>& pDone,
                      std::chrono::milliseconds pTimeout = std::chrono::seconds(60)) {
  return test::WaitFor(pDone, pTimeout);
}

// Sets a variable of the environment, or unsets it when pValue is empty, once the pool's threads
// are done with what earlier tests' windows left them: a job that held a closed window's options
// saves them as it lets them go, reading the user's folders from the environment, and setenv
// beside a getenv on another thread is a race.
inline void SetEnvironment(const char* pName, const std::string& pValue) {
  PumpUntil(
      [] {
        auto* pool = dynamic_cast<TWorkerThreadPool*>(TWorkerPool::GlobalInstance().Get());
        return !pool || pool->WorkItemsCount() == 0;
      },
      std::chrono::seconds(30));
  if (pValue.empty())
    unsetenv(pName);
  else
    setenv(pName, pValue.c_str(), 1);
}

// The window's command states for what is selected now: the file commands ask their roots on
// workers whether they make sense, and answer on the main thread.
inline bool UpdateActionsAndChecks(TMainForm& pForm) {
  pForm.UpdateActions();
  return PumpUntil([&] { return FileCommandChecksSettled(pForm); }, std::chrono::seconds(20));
}

// The texts of a column of the rows under pParent, top to bottom.
inline std::vector<std::string> Texts(TVirtualStringTreeEx* pView, int pColumn, const QModelIndex& pParent = {}) {
  std::vector<std::string> texts;
  QAbstractItemModel* model = pView->model();
  for (int i = 0; i < model->rowCount(pParent); ++i)
    texts.push_back(model->index(i, pColumn, pParent).data().toString().toStdString());
  return texts;
}

// Stands in for the user at the program's dialogs: records each dialog as "title|text|custom
// buttons" and answers Answer (else the dialog's default button).
class TAnsweringUser : public TInterfacedObject, public virtual IDialogPresentation {
public:
  std::vector<std::string> Texts;
  std::vector<bool> CheckStates;
  TModalResult Answer = mrNone;
  bool CheckState = false;
  bool SetCheckState = false;

  TModalResult Execute(TDialogContent& pContent) override {
    std::string text = pContent.Title + "|";
    for (const auto& part : pContent.Text) text += part.Text;
    for (const auto& button : pContent.CustomButtons) text += "|" + button.Caption;
    Texts.push_back(TDialog::PlainText(text));
    CheckStates.push_back(pContent.CheckState);
    if (SetCheckState) pContent.CheckState = CheckState;
    if (Answer != mrNone) return Answer;
    if (pContent.DefaultButton != mrNone) return pContent.DefaultButton;
    return pContent.CommonButtons.empty() ? mrCancel : pContent.CommonButtons.front();
  }
  std::string All() const {
    std::string all;
    for (const std::string& t : Texts) all += t + "\n";
    return all;
  }
};

// The answering user at the dialogs while the scope lives.
struct TAnsweringUserScope {
  Ref<TAnsweringUser> User = Make<TAnsweringUser>();
  TAnsweringUserScope() { TDialog::SetPresentation(Ref<IDialogPresentation>(User)); }
  ~TAnsweringUserScope() { TDialog::SetPresentation(nullptr); }
  TAnsweringUser* operator->() const { return User.Get(); }
};

// Stands in for the file-search window: keeps every search the window starts.
struct TRecordedSearch {
  Ref<IHierarchicalElement> Element;
  Ref<IFileMatchOptions> Definition;
  bool Run = false;
};
inline std::vector<TRecordedSearch> gRecordedSearches;

class TSearchRecorder : public TInterfacedObject, public virtual IFileSearchStarter {
public:
  void StartFileSearch(const Ref<IHierarchicalElement>& pElement, const Ref<IFileMatchOptions>& pDefinition, const TGUID&,
                       bool pRunSearch) override {
    gRecordedSearches.push_back({pElement, pDefinition, pRunSearch});
  }
};

// A window on the scan of pPath at 1280x720, shown, once its one root is done (check CurrentRoot()).
inline std::unique_ptr<TMainForm> OpenWindowOn(const std::string& pPath) {
  auto form = std::make_unique<TMainForm>(std::vector<std::string>{pPath});
  form->resize(1280, 720);
  form->show();
  PumpUntil([&] {
    auto roots = RootsOf(*form);
    return roots.size() == 1 && Idle(roots.front()) && form->CurrentRoot();
  });
  return form;
}

// A folder right below the top of the window's current scan.
inline Ref<IHierarchicalElement> TopSubFolder(TMainForm& pForm, const std::string& pName) {
  return pForm.CurrentRoot()->GetHierarchicalObject()->GetSubFolder(pName, false, THierarchicalObjectType::htFolder);
}

// Shows that folder in the views; true once the details list lists pRows rows.
inline bool ShowTopSubFolder(TMainForm& pForm, const std::string& pName, size_t pRows) {
  Ref<IHierarchicalElement> folder = TopSubFolder(pForm, pName);
  auto* details = pForm.findChild<TVirtualStringTreeEx*>("DetailsList");
  return folder && details && PumpUntil([&] {
    if (pForm.CurrentNode().Get() != folder.Get()) pForm.PresenterManager()->SetCurrentHierarchicalObject(folder);
    return Texts(details, 0).size() == pRows;
  }, std::chrono::seconds(20));
}

// The details list's row of that name alone selected and focused, the list focused, the commands
// brought up to date (true once they have answered).
inline bool SelectDetailsRow(TMainForm& pForm, const std::string& pName) {
  auto* details = pForm.findChild<TVirtualStringTreeEx*>("DetailsList");
  details->setFocus();
  details->ClearSelection();
  std::vector<std::string> texts = Texts(details, 0);
  for (size_t i = 0; i < texts.size(); ++i)
    if (texts[i] == pName) {
      PVirtualNode node = details->NodeOf(details->model()->index(static_cast<int>(i), 0));
      details->SetSelected(node, true);
      details->SetFocusedNode(node);
    }
  return UpdateActionsAndChecks(pForm);
}

// The watch for the next popup menu, while one waits.
inline QPointer<QTimer>& PendingPopupWatch() {
  static QPointer<QTimer> timer;
  return timer;
}

// Once the next popup menu is shown (and has been for pSettle): pWhileOpen with it, then it closes.
// Watched for rather than waited for a fixed time, since building a menu can take longer than any
// such time on a busy machine, and a menu nobody closes holds its test for good.
inline void WhenPopupOpens(std::function<void(QMenu&)> pWhileOpen,
                           std::chrono::milliseconds pSettle = std::chrono::milliseconds(0)) {
  using Clock = std::chrono::steady_clock;
  if (QTimer* earlier = PendingPopupWatch()) {
    earlier->stop();
    earlier->deleteLater();
  }
  auto* timer = new QTimer;
  timer->setInterval(10);
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
  auto shown = std::make_shared<Clock::time_point>();
  QObject::connect(timer, &QTimer::timeout, [timer, pWhileOpen, pSettle, deadline, shown] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    const Clock::time_point now = Clock::now();
    if (!menu || !menu->isVisible()) {
      if (now > deadline) {
        timer->stop();
        timer->deleteLater();
      }
      return;
    }
    if (*shown == Clock::time_point()) *shown = now;
    if (now - *shown < pSettle) return;
    timer->stop();
    timer->deleteLater();
    if (pWhileOpen) pWhileOpen(*menu);
    menu->close();
  });
  PendingPopupWatch() = timer;
  timer->start();
}

// A right click on the row of pIndex, as the mouse gives it: the view's context menu opens. A watch
// for its menu that has not met one when the click returns is given up.
inline void RightClick(QAbstractItemView* pView, const QModelIndex& pIndex) {
  const QPoint point = pView->visualRect(pIndex).center();
  QContextMenuEvent event(QContextMenuEvent::Mouse, point, pView->viewport()->mapToGlobal(point));
  QApplication::sendEvent(pView->viewport(), &event);
  if (QTimer* watch = PendingPopupWatch()) {
    watch->stop();
    watch->deleteLater();
  }
}

// A picture of the screen around pWindow and the popup menu that a right click on pIndex of
// pView opens (under Xvfb), saved to pFile; true once saved. The menu is closed afterwards.
inline bool SaveMenuPicture(QWidget& pWindow, QAbstractItemView* pView, const QModelIndex& pIndex,
                            const std::string& pFile) {
  bool saved = false;
  WhenPopupOpens(
      [&](QMenu& pMenu) {
        QRect area = pWindow.frameGeometry().united(pMenu.geometry());
        saved = QGuiApplication::primaryScreen()
                    ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                    .save(QString::fromStdString(pFile));
      },
      std::chrono::milliseconds(600));
  RightClick(pView, pIndex);
  return saved;
}

} // namespace kiv::window_test
