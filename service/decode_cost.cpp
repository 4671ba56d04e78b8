#include "service/decode_cost.h"

#include <algorithm>

#include "image/image.h"

namespace varnelle::service {
namespace {

// The RGBA frame, and the grey copy and binarised matrices the reader makes of it: a 12 MP photo
// peaks at about 80 MB.
constexpr std::uint64_t kBytesPerPixel = 4 + 3;
// What a picture whose size cannot be read may cost: its decode is refused early.
constexpr std::size_t kUnreadableCost = 1024 * 1024;

}  // namespace

std::optional<std::size_t> decode_cost(std::span<const std::uint8_t> picture) {
  const image::Format format = image::sniff_format(picture);
  const std::optional<image::PictureSize> declared = image::declared_size(picture);
  if (!declared) return kUnreadableCost;
  const std::optional<image::PictureSize> decoded =
      image::decoded_size(format, *declared, kQrPixelLimit);
  if (!decoded) return std::nullopt;
  std::uint64_t bytes = decoded->pixels() * kBytesPerPixel;
  // A progressive JPEG keeps its coefficients at full size, whatever the scaling; the frames of
  // an animation together may take as much as one picture at the limit.
  if (image::progressive_jpeg(picture))
    bytes += std::min(declared->pixels() * 3, kQrPixelLimit * 4);
  if (format == image::Format::gif) bytes += kQrPixelLimit * 4;
  return static_cast<std::size_t>(bytes);
}

}  // namespace varnelle::service
