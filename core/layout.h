// Fitting the window's layout to its font. The layout is made for a font in
// which the text "0" is 13 pixels high; with another height every edge is
// scaled by the ratio, rounded to the nearest pixel, halves away from zero.
#pragma once

namespace reader {

inline constexpr int kDesignTextHeight = 13;
inline constexpr int kDesignDpi = 96;

struct LayoutRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const LayoutRect&, const LayoutRect&) = default;
};

// value * numerator / denominator, rounded halves away from zero.
constexpr int MulDivRound(int value, int numerator, int denominator) {
  const long long product = static_cast<long long>(value) * numerator;
  const long long half = denominator / 2;
  const long long rounded =
      product >= 0 ? (product + half) / denominator : -((-product + half) / denominator);
  return static_cast<int>(rounded);
}

// A size (client width or height) for text height `h`.
constexpr int ScaleSize(int size, int h) {
  return h == kDesignTextHeight ? size : MulDivRound(size, h, kDesignTextHeight);
}

// A control's rectangle for text height `h`: its four edges scaled, the new
// width and height the differences of the new edges.
constexpr LayoutRect ScaleRect(LayoutRect r, int h) {
  if (h == kDesignTextHeight) return r;
  const int left = MulDivRound(r.left, h, kDesignTextHeight);
  const int top = MulDivRound(r.top, h, kDesignTextHeight);
  const int right = MulDivRound(r.left + r.width, h, kDesignTextHeight);
  const int bottom = MulDivRound(r.top + r.height, h, kDesignTextHeight);
  return {left, top, right - left, bottom - top};
}

// The window font's height on a screen of `dpi` dots per inch.
constexpr int ScaleFontHeight(int height, int dpi) {
  return dpi == kDesignDpi ? height : MulDivRound(height, dpi, kDesignDpi);
}

}  // namespace reader
