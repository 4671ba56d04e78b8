#pragma once
// zbar as the second engine: it finds low-contrast and damaged codes that ZXing 1.4 misses.

#include <string>
#include <vector>

#include "service/luminance_plane.h"

namespace varnelle::service {

// Light-on-dark codes are looked for too.
std::vector<std::string> read_with_zbar(const LuminancePlane& plane);

}  // namespace varnelle::service
