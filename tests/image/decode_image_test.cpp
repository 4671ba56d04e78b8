/*
 * Checks the image decoder on six formats, each sample built in memory by fixture encoders as a 30
 * x 20 picture. A sample must decode, turn empty when cut short or scrambled, report its size from
 * the header alone, keep to a pixel limit and fit into a given box. The parameterised tests each
 * call a sample's make for fresh bytes. The last two tests check that shrink_frame averages each
 * target pixel over the source area it covers.
 */
#include <gtest/gtest.h>

#include <functional>

#include "image/image.h"
#include "image/shrink.h"
#include "tests/image/image_fixtures.h"

namespace varnelle::image {
namespace {

using fixtures::Bytes;
using fixtures::Rgba;

struct Sample {
  const char* name;
  // make builds new bytes on each call, so a test may change its copy freely.
  std::function<Bytes()> make;
};

void PrintTo(const Sample& c, std::ostream* out) { *out << c.name; }

const Sample kSamples[] = {
    {"Bmp",
     [] {
       return fixtures::encode_bmp(fixtures::pattern_frame(30, 20), fixtures::BmpLayout::rgb24);
     }},
    {"Jpeg", [] { return fixtures::encode_jpeg(fixtures::gradient_frame(30, 20)); }},
    {"Png", [] { return fixtures::encode_png(fixtures::pattern_frame(30, 20)); }},
    {"Ico",
     [] {
       return fixtures::icon_file(1, {{30, 20, 32,
                                       fixtures::icon_dib(fixtures::pattern_frame(30, 20), false,
                                                          [](int, int) { return false; })}});
     }},
    {"Gif",
     [] {
       // Two palette colours and one full frame of 600 = 30 x 20 bytes, all of them 1.
       return fixtures::encode_gif(
           30, 20, {{1, 2, 3}, {4, 5, 6}},
           {{0, 0, 30, 20, std::vector<std::uint8_t>(600, 1), 0, 0, -1, false}});
     }},
    {"Pcx",
     [] {
       fixtures::ByteWriter out;
       out.bytes(fixtures::pcx_header({5, 8, 3, 30, 20, 30}))
           .bytes(fixtures::pcx_runs(Bytes(30 * 3 * 20, 99)));
       return out.data();
     }},
};

class EveryFormat : public testing::TestWithParam<Sample> {};

TEST_P(EveryFormat, IsRecognisedAndDecoded) {
  const Image image = decode_image(GetParam().make());
  ASSERT_FALSE(image.empty());
  EXPECT_EQ(image.width, 30);
  EXPECT_EQ(image.height, 20);
}

TEST_P(EveryFormat, TruncatedIsEmpty) {
  const Bytes whole = GetParam().make();
  // Three cut lengths (6 bytes, half and nine tenths) must each decode to empty.
  for (std::size_t size : {std::size_t{6}, whole.size() / 2, whole.size() * 9 / 10}) {
    EXPECT_TRUE(
        decode_image(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)))
            .empty())
        << size << " of " << whole.size();
  }
}

TEST_P(EveryFormat, GarbageAfterTheFirstBytesIsEmpty) {
  Bytes bytes = GetParam().make();
  // From byte 8 on, each byte becomes i * 151 + 7 cut to 8 bits, so the format is still recognised
  // but the data after it is nonsense.
  for (std::size_t i = 8; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 151 + 7);
  EXPECT_TRUE(decode_image(bytes).empty());
}

TEST_P(EveryFormat, DeclaresItsSizeInItsHeader) {
  const std::optional<PictureSize> size = declared_size(GetParam().make());
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 30);
  EXPECT_EQ(size->height, 20);
}

TEST_P(EveryFormat, MorePixelsThanAllowedIsRefusedOrAJpegReadSmaller) {
  const Bytes bytes = GetParam().make();
  // 30 x 20 is 600 pixels: a limit of exactly 600 passes, and 599 is one short.
  EXPECT_FALSE(decode_image(bytes, {.max_pixels = 600}).empty());
  const Image limited = decode_image(bytes, {.max_pixels = 599});
  if (sniff_format(bytes) != Format::jpeg) {
    EXPECT_TRUE(limited.empty());
    return;
  }
  // A JPEG is read at a smaller scale instead: 15 x 10 is 150 pixels, under 599, while the
  // declared width stays 30.
  ASSERT_EQ(limited.frames.size(), 1u);
  EXPECT_EQ(limited.width, 30);
  EXPECT_EQ(limited.frames[0].width, 15);
  EXPECT_EQ(limited.frames[0].height, 10);
  EXPECT_TRUE(decode_image(bytes, {.max_pixels = 11}).empty());  // 1/8 still gives 4 x 3
}

TEST(DecodeImage, WithoutAReadableHeaderNothingIsDeclared) {
  // Eight bytes are too few for a BMP header, even behind its 'B' 'M' signature.
  EXPECT_FALSE(declared_size(Bytes{'B', 'M', 0, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(declared_size(Bytes{0xFF, 0xD8, 0xFF, 0xD9, 0, 0, 0, 0}));  // no frame header
  EXPECT_FALSE(declared_size(Bytes(100, 'x')));
}

// Decoders step over stray bytes between segments; the size read from the header does too.
TEST(DecodeImage, AJpegWithStrayBytesBetweenSegmentsDeclaresItsSize) {
  Bytes bytes = fixtures::encode_jpeg(fixtures::gradient_frame(30, 20));
  // The two bytes go in right after the JPEG start marker, ahead of every segment.
  bytes.insert(bytes.begin() + 2, {0x00, 0x17});
  const std::optional<PictureSize> size = declared_size(bytes);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 30);
  EXPECT_EQ(size->height, 20);
  EXPECT_EQ(decode_image(bytes).width, 30);
}

TEST_P(EveryFormat, WithABoxComesBackAtItsPlacement) {
  // 30 x 20 in a 12 x 12 box scales by 12 / 30 = 0.4, giving 12 x 8; width keeps the picture's own
  // 30.
  const Image image = decode_image(GetParam().make(), {12, 12});  // 30 x 20 -> 12 x 8
  ASSERT_EQ(image.frames.size(), 1u);
  EXPECT_EQ(image.width, 30);
  EXPECT_EQ(image.frames[0].width, 12);
  EXPECT_EQ(image.frames[0].height, 8);
}

INSTANTIATE_TEST_SUITE_P(Formats, EveryFormat, testing::ValuesIn(kSamples),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeImage, UnknownOrTooShortDataIsEmpty) {
  EXPECT_TRUE(decode_image({}).empty());
  EXPECT_TRUE(decode_image(Bytes{'B', 'M', 0, 0, 0}).empty());
  EXPECT_TRUE(decode_image(Bytes(1000, 0x20)).empty());
}

TEST(DecodeImage, AnimationFramesAllFitTheBox) {
  const std::vector<fixtures::GifFrame> frames(
      3, {0, 0, 528, 336, std::vector<std::uint8_t>(528 * 336, 1), 0, 4, -1, false});
  // Three 528 x 336 frames are halved into the 264 x 168 box.
  const Image image =
      decode_image(fixtures::encode_gif(528, 336, {{0, 0, 0}, {10, 20, 30}}, frames), {264, 168});
  ASSERT_EQ(image.frames.size(), 3u);
  for (const Frame& frame : image.frames) {
    EXPECT_EQ(frame.width, 264);
    EXPECT_EQ(frame.height, 168);
    EXPECT_EQ(frame.delay_ms, 40);
    // Every pixel of each frame was index 1, so the second palette colour has to survive the
    // shrinking.
    EXPECT_EQ(fixtures::pixel_at(frame, 100, 100), (Rgba{10, 20, 30}));
  }
}

TEST(DecodeImage, PicturesThatFitKeepTheirOwnSize) {
  const Frame original = fixtures::pattern_frame(100, 100, true);
  const Image image = decode_image(fixtures::encode_png(original), {264, 168});
  ASSERT_EQ(image.frames.size(), 1u);
  // Identical bytes show that a picture smaller than the box is not resampled.
  EXPECT_EQ(image.frames[0].rgba, original.rgba);
}

TEST(ShrinkFrame, AveragesTheAreaEachPixelCovers) {
  // 4 x 2 in 2 x 2 blocks: opaque grey levels 0/100/200/60 on the left, on the right red next
  // to fully transparent black.
  Frame frame{4, 2, {}, 0};
  const Rgba source[2][4] = {{{0, 0, 0}, {100, 100, 100}, {200, 0, 0}, {0, 0, 0, 0}},
                             {{200, 200, 200}, {60, 60, 60}, {200, 0, 0}, {0, 0, 0, 0}}};
  for (const auto& row : source)
    for (const Rgba& p : row) frame.rgba.insert(frame.rgba.end(), {p.r, p.g, p.b, p.a});
  const Frame half = shrink_frame(frame, 2, 1);
  // (0 + 100 + 200 + 60) / 4 = 90.
  EXPECT_EQ(fixtures::pixel_at(half, 0, 0), (Rgba{90, 90, 90}));
  // Colour comes from the two opaque red pixels only, and alpha is (255 + 255 + 0 + 0) / 4 =
  // 127.5, rounded to 128.
  EXPECT_EQ(fixtures::pixel_at(half, 1, 0), (Rgba{200, 0, 0, 128}));  // not darkened
  const Frame third = shrink_frame(fixtures::pattern_frame(3, 1), 1, 1);
  // A 3-pixel row shrunk to width 1 comes out 1 wide.
  EXPECT_EQ(third.width, 1);
}

TEST(ShrinkFrame, SplitsSourcePixelsBetweenTargetPixels) {
  Frame frame{3, 1, {30, 30, 30, 255, 90, 90, 90, 255, 150, 150, 150, 255}, 0};
  const Frame two = shrink_frame(frame, 2, 1);  // each covers 1.5 source pixels
  // (30 x 1 + 90 x 0.5) / 1.5 = 50.
  EXPECT_EQ(fixtures::pixel_at(two, 0, 0), (Rgba{50, 50, 50}));
  // (90 x 0.5 + 150 x 1) / 1.5 = 130.
  EXPECT_EQ(fixtures::pixel_at(two, 1, 0), (Rgba{130, 130, 130}));
}

}  // namespace
}  // namespace varnelle::image
