// The placement of base forms: stored in the options under the form's settings name with the
// normal size at 96 dpi, or as one binary registry value when no options exist.
#include "ui/controls/Kiv.UI.Form.h"

#include "lib/settings/Kiv.GlobalOptions.h"
#include "platform/registry/Kiv.Platform.Registry.h"
#include "ui/controls/Kiv.UI.Controls.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>

#include <cstring>
#include <mutex>

namespace kiv {

namespace {

// Saves, restores and corrects the position, size and window state of forms. Saving snapshots the
// form into a placement record and writes it to the options, or to the registry when there is no
// options instance; loading goes the opposite way and applies the record to the window. Before a
// form is placed, the stored placement is tried first, then centring, and finally the result is
// pushed into a monitor's work area. Monitors are identified by their index in the work area list,
// which a replaceable provider can supply under a shared lock.
std::mutex gWorkAreaLock;
TWorkAreaProvider gWorkAreaProvider;

// Saving and loading both ask this first, so a form with any other border style neither writes a
// placement nor reads one.
bool KeepsPlacement(TBorderStyle pStyle) {
  return pStyle == TBorderStyle::bsSingle || pStyle == TBorderStyle::bsSizeable ||
         pStyle == TBorderStyle::bsSizeToolWin;
}

// Copies the value in the machine's own byte order and moves the offset on. There is no bounds
// check: the caller must have sized the string for all the fields it puts.
template <class T>
void Put(std::string& pData, size_t& pOffset, T pValue) {
  std::memcpy(pData.data() + pOffset, &pValue, sizeof(T));
  pOffset += sizeof(T);
}

// The mirror of Put, equally unchecked, so the length of the data must be verified before the
// first call. Copying bytes also avoids reading through a possibly misaligned pointer.
template <class T>
void Take(const std::string& pData, size_t& pOffset, T& pValue) {
  std::memcpy(&pValue, pData.data() + pOffset, sizeof(T));
  pOffset += sizeof(T);
}

constexpr const char* PlacementKey = "WindowPlacement";

} // namespace

// The order of the fields is the stored format. FromBytes must take them in the same order, and a
// change to either makes values already in the registry unreadable or wrong.
std::string TWindowPlacement::ToBytes() const {
  std::string data(Size, '\0');
  size_t offset = 0;
  Put(data, offset, length);
  Put(data, offset, flags);
  Put(data, offset, showCmd);
  for (int32_t v : ptMinPosition) Put(data, offset, v);
  for (int32_t v : ptMaxPosition) Put(data, offset, v);
  for (int32_t v : rcNormalPosition) Put(data, offset, v);
  return data;
}

bool TWindowPlacement::FromBytes(const std::string& pData, TWindowPlacement& pPlacement) {
  if (pData.size() != Size) return false;
  // Filled locally and copied out only at the end, so the caller's placement stays untouched when
  // the data is rejected.
  TWindowPlacement p;
  size_t offset = 0;
  Take(pData, offset, p.length);
  Take(pData, offset, p.flags);
  Take(pData, offset, p.showCmd);
  for (int32_t& v : p.ptMinPosition) Take(pData, offset, v);
  for (int32_t& v : p.ptMaxPosition) Take(pData, offset, v);
  for (int32_t& v : p.rcNormalPosition) Take(pData, offset, v);
  // The record carries its own size as its first field; data of the right length that disagrees
  // with it is rejected too.
  if (p.length != Size) return false;
  pPlacement = p;
  return true;
}

std::vector<QRect> TFormScreens::WorkAreas() {
  {
    std::lock_guard lock(gWorkAreaLock);
    // The provider runs while the lock is held, so it must not call WorkAreas, MonitorOf or
    // SetWorkAreaProvider itself: the mutex is not recursive. An empty provider selects the real
    // screens.
    if (gWorkAreaProvider) return gWorkAreaProvider();
  }
  std::vector<QRect> areas;
  QScreen* primary = QGuiApplication::primaryScreen();
  // The primary screen goes first, so that index 0 means the primary monitor to PlaceOnScreen.
  if (primary) areas.push_back(primary->availableGeometry());
  for (QScreen* screen : QGuiApplication::screens())
    if (screen != primary) areas.push_back(screen->availableGeometry());
  return areas;
}

void TFormScreens::SetWorkAreaProvider(TWorkAreaProvider pProvider) {
  std::lock_guard lock(gWorkAreaLock);
  gWorkAreaProvider = std::move(pProvider);
}

// The area holding the centre wins; without one, the area with the largest overlap does, the
// earlier one on a tie. Bounds that touch no area give 0, and -1 is returned only when there are
// no areas.
int TFormScreens::MonitorOf(const QRect& pBounds) {
  std::vector<QRect> areas = WorkAreas();
  if (areas.empty()) return -1;
  QPoint centre = pBounds.center();
  for (size_t i = 0; i < areas.size(); ++i)
    if (areas[i].contains(centre)) return static_cast<int>(i);
  int best = 0;
  long long bestArea = 0;
  for (size_t i = 0; i < areas.size(); ++i) {
    QRect overlap = areas[i].intersected(pBounds);
    // Widened before multiplying so that large rectangles cannot overflow an int.
    long long area = overlap.isEmpty() ? 0 : static_cast<long long>(overlap.width()) * overlap.height();
    if (area > bestArea) {
      bestArea = area;
      best = static_cast<int>(i);
    }
  }
  return best;
}

TWindowPlacement TKIVForm::ReadCurrentPlacement() const {
  TWindowPlacement p;
  p.showCmd = isMinimized()   ? TWindowPlacement::SW_SHOWMINIMIZED
              : isMaximized() ? TWindowPlacement::SW_SHOWMAXIMIZED
                              : TWindowPlacement::SW_SHOWNORMAL;
  // While minimized or maximized, geometry() is not the size to return to, so the normal geometry
  // is preferred once Qt has a valid one.
  QRect r = (isMinimized() || isMaximized()) && normalGeometry().isValid() ? normalGeometry() : geometry();
  p.rcNormalPosition[0] = r.x();
  p.rcNormalPosition[1] = r.y();
  // Right and bottom are exclusive, unlike QRect::right(), which is one less: x 100 with width 800
  // gives 900, and ApplyPlacement gets the 800 back by subtraction.
  p.rcNormalPosition[2] = r.x() + r.width();
  p.rcNormalPosition[3] = r.y() + r.height();
  return p;
}

void TKIVForm::ApplyPlacement(const TWindowPlacement& pPlacement) {
  const int32_t* r = pPlacement.rcNormalPosition;
  // The minimized and maximized states are dropped before the geometry is set, so that the
  // rectangle becomes the normal one; the wanted state is added afterwards. Other state bits are
  // kept.
  Qt::WindowStates state = windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
  if (state != windowState()) setWindowState(state);
  setGeometry(QRect(r[0], r[1], r[2] - r[0], r[3] - r[1]));
  if (pPlacement.showCmd == TWindowPlacement::SW_SHOWMAXIMIZED) setWindowState(state | Qt::WindowMaximized);
  else if (pPlacement.showCmd == TWindowPlacement::SW_SHOWMINIMIZED) setWindowState(state | Qt::WindowMinimized);
}

bool TKIVForm::SaveWindowPlacement() {
  if (!KeepsPlacement(fBorderStyle)) return false;
  TWindowPlacement p = ReadCurrentPlacement();
  // A window closed while minimized opens normally.
  if (p.showCmd == TWindowPlacement::SW_SHOWMINIMIZED) p.showCmd = TWindowPlacement::SW_SHOWNORMAL;
  std::string prefix = GetSettingsName() + PlacementKey;
  if (Ref<TKivGlobalOptions> options = TKivGlobalOptions::Instance()) {
    // When the options are not to be saved, nothing is written, yet the result is still true.
    if (!TKivGlobalOptions::CheckIfOptionsShouldBySaved()) return true;
    int32_t* r = p.rcNormalPosition;
    // Only the width and height are converted to 96 dpi; left and top stay as they are. At 150 %,
    // a form at x 100 that is 1200 wide is stored with right 100 + 800 = 900.
    r[2] = r[0] + TControlHelper::UnscaleValue(this, r[2] - r[0]);
    r[3] = r[1] + TControlHelper::UnscaleValue(this, r[3] - r[1]);
    options->WriteInteger(prefix + ".length", static_cast<int32_t>(p.length));
    options->WriteInteger(prefix + ".flags", static_cast<int32_t>(p.flags));
    options->WriteInteger(prefix + ".showCmd", static_cast<int32_t>(p.showCmd));
    options->WritePoint(prefix + ".ptMinPosition", {p.ptMinPosition[0], p.ptMinPosition[1]});
    options->WritePoint(prefix + ".ptMaxPosition", {p.ptMaxPosition[0], p.ptMaxPosition[1]});
    options->WriteRect(prefix + ".rcNormalPosition", {r[0], r[1], r[2], r[3]});
    return true;
  }
  try {
    // The registry value keeps the size in current pixels, without the conversion used for the
    // options; loading accordingly applies no scaling to it.
    TRegistry registry;
    if (!registry.OpenKey("\\" + TKivGlobalOptions::DefaultRegPath(), true)) return false;
    registry.WriteBinaryData(prefix, p.ToBytes());
    return true;
  } catch (const ERegistryException&) {
    return false;
  }
}

bool TKIVForm::LoadWindowPlacement() {
  if (!KeepsPlacement(fBorderStyle)) return false;
  // Centred forms ignore a stored placement, although SaveWindowPlacement still writes one for
  // them.
  if (fPosition == TFormPosition::poScreenCenter || fPosition == TFormPosition::poMainFormCenter) return false;
  TWindowPlacement p = ReadCurrentPlacement();
  std::string prefix = GetSettingsName() + PlacementKey;
  bool found = false;
  Ref<TKivGlobalOptions> options = TKivGlobalOptions::Instance();
  // A length of -1 stands for "not stored". Then the registry is tried, even though the options
  // exist.
  if (options && options->ReadInteger(prefix + ".length", -1) != -1) {
    p.length = static_cast<uint32_t>(options->ReadInteger(prefix + ".length", static_cast<int32_t>(p.length)));
    p.flags = static_cast<uint32_t>(options->ReadInteger(prefix + ".flags", static_cast<int32_t>(p.flags)));
    p.showCmd = static_cast<uint32_t>(options->ReadInteger(prefix + ".showCmd", static_cast<int32_t>(p.showCmd)));
    auto minPos = options->ReadPoint(prefix + ".ptMinPosition", {p.ptMinPosition[0], p.ptMinPosition[1]});
    auto maxPos = options->ReadPoint(prefix + ".ptMaxPosition", {p.ptMaxPosition[0], p.ptMaxPosition[1]});
    int32_t* r = p.rcNormalPosition;
    auto rect = options->ReadRect(prefix + ".rcNormalPosition", {r[0], r[1], r[2], r[3]});
    p.ptMinPosition[0] = minPos.X;
    p.ptMinPosition[1] = minPos.Y;
    p.ptMaxPosition[0] = maxPos.X;
    p.ptMaxPosition[1] = maxPos.Y;
    r[0] = rect.Left;
    r[1] = rect.Top;
    // Undoes the conversion made on saving with the form's present scale, so a form stored on one
    // scale opens at a matching size on another.
    r[2] = rect.Left + TControlHelper::ScaleValue(this, rect.Right - rect.Left);
    r[3] = rect.Top + TControlHelper::ScaleValue(this, rect.Bottom - rect.Top);
    found = true;
  } else {
    TRegistry registry(KEY_READ);
    TRegistryValue value;
    // Only the exact structure is accepted; any other value is ignored.
    found = registry.OpenKeyReadOnly("\\" + TKivGlobalOptions::DefaultRegPath()) &&
            registry.ReadValue(prefix, value) && value.DataType == TRegDataType::rdBinary &&
            TWindowPlacement::FromBytes(value.Data, p);
  }
  if (!found) return false;
  ApplyPlacement(p);
  return true;
}

namespace {

// The frame a window manager draws around the form: measured once it is shown, else allowed for.
QMargins FrameMarginsOf(const QWidget& pForm) {
  // Without a frame the client area may fill the whole work area.
  if (pForm.windowFlags() & Qt::FramelessWindowHint) return {};
  const QRect frame = pForm.frameGeometry(), client = pForm.geometry();
  if (pForm.isVisible() && frame != client)
    return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                    frame.bottom() - client.bottom());
  const QString platform = QGuiApplication::platformName();
  // A visible form whose frame equals its client area really has no frame, and the offscreen and
  // minimal platforms draw none. Only a form not yet shown elsewhere gets the estimate below.
  if (pForm.isVisible() || platform == "offscreen" || platform == "minimal") return {};
  const int border = TControlHelper::ScaleValue(&pForm, 4);
  return QMargins(border, TControlHelper::ScaleValue(&pForm, 30), border, border);
}

} // namespace

// Chooses a monitor, restores or centres the form, then fits it. The chosen monitor also holds for
// a restored form, so one stored on another monitor is moved to that of the main form, or to the
// first one with dmPrimary.
void TKIVForm::PlaceOnScreen() {
  int monitor = -1;
  std::vector<QRect> areas = TFormScreens::WorkAreas();
  TKIVForm* mainForm = MainForm();
  if (fDefaultMonitor == TDefaultMonitor::dmPrimary && !areas.empty()) monitor = 0;
  else if (mainForm && mainForm != this) monitor = TFormScreens::MonitorOf(mainForm->geometry());
  const bool restored = fPreserveFormSettings && LoadWindowPlacement();
  // Centred forms are centred every time they are shown.
  if (fPosition == TFormPosition::poMainFormCenter && mainForm && mainForm != this) {
    QRect g = geometry();
    g.moveCenter(mainForm->geometry().center());
    setGeometry(g);
  } else if ((fPosition == TFormPosition::poScreenCenter || fPosition == TFormPosition::poMainFormCenter) &&
             !areas.empty()) {
    // Also reached by poMainFormCenter when there is no main form or this form is the main one.
    // Without a chosen monitor the first area is used.
    QRect g = geometry();
    g.moveCenter(areas[monitor >= 0 ? static_cast<size_t>(monitor) : 0].center());
    setGeometry(g);
  } else if (!restored && !testAttribute(Qt::WA_Moved)) {
    // A form that has no place of its own yet opens over its owner, else in the middle of the
    // screen, not in the screen's corner.
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    QRect g = geometry();
    if (owner && owner != this && owner->isVisible())
      g.moveCenter(owner->geometry().center());
    else if (!areas.empty())
      g.moveCenter(areas[monitor >= 0 ? static_cast<size_t>(monitor) : 0].center());
    else
      return;
    setGeometry(g);
  }
  FitIntoWorkArea(monitor);
}

// Expects the index of a work area; one out of range, such as -1, makes the form stay on the
// monitor it mostly occupies.
void TKIVForm::FitIntoWorkArea(int pMonitor) {
  // A maximized or minimized window belongs to the window manager; its normal rectangle is kept.
  if (isMaximized() || isMinimized() || windowState() & (Qt::WindowMaximized | Qt::WindowMinimized)) return;
  std::vector<QRect> areas = TFormScreens::WorkAreas();
  if (areas.empty()) return;
  QRect bounds = geometry();
  int index = pMonitor >= 0 && pMonitor < static_cast<int>(areas.size()) ? pMonitor : TFormScreens::MonitorOf(bounds);
  // The frame the window manager draws must fit too: the client keeps inside the area less it.
  const QMargins frame = FrameMarginsOf(*this);
  const QRect w = areas[static_cast<size_t>(index)].marginsRemoved(frame);
  int left = bounds.x(), top = bounds.y(), width = bounds.width(), height = bounds.height();
  int workRight = w.x() + w.width(), workBottom = w.y() + w.height();
  // The right edge is corrected before the left, so the left edge wins when the form is too wide.
  // In an area from 0 to 1920, a form at 100 with width 2000 moves to -80, then to 0, and is cut
  // to 1920. The vertical steps work alike.
  if (left + width > workRight) left = workRight - width;
  if (left < w.x()) left = w.x();
  if (w.width() < width) width = w.width();
  if (top + height > workBottom) top = workBottom - height;
  if (top < w.y()) top = w.y();
  if (w.height() < height) height = w.height();
  setGeometry(left, top, width, height);
}

} // namespace kiv
