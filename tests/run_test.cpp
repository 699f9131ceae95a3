// run_intro on the simulated PC: start-up, the frame loop, shutdown and the timeline.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "core/intro.hpp"
#include "frame/frame.hpp"
#include "platform/sim/headless.hpp"
#include "support.hpp"

namespace intro {
namespace {

// Records what the PC was asked to do, in order, on top of the simulated PC.
class LoggingPc final : public Pc {
 public:
  // Does the work behind every override; the tests reach through to it for keys, console and exit
  // code.
  platform::sim::SimPc sim;
  // One token per logged call, each ending in a space except the exit token. screen, in_retrace
  // and write_dac_data leave no token, so an expected log says nothing about them.
  std::string log;
  void set_video_mode(VideoMode mode) override {
    log += mode == VideoMode::graphics_320x200 ? "M13 " : "M03 ";
    sim.set_video_mode(mode);
  }
  void set_dac_block(DacBlock c) override {
    log += "D ";
    sim.set_dac_block(c);
  }
  ScreenSpan screen() override { return sim.screen(); }
  bool in_retrace() override { return sim.in_retrace(); }
  void wait_retrace_start() override {
    log += "W ";
    sim.wait_retrace_start();
  }
  void wait_in_retrace() override {
    log += "R ";
    sim.wait_in_retrace();
  }
  void write_dac_index(std::uint8_t i) override {
    log += "I ";
    sim.write_dac_index(i);
  }
  void write_dac_data(std::span<const std::uint8_t> b) override { sim.write_dac_data(b); }
  bool key_waiting() override {
    // The question mark keeps a check apart from a read: a search for "K " does not match "K? ".
    log += "K? ";
    return sim.key_waiting();
  }
  std::uint16_t read_key() override {
    log += "K ";
    return sim.read_key();
  }
  void display_string(std::span<const std::uint8_t> t) override {
    log += "S ";
    sim.display_string(t);
  }
  void terminate(std::uint8_t code) override {
    log += "T";
    log += std::to_string(code);
    sim.terminate(code);
  }
};

std::size_t count(const std::string& log, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
  return n;
}

// A show ready to run on its own block. Members are initialised in declaration order, so block,
// back and pc must stay ahead of d and intro, which are built from them.
struct Play {
  std::unique_ptr<kit::Block> block = kit::make_block();
  std::unique_ptr<BackBuffer> back = std::make_unique<BackBuffer>();
  LoggingPc pc;
  IntroData d{*block};
  Intro intro{d, *back, pc};
  testing::Recorder rec;

  Play() {
    kit::apply_built_defaults(d);
    kit::set_exit_message(d, "Bye\r\n");
    // Components run from 0 to 62, so the 64 steps of the built fades can bring each one to its
    // full value or to black.
    for (std::size_t i = 0; i < kPaletteBytes; ++i) d.picture_palette()[i] = static_cast<std::uint8_t>(i * 7 % 63);
    for (std::size_t i = 0; i < kScreenBytes; ++i) d.picture()[i] = static_cast<std::uint8_t>(i % 256);
    pc.sim.add_sink(&rec);
  }
  // Runs the show through to its exit, so changes to d must be made before the call. The key is
  // added to any scheduled earlier.
  void play(std::uint32_t key_at) {
    pc.sim.press_key_at(key_at);
    run_intro(intro);
  }
};

TEST(RunIntroTest, CallsThePlatformInTheOrderOfTheRunSequence) {
  Play run;
  run.d.fade_in_steps() = 2;
  // With 2 and 3 steps the log has four D before the pass (palette, black, two steps) and three
  // after the key.
  run.d.fade_out_steps() = 3;
  run.play(0);
  // Mode, palette, fade-in (black + 2 steps), one pass (compose's wait, the
  // cycle's wait and write, the key check), the key, fade-out, text mode,
  // message, exit.
  EXPECT_EQ(run.pc.log, "M13 D D D D W R I K? K D D D M03 S T0");
  // The 5 bytes of the message are followed by 32 spaces, which fills the 37 bytes of the message
  // field.
  EXPECT_EQ(run.pc.sim.console(), "Bye\r\n" + std::string(32, ' '));
  EXPECT_EQ(run.pc.sim.exit_code(), 0);
  EXPECT_EQ(run.pc.sim.mode(), VideoMode::text_80x25);
}

TEST(RunIntroTest, WipesAndNoCyclingGiveSeventyFiveWaitsEachAndNoDacWrites) {
  // Each of these values selects the wipe, even 'Y'.
  for (const std::uint8_t mode : {std::uint8_t{0}, std::uint8_t{2}, std::uint8_t{0xFF}, std::uint8_t{'Y'}}) {
    Play run;
    run.d.entry_mode() = mode;
    run.d.exit_mode() = mode;
    run.d.cycle_enabled() = 'y';  // only "Y" enables
    run.play(0);
    // 75 waits for the entry, one for the single pass and 75 for the exit. With cycling off the
    // pass logs no R or I, and the one D is the picture palette at the start.
    EXPECT_EQ(run.pc.log, "M13 D " + [] {
      std::string w;
      for (int i = 0; i < 75; ++i) w += "W ";
      return w;
    }() + "W K? K " + [] {
      std::string w;
      for (int i = 0; i < 75; ++i) w += "W ";
      return w;
    }() + "M03 S T0");
  }
}

TEST(RunIntroTest, TheBuiltTimelineShowsTheFadesAndOneFramePerRefresh) {
  Play run;
  run.play(100);
  const auto& f = run.rec.frames;
  // The key at refresh 100 ends the frame loop there, and the 64 steps of the fade-out follow.
  ASSERT_EQ(f.size(), 164u);  // refreshes 1 to 164
  for (std::size_t i = 0; i < f.size(); ++i) ASSERT_EQ(f[i].refresh, i + 1);
  // Refresh 1: blank screen, picture palette; 2: all black; 3 to 66: fade steps.
  EXPECT_TRUE(std::all_of(f[0].screen.begin(), f[0].screen.end(), [](auto v) { return v == 0; }));
  EXPECT_TRUE(std::equal(f[0].dac.begin(), f[0].dac.end(), run.d.picture_palette().begin()));
  EXPECT_TRUE(std::all_of(f[1].dac.begin(), f[1].dac.end(), [](auto v) { return v == 0; }));
  // After fade step n a component stands at n or at its target, whichever is less. The target here
  // is 21, so the first step shows 1.
  EXPECT_EQ(f[2].dac[3 * 1 + 0], std::min<int>(1, run.d.picture_palette()[3]));
  // 67 to 100: frame-loop passes, the cycled range rotating; 101 to 164: fade-out.
  // The cycled range (colours 32 to 95) turns by one colour a refresh.
  for (const std::size_t i : {67u, 80u, 98u}) {
    std::array<std::uint8_t, 192> turned{};
    // Byte 96 is the start of colour 32 and byte 288 the end of colour 95; starting the copy at
    // byte 99 turns the 192 bytes by one colour.
    std::rotate_copy(f[i].dac.begin() + 96, f[i].dac.begin() + 99, f[i].dac.begin() + 288, turned.begin());
    EXPECT_TRUE(std::equal(turned.begin(), turned.end(), f[i + 1].dac.begin() + 96)) << "refresh " << f[i].refresh;
    // A range that looks the same after a turn would let the check above pass with no movement at
    // all.
    EXPECT_FALSE(std::equal(turned.begin(), turned.end(), f[i].dac.begin() + 96)) << "refresh " << f[i].refresh;
  }
  // Byte 5 belongs to colour 1, outside the cycled range: 35 in the palette, 34 after the first
  // step of the fade-out.
  EXPECT_EQ(f[100].dac[5], run.d.picture_palette()[5] > 0 ? run.d.picture_palette()[5] - 1 : 0);
  EXPECT_TRUE(std::all_of(f[163].dac.begin(), f[163].dac.end(), [](auto v) { return v == 0; }));
  EXPECT_EQ(run.pc.sim.console().substr(0, 3), "Bye");
}

TEST(RunIntroTest, AKeyDuringTheEntryTransitionGivesExactlyOneFrame) {
  // The entry takes 66 refreshes (palette, black, 64 steps) and no key is looked for until it is
  // over, so a key at 66 or earlier is found by the first pass.
  for (const std::uint32_t key_at : {0u, 1u, 30u, 66u}) {
    Play run;
    run.play(key_at);
    EXPECT_EQ(count(run.pc.log, "K?"), 1u) << key_at;
    EXPECT_EQ(run.rec.frames.size(), 66u + 64u) << key_at;
  }
  Play later;
  // One refresh later, the first check misses the key and the second finds it.
  later.play(67);
  EXPECT_EQ(count(later.pc.log, "K?"), 2u);
}

TEST(RunIntroTest, OnlyOneKeystrokeIsRead) {
  Play run;
  run.pc.sim.press_key_at(5, 0x011B);
  run.pc.sim.press_key_at(5, 0x3920);
  run.pc.sim.press_key_at(100, 0x1C0D);
  run.play(70);
  // Four keys are scheduled. Those at 5 end the loop in its first pass, and the fade-out lasts
  // until refresh 130, so the keys at 70 and 100 have arrived too. One is read and three stay.
  EXPECT_EQ(run.pc.sim.keys_waiting(), 3u);
  EXPECT_EQ(count(run.pc.log, "K "), 1u);
}

// The BIOS buffer of the simulated PC: 15 keystrokes, the 16th typed in the
// same refresh dropped (the BIOS beeps); keys scripted for later refreshes
// do not take room before they are due, and wait behind the typed ones.
TEST(RunIntroTest, TheBiosBufferHoldsFifteenTypedKeystrokesAndScriptedOnesTakeRoomOnlyWhenDue) {
  platform::sim::SimPc pc;
  pc.press_key_at(100, 0x3920);
  pc.press_key_at(50, 0x011B);  // scripted after a later one: it waits behind it, from 100
  while (pc.refresh() < 60) pc.wait_retrace_start();
  ASSERT_EQ(pc.refresh(), 60u);
  EXPECT_FALSE(pc.key_waiting());
  for (std::uint16_t i = 0; i < 20; ++i) pc.press_key_now(static_cast<std::uint16_t>(0x1E61 + i));
  EXPECT_EQ(pc.keys_waiting(), 15u + 2u);
  EXPECT_TRUE(pc.key_waiting());
  std::vector<std::uint16_t> read;
  for (int i = 0; i < 18; ++i) read.push_back(pc.read_key());
  std::vector<std::uint16_t> expected;
  for (std::uint16_t i = 0; i < 15; ++i) expected.push_back(static_cast<std::uint16_t>(0x1E61 + i));
  expected.insert(expected.end(), {0x3920, 0x011B, 0});  // then none: the read gives 0
  EXPECT_EQ(read, expected);
  EXPECT_EQ(pc.key_read_refresh(), 60u) << "the first read's refresh";
}

TEST(RunIntroTest, AKeyTypedNowEndsTheShowThoughAKeyIsScriptedForMuchLater) {
  struct TypesAt100 final : platform::sim::SnapshotSink {
    explicit TypesAt100(platform::sim::SimPc& on) : pc(on) {}
    void on_snapshot(const platform::sim::Snapshot& s) override {
      // Pressed from inside the snapshot callback, while run_intro is still running.
      if (s.refresh == 100) pc.press_key_now();
    }
    platform::sim::SimPc& pc;
  };
  Play run;
  TypesAt100 typer(run.pc.sim);
  run.pc.sim.add_sink(&typer);
  // Nearly four hours in at 70 refreshes a second, so only the typed key can end the show at
  // refresh 164.
  run.play(1'000'000);
  ASSERT_FALSE(run.rec.frames.empty());
  EXPECT_EQ(run.rec.frames.back().refresh, 100u + 64u);  // the key's refresh, then the 64 steps of the fade out
}

TEST(RunIntroTest, EachScrollerStartsAtItsOwnTopMin) {
  Play run;
  const std::uint16_t top_min[2] = {30 * 320, 110 * 320};
  const std::uint16_t top_max[2] = {100 * 320, 170 * 320};
  for (const Scroller n : kScrollers) {
    run.d.enabled(n) = kFlagEnabled;
    run.d.top_min(n) = top_min[n.index()];
    run.d.top_max(n) = top_max[n.index()];
    run.d.top(n) = 0x1234;  // what the block holds does not matter
    run.d.direction(n) = 'S';  // so the passes leave the strip where it starts
    testing::set_window(run.d, n, 0, 320, 0);
    // Fills the strips with 201 and 202, which tells them apart from each other and from the
    // picture, whose rows 29 and 109 begin with 64.
    std::fill(run.d.scroll_rows(n).begin(), run.d.scroll_rows(n).end(), static_cast<std::uint8_t>(200 + n.number()));
  }
  run.play(100);
  for (const Scroller n : kScrollers) {
    EXPECT_EQ(static_cast<std::uint16_t>(run.d.top(n)), top_min[n.index()]) << "scroller " << n.number();
  }
  // The last refresh of the frame loop shows each strip's first row at its top_min.
  const auto& shown = run.rec.frames[99].screen;
  EXPECT_EQ(shown[30 * 320 + 0], 201);
  EXPECT_EQ(shown[110 * 320 + 0], 202);
  // The row above each strip must be free of its value, or the strip would start too high.
  EXPECT_NE(shown[29 * 320 + 0], 201);
  EXPECT_NE(shown[109 * 320 + 0], 202);
}

TEST(RunIntroTest, TheCycleBufferStartsFromThePicturePaletteWhateverTheEntry) {
  for (const std::uint8_t entry : {std::uint8_t{1}, std::uint8_t{0}}) {
    for (const std::uint8_t cycling : {std::uint8_t{'Y'}, std::uint8_t{'N'}}) {
      Play run;
      run.d.entry_mode() = entry;
      run.d.cycle_enabled() = cycling;
      // Bytes 30 to 128 of the palette: 33 whole colours, 10 to 42.
      run.d.cycle_source_offset() = 30;
      run.d.cycle_length() = 99;
      run.d.fade_in_steps() = 5;  // a fade that does not reach the palette
      run.d.exit_mode() = 0;
      // Stop right after start-up by looking at the buffer in the first pass.
      run.d.enabled(1) = 'N';
      run.d.enabled(2) = 'N';
      run.pc.sim.press_key_at(0);
      run_intro(run.intro);
      // The cycle buffer is the first cycle_length bytes of work_palette.
      std::vector<std::uint8_t> buffer(run.d.work_palette().begin(), run.d.work_palette().begin() + 99);
      std::vector<std::uint8_t> source(run.d.picture_palette().begin() + 30, run.d.picture_palette().begin() + 129);
      if (cycling == 'Y') std::rotate(source.begin(), source.begin() + 3, source.end());  // one pass rotated it
      EXPECT_EQ(buffer, source) << int(entry) << " " << int(cycling);
    }
  }
}

TEST(RunIntroTest, AFadeInShorterThanThePaletteLeavesColoursAtItsCountButTheCycledRangeFull) {
  Play run;
  run.d.fade_in_steps() = 20;
  for (std::size_t i = 0; i < kPaletteBytes; ++i) run.d.picture_palette()[i] = 62;
  run.play(80);
  const auto& frame = run.rec.frames[78];  // refresh 79, in the frame loop
  EXPECT_EQ(frame.dac[0], 20);
  // Colours 31 and 96 border the cycled range on either side and stay at the 20 steps of the fade;
  // colours 32 to 95 come from the cycle buffer, which holds the full 62.
  EXPECT_EQ(frame.dac[31 * 3], 20);
  EXPECT_EQ(frame.dac[32 * 3], 62);
  EXPECT_EQ(frame.dac[95 * 3 + 2], 62);
  EXPECT_EQ(frame.dac[96 * 3], 20);
  // Refresh 81 is the first step of the fade-out: 62 - 1, brighter than the 20 on screen just
  // before.
  EXPECT_EQ(run.rec.frames[80].dac[0], 61) << "the fade-out starts from the full picture palette";
}

TEST(RunIntroTest, BothScrollersAndCyclingOffKeepThePictureOnScreen) {
  Play run;
  run.d.enabled(1) = run.d.enabled(2) = run.d.cycle_enabled() = 'N';
  run.play(200);
  for (std::size_t i = 66; i < 200; ++i) {
    ASSERT_TRUE(std::equal(run.rec.frames[i].screen.begin(), run.rec.frames[i].screen.end(),
                           run.d.picture().begin())) << i;
  }
  // The fades log D and not W, so each W is one pass. The first pass checks for the key at refresh
  // 66 and the last at 200, which makes 135.
  EXPECT_EQ(count(run.pc.log, "W "), 200u - 66u + 1);
}

TEST(RunIntroTest, ADisabledScrollerStillShowsItsInitialBuffer) {
  Play run;
  run.d.enabled(2) = 'N';
  std::fill(run.d.scroll_rows(1).begin(), run.d.scroll_rows(1).end(), std::uint8_t{200});
  run.play(70);
  const auto& frame = run.rec.frames[67];  // refresh 68 shows the second pass
  const std::size_t top = 8 + 2 * 2;          // row 8, then two moves of two rows
  // The picture holds 100 at this pixel (3,940 % 256), so 200 can only come from the strip.
  EXPECT_EQ(frame.screen[top * 320 + 100], 200);
  EXPECT_EQ(frame.screen[top * 320 + 69], run.d.picture()[top * 320 + 69]) << "outside the window";
}

TEST(RunIntroTest, RunsSafelyOnBlocksOfRandomBytes) {
  testing::Lcg rng;
  for (int i = 0; i < 16; ++i) {
    auto block = kit::make_block();
    for (auto& b : *block) b = rng.next();
    platform::sim::SimPc pc;
    // The frame loop goes on until a key comes, so each run needs one whatever its block holds.
    pc.press_key_at(rng.next() % 32);
    const auto result = platform::sim::run_headless(*block, pc);
    EXPECT_EQ(result.exit_code, 0);
  }
}

TEST(RevealExitMessageTest, SubtractsTheKeyFromAll37BytesAndLeavesTheTerminator) {
  testing::Machine m;
  for (std::size_t i = 0; i < 37; ++i) m.data.exit_message()[i] = static_cast<std::uint8_t>(i * 9);
  reveal_exit_message(m.intro);
  // The subtraction wraps at 256: byte 0 goes from 0 to 181, byte 9 from 81 to 6.
  for (std::size_t i = 0; i < 37; ++i) EXPECT_EQ(m.data.exit_message()[i], static_cast<std::uint8_t>(i * 9 - 0x4B));
  EXPECT_EQ(m.data.message_terminator(), '$');
}

}  // namespace
}  // namespace intro
