#pragma once
// The desktop's accent colour, which "dynamic colour" follows: the freedesktop portal's
// `org.freedesktop.appearance` `accent-color` where the desktop offers one (asked with
// ReadOne, or Read on portals older than it, and followed through SettingChanged); else the
// highlight colour of the platform theme when one is loaded; else none, and the themes take
// the default accent. Lives on the GUI thread.

#include <QColor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>

namespace qv::shell {

// Opaque colours as 0xAARRGGBB.
using Argb = std::uint32_t;

// An `accent-color` value of the portal: (ddd) of red, green and blue from 0 to 1 (unwrapped
// from the variants around it). Any channel outside 0..1, or another type, means the desktop
// has set none.
std::optional<Argb> portalAccentColor(const QVariant& value);

// The application palette's highlight when a platform theme gave it; Qt's own fallback
// palette (no platform theme, or one without colours) counts as none.
std::optional<Argb> platformThemeHighlight();

class DesktopAccentWatch : public QObject {
  Q_OBJECT
 public:
  using Highlight = std::function<std::optional<Argb>()>;
  // `changed` gets every new accent (none included), first once the portal has answered.
  DesktopAccentWatch(std::function<void(std::optional<Argb>)> changed, QObject* parent,
                     Highlight highlight = platformThemeHighlight);
  ~DesktopAccentWatch() override;

  // Asks the portal on `bus` and follows its changes; without a bus or a portal the platform
  // theme's highlight alone is used.
  void start(QDBusConnection bus = QDBusConnection::sessionBus());
  std::optional<Argb> accent() const { return portal_ ? portal_ : highlight_(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private Q_SLOTS:
  void settingChanged(const QDBusMessage& message);

 private:
  void ask(QDBusConnection bus, bool oldPortal);
  void publish();

  std::function<void(std::optional<Argb>)> changed_;
  Highlight highlight_;
  std::optional<Argb> portal_;
  std::optional<std::optional<Argb>> told_;
};

}  // namespace qv::shell
