// fade_warnings: the step counts against the brightest colour on screen.
#include "kit/fade_warnings.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "kit/markup.hpp"
#include "kit/palette_plan.hpp"
#include "scroller/step_scroller.hpp"

namespace intro::kit {
namespace {

// A 6-bit palette entry as the screen shows it: each v as (v << 2) | (v >> 4).
std::string rgb_text(const std::array<int, 3>& c) {
  char text[8];
  // The top two bits are repeated at the bottom, so 0 stays 0 and 63 becomes 252 | 3 = 255; 16
  // becomes 65, written 41. Components of 0 to 63 give two digits each, which with the # and the
  // terminator fill the 8 bytes exactly.
  auto eight = [](int v) { return (v << 2) | (v >> 4); };
  std::snprintf(text, sizeof text, "#%02x%02x%02x", eight(c[0]), eight(c[1]), eight(c[2]));
  return text;
}

std::array<int, 3> entry(ConstIntroData d, std::size_t e) {
  return {d.picture_palette()[e * 3], d.picture_palette()[e * 3 + 1], d.picture_palette()[e * 3 + 2]};
}

int brightest(const std::array<int, 3>& c) { return std::max({c[0], c[1], c[2]}); }

std::string seconds(std::uint32_t refreshes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", refreshes / vga::kRefreshHz);
  return text;
}

// The entries that rotate while the frame loop runs: they show the picture's
// colours at full brightness from its first pass on, whatever the fade-in did.
std::array<bool, 256> cycled_entries(ConstIntroData d) {
  std::array<bool, 256> cycled{};
  if (d.cycle_enabled() != kFlagEnabled) return cycled;
  const std::size_t first = d.cycle_first_index();
  // cycle_length counts palette bytes, three to an entry: 48 marks 16 entries. The second test
  // stops a range that would run past entry 255.
  for (std::size_t k = 0; k < d.cycle_length() / 3 && first + k < 256; ++k) cycled[first + k] = true;
  return cycled;
}

// The brightest of the `pick` entries, and the level each component is
// held at: which entries have a component above it.
struct Above {
  std::array<bool, 256> entries{};
  // Empty only when nothing was picked; the first picked entry is taken even if it is black.
  std::optional<std::size_t> brightest_entry;
  int brightest = 0;
};

// An entry equal to `level` does not count as above it: a fade of 40 steps just covers a component
// of 40. Among equally bright entries the lowest index is the one named.
Above above(ConstIntroData d, const std::array<bool, 256>& pick, int level) {
  Above a;
  for (std::size_t e = 0; e < 256; ++e) {
    if (!pick[e]) continue;
    const int b = brightest(entry(d, e));
    if (b > level) a.entries[e] = true;
    if (!a.brightest_entry || b > a.brightest) {
      a.brightest = b;
      a.brightest_entry = e;
    }
  }
  return a;
}

std::string count_text(const char* key, std::uint8_t value) {
  return std::string(key) + " = " + std::to_string(value) + (value == 0 ? " (256 steps)" : "");
}

}  // namespace

std::array<bool, 256> shown_entries(ConstIntroData d) {
  std::array<bool, 256> shown{};
  for (const std::uint8_t p : d.picture()) shown[p] = true;
  for (const Scroller n : kScrollers) {
    for (const std::uint8_t b : d.scroll_rows(n)) {
      if (b != 0) shown[b] = true;
    }
    // A disabled scroller's strip bytes have already been counted above; only its row colours and
    // text are passed over.
    if (d.enabled(n) != kFlagEnabled) continue;
    for (const std::uint8_t c : d.row_colours(n)) shown[c] = true;
    const std::span<const std::uint8_t> text = d.text(n);
    // A text without an end mark is scanned to the end of its buffer.
    const std::size_t end = find_text_end(text).value_or(text.size());
    for (std::size_t i = 0; i < end; ++i) {
      if (!is_code(text[i])) continue;
      const auto operands = static_cast<std::size_t>(operand_count(text[i]));
      // The bound is on the last operand, text[i + operands], so a code cut short by the end of
      // the buffer adds nothing.
      if (text[i] == CODE_ROW_COLOURS && i + operands < text.size()) {
        for (std::size_t k = 1; k <= operands; ++k) shown[text[i + k]] = true;
      }
      // Operand bytes can look like codes, so they are stepped over; a code at 10 with 3 operands
      // makes the loop go on at 14.
      i += operands;
    }
  }
  return shown;
}

// Each fade is looked at only when its mode is 1 and yields one warning at most, the fade-in's
// first.
std::vector<FadeWarning> fade_warnings(ConstIntroData d) {
  std::vector<FadeWarning> out;
  const std::array<bool, 256> shown = shown_entries(d);
  if (d.entry_mode() == 1) {
    const int steps = d.fade_in_steps() == 0 ? 256 : d.fade_in_steps();
    std::array<bool, 256> faded = shown;
    const std::array<bool, 256> cycled = cycled_entries(d);
    // Rotating entries get their full colours from the cycle, so a short fade-in does not leave
    // them dim.
    for (std::size_t e = 0; e < 256; ++e) faded[e] = faded[e] && !cycled[e];
    const Above a = above(d, faded, steps);
    // steps is at least 1, so passing this test means some entry was picked and brightest_entry
    // holds a value.
    if (a.brightest > steps) {
      const std::array<int, 3> full = entry(d, *a.brightest_entry);
      std::array<int, 3> dim = full;
      // Components climb from 0 and stop at their goal: (63, 40, 10) after 16 steps is (16, 16,
      // 10).
      for (int& c : dim) c = std::min(c, steps);
      out.push_back({&layout::fade_in_steps,
                     count_text("fade_in_steps", d.fade_in_steps()) + " is below the picture's brightest component (" +
                         std::to_string(a.brightest) + " of 63): the fade-in ends with every component at " + std::to_string(steps) +
                         " at most and nothing raises them later, so palette entries " + entry_ranges(a.entries) +
                         " stay dim for the whole show (entry " + std::to_string(*a.brightest_entry) + ", " + rgb_text(full) +
                         " in the picture, shows as " + rgb_text(dim) + "); fade_in_steps = " +
                         std::to_string(a.brightest) + " brings every colour in (a step raises each component by "
                         "one unit, one step a refresh)"});
    }
  }
  if (d.exit_mode() == 1) {
    const int steps = d.fade_out_steps() == 0 ? 256 : d.fade_out_steps();
    // Unlike the fade-in, this takes the rotating entries too, since they also have to reach
    // black.
    const Above a = above(d, shown, steps);
    if (a.brightest > steps) {
      const std::array<int, 3> full = entry(d, *a.brightest_entry);
      std::array<int, 3> left = full;
      // Components stop at 0 on the way down: (63, 40, 10) after 48 steps leaves (15, 0, 0).
      for (int& c : left) c = std::max(0, c - steps);
      out.push_back({&layout::fade_out_steps,
                     count_text("fade_out_steps", d.fade_out_steps()) + " ends before black: the picture's brightest "
                         "component is " + std::to_string(a.brightest) + " of 63, so when the text screen comes "
                         "palette entries " + entry_ranges(a.entries) + " are still lit (entry " +
                         std::to_string(*a.brightest_entry) + ", " + rgb_text(full) + " in the picture, at " +
                         rgb_text(left) + "); fade_out_steps = " + std::to_string(a.brightest) +
                         " ends on black (a step lowers each component by one unit, one step a refresh)"});
    } else if (const auto black = static_cast<std::uint32_t>(steps - a.brightest);
               a.brightest > 0 && black >= kNoticeableBlackRefreshes) {
      // With a brightest component of 40, 64 steps hold black for 24 refreshes and are reported,
      // while 50 steps hold it for 10 and are not. An all-black picture is not reported, as no
      // count would change what is seen.
      out.push_back({&layout::fade_out_steps,
                     count_text("fade_out_steps", d.fade_out_steps()) + ": the screen is black after " +
                         std::to_string(a.brightest) + " steps (the picture's brightest component), then stays black "
                         "for " + std::to_string(black) + " more refreshes (" + seconds(black) +
                         ") before the text screen; fade_out_steps = " + std::to_string(a.brightest) +
                         " ends as it turns black"});
    }
  }
  return out;
}

}  // namespace intro::kit
