// introkit build and dump: byte-for-byte round trips, defaults, and refused sources.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <ostream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "data/builtin_block.hpp"
#include "core/intro.hpp"
#include "kit/block_io.hpp"
#include "kit/builtin_fonts.hpp"
#include "kit/defaults.hpp"
#include "kit/dump.hpp"
#include "kit/fonts.hpp"
#include "kit/images.hpp"
#include "kit/kit_support.hpp"
#include "kit/manifest.hpp"
#include "kit/markup.hpp"
#include "kit/source_error.hpp"
#include "scroller/step_scroller.hpp"
#include "base/output_file.hpp"

namespace intro::kit {
namespace {

using testing::ScratchDir;
using testing::write_text;

// The first offset where two blocks differ, with the field there, or "".
std::string first_difference(const Block& a, const Block& b) {
  // Stops at the first byte that differs, so one failure names one place even when a shifted area
  // makes thousands of bytes differ.
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    for (const Field& f : layout::all) {
      // The end of a field is exclusive: a field of 768 bytes at offset 100 holds offsets 100 to
      // 867. The offset is printed in decimal.
      if (i >= f.offset && i < f.offset + f.bytes) return raw_key(f) + " at offset " + std::to_string(i);
    }
  }
  return "";
}

// Dumps a block to a folder, builds it from there and compares byte for byte. The first check
// comes before the dump because an invalid block can't be expected to build again. A failed ASSERT
// leaves this helper only, and the calling test goes on.
void expect_round_trip(const Block& block) {
  ASSERT_TRUE(block_violations(block).empty());
  ScratchDir dir;
  dump_block(block, dir.path());
  const std::unique_ptr<Block> rebuilt = build_block(dir / "intro.toml");
  EXPECT_EQ(first_difference(*rebuilt, block), "");
}

TEST(RoundTripTest, TheBuiltInBlockDumpsToSourcesThatBuildItAgain) {
  auto block = make_block();
  // The built-in data is constant, so it is copied into a block of its own that the helpers can
  // take.
  std::copy(data::builtin().begin(), data::builtin().end(), block->begin());
  expect_round_trip(*block);
  // The helper's scratch folder is gone by the time it returns, so the block is dumped once more
  // to look at the files themselves.
  ScratchDir dir;
  dump_block(*block, dir.path());
  // A raw folder would mean that some bytes found no readable form in the manifest, the texts or
  // the pictures.
  EXPECT_FALSE(std::filesystem::exists(dir / "raw")) << "the built-in block needs no raw bytes";
  EXPECT_TRUE(std::filesystem::exists(dir / "fonts/font1.png"));
}

// The lines of a file that are not comments.
std::string without_comments(const std::filesystem::path& path) {
  const std::vector<std::uint8_t> bytes = testing::read_bytes(path);
  std::string out;
  std::size_t at = 0;
  const std::string text(bytes.begin(), bytes.end());
  while (at < text.size()) {
    // With no newline left, find gives npos, and min turns that into the end of the text. A last
    // line without a newline is then taken whole, and the step to end + 1 finishes the loop.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    // Only a # in the first column drops a line; a comment after a value stays, and so do blank
    // lines. Each kept line gets a newline, so "# a\nb" becomes "b\n".
    if (text[at] != '#') out += text.substr(at, end - at) + "\n";
    at = end + 1;
  }
  return out;
}

TEST(RoundTripTest, DumpingTheBuiltInBlockGivesDataIntroTomlBack) {
  auto block = make_block();
  std::copy(data::builtin().begin(), data::builtin().end(), block->begin());
  ScratchDir dir;
  dump_block(*block, dir.path());
  const std::filesystem::path data = std::filesystem::path(INTRO_SOURCE_DIR) / "data";
  // All of data/intro.toml but its [music]: a block holds no music.
  const std::string manifest = without_comments(data / "intro.toml");
  // Cutting at [music] takes away everything from there to the end, so in the data file that table
  // must come after all those a block can give back.
  EXPECT_EQ(without_comments(dir / "intro.toml"), manifest.substr(0, manifest.find("[music]")));
  for (const char* text : {"texts/scroller1.txt", "texts/scroller2.txt"}) {
    const std::vector<std::uint8_t> dumped = testing::read_bytes(dir / text);
    const std::vector<std::uint8_t> source = testing::read_bytes(data / text);
    // The texts are compared as parsed bytes, not as written, so two spellings of the same codes
    // count as equal.
    EXPECT_EQ(parse_markup(std::string(dumped.begin(), dumped.end()), text),
              parse_markup(std::string(source.begin(), source.end()), text));
  }
}

// The other direction of the test before it: that one goes from the block to the sources, this one
// from the sources to the block. Together they keep the compiled-in data and the data folder from
// drifting apart.
TEST(RoundTripTest, TheBuiltInBlockIsWhatDataIntroTomlBuilds) {
  const std::unique_ptr<Block> built = build_block(std::filesystem::path(INTRO_SOURCE_DIR) / "data/intro.toml");
  EXPECT_TRUE(std::equal(built->begin(), built->end(), data::builtin().begin()));
}

TEST(RoundTripTest, TheBuiltInTextsUseEveryCodeBetweenThem) {
  std::set<std::uint8_t> seen;
  auto block = make_block();
  std::copy(data::builtin().begin(), data::builtin().end(), block->begin());
  for (const Scroller n : kScrollers) {
    const std::span<const std::uint8_t> text = IntroData(*block).text(n);
    // Walks the text as a player must, code by code up to CODE_END. The bytes behind the end are
    // leftovers and don't count as used.
    for (std::size_t at = 0; at < text.size() && text[at] != CODE_END; ++at) {
      if (!is_code(text[at])) continue;
      // A font code counts only when its operand is a digit from '1' to '5', the fonts a block
      // has. The other codes count whatever their operands are.
      if (text[at] != CODE_FONT || (text[at + 1] >= '1' && text[at + 1] <= '5')) seen.insert(text[at]);
      // Steps over the operands, since an operand may have the same value as a code or as
      // CODE_END. The loop's own step then passes the code itself: at position 10 with 16
      // operands, the next byte looked at is 27.
      at += static_cast<std::size_t>(operand_count(text[at]));
    }
  }
  // The sets must be equal, so a code missing from both texts fails the test, and so does one that
  // isn't listed here.
  EXPECT_EQ(seen, (std::set<std::uint8_t>{CODE_ROW_COLOURS, CODE_FASTER, CODE_SLOWER, CODE_VERTICAL_FASTER,
                                          CODE_VERTICAL_SLOWER, CODE_DIRECTION, CODE_FONT}));
}

// A block with the built defaults and something in every area.
std::unique_ptr<Block> busy_block() {
  // Fills every area with patterns that are awkward to write down, yet keeps the block valid, as
  // expect_round_trip demands. IntroData works on the block's own bytes, so what is set through d
  // lands in the block that is returned.
  auto block = make_block();
  IntroData d(*block);
  apply_built_defaults(d);
  // A control byte, braces, a quote, a backslash and a byte above 127: characters that could be
  // lost or misread when the message is written as a quoted string.
  set_exit_message(d, "Bye \x01 {}\"\\ \xB0");
  // The added row number makes each row differ from the one above by more than the steady step of
  // 7, so swapped or shifted rows would show. Pixel 0 is 0, and pixel 320 is 2241, kept as 193.
  for (std::size_t i = 0; i < d.picture().size(); ++i) d.picture()[i] = static_cast<std::uint8_t>(i * 7 + i / 320);
  // The remainder keeps each value within 0 to 63, the range a palette byte may have.
  for (std::size_t i = 0; i < 768; ++i) d.picture_palette()[i] = static_cast<std::uint8_t>(i % 64);
  for (std::size_t i = 0; i < d.fonts().size(); ++i) d.fonts()[i] = static_cast<std::uint8_t>(i * 13 + (i >> 9));
  // The first operand of 0xF1 is 0xE7, the value of CODE_END, and fifteen more follow, so whoever
  // looks for the end must skip operands. 0xF2 and 0xF3 cancel each other, which keeps the speed
  // the same from pass to pass. Literal braces, 0x00, 0xFF and spaces at the end test the markup's
  // escapes.
  const std::uint8_t text1[] = {'H', 'i', ' ', 0xF2, 0xF3, 0xF1, 0xE7, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                                0xF6, 0xE7, 0xF7, 0xE7, 0xF7, 'x', '{', '}', 0x00, 0xFF, '\n', ' ', ' '};
  // The array has no end code of its own. The byte right behind it is left as the defaults set it,
  // and the next two writes go past that byte.
  std::memcpy(d.text(1).data(), text1, sizeof text1);
  d.text(1)[sizeof text1 + 1] = 'T';  // bytes after CODE_END
  d.text(1)[sizeof text1 + 9] = 0x00;
  d.text(2)[0] = 0xE7;  // an empty text
  // The last byte of the 4096-byte area, far behind the end of an empty text. It comes back only
  // if the dump keeps leftovers up to the very end.
  d.text(2)[4095] = 0x41;
  return block;
}

TEST(RoundTripTest, EveryAreaOfABusyBlockComesBack) {
  expect_round_trip(*busy_block());
}

// These fields belong to a running intro or to no setting at all, so the manifest's ordinary keys
// can't be counted on to carry them. Each gets a value of its own, so that one forgotten by the
// dump shows up as a difference.
TEST(RoundTripTest, RunTimeFieldsWorkAreasAndReservedBytesComeBack) {
  auto block = busy_block();
  IntroData d(*block);
  for (std::size_t i = 0; i < 8; ++i) block->at(i) = static_cast<std::uint8_t>(0xA0 + i);
  d.message_terminator() = '$';
  for (const Scroller n : kScrollers) {
    // The value is i % 5 times the index plus one, so the rows of the two scrollers differ and
    // can't be exchanged unseen.
    for (std::size_t i = 0; i < d.scroll_rows(n).size(); ++i) d.scroll_rows(n)[i] = static_cast<std::uint8_t>(i % 5 * n.index() + i % 5);
    for (std::size_t i = 0; i < 128; ++i) d.glyph_cells(n)[i] = static_cast<std::uint8_t>(i + 1);
    d.text_index(n) = static_cast<std::uint16_t>(n.number());
    d.pixel_count(n) = 3;
    // The two bytes of each number differ, and the two numbers differ from each other, so swapped
    // bytes or swapped fields would be noticed.
    d.top(n) = 0x1234;
    d.previous_top(n) = 0x4321;
    d.byte(IntroData::pick(layout::reserved_after_colours, n)) = 0x99;
    // One scroller gets a quote mark and the other a byte outside ASCII, both awkward to write as
    // text in the manifest.
    d.direction(n) = static_cast<std::uint8_t>(n == 1 ? '"' : 0xE7);
  }
  for (std::uint8_t& b : d.rotate_scratch()) b = 0x55;
  for (std::size_t i = 0; i < 768; ++i) d.work_palette()[i] = static_cast<std::uint8_t>(i);
  // The complement of the work palette, so the two differ at every byte: 0 in one is 255 in the
  // other.
  for (std::size_t i = 0; i < 768; ++i) d.target_palette()[i] = static_cast<std::uint8_t>(~i);
  // The two cases of the letter must stay apart. A dump that wrote both as a plain true could not
  // give back the exact byte.
  d.cycle_enabled() = 'y';
  d.enabled(1) = 'Y';
  d.enabled(2) = 0;
  d.picture_palette()[5] = 200;  // not a 6-bit value: kept as raw bytes
  expect_round_trip(*block);
}

TEST(RoundTripTest, FontsMadeFromEveryFormatComeBack) {
  ScratchDir src;
  Font base{};
  for (unsigned c = 0x20; c < 0x7F; ++c) {
    // A glyph is 16 bytes, one for each row, and the rows at the top and bottom stay blank. The
    // fixed bits of 0x42 leave no drawn row empty: for 'A', which is 65, row 2 sits at 1042 and
    // holds 130 | 0x42 = 0xC2.
    for (unsigned r = 2; r < 13; ++r) base[c * 16 + r] = static_cast<std::uint8_t>((c * r) | 0x42);
  }
  write_text(src / "base.txt", font_to_text(base));
  std::vector<std::uint8_t> raw(base.begin(), base.end());
  // Reversing the bytes gives a third font that is neither the first nor a style of it, so the
  // dump has to write it out on its own.
  std::reverse(raw.begin(), raw.end());
  testing::write_bytes(src / "vga.fnt", raw);
  const bool have_console_fonts = std::filesystem::exists("/usr/share/consolefonts/Lat15-VGA16.psf.gz");
  // Without the console fonts the build below would fail with a message about a missing file, so
  // the test stops here and says what to install.
  ASSERT_TRUE(have_console_fonts) << "console-setup-linux is not installed";
  // Five entries for the five fonts, in the block's order: a text drawing, the same drawing
  // outlined, a raw file, and two gzipped console fonts, the last in italics.
  write_text(src / "intro.toml",
             "[[fonts]]\nfile = \"base.txt\"\n"
             "[[fonts]]\nfile = \"base.txt\"\nstyle = \"outline\"\n"
             "[[fonts]]\nfile = \"vga.fnt\"\n"
             "[[fonts]]\nfile = \"/usr/share/consolefonts/Lat15-VGA16.psf.gz\"\n"
             "[[fonts]]\nfile = \"/usr/share/consolefonts/Uni2-VGA16.psf.gz\"\nstyle = \"italic\"\n");
  // The console fonts lie outside the manifest's folder.
  const std::unique_ptr<Block> block = build_block(src / "intro.toml", BuildOptions{.allow_outside = true});
  // base goes in first and without a style, so it must stand unchanged at the start of the font
  // area.
  EXPECT_TRUE(std::equal(base.begin(), base.end(), IntroData(*block).fonts().begin()));
  expect_round_trip(*block);
  ScratchDir dump;
  dump_block(*block, dump.path());
  const std::string manifest = [&] {
    const std::vector<std::uint8_t> b = testing::read_bytes(dump / "intro.toml");
    return std::string(b.begin(), b.end());
  }();
  // The second font must come back as a file with a style and not as a new drawing. The third has
  // no such source to point to and gets a text file of its own, though it came in as raw bytes.
  EXPECT_NE(manifest.find("file = \"fonts/base.txt\"\nstyle = \"outline\""), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("file = \"fonts/font3.txt\"\n"), std::string::npos) << manifest;
}

TEST(BuildTest, AnEmptyManifestGivesTheBlockAsBuiltWithTheBuiltInFontsAndBlankContent) {
  ScratchDir dir;
  write_text(dir / "intro.toml", "# nothing\n");
  const std::unique_ptr<Block> built = build_block(dir / "intro.toml");
  // The expected block is put together by hand: the defaults first, then the built-in fonts, each
  // copied to k times kFontBytes in the font area. Comparing with it shows that an empty manifest
  // changes nothing else.
  auto expected = make_block();
  apply_built_defaults(IntroData(*expected));
  for (std::size_t k = 0; k < kFontCount; ++k) {
    const Font font = builtin_font(k);
    std::copy(font.begin(), font.end(), IntroData(*expected).fonts().begin() + static_cast<std::ptrdiff_t>(k * kFontBytes));
  }
  EXPECT_EQ(first_difference(*built, *expected), "");
}

// introkit watch and the studio build again at every save: a refused build
// holds nothing open, however it was refused.
TEST(BuildTest, ARefusedBuildLeavesNoDescriptorOpen) {
  ScratchDir dir;
  const auto open_descriptors = [] {
    // Counting opens a descriptor on the folder itself, which is then counted too. That happens
    // both before and after, so the two numbers can still be compared.
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
  };
  const auto before = open_descriptors();
  // Two refusals at different stages: a manifest that is not valid TOML, and one that parses but
  // names a text that isn't there. A file left open on either path would show.
  for (const char* manifest : {"[scroller2\n", "[scroller2]\ntext = \"missing.txt\"\n"}) {
    write_text(dir / "intro.toml", manifest);
    for (int i = 0; i < 3; ++i) EXPECT_THROW(build_block(dir / "intro.toml"), SourceError) << manifest;
  }
  EXPECT_EQ(open_descriptors(), before);
}

TEST(BuildTest, AScrollTextThatStartsWithAByteOrderMarkIsReadWithoutIt) {
  ScratchDir dir;
  write_text(dir / "intro.toml", "[scroller2]\ntext = \"t.txt\"\n");
  // The first three bytes are the UTF-8 byte order mark. If it were kept, the text would start
  // with 0xEF in place of H.
  write_text(dir / "t.txt", "\xEF\xBB\xBFHI");
  const std::unique_ptr<Block> built = build_block(dir / "intro.toml");
  const std::span<const std::uint8_t> text = IntroData(*built).text(2);
  EXPECT_EQ(std::string(text.begin(), text.begin() + 3), "HI\xE7");  // then CODE_END
}

TEST(BuildTest, ThePictureKeepsItsPixelsAndItsPaletteDropsTwoBits) {
  ScratchDir dir;
  // Exactly the size the block wants, so no fitting comes between the image and the check, and the
  // pixels can be compared one by one.
  IndexedImage image;
  image.width = 320;
  image.height = 200;
  image.palette_entries = 4;
  const std::uint8_t palette[12] = {0, 0, 0, 255, 128, 3, 252, 4, 8, 1, 2, 255};
  std::memcpy(image.palette.data(), palette, 12);
  image.pixels.resize(64'000);
  // The palette has four entries, so the pixels stay within 0 to 3.
  for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<std::uint8_t>(i % 4);
  testing::write_bytes(dir / "p.png", encode_png(image));
  write_text(dir / "intro.toml", "[picture]\nfile = \"p.png\"\n");
  const std::unique_ptr<Block> block = build_block(dir / "intro.toml");
  IntroData d(*block);
  EXPECT_TRUE(std::equal(image.pixels.begin(), image.pixels.end(), d.picture().begin()));
  // The 8-bit values above shifted right by two: 255 gives 63, 128 gives 32, 4 gives 1, and both 3
  // and 2 give 0.
  const std::uint8_t dac[12] = {0, 0, 0, 63, 32, 0, 63, 1, 2, 0, 0, 63};
  EXPECT_TRUE(std::equal(dac, dac + 12, d.picture_palette().begin()));
  // The first byte after the four colours of the image: entries the file doesn't have are zero in
  // the block.
  EXPECT_EQ(d.picture_palette()[12], 0);
}

TEST(BuildTest, EverySixBitValueSurvivesTheTripThroughEightBits) {
  // The way back drops the two low bits, so the way out must keep all six bits in the upper part
  // of the byte. If one value came back changed, a palette held as 8-bit colours could not give
  // the same block again.
  for (int v = 0; v < 64; ++v) EXPECT_EQ(to_dac(vga::dac_to_8bit(static_cast<std::uint8_t>(v))), v);
}

// A PCX file of the picture's size: run-length encoded rows and the palette at the end.
std::vector<std::uint8_t> make_pcx(int width, int height, std::uint8_t bits) {
  // Only the header says how many bits a pixel has; the rows are written as 8-bit ones in any
  // case. That is enough for the 4-bit file of the refused cases, which is turned away for its
  // declared depth.
  std::vector<std::uint8_t> b(128, 0);
  b[0] = 0x0A;
  b[1] = 5;
  b[2] = 1;
  b[3] = bits;
  // Last column and last row, low byte first: 320 x 200 is stored as 319 and 199, so the width
  // becomes 3F 01.
  b[8] = static_cast<std::uint8_t>((width - 1) & 0xFF);
  b[9] = static_cast<std::uint8_t>((width - 1) >> 8);
  b[10] = static_cast<std::uint8_t>((height - 1) & 0xFF);
  b[11] = static_cast<std::uint8_t>((height - 1) >> 8);
  b[65] = 1;
  b[66] = static_cast<std::uint8_t>(width & 0xFF);
  b[67] = static_cast<std::uint8_t>(width >> 8);
  for (int y = 0; y < height; ++y) {
    // Every step writes ten pixels, so width must be a multiple of ten, or the last run would go
    // past the end of the row.
    for (int x = 0; x < width; x += 10) {
      const auto v = static_cast<std::uint8_t>(y + x / 10);
      // In PCX a byte with its two top bits set is a run count in the low six bits, so 0xCA means
      // ten times the next byte. Values from 0xC0 up can be written only this way: the 200 that
      // the test below looks for is 0xC8 and would be read as a count if it stood alone.
      b.push_back(0xC0 | 10);  // a run of ten
      b.push_back(v);
    }
  }
  b.push_back(0x0C);
  for (int i = 0; i < 768; ++i) b.push_back(static_cast<std::uint8_t>(i));
  return b;
}

TEST(BuildTest, APcxPictureIsReadLikeAPng) {
  ScratchDir dir;
  testing::write_bytes(dir / "p.pcx", make_pcx(320, 200, 8));
  write_text(dir / "intro.toml", "[picture]\nfile = \"p.pcx\"\n");
  const std::unique_ptr<Block> block = build_block(dir / "intro.toml");
  IntroData d(*block);
  EXPECT_EQ(d.picture()[0], 0);
  // Column 319 lies in run 31 of row 0, and the value is row plus run. Column 15 of row 199 lies
  // in run 1, hence the 200 below.
  EXPECT_EQ(d.picture()[319], 31);
  EXPECT_EQ(d.picture()[199 * 320 + 15], 200);
  // The palette bytes count up and wrap at 256, so the last one, number 767, is 255, and the block
  // holds it as 63.
  EXPECT_EQ(d.picture_palette()[767], 255 >> 2);
}

// One refused manifest. The members are bare pointers, so the strings behind them must last until
// the tests have run.
struct RefusedCase {
  const char* name;
  const char* manifest;
  const char* scroller1_text;  // written to t.txt when set
  const char* says;
};

// GoogleTest finds this by its name and the type of its argument, and then prints the case's name
// in place of the raw bytes of the struct.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedManifestTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedManifestTest, SaysWhereAndWhatAndWritesNoBlock) {
  const RefusedCase& c = GetParam();
  ScratchDir dir;
  write_text(dir / "intro.toml", c.manifest);
  // A null pointer writes no file, while an empty string writes an empty t.txt. UnknownStyle uses
  // the second, so that its sources exist and the style is what gets refused.
  if (c.scroller1_text != nullptr) write_text(dir / "t.txt", c.scroller1_text);
  // The small picture and the 4-bit PCX are made for every case, though only a few name them.
  // MisnamedFile relies on small.png being there to be suggested for Smal.PNG.
  IndexedImage rgbless;
  rgbless.width = 100;
  rgbless.height = 50;
  rgbless.palette_entries = 2;
  rgbless.pixels.resize(5000);
  testing::write_bytes(dir / "small.png", encode_png(rgbless));
  testing::write_bytes(dir / "p.pcx", make_pcx(320, 200, 4));
  // Stands for the result of an earlier build. A refused build must leave it as it was, and the
  // last check reads it back to prove that.
  write_text(dir / "old.block", "keep me");
  const testing::CommandResult r =
      testing::run_introkit("build '" + (dir / "intro.toml").string() + "' -o '" + (dir / "old.block").string() + "'");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
  EXPECT_EQ(testing::read_bytes(dir / "old.block"), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
}

// Comes to just over the limit, inside a code: 4000 + 1 + 80 is 4081 bytes, and the colour code
// adds 17, its own byte and 16 operands, which gives 4098. The code starts at column 81 of the
// second line, the place that the message must give.
std::string long_text() { return std::string(4000, 'x') + "\n" + std::string(80, 'y') + "{colours 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16}"; }
// The case keeps only a pointer into this string, so it has to be a namespace-scope object; a
// temporary would be gone before the test reads it.
const std::string kLongText = long_text();

// Each case gives the part of the message that matters, with line and column. For the codes:
// speed_index starts at 3, {slower} makes it 2, and two {faster} make it 3 and then 4, so the
// second one, at column 19, is blamed. For the window, 11 + 298 + 12 is 321. The function at the
// end turns the names into test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Sources, RefusedManifestTest,
    ::testing::Values(
        RefusedCase{"UnknownKey", "[settings]\nfade_in_steps = 3\n  fade_speed = 2\n", nullptr,
                    "intro.toml:3:3: unknown key 'fade_speed' in [settings]; expected one of fade_in_steps, "},
        RefusedCase{"MistypedKey", "[scroller1]\nwindw_left = 3\n", nullptr,
                    "intro.toml:2:1: unknown key 'windw_left' in [scroller1]; did you mean 'window_left'?"},
        RefusedCase{"UnquotedString", "[picture]\nfile = photo.jpg\n", nullptr,
                    "intro.toml:2:8: 'photo.jpg' is no TOML value: text goes in double quotes (file = \"photo.jpg\")"},
        RefusedCase{"KeyGivenTwice", "[scroller1]\nenabled = true\nenabled = false\n", nullptr,
                    "intro.toml:3:11: 'enabled' is given twice here; keep one of them"},
        RefusedCase{"TableTwice", "[scroller1]\nfont = 2\n[scroller1]\n", nullptr,
                    "intro.toml:3:1: [scroller1] appears twice; write all of its keys under one [scroller1]"},
        RefusedCase{"InlineTableOverLines", "[palette]\nramp = { from = 1,\n to = 2 }\n", nullptr,
                    "intro.toml:2:19: a table in braces { ... } must stay on one line"},
        RefusedCase{"UnknownSection", "[colours]\n", nullptr, "intro.toml:1:2: unknown key 'colours' in the manifest"},
        RefusedCase{"OutOfRange", "[scroller2]\nspeed_index = 4\n", nullptr,
                    "intro.toml:2:15: speed_index = 4 is out of range; expected 0 to 3"},
        RefusedCase{"NotARow", "[scroller1]\ntop_max = 20801\n", nullptr,
                    "intro.toml:2:11: top_max = 20801 is not a multiple of 320 (one row is 320)"},
        RefusedCase{"WrongType", "[settings]\ncycle_length = \"long\"\n", nullptr,
                    "intro.toml:2:16: cycle_length is a string; expected an integer from 0 to 768"},
        RefusedCase{"ArrayLength", "[scroller1]\nrow_colours = [1, 2]\n", nullptr, "an array of 16 integers"},
        RefusedCase{"BadToml", "[settings\n", nullptr, "intro.toml:1:"},
        RefusedCase{"MessageTooLong", "[message]\ntext = \"12345678901234567890123456789012345678\"\n", nullptr,
                    "intro.toml:2:8: the closing message has 38 characters; at most 37 fit"},
        RefusedCase{"SixFonts", "[[fonts]]\nfile='a'\n[[fonts]]\nfile='a'\n[[fonts]]\nfile='a'\n[[fonts]]\nfile='a'\n"
                                "[[fonts]]\nfile='a'\n[[fonts]]\nfile='a'\n",
                    nullptr, "6 [[fonts]] entries; expected at most 5"},
        RefusedCase{"UnknownStyle",
                    "[[fonts]]\nfile='t.txt'\nstyle='wide'\n[[fonts]]\nfile='t.txt'\n[[fonts]]\nfile='t.txt'\n"
                    "[[fonts]]\nfile='t.txt'\n[[fonts]]\nfile='t.txt'\n",
                    "", "intro.toml:3:7: style 'wide'; expected plain, bold, italic, outline or shadow"},
        RefusedCase{"MissingFile", "[picture]\nfile = \"none.png\"\n", nullptr, "intro.toml:2:8: file = \"none.png\": no such file"},
        RefusedCase{"MisnamedFile", "[picture]\nfile = \"Smal.PNG\"\n", nullptr,
                    "intro.toml:2:8: file = \"Smal.PNG\": no such file; did you mean small.png?"},
        RefusedCase{"PageTitleEmpty", "[page]\ntitle = \"\"\n", nullptr, "intro.toml:2:9: title is empty"},
        RefusedCase{"PageTitleOfTwoLines", "[page]\ntitle = \"my\\nintro\"\n", nullptr,
                    "intro.toml:2:9: title has a control character"},
        RefusedCase{"PageUnknownKey", "[page]\nicon = \"i.png\"\n", nullptr,
                    "intro.toml:2:1: unknown key 'icon' in [page]; expected one of title"},
        RefusedCase{"PictureSize", "[picture]\nfile = \"small.png\"\n", nullptr,
                    "small.png: a picture of 100 x 50 pixels; expected 320 x 200"},
        RefusedCase{"PcxDepth", "[picture]\nfile = \"p.pcx\"\n", nullptr,
                    "p.pcx: a PCX of 1 plane(s) of 4 bits; expected 8-bit, 256-colour PCX"},
        RefusedCase{"MarkupError", "[scroller1]\ntext = \"t.txt\"\n", "fine\n  {font 0}", "t.txt:2:9: a font number '0'"},
        RefusedCase{"TextTooLong", "[scroller1]\ntext = \"t.txt\"\n", kLongText.c_str(),
                    "t.txt:2:81: the text reaches 4098 bytes here; its 4,096-byte area holds at most 4095 and CODE_END"},
        RefusedCase{"WindowThatDoesNotAddUp", "[scroller2]\nwindow_left = 11\n", nullptr,
                    "intro.toml:2:15: scroller2's window: window_left 11 (line 2) + window_width 298 (not written: the "
                    "default) + window_right 12 (not written: the default) = 321; the three must add up to 320"},
        RefusedCase{"CodeThatTakesTheSpeedPastItsLimit", "[scroller2]\nspeed_index = 3\ntext = \"t.txt\"\n",
                    "go\n  {slower}{faster}{faster}",
                    "t.txt:2:19: {faster} here takes speed_index to 4, from speed_index 3 (line 2) and the codes before "
                    "it; expected 0 to 3"},
        RefusedCase{"CodesThatDoNotCancel", "[scroller2]\ntext = \"t.txt\"\n", "{faster}go",
                    "t.txt:1:1: each pass of the text moves speed_index by +1 (its {faster} and {slower} do not cancel "
                    "out)"},
        RefusedCase{"SeveralLimits", "[settings]\ncycle_first_index = 250\nspeed_table = [0, 2, 4, 6]\n", nullptr,
                    "intro.toml:3:25: speed_table[3] 6 (line 3) + 2 x words_table[3] 160 (not written: the default) = "
                    "326; expected 328"}),
    [](const ::testing::TestParamInfo<RefusedCase>& param) { return std::string(param.param.name); });

TEST(BuildTest, AGreyscalePngIsReadAsColoursAndRefusedForItsSizeWithTheWayToFitIt) {
  ScratchDir dir;
  // An 8-bit greyscale PNG, 1 x 1, written by hand.
  const std::vector<std::uint8_t> png{
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
      0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00, 0x00, 0x3A, 0x7E, 0x9B, 0x55, 0x00, 0x00, 0x00,
      0x0A, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x60, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0xE5, 0x27, 0xDE,
      0xFC, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  testing::write_bytes(dir / "grey.png", png);
  write_text(dir / "intro.toml", "[picture]\nfile = \"grey.png\"\n");
  const std::string what = testing::refusal([&] { build_block(dir / "intro.toml"); });
  // A refusal about the size shows that the greyscale form itself was accepted. The message must
  // offer fit as a way out and not only name the size it wants.
  EXPECT_NE(what.find("a picture of 1 x 1 pixels; expected 320 x 200, or write fit = \"cover\""), std::string::npos)
      << what;
}

TEST(CommandTest, CheckListsEachViolationAndExitsOne) {
  ScratchDir dir;
  auto block = make_block();
  IntroData d(*block);
  apply_built_defaults(d);
  // Two faults in different scrollers. Both are looked for in one output, so a check that stopped
  // at the first would fail.
  d.window_width(1) = 0;
  d.speed_index(2) = 7;
  // An empty string means the file was written; otherwise the result is the error, which
  // GoogleTest then prints.
  ASSERT_EQ(base::write_output_file(dir / "bad.block", *block), "");
  const testing::CommandResult bad = testing::run_introkit("check '" + (dir / "bad.block").string() + "'");
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_NE(bad.output.find("window_width (1) at offset 0x5075: value 0, expected at least 1"), std::string::npos) << bad.output;
  EXPECT_NE(bad.output.find("speed_index (2) at offset 0x5095: value 7, expected within 0 to 3"), std::string::npos) << bad.output;
  // The same block with both values back in range must pass, which shows that nothing else in it
  // was at fault.
  d.window_width(1) = 184;
  d.speed_index(2) = 2;
  ASSERT_EQ(base::write_output_file(dir / "good.block", *block), "");
  EXPECT_EQ(testing::run_introkit("check '" + (dir / "good.block").string() + "'").exit_code, 0);
}

TEST(CommandTest, DumpThenBuildGivesTheSameFileAndShowReadsIt) {
  ScratchDir dir;
  auto block = busy_block();
  // The later steps all work on this file, so the test stops at once if it can't be written.
  ASSERT_EQ(base::write_output_file(dir / "a.block", *block), "");
  const std::string a = (dir / "a.block").string();
  const std::string src = (dir / "src").string();
  ASSERT_EQ(testing::run_introkit("dump '" + a + "' '" + src + "'").exit_code, 0);
  // The result goes to a second file, and the original stays as the thing to compare with.
  ASSERT_EQ(testing::run_introkit("build '" + src + "/intro.toml' -o '" + (dir / "b.block").string() + "'").exit_code, 0);
  EXPECT_EQ(testing::read_bytes(dir / "a.block"), testing::read_bytes(dir / "b.block"));
  const testing::CommandResult shown = testing::run_introkit("show '" + a + "'");
  EXPECT_EQ(shown.exit_code, 0);
  // 231 is 0xE7, the first colour operand of the busy text. Seeing it here shows that the listing
  // did not take it for the end of the text.
  EXPECT_NE(shown.output.find("Hi {faster}{slower}{colours 231 1 2"), std::string::npos) << shown.output;
  const testing::CommandResult json = testing::run_introkit("show --json '" + a + "'");
  EXPECT_EQ(json.exit_code, 0);
  EXPECT_NE(json.output.find("\"fade_in_steps\": 64"), std::string::npos);
  // Looks only as far as the space, because a control byte comes next in the message and its
  // escaped form is not what this test is about.
  EXPECT_NE(json.output.find("\"message\": \"Bye "), std::string::npos);
}

TEST(CommandTest, ThePlayersBlockDumpsAndBuildsBackToTheSameFile) {
  ScratchDir dir;
  const std::string block = (dir / "builtin.block").string();
  // The command goes through a shell, so both paths are put in single quotes to survive spaces.
  std::string command = "'";
  command += INTRO_PLAYER;
  command += "' --dump-block '";
  command += block;
  command += "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  ASSERT_EQ(testing::run_introkit("dump '" + block + "' '" + (dir / "src").string() + "'").exit_code, 0);
  ASSERT_EQ(testing::run_introkit("build '" + (dir / "src/intro.toml").string() + "' -o '" + (dir / "again.block").string() + "'")
                .exit_code,
            0);
  // The block comes from the player program and not from this test's own copy, so this also covers
  // what the player writes out.
  EXPECT_EQ(testing::read_bytes(dir / "again.block"), testing::read_bytes(block));
}

TEST(CommandTest, EverySubcommandExplainsItself) {
  // The empty entry asks the program itself for help. The others end in a space, so that --help
  // can be put straight behind them.
  for (const char* sub : {"", "build ", "check ", "show ", "dump "}) {
    const testing::CommandResult r = testing::run_introkit(std::string(sub) + "--help");
    EXPECT_EQ(r.exit_code, 0) << sub;
    EXPECT_NE(r.output.find("Usage:"), std::string::npos) << sub;
  }
}

}  // namespace
}  // namespace intro::kit
