// Qt Quick Test of the transfer views' gestures on the offscreen platform, over the program's
// own QML modules.

#include <QQmlEngine>
#include <QtQuickTest>

#include "shell/qml_modules.hpp"

class Setup : public QObject {
  Q_OBJECT
 public Q_SLOTS:
  void qmlEngineAvailable(QQmlEngine* engine) { engine->addImportPath(QStringLiteral("qrc:/")); }
};

QUICK_TEST_MAIN_WITH_SETUP(transfers_quick, Setup)

#include "transfers_quick_main.moc"
