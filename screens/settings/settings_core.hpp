#pragma once
// What the settings screens use of the core, seen from the GUI thread: a snapshot of the
// settings, the server and the history, and the calls that change them. Every answer
// arrives on the GUI thread; a failure arrives as its text. The program's implementation
// goes through the bridge to the registry on the app loop; tests hand the screens a scripted
// one.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "records/log_entry.hpp"
#include "records/settings_state.hpp"
#include "screens/browser/browser_settings.hpp"
#include "screens/settings/settings_rules.hpp"

namespace qv {
class ProviderContainer;
namespace shell {
class QtBridge;
}
}  // namespace qv

namespace qv::screens {

struct SettingsSnapshot {
  SettingsState settings;
  bool serverRunning = false;
  bool historyEmpty = true;
  // The diagnostics page's: the network event log (oldest first), this computer's
  // addresses, and the platform's device information (none until it has arrived).
  std::vector<LogEntry> log;
  std::vector<std::string> localIps;
  std::optional<std::string> deviceInfo;
};

// The settings that a switch row writes as they are.
enum class SettingSwitch {
  openFilesWithSingleClick,
  confirmFileBrowserClose,
  defaultAllowWrite,
  useTrashForDeletes,
  showHiddenFiles,
  saveHistory,
  hideUnpaired,
  blockUnpaired,
  closeToTray,
};

// A new name, port or network settings for the server: restarted with them, then stored.
struct IdentityChange {
  std::optional<std::string> alias;
  std::optional<NetworkValues> network;
};

// A failure's text; none on success.
using Failure = std::optional<QString>;
using Done = std::function<void(Failure)>;

// The text a failed call shows: system errors (a port already in use) by the typed table in
// the shown language, never the system's own message.
Failure failureText(std::exception_ptr error);

class SettingsCore : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("handed to the screens by whoever opens them")
  // The settings the browser pages and their quick options read and write: the program's
  // follow its registry, a scripted core's hold the defaults.
  // As a plain object to QML: the settings module's types do not include the browser's.
  Q_PROPERTY(QObject* browserSettings READ browserSettingsObject CONSTANT)
 public:
  explicit SettingsCore(QObject* parent = nullptr) : QObject(parent) {}

  const SettingsSnapshot& snapshot() const { return snapshot_; }
  BrowserSettings* browserSettings() const { return browserSettings_; }
  QObject* browserSettingsObject() const { return browserSettings_; }

  virtual void setSwitch(SettingSwitch which, bool value, Done done) = 0;
  virtual void setHistoryDepth(std::int64_t depth, Done done) = 0;
  virtual void setThemeMode(ThemeMode mode, Done done) = 0;
  virtual void setLocale(std::optional<i18n::AppLocale> locale, Done done) = 0;
  // Stores the value, then brings the autostart entry in line: `done` answers whether that
  // worked (the stored value stays either way).
  virtual void setAutostart(bool value, std::function<void(bool)> done) = 0;
  virtual void clearHistory(Done done) = 0;
  // Asks where to save the language's file and writes it there; a cancelled dialog does
  // nothing.
  virtual void exportLanguageFile(i18n::AppLocale locale, Done done) = 0;
  // Restarts the server under the change and only then stores what it runs under.
  virtual void applyIdentity(IdentityChange change, Done done) = 0;

  virtual void addSharedRoot(std::string path, Done done) = 0;
  virtual void removeSharedRoot(std::string id) = 0;
  virtual void reselectSharedRoot(std::string id, std::string path, Done done) = 0;
  // Opens the shared folder in the file manager: false when it is gone or cannot open.
  virtual void openSharedRoot(std::string id, std::function<void(bool)> done) = 0;
  // The platform's folder dialog: the chosen folder, or none.
  virtual void pickFolder(std::function<void(std::optional<std::string>)> done) = 0;

  virtual void clearNetworkLog() = 0;
  // Removes every stored preference and the private key, stops serving, and ends the
  // program through its exit sequence without writing anything more.
  virtual void resetEverything(Done done) = 0;

 Q_SIGNALS:
  void changed();

 protected:
  void publish(SettingsSnapshot snapshot);
  SettingsSnapshot& editSnapshot() { return snapshot_; }
  // Made before anything reads them.
  void setBrowserSettings(BrowserSettings* settings) {
    delete browserSettings_;
    browserSettings_ = settings;
  }

 private:
  SettingsSnapshot snapshot_;
  BrowserSettings* browserSettings_ = new BrowserSettings(this);
};

}  // namespace qv::screens
