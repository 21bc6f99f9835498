// A bare Qt Quick window with the program's style and one label: what any Qt Quick program of
// this size pays before its first frame and holds while it idles, shown and hidden. Closing
// its window hides it, as the program's close to the tray does. The start-up bench measures
// it beside quorvane.
//
// With "--release-on-hide" a close also destroys the window and the whole QML engine and gives
// the freed heap back, as the program does when it goes to the tray: what it holds then is what
// Qt itself keeps once it has shown a window (the floor of a hidden program).

#include <QEvent>
#include <QGuiApplication>
#include <QPixmapCache>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <cstring>
#include <memory>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

constexpr const char* kScene = R"(
import QtQuick
import QtQuick.Controls
ApplicationWindow {
    visible: true
    title: "Reference"
    onClosing: close => { close.accepted = false; hide() }
    width: 500
    height: 600
    Label { anchors.centerIn: parent; text: "Browse"; font.pixelSize: 22 }
}
)";

// Ends the window and its engine once the window has been closed (and hidden).
class ReleaseOnHide : public QObject {
 public:
  explicit ReleaseOnHide(std::unique_ptr<QQmlApplicationEngine>& engine) : engine_(engine) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Close) {
      // After the close has been handled: the engine must not end inside its own handler.
      QTimer::singleShot(0, this, [this] { release(); });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void release() {
    engine_.reset();
    QPixmapCache::clear();
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
  }

  std::unique_ptr<QQmlApplicationEngine>& engine_;
};

}  // namespace

int main(int argc, char** argv) {
  bool releaseOnHide = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--release-on-hide") == 0) releaseOnHide = true;
  }
  QGuiApplication app(argc, argv);
  QGuiApplication::setQuitOnLastWindowClosed(false);
  QQuickStyle::setStyle(QStringLiteral("Material"));
  auto engine = std::make_unique<QQmlApplicationEngine>();
  ReleaseOnHide release(engine);
  engine->loadData(QByteArray(kScene));
  if (engine->rootObjects().isEmpty()) return 1;
  if (releaseOnHide) engine->rootObjects().constFirst()->installEventFilter(&release);
  return QGuiApplication::exec();
}
