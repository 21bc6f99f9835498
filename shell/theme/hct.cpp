/*
 * Turns sRGB colours into hue, chroma and tone and back. The forward path goes from 8-bit channels
 * through linear light and XYZ to the CAM16 responses; xyzFromJch walks the same formulas
 * backwards. Tone is L*, which depends on luminance Y alone, so solve fixes Y first, bisects for
 * the J that has it, and then bisects for a smaller chroma if sRGB cannot show the result. XYZ and
 * luminance run from 0 to 100, and a change to a forward formula needs the matching change in its
 * inverse.
 */
#include "shell/theme/hct.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace qv::theme {
namespace {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

constexpr double kPi = std::numbers::pi;
// CIE constants of the L* curve.
constexpr double kEpsilon = 216.0 / 24389.0;
// With kEpsilon this makes the two branches of the curve meet: kKappa * kEpsilon is 8, so the
// straight part ends at L* = 8.
constexpr double kKappa = 24389.0 / 27.0;
// Bisection steps: J to 100 / 2^40, chroma to 150 / 2^24, both far below one 8-bit step.
constexpr int kLightnessSteps = 40;
constexpr int kChromaSteps = 24;
// Linear RGB may leave [0, 1] by this much before a request counts as out of gamut; it is
// far below half an 8-bit step.
constexpr double kGamutSlack = 1e-6;
// Below this chroma a request is answered with the grey of its tone.
constexpr double kMinChroma = 1e-4;

// Rows give X, Y and Z. The Y row adds up to 1, so a grey's luminance equals its linear channel
// value, which argbFromLstar relies on.
constexpr Mat3 kSrgbToXyz = {{{0.41233895, 0.35762064, 0.18051042},
                              {0.2126, 0.7152, 0.0722},
                              {0.01932141, 0.11916382, 0.95034478}}};
constexpr Mat3 kXyzToSrgb = {{{3.2413774792388685, -1.5376652402851851, -0.49885366846268053},
                              {-0.9691452513005321, 1.8758853451067872, 0.04156585767870835},
                              {0.05562093689691305, -0.20395524564742123, 1.0571799111220335}}};
constexpr Mat3 kXyzToCam16Rgb = {{{0.401288, 0.650173, -0.051461},
                                  {-0.250268, 1.204414, 0.045854},
                                  {-0.002079, 0.048952, 0.953127}}};
constexpr Mat3 kCam16RgbToXyz = {{{1.8620678, -1.0112547, 0.14918678},
                                  {0.38752654, 0.62144744, -0.00897398},
                                  {-0.01584150, -0.03412294, 1.0499644}}};
constexpr Vec3 kWhitePointD65 = {95.047, 100.0, 108.883};

Vec3 mul(const Mat3& m, const Vec3& v) {
  return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2],
          m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
          m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

double sanitizeDegrees(double degrees) {
  degrees = std::fmod(degrees, 360.0);
  return degrees < 0 ? degrees + 360.0 : degrees;
}

double signum(double x) {
  return x < 0 ? -1.0 : (x > 0 ? 1.0 : 0.0);
}

// sRGB channel (0-255) to linear 0-100 and back.
double linearized(int channel) {
  // The limit is 12.92 * 0.0031308, the encoded form of the limit in delinearized, so both
  // directions change branch at the same point; channels 0 to 10 are on the straight part.
  double normalized = channel / 255.0;
  double linear =
      normalized <= 0.040449936 ? normalized / 12.92 : std::pow((normalized + 0.055) / 1.055, 2.4);
  return linear * 100.0;
}
int delinearized(double linear) {
  double normalized = linear / 100.0;
  // A channel slightly below zero, which the gamut slack lets through, takes the straight branch,
  // so pow never sees a negative base; the clamp then makes it 0.
  double encoded = normalized <= 0.0031308 ? normalized * 12.92
                                           : 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
  return std::clamp(static_cast<int>(std::lround(encoded * 255.0)), 0, 255);
}

Argb argbFromRgb(int r, int g, int b) {
  return 0xFF000000u | (static_cast<Argb>(r) << 16) | (static_cast<Argb>(g) << 8) |
         static_cast<Argb>(b);
}

Vec3 xyzFromArgb(Argb argb) {
  return mul(kSrgbToXyz, {linearized((argb >> 16) & 0xFF), linearized((argb >> 8) & 0xFF),
                          linearized(argb & 0xFF)});
}

double labF(double t) {
  return t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16.0) / 116.0;
}

struct ViewingConditions {
  double n, aw, nbb, ncb, c, nc, fl, flRoot, z;
  Vec3 rgbD;

  static ViewingConditions standard() {
    constexpr double kSurround = 2.0;
    constexpr double kBackgroundLstar = 50.0;
    // About 11.73. With f = 1 this leads to c of about 0.69, d of about 0.845 and fl of about
    // 0.388.
    const double adaptingLuminance = 200.0 / kPi * yFromLstar(50.0) / 100.0;
    ViewingConditions vc{};
    Vec3 rgbW = mul(kXyzToCam16Rgb, kWhitePointD65);
    double f = 0.8 + kSurround / 10.0;
    vc.c = f >= 0.9 ? std::lerp(0.59, 0.69, (f - 0.9) * 10.0)
                    : std::lerp(0.525, 0.59, (f - 0.8) * 10.0);
    double d = f * (1.0 - (1.0 / 3.6) * std::exp((-adaptingLuminance - 42.0) / 92.0));
    d = std::clamp(d, 0.0, 1.0);
    vc.nc = f;
    for (int i = 0; i < 3; ++i) vc.rgbD[i] = d * (100.0 / rgbW[i]) + 1.0 - d;
    double k = 1.0 / (5.0 * adaptingLuminance + 1.0);
    double k4 = k * k * k * k;
    double k4F = 1.0 - k4;
    vc.fl = k4 * adaptingLuminance + 0.1 * k4F * k4F * std::cbrt(5.0 * adaptingLuminance);
    vc.flRoot = std::pow(vc.fl, 0.25);
    vc.n = yFromLstar(kBackgroundLstar) / kWhitePointD65[1];
    vc.z = 1.48 + std::sqrt(vc.n);
    vc.nbb = 0.725 / std::pow(vc.n, 0.2);
    vc.ncb = vc.nbb;
    Vec3 rgbA;
    for (int i = 0; i < 3; ++i) {
      double factor = std::pow(vc.fl * vc.rgbD[i] * rgbW[i] / 100.0, 0.42);
      rgbA[i] = 400.0 * factor / (factor + 27.13);
    }
    // The weights are those of p2 in Cam16::fromArgb, so white gets ac equal to aw and therefore J
    // = 100.
    vc.aw = (2.0 * rgbA[0] + rgbA[1] + 0.05 * rgbA[2]) * vc.nbb;
    return vc;
  }
};

const ViewingConditions& conditions() {
  static const ViewingConditions vc = ViewingConditions::standard();
  return vc;
}

// XYZ (0-100) of the CAM16 colour (J, C, h) under the standard conditions.
Vec3 xyzFromJch(double j, double chroma, double hue) {
  const ViewingConditions& vc = conditions();
  // Undoes alpha * sqrt(J / 100) of Cam16::fromArgb. Black has no chroma to recover, and the test
  // keeps J = 0 out of the divisor.
  double alpha = (chroma == 0.0 || j == 0.0) ? 0.0 : chroma / std::sqrt(j / 100.0);
  double t = std::pow(alpha / std::pow(1.64 - std::pow(0.29, vc.n), 0.73), 1.0 / 0.9);
  double hRad = hue * kPi / 180.0;
  double eHue = 0.25 * (std::cos(hRad + 2.0) + 3.8);
  double ac = vc.aw * std::pow(j / 100.0, 1.0 / vc.c / vc.z);
  double p1 = eHue * (50000.0 / 13.0) * vc.nc * vc.ncb;
  double p2 = ac / vc.nbb;
  double hSin = std::sin(hRad);
  double hCos = std::cos(hRad);
  // The equation for t in Cam16::fromArgb, solved for the length of (a, b). Chroma 0 gives t = 0
  // and so a = b = 0, a grey.
  double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11.0 * t * hCos + 108.0 * t * hSin);
  double a = gamma * hCos;
  double b = gamma * hSin;
  Vec3 rgbA = {(460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0,
               (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0,
               (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0};
  Vec3 rgbF;
  for (int i = 0; i < 3; ++i) {
    // Inverts 400 * x / (x + 27.13). A response beyond 400 would make the quotient negative and
    // pow return NaN, so it is cut to 0.
    double base = std::max(0.0, 27.13 * std::abs(rgbA[i]) / (400.0 - std::abs(rgbA[i])));
    double rgbC = signum(rgbA[i]) * (100.0 / vc.fl) * std::pow(base, 1.0 / 0.42);
    rgbF[i] = rgbC / vc.rgbD[i];
  }
  return mul(kCam16RgbToXyz, rgbF);
}

// The J at which (J, C, h) has the luminance `y`; luminance grows with J at a fixed hue and
// chroma.
double jForLuminance(double hue, double chroma, double y) {
  double low = 0.0;
  double high = 100.0;
  for (int i = 0; i < kLightnessSteps; ++i) {
    double mid = (low + high) / 2.0;
    // Index 1 is Y. A luminance beyond what J = 100 gives ends up next to 100.
    if (xyzFromJch(mid, chroma, hue)[1] < y) {
      low = mid;
    } else {
      high = mid;
    }
  }
  return (low + high) / 2.0;
}

// Linear sRGB (0-1) of the colour of hue and chroma at luminance `y`.
Vec3 linearRgbAt(double hue, double chroma, double y) {
  Vec3 xyz = xyzFromJch(jForLuminance(hue, chroma, y), chroma, hue);
  Vec3 rgb = mul(kXyzToSrgb, xyz);
  for (double& channel : rgb) channel /= 100.0;
  return rgb;
}

bool inGamut(const Vec3& rgb) {
  return std::all_of(rgb.begin(), rgb.end(), [](double channel) {
    return channel >= -kGamutSlack && channel <= 1.0 + kGamutSlack;
  });
}

}  // namespace

double yFromLstar(double lstar) {
  // Inverse of lstarFromY: L* 50 gives (66 / 116)^3 = 0.184, so Y is about 18.42; values below 8
  // use the straight part.
  double ft = (lstar + 16.0) / 116.0;
  double ft3 = ft * ft * ft;
  return 100.0 * (ft3 > kEpsilon ? ft3 : (116.0 * ft - 16.0) / kKappa);
}

double lstarFromY(double y) {
  return 116.0 * labF(y / 100.0) - 16.0;
}

double lstarFromArgb(Argb argb) {
  return lstarFromY(xyzFromArgb(argb)[1]);
}

Argb argbFromLstar(double lstar) {
  // For L* 50 the luminance 18.42 encodes to 118.9, so each channel is 119 (0xFF777777).
  int channel = delinearized(yFromLstar(lstar));
  return argbFromRgb(channel, channel, channel);
}

Cam16 Cam16::fromArgb(Argb argb) {
  const ViewingConditions& vc = conditions();
  Vec3 rgbC = mul(kXyzToCam16Rgb, xyzFromArgb(argb));
  Vec3 rgbA;
  for (int i = 0; i < 3; ++i) {
    double d = vc.rgbD[i] * rgbC[i];
    // The power is taken of the magnitude and the sign put back, because pow of a negative base
    // with exponent 0.42 is NaN.
    double af = std::pow(vc.fl * std::abs(d) / 100.0, 0.42);
    rgbA[i] = signum(d) * 400.0 * af / (af + 27.13);
  }
  double a = (11.0 * rgbA[0] - 12.0 * rgbA[1] + rgbA[2]) / 11.0;
  double b = (rgbA[0] + rgbA[1] - 2.0 * rgbA[2]) / 9.0;
  double u = (20.0 * rgbA[0] + 20.0 * rgbA[1] + 21.0 * rgbA[2]) / 20.0;
  double p2 = (40.0 * rgbA[0] + 20.0 * rgbA[1] + rgbA[2]) / 20.0;
  double hue = sanitizeDegrees(std::atan2(b, a) * 180.0 / kPi);
  double ac = p2 * vc.nbb;
  double j = 100.0 * std::pow(ac / vc.aw, vc.c * vc.z);
  double huePrime = hue < 20.14 ? hue + 360.0 : hue;
  double eHue = 0.25 * (std::cos(huePrime * kPi / 180.0 + 2.0) + 3.8);
  double p1 = 50000.0 / 13.0 * eHue * vc.nc * vc.ncb;
  // The 0.305 keeps the divisor above zero for black, whose responses are all 0; its chroma and J
  // then come out as 0.
  double t = p1 * std::hypot(a, b) / (u + 0.305);
  double alpha = std::pow(1.64 - std::pow(0.29, vc.n), 0.73) * std::pow(t, 0.9);
  return Cam16{hue, alpha * std::sqrt(j / 100.0), j};
}

Hct Hct::fromArgb(Argb argb) {
  Cam16 cam = Cam16::fromArgb(argb);
  return Hct(cam.hue, cam.chroma, lstarFromArgb(argb), argb | 0xFF000000u);
}

Argb Hct::solve(double hue, double chroma, double tone) {
  if (tone <= 0.0) return 0xFF000000u;
  if (tone >= 100.0) return 0xFFFFFFFFu;
  hue = sanitizeDegrees(hue);
  double y = yFromLstar(tone);
  if (chroma < kMinChroma) return argbFromLstar(tone);
  Vec3 rgb = linearRgbAt(hue, chroma, y);
  if (!inGamut(rgb)) {
    // The most chroma that sRGB holds at this hue and tone.
    double low = 0.0;
    double high = chroma;
    // The grey of the same luminance is the answer if no tried chroma fits.
    Vec3 best = linearRgbAt(hue, 0.0, y);
    for (int i = 0; i < kChromaSteps; ++i) {
      double mid = (low + high) / 2.0;
      Vec3 candidate = linearRgbAt(hue, mid, y);
      // low moves only to a chroma that fits and high only to one that does not: a request of 100
      // tries 50 first, then 25 or 75. best follows low, so a colour that failed the test is not
      // returned.
      if (inGamut(candidate)) {
        low = mid;
        best = candidate;
      } else {
        high = mid;
      }
    }
    rgb = best;
  }
  return argbFromRgb(delinearized(rgb[0] * 100.0), delinearized(rgb[1] * 100.0),
                     delinearized(rgb[2] * 100.0));
}

// Each tone is solved once and then read from tones_. A const call may write the map without a
// lock, so threads sharing a palette must serialise their calls.
Argb TonalPalette::tone(int tone) const {
  auto found = tones_.find(tone);
  if (found != tones_.end()) return found->second;
  Argb argb = Hct::solve(hue_, chroma_, tone);
  tones_.emplace(tone, argb);
  return argb;
}

}  // namespace qv::theme
