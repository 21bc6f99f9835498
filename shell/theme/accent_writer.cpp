/*
 * Builds the callable that stores an accent colour: it hops to the app loop, runs the notifier's
 * coroutine there and queues the caller's callback on the thread of `gui`.
 */
#include "shell/theme/accent_writer.hpp"

#include <QPointer>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>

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
    // Posting first makes sure setPrimaryColor() is called on the loop and not on the caller's
    // thread.
    asio::post(appLoop, [appLoop, &notifier, gui, color, done = std::move(done)]() mutable {
      asio::co_spawn(appLoop, notifier.setPrimaryColor(color),
                     [gui, done = std::move(done)](std::exception_ptr error) {
                       // An error is only logged; `done` is queued either way, so the caller also
                       // hears about failed writes.
                       if (error) {
                         kLog.warning("Could not store the accent colour",
                                      log::exceptionText(error));
                       }
                       if (gui) QMetaObject::invokeMethod(gui.data(), done, Qt::QueuedConnection);
                     });
    });
  };
}

}  // namespace qv::theme
