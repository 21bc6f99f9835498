#pragma once
// The texts of the shown language for QML. `texts` maps every plain text key ("common.ok")
// to the shown language's text (templates go through `format`, counts through `plural`); it
// is replaced on every language switch, so every binding that reads it is evaluated again.
// Everything it answers comes from the root it last handed down, never from one still being
// switched to. It also gives the toolkit the shown language: Qt's default locale, the
// layout direction and `Qt.uiLanguage` of the attached engines, so dates, numbers and
// mirroring follow, and Qt's own texts (the file dialogs') in that language where Qt has
// them. While the language follows the device, a change of the platform's
// preferred languages selects again. Lives on the GUI thread; switches may happen on any
// thread.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QTranslator>
#include <QVariantMap>
#include <memory>

#include "translations/locale_state.hpp"

namespace qv::i18n {
class Translations;
}

namespace qv::shell {

class TranslationProvider : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  // A QVariant for QML: qmllint 6.4 reads a subscript of a QVariantMap as a property lookup.
  Q_PROPERTY(QVariant texts READ textsValue NOTIFY textsChanged)
  Q_PROPERTY(QString locale READ locale NOTIFY textsChanged)
 public:
  explicit TranslationProvider(QObject* parent = nullptr);
  ~TranslationProvider() override;

  QVariantMap texts() const { return texts_; }
  QVariant textsValue() const { return texts_; }
  // The language tag of the texts shown ("en", "zh-Hans").
  QString locale() const { return locale_; }

  // A template key filled with named values: format("devices.pairedWith", {name: "Desk"}).
  Q_INVOKABLE QString format(const QString& key, const QVariantMap& values) const;
  // The count form of a plural key.
  Q_INVOKABLE QString plural(const QString& key, qint64 count) const;

  // The engine's `Qt.uiLanguage` follows the shown language from now on.
  void attachEngine(QQmlEngine* engine);
  // The platform's preferred languages changed: selects again while following the device.
  void preferredLocalesChanged();

 Q_SIGNALS:
  void textsChanged();

 protected:
  // Qt's own notice of a changed system locale.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void show(std::shared_ptr<const i18n::Translations> root);
  void applyToolkitLocale();
  void applyToolkitTexts(const QLocale& locale);

  std::shared_ptr<const i18n::Translations> shown_;
  QVariantMap texts_;
  QString locale_;
  QList<QPointer<QQmlEngine>> engines_;
  std::unique_ptr<QTranslator> toolkitTexts_;
  QString toolkitTextsLocale_;
  i18n::LocaleListenerHandle listener_;
};

}  // namespace qv::shell
