#pragma once
// The date and time of a history entry in the user's language and conventions: the
// language's own patterns for a numeric date (skeleton "yMd") and an hour and minute in
// its preferred clock (skeleton "jm"), in local time, joined by one space. The formatters
// are made once per language and kept. GUI thread only.

#include <QString>

#include "records/date_time.hpp"

namespace qv::screens {

// `languageTag` as the texts name it ("en", "de", "zh-Hans").
QString formatHistoryTime(const DateTime& timestamp, const QString& languageTag);

}  // namespace qv::screens
