#pragma once
// What the shell's own QML reads besides the mirrored core states: whether the registry is
// up (the home page may load), whether home start-up has finished, and the window brightness.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>

namespace qv::shell {

class ShellState : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
  Q_PROPERTY(bool initialised READ initialised NOTIFY initialisedChanged)
  Q_PROPERTY(QString brightness READ brightness NOTIFY brightnessChanged)
 public:
  explicit ShellState(QObject* parent = nullptr);

  bool ready() const { return ready_; }
  bool initialised() const { return initialised_; }
  QString brightness() const { return brightness_; }

  void setReady();
  void setInitialised();
  void setBrightness(const QString& brightness);

 signals:
  void readyChanged();
  void initialisedChanged();
  void brightnessChanged();

 private:
  bool ready_ = false;
  bool initialised_ = false;
  QString brightness_ = QStringLiteral("light");
};

}  // namespace qv::shell
