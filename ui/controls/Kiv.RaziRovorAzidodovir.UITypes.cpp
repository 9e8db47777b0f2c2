/*
 * Turns the style and touch-mode settings into the values in effect and puts the style on the
 * application. An Auto style is resolved by DesktopPrefersDark, which takes an injected query
 * first, then the portal's answer over D-Bus, then a desktop palette. Apply keeps the outcome in
 * gDarkActive and hands it to the palette. FollowDesktop stores a getter in gFollowedSetting, and
 * the follower object calls Apply with that getter's answer when the theme or a portal setting
 * changes.
 */
#include "ui/controls/Kiv.RaziRovorAzidodovir.UITypes.h"

#include "lib/core/Kiv.Exceptions.h"
#include "ui/controls/Kiv.UI.Application.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QEvent>
#include <QPalette>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>

#include <cstdlib>
#include <memory>

namespace kiv {

namespace {

// A function-local static is constructed on first use, so the query can be set or read whatever
// the order of static initialisation.
std::function<bool()>& DarkQuery() {
  static std::function<bool()> query;
  return query;
}

// The portal's colour scheme: 0 no preference, 1 dark, 2 light; -1 when nobody answers.
int PortalColorScheme() {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) return -1;
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                                     "org.freedesktop.portal.Settings", "Read");
  call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
  // Waits at most 300 ms for the reply. A timeout comes back as an error message, which the type
  // test below turns into -1.
  QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 300);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return -1;
  QVariant value = reply.arguments().front();
  // The answer is a variant in a variant.
  while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
    value = value.value<QDBusVariant>().variant();
  bool ok = false;
  const int scheme = static_cast<int>(value.toUInt(&ok));
  return ok ? scheme : -1;
}

bool gDarkActive = false;
std::function<TUIStyle()> gFollowedSetting;

// Re-applies the followed style when the desktop's theme or colour scheme changes.
class TDesktopFollower : public QObject {
public:
  TDesktopFollower() : QObject(qApp) {
    // A zero-length single shot fires once control is back in the event loop, so several
    // notifications arriving together restart it and end in one Apply, outside the handler that
    // reported them.
    fTimer.setSingleShot(true);
    fTimer.setInterval(0);
    QObject::connect(&fTimer, &QTimer::timeout, [] {
      if (gFollowedSetting) TUIStyleManager::Apply(gFollowedSetting());
    });
    // The signal is bound straight to the timer's start() and its arguments are not read, so a
    // change of any portal setting re-applies the style, not just one of the colour scheme.
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS"))
      QDBusConnection::sessionBus().connect("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                            "org.freedesktop.portal.Settings", "SettingChanged", &fTimer, SLOT(start()));
    qApp->installEventFilter(this);
  }
  bool eventFilter(QObject* pObject, QEvent* pEvent) override {
    // A filter on the application sees the events of its other objects too, hence the test for
    // qApp itself.
    if (pObject == qApp && pEvent->type() == QEvent::ThemeChange) fTimer.start();
    return false;
  }
  QTimer fTimer;
};

} // namespace

bool DesktopPrefersDark() {
  if (DarkQuery()) return DarkQuery()();
  const int scheme = PortalColorScheme();
  // Only 1 and 2 decide here. With 0 (no preference) or -1 (no answer) the palette is judged
  // instead.
  if (scheme == 1) return true;
  if (scheme == 2) return false;
  QPalette desktop = QApplication::style() ? QApplication::style()->standardPalette() : QApplication::palette();
  return TKivQtApplication::DesktopPrefersDark(desktop);
}

void SetDesktopDarkQuery(std::function<bool()> pQuery) { DarkQuery() = std::move(pQuery); }

TUIStyle GetEffectiveStyle(TUIStyle pStyle) {
  switch (pStyle) {
  case TUIStyle::Auto: return DesktopPrefersDark() ? TUIStyle::Dark : TUIStyle::Light;
  case TUIStyle::Light: return TUIStyle::Light;
  case TUIStyle::Dark: return TUIStyle::Dark;
  case TUIStyle::DarkDirectoryTree: return TUIStyle::DarkDirectoryTree;
  }
  throw EInvalidOperation("No effective style defined for this value.");
}

bool IsDark(TUIStyle pStyle) {
  switch (pStyle) {
  case TUIStyle::Dark:
  case TUIStyle::DarkDirectoryTree: return true;
  // The recursion ends after one step, since GetEffectiveStyle turns Auto into Dark or Light.
  case TUIStyle::Auto: return IsDark(GetEffectiveStyle(pStyle));
  default: return false;
  }
}

std::string GetStyleName(TUIStyle pStyle) {
  switch (pStyle) {
  case TUIStyle::Auto: return GetStyleName(GetEffectiveStyle(pStyle));
  case TUIStyle::Light: return "Windows";
  case TUIStyle::Dark: return "KivWindows11Dark";
  case TUIStyle::DarkDirectoryTree: return "KivWindows10DarkDirectoryTree";
  }
  throw EInvalidOperation("No stylename defined for this value.");
}

TTouchMode GetEffectiveMode(TTouchMode pMode) {
  switch (pMode) {
  case TTouchMode::tmAuto: return IsTabletMode() ? TTouchMode::tmTouch : TTouchMode::tmNormal;
  case TTouchMode::tmTouch: return TTouchMode::tmTouch;
  case TTouchMode::tmNormal: return TTouchMode::tmNormal;
  }
  throw EInvalidOperation("No effective mode defined for this value.");
}

int GetNodeHeight(TTouchMode pMode) {
  switch (pMode) {
  case TTouchMode::tmTouch: return 35;
  case TTouchMode::tmNormal: return 20;
  // With IsTabletMode returning false, tmAuto becomes tmNormal and its rows are 20 high.
  case TTouchMode::tmAuto: return GetNodeHeight(GetEffectiveMode(pMode));
  }
  throw EInvalidOperation("No node height defined for this TouchMode.");
}

bool IsTabletMode() { return false; }

void TUIStyleManager::Apply(TUIStyle pStyle) {
  // Fusion is created only when another style is active, so a repeated Apply changes the palette
  // alone.
  if (!QApplication::style() || QApplication::style()->name().compare("fusion", Qt::CaseInsensitive) != 0)
    QApplication::setStyle(QStyleFactory::create("Fusion"));
  gDarkActive = IsDark(GetEffectiveStyle(pStyle));
  TKivQtApplication::ApplyPalette(gDarkActive);
}

void TUIStyleManager::FollowDesktop(std::function<TUIStyle()> pStyleSetting) {
  // Owned by the application and gone with it.
  static QPointer<TDesktopFollower> follower;
  // The getter is replaced on each call, while one follower serves the application. Without an
  // application the getter is stored but no follower is made until a later call.
  gFollowedSetting = std::move(pStyleSetting);
  if (!follower && qApp) follower = new TDesktopFollower();
}

bool TUIStyleManager::IsDarkActive() { return gDarkActive; }

} // namespace kiv
