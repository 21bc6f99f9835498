#pragma once
// Hue, chroma and tone: CAM16 hue and chroma with L* (CIE lightness) as tone, the colour
// space the tonal palettes are made in. Changing the tone of a colour keeps its hue and as
// much of its chroma as sRGB can hold, so contrast between tones is predictable.

#include <cstdint>
#include <map>

namespace qv::theme {

using Argb = std::uint32_t;

// L* of an sRGB colour (alpha ignored), 0 to 100.
double lstarFromArgb(Argb argb);
// The opaque grey whose L* is `lstar`.
Argb argbFromLstar(double lstar);
// Relative luminance Y (0 to 100) for an L* and back.
double yFromLstar(double lstar);
double lstarFromY(double y);

// CAM16 appearance under the default viewing conditions (D65, 200/pi lux, grey background).
struct Cam16 {
  double hue = 0;     // degrees, [0, 360)
  double chroma = 0;  // C
  double j = 0;       // lightness J

  static Cam16 fromArgb(Argb argb);
};

class Hct {
 public:
  static Hct fromArgb(Argb argb);
  // The opaque colour nearest to the request: its tone is `tone` (to sRGB's 8-bit
  // precision), its hue `hue`, its chroma `chroma` or the most sRGB holds at that hue and
  // tone, whichever is smaller.
  static Argb solve(double hue, double chroma, double tone);

  double hue() const { return hue_; }
  double chroma() const { return chroma_; }
  double tone() const { return tone_; }
  Argb argb() const { return argb_; }

 private:
  Hct(double hue, double chroma, double tone, Argb argb)
      : hue_(hue), chroma_(chroma), tone_(tone), argb_(argb) {}
  double hue_;
  double chroma_;
  double tone_;
  Argb argb_;
};

// All tones of one hue and chroma. Tones are computed on first use and kept.
class TonalPalette {
 public:
  TonalPalette(double hue, double chroma) : hue_(hue), chroma_(chroma) {}
  Argb tone(int tone) const;
  double hue() const { return hue_; }
  double chroma() const { return chroma_; }

 private:
  double hue_;
  double chroma_;
  mutable std::map<int, Argb> tones_;
};

}  // namespace qv::theme
