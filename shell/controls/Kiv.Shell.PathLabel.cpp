/*
 * Implements a label that shows a path shortened to its width, and an edit with a browse button.
 * In the label a path or an item list becomes the display path, UpdateCaption fits that into the
 * room left by icon and checkbox, and paintEvent draws the result. Changes of size or font go
 * through AdjustLayout, which ends in UpdateCaption, so the caption follows the geometry. The icon
 * is first guessed from the path, then corrected by a background lookup. The edit keeps its path
 * only in the line edit's text, and both browse dialogs return through SetPath.
 */
#include "shell/controls/Kiv.Shell.PathLabel.h"

#include "lib/core/Kiv.Debug.h"
#include "shell/controls/Kiv.Shell.BrowseForFolder.h"
#include "shell/namespace/Kiv.Shell.Thumbnails.h"
#include "shell/controls/Kiv.SystemImageList.h"
#include "ui/controls/Kiv.UI.Edit.h"
#include "ui/controls/Kiv.UI.ImageControls.h"
#include "shell/namespace/KivShellBrowser.h"
#include "shell/namespace/Shell_Win32.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QToolButton>

#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>

namespace kiv {

// The shared system icons seen as an image list of one size.
class TKivSystemImageListView : public TKivImageListView {
public:
  explicit TKivSystemImageListView(int pPixels) : fList(&TKivSystemImageList::GetInstance(pPixels)) {}
  // Gives the largest int, so that a range check against Count does not turn down an index the
  // shared list can serve.
  int Count() const override { return std::numeric_limits<int>::max(); }
  QSize ImageSize() const override { return QSize(fList->Width(), fList->Height()); }
  QPixmap Image(int pIndex) const override { return fList->Image(pIndex); }

private:
  // Not owned; it points to the instance that GetInstance returned for the size.
  TKivSystemImageList* fList;
};

namespace {

bool IsDelimiter(QChar pChar) { return pChar == u'\\' || pChar == u'/'; }

// Drops the last UTF-16 unit, and the first half of a pair with it.
void DropLast(QString& pText) {
  if (pText.isEmpty()) return;
  pText.chop(1);
  if (!pText.isEmpty() && pText.back().isHighSurrogate()) pText.chop(1);
}

// The colon is a delimiter as well, so "C:file.txt" gives "file.txt". A path that ends in a
// delimiter gives an empty name, which CheckFilter depends on.
std::string FileNamePart(const std::string& pPath) {
  const size_t at = pPath.find_last_of("\\/:");
  return at == std::string::npos ? pPath : pPath.substr(at + 1);
}

bool IsURL(const std::string& pPath) {
  const size_t colon = pPath.find("://");
  return colon != std::string::npos && colon > 0 && pPath.find_first_of("/\\") > colon;
}

} // namespace

// ---- Path label ----

TKivPathLabel::TKivPathLabel(QWidget* pParent) : QWidget(pParent) {
  setAttribute(Qt::WA_TranslucentBackground, false);
  resize(100, 18);
  // Runs after resize because it lays out the new icon by the label's height.
  SetShowIcon(true);
}

TKivPathLabel::~TKivPathLabel() { fCancellationToken.Token()->Cancel(); }

const char* TKivPathLabel::Version() { return "TKivPathLabel V12.4.2.937"; }

// Drops middle folders and keeps the start and the last part. With one unit per character and a
// limit of 18, "/home/user/docs/a.txt" (21) has the tail "a.txt" and the marker "../". The head
// grows to "/home/" before the next folder stops fitting, which gives "/home/../a.txt" (14). If
// that is not enough, the end is cut and "..." added.
QString TKivPathLabel::ShortenDisplayPath(const QString& pText, int pLimit,
                                          const std::function<int(const QString&)>& pWidth) {
  // Tail and marker: the part after the last delimiter that has something after it.
  QString tail = pText, marker;
  qsizetype tailStart = 0;
  // Starts at the last but one character, so a closing delimiter stays with its folder: "/a/b/"
  // has the tail "b/". The index is signed, so for texts under two characters the loop does not
  // run.
  for (qsizetype i = pText.size() - 2; i >= 0; --i)
    if (IsDelimiter(pText[i])) {
      tail = pText.mid(i + 1);
      marker = QStringLiteral("..") + pText[i];
      tailStart = i + 1;
      break;
    }
  // Head: whole leading folders while they fit with the marker and the tail.
  QString head, part;
  for (qsizetype i = 0; i < tailStart; ++i) {
    if (pWidth(head + part + pText[i] + marker + tail) >= pLimit) break;
    // Characters collect in part and move to head only at a delimiter, so head never ends in half
    // a folder name.
    part += pText[i];
    if (IsDelimiter(pText[i])) {
      head += part;
      part.clear();
    }
  }
  QString result = head.isEmpty() ? pText : head + marker + tail;
  // The marker can make short paths longer: "/a/b" would become "/a/../b". The original text is
  // used then.
  if (!head.isEmpty() && head.size() + marker.size() + tail.size() > pText.size()) result = pText;
  if (pWidth(result) > pLimit) {
    for (int i = 0; i < 3; ++i) DropLast(result);
    while (pWidth(result + QStringLiteral("...")) > pLimit && result.size() >= 2) DropLast(result);
    result += QStringLiteral("...");
  }
  return result;
}

void TKivPathLabel::SetPath(const std::string& pPath) {
  if (pPath == fPath) return;
  fPath = pPath;
  fDisplayPath = QString::fromStdString(pPath);
  // The old item no longer matches the path. Without it, FullRefresh works from fPath and the
  // worker parses the path anew.
  fItemIdList = nullptr;
  FullRefresh();
}

void TKivPathLabel::SetItemIdList(Ref<IItemIdList> pValue) {
  fItemIdList = std::move(pValue);
  // Must come before FullRefresh, which updates the display path only when there is no item and
  // needs the fPath set here for the first icon.
  UpdateDisplayPath();
  FullRefresh();
}

// Changes only the text; the icon does not depend on the display type, so no new lookup is
// started.
void TKivPathLabel::SetDisplayType(TDisplayType pValue) {
  fDisplayType = pValue;
  UpdateDisplayPath();
  UpdateCaption();
}

// Derives the shown text from the item if there is one, otherwise from fPath. For a valid item it
// also overwrites fPath, which the tooltip, the icon and ExecuteItem use.
void TKivPathLabel::UpdateDisplayPath() {
  if (!fItemIdList) {
    if (fDisplayType == TDisplayType::dtDisplayName && !fPath.empty())
      fDisplayPath = QString::fromStdString(FileNamePart(fPath));
    else
      fDisplayPath = QString::fromStdString(fPath);
    return;
  }
  if (fItemIdList->IsInvalid()) {
    // An invalid item may still know its path; if not, the last path of the label is shown.
    const std::string path = fItemIdList->Path().empty() ? fPath : fItemIdList->Path();
    fDisplayPath = QString::fromStdString(fDisplayType == TDisplayType::dtDisplayName ? FileNamePart(path) : path);
    return;
  }
  fPath = fItemIdList->DisplayName(TItemIdListDisplayNameFormat::dnfPath);
  if (IsURL(fPath)) {
    std::string url = fPath;
    if (url.size() >= 2 && url.compare(url.size() - 2, 2, "//") == 0) {
      fDisplayPath = QString::fromStdString(url);
    } else {
      while (!url.empty() && (url.back() == '/' || url.back() == '\\')) url.pop_back();
      fDisplayPath = QString::fromStdString(FileNamePart(url));
    }
  } else {
    fDisplayPath = QString::fromStdString(fItemIdList->DisplayName(
        fDisplayType == TDisplayType::dtAuto ? TItemIdListDisplayNameFormat::dnfPath : TItemIdListDisplayNameFormat::dnfInFolder));
  }
}

void TKivPathLabel::FullRefresh() {
  // Done before the new lookup takes its token further down, so the reset concerns earlier lookups
  // and not that one.
  fCancellationToken.Reset();
  if (!fItemIdList && fPath.empty()) {
    if (fImage) fImage->SetImageIndex(-1);
    fDisplayPath.clear();
    fCaption.clear();
    update();
    return;
  }
  if (fItemIdList == nullptr) UpdateDisplayPath();
  // A first icon from the path alone, shown until the worker has found the real one.
  if (fImage) fImage->SetImageIndex(TKivSystemImageList::GetIndexFromPathByExt(fPath, TKivImageListSize::si_Small, false));
  UpdateCaption();
  // The real icon of the item, from a worker.
  auto index = std::make_shared<int32_t>(-1);
  Ref<IItemIdList> item = fItemIdList;
  const std::string path = fPath;
  // Becomes null when the label is destroyed, so a late completion does not touch a dead widget.
  // The worker itself uses only its copies of item and path.
  QPointer<TKivPathLabel> self(this);
  Ref<ICancellationToken> token = fCancellationToken.Token();
  TAsyncProcedure::CreateAndQueue(
      [index, item, path] {
        Ref<IItemIdList> target = item ? item : TKivItemIdList::Parse(path);
        if (target && !target->IsInvalid()) *index = TKivIconRegistry::GetIndexFromItemIdList(target, false);
      },
      token,
      [self, index, token] {
        if (self && !token->IsCancellationRequested() && self->fImage && *index >= 0) self->fImage->SetImageIndex(*index);
      });
}

bool TKivPathLabel::Checked() const { return fCheckbox && fCheckbox->isChecked(); }

void TKivPathLabel::SetChecked(bool pValue) {
  // setChecked does not emit clicked, so a change made by the program does not call
  // OnCheckStateChanged. Without a checkbox the call has no effect.
  if (fCheckbox) fCheckbox->setChecked(pValue);
}

void TKivPathLabel::SetShowCheckbox(bool pValue) {
  if (pValue == ShowCheckbox()) return;
  if (pValue) {
    fCheckbox = new QCheckBox(this);
    fCheckbox->setObjectName("PathLabelCheckbox");
    // The checkbox takes no focus; the label handles the space key for it in keyReleaseEvent.
    fCheckbox->setFocusPolicy(Qt::NoFocus);
    fCheckbox->show();
    connect(fCheckbox, &QCheckBox::clicked, this, [this] {
      if (OnCheckStateChanged) OnCheckStateChanged();
    });
  } else {
    delete fCheckbox;
    fCheckbox = nullptr;
  }
  AdjustLayout();
}

void TKivPathLabel::SetShowIcon(bool pValue) {
  if (pValue == ShowIcon()) return;
  if (pValue) {
    fImage = new TKivImageFromImageList(this);
    fImage->setObjectName("PathLabelIcon");
    fImage->SetStretch(true);
    // The icon is a child widget and lies over the label, so its double click repeats what
    // mouseDoubleClickEvent does.
    fImage->OnDblClick = [this] {
      if (OnDblClick) OnDblClick();
      if (ExecuteOnDblClick) ExecuteItem();
    };
    fImage->show();
  } else {
    delete fImage;
    fImage = nullptr;
  }
  // Gives a new icon its place and image list before FullRefresh sets an index in that list.
  AdjustLayout();
  FullRefresh();
}

void TKivPathLabel::AdjustLayout() {
  const int h = height();
  int x = 0;
  if (fCheckbox) {
    fCheckbox->setGeometry(0, 0, h, h);
    x += h;
  }
  if (fImage) {
    fImage->setGeometry(x, 0, h, h);
    // A label 18 high uses 18-pixel icons, one 10 high uses 16, and from 49 on the 256-pixel icons
    // are scaled down or up to the square.
    const int pixels = h < 49 ? std::max(16, h) : 256;
    if (!fImages || fImages->ImageSize().height() != TKivSystemImageList::GetInstance(pixels).Height())
      fImages = std::make_unique<TKivSystemImageListView>(pixels);
    // Must follow a replacement of fImages directly, because the icon may still point to the view
    // that was just destroyed.
    fImage->SetImageList(fImages.get());
  }
  UpdateCaption();
}

int TKivPathLabel::TextLeft() const {
  double extra = 0;
  // Five percent of the width serves as the gap: an 18-pixel icon takes 19, and with a checkbox of
  // the same size the text starts at 38.
  if (fImage) extra += std::nearbyint(fImage->width() * 1.05);
  if (fCheckbox) extra += std::nearbyint(fCheckbox->width() * 1.05);
  return static_cast<int>(extra);
}

void TKivPathLabel::UpdateCaption() {
  if (fDisplayPath.isEmpty()) {
    fCaption.clear();
    update();
    return;
  }
  const QFontMetrics metrics(font());
  const int room = width() - TextLeft();
  // Keeps two pixels spare: a text 98 wide needs a room of 100. With a room of 99 it is shortened
  // to at most 97.
  const int wanted = metrics.horizontalAdvance(fDisplayPath) + 2;
  if (room < wanted) {
    fCaption = ShortenDisplayPath(fDisplayPath, room - 2, [&metrics](const QString& pText) { return metrics.horizontalAdvance(pText); });
    // The full path becomes the tooltip only while the caption is shortened, and not when the
    // application has set a tooltip of its own.
    if (UsePathAsHint && fOwnHint.isEmpty()) setToolTip(QString::fromStdString(fPath));
  } else {
    fCaption = fDisplayPath;
    if (UsePathAsHint && fOwnHint.isEmpty()) setToolTip(QString());
  }
  update();
}

void TKivPathLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect text = rect().adjusted(TextLeft(), 0, 0, 0);
  // Plain text: an "&" is shown, never taken for an accelerator.
  painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, fCaption);
  if (hasFocus() && focusPolicy() != Qt::NoFocus) {
    painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
    // drawRect draws its right and bottom lines one pixel beyond the given size, so both are
    // pulled in to stay visible.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

void TKivPathLabel::resizeEvent(QResizeEvent* pEvent) {
  QWidget::resizeEvent(pEvent);
  AdjustLayout();
}

void TKivPathLabel::changeEvent(QEvent* pEvent) {
  QWidget::changeEvent(pEvent);
  // Text widths depend on the font, so the caption has to be fitted again.
  if (pEvent->type() == QEvent::FontChange) AdjustLayout();
  // UpdateCaption's own setToolTip calls arrive here too. They carry either the path or an empty
  // text, so anything else must come from the application and is remembered as its hint.
  if (pEvent->type() == QEvent::ToolTipChange && toolTip() != QString::fromStdString(fPath) && !toolTip().isEmpty())
    fOwnHint = toolTip();
}

void TKivPathLabel::mouseDoubleClickEvent(QMouseEvent* pEvent) {
  QWidget::mouseDoubleClickEvent(pEvent);
  if (OnDblClick) OnDblClick();
  if (ExecuteOnDblClick) ExecuteItem();
}

void TKivPathLabel::keyReleaseEvent(QKeyEvent* pEvent) {
  QWidget::keyReleaseEvent(pEvent);
  if (pEvent->key() == Qt::Key_Space && fCheckbox) {
    // toggle does not emit clicked, so the callback must be called here by hand.
    fCheckbox->toggle();
    if (OnCheckStateChanged) OnCheckStateChanged();
  }
}

// Runs the default context menu command of the path. Exceptions end here and are logged, since
// callers are event handlers and must not let them pass into Qt.
void TKivPathLabel::ExecuteItem() {
  if (fPath.empty()) return;
  try {
    Ref<IItemIdList> item = TKivItemIdList::Parse(fPath);
    if (!item || item->IsInvalid()) return;
    TCorvanel browser(item);
    browser.InvokeDefaultContextMenuCommand({fPath});
  } catch (const std::exception& e) {
    TDebug::LogException(e);
  }
}

// ---- Path edit ----

TKivPathEdit::TKivPathEdit(QWidget* pParent) : QWidget(pParent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(1);
  fEdit = new QLineEdit(this);
  fEdit->setObjectName("PathEditText");
  fButton = new QToolButton(this);
  fButton->setObjectName("PathEditBrowse");
  fButton->setIcon(TKivSystemImageList::FolderIcon());
  fButton->setToolTip(tr("Browse..."));
  layout->addWidget(fEdit, 1);
  layout->addWidget(fButton);
  TShellControlHelper::EnableAutoComplete(fEdit, {TKivShellAutoCompleteOption::acoFolderOnly});
  connect(fButton, &QToolButton::clicked, this, [this] { BrowseClick(); });
  // textChanged also fires for setText, so OnChange reports changes made through SetPath as well
  // as typing.
  connect(fEdit, &QLineEdit::textChanged, this, [this] {
    if (OnChange) OnChange();
  });
  // Focus given to this widget goes to the text field, so callers need not know the inner edit.
  setFocusProxy(fEdit);
}

TKivPathEdit::~TKivPathEdit() = default;

const char* TKivPathEdit::Version() { return "TKivPathEdit V12.4.2.937"; }

std::string TKivPathEdit::Path() const { return fEdit->text().toStdString(); }

void TKivPathEdit::SetPath(const std::string& pPath) {
  const QString text = QString::fromStdString(pPath);
  if (text.compare(fEdit->text(), Qt::CaseInsensitive) == 0) return;
  fEdit->setText(text);
  // A path wider than the edit shows whole as its hint.
  if (QFontMetrics(fEdit->font()).horizontalAdvance(text) > fEdit->width()) {
    if (fEdit->toolTip() != text) fHint = fEdit->toolTip();
    fEdit->setToolTip(text);
  } else {
    fEdit->setToolTip(fHint);
  }
}

void TKivPathEdit::SetFolderMode(bool pValue) { fFolderMode = pValue; }

bool TKivPathEdit::OpenDialogButtonEnabled() const { return fButton->isEnabled(); }
void TKivPathEdit::SetOpenDialogButtonEnabled(bool pValue) { fButton->setEnabled(pValue); }

// Asks the file system on each call, following symbolic links. The kind must suit the mode: an
// existing folder is not valid in file mode, nor a file in folder mode.
bool TKivPathEdit::IsValidPath() const {
  const std::string path = Path();
  if (path.empty()) return false;
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (error) return false;
  return fFolderMode ? std::filesystem::is_directory(status) : std::filesystem::is_regular_file(status);
}

// Tests only the text, so the file need not exist. A path that ends in a delimiter names a folder
// and passes only in folder mode; without a filter other names pass.
bool TKivPathEdit::CheckFilter() const {
  const std::string text = Path();
  if (text.empty()) return false;
  const std::string name = FileNamePart(text);
  if (name.empty()) return fFolderMode;
  if (FileFilter.empty()) return true;
  std::vector<std::string> elements;
  size_t start = 0;
  for (;;) {
    const size_t bar = FileFilter.find('|', start);
    elements.push_back(FileFilter.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  for (size_t i = 0; i < elements.size(); ++i) {
    // Names stand at even places and masks at odd ones: in "Text|*.txt;*.log" element 0 is skipped
    // and element 1 gives two masks. A last element at an even place has no partner, so a lone
    // "*.txt" is read as a mask.
    if (i % 2 == 0 && i + 1 != elements.size()) continue;
    size_t from = 0;
    for (;;) {
      const size_t semicolon = elements[i].find(';', from);
      const std::string mask = elements[i].substr(from, semicolon == std::string::npos ? std::string::npos : semicolon - from);
      if (!mask.empty() && PathMatchesMask(name, mask)) return true;
      if (semicolon == std::string::npos) break;
      from = semicolon + 1;
    }
  }
  return false;
}

void TKivPathEdit::BrowseClick() {
  if (OnClick) OnClick();
  bool allowOpen = true;
  // The handler gets allowOpen by reference and can set it to false to keep the dialog from
  // opening.
  if (OnButtonClick) OnButtonClick(allowOpen);
  if (!allowOpen) return;
  // path goes into the dialog as the start and comes back as the choice; it is stored only when
  // the dialog reports success.
  std::string path = Path().empty() ? InitialDialogPath : Path();
  const bool chosen = fFolderMode ? (BrowseForFolder ? BrowseForFolder(path) : DefaultBrowseForFolder(path))
                                  : (BrowseForFile ? BrowseForFile(path) : DefaultBrowseForFile(path));
  if (chosen) SetPath(path);
}

bool TKivPathEdit::DefaultBrowseForFolder(std::string& pPath) {
  TKivBrowseForFolder browser(this);
  if (!pPath.empty()) browser.SetPath(pPath);
  browser.Title = DialogTitle;
  browser.DialogButtonCaption = DialogButtonCaption;
  browser.SetOptions({TKivBrowseFlag::bfNewDialogStyle, TKivBrowseFlag::bfFileSystemOnly, TKivBrowseFlag::bfEditBox});
  // A cancelled dialog and one without a path both return false and leave pPath unchanged.
  if (!browser.Execute() || browser.Path().empty()) return false;
  pPath = browser.Path();
  return true;
}

bool TKivPathEdit::DefaultBrowseForFile(std::string& pPath) {
  // "Name|mask;mask|..." becomes "Name (mask mask);;...".
  QStringList filters;
  const QStringList parts = QString::fromStdString(FileFilter).split('|');
  // Takes complete pairs only: "Text|*.txt;*.log" becomes "Text (*.txt *.log)", the form Qt
  // expects.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString masks = parts[i + 1];
    filters << parts[i] + " (" + masks.replace(';', ' ') + ")";
  }
  // With an odd number of parts the last one is a mask without a name and is passed on as it is.
  if (parts.size() % 2 == 1 && !parts.back().isEmpty()) filters << parts.back();
  // Reads the edit rather than pPath, which already holds InitialDialogPath when the edit is
  // empty. That way the initial path is used whole and only a typed path is cut to its folder:
  // "/a/b.txt" gives "/a/".
  const std::string path = Path();
  const size_t folderEnd = path.find_last_of("\\/:");
  const std::string folder = path.empty() ? InitialDialogPath : path.substr(0, folderEnd == std::string::npos ? 0 : folderEnd + 1);
  QFileDialog dialog(this, QString::fromStdString(DialogTitle), QString::fromStdString(folder), filters.join(";;"));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  // Qt appends this suffix when the typed name has none.
  if (!DefaultExt.empty()) dialog.setDefaultSuffix(QString::fromStdString(DefaultExt));
  if (!DialogButtonCaption.empty()) dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(DialogButtonCaption));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  pPath = dialog.selectedFiles().front().toStdString();
  return true;
}

} // namespace kiv
