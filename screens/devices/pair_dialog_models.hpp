#pragma once
// The browsing side of pairing: the pair-device dialog's candidates (nearby devices of any
// type without a trusted record) and the add-by-address dialog's lookup, which probes the
// typed address with announce and, when a device answers, pairs with it after the usual
// confirmation. Neither stores anything; the pairing client does once the peer approved.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>

#include "screens/devices/device_cards_model.hpp"
#include "screens/devices/devices_core.hpp"
#include "translations/locale_state.hpp"

namespace qv::screens {

class PairDeviceDialogModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(qv::screens::DeviceCardsModel* candidates READ candidates CONSTANT)
  Q_PROPERTY(bool scanning READ scanning NOTIFY changed)
  Q_PROPERTY(qv::screens::DevicesCore* core READ core WRITE setCore NOTIFY coreChanged REQUIRED)
 public:
  // For QML, which sets the core; see DevicesPageModel.
  PairDeviceDialogModel();
  explicit PairDeviceDialogModel(DevicesCore* core, QObject* parent = nullptr);

  DevicesCore* core() const { return core_; }
  void setCore(DevicesCore* core);

  DeviceCardsModel* candidates() { return &candidates_; }
  bool scanning() const { return scanning_; }

  // After the dialog's first frame: a smart scan, neither light nor forced.
  Q_INVOKABLE void start();
  // The scan button: a forced smart scan.
  Q_INVOKABLE void refresh();
  // A candidate chosen: the dialog closes first, then the request goes out without asking.
  Q_INVOKABLE void choose(const QString& fingerprint);

 Q_SIGNALS:
  void changed();
  void coreChanged();

 private:
  void rebuild();
  QPointer<DevicesCore> core_;
  // A candidate without a name shows its type's name, which follows a language switch.
  i18n::LocaleListenerHandle localeListener_;
  DeviceCardsModel candidates_;
  std::vector<Device> devices_;
  bool scanning_ = false;
};

class AddDeviceByAddressModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(int defaultPort READ defaultPort NOTIFY changed)
  Q_PROPERTY(bool lookingUp READ lookingUp NOTIFY changed)
  Q_PROPERTY(bool lookupFailed READ lookupFailed NOTIFY changed)
  Q_PROPERTY(qv::screens::DevicesCore* core READ core WRITE setCore NOTIFY coreChanged REQUIRED)
 public:
  // For QML, which sets the core; see DevicesPageModel.
  AddDeviceByAddressModel();
  explicit AddDeviceByAddressModel(DevicesCore* core, QObject* parent = nullptr);

  DevicesCore* core() const { return core_; }
  void setCore(DevicesCore* core);

  int defaultPort() const;
  bool lookingUp() const { return lookingUp_; }
  bool lookupFailed() const { return lookupFailed_; }

  // The submit button and Enter in the field, with the field's text as typed.
  Q_INVOKABLE void submitAddress(const QString& text);
  // The dialog left the screen: later results change nothing here (a found device is still
  // paired with).
  Q_INVOKABLE void dismissed() { shown_ = false; }

 Q_SIGNALS:
  void changed();
  void coreChanged();
  // A device answered: close the dialog.
  void closeRequested();

 private:
  void failed();
  // The port shown follows the settings.
  void coreStateChanged() { Q_EMIT changed(); }
  QPointer<DevicesCore> core_;
  bool lookingUp_ = false;
  bool lookupFailed_ = false;
  bool shown_ = true;
};

}  // namespace qv::screens
