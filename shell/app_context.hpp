#pragma once
// What the QML of the shell and the screens reach of the program, as one singleton `App`:
// the shell's state, the texts, the mirrored core states, the dialogs and snack bars, and
// the calls into the core. The program (or a test) makes one and installs it before loading
// QML.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

#include "shell/dialog_host.hpp"
#include "shell/qt_bridge.hpp"
#include "shell/shell_state.hpp"
#include "shell/snack_bars.hpp"
#include "shell/translation_provider.hpp"

class QQmlEngine;
class QJSEngine;

namespace qv {
class ProviderContainer;
}

namespace qv::shell {

class AppContext : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(App)
  QML_SINGLETON
  Q_PROPERTY(qv::shell::ShellState* state READ state CONSTANT)
  // Notifies on every language switch although the object stays: a binding that calls
  // `App.texts.format(...)` or `plural(...)` then depends on the language and runs again.
  Q_PROPERTY(qv::shell::TranslationProvider* texts READ texts NOTIFY textsChanged)
  Q_PROPERTY(qv::shell::DialogHost* dialogs READ dialogs CONSTANT)
  Q_PROPERTY(qv::shell::SnackBarModel* snacks READ snacks CONSTANT)
  // Snapshots of core states: this device as others see it, and the running server (an
  // empty value while it is stopped).
  Q_PROPERTY(QVariant thisDevice READ thisDevice NOTIFY thisDeviceChanged)
  Q_PROPERTY(bool serverRunning READ serverRunning NOTIFY serverRunningChanged)
  Q_PROPERTY(QString version READ version CONSTANT)
  // The shown language is written right to left: layouts mirror.
  Q_PROPERTY(bool rightToLeft READ rightToLeft NOTIFY rightToLeftChanged)
 public:
  AppContext(ShellState& state, TranslationProvider& texts, QtBridge* bridge,
             QObject* parent = nullptr);
  ~AppContext() override;

  // The instance QML gets; set before the first QML that uses `App` loads.
  static void install(AppContext* context);
  static AppContext* create(QQmlEngine*, QJSEngine*);
  // The installed instance, for the screens' view models; null before install.
  static AppContext* installed();

  ShellState* state() const { return &state_; }
  TranslationProvider* texts() const { return &texts_; }
  DialogHost* dialogs() { return &dialogs_; }
  SnackBarModel* snacks() { return &snacks_; }
  QVariant thisDevice() const { return thisDevice_; }
  bool serverRunning() const { return serverRunning_; }
  QString version() const;
  bool rightToLeft() const;

  void setThisDevice(const QVariant& device);
  void setServerRunning(bool running);

  // The core's registry, for view models that call the core through the bridge: locked and
  // read only on the app loop. Empty before start-up has built it.
  QtBridge* bridge() const { return bridge_; }
  std::weak_ptr<ProviderContainer> core() const { return core_; }
  void setCore(std::weak_ptr<ProviderContainer> core);

  // The registry's home tab follows the tab shown.
  Q_INVOKABLE void selectHomeTab(int index);
  // A named call into the core (see QtBridge::registerAction); false when none is known.
  // C++ only: QML reaches the core through typed calls.
  bool call(const QString& name, const QVariant& arguments = {});
  // Restarts the server; its outcome comes back as a snack bar. Nothing before start-up.
  Q_INVOKABLE void restartServer();
  void setServerRestarter(std::function<void()> restart) { restartServer_ = std::move(restart); }
  // Opens a web address with the platform's opener; a failure shows nothing.
  Q_INVOKABLE void openUrl(const QString& url);

 Q_SIGNALS:
  void textsChanged();
  void thisDeviceChanged();
  void serverRunningChanged();
  void rightToLeftChanged();
  void coreChanged();
  // Asks the window to come forward (tray, second instance).
  void raiseRequested();
  // Asks the program to end through its exit sequence (after a reset).
  void quitRequested();

 private:
  ShellState& state_;
  TranslationProvider& texts_;
  QtBridge* bridge_;
  DialogHost dialogs_;
  SnackBarModel snacks_;
  QVariant thisDevice_;
  bool serverRunning_ = false;
  std::weak_ptr<ProviderContainer> core_;
  std::function<void()> restartServer_;
};

// A screens' core over the program's registry, made before the window loads (the registry does
// not exist yet): it follows the context's registry whenever start-up sets it, and lives as
// long as the context. `Core` is built from the bridge, the registry and its parent, and has
// `follow(registry)`.
template <class Core>
Core* followingCore(QtBridge& bridge, AppContext& context) {
  auto* core = new Core(bridge, context.core(), &context);
  QObject::connect(&context, &AppContext::coreChanged, core,
                   [core, &context] { core->follow(context.core()); });
  return core;
}

}  // namespace qv::shell
