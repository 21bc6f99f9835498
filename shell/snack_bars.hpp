#pragma once
// The snack bar at the bottom of the page: one at a time, a new one replaces the shown one at
// once. A plain message stays 4 s, an error 10 s; both carry a close button.

#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>

namespace qv::shell {

inline constexpr int kInfoSnackMs = 4000;
inline constexpr int kErrorSnackMs = 10000;

// When a shown snack bar hides itself; tests give a clock of their own.
class SnackTimer {
 public:
  virtual ~SnackTimer() = default;
  virtual void start(int ms, std::function<void()> fire) = 0;
  virtual void stop() = 0;
};

class QtSnackTimer : public SnackTimer {
 public:
  QtSnackTimer();
  void start(int ms, std::function<void()> fire) override;
  void stop() override;

 private:
  QTimer timer_;
  std::function<void()> fire_;
};

class SnackBarModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The application's snack bars are App.snacks")
  Q_PROPERTY(bool visible READ visible NOTIFY changed)
  Q_PROPERTY(QString text READ text NOTIFY changed)
  Q_PROPERTY(bool error READ error NOTIFY changed)
  Q_PROPERTY(int durationMs READ durationMs NOTIFY changed)
  // Grows with every snack bar shown, so a view can restart its entrance for a replacement.
  Q_PROPERTY(int serial READ serial NOTIFY changed)
 public:
  explicit SnackBarModel(std::unique_ptr<SnackTimer> timer = std::make_unique<QtSnackTimer>(),
                         QObject* parent = nullptr);

  bool visible() const { return visible_; }
  QString text() const { return text_; }
  bool error() const { return error_; }
  int durationMs() const { return error_ ? kErrorSnackMs : kInfoSnackMs; }
  int serial() const { return serial_; }

  Q_INVOKABLE void showMessage(const QString& text) { show(text, false); }
  Q_INVOKABLE void showError(const QString& text) { show(text, true); }
  void show(const QString& text, bool error);
  Q_INVOKABLE void close();

 signals:
  void changed();

 private:
  std::unique_ptr<SnackTimer> timer_;
  bool visible_ = false;
  QString text_;
  bool error_ = false;
  int serial_ = 0;
};

}  // namespace qv::shell
