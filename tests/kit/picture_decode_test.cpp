// Pictures decoded only as far as fitting them to 320 x 200 uses them: the
// cut a JPEG or truecolour PNG is read in, and a large JPEG's reduction.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/kit_support.hpp"
#include "kit/picture_load.hpp"

namespace intro::kit {
namespace {

using testing::ScratchDir;

// A detailed picture (a seeded plasma) of `size`, written by ImageMagick
// with `options` (sampling, interlacing); one plasma of each size.
void make_plasma(const std::filesystem::path& path, const std::string& size, const std::string& options) {
  const std::filesystem::path plasma = path.parent_path() / ("plasma-" + size + ".png");
  if (!std::filesystem::exists(plasma)) {
    const testing::CommandResult r = testing::run_command("convert -seed 5 -size " + size + " plasma:fractal '" + plasma.string() + "'");
    ASSERT_EQ(r.exit_code, 0) << r.output;
  }
  const testing::CommandResult r = testing::run_command("convert '" + plasma.string() + "' " + options + " '" + path.string() + "'");
  ASSERT_EQ(r.exit_code, 0) << r.output;
}

// All of the picture: a JPEG as ImageMagick decodes it (libjpeg at full
// size, its default settings), a PNG interlaced (which is read whole), each
// written as a PNG of the kind this tool reads whole.
RgbImage whole(const std::filesystem::path& path) {
  const std::filesystem::path png = path.string() + ".whole.png";
  const bool is_png = path.extension() == ".png";
  const testing::CommandResult r = testing::run_command("convert '" + path.string() + "' " +
                                                        (is_png ? "-interlace PNG" : "-define png:color-type=2") + " '" +
                                                        png.string() + "'");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  return load_picture(png).rgb;
}

TEST(PictureDecodeTest, APictureReadOnlyWhereItIsFittedGivesTheFittingOfTheWholePicture) {
  struct Case {
    const char* what;
    const char* size;
    const char* options;
  };
  // Each cut to its middle 4:3 and too small to be reduced: the columns
  // and rows outside the cut are not decoded.
  const Case cases[] = {
      {"a wide JPEG, colour at half width (4:2:2)", "600x300", "-sampling-factor 4:2:2 -quality 90"},
      {"a wide JPEG, colour at half size (4:2:0)", "601x301", "-sampling-factor 4:2:0 -quality 85"},
      {"an upright JPEG", "300x500", "-sampling-factor 4:2:0 -quality 90"},
      {"an upright progressive JPEG", "300x500", "-sampling-factor 4:2:0 -interlace JPEG"},
      {"an upright truecolour PNG", "300x500", "-define png:color-type=2"},
      {"a wide truecolour PNG with alpha", "700x300", "-alpha set -channel A -fx 0.5 +channel -define png:color-type=6"},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    const std::filesystem::path file = dir / (std::string(c.size) + (std::string(c.what).find("PNG") != std::string::npos ? ".png" : ".jpg"));
    make_plasma(file, c.size, c.options);
    const LoadedPicture picture = load_picture(file);
    EXPECT_EQ(picture.reduced, 1) << c.what;
    EXPECT_EQ(cover_resize(picture, 320, 200).rgb, cover_resize(whole(file), 320, 200).rgb) << c.what;
  }
}

TEST(PictureDecodeTest, ALargeJpegIsDecodedReducedAndFitsWithinLevelsOfTheWholeDecoding) {
  struct Case {
    const char* size;
    const char* options;
    int reduced;
    int reduced_width;
    int reduced_height;
  };
  // Reduced by the most of 8, 4 and 2 that is no wider than the fewest
  // pixels one pixel of the result averages.
  const Case cases[] = {
      {"640x480", "-quality 90", 2, 320, 240},
      {"1000x1000", "-sampling-factor 4:2:0", 2, 500, 500},  // a 1000 x 750 cut: 3.1 x 3.75 pixels
      {"1280x960", "-sampling-factor 4:2:2", 4, 320, 240},
      {"2600x1950", "-sampling-factor 4:2:0 -quality 92", 8, 325, 244},
      {"2600x1950", "-sampling-factor 4:2:0 -interlace JPEG", 8, 325, 244},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    const std::string what = std::string(c.size) + " " + c.options;
    const std::filesystem::path file = dir / (std::to_string(&c - cases) + ".jpg");
    make_plasma(file, c.size, c.options);
    const LoadedPicture picture = load_picture(file);
    EXPECT_EQ(picture.reduced, c.reduced) << what;
    EXPECT_EQ(picture.rgb.width, c.reduced_width) << what;
    EXPECT_EQ(picture.rgb.height, c.reduced_height) << what;
    EXPECT_EQ(picture.rgb.rgb.size(), static_cast<std::size_t>(c.reduced_width * c.reduced_height * 3)) << what;
    // A reduced pixel is the average of its square, so the fitted picture
    // differs from the whole decoding's only where a span cuts a square and
    // by the rounding of each square's average: for a plasma of detail down
    // to single pixels (a photo's is coarser) by under two levels of 255 on
    // average (1.0 to 1.6 measured) and nowhere by much.
    const std::vector<std::uint8_t> fitted = cover_resize(picture, 320, 200).rgb;
    const std::vector<std::uint8_t> expected = cover_resize(whole(file), 320, 200).rgb;
    ASSERT_EQ(fitted.size(), expected.size());
    long total = 0;
    int most = 0;
    for (std::size_t i = 0; i < fitted.size(); ++i) {
      const int d = std::abs(int{fitted[i]} - int{expected[i]});
      total += d;
      most = std::max(most, d);
    }
    EXPECT_LT(static_cast<double>(total) / static_cast<double>(fitted.size()), 2.0) << what;
    EXPECT_LE(most, 16) << what;
  }
}

}  // namespace
}  // namespace intro::kit
