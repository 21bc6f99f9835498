#pragma once
// The state of the devices list on the browse tab: the nearby Mac and Windows computers
// merged with their trusted records, this computer, the hidden section and the placeholder,
// rebuilt whenever a watched state is replaced. A tap opens a paired computer or this
// computer (each at most once at a time) or starts pairing; errors come back as error
// snack-bar texts. Lives on the GUI thread and reaches the core through `DevicesCore`.

#include <QtQml/qqmlregistration.h>

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantList>

#include "screens/devices/device_cards_model.hpp"
#include "screens/devices/device_rules.hpp"
#include "screens/devices/devices_core.hpp"
#include "screens/devices/opened_device.hpp"
#include "shell/welcome/welcome_gate.hpp"
#include "translations/locale_state.hpp"

namespace qv::screens {

// The key of this computer's row among the opening keys.
inline constexpr const char* kThisDeviceKey = "this_device";

class DevicesPageModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(qv::screens::DeviceCardsModel* visibleDevices READ visibleDevices CONSTANT)
  Q_PROPERTY(qv::screens::DeviceCardsModel* hiddenDevices READ hiddenDevices CONSTANT)
  Q_PROPERTY(bool scanning READ scanning NOTIFY changed)
  Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
  Q_PROPERTY(bool placeholderShown READ placeholderShown NOTIFY changed)
  Q_PROPERTY(bool placeholderAnimated READ placeholderAnimated NOTIFY changed)
  Q_PROPERTY(int visibleCount READ visibleCount NOTIFY changed)
  Q_PROPERTY(bool showThisRow READ showThisRow NOTIFY changed)
  Q_PROPERTY(bool thisRowHidden READ thisRowHidden NOTIFY changed)
  Q_PROPERTY(bool thisDeviceBusy READ thisDeviceBusy NOTIFY changed)
  Q_PROPERTY(QString thisAlias READ thisAlias NOTIFY changed)
  Q_PROPERTY(QString thisModel READ thisModel NOTIFY changed)
  Q_PROPERTY(int thisDeviceType READ thisDeviceType NOTIFY changed)
  Q_PROPERTY(QVariantList hiddenTypes READ hiddenTypes NOTIFY changed)
  Q_PROPERTY(bool canHost READ canHost NOTIFY changed)
  Q_PROPERTY(bool showHidden READ showHidden NOTIFY changed)
  // The core it reaches; whoever makes the model hands it in.
  Q_PROPERTY(qv::screens::DevicesCore* core READ core WRITE setCore NOTIFY coreChanged REQUIRED)
  // The welcome's gate, which asks for a first shared folder before this computer opens
  // (none: this computer opens as it is).
  Q_PROPERTY(
      qv::shell::WelcomeGate* welcome READ welcome WRITE setWelcome NOTIFY welcomeChanged REQUIRED)
 public:
  // For QML, which sets the core. It takes no parent, so that a core passed alone cannot be
  // taken for one.
  DevicesPageModel();
  explicit DevicesPageModel(DevicesCore* core, QObject* parent = nullptr);

  DevicesCore* core() const { return core_; }
  void setCore(DevicesCore* core);
  shell::WelcomeGate* welcome() const { return welcome_; }
  void setWelcome(shell::WelcomeGate* welcome);

  DeviceCardsModel* visibleDevices() { return &visible_; }
  DeviceCardsModel* hiddenDevices() { return &hidden_; }
  bool scanning() const { return scanningNow_; }
  bool refreshing() const { return refreshing_; }
  bool placeholderShown() const { return rows_.placeholderShown; }
  bool placeholderAnimated() const { return placeholderAnimated_; }
  int visibleCount() const { return rows_.visibleCount; }
  bool showThisRow() const { return rows_.showThisRow; }
  bool thisRowHidden() const { return rows_.thisRowHidden; }
  bool thisDeviceBusy() const { return opening_.contains(QLatin1String(kThisDeviceKey)); }
  QString thisAlias() const { return thisAlias_; }
  QString thisModel() const { return thisModel_; }
  int thisDeviceType() const { return thisDeviceType_; }
  QVariantList hiddenTypes() const;
  bool canHost() const { return canHost_; }
  bool showHidden() const { return showHidden_; }
  const DeviceListRows& rows() const { return rows_; }
  const QSet<QString>& openingKeys() const { return opening_; }

  // A tap on a computer's card (visible or hidden), by fingerprint.
  Q_INVOKABLE void openDevice(const QString& fingerprint);
  Q_INVOKABLE void openThisDevice();
  // The browser page of `key` was closed: the card can be opened again.
  Q_INVOKABLE void browserClosed(const QString& key);
  // A device whose browser page a former window showed, opened again over this list: the
  // model owns it from now on and its card stays busy until the page closes.
  Q_INVOKABLE void adoptBrowser(qv::screens::OpenedDeviceHandle* device);
  // Pull to refresh and the scan button: a forced smart scan.
  Q_INVOKABLE void refresh();
  Q_INVOKABLE void toggleShowHidden() { setShowHidden(!showHidden_); }
  Q_INVOKABLE void chooseHiddenTypes(const QVariantList& types);
  // The frame of the last rebuild has been drawn.
  Q_INVOKABLE void frameDrawn() { lastVisibleCount_ = rows_.visibleCount; }

 Q_SIGNALS:
  void changed();
  void coreChanged();
  void welcomeChanged();
  void errorSnackRequested(const QString& text);
  // Push the browser page for this opened device.
  void browserRequested(qv::screens::OpenedDeviceHandle* device);
  // The hidden section was just expanded.
  void hiddenSectionExpanded();

 private:
  void rebuild();
  void setShowHidden(bool on);
  std::vector<DeviceCardItem> cardsOf(const std::vector<DeviceRow>& rows) const;
  const DeviceRow* rowOf(const QString& fingerprint) const;
  void finishOpening(const QString& key, const QString& name, OpenOutcome outcome);

  QPointer<DevicesCore> core_;
  QPointer<shell::WelcomeGate> welcome_;
  // The cards' type names follow a language switch.
  i18n::LocaleListenerHandle localeListener_;
  DeviceCardsModel visible_;
  DeviceCardsModel hidden_;
  DeviceListRows rows_;
  bool scanningNow_ = false;
  bool canHost_ = false;
  bool refreshing_ = false;
  bool showHidden_ = false;
  bool placeholderAnimated_ = false;
  int lastVisibleCount_ = 0;
  QString thisAlias_;
  QString thisModel_;
  int thisDeviceType_ = static_cast<int>(DeviceType::windows);
  QSet<QString> opening_;
  // The device of each open browser page, released when the page closes.
  QHash<QString, QPointer<OpenedDeviceHandle>> openDevices_;
};

}  // namespace qv::screens
