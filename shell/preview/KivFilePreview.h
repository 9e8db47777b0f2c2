// The file preview: a pane that shows one file as text, picture or first PDF page, or the text of a
// document, chosen by the file's MIME type. Reading happens on a worker; the control only shows
// what a read of its current file hands back, so a read that a newer selection overtook is dropped
// and a slow one is told to stop. Main thread only, apart from the handlers' Read.
#pragma once

#include "lib/core/Kiv.Core.h"
#include "lib/concurrency/Kiv.Threading.h"

#include <QPlainTextEdit>
#include <QString>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QFileSystemWatcher;
class QImage;
class QTemporaryFile;

namespace kiv {

// Colours are red in the low byte, green in the second and blue in the third.
struct TSelectionOptions {
  uint32_t BackColor = 0x00FFFF;
  uint32_t FontColor = 0x000000;
  bool IgnoreCase = false;
  bool WholeWord = false;
  bool RegEx = false;
};

// A marked range in UTF-16 positions of the shown text (a line break counts as one).
struct TTextHit {
  int32_t Start = 0;
  int32_t Length = 0;
  bool operator==(const TTextHit&) const = default;
};

// The read-only text box of the text previews and of the snippet: marks the hits of a term or a
// regular expression, scrolls a position to the middle of the view and takes the marks away again.
class THighlightableRichEdit : public QPlainTextEdit {
public:
  explicit THighlightableRichEdit(QWidget* pParent = nullptr);

  // Line breaks of any kind become one "\n", so positions are those of the control.
  void SetText(QString pText);
  const QString& Text() const noexcept { return fText; }

  // Marks the hits and returns the start of the first, or -1. Beyond MaxHitsToHighlight + 1 hits,
  // marking goes on only as far as the view shows. An invalid regular expression marks nothing.
  int32_t SelectString(const QString& pTerm, const TSelectionOptions& pOptions);
  void UnselectAll();
  void ScrollTo(int32_t pPosition);
  void SelectPos(int32_t pStart, int32_t pCount, uint32_t pBackColor, uint32_t pFontColor);
  const std::vector<TTextHit>& MarkedHits() const noexcept { return fMarked; }
  // The line (block) at the bottom of the view.
  int LastVisibleLine() const;

  int32_t MaxHitsToHighlight = 50;

  // The hits in order, a hit that starts where the previous ends joined to it; pGoOn is asked
  // before each new entry is added (false stops). Plain terms find overlapping hits.
  static std::vector<TTextHit> FindHits(const QString& pText, const QString& pTerm, const TSelectionOptions& pOptions,
                                        const std::function<bool(const TTextHit& pHit, size_t pIndex)>& pGoOn = {});

protected:
  void resizeEvent(QResizeEvent* pEvent) override;

private:
  void ApplyMarks();

  QString fText;
  // The position scrolled to; it stays in the middle while the view is laid out anew, until the
  // cursor moves elsewhere.
  int32_t fScrollTarget = -1;
  std::vector<TTextHit> fMarked;
  std::vector<uint32_t> fMarkColors;
};

// Search with highlighting in a preview.
class IPreviewHighlightable : public virtual IInterface {
public:
  virtual int32_t SelectString(const QString& pTerm, const TSelectionOptions& pOptions) = 0;
  virtual void UnselectAll() = 0;
  virtual void ScrollTo(int32_t pPosition) = 0;
};

class TKivFilePreview;

// One preview in the control. Read runs on a worker and may be told to stop; Show and Unload run
// on the main thread, Show only after a Read that returned true.
class IKivPreviewHandler : public virtual IInterface {
public:
  virtual bool Read(const std::string& pPath, const Ref<ICancellationIndicator>& pCancel) = 0;
  virtual QWidget* Show(TKivFilePreview& pHost) = 0;
  virtual void Unload() = 0;
  // Why Read returned false; empty when there was nothing to show.
  virtual std::string GetErrorMessage() = 0;
};

enum class TKivFilePreviewStatus : uint8_t { previewStatus_Empty, previewStatus_PreviewShown, previewStatus_ThumbnailShown };

// Which built-in handler shows a file.
enum class TPreviewKind : uint8_t { pkNone, pkText, pkImage, pkPdf, pkDocumentText, pkWebPage };

struct TKivFilePreviewLoadPreviewEventArgs {
  std::string Path;
  // The handler the file's type asks for; the event may choose another.
  TPreviewKind Kind = TPreviewKind::pkNone;
  // Show the picture of a file no handler can show.
  bool LoadThumbnail = true;
  // Used instead of the built-in handler when set.
  Ref<IKivPreviewHandler> CustomPreviewHandler;
};

struct TKivFilePreviewLoadedEventArgs {
  std::string Path;
  bool Success = false;
  std::string ErrorMessage;
};

class TKivFilePreview : public QWidget {
public:
  explicit TKivFilePreview(QWidget* pParent = nullptr);
  ~TKivFilePreview() override;

  // Shows the file (empty: nothing). The same path again does nothing.
  void SetPath(const std::string& pPath);
  const std::string& GetPath() const noexcept { return fPath; }
  // Reads the current file again.
  void Refresh();
  void Clear();

  int32_t SelectString(const QString& pTerm, const TSelectionOptions& pOptions);
  void UnselectAll();
  void ScrollTo(int32_t pPosition);

  TKivFilePreviewStatus GetStatus() const;
  Ref<IKivPreviewHandler> GetActiveHandler() const { return fHandler; }
  QWidget* GetHandlerWidget() const { return fHandlerWidget; }
  // The text the control shows while no handler does; empty while one does.
  const std::string& GetDisplayMessage() const noexcept { return fDisplayMessage; }
  // True from the start of a read until its outcome is shown.
  bool IsLoading() const noexcept { return fLoading; }
  // Reads the file again when it changes on disk, unless it was opened less than RefreshInterval
  // ms ago; a file that goes away empties the control. An entry of an archive follows its archive.
  bool GetAutomaticRefresh() const noexcept { return fAutomaticRefresh; }
  void SetAutomaticRefresh(bool pValue);
  int32_t RefreshInterval = 2000;
  // The file watched now; empty when none.
  std::string GetWatchedPath() const;

  std::string GetSelectFileMessage() const;
  std::string GetPreviewNotAvailableMessage() const;
  std::string GetPreviewNotPossibleMessage() const;
  void SetSelectFileMessage(std::string pText) { fSelectFileMessage = std::move(pText); }
  void SetPreviewNotAvailableMessage(std::string pText) { fPreviewNotAvailableMessage = std::move(pText); }
  void SetPreviewNotPossibleMessage(std::string pText) { fPreviewNotPossibleMessage = std::move(pText); }

  bool CenterVertically = true;

  std::function<void(TKivFilePreview& pSender, TKivFilePreviewLoadPreviewEventArgs& pArgs)> OnLoadPreview;
  std::function<void(TKivFilePreview& pSender, const TKivFilePreviewLoadedEventArgs& pArgs)> OnLoadedPreview;

  // The handler a file's MIME type (from its name) calls for; pkText for types nothing else
  // claims, which the text handler then accepts or refuses by the file's bytes.
  static TPreviewKind KindOf(const std::string& pPath);
  static Ref<IKivPreviewHandler> CreateHandler(TPreviewKind pKind);
  // Where the program has a web view: the handler of web pages (pkWebPage, which KindOf gives
  // HTML files only while a factory is set; without one they show as their text). Empty removes it.
  using TWebPreviewFactory = std::function<Ref<IKivPreviewHandler>(TPreviewKind pKind)>;
  static void SetWebPreviewFactory(TWebPreviewFactory pFactory);

protected:
  void paintEvent(QPaintEvent* pEvent) override;

private:
  void Open();
  void SetHandler(Ref<IKivPreviewHandler> pHandler);
  void ReadDone(uint64_t pGeneration, Ref<IKivPreviewHandler> pHandler, bool pSuccess);
  void ShowMessage(std::string pText);
  void DoLoadedPreview(bool pSuccess, const std::string& pErrorMessage);
  // With what a worker found at the path of generation pGeneration.
  void Examined(uint64_t pGeneration, bool pIsFile, bool pInArchive, TPreviewKind pKind, int64_t pStamp);
  // pStamp: the file's write stamp when it was looked at (a change since then is told too).
  void Watch(const std::string& pPath, int64_t pStamp = 0);
  void WatchedFileChanged(const QString& pPath, bool pGone);

  std::string fPath;
  uint64_t fGeneration = 0;
  CancellationToken fCancel;
  bool fLoading = false;
  Ref<IKivPreviewHandler> fHandler;
  Ref<IKivPreviewHandler> fReading;
  QWidget* fHandlerWidget = nullptr;
  std::string fDisplayMessage;
  std::string fSelectFileMessage, fPreviewNotAvailableMessage, fPreviewNotPossibleMessage;
  class TWatcher;
  TWatcher* fWatcher = nullptr;
  std::string fWatchedPath;
  bool fAutomaticRefresh = true;
  std::chrono::steady_clock::time_point fLastUpdate;
  // Lets queued answers of reads find out that the control is gone.
  std::shared_ptr<TKivFilePreview*> fAlive;
};

// ---- The built-in handlers ----

// A picture fitted into the control, centred; the image and PDF previews show one.
class TPicturePreviewHandler : public TInterfacedObject, public virtual IKivPreviewHandler {
public:
  QWidget* Show(TKivFilePreview& pHost) override;
  void Unload() override;
  std::string GetErrorMessage() override { return fError; }
  const QImage& Picture() const;

protected:
  TPicturePreviewHandler();
  ~TPicturePreviewHandler() override;
  std::unique_ptr<QImage> fPicture;
  std::string fError;
  QWidget* fView = nullptr;
};

// The picture shown through the thumbnail control, made on a worker at the control's size (the
// file's icon when it has none); double-clicking it opens the file.
class TImagePreviewHandler : public TPicturePreviewHandler {
public:
  bool Read(const std::string& pPath, const Ref<ICancellationIndicator>& pCancel) override;
  QWidget* Show(TKivFilePreview& pHost) override;
  // Larger pictures are shrunk to this edge when read.
  static constexpr int32_t MaxEdge = 2048;

private:
  std::string fPath;
};

class TPdfPreviewHandler : public TPicturePreviewHandler {
public:
  bool Read(const std::string& pPath, const Ref<ICancellationIndicator>& pCancel) override;
  // The longer edge of the rendered first page.
  static constexpr int32_t PageEdge = 1600;
};

// Text in a highlighting text box; the plain-text and the document-text previews.
class TTextShowingHandler : public TInterfacedObject, public virtual IKivPreviewHandler, public virtual IPreviewHighlightable {
public:
  QWidget* Show(TKivFilePreview& pHost) override;
  void Unload() override;
  std::string GetErrorMessage() override { return fError; }
  int32_t SelectString(const QString& pTerm, const TSelectionOptions& pOptions) override;
  void UnselectAll() override;
  void ScrollTo(int32_t pPosition) override;
  const QString& Text() const noexcept { return fText; }
  THighlightableRichEdit* TextBox() const { return fTextBox; }

protected:
  QString fText;
  std::string fError;
  THighlightableRichEdit* fTextBox = nullptr;
};

class TTextPreviewHandler : public TTextShowingHandler {
public:
  static constexpr int64_t MaxAcceptedSize = 419430400;
  static constexpr size_t ShownBytes = 5242880;
  static constexpr size_t EncodingSample = 10000;
  static constexpr size_t ContentSample = 1000;

  // Whether the bytes look like text: a byte-order mark, or no control bytes but tab, line
  // breaks and NUL in the first 1000 bytes (and none of 0xFF); never above 400 MiB.
  static bool CanLoad(const std::string& pPath);
  bool Read(const std::string& pPath, const Ref<ICancellationIndicator>& pCancel) override;
  // The shown text of the bytes of a file's start: the encoding from a byte-order mark, else
  // UTF-8 or the Western code page by the look of the first 10,000 bytes. False for bytes that
  // are not valid in the chosen encoding.
  static bool Decode(const std::string& pBytes, QString& pText);
};

// An entry of a ZIP archive (a path through the archive, as the search lists the entries it finds
// in archives): its bytes go to a temporary file that carries the entry's suffix, which the
// handler of the entry's type then reads. The file goes with the handler.
class TArchiveEntryPreviewHandler : public TInterfacedObject, public virtual IKivPreviewHandler, public virtual IPreviewHighlightable {
public:
  TArchiveEntryPreviewHandler();
  ~TArchiveEntryPreviewHandler() override;
  // Whether the path leads through a ZIP archive (a look at the path and the archive's end).
  static bool CanLoad(const std::string& pPath);
  bool Read(const std::string& pPath, const Ref<ICancellationIndicator>& pCancel) override;
  QWidget* Show(TKivFilePreview& pHost) override;
  void Unload() override;
  std::string GetErrorMessage() override;
  int32_t SelectString(const QString& pTerm, const TSelectionOptions& pOptions) override;
  void UnselectAll() override;
  void ScrollTo(int32_t pPosition) override;
  Ref<IKivPreviewHandler> Inner() const { return fInner; }
  // The temporary copy; empty before a read.
  std::string TemporaryPath() const;
  // Larger entries are not copied.
  static constexpr int64_t MaxCopied = TTextPreviewHandler::MaxAcceptedSize;

private:
  std::unique_ptr<QTemporaryFile> fFile;
  Ref<IKivPreviewHandler> fInner;
  std::string fError;
};

// The text of an office document, HTML page or PDF as the content search reads it.
class TIFilterPreviewHandler : public TTextShowingHandler {
public:
  bool Read(const std::string& pPath, const Ref<ICancellationIndicator>& pCancel) override;
};

} // namespace kiv
