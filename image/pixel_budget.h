#pragma once
// How far a JPEG must shrink, by libjpeg's DCT scaling, to stay within a number of pixels.

#include <cstdint>
#include <optional>

#include "image/image.h"

namespace varnelle::image {

// The smallest of 1, 2, 4, 8 that brings size within max_pixels (0: no bound); nullopt when
// even 1/8 is too large.
std::optional<int> dct_denominator_within(PictureSize size, std::uint64_t max_pixels);

PictureSize dct_scaled(PictureSize size, int denominator);

}  // namespace varnelle::image
