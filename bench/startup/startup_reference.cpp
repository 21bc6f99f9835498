// A bare Qt Quick window with the program's style and one label: what any Qt Quick program of
// this size pays before its first frame and holds while it idles, shown and hidden. Closing
// its window hides it, as the program's close to the tray does. The start-up bench measures
// it beside quorvane.

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>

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

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QGuiApplication::setQuitOnLastWindowClosed(false);
  QQuickStyle::setStyle(QStringLiteral("Material"));
  QQmlApplicationEngine engine;
  engine.loadData(QByteArray(kScene));
  if (engine.rootObjects().isEmpty()) return 1;
  return QGuiApplication::exec();
}
