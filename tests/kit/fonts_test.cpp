// Fonts: the text glyph format, PSF1/PSF2 from Debian's console fonts, raw files and styles.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "base/cp437.hpp"
#include "kit/fonts.hpp"
#include "kit/source_error.hpp"
#include "kit/kit_support.hpp"

namespace intro::kit {
namespace {

using testing::ScratchDir;

// Checks the font reader on text glyphs, PSF files, gzip files and raw bytes, and checks the
// styles applied afterwards. A Font is indexed as code times 16 plus row, one byte a row with the
// leftmost pixel in the highest bit; this helper cuts out one glyph and rows builds the expected
// one. The PSF tests start from installed console fonts, unpack them into a scratch folder and
// rebuild or damage the bytes in memory, so they fail where those fonts are not installed.
std::array<std::uint8_t, 16> glyph(const Font& f, unsigned code) {
  std::array<std::uint8_t, 16> g{};
  std::memcpy(g.data(), f.data() + code * 16, 16);
  return g;
}

// Rows not listed stay 0, so a test names rows just down to the last one with pixels. More than 16
// values would write past the array.
std::array<std::uint8_t, 16> rows(std::initializer_list<int> values) {
  std::array<std::uint8_t, 16> g{};
  std::size_t i = 0;
  for (int v : values) g[i++] = static_cast<std::uint8_t>(v);
  return g;
}

// A '#' sets a bit, counted from the left: "...##..." is 0x10 + 0x08 = 0x18, and ".######." is
// 0x7E.
const char* kGlyphA =
    "glyph 0x41 A\n"
    "........\n...##...\n..####..\n.##..##.\n.##..##.\n.######.\n.##..##.\n.##..##.\n"
    ".##..##.\n........\n........\n........\n........\n........\n........\n........\n";

TEST(FontTextTest, ReadsGlyphsAtTheirCodesAndLeavesTheRestBlank) {
  // The second glyph differs in form on purpose: a decimal code, 66 for 0x42, and lines that end
  // in CR LF. Both must be read like the first.
  std::string blank_b = "glyph 66 B\n";
  for (int i = 0; i < 16; ++i) blank_b += "........\r\n";
  const Font f = parse_font_text(std::string("# a comment\n\n") + kGlyphA + "\n" + blank_b, "f.txt");
  EXPECT_EQ(glyph(f, 0x41), rows({0x00, 0x18, 0x3C, 0x66, 0x66, 0x7E, 0x66, 0x66, 0x66}));
  EXPECT_EQ(glyph(f, 0x42), rows({}));
  EXPECT_EQ(glyph(f, 0x20), rows({}));
}

TEST(FontTextTest, PrintingThenReadingGivesEveryGlyphBack) {
  Font f{};
  // Row 0 of glyph g holds 81 * g modulo 256. As 81 is odd, no two glyphs start with the same
  // byte, so glyphs that trade places are noticed.
  for (std::size_t i = 0; i < f.size(); ++i) f[i] = static_cast<std::uint8_t>(i * 37 + i / 16);
  EXPECT_EQ(parse_font_text(font_to_text(f), "f.txt"), f);
}

struct FontErrorCase {
  std::string text;
  const char* where;
  const char* says;
};

TEST(FontTextTest, RefusesBrokenGlyphsWithLineAndColumn) {
  // Sixteen blank rows make a whole glyph, so the cases that use them are refused for the glyph
  // line alone.
  const std::string dots16 = [] {
    std::string s;
    for (int i = 0; i < 16; ++i) s += "........\n";
    return s;
  }();
  const FontErrorCase cases[] = {
      {"hello\n", "f.txt:1:1", "expected 'glyph CODE'"},
      {"glyph 0x100\n" + dots16, "f.txt:1:7", "expected 0 to 255"},
      {"glyph 0x41 A\n" + dots16 + "glyph 65 A again\n" + dots16, "f.txt:18:7", "given twice"},
      {"glyph 0x41\n........\n...x....\n", "f.txt:3:4", "cell 'x'"},
      {"glyph 0x41\n.......\n", "f.txt:2:1", "has 7 cells; expected 8"},
      {"glyph 0x41\n........\n", "f.txt:2", "ends after 1 rows; expected 16"},
  };
  for (const FontErrorCase& c : cases) {
    const std::string what = testing::refusal([&] { parse_font_text(c.text, "f.txt"); });
    // The added ": " makes the position exact. The last case expects "f.txt:2: " with no column,
    // which a message starting "f.txt:2:1: " would not match.
    EXPECT_EQ(what.rfind(std::string(c.where) + ": ", 0), 0u) << c.text << ": " << what;
    EXPECT_NE(what.find(c.says), std::string::npos) << c.text << ": " << what;
  }
}

TEST(FontStyleTest, EachStyleChangesAGlyphAsDescribed) {
  Font f{};
  f[0x41 * 16 + 5] = 0x18;  // a 2-pixel bar on row 5
  f[0x42 * 16 + 0] = 0x80;  // a pixel at the top left
  f[0x43 * 16 + 2] = 0x01;  // glyph C: pixels in the rightmost column (top) ...
  f[0x43 * 16 + 14] = 0x80;  // ... and the leftmost (bottom)
  f[0x44 * 16 + 12] = 0x42;  // glyph D: a pixel low in column 6
  EXPECT_EQ(apply_style(f, "plain"), f);
  // Bold repeats each pixel one place to the right: 0x18 | 0x0C = 0x1C.
  EXPECT_EQ(glyph(apply_style(f, "bold"), 0x41)[5], 0x1C);
  f[0x45 * 16 + 3] = 0xAA;  // glyph E: strokes one pixel apart, as in m ...
  f[0x45 * 16 + 4] = 0x92;  // ... two apart ...
  f[0x45 * 16 + 5] = 0x88;  // ... and three apart
  // A pixel is added just where it leaves a stroke's gap open. In 0xAA and 0x92 the gaps of one
  // and two stay, and the last pixel alone widens, giving 0xAB and 0x93. In 0x88 the gap is three
  // wide, so both pixels grow: 0x88 | 0x44 = 0xCC.
  EXPECT_EQ(glyph(apply_style(f, "bold"), 0x45)[3], 0xAB) << "gaps of one and two pixels stay";
  EXPECT_EQ(glyph(apply_style(f, "bold"), 0x45)[4], 0x93);
  EXPECT_EQ(glyph(apply_style(f, "bold"), 0x45)[5], 0xCC);
  EXPECT_EQ(glyph(apply_style(f, "italic"), 0x42)[0], 0x40);  // top rows lean one pixel right
  EXPECT_EQ(glyph(apply_style(f, "italic"), 0x41)[5], 0x0C);
  EXPECT_EQ(glyph(apply_style(f, "italic"), 0x44)[12], 0x84);  // bottom rows one pixel left
  // Row 2 has its pixel at the right edge and row 14 at the left edge, so leaning either way would
  // push it out; both rows stay as they were.
  EXPECT_EQ(glyph(apply_style(f, "italic"), 0x43), glyph(f, 0x43)) << "no pixel leaves the cell";
  // The outline is the ring around the bar, with the bar itself cleared: row 5 turns from 0x18
  // into 0x24, with 0x3C above and below.
  EXPECT_EQ(glyph(apply_style(f, "outline"), 0x41), rows({0, 0, 0, 0, 0x3C, 0x24, 0x3C}));
  // The shadow leaves the bar in row 5 and puts a copy one row down and one pixel right, 0x18 >> 1
  // = 0x0C.
  EXPECT_EQ(glyph(apply_style(f, "shadow"), 0x41), rows({0, 0, 0, 0, 0, 0x18, 0x0C}));
  for (std::string_view s : kFontStyles) EXPECT_TRUE(is_font_style(s));
  EXPECT_FALSE(is_font_style("wide"));
}

// Debian's console fonts (packages console-setup-linux and kbd), 8 x 16 PSF1
// with Unicode tables.
const char* kConsoleFonts = "/usr/share/consolefonts";

// Gives the first folder's copy when both have the font, and an empty path when neither does.
// Callers must test for that before they load it.
std::filesystem::path console_font(const char* name) {
  for (const char* dir : {kConsoleFonts, "/usr/share/kbd/consolefonts"}) {
    const std::filesystem::path p = std::filesystem::path(dir) / name;
    if (std::filesystem::exists(p)) return p;
  }
  return {};
}

struct KnownGlyph {
  const char* font;
  std::uint8_t position;  // code page 437
  const char* rows_hex;
};

TEST(ConsoleFontTest, RealPsf1FontsLandAtCodePage437Positions) {
  // Each string is 16 rows of two hex digits, top row first. The positions are those of code page
  // 437, so é is looked for at 0x82 and has to get there through the font's Unicode table.
  const KnownGlyph known[] = {
      {"Lat15-VGA16.psf.gz", 0x41, "000010386cc6c6fec6c6c6c600000000"},        // A
      {"Lat15-VGA16.psf.gz", 0xB0, "11441144114411441144114411441144"},        // ░
      {"Lat15-VGA16.psf.gz", 0x82, "00000c18007cc6fec0c0c67c00000000"},        // é
      {"Lat15-VGA16.psf.gz", 0xDB, "ffffffffffffffffffffffffffffffff"},        // █
      {"Uni2-VGA16.psf.gz", 0xE3, "0000000000fe6c6c6c6c6c6600000000"},         // π, a 512-glyph font
      {"Lat15-Terminus16.psf.gz", 0x41, "00003c424242427e4242424200000000"},   // A
      {"Lat15-Terminus16.psf.gz", 0xB0, "88228822882288228822882288228822"},   // ░
  };
  for (const KnownGlyph& k : known) {
    const std::filesystem::path path = console_font(k.font);
    if (path.empty()) {
      ADD_FAILURE() << k.font << " is not installed (packages console-setup-linux, kbd)";
      // A missing font counts as a failure, but the loop goes on so that the other fonts are still
      // checked.
      continue;
    }
    const Font f = load_font(path);
    std::string hex;
    char buf[3];
    for (std::uint8_t b : glyph(f, k.position)) {
      std::snprintf(buf, sizeof buf, "%02x", b);
      hex += buf;
    }
    EXPECT_EQ(hex, k.rows_hex) << k.font << " position " << int(k.position);
  }
}

// A PSF2 file with the same glyphs and a UTF-8 Unicode table, made from a PSF1 font.
std::vector<std::uint8_t> psf1_to_psf2(const std::vector<std::uint8_t>& psf1) {
  // The lowest bit of the PSF1 mode byte tells a 512-glyph font from one with 256.
  const std::size_t count = (psf1[2] & 1) ? 512 : 256;
  std::vector<std::uint8_t> out{0x72, 0xB5, 0x4A, 0x86};
  // PSF2 header fields are 32-bit and little-endian. The four magic bytes and seven fields make
  // the 32 bytes that the second field gives as the header size; the 1 after it says a Unicode
  // table follows the glyphs.
  auto le32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  le32(0);
  le32(32);
  le32(1);
  le32(static_cast<std::uint32_t>(count));
  le32(16);
  le32(16);
  le32(8);
  // Skips the 4-byte PSF1 header and copies the glyphs unchanged. The 16 bytes a glyph are fixed
  // here, so the input must be an 8 x 16 font.
  out.insert(out.end(), psf1.begin() + 4, psf1.begin() + 4 + static_cast<std::ptrdiff_t>(count * 16));
  for (std::size_t at = 4 + count * 16; at + 1 < psf1.size(); at += 2) {
    const unsigned v = psf1[at] | (psf1[at + 1] << 8);
    // 0xFFFF ends a glyph's list and 0xFFFE starts a sequence. In PSF2 they become the single
    // bytes 0xFF and 0xFE, which cannot be mistaken for characters because UTF-8 uses neither.
    if (v == 0xFFFF) {
      out.push_back(0xFF);
    } else if (v == 0xFFFE) {
      out.push_back(0xFE);
    } else {
      std::string s;
      base::append_utf8(s, v);
      out.insert(out.end(), s.begin(), s.end());
    }
  }
  return out;
}

std::vector<std::uint8_t> gunzipped(const std::filesystem::path& gz, const ScratchDir& dir) {
  // The name is fixed, so a second call with the same folder overwrites the file; the bytes are
  // returned in memory and do not depend on it.
  const std::filesystem::path plain = dir / "plain.psf";
  const std::string command = "gzip -dc '" + gz.string() + "' > '" + plain.string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  return testing::read_bytes(plain);
}

TEST(ConsoleFontTest, APsf2UnicodeTableMapsLikeThePsf1One) {
  const std::filesystem::path path = console_font("Lat15-VGA16.psf.gz");
  ASSERT_FALSE(path.empty()) << "Lat15-VGA16.psf.gz is not installed";
  ScratchDir dir;
  const std::vector<std::uint8_t> psf1 = gunzipped(path, dir);
  const Font from_psf1 = parse_psf(psf1, "a.psf");
  const Font from_psf2 = parse_psf(psf1_to_psf2(psf1), "b.psf");
  EXPECT_EQ(from_psf2, from_psf1);
  // Guards against two fonts that are equal but wrong: row 7 of the A is its crossbar, 0xFE, as in
  // the table of known glyphs.
  EXPECT_EQ(glyph(from_psf2, 0x41)[7], 0xFE);
  testing::write_bytes(dir / "b.psf", psf1_to_psf2(psf1));
  EXPECT_EQ(load_font(dir / "b.psf"), from_psf1);
}

TEST(ConsoleFontTest, FontsOfOtherSizesAreRefusedWithTheirSize) {
  const struct {
    const char* name;
    const char* says;
  } cases[] = {
      {"Lat15-Terminus32x16.psf.gz", "a PSF2 font of 16 x 32 glyphs; expected 8 x 16"},
      {"Lat15-VGA8.psf.gz", "a PSF1 font of 8 x 8 glyphs; expected 8 x 16"},
  };
  for (const auto& c : cases) {
    const std::filesystem::path path = console_font(c.name);
    if (path.empty()) {
      ADD_FAILURE() << c.name << " is not installed";
      continue;
    }
    const std::string what = testing::refusal([&] { load_font(path); });
    EXPECT_NE(what.find(c.says), std::string::npos) << c.name << ": " << what;
  }
}

TEST(ConsoleFontTest, APsf2HeaderThatGivesTheWrongBytesAGlyphSaysSo) {
  const std::filesystem::path path = console_font("Lat15-VGA16.psf.gz");
  ASSERT_FALSE(path.empty()) << "Lat15-VGA16.psf.gz is not installed";
  ScratchDir dir;
  std::vector<std::uint8_t> psf2 = psf1_to_psf2(gunzipped(path, dir));
  // Bytes 20 to 23 are the fifth field after the magic, as 4 + 4 * 4 = 20. All other fields stay
  // right, so the message must name this one, and print it unsigned.
  std::fill(psf2.begin() + 20, psf2.begin() + 24, 0xFF);  // bytes a glyph: 0xFFFFFFFF
  EXPECT_EQ(testing::refusal([&] { parse_psf(psf2, "b.psf"); }),
            "b.psf: a PSF2 font of 8 x 16 glyphs with a broken header: it gives 4294967295 bytes a glyph; an 8 x 16 "
            "glyph has 16");
}

// gzip(1) unpacks every member of a file (as `cat a.gz b.gz` makes), and so does the font reader.
TEST(ConsoleFontTest, AGzipFontOfSeveralMembersIsReadWhole) {
  const std::filesystem::path path = console_font("Lat15-VGA16.psf.gz");
  ASSERT_FALSE(path.empty()) << "Lat15-VGA16.psf.gz is not installed";
  ScratchDir dir;
  const std::vector<std::uint8_t> psf = gunzipped(path, dir);
  // The cut falls at half the file's length, so neither part is a font by itself. A reader that
  // stopped after the first member would get half the bytes.
  const std::size_t half = psf.size() / 2;
  testing::write_bytes(dir / "a", std::vector<std::uint8_t>(psf.begin(), psf.begin() + static_cast<std::ptrdiff_t>(half)));
  testing::write_bytes(dir / "b", std::vector<std::uint8_t>(psf.begin() + static_cast<std::ptrdiff_t>(half), psf.end()));
  // The first gzip creates the file with > and the second adds its member with >>; && stops the
  // second if the first fails.
  const std::string members = "gzip -c '" + (dir / "a").string() + "' > '" + (dir / "two.psf.gz").string() + "' && gzip -c '" +
                              (dir / "b").string() + "' >> '" + (dir / "two.psf.gz").string() + "'";
  ASSERT_EQ(std::system(members.c_str()), 0);
  EXPECT_EQ(load_font(dir / "two.psf.gz"), parse_psf(psf, "whole.psf"));
}

TEST(FontFileTest, ARawFileOf4096BytesIsTakenAsItStands) {
  ScratchDir dir;
  std::vector<std::uint8_t> raw(4096);
  // The file starts 0, 1, 2, 3, which is no PSF or gzip signature, so its size has to mark it as
  // raw: 256 glyphs of 16 bytes.
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i ^ (i >> 4));
  testing::write_bytes(dir / "vga.fnt", raw);
  const Font f = load_font(dir / "vga.fnt");
  EXPECT_TRUE(std::equal(f.begin(), f.end(), raw.begin()));
  // One byte less, 4095, no longer fits a raw font and must be refused rather than filled up.
  raw.pop_back();
  testing::write_bytes(dir / "short.fnt", raw);
  EXPECT_THROW(load_font(dir / "short.fnt"), SourceError);
}

}  // namespace
}  // namespace intro::kit
