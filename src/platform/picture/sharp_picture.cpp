// The sharp picture: sampling taps, the changed runs of each screen row, and
// the output pixels made from them.
#include "platform/picture/sharp_picture.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/picture/screen_layout.hpp"

namespace intro::platform::picture {
namespace {

// `b` weighing `weight` / 256 against `a`, per channel, rounded: the first
// and third bytes side by side in one word, the second alone, each 8-bit
// channel with 16 bits of room so that no product reaches its neighbour.
// The same for either pixel order; 255 alpha stays 255.
std::uint32_t blend(std::uint32_t a, std::uint32_t b, std::uint32_t weight) {
  const std::uint32_t keep = 256 - weight;
  const std::uint32_t outer = ((a & 0xFF00FFu) * keep + (b & 0xFF00FFu) * weight + 0x800080u) >> 8;
  const std::uint32_t middle = ((a & 0xFF00u) * keep + (b & 0xFF00u) * weight + 0x8000u) >> 8;
  return 0xFF000000u | (outer & 0xFF00FFu) | (middle & 0xFF00u);
}

std::array<std::uint32_t, 256> colours_of(std::span<const std::uint8_t, kPaletteBytes> dac, PixelOrder order) {
  std::array<std::uint32_t, 256> colours = dac_to_argb(dac);
  if (order == PixelOrder::rgba_bytes) {
    for (std::uint32_t& c : colours) c = (c & 0xFF00FF00u) | (c >> 16 & 0xFFu) | (c & 0xFFu) << 16;
  }
  return colours;
}

// Each screen pixel `k` output columns wide: a fill the compiler unrolls.
template <int k>
void widen_by(const std::uint8_t* src, int first, int end, const std::array<std::uint32_t, 256>& colours,
              std::uint32_t* wide) {
  for (int x = first; x < end; ++x) {
    const std::uint32_t c = colours[src[x]];
    for (int i = 0; i < k; ++i) wide[x * k + i] = c;
  }
}

}  // namespace

std::vector<SharpPicture::Tap> SharpPicture::taps(int output, int intermediate, int screen) {
  // Output pixel i has its centre at (i + 1/2) x intermediate / output in the
  // intermediate, between the centres of pixels p and p + 1 where
  // p + f = (2i + 1) x intermediate / (2 output) - 1/2; exact in integers.
  const int per_pixel = intermediate / screen;
  const long long den = 2LL * output;
  std::vector<Tap> taps(static_cast<std::size_t>(output));
  for (int i = 0; i < output; ++i) {
    const long long num = (2LL * i + 1) * intermediate - output;
    long long p = num / den;
    auto weight = static_cast<std::uint32_t>(((num % den) * 256 + den / 2) / den);
    if (weight == 256) {
      ++p;
      weight = 0;
    }
    const int near = static_cast<int>(std::min<long long>(p, intermediate - 1));
    const int next = std::min(near + 1, intermediate - 1);
    Tap& t = taps[static_cast<std::size_t>(i)];
    t.a = static_cast<std::uint16_t>(near / per_pixel);
    t.b = static_cast<std::uint16_t>(next / per_pixel);
    t.weight = t.a == t.b ? 0 : static_cast<std::uint16_t>(weight);
    if (t.weight == 0) t.b = t.a;
  }
  return taps;
}

void SharpPicture::resize(int width, int height, int intermediate_width, int intermediate_height) {
  width_ = std::max(width, 1);
  height_ = std::max(height, 1);
  across_ = taps(width_, std::max(intermediate_width, width_), kScreenWidth);
  down_ = taps(height_, std::max(intermediate_height, height_), kScreenHeight);
  first_column_.assign(kScreenWidth + 1, width_);
  touched_first_.assign(kScreenWidth, width_);
  touched_end_.assign(kScreenWidth, 0);
  blended_columns_.clear();
  for (int i = width_ - 1; i >= 0; --i) {
    const Tap& t = across_[static_cast<std::size_t>(i)];
    for (int x = t.a; x >= 0 && first_column_[static_cast<std::size_t>(x)] > i; --x) {
      first_column_[static_cast<std::size_t>(x)] = i;
    }
  }
  for (int i = 0; i < width_; ++i) {
    const Tap& t = across_[static_cast<std::size_t>(i)];
    if (t.weight != 0) blended_columns_.push_back(i);
    for (const int x : {int{t.a}, int{t.b}}) {
      touched_first_[static_cast<std::size_t>(x)] = std::min(touched_first_[static_cast<std::size_t>(x)], i);
      touched_end_[static_cast<std::size_t>(x)] = i + 1;
    }
  }
  uniform_across_ = blended_columns_.empty() && width_ % kScreenWidth == 0;
  for (std::vector<std::uint32_t>& row : wide_) row.assign(static_cast<std::size_t>(width_), 0);
  have_screen_ = false;
}

RowRange SharpPicture::update(std::span<const std::uint8_t, kScreenBytes> screen,
                              std::span<const std::uint8_t, kPaletteBytes> dac) {
  const std::array<std::uint32_t, 256> colours = colours_of(dac, order_);
  // The colours that changed, as runs of palette indices: the palette's
  // rotation changes one run, a fade all 256 at once. Up to two runs are
  // looked for with compares the compiler does 16 or 32 pixels at a time;
  // more go through a table, a pixel at a time.
  std::array<std::uint8_t, 256> recoloured{};
  std::array<ColourRun, 2> runs{};
  std::size_t run_count = 0;
  for (std::size_t i = 0; i < colours.size(); ++i) {
    if (colours[i] == colours_[i]) continue;
    recoloured[i] = 1;
    if (run_count > 0 && run_count <= runs.size() && runs[run_count - 1].last + 1u == i) {
      ++runs[run_count - 1].last;
    } else {
      if (run_count < runs.size()) runs[run_count] = ColourRun{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i)};
      ++run_count;
    }
  }
  spans_.clear();
  for (int y = 0; y < kScreenHeight; ++y) {
    row_spans_[static_cast<std::size_t>(y)] = static_cast<std::uint32_t>(spans_.size());
    const std::size_t at = static_cast<std::size_t>(y) * kScreenWidth;
    const std::uint8_t* now = screen.data() + at;
    const std::uint8_t* was = screen_.data() + at;
    if (!have_screen_) {
      add_span(y, 0, kScreenWidth);
      continue;
    }
    if (run_count == 0 && std::memcmp(now, was, kScreenWidth) == 0) continue;
    std::array<std::uint8_t, kScreenWidth> changed;  // 1 for a changed column; every byte written below
    if (run_count == 0) {
      for (std::size_t x = 0; x < kScreenWidth; ++x) changed[x] = now[x] != was[x];
    } else if (run_count <= runs.size()) {
      const ColourRun r0 = runs[0];
      const ColourRun r1 = run_count > 1 ? runs[1] : r0;
      const auto in = [](std::uint8_t v, ColourRun r) {
        return static_cast<unsigned>(static_cast<std::uint8_t>(v - r.first) <= static_cast<std::uint8_t>(r.last - r.first));
      };
      for (std::size_t x = 0; x < kScreenWidth; ++x) {
        changed[x] = static_cast<std::uint8_t>(static_cast<unsigned>(now[x] != was[x]) | in(now[x], r0) | in(now[x], r1));
      }
    } else {
      for (std::size_t x = 0; x < kScreenWidth; ++x) {
        changed[x] = static_cast<std::uint8_t>(static_cast<unsigned>(now[x] != was[x]) | recoloured[now[x]]);
      }
    }
    // Eight bytes of 0 or 1 to eight bits: the multiply moves byte i's bit
    // to bit 56 + i, with no carries between them. A byte is the lowest in
    // its word, on x86 and WebAssembly alike.
    static_assert(std::endian::native == std::endian::little);
    // Each word is gathered in a register: or-ing into the array in memory
    // made every group wait on the store before it.
    ColumnBits bits;
    for (std::size_t i = 0; i < bits.size(); ++i) {
      std::uint64_t word = 0;
      for (std::size_t g = 0; g < 8; ++g) {
        std::uint64_t w = 0;
        std::memcpy(&w, changed.data() + i * 64 + g * 8, 8);
        word |= (w * 0x0102040810204080u >> 56) << (g * 8);
      }
      bits[i] = word;
    }
    add_runs(y, bits);
  }
  row_spans_[kScreenHeight] = static_cast<std::uint32_t>(spans_.size());
  // Kept even when no pixel shows the change: a colour that changed unseen
  // is the new one when a pixel takes it later.
  have_screen_ = true;
  colours_ = colours;
  std::copy(screen.begin(), screen.end(), screen_.begin());

  changed_areas_.clear();
  RowRange rows{height_, 0};
  for (int y = 0; y < height_; ++y) {
    const Tap& t = down_[static_cast<std::size_t>(y)];
    int first = width_;
    int end = 0;
    for (const int row : {int{t.a}, int{t.b}}) {
      const std::span<const Span> s = output_spans(row);
      if (s.empty()) continue;
      first = std::min(first, s.front().first);
      end = std::max(end, s.back().end);
    }
    if (first >= end) continue;
    // A row joins the area above it unless that would make the area half
    // as large again as its rows' own extents: an area is uploaded and
    // copied whole, and each one more costs a call.
    bool joined = false;
    if (!changed_areas_.empty() && changed_areas_.back().y + changed_areas_.back().height == y) {
      Area& a = changed_areas_.back();
      const int left = std::min(a.x, first);
      const int right = std::max(a.x + a.width, end);
      const long long size = static_cast<long long>(right - left) * (a.height + 1);
      if (2 * size <= 3 * (area_extent_ + end - first)) {
        a.x = left;
        a.width = right - left;
        ++a.height;
        area_extent_ += end - first;
        joined = true;
      }
    }
    if (!joined) {
      changed_areas_.push_back(Area{first, y, end - first, 1});
      area_extent_ = end - first;
    }
    rows.first = std::min(rows.first, y);
    rows.end = y + 1;
  }
  return rows.empty() ? RowRange{} : rows;
}

namespace {

// The first column at or after `from` whose bit is `set`; kScreenWidth if none.
int next_column(const std::array<std::uint64_t, kScreenWidth / 64>& bits, int from, bool set) {
  for (auto i = static_cast<std::size_t>(from / 64); i < bits.size(); ++i) {
    std::uint64_t w = set ? bits[i] : ~bits[i];
    if (i == static_cast<std::size_t>(from / 64)) w &= ~std::uint64_t{0} << (from % 64);
    if (w != 0) return static_cast<int>(i * 64) + std::countr_zero(w);
  }
  return kScreenWidth;
}

}  // namespace

void SharpPicture::add_runs(int y, const ColumnBits& bits) {
  // Changed columns apart by a gap this small or smaller are one run: the
  // few unchanged pixels between them cost less made again than a run's
  // setup does.
  constexpr int kJoinColumns = 4;
  for (int first = next_column(bits, 0, true); first < kScreenWidth;) {
    int end = next_column(bits, first, false);
    int next = next_column(bits, end, true);
    while (next < kScreenWidth && next - end <= kJoinColumns) {
      end = next_column(bits, next, false);
      next = next_column(bits, end, true);
    }
    add_span(y, first, end);
    first = next;
  }
}

void SharpPicture::add_span(int y, int first, int end) {
  const Span out{touched_first_[static_cast<std::size_t>(first)], touched_end_[static_cast<std::size_t>(end - 1)]};
  if (out.first >= out.end) return;
  if (spans_.size() > row_spans_[static_cast<std::size_t>(y)] && spans_.back().end >= out.first) {
    spans_.back().end = std::max(spans_.back().end, out.end);
  } else {
    spans_.push_back(out);
  }
}

std::span<const SharpPicture::Span> SharpPicture::output_spans(int y) const {
  const auto first = row_spans_[static_cast<std::size_t>(y)];
  const auto end = row_spans_[static_cast<std::size_t>(y) + 1];
  return {spans_.data() + first, end - first};
}

void SharpPicture::widen(int y, Span columns, std::uint32_t* wide) const {
  const std::uint8_t* src = screen_.data() + static_cast<std::size_t>(y) * kScreenWidth;
  const int first = across_[static_cast<std::size_t>(columns.first)].a;
  const int end = across_[static_cast<std::size_t>(columns.end - 1)].a + 1;
  if (uniform_across_) {
    switch (width_ / kScreenWidth) {
      case 1: widen_by<1>(src, first, end, colours_, wide); return;
      case 2: widen_by<2>(src, first, end, colours_, wide); return;
      case 3: widen_by<3>(src, first, end, colours_, wide); return;
      case 4: widen_by<4>(src, first, end, colours_, wide); return;
      default: break;
    }
  }
  // The output columns each screen pixel is nearest to, then the few that
  // blend two. Columns beyond `columns` may be filled too: `wide` is scratch.
  for (int x = first; x < end; ++x) {
    const std::uint32_t c = colours_[src[x]];
    std::fill(wide + first_column_[static_cast<std::size_t>(x)], wide + first_column_[static_cast<std::size_t>(x) + 1],
              c);
  }
  const auto from = std::lower_bound(blended_columns_.begin(), blended_columns_.end(), columns.first);
  for (auto it = from; it != blended_columns_.end() && *it < columns.end; ++it) {
    const Tap& t = across_[static_cast<std::size_t>(*it)];
    wide[*it] = blend(colours_[src[t.a]], colours_[src[t.b]], t.weight);
  }
}

void SharpPicture::make_row(int y, Span columns, const std::uint32_t* a, const std::uint32_t* b,
                            std::uint8_t* line) const {
  const Tap& t = down_[static_cast<std::size_t>(y)];
  const auto offset = static_cast<std::size_t>(columns.first);
  const std::size_t bytes = static_cast<std::size_t>(columns.end - columns.first) * 4;
  if (t.weight == 0) {
    std::memcpy(line, a + offset, bytes);
    return;
  }
  // Byte by byte, which the compiler does many at a time; the blend of a
  // byte with itself is that byte, and 255 alpha stays 255.
  const auto* from = reinterpret_cast<const std::uint8_t*>(a + offset);
  const auto* to = reinterpret_cast<const std::uint8_t*>(b + offset);
  const std::uint16_t weight = t.weight;
  const auto keep = static_cast<std::uint16_t>(256 - weight);
  for (std::size_t i = 0; i < bytes; ++i) line[i] = static_cast<std::uint8_t>((from[i] * keep + to[i] * weight + 128) >> 8);
}

void SharpPicture::merge(std::span<const Span> a, std::span<const Span> b, std::vector<Span>& out) {
  out.clear();
  for (std::size_t i = 0, j = 0; i < a.size() || j < b.size();) {
    const Span s = j == b.size() || (i < a.size() && a[i].first <= b[j].first) ? a[i++] : b[j++];
    if (!out.empty() && s.first <= out.back().end) {
      out.back().end = std::max(out.back().end, s.end);
    } else {
      out.push_back(s);
    }
  }
}

void SharpPicture::write_changes(void* origin, int pitch_bytes) {
  // Output rows go down the screen rows in order, so each screen row is
  // scaled across once, over every output column that any output row
  // showing it changed (its own runs and its neighbours', where a row
  // blends two), into a row that stays in the cache while it is copied to
  // every output row that shows it. Rows y and y + 1 never share a slot.
  std::array<int, 2> held{-1, -1};
  const auto widened = [&](int y) {
    std::vector<std::uint32_t>& row = wide_[static_cast<std::size_t>(y & 1)];
    if (held[static_cast<std::size_t>(y & 1)] != y) {
      const auto spans = [&](int near) {
        return near < 0 || near >= kScreenHeight ? std::span<const Span>{} : output_spans(near);
      };
      merge(spans(y - 1), spans(y + 1), neighbours_);
      merge(neighbours_, spans(y), widened_);
      for (const Span run : widened_) widen(y, run, row.data());
      held[static_cast<std::size_t>(y & 1)] = y;
    }
    return row.data();
  };
  for (const Area& area : changed_areas_) {
    for (int y = area.y; y < area.y + area.height; ++y) {
      const Tap& t = down_[static_cast<std::size_t>(y)];
      // This output row's changed columns: its screen row's runs, and the
      // other's where it blends two.
      const std::uint32_t* wide_a = widened(t.a);
      const std::uint32_t* wide_b = t.weight != 0 ? widened(t.b) : wide_a;
      std::span<const Span> runs = output_spans(t.a);
      if (t.weight != 0) {
        merge(runs, output_spans(t.b), merged_);
        runs = merged_;
      }
      auto* line = static_cast<std::uint8_t*>(origin) + static_cast<std::ptrdiff_t>(y) * pitch_bytes;
      for (const Span run : runs) make_row(y, run, wide_a, wide_b, line + static_cast<std::ptrdiff_t>(run.first) * 4);
    }
  }
}

void SharpPicture::write_area(const Area& area, void* out, int pitch_bytes) {
  if (area.width <= 0 || area.height <= 0) return;
  const Span columns{area.x, area.x + area.width};
  std::array<int, 2> held{-1, -1};
  const auto widened = [&](int y) {
    std::vector<std::uint32_t>& row = wide_[static_cast<std::size_t>(y & 1)];
    if (held[static_cast<std::size_t>(y & 1)] != y) {
      widen(y, columns, row.data());
      held[static_cast<std::size_t>(y & 1)] = y;
    }
    return row.data();
  };
  auto* line = static_cast<std::uint8_t*>(out);
  for (int y = area.y; y < area.y + area.height; ++y, line += pitch_bytes) {
    const Tap& t = down_[static_cast<std::size_t>(y)];
    const std::uint32_t* a = widened(t.a);
    make_row(y, columns, a, t.weight != 0 ? widened(t.b) : a, line);
  }
}

}  // namespace intro::platform::picture
