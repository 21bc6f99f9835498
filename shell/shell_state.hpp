#pragma once
// What the shell's own QML reads besides the mirrored core states: whether the registry is
// up (the home page may load), whether home start-up has finished, and the window brightness.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QVariantMap>

#include "shell/welcome/welcome_gate.hpp"

namespace qv::shell {

class ShellState : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
  Q_PROPERTY(bool initialised READ initialised NOTIFY initialisedChanged)
  Q_PROPERTY(QString brightness READ brightness NOTIFY brightnessChanged)
  // Whether a tray host shows the icon: without one, closing the window exits even with
  // "close_to_tray" on, and the setting can say why.
  Q_PROPERTY(bool trayAvailable READ trayAvailable NOTIFY trayAvailableChanged)
  Q_PROPERTY(qv::shell::WelcomeGate* welcome READ welcome CONSTANT)
 public:
  explicit ShellState(QObject* parent = nullptr);

  bool ready() const { return ready_; }
  bool initialised() const { return initialised_; }
  QString brightness() const { return brightness_; }
  bool trayAvailable() const { return trayAvailable_; }
  WelcomeGate* welcome() { return &welcome_; }

  void setReady();
  void setInitialised();
  void setBrightness(const QString& brightness);
  void setTrayAvailable(bool available);

  // What the window showed when it was given back in the tray: "tab" (its index) and "pages"
  // (the pages over the home page, bottom first, each a map with its "kind" and what it needs
  // to be made again, such as the "device" a browser shows). The objects a page hands over
  // are kept here until the next window takes the view, once.
  void keepView(QVariantMap view);
  Q_INVOKABLE QVariantMap takeSavedView();

 Q_SIGNALS:
  void readyChanged();
  void initialisedChanged();
  void brightnessChanged();
  void trayAvailableChanged();

 private:
  bool ready_ = false;
  bool initialised_ = false;
  QString brightness_ = QStringLiteral("light");
  bool trayAvailable_ = false;
  QVariantMap savedView_;
  WelcomeGate welcome_;
};

}  // namespace qv::shell
