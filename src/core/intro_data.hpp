// The intro data block: its fixed field layout and typed access to every field.
//
// The block is one run of 105,885 bytes. Every routine of the engine reads and
// writes it in place through IntroData, a view over the bytes; nothing here
// owns storage, so a host decides where the block lives (static data on DOS, a
// buffer of its own elsewhere). 16-bit fields are little-endian and decoded
// byte by byte, so the layout is the same on every host.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "core/fixed_layout.hpp"
#include "core/vga.hpp"

namespace intro {

inline constexpr std::size_t kBlockBytes = 105'885;
// The picture and its palette are a whole screen and a whole DAC.
inline constexpr std::size_t kScreenBytes = vga::kScreenBytes;
inline constexpr std::size_t kPaletteBytes = vga::kPaletteBytes;
inline constexpr std::size_t kScreenWidth = static_cast<std::size_t>(vga::kWidth);
inline constexpr std::size_t kScreenHeight = static_cast<std::size_t>(vga::kHeight);

// ScrollBuffer geometry: 16 rows of 328 bytes, columns 320 to 327 hidden.
inline constexpr std::size_t kStripRows = 16;
inline constexpr std::size_t kScrollRowBytes = 328;
inline constexpr std::size_t kEntryColumn = 320;
inline constexpr std::size_t kTextBytes = 4'096;
inline constexpr std::size_t kFontBytes = 4'096;
inline constexpr std::size_t kFontCount = 5;
inline constexpr std::size_t kGlyphBytes = 16;
inline constexpr std::size_t kExitMessageBytes = 37;

inline constexpr std::uint8_t kFlagEnabled = 'Y';
inline constexpr std::uint8_t kModeFade = 1;

// What a field holds: settings and assets decide what is shown, run-time fields
// change while the intro runs (the block holds their initial values), work
// fields are written before they are first read.
enum class FieldKind : std::uint8_t { reserved, setting, runtime, work };

struct Field {
  const char* name = "";
  std::uint32_t offset = 0;
  std::uint32_t bytes = 0;
  FieldKind kind = FieldKind::reserved;
  std::uint8_t scroller = 0;  // 1 or 2 for a scroller's own field, 0 if shared
};

// The one table of offsets and sizes. Fields that each scroller has come as a
// pair, scroller 1 first; the block's own order is the order of `all` below.
namespace layout {

using Pair = std::array<Field, 2>;
constexpr FieldKind S = FieldKind::setting;
constexpr FieldKind R = FieldKind::runtime;
constexpr FieldKind W = FieldKind::work;
constexpr FieldKind X = FieldKind::reserved;

inline constexpr Field reserved_head{"reserved", 0x0000, 8, X, 0};
inline constexpr Field exit_message{"exit_message", 0x0008, 37, S, 0};
inline constexpr Field message_terminator{"message_terminator", 0x002D, 1, S, 0};
inline constexpr Pair scroll_rows{{{"scroll_rows", 0x002E, 5'248, R, 1}, {"scroll_rows", 0x1544, 5'248, R, 2}}};
inline constexpr Pair text_index{{{"text_index", 0x14AE, 2, R, 1}, {"text_index", 0x29C4, 2, R, 2}}};
inline constexpr Pair pixel_count{{{"pixel_count", 0x14B0, 1, R, 1}, {"pixel_count", 0x29C6, 1, R, 2}}};
inline constexpr Pair glyph_cells{{{"glyph_cells", 0x14B1, 128, W, 1}, {"glyph_cells", 0x29C7, 128, W, 2}}};
inline constexpr Pair top{{{"top", 0x1531, 2, W, 1}, {"top", 0x2A47, 2, W, 2}}};
inline constexpr Pair row_colours{{{"row_colours", 0x1533, 16, R, 1}, {"row_colours", 0x2A49, 16, R, 2}}};
inline constexpr Pair reserved_after_colours{{{"reserved", 0x1543, 1, X, 1}, {"reserved", 0x2A59, 1, X, 2}}};
inline constexpr Field speed_table{"speed_table", 0x2A5A, 4, S, 0};
inline constexpr Field words_table{"words_table", 0x2A5E, 4, S, 0};
inline constexpr Pair previous_top{{{"previous_top", 0x2A62, 2, W, 1}, {"previous_top", 0x2A64, 2, W, 2}}};
inline constexpr Field rotate_scratch{"rotate_scratch", 0x2A66, 3, W, 0};
inline constexpr Field work_palette{"work_palette", 0x2A69, 768, W, 0};
inline constexpr Field target_palette{"target_palette", 0x2D69, 768, W, 0};
inline constexpr Field fade_out_steps{"fade_out_steps", 0x3069, 1, S, 0};
inline constexpr Field fade_in_steps{"fade_in_steps", 0x306A, 1, S, 0};
inline constexpr Pair text{{{"text", 0x306B, 4'096, S, 1}, {"text", 0x406B, 4'096, S, 2}}};
inline constexpr Pair window_left{{{"window_left", 0x5071, 2, S, 1}, {"window_left", 0x506B, 2, S, 2}}};
inline constexpr Pair window_right{{{"window_right", 0x5073, 2, S, 1}, {"window_right", 0x506D, 2, S, 2}}};
inline constexpr Pair window_width{{{"window_width", 0x5075, 2, S, 1}, {"window_width", 0x506F, 2, S, 2}}};
inline constexpr Pair top_min{{{"top_min", 0x507B, 2, S, 1}, {"top_min", 0x5077, 2, S, 2}}};
inline constexpr Pair top_max{{{"top_max", 0x507D, 2, S, 1}, {"top_max", 0x5079, 2, S, 2}}};
inline constexpr Pair direction{{{"direction", 0x507F, 1, R, 1}, {"direction", 0x5080, 1, R, 2}}};
inline constexpr Pair vertical_step{{{"vertical_step", 0x5083, 2, R, 1}, {"vertical_step", 0x5081, 2, R, 2}}};
inline constexpr Field cycle_first_index{"cycle_first_index", 0x5085, 1, S, 0};
inline constexpr Field cycle_source_offset{"cycle_source_offset", 0x5086, 2, S, 0};
inline constexpr Field cycle_length{"cycle_length", 0x5088, 2, S, 0};
inline constexpr Field cycle_enabled{"cycle_enabled", 0x508A, 1, S, 0};
inline constexpr Pair enabled{{{"enabled", 0x508B, 1, S, 1}, {"enabled", 0x508C, 1, S, 2}}};
inline constexpr Pair font_offset{{{"font_offset", 0x508F, 2, R, 1}, {"font_offset", 0x508D, 2, R, 2}}};
inline constexpr Field entry_mode{"entry_mode", 0x5091, 1, S, 0};
inline constexpr Field exit_mode{"exit_mode", 0x5092, 1, S, 0};
inline constexpr Pair speed_index{{{"speed_index", 0x5093, 2, R, 1}, {"speed_index", 0x5095, 2, R, 2}}};
inline constexpr Pair speed{{{"speed", 0x509B, 2, R, 1}, {"speed", 0x5097, 2, R, 2}}};
inline constexpr Pair words_per_row{{{"words_per_row", 0x509A, 1, R, 1}, {"words_per_row", 0x5099, 1, R, 2}}};
inline constexpr Field fonts{"fonts", 0x509D, 20'480, S, 0};
inline constexpr Field picture_palette{"picture_palette", 0xA09D, 768, S, 0};
inline constexpr Field picture{"picture", 0xA39D, 64'000, S, 0};

// Every field in the block's own order.
inline constexpr std::array all{
    reserved_head,       exit_message,           message_terminator,  scroll_rows[0],
    text_index[0],       pixel_count[0],         glyph_cells[0],      top[0],
    row_colours[0],      reserved_after_colours[0], scroll_rows[1],   text_index[1],
    pixel_count[1],      glyph_cells[1],         top[1],              row_colours[1],
    reserved_after_colours[1], speed_table,      words_table,         previous_top[0],
    previous_top[1],     rotate_scratch,         work_palette,        target_palette,
    fade_out_steps,      fade_in_steps,          text[0],             text[1],
    window_left[1],      window_right[1],        window_width[1],     window_left[0],
    window_right[0],     window_width[0],        top_min[1],          top_max[1],
    top_min[0],          top_max[0],             direction[0],        direction[1],
    vertical_step[1],    vertical_step[0],       cycle_first_index,   cycle_source_offset,
    cycle_length,        cycle_enabled,          enabled[0],          enabled[1],
    font_offset[1],      font_offset[0],         entry_mode,          exit_mode,
    speed_index[0],      speed_index[1],         speed[1],            words_per_row[1],
    words_per_row[0],    speed[0],               fonts,               picture_palette,
    picture,
};

static_assert(tiles_exactly(all, kBlockBytes), "the field table must tile the block without gaps or overlaps");

// The routines rely on these neighbourships.
static_assert(pixel_count[0].offset + 1 == glyph_cells[0].offset);
static_assert(pixel_count[1].offset + 1 == glyph_cells[1].offset);
static_assert(rotate_scratch.offset + rotate_scratch.bytes == work_palette.offset);
static_assert(picture.offset + picture.bytes == kBlockBytes);

}  // namespace layout

// A 16-bit little-endian value at `p`, decoded byte by byte.
constexpr std::uint16_t load_word16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// A 16-bit little-endian field, read and written byte by byte.
class Word16 {
 public:
  explicit constexpr Word16(std::uint8_t* p) : p_(p) {}
  constexpr operator std::uint16_t() const { return load_word16(p_); }  // NOLINT(google-explicit-constructor)
  constexpr Word16& operator=(std::uint16_t v) {
    p_[0] = static_cast<std::uint8_t>(v & 0xFF);
    p_[1] = static_cast<std::uint8_t>(v >> 8);
    return *this;
  }
  constexpr Word16& operator=(const Word16& other) { return *this = static_cast<std::uint16_t>(other); }
  constexpr Word16(const Word16&) = default;
  // Arithmetic wraps modulo 65,536, as on the 16-bit machine.
  constexpr Word16& operator+=(std::uint16_t v) { return *this = static_cast<std::uint16_t>(*this + v); }
  constexpr Word16& operator-=(std::uint16_t v) { return *this = static_cast<std::uint16_t>(*this - v); }

 private:
  std::uint8_t* p_ = nullptr;
};

using BlockSpan = std::span<std::uint8_t, kBlockBytes>;
using ConstBlockSpan = std::span<const std::uint8_t, kBlockBytes>;

// Never defined: a Scroller made from anything but 1 or 2 does not compile.
void scroller_number_must_be_1_or_2();

// A scroller's number, 1 or 2. Made only from those two constants (or taken
// from kScrollers), so no other value can reach scroller 1's fields by
// falling through a test.
class Scroller {
 public:
  consteval Scroller(int number) : index_(checked(number)) {}  // NOLINT: Scroller s = 2 reads as meant
  constexpr int number() const { return index_ + 1; }
  constexpr std::size_t index() const { return index_; }
  friend constexpr bool operator==(Scroller, Scroller) = default;

 private:
  static consteval std::uint8_t checked(int number) {
    if (number != 1 && number != 2) scroller_number_must_be_1_or_2();
    return static_cast<std::uint8_t>(number - 1);
  }
  std::uint8_t index_;
};

inline constexpr Scroller kScrollers[] = {1, 2};

// A scroller's window across the screen: the columns left of its strip, the
// strip's own and those right of it (together the screen's width).
struct ScrollWindow {
  Word16 left;
  Word16 width;
  Word16 right;
};

// A scroller's position fields: where its strip is, where it was before this
// frame's move, its limits, which way it goes and how far each frame.
struct VerticalMotion {
  Word16 top;
  Word16 previous_top;
  Word16 top_min;
  Word16 top_max;
  std::uint8_t& direction;
  Word16 vertical_step;
};

// Typed access by field name, and by scroller where a field has one.
// BasicIntroData<std::uint8_t> (IntroData) reads and writes the block in
// place, as the routines do; BasicIntroData<const std::uint8_t>
// (ConstIntroData) only reads it, for the checks and tools that must leave a
// block as it is. A writable view passes wherever a read-only one is asked for.
template <class Byte>
class BasicIntroData {
  static constexpr bool kWritable = !std::is_const_v<Byte>;

 public:
  using Bytes = std::span<Byte, kBlockBytes>;
  using Area = std::span<Byte>;
  // A 16-bit field: writable in place, or its value.
  using Word = std::conditional_t<kWritable, Word16, std::uint16_t>;

  explicit constexpr BasicIntroData(Bytes bytes) : bytes_(bytes) {}
  // A template, so that it never stands in for the copy constructor.
  template <class Writable>
    requires(!kWritable && std::is_same_v<Writable, std::uint8_t>)
  constexpr BasicIntroData(const BasicIntroData<Writable>& writable)  // NOLINT(google-explicit-constructor)
      : bytes_(writable.bytes()) {}

  constexpr Bytes bytes() const { return bytes_; }
  constexpr Byte& byte(const Field& f) const { return bytes_[f.offset]; }
  constexpr Word word(const Field& f) const {
    if constexpr (kWritable) {
      return Word16(bytes_.data() + f.offset);
    } else {
      return load_word16(bytes_.data() + f.offset);
    }
  }
  constexpr Area area(const Field& f) const { return bytes_.subspan(f.offset, f.bytes); }

  // Shared fields.
  constexpr Area exit_message() const { return area(layout::exit_message); }
  constexpr Byte& message_terminator() const { return byte(layout::message_terminator); }
  constexpr Area speed_table() const { return area(layout::speed_table); }
  constexpr Area words_table() const { return area(layout::words_table); }
  constexpr Area rotate_scratch() const { return area(layout::rotate_scratch); }
  constexpr Area work_palette() const { return area(layout::work_palette); }
  constexpr Area target_palette() const { return area(layout::target_palette); }
  constexpr Byte& fade_out_steps() const { return byte(layout::fade_out_steps); }
  constexpr Byte& fade_in_steps() const { return byte(layout::fade_in_steps); }
  constexpr Byte& cycle_first_index() const { return byte(layout::cycle_first_index); }
  constexpr Word cycle_source_offset() const { return word(layout::cycle_source_offset); }
  constexpr Word cycle_length() const { return word(layout::cycle_length); }
  constexpr Byte& cycle_enabled() const { return byte(layout::cycle_enabled); }
  constexpr Byte& entry_mode() const { return byte(layout::entry_mode); }
  constexpr Byte& exit_mode() const { return byte(layout::exit_mode); }
  constexpr Area fonts() const { return area(layout::fonts); }
  constexpr Area picture_palette() const { return area(layout::picture_palette); }
  constexpr Area picture() const { return area(layout::picture); }

  // A scroller's fields.
  constexpr Area scroll_rows(Scroller n) const { return area(pick(layout::scroll_rows, n)); }
  constexpr Word text_index(Scroller n) const { return word(pick(layout::text_index, n)); }
  constexpr Byte& pixel_count(Scroller n) const { return byte(pick(layout::pixel_count, n)); }
  constexpr Area glyph_cells(Scroller n) const { return area(pick(layout::glyph_cells, n)); }
  constexpr Word top(Scroller n) const { return word(pick(layout::top, n)); }
  constexpr Area row_colours(Scroller n) const { return area(pick(layout::row_colours, n)); }
  constexpr Word previous_top(Scroller n) const { return word(pick(layout::previous_top, n)); }
  constexpr Area text(Scroller n) const { return area(pick(layout::text, n)); }
  constexpr Word window_left(Scroller n) const { return word(pick(layout::window_left, n)); }
  constexpr Word window_right(Scroller n) const { return word(pick(layout::window_right, n)); }
  constexpr Word window_width(Scroller n) const { return word(pick(layout::window_width, n)); }
  constexpr Word top_min(Scroller n) const { return word(pick(layout::top_min, n)); }
  constexpr Word top_max(Scroller n) const { return word(pick(layout::top_max, n)); }
  constexpr Byte& direction(Scroller n) const { return byte(pick(layout::direction, n)); }
  constexpr Word vertical_step(Scroller n) const { return word(pick(layout::vertical_step, n)); }
  constexpr Byte& enabled(Scroller n) const { return byte(pick(layout::enabled, n)); }
  constexpr Word font_offset(Scroller n) const { return word(pick(layout::font_offset, n)); }
  constexpr Word speed_index(Scroller n) const { return word(pick(layout::speed_index, n)); }
  constexpr Word speed(Scroller n) const { return word(pick(layout::speed, n)); }
  constexpr Byte& words_per_row(Scroller n) const { return byte(pick(layout::words_per_row, n)); }

  // Views on a scroller's fields, as the routines that use them together see them.
  constexpr ScrollWindow window(Scroller n) const
    requires kWritable
  {
    return {window_left(n), window_width(n), window_right(n)};
  }
  constexpr VerticalMotion motion(Scroller n) const
    requires kWritable
  {
    return {top(n), previous_top(n), top_min(n), top_max(n), direction(n), vertical_step(n)};
  }

  static constexpr const Field& pick(const layout::Pair& pair, Scroller n) { return pair[n.index()]; }

 private:
  Bytes bytes_;
};

using IntroData = BasicIntroData<std::uint8_t>;
using ConstIntroData = BasicIntroData<const std::uint8_t>;

// One scroller's view of the block: the fields marked (1) or (2), plus the
// shared tables and fonts that step_scroller reads.
class ScrollerState {
 public:
  constexpr ScrollerState(IntroData data, Scroller number) : data_(data), number_(number) {}
  constexpr IntroData data() const { return data_; }
  constexpr Scroller number() const { return number_; }

 private:
  IntroData data_;
  Scroller number_;
};

}  // namespace intro
