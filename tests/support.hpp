// A small machine for tests: a block with the built defaults, a back buffer,
// a simulated PC, and an Intro over them.
#pragma once

#include <algorithm>
#include <memory>
#include <span>
#include <vector>

#include "core/intro.hpp"
#include "frame/back_buffer.hpp"
#include "kit/block_io.hpp"
#include "kit/defaults.hpp"
#include "platform/sim/sim_pc.hpp"
#include "scroller/step_scroller.hpp"

namespace intro::testing {

struct Machine {
  std::unique_ptr<kit::Block> block = kit::make_block();
  std::unique_ptr<BackBuffer> back = std::make_unique<BackBuffer>();
  platform::sim::SimPc pc;
  IntroData data{*block};
  Intro intro{data, *back, pc};

  Machine() { kit::apply_built_defaults(data); }
  std::uint8_t* bytes() { return block->data(); }
};

// Collects snapshots in memory.
struct Recorder final : platform::sim::SnapshotSink {
  struct Frame {
    std::uint32_t refresh = 0;
    std::array<std::uint8_t, kPaletteBytes> dac{};
    std::vector<std::uint8_t> screen;
  };
  std::vector<Frame> frames;
  void on_snapshot(const platform::sim::Snapshot& s) override {
    Frame f;
    f.refresh = s.refresh;
    std::copy(s.dac.begin(), s.dac.end(), f.dac.begin());
    f.screen.assign(s.screen.begin(), s.screen.end());
    frames.push_back(std::move(f));
  }
};

}  // namespace intro::testing

namespace intro::testing {

// Sets a scroller's window: the first visible column, how many are visible,
// and how many are skipped after them.
inline void set_window(IntroData d, Scroller n, std::uint16_t left, std::uint16_t width, std::uint16_t right) {
  d.window_left(n) = left;
  d.window_width(n) = width;
  d.window_right(n) = right;
}

// Writes `bytes` at the start of a scroller's text; the rest of the area is
// CODE_END fill.
inline void set_text(IntroData d, Scroller n, std::initializer_list<std::uint8_t> bytes) {
  std::span<std::uint8_t> text = d.text(n);
  std::fill(text.begin(), text.end(), std::uint8_t{0xE7});
  std::copy(bytes.begin(), bytes.end(), text.begin());
}

// Fonts whose glyph g of font k has row 0 = g and row 1 = k, so that the
// cells of an entered character tell which glyph of which font it was.
inline void set_tell_tale_fonts(IntroData d) {
  for (std::size_t k = 0; k < kFontCount; ++k) {
    for (std::size_t g = 0; g < 256; ++g) {
      std::uint8_t* glyph = d.fonts().data() + k * kFontBytes + g * kGlyphBytes;
      std::fill(glyph, glyph + kGlyphBytes, std::uint8_t{0});
      glyph[0] = static_cast<std::uint8_t>(g);
      glyph[1] = static_cast<std::uint8_t>(k + 1);
    }
  }
}

// Reads eight cells (0 clear, anything else set) back into a glyph row byte.
inline std::uint8_t cells_to_bits(const std::uint8_t* cells) {
  std::uint8_t bits = 0;
  for (int x = 0; x < 8; ++x) bits = static_cast<std::uint8_t>(bits | ((cells[x] != 0 ? 1 : 0) << (7 - x)));
  return bits;
}

// The glyph and font of the character entered last (see set_tell_tale_fonts).
inline std::uint8_t entered_glyph(IntroData d, Scroller n) { return cells_to_bits(d.glyph_cells(n).data()); }
inline std::uint8_t entered_font(IntroData d, Scroller n) { return cells_to_bits(d.glyph_cells(n).data() + 8); }

// Steps the scroller once; true when the step entered a character, as seen
// in its glyph cells: every entry rewrites all of them (with 0 or a row
// colour), and they are filled with a value no entry writes before the step.
inline bool step_and_see_entry(ScrollerState& s) {
  constexpr std::uint8_t kUntouched = 0xA5;
  const std::span<std::uint8_t> cells = s.data().glyph_cells(s.number());
  std::fill(cells.begin(), cells.end(), kUntouched);
  step_scroller(s);
  return std::any_of(cells.begin(), cells.end(), [](std::uint8_t c) { return c != kUntouched; });
}

// Deterministic bytes for tests that want many different blocks.
struct Lcg {
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  std::uint8_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint8_t>(state >> 56);
  }
};

}  // namespace intro::testing
