#pragma once
// The settings page: the values its rows show, and what a change or a tap on a row does.
// Each change is written through the core, and the rows show the state that comes back;
// nothing is kept here. The device name, port and network settings restart the server
// first and store only what it runs under.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include "screens/settings/settings_core.hpp"

namespace qv::screens {

class SettingsPageModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool desktop READ desktop CONSTANT)
  Q_PROPERTY(bool openFilesWithSingleClick READ openFilesWithSingleClick NOTIFY changed)
  Q_PROPERTY(bool confirmFileBrowserClose READ confirmFileBrowserClose NOTIFY changed)
  Q_PROPERTY(bool defaultAllowWrite READ defaultAllowWrite NOTIFY changed)
  Q_PROPERTY(bool useTrashForDeletes READ useTrashForDeletes NOTIFY changed)
  Q_PROPERTY(bool showHiddenFiles READ showHiddenFiles NOTIFY changed)
  Q_PROPERTY(bool saveHistory READ saveHistory NOTIFY changed)
  Q_PROPERTY(int historyDepth READ historyDepth NOTIFY changed)
  Q_PROPERTY(bool historyEmpty READ historyEmpty NOTIFY changed)
  Q_PROPERTY(QString deviceName READ deviceName NOTIFY changed)
  Q_PROPERTY(int port READ port NOTIFY changed)
  Q_PROPERTY(bool hideUnpaired READ hideUnpaired NOTIFY changed)
  Q_PROPERTY(bool blockUnpaired READ blockUnpaired NOTIFY changed)
  Q_PROPERTY(bool autostart READ autostart NOTIFY changed)
  Q_PROPERTY(bool closeToTray READ closeToTray NOTIFY changed)
  // The stored language's own name; empty when the device's language is followed.
  Q_PROPERTY(QString languageName READ languageName NOTIFY changed)
  // The stored language's tag; empty when the device's language is followed.
  Q_PROPERTY(QString languageTag READ languageTag NOTIFY changed)
  // ThemeMode: 0 system, 1 light, 2 dark.
  Q_PROPERTY(int themeMode READ themeMode NOTIFY changed)
  // "dynamic" (no stored colour), "default" or "custom".
  Q_PROPERTY(QString accentKind READ accentKind NOTIFY changed)
  Q_PROPERTY(bool applying READ applying NOTIFY applyingChanged)
  // The core it reaches; whoever makes the model hands it in.
  Q_PROPERTY(qv::screens::SettingsCore* core READ core WRITE setCore NOTIFY coreChanged REQUIRED)
 public:
  enum Switch {
    OpenFilesWithSingleClick = static_cast<int>(SettingSwitch::openFilesWithSingleClick),
    ConfirmFileBrowserClose = static_cast<int>(SettingSwitch::confirmFileBrowserClose),
    DefaultAllowWrite = static_cast<int>(SettingSwitch::defaultAllowWrite),
    UseTrashForDeletes = static_cast<int>(SettingSwitch::useTrashForDeletes),
    ShowHiddenFiles = static_cast<int>(SettingSwitch::showHiddenFiles),
    SaveHistory = static_cast<int>(SettingSwitch::saveHistory),
    HideUnpaired = static_cast<int>(SettingSwitch::hideUnpaired),
    BlockUnpaired = static_cast<int>(SettingSwitch::blockUnpaired),
    CloseToTray = static_cast<int>(SettingSwitch::closeToTray),
  };
  Q_ENUM(Switch)

  // For QML, which sets the core. It takes no parent, so that a core passed alone cannot be
  // taken for one.
  SettingsPageModel();
  explicit SettingsPageModel(SettingsCore* core, QObject* parent = nullptr);

  SettingsCore* core() const { return core_; }
  void setCore(SettingsCore* core);

  bool desktop() const;
  bool openFilesWithSingleClick() const { return settings().openFilesWithSingleClick; }
  bool confirmFileBrowserClose() const { return settings().confirmFileBrowserClose; }
  bool defaultAllowWrite() const { return settings().defaultAllowWrite; }
  bool useTrashForDeletes() const { return settings().useTrashForDeletes; }
  bool showHiddenFiles() const { return settings().showHiddenFiles; }
  bool saveHistory() const { return settings().saveHistory; }
  int historyDepth() const { return static_cast<int>(settings().historyDepth); }
  bool historyEmpty() const { return state().historyEmpty; }
  QString deviceName() const { return QString::fromStdString(settings().deviceName); }
  int port() const { return static_cast<int>(settings().port); }
  bool hideUnpaired() const { return settings().hideUnpaired; }
  bool blockUnpaired() const { return settings().blockUnpaired; }
  bool autostart() const { return settings().autostart; }
  bool closeToTray() const { return settings().closeToTray; }
  QString languageName() const;
  QString languageTag() const;
  int themeMode() const { return static_cast<int>(settings().themeMode); }
  QString accentKind() const;
  bool applying() const { return applying_; }

  Q_INVOKABLE void setSwitch(Switch which, bool value);
  // The device-name dialog's result (trimmed by the dialog).
  Q_INVOKABLE void submitDeviceName(const QString& entered);
  Q_INVOKABLE void submitHistoryDepth(const QString& entered);
  Q_INVOKABLE void chooseThemeMode(int mode);
  // A tap on the theme row outside its buttons.
  Q_INVOKABLE void advanceThemeMode();
  Q_INVOKABLE void setAutostart(bool value);
  // The "clear now" row: asks first (`confirmRequested`), and `confirmClearHistory` with the
  // answer clears the whole history and tells so.
  Q_INVOKABLE void clearHistory();
  Q_INVOKABLE void confirmClearHistory(bool yes);

  // The language dialog: every language with its tag, its own name and its badge code (all
  // languages are loaded first); the choice by tag (empty: follow the device); the export of
  // the language file shown through the save dialog.
  Q_INVOKABLE QVariantList languages() const;
  Q_INVOKABLE void chooseLanguage(const QString& tag);
  Q_INVOKABLE void exportLanguage();

  // The network dialog: its starting values, and its save. A form that does not check out
  // answers its error text and changes nothing; otherwise the dialog may close and one job
  // restarts the server and discovery with the values and stores them together. A save
  // while one runs is ignored (answers an empty text, like a started one).
  Q_INVOKABLE QVariantMap networkForm() const;
  Q_INVOKABLE QString saveNetwork(const QVariantMap& form);

 Q_SIGNALS:
  void changed();
  void applyingChanged();
  void coreChanged();
  void errorSnackRequested(const QString& text);
  void snackRequested(const QString& text);
  void confirmRequested(const QString& title, const QString& message);
  // Asks for the window frame to follow the theme, a moment after a theme change.
  void themeApplied();

 private:
  const SettingsSnapshot& state() const;
  const SettingsState& settings() const { return state().settings; }
  Done showFailure();
  void apply(IdentityChange change);

  QPointer<SettingsCore> core_;
  bool applying_ = false;
};

}  // namespace qv::screens
