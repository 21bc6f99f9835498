/*
 * Turns the core's snapshot into cards for choosing a nearby device, and takes a typed address
 * through parsing, probing and pairing. Both models give handCoreTo the member function that
 * brings them up to date, and their scans, probes and pairings go through DevicesCore.
 */
#include "screens/devices/pair_dialog_models.hpp"

#include "screens/common/peer_text.hpp"
#include "screens/devices/device_rules.hpp"
#include "screens/devices/device_rules_object.hpp"
#include "shell/theme/theme.hpp"

namespace qv::screens {

PairDeviceDialogModel::PairDeviceDialogModel() : PairDeviceDialogModel(nullptr) {}

PairDeviceDialogModel::PairDeviceDialogModel(DevicesCore* core, QObject* parent) : QObject(parent) {
  localeListener_ = theme::localeListenerOnGui(this, [this] { rebuild(); });
  handCoreTo(this, core_, core, &PairDeviceDialogModel::rebuild);
}

void PairDeviceDialogModel::setCore(DevicesCore* core) {
  if (handCoreTo(this, core_, core, &PairDeviceDialogModel::rebuild)) Q_EMIT coreChanged();
}

// Keeps the last cards while there is no core. The whole Device records stay in devices_, because
// a card carries just the fingerprint and choose() needs the full record for pair().
void PairDeviceDialogModel::rebuild() {
  if (!core_) return;
  const auto& state = core_->snapshot();
  devices_ = pairCandidates(state.nearby, state.trusted);
  std::vector<DeviceCardItem> cards;
  for (const auto& device : devices_) {
    DeviceCardItem card;
    card.key = QString::fromStdString(device.fingerprint);
    card.title = cleanPeerText(QString::fromStdString(device.alias));
    if (card.title.isEmpty()) card.title = deviceTypeLabel(static_cast<int>(device.deviceType));
    card.deviceType = static_cast<int>(device.deviceType);
    card.unpaired = true;
    cards.push_back(std::move(card));
  }
  candidates_.setItems(std::move(cards));
  scanning_ = state.nearby.scanningNow;
  Q_EMIT changed();
}

void PairDeviceDialogModel::start() {
  if (core_) core_->smartScan(false, false, {});
}

void PairDeviceDialogModel::refresh() {
  if (core_) core_->smartScan(false, true, {});
}

// A fingerprint that has left devices_ since its card was shown matches nothing, and no request
// goes out.
void PairDeviceDialogModel::choose(const QString& fingerprint) {
  if (!core_) return;
  for (const auto& device : devices_) {
    if (QString::fromStdString(device.fingerprint) == fingerprint) {
      core_->pair(device, false, {});
      return;
    }
  }
}

AddDeviceByAddressModel::AddDeviceByAddressModel() : AddDeviceByAddressModel(nullptr) {}

AddDeviceByAddressModel::AddDeviceByAddressModel(DevicesCore* core, QObject* parent)
    : QObject(parent) {
  handCoreTo(this, core_, core, &AddDeviceByAddressModel::coreStateChanged);
}

void AddDeviceByAddressModel::setCore(DevicesCore* core) {
  if (handCoreTo(this, core_, core, &AddDeviceByAddressModel::coreStateChanged))
    Q_EMIT coreChanged();
}

int AddDeviceByAddressModel::defaultPort() const {
  return static_cast<int>(core_ ? core_->snapshot().port : kDefaultPort);
}

// Does nothing while a probe is running or when the text holds no address at all, so an empty
// field is not reported as a failure.
void AddDeviceByAddressModel::submitAddress(const QString& text) {
  if (!core_ || lookingUp_) return;
  const auto address = parseTypedAddress(text.toStdString(), defaultPort());
  if (!address) return;
  // An address that cannot be asked fails at once, like one that does not answer.
  if (!address->valid) {
    failed();
    return;
  }
  lookingUp_ = true;
  Q_EMIT changed();
  // The answer may come after this model or the core is gone. The core gets its own guarded
  // pointer, so that pairing does not depend on the model still being there.
  QPointer<AddDeviceByAddressModel> self(this);
  QPointer<DevicesCore> core = core_;
  core_->probe(address->host, address->port, [self, core](std::optional<Device> device) {
    if (device) {
      if (self && self->shown_) Q_EMIT self->closeRequested();
      // The pairing goes on even when the dialog was closed while the probe ran.
      if (core) core->pair(*device, true, {});
      return;
    }
    if (self && self->shown_) self->failed();
  });
}

// Clearing lookingUp_ lets the next submit through; while it is set, submitAddress() returns at
// once.
void AddDeviceByAddressModel::failed() {
  lookingUp_ = false;
  lookupFailed_ = true;
  Q_EMIT changed();
}

}  // namespace qv::screens
