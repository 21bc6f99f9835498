// Qt Quick Test of the transfer views' gestures and cards on the offscreen platform, over the
// program's own QML modules and an `App` of shell state and texts with no core behind it.

#include <QQmlEngine>
#include <QtQuickTest>
#include <boost/asio/io_context.hpp>
#include <memory>

#include "shell/app_context.hpp"
#include "shell/qml_modules.hpp"
#include "shell/qt_bridge.hpp"
#include "shell/shell_state.hpp"
#include "shell/translation_provider.hpp"

namespace {

// The cards read their texts and glyphs through `App`.
struct NoCore {
  NoCore() : bridge(io.get_executor()), context(state, texts, &bridge) {
    state.setReady();
    qv::shell::AppContext::install(&context);
  }
  // The bridge's calls are never run.
  boost::asio::io_context io;
  qv::shell::QtBridge bridge;
  qv::shell::ShellState state;
  qv::shell::TranslationProvider texts;
  qv::shell::AppContext context;
};

}  // namespace

class Setup : public QObject {
  Q_OBJECT
 public Q_SLOTS:
  void qmlEngineAvailable(QQmlEngine* engine) {
    engine->addImportPath(QStringLiteral("qrc:/"));
    app_ = std::make_unique<NoCore>();
  }

 private:
  std::unique_ptr<NoCore> app_;
};

QUICK_TEST_MAIN_WITH_SETUP(transfers_quick, Setup)

#include "transfers_quick_main.moc"
