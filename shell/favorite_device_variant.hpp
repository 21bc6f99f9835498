#pragma once
// A trusted-device record as the plain map QML reads, and back. The way back only takes what
// the screens may change (custom name, rights, hidden flag): identifiers and the peer's own
// description stay those of the record the screen was given.

#include <QVariant>
#include <QVariantMap>

#include "records/favorite_device.hpp"

namespace qv::shell {

// Keys: id, fingerprint, ip, port, alias, deviceType (the enumeration index), deviceModel,
// hasPairId, allowRead, allowWrite, hideDevice, editedAlias (absent when none), name (the
// shown name). The pairing identifier itself never reaches QML.
QVariantMap favoriteDeviceVariant(const FavoriteDevice& device);

// `base` with the screen's changes of `edited` applied: rights and hidden flag missing from
// `edited` keep their values; an absent or blank "editedAlias" clears the custom name.
FavoriteDevice withScreenEdits(const FavoriteDevice& base, const QVariantMap& edited);

}  // namespace qv::shell
