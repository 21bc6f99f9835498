// Qt Quick Test of the window's keys, focus and navigation: the program's own QML modules over
// an `App` of shell state and texts with no core behind it. The fixture singleton lets a test
// set the states the core would report and ask for the dialogs the core would, and holds the
// screens' cores a test hands the window (`Fixture.screenCores`).

#include <QAccessible>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQuickTest>
#include <boost/asio/io_context.hpp>
#include <memory>

#include "runner/linux/composition/screen_cores.hpp"
#include "shell/app_context.hpp"
#include "shell/qml_modules.hpp"
#include "shell/qt_bridge.hpp"
#include "shell/shell_state.hpp"
#include "shell/translation_provider.hpp"
#include "translations/locale_state.hpp"

namespace {

class Fixture : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantMap screenCores MEMBER screenCores_ CONSTANT)
 public:
  Fixture() : bridge_(io_.get_executor()), context_(state_, texts_, &bridge_) {
    state_.setReady();
    // The program's own, over a registry that never comes.
    screenCores_ = qv::screens::homeScreenCores(bridge_, context_);
    // As when a screen reader runs: controls then publish their accessible interfaces.
    QAccessible::setActive(true);
    qv::shell::AppContext::install(&context_);
  }

  // Start-up finished: with the server down, the restart destination is offered.
  Q_INVOKABLE void setInitialised() { state_.setInitialised(); }
  Q_INVOKABLE void setServerRunning(bool running) { context_.setServerRunning(running); }
  // A question as the core asks it; its answer lands in lastAnswer.
  Q_INVOKABLE int ask(const QString& kind, const QVariantMap& parameters) {
    answered_ = false;
    return context_.dialogs()->request(kind, parameters, [this](const QVariant& answer) {
      answered_ = true;
      lastAnswer_ = answer;
    });
  }
  Q_INVOKABLE bool answered() const { return answered_; }
  Q_INVOKABLE QVariant lastAnswer() const { return lastAnswer_; }
  // Acts on a control as a screen reader does, through the named accessible action ("press"
  // when none is named); answers what stood in the way, or nothing.
  // What a screen reader reads of a control: its accessible name or description.
  Q_INVOKABLE QString accessibleName(QObject* control) const {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
    return accessible ? accessible->text(QAccessible::Name) : QString();
  }
  Q_INVOKABLE QString accessibleDescription(QObject* control) const {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
    return accessible ? accessible->text(QAccessible::Description) : QString();
  }
  // The names of Qt's scroll actions, which the tests cannot spell themselves.
  Q_INVOKABLE QString scrollUpAction() const {
    return QAccessibleActionInterface::scrollUpAction();
  }
  Q_INVOKABLE QString scrollDownAction() const {
    return QAccessibleActionInterface::scrollDownAction();
  }
  Q_INVOKABLE QString increaseAction() const {
    return QAccessibleActionInterface::increaseAction();
  }
  // Shows the texts of the language with that tag ("tr").
  Q_INVOKABLE void setLanguage(const QString& tag) {
    qv::i18n::setLocaleFromTag(tag.toStdString());
  }
  Q_INVOKABLE QString pressAccessibly(QObject* control, const QString& action = {}) {
    const QString name = action.isEmpty() ? QAccessibleActionInterface::pressAction() : action;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
    if (!accessible) return QStringLiteral("no accessible interface");
    QAccessibleActionInterface* actions = accessible->actionInterface();
    const QStringList names = actions ? actions->actionNames() : QStringList();
    if (!names.contains(name))
      return QStringLiteral("no %1 action among: ").arg(name) + names.join(", ");
    actions->doAction(name);
    return {};
  }

 private:
  // The bridge's calls are never run: no core is behind this window.
  boost::asio::io_context io_;
  qv::shell::QtBridge bridge_;
  qv::shell::ShellState state_;
  qv::shell::TranslationProvider texts_;
  qv::shell::AppContext context_;
  QVariantMap screenCores_;
  bool answered_ = false;
  QVariant lastAnswer_;
};

class Setup : public QObject {
  Q_OBJECT
 public Q_SLOTS:
  void applicationAvailable() { QQuickStyle::setStyle(QStringLiteral("Material")); }
  void qmlEngineAvailable(QQmlEngine* engine) {
    engine->addImportPath(QStringLiteral("qrc:/"));
    fixture_ = std::make_unique<Fixture>();
    qmlRegisterSingletonInstance("QuorvaneTest", 1, 0, "Fixture", fixture_.get());
  }

 private:
  std::unique_ptr<Fixture> fixture_;
};

}  // namespace

QUICK_TEST_MAIN_WITH_SETUP(qv_shell_quick, Setup)

#include "quick_test_main.moc"
