#include "shell/translation_provider.hpp"

#include <QPointer>
#include <string>
#include <vector>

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
    if (spec.kind != i18n::KeyKind::text) continue;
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
  const auto id = i18n::keyIdOf(key.toStdString());
  if (!id) return {};
  const auto& spec = i18n::keySchema()[*id];
  if (spec.kind != i18n::KeyKind::textTemplate) return texts_.value(key).toString();
  // The language's own order of the parameters is the root's business; it takes them in
  // the key's declared order.
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < spec.parameterCount; ++i) {
    const QString name = QString::fromUtf8(spec.parameters[i].data(),
                                           static_cast<qsizetype>(spec.parameters[i].size()));
    texts.push_back(values.value(name).toString().toStdString());
  }
  std::vector<std::string_view> views(texts.begin(), texts.end());
  std::string result;
  const auto root = i18n::currentTranslations();
  switch (views.size()) {
    case 0:
      result = root->format(*id, {});
      break;
    case 1:
      result = root->format(*id, {views[0]});
      break;
    case 2:
      result = root->format(*id, {views[0], views[1]});
      break;
    case 3:
      result = root->format(*id, {views[0], views[1], views[2]});
      break;
    default:
      result = root->format(*id, {views[0], views[1], views[2], views[3]});
      break;
  }
  return QString::fromStdString(result);
}

QString TranslationProvider::plural(const QString& key, qint64 count) const {
  const auto id = i18n::keyIdOf(key.toStdString());
  if (!id) return {};
  return QString::fromStdString(i18n::currentTranslations()->plural(*id, count));
}

}  // namespace qv::shell
