#pragma once
// Grey pictures the QR readers work on, and the repairs the decoder tries on a hard picture.

#include <cstdint>
#include <vector>

#include "image/image.h"

namespace varnelle::service {

struct LuminancePlane {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height, rows top to bottom
};

// Transparent pixels are composited over the background, as a viewer shows them on a page.
LuminancePlane luminance_over(const image::Frame& frame, std::uint8_t background);

bool has_transparency(const image::Frame& frame);

LuminancePlane inverted(const LuminancePlane& plane);

// Spreads the darkest and lightest percent of pixels to black and white.
LuminancePlane stretched_contrast(const LuminancePlane& plane);

// A 3x3 median: takes out speckles while module edges stay sharp.
LuminancePlane median_filtered(const LuminancePlane& plane);

// A 3x3 mean: evens out fine noise that a median leaves, at the cost of softer edges.
LuminancePlane box_blurred(const LuminancePlane& plane);

// Averaged down by a whole factor until it holds at most max_pixels.
LuminancePlane scaled_down(const LuminancePlane& plane, std::int64_t max_pixels);

}  // namespace varnelle::service
