/*
 * Reads the pixel size an image file declares in its header, without decoding it, and works out
 * the size a decode would produce under a pixel limit. header_size sniffs the format and hands the
 * bytes to a per-format reader: fixed PNG header offsets, a walk over JPEG segments to the frame
 * header, the DIB header of a BMP or of each icon entry, the GIF screen fields, or the PCX window
 * bounds. declared_size then turns away any width or height below 1. decoded_size lets only JPEG
 * shrink, by DCT scaling of 1/2, 1/4 or 1/8, to meet the limit.
 */
#include <algorithm>
#include <cstdlib>

#include "image/image.h"
#include "image/little_endian.h"
#include "image/pixel_budget.h"

namespace varnelle::image {
namespace {

constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Big-endian read; the caller must make sure that at + 4 does not pass the end of data.
std::uint32_t read_be32(std::span<const std::uint8_t> data, std::size_t at) {
  return static_cast<std::uint32_t>(data[at]) << 24 |
         static_cast<std::uint32_t>(data[at + 1]) << 16 |
         static_cast<std::uint32_t>(data[at + 2]) << 8 | data[at + 3];
}

std::uint16_t read_be16(std::span<const std::uint8_t> data, std::size_t at) {
  return static_cast<std::uint16_t>(data[at] << 8 | data[at + 1]);
}

std::optional<PictureSize> png_size(std::span<const std::uint8_t> data) {
  // The 24 bytes cover the signature plus the width and height, which sit at offsets 16 and 20 of
  // a PNG; the chunk type between them is not checked.
  if (data.size() < 24 || !std::equal(std::begin(kPngSignature), std::end(kPngSignature),
                                      data.begin()))
    return std::nullopt;
  return PictureSize{read_be32(data, 16), read_be32(data, 20)};
}

// A DIB as in a BMP file or an icon entry; an icon's height counts its mask too.
std::optional<PictureSize> dib_size(std::span<const std::uint8_t> dib, bool icon) {
  if (dib.size() < 12) return std::nullopt;
  PictureSize size;
  // A header size of 12 marks the old core header, which has 16-bit unsigned fields; every other
  // header has 32-bit signed ones.
  if (read_le32(dib, 0) == 12) {
    size = {read_le16(dib, 4), read_le16(dib, 6)};
  } else {
    // The height is signed, and negative for rows stored top-down, so its absolute value is taken;
    // widening to 64 bits first keeps abs of -2147483648 in range as 2147483648.
    size = {static_cast<std::int32_t>(read_le32(dib, 4)),
            std::abs(std::int64_t{static_cast<std::int32_t>(read_le32(dib, 8))})};
  }
  // An icon's height counts the AND mask as well, so a 32x32 entry stores 64 and becomes 32 here.
  if (icon) size.height /= 2;
  return size;
}

// Where the first frame header (SOF) starts; markers before it are stepped over.
std::optional<std::size_t> jpeg_frame_header(std::span<const std::uint8_t> data) {
  if (sniff_format(data) != Format::jpeg) return std::nullopt;
  // Starts past the two-byte start-of-image marker, which sniff_format has already matched.
  std::size_t at = 2;
  while (at + 4 <= data.size()) {
    if (data[at] != 0xFF) {  // stray bytes between segments, which decoders skip too
      ++at;
      continue;
    }
    const std::uint8_t marker = data[at + 1];
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    // TEM and RST0 to RST7 stand alone with no length field, so only their two marker bytes are
    // stepped over.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    // The SOF markers C0 to CF, minus DHT (C4), JPG (C8) and DAC (CC), which share that range.
    const bool frame_header = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 &&
                              marker != 0xC8 && marker != 0xCC;
    if (frame_header) {
      // Nine bytes cover the marker, the length, the precision, the height and the width, which
      // are all that jpeg_size and progressive_jpeg read.
      if (at + 9 > data.size()) return std::nullopt;
      return at;
    }
    // The length counts itself but not the marker: an APP0 segment at 2 with length 16 moves the
    // walk on to 20.
    at += 2 + read_be16(data, at + 2);
  }
  return std::nullopt;
}

std::optional<PictureSize> jpeg_size(std::span<const std::uint8_t> data) {
  const std::optional<std::size_t> at = jpeg_frame_header(data);
  if (!at) return std::nullopt;
  // The frame header stores the height (at +5) ahead of the width (at +7).
  return PictureSize{read_be16(data, *at + 7), read_be16(data, *at + 5)};
}

std::optional<PictureSize> icon_size(std::span<const std::uint8_t> data) {
  // The count sits at offset 4, and 16-byte entries start at 6, each holding its data offset at
  // +12; the loop also stops at the last entry that fits in the data.
  const std::size_t count = read_le16(data, 4);
  std::optional<PictureSize> largest;
  for (std::size_t i = 0; i < count && 6 + (i + 1) * 16 <= data.size(); ++i) {
    const std::size_t entry_at = 6 + i * 16;
    const std::uint64_t offset = read_le32(data, entry_at + 12);
    // An entry that points past the end is skipped, and the rest are still read.
    if (offset >= data.size()) continue;
    const auto entry = data.subspan(static_cast<std::size_t>(offset));
    std::optional<PictureSize> size = png_size(entry);
    if (!size) size = dib_size(entry, true);
    // The entry with the most pixels wins; on a tie the earlier entry stays.
    if (size && (!largest || size->pixels() > largest->pixels())) largest = size;
  }
  return largest;
}

std::optional<PictureSize> header_size(std::span<const std::uint8_t> data) {
  switch (sniff_format(data)) {
    case Format::png: return png_size(data);
    case Format::jpeg: return jpeg_size(data);
    case Format::bmp:
      if (data.size() < 14) return std::nullopt;
      return dib_size(data.subspan(14), false);
    case Format::ico:
    case Format::cur: return icon_size(data);
    case Format::gif:
      // A canvas of zero size takes the first frame's, which this does not read.
      if (data.size() < 10 || read_le16(data, 6) == 0 || read_le16(data, 8) == 0)
        return std::nullopt;
      return PictureSize{read_le16(data, 6), read_le16(data, 8)};
    case Format::pcx8:
    case Format::pcx1:
      if (data.size() < 12) return std::nullopt;
      // The window bounds are inclusive, so xmin 0 and xmax 639 give 640; the 64-bit sum lets xmin
      // > xmax come out negative, which declared_size refuses.
      return PictureSize{std::int64_t{read_le16(data, 8)} - read_le16(data, 4) + 1,
                         std::int64_t{read_le16(data, 10)} - read_le16(data, 6) + 1};
    case Format::none: break;
  }
  return std::nullopt;
}

}  // namespace

std::optional<PictureSize> declared_size(std::span<const std::uint8_t> data) {
  std::optional<PictureSize> size = header_size(data);
  if (!size || size->width <= 0 || size->height <= 0) return std::nullopt;
  return size;
}

bool progressive_jpeg(std::span<const std::uint8_t> data) {
  const std::optional<std::size_t> at = jpeg_frame_header(data);
  // The low two bits of the SOF marker are 2 for the progressive processes.
  return at && (data[*at + 1] & 0x03) == 0x02;  // SOF2, SOF6, SOF10, SOF14
}

std::optional<PictureSize> decoded_size(Format format, PictureSize declared,
                                        std::uint64_t max_pixels) {
  // A max_pixels of 0 means no bound.
  if (max_pixels == 0 || declared.pixels() <= max_pixels) return declared;
  if (format != Format::jpeg) return std::nullopt;
  // Example: 4000x3000 with a limit of 2,000,000 gives 12M at 1/1, 3M at 1/2 (2000x1500) and
  // 750,000 at 1/4 (1000x750), so 4 is chosen.
  std::optional<int> denominator = dct_denominator_within(declared, max_pixels);
  if (!denominator) return std::nullopt;
  return dct_scaled(declared, *denominator);
}

std::optional<int> dct_denominator_within(PictureSize size, std::uint64_t max_pixels) {
  for (int denominator : {1, 2, 4, 8}) {
    if (max_pixels == 0 || dct_scaled(size, denominator).pixels() <= max_pixels)
      return denominator;
  }
  return std::nullopt;
}

PictureSize dct_scaled(PictureSize size, int denominator) {
  // Division rounds up: a width of 1001 at 1/8 gives 126.
  return {(size.width + denominator - 1) / denominator,
          (size.height + denominator - 1) / denominator};
}

}  // namespace varnelle::image
