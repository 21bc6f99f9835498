#pragma once
// The state of the Recent page: the device chips and the chosen one, the history rows and
// the incoming transfers of that device, selection mode, and what the row menu, the
// selection bar and the home shell's clear button do. Lives on the GUI thread; the history
// and the transfers come through `RecentCore`, the devices and opening them through
// `DevicesCore`. Questions and snack bars are asked of the page by signals; the page answers
// a question with `confirmed`.

#include <QtQml/qqmlregistration.h>

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <boost/describe/class.hpp>
#include <optional>
#include <vector>

#include "screens/common/clear_history.hpp"
#include "screens/devices/devices_core.hpp"
#include "screens/devices/opened_device.hpp"
#include "screens/common/keyed_list_model.hpp"
#include "screens/recent/recent_core.hpp"
#include "screens/recent/recent_rules.hpp"

namespace qv::screens {

// A history row; its members are the model's roles, by these names.
struct RecentRow {
  QString key;  // the entry's id
  QString fileName;
  bool isFolder = false;
  QString extension;   // lower case, without the point
  QString subtitle;    // the pieces before the action icon
  int actionKind = 0;  // RecentFileAction
  qint64 count = 1;
  bool selected = false;
  bool operator==(const RecentRow&) const = default;
};
BOOST_DESCRIBE_STRUCT(RecentRow, (),
                      (key, fileName, isFolder, extension, subtitle, actionKind, count, selected))

class RecentEntriesModel : public KeyedListModel<RecentRow> {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the Recent page's model")
 public:
  explicit RecentEntriesModel(QObject* parent = nullptr);
};

// An incoming transfer's card; its members are the model's roles, by these names.
struct RecentTransferRow {
  QString key;  // the upload session id
  QString peerName;
  int deviceType = 0;
  qint64 totalBytes = 0;
  qint64 doneBytes = 0;
  int fileCount = 0;
  int finishedCount = 0;
  int activeCount = 0;
  qint64 startedAtMs = -1;  // -1 until a file starts receiving
  QString currentName;
  double fraction = 0;
  bool operator==(const RecentTransferRow&) const = default;
};
BOOST_DESCRIBE_STRUCT(RecentTransferRow, (),
                      (key, peerName, deviceType, totalBytes, doneBytes, fileCount, finishedCount,
                       activeCount, startedAtMs, currentName, fraction))

class RecentTransfersModel : public KeyedListModel<RecentTransferRow> {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the Recent page's model")
 public:
  explicit RecentTransfersModel(QObject* parent = nullptr);
};

class RecentPageModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(qv::screens::RecentEntriesModel* entries READ entries CONSTANT)
  Q_PROPERTY(qv::screens::RecentTransfersModel* transfers READ transfers CONSTANT)
  // Each chip: name (shortened), fullName, deviceType, chosen.
  Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
  Q_PROPERTY(bool showAllChip READ showAllChip NOTIFY changed)
  Q_PROPERTY(bool hasDeviceChips READ hasDeviceChips NOTIFY changed)
  Q_PROPERTY(int filterIndex READ filterIndex NOTIFY changed)
  Q_PROPERTY(bool selecting READ selecting NOTIFY changed)
  Q_PROPERTY(int selectedCount READ selectedCount NOTIFY changed)
  Q_PROPERTY(int totalCount READ totalCount NOTIFY changed)
  Q_PROPERTY(bool canSelect READ canSelect NOTIFY changed)
  Q_PROPERTY(bool emptyShown READ emptyShown NOTIFY changed)
  Q_PROPERTY(bool historyEmpty READ historyEmpty NOTIFY changed)
  // The home tab shown now (HomeTab index); leaving the recent tab ends selection mode.
  Q_PROPERTY(int currentTab READ currentTab WRITE setCurrentTab NOTIFY currentTabChanged)
  // The language tag of the texts shown, for the dates.
  Q_PROPERTY(QString languageTag READ languageTag WRITE setLanguageTag NOTIFY changed)
  // The cores it reaches, the history's and the devices'; whoever makes the model hands them in.
  Q_PROPERTY(qv::screens::RecentCore* core READ core WRITE setCore NOTIFY coresChanged REQUIRED)
  Q_PROPERTY(
      qv::screens::DevicesCore* devices READ devices WRITE setDevices NOTIFY coresChanged REQUIRED)
 public:
  enum ConfirmKind { DeleteSelected, ClearHistory, CancelTransfer };
  Q_ENUM(ConfirmKind)

  // For QML, which sets the cores.
  explicit RecentPageModel(QObject* parent = nullptr);
  RecentPageModel(RecentCore* core, DevicesCore* devices, QObject* parent);

  RecentCore* core() const { return core_; }
  void setCore(RecentCore* core);
  DevicesCore* devices() const { return devices_; }
  void setDevices(DevicesCore* devices);

  RecentEntriesModel* entries() { return &entries_; }
  RecentTransfersModel* transfers() { return &transfers_; }
  QVariantList chips() const;
  bool showAllChip() const { return qv::screens::showAllChip(chips_.size()); }
  bool hasDeviceChips() const { return !chips_.empty(); }
  int filterIndex() const { return filterIndex_; }
  bool selecting() const { return selecting_; }
  int selectedCount() const { return lastSelectedCount_; }
  int totalCount() const { return lastTotalCount_; }
  bool canSelect() const { return !selecting_ && !shown_.empty(); }
  bool emptyShown() const { return shown_.empty() && shownTransfers_.empty(); }
  bool historyEmpty() const;
  int currentTab() const { return currentTab_; }
  void setCurrentTab(int tab);
  QString languageTag() const { return languageTag_; }
  void setLanguageTag(const QString& tag);
  const std::vector<RecentDeviceFilter>& deviceChips() const { return chips_; }
  const HistoryList& shownEntries() const { return shown_; }
  const QSet<QString>& selectedIds() const { return selected_; }

  Q_INVOKABLE void selectDeviceFilter(int index);
  // The select button (no id) or a long press on a row.
  Q_INVOKABLE void enterSelection(const QString& id = {});
  Q_INVOKABLE void longPress(const QString& id);
  Q_INVOKABLE void toggle(const QString& id);
  Q_INVOKABLE void selectAll();
  Q_INVOKABLE void invertSelection();
  Q_INVOKABLE void exitSelectionMode();
  // The row menu's delete: at once, without a question.
  Q_INVOKABLE void deleteEntry(const QString& id);
  // Ask before: the answer comes back through `confirmed`.
  Q_INVOKABLE void deleteSelected();
  Q_INVOKABLE void clearHistoryAction();
  Q_INVOKABLE void cancelIncomingTransfer(const QString& sessionId);
  Q_INVOKABLE void confirmed(int kind, bool yes);
  Q_INVOKABLE void openEntryFolder(const QString& id);
  // What the details sheet shows: fileName, location, deviceName, deviceType, time,
  // action, actionLine, entryId. Empty for an unknown id.
  Q_INVOKABLE QVariantMap entryDetails(const QString& id) const;
  Q_INVOKABLE bool hasEntry(const QString& id) const { return entryOf(id) != nullptr; }
  Q_INVOKABLE QString actionLabel(int action) const;

 Q_SIGNALS:
  void changed();
  void coresChanged();
  void currentTabChanged();
  void selectionModeChanged(bool selecting);
  void confirmRequested(int kind, const QString& title, const QString& message);
  void snackRequested(const QString& text);
  void errorSnackRequested(const QString& text);
  // Switch to the browse tab; sent before the browser is asked for.
  void showBrowseTabRequested();
  // Push the browser of `device` at this root and folder ("" for the root itself).
  void browserRequested(qv::screens::OpenedDeviceHandle* device, const QString& rootId,
                        const QString& folderPath);

 private:
  struct PendingClear {
    bool all = true;
    bool local = false;
    std::optional<std::string> fingerprint;
    QString name;
  };
  static ClearHistoryTexts clearTextsOf(const PendingClear& clear);

  void rebuild();
  void refreshRows();
  QString timeText(const DateTime& timestamp) const;
  void setSelecting(bool on);
  const RecentFileEntry* entryOf(const QString& id) const;
  QString displayNameOf(const RecentFileEntry& entry) const;
  void removeSelected(const QSet<QString>& ids);
  // The answer to a history write: on success `storedText` (when given) and the end of
  // selection mode when asked; on failure an error, with the rows and the selection kept.
  RecentCore::Done afterWrite(QString storedText, bool endSelection);
  void finishOpening(const RecentFileEntry& entry, OpenOutcome outcome);

  QPointer<RecentCore> core_;
  QPointer<DevicesCore> devices_;
  RecentEntriesModel entries_;
  RecentTransfersModel transfers_;
  std::vector<RecentDeviceFilter> chips_;
  HistoryList shown_;
  std::vector<IncomingTransfer> shownTransfers_;
  int filterIndex_ = -1;
  bool selecting_ = false;
  QSet<QString> selected_;
  int lastSelectedCount_ = 0;
  int lastTotalCount_ = 0;
  int currentTab_ = -1;
  QString languageTag_ = QStringLiteral("en");
  // Time texts by instant in the shown language: a selection change re-renders every row.
  mutable QHash<qint64, QString> timeTexts_;
  QSet<QString> pendingDelete_;
  std::optional<PendingClear> pendingClear_;
  QString pendingCancel_;
  bool leaveQueued_ = false;
};

}  // namespace qv::screens
