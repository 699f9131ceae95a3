// intro_bench: what one frame-loop pass costs, routine by routine, against
// the floor of moving the same bytes with plain memmove and memcpy.
//
// After the benchmarks a summary times passes and floor passes in alternating
// batches and gives each pass time as a ratio to the floor, a figure in which
// the machine's speed cancels out.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/intro.hpp"
#include "core/vga.hpp"
#include "frame/frame.hpp"
#include "platform/sim/sim_pc.hpp"
#include "platform/sim/trace.hpp"
#include "data/builtin_block.hpp"
#include "regression_blocks.hpp"
#include "scroller/step_scroller.hpp"
#include "transitions/transitions.hpp"

namespace {

using intro::IntroData;
using intro::kBlockBytes;
using intro::kScreenBytes;
using intro::kScreenWidth;
using intro::kStripRows;
namespace sim = intro::platform::sim;

enum class Case : int { builtin = 0, two_scrollers = 1 };

std::unique_ptr<intro::kit::Block> make_case(Case c) {
  if (c == Case::two_scrollers) return intro::regression::two_scrollers(3);
  auto block = intro::kit::make_block();
  std::memcpy(block->data(), intro::data::builtin().data(), kBlockBytes);
  return block;
}

const char* case_name(Case c) { return c == Case::builtin ? "builtin" : "two_scrollers_speed_8"; }

// A block, its back buffer and a simulated PC, in the state the frame loop
// starts from: mode 13h, the picture in the back buffer and on screen, the
// cycle buffer filled and both strips at their upper limits.
struct Machine {
  std::unique_ptr<intro::kit::Block> original;
  std::unique_ptr<intro::kit::Block> block;
  std::unique_ptr<intro::BackBuffer> back = std::make_unique<intro::BackBuffer>();
  sim::SimPc pc;
  IntroData data;
  intro::Intro intro;

  explicit Machine(Case c)
      : original(make_case(c)), block(intro::kit::make_block()), data(*block), intro{data, *back, pc} {
    reset();
  }
  void reset() {
    *block = *original;
    pc.set_video_mode(intro::VideoMode::graphics_320x200);
    pc.set_dac_block(intro::DacBlock(data.picture_palette().data(), intro::kPaletteBytes));
    std::memcpy(back->pixels.data(), data.picture().data(), kScreenBytes);
    std::memcpy(pc.screen().data(), data.picture().data(), kScreenBytes);
    std::memcpy(data.work_palette().data(), data.picture_palette().data() + data.cycle_source_offset(),
                data.cycle_length());
    data.top(1) = data.top_min(1);
    data.top(2) = data.top_min(2);
  }
};

// --- The floor -------------------------------------------------------------

// The bytes one pass of `c` moves, each as one plain memmove or memcpy: the
// 16 row moves of each enabled scroller, the two 16-row erases, the
// transparent draws' reads and writes as row copies, the two band copies.
struct Floor {
  std::unique_ptr<intro::kit::Block> block;
  std::vector<std::uint8_t> back = std::vector<std::uint8_t>(kScreenBytes);
  std::vector<std::uint8_t> screen = std::vector<std::uint8_t>(kScreenBytes);
  struct Strip {
    bool shifts = false;
    std::size_t rows_at = 0, speed = 0, move = 0, left = 0, width = 0, top = 0;
  };
  std::array<Strip, 2> strips{};

  explicit Floor(Case c) : block(make_case(c)) {
    IntroData d(*block);
    for (const intro::Scroller n : intro::kScrollers) {
      Strip& s = strips[n.index()];
      s.shifts = d.enabled(n) == intro::kFlagEnabled;
      s.rows_at = IntroData::pick(intro::layout::scroll_rows, n).offset;
      s.speed = d.speed(n);
      s.move = 2u * d.words_per_row(n);
      s.left = d.window_left(n);
      s.width = d.window_width(n);
      s.top = d.top_min(n);
    }
  }
  void pass() {
    std::uint8_t* bytes = block->data();
    const std::uint8_t* picture = bytes + intro::layout::picture.offset;
    for (const Strip& s : strips) {
      if (!s.shifts) continue;
      for (std::size_t r = 0; r < kStripRows; ++r) {
        std::uint8_t* row = bytes + s.rows_at + r * intro::kScrollRowBytes;
        std::memmove(row, row + s.speed, s.move);
      }
    }
    for (const Strip& s : strips) std::memcpy(back.data() + s.top, picture + s.top, kStripRows * kScreenWidth);
    for (const Strip& s : strips) {
      for (std::size_t r = 0; r < kStripRows; ++r) {
        std::memcpy(back.data() + s.top + r * kScreenWidth + s.left,
                    bytes + s.rows_at + r * intro::kScrollRowBytes + s.left, s.width);
      }
    }
    for (const Strip& s : strips) {
      const std::size_t at = s.top - intro::kBandLead;
      std::memcpy(screen.data() + at, back.data() + at, intro::kBandRows * kScreenWidth);
    }
    benchmark::ClobberMemory();
  }
};

void BM_Floor(benchmark::State& state) {
  const Case c = static_cast<Case>(state.range(0));
  state.SetLabel(case_name(c));
  Floor f(c);
  for (auto _ : state) f.pass();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Floor)->Arg(0)->Arg(1);

// --- Whole passes ----------------------------------------------------------

// The frame loop as run_intro runs it, without a sink: the block plays from
// start to a keystroke kPasses refreshes after the loop's first frame, so the
// start-up and the fades are a few hundred of the thousands of refreshes.
constexpr std::uint32_t kPasses = 20'000;
constexpr std::uint32_t kFirstPassRefresh = 66;  // after the 64-step fade-in

void BM_RunIntro(benchmark::State& state) {
  const Case c = static_cast<Case>(state.range(0));
  state.SetLabel(case_name(c));
  const auto original = make_case(c);
  auto block = intro::kit::make_block();
  auto back = std::make_unique<intro::BackBuffer>();
  for (auto _ : state) {
    *block = *original;
    sim::SimPc pc;
    pc.press_key_at(kFirstPassRefresh + kPasses);
    intro::Intro intro{IntroData(*block), *back, pc};
    intro::run_intro(intro);
    benchmark::DoNotOptimize(pc.refresh());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kPasses);
  state.counters["passes_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kPasses, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RunIntro)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One pass as run_intro's loop makes it, on a machine that keeps running.
void frame_pass(Machine& m, intro::ScrollerState& first, intro::ScrollerState& second) {
  if (m.data.enabled(2) == intro::kFlagEnabled) intro::step_scroller(second);
  if (m.data.enabled(1) == intro::kFlagEnabled) intro::step_scroller(first);
  intro::move_scrollers(m.intro);
  intro::compose_frame(m.intro);
  if (m.data.cycle_enabled() == intro::kFlagEnabled) intro::cycle_palette(m.intro);
  benchmark::DoNotOptimize(m.pc.key_waiting());
}

// One pass as the loop makes it, on a machine that keeps running.
void BM_FramePass(benchmark::State& state) {
  const Case c = static_cast<Case>(state.range(0));
  state.SetLabel(case_name(c));
  Machine m(c);
  intro::ScrollerState first(m.data, 1);
  intro::ScrollerState second(m.data, 2);
  for (auto _ : state) frame_pass(m, first, second);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FramePass)->Arg(0)->Arg(1);

// --- Each routine alone ----------------------------------------------------

// step_scroller in a frame that enters a character (arg 1) or only shifts (0).
void BM_StepScroller(benchmark::State& state) {
  const bool entry = state.range(0) != 0;
  state.SetLabel(entry ? "entry frame, speed 8" : "shift-only frame, speed 8");
  Machine m(Case::two_scrollers);
  intro::ScrollerState first(m.data, 1);
  for (auto _ : state) {
    m.data.pixel_count(1) = entry ? 8 : 0;
    intro::step_scroller(first);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StepScroller)->Arg(1)->Arg(0);

void BM_MoveScrollers(benchmark::State& state) {
  Machine m(Case::two_scrollers);
  for (auto _ : state) {
    intro::move_scrollers(m.intro);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MoveScrollers);

// compose_frame with its retrace wait on the simulated PC.
void BM_ComposeFrame(benchmark::State& state) {
  const Case c = static_cast<Case>(state.range(0));
  state.SetLabel(case_name(c));
  Machine m(c);
  for (auto _ : state) {
    intro::compose_frame(m.intro);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ComposeFrame)->Arg(0)->Arg(1);

void BM_CyclePalette(benchmark::State& state) {
  Machine m(Case::builtin);
  for (auto _ : state) {
    intro::cycle_palette(m.intro);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CyclePalette);

// fade_out with a single step: the copy of the picture palette, one pass
// over the 768 components and one set-DAC-block call.
void BM_FadeStep(benchmark::State& state) {
  Machine m(Case::builtin);
  for (auto _ : state) {
    m.data.fade_out_steps() = 1;
    intro::fade_out(m.intro);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FadeStep);

// One band step of wipe_in (a whole wipe_in is 75 of them).
void BM_WipeStep(benchmark::State& state) {
  Machine m(Case::builtin);
  for (auto _ : state) {
    intro::wipe_in(m.intro);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 75);
  state.counters["ns_per_step"] = benchmark::Counter(static_cast<double>(state.iterations()) * 75 * 1e-9,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WipeStep);

// --- Per refresh: the trace and the window's picture ------------------------

struct Frame {
  std::unique_ptr<intro::kit::Block> block = make_case(Case::two_scrollers);
  std::array<std::uint8_t, intro::kPaletteBytes> dac{};
  sim::Snapshot snapshot{1, dac, IntroData(*block).picture().first<kScreenBytes>()};
  Frame() {
    const auto pal = IntroData(*block).picture_palette();
    std::copy(pal.begin(), pal.end(), dac.begin());
  }
};

// To /dev/null (arg 0): the record's encoding and stdio alone; to a
// temporary file (arg 1), rewound every 1,000 records: also the page cache.
void BM_TraceWriterPerRefresh(benchmark::State& state) {
  const bool to_file = state.range(0) != 0;
  state.SetLabel(to_file ? "temporary file" : "/dev/null");
  Frame f;
  std::FILE* out = to_file ? std::tmpfile() : std::fopen("/dev/null", "wb");
  if (out == nullptr) {
    state.SkipWithError("cannot open the output");
    return;
  }
  sim::TraceWriter writer(out);
  for (auto _ : state) {
    writer.on_snapshot(f.snapshot);
    if (writer.records() % 1'000 == 0) std::rewind(out);
  }
  if (!writer.ok()) state.SkipWithError("a write failed");
  std::fclose(out);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sim::kTraceRecordBytes));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TraceWriterPerRefresh)->Arg(0)->Arg(1);

void BM_TraceDigestPerRefresh(benchmark::State& state) {
  Frame f;
  sim::TraceDigest digest;
  for (auto _ : state) {
    digest.on_snapshot(f.snapshot);
    benchmark::DoNotOptimize(digest.value());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sim::kTraceRecordBytes));
}
BENCHMARK(BM_TraceDigestPerRefresh);

// The window's picture: every 6-bit DAC colour widened to 8 bits once per
// refresh, one lookup per pixel, then each pixel repeated `scale` times
// across and each row `scale` times down.
void to_rgba(const sim::Snapshot& s, std::uint32_t* out, std::size_t scale) {
  const intro::vga::Palette8 rgb = intro::vga::palette_to_8bit(s.dac);
  std::array<std::uint32_t, 256> lut{};
  for (std::size_t c = 0; c < 256; ++c) {
    lut[c] = std::uint32_t{rgb[c * 3]} | std::uint32_t{rgb[c * 3 + 1]} << 8 | std::uint32_t{rgb[c * 3 + 2]} << 16 | 0xFF000000u;
  }
  const std::size_t width = kScreenWidth * scale;
  std::array<std::uint32_t, kScreenWidth> line{};
  for (std::size_t y = 0; y < intro::kScreenHeight; ++y) {
    const std::uint8_t* src = s.screen.data() + y * kScreenWidth;
    for (std::size_t x = 0; x < kScreenWidth; ++x) line[x] = lut[src[x]];
    std::uint32_t* row = out + y * scale * width;
    if (scale == 1) {
      std::memcpy(row, line.data(), sizeof line);
      continue;
    }
    for (std::size_t x = 0; x < kScreenWidth; ++x) {
      for (std::size_t k = 0; k < scale; ++k) row[x * scale + k] = line[x];
    }
    for (std::size_t k = 1; k < scale; ++k) std::memcpy(row + k * width, row, width * sizeof(std::uint32_t));
  }
}

void BM_SnapshotToRgba(benchmark::State& state) {
  const auto scale = static_cast<std::size_t>(state.range(0));
  state.SetLabel(scale == 1 ? "palette lookup only" : "palette lookup and scaling");
  Frame f;
  std::vector<std::uint32_t> rgba(kScreenBytes * scale * scale);
  for (auto _ : state) {
    to_rgba(f.snapshot, rgba.data(), scale);
    benchmark::DoNotOptimize(rgba.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SnapshotToRgba)->Arg(1)->Arg(3);

// --- The summary -------------------------------------------------------------

// Passes and floor passes in alternating batches, the best batch of each:
// other work on the machine only ever adds time, and alternating lets it
// weigh on both alike. This is the table docs/development.md shows.
void print_summary() {
  constexpr int kRounds = 300;
  constexpr int kBatch = 500;
  using Clock = std::chrono::steady_clock;
  std::printf("\nbest of %d alternating batches of %d passes\n", kRounds, kBatch);
  std::printf("%-24s %12s %12s %12s %8s\n", "block", "ns/pass", "passes/s", "floor ns", "x floor");
  for (const Case c : {Case::builtin, Case::two_scrollers}) {
    Machine m(c);
    Floor f(c);
    intro::ScrollerState first(m.data, 1);
    intro::ScrollerState second(m.data, 2);
    double best_pass = 1e30;
    double best_floor = 1e30;
    for (int round = 0; round < kRounds; ++round) {
      auto start = Clock::now();
      for (int i = 0; i < kBatch; ++i) f.pass();
      std::chrono::duration<double, std::nano> took = Clock::now() - start;
      best_floor = std::min(best_floor, took.count() / kBatch);
      start = Clock::now();
      for (int i = 0; i < kBatch; ++i) frame_pass(m, first, second);
      took = Clock::now() - start;
      best_pass = std::min(best_pass, took.count() / kBatch);
    }
    std::printf("%-24s %12.0f %12.0f %12.0f %8.2f\n", case_name(c), best_pass, 1e9 / best_pass, best_floor,
                best_pass / best_floor);
  }
}

}  // namespace

// The usual benchmark options, and --no_summary to leave the summary out.
int main(int argc, char** argv) {
  bool summary = true;
  int kept = 0;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no_summary") == 0) {
      summary = false;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (summary) print_summary();
  return 0;
}
