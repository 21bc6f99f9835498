/*
 * Formats an instant as date and time text through ICU. A language tag leads to a cached pair of
 * formatters, built from patterns that ICU picks for the locale; each half is formatted on its
 * own, then joined. A failure in ICU yields a null formatter and so empty text, not an error.
 */
#include "screens/common/history_time.hpp"

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>

#include <map>
#include <memory>
#include <string>
#include <utility>

namespace qv::screens {
namespace {

struct Formatters {
  std::unique_ptr<icu::SimpleDateFormat> date;
  std::unique_ptr<icu::SimpleDateFormat> time;
};

std::unique_ptr<icu::SimpleDateFormat> formatterFor(icu::DateTimePatternGenerator& generator,
                                                    const icu::Locale& locale,
                                                    const char* skeleton) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString pattern =
      generator.getBestPattern(icu::UnicodeString::fromUTF8(skeleton), status);
  if (U_FAILURE(status)) return nullptr;
  auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
  if (U_FAILURE(status)) return nullptr;
  return format;
}

// Made on first use of a language; an unknown tag gets ICU's root conventions.
const Formatters& formattersFor(const std::string& tag) {
  // Map entries keep their address as others are added, so the returned references stay valid. A
  // pair that could not be made is kept too and not tried again.
  static std::map<std::string, Formatters> cache;
  if (auto found = cache.find(tag); found != cache.end()) return found->second;
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale = icu::Locale::forLanguageTag(tag, status);
  if (U_FAILURE(status)) locale = icu::Locale::getRoot();
  Formatters made;
  // ICU calls do nothing when handed a failed status, so one left by an unknown tag must be
  // cleared first.
  status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(locale, status));
  if (U_SUCCESS(status) && generator) {
    made.date = formatterFor(*generator, locale, "yMd");
    made.time = formatterFor(*generator, locale, "jm");
  }
  return cache.emplace(tag, std::move(made)).first->second;
}

QString formatWith(icu::SimpleDateFormat* format, UDate instant) {
  if (!format) return {};
  icu::UnicodeString text;
  format->format(instant, text);
  // The length is passed because the ICU buffer need not end in a null; QString copies the UTF-16
  // units.
  return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

}  // namespace

QString formatHistoryTime(std::int64_t millisecondsSinceEpoch, const QString& languageTag) {
  const Formatters& formatters = formattersFor(languageTag.toStdString());
  // UDate is a double counting milliseconds since the epoch, so no scaling is needed.
  const auto instant = static_cast<UDate>(millisecondsSinceEpoch);
  const QString date = formatWith(formatters.date.get(), instant);
  const QString time = formatWith(formatters.time.get(), instant);
  // With one half empty the other stands alone, without a stray space.
  if (date.isEmpty() || time.isEmpty()) return date + time;
  return date + QLatin1Char(' ') + time;
}

QString TimeTextObject::format(const QVariant& milliseconds, const QString& languageTag) const {
  if (!milliseconds.isValid() || milliseconds.isNull()) return {};
  bool ok = false;
  const qint64 value = milliseconds.toLongLong(&ok);
  // Zero is a valid time, the epoch itself; a value that does not convert to a number gives empty
  // text.
  return ok ? formatHistoryTime(value, languageTag) : QString();
}

}  // namespace qv::screens
