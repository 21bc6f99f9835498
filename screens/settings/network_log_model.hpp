#pragma once
// The network log page: the event log as a list (live, oldest first) with copy and clear,
// and the information a support request needs, as rows and as one report to copy. It changes
// nothing but the log and, through reset, everything stored.

#include <QtQml/qqmlregistration.h>

#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <vector>

#include "screens/settings/settings_core.hpp"

namespace qv::screens {

class NetworkLogModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool empty READ empty NOTIFY changed)
  Q_PROPERTY(QString deviceName READ deviceName NOTIFY changed)
  Q_PROPERTY(QString ipText READ ipText NOTIFY changed)
  Q_PROPERTY(QString portText READ portText NOTIFY changed)
  Q_PROPERTY(QString systemText READ systemText CONSTANT)
  Q_PROPERTY(QString commandLine READ commandLine CONSTANT)
  Q_PROPERTY(QString deviceInfo READ deviceInfo NOTIFY changed)
  Q_PROPERTY(QString displays READ displays CONSTANT)
  Q_PROPERTY(QString settingsText READ settingsText NOTIFY changed)
  // The core it reaches; whoever makes the model hands it in.
  Q_PROPERTY(qv::screens::SettingsCore* core READ core WRITE setCore NOTIFY coreChanged REQUIRED)
 public:
  enum Role { PrefixRole = Qt::UserRole + 1, TextRole };

  // For QML, which sets the core. It takes no parent, so that a core passed alone cannot be
  // taken for one.
  NetworkLogModel();
  explicit NetworkLogModel(SettingsCore* core, QObject* parent = nullptr);

  SettingsCore* core() const { return core_; }
  void setCore(SettingsCore* core);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  bool empty() const { return lines_.empty(); }
  QString deviceName() const;
  QString ipText() const;
  QString portText() const;
  QString systemText() const;
  QString commandLine() const;
  QString deviceInfo() const;
  QString displays() const;
  QString settingsText() const;

  // The log lines joined by line breaks.
  Q_INVOKABLE QString logText() const;
  // The eight blocks of the report; the labels are the rows' titles.
  Q_INVOKABLE QString report() const;
  Q_INVOKABLE void copyLog();
  Q_INVOKABLE void copyReport();
  Q_INVOKABLE void clearLog();
  Q_INVOKABLE void reset();

 Q_SIGNALS:
  void changed();
  void coreChanged();
  void snackRequested(const QString& text);
  void errorSnackRequested(const QString& text);

 private:
  void rebuild();
  void copy(const QString& text);

  QPointer<SettingsCore> core_;
  std::vector<LogEntry> lines_;
};

}  // namespace qv::screens
