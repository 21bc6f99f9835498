#include "screens/common/byte_size.hpp"

#include <array>
#include <cmath>

namespace qv::screens {

namespace {
constexpr double kUnitStep = 1024.0;
constexpr std::array<const char*, 4> kUnits{"KB", "MB", "GB", "TB"};
// Two decimals below this value, one from it up.
constexpr double kOneDecimalFrom = 10.0;
}  // namespace

QString formatByteSize(std::optional<std::int64_t> bytes) {
  // A negative size is no size a file can have.
  if (!bytes || *bytes < 0) return QStringLiteral("—");
  if (*bytes < 1024) return QString::number(*bytes) + QStringLiteral(" B");
  double value = static_cast<double>(*bytes) / kUnitStep;
  std::size_t unit = 0;
  while (value >= kUnitStep && unit + 1 < kUnits.size()) {
    value /= kUnitStep;
    ++unit;
  }
  // The decimals and the unit follow the rounded value, so 10239 bytes read "10.0 KB" rather
  // than "10.00 KB" and 1048575 read "1.00 MB" rather than "1024.0 KB".
  for (;;) {
    int decimals = value < kOneDecimalFrom ? 2 : 1;
    double shown = std::round(value * std::pow(10.0, decimals)) / std::pow(10.0, decimals);
    if (decimals == 2 && shown >= kOneDecimalFrom) {
      decimals = 1;
      shown = std::round(value * 10.0) / 10.0;
    }
    if (shown >= kUnitStep && unit + 1 < kUnits.size()) {
      value /= kUnitStep;
      ++unit;
      continue;
    }
    return QString::number(shown, 'f', decimals) + QLatin1Char(' ') + QLatin1String(kUnits[unit]);
  }
}

QString ByteSizeObject::format(const QVariant& bytes) const {
  if (!bytes.isValid() || bytes.isNull()) return formatByteSize(std::nullopt);
  bool ok = false;
  const qlonglong value = bytes.toLongLong(&ok);
  return formatByteSize(ok ? std::optional<std::int64_t>(value) : std::nullopt);
}

}  // namespace qv::screens
