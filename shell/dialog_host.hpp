#pragma once
// The dialogs that the core asks for through the UI port, on the GUI thread. Each request gets
// an id and is shown by the screens' dialog layer (QML) as the dialog of its kind; the layer
// answers with `respond`, where an undefined result means dismissed; the answer is passed on
// as plain values, readable on any thread. A request that its caller stops waiting for is
// closed by `cancel` and answered as dismissed.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <map>

namespace qv::shell {

class DialogHost : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The application's dialogs are App.dialogs")
  Q_PROPERTY(int openCount READ openCount NOTIFY openCountChanged)
 public:
  using Answer = std::function<void(QVariant)>;

  explicit DialogHost(QObject* parent = nullptr);
  ~DialogHost() override;

  // Kinds: "confirm" (title, message), "uploadConflict" (names), "nameInput" (title,
  // initialText, hint, digitsOnly, selectBaseName). Answers the request's id.
  int request(const QString& kind, const QVariantMap& parameters, Answer answer);
  void cancel(int id);
  // The layer that shows them goes (the window is given back): every open request is
  // answered as dismissed.
  void dismissAll();
  int openCount() const { return static_cast<int>(open_.size()); }

  Q_INVOKABLE void respond(int id, const QVariant& result);

 Q_SIGNALS:
  void opened(int id, const QString& kind, const QVariantMap& parameters);
  void closed(int id);
  void openCountChanged();

 private:
  int nextId_ = 1;
  std::map<int, Answer> open_;
};

}  // namespace qv::shell
