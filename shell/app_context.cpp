/*
 * Joins QML to the rest of the program through one installed context object. State setters signal
 * only on a real change, while calls into the core go through the bridge and do nothing without
 * one. The context must be installed before the QML engine first asks for the singleton, as create
 * ends the program otherwise.
 */
#include "shell/app_context.hpp"

#include <QCoreApplication>
#include <QJSEngine>
#include <QLocale>
#include <QPointer>
#include <boost/asio/co_spawn.hpp>

#include "records/native_channel.hpp"

namespace qv::shell {
namespace {
// A QPointer does not own the context and turns null when it is destroyed.
QPointer<AppContext> installedContext;
}  // namespace

AppContext::AppContext(ShellState& state, TranslationProvider& texts, QtBridge* bridge,
                       QObject* parent)
    : QObject(parent), state_(state), texts_(texts), bridge_(bridge) {
  connect(&texts_, &TranslationProvider::textsChanged, this, &AppContext::textsChanged);
  // The direction is computed from the locale on each read, so every text change has to announce
  // it, even between two left-to-right languages.
  connect(&texts_, &TranslationProvider::textsChanged, this, &AppContext::rightToLeftChanged);
}

AppContext::~AppContext() {
  // Destroying a context that has since been replaced must leave the newer one installed.
  if (installedContext == this) installedContext = nullptr;
}

void AppContext::install(AppContext* context) {
  installedContext = context;
}

AppContext* AppContext::create(QQmlEngine*, QJSEngine*) {
  AppContext* context = installedContext.data();
  if (!context) qFatal("The application context is not installed");
  // The program owns it, not the engine.
  QJSEngine::setObjectOwnership(context, QJSEngine::CppOwnership);
  return context;
}

AppContext* AppContext::installed() {
  return installedContext.data();
}

void AppContext::setCore(std::weak_ptr<ProviderContainer> core) {
  // Stored before the signal, because followers read core() again inside their handlers.
  core_ = std::move(core);
  Q_EMIT coreChanged();
}

QString AppContext::version() const {
  return QCoreApplication::applicationVersion();
}

bool AppContext::rightToLeft() const {
  return QLocale(texts_.locale()).textDirection() == Qt::RightToLeft;
}

void AppContext::setThisDevice(const QVariant& device) {
  if (device == thisDevice_) return;
  thisDevice_ = device;
  Q_EMIT thisDeviceChanged();
}

void AppContext::setServerRunning(bool running) {
  if (running == serverRunning_) return;
  serverRunning_ = running;
  Q_EMIT serverRunningChanged();
}

void AppContext::selectHomeTab(int index) {
  call(QStringLiteral("selectHomeTab"), index);
}

void AppContext::restartServer() {
  if (restartServer_) restartServer_();
}

bool AppContext::call(const QString& name, const QVariant& arguments) {
  // False without a bridge too, not only when the bridge returns false.
  return bridge_ && bridge_->call(name, arguments);
}

void AppContext::openUrl(const QString& url) {
  if (!bridge_) return;
  // The platform's opener, as every part of the program opens addresses; its answer is not
  // shown.
  bridge_->postToLoop([loop = bridge_->appLoop(), text = url.toStdString()] {
    // The completion handler drops both the exception and the result, so a failed opening ends
    // here. The address was converted to its own std::string before posting, so the loop does not
    // depend on the caller's QString.
    asio::co_spawn(loop, qv::openUrl(text), [](std::exception_ptr, bool) {});
  });
}

}  // namespace qv::shell
