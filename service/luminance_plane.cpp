/*
 * Turns an RGBA frame into an 8-bit grey plane and offers repairs on such planes, each returning a
 * new plane and leaving its input untouched. luminance_over is where a picture enters. inverted
 * and stretched_contrast remap every value through a fixed rule. median_filtered and box_blurred
 * replace interior pixels from their 3x3 neighbourhood while border pixels keep their values.
 * scaled_down shrinks a plane by averaging whole blocks.
 */
#include "service/luminance_plane.h"

#include <algorithm>
#include <array>

namespace varnelle::service {

LuminancePlane luminance_over(const image::Frame& frame, std::uint8_t background) {
  LuminancePlane plane{frame.width, frame.height, {}};
  plane.pixels.resize(static_cast<std::size_t>(frame.width) * frame.height);
  const std::uint8_t* p = frame.rgba.data();
  // The weights sum to 1024 and the +512 rounds to nearest, so white (255,255,255) gives
  // (255*1024+512)>>10 = 255.
  for (std::uint8_t& out : plane.pixels) {
    // Rec. 601 weights in integers: the same grey ZXing computes from RGB.
    const unsigned grey = (306u * p[0] + 601u * p[1] + 117u * p[2] + 512u) >> 10;
    const unsigned alpha = p[3];
    // Opaque pixels skip the blend; otherwise grey and background mix by alpha with rounding, e.g.
    // grey 200 at alpha 128 over 255 gives (25600+32385+127)/255 = 227.
    out = static_cast<std::uint8_t>(
        alpha == 255 ? grey : (grey * alpha + background * (255u - alpha) + 127u) / 255u);
    p += 4;
  }
  return plane;
}

// Reads every fourth byte from index 3, the alpha of each pixel; an empty frame has none and
// yields false.
bool has_transparency(const image::Frame& frame) {
  for (std::size_t i = 3; i < frame.rgba.size(); i += 4)
    if (frame.rgba[i] != 255) return true;
  return false;
}

LuminancePlane inverted(const LuminancePlane& plane) {
  LuminancePlane out = plane;
  for (std::uint8_t& v : out.pixels) v = static_cast<std::uint8_t>(255 - v);
  return out;
}

LuminancePlane stretched_contrast(const LuminancePlane& plane) {
  std::array<std::size_t, 256> histogram{};
  for (std::uint8_t v : plane.pixels) ++histogram[v];
  const std::size_t clip = plane.pixels.size() / 100;
  int low = 0, high = 255;
  // Low moves up past values whose running count stays within clip, 1% of the pixels: with 10000
  // pixels, 50 at 0 and 80 at 1, low stops at 1. High is found the same way from 255 down, and the
  // bounds keep both indices inside the histogram.
  for (std::size_t seen = 0; low < 255 && (seen += histogram[low]) <= clip;) ++low;
  for (std::size_t seen = 0; high > 0 && (seen += histogram[high]) <= clip;) --high;
  LuminancePlane out = plane;
  // A plane of one value leaves no range to stretch and comes back unchanged.
  if (high <= low) return out;
  std::array<std::uint8_t, 256> map{};
  // The clamp sends values at or below low to 0 and at or above high to 255; between them the map
  // is linear.
  for (int v = 0; v < 256; ++v)
    map[v] = static_cast<std::uint8_t>(std::clamp((v - low) * 255 / (high - low), 0, 255));
  for (std::uint8_t& v : out.pixels) v = map[v];
  return out;
}

LuminancePlane median_filtered(const LuminancePlane& plane) {
  LuminancePlane out = plane;
  const int w = plane.width, h = plane.height;
  // Reads only the input and writes the copy, so filtered pixels never feed their neighbours; the
  // first and last rows and columns are never written and keep their input values.
  for (int y = 1; y + 1 < h; ++y) {
    const std::uint8_t* above = plane.pixels.data() + static_cast<std::size_t>(y - 1) * w;
    const std::uint8_t* row = above + w;
    const std::uint8_t* below = row + w;
    std::uint8_t* target = out.pixels.data() + static_cast<std::size_t>(y) * w;
    // A fixed network of 19 exchanges finds the median of nine without branches, so the
    // compiler runs it on many pixels at once.
    for (int x = 1; x + 1 < w; ++x) {
      std::uint8_t p0 = above[x - 1], p1 = above[x], p2 = above[x + 1], p3 = row[x - 1],
                   p4 = row[x], p5 = row[x + 1], p6 = below[x - 1], p7 = below[x],
                   p8 = below[x + 1];
      // Leaves the smaller value in a and the larger in b.
      auto exchange = [](std::uint8_t& a, std::uint8_t& b) {
        const std::uint8_t low = a < b ? a : b;
        b = a < b ? b : a;
        a = low;
      };
      exchange(p1, p2); exchange(p4, p5); exchange(p7, p8);
      exchange(p0, p1); exchange(p3, p4); exchange(p6, p7);
      exchange(p1, p2); exchange(p4, p5); exchange(p7, p8);
      exchange(p0, p3); exchange(p5, p8); exchange(p4, p7);
      exchange(p3, p6); exchange(p1, p4); exchange(p2, p5);
      exchange(p4, p7); exchange(p4, p2); exchange(p6, p4);
      exchange(p4, p2);
      target[x] = p4;
    }
  }
  return out;
}

LuminancePlane box_blurred(const LuminancePlane& plane) {
  const int w = plane.width, h = plane.height;
  LuminancePlane out = plane;
  // Below 3x3 there is no interior pixel, so the copy is returned as is.
  if (w < 3 || h < 3) return out;
  // Rows of three first, then columns of three of those sums: nine reads become six.
  std::vector<std::uint16_t> rows(plane.pixels.size());
  // A row sum of three is at most 765, which fits the 16-bit buffer; its columns 0 and w-1 are
  // never written and never read.
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* in = plane.pixels.data() + static_cast<std::size_t>(y) * w;
    std::uint16_t* sum = rows.data() + static_cast<std::size_t>(y) * w;
    for (int x = 1; x + 1 < w; ++x) sum[x] = in[x - 1] + in[x] + in[x + 1];
  }
  for (int y = 1; y + 1 < h; ++y) {
    const std::uint16_t* above = rows.data() + static_cast<std::size_t>(y - 1) * w;
    const std::uint16_t* row = above + w;
    const std::uint16_t* below = row + w;
    std::uint8_t* target = out.pixels.data() + static_cast<std::size_t>(y) * w;
    // Adding 4 rounds the ninth to nearest: a sum of 14 gives 2, a sum of 2295 gives 255.
    for (int x = 1; x + 1 < w; ++x)
      target[x] = static_cast<std::uint8_t>((above[x] + row[x] + below[x] + 4) / 9);
  }
  return out;
}

LuminancePlane scaled_down(const LuminancePlane& plane, std::int64_t max_pixels) {
  // The factor grows until the shrunk size fits max_pixels or a side would reach zero: 4000x3000
  // with a cap of 3000000 gives factor 2 and 2000x1500.
  int factor = 1;
  // A picture one pixel high stays as it is rather than vanish.
  while (static_cast<std::int64_t>(plane.width / factor) * (plane.height / factor) > max_pixels &&
         plane.width / (factor + 1) > 0 && plane.height / (factor + 1) > 0)
    ++factor;
  if (factor == 1) return plane;
  LuminancePlane out{plane.width / factor, plane.height / factor, {}};
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
  // Sums one output row of blocks at a time; source rows and columns past out.height*factor or
  // out.width*factor, left over by the division, are dropped.
  std::vector<unsigned> sums(out.width);
  for (int oy = 0; oy < out.height; ++oy) {
    std::fill(sums.begin(), sums.end(), 0u);
    for (int y = oy * factor; y < (oy + 1) * factor; ++y) {
      const std::uint8_t* row = plane.pixels.data() + static_cast<std::size_t>(y) * plane.width;
      for (int ox = 0; ox < out.width; ++ox)
        for (int x = ox * factor; x < (ox + 1) * factor; ++x) sums[ox] += row[x];
    }
    // The division truncates, so each output pixel is its block mean rounded down.
    for (int ox = 0; ox < out.width; ++ox)
      out.pixels[static_cast<std::size_t>(oy) * out.width + ox] =
          static_cast<std::uint8_t>(sums[ox] / (factor * factor));
  }
  return out;
}

}  // namespace varnelle::service
