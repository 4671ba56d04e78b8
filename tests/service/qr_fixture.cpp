/*
 * Turns bytes into QR module grids with libqrencode, paints them onto a grey Canvas and hands it
 * as an opaque RGBA frame to the image fixtures' PNG and JPEG encoders. The two symbol makers own
 * libqrencode objects through unique_ptr deleters and throw on any library failure. draw maps each
 * canvas pixel back into the unturned symbol, so any angle and module size comes from one sampling
 * pass; qr_png and qr_photo_jpeg chain these steps.
 */
#include "qr_fixture.h"

#include "tests/image/image_fixtures.h"

#include <qrencode.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>

// jpeglib.h needs FILE and size_t declared first.

namespace varnelle::service::testing {
namespace {

struct QrCodeFree {
  void operator()(QRcode* code) const { QRcode_free(code); }
};
struct QrInputFree {
  void operator()(QRinput* input) const { QRinput_free(input); }
};

QrSymbol symbol_of(const QRcode& code) {
  QrSymbol symbol;
  symbol.width = code.width;
  symbol.dark.resize(code.width * code.width);
  // Bit 0 of each libqrencode data byte is the module's darkness; the other bits carry other
  // flags.
  for (int i = 0; i < code.width * code.width; ++i) symbol.dark[i] = code.data[i] & 1;
  return symbol;
}

}  // namespace

QrSymbol make_qr(std::string_view bytes, QrMarker marker) {
  // Version 0 lets libqrencode pick the smallest version that fits, at error-correction level M.
  std::unique_ptr<QRinput, QrInputFree> input(QRinput_new2(0, QR_ECLEVEL_M));
  if (!input) throw std::runtime_error("QRinput_new2 failed");
  // ECI 26 designates UTF-8.
  if (marker == QrMarker::utf8_eci && QRinput_appendECIheader(input.get(), 26) != 0)
    throw std::runtime_error("QRinput_appendECIheader failed");
  if (QRinput_append(input.get(), QR_MODE_8, static_cast<int>(bytes.size()),
                     reinterpret_cast<const unsigned char*>(bytes.data())) != 0)
    throw std::runtime_error("QRinput_append failed");
  std::unique_ptr<QRcode, QrCodeFree> code(QRcode_encodeInput(input.get()));
  if (!code) throw std::runtime_error("QRcode_encodeInput failed");
  return symbol_of(*code);
}

QrSymbol make_mixed_qr(std::string_view text, bool kanji) {
  // Copied into a std::string because a string_view need not end in a NUL and the library reads a
  // C string.
  const std::string terminated(text);
  std::unique_ptr<QRcode, QrCodeFree> code(QRcode_encodeString(
      terminated.c_str(), 0, QR_ECLEVEL_M, kanji ? QR_MODE_KANJI : QR_MODE_8, 1));
  if (!code) throw std::runtime_error("QRcode_encodeString failed");
  return symbol_of(*code);
}

Canvas::Canvas(int w, int h, std::uint8_t fill) : width(w), height(h), gray(w * h, fill) {}

void Canvas::fill_texture(unsigned seed) {
  // The seed is spread by multiplication and +1 so seed 0 still starts from nonzero state; shades
  // run from about 82 to about 217.
  std::uint32_t state = seed * 2654435761u + 1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      int shade = 90 + 80 * x / width + 40 * y / height + static_cast<int>(state >> 28) - 8;
      gray[y * width + x] = static_cast<std::uint8_t>(shade);
    }
  }
}

void Canvas::draw(const QrSymbol& symbol, double cx, double cy, double module_px,
                  double degrees) {
  const int side = symbol.width + 2 * kQuietZone;
  const double half = side * module_px / 2;
  // half * sqrt2 + 1 bounds the corners of the turned square, so the loops visit only that box
  // clipped to the canvas.
  const double radius = half * std::numbers::sqrt2 + 1;
  const double angle = degrees * std::numbers::pi / 180;
  const double c = std::cos(angle), s = std::sin(angle);
  for (int y = std::max(0, int(cy - radius)); y < std::min(height, int(cy + radius)); ++y) {
    for (int x = std::max(0, int(cx - radius)); x < std::min(width, int(cx + radius)); ++x) {
      // Back from the canvas into the unturned symbol.
      double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      // Rotates back by the angle and shifts by half, giving u and v in modules from the quiet
      // zone's top-left corner.
      double u = (c * dx + s * dy + half) / module_px;
      double v = (-s * dx + c * dy + half) / module_px;
      if (u < 0 || v < 0 || u >= side || v >= side) continue;
      // Outside the symbol's own modules, within the quiet zone, counts as light.
      int mx = int(u) - kQuietZone, my = int(v) - kQuietZone;
      bool dark = mx >= 0 && my >= 0 && mx < symbol.width && my < symbol.width &&
                  symbol.dark[my * symbol.width + mx];
      // Dark 20 and light 240, not 0 and 255.
      gray[y * width + x] = dark ? 20 : 240;
    }
  }
}

// The canvas as the image tests' frames, so one set of encoders serves every test.
image::Frame to_frame(const Canvas& canvas) {
  image::Frame frame{canvas.width, canvas.height, {}, 0};
  frame.rgba.reserve(canvas.gray.size() * 4);
  // Each grey value repeated for red, green and blue, with alpha 255.
  for (std::uint8_t g : canvas.gray) frame.rgba.insert(frame.rgba.end(), {g, g, g, 255});
  return frame;
}

std::vector<std::uint8_t> png_bytes(const Canvas& canvas) {
  return image::fixtures::encode_png(to_frame(canvas));
}

std::vector<std::uint8_t> jpeg_bytes(const Canvas& canvas, int quality) {
  return image::fixtures::encode_jpeg(to_frame(canvas), quality, image::fixtures::JpegColour::grey);
}

std::vector<std::uint8_t> qr_png(std::string_view bytes, QrMarker marker) {
  QrSymbol symbol = make_qr(bytes, marker);
  const int module_px = 4;
  // The canvas is exactly symbol plus quiet zone, e.g. (21 + 8) * 4 = 116 pixels.
  const int side = (symbol.width + 2 * kQuietZone) * module_px;
  Canvas canvas(side, side);
  canvas.draw(symbol, side / 2.0, side / 2.0, module_px);
  return png_bytes(canvas);
}

std::vector<std::uint8_t> qr_photo_jpeg(std::string_view bytes, double degrees) {
  Canvas canvas(4000, 3000);
  canvas.fill_texture(7);
  // 12-pixel modules centred at (2600, 1200) on the seed-7 texture, JPEG at the default quality
  // 90.
  canvas.draw(make_qr(bytes), 2600, 1200, 12, degrees);
  return jpeg_bytes(canvas);
}

}  // namespace varnelle::service::testing
