// check_block: every limit on the layout, the settings and the scroll texts.
#include "core/block_limits.hpp"

#include "scroller/step_scroller.hpp"

namespace intro {
namespace {

// Tests a block field by field and appends each broken limit to one Report, which writes into the
// caller's array. check_block runs the table and cycling checks first, then the same set of checks
// for scroller 1 and scroller 2. Most checks look at stored values; the text checks then replay
// the scroller's codes from the stored speed_index and vertical_step, to find values that leave
// their range only while the text runs. A finding does not stop the other checks, except where a
// later step needs a sound value or a well-formed text.
class Report {
 public:
  Report(Violation* out, std::size_t capacity) : out_(out), capacity_(capacity) {}
  // Findings beyond the capacity are counted but not stored, so count() can exceed the entries
  // written; a caller must read no more than the smaller of count and capacity.
  void add(const Field& f, std::uint32_t offset, std::int32_t value, const char* limit, std::int32_t text_at = -1) {
    if (count_ < capacity_) out_[count_] = Violation{f.name, f.scroller, offset, value, limit, text_at};
    ++count_;
  }
  void add(const Field& f, std::int32_t value, const char* limit) { add(f, f.offset, value, limit); }
  std::size_t count() const { return count_; }

 private:
  Violation* out_;
  std::size_t capacity_;
  std::size_t count_ = 0;
};

using limits::kMaxTop;
using limits::kMaxVerticalStep;
using limits::kMinTop;
using limits::kRowStep;
using limits::kWindowSpan;

void check_window(ConstIntroData d, Scroller n, Report& report) {
  const std::uint32_t left = d.window_left(n);
  const std::uint32_t width = d.window_width(n);
  const std::uint32_t right = d.window_right(n);
  const char* within = "within 0 to 320";
  if (left > kWindowSpan) report.add(ConstIntroData::pick(layout::window_left, n), static_cast<std::int32_t>(left), within);
  if (width > kWindowSpan) report.add(ConstIntroData::pick(layout::window_width, n), static_cast<std::int32_t>(width), within);
  if (right > kWindowSpan) report.add(ConstIntroData::pick(layout::window_right, n), static_cast<std::int32_t>(right), within);
  // The width is unsigned and the minimum is 1, so only 0 gets here; the literal value 0 would
  // have to change with the minimum.
  if (width < limits::kMinWindowWidth) report.add(ConstIntroData::pick(layout::window_width, n), 0, "at least 1");
  // Parts that are each in range can still miss the sum: 10 + 300 + 20 is 330. The value reported
  // on window_width is then that sum, not the width.
  if (left + width + right != kWindowSpan) {
    report.add(ConstIntroData::pick(layout::window_width, n), static_cast<std::int32_t>(left + width + right),
               "window_left + window_width + window_right exactly 320");
  }
}

void check_tops(ConstIntroData d, Scroller n, Report& report) {
  const char* limit = "a multiple of 320 within 1600 to 57280 (rows 5 to 179)";
  for (const layout::Pair* pair : {&layout::top_min, &layout::top_max}) {
    const Field& f = ConstIntroData::pick(*pair, n);
    const std::uint32_t v = d.word(f);
    // 1,920 is row 6 and passes; 1,700 is within the range but 100 past a whole row, and is
    // reported.
    if (v % kRowStep != 0 || v < kMinTop || v > kMaxTop) report.add(f, static_cast<std::int32_t>(v), limit);
  }
}

// Takes a signed value so that a walk below zero is refused: -320 is a whole multiple of 320, and
// only the first test catches it.
bool vertical_step_ok(std::int32_t v) {
  return v >= 0 && v <= static_cast<std::int32_t>(kMaxVerticalStep) && v % static_cast<std::int32_t>(kRowStep) == 0;
}

constexpr const char* kStepLimit = "a multiple of 320 within 0 to 1600";
constexpr const char* kStepByCode = "a multiple of 320 within 0 to 1600 after CODE_VERTICAL_FASTER or _SLOWER";
constexpr const char* kStepPerPass = "CODE_VERTICAL_FASTER and CODE_VERTICAL_SLOWER cancelling out within one pass";
constexpr const char* kIndexLimit = "within 0 to 3";
constexpr const char* kIndexByCode = "within 0 to 3 after CODE_FASTER or CODE_SLOWER";
constexpr const char* kIndexPerPass = "CODE_FASTER and CODE_SLOWER cancelling out within one pass";

// What a walk through a text does to speed_index and vertical_step, and
// whether each has been reported yet (one report per field).
struct TextWalk {
  std::int32_t index;
  std::int32_t step;
  // Both flags last from the partial pass into the whole one, and also silence the per-pass
  // finding for their field.
  bool index_reported = false;
  bool step_reported = false;
};

// Walks a text from byte `from` to its CODE_END, as step_scroller reads it;
// checks its form and, for an enabled scroller, what its codes do to
// speed_index and vertical_step. False when the form is broken (reported).
bool walk_text(ConstIntroData d, Scroller n, std::size_t from, TextWalk& walk, Report& report) {
  const Field& text_field = ConstIntroData::pick(layout::text, n);
  const std::span<const std::uint8_t> text = d.text(n);
  const bool enabled = d.enabled(n) == kFlagEnabled;
  const Field& index_field = ConstIntroData::pick(layout::speed_index, n);
  const Field& step_field = ConstIntroData::pick(layout::vertical_step, n);
  std::size_t at = from;
  for (; at < text.size(); ++at) {
    const std::uint8_t c = text[at];
    if (c == CODE_END) break;
    const std::size_t operands = is_code(c) ? static_cast<std::size_t>(operand_count(c)) : 0;
    // A code in byte 4,095 with one operand gives 4,096 and is refused. For a plain character
    // operands is 0, so the loop's own condition keeps this false.
    if (at + operands >= text.size()) {
      report.add(text_field, text_field.offset + static_cast<std::uint32_t>(at), c,
                 "the code's operand bytes inside the text's 4,096-byte area");
      return false;
    }
    if (enabled && (c == CODE_FASTER || c == CODE_SLOWER)) {
      walk.index += c == CODE_FASTER ? 1 : -1;
      if (!walk.index_reported && (walk.index < 0 || walk.index > static_cast<std::int32_t>(limits::kMaxSpeedIndex))) {
        // The cast shows the value as a 16-bit word would hold it: an index of -1 is reported as
        // 65535. The offset stays that of speed_index, and text_at tells which code led there.
        report.add(index_field, index_field.offset, static_cast<std::uint16_t>(walk.index), kIndexByCode,
                   static_cast<std::int32_t>(at));
        walk.index_reported = true;
      }
    }
    if (enabled && (c == CODE_VERTICAL_FASTER || c == CODE_VERTICAL_SLOWER)) {
      walk.step += c == CODE_VERTICAL_FASTER ? static_cast<std::int32_t>(kRowStep) : -static_cast<std::int32_t>(kRowStep);
      if (!walk.step_reported && !vertical_step_ok(walk.step)) {
        report.add(step_field, step_field.offset, static_cast<std::uint16_t>(walk.step), kStepByCode,
                   static_cast<std::int32_t>(at));
        walk.step_reported = true;
      }
    }
    // CODE_FONT with an operand other than "1" to "5" draws the operand;
    // either way the operand is consumed.
    at += operands;
  }
  // A CODE_END leaves the loop with `at` still inside the area, so this means none was met. An
  // operand byte equal to CODE_END was stepped over and does not count.
  if (at >= text.size()) {
    // The value is how far the walk went: the whole area.
    report.add(text_field, text_field.offset, static_cast<std::int32_t>(text.size()),
               "a CODE_END (0xE7) outside the codes' operands within the 4,096-byte area");
    return false;
  }
  return true;
}

// Checks a text as the scroller will read it: for an enabled scroller the
// first pass starts at text_index + 1 (16-bit), which a block may set to any
// point of the text, and every later pass at byte 0, on top of what the
// passes before left in speed_index and vertical_step.
void check_text_passes(ConstIntroData d, Scroller n, Report& report) {
  const bool enabled = d.enabled(n) == kFlagEnabled;
  // The cast makes 0xFFFF + 1 wrap to 0, the start of the text. An index of 4094 gives 4095, the
  // last byte; 4095 gives 4096 and is refused below, before any walk.
  const std::size_t first = enabled ? static_cast<std::uint16_t>(d.text_index(n) + 1u) : 0;
  if (first >= d.text(n).size()) {
    const Field& f = ConstIntroData::pick(layout::text_index, n);
    report.add(f, static_cast<std::uint16_t>(d.text_index(n)),
               "0xFFFF or within 0 to 4094, so that the first read is inside the text's 4,096-byte area");
    return;
  }
  TextWalk walk{static_cast<std::uint16_t>(d.speed_index(n)), static_cast<std::uint16_t>(d.vertical_step(n))};
  // Where the first whole pass begins: after the partial one, or at once.
  std::int32_t pass_index = walk.index;
  std::int32_t pass_step = walk.step;
  if (first != 0) {
    // The walk is handed on, not reset: if the partial pass raises the index from 0 to 1, the
    // whole pass starts at 1.
    if (!walk_text(d, n, first, walk, report)) return;
    pass_index = walk.index;
    pass_step = walk.step;
  }
  if (!walk_text(d, n, 0, walk, report)) return;
  const Field& index_field = ConstIntroData::pick(layout::speed_index, n);
  const Field& step_field = ConstIntroData::pick(layout::vertical_step, n);
  // A whole pass that ends where it began repeats the same values each time, so one pass stands
  // for all later ones. A net change adds up: at +1 a pass, an index of 0 reaches 4 after four
  // passes. The value reported is the signed net change.
  if (!walk.index_reported && walk.index != pass_index) report.add(index_field, walk.index - pass_index, kIndexPerPass);
  if (!walk.step_reported && walk.step != pass_step) report.add(step_field, walk.step - pass_step, kStepPerPass);
}

void check_scroller(ConstIntroData d, Scroller n, Report& report) {
  check_window(d, n, report);
  check_tops(d, n, report);
  const Field& step_field = ConstIntroData::pick(layout::vertical_step, n);
  const std::int32_t step = static_cast<std::uint16_t>(d.vertical_step(n));
  if (!vertical_step_ok(step)) report.add(step_field, step, kStepLimit);
  const Field& index_field = ConstIntroData::pick(layout::speed_index, n);
  const std::uint16_t index = d.speed_index(n);
  // The comparisons in the other branch use the index as a subscript into four-entry tables, so
  // they must not run for a larger one.
  if (index > limits::kMaxSpeedIndex) {
    report.add(index_field, index, kIndexLimit);
  } else {
    const Field& speed_field = ConstIntroData::pick(layout::speed, n);
    const Field& words_field = ConstIntroData::pick(layout::words_per_row, n);
    // The block stores the current speed beside the index that selects it, and both must agree:
    // with entries 0, 2, 4, 8 and index 2, speed must be 4.
    if (d.speed(n) != d.speed_table()[index]) {
      report.add(speed_field, static_cast<std::uint16_t>(d.speed(n)), "the speed_table entry at speed_index");
    }
    if (d.words_per_row(n) != d.words_table()[index]) {
      report.add(words_field, d.words_per_row(n), "the words_table entry at speed_index");
    }
  }
  const Field& font_field = ConstIntroData::pick(layout::font_offset, n);
  const std::uint16_t font = d.font_offset(n);
  // Both tests are needed: 5,000 is low enough but starts inside a font, while 20,480 is a whole
  // multiple but lies past the fifth font.
  if (font % kFontBytes != 0 || font >= kFontCount * kFontBytes) {
    report.add(font_field, font, "0, 4096, 8192, 12288 or 16384 (font 1 to 5)");
  }
  check_text_passes(d, n, report);
}

void check_tables(ConstIntroData d, Report& report) {
  for (std::uint32_t i = 0; i < 4; ++i) {
    const std::uint32_t speed = d.speed_table()[i];
    const std::uint32_t words = d.words_table()[i];
    if (speed != 0 && speed != 2 && speed != 4 && speed != 8) {
      report.add(layout::speed_table, layout::speed_table.offset + i, static_cast<std::int32_t>(speed), "0, 2, 4 or 8");
    }
    // A speed of 2 needs 163 words, as 2 + 326 = 328; a speed of 8 needs 160.
    if (speed + 2 * words != kScrollRowBytes) {
      report.add(layout::words_table, layout::words_table.offset + i, static_cast<std::int32_t>(words),
                 "speed_table entry + 2 x words_table entry = 328");
    }
  }
}

void check_cycle(ConstIntroData d, Report& report) {
  const std::int32_t length = static_cast<std::uint16_t>(d.cycle_length());
  const std::int32_t source = static_cast<std::uint16_t>(d.cycle_source_offset());
  const std::int32_t first = d.cycle_first_index();
  if (d.cycle_enabled() == kFlagEnabled) {
    const auto most = static_cast<std::int32_t>(limits::kMaxCycleBytes);
    if (length % 3 != 0 || length < 3 || length > most) {
      report.add(layout::cycle_length, length, "a multiple of 3 within 3 to 768 while cycling is enabled");
    }
    // The value reported is the end of the range in bytes, not the index: 250 x 3 + 18 is 768 and
    // passes, 251 x 3 + 18 is reported as 771.
    if (first * 3 + length > most) {
      report.add(layout::cycle_first_index, first * 3 + length, "cycle_first_index x 3 + cycle_length at most 768");
    }
  }
  // Holds even while cycling is disabled. Both parts were widened from 16 bits, so their sum
  // cannot wrap.
  if (source + length > static_cast<std::int32_t>(limits::kMaxCycleBytes)) {
    report.add(layout::cycle_source_offset, source + length, "cycle_source_offset + cycle_length at most 768");
  }
}

}  // namespace

std::size_t check_block(ConstIntroData data, Violation* out, std::size_t capacity) {
  Report report(out, capacity);
  // This order is the order of the entries, so an array that is too small loses scroller 2's
  // findings first.
  check_tables(data, report);
  check_cycle(data, report);
  check_scroller(data, 1, report);
  check_scroller(data, 2, report);
  return report.count();
}

}  // namespace intro
