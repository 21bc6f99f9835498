#pragma once
// What the about page shows besides its texts: the icon asset for the display's pixel ratio,
// the maker's name and web addresses (values of the build), and the notice line, whose year
// follows the clock.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qv::shell {

inline constexpr const char* kMakerName = "Kavrel";
inline constexpr const char* kMakerUrl = "https://www.kavrel.com";
inline constexpr const char* kTermsUrl = "https://www.kavrel.com/quorvane/terms";
inline constexpr const char* kPrivacyUrl = "https://www.kavrel.com/quorvane/privacy";

// "assets/img/app_icon-<256|512|1024>.png" for a device pixel ratio: ratio x 256 at most 256
// takes 256, above 512 (or not a number) 1024, otherwise 512.
QString appIconAssetFor(double devicePixelRatio);

class AboutInfo : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QString makerName READ makerName CONSTANT)
  Q_PROPERTY(QString makerUrl READ makerUrl CONSTANT)
  Q_PROPERTY(QString termsUrl READ termsUrl CONSTANT)
  Q_PROPERTY(QString privacyUrl READ privacyUrl CONSTANT)
 public:
  using QObject::QObject;
  QString makerName() const { return QString::fromUtf8(kMakerName); }
  QString makerUrl() const { return QString::fromUtf8(kMakerUrl); }
  QString termsUrl() const { return QString::fromUtf8(kTermsUrl); }
  QString privacyUrl() const { return QString::fromUtf8(kPrivacyUrl); }
  // A qrc URL of the icon asset.
  Q_INVOKABLE QString iconFor(double devicePixelRatio) const;
  // "© <this year> <maker>", read when the page builds.
  Q_INVOKABLE QString notice() const;
};

}  // namespace qv::shell
