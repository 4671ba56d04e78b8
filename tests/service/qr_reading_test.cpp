// The service's decoder over the decoding corpus: every code read, in the right characters, and
// no text ever from a picture without a code.

#include <gtest/gtest.h>

#include <algorithm>

#include "qr_corpus.h"
#include "service/qr_decoder.h"

namespace varnelle::service {
namespace {

using testing::CorpusPicture;

void expect_read_right(const std::vector<CorpusPicture>& pictures) {
  for (const CorpusPicture& picture : pictures) {
    SCOPED_TRACE(picture.name);
    QrDecodeResult result = decode_qr_codes(picture.file);
    std::vector<std::string> expected = picture.texts;
    std::sort(expected.begin(), expected.end());
    std::sort(result.texts.begin(), result.texts.end());
    EXPECT_EQ(result.texts, expected);
    EXPECT_EQ(result.outcome, expected.empty() ? QrDecodeResult::Outcome::no_code
                                               : QrDecodeResult::Outcome::decoded);
  }
}

TEST(ServiceQrReading, ReadsEveryCharacterSetModeAndSymbolKind) {
  expect_read_right(testing::encoded_pictures());
}

TEST(ServiceQrReading, ReadsHardPictures) { expect_read_right(testing::distorted_pictures()); }

TEST(ServiceQrReading, NeverFindsTextWhereThereIsNoCode) {
  expect_read_right(testing::pictures_without_code());
}

}  // namespace
}  // namespace varnelle::service
