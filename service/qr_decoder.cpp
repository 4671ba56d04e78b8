#include "service/qr_decoder.h"

#include <functional>

#include "image/image.h"
#include "service/decode_cost.h"
#include "service/luminance_plane.h"
#include "service/zbar_reader.h"
#include "service/zxing_reader.h"

namespace varnelle::service {
namespace {

// The retries work on pictures no larger than this, so a huge picture without a code is
// answered quickly; the first try has already seen it at full size.
constexpr std::int64_t kRetryPixels = 1'000'000;
// An animation costs no more than one big photo: its frames are looked at until they add up to
// this many pixels or frames; the retries see the first few distinct ones.
constexpr std::int64_t kFramePixelBudget = 24'000'000;
constexpr std::size_t kMaxFrames = 64;
constexpr std::size_t kMaxRetryFrames = 8;

using Reader = std::function<std::vector<std::string>(const LuminancePlane&)>;

// Cheapest and likeliest first; each runs only when everything before it found nothing.
const std::vector<Reader>& retry_ladder() {
  static const std::vector<Reader> ladder = {
      [](const LuminancePlane& p) { return read_with_zxing(p, ZxingPass::micro_qr); },
      [](const LuminancePlane& p) { return read_with_zxing(inverted(p), ZxingPass::qr); },
      [](const LuminancePlane& p) { return read_with_zxing(p, ZxingPass::global_histogram); },
      [](const LuminancePlane& p) { return read_with_zxing(stretched_contrast(p), ZxingPass::qr); },
      [](const LuminancePlane& p) { return read_with_zxing(median_filtered(p), ZxingPass::qr); },
      [](const LuminancePlane& p) { return read_with_zbar(p); },
      [](const LuminancePlane& p) { return read_with_zbar(median_filtered(p)); },
      [](const LuminancePlane& p) { return read_with_zbar(box_blurred(p)); },
      [](const LuminancePlane& p) { return read_with_zxing(inverted(p), ZxingPass::micro_qr); },
  };
  return ladder;
}

bool same_pixels(const image::Frame& a, const image::Frame& b) {
  return a.width == b.width && a.height == b.height && a.rgba == b.rgba;
}

}  // namespace

QrDecodeResult decode_qr_codes(std::span<const std::uint8_t> picture) {
  QrDecodeResult result;
  const image::Image decoded =
      image::decode_image(picture, image::DecodeHint{.max_pixels = kQrPixelLimit});
  if (decoded.empty()) return result;
  result.outcome = QrDecodeResult::Outcome::no_code;

  std::vector<LuminancePlane> retry_planes;
  const image::Frame* previous = nullptr;
  std::size_t frames_seen = 0;
  std::int64_t pixels_seen = 0;
  for (const image::Frame& frame : decoded.frames) {
    if (frames_seen == kMaxFrames || pixels_seen >= kFramePixelBudget) break;
    if (frame.width <= 0 || frame.height <= 0) continue;
    if (previous && same_pixels(*previous, frame)) continue;
    previous = &frame;
    ++frames_seen;
    pixels_seen += static_cast<std::int64_t>(frame.width) * frame.height;
    LuminancePlane plane = luminance_over(frame, 255);
    result.texts = read_with_zxing(plane, ZxingPass::qr);
    if (!result.texts.empty()) break;
    if (frames_seen > kMaxRetryFrames) continue;
    retry_planes.push_back(scaled_down(plane, kRetryPixels));
    // A light code drawn on a transparent background vanishes over white.
    if (has_transparency(frame))
      retry_planes.push_back(scaled_down(luminance_over(frame, 0), kRetryPixels));
  }
  for (const Reader& read : retry_ladder()) {
    if (!result.texts.empty()) break;
    for (const LuminancePlane& plane : retry_planes) {
      result.texts = read(plane);
      if (!result.texts.empty()) break;
    }
  }
  if (!result.texts.empty()) result.outcome = QrDecodeResult::Outcome::decoded;
  return result;
}

}  // namespace varnelle::service
