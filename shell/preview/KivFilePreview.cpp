/*
 * Shows one file at a time in a widget: the path is examined and read by worker tasks, and the
 * result comes back through the main thread's queue. Control runs from Open to Examined to
 * ReadDone, and each queued answer carries the generation it began with, so an answer for an
 * earlier file is dropped. A handler does its slow work in Read on a worker and builds its widget
 * in Show on the main thread, which Unload deletes again. A watcher on its own thread reports
 * changes of the file. Queued calls reach the preview through a weak pointer, which is empty once
 * the preview is destroyed.
 */
#include "shell/preview/KivFilePreview.h"

#include "lib/core/Kiv.Debug.h"
#include "expressions/Kiv.IFilter.h"
#include "lib/core/Kiv.MainThread.h"
#include "expressions/Kiv.SearchUtils.h"
#include "shell/namespace/Kiv.Shell.BOM.h"
#include "shell/controls/Kiv.Shell.ThumbnailImage.h"
#include "shell/controls/Kiv.Shell.ThumbnailMaker.h"
#include "lib/settings/Kiv.Streams.h"
#include "lib/io/Kiv.Zip.Interfaces.h"
#include "lib/io/Kiv.ZipUtils.h"
#include "shell/namespace/KivShellBrowser.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileSystemWatcher>
#include <QImage>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryFile>
#include <QTextBlock>
#include <QThread>
#include <QVBoxLayout>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <set>

namespace kiv {

namespace {

QColor ColorOf(uint32_t pColor, const QPalette& pPalette) {
  // A top byte of 0xFF names a system colour: the text colour of the palette stands in.
  if ((pColor >> 24) == 0xFF) return pPalette.color(QPalette::Text);
  // The lowest byte is red, the next green, the third blue: 0x0000FFFF gives red 255, green 255
  // and blue 0, which is yellow.
  return QColor(static_cast<int>(pColor & 0xFF), static_cast<int>((pColor >> 8) & 0xFF),
                static_cast<int>((pColor >> 16) & 0xFF));
}

bool IsWordChar(QChar pChar) { return pChar.isLetterOrNumber() || pChar == u'_'; }

// An edge is a word's edge when the text ends there or when one of the two characters beside it is
// no word character. "cat" in "concat" starts at 3 between n and c, so it fails; in "a cat" the
// space before it lets it pass. The length must be at least 1, because the last character of the
// hit is read.
bool IsWholeWord(const QString& pText, qsizetype pStart, qsizetype pLength) {
  const bool startOk = pStart == 0 || !IsWordChar(pText[pStart - 1]) || !IsWordChar(pText[pStart]);
  const qsizetype end = pStart + pLength;
  const bool endOk = end >= pText.size() || !IsWordChar(pText[end]) || !IsWordChar(pText[end - 1]);
  return startOk && endOk;
}

// Without a byte-order mark: any byte 0xFF, or a control byte other than NUL, tab and the line
// breaks, says the bytes are not text.
bool LooksLikeText(const char* pBytes, size_t pCount) {
  // The mark has to be looked for first: a UTF-16 mark contains the byte 0xFF, which the loop
  // below would refuse.
  int32_t preamble = 0;
  TEncoding::GetBufferEncoding(reinterpret_cast<const uint8_t*>(pBytes), pCount, preamble);
  if (preamble > 0) return true;
  for (size_t i = 0; i < std::min(pCount, TTextPreviewHandler::ContentSample); ++i) {
    const auto b = static_cast<uint8_t>(pBytes[i]);
    if (b == 0xFF || (b < 0x20 && b != 0x00 && b != 0x09 && b != 0x0A && b != 0x0D)) return false;
  }
  return true;
}

// -1 for what is not there or no regular file: opening a FIFO or a device could wait for ever.
int64_t SizeOf(const std::string& pPath, bool& pIsFolder) {
  struct stat st {};
  pIsFolder = false;
  if (stat(pPath.c_str(), &st) != 0) return -1;
  // A folder still returns its size, so a result of 0 or more does not mean a file; callers have
  // to test pIsFolder as well.
  pIsFolder = S_ISDIR(st.st_mode);
  if (!pIsFolder && !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

// When and how large the file was last written; zero for what is not there.
int64_t StampOf(const std::string& pPath) {
  struct stat st {};
  if (pPath.empty() || stat(pPath.c_str(), &st) != 0) return 0;
  // Time and size go into one number that is compared for equality and has no other meaning. With
  // the same time, a size that grows from 10 to 12 still moves the stamp by 62.
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec +
         static_cast<int64_t>(st.st_size) * 31;
}

// The thread the previews' file watches live on: adding a watch looks the path up, and a hung
// network mount must keep that off the window's thread. It runs until the process ends.
QThread* WatchThread() {
  // Built by the first caller, and C++ lets other threads wait until that is done. The thread runs
  // its event loop, which the calls queued to the watchers need.
  static QThread* thread = [] {
    auto* t = new QThread;
    t->setObjectName("PreviewWatch");
    t->start();
    return t;
  }();
  return thread;
}

} // namespace

// One preview's watch of its file, on the watch thread. What it sees goes to the preview through
// the main thread's queue, with whether the file is gone (or no regular file any more).
class TKivFilePreview::TWatcher : public QObject {
public:
  // Made without a parent, because Qt does not move an object that has one to another thread. From
  // here on, what is queued to the watcher runs on the watch thread.
  explicit TWatcher(std::weak_ptr<TKivFilePreview*> pAlive) : fAlive(std::move(pAlive)) { moveToThread(WatchThread()); }

  // Any thread: the one file to watch from now on, none when empty. pStamp is the file's stamp
  // when it was looked at: a change before the watch begins is told as well.
  void Watch(const QString& pPath, int64_t pStamp) {
    // Posted even when the caller is on the watch thread itself, so the caller does not wait for
    // the file system. Calls from one thread are applied in their order, and the last path wins.
    QMetaObject::invokeMethod(
        this, [this, pPath, pStamp] { Apply(pPath, pStamp); }, Qt::QueuedConnection);
  }

private:
  void Apply(const QString& pPath, int64_t pStamp) {
    // Created here and not in the constructor, which runs on the preview's thread: a child has to
    // belong to the same thread as its parent.
    if (!fWatcher) {
      fWatcher = new QFileSystemWatcher(this);
      connect(fWatcher, &QFileSystemWatcher::fileChanged, this, [this](const QString& pChanged) { Changed(pChanged); });
    }
    // One file at a time: the earlier one is taken off before the new one is added, and an empty
    // path stops here with nothing watched.
    if (const QStringList watched = fWatcher->files(); !watched.isEmpty()) fWatcher->removePaths(watched);
    fPath = pPath;
    if (pPath.isEmpty()) return;
    fWatcher->addPath(pPath);
    // Compared after the path is added, not before: a write between the stamp and the start of the
    // watch gives no signal, but it leaves a different stamp, and the change is then reported by
    // hand.
    if (StampOf(pPath.toStdString()) != pStamp) Changed(pPath);
  }
  void Changed(const QString& pPath) {
    // A signal for a file watched earlier says nothing about the current one.
    if (pPath != fPath) return;
    bool folder = false;
    // A folder that has taken the file's place counts as gone, like a missing file or a device,
    // for which SizeOf gives -1.
    const bool gone = SizeOf(pPath.toStdString(), folder) < 0 || folder;
    if (gone) fWatcher->removePath(pPath);
    else if (!fWatcher->files().contains(pPath))
      // A file saved by replacing it is a new file the watch has to follow.
      fWatcher->addPath(pPath);
    // The queued call holds its own weak pointer and not this, since the watcher may be deleted
    // before the main thread gets to it. The preview is destroyed on the main thread too, so it
    // can't vanish between the lock and the call.
    std::weak_ptr<TKivFilePreview*> alive = fAlive;
    TMainThreadQueue::Queue([alive, pPath, gone] {
      if (std::shared_ptr<TKivFilePreview*> control = alive.lock()) (*control)->WatchedFileChanged(pPath, gone);
    });
  }

  std::weak_ptr<TKivFilePreview*> fAlive;
  QFileSystemWatcher* fWatcher = nullptr;
  QString fPath;
};

namespace {

// A picture fitted into its rectangle with a small margin, never enlarged beyond twice its size.
// The image preview's thumbnail: a double click opens the file with its program.
class TKivPreviewThumbnail : public TKivThumbnailImage {
public:
  using TKivThumbnailImage::TKivThumbnailImage;

protected:
  void mouseDoubleClickEvent(QMouseEvent* pEvent) override {
    Ref<IItemIdList> item = AbsoluteItemIdList();
    if (pEvent->button() != Qt::LeftButton || !item || !isEnabled() || !isVisible()) return;
    // An EOSError is logged here, because Qt does not support exceptions that leave an event
    // handler.
    try {
      item->InvokeCommand(TShellCommand(TShellAction::saDefault));
    } catch (const EOSError& e) {
      TDebug::LogMessageAndException("Opening the image failed.", &e);
    }
  }
};

// Draws the picture of a TPicturePreviewHandler, scaled anew at each paint so that it follows the
// widget's size. It holds its own QImage and needs nothing from the handler after construction.
class TPictureView : public QWidget {
public:
  TPictureView(const QImage& pPicture, bool pCenterVertically, QWidget* pParent)
      : QWidget(pParent), fPicture(pPicture), fCenterVertically(pCenterVertically) {
    setObjectName("PreviewPicture");
    // Promises Qt that paintEvent covers the whole widget. That is why the background is filled
    // before the return for a null picture; otherwise old pixels could stay on screen.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // On the window colour with a thin border, so that a white page stands out as a page.
    painter.fillRect(rect(), palette().color(QPalette::Window));
    if (fPicture.isNull()) return;
    QSize size = fPicture.size();
    // Leaves 4 pixels on each side and stops at twice the picture's size. A 100 x 50 picture in a
    // 408 x 308 widget has the limit 200 x 100 and is drawn at that size, with x = (408 - 200) / 2
    // = 104.
    const QSize limit(std::min(width() - 8, size.width() * 2), std::min(height() - 8, size.height() * 2));
    // A widget less than 8 pixels wide gives a negative limit: width 5 gives -3, which is raised
    // to 1 so that the scaling has a valid size.
    size.scale(limit.expandedTo(QSize(1, 1)), Qt::KeepAspectRatio);
    const int x = (width() - size.width()) / 2;
    const int y = fCenterVertically ? (height() - size.height()) / 2 : 4;
    const QRect target(QPoint(x, y), size);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, fPicture);
    painter.setPen(palette().color(QPalette::Mid));
    // A one-pixel pen draws a rectangle one pixel wider and higher than its size. Moving the top
    // left corner by -1 thus puts the border just outside the picture, inside the margin, and
    // covers none of it.
    painter.drawRect(target.adjusted(-1, -1, 0, 0));
  }

private:
  QImage fPicture;
  bool fCenterVertically;
};

} // namespace

// ---- THighlightableRichEdit ----

THighlightableRichEdit::THighlightableRichEdit(QWidget* pParent) : QPlainTextEdit(pParent) {
  setReadOnly(true);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // The text wraps at the widget's width, so a bar that came and went would change that width and
  // wrap the text again.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

// Line breaks become single \n characters so that a position in fText is the same position in the
// document. The pair \r\n has to go first, or it would turn into two breaks: "a\r\nb" becomes
// three characters, with b at 2. Earlier marks are dropped, since their positions belong to the
// old text.
void THighlightableRichEdit::SetText(QString pText) {
  pText.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  pText.replace(u'\r', u'\n');
  fText = std::move(pText);
  fScrollTarget = -1;
  fMarked.clear();
  fMarkColors.clear();
  setPlainText(fText);
}

// Gives the hits in text order. pGoOn is asked before a new hit is added, with the hit and the
// number found so far, and false ends the search. An empty term finds nothing; without that check
// it would match at every position.
std::vector<TTextHit> THighlightableRichEdit::FindHits(const QString& pText, const QString& pTerm,
                                                       const TSelectionOptions& pOptions,
                                                       const std::function<bool(const TTextHit&, size_t)>& pGoOn) {
  std::vector<TTextHit> hits;
  if (pTerm.isEmpty()) return hits;
  auto add = [&](qsizetype pStart, qsizetype pLength) {
    // Hits that touch become one, so "ab" in "abab" gives a single hit with start 0 and length 4.
    // pGoOn is not asked here, because the number of hits stays the same.
    if (!hits.empty() && hits.back().Start + hits.back().Length == pStart) {
      hits.back().Length += static_cast<int32_t>(pLength);
      return true;
    }
    const TTextHit hit{static_cast<int32_t>(pStart), static_cast<int32_t>(pLength)};
    if (pGoOn && !pGoOn(hit, hits.size())) return false;
    hits.push_back(hit);
    return true;
  };
  if (pOptions.RegEx) {
    // Lets ^ and $ match at each line and not just at the ends of the whole text. WholeWord is not
    // applied to expressions.
    QRegularExpression::PatternOptions flags = QRegularExpression::MultilineOption;
    if (pOptions.IgnoreCase) flags |= QRegularExpression::CaseInsensitiveOption;
    const QRegularExpression expression(pTerm, flags);
    // An invalid expression is logged and gives no hits, the same result as a term that does not
    // occur.
    if (!expression.isValid()) {
      TDebug::Log("THighlightableRichEdit.SelectString: invalid regular expression: " + expression.errorString().toStdString());
      return hits;
    }
    for (QRegularExpressionMatchIterator it = expression.globalMatch(pText); it.hasNext();) {
      const QRegularExpressionMatch match = it.next();
      // An expression such as x* also matches between characters, with a length of 0, which leaves
      // nothing to mark.
      if (match.capturedLength() == 0) continue;
      if (!add(match.capturedStart(), match.capturedLength())) break;
    }
    return hits;
  }
  const Qt::CaseSensitivity sensitivity = pOptions.IgnoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
  for (qsizetype from = 0;;) {
    const qsizetype at = pText.indexOf(pTerm, from, sensitivity);
    if (at < 0) break;
    if ((!pOptions.WholeWord || IsWholeWord(pText, at, pTerm.size())) && !add(at, pTerm.size())) break;
    // Goes on one character after the start of the hit, not after its end, so overlapping hits are
    // found: "aba" in "ababa" gives hits at 0 and 2, which overlap and stay separate.
    from = at + 1;
  }
  return hits;
}

// The number of the text block at the viewport's bottom edge. Blocks are the lines of the text
// itself; a wrapped line counts once however many rows it takes.
int THighlightableRichEdit::LastVisibleLine() const {
  return cursorForPosition(QPoint(1, std::max(0, viewport()->height() - 2))).blockNumber();
}

// Adds marks to those already there, so several terms can be marked in turn with their own
// colours; UnselectAll removes them. Returns the start of the first hit of this term, or -1.
int32_t THighlightableRichEdit::SelectString(const QString& pTerm, const TSelectionOptions& pOptions) {
  const int lastVisible = LastVisibleLine();
  QTextDocument* doc = document();
  const auto limit = static_cast<size_t>(std::max(0, MaxHitsToHighlight));
  std::vector<TTextHit> hits = FindHits(fText, pTerm, pOptions, [&](const TTextHit& pHit, size_t pIndex) {
    // The search ends at the first hit that is both past the limit and below the last visible
    // line, so what is on screen gets marked even when the hits are many. The block is looked up
    // only once the limit is passed.
    return pIndex <= limit || doc->findBlock(pHit.Start).blockNumber() <= lastVisible;
  });
  for (const TTextHit& hit : hits) {
    fMarked.push_back(hit);
    // Each mark has two entries here, background and then text colour: mark i finds them at 2 * i
    // and 2 * i + 1. Whoever adds to fMarked has to add both.
    fMarkColors.push_back(pOptions.BackColor);
    fMarkColors.push_back(pOptions.FontColor);
  }
  ApplyMarks();
  return hits.empty() ? -1 : hits.front().Start;
}

// Marks a range without searching. The range may reach beyond the text, as ApplyMarks clamps it.
void THighlightableRichEdit::SelectPos(int32_t pStart, int32_t pCount, uint32_t pBackColor, uint32_t pFontColor) {
  fMarked.push_back({pStart, pCount});
  fMarkColors.push_back(pBackColor);
  fMarkColors.push_back(pFontColor);
  ApplyMarks();
}

// Builds the whole list from fMarked each time, because setExtraSelections replaces what was set
// before. The marks lie over the text and change neither the document nor the user's own
// selection.
void THighlightableRichEdit::ApplyMarks() {
  QList<QTextEdit::ExtraSelection> selections;
  selections.reserve(static_cast<qsizetype>(fMarked.size()));
  // The document counts a closing paragraph separator as well: "abc" has 4 characters, and 3 is
  // the last valid position. A cursor does not move to a position beyond it, hence the clamps
  // below.
  const int end = std::max(0, document()->characterCount() - 1);
  for (size_t i = 0; i < fMarked.size(); ++i) {
    QTextEdit::ExtraSelection selection;
    selection.cursor = QTextCursor(document());
    selection.cursor.setPosition(std::clamp(fMarked[i].Start, 0, end));
    selection.cursor.setPosition(std::clamp(fMarked[i].Start + fMarked[i].Length, 0, end), QTextCursor::KeepAnchor);
    selection.format.setBackground(ColorOf(fMarkColors[2 * i], palette()));
    selection.format.setForeground(ColorOf(fMarkColors[2 * i + 1], palette()));
    selections.push_back(selection);
  }
  setExtraSelections(selections);
}

void THighlightableRichEdit::UnselectAll() {
  fMarked.clear();
  fMarkColors.clear();
  setExtraSelections({});
}

void THighlightableRichEdit::ScrollTo(int32_t pPosition) {
  QTextCursor cursor(document());
  // Kept for resizeEvent, which centres the same position again. Clamped, so that a position past
  // the end goes to the last one.
  fScrollTarget = std::clamp(pPosition, 0, std::max(0, document()->characterCount() - 1));
  cursor.setPosition(fScrollTarget);
  setTextCursor(cursor);
  centerCursor();
}

void THighlightableRichEdit::resizeEvent(QResizeEvent* pEvent) {
  QPlainTextEdit::resizeEvent(pEvent);
  // A new width wraps the text anew and moves the target off the centre, as when ScrollTo runs
  // before the layout has given the widget its size. Once the user puts the cursor elsewhere, the
  // view is left alone.
  if (fScrollTarget >= 0 && textCursor().position() == fScrollTarget) centerCursor();
}

// ---- Handlers ----

TPicturePreviewHandler::TPicturePreviewHandler() : fPicture(std::make_unique<QImage>()) {}
TPicturePreviewHandler::~TPicturePreviewHandler() = default;

const QImage& TPicturePreviewHandler::Picture() const { return *fPicture; }

QWidget* TPicturePreviewHandler::Show(TKivFilePreview& pHost) {
  auto* view = new TPictureView(*fPicture, pHost.CenterVertically, &pHost);
  fView = view;
  return view;
}

// The pointer is cleared along with the deletion, so a second call deletes nullptr, which does
// nothing.
void TPicturePreviewHandler::Unload() { delete std::exchange(fView, nullptr); }

// Decodes the file on the worker to learn whether there is a picture at all. Show passes only the
// path to the thumbnail; the picture read here is what Picture() returns.
bool TImagePreviewHandler::Read(const std::string& pPath, const Ref<ICancellationIndicator>& pCancel) {
  if (pCancel && pCancel->IsCancellationRequested()) return false;
  fPath = pPath;
  *fPicture = TKivThumbnailMaker::ReadPicture(pPath, MaxEdge);
  if (fPicture->isNull()) fError = "No image available";
  return !fPicture->isNull();
}

QWidget* TImagePreviewHandler::Show(TKivFilePreview& pHost) {
  TKivThumbnailMaker::Install();
  auto* thumbnail = new TKivPreviewThumbnail(&pHost);
  thumbnail->setObjectName("PreviewThumbnail");
  thumbnail->SetCenterVertically(pHost.CenterVertically);
  thumbnail->setAutoFillBackground(true);
  thumbnail->SetPath(fPath);
  fView = thumbnail;
  return thumbnail;
}

bool TPdfPreviewHandler::Read(const std::string& pPath, const Ref<ICancellationIndicator>& pCancel) {
  // Looked at once, before the page is rendered. A rendering already under way runs to its end,
  // and ReadDone drops its late result by the generation.
  if (pCancel && pCancel->IsCancellationRequested()) return false;
  *fPicture = TKivThumbnailMaker::RenderFirstPage(pPath, PageEdge);
  if (fPicture->isNull()) fError = "The PDF document cannot be read.";
  return !fPicture->isNull();
}

// fText has been filled by a Read on the worker, so only the text box is made here. Before Show
// and after Unload there is no box, and the calls for marks and scrolling do nothing or return -1.
QWidget* TTextShowingHandler::Show(TKivFilePreview& pHost) {
  fTextBox = new THighlightableRichEdit(&pHost);
  fTextBox->setObjectName("PreviewText");
  fTextBox->setFrameShape(QFrame::NoFrame);
  fTextBox->SetText(fText);
  return fTextBox;
}

void TTextShowingHandler::Unload() {
  delete std::exchange(fTextBox, nullptr);
}

int32_t TTextShowingHandler::SelectString(const QString& pTerm, const TSelectionOptions& pOptions) {
  return fTextBox ? fTextBox->SelectString(pTerm, pOptions) : -1;
}

void TTextShowingHandler::UnselectAll() {
  if (fTextBox) fTextBox->UnselectAll();
}

void TTextShowingHandler::ScrollTo(int32_t pPosition) {
  if (fTextBox) fTextBox->ScrollTo(pPosition);
}

bool TTextPreviewHandler::CanLoad(const std::string& pPath) {
  bool folder = false;
  const int64_t size = SizeOf(pPath, folder);
  if (folder || size < 0 || size > MaxAcceptedSize) return false;
  std::ifstream in(pPath, std::ios::binary);
  if (!in) return false;
  char sample[ContentSample];
  in.read(sample, sizeof sample);
  // A file shorter than the sample sets the end and fail flags but not the bad one, so it is
  // accepted, and gcount tells how many bytes are valid.
  if (in.bad()) return false;
  return LooksLikeText(sample, static_cast<size_t>(in.gcount()));
}

// The byte-order mark decides first, then a guess between UTF-8 and Windows-1252. Returns false
// for invalid UTF-16 or UTF-8; Windows-1252 takes any bytes and gives true.
bool TTextPreviewHandler::Decode(const std::string& pBytes, QString& pText) {
  const auto* data = reinterpret_cast<const uint8_t*>(pBytes.data());
  int32_t preamble = 0;
  const TEncoding& encoding = TEncoding::GetBufferEncoding(data, pBytes.size(), preamble);
  const char* body = pBytes.data() + preamble;
  size_t count = pBytes.size() - static_cast<size_t>(preamble);
  const bool bigEndian = &encoding == &TEncoding::BigEndianUnicode();
  if (bigEndian || &encoding == &TEncoding::Unicode()) {
    QStringDecoder decoder(bigEndian ? QStringConverter::Utf16BE : QStringConverter::Utf16LE);
    // UTF-16 has two bytes to a unit, so an odd last byte is left out: 7 bytes are decoded as 6.
    pText = decoder(QByteArrayView(body, static_cast<qsizetype>(count & ~size_t(1))));
    return !decoder.hasError();
  }
  bool utf8 = &encoding == &TEncoding::UTF8();
  if (!utf8) {
    // Without a UTF-8 mark the high bytes of the sample decide. An é is C3 A9 in UTF-8, one lead
    // and one continuation, which is taken as UTF-8; in Windows-1252 it is the single byte E9, a
    // lead without a continuation. Plain ASCII has neither and goes the Windows-1252 way, which
    // gives the same characters.
    size_t leads = 0, continuations = 0;
    for (size_t i = 0; i < std::min(count, EncodingSample); ++i) {
      const auto b = static_cast<uint8_t>(body[i]);
      leads += b > 0xC0;
      continuations += b >= 0x81 && b <= 0xC0;
    }
    utf8 = leads > 0 && continuations > 0 && continuations >= leads;
  }
  if (!utf8) {
    // Windows-1252 has one byte to a character, so the string gets its final length first and is
    // filled in place.
    pText = QString(static_cast<qsizetype>(count), Qt::Uninitialized);
    Windows1252ToUtf16(std::string_view(body, count), reinterpret_cast<char16_t*>(pText.data()));
    return true;
  }
  // The shown part may end inside a character.
  if (pBytes.size() >= ShownBytes)
    for (size_t back = 1; back <= std::min<size_t>(4, count); ++back) {
      // Looks back at most four bytes, the longest UTF-8 sequence, and cuts the text before the
      // place where -1 is found. Without this, one character split at ShownBytes would make the
      // decoder report an error and the whole text would be refused.
      char32_t codePoint = 0;
      if (Utf8SequenceAt(std::string_view(body, count), count - back, codePoint) == -1) {
        count -= back;
        break;
      }
    }
  // One pass: the decoder tells invalid bytes.
  QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
  // The Stateless flag makes an unfinished sequence at the end an error instead of keeping it for
  // a next call, which is why the cut above has to come first.
  pText = decoder(QByteArrayView(body, static_cast<qsizetype>(count)));
  return !decoder.hasError();
}

bool TTextPreviewHandler::Read(const std::string& pPath, const Ref<ICancellationIndicator>& pCancel) {
  bool folder = false;
  const int64_t size = SizeOf(pPath, folder);
  // Tested here again, as Read does not rely on an earlier CanLoad. SizeOf also has to come before
  // the opening, since it is what refuses a FIFO or a device.
  if (folder || size < 0 || size > MaxAcceptedSize) return false;
  std::ifstream in(pPath, std::ios::binary);
  if (!in) {
    fError = "The file cannot be read.";
    return false;
  }
  std::string bytes;
  bytes.resize(static_cast<size_t>(std::clamp<int64_t>(size, 0, static_cast<int64_t>(ShownBytes))));
  size_t done = 0;
  constexpr size_t cBlock = 1 << 20;
  // Reads blocks of 1 MiB (1 << 20), so a cancellation is noticed between two blocks and not only
  // at the end.
  while (done < bytes.size()) {
    if (pCancel && pCancel->IsCancellationRequested()) return false;
    in.read(bytes.data() + done, static_cast<std::streamsize>(std::min(cBlock, bytes.size() - done)));
    if (in.gcount() <= 0) break;
    // A file that is not text is refused after its first block.
    if (done == 0 && !LooksLikeText(bytes.data(), static_cast<size_t>(in.gcount()))) return false;
    done += static_cast<size_t>(in.gcount());
  }
  // The file may have become shorter since its size was taken; what was not read is cut off, so
  // that its zero bytes do not end up in the text.
  bytes.resize(done);
  if (!LooksLikeText(bytes.data(), bytes.size())) return false;
  if (!Decode(bytes, fText)) {
    fText.clear();
    fError = "Encoding error. File doesn't seem to be a valid text file.";
    return false;
  }
  return true;
}

TArchiveEntryPreviewHandler::TArchiveEntryPreviewHandler() = default;
TArchiveEntryPreviewHandler::~TArchiveEntryPreviewHandler() = default;

bool TArchiveEntryPreviewHandler::CanLoad(const std::string& pPath) {
  const std::string archive = GetZipFilePath(pPath);
  bool folder = false;
  // The archive's path has to be shorter than the whole path, so that something is left to name an
  // entry, and the archive itself has to be a regular file.
  return !archive.empty() && archive.size() < pPath.size() && SizeOf(archive, folder) >= 0 && !folder;
}

// Copies the entry to a temporary file and lets the handler for the entry's kind read that copy.
// All of it runs on the worker. A false without a text in fError, as for an entry that can't be
// opened, leaves the message to ReadDone.
bool TArchiveEntryPreviewHandler::Read(const std::string& pPath, const Ref<ICancellationIndicator>& pCancel) {
  if (!IsZipFilePath(pPath)) return false;
  const std::string entry = GetPathInZipFile(pPath);
  std::unique_ptr<TStream> in = Make<TKivZipFile>(GetZipFilePath(pPath))->OpenStream(entry);
  if (!in) return false;
  // Only the entry's suffix, and only letters and digits of it, reach the file's name.
  const std::string name = entry.substr(entry.find_last_of('/') + 1);
  std::string suffix;
  // The suffix has at most 16 characters with its dot: "report.docx" gives ".docx". A dot at the
  // start, as in ".profile", begins no suffix, and "a.b c" ends up with none because of the space.
  if (const size_t dot = name.find_last_of('.'); dot != std::string::npos && dot > 0 && name.size() - dot <= 16) {
    suffix = name.substr(dot);
    if (!std::all_of(suffix.begin() + 1, suffix.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
      suffix.clear();
  }
  // QTemporaryFile replaces the XXXXXX with a unique part and removes the file when the object is
  // destroyed, so fFile has to live as long as the inner handler may need its path.
  fFile = std::make_unique<QTemporaryFile>(QDir::tempPath() + "/vastmere-preview-XXXXXX" + QString::fromStdString(suffix));
  if (!fFile->open()) {
    fError = "The file cannot be read.";
    return false;
  }
  std::vector<char> block(1 << 20);
  int64_t copied = 0;
  for (;;) {
    if (pCancel && pCancel->IsCancellationRequested()) return false;
    const int64_t count = in->Read(block.data(), static_cast<int64_t>(block.size()));
    if (count <= 0) break;
    // Counts what really comes out of the stream, before writing: the block that passes MaxCopied
    // is not written any more.
    copied += count;
    if (copied > MaxCopied || fFile->write(block.data(), count) != count) {
      fError = copied > MaxCopied ? "The file is too large to be previewed." : "The file cannot be read.";
      return false;
    }
  }
  // Closing writes out what is still buffered. The inner handler opens the file by its path and
  // could otherwise miss the end. The file itself stays.
  fFile->close();
  // The handlers show on the main thread, and the file goes with them there.
  if (QCoreApplication* application = QCoreApplication::instance()) fFile->moveToThread(application->thread());
  // The kind comes from the entry's name inside the archive, not from the temporary file's name.
  fInner = TKivFilePreview::CreateHandler(TKivFilePreview::KindOf(name));
  if (!fInner) return false;
  return fInner->Read(TemporaryPath(), pCancel);
}

std::string TArchiveEntryPreviewHandler::TemporaryPath() const { return fFile ? fFile->fileName().toStdString() : std::string(); }

QWidget* TArchiveEntryPreviewHandler::Show(TKivFilePreview& pHost) { return fInner ? fInner->Show(pHost) : nullptr; }

// Takes away the inner handler's widget; the temporary file stays until this handler is destroyed.
void TArchiveEntryPreviewHandler::Unload() {
  if (fInner) fInner->Unload();
}

std::string TArchiveEntryPreviewHandler::GetErrorMessage() {
  // An error of the unpacking comes first; the inner handler is asked only when the copy itself
  // had none.
  return !fError.empty() || !fInner ? fError : fInner->GetErrorMessage();
}

int32_t TArchiveEntryPreviewHandler::SelectString(const QString& pTerm, const TSelectionOptions& pOptions) {
  auto inner = Query<IPreviewHighlightable>(fInner);
  return inner ? inner->SelectString(pTerm, pOptions) : -1;
}

void TArchiveEntryPreviewHandler::UnselectAll() {
  if (auto inner = Query<IPreviewHighlightable>(fInner)) inner->UnselectAll();
}

void TArchiveEntryPreviewHandler::ScrollTo(int32_t pPosition) {
  if (auto inner = Query<IPreviewHighlightable>(fInner)) inner->ScrollTo(pPosition);
}

bool TIFilterPreviewHandler::Read(const std::string& pPath, const Ref<ICancellationIndicator>& pCancel) {
  const std::string text = TFileContentSearch::GetFileContent(pPath, pCancel);
  // Tested before the empty text, so that a cancelled reading is not reported as a document
  // without text.
  if (pCancel && pCancel->IsCancellationRequested()) return false;
  if (text.empty()) {
    fError = "The document has no text to show.";
    return false;
  }
  fText = QString::fromStdString(text);
  return true;
}

// ---- TKivFilePreview ----

TKivFilePreview::TKivFilePreview(QWidget* pParent)
    : QWidget(pParent), fAlive(std::make_shared<TKivFilePreview*>(this)) {
  setObjectName("FilePreview");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  fDisplayMessage = GetSelectFileMessage();
  // Gets only the weak pointer, never the preview itself. It has no parent, as it lives on another
  // thread, so the destructor has to delete it.
  fWatcher = new TWatcher(fAlive);
}

void TKivFilePreview::SetAutomaticRefresh(bool pValue) {
  // Set first, because Watch reads it and turns any path into an empty one while refreshing is
  // off.
  fAutomaticRefresh = pValue;
  Watch(pValue ? GetWatchedPath() : std::string());
}

std::string TKivFilePreview::GetWatchedPath() const { return fWatchedPath; }

// The path is noted at once on this thread, while the watch itself follows later on the watch
// thread. The same path again posts nothing, so opening a file anew keeps its watch.
void TKivFilePreview::Watch(const std::string& pPath, int64_t pStamp) {
  const std::string path = fAutomaticRefresh ? pPath : std::string();
  if (path == fWatchedPath) return;
  fWatchedPath = path;
  fWatcher->Watch(QString::fromStdString(path), pStamp);
}

void TKivFilePreview::WatchedFileChanged(const QString& pPath, bool pGone) {
  // News queued before the preview moved on to another file is dropped.
  if (pPath.toStdString() != fWatchedPath) return;
  // Gone (or no longer a file): nothing of it stays on show.
  if (pGone) {
    // Cleared before Clear, whose own call to Watch with an empty path then finds nothing to
    // change. The watcher has already taken the missing file off by itself.
    fWatchedPath.clear();
    return Clear();
  }
  const auto since = std::chrono::steady_clock::now() - fLastUpdate;
  // A change that comes sooner than RefreshInterval milliseconds after the last Open is ignored,
  // so a file written in many small steps is not read again for each of them.
  if (since < std::chrono::milliseconds(RefreshInterval)) return;
  Refresh();
}

TKivFilePreview::~TKivFilePreview() {
  // The order matters: with fAlive gone, answers already queued find no preview. Then the reading
  // is told to stop, and the handler removes its widget while this object is still whole.
  fAlive.reset();
  fCancel.Cancel();
  SetHandler(nullptr);
  // Deleted on its thread, once what it is doing there ends.
  fWatcher->deleteLater();
}

std::string TKivFilePreview::GetSelectFileMessage() const {
  return fSelectFileMessage.empty() ? "Select a file to preview." : fSelectFileMessage;
}
std::string TKivFilePreview::GetPreviewNotAvailableMessage() const {
  return fPreviewNotAvailableMessage.empty() ? "No preview available." : fPreviewNotAvailableMessage;
}
std::string TKivFilePreview::GetPreviewNotPossibleMessage() const {
  return fPreviewNotPossibleMessage.empty() ? "This file can't be previewed." : fPreviewNotPossibleMessage;
}

namespace {
// Guards the factory, which SetWebPreviewFactory replaces while KindOf and CreateHandler may be
// reading it on a worker.
std::mutex gWebPreviewLock;
TKivFilePreview::TWebPreviewFactory gWebPreviewFactory;
} // namespace

// Judges by the name alone and does not open the file, and the order of the tests decides.
// "page.html" is a web page if a factory is set; otherwise its filter reads it, if one is
// registered, and failing that it is shown as text.
TPreviewKind TKivFilePreview::KindOf(const std::string& pPath) {
  const std::string name = pPath.substr(pPath.find_last_of('/') + 1);
  const std::string type = TKivMimeTypes::MimeTypeOfName(name, false);
  // Tested before the pictures, as an image plugin of Qt may list PDF among its types too.
  if (type == "application/pdf") return TPreviewKind::pkPdf;
  // Asked of Qt once and kept. KindOf runs on workers, and C++ makes the first one build the set
  // while others wait.
  static const std::set<std::string> pictures = [] {
    std::set<std::string> known;
    for (const QByteArray& t : QImageReader::supportedMimeTypes()) known.insert(t.toStdString());
    return known;
  }();
  if (pictures.count(type)) return TPreviewKind::pkImage;
  if (type == "text/html" || type == "application/xhtml+xml") {
    std::lock_guard lock(gWebPreviewLock);
    if (gWebPreviewFactory) return TPreviewKind::pkWebPage;
  }
  // Text of any kind but a web page is shown as it is; documents as their filter reads them.
  if (type.rfind("text/", 0) == 0 && type != "text/html") return TPreviewKind::pkText;
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0 &&
      TIFilterSearch::IsIFilterRegistered(name.substr(dot)))
    return TPreviewKind::pkDocumentText;
  // An unknown type is tried as text; TTextPreviewHandler then looks at the bytes and refuses what
  // is not text.
  return TPreviewKind::pkText;
}

void TKivFilePreview::SetWebPreviewFactory(TWebPreviewFactory pFactory) {
  std::lock_guard lock(gWebPreviewLock);
  gWebPreviewFactory = std::move(pFactory);
}

// Runs on the main thread for a plain file and on a worker for an archive entry, so a web factory
// has to cope with both. pkNone gives nullptr.
Ref<IKivPreviewHandler> TKivFilePreview::CreateHandler(TPreviewKind pKind) {
  if (pKind == TPreviewKind::pkWebPage) {
    TWebPreviewFactory factory;
    {
      std::lock_guard lock(gWebPreviewLock);
      // Copied under the lock and called after it is released, so a slow factory holds up nobody
      // and may itself call SetWebPreviewFactory without a deadlock.
      factory = gWebPreviewFactory;
    }
    if (Ref<IKivPreviewHandler> web = factory ? factory(pKind) : nullptr) return web;
    return Make<TTextPreviewHandler>();
  }
  switch (pKind) {
  case TPreviewKind::pkText: return Make<TTextPreviewHandler>();
  case TPreviewKind::pkImage: return Make<TImagePreviewHandler>();
  case TPreviewKind::pkPdf: return Make<TPdfPreviewHandler>();
  case TPreviewKind::pkDocumentText: return Make<TIFilterPreviewHandler>();
  case TPreviewKind::pkNone:
  case TPreviewKind::pkWebPage: break;
  }
  return nullptr;
}

void TKivFilePreview::SetPath(const std::string& pPath) {
  // The same path is ignored while it is on show or being read. After a failed reading there is
  // neither a handler nor a loading, so setting the path again makes a new try.
  if (pPath == fPath && (fHandler || fLoading || pPath.empty())) return;
  fPath = pPath;
  Open();
}

void TKivFilePreview::Refresh() { Open(); }

void TKivFilePreview::Clear() {
  fPath.clear();
  Open();
}

void TKivFilePreview::Open() {
  // Whatever is still being read for an earlier file is told to stop, and its answer is dropped.
  ++fGeneration;
  fCancel.Reset();
  fReading = nullptr;
  fLoading = false;
  // The old widget goes at once, not when the new file is ready, so that nothing of the earlier
  // file stands under the new path.
  SetHandler(nullptr);
  fLastUpdate = std::chrono::steady_clock::now();
  if (fPath.empty()) {
    Watch({});
    return ShowMessage(GetSelectFileMessage());
  }
  // What the path is comes from a worker: the file system is never asked on this thread, where a
  // hung mount would freeze the window.
  fLoading = true;
  ShowMessage({});
  const uint64_t generation = fGeneration;
  std::weak_ptr<TKivFilePreview*> alive = fAlive;
  Ref<ICancellationIndicator> cancel(fCancel.Token());
  const std::string path = fPath;
  TAsyncProcedure::CreateAndQueue(
      [alive, generation, path] {
        bool folder = false;
        const int64_t size = SizeOf(path, folder);
        // An archive on disk has a size and counts as a plain file. Only a path that stat does not
        // accept is tried as an entry: "/a/b.zip/c.txt" fails, because b.zip is no folder.
        const bool inArchive = size < 0 && TArchiveEntryPreviewHandler::CanLoad(path);
        const TPreviewKind kind = KindOf(path);
        // The stamp has to belong to the file that Examined will watch: the archive for an entry,
        // the file itself otherwise. A folder or a missing path gives 0.
        const int64_t stamp = StampOf(inArchive ? GetZipFilePath(path) : size >= 0 && !folder ? path : std::string());
        TMainThreadQueue::Queue([alive, generation, size, folder, inArchive, kind, stamp] {
          if (std::shared_ptr<TKivFilePreview*> control = alive.lock())
            (*control)->Examined(generation, size >= 0 && !folder, inArchive, kind, stamp);
        });
      },
      cancel);
}

void TKivFilePreview::Examined(uint64_t pGeneration, bool pIsFile, bool pInArchive, TPreviewKind pKind,
                               int64_t pStamp) {
  if (pGeneration != fGeneration) return;
  // Begins before the reading, so a change made while the file is being read reaches the watcher
  // too.
  Watch(pInArchive ? GetZipFilePath(fPath) : pIsFile ? fPath : std::string(), pStamp);
  if (!pInArchive && !pIsFile) {
    fLoading = false;
    return ShowMessage(GetPreviewNotAvailableMessage());
  }
  TKivFilePreviewLoadPreviewEventArgs args;
  args.Path = fPath;
  args.Kind = pKind;
  if (OnLoadPreview) OnLoadPreview(*this, args);
  // A handler from the listener comes first. The Kind it may have changed counts only for a plain
  // file, as the archive handler picks the inner one by the entry's name.
  Ref<IKivPreviewHandler> handler = args.CustomPreviewHandler ? args.CustomPreviewHandler
                                    : pInArchive              ? Make<TArchiveEntryPreviewHandler>()
                                                              : CreateHandler(args.Kind);
  if (!handler) {
    fLoading = false;
    ShowMessage(GetPreviewNotAvailableMessage());
    return DoLoadedPreview(false, {});
  }
  // Remembered so that ReadDone can tell the handler it waits for from any other.
  fReading = handler;
  const uint64_t generation = fGeneration;
  std::weak_ptr<TKivFilePreview*> alive = fAlive;
  Ref<ICancellationIndicator> cancel(fCancel.Token());
  const std::string path = fPath;
  TAsyncProcedure::CreateAndQueue(
      [alive, generation, handler, cancel, path] {
        bool success = false;
        // A failed Read has to end in ReadDone as well: an exception that left the task here would
        // leave fLoading set and the pane blank.
        try {
          success = handler->Read(path, cancel);
        } catch (const std::exception& e) {
          TDebug::LogException(e);
        }
        TMainThreadQueue::Queue([alive, generation, handler, success] {
          if (std::shared_ptr<TKivFilePreview*> control = alive.lock()) (*control)->ReadDone(generation, handler, success);
        });
      },
      cancel);
}

void TKivFilePreview::ReadDone(uint64_t pGeneration, Ref<IKivPreviewHandler> pHandler, bool pSuccess) {
  if (pGeneration != fGeneration || pHandler != fReading) return;
  fReading = nullptr;
  fLoading = false;
  if (!pSuccess) {
    const std::string error = pHandler->GetErrorMessage();
    // The pane shows a general message: no preview available when the handler gave no reason, not
    // possible when it did. The reason itself goes to OnLoadedPreview.
    ShowMessage(error.empty() ? GetPreviewNotAvailableMessage() : GetPreviewNotPossibleMessage());
    return DoLoadedPreview(false, error);
  }
  // The earlier handler has to be unloaded before Show, and SetHandler also clears fHandlerWidget,
  // which is therefore set after it.
  SetHandler(pHandler);
  fHandlerWidget = pHandler->Show(*this);
  if (fHandlerWidget) {
    layout()->addWidget(fHandlerWidget);
    fHandlerWidget->show();
  }
  ShowMessage({});
  DoLoadedPreview(true, {});
}

void TKivFilePreview::SetHandler(Ref<IKivPreviewHandler> pHandler) {
  if (pHandler == fHandler) return;
  // Unload deletes the widget, which also takes it out of the layout. The pointer is therefore
  // just cleared on the next line and not deleted again.
  if (fHandler) fHandler->Unload();
  fHandlerWidget = nullptr;
  fHandler = std::move(pHandler);
  update();
}

void TKivFilePreview::ShowMessage(std::string pText) {
  fDisplayMessage = std::move(pText);
  update();
}

void TKivFilePreview::DoLoadedPreview(bool pSuccess, const std::string& pErrorMessage) {
  if (OnLoadedPreview) OnLoadedPreview(*this, {fPath, pSuccess, pErrorMessage});
}

// Gives -1 while nothing is on show or when the handler can't mark text. ReadDone sets the handler
// before it calls OnLoadedPreview, so marks for a newly opened file can be set from there.
int32_t TKivFilePreview::SelectString(const QString& pTerm, const TSelectionOptions& pOptions) {
  if (auto highlightable = Query<IPreviewHighlightable>(fHandler)) return highlightable->SelectString(pTerm, pOptions);
  return -1;
}

void TKivFilePreview::UnselectAll() {
  if (auto highlightable = Query<IPreviewHighlightable>(fHandler)) highlightable->UnselectAll();
}

void TKivFilePreview::ScrollTo(int32_t pPosition) {
  if (auto highlightable = Query<IPreviewHighlightable>(fHandler)) highlightable->ScrollTo(pPosition);
}

TKivFilePreviewStatus TKivFilePreview::GetStatus() const {
  // Open removes the handler at its start, so the status is also empty during loading and after a
  // failed reading.
  if (!fHandler) return TKivFilePreviewStatus::previewStatus_Empty;
  if (Query<TImagePreviewHandler>(fHandler)) return TKivFilePreviewStatus::previewStatus_ThumbnailShown;
  return TKivFilePreviewStatus::previewStatus_PreviewShown;
}

void TKivFilePreview::paintEvent(QPaintEvent*) {
  // The message is drawn only where no handler's widget covers the pane. While a file loads the
  // text is empty, and the pane stays blank.
  if (fHandlerWidget || fDisplayMessage.empty()) return;
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
  painter.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
                   QString::fromStdString(fDisplayMessage));
}

} // namespace kiv
