/*
 * Works out one accent from two sources and tells a callback when the result changes. `start`
 * subscribes to the portal's setting signal and then asks for the current value; the reply and
 * later signals go through portalAccentColor into `portal_`, which outranks the platform
 * highlight. Palette changes of the application arrive through an event filter. These paths end in
 * `publish`, which compares with the last value told and drops repeats.
 */
#include "shell/desktop_accent.hpp"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <cmath>

namespace qv::shell {
namespace {

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kAccentKey = "accent-color";
// Qt's own highlight when no platform theme gives a palette (its built-in light palette).
constexpr QRgb kQtFallbackHighlight = 0xFF308CC6;
// Nested variants deeper than this are not an accent (Read wraps the value in one more).
constexpr int kMaxVariantDepth = 4;

// Takes off one wrapper a pass, whether Qt has decoded it as QDBusVariant or left it as an unread
// QDBusArgument. A value wrapped twice needs two passes and stops at the third; with more than
// four wrappers one remains, and portalAccentColor rejects it.
QVariant unwrapped(QVariant value) {
  for (int depth = 0; depth < kMaxVariantDepth; ++depth) {
    if (value.metaType() == QMetaType::fromType<QDBusVariant>()) {
      value = value.value<QDBusVariant>().variant();
      continue;
    }
    if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
      const auto argument = value.value<QDBusArgument>();
      if (argument.currentType() == QDBusArgument::VariantType) {
        QDBusVariant inner;
        argument >> inner;
        value = inner.variant();
        continue;
      }
    }
    break;
  }
  return value;
}

std::uint32_t channel(double value) {
  // Rounds to the nearest step: 0.5 * 255 = 127.5 gives 128. The caller has checked the range, so
  // the result fits in 8 bits.
  return static_cast<std::uint32_t>(std::lround(value * 255.0));
}

}  // namespace

std::optional<Argb> portalAccentColor(const QVariant& value) {
  const QVariant inner = unwrapped(value);
  if (inner.metaType() != QMetaType::fromType<QDBusArgument>()) return std::nullopt;
  const auto argument = inner.value<QDBusArgument>();
  if (argument.currentType() != QDBusArgument::StructureType ||
      argument.currentSignature() != QStringLiteral("(ddd)")) {
    return std::nullopt;
  }
  double red = -1;
  double green = -1;
  double blue = -1;
  argument.beginStructure();
  argument >> red >> green >> blue;
  argument.endStructure();
  for (double c : {red, green, blue}) {
    // Written as a negation so that NaN, for which both comparisons are false, is rejected too.
    if (!(c >= 0.0 && c <= 1.0)) return std::nullopt;
  }
  // Red 1, green 0.5 and blue 0 become 255, 128 and 0, so the result is 0xFFFF8000.
  return 0xFF000000u | channel(red) << 16 | channel(green) << 8 | channel(blue);
}

std::optional<Argb> platformThemeHighlight() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return std::nullopt;
  const QRgb highlight = QGuiApplication::palette().color(QPalette::Highlight).rgba();
  if (highlight == kQtFallbackHighlight) return std::nullopt;
  return static_cast<Argb>(highlight);
}

DesktopAccentWatch::DesktopAccentWatch(std::function<void(std::optional<Argb>)> changed,
                                       QObject* parent, Highlight highlight)
    : QObject(parent), changed_(std::move(changed)), highlight_(std::move(highlight)) {
  // The platform theme tells of a new highlight by a new application palette.
  if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
}

DesktopAccentWatch::~DesktopAccentWatch() {
  if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

void DesktopAccentWatch::start(QDBusConnection bus) {
  if (!bus.isConnected()) {
    publish();
    return;
  }
  // The whole message: its value is a variant of any type, which a typed slot cannot take.
  bus.connect(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
              QString::fromLatin1(kSettingsInterface), QStringLiteral("SettingChanged"), this,
              SLOT(settingChanged(QDBusMessage)));
  // Asked after subscribing, so a change made while the reply is under way still arrives as a
  // signal.
  ask(bus, false);
}

void DesktopAccentWatch::ask(QDBusConnection bus, bool oldPortal) {
  auto message = QDBusMessage::createMethodCall(
      QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
      QString::fromLatin1(kSettingsInterface),
      oldPortal ? QStringLiteral("Read") : QStringLiteral("ReadOne"));
  message << QString::fromLatin1(kAppearance) << QString::fromLatin1(kAccentKey);
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, bus, oldPortal](QDBusPendingCallWatcher* call) {
            call->deleteLater();
            const QDBusMessage reply = call->reply();
            // A portal older than ReadOne answers that it has no such method.
            if (reply.type() == QDBusMessage::ErrorMessage && !oldPortal &&
                reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod")) {
              ask(bus, true);
              return;
            }
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
              portal_ = portalAccentColor(reply.arguments().constFirst());
            }
            // Any other error leaves `portal_` as it was and still publishes, so the callback
            // hears the highlight when no portal answers.
            publish();
          });
}

void DesktopAccentWatch::settingChanged(const QDBusMessage& message) {
  const QVariantList arguments = message.arguments();
  if (arguments.size() != 3 || arguments[0].toString() != QLatin1String(kAppearance) ||
      arguments[1].toString() != QLatin1String(kAccentKey)) {
    return;
  }
  portal_ = portalAccentColor(arguments[2]);
  publish();
}

// Palette changes count only after the first publish, so the callback is not given the highlight
// while the portal's answer is awaited. The event itself is always passed on.
bool DesktopAccentWatch::eventFilter(QObject* watched, QEvent* event) {
  if (watched == QCoreApplication::instance() &&
      event->type() == QEvent::ApplicationPaletteChange && told_) {
    publish();
  }
  return QObject::eventFilter(watched, event);
}

void DesktopAccentWatch::publish() {
  const std::optional<Argb> now = accent();
  // The outer optional is empty until something was told, the inner one when there was no accent;
  // a first result of none is therefore still reported.
  if (told_ && *told_ == now) return;
  // Stored before the callback, so a publish that the callback sets off compares with the new
  // value.
  told_ = now;
  if (changed_) changed_(now);
}

}  // namespace qv::shell
