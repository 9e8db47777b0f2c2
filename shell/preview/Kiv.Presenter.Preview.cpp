/*
 * Drives the details pane from the items a presenter is given. Update takes elements and
 * ShowObject takes objects from the helper presenter; both note whether the item is already shown,
 * run the base update and end in Show, which picks the columns, hands the object to the pane and
 * marks search hits. While the preview is still loading, marking waits for PreviewLoaded.
 * Callbacks that may outlive the presenter hold a weak pointer to fAlive, which Dispose drops
 * before it takes the rest apart.
 */
#include "shell/preview/Kiv.Presenter.Preview.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Exceptions.h"
#include "expressions/Kiv.Expressions.Helper.h"
#include "expressions/Kiv.Expressions.Strings.h"
#include "expressions/Kiv.Expressions.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "expressions/Kiv.SearchUtils.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "lib/core/Kiv.StringUtils.h"

#include <QPalette>

#include <algorithm>
#include <atomic>

namespace kiv {

namespace {

using V = TViewType;

TShellColumnId VT(V pViewType) { return TMetaDataHelper::FromViewType(pViewType); }
TShellColumnId Named(const char* pName) { return TShellColumnIdHelper::FromString(pName); }

constexpr std::string_view cAudioMasks =
    "*.aac;*.ac3;*.aif;*.aiff;*.au;*.aup;*.a52;*.dts;*.flac;*.itdb;*.itl;*.mka;*.mp1;*.mp2;*.mp3;*.mpa;*.m3u;*.m4a;"
    "*.m4b;*.m4r;*.mid;*.midi;*.nra;*.ogg;*.rm;*.sfap*;*.spx;*.wav;*.wma;*.wpk;*.wpl;*.wmdb;";
constexpr std::string_view cVideoMasks =
    "*.3gp;*.ape;*.avi;*.asf;*.wmv;*.divx;*.dv;*.fla;*.flv;*.idx;*.ifo;*.m1v;*.m2ts;*.m2v;*.m4v;*.mkv;*.mov;*.mp4;"
    "*.mpeg;*.mpg;*.mpeg1;*.mpeg2;*.mpeg4;*.mpv;*.mts;*.ogm;*.ra;*.snd;*.srt;*.sub;*.swc;*.swf;*.ts;*.vob;*.webm;";
constexpr std::string_view cImageMasks =
    "*.ai;*.ani;*.arw;*.avif;*.b3d;*.bmp;*.dib;*.cam;*.cdr;*.clp;*.crw;*.cr2;*.cr3;*.cur;*.dcm;*.dcx;*.dds;*.djvu;"
    "*.dng;*.dwg;*.iw44;*.ecw;*.emd;*.emf;*.eps;*.fh6;*.fh7;*.fh8;*.fh9;*.fh10;*.fh11;*.fpx;*.fsh;*.g3;*.gif;*.heic;"
    "*.heif;*.icl;*.ico;*.iff;*.indd;*.jp2;*.jpc;*.j2k;*.jpg;*.jpeg;*.jpe;*.jpm;*.jxl;*.kdc;*.k25;*.lwf;*.mef;*.mng;"
    "*.mos;*.mrw;*.nef;*.nlm;*.nol;*.ngg;*.orf;*.pbm;*.pcd;*.pcx;*.pef;*.pdn;*.pgm;*.png;*.pnx;*.ppm;*.ps;*.psd;*.psp;"
    "*.pspimage;*.qtif;*.raf;*.ras;*.raw;*.sff;*.skm;*.sgi;*.srf;*.sr2;*.svg;*.tga;*.tif;*.tiff;*.ufo;*.webp;*.wbmp;"
    "*.wmf;*.xbm;*.xpm;";
constexpr std::string_view cDocumentMasks =
    "*.123;*.book;*.dic;*.doc;*.doc?;*.dot;*.dot?;*.fm;*.frx;*.lex;*.lwp;*.mde;*.mdt;*.mpp;*.mwp;*.nk2;*.odp;*.odt;"
    "*.odm;*.one*;*.pdf;*.pip;*.pot;*.potx;*.pps;*.ppt;*.ppt?;*.pwi;*.pub;*.rtf;*.sam;*.thmx;*.vdx;*.vsd;*.vsdx;*.vss;"
    "*.vst;*.vsx;*.wk?;*.xla;*.xlam;*.xlk;*.xls;*.xls?;*.xlt;*.xlt?;";

uint32_t HighlightBackColor() {
  // Yellow, or olive where the window is dark.
  return QPalette().color(QPalette::Base).lightness() < 128 ? 0x008080 : 0x00FFFF;
}

// Hands the objects a list delays for the preview to the presenter while it lives. The delayed
// updates ask it on the pool's threads whether they are still wanted, also while the main thread
// disposes it: the function stays as it was made and only the flag changes.
class TObjectPreview : public TInterfacedObject,
                       public virtual IPresenter<Ref<IHierarchicalObject>>,
                       public virtual ICancellationIndicator {
public:
  using TShow = std::function<bool(const Ref<IHierarchicalObject>&)>;
  explicit TObjectPreview(TShow pShow) : fShow(std::move(pShow)) {}
  void Update(const Ref<IHierarchicalObject>& pObject, TUpdateLevel) override {
    if (!fDisposed) fShow(pObject);
  }
  Ref<IPresenterManager<Ref<IHierarchicalObject>>> GetPresenterManager() override { return nullptr; }
  void Dispose() override { fDisposed = true; }
  // There are two ways to be no longer wanted: this object was disposed, or the presenter behind
  // fShow has gone. The null argument shows nothing, so the question can be asked from a worker
  // without touching the pane.
  bool IsCancellationRequested() override { return fDisposed || !fShow(nullptr); }

private:
  const TShow fShow;
  std::atomic<bool> fDisposed{false};
};

} // namespace

// The object presenter is made before the test for a pane, so GetObjectPresenter works without one
// too. Everything after that test only wires up the pane.
template <class T>
TKivPreviewPresenter<T>::TKivPreviewPresenter(TDetailsPane* pPreviewPanel, Ref<IPresenterManager<T>> pPresenterManager,
                                              const TPresenterID& pPresenterID, TGetExpressionMethod pOnGetActiveExpression)
    : TRaziRovorAzidodovirPresenter<T>(std::move(pPresenterManager), pPresenterID), fPreviewPanel(pPreviewPanel),
      fOnGetActiveExpression(std::move(pOnGetActiveExpression)), fAlive(std::make_shared<TKivPreviewPresenter*>(this)) {
  this->SetUpdateOnElements(TPresenter<T>::TReactOnElementsConfiguration::CurrentElementOnly);
  // Weak on purpose: the helper can be held longer than this presenter. A strong copy would keep
  // the shared pointer alive after Dispose, and lock() would then hand out a dangling presenter.
  std::weak_ptr<TKivPreviewPresenter*> self = fAlive;
  // Asked with none, it answers whether the presenter is still there.
  fObjectPresenter = Make<TObjectPreview>([self](const Ref<IHierarchicalObject>& pObject) {
    auto presenter = self.lock();
    if (presenter && pObject) (*presenter)->ShowObject(pObject);
    return presenter != nullptr;
  });
  if (!fPreviewPanel) return;
  // The pane uses the header's value as the path to preview as well as its title, so this has to
  // be a column that yields a full path.
  fPreviewPanel->HeaderMetaData = VT(V::vt_FullPath);
  fPreviewPanel->MetaData = MetaDataFor({}, false);
  fPreviewPanel->OnMetaDataDisplayName = [](const TShellColumnId& pColumn, std::string& pCaption) {
    if (pCaption.empty()) pCaption = TMetaDataHelperEx::GetDisplayName(pColumn);
  };
  std::weak_ptr<TKivPreviewPresenter*> alive = fAlive;
  fPreviewPanel->Preview()->OnLoadedPreview = [alive](TKivFilePreview&, const TKivFilePreviewLoadedEventArgs&) {
    if (auto presenter = alive.lock()) (*presenter)->PreviewLoaded();
  };
}

// Covers a last release without Dispose: a snippet search still running is told to stop. The pane
// is left alone here, because this may run on a worker.
template <class T>
TKivPreviewPresenter<T>::~TKivPreviewPresenter() {
  fCancellationToken.Cancel();
}

template <class T>
void TKivPreviewPresenter<T>::Dispose() {
  // The exchange lets just one caller through, so a second Dispose does nothing.
  if (fDisposed.exchange(true)) return;
  // Goes first: from here on, queued callbacks fail to lock and return before they reach members
  // that are being cleared.
  fAlive.reset();
  fCancellationToken.Cancel();
  fShown = nullptr;
  if (fObjectPresenter) fObjectPresenter->Dispose();
  // The callback has to be taken off while the pane pointer is still set; the next line gives that
  // pointer up.
  if (fPreviewPanel) fPreviewPanel->Preview()->OnLoadedPreview = nullptr;
  fPreviewPanel = nullptr;
  TRaziRovorAzidodovirPresenter<T>::Dispose();
}

// Six common columns come first, then those of the first group whose masks match, tried as audio,
// video, image, document. For example "song.mp3" gets 6 + 7 = 13 columns, and a file that matches
// no group gets 6 + 2 = 8, the same as an object that is no file. The order of the tests decides
// for a name that fits two groups.
template <class T>
TShellColumnIdArray TKivPreviewPresenter<T>::MetaDataFor(const std::string& pName, bool pIsFile) {
  using C = TShellColumns;
  TShellColumnIdArray columns = {VT(V::vt_DisplayPathWithoutName), VT(V::vt_Size),       VT(V::vt_Allocated),
                                 VT(V::vt_FileType),               VT(V::vt_LastChange), VT(V::vt_LastAccess)};
  auto add = [&columns](std::initializer_list<TShellColumnId> pMore) { columns.insert(columns.end(), pMore); };
  // Whole masks: ".ts" is a video and not the audio "*.dts".
  if (!pIsFile)
    add({C::Keywords(), VT(V::vt_Description)});
  else if (TFileContentSearch::MatchesMasks(pName, cAudioMasks))
    add({C::Media_Duration(), C::Audio_EncodingBitrate(), Named("System.Title"), C::Music_Artist(),
         C::Music_AlbumTitle(), C::Music_Genre(), C::Music_Media_Year()});
  else if (TFileContentSearch::MatchesMasks(pName, cVideoMasks))
    add({C::Media_Duration(), Named("System.Video.FrameWidth"), Named("System.Video.FrameHeight"),
         Named("System.Video.Framerate"), Named("System.Video.TotalBitrate")});
  else if (TFileContentSearch::MatchesMasks(pName, cImageMasks))
    add({C::Image_Dimensions(), C::Photo_DateTaken(), C::Image_BitDepth(), C::Keywords(), Named("System.Rating")});
  else if (TFileContentSearch::MatchesMasks(pName, cDocumentMasks))
    add({Named("System.Title"), VT(V::vt_OfficeAuthor), C::LastSavedBy(), C::Keywords(), C::Comment(),
         Named("System.Document.PageCount"), Named("System.Document.SlideCount")});
  else
    add({C::Keywords(), VT(V::vt_Description)});
  return columns;
}

// An object that came through ShowObject is not the current element, so the shown one is compared
// as well. A null element never matches, even when nothing is shown.
template <class T>
bool TKivPreviewPresenter<T>::ReactsOnElement(const Ref<IHierarchicalObject>& pElement, TElementOperation) {
  return pElement && (TGenerics::IsSameObject(pElement, this->GetCurrentHierarchicalObject()) || pElement == fShown);
}

template <class T>
void TKivPreviewPresenter<T>::UpdateStatus(TUpdateLevel pLevel) {
  TRaziRovorAzidodovirPresenter<T>::UpdateStatus(pLevel);
  std::weak_ptr<TKivPreviewPresenter*> alive = fAlive;
  // The pane belongs to the main thread and this may be called from another, so the reload is
  // queued. By the time it runs the presenter or the pane may be gone, hence both tests.
  // Reload(false) refreshes the values without clearing the preview or hiding the snippet.
  TMainThreadQueue::Queue([alive] {
    auto presenter = alive.lock();
    if (!presenter || !(*presenter)->fPreviewPanel) return;
    (*presenter)->fPreviewPanel->Reload(false);
  });
}

// Shows the item anew when the mode changes. The empty update in the middle clears the preview and
// resets fShown; without it the item would count as already shown and Show would skip the marking.
template <class T>
void TKivPreviewPresenter<T>::SetHighlightingMode(THighlight pMode) {
  if (pMode == fHighLightingMode) return;
  fHighLightingMode = pMode;
  T current = this->GetCurrentHierarchicalObject();
  // Copied first, because the empty update below sets fShown to null. It is needed for objects
  // that came through ShowObject, where there may be no current element to return to.
  const Ref<IHierarchicalObject> shown = fShown;
  Update(T{}, TUpdateLevel::ualFull);
  if (current)
    Update(current, TUpdateLevel::ualFull);
  else if (shown)
    ShowObject(shown);
}

template <class T>
void TKivPreviewPresenter<T>::Update(const T& pElement, TUpdateLevel pLevel) {
  if (pLevel == TUpdateLevel::ualConfigChanged) {
    // Without the program's options (a window of its own, a test) the mode stays.
    Ref<TKIVVedoZaredGlobalOptions> options;
    try {
      options = TKIVVedoZaredGlobalOptions::Instance();
    } catch (const EInvalidOperation&) {
    } catch (const EInvalidCast&) {
    }
    // An unchanged mode returns at once, so a configuration change that concerns something else
    // leaves the shown item alone.
    if (options) SetHighlightingMode(options->GetHighLightingMode());
    fHighlightOnLoad = true;
    return;
  }
  Ref<IHierarchicalObject> object = Query<IHierarchicalObject>(pElement);
  // Has to be compared before Show overwrites fShown; afterwards each item would look like a
  // repeat and no hits would be marked.
  const bool same = object == fShown;
  TRaziRovorAzidodovirPresenter<T>::Update(pElement, pLevel);
  Show(object, same);
}

template <class T>
void TKivPreviewPresenter<T>::ShowObject(const Ref<IHierarchicalObject>& pObject) {
  const bool same = pObject == fShown;
  // The object is not an element of the presenter's own list, so the base is given an empty one
  // and fShown alone remembers what is on display.
  TRaziRovorAzidodovirPresenter<T>::Update(T{}, TUpdateLevel::ualFull);
  Show(pObject, same);
}

template <class T>
void TKivPreviewPresenter<T>::Show(const Ref<IHierarchicalObject>& pObject, bool pSame) {
  fShown = pObject;
  if (!fPreviewPanel) return;
  auto formatter = Query<IMetaDataFormatter>(pObject);
  // The query on a null object yields no formatter, so a set formatter also means that pObject can
  // be dereferenced.
  const bool isFile = formatter && !pObject->IsFolder();
  // Set before the object is handed over, since SetCurrentObject may reload the pane at once and
  // Reload reads these columns.
  fPreviewPanel->MetaData = MetaDataFor(isFile ? formatter->GetFormattedString(VT(V::vt_Name)) : std::string(), isFile);
  fPreviewPanel->SetCurrentObject(Ref<IInterface>(formatter));
  // A preview still being read marks its hits when it is shown (PreviewLoaded).
  if (!pSame && pObject && !fPreviewPanel->Preview()->IsLoading()) HighlightMatches();
}

// Walks the active search expression and collects its conditions on file content. A node counts
// only if it is active, has both a column and a text, and its column is one of the two content
// columns. The result is empty when there is no expression or no such condition.
template <class T>
std::vector<TContentSearch> TKivPreviewPresenter<T>::GetFileContentFilterValue() {
  std::vector<TContentSearch> searches;
  Ref<IExpression> expression = fOnGetActiveExpression ? fOnGetActiveExpression() : nullptr;
  if (!expression) return searches;
  const TShellColumnId sensitive = TPatternTargetHelper::ToMetaData(TPatternTarget::ptaFileContent);
  const TShellColumnId insensitive = TPatternTargetHelper::ToMetaData(TPatternTarget::ptaFileContentCaseInsensitive);
  TExpressionHelper::Traverse(expression, [&](const Ref<IExpression>& pNode) {
    auto column = Query<IMetaDataExpression>(pNode);
    auto text = Query<IStringExpression>(pNode);
    if (!pNode->GetActive() || !column || !text) return;
    if (column->GetMetaData() != sensitive && column->GetMetaData() != insensitive) return;
    // Case sensitivity is taken from the node's own setting and not from which of the two columns
    // it uses.
    searches.push_back({text->GetValue(), text->GetWholeWordOnly(), text->GetCaseSensitive(),
                        text->GetOperator() == TStringOperator::MatchesRegEx});
  });
  return searches;
}

// Works in three steps, each used only if the one before found nothing: hits in the preview
// itself, the object's search summary, and a background search of the file. The preview is
// searched for all conditions, but the snippet steps use just the first one.
template <class T>
void TKivPreviewPresenter<T>::HighlightMatches() {
  if (!fPreviewPanel || fHighLightingMode == THighlight::hlNone) return;
  TKivFilePreview* preview = fPreviewPanel->Preview();
  preview->UnselectAll();
  const std::vector<TContentSearch> searches = GetFileContentFilterValue();
  if (searches.empty()) return;
  // Starts a fresh token for this run; the background search below takes its indicator from it.
  fCancellationToken.Reset();
  auto optionsOf = [](const TContentSearch& pSearch) {
    TSelectionOptions options;
    options.BackColor = HighlightBackColor();
    options.FontColor = 0xFF000000;
    options.IgnoreCase = !pSearch.CaseSensitive;
    options.WholeWord = pSearch.WholeWord;
    options.RegEx = pSearch.RegEx;
    return options;
  };
  // Keeps the smallest position over all searches, with -1 for no hit. With hits at 40 and then 12
  // it ends at 12, so the view scrolls to the topmost match whatever the order of the conditions.
  int32_t first = -1;
  for (const TContentSearch& search : searches) {
    const int32_t at = preview->SelectString(QString::fromStdString(search.SearchPhrase), optionsOf(search));
    if (at >= 0 && (first < 0 || at < first)) first = at;
  }
  if (first >= 0) return preview->ScrollTo(first);
  // The preview shows no hit (a picture, or not loaded yet): a snippet of the file's text.
  const TContentSearch search = searches.front();
  auto object = Query<IMetaDataFormatter>(fShown);
  if (!object) return;
  const std::string summary = object->GetFormattedString(TShellColumns::SearchSummary());
  const TSelectionOptions options = optionsOf(search);
  if (!summary.empty() && ContainsText(summary, search.SearchPhrase, true)) {
    fPreviewPanel->AddSnippet(QString::fromStdString(summary), QString::fromStdString(search.SearchPhrase), options);
    return;
  }
  // The pane's own path is preferred, and the object's full path fills in when the pane has none.
  const std::string path = fPreviewPanel->GetPath().empty() ? object->GetFormattedString(VT(V::vt_FullPath)) : fPreviewPanel->GetPath();
  Ref<ICancellationIndicator> cancel(fCancellationToken.Token());
  std::weak_ptr<TKivPreviewPresenter*> alive = fAlive;
  // The snippet arrives when it is found; a newer highlight or the presenter's end drops it.
  TAsyncProcedure::CreateAndQueue(
      [alive, cancel, path, search, options] {
        // Runs on a worker, so it uses only the captured copies and the cancel indicator, never
        // the presenter.
        const std::string snippet = TFileContentSearch::GetMatchingTextSnippet(path, search.SearchPhrase, !search.CaseSensitive,
                                                                               search.WholeWord, search.RegEx, cancel);
        TMainThreadQueue::Queue([alive, cancel, snippet, search, options] {
          auto presenter = alive.lock();
          // Tested again on the main thread, because the search may have been cancelled or the
          // presenter disposed between finding the snippet and this call. An empty snippet is
          // dropped here, as AddSnippet would otherwise hide the one on display.
          if (!presenter || cancel->IsCancellationRequested() || !(*presenter)->fPreviewPanel || snippet.empty()) return;
          (*presenter)->fPreviewPanel->AddSnippet(QString::fromStdString(snippet),
                                                  QString::fromStdString(search.SearchPhrase), options);
        });
      },
      cancel);
}

template <class T>
void TKivPreviewPresenter<T>::PreviewLoaded() {
  // Text arrives after the element: its hits are marked once it is shown.
  fHighlightOnLoad = false;
  HighlightMatches();
}

// The template's bodies live in this file, so each element type in use has to be instantiated here
// and declared extern in the header.
template class TKivPreviewPresenter<Ref<IHierarchicalElement>>;
template class TKivPreviewPresenter<Ref<IHierarchicalObject>>;

} // namespace kiv
