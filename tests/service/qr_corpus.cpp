/*
 * Builds the decoding corpus as in-memory picture files, each paired with the texts it holds.
 * encoded_pictures runs a Python script through popen, parses each tab-separated output line into
 * hex text and module grids, and adds libqrencode symbols. distorted_pictures draws one symbol and
 * degrades copies through pixel maps, blur, rotation, perspective, transparency, JPEG and GIF,
 * while pictures_without_code and large_pictures add negatives and 24-megapixel BMPs. All pixel
 * work goes through Canvas before one of the image fixtures' encoders, and every random value
 * comes from fixed seeds, so each run yields the same bytes.
 */
#include "qr_corpus.h"

#include <iconv.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "qr_fixture.h"
#include "tests/image/image_fixtures.h"

namespace varnelle::service::testing {
namespace {

namespace fixtures = image::fixtures;

// Lets unique_ptr call pclose, so the pipe is closed on both the return and the throw paths.
struct PipeClose {
  void operator()(FILE* pipe) const { pclose(pipe); }
};

std::string run_corpus_script() {
  // The script path is quoted so a path with spaces stays one argument.
  const std::string command = "/usr/bin/python3 '" VARNELLE_QR_CORPUS_SCRIPT "'";
  std::unique_ptr<FILE, PipeClose> pipe(popen(command.c_str(), "r"));
  if (!pipe) throw std::runtime_error("cannot run " + command);
  std::string out;
  char buffer[65536];
  // Reads 64 KiB at a time until fread returns 0; only empty output counts as failure.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
    out.append(buffer, n);
  if (out.empty()) throw std::runtime_error(command + " printed nothing (is python3-segno there?)");
  return out;
}

// Two hex digits per byte, so "4869" gives "Hi"; a trailing odd digit is dropped by the loop
// condition.
std::string from_hex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// A field reads "width:bits", such as "21:0110…"; each '1' is a dark module and any other
// character a light one, rows top to bottom.
QrSymbol symbol_from(const std::string& field) {
  const std::size_t colon = field.find(':');
  QrSymbol symbol;
  symbol.width = std::stoi(field.substr(0, colon));
  for (char c : field.substr(colon + 1)) symbol.dark.push_back(c == '1');
  return symbol;
}

// The symbols side by side, each with its quiet zone.
Canvas row_of(const std::vector<QrSymbol>& symbols, int module_px = 4) {
  // Each symbol takes a square cell of (width + 8) * module_px pixels, e.g. 116 px for 21 modules
  // at 4 px; widths add up, the height is the tallest cell.
  int width = 0, height = 0;
  for (const QrSymbol& s : symbols) {
    width += (s.width + 2 * kQuietZone) * module_px;
    height = std::max(height, (s.width + 2 * kQuietZone) * module_px);
  }
  Canvas canvas(width, height);
  double left = 0;
  for (const QrSymbol& s : symbols) {
    const double side = (s.width + 2 * kQuietZone) * module_px;
    // draw centres the symbol on the point given, so the cell's centre puts the quiet zone flush
    // with the cell edges; shorter symbols sit vertically centred.
    canvas.draw(s, left + side / 2, height / 2.0, module_px);
    left += side;
  }
  return canvas;
}

CorpusPicture png(std::string name, const Canvas& canvas, std::vector<std::string> texts) {
  return {std::move(name), "png", png_bytes(canvas), std::move(texts)};
}

// f gets the coordinates and the current value; its result is clamped to 0..255, so noise and
// glare may overshoot without wrapping.
void map_pixels(Canvas& canvas, const std::function<int(int x, int y, int v)>& f) {
  for (int y = 0; y < canvas.height; ++y)
    for (int x = 0; x < canvas.width; ++x) {
      std::uint8_t& v = canvas.gray[y * canvas.width + x];
      v = static_cast<std::uint8_t>(std::clamp(f(x, y, v), 0, 255));
    }
}

// A linear congruential step; the low bits of such a generator repeat with short periods, so only
// the upper 24 bits are returned.
std::uint32_t next_random(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

// Averages the (2 * radius + 1)² window clipped at the edges, 49 pixels for radius 3 inside the
// picture; count is never zero since the centre pixel is always in.
Canvas box_blurred(const Canvas& in, int radius) {
  Canvas out = in;
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x) {
      int sum = 0, count = 0;
      for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
          const int sx = x + dx, sy = y + dy;
          if (sx < 0 || sy < 0 || sx >= in.width || sy >= in.height) continue;
          sum += in.gray[sy * in.width + sx];
          ++count;
        }
      out.gray[y * in.width + x] = static_cast<std::uint8_t>(sum / count);
    }
  return out;
}

// A camera looking up at the code: the top row narrower than the bottom, rows closer together
// towards the top.
Canvas in_perspective(const Canvas& in, double narrowing) {
  // Starts all white, so output pixels that map outside the source stay white.
  Canvas out(in.width, in.height, 255);
  const double cx = in.width / 2.0;
  for (int y = 0; y < out.height; ++y) {
    const double t = double(y) / out.height;
    // Maps t = 0 to row 0 and t = 1 to the full height, bending in between: with narrowing 0.35, t
    // = 0.5 reads source row 0.675 / 1.175 ≈ 0.574 of the height.
    const double source_y = in.height * (t * (1 + narrowing) / (1 + narrowing * t));
    // Scale runs from 1 - narrowing / 2 at the top to 1 at the bottom; with 0.6 the top row
    // samples 1 / 0.7 of the source width and so looks narrower.
    const double scale = 1 - narrowing * (1 - t) / 2;
    for (int x = 0; x < out.width; ++x) {
      const double source_x = cx + (x - cx) / scale;
      const int sx = int(source_x), sy = int(source_y);
      if (sx < 0 || sy < 0 || sx >= in.width || sy >= in.height) continue;
      out.gray[y * out.width + x] = in.gray[sy * in.width + sx];
    }
  }
  return out;
}

// Dark modules opaque in the given colour, everything else fully transparent black.
CorpusPicture transparent_png(std::string name, const Canvas& canvas, std::uint8_t ink,
                              std::string text) {
  // to_frame gives opaque grey RGBA, which the loop then overwrites pixel by pixel.
  image::Frame frame = to_frame(canvas);
  for (std::size_t i = 0; i < canvas.gray.size(); ++i) {
    const bool dark = canvas.gray[i] < 128;
    std::uint8_t* p = &frame.rgba[i * 4];
    p[0] = p[1] = p[2] = dark ? ink : 0;
    p[3] = dark ? 255 : 0;
    // With ink 0 dark pixels become opaque black and light ones transparent; with ink above 128
    // the roles swap, so ink 255 gives opaque white on the light parts and transparency on the
    // dark.
    if (ink > 128) {  // the light parts carry the picture: a white code on nothing
      p[0] = p[1] = p[2] = dark ? 0 : ink;
      p[3] = dark ? 0 : 255;
    }
  }
  return {std::move(name), "png", fixtures::encode_png(frame), {std::move(text)}};
}

fixtures::GifFrame gif_frame(const Canvas& canvas) {
  fixtures::GifFrame frame{0, 0, canvas.width, canvas.height, {}, 1, 50};
  // Index 1 for dark pixels and 0 for light ones, matching the white-then-black palette built for
  // the GIF below.
  for (std::uint8_t v : canvas.gray) frame.indices.push_back(v < 128 ? 1 : 0);
  return frame;
}

// Converts to Shift-JIS with iconv into a buffer twice the input size and trims it to the bytes
// written; any character iconv cannot convert throws.
std::string sjis(std::string_view utf8) {
  iconv_t cd = iconv_open("SHIFT_JIS", "UTF-8");
  std::string in(utf8), out(utf8.size() * 2, '\0');
  char* src = in.data();
  char* dst = out.data();
  std::size_t src_left = in.size(), dst_left = out.size();
  const std::size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
  iconv_close(cd);
  if (rc == static_cast<std::size_t>(-1)) throw std::runtime_error("not Shift-JIS: " + in);
  out.resize(out.size() - dst_left);
  return out;
}

}  // namespace

// Each script line holds a name, the hex-encoded text and one or more symbol fields; however many
// symbols a line has, the picture expects exactly one text.
std::vector<CorpusPicture> encoded_pictures() {
  std::vector<CorpusPicture> pictures;
  std::istringstream lines(run_corpus_script());
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
    std::vector<QrSymbol> symbols;
    for (std::size_t i = 2; i < fields.size(); ++i) symbols.push_back(symbol_from(fields[i]));
    pictures.push_back(png(fields[0], row_of(symbols), {from_hex(fields[1])}));
  }
  pictures.push_back(png("libqrencode-byte", row_of({make_qr("https://example.org/ä?x=1")}),
                         {"https://example.org/ä?x=1"}));
  // QrMarker::utf8_eci makes make_qr add ECI 26 before the bytes.
  pictures.push_back(png("libqrencode-utf8-eci", row_of({make_qr("Zürich 北京", QrMarker::utf8_eci)}),
                         {"Zürich 北京"}));
  const std::string mixed = "ORDER 20261212 qty 0042 of item ab-7";
  pictures.push_back(png("mixed-mode", row_of({make_mixed_qr(mixed, false)}), {mixed}));
  const std::string mixed_kanji = "品番ABC123456789 数量42";
  // Encoded in Shift-JIS but expected back in UTF-8, so the decoder must convert.
  pictures.push_back(png("mixed-mode-kanji", row_of({make_mixed_qr(sjis(mixed_kanji), true)}),
                         {mixed_kanji}));
  // Two separate symbols in one picture expect both texts; the reading test sorts them, so order
  // does not matter.
  pictures.push_back(png("two-codes", row_of({make_qr("left code"), make_qr("right code")}),
                         {"left code", "right code"}));
  return pictures;
}

std::vector<CorpusPicture> distorted_pictures() {
  const std::string text = "https://varnelle.example/distorted/4711";
  const QrSymbol symbol = make_qr(text);
  // Six pixels per module; plain() adds a 40-pixel white margin on every side.
  const int side = (symbol.width + 2 * kQuietZone) * 6;
  auto plain = [&] {
    Canvas canvas(side + 80, side + 80);
    canvas.draw(symbol, canvas.width / 2.0, canvas.height / 2.0, 6);
    return canvas;
  };
  std::vector<CorpusPicture> pictures;

  Canvas inverted = plain();
  map_pixels(inverted, [](int, int, int v) { return 255 - v; });
  pictures.push_back(png("inverted", inverted, {text}));

  for (int spread : {40, 24, 12, 8}) {
    Canvas faint = plain();
    // Maps 20 to 128 - spread / 2 and 240 to 128 + spread / 2: spread 8 leaves dark modules at 124
    // and light ones at 132.
    map_pixels(faint, [spread](int, int, int v) { return 128 - spread / 2 + (v - 20) * spread / 220; });
    pictures.push_back(png("low-contrast-" + std::to_string(spread), faint, {text}));
  }

  Canvas shaded = plain();
  // The factor grows from 60/255 at the left edge to about 200/255 at the right, so a light pixel
  // at 240 drops to 56 on the left.
  map_pixels(shaded, [&](int x, int, int v) { return v * (60 + 140 * x / shaded.width) / 255; });
  pictures.push_back(png("uneven-light", shaded, {text}));

  auto faint_inverted = [](Canvas canvas) {
    // Dark modules 20 become 140 and light ones 240 become 110: inverted, only 30 levels apart.
    map_pixels(canvas, [](int, int, int v) { return 140 - (v - 20) * 30 / 220; });
    return canvas;
  };
  pictures.push_back(png("inverted-low-contrast", faint_inverted(plain()), {text}));
  // Only the second engine reads this one, and it does not say which segments were Kanji.
  const std::string kanji = "漢字点茗";
  pictures.push_back(png("kanji-inverted-low-contrast",
                         faint_inverted(row_of({make_mixed_qr(sjis(kanji), true)}, 6)), {kanji}));

  // One state shared by every noisy picture below, so each gets different noise yet the same on
  // every run.
  std::uint32_t state = 99;
  for (int amplitude : {80, 120}) {
    Canvas noisy = plain();
    map_pixels(noisy, [&](int, int, int v) {
      // The modulo gives 0..2 * amplitude, so the added noise is uniform in -amplitude..amplitude.
      return v + int(next_random(state) % (2 * amplitude + 1)) - amplitude;
    });
    pictures.push_back(png("noise-" + std::to_string(amplitude), noisy, {text}));
  }

  Canvas faint_noisy = plain();
  map_pixels(faint_noisy, [&](int, int, int v) {
    // Modules sit at 118 and 138 with ±20 of noise, so dark and light values overlap.
    return 118 + (v - 20) * 20 / 220 + int(next_random(state) % 41) - 20;
  });
  pictures.push_back(png("low-contrast-and-noise", faint_noisy, {text}));

  Canvas speckled = plain();
  map_pixels(speckled, [&](int, int, int v) {
    // About 8% of pixels turn black, 8% white, the rest unchanged.
    const std::uint32_t r = next_random(state) % 100;
    return r < 8 ? 0 : r < 16 ? 255 : v;
  });
  pictures.push_back(png("salt-and-pepper", speckled, {text}));

  pictures.push_back(png("blur", box_blurred(plain(), 3), {text}));

  Canvas turned(side * 2, side * 2);
  turned.fill_texture(3);
  // Centred in a textured canvas twice the symbol's side, turned 33 degrees.
  turned.draw(symbol, side, side, 6, 33);
  pictures.push_back(png("rotated", turned, {text}));
  pictures.push_back({"rotated-jpeg-q30", "jpg", jpeg_bytes(turned, 30), {text}});

  // Names come from the truncated percentage: 0.35 gives "perspective-35", 0.6 gives
  // "perspective-60".
  for (double narrowing : {0.35, 0.6})
    pictures.push_back(png("perspective-" + std::to_string(int(narrowing * 100)),
                           in_perspective(plain(), narrowing), {text}));

  Canvas fine(symbol.width * 3, symbol.width * 3);
  fine.fill_texture(5);
  // Two pixels per module, turned 5 degrees, on a texture, then JPEG at quality 50.
  fine.draw(symbol, fine.width / 2.0, fine.height / 2.0, 2, 5);
  pictures.push_back({"2px-modules-jpeg-q50", "jpg", jpeg_bytes(fine, 50), {text}});

  Canvas steep(side * 2, side * 2);
  steep.fill_texture(8);
  steep.draw(symbol, side, side, 3, 45);
  pictures.push_back(png("rotated-45-3px-modules", steep, {text}));

  Canvas glare(side * 2, side * 2);
  glare.fill_texture(9);
  glare.draw(symbol, side, side, 6, 20);
  map_pixels(glare, [&](int x, int y, int v) {
    const double dx = x - side * 0.8, dy = y - side * 0.9;
    // A Gaussian bright spot of height 200 and sigma 60 px near the lower right; map_pixels clamps
    // it at white.
    return v + int(200 * std::exp(-(dx * dx + dy * dy) / (2.0 * 60 * 60)));
  });
  pictures.push_back({"glare-jpeg", "jpg", jpeg_bytes(glare, 70), {text}});

  // A white canvas exactly the symbol plus quiet zone, whose light pixels transparent_png turns
  // transparent.
  Canvas small(side, side);
  small.draw(symbol, side / 2.0, side / 2.0, 6);
  pictures.push_back(transparent_png("transparent-background", small, 0, text));
  pictures.push_back(transparent_png("white-code-on-transparent", small, 255, text));


  // Retries on a big picture run on a smaller copy of it; the code must survive the shrinking.
  Canvas dark_photo(4000, 3000);
  // 4000 x 3000 is 12 megapixels; a 10-pixel-module symbol turned -8 degrees, then everything
  // inverted so the code is light on dark.
  dark_photo.fill_texture(23);
  dark_photo.draw(symbol, 1300, 1700, 10, -8);
  map_pixels(dark_photo, [](int, int, int v) { return 255 - v; });
  pictures.push_back({"inverted-in-12mp-photo", "jpg", jpeg_bytes(dark_photo, 85), {text}});

  // Index 0 white, index 1 black; the first frame is blank white and only the second carries the
  // code.
  const std::vector<fixtures::Rgba> palette = {{255, 255, 255, 255}, {0, 0, 0, 255}};
  pictures.push_back({"gif-code-in-frame-2", "gif",
                      fixtures::encode_gif(side, side, palette,
                                           {gif_frame(Canvas(side, side)), gif_frame(small)}),
                      {text}});

  return pictures;
}

// Every picture here expects no text.
std::vector<CorpusPicture> pictures_without_code() {
  std::vector<CorpusPicture> pictures;
  pictures.push_back(png("white", Canvas(640, 480), {}));

  Canvas texture(1024, 768);
  texture.fill_texture(11);
  pictures.push_back(png("texture", texture, {}));
  pictures.push_back({"texture-jpeg", "jpg", jpeg_bytes(texture, 60), {}});

  Canvas noise(512, 512);
  std::uint32_t state = 5;
  map_pixels(noise, [&](int, int, int) { return int(next_random(state) & 255); });
  pictures.push_back(png("noise", noise, {}));

  Canvas blocks(600, 600);
  map_pixels(blocks, [&](int x, int y, int) {
    // 6-pixel blocks, dark when the hash modulo 7 falls below 3, about 3 in 7: module-like with no
    // structure.
    return (((x / 6) * 2654435761u) ^ ((y / 6) * 40503u)) % 7 < 3 ? 20 : 240;
  });
  pictures.push_back(png("random-modules", blocks, {}));

  Canvas checker(600, 600);
  map_pixels(checker, [](int x, int y, int) { return ((x / 5) + (y / 5)) % 2 ? 20 : 240; });
  pictures.push_back(png("checkerboard", checker, {}));

  Canvas stripes(800, 300);
  map_pixels(stripes, [](int x, int, int) { return (x * 7919 / 13) % 9 < 4 ? 10 : 250; });
  pictures.push_back(png("bar-stripes", stripes, {}));

  // Finder patterns and timing in place, the data area wiped: looks like a code, holds nothing.
  QrSymbol wiped = make_qr("this data will be wiped out");
  // Rewrites only modules whose row and column both lie in 9..width-9, keeping the finder areas
  // and the timing row and column 6.
  for (int y = 9; y < wiped.width - 8; ++y)
    for (int x = 9; x < wiped.width - 8; ++x) wiped.dark[y * wiped.width + x] = (x * y) % 3 == 0;
  pictures.push_back(png("finders-without-data", row_of({wiped}, 6), {}));

  // Shapes the retries' shrinking must not turn into nothing.
  pictures.push_back(png("one-pixel", Canvas(1, 1, 0), {}));
  // 2,000,000 x 1 pixels, grey 90: any shrinking of the height by a factor reaches zero.
  pictures.push_back({"two-megapixel-line", "bmp",
                      fixtures::encode_bmp(to_frame(Canvas(2'000'000, 1, 90)),
                                           fixtures::BmpLayout::rgb24),
                      {}});

  // Every RGBA byte is zero, so all 64 x 64 pixels have alpha 0.
  image::Frame clear{64, 64, std::vector<std::uint8_t>(64 * 64 * 4, 0), 0};
  pictures.push_back({"fully-transparent", "png", fixtures::encode_png(clear), {}});
  return pictures;
}

// The same 6000 x 4000 canvas serves both pictures: encoded once bare, then again with a
// 14-pixel-module symbol turned 12 degrees at (4200, 1500).
std::vector<CorpusPicture> large_pictures() {
  std::vector<CorpusPicture> pictures;
  Canvas photo(6000, 4000);
  photo.fill_texture(17);
  pictures.push_back({"24mp-bmp-no-code", "bmp",
                      fixtures::encode_bmp(to_frame(photo), fixtures::BmpLayout::rgb24), {}});
  const std::string text = "https://varnelle.example/large";
  photo.draw(make_qr(text), 4200, 1500, 14, 12);
  pictures.push_back({"24mp-bmp-with-code", "bmp",
                      fixtures::encode_bmp(to_frame(photo), fixtures::BmpLayout::rgb24), {text}});
  return pictures;
}

}  // namespace varnelle::service::testing
