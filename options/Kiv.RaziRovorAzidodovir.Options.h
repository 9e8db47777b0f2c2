// The disk-space options that every window of the product shares: views, size and date formats,
// charts and treemap, colours, exports, scan and enumerator behaviour, cloud and index-server
// access, file operations. It keeps the process-wide instance that almost every part reads.
//
// Every option is public; the few marked published here are stored in the option file, and the
// window options store further ones by republishing them (PublishOptions).
#pragma once

#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "expressions/Kiv.Expressions.h"
#include "model/Kiv.FileAge.h"
#include "expressions/Kiv.FileTypeGroups.h"
#include "lib/concurrency/Kiv.Generics.Serializable.h"
#include "model/Kiv.Hierarchical.Exporting.Settings.h"
#include "lib/io/Kiv.Net.Mail.Cdo.h"
#include "lib/settings/Kiv.GlobalOptions.Common.h"
#include "expressions/Kiv.PatternMatchingEx.h"
#include "columns/Kiv.RaziRovorAzidodovir.ColumnsMapper.h"
#include "fileops/engine/types/Kiv.RaziRovorAzidodovir.FileOperationOptions.h"
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"
#include "columns/Kiv.RaziRovorAzidodovir.Presenter.Columns.h"
#include "fileops/engine/types/Kiv.RaziRovorAzidodovir.RenamingRules.h"
#include "lib/io/Kiv.Security.AccessControl.h"
#include "shell/namespace/Kiv.Shell.Types.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

// A colour as 0x00BBGGRR.
constexpr TColor RGBColor(uint8_t pRed, uint8_t pGreen, uint8_t pBlue) noexcept {
  // The operands widen to int before the shifts, so green and blue are not cut off at eight bits.
  // RGBColor(255, 255, 208) gives 0x00D0FFFF: blue 208 is 0xD0 in the third byte, and red sits in
  // the lowest. The top byte stays zero whatever the input.
  return static_cast<TColor>(pRed | (pGreen << 8) | (pBlue << 16));
}
// Its top byte is not zero, so no result of RGBColor can equal it, not even white at 0x00FFFFFF.
// That lets it be told apart from a real colour.
inline constexpr TColor clColorNone = 0x1FFFFFFF;

enum class TUIStyle : uint8_t { Auto, Light, Dark, DarkDirectoryTree };
enum class TTouchMode : uint8_t { tmAuto, tmTouch, tmNormal };
enum class THighlight : uint8_t { hlNone, hlDefault };
enum class TContextMenuEntry : uint8_t { None, Main, FileSearch };
using TContextMenuEntries = TSet<TContextMenuEntry>;

// What the desktop tells about its appearance; the user interface installs the query. Without
// it the desktop is light and not in high contrast.
struct TSystemAppearance {
  bool DarkAppTheme = false;
  bool HighContrastWithDarkBackground = false;
};
void SetSystemAppearanceQuery(std::function<TSystemAppearance()> pQuery);
TSystemAppearance GetSystemAppearance();

// Counts of files and folders per scanned path, stored as "Path", "Files" and "Folders".
class TEstimatedItemCountDictionary : public TConcurrentSerializableDictionary<std::string, TItemCount> {
public:
  TEstimatedItemCountDictionary() : TConcurrentSerializableDictionary(false) {}
  std::string ClassName() const override { return "TEstimatedItemCountDictionary"; }

protected:
  // An entry is rebuilt in two steps: this one gets the path out of it, and ReadValue is then
  // handed the finished key to read the counts. ReadValue takes the key as const, so whatever has
  // to be done to the path must happen here.
  bool ReadKey(const std::string& pName, std::string& pKey, IOptionsReaderWriter& pReader) override;
  bool ReadValue(const std::string& pName, const std::string& pKey, TItemCount& pValue,
                 IOptionsReaderWriter& pReader) override;
  // Path and counts also go out through separate calls, and WriteValue is not told the key. The
  // names written by these two must be the ones that ReadKey and ReadValue look up, or stored
  // counts are lost at the next read.
  void WriteKey(const std::string& pName, const std::string& pKey, IOptionsReaderWriter& pWriter) override;
  void WriteValue(const std::string& pName, const TItemCount& pValue, IOptionsReaderWriter& pWriter) override;
};

// Read-only mode as one rule for every command, menu entry, key and drop of the windows: files
// may be opened, shown in the file manager, looked at (properties) and their paths copied;
// nothing that writes, moves, renames, deletes or hands them to another program runs.
class TReadOnlyMode {
public:
  // The members are all static and answer for the program as a whole, so an instance would have
  // nothing to hold.
  TReadOnlyMode() = delete;
  // Whether the program runs in read-only mode now.
  static bool Active();
  // Whether the command is one that read-only mode leaves; a verb (compress, setowner, ...) or a
  // command of the engine named by its verb ("zip", "exec") is not.
  static bool Allows(const TShellCommand& pCommand);
  // Whether the command may run now: always outside read-only mode, else when Allows says so.
  static bool Permits(const TShellCommand& pCommand) { return !Active() || Allows(pCommand); }
};

// The options come in three shapes: plain values made by the macros further down, values with
// written-out accessors whose fields stand at the end of the class, and values that live elsewhere
// and are only forwarded, such as the enumerator flags, the media settings and the access-list
// format. A new stored option needs its accessors, an entry in DeclareOptions, and selection by
// the class that publishes it. Without the entry, PublishOptions has nothing to match and the
// option is not stored.
class TKIVVedoZaredGlobalOptions : public TKIVCommonGlobalOptions {
public:
  // Target identifiers and their passwords; the passwords are stored only protected.
  class TUserLoginDictionary : public TConcurrentSerializableDictionary<std::string, std::string> {
  public:
    TUserLoginDictionary() : TConcurrentSerializableDictionary(false) {}
    std::string ClassName() const override { return "TKIVVedoZaredGlobalOptions.TUserLoginDictionary"; }

  protected:
    // The target identifier is read first, and ReadValue then gets it as a finished key beside the
    // password it has to open.
    bool ReadKey(const std::string& pName, std::string& pKey, IOptionsReaderWriter& pReader) override;
    // A password that does not open (another user's, or a form this installation cannot read)
    // skips the login.
    bool ReadValue(const std::string& pName, const std::string& pKey, std::string& pValue,
                   IOptionsReaderWriter& pReader) override;
    void WriteKey(const std::string& pName, const std::string& pKey, IOptionsReaderWriter& pWriter) override;
    // This and ReadValue have to stay a pair. If the protection applied here changes and ReadValue
    // does not learn to open the new form, the logins drop out at the next read, because a
    // password that does not open skips its entry. The parameter holds the plain password; only
    // what goes to the writer is protected.
    void WriteValue(const std::string& pName, const std::string& pValue, IOptionsReaderWriter& pWriter) override;

  private:
    ICryptProvider& CryptProvider();
    Ref<ICryptProvider> fCryptProvider;
  };

  // The constructor is explicit because the owner is its single argument: otherwise any IInterface
  // pointer could silently turn into a new set of options where one is expected.
  explicit TKIVVedoZaredGlobalOptions(IInterface* pOwner = nullptr);
  TKIVVedoZaredGlobalOptions(IInterface* pOwner, const TGlobalOptionsConfig& pConfig);
  ~TKIVVedoZaredGlobalOptions() override;

  // The process-wide options. EInvalidOperation when there are none, EInvalidCast when they are
  // of another class.
  static Ref<TKIVVedoZaredGlobalOptions> Instance();
  void AssignToGlobalInstance();

  // The product's columns: format {DE632DE0-4253-4BAB-85C4-CA3BE18AA0F6}, the view type as id.
  static TShellColumnId ProductColumn(TViewType pViewType);
  static constexpr TGUID PieChartPresenterID() {
    return TGUID{0x5150E69B, 0x0BFC, 0x4B40, {0xAC, 0xBA, 0x08, 0xC1, 0x06, 0x7C, 0xF8, 0x40}};
  }
  static constexpr TGUID DetailsListPresenterID() {
    return TGUID{0xC3A81AE2, 0xAC4C, 0x4458, {0x9F, 0x5C, 0xD2, 0x91, 0x6B, 0xB7, 0xAC, 0x19}};
  }
  static constexpr int32_t CurrentOptionsVersion = 4;

  void InitializeOptions() override;
  void FinalizeOptions() override;
  bool ReadOptions(bool pReadRegisteredObjects = false) override;
  // Also brings the column set back to its defaults.
  void ResetToFactorySettings() override;
  void Assign(IInterface* pSource) override;
  virtual void ResetChartColors();

  // ---- Capability queries ----
  bool IsDarkMode();
  // The base class has none of these three modes and answers with a constant. A descendant that
  // offers one has to override the query; there is no flag in this class that could turn it on.
  virtual bool IsExpertMode() { return false; }
  virtual bool IsSimpleMode() { return false; }
  virtual bool Windows11ContextMenu() { return false; }
  // This and the five queries after it share one rule, NotRestricted, and are virtual so that a
  // descendant can change a single capability. NotRestricted is private, so an override that
  // should still respect the restricted and read-only modes has to call the base version of the
  // query.
  virtual bool AllowClearHistory() { return NotRestricted(); }
  virtual bool AllowDeleteHistoryPoints() { return NotRestricted(); }
  virtual bool AllowRelocateHistory() { return NotRestricted(); }
  virtual bool AllowRenaming() { return NotRestricted(); }
  virtual bool PerformDefaultActionsOnFiles() { return NotRestricted(); }
  virtual bool ShowExplorerContextMenuInCharts() { return NotRestricted(); }
  // The answer comes from the virtual getter and not from fEnableDragDrop, so a descendant that
  // overrides GetEnableDragDrop changes this query as well. The restricted and read-only flags
  // play no part in it.
  virtual bool AllowDragDrop() { return GetEnableDragDrop(); }
  // The base filter hides nothing and ignores the element, which is why the parameter has no name.
  // A descendant that filters must expect to be asked per element.
  virtual bool IHierarchicalElement_IsVisible(const Ref<IHierarchicalElement>&) { return true; }
  std::vector<std::string> GetSupportedProtocols();
  TColor GetGroupBackgroundColor() { return IsDarkMode() ? RGBColor(76, 93, 105) : RGBColor(171, 194, 209); }
  bool IsUsingCompactLineHeightInExplorer();
  virtual void AddOrSetUserLogin(const std::string& pTargetId, const std::string& pPassword);
  // A new OR of the file-type groups whose content the content search reads by default.
  Ref<IExpression> GetContentIncludeExpression();

  // ---- View, tree and lists ----
  TViewType GetViewType() const { return static_cast<TViewType>(fViewMode.PropertyId & 0xFF); }
  // The view type has no field of its own. GetViewType takes the low byte of fViewMode.PropertyId,
  // so a property id of 0x0103 reads as type 3, and the format id does not enter into it. A change
  // to the view mode is therefore a change to the view type too.
  void SetViewType(TViewType pValue);
  // The reference points into the options, so a caller that keeps it sees later changes of the
  // view and must not use it after the options are gone. Take a copy where the value has to stay
  // the same through a longer piece of work.
  const TShellColumnId& GetViewMode() const noexcept { return fViewMode; }
  // Only the Allocated, Size, Files and Percent columns are taken.
  virtual void SetViewMode(const TShellColumnId& pValue);
  // A copy: treemap jobs and sorts on worker threads read it while the window changes the view.
  TShellColumnId GetDefaultViewTypeForPercent() const;
  const TRecursionLevel& GetFinalExpandLevel() const noexcept { return fFinalExpandLevel; }
  // The level is kept as a TRecursionLevel in fFinalExpandLevel, the one expand-level field of the
  // class. DeclareOptions stores FinalExpandSize and not the level itself, so a new kind of level
  // must also survive the way through that 64-bit number.
  void SetFinalExpandLevel(const TRecursionLevel& pValue);
  int64_t GetFinalExpandSize() const;
  // Notifies even when the value stays.
  void SetFinalExpandSize(int64_t pValue);
  virtual bool GetShowDetailsPlain() { return false; }
  virtual void SetShowDetailsPlain(bool pValue) { fShowDetailsPlain = pValue; }
  virtual bool GetShowSizeChangesIfCompared() { return false; }
  const Ref<ICheckablePaths>& GetSuggestedPaths() const noexcept { return fSuggestedPaths; }
  // The colour is the same in light and dark mode, unlike the group background and the colours for
  // compressed items, which ask IsDarkMode.
  TColor GetLimitElementHighlightColor() const noexcept { return RGBColor(255, 255, 208); }

  // ---- Size, date and access-list formats ----
  const TSizeFormat& GetSizeFormat() const noexcept { return fSizeFormat; }
  // Unit, decimals and unit text are parts of one TSizeFormat and not fields of their own. A
  // setter that changes one part therefore leaves the other two as they are, and what has to reach
  // the column texts is the whole format.
  TSizeUnit GetSizeUnit() const noexcept { return fSizeFormat.SizeUnit; }
  virtual void SetSizeUnit(TSizeUnit pValue);
  int32_t GetDecimals() const noexcept { return fSizeFormat.Decimals; }
  virtual void SetDecimals(int32_t pValue);
  TIncludeUnit GetIncludeUnit() const noexcept { return fSizeFormat.IncludeUnit; }
  void SetIncludeUnit(TIncludeUnit pValue) {
    fSizeFormat.IncludeUnit = pValue;
    // The field has to be set before this call, as publishing first would send out the old format.
    // The value is not compared with the former one, so setting the same value publishes again.
    PublishSizeFormat();
  }
  TAclStringFormat GetAclStringFormat() const noexcept { return kiv::GetAclStringFormat(); }
  // The kiv:: prefix is needed here and in the getter above: without it the name would find the
  // member itself, and the call would recurse without end. The format is kept at namespace level
  // and not in this object, so setting it on an edited copy of the options changes it for the
  // whole process at once.
  void SetAclStringFormat(TAclStringFormat pValue) { kiv::SetAclStringFormat(pValue); }

  // ---- Columns, statistics and costs ----
  // The main view's column set; the window options have one.
  virtual Ref<IViewTypeColumns> GetColumns() { return nullptr; }
  const Ref<TPresenterColumnsDictionary>& GetListPresenterColumns() const noexcept { return fListPresenterColumns; }
  const Ref<IFileAges>& GetFileAges() const noexcept { return fFileAges; }
  // The numbers of the statistics columns by key text.
  const Ref<TColumnsMapper>& GetCustomColumnsMapper() const noexcept { return fCustomColumnsMapper; }
  const Ref<TSerializableGUIDIntegerDictionary>& GetThumbnailModes() const noexcept { return fThumbnailModes; }
  virtual Ref<IFileTypeGroups> GetFileTypes() { return fFileTypes; }
  // The setter is virtual so that a descendant can step in, which the accessors made by KIV_OPTION
  // do not allow. The field behind it is private, so an override has to call this version for the
  // new value to be stored.
  virtual void SetGroupExtensionsByFileType(bool pValue) {
    SetOptionValue(fGroupExtensionsByFileType, pValue, TUpdateLevel::ualConfigChanged);
  }
  bool GetGroupExtensionsByFileType() const noexcept { return fGroupExtensionsByFileType; }

  // ---- Charts ----
  const TGUID& GetChartTypeOnChartPageID() const noexcept { return fChartTypeOnChartPageID; }
  void SetChartTypeOnChartPageID(const TGUID& pValue);
  // In the chart options up to the horizontal grid the setter is virtual and the getter is not. A
  // descendant can react to a change, but reading returns the field of this class, so an override
  // that does not pass the value on leaves readers with the old one.
  virtual void SetChart3D(bool pValue) { SetOptionValue(fChart3D, pValue, TUpdateLevel::ualConfigChanged); }
  bool GetChart3D() const noexcept { return fChart3D; }
  virtual void SetChartTreemap3D(bool pValue) {
    SetOptionValue(fChartTreemap3D, pValue, TUpdateLevel::ualConfigChanged);
  }
  bool GetChartTreemap3D() const noexcept { return fChartTreemap3D; }
  virtual void SetChartShowLegend(bool pValue) {
    SetOptionValue(fChartShowLegend, pValue, TUpdateLevel::ualConfigChanged);
  }
  bool GetChartShowLegend() const noexcept { return fChartShowLegend; }
  virtual void SetChartHorizontalGrid(bool pValue) {
    SetOptionValue(fChartHorizontalGrid, pValue, TUpdateLevel::ualConfigChanged);
  }
  bool GetChartHorizontalGrid() const noexcept { return fChartHorizontalGrid; }

  // ---- Appearance ----
  virtual TUIStyle GetUIStyle() { return fUIStyle; }
  virtual void SetUIStyle(TUIStyle pValue) { SetOptionValue(fUIStyle, pValue, TUpdateLevel::ualConfigChanged); }
  // A descendant may answer with something other than the stored field, so code in this class
  // should also ask the getter. Reading fTouchMode directly would miss such an override.
  virtual TTouchMode GetTouchMode() { return fTouchMode; }
  virtual void SetTouchMode(TTouchMode pValue) { SetOptionValue(fTouchMode, pValue, TUpdateLevel::ualConfigChanged); }
  virtual int32_t GetLineHeight() { return fLineHeight; }
  virtual void SetLineHeight(int32_t pValue) { SetOptionValue(fLineHeight, pValue, TUpdateLevel::ualConfigChanged); }
  virtual bool GetThemedContextMenus() { return fThemedContextMenus; }
  // The value goes straight into the field without SetOptionValue, so no notification follows,
  // whereas the setters of UIStyle, TouchMode and LineHeight above do notify. Code that changes
  // this option while windows are open has to bring them up to date itself.
  virtual void SetThemedContextMenus(bool pValue) { fThemedContextMenus = pValue; }
  virtual bool GetColorForCompressed() { return fColorForCompressed; }
  virtual void SetColorForCompressed(bool pValue) { fColorForCompressed = pValue; }
  // Dark mode replaces the stored colour by a fixed lighter one, here 0x00FFDD99, and leaves the
  // field untouched, so the stored colour is back as soon as the mode is light again. The mode is
  // asked at each call; a caller that caches the colour has to fetch it anew after a change of
  // theme.
  TColor GetColorFullCompressed() { return IsDarkMode() ? RGBColor(153, 221, 255) : fColorFullCompressed; }
  TColor GetColorPartialCompressed() { return IsDarkMode() ? RGBColor(153, 187, 255) : fColorPartialCompressed; }
  virtual bool GetShowDrivesPanel() { return fShowDrivesPanel; }
  virtual void SetShowDrivesPanel(bool pValue) { fShowDrivesPanel = pValue; }
  virtual bool GetFolderDateBasedOnFilesOnly() { return fFolderDateBasedOnFilesOnly; }
  virtual void SetFolderDateBasedOnFilesOnly(bool pValue) { fFolderDateBasedOnFilesOnly = pValue; }
  virtual void SetShowFirstRunWizard(bool pValue) { fShowFirstRunWizard = pValue; }
  bool GetShowFirstRunWizard() const noexcept { return fShowFirstRunWizard; }
  virtual void SetShowScanDialogOnStartup(bool pValue) { fShowScanDialogOnStartup = pValue; }
  bool GetShowScanDialogOnStartup() const noexcept { return fShowScanDialogOnStartup; }

  // ---- Scan, enumerators, cloud and index server ----
  bool GetFollowReparsePoints() { return HasEnumeratorFlag(THierarchicalEnumeratorFlag::heoFollowLinks); }
  // The option has no field here: getter and setter work on one flag of the enumerator settings,
  // so there is no second copy to keep in step. The same goes for the other options up to
  // TrackSharePointFileVersions.
  void SetFollowReparsePoints(bool pValue) { SetEnumeratorFlag(THierarchicalEnumeratorFlag::heoFollowLinks, pValue); }
  bool GetFollowLinkIfParentIsLink() {
    // The flag is worded negatively and the option positively, so the flag is turned round: with
    // the flag absent the answer is true, and links below a link are followed.
    return !HasEnumeratorFlag(THierarchicalEnumeratorFlag::heoDontFollowLinksIfParentIsLink);
  }
  void SetFollowLinkIfParentIsLink(bool pValue) {
    // The negation here belongs to the one in the getter. Setting true clears the flag, and the
    // getter then finds it absent and answers true. If only one of the two were removed, the
    // option would read back as the opposite of what was set.
    SetEnumeratorFlag(THierarchicalEnumeratorFlag::heoDontFollowLinksIfParentIsLink, !pValue);
  }
  bool GetFollowLinkIfAllSiblingsAreLinks() {
    // The same reversal as for the parent rule, on a flag of its own: the two rules can be set
    // independently, and changing one leaves the other as it was.
    return !HasEnumeratorFlag(THierarchicalEnumeratorFlag::heoDontFollowLinksIfAllSiblingsAreLinks);
  }
  void SetFollowLinkIfAllSiblingsAreLinks(bool pValue) {
    SetEnumeratorFlag(THierarchicalEnumeratorFlag::heoDontFollowLinksIfAllSiblingsAreLinks, !pValue);
  }
  bool GetKeepLastAccessDate() { return HasEnumeratorFlag(THierarchicalEnumeratorFlag::heoKeepLastAccessDate); }
  void SetKeepLastAccessDate(bool pValue) {
    SetEnumeratorFlag(THierarchicalEnumeratorFlag::heoKeepLastAccessDate, pValue);
  }
  virtual bool GetTrackSharePointFileVersions() {
    return HasEnumeratorFlag(THierarchicalEnumeratorFlag::heoTrackSharepointFileVersions);
  }
  virtual void SetTrackSharePointFileVersions(bool pValue) {
    SetEnumeratorFlag(THierarchicalEnumeratorFlag::heoTrackSharepointFileVersions, pValue);
  }
  virtual bool GetTraverseContainerFiles() { return fTraverseContainerFiles; }
  void SetTraverseContainerFiles(bool pValue) { fTraverseContainerFiles = pValue; }
  const Ref<TEstimatedItemCountDictionary>& GetEstimatedItemCount() const noexcept { return fEstimatedItemCount; }
  uint64_t GetSSHTimeOut() const noexcept { return fSSHTimeOut; }
  void SetSSHTimeOut(uint64_t pValue) { fSSHTimeOut = pValue; }
  virtual int32_t GetMaxThrottleWaitTime() { return fMaxThrottleWaitTime; }
  virtual void SetMaxThrottleWaitTime(int32_t pValue) { fMaxThrottleWaitTime = pValue; }
  virtual bool GetSaveGoogleDriveToken() { return fSaveGoogleDriveToken; }
  virtual void SetSaveGoogleDriveToken(bool pValue) { fSaveGoogleDriveToken = pValue; }
  // Callers get the logins as a plain dictionary interface. The table of options does not use this
  // getter, because storing needs the concrete TUserLoginDictionary with its reading and writing
  // overrides.
  virtual Ref<ISimpleDictionary<std::string, std::string>> GetUserLogins() { return fUserLogins; }
  virtual bool GetUseIndexServer() { return fUseIndexServer; }
  virtual void SetUseIndexServer(bool pValue) { fUseIndexServer = pValue; }
  const std::string& GetIndexServerName() const noexcept { return fIndexServerName; }
  virtual void SetIndexServerName(const std::string& pValue) { fIndexServerName = pValue; }
  int32_t GetIndexServerPort() const noexcept { return fIndexServerPort; }
  virtual void SetIndexServerPort(int32_t pValue) { fIndexServerPort = pValue; }
  virtual bool GetIndexServerAllowInsecureCertificates() { return fIndexServerAllowInsecureCertificates; }
  virtual void SetIndexServerAllowInsecureCertificates(bool pValue) { fIndexServerAllowInsecureCertificates = pValue; }
  // The SHA-256 fingerprint of the one certificate the system does not vouch for that the index
  // server may show.
  virtual std::string GetIndexServerCertificateThumbprint() { return fIndexServerCertificateThumbprint; }
  virtual void SetIndexServerCertificateThumbprint(const std::string& pValue) {
    fIndexServerCertificateThumbprint = pValue;
  }
  // The reference follows the field, so a caller that splits the masks has to copy the string
  // first if SetTextExtensions can run meanwhile.
  const std::string& GetTextExtensions() const noexcept { return fTextExtensions; }
  // Also the masks by which the content search reads files as plain text.
  void SetTextExtensions(const std::string& pValue);

  // Kept under the settings key, never in the option file: read from the switch of the same name,
  // then per user, then machine-wide.
  std::string GetAADApplicationID();
  // DeclareOptions has no entry for this option or the three after it, and that omission is what
  // keeps them out of the option file. Adding one there would create a second place for the value
  // beside the settings key.
  void SetAADApplicationID(const std::string& pValue);
  std::string GetAADRedirectURI();
  void SetAADRedirectURI(const std::string& pValue);
  bool GetDisableSharePointSiteCollections();
  void SetDisableSharePointSiteCollections(bool pValue);
  bool GetIsStoreApp();
  void SetIsStoreApp(bool pValue);

  // ---- Exports and printing ----
  const Ref<IMediaOptions>& GetMedia() const noexcept { return fMedia; }
  Ref<TMediaSettings> MediaSettings(TMediaType pMediaType) const { return fMedia->GetItem(pMediaType); }
  // The text medium's flag; setting it sets the text, CSV, HTML, PDF and Excel media.
  bool GetAppendtoFiles() const { return MediaSettings(TMediaType::cmText)->GetAppendtoFiles(); }
  // The getter looks at the text medium alone. If the flag of another medium is changed through
  // the media settings, this option does not show it, and setting the option afterwards brings all
  // five media back to one value.
  void SetAppendtoFiles(bool pValue);
  // Margins of old files in tenths: the printer medium keeps a tenth of them; they read 0.
  int32_t GetPrintMarginLeft() const noexcept { return 0; }
  void SetPrintMarginLeft(int32_t pValue);
  int32_t GetPrintMarginTop() const noexcept { return 0; }
  void SetPrintMarginTop(int32_t pValue);
  int32_t GetPrintMarginRight() const noexcept { return 0; }
  void SetPrintMarginRight(int32_t pValue);
  int32_t GetPrintMarginBottom() const noexcept { return 0; }
  void SetPrintMarginBottom(int32_t pValue);
  // Files are tree nodes when the screen medium includes them.
  bool GetFilesInTree() const;
  void SetFilesInTree(bool pValue);
  // The template of report mails; senders copy it into the mail of their transport.
  virtual Ref<IMail> GetMail() { return fMail; }
  virtual void SetMail(const Ref<IMail>& pValue) { fMail = pValue; }
  // Older option files keep the mail server here; setting it also copies it into the
  // transport settings.
  virtual Ref<ICdoTransportSettings> GetCdoTransportSettings() { return fCdoTransportSettings; }
  virtual void SetCdoTransportSettings(const Ref<ICdoTransportSettings>& pValue);
  virtual Ref<ISmtpTransportSettings> GetMailTransportSettings() { return fMailTransportSettings; }
  virtual void SetMailTransportSettings(const Ref<ISmtpTransportSettings>& pValue) { fMailTransportSettings = pValue; }

  // ---- File operations and program modes ----
  virtual bool GetSingleThreadedFileOperations() { return fSingleThreadedFileOperations; }
  virtual void SetSingleThreadedFileOperations(bool pValue) { fSingleThreadedFileOperations = pValue; }
  virtual bool GetEnableDragDrop() { return fEnableDragDrop; }
  virtual void SetEnableDragDrop(bool pValue) { fEnableDragDrop = pValue; }
  const TFileOperationOptions& GetLastUsedFileOperationOptions() const noexcept { return fLastUsedFileOperationOptions; }
  void SetLastUsedFileOperationOptions(const TFileOperationOptions& pValue) { fLastUsedFileOperationOptions = pValue; }
  // The rules are handed out as a copy. Changing the returned object has no effect on the options
  // until it is passed to SetRenamingRules.
  virtual TRenamingConfigurations GetRenamingRules() { return fRenamingRules; }
  virtual void SetRenamingRules(const TRenamingConfigurations& pValue) { fRenamingRules = pValue; }
  // There is no setter for the list as a whole; patterns are changed in the list object that is
  // handed out, and no notification comes from this class when that happens.
  const Ref<TPatternList>& GetCheckAllMatchingPatterns() const noexcept { return fCheckAllMatchingPatterns; }
  virtual TContextMenuEntries GetContextMenuEntries() { return fContextMenuEntries; }
  // Kept only by an edited copy: on the global instance the window options apply the entries.
  virtual void SetContextMenuEntries(TContextMenuEntries pValue);
  const std::vector<std::string>& GetContentSearchExcludedGroups() const noexcept { return fContentSearchExcludedGroups; }
  const std::vector<std::string>& GetContentSearchIncludedGroups() const noexcept { return fContentSearchIncludedGroups; }

  // Options with a plain value: the field, its getter and its setter, which stores a changed
  // value and notifies with the level, or stores silently.
#define KIV_OPTION(Type, Name, Level)                                                                 \
  const Type& Get##Name() const noexcept { return f##Name; }                                         \
  void Set##Name(const Type& pValue) { SetOptionValue(f##Name, pValue, TUpdateLevel::Level); }         \
                                                                                                       \
private:                                                                                               \
  Type f##Name{};                                                                                      \
                                                                                                       \
public:
// The macro has no place for a start value: the field begins as Type{}, which is false, 0 or an
// empty string, so any other start value has to be assigned elsewhere. Because it switches to
// private for the field and back to public, it may only be used in a public part of the class. A
// type with a comma, such as a map, would be split into two arguments and needs an alias first.
// The accessors are not virtual, so an option that descendants override has to be written out by
// hand.
#define KIV_SILENT_OPTION(Type, Name)                                                                 \
  const Type& Get##Name() const noexcept { return f##Name; }                                         \
  void Set##Name(const Type& pValue) { f##Name = pValue; }                                             \
                                                                                                       \
private:                                                                                               \
  Type f##Name{};                                                                                      \
                                                                                                       \
public:

  // The last argument is put behind TUpdateLevel::, so only the bare name of the level is given.
  // It decides how much the listeners are told to renew when the value changes, from ualQuick and
  // ualRepaint to ualConfigChanged and ualFull. An option that the windows show live should not be
  // declared silent, since a silent one changes without a word.
  KIV_OPTION(TShellColumnId, FilteredViewType, ualConfigChanged)
  KIV_OPTION(TShellColumnId, SortBy, ualQuick)
  KIV_SILENT_OPTION(bool, ExpandFilesItems)
  KIV_SILENT_OPTION(bool, ShowDetailsColumnsInTree)
  KIV_OPTION(bool, ShowPrecedingValuesInNameColumn, ualConfigChanged)
  KIV_OPTION(bool, HideSmallFolders, ualConfigChanged)
  KIV_OPTION(bool, HideEmptyFolders, ualConfigChanged)
  KIV_SILENT_OPTION(bool, ShowInidcatorBarsInTree)
  KIV_SILENT_OPTION(TColor, IndicatorBarColor1)
  KIV_SILENT_OPTION(TColor, IndicatorBarColor2)
  KIV_OPTION(bool, GroupScans, ualConfigChanged)
  KIV_OPTION(bool, ShowGridLines, ualQuick)
  KIV_OPTION(bool, ShowCheckBoxesInDetails, ualConfigChanged)
  KIV_OPTION(bool, UpdateRightPane, ualConfigChanged)
  KIV_OPTION(int32_t, RefreshInterval, ualConfigChanged)
  KIV_SILENT_OPTION(bool, WrapOverviewPanel)
  KIV_OPTION(bool, DriveListShowShellObjectNames, ualConfigChanged)
  KIV_SILENT_OPTION(TMetaDataArray, VisibleDriveListCustomColumns)
  KIV_SILENT_OPTION(int32_t, OptionsTabIndex)
  KIV_SILENT_OPTION(std::string, LastSelectedPath)
  KIV_SILENT_OPTION(bool, ColorForLongPaths)
  KIV_SILENT_OPTION(int32_t, BoldFactor)
  KIV_SILENT_OPTION(TBoldFactorType, BoldFactorType)
  KIV_SILENT_OPTION(THighlight, HighLightingMode)
  KIV_OPTION(bool, MatchNormalizedText, ualFull)
  KIV_OPTION(TTooltipStlye, TooltipStyle, ualConfigChanged)
  KIV_SILENT_OPTION(bool, DetermineIconsOnFileExt)
  KIV_OPTION(TDateFormat, DateTimeFormat, ualRepaint)
  KIV_SILENT_OPTION(int32_t, NumberOfTopFiles)
  KIV_SILENT_OPTION(bool, FileAgeStatistics)
  KIV_SILENT_OPTION(bool, UseSizeOnStorageforCompare)
  KIV_SILENT_OPTION(TMediaType, DefaultScreenMediaType)
  KIV_SILENT_OPTION(TShellColumnId, CostViewType)
  KIV_SILENT_OPTION(double, DefaultCostPerGB)
  KIV_SILENT_OPTION(std::string, DefaultCostUnit)
  KIV_OPTION(bool, ChartShowLabels, ualConfigChanged)
  KIV_OPTION(bool, ShowSmallChartLabels, ualConfigChanged)
  KIV_OPTION(bool, ChartShowFreeSpace, ualConfigChanged)
  KIV_OPTION(bool, ChartShowCosts, ualConfigChanged)
  KIV_OPTION(bool, ChartShowGrid, ualConfigChanged)
  KIV_OPTION(bool, ChartVerticalGrid, ualConfigChanged)
  KIV_OPTION(bool, ChartShowGradient, ualConfigChanged)
  KIV_OPTION(bool, ChartSegmentGradient, ualRepaint)
  KIV_SILENT_OPTION(int32_t, ChartSegmentsPerInterval)
  KIV_SILENT_OPTION(int32_t, ChartSegmentZoom)
  KIV_OPTION(int32_t, ChartOtherSliceValue, ualConfigChanged)
  KIV_SILENT_OPTION(TColor, ChartOtherSliceColor)
  KIV_SILENT_OPTION(TColor, ChartFreeSpaceColor)
  KIV_SILENT_OPTION(TColor, ChartColorizeColor)
  KIV_SILENT_OPTION(bool, ChartShowLongTooltips)
  KIV_OPTION(bool, ChartShowPointsInLineSeries, ualConfigChanged)
  KIV_OPTION(bool, ChartShowZeroInHistory, ualConfigChanged)
  KIV_OPTION(bool, ChartHistoryShowMarks, ualConfigChanged)
  KIV_OPTION(bool, ChartHistoryEqualizeSeries, ualConfigChanged)
  KIV_OPTION(bool, ChartHistoryIgnoreExcludePattern, ualConfigChanged)
  KIV_OPTION(THistoryShowTypes, HistoryShowTypes, ualConfigChanged)
  KIV_OPTION(bool, HistoryShowTotalVedoZared, ualConfigChanged)
  KIV_OPTION(TTreeMapAdditionalOptions, TreeMapAdditionalOptions, ualConfigChanged)
  KIV_OPTION(int32_t, TreeMapCellPadding, ualConfigChanged)
  KIV_OPTION(int32_t, TreeMapBorderWidth, ualConfigChanged)
  KIV_SILENT_OPTION(int32_t, TreeMap2DMinimumSize)
  KIV_SILENT_OPTION(int32_t, SizeArrayTreemapMinimumSize)
  KIV_OPTION(bool, TreemapEnableDragDrop, ualConfigChanged)
  KIV_SILENT_OPTION(bool, UseCompactLineHeight)
  KIV_SILENT_OPTION(bool, UseRibbonUI)
  KIV_SILENT_OPTION(bool, IncludeColumnHeaderWhenResizing)
  KIV_SILENT_OPTION(bool, OpenSavedFiles)
  KIV_SILENT_OPTION(bool, CloseAfterExport)
  KIV_SILENT_OPTION(std::string, ExportTitle)
  KIV_SILENT_OPTION(std::string, LastExportPath)
  KIV_SILENT_OPTION(std::string, HTMLStyleSheet)
  KIV_SILENT_OPTION(TFileFilter, LastListExportType)
  KIV_SILENT_OPTION(TFileFilter, LastReportType)
  KIV_SILENT_OPTION(std::string, DefaultExcelExportFileW)
  KIV_SILENT_OPTION(std::string, DefaultExcelExportSheetName)
  KIV_SILENT_OPTION(bool, ExportGroupsExpanded)
  KIV_SILENT_OPTION(int32_t, ExportFontSize)
  KIV_SILENT_OPTION(bool, PDFEmbedFonts)
  KIV_SILENT_OPTION(bool, OrientationLandscape)
  KIV_SILENT_OPTION(TEmailTransportType, EmailTransportType)
  KIV_SILENT_OPTION(bool, UseSimpleMailBody)
  KIV_SILENT_OPTION(bool, EmailIfResultsFound)
  KIV_SILENT_OPTION(bool, PrefetchFiles)
  KIV_SILENT_OPTION(bool, UnloadFiles)
  KIV_SILENT_OPTION(TAuthTypes, AuthTypesToTest)
  KIV_SILENT_OPTION(bool, EnableMultitenantRegistration)
  KIV_SILENT_OPTION(std::string, CustomAzureBlobEndpoint)
  // The directory server of the user and group listings; its bind user's password is kept in
  // the user logins. The transport is a TDirectoryTransport: 0 StartTLS, 1 LDAPS, 2 plain.
  KIV_SILENT_OPTION(std::string, DirectoryServerUri)
  KIV_SILENT_OPTION(std::string, DirectoryBaseDN)
  KIV_SILENT_OPTION(int32_t, DirectoryTransport)
  KIV_SILENT_OPTION(std::string, DirectoryCAFile)
  KIV_SILENT_OPTION(std::string, DirectoryBindUser)
  KIV_SILENT_OPTION(bool, IndexServerReachable)
  KIV_SILENT_OPTION(int32_t, IndexServerRequestReadTimeout)
  KIV_SILENT_OPTION(bool, IncludeHalvornPaths)
  KIV_SILENT_OPTION(bool, ShowIFilterNotRegisteredWarning)
  KIV_SILENT_OPTION(bool, AutoCheckResults)
  KIV_SILENT_OPTION(bool, SaveDuplicatesWithGroups)
  KIV_OPTION(bool, RestrictedMode, ualConfigChanged)
  KIV_OPTION(bool, ReadOnlyMode, ualConfigChanged)
  KIV_SILENT_OPTION(bool, DefaultValueAutomaticUpdates)
  KIV_SILENT_OPTION(bool, Windows11LegacyContextMenu)

#undef KIV_OPTION
#undef KIV_SILENT_OPTION

  // ---- Persistence ----
  // Declares the public options in the table of T (this class or a descendant): those for which
  // pSelect answers true. Names are compared ignoring letter case; the spelling declared here is
  // the one written.
  template <class T, class FSelect>
  static void DeclareOptions(TRttiClassBuilder<T>& c, FSelect&& pSelect);
  // Stores the named public options with the options of a descendant.
  template <class T>
  static void PublishOptions(TRttiClassBuilder<T>& c, std::initializer_list<std::string_view> pNames) {
    // Capturing the list by value copies only the handle and not the names. The array behind it
    // lives until the call of PublishOptions is over, which is long enough because DeclareOptions
    // asks the predicate while it runs. The predicate must not be kept for later use.
    DeclareOptions(c, [pNames](std::string_view pName) {
      for (std::string_view n : pNames)
        if (SameText(n, pName)) return true;
      // A table entry that is not in the list is left out without a message. The reverse holds
      // too: a name in the list that matches no table entry, for example after a typing error, is
      // passed over silently, and that option is simply not stored.
      return false;
    });
  }
  static void DeclareProperties(TRttiClassBuilder<TKIVVedoZaredGlobalOptions>& c);

protected:
  virtual bool ClearListPresenterColumnsBeforeReading() { return false; }
  // The switch "NOGUI".
  virtual bool IsNoGUIMode();
  void SetOptionsVersion(int32_t pVersion);
  // This sets the field and nothing else, without notification. It is there for descendants that
  // override SetContextMenuEntries: the field is private, so they need this way to keep the
  // entries in the options.
  void StoreContextMenuEntries(TContextMenuEntries pValue) { fContextMenuEntries = pValue; }

private:
  // Both flags have to be off: RestrictedMode false with ReadOnlyMode true gives false. They are
  // read at the time of the call, so a change of either mode shows at the next query and nothing
  // has to be recalculated.
  bool NotRestricted() { return !fRestrictedMode && !fReadOnlyMode; }
  bool HasEnumeratorFlag(THierarchicalEnumeratorFlag pFlag);
  void SetEnumeratorFlag(THierarchicalEnumeratorFlag pFlag, bool pValue);
  // This and ColumnOf are inverses that carry the format id and the property id across, so a
  // column id written and read back is the same. The braces fill the members by position, so a
  // changed order of members in either record has to be followed here.
  static TStoredPropertyKey StoredColumn(const TShellColumnId& pId) { return {pId.FormatId, pId.PropertyId}; }
  static TShellColumnId ColumnOf(const TStoredPropertyKey& pKey) { return {pKey.fmtid, pKey.pid}; }
  void InstallProcessWideProviders();
  void SetPercentBase(const TShellColumnId& pValue);

  TShellColumnId fViewMode;
  // The lock is mutable because GetDefaultViewTypeForPercent is const and still has to take it. A
  // column id consists of a format id and a property id, and without the lock a worker thread
  // could copy one half from before a change and the other from after it. The mutex also means
  // that the class cannot be copied by the language; options are passed on through Assign.
  mutable std::mutex fPercentBaseLock;
  TShellColumnId fDefaultViewTypeForPercent;
  TRecursionLevel fFinalExpandLevel;
  bool fShowDetailsPlain = false;
  Ref<ICheckablePaths> fSuggestedPaths;
  TSizeFormat fSizeFormat = TSizeFormat::Create(TSizeUnit::suAuto, 1, TIncludeUnit::iuSizeValues);
  // The global options' size format goes to the column texts as it changes; a copy's does not.
  void PublishSizeFormat();
  Ref<TSerializableGUIDIntegerDictionary> fThumbnailModes;
  Ref<TPresenterColumnsDictionary> fListPresenterColumns;
  Ref<IFileAges> fFileAges;
  Ref<IFileTypeGroups> fFileTypes;
  // MediaSettings uses this without a check for null, and GetAppendtoFiles goes through it. The
  // media options therefore have to exist before either is called and must stay in place as long
  // as the options are used.
  Ref<IMediaOptions> fMedia;
  Ref<TColumnsMapper> fCustomColumnsMapper;
  // Options with written-out accessors get their start values here, beside the field, which the
  // macros do not offer. A start value that is repeated as a Default in DeclareOptions has to be
  // changed in both places.
  bool fGroupExtensionsByFileType = true;
  TGUID fChartTypeOnChartPageID;
  bool fChart3D = false;
  bool fChartTreemap3D = false;
  bool fChartShowLegend = false;
  bool fChartHorizontalGrid = true;
  TUIStyle fUIStyle = TUIStyle::Auto;
  TTouchMode fTouchMode = TTouchMode::tmAuto;
  // DeclareOptions marks the line height as not stored, so the value is not written with the
  // options and a new instance starts from this number again.
  int32_t fLineHeight = 22;
  bool fThemedContextMenus = true;
  bool fColorForCompressed = true;
  TColor fColorFullCompressed = 0;
  TColor fColorPartialCompressed = 0;
  bool fShowDrivesPanel = true;
  bool fFolderDateBasedOnFilesOnly = false;
  bool fShowFirstRunWizard = false;
  bool fShowScanDialogOnStartup = true;
  bool fTraverseContainerFiles = false;
  Ref<TEstimatedItemCountDictionary> fEstimatedItemCount;
  // The same 60000 stands in DeclareOptions as the default of SSHTimeOut. Keep the two equal, so
  // that the declared default is the value a new instance really has.
  uint64_t fSSHTimeOut = 60000;
  int32_t fMaxThrottleWaitTime = 10;
  bool fSaveGoogleDriveToken = true;
  // The concrete class is kept here, not the interface that GetUserLogins returns, because its
  // overrides are what protect the passwords on the way to the file.
  Ref<TUserLoginDictionary> fUserLogins;
  bool fUseIndexServer = false;
  std::string fIndexServerName;
  int32_t fIndexServerPort = 5149;
  bool fIndexServerAllowInsecureCertificates = false;
  std::string fIndexServerCertificateThumbprint;
  std::string fTextExtensions;
  bool fSingleThreadedFileOperations = false;
  TFileOperationOptions fLastUsedFileOperationOptions;
  TRenamingConfigurations fRenamingRules;
  Ref<IMail> fMail;
  Ref<ICdoTransportSettings> fCdoTransportSettings;
  Ref<ISmtpTransportSettings> fMailTransportSettings;
  bool fEnableDragDrop = true;
  Ref<TPatternList> fCheckAllMatchingPatterns;
  TContextMenuEntries fContextMenuEntries;
  std::vector<std::string> fContentSearchExcludedGroups;
  std::vector<std::string> fContentSearchIncludedGroups;
};

// ---- The table of public options -------------------------------------------------------------

template <class T, class FSelect>
void TKIVVedoZaredGlobalOptions::DeclareOptions(TRttiClassBuilder<T>& c, FSelect&& pSelect) {
  using S = TKIVVedoZaredGlobalOptions;
  // A column id is stored as its record of "fmtid" and "pid".
  auto column = [&](const char* pName, const TShellColumnId& (S::*pGet)() const, auto pSet) {
    // The outer lambda may capture by reference, as it runs only while DeclareOptions does. The
    // two accessors outlive that call inside the table, so they take the member pointers by value;
    // references to the parameters would dangle. A call through a pointer to a virtual member
    // still reaches the override, so a ViewMode read from the file goes through the SetViewMode of
    // the descendant.
    if (pSelect(pName))
      c.Property(
          pName, [pGet](S& o) { return StoredColumn((o.*pGet)()); },
          [pSet](S& o, const TStoredPropertyKey& v) { (o.*pSet)(ColumnOf(v)); });
  };
// One name gives the stored name, the getter and the setter, so the three cannot drift apart;
// renaming an option in the code also renames it in the file, and values under the old name are no
// longer found. The expansion is an if without braces and ends with an open call, so a chained
// Default or Stored belongs to the property and is skipped together with it. For the same reason
// the macro must not stand in front of an else.
#define KIV_DECLARE(Name) \
  if (pSelect(#Name)) c.Property(#Name, &S::Get##Name, &S::Set##Name)
// No setter is registered, so the table cannot put another object in place of the one the options
// hold; only the contents of that object can change. This fits lists and dictionaries that other
// code already keeps a reference to.
#define KIV_DECLARE_READONLY(Name) \
  if (pSelect(#Name)) c.ReadOnlyProperty(#Name, &S::Get##Name)

  // View, tree and lists.
  if (pSelect("ViewType")) c.Property("ViewType", &S::GetViewType, &S::SetViewType);
  // ViewType above and this entry describe the same field: the first is the low byte of the
  // property id, this one the whole column id with its format. A descendant that publishes both
  // stores the view twice, and the two must agree.
  column("ViewMode", &S::GetViewMode, &S::SetViewMode);
  column("FilteredViewType", &S::GetFilteredViewType, &S::SetFilteredViewType);
  column("SortBy", &S::GetSortBy, &S::SetSortBy);
  // The expand level is declared only in this numeric form; FinalExpandLevel has no entry. Since
  // its setter notifies even when the value stays, reading this option notifies too.
  KIV_DECLARE(FinalExpandSize);
  KIV_DECLARE(FilesInTree);
  KIV_DECLARE(ExpandFilesItems).Default(false);
  KIV_DECLARE(ShowDetailsColumnsInTree);
  KIV_DECLARE(ShowPrecedingValuesInNameColumn);
  KIV_DECLARE(HideSmallFolders);
  KIV_DECLARE(HideEmptyFolders);
  KIV_DECLARE(ShowInidcatorBarsInTree);
  KIV_DECLARE(IndicatorBarColor1);
  KIV_DECLARE(IndicatorBarColor2);
  KIV_DECLARE(GroupScans);
  KIV_DECLARE(ShowGridLines);
  KIV_DECLARE(ShowCheckBoxesInDetails);
  KIV_DECLARE(ShowDetailsPlain);
  KIV_DECLARE(UpdateRightPane);
  KIV_DECLARE(RefreshInterval);
  KIV_DECLARE(WrapOverviewPanel);
  KIV_DECLARE(ShowDrivesPanel);
  KIV_DECLARE(DriveListShowShellObjectNames);
  // The column helper handles a single id, so the array is converted here key by key in both
  // directions. The order of the columns is kept, which matters because it is part of what the
  // user has arranged.
  if (pSelect("VisibleDriveListCustomColumns"))
    c.Property(
        "VisibleDriveListCustomColumns",
        [](S& o) {
          std::vector<TStoredPropertyKey> keys;
          for (const auto& id : o.GetVisibleDriveListCustomColumns()) keys.push_back(StoredColumn(id));
          return keys;
        },
        [](S& o, const std::vector<TStoredPropertyKey>& v) {
          // The array is built anew and set as a whole, so reading replaces the former columns and
          // does not add to them. An empty stored list leaves no custom columns.
          TMetaDataArray ids;
          for (const auto& key : v) ids.push_back(ColumnOf(key));
          o.SetVisibleDriveListCustomColumns(ids);
        });
  KIV_DECLARE(OptionsTabIndex);
  KIV_DECLARE(LastSelectedPath);
  KIV_DECLARE_READONLY(SuggestedPaths);
  KIV_DECLARE(ShowFirstRunWizard);
  KIV_DECLARE(ShowScanDialogOnStartup);
  KIV_DECLARE(FolderDateBasedOnFilesOnly);
  KIV_DECLARE(ColorForLongPaths);
  KIV_DECLARE(BoldFactor);
  KIV_DECLARE(BoldFactorType);
  KIV_DECLARE(HighLightingMode);
  KIV_DECLARE(MatchNormalizedText);
  KIV_DECLARE(TooltipStyle);
  KIV_DECLARE(DetermineIconsOnFileExt);
  // Size, date and access-list formats.
  KIV_DECLARE(SizeUnit).Default(TSizeUnit::suMega);
  KIV_DECLARE(Decimals);
  KIV_DECLARE(IncludeUnit);
  KIV_DECLARE(DateTimeFormat);
  KIV_DECLARE(AclStringFormat);
  // Columns, statistics and costs.
  KIV_DECLARE_READONLY(ListPresenterColumns);
  KIV_DECLARE_READONLY(ThumbnailModes);
  KIV_DECLARE_READONLY(CustomColumnsMapper);
  KIV_DECLARE(NumberOfTopFiles);
  KIV_DECLARE_READONLY(FileTypes);
  KIV_DECLARE(GroupExtensionsByFileType);
  KIV_DECLARE_READONLY(FileAges);
  KIV_DECLARE(FileAgeStatistics);
  KIV_DECLARE(UseSizeOnStorageforCompare);
  KIV_DECLARE(DefaultScreenMediaType);
  column("CostViewType", &S::GetCostViewType, &S::SetCostViewType);
  KIV_DECLARE(DefaultCostPerGB);
  KIV_DECLARE(DefaultCostUnit);
  // Charts and treemap.
  KIV_DECLARE(ChartTypeOnChartPageID);
  // Values read from the file pass through the same virtual setters as a change made by the user.
  // A value that differs from the present one therefore notifies with ualConfigChanged, once for
  // each such option.
  KIV_DECLARE(Chart3D);
  KIV_DECLARE(ChartTreemap3D);
  KIV_DECLARE(ChartShowLegend);
  KIV_DECLARE(ChartShowLabels);
  KIV_DECLARE(ShowSmallChartLabels);
  KIV_DECLARE(ChartShowFreeSpace);
  KIV_DECLARE(ChartShowCosts);
  KIV_DECLARE(ChartShowGrid);
  KIV_DECLARE(ChartVerticalGrid);
  KIV_DECLARE(ChartHorizontalGrid);
  KIV_DECLARE(ChartShowGradient);
  KIV_DECLARE(ChartSegmentGradient);
  KIV_DECLARE(ChartSegmentsPerInterval);
  KIV_DECLARE(ChartSegmentZoom);
  KIV_DECLARE(ChartOtherSliceValue);
  // The number is a colour in the 0x00BBGGRR form: 12632256 is 0x00C0C0C0, equal to RGBColor(192,
  // 192, 192), a light grey.
  KIV_DECLARE(ChartOtherSliceColor).Default(12632256);
  // 12583104 is 0x00C000C0, equal to RGBColor(192, 0, 192). Red and blue are the same here, so the
  // byte order does not show; for other colours it has to be kept in mind.
  KIV_DECLARE(ChartFreeSpaceColor).Default(12583104);
  KIV_DECLARE(ChartColorizeColor);
  KIV_DECLARE(ChartShowLongTooltips);
  KIV_DECLARE(ChartShowPointsInLineSeries);
  KIV_DECLARE(ChartShowZeroInHistory);
  KIV_DECLARE(ChartHistoryShowMarks);
  KIV_DECLARE(ChartHistoryEqualizeSeries);
  KIV_DECLARE(ChartHistoryIgnoreExcludePattern);
  KIV_DECLARE(HistoryShowTypes);
  KIV_DECLARE(HistoryShowTotalVedoZared);
  // The default is given as a bit mask: 452 is 256 + 128 + 64 + 4, so bits 2, 6, 7 and 8 are set.
  KIV_DECLARE(TreeMapAdditionalOptions)
      .Default(TTreeMapAdditionalOptions::FromMask(452));
  KIV_DECLARE(TreeMapCellPadding).Default(3);
  KIV_DECLARE(TreeMapBorderWidth).Default(1);
  KIV_DECLARE(TreeMap2DMinimumSize).Default(5);
  KIV_DECLARE(SizeArrayTreemapMinimumSize).Default(5);
  KIV_DECLARE(TreemapEnableDragDrop).Default(false);
  // Appearance.
  KIV_DECLARE(UIStyle);
  KIV_DECLARE(TouchMode);
  KIV_DECLARE(LineHeight).Stored(false);
  KIV_DECLARE(UseCompactLineHeight);
  KIV_DECLARE(ThemedContextMenus);
  KIV_DECLARE(UseRibbonUI);
  KIV_DECLARE(ColorForCompressed);
  KIV_DECLARE(IncludeColumnHeaderWhenResizing);
  // Exports, printing and e-mail.
  KIV_DECLARE_READONLY(Media);
  // The flag belongs to the media settings, which have their own entry, Media. Marking it as not
  // stored avoids a second copy of the same value that could contradict the first.
  KIV_DECLARE(AppendtoFiles).Stored(false);
  KIV_DECLARE(OpenSavedFiles).Default(true);
  KIV_DECLARE(CloseAfterExport).Stored(false);
  KIV_DECLARE(ExportTitle);
  KIV_DECLARE(LastExportPath);
  KIV_DECLARE(HTMLStyleSheet);
  KIV_DECLARE(LastListExportType).Default(TFileFilter::ffExcelSave);
  KIV_DECLARE(LastReportType).Default(TFileFilter::ffExcelSave);
  KIV_DECLARE(DefaultExcelExportFileW);
  KIV_DECLARE(DefaultExcelExportSheetName);
  KIV_DECLARE(ExportGroupsExpanded);
  KIV_DECLARE(ExportFontSize).Default(32);
  KIV_DECLARE(PDFEmbedFonts);
  KIV_DECLARE(OrientationLandscape);
  // The four pairs have the same type, a name and a pointer to an int32_t setter, which the braced
  // list needs to be usable in the loop. The setter is copied into the lambda by set = set, since
  // the table calls it long after the loop variable is gone. The getter returns 0 and the entry
  // exists to take in old values: an old margin goes to the setter and from there to the printer
  // medium.
  for (auto [name, set] : {std::pair{"PrintMarginLeft", &S::SetPrintMarginLeft}, std::pair{"PrintMarginTop", &S::SetPrintMarginTop},
                           std::pair{"PrintMarginRight", &S::SetPrintMarginRight},
                           std::pair{"PrintMarginBottom", &S::SetPrintMarginBottom}})
    if (pSelect(name))
      c.Property(
           name, [](S&) { return int32_t{0}; }, [set = set](S& o, int32_t v) { (o.*set)(v); })
          .template With<TKIVDeprecatedAttribute>();
  KIV_DECLARE(EmailTransportType);
  KIV_DECLARE(Mail);
  // The word template is required because the type of c depends on T; without it the compiler
  // would read the < after With as a comparison.
  KIV_DECLARE(CdoTransportSettings).template With<TKIVDeprecatedAttribute>();
  KIV_DECLARE(MailTransportSettings);
  KIV_DECLARE(UseSimpleMailBody);
  KIV_DECLARE(EmailIfResultsFound);
  // Scan, enumerators, cloud and index server.
  KIV_DECLARE(FollowReparsePoints);
  // The file holds the positive wording of the option, not the negative flag behind it, so a
  // stored true means that the flag is cleared.
  KIV_DECLARE(FollowLinkIfParentIsLink);
  KIV_DECLARE(FollowLinkIfAllSiblingsAreLinks);
  KIV_DECLARE(KeepLastAccessDate);
  KIV_DECLARE(TrackSharePointFileVersions);
  KIV_DECLARE(TraverseContainerFiles);
  KIV_DECLARE(PrefetchFiles);
  KIV_DECLARE(UnloadFiles);
  KIV_DECLARE_READONLY(EstimatedItemCount);
  // The table carries the timeout as a signed number, so the entry is written by hand with a cast
  // each way. 60000 passes through unchanged. A negative number in the file is not refused here:
  // -1 becomes 18446744073709551615, which is in effect no limit.
  if (pSelect("SSHTimeOut"))
    c.Property(
         "SSHTimeOut", [](S& o) { return static_cast<int64_t>(o.GetSSHTimeOut()); },
         [](S& o, int64_t v) { o.SetSSHTimeOut(static_cast<uint64_t>(v)); })
        .Default(60000);
  KIV_DECLARE(MaxThrottleWaitTime).Default(10);
  KIV_DECLARE(AuthTypesToTest);
  KIV_DECLARE(EnableMultitenantRegistration);
  KIV_DECLARE(SaveGoogleDriveToken);
  KIV_DECLARE(CustomAzureBlobEndpoint);
  KIV_DECLARE(DirectoryServerUri);
  KIV_DECLARE(DirectoryBaseDN);
  KIV_DECLARE(DirectoryTransport);
  KIV_DECLARE(DirectoryCAFile);
  KIV_DECLARE(DirectoryBindUser);
  // The field is read directly, as GetUserLogins returns only the dictionary interface and may be
  // overridden. The table needs the concrete class, whose overrides protect and open the
  // passwords. The lambda may touch the private field because it stands inside a member of the
  // class.
  if (pSelect("UserLogins"))
    c.ReadOnlyProperty("UserLogins", [](S& o) { return Ref<TUserLoginDictionary>(o.fUserLogins); });
  KIV_DECLARE(UseIndexServer);
  KIV_DECLARE(IndexServerName);
  KIV_DECLARE(IndexServerPort);
  KIV_DECLARE(IndexServerReachable);
  KIV_DECLARE(IndexServerAllowInsecureCertificates);
  KIV_DECLARE(IndexServerCertificateThumbprint);
  KIV_DECLARE(IndexServerRequestReadTimeout);
  KIV_DECLARE(IncludeHalvornPaths);
  KIV_DECLARE(ShowIFilterNotRegisteredWarning).Default(true);
  KIV_DECLARE(TextExtensions);
  // File operations, duplicates and program modes.
  KIV_DECLARE(SingleThreadedFileOperations);
  // A password inside a URL destination is stored enciphered.
  if (pSelect("LastUsedFileOperationOptions"))
    c.Property(
        "LastUsedFileOperationOptions", [](S& o) { return o.GetLastUsedFileOperationOptions().ToStoredForm(); },
        [](S& o, const TFileOperationOptions& v) {
          // The options in memory hold the plain form and the file holds the stored one, so both
          // lambdas have to convert. Declaring this option with KIV_DECLARE would skip the
          // conversion and write the password of a URL destination in readable form.
          o.SetLastUsedFileOperationOptions(TFileOperationOptions::FromStoredForm(v));
        });
  KIV_DECLARE(RenamingRules);
  KIV_DECLARE(EnableDragDrop);
  if (pSelect("CheckAllMatchingPatterns"))
    c.ReadOnlyProperty("CheckAllMatchingPatterns", &S::GetCheckAllMatchingPatterns)
        .template With<TKIVDeprecatedAttribute>();
  KIV_DECLARE(AutoCheckResults);
  KIV_DECLARE(SaveDuplicatesWithGroups);
  KIV_DECLARE(RestrictedMode);
  KIV_DECLARE(ReadOnlyMode).Default(false);
  KIV_DECLARE(DefaultValueAutomaticUpdates);
  // The setter is virtual, so entries read from the file take the same way as entries chosen by
  // the user, through the override of the window options if there is one.
  KIV_DECLARE(ContextMenuEntries);
  KIV_DECLARE(Windows11LegacyContextMenu).Default(false);
#undef KIV_DECLARE
#undef KIV_DECLARE_READONLY
}

} // namespace kiv
