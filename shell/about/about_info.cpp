/*
 * Picks the about page's icon by pixel ratio and builds its notice line from the current year.
 */
#include "shell/about/about_info.hpp"

#include <QDate>
#include <cmath>

namespace qv::shell {
namespace {
constexpr double kIconBase = 256.0;
}  // namespace

QString appIconAssetFor(double devicePixelRatio) {
  // A ratio of 1.5 gives 384 pixels and so the 512 asset; 2.5 gives 640 and keeps the default of
  // 1024, as NaN and infinity do.
  const double pixels = devicePixelRatio * kIconBase;
  int size = 1024;
  if (std::isfinite(pixels) && pixels <= 256.0)
    size = 256;
  else if (std::isfinite(pixels) && pixels <= 512.0)
    size = 512;
  return QStringLiteral("assets/img/app_icon-%1.png").arg(size);
}

QString AboutInfo::iconFor(double devicePixelRatio) const {
  return QStringLiteral("qrc:/Quorvane/Shell/") + appIconAssetFor(devicePixelRatio);
}

QString AboutInfo::notice() const {
  return QStringLiteral("\u00a9 %1 %2").arg(QDate::currentDate().year()).arg(makerName());
}

}  // namespace qv::shell
