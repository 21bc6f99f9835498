#pragma once
// What the tiles show of the page's downloads, mirrored on the GUI thread: one row per
// entry with a download (its status, bytes and total) and the folders whose download is
// running. Snapshots come from the app loop whole and are applied as keyed row changes
// (`KeyedListModel`); a change of bytes alone touches only the progress roles.

#include <QtQml/qqmlregistration.h>

#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "records/enums.hpp"
#include "screens/browser/entry_tile_text.hpp"
#include "screens/common/keyed_list_model.hpp"

namespace qv::screens {

struct DownloadState {
  std::string key;  // downloadKey of the entry
  DownloadStatus status = DownloadStatus::queued;
  std::int64_t bytesDone = 0;
  std::optional<std::int64_t> totalBytes;
  bool operator==(const DownloadState&) const = default;
};

struct DownloadSnapshot {
  std::vector<DownloadState> items;
  std::vector<std::string> activeFolders;  // keys of folders being downloaded
};

class DownloadStateModel : public KeyedListModel<DownloadState> {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the downloads of a browser page")
 public:
  enum Role { KeyRole = Qt::UserRole + 1, StatusRole, BytesDoneRole, TotalBytesRole, FractionRole };

  explicit DownloadStateModel(QObject* parent = nullptr) : KeyedListModel(parent) {}

  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  void apply(DownloadSnapshot snapshot);

  // The download of an entry for its tile; no status without a download.
  TileDownload tileDownloadOf(const std::string& key) const;

 Q_SIGNALS:
  // What `tileDownloadOf` answers for this key may have changed.
  void entryChanged(const QString& key);

 protected:
  QList<int> changedRoles(const DownloadState& before, const DownloadState& after) const override;

 private:
  std::unordered_map<std::string, std::size_t> rowOfKey_;
  std::unordered_set<std::string> activeFolders_;
};

}  // namespace qv::screens
