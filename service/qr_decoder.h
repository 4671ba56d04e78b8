#pragma once
// Finds and reads every QR code in a picture.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace varnelle::service {

struct QrDecodeResult {
  enum class Outcome { decoded, no_code, not_image };
  Outcome outcome = Outcome::not_image;
  std::vector<std::string> texts;  // UTF-8, one per code found
};

// A clean picture is read once; only when that finds nothing do the retries run, on a copy no
// larger than about a megapixel, so a big picture without a code is still answered quickly.
// The codes of one structured-append sequence come back as one text.
QrDecodeResult decode_qr_codes(std::span<const std::uint8_t> picture);

}  // namespace varnelle::service
