// The table of setting keys shared by build, dump and show.
#include "kit/manifest.hpp"

#include "core/block_limits.hpp"

namespace intro::kit {

using VK = ValueKind;
using namespace limits;

// Two constant tables tie each manifest key to its block field, the way its value is written and
// the range it must keep to. The rows here set `shared` and leave `pair` null; those of the
// scroller table do the reverse. Rows that stop before the last member get a multiple of 1. The
// array size must follow the number of rows: with too few, the rest would be keys with an empty
// name and no field.
const std::array<SettingKey, 10> kSharedSettings{{
    {"fade_in_steps", &layout::fade_in_steps, nullptr, VK::byte, 0, 255, true},
    {"fade_out_steps", &layout::fade_out_steps, nullptr, VK::byte, 0, 255, true},
    {"entry_mode", &layout::entry_mode, nullptr, VK::byte, 0, 255, true},
    {"exit_mode", &layout::exit_mode, nullptr, VK::byte, 0, 255, true},
    {"cycle_enabled", &layout::cycle_enabled, nullptr, VK::flag, 0, 255, true},
    {"cycle_first_index", &layout::cycle_first_index, nullptr, VK::byte, 0, 255, true},
    {"cycle_source_offset", &layout::cycle_source_offset, nullptr, VK::word, 0, kMaxCycleBytes, true},
    {"cycle_length", &layout::cycle_length, nullptr, VK::word, 0, kMaxCycleBytes, true},
    {"speed_table", &layout::speed_table, nullptr, VK::bytes, 0, 255, false},
    {"words_table", &layout::words_table, nullptr, VK::bytes, 0, 255, false},
}};

// The two tops and the vertical step must also be multiples of kRowStep. The last five rows allow
// the full range of their byte or word and are dumped only when they differ from the default.
const std::array<SettingKey, 15> kScrollerSettings{{
    {"enabled", nullptr, &layout::enabled, VK::flag, 0, 255, true},
    {"row_colours", nullptr, &layout::row_colours, VK::bytes, 0, 255, true},
    {"window_left", nullptr, &layout::window_left, VK::word, 0, kWindowSpan, true},
    {"window_width", nullptr, &layout::window_width, VK::word, kMinWindowWidth, kWindowSpan, true},
    {"window_right", nullptr, &layout::window_right, VK::word, 0, kWindowSpan, true},
    {"top_min", nullptr, &layout::top_min, VK::word, kMinTop, kMaxTop, true, kRowStep},
    {"top_max", nullptr, &layout::top_max, VK::word, kMinTop, kMaxTop, true, kRowStep},
    {"direction", nullptr, &layout::direction, VK::letter, 0, 255, true},
    {"vertical_step", nullptr, &layout::vertical_step, VK::word, 0, kMaxVerticalStep, true, kRowStep},
    {"speed_index", nullptr, &layout::speed_index, VK::word, 0, kMaxSpeedIndex, true},
    {"text_index", nullptr, &layout::text_index, VK::word, 0, 65'535, false},
    {"pixel_count", nullptr, &layout::pixel_count, VK::byte, 0, 255, false},
    {"top", nullptr, &layout::top, VK::word, 0, 65'535, false},
    {"previous_top", nullptr, &layout::previous_top, VK::word, 0, 65'535, false},
    {"reserved", nullptr, &layout::reserved_after_colours, VK::byte, 0, 255, false},
}};

// Scroller 0 means a shared field, which keeps its plain name; a field "top" of scroller 2 becomes
// "top_2".
std::string raw_key(const Field& f) {
  std::string key = f.name;
  if (f.scroller != 0) key += "_" + std::to_string(f.scroller);
  return key;
}

}  // namespace intro::kit
