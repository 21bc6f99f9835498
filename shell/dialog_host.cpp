#include "shell/dialog_host.hpp"

#include <QJSValue>
#include <vector>

namespace qv::shell {
namespace {

// An answer from QML arrives as a script value, which only the engine's own (GUI) thread may
// read; it is turned into plain maps, lists and values here, before it goes to the core.
QVariant plainVariant(const QVariant& value) {
  if (value.metaType() == QMetaType::fromType<QJSValue>())
    return plainVariant(value.value<QJSValue>().toVariant());
  if (value.metaType() == QMetaType::fromType<QVariantMap>()) {
    QVariantMap map = value.toMap();
    for (auto it = map.begin(); it != map.end(); ++it) it.value() = plainVariant(it.value());
    return map;
  }
  if (value.metaType() == QMetaType::fromType<QVariantList>()) {
    QVariantList list = value.toList();
    for (auto& item : list) item = plainVariant(item);
    return list;
  }
  return value;
}

}  // namespace

DialogHost::DialogHost(QObject* parent) : QObject(parent) {}

DialogHost::~DialogHost() {
  // Whoever still waits hears "dismissed".
  auto open = std::move(open_);
  for (auto& [id, answer] : open) answer(QVariant());
}

int DialogHost::request(const QString& kind, const QVariantMap& parameters, Answer answer) {
  const int id = nextId_++;
  open_.emplace(id, std::move(answer));
  Q_EMIT openCountChanged();
  Q_EMIT opened(id, kind, parameters);
  return id;
}

void DialogHost::respond(int id, const QVariant& result) {
  auto found = open_.find(id);
  if (found == open_.end()) return;  // answered or cancelled already
  Answer answer = std::move(found->second);
  open_.erase(found);
  Q_EMIT openCountChanged();
  answer(plainVariant(result));
}

void DialogHost::dismissAll() {
  std::vector<int> ids;
  for (const auto& [id, answer] : open_) ids.push_back(id);
  for (int id : ids) cancel(id);
}

void DialogHost::cancel(int id) {
  if (!open_.count(id)) return;
  Q_EMIT closed(id);
  respond(id, QVariant());
}

}  // namespace qv::shell
