/*
 * Builds what the devices page shows from the core's snapshot and carries out the page's actions.
 * rebuild() leads from state to view: it recomputes the rows, fills both card models and emits
 * changed(). An opening runs from openDevice() or openThisDevice() through finishOpening() to
 * browserClosed(), and its key stays in opening_ for that time. That entry both marks a card as
 * busy and blocks a second opening.
 */
#include "screens/devices/devices_page_model.hpp"

#include "platform/protocol/error_codes.hpp"
#include "screens/common/peer_text.hpp"
#include "screens/devices/device_rules_object.hpp"
#include "shell/theme/theme.hpp"
#include "shell/welcome/this_device_sharing.hpp"
#include "translations/texts.hpp"

namespace qv::screens {
namespace {

QString qs(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

DevicesPageModel::DevicesPageModel() : DevicesPageModel(nullptr) {}

DevicesPageModel::DevicesPageModel(DevicesCore* core, QObject* parent) : QObject(parent) {
  localeListener_ = theme::localeListenerOnGui(this, [this] { rebuild(); });
  if (!handCoreTo(this, core_, core, &DevicesPageModel::rebuild)) rebuild();
}

void DevicesPageModel::setCore(DevicesCore* core) {
  if (handCoreTo(this, core_, core, &DevicesPageModel::rebuild)) Q_EMIT coreChanged();
}

void DevicesPageModel::setWelcome(shell::WelcomeGate* welcome) {
  if (welcome_.data() == welcome) return;
  welcome_ = welcome;
  Q_EMIT welcomeChanged();
}

QVariantList DevicesPageModel::hiddenTypes() const {
  QVariantList list;
  for (auto type : rows_.hiddenTypes) list.append(static_cast<int>(type));
  return list;
}

// The busy flag comes from opening_ and not from the snapshot, so a change to that set shows only
// after a rebuild().
std::vector<DeviceCardItem> DevicesPageModel::cardsOf(const std::vector<DeviceRow>& rows) const {
  std::vector<DeviceCardItem> cards;
  for (const auto& row : rows) {
    DeviceCardItem card;
    card.key = qs(row.device.fingerprint);
    // Names and models come from the peer: cleaned, and the type's name where nothing is left.
    const QString typeName = deviceTypeLabel(static_cast<int>(row.device.deviceType));
    card.title = cleanPeerText(qs(row.record.displayName()));
    if (card.title.isEmpty()) card.title = typeName;
    card.unpaired = !row.paired;
    const auto& model = row.device.deviceModel;
    const QString shownModel = model ? cleanPeerText(qs(*model)) : QString();
    card.subtitles = {shownModel.isEmpty() ? typeName : shownModel, qs(row.device.ip)};
    card.deviceType = static_cast<int>(row.device.deviceType);
    card.busy = opening_.contains(card.key);
    cards.push_back(std::move(card));
  }
  return cards;
}

void DevicesPageModel::rebuild() {
  DevicesSnapshot empty;
  const DevicesSnapshot& state = core_ ? core_->snapshot() : empty;
  canHost_ = thisDeviceCanHost(state.thisDeviceType);
  // The pointers lead into the snapshot and are needed only during this call; the rows hold
  // copies.
  rows_ = buildDeviceRows(
      {&state.trusted, &state.nearby, state.hideDeviceTypes, state.hideUnpaired, canHost_});
  scanningNow_ = state.nearby.scanningNow;
  placeholderAnimated_ = rows_.visibleCount > 0 && lastVisibleCount_ > 0;
  thisAlias_ = qs(state.thisAlias);
  thisModel_ = qs(state.thisModel);
  thisDeviceType_ = static_cast<int>(state.thisDeviceType);
  // The fields and both models are filled before changed() goes out, so its handlers read one
  // consistent state.
  visible_.setItems(cardsOf(rows_.visible));
  hidden_.setItems(cardsOf(rows_.hidden));
  Q_EMIT changed();
}

// The result points into rows_ and dangles after the next rebuild().
const DeviceRow* DevicesPageModel::rowOf(const QString& fingerprint) const {
  for (const auto* rows : {&rows_.visible, &rows_.hidden}) {
    for (const auto& row : *rows) {
      if (qs(row.device.fingerprint) == fingerprint) return &row;
    }
  }
  return nullptr;
}

void DevicesPageModel::openDevice(const QString& fingerprint) {
  if (!core_ || opening_.contains(fingerprint)) return;
  const DeviceRow* row = rowOf(fingerprint);
  if (!row) return;
  if (!row->paired) {
    // The pairing client asks first and reports every outcome; the row is not busy meanwhile.
    core_->pair(row->device, true, {});
    return;
  }
  const QString name = qs(row->record.displayName());
  // Copied before the rebuild below, which replaces the rows `row` points into.
  Device device = row->device;
  // Entered before the rebuild, so the card turns busy at once and a second click ends at the
  // check at the top.
  opening_.insert(fingerprint);
  rebuild();
  // The answer may arrive after this model is gone; the guarded pointer then drops it.
  QPointer<DevicesPageModel> self(this);
  core_->openPeer(std::move(device), [self, fingerprint, name](OpenOutcome outcome) {
    if (self) self->finishOpening(fingerprint, name, std::move(outcome));
  });
}

void DevicesPageModel::openThisDevice() {
  const QString key = QLatin1String(kThisDeviceKey);
  if (!core_ || opening_.contains(key)) return;
  opening_.insert(key);
  rebuild();
  QPointer<DevicesPageModel> self(this);
  QPointer<DevicesCore> core = core_;
  // Sharing nothing, this computer first asks for a folder on the share-folder page.
  shell::openThisDeviceSharing<OpenOutcome>(
      welcome_,
      {.open =
           [core](auto opened) {
             if (core) core->openThisDevice(std::move(opened));
           },
       .sharesNothing = [](const OpenOutcome& o) -> std::optional<QString> {
         // Only a device that opened without any roots counts as sharing nothing; an outcome that
         // failed or opened nothing does not.
         if (!o.device || !o.device->rootNames.isEmpty()) return std::nullopt;
         return o.device->displayName;
       },
       .release =
           [core](OpenOutcome o) {
             if (core && o.device) core->release(std::move(o.device->opened));
           }},
      [self, key](std::optional<OpenOutcome> outcome) {
        if (!self) return;
        if (outcome) {
          self->finishOpening(key, {}, std::move(*outcome));
        } else {
          // Without an outcome there is no page and no error to show, so only the busy mark is
          // cleared.
          self->browserClosed(key);
        }
      });
}

// Ends in one of three ways. An opened device goes out as a handle and its key stays busy; an
// error is shown and the key is cleared; with neither, the key is cleared silently.
void DevicesPageModel::finishOpening(const QString& key, const QString& name, OpenOutcome outcome) {
  if (outcome.device) {
    // The card stays busy until its page closes.
    auto* handle = new OpenedDeviceHandle(key, std::move(*outcome.device), core_, this);
    openDevices_.insert(key, handle);
    Q_EMIT browserRequested(handle);
    return;
  }
  if (outcome.error) {
    Q_EMIT errorSnackRequested(qs(openDeviceErrorText(*outcome.error, name.toStdString())));
  }
  browserClosed(key);
}

// Takes over an existing handle and enters its key in both collections, as an ordinary opening
// does, so browserClosed() can end it in the same way.
void DevicesPageModel::adoptBrowser(OpenedDeviceHandle* device) {
  if (!device) return;
  device->setParent(this);
  openDevices_.insert(device->key(), device);
  opening_.insert(device->key());
  rebuild();
}

void DevicesPageModel::browserClosed(const QString& key) {
  // deleteLater() waits for the event loop, so callers further up the stack can still use the
  // handle. A key that is in neither collection changes nothing and causes no rebuild.
  if (auto handle = openDevices_.take(key)) handle->deleteLater();
  if (!opening_.remove(key)) return;
  rebuild();
}

void DevicesPageModel::refresh() {
  if (!core_) return;
  refreshing_ = true;
  // Emitted directly, since the rows do not depend on refreshing_ and need no rebuild.
  Q_EMIT changed();
  QPointer<DevicesPageModel> self(this);
  core_->smartScan(false, true, [self] {
    if (!self) return;
    self->refreshing_ = false;
    Q_EMIT self->changed();
  });
}

void DevicesPageModel::setShowHidden(bool on) {
  if (on == showHidden_) return;
  showHidden_ = on;
  Q_EMIT changed();
  if (on) Q_EMIT hiddenSectionExpanded();
}

void DevicesPageModel::chooseHiddenTypes(const QVariantList& types) {
  if (!core_) return;
  std::vector<DeviceType> list;
  for (const auto& type : types) list.push_back(static_cast<DeviceType>(type.toInt()));
  // The rows are not touched here; they follow when rebuild() reads a snapshot that carries the
  // new setting.
  core_->setHiddenDeviceTypes(std::move(list));
}

}  // namespace qv::screens
