// What each player's output costs per refresh of the built-in intro: the
// window's picture, the terminal's bytes, the GIF recorder's speed.
//
// Bytes are counted, not timed, so they are the same on every machine; the
// window's picture is given as a share of one refresh (14.27 ms) and the
// GIF as seconds of intro per second of work, both ratios that other load
// on the machine only ever makes worse.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "data/builtin_block.hpp"
#include "platform/picture/sharp_picture.hpp"
#include "platform/sim/headless.hpp"
#include "platform/terminal/half_blocks.hpp"
#include "record/writers.hpp"

namespace {

namespace sim = intro::platform::sim;
namespace terminal = intro::platform::terminal;

constexpr std::uint32_t kKeyAt = 1'402;  // a key after 20 s of the built-in intro

// Every snapshot of the built-in intro with a key after 20 s, kept.
struct Recorded final : sim::SnapshotSink {
  struct Picture {
    std::vector<std::uint8_t> screen, dac;
  };
  std::vector<Picture> pictures;
  void on_snapshot(const sim::Snapshot& s) override {
    pictures.push_back({{s.screen.begin(), s.screen.end()}, {s.dac.begin(), s.dac.end()}});
  }
};

const Recorded& builtin_run() {
  static const Recorded run = [] {
    Recorded r;
    sim::run_headless(intro::data::builtin(), kKeyAt, {&r});
    return r;
  }();
  return run;
}

std::span<const std::uint8_t, intro::kScreenBytes> screen_of(const Recorded::Picture& p) {
  return std::span<const std::uint8_t, intro::kScreenBytes>(p.screen.data(), intro::kScreenBytes);
}
std::span<const std::uint8_t, intro::kPaletteBytes> dac_of(const Recorded::Picture& p) {
  return std::span<const std::uint8_t, intro::kPaletteBytes>(p.dac.data(), intro::kPaletteBytes);
}

// The window's picture at 960 x 720, refresh after refresh of the run: the
// pixels that changed found and made again, into memory like the window's.
void BM_WindowPicture(benchmark::State& state) {
  const Recorded& run = builtin_run();
  intro::platform::picture::SharpPicture picture;
  picture.resize(960, 720, 960, 800);
  std::vector<std::uint32_t> window(960 * 720);
  std::size_t next = 0;
  std::int64_t rows = 0;
  std::int64_t area_pixels = 0;
  std::int64_t areas = 0;
  for (auto _ : state) {
    const Recorded::Picture& p = run.pictures[next];
    next = (next + 1) % run.pictures.size();
    picture.update(screen_of(p), dac_of(p));
    picture.write_changes(window.data(), 960 * 4);
    areas += static_cast<std::int64_t>(picture.changed_areas().size());
    for (const intro::platform::picture::Area& a : picture.changed_areas()) {
      rows += a.height;
      area_pixels += static_cast<std::int64_t>(a.width) * a.height;
    }
    benchmark::ClobberMemory();
  }
  const auto per_refresh = [&](std::int64_t n) {
    return benchmark::Counter(static_cast<double>(n) / static_cast<double>(state.iterations()));
  };
  state.counters["rows_per_refresh"] = per_refresh(rows);
  state.counters["area_px_per_refresh"] = per_refresh(area_pixels);
  state.counters["areas_per_refresh"] = per_refresh(areas);
  state.counters["share_of_refresh"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * (1.0 / sim::kRefreshHz),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WindowPicture)->Unit(benchmark::kMicrosecond);

// The terminal player's bytes for the whole run at 160 x 50 cells (arg 0:
// 24-bit colour, arg 1: the 256-colour palette), every refresh written.
void BM_TerminalBytes(benchmark::State& state) {
  const terminal::ColourMode mode = state.range(0) == 0 ? terminal::ColourMode::truecolor : terminal::ColourMode::cube256;
  state.SetLabel(mode == terminal::ColourMode::truecolor ? "24-bit colour, 160 x 50" : "256 colours, 160 x 50");
  const Recorded& run = builtin_run();
  const terminal::Fit fit = terminal::fit_picture(160, 50);
  const terminal::Sampler sampler(fit, mode);
  std::uint64_t bytes = 0;
  std::uint64_t cells = 0;
  for (auto _ : state) {
    bytes = 0;
    cells = 0;
    std::vector<terminal::Cell> before;
    std::vector<terminal::Cell> after;
    std::string out;
    for (const Recorded::Picture& p : run.pictures) {
      sampler.sample(screen_of(p), dac_of(p), after);
      for (std::size_t i = 0; i < after.size(); ++i) cells += before.size() != after.size() || !(before[i] == after[i]);
      out.clear();
      terminal::render_changes(before, after, fit, mode, out);
      bytes += out.size();
      before.swap(after);
    }
    benchmark::DoNotOptimize(bytes);
  }
  const double seconds = static_cast<double>(run.pictures.size()) / sim::kRefreshHz;
  state.counters["MB_per_s_of_intro"] = benchmark::Counter(static_cast<double>(bytes) / seconds / 1e6);
  state.counters["bytes_per_changed_cell"] = benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(cells));
}
BENCHMARK(BM_TerminalBytes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// introkit record -o FILE.gif of the same run (320 x 200, 50 frames a second),
// into a temporary file; times_real_time is seconds of intro per second.
void BM_GifRecording(benchmark::State& state) {
  const Recorded& run = builtin_run();
  const std::filesystem::path out =
      std::filesystem::temp_directory_path() / ("intro-bench-" + std::to_string(::getpid()) + ".gif");
  intro::record::Recording recording;
  recording.snapshots = static_cast<std::uint32_t>(run.pictures.size());
  for (auto _ : state) {
    auto writer = intro::record::make_gif_writer(out, recording, 50);
    std::uint32_t refresh = 1;
    for (const Recorded::Picture& p : run.pictures) {
      if (!writer->add(sim::Snapshot{refresh++, dac_of(p), screen_of(p)})) break;
    }
    if (!writer->finish()) state.SkipWithError(writer->error().c_str());
  }
  std::error_code ignored;
  std::filesystem::remove(out, ignored);
  const double seconds = static_cast<double>(run.pictures.size()) / sim::kRefreshHz;
  state.counters["times_real_time"] =
      benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GifRecording)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
