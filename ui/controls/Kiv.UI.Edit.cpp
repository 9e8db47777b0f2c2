#include "ui/controls/Kiv.UI.Edit.h"

#include "lib/concurrency/Kiv.Threading.h"
#include "ui/controls/Kiv.UI.Controls.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QDropEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QMenu>
#include <QMimeData>
#include <QStringListModel>

#include <algorithm>

namespace kiv {

// ---- TKIVEdit --------------------------------------------------------------------------------

TKIVEdit::TKIVEdit(QWidget* pParent) : QLineEdit(pParent) {}

bool TKIVEdit::IsValidChar(QChar pChar) const {
  return pChar.unicode() <= 26 || ValidChars.isEmpty() || ValidChars.contains(pChar);
}

QString TKIVEdit::TransformString(const QString& pText) const {
  QString result;
  result.reserve(pText.size());
  for (QChar c : pText) {
    if (!IsValidChar(c)) continue;
    auto mapped = fCharacterReplacementMap.constFind(c);
    if (mapped != fCharacterReplacementMap.constEnd())
      result += mapped.value();
    else
      result += c;
  }
  return result;
}

void TKIVEdit::SetText(const QString& pText) { setText(TransformString(pText)); }

void TKIVEdit::InsertFiltered(const QString& pText) {
  if (isReadOnly()) return;
  insert(TransformString(pText));
}

void TKIVEdit::Paste() { InsertFiltered(QGuiApplication::clipboard()->text()); }

void TKIVEdit::keyPressEvent(QKeyEvent* pEvent) {
  if (pEvent == QKeySequence::Paste) {
    Paste();
    pEvent->accept();
    return;
  }
  // Only characters are checked: Escape, Delete and the like keep their meaning.
  const QString text = pEvent->text();
  if (text.size() == 1 && text.front().isPrint() && !(pEvent->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
    const QChar c = text.front();
    if (!IsValidChar(c)) {
      QApplication::beep();
      pEvent->accept();
      return;
    }
    auto mapped = fCharacterReplacementMap.constFind(c);
    if (mapped != fCharacterReplacementMap.constEnd()) {
      if (!isReadOnly()) insert(mapped.value());
      pEvent->accept();
      return;
    }
  }
  QLineEdit::keyPressEvent(pEvent);
}

void TKIVEdit::focusInEvent(QFocusEvent* pEvent) {
  QLineEdit::focusInEvent(pEvent);
  fEnterSelectAll = AutoSelect && pEvent->reason() == Qt::MouseFocusReason;
}

void TKIVEdit::mouseReleaseEvent(QMouseEvent* pEvent) {
  if (pEvent->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()) {
    // The selection paste of X11, filtered like any other.
    InsertFiltered(QGuiApplication::clipboard()->text(QClipboard::Selection));
    pEvent->accept();
    return;
  }
  QLineEdit::mouseReleaseEvent(pEvent);
  if (fEnterSelectAll && pEvent->button() == Qt::LeftButton) {
    fEnterSelectAll = false;
    selectAll();
  }
}

void TKIVEdit::contextMenuEvent(QContextMenuEvent* pEvent) {
  std::unique_ptr<QMenu> menu(createStandardContextMenu());
  // The menu's paste goes through the filter too.
  for (QAction* action : menu->actions())
    if (action->objectName() == QLatin1String("edit-paste")) {
      action->disconnect();
      connect(action, &QAction::triggered, this, [this] { Paste(); });
    }
  menu->exec(pEvent->globalPos());
}

void TKIVEdit::dropEvent(QDropEvent* pEvent) {
  if (pEvent->mimeData()->hasText() && !isReadOnly()) {
    setCursorPosition(cursorPositionAt(pEvent->position().toPoint()));
    InsertFiltered(pEvent->mimeData()->text());
    pEvent->acceptProposedAction();
    return;
  }
  QLineEdit::dropEvent(pEvent);
}

void TKIVEdit::SelectAllWithoutExtension() {
  if (auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget())) SelectNameWithoutExtension(edit);
}

void SelectNameWithoutExtension(QLineEdit* pEdit) {
  if (!pEdit) return;
  const QString text = pEdit->text();
  const qsizetype dot = text.lastIndexOf('.');
  if (dot < 1)
    pEdit->selectAll();
  else
    pEdit->setSelection(0, static_cast<int>(dot));
}

// ---- TEnumString -----------------------------------------------------------------------------

HRESULT TEnumString::Next(uint32_t pCelt, std::vector<std::string>& pElements, uint32_t* pFetched) {
  pElements.clear();
  while (pElements.size() < pCelt && fIndex < fStrings.size()) pElements.push_back(fStrings[fIndex++]);
  const auto fetched = static_cast<uint32_t>(pElements.size());
  if (pFetched) *pFetched = fetched;
  return fetched == pCelt ? S_OK : S_FALSE;
}

HRESULT TEnumString::Skip(uint32_t pCelt) {
  if (static_cast<uint64_t>(fIndex) + pCelt > fStrings.size()) {
    fIndex = static_cast<uint32_t>(fStrings.size());
    return S_FALSE;
  }
  fIndex += pCelt;
  return S_OK;
}

HRESULT TEnumString::Reset() {
  fIndex = 0;
  return S_OK;
}

std::unique_ptr<TEnumString> TEnumString::Clone() const {
  auto clone = std::make_unique<TEnumString>(fStrings);
  clone->fIndex = fIndex;
  return clone;
}

// ---- drop-downs ------------------------------------------------------------------------------

namespace {

// Enter on a highlighted entry takes it and stops there: the edit's own Enter (start a scan, close
// a dialog) belongs to a second press.
class TPickingCompleter : public QCompleter {
public:
  using QCompleter::QCompleter;

protected:
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override {
    if (pEvent->type() == QEvent::KeyPress && popup() && pWatched == popup() && popup()->isVisible()) {
      auto* key = static_cast<QKeyEvent*>(pEvent);
      const QModelIndex current = popup()->currentIndex();
      if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && current.isValid()) {
        popup()->hide();
        Q_EMIT activated(current.data(completionRole()).toString());
        return true;
      }
    }
    return QCompleter::eventFilter(pWatched, pEvent);
  }
};

} // namespace

void TAutoComplete::SetSuggestions(const std::vector<std::string>& pSuggestions) {
  if (!fEdit) return;
  TEnumString strings(pSuggestions);
  QStringList list;
  std::vector<std::string> batch;
  for (;;) {
    const HRESULT result = strings.Next(64, batch);
    for (const std::string& s : batch) list.push_back(QString::fromStdString(s));
    if (result != S_OK) break;
  }
  std::shared_ptr<QCompleter> completer = std::make_shared<TPickingCompleter>(list);
  completer->setCaseSensitivity(Qt::CaseInsensitive);
  completer->setCompletionMode(QCompleter::PopupCompletion);
  fEdit->setCompleter(completer.get());
  fCompleter = std::move(completer);
}

void TAutoComplete::Enable() {
  if (fEdit && fCompleter) fEdit->setCompleter(fCompleter.get());
}

void TAutoComplete::Disable() {
  if (fEdit && fCompleter && fEdit->completer() == fCompleter.get()) fEdit->setCompleter(nullptr);
}

// ---- TFolderCompleter ------------------------------------------------------------------------

namespace {

// Typed folders are listed on threads of their own: the list answers a key at once instead of
// waiting behind the shared pool's work (a window's scans, icons and delayed updates, whose
// pool adds no threads while the machine is busy), and a folder of a hung mount holds none of
// the shared threads.
IWorkerThreadPool& ListingPool() {
  // Never released: a listing stuck in a dead mount must not hold up the program's exit.
  static IWorkerThreadPool* pool = [] {
    TWorkerPoolConfig config = TWorkerPoolConfig::Create();
    config.MaxRunningThreads = config.MinRunningThreads = 2;
    return TWorkerPool::CreateInstance(config).Detach();
  }();
  return *pool;
}

} // namespace

TFolderCompleter::TFolderCompleter(QLineEdit* pEdit)
    : QCompleter(pEdit), fEdit(pEdit), fModel(new QStringListModel(this)), fAlive(std::make_shared<bool>(true)) {
  setModel(fModel);
  setCompletionMode(QCompleter::PopupCompletion);
  setCaseSensitivity(Qt::CaseSensitive);
  setMaxVisibleItems(12);
  pEdit->setCompleter(this);
  connect(pEdit, &QLineEdit::textEdited, this, [this](const QString& pText) { TextEdited(pText); });
  // A picked folder is listed at once, so that its own folders are ready for the next key.
  connect(this, qOverload<const QString&>(&QCompleter::activated), this, [this](const QString& pText) {
    if (fEdit) TextEdited(pText);
  });
}

TFolderCompleter::~TFolderCompleter() { *fAlive = false; }

QStringList TFolderCompleter::Suggestions() const { return fModel->stringList(); }

QStringList TFolderCompleter::SubFolders(const QString& pFolder, bool pHidden) { return Entries(pFolder, pHidden, false); }

QStringList TFolderCompleter::Entries(const QString& pFolder, bool pHidden, bool pFiles) {
  const QDir::Filters hidden = pHidden ? QDir::Hidden : QDir::Filters();
  QStringList result;
  for (const QString& name : QDir(pFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | hidden, QDir::Name))
    result.push_back(pFolder + name + '/');
  if (pFiles)
    for (const QString& name : QDir(pFolder).entryList(QDir::Files | QDir::System | hidden, QDir::Name))
      result.push_back(pFolder + name);
  return result;
}

void TFolderCompleter::TextEdited(const QString& pText) {
  qsizetype start = MultiplePaths ? pText.lastIndexOf(';') + 1 : 0;
  while (start < pText.size() && pText[start] == ' ') ++start;
  const QString head = pText.left(start), path = pText.mid(start);
  const qsizetype slash = path.lastIndexOf('/');
  if (!path.startsWith('/') || slash < 0) return;
  const QString folder = path.left(slash + 1);
  const bool hidden = path.mid(slash + 1).startsWith('.');
  if (head == fListedHead && folder == fListedFolder && hidden == fListedHidden) return;
  const uint64_t generation = ++fGeneration;
  std::weak_ptr<bool> alive = fAlive;
  QPointer<TFolderCompleter> self(this);
  ListingPool().AddWorkItem(
      Make<TAsyncProcedure>([alive, self, generation, head, folder, hidden, files = Files] {
        QStringList folders = Entries(folder, hidden, files);
        ExecuteLater(nullptr, [alive, self, generation, head, folder, hidden, folders] {
          if (alive.expired() || !self) return;
          self->Listed(generation, head, folder, hidden, folders);
        });
      }),
      TPriority::Normal);
}

void TFolderCompleter::Listed(uint64_t pGeneration, const QString& pHead, const QString& pFolder, bool pHidden,
                              const QStringList& pFolders) {
  if (pGeneration != fGeneration || !fEdit) return;
  fListedHead = pHead;
  fListedFolder = pFolder;
  fListedHidden = pHidden;
  QStringList entries;
  entries.reserve(pFolders.size());
  for (const QString& f : pFolders) entries.push_back(pHead + f);
  fModel->setStringList(entries);
  const QString text = fEdit->text();
  // Offered only while the edit still shows a path in that folder.
  const QString typed = pHead + pFolder;
  if (fEdit->hasFocus() && text.startsWith(typed) && !text.mid(typed.size()).contains('/')) {
    setCompletionPrefix(text);
    if (completionCount() > 0 && !(completionCount() == 1 && currentCompletion() == text))
      complete();
    else if (popup())
      popup()->hide();
  }
}

// Below an edit in the lower half of its window the list would lie over what the window shows
// under it (a dialog's buttons), where a click meant for a button picks a suggestion: there it
// opens above the edit.
void TFolderCompleter::PlacePopup(QWidget* pList) {
  QWidget* list = pList;
  if (!fEdit || !list) return;
  QWidget* window = fEdit->window();
  const QRect edit(fEdit->mapToGlobal(QPoint(0, 0)), fEdit->size());
  const QRect area(window->mapToGlobal(QPoint(0, 0)), window->size());
  if (edit.center().y() <= area.center().y()) return;
  QRect shown = list->geometry();
  int top = edit.top() - shown.height();
  if (QScreen* screen = fEdit->screen()) top = std::max(top, screen->availableGeometry().top());
  // A list taller than the room above is cut to it.
  if (top + shown.height() > edit.top()) shown.setHeight(edit.top() - top);
  shown.moveTop(top);
  if (shown != list->geometry()) list->setGeometry(shown);
}

bool TFolderCompleter::eventFilter(QObject* pWatched, QEvent* pEvent) {
  // Not through popup(), which makes the list the first time and so sends events of its own.
  if ((pEvent->type() == QEvent::Show || pEvent->type() == QEvent::Move || pEvent->type() == QEvent::Resize) &&
      pWatched != fEdit)
    if (auto* list = qobject_cast<QAbstractItemView*>(pWatched)) PlacePopup(list);
  if (pEvent->type() == QEvent::KeyPress && popup() && pWatched == popup() && popup()->isVisible()) {
    auto* key = static_cast<QKeyEvent*>(pEvent);
    const QModelIndex current = popup()->currentIndex();
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && current.isValid()) {
      popup()->hide();
      const QString picked = current.data(completionRole()).toString();
      if (fEdit) fEdit->setText(picked);
      Q_EMIT activated(picked);
      return true;
    }
  }
  return QCompleter::eventFilter(pWatched, pEvent);
}

} // namespace kiv
