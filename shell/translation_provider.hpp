#pragma once
// The texts of the current language for QML. `texts` maps every plain text key ("common.ok")
// to the current language's text (templates go through `format`, counts through `plural`); it is
// replaced on every language switch, so every binding that reads it is evaluated again. Lives on
// the GUI thread; switches may happen on any thread.

#include <QObject>
#include <QString>
#include <QVariantMap>

#include "translations/locale_state.hpp"

namespace qv::shell {

class TranslationProvider : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantMap texts READ texts NOTIFY textsChanged)
  Q_PROPERTY(QString locale READ locale NOTIFY textsChanged)
 public:
  explicit TranslationProvider(QObject* parent = nullptr);

  QVariantMap texts() const { return texts_; }
  // The language tag of the texts shown ("en", "zh-Hans").
  QString locale() const { return locale_; }

  // A template key filled with named values: format("devices.pairedWith", {name: "Desk"}).
  Q_INVOKABLE QString format(const QString& key, const QVariantMap& values) const;
  // The count form of a plural key.
  Q_INVOKABLE QString plural(const QString& key, qint64 count) const;

 signals:
  void textsChanged();

 private:
  void retranslate();

  QVariantMap texts_;
  QString locale_;
  i18n::LocaleListenerHandle listener_;
};

}  // namespace qv::shell
