/*
 * Hands the shown language's texts to QML and brings Qt's own locale settings in line with it. A
 * language switch reaches the listener on the switching thread, which queues show() to this
 * object's thread; show() swaps the root, rebuilds the text map, updates the toolkit and then
 * signals. format() and plural() answer from that same root, so they agree with the map. A change
 * of the system locale arrives through the event filter and only asks for a new selection; the
 * resulting switch comes back through the listener.
 */
#include "shell/translation_provider.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <string>
#include <vector>

#include "platform/logger/logger.hpp"
#include "translations/translations.hpp"

namespace qv::shell {
namespace {

const log::Logger kLog("TranslationProvider");

QString toQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Qt names scripts with "_" ("zh_Hans"); the tag itself is the BCP 47 form.
QLocale toolkitLocaleOf(i18n::AppLocale locale) {
  QString name = toQString(i18n::languageCode(locale));
  if (const auto script = i18n::scriptCode(locale)) name += "_" + toQString(*script);
  return QLocale(name);
}

}  // namespace

TranslationProvider::TranslationProvider(QObject* parent) : QObject(parent) {
  // Shown directly rather than queued, so the texts and the root are in place before the
  // constructor returns; format() and plural() dereference the root without a null check.
  show(i18n::currentTranslations());
  QPointer<TranslationProvider> self(this);
  listener_ = i18n::addLocaleListener([self](i18n::AppLocale locale) {
    // Told on the switching thread: the root of the language switched to, shown on ours.
    if (!self) return;
    auto root = i18n::builtTranslations(locale);
    // Queued so that the members are changed on this object's thread. The provider may be
    // destroyed before the call is delivered, hence the second look at self inside.
    QMetaObject::invokeMethod(
        self.data(),
        [self, root] {
          if (self) self->show(root);
        },
        Qt::QueuedConnection);
  });
  if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
}

TranslationProvider::~TranslationProvider() = default;

void TranslationProvider::show(std::shared_ptr<const i18n::Translations> root) {
  // Must come first: the loop below and applyToolkitLocale() both read shown_.
  shown_ = std::move(root);
  QVariantMap texts;
  const auto schema = i18n::keySchema();
  for (std::size_t id = 0; id < schema.size(); ++id) {
    const auto& spec = schema[id];
    // Templates and plurals need values before they are text, so they stay out of the map.
    if (spec.kind != i18n::KeyKind::text) continue;
    texts.insert(toQString(spec.path), toQString(shown_->text(static_cast<i18n::KeyId>(id))));
  }
  const QString locale = toQString(i18n::languageTag(shown_->locale()));
  // Runs before the early return and the signal: the toolkit is brought in line even when the
  // texts are equal, and bindings woken by textsChanged already see the new default locale.
  applyToolkitLocale();
  if (texts == texts_ && locale == locale_) return;
  texts_ = std::move(texts);
  locale_ = locale;
  Q_EMIT textsChanged();
}

void TranslationProvider::applyToolkitLocale() {
  const auto language = shown_->locale();
  const QLocale locale = toolkitLocaleOf(language);
  // Setting the same default again would only wake every binding that reads it.
  if (QLocale() != locale) QLocale::setDefault(locale);
  applyToolkitTexts(locale);
  // Layout direction belongs to QGuiApplication; under a plain QCoreApplication the cast gives
  // null and this step is skipped.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    const auto direction = locale.textDirection();
    if (QGuiApplication::layoutDirection() != direction) {
      QGuiApplication::setLayoutDirection(direction);
    }
  }
  const QString tag = toQString(i18n::languageTag(language));
  // The list holds weak pointers, so an engine destroyed since it was attached reads as null here.
  for (const auto& engine : engines_) {
    if (engine && engine->uiLanguage() != tag) engine->setUiLanguage(tag);
  }
}

void TranslationProvider::applyToolkitTexts(const QLocale& locale) {
  auto* app = QCoreApplication::instance();
  if (!app || toolkitTextsLocale_ == locale.name()) return;
  // Recorded before loading, so a language without a Qt catalogue is not looked up again on each
  // call, only after the locale has changed.
  toolkitTextsLocale_ = locale.name();
  // The last language's texts go first: a language Qt has none for shows Qt's English.
  if (toolkitTexts_) QCoreApplication::removeTranslator(toolkitTexts_.get());
  toolkitTexts_.reset();
  auto texts = std::make_unique<QTranslator>();
  if (!texts->load(locale, QStringLiteral("qt"), QStringLiteral("_"),
                   QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    return;
  }
  QCoreApplication::installTranslator(texts.get());
  // Installing does not pass ownership to Qt; the translator has to live here for as long as it is
  // installed.
  toolkitTexts_ = std::move(texts);
}

void TranslationProvider::attachEngine(QQmlEngine* engine) {
  if (!engine) return;
  // Engines come and go (the window's is made again after each stay in the tray).
  engines_.removeIf([](const QPointer<QQmlEngine>& known) { return known.isNull(); });
  engines_.append(QPointer<QQmlEngine>(engine));
  // Gives the new engine its language at once instead of at the next switch. Engines already up to
  // date are left alone by the comparison there.
  applyToolkitLocale();
}

void TranslationProvider::preferredLocalesChanged() {
  if (!i18n::isFollowingDevice()) return;
  // This is reached from an event filter, and Qt does not support exceptions passing through its
  // event delivery, so failures end here as a warning.
  try {
    i18n::devicePreferredLocalesChanged();
  } catch (const std::exception& e) {
    kLog.warning("Following the device's languages failed", e.what());
  }
}

bool TranslationProvider::eventFilter(QObject* watched, QEvent* event) {
  if (watched == QCoreApplication::instance() && event->type() == QEvent::LocaleChange) {
    preferredLocalesChanged();
  }
  // The event is only observed; the base filter returns false, so it still reaches the
  // application.
  return QObject::eventFilter(watched, event);
}

QString TranslationProvider::format(const QString& key, const QVariantMap& values) const {
  const auto id = i18n::keyIdOf(key.toStdString());
  if (!id) return {};
  const auto& spec = i18n::keySchema()[*id];
  // Plain texts come from the map. A plural key is not in it and yields an empty string, as an
  // unknown key does above.
  if (spec.kind != i18n::KeyKind::textTemplate) return texts_.value(key).toString();
  // The language's own order of the parameters is the root's business; it takes them in
  // the key's declared order.
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < spec.parameterCount; ++i) {
    // A parameter missing from values becomes an empty string, which keeps the later ones in their
    // positions.
    texts.push_back(values.value(toQString(spec.parameters[i])).toString().toStdString());
  }
  // The views point into texts, which must not change or go away until the result is built.
  std::vector<std::string_view> views(texts.begin(), texts.end());
  std::string result;
  // A braced argument list has its length fixed at compile time, so each parameter count up to
  // four is spelled out.
  switch (views.size()) {
    case 0:
      result = shown_->format(*id, {});
      break;
    case 1:
      result = shown_->format(*id, {views[0]});
      break;
    case 2:
      result = shown_->format(*id, {views[0], views[1]});
      break;
    case 3:
      result = shown_->format(*id, {views[0], views[1], views[2]});
      break;
    default:
      result = shown_->format(*id, {views[0], views[1], views[2], views[3]});
      break;
  }
  return QString::fromStdString(result);
}

QString TranslationProvider::plural(const QString& key, qint64 count) const {
  const auto id = i18n::keyIdOf(key.toStdString());
  if (!id) return {};
  return QString::fromStdString(shown_->plural(*id, count));
}

}  // namespace qv::shell
