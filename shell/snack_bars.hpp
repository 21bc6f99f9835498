#pragma once
// The snack bar at the bottom of the page: one at a time, a new one replaces the shown one at
// once. A plain message stays 4 s, an error 10 s; both carry a close button. Both are icon
// snack bars with the looks of their kind; a caller may give the icon, colours and time.

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QObject>
#include <QString>
#include <QTimer>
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
  // The glyph of the icon font; empty: the kind's own.
  Q_PROPERTY(QString icon READ icon NOTIFY changed)
  // Whether the caller gave the colours; else the view takes its kind's.
  Q_PROPERTY(bool hasForeground READ hasForeground NOTIFY changed)
  Q_PROPERTY(QColor foreground READ foreground NOTIFY changed)
  Q_PROPERTY(bool hasBackground READ hasBackground NOTIFY changed)
  Q_PROPERTY(QColor background READ background NOTIFY changed)
  // Grows with every snack bar shown, so a view can restart its entrance for a replacement.
  Q_PROPERTY(int serial READ serial NOTIFY changed)
 public:
  explicit SnackBarModel(std::unique_ptr<SnackTimer> timer = std::make_unique<QtSnackTimer>(),
                         QObject* parent = nullptr);

  bool visible() const { return visible_; }
  QString text() const { return text_; }
  bool error() const { return error_; }
  int durationMs() const { return durationMs_; }
  QString icon() const { return icon_; }
  bool hasForeground() const { return foreground_.isValid(); }
  QColor foreground() const { return foreground_; }
  bool hasBackground() const { return background_.isValid(); }
  QColor background() const { return background_; }
  int serial() const { return serial_; }

  Q_INVOKABLE void showMessage(const QString& text) { show(text, false); }
  Q_INVOKABLE void showError(const QString& text) { show(text, true); }
  void show(const QString& text, bool error);
  // A colour that is not valid (QML: undefined) and a duration of 0 or less take the
  // defaults of a plain message.
  Q_INVOKABLE void showIconSnack(const QString& text, const QString& icon,
                                 const QColor& foreground = {}, const QColor& background = {},
                                 int durationMs = 0);
  Q_INVOKABLE void close();

 Q_SIGNALS:
  void changed();

 private:
  std::unique_ptr<SnackTimer> timer_;
  bool visible_ = false;
  QString text_;
  void present(const QString& text, bool error, QString icon, QColor foreground, QColor background,
               int durationMs);

  bool error_ = false;
  QString icon_;
  QColor foreground_;
  QColor background_;
  int durationMs_ = kInfoSnackMs;
  int serial_ = 0;
};

}  // namespace qv::shell
