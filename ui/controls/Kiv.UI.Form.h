// The base of every window and dialog: its form assistant takes part in showing, closing,
// destruction, shortcuts and mouse buttons; its placement is restored when it is shown and saved
// when it closes (per form, in 96-dpi units, kept inside a visible work area); help requests end
// in the form that handles the application's help.
#pragma once

#include "lib/core/Kiv.Core.h"

#include <QDialog>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QRect;

namespace kiv {

class IFormAssistant;
enum class TUpdateLevel : uint8_t;

enum class TBorderStyle : uint8_t { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum class TFormPosition : uint8_t {
  poDesigned,
  poDefault,
  poDefaultPosOnly,
  poDefaultSizeOnly,
  poScreenCenter,
  poDesktopCenter,
  poMainFormCenter,
  poOwnerFormCenter
};
enum class TDefaultMonitor : uint8_t { dmDesktop, dmPrimary, dmMainForm, dmActiveForm };
enum class TWindowState : uint8_t { wsNormal, wsMinimized, wsMaximized };
enum class TCloseAction : uint8_t { caNone, caHide, caFree, caMinimize };

// The stored placement, laid out as 44 bytes: length, flags, show command, minimized and
// maximized positions and the normal rectangle (right and bottom outside).
struct TWindowPlacement {
  static constexpr uint32_t Size = 44;
  static constexpr uint32_t SW_SHOWNORMAL = 1;
  static constexpr uint32_t SW_SHOWMINIMIZED = 2;
  static constexpr uint32_t SW_SHOWMAXIMIZED = 3;
  uint32_t length = Size;
  uint32_t flags = 0;
  uint32_t showCmd = SW_SHOWNORMAL;
  int32_t ptMinPosition[2] = {-1, -1};
  int32_t ptMaxPosition[2] = {-1, -1};
  int32_t rcNormalPosition[4] = {0, 0, 0, 0};

  std::string ToBytes() const;
  // False unless the data are exactly the 44 bytes.
  static bool FromBytes(const std::string& pData, TWindowPlacement& pPlacement);
};

// The work areas of the monitors, the primary one first; tests put their own monitors in place
// (an empty provider restores the screens Qt reports).
using TWorkAreaProvider = std::function<std::vector<QRect>()>;
class TFormScreens {
public:
  TFormScreens() = delete;
  static std::vector<QRect> WorkAreas();
  static void SetWorkAreaProvider(TWorkAreaProvider pProvider);
  // The index of the monitor that holds the rectangle's centre, else of the one it overlaps
  // most, else the primary (0); -1 without any monitor.
  static int MonitorOf(const QRect& pBounds);
};

using TStatusUpdateEvent =
    std::function<void(QObject* Sender, TUpdateLevel pUpdateLevel, const std::string& pHintText)>;
using TFormNotifyEvent = std::function<void(QObject* Sender)>;
using TWindowStateEvent = std::function<void(TWindowState pState)>;
using TCloseQueryEvent = std::function<bool()>;
using TCloseEvent = std::function<void(TCloseAction& pAction)>;

// Help commands.
constexpr uint32_t HELP_CONTEXT = 1;
constexpr uint32_t HELP_CONTEXTPOPUP = 8;
constexpr uint32_t HH_HELP_CONTEXT = 15;
constexpr uint32_t HELP_COMMAND = 258;
constexpr uint32_t HELP_PARTIALKEY = 261;

class TKIVForm : public QDialog {
public:
  explicit TKIVForm(QWidget* pOwner = nullptr);
  ~TKIVForm() override;

  // The application's main form; null until one is set.
  static TKIVForm* MainForm();
  static void SetMainForm(TKIVForm* pForm);

  IFormAssistant& GetFormAssistant();

  bool GetPreserveFormSettings() const { return fPreserveFormSettings; }
  void SetPreserveFormSettings(bool pValue) { fPreserveFormSettings = pValue; }
  TBorderStyle GetBorderStyle() const { return fBorderStyle; }
  void SetBorderStyle(TBorderStyle pValue);
  TFormPosition GetPosition() const { return fPosition; }
  void SetPosition(TFormPosition pValue) { fPosition = pValue; }
  TDefaultMonitor GetDefaultMonitor() const { return fDefaultMonitor; }
  void SetDefaultMonitor(TDefaultMonitor pValue) { fDefaultMonitor = pValue; }
  TWindowState GetWindowState() const;

  TStatusUpdateEvent OnStatusUpdate;
  TFormNotifyEvent OnWindowMove;
  TWindowStateEvent OnWindowStateChange;
  TCloseQueryEvent OnCloseQuery;
  TCloseEvent OnClose;
  TFormNotifyEvent OnShow;

  virtual void DoStatusUpdate(TUpdateLevel pUpdateLevel, const std::string& pHintText);
  // Chooses the monitor, restores the saved placement and keeps the form inside the work area.
  virtual void PlaceOnScreen();
  // Re-translates the texts the form builds itself.
  virtual void LocalizationChanged(void* pSender, const std::string& pLanguage);
  // The form's settings are stored under this name: its object name.
  virtual std::string GetSettingsName() const;
  virtual void OpenConfigFile();
  // Shows the help for the sender (its help context or keyword, else that of its parents).
  virtual void ShowHelp(QObject* pSender);

  // Shows the form modally and returns its modal result.
  int ShowModal();
  // Asks the assistant and the form's close query whether the form may close.
  bool CloseQuery();
  // Runs the close sequence (close query, placement, close handlers); false when it stays open.
  bool CloseForm();
  // The form gets no taskbar button.
  void HideFormTaskbarButton();
  // The text (else the product name), " (Administrator)" for an elevated process, and the
  // version with its outdated marker when the update check found a newer version.
  void UpdateCaption(const std::string& pText);

  bool SaveWindowPlacement();
  bool LoadWindowPlacement();
  // Pulls the form into the monitor's work area (the form's own monitor for -1).
  void FitIntoWorkArea(int pMonitor = -1);

  // The application's help handler: the request is served by the help sources beside the program
  // or the online manual; the result tells whether it was handled.
  bool HandleHelpCommand(uint32_t pCommand, int64_t pContext, const std::string& pTopic, bool& pCallHelp);

  // Help context and keyword of any object (widgets, actions, menus) as dynamic properties.
  static void SetHelpContext(QObject* pObject, int pContext);
  static int GetHelpContext(const QObject* pObject);
  static void SetHelpKeyword(QObject* pObject, const std::string& pKeyword);
  static std::string GetHelpKeyword(const QObject* pObject);

  void done(int pResult) override;
  void setVisible(bool pVisible) override;

protected:
  bool event(QEvent* pEvent) override;
  void closeEvent(QCloseEvent* pEvent) override;
  void keyPressEvent(QKeyEvent* pEvent) override;
  void moveEvent(QMoveEvent* pEvent) override;
  void resizeEvent(QResizeEvent* pEvent) override;
  void changeEvent(QEvent* pEvent) override;
  // The form's own close query and close (the events); the assistant wraps them.
  virtual bool InheritedCloseQuery();
  virtual void InheritedDoClose(TCloseAction& pAction);
  // Showing: placement, the assistant and the show event.
  virtual void DoShow();
  virtual void DoClose(TCloseAction& pAction);

private:
  TWindowPlacement ReadCurrentPlacement() const;
  void ApplyPlacement(const TWindowPlacement& pPlacement);
  void ApplyWindowFlags();

  Ref<IFormAssistant> fFormAssistant;
  bool fPreserveFormSettings = true;
  bool fClosing = false;
  TBorderStyle fBorderStyle = TBorderStyle::bsSizeable;
  TFormPosition fPosition = TFormPosition::poDesigned;
  TDefaultMonitor fDefaultMonitor = TDefaultMonitor::dmActiveForm;
  int fLanguageToken = 0;
};

// A base form whose lifetime follows interface references: the last release destroys it.
class TKivFormRefCounted : public TKIVForm, public virtual IInterface {
public:
  explicit TKivFormRefCounted(QWidget* pOwner = nullptr) : TKIVForm(pOwner) {}
  int32_t _AddRef() noexcept override;
  int32_t _Release() noexcept override;
  int32_t RefCount() const noexcept { return fRefCount.load(); }

private:
  std::atomic<int32_t> fRefCount{0};
};

} // namespace kiv
