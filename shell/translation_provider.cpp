#include "shell/translation_provider.hpp"

#include <QPointer>

#include "translations/translations.hpp"

namespace qv::shell {

TranslationProvider::TranslationProvider(QObject* parent) : QObject(parent) {
  retranslate();
  QPointer<TranslationProvider> self(this);
  listener_ = i18n::addLocaleListener([self](i18n::AppLocale) {
    // Told on the switching thread: rebuild on ours.
    if (self)
      QMetaObject::invokeMethod(
          self.data(),
          [self] {
            if (self) self->retranslate();
          },
          Qt::QueuedConnection);
  });
}

void TranslationProvider::retranslate() {
  const auto root = i18n::currentTranslations();
  QVariantMap texts;
  const auto schema = i18n::keySchema();
  for (std::size_t id = 0; id < schema.size(); ++id) {
    const auto& spec = schema[id];
    if (spec.kind != i18n::KeyKind::text && spec.kind != i18n::KeyKind::textTemplate) continue;
    const auto text = root->text(static_cast<i18n::KeyId>(id));
    texts.insert(QString::fromUtf8(spec.path.data(), static_cast<qsizetype>(spec.path.size())),
                 QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  }
  const auto tag = i18n::languageTag(root->locale());
  const QString locale = QString::fromUtf8(tag.data(), static_cast<qsizetype>(tag.size()));
  if (texts == texts_ && locale == locale_) return;
  texts_ = std::move(texts);
  locale_ = locale;
  emit textsChanged();
}

QString TranslationProvider::format(const QString& key, const QVariantMap& values) const {
  QString text = texts_.value(key).toString();
  for (auto it = values.begin(); it != values.end(); ++it) {
    text.replace(QLatin1Char('{') + it.key() + QLatin1Char('}'), it.value().toString());
  }
  return text;
}

QString TranslationProvider::plural(const QString& key, qint64 count) const {
  const auto id = i18n::keyIdOf(key.toStdString());
  if (!id) return {};
  return QString::fromStdString(i18n::currentTranslations()->plural(*id, count));
}

}  // namespace qv::shell
