// The address bar: a one-line control that shows a location as a row of levels, each with a
// caption zone (selects that level) and a drop-down zone (lists the level's sub-folders). Leading
// levels collapse into one chevron when the row does not fit and captions are trimmed; a click on
// the free space, F4 or Ctrl+L turn the bar into an edit box for a typed path. The shell form
// takes part in a shell link, so that the bar, the folder tree and lists stay in step, and it can
// carry back/forward/up buttons, a search box and a refresh button.
#pragma once

#include "ui/controls/Kiv.UI.ImageControls.h"
#include "ui/controls/Kiv.Shell.Controls.SearchEdit.h"
#include "shell/controls/Kiv.Shell.FolderCombo.h"
#include "shell/namespace/KivShellChangeNotifier.h"
#include "shell/namespace/KivSearchFolder.h"
#include "shell/namespace/KivShellLink.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QListWidget;
class QMenu;
class QPainter;
class QSplitter;

namespace kiv {

enum class TBreadCrumbStyle : uint8_t { bsClassic, bsWindowsThemed, bsBreadCrumbThemed };
enum class TBreadCrumbZoneState : uint8_t { zsHidden, zsNormal, zsActive, zsHot, zsDown };
enum class TBreadCrumbItemState : uint8_t { isHidden, isOverflow, isNormal };

class TBreadCrumbItems;
class TCustomBreadCrumbControl;

// A typed location as it may be shown, logged or kept: an address's password left out.
std::string WithoutPassword(const std::string& pText);

class TBreadCrumbItem {
public:
  using TBreadCrumbItemClickEvent = std::function<void(TBreadCrumbItem* pItem, bool pClicked)>;

  explicit TBreadCrumbItem(TBreadCrumbItems* pCollection) : fCollection(pCollection) {}
  virtual ~TBreadCrumbItem() = default;
  TBreadCrumbItem(const TBreadCrumbItem&) = delete;
  TBreadCrumbItem& operator=(const TBreadCrumbItem&) = delete;

  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& pValue);
  int32_t ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int32_t pValue);
  bool HasButton() const { return FHasButton; }
  void SetHasButton(bool pValue);
  bool Down() const { return FDown; }
  void SetDown(bool pValue);
  // Not hidden, with the drop-down zone hot.
  bool Focused() const;
  void SetFocused(bool pValue);
  bool Visible() const { return FState != TBreadCrumbItemState::isHidden; }
  bool Overflow() const { return FState != TBreadCrumbItemState::isNormal; }
  TBreadCrumbItem* Parent() const;
  int32_t Index() const;

  TBreadCrumbItemState State() const { return FState; }
  void SetState(TBreadCrumbItemState pValue);
  QRect GetBoundsRect() const { return FBoundsRect; }
  int32_t CaptionWidth() const { return FCaptionWidth; }
  int32_t ButtonWidth() const { return FButtonWidth; }
  bool CaptionTrimmed() const { return FCaptionTrimmed; }
  TBreadCrumbZoneState CaptionState() const { return FCaptionState; }
  TBreadCrumbZoneState ButtonState() const { return FButtonState; }
  void SetCaptionState(TBreadCrumbZoneState pState, bool pClicked = true);
  void SetButtonState(TBreadCrumbZoneState pState, bool pClicked = true);
  // Hit test: moves the zones as the mouse at (x, y) asks; true when the point is on the item.
  bool UpdateZones(bool pPressed, int x, int y, bool pMenuMode);
  void ResetZones();

  TBreadCrumbItemClickEvent OnClickCaption;
  TBreadCrumbItemClickEvent OnClickButton;

private:
  friend class TBreadCrumbStyleHook;
  void Changed();
  void ClickCaption(bool pClicked);
  void ClickButton(bool pClicked);

  TBreadCrumbItems* fCollection;
  TBreadCrumbItemState FState = TBreadCrumbItemState::isNormal;
  QRect FBoundsRect;
  int32_t FCaptionWidth = 0;
  int32_t FButtonWidth = 0;
  TBreadCrumbZoneState FCaptionState = TBreadCrumbZoneState::zsNormal;
  TBreadCrumbZoneState FButtonState = TBreadCrumbZoneState::zsNormal;
  bool FDown = false;
  bool FHasButton = true;
  bool FCaptionTrimmed = false;
  std::string FCaption;
  int32_t FImageIndex = -1;
};

class TBreadCrumbItems {
public:
  using TItemFactory = std::function<std::unique_ptr<TBreadCrumbItem>(TBreadCrumbItems*)>;
  TBreadCrumbItems(TCustomBreadCrumbControl* pControl, TItemFactory pFactory);

  TBreadCrumbItem* Add();
  void Clear();
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  TBreadCrumbItem* GetButton(int32_t pIndex) const { return fItems.at(static_cast<size_t>(pIndex)).get(); }
  TBreadCrumbItem* operator[](int32_t pIndex) const { return GetButton(pIndex); }
  // The first visible item whose bounds hold the point.
  TBreadCrumbItem* GetItemAtPos(int x, int y) const;
  int32_t IndexOf(const TBreadCrumbItem* pItem) const;
  // With an item only its bounds are repainted, without one the layout is made again.
  void Update(TBreadCrumbItem* pItem);
  TCustomBreadCrumbControl* Control() const { return fControl; }

private:
  TCustomBreadCrumbControl* fControl;
  TItemFactory fFactory;
  std::vector<std::unique_ptr<TBreadCrumbItem>> fItems;
};

// What the edit mode uses to take a typed location.
class IBreadCrumbEditor : public virtual IInterface {
public:
  virtual void SetHost(TCustomBreadCrumbControl* pControl) = 0;
  virtual void Show() = 0;
  virtual std::string GetText() = 0;
  virtual void SetText(const std::string& pText) = 0;
  virtual void Hide() = 0;
  virtual QWidget* GetControl() = 0;
};

// Lays the items out and draws the bar. Three looks: classic sunken edges, the application
// style's tool buttons, and the flat address-bar look with hover highlights.
class TBreadCrumbStyleHook {
public:
  explicit TBreadCrumbStyleHook(TCustomBreadCrumbControl* pOwner);
  virtual ~TBreadCrumbStyleHook() = default;

  void Paint(QPainter& pCanvas);
  void UpdateMetrics(QRect& R);
  // The glyph of the drop-down zone: a chevron for the overflow item, an arrow otherwise.
  void DrawGlyph(QPainter& pCanvas, const QRect& R, TBreadCrumbItem& pItem);

  virtual void DrawBackground(QPainter& pCanvas, QRect& R) = 0;
  virtual void DrawComboButton(QPainter& pCanvas, const QRect& R, TBreadCrumbZoneState pState) = 0;
  virtual void DrawGlyphButton(QPainter& pCanvas, const QRect& R, TBreadCrumbZoneState pState,
                               const QImage& pGlyph) = 0;
  virtual void DrawItem(QPainter& pCanvas, TBreadCrumbItem& pItem) = 0;
  virtual void MeasureComboButton(int& pWidth) = 0;
  virtual void MeasureItem(TBreadCrumbItem& pItem, int& pTextWidth, int& pButtonWidth) = 0;

  int32_t Margin() const { return fMargin; }

protected:
  // Where the icon of the current level goes: fMargin right of R's left edge, centred.
  QRect IconRect(const QRect& R) const;
  void DrawIcon(QPainter& pCanvas, QRect& R);
  void FillColor(QPainter& pCanvas, const QRect& R);
  int32_t fMargin;
  TCustomBreadCrumbControl* fOwner;
};

class TBreadCrumbPaintWindowsBaseStyle : public TBreadCrumbStyleHook {
public:
  using TBreadCrumbStyleHook::TBreadCrumbStyleHook;
  void DrawGlyphButton(QPainter& pCanvas, const QRect& R, TBreadCrumbZoneState pState, const QImage& pGlyph) override;
  void MeasureComboButton(int& pWidth) override;
  void MeasureItem(TBreadCrumbItem& pItem, int& pTextWidth, int& pButtonWidth) override;
};

class TBreadCrumbPaintWindowsStyle : public TBreadCrumbPaintWindowsBaseStyle {
public:
  using TBreadCrumbPaintWindowsBaseStyle::TBreadCrumbPaintWindowsBaseStyle;
  void DrawBackground(QPainter& pCanvas, QRect& R) override;
  void DrawComboButton(QPainter& pCanvas, const QRect& R, TBreadCrumbZoneState pState) override;
  void DrawItem(QPainter& pCanvas, TBreadCrumbItem& pItem) override;
};

class TBreadCrumbPaintNativeStyle : public TBreadCrumbPaintWindowsBaseStyle {
public:
  using TBreadCrumbPaintWindowsBaseStyle::TBreadCrumbPaintWindowsBaseStyle;
  void DrawBackground(QPainter& pCanvas, QRect& R) override;
  void DrawComboButton(QPainter& pCanvas, const QRect& R, TBreadCrumbZoneState pState) override;
  void DrawGlyphButton(QPainter& pCanvas, const QRect& R, TBreadCrumbZoneState pState, const QImage& pGlyph) override;
  void DrawItem(QPainter& pCanvas, TBreadCrumbItem& pItem) override;
};

class TBreadCrumbPaintWindowsClassicStyle : public TBreadCrumbStyleHook {
public:
  using TBreadCrumbStyleHook::TBreadCrumbStyleHook;
  void DrawBackground(QPainter& pCanvas, QRect& R) override;
  void DrawComboButton(QPainter& pCanvas, const QRect& R, TBreadCrumbZoneState pState) override;
  void DrawGlyphButton(QPainter& pCanvas, const QRect& R, TBreadCrumbZoneState pState, const QImage& pGlyph) override;
  void DrawItem(QPainter& pCanvas, TBreadCrumbItem& pItem) override;
  void MeasureComboButton(int& pWidth) override;
  void MeasureItem(TBreadCrumbItem& pItem, int& pTextWidth, int& pButtonWidth) override;
};

class TCustomBreadCrumbControl : public QWidget {
public:
  using TBreadCrumbsClickEvent = std::function<void(TCustomBreadCrumbControl* pSender, TBreadCrumbItem* pItem,
                                                    bool pButton, bool pClicked)>;
  using TBreadCrumbsItemClickEvent = std::function<void(TCustomBreadCrumbControl* pSender, TBreadCrumbItem* pItem,
                                                        bool pButton, bool pClicked, bool& pHandled)>;
  using TBreadCrumbsEndEditEvent =
      std::function<void(TCustomBreadCrumbControl* pSender, std::string& pEditText, bool& pApply)>;
  using TBreadCrumbsMenuItemClickEvent = std::function<void(TCustomBreadCrumbControl* pSender, TBreadCrumbItem* pItem)>;
  using TNotifyEvent = std::function<void(TCustomBreadCrumbControl* pSender)>;

  static constexpr int32_t OverflowMinItemCount = 2;
  static constexpr int32_t OverflowMinItemWidth = 40;

  explicit TCustomBreadCrumbControl(QWidget* pParent = nullptr);
  ~TCustomBreadCrumbControl() override;

  std::string Version() const;

  TBreadCrumbItems& Items() { return *FItems; }
  // The icons of the levels (not owned).
  const TKivImageListView* Images() const { return FImages; }
  void SetImages(const TKivImageListView* pValue);
  TBreadCrumbStyle Style() const { return FStyle; }
  void SetStyle(TBreadCrumbStyle pValue);
  TBreadCrumbStyle ActualStyle() const { return FActualStyle; }
  bool Bordered() const { return FBordered; }
  void SetBordered(bool pValue);
  bool HasComboButton() const { return FHasComboButton; }
  void SetHasComboButton(bool pValue);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool pValue);
  int32_t TextMargin() const { return FTextMargin; }
  void SetTextMargin(int32_t pValue);
  int32_t ReservedSpace() const { return FReservedSpace; }
  // Negative values are ignored.
  void SetReservedSpace(int32_t pValue);
  int32_t DefaultImageIndex() const { return FDefaultImageIndex; }
  void SetDefaultImageIndex(int32_t pValue);
  std::string ComboButtonHint;
  bool ButtonDown() const { return FButtonDown; }
  void SetButtonDown(bool pValue);

  int32_t OverflowCount() const { return FOverflowCount; }
  void SetOverflowCount(int32_t pValue) { FOverflowCount = pValue; }
  QRect ComboRect() const { return FComboRect; }
  void SetComboRect(const QRect& pValue) { FComboRect = pValue; }
  TBreadCrumbZoneState ComboState() const { return FComboState; }
  bool Hot() const { return FHot; }
  bool NeedMetrics() const { return FNeedMetrics; }
  void SetNeedMetrics(bool pValue) { FNeedMetrics = pValue; }
  int32_t SelectedIndex() const { return FSelectedIndex; }
  TBreadCrumbItem* ItemFocused() const;
  // The icon drawn at the left edge: the last level's, else the default; -1 for none.
  int32_t GlyphIndex() const;
  TBreadCrumbStyleHook* StyleHook() const { return FLocalStyleHook.get(); }
  // The area the items take: the client area without the panes of a subclass.
  virtual QRect ItemsArea() const { return rect(); }

  bool EditMode() const;
  void SetEditMode(bool pValue);
  std::string Path();
  void SetPath(const std::string& pValue) { DoSetPath(pValue); }
  TBreadCrumbItem* DropDownItem() const { return fDropDownItem; }
  IBreadCrumbEditor* Editor() const { return FEditor.Get(); }

  virtual void BeginEdit();
  virtual void EndEdit(bool pApply);
  virtual void CloseMenu() = 0;
  virtual bool GetShowErrorMessages() const = 0;
  virtual void SetShowErrorMessages(bool pValue) = 0;

  void InvalidateMetrics();
  void ClearItems();
  void ResetState();
  void ResetItemStates();
  // Called by the items.
  void ItemsChanged();
  void ItemClicked(TBreadCrumbItem* pItem, bool pButton, bool pClicked);
  void UpdateStyle();
  void DoComboClick();
  // The mouse over the bar while a drop-down holds it: another level's arrow opens its list.
  void TrackMenuMouse(const QPoint& pPoint) { UpdateHotTracking(pPoint.x(), pPoint.y(), false); }
  virtual int32_t GetPreferredHeight();
  virtual void AdjustHeight(int32_t pHeight);

  TBreadCrumbsClickEvent OnBreadCrumbClick;
  TBreadCrumbsItemClickEvent OnItemClick;
  TBreadCrumbsEndEditEvent OnEndEdit;
  TBreadCrumbsMenuItemClickEvent OnMenuItemClick;
  TNotifyEvent OnComboClick;
  TNotifyEvent OnBeginEdit;
  TNotifyEvent OnPathChanged;
  TNotifyEvent OnClick;
  std::function<void(TCustomBreadCrumbControl*, QPainter&, const QRect&, bool&)> OnDrawBackground;
  std::function<void(TCustomBreadCrumbControl*, QPainter&, TBreadCrumbItem&, bool&)> OnDrawItem;
  std::function<void(TCustomBreadCrumbControl*, QPainter&, const QRect&, TBreadCrumbZoneState, const QImage&, bool&)>
      OnDrawButton;

  void DoDrawBackground(QPainter& pCanvas, const QRect& R, bool& pDefaultDraw);
  void DoDrawButton(QPainter& pCanvas, const QRect& R, TBreadCrumbZoneState pState, const QImage& pGlyph,
                    bool& pDefaultDraw);
  void DoDrawItem(QPainter& pCanvas, TBreadCrumbItem& pItem, bool& pDefaultDraw);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  virtual std::string GetPath();
  virtual void DoSetPath(const std::string& pValue);
  virtual std::string GetEditText();
  virtual void DropDown(TBreadCrumbItem* pItem) = 0;
  virtual std::string EditTextToPath(const std::string& pText) = 0;
  virtual Ref<IBreadCrumbEditor> GetEditor() = 0;
  virtual std::unique_ptr<TBreadCrumbItem> CreateItem(TBreadCrumbItems* pItems);
  virtual void ParsePath(const std::string& pPath);
  virtual void DoItemClick(TBreadCrumbItem* pItem, bool pButton, bool pClicked);
  // Shows or logs the shell library's refusal of pText.
  void ReportPathError(const std::exception& pError, const std::string& pText);
  void ReleaseEditor(const Ref<IBreadCrumbEditor>& pEditor);
  void BuildPath();
  void UpdateHotTracking(int x, int y, bool pPressed);
  bool HandleKey(int pKey);

  void paintEvent(QPaintEvent* pEvent) override;
  void resizeEvent(QResizeEvent* pEvent) override;
  void mousePressEvent(QMouseEvent* pEvent) override;
  void mouseMoveEvent(QMouseEvent* pEvent) override;
  void mouseReleaseEvent(QMouseEvent* pEvent) override;
  void enterEvent(QEnterEvent* pEvent) override;
  void leaveEvent(QEvent* pEvent) override;
  void keyPressEvent(QKeyEvent* pEvent) override;
  void focusInEvent(QFocusEvent* pEvent) override;
  void focusOutEvent(QFocusEvent* pEvent) override;
  void changeEvent(QEvent* pEvent) override;
  bool event(QEvent* pEvent) override;

  std::unique_ptr<TBreadCrumbItems> FItems;
  const TKivImageListView* FImages = nullptr;
  bool FNeedMetrics = true;
  bool FNeedPath = false;
  int32_t FOverflowCount = 0;
  TBreadCrumbZoneState FComboState = TBreadCrumbZoneState::zsNormal;
  bool FHot = false;
  QRect FComboRect;
  bool FParsingPath = false;
  std::string FPath;
  TBreadCrumbStyle FActualStyle = TBreadCrumbStyle::bsClassic;
  int32_t FTextMargin = 6;
  int32_t FReservedSpace = 16;
  bool FBordered = true;
  bool FHasComboButton = true;
  TBreadCrumbStyle FStyle = TBreadCrumbStyle::bsBreadCrumbThemed;
  Ref<IBreadCrumbEditor> FEditor;
  bool FReadOnly = false;
  int32_t FDefaultImageIndex = -1;
  int32_t FSelectedIndex = -1;
  std::unique_ptr<TBreadCrumbStyleHook> FLocalStyleHook;
  bool FButtonDown = false;
  bool fClickPending = false;
  uint32_t fItemsGeneration = 0;
  bool fDestroying = false;
  TBreadCrumbItem* fDropDownItem = nullptr;
};

// ---- The shell form ----

class TKivShellBreadCrumbItem : public TBreadCrumbItem {
public:
  using TBreadCrumbItem::TBreadCrumbItem;
  ~TKivShellBreadCrumbItem() override;
  Ref<IItemIdList> RelativeItemIdList() const { return fRelativeItemIdList; }
  void SetRelativeItemIdList(const Ref<IItemIdList>& pValue) { fRelativeItemIdList = pValue; }
  Ref<IItemIdList> AbsoluteItemIdList();
  void SetAbsoluteItemIdList(const Ref<IItemIdList>& pValue) { fAbsoluteItemIdList = pValue; }
  std::string Path();
  Ref<ICancellationToken> CancellationToken();

private:
  Ref<IItemIdList> fRelativeItemIdList;
  Ref<IItemIdList> fAbsoluteItemIdList;
  std::string fPath;
  Ref<ICancellationToken> fCancellationToken;
};

class TKivShellBreadCrumbBar;

// The edit box of the edit mode: an editable folder box over the whole bar whose list holds the
// locations typed before (newest first) and whose edit line completes folder paths.
class TBreadCrumbComboBox : public TKivFolderCombo, public virtual IBreadCrumbEditor {
public:
  // The key of the typed locations in the user's settings.
  static constexpr const char* TypedPathsKey = "SOFTWARE\\Kiv Software\\Vastmere\\TypedPaths";
  static constexpr int MaxTypedPaths = 25;

  explicit TBreadCrumbComboBox(QWidget* pParent);
  ~TBreadCrumbComboBox() override;

  int32_t _AddRef() noexcept override { return ++fRefCount; }
  int32_t _Release() noexcept override;

  void SetHost(TCustomBreadCrumbControl* pControl) override { FHost = pControl; }
  void Show() override;
  std::string GetText() override;
  void SetText(const std::string& pText) override;
  void Hide() override;
  QWidget* GetControl() override { return this; }

  void LoadTypedPaths();
  // Puts a location the user typed at the top of the stored list (once).
  static void AddTypedPath(const std::string& pPath);
  static std::vector<std::string> TypedPaths();

protected:
  void keyPressEvent(QKeyEvent* pEvent) override;
  void focusOutEvent(QFocusEvent* pEvent) override;

private:
  void PostEnd(bool pApply);
  TCustomBreadCrumbControl* FHost = nullptr;
  std::atomic<int32_t> fRefCount{0};
  bool fHidden = false;
  uint32_t fEdit = 0;
};

// A widget of the address bar that takes part in a shell link and answers the link's calls it
// has no use for by doing nothing.
class TKivShellLinkedWidget : public QWidget, public virtual IKivShellControl {
public:
  using QWidget::QWidget;
  ~TKivShellLinkedWidget() override;
  int32_t _AddRef() noexcept override { return -1; }
  int32_t _Release() noexcept override { return -1; }

  void SetShellLink(TKivShellLink* pLink) override;
  TKivShellLink* GetShellLink() override { return fShellLink; }
  void LinkedPathChanged(const Ref<IItemIdList>&) override {}
  void LinkedFileChanged(const Ref<IItemIdList>&, const Ref<IItemIdList>&) override {}
  void SelectAll() override {}
  void Refresh(TRefreshLevel, const Ref<IItemIdList>&) override {}
  bool GoUp() override { return false; }

protected:
  // After the link changed.
  virtual void ShellLinkChanged() {}
  TKivShellLink* fShellLink = nullptr;
};

// The drop-down under an arrow: the collapsed levels and the root on top when the root level or
// the chevron was opened, the opened level's sub-folders below; the entry on the current path is
// bold. A pick navigates all linked controls.
class TKivShellBreadCrumbPopupMenu : public TKivShellLinkedWidget {
public:
  using TItemClickEvent = std::function<void(TKivShellBreadCrumbPopupMenu* pSender, const Ref<IItemIdList>& pFolder)>;

  explicit TKivShellBreadCrumbPopupMenu(TKivShellBreadCrumbBar* pOwner);

  int32_t DropDownCount() const { return FDropDownCount; }
  void SetDropDownCount(int32_t pValue) { FDropDownCount = std::max(2, pValue); }
  bool FileSystemOnly = false;
  bool ShowHidden = false;
  // The listed folder; its sub-folders are listed on a worker, and a folder that does not answer
  // within two seconds lists none.
  Ref<IItemIdList> SelectedFolderIdList() const { return fSelectedFolder; }
  void SetSelectedFolderIdList(const Ref<IItemIdList>& pValue);
  Ref<IItemIdList> FolderIdList() const { return FCurrentFolderIdList; }
  void SetFolderIdList(const Ref<IItemIdList>& pValue) { FCurrentFolderIdList = pValue; }
  int32_t ItemCount() const;
  QListWidget* OverflowList() const { return FOverflowedItems; }
  QListWidget* ShellList() const { return FShellList; }
  void Popup(int x, int y);
  void Close();
  // Picks the entry of a list as a click does.
  void ItemClick(QListWidget* pList, int pRow);

  TItemClickEvent OnItemClicked;

  void LinkedPathChanged(const Ref<IItemIdList>& pFolder) override { FCurrentFolderIdList = pFolder; }

protected:
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
  void hideEvent(QHideEvent* pEvent) override;
  void mouseMoveEvent(QMouseEvent* pEvent) override;

private:
  void AddEntry(QListWidget* pList, const Ref<IItemIdList>& pFolder, const std::string& pCaption, bool pBold);
  int RowHeight(QListWidget* pList) const;

  TKivShellBreadCrumbBar* FOwner;
  QListWidget* FOverflowedItems = nullptr;
  QListWidget* FShellList = nullptr;
  int32_t FDropDownCount = 18;
  Ref<IItemIdList> FCurrentFolderIdList;
  Ref<IItemIdList> fSelectedFolder;
  std::vector<Ref<IItemIdList>> fOverflowFolders;
  std::vector<Ref<IItemIdList>> fSubFolders;
};

// Back, forward, the list of recent locations and up, over the history of a shell link.
class TKivShellHistoryPane : public TKivShellLinkedWidget {
public:
  explicit TKivShellHistoryPane(QWidget* pParent = nullptr);

  TKivImageFromImageList* BackwardButton() const { return fNavigateBackward; }
  TKivImageFromImageList* ForwardButton() const { return fNavigateForward; }
  TKivImageFromImageList* UpwardButton() const { return fNavigateUp; }
  TKivImageFromImageList* DropDownButton() const { return fDropDown; }
  QMenu* HistoryMenu() const { return fHistoryList; }

  void MoveBack();
  void MoveForward();
  void MoveUp();
  void Clear();
  void UpdateButtons();
  // Fills the recent-locations menu (newest first, the current one bold) and shows it.
  void ShowHistoryMenu();
  void HistoryItemClick(int32_t pTag);
  int GetButtonsWidth() const;

  std::function<void()> OnMoveForward;
  std::function<void()> OnMoveUp;
  std::function<void()> OnMoveBackward;

  void LinkedPathChanged(const Ref<IItemIdList>&) override { UpdateButtons(); }

protected:
  void ShellLinkChanged() override;
  void resizeEvent(QResizeEvent* pEvent) override;
  void changeEvent(QEvent* pEvent) override;

private:
  void BuildImages();
  TKivImageFromImageList* NewButton(const char* pName, std::function<void()> pClick);

  TKivImageFromImageList* fNavigateBackward = nullptr;
  TKivImageFromImageList* fNavigateForward = nullptr;
  TKivImageFromImageList* fNavigateUp = nullptr;
  TKivImageFromImageList* fDropDown = nullptr;
  QMenu* fHistoryList = nullptr;
  TKivPixmapList fImageList;
};

// A square button that refreshes the linked controls.
class TKivShellBreadCrumbBarRefreshButton : public TKivShellLinkedWidget {
public:
  explicit TKivShellBreadCrumbBarRefreshButton(QWidget* pParent = nullptr);

  // When set, a click calls only this; otherwise the link refreshes its controls.
  std::function<void()> OnClick;
  void RefreshClick();
  TKivImageFromImageList* Button() const { return fRefresh; }

  void LinkedPathChanged(const Ref<IItemIdList>& pFolder) override;

protected:
  void resizeEvent(QResizeEvent* pEvent) override;
  void changeEvent(QEvent* pEvent) override;

private:
  void BuildImages();
  TKivImageFromImageList* fRefresh = nullptr;
  TKivPixmapList fImageList;
};

// The search box: typing searches below the folder the link shows; the hits appear as a
// search-results folder in every linked control, and clearing the box goes back to the folder
// where the search started.
class TKivShellSearchEdit : public TKivSearchEdit, public virtual IKivShellControl {
public:
  using TOnSearchEvent =
      std::function<void(TKivShellSearchEdit* pSender, const std::string& pQuery, const std::string& pFolderPath)>;
  using TOnBeforeSearch = std::function<void(TKivShellSearchEdit* pSender, TKivSearchEventArgs& pSearchArgs)>;

  explicit TKivShellSearchEdit(QWidget* pParent = nullptr);
  ~TKivShellSearchEdit() override;
  int32_t _AddRef() noexcept override { return -1; }
  int32_t _Release() noexcept override { return -1; }

  // The folder the box searches.
  Ref<IItemIdList> CurrentFolder() const { return fCurrentFolder; }
  // The results of the search shown now; nil without one.
  Ref<IItemIdList> SearchFolder() const { return fSearchFolder; }
  void Search(const std::string& pQuery);
  void EndSearch();
  void Clear();

  TOnSearchEvent OnSearchFolderCreate;
  std::function<void(TKivShellSearchEdit* pSender)> OnSearchFolderDestroy;
  TOnBeforeSearch OnBeforeSearch;

  void SetShellLink(TKivShellLink* pLink) override;
  TKivShellLink* GetShellLink() override { return fShellLink; }
  void LinkedPathChanged(const Ref<IItemIdList>& pFolder) override { FolderChanged(pFolder); }
  void LinkedFileChanged(const Ref<IItemIdList>&, const Ref<IItemIdList>&) override {}
  void SelectAll() override {}
  void Refresh(TRefreshLevel, const Ref<IItemIdList>&) override {}
  bool GoUp() override;

private:
  void FolderChanged(const Ref<IItemIdList>& pItem);
  void ResetRequested();
  void SearchRequested(const std::string& pQuery);

  std::string fTextHint;
  Ref<IItemIdList> fCurrentFolder;
  Ref<IItemIdList> fSearchScope;
  Ref<IItemIdList> fSearchFolder;
  TKivShellLink* fShellLink = nullptr;
  // The link's history position before the first search of the box's text: where clearing it
  // goes back to.
  int32_t fPositionBeforeSearch = -1;
};

enum class TKivShellBreadCrumbBarPane : uint8_t { bpHistory, bpSearchEdit, bpRefreshButton };
using TKivShellBreadCrumbBarPanes = TSet<TKivShellBreadCrumbBarPane>;

class TKivShellBreadCrumbBar : public TCustomBreadCrumbControl, public virtual IKivShellControl {
public:
  using TOnAddShellBreadCrumbItem = std::function<void(TKivShellBreadCrumbBar* pSender, TKivShellBreadCrumbItem* pItem)>;

  explicit TKivShellBreadCrumbBar(QWidget* pParent = nullptr);
  ~TKivShellBreadCrumbBar() override;
  int32_t _AddRef() noexcept override { return -1; }
  int32_t _Release() noexcept override { return -1; }

  Ref<IItemIdList> AbsoluteItemIdList() const { return fAbsoluteItemIdList; }
  void SetAbsoluteItemIdList(const Ref<IItemIdList>& pValue);
  void Select(const Ref<IItemIdList>& pItemIdList) { SetAbsoluteItemIdList(pItemIdList); }
  Ref<IItemIdList> RootedAtItemIdList() const { return fRootedAtItemIdList; }
  TKivShellFolder RootedAt() const;
  void SetRootedAt(TKivShellFolder pValue);
  // ECorvanelError for a file or a missing folder; the old root stays.
  void SetRootedAtFileSystemFolder(const std::string& pPath);
  TKivShellFolder SpecialFolder() const;
  void SetSpecialFolder(TKivShellFolder pValue);

  bool ShowHidden() const { return fShowHidden; }
  void SetShowHidden(bool pValue) { fShowHidden = pValue; }
  bool GetShowErrorMessages() const override { return fShowErrorMessages; }
  void SetShowErrorMessages(bool pValue) override { fShowErrorMessages = pValue; }
  bool FileSystemOnly() const { return fFileSystemOnly; }
  void SetFileSystemOnly(bool pValue);
  bool OpenFilesExternally = true;
  // Follows folders made, removed and renamed on the way to the current folder.
  bool AutomaticRefresh() const { return fAutomaticRefresh; }
  void SetAutomaticRefresh(bool pValue);
  void ShellChangeNotification(TNotificationEvent pEvent, const Ref<IItemIdList>& pItem1,
                               const Ref<IItemIdList>& pItem2);

  TKivShellBreadCrumbBarPanes VisiblePanes() const { return fVisiblePanes; }
  void SetVisiblePanes(TKivShellBreadCrumbBarPanes pValue);
  TKivShellHistoryPane* HistoryPane() const { return fHistoryPane; }
  TKivShellSearchEdit* SearchEdit() const { return fSearchEdit; }
  TKivShellBreadCrumbBarRefreshButton* RefreshButton() const { return fRefreshButton; }
  TKivShellBreadCrumbPopupMenu* DropDownMenu() const { return fDropDownMenu.get(); }
  void SetOnRefreshClick(std::function<void()> pHandler);

  void FullRefresh();
  void CloseMenu() override;
  void SetCustomDropDownList(const std::vector<std::string>& pFolders, bool pClear, bool pSort);
  QRect ItemsArea() const override;
  void MenuItemClicked();

  TOnAddShellBreadCrumbItem OnAddItem;

  void SetShellLink(TKivShellLink* pLink) override;
  TKivShellLink* GetShellLink() override { return fShellLink; }
  void LinkedPathChanged(const Ref<IItemIdList>& pFolder) override;
  void LinkedFileChanged(const Ref<IItemIdList>&, const Ref<IItemIdList>&) override {}
  void SelectAll() override {}
  void Refresh(TRefreshLevel pLevel, const Ref<IItemIdList>& pItem) override;
  bool GoUp() override { return false; }

  int32_t GetPreferredHeight() override;
  void AdjustHeight(int32_t pHeight) override;

protected:
  void changeEvent(QEvent* pEvent) override;
  std::string GetPath() override;
  void DoSetPath(const std::string& pValue) override;
  std::string GetEditText() override;
  void DropDown(TBreadCrumbItem* pItem) override;
  std::string EditTextToPath(const std::string& pText) override;
  Ref<IBreadCrumbEditor> GetEditor() override;
  std::unique_ptr<TBreadCrumbItem> CreateItem(TBreadCrumbItems* pItems) override;
  void ParsePath(const std::string& pText) override;
  void resizeEvent(QResizeEvent* pEvent) override;
  void leaveEvent(QEvent* pEvent) override;
  void focusOutEvent(QFocusEvent* pEvent) override;

private:
  void AddItem(const Ref<IItemIdList>& pItemIdList);
  void BreadCrumbClicked(TBreadCrumbItem* pItem, bool pButton, bool pClicked);
  void NotifyShellLink();
  void SetRootedAtItemIdList(const Ref<IItemIdList>& pValue);
  void LayoutPanes();
  // After the splitter moved.
  void PaneResized();
  QWidget* MakeSearchEditSplitter();
  static constexpr int SearchEditSplitterWidth = 10;
  static constexpr int MinSearchEditWidth() { return 60; }
  // Watches the folders of the levels shown.
  void WatchLevels();

  Ref<IItemIdList> fRootedAtItemIdList;
  TKivShellHistoryPane* fHistoryPane = nullptr;
  TKivShellSearchEdit* fSearchEdit = nullptr;
  // Between the items and the search box; dragging it gives the box another width.
  QWidget* fSearchEditSplitter = nullptr;
  // The search box's width as the splitter left it; the box narrows while the bar is narrow.
  int fSearchEditWidth = 200;
  std::unique_ptr<TKivShellBreadCrumbPopupMenu> fDropDownMenu;
  TKivShellBreadCrumbBarPanes fVisiblePanes;
  Ref<IItemIdList> fAbsoluteItemIdList;
  TKivShellLink* fShellLink = nullptr;
  std::unique_ptr<TKivShellLink> fOwnLink;
  Ref<IBreadCrumbEditor> fCachedEditor;
  bool fShowErrorMessages = false;
  bool fShowHidden = false;
  TKivShellBreadCrumbBarRefreshButton* fRefreshButton = nullptr;
  std::function<void()> fOnRefreshClick;
  bool fFileSystemOnly = false;
  bool fAutomaticRefresh = true;
  Ref<TKivShellChangeNotifier> fShellChangeNotifier;
  Ref<ICancellationToken> fCancellationToken;
  // The edit box's height in the bar's font; 0 until asked.
  int32_t fPreferredHeight = 0;
};

} // namespace kiv
