#include "service/zbar_reader.h"

#include <zbar.h>

#include <memory>

#include "service/qr_text.h"

namespace varnelle::service {
namespace {

struct ScannerFree {
  void operator()(zbar::zbar_image_scanner_t* s) const { zbar::zbar_image_scanner_destroy(s); }
};
struct ImageFree {
  void operator()(zbar::zbar_image_t* i) const { zbar::zbar_image_destroy(i); }
};

// Each symbol's data: raw bytes when binary, else zbar's own text conversion.
std::vector<std::string> scan(const LuminancePlane& plane, bool binary) {
  std::unique_ptr<zbar::zbar_image_scanner_t, ScannerFree> scanner(
      zbar::zbar_image_scanner_create());
  zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
  zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
  zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_NONE,
                                      zbar::ZBAR_CFG_TEST_INVERTED, 1);
  zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_BINARY,
                                      binary ? 1 : 0);
  std::unique_ptr<zbar::zbar_image_t, ImageFree> image(zbar::zbar_image_create());
  zbar::zbar_image_set_format(image.get(), zbar_fourcc('Y', '8', '0', '0'));
  zbar::zbar_image_set_size(image.get(), plane.width, plane.height);
  zbar::zbar_image_set_data(image.get(), plane.pixels.data(), plane.pixels.size(), nullptr);
  std::vector<std::string> found;
  if (zbar::zbar_scan_image(scanner.get(), image.get()) <= 0) return found;
  for (const zbar::zbar_symbol_t* symbol = zbar::zbar_image_first_symbol(image.get()); symbol;
       symbol = zbar::zbar_symbol_next(symbol)) {
    found.emplace_back(zbar::zbar_symbol_get_data(symbol),
                       zbar::zbar_symbol_get_data_length(symbol));
  }
  return found;
}

}  // namespace

std::vector<std::string> read_with_zbar(const LuminancePlane& plane) {
  std::vector<std::string> texts = scan(plane, false);
  if (texts.empty()) return texts;
  // zbar guesses unmarked bytes without GBK among its candidates; ours comes first, as for ZXing.
  // But zbar says nothing of which segments were Kanji, which it reads as Shift-JIS: a text it
  // read as Shift-JIS is kept.
  const std::vector<std::string> raw = scan(plane, true);
  if (raw.size() != texts.size()) return texts;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(raw[i].data()), raw[i].size());
    if (!is_valid_utf8(raw[i]) && shift_jis_to_utf8(bytes) == texts[i]) continue;
    if (auto text = unmarked_text_to_utf8(bytes)) texts[i] = *text;
  }
  return texts;
}

}  // namespace varnelle::service
