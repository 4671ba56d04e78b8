/*
 * Tests PictureBox at 264x168: large pictures are scaled down to fit and centred, and small ones
 * are centred at their own pixels. Bytes that are no picture leave the box blank, a 64-byte BMP
 * claiming a huge canvas must not raise peak memory by 256 MiB, and an animated GIF plays and can
 * be cleared. Each check grabs the widget and measures what was drawn against the palette's window
 * colour with drawn_rect.
 */
#include "app/picture_box.h"

#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>
#include <ostream>

#include "pictures.h"
#include "tests/support/process_memory.h"

namespace varnelle {
namespace {

using testing::drawn_rect;

const QColor kPictureColour(200, 30, 40);

class PictureBoxTest : public ::testing::Test {
 protected:
  // Every expected rectangle and pixel position below is derived from this 264x168 size.
  PictureBoxTest() { box.resize(264, 168); }
  QColor face() const { return box.palette().color(QPalette::Window); }
  QImage shot() { return box.grab().toImage(); }
  QRect drawn() { return drawn_rect(shot(), face()); }

  PictureBox box;
};

struct PlacementCase {
  const char* what;
  QSize picture;
  Bytes (*file)(const QImage&);
  QRect shown;
};

void PrintTo(const PlacementCase& c, std::ostream* os) {
  *os << c.what << " " << c.picture.width() << "x" << c.picture.height();
}

class PictureBoxPlacementTest : public PictureBoxTest,
                                public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(PictureBoxPlacementTest, FitsAndCentresThePicture) {
  const PlacementCase& c = GetParam();
  box.set_picture(c.file(testing::solid_image(c.picture, kPictureColour)));
  EXPECT_EQ(drawn(), c.shown);
}

// Wide 1000x500 scales to width 264 and height 132, centred at (168-132)/2 = 18. Tall 100x400
// scales to 42x168, at (264-42)/2 = 111. Small pictures are not enlarged, so 100x100 sits at (82,
// 34), and one pixel sits at (131, 83), the halves rounded down.
INSTANTIATE_TEST_SUITE_P(
    Sizes, PictureBoxPlacementTest,
    ::testing::Values(
        PlacementCase{"twice the box", {528, 336}, testing::png_file, {0, 0, 264, 168}},
        PlacementCase{"wide", {1000, 500}, testing::png_file, {0, 18, 264, 132}},
        PlacementCase{"wide jpeg", {1000, 500}, testing::jpeg_file, {0, 18, 264, 132}},
        PlacementCase{"tall", {100, 400}, testing::png_file, {111, 0, 42, 168}},
        PlacementCase{"small", {100, 100}, testing::png_file, {82, 34, 100, 100}},
        PlacementCase{"exactly the box", {264, 168}, testing::jpeg_file, {0, 0, 264, 168}},
        PlacementCase{"one pixel", {1, 1}, testing::png_file, {131, 83, 1, 1}}),
    [](const auto& info) {
      // Test names must be identifiers, so the spaces in each case's description become
      // underscores.
      std::string name = info.param.what;
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });

TEST_F(PictureBoxTest, DrawsThePicturesOwnPixelsWhenItFits) {
  const QImage picture = testing::checkerboard_image(QSize(64, 32));
  box.set_picture(testing::png_file(picture));
  // (100, 68) is where a centred 64x32 picture starts: (264-64)/2 and (168-32)/2. Matching this
  // copy pixel for pixel shows that it was drawn unscaled.
  EXPECT_EQ(shot().copy(100, 68, 64, 32).convertToFormat(QImage::Format_RGB32), picture);
}

TEST_F(PictureBoxTest, NothingOrNoPictureLeavesTheBoxBlank) {
  const std::vector<Bytes> not_pictures = {
      {},
      {'B', 'M'},
      Bytes(100, 'x'),
      {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0},  // a PNG that ends early
  };
  for (const Bytes& bytes : not_pictures) {
    // A picture is set before each bad input, so a blank result shows that the bad bytes cleared
    // the box, not that the box was never drawn.
    box.set_picture(testing::png_file(testing::solid_image({50, 50}, kPictureColour)));
    ASSERT_FALSE(drawn().isEmpty());
    box.set_picture(bytes);
    EXPECT_TRUE(drawn().isEmpty()) << bytes.size() << " bytes";
  }
}

TEST_F(PictureBoxTest, ASixtyFourByteFileCannotMakeItAllocateAGigabyte) {
  // A run-length BMP of 16384 x 16384 whose only code ends the bitmap: a transparent picture
  // of 1 GiB in RGBA.
  const Bytes bomb = {
      'B', 'M', 64, 0, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0,                   // file header
      40, 0, 0, 0, 0, 0x40, 0, 0, 0, 0x40, 0, 0, 1, 0, 8, 0, 1, 0, 0, 0,  // 8 bits, RLE8
      2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0,         // two colours
      0, 0, 0, 0, 255, 255, 255, 0,                                      // the palette
      0, 1};                                                             // end of bitmap
  ASSERT_EQ(bomb.size(), 64u);
  // Resetting the high-water mark makes the VmHWM difference measure only this set_picture call.
  test::reset_peak_memory();
  const std::size_t before = test::status_bytes("VmHWM");
  box.set_picture(bomb);
  // The 256 MiB bound is a quarter of the 1 GiB a full RGBA decode of the claimed size would need.
  EXPECT_LT(test::status_bytes("VmHWM") - before, 256u * 1024 * 1024);
  EXPECT_TRUE(drawn().isEmpty());
}

TEST_F(PictureBoxTest, PlaysAnAnimatedGif) {
  box.set_picture(testing::gif_file({40, 40}, {{Qt::red, 5}, {Qt::blue, 5}}));
  // (132, 84) is the centre of the box, inside the centred 40x40 GIF.
  const auto centre = [this] { return shot().pixelColor(132, 84); };
  EXPECT_EQ(centre(), QColor(Qt::red));
  EXPECT_TRUE(QTest::qWaitFor([&] { return centre() == QColor(Qt::blue); }, 5000));
  // Waiting for red again after blue shows the animation loops back to its first frame, not only
  // advances once.
  EXPECT_TRUE(QTest::qWaitFor([&] { return centre() == QColor(Qt::red); }, 5000));

  // Empty bytes must both stop the animation and blank the box.
  box.set_picture({});
  EXPECT_TRUE(drawn().isEmpty());
}

}  // namespace
}  // namespace varnelle
