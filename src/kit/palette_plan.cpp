// Median cut, k-means refinement and Floyd-Steinberg dithering; ramps.
#include "kit/palette_plan.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/vga.hpp"
#include "kit/images.hpp"

namespace intro::kit {
namespace {

using Colour6 = std::array<int, 3>;  // 0 to 63 each

// Pictures are reduced to a limited palette here, and colours for the scroller's rows are picked
// to contrast with a picture. quantise counts the pixels by 6-bit colour, then either keeps every
// colour or sends the bins through median_cut and refine before it maps each pixel to an entry.
// The same weighted distance serves to find the nearest colour and to judge contrast in
// auto_row_colours. The other functions make ramps and convert between text and colours or entry
// ranges.
struct Bin {
  Colour6 c;
  std::uint32_t count;
};

// Packs three 6-bit components into 18 bits, so each colour has its own key from 0 to 262143. The
// histogram and the lookup table in quantise are sized to that, so a component above 63 would
// spill into its neighbour's bits.
int key_of(const Colour6& c) { return (c[0] << 12) | (c[1] << 6) | c[2]; }

// A run of bins, end exclusive. The boxes of median_cut never overlap, so sorting the bins of one
// leaves the others intact. The last three fields hold only after measure has run, and must be
// measured again when the range changes.
struct Box {
  std::size_t begin = 0;
  std::size_t end = 0;  // into the bins
  std::uint64_t weight = 0;
  int axis = 0;
  int spread = 0;
};

void measure(Box& box, const std::vector<Bin>& bins) {
  Colour6 lo{63, 63, 63};
  Colour6 hi{0, 0, 0};
  box.weight = 0;
  for (std::size_t i = box.begin; i < box.end; ++i) {
    for (int a = 0; a < 3; ++a) {
      lo[static_cast<std::size_t>(a)] = std::min(lo[static_cast<std::size_t>(a)], bins[i].c[static_cast<std::size_t>(a)]);
      hi[static_cast<std::size_t>(a)] = std::max(hi[static_cast<std::size_t>(a)], bins[i].c[static_cast<std::size_t>(a)]);
    }
    box.weight += bins[i].count;
  }
  box.axis = 0;
  // Starting below zero makes a box of one colour, whose spread is 0, still get an axis.
  box.spread = -1;
  // Green counts most for the eye, red next.
  static constexpr int kWeight[3] = {3, 4, 2};
  for (int a = 0; a < 3; ++a) {
    // Ranges of 10 in red, 8 in green and 14 in blue become 30, 32 and 28, so green is the axis to
    // split although its raw range is the smallest.
    const int s = (hi[static_cast<std::size_t>(a)] - lo[static_cast<std::size_t>(a)]) * kWeight[a];
    if (s > box.spread) {
      box.spread = s;
      box.axis = a;
    }
  }
}

// A squared distance, enough for comparing. Its largest value is 9 * 63 * 63 = 35721, well within
// an int.
int distance(const Colour6& a, const Colour6& b) {
  const int dr = a[0] - b[0];
  const int dg = a[1] - b[1];
  const int db = a[2] - b[2];
  return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

// The palette entry nearest a 6-bit colour by `distance`, the first of
// them where several are as near: what a scan of the whole palette gives,
// found among the few entries that can be nearest anywhere in the colour's
// cell of a grid over the 64 x 64 x 64 colours.
//
// Used by the k-means passes and the mapping of the pixels, tens of
// thousands of colours against up to 256 entries. Within a cell, no point is
// farther from entry q than q's farthest corner, so an entry whose nearest
// point of the cell lies farther than the least such bound is never nearest
// there, nor tied: the rest, kept in their order, give the same answer as
// the whole palette. A cell (4 x 4 x 4 colours) has its entries found when
// a colour first falls in it, among those of the coarse cell around it (8 x
// 8 x 8 colours), which hold every entry that can be nearest in any part of
// it. The palette has at most 256 entries, so an entry fits a byte.
class NearestEntry {
 public:
  explicit NearestEntry(const std::vector<Colour6>& palette)
      : coarse_(kCoarseBits), fine_(kFineBits), least_(palette.size()) {
    for (std::size_t i = 0; i < palette.size(); ++i) {
      all_.push_back({static_cast<std::uint8_t>(palette[i][0]), static_cast<std::uint8_t>(palette[i][1]),
                      static_cast<std::uint8_t>(palette[i][2]), static_cast<std::uint8_t>(i)});
    }
  }

  std::size_t operator()(const Colour6& c) {
    const std::size_t cell = fine_.cell(c);
    if (fine_.first[cell] == kUnmade) {
      const std::size_t around = coarse_.cell(c);
      if (coarse_.first[around] == kUnmade) make(coarse_, around, all_.data(), all_.size());
      make(fine_, cell, coarse_.near.data() + coarse_.first[around], coarse_.count[around]);
    }
    // The least of distance x 256 + entry: the nearest, and the first of them.
    const Near* near = fine_.near.data() + fine_.first[cell];
    int best = std::numeric_limits<int>::max();
    for (std::size_t k = 0; k < fine_.count[cell]; ++k) {
      const int dr = c[0] - near[k].r;
      const int dg = c[1] - near[k].g;
      const int db = c[2] - near[k].b;
      best = std::min(best, (3 * dr * dr + 4 * dg * dg + 2 * db * db) << 8 | near[k].entry);
    }
    return static_cast<std::size_t>(best & 0xFF);
  }

 private:
  static constexpr int kCoarseBits = 3;  // cells along each component
  static constexpr int kFineBits = 4;
  static constexpr std::uint32_t kUnmade = 0xFFFFFFFF;

  // A palette entry with its colour.
  struct Near {
    std::uint8_t r, g, b, entry;
  };

  struct Grid {
    explicit Grid(int cell_bits)
        : bits(cell_bits), shift(6 - cell_bits), first(std::size_t{1} << (3 * cell_bits), kUnmade),
          count(std::size_t{1} << (3 * cell_bits), 0) {}
    std::size_t cell(const Colour6& c) const {
      return static_cast<std::size_t>(((c[0] >> shift) << (2 * bits)) | ((c[1] >> shift) << bits) | (c[2] >> shift));
    }
    int bits, shift;
    std::vector<std::uint32_t> first;  // each cell's first in near, or kUnmade
    std::vector<std::uint16_t> count;  // and how many
    std::vector<Near> near;            // the entries that can be nearest, cell by cell, in palette order
  };

  // The entries of `from` (`n` of them, in palette order) that can be
  // nearest somewhere in `cell` of `grid`, kept as that cell's. Distances
  // along each component are weighed as `distance` weighs them.
  void make(Grid& grid, std::size_t cell, const Near* from, std::size_t n) {
    const int side = 1 << grid.shift;
    const auto mask = (std::size_t{1} << grid.bits) - 1;
    const int r0 = static_cast<int>(cell >> (2 * grid.bits)) * side;
    const int g0 = static_cast<int>((cell >> grid.bits) & mask) * side;
    const int b0 = static_cast<int>(cell & mask) * side;
    // Along one component, from value v to the nearest and the farthest of [lo, lo + side).
    const auto in = [side](int v, int lo) {
      const int d = std::max(std::max(lo - v, v - (lo + side - 1)), 0);
      return d * d;
    };
    const auto out = [side](int v, int lo) {
      const int d = std::max(v - lo, lo + side - 1 - v);
      return d * d;
    };
    int bound = std::numeric_limits<int>::max();
    for (std::size_t k = 0; k < n; ++k) {
      least_[k] = 3 * in(from[k].r, r0) + 4 * in(from[k].g, g0) + 2 * in(from[k].b, b0);
      bound = std::min(bound, 3 * out(from[k].r, r0) + 4 * out(from[k].g, g0) + 2 * out(from[k].b, b0));
    }
    grid.first[cell] = static_cast<std::uint32_t>(grid.near.size());
    for (std::size_t k = 0; k < n; ++k) {
      if (least_[k] <= bound) grid.near.push_back(from[k]);
    }
    grid.count[cell] = static_cast<std::uint16_t>(grid.near.size() - grid.first[cell]);
  }

  Grid coarse_, fine_;
  std::vector<Near> all_;   // every entry
  std::vector<int> least_;  // while a cell is made: each entry's distance to its nearest point
};

// Splits `box` (two bins or more, in key_of order) where half its pixels lie
// below, the bins taken in the order of its axis, then of key_of: the lower
// part is the bins up to the first whose pixels and those before it make
// half, but never the last bin. Returns where the upper part begins; both
// parts stay in key_of order. What sorting the box and counting up to half
// gives, without the sort: the pixels and bins at each value of the axis
// find the bin the cut falls after, and one pass puts each bin on its side.
std::size_t split(std::vector<Bin>& bins, const Box& box, std::vector<Bin>& scratch) {
  const auto axis = static_cast<std::size_t>(box.axis);
  const std::size_t n = box.end - box.begin;
  std::array<std::uint64_t, 64> pixels_at{};
  std::array<std::size_t, 64> bins_at{};
  for (std::size_t i = box.begin; i < box.end; ++i) {
    const auto v = static_cast<std::size_t>(bins[i].c[axis]);
    pixels_at[v] += bins[i].count;
    ++bins_at[v];
  }
  // The first place, in the sorted order, where the pixels up to it make half.
  std::size_t value = 0, before = 0;
  std::uint64_t half = 0;
  while ((half + pixels_at[value]) * 2 < box.weight) {
    half += pixels_at[value];
    before += bins_at[value];
    ++value;
  }
  std::size_t last = before;
  for (std::size_t i = box.begin; i < box.end; ++i) {
    if (static_cast<std::size_t>(bins[i].c[axis]) != value) continue;
    half += bins[i].count;
    if (half * 2 >= box.weight) break;
    ++last;
  }
  // The bin at that place (or the one before the last), by its value and key.
  last = std::min(last, n - 2);
  value = 0;
  before = 0;
  while (before + bins_at[value] <= last) before += bins_at[value++];
  std::size_t skip = last - before;
  int pivot_key = 0;
  for (std::size_t i = box.begin; i < box.end; ++i) {
    if (static_cast<std::size_t>(bins[i].c[axis]) == value && skip-- == 0) {
      pivot_key = key_of(bins[i].c);
      break;
    }
  }
  const auto below = [&](const Bin& b) {
    const auto v = static_cast<std::size_t>(b.c[axis]);
    return v < value || (v == value && key_of(b.c) <= pivot_key);
  };
  // The lower part moves up in place (never past a bin not yet looked at), the upper waits aside.
  scratch.clear();
  std::size_t lower = box.begin;
  for (std::size_t i = box.begin; i < box.end; ++i) {
    if (below(bins[i])) {
      bins[lower++] = bins[i];
    } else {
      scratch.push_back(bins[i]);
    }
  }
  std::copy(scratch.begin(), scratch.end(), bins.begin() + static_cast<std::ptrdiff_t>(lower));
  return lower;
}

// `bins` in key_of order, as the histogram gives them.
std::vector<Colour6> median_cut(std::vector<Bin>& bins, std::size_t wanted) {
  std::vector<Bin> scratch;
  std::vector<Box> boxes{{0, bins.size()}};
  measure(boxes[0], bins);
  while (boxes.size() < wanted) {
    // Split the box with the widest spread weighted by its pixels.
    std::size_t pick = boxes.size();
    double best = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      if (boxes[i].end - boxes[i].begin < 2) continue;
      const double score = static_cast<double>(boxes[i].spread) * static_cast<double>(boxes[i].weight);
      if (pick == boxes.size() || score > best) {
        best = score;
        pick = i;
      }
    }
    if (pick == boxes.size()) break;
    Box& box = boxes[pick];
    const std::size_t cut = split(bins, box, scratch);
    Box upper{cut, box.end};
    box.end = cut;
    measure(box, bins);
    measure(upper, bins);
    boxes.push_back(upper);
  }
  std::vector<Colour6> palette;
  for (const Box& box : boxes) {
    std::uint64_t sum[3] = {0, 0, 0};
    for (std::size_t i = box.begin; i < box.end; ++i) {
      for (std::size_t a = 0; a < 3; ++a) sum[a] += static_cast<std::uint64_t>(bins[i].c[a]) * bins[i].count;
    }
    Colour6 c{};
    for (std::size_t a = 0; a < 3; ++a) c[a] = static_cast<int>((sum[a] + box.weight / 2) / box.weight);
    palette.push_back(c);
  }
  return palette;
}

// Lloyd's passes over the bins: each colour to the mean of the bins nearest
// it, but for the first `fixed` colours, which stay as they are.
void refine(std::vector<Colour6>& palette, const std::vector<Bin>& bins, int passes, std::size_t fixed) {
  for (int p = 0; p < passes; ++p) {
    std::vector<std::array<std::uint64_t, 4>> sums(palette.size(), {0, 0, 0, 0});
    NearestEntry nearest(palette);
    for (const Bin& b : bins) {
      auto& s = sums[nearest(b.c)];
      for (std::size_t a = 0; a < 3; ++a) s[a] += static_cast<std::uint64_t>(b.c[a]) * b.count;
      s[3] += b.count;
    }
    for (std::size_t i = fixed; i < palette.size(); ++i) {
      if (sums[i][3] == 0) continue;
      for (std::size_t a = 0; a < 3; ++a) palette[i][a] = static_cast<int>((sums[i][a] + sums[i][3] / 2) / sums[i][3]);
    }
  }
}

}  // namespace

Quantised quantise(const RgbImage& image, int max_colours, bool dither, bool black_first) {
  const std::size_t n = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
  std::vector<std::uint32_t> histogram(1u << 18, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const Colour6 c{image.rgb[i * 3] >> 2, image.rgb[i * 3 + 1] >> 2, image.rgb[i * 3 + 2] >> 2};
    ++histogram[static_cast<std::size_t>(key_of(c))];
  }
  std::vector<Bin> bins;
  for (int k = 0; k < (1 << 18); ++k) {
    if (histogram[static_cast<std::size_t>(k)] != 0) bins.push_back({{k >> 12, (k >> 6) & 63, k & 63}, histogram[static_cast<std::size_t>(k)]});
  }
  const auto wanted = static_cast<std::size_t>(std::clamp(max_colours, 1, 256));
  // Black held first: the others are chosen among the colours but black.
  const std::size_t fixed = black_first ? 1 : 0;
  std::vector<Colour6> palette(fixed, Colour6{0, 0, 0});
  std::vector<Bin> free_bins;
  for (const Bin& b : bins) {
    if (!black_first || key_of(b.c) != 0) free_bins.push_back(b);
  }
  const bool exact = free_bins.size() <= wanted - fixed;
  if (exact) {
    for (const Bin& b : free_bins) palette.push_back(b.c);
  } else if (wanted > fixed) {
    const std::vector<Colour6> chosen = median_cut(free_bins, wanted - fixed);
    palette.insert(palette.end(), chosen.begin(), chosen.end());
    refine(palette, bins, 4, fixed);
  }
  // Nearest entry of each 6-bit colour, looked up once.
  std::vector<std::int16_t> lookup(1u << 18, -1);
  NearestEntry nearest(palette);
  auto index_of = [&](const Colour6& c) {
    std::int16_t& slot = lookup[static_cast<std::size_t>(key_of(c))];
    if (slot < 0) slot = static_cast<std::int16_t>(nearest(c));
    return static_cast<std::size_t>(slot);
  };
  Quantised out;
  out.pixels.resize(n);
  if (!dither || exact) {
    for (std::size_t i = 0; i < n; ++i) {
      out.pixels[i] = static_cast<std::uint8_t>(index_of({image.rgb[i * 3] >> 2, image.rgb[i * 3 + 1] >> 2, image.rgb[i * 3 + 2] >> 2}));
    }
  } else {
    // Floyd-Steinberg in 6-bit units scaled by 16, left to right, row by row.
    const auto w = static_cast<std::size_t>(image.width);
    std::vector<std::array<int, 3>> here(w + 2, {0, 0, 0});
    std::vector<std::array<int, 3>> below(w + 2, {0, 0, 0});
    for (std::size_t y = 0; y < static_cast<std::size_t>(image.height); ++y) {
      for (std::size_t x = 0; x < w; ++x) {
        const std::size_t i = y * w + x;
        Colour6 want{};
        std::array<int, 3> precise{};
        for (std::size_t a = 0; a < 3; ++a) {
          precise[a] = (image.rgb[i * 3 + a] >> 2) * 16 + here[x + 1][a] / 16;
          want[a] = std::clamp((precise[a] + 8) / 16, 0, 63);
        }
        const std::size_t k = index_of(want);
        out.pixels[i] = static_cast<std::uint8_t>(k);
        for (std::size_t a = 0; a < 3; ++a) {
          const int err = std::clamp(precise[a] - palette[k][a] * 16, -256, 256);
          here[x + 2][a] += err * 7;
          below[x][a] += err * 3;
          below[x + 1][a] += err * 5;
          below[x + 2][a] += err;
        }
      }
      here.swap(below);
      std::fill(below.begin(), below.end(), std::array<int, 3>{0, 0, 0});
    }
  }
  for (const Colour6& c : palette) {
    out.colours.push_back({vga::dac_to_8bit(static_cast<std::uint8_t>(c[0])), vga::dac_to_8bit(static_cast<std::uint8_t>(c[1])),
                           vga::dac_to_8bit(static_cast<std::uint8_t>(c[2]))});
  }
  return out;
}

std::vector<Rgb> ramp_colours(const std::vector<Rgb>& stops, int count) {
  std::vector<Rgb> out;
  for (int i = 0; i < count; ++i) {
    // Handled apart because one stop would make stops.size() - 2 wrap, and a count of one would
    // divide by zero.
    if (stops.size() == 1 || count == 1) {
      out.push_back(stops.front());
      continue;
    }
    const double t = static_cast<double>(i) * static_cast<double>(stops.size() - 1) / (count - 1);
    // The last colour has t equal to stops.size() - 1, so the cap keeps k + 1 a valid stop, with f
    // at 1. With 3 stops and a count of 5, i = 3 gives t = 1.5: halfway from stop 1 to stop 2.
    const std::size_t k = std::min(static_cast<std::size_t>(t), stops.size() - 2);
    const double f = t - static_cast<double>(k);
    Rgb c{};
    for (std::size_t a = 0; a < 3; ++a) c[a] = static_cast<std::uint8_t>(stops[k][a] + (stops[k + 1][a] - stops[k][a]) * f + 0.5);
    out.push_back(c);
  }
  return out;
}

std::optional<Rgb> parse_hex_colour(std::string_view text) {
  if (!text.empty() && text[0] == '#') text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  Rgb c{};
  for (std::size_t a = 0; a < 3; ++a) {
    unsigned v = 0;
    const auto [end, ec] = std::from_chars(text.data() + a * 2, text.data() + a * 2 + 2, v, 16);
    // from_chars stops quietly at the first bad character, so "1g" is only caught by checking that
    // both digits were used.
    if (ec != std::errc() || end != text.data() + a * 2 + 2) return std::nullopt;
    c[a] = static_cast<std::uint8_t>(v);
  }
  return c;
}

std::optional<std::pair<int, int>> parse_entry_range(std::string_view text) {
  // Spaces around a number are accepted, so "32 - 95" reads well. Empty text, trailing characters
  // and values outside 0 to 255 give nullopt.
  auto number = [](std::string_view s) -> std::optional<int> {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    int v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || v < 0 || v > 255) return std::nullopt;
    return v;
  };
  // The first dash separates the numbers, so "-5" has an empty first half and is refused. Without
  // a dash the whole text is both ends of the range.
  const std::size_t dash = text.find('-');
  const auto a = number(text.substr(0, dash));
  const auto b = dash == std::string_view::npos ? a : number(text.substr(dash + 1));
  if (!a || !b || *a > *b) return std::nullopt;
  return std::pair{*a, *b};
}

std::string entry_ranges(const std::array<bool, 256>& pick) {
  std::string out;
  for (int i = 0; i < 256;) {
    if (!pick[static_cast<std::size_t>(i)]) {
      ++i;
      continue;
    }
    // j runs to the last entry of the unbroken run that starts at i; the loop then resumes after
    // it.
    int j = i;
    while (j + 1 < 256 && pick[static_cast<std::size_t>(j + 1)]) ++j;
    if (!out.empty()) out += ", ";
    out += std::to_string(i);
    if (j > i) out += "-" + std::to_string(j);
    i = j + 1;
  }
  return out;
}

std::array<std::uint8_t, 16> auto_row_colours(IntroData d, Scroller n, const PaletteUse& use) {
  constexpr std::size_t kRows = 16;
  // The picture's entries under each glyph row, counted over the bounce.
  const ScrollWindow window = d.window(n);
  const std::size_t top = d.top_min(n) / vga::kWidth;
  const std::size_t bottom = std::max<std::size_t>(top, d.top_max(n) / vga::kWidth);
  const std::size_t left = std::min<std::size_t>(window.left, vga::kWidth);
  const std::size_t right = std::min<std::size_t>(left + window.width, vga::kWidth);
  std::array<std::array<std::uint32_t, 256>, kRows> under{};
  const auto picture = d.picture();
  for (std::size_t r = 0; r < kRows; ++r) {
    for (std::size_t y = top + r; y <= bottom + r && y < static_cast<std::size_t>(vga::kHeight); ++y) {
      for (std::size_t x = left; x < right; ++x) ++under[r][picture[y * vga::kWidth + x]];
    }
  }
  const auto palette = d.picture_palette();
  auto colour = [&](std::size_t e) { return Colour6{palette[e * 3] & 63, palette[e * 3 + 1] & 63, palette[e * 3 + 2] & 63}; };
  // How far entry `e` stands out on row `r`: the distance nine in ten of the
  // pixels under it exceed.
  auto stands_out = [&](std::size_t r, std::size_t e) {
    std::vector<std::pair<int, std::uint32_t>> seen;
    std::uint64_t total = 0;
    for (std::size_t p = 0; p < 256; ++p) {
      if (under[r][p] == 0) continue;
      seen.emplace_back(distance(colour(e), colour(p)), under[r][p]);
      total += under[r][p];
    }
    // A row with no picture pixels under it adds nothing to the score, whatever the entry.
    if (total == 0) return 0.0;
    std::sort(seen.begin(), seen.end());
    std::uint64_t counted = 0;
    for (const auto& [d2, count] : seen) {
      counted += count;
      // Distances are sorted upwards, so this returns the one at which more than a tenth of the
      // pixels are counted. Of 1000 pixels, 80 at squared distance 4 are too few to matter, and if
      // the rest are at 100 the result is 10; with 150 at 4 it would be 2.
      if (counted * 10 > total) return std::sqrt(static_cast<double>(d2));
    }
    return std::sqrt(static_cast<double>(seen.back().first));
  };
  // Entries that hold still: set by the picture or a ramp, outside the cycle.
  std::array<bool, 256> still{};
  const bool any_set = std::find(use.set.begin(), use.set.end(), true) != use.set.end();
  // If nothing is marked as set, every entry counts as set, so that only rotation rules entries
  // out.
  for (std::size_t e = 0; e < 256; ++e) still[e] = (use.set[e] || !any_set) && !use.cycle_planned[e];
  if (d.cycle_enabled() == kFlagEnabled) {
    // The cycle length is divided by three to get entries, and the loop stops at 256 if the range
    // runs past the palette.
    for (std::size_t e = d.cycle_first_index(); e < 256 && e < d.cycle_first_index() + d.cycle_length() / 3u; ++e) {
      still[e] = false;
    }
  }
  std::array<std::uint8_t, kRows> best{};
  double best_score = -1;
  auto consider = [&](const std::array<std::uint8_t, kRows>& rows) {
    double score = 0;
    for (std::size_t r = 0; r < kRows; ++r) {
      // One rotating or unset entry rules out the whole set of rows.
      if (!still[rows[r]]) return;
      score += stands_out(r, rows[r]);
    }
    // Scores are never negative, so the first set accepted beats the initial -1, and a negative
    // best_score afterwards means none was accepted. Ties keep the earlier candidate.
    if (score > best_score) {
      best_score = score;
      best = rows;
    }
  };
  for (const auto& [from, to] : use.ramps) {
    std::array<std::uint8_t, kRows> rows{};
    const int count = to - from + 1;
    // Spreads the ramp over the rows: 32 to 95 has 64 entries, so row 1 gets 36 and row 15 gets
    // 92. A ramp shorter than 16 repeats entries on neighbouring rows.
    for (std::size_t r = 0; r < kRows; ++r) rows[r] = static_cast<std::uint8_t>(from + static_cast<int>(r) * count / 16);
    consider(rows);
  }
  // Single entries are tried when there are no ramps, and also when each ramp held an entry that
  // is not still.
  if (best_score < 0) {
    for (std::size_t e = 0; e < 256; ++e) {
      std::array<std::uint8_t, kRows> rows{};
      rows.fill(static_cast<std::uint8_t>(e));
      consider(rows);
    }
  }
  // Nothing holds still (every entry rotates): the row colours stay as they are.
  if (best_score < 0) std::copy_n(d.row_colours(n).begin(), kRows, best.begin());
  return best;
}

}  // namespace intro::kit
