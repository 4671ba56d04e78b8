#include "service/luminance_plane.h"

#include <algorithm>
#include <array>

namespace varnelle::service {

LuminancePlane luminance_over(const image::Frame& frame, std::uint8_t background) {
  LuminancePlane plane{frame.width, frame.height, {}};
  plane.pixels.resize(static_cast<std::size_t>(frame.width) * frame.height);
  const std::uint8_t* p = frame.rgba.data();
  for (std::uint8_t& out : plane.pixels) {
    // Rec. 601 weights in integers: the same grey ZXing computes from RGB.
    const unsigned grey = (306u * p[0] + 601u * p[1] + 117u * p[2] + 512u) >> 10;
    out = static_cast<std::uint8_t>((grey * p[3] + background * (255u - p[3]) + 127u) / 255u);
    p += 4;
  }
  return plane;
}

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
  for (std::size_t seen = 0; low < 255 && (seen += histogram[low]) <= clip;) ++low;
  for (std::size_t seen = 0; high > 0 && (seen += histogram[high]) <= clip;) --high;
  LuminancePlane out = plane;
  if (high <= low) return out;
  std::array<std::uint8_t, 256> map{};
  for (int v = 0; v < 256; ++v)
    map[v] = static_cast<std::uint8_t>(std::clamp((v - low) * 255 / (high - low), 0, 255));
  for (std::uint8_t& v : out.pixels) v = map[v];
  return out;
}

LuminancePlane median_filtered(const LuminancePlane& plane) {
  LuminancePlane out = plane;
  const int w = plane.width, h = plane.height;
  for (int y = 1; y + 1 < h; ++y) {
    for (int x = 1; x + 1 < w; ++x) {
      std::array<std::uint8_t, 9> window;
      int k = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) window[k++] = plane.pixels[(y + dy) * w + x + dx];
      std::nth_element(window.begin(), window.begin() + 4, window.end());
      out.pixels[y * w + x] = window[4];
    }
  }
  return out;
}

LuminancePlane scaled_down(const LuminancePlane& plane, std::int64_t max_pixels) {
  int factor = 1;
  while (static_cast<std::int64_t>(plane.width / factor) * (plane.height / factor) > max_pixels)
    ++factor;
  if (factor == 1) return plane;
  LuminancePlane out{plane.width / factor, plane.height / factor, {}};
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
  std::vector<unsigned> sums(out.width);
  for (int oy = 0; oy < out.height; ++oy) {
    std::fill(sums.begin(), sums.end(), 0u);
    for (int y = oy * factor; y < (oy + 1) * factor; ++y) {
      const std::uint8_t* row = plane.pixels.data() + static_cast<std::size_t>(y) * plane.width;
      for (int ox = 0; ox < out.width; ++ox)
        for (int x = ox * factor; x < (ox + 1) * factor; ++x) sums[ox] += row[x];
    }
    for (int ox = 0; ox < out.width; ++ox)
      out.pixels[static_cast<std::size_t>(oy) * out.width + ox] =
          static_cast<std::uint8_t>(sums[ox] / (factor * factor));
  }
  return out;
}

}  // namespace varnelle::service
