#include "shell/dialog_host.hpp"

namespace qv::shell {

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
  answer(result);
}

void DialogHost::cancel(int id) {
  if (!open_.count(id)) return;
  Q_EMIT closed(id);
  respond(id, QVariant());
}

}  // namespace qv::shell
