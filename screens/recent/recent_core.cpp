/*
 * Carries the Recent page's work between the GUI thread and the app loop. State flows one way:
 * attach() resolves the stores on the loop, mirrors them on the GUI thread, and each new value
 * goes through publish() into the snapshot. Requests flow the other way: change() runs a coroutine
 * on the loop and posts its outcome back to the GUI thread. The container is held weakly and
 * locked again for each job, so this object does not keep it alive, and a request made after it is
 * gone fails.
 */
#include "screens/recent/recent_core.hpp"

#include <QPointer>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "client/error_texts.hpp"
#include "host/upload_sessions.hpp"
#include "platform/logger/logger.hpp"
#include "shell/app_context.hpp"
#include "shell/qt_bridge.hpp"

namespace qv::screens {
namespace {

namespace asio = boost::asio;
const log::Logger kLog("RecentPage");

constexpr const char* kHistoryFailure = "The history could not be changed";

// The mirror lambdas put exactly this type into the QVariant. Reading it back as a different type
// would give a null pointer, and the update would be dropped.
template <class T>
using Snapshot = std::shared_ptr<const T>;

// Both arguments are parameters so that the coroutine frame owns them: the container stays alive
// across suspensions, and so do the captures of `body`, which a lambda coroutine reads from its
// closure.
asio::awaitable<void> runWith(std::shared_ptr<ProviderContainer> container,
                              std::function<asio::awaitable<void>(ProviderContainer&)> body) {
  co_await body(*container);
}

}  // namespace

void RecentCore::publish(RecentSnapshot snapshot) {
  snapshot_ = std::move(snapshot);
  Q_EMIT changed();
}

RegistryRecentCore::RegistryRecentCore(shell::QtBridge& bridge,
                                       std::weak_ptr<ProviderContainer> container, QObject* parent)
    : RecentCore(parent), bridge_(bridge), container_(std::move(container)) {
  attach();
}

void RegistryRecentCore::follow(std::weak_ptr<ProviderContainer> container) {
  container_ = std::move(container);
  attach();
}

void RegistryRecentCore::attach() {
  QPointer<RegistryRecentCore> self(this);
  // A separate pointer, because `self` is dereferenced only on the GUI thread; the loop job merely
  // passes it along.
  auto* bridge = &bridge_;
  bridge_.postToLoop([self, bridge, weak = container_] {
    auto container = weak.lock();
    if (!container) return;
    HistoryStore* history = nullptr;
    IncomingTransfersNotifier* transfers = nullptr;
    try {
      history = &container->read(historyStoreProvider);
      transfers = &container->read(incomingTransfersProvider);
    } catch (const std::exception& e) {
      kLog.warning("The Recent page has no core to follow", e.what());
      return;
    }
    bridge->postToGui([self, history, transfers] {
      if (!self) return;
      auto& bridge = self->bridge_;
      auto* historyMirror = bridge.mirror<HistoryList>(*history, [](const HistoryList& list) {
        return QVariant::fromValue(std::make_shared<const HistoryList>(list));
      });
      QObject::connect(historyMirror, &shell::StateMirror::valueChanged, self.data(),
                       [self, historyMirror] {
                         if (!self) return;
                         auto list = historyMirror->value().value<Snapshot<HistoryList>>();
                         if (!list) return;
                         // Starts from the current snapshot so that the transfers survive a
                         // history update; only one half is replaced.
                         RecentSnapshot next = self->snapshot();
                         next.history = *list;
                         self->publish(std::move(next));
                       });
      auto* transfersMirror = bridge.mirror<IncomingTransfersState>(
          *transfers, [](const IncomingTransfersState& state) {
            return QVariant::fromValue(std::make_shared<const IncomingTransfersState>(state));
          });
      QObject::connect(
          transfersMirror, &shell::StateMirror::valueChanged, self.data(), [self, transfersMirror] {
            if (!self) return;
            auto state = transfersMirror->value().value<Snapshot<IncomingTransfersState>>();
            if (!state) return;
            RecentSnapshot next = self->snapshot();
            next.transfers = *state;
            self->publish(std::move(next));
          });
    });
  });
}

// `failure` is kept as a bare pointer until the coroutine ends, so it has to point at text that
// lives that long, as the literals passed here do.
void RegistryRecentCore::change(
    std::function<boost::asio::awaitable<void>(ProviderContainer&)> body, Done done,
    const char* failure) {
  auto* bridge = &bridge_;
  auto answer = [bridge, done = std::move(done), failure](std::exception_ptr error) {
    if (error) kLog.warning(failure, log::exceptionText(error));
    bridge->postToGui([done, stored = !error] {
      if (done) done(stored);
    });
  };
  bridge_.postToLoop([bridge, weak = container_, body = std::move(body), answer]() mutable {
    auto container = weak.lock();
    // With the container gone the caller still gets its answer: done(false), posted to the GUI
    // thread.
    if (!container) {
      answer(coreNotRunningError());
      return;
    }
    asio::co_spawn(bridge->appLoop(), runWith(std::move(container), std::move(body)), answer);
  });
}

// The predicate runs on the app loop after this call has returned, so it must own what it
// captures.
void RegistryRecentCore::removeHistoryWhere(Predicate predicate, Done done) {
  change(
      [predicate = std::move(predicate)](ProviderContainer& c) -> asio::awaitable<void> {
        co_await c.read(historyStoreProvider).removeHistoryWhere(predicate);
      },
      std::move(done), kHistoryFailure);
}

void RegistryRecentCore::clearHistory(Done done) {
  change(
      [](ProviderContainer& c) -> asio::awaitable<void> {
        co_await c.read(historyStoreProvider).clearHistory();
      },
      std::move(done), kHistoryFailure);
}

void RegistryRecentCore::cancelUploadSession(std::string sessionId) {
  change(
      [sessionId = std::move(sessionId)](ProviderContainer& c) -> asio::awaitable<void> {
        co_await c.read(uploadSessionsProvider).cancelUploadSession(sessionId);
      },
      nullptr, "The upload could not be canceled");
}

}  // namespace qv::screens
