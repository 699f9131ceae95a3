// step_scroller: text reading, character entry and the strip shift.
#include "scroller/step_scroller.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/clipped_copy.hpp"

namespace intro {
namespace {

// text_index and font_offset are 16-bit and take any value in a block outside
// its limits; these keep every such read inside the block, as on DOS the
// 16-bit offsets keep them inside the program's data segment.
static_assert(layout::text[1].offset + 0xFFFFu < kBlockBytes);
static_assert(layout::fonts.offset + 0xFFFFu + 0xFFu * kGlyphBytes + kGlyphBytes <= kBlockBytes);
static_assert(layout::speed_table.offset + 0xFFFFu < kBlockBytes);
static_assert(layout::words_table.offset + 0xFFFFu < kBlockBytes);

// A valid text reaches CODE_END within 4,096 reads; a block without any
// drawable byte in reach would otherwise keep the reader going for ever.
constexpr std::uint32_t kMaxReadsPerEntry = 0x20000;

class Reader {
 public:
  explicit Reader(const ScrollerState& s)
      : bytes_(s.data().bytes()), text_at_(IntroData::pick(layout::text, s.number()).offset),
        index_(s.data().text_index(s.number())) {}

  // text_index += 1 (wrapping), then the byte there.
  std::uint8_t next() {
    index_ += 1;
    ++reads_;
    return bytes_[text_at_ + static_cast<std::uint16_t>(index_)];
  }
  void restart() { index_ = 0xFFFF; }
  bool exhausted() const { return reads_ >= kMaxReadsPerEntry; }

 private:
  BlockSpan bytes_;
  std::uint32_t text_at_;
  Word16 index_;
  std::uint32_t reads_ = 0;
};

void load_speed(IntroData d, Scroller n) {
  const std::uint16_t index = d.speed_index(n);
  d.speed(n) = d.bytes()[layout::speed_table.offset + index];
  d.words_per_row(n) = d.bytes()[layout::words_table.offset + index];
}

// Reads until there is a character to draw, acting on every code on the way.
std::uint8_t read_character(const ScrollerState& s) {
  IntroData d = s.data();
  const Scroller n = s.number();
  Reader reader(s);
  while (!reader.exhausted()) {
    std::uint8_t c = reader.next();
    if (c == CODE_END) {
      c = kEndGlyph;
      reader.restart();
    }
    if (c <= 0xEF) return c;
    switch (c) {
      case CODE_ROW_COLOURS:
        for (std::uint8_t& colour : d.row_colours(n)) colour = reader.next();
        break;
      case CODE_FASTER:
        d.speed_index(n) += 1;
        load_speed(d, n);
        break;
      case CODE_SLOWER:
        d.speed_index(n) -= 1;
        load_speed(d, n);
        break;
      case CODE_VERTICAL_FASTER:
        d.vertical_step(n) += kRowStep;
        break;
      case CODE_VERTICAL_SLOWER:
        d.vertical_step(n) -= kRowStep;
        break;
      case CODE_DIRECTION:
        d.direction(n) = reader.next();
        break;
      case CODE_FONT: {
        const std::uint8_t operand = reader.next();
        if (operand < '1' || operand > '5') return operand;
        d.font_offset(n) = static_cast<std::uint16_t>((operand - '1') * kFontBytes);
        break;
      }
      default:  // 0xF0 and 0xF8 to 0xFF are characters
        return c;
    }
  }
  return kEndGlyph;
}

// Byte x of kBitMasks[b] is 0xFF where bit 7 - x of b is set: one glyph row
// as eight cell masks, leftmost cell first.
constexpr std::array<std::array<std::uint8_t, 8>, 256> make_bit_masks() {
  std::array<std::array<std::uint8_t, 8>, 256> masks{};
  for (std::size_t b = 0; b < 256; ++b) {
    for (std::size_t x = 0; x < 8; ++x) masks[b][x] = (b & (0x80u >> x)) != 0 ? 0xFF : 0;
  }
  return masks;
}
constexpr std::array<std::array<std::uint8_t, 8>, 256> kBitMasks = make_bit_masks();

// Turns glyph `c` of the current font into coloured cells and puts them in
// the entry columns 320 to 327.
void enter_character(const ScrollerState& s, std::uint8_t c) {
  IntroData d = s.data();
  const Scroller n = s.number();
  const std::size_t glyph_at = layout::fonts.offset + static_cast<std::uint16_t>(d.font_offset(n)) + c * kGlyphBytes;
  const std::uint8_t* glyph = d.bytes().data() + glyph_at;
  const std::span<std::uint8_t> cells = d.glyph_cells(n);
  const std::span<const std::uint8_t> colours = d.row_colours(n);
  const std::span<std::uint8_t> rows = d.scroll_rows(n);
  // The glyph, the colours, the cells and the rows are four separate fields.
  for (std::size_t r = 0; r < kStripRows; ++r) {
    const std::array<std::uint8_t, 8>& mask = kBitMasks[glyph[r]];
    std::array<std::uint8_t, 8> row_cells;
    for (std::size_t x = 0; x < 8; ++x) row_cells[x] = static_cast<std::uint8_t>(mask[x] & colours[r]);
    std::memcpy(cells.data() + r * 8, row_cells.data(), 8);
    std::memcpy(rows.data() + r * kScrollRowBytes + kEntryColumn, row_cells.data(), 8);
  }
  d.pixel_count(n) = 0;
}

// Moves 2 x words_per_row bytes of every buffer row from column `speed` to
// column 0. The 16-bit code moves words in ascending order; with the
// destination never above the source that is exactly a memmove.
void shift_strip(const ScrollerState& s) {
  IntroData d = s.data();
  const Scroller n = s.number();
  const std::size_t speed = d.speed(n);
  const std::size_t move_bytes = 2u * d.words_per_row(n);
  const std::size_t stride = move_bytes + speed;
  const std::size_t base = IntroData::pick(layout::scroll_rows, n).offset;
  for (std::size_t r = 0; r < kStripRows; ++r) {
    const std::size_t at = base + r * stride;
    move_clipped(d.bytes(), at, d.bytes(), at + speed, move_bytes);
  }
}

}  // namespace

void step_scroller(ScrollerState& scroller) {
  IntroData d = scroller.data();
  const Scroller n = scroller.number();
  // The threshold is 7, not 8; with the table's even speeds that is the same.
  if (d.speed(n) == 0 || d.pixel_count(n) >= 7) enter_character(scroller, read_character(scroller));
  shift_strip(scroller);
  // pixel_count += speed as a 16-bit add over pixel_count and the first byte
  // of glyph_cells, which the 16-bit code adds as one word. The carry into the
  // cells is kept on purpose; they are rewritten before they are read.
  Word16 counter(d.bytes().data() + IntroData::pick(layout::pixel_count, n).offset);
  counter += d.speed(n);
}

}  // namespace intro
