#include "shell/theme/accent_writer.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <boost/asio/co_spawn.hpp>

#include "platform/async/app_loop.hpp"
#include "platform/logger/logger.hpp"

namespace qv::theme {
namespace {

const log::Logger kLog("AccentColorDialog");

}  // namespace

Theme::AccentWriter settingsAccentWriter(boost::asio::any_io_executor appLoop,
                                         SettingsNotifier& notifier, QObject* gui) {
  namespace asio = boost::asio;
  return [appLoop, &notifier, gui = QPointer<QObject>(gui)](std::optional<Color> color,
                                                            std::function<void()> done) {
    postAcross(appLoop, [appLoop, &notifier, gui, color, done = std::move(done)]() mutable {
      asio::co_spawn(appLoop, notifier.setPrimaryColor(color),
                     [gui, done = std::move(done)](std::exception_ptr error) {
                       if (error) {
                         kLog.warning("Could not store the accent colour",
                                      log::exceptionText(error));
                       }
                       // The application object outlives the loop; `gui` is read only on
                       // its thread.
                       QMetaObject::invokeMethod(
                           QCoreApplication::instance(),
                           [gui, done] {
                             if (gui) done();
                           },
                           Qt::QueuedConnection);
                     });
    });
  };
}

}  // namespace qv::theme
