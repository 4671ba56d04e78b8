#include "service/zxing_reader.h"

#include <ZXing/ReadBarcode.h>

#include <map>

#include "service/qr_text.h"

namespace varnelle::service {
namespace {

std::string text_of(const ZXing::Result& code) {
  // With an ECI marker the code says its own character set, and ZXing applies it.
  if (code.hasECI()) return code.text();
  const ZXing::ByteArray& bytes = code.bytes();
  // Kanji segments keep Shift-JIS whatever the default character set is, so a Latin-1 rendering
  // that is not the bytes' own Latin-1 shows one; then ZXing renders each segment as it was coded.
  ZXing::Result as_latin1 = code;
  as_latin1.setCharacterSet("ISO-8859-1");
  if (as_latin1.text() != latin1_to_utf8(bytes)) return code.text();
  if (auto text = unmarked_text_to_utf8(bytes)) return *text;
  return code.text();
}

// The symbols of one structured-append sequence become one text when all are in the picture.
ZXing::Results merged_sequences(const ZXing::Results& found) {
  ZXing::Results out;
  std::map<std::string, ZXing::Results> sequences;
  for (const ZXing::Result& code : found) {
    if (!code.isValid()) continue;
    if (code.isPartOfSequence()) {
      sequences[code.sequenceId()].push_back(code);
    } else {
      out.push_back(code);
    }
  }
  for (auto& [id, parts] : sequences) {
    ZXing::Result whole = ZXing::MergeStructuredAppendSequence(parts);
    if (whole.isValid()) {
      out.push_back(std::move(whole));
    } else {
      out.insert(out.end(), parts.begin(), parts.end());
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> read_with_zxing(const LuminancePlane& plane, ZxingPass pass) {
  ZXing::ImageView view(plane.pixels.data(), plane.width, plane.height, ZXing::ImageFormat::Lum);
  ZXing::DecodeHints hints;
  hints.setFormats(pass == ZxingPass::micro_qr ? ZXing::BarcodeFormat::MicroQRCode
                                               : ZXing::BarcodeFormat::QRCode)
      .setTryHarder(true)
      .setTryRotate(true)
      .setBinarizer(pass == ZxingPass::global_histogram ? ZXing::Binarizer::GlobalHistogram
                                                        : ZXing::Binarizer::LocalAverage);
  std::vector<std::string> texts;
  for (const ZXing::Result& code : merged_sequences(ZXing::ReadBarcodes(view, hints)))
    texts.push_back(text_of(code));
  return texts;
}

}  // namespace varnelle::service
