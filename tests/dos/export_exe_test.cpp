// introkit export --exe: the built INTRO.EXE with a user's block in place.
#include <gtest/gtest.h>

#include "data/builtin_block.hpp"
#include "case_names.hpp"
#include "dos/dos_support.hpp"
#include "dos/mod_builder.hpp"
#include "kit/dump.hpp"
#include "kit/export_exe.hpp"
#include "kit/intro_source.hpp"
#include "platform/dos/exe_layout.hpp"
#include "regression_blocks.hpp"

namespace intro::testing {
namespace {

namespace exe = platform::dos::exe;

// Takes the offset from the file's own record, so the tests look at the block where the record
// says it is. The span points into `file` and owns nothing, so the vector must outlive it.
std::span<const std::uint8_t> block_in(const std::vector<std::uint8_t>& file) {
  return std::span<const std::uint8_t>(file).subspan(exe::read(file, exe::block_offset), kBlockBytes);
}

// Checks both programs of the DOS build field by field, then that introkit carries the same
// INTRO.EXE as its template. A build without DOS programs skips instead of failing.
TEST(ExportExeTest, BuiltIntroExeHasTheHeaderAndRecordThatDosAndIntrokitRead) {
  if (dos_build_dir().empty()) GTEST_SKIP() << "built without the DOS build";
  for (const char* name : {"INTRO.EXE", "INTROD.EXE"}) {
    SCOPED_TRACE(name);
    const std::vector<std::uint8_t> file = read_bytes(dos_build_dir() / name);
    ASSERT_GT(file.size(), exe::kHeaderBytes);
    EXPECT_TRUE(exe::holds(file, exe::signature, exe::kSignature));
    // An MZ header counts 512-byte pages, a partly filled last one included, and gives the bytes
    // used in that page, where 0 means it is full. 1,000 bytes are 2 pages with 488 in the last:
    // (2 - 1) * 512 + 488; 1,024 bytes are 2 pages and 0: 2 * 512.
    const std::uint32_t pages = exe::read(file, exe::pages);
    const std::uint32_t last = exe::read(file, exe::last_page_bytes);
    EXPECT_EQ((pages - (last != 0)) * 512 + last, file.size());
    EXPECT_EQ(exe::read(file, exe::header_paragraphs) * 16, exe::kHeaderBytes);
    // With no relocation entries DOS has no segment address to patch in the image when it loads
    // it.
    EXPECT_EQ(exe::read(file, exe::relocations), 0u);
    EXPECT_EQ(exe::read(file, exe::file_bytes), file.size());
    EXPECT_EQ(exe::read(file, exe::block_bytes), kBlockBytes);
    // Code and stack below 64 KB, the stack DOS sets up inside the memory asked for.
    EXPECT_LT(exe::read(file, exe::initial_ip), 0x10000u);
    // The header is not loaded, so it is left out; adding 15 rounds up to whole paragraphs, so
    // that an image of 100 bytes takes 7.
    const std::uint32_t image_paragraphs = static_cast<std::uint32_t>(file.size() - exe::kHeaderBytes + 15) / 16;
    // SS is a count of paragraphs from the start of the loaded image, hence the 16. The top of the
    // stack may equal the end of the memory asked for, because a push lowers SP before it writes.
    EXPECT_LE(exe::read(file, exe::initial_ss) * 16 + exe::read(file, exe::initial_sp),
              (image_paragraphs + exe::read(file, exe::min_extra_paragraphs)) * 16);
    const auto block = block_in(file);
    const auto builtin = data::builtin();
    EXPECT_TRUE(std::equal(block.begin(), block.end(), builtin.begin())) << "the record points at the built-in block";
  }
  const std::vector<std::uint8_t> built = read_bytes(dos_build_dir() / "INTRO.EXE");
  const auto embedded = kit::dos_exe_template();
  // With both ends given, std::equal also compares the lengths, so a template of another size
  // fails here and is not read past its end.
  EXPECT_TRUE(std::equal(embedded.begin(), embedded.end(), built.begin(), built.end()))
      << "introkit's template is the INTRO.EXE of this build";
}

TEST(ExportExeTest, MadeExeDiffersFromTheTemplateOnlyInTheBlock) {
  if (dos_build_dir().empty()) GTEST_SKIP() << "built without the DOS build";
  const std::vector<std::uint8_t> tmpl = read_bytes(dos_build_dir() / "INTRO.EXE");
  const auto block = regression::wipes();
  // Called without music, make_exe keeps the file's size, which lets the loop below compare the
  // two files at the same index.
  const kit::MadeExe made = kit::make_exe(tmpl, *block);
  ASSERT_EQ(made.bytes.size(), tmpl.size()) << made.error;
  const std::uint32_t at = exe::read(tmpl, exe::block_offset);
  for (std::size_t i = 0; i < tmpl.size(); ++i) {
    // The block takes the half-open range from `at` to `at + kBlockBytes`. Bytes before and after
    // it, the header among them, must be the template's own.
    const bool in_block = i >= at && i < at + kBlockBytes;
    ASSERT_EQ(made.bytes[i], in_block ? (*block)[i - at] : tmpl[i]) << "byte " << i;
  }
}

// One way to spoil a good template, with a piece of the message that the refusal must contain.
// `spoil` is a plain function pointer, so the lambdas given for it cannot capture anything.
struct BadTemplate {
  const char* what;
  void (*spoil)(std::vector<std::uint8_t>&);
  const char* error;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const BadTemplate& c, std::ostream* os) { *os << c.what; }

class ExportExeRefusalTest : public ::testing::TestWithParam<BadTemplate> {};

// A template of 200,000 bytes with a record that fits, spoiled by each case.
std::vector<std::uint8_t> good_template() {
  // The fields not set below stay zero; make_exe without music accepts that, as the first
  // assertion of the refusal test shows.
  std::vector<std::uint8_t> f(200'000, 0);
  // Writes a field low byte first over its full width: 1,000 is 0x3E8 and goes in as E8 03, then
  // zeros.
  auto put = [&f](const platform::dos::HeaderField& field, std::uint32_t v) {
    for (std::uint32_t i = 0; i < field.bytes; ++i) f[field.offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  std::copy(exe::kSignature.begin(), exe::kSignature.end(), f.begin() + exe::signature.offset);
  std::copy(exe::kBlockMagic.begin(), exe::kBlockMagic.end(), f.begin() + exe::block_magic.offset);
  // The block of 105,885 bytes runs from 1,000 to 106,885, past the header and well before the
  // end, which leaves each case room to break one thing.
  put(exe::block_offset, 1000);
  put(exe::block_bytes, kBlockBytes);
  put(exe::file_bytes, 200'000);
  return f;
}

TEST_P(ExportExeRefusalTest, RefusesTheTemplate) {
  std::vector<std::uint8_t> f = good_template();
  // The unspoiled template has to pass first, otherwise a refusal below could come from
  // good_template() and not from the case.
  ASSERT_TRUE(kit::make_exe(f, data::builtin()).error.empty());
  GetParam().spoil(f);
  const kit::MadeExe made = kit::make_exe(f, data::builtin());
  EXPECT_TRUE(made.bytes.empty());
  EXPECT_NE(made.error.find(GetParam().error), std::string::npos) << made.error;
}

// The cut file of 150,000 bytes could still hold the block, which ends at 106,885, but it no
// longer has the 200,000 bytes its record states. Setting the third byte of the offset to 2 moves
// the block to 131,072 + 1,000 = 132,072, so it would end at 237,957. Flipping the lowest bit of
// the block size makes 105,885 into 105,884, so one byte of difference is enough for a refusal.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExportExeRefusalTest,
    ::testing::Values(
        BadTemplate{"shorter than a header", [](std::vector<std::uint8_t>& f) { f.resize(40); }, "not an MZ program"},
        BadTemplate{"without MZ", [](std::vector<std::uint8_t>& f) { f[0] = 'Z'; }, "not an MZ program"},
        BadTemplate{"without a block record", [](std::vector<std::uint8_t>& f) { f[exe::block_magic.offset] = 0; },
                    "without a block record"},
        BadTemplate{"cut short", [](std::vector<std::uint8_t>& f) { f.resize(150'000); }, "does not fit"},
        BadTemplate{"block running past the end",
                    [](std::vector<std::uint8_t>& f) { f[exe::block_offset.offset + 2] = 0x02; }, "does not fit"},
        BadTemplate{"block inside the header",
                    [](std::vector<std::uint8_t>& f) {
                      // The offset was 1,000, or E8 03; both low bytes have to change to make it
                      // 8.
                      f[exe::block_offset.offset] = 8;
                      f[exe::block_offset.offset + 1] = 0;
                    },
                    "does not fit"},
        BadTemplate{"record of another block size",
                    [](std::vector<std::uint8_t>& f) { f[exe::block_bytes.offset] ^= 1; }, "does not fit"}),
    case_name<BadTemplate>);

// The upper limit of the fit check: 94,115 + 105,885 is exactly 200,000, so an end equal to the
// file's size must be accepted.
TEST(ExportExeTest, ABlockThatEndsAtTheTemplatesLastByteIsPutInPlace) {
  std::vector<std::uint8_t> f = good_template();
  const std::uint32_t at = 200'000 - kBlockBytes;  // 94,115
  // 94,115 is 0x16FA3 and is stored as A3 6F 01. Each byte of the field is written, so nothing of
  // the earlier 1,000 remains.
  for (std::uint32_t i = 0; i < exe::block_offset.bytes; ++i) f[exe::block_offset.offset + i] = static_cast<std::uint8_t>(at >> (8 * i));
  const kit::MadeExe made = kit::make_exe(f, data::builtin());
  ASSERT_TRUE(made.error.empty()) << made.error;
  EXPECT_EQ(made.bytes.size(), 200'000u);
  EXPECT_EQ(made.bytes[at], data::builtin()[0]);
  EXPECT_EQ(made.bytes.back(), data::builtin()[kBlockBytes - 1]);
}

TEST(ExportExeTest, ABrokenBlockOrManifestIsRefusedAndNothingIsWritten) {
  ScratchDir dir;
  const auto broken = regression::out_of_limits();
  write_bytes(dir / "broken.block", std::vector<std::uint8_t>(broken->begin(), broken->end()));
  write_text(dir / "bad.toml", "picture = \"missing.png\"\n");
  // Both sources use the same output name, so a file left behind by the first would also fail the
  // second.
  for (const char* source : {"broken.block", "bad.toml"}) {
    SCOPED_TRACE(source);
    const CommandResult r =
        run_introkit("export --exe '" + (dir / "OUT.EXE").string() + "' '" + (dir / source).string() + "'");
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_NE(r.output.find("refused; nothing written"), std::string::npos) << r.output;
    EXPECT_FALSE(std::filesystem::exists(dir / "OUT.EXE"));
  }
}

// Dumping a block and building the dumped manifest must give back the same bytes as reading the
// block file directly.
TEST(ExportExeTest, LoadIntroSourceReadsABlockFileAndBuildsAManifestToTheSameBlock) {
  ScratchDir dir;
  const auto block = regression::wipes();
  kit::dump_block(*block, dir / "src");
  write_bytes(dir / "wipes.block", std::vector<std::uint8_t>(block->begin(), block->end()));
  for (const char* source : {"wipes.block", "src/intro.toml"}) {
    SCOPED_TRACE(source);
    const kit::LoadedBlock loaded = kit::load_intro_source(dir / source);
    // The block is checked before it is dereferenced below, and the first error is shown only if
    // there is one.
    ASSERT_TRUE(loaded.block) << (loaded.errors.empty() ? "" : loaded.errors[0]);
    // Compared inside EXPECT_TRUE, so a mismatch does not print two whole blocks.
    EXPECT_TRUE(*loaded.block == *block);
  }
}

TEST(ExportExeTest, ExportedManifestRunsInDosboxWithTheNativeMessageAndExitCodeZero) {
  INTRO_SKIP_WITHOUT_DOS();
  ScratchDir dir;
  const auto block = regression::wipes();
  // This changes the block itself, so it has to come before the dump; the expected file and the
  // native run below then use the same message.
  ASSERT_TRUE(kit::set_exit_message(IntroData(*block), "Exported, and back to DOS."));
  kit::dump_block(*block, dir / "my");
  // introkit writes MY.EXE into this directory, and run_in_dosbox later starts it from there by
  // its bare name.
  std::filesystem::create_directories(dir / "c");
  const CommandResult r =
      run_introkit("export --exe '" + (dir / "c" / "MY.EXE").string() + "' '" + (dir / "my" / "intro.toml").string() + "'");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  const kit::MadeExe expected = kit::make_exe(kit::dos_exe_template(), *block);
  EXPECT_TRUE(read_bytes(dir / "c" / "MY.EXE") == expected.bytes);

  // ENTER.COM runs first and leaves a key waiting, so the intro ends without anyone at the
  // keyboard. The native run matches this with a key after 0 passes.
  write_bytes(dir / "c" / "ENTER.COM", kStuffEnterCom);
  const DosboxRun dos = run_in_dosbox(dir, "MY.EXE", 30000, "ENTER.COM\n");
  const NativeRun native = run_natively(*block, 0);
  EXPECT_EQ(dos.console, native.console) << dos.log;
  EXPECT_NE(dos.console.find("Exported, and back to DOS."), std::string::npos) << dos.console;
  EXPECT_EQ(dos.errorlevel, "ZERO") << dos.log;
}

}  // namespace
}  // namespace intro::testing

namespace intro::testing {
namespace {

// The smallest useful module: one looped sine, one order and a single C-2 without an effect.
std::vector<std::uint8_t> small_tune() {
  ModBuilder m;
  m.samples = {looped(0)};
  m.orders = {0};
  m.cell(0, 0, 0) = {C2, 1, 0, 0};
  return audio::mod::write(m);
}

TEST(ExportExeTest, AModuleGoesAfterTheDataWithTheHeaderMovedOnAndTheRecordNotingItsSize) {
  if (dos_build_dir().empty()) GTEST_SKIP() << "built without the DOS build";
  const std::vector<std::uint8_t> tmpl = read_bytes(dos_build_dir() / "INTRO.EXE");
  const std::vector<std::uint8_t> tune = small_tune();
  audio::Music music = music_of(tune);
  music.volume = 70;
  music.loop = false;
  const kit::MadeExe made = kit::make_exe(tmpl, data::builtin(), &music);
  ASSERT_TRUE(made.error.empty()) << made.error;
  const std::vector<std::uint8_t>& f = made.bytes;
  // Rounds up to whole paragraphs, because SS can only move in steps of 16 bytes: 2,236 bytes
  // would become 2,240, or 140 paragraphs.
  const std::size_t padded = (tune.size() + 15) / 16 * 16;
  ASSERT_EQ(f.size(), tmpl.size() + padded);
  EXPECT_TRUE(std::equal(tune.begin(), tune.end(), f.begin() + static_cast<std::ptrdiff_t>(tmpl.size())));
  EXPECT_EQ(exe::read(f, exe::file_bytes), f.size());
  EXPECT_EQ((exe::read(f, exe::pages) - 1) * 512 + exe::read(f, exe::last_page_bytes), f.size());
  // The module lengthens the image, so the stack segment moves up by the same number of
  // paragraphs. The extra memory asked for beyond the image stays as it was.
  EXPECT_EQ(exe::read(f, exe::initial_ss), exe::read(tmpl, exe::initial_ss) + padded / 16);
  EXPECT_EQ(exe::read(f, exe::min_extra_paragraphs), exe::read(tmpl, exe::min_extra_paragraphs));
  // `module_record` holds the record's place in the file, and the record's fields are read
  // relative to it. The magic is checked first, to show that the offset leads to a record.
  const std::uint32_t record = exe::read(f, exe::module_record);
  EXPECT_TRUE(exe::holds(f, exe::module_magic, exe::kModuleMagic, record));
  // The record has the tune's true length, without the padding.
  EXPECT_EQ(exe::read(f, exe::module_bytes, record), tune.size());
  EXPECT_EQ(exe::read(f, exe::module_volume, record), 70u);
  EXPECT_EQ(exe::read(f, exe::module_loop, record), 0u);
  EXPECT_EQ(exe::read(f, exe::module_start_order, record), 0xFFu);
  EXPECT_EQ(exe::read(tmpl, exe::module_bytes, record), 0u);
  // The program's memory with its PSP stays within 560 KB.
  const std::uint32_t image = static_cast<std::uint32_t>(f.size()) - exe::kHeaderBytes;
  EXPECT_LE(256 + image + exe::read(f, exe::min_extra_paragraphs) * 16 + 15, 560u * 1024);
}

// The order the song starts from goes into the record for INTRO.EXE; none
// is the byte 255, which the program reads as the song's own start.
TEST(ExportExeTest, TheStartOrderGoesIntoTheModuleRecord) {
  if (dos_build_dir().empty()) GTEST_SKIP() << "built without the DOS build";
  const std::vector<std::uint8_t> tmpl = read_bytes(dos_build_dir() / "INTRO.EXE");
  ModBuilder m;
  m.samples = {looped(0)};
  // Three orders, so that starting from order 2 names one that exists.
  m.orders = {0, 0, 0};
  m.cell(0, 0, 0) = {C2, 1, 0, 0};
  const std::vector<std::uint8_t> tune = audio::mod::write(m);
  struct Case {
    std::optional<std::uint32_t> start_order;
    std::uint32_t in_record;
  };
  // Order 0 has its own case because an explicit first order must not be stored as none.
  for (const Case& c : {Case{std::nullopt, 0xFF}, Case{0, 0}, Case{2, 2}}) {
    audio::Music music = music_of(tune);
    music.start_order = c.start_order;
    const kit::MadeExe made = kit::make_exe(tmpl, data::builtin(), &music);
    ASSERT_TRUE(made.error.empty()) << made.error;
    const std::uint32_t record = exe::read(made.bytes, exe::module_record);
    EXPECT_EQ(exe::read(made.bytes, exe::module_start_order, record), c.in_record)
        << (c.start_order ? std::to_string(*c.start_order) : "none");
  }
}

TEST(ExportExeTest, TheBuiltInTuneGoesIntoTheBuiltInIntro) {
  if (dos_build_dir().empty()) GTEST_SKIP() << "built without the DOS build";
  const audio::Music tune = data::builtin_music();
  const kit::MadeExe made = kit::make_exe(kit::dos_exe_template(), data::builtin(), &tune);
  EXPECT_TRUE(made.error.empty()) << made.error;
  ScratchDir dir;
  // With no source named, the export takes the built-in intro together with its tune, and
  // `--no-music` gives the same file as make_exe without a music pointer.
  const CommandResult r = run_introkit("export --exe '" + (dir / "INTRO.EXE").string() + "'");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_TRUE(read_bytes(dir / "INTRO.EXE") == made.bytes);
  const CommandResult silent = run_introkit("export --no-music --exe '" + (dir / "QUIET.EXE").string() + "'");
  ASSERT_EQ(silent.exit_code, 0) << silent.output;
  EXPECT_TRUE(read_bytes(dir / "QUIET.EXE") == kit::make_exe(kit::dos_exe_template(), data::builtin()).bytes);
}

TEST(ExportExeTest, MusicItCannotPlayOrHoldIsRefusedWithWhatToDo) {
  if (dos_build_dir().empty()) GTEST_SKIP() << "built without the DOS build";
  const std::vector<std::uint8_t> tmpl = read_bytes(dos_build_dir() / "INTRO.EXE");
  std::vector<std::uint8_t> s3m(2000, 0);
  // An S3M file has its mark SCRM at byte 44. With the rest zero the file is recognised as an S3M,
  // but its header does not hold up.
  std::copy_n("SCRM", 4, s3m.begin() + 44);
  const audio::Music s3m_music = music_of(s3m, "song.s3m");
  const kit::MadeExe refused = kit::make_exe(tmpl, data::builtin(), &s3m_music);
  EXPECT_TRUE(refused.bytes.empty());
  EXPECT_NE(refused.error.find("song.s3m (an S3M module): an S3M whose header does not fit"), std::string::npos) << refused.error;
  EXPECT_NE(refused.error.find("convert it to one"), std::string::npos) << refused.error;
  EXPECT_NE(refused.error.find("--no-music"), std::string::npos) << refused.error;

  std::vector<std::uint8_t> huge = small_tune();
  // The limit is read from the template, so the test follows whatever room the built program has.
  const std::uint32_t room = exe::read(tmpl, exe::module_room);
  huge.resize(room + 1, 0);
  audio::Music big = music_of(huge);
  const kit::MadeExe too_big = kit::make_exe(tmpl, data::builtin(), &big);
  EXPECT_TRUE(too_big.bytes.empty());
  EXPECT_NE(too_big.error.find("room for " + std::to_string(room) + " bytes"), std::string::npos) << too_big.error;
  // One byte less is exactly the limit, which must still be accepted.
  big.module.resize(room);
  EXPECT_TRUE(kit::make_exe(tmpl, data::builtin(), &big).error.empty()) << "exactly the room fits";
}

// An empty string means no warning. The good names include lower case and a base of exactly eight
// characters; the bad ones have a long base, a long extension, a second dot, a space or no base at
// all.
TEST(ExportExeTest, NamesThatAreNotDos83NamesGetAWarning) {
  for (const char* good : {"INTRO.EXE", "my.exe", "A.EXE", "12345678.EXE", "MY-ONE_1.EXE"}) {
    EXPECT_EQ(kit::dos_name_warning(good), "") << good;
  }
  for (const char* bad : {"my-long-intro.exe", "INTRO.EXEC", "two.dots.exe", "with space.exe", ".EXE"}) {
    EXPECT_NE(kit::dos_name_warning(bad).find("is not a DOS 8.3 name"), std::string::npos) << bad;
  }
  EXPECT_NE(kit::dos_name_warning("INTRO.COM").find("does not end in .EXE"), std::string::npos);
  EXPECT_NE(kit::dos_name_warning("INTRO").find("does not end in .EXE"), std::string::npos);
}

}  // namespace
}  // namespace intro::testing

namespace intro::testing {
namespace {

// A module that asks more of the mixer than a 10,000-cycle PC gives it is
// played, with a warning naming the cycles: 8 channels at tempo 255 need
// about 12,100 for their full sound (22,050 * (8 * 22 + 20) + 102 * 8 *
// 600 instructions a second, 40 % of a machine of 12,028 a millisecond) and
// are silent below about 3,600; the built-in tune needs less and gets none.
TEST(ExportExeTest, AModuleTooHeavyForASlowPcIsWarnedAboutWithTheCyclesItNeeds) {
  ModBuilder m;
  m.channels = 8;
  m.samples = {looped(0)};
  m.orders = {0};
  // Effect F with 0xFF sets tempo 255, which is 255 * 2 / 5 = 102 ticks a second. Only one channel
  // has a note, so the estimate counts the module's channels and not the notes that sound.
  m.cell(0, 0, 0) = {C2, 1, 0xF, 0xFF};
  const audio::Music heavy = music_of(audio::mod::write(m), "heavy.mod");
  // A heavy module is not refused; it only gets the warning, in which 12,028 is rounded up to
  // 12,100.
  EXPECT_EQ(kit::dos_music_refusal(heavy), "");
  EXPECT_EQ(kit::dos_music_warning(heavy),
            "heavy.mod: INTRO.EXE mixes its 8 channels at 22,050 Hz with interpolation from about 12,100 DOSBox "
            "cycles on; below that at a lower rate and without interpolation, and below about 3,600 cycles it plays "
            "silent (an estimate)");
  EXPECT_EQ(kit::dos_music_warning(data::builtin_music()), "");

  // introkit check says it at the [music] line, as it says a refusal.
  ScratchDir dir;
  write_bytes(dir / "heavy.mod", heavy.module);
  // The `[music]` heading is on the fourth line of this text, hence the 4:1 expected below.
  write_text(dir / "intro.toml", "[message]\ntext = \"hi\"\n\n[music]\nfile = \"heavy.mod\"\n");
  const std::string manifest = (dir / "intro.toml").string();
  const CommandResult r = run_introkit("check '" + manifest + "'");
  // A warning alone leaves the exit code at 0.
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("introkit: " + manifest + ":4:1: warning: " + (dir / "heavy.mod").string() +
                          ": INTRO.EXE mixes its 8 channels at 22,050 Hz with interpolation from about 12,100"),
            std::string::npos)
      << r.output;
}

}  // namespace
}  // namespace intro::testing
