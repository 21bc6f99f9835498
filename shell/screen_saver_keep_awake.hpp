#pragma once
// The keep-awake lock of freedesktop desktops: Inhibit and UnInhibit of
// org.freedesktop.ScreenSaver on the session bus, behind the application-wide count of
// platform/keep_awake. Where no bus or no screen saver answers, it does nothing and says so
// once in a debug line.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>

#include "platform/keep_awake/keep_awake.hpp"

namespace qv::shell {

inline constexpr const char* kScreenSaverService = "org.freedesktop.ScreenSaver";
inline constexpr const char* kScreenSaverPath = "/org/freedesktop/ScreenSaver";
inline constexpr const char* kScreenSaverInterface = "org.freedesktop.ScreenSaver";
inline constexpr const char* kInhibitApplication = "Quorvane";
inline constexpr const char* kInhibitReason = "Transferring files";

// Lives on the GUI thread and keeps the cookie of the held inhibition. Calls are
// asynchronous: a switch off that arrives before the cookie releases it when it comes.
class ScreenSaverInhibitor : public QObject {
  Q_OBJECT
 public:
  explicit ScreenSaverInhibitor(QDBusConnection bus, QObject* parent = nullptr);
  ~ScreenSaverInhibitor() override;

  void setWanted(bool on);
  bool held() const { return cookie_.has_value(); }

 private:
  void sync();
  void reportUnavailable(const QString& why);

  QDBusConnection bus_;
  bool wanted_ = false;
  bool pending_ = false;
  bool reported_ = false;
  std::optional<std::uint32_t> cookie_;
};

// The backend handed to `KeepAwake`. Make it on the GUI thread; `setAwake` may be called
// from any thread and is carried out on the GUI thread.
class ScreenSaverKeepAwakeBackend : public KeepAwakeBackend {
 public:
  explicit ScreenSaverKeepAwakeBackend(QDBusConnection bus = QDBusConnection::sessionBus());
  ~ScreenSaverKeepAwakeBackend() override;
  ScreenSaverKeepAwakeBackend(const ScreenSaverKeepAwakeBackend&) = delete;
  ScreenSaverKeepAwakeBackend& operator=(const ScreenSaverKeepAwakeBackend&) = delete;

  void setAwake(bool on) override;
  ScreenSaverInhibitor* inhibitor() const { return inhibitor_; }

 private:
  ScreenSaverInhibitor* inhibitor_;
};

}  // namespace qv::shell
