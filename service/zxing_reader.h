#pragma once
// ZXing as the service's first reader: every code it finds, as UTF-8 text.

#include <string>
#include <vector>

#include "service/luminance_plane.h"

namespace varnelle::service {

enum class ZxingPass {
  qr,                // the first try, and the pass for repaired pictures
  global_histogram,  // one threshold for the whole picture: evenly lit, low-contrast codes
  micro_qr,
};

std::vector<std::string> read_with_zxing(const LuminancePlane& plane, ZxingPass pass);

}  // namespace varnelle::service
