// Fitting the window's layout to its font. The layout is made for a font in
// which the text "0" is `design` pixels high (the window's definition says how
// high); with another height `h` every edge is scaled by h / design, rounded
// to the nearest pixel, halves away from zero.
#pragma once

namespace reader {

struct LayoutRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const LayoutRect&, const LayoutRect&) = default;
};

// value * numerator / denominator, rounded halves away from zero; the
// denominator is greater than 0.
constexpr int MulDivRound(int value, int numerator, int denominator) {
  const long long product = static_cast<long long>(value) * numerator;
  const long long half = denominator / 2;
  const long long rounded =
      product >= 0 ? (product + half) / denominator : -((-product + half) / denominator);
  return static_cast<int>(rounded);
}

// A size (client width or height) for text height `h`.
constexpr int ScaleSize(int size, int h, int design) {
  return h == design ? size : MulDivRound(size, h, design);
}

// A control's rectangle for text height `h`: its four edges scaled, the new
// width and height the differences of the new edges.
constexpr LayoutRect ScaleRect(LayoutRect r, int h, int design) {
  if (h == design) return r;
  const int left = MulDivRound(r.left, h, design);
  const int top = MulDivRound(r.top, h, design);
  const int right = MulDivRound(r.left + r.width, h, design);
  const int bottom = MulDivRound(r.top + r.height, h, design);
  return {left, top, right - left, bottom - top};
}

// The window font's height, given for a screen of `design_dpi`, on a screen
// of `dpi` dots per inch.
constexpr int ScaleFontHeight(int height, int dpi, int design_dpi) {
  return dpi == design_dpi ? height : MulDivRound(height, dpi, design_dpi);
}

}  // namespace reader
