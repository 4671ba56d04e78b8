#include "image/png_decoder.h"

#include <png.h>

#include "image/frame.h"

namespace varnelle::image {
namespace {

// png_image owns libpng state that must be released on every path.
class PngReader {
 public:
  PngReader() { image_.version = PNG_IMAGE_VERSION; }
  ~PngReader() { png_image_free(&image_); }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  png_image& image() { return image_; }

 private:
  png_image image_{};
};

// Deflate turns one byte into at most 1032: a file too short for the rows its header declares is
// refused before their buffer exists. (Interlacing adds under 1/8 to the rows, hence the slack.)
// The bits of a pixel come from the header itself (bit depth 24, colour type 25), which libpng
// has already checked.
bool compressed_enough(const png_image& png, std::span<const std::uint8_t> file) {
  constexpr unsigned kChannels[] = {1, 0, 3, 1, 2, 0, 4};
  if (file.size() < 26 || file[25] >= 7) return false;
  const std::uint64_t bits = std::uint64_t{file[24]} * (file[25] == 3 ? 1 : kChannels[file[25]]);
  const std::uint64_t row_bytes = 1 + (std::uint64_t{png.width} * bits + 7) / 8;
  return row_bytes * png.height <= std::uint64_t{file.size()} * 1032 * 9 / 8 + 1024;
}

}  // namespace

Image decode_png(std::span<const std::uint8_t> data) {
  if (data.empty()) return {};
  PngReader reader;
  png_image& png = reader.image();
  if (!png_image_begin_read_from_memory(&png, data.data(), data.size())) return {};
  if (!compressed_enough(png, data)) return {};
  std::optional<Frame> frame = make_frame(png.width, png.height);
  if (!frame) return {};
  png.format = PNG_FORMAT_RGBA;
  if (!png_image_finish_read(&png, nullptr, frame->rgba.data(), 0, nullptr)) return {};
  return single_frame_image(std::move(*frame));
}

}  // namespace varnelle::image
