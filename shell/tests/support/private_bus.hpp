/*
 * Runs a dbus-daemon for as long as the object lives and hands out named connections to it. The
 * constructor writes the configuration to a temporary folder, starts the daemon and reads the
 * address it prints; a failure on the way leaves the address empty, which ok() reports. Check ok()
 * before connecting.
 */
#pragma once
// A D-Bus daemon of the test's own, with no service files (nothing is started on demand):
// tests stand in for the desktop's services on it.

#include <QDBusConnection>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace qv::shell::testing {

// Applies to the start and again to each wait for output, so construction can take longer than
// this in total.
inline constexpr int kDaemonStartMs = 5000;

// Any connection may own any name, which lets a test claim a desktop service's well-known name.
// The daemon picks its own socket under /tmp.
inline constexpr const char* kBusConfig =
    "<!DOCTYPE busconfig PUBLIC\n"
    " \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
    "<busconfig>\n"
    "  <type>session</type>\n"
    "  <listen>unix:tmpdir=/tmp</listen>\n"
    "  <auth>EXTERNAL</auth>\n"
    "  <policy context=\"default\">\n"
    "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
    "    <allow eavesdrop=\"true\"/>\n"
    "    <allow own=\"*\"/>\n"
    "  </policy>\n"
    "</busconfig>\n";

class PrivateBus {
 public:
  PrivateBus() {
    if (!folder_.isValid()) return;
    QFile config(folder_.filePath("bus.conf"));
    if (!config.open(QIODevice::WriteOnly)) return;
    config.write(kBusConfig);
    config.close();
    daemon_.start("dbus-daemon",
                  {"--nofork", "--print-address=1", "--config-file=" + config.fileName()});
    if (!daemon_.waitForStarted(kDaemonStartMs)) return;
    // Waiting fails on a timeout or when the daemon exits, which ends the loop with no address.
    while (address_.isEmpty() && daemon_.waitForReadyRead(kDaemonStartMs)) {
      address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
  }
  ~PrivateBus() {
    daemon_.kill();
    daemon_.waitForFinished();
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  bool ok() const { return !address_.isEmpty(); }
  // Qt keeps the connection under this name for the whole process until disconnectFromBus is
  // called with it.
  QDBusConnection connect(const QString& name) const {
    return QDBusConnection::connectToBus(address_, name);
  }

 private:
  QTemporaryDir folder_;
  QProcess daemon_;
  QString address_;
};

}  // namespace qv::shell::testing
