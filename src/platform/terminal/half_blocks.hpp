// The picture as terminal cells: fitting, colours, sampling and the changed-cell output.
//
// PLATFORM: any terminal that understands ANSI cursor positioning and SGR
//   colours (xterm, VTE, kitty, tmux, the Linux console with 256 colours).
// LIMITATIONS: each cell shows two pixels, the upper one as the foreground
//   of U+2580 UPPER HALF BLOCK and the lower one as its background, so the
//   picture is at most as sharp as the terminal has cells; the 256-colour
//   fallback uses the 6x6x6 cube and the grey ramp only (the 16 system colours
//   depend on the user's theme).
// DEPENDENCIES: the C++ standard library only; pure functions, no I/O.
//
// A terminal cell is about twice as tall as it is wide, so the two halves of a
// cell are square. A VGA pixel of mode 13h is 1.2 times as tall as it is wide
// (320 x 200 on a 4:3 tube), so the picture keeps its shape when it covers
// `cols` x `2 rows` square half-cells with cols : 2 rows = 4 : 3.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/intro_data.hpp"

namespace intro::platform::terminal {

enum class ColourMode : std::uint8_t {
  truecolor,  // SGR 38;2;r;g;b
  cube256,    // SGR 38;5;n, n from the 6x6x6 cube or the grey ramp
};

// Truecolor when COLORTERM announces it ("truecolor" or "24bit"), otherwise
// the 256-colour palette. `colorterm` may be null (variable unset).
ColourMode colour_mode_from_env(const char* colorterm);

// Where the picture sits in a terminal of `term_cols` x `term_rows` cells.
struct Fit {
  int term_cols = 0;
  int term_rows = 0;
  int cols = 0;  // picture width in cells
  int rows = 0;  // picture height in cells (two pixels each)
  int left = 0;  // column of the picture's first cell, 0-based
  int top = 0;   // row of the picture's first cell, 0-based
};

// The largest picture that fits and is as close to 4:3 as whole cells allow,
// centred. Sizes below 1 are taken as 1.
Fit fit_picture(int term_cols, int term_rows);

// The xterm 256-colour index (16..255) nearest to an 8-bit colour.
std::uint8_t cube_index(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// What one cell shows. In truecolor mode a colour is 0xRRGGBB; in 256-colour
// mode it is the palette index.
struct Cell {
  std::uint32_t upper = 0;
  std::uint32_t lower = 0;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// Turns screen memory and DAC into cells for one fit: each half-cell is the
// average colour of the pixels it covers.
class Sampler {
 public:
  Sampler(const Fit& fit, ColourMode mode);

  const Fit& fit() const { return fit_; }
  ColourMode mode() const { return mode_; }
  // `cells` becomes fit().cols x fit().rows, row 0 first.
  void sample(std::span<const std::uint8_t, kScreenBytes> screen, std::span<const std::uint8_t, kPaletteBytes> dac,
              std::vector<Cell>& cells) const;

 private:
  struct Span {
    int first = 0;
    int end = 0;
  };
  Fit fit_;
  ColourMode mode_;
  std::vector<Span> columns_;   // source x range of each picture column
  std::vector<Span> half_rows_;  // source y range of each half-cell row
};

// Appends to `out` what turns a terminal showing `before` into one showing
// `after` (both fit.cols x fit.rows, placed at fit.left, fit.top): a cursor
// move and colours only where needed, and nothing for unchanged cells. An
// empty `before` means the picture area is blank: every cell is written. A
// non-empty result is wrapped in synchronized-update brackets, which
// terminals that do not know them ignore.
void render_changes(const std::vector<Cell>& before, const std::vector<Cell>& after, const Fit& fit, ColourMode mode,
                    std::string& out);

}  // namespace intro::platform::terminal
