#pragma once
// What the shell's own QML reads besides the mirrored core states: whether the registry is
// up (the home page may load), the window brightness, and the snack bar shown.

#include <QObject>
#include <QString>
#include <QTimer>

namespace qv::shell {

inline constexpr int kInfoSnackMs = 4000;
inline constexpr int kErrorSnackMs = 10000;

class ShellState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
  Q_PROPERTY(bool initialised READ initialised NOTIFY initialisedChanged)
  Q_PROPERTY(QString brightness READ brightness NOTIFY brightnessChanged)
  Q_PROPERTY(QString snackText READ snackText NOTIFY snackChanged)
  Q_PROPERTY(bool snackIsError READ snackIsError NOTIFY snackChanged)
 public:
  explicit ShellState(QObject* parent = nullptr);

  bool ready() const { return ready_; }
  bool initialised() const { return initialised_; }
  QString brightness() const { return brightness_; }
  QString snackText() const { return snackText_; }
  bool snackIsError() const { return snackIsError_; }

  void setReady();
  void setInitialised();
  void setBrightness(const QString& brightness);
  // A new snack bar replaces the shown one at once.
  void showSnack(const QString& text, bool error);
  Q_INVOKABLE void closeSnack();

 signals:
  void readyChanged();
  void initialisedChanged();
  void brightnessChanged();
  void snackChanged();

 private:
  bool ready_ = false;
  bool initialised_ = false;
  QString brightness_ = QStringLiteral("light");
  QString snackText_;
  bool snackIsError_ = false;
  QTimer snackTimer_;
};

}  // namespace qv::shell
