// Fitting, colour conversion, sampling and changed-cell output for the terminal player.
#include "platform/terminal/half_blocks.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>

namespace intro::platform::terminal {
namespace {

using vga::kHeight;
using vga::kWidth;

// The xterm colour cube's six levels and the grey ramp's 24 (8, 18, ..., 238).
constexpr std::uint8_t kCubeLevels[6] = {0, 95, 135, 175, 215, 255};
// The cube's 216 entries fill 16 to 231, so the grey ramp follows directly at 232.
constexpr int kCubeFirst = 16;
constexpr int kGreyFirst = 232;
constexpr int kGreySteps = 24;

int nearest_cube_level(int v) {
  int best = 0;
  for (int i = 1; i < 6; ++i) {
    // The strict comparison keeps the lower level on a tie: 115 is 20 away from both 95 and 135
    // and stays at 95.
    if (std::abs(v - kCubeLevels[i]) < std::abs(v - kCubeLevels[best])) best = i;
  }
  return best;
}

int square(int v) { return v * v; }

void append_number(std::string& out, std::uint32_t v) {
  // Ten digits hold the largest 32-bit value, 4294967295. They are produced lowest first and
  // copied out backwards.
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) out.push_back(digits[--n]);
}

// "38;2;r;g;b" or "38;5;n" (48 for the background).
void append_colour(std::string& out, bool background, std::uint32_t colour, ColourMode mode) {
  out.append(background ? "48" : "38");
  if (mode == ColourMode::truecolor) {
    out.append(";2;");
    append_number(out, (colour >> 16) & 0xFF);
    out.push_back(';');
    append_number(out, (colour >> 8) & 0xFF);
    out.push_back(';');
    append_number(out, colour & 0xFF);
  } else {
    out.append(";5;");
    append_number(out, colour & 0xFF);
  }
}

// Returns cells + 1 edges, so that neighbouring ranges share an edge and no pixel is lost or
// counted twice. Three cells over 320 pixels give 0, 106, 213, 320. `cells` must not be zero.
std::vector<int> spans_over(int cells, int pixels) {
  std::vector<int> edges(static_cast<std::size_t>(cells) + 1);
  for (int i = 0; i <= cells; ++i) edges[static_cast<std::size_t>(i)] = i * pixels / cells;
  return edges;
}

constexpr std::string_view kUpperHalfBlock = "\xE2\x96\x80";  // U+2580
constexpr std::string_view kSyncBegin = "\x1b[?2026h";
constexpr std::string_view kSyncEnd = "\x1b[?2026l";

}  // namespace

ColourMode colour_mode_from_env(const char* colorterm) {
  if (colorterm == nullptr) return ColourMode::cube256;
  std::string value(colorterm);
  std::transform(value.begin(), value.end(), value.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return value == "truecolor" || value == "24bit" ? ColourMode::truecolor : ColourMode::cube256;
}

Fit fit_picture(int term_cols, int term_rows) {
  Fit f;
  f.term_cols = std::max(term_cols, 1);
  f.term_rows = std::max(term_rows, 1);
  // cols : 2 rows = 4 : 3, so rows = 3 cols / 8, rounded to the nearest cell.
  if (f.term_cols * 3 <= f.term_rows * 8) {
    f.cols = f.term_cols;
    // Adding 4, half the divisor, rounds to nearest: 80 columns give 244 / 8 = 30 rows. One column
    // would give 0 rows, which the clamp raises to 1.
    f.rows = std::clamp((3 * f.cols + 4) / 8, 1, f.term_rows);
  } else {
    f.rows = f.term_rows;
    // The inverse ratio, 8 rows / 3, is doubled to 16 / 6 so that half the divisor is a whole
    // number: 25 rows give 403 / 6 = 67 columns.
    f.cols = std::clamp((16 * f.rows + 3) / 6, 1, f.term_cols);
  }
  // An odd leftover column goes to the right margin, and an odd leftover row to the bottom one.
  f.left = (f.term_cols - f.cols) / 2;
  f.top = (f.term_rows - f.rows) / 2;
  return f;
}

std::uint8_t cube_index(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  const int ri = nearest_cube_level(r);
  const int gi = nearest_cube_level(g);
  const int bi = nearest_cube_level(b);
  // Squared distance is a sum over channels, so choosing each channel's nearest level separately
  // gives the nearest cube colour.
  const int cube_distance =
      square(r - kCubeLevels[ri]) + square(g - kCubeLevels[gi]) + square(b - kCubeLevels[bi]);
  const int mean = (r + g + b) / 3;
  // Ramp levels are 8 + 10 * grey, and the 5 rounds to the nearest step. A mean of 128 gives 125 /
  // 10 = 12, level 128; a mean of 255 gives 25, clamped to 23.
  const int grey = std::clamp((mean - 8 + 5) / 10, 0, kGreySteps - 1);
  const int level = 8 + 10 * grey;
  const int grey_distance = square(r - level) + square(g - level) + square(b - level);
  // A tie goes to the cube. Grey 128 is nearer to the ramp (distance 0 against 147) and becomes
  // 232 + 12 = 244.
  if (grey_distance < cube_distance) return static_cast<std::uint8_t>(kGreyFirst + grey);
  return static_cast<std::uint8_t>(kCubeFirst + 36 * ri + 6 * gi + bi);
}

Sampler::Sampler(const Fit& fit, ColourMode mode) : fit_(fit), mode_(mode) {
  const std::vector<int> xs = spans_over(fit.cols, kWidth);
  // Twice the rows, because entries 2 * row and 2 * row + 1 are the upper and lower halves of one
  // cell.
  const std::vector<int> ys = spans_over(2 * fit.rows, kHeight);
  // A cell narrower than a pixel takes the pixel it starts in.
  for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
    // With 640 columns the edges start 0, 0, 1, so the first two cells both become 0 to 1, end
    // exclusive. No span is empty, which sample() needs for its division.
    columns_.push_back(Span{std::min(xs[i], kWidth - 1), std::max(xs[i + 1], xs[i] + 1)});
  }
  for (std::size_t i = 0; i + 1 < ys.size(); ++i) {
    half_rows_.push_back(Span{std::min(ys[i], kHeight - 1), std::max(ys[i + 1], ys[i] + 1)});
  }
}

void Sampler::sample(std::span<const std::uint8_t, kScreenBytes> screen,
                     std::span<const std::uint8_t, kPaletteBytes> dac, std::vector<Cell>& cells) const {
  cells.assign(static_cast<std::size_t>(fit_.cols) * static_cast<std::size_t>(fit_.rows), Cell{});
  const vga::Palette8 rgb = vga::palette_to_8bit(dac);
  std::uint32_t rgb8[256];
  for (std::size_t i = 0; i < 256; ++i) {
    rgb8[i] = std::uint32_t{rgb[3 * i]} << 16 | std::uint32_t{rgb[3 * i + 1]} << 8 | rgb[3 * i + 2];
  }
  // Averages in RGB even for the 256-colour mode, since palette indices have no meaningful mean;
  // the conversion comes last.
  const auto half_cell = [&](const Span& xs, const Span& ys) {
    std::uint32_t r = 0;
    std::uint32_t g = 0;
    std::uint32_t b = 0;
    for (int y = ys.first; y < ys.end; ++y) {
      const std::uint8_t* row = screen.data() + static_cast<std::size_t>(y) * kScreenWidth;
      for (int x = xs.first; x < xs.end; ++x) {
        const std::uint32_t c = rgb8[row[x]];
        r += c >> 16;
        g += (c >> 8) & 0xFF;
        b += c & 0xFF;
      }
    }
    const auto n = static_cast<std::uint32_t>((xs.end - xs.first) * (ys.end - ys.first));
    // Adding n / 2 rounds to nearest: a sum of 5 over 2 pixels gives 3.
    r = (r + n / 2) / n;
    g = (g + n / 2) / n;
    b = (b + n / 2) / n;
    if (mode_ == ColourMode::cube256) {
      return std::uint32_t{cube_index(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                      static_cast<std::uint8_t>(b))};
    }
    return r << 16 | g << 8 | b;
  };
  std::size_t at = 0;
  for (int row = 0; row < fit_.rows; ++row) {
    const Span& upper = half_rows_[static_cast<std::size_t>(2 * row)];
    const Span& lower = half_rows_[static_cast<std::size_t>(2 * row + 1)];
    for (const Span& xs : columns_) {
      cells[at++] = Cell{half_cell(xs, upper), half_cell(xs, lower)};
    }
  }
}

namespace {

// How one cell is written. Each cell can be drawn four ways: U+2580 with
// the upper pixel as foreground, U+2584 with the lower one, and a cell of
// one colour as a space on that background or U+2588 in that foreground.
// The way that keeps the colours the terminal already has costs nothing
// for them; otherwise one SGR sets what must change.
struct CellOutput {
  // A colour here matters to the caller only when its set flag is true.
  std::uint32_t fg = 0;
  std::uint32_t bg = 0;
  bool set_fg = false;
  bool set_bg = false;
  std::string_view glyph;
};

constexpr std::string_view kLowerHalfBlock = "\xE2\x96\x84";  // U+2584
constexpr std::string_view kFullBlock = "\xE2\x96\x88";       // U+2588

// A colour not yet known (have_fg or have_bg false) never matches, so it gets set even if its
// value happens to equal the initial 0.
CellOutput choose(const Cell& cell, bool have_fg, std::uint32_t fg, bool have_bg, std::uint32_t bg) {
  const auto has_fg = [&](std::uint32_t c) { return have_fg && fg == c; };
  const auto has_bg = [&](std::uint32_t c) { return have_bg && bg == c; };
  if (cell.upper == cell.lower) {
    const std::uint32_t c = cell.upper;
    if (has_bg(c)) return {fg, bg, false, false, " "};
    if (has_fg(c)) return {fg, bg, false, false, kFullBlock};
    // Setting only the background leaves the current foreground available to later cells.
    return {fg, c, false, true, " "};
  }
  // Colours to set for U+2580 (fg upper, bg lower) and for U+2584 (fg lower, bg upper).
  const int upper_way = !has_fg(cell.upper) + !has_bg(cell.lower);
  const int lower_way = !has_fg(cell.lower) + !has_bg(cell.upper);
  // A tie keeps U+2580. With foreground A and background B, a cell with B above A costs two
  // colours as U+2580 but none as U+2584, so the latter is chosen.
  if (lower_way < upper_way) {
    return {cell.lower, cell.upper, !has_fg(cell.lower), !has_bg(cell.upper), kLowerHalfBlock};
  }
  return {cell.upper, cell.lower, !has_fg(cell.upper), !has_bg(cell.lower), kUpperHalfBlock};
}

// Positions are 0-based, while the escape sequence counts from 1. A cursor_row of -1 means the
// position is unknown; it matches no picture row, which forces an absolute move.
void append_cursor_move(std::string& out, int row, int col, int cursor_row, int cursor_col) {
  out.append("\x1b[");
  if (row == cursor_row && col > cursor_col) {
    // Forward on the same row: CUF, shorter than a position.
    if (col - cursor_col > 1) append_number(out, static_cast<std::uint32_t>(col - cursor_col));
    // Without a number the sequence moves one column, so a gap of one omits it.
    out.push_back('C');
    return;
  }
  append_number(out, static_cast<std::uint32_t>(row + 1));
  out.push_back(';');
  append_number(out, static_cast<std::uint32_t>(col + 1));
  out.push_back('H');
}

}  // namespace

void render_changes(const std::vector<Cell>& before, const std::vector<Cell>& after, const Fit& fit, ColourMode mode,
                    std::string& out) {
  // `out` may already hold text, so the test for an empty update at the end is relative to this
  // point.
  const std::size_t start = out.size();
  out.append(kSyncBegin);
  // Only the sizes are compared, so a `before` of equal size must have been laid out with this
  // same fit.
  const bool all = before.size() != after.size();
  int cursor_row = -1;
  int cursor_col = -1;
  // Cursor and colours start unknown on each call, so the output doesn't depend on what was sent
  // to the terminal in between.
  bool have_fg = false;
  bool have_bg = false;
  std::uint32_t fg = 0;
  std::uint32_t bg = 0;
  for (int row = 0; row < fit.rows; ++row) {
    for (int col = 0; col < fit.cols; ++col) {
      const std::size_t i = static_cast<std::size_t>(row) * static_cast<std::size_t>(fit.cols) +
                            static_cast<std::size_t>(col);
      const Cell& cell = after[i];
      // Skipping leaves the tracked cursor where it was; the next changed cell sees the mismatch
      // and emits a move.
      if (!all && before[i] == cell) continue;
      const int term_row = fit.top + row;
      const int term_col = fit.left + col;
      if (term_row != cursor_row || term_col != cursor_col) {
        append_cursor_move(out, term_row, term_col, cursor_row, cursor_col);
      }
      const CellOutput how = choose(cell, have_fg, fg, have_bg, bg);
      if (how.set_fg || how.set_bg) {
        out.append("\x1b[");
        if (how.set_fg) append_colour(out, false, how.fg, mode);
        if (how.set_fg && how.set_bg) out.push_back(';');
        if (how.set_bg) append_colour(out, true, how.bg, mode);
        out.push_back('m');
      }
      if (how.set_fg) {
        have_fg = true;
        fg = how.fg;
      }
      if (how.set_bg) {
        have_bg = true;
        bg = how.bg;
      }
      out.append(how.glyph);
      cursor_row = term_row;
      // Writing a glyph advances the cursor, so a run of changed cells needs no moves. After the
      // terminal's last column the next cell is on another row and is positioned absolutely.
      cursor_col = term_col + 1;
    }
  }
  // Nothing followed the opening bracket, so it is removed and an unchanged picture adds no bytes.
  if (out.size() == start + kSyncBegin.size()) {
    out.resize(start);
  } else {
    out.append(kSyncEnd);
  }
}

}  // namespace intro::platform::terminal
