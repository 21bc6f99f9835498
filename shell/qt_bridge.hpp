#pragma once
// The one bridge between Qt's GUI thread and the app loop. Calls from the GUI go to the app
// loop with asio::post; state comes back as immutable snapshots posted to the GUI thread,
// where a converter turns each into the QVariant of a StateMirror that QML binds to. Core
// code awaits GUI work with `onGui`, which runs a function on the GUI thread and resumes the
// caller on its own executor. Qt objects are created, read and converted only on the GUI
// thread; core state is read only on the app loop.

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QVariantMap>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "platform/async/app_loop.hpp"
#include "platform/state/state_notifier.hpp"

namespace qv::shell {

namespace asio = boost::asio;

// One mirrored state: `value` is the converted snapshot of the newest state.
class StateMirror : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariant value READ value NOTIFY valueChanged)
 public:
  explicit StateMirror(QObject* parent = nullptr) : QObject(parent) {}
  QVariant value() const { return value_; }
  void setValue(QVariant value);
 Q_SIGNALS:
  void valueChanged();

 private:
  QVariant value_;
};

class QtBridge : public QObject {
  Q_OBJECT
 public:
  // Create on the GUI thread.
  QtBridge(asio::any_io_executor appLoop, QObject* parent = nullptr);
  ~QtBridge() override;

  asio::any_io_executor appLoop() const { return appLoop_; }

  // Runs `fn` on the app loop.
  void postToLoop(std::function<void()> fn) { asio::post(appLoop_, std::move(fn)); }
  // Runs `fn` on the GUI thread (dropped when the bridge is gone by then).
  void postToGui(std::function<void()> fn);

  // Awaited from the app loop: runs `fn` on the GUI thread and resumes with its result or
  // exception. Fails with operation_aborted when the bridge goes away first.
  // A function returning nothing answers true.
  template <class F, class R = std::invoke_result_t<F&>>
  auto onGui(F fn);

  // Awaited from the app loop: hands `start` a completer that the GUI thread calls later
  // (when a dialog closes, say). `start` runs on the GUI thread. R must be
  // default-constructible (the value that accompanies a failure). When the awaiting
  // coroutine is cancelled first, `cancel` (if given) runs on the GUI thread; it should
  // close what `start` opened, whose completer then answers.
  template <class R>
  using Completer = std::function<void(R)>;
  template <class R>
  asio::awaitable<R> onGuiLater(std::function<void(Completer<R>)> start,
                                std::function<void()> cancel = {});

  // Creates (on the GUI thread) a mirror fed from `notifier`, whose state is read on the
  // app loop; `convert` runs on the GUI thread for every snapshot. Call on the GUI thread;
  // the subscription is made on the app loop and ends with `stopMirrors`.
  template <class T>
  StateMirror* mirror(StateNotifier<T>& notifier, std::function<QVariant(const T&)> convert);

  // A call from QML by name: `convert` (GUI thread) turns the arguments into plain values,
  // `action` runs with them on the app loop.
  template <class A>
  void registerAction(const QString& name, std::function<A(const QVariant&)> convert,
                      std::function<void(A)> action);
  Q_INVOKABLE bool call(const QString& name, const QVariant& arguments = {});

  // Ends every mirror subscription; runs on the app loop (the caller awaits it or the loop
  // runs it before it stops).
  void stopMirrors();

 private:
  struct LoopSide {
    std::vector<Subscription> subscriptions;
  };

  asio::any_io_executor appLoop_;
  // Touched only on the app loop; shared so that pending loop work outlives the bridge.
  std::shared_ptr<LoopSide> loopSide_ = std::make_shared<LoopSide>();
  std::map<QString, std::function<void(const QVariant&)>> actions_;
};

// ---- templates ----------------------------------------------------------------------------

template <class F, class R>
auto QtBridge::onGui(F fn) {
  if constexpr (std::is_void_v<R>) {
    return onGuiLater<bool>([fn = std::move(fn)](Completer<bool> done) mutable {
      fn();
      done(true);
    });
  } else {
    return onGuiLater<R>([fn = std::move(fn)](Completer<R> done) mutable { done(fn()); });
  }
}

// Not a coroutine: everything the GUI side needs travels in the initiation and in
// `Pending`, which completes the awaiting coroutine exactly once, on its own executor.
template <class R>
asio::awaitable<R> QtBridge::onGuiLater(std::function<void(Completer<R>)> start,
                                        std::function<void()> cancel) {
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr, R)>(
      [self = QPointer<QtBridge>(this), start = std::move(start),
       cancel = std::move(cancel)](auto handler) mutable {
        using Handler = decltype(handler);
        using Guard = asio::executor_work_guard<asio::associated_executor_t<Handler>>;
        // The slot is the awaiting coroutine's, touched only on its executor: connected
        // here, cleared just before the completion runs there.
        auto slot = asio::get_associated_cancellation_slot(handler);
        if (cancel && slot.is_connected()) {
          slot.assign([self, cancel](asio::cancellation_type) {
            if (self) QMetaObject::invokeMethod(self.data(), cancel, Qt::QueuedConnection);
          });
        }
        struct Pending {
          Pending(Handler h, Guard g) : handler(std::move(h)), guard(std::move(g)) {}
          Handler handler;
          Guard guard;
          bool done = false;
          void finish(std::exception_ptr error, R value) {
            if (done) return;
            done = true;
            // The guard goes with the completion: released on the GUI thread, it could
            // touch a loop that is already gone.
            auto home = guard.get_executor();
            postAcross(home, [h = std::move(handler), g = std::move(guard), error,
                              v = std::move(value)]() mutable {
              auto slot = asio::get_associated_cancellation_slot(h);
              if (slot.is_connected()) slot.clear();
              std::move(h)(error, std::move(v));
            });
          }
          ~Pending() {
            if (!done) {
              finish(std::make_exception_ptr(
                         boost::system::system_error(asio::error::operation_aborted)),
                     R{});
            }
          }
        };
        Guard work(asio::get_associated_executor(handler));
        auto pending = std::make_shared<Pending>(std::move(handler), std::move(work));
        auto run = [pending, start = std::move(start)]() mutable {
          try {
            start([pending](R value) { pending->finish(nullptr, std::move(value)); });
          } catch (...) {
            pending->finish(std::current_exception(), R{});
          }
        };
        if (!self) return;  // `pending` ends aborted
        QMetaObject::invokeMethod(self.data(), std::move(run), Qt::QueuedConnection);
      },
      asio::use_awaitable);
}

template <class T>
StateMirror* QtBridge::mirror(StateNotifier<T>& notifier,
                              std::function<QVariant(const T&)> convert) {
  auto* target = new StateMirror(this);
  QPointer<StateMirror> guarded(target);
  auto deliver = [guarded, convert = std::move(convert)](std::shared_ptr<const T> snapshot) {
    if (guarded) guarded->setValue(convert(*snapshot));
  };
  QPointer<QtBridge> self(this);
  auto toGui = [self, deliver](const T& state) {
    auto snapshot = std::make_shared<const T>(state);
    if (self) {
      QMetaObject::invokeMethod(
          self.data(), [deliver, snapshot] { deliver(snapshot); }, Qt::QueuedConnection);
    }
  };
  postToLoop([side = loopSide_, &notifier, toGui] {
    toGui(notifier.state());
    side->subscriptions.push_back(notifier.watch(toGui));
  });
  return target;
}

template <class A>
void QtBridge::registerAction(const QString& name, std::function<A(const QVariant&)> convert,
                              std::function<void(A)> action) {
  actions_[name] = [this, convert = std::move(convert),
                    action = std::move(action)](const QVariant& arguments) {
    postToLoop([action, value = convert(arguments)]() mutable { action(std::move(value)); });
  };
}

}  // namespace qv::shell
