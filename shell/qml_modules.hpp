#pragma once
// The QML modules compiled into a program. Include this in exactly one file of each program
// that loads the screens (its main): it pulls the modules' static plugins into the link.
// The engine finds them under qrc:/ (QQmlEngine::addImportPath(QStringLiteral("qrc:/"))).

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Quorvane_ThemePlugin)
Q_IMPORT_QML_PLUGIN(Quorvane_Screens_CommonPlugin)
Q_IMPORT_QML_PLUGIN(Quorvane_Screens_DevicesPlugin)
Q_IMPORT_QML_PLUGIN(Quorvane_Screens_PairingPlugin)
Q_IMPORT_QML_PLUGIN(Quorvane_Screens_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Quorvane_ShellPlugin)
