// The Windows programs' plain parts, on Linux: the text screen DOS leaves,
// the scan codes Windows names keys by, the record export --win fills.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/music_support.hpp"
#include "data/builtin_block.hpp"
#include "case_names.hpp"
#include "kit/export_win.hpp"
#include "platform/picture/text_mode.hpp"
#include "platform/win32/scan_codes.hpp"
#include "platform/windows/player_record.hpp"

namespace intro {
namespace {

namespace pic = platform::picture;
namespace rec = platform::windows::record;

// A row of the text screen, without its trailing blanks.
std::string row(const std::array<std::uint8_t, 2000>& cells, int r) {
  // The screen is 25 rows of 80 one-byte cells, 2000 in all, so `r` must stay within 0 to 24. Each
  // byte becomes one char unchanged, which lets bytes above 0x7F be compared with a plain string
  // literal.
  std::string s(cells.begin() + r * 80, cells.begin() + r * 80 + 80);
  // On an all-blank row the search returns npos, and npos + 1 wraps to 0, so the whole string is
  // erased and the row reads as "".
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// A case need not list all 25 rows. Rows after the last one given are not compared, so a case that
// cares about a blank row has to name it with "".
struct TextCase {
  const char* what;
  std::string console;
  std::vector<std::string> rows;  // the first rows as they read afterwards
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// TextCase. Without it a failure would print the raw bytes of the struct instead of the case's
// name.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.what; }

class TextScreenTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextScreenTest, ConsoleBytesLeaveTheScreenAsTheBiosTeletypeWritesThem) {
  const auto cells = pic::text_screen_cells(GetParam().console);
  for (std::size_t r = 0; r < GetParam().rows.size(); ++r) {
    EXPECT_EQ(row(cells, static_cast<int>(r)), GetParam().rows[r]) << "row " << r;
  }
}

// Two of the traces: in "\bab\bc" the first BS stays at column 0, a and b fill columns 0 and 1,
// the second BS goes back to 1 and c replaces b, leaving "ac". In "a\tb" the cursor stands at
// column 1 after a and the TAB takes it to 8, so seven blanks lie between the letters.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextScreenTest,
    ::testing::Values(
        TextCase{"a message at the top left", "Thanks for watching", {"Thanks for watching", ""}},
        TextCase{"CR LF starts the next row", "one\r\ntwo", {"one", "two"}},
        TextCase{"LF alone goes down and keeps the column", "ab\ncd", {"ab", "  cd"}},
        TextCase{"CR alone overwrites from column 0", "abcd\rxy", {"xycd"}},
        TextCase{"BS moves left and never past column 0", "\bab\bc", {"ac"}},
        TextCase{"BEL shows nothing", "a\ab", {"ab"}},
        TextCase{"TAB goes to the next multiple of eight", "a\tb", {"a       b"}},
        TextCase{"column 80 wraps to the next row", std::string(80, 'x') + "y", {std::string(80, 'x'), "y"}},
        TextCase{"row 25 scrolls the screen up", [] {
                   std::string s;
                   // Rows 0 to 24 fill the screen. The line feed after row 24 scrolls row 0 off,
                   // row 25 is written at the bottom, and its own line feed scrolls row 1 off,
                   // which leaves "row 2" at the top.
                   for (int i = 0; i < 26; ++i) s += "row " + std::to_string(i) + "\r\n";
                   return s;
                 }(),
                 {"row 2", "row 3"}},
        TextCase{"code page 437 bytes stay as they are", "\xb0\xdb", {"\xb0\xdb"}}),
    intro::testing::case_name<TextCase>);

TEST(TextScreenPictureTest, GlyphsAreLightGreyOnBlackWithTheNinthColumnOnlyForLineDrawing) {
  std::array<std::uint8_t, 4096> font{};
  // The font holds 256 glyphs of 16 bytes, one byte per dot row, so row y of character c is at c *
  // 16 + y. All other rows stay zero and draw as background.
  font[0xDB * 16 + 3] = 0xFF;   // a full row of the block character
  font['A' * 16 + 3] = 0x81;    // its first and last dots
  std::array<std::uint8_t, 2000> cells;
  cells.fill(' ');
  cells[0] = 'A';
  cells[1] = 0xDB;
  const std::vector<std::uint32_t> p = pic::text_screen_pixels(cells, font);
  // Each cell is 9 dots wide and 16 high: 80 * 9 = 720 across and 25 * 16 = 400 down.
  ASSERT_EQ(p.size(), 720u * 400u);
  // Dot row 3 of the picture is glyph row 3 of the first text row, the one row given dots above.
  // Cell 0 covers dots 0 to 8 and cell 1 dots 9 to 17.
  const std::uint32_t* r3 = p.data() + 3 * 720;
  const std::vector<std::uint32_t> a(r3, r3 + 9);
  const std::vector<std::uint32_t> block(r3 + 9, r3 + 18);
  const std::uint32_t g = 0xFFAAAAAA, k = 0xFF000000;
  // The A has its eighth dot lit and still gets a black ninth, while the block character below
  // carries its eighth dot on into the ninth, so that neighbouring blocks join without a gap.
  EXPECT_EQ(a, (std::vector<std::uint32_t>{g, k, k, k, k, k, k, g, k}));
  EXPECT_EQ(block, (std::vector<std::uint32_t>{g, g, g, g, g, g, g, g, g}));
  EXPECT_EQ(p[2 * 720], k);
}

TEST(ScaleSharplyTest, WholeSizesCopyPixelsAndOthersBlendOnlyWhereTwoMeet) {
  const std::vector<std::uint32_t> src{0xFF000000, 0xFFFFFFFF};  // 2 x 1: black, white
  std::vector<std::uint32_t> twice(4);
  // The last argument is the length of a target row in bytes, not pixels: 4 pixels of 4 bytes make
  // 16, and the 3 pixels below make 12.
  pic::scale_sharply(src, 2, 1, twice.data(), 4, 1, 16);
  EXPECT_EQ(twice, (std::vector<std::uint32_t>{0xFF000000, 0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF}));
  std::vector<std::uint32_t> three(3);  // 2 to 3 across: through 4, the middle one blended half and half
  pic::scale_sharply(src, 2, 1, three.data(), 3, 1, 12);
  // The doubled row is black, black, white, white. The middle target pixel is centred on the
  // border between the two colours and takes half of each, 255 / 2 rounded up to 0x80; the outer
  // two fall within one colour and stay exact.
  EXPECT_EQ(three, (std::vector<std::uint32_t>{0xFF000000, 0xFF808080, 0xFFFFFFFF}));
}

// `extended` is the flag Windows reports for keys with the E0 prefix. `usage` is the USB HID
// keyboard usage expected for the key, or nullopt where the code belongs to no key.
struct ScanCase {
  const char* what;
  std::uint8_t scan;
  bool extended;
  std::optional<std::uint16_t> usage;
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.what; }

class ScanCodeTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanCodeTest, AScanCodeNamesTheKeyAtItsPlaceOnTheKeyboard) {
  EXPECT_EQ(platform::win32::usage_of_scan_code(GetParam().scan, GetParam().extended), GetParam().usage);
}

// The flag separates keys that share a scan code: 0x47 is keypad 7 (0x5F) without it and Home
// (0x4A) with it. Num lock and pause share 0x45, and there Windows sets the flag for num lock and
// not for pause. Letters are named by their place on a US keyboard.
INSTANTIATE_TEST_SUITE_P(
    Keys, ScanCodeTest,
    ::testing::Values(ScanCase{"escape", 0x01, false, 0x29}, ScanCase{"one", 0x02, false, 0x1E},
                      ScanCase{"zero", 0x0B, false, 0x27}, ScanCase{"q", 0x10, false, 0x14},
                      ScanCase{"p", 0x19, false, 0x13}, ScanCase{"a", 0x1E, false, 0x04},
                      ScanCase{"l", 0x26, false, 0x0F}, ScanCase{"z", 0x2C, false, 0x1D},
                      ScanCase{"m", 0x32, false, 0x10}, ScanCase{"enter", 0x1C, false, 0x28},
                      ScanCase{"keypad enter", 0x1C, true, 0x58}, ScanCase{"space", 0x39, false, 0x2C},
                      ScanCase{"f1", 0x3B, false, 0x3A}, ScanCase{"f10", 0x44, false, 0x43},
                      ScanCase{"f11", 0x57, false, 0x44}, ScanCase{"f12", 0x58, false, 0x45},
                      ScanCase{"keypad 7", 0x47, false, 0x5F}, ScanCase{"home", 0x47, true, 0x4A},
                      ScanCase{"keypad 0", 0x52, false, 0x62}, ScanCase{"insert", 0x52, true, 0x49},
                      ScanCase{"delete", 0x53, true, 0x4C}, ScanCase{"up", 0x48, true, 0x52},
                      ScanCase{"left", 0x4B, true, 0x50}, ScanCase{"keypad slash", 0x35, true, 0x54},
                      ScanCase{"right ctrl", 0x1D, true, 0xE4}, ScanCase{"right alt", 0x38, true, 0xE6},
                      ScanCase{"left shift", 0x2A, false, 0xE1}, ScanCase{"num lock", 0x45, true, 0x53},
                      ScanCase{"pause", 0x45, false, 0x48}, ScanCase{"iso backslash", 0x56, false, 0x64},
                      ScanCase{"windows key", 0x5B, true, 0xE3}, ScanCase{"no key", 0x59, false, std::nullopt},
                      ScanCase{"past the table", 0x80, false, std::nullopt}),
    intro::testing::case_name<ScanCase>);

// A minimal PE file: an MZ header pointing at a PE header with one section
// ".intro" holding the record, the file ending with the section.
std::vector<std::uint8_t> tiny_pe(std::string_view section_name = ".intro", bool with_magic = true) {
  // Everything starts as zero, so header fields not set below read as 0. The headers fit in the
  // first 0x200 bytes and the record takes the rest.
  std::vector<std::uint8_t> f(0x200 + rec::kBytes, 0);
  // Writes the low `n` bytes of `v` in little-endian order, as PE fields are stored: 0x00004550 at
  // 0x80 becomes 50 45 00 00.
  const auto put = [&](std::size_t at, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) f[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  f[0] = 'M';
  f[1] = 'Z';
  // The field at 0x3C of the MZ header holds the file offset of the PE header, here 0x80. The
  // offsets below are counted from there.
  put(0x3C, 0x80, 4);
  put(0x80, 0x00004550, 4);  // "PE\0\0"
  put(0x86, 1, 2);           // one section
  put(0x94, 0xF0, 2);        // optional header size
  // The section table follows the 4-byte signature, the 20-byte file header and the optional
  // header: 0x80 + 24 + 0xF0 = 0x188. Its one entry of 40 bytes ends at 0x1B0, clear of the
  // section data at 0x200.
  const std::size_t s = 0x80 + 24 + 0xF0;
  // The name field is 8 bytes, padded with the zeros already there. A longer name would run into
  // the fields after it.
  for (std::size_t i = 0; i < section_name.size(); ++i) f[s + i] = static_cast<std::uint8_t>(section_name[i]);
  put(s + 16, rec::kBytes, 4);  // raw size
  put(s + 20, 0x200, 4);        // raw offset
  // Without this the section is present but all zero, which is how the "no record" case gets past
  // the section lookup and fails on the record itself.
  if (with_magic) {
    const std::span<std::uint8_t> r(f.data() + 0x200, rec::kBytes);
    for (std::size_t i = 0; i < rec::kMagic.size(); ++i) r[i] = static_cast<std::uint8_t>(rec::kMagic[i]);
    // Magic and version are the only parts filled in; offsets and sizes stay 0, as in a player
    // that has had no intro appended.
    rec::write(r, rec::version, rec::kVersion);
  }
  return f;
}

TEST(ExportWinTest, TheBlockAndModuleAreAppendedAndTheRecordSaysWhere) {
  const std::vector<std::uint8_t> player = tiny_pe();
  audio::Music music;
  music.name = "tune.mod";
  music.module = {1, 2, 3, 4, 5};
  music.volume = 80;
  music.loop = false;
  music.start_order = 3;
  const kit::MadeWinExe made = kit::make_win_exe(player, data::builtin(), &music);
  ASSERT_EQ(made.error, "");
  // The result is the player, then the block, then the module, with no padding between: 0x230
  // bytes, 105,885 bytes and 5 bytes.
  ASSERT_EQ(made.bytes.size(), 0x230u + 105'885u + 5u);
  const std::span<const std::uint8_t> r(made.bytes.data() + 0x200, rec::kBytes);
  EXPECT_EQ(rec::read(r, rec::block_offset), 0x230u);
  EXPECT_EQ(rec::read(r, rec::block_bytes), 105'885u);
  EXPECT_EQ(rec::read(r, rec::module_offset), 0x230u + 105'885u);
  EXPECT_EQ(rec::read(r, rec::module_bytes), 5u);
  EXPECT_EQ(rec::read(r, rec::volume), 80u);
  EXPECT_EQ(rec::read(r, rec::loop), 0u);
  EXPECT_EQ(rec::read(r, rec::start_order), 3u);
  EXPECT_EQ(rec::read(r, rec::file_bytes), made.bytes.size());
  EXPECT_TRUE(std::equal(data::builtin().begin(), data::builtin().end(), made.bytes.begin() + 0x230));
  EXPECT_EQ(made.bytes.back(), 5);
  // Without music: no module, the song's own start, looping.
  const kit::MadeWinExe silent = kit::make_win_exe(player, data::builtin());
  const std::span<const std::uint8_t> s(silent.bytes.data() + 0x200, rec::kBytes);
  EXPECT_EQ(rec::read(s, rec::module_bytes), 0u);
  // With no start order given the field holds all ones, because 0 would be a real position, the
  // first in the song.
  EXPECT_EQ(rec::read(s, rec::start_order), 0xFFFFFFFFu);
  EXPECT_EQ(silent.bytes.size(), 0x230u + 105'885u);
}

TEST(ExportWinTest, WhatIsNotAnUnfilledPlayerIsRefused) {
  std::vector<std::uint8_t> not_mz = tiny_pe();
  not_mz[0] = 'X';
  // This input is itself a successful export, so the case also depends on make_win_exe accepting
  // an unfilled player.
  std::vector<std::uint8_t> appended = kit::make_win_exe(tiny_pe(), data::builtin()).bytes;
  std::vector<std::uint8_t> cut = tiny_pe();
  // 0x210 keeps the headers and section table whole but ends inside the section, which runs from
  // 0x200 for the length of the record.
  cut.resize(0x210);
  const struct {
    const char* what;
    std::vector<std::uint8_t> file;
    const char* error;
  } cases[] = {
      {"not MZ", not_mz, "not a Windows program (no MZ header)"},
      {"another section", tiny_pe(".data"), "a PE program without an .intro section (not built as intro_player.exe)"},
      {"no record", tiny_pe(".intro", false), "its .intro section holds no intro record of version 1"},
      {"filled once", appended, "it has an intro appended already (start from intro_player.exe as built)"},
      {"cut short", cut, "a PE program whose sections lie past its end"},
  };
  for (const auto& c : cases) {
    const kit::MadeWinExe made = kit::make_win_exe(c.file, data::builtin());
    // A refusal must give no bytes at all along with its reason, so a caller cannot write out half
    // a program. The reason is compared word for word, so rewording a message means changing it
    // here too.
    EXPECT_TRUE(made.bytes.empty()) << c.what;
    EXPECT_EQ(made.error, c.error) << c.what;
  }
}

// The player's libopenmpt has the page's four loaders: what it cannot play is
// refused before anything is made, whichever player this introkit holds.
TEST(ExportWinTest, AModuleThePlayerCannotPlayIsRefusedWithWhatToDo) {
  audio::Music music;
  music.name = "tune.stm";
  music.module = testing::stm_module();
  const kit::WinExport made = kit::make_win_export(data::builtin(), &music);
  EXPECT_TRUE(made.bytes.empty());
  EXPECT_EQ(made.error, "music tune.stm is Scream Tracker 2; the Windows program plays MOD, S3M, XM and IT modules (save "
                        "it as one of them in a tracker, or export with --no-music); nothing written");
}

}  // namespace
}  // namespace intro
