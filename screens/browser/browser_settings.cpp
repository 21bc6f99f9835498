/*
 * Carries browser settings both ways between the GUI object and the registry's settings notifier.
 * A setter only posts a write to the app loop, where one coroutine stores the queued writes in
 * turn; the fields here stay as they are. A new settings state comes back through a mirror on the
 * GUI thread, which calls `apply`, and that emits `changed`. `follow` swaps the registry behind
 * both directions.
 */
#include "screens/browser/browser_settings.hpp"

#include <QPointer>
#include <QVariantMap>
#include <deque>
#include <memory>
#include <utility>

#include "platform/async/spawn.hpp"
#include "platform/logger/logger.hpp"
#include "platform/state/provider_container.hpp"
#include "records/settings_notifier.hpp"
#include "shell/qt_bridge.hpp"

namespace qv::screens {

namespace {
const log::Logger kLog("BrowserSettings");

// The writes waiting on the app loop, run one after the other so that two quick flips of a
// switch are stored in the order they were made.
struct WriteQueue {
  struct Write {
    BrowserSettings::Field field;
    bool value;
    std::weak_ptr<ProviderContainer> registry;
  };
  // Both fields are touched only on the app loop, so they need no lock.
  std::deque<Write> pending;
  bool running = false;
};

// Holds the queue by shared pointer, so writes already posted are still stored after the settings
// object is destroyed.
asio::awaitable<void> drain(std::shared_ptr<WriteQueue> queue) {
  while (!queue->pending.empty()) {
    // Copied and popped before the first suspension; writes that arrive meanwhile join the back
    // and are met by the next loop check.
    const WriteQueue::Write write = queue->pending.front();
    queue->pending.pop_front();
    const BrowserSettings::Field field = write.field;
    const bool value = write.value;
    // The strong pointer is held across the `co_await`, which keeps `settings` valid until the
    // write ends. A write whose registry is gone is dropped and the next one is tried.
    auto container = write.registry.lock();
    if (!container) continue;
    try {
      auto& settings = container->read(settingsProvider);
      switch (field) {
        case BrowserSettings::Field::gridView:
          co_await settings.setGridView(value);
          break;
        case BrowserSettings::Field::openFilesWithSingleClick:
          co_await settings.setOpenFilesWithSingleClick(value);
          break;
        case BrowserSettings::Field::confirmFileBrowserClose:
          co_await settings.setConfirmFileBrowserClose(value);
          break;
        case BrowserSettings::Field::saveHistory:
          co_await settings.setSaveHistory(value);
          break;
      }
    } catch (const std::exception& e) {
      kLog.warning("A browser setting could not be stored", e.what());
    }
  }
  // Nothing suspends between the empty check and this line, so a write posted later finds
  // `running` false and starts a new drain.
  queue->running = false;
}
}  // namespace

BrowserSettings::BrowserSettings(QObject* parent) : QObject(parent) {}

BrowserSettings::BrowserSettings(Writer writer, QObject* parent)
    : QObject(parent), writer_(std::move(writer)) {}

BrowserSettings::BrowserSettings(shell::QtBridge& bridge, std::weak_ptr<ProviderContainer> registry,
                                 QObject* parent)
    : QObject(parent), bridge_(&bridge) {
  auto queue = std::make_shared<WriteQueue>();
  // `registry_` is read when the setter is called, so a write goes to the registry followed at
  // that moment even if `follow` switches before the loop runs it.
  writer_ = [this, bridge = bridge_, queue](Field field, bool value) {
    bridge->postToLoop([bridge, queue, write = WriteQueue::Write{field, value, registry_}] {
      queue->pending.push_back(write);
      if (queue->running) return;
      queue->running = true;
      spawnDetached(bridge->appLoop(), "store a browser setting", drain(queue));
    });
  };
  follow(std::move(registry));
}

void BrowserSettings::apply(bool gridView, bool openFilesWithSingleClick,
                            bool confirmFileBrowserClose, bool saveHistory) {
  if (gridView == gridView_ && openFilesWithSingleClick == openFilesWithSingleClick_ &&
      confirmFileBrowserClose == confirmFileBrowserClose_ && saveHistory == saveHistory_)
    return;
  gridView_ = gridView;
  openFilesWithSingleClick_ = openFilesWithSingleClick;
  confirmFileBrowserClose_ = confirmFileBrowserClose;
  saveHistory_ = saveHistory;
  Q_EMIT changed();
}

void BrowserSettings::follow(std::weak_ptr<ProviderContainer> registry) {
  if (!bridge_) return;
  registry_ = std::move(registry);
  // Ends the updates from the previous registry; the values shown stay until the new one delivers
  // a state.
  delete mirror_.data();
  shell::QtBridge* bridge = bridge_;
  QPointer<BrowserSettings> self(this);
  bridge->postToLoop([bridge, weak = registry_, self] {
    auto container = weak.lock();
    if (!container) return;
    SettingsNotifier* notifier = nullptr;
    try {
      notifier = &container->read(settingsProvider);
    } catch (const std::exception& e) {
      kLog.warning("The browser has no settings to follow", e.what());
      return;
    }
    // When neither `owner_before` holds, both weak pointers share one owner, which can be told
    // without locking them. With `follow(A)` and then a quick `follow(B)`, the answer for A finds
    // B in `registry_` and makes no mirror.
    bridge->postToGui([bridge, notifier, self, weak] {
      // A later registry replaced this one while the notifier was found.
      if (!self || self->registry_.owner_before(weak) || weak.owner_before(self->registry_)) return;
      auto* mirror = bridge->mirror<SettingsState>(*notifier, [](const SettingsState& state) {
        return QVariant(QVariantMap{{"grid", state.gridView},
                                    {"single", state.openFilesWithSingleClick},
                                    {"confirm", state.confirmFileBrowserClose},
                                    {"history", state.saveHistory}});
      });
      mirror->setParent(self.data());
      self->mirror_ = mirror;
      // An empty map means no state has arrived yet, so the current values are kept.
      auto read = [self, mirror] {
        const QVariantMap v = mirror->value().toMap();
        if (self && !v.isEmpty())
          self->apply(v["grid"].toBool(), v["single"].toBool(), v["confirm"].toBool(),
                      v["history"].toBool());
      };
      QObject::connect(mirror, &shell::StateMirror::valueChanged, self.data(), read);
      // The signal reports later changes only; a value the mirror already holds is applied here.
      read();
    });
  });
}

}  // namespace qv::screens
