/*
 * Lets the user edit a name in a small frameless window and hands the result to a procedure. Show
 * stores the text and the procedure and opens the window; an event filter on the window and its
 * edit field then turns keys and loss of activation into ExecuteAndClose or Close. RenameInPlace
 * builds on this and sends the new name to the object's root as a rename command.
 */
#include "export/ui/Kiv.UI.ThumbnailView.h"

#include "lib/core/Kiv.UI.Dialogs.h"
#include "model/Kiv.RaziRovorAzidodovir.RootOperations.Base.h"
#include "lib/concurrency/Kiv.Threading.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

namespace kiv {

namespace {

class TRenameFilter : public QObject {
public:
  explicit TRenameFilter(TRenameCaption& pBox) : fBox(pBox) {}

protected:
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override {
    if (pEvent->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(pEvent)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // The key is consumed, so the edit field does not handle it as well.
        fBox.ExecuteAndClose();
        return true;
      }
      if (key == Qt::Key_Escape) {
        fBox.Close();
        return true;
      }
    } else if (pEvent->type() == QEvent::WindowDeactivate && pWatched == fBox.ProxyWindow()) {
      // Clicking elsewhere keeps the new name.
      fBox.ExecuteAndClose();
    }
    return false;
  }

private:
  TRenameCaption& fBox;
};

} // namespace

struct TRenameCaption::TImpl {
  std::unique_ptr<QWidget> ProxyWnd;
  QLineEdit* Edit = nullptr;
  // Watches both widgets and refers back to the box, so it must be taken off them before the box
  // goes.
  std::unique_ptr<TRenameFilter> Filter;
  TRenamedProc RenamedProc;
};

TRenameCaption::TRenameCaption() : fImpl(std::make_unique<TImpl>()) {
  fImpl->ProxyWnd = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint);
  fImpl->ProxyWnd->setObjectName("RenameCaption");
  auto* layout = new QVBoxLayout(fImpl->ProxyWnd.get());
  layout->setContentsMargins(0, 0, 0, 0);
  fImpl->Edit = new QLineEdit(fImpl->ProxyWnd.get());
  fImpl->Edit->setObjectName("RenameEdit");
  layout->addWidget(fImpl->Edit);
  fImpl->Filter = std::make_unique<TRenameFilter>(*this);
  fImpl->Edit->installEventFilter(fImpl->Filter.get());
  fImpl->ProxyWnd->installEventFilter(fImpl->Filter.get());
  fImpl->ProxyWnd->setFixedHeight(fImpl->Edit->sizeHint().height());
}

TRenameCaption::~TRenameCaption() {
  fImpl->Edit->removeEventFilter(fImpl->Filter.get());
  fImpl->ProxyWnd->removeEventFilter(fImpl->Filter.get());
}

QWidget* TRenameCaption::ProxyWindow() const { return fImpl->ProxyWnd.get(); }
QLineEdit* TRenameCaption::Edit() const { return fImpl->Edit; }

void TRenameCaption::Show(const std::string& pCurrentName, int x, int y, int pWidth, TRenamedProc pRenamedProc) {
  // The text has to be set before Popup, which works out the selection from the field.
  fImpl->Edit->setText(QString::fromStdString(pCurrentName));
  fImpl->RenamedProc = std::move(pRenamedProc);
  Popup(x, y, pWidth);
}

// The text is measured as a QString because setSelection counts in the same units. "report.txt"
// gives 6, "archive.tar.gz" gives 11, and ".profile" gives its full 8.
int TRenameCaption::SelectionLength(const std::string& pName) {
  const QString text = QString::fromStdString(pName);
  const int dot = text.lastIndexOf('.');
  // No dot, or only a leading one: the whole name.
  return dot < 1 ? int(text.size()) : dot;
}

void TRenameCaption::Popup(int x, int y, int pWidth) {
  QWidget* window = fImpl->ProxyWnd.get();
  window->setGeometry(x, y, pWidth, fImpl->Edit->sizeHint().height());
  window->show();
  window->raise();
  window->activateWindow();
  fImpl->Edit->setFocus();
  fImpl->Edit->setSelection(0, SelectionLength(fImpl->Edit->text().toStdString()));
}

void TRenameCaption::Close() { fImpl->ProxyWnd->hide(); }

bool TRenameCaption::Visible() const { return fImpl->ProxyWnd->isVisible(); }

void TRenameCaption::ExecuteAndClose() {
  // Hiding the window can itself deactivate it and lead back here. The window is hidden by then,
  // so the name is not reported twice, nor after Escape.
  if (!Visible()) return;
  // The procedure and the text are copied into the queued call, which therefore does not depend on
  // the box still existing or still holding this name.
  TRenamedProc report = fImpl->RenamedProc;
  const std::string text = fImpl->Edit->text().toStdString();
  if (report) TDelayedProcedure::CreateAndQueue([report, text] { report(text); }, 0, false, nullptr);
  Close();
}

void RenameInPlace(TRenameCaption& pBox, const Ref<IHierarchicalObject>& pObject, int x, int y, int pWidth) {
  if (!pObject) return;
  Ref<IHierarchicalObject> object = pObject;
  // The captured reference keeps the object alive until the rename has run. The box holds it as
  // well until the next Show replaces the procedure.
  pBox.Show(object->GetObjectName(), x, y, pWidth, [object](const std::string& pNewName) {
    Ref<IRootOperations> operations = RootOperationsOf(object->GetRoot().Get());
    // The cast also gives null when the root has no operations, so both cases end in the message
    // below.
    auto* base = dynamic_cast<TBaseRootOperations*>(operations.Get());
    if (!base) {
      TDialog::ShowError("This object cannot be renamed.", TKivDialogType::dtError, {TKivDialogButton::dbOk},
                         TKivDialogResult::drOk);
      return;
    }
    try {
      base->ExecuteCommandOnObjects({object}, TShellCommand::Create(TShellAction::saRename, pNewName));
    } catch (const EObjectOperationErrors& e) {
      TDialog::ShowError(e);
    }
  });
}

} // namespace kiv
