// Pictures in any form, the palette plan and build's warnings about colours and glyphs.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/signals.hpp"

#include "core/intro_data.hpp"
#include "golden.hpp"
#include "kit/builtin_fonts.hpp"
#include "kit/css_colours.hpp"
#include "kit/images.hpp"
#include "kit/kit_support.hpp"
#include "kit/manifest.hpp"
#include "kit/palette_plan.hpp"
#include "kit/picture_load.hpp"
#include "kit/picture_memo.hpp"
#include "kit/source_error.hpp"

namespace intro::kit {
namespace {

using testing::ScratchDir;
using testing::write_text;

// A smooth truecolour picture with many thousands of colours, in any format ImageMagick writes.
void make_photo(const std::filesystem::path& path, const std::string& size = "640x480") {
  // Two gradients are blended half and half, one running down and the other turned to run across,
  // so the colour changes in both directions. The file name's ending picks the format. The quotes
  // and backslashes keep # and the brackets from the shell.
  const testing::CommandResult r = testing::run_command(
      "convert -size " + size + " gradient:'#ff8000-#0030c0' \\( -size " + size +
      " gradient:'#00ff00-#ff00ff' -rotate 90 \\) -compose blend -define compose:args=50 -composite '" + path.string() + "'");
  // An ASSERT in a helper leaves only the helper. The calling test goes on and then fails at the
  // missing file.
  ASSERT_EQ(r.exit_code, 0) << r.output;
}

// A whole-screen indexed picture on entries 0 to `entries` - 1, each used,
// each a colour of its own.
IndexedImage picture_on_entries(int entries) {
  // Needs 1 to 256 entries, since an index is one byte and the palette has three bytes for each
  // entry.
  IndexedImage image;
  image.width = 320;
  image.height = 200;
  image.palette_entries = entries;
  image.pixels.resize(320 * 200);
  // The indices count up and start over: with 169 entries, pixel 168 is 168 and pixel 169 is 0
  // again. The 64000 pixels reach every entry many times.
  for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<std::uint8_t>(i % entries);
  // Entry e starts with the byte 3e modulo 256, so entry 1 is 3, 4, 5 and entry 86 is 2, 3, 4. As
  // 3 and 256 share no factor, no two of the 256 possible entries start alike.
  for (std::size_t i = 0; i < static_cast<std::size_t>(entries) * 3; ++i) image.palette[i] = static_cast<std::uint8_t>(i);
  return image;
}

// The palette entries that the placed picture really uses. The set is in order, so its last
// element is the highest entry.
std::set<std::uint8_t> used(IntroData d) { return {d.picture().begin(), d.picture().end()}; }

TEST(PictureTest, JpegGifAndTruecolourPngAreReadAsTheirColours) {
  ScratchDir dir;
  for (const char* name : {"a.jpg", "a.gif", "a.png"}) {
    make_photo(dir / name, "80x60");
    const LoadedPicture p = load_picture(dir / name);
    EXPECT_EQ(p.rgb.width, 80) << name;
    EXPECT_EQ(p.rgb.height, 60) << name;
    // The size is asserted before a pixel is read, so a short result ends the test instead of
    // being read past its end.
    ASSERT_EQ(p.rgb.rgb.size(), 80u * 60u * 3u) << name;
    // The top left is near the first gradient's start blended with the second's.
    EXPECT_GT(p.rgb.rgb[0], 100) << name;
  }
  // A GIF brings its own indices and palette and keeps them beside the true colours; a JPEG has
  // none to keep. That decides later whether a picture can be placed as it is.
  EXPECT_TRUE(load_picture(dir / "a.gif").indexed.has_value());
  EXPECT_FALSE(load_picture(dir / "a.jpg").indexed.has_value());
  // An interlaced GIF holds its rows in four passes; read, it is the same picture.
  const testing::CommandResult r =
      testing::run_command("convert '" + (dir / "a.gif").string() + "' -interlace GIF '" + (dir / "i.gif").string() + "'");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(load_picture(dir / "i.gif").rgb.rgb, load_picture(dir / "a.gif").rgb.rgb);
}

TEST(PictureTest, BrokenOrForeignFilesAreRefusedNamingTheFile) {
  ScratchDir dir;
  // Strings with zero bytes inside are given with their length, because a plain literal would end
  // at the first zero and the file would be cut short there.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"cut.jpg", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10)},
      {"cut.gif", "GIF89a\x10\x00"},
      {"text.png", "hello"},
      // A colour table and the end, but no picture.
      {"empty.gif", std::string("GIF89a\x02\x00\x02\x00\x80\x00\x00\x00\x00\x00\xFF\xFF\xFF;", 20)},
      // A frame of 65535 x 65535 on a 2 x 2 screen: refused before any of it is read.
      {"huge-frame.gif",
       std::string("GIF89a\x02\x00\x02\x00\x80\x00\x00\x00\x00\x00\xFF\xFF\xFF,\x00\x00\x00\x00\xFF\xFF\xFF\xFF\x00\x02", 31)},
  };
  for (const auto& [name, bytes] : cases) {
    write_text(dir / name, bytes);
    // refusal runs the function and returns the message it was refused with. For a file that is
    // read after all it returns "(accepted)", which holds no file name, so the check below fails
    // then too.
    const std::string what = testing::refusal([&] { load_picture(dir / name); });
    EXPECT_NE(what.find(name), std::string::npos) << name << ": " << what;
  }
}

// A progressive JPEG of 32 x 20 pixels whose first scan comes 1000 times
// more (tests/fixtures/README.md): each scan costs a pass over the picture.
const std::filesystem::path kManyScans = std::filesystem::path(INTRO_FIXTURE_DIR) / "many_scans.jpg";

TEST(PictureTest, AProgressiveJpegOfMoreScansThanAPhotographHasIsRefusedSayingTheLimit) {
  // The message is compared as a whole: the path, the limit, the reason and the way out. The
  // fixture's 1000 repeats lie far beyond the limit of 200.
  EXPECT_EQ(testing::refusal([] { load_picture(kManyScans); }),
            kManyScans.string() +
                ": a progressive JPEG of more than 200 scans; a photograph has about ten, and this many would take "
                "minutes to read (save it again as a baseline JPEG, or as a PNG)");
}

TEST(PictureTest, ASignalStopsTheDecodingOfAJpegWhereTheProgramStopsInOrder) {
  // The signal is raised in a child process, so that neither SIGINT nor the way it is handled
  // touches the test program itself.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const base::StopBySignal in_order;  // as introkit watch reads pictures
    // The signal comes before the decoding starts, so the result does not hang on timing. Without
    // the object above, SIGINT would by default kill the child here.
    std::raise(SIGINT);
    ::_exit(testing::refusal([] { load_picture(kManyScans); }) == kManyScans.string() + ": interrupted" ? 0 : 3);
  }
  // The child answers by its exit code: 0 for the expected message, 3 for any other outcome. A
  // child killed by the signal did not exit at all, which WIFEXITED tells apart.
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(PaletteTest, AFewColoursAreKeptExactlyAndManyAreCutToTheRange) {
  // Four pixels: black, red, green and red again. That makes three colours, and pixels 1 and 3
  // must share an entry.
  RgbImage few{4, 1, {0, 0, 0, 252, 0, 0, 0, 252, 0, 252, 0, 0}};
  const Quantised q = quantise(few, 16, true);
  EXPECT_EQ(q.colours.size(), 3u);
  EXPECT_EQ(q.pixels[1], q.pixels[3]);
  // Colours are held in six bits a channel: 252 / 4 is 63, the highest value, and spread over
  // eight bits again it is 255.
  EXPECT_EQ(q.colours[q.pixels[1]], (Rgb{255, 0, 0}));

  ScratchDir dir;
  make_photo(dir / "p.png", "320x200");
  const RgbImage photo = load_picture(dir / "p.png").rgb;
  // The photo has far more colours than 40, so this is the case where the palette is really cut
  // down, unlike the picture of three colours above.
  for (const bool dither : {false, true}) {
    const Quantised a = quantise(photo, 40, dither);
    EXPECT_EQ(a.colours.size(), 40u);
    EXPECT_LT(*std::max_element(a.pixels.begin(), a.pixels.end()), 40);
    EXPECT_EQ(a.pixels, quantise(photo, 40, dither).pixels) << "the same picture gives the same indices";
    // Close to the photo on average (per pixel; dithering trades that for the look of an area).
    double err = 0;
    // Adds up how far each red, green and blue value lies from that of the entry chosen, then
    // divides by pixels times three. The limits are therefore levels of 255: 8 plain and 12
    // dithered.
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
      for (std::size_t c = 0; c < 3; ++c) err += std::abs(int(photo.rgb[i * 3 + c]) - int(a.colours[a.pixels[i]][c]));
    }
    EXPECT_LT(err / static_cast<double>(a.pixels.size() * 3), dither ? 12.0 : 8.0) << "dither " << dither;
  }
}

// A grey ramp of 13 pixels into black and three colours. Its 6-bit greys
// are 0, 4, 9, ... 58; the entries settle at 0, 14, 49 and 29, and the grey
// 39 at pixel 8 lies as far from 49 (entry 2) as from 29 (entry 3): it takes
// the first, as does every colour halfway between two entries. Plain and
// dithered alike (an exact match leaves no error to spread).
TEST(PaletteTest, AColourHalfwayBetweenTwoEntriesTakesTheFirst) {
  RgbImage ramp{13, 1, {}};
  // Each grey goes in three times, as red, green and blue. At x = 8 it is 8 * 255 / 13 = 156,
  // which is 39 in six bits.
  for (int x = 0; x < 13; ++x) ramp.rgb.insert(ramp.rgb.end(), 3, static_cast<std::uint8_t>(x * 255 / 13));
  for (const bool dither : {false, true}) {
    // The last argument holds entry 0 for black, so only three of the four entries are left for
    // the other greys.
    const Quantised q = quantise(ramp, 4, dither, true);
    // Two more pixels traced: pixel 2 is 9, which is 9 from entry 0 but 5 from entry 1, so it
    // takes 1; pixel 5 is 24, 10 from entry 1 and 5 from entry 3, so it takes 3.
    EXPECT_EQ(q.pixels, (std::vector<std::uint8_t>{0, 0, 1, 1, 1, 3, 3, 3, 2, 2, 2, 2, 2})) << "dither " << dither;
    // Six bits become eight by shifting left twice and repeating the top two bits below: 49 gives
    // 196 + 3 = 199, 29 gives 116 + 1 = 117, and 14 gives 56 + 0.
    EXPECT_EQ(q.colours, (std::vector<Rgb>{{0, 0, 0}, {56, 56, 56}, {199, 199, 199}, {117, 117, 117}}));
  }
}

// A small picture of 384 different colours cut to 16, plain and dithered:
// the palette and every pixel against a reference that a person checked by
// eye (tests/golden/quantised.txt), so that any change to the median cut,
// the k-means passes or the error weights is seen.
TEST(PaletteTest, ASmallPictureOfManyColoursQuantisesToItsReferencePaletteAndPixels) {
  constexpr int kWidth = 24;
  constexpr int kHeight = 16;
  RgbImage image{kWidth, kHeight, {}};
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // Red follows the column and green the row, in steps of at least 8, so all 384 colours stay
      // different in six bits too. The highest values, 230 and 240, fit a byte.
      image.rgb.push_back(static_cast<std::uint8_t>(x * 10));
      image.rgb.push_back(static_cast<std::uint8_t>(y * 16));
      // Blue jumps about instead of rising evenly: at x = 1, y = 1 it is (7 + 13) % 32 * 8 = 160.
      // Its highest value is 31 * 8 = 248.
      image.rgb.push_back(static_cast<std::uint8_t>((x * 7 + y * 13) % 32 * 8));
    }
  }
  std::ostringstream out;
  for (const bool dither : {false, true}) {
    const Quantised q = quantise(image, 16, dither);
    out << (dither ? "dithered" : "plain") << ": " << q.colours.size() << " colours\n";
    for (const Rgb& c : q.colours) {
      // Six digits and the closing zero need seven characters.
      char hex[8];
      std::snprintf(hex, sizeof hex, "%02x%02x%02x", c[0], c[1], c[2]);
      out << "  " << hex << "\n";
    }
    for (int y = 0; y < kHeight; ++y) {
      out << "  ";
      // One hexadecimal digit for each pixel, one line for each row, so a changed pixel can be
      // found by eye. The mask keeps the lookup inside the sixteen digits.
      for (int x = 0; x < kWidth; ++x) out << "0123456789abcdef"[q.pixels[static_cast<std::size_t>(y * kWidth + x)] & 15];
      out << "\n";
    }
  }
  // The plain and the dithered result go into one text and are compared once, so a failure shows
  // both.
  testing::expect_golden("quantised.txt", out.str());
}

TEST(PaletteTest, RampsRunThroughTheirStopsAndRangesParse) {
  // Five entries over three stops: entries 0, 2 and 4 lie on the stops themselves, entries 1 and 3
  // halfway between.
  const std::vector<Rgb> r = ramp_colours({{0, 0, 0}, {200, 100, 0}, {200, 200, 200}}, 5);
  EXPECT_EQ(r.front(), (Rgb{0, 0, 0}));
  EXPECT_EQ(r[2], (Rgb{200, 100, 0}));
  EXPECT_EQ(r.back(), (Rgb{200, 200, 200}));
  // Both ends belong to the range, and a single number is a range of one entry.
  EXPECT_EQ(parse_entry_range("0-159"), (std::pair{0, 159}));
  EXPECT_EQ(parse_entry_range("7"), (std::pair{7, 7}));
  // In order: nothing, an end before its start, an end beyond the last entry 255, letters, and a
  // missing start.
  for (const char* bad : {"", "9-3", "0-256", "a-b", "-4"}) EXPECT_FALSE(parse_entry_range(bad)) << bad;
  EXPECT_EQ(parse_hex_colour("#ffd000"), (Rgb{255, 208, 0}));
  // Five digits are refused, not padded or cut.
  EXPECT_FALSE(parse_hex_colour("#ffd00"));
}

TEST(PaletteTest, AColourIsHexOrACssNameAndAMistypedNameGetsTheNearestOne) {
  struct Case {
    const char* colour;
    const char* says;  // after "intro.toml:2:43: "; "" for the colour #000080 built
  };
  const Case cases[] = {
      {"\"navy\"", ""},
      {"\"Navy\"", ""},
      {"\"#000080\"", ""},
      {"\"naavy\"", "'naavy' is no colour; expected \"#rrggbb\" (hexadecimal red, green, blue) or a CSS colour name such "
                    "as \"navy\"; did you mean 'navy'?"},
      {"\"#00008\"", "'#00008' is no colour; expected \"#rrggbb\" (hexadecimal red, green, blue) or a CSS colour name "
                     "such as \"navy\""},
      {"128", "a colour is an integer; expected \"#rrggbb\" (hexadecimal red, green, blue) or a CSS colour name such as "
              "\"navy\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colour);
    ScratchDir dir;
    write_text(dir / "intro.toml", std::string("[palette]\nramp = { from = 160, to = 160, colours = [") + c.colour + "] }\n");
    // The palette is checked inside the function given to refusal, so one call serves both kinds
    // of case: a refused colour throws before the check, and an accepted one is checked and gives
    // "(accepted)".
    const std::string refused = testing::refusal([&] {
      const auto block = build_block(dir / "intro.toml");
      const IntroData d(*block);
      // Entry 160 starts at byte 160 * 3 = 480. The blue 0x80 is 128, and in six bits 128 / 4 =
      // 32.
      EXPECT_EQ((std::array<int, 3>{d.picture_palette()[480], d.picture_palette()[481], d.picture_palette()[482]}),
                (std::array<int, 3>{0, 0, 32}));
    });
    EXPECT_EQ(refused, *c.says == 0 ? std::string("(accepted)") : (dir / "intro.toml").string() + ":2:43: " + c.says);
  }
  // CSS has 148 colour names, with both spellings of the greys counted, which is why grey and gray
  // have to agree below.
  EXPECT_EQ(css_colours().size(), 148u);
  EXPECT_EQ(css_colour("rebeccapurple"), (Rgb{102, 51, 153}));
  EXPECT_EQ(css_colour("grey"), css_colour("gray"));
}

TEST(PaletteTest, APhotoGoesIntoItsEntriesAndTheRampsFillTheRestWithoutWarnings) {
  ScratchDir dir;
  make_photo(dir / "photo.jpg");
  // The text takes its colours from the first ramp, 160 to 175, and row_colours below takes the
  // second, 176 to 191. The photo, both ramps and the cycle share no entry, so there is nothing to
  // warn of.
  write_text(dir / "t.txt", "{colours 160 161 162 163 164 165 166 167 168 169 170 171 172 173 174 175}Hello\n");
  write_text(dir / "intro.toml", R"(
[picture]
file = "photo.jpg"
fit = "cover"
colours = "0-159"
dither = true
[palette]
ramp = [{ from = 160, to = 175, colours = ["#ffd000", "#ff3000"] }, { from = 176, to = 191, colours = ["#ffffff"] }]
cycle = { from = 192, to = 255, colours = ["#000040", "#4080ff", "#000040"] }
[scroller1]
enabled = false
[scroller2]
text = "t.txt"
row_colours = [176, 177, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188, 189, 190, 191]
)");
  BuildNotes notes;
  const auto block = build_block(dir / "intro.toml", {}, &notes);
  const std::vector<std::string>& warnings = notes.warnings;
  IntroData d(*block);
  EXPECT_TRUE(warnings.empty()) << warnings.front();
  const std::set<std::uint8_t> pixels = used(d);
  // The set is in order, so one look at its last element shows that the photo stayed within 0-159.
  EXPECT_LE(*pixels.rbegin(), 159);
  EXPECT_GT(pixels.size(), 100u);
  // The palette in the block has six bits a channel: 0xff is 63, 0xd0 is 52 and 0x30 is 12. The
  // first and last entry of the ramp show its two end colours unmixed.
  EXPECT_EQ(d.picture_palette()[160 * 3], 63);
  EXPECT_EQ(d.picture_palette()[160 * 3 + 1], 0xd0 >> 2);
  EXPECT_EQ(d.picture_palette()[175 * 3 + 1], 0x30 >> 2);
  EXPECT_EQ(d.cycle_first_index(), 192);
  // Offset and length count bytes, three for each entry: the 64 entries from 192 on start at byte
  // 576 and take 192 bytes.
  EXPECT_EQ(d.cycle_source_offset(), 192 * 3);
  EXPECT_EQ(d.cycle_length(), 64 * 3);
  EXPECT_EQ(d.cycle_enabled(), kFlagEnabled);
}

TEST(PaletteTest, BuildWarnsWithFileAndLineWhereColoursFallOnThePictureOrOnNothing) {
  ScratchDir dir;
  // 169 colours in entries 0 to 168, as an indexed picture converted elsewhere has them.
  testing::write_bytes(dir / "pic.png", encode_png(picture_on_entries(169)));
  write_text(dir / "t.txt", "Hi {colours 200 201 202 203 204 205 206 207 208 209 210 211 212 213 214 215} there\n");
  // With no [palette] and no row_colours, the cycle and the scroller's colours are the defaults,
  // and both land on entries the picture uses.
  write_text(dir / "intro.toml", "[picture]\nfile = \"pic.png\"\n[scroller2]\ntext = \"t.txt\"\n");
  BuildNotes notes;
  build_block(dir / "intro.toml", {}, &notes);
  const std::vector<std::string>& warnings = notes.warnings;
  const std::string manifest = (dir / "intro.toml").string();
  // The warnings come in this order, each as near to its cause as there is a place: the manifest
  // alone for the default cycle, the [scroller2] line for its default colours, and the brace at
  // column 4 of the text.
  const std::vector<std::string> starts = {
      manifest + ": warning: palette cycling rotates entries 32-95, which the picture uses",
      manifest + ":3:1: warning: scroller2 row_colours: palette entries 30-45 are the picture's own colours",
      (dir / "t.txt").string() + ":1:4: warning: {colours}: palette entries 200-215 are set by nothing",
  };
  // The count is asserted first because the loop below indexes both lists by the same number. An
  // empty list is asked for no first element.
  ASSERT_EQ(warnings.size(), starts.size()) << (warnings.empty() ? "" : warnings[0]);
  for (std::size_t i = 0; i < starts.size(); ++i) EXPECT_EQ(warnings[i].rfind(starts[i], 0), 0u) << warnings[i];
}

TEST(PaletteTest, TextColoursInThePlannedCycleGlowWithThePictureWithoutAWarning) {
  ScratchDir dir;
  // A picture on all 256 entries, whose entries 192 to 255 [palette] cycle rotates.
  testing::write_bytes(dir / "pic.png", encode_png(picture_on_entries(256)));
  write_text(dir / "t.txt", "{colours 192 193 194 195 196 197 198 199 200 201 202 203 204 205 206 207}glow\n");
  // The cycle has no colours of its own and so rotates the picture's. The text and the rows use
  // entries 192 to 207 of it, which would earn a warning if the cycle were not planned here.
  write_text(dir / "intro.toml", "[picture]\nfile = \"pic.png\"\n[palette]\ncycle = { from = 192, to = 255 }\n"
                                 "[scroller2]\ntext = \"t.txt\"\nrow_colours = [192, 193, 194, 195, 196, 197, 198, 199, "
                                 "200, 201, 202, 203, 204, 205, 206, 207]\n");
  BuildNotes notes;
  build_block(dir / "intro.toml", {}, &notes);
  // Compared with an empty list instead of asking empty(), so that a failure prints the warnings.
  EXPECT_EQ(notes.warnings, std::vector<std::string>{});
}

// One build after another with one memo, as introkit watch and the studio
// build: each block and its warnings are those of a fresh build, and the
// picture is placed again exactly when its file's bytes or its settings
// changed.
TEST(PictureMemoTest, APictureIsPlacedAgainOnlyWhenItsBytesOrSettingsChange) {
  ScratchDir dir;
  make_photo(dir / "photo.jpg");
  make_photo(dir / "other.jpg", "400x300");
  // The same bytes under another name: a memo that went by file names would place this one again.
  std::filesystem::copy_file(dir / "photo.jpg", dir / "copy.jpg");
  IndexedImage indexed;
  indexed.width = 320;
  indexed.height = 200;
  indexed.palette_entries = 40;
  indexed.pixels.resize(320 * 200);
  // Forty bands of 1600 pixels, five rows each: pixel 1599 is still 0, pixel 1600 is 1, and the
  // last band is 39.
  for (std::size_t i = 0; i < indexed.pixels.size(); ++i) indexed.pixels[i] = static_cast<std::uint8_t>(i / 1600);
  // Entry 0 becomes 0, 2, 4: very dark but not black, so making it black later is a real change
  // and brings its warning.
  for (std::size_t i = 0; i < 40 * 3; ++i) indexed.palette[i] = static_cast<std::uint8_t>(i * 2);
  testing::write_bytes(dir / "indexed.png", encode_png(indexed));
  // Each step writes over the same two files, as someone editing a project would, so only the
  // content can tell the memo what changed.
  const auto manifest = [&](const std::string& picture, const std::string& text) {
    write_text(dir / "t.txt", text);
    write_text(dir / "intro.toml", "[picture]\n" + picture + "\n[scroller2]\ntext = \"t.txt\"\n");
  };
  const std::string photo = "file = \"photo.jpg\"\nfit = \"cover\"\ncolours = \"0-159\"";
  // placed is a running total, not the number for this step, so a step inserted in the middle
  // shifts all the numbers after it.
  struct Step {
    const char* what;
    std::string picture;
    std::string text;
    int placed;  // pictures placed so far
    bool warns_black = false;  // keep_black's warning that the picture's entry 0 goes black with it
  };
  // The order matters, since each step is judged against the ones before it. Back at the photo the
  // count rises from 6 to 7, although the first step had the very same settings: by then other
  // pictures have come between, and that placing is no longer held.
  const std::vector<Step> steps = {
      {"the first build", photo, "Hello", 1},
      {"a text edited", photo, "Hello there", 1},
      {"the picture's name changed, its bytes not", "file = \"copy.jpg\"\nfit = \"cover\"\ncolours = \"0-159\"", "Hello", 1},
      {"dither", photo + "\ndither = true", "Hello", 2},
      {"another range", "file = \"photo.jpg\"\nfit = \"cover\"\ncolours = \"0-127\"\ndither = true", "Hello", 3},
      {"another photo", "file = \"other.jpg\"\nfit = \"cover\"", "Hello", 4},
      {"an indexed picture kept as it is", "file = \"indexed.png\"", "Hello", 5},
      {"the same again", "file = \"indexed.png\"", "Hi", 5},
      {"its entry 0 made black", "file = \"indexed.png\"\nkeep_black = true", "Hi", 6, true},
      {"back to the photo", photo, "Hi", 7},
      {"the photo's entry 0 left to the quantiser", photo + "\nkeep_black = false", "Hi", 8},
  };
  // One memo lives through all the steps and the refusals after them; the fresh builds beside it
  // are given none.
  PictureMemo memo;
  for (const Step& step : steps) {
    manifest(step.picture, step.text);
    BuildNotes fresh_notes, notes;
    const auto fresh = build_block(dir / "intro.toml", {}, &fresh_notes);
    const auto again = build_block(dir / "intro.toml", {.picture_memo = &memo}, &notes);
    // The count alone would not notice an old picture handed out for new settings; comparing with
    // the fresh block does.
    EXPECT_TRUE(*again == *fresh) << step.what;
    EXPECT_EQ(notes.warnings, fresh_notes.warnings) << step.what;
    // An exact number catches both mistakes: placing again without need, and keeping a picture
    // that has changed.
    EXPECT_EQ(memo.placed(), step.placed) << step.what;
    if (step.warns_black) {
      EXPECT_TRUE(std::any_of(notes.warnings.begin(), notes.warnings.end(), [](const std::string& w) {
        return w.find("keep_black makes palette entry 0 black") != std::string::npos;
      }));
    }
  }

  // A refused picture leaves nothing behind: neither a broken file nor a
  // picture of the wrong size without fit, and the next good build is fresh.
  write_text(dir / "photo.jpg", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10));
  manifest(photo, "Hi");
  EXPECT_THROW(build_block(dir / "intro.toml", {.picture_memo = &memo}), SourceError);
  // The other photo is 400 x 300, and without fit nothing brings it to 320 x 200, so it is refused
  // for its size although the file itself is sound.
  manifest("file = \"other.jpg\"", "Hi");
  EXPECT_THROW(build_block(dir / "intro.toml", {.picture_memo = &memo}), SourceError);
  for (const std::string& picture : {std::string("file = \"other.jpg\"\nfit = \"cover\""), std::string("file = \"indexed.png\"")}) {
    manifest(picture, "Hi");
    // Read after the refusals, so the check holds whether or not a refused picture was counted.
    const int before = memo.placed();
    EXPECT_TRUE(*build_block(dir / "intro.toml", {.picture_memo = &memo}) == *build_block(dir / "intro.toml")) << picture;
    EXPECT_EQ(memo.placed(), before + 1) << picture;
  }
}

TEST(PaletteTest, AQuantisedPictureKeepsEntryZeroBlackUnlessToldOtherwise) {
  ScratchDir dir;
  IndexedImage two{320, 200, std::vector<std::uint8_t>(320 * 200), {}, 2};  // red above, blue below, no black
  // Entry 1 from row 100 on: each colour fills exactly half of the screen.
  std::fill(two.pixels.begin() + 320 * 100, two.pixels.end(), std::uint8_t{1});
  two.palette = {252, 0, 0, 0, 0, 252};
  testing::write_bytes(dir / "two.png", encode_png(two));
  struct Case {
    const char* picture;  // [picture] keys after file
    int black_entry;      // an entry that must be black, -1 for none
    std::set<std::uint8_t> pixels;
    const char* warning = "";
  };
  // black_entry says where black must be found, and pixels which entries the picture may use. With
  // 0-15, red and blue move to 1 and 2 to leave 0 black; with 16-31 they start at 16, since entry
  // 0 is outside the range.
  for (const Case& c : {Case{"colours = \"0-15\"", 0, {1, 2}},  // black held, the two colours after it
                        Case{"colours = \"0-15\"\nkeep_black = false", -1, {0, 1}},
                        Case{"colours = \"16-31\"", 0, {16, 17}},  // entry 0 is not the picture's: black as it is
                        Case{"", -1, {0, 1}},                          // kept as it is: indices and palette
                        Case{"keep_black = true", 0, {0, 1},
                             "keep_black makes palette entry 0 black, and the picture's pixels of entry 0 with it"}}) {
    SCOPED_TRACE(c.picture);
    // The cycle and the second scroller are switched off because their default colours could fall
    // on the picture's entries and add warnings of their own, while the checks below expect one or
    // none.
    write_text(dir / "intro.toml", std::string("[settings]\ncycle_enabled = false\n[scroller2]\nenabled = false\n"
                                               "[picture]\nfile = \"two.png\"\n") + c.picture + "\n");
    BuildNotes notes;
    const auto block = build_block(dir / "intro.toml", {}, &notes);
    IntroData d(*block);
    EXPECT_EQ(used(d), c.pixels);
    // The three palette bytes of one entry, so that a whole colour is compared at once.
    const auto entry = [&](int e) {
      return std::array<int, 3>{d.picture_palette()[e * 3], d.picture_palette()[e * 3 + 1], d.picture_palette()[e * 3 + 2]};
    };
    if (c.black_entry >= 0) {
      EXPECT_EQ(entry(c.black_entry), (std::array<int, 3>{0, 0, 0}));
    }
    // Black may appear only where it was asked for. Every other entry in use must still show a
    // colour, or red or blue would have been lost to it.
    for (const std::uint8_t p : c.pixels) {
      if (p != c.black_entry) {
        EXPECT_NE(entry(p), (std::array<int, 3>{0, 0, 0})) << "the colours kept exactly";
      }
    }
    if (*c.warning == 0) {
      EXPECT_TRUE(notes.warnings.empty()) << notes.warnings.front();
    } else {
      // Exactly one, so the expected text can be looked for in the first element without a search.
      ASSERT_EQ(notes.warnings.size(), 1u);
      EXPECT_NE(notes.warnings[0].find(c.warning), std::string::npos) << notes.warnings[0];
    }
  }
  make_photo(dir / "p.png", "320x200");
  // The same rule asked of the quantiser directly, with a photo that fills all the entries: black
  // takes one of the 40 and is not found a second time.
  const Quantised q = quantise(load_picture(dir / "p.png").rgb, 40, true, true);
  EXPECT_EQ(q.colours.size(), 40u);
  EXPECT_EQ(q.colours[0], (Rgb{0, 0, 0}));
  EXPECT_EQ(std::count(q.colours.begin(), q.colours.end(), Rgb{0, 0, 0}), 1) << "the 39 others are the photo's";
}

TEST(PaletteTest, RampsThatShareEntriesAndARampAcrossTheCycleAreToldAtTheLaterOne) {
  ScratchDir dir;
  write_text(dir / "intro.toml", R"([scroller2]
enabled = false
[palette]
ramp = [
  { from = 160, to = 175, colours = ["#ffffff"] },
  { from = 170, to = 180, colours = ["#ff0000"] },
  { from = 100, to = 110, colours = ["#00ff00"] },
]
cycle = { from = 178, to = 200, colours = ["#0000ff", "#000000"] }
)");
  BuildNotes notes;
  build_block(dir / "intro.toml", {}, &notes);
  const std::string m = (dir / "intro.toml").string();
  // The shared entries run from the later start to the earlier end: 170-180 and 160-175 meet in
  // 170-175, 178-200 and 170-180 in 178-180. The ramp 100-110 meets nothing and is not named.
  EXPECT_EQ(notes.warnings,
            (std::vector<std::string>{
                m + ":6:3: warning: ramp 170-180 overlaps ramp 160-175 (line 5) in entries 170-175, where this one's "
                    "colours replace the other's; give each ramp entries of its own",
                m + ":9:9: warning: cycle 178-200 overlaps ramp 170-180 (line 6) in entries 178-180, where the "
                    "cycle's colours replace the ramp's; give the ramp entries outside the cycle"}));

  // A cycle without colours of its own rotates what is there: a ramp inside it is its colours, one across its edge is half
  // still.
  write_text(dir / "intro.toml", R"([palette]
ramp = [{ from = 111, to = 130, colours = ["#ffffff"] }, { from = 100, to = 110, colours = ["#00ff00"] }]
cycle = { from = 110, to = 130 }
[scroller2]
enabled = false
)");
  // The notes are used a second time, and the list expected below has only the new warning: a
  // build replaces the warnings of the one before.
  build_block(dir / "intro.toml", {}, &notes);
  // Column 58 is where the second ramp's brace stands. It shares only entry 110 with the cycle,
  // while the first ramp, 111-130, lies wholly inside and is not mentioned.
  EXPECT_EQ(notes.warnings,
            (std::vector<std::string>{m + ":2:58: warning: ramp 100-110 runs into the cycled range 110-130 (line 3) "
                                          "in entry 110: those entries rotate, the rest of the ramp stands still; "
                                          "keep the ramp inside the cycle or out of it"}));
}

TEST(PaletteTest, AutoRowColoursStandOutAgainstThePictureWhereTheirStripGoes) {
  ScratchDir dir;
  // Every pixel starts at entry 1 and the lower half is then set to 2. Entry 0 is just as black as
  // entry 1 but no pixel uses it, which gives the last check its choice between equals.
  IndexedImage night_and_day{320, 200, std::vector<std::uint8_t>(320 * 200, 1), {}, 3};  // black above, white below
  std::fill(night_and_day.pixels.begin() + 320 * 100, night_and_day.pixels.end(), std::uint8_t{2});
  night_and_day.palette = {0, 0, 0, 0, 0, 0, 252, 252, 252};
  testing::write_bytes(dir / "p.png", encode_png(night_and_day));
  // The first scroller's range keeps it over the black half and the second's over the white half,
  // so one picture asks for opposite answers.
  const std::string scrollers = R"(
[settings]
cycle_enabled = false
[scroller1]
enabled = true
row_colours = "auto"
top_min = 1600
top_max = 12800
[scroller2]
row_colours = "auto"
top_min = 38400
top_max = 56000
)";
  // The sixteen row colours expected: step 1 counts up, so rows(216, 1) is 216 to 231, and step 0
  // repeats one entry sixteen times.
  auto rows = [](std::uint8_t first, int step) {
    std::vector<std::uint8_t> out;
    for (int r = 0; r < 16; ++r) out.push_back(static_cast<std::uint8_t>(first + r * step));
    return out;
  };
  // Copies the row colours into a vector, which can be compared with the one from rows and is
  // printed when they differ.
  auto colours_of = [](IntroData d, Scroller n) {
    return std::vector<std::uint8_t>(d.row_colours(n).begin(), d.row_colours(n).end());
  };
  // With ramps: the one that stands out, in its order; a two-entry ramp spread over the rows.
  write_text(dir / "intro.toml", "[picture]\nfile = \"p.png\"\n[palette]\nramp = [\n"
                                 "  { from = 200, to = 215, colours = [\"#000000\", \"#303030\"] },\n"
                                 "  { from = 216, to = 231, colours = [\"#ffffff\", \"#ffff80\"] },\n"
                                 "  { from = 240, to = 241, colours = [\"#808080\"] },\n]" + scrollers);
  BuildNotes notes;
  auto block = build_block(dir / "intro.toml", {}, &notes);
  EXPECT_TRUE(notes.warnings.empty()) << notes.warnings.front();
  EXPECT_EQ(colours_of(IntroData(*block), 1), rows(216, 1)) << "light letters over the night";
  EXPECT_EQ(colours_of(IntroData(*block), 2), rows(200, 1)) << "dark letters over the day";
  // Without ramps: the one entry that does, for every row.
  write_text(dir / "intro.toml", "[picture]\nfile = \"p.png\"\n" + scrollers);
  block = build_block(dir / "intro.toml", {}, &notes);
  // With no ramps to choose from, entry 2, the white, is the one that shows up against black.
  EXPECT_EQ(colours_of(IntroData(*block), 1), rows(2, 0));
  EXPECT_EQ(colours_of(IntroData(*block), 2), rows(0, 0)) << "entry 0 is black too; the lowest of equals";
}

// A font file with one glyph, 'A', every row of it `row`.
void write_one_glyph_font(const std::filesystem::path& path, const std::string& row) {
  // 0x41 is the letter A. The file leaves out all other characters, which is what the tests of
  // missing glyphs rely on.
  std::string text = "glyph 0x41\n";
  // A glyph has sixteen rows of eight pixels, and # is a set pixel: "########" becomes the byte
  // 0xFF.
  for (int i = 0; i < 16; ++i) text += row + "\n";
  write_text(path, text);
}

TEST(FontFillTest, FewerThanFiveFontsAreFilledWithTheBuiltInOnes) {
  ScratchDir dir;
  write_one_glyph_font(dir / "f.txt", "########");
  // Two of the five fonts are given, the second as the outline of the same file, so three places
  // are left to fill.
  write_text(dir / "intro.toml", "[[fonts]]\nfile = \"f.txt\"\n[[fonts]]\nfile = \"f.txt\"\nstyle = \"outline\"\n");
  const auto block = build_block(dir / "intro.toml");
  IntroData d(*block);
  // Sixteen bytes for each character, so the A of font 1 starts at byte 0x41 * 16 = 1040.
  EXPECT_EQ(d.fonts()[0x41 * 16], 0xFF);
  // k counts from 0, so 2 to 4 are the fonts 3 to 5. Each is 256 characters of 16 bytes, which
  // makes 4096, and each place gets the built-in font of the same number.
  for (std::size_t k = 2; k < 5; ++k) {
    const Font want = builtin_font(k);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), d.fonts().begin() + static_cast<std::ptrdiff_t>(k * 4096))) << "font " << k + 1;
  }
}

TEST(FontFillTest, ACharacterTheFontLacksIsAWarningAtItsLineAndColumn) {
  ScratchDir dir;
  write_one_glyph_font(dir / "f.txt", "#......#");
  write_text(dir / "t.txt", "AA\nA\u263A A{font 2}\u263A\n");
  write_text(dir / "intro.toml",
             "[[fonts]]\nfile = \"f.txt\"\n[scroller2]\nfont = 1\ntext = \"t.txt\"\n");
  BuildNotes notes;
  build_block(dir / "intro.toml", {}, &notes);
  const std::vector<std::string>& warnings = notes.warnings;
  // The file has no glyph for the space either, yet one warning is all that is expected: a space
  // shows as a blank anyway.
  ASSERT_EQ(warnings.size(), 1u) << "the built-in font 2 has the smiley; each is told once";
  EXPECT_EQ(warnings[0].rfind((dir / "t.txt").string() + ":2:2: warning: '\u263A' (0x01) has no glyph in font 1", 0), 0u)
      << warnings[0];
}

TEST(FontFillTest, ALackingLetterIsToldWithTheUsualReplacementWhenTheFontHasThat) {
  ScratchDir dir;
  write_one_glyph_font(dir / "f.txt", "#......#");  // A alone
  write_text(dir / "t.txt", "\u00c4 \u00c9");                 // Ä É: A it has, E not
  write_text(dir / "intro.toml", "[[fonts]]\nfile = \"f.txt\"\n[scroller2]\nfont = 1\ntext = \"t.txt\"\n");
  BuildNotes notes;
  build_block(dir / "intro.toml", {}, &notes);
  // Two letters are missing and each is told; the space between them, missing too, is not.
  ASSERT_EQ(notes.warnings.size(), 2u);
  // The usual replacement for this letter is A, which the font has, so the warning can offer it.
  EXPECT_NE(notes.warnings[0].find("'\u00c4' (0x8E) has no glyph in font 1 and shows as a blank; write A instead"),
            std::string::npos)
      << notes.warnings[0];
  // E would be the replacement here, but the font lacks it as well. Advice to write it would only
  // lead to the next blank, so the warning goes straight on without any.
  EXPECT_NE(notes.warnings[1].find("'\u00c9' (0x90) has no glyph in font 1 and shows as a blank (told once"),
            std::string::npos)
      << notes.warnings[1];
}

}  // namespace
}  // namespace intro::kit
