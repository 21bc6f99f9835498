#include "screens/browser/browser_settings.hpp"

#include <QPointer>
#include <QVariantMap>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <deque>
#include <memory>
#include <utility>

#include "platform/logger/logger.hpp"
#include "platform/state/provider_container.hpp"
#include "records/settings_notifier.hpp"
#include "shell/app_context.hpp"
#include "shell/qt_bridge.hpp"

namespace qv::screens {

namespace {
namespace asio = boost::asio;
const log::Logger kLog("BrowserSettings");

// The writes waiting on the app loop, run one after the other so that two quick flips of a
// switch are stored in the order they were made.
struct WriteQueue {
  std::deque<std::pair<BrowserSettings::Field, bool>> pending;
  bool running = false;
};

asio::awaitable<void> drain(std::shared_ptr<WriteQueue> queue,
                            std::weak_ptr<ProviderContainer> weak) {
  while (!queue->pending.empty()) {
    const auto [field, value] = queue->pending.front();
    queue->pending.pop_front();
    auto container = weak.lock();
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
  queue->running = false;
}
}  // namespace

BrowserSettings::BrowserSettings(QObject* parent) : QObject(parent) {
  followProgram();
}

BrowserSettings::BrowserSettings(Writer writer, QObject* parent)
    : QObject(parent), writer_(std::move(writer)) {}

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

void BrowserSettings::followProgram() {
  auto* context = shell::AppContext::installed();
  if (!context || !context->bridge()) return;
  shell::QtBridge* bridge = context->bridge();
  std::weak_ptr<ProviderContainer> weak = context->core();
  auto queue = std::make_shared<WriteQueue>();
  writer_ = [bridge, weak, queue](Field field, bool value) {
    bridge->postToLoop([bridge, weak, queue, field, value] {
      queue->pending.emplace_back(field, value);
      if (queue->running) return;
      queue->running = true;
      asio::co_spawn(bridge->appLoop(), drain(queue, weak), asio::detached);
    });
  };
  QPointer<BrowserSettings> self(this);
  bridge->postToLoop([bridge, weak, self] {
    auto container = weak.lock();
    if (!container) return;
    SettingsNotifier* notifier = nullptr;
    try {
      notifier = &container->read(settingsProvider);
    } catch (const std::exception& e) {
      kLog.warning("The browser has no settings to follow", e.what());
      return;
    }
    bridge->postToGui([bridge, notifier, self] {
      if (!self) return;
      auto* mirror = bridge->mirror<SettingsState>(*notifier, [](const SettingsState& state) {
        return QVariant(QVariantMap{{"grid", state.gridView},
                                    {"single", state.openFilesWithSingleClick},
                                    {"confirm", state.confirmFileBrowserClose},
                                    {"history", state.saveHistory}});
      });
      mirror->setParent(self.data());
      auto read = [self, mirror] {
        const QVariantMap v = mirror->value().toMap();
        if (self && !v.isEmpty())
          self->apply(v["grid"].toBool(), v["single"].toBool(), v["confirm"].toBool(),
                      v["history"].toBool());
      };
      QObject::connect(mirror, &shell::StateMirror::valueChanged, self.data(), read);
      read();
    });
  });
}

}  // namespace qv::screens
