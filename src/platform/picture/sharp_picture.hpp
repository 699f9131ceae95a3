// The window's picture made by the player: the 320 x 200 screen sharply
// scaled to the size it is shown at, redone only where the screen changed.
//
// PLATFORM: any host that shows the screen as 32-bit pixels of its own size.
// LIMITATIONS: none; plain arithmetic, no SDL.
// DEPENDENCIES: the C++ standard library.
//
// The picture is what the graphics card made before from the same two steps
// (see screen_layout.hpp): the screen enlarged by whole numbers with nearest
// neighbour to the intermediate size, then brought to the output size with
// linear filtering, each output pixel sampled at its centre from the two
// nearest intermediate pixels on each axis. Since both those pixels come from
// the same screen pixel except where two screen pixels meet, an output pixel
// is a blend of at most two screen pixels across and two down, and almost all
// are one screen pixel's colour exactly. Made on the CPU, the picture costs a
// gather per output pixel; a graphics stack without a GPU (Mesa's llvmpipe)
// spent several times that on the two scaling passes.
//
// What changes from one refresh to the next is found per screen row as runs
// of changed columns: the strips' bands change across their width, the
// palette's rotation only where a pixel shows a rotated colour. Only those
// pixels are made again; the output keeps the rest.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/intro_data.hpp"

namespace intro::platform::picture {

// Output rows [first, end); empty when first == end.
struct RowRange {
  int first = 0;
  int end = 0;
  bool empty() const { return first >= end; }
};

// A rectangle of output pixels.
struct Area {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Area&) const = default;
};

// How a pixel's 32 bits hold its colour: 0xAARRGGBB words (SDL's ARGB8888,
// X11's 24-bit visuals), or red, green, blue, alpha bytes in memory order (a
// canvas's ImageData).
enum class PixelOrder { argb_words, rgba_bytes };

class SharpPicture {
 public:
  explicit SharpPicture(PixelOrder order = PixelOrder::argb_words) : order_(order) {}

  // The picture becomes `width` x `height` pixels, scaled through an
  // intermediate of `intermediate_width` x `intermediate_height` (whole
  // multiples of 320 and 200, at least the output's size). The next update
  // makes every pixel.
  void resize(int width, int height, int intermediate_width, int intermediate_height);
  int width() const { return width_; }
  int height() const { return height_; }

  // Takes a snapshot's screen and DAC; returns the output rows whose pixels
  // changed since the last update (all of them after resize).
  RowRange update(std::span<const std::uint8_t, kScreenBytes> screen,
                  std::span<const std::uint8_t, kPaletteBytes> dac);
  // Where the last update changed pixels: areas that do not overlap, top
  // first, each over consecutive output rows that changed, from the
  // leftmost changed column of its rows to the rightmost. The two strips'
  // bands are apart; the rows between them that show no rotated colour are
  // in no area.
  const std::vector<Area>& changed_areas() const { return changed_areas_; }

  // Writes the pixels the last update changed, and no others, into a whole
  // picture at `origin` (output pixel (0, 0); each next row `pitch_bytes`
  // further on) that held the picture as it was before that update.
  void write_changes(void* origin, int pitch_bytes);
  // Writes every pixel of `area`: its top left pixel at `out`, each next row
  // `pitch_bytes` further on.
  void write_area(const Area& area, void* out, int pitch_bytes);
  // Writes every pixel of output rows `rows`: row rows.first at `out`.
  void write_rows(RowRange rows, void* out, int pitch_bytes) {
    write_area(Area{0, rows.first, width_, rows.end - rows.first}, out, pitch_bytes);
  }

 private:
  // Where one output pixel samples: screen pixels `a` and `b`, `b` weighing
  // `weight` / 256 (0: `a` alone).
  struct Tap {
    std::uint16_t a = 0;
    std::uint16_t b = 0;
    std::uint16_t weight = 0;
  };
  // Palette indices first to last.
  struct ColourRun {
    std::uint8_t first = 0;
    std::uint8_t last = 0;
  };
  // Columns [first, end), of the screen or of the output.
  struct Span {
    int first = 0;
    int end = 0;
  };
  static std::vector<Tap> taps(int output, int intermediate, int screen);
  // The output columns [first, end) of screen row y's scaled row `wide`,
  // from its colours.
  void widen(int y, Span columns, std::uint32_t* wide) const;
  // Output row `y`'s columns `columns`, from the scaled rows it samples, at
  // `line` (where column columns.first goes).
  void make_row(int y, Span columns, const std::uint32_t* a, const std::uint32_t* b, std::uint8_t* line) const;
  // A screen row's changed columns, column x at bit x % 64 of word x / 64.
  using ColumnBits = std::array<std::uint64_t, kScreenWidth / 64>;
  // Adds screen row y's runs of changed columns to spans_ as the output
  // columns they touch, or one run of columns [first, end).
  void add_runs(int y, const ColumnBits& bits);
  void add_span(int y, int first, int end);
  // `a` and `b` (each left to right) as one list of spans left to right,
  // those that overlap or touch made one.
  static void merge(std::span<const Span> a, std::span<const Span> b, std::vector<Span>& out);
  // Screen row y's changed columns as output columns, in spans_.
  std::span<const Span> output_spans(int y) const;

  PixelOrder order_;
  int width_ = 0;
  int height_ = 0;
  std::vector<Tap> across_;
  std::vector<Tap> down_;
  // For each screen column x: the output columns whose nearer tap is x start
  // at first_column_[x] (one more entry, the output's width, at the end).
  std::vector<int> first_column_;
  // The output columns a change in screen column x touches:
  // [touched_first_[x], touched_end_[x]).
  std::vector<int> touched_first_;
  std::vector<int> touched_end_;
  std::vector<int> blended_columns_;  // the output columns whose tap blends, left to right
  bool uniform_across_ = false;       // every screen pixel is the same whole number of output columns

  std::array<std::uint8_t, kScreenBytes> screen_{};
  std::array<std::uint32_t, 256> colours_{};
  bool have_screen_ = false;
  // The last update's changed output columns, screen row by screen row: row
  // y's are spans_[row_spans_[y]] up to spans_[row_spans_[y + 1]].
  std::vector<Span> spans_;
  std::array<std::uint32_t, kScreenHeight + 1> row_spans_{};
  std::vector<Area> changed_areas_;
  long long area_extent_ = 0;  // the last area's rows' own extents, summed
  // Scratch for write_changes: scaled rows, even and odd screen rows, and
  // merged spans.
  std::array<std::vector<std::uint32_t>, 2> wide_;
  std::vector<Span> merged_;
  std::vector<Span> neighbours_;
  std::vector<Span> widened_;
};

}  // namespace intro::platform::picture
