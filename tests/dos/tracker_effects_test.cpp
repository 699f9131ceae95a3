// INTRO.EXE's module player on S3M and XM, effect by effect, tick by tick:
// a small module made here for each, the channel's period, volume, sample
// position and panning after every tick against a literal table, and the
// same module rendered by libopenmpt (linear interpolation, as the player
// mixes) tick for tick beside the player's, so that a table that drifted
// from libopenmpt fails too. Periods: S3M and XM's Amiga mode in quarter
// Amiga periods (C-4 at 8,363 Hz is 1712), XM's linear mode in its own
// (C-4 is 4608, 64 a semitone); volumes 0 to 256; a tick at tempo 125 and
// 22,050 Hz is 441 frames.
#include <gtest/gtest.h>

#include <libopenmpt/libopenmpt.hpp>

#include <cmath>
#include <functional>
#include <sstream>
#include <vector>

#include "audio/mod_player.hpp"
#include "case_names.hpp"
#include "dos/tracker_builder.hpp"

namespace intro::testing {
namespace {

using audio::ModPlayer;

// Drives a table of one- or two-row modules through two parameterised tests. Each case carries a
// function that builds the module's bytes and the list of states expected on channel 0. One test
// prepares the bytes, steps a player tick by tick and compares the numbers; the other mixes the
// prepared bytes to stereo and sets them against libopenmpt's rendering of the unprepared ones.
// The table's length decides how many ticks both tests cover. The helpers ahead of the table build
// samples, instruments and cells, and the cells pick them by their place in a list, so the order
// of those lists matters.
constexpr std::uint32_t kRate = 22050;

// The table fills these by position, so the order of the fields is the order of the numbers in
// every row of it: {1712, 240, 39, 51} is period, volume, position, panning. Swapping two fields
// would still compile, and the tests would compare the wrong things.
struct Tick {
  std::uint32_t period, volume, position, panning;
};

// Sample 1: a square of 32 frames, looped over 128; 2: the same at volume
// 32; 3: a 16-bit ramp of 400 frames, ping-pong looped over its last 200.
TrackerSample square(std::uint8_t volume = 64) {
  TrackerSample s;
  // The 32-frame wave fits the 128-frame loop exactly four times, so the loop's seam falls on an
  // ordinary edge of the square and adds no click that could upset the comparison of sound. The
  // values stay within a signed byte.
  for (int i = 0; i < 128; ++i) s.values.push_back(i % 32 < 16 ? 100 : -100);
  // The wrap is what the position column shows. At C-4 a tick moves 8363 / 22050 * 441 = 167.26
  // frames, so tick 1 stands at 167 - 128 = 39, tick 2 at 78, tick 3 at 117, and tick 4 at 669 - 5
  // * 128 = 29.
  s.loop_length = 128;
  s.volume = volume;
  return s;
}
TrackerSample ramp16() {
  TrackerSample s;
  // Runs from -30000 to 399 * 150 - 30000 = 29850, inside a signed 16-bit value. As a ramp differs
  // at every frame, a wrong position or a wrong turn at the loop's end is heard as a different
  // level or slope.
  for (int i = 0; i < 400; ++i) s.values.push_back(i * 150 - 30000);
  s.sixteen = true;
  // The first 200 frames are played once, before the loop is entered; from there the position
  // stays between 200 and 400.
  s.loop_start = 200;
  s.loop_length = 200;
  // At note 61 a tick moves about 334.5 frames. Tick 2 has gone 669: up to 400, back down to 200
  // by 600, then up again by 69, hence position 269 in the table. A plain forward loop would give
  // the same 269 here, but at tick 4, after 1338 frames, the turn leads to 261 where a forward
  // loop would give 338.
  s.ping_pong = true;
  return s;
}

// Takes its own copy, because prepare_module changes the bytes in place and the comparison with
// libopenmpt still needs the original. The check is an EXPECT since a googletest ASSERT cannot be
// used in a function that returns a value; a failure is recorded and the bytes are returned all
// the same.
std::vector<std::uint8_t> prepared(std::vector<std::uint8_t> module) {
  EXPECT_TRUE(audio::prepare_module(module));
  return module;
}

// Holds a function instead of finished bytes, so a module is built when its test runs and each
// test gets a fresh one.
struct TrackerCase {
  const char* what;
  std::function<std::vector<std::uint8_t>()> make;
  std::vector<Tick> ticks;  // channel 0 after each tick
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TrackerCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const TrackerCase& c, std::ostream* os) { *os << c.what; }

// The two cells go to rows 0 and 1 of the same channel. At six ticks a row they cover ticks 0 to 5
// and 6 to 11 of the table; a second cell left out makes an empty row, which shows what remains
// once an effect has stopped.
S3mModule s3m_with(S3mCell first, S3mCell second = {}) {
  S3mModule m;
  // Cells count instruments from 1, so 1 is the full-volume square (256 in the table) and 2 the
  // one at half volume (128). Cases that need room for the volume to rise use the second.
  m.samples = {square(), square(32)};
  m.cell(0, 0, 0) = first;
  m.cell(0, 1, 0) = second;
  return m;
}

XmInstrument plain(TrackerSample s = square()) {
  XmInstrument ins;
  ins.samples = {s};
  return ins;
}

// Instrument 2: a volume envelope 64 to 32 over 4 ticks, held there (the
// sustain) until the key is off, then to 0 over 8; fadeout 4,096 a tick.
XmInstrument enveloped() {
  // Starts from the plain square, so whatever differs from instrument 1 comes from the envelope
  // and the fadeout.
  XmInstrument ins = plain();
  ins.volume.points = {{0, 64}, {4, 32}, {12, 0}};
  ins.volume.on = ins.volume.has_sustain = true;
  // An index into the points, not a tick: point 1 is {4, 32}, so the volume holds at 32 * 4 = 128
  // from tick 4.
  ins.volume.sustain = 1;
  // Takes an eighth of the full volume a tick once the key is off, on top of the envelope. In the
  // K02 case the key goes off at tick 8: the envelope alone gives 112, 96, 80, 64, and the fade
  // multiplies these by 1, 7/8, 6/8 and 5/8, which makes the table's 112, 84, 60, 40.
  ins.fadeout = 4096;
  return ins;
}

// Instrument 3: a panning envelope from the left to the right over 8 ticks, looped.
XmInstrument panned() {
  XmInstrument ins = plain();
  ins.panning.points = {{0, 0}, {8, 64}};
  ins.panning.on = ins.panning.has_loop = true;
  ins.panning.loop_start = 0;
  // Loop ends are indices of points as well. The panning rises by 32 a tick from 0 to 224, and on
  // reaching the last point it is back at the start within the same tick, so tick 8 shows 0 and
  // the far right itself is never listed.
  ins.panning.loop_end = 1;
  return ins;
}

XmModule xm_with(XmCell first, XmCell second = {}, bool linear = true) {
  XmModule m;
  // Chooses the unit of the periods. The same portamento takes 8 off a tick in either mode, from
  // 4608 to 4568 or from 1712 to 1672 over five ticks, but the pitch moves by different amounts,
  // which the positions show.
  m.linear = linear;
  // The place in this list is the instrument number in a cell, counted from 1: square, volume
  // envelope, panning envelope, 16-bit ramp. Add new ones at the end, or the cells in the table
  // will pick other instruments.
  m.instruments = {plain(), enveloped(), panned(), plain(ramp16())};
  m.cell(0, 0, 0) = first;
  m.cell(0, 1, 0) = second;
  return m;
}

// XM cells use plain note numbers instead: 49 is C-4, 51 is D-4, and 61, an octave higher, has the
// period 4608 - 12 * 64 = 3840.
constexpr std::uint8_t C4 = 0x40, D4 = 0x42, G4 = 0x47;  // S3M notes: octave << 4 | semitone

// Cells read note, instrument, volume column, effect, parameter. An unused note or volume is 255
// in S3M and 0 in XM. Volumes are the format's 0 to 64 times four: D04 takes 16 a tick, on five of
// a row's six ticks, so 256 ends at 176. S3M slides count four quarter units a step: E02 adds 8 a
// tick. An S3M panning digit is multiplied by 17, so S8C gives 12 * 17 = 204. The arpeggios differ
// in order: J47 plays 4 and then 7 semitones up, XM's 047 plays 7 and then 4.
const TrackerCase kCases[] = {
    // ---- S3M ----
    {"S3mVolumeSlideD04DownFromTheSecondTick", [] { return write_s3m(s3m_with({C4, 1, 255, 'D', 0x04})); }, {{1712, 256, 0, 51}, {1712, 240, 39, 51}, {1712, 224, 78, 51}, {1712, 208, 117, 51}, {1712, 192, 29, 51}, {1712, 176, 68, 51}, {1712, 176, 107, 51}, {1712, 176, 18, 51}, {1712, 176, 58, 51}, {1712, 176, 97, 51}, {1712, 176, 8, 51}, {1712, 176, 47, 51}}},
    {"S3mFineVolumeSlideDF4OnTheFirstTickOnly", [] { return write_s3m(s3m_with({C4, 1, 255, 'D', 0xF4})); }, {{1712, 240, 0, 51}, {1712, 240, 39, 51}, {1712, 240, 78, 51}, {1712, 240, 117, 51}, {1712, 240, 29, 51}, {1712, 240, 68, 51}, {1712, 240, 107, 51}, {1712, 240, 18, 51}, {1712, 240, 58, 51}, {1712, 240, 97, 51}, {1712, 240, 8, 51}, {1712, 240, 47, 51}}},
    {"S3mSharedMemoryD00AfterE10SlidesBy10", [] { return write_s3m(s3m_with({C4, 2, 255, 'E', 0x10}, {255, 0, 255, 'D', 0x00})); }, {{1712, 128, 0, 51}, {1776, 128, 39, 51}, {1840, 128, 72, 51}, {1904, 128, 100, 51}, {1968, 128, 122, 51}, {2032, 128, 12, 51}, {2032, 128, 24, 51}, {2032, 132, 37, 51}, {2032, 136, 50, 51}, {2032, 140, 63, 51}, {2032, 144, 76, 51}, {2032, 148, 89, 51}}},
    {"S3mPortamentoDownE02", [] { return write_s3m(s3m_with({C4, 1, 255, 'E', 0x02})); }, {{1712, 256, 0, 51}, {1720, 256, 39, 51}, {1728, 256, 77, 51}, {1736, 256, 115, 51}, {1744, 256, 24, 51}, {1752, 256, 60, 51}, {1752, 256, 96, 51}, {1752, 256, 3, 51}, {1752, 256, 38, 51}, {1752, 256, 74, 51}, {1752, 256, 109, 51}, {1752, 256, 17, 51}}},
    {"S3mFineAndExtraFinePortamentoEF2EE2", [] { return write_s3m(s3m_with({C4, 1, 255, 'E', 0xF2}, {255, 0, 255, 'E', 0xE2})); }, {{1720, 256, 0, 51}, {1720, 256, 38, 51}, {1720, 256, 76, 51}, {1720, 256, 115, 51}, {1720, 256, 25, 51}, {1720, 256, 64, 51}, {1722, 256, 102, 51}, {1722, 256, 13, 51}, {1722, 256, 51, 51}, {1722, 256, 89, 51}, {1722, 256, 0, 51}, {1722, 256, 38, 51}}},
    {"S3mTonePortamentoG10ToD4", [] { return write_s3m(s3m_with({C4, 1, 255, 0, 0}, {D4, 0, 255, 'G', 0x10})); }, {{1712, 256, 0, 51}, {1712, 256, 39, 51}, {1712, 256, 78, 51}, {1712, 256, 117, 51}, {1712, 256, 29, 51}, {1712, 256, 68, 51}, {1712, 256, 107, 51}, {1648, 256, 18, 51}, {1584, 256, 64, 51}, {1524, 256, 117, 51}, {1524, 256, 49, 51}, {1524, 256, 109, 51}}},
    {"S3mVibratoH84", [] { return write_s3m(s3m_with({C4, 1, 255, 'H', 0x84})); }, {{1712, 256, 0, 51}, {1712, 256, 39, 51}, {1734, 256, 78, 51}, {1743, 256, 115, 51}, {1734, 256, 23, 51}, {1712, 256, 61, 51}, {1712, 256, 100, 51}, {1712, 256, 11, 51}, {1712, 256, 50, 51}, {1712, 256, 90, 51}, {1712, 256, 1, 51}, {1712, 256, 40, 51}}},
    {"S3mFineVibratoU84", [] { return write_s3m(s3m_with({C4, 1, 255, 'U', 0x84})); }, {{1712, 256, 0, 51}, {1712, 256, 39, 51}, {1717, 256, 78, 51}, {1719, 256, 117, 51}, {1717, 256, 27, 51}, {1712, 256, 66, 51}, {1712, 256, 105, 51}, {1712, 256, 17, 51}, {1712, 256, 56, 51}, {1712, 256, 95, 51}, {1712, 256, 6, 51}, {1712, 256, 46, 51}}},
    {"S3mArpeggioJ47", [] { return write_s3m(s3m_with({C4, 1, 255, 'J', 0x47})); }, {{1712, 256, 0, 51}, {1356, 256, 39, 51}, {1140, 256, 122, 51}, {1712, 256, 117, 51}, {1356, 256, 28, 51}, {1140, 256, 112, 51}, {1712, 256, 107, 51}, {1712, 256, 18, 51}, {1712, 256, 57, 51}, {1712, 256, 97, 51}, {1712, 256, 8, 51}, {1712, 256, 47, 51}}},
    {"S3mRetriggerQ03", [] { return write_s3m(s3m_with({C4, 1, 255, 'Q', 0x03})); }, {{1712, 256, 0, 51}, {1712, 256, 39, 51}, {1712, 256, 78, 51}, {1712, 256, 0, 51}, {1712, 256, 39, 51}, {1712, 256, 78, 51}, {1712, 256, 117, 51}, {1712, 256, 29, 51}, {1712, 256, 68, 51}, {1712, 256, 107, 51}, {1712, 256, 18, 51}, {1712, 256, 58, 51}}},
    {"S3mRetriggerQ92AddsOneEachTime", [] { return write_s3m(s3m_with({C4, 2, 255, 'Q', 0x92})); }, {{1712, 128, 0, 51}, {1712, 128, 39, 51}, {1712, 132, 0, 51}, {1712, 132, 39, 51}, {1712, 136, 0, 51}, {1712, 136, 39, 51}, {1712, 136, 78, 51}, {1712, 136, 117, 51}, {1712, 136, 29, 51}, {1712, 136, 68, 51}, {1712, 136, 107, 51}, {1712, 136, 18, 51}}},
    {"S3mTremoloR84", [] { return write_s3m(s3m_with({C4, 2, 255, 'R', 0x84})); }, {{1712, 128, 0, 51}, {1712, 128, 39, 51}, {1712, 150, 78, 51}, {1712, 159, 117, 51}, {1712, 150, 29, 51}, {1712, 128, 68, 51}, {1712, 128, 107, 51}, {1712, 128, 18, 51}, {1712, 128, 58, 51}, {1712, 128, 97, 51}, {1712, 128, 8, 51}, {1712, 128, 47, 51}}},
    {"S3mNoteCutSC2", [] { return write_s3m(s3m_with({C4, 1, 255, 'S', 0xC2})); }, {{1712, 256, 0, 51}, {1712, 256, 39, 51}, {1712, 0, 78, 51}, {1712, 0, 117, 51}, {1712, 0, 29, 51}, {1712, 0, 68, 51}, {1712, 0, 107, 51}, {1712, 0, 18, 51}, {1712, 0, 58, 51}, {1712, 0, 97, 51}, {1712, 0, 8, 51}, {1712, 0, 47, 51}}},
    {"S3mNoteDelaySD3", [] { return write_s3m(s3m_with({C4, 1, 255, 0, 0}, {G4, 1, 255, 'S', 0xD3})); }, {{1712, 256, 0, 51}, {1712, 256, 39, 51}, {1712, 256, 78, 51}, {1712, 256, 117, 51}, {1712, 256, 29, 51}, {1712, 256, 68, 51}, {1712, 256, 107, 51}, {1712, 256, 18, 51}, {1712, 256, 58, 51}, {1140, 256, 0, 51}, {1140, 256, 123, 51}, {1140, 256, 118, 51}}},
    {"S3mGlobalVolumeV20", [] { return write_s3m(s3m_with({C4, 1, 255, 'V', 0x20})); }, {{1712, 128, 0, 51}, {1712, 128, 39, 51}, {1712, 128, 78, 51}, {1712, 128, 117, 51}, {1712, 128, 29, 51}, {1712, 128, 68, 51}, {1712, 128, 107, 51}, {1712, 128, 18, 51}, {1712, 128, 58, 51}, {1712, 128, 97, 51}, {1712, 128, 8, 51}, {1712, 128, 47, 51}}},
    {"S3mPanningX40AndS8C", [] { return write_s3m(s3m_with({C4, 1, 255, 'X', 0x40}, {255, 0, 255, 'S', 0x8C})); }, {{1712, 256, 0, 128}, {1712, 256, 39, 128}, {1712, 256, 78, 128}, {1712, 256, 117, 128}, {1712, 256, 29, 128}, {1712, 256, 68, 128}, {1712, 256, 107, 204}, {1712, 256, 18, 204}, {1712, 256, 58, 204}, {1712, 256, 97, 204}, {1712, 256, 8, 204}, {1712, 256, 47, 204}}},
    {"S3mVolumeColumnSetsTheVolume", [] { return write_s3m(s3m_with({C4, 1, 20, 0, 0})); }, {{1712, 80, 0, 51}, {1712, 80, 39, 51}, {1712, 80, 78, 51}, {1712, 80, 117, 51}, {1712, 80, 29, 51}, {1712, 80, 68, 51}, {1712, 80, 107, 51}, {1712, 80, 18, 51}, {1712, 80, 58, 51}, {1712, 80, 97, 51}, {1712, 80, 8, 51}, {1712, 80, 47, 51}}},
    {"S3mC4SpeedTunesTheNote",
     [] {
       S3mModule m = s3m_with({C4, 1, 255, 0, 0});
       // The speed must be set before the module is written. Twice 8363 halves the period, 1712 to
       // 856, and doubles the step to 334.5 frames a tick, so tick 1 stands at 334 - 256 = 78.
       m.samples[0].c4_speed = 16726;  // an octave up
       return write_s3m(m);
     },
     {{856, 256, 0, 51}, {856, 256, 78, 51}, {856, 256, 29, 51}, {856, 256, 107, 51}, {856, 256, 58, 51}, {856, 256, 8, 51}, {856, 256, 87, 51}, {856, 256, 37, 51}, {856, 256, 116, 51}, {856, 256, 66, 51}, {856, 256, 17, 51}, {856, 256, 95, 51}}},
    // ---- XM ----
    {"XmVolumeSlideA04", [] { return write_xm(xm_with({49, 1, 0, 0xA, 0x04})); }, {{4608, 256, 0, 128}, {4608, 240, 39, 128}, {4608, 224, 78, 128}, {4608, 208, 117, 128}, {4608, 192, 29, 128}, {4608, 176, 68, 128}, {4608, 176, 107, 128}, {4608, 176, 18, 128}, {4608, 176, 58, 128}, {4608, 176, 97, 128}, {4608, 176, 8, 128}, {4608, 176, 47, 128}}},
    {"XmVolumeColumnSlideAndFineSlide", [] { return write_xm(xm_with({49, 1, 0x65, 0, 0}, {0, 0, 0x93, 0, 0})); }, {{4608, 256, 0, 128}, {4608, 236, 39, 128}, {4608, 216, 78, 128}, {4608, 196, 117, 128}, {4608, 176, 29, 128}, {4608, 156, 68, 128}, {4608, 168, 107, 128}, {4608, 168, 18, 128}, {4608, 168, 58, 128}, {4608, 168, 97, 128}, {4608, 168, 8, 128}, {4608, 168, 47, 128}}},
    {"XmLinearPortamentoUp102", [] { return write_xm(xm_with({49, 1, 0, 0x1, 0x02})); }, {{4608, 256, 0, 128}, {4600, 256, 39, 128}, {4592, 256, 79, 128}, {4584, 256, 121, 128}, {4576, 256, 36, 128}, {4568, 256, 80, 128}, {4568, 256, 125, 128}, {4568, 256, 43, 128}, {4568, 256, 88, 128}, {4568, 256, 6, 128}, {4568, 256, 51, 128}, {4568, 256, 96, 128}}},
    {"XmAmigaPortamentoUp102", [] { return write_xm(xm_with({49, 1, 0, 0x1, 0x02}, {}, false)); }, {{1712, 256, 0, 128}, {1704, 256, 39, 128}, {1696, 256, 79, 128}, {1688, 256, 120, 128}, {1680, 256, 33, 128}, {1672, 256, 76, 128}, {1672, 256, 119, 128}, {1672, 256, 34, 128}, {1672, 256, 78, 128}, {1672, 256, 121, 128}, {1672, 256, 36, 128}, {1672, 256, 79, 128}}},
    {"XmTonePortamento310", [] { return write_xm(xm_with({49, 1, 0, 0, 0}, {51, 0, 0, 0x3, 0x10})); }, {{4608, 256, 0, 128}, {4608, 256, 39, 128}, {4608, 256, 78, 128}, {4608, 256, 117, 128}, {4608, 256, 29, 128}, {4608, 256, 68, 128}, {4608, 256, 107, 128}, {4544, 256, 18, 128}, {4480, 256, 68, 128}, {4480, 256, 127, 128}, {4480, 256, 59, 128}, {4480, 256, 119, 128}}},
    {"XmVibrato484", [] { return write_xm(xm_with({49, 1, 0, 0x4, 0x84})); }, {{4608, 256, 0, 128}, {4608, 256, 39, 128}, {4630, 256, 78, 128}, {4639, 256, 114, 128}, {4630, 256, 21, 128}, {4608, 256, 57, 128}, {4608, 256, 96, 128}, {4608, 256, 7, 128}, {4608, 256, 46, 128}, {4608, 256, 86, 128}, {4608, 256, 125, 128}, {4608, 256, 36, 128}}},
    {"XmArpeggio047CountsTicksDown", [] { return write_xm(xm_with({49, 1, 0, 0x0, 0x47})); }, {{4608, 256, 0, 128}, {4160, 256, 39, 128}, {4352, 256, 33, 128}, {4608, 256, 116, 128}, {4160, 256, 27, 128}, {4352, 256, 22, 128}, {4608, 256, 105, 128}, {4608, 256, 16, 128}, {4608, 256, 55, 128}, {4608, 256, 94, 128}, {4608, 256, 6, 128}, {4608, 256, 45, 128}}},
    {"XmRetriggerE93", [] { return write_xm(xm_with({49, 1, 0, 0xE, 0x93})); }, {{4608, 256, 0, 128}, {4608, 256, 39, 128}, {4608, 256, 78, 128}, {4608, 256, 0, 128}, {4608, 256, 39, 128}, {4608, 256, 78, 128}, {4608, 256, 117, 128}, {4608, 256, 29, 128}, {4608, 256, 68, 128}, {4608, 256, 107, 128}, {4608, 256, 18, 128}, {4608, 256, 58, 128}}},
    {"XmMultiRetriggerR92KeepsTheVolumeColumnsVolume", [] { return write_xm(xm_with({49, 1, 0x30, 27, 0x92})); }, {{4608, 128, 0, 128}, {4608, 128, 39, 128}, {4608, 128, 0, 128}, {4608, 128, 39, 128}, {4608, 128, 0, 128}, {4608, 128, 39, 128}, {4608, 128, 78, 128}, {4608, 128, 117, 128}, {4608, 128, 29, 128}, {4608, 128, 68, 128}, {4608, 128, 107, 128}, {4608, 128, 18, 128}}},
    {"XmEnvelopeSustainsUntilKeyOffK02ThenFades", [] { return write_xm(xm_with({49, 2, 0, 0, 0}, {0, 0, 0, 20, 0x02})); }, {{4608, 256, 0, 128}, {4608, 224, 39, 128}, {4608, 192, 78, 128}, {4608, 160, 117, 128}, {4608, 128, 29, 128}, {4608, 128, 68, 128}, {4608, 128, 107, 128}, {4608, 128, 18, 128}, {4608, 112, 58, 128}, {4608, 84, 97, 128}, {4608, 60, 8, 128}, {4608, 40, 47, 128}}},
    {"XmKeyOffWithoutAnEnvelopeSilences", [] { return write_xm(xm_with({49, 1, 0, 0, 0}, {97, 0, 0, 0, 0})); }, {{4608, 256, 0, 128}, {4608, 256, 39, 128}, {4608, 256, 78, 128}, {4608, 256, 117, 128}, {4608, 256, 29, 128}, {4608, 256, 68, 128}, {4608, 0, 107, 128}, {4608, 0, 18, 128}, {4608, 0, 58, 128}, {4608, 0, 97, 128}, {4608, 0, 8, 128}, {4608, 0, 47, 128}}},
    {"XmEnvelopePositionL06", [] { return write_xm(xm_with({49, 2, 0, 21, 0x06})); }, {{4608, 96, 0, 128}, {4608, 80, 39, 128}, {4608, 64, 78, 128}, {4608, 48, 117, 128}, {4608, 32, 29, 128}, {4608, 16, 68, 128}, {4608, 0, 107, 128}, {4608, 0, 18, 128}, {4608, 0, 58, 128}, {4608, 0, 97, 128}, {4608, 0, 8, 128}, {4608, 0, 47, 128}}},
    {"XmPanningEnvelopeLoops", [] { return write_xm(xm_with({49, 3, 0, 0, 0})); }, {{4608, 256, 0, 0}, {4608, 256, 39, 32}, {4608, 256, 78, 64}, {4608, 256, 117, 96}, {4608, 256, 29, 128}, {4608, 256, 68, 160}, {4608, 256, 107, 192}, {4608, 256, 18, 224}, {4608, 256, 58, 0}, {4608, 256, 97, 32}, {4608, 256, 8, 64}, {4608, 256, 47, 96}}},
    {"XmGlobalVolumeG20ThenSlideH02", [] { return write_xm(xm_with({49, 1, 0, 16, 0x20}, {0, 0, 0, 17, 0x02})); }, {{4608, 128, 0, 128}, {4608, 128, 39, 128}, {4608, 128, 78, 128}, {4608, 128, 117, 128}, {4608, 128, 29, 128}, {4608, 128, 68, 128}, {4608, 128, 107, 128}, {4608, 120, 18, 128}, {4608, 112, 58, 128}, {4608, 104, 97, 128}, {4608, 96, 8, 128}, {4608, 88, 47, 128}}},
    {"XmPanning8C0AndSlideP20", [] { return write_xm(xm_with({49, 1, 0, 0x8, 0xC0}, {0, 0, 0, 25, 0x20})); }, {{4608, 256, 0, 192}, {4608, 256, 39, 192}, {4608, 256, 78, 192}, {4608, 256, 117, 192}, {4608, 256, 29, 192}, {4608, 256, 68, 192}, {4608, 256, 107, 192}, {4608, 256, 18, 194}, {4608, 256, 58, 196}, {4608, 256, 97, 198}, {4608, 256, 8, 200}, {4608, 256, 47, 202}}},
    {"XmExtraFinePortamentoX13", [] { return write_xm(xm_with({49, 1, 0, 33, 0x13}, {0, 0, 0, 33, 0x10})); }, {{4605, 256, 0, 128}, {4605, 256, 39, 128}, {4605, 256, 79, 128}, {4605, 256, 119, 128}, {4605, 256, 30, 128}, {4605, 256, 70, 128}, {4602, 256, 110, 128}, {4602, 256, 22, 128}, {4602, 256, 62, 128}, {4602, 256, 102, 128}, {4602, 256, 14, 128}, {4602, 256, 55, 128}}},
    {"XmSixteenBitDeltaPingPong", [] { return write_xm(xm_with({61, 4, 0, 0, 0})); }, {{3840, 256, 0, 128}, {3840, 256, 334, 128}, {3840, 256, 269, 128}, {3840, 256, 203, 128}, {3840, 256, 261, 128}, {3840, 256, 327, 128}, {3840, 256, 392, 128}, {3840, 256, 341, 128}, {3840, 256, 276, 128}, {3840, 256, 210, 128}, {3840, 256, 254, 128}, {3840, 256, 320, 128}}},
};

// Expects bytes that have been through prepared(). A failed load is recorded but does not stop the
// loop, as EXPECT does not leave the function.
std::vector<Tick> play_ticks(const std::vector<std::uint8_t>& module, std::size_t ticks) {
  ModPlayer player;
  EXPECT_TRUE(player.load(module, kRate));
  std::vector<Tick> out;
  for (std::size_t i = 0; i < ticks; ++i) {
    // The state is read after the step, so entry 0 is the first tick with its row's effects
    // applied and the position still at 0; the frames played during a tick show up in the next
    // entry's position.
    player.next_tick();
    const audio::ChannelState c = player.channel(0);
    out.push_back({c.quarter_period, c.volume, c.position, c.panning});
  }
  return out;
}

class TrackerEffectTest : public ::testing::TestWithParam<TrackerCase> {};

TEST_P(TrackerEffectTest, EveryTickHasTheTablesPeriodVolumePositionAndPanning) {
  const TrackerCase& c = GetParam();
  // Asks for as many ticks as the table lists, so both lists have the same length and the loop
  // below can index either.
  const std::vector<Tick> got = play_ticks(prepared(c.make()), c.ticks.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE("tick " + std::to_string(i));
    EXPECT_EQ(got[i].period, c.ticks[i].period);
    EXPECT_EQ(got[i].volume, c.ticks[i].volume);
    EXPECT_EQ(got[i].position, c.ticks[i].position);
    EXPECT_EQ(got[i].panning, c.ticks[i].panning);
  }
}

// The same module rendered by the player and by libopenmpt, each of the
// table's ticks beside the other: alike in shape (correlation 0.97) and in
// loudness (within 5 %; a volume that changes between two that sound is
// ramped over the tick by both), on each side.
TEST_P(TrackerEffectTest, EachTickSoundsAsLibopenmptPlaysIt) {
  const TrackerCase& c = GetParam();
  // Kept as written for libopenmpt, which reads the module file itself; the player gets the
  // prepared copy.
  const std::vector<std::uint8_t> module = c.make();
  const std::vector<std::uint8_t> ours_module = prepared(module);
  // This player is stepped to learn how long each tick is and mixes nothing. The sound comes from
  // a second one, since this one has already moved past the ticks to be heard.
  ModPlayer ticks;
  ASSERT_TRUE(ticks.load(ours_module, kRate));
  std::vector<std::uint32_t> lengths;
  std::uint32_t frames = 0;
  for (std::size_t i = 0; i < c.ticks.size(); ++i) {
    ticks.next_tick();
    // Read after next_tick, so it is the length of the tick just begun. The comparison relies on
    // these lengths to cut both renderings at the same frames.
    lengths.push_back(ticks.tick_frames());
    frames += ticks.tick_frames();
  }
  ModPlayer player;
  ASSERT_TRUE(player.load(ours_module, kRate));
  // Two samples a frame, left then right, all zero at first. If libopenmpt delivers fewer frames
  // than asked, the rest stays silent and the comparison fails wherever the player sounds.
  std::vector<std::int16_t> here(2 * frames), there(2 * frames);
  player.mix_stereo16(here.data(), frames);
  std::ostringstream quiet;
  // Its log goes to a stream that nobody reads. Dither is turned off because its noise would be
  // added to the samples being compared.
  openmpt::module m(module, quiet, {{"dither", "0"}});
  // A filter length of 2 is linear interpolation, the player's own method; a longer filter would
  // round the square's edges differently and lower the correlation.
  m.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 2);
  m.ctl_set_boolean("render.resampler.emulate_amiga", false);
  m.read_interleaved_stereo(kRate, frames, there.data());
  std::uint32_t at = 0;
  // The order in the last clause matters: the start moves on by the length of the tick just
  // compared, and only then does the index advance.
  for (std::size_t t = 0; t < lengths.size(); at += lengths[t], ++t) {
    for (int side = 0; side < 2; ++side) {
      SCOPED_TRACE("tick " + std::to_string(t) + (side == 0 ? " left" : " right"));
      // Running sums over one tick and one side: the energy of the player's samples, that of
      // libopenmpt's, and the product of the two.
      double hh = 0, tt = 0, ht = 0;
      // From a millisecond in: the two players' ramps at the tick's start differ.
      for (std::uint32_t i = at + 22; i < at + lengths[t]; ++i) {
        const double x = here[2 * i + side], y = there[2 * i + side];
        hh += x * x, tt += y * y, ht += x * y;
      }
      // Skips a side when both stay below a level of about 100 out of 32768, as on the right when
      // the panning is hard left; it also avoids dividing zero by zero. If just one of them is
      // silent the side is still compared, and fails.
      if (hh < 1e4 * lengths[t] && tt < 1e4 * lengths[t]) continue;  // both silent, or all but
      // Correlation ignores loudness but is strict about timing and pitch: two ideal squares of 32
      // frames that are one sample frame apart reach only 1 - 4 / 32 = 0.875.
      EXPECT_GE(ht / std::sqrt(hh * tt), 0.97);
      // The ratio of the two effective levels, which catches a wrong volume or panning that leaves
      // the shape, and so the correlation, unchanged.
      EXPECT_NEAR(std::sqrt(hh / tt), 1.0, 0.05);
    }
  }
}

// Runs both tests for every entry of the table. The names come from the cases' text, and
// googletest requires them to be unique, so a new entry needs a text of its own.
INSTANTIATE_TEST_SUITE_P(Effects, TrackerEffectTest, ::testing::ValuesIn(kCases), case_name<TrackerCase>);

}  // namespace
}  // namespace intro::testing
