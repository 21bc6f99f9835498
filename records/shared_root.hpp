#pragma once
// A shared folder, stored as one JSON text per folder under "shared_roots_v1".

#include <optional>
#include <string>

#include "records/date_time.hpp"
#include "records/record_codec.hpp"

namespace qv {

struct SharedRootChanges;

struct SharedRoot {
  std::string id;  // the root id of the file API
  std::string displayName;
  std::string localPath;  // absolute
  DateTime createdAt;
  std::optional<std::string> macBookmark;  // never set on Windows

  SharedRoot copyWith(const SharedRootChanges& changes) const;
};
QV_RECORD(SharedRoot, id, displayName, localPath, createdAt, macBookmark)

// "Photos(localPath: ..., createdAt: ...)"; nested in another record's text form a shared
// root takes the general form.
std::string qvOwnText(const SharedRoot& root);

struct SharedRootChanges {
  Given<std::string> id;
  Given<std::string> displayName;
  Given<std::string> localPath;
  Given<DateTime> createdAt;
  Given<std::optional<std::string>> macBookmark;
};
BOOST_DESCRIBE_STRUCT(SharedRootChanges, (), (id, displayName, localPath, createdAt, macBookmark))

inline SharedRoot SharedRoot::copyWith(const SharedRootChanges& changes) const {
  return applyChanges(*this, changes);
}

}  // namespace qv
